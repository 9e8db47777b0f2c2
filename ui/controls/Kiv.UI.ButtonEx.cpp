/*
 * Keeps a push button as wide as its content while automatic sizing is on. The setters that affect
 * the width store their value and call UpdateWidth, which resizes to MeasureWidth; sizeHint
 * reports the same width, so a layout and a free-standing button agree. With automatic sizing off,
 * the values are only stored and Qt's own hint applies.
 */
#include "ui/controls/Kiv.UI.ButtonEx.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace kiv {

TButtonEx::TButtonEx(QWidget* pOwner) : QPushButton(pOwner) { ApplyTextAlign(); }

void TButtonEx::SetAutoSize(bool pValue) {
  if (pValue == fAutoSize) return;
  fAutoSize = pValue;
  if (fAutoSize) UpdateWidth();
}

void TButtonEx::SetTextAlign(TAlignment pValue) {
  // Checked before anything is stored, so a refused value leaves the old alignment in place and
  // ApplyTextAlign only meets the three known ones.
  switch (pValue) {
    case TAlignment::taLeftJustify:
    case TAlignment::taRightJustify:
    case TAlignment::taCenter: break;
    default: throw EUnknownEnumException::Create(pValue);
  }
  fTextAlign = pValue;
  ApplyTextAlign();
}

void TButtonEx::ApplyTextAlign() {
  switch (fTextAlign) {
    case TAlignment::taLeftJustify: setStyleSheet("text-align: left"); break;
    case TAlignment::taRightJustify: setStyleSheet("text-align: right"); break;
    // Centred is a push button's default, so an empty style sheet is enough. Each branch replaces
    // the button's whole style sheet, including rules set on it from elsewhere.
    case TAlignment::taCenter: setStyleSheet(QString()); break;
  }
}

void TButtonEx::SetImageAlignment(TImageAlignment pValue) {
  fImageAlignment = pValue;
  if (fAutoSize) UpdateWidth();
}

void TButtonEx::SetImageMargins(const QMargins& pValue) {
  fImageMargins = pValue;
  if (fAutoSize) UpdateWidth();
}

void TButtonEx::SetMinWidth(int pValue) {
  fMinWidth = pValue;
  if (fAutoSize) UpdateWidth();
}

void TButtonEx::SetCommandLink(bool pValue) {
  fCommandLink = pValue;
  if (fAutoSize) UpdateWidth();
}

void TButtonEx::SetCaption(const QString& pText) {
  setText(pText);
  if (fAutoSize) UpdateWidth();
}

void TButtonEx::SetImage(const QIcon& pIcon) {
  setIcon(pIcon);
  if (fAutoSize) UpdateWidth();
}

// The minimum width bounds only the caption part; the image part is added on top. Example at
// unscaled pixels: a caption of 60 gives 68, a 16 wide icon on the left with margins 4 and 2 gives
// 2 * 4 + 2 + 16 + 10 = 36, together 104. With a minimum of 80 it is 80 + 36 = 116.
int TButtonEx::MeasureWidth() const {
  int caption;
  if (fCommandLink) {
    QFont font = this->font();
    font.setPixelSize(ScaleByPPI(this, 16));
    caption = QFontMetrics(font).horizontalAdvance(text()) + ScaleByPPI(this, 45);
  } else {
    caption = fontMetrics().horizontalAdvance(text()) + ScaleByPPI(this, 8);
  }
  int image = 0;
  if (fImageAlignment == TImageAlignment::iaLeft)
    image = 2 * fImageMargins.left() + fImageMargins.right();
  else if (fImageAlignment == TImageAlignment::iaRight)
    image = 2 * fImageMargins.right() + fImageMargins.left();
  bool beside = fImageAlignment == TImageAlignment::iaLeft || fImageAlignment == TImageAlignment::iaRight ||
                fImageAlignment == TImageAlignment::iaCenter;
  if (!icon().isNull() && beside)
    image = ScaleByPPI(this, image) + iconSize().width() + (text().isEmpty() ? 0 : ScaleByPPI(this, 10));
  return std::max(fMinWidth, caption) + image;
}

void TButtonEx::UpdateWidth() {
  if (!fAutoSize) return;
  resize(MeasureWidth(), height());
  // resize alone does not tell a surrounding layout that sizeHint has changed; this makes it ask
  // again.
  updateGeometry();
}

QSize TButtonEx::sizeHint() const {
  QSize hint = QPushButton::sizeHint();
  if (fAutoSize) hint.setWidth(MeasureWidth());
  return hint;
}

void TButtonEx::changeEvent(QEvent* pEvent) {
  QPushButton::changeEvent(pEvent);
  // A new font or style changes the text's measure without passing through any setter here.
  if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) UpdateWidth();
}

} // namespace kiv
