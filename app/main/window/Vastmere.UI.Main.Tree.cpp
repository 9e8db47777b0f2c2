/*
 * Shows the folders of the open scans as a tree with name and size, one top node per scan that is
 * not disposed. Nodes are filled on demand: when the view asks for children, the sorted folders
 * are stored in the shared state, and each new node is then bound to the entry at its index.
 * Refresh brings the tree in line with the scans, rebuilding the top level when roots or their top
 * folders changed and otherwise reloading opened nodes whose number of folders differs. A change
 * of the chosen element reaches the owner through OnSelect. The view's callbacks hold a plain
 * pointer to the state, so Dispose has to detach them before the state goes.
 */
#include "Vastmere.UI.Main.Tree.h"

#include "Kiv.RaziRovorAzidodovir.Roots.h"
#include "Kiv.UI.VirtualTree.h"
#include "Vastmere.Interfaces.h"

#include <algorithm>
#include <unordered_map>

namespace kiv {

namespace {

// The column id is built once on first use, not at program start, so it does not depend on the
// order in which static objects are set up.
const TShellColumnId& NameColumn() {
  static const TShellColumnId c = TMetaDataHelper::FromViewType(TViewType::vt_Name);
  return c;
}
const TShellColumnId& SizeColumn() {
  static const TShellColumnId c = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  return c;
}

// An element also counts as dead when its root is gone or disposed, since nodes can still hold
// references to elements of a closed scan.
bool IsDeadElement(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return true;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  return !root || root->GetState().Contains(TRootState::rsDisposed);
}

} // namespace

// A dead element, one without folder data and one without a list all give an empty result, so
// callers need no checks of their own.
std::vector<Ref<IHierarchicalElement>> SubItemsOf(const Ref<IHierarchicalElement>& pElement, bool pFoldersOnly) {
  std::vector<Ref<IHierarchicalElement>> items;
  if (IsDeadElement(pElement)) return items;
  Ref<IFolderData> folder = Query<IFolderData>(pElement);
  if (!folder) return items;
  Ref<ISimpleList<Ref<IFolderData>>> list = folder->GetSubItems();
  if (!list) return items;
  const int32_t n = list->GetCount();
  // A negative count would turn into a huge size when converted, hence the lower bound of 0.
  items.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    Ref<IFolderData> item = list->GetItem(i);
    // Null items are passed over, so the result can be shorter than the count read before.
    if (!item) continue;
    if (pFoldersOnly && item->GetHierarchicalObjectType() != THierarchicalObjectType::htFolder) continue;
    items.emplace_back(item);
  }
  return items;
}

// Lives behind a unique_ptr, so its address stays fixed for the callbacks that captured it.
struct TMainDirectoryTree::TState {
  // Null after Dispose; the public methods test this to see whether the tree is still usable.
  TVirtualStringTreeEx* View;
  Ref<IScanRoots> Roots;
  TSelectEvent OnSelect;
  // The index of a top node is a position in this list. ShownRootFolders runs parallel to it, and
  // its plain pointers are only compared, never followed.
  std::vector<Ref<IHierarchicalRoot>> ShownRoots;
  // The top folder of each shown root as it was when the root level was built.
  std::vector<IHierarchicalElement*> ShownRootFolders;
  // The children a node's expansion created, in the order shown, until the nodes are initialised.
  std::unordered_map<PVirtualNode, std::vector<Ref<IHierarchicalElement>>> Children;
  // Lets OnSelectionChanged drop repeated reports of the same element.
  Ref<IHierarchicalElement> LastSelected;

  // A node gets its element in OnInitNode, so it has to be initialised before the reference is
  // read.
  Ref<IHierarchicalElement> ElementOf(PVirtualNode pNode) const {
    if (!pNode) return nullptr;
    View->EnsureInitialized(pNode);
    return View->GetNodeRef<IHierarchicalElement>(pNode);
  }

  std::vector<Ref<IHierarchicalElement>> SortedFolders(const Ref<IHierarchicalElement>& pElement) {
    std::vector<Ref<IHierarchicalElement>> items = SubItemsOf(pElement, true);
    std::vector<std::pair<int64_t, size_t>> keys;
    keys.reserve(items.size());
    // Each size is read once before sorting, so the comparison works on fixed keys even if a scan
    // changes sizes meanwhile.
    for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(items[i]->GetPlainValue(SizeColumn()), i);
    // Largest first, and equal sizes keep their order: sizes 5, 9, 5 give the indices 1, 0, 2.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Ref<IHierarchicalElement>> sorted;
    sorted.reserve(items.size());
    for (const auto& k : keys) sorted.push_back(items[k.second]);
    return sorted;
  }

  std::vector<Ref<IHierarchicalRoot>> CurrentRoots() {
    std::vector<Ref<IHierarchicalRoot>> roots;
    if (!Roots) return roots;
    Ref<IEnumerator<Ref<IHierarchicalRoot>>> e = Roots->GetEnumerator();
    while (e && e->MoveNext())
      if (Ref<IHierarchicalRoot> r = e->GetCurrent(); r && !r->GetState().Contains(TRootState::rsDisposed)) roots.push_back(r);
    return roots;
  }
};

TMainDirectoryTree::TMainDirectoryTree(TVirtualStringTreeEx* pView, Ref<IScanRoots> pRoots, TSelectEvent pOnSelect)
    : fState(std::make_unique<TState>()) {
  TState& s = *fState;
  s.View = pView;
  s.Roots = std::move(pRoots);
  s.OnSelect = std::move(pOnSelect);
  pView->ClearColumns();
  pView->AddColumn("Name", 260);
  pView->AddColumn("Size", 90, TVTAlignment::taRightJustify);
  pView->SetOption(toShowRoot, true);
  pView->SetOption(toFullRowSelect, true);
  pView->SetOption(hoVisible, true);
  TState* state = fState.get();
  // Top nodes may come with a null parent or with the view's hidden root node; both are handled as
  // top level.
  pView->OnInitNode = [state](PVirtualNode pParent, PVirtualNode pNode, uint8_t& pInitStates) {
    Ref<IHierarchicalElement> element;
    if (!pParent || pParent == state->View->RootNode()) {
      // A scan whose top folder is not known yet gives null here, and the node stays unbound until
      // Refresh sees that folder.
      if (pNode->Index < state->ShownRoots.size()) element = state->ShownRoots[pNode->Index]->GetHierarchicalObject();
    } else if (auto found = state->Children.find(pParent);
               found != state->Children.end() && pNode->Index < found->second.size()) {
      element = found->second[pNode->Index];
    }
    if (!element) return;
    state->View->SetNodeRef(pNode, element);
    // Top nodes are marked as having children even while they have none, so a scan that has just
    // begun can be expanded already.
    if (!SubItemsOf(element, true).empty() || (pParent == state->View->RootNode() || !pParent)) pInitStates |= ivsHasChildren;
  };
  // The stored list and the returned count must agree, because OnInitNode binds child i to entry
  // i. A node without an element gives 0.
  pView->OnInitChildren = [state](PVirtualNode pNode) -> uint32_t {
    Ref<IHierarchicalElement> element = state->View->GetNodeRef<IHierarchicalElement>(pNode);
    std::vector<Ref<IHierarchicalElement>>& children = state->Children[pNode];
    children = state->SortedFolders(element);
    return static_cast<uint32_t>(children.size());
  };
  // The map is keyed by node address. An entry left behind would be found by a later node at the
  // same address and would keep its elements alive.
  pView->OnFreeNode = [state](PVirtualNode pNode) { state->Children.erase(pNode); };
  pView->OnGetText = [state](PVirtualNode pNode, int pColumn) -> std::string {
    Ref<IHierarchicalElement> element = state->View->GetNodeRef<IHierarchicalElement>(pNode);
    // A repaint can come between the closing of a scan and the next Refresh; such nodes show empty
    // text instead of asking the element.
    if (IsDeadElement(element)) return {};
    if (pColumn == 0) {
      // Top nodes show the path of the scan instead of the folder's name.
      if (!pNode->Parent || pNode->Parent == state->View->RootNode())
        if (Ref<IHierarchicalRoot> root = element->GetRoot()) return root->GetPath();
      return element->GetFormattedString(NameColumn());
    }
    return element->GetFormattedString(SizeColumn());
  };
  // The focused node decides, and the first selected one stands in when there is none. A null
  // element is reported too, so the owner learns that nothing is chosen any more.
  pView->OnSelectionChanged = [state] {
    Ref<IHierarchicalElement> element = state->ElementOf(state->View->GetFocusedNode());
    if (!element) {
      std::vector<PVirtualNode> selected = state->View->GetSelectedNodes();
      if (!selected.empty()) element = state->ElementOf(selected.front());
    }
    if (element.Get() == state->LastSelected.Get()) return;
    state->LastSelected = element;
    if (state->OnSelect) state->OnSelect(element);
  };
  // Moving the focus goes through the same handler, and the check against LastSelected keeps one
  // click from being reported twice.
  pView->OnFocusChanged = [state](PVirtualNode, int) { state->View->OnSelectionChanged(); };
}

TMainDirectoryTree::~TMainDirectoryTree() { Dispose(); }

// The selection handlers go before Clear, so that emptying the view reports no change to the
// owner, while OnFreeNode stays until the nodes are freed. A second call, such as the one from the
// destructor, ends at the test of View.
void TMainDirectoryTree::Dispose() {
  if (!fState || !fState->View) return;
  TVirtualStringTreeEx* view = fState->View;
  view->OnSelectionChanged = nullptr;
  view->OnFocusChanged = nullptr;
  view->Clear();
  view->OnInitNode = nullptr;
  view->OnInitChildren = nullptr;
  view->OnGetText = nullptr;
  view->OnFreeNode = nullptr;
  fState->View = nullptr;
  fState->ShownRoots.clear();
  fState->ShownRootFolders.clear();
  fState->Children.clear();
  fState->LastSelected = nullptr;
  fState->Roots = nullptr;
}

void TMainDirectoryTree::Refresh() {
  TState& s = *fState;
  if (!s.View) return;
  std::vector<Ref<IHierarchicalRoot>> roots = s.CurrentRoots();
  std::vector<IHierarchicalElement*> folders;
  for (const Ref<IHierarchicalRoot>& r : roots) folders.push_back(r->GetHierarchicalObject().Get());
  // A top folder that appeared or was replaced counts as a change as well, not just a different
  // set or order of roots.
  bool rootsChanged = roots.size() != s.ShownRoots.size() || folders != s.ShownRootFolders;
  for (size_t i = 0; !rootsChanged && i < roots.size(); ++i) rootsChanged = roots[i].Get() != s.ShownRoots[i].Get();
  if (rootsChanged) {
    Ref<IHierarchicalElement> selected = s.LastSelected;
    bool firstRoot = s.ShownRoots.empty();
    s.View->Clear();
    s.Children.clear();
    // Both lists must be in place before the node count is set, because OnInitNode takes the top
    // elements from them.
    s.ShownRoots = roots;
    s.ShownRootFolders = folders;
    s.View->SetRootNodeCount(static_cast<uint32_t>(roots.size()));
    // A new root opens on its top folders and becomes the shown one.
    if (!roots.empty()) {
      PVirtualNode last = s.View->RootNode()->Children.empty() ? nullptr : s.View->RootNode()->Children.back();
      if (last) {
        // Expanding builds the children from the node's element, which is bound only by this
        // initialisation.
        s.View->EnsureInitialized(last);
        s.View->SetExpanded(last, true);
        s.View->ClearSelection();
        s.View->SetFocusedNode(last);
        s.View->SetSelected(last, true);
      }
    }
    (void)selected;
    (void)firstRoot;
  }
  // Folders found since a node was expanded come in; the order follows the sizes of now.
  std::vector<PVirtualNode> stale;
  for (PVirtualNode n = s.View->GetFirst(); n; n = s.View->GetNext(n)) {
    // A node expanded while its folder was still empty counts as expanded.
    if (!n->Has(vsChildrenCreated) || (!n->Has(vsExpanded) && !n->Children.empty())) continue;
    Ref<IHierarchicalElement> element = s.View->GetNodeRef<IHierarchicalElement>(n);
    if (!element) continue;
    // Only the counts are compared. With 3 nodes and now 4 folders the children are built and
    // sorted anew; if only sizes changed, the rows keep their order.
    if (SubItemsOf(element, true).size() != n->Children.size()) stale.push_back(n);
  }
  for (PVirtualNode n : stale) {
    s.View->ReinitChildren(n);
    s.View->SetExpanded(n, true);
  }
  // Texts are fetched while painting, so this repaint shows the new sizes even where no node was
  // rebuilt.
  s.View->viewport()->update();
}

// Compares with what the last Refresh recorded and changes nothing itself. True as long as a shown
// scan lacks its top folder or has got another one since, which the next Refresh picks up.
bool TMainDirectoryTree::AwaitsRootFolders() const {
  const TState& s = *fState;
  for (size_t i = 0; i < s.ShownRoots.size(); ++i)
    if (!s.ShownRootFolders[i] || s.ShownRoots[i]->GetHierarchicalObject().Get() != s.ShownRootFolders[i]) return true;
  return false;
}

// Looks at the focused node alone, without the fallback to a selected one, and gives null after
// Dispose.
Ref<IHierarchicalElement> TMainDirectoryTree::GetSelectedElement() const {
  return fState->View ? fState->ElementOf(fState->View->GetFocusedNode()) : nullptr;
}

// Climbs from the element to its topmost parent and walks that chain backwards from the top level:
// for c in b in a it looks for a, then b, then c. False means that a link has no node; parents
// expanded on the way stay open, but the selection is unchanged.
bool TMainDirectoryTree::Select(const Ref<IHierarchicalElement>& pElement) {
  TState& s = *fState;
  if (!s.View || !pElement) return false;
  std::vector<Ref<IHierarchicalElement>> chain;
  for (Ref<IHierarchicalElement> e = pElement; e; e = e->GetParent()) chain.push_back(e);
  PVirtualNode parent = s.View->RootNode();
  PVirtualNode found = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    found = nullptr;
    // Children exist only once a node has been expanded, so each parent is opened before the
    // search below it. The element itself is not expanded.
    if (parent != s.View->RootNode()) s.View->SetExpanded(parent, true);
    for (PVirtualNode c : parent->Children)
      if (s.ElementOf(c).Get() == it->Get()) {
        found = c;
        break;
      }
    if (!found) return false;
    parent = found;
  }
  // Reached only with a node found, as the chain holds at least pElement.
  s.View->ClearSelection();
  s.View->SetFocusedNode(found);
  s.View->SetSelected(found, true);
  s.View->ScrollIntoView(found);
  return true;
}

// Gives the name column of the rows not hidden under a collapsed parent, indented by two blanks
// per level: a folder two levels below its scan gets 4. Empty after Dispose.
std::vector<std::string> TMainDirectoryTree::ShownTexts() const {
  std::vector<std::string> texts;
  const TState& s = *fState;
  if (!s.View) return texts;
  for (PVirtualNode n = s.View->GetFirst(); n; n = s.View->GetNext(n)) {
    if (!s.View->IsVisible(n)) continue;
    int depth = 0;
    for (PVirtualNode p = n->Parent; p && p != s.View->RootNode(); p = p->Parent) ++depth;
    // Without this, a node not drawn yet would have no element and give empty text.
    s.View->EnsureInitialized(n);
    std::string text = s.View->OnGetText ? s.View->OnGetText(n, 0) : std::string();
    texts.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + text);
  }
  return texts;
}

} // namespace kiv
