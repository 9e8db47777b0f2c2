// The window's commands that load and compare saved scans, keep the scan history and manage the
// scan targets, run on real scans of a small tree: what the tree and the details list show, what
// the history database holds afterwards, and what the options keep.
#include "testsupport/Kiv.Test.Keys.h"
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.CommandLine.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/controls/Kiv.Shell.FolderCombo.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Statusbar.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "history/Vastmere.History.Document.h"
#include "history/Vastmere.History.Options.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Startup.h"
#include "app/main/window/Vastmere.UI.Main.CommandLine.h"
#include "app/main/window/Vastmere.UI.Main.ScanCommands.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "testsupport/Kiv.Test.Btrfs.h"
#include "testsupport/Kiv.Test.Clock.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "app/main/window/Kiv.UI.ShadowCopyListView.h"
#include "app/main/window/Vastmere.ShadowCopy.Form.h"
#include "ui/controls/Kiv.UI.Splitter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QHeaderView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using V = TViewType;
using C = TVisibleChangeAfterCompare;

TMetaData ScanCommandsVT(V pType) { return TMetaDataHelper::FromViewType(pType); }

// The column of the header caption, -1 when the list has none.
// The column shown with the caption; -1 when none is.
int ColumnOf(TVirtualStringTreeEx* pView, const std::string& pCaption) {
  QAbstractItemModel* model = pView->model();
  for (int c = 0; c < model->columnCount(); ++c)
    if (pView->IsColumnVisible(c) && model->headerData(c, Qt::Horizontal).toString().toStdString() == pCaption) return c;
  return -1;
}

// Every dialog of the program answered with its default, its texts kept.
using TRecordingUser = TAnsweringUser;

class ScanCommands : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha/inner");
    fTree.File("alpha/inner/data.bin", 4096);
    fTree.File("alpha/big.bin", 64 * 1024);
    fTree.Dir("beta");
    fTree.File("beta/b.bin", 8192);
    fTree.Dir("gamma");
    fTree.File("gamma/g.bin", 8192);
    fTree.File("top.txt", 100);
    fUser = Make<TRecordingUser>();
    TDialog::SetPresentation(fUser);
    fOptions = TGlobalOptions::Instance();
    fOptions->WriteInteger("ActiveCard", 0);
    fSavedView = fOptions->GetCompareAdjustView();
    fSavedPath = fOptions->GetDefaultPathForXMLReport();
  }
  void TearDown() override {
    SetScanCommandPrompts({});
    TDialog::SetPresentation(nullptr);
    fOptions->SetCompareAdjustView(fSavedView);
    fOptions->SetDefaultPathForXMLReport(fSavedPath);
    fOptions->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    fOptions->StartupPaths().Clear();
  }
  std::string Root() const { return fTree.Path() + "/"; }
  std::string Out() const { return fOut.Path(); }
  std::unique_ptr<TMainForm> Open(const std::vector<std::string>& pTargets) {
    auto form = std::make_unique<TMainForm>(pTargets);
    form->show();
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*form);
      return roots.size() == pTargets.size() && std::all_of(roots.begin(), roots.end(), Idle) &&
             (pTargets.empty() || form->CurrentRoot());
    }));
    // The commands' states as the idle pass leaves them.
    form->UpdateActions();
    return form;
  }
  // The open dialogs answer with pFile.
  void ChooseFile(const std::string& pFile) {
    TScanCommandPrompts prompts;
    prompts.OpenFiles = [pFile](const TOpenFileRequest&, std::vector<std::string>& pFiles) {
      pFiles = {pFile};
      return true;
    };
    SetScanCommandPrompts(prompts);
  }
  std::string SaveScan(TMainForm& pForm, const std::string& pName) {
    TXMLExportOptions options;
    options.Columns = {ScanCommandsVT(V::vt_Name), ScanCommandsVT(V::vt_Size), ScanCommandsVT(V::vt_LastChange)};
    std::string file = Out() + "/" + pName;
    EXPECT_TRUE(TCustomXMLExport::ExportToFile(pForm.CurrentRoot()->GetHierarchicalObject(), file, options));
    return file;
  }
  static Ref<IHierarchicalElement> Folder(const Ref<IHierarchicalRoot>& pRoot, const std::string& pName) {
    return pRoot->GetHierarchicalObject()->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
  }

  TFixtureTree fTree;
  test::TTempDir fOut{"kiv-scan-out"};
  Ref<TRecordingUser> fUser;
  Ref<TGlobalOptions> fOptions;
  TVisibleChangesAfterCompare fSavedView;
  std::string fSavedPath;
};

TEST_F(ScanCommands, TheLauncherEntrysOpenASavedScanAsksForTheFileAtStart) {
  std::string file;
  {
    auto scanned = Open({Root()});
    file = SaveScan(*scanned, "from the launcher.xml");
    scanned->close();
  }
  bool asked = false;
  TScanCommandPrompts prompts;
  prompts.OpenFiles = [&](const TOpenFileRequest&, std::vector<std::string>& pFiles) {
    asked = true;
    pFiles = {file};
    return true;
  };
  SetScanCommandPrompts(prompts);
  const bool wizard = fOptions->GetShowFirstRunWizard();
  fOptions->SetShowFirstRunWizard(false);
  const std::vector<std::string> arguments = TCommandLine::GetArguments();
  TCommandLine::SetArguments({arguments.empty() ? std::string("vastmere") : arguments[0], "-LOADSCAN"});
  auto form = Open({});
  TStartup::RunFirstStartDialogs(*form);
  const bool loaded = PumpUntil([&] { return form->CurrentRoot().Get() != nullptr; }, 30s);
  TCommandLine::SetArguments(arguments);
  fOptions->SetShowFirstRunWizard(wizard);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(loaded) << fUser->All();
  EXPECT_NE(form->CurrentRoot()->GetPath().find(fTree.Path()), std::string::npos) << form->CurrentRoot()->GetPath();
  form->close();
}

TEST_F(ScanCommands, ASavedScanOpensAsATreeOfItsFolders) {
  std::string file;
  {
    auto scanned = Open({Root()});
    file = SaveScan(*scanned, "saved scan.xml");
    scanned->close();
  }
  // Shown, so that the status bar and the overview read the loaded folders too.
  auto form = Open({});
  // The file name comes back quoted, as file dialogs may hand it over.
  ChooseFile("\"" + file + "\"");
  form->Action("LoadXMLAction")->trigger();
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  auto endsWith = [](const std::string& pText, const std::string& pEnd) {
    return pText.size() >= pEnd.size() && pText.compare(pText.size() - pEnd.size(), pEnd.size(), pEnd) == 0;
  };
  ASSERT_TRUE(PumpUntil([&] {
    if (tree->model()->rowCount() != 1) return false;
    // As the user opens it.
    tree->expand(tree->model()->index(0, 0));
    std::vector<std::string> folders = Texts(tree, 0, tree->model()->index(0, 0));
    return std::count_if(folders.begin(), folders.end(), [&](const std::string& t) {
             return endsWith(t, "alpha") || endsWith(t, "beta") || endsWith(t, "gamma");
           }) == 3;
  }, 30s)) << ::testing::PrintToString(Texts(tree, 0)) << fUser->All();
  // The loaded scan becomes the shown one.
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentRoot().Get() != nullptr; }, 10s));
  EXPECT_NE(form->CurrentRoot()->GetPath().find(fTree.Path()), std::string::npos) << form->CurrentRoot()->GetPath();
  EXPECT_EQ(form->CurrentRoot()->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_Size)), 64 * 1024 + 4096 + 8192 + 8192 + 100);
  EXPECT_EQ(fOptions->GetDefaultPathForXMLReport(), Out());
  form->close();
}

// "vastmere -OPEN scan.xml" with a window: the saved scan opens in it, shown and expanded to the
// level "-EXPAND" names, and nothing is scanned.
TEST_F(ScanCommands, ASavedScanNamedOnTheCommandLineOpensInTheWindowExpanded) {
  std::string file;
  {
    auto scanned = Open({Root()});
    file = SaveScan(*scanned, "command line.xml");
    scanned->close();
  }
  TWindowCommandLine commandLine({"vastmere", "-OPEN", file, "-EXPAND", "2"});
  EXPECT_TRUE(commandLine.Targets().empty());
  auto form = Open({});
  commandLine.Apply(*form);
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentRoot().Get() != nullptr; }, 30s)) << fUser->All();
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  EXPECT_NE(root->GetPath().find(fTree.Path()), std::string::npos) << root->GetPath();
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_Size)), 64 * 1024 + 4096 + 8192 + 8192 + 100);
  EXPECT_EQ(RootsOf(*form).size(), 1u);
  // Level 2: the root and its folders are open, so alpha's subfolder is in view.
  TDirectoryTreePresenterVirtualTree* tree = form->DirectoryTreePresenter();
  Ref<IHierarchicalElement> alpha = Folder(root, "alpha");
  ASSERT_TRUE(alpha);
  EXPECT_TRUE(PumpUntil([&] { return tree->GetStateInView(alpha, TViewState::vsExpanded); }, 10s));
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
  form->close();
}

// A stopped scan does not pass for a finished one: its root, the status bar and the title say so.
TEST_F(ScanCommands, AStoppedScanIsMarkedInTheTreeTheStatusBarAndTheTitle) {
  auto form = Open({Root()});
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  auto* status = form->findChild<TKivStatusBar*>("StatusBar");
  ASSERT_TRUE(tree && status);
  auto panels = [&] {
    std::string text;
    for (int i = 0; i < status->PanelCount(); ++i) text += status->Panel(i).GetText() + "|";
    return text;
  };
  auto rootText = [&] { return tree->model()->index(0, 0).data().toString().toStdString(); };
  ASSERT_TRUE(PumpUntil([&] { return panels().find("Files") != std::string::npos; }, 10s)) << panels();
  EXPECT_EQ(form->windowTitle().toStdString().find("scan stopped"), std::string::npos);
  EXPECT_EQ(rootText().find("scan stopped"), std::string::npos) << rootText();
  // Stopped as the Stop command does.
  Ref<ITerminatable> terminatable = Query<ITerminatable>(root);
  ASSERT_TRUE(terminatable);
  terminatable->Cancel();
  EXPECT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return form->windowTitle().contains("(scan stopped)") && rootText().find("[scan stopped]") != std::string::npos &&
           panels().find("(scan stopped, incomplete)") != std::string::npos;
  }, 10s)) << form->windowTitle().toStdString() << " / " << rootText() << " / " << panels();
  EXPECT_TRUE(form->windowTitle().endsWith(" - Vastmere") || form->windowTitle().contains(" - Vastmere"))
      << form->windowTitle().toStdString();
  // Scanned again to its end, the marks go.
  form->Action("UpdateAction")->trigger();
  EXPECT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return Idle(root) && !form->windowTitle().contains("scan stopped") && rootText().find("scan stopped") == std::string::npos &&
           panels().find("scan stopped") == std::string::npos;
  }, 20s)) << form->windowTitle().toStdString() << " / " << rootText() << " / " << panels();
  form->close();
}

TEST_F(ScanCommands, ComparingWithASavedScanShowsTheChangesInColumnsAndTheToggle) {
  auto screenSettings = [&](V pType) {
    Ref<IColumn> column;
    Ref<IColumnSettings> screen;
    if (!fOptions->GetColumns()->TryGetValue(TMetaDataHelper::FromViewType(pType), column) || !column->GetMedia() ||
        !column->GetMedia()->TryGetValue(TMediaType::cmScreen, screen))
      return Ref<IColumnSettings>();
    return screen;
  };
  auto visible = [&](V pType) {
    Ref<IColumnSettings> screen = screenSettings(pType);
    return screen && screen->GetVisible();
  };
  // The options are the process's: start from a column set that does not show the changes.
  for (V type : {V::vt_SizeChange, V::vt_SizeChangePercent})
    if (Ref<IColumnSettings> screen = screenSettings(type)) screen->SetVisible(false);
  auto form = Open({Root()});
  std::string file = SaveScan(*form, "before.xml");
  // Known changes in whole blocks, so that size and size on disk agree: beta grows by 12 KiB,
  // gamma loses its 8 KiB file, alpha stays.
  fTree.File("beta/new.bin", 12288);
  fs::remove(fTree.At("gamma/g.bin"));
  form->Action("UpdateAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] {
    Ref<IHierarchicalRoot> root = form->CurrentRoot();
    return root && Idle(root) && root->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_Size)) == 64 * 1024 + 4096 + 8192 + 12288 + 100;
  }));
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  EXPECT_FALSE(form->Action("ShowSizeChangesAction")->isChecked());
  fOptions->SetCompareAdjustView({C::cacGrowthColumns, C::cacDoNotAskAgain});
  ChooseFile(file);
  ASSERT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return form->CurrentRoot() == root && form->Action("CompareIndexFileAction")->isEnabled();
  }));
  form->Action("CompareIndexFileAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return root->GetState().Contains(TRootState::rsCompared) && Idle(root); }))
      << fUser->All();
  struct TCase {
    const char* Folder;
    int64_t Change;
  };
  for (const TCase& c : {TCase{"alpha", 0}, TCase{"beta", 12288}, TCase{"gamma", -8192}})
    EXPECT_EQ(Folder(root, c.Folder)->GetPlainValue(ScanCommandsVT(V::vt_SizeChange)), c.Change) << c.Folder;

  // The details list of the root shows the change column with the folders' own texts, under the
  // captions its column set gives them.
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  auto caption = [&](V pType) { return fOptions->GetColumns()->GetColumn(ScanCommandsVT(pType))->GetCaption(); };
  int column = ColumnOf(details, caption(V::vt_SizeChange));
  ASSERT_GE(column, 0);
  auto rowText = [&](const std::string& pName) {
    std::vector<std::string> names = Texts(details, 0);
    auto at = std::find(names.begin(), names.end(), pName);
    return at == names.end() ? std::string("(none)") : Texts(details, column)[at - names.begin()];
  };
  // In the list's own units: beta grew by 12 KB, gamma lost 8 KB.
  EXPECT_TRUE(PumpUntil([&] { return rowText("beta").find("12") != std::string::npos; }, 10s)) << rowText("beta");
  // A growth has its sign, as its percentage has.
  EXPECT_EQ(rowText("beta").front(), '+') << rowText("beta");
  EXPECT_EQ(rowText("gamma").rfind("-8", 0), 0u) << rowText("gamma");

  // The extension list's change columns are those of its own column set.
  auto* extensions = form->findChild<TVirtualStringTreeEx*>("ExtensionsList");
  ASSERT_TRUE(extensions);
  auto extensionsShowChanges = [&] {
    TPresenterID id;
    Ref<IViewTypeColumns> set;
    if (!TPresenterIDHelper::TryParseKey("ExtensionsList", id) ||
        !fOptions->GetListPresenterColumns()->TryGetValue(id, set))
      return false;
    Ref<IColumn> change = set->GetColumn(ScanCommandsVT(V::vt_SizeChange));
    return change && ColumnOf(extensions, change->GetCaption()) >= 0;
  };
  EXPECT_TRUE(PumpUntil(extensionsShowChanges, 10s));

  // The size-change view of the tree follows the toggle; turned off, the changes leave the lists
  // too, and turned on they come back.
  form->UpdateActions();
  EXPECT_FALSE(ShowSizeChanges(*form));
  form->Action("ShowSizeChangesAction")->trigger();
  EXPECT_TRUE(ShowSizeChanges(*form));
  EXPECT_TRUE(form->Action("ShowSizeChangesAction")->isChecked());
  form->Action("ShowSizeChangesAction")->trigger();
  EXPECT_FALSE(fOptions->GetCompareAdjustView().Contains(C::cacGrowthInTree));
  EXPECT_TRUE(PumpUntil(
      [&] {
        return ColumnOf(details, caption(V::vt_SizeChange)) < 0 &&
               ColumnOf(details, caption(V::vt_SizeChangePercent)) < 0 && !extensionsShowChanges();
      },
      10s));
  form->Action("ShowSizeChangesAction")->trigger();
  EXPECT_TRUE(ShowSizeChanges(*form));
  EXPECT_TRUE(
      PumpUntil([&] { return ColumnOf(details, caption(V::vt_SizeChange)) >= 0 && extensionsShowChanges(); }, 10s));

  // A later scan that was not compared shows no change columns, in no list; the compared one
  // shows them again.
  form->ScanPaths({fTree.At("alpha") + "/"});
  ASSERT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    Ref<IHierarchicalRoot> shown = form->CurrentRoot();
    return shown && shown != root && Idle(shown);
  }));
  EXPECT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return ColumnOf(details, caption(V::vt_SizeChange)) < 0 &&
           ColumnOf(details, caption(V::vt_SizeChangePercent)) < 0 && !extensionsShowChanges();
  }, 10s));
  form->PresenterManager()->SetCurrentHierarchicalObject(root->GetHierarchicalObject());
  EXPECT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return ColumnOf(details, caption(V::vt_SizeChange)) >= 0 && extensionsShowChanges();
  }, 10s));

  // Closed while the compared scan is shown, the window leaves the options it saves without them.
  form->close();
  form.reset();
  EXPECT_FALSE(visible(V::vt_SizeChange));
  EXPECT_FALSE(visible(V::vt_SizeChangePercent));
}

TEST_F(ScanCommands, WithoutAComparisonTheSizeChangeToggleAsksAndCancelChangesNothing) {
  auto form = Open({Root()});
  fOptions->SetCompareAdjustView({C::cacGrowthColumns, C::cacDoNotAskAgain});
  fUser->Answer = mrCustomButtonBase + 2;
  form->Action("ShowSizeChangesAction")->trigger();
  ASSERT_EQ(fUser->Texts.size(), 1u);
  EXPECT_NE(fUser->Texts[0].find("Compare scan data now?"), std::string::npos) << fUser->Texts[0];
  EXPECT_NE(fUser->Texts[0].find("Compare with XML"), std::string::npos);
  // Without a snapshot provider the snapshot choice and commands are not offered.
  EXPECT_EQ(fUser->Texts[0].find("snapshot"), std::string::npos) << fUser->Texts[0];
  EXPECT_FALSE(form->Action("CompareSnapshotAction")->isVisible());
  EXPECT_FALSE(form->Action("CreateSnapshotAction")->isVisible());
  EXPECT_FALSE(form->CurrentRoot()->GetState().Contains(TRootState::rsCompared));
  EXPECT_EQ(fOptions->GetCompareAdjustView(), (TVisibleChangesAfterCompare{C::cacGrowthColumns, C::cacDoNotAskAgain}));
  form->close();
}

TEST_F(ScanCommands, ComparingWithAnotherPathShowsTheDifferences) {
  fTree.Dir("copy");
  fTree.File("copy/b.bin", 4096);
  auto form = Open({fTree.At("beta") + "/"});
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  TScanCommandPrompts prompts;
  prompts.ChoosePath = [&](const std::string&, std::string& pPath) {
    pPath = fTree.At("copy");
    return true;
  };
  SetScanCommandPrompts(prompts);
  fOptions->SetCompareAdjustView({C::cacGrowthColumns, C::cacDoNotAskAgain});
  form->Action("CompareWithPathAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return root->GetState().Contains(TRootState::rsCompared) && Idle(root); }))
      << fUser->All();
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_SizeChange)), 4096);
  form->close();
}

// A saved scan opened and compared with its own folder reads the growth from the saved state to
// the folder as it is now: the same growth per folder that comparing a fresh scan with the saved
// file gives.
TEST_F(ScanCommands, ComparingWithTheScansOwnFolderGivesTheGrowthOfTheSavedScanCompare) {
  std::string file;
  {
    auto scanned = Open({Root()});
    file = SaveScan(*scanned, "before.xml");
    scanned->close();
  }
  // Whole blocks, so that size and size on disk agree: beta grows by 12 KiB, gamma loses 8 KiB.
  fTree.File("beta/new.bin", 12288);
  fs::remove(fTree.At("gamma/g.bin"));
  fOptions->SetCompareAdjustView({C::cacGrowthColumns, C::cacDoNotAskAgain});
  struct TCase {
    const char* Folder;
    int64_t Change;
  };
  const TCase cases[] = {{"alpha", 0}, {"beta", 12288}, {"gamma", -8192}};
  auto growth = [&](const Ref<IHierarchicalRoot>& pRoot) {
    std::map<std::string, int64_t> result;
    for (const TCase& c : cases)
      result[c.Folder] = Folder(pRoot, c.Folder)->GetPlainValue(ScanCommandsVT(V::vt_SizeChange));
    result["(root)"] = pRoot->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_SizeChange));
    // A file that stayed as it was did not grow.
    if (Ref<IHierarchicalElement> file = Query<IHierarchicalElement>(
            pRoot->FindElementByPath(fTree.At("top.txt"), false, {THierarchicalObjectType::htFile}, nullptr)))
      result["top.txt"] = file->GetPlainValue(ScanCommandsVT(V::vt_SizeChange));
    return result;
  };

  // With the saved file: a fresh scan of the folder compared with it.
  std::map<std::string, int64_t> withFile;
  {
    auto form = Open({Root()});
    Ref<IHierarchicalRoot> root = form->CurrentRoot();
    ChooseFile(file);
    form->Action("CompareIndexFileAction")->trigger();
    ASSERT_TRUE(PumpUntil([&] { return root->GetState().Contains(TRootState::rsCompared) && Idle(root); }))
        << fUser->All();
    withFile = growth(root);
    form->close();
  }

  // With the path: the saved scan opened, then compared with the folder it was made of.
  auto form = Open({});
  ChooseFile(file);
  form->Action("LoadXMLAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentRoot() && Idle(form->CurrentRoot()); }, 30s)) << fUser->All();
  Ref<IHierarchicalRoot> saved = form->CurrentRoot();
  TScanCommandPrompts prompts;
  prompts.ChoosePath = [&](const std::string&, std::string& pPath) {
    pPath = fTree.Path();
    return true;
  };
  SetScanCommandPrompts(prompts);
  form->UpdateActions();
  form->Action("CompareWithPathAction")->trigger();
  Ref<IHierarchicalRoot> compared;
  ASSERT_TRUE(PumpUntil(
      [&] {
        form->UpdateActions();
        compared = form->CurrentRoot();
        return compared && compared->GetState().Contains(TRootState::rsCompared) && Idle(compared);
      },
      60s))
      << fUser->All();
  const std::map<std::string, int64_t> withPath = growth(compared);
  for (const TCase& c : cases) EXPECT_EQ(withPath.at(c.Folder), c.Change) << c.Folder;
  EXPECT_EQ(withPath.at("(root)"), 12288 - 8192);
  EXPECT_EQ(withPath.count("top.txt") ? withPath.at("top.txt") : -1, 0);
  EXPECT_EQ(withPath, withFile);
  // The saved scan stays as it was read.
  EXPECT_FALSE(saved->GetState().Contains(TRootState::rsDisposed));
  EXPECT_EQ(saved->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_Size)),
            64 * 1024 + 4096 + 8192 + 8192 + 100);
  form->close();
}

// The user's road through the folder box and the folder browser: a recently scanned folder is
// picked from the box's list and scanned, then compared with a folder chosen in the browser. Under
// Xvfb with KIV_SCREENSHOT_DIR set (docs/screenshot-folder-box.sh) the open list and the browser
// are saved as pictures.
TEST_F(ScanCommands, ARecentFolderPickedInTheFolderBoxIsComparedWithAFolderChosenInTheBrowser) {
  fTree.Dir("copy");
  fTree.File("copy/b.bin", 4096);
  const std::string beta = fTree.At("beta");
  fOptions->AddRecentlyScannedPath(beta);
  fOptions->SetCompareAdjustView({C::cacGrowthColumns, C::cacDoNotAskAgain});
  const char* pictures = std::getenv("KIV_SCREENSHOT_DIR");
  const bool takePictures = pictures && QGuiApplication::platformName() == "xcb";
  auto picture = [&](const char* pName) {
    if (!takePictures) return;
    QTest::qWait(400);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(pictures) + "/" + pName);
  };
  auto form = Open({});
  if (takePictures) form->showMaximized();
  auto* box = form->findChild<TKivFolderCombo*>("FolderCombo");
  ASSERT_TRUE(box);
  ASSERT_TRUE(PumpUntil([&] { return !box->IsPopulating() && box->IndexOfPath("/") >= 0; }));
  box->setFocus();
  QTest::keyClick(box, Qt::Key_F4);
  ASSERT_TRUE(PumpUntil([&] { return box->IndexOfPath(beta) >= 0 && !box->IsPopulating(); }));
  picture("folder-box-open.png");
  box->hidePopup();
  const int index = box->IndexOfPath(beta);
  box->setCurrentIndex(index);
  emit box->activated(index);
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentRoot() && Idle(form->CurrentRoot()) && form->CurrentNode(); }));
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  EXPECT_EQ(root->GetPath(), beta + "/");

  // The scan-target dialog: the user types the other folder and confirms.
  bool browsed = false;
  int waits = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TScanTargetPopup*>(QApplication::activeModalWidget());
    if (!dialog || browsed) return;
    // The Directory page selects the start folder in the background.
    if (dialog->FileSystemShellTree()->SelectedFolder() != beta && ++waits < 100) return;
    browsed = true;
    EXPECT_EQ(dialog->TitleLabel()->text().toStdString(), "Select a scan target for comparison");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Scan comparison");
    EXPECT_EQ(dialog->FileSystemShellTree()->SelectedFolder(), beta) << "starts at the scanned folder";
    EXPECT_FALSE(dialog->findChild<QWidget*>("NavigationPanelSuggested")->isVisibleTo(dialog));
    picture("folder-browser.png");
    QLineEdit* edit = dialog->ScanTargetURLEdit();
    edit->setFocus();
    edit->clear();
    test::TypeText(edit, QString::fromStdString(fTree.At("copy")));
    dialog->ScanNowButton()->click();
  });
  user.start(50);
  form->UpdateActions();
  ASSERT_TRUE(form->Action("CompareWithPathAction")->isEnabled());
  form->Action("CompareWithPathAction")->trigger();
  user.stop();
  EXPECT_TRUE(browsed) << fUser->All() << " " << root->GetPath();
  ASSERT_TRUE(PumpUntil([&] { return root->GetState().Contains(TRootState::rsCompared) && Idle(root); }))
      << fUser->All();
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_SizeChange)), 4096);
  form->close();
}

// The user's road to a snapshot: a folder of a btrfs volume is scanned, "Compare with snapshot"
// lists the folder's snapshot in the form, and the scan is compared with the chosen one. Under
// Xvfb with KIV_SCREENSHOT_DIR set (docs/screenshot-snapshots.sh) the form is saved as a picture.
TEST_F(ScanCommands, ABtrfsFolderIsComparedWithTheSnapshotChosenInTheForm) {
  test::TBtrfsImage volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
  ASSERT_TRUE(test::RunProgram({"btrfs", "-q", "subvolume", "create", volume.At("data")}));
  fs::create_directories(volume.At("data/docs"));
  std::ofstream(volume.At("data/docs/kept.bin")) << std::string(4096, 'k');
  // Whole blocks, so that sizes and allocated sizes change alike.
  std::ofstream(volume.At("data/docs/grows.bin")) << std::string(4096, 'g');
  ASSERT_TRUE(test::RunProgram({"btrfs", "-q", "subvolume", "snapshot", "-r", volume.At("data"), volume.At("data@monday")}));
  std::ofstream(volume.At("data/docs/grows.bin"), std::ios::trunc) << std::string(12288, 'g');
  std::ofstream(volume.At("data/docs/new.bin")) << std::string(8192, 'n');
  fOptions->SetCompareAdjustView({C::cacGrowthColumns, C::cacDoNotAskAgain});

  auto form = Open({volume.At("data") + "/"});
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  // Offered once the providers were asked in the background.
  ASSERT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return form->Action("CompareSnapshotAction")->isVisible();
  }));
  EXPECT_TRUE(form->Action("CreateSnapshotAction")->isVisible());
  ASSERT_TRUE(form->Action("CompareSnapshotAction")->isEnabled());

  bool chosen = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TShadowCopyForm*>(QApplication::activeModalWidget());
    if (!dialog || chosen) return;
    auto* list = dialog->findChild<TShadowCopyListView*>("ShadowCopyListView");
    auto* compare = dialog->findChild<QPushButton*>("CompareBtn");
    ASSERT_TRUE(list && compare);
    if (list->Querying() || list->topLevelItemCount() == 0) {
      EXPECT_FALSE(compare->isEnabled());
      return;
    }
    chosen = true;
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(dialog->findChild<QLabel*>("HeaderCaption")->text().toStdString(), "Compare with snapshot");
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(compare->isEnabled());
    if (*test::WhyNoPictures() == 0) test::SavePicture(*dialog, "snapshot-form.png");
    compare->click();
  });
  user.start(50);
  form->Action("CompareSnapshotAction")->trigger();
  user.stop();
  ASSERT_TRUE(chosen) << fUser->All();
  ASSERT_TRUE(PumpUntil([&] { return root->GetState().Contains(TRootState::rsCompared) && Idle(root); }))
      << fUser->All();
  // The grown file and the new one are the changes.
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(ScanCommandsVT(V::vt_SizeChange)), 8192 + 8192);
  Ref<IHierarchicalElement> docs = Folder(root, "docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->GetPlainValue(ScanCommandsVT(V::vt_SizeChange)), 8192 + 8192);

  // "Create snapshot": a read-only snapshot of the folder's subvolume beside it.
  auto snapshotsBeside = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(volume.At("")))
      count += entry.path().filename().string().starts_with("data@") ? 1 : 0;
    return count;
  };
  fUser->Texts.clear();
  ASSERT_TRUE(form->Action("CreateSnapshotAction")->isVisible());
  form->Action("CreateSnapshotAction")->trigger();
  EXPECT_TRUE(PumpUntil([&] { return snapshotsBeside() == 2; }, 20s)) << fUser->All();
  PumpUntil([] { return false; }, 300ms);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
  // What the tool refuses is shown in its words, and it is not run again with other rights.
  std::atomic<int> runs{0};
  TCustomShadowCopyProvider::SetToolRunner([&](const std::vector<std::string>& pArgv) {
    ++runs;
    TSnapshotToolResult refused;
    refused.Started = true;
    refused.ExitCode = 1;
    refused.Errors = {"ERROR: cannot snapshot '" + pArgv.back() + "': Operation not permitted"};
    return refused;
  });
  form->Action("CreateSnapshotAction")->trigger();
  const bool shown = PumpUntil([&] { return !fUser->Texts.empty(); }, 20s);
  TCustomShadowCopyProvider::SetToolRunner(nullptr);
  ASSERT_TRUE(shown);
  EXPECT_NE(fUser->Texts[0].find("Failed to create snapshot."), std::string::npos) << fUser->All();
  EXPECT_NE(fUser->Texts[0].find("Operation not permitted"), std::string::npos) << fUser->All();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(snapshotsBeside(), 2);
  form->close();
}

// The history database of the test, in the tree's output folder, read back through SQLite.
class HistoryCommands : public ScanCommands {
protected:
  void SetUp() override {
    ScanCommands::SetUp();
    fHistoryOptions = Make<TScanHistoryOptions>();
    fHistoryOptions->ScanHistoryDatabase = Out() + "/history.sqlite";
    fHistoryOptions->ScanHistoryFile = Out() + "/history.xml";
    SetScanHistoryOptions(fHistoryOptions);
    RegisterHistoryDocument();
  }
  void TearDown() override {
    Ref<IHistoryDocument> document;
    if (TKivGlobalContainer::TryResolve<IHistoryDocument>(document) && document) {
      if (Ref<IDisposable> disposable = Query<IDisposable>(document)) disposable->Dispose();
      TKivGlobalContainer::ReleaseSingletonObject(Ref<IInterface>(document));
    }
    SetScanHistoryOptions(nullptr);
    ScanCommands::TearDown();
  }
  // The dates of the recorded scans, oldest first.
  std::vector<double> ScanDates() const {
    std::vector<double> dates;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(fHistoryOptions->ScanHistoryDatabase.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT DATE FROM SCANS ORDER BY DATE", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        dates.push_back(sqlite3_column_double(statement, 0));
      sqlite3_finalize(statement);
    } else {
      ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return dates;
  }
  Ref<TScanHistoryOptions> fHistoryOptions;
};

TEST_F(HistoryCommands, PurgingRemovesTheEntriesBeforeTheChosenDayFromTheDatabase) {
  auto form = Open({Root()});
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  Ref<IHistoryDocument> history = TKivGlobalContainer::Resolve<IHistoryDocument>();
  // The command reads the date again: at midnight it would be another day than the test's.
  test::TFixedClock clock;
  const TDateTime today = Today();
  for (double daysAgo : {3.0, 1.0, 0.0})
    history->WriteToHistory(root, Ref<IMetaDataFormatter>(root->GetHierarchicalObject()), today - daysAgo + 0.5);
  ASSERT_EQ(ScanDates().size(), 3u);
  std::vector<double> before = ScanDates();

  form->UpdateActions();
  ASSERT_TRUE(form->Action("HistoryPurgeOldDataAction")->isEnabled());
  TScanCommandPrompts prompts;
  std::string asked;
  prompts.ChooseDate = [&](const std::string&, const std::string& pPrompt, TDateTime& pDate) {
    asked = pPrompt;
    EXPECT_EQ(pDate, today) << "today is preselected";
    pDate = today - 1 + 0.9; // yesterday, late in the day: the whole day is kept
    return true;
  };
  SetScanCommandPrompts(prompts);
  form->Action("HistoryPurgeOldDataAction")->trigger();
  EXPECT_NE(asked.find(root->GetPath()), std::string::npos) << asked;
  EXPECT_EQ(ScanDates(), (std::vector<double>{before[1], before[2]}));
  EXPECT_EQ(history->GetHistoryCount(root), 2);

  // Cancelling the date keeps everything.
  prompts.ChooseDate = [](const std::string&, const std::string&, TDateTime&) { return false; };
  SetScanCommandPrompts(prompts);
  form->Action("HistoryPurgeOldDataAction")->trigger();
  EXPECT_EQ(ScanDates().size(), 2u);
  form->close();
}

TEST(ScanPathFiles, EachPathOnceInSortedOrder) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Paths;
  };
  for (const TCase& c : std::vector<TCase>{
           {"/b\n/a\n/b\n", {"/a", "/b"}},
           {"\xEF\xBB\xBF/data\r\n\r\n  \r\n/data \r\n", {"/data"}},
           {"D:\\Data\r\nd:\\data\r\n", {"D:\\Data"}},
           {"/Data\n/data\n", {"/Data", "/data"}},
           {"", {}},
       })
    EXPECT_EQ(ScanPathsOfText(c.Text), c.Paths) << ::testing::PrintToString(c.Text);
}

TEST_F(ScanCommands, ImportedScanPathFilesAreScannedAndABadFileIsReported) {
  auto form = Open({});
  std::string list = Out() + "/paths.txt";
  std::ofstream(list) << fTree.At("beta") << "\r\n" << fTree.At("alpha") << "\r\n" << fTree.At("beta") << "\r\n";
  ChooseFile(list);
  form->Action("ImportScanPathsFromFile")->trigger();
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*form);
    return roots.size() == 2 && std::all_of(roots.begin(), roots.end(), Idle);
  })) << fUser->All();
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();

  ChooseFile(Out() + "/missing.txt");
  form->Action("ImportScanPathsFromFile")->trigger();
  ASSERT_EQ(fUser->Texts.size(), 1u);
  EXPECT_NE(fUser->Texts[0].find("Error loading file: "), std::string::npos) << fUser->Texts[0];
  EXPECT_EQ(RootsOf(*form).size(), 2u);
  form->close();
}

TEST_F(ScanCommands, TheDriveListForgetsAddedPathsAndKeepsRemovedDrivesAway) {
  std::vector<std::string>& added = fOptions->AdditionalDrivesForDriveList();
  const std::vector<std::string> savedAdded = added;
  added = {"\\\\server\\share", fTree.At("alpha")};
  fOptions->DriveListExcludes().Clear();
  auto form = Open({});
  auto* list = form->findChild<TKivDriveList*>("DriveList");
  ASSERT_TRUE(list);
  auto rowOf = [&](const std::string& pPath) {
    auto items = list->Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->Path == pPath) return static_cast<int>(i);
    return -1;
  };
  auto select = [&](const std::string& pPath) { list->SetSelected(list->DriveItem(pPath)->Node, true); };
  ASSERT_GE(rowOf("/"), 0) << "the root file system is listed";
  ASSERT_GE(rowOf("\\\\server\\share"), 0);
  // Shorter paths first: the volumes before the added folder.
  EXPECT_LT(rowOf("/"), rowOf(fTree.At("alpha")));

  form->UpdateActions();
  EXPECT_FALSE(form->Action("RemoveFromDriveListAction")->isEnabled());
  select("\\\\server\\share");
  select(fTree.At("alpha"));
  form->UpdateActions();
  EXPECT_TRUE(form->Action("RemoveFromDriveListAction")->isEnabled());
  form->Action("RemoveFromDriveListAction")->trigger();
  EXPECT_EQ(rowOf("\\\\server\\share"), -1);
  EXPECT_TRUE(added.empty());
  EXPECT_FALSE(fOptions->DriveListExcludes().ContainsPath("\\\\server\\share"));
  EXPECT_TRUE(fOptions->DriveListExcludes().ContainsPath(fTree.At("alpha")));

  // A refilled list leaves the removed path out; double-clicking a drive scans it.
  added = {fTree.At("beta")};
  form->close();
  auto again = Open({});
  list = again->findChild<TKivDriveList*>("DriveList");
  EXPECT_EQ(rowOf(fTree.At("alpha")), -1);
  ASSERT_GE(rowOf(fTree.At("beta")), 0);
  list->ClearSelection();
  EXPECT_TRUE(list->OnDoubleClick(list->DriveItem(fTree.At("beta"))->Node, false));
  EXPECT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*again);
    return roots.size() == 1 && Idle(roots[0]);
  }));
  again->close();
  added = savedAdded;
  fOptions->DriveListExcludes().Clear();
}

// A tmpfs below the test's folder, gone with the object; not mounted without root.
class TTestMount {
public:
  TTestMount(const std::string& pPath, const char* pSize, size_t pFill) : fPath(pPath) {
    fs::create_directories(fPath);
    fMounted = mount("tmpfs", fPath.c_str(), "tmpfs", 0, (std::string("size=") + pSize).c_str()) == 0;
    if (fMounted && pFill > 0) std::ofstream(fPath + "/fill", std::ios::binary) << std::string(pFill, 'x');
  }
  ~TTestMount() {
    if (fMounted) umount2(fPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
  bool fMounted = false;
};

// Every volume but the given ones is kept out of the drive list meanwhile.
std::vector<std::string> OtherVolumes(const std::vector<std::string>& pKept) {
  std::vector<std::string> others;
  for (const TMountEntry& volume : TMountTable::GetVolumes())
    if (std::find(pKept.begin(), pKept.end(), volume.MountPoint) == pKept.end()) others.push_back(volume.MountPoint);
  return others;
}

TEST_F(ScanCommands, TheDriveListSortedByFreeSpaceScansTheFullestOnADoubleClick) {
  TTestMount roomy(Out() + "/roomy", "4m", 512 * 1024), full(Out() + "/full", "4m", 3 * 1024 * 1024);
  if (!roomy.Mounted() || !full.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  fOptions->DriveListExcludes().Clear();
  fOptions->DriveListExcludes().AddStrings(OtherVolumes({roomy.Path(), full.Path()}));
  const bool shown = fOptions->GetShowDrivesPanel();
  fOptions->SetShowDrivesPanel(false);
  auto form = Open({});
  auto* list = form->findChild<TKivDriveList*>("DriveList");
  ASSERT_TRUE(list);
  EXPECT_FALSE(form->findChild<QWidget*>("DriveListPanel")->isVisible());
  form->Action("ShowDrivesPanelAction")->trigger();
  EXPECT_TRUE(form->Action("ShowDrivesPanelAction")->isChecked());
  ASSERT_TRUE(PumpUntil([&] { return list->isVisible() && list->ItemCount() == 2 && !list->IsPopulating(); }));

  // The header's Free column sorts; the fullest drive comes first.
  QHeaderView* header = list->header();
  const int free = ColumnOf(list, "Free");
  ASSERT_GE(free, 0);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(free) + 5, header->height() / 2));
  ASSERT_EQ(list->Items().front()->Path, full.Path());
  EXPECT_TRUE(list->Header()->ShowsSortGlyph(free, true));
  // Ticked drives are what "Scan selected drive" scans when any are ticked.
  list->SetItemChecked(*list->DriveItem(roomy.Path()), true);
  form->UpdateActions();
  EXPECT_TRUE(form->Action("ScanSelectedDriveAction")->isEnabled());

  // A double click on its row scans it.
  const QRect row = list->visualRect(list->IndexOf(list->Items().front()->Node, 0));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center() + QPoint(20, 0));
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*form);
    return roots.size() == 1 && Idle(roots[0]);
  }));
  EXPECT_EQ(ExcludeTrailingDelimiterKeepRoot(RootsOf(*form)[0]->GetPath()), full.Path());
  form->close();
  fOptions->SetShowDrivesPanel(shown);
  fOptions->DriveListExcludes().Clear();
}

// The picture of the main window with the drive list for people: run by
// docs/screenshot-drive-list.sh under Xvfb, skipped elsewhere.
TEST_F(ScanCommands, DriveListScreenshot) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  // Three levels of the bar: roomy, below the warning level and below the error level.
  TTestMount roomy(Out() + "/backup", "64m", 20 << 20), warn(Out() + "/media", "64m", 60 << 20),
      error(Out() + "/scratch", "64m", 63 << 20);
  fOptions->DriveListExcludes().Clear();
  const bool shown = fOptions->GetShowDrivesPanel();
  fOptions->SetShowDrivesPanel(true);
  auto form = Open({Root()});
  form->resize(1280, 720);
  form->move(0, 0);
  auto* list = form->findChild<TKivDriveList*>("DriveList");
  ASSERT_TRUE(list);
  if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) options->WriteInteger("DriveList.Height", 260);
  if (auto* left = form->findChild<TKivSplitter*>("LeftPanel")) left->SetPaneSize(1, 260);
  ASSERT_TRUE(PumpUntil([&] { return !list->IsPopulating(); }));
  list->SetItemChecked(*list->Items().front(), true);
  test::SavePicture(*form, "drive-list.png");
  form->close();
  fOptions->SetShowDrivesPanel(shown);
}

TEST_F(ScanCommands, ServerNamesForAllSharesAreCheckedFirst) {
  auto form = Open({});
  struct TCase {
    std::string Typed;
    std::string Message; // empty: nothing is said
  };
  for (const TCase& c : std::vector<TCase>{
           {"\\\\Server", ""},
           {"", ""},
           {"\\\\fileserver\\share", "\"\\\\fileserver\\share\" is not a valid server path."},
       }) {
    fUser->Texts.clear();
    TScanCommandPrompts prompts;
    prompts.QueryString = [&](const std::string&, const std::string&, std::string& pValue) {
      EXPECT_EQ(pValue, "\\\\Server");
      pValue = c.Typed;
      return true;
    };
    SetScanCommandPrompts(prompts);
    form->Action("AddAllSharesServerAction")->trigger();
    if (c.Message.empty()) {
      EXPECT_TRUE(fUser->Texts.empty()) << c.Typed << ": " << fUser->All();
    } else {
      ASSERT_EQ(fUser->Texts.size(), 1u) << c.Typed;
      EXPECT_NE(fUser->Texts[0].find(c.Message), std::string::npos) << fUser->Texts[0];
    }
  }
  // A bare name is taken as a server; here no source lists a server's shares, which is said.
  fUser->Texts.clear();
  TScanCommandPrompts prompts;
  prompts.QueryString = [](const std::string&, const std::string&, std::string& pValue) {
    pValue = "fileserver";
    return true;
  };
  SetScanCommandPrompts(prompts);
  form->Action("AddAllSharesServerAction")->trigger();
  EXPECT_EQ(fUser->All().find("not a valid server path"), std::string::npos) << fUser->All();
  form->close();
}

TEST_F(ScanCommands, PathsOnTheClipboardJoinTheDriveList) {
  std::vector<std::string>& added = fOptions->AdditionalDrivesForDriveList();
  const std::vector<std::string> savedAdded = added;
  added.clear();
  auto form = Open({});
  auto* list = form->findChild<TKivDriveList*>("DriveList");
  ASSERT_TRUE(list);
  // The rows of the test's own folders: the machine's drives may come and go meanwhile (other
  // tests mount file systems).
  auto rowsOfTheTree = [&] {
    std::vector<std::string> paths;
    for (TKivCheckableListItem* item : list->Items())
      if (item->Path.starts_with(fTree.Path())) paths.push_back(item->Path);
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  ASSERT_TRUE(rowsOfTheTree().empty());
  // Elsewhere in the window Ctrl+V pastes as usual: the import waits for the drive list's focus.
  QApplication::setActiveWindow(form.get());
  form->findChild<QWidget*>("DetailsList")->setFocus();
  form->UpdateActions();
  EXPECT_FALSE(form->Action("ImportPathsFromClipboard")->isEnabled());
  list->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return list->hasFocus(); }, 5s));
  form->UpdateActions();
  ASSERT_TRUE(form->Action("ImportPathsFromClipboard")->isEnabled());
  QApplication::clipboard()->setText(QString::fromStdString(fTree.At("alpha") + "\n" + fTree.At("missing") + "\r\n" +
                                                            fTree.At("gamma") + "\n"));
  form->Action("ImportPathsFromClipboard")->trigger();
  const std::vector<std::string> imported{fTree.At("alpha"), fTree.At("gamma")};
  EXPECT_EQ(rowsOfTheTree(), imported);
  EXPECT_EQ(added, imported);
  ASSERT_EQ(fUser->Texts.size(), 1u);
  EXPECT_NE(fUser->Texts[0].find("A total number of 2 path(s) has been imported from clipboard."), std::string::npos);

  QApplication::clipboard()->setText("no path here");
  form->Action("ImportPathsFromClipboard")->trigger();
  ASSERT_EQ(fUser->Texts.size(), 2u);
  EXPECT_NE(fUser->Texts[1].find("Clipboard does not contain any valid paths."), std::string::npos);

  // A file, a listed folder and a folder that is gone add nothing, and that is said.
  QApplication::clipboard()->setText(QString::fromStdString(fTree.At("top.txt") + "\n" + fTree.At("alpha") + "\n" +
                                                            fTree.At("missing")));
  form->Action("ImportPathsFromClipboard")->trigger();
  ASSERT_EQ(fUser->Texts.size(), 3u);
  EXPECT_NE(fUser->Texts[2].find("A total number of 0 path(s) has been imported from clipboard."), std::string::npos)
      << fUser->Texts[2];
  EXPECT_EQ(rowsOfTheTree(), imported);
  form->close();
  added = savedAdded;
}

TEST_F(ScanCommands, RecentTargetsAreOfferedAndTheListCanBeCleared) {
  auto form = Open({Root()});
  ASSERT_FALSE(fOptions->RecentlyScannedPaths().empty());
  QMenu* menu = form->Action("RecentlyScannedAction")->menu();
  ASSERT_TRUE(menu);
  emit menu->aboutToShow();
  QList<QAction*> entries = menu->actions();
  ASSERT_GE(entries.size(), 2);
  EXPECT_EQ(entries.back()->text().toStdString(), "*** Clear list ***");
  EXPECT_EQ(entries.front()->text().toStdString(), fOptions->RecentlyScannedPaths().front());
  entries.back()->trigger();
  EXPECT_TRUE(fOptions->RecentlyScannedPaths().empty());
  EXPECT_FALSE(form->Action("RecentlyScannedAction")->isEnabled());
  form->close();
}

} // namespace

// Refreshing a scan builds a new tree and removing a scan disposes its root: once the window has
// caught up, nothing it keeps (views, lists, charts, history) holds a node of the old tree, its
// top included, and every node is out of the tree, so the tree's memory goes.
TEST_F(ScanCommands, ARefreshedOrRemovedScanLeavesNothingHoldingItsOldTree) {
  for (const char* command : {"UpdateAction", "RemoveFromVastmereAction"}) {
    SCOPED_TRACE(command);
    auto form = Open({Root()});
    // Not held here: a removed root goes with its last reference, and its tree with it.
    Ref<IHierarchicalRoot> root = form->CurrentRoot();
    ASSERT_TRUE(root);
    // The views show the tree's folders: the root and one branch with its children.
    Ref<IHierarchicalElement> alpha = Folder(root, "alpha");
    ASSERT_TRUE(alpha);
    form->PresenterManager()->SetCurrentHierarchicalObject(alpha);
    PumpUntil([] { return false; }, 300ms);
    std::vector<Ref<IFolderData>> nodes;
    std::function<void(const Ref<IFolderData>&)> collect = [&](const Ref<IFolderData>& pNode) {
      nodes.push_back(pNode);
      for (const Ref<IFolderData>& child : pNode->SubItemsSnapshot()) collect(child);
    };
    collect(Query<IFolderData>(root->GetHierarchicalObject()));
    alpha = nullptr;
    ASSERT_GE(nodes.size(), 6u);
    const bool refresh = std::string(command) == "UpdateAction";
    if (!refresh) root = nullptr;
    form->Action(command)->trigger();
    auto heldElsewhere = [&] {
      std::string held;
      for (const Ref<IFolderData>& node : nodes)
        if (auto* object = dynamic_cast<TInterfacedObject*>(node.Get()); object && object->RefCount() > 1)
          held += node->GetObjectName() + " (" + std::to_string(object->RefCount() - 1) + ") ";
      return held;
    };
    EXPECT_TRUE(PumpUntil([&] {
      if (refresh ? !(Idle(root) && root->GetHierarchicalObject().Get() != nodes.front().Get()) : !RootsOf(*form).empty())
        return false;
      return heldElsewhere().empty();
    }, 20s)) << heldElsewhere();
    for (const Ref<IFolderData>& node : nodes) {
      EXPECT_FALSE(node->GetParentFolder()) << node->GetObjectName();
      EXPECT_FALSE(node->GetSubItems()) << node->GetObjectName();
    }
    form->close();
  }
}
