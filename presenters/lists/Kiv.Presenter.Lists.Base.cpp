/*
 * Drives a virtual tree control as the list of rows for one shown element. A worker computes the
 * rows, FillList puts them into the control, and later add, remove, change and finish reports
 * gather in a queue that is applied in batches on the main thread. A mapper ties row items to
 * their nodes and serves filling, removal, state queries and export alike. Costly columns and long
 * lists are sorted in two stages: workers read values or keys, then the main thread orders the
 * nodes. Work items refer back to the presenter, so Dispose has to run before the presenter can
 * go.
 */
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/lists/Kiv.Presenter.Lists.ColumnsMapper.h"

#include "export/Kiv.Hierarchical.Exporting.HTML.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.ParallelWork.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/core/Kiv.Resources.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "columns/Kiv.ViewTypes.Columns.Media.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"

#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "presenters/lists/Kiv.UI.VirtualTreeThumbnailView.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"
#include "lib/concurrency/Kiv.Generics.h"

#include <sys/stat.h>

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <QStyleOptionViewItem>

#include <QStyleOptionViewItem>

namespace kiv {

using V = TViewType;

namespace {

// Ctrl+F on the list opens its filter bar (the window's own Ctrl+F then stays away), and the
// toggle button follows the list's size.
class TFilterPanelHooks : public QObject {
public:
  // Called for the KeyPress only, not for the ShortcutOverride that Qt sends ahead of it, so one
  // stroke opens the bar once.
  std::function<void()> OnShow;
  std::function<void()> OnGeometry;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    switch (pEvent->type()) {
    // Qt asks with ShortcutOverride before it looks for a matching shortcut. Accepting it makes
    // the stroke arrive here as an ordinary KeyPress; without this case a Ctrl+F shortcut of the
    // window would win.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(pEvent);
      // The keypad flag is masked out and the rest must equal Ctrl exactly, so Ctrl+Shift+F passes
      // through to other handlers.
      if (key->key() == Qt::Key_F && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        key->accept();
        if (pEvent->type() == QEvent::KeyPress && OnShow) OnShow();
        return true;
      }
      break;
    }
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::LayoutRequest:
      // Geometry events are only watched: the break leads to the base class call, which lets the
      // list handle its own resizing.
      if (OnGeometry) OnGeometry();
      break;
    default: break;
    }
    return QObject::eventFilter(pWatched, pEvent);
  }
};

// Ctrl+wheel over the rows zooms to tiles; the toggle follows the list's size.
class TThumbnailHooks : public QObject {
public:
  // Returns true when the turn was used for zooming. The event is then swallowed, so the rows do
  // not scroll as well.
  std::function<bool(int pDelta, Qt::KeyboardModifiers pModifiers)> OnWheel;
  std::function<void()> OnGeometry;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    switch (pEvent->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(pEvent);
      if (OnWheel && OnWheel(wheel->angleDelta().y(), wheel->modifiers())) {
        wheel->accept();
        return true;
      }
      break;
    }
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::LayoutRequest:
      if (OnGeometry) OnGeometry();
      break;
    default: break;
    }
    return QObject::eventFilter(pWatched, pEvent);
  }
};

} // namespace

// Makes a long list wait longer before it is sorted again, because each sort of it costs more. The
// limits are exclusive: 50000 rows still give 500, 50001 give 1000, and 200001 give 2000.
int32_t GetResortDelay(uint32_t pTopLevelRows) {
  if (pTopLevelRows > 200000) return 2000;
  if (pTopLevelRows > 50000) return 1000;
  return 500;
}

// Connects the control to the presenter. The view must not be null, since it is used at once. The
// callbacks set here capture the presenter as a raw pointer, which holds no reference; Dispose
// therefore has to take them off the view before the presenter ends.
template <class T>
TKivBaseListPresenter<T>::TKivBaseListPresenter(Ref<IPresenterManager<T>> pPresenterManager,
                                                const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                Ref<IListViewModelProvider> pViewModelProvider)
    : TRaziRovorAzidodovirPresenter<T>(std::move(pPresenterManager), pPresenterID), fView(pView),
      fObservers(Make<TObservable<Ref<ISelectedSizeData>>>()), fMarkStateObservable(Make<TMarkStateObservable>()),
      fModelViewMapper(Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(pView)),
      fViewModelProvider(std::move(pViewModelProvider)), fUpdateQueue(Make<TUpdateQueue<Ref<IMetaDataFormatter>>>()) {
  TListViewTypeColumnsMapper::Register();
  fCommonEvents = Make<TVTCommonEvents>(fView, this, nullptr);
  fCommonEvents->OnKeyDown = [this](int pKey, Qt::KeyboardModifiers pModifiers) { return KeyDown(pKey, pModifiers); };
  // The aggregators hold the presenter only through the raw pointer: Dispose stops them first.
  fUpdateAggregator = Make<TUpdateAggregator>([this] { ProcessUpdateQueueBudgeted(); }, false, 500, true);
  // Serves the cases where a full refresh cannot run on the spot: the end of a scan told by
  // another thread, and the removal of an element that is already being destroyed.
  fFullRefreshAggregator =
      Make<TUpdateAggregator>([this] { Update(this->GetCurrentHierarchicalObject(), TUpdateLevel::ualFull); }, false, 500, true);
  fView->SetOption(toMultiSelect, true);
  fView->SetOption(toFullRowSelect, true);
  fView->SetOption(hoVisible, true);
  fView->SetOption(hoShowSortGlyphs, true);
  fView->OnGetText = [this](PVirtualNode pNode, int pColumn) {
    // A column the rows cannot fill (a stored set may name one) stays empty; the exception would
    // otherwise leave the control in the middle of its painting.
    try {
      return GetCellText(pNode, pColumn);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
      return std::string();
    }
  };
  fView->OnCompareNodes = [this](PVirtualNode a, PVirtualNode b, int pColumn) { return CompareNodes(a, b, pColumn); };
  fView->OnGetSortKey = [this](PVirtualNode pNode, int pColumn, TSortKey& pKey) { return GetSortKey(pNode, pColumn, pKey); };
  fView->OnHeaderClick = [this](int pColumn) { HeaderClick(pColumn); };
  fView->OnSelectionChanged = [this] { SelectionChanged(); };
  // KeyDown changes many check boxes in one go and sets fCheckingSelection meanwhile. The single
  // changes then stay silent, and KeyDown tells the observers once at its end.
  fView->OnChecked = [this](PVirtualNode) {
    if (!fCheckingSelection) fMarkStateObservable->Notify(TMarkState::ms_Checked, TElementOperation::tvoChanged);
  };
  fView->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    PaintText(pNode, pColumn, pOption);
  };
  fView->OnBeforeCellPaint = [this](QPainter* pPainter, PVirtualNode pNode, int, const QRect& pRect) {
    BeforeCellPaint(pPainter, pNode, pRect);
  };
  fView->OnAfterPaint = [this](QPainter* pPainter) { PaintStripes(pPainter); };
  fView->OnGetHint = [this](PVirtualNode pNode, int) { return GetHint(pNode); };
  fView->OnGetImage = [this](PVirtualNode pNode, int pColumn) { return GetImage(pNode, pColumn); };
}

template <class T>
TKivBaseListPresenter<T>::~TKivBaseListPresenter() = default;

// Takes things down in the order in which they could still call back: first the aggregators, then
// the token and the work items, then the helper widgets, and last the control's callbacks. Code
// that still runs afterwards through a held reference finds fView null and returns.
template <class T>
void TKivBaseListPresenter<T>::Dispose() {
  if (fUpdateAggregator) fUpdateAggregator->Dispose();
  if (fFullRefreshAggregator) fFullRefreshAggregator->Dispose();
  // Row computation, sort preparation and key reading were all given this token, so one call tells
  // every such item to stop.
  fCancellationToken.Cancel();
  // The work items hold the presenter; letting them go breaks that cycle.
  if (Ref<IWorkItem> pending = std::move(fAsynchComputeViewModelWorkItem)) pending->Cancel();
  // The member is emptied before the old item is disposed, so a call that comes back here
  // meanwhile finds nothing left to dispose.
  if (auto preview = Query<IDisposable>(std::exchange(fUpdatePreviewWorkItem, nullptr))) preview->Dispose();
  fSelectionCache.clear();
  CancelSorting();
  // The hooks object is also the context of the header and scroll bar connections. Deleting it
  // ends those connections and the event filter together, before the panel manager they use is
  // gone.
  fFilterPanelHooks.reset();
  fFilterPanelManager.reset();
  // The button belongs to the list's parent widget, which may have deleted it already; data() is
  // then null and the delete does nothing.
  delete fFilterPanelToggleButton.data();
  fThumbnailHooks.reset();
  delete fThumbnailToggleButton.data();
  delete fVirtualThumbnailView.data();
  TRaziRovorAzidodovirPresenter<T>::Dispose();
  if (fCommonEvents) fCommonEvents->Dispose();
  OnCommand = nullptr;
  if (fModelViewMapper) fModelViewMapper->Dispose();
  if (fView) {
    fView->OnGetText = nullptr;
    fView->OnCompareNodes = nullptr;
    fView->OnGetSortKey = nullptr;
    fView->OnHeaderClick = nullptr;
    fView->OnSelectionChanged = nullptr;
    fView->OnChecked = nullptr;
    fView->OnPaintText = nullptr;
    fView->OnBeforeCellPaint = nullptr;
    fView->OnAfterPaint = nullptr;
    fView->OnGetHint = nullptr;
    fView->OnGetImage = nullptr;
    fView->OnColumnsChanged = nullptr;
  }
  // From here on a null fView is the mark of a disposed presenter. Most methods test it first, and
  // late work that still holds a reference relies on that.
  fView = nullptr;
}

// Replaces the columns in fColumns and in the control together. The two must keep the same order,
// because text, sorting and filtering look up fColumns with the column number that the control
// passes in.
template <class T>
void TKivBaseListPresenter<T>::SetColumns(const std::vector<TListColumn>& pColumns) {
  fColumns = pColumns;
  fView->ClearColumns();
  for (const TListColumn& column : fColumns)
    fView->AddColumn(column.Caption, column.Width,
                     column.RightAligned ? TVTAlignment::taRightJustify : TVTAlignment::taLeftJustify);
  SyncFilterPanelColumns();
}

// Installs or removes the Ctrl+F hook and the toggle button. Calling it again with true installs
// nothing twice; it only places the button anew.
template <class T>
void TKivBaseListPresenter<T>::SetSupportsFilterPanel(bool pValue) {
  fSupportsFilterPanel = pValue;
  if (!fView) return;
  if (!pValue) {
    fFilterPanelHooks.reset();
    delete fFilterPanelToggleButton.data();
    return;
  }
  if (!fFilterPanelHooks) {
    auto hooks = std::make_unique<TFilterPanelHooks>();
    hooks->OnShow = [this] { ShowFilterPanel(); };
    hooks->OnGeometry = [this] { PlaceFilterPanelToggleButton(); };
    fView->installEventFilter(hooks.get());
    QHeaderView* header = fView->header();
    // With the hooks object as context, these connections end by themselves when the hooks are
    // reset, so no signal reaches a presenter that has been disposed.
    QObject::connect(header, &QHeaderView::sectionResized, hooks.get(), [this] { SyncFilterPanelColumns(); });
    QObject::connect(header, &QHeaderView::sectionMoved, hooks.get(), [this] { SyncFilterPanelColumns(); });
    QObject::connect(header, &QHeaderView::sectionCountChanged, hooks.get(), [this] { SyncFilterPanelColumns(); });
    // The filter panel does not scroll by itself. The offset is passed on so that its fields stay
    // above the columns they filter.
    QObject::connect(fView->horizontalScrollBar(), &QScrollBar::valueChanged, hooks.get(), [this](int pValue) {
      if (fFilterPanelManager) fFilterPanelManager->ScrollTo(pValue);
    });
    // A changed range may show or hide the vertical scroll bar, and the button stands to the left
    // of that bar.
    QObject::connect(fView->verticalScrollBar(), &QScrollBar::rangeChanged, hooks.get(), [this] { PlaceFilterPanelToggleButton(); });
    fFilterPanelHooks = std::move(hooks);
  }
  PlaceFilterPanelToggleButton();
}

// Puts the button into the upper right corner, inside the header's height. With a list at x 0 that
// is 400 wide, a margin of 3 and a scroll bar of 15, right is 382, and a button 20 wide lands at
// 362. With a header 24 high the centred offset would be 2, so the margin of 3 is used instead.
template <class T>
void TKivBaseListPresenter<T>::PlaceFilterPanelToggleButton() {
  if (!fSupportsFilterPanel || !fView) return;
  // Made when the list is first shown: a run without the window makes none.
  if (!fFilterPanelToggleButton && fView->isVisible() && fView->parentWidget()) {
    // The button is a sibling of the list, not its child, so its position is reckoned in the
    // parent's coordinates, starting from the list's own x and y.
    auto* button = new QToolButton(fView->parentWidget());
    button->setObjectName("FilterPanelToggleButton");
    button->setAutoRaise(true);
    button->setIcon(TKivIcons::Get("kiv-filter"));
    button->setToolTip(QString::fromStdString(LoadResString("Filter the list (Ctrl+F)")));
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(ScaleByPPI(fView, 20), ScaleByPPI(fView, 20));
    QObject::connect(button, &QToolButton::clicked, button, [this] { ShowFilterPanel(); });
    fFilterPanelToggleButton = button;
    // A new button is hidden until shown. It stays hidden while the panel is open, and the panel's
    // close callback shows it.
    if (!fFilterPanelManager || !fFilterPanelManager->IsPanelVisible()) button->show();
  }
  QToolButton* button = fFilterPanelToggleButton.data();
  if (!button) return;
  const int margin = ScaleByPPI(fView, 3);
  int right = fView->x() + fView->width() - margin;
  if (fView->verticalScrollBar()->isVisible()) right -= fView->verticalScrollBar()->width();
  const int header = fView->header()->isVisible() ? fView->header()->height() : 0;
  const int top = fView->y() + std::max(margin, (header - button->height()) / 2);
  button->move(right - button->width(), top);
  // Siblings overlap by stacking order; without this the list could cover the button.
  button->raise();
}

// Turns the tile view on or off for this list. Turning it off first brings the rows back, while
// the tile view and the list both still exist, and then drops the hook and the button.
template <class T>
void TKivBaseListPresenter<T>::SetSupportsThumbnailView(bool pValue) {
  if (!pValue && fView && fVirtualThumbnailView) {
    // Back to the rows; the list's last mode stays in the options.
    fVirtualThumbnailView->SetThumbnailMode(TThumbnailMode::disabled);
    fView->setFocus();
  }
  fSupportsThumbnailView = pValue;
  if (!fView) return;
  if (!pValue) {
    fThumbnailHooks.reset();
    delete fThumbnailToggleButton.data();
    return;
  }
  if (!fThumbnailHooks) {
    auto hooks = std::make_unique<TThumbnailHooks>();
    hooks->OnWheel = [this](int pDelta, Qt::KeyboardModifiers pModifiers) { return MouseWheel(pDelta, pModifiers); };
    hooks->OnGeometry = [this] { PlaceThumbnailToggleButton(); };
    fView->installEventFilter(hooks.get());
    // Wheel events over the rows go to the viewport, while moves and resizes of the list go to the
    // list widget, so both need the filter.
    fView->viewport()->installEventFilter(hooks.get());
    QObject::connect(fView->verticalScrollBar(), &QScrollBar::rangeChanged, hooks.get(), [this] { PlaceThumbnailToggleButton(); });
    fThumbnailHooks = std::move(hooks);
  }
  PlaceThumbnailToggleButton();
}

// The tile view is made only when a tile mode is first asked for; until then the mode counts as
// disabled.
template <class T>
TThumbnailMode TKivBaseListPresenter<T>::GetThumbnailMode() const {
  return fVirtualThumbnailView ? fVirtualThumbnailView->GetThumbnailMode() : TThumbnailMode::disabled;
}

// Makes the tile view on top of the list and wires it to the handlers the rows use, so that
// renaming, dragging and commands behave the same in both. SetThumbnailMode calls it once, when
// there is no tile view yet.
template <class T>
void TKivBaseListPresenter<T>::CreateThumbnailView() {
  auto* view = new TVirtualThumbnailView(fView);
  // Only files give a path. A folder, or a row that is no hierarchical object, answers with an
  // empty text.
  view->OnGetFullPath = [this](PVirtualNode pNode) {
    auto object = Query<IHierarchicalObject>(ItemOf(pNode));
    if (!object || object->GetHierarchicalObjectType() != THierarchicalObjectType::htFile) return std::string();
    return object->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_FullPath));
  };
  // The tile view passes only the delta. Ctrl is added here because MouseWheel ignores a turn
  // without it.
  view->OnMouseWheel = [this](int pDelta) { return MouseWheel(pDelta, Qt::ControlModifier); };
  view->OnItemDoubleClicked = [this] { InvokeCommandOnSelected(TShellCommand(TShellAction::saDefault)); };
  // A tile is renamed as its row is.
  view->OnRename = [this](PVirtualNode pNode, const std::string&, const std::string& pNewName) {
    if (fCommonEvents) fCommonEvents->NewText(pNode, 0, pNewName);
  };
  // The tiles drag as the rows do; a folder's tile takes drops (copies) as its row does.
  view->SetDragManager(Query<IDragManager>(this->GetPresenterManager()), static_cast<IInterface*>(this));
  view->OnGetDropItem = [this](PVirtualNode pNode) -> Ref<IInterface> {
    Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(ItemOf(pNode));
    if (!object || object->GetHierarchicalObjectType() != THierarchicalObjectType::htFolder) return nullptr;
    return Ref<IInterface>(object);
  };
  view->SetOwnerPresenterID(this->GetPresenterID());
  // The highlighting comes from the presenter itself when its actual class supports it, hence the
  // cast of this at run time.
  if (auto* highlightable = dynamic_cast<IHighLightable*>(this))
    view->SetHighlighting(highlightable->GetHighlighting());
  fVirtualThumbnailView = view;
}

// Switches between rows and tiles and remembers the choice under the presenter's id. Nothing
// happens, and nothing is stored, when tiles are not supported or the mode is already set. Asking
// for disabled never creates the tile view.
template <class T>
void TKivBaseListPresenter<T>::SetThumbnailMode(TThumbnailMode pMode) {
  if (!fSupportsThumbnailView || !fView || pMode == GetThumbnailMode()) return;
  if (!fVirtualThumbnailView) {
    if (pMode == TThumbnailMode::disabled) return;
    CreateThumbnailView();
  }
  // Read before the switch, since changing the view that is shown can move the focus by itself.
  const bool listHadFocus = fView->hasFocus();
  fVirtualThumbnailView->SetThumbnailMode(pMode);
  if (pMode != TThumbnailMode::disabled) {
    // The first selected row is scrolled into sight among the tiles, so that the user does not
    // lose the place when the view changes.
    const QModelIndexList selected = fView->selectionModel()->selectedRows(0);
    if (!selected.isEmpty()) fVirtualThumbnailView->scrollTo(selected.front());
    if (listHadFocus) fVirtualThumbnailView->setFocus();
  } else if (fVirtualThumbnailView->hasFocus() || listHadFocus) {
    fView->setFocus();
  }
  PlaceThumbnailToggleButton();
  PlaceFilterPanelToggleButton();
  // PlaceThumbnailToggleButton reads this value back when the list is first shown.
  TKIVVedoZaredGlobalOptions::Instance()->GetThumbnailModes()->AddOrSetValue(this->GetPresenterID(),
                                                                             static_cast<int32_t>(pMode));
}

// Moves one step along the numeric order of the modes. At either end the clamped value equals the
// current mode, so SetThumbnailMode returns without doing anything.
template <class T>
void TKivBaseListPresenter<T>::ChangeThumbnailModeBy(bool pUp) {
  const int current = static_cast<int>(GetThumbnailMode());
  const int last = static_cast<int>(TThumbnailMode::veryLarge);
  SetThumbnailMode(static_cast<TThumbnailMode>(pUp ? std::min(current + 1, last) : std::max(current - 1, 0)));
}

// Answers whether the turn was taken; the hook then swallows the event. Only the sign of the delta
// counts, so one event means one step however large the delta is.
template <class T>
bool TKivBaseListPresenter<T>::MouseWheel(int pDelta, Qt::KeyboardModifiers pModifiers) {
  if (!fSupportsThumbnailView || !fThumbnailHooks || !pModifiers.testFlag(Qt::ControlModifier) || pDelta == 0) return false;
  // After the wheel event: the tiles that take the list's place must not get this turn.
  QTimer::singleShot(0, fThumbnailHooks.get(), [this, up = pDelta > 0] { ChangeThumbnailModeBy(up); });
  return true;
}

// Keeps the two-part toggle in the lower right corner and its pressed half in line with the mode.
// It runs on geometry events and after each change of mode.
template <class T>
void TKivBaseListPresenter<T>::PlaceThumbnailToggleButton() {
  if (!fSupportsThumbnailView || !fView) return;
  // Made when the list is first shown, which also brings back the list's last mode.
  if (!fThumbnailToggleButton && fView->isVisible() && fView->parentWidget()) {
    auto* button = new TKivThumbnailToggleButton(fView->parentWidget());
    button->setObjectName("ThumbnailToggleButton");
    button->OnLeftButtonClick = [this](TKivSpeedButton*) { SetThumbnailMode(TThumbnailMode::disabled); };
    button->OnRightButtonClick = [this](TKivSpeedButton*) { SetThumbnailMode(TThumbnailMode::large); };
    // Stored before the last mode is brought back: SetThumbnailMode calls this method again, and
    // that inner call must find the button instead of making a second one.
    fThumbnailToggleButton = button;
    button->show();
    int32_t stored = 0;
    // A value from the options is used only when it names one of the tile modes. Zero, negative
    // numbers and numbers beyond the largest mode leave the rows shown.
    if (TKIVVedoZaredGlobalOptions::Instance()->GetThumbnailModes()->TryGetValue(this->GetPresenterID(), stored) &&
        stored > 0 && stored <= static_cast<int32_t>(TThumbnailMode::veryLarge))
      SetThumbnailMode(static_cast<TThumbnailMode>(stored));
  }
  TKivThumbnailToggleButton* button = fThumbnailToggleButton.data();
  if (!button) return;
  const TThumbnailMode mode = GetThumbnailMode();
  button->LeftButton()->setChecked(mode == TThumbnailMode::disabled);
  button->RightButton()->setChecked(mode == TThumbnailMode::large);
  // The position comes from the list's rectangle, but the scroll bars to keep clear of are those
  // of whichever view is on screen.
  const QAbstractScrollArea* shown = fVirtualThumbnailView && fVirtualThumbnailView->isVisible()
                                         ? static_cast<QAbstractScrollArea*>(fVirtualThumbnailView.data())
                                         : static_cast<QAbstractScrollArea*>(fView);
  const int margin = ScaleByPPI(fView, 3);
  int right = fView->x() + fView->width() - margin;
  if (shown->verticalScrollBar()->isVisible()) right -= shown->verticalScrollBar()->width();
  int bottom = fView->y() + fView->height() - margin;
  if (shown->horizontalScrollBar()->isVisible()) bottom -= shown->horizontalScrollBar()->height();
  button->move(right - button->width(), bottom - button->height());
  button->raise();
}

// Changes the default row height only. In touch mode the height is the one fixed for touch,
// otherwise it is the line height the user chose.
template <class T>
void TKivBaseListPresenter<T>::ApplyTouchModeSettingsToView(TVirtualStringTreeEx& pTree) {
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  const bool touch = GetEffectiveMode(options->GetTouchMode()) == TTouchMode::tmTouch;
  pTree.SetDefaultNodeHeight(touch ? GetNodeHeight(TTouchMode::tmTouch) : options->GetLineHeight());
}

template <class T>
TMetaDataArray TKivBaseListPresenter<T>::GetFilterPanelColumns() {
  return {TMetaDataHelper::FromViewType(V::vt_Extension), TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileType),
          TMetaDataHelper::FromViewType(V::vt_FileType), TMetaDataHelper::FromViewType(V::vt_DisplayPathWithoutName),
          TMetaDataHelper::FromViewType(V::vt_DisplayPath)};
}

// Hands the filter panel the visible columns from left to right as the user sees them. If columns
// 0 and 2 are visible at positions 2 and 1, and column 1 is hidden, the panel gets column 2 first
// and then column 0.
template <class T>
void TKivBaseListPresenter<T>::SyncFilterPanelColumns() {
  if (!fFilterPanelManager || !fView) return;
  std::vector<std::pair<int, TFilterColumn>> shown;
  // The header's signals can arrive while SetColumns is still adding columns, when fColumns is
  // already complete but the control is not. The loop therefore stops at the shorter of the two.
  for (size_t i = 0; i < fColumns.size() && static_cast<int>(i) < fView->ColumnCount(); ++i) {
    const int index = static_cast<int>(i);
    if (fView->IsColumnVisible(index))
      shown.push_back({fView->GetColumnPosition(index), {fColumns[i].Column, fView->GetColumnWidth(index)}});
  }
  // Sorts by the position alone; the column data in the pair needs no order of its own.
  std::ranges::sort(shown, {}, &std::pair<int, TFilterColumn>::first);
  std::vector<TFilterColumn> columns;
  for (auto& entry : shown) columns.push_back(entry.second);
  fFilterPanelManager->ApplyColumnLayout(columns);
}

// Opens the filter bar. The first call makes the manager, later calls only show its panel again,
// so the manager outlives the closing of the bar.
template <class T>
void TKivBaseListPresenter<T>::ShowFilterPanel() {
  if (!fSupportsFilterPanel || !fView || !fView->parentWidget()) return;
  if (!fFilterPanelManager) {
    fFilterPanelManager = std::make_unique<TFilterPanelManager>(fView, std::vector<TFilterColumn>{}, GetFilterPanelColumns());
    // Rows that fail the filter are left out of the list instead of being hidden, so a changed
    // expression needs the rows computed again.
    fFilterPanelManager->OnFilterExpressionChanged = [this] { RebuildList(); };
    fFilterPanelManager->OnFilterPanelClosed = [this] {
      // The close callback undoes what opening did: the button returns, is placed anew, as the
      // list may have changed size meanwhile, and the list gets the focus back.
      if (fFilterPanelToggleButton) fFilterPanelToggleButton->show();
      PlaceFilterPanelToggleButton();
      if (fView) fView->setFocus(Qt::OtherFocusReason);
    };
    fFilterPanelManager->OnGetViewModel = [this] { return GetFilterViewModel(); };
    SyncFilterPanelColumns();
  } else {
    fFilterPanelManager->SetIsPanelVisible(true);
  }
  if (fFilterPanelToggleButton) fFilterPanelToggleButton->hide();
  // The list may already be scrolled sideways when the bar opens, and no scroll signal would tell
  // the panel so.
  fFilterPanelManager->ScrollTo(fView->horizontalScrollBar()->value());
  fFilterPanelManager->FocusFirstItem();
}

// Without a filter manager every item passes, and so does a null item.
template <class T>
bool TKivBaseListPresenter<T>::MatchesFilter(const Ref<IMetaDataFormatter>& pItem) {
  return !fFilterPanelManager || !pItem || fFilterPanelManager->Matches(*pItem);
}

// Needs the full level: for an unchanged element Update would only repaint at a lower one.
template <class T>
void TKivBaseListPresenter<T>::RebuildList() {
  if (fView && !this->IsCancellationRequested()) Update(this->GetCurrentHierarchicalObject(), TUpdateLevel::ualFull);
}

// Computes the rows of the current element directly, without the filter, so the filter panel also
// sees the rows it currently keeps out of the list. The call does not return before the rows are
// computed.
template <class T>
std::vector<Ref<IMetaDataFormatter>> TKivBaseListPresenter<T>::GetFilterViewModel() {
  std::vector<Ref<IMetaDataFormatter>> rows;
  T current = this->GetCurrentHierarchicalObject();
  if (!current || !fViewModelProvider) return rows;
  if (Ref<IEnumerable<Ref<IMetaDataFormatter>>> all = fViewModelProvider->ComputeViewModel(AsHierarchicalObject(current)))
    for (const Ref<IMetaDataFormatter>& row : all->GetEnumerator()) rows.push_back(row);
  return rows;
}

// Makes the given set the list's columns: the header is filled from it and fColumns is rebuilt in
// the same index order. A null set, or one without a mapper, leaves the list with no columns and
// no callback for column changes.
template <class T>
void TKivBaseListPresenter<T>::SetViewTypeColumns(const Ref<IViewTypeColumns>& pColumns) {
  // Taken off while the header is being filled. Otherwise StoreHeaderInColumnSet could write a
  // half-filled header back into a set.
  fView->OnColumnsChanged = nullptr;
  fColumnSet = pColumns;
  Ref<IUIListViewTypeColumnsMapper> mapper = pColumns ? pColumns->GetMapper() : nullptr;
  if (!mapper) {
    SetColumns({});
    return;
  }
  // The header holds every column of the set in its index order, the hidden ones hidden; the
  // list sorts itself its own way, not the control.
  const bool autoSort = fView->HasOption(toAutoSort);
  fView->SetOption(toAutoSort, false);
  mapper->ApplyToHeader(fView, true);
  fView->SetOption(toAutoSort, autoSort);
  fColumns.clear();
  for (const TShellColumnId& id : pColumns->GetColumnIndexAll()) {
    // The size of fColumns before each push is the index of the column being added, which is how
    // the width just applied to the header is found.
    Ref<IColumn> column = pColumns->GetColumn(id);
    fColumns.push_back({id, column->GetCaption(), fView->GetColumnWidth(static_cast<int>(fColumns.size())),
                        column->GetAlignment() == TAlignment::taRightJustify});
  }
  SyncFilterPanelColumns();
  fView->OnColumnsChanged = [this] { StoreHeaderInColumnSet(); };
  // Automatic sorting was off while the header changed, so the sort it called for is done here,
  // once.
  if (fView->GetSortColumn() >= 0) SortList();
}

// Writes the user's changes to the header back into the set the list was filled from.
template <class T>
void TKivBaseListPresenter<T>::StoreHeaderInColumnSet() {
  if (!fColumnSet || !fView) return;
  Ref<IUIListViewTypeColumnsMapper> mapper = fColumnSet->GetMapper();
  // A header the set did not fill (the list changed its columns itself) is not taken back.
  if (!mapper || fView->ColumnCount() != fColumnSet->GetCount()) return;
  mapper->ExtractFromHeader(fView);
}

template <class T>
TSortDirection TKivBaseListPresenter<T>::GetDefaultSortDirection(const TShellColumnId& pColumn) {
  return IsLargestFirstColumn(pColumn) ? TSortDirection::sdDescending : TSortDirection::sdAscending;
}

template <class T>
void TKivBaseListPresenter<T>::SetHeaderSort(int pColumn, TSortDirection pDirection) {
  // The control would sort by itself on each of the two changes; the list sorts once, its way.
  const bool autoSort = fView->HasOption(toAutoSort);
  fView->SetOption(toAutoSort, false);
  fView->SetSortDirection(pDirection);
  fView->SetSortColumn(pColumn);
  fView->SetOption(toAutoSort, autoSort);
  SortList();
}

// Sorts by a column in its default direction. A column that is hidden or not in the list changes
// nothing. Unlike HeaderClick, this does not store the order in the column set.
template <class T>
void TKivBaseListPresenter<T>::SortBy(const TShellColumnId& pColumn) {
  for (size_t i = 0; i < fColumns.size(); ++i)
    if (fColumns[i].Column == pColumn && fView->IsColumnVisible(static_cast<int>(i))) {
      SetHeaderSort(static_cast<int>(i), GetDefaultSortDirection(pColumn));
      return;
    }
}

// A click on another column starts with that column's default direction; a click on the sorted
// column turns the direction round. So a column that starts descending becomes ascending at the
// second click.
template <class T>
void TKivBaseListPresenter<T>::HeaderClick(int pColumn) {
  if (pColumn < 0 || static_cast<size_t>(pColumn) >= fColumns.size()) return;
  if (pColumn != fView->GetSortColumn())
    SetHeaderSort(pColumn, GetDefaultSortDirection(fColumns[static_cast<size_t>(pColumn)].Column));
  else
    SetHeaderSort(pColumn, fView->GetSortDirection() == TSortDirection::sdAscending ? TSortDirection::sdDescending
                                                                                   : TSortDirection::sdAscending);
  if (fColumnSet) {
    TColumnSortSettings sort = TColumnSortSettings::Create(fColumns[static_cast<size_t>(pColumn)].Column);
    // Read back from the control after SetHeaderSort, so what is stored is the direction that was
    // applied.
    sort.SortDirection = fView->GetSortDirection();
    fColumnSet->SetSortOptions(TMediaType::cmScreen, sort);
  }
}

// Gives null once the presenter is disposed, which is why callers test the result before using it.
template <class T>
Ref<IMetaDataFormatter> TKivBaseListPresenter<T>::ItemOf(PVirtualNode pNode) {
  return fView ? fView->template GetNodeRef<IMetaDataFormatter>(pNode) : nullptr;
}

template <class T>
int TKivBaseListPresenter<T>::CompareNodes(PVirtualNode pNode1, PVirtualNode pNode2, int pColumn) {
  // Zero means equal, so a column number outside the list gives the control no order to apply.
  if (pColumn < 0 || static_cast<size_t>(pColumn) >= fColumns.size()) return 0;
  Ref<IMetaDataFormatter> item1 = ItemOf(pNode1), item2 = ItemOf(pNode2);
  if (fViewModelProvider && item1 && item2) {
    // The control turns the result for a descending sort; the provider turns only its name
    // tie-break by the direction, so ties stay in ascending name order either way.
    const bool ascending = fView->GetSortDirection() == TSortDirection::sdAscending;
    fViewModelProvider->SetSorting(fColumns[static_cast<size_t>(pColumn)].Column, ascending ? 1 : -1);
    return fViewModelProvider->Compare(item1, item2);
  }
  return CompareStrLogical(GetCellText(pNode1, pColumn), GetCellText(pNode2, pColumn));
}

// Gives the export a provider sorted as the list is. A clone is preferred, so that setting the
// order does not disturb the provider the list reads from; a provider that cannot be cloned is
// shared. Without a sorted column the sorting is set to an empty column and direction 0.
template <class T>
Ref<IListViewModelProvider> TKivBaseListPresenter<T>::GetExportViewModelProvider() {
  if (!fViewModelProvider) return nullptr;
  Ref<IListViewModelProvider> provider = fViewModelProvider->Clone();
  if (!provider) provider = fViewModelProvider;
  const int column = fView->GetSortColumn();
  if (column >= 0 && static_cast<size_t>(column) < fColumns.size())
    provider->SetSorting(fColumns[static_cast<size_t>(column)].Column,
                         fView->GetSortDirection() == TSortDirection::sdAscending ? 1 : -1);
  else
    provider->SetSorting(TShellColumnId{}, 0);
  return provider;
}

// Asks for one sort later instead of sorting after every change. While a request is pending,
// further calls do nothing, so a burst of batches ends in a single sort. The captured reference
// keeps the presenter alive until then.
template <class T>
void TKivBaseListPresenter<T>::ReSort() {
  if (fResortPending || !fView) return;
  fResortPending = true;
  Ref<TKivBaseListPresenter<T>> self(this);
  TDelayedProcedure::CreateAndQueue([self] { self->RunResort(); }, GetResortDelay(fView->GetRootNodeCount()), false,
                                    Ref<ICancellationIndicator>(this));
}

template <class T>
void TKivBaseListPresenter<T>::RunResort() {
  if (!fView || this->IsCancellationRequested()) return;
  // A cell being edited keeps its place; the next change asks again.
  if (fView->IsEditing()) {
    // The flag has to be cleared on this path too, or no later change could ask for a sort again.
    fResortPending = false;
    return;
  }
  // Cleared before the sort, so that changes coming in from now on can request the next one.
  fResortPending = false;
  SortList();
}

namespace {

// Asks every row for its value of a column on a worker, so that the objects compute and keep
// what the sort then reads.
class TListSortPreparationWorkItem : public TBasicWorkItem {
public:
  TListSortPreparationWorkItem(Ref<TFolderDataTreeNodeMapper<IMetaDataFormatter>> pMapper, TShellColumnId pColumn,
                               Ref<ICancellationIndicator> pCancellation, TWorkDoneEvent pOnWorkDone)
      : TBasicWorkItem(std::move(pCancellation), std::move(pOnWorkDone)), fMapper(std::move(pMapper)),
        fSortType(pColumn) {}

  void DoWork() override {
    for (const Ref<IMetaDataFormatter>& row : fMapper->GetKeys()) {
      while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Looked at before each row, so a cancel waits for the value of one row at most.
      if (GetStatus() == TTaskStatus::Canceled || IsCancellationRequested()) return;
      // The text is thrown away; the call is made for the value the object works out on the way.
      if (auto object = Query<IHierarchicalObject>(row)) (void)object->GetFormattedString(fSortType);
    }
  }
  // Lets SortList tell whether the running preparation is for the column now wanted or for an
  // earlier one.
  const TShellColumnId& GetSortType() const noexcept { return fSortType; }

private:
  Ref<TFolderDataTreeNodeMapper<IMetaDataFormatter>> fMapper;
  TShellColumnId fSortType;
};

} // namespace

// One reason is enough: the list was told to expect slow values, the column is not a plain view
// type, or the export also treats it as one to fetch ahead.
template <class T>
bool TKivBaseListPresenter<T>::NeedsSortPreparation(const TShellColumnId& pColumn) const {
  return fExpectLongerMetaDataCalculation || !TMetaDataHelper::IsViewType(pColumn) || TBaseExport::NeedsPrefetch(pColumn);
}

template <class T>
bool TKivBaseListPresenter<T>::IsSortPreparing() const {
  return fSortPreparationWorkItem && !IsFinalStatus(fSortPreparationWorkItem->GetStatus());
}

// Stops whatever stage of sorting is under way and leaves the rows as they are. Each member is
// moved out before its item is cancelled, so a completion report that still comes in no longer
// matches the member and is ignored.
template <class T>
void TKivBaseListPresenter<T>::CancelSorting() {
  fResortPending = false;
  if (Ref<IWorkItem> preparation = std::move(fSortPreparationWorkItem)) preparation->Cancel();
  if (Ref<IWorkItem> sort = std::move(fSortWorkItem)) sort->Cancel();
  if (Ref<IKivProgressControl> progress = std::move(fSortProgress)) progress->Close();
}

// Decides how the list gets sorted and may run more than once for one sort. For a costly column
// the first pass starts a worker that prepares the values and returns; SortPrepared then calls
// again, the completed status is found, and StartSort takes over. Other columns go straight to
// StartSort. No sorted column, or one outside fColumns, means nothing to do.
template <class T>
void TKivBaseListPresenter<T>::SortList() {
  if (!fView || this->IsCancellationRequested()) return;
  const int index = fView->GetSortColumn();
  if (index < 0 || static_cast<size_t>(index) >= fColumns.size()) return;
  const TShellColumnId& column = fColumns[static_cast<size_t>(index)].Column;
  if (fSortPreparationWorkItem) {
    auto* preparation = dynamic_cast<TListSortPreparationWorkItem*>(fSortPreparationWorkItem.Get());
    if (!preparation || preparation->GetSortType() != column) {
      // The preparation is for another column, so its result is no use here. Any key reading and
      // its progress window go with it.
      CancelSorting();
    } else {
      const TTaskStatus status = fSortPreparationWorkItem->GetStatus();
      if (!IsFinalStatus(status)) return; // the sort follows when the values are in
      // Dropped once it has ended, so that the next sort by this column prepares again, with the
      // rows that have been added by then.
      fSortPreparationWorkItem = nullptr;
      if (status == TTaskStatus::Completed) {
        StartSort(index);
        return;
      }
    }
  }
  // One row needs no order, so no worker is started for it.
  if (NeedsSortPreparation(column) && fModelViewMapper->GetCount() > 1) {
    Ref<TKivBaseListPresenter<T>> self(this);
    // The member is set before the item goes to the pool: SortPrepared compares against it and
    // would ignore a report that came in earlier.
    fSortPreparationWorkItem = Ref<IWorkItem>(Make<TListSortPreparationWorkItem>(
        fModelViewMapper, column, fCancellationToken.Token(), [self](const Ref<IWorkItem>& pItem) { self->SortPrepared(pItem); }));
    TWorkerPool::GlobalInstance()->AddWorkItem(fSortPreparationWorkItem, TPriority::Normal);
    return;
  }
  StartSort(index);
}

namespace {

// Reads the sort key of every row on a worker, so that the main thread only orders the rows. The
// rows are held until the keys are used, so the identities the keys are filed under stay unique.
// The progress window's cancel ends the work early but lets it complete, so that the list hears
// of it on the main thread and closes the window.
class TListSortWorkItem : public TBasicWorkItem {
public:
  // The provider given here must have its sorting set already and must not be in use elsewhere,
  // because several threads ask it for keys. StartSort passes a clone for that reason.
  TListSortWorkItem(std::vector<Ref<IMetaDataFormatter>> pRows, Ref<IListViewModelProvider> pProvider,
                    TShellColumnId pColumn, TSortDirection pDirection, Ref<IKivProgressControl> pProgress,
                    Ref<ICancellationIndicator> pCancellation, TWorkDoneEvent pOnWorkDone)
      : TBasicWorkItem(std::move(pCancellation), std::move(pOnWorkDone)), fRows(std::move(pRows)),
        fProvider(std::move(pProvider)), fColumn(pColumn), fDirection(pDirection), fProgress(std::move(pProgress)) {}

  // Threads take blocks of rows from a shared counter until none are left. With 5000 rows the
  // limit of 4096 is passed, so up to four threads run; blocks start at 0, 512 and so on up to
  // 4608, and the last one ends at 5000 instead of 5120. With 1000 rows a single thread does it
  // all.
  void DoWork() override {
    const size_t count = fRows.size();
    // Sized before the threads start. Each thread then writes only to the slots of its own block,
    // and no lock is needed.
    fKeys.Rows.resize(count);
    fKeys.Keys.resize(count);
    // Relaxed order is enough, because the atomic addition alone ensures that no two threads get
    // the same block; no other data is passed through the counter.
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    // Long lists read their keys on several threads, each taking the next few rows.
    auto work = [&] {
      for (size_t first; !stopped.load(std::memory_order_relaxed) &&
                         (first = next.fetch_add(KeyRowsPerStep, std::memory_order_relaxed)) < count;)
        for (size_t i = first; i < std::min(first + KeyRowsPerStep, count); ++i) {
          // A key may cost a look at the disk: the cancel is heard at the next row.
          while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (stopped.load(std::memory_order_relaxed) || GetStatus() == TTaskStatus::Canceled ||
              fProgress->IsCancellationRequested()) {
            // Shared by all the threads, so one that hears the cancel makes the others stop at
            // their next row.
            stopped = true;
            return;
          }
          TRowSortKey key;
          // A provider that orders some rows only by comparing them leaves the sort to the main thread.
          if (!fProvider->GetSortKey(fRows[i], key)) {
            stopped = true;
            return;
          }
          // The cast to a void pointer gives the address of the whole object, whichever interface
          // it is seen through. GetSortKey builds the same address for its lookup, so the two must
          // stay alike.
          fKeys.Rows[i] = dynamic_cast<const void*>(fRows[i].Get());
          fKeys.Keys[i] = TSortKey{key.Number, std::move(key.Text), std::move(key.TieBreak)};
        }
    };
    // The number of hardware threads may be reported as 0 when it is unknown; the clamp turns that
    // into 1.
    const unsigned threads = count < ParallelKeyRows ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, MaxKeyThreads);
    RunOnThreads(threads, work);
    // Stays false after a cancel or a refused key, when some slots are still empty and must not be
    // used for ordering.
    fComplete = !stopped.load();
  }
  bool IsComplete() const noexcept { return fComplete; }
  // The direction counts as well as the column, because the provider was given it when the keys
  // were read.
  bool SortsLike(const TShellColumnId& pColumn, TSortDirection pDirection) const {
    return fColumn == pColumn && fDirection == pDirection;
  }
  // Not const, since taking a key moves its texts out.
  TPreparedSortKeys& Keys() noexcept { return fKeys; }

private:
  static constexpr size_t ParallelKeyRows = 4096;
  static constexpr size_t KeyRowsPerStep = 512;
  static constexpr unsigned MaxKeyThreads = 4;
  std::vector<Ref<IMetaDataFormatter>> fRows;
  Ref<IListViewModelProvider> fProvider;
  TShellColumnId fColumn;
  TSortDirection fDirection;
  Ref<IKivProgressControl> fProgress;
  TPreparedSortKeys fKeys;
  bool fComplete = false;
};

} // namespace

// Finds the key of a row, expecting rows to be asked for in the order they were collected. With
// rows A, B, C, asking A then C misses at position 1; the index is built then, finds C at 2, and
// the next expected position becomes 3. False means the row was not among those read.
bool TPreparedSortKeys::Take(const void* pRow, TSortKey& pKey) {
  size_t at = fNext;
  if (at >= Rows.size() || Rows[at] != pRow) {
    // Built only at the first miss, so a sort that asks in order never pays for it.
    if (fIndex.empty()) {
      fIndex.reserve(Rows.size());
      for (size_t i = 0; i < Rows.size(); ++i) fIndex.try_emplace(Rows[i], i);
    }
    auto found = fIndex.find(pRow);
    if (found == fIndex.end()) return false;
    at = found->second;
  }
  fNext = at + 1;
  // The key is moved out, so a second request for the same row would find its texts gone. A set of
  // keys serves one sort.
  pKey = std::move(Keys[at]);
  return true;
}

// Sorts at once when the list is short or the provider cannot be cloned; otherwise it collects the
// rows and has their keys read on a worker behind a progress window. The column must be a valid
// index, which SortList has checked.
template <class T>
void TKivBaseListPresenter<T>::StartSort(int pColumn) {
  const TShellColumnId& column = fColumns[static_cast<size_t>(pColumn)].Column;
  const TSortDirection direction = fView->GetSortDirection();
  if (fSortWorkItem) {
    auto* running = dynamic_cast<TListSortWorkItem*>(fSortWorkItem.Get());
    // The keys being read answer this sort too, rows added meanwhile included.
    if (running && running->SortsLike(column, direction) && fSortProgress && !fSortProgress->IsCancellationRequested()) return;
    // The running work is for another column or direction, or the user has cancelled it. It is
    // dropped with its window before new work starts.
    if (Ref<IWorkItem> old = std::move(fSortWorkItem)) old->Cancel();
    if (Ref<IKivProgressControl> progress = std::move(fSortProgress)) progress->Close();
  }
  Ref<IListViewModelProvider> provider;
  if (fView->TotalCount() > fSortInPlaceLimit && fViewModelProvider) provider = fViewModelProvider->Clone();
  if (!provider) {
    fView->SortTree();
    return;
  }
  provider->SetSorting(column, direction == TSortDirection::sdAscending ? 1 : -1);
  // The rows are collected here on the main thread, because the worker must not walk the control's
  // nodes. Their order is the one in which TPreparedSortKeys finds keys fastest.
  std::vector<Ref<IMetaDataFormatter>> rows;
  rows.reserve(fView->TotalCount());
  for (PVirtualNode node = fView->GetFirst(); node; node = fView->GetNext(node))
    if (Ref<IMetaDataFormatter> row = ItemOf(node)) rows.push_back(std::move(row));
  fSortProgress = NewProgressControlWithStrings(
      TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdMarquee, TProgressDialogOption::pdNoAutoText},
      TProgressDialogStrings::Create("", "List is being sorted...", "", "", ""));
  fSortProgress->SetMarquee(true);
  fSortProgress->Show();
  Ref<TKivBaseListPresenter<T>> self(this);
  // Kept in the member before it goes to the pool, so that SortKeysRead can recognise it as the
  // current one.
  fSortWorkItem = Ref<IWorkItem>(Make<TListSortWorkItem>(std::move(rows), provider, column, direction,
                                                         fSortProgress, fCancellationToken.Token(),
                                                         [self](const Ref<IWorkItem>& pItem) { self->SortKeysRead(pItem); }));
  TWorkerPool::GlobalInstance()->AddWorkItem(fSortWorkItem, TPriority::Normal);
}

// Ends a long sort: checks that the keys still fit what the header shows, lets the control order
// its nodes and closes the progress window. Reports of work that has been replaced or cancelled do
// not match the member and are ignored.
template <class T>
void TKivBaseListPresenter<T>::SortKeysRead(const Ref<IWorkItem>& pWorkItem) {
  if (!pWorkItem || pWorkItem != fSortWorkItem) return;
  // Both members are emptied first, so that the list counts as idle from here on. The local
  // reference keeps the keys alive until the sort is over.
  Ref<IWorkItem> item = std::move(fSortWorkItem);
  Ref<IKivProgressControl> progress = std::move(fSortProgress);
  auto* sort = dynamic_cast<TListSortWorkItem*>(item.Get());
  // A cancelled sort leaves the rows in their order.
  const bool cancelled = !sort || item->GetStatus() != TTaskStatus::Completed || !progress ||
                         progress->IsCancellationRequested();
  const int index = fView ? fView->GetSortColumn() : -1;
  if (!cancelled && !this->IsCancellationRequested() && index >= 0 && static_cast<size_t>(index) < fColumns.size() &&
      sort->SortsLike(fColumns[static_cast<size_t>(index)].Column, fView->GetSortDirection())) {
    // The prepared keys live inside the work item held by this call. The destructor takes the
    // pointer back even if sorting throws, so that GetSortKey cannot reach them afterwards.
    struct TKeysInUse {
      TKivBaseListPresenter* fOwner;
      ~TKeysInUse() { fOwner->fPreparedKeys = nullptr; }
    } keysInUse{this};
    // When the reading ended early because the provider refused a key, the pointer stays null and
    // GetSortKey asks the provider row by row.
    if (sort->IsComplete()) fPreparedKeys = &sort->Keys();
    fView->SortTree();
  }
  if (progress) progress->Close();
}

// Takes up the sort again through SortList, which checks the column once more, as the user may
// have clicked another header in the meantime.
template <class T>
void TKivBaseListPresenter<T>::SortPrepared(const Ref<IWorkItem>& pWorkItem) {
  if (!fView || this->IsCancellationRequested() || pWorkItem != fSortPreparationWorkItem) return;
  SortList();
}

// Gives the control a row's sort key. Keys read by a worker are used first; a row they do not
// hold, for example one added while they were being read, is answered by the provider. False is
// returned when there is no item, no valid column or no key.
template <class T>
bool TKivBaseListPresenter<T>::GetSortKey(PVirtualNode pNode, int pColumn, TSortKey& pKey) {
  if (!fViewModelProvider || pColumn < 0 || static_cast<size_t>(pColumn) >= fColumns.size()) return false;
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!item) return false;
  if (fPreparedKeys && fPreparedKeys->Take(dynamic_cast<const void*>(item.Get()), pKey)) return true;
  // The provider keeps column and direction as state that CompareNodes sets too, so both are set
  // before the key is asked for.
  fViewModelProvider->SetSorting(fColumns[static_cast<size_t>(pColumn)].Column,
                                 fView->GetSortDirection() == TSortDirection::sdAscending ? 1 : -1);
  TRowSortKey key;
  if (!fViewModelProvider->GetSortKey(item, key)) return false;
  pKey.Number = key.Number;
  pKey.Text = std::move(key.Text);
  pKey.TieBreak = std::move(key.TieBreak);
  return true;
}

// A null node is an error of the caller and throws; a missing item, provider or column gives an
// empty text. The text callback set in the constructor catches exceptions, so painting goes on.
template <class T>
std::string TKivBaseListPresenter<T>::GetCellText(PVirtualNode pNode, int pColumnIndex) {
  if (!pNode) throw EArgumentNilException("Node");
  if (pColumnIndex < 0 || static_cast<size_t>(pColumnIndex) >= fColumns.size() || !fViewModelProvider) return {};
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!item) return {};
  return fViewModelProvider->GetCellText(item, fColumns[static_cast<size_t>(pColumnIndex)].Column,
                                         AsHierarchicalObject(this->GetCurrentHierarchicalObject()),
                                         TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat());
}

// Gives the texts of the visible columns in index order, which is not the order on screen once the
// user has moved columns.
template <class T>
std::vector<std::string> TKivBaseListPresenter<T>::GetRowTexts(PVirtualNode pNode) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < fColumns.size(); ++i)
    if (fView->IsColumnVisible(static_cast<int>(i))) texts.push_back(GetCellText(pNode, static_cast<int>(i)));
  return texts;
}

// Tests a node against a mark state and a kind. A node is a parent if it has child nodes or is
// merely flagged to have some, so a row whose children are not created yet does not count as a
// leaf. Unspecified accepts every node here, unlike in IsItemInMarkState.
template <class T>
bool TKivBaseListPresenter<T>::IsNodeInMarkState(PVirtualNode pNode, TMarkState pMarkState, TNodeKind pNodeKind) {
  const bool parent = !pNode->Children.empty() || pNode->Has(vsHasChildren);
  if ((pNodeKind == TNodeKind::nkLeaves && parent) || (pNodeKind == TNodeKind::nkParents && !parent)) return false;
  const bool checked = pNode->CheckState == TCheckState::csCheckedNormal || pNode->CheckState == TCheckState::csCheckedPressed;
  switch (pMarkState) {
  case TMarkState::ms_Checked: return checked;
  case TMarkState::ms_Selected: return fView->IsSelected(pNode);
  case TMarkState::ms_UnChecked: return !checked;
  case TMarkState::ms_UnSelected: return !fView->IsSelected(pNode);
  case TMarkState::ms_All:
  case TMarkState::ms_UnSpecified: return true;
  }
  return false;
}

// Answers for an item instead of a node. The two negative states are the negated answers to the
// positive ones; an unspecified state is not accepted and throws.
template <class T>
bool TKivBaseListPresenter<T>::IsItemInMarkState(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState) {
  switch (pMarkState) {
  case TMarkState::ms_All: return true;
  case TMarkState::ms_Checked:
  case TMarkState::ms_Selected: return GetStateInView(pItem, MarkStateToViewState(pMarkState));
  case TMarkState::ms_UnChecked: return !GetStateInView(pItem, TViewState::vsChecked);
  case TMarkState::ms_UnSelected: return !GetStateInView(pItem, TViewState::vsSelected);
  default: break;
  }
  throw EUnknownEnumException("Unknown TMarkState, status cannot be derermined (" +
                              std::to_string(static_cast<int>(pMarkState)) + ").");
}

// Most states come straight from the mapper. Expanded has a meaning of its own here: it tells
// whether the row's parent is open. Rows at the top level and items without a row therefore answer
// true.
template <class T>
bool TKivBaseListPresenter<T>::GetStateInView(const Ref<IMetaDataFormatter>& pItem, TViewState pViewState) {
  if (pViewState != TViewState::vsExpanded) return fModelViewMapper->GetStateInView(pItem, pViewState);
  PVirtualNode node = nullptr;
  if (!this->GetCurrentHierarchicalObject() || !fModelViewMapper->TryGetValue(pItem, node)) return true;
  bool result = true;
  // Writes its answer into the local result. The lambda refers to variables of this call, which
  // works from another thread only because Synchronize waits until it has run.
  auto read = [&] {
    // The node may have gone while the call waited for the main thread.
    PVirtualNode current = nullptr;
    if (fView && fModelViewMapper->TryGetValue(pItem, current) && current == node && node->Parent &&
        node->Parent != fView->RootNode())
      result = fView->GetExpanded(node->Parent);
  };
  if (IsMainThread())
    read();
  else
    TMainThreadQueue::Synchronize(std::function<void()>(read));
  return result;
}

template <class T>
void TKivBaseListPresenter<T>::SetStateInView(const Ref<IMetaDataFormatter>&, TViewState, bool) {
  throw ENotImplemented("SetStateInView is not implemented here. Did you mean to address the IDirectoryTreeBasePresenter?");
}

template <class T>
TMetaDataArray TKivBaseListPresenter<T>::GetDefaultAvailableMetaData() {
  return BaseAvailableMetaData();
}

// The order of the numbers is the order of the returned entries; each number is the value of a
// view type.
template <class T>
TMetaDataArray TKivBaseListPresenter<T>::BaseAvailableMetaData() {
  TMetaDataArray result;
  for (int type : {0, 16, 1, 7, 8, 2, 3, 9, 10, 11, 12, 14, 15, 37, 19, 51, 13, 18, 39, 40, 26, 31, 21, 6, 17, 32, 29, 41, 27, 48})
    result.push_back(TMetaDataHelper::FromViewType(static_cast<V>(type)));
  return result;
}

template <class T>
TMetaDataArray TKivBaseListPresenter<T>::GetDefaultVisibleMetaData() {
  return TViewTypeListColumns::GetDefaultColumnsForPresenter(this->GetPresenterID());
}

template <class T>
void TKivBaseListPresenter<T>::CreateDefaultColumns() {
  AssignColumns(Ref<IViewTypeColumns>(TViewTypeListColumns::CreateInstance(GetDefaultAvailableMetaData(), GetDefaultVisibleMetaData())));
}

// Makes a set the stored one for this presenter id and shows it. A set stored before is merged
// into the new one first; the comparison keeps a set from being merged with itself. GetColumnSet
// depends on the storing done here. A null set is ignored.
template <class T>
void TKivBaseListPresenter<T>::AssignColumns(const Ref<IViewTypeColumns>& pColumns) {
  if (!pColumns) return;
  Ref<TPresenterColumnsDictionary> stored = TKIVVedoZaredGlobalOptions::Instance()->GetListPresenterColumns();
  if (stored) {
    Ref<IViewTypeColumns> previous;
    if (stored->TryGetValue(this->GetPresenterID(), previous) && previous && previous != pColumns) pColumns->MergeFrom(previous);
    stored->AddOrSetValue(this->GetPresenterID(), pColumns);
  }
  SetViewTypeColumns(pColumns);
}

// The stored set may have been replaced by another object, so identity is compared, not content. A
// list that has no set yet is left alone.
template <class T>
void TKivBaseListPresenter<T>::TakeStoredColumnSet() {
  if (!fColumnSet || !fView) return;
  Ref<TPresenterColumnsDictionary> stored = TKIVVedoZaredGlobalOptions::Instance()->GetListPresenterColumns();
  Ref<IViewTypeColumns> columns;
  if (stored && stored->TryGetValue(this->GetPresenterID(), columns) && columns && columns != fColumnSet)
    SetViewTypeColumns(columns);
}

// Returns the stored set and creates the default one on the first call. CreateDefaultColumns
// stores what it makes, which is why the store is asked a second time.
template <class T>
Ref<IViewTypeColumns> TKivBaseListPresenter<T>::GetColumnSet() {
  Ref<TPresenterColumnsDictionary> stored = TKIVVedoZaredGlobalOptions::Instance()->GetListPresenterColumns();
  if (!stored) return nullptr;
  Ref<IViewTypeColumns> columns;
  if (!stored->TryGetValue(this->GetPresenterID(), columns)) {
    CreateDefaultColumns();
    if (!stored->TryGetValue(this->GetPresenterID(), columns)) return nullptr;
  }
  // A different number of columns shows that the header was not filled from this set yet.
  if (columns && fView && columns->GetCount() != fView->ColumnCount()) SetViewTypeColumns(columns);
  return columns;
}

// A repaint is enough, because BeforeCellPaint and PaintStripes read the flag each time they draw.
template <class T>
void TKivBaseListPresenter<T>::SetEnableRowColors(bool pValue) {
  fEnableRowColors = pValue;
  if (fView) fView->viewport()->update();
}

// Read by PaintText for the bold font and by BeforeCellPaint for the background, so repainting
// applies it.
template <class T>
void TKivBaseListPresenter<T>::SetHighlightFirstLevelNodes(bool pValue) {
  fHighlightFirstLevelNodes = pValue;
  if (fView) fView->viewport()->update();
}

namespace {

// A group is a row at the top level that has children; a childless top-level row is drawn as an
// ordinary one.
bool IsGroupRow(TVirtualStringTreeEx& pView, PVirtualNode pNode) {
  return pNode->Parent == pView.RootNode() && pView.HasChildren(pNode);
}

} // namespace

template <class T>
void TKivBaseListPresenter<T>::PaintText(PVirtualNode pNode, int, QStyleOptionViewItem& pOption) {
  if (!pNode || !fView || !fView->isVisible()) return;
  // Comes before the test for selection, so a selected group row stays bold.
  if (fHighlightFirstLevelNodes && IsGroupRow(*fView, pNode)) pOption.font.setBold(true);
  // Selected rows keep the selection's colours.
  if (fView->IsSelected(pNode)) return;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  QColor color = fView->palette().color(QPalette::Text);
  if (options->GetColorForCompressed())
    if (auto object = Query<IHierarchicalObject>(ItemOf(pNode))) {
      const int64_t attributes = object->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Attributes));
      // Only a positive value is taken as a set of flags. 2080, for instance, is 2048 plus 32 and
      // matches, while 32 alone does not.
      if (attributes > 0 && (attributes & 2048) != 0) color = GetPaintColor(options->GetColorFullCompressed());
    }
  // Comes last, so the dimming applies to whichever colour was chosen above.
  if (pNode->CheckState == TCheckState::csUncheckedDisabled) color = GetDimmedTextColor(color);
  pOption.palette.setColor(QPalette::Text, color);
}

// Counts the shown rows above a node, so that striping follows what is on screen. Suppose A is
// open with three children, B is closed and C is open: C has index 5, and C's second child has 1
// for its earlier sibling, 1 for C and 5 for what precedes C, which makes 7.
template <class T>
uint32_t TKivBaseListPresenter<T>::AbsoluteIndex(PVirtualNode pNode) {
  // Rows before it: its earlier siblings with what they show expanded, then the same for each
  // ancestor, plus the ancestors themselves.
  std::function<uint32_t(PVirtualNode)> shown = [&](PVirtualNode pRow) -> uint32_t {
    uint32_t count = 1;
    if (fView->GetExpanded(pRow))
      for (PVirtualNode child : pRow->Children)
        if (!fView->IsFiltered(child)) count += shown(child);
    return count;
  };
  uint32_t index = 0;
  for (PVirtualNode node = pNode; node && node != fView->RootNode(); node = node->Parent) {
    if (node != pNode) ++index;
    // A shortcut for flat lists: a closed sibling counts as 1 without the recursive call, which
    // would give the same number.
    const bool flat = node->Parent == fView->RootNode() && !fView->GetExpanded(node);
    for (uint32_t i = 0; i < node->Index; ++i) {
      PVirtualNode sibling = node->Parent->Children[i];
      if (fView->IsFiltered(sibling)) continue;
      index += flat && !fView->GetExpanded(sibling) ? 1 : shown(sibling);
    }
  }
  return index;
}

// Paints the background under a cell. The group colour is laid on after the row colour and covers
// it, so the order of the two fills matters.
template <class T>
void TKivBaseListPresenter<T>::BeforeCellPaint(QPainter* pPainter, PVirtualNode pNode, const QRect& pCellRect) {
  if (!pNode || !fView) return;
  const QColor base = fView->palette().color(QPalette::Base);
  if (fEnableRowColors) pPainter->fillRect(pCellRect, GetAlternatingRowQColor(AbsoluteIndex(pNode), base));
  if (fHighlightFirstLevelNodes && fView->isVisible() && IsGroupRow(*fView, pNode)) {
    Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
    pPainter->fillRect(pCellRect, GetPaintColor(options->GetGroupBackgroundColor()));
    // Without grid lines a line separates the groups.
    if (!options->GetShowGridLines()) {
      // The painter belongs to the control, so its pen is put back for whatever is drawn next.
      pPainter->save();
      pPainter->setPen(Qt::black);
      pPainter->drawLine(pCellRect.left(), pCellRect.top(), pCellRect.right(), pCellRect.top());
      pPainter->restore();
    }
  }
}

// Carries the row colours on into the area without cells: to the right of the last column and
// below the last row. If the rows end at 100 and the columns at 300, bands starting above 100
// begin at x 301, and those from 100 on begin at 0.
template <class T>
void TKivBaseListPresenter<T>::PaintStripes(QPainter* pPainter) {
  if (!fEnableRowColors || !fView) return;
  PVirtualNode top = fView->GetNodeAt(QPoint(0, 0));
  if (!top) return;
  const QColor base = fView->palette().color(QPalette::Base);
  // Starting from the real index of the topmost row keeps the bands in step with the cells that
  // BeforeCellPaint fills.
  const uint32_t index = AbsoluteIndex(top);
  const QRect topRow = fView->visualRect(fView->IndexOf(top));
  // At least 1, because the band loop moves on by this height and would never end with 0.
  const int height = std::max(1, topRow.height());
  // The bottom of the last row shown; below it the bands take the whole width.
  PVirtualNode last = fView->RootNode();
  // Goes down through the last unfiltered child at each level and stops at a closed or childless
  // row. That is the lowest row on show.
  while (!last->Children.empty()) {
    PVirtualNode child = nullptr;
    for (auto it = last->Children.rbegin(); it != last->Children.rend() && !child; ++it)
      if (!fView->IsFiltered(*it)) child = *it;
    if (!child) break;
    last = child;
    if (!fView->GetExpanded(last)) break;
  }
  const int rowsEnd = last == fView->RootNode() ? 0 : fView->visualRect(fView->IndexOf(last)).bottom() + 1;
  QHeaderView* header = fView->header();
  int columnsEnd = 0;
  // Every visible section is looked at, because after columns are moved the one with the highest
  // index need not be the rightmost.
  for (int i = 0; i < header->count(); ++i)
    if (!header->isSectionHidden(i))
      columnsEnd = std::max(columnsEnd, header->sectionViewportPosition(i) + header->sectionSize(i));
  const int clientWidth = fView->viewport()->width(), clientHeight = fView->viewport()->height();
  // The top row may be partly scrolled out. If it is 20 high and starts at -5, the first band runs
  // from 0 to 15 and the next from 15 to 35.
  int bandTop = 0, bandBottom = topRow.bottom() + 1;
  for (uint32_t n = 0; bandTop <= clientHeight; ++n) {
    const int left = bandTop >= rowsEnd ? 0 : columnsEnd + 1;
    if (left < clientWidth)
      pPainter->fillRect(QRect(left, bandTop, clientWidth - left, bandBottom - bandTop),
                         GetAlternatingRowQColor(index + n, base));
    bandTop = bandBottom;
    bandBottom += height;
  }
}

template <class T>
std::string TKivBaseListPresenter<T>::GetHint(PVirtualNode pNode) {
  auto object = Query<IHierarchicalObject>(ItemOf(pNode));
  return object ? object->GetFullPath() : std::string();
}

// Gives the icon for the first column only. The overlay is chosen first, with a link taking
// precedence over an error, then the image index by kind of object; the finished icon is kept in
// fIcons for the next row of the same look.
template <class T>
QIcon TKivBaseListPresenter<T>::GetImage(PVirtualNode pNode, int pColumn) {
  if (pColumn != 0) return {};
  auto object = Query<IHierarchicalObject>(ItemOf(pNode));
  if (!object) return {};
  // Links and what could not be read carry the theme's emblem, as file managers show them.
  const TAttributes attributes = TAttributes::FromInteger(object->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Attributes)));
  TKivIconOverlay overlay = TKivIconOverlay::ovNone;
  if (!attributes.IsUnset() && attributes.Contains(TAttributes::ReparsePoint))
    overlay = TKivIconOverlay::ovLink;
  else if (object->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_ErrorCode)) > 0)
    overlay = TKivIconOverlay::ovUnreadable;
  const THierarchicalObjectType type = object->GetHierarchicalObjectType();
  // Files by their type's icon from the system image list, the "[Files]" node by its own.
  int32_t index = -1;
  // stat follows links, so the mode it fills in is that of the target. A link whose target is
  // missing fails here and gets the icon of its file type instead.
  struct stat target {};
  // A link to a folder is listed as the link it is, and shown as file managers show it.
  if (type == THierarchicalObjectType::htFile && overlay == TKivIconOverlay::ovLink &&
      stat(object->GetFullPath().c_str(), &target) == 0 && S_ISDIR(target.st_mode))
    index = TKivSystemImageList::GetFolderIconNumber(false);
  else if (type == THierarchicalObjectType::htFile)
    index = TKivSystemImageList::GetIndexFromPathByExt(object->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_Name)),
                                                       TKivImageListSize::si_Small, false);
  else if (type != THierarchicalObjectType::htFileCollection)
    index = TKivSystemImageList::GetFolderIconNumber(false);
  // The theme's name is part of the key, so icons made under one theme are not served after a
  // switch to another.
  const std::string key = std::to_string(index) + "|" + std::to_string(static_cast<int>(overlay)) + "|" + QIcon::themeName().toStdString();
  auto cached = fIcons.find(key);
  if (cached != fIcons.end()) return cached->second;
  // The index is still -1 for a file collection, which has no entry in the system image list and
  // gets a themed icon.
  if (index < 0) {
    const QIcon icon = TKivIcons::Get("folder-documents");
    return fIcons[key] = overlay == TKivIconOverlay::ovNone ? icon : TKivIcons::WithEmblem(icon, TKivSystemImageList::EmblemName(overlay));
  }
  return fIcons[key] = TKivSystemImageList::IconOf(index, overlay);
}

// Qt measures only the visible rows with a precision of 0 and all of them with -1. The switch
// comes at exactly 10000 root rows; 9999 are still measured in full.
template <class T>
void TKivBaseListPresenter<T>::UpdateAutoFitPrecision() {
  // Fitting a column to its contents measures the rows on screen only in long lists.
  if (fView) fView->header()->setResizeContentsPrecision(fView->GetRootNodeCount() >= 10000 ? 0 : -1);
}

// Calls back for each row of the wanted state and kind, from the last to the first, until the
// callback sets its stop flag or the progress is cancelled. With a progress control the rows are
// first counted in a walk of their own, so that its maximum is known.
template <class T>
void TKivBaseListPresenter<T>::IterateItems(const TItemCallback& pCallback, TMarkState pMarkState, TNodeKind pNodeKind,
                                            const Ref<IKivProgressControl>& pProgress) {
  if (!fView) return;
  // The walk goes backwards and finds the next node before the callback runs, so a callback may
  // delete the row it is given.
  auto previous = [&](PVirtualNode pNode) {
    // Steps to the deepest last descendant of the previous sibling, or to the parent when there is
    // no such sibling. For A with children a1 and a2, followed by B, the order from B is a2, a1,
    // A. Rows that do not match are passed over, and the root ends the walk.
    PVirtualNode node = pNode;
    do {
      if (PVirtualNode sibling = fView->GetPreviousSibling(node)) {
        node = sibling;
        while (!node->Children.empty()) node = node->Children.back();
      } else {
        node = node->Parent == fView->RootNode() ? nullptr : node->Parent;
      }
    } while (node && !IsNodeInMarkState(node, pMarkState, pNodeKind));
    return node;
  };
  PVirtualNode last = fView->GetLast();
  if (last && !IsNodeInMarkState(last, pMarkState, pNodeKind)) last = previous(last);
  Ref<IKivWaitCursor> cursor;
  const bool steps = pProgress && pMarkState != TMarkState::ms_Selected;
  if (pProgress) {
    cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    int rows = 0;
    for (PVirtualNode node = last; node; node = previous(node)) ++rows;
    // Added to the maximum instead of replacing it, so that what the caller has counted already
    // stays in.
    pProgress->SetMax(pProgress->GetMax() + rows);
  }
  for (PVirtualNode node = last; node;) {
    if (pProgress && pProgress->IsCancellationRequested()) return;
    PVirtualNode next = previous(node);
    bool stop = false;
    if (Ref<IMetaDataFormatter> item = ItemOf(node)) pCallback(item, stop);
    if (stop) return;
    if (steps) pProgress->StepIt(1, {}, {});
    node = next;
  }
}

// Goes through the rows from top to bottom and hands on the item with the texts of its visible
// columns. The mark state narrows the rows further.
template <class T>
void TKivBaseListPresenter<T>::ExportRows(const TRowCallback& pCallback, TMarkState pMarkState) {
  if (!fView) return;
  for (PVirtualNode node = fView->GetFirst(); node; node = fView->GetNextVisible(node)) {
    if (!fView->IsVisible(node) || !IsNodeInMarkState(node, pMarkState)) continue;
    if (Ref<IMetaDataFormatter> item = ItemOf(node)) pCallback(item, GetRowTexts(node));
  }
}

template <class T>
void TKivBaseListPresenter<T>::SelectionChanged() {
  // Emptied before anyone is told, because an observer may ask GetSelectedObjects at once and must
  // not get the former selection.
  fSelectionCache.clear();
  fSelectionAge.fetch_add(1);
  fObservers->Notify(Ref<ISelectedSizeData>(this), TElementOperation::tvoChanged);
  fMarkStateObservable->Notify(TMarkState::ms_Selected, TElementOperation::tvoChanged);
  UpdatePreview();
}

// Space sets or clears the check boxes of all the selected rows together. The first selected row
// decides: if it is checked, all are unchecked, otherwise all are checked, so a mixed selection
// becomes uniform. True means the key was used; other keys, or no selection, give false.
template <class T>
bool TKivBaseListPresenter<T>::KeyDown(int pKey, Qt::KeyboardModifiers pModifiers) {
  if (pKey != Qt::Key_Space || (pModifiers & ~Qt::KeypadModifier) != Qt::NoModifier || !fView) return false;
  std::vector<PVirtualNode> selected = fView->GetSelectedNodes(false);
  if (selected.empty()) return false;
  // Without check boxes Space does nothing, but it is still reported as used.
  if (!fView->HasOption(toCheckSupport)) return true;
  const bool check = selected.front()->CheckState != TCheckState::csCheckedNormal;
  fView->BeginUpdate();
  fCheckingSelection = true;
  // Resets the flag and ends the update even when a check handler throws; otherwise the control
  // would stay locked and later checks silent.
  struct TEnd {
    TKivBaseListPresenter* fOwner;
    ~TEnd() {
      fOwner->fCheckingSelection = false;
      fOwner->fView->EndUpdate();
    }
  } end{this};
  // Locked rows keep their marks (the control refuses disabled check boxes).
  for (PVirtualNode node : selected) fView->SetChecked(node, check);
  // Stands for all the single changes that were held back by fCheckingSelection.
  fMarkStateObservable->Notify(TMarkState::ms_Checked, TElementOperation::tvoChanged);
  return true;
}

// Hands the first selected row to the preview presenter through a delayed work item. A waiting
// update is withdrawn first, so quick moves through the list leave only the last one. With nothing
// selected an empty item is sent on.
template <class T>
void TKivBaseListPresenter<T>::UpdatePreview() {
  if (auto pending = Query<IDisposable>(std::exchange(fUpdatePreviewWorkItem, nullptr))) pending->Dispose();
  Ref<IPresenterManager<T>> manager = this->GetPresenterManager();
  if (!manager || !fView || this->IsCancellationRequested()) return;
  // Only the list the user sees hands its selection on: a list on a hidden card that refills (and
  // loses its selection) would otherwise replace or clear the preview of the shown one. Asked again
  // when the delayed update runs: a list hidden meanwhile must not undo the shown list's choice.
  QPointer<QWidget> view(fView);
  // Walks up from the list and looks for a widget that was hidden explicitly, up to but not
  // including the window. The guarded pointer covers a list deleted before the delayed update
  // asks.
  auto shown = [view] {
    if (!view) return false;
    for (const QWidget* w = view; w && !w->isWindow(); w = w->parentWidget())
      if (w->isHidden()) return false;
    return true;
  };
  if (!shown()) return;
  std::vector<Ref<IPresenter<T>>> previews = manager->GetPresenters({PreviewPresenterID});
  if (previews.empty() || !previews.front()) return;
  T item{};
  std::vector<PVirtualNode> selected = fView->GetSelectedNodes(false);
  if (!selected.empty()) {
    Ref<IInterface> data = fView->template GetNodeRef<IInterface>(selected.front());
    Ref<IHierarchicalObject> object;
    // A group of files (a duplicate group) previews its first file.
    if (auto group = Query<IFileGroup>(data)) {
      std::vector<Ref<IHierarchicalObject>> files = group->GetChildren();
      if (!files.empty()) object = files.front();
    } else {
      object = Query<IHierarchicalObject>(data);
      // A row that is no hierarchical object leaves the preview as it is.
      if (!object) return;
    }
    // The long type name is the interface that T refers to, taken from what dereferencing a T
    // gives.
    item = Query<typename std::remove_reference_t<decltype(*std::declval<T>())>>(object);
    // An object outside the tree goes to the preview's presenter of objects, when it has one.
    if (!item && object)
      if (auto source = Query<IObjectPresenterSource>(previews.front()))
        if (Ref<IPresenter<Ref<IHierarchicalObject>>> objects = source->GetObjectPresenter()) {
          auto update = Make<TUpdatePresenterDelayed<Ref<IHierarchicalObject>>>(objects, object, 500, false);
          // The update asks this again when its time comes, with the state of the widgets at that
          // moment.
          update->StillWanted = shown;
          fUpdatePreviewWorkItem = Ref<IWorkItem>(update);
          TWorkerPool::GlobalInstance()->AddWorkItem(fUpdatePreviewWorkItem, TPriority::Normal);
          return;
        }
  }
  auto update = Make<TUpdatePresenterDelayed<T>>(previews.front(), item, 500, false);
  update->StillWanted = shown;
  fUpdatePreviewWorkItem = Ref<IWorkItem>(update);
  TWorkerPool::GlobalInstance()->AddWorkItem(fUpdatePreviewWorkItem, TPriority::Normal);
}

// The first selected row decides whether the selection has sizes at all; if it has none, the
// result is empty.
template <class T>
std::vector<Ref<IBasicSizeData>> TKivBaseListPresenter<T>::GetSelectedSizeData() {
  std::vector<Ref<IBasicSizeData>> result;
  if (!fView) return result;
  std::vector<PVirtualNode> selected = fView->GetSelectedNodes(false);
  if (selected.empty() || !Query<IBasicSizeData>(ItemOf(selected.front()))) return result;
  for (PVirtualNode node : selected) result.push_back(Query<IBasicSizeData>(ItemOf(node)));
  return result;
}

// Gives the selected rows as elements of type T and leaves out those that are none.
// SelectionChanged empties the cache, and it is used only when its size equals the number of
// selected rows: with five selected of which one is no T, it holds four and the rows are gathered
// again.
template <class T>
std::vector<T> TKivBaseListPresenter<T>::GetSelectedObjects() {
  std::vector<T> result;
  if (!fView) return result;
  const int count = fView->SelectedCount();
  // File-operation checks ask again and again while the selection stays.
  if (count > 1 && fSelectionCache.size() == static_cast<size_t>(count)) return fSelectionCache;
  for (PVirtualNode node : fView->GetSelectedNodes(false))
    if (T object = Query<typename std::remove_reference_t<decltype(*std::declval<T>())>>(ItemOf(node)))
      result.push_back(object);
  if (count > 1) fSelectionCache = result;
  return result;
}

template <class T>
THierarchicalObjects TKivBaseListPresenter<T>::GetSelectedHierarchicalObjects() {
  THierarchicalObjects result;
  if (!fView) return result;
  for (PVirtualNode node : fView->GetSelectedNodes(false))
    if (Ref<IHierarchicalObject> object = QueryObject<IHierarchicalObject>(ItemOf(node))) result.push_back(object);
  return result;
}

// Creates the node for an item and enters both in the mapper. A parent that is null or has no row
// leaves the parent node null. Returns null without a view or an item.
template <class T>
PVirtualNode TKivBaseListPresenter<T>::AddToView(const Ref<IMetaDataFormatter>& pItem, const Ref<IMetaDataFormatter>& pParent) {
  if (!fView || !pItem) return nullptr;
  PVirtualNode parentNode = nullptr;
  if (pParent) fModelViewMapper->TryGetValue(pParent, parentNode);
  // One captured reference keeps the callback inside std::function's own storage: a batch adds
  // its rows without a heap block each.
  struct TMakeNode {
    TVirtualStringTreeEx* View;
    PVirtualNode Parent;
    const Ref<IMetaDataFormatter>& Item;
  } make{fView, parentNode, pItem};
  // The callback refers to a local of this call, so it is valid only while AddNew runs.
  return fModelViewMapper->AddNew(pItem, [&make] {
    PVirtualNode node = make.View->AddChild(make.Parent);
    make.View->SetNodeRef(node, make.Item);
    return node;
  });
}

// Entry point for a new element, a refresh or changed settings. The same element below the full
// level is only repainted; otherwise the rows are computed on a worker and arrive through
// AddComputedViewModels. Without an element the list is emptied and shows its message.
template <class T>
void TKivBaseListPresenter<T>::Update(const T& pElement, TUpdateLevel pLevel) {
  // Compared before the base class takes the new element over; afterwards the two would be the
  // same.
  const bool changed = !TGenerics::IsSameObject(pElement, this->GetCurrentHierarchicalObject());
  TRaziRovorAzidodovirPresenter<T>::Update(pElement, pLevel);
  if (!fView || this->IsCancellationRequested()) {
    if (fView) {
      // Reports that are still queued belong to rows that are being removed, so they go too.
      fUpdateQueue->Clear();
      fModelViewMapper->Reset();
    }
    return;
  }
  if (!changed && pLevel < TUpdateLevel::ualFull) {
    fView->viewport()->update();
    return;
  }
  if (pLevel == TUpdateLevel::ualConfigChanged) {
    TakeStoredColumnSet();
    ApplyTouchModeSettingsToView(*fView);
  }
  T current = this->GetCurrentHierarchicalObject();
  if (!current) {
    // Rows still being computed for the former element must not fill the list that is now empty.
    if (Ref<IWorkItem> pending = std::move(fAsynchComputeViewModelWorkItem)) pending->Cancel();
    fUpdateQueue->Clear();
    fModelViewMapper->Reset();
    UpdateEmptyListMessage();
    return;
  }
  ComputeViewModelAndAddToViewAsynch(current);
}

// Starts reading the rows on a worker. Only the newest item counts: one that is still running is
// cancelled, and since the member now names the new item, a late report of the old one is ignored.
template <class T>
void TKivBaseListPresenter<T>::ComputeViewModelAndAddToViewAsynch(const T& pElement) {
  if (fAsynchComputeViewModelWorkItem && !IsFinalStatus(fAsynchComputeViewModelWorkItem->GetStatus()))
    fAsynchComputeViewModelWorkItem->Cancel();
  Ref<TKivBaseListPresenter<T>> self(this);
  auto item = Make<TComputeViewModelWorkItem>(
      fViewModelProvider, Ref<IInterface>(static_cast<IUICommandInvokable*>(this)), AsHierarchicalObject(pElement),
      fCancellationToken.Token(), [self](const Ref<IWorkItem>& pWorkItem) { self->AddComputedViewModels(pWorkItem); });
  fAsynchComputeViewModelWorkItem = Ref<IWorkItem>(item);
  TWorkerPool::GlobalInstance()->AddWorkItem(fAsynchComputeViewModelWorkItem, TPriority::Normal);
}

// Receives the computed rows. With a filter expression they are filtered first and the list is
// filled from the callback; without one it is filled at once. In both cases the queued reports are
// applied after the rows.
template <class T>
void TKivBaseListPresenter<T>::AddComputedViewModels(const Ref<IWorkItem>& pWorkItem) {
  if (!fView || this->IsCancellationRequested() || !pWorkItem || pWorkItem != fAsynchComputeViewModelWorkItem) return;
  // Has to be cleared before the queue is processed: as long as the member holds a completed item,
  // IsComputingRows answers true and ProcessUpdateQueue would return without applying anything.
  fAsynchComputeViewModelWorkItem = nullptr;
  auto computed = Query<TComputeViewModelWorkItem>(pWorkItem);
  // The element may have changed while the rows were computed.
  if (pWorkItem->GetStatus() == TTaskStatus::Completed && computed &&
      TGenerics::IsSameObject(computed->GetElement(), this->GetCurrentHierarchicalObject())) {
    Ref<IEnumerable<Ref<IMetaDataFormatter>>> rows = computed->GetResult();
    if (fFilterPanelManager && fFilterPanelManager->Expression() && rows) {
      std::vector<Ref<IMetaDataFormatter>> all;
      for (const Ref<IMetaDataFormatter>& row : rows->GetEnumerator()) all.push_back(row);
      Ref<TKivBaseListPresenter<T>> self(this);
      // Remembered for the callback, which compares it with the element shown by then, since
      // filtering may end after the user has moved on.
      const T element = this->GetCurrentHierarchicalObject();
      // Long lists are matched on a worker; rows of another element by then are dropped.
      fFilterPanelManager->FilterRows(std::move(all), [self, element](std::vector<Ref<IMetaDataFormatter>> pKept) {
        if (!self->fView || self->IsCancellationRequested() ||
            !TGenerics::IsSameObject(element, self->GetCurrentHierarchicalObject()))
          return;
        auto kept = TConcurrentList<Ref<IMetaDataFormatter>>::CreateList();
        for (Ref<IMetaDataFormatter>& row : pKept) kept->Add(std::move(row));
        self->FillList(Ref<IEnumerable<Ref<IMetaDataFormatter>>>(kept));
        self->ProcessUpdateQueue();
      });
      // The callback processes the queue itself after filling, so the call at the end of this
      // method must not run before it.
      return;
    }
    FillList(rows);
  }
  // The reports held back while the rows were computed may be newer than the rows.
  if (fView && !this->IsCancellationRequested()) ProcessUpdateQueue();
}

// A completed item still counts as computing, because its rows are not in the list until
// AddComputedViewModels has taken them and cleared the member. Only a cancelled or failed item no
// longer holds reports back.
template <class T>
bool TKivBaseListPresenter<T>::IsComputingRows() const {
  if (!fAsynchComputeViewModelWorkItem) return false;
  const TTaskStatus status = fAsynchComputeViewModelWorkItem->GetStatus();
  return status != TTaskStatus::Canceled && status != TTaskStatus::Faulted;
}

// An element being removed or already disposed must not get a row any more. Null answers false,
// since a row may be something other than a hierarchical element.
template <class T>
bool TKivBaseListPresenter<T>::IsLeavingTree(IHierarchicalElement* pElement) {
  if (!pElement) return false;
  const TFolderStates states = pElement->GetFolderState();
  return states.Contains(TFolderState::fsRemoving) || states.Contains(TFolderState::fsDisposed);
}

// Replaces all rows inside one update of the control, so it repaints once. Null rows give an empty
// list. It must run on the main thread, with the view still there.
template <class T>
void TKivBaseListPresenter<T>::FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) {
  fView->BeginUpdate();
  fModelViewMapper->Reset();
  // The rows were read on a worker: an element removed since then has told its removal already
  // (it is marked before it tells), so it gets no row.
  std::vector<Ref<IMetaDataFormatter>> rows;
  if (pRows)
    for (const Ref<IMetaDataFormatter>& row : pRows->GetEnumerator())
      if (!IsLeavingTree(TVirtualStringTreeEx::InterfaceCast<IHierarchicalElement>(row.Get()))) rows.push_back(row);
  // Counted first, so that the map and the list make room once instead of growing with the rows.
  fModelViewMapper->Reserve(rows.size());
  fView->ReserveChildren(nullptr, rows.size());
  for (const Ref<IMetaDataFormatter>& row : rows) AddToView(row);
  // Sorted before the update ends, so a list that needs no worker appears in its final order. A
  // costly column is put in order later, when the worker is done.
  SortList();
  fView->EndUpdate();
  UpdateAutoFitPrecision();
  UpdateEmptyListMessage();
}

// Receives a single report about an element. Finish reports are handled at once and do not go
// through the queue; the others are queued and wait for the aggregator to apply them together.
template <class T>
void TKivBaseListPresenter<T>::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  if (pOperation == TElementOperation::tvoFinished) {
    ItemFinished(Ref<IMetaDataFormatter>(pElement));
    return;
  }
  if (!this->AcceptsReport()) return;
  if (pOperation == TElementOperation::tvoRemove) {
    // An object in its destructor can no longer be kept by a reference in the queue, so the whole
    // list is refreshed instead of one row being removed.
    auto counted = dynamic_cast<TInterfacedObject*>(pElement.Get());
    if (counted && counted->IsBeingDestroyed()) {
      fFullRefreshAggregator->Execute();
      return;
    }
  }
  Ref<IMetaDataFormatter> item(pElement);
  if (!item) throw EInvalidOperation("All view elements have to implement IMetaDataFormatter");
  // Queued before the aggregator is started, so that the run it causes finds the report.
  fUpdateQueue->Add(pOperation, item);
  fUpdateAggregator->Execute();
}

// Applies the collected reports to the rows, on the main thread; a call from elsewhere posts
// itself there. Additions come first, then removals, finishes and changes, so an element added and
// removed within one batch ends without a row. With a time budget, a long batch is cut and
// continued in a later turn.
template <class T>
void TKivBaseListPresenter<T>::ProcessUpdateQueue() {
  if (!fView || this->IsCancellationRequested()) return;
  if (!IsMainThread()) {
    Ref<TKivBaseListPresenter<T>> self(this);
    TMainThreadQueue::Queue([self] { self->ProcessUpdateQueue(); });
    return;
  }
  // Applied to the rows being replaced, the reports would be lost with them: the new rows take
  // them when they are in.
  if (IsComputingRows()) return;
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> batch = TakeUpdates();
  if (std::all_of(batch->begin(), batch->end(), [](const auto& pList) { return pList.empty(); })) return;
  // Over the budget, the rest of the rows and every later change wait for the next turn: a
  // removal must not overtake the addition of its row.
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> rest;
  const auto deadline = std::chrono::steady_clock::now() + RowBudget;
  // The flag is taken and cleared in one step, so it holds for this run only and not for one
  // started from within it.
  const bool budgeted = std::exchange(fBudgeted, false);
  // Asked once for the whole batch instead of once per added row.
  Ref<IHierarchicalObject> current = AsHierarchicalObject(this->GetCurrentHierarchicalObject());
  // Only an address for comparison. It is valid during the batch because the local reference keeps
  // the object alive; the guard below ends its use.
  fBatchCurrent = current ? dynamic_cast<const void*>(current.Get()) : nullptr;
  fInBatch = true;
  struct TBatchEnd {
    TKivBaseListPresenter* fOwner;
    ~TBatchEnd() { fOwner->fInBatch = false; }
  } batchEnd{this};
  fView->BeginUpdate();
  try {
    const auto& added = (*batch)[static_cast<size_t>(TElementOperation::tvoAdd)];
    // The files a first view lists tell their addition after their rows are in: room made for
    // them again would only move the shown rows to a table twice the size.
    if (added.size() > 1 && added.size() > static_cast<size_t>(fModelViewMapper->GetCount())) {
      fModelViewMapper->Reserve(added.size());
      fView->ReserveChildren(nullptr, added.size());
    }
    for (size_t i = 0; i < added.size(); ++i) {
      // The clock is read only at every 64th row, first at index 63. A row at which time runs out
      // is not added but becomes the first of the rest. The last row of a batch is never put off
      // by itself.
      if (budgeted && i % 64 == 63 && i + 1 < added.size() && std::chrono::steady_clock::now() > deadline) {
        rest = std::make_unique<TUpdateBatch<Ref<IMetaDataFormatter>>>();
        auto& restAdded = (*rest)[static_cast<size_t>(TElementOperation::tvoAdd)];
        restAdded.assign(std::make_move_iterator(added.begin() + static_cast<std::ptrdiff_t>(i)),
                         std::make_move_iterator(added.end()));
        for (size_t op = 0; op < rest->size(); ++op)
          if (op != static_cast<size_t>(TElementOperation::tvoAdd)) (*rest)[op] = std::move((*batch)[op]);
        // Emptied so that the loops below for removals, finishes and changes have nothing to do in
        // this turn.
        for (auto& list : *batch) list.clear();
        break;
      }
      if (MatchesFilter(added[i])) ItemAdded(added[i]);
    }
    for (const auto& item : (*batch)[static_cast<size_t>(TElementOperation::tvoRemove)]) ItemRemoved(item);
    for (const auto& item : (*batch)[static_cast<size_t>(TElementOperation::tvoFinished)]) ItemFinished(item);
    for (const auto& item : (*batch)[static_cast<size_t>(TElementOperation::tvoChanged)]) ItemChanged(item);
  } catch (...) {
    // The update is ended on the error path too; an unbalanced BeginUpdate would keep the control
    // from repainting.
    fView->EndUpdate();
    throw;
  }
  fView->EndUpdate();
  if (rest) {
    {
      // Held only for the handover, since ClearUpdateQueue and TakeUpdates use the same member.
      std::lock_guard lock(fDeferredLock);
      fDeferred = std::move(rest);
    }
    // Under the program's event loop the rest goes through it, after painting and input (the
    // main-thread queue runs what is queued while it drains); a caller that only pumps the queue
    // gets it from the queue.
    Ref<TKivBaseListPresenter<T>> self(this);
    auto next = [self] {
      if (!self->IsCancellationRequested()) self->ProcessUpdateQueueBudgeted();
    };
    // A loop level above 0 means that an event loop is running in this thread and will serve the
    // timer.
    if (QThread::currentThread()->loopLevel() > 0)
      QTimer::singleShot(0, fView, next);
    else
      TMainThreadQueue::Queue(next);
  }
  // Added rows are not put in their sorted place, so a sort is asked for; ReSort lets several
  // batches share one.
  if (fView->GetSortColumn() >= 0) ReSort();
  UpdateAutoFitPrecision();
  UpdateEmptyListMessage();
}

// Runs the queue with the time limit on. The aggregator and the follow-up turns use this, while
// AddComputedViewModels calls the unlimited form. The move to the main thread comes first, because
// the flag is an ordinary member.
template <class T>
void TKivBaseListPresenter<T>::ProcessUpdateQueueBudgeted() {
  if (!IsMainThread()) {
    Ref<TKivBaseListPresenter<T>> self(this);
    TMainThreadQueue::Queue([self] { self->ProcessUpdateQueueBudgeted(); });
    return;
  }
  fBudgeted = true;
  ProcessUpdateQueue();
  // Needed when ProcessUpdateQueue returns early, before it has taken the flag; otherwise a later
  // unlimited call would be cut short.
  fBudgeted = false;
}

// Queues an item directly, without asking AcceptsReport as DoUpdateElement does. A null item or a
// cancelled presenter is ignored.
template <class T>
void TKivBaseListPresenter<T>::QueueUpdate(TElementOperation pOperation, const Ref<IMetaDataFormatter>& pItem) {
  if (!pItem || this->IsCancellationRequested()) return;
  fUpdateQueue->Add(pOperation, pItem);
  fUpdateAggregator->Execute();
}

// Queues many reports with a single call to the queue and to the aggregator. All elements are
// converted before any is queued, so an unsuitable one throws and leaves the queue unchanged.
template <class T>
void TKivBaseListPresenter<T>::QueueReports(TElementOperation pOperation, const std::vector<Ref<IHierarchicalObject>>& pItems) {
  if (pItems.empty() || !this->AcceptsReport()) return;
  std::vector<Ref<IMetaDataFormatter>> items;
  items.reserve(pItems.size());
  for (const Ref<IHierarchicalObject>& element : pItems) {
    Ref<IMetaDataFormatter> item(element);
    if (!item) throw EInvalidOperation("All view elements have to implement IMetaDataFormatter");
    items.push_back(std::move(item));
  }
  fUpdateQueue->AddAll(pOperation, items);
  fUpdateAggregator->Execute();
}

template <class T>
void TKivBaseListPresenter<T>::ClearUpdateQueue() {
  fUpdateQueue->Clear();
  // Declared before the lock and therefore destroyed after it: the items are released when the
  // lock is already free, so whatever their destruction sets off cannot meet it.
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> deferred;
  std::lock_guard lock(fDeferredLock);
  deferred.swap(fDeferred);
}

// Takes everything that is waiting: the rest of a cut batch and what was queued since. For each
// operation the rest goes in front, so left-over additions C and D followed by a new E give C, D,
// E.
template <class T>
std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> TKivBaseListPresenter<T>::TakeUpdates() {
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> deferred;
  {
    std::lock_guard lock(fDeferredLock);
    deferred.swap(fDeferred);
  }
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> queued = fUpdateQueue->TakeAll();
  if (!deferred) return queued;
  // What was left over comes first, in its order.
  for (size_t op = 0; op < deferred->size(); ++op)
    (*deferred)[op].insert((*deferred)[op].end(), std::make_move_iterator((*queued)[op].begin()),
                           std::make_move_iterator((*queued)[op].end()));
  return deferred;
}

// Applies the provider's style for a cell on top of the drawing options. Bold is set for selected
// rows as well; the text colour is not, so the selection's own colour stays.
template <class T>
void TKivBaseListPresenter<T>::ApplyRowStyle(PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
  T current = this->GetCurrentHierarchicalObject();
  if (!fView || !current || !pNode || pColumn < 0 || static_cast<size_t>(pColumn) >= fColumns.size() || !fViewModelProvider) return;
  Ref<IMetaDataFormatter> row = ItemOf(pNode);
  if (!row) return;
  TCustomStyleSettings style;
  // Set beforehand, so a provider that has no colour for the cell leaves this value in place.
  style.FontColor = TDefaultListViewModelProvider::WindowTextColor;
  fViewModelProvider->GetCellStyle(row, fColumns[static_cast<size_t>(pColumn)].Column, AsHierarchicalObject(current), style);
  if (style.FontStyle.Contains(TFontStyle::fsBold)) pOption.font.setBold(true);
  // Values from 0xFF000000 up are not plain red, green and blue values, so the text colour is left
  // as it is.
  if (fView->IsSelected(pNode) || static_cast<uint32_t>(style.FontColor) >= 0xFF000000u) return;
  // Red is in the lowest byte: 0x0000FF becomes pure red and 0xFF0000 pure blue.
  pOption.palette.setColor(QPalette::Text, QColor(style.FontColor & 0xFF, (style.FontColor >> 8) & 0xFF, (style.FontColor >> 16) & 0xFF));
}

// Gives a new element a row if its parent is the element on show. Deeper descendants, elements
// without a parent and those already leaving the tree get none.
template <class T>
void TKivBaseListPresenter<T>::ItemAdded(const Ref<IMetaDataFormatter>& pElement) {
  // The element list shows the current element's children: a new child gets its row. A batch
  // holds elements of one class, so the cast that remembers its last answer saves the search of
  // the class graph per row.
  IHierarchicalElement* element = TVirtualStringTreeEx::InterfaceCast<IHierarchicalElement>(pElement.Get());
  if (!element || IsLeavingTree(element)) return;
  Ref<IHierarchicalObject> parent = element->GetParent();
  if (!parent) return;
  const void* shown = nullptr;
  if (fInBatch) {
    // ProcessUpdateQueue worked this address out once for the whole batch; outside a batch it is
    // looked up here.
    shown = fBatchCurrent;
  } else if (Ref<IHierarchicalObject> current = AsHierarchicalObject(this->GetCurrentHierarchicalObject())) {
    shown = dynamic_cast<const void*>(current.Get());
  }
  // Compared by the address of the whole object, since the two references may be reached through
  // different interfaces.
  if (shown && dynamic_cast<const void*>(parent.Get()) == shown) AddToView(pElement);
}

template <class T>
void TKivBaseListPresenter<T>::ItemRemoved(const Ref<IMetaDataFormatter>& pElement) {
  if (!IsMainThread()) {
    Ref<TKivBaseListPresenter<T>> self(this);
    // The element is captured by value, so it stays alive until the main thread gets to it.
    TMainThreadQueue::Queue([self, pElement] { self->ItemRemoved(pElement); });
    return;
  }
  PVirtualNode node = nullptr;
  if (!fView || !fModelViewMapper->TryGetValue(pElement, node)) return;
  // The last selected row that goes hands its selection to the row after it (or before it, at
  // the end); while other selected rows stay, nothing else gets selected: after an operation on
  // several rows the selection is the next row or what the user chose and is still there.
  PVirtualNode successor = nullptr;
  if (fView->IsSelected(node) && fView->SelectedCount() == 1) {
    // Found before the node is deleted, as its neighbours cannot be asked for afterwards.
    successor = fView->GetNextSibling(node);
    if (!successor) successor = fView->GetPreviousSibling(node);
  }
  fView->DeleteNode(node);
  if (!successor) return;
  fView->SetSelected(successor, true);
  // The focus is moved only when the deletion left none, so a focus on another row stays where it
  // is.
  if (!fView->GetFocusedNode()) fView->SetFocusedNode(successor);
}

template <class T>
void TKivBaseListPresenter<T>::ItemFinished(const Ref<IMetaDataFormatter>& pElement) {
  T current = this->GetCurrentHierarchicalObject();
  if (!current) return;
  // The end of a scan of anything in the shown root refreshes the list.
  Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pElement);
  Ref<IHierarchicalObject> shown = AsHierarchicalObject(current);
  if (TGenerics::IsSameObject(pElement, current) ||
      (object && shown && TGenerics::IsSameObject(object->GetRoot(), shown->GetRoot()))) {
    // On the main thread the refresh starts at once. Another thread must not touch the control and
    // hands the request to the aggregator.
    if (IsMainThread())
      Update(current, TUpdateLevel::ualFull);
    else
      fFullRefreshAggregator->Execute();
  }
}

// Only repaints the row, whose texts are read again when it is drawn. The batch that brought the
// change asks for the new order through ReSort.
template <class T>
void TKivBaseListPresenter<T>::ItemChanged(const Ref<IMetaDataFormatter>& pElement) {
  if (!IsMainThread()) {
    Ref<TKivBaseListPresenter<T>> self(this);
    TMainThreadQueue::Queue([self, pElement] { self->ItemChanged(pElement); });
    return;
  }
  PVirtualNode node = nullptr;
  if (fView && fModelViewMapper->TryGetValue(pElement, node)) fView->InvalidateNode(node);
}

namespace {


} // namespace

// Gives a cell's text as the export medium wants it: the size format comes from the medium's
// settings, or from the general ones for the screen. For HTML, link columns become hyperlinks
// unless the medium turns them off.
template <class T>
std::string TKivBaseListPresenter<T>::GetExportCellText(PVirtualNode pNode, int pColumnIndex, TMediaType pMedium) {
  if (!pNode) throw EArgumentNilException("Node");
  if (pColumnIndex < 0 || static_cast<size_t>(pColumnIndex) >= fColumns.size() || !fViewModelProvider) return {};
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!item) return {};
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  Ref<TMediaSettings> medium = pMedium == TMediaType::cmScreen ? nullptr : options->GetMedia()->GetItem(pMedium);
  const TSizeFormat format = medium ? medium->GetSizeFormat() : options->GetSizeFormat();
  const TShellColumnId& column = fColumns[static_cast<size_t>(pColumnIndex)].Column;
  std::string text =
      fViewModelProvider->GetCellText(item, column, AsHierarchicalObject(this->GetCurrentHierarchicalObject()), format);
  if (pMedium == TMediaType::cmHTML && medium && medium->GetUseHyperLinks() != THyperLinkExportType::hetNotClickable && IsLinkColumn(column)) {
    auto object = Query<IHierarchicalObject>(item);
    // The name alone is no usable target, so the link goes to the full display path while the name
    // is shown. Other link columns use their own text for both.
    if (column == TMetaDataHelper::FromViewType(V::vt_Name) && object)
      return THTMLUtils::FormatAsHyperLink(object->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_DisplayPath)), text, "");
    return THTMLUtils::FormatAsHyperLink(text, text, "");
  }
  return text;
}

// Copies the state of all rows, so that an export can ask for it without the control. It reads the
// nodes and therefore has to run on the main thread; GetRecursionLevel sees to that.
template <class T>
Ref<IMetaDataViewStateProvider> TKivBaseListPresenter<T>::CreateViewStateSnapshot(const Ref<IKivProgressControl>& pExportProgress) {
  auto states = std::make_shared<TViewStateDictionary<Ref<IMetaDataFormatter>>>();
  std::vector<std::pair<Ref<IMetaDataFormatter>, PVirtualNode>> rows = fModelViewMapper->Snapshot();
  std::string title;
  try {
    title = GetTitle();
  } catch (const std::exception&) {
    // A list outside the table of presenter ids goes by its provider's title.
    title = GetTitle(TMarkState::ms_UnSpecified);
  }
  Ref<IKivProgressControl> progress = NewProgressControlWithStrings(
      TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdAutoTime, TProgressDialogOption::pdNoMinimize},
      TProgressDialogStrings::Create("Collecting items for the export of: " + title, "", "", "", ""));
  progress->SetMax(static_cast<int>(rows.size()));
  progress->Show();
  states->reserve(rows.size());
  for (const auto& [element, node] : rows) {
    if (progress->IsCancellationRequested()) {
      // A cancel here also cancels the export itself, because the snapshot then covers only part
      // of the rows.
      if (pExportProgress) pExportProgress->Cancel();
      break;
    }
    progress->StepIt(1, "", "");
    // Every row held by the list counts as visible; the other states are added as they are found.
    TViewStates set{TViewState::vsVisible};
    if (fView->IsSelected(node)) set.Include(TViewState::vsSelected);
    if (fView->GetExpanded(node)) set.Include(TViewState::vsExpanded);
    if (fView->HasChildren(node)) set.Include(TViewState::vsExpandable);
    if (node->CheckState == TCheckState::csCheckedNormal || node->CheckState == TCheckState::csCheckedPressed)
      set.Include(TViewState::vsChecked);
    if (node->Has(vsInitialized)) set.Include(TViewState::vsInitialized);
    (*states)[element] = set;
  }
  progress->Close();
  return Make<TViewStateProvider<Ref<IMetaDataFormatter>>>(states);
}

template <class T>
TRecursionLevel TKivBaseListPresenter<T>::GetRecursionLevel(const Ref<IHierarchicalObject>&, const TExportSettings& pSettings) {
  // A list is every row it holds, whatever the depth or kind; the level of the tree's export
  // (a depth, folders only) is not the list's.
  TRecursionLevel level = TRecursionLevel::Create(
      TMetaDataHelper::FromViewType(V::vt_DirLevel), TRecursionLevel::Unbounded, false,
      {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFile, THierarchicalObjectType::htFileCollection},
      nullptr);
  level.MarkState = pSettings.RecursionLevel.MarkState;
  // Marked rows are answered from a snapshot, so the export's workers never ask the control.
  if (level.MarkState != TMarkState::ms_All || pSettings.WYSIWYG) {
    // The snapshot is taken on the main thread in either case. Synchronize waits for it, so level
    // is filled in before it is returned.
    if (IsMainThread())
      level.QueryablePresenter = CreateViewStateSnapshot(pSettings.Progress);
    else
      TMainThreadQueue::Synchronize([&] { level.QueryablePresenter = CreateViewStateSnapshot(pSettings.Progress); });
  }
  return level;
}

// The screen gets the list's own set. Other media get a copy, so that choosing columns for an
// export does not change what the list shows. The list's sort order is passed on with it.
template <class T>
Ref<IViewTypeColumns> TKivBaseListPresenter<T>::GetViewTypeColumns(TMediaType pMediaType) {
  if (!fColumnSet || pMediaType == TMediaType::cmScreen) return fColumnSet;
  // A list is exported with the columns it shows, unless the medium has a choice of its own.
  Ref<IViewTypeColumns> copy(TViewTypeColumns::CreateCopy(fColumnSet).Get());
  CopyColumnChoice(copy, TMediaType::cmScreen, pMediaType, true);
  copy->SetSortOptions(pMediaType, fColumnSet->GetSortOptions(TMediaType::cmScreen));
  return copy;
}

template <class T>
std::string TKivBaseListPresenter<T>::GetTitle(TMarkState pMarkState) {
  return fViewModelProvider ? fViewModelProvider->GetTitle(pMarkState) : GetTitle();
}

template <class T>
void TKivBaseListPresenter<T>::InvokeCommandOnSelected(const TShellCommand& pCommand) {
  if (OnCommand) OnCommand(pCommand);
}

// Finds the text for a list without rows and tells whether the element can be listed. The cases
// run from no element through an unusable one, a root being scanned and an empty folder to one
// being updated; the first that applies returns. A true answer can still come with a message, as
// for links and pending updates.
template <class T>
bool TKivBaseListPresenter<T>::GetEmptyListMessage(const T& pElement, std::string& pMessage) {
  pMessage.clear();
  const std::string noFolder = "No folder is selected";
  if (!pElement) {
    pMessage = noFolder;
    return false;
  }
  Ref<IHierarchicalObject> object = AsHierarchicalObject(pElement);
  if (!object) return true;
  auto element = Query<IHierarchicalElement>(object);
  Ref<IHierarchicalRoot> root = object->GetRoot();
  if (object->GetHierarchicalObjectType() == THierarchicalObjectType::htFile ||
      (element && element->GetFolderState().Contains(TFolderState::fsRemoving)) || !root ||
      root->GetState().Contains(TRootState::rsDisposed)) {
    pMessage = noFolder;
    return false;
  }
  const std::string scanning = "This folder is currently being scanned. Please wait.";
  if (root->GetState().Contains(TRootState::rsScanning)) {
    pMessage = scanning;
    return false;
  }
  // Both counts must be 0; a folder that holds only folders is not empty.
  if (object->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Files)) == 0 &&
      object->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Folders)) == 0) {
    std::string error = object->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_Error));
    pMessage = error.empty() ? "This folder is empty" : error;
    const int64_t attributes = object->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Attributes));
    // The value has to be positive before the flag is tested. 1040, for instance, is 1024 plus 16
    // and is treated as a link, 16 alone is not.
    if (attributes > 0 && (attributes & 1024) != 0) {
      std::string target = object->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_LinkTarget));
      pMessage = target.empty() ? "This folder is a symbolic link, whose target can not be resolved."
                                : "This folder is a symbolic link. For links to external targets, you can enable the "
                                  "option to follow these links in the Options dialog.\r\nLink target: " +
                                      target;
      return true;
    }
    // While the folder itself is being scanned its counts are not final, so this replaces the text
    // about an empty folder or an error.
    if (element && element->GetFolderState().Contains(TFolderState::fsScanning)) pMessage = scanning;
    return false;
  }
  if (element && element->GetFolderState().Contains(TFolderState::fsUpdatePending))
    pMessage = "This folder is currently being updated. Results may be incomplete. Please wait.";
  return true;
}

template <class T>
bool TKivBaseListPresenter<T>::UpdateEmptyListMessage() {
  std::string message;
  const bool result = GetEmptyListMessage(this->GetCurrentHierarchicalObject(), message);
  // Set even when it is empty, which removes the message of the element shown before.
  if (fView) fView->SetEmptyListMessage(message);
  return result;
}

// The template's methods are defined in this source file, so their code exists only for the types
// named here. Using the presenter with another element type needs a further line of this kind.
template class TKivBaseListPresenter<Ref<IHierarchicalElement>>;
template class TKivBaseListPresenter<Ref<IHierarchicalObject>>;

} // namespace kiv
