// The treemap presenter over a real scanned tree in a temporary folder: cells follow the folder
// the window shows, a double click drills down in every bound view, statistics cells split the
// leaves, cell IDs are handles, notifications of a scan are coalesced, the export has its size.
#include "testsupport/Kiv.Test.TempDir.h"
#include "charts/treemap/tests/ChartTestSupport.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnsMapper.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "testsupport/Kiv.Test.Print.h"

#include <QFile>
#include <QClipboard>
#include <QGuiApplication>
#include <QFontInfo>
#include <QImageReader>
#include <QPrinter>
#include <QLayout>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
using namespace kiv::treemap_test;
using O = TTreeMapAdditionalOption;

namespace {

class TAllVisible : public TInterfacedObject, public virtual IPresenterView {
public:
  bool IsPresenterVisible(const TPresenterID&) override { return true; }
  void ActivateViewState(const TPresenterID&) override {}
};

// Stands in for the directory tree: it shows (selects) what the manager hands it and tells which
// folders are expanded.
class TTreeStandIn : public TRaziRovorAzidodovirPresenter<Ref<IHierarchicalElement>>,
                     public virtual IViewStateManager<Ref<IHierarchicalElement>> {
public:
  using TRaziRovorAzidodovirPresenter::TRaziRovorAzidodovirPresenter;
  bool GetStateInView(const Ref<IHierarchicalElement>& pItem, TViewState pState) override {
    // Selected means the very same node as the current one, compared by address; a null item is
    // not selected even when nothing is current.
    if (pState == TViewState::vsSelected) return pItem && pItem.Get() == GetCurrentHierarchicalObject().Get();
    return pState == TViewState::vsExpanded && Expanded.count(pItem.Get()) > 0;
  }
  void SetStateInView(const Ref<IHierarchicalElement>&, TViewState, bool) override {}
  // Borrowed pointers that are compared by address only; the scanned root keeps the nodes alive.
  std::set<IHierarchicalElement*> Expanded;
};

// Records what the drag manager is asked instead of asking drop targets.
class TRecordingManager : public TRaziRovorAzidodovirPresenterManager {
public:
  using TRaziRovorAzidodovirPresenterManager::TRaziRovorAzidodovirPresenterManager;
  bool DragOver(const Ref<IDataObject>& pData, const Ref<IInterface>&, const Ref<IInterface>& pDropItem,
                int32_t pKeyState, TDragPoint, int32_t& pEffect) override {
    // Each call overwrites what the last one left, so a test sees the latest hover only. Effect 1
    // goes back to the presenter, and the drop test expects it as Qt::CopyAction.
    Target = pDropItem;
    KeyState = pKeyState;
    auto* urls = dynamic_cast<TUrlListDataObject*>(pData.Get());
    // Data of another kind than a URL list leaves the list empty instead of keeping the previous
    // one.
    Urls = urls ? urls->Urls() : std::vector<std::string>{};
    pEffect = 1;
    return true;
  }
  bool PerformDragDrop(const Ref<IDataObject>&, const Ref<IInterface>&, TDragPoint, int32_t) override {
    ++Drops;
    return true;
  }
  void DragLeave() override { ++Leaves; }

  Ref<IInterface> Target;
  int32_t KeyState = 0;
  std::vector<std::string> Urls;
  int Drops = 0, Leaves = 0;
};

TPresenterID IDOf(const char* pKey) {
  TPresenterID id;
  // An unknown key is reported as a failure but does not stop the test: the ID is returned all the
  // same.
  EXPECT_TRUE(TPresenterIDHelper::TryParseKey(pKey, id));
  return id;
}

// Scans a small real tree and puts a presenter with its chart and manager over it, anew for each
// test. The files add up to 105100 bytes: 90000 in media, 15000 below docs (5000 + 3000 + 7000 in
// old) and 100 at the top. Changing a size or name means changing the numbers and captions the
// tests expect.
class TreemapPresenter : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    fTree.Dir("docs/old");
    fTree.Dir("media");
    fTree.File("readme.txt", 100);
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/c.md", 3000);
    fTree.File("docs/old/b.txt", 7000);
    fTree.File("media/movie.mkv", 90000);
    fRoots = Make<TDSMCustomRoots>();
    fRoot = TDSMCustomRoots::Scan(fTree.Path() + "/", Ref<IScanRoots>(fRoots), false);
    ASSERT_TRUE(fRoot);
    // The presenter is built on a finished scan: the wait ends first, then CheckSynchronize runs
    // what the scan left in the main-thread queue, so that late reports do not queue updates in
    // the middle of a test.
    ASSERT_TRUE(fWaiter.WaitFor(fRoot.Get()));
    TMainThreadQueue::CheckSynchronize();
    fOptions = Make<TKIVVedoZaredGlobalOptions>(
        nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
    // With the size view the value of a cell is its bytes, which is what the expected numbers
    // below rely on.
    fOptions->SetViewMode(TMetaDataHelper::FromViewType(TViewType::vt_Size));
    fChart.resize(400, 300);
    fChart.setFont(TestFont());
    fManager = Make<TRecordingManager>(Ref<IPresenterView>(Make<TAllVisible>()));
    fPresenter = Make<TFolderTreemapPresenter>(&fChart, Ref<TElementPresenterManager>(fManager), IDOf("Treemap"), fOptions);
    fManager->RegisterPresenter(IDOf("Treemap"), Ref<IPresenter<Ref<IHierarchicalElement>>>(fPresenter), true);
  }
  // The order matters. The chart goes first so that it starts no more jobs, then the queue is
  // pumped until the last treemap job has left the pool, because jobs still call into the
  // presenter. Only then are manager, tree and presenter released, and the roots last, since the
  // cells refer to their nodes.
  void TearDown() override {
    fChart.Dispose();
    TMainThreadQueue::PumpUntil(
        [] {
          return !TWorkerPool::GlobalInstance()->ContainsWorkItem(
              [](IWorkItem* w) { return dynamic_cast<TTreemapWorkItem*>(w) != nullptr; });
        },
        std::chrono::seconds(30));
    fManager->Dispose();
    fTreeView = nullptr;
    fPresenter = nullptr;
    fManager = nullptr;
    fRoots->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }

  void Show(const Ref<IHierarchicalElement>& pElement) { fManager->SetCurrentHierarchicalObject(pElement); }
  // Renders once the picture is final: listing files may load them, and the reports of that ask
  // for one more picture.
  // Files filled on demand may arrive after a picture is done and ask for another: settled is
  // when a finished picture, no pending update and a valid cache hold at once.
  void Settle() {
    // Each round paints, waits for the job, then pumps until the delayed update has run. If that
    // update made the cache invalid again, another round follows, up to 20. A failed ASSERT leaves
    // only this method, so the calling test goes on.
    bool settled = false;
    for (int attempt = 0; attempt < 20 && !settled; ++attempt) {
      (void)fChart.grab();
      ASSERT_TRUE(WaitForJobs(fChart));
      ASSERT_TRUE(TMainThreadQueue::PumpUntil(
          [&] {
            QCoreApplication::processEvents();
            return !fPresenter->UpdatePending();
          },
          std::chrono::seconds(10)));
      settled = !fChart.CacheInvalid();
    }
    ASSERT_TRUE(settled);
    (void)Render(fChart);
  }
  // The directory tree joins the manager.
  void AddTree() {
    // Optional: without this call the manager knows no tree, and the presenter then takes every
    // folder as expanded.
    fTreeView = Make<TTreeStandIn>(Ref<TElementPresenterManager>(fManager), IDOf("Scantree"));
    fManager->RegisterPresenter(IDOf("Scantree"), Ref<IPresenter<Ref<IHierarchicalElement>>>(fTreeView), true);
  }
  Ref<IHierarchicalElement> Top() { return fRoot->GetHierarchicalObject(); }
  Ref<IHierarchicalElement> Sub(const std::string& pName) {
    return Top()->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
  }
  // Call it only after a picture has been rendered. The result points into the cached tree, so
  // look the cell up again after each new picture.
  const TSortArrayElement* Cell(const std::string& pCaptionStart) {
    return FindFirst(*fChart.CachedElements(), pCaptionStart);
  }
  static const TSortArrayElement* FindFirst(const TSortArrayElement& pNode, const std::string& pStart) {
    // A prefix is enough because captions go on after the name, as in "docs (". The node itself is
    // tested before its children, so with equal starts the outer cell wins.
    if (pNode.Data.Caption.rfind(pStart, 0) == 0) return &pNode;
    for (const TSortArrayElement& c : pNode.Children)
      if (const TSortArrayElement* f = FindFirst(c, pStart)) return f;
    return nullptr;
  }
  static TPoint Centre(const TSortArrayElement& e) {
    const TRect r = RectOf(e);
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void DoubleClick(TPoint p) {
    // The pointer is first moved onto the cell without a button, as a real mouse would be, then
    // double-clicked. sendEvent delivers at once, so the effects can be checked right after the
    // call.
    QMouseEvent move(QEvent::MouseMove, QPointF(p.X, p.Y), QPointF(p.X, p.Y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&fChart, &move);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(p.X, p.Y), QPointF(p.X, p.Y), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&fChart, &click);
  }

  // Members are built in this order and destroyed in reverse, so the folder on disk outlives
  // everything that was read from it.
  TFixtureTree fTree;
  // In force before SetUp starts the scan, because members are constructed earlier; the scan thus
  // gathers the statistics the extension and owner cells need.
  TSettingsScope fSettings{AllStatistics(5)};
  TScanWaiter fWaiter;
  Ref<TDSMCustomRoots> fRoots;
  Ref<IHierarchicalRoot> fRoot;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  TTreemapChart fChart;
  Ref<TRecordingManager> fManager;
  Ref<TTreeMapChartBasePresenter> fPresenter;
  Ref<TTreeStandIn> fTreeView;
};

} // namespace

TEST_F(TreemapPresenter, TheMapFollowsTheCurrentFolderAndADoubleClickSelectsInTheTree) {
  AddTree();
  Show(Top());
  QImage picture = Render(fChart);
  ASSERT_TRUE(fChart.CachedElements());
  // The folders with sub-items show them: docs, media and the top's "[Files]" node.
  const TSortArrayElement* media = Cell("media");
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->Data.Value, 90000);
  ASSERT_NE(Cell("docs"), nullptr);
  EXPECT_NE(Cell("old"), nullptr);
  // The cell's ID is a handle of the presenter, which names the very node.
  EXPECT_EQ(fPresenter->ObjectOfID(media->Data.ID).Get(), static_cast<IInterface*>(Sub("media").Get()));
  EXPECT_EQ(fPresenter->ObjectOfID(123456789), nullptr);

  // The click travels from the chart to the presenter and on to the manager, which hands the
  // folder to the registered presenters. So the manager, the tree and the presenter must all end
  // on the same node.
  DoubleClick(Centre(*media));
  EXPECT_EQ(fManager->GetCurrentHierarchicalObject().Get(), Sub("media").Get());
  EXPECT_TRUE(fTreeView->GetStateInView(Sub("media"), TViewState::vsSelected));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject().Get(), Sub("media").Get());
  picture = Render(fChart);
  EXPECT_EQ(fChart.CachedElements()->Data.InterfaceReference.Get(), static_cast<IInterface*>(Sub("media").Get()));
  // With media as the root of the new picture, its sibling docs has no cell left.
  EXPECT_EQ(Cell("docs"), nullptr);

  Show(Sub("docs"));
  (void)Render(fChart);
  EXPECT_NE(Cell("old"), nullptr);
  EXPECT_EQ(Cell("media"), nullptr);
}

TEST_F(TreemapPresenter, LeavesSplitIntoExtensionCellsWithTheirHints) {
  TTreeMapAdditionalOptions options = fOptions->GetTreeMapAdditionalOptions();
  options.Include(O::tmoShowExtensions);
  options.Include(O::tmoColorizeExtensions);
  fOptions->SetTreeMapAdditionalOptions(options);
  Show(Sub("docs"));
  (void)Render(fChart);
  const TSortArrayElement* txt = Cell("*.txt");
  const TSortArrayElement* md = Cell("*.md");
  ASSERT_NE(txt, nullptr);
  ASSERT_NE(md, nullptr);
  // Only files directly in docs count: 5000 for a.txt alone. The 7000 bytes of docs/old/b.txt are
  // under the cell of old, otherwise this would be 12000.
  EXPECT_EQ(txt->Data.Value, 5000);
  EXPECT_EQ(md->Data.Value, 3000);
  // Colours are kept by the extension with its dot, without the star of the caption.
  EXPECT_EQ(md->Data.Color, TCustomAssocSizeArray::GetColorForKey(".md"));
  const QImage picture = fChart.grab().toImage();
  EXPECT_EQ(PixelAt(picture, RectOf(*md).Left + 4, RectOf(*md).Bottom - 4), Rgb(md->Data.Color));
  std::string hint;
  fPresenter->TreeMapGetHint(&fChart, md->Data.ID, 0, 0, hint);
  EXPECT_NE(hint.find(Sub("docs")->GetFullPath()), std::string::npos) << hint;
  EXPECT_NE(hint.find("*.md"), std::string::npos) << hint;
  // A folder's hint names its path and counts.
  const TSortArrayElement* old = Cell("old");
  ASSERT_NE(old, nullptr);
  hint.clear();
  fPresenter->TreeMapGetHint(&fChart, old->Data.ID, 0, 0, hint);
  EXPECT_NE(hint.find("old"), std::string::npos) << hint;
}

TEST_F(TreemapPresenter, SingleFilesShowAsCellsOnTheirOwnOrInsideTheirExtension) {
  struct TCase {
    TTreeMapAdditionalOptions Options;
    const char* File;
    const char* Parent; // caption start of the cell that holds the file
    int64_t Value;
  };
  // With extension cells on, a file lies below the cell of its extension, so a.txt is looked for
  // inside *.txt; without them it lies directly in its folder's cell. The last row repeats the
  // first with the cache for single files switched on.
  const TCase cases[] = {
      {{O::tmoShowSingleFiles}, "movie.mkv", "media", 90000},
      {{O::tmoShowSingleFiles}, "b.txt", "old", 7000},
      {{O::tmoShowSingleFiles, O::tmoShowExtensions}, "a.txt", "*.txt", 5000},
      {{O::tmoShowSingleFiles, O::tmoShowExtensions}, "c.md", "*.md", 3000},
      {{O::tmoShowSingleFiles, O::tmoCacheSingleFiles}, "movie.mkv", "media", 90000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    fOptions->SetTreeMapAdditionalOptions(c.Options);
    // The map is emptied first, so that showing the same folder again counts as a new element and
    // the new options apply.
    fPresenter->Update(nullptr, TUpdateLevel::ualFull);
    fPresenter->Update(Top(), TUpdateLevel::ualFull);
    Settle();
    const TSortArrayElement* parent = Cell(c.Parent);
    ASSERT_NE(parent, nullptr);
    const TSortArrayElement* file = FindFirst(*parent, c.File);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Data.Value, c.Value);
    // A file cell's ID names the real file node, not a statistics element made for the map.
    Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(fPresenter->ObjectOfID(file->Data.ID));
    ASSERT_TRUE(element);
    EXPECT_EQ(element->GetHierarchicalObjectType(), THierarchicalObjectType::htFile);
    // Once loaded, listing the files again asks for no further picture.
    (void)TMainThreadQueue::PumpUntil(
        [&] {
          QCoreApplication::processEvents();
          // Never true, so the pump runs for the full 400 ms, twice the update delay.
          return false;
        },
        std::chrono::milliseconds(400));
    EXPECT_FALSE(fPresenter->UpdatePending());
    // Needed beside the check above: an update queued early in the wait has already run after its
    // 200 ms, so it is no longer pending and shows up only as an invalid cache.
    EXPECT_FALSE(fChart.CacheInvalid());
  }
}

TEST_F(TreemapPresenter, FileTypeGroupsHoldTheirExtensionsOrTheirFiles) {
  struct TCase {
    TTreeMapAdditionalOptions Options;
    bool ChildrenAreExtensions;
  };
  const TCase cases[] = {
      {{O::tmoShowExtensionGroups, O::tmoShowExtensions}, true},
      {{O::tmoShowExtensionGroups, O::tmoShowSingleFiles}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ChildrenAreExtensions);
    fOptions->SetTreeMapAdditionalOptions(c.Options);
    fPresenter->Update(nullptr, TUpdateLevel::ualFull);
    fPresenter->Update(Sub("docs"), TUpdateLevel::ualFull);
    Settle();
    int groups = 0;
    std::function<void(const TSortArrayElement&)> visit = [&](const TSortArrayElement& pNode) {
      // Groups are recognised by the object behind the ID, not by their caption.
      if (Query<ITreeMapElementExtensionGroup>(fPresenter->ObjectOfID(pNode.Data.ID))) {
        ++groups;
        int64_t sum = 0;
        for (const TSortArrayElement& child : pNode.Children) {
          sum += child.Data.Value;
          Ref<IInterface> object = fPresenter->ObjectOfID(child.Data.ID);
          if (c.ChildrenAreExtensions)
            EXPECT_TRUE(Query<ITreeMapElementExtension>(object)) << child.Data.Caption;
          else
            EXPECT_TRUE(Query<IHierarchicalElement>(object)) << child.Data.Caption;
        }
        EXPECT_FALSE(pNode.Children.empty()) << pNode.Data.Caption;
        // Nothing may be lost or counted twice between a group and its children, whether these are
        // extensions or files.
        EXPECT_EQ(sum, pNode.Data.Value) << pNode.Data.Caption;
        // The hint names the group below its folder.
        std::string hint;
        fPresenter->TreeMapGetHint(&fChart, pNode.Data.ID, 0, 0, hint);
        // Cuts the caption at its last " (", so a name with brackets of its own stays whole: "A
        // (b) (5)" gives "A (b)".
        const std::string group = pNode.Data.Caption.substr(0, pNode.Data.Caption.rfind(" ("));
        EXPECT_NE(hint.find("[" + group + "]"), std::string::npos) << hint;
      }
      for (const TSortArrayElement& child : pNode.Children) visit(child);
    };
    visit(*fChart.CachedElements());
    // Without this the test would pass on a map that has no groups at all.
    EXPECT_GT(groups, 0);
  }
}

TEST_F(TreemapPresenter, OnlyChangesInsideTheShownSubtreeQueueAnUpdate) {
  Show(Sub("docs"));
  (void)Render(fChart);
  EXPECT_EQ(fPresenter->GetUpdateDelay(), 200);
  // Reports reach the presenter as the root's observer.
  Ref<IObservable<Ref<IHierarchicalObject>>> root = Query<IObservable<Ref<IHierarchicalObject>>>(fRoot);
  ASSERT_TRUE(root);
  // media lies beside docs, not below it, so its report must be ignored.
  root->Notify(Ref<IHierarchicalObject>(Sub("media")), TElementOperation::tvoChanged);
  EXPECT_FALSE(fPresenter->UpdatePending());
  Ref<IHierarchicalElement> old = Sub("docs")->GetSubFolder("old", false, THierarchicalObjectType::htFolder);
  // Two reports for the same folder while the update is waiting must end in one update. The
  // logical time shows it: read before the update, it has grown by exactly 1 after the next
  // picture.
  root->Notify(Ref<IHierarchicalObject>(old), TElementOperation::tvoChanged);
  root->Notify(Ref<IHierarchicalObject>(old), TElementOperation::tvoChanged);
  EXPECT_TRUE(fPresenter->UpdatePending());
  const int64_t before = fChart.LatestLogicalTime();
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return !fPresenter->UpdatePending();
      },
      std::chrono::seconds(10)));
  // The update itself draws nothing: it marks the cache as invalid, and the next paint starts the
  // job.
  EXPECT_TRUE(fChart.CacheInvalid());
  (void)Render(fChart);
  EXPECT_EQ(fChart.LatestLogicalTime(), before + 1);
}

TEST_F(TreemapPresenter, AReportDuringAScanRendersAgainAndTheOutdatedJobIsCancelled) {
  // Jobs must run on worker threads here: a job held in a callback would otherwise block the
  // thread that runs this test.
  fChart.SetPaintConcurrent(true);
  Show(Top());
  (void)Render(fChart);
  // The next job is held in its first request until the report has led to a newer one.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  Ref<TTreemapWorkItem> held;
  std::atomic<bool> holding{false};
  auto count = fChart.OnGetChildCount;
  fChart.OnGetChildCount = [&, count](void* s, TTreemapElementID p, ITreeMapWorkItem* w, int32_t& n) {
    bool expected = false;
    // The exchange succeeds once, so only the first request is held. The requests of the newer job
    // find the flag set and go straight through to the original hook.
    if (holding.compare_exchange_strong(expected, true)) {
      std::unique_lock lock(m);
      held = Ref<TTreemapWorkItem>(dynamic_cast<TTreemapWorkItem*>(w));
      // Waiting gives up the mutex, so the main thread can take it meanwhile; the predicate covers
      // early and spurious wake-ups.
      cv.wait(lock, [&] { return release; });
    }
    count(s, p, w, n);
  };
  auto unblock = [&] {
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
  };
  fChart.SetCacheInvalid(true);
  (void)fChart.grab();
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return holding.load(); }, std::chrono::seconds(30)));
  const int64_t heldTime = [&] {
    std::lock_guard lock(m);
    return held->GetLogicalTime();
  }();
  // A scan thread reports a change below the shown folder; after the delay the chart renders again.
  Ref<IObservable<Ref<IHierarchicalObject>>> root = Query<IObservable<Ref<IHierarchicalObject>>>(fRoot);
  // Notify has to work from a thread other than the main one. The join means the report has been
  // made before the test looks for the pending update.
  std::thread scan([&] { root->Notify(Ref<IHierarchicalObject>(Sub("docs")), TElementOperation::tvoChanged); });
  scan.join();
  // The outcome is kept and checked only after unblock. An ASSERT that failed here would leave the
  // test while the worker still waits on its local mutex and condition.
  const bool updated = TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return !fPresenter->UpdatePending();
      },
      std::chrono::seconds(10));
  (void)fChart.grab();
  const bool newer = TMainThreadQueue::PumpUntil([&] { return fChart.CurrentLogicalTime() > heldTime; },
                                                 std::chrono::seconds(30));
  unblock();
  ASSERT_TRUE(updated);
  ASSERT_TRUE(newer);
  // The held job is let go after a newer one has begun, and must end as cancelled instead of
  // delivering its old picture.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return held->GetStatus() == TTaskStatus::Canceled; },
                                          std::chrono::seconds(30)));
  EXPECT_EQ(fChart.CachedElements()->Data.InterfaceReference.Get(), static_cast<IInterface*>(Top().Get()));
}

TEST_F(TreemapPresenter, LongTooltipsShowTheElementsLongHint) {
  auto dataOptions = Make<THierarchicalDataOptions>();
  // A title of its own for the folders column gives the last check a word to look for in the long
  // hint.
  dataOptions->ColumnTitles[TViewType::vt_Folders] = "Folders";
  SetHierarchicalDataOptions(Ref<IHierarchicalDataOptions>(dataOptions));
  fOptions->SetChartShowLongTooltips(true);
  Show(Top());
  (void)Render(fChart);
  const TSortArrayElement* media = Cell("media");
  ASSERT_NE(media, nullptr);
  std::string hint;
  fPresenter->TreeMapGetHint(&fChart, media->Data.ID, 0, 0, hint);
  EXPECT_EQ(hint, Trim(Sub("media")->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_LongHintText))));
  EXPECT_NE(hint.find("Folders"), std::string::npos) << hint;
  // These options are set for the whole program, so they are taken back for the tests that follow.
  SetHierarchicalDataOptions(nullptr);
}

TEST_F(TreemapPresenter, AnExpandedOnlyMapAsksTheTreeWhichFoldersAreOpen) {
  // Without a tree every folder counts as expanded.
  EXPECT_TRUE(fPresenter->IsElementExpanded(Sub("docs")));
  AddTree();
  // Only the top is open. Its child docs therefore still has a cell, while old, the child of the
  // closed docs, loses its own.
  fTreeView->Expanded = {Top().Get()};
  EXPECT_TRUE(fPresenter->IsElementExpanded(Top()));
  EXPECT_FALSE(fPresenter->IsElementExpanded(Sub("docs")));
  Show(Top());
  Settle();
  EXPECT_NE(Cell("old"), nullptr);
  TTreeMapAdditionalOptions options = fPresenter->GetAdditionalOptions();
  options.Include(O::tmoExpandedElementsOnly);
  fPresenter->SetAdditionalOptions(options);
  // The new set takes effect with the chart update it queues.
  EXPECT_TRUE(fPresenter->UpdatePending());
  Settle();
  EXPECT_NE(Cell("docs"), nullptr);
  EXPECT_EQ(Cell("old"), nullptr);
  // The same set again queues nothing.
  fPresenter->SetAdditionalOptions(fPresenter->GetAdditionalOptions());
  // The set is compared with the one in force, so a repeated set costs no new picture.
  EXPECT_FALSE(fPresenter->UpdatePending());
}

TEST_F(TreemapPresenter, ADraggedFolderCarriesItsPathExceptInReadOnlyMode) {
  Show(Top());
  (void)Render(fChart);
  const TSortArrayElement* media = Cell("media");
  ASSERT_NE(media, nullptr);
  std::unique_ptr<QMimeData> data;
  fPresenter->ChartCreateDataObject(&fChart, media->Data.ID, 0, 0, data);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Sub("media")->GetFullPath()))});
  // Emptied, so that a later object can only come from the call in read-only mode.
  data.reset();
  fOptions->SetReadOnlyMode(true);
  fPresenter->ChartCreateDataObject(&fChart, media->Data.ID, 0, 0, data);
  EXPECT_FALSE(data);
}

TEST_F(TreemapPresenter, DropsGoToTheDragManagerWithTheFolderOfTheCell) {
  Show(Top());
  (void)Render(fChart);
  const TSortArrayElement* media = Cell("media");
  ASSERT_NE(media, nullptr);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/x.txt")});
  // Starts as a move, so the copy found afterwards must come from the effect the manager answered.
  Qt::DropAction effect = Qt::MoveAction;
  bool accept = false;
  fPresenter->ChartDragOver(&fChart, &data, media->Data.ID, 0, 0, Qt::ControlModifier, Centre(*media), effect, accept);
  EXPECT_TRUE(accept);
  EXPECT_EQ(effect, Qt::CopyAction);
  EXPECT_EQ(fManager->Target.Get(), static_cast<IInterface*>(Sub("media").Get()));
  // The manager gets plain key bits, here 1 and 8 together as 9, instead of Qt's modifiers.
  EXPECT_EQ(fManager->KeyState, 1 | 8);
  EXPECT_EQ(fManager->Urls, std::vector<std::string>{"file:///tmp/x.txt"});
  // Outside every cell the shown folder takes the drop.
  fPresenter->ChartDragOver(&fChart, &data, NoTreemapElement, 0, 0, Qt::NoModifier, TPoint{0, 0}, effect, accept);
  EXPECT_EQ(fManager->Target.Get(), static_cast<IInterface*>(Top().Get()));
  fPresenter->ChartDrop(&fChart, &data, media->Data.ID, 0, 0, Qt::NoModifier, Centre(*media), effect);
  fPresenter->ChartDragLeave(&fChart);
  // The two hovers before must not count: one drop and one leave reach the manager.
  EXPECT_EQ(fManager->Drops, 1);
  EXPECT_EQ(fManager->Leaves, 1);
}

TEST_F(TreemapPresenter, AnotherElementStartsANewTokenSoOldJobsAreDropped) {
  // Lets the job for the top still be running when docs is chosen.
  fChart.SetPaintConcurrent(true);
  Show(Top());
  (void)fChart.grab(); // a job for the top starts
  Show(Sub("docs"));
  (void)Render(fChart);
  // Only the picture of docs was taken over.
  EXPECT_EQ(fChart.CachedElements()->Data.InterfaceReference.Get(), static_cast<IInterface*>(Sub("docs").Get()));
  // No folder at all is a valid state too: the chart can still be painted, and the presenter holds
  // nothing.
  Show(nullptr);
  (void)fChart.grab();
  EXPECT_FALSE(fPresenter->GetCurrentHierarchicalObject());
}

TEST_F(TreemapPresenter, TheExportHasTheRequestedSizeAndTheViewComesBack) {
  test::TTempDir dir("kiv-qt");
  Show(Sub("docs"));
  (void)Render(fChart);
  const std::string path = dir.Path() + "/top.png";
  // Exports a folder other than the shown one, so the check of the current element below proves
  // that docs was put back.
  EXPECT_TRUE(fPresenter->ExportToFile(path, 640, 480, Top()));
  QImageReader reader(QString::fromStdString(path));
  EXPECT_EQ(reader.size(), QSize(640, 480));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject().Get(), Sub("docs").Get());
  EXPECT_FALSE(fPresenter->ExportToFile(path, 0, 480));
  // A JPEG carries the map's name as its picture title (Exif XPTitle, UTF-16).
  const std::string jpeg = dir.Path() + "/top.JPEG";
  // The ending is given in capitals and must still select the JPEG format.
  EXPECT_TRUE(fPresenter->ExportToFile(jpeg, 320, 200, Top()));
  EXPECT_EQ(QImageReader(QString::fromStdString(jpeg)).size(), QSize(320, 200));
  EXPECT_EQ(QImageReader(QString::fromStdString(jpeg)).format(), "jpeg");
  QFile file(QString::fromStdString(jpeg));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const QString caption = QString::fromStdString(TPresenterIDHelper::GetCaption(IDOf("Treemap")));
  ASSERT_FALSE(caption.isEmpty());
  QByteArray title;
  // Low byte first, as UTF-16 little-endian: T (U+0054) becomes 54 00.
  for (QChar c : caption) title.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
  // The length is given because the text contains zero bytes; without it the array would stop
  // after Exif.
  EXPECT_NE(bytes.indexOf(QByteArray("Exif\0\0II*\0", 10)), -1);
  EXPECT_NE(bytes.indexOf(title), -1);
  EXPECT_FALSE(QImageReader(QString::fromStdString(jpeg)).read().isNull());
}

TEST_F(TreemapPresenter, ZoomLimitsAndAMissingControl) {
  EXPECT_EQ(fPresenter->GetMinZoom(), 100);
  EXPECT_EQ(fPresenter->GetMaxZoom(), 400);
  EXPECT_EQ(fChart.ZoomStep(), 10);
  try {
    // Construction itself must throw, so the next line is reached only on failure. The message is
    // compared word for word.
    TFolderTreemapPresenter missing(nullptr, nullptr, IDOf("Treemap"), fOptions);
    ADD_FAILURE();
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "You may pass Presenter and TreeMap as Parameters");
  }
}

TEST(TreemapPresenterChart, ANewControlFillsItsParentWithTheStartingLook) {
  QWidget panel;
  panel.resize(300, 200);
  // The panel becomes the chart's Qt parent and deletes it, so the test must not.
  TTreemapChart* chart = TTreeMapChartBasePresenter::CreateChart(&panel);
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->parentWidget(), &panel);
  ASSERT_NE(panel.layout(), nullptr);
  EXPECT_EQ(panel.layout()->indexOf(chart), 0);
  EXPECT_EQ(chart->Padding(), 5);
  EXPECT_EQ(chart->LayerDependentPadding(), 4);
  EXPECT_EQ(chart->CushionScale(), 95);
  EXPECT_FALSE(chart->Legend());
  EXPECT_TRUE(chart->OLEDragDrop());
  EXPECT_EQ(chart->focusPolicy(), Qt::StrongFocus);
}

TEST_F(TreemapPresenter, AWholeDriveGetsTheDriveFrameWithTheFreeSpace) {
  fOptions->SetChartShowFreeSpace(true);
  fOptions->SetChartFreeSpaceColor(TTreemapColors::RGB(1, 2, 3));
  // Both questions about the drive are answered here, so the result does not depend on the disk
  // the test runs on.
  fPresenter->IsWholeDrive = [](const std::string&) { return true; };
  fPresenter->VolumeSpace = [](const std::string&, int64_t& pFree, int64_t& pCapacity) {
    pFree = 400000;
    pCapacity = 1000000;
    return true;
  };
  TTreeMapAdditionalOptions options = fOptions->GetTreeMapAdditionalOptions();
  options.Include(O::tmoColorizeExtensions);
  fOptions->SetTreeMapAdditionalOptions(options);
  Show(Top());
  EXPECT_FALSE(fChart.ShowRoot());
  (void)Render(fChart);
  const TSortArrayElement& frame = *fChart.CachedElements();
  EXPECT_EQ(frame.Data.Caption.rfind("Drive " + Top()->GetFullPath() + " (Total Disk Space: ", 0), 0u) << frame.Data.Caption;
  // Free space plus what was scanned, 505100, and not the capacity of 1000000: the space used
  // outside the scanned folder has no cell.
  EXPECT_EQ(frame.Data.Value, 400000 + 105100);
  ASSERT_EQ(frame.Children.size(), 2u);
  const TSortArrayElement* space = Cell("Free Space (");
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->Data.Value, 400000);
  EXPECT_EQ(space->Data.Color, TTreemapColors::RGB(1, 2, 3));
  // The scanned folder sits beside the free space (smaller, so second).
  EXPECT_EQ(fPresenter->ObjectOfID(frame.Children[1].Data.ID).Get(), static_cast<IInterface*>(Top().Get()));
  // A starting text shows that the hint is actively emptied, not merely left alone.
  std::string hint = "unchanged";
  fPresenter->TreeMapGetHint(&fChart, space->Data.ID, 0, 0, hint);
  EXPECT_EQ(hint, "");
  // In percent view the free space is a share of the capacity.
  fOptions->SetViewMode(TMetaDataHelper::FromViewType(TViewType::vt_Percent));
  // Showing docs in between makes the return to the top a change of element.
  fPresenter->Update(Sub("docs"), TUpdateLevel::ualFull);
  fPresenter->Update(Top(), TUpdateLevel::ualFull);
  (void)Render(fChart);
  ASSERT_NE(Cell("Free Space ("), nullptr);
  // 400000 free of 1000000 is 40.0 %. A share of the frame's value would be 400000 / 505100, about
  // 79.2 %.
  EXPECT_EQ(Cell("Free Space (")->Data.Caption, "Free Space (40.0 %)");
  EXPECT_EQ(fChart.CachedElements()->Data.Caption, "Drive " + Top()->GetFullPath());
}

TEST_F(TreemapPresenter, TheHighlightMarksTheElementAndItsAncestors) {
  Show(Top());
  (void)Render(fChart);
  Ref<IHierarchicalElement> old = Sub("docs")->GetSubFolder("old", false, THierarchicalObjectType::htFolder);
  // Other views reach the highlight through its interface.
  Query<IHighlight<Ref<IHierarchicalElement>>>(fPresenter)->SetHighlighted(old);
  // Cells already painted change their look only with a new picture, so the highlight must make
  // the cached one invalid.
  EXPECT_TRUE(fChart.CacheInvalid());
  auto highlighted = [&](const std::string& pCaption) {
    const TSortArrayElement* e = Cell(pCaption);
    bool result = false;
    // The presenter is asked directly, without waiting for a new picture. A cell that is missing
    // also gives false.
    if (e) fPresenter->ChartCheckHighlight(*e, result);
    return result;
  };
  EXPECT_TRUE(highlighted("docs"));
  EXPECT_TRUE(highlighted("old"));
  EXPECT_FALSE(highlighted("media"));
}

TEST_F(TreemapPresenter, ColouringByClickColoursTheLayerOrTheKeyAndEndsTheMode) {
  const TColor pick = TTreemapColors::RGB(9, 99, 199);
  struct TCase {
    bool ColouredExtensions;
    bool KeyColoured; // else the layer
  };
  // The first case colours by layer, so the click changes the layer's colour and stores no key.
  // The second colours by extension, so the click stores a colour for .mkv and leaves the layer as
  // it was.
  for (const TCase& c : {TCase{false, false}, TCase{true, true}}) {
    SCOPED_TRACE(c.ColouredExtensions);
    TTreeMapAdditionalOptions options{O::tmoShowExtensions, O::tmoShowLeafCaptions, O::tmoShowNonLeafCaptions};
    if (c.ColouredExtensions) options.Include(O::tmoColorizeExtensions);
    fOptions->SetTreeMapAdditionalOptions(options);
    // Both stores of colours are emptied, so the second case does not see the pick of the first.
    fChart.ResetColors();
    fOptions->GetCustomSliceColors()->Clear();
    Show(nullptr);
    Show(Top());
    (void)Render(fChart);
    // The centre of media is its one extension cell, *.mkv.
    const TSortArrayElement* media = Cell("media");
    ASSERT_NE(media, nullptr);
    const TPoint at = Centre(*media);
    const int32_t layer = fChart.GetLayerByPosition(at);
    const TColor before = fChart.GetArrayColor(layer);
    // Setting the colour starts the mode; 0x1FFFFFFF is what the option holds once it has ended.
    fOptions->SetChartColorizeColor(pick);
    // Any other button only ends the mode.
    fPresenter->ChartMouseDown(&fChart, Qt::RightButton, Qt::NoModifier, at.X, at.Y);
    EXPECT_EQ(fChart.GetArrayColor(layer), before);
    EXPECT_EQ(fOptions->GetChartColorizeColor(), 0x1FFFFFFF);
    // The right click ended the mode, so it has to be started again for the left click.
    fOptions->SetChartColorizeColor(pick);
    (void)Render(fChart);
    fPresenter->ChartMouseDown(&fChart, Qt::LeftButton, Qt::NoModifier, at.X, at.Y);
    EXPECT_EQ(fOptions->GetChartColorizeColor(), 0x1FFFFFFF);
    TColor keyColour = 0;
    const bool keyed = fOptions->GetCustomSliceColors()->TryGetValue(".mkv", keyColour);
    EXPECT_EQ(keyed, c.KeyColoured);
    if (c.KeyColoured) {
      EXPECT_EQ(keyColour, pick);
      EXPECT_EQ(fChart.GetArrayColor(layer), before);
    } else {
      EXPECT_EQ(fChart.GetArrayColor(layer), pick);
    }
  }
  fOptions->GetCustomSliceColors()->Clear();
}

TEST_F(TreemapPresenter, TheGlobalFilterKeepsOnlyTheCellsOfItsKey) {
  Ref<TColumnsMapper> mapper = fOptions->GetCustomColumnsMapper();
  ASSERT_TRUE(mapper);
  auto column = [&](const TGUID& pFamily, const std::string& pKey) {
    return TShellColumnId{pFamily, static_cast<uint32_t>(mapper->GetId(pKey))};
  };
  // The group is found through a sample name, so the test does not depend on what the group is
  // called.
  const int textGroup = fOptions->GetFileTypes()->IndexOfMatchingGroup("a.txt");
  ASSERT_GE(textGroup, 0);
  const std::string docsGroup = fOptions->GetFileTypes()->GetItem(textGroup)->GetCaption();
  struct TCase {
    TShellColumnId Filter;
    TTreeMapAdditionalOptions Options;
    std::vector<std::string> Shown, Hidden;
  } cases[] = {
      {column(TStatisticsColumns::ExtensionFormatId(), ".md"), {O::tmoShowExtensions}, {"*.md"}, {"*.txt"}},
      {TShellColumnId{}, {O::tmoShowExtensions}, {"*.md", "*.txt"}, {}},
      // An owner filter takes the extension cells away.
      {column(TStatisticsColumns::UserFormatId(), "nobody-here"), {O::tmoShowExtensions}, {}, {"*.md", "*.txt"}},
      {column(TStatisticsColumns::ExtensionGroupFormatId(), docsGroup), {O::tmoShowExtensionGroups, O::tmoShowExtensions},
       {docsGroup, "*.txt"}, {"*.md"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown.empty() ? "owner" : c.Shown.front());
    fOptions->SetFilteredViewType(c.Filter);
    fOptions->SetTreeMapAdditionalOptions(c.Options);
    fPresenter->Update(nullptr, TUpdateLevel::ualFull);
    fPresenter->Update(Sub("docs"), TUpdateLevel::ualFull);
    Settle();
    // The " (" closes the name: without it "*.md" would also match a cell such as "*.mdx".
    for (const std::string& caption : c.Shown) EXPECT_NE(Cell(caption + " ("), nullptr) << caption;
    for (const std::string& caption : c.Hidden) EXPECT_EQ(Cell(caption + " ("), nullptr) << caption;
  }
  fOptions->SetFilteredViewType(TShellColumnId{});
}

TEST_F(TreemapPresenter, TheShownFolderNamesTheViewTypeInItsCaption) {
  Show(Sub("docs"));
  (void)Render(fChart);
  const std::string caption = fChart.CachedElements()->Data.Caption;
  EXPECT_EQ(caption.rfind("docs (", 0), 0u) << caption;
  EXPECT_NE(caption.find(" - Size)"), std::string::npos) << caption;
  const TSortArrayElement* old = Cell("old");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->Data.Caption.find(" - "), std::string::npos) << "only the shown folder says it";
}

TEST_F(TreemapPresenter, CopyAndPrintTakeThePictureOfTheMap) {
  Show(Sub("docs"));
  (void)Render(fChart);
  // Cleared first, so the picture found must come from this copy.
  QGuiApplication::clipboard()->clear();
  Ref<IToClipboardCopyable> copyable(fPresenter);
  EXPECT_TRUE(copyable->CopyToClipboard(TCopyToClipBoardMode::ctmImage));
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), fChart.size());

  test::TTempDir out("kiv-qt");
  fOptions->GetMedia()->GetItem(TMediaType::cmPrinter)->SetPrintMargins({100, 100, 100, 100});
  // A printer shared by the program: the page mode and output format changed here are set back
  // after printing.
  QPrinter& printer = TPrinterUtils::Printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setOutputFileName(QString::fromStdString(out.File("map.pdf")));
  printer.setFullPage(true);
  EXPECT_TRUE(fPresenter->Print(false));
  printer.setFullPage(false);
  printer.setOutputFormat(QPrinter::NativeFormat);
  const std::string pdf = out.File("map.pdf");
  EXPECT_EQ(printtest::PageCount(pdf), 1);
  // A4 less 10 mm each side is 1900 units: the picture is 1425 by 1069 pixels (the device's whole
  // pixels may take a unit off the page).
  const std::string images = printtest::RunTool("pdfimages -list '" + pdf + "'");
  // 1900 units times 0.75 are 1425 pixels. The chart's 400 by 300 shape then gives 1425 * 3 / 4 =
  // 1068.75, rounded to 1069.
  EXPECT_TRUE(images.find(" 1425  1069 ") != std::string::npos || images.find(" 1424  1068 ") != std::string::npos)
      << images;
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject().Get(), Sub("docs").Get());
}

TEST_F(TreemapPresenter, CellsShowTheIconOfTheirKindFromTheControlsList) {
  TTreeMapAdditionalOptions options{O::tmoShowExtensions, O::tmoShowLeafCaptions, O::tmoShowNonLeafCaptions};
  fOptions->SetTreeMapAdditionalOptions(options);
  Show(Sub("docs"));
  (void)Render(fChart);
  auto iconOf = [&](const std::string& pCaption) {
    const TSortArrayElement* cell = Cell(pCaption);
    EXPECT_NE(cell, nullptr) << pCaption;
    // Neither a valid index nor the -1 for no icon, so a value that was not set can be told apart.
    int32_t index = -2;
    if (cell) fPresenter->ChartGetImageIndex(&fChart, cell->Data, nullptr, index);
    return index;
  };
  const int32_t folder = iconOf("old");
  const int32_t text = iconOf("*.txt");
  for (int32_t index : {folder, text, iconOf("*.md")}) {
    ASSERT_GE(index, 0);
    ASSERT_NE(fChart.Images()->Image(index), nullptr) << index;
    EXPECT_EQ(fChart.Images()->Image(index)->size(), QSize(16, 16));
  }
  EXPECT_NE(folder, text);
  // Owner cells show none.
  fOptions->SetTreeMapAdditionalOptions(TTreeMapAdditionalOptions{O::tmoShowUsers, O::tmoShowLeafCaptions});
  Show(nullptr);
  Show(Sub("media"));
  (void)Render(fChart);
  std::vector<const TSortArrayElement*> owners;
  std::function<void(const TSortArrayElement&)> walk = [&](const TSortArrayElement& e) {
    if (Query<ITreeMapElementUser>(e.Data.InterfaceReference)) owners.push_back(&e);
    for (const TSortArrayElement& c : e.Children) walk(c);
  };
  walk(*fChart.CachedElements());
  ASSERT_FALSE(owners.empty());
  // Starts at a valid index, so -1 must have been written by the presenter.
  int32_t index = 0;
  fPresenter->ChartGetImageIndex(&fChart, owners.front()->Data, nullptr, index);
  EXPECT_EQ(index, -1);
}

TEST_F(TreemapPresenter, AStatisticsCellDragsTheFilesItStandsFor) {
  fOptions->SetTreeMapAdditionalOptions(TTreeMapAdditionalOptions{O::tmoShowExtensions, O::tmoShowLeafCaptions});
  Show(Sub("docs"));
  (void)Render(fChart);
  const TSortArrayElement* txt = Cell("*.txt");
  ASSERT_NE(txt, nullptr);
  std::unique_ptr<QMimeData> data;
  fPresenter->ChartCreateDataObject(&fChart, txt->Data.ID, 0, 0, data);
  ASSERT_TRUE(data);
  // docs/old/b.txt lies in a sub-folder, under a cell of its own.
  EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(fTree.Path() + "/docs/a.txt"))});
  // Its context menu offers the same files and remembers the cell.
  const THierarchicalObjects objects = fPresenter->ContextMenuObjects(txt->Data.ID);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects.front()->GetFullPath(), fTree.Path() + "/docs/a.txt");
  EXPECT_EQ(fPresenter->FocusElement().Get(), fPresenter->ObjectOfID(txt->Data.ID).Get());
  const TSortArrayElement* old = Cell("old");
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(fPresenter->ContextMenuObjects(old->Data.ID).size(), 1u);
  // The menu of a folder cell offers one object and clears the element remembered from the menu
  // before.
  EXPECT_FALSE(fPresenter->FocusElement());
  EXPECT_TRUE(fPresenter->ContextMenuObjects(NoTreemapElement).empty());
}

TEST_F(TreemapPresenter, TheMapSharesTheChartPresentersBase) {
  // The window's chart commands treat both alike: exports, printing and zoom through the base.
  auto* base = dynamic_cast<TChartBasePresenter*>(fPresenter.Get());
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetMinZoom(), 100);
  EXPECT_EQ(base->GetMaxZoom(), 400);
  Show(Sub("docs"));
  (void)Render(fChart);
  const int rebuilds = base->RebuildCount();
  Show(Top());
  EXPECT_GT(base->RebuildCount(), rebuilds);

  // An export for a PDF page measures the font in tenths of millimetres meanwhile; the
  // control's own font and the shown folder come back.
  test::TTempDir dir("kiv-qt");
  const QFont before = fChart.font();
  TChartExportOptions options;
  options.RootFolder = Sub("docs");
  options.FilePath = dir.File("page.png");
  options.MediaType = TMediaType::cmPDF;
  // The height is left out and follows from the chart's shape: 800 * 300 / 400 = 600.
  options.ImageWidth = 800;
  int fontPixels = 0;
  auto newWorkItem = fChart.OnNewWorkItem;
  // The job is created while the export has its own font set, so the hook can measure it there. It
  // passes the call on so that the original hook still sees the new job.
  fChart.OnNewWorkItem = [&](void* s, ITreeMapWorkItem* w) {
    fontPixels = QFontInfo(fChart.font()).pixelSize();
    newWorkItem(s, w);
  };
  ASSERT_TRUE(base->ExportToFile(options));
  // The wrapper refers to locals of this test and must not outlive it.
  fChart.OnNewWorkItem = newWorkItem;
  // 254 tenths of a millimetre make an inch: a font of 12 pixels at 96 dpi becomes 12 * 254 / 96 =
  // 31.75, so 32.
  EXPECT_EQ(fontPixels, static_cast<int>(std::lround(QFontInfo(before).pixelSize() * 254.0 / fChart.logicalDpiY())));
  EXPECT_EQ(fChart.font(), before);
  EXPECT_EQ(QImageReader(QString::fromStdString(dir.File("page.png"))).size(), QSize(800, 600));
  EXPECT_EQ(fPresenter->GetCurrentHierarchicalObject().Get(), Top().Get());
}

TEST_F(TreemapPresenter, TheFileSearchLooksForTheFilesOfTheCellOfTheLastContextMenu) {
  auto matches = [&](const Ref<IExpression>& pSearch, const std::string& pRelative) {
    Ref<IHierarchicalObject> file =
        fRoot->FindElementByPath(fTree.Path() + "/" + pRelative, true, {THierarchicalObjectType::htFile}, nullptr);
    EXPECT_TRUE(file) << pRelative;
    // A file that was not found, or a search without a result, counts as no match.
    Ref<IMatchResult> result = file ? pSearch->Matches(*Ref<IMetaDataFormatter>(file)) : nullptr;
    return result && result->Value() == TMatchResultValue::Match;
  };
  struct TCase {
    TTreeMapAdditionalOptions Options;
    std::string Cell; // caption start of the cell the menu opens on
    std::vector<std::string> Found, NotFound;
  };
  Ref<IDistributionProvider> statistics = QueryObject<IDistributionProvider>(Sub("docs"));
  Ref<ICustomAssocSizeArray> owners = statistics ? statistics->GetUserSizeArray() : nullptr;
  // The owner is read from the scan, since it depends on who runs the test; without owner
  // statistics the later checks would mean nothing.
  ASSERT_TRUE(owners && !owners->GetKeys(true).empty());
  const std::string owner = owners->GetKeys(true).front();
  // The search goes into sub-folders: *.txt opened on docs also finds docs/old/b.txt, which a drag
  // of the same cell leaves out.
  const TCase cases[] = {
      {{O::tmoShowExtensions}, "*.txt", {"docs/a.txt", "docs/old/b.txt"}, {"docs/c.md", "media/movie.mkv"}},
      {{O::tmoShowExtensions}, "*.md", {"docs/c.md"}, {"docs/a.txt"}},
  };
  Ref<ISearchExpressionExtractable> extractable = Query<ISearchExpressionExtractable>(fPresenter);
  ASSERT_TRUE(extractable);
  // Before any context menu there is nothing to search for.
  EXPECT_FALSE(extractable->HasSelection());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Cell);
    fOptions->SetTreeMapAdditionalOptions(c.Options);
    fPresenter->Update(nullptr, TUpdateLevel::ualFull);
    fPresenter->Update(Sub("docs"), TUpdateLevel::ualFull);
    Settle();
    const TSortArrayElement* cell = Cell(c.Cell);
    ASSERT_NE(cell, nullptr);
    (void)fPresenter->ContextMenuObjects(cell->Data.ID);
    ASSERT_TRUE(extractable->HasSelection());
    Ref<IExpression> search = extractable->CreateSearchExpression();
    ASSERT_TRUE(search);
    for (const std::string& file : c.Found) EXPECT_TRUE(matches(search, file)) << file;
    for (const std::string& file : c.NotFound) EXPECT_FALSE(matches(search, file)) << file;
  }
  // An owner's cell looks for the files of that owner, not for files named after it (the
  // owners of single files are not read in these tests).
  fOptions->SetTreeMapAdditionalOptions({O::tmoShowUsers});
  fPresenter->Update(Sub("docs"), TUpdateLevel::ualFull);
  Settle();
  const TSortArrayElement* ownerCell = Cell(owner);
  ASSERT_NE(ownerCell, nullptr);
  (void)fPresenter->ContextMenuObjects(ownerCell->Data.ID);
  ASSERT_TRUE(extractable->HasSelection());
  const std::string text = extractable->CreateSearchExpression()->ToDisplayString();
  // The text is compared as a whole, which rules out a search by file name.
  EXPECT_EQ(text, "Owner equals \"" + owner + "\"");
  // A folder's cell names no files by pattern: nothing to search for.
  fOptions->SetTreeMapAdditionalOptions({O::tmoShowExtensions});
  fPresenter->Update(Sub("docs"), TUpdateLevel::ualFull);
  Settle();
  const TSortArrayElement* old = Cell("old");
  ASSERT_NE(old, nullptr);
  (void)fPresenter->ContextMenuObjects(old->Data.ID);
  // The owner cell's selection must be gone, not carried over to the folder's menu.
  EXPECT_FALSE(extractable->HasSelection());
}

TEST_F(TreemapPresenter, AskedForColourSchemesThePresenterAnswersWithTheControls) {
  Ref<ITreemapSchemeable> schemes = Query<ITreemapSchemeable>(fPresenter);
  ASSERT_TRUE(schemes);
  EXPECT_TRUE(schemes->IsSchemeActive(TTreemapColorScheme::Default));
  // Set through the presenter and read from the control as well, which shows that both give the
  // same answer.
  schemes->SetColorScheme(TTreemapColorScheme::HighContrast);
  EXPECT_TRUE(fChart.IsSchemeActive(TTreemapColorScheme::HighContrast));
  EXPECT_TRUE(schemes->IsSchemeActive(TTreemapColorScheme::HighContrast));
  EXPECT_FALSE(schemes->IsSchemeActive(TTreemapColorScheme::Default));
  // One layer of the control's own changes the answer too.
  fChart.SetArrayColor(1, fChart.GetArrayColor(1) ^ 0x010101);
  // The XOR flips the lowest bit of each colour byte, so the layer differs whatever colour it had:
  // 0x102030 becomes 0x112131.
  EXPECT_FALSE(schemes->IsSchemeActive(TTreemapColorScheme::HighContrast));
}
