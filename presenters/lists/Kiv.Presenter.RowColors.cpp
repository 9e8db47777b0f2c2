#include "ui/controls/Kiv.GraphicsUtils.h"
#include "presenters/lists/Kiv.Presenter.Lists.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <QColor>

namespace kiv {

namespace {

// The scroll-bar entry of the system colours, which the palette answers with its window colour.
constexpr TColor clScrollBar = static_cast<TColor>(0xFF000000u);

} // namespace

int32_t GetScrollBarColor() {
  // A palette has no scroll-bar track: its window colour raised by the stripe's step is white on a
  // light palette, and the stripes vanish. The track is the window colour a sixth darker, as on
  // the desktops the step was chosen for (a track of 200 beside windows of 240).
  return FromQColor(ToQColor(clScrollBar).darker(120));
}

int32_t GetAlternatingRowColor(uint32_t pRowIndex, int32_t pBaseColor) {
  if (pRowIndex % 2 == 0) return ColorToRGB(pBaseColor);
  const int step = TKIVVedoZaredGlobalOptions::Instance()->IsDarkMode() ? 10 : 38;
  return TColorHelper::IncreaseRgbValues(GetScrollBarColor(), step, step, step);
}

QColor GetAlternatingRowQColor(uint32_t pRowIndex, const QColor& pBase) {
  return ToQColor(GetAlternatingRowColor(pRowIndex, FromQColor(pBase)));
}

QColor GetDimmedTextColor(const QColor& pColor) {
  const TColor color = FromQColor(pColor);
  return ToQColor(TColorHelper::IsDark(color) ? TColorHelper::IncreaseRgbValues(color, 178, 178, 178)
                                              : TColorHelper::DecreaseRgbValues(color, 178, 178, 178));
}

QColor GetPaintColor(int32_t pColor) { return ToQColor(pColor); }

} // namespace kiv
