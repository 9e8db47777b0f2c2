/*
 * Draws tabs with bold captions and faces of its own, keeps a group box as high as its content,
 * and puts a size grip into a window's corner. Tab bar and page control work as a pair:
 * SetHighlighted stores a flag as tab data, the tab bar reads it when sizing and painting, and
 * asks the page control for the faces of tabs on the left. In the group box, child and layout
 * events lead to AdjustHeight, while the mouse entering and leaving shows and hides a help button
 * that the header line makes room for. Focus arriving by Tab or SetFocus goes through PassFocusOn.
 */
#include "ui/controls/Kiv.UI.PageControl.h"

#include "lib/core/Kiv.Debug.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QChildEvent>
#include <QEnterEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>

namespace kiv {

namespace {

// Tabs whose data is true are drawn in bold. Tabs on top keep the style's faces; the other sides
// get faces of their own: on the left the style's face turned a quarter, at the bottom a white face
// for the active tab only, on the right none.
class TKivTabBar : public QTabBar {
public:
  explicit TKivTabBar(TKivPageControl* pOwner) : QTabBar(pOwner), fOwner(pOwner) {}

protected:
  // The base class measures the caption in the plain font, so a bold tab gets the difference on
  // top: a caption 60 pixels wide in plain and 66 in bold adds 6. Without it the bold text would
  // not fit.
  QSize tabSizeHint(int pIndex) const override {
    QSize size = QTabBar::tabSizeHint(pIndex);
    if (!tabData(pIndex).toBool()) return size;
    QFont bold = font();
    bold.setBold(true);
    int extra = QFontMetrics(bold).horizontalAdvance(tabText(pIndex)) - fontMetrics().horizontalAdvance(tabText(pIndex));
    bool vertical = shape() == RoundedWest || shape() == RoundedEast || shape() == TriangularWest || shape() == TriangularEast;
    // On the left and right the caption runs along the tab's height, so the extra goes there. The
    // maximum with 0 keeps a bold face narrower than the plain one from shrinking the tab.
    return size + (vertical ? QSize(0, std::max(0, extra)) : QSize(std::max(0, extra), 0));
  }
  // Replaces the base painting completely, drawing face and then label for each tab in index
  // order. The font is set anew per tab because the painter would otherwise carry bold over to the
  // next one.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
      QStyleOptionTab option;
      initStyleOption(&option, i);
      PaintFace(painter, option, i == currentIndex());
      QFont f = font();
      f.setBold(tabData(i).toBool());
      painter.setFont(f);
      painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
  }

private:
  void PaintFace(QStylePainter& pPainter, const QStyleOptionTab& pOption, bool pActive) {
    const QRect r = pOption.rect;
    switch (shape()) {
    case RoundedWest:
    case TriangularWest: {
      // The face of a tab on top, turned a quarter counter-clockwise about the tab's centre.
      QPixmap face = pActive ? fOwner->GetTabAsBitmap(r.height() - 2, r.width(), true)
                             : fOwner->GetTabAsBitmap(r.height() + 1, r.width() + 1, false);
      // Save and restore keep the rotation away from the label, which is drawn with the same
      // painter afterwards. Width and height are swapped in the request: an active tab 30 wide and
      // 100 high asks for a face of 98 x 30, which covers 30 x 98 once turned about the centre.
      pPainter.save();
      pPainter.translate(QRectF(r).center());
      pPainter.rotate(-90);
      pPainter.drawPixmap(QPointF(-face.width() / 2.0, -face.height() / 2.0), face);
      pPainter.restore();
      break;
    }
    case RoundedSouth:
    case TriangularSouth:
      if (pActive) pPainter.fillRect(r, Qt::white);
      break;
    case RoundedEast:
    case TriangularEast: break;
    default: pPainter.drawControl(QStyle::CE_TabBarTabShape, pOption); break;
    }
  }

  TKivPageControl* fOwner;
};

} // namespace

// ---- page control --------------------------------------------------------------------------------

TKivPageControl::TKivPageControl(QWidget* pParent) : QTabWidget(pParent) { setTabBar(new TKivTabBar(this)); }

// Renders one tab face off screen. Sizes below 1 are raised to 1, since a pixmap without area
// cannot be painted on; an active left tab 1 pixel high would ask for a width of -1.
QPixmap TKivPageControl::GetTabAsBitmap(int pWidth, int pHeight, bool pActive) const {
  QPixmap bitmap(std::max(1, pWidth), std::max(1, pHeight));
  // A new pixmap has undefined content, so whatever the style leaves unpainted must already show
  // the window colour.
  bitmap.fill(palette().color(QPalette::Window));
  QPainter painter(&bitmap);
  QStyleOptionTab option;
  // Takes palette and state from the tab bar. It also sets the rectangle, so the bitmap's own must
  // be assigned after this call.
  option.initFrom(tabBar());
  option.rect = bitmap.rect();
  option.shape = QTabBar::RoundedNorth;
  option.position = QStyleOptionTab::OnlyOneTab;
  // Clearing the flag first makes pActive alone decide whether the selected face is drawn.
  option.state &= ~QStyle::State_Selected;
  if (pActive) option.state |= QStyle::State_Selected;
  style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, tabBar());
  return bitmap;
}

// The page is switched before OnChange runs, so a handler already reads the new page from
// GetActivePage. Set Loading around a batch of changes to keep the handler quiet.
void TKivPageControl::SetActivePage(QWidget* pPage) {
  if (pPage == currentWidget()) return;
  setCurrentWidget(pPage);
  if (!Loading && OnChange) OnChange(this);
}

void TKivPageControl::SetActivePageIndex(int pIndex) { SetActivePage(widget(pIndex)); }

// The flag has to be stored before the text is set again, because the new layout calls
// tabSizeHint, which reads the flag.
void TKivPageControl::SetHighlighted(int pIndex, bool pValue) {
  tabBar()->setTabData(pIndex, pValue);
  // The width of a bold caption differs.
  tabBar()->setTabText(pIndex, tabBar()->tabText(pIndex));
  tabBar()->update();
}

bool TKivPageControl::IsHighlighted(int pIndex) const { return tabBar()->tabData(pIndex).toBool(); }

// The index only decides whether the icon is used: 1 and above show pIcon, 0 and negative values
// clear the tab's icon.
void TKivPageControl::SetPageImageIndex(int pIndex, int pImageIndex, const QIcon& pIcon) {
  setTabIcon(pIndex, pImageIndex > 0 ? pIcon : QIcon());
}

// ---- group box -----------------------------------------------------------------------------------

TKivGroupBox::TKivGroupBox(QWidget* pParent) : QGroupBox(pParent) {}

void TKivGroupBox::SetAutoSize(bool pValue) {
  fAutoSize = pValue;
  AdjustHeight();
}

// HeaderFontHeight is negative by convention, but a pixel size must be positive, so the sign is
// dropped: -16 becomes 16 before scaling.
QFont TKivGroupBox::HeaderFont() const {
  QFont f = font();
  f.setPixelSize(ScaleByPPI(this, std::abs(HeaderFontHeight)));
  return f;
}

QSize TKivGroupBox::HeaderSize() const {
  // An empty title gives a default QSize, which is -1 by -1 and not 0 by 0. In paintEvent this
  // puts the header line at y = (-1 + 1) / 2 = 0.
  if (title().isEmpty()) return {};
  QFontMetrics m(HeaderFont());
  return QSize(m.horizontalAdvance(title()), m.height());
}

// Setting the height can lead straight back here through resizeEvent; fAdjusting ends that nested
// call at once.
void TKivGroupBox::AdjustHeight() {
  if (!parentWidget() || !fAutoSize || fAdjusting) return;
  fAdjusting = true;
  // Starting at 1 gives a box without visible children a height of 1 + PaddingBottom. A child at y
  // 20 with height 24 ends at 43, so bottom becomes 44.
  int bottom = 1;
  for (QObject* child : children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // isVisibleTo also counts children that are merely waiting for the group box to be shown, so
    // the height is right before the first show. The help button belongs to the header and must
    // not affect the height.
    if (!w || w->isWindow() || !w->isVisibleTo(this) || w == fHelpButton) continue;
    bottom = std::max(bottom, w->geometry().bottom() + 1);
  }
  setFixedHeight(bottom + PaddingBottom);
  fAdjusting = false;
}

// The base class handles the event first; the measuring then works on the state it leaves behind.
bool TKivGroupBox::event(QEvent* pEvent) {
  bool result = QGroupBox::event(pEvent);
  switch (pEvent->type()) {
  case QEvent::ChildAdded:
  case QEvent::ChildRemoved:
  case QEvent::LayoutRequest:
  case QEvent::ParentChange:
  case QEvent::Show: AdjustHeight(); break;
  default: break;
  }
  return result;
}

void TKivGroupBox::resizeEvent(QResizeEvent* pEvent) {
  QGroupBox::resizeEvent(pEvent);
  AdjustHeight();
}

// With a title 80 wide and 19 high and a gap of 6, the line starts at x = 86 and y = 10. A visible
// help button, 24 wide, moves the start to 86 + 24 + 6 = 116.
void TKivGroupBox::paintEvent(QPaintEvent* pEvent) {
  if (!UseModernStyle) return QGroupBox::paintEvent(pEvent);
  QPainter painter(this);
  QSize header = HeaderSize();
  int gap = ScaleByPPI(this, 6);
  int start = header.width() + gap;
  if (fHelpButton && fHelpButton->isVisible()) start += fHelpButton->width() + gap;
  int y = (header.height() + 1) / 2;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(start, y, width() - gap, y);
  painter.setFont(HeaderFont());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(QPoint(0, 0), header), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

void TKivGroupBox::SetShowInfoButtonMode(TShowButtonMode pValue) {
  fShowInfoButtonMode = pValue;
  if (pValue == TShowButtonMode::Never) {
    // The pointer is a QPointer and becomes null with the deletion, which the other methods test
    // for. Choosing another mode later creates a new button.
    delete fHelpButton;
    update();
    return;
  }
  if (!fHelpButton) {
    fHelpButton = new QPushButton(this);
    fHelpButton->resize(24, 24);
    QIcon icon = TKivIcons::Get("help-about");
    if (icon.isNull())
      fHelpButton->setText("?");
    else
      fHelpButton->setIcon(icon);
    fHelpButton->hide();
    QObject::connect(fHelpButton, &QPushButton::clicked, this, [this] {
      if (OnInfoButtonClick) {
        OnInfoButtonClick(this);
        return;
      }
      try {
        THelpDisplay::ShowHelpForComponent(fHelpButton);
      } catch (const std::exception& e) {
        // Exceptions must not cross Qt's event loop.
        TDebug::LogException(e);
      }
    });
  }
  // Otherwise the button stays hidden until enterEvent places it.
  if (pValue == TShowButtonMode::Always) PlaceHelpButton();
}

void TKivGroupBox::SetShowHelpButton(bool pValue) {
  SetShowInfoButtonMode(pValue ? TShowButtonMode::OnMouseOver : TShowButtonMode::Never);
}

// Puts the button one gap behind the title. The repaint is needed because the header line must now
// start to the right of it.
void TKivGroupBox::PlaceHelpButton() {
  if (!fHelpButton) return;
  fHelpButton->move(HeaderSize().width() + ScaleByPPI(this, 6), 0);
  fHelpButton->show();
  update();
}

// OnCanShowHelpButton is asked anew at each entry, and only in mouse-over mode. Leaving it unset
// counts as consent.
void TKivGroupBox::enterEvent(QEnterEvent* pEvent) {
  QGroupBox::enterEvent(pEvent);
  if (fShowInfoButtonMode != TShowButtonMode::OnMouseOver) return;
  if (OnCanShowHelpButton && !OnCanShowHelpButton(this)) return;
  PlaceHelpButton();
}

void TKivGroupBox::leaveEvent(QEvent* pEvent) {
  QGroupBox::leaveEvent(pEvent);
  if (fShowInfoButtonMode != TShowButtonMode::OnMouseOver || !fHelpButton) return;
  // The position is checked because a leave event alone does not prove that the pointer is outside
  // the box.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
    fHelpButton->hide();
    update();
  }
}

void TKivGroupBox::SetFocus() {
  QWidget* focused = QApplication::focusWidget();
  // This must be read before setFocus moves the focus away. Only a direct child counts as inside,
  // not a widget nested deeper.
  const bool fromInside = focused && focused != this && focused->parentWidget() == this;
  setFocus(Qt::OtherFocusReason);
  PassFocusOn(fromInside);
}

// SetFocus uses OtherFocusReason, which is not handled here, so the focus is passed on once and
// not twice.
void TKivGroupBox::focusInEvent(QFocusEvent* pEvent) {
  QGroupBox::focusInEvent(pEvent);
  if (pEvent->reason() == Qt::TabFocusReason || pEvent->reason() == Qt::BacktabFocusReason)
    PassFocusOn(pEvent->reason() == Qt::BacktabFocusReason);
}

void TKivGroupBox::PassFocusOn(bool pFromInside) {
  if (!(focusPolicy() & Qt::TabFocus)) return;
  std::vector<QWidget*> children;
  for (QObject* child : QGroupBox::children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && w != fHelpButton) children.push_back(w);
  if (children.empty()) return;
  if (pFromInside) {
    focusNextPrevChild(false);
    return;
  }
  QWidget* top = nullptr;
  // Picks the smallest y among children that are visible, enabled and reachable by Tab. The strict
  // comparison lets the first in child order win a tie: with y values 40, 12 and 12 the second
  // child is taken.
  for (QWidget* w : children)
    if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && (!top || w->y() < top->y())) top = w;
  if (top) TrySetFocus(top);
}

// Reaches widgets at any depth and sets each one directly. Individual states are not remembered:
// after false and then true, a child that had been disabled on its own is enabled too.
void TKivGroupBox::SetChildControlsEnabled(bool pValue) {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindChildrenRecursively))
    if (!w->isWindow()) w->setEnabled(pValue);
}

// ---- resizer grip --------------------------------------------------------------------------------

TResizerGrip::TResizerGrip(QWidget* pParent) : QSizeGrip(pParent) { setFixedSize(19, 19); }

void TResizerGrip::SetResizeComponent(QWidget* pValue) {
  fResizeComponent = pValue;
  if (!pValue) return;
  // A grip that already has a parent keeps its place. Otherwise, in a window of 400 x 300, it goes
  // to 400 - 19 - 4 = 377 and 300 - 19 - 4 = 277. The show is needed because setParent hides a
  // widget.
  if (!parentWidget()) {
    setParent(pValue);
    move(pValue->width() - width() - 4, pValue->height() - height() - 4);
    show();
  }
  ExecuteLater(this, [this] { raise(); });
}

} // namespace kiv
