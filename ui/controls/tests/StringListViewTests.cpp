/*
 * Checks a list with a tool bar that moves its rows, by button or by drop. TFilledList fills the
 * view with one-letter names, selects rows by position and returns the current order as one
 * string, so a move reads as "abcd" turning into "bacd". Buttons are clicked with real mouse
 * events on a shown view, whereas drops call DropSelected directly or send drag events to the
 * viewport.
 */
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.StringListView.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

struct TFilledList {
  // The list is handed the addresses of these strings, so the vector must not change after
  // filling. Declared before the view, it also outlives it.
  std::vector<std::string> Names;
  TKivStringListView View;

  explicit TFilledList(std::vector<std::string> pNames) : Names(std::move(pNames)) {
    TVirtualStringTreeEx* list = View.ListView();
    list->OnGetText = [list](PVirtualNode pNode, int) { return *list->GetNodeData<std::string>(pNode); };
    // By reference, since the address of a loop copy would dangle after each pass.
    for (std::string& name : Names) list->AddChild(nullptr, &name);
    View.resize(300, 250);
    View.show();
    // Lets the show and layout events run, so that rows and buttons have their places before a
    // test clicks them.
    QApplication::processEvents();
  }
  // Counts rows as they stand now: after a move the same number can give a different node.
  PVirtualNode Node(int pRow) { return View.ListView()->RootNode()->Children[pRow]; }
  void Select(std::initializer_list<int> pRows) {
    View.ListView()->ClearSelection();
    for (int row : pRows) View.ListView()->SetSelected(Node(row), true);
  }
  std::string Order() {
    std::string result;
    for (PVirtualNode node : View.ListView()->RootNode()->Children) result += *View.ListView()->GetNodeData<std::string>(node);
    return result;
  }
};

} // namespace

TEST(StringListView, MoveButtonsFollowTheSelectionAndReorderTheList) {
  TFilledList list({"a", "b", "c", "d"});
  TKivStringListView& view = list.View;
  EXPECT_TRUE(view.ButtonAdd()->isEnabled());
  EXPECT_FALSE(view.ButtonDelete()->isEnabled());
  EXPECT_FALSE(view.MoveUpButton()->isEnabled());

  list.Select({0});
  EXPECT_TRUE(view.ButtonDelete()->isEnabled());
  EXPECT_FALSE(view.MoveUpButton()->isEnabled());
  EXPECT_TRUE(view.MoveDownButton()->isEnabled());
  list.Select({1});
  EXPECT_TRUE(view.MoveUpButton()->isEnabled());
  int upClicks = 0;
  // Counts only calls whose sender is the button itself. The handler runs in addition to the move
  // and does not replace it.
  view.OnButtonUpClicked = [&](QObject* pSender) { upClicks += pSender == view.MoveUpButton() ? 1 : 0; };
  QTest::mouseClick(view.MoveUpButton(), Qt::LeftButton);
  EXPECT_EQ(list.Order(), "bacd");
  // The selection moves along with "b", which is now in the first row and cannot go higher.
  EXPECT_FALSE(view.MoveUpButton()->isEnabled());
  EXPECT_EQ(upClicks, 1);

  // Two neighbours moved down keep their order; at the end Move down is off.
  list.Select({1, 2});
  QTest::mouseClick(view.MoveDownButton(), Qt::LeftButton);
  EXPECT_EQ(list.Order(), "bdac");
  QTest::mouseClick(view.MoveDownButton(), Qt::LeftButton);
  EXPECT_EQ(list.Order(), "bdac");
  EXPECT_FALSE(view.MoveDownButton()->isEnabled());

  list.View.ListView()->ClearSelection();
  EXPECT_FALSE(view.ButtonDelete()->isEnabled());
  EXPECT_FALSE(view.MoveDownButton()->isEnabled());
}

TEST(StringListView, DroppedNodesGoBeforeOrAfterTheTarget) {
  struct TCase {
    std::initializer_list<int> Selected;
    int Target;
    TDropMode Mode;
    const char* Order;
  };
  // A drop on a node counts as one below it: "a" and "c" land after "d" in their old order. A drop
  // nowhere, or on the selected node itself, changes nothing.
  const TCase cases[] = {
      {{3}, 0, TDropMode::dmAbove, "dabc"},     {{0, 1}, 3, TDropMode::dmBelow, "cdab"},
      {{0, 2}, 3, TDropMode::dmOnNode, "bdac"}, {{1}, 0, TDropMode::dmNowhere, "abcd"},
      {{1}, 1, TDropMode::dmAbove, "abcd"},
  };
  for (const TCase& c : cases) {
    TFilledList list({"a", "b", "c", "d"});
    list.Select(c.Selected);
    list.View.DropSelected(list.Node(c.Target), c.Mode);
    EXPECT_EQ(list.Order(), c.Order) << list.Order();
  }
}

TEST(StringListView, ADragFromElsewhereIsRefused) {
  TFilledList list({"a", "b"});
  QWidget* viewport = list.View.ListView()->viewport();
  QMimeData data;
  data.setText("dragged from outside");
  // The middle of a real row is a valid place to drop, so a refusal here comes from where the drag
  // started and not from its position.
  QPoint at = list.View.ListView()->visualRect(list.View.ListView()->IndexOf(list.Node(0))).center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  EXPECT_FALSE(move.isAccepted());
  QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(list.Order(), "ab");
}

TEST(StringListView, ToolBarNarrowsByOneButtonForEachHiddenButton) {
  // The provider applies to every control in the process. It is removed at the end so that later
  // tests do not run at 144 dpi.
  TControlHelper::SetPPIProvider([](const QWidget*) { return 144; });
  TFilledList list({"a"});
  TKivStringListView& view = list.View;
  view.AlignControls();
  // Scaled once and then multiplied: 27 gives 40.5 at 144 dpi, and scaling five buttons in one go
  // could round to another width.
  int button = ScaleByPPI(&view, 27);
  EXPECT_EQ(view.ButtonPanel()->width(), 5 * button + ScaleByPPI(&view, 2));
  EXPECT_EQ(view.ButtonPanel()->height(), button + ScaleByPPI(&view, 2));
  // QRect::right() is the last pixel inside, hence the added 1.
  EXPECT_EQ(view.ButtonPanel()->geometry().right() + 1, view.width() - ScaleByPPI(&view, 3));
  EXPECT_EQ(view.ButtonPanel()->y(), ScaleByPPI(&view, 6));
  view.MenuButton()->hide();
  view.AlignControls();
  EXPECT_EQ(view.ButtonPanel()->width(), 4 * button + ScaleByPPI(&view, 2));
  TControlHelper::SetPPIProvider(nullptr);
}

TEST(StringListView, NodesGetCheckBoxesOnlyWhenAsked) {
  for (bool show : {false, true}) {
    TKivStringListView view;
    view.SetShowCheckboxes(show);
    std::string name = "x";
    TVirtualStringTreeEx* list = view.ListView();
    PVirtualNode node = list->AddChild(nullptr, &name);
    // The view is not shown, so the node is initialized by hand; its check type is read only after
    // that.
    list->EnsureInitialized(node);
    EXPECT_EQ(node->CheckType, show ? TCheckType::ctCheckBox : TCheckType::ctNone);
  }
  TKivStringListView view;
  EXPECT_EQ(view.GetCaption(), "Insert Caption");
}
