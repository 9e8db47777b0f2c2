/*
 * Draws splitter bars, lets a side pane fold to a strip, and copies one widget's size to others.
 * The handles hold only the drag state and paint from the splitter's fields, so a setter stores
 * its value and repaints each handle. The side pane funnels opening, closing and width changes
 * through ApplyState, which sets its width limits and then asks the splitter for the matching pane
 * size. Widths are kept at 96 dpi and scaled at the moment of use. The binder works apart from
 * both, driven by the resize events of its source.
 */
#include "ui/controls/Kiv.UI.Splitter.h"

#include "ui/controls/Kiv.UI.Controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSplitterHandle>

#include <cmath>

namespace kiv {

namespace {

// Halves to even, as every rounding of these controls.
int RoundEven(double pValue) { return static_cast<int>(std::lrint(pValue)); }

} // namespace

// ---- TKivSplitter ----------------------------------------------------------------------------

class TKivSplitterHandle : public QSplitterHandle {
public:
  TKivSplitterHandle(Qt::Orientation pOrientation, TKivSplitter* pParent) : QSplitterHandle(pOrientation, pParent) {}

protected:
  void paintEvent(QPaintEvent*) override {
    auto* s = static_cast<TKivSplitter*>(splitter());
    QPainter painter(this);
    TKivSplitter::PaintBar(painter, size(), s->fStyle, s->fShowGrip, s->fColor, s->GradientColor, s->fAlign, this);
  }
  void mousePressEvent(QMouseEvent* pEvent) override {
    // A press alone is no drag: only a later move with the left button down sets the flag, so a
    // plain click on the bar reports nothing.
    fDragging = false;
    QSplitterHandle::mousePressEvent(pEvent);
  }
  void mouseMoveEvent(QMouseEvent* pEvent) override {
    if (pEvent->buttons() & Qt::LeftButton) fDragging = true;
    QSplitterHandle::mouseMoveEvent(pEvent);
  }
  void mouseReleaseEvent(QMouseEvent* pEvent) override {
    // The base class finishes the move first, so OnStopSizing reads the final pane sizes.
    QSplitterHandle::mouseReleaseEvent(pEvent);
    auto* s = static_cast<TKivSplitter*>(splitter());
    if (fDragging && pEvent->button() == Qt::LeftButton && s->OnStopSizing) s->OnStopSizing(s);
    fDragging = false;
  }

private:
  bool fDragging = false;
};

TKivSplitter::TKivSplitter(Qt::Orientation pOrientation, QWidget* pParent)
    : QSplitter(pOrientation, pParent),
      fAlign(pOrientation == Qt::Horizontal ? TSplitterAlign::alLeft : TSplitterAlign::alTop) {
  // Keeps a drag from squeezing a pane below its minimum size to nothing.
  setChildrenCollapsible(false);
  UpdateColor();
}

void TKivSplitter::SetStyle(TSplitterStyle pValue) {
  fStyle = pValue;
  update();
  for (int i = 0; i < count(); ++i) handle(i)->update();
}

void TKivSplitter::SetShowGrip(bool pValue) {
  fShowGrip = pValue;
  for (int i = 0; i < count(); ++i) handle(i)->update();
}

// A colour set here lasts until the next palette or style change, when changeEvent has UpdateColor
// compute it anew.
void TKivSplitter::SetColor(TColor pValue) {
  fColor = pValue;
  for (int i = 0; i < count(); ++i) handle(i)->update();
}

void TKivSplitter::SetAlign(TSplitterAlign pValue) {
  fAlign = pValue;
  for (int i = 0; i < count(); ++i) handle(i)->update();
}

void TKivSplitter::UpdateColor() {
  // While this is set, changeEvent does not call UpdateColor, so an event raised during the update
  // cannot start it again.
  fUpdatingColor = true;
  SetColor(TColorHelper::GetReducedColor(FromQColor(palette().color(QPalette::Window)), 0.24));
  fUpdatingColor = false;
}

void TKivSplitter::changeEvent(QEvent* pEvent) {
  QSplitter::changeEvent(pEvent);
  if ((pEvent->type() == QEvent::StyleChange || pEvent->type() == QEvent::PaletteChange) && !fUpdatingColor)
    UpdateColor();
}

// QSplitter calls this for each pane it takes in and owns the handle it gets.
QSplitterHandle* TKivSplitter::createHandle() { return new TKivSplitterHandle(orientation(), this); }

// An index out of range, or a splitter without panes, gives 0.
int TKivSplitter::GetPaneSize(int pIndex) const {
  const QList<int> s = sizes();
  if (pIndex < 0 || pIndex >= s.size()) return 0;
  return TControlHelper::UnscaleValue(this, s[pIndex]);
}

// Two panes in 1000 pixels with a bar of 5 leave a room of 995; setting pane 0 to 200 at 96 dpi
// asks for 200 and 795. An index out of range changes nothing.
void TKivSplitter::SetPaneSize(int pIndex, int pSize96) {
  QList<int> s = sizes();
  if (pIndex < 0 || pIndex >= s.size()) return;
  int total = 0;
  for (int v : s) total += v;
  // The room there is, which the sizes may not add up to after a pane was given a fixed size.
  int room = orientation() == Qt::Horizontal ? contentsRect().width() : contentsRect().height();
  // Counting starts at 1 because the handle before the first pane is not shown; each further
  // visible pane brings one bar.
  for (int i = 1; i < count(); ++i)
    if (!widget(i)->isHidden()) room -= handleWidth();
  // Before the splitter is visible its rectangle may not be the final one, so the sum of the
  // current sizes stands in.
  if (isVisible() && room > 0) total = room;
  const int wanted = std::max(0, ScaleByPPI(this, pSize96));
  // The next pane (the previous one for the last) gives or takes the difference.
  const int other = pIndex + 1 < s.size() ? pIndex + 1 : pIndex - 1;
  // With a single pane other is -1, and before any layout total can be 0; then only the pane's own
  // size is passed on.
  if (other >= 0 && total > 0) {
    int rest = total - wanted;
    for (int i = 0; i < s.size(); ++i)
      if (i != pIndex && i != other) rest -= s[i];
    // For sizes 100, 300, 595 and a wanted 200 in pane 0, the rest is 995 - 200 - 595 = 200. A
    // pane wanted larger than the room leaves 0 here, and setSizes fits the list to the space and
    // the panes' limits.
    s[other] = std::max(0, rest);
  }
  s[pIndex] = wanted;
  setSizes(s);
}

// Static and free of splitter state, so other widgets can draw the same bar; pScaleOf only
// supplies the dpi for the grip.
void TKivSplitter::PaintBar(QPainter& pPainter, const QSize& pSize, TSplitterStyle pStyle, bool pShowGrip,
                            TColor pColor, TColor pGradientColor, TSplitterAlign pAlign, const QWidget* pScaleOf) {
  const QColor color = ToQColor(pColor);
  const int w = pSize.width(), h = pSize.height();
  const bool vertical = pAlign == TSplitterAlign::alLeft || pAlign == TSplitterAlign::alRight;
  pPainter.setPen(QPen(color, 1));
  pPainter.setBrush(color);
  switch (pStyle) {
  case TSplitterStyle::SingleLine:
    if (vertical) {
      // A width of 5 gives 2.5 and so column 2, a width of 7 gives 3.5 and so column 4.
      const int x = RoundEven(w / 2.0);
      pPainter.drawLine(x, 0, x, h);
    } else {
      const int y = RoundEven(h / 2.0);
      pPainter.drawLine(0, y, w, y);
    }
    break;
  case TSplitterStyle::Filled: pPainter.fillRect(QRect(0, 0, w, h), color); break;
  case TSplitterStyle::Empty: break;
  case TSplitterStyle::Gradient: {
    const QColor edge = ToQColor(TColorHelper::ChangeLuminance(pColor, 0.15));
    // Without a gradient colour the bar fades out to whatever lies beneath it.
    const QColor outer = pGradientColor == clNone ? QColor(Qt::transparent) : ToQColor(pGradientColor);
    QLinearGradient gradient(0, 0, w, 0);
    const bool left = pAlign == TSplitterAlign::alLeft;
    gradient.setColorAt(0, left ? outer : edge);
    gradient.setColorAt(1, left ? edge : outer);
    pPainter.fillRect(QRect(0, 0, w, h), gradient);
    pPainter.setPen(QPen(color, 1));
    // The line closes the edge end of the gradient: the last column, w - 1, for alLeft, otherwise
    // column 0.
    const int x = left ? w - 1 : 0;
    pPainter.drawLine(x, 0, x, h);
    break;
  }
  }
  if (!pShowGrip) return;
  const int step = ScaleByPPI(pScaleOf, 4), dot = ScaleByPPI(pScaleOf, 1);
  int x = RoundEven(w / 2.0), y = RoundEven(h / 2.0);
  if (vertical)
    y -= 4 * step;
  else
    x -= 4 * step;
  // Ten dots, each a dark square overlaid by a white one shifted down and right by dot, which
  // leaves a dark upper left rim. At 96 dpi in a bar 100 high they run from y = 34 to 70 in steps
  // of 4. The - 1 is there because a QRect built from two points includes both.
  for (int i = 0; i < 10; ++i) {
    pPainter.fillRect(QRect(QPoint(x - dot, y - dot), QPoint(x + dot - 1, y + dot - 1)), QColor(0x40, 0x40, 0x40));
    pPainter.fillRect(QRect(QPoint(x, y), QPoint(x + 2 * dot - 1, y + 2 * dot - 1)), Qt::white);
    if (vertical)
      y += step;
    else
      x += step;
  }
}

// ---- TKivSplitView ---------------------------------------------------------------------------

TKivSplitView::TKivSplitView(QWidget* pParent) : QWidget(pParent), fContent(new QWidget(this)) {
  // Without tracking, move events arrive only while a button is held, and the cursor would not
  // change over the strip.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->addWidget(fContent, 1);
  ApplyState();
}

// While closed the width is only stored, and the next Open applies it.
void TKivSplitView::SetOpenedWidth(int pValue) {
  fOpenedWidth = std::max(0, pValue);
  if (fOpened) ApplyState();
}

// Gives -1 without a splitter or when the view is not one of its direct panes; ApplyState then
// sizes the view by itself.
int TKivSplitView::SplitterIndex() const { return fSplitter ? fSplitter->indexOf(const_cast<TKivSplitView*>(this)) : -1; }

void TKivSplitView::SetSplitter(TKivSplitter* pSplitter) {
  if (fSplitter) QObject::disconnect(fSplitter, nullptr, this, nullptr);
  fSplitter = pSplitter;
  if (!pSplitter) return;
  pSplitter->setChildrenCollapsible(false);
  // The signal comes from moving a bar, not from setSizes, so the widths ApplyState sets are not
  // recorded as the user's choice.
  QObject::connect(pSplitter, &QSplitter::splitterMoved, this, [this](int, int) {
    if (fOpened) fOpenedWidth = TControlHelper::UnscaleValue(this, width());
  });
  ApplyState();
}

void TKivSplitView::Open() {
  if (fOpened) return;
  fOpened = true;
  ApplyState();
  if (OnOpened) OnOpened(this);
}

void TKivSplitView::Close() {
  if (!fOpened) return;
  // Must be read before ApplyState shrinks the view, or the strip's width would be remembered as
  // the opened one.
  if (fSplitter) fOpenedWidth = TControlHelper::UnscaleValue(this, width());
  fOpened = false;
  ApplyState();
  if (OnClosed) OnClosed(this);
}

// Reads fOpened, so callers set it first; running it again with the same state is harmless.
void TKivSplitView::ApplyState() {
  const int strip = ScaleByPPI(this, 22);
  // Room on the right for the strip; while closed the strip is all there is.
  layout()->setContentsMargins(fOpened ? 0 : strip, 0, ScaleByPPI(this, 23), 0);
  fContent->setVisible(fOpened);
  const int index = SplitterIndex();
  if (fOpened) {
    if (index >= 0) {
      // Lifts the fixed width of the closed state before SetPaneSize, since the splitter honours
      // these limits. The minimum keeps the strip in reach while dragging.
      setMinimumWidth(strip + 1);
      setMaximumWidth(QWIDGETSIZE_MAX);
      fSplitter->SetPaneSize(index, fOpenedWidth);
    } else {
      setFixedWidth(ScaleByPPI(this, fOpenedWidth));
    }
  } else {
    // Equal minimum and maximum hold the closed pane at the strip's width even when the window is
    // resized.
    setFixedWidth(ScaleByPPI(this, fCompactWidth));
    // The room the pane gave up goes to its neighbour.
    if (index >= 0) fSplitter->SetPaneSize(index, fCompactWidth);
  }
  if (index >= 0) {
    // The bar that resizes the pane: the one after it, or before it when it is the last pane.
    const int bar = index + 1 < fSplitter->count() ? index + 1 : index;
    // Handle i lies before pane i. In a splitter of two, pane 0 and pane 1 therefore both use bar
    // 1.
    if (QSplitterHandle* h = fSplitter->handle(bar)) h->setEnabled(fOpened);
  }
  update();
}

void TKivSplitView::SetMouseOver(bool pValue) {
  // Called on each mouse move, so an unchanged state must not cause a repaint.
  if (fMouseOver == pValue) return;
  fMouseOver = pValue;
  update();
}

QRect TKivSplitView::GetToggleRect() const {
  if (!fOpened) return rect();
  const int w = width();
  // Both corners count: at 96 dpi a view 200 wide gives columns 177 to 199, the 23 pixels
  // ApplyState keeps free as right margin.
  return QRect(QPoint(w - ScaleByPPI(this, 22) - 1, 0), QPoint(w - 1, height() - 1));
}

void TKivSplitView::mouseMoveEvent(QMouseEvent* pEvent) {
  const bool over = GetToggleRect().contains(pEvent->position().toPoint());
  setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  SetMouseOver(over);
  QWidget::mouseMoveEvent(pEvent);
}

void TKivSplitView::mousePressEvent(QMouseEvent* pEvent) {
  QWidget::mousePressEvent(pEvent);
  if (pEvent->button() != Qt::LeftButton || !GetToggleRect().contains(pEvent->position().toPoint())) return;
  if (fOpened)
    Close();
  else
    Open();
}

void TKivSplitView::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  SetMouseOver(false);
}

bool TKivSplitView::event(QEvent* pEvent) {
  // Handled ahead of the base class, which still has to dispatch the event to the specific
  // handlers.
  if (pEvent->type() == QEvent::HoverMove || pEvent->type() == QEvent::HoverEnter)
    SetMouseOver(GetToggleRect().contains(static_cast<QHoverEvent*>(pEvent)->position().toPoint()));
  return QWidget::event(pEvent);
}

void TKivSplitView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TColor background = FromQColor(palette().color(QPalette::Window));
  // The highlight shifts the luminance by 0.06, up on a dark background and down on a light one,
  // to stay visible on both.
  const QColor brush = ToQColor(TColorHelper::ChangeLuminance(background, TColorHelper::IsDark(background) ? 0.06 : -0.06));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::Dark), 1));
  const QRect r = GetToggleRect();
  if (fMouseOver) painter.fillRect(QRect(r.left(), 0, r.width(), height()), brush);
  const int x0 = r.left() + ScaleByPPI(this, 9);
  const int yc = r.bottom() - RoundEven((r.bottom() - r.top()) / 2.0);
  // At 96 dpi the arrow is 5 wide and reaches 5 above and below yc. Its tip is on the left while
  // open and on the right while closed, the way the edge will move.
  const int a = ScaleByPPI(this, 5), b = RoundEven(ScaleByPPI(this, 10) / 2.0);
  if (fOpened) {
    painter.drawLine(x0, yc, x0 + a, yc + b);
    painter.drawLine(x0, yc, x0 + a, yc - b);
  } else {
    const int x1 = x0 + a;
    painter.drawLine(x1, yc, x1 - a, yc + b);
    painter.drawLine(x1, yc, x1 - a, yc - b);
  }
  if (fOpened || CollapsedText.empty()) return;
  const QString text = QString::fromStdString(CollapsedText);
  QFont f = font();
  // Captions of up to three characters stay upright and are drawn slightly larger.
  f.setPixelSize(QFontMetrics(font()).height() + (text.size() <= 3 ? ScaleByPPI(this, 2) : 0));
  painter.setFont(f);
  painter.setPen(QColor(0x14, 0xA0, 0x40));
  // The origin moves to the caption's centre, 19 pixels below the middle at 96 dpi, so that the
  // rotation turns the text about itself.
  const QPoint centre(r.left() + r.width() / 2, r.top() + r.height() / 2 + ScaleByPPI(this, 10) + ScaleByPPI(this, 9));
  painter.translate(centre);
  // A longer caption runs down the strip.
  if (text.size() > 3) painter.rotate(90);
  const QRect box = painter.fontMetrics().boundingRect(text);
  painter.drawText(QRect(-box.width() / 2, -box.height() / 2, box.width(), box.height()), Qt::AlignCenter, text);
}

// ---- TControlBinder --------------------------------------------------------------------------

TControlBinder::TControlBinder(QObject* pOwner) : QObject(pOwner) {}

// Takes the event filter off a source that outlives the binder; the bound controls keep their last
// size.
TControlBinder::~TControlBinder() { SetSource(nullptr); }

void TControlBinder::SetSource(QWidget* pSource) {
  // Removing the filter first also makes setting the same source twice leave just one filter.
  if (fSource) fSource->removeEventFilter(this);
  fSource = pSource;
  if (pSource) pSource->installEventFilter(this);
  ApplySizeValues();
}

void TControlBinder::Add(QWidget* pControl) {
  fDestinationControls.emplace_back(pControl);
  ApplySizeValues();
}

// Drops every entry for the control, which keeps the fixed size it was last given.
void TControlBinder::Remove(QWidget* pControl) {
  std::erase_if(fDestinationControls, [pControl](const QPointer<QWidget>& p) { return p == pControl; });
  ApplySizeValues();
}

void TControlBinder::ApplySizeValues() {
  if (!fSource) return;
  for (const QPointer<QWidget>& control : fDestinationControls) {
    // A destroyed control leaves a null entry in the list, which is passed over.
    if (!control) continue;
    if (Mode == TControlBinderMode::ApplyHeight)
      control->setFixedHeight(fSource->height());
    else
      control->setFixedWidth(fSource->width());
  }
}

// The source already has its new size when the resize event arrives. The event is passed on, so
// the source still handles it itself.
bool TControlBinder::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fSource && pEvent->type() == QEvent::Resize) ApplySizeValues();
  return QObject::eventFilter(pWatched, pEvent);
}

} // namespace kiv
