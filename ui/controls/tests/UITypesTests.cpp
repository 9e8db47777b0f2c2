// The appearance settings in effect: style by the desktop's preference, row heights by touch
// mode, and the palette that follows a change of the desktop's colour scheme.
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyle>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

struct TDesktopScope {
  explicit TDesktopScope(bool& pDark) {
    SetDesktopDarkQuery([&pDark] { return pDark; });
  }
  ~TDesktopScope() { SetDesktopDarkQuery(nullptr); }
};

} // namespace

TEST(UITypes, StylesFollowTheSettingAndTheDesktop) {
  struct TCase {
    TUIStyle Setting;
    bool DesktopDark;
    TUIStyle Effective;
    bool Dark;
    const char* Name;
  };
  bool desktopDark = false;
  TDesktopScope scope(desktopDark);
  for (const TCase& c : std::vector<TCase>{{TUIStyle::Auto, false, TUIStyle::Light, false, "Windows"},
                                           {TUIStyle::Auto, true, TUIStyle::Dark, true, "KivWindows11Dark"},
                                           {TUIStyle::Light, true, TUIStyle::Light, false, "Windows"},
                                           {TUIStyle::Dark, false, TUIStyle::Dark, true, "KivWindows11Dark"},
                                           {TUIStyle::DarkDirectoryTree, false, TUIStyle::DarkDirectoryTree, true,
                                            "KivWindows10DarkDirectoryTree"}}) {
    desktopDark = c.DesktopDark;
    EXPECT_EQ(GetEffectiveStyle(c.Setting), c.Effective) << int(c.Setting) << " " << c.DesktopDark;
    EXPECT_EQ(IsDark(c.Setting), c.Dark) << int(c.Setting) << " " << c.DesktopDark;
    EXPECT_EQ(GetStyleName(c.Setting), c.Name) << int(c.Setting) << " " << c.DesktopDark;
  }
  const auto outside = static_cast<TUIStyle>(9);
  EXPECT_THROW(GetEffectiveStyle(outside), EInvalidOperation);
  EXPECT_THROW(GetStyleName(outside), EInvalidOperation);
  EXPECT_FALSE(IsDark(outside));
}

TEST(UITypes, TouchModesAndRowHeights) {
  EXPECT_FALSE(IsTabletMode());
  EXPECT_EQ(GetEffectiveMode(TTouchMode::tmAuto), TTouchMode::tmNormal);
  EXPECT_EQ(GetEffectiveMode(TTouchMode::tmTouch), TTouchMode::tmTouch);
  EXPECT_EQ(GetNodeHeight(TTouchMode::tmAuto), 20);
  EXPECT_EQ(GetNodeHeight(TTouchMode::tmNormal), 20);
  EXPECT_EQ(GetNodeHeight(TTouchMode::tmTouch), 35);
  EXPECT_THROW(GetEffectiveMode(static_cast<TTouchMode>(7)), EInvalidOperation);
  EXPECT_THROW(GetNodeHeight(static_cast<TTouchMode>(7)), EInvalidOperation);
}

TEST(UITypes, TheAutoStyleFollowsADesktopThemeChange) {
  const QPalette before = QApplication::palette();
  bool desktopDark = false;
  TDesktopScope scope(desktopDark);
  TUIStyle setting = TUIStyle::Auto;
  TUIStyleManager::Apply(setting);
  TUIStyleManager::FollowDesktop([&] { return setting; });
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
  EXPECT_FALSE(TUIStyleManager::IsDarkActive());
  const int lightWindow = QApplication::palette().color(QPalette::Window).lightness();

  desktopDark = true;
  QEvent change(QEvent::ThemeChange);
  QApplication::sendEvent(qApp, &change);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(TUIStyleManager::IsDarkActive());
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), lightWindow);
  EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 128);

  // A fixed setting ignores the desktop.
  setting = TUIStyle::Light;
  QApplication::sendEvent(qApp, &change);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(TUIStyleManager::IsDarkActive());
  TUIStyleManager::FollowDesktop(nullptr);
  QApplication::setPalette(before);
}
