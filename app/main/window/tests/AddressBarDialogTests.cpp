// The scan-target dialog's Directory page: its address bar and folder tree move together, a click
// on a level or a typed path makes the target, and the target confirmed is scanned.
#include "MainWindowTestSupport.h"
#include "../../../../scan/engine/tests/FixtureTree.h"
#include "Kiv.Shell.Tree.h"
#include "Kiv.UI.ScanTargetBrowser.h"
#include "Kiv.UI.ScanTargetDirectoryPage.h"
#include "Kiv.UI.ScanTargetPopup.h"
#include "KivShellBreadCrumbBar.h"
#include "Vastmere.UI.Main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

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

// A picture for people (docs/screenshot-address-bar.sh): the Directory page with the address bar
// above the folder tree.
TEST_F(AddressBarDialog, Picture) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  TScanTargetPopup popup;
  TURL url = TURL::Empty();
  url.Assign(fTree.At("docs/letters"));
  popup.SetScanTarget(url);
  popup.move(40, 40);
  popup.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  PumpUntil([] { return false; }, 800ms);
  popup.grab().save(QString(dir) + "/scan-target-directory-page.png");
}
