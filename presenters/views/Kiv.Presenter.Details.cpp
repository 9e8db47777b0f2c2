/*
 * Fills a list view with the rows of the presenter manager's current folder and keeps it in step
 * while a scan adds, changes and removes elements. Requests to show another element go through
 * Update, which notes the element and queues DoUpdate; that hands over to the base list and then
 * sorts or retitles columns. Element reports are filtered by DoUpdateElement or, in batches, by
 * ReceiveNotifications, and the base's row callbacks ItemAdded and ItemChanged decide what reaches
 * the control. The element asked for but not yet shown is shared between threads under
 * fUpcomingLock. Dispose has to run while the view still exists, because the view holds callbacks
 * that point back here.
 */
#include "presenters/views/Kiv.Presenter.Details.h"

#include "presenters/views/Kiv.Presenter.ViewDropTarget.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Vastmere.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace kiv {

using V = TViewType;
using H = THierarchicalObjectType;

namespace {

TShellColumnId DetailsVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
// Takes the bare ordinal of a view type, so the numbers passed in depend on the order of
// TViewType.
TShellColumnId DetailsVT(int pOrdinal) { return TMetaDataHelper::FromViewType(static_cast<V>(pOrdinal)); }

// A null element counts as neither, so callers with nothing shown go on as usual. An element is
// also on its way out when its whole root is disposed, even if its own folder state does not say
// so.
bool IsRemovingOrDisposed(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return false;
  if (pElement->GetFolderState().Contains(TFolderState::fsRemoving)) return true;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  return root && root->GetState().Contains(TRootState::rsDisposed);
}

// A colour of the style rules (blue, green, red bytes) as Qt's; system colours stay as they are.
bool ToQtColor(TColor pColor, QColor& pResult) {
  // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. On false pResult is
  // left untouched, so the caller must not use it.
  if (static_cast<uint32_t>(pColor) >= 0xFF000000u) return false;
  pResult = QColor(pColor & 0xFF, (pColor >> 8) & 0xFF, (pColor >> 16) & 0xFF);
  return true;
}

// Initializing, scanning and comparing all count as busy; a missing root does not. Callers use
// this to hold back sorting and folder changes while many reports come in.
bool RootIsBusy(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  const TRootStates states = pRoot->GetState();
  return states.Contains(TRootState::rsInitializing) || states.Contains(TRootState::rsScanning) ||
         states.Contains(TRootState::rsComparing);
}

// Backspace shows the parent folder.
class TDetailsKeyFilter : public QObject {
public:
  explicit TDetailsKeyFilter(TKivDetailsListPresenter& pPresenter) : fPresenter(pPresenter) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(pEvent);
    // Backspace together with a modifier is left to the list.
    if (key->key() != Qt::Key_Backspace || key->modifiers() != Qt::NoModifier) return false;
    fPresenter.NavigateUp();
    // True ends the handling here, so the list itself does not see the key.
    return true;
  }

private:
  TKivDetailsListPresenter& fPresenter;
};

} // namespace

// The view must not be null, since it is used without a test. The callbacks set here capture this
// without holding a reference, which is why Dispose takes them off the view again.
TKivDetailsListPresenter::TKivDetailsListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                                   const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                   Ref<IListViewModelProvider> pViewModelProvider)
    : TKivVedoZaredListPresenter(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  // A name given by the owner is kept, so several lists of this class can be told apart.
  if (pView->objectName().isEmpty()) pView->setObjectName(DetailsListID);
  SetSupportsFilterPanel(true);
  SetSupportsThumbnailView(true);
  ApplyTouchModeSettingsToView(*pView);
  // Captions and dates show whole, in bold rows too.
  pView->SetFitColumnsToContents(true);
  fKeyFilter = std::make_unique<TDetailsKeyFilter>(*this);
  pView->installEventFilter(fKeyFilter.get());
  pView->OnGetHint = [this](PVirtualNode pNode, int pColumn) {
    return pNode ? CellTextToHint(GetCellText(pNode, pColumn)) : std::string();
  };
  // The last callback maps a row to the folder that would take the drop. A file's row gives null,
  // and GetDropTarget answers a null object with the target of the shown folder.
  fDropTarget = std::make_unique<TKivViewDropTarget>(
      pView, Query<IDragManager>(GetPresenterManager()), static_cast<IDropTargetProvider*>(this),
      [this](PVirtualNode pNode) -> Ref<IInterface> {
        Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(ItemOf(pNode));
        if (!element || element->GetHierarchicalObjectType() != THierarchicalObjectType::htFolder) return nullptr;
        return Ref<IInterface>(element);
      },
      false);
  // This list paints no alternating rows: the percent column shows each row's share of its parent.
  pView->OnBeforeCellPaint = [this](QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pRect) {
    // The test for a negative column matters: PercentColumn returns -1 when the column is absent,
    // and a pColumn of -1 would otherwise match it. The position is looked up at each paint, so it
    // follows a changed column set.
    if (pColumn < 0 || pColumn != PercentColumn() || !pNode) return;
    Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
    // No bars are drawn while the shown folder is still being scanned.
    if (!current || current->GetFolderState().Contains(TFolderState::fsScanning)) return;
    auto object = Query<IHierarchicalObject>(ItemOf(pNode));
    if (!object) return;
    const int64_t share = THierarchicalComparer::GetPercentOfParent(object);
    // A negative share gets no bar, not an empty frame.
    if (share < 0) return;
    const QRect frame = pRect.adjusted(3, 3, -3, -3);
    if (frame.width() <= 0 || frame.height() <= 0) return;
    // The share counts in millionths: 250000 is a quarter. With a frame 102 pixels wide, the
    // inside is 100 and the fill 25 pixels. A share above 1000000 is capped so the fill stays
    // inside the frame.
    const double fraction = std::min(1.0, static_cast<double>(share) / 1000000.0);
    const QPalette& palette = GetView()->palette();
    // Frame between background and text, the fill see-through so the cell's text stays readable.
    const QColor back = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(110);
    // Pen and brush are restored below, so the cell's text is not drawn with the bar's settings.
    pPainter->save();
    // Six parts background to four parts text: white under black text gives a grey of 153 in each
    // channel.
    pPainter->setPen(QColor((back.red() * 6 + text.red() * 4) / 10, (back.green() * 6 + text.green() * 4) / 10,
                            (back.blue() * 6 + text.blue() * 4) / 10));
    pPainter->setBrush(Qt::NoBrush);
    // With a one-pixel pen, drawRect reaches one pixel beyond the rectangle's width and height,
    // hence the shrink at the right and bottom.
    pPainter->drawRect(frame.adjusted(0, 0, -1, -1));
    pPainter->fillRect(QRect(frame.left() + 1, frame.top() + 1, static_cast<int>((frame.width() - 2) * fraction), frame.height() - 2),
                       fill);
    pPainter->restore();
  };
  pView->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
    // Selected rows keep the view's own colours, as a style colour could be hard to read on the
    // highlight. The column index is checked against GetColumns because it is used as an index
    // below.
    if (!current || !pNode || pColumn < 0 || static_cast<size_t>(pColumn) >= GetColumns().size() ||
        IsRemovingOrDisposed(current) || GetView()->IsSelected(pNode))
      return;
    Ref<IMetaDataFormatter> row = ItemOf(pNode);
    if (!row || !GetListViewModelProvider()) return;
    TCustomStyleSettings style;
    // Set beforehand, so the colour has a defined value if the provider leaves it alone.
    style.FontColor = TDefaultListViewModelProvider::WindowTextColor;
    GetListViewModelProvider()->GetCellStyle(row, GetColumns()[static_cast<size_t>(pColumn)].Column,
                                             Ref<IHierarchicalObject>(current), style);
    // Bold is only ever added; a style without it leaves the font as the view prepared it.
    if (style.FontStyle.Contains(TFontStyle::fsBold)) pOption.font.setBold(true);
    QColor color;
    if (ToQtColor(style.FontColor, color)) pOption.palette.setColor(QPalette::Text, color);
  };
}

// Defined here and not in the header, because the header only forward-declares TKivViewDropTarget
// and a unique_ptr needs the complete type to delete it.
TKivDetailsListPresenter::~TKivDetailsListPresenter() = default;

// Everything that can call back into this object is detached first, and the base is disposed last.
// The key filter is only unhooked here; the object itself lives until the destructor.
void TKivDetailsListPresenter::Dispose() {
  fDropTarget.reset();
  if (TVirtualStringTreeEx* view = GetView()) {
    if (fKeyFilter) view->removeEventFilter(fKeyFilter.get());
    view->OnGetHint = nullptr;
    view->OnBeforeCellPaint = nullptr;
    view->OnPaintText = nullptr;
  }
  {
    // Releases an element that was asked for but not shown yet. The lock is needed because Update
    // may be writing the field on another thread.
    std::lock_guard lock(fUpcomingLock);
    fUpcomingNode = nullptr;
  }
  TKivVedoZaredListPresenter::Dispose();
}

// The reference is copied under the lock, so the element stays alive for the caller even if the
// field is replaced right after.
Ref<IHierarchicalElement> TKivDetailsListPresenter::GetUpcomingNode() const {
  std::lock_guard lock(fUpcomingLock);
  return fUpcomingNode;
}

// Gives the position in GetColumns, or -1 if the percent column is not among them.
int TKivDetailsListPresenter::PercentColumn() const {
  const auto& columns = GetColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].Column == DetailsVT(V::vt_Percent)) return static_cast<int>(i);
  return -1;
}

void TKivDetailsListPresenter::Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  // After cancellation a request for an element is dropped, but a request for null still goes
  // through. It runs directly and not through the queue, because the queued call below would stop
  // at its own cancellation test.
  if (IsCancellationRequested()) {
    if (pElement) return;
    // A disposing presenter lets go of its element at once.
    if (IsMainThread())
      DoUpdate(nullptr, pLevel);
    else
      TMainThreadQueue::Synchronize([this, pLevel] { DoUpdate(nullptr, pLevel); });
    return;
  }
  {
    // Noted before the call is queued, so GetUpcomingNode already knows the element while DoUpdate
    // waits its turn.
    std::lock_guard lock(fUpcomingLock);
    fUpcomingNode = pElement;
  }
  // Keeps the presenter alive until the queued call has run, even if its owner lets go meanwhile.
  Ref<TKivDetailsListPresenter> self(this);
  // The element is held by the queued call until it ran.
  TMainThreadQueue::Queue([self, pElement, pLevel] {
    // Asked again here, because the presenter may have been disposed between queueing and running.
    if (!self->IsCancellationRequested()) self->DoUpdate(pElement, pLevel);
  });
}

void TKivDetailsListPresenter::DoUpdate(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  TVirtualStringTreeEx* view = GetView();
  ApplyCheckBoxOption();
  // Read before the base update replaces it; the edit test and the choice between sorting and
  // retitling both need the old element.
  Ref<IHierarchicalElement> previous = GetCurrentHierarchicalObject();
  // An edit in progress is not interrupted unless its element is going away.
  if (view && view->IsEditing() && !IsRemovingOrDisposed(previous)) return;
  TKivVedoZaredListPresenter::Update(pElement, pLevel);
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  {
    std::lock_guard lock(fUpcomingLock);
    // Cleared only when the element now shown is the one last asked for. If A and then B are
    // requested, the call for A finds B noted and leaves it; the call for B clears it.
    if (TGenerics::IsSameObject(current, fUpcomingNode)) fUpcomingNode = nullptr;
  }
  // The same element at less than a full update only needs its rows sorted again. Another element
  // or a full update may bring another scan, so the file-age titles are set anew.
  if (pLevel < TUpdateLevel::ualFull && TGenerics::IsSameObject(previous, current))
    ReSort();
  else
    UpdateFileAgeCaptions();
}

void TKivDetailsListPresenter::ApplyCheckBoxOption() {
  TVirtualStringTreeEx* view = GetView();
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (!view || !options) return;
  const bool show = options->GetShowCheckBoxesInDetails();
  // This runs with every DoUpdate, so it stops early when the view already matches the option.
  if (view->HasOption(toCheckSupport) == show) return;
  // Option, default check type and header box change together; the early return above tests only
  // the first and relies on the others agreeing with it.
  view->SetOption(toCheckSupport, show);
  view->SetDefaultCheckType(show ? TCheckType::ctCheckBox : TCheckType::ctNone);
  view->SetShowMasterCheckbox(show);
}

void TKivDetailsListPresenter::UpdateFileAgeCaptions() {
  TVirtualStringTreeEx* view = GetView();
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  Ref<IFileAges> ages;
  // A root that provides file ages itself comes first; a scan root is asked only if it does not.
  // With neither, or with nothing shown, the titles stay as they are.
  if (auto provider = Query<IFileAgeProvider>(root))
    ages = provider->GetFileAges();
  else if (auto scan = Query<IVastmereRoot>(root))
    ages = scan->GetFileAges();
  if (!view || !ages) return;
  // A file-age column is titled with the interval of the scan it shows.
  const auto& columns = GetColumns();
  // Bounded by both counts, since the view may have fewer columns than the presenter's list at
  // this moment.
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) < view->ColumnCount(); ++i) {
    if (columns[i].Column.FormatId != TStatisticsColumns::FileAgesFormatId()) continue;
    TColumnInfo info;
    TFileAgesColumInfoProvider::GetColumnInfoForFileAges(columns[i].Column, ages, info);
    // An empty title means there is nothing to show for this column, so its present caption is
    // kept.
    if (info.fTitle.empty()) continue;
    view->SetColumnText(static_cast<int>(i), info.fTitle);
    view->SetColumnHint(static_cast<int>(i), info.fTitle);
  }
}

Ref<IDropTarget> TKivDetailsListPresenter::GetBackgroundDropTarget() {
  // Dropping on the list's empty space drops into the folder it shows, where its root takes drops.
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  return current ? DropTargetOfFolder(Ref<IHierarchicalObject>(current)) : nullptr;
}

// A null object stands for the empty space of the list.
Ref<IDropTarget> TKivDetailsListPresenter::GetDropTarget(const Ref<IHierarchicalObject>& pObject) {
  return pObject ? DropTargetOfFolder(pObject) : GetBackgroundDropTarget();
}

void TKivDetailsListPresenter::FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  // Another operation is filling the control; its end shows the rows.
  if (view->UpdateCount() > 0) return;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  // For a folder being removed, or one whose root is disposed, null is passed on in place of the
  // computed rows.
  TKivVedoZaredListPresenter::FillList(IsRemovingOrDisposed(current) ? nullptr : pRows);
  UpdateBusyLook();
}

void TKivDetailsListPresenter::UpdateBusyLook() {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  // Cursor and tool tip are set as a pair while an update is pending and are taken back as a pair.
  if (current && current->GetFolderState().Contains(TFolderState::fsUpdatePending)) {
    view->viewport()->setCursor(Qt::BusyCursor);
    view->setToolTip(QString::fromStdString(
        LoadResString("This folder is currently being updated. Results may be incomplete. Please wait.")));
  } else if (view->viewport()->testAttribute(Qt::WA_SetCursor) || !view->toolTip().isEmpty()) {
    // Asked for every row a batch adds: Qt tells every change to the whole widget.
    view->viewport()->unsetCursor();
    // With the cursor and the tip both cleared, the condition above fails for the next row and Qt
    // is not told again.
    view->setToolTip(QString());
  }
}

// Sorts reports into three kinds: those that change which element is shown, which go to Update;
// those the base should handle; and those that do not concern this list, which are dropped. The
// order of the tests matters, since the special cases must be caught before the general hand-over
// at the end.
void TKivDetailsListPresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  if (!pElement) return;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  // While the root is busy, changes of anything but files are dropped.
  if (pOperation == TElementOperation::tvoChanged && RootIsBusy(root) &&
      pElement->GetHierarchicalObjectType() != H::htFile)
    return;
  auto element = QueryObject<IHierarchicalElement>(pElement);
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!element || !current) return;
  // ReceiveNotifications applies the same test to a whole batch; the two should stay alike.
  if (pOperation == TElementOperation::tvoAdd && current->GetFolderState().Contains(TFolderState::fsScanning)) return;
  Ref<IHierarchicalElement> parent = element->GetParent();
  // An added element without a parent is a new top node, so the list turns to it.
  if (pOperation == TElementOperation::tvoAdd && !parent) {
    Update(element, TUpdateLevel::ualFull);
    return;
  }
  // The shown element is going away, so the list is emptied. If another element has already been
  // asked for, that request is left to replace it, as a null request here would overwrite it.
  if (pOperation == TElementOperation::tvoRemove && TGenerics::IsSameObject(element, current)) {
    Ref<IHierarchicalElement> upcoming = GetUpcomingNode();
    if (!upcoming || TGenerics::IsSameObject(upcoming, element)) {
      Update(nullptr, TUpdateLevel::ualFull);
      return;
    }
  }
  // The files in a file collection are rows of the folder above it, so losing the collection
  // changes many rows at once and the list is filled again.
  if (pOperation == TElementOperation::tvoRemove && element->GetHierarchicalObjectType() == H::htFileCollection &&
      TGenerics::IsSameObject(parent, current)) {
    Update(current, TUpdateLevel::ualFull);
    return;
  }
  // Finished and removed elements go on without the test for where they belong; only the remaining
  // operations need it.
  if (pOperation == TElementOperation::tvoFinished || pOperation == TElementOperation::tvoRemove) {
    TKivVedoZaredListPresenter::DoUpdateElement(pElement, pOperation);
    return;
  }
  if (!parent || ShownBelow(current, element, parent)) TKivVedoZaredListPresenter::DoUpdateElement(pElement, pOperation);
}

bool TKivDetailsListPresenter::ShownBelow(const Ref<IHierarchicalElement>& pCurrent, const Ref<IHierarchicalElement>& pElement,
                                          const Ref<IHierarchicalElement>& pParent) {
  // Told for every file a first view lists: its parent is the shown folder or the folder's file
  // collection, which needs no walk.
  if (TGenerics::IsSameObject(pParent, pCurrent)) return true;
  // For a folder F with file collection C, a file in C has the parent C, and C's parent F is the
  // shown folder.
  if (pParent->GetHierarchicalObjectType() == H::htFileCollection) {
    Ref<IHierarchicalElement> above = pParent->GetParent();
    if (above && TGenerics::IsSameObject(above, pCurrent)) return true;
  }
  // Reached only when neither quick test matched.
  return IsAncestorElement(pCurrent, pElement, 1);
}

void TKivDetailsListPresenter::ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems,
                                                    TElementOperation pOperation) {
  // Only additions are filtered as a batch; other operations go to the base unchanged.
  if (pOperation != TElementOperation::tvoAdd) {
    TKivVedoZaredListPresenter::ReceiveNotifications(pItems, pOperation);
    return;
  }
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!current || current->GetFolderState().Contains(TFolderState::fsScanning)) return;
  std::vector<Ref<IHierarchicalObject>> queued;
  // Room for the whole batch at once, since most often the items may all belong to the shown
  // folder.
  queued.reserve(pItems.size());
  for (const Ref<IHierarchicalObject>& item : pItems) {
    if (!item || !ReactsOnElement(item, pOperation)) continue;
    auto element = QueryObject<IHierarchicalElement>(item);
    if (!element) continue;
    Ref<IHierarchicalElement> parent = element->GetParent();
    // Handing over the collected items first keeps the order of the reports. The shown element is
    // then asked for again, as a new top node can replace it, and later items are measured against
    // the new answer.
    if (!parent) {
      // A new top node shows itself: what came before it goes first.
      QueueReports(pOperation, queued);
      queued.clear();
      DoUpdateElement(item, pOperation);
      current = GetCurrentHierarchicalObject();
      if (!current) return;
      continue;
    }
    if (ShownBelow(current, element, parent)) queued.push_back(item);
  }
  // Hands over what was collected since the last top node, or the whole batch if there was none.
  QueueReports(pOperation, queued);
}

void TKivDetailsListPresenter::ItemAdded(const Ref<IMetaDataFormatter>& pElement) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  // Asked for every file a first view lists, all of one class: the cast that remembers.
  Ref<IHierarchicalElement> element(TVirtualStringTreeEx::InterfaceCast<IHierarchicalElement>(pElement.Get()));
  // A file collection is no row of its own; its arrival changes where the files hang, so the whole
  // list is filled again.
  if (element && element->GetHierarchicalObjectType() == H::htFileCollection) {
    Update(current, TUpdateLevel::ualFull);
    return;
  }
  // Clears the busy cursor and tip once the update is no longer pending.
  if (current && !current->GetFolderState().Contains(TFolderState::fsUpdatePending)) UpdateBusyLook();
  if (IsLeavingTree(element.Get())) return;
  // The files a first view lists tell their addition too, after the rows were computed with them.
  PVirtualNode shown = nullptr;
  // An element that already has a row is skipped here, or it would be listed twice.
  if (Mapper().TryGetValue(pElement, shown) && shown) return;
  // Rows that are not hierarchical elements have no parent or visibility to test and are added as
  // they are.
  if (!element) {
    AddToView(pElement);
    return;
  }
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (options && !options->IHierarchicalElement_IsVisible(element)) return;
  // The files of a folder with sub-folders hang under its file collection; both are its rows.
  Ref<IHierarchicalElement> parent = element->GetParent();
  // For a file in collection C of folder F, the parent C is replaced by F, so the comparison below
  // matches when F is shown.
  if (parent && parent->GetHierarchicalObjectType() == H::htFileCollection) parent = parent->GetParent();
  if (parent && TGenerics::IsSameObject(parent, current)) AddToView(pElement);
}

void TKivDetailsListPresenter::ItemChanged(const Ref<IMetaDataFormatter>& pElement) {
  auto element = Query<IHierarchicalElement>(pElement);
  if (!element) return;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  // The shown folder itself has changed and the list has no rows yet, so it is filled in full; a
  // change of a single row would have nothing to act on.
  if (TGenerics::IsSameObject(element, current) && GetView() && GetView()->GetRootNodeCount() == 0) {
    Update(current, TUpdateLevel::ualFull);
    return;
  }
  // Sorting waits while the root is busy, or each report of a running scan would sort the list
  // again.
  if (!RootIsBusy(element->GetRoot())) ReSort();
  TKivVedoZaredListPresenter::ItemChanged(pElement);
}

void TKivDetailsListPresenter::NavigateUp() {
  Ref<IPresenterManager<Ref<IHierarchicalElement>>> manager = GetPresenterManager();
  if (!manager) return;
  // The manager's current element counts here, not the one this list shows; the two can differ
  // while an update is queued.
  Ref<IHierarchicalElement> current = manager->GetCurrentHierarchicalObject();
  if (!current) return;
  if (Ref<IHierarchicalElement> parent = current->GetParent()) manager->SetCurrentHierarchicalObject(parent);
}

void TKivDetailsListPresenter::InvokeCommandOnSelected(const TShellCommand& pCommand) {
  Ref<IPresenterManager<Ref<IHierarchicalElement>>> manager = GetPresenterManager();
  // Only the default action on a single selected folder navigates. A single file, several rows or
  // a missing manager fall through to the base.
  if (pCommand.fCommand == TShellAction::saDefault && manager && GetSelectedCount() == 1) {
    std::vector<Ref<IHierarchicalElement>> selected = GetSelectedObjects();
    // The size is tested again because the objects are fetched separately from the count, and
    // front() needs at least one.
    if (selected.size() == 1 && selected.front()->GetHierarchicalObjectType() == H::htFolder) {
      manager->SetCurrentHierarchicalObject(selected.front());
      return;
    }
  }
  TKivVedoZaredListPresenter::InvokeCommandOnSelected(pCommand);
}

void TKivDetailsListPresenter::SetSelectedInView(const Ref<IHierarchicalObject>& pElement, bool pSelected) {
  Ref<TKivDetailsListPresenter> self(this);
  QueueToMainThread([self, pElement, pSelected] {
    PVirtualNode node = nullptr;
    // The row is looked up when the call runs, not when it is queued, because a refill in between
    // can replace the nodes. An element without a row is ignored.
    if (self->GetView() && self->Mapper().TryGetValue(Ref<IMetaDataFormatter>(pElement), node))
      self->GetView()->SetSelected(node, pSelected);
  });
}

std::vector<Ref<IBasicSizeData>> TKivDetailsListPresenter::GetSelectedSizeData() {
  std::vector<Ref<IBasicSizeData>> result;
  TVirtualStringTreeEx* view = GetView();
  if (!view) return result;
  for (PVirtualNode node : view->GetSelectedNodes(false)) {
    Ref<IMetaDataFormatter> row = ItemOf(node);
    if (!Query<IHierarchicalElement>(row)) {
      // If the first selected row is not an element, the result is empty. Further down such a row
      // gets a null entry, so folder, other row, file gives record, null, record, and callers must
      // expect nulls.
      if (result.empty()) return result;
      result.push_back(nullptr);
      continue;
    }
    result.push_back(Ref<IBasicSizeData>(Make<TSizeData>(row, TMetaDataArray{})));
  }
  return result;
}

// Describes how deep an export goes and which kinds of object it takes, to match what the list
// shows.
TRecursionLevel TKivDetailsListPresenter::GetRecursionLevel(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings) {
  TRecursionLevel level;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  auto element = QueryObject<IHierarchicalElement>(pRoot);
  if (options && options->GetShowDetailsPlain()) {
    // The plain view lists files alone, from any depth below the root.
    level = TRecursionLevel::Create(DetailsVT(V::vt_DirLevel), TRecursionLevel::Unbounded, false, {H::htFile}, nullptr);
  } else {
    double value = 0.0;
    Ref<IHierarchicalRoot> root = pRoot ? pRoot->GetRoot() : nullptr;
    // The root element of a top-level root keeps the limit 0.
    const bool groupingRoot = element && element->GetFolderState().Contains(TFolderState::fsIsRoot) && root &&
                              root->GetState().Contains(TRootState::rsIsTopLevel);
    // One level below the given folder: a folder at directory level 3 gives the limit 4, which
    // takes in its direct children.
    if (!groupingRoot && pRoot) value = static_cast<double>(pRoot->GetPlainValue(DetailsVT(V::vt_DirLevel)) + 1);
    level = TRecursionLevel::Create(DetailsVT(V::vt_DirLevel), value, false, {H::htFolder, H::htFile}, nullptr);
  }
  // The frozen view state of the list comes from the base.
  level.QueryablePresenter = TKivVedoZaredListPresenter::GetRecursionLevel(pRoot, pSettings).QueryablePresenter;
  level.MarkState = pSettings.RecursionLevel.MarkState;
  return level;
}

std::string TKivDetailsListPresenter::CellTextToHint(const std::string& pText) {
  // Text without the separator is returned as it is, blanks at its ends included.
  if (pText.find(" | ") == std::string::npos) return pText;
  std::string text = pText;
  ReplaceAll(text, " | ", "\n");
  // Two passes, each taking one leading blank off every line.
  ReplaceAll(text, "\n ", "\n");
  ReplaceAll(text, "\n ", "\n");
  return Trim(text);
}

TMetaDataArray TKivDetailsListPresenter::GetDefaultAvailableMetaData() {
  // The base's columns come first and the extra ones are appended in a fixed order.
  TMetaDataArray result = BaseAvailableMetaData();
  for (V extra : {V::vt_Cost, V::vt_Folders}) result.push_back(DetailsVT(extra));
  result.push_back(TShellColumns::Volume_FreeSpace());
  for (V extra : {V::vt_MD5, V::vt_Percent, V::vt_SHA256}) result.push_back(DetailsVT(extra));
  return result;
}

TMetaDataArray TKivDetailsListPresenter::GetAdditionallyAvailableMetaData() {
  TMetaDataArray result{TShellColumns::LastSavedBy(), TShellColumns::Image_Compression(), DetailsVT(54),
                        TMetaData{TKivColumns::RootFormatId(), 53}};
  // These ordinals are positions in TViewType, so inserting or moving a value there would silently
  // change which columns are offered.
  for (int ordinal : {64, 28, 38, 19, 51, 20, 6, 32}) result.push_back(DetailsVT(ordinal));
  result.push_back(TKivColumns::ItemCount());
  result.push_back(TKivColumns::ReparsePointTag());
  for (int ordinal : {26, 22, 25, 29, 41}) result.push_back(DetailsVT(ordinal));
  result.push_back(TKivColumns::ChildCount());
  for (V extra : {V::vt_SizeChange, V::vt_SizeChangePercent}) result.push_back(DetailsVT(extra));
  return result;
}

} // namespace kiv
