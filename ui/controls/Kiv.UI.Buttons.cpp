/*
 * Draws and drives the custom buttons and the balloon that one of them opens. The help button
 * copies its public settings into its balloon on each click and then toggles it; the balloon wraps
 * its text, measures itself and finds a place on the screen. The touch button keeps its state in
 * flags such as checked, hot and visible; its setters lead to UpdateColors for picture and
 * background or to Arrange for the layout. An attached action feeds the same setters through
 * ActionChanged.
 */
#include "ui/controls/Kiv.UI.Buttons.h"

#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.Validators.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace kiv {

// ---- tool button ---------------------------------------------------------------------------------

TKivSpeedButton::TKivSpeedButton(QWidget* pParent) : QToolButton(pParent) { setAutoRaise(true); }

void TKivSpeedButton::SetStyle(TPanelStyle pValue) {
  fStyle = pValue;
  update();
}

// Appends a button to a parent without a layout: its left edge is the right end of the furthest
// child widget. The parent owns the new button.
TKivSpeedButton* TKivSpeedButton::CreateForAction(QAction* pAction, QWidget* pParent) {
  int right = 0;
  // Windows parented here, such as balloons, have screen positions and must not count.
  // QRect::right() is left + width - 1, hence the + 1: a child at 0 with width 24 gives 24.
  for (QObject* child : pParent->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) right = std::max(right, w->geometry().right() + 1);
  auto* button = new TKivSpeedButton(pParent);
  button->setDefaultAction(pAction);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // setDefaultAction has copied the action's text, so the text can only be cleared after that
  // call.
  button->setText(QString());
  button->setEnabled(pAction->isEnabled());
  button->adjustSize();
  // Left of the parent's client width, then aligned left: after the buttons already there.
  button->move(std::min(right, pParent->width()), 0);
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  button->show();
  return button;
}

void TKivSpeedButton::paintEvent(QPaintEvent* pEvent) {
  if (fStyle == TPanelStyle::Normal) return QToolButton::paintEvent(pEvent);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  TColor face = FromQColor(palette().color(QPalette::Button));
  // The hover shade moves away from the face colour: a dark face gets lighter, a light one darker,
  // so the change shows under either palette.
  if (underMouse()) face = TColorHelper::ChangeLuminance(face, TColorHelper::IsDark(face) ? 0.1 : -0.1);
  painter.setBrush(ToQColor(face));
  painter.setPen(ToQColor(ColorToRGB(clActiveBorder)));
  qreal corner = ScaleByPPI(this, 6) / 2.0;
  // The half-pixel inset puts the one-pixel outline on pixel centres; on the bare rectangle
  // antialiasing would smear it over two pixels and clip its outer half.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // Only icon and text are left to the style. The face above already shows the hover state, so
  // these flags are removed to keep the style from adding its own raised, pressed or hover
  // effects.
  option.state &= ~(QStyle::State_Raised | QStyle::State_Sunken | QStyle::State_MouseOver);
  style()->drawControl(QStyle::CE_ToolButtonLabel, &option, &painter, this);
}

// ---- balloon -------------------------------------------------------------------------------------

TKivBalloonHint::TKivBalloonHint(QWidget* pOwner, QWidget* pControl)
    : QWidget(pOwner, Qt::ToolTip), fControl(pControl), fLabel(new QLabel(this)), fTimer(new QTimer(this)) {
  setObjectName("kivBalloonHint");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->addWidget(fLabel);
  fTimer->setSingleShot(true);
  QObject::connect(fTimer, &QTimer::timeout, this, &QWidget::hide);
  setAutoFillBackground(true);
  setPalette(QToolTip::palette());
}

// A column size of zero or less returns the description unwrapped. Otherwise each paragraph is
// filled word by word: with 10 columns "one two three four" becomes "one two" and "three four",
// since 7 + 1 + 5 passes 10 but 5 + 1 + 4 does not. Runs of blanks shrink to one, and empty
// paragraphs stay as empty lines.
QString TKivBalloonHint::ShownText() const {
  QString text = QString::fromStdString(fDescription);
  if (fMaxColumnSize <= 0) return text;
  // Wraps at blanks so no line passes the column size, unless a word is longer.
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) {
      // The test for an empty line lets an overlong word start its own line without putting out a
      // blank one first.
      if (!line.isEmpty() && line.size() + 1 + word.size() > fMaxColumnSize) {
        lines << line;
        line.clear();
      }
      line += (line.isEmpty() ? QString() : QString(" ")) + word;
    }
    lines << line;
  }
  return lines.join("\r\n");
}

// Works on plain rectangles in one coordinate system, without touching widgets. Example: a control
// at x 900, 50 wide, with a hint of 200 to its right and margin 5 gives x 955; that ends at 1155,
// past a work area of 1000, so with the parent at 600 the hint moves to 600 - 200 - 5 = 395.
QRect TKivBalloonHint::PlaceBeside(const QRect& pControl, const QRect& pParent, const QSize& pSize,
                                   THintPosition pPosition, int pMargin, const QRect& pWorkArea) {
  QRect r(pControl.topLeft(), pSize);
  switch (pPosition) {
  case THintPosition::Above: r.moveTop(pControl.top() - pSize.height() - pMargin); break;
  case THintPosition::Below: r.moveTop(pControl.top() + pControl.height() + pMargin); break;
  case THintPosition::Left: r.moveLeft(pControl.left() - pSize.width() - pMargin); break;
  case THintPosition::Right: r.moveLeft(pControl.left() + pControl.width() + pMargin); break;
  }
  // Without a screen the caller passes an empty rectangle, and the wished position stands
  // uncorrected.
  if (pWorkArea.isValid()) {
    if (r.left() + r.width() > pWorkArea.left() + pWorkArea.width())
      r.moveLeft(pParent.left() - r.width() - pMargin);
    // Tested after the right edge, so the left edge wins when both cannot fit; the width is cut
    // last, from a hint that already starts at the work area's edge. The vertical steps follow the
    // same order.
    if (r.left() < pWorkArea.left()) r.moveLeft(pWorkArea.left());
    if (r.width() > pWorkArea.width()) r.setWidth(pWorkArea.width());
    if (r.top() + r.height() > pWorkArea.top() + pWorkArea.height())
      r.moveTop(pWorkArea.top() + pWorkArea.height() - r.height());
    if (r.top() < pWorkArea.top()) r.moveTop(pWorkArea.top());
    if (r.height() > pWorkArea.height()) r.setHeight(pWorkArea.height());
  }
  return r;
}

// pControl must not be null. The text has to be set and the size adjusted before placing, because
// PlaceBeside works with size(). All rectangles are in global coordinates, as the hint is a window
// of its own.
void TKivBalloonHint::ShowHint(QWidget* pControl) {
  fControl = pControl;
  fLabel->setText(ShownText());
  adjustSize();
  QRect control(pControl->mapToGlobal(QPoint(0, 0)), pControl->size());
  QWidget* parent = pControl->parentWidget();
  QRect parentRect = parent ? QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()) : control;
  QScreen* screen = pControl->screen();
  QRect workArea = screen ? screen->availableGeometry() : QRect();
  setGeometry(PlaceBeside(control, parentRect, size(), fPosition, fMargin, workArea));
  show();
  // Milliseconds; zero or less starts no timer. Starting a running timer restarts it, so showing
  // the hint again gives it the full time.
  if (fHideAfter > 0) fTimer->start(fHideAfter);
}

// ---- help button ---------------------------------------------------------------------------------

TKivBalloonHelpButton::TKivBalloonHelpButton(QWidget* pParent)
    : TKivSpeedButton(pParent), fBalloon(new TKivBalloonHint(this, this)) {
  fBalloon->SetPosition(THintPosition::Right);
  fBalloon->hide();
  QIcon icon = TKivIcons::Get("help-about");
  if (icon.isNull())
    setText("?");
  else
    setIcon(icon);
  setToolTip("Click here for more information.");
  QObject::connect(this, &QToolButton::clicked, this, [this] { Clicked(); });
}

void TKivBalloonHelpButton::Clicked() {
  // Called before the settings are copied, so a handler can still change text, position or
  // duration for this very click. It also runs on the click that closes the balloon.
  if (BeforeOnClick) BeforeOnClick(this);
  fBalloon->SetHideAfter(BalloonHelpDuration);
  fBalloon->SetDescription(BalloonHelpText);
  fBalloon->SetMargin(ScaleByPPI(this, BallonHelpMargin));
  fBalloon->SetPosition(BalloonHelpPosition);
  fBalloon->SetMaxColumnSize(BalloonHelpMaxWidth);
  if (fBalloon->isVisible())
    fBalloon->hide();
  else
    fBalloon->ShowHint(this);
}

void TKivBalloonHelpButton::CloseBalloonHelp() { fBalloon->hide(); }

// ---- touch button --------------------------------------------------------------------------------

TTouchImageButton::TTouchImageButton(QWidget* pParent)
    : QWidget(pParent), fImage(new TValidationStateImage(this)), fLabel(new QLabel("Dummy", this)) {
  fLabel->setAlignment(Qt::AlignCenter);
  fLabel->setWordWrap(true);
  // Mouse events over the caption go to what lies beneath it, so the label does not take clicks
  // meant for the button.
  fLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Both colours are taken from the application palette once, here; a later palette change does
  // not reach them, whereas the normal background is read from the palette at each paint.
  fHotColor = QApplication::palette().color(QPalette::Highlight).lighter(160);
  fCheckedColor = QApplication::palette().color(QPalette::Light);
  setAutoFillBackground(false);
  // Qt gives focus by the Tab key only; a mouse click gets it through Click, when that triggers
  // the action.
  setFocusPolicy(Qt::TabFocus);
  Arrange();
}

QString TTouchImageButton::GetCaption() const { return fLabel->text(); }
void TTouchImageButton::SetCaption(const QString& pValue) { fLabel->setText(pValue); }
TKivImageCollection* TTouchImageButton::GetImageList() const { return fImage->GetImages(); }
QWidget* TTouchImageButton::ImagePart() const { return fImage; }
bool TTouchImageButton::GetWordWrap() const { return fLabel->wordWrap(); }
void TTouchImageButton::SetWordWrap(bool pValue) { fLabel->setWordWrap(pValue); }

void TTouchImageButton::SetImageList(TKivImageCollection* pValue) {
  fImage->SetImages(pValue);
  // Arrange reads the picture's proportions from the list, so a new list can change the layout.
  Arrange();
  UpdateColors();
}

void TTouchImageButton::SetImageIndex(int pValue) {
  fImageIndex = pValue;
  UpdateColors();
}

void TTouchImageButton::SetHotImageIndex(int pValue) {
  fHotImageIndex = pValue;
  UpdateColors();
}

int TTouchImageButton::GetShownImageIndex() const { return fImage->GetImageIndex(); }

void TTouchImageButton::SetChecked(bool pValue) {
  if (fChecked == pValue) return;
  fChecked = pValue;
  UpdateColors();
}

void TTouchImageButton::SetHot(bool pValue) {
  if (fHot == pValue) return;
  fHot = pValue;
  UpdateColors();
}

void TTouchImageButton::SetHotColor(const QColor& pValue) {
  fHotColor = pValue;
  UpdateColors();
}

void TTouchImageButton::SetCheckedColor(const QColor& pValue) {
  fCheckedColor = pValue;
  UpdateColors();
}

// Checked takes precedence over hot, so hovering over a checked button does not change its
// background.
QColor TTouchImageButton::BackgroundColor() const {
  if (fChecked) return fCheckedColor;
  if (fHot) return fHotColor;
  return palette().color(QPalette::Window);
}

void TTouchImageButton::UpdateColors() {
  // The hot picture stands for the checked state, not for hovering, and -1 means there is none.
  // With indexes 3 and 7 a checked button shows 7 and an unchecked one 3, hovered or not.
  fImage->SetImageIndex(fChecked && fHotImageIndex != -1 ? fHotImageIndex : fImageIndex);
  update();
}

void TTouchImageButton::SetImagePosition(TImageAlignment pValue) {
  fImagePosition = pValue;
  Arrange();
}

void TTouchImageButton::SetImageWidth(int pValue) {
  fImageWidth = pValue;
  Arrange();
}

void TTouchImageButton::SetImageHeight(int pValue) {
  fImageHeight = pValue;
  Arrange();
}

void TTouchImageButton::SetShowCaption(bool pValue) {
  if (fShowCaption == pValue) return;
  fShowCaption = pValue;
  // The label needs both flags: switching the caption on must not reveal it while the button is
  // hidden. SetButtonVisible combines them the same way.
  fLabel->setVisible(pValue && fVisible);
  Arrange();
}

void TTouchImageButton::SetRounded(bool pValue) {
  fRounded = pValue;
  update();
}

// The button's own flag, not QWidget's isVisible(), which is also false while a parent is hidden.
bool TTouchImageButton::IsButtonVisible() const { return fVisible; }

void TTouchImageButton::SetButtonVisible(bool pValue) {
  if (fVisible == pValue) return;
  fVisible = pValue;
  fImage->setVisible(pValue);
  fLabel->setVisible(pValue && fShowCaption);
  setVisible(pValue);
  // Reached only on a real change, after picture, label and button have been switched, so the
  // handler sees the finished state.
  if (OnChangeVisibility) OnChangeVisibility(this);
}

void TTouchImageButton::SetHint(const QString& pValue) {
  setToolTip(pValue);
  fImage->setToolTip(pValue);
  fLabel->setToolTip(pValue);
}

// A hidden button counts as fitting. The caption is measured as a single line, even when word wrap
// is on. With a width of 200, the label at 60 and no margins, 137 pixels are available.
bool TTouchImageButton::CaptionFitsButton() const {
  if (!fVisible || !isVisible()) return true;
  QMargins m = fLabel->contentsMargins();
  int room = width() - fLabel->x() - 3 - m.left() - m.right();
  return fLabel->fontMetrics().horizontalAdvance(fLabel->text()) <= room;
}

// Finds the picture's area w by h, then its offset k, then places picture and label. Example at
// unscaled pixels: a 200 by 100 button with caption and no fixed image size gets w 158 and h 58. A
// square picture leaves slack 100, so k is 10; with iaTop the picture starts at 10 and the label
// takes 68 to 100.
void TTouchImageButton::Arrange() {
  int h = fImageHeight > 0 ? ScaleByPPI(this, fImageHeight) : height();
  if (fShowCaption && height() < h + 42) h = height() - 42;
  int w = fImageWidth > 0 ? ScaleByPPI(this, fImageWidth) : width();
  if (fShowCaption && width() < w + ScaleByPPI(this, 42)) w = width() - ScaleByPPI(this, 42);
  // Reserving room for the caption can go below zero on a small button: a height of 30 gives 30 -
  // 42 = -12.
  h = std::max(0, h);
  w = std::max(0, w);

  QSize picture;
  // The index may be -1 or beyond the list, and an entry may hold no picture; then picture stays
  // invalid and the area's own proportions are used below.
  if (auto* images = fImage->GetImages(); images && fImageIndex >= 0 && fImageIndex < images->Count() &&
                                          !images->Pictures(fImageIndex).empty())
    picture = images->Pictures(fImageIndex).front().size();
  int slack;
  if (picture.isValid() && picture.width() > 0 && picture.height() > 0) {
    // f is the largest scale at which the whole picture fits, so one direction has no space left
    // and slack is the rest in the other. For 32 by 32 in 158 by 58, f is 1.8125 and 100 pixels
    // stay free across.
    double f = std::min(double(w) / picture.width(), double(h) / picture.height());
    slack = static_cast<int>(std::max(w - f * picture.width(), h - f * picture.height()));
  } else {
    slack = std::max(w - h, h - w);
  }
  // Half the slack would centre the picture; the cap keeps it near its edge. A picture that fills
  // its area exactly gets no offset.
  int k = std::min(ScaleByPPI(this, 10), slack / 2);

  int captionTop = 0;
  switch (fImagePosition) {
  case TImageAlignment::iaTop:
    fImage->setGeometry(0, k, width(), h);
    captionTop = k + h;
    fLabel->setAlignment(Qt::AlignCenter);
    fLabel->setGeometry(0, captionTop, width(), std::max(0, height() - captionTop));
    break;
  case TImageAlignment::iaLeft:
    fImage->setGeometry(k, 0, w, height());
    fLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The offset appears on both sides of the picture: with w 158 and k 10 the label starts at 178
    // and keeps 22 of 200 pixels. iaRight mirrors this.
    fLabel->setGeometry(w + 2 * k, 0, std::max(0, width() - w - 2 * k), height());
    break;
  case TImageAlignment::iaRight:
    fImage->setGeometry(width() - w - k, 0, w, height());
    fLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fLabel->setGeometry(0, 0, std::max(0, width() - w - 2 * k), height());
    break;
  case TImageAlignment::iaCenter:
    fImage->setGeometry(0, 0, width(), h);
    fLabel->setAlignment(Qt::AlignCenter);
    fLabel->setGeometry(rect());
    break;
  case TImageAlignment::iaBottom: {
    int labelHeight = std::max(0, height() - h);
    fLabel->setAlignment(Qt::AlignCenter);
    fLabel->setGeometry(0, height() - labelHeight, width(), labelHeight);
    fImage->setGeometry(0, 0, width(), h);
    break;
  }
  }
}

void TTouchImageButton::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // Children are placed before OnSetBounds runs, so its handler sees the final layout. A move
  // needs no Arrange, since child positions are relative to the button.
  Arrange();
  if (OnSetBounds) OnSetBounds(this);
}

void TTouchImageButton::moveEvent(QMoveEvent* pEvent) {
  QWidget::moveEvent(pEvent);
  if (OnSetBounds) OnSetBounds(this);
}

void TTouchImageButton::SetTransparent(bool pValue) {
  if (fTransparent == pValue) return;
  fTransparent = pValue;
  update();
}

void TTouchImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(BackgroundColor());
  if (fTransparent) {
    // Qt paints the widgets beneath first, so leaving the background out is all it takes.
  } else if (fRounded) {
    qreal corner = ScaleByPPI(this, 4);
    painter.drawRoundedRect(QRectF(rect()), corner, corner);
  } else {
    painter.drawRect(rect());
  }
  // Outside the background choice, so a transparent button shows its focus frame too.
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

// Hovering and keyboard focus share the one flag fHot; the latest of the enter, leave, focus-in
// and focus-out events decides it.
void TTouchImageButton::enterEvent(QEnterEvent* pEvent) {
  QWidget::enterEvent(pEvent);
  SetHot(true);
}

void TTouchImageButton::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  SetHot(false);
}

void TTouchImageButton::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  SetHot(true);
}

void TTouchImageButton::focusOutEvent(QFocusEvent* pEvent) {
  QWidget::focusOutEvent(pEvent);
  SetHot(false);
}

// OnClick replaces the action: when a handler is set, the action is not triggered from here.
void TTouchImageButton::Click() {
  if (OnClick) return OnClick(this);
  if (fAction) {
    // Focus is requested before the action runs, so a control that was being edited can react to
    // losing it first.
    TrySetFocus(this);
    fAction->trigger();
  }
}

void TTouchImageButton::mouseReleaseEvent(QMouseEvent* pEvent) {
  QWidget::mouseReleaseEvent(pEvent);
  // The press captures the mouse, so the release arrives even from outside; testing the position
  // lets the user cancel by dragging off the button.
  if (rect().contains(pEvent->position().toPoint()) && pEvent->button() == Qt::LeftButton) Click();
}

void TTouchImageButton::keyPressEvent(QKeyEvent* pEvent) {
  QWidget::keyPressEvent(pEvent);
  if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && fAction) fAction->trigger();
}

void TTouchImageButton::SetAction(QAction* pAction) {
  // Without this the former action would go on overwriting caption, hint and state. Passing null
  // only detaches; what the button shows stays as it was.
  if (fAction) QObject::disconnect(fAction, nullptr, this, nullptr);
  fAction = pAction;
  if (!pAction) return;
  QObject::connect(pAction, &QAction::changed, this, [this] { ActionChanged(); });
  // changed is emitted for later changes only, so the present state has to be copied once by hand.
  ActionChanged();
}

// Runs on each change of the action and copies everything anew. SetChecked and SetButtonVisible
// return early on equal values, so OnChangeVisibility fires only when the visibility really flips.
void TTouchImageButton::ActionChanged() {
  if (!fAction) return;
  SetCaption(fAction->text());
  SetChecked(fAction->isChecked());
  SetHint(fAction->toolTip());
  // A disabled action hides the button.
  SetButtonVisible(fAction->isVisible() && fAction->isEnabled());
}

} // namespace kiv
