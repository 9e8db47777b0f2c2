// A one-line edit that keeps the standard editing (typing, clipboard, undo, its menu) but draws
// its text itself as parts, each in a style of its own, decided by a mapping function its owner
// assigns. Caret, selection, horizontal scrolling and clicks follow the styled widths; a double
// click selects the part under the mouse, a third click within 500 ms the whole text. Right-to-left
// text and input-method composition keep the standard painting. Main thread only.
#pragma once

#include "model/Kiv.StyleSettings.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

// The parts of a text in order; their texts joined are the text.
using TStyledParts = std::vector<std::pair<std::string, TCustomStyleSettings>>;
using TStringCustomStyleMappingFunction = std::function<TStyledParts(const std::string& pText)>;

class TKivCustomStyleEdit : public QLineEdit {
public:
  explicit TKivCustomStyleEdit(QWidget* pParent = nullptr);

  // Reading it without one set creates the default: the whole text as one part in the window's
  // text colour.
  TStringCustomStyleMappingFunction GetCustomStyleMapping();
  void SetCustomStyleMapping(TStringCustomStyleMappingFunction pMapping) { fMapping = std::move(pMapping); update(); }
  static TStringCustomStyleMappingFunction GetDefaultCustomStyleMapping();
  bool TextHintShowFocused = false;
  // The character position (0 to the text's length) at x of the edit, or -1 left of the text.
  int CharIndexAt(int pX);
  // Start and length of the part holding character pIndex; (0, 0) when none does.
  std::pair<int, int> GetStyledPartRange(int pIndex);
  int ScrollOffset() const { return fScrollOffset; }
  // The caret's x as last painted.
  int CaretX() const { return fCaretX; }

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  TStyledParts GetStyledParts();
  QFont PartFont(const TCustomStyleSettings& pStyle) const;
  bool DrawsItself() const;
  void PlaceCaret(int pX);

  TStringCustomStyleMappingFunction fMapping;
  int fScrollOffset = 2;
  int fCaretX = 2;
  int fClickedCharIndex = 0;
  QElapsedTimer fDoubleClick;
};

} // namespace kiv
