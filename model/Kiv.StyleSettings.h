// How a view paints a row or cell: the record the model's style rules fill and views apply.
#pragma once

#include "lib/core/Kiv.Sets.h"

#include <cstdint>

namespace kiv {

using TColor = int32_t;

// System colours are resolved by the view's palette when painted.
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBlack = 0;
inline constexpr TColor clWhite = 0xFFFFFF;

enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// What a style record reads from and writes to; the user interface adapts its painter to it.
class IStyleCanvas {
public:
  virtual TColor GetFontColor() const = 0;
  virtual void SetFontColor(TColor pColor) = 0;
  virtual TFontStyles GetFontStyle() const = 0;
  virtual void SetFontStyle(TFontStyles pStyle) = 0;
  virtual TColor GetBrushColor() const = 0;
  virtual void SetBrushColor(TColor pColor) = 0;

protected:
  ~IStyleCanvas() = default;
};

struct TCustomStyleSettings {
  TColor FontColor = clBlack;
  TFontStyles FontStyle;
  TColor BackGroundColor = clWhite;
  TColor FontColorSelected = clWindow;
  TFontStyles FontStyleSelected;
  TColor BackGroundColorSelected = clHighlight;
  TColor FontColorTextHint = clGrayText;

  // Without a canvas: black regular text on white.
  static TCustomStyleSettings CreateFromCanvas(const IStyleCanvas* pCanvas);
  // Font colour, font style and brush colour; views read the selected and hint fields themselves.
  void ApplyToCanvas(IStyleCanvas& pCanvas) const;
};

} // namespace kiv
