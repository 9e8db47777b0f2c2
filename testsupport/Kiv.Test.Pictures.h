// What the picture tests of windows share: they run only when asked (KIV_SCREENSHOT_DIR set, under
// an X server, as the docs/screenshot-*.sh scripts run them) and save a window once it has settled.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace kiv::test {

// Why the pictures are not taken here; empty when they are.
inline const char* WhyNoPictures() {
  if (!std::getenv("KIV_SCREENSHOT_DIR") || QGuiApplication::platformName() != "xcb")
    return "set KIV_SCREENSHOT_DIR and run under Xvfb";
  return "";
}

inline void Settle(int pMilliseconds) {
  QElapsedTimer timer;
  timer.start();
  // Sleeps between events instead of spinning; the ticking timer bounds each sleep.
  QTimer tick;
  tick.start(10);
  while (timer.elapsed() < pMilliseconds)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// pWindow as it shows after half a second, into KIV_SCREENSHOT_DIR/pFile.
inline void SavePicture(QWidget& pWindow, const char* pFile) {
  Settle(500);
  pWindow.grab().save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + "/" + pFile);
}

} // namespace kiv::test
