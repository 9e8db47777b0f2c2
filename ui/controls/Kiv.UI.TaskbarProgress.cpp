#include "ui/controls/Kiv.UI.TaskbarProgress.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>

#include <cmath>
#include <cstdlib>

namespace kiv {

namespace {
QString TaskbarProgressConnectionName(int pGeneration) { return QStringLiteral("kivTaskbarProgress%1").arg(pGeneration); }
} // namespace

TTaskbarProgress& TTaskbarProgress::Instance() {
  static TTaskbarProgress instance;
  return instance;
}

void TTaskbarProgress::SetBusAddress(const std::string& pAddress) {
  if (fConnected) QDBusConnection::disconnectFromBus(TaskbarProgressConnectionName(fGeneration));
  ++fGeneration;
  fAddress = pAddress;
  fConnected = fTried = false;
  fLastFraction = -2;
  fLastVisible = false;
  StopMarquee();
}

void TTaskbarProgress::SetProgress(double pFraction) {
  if (pFraction < 0) {
    Clear();
    return;
  }
  StopMarquee();
  // Steps below one per cent are not worth a signal.
  double rounded = std::round(pFraction * 100) / 100;
  if (fLastVisible && rounded == fLastFraction) return;
  Send(rounded, true);
}

void TTaskbarProgress::SetMarquee() {
  if (fMarquee) return;
  fMarquee = true;
  Send(0, true);
  if (!QCoreApplication::instance()) return;
  auto* timer = qobject_cast<QTimer*>(fMarqueeTimer.data());
  if (!timer) {
    // The application owns the timer, so it goes with it at the end of the program.
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(MarqueeInterval);
    QObject::connect(timer, &QTimer::timeout, timer, [this] {
      if (!fMarquee) return;
      const double next = fLastFraction + MarqueeStep;
      Send(next > 1.0 + 1e-9 ? 0 : next, true);
    });
    fMarqueeTimer = timer;
  }
  timer->start();
}

void TTaskbarProgress::StopMarquee() {
  fMarquee = false;
  if (auto* timer = qobject_cast<QTimer*>(fMarqueeTimer.data())) timer->stop();
}

void TTaskbarProgress::Clear() {
  StopMarquee();
  if (!fLastVisible) return;
  Send(0, false);
}

void TTaskbarProgress::Send(double pFraction, bool pVisible) {
  if (!fTried) {
    fTried = true;
    std::string address = fAddress;
    // Without a bus address in the environment no bus is started just for this.
    if (address.empty()) {
      const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      if (env) address = env;
    }
    if (!address.empty()) {
      QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(address), TaskbarProgressConnectionName(fGeneration));
      fConnected = c.isConnected();
    }
  }
  fLastFraction = pFraction;
  fLastVisible = pVisible;
  if (!fConnected) return;
  QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, Interface, "Update");
  QVariantMap properties;
  properties.insert("progress", pFraction);
  properties.insert("progress-visible", pVisible);
  signal << QString::fromLatin1(AppUri) << properties;
  QDBusConnection(TaskbarProgressConnectionName(fGeneration)).send(signal);
}

} // namespace kiv
