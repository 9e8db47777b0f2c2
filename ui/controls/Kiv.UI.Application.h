// The program's Qt application: the Fusion style with a light or dark palette that follows the
// desktop, icons from the desktop's theme with the program's own as fallback, the program's icon,
// the main-thread queue bound to the event loop, and the dialogs' Qt presentation.
#pragma once

#include <memory>

class QApplication;
class QPalette;

namespace kiv {

class TKivQtApplication {
public:
  // pArgc must outlive the application, as Qt requires.
  TKivQtApplication(int& pArgc, char** pArgv);
  ~TKivQtApplication();
  TKivQtApplication(const TKivQtApplication&) = delete;
  TKivQtApplication& operator=(const TKivQtApplication&) = delete;

  QApplication& Application();
  int Exec();

  static QPalette LightPalette();
  static QPalette DarkPalette();
  // The desktop asks for dark colours: GTK_THEME ends in ":dark", or its palette is dark.
  static bool DesktopPrefersDark(const QPalette& pDesktopPalette);
  static void ApplyPalette(bool pDark);
  static bool IsDarkPaletteActive();

private:
  std::unique_ptr<QApplication> fApplication;
};

} // namespace kiv
