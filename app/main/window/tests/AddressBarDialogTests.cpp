// The scan-target dialog's Directory page: its address bar and folder tree move together, a click
// on a level or a typed path makes the target, and the target confirmed is scanned; the search box
// shows its hits in the tree, and back and forward walk the page's folders.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetDirectoryPage.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "shell/controls/KivShellBreadCrumbBar.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

TBreadCrumbItem* CrumbCaptioned(TKivShellBreadCrumbBar& pBar, const std::string& pCaption) {
  for (int32_t i = 0; i < pBar.Items().Count(); ++i)
    if (pBar.Items()[i]->Caption() == pCaption) return pBar.Items()[i];
  return nullptr;
}

std::string CrumbFolder(TKivShellBreadCrumbBar& pBar) {
  return pBar.AbsoluteItemIdList() ? pBar.AbsoluteItemIdList()->Path() : std::string();
}

class AddressBarDialog : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("docs/letters");
    fTree.File("docs/letters/a.txt", 300);
  }
  void TearDown() override { TScanTargetPopupBrowser::SetShowDialog({}); }
  TFixtureTree fTree;
};

} // namespace

// The user opens "Select directory…" on a folder, clicks the level above it, then types /var/log:
// the tree and the target follow each step, and the folder typed is scanned.
TEST_F(AddressBarDialog, TheUserClicksTheParentLevelAndTypesAPath) {
  const std::string letters = fTree.At("docs/letters"), docs = fTree.At("docs");
  std::string start, afterClick, treeAfterClick, afterTyping, treeAfterTyping;
  TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
    pPopup.show();
    pPopup.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&pPopup));
    TKivShellBreadCrumbBar* bar = pPopup.FileSystemBreadCrumbBar();
    TKivShellTree* tree = pPopup.FileSystemShellTree();
    start = CrumbFolder(*bar);
    bar->grab();
    TBreadCrumbItem* parent = CrumbCaptioned(*bar, "docs");
    if (!parent) return static_cast<int>(QDialog::Rejected);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, parent->GetBoundsRect().topLeft() + QPoint(4, 4));
    PumpUntil([&] { return pPopup.GetScanTarget().Path == docs; }, 5s);
    afterClick = pPopup.GetScanTarget().Path;
    treeAfterClick = tree->SelectedFolder();
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_L, Qt::ControlModifier);
    auto* edit = bar->findChild<TBreadCrumbComboBox*>("BreadCrumbComboBox");
    if (!edit || !bar->EditMode()) return static_cast<int>(QDialog::Rejected);
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), "/var/log");
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
    PumpUntil([&] { return !bar->EditMode() && pPopup.GetScanTarget().Path == "/var/log"; }, 5s);
    afterTyping = pPopup.GetScanTarget().Path;
    treeAfterTyping = tree->SelectedFolder();
    return static_cast<int>(QDialog::Accepted);
  });
  TMainForm form;
  form.findChild<QComboBox*>("FolderCombo")->setEditText(QString::fromStdString(letters));
  form.Action("SelectDirectoryAction")->trigger();
  EXPECT_EQ(start, letters) << "the bar opens on the folder of the folder box";
  EXPECT_EQ(afterClick, docs);
  EXPECT_EQ(treeAfterClick, docs) << "the tree follows the bar";
  EXPECT_EQ(afterTyping, "/var/log");
  EXPECT_EQ(treeAfterTyping, "/var/log");
  Ref<IHierarchicalRoot> root;
  EXPECT_TRUE(PumpUntil([&] {
    root = form.Roots()->FindRootByPath("/var/log/");
    return root && Idle(root);
  }));
  form.close();
}

// A folder picked in the tree shows in the bar, and the page's URL is that folder's.
TEST_F(AddressBarDialog, TheTreesFolderShowsInTheBarAndIsTheTarget) {
  TScanTargetPopup popup;
  TURL url = TURL::Empty();
  url.Assign(fTree.At("docs"));
  popup.SetScanTarget(url);
  TKivShellTree* tree = popup.FileSystemShellTree();
  TKivShellBreadCrumbBar* bar = popup.FileSystemBreadCrumbBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(CrumbFolder(*bar), fTree.At("docs"));
  tree->SetSelectedFolder(fTree.At("docs/letters"));
  ASSERT_TRUE(PumpUntil([&] { return CrumbFolder(*bar) == fTree.At("docs/letters"); }, 5s));
  EXPECT_EQ(popup.GetScanTarget().Protocol, "file");
  EXPECT_EQ(popup.GetScanTarget().Path, fTree.At("docs/letters"));
  EXPECT_TRUE(tree->GetShowOptions().Contains(TKivShellShowOption::soShowHidden));
}

// The user types in the search box: the folders found below the bar's folder show in the tree to
// be picked as the target; clearing the box returns to where it began; back and forward walk
// the folders and the results the page showed; refresh reads the tree again.
TEST_F(AddressBarDialog, TheSearchBoxShowsItsHitsInTheTreeAndBackWalksThePage) {
  fTree.Dir("docs/letters/old letters");
  fTree.Dir("docs/bills");
  const std::string docs = fTree.At("docs"), letters = fTree.At("docs/letters");
  TScanTargetPopup popup;
  TURL url = TURL::Empty();
  url.Assign(docs);
  popup.SetScanTarget(url);
  popup.show();
  TKivShellTree* tree = popup.FileSystemShellTree();
  TKivShellBreadCrumbBar* bar = popup.FileSystemBreadCrumbBar();
  TKivShellSearchEdit* edit = bar->SearchEdit();
  TKivShellHistoryPane* history = bar->HistoryPane();
  ASSERT_TRUE(edit && history && bar->RefreshButton());
  EXPECT_TRUE(edit->isVisible() && history->isVisible() && bar->RefreshButton()->isVisible());
  auto resultsShown = [&] {
    TKivShellTreeNode* node = tree->Selected();
    return node && TKivSearchFolder::IsSearchFolder(node->AbsoluteItemIdList());
  };
  auto hits = [&] {
    std::vector<std::string> names;
    // Opened by the tree itself.
    if (!resultsShown()) return names;
    for (TKivShellTreeNode* child : tree->ChildrenOf(tree->Selected())) names.push_back(child->Caption());
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::string>;
  QTest::keyClicks(edit, "letters");
  ASSERT_TRUE(PumpUntil(resultsShown, 5s));
  EXPECT_TRUE(PumpUntil([&] { return hits() == V{"letters", "old letters"}; }, 5s)) << ::testing::PrintToString(hits());
  EXPECT_TRUE(TKivSearchFolder::IsSearchFolder(bar->AbsoluteItemIdList())) << "the bar shows the results too";
  EXPECT_TRUE(CrumbCaptioned(*bar, "Search Results"));
  // A hit ticked in the results is the target.
  for (TKivShellTreeNode* hit : tree->ChildrenOf(tree->Selected()))
    if (hit->Caption() == "old letters") tree->ToggleCheck(hit);
  EXPECT_TRUE(PumpUntil([&] { return popup.GetScanTarget().Path == fTree.At("docs/letters/old letters"); }, 5s))
      << popup.GetScanTarget().Path;
  for (TKivShellTreeNode* hit : tree->ChildrenOf(tree->Selected()))
    if (hit->Caption() == "old letters") tree->ToggleCheck(hit);
  ASSERT_TRUE(PumpUntil([&] { return popup.GetScanTarget().Path.empty(); }, 5s)) << popup.GetScanTarget().Path;
  edit->ResetSearch();
  EXPECT_TRUE(PumpUntil([&] { return tree->SelectedFolder() == docs; }, 5s));
  EXPECT_TRUE(edit->text().isEmpty());
  // Searched again, a hit picked in the tree is the target.
  QTest::keyClicks(edit, "letters");
  ASSERT_TRUE(PumpUntil([&] { return hits().size() == 2; }, 5s));
  TKivShellTreeNode* hit = nullptr;
  for (TKivShellTreeNode* child : tree->ChildrenOf(tree->Selected()))
    if (child->Caption() == "letters") hit = child;
  ASSERT_TRUE(hit);
  tree->SetSelected(hit);
  EXPECT_TRUE(PumpUntil([&] { return popup.GetScanTarget().Path == letters; }, 5s)) << popup.GetScanTarget().Path;
  EXPECT_TRUE(edit->text().isEmpty()) << "going elsewhere empties the box";
  // Back: the results again, with their query; back once more: the folder searched; forward.
  ASSERT_TRUE(history->BackwardButton()->isEnabled());
  QTest::mouseClick(history->BackwardButton(), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil(resultsShown, 5s));
  EXPECT_EQ(edit->text().toStdString(), "letters");
  QTest::mouseClick(history->BackwardButton(), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return tree->SelectedFolder() == docs && CrumbFolder(*bar) == docs; }, 5s));
  EXPECT_TRUE(edit->text().isEmpty());
  QTest::mouseClick(history->ForwardButton(), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil(resultsShown, 5s));
  // Up from the folder searched goes to its parent.
  edit->ResetSearch();
  ASSERT_TRUE(PumpUntil([&] { return tree->SelectedFolder() == docs; }, 5s));
  QTest::mouseClick(history->UpwardButton(), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return CrumbFolder(*bar) == fTree.Path(); }, 5s)) << CrumbFolder(*bar);
  // Refresh reads a folder made meanwhile into the tree.
  bar->SetPath(docs);
  ASSERT_TRUE(PumpUntil([&] { return tree->SelectedFolder() == docs; }, 5s));
  tree->SetAutomaticRefresh(false);
  fTree.Dir("docs/receipts");
  QTest::mouseClick(bar->RefreshButton()->Button(), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil(
      [&] {
        tree->Expand(tree->Selected());
        for (TKivShellTreeNode* child : tree->ChildrenOf(tree->Selected()))
          if (child->Caption() == "receipts") return true;
        return false;
      },
      5s));
}

TEST(AddressBarDialogFilter, SavedScansAndDiskImagesJoinTheTreesFilter) {
  const struct {
    std::vector<std::string> Protocols;
    const char* Filter;
  } cases[] = {
      {{"file:"}, "*"},
      {{"file:", "vdisk:"}, "*.vhd;*.vhdx;*.iso"},
      {{"sqlite:"}, "*.sqlite"},
      {{"vdisk:", "sqlite:", "ssh:"}, "*.vhd;*.vhdx;*.iso;*.sqlite"},
  };
  for (const auto& c : cases) EXPECT_EQ(TScanTargetDirectoryPage::FileFilter(c.Protocols), c.Filter);
}

// Pictures for people (docs/screenshot-address-bar.sh): the Directory page with the address bar
// and its buttons above the folder tree, then the hits of a search in the tree.
TEST_F(AddressBarDialog, Picture) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  for (const char* folder : {"docs/letters/old letters", "docs/bills/letters to the bank", "docs/photos"})
    fTree.Dir(folder);
  TScanTargetPopup popup;
  TURL url = TURL::Empty();
  url.Assign(fTree.At("docs/letters"));
  popup.SetScanTarget(url);
  popup.move(40, 40);
  popup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  PumpUntil([] { return false; }, 800ms);
  popup.grab().save(QString(dir) + "/scan-target-directory-page.png");
  TKivShellBreadCrumbBar* bar = popup.FileSystemBreadCrumbBar();
  bar->SetPath(fTree.At("docs"));
  QTest::keyClicks(bar->SearchEdit(), "letters");
  TKivShellTree* tree = popup.FileSystemShellTree();
  PumpUntil(
      [&] {
        TKivShellTreeNode* node = tree->Selected();
        return node && TKivSearchFolder::IsSearchFolder(node->AbsoluteItemIdList()) && tree->ChildrenOf(node).size() == 3;
      },
      5s);
  PumpUntil([] { return false; }, 800ms);
  popup.grab().save(QString(dir) + "/scan-target-directory-search.png");
}
