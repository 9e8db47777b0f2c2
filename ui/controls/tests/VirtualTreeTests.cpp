/*
 * Runs TVirtualStringTreeEx through lazy node creation, check states, keyboard and header input,
 * sorting, updates, editing and column sizing, and asserts on what nodes, model and header report
 * afterwards. Many tests build a TItem tree in a TPresenter and attach it: the tree calls back for
 * node data, child counts, texts and comparisons, and the presenter logs those calls so a test can
 * tell how often something happened. Others hang plain data or counted references on the nodes.
 * Nodes hold raw addresses into the test's own vectors, so those vectors must be filled before
 * nodes are made and must outlive them. Widgets need a live QApplication before a tree is
 * constructed.
 */
#include "shell/namespace/Corvanel.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace kiv;

namespace {

// A presenter over a small in-memory tree: every node shows one item, found from its parent's
// item and its row when the node is initialised.
struct TItem {
  std::string Name;
  int64_t Size = 0;
  // Nodes point straight at elements of this vector, so adding or removing items once nodes are
  // initialised would leave them with dangling data.
  std::vector<TItem> Children;
  TCheckType CheckType = TCheckType::ctTriStateCheckBox;
  // Reaches the node during initialisation, and only when it differs from csUncheckedNormal;
  // before that the node does not show it.
  TCheckState InitialState = TCheckState::csUncheckedNormal;
};

// Owns the items and logs the tree's callbacks. The callbacks capture this object by pointer and
// OnFreeNode runs during tree destruction, so the presenter has to outlive the tree. That is why
// tests declare it first, or destroy the tree by hand.
struct TPresenter {
  // Has to be complete before Attach, which takes the number of top-level nodes from its size.
  std::vector<TItem> Roots;
  // Counts OnFreeNode calls per node address, so a double free shows as 2 where a set would hide
  // it.
  std::map<PVirtualNode, int> Freed;
  // Keyed by address: a node that reuses the memory of a deleted one looks like a second
  // initialisation unless this set is cleared in between.
  std::set<PVirtualNode> Initialised;
  std::map<PVirtualNode, int> ChildrenAsked;
  // Holds "start N" and "end N" in the order they came, N being the numeric value of the operation
  // kind. One finished operation therefore adds two entries.
  std::vector<std::string> Operations;
  int TextsAsked = 0;

  // Installs the callbacks first and sets the root count last, so that a node the tree initialises
  // at that point already finds its handlers. The tree is captured by reference and must stay
  // where it is.
  void Attach(TVirtualStringTreeEx& pTree) {
    pTree.OnInitNode = [this, &pTree](PVirtualNode pParent, PVirtualNode pNode, uint8_t& pStates) {
      // A null parent means the top level. For deeper nodes the item is reached through the
      // parent's data, so a parent has to be initialised before its children.
      std::vector<TItem>& level = pParent ? pTree.GetNodeData<TItem>(pParent)->Children : Roots;
      TItem& item = level[pNode->Index];
      pTree.SetNodeData(pNode, &item);
      pTree.SetCheckType(pNode, item.CheckType);
      // The default state is not written, so a state the node already carries, such as one taken
      // over from a checked parent, is not reset here. The field is set directly rather than
      // through SetCheckState.
      if (item.InitialState != TCheckState::csUncheckedNormal) pNode->CheckState = item.InitialState;
      // Only announces that children exist; their number is asked for separately through
      // OnInitChildren, which lets the tests tell a known parent from an expanded one.
      if (!item.Children.empty()) pStates |= ivsHasChildren;
      // insert reports false for an address already in the set, which makes any repeated
      // initialisation fail the running test.
      EXPECT_TRUE(Initialised.insert(pNode).second) << "initialised twice";
    };
    pTree.OnInitChildren = [this, &pTree](PVirtualNode pNode) {
      ++ChildrenAsked[pNode];
      return static_cast<uint32_t>(pTree.GetNodeData<TItem>(pNode)->Children.size());
    };
    // Column 1 gives the size as decimal text and every other column number the name. The node
    // must have its item by now, because the pointer is dereferenced without a check.
    pTree.OnGetText = [this, &pTree](PVirtualNode pNode, int pColumn) {
      ++TextsAsked;
      TItem* item = pTree.GetNodeData<TItem>(pNode);
      return pColumn == 1 ? std::to_string(item->Size) : item->Name;
    };
    pTree.OnCompareNodes = [&pTree](PVirtualNode a, PVirtualNode b, int pColumn) {
      TItem* x = pTree.GetNodeData<TItem>(a);
      TItem* y = pTree.GetNodeData<TItem>(b);
      // Compares instead of subtracting, since a 64-bit difference could lose its sign when
      // narrowed to int.
      if (pColumn == 1) return x->Size < y->Size ? -1 : x->Size > y->Size ? 1 : 0;
      return CompareStrLogical(x->Name, y->Name);
    };
    pTree.OnFreeNode = [this](PVirtualNode pNode) { ++Freed[pNode]; };
    pTree.OnStartOperation = [this](TVTOperationKind pKind) {
      Operations.push_back("start " + std::to_string(static_cast<int>(pKind)));
    };
    pTree.OnEndOperation = [this](TVTOperationKind pKind) {
      Operations.push_back("end " + std::to_string(static_cast<int>(pKind)));
    };
    pTree.SetRootNodeCount(static_cast<uint32_t>(Roots.size()));
  }
};

TItem Folder(const std::string& pName, int pChildren, int pSizeStep = 1) {
  TItem item{pName, 0, {}};
  for (int i = 0; i < pChildren; ++i) item.Children.push_back(TItem{pName + "." + std::to_string(i), i * pSizeStep, {}});
  return item;
}

// Reads column 0 of the direct children in their current order, with null standing for the top
// level. It calls OnGetText itself rather than going through the model, so the callback must be
// set and able to answer for each child.
std::vector<std::string> Texts(TVirtualStringTreeEx& pTree, PVirtualNode pParent) {
  std::vector<std::string> result;
  for (PVirtualNode child : (pParent ? pParent : pTree.RootNode())->Children) result.push_back(pTree.OnGetText(child, 0));
  return result;
}

// Gives the tree a fixed 300 by 200 size and handles the pending events, so that layout and first
// painting are done before a test sends keys or measures rows.
void Show(TVirtualStringTreeEx& pTree) {
  pTree.resize(300, 200);
  pTree.show();
  QApplication::processEvents();
}

// Short names that keep the tables of check states below readable on one line per case.
constexpr TCheckState U = TCheckState::csUncheckedNormal;
constexpr TCheckState C = TCheckState::csCheckedNormal;
constexpr TCheckState M = TCheckState::csMixedNormal;
constexpr TCheckState UD = TCheckState::csUncheckedDisabled;

// Progress dialog without a window: it counts what the tree reports and can ask for cancellation
// after a given number of steps. Titles, positions and marquee changes are ignored.
class TProgress : public TInterfacedObject, public virtual IKivProgressControl {
public:
  int Max = 0, Steps = 0, Shown = 0, Closed = 0, CancelAfter = -1;
  // A negative CancelAfter never cancels. With 4, the answer turns true once the steps add up to 4
  // and remains so, because Steps is not reset; 0 would cancel before the first step.
  bool IsCancellationRequested() override { return CancelAfter >= 0 && Steps >= CancelAfter; }
  int GetMax() override { return Max; }
  std::string GetCaption() override { return {}; }
  void SetMax(int pMax) override { Max = pMax; }
  void SetCaption(const std::string&) override {}
  void SetPosition(int) override {}
  void SetMarquee(bool) override {}
  bool GetMarquee() override { return false; }
  void StepIt(int pDelta, const std::string&, const std::string&) override { Steps += pDelta; }
  void Show() override { ++Shown; }
  void Close() override { ++Closed; }
  void Cancel() override {}
};

} // namespace

TEST(VirtualTree, ChildrenAreMadeOnlyWhenTheirParentIsExpandedAndNodesInitialiseOnlyWhenShown) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  // Gives 2003 possible nodes, of which just the three top-level ones may exist after the tree has
  // been shown.
  presenter.Roots = {Folder("a", 1000), Folder("b", 1000), TItem{"leaf", 5, {}}};
  presenter.Attach(tree);
  Show(tree);
  EXPECT_EQ(tree.TotalCount(), 3u);
  EXPECT_TRUE(presenter.ChildrenAsked.empty());

  // The user expands the focused node with the Right key.
  tree.setFocus();
  tree.SetFocusedNode(tree.GetFirst());
  QTest::keyClick(&tree, Qt::Key_Right);
  QApplication::processEvents();
  PVirtualNode a = tree.GetFirst();
  EXPECT_TRUE(tree.GetExpanded(a));
  // Creating the thousand children takes a single call for their number, and the total becomes 3 +
  // 1000 = 1003.
  EXPECT_EQ(presenter.ChildrenAsked[a], 1);
  EXPECT_EQ(tree.TotalCount(), 1003u);
  EXPECT_EQ(a->Children.size(), 1000u);
  // Only the rows the 200-pixel viewport shows are asked for their texts.
  presenter.TextsAsked = 0;
  // repaint paints at once instead of queuing an event, so the counter can be read on the next
  // line.
  tree.viewport()->repaint();
  // The bounds are loose because row height depends on font and style: fewer than 100 rules out
  // asking for all 1003 rows, more than 3 proves that painting really took place.
  EXPECT_LT(presenter.TextsAsked, 100);
  EXPECT_GT(presenter.TextsAsked, 3);
  // Collapsing and expanding again keeps the children already made.
  tree.SetExpanded(a, false);
  tree.SetExpanded(a, true);
  EXPECT_EQ(presenter.ChildrenAsked[a], 1);
  // A leaf never asks for children and shows no expand button.
  PVirtualNode leaf = tree.RootNode()->Children[2];
  EXPECT_FALSE(tree.HasChildren(leaf));
  // Expanding a node without children is accepted as a call but has no effect, and OnInitChildren
  // is not reached.
  tree.SetExpanded(leaf, true);
  EXPECT_FALSE(tree.GetExpanded(leaf));
  EXPECT_EQ(presenter.ChildrenAsked.count(leaf), 0u);
  // The model's index is found in O(1) from the node and back.
  PVirtualNode child = a->Children[700];
  // Checks the way back as well: node to index to node must give the same pointer, and the index's
  // parent must lead to the expanded folder.
  EXPECT_EQ(tree.NodeOf(tree.IndexOf(child)), child);
  EXPECT_EQ(tree.NodeOf(tree.IndexOf(child).parent()), a);
}

TEST(VirtualTree, CheckStatesPropagateToParentsAndChildrenAlsoToChildrenMadeLater) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(toCheckSupport, true);
  presenter.Roots = {Folder("p", 3), Folder("q", 2)};
  // Puts a plain two-state box beside tri-state ones, so the parent's state is worked out from a
  // mixture of check types.
  presenter.Roots[0].Children[2].CheckType = TCheckType::ctCheckBox;
  presenter.Roots[0].Children.push_back(TItem{"disabled", 0, {}, TCheckType::ctCheckBox, UD});
  presenter.Attach(tree);
  Show(tree);
  PVirtualNode p = tree.GetFirst();
  tree.SetExpanded(p, true);
  // A copy of the pointers; it exists only after the expansion above, because p has no child nodes
  // before that.
  std::vector<PVirtualNode> kids = p->Children;

  // The user ticks the first child with the space key: the parent becomes mixed.
  tree.setFocus();
  tree.SetFocusedNode(kids[0]);
  QTest::keyClick(&tree, Qt::Key_Space);
  EXPECT_EQ(kids[0]->CheckState, C);
  // One of three enabled children is checked, so the parent is neither checked nor unchecked.
  EXPECT_EQ(p->CheckState, M);
  // The rest of the enabled children: the parent is checked; the disabled child does not count.
  tree.SetCheckState(kids[1], C);
  tree.SetCheckState(kids[2], C);
  // The three enabled children are checked and the fourth is UD. Counting the disabled one would
  // have left the parent mixed.
  EXPECT_EQ(p->CheckState, C);
  EXPECT_EQ(kids[3]->CheckState, UD);
  // Unticking the parent unticks every enabled child and leaves the disabled one.
  tree.SetFocusedNode(p);
  QTest::keyClick(&tree, Qt::Key_Space);
  EXPECT_EQ(p->CheckState, U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kids[i]->CheckState, U) << i;
  EXPECT_EQ(kids[3]->CheckState, UD);
  // A disabled node offers no check box to the user and SetChecked leaves it alone.
  EXPECT_FALSE(tree.model()->flags(tree.IndexOf(kids[3])) & Qt::ItemIsUserCheckable);
  tree.SetChecked(kids[3], true);
  EXPECT_EQ(kids[3]->CheckState, UD);

  // A checked parent whose children do not exist yet: they are made checked.
  PVirtualNode q = tree.RootNode()->Children[1];
  // q is checked while it has no child nodes, so the state has to be carried over when expanding
  // creates them.
  tree.SetCheckState(q, C);
  EXPECT_TRUE(q->Children.empty());
  tree.SetExpanded(q, true);
  ASSERT_EQ(q->Children.size(), 2u);
  for (PVirtualNode child : q->Children) {
    // The presenter's OnInitNode runs here at the latest, so the check below also covers that
    // initialising does not undo the inherited state.
    tree.EnsureInitialized(child);
    EXPECT_EQ(child->CheckState, C);
  }
  tree.SetCheckState(q->Children[0], U);
  EXPECT_EQ(q->CheckState, M);
  // Counts q.1 alone: q itself is mixed, q.0 was just cleared, and p with its children is
  // unchecked or disabled.
  EXPECT_EQ(tree.GetCheckedCount(), 1);

  // Without tri-state tracking nothing propagates.
  tree.SetOption(toAutoTristateTracking, false);
  // Both children of q are checked after this, which would make q checked if tracking were on;
  // staying mixed shows that the parent was not recomputed.
  tree.SetCheckState(q->Children[0], C);
  EXPECT_EQ(q->CheckState, M);
}

TEST(VirtualTree, CheckingARadioButtonClearsItsSiblingsAndOnCheckingCanRefuse) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(toCheckSupport, true);
  for (const char* name : {"x", "y", "z"}) presenter.Roots.push_back(TItem{name, 0, {}, TCheckType::ctRadioButton});
  presenter.Attach(tree);
  auto& nodes = tree.RootNode()->Children;
  tree.SetCheckState(nodes[0], C);
  // Checks the last button while the first is checked; clearing must reach a sibling that is not
  // adjacent.
  tree.SetCheckState(nodes[2], C);
  EXPECT_EQ(nodes[0]->CheckState, U);
  EXPECT_EQ(nodes[2]->CheckState, C);
  int checkedEvents = 0;
  // Set after the first two checks, so the counter covers just the refused one.
  tree.OnChecked = [&](PVirtualNode) { ++checkedEvents; };
  // Refuses a change to checked and lets a change to unchecked through.
  tree.OnChecking = [](PVirtualNode, TCheckState& pState) { return pState != C; };
  tree.SetCheckState(nodes[1], C);
  EXPECT_EQ(nodes[1]->CheckState, U);
  EXPECT_EQ(checkedEvents, 0);
}

// Each case initialises a flat list, changes one node and compares the header's summary: all
// enabled nodes alike give that state, a mixture gives mixed, and disabled nodes are left out. For
// {C, UD, U} with node 2 set to C, the enabled nodes are C and C, so the master is C.
TEST(VirtualTree, MasterCheckBoxFollowsTheNodes) {
  struct TCase {
    const char* Name;
    std::vector<TCheckState> Initial;
    // Index of the top-level node whose state is changed; it must be below the size of Initial.
    int Clicked;
    TCheckState NewState;
    TCheckState Master;
  };
  const TCase cases[] = {
      {"one node checked", {U}, 0, C, C},
      {"one node unchecked", {C}, 0, U, U},
      {"one of three unchecked", {C, C, C}, 1, U, M},
      {"the last of three checked", {C, U, C}, 1, C, C},
      {"one of three unchecked ones checked", {U, U, U}, 0, C, M},
      {"a disabled node with a different state", {C, UD, U}, 2, C, C},
      {"all enabled checked beside a disabled one", {U, UD, C}, 0, C, C},
  };
  for (const TCase& c : cases) {
    TPresenter presenter;
    TVirtualStringTreeEx tree;
    tree.SetOption(toCheckSupport, true);
    tree.SetOption(hoVisible, true);
    tree.AddColumn("Name", 100);
    for (TCheckState state : c.Initial)
      presenter.Roots.push_back(TItem{"n", 0, {}, TCheckType::ctCheckBox, state});
    presenter.Attach(tree);
    tree.SetShowMasterCheckbox(true);
    // Nothing is shown in this test, and a node takes its InitialState only when initialised.
    // Without this loop the tree would summarise default states instead of the ones in the case.
    for (PVirtualNode node : tree.RootNode()->Children) tree.EnsureInitialized(node); // as painting does
    tree.BeginUpdate();
    tree.EndUpdate(); // the master summarises the initial states
    tree.SetCheckState(tree.RootNode()->Children[c.Clicked], c.NewState);
    EXPECT_EQ(tree.MasterCheckBoxState(), c.Master) << c.Name;
  }
}

TEST(VirtualTree, ClickingTheMasterCheckBoxSetsEveryEnabledNode) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(toCheckSupport, true);
  tree.SetOption(hoVisible, true);
  tree.AddColumn("Name", 150);
  tree.AddColumn("Size", 80);
  // One unchecked, one disabled and one checked node: the first click has to check a and leave b
  // and c as they are, the second to clear a and c.
  presenter.Roots = {TItem{"a", 0, {}, TCheckType::ctCheckBox}, TItem{"b", 0, {}, TCheckType::ctCheckBox, UD},
                     TItem{"c", 0, {}, TCheckType::ctCheckBox, C}};
  presenter.Attach(tree);
  tree.SetShowMasterCheckbox(true);
  int headerClicks = 0;
  // Column 0 adds 1 and any other column 100, so a total of 1 proves one click on the first column
  // and none elsewhere.
  tree.OnHeaderClick = [&](int pColumn) { headerClicks += pColumn == 0 ? 1 : 100; };
  Show(tree);
  for (PVirtualNode node : tree.RootNode()->Children) tree.EnsureInitialized(node);
  // Asked for after Show, when the header has its geometry; the centre of this rectangle is used
  // as a position in the header's viewport.
  QRect box = tree.Header()->MasterCheckBoxRect();
  ASSERT_FALSE(box.isEmpty());
  QTest::mouseClick(tree.Header()->viewport(), Qt::LeftButton, {}, box.center());
  auto& nodes = tree.RootNode()->Children;
  EXPECT_EQ(tree.MasterCheckBoxState(), C);
  EXPECT_EQ(nodes[0]->CheckState, C);
  EXPECT_EQ(nodes[1]->CheckState, UD);
  EXPECT_EQ(nodes[2]->CheckState, C);
  EXPECT_EQ(headerClicks, 1);
  QTest::mouseClick(tree.Header()->viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_EQ(tree.MasterCheckBoxState(), U);
  EXPECT_EQ(nodes[0]->CheckState, U);
  EXPECT_EQ(nodes[2]->CheckState, U);
  // The disabled node is unchecked too but is not counted, hence 2 and not 3.
  EXPECT_EQ(tree.GetUnCheckedCount(), 2);
  // A click on the check box does not sort by the first column.
  EXPECT_EQ(tree.GetSortColumn(), -1);
}

TEST(VirtualTree, FilteredNodesAreSkippedByKeysAndTypeAhead) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  for (const char* name : {"alpha", "beta", "bravo", "charlie", "delta"}) presenter.Roots.push_back(TItem{name, 0, {}});
  presenter.Attach(tree);
  Show(tree);
  // A reference to the tree's own vector, so an index names whichever node is in that row at the
  // time.
  auto& nodes = tree.RootNode()->Children;
  tree.SetFiltered(nodes[1], true);
  tree.SetFiltered(nodes[2], true);
  tree.setFocus();
  tree.setCurrentIndex(tree.IndexOf(nodes[0]));
  // Rows 1 and 2 are filtered out, so one key press has to go from row 0 to row 3, and Up has to
  // come back the same way.
  QTest::keyClick(&tree, Qt::Key_Down);
  EXPECT_EQ(tree.GetFocusedNode(), nodes[3]);
  QTest::keyClick(&tree, Qt::Key_Up);
  EXPECT_EQ(tree.GetFocusedNode(), nodes[0]);
  EXPECT_EQ(tree.GetNextVisible(nodes[0]), nodes[3]);
  EXPECT_FALSE(tree.IsVisible(nodes[1]));
  // Typing "b" finds no hidden "beta" or "bravo"; "d" goes to "delta".
  QTest::keyClick(&tree, Qt::Key_B);
  EXPECT_EQ(tree.GetFocusedNode(), nodes[0]);
  // Keys typed in quick succession build one search text. Without this reset the next key would
  // search for "bd" and miss "delta".
  tree.keyboardSearch(QString()); // a new search, as after a pause
  QTest::keyClick(&tree, Qt::Key_D);
  EXPECT_EQ(tree.GetFocusedNode(), nodes[4]);
  tree.SetFiltered(nodes[1], false);
  tree.keyboardSearch(QString()); // a new search, as after a pause
  // With "beta" visible again the search starts at "delta", the last row, and has to wrap round to
  // the top to find it.
  QTest::keyClick(&tree, Qt::Key_B);
  EXPECT_EQ(tree.GetFocusedNode(), nodes[1]);
}

TEST(VirtualTree, HeaderClicksSortOnceEachAndTheSelectionFollowsItsNodes) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(hoVisible, true);
  tree.SetOption(hoHeaderClickAutoSort, true);
  tree.SetOption(toMultiSelect, true);
  tree.AddColumn("Name", 120);
  tree.AddColumn("Size", 80);
  // The names differ in letter case and number of digits, and the sizes give another order than
  // the names, so each of the sorts below has its own result.
  presenter.Roots = {TItem{"a10", 30, {}}, TItem{"a9", 10, {}}, TItem{"A1", 20, {}}};
  presenter.Attach(tree);
  Show(tree);
  PVirtualNode a9 = tree.RootNode()->Children[1];
  tree.SetSelected(a9, true);
  tree.SetFocusedNode(a9);

  // Clicks the middle of a section, away from its edges, where a press would start a resize
  // instead of a sort.
  auto clickHeader = [&](int pColumn) {
    QHeaderView* header = tree.Header();
    int x = header->sectionViewportPosition(pColumn) + header->sectionSize(pColumn) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  // Built from the enum, so the expected log does not depend on its numeric value.
  std::string sortTree = std::to_string(static_cast<int>(TVTOperationKind::okSortTree));
  clickHeader(0);
  // The logical comparison ignores case and compares digit runs by value: 1, 9, 10. Plain text
  // order would put "a10" before "a9".
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"A1", "a9", "a10"}));
  EXPECT_EQ(presenter.Operations, (std::vector<std::string>{"start " + sortTree, "end " + sortTree}));
  clickHeader(0);
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"a10", "a9", "A1"}));
  EXPECT_EQ(tree.GetSortDirection(), TSortDirection::sdDescending);
  // Another column starts upwards again although the last sort was downwards: sizes 10, 20, 30.
  clickHeader(1);
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"a9", "A1", "a10"}));
  // Three clicks with one start and one end each; a click that sorted twice would log more.
  EXPECT_EQ(presenter.Operations.size(), 6u);
  // The selected and focused node stayed the same node through the moves.
  EXPECT_EQ(a9->Index, 0u);
  EXPECT_EQ(tree.GetSelectedNodes(), std::vector<PVirtualNode>{a9});
  EXPECT_EQ(tree.GetFocusedNode(), a9);

  // Inside an update the sort waits for the update's end and happens once.
  presenter.Operations.clear();
  tree.BeginUpdate();
  tree.SortTree();
  // Two requests, a sort and a new direction, are pending when the update ends. They must result
  // in one sort that uses the latest direction: sizes 30, 20, 10.
  tree.SetSortDirection(TSortDirection::sdDescending);
  EXPECT_TRUE(presenter.Operations.empty());
  tree.EndUpdate();
  EXPECT_EQ(presenter.Operations.size(), 2u);
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"a10", "A1", "a9"}));
}

TEST(VirtualTree, ChildrenMadeUnderAnAutoSortedTreeArriveSorted) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.AddColumn("Name", 100);
  tree.AddColumn("Size", 100);
  presenter.Roots = {Folder("f", 5, -1)};
  presenter.Attach(tree);
  tree.SetSortColumn(1);
  // Drops whatever setting the sort column logged, so that what follows comes from the expansion
  // alone.
  presenter.Operations.clear();
  tree.SetExpanded(tree.GetFirst(), true);
  // The sizes run from 0 down to -4, so the children arrive in the reverse of their creation
  // order; unsorted ones would read f.0 to f.4.
  EXPECT_EQ(Texts(tree, tree.GetFirst()), (std::vector<std::string>{"f.4", "f.3", "f.2", "f.1", "f.0"}));
  std::string sortNode = std::to_string(static_cast<int>(TVTOperationKind::okSortNode));
  // The new level is sorted by itself, as one node sort, without sorting the whole tree again.
  EXPECT_EQ(presenter.Operations, (std::vector<std::string>{"start " + sortNode, "end " + sortNode}));
}

TEST(VirtualTree, EveryInitialisedNodeIsFreedExactlyOnce) {
  // Held by pointer so that it can be destroyed in the middle of the test, while the presenter,
  // declared after it, is still there to receive OnFreeNode.
  auto tree = std::make_unique<TVirtualStringTreeEx>();
  TPresenter presenter;
  presenter.Roots = {Folder("a", 50), Folder("b", 50), Folder("c", 50), TItem{"d", 0, {}}};
  // Replaces a leaf with a folder of ten before Attach, because afterwards nodes would point into
  // this vector.
  presenter.Roots[0].Children[3] = Folder("a3", 10);
  presenter.Attach(*tree);
  tree->FullExpand();
  EXPECT_EQ(tree->TotalCount(), 4u + 150u + 10u);
  // Initialises all 164 nodes, since only those the presenter has seen are expected back in Freed.
  for (PVirtualNode node = tree->GetFirst(); node; node = tree->GetNext(node)) tree->EnsureInitialized(node);
  std::set<PVirtualNode> all(presenter.Initialised);

  tree->DeleteNode(tree->GetFirst()); // with its grandchildren
  // The folder itself, its 50 children and the 10 grandchildren below the replaced one.
  EXPECT_EQ(presenter.Freed.size(), 61u);
  tree->DeleteChildren(tree->GetFirst());
  // The node now first has just lost its 50 children, giving 111 frees. Cutting the roots to one
  // removes c with its 50 and d, giving 163, and Clear frees the last one, giving 164.
  tree->SetRootNodeCount(1);
  EXPECT_EQ(tree->TotalCount(), 1u);
  tree->Clear();
  tree->SetRootNodeCount(3); // made but never initialised: nothing to free
  tree.reset();
  // An additional free for one of the three uninitialised nodes would show either as a new entry
  // here or, if it got a reused address, as a count of 2 below.
  EXPECT_EQ(presenter.Freed.size(), all.size());
  for (auto& [node, count] : presenter.Freed) {
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(all.count(node));
  }
}

namespace {
// Reports its own destruction through a counter owned by the test, which must outlive the object.
struct TCounted : TInterfacedObject {
  int* fDestroyed;
  explicit TCounted(int* pDestroyed) : fDestroyed(pDestroyed) {}
  ~TCounted() override { ++*fDestroyed; }
};
} // namespace

TEST(VirtualTree, AReferenceHeldByANodeIsReleasedWithTheNode) {
  int destroyed = 0;
  int freed = 0;
  {
    TVirtualStringTreeEx tree;
    // Also called from the tree's destructor at the end of the block, so the two counters are
    // declared outside it.
    tree.OnFreeNode = [&](PVirtualNode pNode) {
      // The data is still there when the presenter is told.
      EXPECT_TRUE(tree.GetNodeRef<IInterface>(pNode));
      ++freed;
    };
    // The temporary reference is gone after each statement, so the node is the one holder; a count
    // still at 0 proves that the node keeps its object alive.
    for (int i = 0; i < 3; ++i) tree.SetNodeRef(tree.AddChild(nullptr), Ref<IInterface>(Make<TCounted>(&destroyed)));
    EXPECT_EQ(destroyed, 0);
    tree.DeleteNode(tree.GetFirst());
    EXPECT_EQ(destroyed, 1);
  }
  // One object went with the deleted node and the other two with the tree itself.
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(freed, 3);
}

TEST(VirtualTree, RightAndLeftExpandAndCollapseEverySelectedNode) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(toMultiSelect, true);
  presenter.Roots = {Folder("a", 2), Folder("b", 2), Folder("c", 2)};
  presenter.Attach(tree);
  Show(tree);
  // A copy of the pointers, so the indices used below keep meaning the same nodes.
  auto nodes = tree.RootNode()->Children;
  tree.setFocus();
  // One selected node: only the focused one, as the view does it.
  tree.SetSelected(nodes[0], true);
  // Focus is moved to a node other than the selected one, which tells apart acting on the focus
  // and acting on the selection.
  tree.SetFocusedNode(nodes[2]);
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_FALSE(tree.GetExpanded(nodes[0]));
  EXPECT_TRUE(tree.GetExpanded(nodes[2]));
  tree.SetExpanded(nodes[2], false);
  // Two selected collapsed nodes both expand.
  tree.SetSelected(nodes[1], true);
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_TRUE(tree.GetExpanded(nodes[0]));
  EXPECT_TRUE(tree.GetExpanded(nodes[1]));
  EXPECT_FALSE(tree.HasNonExpandedItems() && tree.GetExpanded(nodes[2]));
  QTest::keyClick(&tree, Qt::Key_Left);
  EXPECT_FALSE(tree.GetExpanded(nodes[0]));
  EXPECT_FALSE(tree.GetExpanded(nodes[1]));
  // Zero means that each update begun while expanding and collapsing several nodes was also ended;
  // otherwise the tree would remain in an update.
  EXPECT_EQ(tree.UpdateCount(), 0);
}

TEST(VirtualTree, OnExpandingMayRefuseOrFillTheChildrenLater) {
  TVirtualStringTreeEx tree;
  PVirtualNode refused = tree.AddChild(nullptr);
  PVirtualNode later = tree.AddChild(nullptr);
  // Marks the node as having children without creating any, which is what makes expanding it call
  // OnExpanding.
  tree.SetHasChildren(refused, true);
  tree.SetHasChildren(later, true);
  std::vector<PVirtualNode> asked;
  tree.OnExpanding = [&](PVirtualNode pNode) {
    asked.push_back(pNode);
    if (pNode == refused) return false;
    // The children come later: the node has none meanwhile.
    tree.SetHasChildren(pNode, false);
    return true;
  };
  Show(tree);
  tree.SetExpanded(refused, true);
  EXPECT_FALSE(tree.GetExpanded(refused));
  // A refusal does not take away the announced children, so the node can be expanded at a later
  // attempt.
  EXPECT_TRUE(tree.HasChildren(refused));
  tree.setFocus();
  tree.SetFocusedNode(later);
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_EQ(asked, (std::vector<PVirtualNode>{refused, later}));
  EXPECT_FALSE(tree.HasChildren(later));
  // Children added then open the node without asking again.
  tree.AddChild(later);
  tree.SetExpanded(later, true);
  EXPECT_TRUE(tree.GetExpanded(later));
  EXPECT_EQ(asked.size(), 2u);
}

TEST(VirtualTree, FullExpandReportsProgressAndStopsOnCancellation) {
  {
    TVirtualStringTreeEx empty;
    auto progress = Make<TProgress>();
    // The dialog must be shown and closed once even when there is nothing to expand.
    empty.ProgressDialog = progress;
    empty.FullExpand();
    EXPECT_EQ(progress->Shown, 1);
    EXPECT_EQ(progress->Closed, 1);
  }
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  presenter.Roots = {Folder("a", 2), Folder("b", 2), Folder("c", 2), Folder("d", 2)};
  presenter.Attach(tree);
  auto progress = Make<TProgress>();
  // The steps reach 4 at b, after it has been expanded, so a and b end up open while c and d stay
  // closed.
  progress->CancelAfter = 4; // a, a.0, a.1, b
  tree.ProgressDialog = progress;
  tree.FullExpand();
  // Four nodes exist when expanding begins; the children made on the way do not raise the maximum.
  EXPECT_EQ(progress->Max, 4);
  EXPECT_EQ(progress->Closed, 1);
  // Stopping halfway still has to end the update that was begun.
  EXPECT_EQ(tree.UpdateCount(), 0);
  auto& nodes = tree.RootNode()->Children;
  EXPECT_TRUE(tree.GetExpanded(nodes[0]));
  EXPECT_TRUE(tree.GetExpanded(nodes[1]));
  EXPECT_FALSE(tree.GetExpanded(nodes[2]));
  EXPECT_TRUE(tree.HasNonExpandedItems());
  // From a start node only its own subtree.
  tree.ProgressDialog = nullptr;
  tree.FullExpand(nodes[3]);
  EXPECT_TRUE(tree.GetExpanded(nodes[3]));
  EXPECT_FALSE(tree.GetExpanded(nodes[2]));
  // A null node is accepted and must leave no update open.
  tree.ExpandTo(nullptr);
  EXPECT_EQ(tree.UpdateCount(), 0);
}

TEST(VirtualTree, SelectionHelpersCountAndInvert) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(toMultiSelect, true);
  presenter.Roots = {Folder("a", 3), TItem{"b", 0, {}}, TItem{"c", 0, {}}};
  presenter.Attach(tree);
  tree.SetExpanded(tree.GetFirst(), true);
  PVirtualNode b = tree.RootNode()->Children[1];
  tree.SetSelected(b, true);
  EXPECT_TRUE(tree.IsNodeSelected());
  // Six nodes exist: a with its three children, b and c. With b selected five remain, and
  // inverting selects exactly those five.
  EXPECT_EQ(tree.GetUnSelectedCount(), 5);
  tree.InvertSelection();
  EXPECT_EQ(tree.SelectedCount(), 5);
  EXPECT_FALSE(tree.IsSelected(b));
  tree.ClearSelection();
  EXPECT_FALSE(tree.IsNodeSelected());
  // Without multi-selection nothing is inverted.
  tree.SetOption(toMultiSelect, false);
  tree.InvertSelection();
  EXPECT_EQ(tree.SelectedCount(), 0);
}

TEST(VirtualTree, ColumnMenuHidesColumnsButNeverTheLastShownOne) {
  TVirtualStringTreeEx tree;
  tree.SetOption(hoVisible, true);
  tree.AddColumn("Name", 100);
  tree.AddColumn("Size", 100);
  // Created without a parent, so the test owns the menu. It is created anew after each change,
  // because the check marks and enabled states are read from a fresh menu.
  std::unique_ptr<QMenu> menu(tree.Header()->CreateColumnPopupMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[1]->text(), "Size");
  menu->actions()[0]->trigger();
  EXPECT_FALSE(tree.IsColumnVisible(0));
  EXPECT_TRUE(tree.IsColumnVisible(1));
  menu.reset(tree.Header()->CreateColumnPopupMenu(nullptr));
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  // Size is the one column still shown, so its entry is disabled, while the entry of the hidden
  // column must remain usable to bring it back.
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  menu->actions()[0]->trigger();
  EXPECT_TRUE(tree.IsColumnVisible(0));
  // Commands of the tree's owner follow the columns.
  QAction more("More...");
  tree.HeaderMenuActions = {&more};
  menu.reset(tree.Header()->CreateColumnPopupMenu(nullptr));
  // Two columns, a separator and the owner's command. The command lives on the stack: adding an
  // existing action to a menu does not hand over its ownership.
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[2]->isSeparator());
  EXPECT_EQ(menu->actions()[3], &more);
}

TEST(VirtualTree, TheSortGlyphPointsUpForAscendingAndTheUsersColumnChangesAreTold) {
  TVirtualStringTreeEx tree;
  TVTHeaderEx* header = tree.Header();
  tree.AddColumn("Name", 100);
  tree.AddColumn("Size", 100);
  tree.SetSortColumn(1);
  tree.SetSortDirection(TSortDirection::sdAscending);
  // The second argument is true for a glyph pointing up, which belongs to the ascending direction.
  EXPECT_TRUE(header->ShowsSortGlyph(1, true));
  tree.SetSortDirection(TSortDirection::sdDescending);
  EXPECT_TRUE(header->ShowsSortGlyph(1, false));
  EXPECT_FALSE(header->ShowsSortGlyph(0, true) || header->ShowsSortGlyph(0, false));

  int told = 0;
  // Installed after the columns and the sort are set up, so that just the three changes below are
  // counted: a resize, a move and a hide.
  tree.OnColumnsChanged = [&] { ++told; };
  tree.Header()->resizeSection(1, 140);
  tree.Header()->moveSection(1, 0);
  std::unique_ptr<QMenu> menu(tree.Header()->CreateColumnPopupMenu(nullptr));
  menu->actions()[0]->trigger();
  // At least one report for each change; a single change may be reported more than once.
  EXPECT_GE(told, 3);
  EXPECT_EQ(tree.GetColumnPosition(1), 0);
  EXPECT_EQ(tree.GetColumnWidth(1), 140);
  // A hidden column keeps its width for when it is shown again.
  tree.SetColumnWidth(0, 77);
  EXPECT_EQ(tree.GetColumnWidth(0), 77);
  tree.SetColumnVisible(0, true);
  EXPECT_EQ(tree.Header()->sectionSize(0), 77);
}

TEST(VirtualTree, TheEditorCommitsThroughOnNewTextUnlessOnEditingRefuses) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.SetOption(toEditable, true);
  presenter.Roots = {TItem{"old", 0, {}}, TItem{"locked", 0, {}}};
  presenter.Attach(tree);
  std::string committed;
  // Writing the name into the item is what changes the cell: the model reads its text back through
  // OnGetText, so the editor's text would otherwise be lost.
  tree.OnNewText = [&](PVirtualNode pNode, int, const std::string& pText) {
    tree.GetNodeData<TItem>(pNode)->Name = pText;
    committed = pText;
  };
  // Looks at the item's current name, so a node renamed to "locked" would stop being editable as
  // well.
  tree.OnEditing = [&](PVirtualNode pNode, int) { return tree.GetNodeData<TItem>(pNode)->Name != "locked"; };
  Show(tree);
  tree.setFocus();
  tree.setCurrentIndex(tree.IndexOf(tree.GetFirst()));
  QTest::keyClick(&tree, Qt::Key_F2);
  // Item views create their editors as children of the viewport, which is where both the open
  // editor and its absence are looked for.
  auto* editor = tree.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(tree.isPersistentEditorOpen(tree.IndexOf(tree.GetFirst())) || editor->isVisible());
  EXPECT_EQ(editor->text(), "old");
  editor->setText("new");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents(); // the delegate commits queued
  EXPECT_EQ(committed, "new");
  EXPECT_EQ(tree.model()->data(tree.IndexOf(tree.GetFirst())).toString(), "new");

  tree.setCurrentIndex(tree.IndexOf(tree.RootNode()->Children[1]));
  QTest::keyClick(&tree, Qt::Key_F2);
  QApplication::processEvents();
  // Zero covers two things: the refused node opened no editor, and the one from the first edit is
  // gone.
  EXPECT_EQ(tree.viewport()->findChildren<QLineEdit*>().size(), 0);
}

TEST(VirtualTree, NodesMoveAndInsertWithTheirRowsRenumbered) {
  TVirtualStringTreeEx tree;
  std::vector<std::string> names = {"a", "b", "c", "d"};
  tree.OnGetText = [&](PVirtualNode pNode, int) { return *tree.GetNodeData<std::string>(pNode); };
  // Each node keeps the address of a string in the vector, so names must not grow from here on.
  for (auto& name : names) tree.AddChild(nullptr, &name);
  auto& nodes = tree.RootNode()->Children;
  // Kept as pointers because the nodes change rows below, while indices into the live vector
  // change their meaning.
  PVirtualNode a = nodes[0], d = nodes[3];
  // The last argument chooses the side: true puts the node after the target, false before it.
  tree.MoveTo(a, d, true);
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"b", "c", "d", "a"}));
  tree.MoveTo(a, nodes[0], false);
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"a", "b", "c", "d"}));
  std::string x = "x";
  // Row 1 is "b" at this point, so the new node lands between "b" and "c" and the following rows
  // move up by one.
  tree.InsertNode(nodes[1], true, &x);
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"a", "b", "x", "c", "d"}));
  // A node cannot move below itself.
  PVirtualNode child = tree.AddChild(a, &x);
  // Would make the node its own ancestor and cut the branch off from the root, so the move must
  // have no effect.
  tree.MoveTo(a, child, true);
  EXPECT_EQ(child->Parent, a);
  // Index must match the place in the vector after every move and insertion, since it is how a
  // node's row is known.
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->Index, i);
}

TEST(VirtualTree, MarkStateEnumeratorVisitsTheMatchingChildren) {
  int destroyed = 0;
  TVirtualStringTreeEx tree;
  tree.SetOption(toMultiSelect, true);
  PVirtualNode group = tree.AddChild(nullptr);
  std::vector<PVirtualNode> items;
  for (int i = 0; i < 4; ++i) {
    PVirtualNode node = tree.AddChild(group);
    tree.SetNodeRef(node, Ref<IInterface>(Make<TCounted>(&destroyed)));
    items.push_back(node);
  }
  // Checks rows 1 and 3 and selects row 0, so that the checked and selected sets differ and each
  // "un" state has a distinct complement to return.
  tree.SetChecked(items[1], true);
  tree.SetChecked(items[3], true);
  tree.SetSelected(items[0], true);
  struct TCase {
    TMarkState State;
    std::vector<int> Expected;
  };
  const TCase cases[] = {{TMarkState::ms_All, {0, 1, 2, 3}},       {TMarkState::ms_Checked, {1, 3}},
                         {TMarkState::ms_UnChecked, {0, 2}},       {TMarkState::ms_Selected, {0}},
                         {TMarkState::ms_UnSelected, {1, 2, 3}},   {TMarkState::ms_UnSpecified, {}}};
  for (const TCase& c : cases) {
    std::vector<int> seen;
    TFileGroupMarkStateEnumerator<IInterface> enumerator(tree, group, c.State);
    // The enumerator starts in front of the first match, so MoveNext has to succeed before the
    // current item is read; with no match it returns false at once.
    while (enumerator.MoveNext()) {
      EXPECT_TRUE(enumerator.GetCurrent());
      seen.push_back(static_cast<int>(enumerator.CurrentNode()->Index));
    }
    EXPECT_EQ(seen, c.Expected) << static_cast<int>(c.State);
  }
  int count = 0;
  // The same enumerator in a range-based loop, where each step yields the reference held by the
  // node.
  for (Ref<IInterface> item : TFileGroupMarkStateEnumerator<IInterface>(tree, group, TMarkState::ms_Checked)) count += item ? 1 : 0;
  EXPECT_EQ(count, 2);
}

TEST(VirtualTree, AccessibleNameComesFromTheObjectNameOnce) {
  // A word starts at an upper-case letter after a lower-case one or after an underscore, which
  // turns into a space. Letter case is kept, so "listView" becomes "list View".
  const std::pair<const char*, const char*> cases[] = {
      {"DirectoryTree", "Directory Tree"}, {"Result_listView", "Result list View"}, {"plain", "plain"}};
  for (auto [objectName, expected] : cases) {
    TVirtualStringTreeEx tree;
    tree.setObjectName(objectName);
    EXPECT_EQ(tree.EnsureAccessibleName(), expected);
  }
  TVirtualStringTreeEx named;
  named.setObjectName("DirectoryTree");
  // A name set by hand takes precedence over the one derived from the object name.
  named.setAccessibleName("Folders");
  EXPECT_EQ(named.EnsureAccessibleName(), "Folders");
}

TEST(VirtualTree, TheSortColumnIsShadedAndTheEmptyListShowsItsMessage) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.AddColumn("Name", 100);
  tree.AddColumn("Size", 100);
  presenter.Roots = {TItem{"a", 1, {}}};
  presenter.Attach(tree);
  // Kept across the sort below, which cannot move it because the tree has one row.
  QModelIndex size = tree.IndexOf(tree.GetFirst(), 1);
  EXPECT_FALSE(tree.model()->data(size, Qt::BackgroundRole).isValid());
  tree.SetSortColumn(1);
  QColor shade = tree.model()->data(size, Qt::BackgroundRole).value<QBrush>().color();
  // The shade must differ from the normal background, or a valid but invisible colour would pass.
  EXPECT_NE(shade, tree.palette().color(QPalette::Base));
  EXPECT_FALSE(tree.model()->data(tree.IndexOf(tree.GetFirst(), 0), Qt::BackgroundRole).isValid());
  tree.Header()->SetColorizeSortColumn(false);
  EXPECT_FALSE(tree.model()->data(size, Qt::BackgroundRole).isValid());

  TVirtualStringTreeEx empty;
  empty.resize(200, 100);
  empty.SetEmptyListMessage("Nothing here");
  // Both pictures are taken at the same size and differ in nothing but the message, so unequal
  // pixels mean that it was painted.
  QImage withMessage = empty.grab().toImage();
  empty.SetEmptyListMessage("");
  QImage without = empty.grab().toImage();
  EXPECT_NE(withMessage, without);
}

TEST(VirtualTree, NaturalSortKeysOrderLikeTheNaturalComparison) {
  // Covers leading zeros, letter case, umlauts, punctuation, empty text and a prefix. The last
  // pair has 21 digits, more than a 64-bit integer can hold, so digit runs cannot simply be
  // converted to numbers.
  const std::pair<const char*, const char*> pairs[] = {
      {"a9", "a10"},      {"A1", "a9"},        {"file007", "file7"}, {"file7x", "file07y"}, {"x1y", "x1"},
      {"a", "B"},         {"2", "a"},          {"a-1", "a1"},        {"10", "9z"},          {"", "a"},
      {"ä", "b"},         {"Äb", "äa"},        {"a 2", "a 10"},      {"0", "00"},           {"z9.txt", "z10.txt"},
      {"123456789012345678901", "123456789012345678900"}};
  // The two comparisons may return any positive or negative value, so only their signs can be
  // compared.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (auto [a, b] : pairs) {
    EXPECT_EQ(sign(NaturalSortKey(a).compare(NaturalSortKey(b))), sign(CompareStrLogical(a, b))) << a << " / " << b;
    // The swapped pair catches a key or comparison that is not symmetric.
    EXPECT_EQ(sign(NaturalSortKey(b).compare(NaturalSortKey(a))), sign(CompareStrLogical(b, a))) << b << " / " << a;
  }
  // Random names from a small alphabet with digits, where ties and runs are common.
  std::mt19937 random(7);
  const std::string alphabet = "aAbB0129._ ";
  auto name = [&] {
    std::string text;
    // Makes texts of 0 to 7 characters; being this short, they often share beginnings or are
    // empty.
    for (int n = random() % 8; n > 0; --n) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string a = name(), b = name();
    // ASSERT ends the test at the first mismatch instead of printing up to 5000 of them.
    ASSERT_EQ(sign(NaturalSortKey(a).compare(NaturalSortKey(b))), sign(CompareStrLogical(a, b))) << a << " / " << b;
  }
}

TEST(VirtualTree, SortingByKeysGivesTheOrderOfTheComparisonAndKeepsTies) {
  TPresenter presenter;
  TVirtualStringTreeEx tree;
  tree.AddColumn("Name", 100);
  tree.AddColumn("Size", 100);
  for (const char* name : {"b2", "a10", "B1", "a9", "c", "A10"}) presenter.Roots.push_back(TItem{name, 5, {}});
  // Makes "c" the one row of another size, leaving five equal rows to show what happens to ties.
  presenter.Roots[4].Size = 1;
  presenter.Attach(tree);
  tree.SetSortColumn(0);
  std::vector<std::string> byComparison = Texts(tree, nullptr);
  // Sorting is switched off before the rows are rebuilt, so the sort by keys starts from the
  // items' own order, as the sort by comparison did.
  tree.SetSortColumn(-1);
  tree.Clear();
  presenter.Initialised.clear(); // the pool hands the same memory out again
  tree.SetRootNodeCount(static_cast<uint32_t>(presenter.Roots.size()));
  int keys = 0;
  tree.OnGetSortKey = [&](PVirtualNode pNode, int pColumn, TSortKey& pKey) {
    ++keys;
    TItem* item = tree.GetNodeData<TItem>(pNode);
    if (pColumn == 1)
      pKey.Number = item->Size;
    else
      pKey.Text = NaturalSortKey(item->Name);
    return true;
  };
  // Fails the test when called: once a key has been supplied for the nodes, the tree must not fall
  // back to comparing them.
  tree.OnCompareNodes = [](PVirtualNode, PVirtualNode, int) -> int {
    ADD_FAILURE() << "compared although keys were given";
    return 0;
  };
  tree.SetSortColumn(0);
  EXPECT_EQ(Texts(tree, nullptr), byComparison);
  EXPECT_EQ(byComparison, (std::vector<std::string>{"a9", "a10", "A10", "B1", "b2", "c"}));
  // One key for each of the six rows, not one for each comparison.
  EXPECT_EQ(keys, 6);
  // Equal sizes keep the order they had.
  tree.SetSortColumn(1);
  // "c" with size 1 comes first; the five rows of size 5 stay in the name order left by the
  // previous sort.
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"c", "a9", "a10", "A10", "B1", "b2"}));
  tree.SetSortDirection(TSortDirection::sdDescending);
  // Descending moves "c" to the end but does not reverse the five equal rows.
  EXPECT_EQ(Texts(tree, nullptr), (std::vector<std::string>{"a9", "a10", "A10", "B1", "b2", "c"}));
}

namespace {

// The rows (named by their place) sorted by the tree with the keys equal a stable sort by number,
// then by tie-break bytes, in either direction.
void CheckTieBreakOrder(std::vector<std::string>& pRows, const std::vector<std::pair<int64_t, std::string>>& pKeys) {
  TVirtualStringTreeEx tree;
  tree.AddColumn("Size", 100);
  tree.OnGetText = [&](PVirtualNode pNode, int) { return *tree.GetNodeData<std::string>(pNode); };
  for (std::string& row : pRows) tree.AddChild(nullptr, &row);
  tree.OnGetSortKey = [&](PVirtualNode pNode, int, TSortKey& pKey) {
    const auto& key = pKeys[std::stoul(*tree.GetNodeData<std::string>(pNode))];
    pKey.Number = key.first;
    pKey.TieBreak = key.second;
    return true;
  };
  for (TSortDirection direction : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
    std::vector<size_t> expected(pRows.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    // The direction applies to the number alone; tie-breaks go upwards both times. std::string
    // compares its characters as unsigned bytes, so "\xff" comes after all ASCII texts.
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
      if (pKeys[a].first != pKeys[b].first)
        return direction == TSortDirection::sdAscending ? pKeys[a].first < pKeys[b].first : pKeys[a].first > pKeys[b].first;
      return pKeys[a].second.compare(pKeys[b].second) < 0;
    });
    std::vector<std::string> want;
    for (size_t i : expected) want.push_back(pRows[i]);
    // With sorting off, the new direction can be set first and the sort then runs with both
    // settings. The second pass may start from the first one's result: rows equal in number and
    // tie-break have kept their order, so the expectation still holds.
    tree.SetSortColumn(-1);
    tree.SetSortDirection(direction);
    tree.SetSortColumn(0);
    EXPECT_EQ(Texts(tree, nullptr), want) << static_cast<int>(direction);
  }
}

} // namespace

// Rows of one size are ordered by their tie-break texts, bytes compared as unsigned and a text
// before the longer ones it begins, ascending in either direction; the first eight bytes decide
// most ties, the rest only where they agree, also after a start that every text shares.
TEST(VirtualTree, SortingByKeysOrdersEqualNumbersByTheirTieBreakTexts) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded zero bytes, at which a plain literal would end.
  // "file-12345.dat" is listed twice so that one pair ties completely.
  const std::vector<std::string> ties = {"file-12345.dat", "file-1234", "file-12345", "file-123", "file-12344.dat",
                                         "file-123\0x"s, "file-123\0"s, "\xc3\xa9t\xc3\xa9", "zz", "", "file-123\xff",
                                         "Z", "file-12345.dat"};
  for (const std::string& shared : {""s, "a long start that every name has/"s, "\xff\0"s})
    for (bool onlyFiles : {false, true}) {
      std::vector<std::string> rows;
      std::vector<std::pair<int64_t, std::string>> keys;
      for (size_t i = 0; i < ties.size(); ++i) {
        // Without the texts that end early, all share "file-123" after the shared start too.
        if (onlyFiles && !ties[i].starts_with("file-123")) continue;
        // Numbers the rows that were kept, not the entries of ties, because CheckTieBreakOrder
        // uses this text as an index into keys.
        rows.push_back(std::to_string(rows.size()));
        // Spreads the texts over two numbers, 7 for entries 0, 3, 6 and so on and 3 for the
        // others, so ties are decided within two groups.
        keys.emplace_back(i % 3 == 0 ? 7 : 3, shared + ties[i]);
      }
      SCOPED_TRACE(shared + (onlyFiles ? " files" : ""));
      CheckTieBreakOrder(rows, keys);
    }
}

// A long level (large folders have tens of thousands of rows) with many rows of each size comes
// out as a stable sort by number and tie-break gives it, in either direction.
TEST(VirtualTree, SortingALongLevelByKeysGivesTheOrderOfAStableSort) {
  constexpr size_t Rows = 50000;
  std::vector<size_t> rows(Rows);
  std::vector<std::pair<int64_t, std::string>> keys;
  // The multiplication scatters the numbers: rows 0, 1 and 2 get 0, 62 and 27. Rows 1 and 48501
  // tie completely, both with 62 and "file-1.dat", so row 1 must stay ahead in either direction.
  for (size_t i = 0; i < Rows; ++i) {
    rows[i] = i;
    // 97 sizes; every third tie-break text is shared, so the position decides among those.
    keys.emplace_back(static_cast<int64_t>(i * 7919 % 97), "file-" + std::to_string(i % 3 == 0 ? i % 500 : i) + ".dat");
  }
  TVirtualStringTreeEx tree;
  tree.AddColumn("Size", 100);
  // The node data is the address of the row's number, from which both the key and the final order
  // are read.
  for (size_t& row : rows) tree.AddChild(nullptr, &row);
  tree.OnGetSortKey = [&](PVirtualNode pNode, int, TSortKey& pKey) {
    const auto& key = keys[*tree.GetNodeData<size_t>(pNode)];
    pKey.Number = key.first;
    pKey.TieBreak = key.second;
    return true;
  };
  for (TSortDirection direction : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
    // Starts from the original order for each direction, so complete ties are expected in rising
    // row order both times.
    std::vector<size_t> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
      if (keys[a].first != keys[b].first)
        return direction == TSortDirection::sdAscending ? keys[a].first < keys[b].first : keys[a].first > keys[b].first;
      return keys[a].second.compare(keys[b].second) < 0;
    });
    tree.SetSortColumn(-1);
    tree.SetSortDirection(direction);
    tree.SetSortColumn(0);
    std::vector<size_t> sorted;
    for (PVirtualNode node : tree.RootNode()->Children) sorted.push_back(*tree.GetNodeData<size_t>(node));
    EXPECT_EQ(sorted, expected) << static_cast<int>(direction);
  }
}

namespace {

// Global because a Qt message handler is a plain function and cannot carry state of its own.
int gModelWarnings = 0;
// Counts the messages in the category used by QAbstractItemModelTester. All other messages are
// dropped while this handler is installed.
void CountModelWarnings(QtMsgType, const QMessageLogContext& pContext, const QString&) {
  if (pContext.category && std::string_view(pContext.category).starts_with("qt.modeltest")) ++gModelWarnings;
}

} // namespace

TEST(VirtualTree, RowsAppendedInAnUpdateReachTheViewAsOneRangePerParent) {
  TVirtualStringTreeEx tree;
  // Sized once at the start, so the addresses given to the nodes stay valid.
  std::vector<std::string> names(2000);
  for (size_t i = 0; i < names.size(); ++i) names[i] = "n" + std::to_string(i);
  tree.OnGetText = [&](PVirtualNode pNode, int) { return *tree.GetNodeData<std::string>(pNode); };
  gModelWarnings = 0;
  // Installed before the tester exists, so complaints from its very first checks are counted too;
  // the previous handler is put back at the end.
  QtMessageHandler previous = qInstallMessageHandler(CountModelWarnings);
  QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy inserted(tree.model(), &QAbstractItemModel::rowsInserted);
  Show(tree);
  QAbstractItemModel& model = *tree.model();

  tree.BeginUpdate();
  for (int i = 0; i < 1000; ++i) tree.AddChild(nullptr, &names[i]);
  EXPECT_EQ(inserted.count(), 0);
  // Tree and model differ on purpose during an update: the tree already has 1000 nodes while the
  // view still sees no row.
  EXPECT_EQ(model.rowCount({}), 0) << "the view learns of the rows when the update ends";
  EXPECT_EQ(tree.GetRootNodeCount(), 1000u);
  tree.EndUpdate();
  // One signal for rows 0 to 999; in each recorded signal argument 1 is the first row and argument
  // 2 the last.
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 999);
  EXPECT_EQ(model.rowCount({}), 1000);

  // A new parent's rows wait too; asking the view anything mid-update tells it first.
  inserted.clear();
  tree.BeginUpdate();
  PVirtualNode parent = tree.AddChild(nullptr, &names[1000]);
  for (int i = 1001; i < 1004; ++i) tree.AddChild(parent, &names[i]);
  PVirtualNode later = tree.AddChild(nullptr, &names[1004]);
  // Selecting needs a model index, so the waiting rows are announced here: rows 1000 and 1001 of
  // the root, then three rows of the new parent.
  tree.SetSelected(parent->Children[1], true);
  EXPECT_TRUE(tree.IsSelected(parent->Children[1]));
  EXPECT_EQ(model.rowCount({}), 1002);
  EXPECT_EQ(model.rowCount(tree.IndexOf(parent)), 3);
  EXPECT_TRUE(model.hasChildren(tree.IndexOf(parent)));
  for (int i = 1005; i < 1010; ++i) tree.AddChild(parent, &names[i]);
  // The five rows just added to the parent are announced before this removal, which keeps the
  // order of insertions and removals consistent for the view.
  tree.DeleteNode(later);
  for (int i = 1010; i < 1020; ++i) tree.AddChild(nullptr, &names[i]);
  tree.EndUpdate();
  // 1002 rows less the deleted one plus ten new ones; the parent has 3 + 5 = 8.
  EXPECT_EQ(model.rowCount({}), 1011);
  EXPECT_EQ(model.rowCount(tree.IndexOf(parent)), 8);
  EXPECT_TRUE(tree.IsSelected(parent->Children[1]));
  EXPECT_EQ(tree.OnGetText(tree.NodeOf(model.index(1010, 0, {})), 0), "n1019");
  EXPECT_EQ(inserted.count(), 4) << "root and parent when asked, parent before the delete, root at the end";

  // Rows still waiting when the tree is cleared go with it.
  tree.BeginUpdate();
  for (int i = 1100; i < 1200; ++i) tree.AddChild(parent, &names[i]);
  for (int i = 1200; i < 1300; ++i) tree.AddChild(nullptr, &names[i]);
  // Discards 200 rows the view has not heard of. Announcing them at the end of the update would
  // refer to nodes that no longer exist, so just the ten added afterwards may appear.
  tree.Clear();
  for (int i = 1300; i < 1310; ++i) tree.AddChild(nullptr, &names[i]);
  tree.EndUpdate();
  EXPECT_EQ(model.rowCount({}), 10);
  EXPECT_EQ(tree.TotalCount(), 10u);
  // Lets the view finish queued work while the counting handler is still installed, so late
  // complaints are not missed.
  QApplication::processEvents();
  qInstallMessageHandler(previous);
  EXPECT_EQ(gModelWarnings, 0) << "the model told the view something it could not follow";
}

TEST(VirtualTree, FittingAColumnCountsTheCaptionOnlyWhenAsked) {
  TVirtualStringTreeEx tree;
  tree.SetOption(hoVisible, true);
  tree.AddColumn("A rather long caption for a column", 300);
  std::string cell = "ab";
  tree.OnGetText = [&](PVirtualNode, int) { return cell; };
  tree.AddChild(nullptr, &cell);
  Show(tree);
  // The width the header needs for the caption, against which both kinds of fit are measured.
  const int caption = tree.Header()->sectionSizeHint(0);
  tree.AutoFitColumn(0);
  const int fitted = tree.Header()->sectionSize(0);
  EXPECT_LT(fitted, caption) << "the cells alone are narrower than the caption";
  tree.SetOption(hoAutoResizeInclCaption, true);
  tree.AutoFitColumn(0);
  EXPECT_GE(tree.Header()->sectionSize(0), caption);
  // A double click on the divider fits the column the same way.
  tree.SetOption(hoAutoResizeInclCaption, false);
  // Sets a width that is neither of the fitted ones, so a double click without effect would be
  // noticed.
  tree.Header()->resizeSection(0, 250);
  // The column covers x from 0 to 249, so its last pixel lies on the divider.
  QTest::mouseDClick(tree.Header()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(249, tree.Header()->height() / 2));
  EXPECT_EQ(tree.Header()->sectionSize(0), fitted);
}

TEST(VirtualTree, AStretchedLastColumnFillsTheRowsAlsoWithoutAHeader) {
  TVirtualStringTreeEx tree;
  std::string cell = "ab";
  tree.OnGetText = [&](PVirtualNode, int) { return cell; };
  tree.AddChild(nullptr, &cell);
  tree.setHeaderHidden(true);
  tree.Header()->setStretchLastSection(true);
  Show(tree);
  // Columns made again while the header is hidden and the last one stretched.
  tree.AddColumn("Name", 360);
  tree.AddColumn("Size", 80);
  tree.AddColumn("Files", 80);
  tree.SetColumnVisible(1, false);
  tree.SetColumnVisible(2, false);
  QApplication::processEvents();
  // With the other two columns hidden, the first is the last one shown and has to take the whole
  // viewport instead of its 360 pixels.
  EXPECT_EQ(tree.Header()->sectionSize(0), tree.viewport()->width());
  // Resizing with the header still hidden must adjust the column again, not just once when it was
  // set up.
  tree.resize(420, 200);
  QApplication::processEvents();
  EXPECT_EQ(tree.Header()->sectionSize(0), tree.viewport()->width()) << "follows the width";
  tree.SetColumnVisible(1, true);
  tree.Header()->setStretchLastSection(false);
  tree.setHeaderHidden(false);
  tree.Header()->resizeSection(1, 80);
  QApplication::processEvents();
  EXPECT_EQ(tree.Header()->sectionSize(1), 80) << "a shown header leaves widths to the user";
}

// The view is told a row without children never has any, so it stops asking; every way a shown
// row gets children must still give it an expander that opens.
TEST(VirtualTree, ALaidOutLeafThatGetsChildrenExpandsAndShowsThem) {
  TVirtualStringTreeEx tree;
  std::vector<std::string> names = {"lazy", "added", "batch", "emptied", "keyed"};
  std::string name = "child";
  for (std::string& root : names) tree.AddChild(nullptr, &root);
  // Answers 3 for whichever node asks; in this test just the row announced with SetHasChildren
  // gets its children this way.
  tree.OnInitChildren = [](PVirtualNode) { return 3u; };
  tree.OnGetText = [&](PVirtualNode pNode, int) {
    const std::string* text = tree.GetNodeData<std::string>(pNode);
    // Nodes made by the tree itself have no string attached, so their data is null and a fixed
    // text stands in.
    return text ? *text : std::string("made");
  };
  Show(tree);
  QAbstractItemModel& model = *tree.model();
  auto nodes = tree.RootNode()->Children;
  for (PVirtualNode node : nodes) {
    EXPECT_TRUE(model.flags(tree.IndexOf(node)) & Qt::ItemNeverHasChildren) << tree.OnGetText(node, 0);
    EXPECT_FALSE(model.hasChildren(tree.IndexOf(node)));
  }

  // Takes a row that has just got children through the whole chain: flag gone, model reports
  // children, expansion reaches the view and the last child has a place on screen. It closes the
  // row again, so the next one starts from the same layout.
  auto opens = [&](PVirtualNode pNode, size_t pChildren) {
    SCOPED_TRACE(tree.OnGetText(pNode, 0));
    QApplication::processEvents();
    EXPECT_FALSE(model.flags(tree.IndexOf(pNode)) & Qt::ItemNeverHasChildren);
    EXPECT_TRUE(model.hasChildren(tree.IndexOf(pNode)));
    tree.SetExpanded(pNode, true);
    QApplication::processEvents();
    EXPECT_TRUE(tree.isExpanded(tree.IndexOf(pNode)));
    // Stops the helper before back() is used on a list of unexpected size; it returns from the
    // lambda, not from the test.
    ASSERT_EQ(pNode->Children.size(), pChildren);
    EXPECT_FALSE(tree.visualRect(tree.IndexOf(pNode->Children.back())).isEmpty()) << "the child row is laid out";
    tree.SetExpanded(pNode, false);
  };
  // Children announced for later, made when expanded.
  tree.SetHasChildren(nodes[0], true);
  opens(nodes[0], 3);
  // Appended one by one, and appended in an update.
  tree.AddChild(nodes[1], &name);
  opens(nodes[1], 1);
  tree.BeginUpdate();
  for (int i = 0; i < 4; ++i) tree.AddChild(nodes[2], &name);
  tree.EndUpdate();
  opens(nodes[2], 4);
  // A row whose last child went is a leaf again, until it gets another.
  tree.AddChild(nodes[3], &name);
  // Removing the last child has to set the flag again, so that it follows the real number of
  // children in both directions.
  tree.DeleteNode(nodes[3]->Children.front());
  QApplication::processEvents();
  EXPECT_TRUE(model.flags(tree.IndexOf(nodes[3])) & Qt::ItemNeverHasChildren);
  tree.AddChild(nodes[3], &name);
  opens(nodes[3], 1);
  // The Right key opens a row that got children after it was laid out.
  tree.AddChild(nodes[4], &name);
  QApplication::processEvents();
  tree.setFocus();
  tree.SetFocusedNode(nodes[4]);
  // The key goes through the view's own handling, which depends on what the view remembers about
  // the row, unlike SetExpanded above.
  QTest::keyClick(&tree, Qt::Key_Right);
  QApplication::processEvents();
  EXPECT_TRUE(tree.isExpanded(tree.IndexOf(nodes[4])));
  EXPECT_FALSE(tree.visualRect(tree.IndexOf(nodes[4]->Children.front())).isEmpty());
}

TEST(VirtualTree, EveryRowIsTheDefaultNodeHeightAndFollowsItsChanges) {
  TVirtualStringTreeEx tree;
  std::string text = "a cell";
  tree.OnGetText = [&](PVirtualNode, int) { return text; };
  tree.AddColumn("Name", 120);
  tree.AddColumn("Size", 60);
  for (int i = 0; i < 50; ++i) tree.AddChild(nullptr, &text);
  Show(tree);
  // Scrolls to the row and handles pending events before measuring, because the last of the 50
  // rows starts out below the viewport.
  auto rowHeight = [&](PVirtualNode pNode) {
    tree.ScrollIntoView(pNode);
    QApplication::processEvents();
    return tree.visualRect(tree.IndexOf(pNode)).height();
  };
  // Goes up and then down, so rows must be able to shrink as well as grow.
  for (int height : {20, 34, 12}) {
    SCOPED_TRACE(height);
    tree.SetDefaultNodeHeight(height);
    QApplication::processEvents();
    // The height is given in unscaled pixels, so the expected value is scaled for the tree's
    // screen.
    EXPECT_EQ(rowHeight(tree.GetFirst()), ScaleByPPI(&tree, height));
    EXPECT_EQ(rowHeight(tree.GetLast()), ScaleByPPI(&tree, height));
  }
  // A fit to the contents still measures the text.
  tree.AutoFitColumn(0);
  const int narrow = tree.GetColumnWidth(0);
  // The callback captures this string by reference, so all cells change without the tree being
  // told; the second fit must measure again and not reuse the earlier width.
  text = "a much longer text in the same cell";
  tree.AutoFitColumn(0);
  EXPECT_GT(tree.GetColumnWidth(0), narrow);
}

// Fitting into the free room: cut columns grow where the list has room to spare, the column that
// lacks least first, and never push the columns out of the list.
TEST(VirtualTree, ColumnsGrowIntoTheFreeRoomOnly) {
  struct TCase {
    int ListWidth;
    bool AllWhole; // every column takes its whole text
  } cases[] = {{1200, true}, {400, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ListWidth);
    TPresenter presenter;
    TVirtualStringTreeEx tree;
    tree.SetOption(hoVisible, true);
    tree.AddColumn("Name", 60);
    tree.AddColumn("Size", 20);
    tree.AddColumn("Name again", 20);
    // The same long name fills columns 0 and 2, while column 1 has nine digits and therefore lacks
    // the least room.
    presenter.Roots = {TItem{"Miscellaneous Files of every kind", 123456789, {}}, TItem{"Text", 5, {}}};
    presenter.Attach(tree);
    tree.OnGetText = [&tree](PVirtualNode pNode, int pColumn) {
      TItem* item = tree.GetNodeData<TItem>(pNode);
      return pColumn == 1 ? std::to_string(item->Size) : item->Name;
    };
    Show(tree);
    // Comes after Show, which sets a width of 300 and would otherwise undo the width of the case.
    tree.resize(c.ListWidth, 200);
    QApplication::processEvents();
    tree.SetFitColumnsToContents(true, true);
    tree.FitColumnsToContents();
    const QFontMetrics metrics(tree.font());
    const int name = metrics.horizontalAdvance("Miscellaneous Files of every kind");
    // Holds for both widths: even at 400 the column with the smallest need is served completely
    // before the long ones share the rest.
    EXPECT_GT(tree.GetColumnWidth(1), metrics.horizontalAdvance("123456789")) << "the column that lacks least";
    // At 1200 both name columns must exceed the text width; at 400 at least one of them has to
    // stay cut.
    EXPECT_EQ(tree.GetColumnWidth(0) > name && tree.GetColumnWidth(2) > name, c.AllWhole);
    // The sum of all section widths must fit the viewport, so growing may use free room but not
    // create a need to scroll sideways.
    EXPECT_LE(tree.Header()->length(), tree.viewport()->width()) << "no column pushed out of sight";
  }
}
