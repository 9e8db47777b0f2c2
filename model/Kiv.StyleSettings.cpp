/*
 * Copies a canvas's font and brush settings into a style record and back, and fills the fields a
 * canvas cannot supply with fixed system colours.
 */
#include "model/Kiv.StyleSettings.h"

namespace kiv {

TCustomStyleSettings TCustomStyleSettings::CreateFromCanvas(const IStyleCanvas* pCanvas) {
  TCustomStyleSettings r;
  if (pCanvas) {
    r.FontColor = pCanvas->GetFontColor();
    r.FontStyle = pCanvas->GetFontStyle();
    r.BackGroundColor = pCanvas->GetBrushColor();
    // Selected text starts with the canvas's own font style, so bold stays bold under the
    // selection.
    r.FontStyleSelected = r.FontStyle;
  } else {
    r.FontColor = clBlack;
    r.FontStyle = {};
    r.BackGroundColor = clWhite;
    r.FontStyleSelected = {};
  }
  r.FontColorSelected = clWindow;
  r.BackGroundColorSelected = clHighlight;
  r.FontColorTextHint = clGrayText;
  return r;
}

void TCustomStyleSettings::ApplyToCanvas(IStyleCanvas& pCanvas) const {
  pCanvas.SetFontColor(FontColor);
  pCanvas.SetFontStyle(FontStyle);
  pCanvas.SetBrushColor(BackGroundColor);
}

} // namespace kiv
