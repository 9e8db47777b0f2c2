/*
 * Checks how light or dark is chosen and that system colours such as clWindow follow the active
 * palette. Both tests change state of the whole process, the environment and the application
 * palette; the second saves the palette and restores it.
 */
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.Application.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kiv;

TEST(ApplicationPalette, LightAndDarkFollowTheDesktop) {
  // A GTK_THEME inherited from the desktop could decide the result: below, "Adwaita:dark" wins
  // over a light palette.
  unsetenv("GTK_THEME");
  EXPECT_FALSE(TKivQtApplication::DesktopPrefersDark(TKivQtApplication::LightPalette()));
  EXPECT_TRUE(TKivQtApplication::DesktopPrefersDark(TKivQtApplication::DarkPalette()));
  setenv("GTK_THEME", "Adwaita:dark", 1);
  EXPECT_TRUE(TKivQtApplication::DesktopPrefersDark(TKivQtApplication::LightPalette()));
  unsetenv("GTK_THEME");
}

TEST(ApplicationPalette, SystemColoursAndContrastFollowThePalette) {
  QPalette saved = QApplication::palette();
  TKivQtApplication::ApplyPalette(true);
  EXPECT_TRUE(TKivQtApplication::IsDarkPaletteActive());
  EXPECT_TRUE(TColorHelper::IsDark(ColorToRGB(clWindow)));
  EXPECT_EQ(TColorHelper::GetContrastTextColor(ColorToRGB(clWindow)), clWhite);
  // Text of the dark palette reads on its window colour.
  EXPECT_FALSE(TColorHelper::IsDark(ColorToRGB(clWindowText)));
  TKivQtApplication::ApplyPalette(false);
  EXPECT_FALSE(TKivQtApplication::IsDarkPaletteActive());
  EXPECT_EQ(TColorHelper::GetContrastTextColor(ColorToRGB(clWindow)), clBlack);
  QApplication::setPalette(saved);
}
