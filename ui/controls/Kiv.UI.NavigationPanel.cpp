#include "ui/controls/Kiv.UI.NavigationPanel.h"

#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.PageControl.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

constexpr TColor AccentColorValue = 0xB8824D;
constexpr TColor PanelGradientColor = 0xF7F6F5;

std::string Formatted(const char* pPattern, const std::string& pValue) {
  std::string result = pPattern;
  result.replace(result.find("%s"), 2, pValue);
  return result;
}

// The tab widget whose page pPage is, or null.
QTabWidget* TabWidgetOfPage(QWidget* pPage) {
  QWidget* stack = pPage ? pPage->parentWidget() : nullptr;
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  return tabs && tabs->indexOf(pPage) >= 0 ? tabs : nullptr;
}

} // namespace

// ---- TNavigationPanel ------------------------------------------------------------------------------

TNavigationPanel::TNavigationPanel(QWidget* pParent) : QWidget(pParent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(ScaleByPPI(this, 6), 0, 0, 0);
  layout->setSpacing(0);

  fCheckbox = new QCheckBox(this);
  fCheckbox->setFocusPolicy(Qt::NoFocus);
  fCheckbox->setFixedWidth(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, fCheckbox) + 3);
  fCheckbox->setContentsMargins(0, ScaleByPPI(this, 1), 0, ScaleByPPI(this, 1));
  fCheckbox->installEventFilter(this);
  connect(fCheckbox, &QCheckBox::clicked, this, [this] { Click(); });
  layout->addWidget(fCheckbox);

  fMainPanel = new QWidget(this);
  fMainPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* mainLayout = new QVBoxLayout(fMainPanel);
  mainLayout->setContentsMargins(12, 0, 3, 0);
  mainLayout->setSpacing(0);
  mainLayout->addStretch(1);
  fLabel = new QLabel(fMainPanel);
  fLabel->setFixedHeight(20);
  fLabel->setAlignment(Qt::AlignCenter);
  fLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  mainLayout->addWidget(fLabel);
  layout->addWidget(fMainPanel, 1);

  fNewFeatureLabel = new QLabel("NEW", fMainPanel);
  QFont font = fNewFeatureLabel->font();
  font.setPointSize(5);
  font.setBold(true);
  fNewFeatureLabel->setFont(font);
  QPalette palette = fNewFeatureLabel->palette();
  palette.setColor(QPalette::WindowText, ToQColor(AccentColorValue));
  fNewFeatureLabel->setPalette(palette);
  fNewFeatureLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  fNewFeatureLabel->adjustSize();
  fNewFeatureLabel->hide();
}

void TNavigationPanel::SetMode(TNavigationPanelMode pValue) {
  fMode = pValue;
  update();
}

void TNavigationPanel::SetSelected(bool pValue) {
  if (fSelected == pValue) return;
  fSelected = pValue;
  if (fMode == TNavigationPanelMode::Button) {
    QMargins margins = contentsMargins();
    if (pValue) {
      fOldMarginRight = margins.right();
      margins.setRight(0);
    } else {
      if (fOldMarginRight > 0) margins.setRight(fOldMarginRight);
      fOldMarginRight = -1;
    }
    setContentsMargins(margins);
  }
  if (fCheckbox->isVisible()) fCheckbox->update();
  PlaceProgress();
  update();
  if (QWidget* parent = parentWidget()) {
    parent->update();
    if (QWidget* grandParent = parent->parentWidget()) grandParent->update();
  }
}

void TNavigationPanel::SetActivated(bool pValue) {
  fActivated = pValue;
  setFocusPolicy(pValue ? Qt::StrongFocus : Qt::NoFocus);
  QPalette palette = fLabel->parentWidget()->palette();
  if (!pValue) palette.setColor(QPalette::WindowText, ToQColor(clGrayText));
  fLabel->setPalette(palette);
  update();
}

bool TNavigationPanel::GetChecked() const { return fCheckbox->isChecked(); }

void TNavigationPanel::SetChecked(bool pValue) {
  QSignalBlocker block(fCheckbox);
  fCheckbox->setChecked(pValue);
}

void TNavigationPanel::SetShowCheckbox(bool pValue) {
  fShowCheckbox = pValue;
  fCheckbox->setVisible(pValue);
  layout()->setContentsMargins(pValue ? ScaleByPPI(this, 6) : 0, 0, 0, 0);
  ApplyAutoWidth();
}

std::string TNavigationPanel::GetCaption() const { return windowTitle().toStdString(); }

namespace {

// The caption as shown: "&" marks the accelerator and "&&" stands for one "&".
QString WithoutAccelerator(const QString& pCaption) {
  QString shown;
  for (qsizetype i = 0; i < pCaption.size(); ++i) {
    if (pCaption[i] == u'&' && i + 1 < pCaption.size()) ++i;
    else if (pCaption[i] == u'&') continue;
    shown += pCaption[i];
  }
  return shown;
}

} // namespace

void TNavigationPanel::SetCaption(const std::string& pValue) {
  fLabel->setText(WithoutAccelerator(QString::fromStdString(pValue)));
  setWindowTitle(QString::fromStdString(pValue));
  UpdateMnemonic();
  ApplyAutoWidth();
}

void TNavigationPanel::UpdateMnemonic() {
  if (fShortcutId != 0) releaseShortcut(fShortcutId);
  fShortcutId = 0;
  QKeySequence key = QKeySequence::mnemonic(windowTitle());
  if (!key.isEmpty()) fShortcutId = grabShortcut(key, Qt::WindowShortcut);
}

void TNavigationPanel::SetHighlightText(const std::string& pValue) {
  if (fHighlightText == pValue) return;
  fHighlightText = pValue;
  update();
}

void TNavigationPanel::SetImageIndex(int pValue) {
  if (fImageIndex == pValue) return;
  fImageIndex = pValue;
  ApplyAutoWidth();
  update();
}

void TNavigationPanel::SetImageList(TKivImageCollection* pValue, int pImageSize) {
  fImageList = pValue;
  fImageSize = pImageSize;
  ApplyAutoWidth();
  update();
}

void TNavigationPanel::SetImageLeft(bool pValue) {
  fImageLeft = pValue;
  auto* mainLayout = static_cast<QVBoxLayout*>(fMainPanel->layout());
  if (pValue) {
    fLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mainLayout->setContentsMargins(0, 0, ScaleByPPI(this, 6), 0);
  } else {
    fLabel->setAlignment(Qt::AlignCenter);
    mainLayout->setContentsMargins(0, 0, 0, 0);
  }
  ApplyAutoWidth();
}

void TNavigationPanel::SetAutoWidth(bool pValue) {
  fAutoWidth = pValue;
  if (!pValue) {
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
  }
  ApplyAutoWidth();
}

int TNavigationPanel::AutoWidthValue() const {
  const int textWidth = fLabel->fontMetrics().horizontalAdvance(fLabel->text());
  int width = std::max(textWidth, ScaleByPPI(this, 20)) + ScaleByPPI(this, 6);
  if (fImageLeft && fImageList) width += fImageSize;
  if (fShowCheckbox) width += fCheckbox->width();
  if (fImageList && fImageIndex != -1) width += 2 * ScaleByPPI(this, 6);
  return width;
}

void TNavigationPanel::ApplyAutoWidth() {
  if (fAutoWidth) setFixedWidth(AutoWidthValue());
}

void TNavigationPanel::Click() {
  if (!fActivated) return;
  setFocus(Qt::OtherFocusReason);
  if (QWidget* target = FocusControl) {
    if (auto* card = dynamic_cast<TKivCard*>(target); card && card->CardPanel()) {
      card->CardPanel()->SetActiveCard(card);
    } else if (QTabWidget* tabs = TabWidgetOfPage(target)) {
      if (auto* pages = dynamic_cast<TKivPageControl*>(tabs))
        pages->SetActivePage(target);
      else
        tabs->setCurrentWidget(target);
    } else {
      target->show();
    }
  }
  if (OnClick) OnClick(this);
}

bool TNavigationPanel::EditCaption() {
  const std::string caption = GetCaption();
  std::string value = caption;
  if (!TInputQuery::QueryString(Formatted("Rename \"%s\"", caption), Formatted("Please enter a new Name for \"%s\"", caption),
                                value))
    return false;
  SetCaption(value);
  if (OnEditCaption) OnEditCaption(this);
  return true;
}

void TNavigationPanel::SetInProgress(bool pValue) {
  if (pValue && !fProgress) {
    fProgress = new QProgressBar(this);
    fProgress->setRange(0, 0);
    fProgress->setTextVisible(false);
    fProgress->setFixedHeight(2);
    PlaceProgress();
    fProgress->show();
  } else if (!pValue && fProgress) {
    delete fProgress;
    fProgress = nullptr;
  }
}

void TNavigationPanel::PlaceProgress() {
  if (!fProgress) return;
  const int left = fMode == TNavigationPanelMode::Button ? ScaleByPPI(this, fSelected ? 7 : 2) : 2;
  fProgress->setGeometry(left, height() - 1 - 2, std::max(0, width() - left - 2), 2);
}

void TNavigationPanel::PlaceNewFeatureLabel() {
  fNewFeatureLabel->move(fMainPanel->width() - fNewFeatureLabel->width() - 5, 5);
}

bool TNavigationPanel::HasFocusInside() const { return hasFocus() || fCheckbox->hasFocus(); }

QColor TNavigationPanel::AccentColor() const {
  return ToQColor(fMode == TNavigationPanelMode::Tab ? clWindow : AccentColorValue);
}

QColor TNavigationPanel::BackgroundColor() const {
  TColor color = ColorToRGB(Color);
  if (fHot && fActivated)
    color = TColorHelper::ChangeLuminance(color, TColorHelper::IsDark(color) ? 0.1 : -0.1);
  return ToQColor(color);
}

QColor TNavigationPanel::FrameColor() const {
  const bool dark = TColorHelper::IsDark(ColorToRGB(Color));
  if (fMode == TNavigationPanelMode::Tab) {
    if (HasFocusInside()) return ToQColor(dark ? clWhite : 0x808080);
    return ToQColor(fSelected ? clActiveBorder : Color);
  }
  return HasFocusInside() ? AccentColor() : ToQColor(clActiveBorder);
}

QRect TNavigationPanel::BadgeRect() const {
  if (fHighlightText.empty()) return {};
  const int p = ScaleByPPI(this, 3);
  const QSize extent = fontMetrics().size(Qt::TextSingleLine, QString::fromStdString(fHighlightText));
  return QRect(static_cast<int>(std::lround(width() - extent.width() - 6.0 * p)), p, extent.width() + 5 * p,
               extent.height() + p);
}

void TNavigationPanel::paintEvent(QPaintEvent*) {
  fNewFeatureLabel->setVisible(NewFeature);
  if (NewFeature) PlaceNewFeatureLabel();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  const qreal corner = ScaleByPPI(this, 6) / 2.0;
  const QColor background = BackgroundColor(), frame = FrameColor(), accent = AccentColor();
  const bool focused = HasFocusInside();
  const bool dark = TColorHelper::IsDark(ColorToRGB(Color));
  const QRectF whole(0.5, 0.5, w - 1, h - 1);
  auto focusFrame = [&] {
    if (!focused) return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(fMode == TNavigationPanelMode::Tab ? QColor(dark ? Qt::white : Qt::black) : accent);
    if (fMode != TNavigationPanelMode::LeftTab)
      painter.drawRoundedRect(whole, corner, corner);
    else if (fSelected)
      painter.drawPolyline(QPolygonF({QPointF(w, 0.5), QPointF(0.5, 0.5), QPointF(0.5, h - 0.5), QPointF(w, h - 0.5)}));
    else
      painter.drawRect(whole);
  };

  switch (fMode) {
  case TNavigationPanelMode::Tab:
    painter.setPen(frame);
    painter.setBrush(fSelected ? accent : background);
    // Taller than the tile, so only the upper corners are round.
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h + 3), corner, corner);
    focusFrame();
    break;
  case TNavigationPanelMode::LeftTab:
    if (fSelected) {
      painter.fillRect(rect(), ToQColor(clBtnFace));
      painter.setPen(frame);
      painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    } else {
      painter.setPen(frame);
      painter.setBrush(background);
      painter.drawRect(whole);
      painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
      painter.drawLine(QPointF(w - 0.5, 0), QPointF(w - 0.5, h));
    }
    focusFrame();
    break;
  case TNavigationPanelMode::Button: {
    painter.setPen(frame);
    painter.setBrush(background);
    painter.drawRoundedRect(whole, corner, corner);
    const int s1 = ScaleByPPI(this, 1), s3 = ScaleByPPI(this, 3), s5 = ScaleByPPI(this, 5);
    if (fSelected) {
      painter.setPen(accent);
      painter.setBrush(accent);
      painter.drawRect(QRect(QPoint(s5, s5), QPoint(s5 + s3, h - s5)));
    }
    focusFrame();
    if (fSelected) {
      const QRect fade(w - ScaleByPPI(this, 55), s1, ScaleByPPI(this, 55) - s1, h - 2 * s1);
      QLinearGradient gradient(fade.topLeft(), fade.topRight());
      gradient.setColorAt(0, background);
      gradient.setColorAt(1, ToQColor(PanelGradientColor));
      painter.fillRect(fade, gradient);
    }
    break;
  }
  }

  if (fImageList && fImageIndex >= 0 && fImageIndex < fImageList->Count()) {
    const QPixmap image = TKivIcons::Pixmap(fImageList->Icon(fImageIndex), fImageSize, devicePixelRatioF(), !fActivated);
    const QRect main = fMainPanel->geometry();
    int x, y;
    if (fImageLeft) {
      x = main.left() + ScaleByPPI(this, 6);
      if (fOldMarginRight >= 0) x -= contentsMargins().right() + fOldMarginRight;
      y = static_cast<int>(std::lround(main.height() / 2.0 - fImageSize / 2.0));
    } else {
      x = main.left() + static_cast<int>(std::lround(main.width() / 2.0 - fImageSize / 2.0));
      y = static_cast<int>(std::lround((main.height() - fLabel->height()) / 2.0 - fImageSize / 2.0));
    }
    painter.drawPixmap(x, y, image);
  }

  if (!fHighlightText.empty()) {
    const QRectF badge = BadgeRect();
    const qreal d = ScaleByPPI(this, 8);
    QPainterPath path;
    path.arcMoveTo(QRectF(badge.left(), badge.top(), d, d), 180);
    path.arcTo(QRectF(badge.left(), badge.top(), d, d), 180, -90);
    path.arcTo(QRectF(badge.right() - d, badge.top(), d, d), 90, -90);
    path.arcTo(QRectF(badge.right() - d, badge.bottom() - d, d, d), 0, -90);
    path.arcTo(QRectF(badge.left(), badge.bottom() - d, d, d), 270, -90);
    path.closeSubpath();
    painter.fillPath(path, QColor(100, 100, 100, 200));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::fromStdString(fHighlightText));
  }
}

void TNavigationPanel::mousePressEvent(QMouseEvent* pEvent) {
  if (!fActivated) return;
  if (OnMouseDown) OnMouseDown(this, pEvent->button());
  if (pEvent->button() == Qt::LeftButton) Click();
}

void TNavigationPanel::keyPressEvent(QKeyEvent* pEvent) {
  switch (pEvent->key()) {
  case Qt::Key_Space:
    // One key press, one click: the box is toggled without its own click.
    if (!fActivated) return;
    if (fShowCheckbox) SetChecked(!GetChecked());
    Click();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter: Click(); return;
  case Qt::Key_F2:
    if (Editable) EditCaption();
    return;
  default: QWidget::keyPressEvent(pEvent);
  }
}

void TNavigationPanel::enterEvent(QEnterEvent* pEvent) {
  QWidget::enterEvent(pEvent);
  fHot = true;
  update();
}

void TNavigationPanel::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  fHot = false;
  update();
}

void TNavigationPanel::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  if (fActivated) update();
}

void TNavigationPanel::focusOutEvent(QFocusEvent* pEvent) {
  QWidget::focusOutEvent(pEvent);
  if (fActivated) update();
}

void TNavigationPanel::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::FontChange) ApplyAutoWidth();
}

bool TNavigationPanel::event(QEvent* pEvent) {
  if (pEvent->type() == QEvent::Shortcut) {
    if (static_cast<QShortcutEvent*>(pEvent)->shortcutId() == fShortcutId && fActivated && isVisible()) Click();
    return true;
  }
  if (pEvent->type() == QEvent::Resize) {
    PlaceProgress();
    PlaceNewFeatureLabel();
  }
  return QWidget::event(pEvent);
}

bool TNavigationPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fCheckbox && (pEvent->type() == QEvent::FocusIn || pEvent->type() == QEvent::FocusOut) && fActivated)
    update();
  return QWidget::eventFilter(pWatched, pEvent);
}

// ---- TNavigationArea --------------------------------------------------------------------------------

class TNavigationResizeStrip : public QWidget {
public:
  explicit TNavigationResizeStrip(TNavigationArea* pArea) : QWidget(pArea), fArea(pArea) {
    setCursor(Qt::SizeHorCursor);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = rect();
    if (fArea->GradientColor != clNone) {
      QLinearGradient gradient(r.topLeft(), r.topRight());
      gradient.setColorAt(0, ToQColor(fArea->GradientColor));
      gradient.setColorAt(1, ToQColor(TColorHelper::ChangeLuminance(ColorToRGB(fArea->RightBorderColor), 0.15)));
      painter.fillRect(r, gradient);
    }
    if (fArea->RightBorderColor != clNone) {
      painter.setPen(ToQColor(fArea->RightBorderColor));
      painter.drawLine(r.right(), 0, r.right(), r.height());
    }
  }
  void mousePressEvent(QMouseEvent* pEvent) override {
    if (pEvent->button() != Qt::LeftButton) return;
    fDragStart = pEvent->globalPosition().toPoint().x();
    fStartWidth = fArea->width();
  }
  void mouseMoveEvent(QMouseEvent* pEvent) override {
    if (fDragStart < 0) return;
    const int width = fStartWidth + pEvent->globalPosition().toPoint().x() - fDragStart;
    fArea->setFixedWidth(std::max(width, 2 * ScaleByPPI(this, 8)));
  }
  void mouseReleaseEvent(QMouseEvent*) override { fDragStart = -1; }

private:
  TNavigationArea* fArea;
  int fDragStart = -1;
  int fStartWidth = 0;
};

TNavigationArea::TNavigationArea(QWidget* pParent) : TCompositedScrollBox(pParent) {
  // The vertical scroll bar stands on the left; the entries keep the usual direction.
  setLayoutDirection(Qt::RightToLeft);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  fContentPanel = new QWidget;
  fContentPanel->setObjectName("ContentPanel");
  fContentPanel->setLayoutDirection(Qt::LeftToRight);
  fContentLayout = new QVBoxLayout(fContentPanel);
  fContentLayout->setContentsMargins(0, 0, 0, 0);
  fContentLayout->setSpacing(2);
  fContentLayout->addStretch(1);
  setWidget(fContentPanel);
  setViewportMargins(0, 0, ScaleByPPI(this, 8), 0);
  fStrip = new TNavigationResizeStrip(this);
  verticalScrollBar()->installEventFilter(this);
}

int TNavigationArea::GetSpacing() const { return fContentLayout->spacing(); }
void TNavigationArea::SetSpacing(int pValue) { fContentLayout->setSpacing(pValue); }

int TNavigationArea::ControlCount() const { return fContentLayout->count() - 1; }

QWidget* TNavigationArea::Control(int pIndex) const {
  if (pIndex < 0 || pIndex >= ControlCount()) return nullptr;
  return fContentLayout->itemAt(pIndex)->widget();
}

void TNavigationArea::AddControl(QWidget* pControl) {
  if (!pControl) return;
  fContentLayout->insertWidget(ControlCount(), pControl);
}

int TNavigationArea::GetControlIndex(QWidget* pControl) const { return fContentLayout->indexOf(pControl); }

void TNavigationArea::SetControlIndex(QWidget* pControl, int pIndex) {
  if (GetControlIndex(pControl) < 0) return;
  fContentLayout->removeWidget(pControl);
  fContentLayout->insertWidget(std::clamp(pIndex, 0, ControlCount()), pControl);
}

QRect TNavigationArea::ResizeStripRect() const {
  const int s8 = ScaleByPPI(this, 8);
  return QRect(width() - s8, 0, s8, height());
}

void TNavigationArea::resizeEvent(QResizeEvent* pEvent) {
  TCompositedScrollBox::resizeEvent(pEvent);
  fStrip->setGeometry(ResizeStripRect());
  fStrip->raise();
}

bool TNavigationArea::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == verticalScrollBar()) {
    if (pEvent->type() == QEvent::Show && !fScrollBarVisible) {
      fScrollBarVisible = true;
      // After the size change is handled, once.
      ExecuteLater(this, [this] {
        fContentLayout->invalidate();
        fContentLayout->activate();
        ++fRealignCount;
      });
    } else if (pEvent->type() == QEvent::Hide) {
      fScrollBarVisible = false;
    }
  }
  return TCompositedScrollBox::eventFilter(pWatched, pEvent);
}

// ---- TKivCard, TKivCardPanel ------------------------------------------------------------------------

TKivCard::TKivCard(TKivCardPanel* pPanel) : QWidget(nullptr) {
  if (pPanel) pPanel->AddCard(this);
}

TKivCardPanel* TKivCard::CardPanel() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* panel = dynamic_cast<TKivCardPanel*>(w)) return panel;
  return nullptr;
}

int TKivCard::CardIndex() const {
  TKivCardPanel* panel = CardPanel();
  return panel ? panel->IndexOf(this) : -1;
}

void TKivCard::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  if (TKivCardPanel* panel = CardPanel(); panel && panel->GetStyle() == TPanelStyle::Rounded)
    SetRoundedWindowRegion(this, 4);
}

TKivCardPanel::TKivCardPanel(QWidget* pParent) : QWidget(pParent) {
  fStack = new QStackedWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->addWidget(fStack);
  ApplyMargins();
  connect(fStack, &QStackedWidget::currentChanged, this, [this](int) {
    TKivCard* previous = fLastCard;
    TKivCard* next = GetActiveCard();
    fLastCard = next;
    if (previous != next) CardChanged(previous, next);
  });
}

void TKivCardPanel::SetStyle(TPanelStyle pValue) {
  fStyle = pValue;
  update();
}

void TKivCardPanel::SetBorderStyle(TPanelBorderStyle pValue) {
  fBorderStyle = pValue;
  ApplyMargins();
  update();
}

void TKivCardPanel::ApplyMargins() {
  const int m = fBorderStyle == TPanelBorderStyle::bsNone ? 0 : ScaleByPPI(this, 1);
  layout()->setContentsMargins(m, m, m, m);
}

TKivCard* TKivCardPanel::CreateNewCard(const std::string& pCaption) {
  auto* card = new TKivCard(this);
  card->Caption = pCaption;
  return card;
}

void TKivCardPanel::AddCard(TKivCard* pCard) {
  if (pCard && fStack->indexOf(pCard) < 0) fStack->addWidget(pCard);
}

void TKivCardPanel::DeleteCard(TKivCard* pCard) {
  if (!pCard || fStack->indexOf(pCard) < 0) return;
  fStack->removeWidget(pCard);
  delete pCard;
}

int TKivCardPanel::CardCount() const { return fStack->count(); }
TKivCard* TKivCardPanel::Card(int pIndex) const { return dynamic_cast<TKivCard*>(fStack->widget(pIndex)); }
int TKivCardPanel::IndexOf(const TKivCard* pCard) const { return fStack->indexOf(const_cast<TKivCard*>(pCard)); }
TKivCard* TKivCardPanel::GetActiveCard() const { return dynamic_cast<TKivCard*>(fStack->currentWidget()); }

void TKivCardPanel::SetActiveCard(TKivCard* pCard) {
  if (pCard && fStack->indexOf(pCard) >= 0) fStack->setCurrentWidget(pCard);
}

int TKivCardPanel::GetActiveCardIndex() const { return fStack->currentIndex(); }
void TKivCardPanel::SetActiveCardIndex(int pIndex) {
  if (pIndex >= 0 && pIndex < fStack->count()) fStack->setCurrentIndex(pIndex);
}

void TKivCardPanel::NextCard() {
  if (fStack->count() > 0) fStack->setCurrentIndex((fStack->currentIndex() + 1) % fStack->count());
}

void TKivCardPanel::PreviousCard() {
  if (fStack->count() > 0) fStack->setCurrentIndex((fStack->currentIndex() + fStack->count() - 1) % fStack->count());
}

void TKivCardPanel::CardChanged(TKivCard* pPrevious, TKivCard* pNext) {
  if (TabPanel)
    for (QObject* child : TabPanel->children())
      if (auto* entry = dynamic_cast<TNavigationPanel*>(child)) entry->SetSelected(entry->FocusControl == pNext);
  update();
  if (OnCardChange) OnCardChange(this, pPrevious, pNext);
}

QRect TKivCardPanel::SelectedTabSpan() const {
  if (!TabPanel) return {};
  for (QObject* child : TabPanel->children())
    if (auto* entry = dynamic_cast<TNavigationPanel*>(child); entry && entry->GetSelected())
      return QRect(entry->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x(), 0, entry->width(), 1);
  return {};
}

void TKivCardPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(ToQColor(Color));
  painter.setPen(ToQColor(clActiveBorder));
  const QRectF frame(0.5, 0.5, width() - 1, height() - 1);
  if (fBorderStyle != TPanelBorderStyle::bsNone) {
    const qreal corner = ScaleByPPI(this, 6) / 2.0;
    if (fStyle == TPanelStyle::Rounded)
      painter.drawRoundedRect(frame, corner, corner);
    else
      painter.drawRect(frame);
  } else {
    painter.fillRect(rect(), ToQColor(Color));
  }
  // The selected tab joins the card: the frame under it is erased.
  if (QRect span = SelectedTabSpan(); !span.isEmpty()) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(ToQColor(Color));
    painter.drawLine(span.left(), 0, span.right(), 0);
  }
}

void TKivCardPanel::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  SetRoundedWindowRegion(this, 4);
}

} // namespace kiv
