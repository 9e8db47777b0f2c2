// The user's appearance choices turned into what is in effect on this desktop: the UI style
// (light, dark, or following the desktop) and the touch mode with the row height it gives; and
// the style's application as the Fusion style with a light or dark palette that follows the
// desktop's colour-scheme preference while the setting is Auto.
//
// Nothing is cached: every call asks the desktop again. Main thread only.
#pragma once

#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <functional>
#include <string>

namespace kiv {

// Light or Dark for Auto by the desktop's preference; the others stay. EInvalidOperation for a
// value outside the enumeration.
TUIStyle GetEffectiveStyle(TUIStyle pStyle);
// Dark and DarkDirectoryTree are dark; Auto by its effective style; nothing else is.
bool IsDark(TUIStyle pStyle);
// "Windows" for the light look, "KivWindows11Dark", "KivWindows10DarkDirectoryTree".
std::string GetStyleName(TUIStyle pStyle);

// Never tmAuto: tmAuto is tmTouch in tablet mode, else tmNormal.
TTouchMode GetEffectiveMode(TTouchMode pMode);
// Rows of 35 logical pixels for touch, 20 otherwise.
int GetNodeHeight(TTouchMode pMode);
// Tablet mode does not exist on this platform's desktops: false.
bool IsTabletMode();

// Whether the desktop asks for dark colours: the portal's colour-scheme setting (1 prefers dark,
// 2 light) where a session bus answers, else a GTK theme named dark, else a dark desktop palette.
bool DesktopPrefersDark();
// Replaces the desktop query (tests); nullptr restores it.
void SetDesktopDarkQuery(std::function<bool()> pQuery);

// Applies the style to the application (Fusion, light or dark palette) and, for Auto, follows
// the desktop: a change of its colour-scheme setting re-applies it. pStyleSetting is asked each
// time, so a changed option takes effect at the next change.
class TUIStyleManager {
public:
  static void Apply(TUIStyle pStyle);
  // Re-applies the style the getter answers when the desktop changes its preference.
  static void FollowDesktop(std::function<TUIStyle()> pStyleSetting);
  // What the last Apply made active.
  static bool IsDarkActive();
};

} // namespace kiv
