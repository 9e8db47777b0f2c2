// The address bar over a real temporary tree: how its levels are laid out and hit in each look,
// typed paths with completion and refusals, back, forward and the recent-locations menu of the
// history pane, the drop-down of sub-folders, and the search box whose hits a linked tree shows.
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Keys.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.MainThread.h"
#include "ui/controls/Kiv.UI.Application.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "shell/controls/KivShellBreadCrumbBar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kiv;
using ZS = TBreadCrumbZoneState;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool BreadCrumbBarPumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pWait = 10s) {
  return TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return pDone();
      },
      pWait);
}

class BreadCrumbBar : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(fDir.Path().empty());
    for (const char* folder : {"alpha/beta/gamma/delta with a long name/epsilon", "alpha/zeta", "alpha/.hidden", "empty"})
      fs::create_directories(In(folder));
  }
  void TearDown() override { TControlHelper::SetPPIProvider(nullptr); }
  std::string In(const std::string& pRelative) const { return fDir.Path() + "/" + pRelative; }
  static Ref<IItemIdList> Item(const std::string& pPath) { return TKivItemIdList::Parse(pPath); }
  static std::string PathOf(TKivShellBreadCrumbBar& pBar) {
    return pBar.AbsoluteItemIdList() ? pBar.AbsoluteItemIdList()->Path() : std::string();
  }
  static TBreadCrumbItem* ItemNamed(TKivShellBreadCrumbBar& pBar, const std::string& pCaption) {
    for (int32_t i = 0; i < pBar.Items().Count(); ++i)
      if (pBar.Items()[i]->Caption() == pCaption) return pBar.Items()[i];
    return nullptr;
  }
  // A bar in a shown window of its own, on a folder, laid out.
  TKivShellBreadCrumbBar* ShowBar(QWidget& pWindow, const std::string& pFolder) {
    auto* layout = new QVBoxLayout(&pWindow);
    auto* bar = new TKivShellBreadCrumbBar(&pWindow);
    layout->addWidget(bar);
    pWindow.resize(900, 60);
    pWindow.show();
    pWindow.activateWindow();
    bar->SetPath(In(pFolder));
    Layout(*bar);
    return bar;
  }
  // Lays the bar out as a paint does.
  static void Layout(TKivShellBreadCrumbBar& pBar) {
    pBar.InvalidateMetrics();
    pBar.grab();
  }
  test::TTempDir fDir{"crumbs"};
};

} // namespace

// Levels collapse from the root end into one chevron, the last two only trim, and every visible
// level lies inside the bar after the icon; the zones answer the mouse as the items say.
TEST_F(BreadCrumbBar, LayoutAndHitZonesInEveryLook) {
  struct TCase {
    int Width;        // 0: just wide enough for every level, however long the path to the tree
    bool Collapsed;   // some levels are under the chevron
    bool AllButTwo;   // every level but the last two is
  };
  const TCase cases[] = {{0, false, false}, {420, true, false}, {150, true, true}};
  const int iconRight = 1 + 2 + 16 + 2;
  for (TBreadCrumbStyle style : {TBreadCrumbStyle::bsClassic, TBreadCrumbStyle::bsWindowsThemed,
                                 TBreadCrumbStyle::bsBreadCrumbThemed}) {
    for (const TCase& c : cases) {
      TKivShellBreadCrumbBar bar;
      bar.SetStyle(style);
      int width = c.Width;
      if (width == 0) {
        // The levels' widths on a bar wider than any path, then the bar they fill to the combo button.
        bar.resize(1 << 15, bar.GetPreferredHeight());
        bar.SetPath(In("alpha/beta/gamma/delta with a long name/epsilon"));
        Layout(bar);
        ASSERT_EQ(bar.OverflowCount(), 0);
        const int row = bar.Items()[bar.Items().Count() - 1]->GetBoundsRect().right() + 1 - iconRight;
        width = iconRight + row + bar.ReservedSpace() - 1 + (bar.width() - bar.ComboRect().left());
      }
      SCOPED_TRACE(::testing::Message() << "style " << int(style) << " width " << width);
      bar.resize(width, bar.GetPreferredHeight());
      bar.SetPath(In("alpha/beta/gamma/delta with a long name/epsilon"));
      ASSERT_EQ(PathOf(bar), In("alpha/beta/gamma/delta with a long name/epsilon"));
      Layout(bar);
      TBreadCrumbItems& items = bar.Items();
      const int32_t count = items.Count();
      ASSERT_GE(count, 7);
      EXPECT_EQ(bar.OverflowCount() > 0, c.Collapsed);
      EXPECT_EQ(bar.OverflowCount() == count - 2, c.AllButTwo);
      EXPECT_LE(bar.OverflowCount(), count - 2) << "the last two levels never collapse";
      EXPECT_EQ(items[count - 1]->Caption(), "epsilon");
      // One chevron stands for all collapsed levels.
      for (int32_t i = 0; i < count; ++i) {
        TBreadCrumbItem& item = *items[i];
        const bool chevron = bar.OverflowCount() > 0 && i == bar.OverflowCount() - 1;
        EXPECT_EQ(item.State(), chevron                     ? TBreadCrumbItemState::isOverflow
                                : i < bar.OverflowCount() ? TBreadCrumbItemState::isHidden
                                                            : TBreadCrumbItemState::isNormal);
        if (item.CaptionTrimmed()) {
          EXPECT_GE(item.CaptionWidth(), TCustomBreadCrumbControl::OverflowMinItemWidth);
        }
      }
      // Visible levels follow one another from after the icon to the combo button.
      int left = iconRight;
      for (int32_t i = std::max(bar.OverflowCount() - 1, 0); i < count; ++i) {
        const QRect bounds = items[i]->GetBoundsRect();
        EXPECT_EQ(bounds.left(), left) << "level " << i;
        left = bounds.right() + 1;
      }
      if (!c.AllButTwo) {
        EXPECT_LE(left + bar.ReservedSpace() - 1, bar.ComboRect().left()) << "the row fits";
      }
      // Fits with the chevron counted once: one level fewer collapsed would not fit.
      if (c.Collapsed && !c.AllButTwo) {
        TBreadCrumbItem& first = *items[bar.OverflowCount()];
        EXPECT_GT(left + first.GetBoundsRect().width(), bar.ComboRect().left() - bar.ReservedSpace() + 1);
      }

      // Hover on a level's caption, then on its arrow (the last level has no sub-folders).
      EXPECT_FALSE(items[count - 1]->HasButton());
      TBreadCrumbItem& last = *items[count - 2];
      const QRect bounds = last.GetBoundsRect();
      const QPoint caption(bounds.left() + 3, bounds.center().y());
      const QPoint arrow(bounds.right() - 2, bounds.center().y());
      EXPECT_EQ(items.GetItemAtPos(caption.x(), caption.y()), &last);
      QTest::mouseMove(&bar, caption);
      QMouseEvent move(QEvent::MouseMove, caption, bar.mapToGlobal(caption), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&bar, &move);
      EXPECT_EQ(last.CaptionState(), ZS::zsHot);
      EXPECT_EQ(last.ButtonState(), ZS::zsHot);
      QMouseEvent onArrow(QEvent::MouseMove, arrow, bar.mapToGlobal(arrow), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&bar, &onArrow);
      EXPECT_EQ(last.ButtonState(), ZS::zsHot);
      EXPECT_EQ(last.CaptionState(), ZS::zsActive);
      // A hidden level answers no point.
      if (bar.OverflowCount() > 1) {
        EXPECT_FALSE(items[0]->UpdateZones(true, items[0]->GetBoundsRect().left(), 5, false));
      }
    }
  }
}

// At 144 dpi the margins grow by half: the first level starts one margin right of the icon, the
// icon one margin right of the frame.
TEST_F(BreadCrumbBar, TheIconStandsOneMarginFromTheFrame) {
  TControlHelper::SetPPIProvider([](const QWidget*) { return 144; });
  for (TBreadCrumbStyle style : {TBreadCrumbStyle::bsClassic, TBreadCrumbStyle::bsBreadCrumbThemed}) {
    TKivShellBreadCrumbBar bar;
    bar.SetStyle(style);
    bar.resize(900, bar.GetPreferredHeight());
    bar.SetPath(In("alpha"));
    Layout(bar);
    const int margin = bar.StyleHook()->Margin();
    ASSERT_EQ(margin, 3);
    const int32_t first = std::max(bar.OverflowCount() - 1, 0);
    EXPECT_EQ(bar.Items()[first]->GetBoundsRect().left(), 1 + margin + 16 + margin) << int(style);
  }
}

TEST_F(BreadCrumbBar, ClickingALevelGoesThereAndTheLinkFollows) {
  TKivShellLink link;
  TKivShellBreadCrumbBar bar;
  bar.resize(1200, bar.GetPreferredHeight());
  bar.SetShellLink(&link);
  bar.show();
  bar.SetPath(In("alpha/beta/gamma"));
  Layout(bar);
  TBreadCrumbItem* parent = ItemNamed(bar, "beta");
  ASSERT_TRUE(parent);
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, parent->GetBoundsRect().topLeft() + QPoint(4, 4));
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return PathOf(bar) == In("alpha/beta"); }));
  EXPECT_EQ(link.GetCurrentFolderItemIdList()->Path(), In("alpha/beta"));
  EXPECT_FALSE(bar.EditMode()) << "a press on a level does not start the edit";
  // The free area right of the last level starts the edit.
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar.ComboRect().left() - 5, 6));
  EXPECT_TRUE(bar.EditMode());
}

// Ctrl+L or F4 opens the edit; what is typed is completed from the file system; Enter goes
// there, Escape leaves it; a path that does not exist stays in the edit with a message.
TEST_F(BreadCrumbBar, TypedPathsNavigateWithCompletion) {
  kiv::testing::TDialogRecorder dialogs;
  ::setenv("KIV_CRUMBS_TEST", fDir.Path().c_str(), 1);
  struct TCase {
    const char* Typed;
    Qt::Key Opener;
    Qt::Key Closer;
    const char* Expected; // relative path of the folder shown afterwards; nullptr: unchanged
    bool StaysInEdit;
  };
  const TCase cases[] = {
      {"alpha/beta", Qt::Key_L, Qt::Key_Return, "alpha/beta", false},
      {"\"%KIV_CRUMBS_TEST%/alpha/zeta\"", Qt::Key_F4, Qt::Key_Return, "alpha/zeta", false},
      {"empty", Qt::Key_L, Qt::Key_Escape, nullptr, false},
      {"alpha/nowhere", Qt::Key_L, Qt::Key_Return, nullptr, true},
      {"search-ms:query=x", Qt::Key_L, Qt::Key_Return, nullptr, true},
      {"ftp://user:secret@127.0.0.1:1/x", Qt::Key_L, Qt::Key_Return, nullptr, true},
  };
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  TKivShellBreadCrumbBar bar;
  bar.SetShowErrorMessages(true);
  layout->addWidget(&bar);
  window.resize(800, 60);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    bar.SetPath(In("empty"));
    ASSERT_EQ(PathOf(bar), In("empty"));
    bar.setFocus();
    dialogs->Shown.clear();
    QTest::keyClick(&bar, c.Opener, c.Opener == Qt::Key_L ? Qt::ControlModifier : Qt::NoModifier);
    ASSERT_TRUE(bar.EditMode());
    auto* combo = bar.findChild<TBreadCrumbComboBox*>("BreadCrumbComboBox");
    ASSERT_TRUE(combo);
    combo->hidePopup();
    EXPECT_EQ(combo->currentText().toStdString(), In("empty")) << "the edit starts with the path shown";
    QLineEdit* edit = combo->lineEdit();
    edit->setFocus();
    edit->clear();
    std::string typed = c.Typed;
    if (typed.find('/') != std::string::npos && typed[0] != '"' && typed.find(':') == std::string::npos)
      typed = In(typed);
    test::TypeText(edit, QString::fromStdString(typed));
    QTest::keyClick(edit, c.Closer);
    BreadCrumbBarPumpUntil([&] { return !bar.EditMode() || !dialogs->Shown.empty(); }, 3s);
    EXPECT_EQ(bar.EditMode(), c.StaysInEdit);
    EXPECT_EQ(PathOf(bar), c.Expected ? In(c.Expected) : In("empty"));
    EXPECT_EQ(!dialogs->Shown.empty(), c.StaysInEdit)
        << "only a refusal shows a message: " << (dialogs->Shown.empty() ? "" : dialogs->Shown.front());
    for (const std::string& shown : dialogs->Shown) EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    if (c.StaysInEdit) {
      EXPECT_EQ(combo->currentText().toStdString(), typed) << "the text stays as typed";
      QTest::keyClick(edit, Qt::Key_Escape);
      ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return !bar.EditMode(); }));
    }
  }
  // Completion: the folders of the typed folder are offered; a pick and Enter go there.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  bar.SetPath(In("empty"));
  bar.setFocus();
  QTest::keyClick(&bar, Qt::Key_L, Qt::ControlModifier);
  auto* combo = bar.findChild<TBreadCrumbComboBox*>("BreadCrumbComboBox");
  QLineEdit* edit = combo->lineEdit();
  edit->setFocus();
  edit->clear();
  test::TypeText(edit, QString::fromStdString(In("alpha/ze")));
  auto* completer = dynamic_cast<TFolderCompleter*>(edit->completer());
  ASSERT_TRUE(completer);
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return completer->popup()->isVisible(); }))
      << edit->hasFocus() << " " << completer->ListedFolder().toStdString() << " " << completer->Suggestions().size()
      << " " << bar.EditMode();
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  EXPECT_EQ(edit->text().toStdString(), In("alpha/zeta/"));
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return !bar.EditMode(); }));
  EXPECT_EQ(PathOf(bar), In("alpha/zeta"));
  // What was typed is offered again, newest first.
  const std::vector<std::string> typedPaths = TBreadCrumbComboBox::TypedPaths();
  ASSERT_GE(typedPaths.size(), 2u);
  EXPECT_EQ(typedPaths[0], In("alpha/zeta/"));
  EXPECT_EQ(typedPaths[1], In("alpha/zeta"));
  bar.setFocus();
  QTest::keyClick(&bar, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(combo->itemText(0).toStdString(), In("alpha/zeta/"));
  // An address's password is not kept.
  TBreadCrumbComboBox::AddTypedPath("sftp://user:secret@example.invalid/home");
  EXPECT_EQ(TBreadCrumbComboBox::TypedPaths().front(), "sftp://user@example.invalid/home");
  combo->clear();
  // Picking an entry of the list goes there at once.
  bar.SetPath(In("empty"));
  QTest::keyClick(&bar, Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(bar.EditMode());
  combo->activated(2);
  EXPECT_FALSE(bar.EditMode());
  EXPECT_EQ(PathOf(bar), In("alpha/zeta"));
  ::unsetenv("KIV_CRUMBS_TEST");
}

TEST_F(BreadCrumbBar, BackForwardAndTheRecentLocations) {
  TKivShellLink link;
  TKivShellBreadCrumbBar bar;
  bar.resize(900, bar.GetPreferredHeight());
  bar.SetVisiblePanes(TKivShellBreadCrumbBarPanes{TKivShellBreadCrumbBarPane::bpHistory,
                                                  TKivShellBreadCrumbBarPane::bpRefreshButton});
  bar.SetShellLink(&link);
  TKivShellHistoryPane* pane = bar.HistoryPane();
  ASSERT_TRUE(pane);
  EXPECT_FALSE(pane->BackwardButton()->isEnabled());
  EXPECT_FALSE(pane->ForwardButton()->isEnabled());
  EXPECT_FALSE(pane->DropDownButton()->isEnabled());
  for (const char* folder : {"alpha", "alpha/beta", "alpha/beta/gamma", "empty"}) bar.SetPath(In(folder));
  int backs = 0, forwards = 0;
  pane->OnMoveBackward = [&] { ++backs; };
  pane->OnMoveForward = [&] { ++forwards; };
  EXPECT_TRUE(pane->BackwardButton()->isEnabled());
  EXPECT_FALSE(pane->ForwardButton()->isEnabled());
  pane->MoveBack();
  EXPECT_EQ(PathOf(bar), In("alpha/beta/gamma"));
  EXPECT_TRUE(pane->ForwardButton()->isEnabled());
  pane->MoveForward();
  EXPECT_EQ(PathOf(bar), In("empty"));
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(forwards, 1);
  // The menu lists the newest first, the current one in bold; the fourth-newest is three back.
  pane->ShowHistoryMenu();
  QList<QAction*> actions = pane->HistoryMenu()->actions();
  ASSERT_GE(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "empty");
  EXPECT_TRUE(actions[0]->font().bold());
  EXPECT_FALSE(actions[1]->font().bold());
  pane->HistoryMenu()->hide();
  actions[3]->trigger();
  EXPECT_EQ(PathOf(bar), In("alpha"));
  EXPECT_EQ(backs, 2) << "one notice for three steps";
  EXPECT_EQ(link.GetCurrentFolderItemIdList()->Path(), In("alpha"));
  EXPECT_TRUE(pane->UpwardButton()->isEnabled());
  // The panes keep their place; the levels start after the history buttons.
  Layout(bar);
  EXPECT_GE(bar.Items()[std::max(bar.OverflowCount() - 1, 0)]->GetBoundsRect().left(), pane->width());
  EXPECT_EQ(bar.RefreshButton()->width(), bar.RefreshButton()->height());
  int refreshed = 0;
  bar.SetOnRefreshClick([&] { ++refreshed; });
  bar.RefreshButton()->RefreshClick();
  EXPECT_EQ(refreshed, 1);
}

// Typing in the search box searches below the folder shown; the hits appear as a search-results
// folder in the linked tree, clearing the box goes back to where the first search started, and
// going elsewhere empties it. Refresh without a handler makes the linked controls read again.
TEST_F(BreadCrumbBar, TheSearchBoxShowsItsHitsInTheLinkedTree) {
  for (const char* file : {"alpha/beta/report.log", "alpha/zeta/old.log", "alpha/notes.txt", "empty/a.txt"})
    std::ofstream(In(file)) << "x";
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  TKivShellLink link;
  auto* bar = new TKivShellBreadCrumbBar(&window);
  bar->SetVisiblePanes({TKivShellBreadCrumbBarPane::bpHistory, TKivShellBreadCrumbBarPane::bpRefreshButton,
                        TKivShellBreadCrumbBarPane::bpSearchEdit});
  bar->SetShellLink(&link);
  auto* tree = new TKivShellTree(&window);
  tree->SetShowFiles(true);
  tree->SetShellLink(&link);
  layout->addWidget(bar);
  layout->addWidget(tree, 1);
  window.resize(900, 500);
  window.show();
  tree->CreateRoots();
  bar->SetPath(In("alpha"));
  TKivShellSearchEdit* edit = bar->SearchEdit();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->placeholderText().toStdString(), " Search \"alpha\"");
  EXPECT_EQ(edit->CurrentFolder()->Path(), In("alpha"));
  // The box sits right of the refresh button; the levels end before both.
  Layout(*bar);
  EXPECT_EQ(edit->geometry().right(), bar->width() - 1);
  EXPECT_LT(bar->RefreshButton()->geometry().right(), edit->geometry().left());
  EXPECT_LT(bar->ItemsArea().right(), bar->RefreshButton()->geometry().left());
  // Dragging the splitter left of the box 50 pixels to the left widens the box by as much.
  auto* splitter = bar->findChild<QWidget*>("SearchEditSplitter");
  ASSERT_TRUE(splitter);
  const int width = edit->width(), itemsRight = bar->ItemsArea().right();
  auto drag = [&](QEvent::Type pType, int pX, Qt::MouseButtons pButtons) {
    const QPoint local(pX, 5);
    QMouseEvent event(pType, local, splitter->mapToGlobal(local), pType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      pButtons, Qt::NoModifier);
    QApplication::sendEvent(splitter, &event);
  };
  drag(QEvent::MouseButtonPress, 5, Qt::LeftButton);
  drag(QEvent::MouseMove, -45, Qt::LeftButton);
  drag(QEvent::MouseButtonRelease, -45, Qt::NoButton);
  EXPECT_EQ(edit->width(), width + 50);
  EXPECT_EQ(bar->ItemsArea().right(), itemsRight - 50);
  int created = 0, destroyed = 0;
  edit->OnSearchFolderCreate = [&](TKivShellSearchEdit*, const std::string&, const std::string&) { ++created; };
  edit->OnSearchFolderDestroy = [&](TKivShellSearchEdit*) { ++destroyed; };
  auto hitsInTree = [&] {
    std::vector<std::string> names;
    if (TKivShellTreeNode* node = tree->Selected()) {
      tree->Expand(node);
      for (TKivShellTreeNode* child : tree->ChildrenOf(node)) names.push_back(child->Caption());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::string>;
  // Typed: searched after the pause, every linked control shows the results.
  edit->setFocus();
  QTest::keyClicks(edit, ".log");
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return TKivSearchFolder::IsSearchFolder(link.GetCurrentFolderItemIdList()); }));
  TKivSearchEventArgs search;
  ASSERT_TRUE(TKivSearchFolder::GetSearch(link.GetCurrentFolderItemIdList(), search));
  EXPECT_EQ(search.fQuery, ".log");
  EXPECT_EQ(search.fFolderPath, In("alpha"));
  EXPECT_TRUE(search.fSearchRecursive);
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return hitsInTree() == V{"old.log", "report.log"}; })) << ::testing::PrintToString(hitsInTree());
  EXPECT_TRUE(bar->HistoryPane()->BackwardButton()->isEnabled());
  EXPECT_EQ(created, 1);
  // A handler that keeps the search to the folder itself; a second search while results show.
  edit->OnBeforeSearch = [](TKivShellSearchEdit*, TKivSearchEventArgs& pArgs) { pArgs.fSearchRecursive = false; };
  edit->Search("o");
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return hitsInTree() == V{"notes.txt"}; })) << ::testing::PrintToString(hitsInTree());
  EXPECT_EQ(tree->ChildrenOf(tree->Selected()->Parent()).size(), 1u) << "the earlier search left the tree";
  EXPECT_EQ(edit->CurrentFolder()->Path(), In("alpha"));
  // Clearing (the clear button, Escape) returns to the folder where the first search began.
  edit->setText("o");
  edit->ResetSearch();
  EXPECT_EQ(link.GetCurrentFolderItemIdList()->Path(), In("alpha"));
  EXPECT_EQ(PathOf(*bar), In("alpha"));
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_FALSE(edit->SearchFolder());
  EXPECT_EQ(destroyed, 1);
  // Going elsewhere while results show empties the box.
  edit->OnBeforeSearch = nullptr;
  QTest::keyClicks(edit, "log");
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return static_cast<bool>(edit->SearchFolder()); }));
  bar->SetPath(In("empty"));
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_FALSE(edit->SearchFolder());
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(edit->CurrentFolder()->Path(), In("empty"));
  // Nothing to walk below a folder without a path.
  bar->SetAbsoluteItemIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES));
  edit->Search("log");
  EXPECT_FALSE(edit->SearchFolder());
  // Refresh without a handler: the tree reads the folder again.
  bar->SetPath(In("empty"));
  tree->SetAutomaticRefresh(false);
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return hitsInTree() == V{"a.txt"}; })) << ::testing::PrintToString(hitsInTree());
  std::ofstream(In("empty/b.txt")) << "x";
  QTest::mouseClick(bar->RefreshButton()->Button(), Qt::LeftButton);
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return hitsInTree() == V{"a.txt", "b.txt"}; })) << ::testing::PrintToString(hitsInTree());
}

// The arrow of a level lists its sub-folders (hidden ones on request), the one on the current
// path in bold; a pick goes there. A level without sub-folders has no arrow.
TEST_F(BreadCrumbBar, TheDropDownListsSubFolders) {
  QWidget window;
  TKivShellBreadCrumbBar* bar = ShowBar(window, "alpha/beta/gamma");
  auto names = [](QListWidget* pList) {
    std::vector<std::string> result;
    for (int i = 0; i < pList->count(); ++i) result.push_back(pList->item(i)->text().toStdString());
    return result;
  };
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    bar->SetShowHidden(hidden);
    TBreadCrumbItem* alpha = ItemNamed(*bar, "alpha");
    ASSERT_TRUE(alpha);
    const QRect bounds = alpha->GetBoundsRect();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bounds.right() - 2, bounds.center().y()));
    TKivShellBreadCrumbPopupMenu* menu = bar->DropDownMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return menu->isVisible(); }));
    const std::vector<std::string> expected =
        hidden ? std::vector<std::string>{".hidden", "beta", "zeta"} : std::vector<std::string>{"beta", "zeta"};
    EXPECT_EQ(names(menu->ShellList()), expected);
    QListWidgetItem* beta = menu->ShellList()->findItems("beta", Qt::MatchExactly).value(0);
    ASSERT_TRUE(beta);
    EXPECT_TRUE(beta->font().bold()) << "on the current path";
    EXPECT_FALSE(menu->OverflowList()->isVisible());
    EXPECT_TRUE(bar->ButtonDown());
    // With the list open, the mouse on the next level's arrow opens that level's list.
    TBreadCrumbItem* next = ItemNamed(*bar, "beta");
    const QPoint arrow = bar->mapToGlobal(QPoint(next->GetBoundsRect().right() - 2, next->GetBoundsRect().center().y()));
    QMouseEvent move(QEvent::MouseMove, menu->mapFromGlobal(arrow), arrow, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &move);
    EXPECT_EQ(names(menu->ShellList()), std::vector<std::string>{"gamma"});
    EXPECT_TRUE(menu->isVisible());
    menu->Close();
    EXPECT_FALSE(bar->ButtonDown());
  }
  // The root's arrow lists the levels above and the root.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->Items()[0]->GetBoundsRect().center());
  TKivShellBreadCrumbPopupMenu* menu = bar->DropDownMenu();
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return menu->isVisible(); }));
  EXPECT_TRUE(menu->OverflowList()->isVisible());
  menu->Close();
  // Narrow, the chevron lists the collapsed levels deepest first, then the root; Up from the first
  // sub-folder goes round to the last entry of that list.
  window.resize(300, 60);
  Layout(*bar);
  const int32_t overflow = bar->OverflowCount();
  ASSERT_GT(overflow, 2);
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->Items()[overflow - 1]->GetBoundsRect().center());
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return menu->isVisible(); }));
  std::vector<std::string> collapsed;
  for (int32_t i = overflow - 1; i >= 1; --i) collapsed.push_back(bar->Items()[i]->Caption());
  collapsed.push_back(bar->RootedAtItemIdList()->DisplayName(TItemIdListDisplayNameFormat::dnfNormal));
  EXPECT_EQ(names(menu->OverflowList()), collapsed);
  menu->ShellList()->setFocus();
  menu->ShellList()->setCurrentRow(0);
  QTest::keyClick(menu->ShellList(), Qt::Key_Up);
  EXPECT_EQ(menu->OverflowList()->currentRow(), menu->OverflowList()->count() - 1);
  menu->Close();
  window.resize(900, 60);
  Layout(*bar);
  // A pick goes there.
  TBreadCrumbItem* alpha = ItemNamed(*bar, "alpha");
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                    QPoint(alpha->GetBoundsRect().right() - 2, alpha->GetBoundsRect().center().y()));
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return menu->isVisible(); }));
  QListWidgetItem* zeta = menu->ShellList()->findItems("zeta", Qt::MatchExactly).value(0);
  ASSERT_TRUE(zeta);
  menu->ItemClick(menu->ShellList(), menu->ShellList()->row(zeta));
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(PathOf(*bar), In("alpha/zeta"));
  bar->SetPath(In("empty"));
  EXPECT_FALSE(bar->Items()[bar->Items().Count() - 1]->HasButton()) << "no sub-folders, no arrow";
}

// Pictures for people (docs/screenshot-address-bar.sh): the bar with history and refresh panes and
// a level's drop-down open, in the light and the dark palette.
TEST_F(BreadCrumbBar, Screenshot) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TKivIcons::InitializeTheme();
  for (const char* folder : {"alpha/Budget 2027", "alpha/Photos", "alpha/Reports", "alpha/Music", "alpha/Videos"})
    fs::create_directories(In(folder));
  for (bool dark : {false, true}) {
    TKivQtApplication::ApplyPalette(dark);
    QWidget window;
    window.setWindowTitle("Address bar");
    window.resize(900, 220);
    auto* layout = new QVBoxLayout(&window);
    TKivShellLink link;
    auto* bar = new TKivShellBreadCrumbBar(&window);
    bar->SetVisiblePanes(TKivShellBreadCrumbBarPanes{TKivShellBreadCrumbBarPane::bpHistory,
                                                     TKivShellBreadCrumbBarPane::bpRefreshButton,
                                                     TKivShellBreadCrumbBarPane::bpSearchEdit});
    bar->SetShellLink(&link);
    layout->addWidget(bar);
    layout->addStretch(1);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bar->SetPath(In("alpha"));
    bar->SetPath(In("alpha/beta/gamma"));
    test::Settle(300);
    TBreadCrumbItem* alpha = ItemNamed(*bar, "alpha");
    ASSERT_TRUE(alpha);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      QPoint(alpha->GetBoundsRect().right() - 2, alpha->GetBoundsRect().center().y()));
    ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return bar->DropDownMenu() && bar->DropDownMenu()->isVisible(); }));
    test::Settle(500);
    const QRect area = window.geometry().united(bar->DropDownMenu()->geometry());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + (dark ? "/address-bar-dark.png" : "/address-bar.png"));
    bar->DropDownMenu()->Close();
  }
  TKivQtApplication::ApplyPalette(false);
}

// Another program makes, renames and removes folders on the way: the bar follows.
TEST_F(BreadCrumbBar, FollowsFoldersMadeRenamedAndRemovedElsewhere) {
  TKivShellBreadCrumbBar bar;
  bar.resize(900, bar.GetPreferredHeight());
  bar.SetPath(In("empty"));
  TBreadCrumbItems& items = bar.Items();
  ASSERT_FALSE(items[items.Count() - 1]->HasButton());
  fs::create_directories(In("empty/new"));
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return items[items.Count() - 1]->HasButton(); })) << "a sub-folder brings the arrow";

  bar.SetPath(In("alpha/beta/gamma"));
  fs::rename(In("alpha"), In("renamed"));
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return PathOf(bar) == In("renamed/beta/gamma"); })) << PathOf(bar);

  fs::remove_all(In("renamed/beta"));
  EXPECT_TRUE(BreadCrumbBarPumpUntil([&] { return PathOf(bar) == In("renamed"); })) << PathOf(bar);
}

// Left and Right move the focus look along the levels and wrap; Down opens the focused level's
// drop-down.
TEST_F(BreadCrumbBar, ArrowKeysMoveAlongTheLevelsAndOpenTheDropDown) {
  QWidget window;
  TKivShellBreadCrumbBar* bar = ShowBar(window, "alpha/beta");
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const int32_t count = bar->Items().Count();
  bar->clearFocus();
  bar->setFocus(Qt::TabFocusReason);
  const int32_t first = std::max(bar->OverflowCount() - 1, 0);
  EXPECT_EQ(bar->SelectedIndex(), first) << "the focus comes to the first level shown";
  EXPECT_TRUE(bar->Items()[first]->Focused());
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->SelectedIndex(), first + 1);
  EXPECT_FALSE(bar->Items()[first]->Focused());
  for (int32_t i = bar->SelectedIndex(); i < count - 1; ++i) QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->SelectedIndex(), count - 1);
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->SelectedIndex(), first) << "Right from the last level wraps to the first";
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(bar->SelectedIndex(), count - 1) << "Left from the first level wraps to the last";
  QTest::keyClick(bar, Qt::Key_Left);
  ASSERT_EQ(bar->Items()[bar->SelectedIndex()]->Caption(), "alpha");
  QTest::keyClick(bar, Qt::Key_Down);
  ASSERT_TRUE(BreadCrumbBarPumpUntil([&] { return bar->DropDownMenu() && bar->DropDownMenu()->isVisible(); }));
  EXPECT_EQ(bar->DropDownMenu()->ShellList()->count(), 2);
  QTest::keyClick(bar->DropDownMenu()->ShellList(), Qt::Key_Escape);
  EXPECT_FALSE(bar->DropDownMenu()->isVisible());
}
