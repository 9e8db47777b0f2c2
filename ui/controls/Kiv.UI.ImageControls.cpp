/*
 * Draws one picture of an image list as a clickable control and renders one character of a font
 * into a bitmap. In the control, mouse, enable and index changes all lead to UpdateCurrentImage,
 * which picks one index and asks for a repaint; paintEvent then reads that index and places the
 * picture with ImageRect. The glyph part runs on request instead: Paint takes a colour pair from
 * Colors, keeps the background as the brush, clears the bitmap with it and draws the character on
 * top. SetSize has to come before Paint, because the bitmap has no pixels until then.
 */
#include "ui/controls/Kiv.UI.ImageControls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace kiv {

namespace {

// Rounds halves to the even neighbour, as the drawing rules ask.
int RoundEven(double pValue) { return static_cast<int>(std::nearbyint(pValue)); }

} // namespace

QPixmap TKivPixmapList::Image(int pIndex) const {
  return pIndex >= 0 && pIndex < Count() ? fImages[static_cast<size_t>(pIndex)] : QPixmap();
}

int TKivPixmapList::Add(const QPixmap& pImage) {
  // The size of pImage is not checked against ImageSize; the control scales each picture into a
  // rectangle computed from ImageSize. The returned index stays valid until Clear.
  fImages.push_back(pImage);
  return Count() - 1;
}

// ---- Image control ----

TCustomKivImageFromImageList::TCustomKivImageFromImageList(QWidget* pParent) : QWidget(pParent) {
  setAttribute(Qt::WA_Hover);
  setAutoFillBackground(false);
}

const char* TCustomKivImageFromImageList::Version() { return "TKivImageFromImageList V12.4.2.937"; }

void TCustomKivImageFromImageList::SetImageList(const TKivImageListView* pValue) {
  // The list is borrowed, not owned, and is read again at each paint, so it must outlive the
  // control or be replaced first. Pictures added to the same list later cause no repaint here.
  if (pValue == fImageList) return;
  fImageList = pValue;
  update();
}

void TCustomKivImageFromImageList::SetImageIndex(int pValue) {
  // Stored without a range check: paintEvent tests the index against the list, so indexes may be
  // set before the list is filled.
  fImageIndex = pValue;
  UpdateCurrentImage();
}
void TCustomKivImageFromImageList::SetHotImageIndex(int pValue) {
  fHotImageIndex = pValue;
  UpdateCurrentImage();
}
void TCustomKivImageFromImageList::SetPressedImageIndex(int pValue) {
  fPressedImageIndex = pValue;
  UpdateCurrentImage();
}
void TCustomKivImageFromImageList::SetDisabledImageIndex(int pValue) {
  fDisabledImageIndex = pValue;
  UpdateCurrentImage();
}
void TCustomKivImageFromImageList::SetOverlayIndex(int pValue) {
  // The overlay is independent of the hot, pressed and disabled choice, so a repaint is enough.
  fOverlayIndex = pValue;
  update();
}
void TCustomKivImageFromImageList::SetStretch(bool pValue) {
  fStretch = pValue;
  update();
}
void TCustomKivImageFromImageList::SetCenterVertically(bool pValue) {
  fCenterVertically = pValue;
  update();
}

// Disabled wins over hot, and hot over normal. The pressed picture needs both the pointer over the
// control and a hot index: with hot -1 and pressed 3, a press still shows fImageIndex.
void TCustomKivImageFromImageList::UpdateCurrentImage() {
  if (!isEnabled() && fDisabledImageIndex >= 0) fCurrentImageIndex = fDisabledImageIndex;
  else if (fIsHot && fHotImageIndex >= 0) fCurrentImageIndex = fPressed && fPressedImageIndex >= 0 ? fPressedImageIndex : fHotImageIndex;
  else fCurrentImageIndex = fImageIndex;
  update();
}

QRect TCustomKivImageFromImageList::ImageRect(QSize pClient, QSize pImage, bool pStretch, bool pCenterVertically) {
  double w = pImage.width(), h = pImage.height();
  if (pStretch && w > 0 && h > 0) {
    // The smaller ratio keeps the proportions and fits both sides. A 16x16 image in a 40x20 client
    // gives min(2.5, 1.25) = 1.25 and becomes 20x20 at x = 10; in 18x18 the ratio 1.125 lies
    // inside the band, so it stays 16x16 at (1, 1).
    const double s = std::min(pClient.width() / w, pClient.height() / h);
    if (s >= 1.2 || s < 0.98) {
      w = RoundEven(w * s);
      h = RoundEven(h * s);
    }
  }
  // An image larger than the client starts at 0, so its right and lower parts are cut off rather
  // than both sides.
  const int x = std::max(0, RoundEven((pClient.width() - w) / 2));
  const int y = pCenterVertically ? std::max(0, RoundEven((pClient.height() - h) / 2)) : 0;
  return QRect(x, y, static_cast<int>(w), static_cast<int>(h));
}

void TCustomKivImageFromImageList::paintEvent(QPaintEvent*) {
  // A disabled control without a disabled picture draws nothing, although UpdateCurrentImage has
  // chosen another index for it.
  if (!fImageList || (!isEnabled() && fDisabledImageIndex < 0)) return;
  if (fCurrentImageIndex < 0 || fCurrentImageIndex >= fImageList->Count()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect target = ImageRect(size(), fImageList->ImageSize(), fStretch, fCenterVertically);
  painter.drawPixmap(target, fImageList->Image(fCurrentImageIndex));
  if (fOverlayIndex >= 0 && fOverlayIndex < fImageList->Count()) painter.drawPixmap(target, fImageList->Image(fOverlayIndex));
}

void TCustomKivImageFromImageList::enterEvent(QEnterEvent* pEvent) {
  QWidget::enterEvent(pEvent);
  fIsHot = true;
  UpdateCurrentImage();
}

void TCustomKivImageFromImageList::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  fIsHot = false;
  UpdateCurrentImage();
}

void TCustomKivImageFromImageList::mousePressEvent(QMouseEvent* pEvent) {
  QWidget::mousePressEvent(pEvent);
  // Pressing another button while the left one is held resets the flag, so the release that
  // follows is no click.
  fPressed = pEvent->button() == Qt::LeftButton;
  UpdateCurrentImage();
}

void TCustomKivImageFromImageList::mouseReleaseEvent(QMouseEvent* pEvent) {
  QWidget::mouseReleaseEvent(pEvent);
  // Leaving the control before the release cancels the click. The flag and the picture are settled
  // before OnClick runs, so the handler finds the control in its released state.
  const bool click = fPressed && rect().contains(pEvent->position().toPoint());
  fPressed = false;
  UpdateCurrentImage();
  if (click && OnClick) OnClick();
}

void TCustomKivImageFromImageList::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  // The base implementation calls mousePressEvent, which sets fPressed again for the left button.
  // A left double click therefore gives OnClick, OnDblClick and, on the second release, OnClick
  // once more.
  QWidget::mouseDoubleClickEvent(pEvent);
  if (OnDblClick) OnDblClick();
}

void TCustomKivImageFromImageList::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::EnabledChange) UpdateCurrentImage();
}

// ---- Glyph bitmap ----

TKivImageFromChar::TKivImageFromChar(const QWidget* pStyledControl) : fStyledControl(pStyledControl) {
  // The colours are copied once from the application's palette; a later palette change does not
  // reach them. ColorNormal keeps its grey from the declaration.
  const QPalette palette = QApplication::palette();
  ColorBackground = palette.color(QPalette::Button);
  ColorDisabled = palette.color(QPalette::Disabled, QPalette::WindowText);
  ColorHot = palette.color(QPalette::Highlight);
  ColorPressed = palette.color(QPalette::Link);
}

void TKivImageFromChar::SetSize(int pWidth, int pHeight) {
  // At least one pixel each way, because a painter cannot draw on an empty image. The former
  // contents are dropped.
  fBitmap = QImage(std::max(1, pWidth), std::max(1, pHeight), QImage::Format_ARGB32_Premultiplied);
  fBitmap.fill(Qt::transparent);
}

std::pair<QColor, QColor> TKivImageFromChar::Colors(TKivImageFromCharState pState) const {
  using S = TKivImageFromCharState;
  // With a styled control the colours come from its palette at each call, and the Color fields are
  // not used. Without seFont in StyleElements the fields apply even when a control is set.
  if (fStyledControl && StyleElements.Contains(TKivStyleElement::seFont)) {
    const QPalette& palette = fStyledControl->palette();
    const QColor panel = palette.color(fStyledControl->backgroundRole());
    switch (pState) {
    case S::bsNormal: return {palette.color(QPalette::ButtonText), panel};
    case S::bsHot:
    case S::bsPressed: return {palette.color(QPalette::ButtonText), palette.color(QPalette::Midlight)};
    case S::bsDisabled: return {palette.color(QPalette::Disabled, QPalette::ButtonText), panel};
    }
    return {QColor(), panel};
  }
  switch (pState) {
  case S::bsNormal: return {ColorNormal, ColorBackground};
  case S::bsHot: return {ColorHot, ColorBackground};
  case S::bsPressed: return {ColorPressed, ColorBackground};
  case S::bsDisabled: return {ColorDisabled, ColorBackground};
  }
  return {QColor(), ColorBackground};
}

void TKivImageFromChar::Clear() {
  // Filling with NoBrush would paint nothing and leave the previous glyph, so the pixels are
  // erased directly.
  if (BrushStyle == Qt::NoBrush) {
    fBitmap.fill(Qt::transparent);
    return;
  }
  QPainter painter(&fBitmap);
  painter.fillRect(fBitmap.rect(), QBrush(fBrushColor, BrushStyle));
}

void TKivImageFromChar::Paint(char32_t pSymbol, TKivImageFromCharState pState, int pTop, int pLeft) {
  const auto [text, background] = Colors(pState);
  // Kept in the field because Clear takes its colour from there, also when it is called after this
  // paint.
  fBrushColor = background;
  Clear();
  if (!text.isValid() || pSymbol == 0) return;
  QPainter painter(&fBitmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(fFont);
  painter.setPen(text);
  const QString glyph = QString::fromUcs4(&pSymbol, 1);
  const QFontMetrics metrics(fFont);
  if (pTop != 0 || pLeft != 0) {
    // drawText expects the baseline, so the ascent turns pTop into the top of the text line.
    painter.drawText(QPoint(pLeft, pTop + metrics.ascent()), glyph);
    return;
  }
  const QRect bounds = metrics.tightBoundingRect(glyph);
  // Centres the inked area rather than the character cell. In a 24x24 bitmap, bounds with left 1,
  // top -12, width 10 and height 12 give x = 7 - 1 = 6 and y = 6 + 12 = 18, so the ink covers 7 to
  // 17 across and 6 to 18 down.
  const int x = (fBitmap.width() - bounds.width()) / 2 - bounds.left();
  const int y = (fBitmap.height() - bounds.height()) / 2 - bounds.top();
  painter.drawText(QPoint(x, y), glyph);
}

} // namespace kiv
