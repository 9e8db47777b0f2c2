/*
 * Fills the lists of extensions, users and largest files, and turns selected rows into filters,
 * extra columns and search conditions. In the shared size-array base, Update either re-sorts or
 * passes a full update on, and FillList asks UpdateEmptyListMessage whether rows may be shown
 * before AddRow builds the tree. The extension and user classes supply their column families,
 * captions and search operators, and the TVMP classes pick the size array and explain an empty
 * list. Filters travel through the global options: FilterBySelection stores a column there, and
 * GetFilteredKey turns it back into a key so that PaintCell can tint the row. The list of largest
 * files stands apart from this base and shows a ready result list.
 */
#include "presenters/views/Kiv.Presenter.Statistics.h"

#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kiv {

namespace {

using V = TViewType;
TShellColumnId StatisticsVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

Ref<TKIVVedoZaredGlobalOptions> StatisticsOptions() { return TKIVVedoZaredGlobalOptions::Instance(); }

// The scan settings of the product options; without them both statistics count as wanted.
bool GatherExtensions() {
  auto options = dynamic_cast<TGlobalOptions*>(StatisticsOptions().Get());
  return !options || options->GetGroupExtensions();
}
bool GatherUsers() {
  auto options = dynamic_cast<TGlobalOptions*>(StatisticsOptions().Get());
  return !options || options->GetGroupUsers();
}

// Takes the place of the rescan message when the setting is off, because a rescan alone would not
// gather the data then.
const char* const ActivationHint =
    "The option to create these statistics is currently not activated.\r\nYou can activate this option in the options "
    "dialog at \"Scan > General\"";

// Makes Enter and a double-click filter by the selection. It is installed on the view and on its
// viewport, because Qt sends key presses to the focused view but mouse events to the viewport.
class TStatisticsEventFilter : public QObject {
public:
  explicit TStatisticsEventFilter(TKivSizeArrayBaseListPresenter& pPresenter) : fPresenter(pPresenter) {}
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    TVirtualStringTreeEx* view = fPresenter.GetView();
    if (!view) return false;
    if (pEvent->type() == QEvent::KeyPress) {
      auto key = static_cast<QKeyEvent*>(pEvent)->key();
      // Qt reports the main Return key and the keypad's Enter as different keys. Returning true
      // keeps the tree from handling the press as well.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        fPresenter.FilterBySelection();
        return true;
      }
    } else if (pEvent->type() == QEvent::MouseButtonDblClick && pWatched == view->viewport()) {
      // The first selected row decides, not the row under the mouse; without a selection the
      // double-click passes on to the tree.
      std::vector<PVirtualNode> selected = view->GetSelectedNodes(false);
      // A group row opens and closes as usual.
      if (selected.empty() || TKivSizeArrayBaseListPresenter::NodeIsFileTypeGroup(*view, selected.front())) return false;
      fPresenter.FilterBySelection();
      return true;
    }
    return false;
  }

private:
  // The presenter owns this filter through fEventFilter, so the reference lasts as long as the
  // filter does.
  TKivSizeArrayBaseListPresenter& fPresenter;
};

TMetaDataArray Columns(std::initializer_list<V> pColumns) {
  TMetaDataArray result;
  for (V column : pColumns) result.push_back(StatisticsVT(column));
  return result;
}

} // namespace

// ---- The size-array base

TKivSizeArrayBaseListPresenter::TKivSizeArrayBaseListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                                               const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                               Ref<IListViewModelProvider> pViewModelProvider)
    : TKivVedoZaredListPresenter(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  // The event filter and the view callbacks below point to this presenter without keeping it
  // alive, so Dispose has to take them off the view.
  fEventFilter = std::make_unique<TStatisticsEventFilter>(*this);
  SetSupportsFilterPanel(true);
  pView->installEventFilter(fEventFilter.get());
  pView->viewport()->installEventFilter(fEventFilter.get());
  pView->OnGetHint = [this](PVirtualNode pNode, int) { return GetHintAt(pNode); };
  pView->OnBeforeCellPaint = [this](QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pRect) {
    PaintCell(pPainter, pNode, pColumn, pRect);
  };
  pView->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    ApplyRowStyle(pNode, pColumn, pOption);
  };
}

TKivSizeArrayBaseListPresenter::~TKivSizeArrayBaseListPresenter() = default;

void TKivSizeArrayBaseListPresenter::Dispose() {
  // Unhooked before the inherited Dispose runs, while the view can still be reached through
  // GetView.
  if (TVirtualStringTreeEx* view = GetView()) {
    if (fEventFilter) {
      view->removeEventFilter(fEventFilter.get());
      view->viewport()->removeEventFilter(fEventFilter.get());
    }
    view->OnGetHint = nullptr;
    view->OnBeforeCellPaint = nullptr;
    view->OnPaintText = nullptr;
  }
  TKivVedoZaredListPresenter::Dispose();
}

void TKivSizeArrayBaseListPresenter::Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  if (!IsMainThread()) {
    Ref<TKivSizeArrayBaseListPresenter> self(this);
    // The lambda's copies keep the presenter and the element referenced until the main thread gets
    // to them.
    QueueToMainThread([self, pElement, pLevel] { self->Update(pElement, pLevel); });
    return;
  }
  // A new element gets a full update whatever level was asked for, since its rows have nothing in
  // common with the old ones. The same element gets one from ualFull upwards, and lighter levels
  // are passed on unchanged after a re-sort.
  const bool same = TGenerics::IsSameObject(pElement, GetCurrentHierarchicalObject());
  if (same && pLevel < TUpdateLevel::ualFull) {
    // Lighter updates only re-sort.
    SortList();
    TKivVedoZaredListPresenter::Update(pElement, pLevel);
    return;
  }
  TKivVedoZaredListPresenter::Update(pElement, TUpdateLevel::ualFull);
}

// The rows are totals, not the folder's elements, so other operations on single elements are
// dropped here; their effect shows when the folder itself reports a change.
void TKivSizeArrayBaseListPresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  if (pOperation == TElementOperation::tvoChanged || pOperation == TElementOperation::tvoFinished)
    TKivVedoZaredListPresenter::DoUpdateElement(pElement, pOperation);
}

void TKivSizeArrayBaseListPresenter::ProcessUpdateQueue() {
  if (!GetView() || IsCancellationRequested()) return;
  if (!IsMainThread()) {
    Ref<TKivSizeArrayBaseListPresenter> self(this);
    TMainThreadQueue::Queue([self] { self->ProcessUpdateQueue(); });
    return;
  }
  // Taken after the move to the main thread, so that the queued call still finds the updates
  // waiting.
  auto batch = TakeUpdates();
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  for (const Ref<IMetaDataFormatter>& item : (*batch)[static_cast<size_t>(TElementOperation::tvoChanged)])
    if (current && TGenerics::IsSameObject(item, current)) {
      // One match is enough: the full update reads the folder's totals afresh, so the rest of the
      // batch adds nothing. Changes to other elements have no effect.
      Update(current, TUpdateLevel::ualFull);
      return;
    }
}

// Returns whether rows may be shown. True also means that there is a current element with a root
// that is not disposed, and the overrides rely on this when they use both without testing them.
bool TKivSizeArrayBaseListPresenter::UpdateEmptyListMessage() {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  std::string message;
  bool result = true;
  // A running scan fills the statistics as it goes: they are shown while it runs.
  if (!current) {
    message = "No folder is selected";
    result = false;
  } else {
    Ref<IHierarchicalRoot> root = Ref<IHierarchicalObject>(current)->GetRoot();
    // A disposed scan or a folder being removed counts as no selection, so no rows are built from
    // data that is going away.
    if (!root || root->GetState().Contains(TRootState::rsDisposed) ||
        current->GetFolderState().Contains(TFolderState::fsRemoving)) {
      message = "No folder is selected";
      result = false;
    }
  }
  // Written even when empty, which wipes the message of the previous folder.
  if (GetView()) GetView()->SetEmptyListMessage(message);
  return result;
}

// Adds the row first and then calls itself for the members, so that a group is in the view before
// its children name it as their parent. A row that offers no children ends the recursion.
void TKivSizeArrayBaseListPresenter::AddRow(const Ref<IMetaDataFormatter>& pRow, const Ref<IMetaDataFormatter>& pParent) {
  auto size = Query<IBasicSizeData>(pRow);
  if (!size) throw EInvalidCast("A statistics row must offer its sizes");
  AddToView(pRow, pParent);
  if (auto group = Query<IParent<Ref<IBasicSizeData>>>(pRow)) {
    // FillList switches this off before each fill, so it is on only when at least one group was
    // added.
    GetView()->SetOption(toShowRoot, true);
    // Under the filter bar a group that passes only through some members shows those.
    TFilterPanelManager* bar = GetFilterPanelManager();
    // A group that passes the filter itself brings all its members; otherwise each member has to
    // pass on its own.
    const bool all = !bar || bar->MatchesItself(*pRow);
    for (const Ref<IBasicSizeData>& member : group->GetChildren())
      if (all || (member && bar->Matches(*member))) AddRow(Ref<IMetaDataFormatter>(member), pRow);
  }
}

void TKivSizeArrayBaseListPresenter::FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  view->BeginUpdate();
  try {
    // Pending updates and a running sort belong to the old rows, so both are stopped before the
    // mapper is reset.
    ClearUpdateQueue();
    CancelSorting();
    view->SetOption(toShowRoot, false);
    Mapper().Reset();
    // Called before pRows is tested, so the message is brought up to date even when there are no
    // rows to add.
    if (UpdateEmptyListMessage() && pRows) {
      for (const Ref<IMetaDataFormatter>& row : pRows->GetEnumerator()) AddRow(row, nullptr);
      SortList();
    }
  } catch (...) {
    // AddRow can throw, and without this EndUpdate the view would stay locked for updates.
    view->EndUpdate();
    throw;
  }
  view->EndUpdate();
}

void TKivSizeArrayBaseListPresenter::PaintCell(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pRect) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!current || !pNode || pColumn < 0 || static_cast<size_t>(pColumn) >= GetColumns().size()) return;
  Ref<IMetaDataFormatter> row = ItemOf(pNode);
  if (!row) return;
  const std::string filtered = GetFilteredKey();
  // Tints the row whose key is the active filter, in each of its columns. Group rows are left out,
  // so an extension and a group with the same text cannot be confused.
  if (!filtered.empty() && !NodeIsFileTypeGroup(*GetView(), pNode) && SameText(filtered, KeyOfNode(pNode))) {
    const TColor color = StatisticsOptions()->GetLimitElementHighlightColor();
    // The colour keeps red in its lowest byte: 0x0080FF gives red 255, green 128 and blue 0.
    pPainter->fillRect(pRect, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  }
  if (GetColumns()[static_cast<size_t>(pColumn)].Column != StatisticsVT(V::vt_Percent)) return;
  // Row and folder are read in the same column, so the bar shows a share of the size that the
  // options choose for percentages.
  const TShellColumnId base = StatisticsOptions()->GetDefaultViewTypeForPercent();
  const double value = static_cast<double>(row->GetPlainValue(base));
  const double total = static_cast<double>(Ref<IHierarchicalObject>(current)->GetPlainValue(base));
  // The tiny addend avoids a division by zero in an empty folder, where 0 / 1e-8 gives 0. A row of
  // 1,000,000,000 in a folder of 4,000,000,000 gives 0.25, which fills 20 pixels of a bar 80 wide.
  // The clamp keeps the bar inside its cell if the row's value is negative or exceeds the total.
  const double ratio = std::clamp(value / (total + 1e-8), 0.0, 1.0);
  const QRect bar = pRect.adjusted(3, 3, -3, -3);
  if (bar.width() <= 0 || bar.height() <= 0) return;
  QColor fill = GetView()->palette().color(QPalette::Highlight);
  // Partly transparent, so that the filter tint painted before it still shows through.
  fill.setAlpha(110);
  pPainter->fillRect(QRect(bar.left(), bar.top(), static_cast<int>(bar.width() * ratio), bar.height()), fill);
}

// A row counts as a group when it offers children of the size interface, whatever its class. A
// null node is not a group.
bool TKivSizeArrayBaseListPresenter::NodeIsFileTypeGroup(TVirtualStringTreeEx& pView, PVirtualNode pNode) {
  return pNode && static_cast<bool>(Query<IParent<Ref<IBasicSizeData>>>(pView.GetNodeRef<IMetaDataFormatter>(pNode)));
}

std::string TKivSizeArrayBaseListPresenter::KeyOfNode(PVirtualNode pNode) {
  return TAssocSizeArrayViewModelProvider::KeyOf(ItemOf(pNode));
}

std::string TKivSizeArrayBaseListPresenter::GetHintAt(PVirtualNode pNode) {
  return pNode && ItemOf(pNode) ? KeyOfNode(pNode) : std::string();
}

bool TKivSizeArrayBaseListPresenter::HasSelection() {
  return GetView() && GetView()->SelectedCount() > 0;
}

// Builds a column from the ID of a family and the number that the mapper gives the name; without a
// mapper the number is 0. FilteredKeyOfFamilies goes the opposite way, from the number to the
// name.
TShellColumnId TKivSizeArrayBaseListPresenter::FamilyColumn(const TGUID& pFormatId, const std::string& pName) {
  TShellColumnId column;
  column.FormatId = pFormatId;
  const Ref<TColumnsMapper>& mapper = StatisticsOptions()->GetCustomColumnsMapper();
  column.PropertyId = mapper ? static_cast<uint32_t>(mapper->GetId(pName)) : 0;
  return column;
}

// Stands for the extension family unless a list replaces it, as the user list does.
TShellColumnId TKivSizeArrayBaseListPresenter::GetDetailsColumn(const std::string& pName) {
  return FamilyColumn(TStatisticsColumns::ExtensionFormatId(), pName);
}

void TKivSizeArrayBaseListPresenter::FilterBySelection() {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!current || !Ref<IHierarchicalObject>(current)->GetRoot() || !GetView()) return;
  std::vector<PVirtualNode> selected = GetView()->GetSelectedNodes(false);
  if (selected.empty()) return;
  // Only the first selected row becomes the filter, because the options hold a single filtered
  // column. The rows are tinted later, when PaintCell reads this setting back through
  // GetFilteredKey.
  StatisticsOptions()->SetFilteredViewType(GetDetailsColumn(KeyOfNode(selected.front())));
}

// Gives the key of the active filter if it belongs to one of the given families. An empty result
// means that no filter concerns the calling list.
std::string TKivSizeArrayBaseListPresenter::FilteredKeyOfFamilies(std::initializer_list<TGUID> pFamilies) {
  const TShellColumnId filter = StatisticsOptions()->GetFilteredViewType();
  if (!TStatisticsColumns::IsFilterColumn(filter) ||
      std::find(pFamilies.begin(), pFamilies.end(), filter.FormatId) == pFamilies.end())
    return {};
  const Ref<TColumnsMapper>& mapper = StatisticsOptions()->GetCustomColumnsMapper();
  return mapper ? mapper->GetKey(static_cast<int32_t>(filter.PropertyId)) : std::string();
}

// Accepts all three families. The derived lists narrow this, so that a user filter does not tint
// an extension that happens to have the same text, and the reverse.
std::string TKivSizeArrayBaseListPresenter::GetFilteredKey() {
  return FilteredKeyOfFamilies({TStatisticsColumns::ExtensionFormatId(), TStatisticsColumns::ExtensionGroupFormatId(),
                                TStatisticsColumns::UserFormatId()});
}

void TKivSizeArrayBaseListPresenter::AddDetailsColumns() {
  Ref<IViewTypeColumns> columns = StatisticsOptions()->GetColumns();
  if (!columns || !GetView()) return;
  for (PVirtualNode node : GetView()->GetSelectedNodes(false)) {
    const std::string key = KeyOfNode(node);
    // Groups have a family of their own, so a group and an extension with equal names become two
    // separate columns.
    const TShellColumnId column = NodeIsFileTypeGroup(*GetView(), node) ? TKivExtensionsListPresenter::GetGroupedDetailsColumn(key)
                                                                        : GetDetailsColumn(key);
    Ref<IColumn> existing;
    if (!columns->TryGetValue(column, existing)) {
      // Collects every medium but the screen, so that a new column does not also turn up in the
      // other outputs.
      TMediaTypes hidden;
      for (TMediaType medium : AllMedia())
        if (medium != TMediaType::cmScreen) hidden.Include(medium);
      columns->AddColumn(column, hidden);
      // Looked up again because the settings of the new column are needed below.
      columns->TryGetValue(column, existing);
    }
    Ref<IColumnSettings> settings;
    // Runs for columns that existed before as well, so one that was hidden on the screen becomes
    // visible again.
    if (existing && existing->GetMedia()->TryGetValue(TMediaType::cmScreen, settings)) settings->SetVisible(true);
  }
}

Ref<IExpression> TKivSizeArrayBaseListPresenter::CreateFileSearchOptions(const TShellColumnId& pPatternTarget,
                                                                        TStringOperator pOperator) {
  // The selected rows are joined by "or", one condition each. Without a view or a selection the
  // empty expression is returned.
  Ref<IExpression> result(Make<TExpressionOr>());
  TVirtualStringTreeEx* view = GetView();
  if (!view) return result;
  IterateItems(
      [&](const Ref<IMetaDataFormatter>& pRow, bool&) {
        const std::string key = TAssocSizeArrayViewModelProvider::KeyOf(pRow);
        Ref<IExpression> condition;
        // A group is searched by its name, which leaves it to the group expression to know the
        // extensions it covers.
        if (Query<IParent<Ref<IBasicSizeData>>>(pRow)) {
          condition = Ref<IExpression>(Make<TFileTypeGroupExpression>(key, TStringOperator::Equals, false));
        } else if (key != ".") {
          condition = Ref<IExpression>(
              Make<TStringExpression>(TStringExpressionParameters::Create(key, pOperator, pPatternTarget, false, false, false)));
        } else {
          // The key "." stands for files without an extension. Testing for names that end with a
          // dot would miss them, so the size array supplies a pattern, and the key itself serves
          // when there is no array.
          Ref<ICustomAssocSizeArray> array = GetSizeArray(false);
          const std::string pattern = array ? array->GetPatternForKey(key) : key;
          condition = Ref<IExpression>(Make<TStringExpression>(
              TStringExpressionParameters::Create(pattern, TStringOperator::Matches, pPatternTarget, false, false, false)));
        }
        // OrWith returns the combined expression, so its result has to be kept.
        result = result->OrWith(condition);
      },
      TMarkState::ms_Selected);
  return result;
}

// ---- Extensions

Ref<IExpression> TKivExtensionsListPresenter::CreateSearchExpression() {
  // A row with the key ".txt" becomes the condition that the file name ends with ".txt".
  return CreateFileSearchOptions(StatisticsVT(V::vt_Name), TStringOperator::EndsWith);
}

void TKivExtensionsListPresenter::Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  // The base makes the same move, but it has to happen here already because SaveExpandedGroups
  // reads the tree.
  if (!IsMainThread()) {
    Ref<TKivExtensionsListPresenter> self(this);
    QueueToMainThread([self, pElement, pLevel] { self->Update(pElement, pLevel); });
    return;
  }
  // Has to come before the inherited Update, which can rebuild the rows and lose which groups were
  // open. FillList opens them again from the saved keys.
  if (GetCurrentHierarchicalObject()) SaveExpandedGroups();
  TKivSizeArrayBaseListPresenter::Update(pElement, pLevel);
}

void TKivExtensionsListPresenter::FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) {
  TKivSizeArrayBaseListPresenter::FillList(pRows);
  RestoreExpandedGroups();
}

void TKivExtensionsListPresenter::SaveExpandedGroups() {
  if (!fExpandedGroups) fExpandedGroups = std::make_unique<std::vector<std::string>>();
  // Starts afresh each time, so a group closed since the last save stays closed.
  fExpandedGroups->clear();
  TVirtualStringTreeEx* view = GetView();
  for (PVirtualNode node = view ? view->GetFirst() : nullptr; node; node = view->GetNext(node))
    if (NodeIsFileTypeGroup(*view, node) && view->GetExpanded(node)) fExpandedGroups->push_back(KeyOfNode(node));
}

void TKivExtensionsListPresenter::RestoreExpandedGroups() {
  TVirtualStringTreeEx* view = GetView();
  if (!fExpandedGroups || !view) return;
  // The nodes are new after a fill, so groups are recognised by key. Going through the siblings is
  // enough because groups sit at the top level.
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
    if (std::ranges::find(*fExpandedGroups, KeyOfNode(node)) != fExpandedGroups->end()) view->SetExpanded(node, true);
}

void TKivExtensionsListPresenter::Expand(int pLevel) {
  TVirtualStringTreeEx* view = GetView();
  // Without grouping by file type there is nothing to open. A level above 0 opens the top rows,
  // and 0 or less closes them.
  if (!view || !StatisticsOptions()->GetGroupExtensionsByFileType()) return;
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) view->SetExpanded(node, pLevel > 0);
}

TShellColumnId TKivExtensionsListPresenter::GetGroupedDetailsColumn(const std::string& pName) {
  return FamilyColumn(TStatisticsColumns::ExtensionGroupFormatId(), pName);
}

// Differs from the base in the family it picks: a group row filters by its group, another row by
// its extension.
void TKivExtensionsListPresenter::FilterBySelection() {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!current || !Ref<IHierarchicalObject>(current)->GetRoot() || !GetView()) return;
  std::vector<PVirtualNode> selected = GetView()->GetSelectedNodes(false);
  if (selected.empty()) return;
  const std::string key = KeyOfNode(selected.front());
  StatisticsOptions()->SetFilteredViewType(NodeIsFileTypeGroup(*GetView(), selected.front()) ? GetGroupedDetailsColumn(key)
                                                                                  : GetDetailsColumn(key));
}

std::string TKivExtensionsListPresenter::GetFilteredKey() {
  return FilteredKeyOfFamilies({TStatisticsColumns::ExtensionFormatId(), TStatisticsColumns::ExtensionGroupFormatId()});
}

bool TKivExtensionsListPresenter::AllSelectedAreGroups() {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return false;
  std::vector<PVirtualNode> selected = view->GetSelectedNodes(false);
  // The test for an empty selection is needed because all_of is true for an empty range. A mix of
  // groups and extensions gives false, so the captions then speak of extensions.
  return !selected.empty() && std::ranges::all_of(selected, [&](PVirtualNode pNode) { return NodeIsFileTypeGroup(*view, pNode); });
}

std::string TKivExtensionsListPresenter::GetFilterCaption(bool pPlural) {
  // The ampersand marks the letter that serves as the keyboard shortcut in the menu.
  if (AllSelectedAreGroups()) return pPlural ? "&Filter by these file groups" : "&Filter by this file group";
  return pPlural ? "&Filter by these extensions" : "&Filter by this extension";
}

std::string TKivExtensionsListPresenter::GetAddColumnCaption(bool pPlural) {
  if (AllSelectedAreGroups())
    return pPlural ? "Add column for these file groups to the &Details list" : "Add column for this file group to the &Details list";
  return pPlural ? "Add column for these extensions to the &Details list" : "Add column for this extension to the &Details list";
}

std::string TKivExtensionsListPresenter::GetHintAt(PVirtualNode pNode) {
  if (!pNode || !ItemOf(pNode)) return {};
  if (NodeIsFileTypeGroup(*GetView(), pNode)) return TKivSizeArrayBaseListPresenter::GetHintAt(pNode);
  const std::string key = KeyOfNode(pNode);
  // These keys stand for files without an extension, so there is no file type whose name could be
  // shown.
  if (key.empty() || key == "." || key == "(none)") return "No file extension";
  // Puts the name of the file type first and the key after it in brackets, such as "(.txt)".
  return Format("%s (%s)", {TShellFileTypeInformation::TypeName(key), key});
}

TRecursionLevel TKivExtensionsListPresenter::GetRecursionLevel(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings) {
  TRecursionLevel level = TKivSizeArrayBaseListPresenter::GetRecursionLevel(pRoot, pSettings);
  if (!StatisticsOptions()->GetGroupExtensionsByFileType()) return level;
  // An export that should look like the screen takes the open groups as they are; otherwise what
  // is open on the screen plays no part.
  if (pSettings.WYSIWYG) {
    level.IncludeExpandedOnly = true;
  } else {
    level.IncludeExpandedOnly = false;
    level.MetaData = StatisticsVT(V::vt_DirLevel);
    // Every group with its extensions below it: the groups alone do not tell which extensions
    // take the room.
    level.Value = TRecursionLevel::Unbounded;
  }
  return level;
}

// ---- Users

std::string TKivUsersListPresenter::GetFilteredKey() {
  return FilteredKeyOfFamilies({TStatisticsColumns::UserFormatId()});
}

std::string TKivUsersListPresenter::GetFilterCaption(bool pPlural) {
  return pPlural ? "&Filter by these users" : "&Filter by this user";
}

std::string TKivUsersListPresenter::GetAddColumnCaption(bool pPlural) {
  return pPlural ? "Add column for these users to the &Details list" : "Add column for this user to the &Details list";
}

TShellColumnId TKivUsersListPresenter::GetDetailsColumn(const std::string& pName) {
  return FamilyColumn(TStatisticsColumns::UserFormatId(), pName);
}

Ref<IExpression> TKivUsersListPresenter::CreateSearchExpression() {
  // The owner has to equal the whole key, so choosing the user "adm" does not find the files of
  // "admin".
  return CreateFileSearchOptions(StatisticsVT(V::vt_Owner), TStringOperator::Equals);
}

// ---- The main window's lists

namespace {

// Returns the folder's own statistics or, with pDifference, their growth since the compared scan.
// Null means that there is nothing to show: no provider, no comparison, or an own array that is
// missing, empty or cannot be cloned.
Ref<ICustomAssocSizeArray> StatisticsOf(const Ref<IHierarchicalElement>& pElement, bool pDifference, bool pUsers) {
  auto provider = pElement ? QueryObject<IDistributionProvider>(Ref<IHierarchicalObject>(pElement)) : nullptr;
  if (!provider) return nullptr;
  auto arrayOf = [&](const Ref<IDistributionProvider>& pProvider) {
    return pUsers ? pProvider->GetUserSizeArray() : pProvider->GetExtensionSizeArray();
  };
  Ref<ICustomAssocSizeArray> own = arrayOf(provider);
  if (!pDifference) return own;
  Ref<IHierarchicalRoot> root = Ref<IHierarchicalObject>(pElement)->GetRoot();
  if (!root || !root->GetState().Contains(TRootState::rsCompared)) return nullptr;
  auto compare = Query<ICompareDataProvider>(root);
  Ref<IHierarchicalElement> other = compare ? compare->GetComparedElement(pElement) : nullptr;
  auto otherProvider = other ? QueryObject<IDistributionProvider>(Ref<IHierarchicalObject>(other)) : nullptr;
  // The comparison has no counterpart for this folder, so an empty array of the right kind is
  // returned instead of null.
  if (!otherProvider)
    return pUsers ? Ref<ICustomAssocSizeArray>(Make<TUserSizeArray>()) : Ref<ICustomAssocSizeArray>(Make<TExtensionSizeArray>());
  if (!own || own->IsEmpty()) return nullptr;
  auto cloneable = Query<ICloneable<Ref<ICustomAssocSizeArray>>>(own);
  if (!cloneable) return nullptr;
  // Subtracting changes the array in place, so it is done on a clone; otherwise the folder's own
  // statistics would be altered. With 500 now and 300 before, the clone ends at 200.
  Ref<ICustomAssocSizeArray> growth = cloneable->Clone();
  if (Ref<ICustomAssocSizeArray> before = arrayOf(otherProvider)) growth->SubArray(before);
  return growth;
}

// A name that the view already has is kept.
void NameView(TVirtualStringTreeEx* pView, const char* pName) {
  if (pView && pView->objectName().isEmpty()) pView->setObjectName(pName);
}

} // namespace

TVMPExtensionsListPresenter::TVMPExtensionsListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                                         const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                         Ref<IListViewModelProvider> pViewModelProvider)
    : TKivExtensionsListPresenter(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  NameView(pView, ExtensionsListID);
}

Ref<ICustomAssocSizeArray> TVMPExtensionsListPresenter::GetSizeArray(bool pDifference) {
  return StatisticsOf(GetCurrentHierarchicalObject(), pDifference, false);
}

TMetaDataArray TVMPExtensionsListPresenter::GetDefaultVisibleMetaData() {
  return Columns({V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Percent, V::vt_Files, V::vt_FileType});
}

// Contains the whole default visible set and adds columns that start out hidden.
TMetaDataArray TVMPExtensionsListPresenter::GetDefaultAvailableMetaData() {
  return Columns({V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Percent, V::vt_Files, V::vt_SizeChange,
                  V::vt_SizeChangePercent, V::vt_FileType, V::vt_Cost});
}

bool TVMPExtensionsListPresenter::UpdateEmptyListMessage() {
  // Comes first because it makes sure of the current element and its root, which are used below
  // without a test.
  if (!TKivExtensionsListPresenter::UpdateEmptyListMessage()) return false;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  auto root = Query<IVastmereRoot>(Ref<IHierarchicalObject>(current)->GetRoot());
  // For another kind of root the list stays without a message, as the base has just cleared it.
  if (!root) return false;
  std::string message;
  if (root->DoExtensionsStatistics()) {
    // A folder without files has no extensions either: it is empty, not missing its statistics.
    Ref<ICustomAssocSizeArray> array = GetSizeArray(false);
    if (Ref<IHierarchicalObject>(current)->GetPlainValue(StatisticsVT(V::vt_Files)) == 0)
      message = "This folder is empty";
    else if (array && !array->IsEmpty())
      return true;
  }
  // The message is still empty when the scan gathered no extensions, or when the folder has files
  // but no entries. A rescan is suggested only if the setting is on, as it would bring nothing
  // otherwise.
  if (message.empty()) message = GatherExtensions() ? "A rescan must be performed to gather this information." : ActivationHint;
  GetView()->SetEmptyListMessage(message);
  return false;
}

TVMPUsersListPresenter::TVMPUsersListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                               const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                               Ref<IListViewModelProvider> pViewModelProvider)
    : TKivUsersListPresenter(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  NameView(pView, UsersListID);
}

Ref<ICustomAssocSizeArray> TVMPUsersListPresenter::GetSizeArray(bool pDifference) {
  return StatisticsOf(GetCurrentHierarchicalObject(), pDifference, true);
}

TMetaDataArray TVMPUsersListPresenter::GetDefaultVisibleMetaData() {
  return Columns({V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Percent, V::vt_Files});
}

TMetaDataArray TVMPUsersListPresenter::GetDefaultAvailableMetaData() {
  return Columns({V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Percent, V::vt_Files, V::vt_SizeChange,
                  V::vt_SizeChangePercent, V::vt_UserFullName, V::vt_UserComment, V::vt_UserQuotaUsage,
                  V::vt_UserQuotaLimit, V::vt_Cost});
}

bool TVMPUsersListPresenter::UpdateEmptyListMessage() {
  if (!TKivUsersListPresenter::UpdateEmptyListMessage()) return false;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  // Kept apart from the queried interface because its state is needed again below to choose the
  // message.
  Ref<IHierarchicalRoot> plainRoot = Ref<IHierarchicalObject>(current)->GetRoot();
  auto root = Query<IVastmereRoot>(plainRoot);
  if (!root) return false;
  if (root->DoUsersStatistics()) {
    Ref<ICustomAssocSizeArray> array = GetSizeArray(false);
    // Entries are shown as soon as there are some; unlike the extension list, a folder without
    // files gets no message of its own.
    if (array && !array->IsEmpty()) return true;
  }
  const TRootStates state = plainRoot->GetState();
  std::string message;
  // Tested before the owner flag, so a scan with both states gets the advice to export again. A
  // rescan is suggested last, when neither state explains the gap.
  if (state.Contains(TRootState::rsImported))
    message = "The imported scan does not contain user information. Please activate the column for the original scan "
              "and export the data again.";
  else if (state.Contains(TRootState::rsNoOwnerInformation))
    message = "The current scan target does not provide owner information.";
  else
    message = GatherUsers() ? "A rescan must be performed to gather this information." : ActivationHint;
  GetView()->SetEmptyListMessage(message);
  return false;
}

// ---- Top files

TVMPTopFilesListPresenter::TVMPTopFilesListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                                     const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                     Ref<IListViewModelProvider> pViewModelProvider)
    : TKivResultListPresenter<Ref<IHierarchicalElement>>(std::move(pPresenterManager), pPresenterID, pView,
                                                         std::move(pViewModelProvider)) {
  NameView(pView, TopFilesListID);
  SetSupportsFilterPanel(true);
  SetSupportsThumbnailView(true);
  // Needs a view: NameView accepts null, but this line dereferences the pointer.
  ApplyTouchModeSettingsToView(*pView);
  // Captions and dates show whole, as in the details list.
  pView->SetFitColumnsToContents(true);
}

// Passing null replaces the result list with none, so the old folder's files do not stay on show.
void TVMPTopFilesListPresenter::SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) {
  // The element is not kept and its root not observed: the list of largest files reports itself.
  SetResultList(pElement ? TTopFilesViewModelProvider::GetTopSizeList(Ref<IHierarchicalObject>(pElement)) : nullptr);
}

void TVMPTopFilesListPresenter::Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  // After a change of the options, the stored columns and the touch settings are applied before
  // the list is set again below.
  if (pLevel == TUpdateLevel::ualConfigChanged) {
    TakeStoredColumnSet();
    if (GetView()) ApplyTouchModeSettingsToView(*GetView());
  }
  SetCurrentHierarchicalObject(pElement);
}

// Sorts by name and by the two sizes as asked. A request for another column becomes a descending
// sort by size, which keeps the largest files at the top.
void TVMPTopFilesListPresenter::SortBy(const TShellColumnId& pColumn) {
  if (pColumn == StatisticsVT(V::vt_Name) || pColumn == StatisticsVT(V::vt_Size) || pColumn == StatisticsVT(V::vt_Allocated)) {
    TKivResultListPresenter<Ref<IHierarchicalElement>>::SortBy(pColumn);
    return;
  }
  // Decides which size is tried first. If it is on and the list is asked to sort by last change,
  // the allocated size is used when visible, else the plain size; if neither is visible, the order
  // stays as it was.
  const bool allocated = StatisticsOptions()->GetUseSizeOnStorageforCompare();
  const std::vector<TListColumn>& columns = GetColumns();
  // The other size column when the list does not show the preferred one.
  for (const TShellColumnId& bySize : {StatisticsVT(allocated ? V::vt_Allocated : V::vt_Size), StatisticsVT(allocated ? V::vt_Size : V::vt_Allocated)})
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i].Column == bySize && GetView()->IsColumnVisible(static_cast<int>(i))) {
        // Direction and column are both set before SortList runs, so the list is sorted once with
        // the final settings. The return leaves both loops, which keeps the second size from
        // replacing the first.
        GetView()->SetSortDirection(TSortDirection::sdDescending);
        GetView()->SetSortColumn(static_cast<int>(i));
        SortList();
        return;
      }
}

TMetaDataArray TVMPTopFilesListPresenter::GetDefaultVisibleMetaData() {
  // The files can come from different folders, so the path stands right after the name to tell
  // equal names apart.
  return Columns({V::vt_Name, V::vt_DisplayPathWithoutName, V::vt_Size, V::vt_LastChange, V::vt_Allocated});
}

} // namespace kiv
