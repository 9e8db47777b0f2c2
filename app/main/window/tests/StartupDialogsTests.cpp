// The dialogs of a program start: the scan-target dialog and its browser on real folders, the
// user-interface question, and when the scan-target dialog is offered; pictures of the three
// for people when KIV_SCREENSHOT_DIR is set.
#include "testsupport/Kiv.Test.Keys.h"
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Options.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.Edit.h"

#include "ui/core/Kiv.UI.Dialogs.Qt.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "shell/namespace/Corvanel.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "shell/controls/Kiv.Shell.FileList.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPages.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "app/wizard/Kiv.UI.Wizard.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Startup.h"
#include "lib/core/Kiv.CommandLine.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/wizard/Vastmere.UI.Wizard.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QScreen>
#include <QPixmap>
#include <QAbstractItemView>
#include <QCompleter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

std::string ActiveCard(TScanTargetPopup& pPopup) {
  TKivCard* card = pPopup.ContentPanel()->GetActiveCard();
  return card ? card->objectName().toStdString() : std::string();
}

std::string TreeFolder(TScanTargetPopup& pPopup) { return pPopup.FileSystemShellTree()->SelectedFolder(); }

TURL FileTarget(const std::string& pPath) {
  TURL url = TURL::Empty();
  url.Assign(pPath);
  return url;
}

class ScanTargetDialog : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("docs/letters");
    fTree.File("docs/letters/a.txt", 300);
    fOptions = TGlobalOptions::Instance();
    fShowAtStart = fOptions->GetShowScanDialogOnStartup();
  }
  void TearDown() override {
    TScanTargetPopupBrowser::SetShowDialog({});
    fOptions->SetShowScanDialogOnStartup(fShowAtStart);
  }
  TFixtureTree fTree;
  Ref<TGlobalOptions> fOptions;
  bool fShowAtStart = true;
};

TEST_F(ScanTargetDialog, TheTargetChoosesThePageAndThePageGivesTheTarget) {
  TScanTargetPopup popup;
  EXPECT_EQ(ActiveCard(popup), "CardDrives");
  const std::string letters = fTree.At("docs/letters");
  struct TCase {
    std::string Path;
    const char* Card;
    std::string TreeFolder; // empty: not looked at
  } cases[] = {
      {"/", "CardDrives", ""},
      {letters, "CardDirectory", letters},
      {fTree.Path(), "CardDirectory", fTree.Path()},
  };
  for (const TCase& c : cases) {
    popup.SetScanTarget(FileTarget(c.Path));
    EXPECT_EQ(ActiveCard(popup), c.Card) << c.Path;
    EXPECT_EQ(popup.GetScanTarget().Path, c.Path);
    EXPECT_EQ(popup.ScanTargetURLEdit()->text().toStdString(), c.Path);
    EXPECT_TRUE(popup.ScanNowButton()->isEnabled());
    if (!c.TreeFolder.empty()) {
      EXPECT_TRUE(PumpUntil([&] { return TreeFolder(popup) == c.TreeFolder; }, 5s)) << TreeFolder(popup);
    }
  }
  // The drive root is the list's entry, selected.
  popup.SetScanTarget(FileTarget("/"));
  ASSERT_EQ(popup.DriveList()->SelectedItems().size(), 1u);
  EXPECT_EQ(popup.DriveList()->SelectedItems().front()->Path, "/");
  // A URL without protocol changes nothing.
  TURL none;
  popup.SetScanTarget(none);
  EXPECT_EQ(popup.GetScanTarget().Path, "/");
}

TEST_F(ScanTargetDialog, ATypedPathIsTheTargetAndKeysConfirmOrCancel) {
  TScanTargetPopup popup;
  popup.show();
  QLineEdit* edit = popup.ScanTargetURLEdit();
  edit->setFocus();
  const std::string letters = fTree.At("docs/letters");
  edit->clear();
  test::TypeText(edit, QString::fromStdString(letters));
  EXPECT_EQ(popup.GetScanTarget().Path, letters);
  EXPECT_EQ(edit->text().toStdString(), letters) << "the edit keeps what the user types";
  EXPECT_EQ(ActiveCard(popup), "CardDirectory");
  QTest::keyClick(&popup, Qt::Key_Return);
  EXPECT_EQ(popup.result(), QDialog::Accepted);

  TScanTargetPopup other;
  other.show();
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

// A typed folder stays what was typed: the box offers folders only, so the file beside the folder
// with the same beginning ("t200k.log" beside "t200k") never lands in it, and Confirm takes the
// folder.
TEST_F(ScanTargetDialog, ATypedFolderIsCompletedWithFoldersOnlyAndConfirmed) {
  fTree.Dir("trees/t200k/sub");
  fTree.File("trees/t200k.log", 10);
  TScanTargetPopup popup;
  popup.show();
  QLineEdit* edit = popup.ScanTargetURLEdit();
  edit->setFocus();
  const std::string folder = fTree.At("trees/t200k");
  edit->clear();
  test::TypeText(edit, QString::fromStdString(folder));
  auto* completer = dynamic_cast<TFolderCompleter*>(edit->completer());
  ASSERT_TRUE(completer);
  ASSERT_TRUE(
      PumpUntil([&] { return completer->ListedFolder() == QString::fromStdString(fTree.At("trees") + "/"); }, 5s));
  EXPECT_TRUE(completer->Suggestions().contains(QString::fromStdString(folder + "/")));
  EXPECT_FALSE(completer->Suggestions().contains(QString::fromStdString(folder + ".log")));
  test::PumpFor(300ms);
  if (const char* dir = std::getenv("KIV_SCREENSHOT_DIR"))
    popup.screen()->grabWindow(0).save(QString(dir) + "/search-scan-dialog-typed-folder.png");
  EXPECT_EQ(edit->text().toStdString(), folder);
  EXPECT_EQ(popup.GetScanTarget().Path, folder);
  popup.ScanNowButton()->click();
  EXPECT_EQ(popup.result(), QDialog::Accepted);
}

// Confirm goes on only with what can be scanned; otherwise the dialog stays and tells why.
TEST_F(ScanTargetDialog, AConfirmThatCannotGoOnSaysWhy) {
  fTree.Dir("trees");
  fTree.File("trees/notes.log", 10);
  auto presentation = Make<kiv::testing::TRecordingPresentation>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(presentation.Get()));
  struct TCase {
    std::string Path;
    const char* Told; // nullptr: accepted
  } cases[] = {
      {fTree.At("trees/notes.log"), "is a file. Choose a folder, or a disk image or SQLite file to read as a scan."},
      {fTree.At("trees/missing"), "does not exist."},
      {fTree.At("trees"), nullptr},
  };
  for (const TCase& c : cases) {
    TScanTargetPopup popup;
    popup.show();
    QLineEdit* edit = popup.ScanTargetURLEdit();
    edit->setFocus();
    edit->clear();
    test::TypeText(edit, QString::fromStdString(c.Path));
    presentation->Texts.clear();
    popup.ScanNowButton()->click();
    EXPECT_EQ(popup.result(), c.Told ? QDialog::Rejected : QDialog::Accepted) << c.Path;
    EXPECT_EQ(popup.isVisible(), c.Told != nullptr) << c.Path;
    if (c.Told) {
      ASSERT_EQ(presentation->Texts.size(), 1u) << c.Path;
      EXPECT_NE(presentation->Texts.front().find(c.Told), std::string::npos) << presentation->Texts.front();
    }
  }
  TDialog::SetPresentation(nullptr);
}

// The folder tree shows the files it offers (disk images) without an arrow to open them.
TEST_F(ScanTargetDialog, FilesInTheFolderTreeHaveNoExpandArrow) {
  fTree.Dir("trees/t200k");
  fTree.File("trees/t200k.iso", 10);
  TScanTargetPopup popup;
  popup.show();
  TKivShellTree* tree = popup.FileSystemShellTree();
  const std::string iso = fTree.At("trees/t200k.iso"), folder = fTree.At("trees/t200k");
  popup.SetScanTarget(FileTarget(folder));
  ASSERT_TRUE(PumpUntil([&] { return TreeFolder(popup) == folder; }, 5s)) << TreeFolder(popup);
  EXPECT_TRUE(tree->HasChildren(tree->Selected()->Row()) || tree->Selected()->IsFolder());
  popup.SetScanTarget(FileTarget(iso));
  ASSERT_TRUE(PumpUntil([&] { return tree->Selected() && tree->Selected()->FullPath() == iso; }, 5s));
  test::PumpFor(200ms);
  EXPECT_FALSE(tree->HasChildren(tree->Selected()->Row()));
}

// The suggestions under "Selected path" open where they cover no button of the dialog: a click on
// Confirm is a click on Confirm.
TEST_F(ScanTargetDialog, TheSuggestionsNeverCoverTheConfirmButton) {
  for (const char* name : {"trees/dup/a", "trees/dup.orig/b", "trees/dup2", "trees/dup3", "trees/dup4"})
    fTree.Dir(name);
  TScanTargetPopup popup;
  popup.show();
  popup.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
  QLineEdit* edit = popup.ScanTargetURLEdit();
  edit->setFocus();
  edit->clear();
  test::TypeText(edit, QString::fromStdString(fTree.At("trees/dup")));
  QAbstractItemView* list = edit->completer()->popup();
  ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, 5s));
  test::PumpFor(100ms);
  const QRect shown = list->geometry();
  const QRect button(popup.ScanNowButton()->mapToGlobal(QPoint(0, 0)), popup.ScanNowButton()->size());
  EXPECT_FALSE(shown.intersects(button)) << shown.top() << ".." << shown.bottom() << " over " << button.top();
  if (const char* dir = std::getenv("KIV_SCREENSHOT_DIR")) {
    QPixmap picture = popup.screen()->grabWindow(0);
    picture.save(QString(dir) + "/search-scan-dialog-suggestions.png");
  }
  list->hide();
  popup.ScanNowButton()->click();
  EXPECT_EQ(popup.GetScanTarget().Path, fTree.At("trees/dup"));
}

TEST_F(ScanTargetDialog, TheDriveListHoldsTheMountedVolumesShorterPathsFirst) {
  std::vector<std::string> drives = TScanTargetPopup::DrivePaths();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "/");
  for (size_t i = 1; i < drives.size(); ++i) EXPECT_LE(drives[i - 1].size(), drives[i].size()) << drives[i];
  // The Drives page lists them in that order, with their space.
  TScanTargetPopup popup;
  TKivDriveList* list = popup.DriveList();
  std::vector<std::string> shown;
  for (TKivDriveListItem* item : list->DriveItems()) shown.push_back(item->Path);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "/");
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1].size(), shown[i].size()) << shown[i];
  EXPECT_TRUE(PumpUntil([&] { return list->DriveItem("/") && list->DriveItem("/")->TotalSpace > 0; }, 10s));
}

// Each local page gives its URL: the drive selected, the folder selected, the suggested paths.
TEST_F(ScanTargetDialog, EachLocalPageGivesItsURL) {
  fOptions->GetSuggestedPaths()->Clear();
  fOptions->GetSuggestedPaths()->AddOrSetValue(fTree.At("docs"), true);
  TScanTargetPopup popup;
  popup.show();
  const std::string letters = fTree.At("docs/letters");
  struct TCase {
    std::string Target;
    const char* Card;
    std::string Path;
    bool URLEditShown;
  } cases[] = {
      {"/", "CardDrives", "/", true},
      {letters, "CardDirectory", letters, true},
      {"\\\\Suggested paths", "CardSuggested", "Suggested paths", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    popup.SetScanTarget(FileTarget(c.Target));
    EXPECT_EQ(ActiveCard(popup), c.Card);
    EXPECT_EQ(popup.GetScanTarget().Protocol, "file");
    EXPECT_EQ(popup.GetScanTarget().Path, c.Path);
    EXPECT_EQ(popup.ScanTargetURLEdit()->isVisibleTo(&popup), c.URLEditShown);
    EXPECT_TRUE(popup.ScanNowButton()->isEnabled());
  }
  // A page entry clicked gives that page's URL.
  popup.findChild<TNavigationPanel*>("NavigationPanelDrives")->Click();
  EXPECT_EQ(ActiveCard(popup), "CardDrives");
  EXPECT_EQ(popup.GetScanTarget().Path, "/");
  fOptions->GetSuggestedPaths()->Clear();
}

// Which pages are offered: there and (no list or listed); a disabled one shows inactive with
// its reason.
TEST_F(ScanTargetDialog, TheSuggestedPageIsOfferedAsTheOwnerAsksAndDisabledWithItsReason) {
  struct TCase {
    std::vector<std::string> Visible;
    bool Offered;
  } cases[] = {{{}, true}, {{"suggested:"}, true}, {{"file", "ssh:"}, false}};
  for (const TCase& c : cases) {
    TScanTargetPopup popup;
    popup.VisibleProtocols() = c.Visible;
    popup.show();
    EXPECT_EQ(popup.IsPageOffered("suggested:"), c.Offered) << c.Visible.size();
    EXPECT_EQ(popup.findChild<TNavigationPanel*>("NavigationPanelSuggested")->isVisibleTo(&popup), c.Offered);
  }
  TScanTargetPopupBrowser browser;
  bool activated = true;
  std::string hint;
  TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
    pPopup.show();
    auto* entry = pPopup.findChild<TNavigationPanel*>("NavigationPanelSuggested");
    activated = entry->GetActivated();
    hint = entry->toolTip().toStdString();
    return static_cast<int>(QDialog::Rejected);
  });
  TScanTargetBrowserProperties properties;
  properties.DisabledProtocols["suggested:"] = "Not available in this edition";
  browser.Browse(FileTarget("/"), properties);
  EXPECT_FALSE(activated);
  EXPECT_EQ(hint, "Not available in this edition");
}

// A folder pasted onto the Suggested list joins the suggested paths, ticked; a file does not;
// Cancel keeps the stored paths as they were, Scan Now stores them.
TEST_F(ScanTargetDialog, AFolderPastedOntoTheSuggestedListJoinsIt) {
  Ref<ICheckablePaths> stored = fOptions->GetSuggestedPaths();
  stored->Clear();
  const std::string docs = fTree.At("docs");
  for (int result : {QDialog::Rejected, QDialog::Accepted}) {
    TScanTargetPopup popup;
    popup.show();
    popup.findChild<TNavigationPanel*>("NavigationPanelSuggested")->Click();
    auto* copied = new QMimeData;
    copied->setUrls({QUrl::fromLocalFile(QString::fromStdString(docs)),
                     QUrl::fromLocalFile(QString::fromStdString(fTree.At("docs/letters/a.txt")))});
    QApplication::clipboard()->setMimeData(copied);
    TKivFileList* list = popup.SuggestedFileList();
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(list->Paths(), std::vector<std::string>{docs});
    EXPECT_EQ(list->CheckedPaths(), std::vector<std::string>{docs});
    popup.done(result);
    EXPECT_EQ(stored->GetCheckedPaths(), result == QDialog::Accepted ? std::vector<std::string>{docs}
                                                                      : std::vector<std::string>{});
  }
  stored->Clear();
}

// The Suggested page shows each path's size, file count and date with the totals under the list;
// Delete takes a row off (the folder stays), a folder removed on disk loses its row, a search of a
// chosen folder adds its folders unticked, and Enter confirms the dialog, which stores what the
// page shows.
TEST_F(ScanTargetDialog, TheSuggestedPageShowsSizesAndTotalsAndFollowsItsRows) {
  fTree.Dir("music");
  fTree.File("music/song.ogg", 4000);
  fTree.Dir("video");
  fTree.Dir("more/one");
  fTree.Dir("more/two");
  fTree.File("more/file.txt", 5);
  const std::string docs = fTree.At("docs"), music = fTree.At("music"), video = fTree.At("video");
  Ref<ICheckablePaths> stored = fOptions->GetSuggestedPaths();
  stored->Clear();
  stored->AddOrSetValue(docs, true);
  stored->AddOrSetValue(music, false);
  stored->AddOrSetValue(video, false);
  TSuggestedPathsPage::SetFolderChooser([&](QWidget*) { return fTree.At("more"); });
  struct TResetChooser {
    ~TResetChooser() { TSuggestedPathsPage::SetFolderChooser({}); }
  } reset;
  {
    TScanTargetPopup popup;
    popup.resize(900, 500);
    popup.show();
    popup.findChild<TNavigationPanel*>("NavigationPanelSuggested")->Click();
    TKivFileList* list = popup.SuggestedFileList();
    auto* totals = popup.findChild<QLabel*>("SuggestedTotalsLabel");
    ASSERT_TRUE(list && totals);
    std::vector<std::string> titles;
    for (int c = 0; c < list->ShellColumnCount(); ++c)
      if (list->IsColumnVisible(list->ShellColumn(c).Id)) titles.push_back(list->ShellColumn(c).Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Suggested search path", "Size", "Files", "Date modified"}));
    EXPECT_EQ(list->FileItems().front()->Caption, docs);
    ASSERT_TRUE(PumpUntil([&] { return list->TotalFileCount() == 2; }));
    EXPECT_EQ(list->TotalFileSize(), 4300);
    EXPECT_TRUE(PumpUntil([&] {
      return totals->text().startsWith("3 paths: ") && totals->text().endsWith(" in 2 files");
    })) << totals->text().toStdString();
    TKivFileListItem* musicRow = list->ReturnItemInList(music);
    ASSERT_TRUE(musicRow);
    EXPECT_EQ(list->OnGetText(musicRow->Node, list->ColumnOf(TKivFileList::FileCountColumn())), "1");

    // Delete takes the row off; the folder stays.
    list->ClearSelection();
    list->SetFocusedNode(musicRow->Node);
    list->SetSelected(musicRow->Node, true);
    EXPECT_TRUE(totals->text().contains("selected 1 path: ")) << totals->text().toStdString();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(list->ReturnItemInList(music));
    EXPECT_TRUE(std::filesystem::exists(music));
    // A folder removed on disk loses its row.
    std::filesystem::remove(video);
    ASSERT_TRUE(PumpUntil([&] { return !list->ReturnItemInList(video); }));

    // The search adds the folders of the chosen folder, unticked, and no file.
    popup.findChild<QPushButton*>("SuggestedSearchButton")->click();
    ASSERT_TRUE(PumpUntil([&] { return !list->IsSearching() && list->ItemCount() == 3; }));
    EXPECT_TRUE(PumpUntil([&] { return totals->text().startsWith("3 paths: "); })) << totals->text().toStdString();
    EXPECT_EQ(list->CheckedPaths(), std::vector<std::string>{docs});
    // Enter on the list confirms the dialog; it does not open the row.
    list->SetFocusedNode(list->FileItems().front()->Node);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(popup.result(), QDialog::Accepted);
  }
  EXPECT_EQ(stored->GetCheckedPaths(), std::vector<std::string>{docs});
  std::vector<std::string> unchecked = stored->GetUncheckedPaths();
  std::sort(unchecked.begin(), unchecked.end());
  EXPECT_EQ(unchecked, (std::vector<std::string>{fTree.At("more/one"), fTree.At("more/two")}));
  stored->Clear();
}

TEST_F(ScanTargetDialog, SuggestedPageScreenshot) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  fTree.Dir("music/albums");
  fTree.File("music/albums/song.ogg", 4 << 20);
  fTree.Dir("photos");
  fTree.File("photos/beach.jpg", 3 << 20);
  fTree.File("photos/hills.jpg", 2 << 20);
  Ref<ICheckablePaths> stored = fOptions->GetSuggestedPaths();
  stored->Clear();
  stored->AddOrSetValue(fTree.At("docs"), true);
  stored->AddOrSetValue(fTree.At("music"), true);
  stored->AddOrSetValue(fTree.At("photos"), false);
  {
    TScanTargetPopup popup;
    popup.resize(1280, 720);
    popup.move(0, 0);
    popup.show();
    popup.findChild<TNavigationPanel*>("NavigationPanelSuggested")->Click();
    TKivFileList* list = popup.SuggestedFileList();
    ASSERT_TRUE(PumpUntil([&] { return list->TotalFileCount() == 4; }));
    list->SetSelected(list->ReturnItemInList(fTree.At("music"))->Node, true);
    test::SavePicture(popup, "suggested-page.png");
    popup.done(QDialog::Rejected);
  }
  stored->Clear();
}

// A path ticked on the Suggested page is scanned; the one left unticked is not, and the marks
// are stored.
TEST_F(ScanTargetDialog, ASuggestedPathTickedIsScanned) {
  fTree.Dir("music");
  const std::string letters = fTree.At("docs/letters"), music = fTree.At("music");
  // The window reads the options; the paths are stored after that.
  TMainForm form;
  Ref<ICheckablePaths> stored = fOptions->GetSuggestedPaths();
  stored->Clear();
  stored->AddOrSetValue(letters, false);
  stored->AddOrSetValue(music, false);
  std::vector<std::string> listed;
  TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
    pPopup.show();
    pPopup.findChild<TNavigationPanel*>("NavigationPanelSuggested")->Click();
    TKivFileList* list = pPopup.SuggestedFileList();
    listed = list->Paths();
    if (TKivFileListItem* item = list->ReturnItemInList(letters)) list->SetItemChecked(*item, true);
    pPopup.ScanNowButton()->click();
    return pPopup.result();
  });
  form.Action("SelectDirectoryAction")->trigger();
  EXPECT_EQ(listed, (std::vector<std::string>{letters, music}));
  Ref<IHierarchicalRoot> root;
  EXPECT_TRUE(PumpUntil([&] {
    root = form.Roots()->FindRootByPath(letters + "/");
    return root && Idle(root);
  }));
  EXPECT_FALSE(form.Roots()->FindRootByPath(music + "/"));
  EXPECT_EQ(stored->GetCheckedPaths(), std::vector<std::string>{letters});
  EXPECT_EQ(stored->GetUncheckedPaths(), std::vector<std::string>{music});
  form.close();
  stored->Clear();
}

TEST_F(ScanTargetDialog, TheBrowserReturnsTheChoiceKeepsTheStartBoxAndScansTheTarget) {
  const std::string letters = fTree.At("docs/letters");
  struct TCase {
    int Result;
    bool ShowAtStart;
    std::string Expected;
  } cases[] = {
      {QDialog::Accepted, false, letters},
      {QDialog::Rejected, true, "/unchanged"}, // the box counts even when cancelled
  };
  TScanTargetPopupBrowser browser;
  for (const TCase& c : cases) {
    std::string shownOn, title;
    TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
      shownOn = ActiveCard(pPopup);
      title = pPopup.TitleLabel()->text().toStdString();
      pPopup.ShowAtStartCheckbox()->setChecked(c.ShowAtStart);
      return c.Result;
    });
    TScanTargetBrowserProperties properties;
    properties.HeaderTitle = "Select a scan target";
    properties.InitialURL = letters; // a bare folder path
    TURL url = browser.Browse(FileTarget("/unchanged"), properties);
    EXPECT_EQ(shownOn, "CardDirectory");
    EXPECT_EQ(title, "Select a scan target");
    EXPECT_EQ(url.Path, c.Expected);
    EXPECT_EQ(fOptions->GetShowScanDialogOnStartup(), c.ShowAtStart);
  }
  // Targets are scanned under the path of a folder, others under their whole address.
  EXPECT_EQ(TScanTargetPopupBrowser::ScanPathOf(FileTarget(letters)), letters + "/");
  TURL ssh;
  ASSERT_TRUE(TURL::TryParse("ssh://host/home/data", ssh));
  EXPECT_EQ(TScanTargetPopupBrowser::ScanPathOf(ssh), ssh.AsUrl());
  // The text scanned carries no password.
  ASSERT_TRUE(TURL::TryParse("ssh://anna:s3cret@host/home/data", ssh));
  EXPECT_EQ(TScanTargetPopupBrowser::ScanPathOf(ssh).find("s3cret"), std::string::npos);
  EXPECT_NE(TScanTargetPopupBrowser::ScanPathOf(ssh).find("anna@host"), std::string::npos);
}

TEST_F(ScanTargetDialog, SelectDirectoryScansWhatTheDialogConfirms) {
  const std::string letters = fTree.At("docs/letters");
  std::string initial;
  TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
    initial = pPopup.GetScanTarget().Path;
    pPopup.SetScanTarget(FileTarget(letters));
    return static_cast<int>(QDialog::Accepted);
  });
  TMainForm form;
  form.findChild<QComboBox*>("FolderCombo")->setEditText(QString::fromStdString("  \"" + fTree.Path() + "\"  "));
  form.Action("SelectDirectoryAction")->trigger();
  EXPECT_EQ(initial, fTree.Path()) << "the folder box's text, trimmed and unquoted, is shown first";
  Ref<IHierarchicalRoot> root;
  EXPECT_TRUE(PumpUntil([&] {
    root = form.Roots()->FindRootByPath(letters + "/");
    return root && Idle(root);
  }));
  form.close();
}

// The Directory page's tree follows folders made while the dialog is open.
TEST_F(ScanTargetDialog, TheDirectoryPageShowsAFolderMadeMeanwhile) {
  TScanTargetPopup popup;
  const std::string docs = fTree.At("docs");
  popup.SetScanTarget(FileTarget(docs));
  TKivShellTree* tree = popup.FileSystemShellTree();
  ASSERT_EQ(tree->SelectedFolder(), docs);
  tree->Expand(tree->Selected());
  fTree.Dir("docs/reports");
  EXPECT_TRUE(PumpUntil([&] {
    for (TKivShellTreeNode* child : tree->ChildrenOf(tree->Selected()))
      if (child->Caption() == "reports") return true;
    return false;
  }, 5s));
}

// The Directory page's tree reaches the volume's root from the start folder, and two folders
// ticked there are scanned by one confirmation.
TEST_F(ScanTargetDialog, TheUserGoesUpToTheVolumeTicksTwoFoldersAndScansBoth) {
  // Each ticked folder has a sibling left out, so the selection keeps both as they are.
  for (const char* folder : {"music/live", "music/studio", "docs/drafts"}) fTree.Dir(folder);
  const std::string letters = fTree.At("docs/letters"), live = fTree.At("music/live");
  std::string mountPoint, type, reached, shownText;
  ASSERT_TRUE(FindMountOfPath(letters, mountPoint, type));
  TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
    TKivShellTree* tree = pPopup.FileSystemShellTree();
    tree->setFocus();
    // Alt+Up climbs from the start folder until the volume itself is selected.
    for (int i = 0; i < 64 && tree->Selected() && tree->Selected()->Parent() && tree->Selected()->Parent()->Parent(); ++i)
      QTest::keyClick(tree, Qt::Key_Up, Qt::AltModifier);
    reached = tree->SelectedFolder();
    for (const std::string& folder : {letters, live}) {
      tree->SetSelectedFolder(folder);
      QTest::keyClick(tree, Qt::Key_Space);
    }
    PumpUntil([&] { return pPopup.GetScanTargets().size() == 2; }, 5s);
    shownText = pPopup.ScanTargetURLEdit()->text().toStdString();
    return static_cast<int>(QDialog::Accepted);
  });
  TMainForm form;
  form.findChild<QComboBox*>("FolderCombo")->setEditText(QString::fromStdString(letters));
  form.Action("SelectDirectoryAction")->trigger();
  EXPECT_EQ(reached, mountPoint);
  EXPECT_NE(shownText.find(letters), std::string::npos) << shownText;
  EXPECT_NE(shownText.find(live), std::string::npos) << shownText;
  Ref<IHierarchicalRoot> first, second;
  EXPECT_TRUE(PumpUntil([&] {
    first = form.Roots()->FindRootByPath(letters + "/");
    second = form.Roots()->FindRootByPath(live + "/");
    return first && second && Idle(first) && Idle(second);
  }));
  form.close();
}

class FirstStart : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = TGlobalOptions::Instance();
    fLevel = fOptions->GetInternalUILevelOptions();
    fWizard = fOptions->GetShowFirstRunWizard();
    fScanDialog = fOptions->GetShowScanDialogOnStartup();
  }
  void TearDown() override {
    fOptions->SetInternalUILevelOptions(fLevel);
    fOptions->SetShowFirstRunWizard(fWizard);
    fOptions->SetShowScanDialogOnStartup(fScanDialog);
    fOptions->SetShowUILevelDialog(false);
  }
  Ref<TGlobalOptions> fOptions;
  Ref<IUIOptions> fLevel;
  bool fWizard = false, fScanDialog = true;
};

TEST_F(FirstStart, TheUserInterfaceQuestionIsAskedOnceAndSetsLevelAndWizard) {
  struct TCase {
    TModalResult Answer;
    bool WizardBox;
    TUILevel Level;
  } cases[] = {
      {100, true, TUILevel::Simple},
      {102, false, TUILevel::Expert},
      {mrCancel, true, TUILevel::Expert}, // closed otherwise: the level stays
  };
  for (const TCase& c : cases) {
    TAnsweringUserScope user;
    user->Answer = c.Answer;
    user->SetCheckState = true;
    user->CheckState = c.WizardBox;
    fOptions->SetShowUILevelDialog(true);
    EXPECT_TRUE(TStartup::AskForUILevel());
    ASSERT_EQ(user->Texts.size(), 1u);
    const std::string& text = user->Texts[0];
    for (const char* part : {"User interface|", "can adapt its user interface", "Options > View > Display", "|Simple Mode",
                             "|Normal Mode", "|Expert Mode"})
      EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    EXPECT_TRUE(user->CheckStates[0]) << "the wizard box starts checked";
    EXPECT_FALSE(fOptions->GetShowUILevelDialog());
    EXPECT_EQ(fOptions->UILevelOptions()->UILevelOfSet(), c.Level);
    EXPECT_EQ(fOptions->GetShowFirstRunWizard(), c.WizardBox);
    // Once only.
    EXPECT_FALSE(TStartup::AskForUILevel());
    EXPECT_EQ(user->Texts.size(), 1u);
  }
}

TEST_F(FirstStart, TheScanDialogIsOfferedOnlyWithoutScansAndWithoutTheWizard) {
  struct TCase {
    bool Option;
    bool HasRoots;
    bool Wizard;
    TUILevel Level;
    bool Offered;
  } cases[] = {
      {true, false, false, TUILevel::Normal, true},      {false, false, false, TUILevel::Normal, false},
      {true, true, false, TUILevel::Normal, false},      {true, false, true, TUILevel::Normal, false},
      {true, false, false, TUILevel::Restricted, false}, // the level offers no browse dialog at start
  };
  for (const TCase& c : cases) {
    fOptions->SetShowScanDialogOnStartup(c.Option);
    fOptions->SetShowFirstRunWizard(c.Wizard);
    fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(c.Level));
    EXPECT_EQ(TStartup::ShouldOfferScanDialog(c.HasRoots), c.Offered)
        << c.Option << c.HasRoots << c.Wizard << static_cast<int>(c.Level);
  }
}

// A start that was given its job does it without a question; the next plain start asks.
TEST_F(FirstStart, AStartGivenItsJobAsksNothing) {
  struct TCase {
    std::vector<std::string> Arguments;
    bool Job;
  } cases[] = {
      {{}, false},
      {{"/data"}, false},
      {{"-SCAN", "/data"}, false},
      {{"-OPEN", "/tmp/scan.xml"}, false},
      {{"-LOADSCAN"}, false},
      {{"-UILevel", "Expert"}, false},
      {{"/data", "-CSV", "/tmp/out.csv"}, true},
      {{"-SCAN", "/data", "-EXCEL", "/tmp/out.xlsx"}, true},
      {{"-OPEN", "/tmp/scan.xml", "-PDF", "/tmp/out.pdf"}, true},
      {{"-NOGUI", "/data"}, true},
      {{"-RUNTASK", "0123abcd"}, true},
      {{"-CONTEXTMENUCOMMAND", "Vastmere", "/data"}, true},
      {{"-RENAMER", "-IMPORT", "/tmp/list.txt"}, true},
      {{"-INSTALL"}, true},
      {{"-REMOVECONTEXTMENU"}, true},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> arguments = {"vastmere"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    EXPECT_EQ(TStartup::StartHasItsJob(arguments), c.Job) << ::testing::PrintToString(c.Arguments);
  }

  TFixtureTree tree;
  tree.File("a.txt", 10);
  TAnsweringUserScope user;
  fOptions->SetShowUILevelDialog(true);
  TCommandLine::SetArguments({"vastmere", tree.Path(), "-CSV", tree.At("out.csv")});
  {
    TMainForm form;
    TStartup::RunFirstStartDialogs(form);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    form.close();
  }
  TCommandLine::SetArguments({});
  EXPECT_TRUE(user->Texts.empty()) << ::testing::PrintToString(user->Texts);
  EXPECT_TRUE(fOptions->GetShowUILevelDialog()) << "the question waits for the next plain start";
}

// The desktop question: once, for an installed copy only; a no is kept, a yes writes the entries.
TEST_F(FirstStart, TheDesktopQuestionComesOnceForAnInstalledCopyAndKeepsTheAnswer) {
  TFixtureTree tree;
  const std::optional<std::string> saved =
      std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
  SetEnvironment("XDG_DATA_HOME", tree.At("data"));
  const TContextMenuEntries before = fOptions->GetContextMenuEntries();
  tree.Dir("prefix/bin");
  tree.File("prefix/bin/vastmere", 10);
  tree.Dir("prefix/share/applications");
  tree.File("prefix/share/applications/vastmere.desktop", 10);
  const std::string installed = tree.At("prefix/bin/vastmere");
  const std::string actions = tree.At("data/file-manager/actions/Vastmere.desktop");
  struct TCase {
    std::string Program;
    TModalResult Answer;
    bool Asked;
    TContextMenuEntries After;
    bool Written;
  } cases[] = {
      {QCoreApplication::applicationFilePath().toStdString(), 110, false, {}, false}, // a build folder's copy
      {installed, mrCancel, true, {}, false},                                         // closed: asked again later
      {installed, 111, true, {TContextMenuEntry::None}, false},
      {installed, 110, true, {TContextMenuEntry::Main, TContextMenuEntry::FileSearch}, true},
  };
  for (const TCase& c : cases) {
    fOptions->SetContextMenuEntries({TContextMenuEntry::None});
    fOptions->SetContextMenuEntries({});
    TAnsweringUserScope user;
    user->Answer = c.Answer;
    EXPECT_EQ(TStartup::AskForDesktopEntries(c.Program), c.Asked) << c.Program << " " << c.Answer;
    EXPECT_EQ(user->Texts.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      EXPECT_NE(user->Texts[0].find("Options > System > Context Menu"), std::string::npos) << user->Texts[0];
    }
    EXPECT_EQ(fOptions->GetContextMenuEntries(), c.After) << c.Answer;
    EXPECT_EQ(std::filesystem::exists(actions), c.Written) << c.Answer;
    // An answer is not asked for again.
    if (c.Asked && c.Answer != mrCancel) {
      EXPECT_FALSE(TStartup::AskForDesktopEntries(c.Program));
    }
  }
  fOptions->SetContextMenuEntries({TContextMenuEntry::None});
  EXPECT_FALSE(std::filesystem::exists(actions));
  fOptions->SetContextMenuEntries(before);
  SetEnvironment("XDG_DATA_HOME", saved.value_or(""));
}

// Pictures for people of the dialogs a start shows.
TEST(StartupDialogPictures, ScanTargetDialogWizardAndUserInterfaceQuestion) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "set KIV_SCREENSHOT_DIR";
  const std::string folder = dir;
  TFixtureTree tree;
  for (const char* folder : {"projects/site/assets", "projects/docs", "projects/tools"}) tree.Dir(folder);
  {
    TScanTargetPopup popup;
    popup.TitleLabel()->setText("Select a scan target");
    popup.ScanNowButton()->setText("&Confirm selection");
    popup.show();
    // Two folders ticked to scan together, the last one selected.
    for (const char* folder : {"projects/docs", "projects/site"}) {
      popup.SetScanTarget(FileTarget(tree.At(folder)));
      PumpUntil([&] { return TreeFolder(popup) == tree.At(folder); }, 5s);
      popup.FileSystemShellTree()->ToggleCheck(popup.FileSystemShellTree()->Selected());
    }
    PumpUntil([&] { return popup.GetScanTargets().size() == 2; }, 5s);
    PumpUntil([] { return false; }, 300ms);
    popup.grab().save(QString::fromStdString(folder + "/scan-target-dialog.png"));
  }
  {
    // The Drives page with the space of each volume, and the Suggested page with two of three
    // paths ticked.
    Ref<ICheckablePaths> suggested = TGlobalOptions::Instance()->GetSuggestedPaths();
    suggested->Clear();
    suggested->AddOrSetValue(tree.At("projects/docs"), true);
    suggested->AddOrSetValue(tree.At("projects/site"), true);
    suggested->AddOrSetValue(tree.At("projects/tools"), false);
    TScanTargetPopup popup;
    popup.TitleLabel()->setText("Select a scan target");
    popup.ScanNowButton()->setText("&Confirm selection");
    popup.show();
    popup.SetScanTarget(FileTarget("/"));
    PumpUntil([&] { return !popup.DriveList()->IsPopulating(); }, 10s);
    PumpUntil([] { return false; }, 300ms);
    popup.grab().save(QString::fromStdString(folder + "/scan-target-drives.png"));
    popup.findChild<TNavigationPanel*>("NavigationPanelSuggested")->Click();
    PumpUntil([] { return false; }, 300ms);
    popup.grab().save(QString::fromStdString(folder + "/scan-target-suggested.png"));
    suggested->Clear();
  }
  {
    TMainForm form;
    form.show();
    TWizardHelper helper(&form);
    helper.ShowWizard("Analyze the disk space and export a report");
    TWizardForm* wizard = TWizardHelper::WizardForm();
    ASSERT_TRUE(wizard);
    PumpUntil([] { return false; }, 300ms);
    wizard->grab().save(QString::fromStdString(folder + "/wizard-first-steps.png"));
    wizard->close();
    form.close();
  }
  {
    TQtDialogPresentation::Register();
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    Ref<IUIOptions> level = options->GetInternalUILevelOptions();
    const bool wizard = options->GetShowFirstRunWizard();
    options->SetShowUILevelDialog(true);
    QTimer::singleShot(300, [folder] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        dialog->grab().save(QString::fromStdString(folder + "/user-interface-question.png"));
        dialog->close();
      }
    });
    TStartup::AskForUILevel();
    TDialog::SetPresentation(nullptr);
    options->SetInternalUILevelOptions(level);
    options->SetShowFirstRunWizard(wizard);
  }
}

} // namespace
