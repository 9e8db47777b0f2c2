/*
 * Paints panels with borders, gradients, rounded corners and shadows, and builds on them a
 * drop-down panel, self-removing overlay panels and a red frame that highlights a control. Setters
 * store a value and ask for a repaint, and paintEvent derives colours and geometry from the stored
 * state. The drop-down panel follows its popup through an event filter, so its pressed and focused
 * look changes whichever way the popup is shown or hidden. Overlay panels start their timer with
 * the first paint and end in Remove, which hides them at once and deletes them later.
 */
#include "ui/controls/Kiv.UI.Panel.h"

#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.PopupForms.h"
#include "ui/controls/Kiv.UI.ThemeButton.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {
// Used as the border colour of disabled panels; Screen turns it into the palette's Midlight shade.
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

// A frame exists only for a positive width together with style bsNone; otherwise the null
// rectangle tells paintEvent to draw none. With a width of 1 the frame starts at 0, 0.
QRect TKivPanel::FrameRect() const {
  if (fBorderWidth <= 0 || fBorderStyle != TPanelBorderStyle::bsNone) return {};
  return QRect(QPoint(fBorderWidth - 1, fBorderWidth - 1), QPoint(width() - 1, height() - 1));
}

void TKivPanel::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  // The preparation runs at the first show only. Without this flag a header font would grow again
  // each time the panel is shown.
  if (fPrepared) return;
  fPrepared = true;
  QPalette p = palette();
  TColor back = FromQColor(p.color(QPalette::Window));
  TColor text = FromQColor(p.color(QPalette::WindowText));
  // Dark text on a dark background would be unreadable, so the text turns white. Other
  // combinations keep their palette.
  if (TColorHelper::IsDark(back) && TColorHelper::IsDark(text)) {
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);
  }
  if (TextAsHeader) {
    QFont f = font();
    f.setBold(true);
    // Makes the header a fifth larger, rounded to whole points: 9 becomes 10.8 and then 11.
    f.setPointSizeF(std::round(f.pointSizeF() * 1.2));
    setFont(f);
  }
}

void TKivPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (GradientActive) {
    bool vertical = Direction == TGradientDirection::gdVertical;
    // The end point differs from the start on one axis only, which makes the gradient run straight
    // down or straight across.
    QLinearGradient g(0, 0, vertical ? 0 : width(), vertical ? height() : 0);
    g.setColorAt(0, Screen(GradientColor1));
    // clNone as third colour means a gradient of two colours, with the second at the end. With
    // three colours the second moves to the middle.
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
  // The frame colour is derived from the window colour, even when a gradient covers the
  // background.
  TColor reduced = TColorHelper::GetReducedColor(FromQColor(palette().color(QPalette::Window)), 0.5);
  QPen pen(ToQColor(reduced), fBorderWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's size, so the
  // size is reduced by one to keep the right and bottom edges inside the widget.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

TCompositedPanel::TCompositedPanel(QWidget* pParent) : QWidget(pParent) {}

// ---- roundable panel -----------------------------------------------------------------------------

TKivRoundablePanel::TKivRoundablePanel(QWidget* pParent) : QWidget(pParent) {
  // Qt must not fill the whole rectangle beforehand, or the corners outside the rounded border
  // would no longer show the parent.
  setAutoFillBackground(false);
  QPalette p = palette();
  // The palette's Window colour is what paintEvent fills with, so changing that palette entry
  // recolours the panel.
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

// The shadow takes a strip from the bottom of the widget, so the margins have to change along with
// it to keep a layout's content off the strip.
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

// The area inside border and shadow, which must stay in step with ApplyContentsMargins. Unscaled,
// a panel of 100 x 40 with a shadow leaves 98 x 34: one pixel on each side and four more at the
// bottom.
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

// The focus colour is tested first and therefore wins over the disabled colour. It needs both
// DrawFocusedState and the focus.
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
  // Styles other than bsSingle get neither border nor shadow, yet the shadow's strip stays
  // unpainted if the shadow is switched on.
  if (fBorderStyle != TPanelBorderStyle::bsSingle) {
    painter.fillRect(r, back);
    return;
  }
  painter.setPen(QPen(PaintedBorderColor(), 1));
  painter.setBrush(back);
  if (fStyle == TPanelStyle::Rounded) {
    painter.setRenderHint(QPainter::Antialiasing);
    qreal corner = (ScaleByPPI(this, 4) + ScaleByPPI(this, 1)) / 2.0;
    // Moving the edges in by half a pixel puts the one-pixel pen on pixel centres; otherwise
    // antialiasing would smear the line over two pixels.
    painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
    painter.setRenderHint(QPainter::Antialiasing, false);
  } else {
    painter.drawRect(r.adjusted(0, 0, -1, -1));
  }
  if (fShowShadow) PaintShadow(painter);
}

// Draws the strip below the border line by line, blending between two colours. In a dark theme
// both are darkened shades; otherwise it goes from the border colour to the panel's own.
// EffectiveBorderColor is used so that the focus colour does not tint the shadow.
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
    // With a strip of 4 lines the weights are 0, 1/3, 2/3 and 1. A strip of a single line would
    // divide by zero, hence the test.
    float weight = h > 1 ? static_cast<float>(i) / static_cast<float>(h - 1) : 0.0f;
    pPainter.setPen(ToQColor(TColorHelper::ColorModulate(from, to, weight)));
    int y = height() - h + i;
    // Each line is one pixel shorter at both ends than the one above. For a width of 100 and an
    // inset of 3, the first runs from 3 to 96 and the fourth from 6 to 93.
    pPainter.drawLine(inset + i, y, width() - inset - i - 1, y);
  }
}

void TKivRoundablePanel::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  UpdateRoundedRegion();
}

void TKivRoundablePanel::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  // The border colour depends on the enabled state, so that change needs a repaint.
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
  // Without a border the outline is still drawn, in the fill colour, so the rounded shape keeps
  // its size.
  QColor pen = BorderStyle == TPanelBorderStyle::bsNone ? back
               : isEnabled()                            ? Screen(BorderColor)
                                                        : Screen(clInactiveBorder);
  painter.setPen(pen);
  painter.setBrush(back);
  qreal corner = (ScaleByPPI(this, 4) + ScaleByPPI(this, 1)) / 2.0;
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
}

// Null comes back for a missing layout and an index out of range, and also for an item that holds
// no widget, such as a spacer, so callers must test the result.
QWidget* GetFlowPanelControl(QLayout* pLayout, int pIndex) {
  if (!pLayout || pIndex < 0 || pIndex >= pLayout->count()) return nullptr;
  return pLayout->itemAt(pIndex)->widget();
}

// ---- TKivPopupPanelBase ------------------------------------------------------------------------

TKivPopupPanelBase::TKivPopupPanelBase(QWidget* pParent) : TKivRoundablePanel(pParent) {
  DrawFocusedState = true;
  fCaptionPanel = new QWidget(this);
  fCaptionPanel->setObjectName("CaptionPanel");
  fCaptionPanel->hide();
  fCaptionLabel = new QLineEdit(fCaptionPanel);
  fCaptionLabel->setObjectName("CaptionEdit");
  fCaptionLabel->setFrame(false);
  // Lets eventFilter see key presses before the line edit handles them.
  fCaptionLabel->installEventFilter(this);
  // Covers typing by the user; SetText blocks this signal and calls CaptionChange itself.
  QObject::connect(fCaptionLabel, &QLineEdit::textChanged, this, [this] { CaptionChange(); });
  fComboButton = new TThemeButton(this);
  fComboButton->setObjectName("ComboButton");
  fComboButton->SetIsToggleButton(true);
  fComboButton->OnClick = [this] { DropDown(); };
  UpdateButtonTheme();
  // The panel starts out read-only, with its caption hidden until a text is set or editing is
  // allowed.
  SetReadOnly(true);
  setFocusPolicy(Qt::StrongFocus);
  ArrangeCaption();
}

TKivPopupPanelBase::~TKivPopupPanelBase() {
  // Only the filter is taken off; the popup itself is not deleted here. It may already be gone, in
  // which case the guarded pointer is null.
  if (fPopup) fPopup->removeEventFilter(this);
}

// The cast relies on SetPopup accepting nothing but a TKivAutoHideForm. Code that sets fPopup in
// another way must keep to that type.
TKivAutoHideForm* TKivPopupPanelBase::GetPopupForm() const { return static_cast<TKivAutoHideForm*>(fPopup.data()); }

void TKivPopupPanelBase::UpdateButtonTheme() { fComboButton->SetElement(TThemeButtonElement::DropDownArrow); }

// Moves the event filter from the old popup to the new one, so that a replaced popup no longer
// changes this panel's look. Null just detaches the popup.
void TKivPopupPanelBase::SetPopup(TKivAutoHideForm* pForm) {
  if (fPopup) fPopup->removeEventFilter(this);
  fPopup = pForm;
  if (!pForm) return;
  pForm->installEventFilter(this);
  pForm->TriggerControls().emplace_back(this);
  pForm->TriggerControls().emplace_back(fComboButton);
}

std::string TKivPopupPanelBase::GetText() const { return fCaptionLabel->text().toStdString(); }

void TKivPopupPanelBase::SetText(const std::string& pValue) {
  // An unchanged text ends here, without a call to CaptionChange. Setting an empty text on a new
  // panel thus leaves the caption hidden.
  if (pValue == GetText()) return;
  fCaptionPanel->show();
  QString text = QString::fromStdString(pValue);
  {
    // With the signal blocked, CaptionChange runs once, at the end, when the tooltips already
    // match the new text.
    QSignalBlocker block(fCaptionLabel);
    fCaptionLabel->setText(text);
  }
  fCaptionLabel->setToolTip(text);
  setToolTip(text);
  CaptionChange();
}

std::string TKivPopupPanelBase::GetTextHint() const { return fCaptionLabel->placeholderText().toStdString(); }
void TKivPopupPanelBase::SetTextHint(const std::string& pValue) {
  fCaptionLabel->setPlaceholderText(QString::fromStdString(pValue));
}

// Read-only is not stored separately but read from the caption panel's enabled state. As a child
// is disabled along with its parent, a disabled control reports read-only as well.
bool TKivPopupPanelBase::GetReadOnly() const { return !fCaptionPanel->isEnabled(); }

void TKivPopupPanelBase::SetReadOnly(bool pValue) {
  fCaptionPanel->setEnabled(!pValue);
  if (!pValue) fCaptionPanel->show();
}

void TKivPopupPanelBase::SetAutoHeight(bool pValue) {
  fAutoHeight = pValue;
  // setFixedHeight pins both minimum and maximum, so both must be released before the height can
  // change freely again.
  if (!pValue) {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
  RecalcHeight();
}

// With a font 16 pixels high and a border of 1 pixel, the height becomes 16 + 8 = 24. Without
// automatic height the current one is left alone.
void TKivPopupPanelBase::RecalcHeight() {
  if (!fAutoHeight) return;
  // The text height and eight times the one-pixel border.
  int h = fontMetrics().height() + 8 * ScaleByPPI(this, 1);
  setFixedHeight(h);
}

// Lays out by hand, as there is no layout. At 200 x 24, with a margin of 3 and a text height of
// 16, the button goes to x = 181 and the caption to 3, 4 with a width of 200 - 6 - 18 = 176.
void TKivPopupPanelBase::ArrangeCaption() {
  const int m = ScaleByPPI(this, 3);
  fComboButton->setGeometry(width() - 18 - 1, 0, 18, height());
  // Measuring a fixed sample keeps the height the same for every caption, an empty one included.
  const int textHeight = fCaptionLabel->fontMetrics().size(Qt::TextSingleLine, "GfIjQA").height();
  const int w = std::max(0, width() - 2 * m - fComboButton->width());
  fCaptionPanel->setGeometry(m, (height() - textHeight) / 2, w, textHeight);
  fCaptionLabel->setGeometry(0, 0, w, textHeight);
}

// Opens below the panel unless that point lies in the lower half of the area and the popup would
// not fit. In an area of height 1000 starting at 0, a panel 24 high at y 700 gives 724; a popup of
// 300 would end at 1024, so it moves to 724 - 324 = 400 and ends where the panel begins.
QPoint TKivPopupPanelBase::PopupPosition(const QRect& pPanel, const QSize& pPopup, const QRect& pArea) {
  QPoint at(pPanel.left(), pPanel.bottom() + 1);
  const int top = at.y() - pArea.top();
  if (top > pArea.height() / 2 && top + pPopup.height() > pArea.height()) at.ry() -= pPopup.height() + pPanel.height();
  return at;
}

// Toggles the popup; the button, a mouse press on the panel and Alt+Down share this path. The
// change of look is left to eventFilter, which reacts to the show and hide events.
void TKivPopupPanelBase::DropDown() {
  if (!fPopup) return;
  if (fPopup->isVisible()) {
    fPopup->hide();
    return;
  }
  QRect panel(mapToGlobal(QPoint(0, 0)), size());
  QRect area;
  if (dynamic_cast<TKIVForm*>(window())) {
    std::vector<QRect> areas = TFormScreens::WorkAreas();
    int monitor = TFormScreens::MonitorOf(window()->frameGeometry());
    // The index is checked first; if it is out of range, the area stays null and the primary
    // screen is used below.
    if (monitor >= 0 && monitor < static_cast<int>(areas.size())) area = areas[static_cast<size_t>(monitor)];
  }
  if (area.isNull()) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // A width of 1 is enough because PopupPosition reads only the area's top and height.
    area = QRect(0, 0, 1, screen ? screen->geometry().height() : 0);
  }
  if (ApplyWidthToPopup) fPopup->resize(width(), fPopup->height());
  fPopup->move(PopupPosition(panel, fPopup->size(), area));
  fPopup->show();
}

// Called from eventFilter, so fPopup is set here. A containing form chosen earlier is kept; only a
// missing one is filled in from the panel's window.
void TKivPopupPanelBase::PopupShow() {
  SetFocused(true);
  TKivAutoHideForm* popup = GetPopupForm();
  if (!popup->GetContainingForm()) popup->SetContainingForm(dynamic_cast<TKIVForm*>(window()));
  fComboButton->SetState(TThemeButtonState::bsPressed);
  fComboButton->update();
  if (OnPopupShow) OnPopupShow(this);
  update();
}

void TKivPopupPanelBase::PopupHide() {
  SetFocused(false);
  // Only the pressed state set by PopupShow is undone; another state the button may have taken on
  // meanwhile is kept.
  if (fComboButton->GetState() == TThemeButtonState::bsPressed) fComboButton->SetState(TThemeButtonState::bsNormal);
  fComboButton->update();
  if (OnPopupHide) OnPopupHide(this);
  update();
}

// Reacts to the event and then leaves the decision on consuming it to the base class, so the popup
// and the line edit normally still receive it.
bool TKivPopupPanelBase::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (fPopup && pWatched == fPopup.data()) {
    if (pEvent->type() == QEvent::Show) PopupShow();
    if (pEvent->type() == QEvent::Hide) PopupHide();
  } else if (pWatched == fCaptionLabel && pEvent->type() == QEvent::KeyPress) {
    CaptionKeyDown(static_cast<QKeyEvent*>(pEvent));
  }
  return TKivRoundablePanel::eventFilter(pWatched, pEvent);
}

// Once the popup closes, PopupHide clears the focused look that is kept here.
void TKivPopupPanelBase::focusOutEvent(QFocusEvent* pEvent) {
  // The popup taking the activation does not end the panel's focused look.
  if (pEvent->reason() == Qt::ActiveWindowFocusReason && fPopup && fPopup->isVisible()) return;
  TKivRoundablePanel::focusOutEvent(pEvent);
}

void TKivPopupPanelBase::mousePressEvent(QMouseEvent* pEvent) {
  TKivRoundablePanel::mousePressEvent(pEvent);
  DropDown();
}

void TKivPopupPanelBase::keyPressEvent(QKeyEvent* pEvent) {
  // The comparison is exact: Alt+Shift+Down, for example, does not open the popup but goes to the
  // base class.
  if (pEvent->key() == Qt::Key_Down && pEvent->modifiers() == Qt::AltModifier) {
    DropDown();
    return;
  }
  TKivRoundablePanel::keyPressEvent(pEvent);
}

void TKivPopupPanelBase::enterEvent(QEnterEvent* pEvent) {
  TKivRoundablePanel::enterEvent(pEvent);
  // Only a normal button becomes hot, so the pressed look survives the mouse passing over while
  // the popup is open. leaveEvent keeps to the same rule on the way back.
  if (fComboButton->GetState() == TThemeButtonState::bsNormal) fComboButton->SetState(TThemeButtonState::bsHot);
  fComboButton->update();
  update();
}

void TKivPopupPanelBase::leaveEvent(QEvent* pEvent) {
  TKivRoundablePanel::leaveEvent(pEvent);
  if (fComboButton->GetState() == TThemeButtonState::bsHot) fComboButton->SetState(TThemeButtonState::bsNormal);
  fComboButton->update();
  update();
}

void TKivPopupPanelBase::resizeEvent(QResizeEvent* pEvent) {
  TKivRoundablePanel::resizeEvent(pEvent);
  ArrangeCaption();
}

void TKivPopupPanelBase::changeEvent(QEvent* pEvent) {
  TKivRoundablePanel::changeEvent(pEvent);
  if (pEvent->type() == QEvent::EnabledChange) {
    fCaptionLabel->setEnabled(isEnabled());
    update();
  } else if (pEvent->type() == QEvent::FontChange) {
    // The order matters: ArrangeCaption measures the label's font and centres within the panel's
    // height, so both must be up to date first.
    fCaptionLabel->setFont(font());
    RecalcHeight();
    ArrangeCaption();
  } else if (pEvent->type() == QEvent::PaletteChange) {
    QPalette p = fCaptionLabel->palette();
    // Only the background of the line edit follows the panel; its other palette colours are left
    // as they are.
    p.setColor(QPalette::Base, palette().color(QPalette::Base));
    fCaptionLabel->setPalette(p);
  }
}

// ---- TTopLevelPanel ----------------------------------------------------------------------------

TTopLevelPanel::TTopLevelPanel(QWidget* pOwner) : TKivRoundablePanel(pOwner) {
  // The form is remembered only if the owner is a TKIVForm. Without it, a press outside does not
  // close a panel in Popup mode.
  if (dynamic_cast<TKIVForm*>(pOwner)) fForm = pOwner;
  SetStyle(TPanelStyle::Normal);
  SetBorderStyle(TPanelBorderStyle::bsSingle);
  setMouseTracking(true);
  // The filter sits on the application because presses on other widgets must be noticed too. The
  // destructor takes it off again.
  qApp->installEventFilter(this);
}

TTopLevelPanel::~TTopLevelPanel() { qApp->removeEventFilter(this); }

void TTopLevelPanel::SetOpenMode(ToplevelPanelOpenMode pValue) {
  fOpenMode = pValue;
  // Choosing Hint overwrites a duration set earlier, so a different one has to be set after the
  // mode.
  if (pValue == ToplevelPanelOpenMode::Hint) fDuration = 500;
}

void TTopLevelPanel::paintEvent(QPaintEvent* pEvent) {
  TKivRoundablePanel::paintEvent(pEvent);
  // Starting with the first paint makes the time count from when the panel appears. A duration of
  // 0 starts no timer, and the flag stops later paints from starting another.
  if (fDuration > 0 && !fTimerStarted) StartTimer();
}

void TTopLevelPanel::StartTimer() {
  fTimerStarted = true;
  // Bound to the panel: a panel destroyed first never sees its timer run.
  QTimer::singleShot(fDuration, this, [this] {
    // A hint stays while the mouse is over it: the timer starts again and checks once more after
    // the same duration. In the other modes the panel goes when the time is up.
    if (fOpenMode == ToplevelPanelOpenMode::Hint && IsMouseOverControl(this))
      StartTimer();
    else
      Remove();
  });
}

// Timer, leave event and event filter can each call this, so the flag lets only the first call
// through. Deletion is deferred because the panel may still be inside one of its own event
// handlers.
void TTopLevelPanel::Remove() {
  if (fRemoving) return;
  fRemoving = true;
  QWidget* parent = parentWidget();
  QRect covered = geometry();
  hide();
  if (parent) parent->update(covered);
  deleteLater();
}

void TTopLevelPanel::leaveEvent(QEvent* pEvent) {
  TKivRoundablePanel::leaveEvent(pEvent);
  if (fOpenMode == ToplevelPanelOpenMode::Hint && !rect().contains(mapFromGlobal(QCursor::pos()))) Remove();
}

// Closes a Popup panel on a left press elsewhere in the same window. The press is not swallowed,
// so the widget under the mouse still reacts to it.
bool TTopLevelPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (fOpenMode == ToplevelPanelOpenMode::Popup && fForm && pEvent->type() == QEvent::MouseButtonPress &&
      pWatched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(pWatched);
    auto* mouse = static_cast<QMouseEvent*>(pEvent);
    // A press on the panel reaches the form too when the panel leaves it unhandled.
    if (mouse->button() == Qt::LeftButton && widget->window() == fForm->window() &&
        !rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())))
      Remove();
  }
  return TKivRoundablePanel::eventFilter(pWatched, pEvent);
}

// ---- TControlHighlighter -----------------------------------------------------------------------

TControlHighlighter::TControlHighlighter(QWidget* pControl, QWidget* pForm) : TTopLevelPanel(pForm), fControl(pControl) {
  SetBorderStyle(TPanelBorderStyle::bsNone);
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setAutoFillBackground(false);
  setObjectName("kivControlHighlighter");
  // Dies with the control it highlights.
  if (pControl) QObject::connect(pControl, &QObject::destroyed, this, [this] { deleteLater(); });
}

// Goes through global coordinates because the control may be nested deeper than the highlighter's
// parent. Unscaled, a control at 50, 30 of size 100 x 20 gives 46, 26 and 108 x 28.
QRect TControlHighlighter::Placement() const {
  if (!fControl || !parentWidget()) return {};
  QPoint topLeft = parentWidget()->mapFromGlobal(fControl->mapToGlobal(QPoint(0, 0)));
  const int m = ScaleByPPI(this, 4);
  return QRect(topLeft, fControl->size()).adjusted(-m, -m, m, m);
}

void TControlHighlighter::Place() {
  QRect r = Placement();
  // This runs during painting, so the geometry is set only when it differs; setting it each time
  // could cause one repaint after another.
  if (!r.isNull() && r != geometry()) setGeometry(r);
  // A highlighter in Duration mode with a duration of 0 is not raised, in line with
  // HighlightControl.
  if (GetOpenMode() != ToplevelPanelOpenMode::Duration || GetDuration() > 0) raise();
}

void TControlHighlighter::resizeEvent(QResizeEvent* pEvent) {
  TTopLevelPanel::resizeEvent(pEvent);
  // Leaves a ring two pixels wide: for 108 x 28 the hole is 104 x 24. The highlighted control
  // stays visible through it and still gets the mouse.
  setMask(QRegion(0, 0, width(), height()).xored(QRegion(2, 2, width() - 4, height() - 4)));
}

// Every paint first moves the frame to where the control is now. The inherited painting is
// skipped, as it would fill the background, and so the timer has to be started here.
void TControlHighlighter::paintEvent(QPaintEvent* pEvent) {
  Place();
  {
    QPainter painter(this);
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    painter.setBrush(Qt::NoBrush);
    // A pen two pixels wide is centred on the rectangle's edge; starting at 1, 1 it fills the ring
    // that the mask leaves.
    painter.drawRect(QRect(1, 1, width() - 2, height() - 2));
  }
  if (GetDuration() > 0 && !TimerStarted()) StartTimer();
  (void)pEvent;
}

// The control's window becomes the parent and owns the highlighter. With a positive duration it
// removes itself, so callers should not keep the pointer for longer; with 0 it stays until it is
// removed or the control is destroyed.
TControlHighlighter* TControlHighlighter::HighlightControl(QWidget* pControl, int pDuration) {
  if (!pControl) return nullptr;
  QWidget* form = pControl->window();
  auto* highlighter = new TControlHighlighter(pControl, form);
  highlighter->SetDuration(pDuration);
  highlighter->setGeometry(highlighter->Placement());
  highlighter->show();
  if (pDuration > 0) highlighter->raise();
  return highlighter;
}

// Several highlighters may exist for one control, and all those found in its window are removed.
// Remove defers the deletion, so the pointers in the list stay valid during the loop.
void TControlHighlighter::UnhighlightControl(QWidget* pControl) {
  if (!pControl) return;
  std::vector<TControlHighlighter*> all = FindChildControls<TControlHighlighter>(pControl->window());
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->fControl == pControl) (*it)->Remove();
}

// Removes the highlighters found in the given form, whichever control they belong to.
void TControlHighlighter::ClearAllHighlights(QWidget* pParentForm) {
  if (!pParentForm) return;
  for (TControlHighlighter* h : FindChildControls<TControlHighlighter>(pParentForm)) h->Remove();
}

} // namespace kiv
