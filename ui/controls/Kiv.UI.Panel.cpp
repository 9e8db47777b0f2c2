#include "Kiv.UI.Panel.h"

#include "Kiv.UI.Controls.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {
constexpr TColor clInactiveBorder = static_cast<TColor>(0xFF00000B);

// The system colour table leaves the border colours to the window colour, which would hide the
// border; borders take the palette's frame shades instead.
QColor Screen(TColor pColor) {
  if (pColor == clActiveBorder) return QApplication::palette().color(QPalette::Mid);
  if (pColor == clInactiveBorder) return QApplication::palette().color(QPalette::Midlight);
  return ToQColor(ColorToRGB(pColor));
}
} // namespace

// ---- panel ---------------------------------------------------------------------------------------

TKivPanel::TKivPanel(QWidget* pParent) : QWidget(pParent) {}

void TKivPanel::SetBorderWidth(int pValue) {
  fBorderWidth = pValue;
  update();
}

void TKivPanel::SetBorderStyle(TPanelBorderStyle pValue) {
  fBorderStyle = pValue;
  update();
}

QRect TKivPanel::FrameRect() const {
  if (fBorderWidth <= 0 || fBorderStyle != TPanelBorderStyle::bsNone) return {};
  return QRect(QPoint(fBorderWidth - 1, fBorderWidth - 1), QPoint(width() - 1, height() - 1));
}

void TKivPanel::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  if (fPrepared) return;
  fPrepared = true;
  QPalette p = palette();
  TColor back = FromQColor(p.color(QPalette::Window));
  TColor text = FromQColor(p.color(QPalette::WindowText));
  if (TColorHelper::IsDark(back) && TColorHelper::IsDark(text)) {
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
  }
  if (TextAsHeader) {
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(std::round(f.pointSizeF() * 1.2));
    setFont(f);
  }
}

void TKivPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (GradientActive) {
    bool vertical = Direction == TGradientDirection::gdVertical;
    QLinearGradient g(0, 0, vertical ? 0 : width(), vertical ? height() : 0);
    g.setColorAt(0, Screen(GradientColor1));
    if (GradientColor3 == clNone) {
      g.setColorAt(1, Screen(GradientColor2));
    } else {
      g.setColorAt(0.5, Screen(GradientColor2));
      g.setColorAt(1, Screen(GradientColor3));
    }
    painter.fillRect(rect(), g);
  }
  QRect frame = FrameRect();
  if (frame.isNull()) return;
  TColor reduced = TColorHelper::GetReducedColor(FromQColor(palette().color(QPalette::Window)), 0.5);
  QPen pen(ToQColor(reduced), fBorderWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

TCompositedPanel::TCompositedPanel(QWidget* pParent) : QWidget(pParent) {}

// ---- roundable panel -----------------------------------------------------------------------------

TKivRoundablePanel::TKivRoundablePanel(QWidget* pParent) : QWidget(pParent) {
  setAutoFillBackground(false);
  QPalette p = palette();
  p.setColor(QPalette::Window, Screen(clWindow));
  setPalette(p);
  ApplyContentsMargins();
}

void TKivRoundablePanel::SetStyle(TPanelStyle pValue) {
  fStyle = pValue;
  UpdateRoundedRegion();
}

void TKivRoundablePanel::SetBorderColor(TColor pValue) {
  fBorderColor = pValue;
  update();
}

void TKivRoundablePanel::SetShowShadow(bool pValue) {
  if (fShowShadow == pValue) return;
  fShowShadow = pValue;
  ApplyContentsMargins();
  update();
}

void TKivRoundablePanel::SetBorderStyle(TPanelBorderStyle pValue) {
  fBorderStyle = pValue;
  update();
}

void TKivRoundablePanel::SetFocused(bool pValue) {
  if (fFocused == pValue) return;
  fFocused = pValue;
  update();
}

QRect TKivRoundablePanel::ClientArea() const {
  int inset = ScaleByPPI(this, 1);
  QRect r = rect().adjusted(inset, inset, -inset, -inset);
  if (fShowShadow) r.setBottom(r.bottom() - ScaleByPPI(this, 4));
  return r;
}

void TKivRoundablePanel::ApplyContentsMargins() {
  int inset = ScaleByPPI(this, 1);
  setContentsMargins(inset, inset, inset, inset + (fShowShadow ? ScaleByPPI(this, 4) : 0));
}

QColor TKivRoundablePanel::EffectiveBorderColor() const {
  return Screen(isEnabled() ? fBorderColor : clInactiveBorder);
}

QColor TKivRoundablePanel::PaintedBorderColor() const {
  return DrawFocusedState && fFocused ? Screen(clHighlight) : EffectiveBorderColor();
}

// Qt widgets are not clipped to a region here: the corners outside the rounded border are left to
// the parent's background instead.
void TKivRoundablePanel::UpdateRoundedRegion() { update(); }

void TKivRoundablePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  int bottom = height() - (fShowShadow ? ScaleByPPI(this, 4) : 0);
  QRectF r(0, 0, width(), bottom);
  QColor back = palette().color(QPalette::Window);
  if (fBorderStyle != TPanelBorderStyle::bsSingle) {
    painter.fillRect(r, back);
    return;
  }
  painter.setPen(QPen(PaintedBorderColor(), 1));
  painter.setBrush(back);
  if (fStyle == TPanelStyle::Rounded) {
    painter.setRenderHint(QPainter::Antialiasing);
    qreal corner = (ScaleByPPI(this, 4) + ScaleByPPI(this, 1)) / 2.0;
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
    painter.setRenderHint(QPainter::Antialiasing, false);
  } else {
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
  if (fShowShadow) PaintShadow(painter);
}

void TKivRoundablePanel::PaintShadow(QPainter& pPainter) {
  TColor window = FromQColor(Screen(clWindow));
  TColor own = FromQColor(palette().color(QPalette::Window));
  TColor from, to;
  if (TColorHelper::IsDark(window)) {
    from = TColorHelper::ChangeLuminance(window, -0.04);
    to = TColorHelper::ChangeLuminance(own, -0.02);
  } else {
    from = FromQColor(EffectiveBorderColor());
    to = own;
  }
  int h = ScaleByPPI(this, 4);
  int inset = ScaleByPPI(this, 3);
  for (int i = 0; i < h; ++i) {
    float weight = h > 1 ? static_cast<float>(i) / static_cast<float>(h - 1) : 0.0f;
    pPainter.setPen(ToQColor(TColorHelper::ColorModulate(from, to, weight)));
    int y = height() - h + i;
    pPainter.drawLine(inset + i, y, width() - inset - i - 1, y);
  }
}

void TKivRoundablePanel::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  UpdateRoundedRegion();
}

void TKivRoundablePanel::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::EnabledChange) update();
}

void TKivRoundablePanel::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  SetFocused(true);
}

void TKivRoundablePanel::focusOutEvent(QFocusEvent* pEvent) {
  QWidget::focusOutEvent(pEvent);
  SetFocused(false);
}

// ---- round stack panel ---------------------------------------------------------------------------

TRoundStackPanel::TRoundStackPanel(QWidget* pParent) : QWidget(pParent) {
  int inset = ScaleByPPI(this, 1);
  setContentsMargins(inset, inset, inset, inset);
  QPalette p = palette();
  p.setColor(QPalette::Window, Screen(clWindow));
  setPalette(p);
}

void TRoundStackPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor back = palette().color(QPalette::Window);
  QColor pen = BorderStyle == TPanelBorderStyle::bsNone ? back
               : isEnabled()                            ? Screen(BorderColor)
                                                        : Screen(clInactiveBorder);
  painter.setPen(pen);
  painter.setBrush(back);
  qreal corner = (ScaleByPPI(this, 4) + ScaleByPPI(this, 1)) / 2.0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
}

QWidget* GetFlowPanelControl(QLayout* pLayout, int pIndex) {
  if (!pLayout || pIndex < 0 || pIndex >= pLayout->count()) return nullptr;
  return pLayout->itemAt(pIndex)->widget();
}

} // namespace kiv
