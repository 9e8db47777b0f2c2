#include "ui/controls/Kiv.UI.Controls.h"

#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Form.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.StringUtils.Matching.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QAction>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kiv {

// ---- scaling ---------------------------------------------------------------------------------

namespace {
std::mutex gProviderLock;
TPPIProvider& Provider() {
  static TPPIProvider provider;
  return provider;
}
int ControlsRoundHalfEven(double pValue) { return static_cast<int>(std::nearbyint(pValue)); }
} // namespace

std::string TControlHelper::GetText(const QWidget* pControl) {
  if (!pControl) return {};
  QVariant text = pControl->property("text");
  if (text.isValid() && text.canConvert<QString>()) return text.toString().toStdString();
  return pControl->windowTitle().toStdString();
}

int TControlHelper::GetCurrentPPI(const QWidget* pControl) {
  TPPIProvider provider;
  {
    std::lock_guard g(gProviderLock);
    provider = Provider();
  }
  if (provider) return provider(pControl);
  return pControl ? pControl->logicalDpiX() : 96;
}

int TControlHelper::ScaleValueAt(int pPPI, int pValue) { return ControlsRoundHalfEven(pPPI / 96.0 * pValue); }

int TControlHelper::UnscaleValueAt(int pPPI, int pValue) {
  if (pPPI == 96) return pValue;
  return ControlsRoundHalfEven(pValue * 96.0 / pPPI);
}

int TControlHelper::ScaleValue(const QWidget* pControl, int pValue) {
  return ScaleValueAt(GetCurrentPPI(pControl), pValue);
}

int TControlHelper::UnscaleValue(const QWidget* pControl, int pValue) {
  return UnscaleValueAt(GetCurrentPPI(pControl), pValue);
}

void TControlHelper::SetPPIProvider(TPPIProvider pProvider) {
  std::lock_guard g(gProviderLock);
  Provider() = std::move(pProvider);
}

int ScaleByPPI(const QWidget* pControl, int pValue) { return TControlHelper::ScaleValue(pControl, pValue); }

// ---- deferred execution ------------------------------------------------------------------------

void ExecuteLater(QObject* pOwner, std::function<void()> pProc) {
  if (!IsMainThread()) {
    TMainThreadQueue::Queue(std::move(pProc));
    return;
  }
  if (!pOwner) throw EInvalidCast("Invalid class typecast");
  // A queued call with the owner as context is posted behind the waiting events and is dropped
  // with the owner.
  QMetaObject::invokeMethod(pOwner, [proc = std::move(pProc)] { proc(); }, Qt::QueuedConnection);
}

// ---- cursors ---------------------------------------------------------------------------------

namespace {
TCursor gScreenCursor = crDefault;

Qt::CursorShape ShapeOf(TCursor pCursor) {
  switch (pCursor) {
    case crHourGlass: return Qt::WaitCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
  }
}
} // namespace

TCursor GetScreenCursor() { return gScreenCursor; }

void SetScreenCursor(TCursor pCursor) {
  if (pCursor == gScreenCursor) return;
  if (gScreenCursor != crDefault) QGuiApplication::restoreOverrideCursor();
  if (pCursor != crDefault) QGuiApplication::setOverrideCursor(QCursor(ShapeOf(pCursor)));
  gScreenCursor = pCursor;
}

Ref<IKivWaitCursor> TKivWaitCursor::CreateAndApply(TCursor pCursor) {
  if (pCursor == crHourGlass && !IsMainThread()) pCursor = crAppStart;
  Ref<TKivWaitCursor> cursor = Make<TKivWaitCursor>();
  cursor->SetCursor(pCursor);
  return cursor;
}

void TKivWaitCursor::Apply(TCursor pCursor) {
  if (GetScreenCursor() == pCursor) return;
  fSetCursor.store(pCursor);
  fSavedCursor.store(GetScreenCursor());
  SetScreenCursor(pCursor);
}

void TKivWaitCursor::SetCursor(TCursor pCursor) {
  if (IsMainThread()) {
    Apply(pCursor);
    return;
  }
  Ref<TKivWaitCursor> self(this);
  TMainThreadQueue::Queue([self, pCursor] { self->Apply(pCursor); });
}

void TKivWaitCursor::RestoreCursor() {
  TCursor set = fSetCursor.load();
  TCursor saved = fSavedCursor.load();
  auto restore = [set, saved] {
    if (set == -1 || GetScreenCursor() != set) return;
    SetScreenCursor(saved);
  };
  if (IsMainThread())
    restore();
  else
    TMainThreadQueue::Queue(restore);
}

void TKivWaitCursor::BeforeDestruction() { RestoreCursor(); }

// ---- balloon tips ------------------------------------------------------------------------------

namespace {
QPointer<QWidget> gTip;
QPointer<QWidget> gTipControl;

QWidget* CreateTip(QWidget* pControl, const std::string& pTitle, const std::string& pText, TBalloonTipIcon pIcon,
                   int pMaxWidth) {
  auto* tip = new QWidget(pControl, Qt::ToolTip | Qt::FramelessWindowHint);
  tip->setObjectName("kivBalloonTip");
  tip->setAttribute(Qt::WA_DeleteOnClose);
  tip->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QHBoxLayout(tip);
  QStyle::StandardPixmap standard = QStyle::SP_CustomBase;
  switch (pIcon) {
    case TBalloonTipIcon::Information: standard = QStyle::SP_MessageBoxInformation; break;
    case TBalloonTipIcon::Warning: standard = QStyle::SP_MessageBoxWarning; break;
    case TBalloonTipIcon::Error: standard = QStyle::SP_MessageBoxCritical; break;
    case TBalloonTipIcon::None: break;
  }
  if (standard != QStyle::SP_CustomBase) {
    auto* icon = new QLabel(tip);
    int size = ScaleByPPI(pControl, 16);
    icon->setPixmap(tip->style()->standardIcon(standard).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
  }
  auto* label = new QLabel(tip);
  label->setObjectName("kivBalloonTipText");
  label->setTextFormat(Qt::RichText);
  QString html;
  if (!pTitle.empty()) html = "<b>" + QString::fromStdString(pTitle).toHtmlEscaped() + "</b><br>";
  html += QString::fromStdString(pText).toHtmlEscaped().replace('\n', "<br>");
  label->setText(html);
  label->setWordWrap(true);
  label->setMaximumWidth(ScaleByPPI(pControl, pMaxWidth));
  layout->addWidget(label);
  tip->adjustSize();
  QPoint anchor = pControl->mapToGlobal(QPoint(pControl->width() / 2, pControl->height() - 2));
  tip->move(anchor.x() - tip->width() / 2, anchor.y());
  return tip;
}
} // namespace

void ShowBalloonTip(QWidget* pControl, const std::string& pTitle, const std::string& pText, TBalloonTipIcon pIcon,
                    int pMaxWidth) {
  if (!pControl || !pControl->window()->isActiveWindow()) return;
  if (gTip && gTipControl == pControl) return;
  if (gTip) gTip->close();
  gTipControl = pControl;
  gTip = CreateTip(pControl, pTitle, pText, pIcon, pMaxWidth);
  TrySetFocus(pControl);
  gTip->show();
  pControl->update();
}

void HideBalloonTip(QWidget* pControl) {
  if (gTip) gTip->close();
  gTip = nullptr;
  gTipControl = nullptr;
  if (pControl) pControl->update();
}

QWidget* GetBalloonTip() { return gTip.data(); }

// ---- focus and tab order -------------------------------------------------------------------------

namespace {
// The page of a tab widget that pControl is, or null.
QTabWidget* ControlsTabWidgetOfPage(QWidget* pPage) {
  auto* stack = dynamic_cast<QStackedWidget*>(pPage->parentWidget());
  if (!stack) return nullptr;
  auto* tabs = dynamic_cast<QTabWidget*>(stack->parentWidget());
  return tabs && tabs->indexOf(pPage) >= 0 ? tabs : nullptr;
}

bool CanFocus(QWidget* pControl) {
  return pControl->isVisible() && pControl->isEnabled() && pControl->focusPolicy() != Qt::NoFocus;
}

std::vector<QWidget*> ChildWidgets(const QWidget* pContainer) {
  std::vector<QWidget*> result;
  for (QObject* child : pContainer->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) result.push_back(w);
  return result;
}
} // namespace

void TrySetFocus(QWidget* pControl) {
  if (!pControl) return;
  if (ControlsTabWidgetOfPage(pControl)) {
    QWidget* first = FindChildControl(pControl, [](QWidget* w) { return CanFocus(w); });
    if (first) first->setFocus(Qt::TabFocusReason);
    return;
  }
  if (CanFocus(pControl)) pControl->setFocus(Qt::OtherFocusReason);
}

void ShowAndSelectTabSheet(QWidget* pControl) {
  if (!pControl) return;
  pControl->show();
  for (QWidget* w = pControl; w; w = w->parentWidget()) {
    if (QTabWidget* tabs = ControlsTabWidgetOfPage(w)) {
      tabs->setCurrentWidget(w); // the tab widget signals the change itself
      return;
    }
  }
}

void ArrangeTabOrder(QWidget* pContainer) {
  if (!pContainer) return;
  std::vector<QWidget*> sorted;
  for (QWidget* child : ChildWidgets(pContainer)) {
    auto at = std::find_if(sorted.begin(), sorted.end(), [child](QWidget* s) {
      return s->y() > child->y() || (s->y() == child->y() && s->x() > child->x());
    });
    sorted.insert(at, child);
    ArrangeTabOrder(child);
  }
  if (sorted.size() < 2) return;
  // Qt 6.4 ignores setTabOrder(a, b) while a is the last widget of the window's focus chain; a
  // stand-in at the end keeps every child off that place.
  auto* sentinel = new QWidget(pContainer);
  sentinel->setFocusPolicy(Qt::TabFocus);
  for (size_t i = 1; i < sorted.size(); ++i) QWidget::setTabOrder(sorted[i - 1], sorted[i]);
  delete sentinel;
}

bool SelectNextControl(QWidget* pContainer, QWidget* pCurrent, bool pForward, bool pCheckTabStop) {
  if (!pContainer) return false;
  QWidget* start = pCurrent && ContainsControl(pContainer, pCurrent) ? pCurrent : pContainer;
  for (QWidget* w = pForward ? start->nextInFocusChain() : start->previousInFocusChain(); w && w != start;
       w = pForward ? w->nextInFocusChain() : w->previousInFocusChain()) {
    if (!ContainsControl(pContainer, w) || !CanFocus(w)) continue;
    if (pCheckTabStop && !(w->focusPolicy() & Qt::TabFocus)) continue;
    w->setFocus(pForward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}

// ---- searching ---------------------------------------------------------------------------------

QWidget* FindChildControl(QWidget* pContainer, const std::function<bool(QWidget*)>& pMatches) {
  if (!pContainer) return nullptr;
  for (QWidget* child : ChildWidgets(pContainer)) {
    if (pMatches(child)) return child;
    if (QWidget* found = FindChildControl(child, pMatches)) return found;
  }
  return nullptr;
}

namespace {
void CollectChildControls(QWidget* pContainer, const std::function<bool(QWidget*)>& pMatches,
                          std::vector<QWidget*>& pResult) {
  for (QWidget* child : ChildWidgets(pContainer)) {
    if (pMatches(child))
      pResult.push_back(child);
    else
      CollectChildControls(child, pMatches, pResult);
  }
}
} // namespace

std::vector<QWidget*> FindChildControls(QWidget* pContainer, const std::function<bool(QWidget*)>& pMatches) {
  std::vector<QWidget*> result;
  if (pContainer) CollectChildControls(pContainer, pMatches, result);
  return result;
}

bool ContainsControl(const QWidget* pContainer, const QWidget* pControl) {
  if (!pContainer || !pControl) return false;
  for (QWidget* child : ChildWidgets(pContainer))
    if (child == pControl || ContainsControl(child, pControl)) return true;
  return false;
}

bool HasParentOfClass(const QWidget* pControl, const std::function<bool(const QWidget*)>& pIsOfClass) {
  for (const QWidget* w = pControl ? pControl->parentWidget() : nullptr; w; w = w->parentWidget())
    if (pIsOfClass(w)) return true;
  return false;
}

QWidget* GetLowestChild(const QWidget* pContainer) {
  QWidget* lowest = nullptr;
  int bottom = 0;
  if (!pContainer) return nullptr;
  for (QWidget* child : ChildWidgets(pContainer)) {
    if (child->isHidden()) continue;
    int b = child->y() + child->height() + child->contentsMargins().bottom();
    if (!lowest || b > bottom) {
      lowest = child;
      bottom = b;
    }
  }
  return lowest;
}

int GetChildrenBottom(const QWidget* pContainer) {
  QWidget* lowest = GetLowestChild(pContainer);
  return lowest ? lowest->y() + lowest->height() + lowest->contentsMargins().bottom() : 1;
}

// ---- geometry ----------------------------------------------------------------------------------

bool ContainsScreenPoint(const QWidget* pControl, const QPoint& pScreenPoint) {
  if (!pControl || !pControl->window()->windowHandle()) return false;
  return QRect(pControl->mapToGlobal(QPoint(0, 0)), pControl->size()).contains(pScreenPoint);
}

bool IsMouseOverControl(const QWidget* pControl) { return ContainsScreenPoint(pControl, QCursor::pos()); }

void SetRoundedWindowRegion(QWidget* pControl, int pCorner) {
  if (!pControl) return;
  double radius = ScaleByPPI(pControl, pCorner) / 2.0;
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, pControl->width() + 1, pControl->height() + 1), radius, radius);
  pControl->setMask(QRegion(path.toFillPolygon().toPolygon()));
  pControl->update();
}

void GrowParentHeights(QWidget* pControl, int pDelta) {
  if (!pControl) return;
  for (QWidget* w = pControl->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
    w->resize(w->width(), w->height() + pDelta);
}

void ExtendParentScrollRange(QWidget* pControl, int pHorizontal, int pVertical) {
  for (QWidget* w = pControl ? pControl->parentWidget() : nullptr; w; w = w->parentWidget()) {
    auto* area = dynamic_cast<QScrollArea*>(w);
    if (!area) continue;
    if (!area->widgetResizable() && area->widget())
      area->widget()->resize(area->widget()->width() + pHorizontal, area->widget()->height() + pVertical);
    return;
  }
}

void CenterControlVertically(QWidget* pControl) {
  QWidget* parent = pControl ? pControl->parentWidget() : nullptr;
  if (!parent) return;
  if (QLayout* layout = parent->layout(); layout && layout->indexOf(pControl) >= 0) {
    Qt::Alignment horizontal = layout->itemAt(layout->indexOf(pControl))->alignment() & Qt::AlignHorizontal_Mask;
    layout->setAlignment(pControl, horizontal | Qt::AlignVCenter);
    return;
  }
  pControl->move(pControl->x(), ControlsRoundHalfEven(parent->height() / 2.0 - pControl->height() / 2.0));
}

// ---- conversions -------------------------------------------------------------------------------

TShiftState DragKeyStateToShiftState(uint32_t pKeyState) {
  TShiftState result;
  if (pKeyState & 0x01) result.Include(TShiftStateFlag::ssLeft);
  if (pKeyState & 0x02) result.Include(TShiftStateFlag::ssRight);
  if (pKeyState & 0x04) result.Include(TShiftStateFlag::ssShift);
  if (pKeyState & 0x08) result.Include(TShiftStateFlag::ssCtrl);
  if (pKeyState & 0x10) result.Include(TShiftStateFlag::ssMiddle);
  if (pKeyState & 0x20) result.Include(TShiftStateFlag::ssAlt);
  return result;
}

void SetCheckedWithoutClick(QAbstractButton* pButton, bool pChecked) {
  if (!pButton) return;
  QSignalBlocker block(pButton);
  pButton->setChecked(pChecked);
}

std::string StripRichTextMarkup(const std::string& pText) {
  std::string text = RegExReplace(pText, R"([\{\}])", "", false, false);
  return RegExReplace(text, R"(\\\w+\W)", "", false, false);
}

void SetRichEditText(QTextEdit* pEdit, const std::string& pText) {
  if (!pEdit) return;
  pEdit->setAcceptRichText(false);
  pEdit->setPlainText(QString::fromStdString(StripRichTextMarkup(pText)));
}

int32_t GetStyledColor(const QWidget* pControl) {
  if (!pControl) return 0;
  QColor c = pControl->palette().color(pControl->backgroundRole());
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QFont GetControlFont(const QWidget* pControl) { return pControl ? pControl->font() : QApplication::font(); }

QSize AverageCharSize(const QFont& pFont) {
  QFontMetrics metrics(pFont);
  QSize extent = metrics.size(Qt::TextSingleLine, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return QSize(extent.width() / 52, extent.height());
}

// ---- TSingleControlDialog ----------------------------------------------------------------

namespace {

// Places the children of the window as the dialog's aligned layout does: the message at the top,
// the button row at the bottom, the control in between; the row's buttons from the right.
class TSingleControlLayout : public QObject {
public:
  TSingleControlLayout(QWidget* pDialog, QLabel* pLabel, QWidget* pControl, QWidget* pPanel, int pMargin)
      : QObject(pDialog), fDialog(pDialog), fLabel(pLabel), fControl(pControl), fPanel(pPanel), fMargin(pMargin) {
    pDialog->installEventFilter(this);
  }
  void Arrange() {
    const int w = fDialog->width(), h = fDialog->height(), m = fMargin;
    int top = 0;
    if (fLabel) {
      int lh = fLabel->heightForWidth(std::max(1, w - 2 * m));
      fLabel->setGeometry(m, m, std::max(0, w - 2 * m), lh);
      top = m + lh + m;
    }
    int bottom = h;
    if (fPanel) {
      fPanel->setGeometry(m, h - m - fPanel->height(), std::max(0, w - 2 * m), fPanel->height());
      bottom = fPanel->y();
      ArrangePanel();
    }
    if (fControl) {
      int cb = static_cast<int>(std::lround(1.5 * m));
      fControl->setGeometry(m, top, std::max(0, w - 2 * m), std::max(0, bottom - cb - top));
    }
  }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pWatched == fDialog && (pEvent->type() == QEvent::Resize || pEvent->type() == QEvent::Show)) Arrange();
    return false;
  }

private:
  // Buttons aligned right keep their order from the right edge; those aligned left from the left.
  void ArrangePanel() {
    int right = fPanel->width(), left = 0;
    const int bh = fPanel->height();
    for (QObject* o : fPanel->children()) {
      auto* b = qobject_cast<QWidget*>(o);
      if (!b || b->isHidden()) continue;
      int gap = b->property("kivRightGap").toInt();
      if (b->property("kivAlignRight").toBool()) {
        right -= gap + b->width();
        b->setGeometry(right, 0, b->width(), bh);
      } else {
        b->setGeometry(left, 0, b->width(), bh);
        left += b->width() + gap;
      }
    }
  }
  QWidget* fDialog;
  QLabel* fLabel;
  QWidget* fControl;
  QWidget* fPanel;
  int fMargin;
};

} // namespace

TSingleControlDialog::TSingleControlDialog(QWidget* pControl, TKIVForm* pDialog, std::vector<QAction*> pActions)
    : fAdditionalActions(std::move(pActions)) {
  if (pDialog) {
    fDialog = pDialog;
  } else {
    fDialog = new TKIVForm(nullptr);
    fDialog->SetPosition(TFormPosition::poScreenCenter);
    fDialog->SetBorderStyle(TBorderStyle::bsSizeable);
    fDialog->SetPreserveFormSettings(false);
    fDialog->setWindowTitle(QString::fromStdString(GetApplicationTitle()));
    if (TKIVForm* main = TKIVForm::MainForm()) fDialog->setFont(main->font());
    fOwnsDialog = true;
  }
  CommitButtonCaption = TLocalization::Translate("OK");
  CancelButtonCaption = TLocalization::Translate("Cancel");
  SetControl(pControl);
}

TSingleControlDialog::~TSingleControlDialog() {
  if (fControl && fOwnsDialog && fControl->parentWidget() == fDialog) fControl->setParent(nullptr);
  if (fOwnsDialog) delete fDialog;
}

void TSingleControlDialog::SetControl(QWidget* pControl) {
  fControl = pControl;
  if (!pControl) return;
  pControl->setParent(fDialog);
  fControlWidth = pControl->width();
  fControlHeight = pControl->height();
  if (fOwnsDialog) {
    TKIVForm::SetHelpContext(fDialog, TKIVForm::GetHelpContext(pControl));
    TKIVForm::SetHelpKeyword(fDialog, TKIVForm::GetHelpKeyword(pControl));
  }
}

std::string TSingleControlDialog::GetTitle() const { return fDialog->windowTitle().toStdString(); }
void TSingleControlDialog::SetTitle(const std::string& pTitle) { fDialog->setWindowTitle(QString::fromStdString(pTitle)); }

int TSingleControlDialog::Show() {
  const QSize a = AverageCharSize(fDialog->font());
  const int m = ScaleByPPI(fDialog, 9);
  QLabel* label = nullptr;
  int controlTop = 0;
  if (!MessageText.empty()) {
    label = new QLabel(QString::fromStdString(MessageText), fDialog);
    label->setObjectName("MessageLabel");
    label->setWordWrap(true);
    fCreated.push_back(label);
    fPromptLeft = m;
    fPromptWidth = fControlWidth;
    controlTop = m + label->heightForWidth(std::max(1, fControlWidth)) + 5;
  }
  const int bottomMargin = static_cast<int>(std::lround(1.5 * m));
  fButtonTop = controlTop + fControlHeight + bottomMargin + m;
  fButtonWidth = 16 * a.width();
  const int bh = static_cast<int>(std::lround(14.0 * a.height() / 8));
  const int controlLeft = m;
  int clientWidth = std::max({4 * m + 2 * fButtonWidth, 2 * controlLeft + fControlWidth, 2 * fPromptLeft + fPromptWidth});
  int clientHeight = std::max(m + fButtonTop + bh, controlTop + fControlHeight + bh + m);

  QWidget* panel = nullptr;
  if (!CommitButtonCaption.empty() || !CancelButtonCaption.empty() || !fAdditionalActions.empty()) {
    panel = new QWidget(fDialog);
    panel->setObjectName("ButtonPanel");
    panel->resize(clientWidth - 2 * m, bh);
    fCreated.push_back(panel);
    auto addButton = [&](QPushButton* pButton, const char* pName, const std::string& pCaption, int pResult) {
      pButton->setObjectName(pName);
      pButton->setText(QString::fromStdString(pCaption));
      pButton->resize(fButtonWidth, bh);
      pButton->setProperty("kivAlignRight", true);
      QObject::connect(pButton, &QPushButton::clicked, fDialog, [this, pResult] { fDialog->done(pResult); });
    };
    // Right-aligned buttons are placed from the right edge in creation order: Cancel first.
    if (!CancelButtonCaption.empty()) {
      auto* cancel = new QPushButton(panel);
      addButton(cancel, "CancelButton", CancelButtonCaption, mrCancel);
      cancel->setAutoDefault(false);
    }
    if (!CommitButtonCaption.empty()) {
      auto* ok = new QPushButton(panel);
      addButton(ok, "OkButton", CommitButtonCaption, mrOk);
      ok->setProperty("kivRightGap", CancelButtonCaption.empty() ? 0 : m);
      ok->setDefault(true);
    }
    for (QAction* action : fAdditionalActions) {
      const int count = static_cast<int>(panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
      auto* button = new TButtonEx(panel);
      QString name = action->objectName();
      button->setObjectName(name + "Button" + QString::number(count));
      button->setText(action->text());
      button->setEnabled(action->isEnabled());
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
      QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
      });
      int width = fButtonWidth;
      if (AutoSizeAdditionalActionsButtons)
        width = std::max(fButtonWidth, 2 * a.width() + QFontMetrics(fDialog->font()).horizontalAdvance(action->text()));
      button->SetAutoSize(false);
      button->resize(width, bh);
      button->setProperty("kivRightGap", m);
    }
  }
  auto* layout = new TSingleControlLayout(fDialog, label, fControl, panel, m);
  fDialog->resize(clientWidth, clientHeight);
  layout->Arrange();

  fOriginalDialogOnShowEvent = fDialog->OnShow;
  fDialog->OnShow = [this](QObject*) { DialogShown(); };
  int result = fDialog->ShowModal();
  fDialog->OnShow = fOriginalDialogOnShowEvent;
  delete layout;
  return result == 0 ? mrCancel : result;
}

void TSingleControlDialog::DialogShown() {
  if (fOriginalDialogOnShowEvent) fOriginalDialogOnShowEvent(fDialog);
  if (!fControl) return;
  const QSize min = fControl->minimumSize();
  int minHeight = fDialog->height() + min.height() - fControl->height();
  int minWidth = std::max({fDialog->width() + min.width() - fControl->width(), 2 * fButtonWidth + 36,
                           2 * fPromptLeft + fPromptWidth});
  fDialog->setMinimumSize(std::max(0, minWidth), std::max(0, minHeight));
}

int TSingleControlDialog::ShowDialog(QWidget* pControl, const std::string& pMessage, const std::string& pTitle,
                                     TKIVForm* pDialog) {
  return ShowDialog(pControl, pMessage, pTitle, pDialog, TLocalization::Translate("OK"));
}

int TSingleControlDialog::ShowDialog(QWidget* pControl, const std::string& pMessage, const std::string& pTitle,
                                     TKIVForm* pDialog, const std::string& pCommitButtonCaption) {
  return ShowDialog(pControl, pMessage, pTitle, pDialog, pCommitButtonCaption, TLocalization::Translate("Cancel"), {});
}

int TSingleControlDialog::ShowDialog(QWidget* pControl, const std::string& pMessage, const std::string& pTitle,
                                     TKIVForm* pDialog, const std::string& pCommitButtonCaption,
                                     const std::string& pCancelButtonCaption, std::vector<QAction*> pActions) {
  TSingleControlDialog dialog(pControl, pDialog, std::move(pActions));
  dialog.MessageText = pMessage;
  if (!pTitle.empty()) dialog.SetTitle(pTitle);
  dialog.CommitButtonCaption = pCommitButtonCaption;
  dialog.CancelButtonCaption = pCancelButtonCaption;
  return dialog.Show();
}

int TSingleControlDialog::ShowListBoxDialog(const std::vector<std::string>& pStrings, int& pIndex,
                                            const std::string& pMessage, const std::string& pTitle,
                                            TKIVForm* pDialog) {
  TSingleControlDialog dialog(nullptr, pDialog, {});
  auto* list = new QListWidget(dialog.Dialog());
  list->setObjectName("ListBox");
  for (const std::string& s : pStrings) list->addItem(QString::fromStdString(s));
  list->setCurrentRow(pIndex);
  list->setMinimumSize(300, 80);
  dialog.SetControl(list);
  dialog.MessageText = pMessage;
  if (!pTitle.empty()) dialog.SetTitle(pTitle);
  int result = dialog.Show();
  pIndex = list->currentRow();
  // The list belongs to the window and goes with it.
  if (dialog.fOwnsDialog) dialog.fControl = nullptr;
  return result;
}

} // namespace kiv
