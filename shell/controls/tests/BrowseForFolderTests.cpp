// The folder browser over a real temporary tree: the user's choice comes back (several folders,
// a file in the include-files mode, a typed path), a later browser starts at the last choice,
// and the option rules of the dialog styles.
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.BrowseForFolder.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace kiv;
using namespace std::chrono_literals;
using F = TKivBrowseFlag;

namespace {

// The predicate is polled while events run, so it must be cheap and repeatable; callers that need
// a shorter wait pass their own limit.
bool PumpBrowserEvents(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = 10s) {
  return test::WaitFor(pDone, pTimeout);
}

// The last chosen folder is static and outlives a browser, so it is cleared both before and after
// each test; otherwise one test's choice would become the next browser's starting path.
class BrowseForFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // Entry waits for three rows, which these three folders supply even when the browser hides
    // notes.txt. With fewer folders, each lookup in folders-only mode would wait until its
    // timeout.
    for (const char* d : {"alpha", "beta", "gamma"}) std::filesystem::create_directories(fTree.File(d));
    fTree.Write("notes.txt", "x");
    TKivBaseBrowseDialog::SetLastChosenFolder(nullptr);
  }
  void TearDown() override { TKivBaseBrowseDialog::SetLastChosenFolder(nullptr); }

  // Runs the dialog; pAct plays the user once the tree has listed the start folder's entries.
  bool Run(TKivBrowseForFolder& pDialog, std::function<void(QDialog&, QTreeView&, QFileSystemModel&)> pAct) {
    // OnShow stays set on the browser after Run returns, so pAct is captured by copy, not by
    // reference to this parameter.
    pDialog.OnShow = [&pDialog, pAct] {
      // The zero timer puts the action off until the event loop runs again, so the handling of the
      // show is over before the action clicks or closes anything.
      QTimer::singleShot(0, [&pDialog, pAct] {
        QDialog* dialog = pDialog.Dialog();
        ASSERT_TRUE(dialog);
        auto* tree = dialog->findChild<QTreeView*>("FolderTree");
        ASSERT_TRUE(tree);
        // The cast is unchecked: the tree must hold the QFileSystemModel itself, and a proxy model
        // in between would make this undefined.
        auto* model = static_cast<QFileSystemModel*>(tree->model());
        pAct(*dialog, *tree, *model);
        // An action that ends without accepting, including one left early by a failed ASSERT, has
        // its dialog cancelled here. Execute can then return, and Run gives false.
        if (dialog->isVisible()) dialog->reject();
      });
    };
    return pDialog.Execute();
  }
  // Finds a direct child of the temporary folder by its exact name; a name the model does not list
  // gives an invalid index, which the folders-only check relies on.
  QModelIndex Entry(QFileSystemModel& pModel, const std::string& pName) {
    const QModelIndex folder = pModel.index(QString::fromStdString(fTree.Path()));
    // QFileSystemModel reads folders lazily and in the background, so the rows arrive only after a
    // fetch and while events are being processed.
    if (pModel.canFetchMore(folder)) pModel.fetchMore(folder);
    // The wait's result is not checked: after a timeout the loop searches whatever rows there are.
    PumpBrowserEvents([&] { return pModel.rowCount(folder) >= 3; });
    for (int i = 0; i < pModel.rowCount(folder); ++i)
      if (pModel.fileName(pModel.index(i, 0, folder)).toStdString() == pName) return pModel.index(i, 0, folder);
    return {};
  }
  // click() runs the connected slots before it returns, so a caller can check right afterwards
  // whether the dialog closed or refused the path.
  void Ok(QDialog& pDialog) {
    pDialog.findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->click();
  }
  test::TTempDir fTree{"kiv-browse"};
};

} // namespace

TEST_F(BrowseForFolder, ReturnsTheSeveralFoldersChosenAndTheNextBrowserStartsAtTheFirst) {
  TKivBrowseForFolder browser;
  browser.SetOptions({F::bfNewDialogStyle, F::bfEditBox, F::bfAllowMultiSelect});
  browser.SetPath(fTree.Path());
  browser.WindowTitle = "Add folders";
  browser.DialogButtonCaption = "Add";
  bool closed = false;
  browser.OnClose = [&] { closed = true; };
  const bool chosen = Run(browser, [&](QDialog& pDialog, QTreeView& pTree, QFileSystemModel& pModel) {
    EXPECT_EQ(pDialog.windowTitle().toStdString(), "Add folders");
    EXPECT_EQ(pDialog.findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->text().toStdString(), "Add");
    EXPECT_EQ(pModel.filePath(pTree.currentIndex()).toStdString(), fTree.Path()) << "starts at the given folder";
    EXPECT_FALSE(Entry(pModel, "notes.txt").isValid()) << "folders only";
    const QModelIndex alpha = Entry(pModel, "alpha"), gamma = Entry(pModel, "gamma");
    ASSERT_TRUE(alpha.isValid() && gamma.isValid());
    // Gamma is selected first and made current, then alpha is added without clearing. The expected
    // result is still alpha, gamma, so Paths does not follow the order of picking.
    pTree.selectionModel()->setCurrentIndex(gamma, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pTree.selectionModel()->select(alpha, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Ok(pDialog);
  });
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(closed);
  EXPECT_EQ(browser.Paths(), (std::vector<std::string>{fTree.File("alpha"), fTree.File("gamma")}));
  EXPECT_EQ(browser.Path(), fTree.File("alpha"));

  // No SetPath here: the starting path can come only from the previous browser's choice.
  TKivBrowseForFolder next;
  EXPECT_EQ(next.Path(), fTree.File("alpha")) << "the last folder chosen in this run";
  // The empty action leaves the dialog open, so Run cancels it; the remembered folder must survive
  // that, as checked below.
  EXPECT_FALSE(Run(next, [](QDialog&, QTreeView&, QFileSystemModel&) {}));
  EXPECT_TRUE(next.Paths().empty()) << "cancelled: nothing chosen";
  EXPECT_EQ(TKivBaseBrowseDialog::LastChosenFolder()->Path(), fTree.File("alpha"));
}

TEST_F(BrowseForFolder, TheIncludeFilesModeListsAndReturnsAFile) {
  TKivBrowseForFolder browser;
  browser.SetOptions({F::bfNewDialogStyle, F::bfEditBox, F::bfBrowseIncludeFiles});
  browser.SetPath(fTree.Path());
  ASSERT_TRUE(Run(browser, [&](QDialog& pDialog, QTreeView& pTree, QFileSystemModel& pModel) {
    const QModelIndex file = Entry(pModel, "notes.txt");
    ASSERT_TRUE(file.isValid());
    pTree.selectionModel()->setCurrentIndex(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Changing the current row must already have updated the edit box, before OK is pressed.
    EXPECT_EQ(pDialog.findChild<QLineEdit*>("PathEdit")->text().toStdString(), fTree.File("notes.txt"));
    Ok(pDialog);
  }));
  EXPECT_EQ(browser.Paths(), (std::vector<std::string>{fTree.File("notes.txt")}));
}

TEST_F(BrowseForFolder, ATypedPathIsChosenWhenItExistsAndAMissingOneOnlyWhenInvalidPathsAreAllowed) {
  TKivBrowseForFolder browser;
  // The options stay at their defaults, which include the edit box this test types into.
  browser.SetPath(fTree.Path());
  ASSERT_TRUE(Run(browser, [&](QDialog& pDialog, QTreeView&, QFileSystemModel&) {
    auto* edit = pDialog.findChild<QLineEdit*>("PathEdit");
    ASSERT_TRUE(edit);
    edit->setText(QString::fromStdString(fTree.File("missing")));
    Ok(pDialog);
    EXPECT_TRUE(pDialog.isVisible()) << "a folder that does not exist is refused";
    // isVisibleTo asks whether the label itself is hidden, whatever the state of the dialog's own
    // window.
    EXPECT_TRUE(pDialog.findChild<QLabel*>("Message")->isVisibleTo(&pDialog));
    // The refusal left the same dialog open, so a corrected path can be accepted in the same run.
    edit->setText(QString::fromStdString(fTree.File("beta")));
    Ok(pDialog);
  }));
  EXPECT_EQ(browser.Path(), fTree.File("beta"));

  TKivBrowseForFolder shares;
  shares.SetOptions({F::bfNewDialogStyle, F::bfEditBox, F::bfReturnInvalidPath});
  ASSERT_TRUE(Run(shares, [&](QDialog& pDialog, QTreeView&, QFileSystemModel&) {
    pDialog.findChild<QLineEdit*>("PathEdit")->setText("\\\\server\\share");
    Ok(pDialog);
  }));
  // ASSERT, because the next line dereferences the first list.
  ASSERT_EQ(shares.ItemIdLists().size(), 1u);
  EXPECT_TRUE(shares.ItemIdList()->IsInvalid());
  EXPECT_EQ(shares.Paths(), (std::vector<std::string>{"\\\\server\\share"})) << "the typed text as it stands";
  EXPECT_EQ(TKivBaseBrowseDialog::LastChosenFolder()->Path(), fTree.File("beta")) << "a typed invalid path is not remembered";
}

TEST(BrowseForFolderOptions, TheNewStyleKeepsItsEditBoxUnlessTheCallerDropsItAndComputersHaveNoNewStyle) {
  struct TCase {
    TKivBrowseFlags Before, Set, After;
  };
  // Setting {bfNewDialogStyle} gives different results by what was set before: from {} it gains
  // bfEditBox, but from {bfEditBox} the call drops the edit box and the new style goes too,
  // leaving {}. With bfBrowseForComputer only the new style is removed.
  const std::vector<TCase> cases = {
      {{F::bfEditBox}, {F::bfNewDialogStyle}, {}},
      {{}, {F::bfNewDialogStyle}, {F::bfNewDialogStyle, F::bfEditBox}},
      {{F::bfNewDialogStyle, F::bfEditBox}, {F::bfNewDialogStyle}, {}},
      {{}, {F::bfNewDialogStyle, F::bfEditBox, F::bfBrowseForComputer}, {F::bfEditBox, F::bfBrowseForComputer}},
      {{}, {F::bfFileSystemOnly}, {F::bfFileSystemOnly}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TKivBrowseForFolder browser;
    EXPECT_EQ(browser.Options(), (TKivBrowseFlags{F::bfNewDialogStyle, F::bfEditBox})) << "the defaults";
    // The options are stored as given first, then changed.
    browser.SetOptions({F::bfFileSystemOnly});
    TKivBrowseFlags before = cases[i].Before;
    // Only the Before values used in the table are told apart; bfNewDialogStyle alone would end up
    // as {}.
    if (before.Contains(F::bfNewDialogStyle) && before.Contains(F::bfEditBox)) browser.SetOptions(before);
    else if (before.Contains(F::bfEditBox)) browser.SetOptions({F::bfEditBox});
    else browser.SetOptions({});
    browser.SetOptions(cases[i].Set);
    EXPECT_EQ(browser.Options().Mask(), cases[i].After.Mask()) << "case " << i;
  }
}
