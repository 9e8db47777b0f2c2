#include "ui/controls/Kiv.UI.ToggleControlAction.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <QSplitter>
#include <QToolButton>

#include <limits>
#include <utility>

namespace kiv {

namespace {

QSplitter* SplitterOf(QWidget* pControl) { return pControl ? qobject_cast<QSplitter*>(pControl->parentWidget()) : nullptr; }

// Whether a layout of the parent places the control (then its geometry is the layout's business).
bool PlacedByLayout(QWidget* pControl) {
  QWidget* parent = pControl->parentWidget();
  return parent && parent->layout() && parent->layout()->indexOf(pControl) >= 0;
}

} // namespace

TToggleControlAction::TToggleControlAction(const std::string& pName, const QString& pCaption, QObject* pOwner)
    : QAction(pCaption, pOwner) {
  setObjectName(QString::fromStdString(pName));
  setCheckable(true);
  QObject::connect(this, &QAction::toggled, this, [this](bool pChecked) {
    if (fSyncing || !fControl || pChecked == !fControl->isHidden()) return;
    ToggleVisibility();
  });
}

TToggleControlAction::~TToggleControlAction() {
  if (fCloseButton) delete fCloseButton.data();
}

TToggleControlAction* TToggleControlAction::Attach(QWidget* pControl, const std::string& pName, const QString& pCaption,
                                                   const QString& pHint, QObject* pOwner, bool pDefaultVisible,
                                                   bool pShowCloseButton, std::function<TKivGlobalOptions*()> pOptions) {
  auto* action = new TToggleControlAction(pName, pCaption, pOwner);
  action->OptionsSource = std::move(pOptions);
  action->setStatusTip(pHint);
  action->setToolTip(pHint);
  action->SetShowCloseButton(pShowCloseButton);
  action->SetControl(pControl, pDefaultVisible);
  return action;
}

std::string TToggleControlAction::Key(const std::string& pProperty) const {
  return "TToggleControlAction." + objectName().toStdString() + "." + pProperty;
}

void TToggleControlAction::SetControl(QWidget* pControl, bool pDefaultVisible) {
  if (fControl == pControl) return;
  if (fControl) fControl->removeEventFilter(this);
  if (fWatchedWindow) fWatchedWindow->removeEventFilter(this);
  fControl = pControl;
  if (!fControl) return;
  fControl->installEventFilter(this);
  fWatchedWindow = fControl->window();
  if (fWatchedWindow && fWatchedWindow != fControl) fWatchedWindow->installEventFilter(this);
  // The bounds of a control on screen stand until stored ones are read; one never shown has none
  // yet to keep.
  fBoundsKnown = false;
  RefreshBounds();
  RestoreProperties(pDefaultVisible);
  UpdateCloseButton();
  if (OnAfterToggle) OnAfterToggle(*this);
}

void TToggleControlAction::RestoreProperties(bool pDefaultVisible) {
  if (!fControl) return;
  bool visible = pDefaultVisible;
  // Without stored bounds the control keeps what its layout gives it.
  bool stored = false;
  Ref<TKivGlobalOptions> options = OptionsSource ? Ref<TKivGlobalOptions>(OptionsSource()) : TKivGlobalOptions::Instance();
  if (options) {
    visible = options->ReadBool(Key("Visible"), pDefaultVisible);
    for (auto [name, value] : {std::pair{"Left", &fLeft}, std::pair{"Top", &fTop}, std::pair{"Width", &fWidth},
                               std::pair{"Height", &fHeight}})
      if (const int read = options->ReadInteger(Key(name), std::numeric_limits<int>::min());
          read != std::numeric_limits<int>::min()) {
        *value = read;
        stored = fBoundsKnown = true;
      }
  }
  fSyncing = true;
  fControl->setVisible(visible);
  setChecked(visible);
  fSyncing = false;
  fPendingFit = false;
  if (visible && stored) ApplyBounds();
}

void TToggleControlAction::StoreProperties() {
  Ref<TKivGlobalOptions> options = OptionsSource ? Ref<TKivGlobalOptions>(OptionsSource()) : TKivGlobalOptions::Instance();
  if (!options || !fControl) return;
  options->WriteBool(Key("Visible"), !fControl->isHidden());
  RefreshBounds();
  if (!fBoundsKnown) return;
  options->WriteInteger(Key("Left"), ControlLeft());
  options->WriteInteger(Key("Top"), ControlTop());
  options->WriteInteger(Key("Width"), ControlWidth());
  options->WriteInteger(Key("Height"), ControlHeight());
}

void TToggleControlAction::RefreshBounds() {
  // Only a control on screen has bounds of its own; a hidden one keeps its last known ones.
  if (fControl && fControl->isVisible()) {
    ReadBounds();
    fBoundsKnown = true;
  }
}

void TToggleControlAction::ReadBounds() {
  fLeft = TControlHelper::UnscaleValue(fControl, fControl->x());
  fTop = TControlHelper::UnscaleValue(fControl, fControl->y());
  fWidth = TControlHelper::UnscaleValue(fControl, fControl->width());
  fHeight = TControlHelper::UnscaleValue(fControl, fControl->height());
}

int TToggleControlAction::ControlLeft() {
  RefreshBounds();
  return fLeft;
}
int TToggleControlAction::ControlTop() {
  RefreshBounds();
  return fTop;
}
int TToggleControlAction::ControlWidth() {
  RefreshBounds();
  return fWidth;
}
int TToggleControlAction::ControlHeight() {
  RefreshBounds();
  return fHeight;
}

void TToggleControlAction::SetControlLeft(int pValue) {
  fLeft = pValue;
  ApplyBounds();
}
void TToggleControlAction::SetControlTop(int pValue) {
  fTop = pValue;
  ApplyBounds();
}
void TToggleControlAction::SetControlWidth(int pValue) {
  fWidth = pValue;
  ApplyBounds();
}
void TToggleControlAction::SetControlHeight(int pValue) {
  fHeight = pValue;
  ApplyBounds();
}

void TToggleControlAction::ApplyBounds() {
  if (!fControl || fControl->isHidden()) return;
  if (QSplitter* splitter = SplitterOf(fControl)) {
    // A splitter not on screen has no room to share yet (its card or window was not shown): the
    // pane gets its size when it comes on screen.
    fPendingFit = !fControl->isVisible();
    if (fPendingFit) return;
    FitPane(*splitter);
    // A pane that just came back is laid out once more when the events run (its handle comes
    // with it): its size is set again after that.
    QTimer::singleShot(0, this, [this] {
      if (!fControl || fControl->isHidden()) return;
      if (QSplitter* later = SplitterOf(fControl)) FitPane(*later);
    });
    return;
  }
  if (PlacedByLayout(fControl)) return;
  fControl->setGeometry(TControlHelper::ScaleValue(fControl, fLeft), TControlHelper::ScaleValue(fControl, fTop),
                        TControlHelper::ScaleValue(fControl, fWidth), TControlHelper::ScaleValue(fControl, fHeight));
}

void TToggleControlAction::FitPane(QSplitter& pSplitter) {
  // The pane's size along the splitter; the neighbouring pane gives or takes the room.
  const int index = pSplitter.indexOf(fControl);
  const int wanted = TControlHelper::ScaleValue(fControl, pSplitter.orientation() == Qt::Horizontal ? fWidth : fHeight);
  if (index < 0 || index >= pSplitter.count() || wanted <= 0) return;
  int other = -1;
  for (int i = index + 1; i < pSplitter.count() && other < 0; ++i)
    if (!pSplitter.widget(i)->isHidden()) other = i;
  for (int i = index - 1; i >= 0 && other < 0; --i)
    if (!pSplitter.widget(i)->isHidden()) other = i;
  // The sizes the splitter reports add up to the room it shares (the first pass may be scaled to
  // it when a pane or handle just appeared; the second then holds).
  for (int pass = 0; pass < 2; ++pass) {
    QList<int> sizes = pSplitter.sizes();
    if (sizes[index] == wanted) return;
    if (other >= 0) sizes[other] = std::max(0, sizes[other] + sizes[index] - wanted);
    sizes[index] = wanted;
    pSplitter.setSizes(sizes);
  }
}

void TToggleControlAction::ToggleVisibility() {
  if (!fControl) return;
  fSyncing = true;
  if (!fControl->isHidden()) {
    RefreshBounds();
    fControl->hide();
  } else {
    fControl->show();
    ApplyBounds();
  }
  setChecked(!fControl->isHidden());
  fSyncing = false;
  StoreProperties();
  if (OnAfterToggle) OnAfterToggle(*this);
}

void TToggleControlAction::SetControlVisible(bool pValue) {
  if (fControl && pValue == fControl->isHidden()) ToggleVisibility();
}

void TToggleControlAction::SetShowCloseButton(bool pValue) {
  if (fShowCloseButton == pValue) return;
  fShowCloseButton = pValue;
  UpdateCloseButton();
}

void TToggleControlAction::UpdateCloseButton() {
  if (fCloseButton) delete fCloseButton.data();
  if (!fShowCloseButton || !fControl) return;
  fCloseButton = new QToolButton(fControl);
  fCloseButton->setObjectName(objectName() + "CloseButton");
  fCloseButton->setAutoRaise(true);
  fCloseButton->setFocusPolicy(Qt::NoFocus);
  fCloseButton->setIcon(TKivIcons::Get("window-close"));
  const int side = ScaleByPPI(fControl, 16);
  fCloseButton->setFixedSize(side, side);
  fCloseButton->setIconSize(QSize(ScaleByPPI(fControl, 12), ScaleByPPI(fControl, 12)));
  fCloseButton->setToolTip(statusTip().isEmpty() ? text() : statusTip());
  QObject::connect(fCloseButton, &QToolButton::clicked, this, [this] { SetControlVisible(false); });
  PlaceCloseButton();
  fCloseButton->show();
  fCloseButton->raise();
}

void TToggleControlAction::PlaceCloseButton() {
  if (!fCloseButton || !fControl) return;
  const int margin = ScaleByPPI(fControl, 4);
  int right = fControl->width() - margin;
  // A vertical scroll bar at the right edge keeps the button to its left.
  for (QScrollBar* bar : fControl->findChildren<QScrollBar*>())
    if (bar->orientation() == Qt::Vertical && bar->isVisible()) {
      const QPoint at = bar->mapTo(fControl, QPoint(0, 0));
      if (at.x() + bar->width() >= fControl->width() - 1 && at.y() <= margin + fCloseButton->height())
        right = std::min(right, at.x() - 1);
    }
  fCloseButton->move(right - fCloseButton->width(), margin);
  fCloseButton->raise();
}

bool TToggleControlAction::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fControl) {
    switch (pEvent->type()) {
      case QEvent::Resize:
      case QEvent::LayoutRequest:
        PlaceCloseButton();
        break;
      case QEvent::Show:
        if (fPendingFit) ApplyBounds();
        break;
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
        // Shown or hidden by other code: the check mark follows.
        if (!fSyncing) {
          fSyncing = true;
          setChecked(!fControl->isHidden());
          fSyncing = false;
        }
        break;
      default:
        break;
    }
  } else if (pWatched == fWatchedWindow && pEvent->type() == QEvent::Close) {
    StoreProperties();
  }
  return QAction::eventFilter(pWatched, pEvent);
}

} // namespace kiv
