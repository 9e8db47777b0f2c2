// The splash screen shown while the program starts: the about window's content with "Loading...".
// It is never shown for a run without user interface or without a display; any base form that is
// shown closes it 150 ms later, a modal dialog at once.
#pragma once

class QWidget;

namespace kiv {

class TSplashScreen {
public:
  TSplashScreen() = delete;
  static void Show();
  // Creates the splash form without showing it.
  static void InitSplashScreen();
  // 0 frees it at once, a positive delay frees it that many milliseconds later on the main
  // thread, a negative one at once after taking the application's taskbar entry away.
  static void Hide(int pDelay);
  // The splash form, or null when none exists.
  static QWidget* Form();
  // False under the switches "NOGUI", "NOSPLASH" and "INSTALLCERTIFICATE", without a display, or
  // when the options suppress it.
  static bool MayShow();
  // The options' suppression (set by the start-up code from the options).
  static void SetSuppressed(bool pSuppressed);
};

} // namespace kiv
