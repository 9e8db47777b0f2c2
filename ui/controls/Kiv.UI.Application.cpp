/*
 * Builds the Qt application in a fixed order and supplies its colours. The constructor creates the
 * QApplication, picks the light or dark palette from the desktop's own, then sets up icons, the
 * main-thread binding and the dialogs; the destructor removes the binding before the QApplication
 * goes. The palette functions are static and work on QApplication's global palette, so they need
 * no reference to the object.
 */
#include "ui/controls/Kiv.UI.Application.h"

#include "lib/core/Kiv.Core.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/core/Kiv.UI.Dialogs.Qt.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"
#include "ui/controls/Kiv.UI.WinProgressDialog.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>
#include <string>

namespace kiv {

TKivQtApplication::TKivQtApplication(int& pArgc, char** pArgv) {
  SetMainThread();
  fApplication = std::make_unique<QApplication>(pArgc, pArgv);
  QApplication::setApplicationName("vastmere");
  // The desktop matches the window to the launcher entry vastmere.desktop by this name.
  QGuiApplication::setDesktopFileName("vastmere");
  // Copied before style and palette are replaced: afterwards QApplication::palette() would return
  // the program's own colours and no longer tell what the desktop prefers.
  QPalette desktop = QApplication::palette();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  ApplyPalette(DesktopPrefersDark(desktop));
  TKivIcons::InitializeTheme();
  QApplication::setWindowIcon(TKivIcons::ProgramIcon());
  TQtMainThreadBinding::Install();
  TQtDialogPresentation::Register();
  TWinProgressDialog::Register();
}

// fApplication is released last, so the two calls before it still run with a living QApplication.
TKivQtApplication::~TKivQtApplication() {
  SetProgressControlCreator(nullptr);
  TQtMainThreadBinding::Uninstall();
  fApplication.reset();
}

QApplication& TKivQtApplication::Application() { return *fApplication; }

int TKivQtApplication::Exec() { return QApplication::exec(); }

QPalette TKivQtApplication::LightPalette() {
  // QStyleFactory::create hands over ownership and returns null for a style it does not know.
  // standardPalette returns a copy, so the temporary style can be deleted before the return.
  QStyle* fusion = QStyleFactory::create("Fusion");
  QPalette palette = fusion ? fusion->standardPalette() : QPalette();
  delete fusion;
  return palette;
}

QPalette TKivQtApplication::DarkPalette() {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), disabledText(127, 127, 127);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(40, 40, 43));
  p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 80, 80));
  p.setColor(QPalette::Light, QColor(70, 70, 74));
  p.setColor(QPalette::Midlight, QColor(58, 58, 62));
  p.setColor(QPalette::Mid, QColor(38, 38, 40));
  p.setColor(QPalette::Dark, QColor(25, 25, 26));
  p.setColor(QPalette::Shadow, QColor(0, 0, 0));
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  p.setColor(QPalette::Link, QColor(86, 156, 240));
  p.setColor(QPalette::LinkVisited, QColor(170, 130, 230));
  // setColor without a group sets every colour group, so the disabled overrides must follow the
  // general colours or they would be overwritten.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  return p;
}

bool TKivQtApplication::DesktopPrefersDark(const QPalette& pDesktopPalette) {
  if (const char* gtk = std::getenv("GTK_THEME")) {
    std::string theme = gtk;
    // The size test keeps the start position from wrapping below zero for short names.
    // "Adwaita:dark" has 12 characters, so 5 are compared from position 7 and match; other endings
    // fall through to the palette.
    if (theme.size() >= 5 && theme.compare(theme.size() - 5, 5, ":dark") == 0) return true;
  }
  return TColorHelper::IsDark(FromQColor(pDesktopPalette.color(QPalette::Window)));
}

void TKivQtApplication::ApplyPalette(bool pDark) { QApplication::setPalette(pDark ? DarkPalette() : LightPalette()); }

bool TKivQtApplication::IsDarkPaletteActive() {
  return TColorHelper::IsDark(FromQColor(QApplication::palette().color(QPalette::Window)));
}

} // namespace kiv
