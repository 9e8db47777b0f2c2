/*
 * Sends desktop toasts as asynchronous D-Bus calls and counts how they end. A request is checked
 * against the options, moved to the main thread and there becomes a beep or a toast; the first
 * toast opens the connection. The reply comes back through the event loop, while a clicked action
 * travels from the bus signal through a timer to the window being raised. A generation number ties
 * connection and pending replies together.
 */
#include "ui/controls/Kiv.UI.Notification.h"

#include "lib/core/Kiv.Core.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.MainThread.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <cstdlib>

namespace kiv {

namespace {
// Qt returns the existing connection for a name it already knows, so each generation needs a name
// of its own.
QString ConnectionName(int pGeneration) { return QStringLiteral("kivNotification%1").arg(pGeneration); }
} // namespace

// Turns the service's "ActionInvoked" signal into a call of ReceiveLocalNotification. The bus
// delivers signals to slots only, so a single-shot timer's start slot carries it over.
class TKIVNotification::TReceiver {
public:
  // The zero interval defers the call to the event loop, and a restart before the timeout merges
  // several signals into one call. The handler refers to the owner, which therefore deletes this
  // object first.
  explicit TReceiver(TKIVNotification& pOwner) {
    fTimer.setSingleShot(true);
    fTimer.setInterval(0);
    QObject::connect(&fTimer, &QTimer::timeout, [&pOwner] { pOwner.ReceiveLocalNotification(0); });
  }
  QTimer fTimer;
};

TKIVNotification::~TKIVNotification() {
  delete fReceiver;
  if (fConnected) QDBusConnection::disconnectFromBus(ConnectionName(fGeneration));
}

TKIVNotification& TKIVNotification::GetInstance() {
  static TKIVNotification instance;
  return instance;
}

void TKIVNotification::SetBusAddress(const std::string& pAddress) {
  delete fReceiver;
  fReceiver = nullptr;
  if (fConnected) QDBusConnection::disconnectFromBus(ConnectionName(fGeneration));
  ++fGeneration;
  fAddress = pAddress;
  fConnected = fTried = false;
}

bool TKIVNotification::Connect() {
  // One attempt per address: a failure is remembered too, and later toasts go straight to the
  // fallback until SetBusAddress clears the flag.
  if (fTried) return fConnected;
  fTried = true;
  std::string address = fAddress;
  // Without a bus address in the environment no bus is started just for this.
  if (address.empty())
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS")) address = env;
  if (address.empty()) return false;
  QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), ConnectionName(fGeneration));
  fConnected = connection.isConnected();
  if (fConnected) {
    fReceiver = new TReceiver(*this);
    connection.connect(Service, ObjectPath, Interface, "ActionInvoked", &fReceiver->fTimer, SLOT(start()));
  }
  return fConnected;
}

void TKIVNotification::Notify(const std::string& pTitle, const std::string& pMessage, bool pSoundEnabled,
                              bool pOnlyIfInBackground) {
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (options && !options->GetEnableNotifications()) return;
  if (!IsMainThread()) {
    // Captured by value, as the caller's strings may be gone when the queue runs. The second pass
    // reads the options again.
    TMainThreadQueue::Queue([pTitle, pMessage, pSoundEnabled, pOnlyIfInBackground] {
      Notify(pTitle, pMessage, pSoundEnabled, pOnlyIfInBackground);
    });
    return;
  }
  if (pOnlyIfInBackground && QApplication::activeWindow()) {
    if (pSoundEnabled) QApplication::beep();
    return;
  }
  GetInstance().ShowNotification(pTitle, pMessage, pSoundEnabled);
}

void TKIVNotification::Fallback(bool pSoundEnabled) {
  ++fFailed;
  if (pSoundEnabled) QApplication::beep();
}

void TKIVNotification::ShowNotification(const std::string& pTitle, const std::string& pMessage, bool pSoundEnabled) {
  if (!Connect()) {
    Fallback(pSoundEnabled);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, "Notify");
  QVariantMap hints;
  if (pSoundEnabled)
    hints.insert("sound-name", QStringLiteral("message-new-instant"));
  else
    hints.insert("suppress-sound", true);
  hints.insert("desktop-entry", QStringLiteral("vastmere"));
  const QString appName = QApplication::applicationName().isEmpty() ? QStringLiteral("vastmere") : QApplication::applicationName();
  // Id 0 asks for a new toast rather than replacing one, and -1 leaves the display time to the
  // service. Keep the fixed-width integers: Qt derives the D-Bus signature from the argument
  // types.
  call << appName << uint32_t{0} << QStringLiteral("vastmere") << QString::fromStdString(pTitle)
       << QString::fromStdString(pMessage) << QStringList{QStringLiteral("default"), QString()} << hints << int32_t{-1};
  // The main thread never waits for the service: the answer comes back through the event loop.
  QDBusPendingCall pending = QDBusConnection(ConnectionName(fGeneration)).asyncCall(call, 5000);
  auto* watcher = new QDBusPendingCallWatcher(pending);
  const int generation = fGeneration;
  // The watcher has no parent and frees itself here. A toast sent under generation 0 but answered
  // after SetBusAddress moved to 1 changes neither count; an error, including no answer within
  // 5000 ms, takes the fallback.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, watcher, pSoundEnabled, generation] {
    watcher->deleteLater();
    if (generation != fGeneration) return;
    if (watcher->isError())
      Fallback(pSoundEnabled);
    else
      ++fSent;
  });
}

void TKIVNotification::ReceiveLocalNotification(uint32_t) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->inherits("QMainWindow")) {
      window->raise();
      window->activateWindow();
      return;
    }
  if (QWidget* active = QApplication::activeWindow()) active->raise();
}

} // namespace kiv
