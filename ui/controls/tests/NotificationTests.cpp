// Toasts reach the desktop's notification service: a fake service on a private session bus
// records what arrives. The test runs under its own dbus-run-session (see CMakeLists.txt) and is
// skipped elsewhere, so it never talks to a user's real session.
#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.Notification.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace kiv;

namespace {

// Stands in for the desktop's service on the bus and keeps each Notify message whole, so that a
// test can look at the raw arguments. Other methods are left unhandled.
class TFakeNotifications : public QDBusVirtualObject {
public:
  std::vector<QDBusMessage> Calls;
  // The message is stored before the reply is built, so the returned id is its running number: 1
  // for the first toast, 3 for the third. The simulated click further down relies on this.
  bool handleMessage(const QDBusMessage& pMessage, const QDBusConnection& pConnection) override {
    if (pMessage.member() != "Notify") return false;
    Calls.push_back(pMessage);
    pConnection.send(pMessage.createReply(QVariantList{QVariant::fromValue(uint32_t(Calls.size()))}));
    return true;
  }
  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\"/></interface>";
  }
};

// Serves both the Qt event loop, which carries the bus traffic, and the main thread queue, which
// carries calls made by workers; with one alone some conditions would never come true. It gives up
// after about 10 seconds. The condition is evaluated repeatedly and once more at the end, so it
// must have no side effects.
bool Pump(const std::function<bool()>& pDone) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pDone() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return pDone();
}

} // namespace

TEST(Notification, ReachesTheServiceOnAPrivateSessionBus) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!std::getenv("KIV_PRIVATE_DBUS") || !address) GTEST_SKIP() << "no private session bus";
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(address), "fakeNotificationService");
  ASSERT_TRUE(bus.isConnected());
  ASSERT_TRUE(bus.registerService(TKIVNotification::Service));
  TFakeNotifications fake;
  ASSERT_TRUE(bus.registerVirtualObject(TKIVNotification::ObjectPath, &fake));
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  options->SetEnableNotifications(true);
  TKIVNotification& notification = TKIVNotification::GetInstance();
  // The notification object is a singleton and keeps this address beyond the test, which is why it
  // is reset at the end.
  notification.SetBusAddress(address);

  TKIVNotification::Notify("Vastmere", "The scan of /data has finished.", false, false);
  ASSERT_TRUE(Pump([&] { return notification.GetSentCount() == 1; }));
  ASSERT_EQ(fake.Calls.size(), 1u);
  QList<QVariant> args = fake.Calls[0].arguments();
  // Notify takes eight arguments: 3 is the summary, 4 the body, 5 the actions and 7 the timeout,
  // where -1 leaves the expiry to the service.
  ASSERT_EQ(args.size(), 8);
  EXPECT_EQ(args[3].toString(), "Vastmere");
  EXPECT_EQ(args[4].toString(), "The scan of /data has finished.");
  EXPECT_TRUE(args[5].toStringList().contains("default"));
  EXPECT_EQ(args[7].toInt(), -1);

  // From a worker the call returns at once; the toast goes out from the main thread.
  std::thread([] { TKIVNotification::Notify("Vastmere", "", true, false); }).join();
  // Joining waits for the worker only. The main thread has not pumped its queue since, so the
  // second toast can't have left yet.
  EXPECT_EQ(fake.Calls.size(), 1u);
  ASSERT_TRUE(Pump([&] { return notification.GetSentCount() == 2; }));
  EXPECT_EQ(fake.Calls[1].arguments()[4].toString(), "");

  // Switched off, nothing is sent, not even from a call already queued.
  std::thread([] { TKIVNotification::Notify("Vastmere", "queued", false, false); }).join();
  // The worker's call was queued while notifications were on. The option must therefore be looked
  // at again when the queue is emptied, not just when Notify is called.
  options->SetEnableNotifications(false);
  TKIVNotification::Notify("Vastmere", "off", true, false);
  Pump([] { return TMainThreadQueue::PendingCount() == 0; });
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(fake.Calls.size(), 2u);
  options->SetEnableNotifications(true);

  // While one of the program's windows is active only the beep would sound.
  QMainWindow window;
  window.show();
  window.activateWindow();
  // Some platforms don't activate windows on request, so the check is made only if one became
  // active. The last argument of Notify decides: true holds the toast back here, false lets it
  // through below.
  if (Pump([] { return QApplication::activeWindow() != nullptr; })) {
    TKIVNotification::Notify("Vastmere", "in front", false, true);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(fake.Calls.size(), 2u);
  }
  TKIVNotification::Notify("Vastmere", "not only in background", false, false);
  EXPECT_TRUE(Pump([&] { return fake.Calls.size() == 3; }));

  // A click on a toast brings the main window to the front.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(Pump([&] { return QApplication::activeWindow() == &other; }));
  {
    QDBusMessage clicked = QDBusMessage::createSignal(TKIVNotification::ObjectPath, TKIVNotification::Interface, "ActionInvoked");
    // 3 is the id the fake gave to the latest toast, and "default" is the action that toast
    // offered.
    clicked << uint32_t{3} << QStringLiteral("default");
    ASSERT_TRUE(bus.send(clicked));
    EXPECT_TRUE(Pump([&] { return QApplication::activeWindow() == &window; }));
  }

  // The object is unregistered while the fake still exists, since the bus holds its address.
  notification.SetBusAddress({});
  bus.unregisterObject(TKIVNotification::ObjectPath);
  bus.unregisterService(TKIVNotification::Service);
  QDBusConnection::disconnectFromBus("fakeNotificationService");
}

TEST(Notification, WithoutABusNothingIsSentAndNothingFails) {
  TKIVNotification& notification = TKIVNotification::GetInstance();
  notification.SetBusAddress("unix:path=/nonexistent/bus");
  const uint32_t failed = notification.GetFailedCount(), sent = notification.GetSentCount();
  TKIVNotification::Notify("Vastmere", "nowhere", false, false);
  // Compared with the earlier value because the singleton's counters run on from other tests. No
  // event loop is pumped here: on the main thread the failure is counted before Notify returns.
  EXPECT_EQ(notification.GetFailedCount(), failed + 1);
  EXPECT_EQ(notification.GetSentCount(), sent);
  notification.SetBusAddress({});
}
