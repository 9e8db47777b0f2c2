// The folder box completes typed folders from the file system, the scan-target dialog's path
// files too, and the window keeps its split
// positions at 96 dpi, so a screen of another resolution shows the same share.
#include "testsupport/Kiv.Test.Keys.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "shell/controls/Kiv.Shell.FolderCombo.h"
#include "shell/namespace/Corvanel.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.HierarchicalEnumCombobox.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "ui/controls/Kiv.UI.Splitter.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFormLayout>
#include <QScreen>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kiv;
using namespace kiv::scan_test;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

class FolderBox : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha/inner");
    fTree.File("alpha/inner/data.bin", 4096);
  }
  void TearDown() override { TControlHelper::SetPPIProvider(nullptr); }
  std::unique_ptr<TMainForm> Open() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    form->show();
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*form);
      return roots.size() == 1 && Idle(roots.front());
    }));
    return form;
  }
  // The window's folder box empty and focused, once it has the entries it fills in the background,
  // as a user meets it; null when it is not there or the window never became active.
  static QLineEdit* FocusedEmptyBox(TMainForm& pForm) {
    auto* box = dynamic_cast<TKivFolderCombo*>(pForm.findChild<QComboBox*>("FolderCombo"));
    if (!box || !PumpUntil([&] { return !box->IsPopulating(); })) return nullptr;
    pForm.activateWindow();
    if (!QTest::qWaitForWindowActive(&pForm)) return nullptr;
    QLineEdit* edit = box->lineEdit();
    edit->setFocus();
    edit->clear();
    return edit;
  }
  // The dialog shown and active, its path edit empty and focused; null when it never became active.
  static QLineEdit* ShowPath(TScanTargetPopup& pPopup) {
    pPopup.show();
    pPopup.activateWindow();
    if (!QTest::qWaitForWindowActive(&pPopup)) return nullptr;
    QLineEdit* edit = pPopup.ScanTargetURLEdit();
    edit->setFocus();
    edit->clear();
    return edit;
  }
  TFixtureTree fTree;
};

} // namespace

TEST_F(FolderBox, TypingUsOffersUsrAndPickingItScansNothingYet) {
  auto form = Open();
  QLineEdit* edit = FocusedEmptyBox(*form);
  ASSERT_TRUE(edit);
  QTest::keyClicks(edit, "/us");
  QCompleter* completer = edit->completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(PumpUntil([&] { return completer->popup()->isVisible(); }, 10s));
  QAbstractItemView* list = completer->popup();
  int row = -1;
  for (int i = 0; i < list->model()->rowCount(); ++i)
    if (list->model()->index(i, 0).data().toString() == "/usr/") row = i;
  ASSERT_GE(row, 0) << "the drop-down offers /usr/";
  for (int i = 0; i <= row; ++i) QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(edit->text(), "/usr/");
  QApplication::processEvents();
  EXPECT_EQ(RootsOf(*form).size(), 1u) << "picking fills the box; Enter again scans";
  form->close();
}

// A path typed in full while the suggestions are open, none of them highlighted: one Enter, or one
// click on Start, closes them and scans it.
TEST_F(FolderBox, OneEnterOrClickOnStartScansATypedPathWhileSuggestionsAreOpen) {
  for (const char* way : {"Enter", "Start"}) {
    SCOPED_TRACE(way);
    // Outside the scan the window starts with.
    TFixtureTree other;
    other.Dir("alpha");
    other.File("alpha/a.bin", 100);
    auto form = Open();
    QLineEdit* edit = FocusedEmptyBox(*form);
    ASSERT_TRUE(edit);
    // The temporary folder may hold letters no key of the test keyboard types.
    edit->setText(QString::fromStdString(other.Path() + "/al"));
    QTest::keyClicks(edit, "p");
    QCompleter* completer = edit->completer();
    ASSERT_TRUE(completer);
    QAbstractItemView* list = completer->popup();
    ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, 10s));
    QTest::keyClicks(list, "ha");
    ASSERT_EQ(edit->text().toStdString(), other.Path() + "/alpha");
    ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, 10s)) << "the list offers alpha/";
    ASSERT_FALSE(list->currentIndex().isValid());
    if (way == std::string("Enter")) {
      QTest::keyClick(list, Qt::Key_Return);
    } else {
      // Open, the list has the mouse: the press reaches it, outside its rectangle.
      auto* start = form->findChild<QWidget*>("StartScanningButton");
      ASSERT_TRUE(start);
      QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFromGlobal(start->mapToGlobal(start->rect().center())));
    }
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(PumpUntil(
        [&] {
          auto roots = RootsOf(*form);
          return roots.size() == 2 && std::all_of(roots.begin(), roots.end(), Idle) &&
                 std::any_of(roots.begin(), roots.end(), [&](const Ref<IHierarchicalRoot>& pRoot) {
                   return ExcludeTrailingDelimiterKeepRoot(pRoot->GetPath()) == other.At("alpha");
                 });
        },
        20s))
        << RootsOf(*form).size();
    // Closing the window takes the focus from the box, whose text is one of its entries now: that
    // scans nothing more.
    form->close();
    EXPECT_TRUE(RootsOf(*form).empty()) << RootsOf(*form).size();
  }
}

TEST_F(FolderBox, TheScanTargetDialogsPathCompletesAndAPickIsTheTarget) {
  TScanTargetPopup popup;
  QLineEdit* edit = ShowPath(popup);
  ASSERT_TRUE(edit);
  test::TypeText(edit, QString::fromStdString(fTree.Path() + "/al"));
  QCompleter* completer = edit->completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(PumpUntil([&] { return completer->popup()->isVisible(); }, 10s));
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  EXPECT_EQ(edit->text().toStdString(), fTree.Path() + "/alpha/");
  EXPECT_EQ(popup.GetScanTarget().Path, fTree.Path() + "/alpha/");
  EXPECT_TRUE(popup.isVisible()) << "the pick does not confirm the dialog";
  popup.close();
}

TEST_F(FolderBox, TheScanTargetDialogsPathOffersFoldersOnly) {
  // A file beside the typed folder is never put in its place; a file to read is typed out whole.
  fTree.Dir("alpha/inner/dumps");
  TScanTargetPopup popup;
  QLineEdit* edit = ShowPath(popup);
  ASSERT_TRUE(edit);
  const QString inner = QString::fromStdString(fTree.Path() + "/alpha/inner/");
  test::TypeText(edit, inner + "d");
  QCompleter* completer = edit->completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(PumpUntil([&] { return completer->popup()->isVisible(); }, 10s));
  test::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(completer->completionCount(), 1);
  EXPECT_EQ(completer->popup()->model()->index(0, 0).data().toString(), inner + "dumps/");
  popup.close();
}

TEST_F(FolderBox, SplitPositionsAreKeptAt96Dpi) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  ASSERT_TRUE(options);
  TControlHelper::SetPPIProvider([](const QWidget*) { return 144; });
  struct TCase {
    int StoredWidth; // -1: none, as older options have it
    // The tree's width at 144 dpi from the splitter's.
    std::function<double(int)> Expected;
  };
  for (const TCase& c : {TCase{1000, [](int pTotal) { return pTotal * 0.25; }}, TCase{-1, [](int) { return 375.0; }}}) {
    SCOPED_TRACE(c.StoredWidth);
    options->WriteInteger("SplitterV4", 250);
    options->WriteInteger("SplitterV4.Width", c.StoredWidth);
    auto form = Open();
    auto* splitter = form->findChild<TKivSplitter*>("MainSplitter");
    ASSERT_TRUE(splitter);
    // With the width it was stored at, the tree keeps its share of the splitter; without, the
    // 250 pixels at 96 dpi are 375 here.
    QList<int> sizes = splitter->sizes();
    EXPECT_NEAR(sizes[0], c.Expected(sizes[0] + sizes[1]), 3);
    EXPECT_TRUE(form->findChild<TKivSplitter*>("LeftPanel"));
    form->close();
    EXPECT_NEAR(options->ReadInteger("SplitterV4", -1), sizes[0] / 1.5, 1) << "kept at 96 dpi";
    EXPECT_NEAR(options->ReadInteger("SplitterV4.Width", -1), (sizes[0] + sizes[1]) / 1.5, 2);
  }
}

// Pictures for people (docs/screenshot-input-controls.sh): the folder box with its drop-down of
// folders open, and the user combo box listing this system's accounts.
TEST_F(FolderBox, Pictures) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto screen = [dir](const char* pName) {
    QApplication::processEvents();
    QTest::qWait(300);
    return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(std::string(dir) + "/" + pName));
  };
  auto form = Open();
  form->showMaximized();
  QTest::qWait(500);
  auto* combo = form->findChild<QComboBox*>("FolderCombo");
  QLineEdit* edit = combo->lineEdit();
  form->activateWindow();
  edit->setFocus();
  edit->clear();
  QTest::keyClicks(edit, "/us");
  ASSERT_TRUE(PumpUntil([&] { return edit->completer()->popup()->isVisible(); }, 10s));
  QTest::keyClick(edit->completer()->popup(), Qt::Key_Down);
  EXPECT_TRUE(screen("input-controls-folder-box.png"));
  edit->completer()->popup()->hide();

  TKIVForm owner(form.get());
  // The owner prompt itself comes with the command that changes owners; the box is shown alone.
  owner.setWindowTitle("Owner");
  auto* layout = new QFormLayout(&owner);
  auto* users = new TDomainUserCombobox(&owner);
  users->setMinimumWidth(260);
  layout->addRow("&Owner:", users);
  owner.resize(380, 120);
  owner.show();
  ASSERT_TRUE(PumpUntil([&] { return !users->Enumerating(); }, 20s));
  users->showPopup();
  EXPECT_TRUE(screen("input-controls-user-combo.png"));
  users->hidePopup();
  owner.close();
  form->close();
}
