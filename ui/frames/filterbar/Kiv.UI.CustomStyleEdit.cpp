/*
 * Paints and hit-tests a line edit's text part by part, while QLineEdit remains the owner of text,
 * cursor and selection. Painting, CharIndexAt and GetStyledPartRange each run the mapping again
 * and walk its parts from the left, so they agree as long as the mapping returns the same parts
 * for the same text. The scroll offset ties them together: painting starts at it, PlaceCaret moves
 * it to keep the caret visible, and hit-testing subtracts it. DrawsItself decides for each paint
 * or mouse event whether this code or the base class handles it.
 */
#include "ui/frames/filterbar/Kiv.UI.CustomStyleEdit.h"

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace kiv {

namespace {

// Positions in this class count QChar units, not bytes, so a part has to be converted before its
// length is taken: "é" is two bytes in UTF-8 but one unit here.
QString Q(const std::string& pText) { return QString::fromStdString(pText); }

} // namespace

TKivCustomStyleEdit::TKivCustomStyleEdit(QWidget* pParent) : QLineEdit(pParent) {}

// The lambda captures nothing, so it may outlive the edit. Its background is clWindow, the value
// that painting takes as "do not fill".
TStringCustomStyleMappingFunction TKivCustomStyleEdit::GetDefaultCustomStyleMapping() {
  return [](const std::string& pText) {
    TCustomStyleSettings style = TCustomStyleSettings::CreateFromCanvas(nullptr);
    style.FontColor = clWindowText;
    style.FontColorSelected = static_cast<TColor>(0xFFFFFF);
    style.BackGroundColor = clWindow;
    return TStyledParts{{pText, style}};
  };
}

TStringCustomStyleMappingFunction TKivCustomStyleEdit::GetCustomStyleMapping() {
  // Assigning an empty function therefore brings back the default at the next read.
  if (!fMapping) fMapping = GetDefaultCustomStyleMapping();
  return fMapping;
}

TStyledParts TKivCustomStyleEdit::GetStyledParts() { return GetCustomStyleMapping()(text().toStdString()); }

// Starts from the edit's own font, so family and size are the same for each part. The four
// attributes are set in both directions: a bold edit font does not make a part bold whose style
// lacks fsBold. Painting and hit-testing both measure with this font, otherwise clicks would miss
// the drawn characters.
QFont TKivCustomStyleEdit::PartFont(const TCustomStyleSettings& pStyle) const {
  QFont f = font();
  f.setBold(pStyle.FontStyle.Contains(TFontStyle::fsBold));
  f.setItalic(pStyle.FontStyle.Contains(TFontStyle::fsItalic));
  f.setUnderline(pStyle.FontStyle.Contains(TFontStyle::fsUnderline));
  f.setStrikeOut(pStyle.FontStyle.Contains(TFontStyle::fsStrikeOut));
  return f;
}

bool TKivCustomStyleEdit::DrawsItself() const {
  // Right-to-left text and composition keep the standard painting.
  if (layoutDirection() == Qt::RightToLeft || isRightToLeft()) return false;
  // The keyboard's direction counts as well, so the standard painting takes over even before the
  // first right-to-left letter is typed.
  if (QInputMethod* im = QGuiApplication::inputMethod(); im && im->inputDirection() == Qt::RightToLeft) return false;
  for (QChar c : text())
    if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) return false;
  return true;
}

// Takes the caret's x relative to the contents and shifts the offset just enough to show it. At
// -10 the offset grows by 10; in an edit 200 wide with a margin of 3, a caret at 210 lowers it by
// 13. The shift shows with the repaint requested here, as the current one has already used the old
// offset.
void TKivCustomStyleEdit::PlaceCaret(int pX) {
  const int margin = ScaleByPPI(this, 3);
  if (pX < 0)
    fScrollOffset += -pX;
  else if (pX >= width() - margin)
    fScrollOffset -= pX + margin - width();
  else
    return;
  update();
}

void TKivCustomStyleEdit::paintEvent(QPaintEvent* pEvent) {
  if (!DrawsItself()) {
    QLineEdit::paintEvent(pEvent);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  // CharIndexAt asks the style for the same rectangle, which gives drawing and clicks a common
  // origin.
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  // Scrolled text can start left of the contents or run past them, and the clip keeps it off the
  // frame.
  painter.setClipRect(r);
  const QString all = text();
  const int selStart = hasSelectedText() ? selectionStart() : cursorPosition();
  const int selLength = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  const int caretPos = cursorPosition();
  if (all.isEmpty()) {
    // Drops the scrolling left over from a longer text, so new input starts at the left edge
    // again.
    fScrollOffset = 2;
    if (!placeholderText().isEmpty() && (TextHintShowFocused || !hasFocus())) {
      painter.setPen(palette().color(QPalette::PlaceholderText));
      painter.drawText(r.adjusted(fScrollOffset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, placeholderText());
    }
    fCaretX = r.left() + fScrollOffset;
  } else {
    int x = r.left() + fScrollOffset;
    int pos = 0;
    int caretX = -1;
    for (const auto& [part, style] : GetStyledParts()) {
      const QString t = Q(part);
      const QFont f = PartFont(style);
      const QFontMetrics fm(f);
      painter.setFont(f);
      const int w = fm.horizontalAdvance(t);
      const QRect cell(x, r.top(), w, r.height());
      // A part with the window colour is left unfilled, so the panel drawn by the style shows
      // through.
      if (style.BackGroundColor != clWindow) painter.fillRect(cell, ToQColor(style.BackGroundColor));
      painter.setPen(ToQColor(style.FontColor));
      painter.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, t);
      const int partStart = pos, partEnd = pos + static_cast<int>(t.size());
      // The selection's piece of this part, measured in the part's font.
      const int a = std::clamp(selStart, partStart, partEnd), b = std::clamp(selStart + selLength, partStart, partEnd);
      // Clamping makes both ends equal for a part outside the selection. With parts "ab" and "cde"
      // and a selection from 1 to 4, the first part gets 1 to 2 and the second 2 to 4.
      if (b > a) {
        const int x0 = x + fm.horizontalAdvance(t.left(a - partStart)), x1 = x + fm.horizontalAdvance(t.left(b - partStart));
        QColor overlay = ToQColor(style.BackGroundColorSelected);
        // The overlay goes on top of the text already drawn, so it has to be translucent.
        overlay.setAlpha(100);
        painter.fillRect(QRect(x0, r.top() + 1, x1 - x0, r.height() - 2), overlay);
      }
      if (caretX < 0 && caretPos >= partStart && caretPos <= partEnd) caretX = x + fm.horizontalAdvance(t.left(caretPos - partStart));
      pos = partEnd;
      x += w;
    }
    fCaretX = caretX < 0 ? x : caretX;
  }
  if (hasFocus()) {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(fCaretX, r.top() + 2, fCaretX, r.bottom() - 2);
    PlaceCaret(fCaretX - r.left());
  }
}

int TKivCustomStyleEdit::CharIndexAt(int pX) {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  // Turns the widget's x into a distance from the start of the text, whatever the scrolling.
  const double target = pX - r.left() - fScrollOffset;
  double accumulated = 0;
  int n = 0;
  for (const auto& [part, style] : GetStyledParts()) {
    const QFontMetricsF fm(PartFont(style));
    for (QChar c : Q(part)) {
      const double w = fm.horizontalAdvance(c);
      // The border between two positions lies 2 pixels left of a character's middle. With
      // characters 10 wide, a target of 12 falls in the second one, whose border is 10 + 5 - 2 =
      // 13, and gives 1; a target of 14 gives 2.
      if (accumulated + w > target) return accumulated + w / 2 - 2 > target ? n : n + 1;
      accumulated += w;
      ++n;
    }
  }
  return target >= accumulated ? n : -1;
}

std::pair<int, int> TKivCustomStyleEdit::GetStyledPartRange(int pIndex) {
  int start = 0;
  for (const auto& [part, style] : GetStyledParts()) {
    const int length = static_cast<int>(Q(part).size());
    // The end is exclusive, so with parts "ab" and "cde" index 2 belongs to the second and gives
    // (2, 3). An empty part can never match, and neither can the position after the last
    // character.
    if (pIndex >= start && pIndex < start + length) return {start, length};
    start += length;
  }
  return {0, 0};
}

void TKivCustomStyleEdit::mousePressEvent(QMouseEvent* pEvent) {
  if (!DrawsItself() || pEvent->button() != Qt::LeftButton) {
    QLineEdit::mousePressEvent(pEvent);
    return;
  }
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  // A third click right after a double click selects everything.
  if (fDoubleClick.isValid() && fDoubleClick.elapsed() < 500) {
    // Ends the window for a third click, so a fourth one places the caret normally.
    fDoubleClick.invalidate();
    selectAll();
    return;
  }
  // The clamp also turns the -1 of CharIndexAt into 0.
  const int index = std::clamp(CharIndexAt(static_cast<int>(pEvent->position().x())), 0, static_cast<int>(text().size()));
  if (pEvent->modifiers() & Qt::ShiftModifier) {
    // The fixed end is the one away from the cursor. With 2 to 5 selected and the cursor at 5, a
    // shift-click at 8 keeps 2 and selects 6 characters; a click at 0 gives a length of -2, which
    // QLineEdit accepts and which puts the cursor in front.
    const int anchor = hasSelectedText() ? (cursorPosition() == selectionStart() ? selectionEnd() : selectionStart()) : cursorPosition();
    setSelection(anchor, index - anchor);
  } else {
    setCursorPosition(index);
    // Remembered as the fixed end for a drag that follows.
    fClickedCharIndex = index;
  }
  update();
}

void TKivCustomStyleEdit::mouseMoveEvent(QMouseEvent* pEvent) {
  if (!DrawsItself() || !(pEvent->buttons() & Qt::LeftButton)) {
    QLineEdit::mouseMoveEvent(pEvent);
    return;
  }
  const int e = CharIndexAt(static_cast<int>(pEvent->position().x()));
  if (e < 0) return;
  const int end = std::min(e, static_cast<int>(text().size()));
  // Dragging left of the pressed position gives a negative length: from 5 to 2 it is -3, with the
  // cursor ending at 2.
  if (end != fClickedCharIndex) setSelection(fClickedCharIndex, end - fClickedCharIndex);
  update();
}

void TKivCustomStyleEdit::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  if (!DrawsItself() || pEvent->button() != Qt::LeftButton) {
    QLineEdit::mouseDoubleClickEvent(pEvent);
    return;
  }
  const auto [start, length] = GetStyledPartRange(CharIndexAt(static_cast<int>(pEvent->position().x())));
  // Length 0 means that no part was hit, and the current selection stays as it is.
  if (length > 0) setSelection(start, length);
  // Starts the 500 ms window that mousePressEvent checks. Until this first start the timer is
  // invalid, hence the isValid test there.
  fDoubleClick.start();
  update();
}

void TKivCustomStyleEdit::keyPressEvent(QKeyEvent* pEvent) {
  QLineEdit::keyPressEvent(pEvent);
  // Repaints the whole edit, because the base class knows its own single-font layout and not where
  // the styled parts lie.
  update();
}

} // namespace kiv
