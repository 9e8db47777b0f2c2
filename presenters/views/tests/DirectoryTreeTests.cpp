// The directory tree over real scans of temporary trees, on an offscreen control: the rows, their
// order and texts equal the scan while it runs and after it, expand-to-level and the search open
// and find what they should, and the tree follows a refresh of the disk.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "presenters/views/tests/ViewsTestSupport.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "ui/controls/Kiv.UI.FindDialog.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.TaskbarProgress.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QStyle>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <map>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
using V = TViewType;
using H = THierarchicalObjectType;

namespace {

std::string Trimmed(std::string pText) {
  pText.erase(0, pText.find_first_not_of(' '));
  return pText;
}

class DirectoryTree : public ::testing::Test {
protected:
  void SetUp() override {
    if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
    RegisterFileSystemRoots();
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fOptions->SetSizeUnit(TSizeUnit::suByte);
    fOptions->SetViewMode(VT(V::vt_Size));
    fOptions->SetSortBy(VT(V::vt_Size));
    fOptions->SetShowInidcatorBarsInTree(true);
    fOptions->SetFilesInTree(false);
    // Sizes chosen so every folder differs from its siblings; "[Files]" of the root is 3000.
    Add("photos/2024/a.jpg", 40000);
    Add("photos/2024/b.jpg", 30000);
    Add("photos/2023/c.jpg", 20000);
    Add("photos/deep/er/still/x.png", 5000);
    Add("music/album one/t1.flac", 25000);
    Add("music/album two/t2.flac", 9000);
    Add("docs/letter.txt", 1200);
    Add("docs/report final.pdf", 8800);
    Add("empty/.keep", 0);
    Add("notes.txt", 1000);
    Add("todo.txt", 2000);
    fRoots = Make<TDSMCustomRoots>();
    fView.resize(700, 500);
    fPresenter = Make<TDirectoryTreePresenterVirtualTree>(&fView, Ref<IScanRoots>(fRoots), nullptr,
                                                          TMediaSettings::ScantreePresenterID());
  }
  void TearDown() override {
    fPresenter->Dispose();
    fRoots->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }

  void Add(const std::string& pPath, size_t pBytes) {
    fTree.Dir(std::filesystem::path(pPath).parent_path().string());
    fTree.File(pPath, pBytes);
  }
  Ref<IHierarchicalRoot> ScanAndWait() {
    Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(fTree.Path() + "/", Ref<IScanRoots>(fRoots), false);
    EXPECT_TRUE(root);
    EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return ScanEnded(root.Get()); }, std::chrono::seconds(60)));
    // The finish and the last reports reach the tree through the main-thread queue.
    TMainThreadQueue::PumpUntil([] { return TMainThreadQueue::PendingCount() == 0; }, std::chrono::seconds(5));
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
    return root;
  }
  // A grouped scan leaves its post-scan steps to the group: its end shows in its state.
  bool ScanEnded(IHierarchicalRoot* pRoot) {
    if (fWaiter.Finished(pRoot)) return true;
    TRootStates states = pRoot->GetState();
    return fGrouped && states.Contains(TRootState::rsScanFinished) && !states.Contains(TRootState::rsScanning);
  }
  PVirtualNode Child(PVirtualNode pParent, const std::string& pName) {
    for (PVirtualNode child : pParent->Children)
      if (auto element = fPresenter->ElementOf(child); element && element->GetFormattedString(VT(V::vt_Name)) == pName)
        return child;
    return nullptr;
  }
  // "name=value" of the children of a node in the order shown.
  std::vector<std::string> Rows(PVirtualNode pParent) {
    std::vector<std::string> rows;
    for (PVirtualNode child : pParent->Children) {
      auto element = fPresenter->ElementOf(child);
      rows.push_back(element ? element->GetFormattedString(VT(V::vt_Name)) + "=" +
                                   std::to_string(element->GetPlainValue(VT(V::vt_Size)))
                             : "?");
    }
    return rows;
  }
  std::string Size(int64_t pBytes) {
    TSizeFormat format = fOptions->GetSizeFormat();
    format.IncludeUnit = TIncludeUnit::iuAlways;
    return format.Format(pBytes);
  }

  TFixtureTree fTree;
  TSettingsScope fSettings{[] {
    TScanSettings settings = AllStatistics(5);
    settings.NoGUI = false;
    return settings;
  }()};
  TScanWaiter fWaiter;
  bool fGrouped = false;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  Ref<TDSMCustomRoots> fRoots;
  TVirtualStringTreeEx fView;
  Ref<TDirectoryTreePresenterVirtualTree> fPresenter;
};

TEST_F(DirectoryTree, AScanGrowsASortedTreeWhoseRowsAndTextsEqualTheScan) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  ASSERT_EQ(fView.GetRootNodeCount(), 1u);
  PVirtualNode top = fView.RootNode()->Children.front();
  EXPECT_TRUE(fView.GetExpanded(top));
  EXPECT_TRUE(TGenerics::IsSameObject(fPresenter->ElementOf(top), root->GetHierarchicalObject()));
  // Largest first; the root's own files are its "[Files]" node (named with their count); the empty
  // folder comes last.
  const std::vector<std::string> expected{"photos=95000", "music=34000", "docs=10000", "[2 Files]=3000", "empty=0"};
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return Rows(top) == expected; }, std::chrono::seconds(10)));
  EXPECT_EQ(Rows(top), expected);
  EXPECT_EQ(fPresenter->ElementOf(Child(top, "[2 Files]"))->GetHierarchicalObjectType(), H::htFileCollection);

  // The text is the padded value, two blanks and the name; siblings share one split position.
  PVirtualNode photos = Child(top, "photos"), docs = Child(top, "docs");
  EXPECT_EQ(Trimmed(fPresenter->GetNodeText(photos, 0)), Size(95000) + "  photos");
  EXPECT_EQ(Trimmed(fPresenter->GetNodeText(docs, 0)), Size(10000) + "  docs");
  QFont font = fView.font();
  EXPECT_EQ(fPresenter->GetSplitPosition(fPresenter->ElementOf(photos), &font),
            fPresenter->GetSplitPosition(fPresenter->ElementOf(docs), &font));
  EXPECT_THROW(fPresenter->GetSplitPosition(fPresenter->ElementOf(docs), nullptr), EInvalidArgumentValue);
  // Details columns read the element's own texts (the owner is looked up in the background, so
  // both reads may differ until it is known).
  for (int column = 1; column < static_cast<int>(fPresenter->GetColumns().size()); ++column) {
    const TShellColumnId id = fPresenter->GetColumns()[column].Column;
    EXPECT_TRUE(TMainThreadQueue::PumpUntil(
        [&] {
          return fPresenter->GetNodeText(photos, column) ==
                 TDirectoryTreePresenterVirtualTree::GetFilteredFormattedString(
                     Ref<IMetaDataFormatter>(fPresenter->ElementOf(photos)), id, fOptions->GetFilteredViewType());
        },
        std::chrono::seconds(5)))
        << fPresenter->GetColumns()[column].Caption;
  }

  // A collapsed folder has no child nodes until it opens; then they come sorted.
  EXPECT_TRUE(photos->Children.empty());
  EXPECT_TRUE(fView.HasChildren(photos));
  fPresenter->SetStateInView(fPresenter->ElementOf(photos), TViewState::vsExpanded, true);
  EXPECT_EQ(Rows(photos), (std::vector<std::string>{"2024=70000", "2023=20000", "deep=5000"}));
  // Sorting by name puts them in name order; roots keep their place.
  fPresenter->SortBy(VT(V::vt_Name));
  EXPECT_EQ(Rows(photos), (std::vector<std::string>{"2023=20000", "2024=70000", "deep=5000"}));
  EXPECT_EQ(fView.RootNode()->Children.front(), top);
}

// The reports reach the main thread after the fact: when the scan is over before the reports that
// would open the small root are applied, its finish opens it.
TEST_F(DirectoryTree, ASmallRootOpensWhenItsScanEndsBeforeItsReportsAreApplied) {
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(fTree.Path() + "/", Ref<IScanRoots>(fRoots), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return fView.GetRootNodeCount() == 1; }, std::chrono::seconds(60)));
  ASSERT_TRUE(fWaiter.WaitFor(root.Get()));
  TMainThreadQueue::PumpUntil([] { return TMainThreadQueue::PendingCount() == 0; }, std::chrono::seconds(5));
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  PVirtualNode top = fView.RootNode()->Children.front();
  EXPECT_TRUE(fView.GetExpanded(top));
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return Rows(top).size() == 5; }, std::chrono::seconds(10)));
}

// While a scan runs, the reports that follow a drain closely wait for the next one together; a
// scan's end is applied at once with what waited, and without a scan every report goes at once.
TEST_F(DirectoryTree, ReportsOfARunningScanWaitForTheNextDrainAndItsEndComesAtOnce) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  ASSERT_TRUE(Child(top, "empty") && Child(top, "docs") && Child(top, "music") && Child(top, "photos"));
  auto* scanned = dynamic_cast<TBaseRoot*>(root.Get());
  ASSERT_TRUE(scanned);
  scanned->IncludeStates({TRootState::rsScanning});
  auto report = [&](const char* pName, TElementOperation pOperation) {
    PVirtualNode node = Child(top, pName);
    ASSERT_TRUE(node) << pName;
    fPresenter->DoUpdateElement(Ref<IHierarchicalObject>(fPresenter->ElementOf(node)), pOperation);
  };
  // The drain that applies this report comes after it: the next one is due no sooner than the
  // interval after this moment.
  const auto reported = std::chrono::steady_clock::now();
  report("empty", TElementOperation::tvoRemove);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !Child(top, "empty"); }, std::chrono::seconds(10)));
  report("docs", TElementOperation::tvoRemove);
  TMainThreadQueue::CheckSynchronize();
  // Only a thread held up for longer than the interval would see the drain's time come already.
  if (std::chrono::steady_clock::now() - reported < std::chrono::milliseconds(240)) {
    EXPECT_TRUE(Child(top, "docs"));
  }
  report("music", TElementOperation::tvoRemove);
  report("photos", TElementOperation::tvoFinished);
  TMainThreadQueue::CheckSynchronize();
  EXPECT_FALSE(Child(top, "docs"));
  EXPECT_FALSE(Child(top, "music"));

  scanned->ExcludeStates({TRootState::rsScanning});
  report("photos", TElementOperation::tvoRemove);
  TMainThreadQueue::CheckSynchronize();
  EXPECT_FALSE(Child(top, "photos"));
}

// An urgent report brings the waiting drain forward; the drain it replaced must not come back
// inside the interval that follows.
TEST_F(DirectoryTree, ADrainBroughtForwardLeavesNoEarlierOneBehind) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  auto* scanned = dynamic_cast<TBaseRoot*>(root.Get());
  ASSERT_TRUE(scanned);
  // Whatever drain the scan itself left scheduled has passed.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  TMainThreadQueue::PumpUntil([&] { return std::chrono::steady_clock::now() >= settled; }, std::chrono::seconds(2));
  scanned->IncludeStates({TRootState::rsScanning});
  auto report = [&](const char* pName, TElementOperation pOperation) {
    PVirtualNode node = Child(top, pName);
    ASSERT_TRUE(node) << pName;
    fPresenter->DoUpdateElement(Ref<IHierarchicalObject>(fPresenter->ElementOf(node)), pOperation);
  };
  report("empty", TElementOperation::tvoRemove);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !Child(top, "empty"); }, std::chrono::seconds(10)));
  const auto firstDrained = std::chrono::steady_clock::now();
  report("docs", TElementOperation::tvoRemove); // deferred to the first drain's interval
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const auto urgent = std::chrono::steady_clock::now();
  report("photos", TElementOperation::tvoFinished);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !Child(top, "docs"); }, std::chrono::seconds(10)));
  report("music", TElementOperation::tvoRemove); // deferred to the urgent drain's interval
  // By now the replaced drain's time has come; the urgent drain's has not.
  const auto past = firstDrained + std::chrono::milliseconds(280);
  TMainThreadQueue::PumpUntil([&] { return std::chrono::steady_clock::now() >= past; }, std::chrono::seconds(2));
  if (std::chrono::steady_clock::now() - urgent < std::chrono::milliseconds(240)) {
    EXPECT_TRUE(Child(top, "music"));
  }
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return !Child(top, "music"); }, std::chrono::seconds(10)));
  scanned->ExcludeStates({TRootState::rsScanning});
}

// A removed root whose report waits for the main thread goes when the tree ends; on going it
// reports to the tree again, which must not wait on itself (the window hung on close).
TEST_F(DirectoryTree, ATreeEndsWhileTheOnlyReferenceToARemovedRootWaitsInItsReports) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  ASSERT_EQ(fView.RootNode()->Children.size(), 1u);
  fRoots->Remove(root);
  fWaiter.Release(root.Get());
  root = nullptr;
  fPresenter->Dispose();
  EXPECT_EQ(TDSMCustomRoots::ActiveScans(fRoots.Get()), 0);
}

// Expanding asks the tree, as a view that supports progress, for the folders below the start:
// they are the bar's maximum, under the caption that names the expansion.
TEST_F(DirectoryTree, ExpandingCountsTheFoldersBelowTheStartInItsProgress) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  auto rootElement = root->GetHierarchicalObject();
  ASSERT_TRUE(Query<ISupportsProgress>(fPresenter));
  auto progress = Make<TDummyProgressControl>();
  SetProgressControlCreator([&](TProgressDialogOptions, const TProgressDialogStrings&, TProgressParentControl) {
    return Ref<IKivProgressControl>(progress.Get());
  });
  fPresenter->ExpandToLevel(rootElement, TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false,
                                                                 {H::htFolder, H::htFileCollection}, nullptr));
  SetProgressControlCreator(nullptr);
  const int64_t folders = rootElement->GetPlainValue(VT(V::vt_Folders));
  EXPECT_GT(folders, 3);
  EXPECT_EQ(progress->GetMax(), folders);
  const std::string caption = progress->GetCaption();
  EXPECT_TRUE(caption.size() > 10 && caption.substr(caption.size() - 10) == " Expanding") << caption;
}

TEST_F(DirectoryTree, ExpandToLevelOpensOnlyTheLevelsAsked) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  auto rootElement = root->GetHierarchicalObject();
  PVirtualNode top = fView.RootNode()->Children.front();
  const double rootLevel = static_cast<double>(rootElement->GetPlainValue(VT(V::vt_DirLevel)));
  auto level = [&](double pDepth) {
    return TRecursionLevel::Create(VT(V::vt_DirLevel), rootLevel + pDepth, false, {H::htFolder, H::htFileCollection},
                                   nullptr);
  };
  fPresenter->ExpandToLevel(rootElement, level(1));
  PVirtualNode photos = Child(top, "photos");
  ASSERT_TRUE(photos);
  EXPECT_TRUE(fView.GetExpanded(top));
  EXPECT_TRUE(fView.GetExpanded(photos));
  PVirtualNode deep = Child(photos, "deep");
  ASSERT_TRUE(deep);
  EXPECT_FALSE(fView.GetExpanded(deep));
  EXPECT_FALSE(fView.GetExpanded(Child(top, "[2 Files]")));

  // Everything below: the deepest folder gets a node; collapsing to the root level closes them.
  fPresenter->ExpandToLevel(rootElement, TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false,
                                                                 {H::htFolder, H::htFileCollection}, nullptr));
  PVirtualNode er = Child(deep, "er");
  ASSERT_TRUE(er);
  EXPECT_TRUE(fView.GetExpanded(er));
  EXPECT_TRUE(Child(er, "still"));
  fPresenter->ExpandToLevel(rootElement, level(0));
  EXPECT_TRUE(fView.GetExpanded(top));
  EXPECT_FALSE(fView.GetExpanded(photos));
  EXPECT_FALSE(fView.GetExpanded(deep));
}

TEST_F(DirectoryTree, SearchFindsTheNextMatchInTreeOrderAndShowsIt) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  auto rootElement = root->GetHierarchicalObject();
  // Nested three levels under a collapsed folder: the ancestors open and the node is selected.
  ASSERT_TRUE(fPresenter->SearchDirectoryTree(rootElement, "STILL", {}));
  auto current = fPresenter->GetCurrentHierarchicalObject();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->GetFormattedString(VT(V::vt_Name)), "still");
  PVirtualNode node = fPresenter->NodeOf(current);
  ASSERT_TRUE(node);
  EXPECT_TRUE(fView.IsSelected(node));
  EXPECT_TRUE(fView.IsVisible(node));

  // "album" matches two folders: the walk goes on after the first in the tree's order (largest first).
  ASSERT_TRUE(fPresenter->SearchDirectoryTree(rootElement, "album", {}));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject()->GetFormattedString(VT(V::vt_Name)), "album one");
  ASSERT_TRUE(fPresenter->SearchDirectoryTree(fPresenter->GetCurrentHierarchicalObject(), "album", {}));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject()->GetFormattedString(VT(V::vt_Name)), "album two");
  // Past the last match the user is asked to restart; the default answer is no.
  auto last = fPresenter->GetCurrentHierarchicalObject();
  EXPECT_FALSE(fPresenter->SearchDirectoryTree(last, "album", {}));
  EXPECT_TRUE(TGenerics::IsSameObject(fPresenter->GetCurrentHierarchicalObject(), last));
  // Case and whole words count when asked; a path compares display paths.
  EXPECT_FALSE(fPresenter->SearchDirectoryTree(rootElement, "STILL", {TFindOption::frMatchCase}));
  EXPECT_FALSE(fPresenter->SearchDirectoryTree(rootElement, "alb", {TFindOption::frWholeWord}));
  ASSERT_TRUE(fPresenter->SearchDirectoryTree(rootElement, "two", {TFindOption::frWholeWord}));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject()->GetFormattedString(VT(V::vt_Name)), "album two");
  ASSERT_TRUE(fPresenter->SearchDirectoryTree(rootElement, fTree.Path() + "/photos/2023", {}));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject()->GetFormattedString(VT(V::vt_Name)), "2023");
  // The history holds the paths shown and steps back through them.
  ASSERT_GE(fPresenter->GetNavigatedPaths().GetCount(), 3);
  EXPECT_TRUE(fPresenter->NavigateHistory(false));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject()->GetFormattedString(VT(V::vt_Name)), "album two");
}

TEST_F(DirectoryTree, TheFindDialogSearchesOnFromTheCurrentFolderWithItsOptions) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  fPresenter->SetCurrentHierarchicalObject(root->GetHierarchicalObject());
  fPresenter->ShowSearchDialog();
  TFindDialog* dialog = fPresenter->SearchDialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  auto* text = dialog->findChild<QLineEdit*>("FindText");
  auto* next = dialog->findChild<QPushButton*>("FindNext");
  ASSERT_TRUE(text && next);
  EXPECT_FALSE(next->isEnabled());
  auto name = [&] { return fPresenter->GetCurrentHierarchicalObject()->GetFormattedString(VT(V::vt_Name)); };
  text->setText("album");
  next->click();
  EXPECT_EQ(name(), "album one");
  // The next click goes on after the folder found.
  next->click();
  EXPECT_EQ(name(), "album two");
  // Match case: nothing named "ALBUM"; the restart question is answered no and the current folder stays.
  dialog->findChild<QCheckBox*>("MatchCase")->setChecked(true);
  text->setText("ALBUM");
  next->click();
  EXPECT_EQ(name(), "album two");
  // The same dialog opens again.
  dialog->hide();
  fPresenter->ShowSearchDialog();
  EXPECT_EQ(fPresenter->SearchDialog(), dialog);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DirectoryTree, SelectionObserversHearOfEachChangeWithTheSelectedSizes) {
  struct TRecorder : public TInterfacedObject, public virtual IObserver<Ref<ISelectedSizeData>> {
    std::vector<std::vector<int64_t>> Sizes;
    void ReceiveNotification(const Ref<ISelectedSizeData>& pSelection, TElementOperation pOperation) override {
      EXPECT_EQ(pOperation, TElementOperation::tvoChanged);
      std::vector<int64_t> sizes;
      for (const Ref<IBasicSizeData>& data : pSelection->GetSelectedSizeData()) sizes.push_back(data->GetPlainValue(VT(V::vt_Size)));
      Sizes.push_back(sizes);
    }
  };
  Ref<IHierarchicalRoot> root = ScanAndWait();
  auto recorder = Make<TRecorder>();
  Ref<IObservable<Ref<ISelectedSizeData>>> observable(fPresenter.Get());
  ASSERT_TRUE(observable);
  observable->Attach(Ref<IObserver<Ref<ISelectedSizeData>>>(recorder));
  PVirtualNode top = fView.RootNode()->Children.front();
  PVirtualNode photos = Child(top, "photos");
  ASSERT_TRUE(photos);
  fView.ClearSelection();
  fView.SetSelected(photos, true);
  fPresenter->SelectionChanged();
  EXPECT_TRUE(TGenerics::IsSameObject(fPresenter->GetCurrentHierarchicalObject(), fPresenter->ElementOf(photos)));
  fView.ClearSelection();
  fPresenter->SelectionChanged();
  ASSERT_EQ(recorder->Sizes.size(), 2u);
  EXPECT_EQ(recorder->Sizes[0], std::vector<int64_t>{fPresenter->ElementOf(photos)->GetPlainValue(VT(V::vt_Size))});
  EXPECT_TRUE(recorder->Sizes[1].empty());
  observable->Detach(Ref<IObserver<Ref<ISelectedSizeData>>>(recorder));
  fPresenter->SelectionChanged();
  EXPECT_EQ(recorder->Sizes.size(), 2u);
}

TEST_F(DirectoryTree, ARemovedRootLeavesTheTreeAndTheHistory) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  ASSERT_TRUE(fPresenter->TryNavigateToPath(fTree.Path() + "/photos/2024"));
  ASSERT_TRUE(fPresenter->TryNavigateToPath(fTree.Path() + "/music"));
  EXPECT_FALSE(fPresenter->TryNavigateToPath("/nowhere/known"));
  ASSERT_GE(fPresenter->GetNavigatedPaths().GetCount(), 2);
  fRoots->Remove(root);
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return fView.GetRootNodeCount() == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(fPresenter->GetNavigatedPaths().GetCount(), 0);
  EXPECT_FALSE(fPresenter->GetCurrentHierarchicalObject());
  EXPECT_EQ(fPresenter->Mapper().GetCount(), 0);
}

TEST_F(DirectoryTree, GroupedScansStandUnderTheRootOfAllScans) {
  TDSMCustomRoots::SetGroupScansSource([] { return true; });
  struct TUngroup {
    ~TUngroup() { TDSMCustomRoots::SetGroupScansSource(nullptr); }
  } ungroup;
  fGrouped = true;
  TFixtureTree other;
  other.File("big.bin", 70000);
  Ref<IHierarchicalRoot> first = ScanAndWait();
  Ref<IHierarchicalRoot> second = TDSMCustomRoots::Scan(other.Path() + "/", Ref<IScanRoots>(fRoots), false);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return ScanEnded(second.Get()); }, std::chrono::seconds(60)));
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] { return fView.GetRootNodeCount() == 1 && fView.GetFirst()->Children.size() == 2; }, std::chrono::seconds(10)));
  PVirtualNode group = fView.GetFirst();
  Ref<IHierarchicalElement> groupElement = fPresenter->ElementOf(group);
  ASSERT_TRUE(groupElement);
  EXPECT_TRUE(groupElement->GetRoot()->GetState().Contains(TRootState::rsVirtualRoot));
  std::set<IHierarchicalElement*> members;
  int64_t sum = 0;
  for (PVirtualNode child : group->Children) {
    members.insert(fPresenter->ElementOf(child).Get());
    sum += fPresenter->ElementOf(child)->GetPlainValue(VT(V::vt_Size));
  }
  EXPECT_EQ(members, (std::set<IHierarchicalElement*>{first->GetHierarchicalObject().Get(), second->GetHierarchicalObject().Get()}));
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return groupElement->GetPlainValue(VT(V::vt_Size)) == sum; },
                                          std::chrono::seconds(10)));
  // The group is never the current element; the first scan is.
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject().Get(), first->GetHierarchicalObject().Get());
}

TEST(DirectoryTreeSearchText, WholeWordsAndCase) {
  struct TCase {
    const char* Candidate;
    const char* Text;
    bool IgnoreCase, WholeWord, Expected;
  };
  const TCase cases[] = {
      {"Album One", "album", true, false, true},   {"Album One", "album", false, false, false},
      {"album", "album", true, true, true},        {"albums", "album", true, true, false},
      {"album one", "album", true, true, true},    {"my album", "album", true, true, true},
      {"my album one", "album", true, true, true}, {"my albums one", "album", true, true, false},
      {"photo-album x", "album", true, true, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MatchesSearchText(c.Candidate, c.Text, c.IgnoreCase, c.WholeWord), c.Expected)
        << c.Candidate << " / " << c.Text;
}

TEST_F(DirectoryTree, FollowsARefreshOfTheDisk) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  auto docs = fPresenter->ElementOf(Child(top, "docs"));
  fPresenter->SetStateInView(docs, TViewState::vsExpanded, true);
  // A new folder larger than all others, a vanished one and a grown one.
  Add("docs/new/big.bin", 200000);
  std::filesystem::remove_all(fTree.At("empty"));
  auto vastmereRoot = Query<IVastmereRoot>(root);
  ASSERT_TRUE(vastmereRoot);
  std::thread([&] { vastmereRoot->RefreshElement(docs, false); }).join();
  std::thread([&] { vastmereRoot->RefreshElement(root->GetHierarchicalObject(), false); }).join();
  const std::vector<std::string> expected{"docs=210000", "photos=95000", "music=34000", "[2 Files]=3000"};
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        fPresenter->SortDirectoryTree(nullptr, true);
        return Rows(top) == expected && fView.HasChildren(Child(top, "docs"));
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(Rows(top), expected);
  EXPECT_EQ(Trimmed(fPresenter->GetNodeText(Child(top, "docs"), 0)), Size(210000) + "  docs");
  // The folder that had only files now has a sub-folder, and its files moved into "[Files]".
  fPresenter->SetStateInView(docs, TViewState::vsExpanded, true);
  EXPECT_EQ(Rows(Child(top, "docs")), (std::vector<std::string>{"new=200000", "[2 Files]=10000"}));
}

namespace {

// A tree of its own whose current element a presenter manager holds, as in the window.
struct TManagedTree {
  explicit TManagedTree(const Ref<IScanRoots>& pRoots)
      : Manager(Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<views_test::TAllVisible>()))) {
    View.resize(700, 500);
    Presenter = Make<TDirectoryTreePresenterVirtualTree>(&View, pRoots, Ref<IPresenterManager<TTreeElement>>(Manager),
                                                         TMediaSettings::ScantreePresenterID());
  }
  ~TManagedTree() {
    Presenter->Dispose();
    Manager->Dispose();
  }
  Ref<TRaziRovorAzidodovirPresenterManager> Manager;
  TVirtualStringTreeEx View;
  Ref<TDirectoryTreePresenterVirtualTree> Presenter;
};

} // namespace

// Two scans of one path (as when a saved scan is opened beside the scan that saved it): scanning the
// one shown again replaces its tree, and the tree stays on that scan, not on the first of the path.
TEST_F(DirectoryTree, ARefreshedScanOfAPathScannedTwiceStaysTheCurrentScan) {
  TManagedTree tree{Ref<IScanRoots>(fRoots)};
  auto& manager = tree.Manager;
  auto& view = tree.View;
  auto& presenter = tree.Presenter;
  Ref<IHierarchicalRoot> first = ScanAndWait();
  // The prefix of an opened scan file: a root of its own even where the path is scanned.
  Ref<IHierarchicalRoot> second = fRoots->CreateRootIfNotExists("dsmxml:" + fTree.Path() + "/", true);
  ASSERT_TRUE(second);
  ASSERT_NE(second.Get(), first.Get());
  second->Scan();
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return ScanEnded(second.Get()) && view.GetRootNodeCount() == 2; },
                                          std::chrono::seconds(60)));
  struct TCase {
    const char* Folder; // below the top; empty: the top itself
  } cases[] = {{""}, {"photos/2024"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    Ref<IHierarchicalElement> shown = second->GetHierarchicalObject();
    if (*c.Folder)
      shown = QueryObject<IHierarchicalElement>(
          second->FindElementByPath(fTree.Path() + "/" + c.Folder, false, {THierarchicalObjectType::htFolder}, nullptr));
    ASSERT_TRUE(shown);
    presenter->SetStateInView(shown, TViewState::vsSelected, true);
    presenter->SetCurrentHierarchicalObject(shown);
    ASSERT_EQ(manager->GetCurrentHierarchicalObject().Get(), shown.Get());
    const std::string path = shown->GetFullPath();
    // A new scan of the root builds its tree anew.
    second->Scan();
    EXPECT_TRUE(TMainThreadQueue::PumpUntil(
        [&] {
          Ref<IHierarchicalElement> current = manager->GetCurrentHierarchicalObject();
          return current && current.Get() != shown.Get() && second->GetState().Contains(TRootState::rsScanFinished);
        },
        std::chrono::seconds(20)));
    TMainThreadQueue::PumpUntil([] { return TMainThreadQueue::PendingCount() == 0; }, std::chrono::seconds(5));
    // The same folder of the new tree, or the nearest one above it that the scan had made.
    Ref<IHierarchicalElement> current = manager->GetCurrentHierarchicalObject();
    ASSERT_TRUE(current);
    EXPECT_EQ(Ref<IHierarchicalObject>(current)->GetRoot().Get(), second.Get());
    EXPECT_TRUE(path.starts_with(current->GetFullPath())) << current->GetFullPath();
  }
}

TEST_F(DirectoryTree, FilesInTheTreeAreListedUnderTheirFilesNode) {
  fOptions->SetFilesInTree(true);
  Ref<IHierarchicalRoot> root = ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  PVirtualNode files = Child(top, "[2 Files]");
  ASSERT_TRUE(files);
  fPresenter->SetStateInView(fPresenter->ElementOf(files), TViewState::vsExpanded, true);
  // The files are read on a worker: a "Loading" row stands in until they are there.
  const std::vector<std::string> expected{"todo.txt=2000", "notes.txt=1000"};
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QApplication::processEvents();
        return Rows(files) == expected;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(Rows(files), expected);
  EXPECT_FALSE(fPresenter->IsLoading());
}

// The Qt events and the main-thread queue, as the window's event loop runs them.
bool PumpQt(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = std::chrono::seconds(10)) {
  return TMainThreadQueue::PumpUntil(
      [&] {
        QApplication::processEvents();
        return pDone();
      },
      pTimeout);
}

std::vector<std::string> PreviewRows(TFolderContentPreviewForm& pPreview) {
  std::vector<std::string> rows;
  Ref<TFolderContentPreviewPresenter> presenter = pPreview.GetPresenter();
  if (!presenter) return rows;
  TVirtualStringTreeEx* list = presenter->GetView();
  for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node))
    rows.push_back(presenter->GetRowTexts(node).at(0));
  return rows;
}

TFolderContentPreviewForm* Preview(TDirectoryTreePresenterVirtualTree& pPresenter) {
  return dynamic_cast<TFolderContentPreviewForm*>(pPresenter.GetFolderPreview().Get());
}

TEST_F(DirectoryTree, TheHoverPreviewListsAFolderBelowItsNodeAndClosesOnEscapeAndScroll) {
  fTree.Dir("nothing/inside");
  fOptions->SetTooltipStyle(TTooltipStlye::ContentPreview);
  fView.show();
  ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  PVirtualNode docs = Child(top, "docs"), nothing = Child(top, "nothing");
  ASSERT_TRUE(docs && nothing);

  // A folder without files has no hint and no preview.
  EXPECT_EQ(fPresenter->GetNodeHint(nothing, 0), "");
  PumpQt([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(fPresenter->GetFolderPreview());

  // A folder with files: no hint text, but its content opens below the left end of its text,
  // largest first.
  EXPECT_EQ(fPresenter->GetNodeHint(docs, 0), "");
  ASSERT_TRUE(PumpQt([&] { return Preview(*fPresenter) && Preview(*fPresenter)->IsShowing(); }));
  TFolderContentPreviewForm& preview = *Preview(*fPresenter);
  const QRect text = fView.GetTextRect(docs, 0);
  EXPECT_EQ(preview.Form()->pos(), fView.viewport()->mapToGlobal(QPoint(text.left(), text.bottom() + 1)));
  EXPECT_TRUE(PumpQt([&] { return PreviewRows(preview) == std::vector<std::string>{"report final.pdf", "letter.txt"}; }));
  EXPECT_TRUE(TGenerics::IsSameObject(preview.GetFolder(), fPresenter->ElementOf(docs)));
  EXPECT_TRUE(preview.GetAutoCloseOnMouseLeave());

  // Escape in the tree closes it.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&fView, &escape);
  EXPECT_FALSE(fPresenter->GetFolderPreview());
  EXPECT_TRUE(PumpQt([&] {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return std::none_of(widgets.begin(), widgets.end(),
                        [](QWidget* pWidget) { return pWidget->objectName() == "FolderContentPreview" && pWidget->isVisible(); });
  }));

  // So does scrolling the tree.
  fView.resize(300, 60);
  PumpQt([&] { return fView.verticalScrollBar()->maximum() > 0; });
  ASSERT_GT(fView.verticalScrollBar()->maximum(), 0);
  fPresenter->GetNodeHint(docs, 0);
  ASSERT_TRUE(PumpQt([&] { return Preview(*fPresenter) && Preview(*fPresenter)->IsShowing(); }));
  fView.verticalScrollBar()->setValue(1);
  EXPECT_FALSE(fPresenter->GetFolderPreview());

  // Other hint styles open no preview; the touch layout neither.
  fOptions->SetTooltipStyle(TTooltipStlye::LongText);
  EXPECT_EQ(fPresenter->GetNodeHint(docs, 0), fPresenter->ElementOf(docs)->GetFormattedString(VT(V::vt_LongHintText)));
  fOptions->SetTooltipStyle(TTooltipStlye::ContentPreview);
  fOptions->SetDefaultScreenMediaType(TMediaType::cmTouchUI);
  fPresenter->GetNodeHint(docs, 0);
  PumpQt([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(fPresenter->GetFolderPreview());
  fOptions->SetDefaultScreenMediaType(TMediaType::cmScreen);
}

TEST_F(DirectoryTree, APreviewThatWasClickedStaysWhenTheMouseLeaves) {
  fOptions->SetTooltipStyle(TTooltipStlye::ContentPreview);
  fView.show();
  ScanAndWait();
  PVirtualNode docs = Child(fView.RootNode()->Children.front(), "docs");
  fPresenter->GetNodeHint(docs, 0);
  ASSERT_TRUE(PumpQt([&] { return Preview(*fPresenter) && Preview(*fPresenter)->IsShowing(); }));
  TFolderContentPreviewForm& preview = *Preview(*fPresenter);
  auto* list = preview.GetPresenter()->GetView();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(preview.GetAutoCloseOnMouseLeave());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(list, &leave);
  PumpQt([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(preview.IsShowing());
  // Closing hides it at once; a new hover makes a new window.
  QPointer<QWidget> form = preview.Form();
  fPresenter->ShowFolderPreview(nullptr, {});
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(PumpQt([&] { return form.isNull(); }, std::chrono::seconds(5)));
}

TEST_F(DirectoryTree, FoldersDroppedOnTheTreeAreScannedInTheirOrder) {
  TFixtureTree second, third;
  second.File("s.bin", 10);
  third.File("t.bin", 20);
  Ref<TKivDropFiles> target = fPresenter->GetBackgroundDropTarget();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Control(), fView.viewport());
  // Files are not scanned; folders are, in the order of the drop.
  ASSERT_TRUE(target->DropPaths({third.Path(), fTree.Path() + "/notes.txt", second.Path()}, QPoint(5, 400)));
  std::vector<std::string> paths;
  for (const Ref<IHierarchicalRoot>& root : fRoots->GetEnumerator()) paths.push_back(root->GetPath());
  EXPECT_EQ(paths, (std::vector<std::string>{third.Path() + "/", second.Path() + "/"}));
  // A drag from another program is taken as the control's event filter hands it on (Qt delivers
  // drops only while a drag runs).
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(fTree.Path()))});
  EXPECT_TRUE(fView.viewport()->acceptDrops());
  QDragMoveEvent over(QPoint(5, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(target->HandleEvent(&over));
  EXPECT_TRUE(over.isAccepted());
  QMimeData text;
  text.setText("not a path");
  QDragMoveEvent refused(QPoint(5, 400), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  target->HandleEvent(&refused);
  EXPECT_FALSE(refused.isAccepted());
  QDropEvent drop(QPointF(5, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(target->HandleEvent(&drop));
  EXPECT_TRUE(drop.isAccepted());
  size_t roots = 0;
  for (const Ref<IHierarchicalRoot>& root : fRoots->GetEnumerator()) roots += root ? 1 : 0;
  EXPECT_EQ(roots, 3u);
  target->SetEnabled(false);
  EXPECT_FALSE(target->DropPaths({fTree.Path()}, QPoint(5, 5)));
  for (const Ref<IHierarchicalRoot>& root : fRoots->GetEnumerator()) fWaiter.WaitFor(root.Get());
}

TEST_F(DirectoryTree, TheColumnsComeFromTheColumnsOptionAndGoBackToIt) {
  auto options = Make<views_test::TColumnOptions>();
  options->Columns = views_test::ScreenColumns({V::vt_Name, V::vt_Size, V::vt_Files, V::vt_Folders});
  // Folders is known to the set but hidden on the screen.
  Ref<IColumnSettings> folders;
  ASSERT_TRUE(options->Columns->GetColumn(VT(V::vt_Folders))->GetMedia()->TryGetValue(TMediaType::cmScreen, folders));
  folders->SetVisible(false);
  options->Columns->ResetVisibleOrder();
  options->SetShowDetailsColumnsInTree(true);
  options->AssignToGlobalInstance();
  TVirtualStringTreeEx view;
  auto presenter = Make<TDirectoryTreePresenterVirtualTree>(&view, Ref<IScanRoots>(fRoots), nullptr,
                                                            TMediaSettings::ScantreePresenterID());
  std::vector<TShellColumnId> ids;
  for (const TTreeColumn& column : presenter->GetColumns()) ids.push_back(column.Column);
  EXPECT_EQ(ids, (std::vector<TShellColumnId>{VT(V::vt_Name), VT(V::vt_Size), VT(V::vt_Files), VT(V::vt_Folders)}));
  EXPECT_TRUE(view.IsColumnVisible(1));
  EXPECT_TRUE(view.IsColumnVisible(2));
  EXPECT_FALSE(view.IsColumnVisible(3));
  // What the user changes in the header goes back to the set.
  view.SetColumnVisible(2, false);
  view.SetColumnWidth(1, 140);
  presenter->StoreColumnSet();
  Ref<IColumnSettings> files, size;
  ASSERT_TRUE(options->Columns->GetColumn(VT(V::vt_Files))->GetMedia()->TryGetValue(TMediaType::cmScreen, files));
  ASSERT_TRUE(options->Columns->GetColumn(VT(V::vt_Size))->GetMedia()->TryGetValue(TMediaType::cmScreen, size));
  EXPECT_FALSE(files->GetVisible());
  EXPECT_EQ(size->GetWidth(), 140);
  // Without details columns the tree shows its first column alone.
  options->SetShowDetailsColumnsInTree(false);
  presenter->UpdateStatus(TUpdateLevel::ualConfigChanged);
  for (int i = 1; i < view.ColumnCount(); ++i) EXPECT_FALSE(view.IsColumnVisible(i)) << i;
  presenter->Dispose();
  fOptions->AssignToGlobalInstance();
}

TEST(DirectoryTreeStateImages, AScanningRootShowsItsProgressInSteps) {
  using T = TDirectoryTreePresenterVirtualTree;
  const std::vector<std::pair<int64_t, int>> cases{
      {-1, 0}, {TPlainValue::None, 0}, {0, 0}, {66666, 0}, {66667, 1}, {500000, 7}, {999999, 14}, {1000000, 15}, {2000000, 16}};
  for (const auto& [progress, step] : cases) EXPECT_EQ(T::RootProgressStep(progress), step) << progress;
}

TEST_F(DirectoryTree, TheLauncherEntryShowsNoProgressOnceNoScanRuns) {
  Ref<IHierarchicalRoot> root = ScanAndWait();
  // Once no scan runs the entry shows no progress.
  TTaskbarProgress::Instance().SetProgress(0.5);
  fPresenter->UpdateStatus(TUpdateLevel::ualFull);
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(20));
  EXPECT_FALSE(TTaskbarProgress::Instance().IsVisible());
}

TEST_F(DirectoryTree, LongHintsWaitAndStayLongerAndACutOffLabelShowsItsText) {
  fView.show();
  ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  PVirtualNode docs = Child(top, "docs");
  ASSERT_TRUE(docs);
  QWidget* viewport = fView.viewport();
  auto hint = [&](PVirtualNode pNode) {
    QToolTip::hideText();
    const QPoint point = fView.GetTextRect(pNode, 0).topLeft() + QPoint(2, 2);
    QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  auto delay = [&](QStyle::StyleHint pHint) { return viewport->style()->styleHint(pHint, nullptr, viewport); };
  const int wakeUp = QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, viewport);
  const int asleep = QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, viewport);
  struct TCase {
    TTooltipStlye Style;
    int WakeUp, FallAsleep;
    std::string Hint;
  };
  const std::string longHint = fPresenter->ElementOf(docs)->GetFormattedString(VT(V::vt_LongHintText));
  const TCase cases[] = {
      {TTooltipStlye::LongText, 800, 0, longHint},
      // A folder with files opens its preview instead of a hint.
      {TTooltipStlye::ContentPreview, 800, 0, ""},
      // The whole label fits: no tooltip.
      {TTooltipStlye::TruncatedLabels, wakeUp, asleep, ""},
      {TTooltipStlye::LongText, 800, 0, longHint},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    fOptions->SetTooltipStyle(c.Style);
    fPresenter->UpdateStatus(TUpdateLevel::ualConfigChanged);
    EXPECT_EQ(delay(QStyle::SH_ToolTip_WakeUpDelay), c.WakeUp);
    EXPECT_EQ(delay(QStyle::SH_ToolTip_FallAsleepDelay), c.FallAsleep);
    EXPECT_EQ(hint(docs), c.Hint);
    PumpQt([] { return false; }, std::chrono::milliseconds(50));
    fPresenter->ShowFolderPreview(nullptr, {});
    PumpQt([] { return false; }, std::chrono::milliseconds(50));
  }
  // A label cut off by the tree's edge shows its text.
  fOptions->SetTooltipStyle(TTooltipStlye::TruncatedLabels);
  fPresenter->UpdateStatus(TUpdateLevel::ualConfigChanged);
  fView.resize(90, 500);
  PumpQt([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(hint(docs), fPresenter->GetNodeText(docs, 0));
  QToolTip::hideText();
}

TEST_F(DirectoryTree, ARootThatLeftObjectsOutSaysSoOnItsIcon) {
  TKivIcons::InitializeTheme();
  Ref<IHierarchicalRoot> root = ScanAndWait();
  PVirtualNode top = fView.RootNode()->Children.front();
  auto picture = [&] {
    const QIcon icon = qvariant_cast<QIcon>(fView.model()->data(fView.IndexOf(top), Qt::DecorationRole));
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage plain = picture();
  Ref<IViewTypeSetter> setter = Query<IViewTypeSetter>(root);
  ASSERT_TRUE(setter);
  setter->SetValue(TDirectoryTreePresenterVirtualTree::ExcludedCountColumn(), TVariant(int64_t(3)));
  const QImage marked = picture();
  EXPECT_NE(plain, marked);
  // In the lower left corner, seven tenths of the icon high.
  EXPECT_EQ(plain.copy(24, 0, 8, 8), marked.copy(24, 0, 8, 8));
  EXPECT_NE(plain.copy(0, 24, 8, 8), marked.copy(0, 24, 8, 8));
  setter->SetValue(TDirectoryTreePresenterVirtualTree::ExcludedCountColumn(), TVariant(int64_t(0)));
  EXPECT_EQ(picture(), plain);
}

// Not a test: saves pictures of the tree for the documentation when KIV_SCREENSHOT_DIR is set
// (docs/screenshot-tree.sh runs it under Xvfb on a generated tree in KIV_SCREENSHOT_TREE).
TEST(DirectoryTreeScreenshot, SavesTheTree) {
  const char* directory = std::getenv("KIV_SCREENSHOT_DIR");
  const char* path = std::getenv("KIV_SCREENSHOT_TREE");
  if (!directory || !path) GTEST_SKIP() << "KIV_SCREENSHOT_DIR and KIV_SCREENSHOT_TREE not set";
  TKivIcons::InitializeTheme();
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  options->SetSizeUnit(TSizeUnit::suAuto);
  options->SetViewMode(VT(V::vt_Size));
  options->SetSortBy(VT(V::vt_Size));
  options->SetShowInidcatorBarsInTree(true);
  TScanSettings settings = AllStatistics(5);
  settings.NoGUI = false;
  TSettingsScope scope(settings);
  TScanWaiter waiter;
  auto roots = Make<TDSMCustomRoots>();
  TVirtualStringTreeEx view;
  view.resize(760, 520);
  auto presenter = Make<TDirectoryTreePresenterVirtualTree>(&view, Ref<IScanRoots>(roots), nullptr,
                                                            TMediaSettings::ScantreePresenterID());
  view.show();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(path, Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return waiter.Finished(root.Get()); }, std::chrono::seconds(60)));
  TMainThreadQueue::PumpUntil([] { return TMainThreadQueue::PendingCount() == 0; }, std::chrono::seconds(5));
  auto rootElement = root->GetHierarchicalObject();
  presenter->ExpandToLevel(rootElement,
                           TRecursionLevel::Create(VT(V::vt_DirLevel),
                                                   static_cast<double>(rootElement->GetPlainValue(VT(V::vt_DirLevel))) + 1,
                                                   false, {H::htFolder, H::htFileCollection}, nullptr));
  presenter->SearchDirectoryTree(rootElement, "2025", {});
  auto save = [&](const char* pName) {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    QImage image = view.grab().toImage();
    ASSERT_TRUE(image.save(QDir(directory).filePath(pName)));
  };
  save("tree.png");
  // The hover preview of the largest folder with files of its own below it, drawn where it
  // stands over the tree.
  options->SetTooltipStyle(TTooltipStlye::ContentPreview);
  PVirtualNode top = view.RootNode()->Children.front();
  PVirtualNode hovered = nullptr;
  for (PVirtualNode child : top->Children)
    if (auto element = presenter->ElementOf(child);
        element && element->GetHierarchicalObjectType() == H::htFolder && element->GetPlainValue(VT(V::vt_Files)) > 2) {
      hovered = child;
      break;
    }
  ASSERT_TRUE(hovered);
  view.SetSelected(hovered, true);
  presenter->GetNodeHint(hovered, 0);
  ASSERT_TRUE(PumpQt([&] { return Preview(*presenter) && Preview(*presenter)->IsShowing(); }));
  TFolderContentPreviewForm& preview = *Preview(*presenter);
  PumpQt([&] { return PreviewRows(preview).size() > 2; });
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  {
    QImage image = view.grab().toImage();
    QPainter painter(&image);
    painter.drawPixmap(view.mapFromGlobal(preview.Form()->pos()), preview.Form()->grab());
    painter.end();
    ASSERT_TRUE(image.save(QDir(directory).filePath("tree-preview.png")));
  }
  presenter->ShowFolderPreview(nullptr, {});
  options->SetTooltipStyle(TTooltipStlye::TruncatedLabels);
  options->SetShowDetailsColumnsInTree(true);
  options->SetShowPrecedingValuesInNameColumn(false);
  view.resize(1180, 520);
  presenter->UpdateStatus(TUpdateLevel::ualConfigChanged);
  save("tree-details.png");
  presenter->ShowSearchDialog();
  presenter->SearchDialog()->SetFindText("album");
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  ASSERT_TRUE(presenter->SearchDialog()->grab().toImage().save(QDir(directory).filePath("tree-find-dialog.png")));
  presenter->Dispose();
  roots->Dispose();
  TMainThreadQueue::CheckSynchronize();
}

} // namespace

TEST_F(DirectoryTree, FilesDroppedOnAFoldersRowGoIntoItAndOnTheEmptySpaceAreScanned) {
  TManagedTree tree{Ref<IScanRoots>(fRoots)};
  auto& view = tree.View;
  auto& presenter = tree.Presenter;
  Ref<IHierarchicalRoot> root = ScanAndWait();
  ASSERT_TRUE(PumpQt([&] { return !view.RootNode()->Children.empty(); }));
  PVirtualNode top = view.RootNode()->Children.front();
  view.SetExpanded(top, true);
  PVirtualNode docsRow = nullptr;
  ASSERT_TRUE(PumpQt([&] {
    for (PVirtualNode child : top->Children)
      if (auto element = presenter->ElementOf(child); element && element->GetFormattedString(VT(V::vt_Name)) == "docs")
        docsRow = child;
    return docsRow != nullptr;
  }));
  Ref<IHierarchicalElement> docs = presenter->ElementOf(docsRow);
  const QPoint onDocs = view.visualRect(view.IndexOf(docsRow)).center();
  EXPECT_TRUE(views_test::DropAt(view, {fTree.At("notes.txt")}, onDocs, Qt::NoModifier));
  EXPECT_FALSE(std::filesystem::exists(fTree.At("notes.txt")));
  EXPECT_EQ(std::filesystem::file_size(fTree.At("docs/notes.txt")), 1000u);
  EXPECT_TRUE(PumpQt([&] { return docs->GetSize() == 11000; }, std::chrono::seconds(10))) << docs->GetSize();
  // The target is read again before the source, so the total may pass through both for a moment.
  EXPECT_TRUE(PumpQt([&] { return root->GetHierarchicalObject()->GetSize() == 142000; }, std::chrono::seconds(10)))
      << root->GetHierarchicalObject()->GetSize() << ": a move within the tree leaves its total";
  // The empty space below the rows still scans what another program drops there.
  TFixtureTree other;
  other.File("o.bin", 10);
  const QPoint below(5, view.viewport()->height() - 3);
  EXPECT_TRUE(views_test::DropAt(view, {other.Path()}, below, Qt::NoModifier));
  std::vector<std::string> paths;
  for (const Ref<IHierarchicalRoot>& scanned : fRoots->GetEnumerator()) paths.push_back(scanned->GetPath());
  EXPECT_EQ(paths, (std::vector<std::string>{fTree.Path() + "/", other.Path() + "/"}));
  for (const Ref<IHierarchicalRoot>& scanned : fRoots->GetEnumerator()) fWaiter.WaitFor(scanned.Get());
}
