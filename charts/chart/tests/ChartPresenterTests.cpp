// The chart presenters over a real scanned tree in a temporary folder: their segments are the
// scan's statistics, they follow the element the manager shows, clicks on drawn segments reach the
// presenters, exports have the requested size and never leave partial files.
#include "testsupport/Kiv.Test.Text.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "testsupport/Kiv.Test.Export.h"
#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.Format.h"
#include "history/Vastmere.History.Interfaces.h"
#include "model/Vastmere.Interfaces.h"
#include "model/Kiv.SizeData.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "model/Kiv.FileAge.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "testsupport/Kiv.Test.Print.h"

#include <QApplication>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QPieSlice>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>
#include <QClipboard>
#include <QMenu>
#include <QPrinter>
#include <QImageReader>
#include <QLocale>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;

namespace {

// Runs the chart presenters for pies, bars, file ages and history lines against a small folder
// tree that is really scanned. The fixture scans the tree, pins the options that decide what is
// drawn and creates a presenter manager; a test adds presenters, shows an element through the
// manager, and compares the drawn segments, exported files or reactions to mouse events with the
// scan's own figures. Rebuilds travel through the main thread's queue, so a test pumps it before
// it reads a chart. Presenters are disposed before the manager and the roots they read from. Small
// classes further down supply a recorded history, dialog answers and observers, and the tests that
// change program-wide settings put them back.
TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Reports every presenter as visible whatever the real widgets do, since many tests never show the
// parent window.
class TAllVisible : public TInterfacedObject, public virtual IPresenterView {
public:
  bool IsPresenterVisible(const TPresenterID&) override { return true; }
  void ActivateViewState(const TPresenterID&) override {}
};

// EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a value.
// A key that does not parse is reported as a failure, and the test goes on with the id as it
// stands.
TPresenterID IDOf(const char* pKey) {
  TPresenterID id;
  EXPECT_TRUE(TPresenterIDHelper::TryParseKey(pKey, id));
  return id;
}

// Looks one level down only; deeper folders are reached by nesting the call, as in
// Child(Child(Top(), "docs"), "old").
Ref<IHierarchicalElement> Child(const Ref<IHierarchicalElement>& pParent, const std::string& pName) {
  return pParent->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
}

// Name → value of the drawn segments (the collected and free-space ones under their names).
std::map<std::string, double> ValuesOf(TKivBaseChart* pChart) {
  // A map makes comparisons independent of the drawing order. Two segments with the same name
  // would leave only the later value.
  std::map<std::string, double> result;
  for (const auto& s : pChart->DrawnSegments()) result[s.Name] = s.Value;
  return result;
}

// Runs queued main-thread work and then Qt's events, several rounds over, because either can queue
// more for the other. It does not wait for worker threads; tests that depend on those use
// PumpUntil or join them first.
void Pump() {
  for (int i = 0; i < 5; ++i) {
    TMainThreadQueue::CheckSynchronize();
    QCoreApplication::processEvents();
  }
}

// The fixture owns the whole chain from the files on disk to the presenters. A test calls Add for
// the charts it needs, then Show, and reads the charts after that.
class ChartPresenters : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    // The sizes add up to 125400 bytes: docs 15000, media 110000, empty 0 and 400 in the two files
    // at the top. By extension it is .mkv 90000, .mp3 20000, .txt 12100, .md 3000 and 300 without
    // one. The tests' expected figures rest on these.
    fTree.Dir("docs/old");
    fTree.Dir("media");
    fTree.Dir("empty");
    fTree.File("readme.txt", 100);
    fTree.File("notes", 300);
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/c.md", 3000);
    fTree.File("docs/old/b.txt", 7000);
    fTree.File("media/movie.mkv", 90000);
    fTree.File("media/song.mp3", 20000);
    fRoots = Make<TDSMCustomRoots>();
    fRoot = TDSMCustomRoots::Scan(fTree.Path() + "/", Ref<IScanRoots>(fRoots), false);
    ASSERT_TRUE(fRoot);
    // The figures are complete only when the scan has ended. What it queued for the main thread is
    // then run before options and presenters exist.
    ASSERT_TRUE(fWaiter.WaitFor(fRoot.Get()));
    TMainThreadQueue::CheckSynchronize();
    fOptions = Make<TKIVVedoZaredGlobalOptions>(
        nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
    // The last test's options may still be held by a worker that has not let go of its presenter;
    // these are the instance whatever that one does.
    fOptions->AssignToGlobalInstance();
    // Pins each option that changes which segments are drawn or how they read: sizes in bytes,
    // extensions one by one, and a threshold of 0, with which no slice is collected into "Others".
    // Tests that need something else set it themselves before they show an element.
    fOptions->SetViewMode(VT(TViewType::vt_Size));
    fOptions->SetSizeUnit(TSizeUnit::suByte);
    fOptions->SetGroupExtensionsByFileType(false);
    fOptions->SetChartOtherSliceValue(0);
    fOptions->SetShowSmallChartLabels(false);
    // The charts are children of this widget. Tests that need a chart of a known size resize the
    // chart itself.
    fParent.resize(640, 480);
    fManager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  }
  // Takes things down in the opposite order of their use: presenters first, since they listen to
  // the manager and read elements of the scanned tree, then the manager, and the roots last. The
  // queue is emptied at the end so that nothing queued here runs in the next test.
  void TearDown() override {
    for (auto& p : fPresenters) p->Dispose();
    fManager->Dispose();
    fPresenters.clear();
    fManager = nullptr;
    fRoots->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }

  // Creates a presenter below the shared parent and registers it under the id parsed from its key,
  // so that the manager tells it about the shown element. The list keeps a reference for TearDown.
  // The first null is the context menu, which the test of the delete item passes in its own call.
  template <class P>
  Ref<P> Add(const char* pKey) {
    auto presenter = Make<P>(&fParent, nullptr, nullptr, Ref<TChartElementManager>(fManager), IDOf(pKey), fOptions);
    fManager->RegisterPresenter(IDOf(pKey), Ref<IPresenter<Ref<IHierarchicalElement>>>(presenter), true);
    fPresenters.push_back(Ref<TKivChartBasePresenter>(presenter));
    return presenter;
  }
  // Sets the element on the manager, not on a single presenter, so all registered charts follow.
  // When it returns, the rebuilds queued on the main thread have had their turn.
  void Show(const Ref<IHierarchicalElement>& pElement) {
    fManager->SetCurrentHierarchicalObject(pElement);
    Pump();
  }
  Ref<IHierarchicalElement> Top() { return fRoot->GetHierarchicalObject(); }

  // Members are built in this order and destroyed in reverse, so the settings and the files on
  // disk exist before the scan starts and outlive everything that reads them.
  TSettingsScope fSettings{AllStatistics(5)};
  TFixtureTree fTree;
  TScanWaiter fWaiter;
  Ref<TDSMCustomRoots> fRoots;
  Ref<IHierarchicalRoot> fRoot;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  QWidget fParent;
  Ref<TRaziRovorAzidodovirPresenterManager> fManager;
  std::vector<Ref<TKivChartBasePresenter>> fPresenters;
};

TEST_F(ChartPresenters, ExtensionAndOwnerPiesDrawTheStatisticsOfTheShownFolder) {
  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  auto owners = Add<TSizeArrayPieBaseChartPresenter>("UsersPieChart");
  // The arrays below must be read with the same column the charts draw; with another one the keys
  // would match and the values would not.
  const TShellColumnId column = fOptions->GetDefaultViewTypeForPercent();
  for (const char* folder : {"", "docs", "media"}) {
    SCOPED_TRACE(folder);
    Ref<IHierarchicalElement> element = *folder ? Child(Top(), folder) : Top();
    ASSERT_TRUE(element);
    Show(element);
    Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(element);
    ASSERT_TRUE(provider);
    // Both presenters have the same class; the id they were created with decides whether they draw
    // extensions or owners. The loop therefore checks each against its own array.
    for (auto [presenter, array] : {std::pair{extensions, provider->GetExtensionSizeArray()},
                                    std::pair{owners, provider->GetUserSizeArray()}}) {
      ASSERT_TRUE(array);
      std::map<std::string, double> expected;
      for (const std::string& key : array->GetKeys(true))
        expected[TSizeArrayPieBaseChartPresenter::GetKeyCaption(key)] = static_cast<double>(array->GetValue(key, column));
      EXPECT_EQ(ValuesOf(presenter->GetChart()), expected);
      EXPECT_EQ(presenter->GetChart()->objectName().toStdString(), TPresenterIDHelper::ToKey(presenter->GetPresenterID()));
    }
  }
  // A file without extension is "(none)".
  Show(Top());
  // The file "notes" supplies this entry.
  EXPECT_EQ(ValuesOf(extensions->GetChart()).count("(none)"), 1u);
}

TEST_F(ChartPresenters, PieTitlesAndHintsTellWhatIsShown) {
  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Child(Top(), "empty"));
  // A folder without files has no slices to draw, so the title has to give the reason.
  EXPECT_NE(extensions->GetChart()->Get_Title().find("(Extensions: This folder is empty)"), std::string::npos)
      << extensions->GetChart()->Get_Title();
  Show(Top());
  for (auto [mode, ending] : {std::pair{TViewType::vt_Files, std::string(" Files")}, std::pair{TViewType::vt_Size, std::string(" Bytes")}}) {
    fOptions->SetViewMode(VT(mode));
    TKivHintEvent others;
    // Index -1 stands for the collected slice here. The presenter writes the finished text back
    // into the event: name, value with its unit, and share, parted by line breaks.
    others.Index = -1;
    others.Value = 3;
    others.Percentage = 12.5;
    extensions->Hint(others);
    EXPECT_EQ(others.Text, "Others\r\n3" + ending + "\r\n12.5 %");
    // The chart itself keeps just the name, not the three lines handed back in the event.
    EXPECT_EQ(extensions->GetChart()->GetHint(), "Others");
  }
  TKivHintEvent slice;
  // For a drawn slice the text already in the event is kept as the first line, and the presenter
  // appends to it.
  slice.Index = 0;
  slice.Text = ".mkv";
  slice.Percentage = 71.8;
  extensions->Hint(slice);
  // rfind with position 0 can match at the start only, so this tests a prefix.
  EXPECT_EQ(slice.Text.rfind(".mkv\r\n", 0), 0u) << slice.Text;
  EXPECT_NE(slice.Text.find("71.8 %"), std::string::npos) << slice.Text;
}

TEST_F(ChartPresenters, PieCollectsSlicesBelowTheThresholdIntoOthers) {
  // Ten percent of 125400 is 12540. The .txt files with 12100 fall just short of it and join .md
  // (3000) and the file without extension (300), so "Others" holds 15400.
  fOptions->SetChartOtherSliceValue(10);
  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  auto values = ValuesOf(extensions->GetChart());
  // .mkv (90000) and .mp3 (20000) are above 10 % of 125400 bytes; the rest is collected.
  ASSERT_EQ(values.count("Others"), 1u);
  EXPECT_EQ(values.count(".mkv"), 1u);
  EXPECT_EQ(values.count(".txt"), 0u);
  double sum = 0;
  for (auto& [name, value] : values) sum += value;
  // Collecting must not lose bytes: 90000 + 20000 + 15400 is the folder's 125400 again.
  EXPECT_EQ(sum, static_cast<double>(Top()->GetPlainValue(fOptions->GetDefaultViewTypeForPercent())));
}

TEST_F(ChartPresenters, GroupedExtensionsDrillIntoAGroupAndBackOnDoubleClicks) {
  fOptions->SetGroupExtensionsByFileType(true);
  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  TKivBaseChart* chart = extensions->GetChart();
  // A copy taken before the click, because the click redraws the chart and the old names and count
  // are still needed below.
  const auto groups = chart->DrawnSegments();
  ASSERT_FALSE(groups.empty());
  TKivMouseEvent e;
  e.DoubleClick = true;
  e.NoSegment = false;
  // The event carries the segment's own index, not its place in the list.
  e.Index = groups.front().Index;
  extensions->Click(e);
  Pump();
  EXPECT_EQ(extensions->FilterGroup(), groups.front().Name);
  // Inside a group the slices are single extensions again, so a name begins with a dot or is
  // "(none)".
  for (const auto& s : chart->DrawnSegments()) EXPECT_EQ(s.Name.rfind('.', 0) == 0 || s.Name == "(none)", true) << s.Name;
  // A new event counts as being on no segment until NoSegment is cleared, so setting the double
  // click alone means one beside the pie.
  TKivMouseEvent outside;
  outside.DoubleClick = true;
  extensions->Click(outside);
  Pump();
  EXPECT_EQ(extensions->FilterGroup(), "");
  EXPECT_EQ(chart->DrawnSegments().size(), groups.size());
}

TEST_F(ChartPresenters, FolderChartsDrawTheSubFoldersAndDoubleClicksOpenThem) {
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  auto bar = Add<TKivFoldersBarChartBasePresenter>("BarChart");
  Show(Top());
  const TShellColumnId column = fOptions->GetDefaultViewTypeForPercent();
  std::map<std::string, double> expected;
  // The expected values come from the folders the pie says it shows. The two name checks that
  // follow keep an empty list from agreeing with an empty chart.
  for (const auto& folder : pie->CurrentChartFolders())
    expected[folder->GetFormattedString(VT(TViewType::vt_Name))] = static_cast<double>(folder->GetPlainValue(column));
  EXPECT_EQ(expected.count("docs"), 1u);
  EXPECT_EQ(expected.count("media"), 1u);
  EXPECT_EQ(ValuesOf(pie->GetChart()), expected);
  EXPECT_EQ(ValuesOf(bar->GetChart()), expected);

  // A real double click in the middle of the drawn "media" slice shows that folder everywhere.
  TKivBaseChart* chart = pie->GetChart();
  // The mouse position below is only meaningful once the window is shown and the chart has its
  // layout.
  fParent.show();
  Pump();
  int media = -1;
  for (const auto& s : chart->DrawnSegments())
    if (s.Name == "media") media = s.Index;
  QPoint at;
  ASSERT_TRUE(chart->SegmentCenter(media, at));
  // Starts at a value that is neither a segment nor -1, so the comparison passes only if HitTest
  // has written the index.
  int hit = -5;
  ASSERT_TRUE(chart->HitTest(at, hit));
  EXPECT_EQ(hit, media);
  QMouseEvent press(QEvent::MouseButtonDblClick, at, chart->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  // sendEvent delivers at once, so the double click has been handled when it returns. The change
  // of folder it causes reaches the charts in Pump.
  QApplication::sendEvent(chart, &press);
  Pump();
  ASSERT_TRUE(fManager->GetCurrentHierarchicalObject());
  // Compared by path, so the check does not depend on both calls handing out the same object.
  EXPECT_EQ(fManager->GetCurrentHierarchicalObject()->GetFullPath(), Child(Top(), "media")->GetFullPath());
  // A folder without sub-folders shows its files, in every bound chart.
  double files = 0;
  for (const auto& s : bar->GetChart()->DrawnSegments()) files += s.Value;
  // The two files of "media", with 90000 and 20000 bytes, which add up to the folder's 110000.
  EXPECT_EQ(bar->GetChart()->DrawnSegments().size(), 2u);
  EXPECT_EQ(files, static_cast<double>(Child(Top(), "media")->GetPlainValue(column)));
  // A double click outside every segment goes up again.
  TKivMouseEvent outside;
  outside.DoubleClick = true;
  pie->Click(outside);
  Pump();
  // The parent of "media" is the scanned top folder, so one step up is back at the start.
  EXPECT_EQ(fManager->GetCurrentHierarchicalObject().Get(), Top().Get());
}

TEST_F(ChartPresenters, FileAgeBarsHoldEveryFileOfTheFolder) {
  // In this mode a bar's value is a number of files, which makes the sum of the bars comparable
  // with the folder's file count. The tree has seven files, three of them below "docs".
  fOptions->SetViewMode(VT(TViewType::vt_Files));
  auto ages = Add<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart");
  for (const char* folder : {"", "docs"}) {
    SCOPED_TRACE(folder);
    Ref<IHierarchicalElement> element = *folder ? Child(Top(), folder) : Top();
    Show(element);
    Ref<IFileAgeDistribution> distribution = ages->GetFileAgeDistribution();
    ASSERT_TRUE(distribution);
    const auto bars = ages->GetChart()->DrawnSegments();
    // One bar for each interval, the empty ones included, so a bar's place can be used as an
    // interval's index.
    ASSERT_EQ(static_cast<int>(bars.size()), distribution->GetFileAges()->GetCount());
    double files = 0;
    for (const auto& b : bars) files += b.Value;
    EXPECT_EQ(files, static_cast<double>(element->GetPlainValue(VT(TViewType::vt_Files))));
    // Files written just now are in the first interval.
    EXPECT_EQ(bars.front().Value, files);
  }
  const std::string text = ages->GetTextualRepresentation(TMediaType::cmText);
  EXPECT_NE(text.find('\t'), std::string::npos);
  // The tab separates columns in the text form only; the CSV form uses something else.
  EXPECT_EQ(ages->GetTextualRepresentation(TMediaType::cmCSV).find('\t'), std::string::npos);
}

TEST_F(ChartPresenters, StatusUpdatesRebuildFromTheShownElement) {
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  Show(Top());
  // Counted from here on, since showing the element has already rebuilt the chart.
  const int before = pie->RebuildCount();
  pie->UpdateStatus(TUpdateLevel::ualQuick);
  Pump();
  EXPECT_EQ(pie->RebuildCount(), before + 1) << "a finished root rebuilds on any level";
  // Overlapping status updates from workers make one rebuild at a time, and each reaches the chart.
  std::thread a([&] { pie->UpdateStatus(TUpdateLevel::ualFull); });
  std::thread b([&] { pie->UpdateStatus(TUpdateLevel::ualFull); });
  // Both workers are joined before the main thread pumps. That ends only because UpdateStatus
  // queues its work and returns; if it waited for the main thread, the join would never finish.
  a.join();
  b.join();
  Pump();
  // One rebuild came from the quick update above. The two full updates may fall together into one
  // or run one after the other, so two or three are right in total.
  EXPECT_GE(pie->RebuildCount(), before + 2);
  EXPECT_LE(pie->RebuildCount(), before + 3);
  EXPECT_EQ(ValuesOf(pie->GetChart())["media"],
            static_cast<double>(Child(Top(), "media")->GetPlainValue(fOptions->GetDefaultViewTypeForPercent())));
}

TEST_F(ChartPresenters, RootReportsAboutTheShownFolderRebuildTheCharts) {
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  auto ages = Add<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart");
  Show(Child(Top(), "docs"));
  // The test looks at what the reports add, so the rebuilds caused by showing "docs" are counted
  // off first.
  const int pieBefore = pie->RebuildCount(), agesBefore = ages->RebuildCount();
  Ref<IObservable<Ref<IHierarchicalObject>>> root = Query<IObservable<Ref<IHierarchicalObject>>>(fRoot);
  ASSERT_TRUE(root);
  // A change of a folder elsewhere concerns the folder charts not at all.
  std::thread([&] { root->Notify(Ref<IHierarchicalObject>(Child(Top(), "media")), TElementOperation::tvoChanged); }).join();
  // A burst of reports about a sub-folder, from the scan's thread, ends in one rebuild each.
  Ref<IHierarchicalElement> old = Child(Child(Top(), "docs"), "old");
  // Sent from a thread that has ended before the queue is pumped, so all three reports are waiting
  // when the first rebuild can start.
  std::thread([&] {
    for (int i = 0; i < 3; ++i) root->Notify(Ref<IHierarchicalObject>(old), TElementOperation::tvoChanged);
  }).join();
  // Waits up to ten seconds for both charts. PumpUntil serves the main-thread queue, and the
  // condition adds Qt's own events on each round.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return pie->RebuildCount() > pieBefore && ages->RebuildCount() > agesBefore;
      },
      std::chrono::seconds(10)));
  // One more round, so that a surplus rebuild still under way would be counted.
  Pump();
  // Exactly one more: the report about "media" caused none, and the three about "old" were merged.
  EXPECT_EQ(pie->RebuildCount(), pieBefore + 1);
}

// Charts shown while their root still scans end with the scan's figures: the sub-folders'
// listings wait at a gate until the charts have drawn the half-scanned tree.
TEST_F(ChartPresenters, ChartsShownDuringAScanEndWithItsFigures) {
  using I = TScriptedItem;
  auto items = std::make_shared<const std::vector<I>>(std::vector<I>{
      I::Dir("logs", {I::File("a.log", 4000), I::File("b.log", 6000)}), I::Dir("pics", {I::File("c.png", 9000)}),
      I::File("top.txt", 500)});
  // The listings of the sub-folders stop at this gate until Release, which holds the scan half
  // done for as long as the test needs.
  auto gate = std::make_shared<TGate>();
  // The enumerator is made later by the scan, so the lambda holds its own shares in the items and
  // the gate.
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(
      [items, gate]() -> Ref<IHierarchicalEnumerator> { return Make<TGatedEnumerator>("/s", items, gate); }, nullptr));
  root->Scan();
  // Continues when a listing is waiting at the gate and the top folder exists. From then on the
  // charts have something to show while the scan cannot end.
  ASSERT_TRUE(WaitUntil([&] { return gate->Waiting.load() > 0 && root->GetHierarchicalObject(); }));
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  auto ages = Add<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart");
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Show(top);
  // Confirms that the charts really were drawn during the scan; otherwise the test would pass
  // without testing it.
  ASSERT_TRUE(root->GetState().Contains(TRootState::rsScanning));
  // Both .log files lie in a folder whose listing is still held back.
  EXPECT_EQ(ValuesOf(extensions->GetChart()).count(".log"), 0u);
  gate->Release();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  const TShellColumnId column = fOptions->GetDefaultViewTypeForPercent();
  // Expected are 4000 + 6000 in logs, 9000 in pics and 500 at the top, together 19500. The age
  // bars are compared with bytes too, because the fixture's view mode is the size and not the
  // number of files.
  auto final = [&] {
    std::map<std::string, double> pieValues = ValuesOf(pie->GetChart()), extensionValues = ValuesOf(extensions->GetChart());
    double ageFiles = 0;
    for (const auto& s : ages->GetChart()->DrawnSegments()) ageFiles += s.Value;
    // The maps are local copies because operator[] adds a missing name with the value 0. A slice
    // that is not drawn yet thus gives false and the wait goes on.
    return pieValues["logs"] == 10000 && pieValues["pics"] == 9000 && extensionValues[".log"] == 10000 &&
           extensionValues[".png"] == 9000 && ageFiles == 19500 &&
           static_cast<double>(top->GetPlainValue(column)) == 19500;
  };
  // The end of the scan does not mean that the charts are up to date; their last rebuild may still
  // be queued. Hence the wait for the figures themselves.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return final();
      },
      std::chrono::seconds(10)))
      << "pie: " << ValuesOf(pie->GetChart()).size() << " extensions: " << ValuesOf(extensions->GetChart()).size();
}

// The same over a real folder scanned by a collection of its own, shown as soon as the root has
// its top folder.
TEST_F(ChartPresenters, ARealScanShownWhileItRunsEndsWithItsFigures) {
  TFixtureTree tree;
  for (int d = 0; d < 20; ++d) {
    tree.Dir("d" + std::to_string(d));
    for (int i = 0; i < 100; ++i) tree.File("d" + std::to_string(d) + "/f" + std::to_string(i) + ".log", 100 + i);
  }
  // Added before the scan starts, so nothing but Show and the running scan can delay the charts.
  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path() + "/", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  // Waits for the top folder alone, not for the end of the scan, so that the charts are bound
  // while folders may still be coming in.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return root->GetHierarchicalObject() != nullptr; }, std::chrono::seconds(10)));
  Show(root->GetHierarchicalObject());
  ASSERT_TRUE(fWaiter.WaitFor(root.Get()));
  // File i has 100 + i bytes. A hundred files make 10000 plus the sum of 0 to 99, which is 4950,
  // so each folder has 14950 bytes and the twenty together 299000.
  const double folder = 100 * 100 + 99 * 50;
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return ValuesOf(extensions->GetChart())[".log"] == 20 * folder && ValuesOf(pie->GetChart())["d7"] == folder;
      },
      std::chrono::seconds(10)))
      << ValuesOf(extensions->GetChart())[".log"];
  // The root belongs to this test's own collection, which goes away here and not in TearDown. The
  // presenters must let go of its elements first; emptying the list keeps TearDown from disposing
  // them a second time.
  for (auto& p : fPresenters) p->Dispose();
  fPresenters.clear();
  roots->Dispose();
}

TEST_F(ChartPresenters, ExportedPicturesHaveTheRequestedSize) {
  auto pie = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  // Five to four on purpose: an export that wrongly took its proportions from the chart would
  // differ from the four to three expected below.
  pie->GetChart()->resize(500, 400);
  test::TTempDir dir("kiv-qt");
  struct TCase {
    int Width, Height, MinWidth;
    QSize Expected;
  };
  // -1 leaves a side open. One given side yields the other at 4:3, as 1000 gives 750 and 300 gives
  // 400; with neither the chart's own size is used. A least width of 1200 raises 1000 to 1200, and
  // the height follows to 900.
  for (const TCase& c : {TCase{1000, -1, -1, {1000, 750}}, TCase{-1, 300, -1, {400, 300}},
                         TCase{-1, -1, -1, {500, 400}}, TCase{1000, -1, 1200, {1200, 900}}}) {
    // Exports "docs" while the manager shows the top folder, so the presenter has to change its
    // element for the picture and go back afterwards.
    TChartExportOptions options = TChartExportOptions::ChartExportOptions(
        Child(Top(), "docs"), dir.File(QString("chart-%1x%2.png").arg(c.Width).arg(c.Height).toStdString()), c.Width, c.Height);
    options.MinImageWidth = c.MinWidth;
    ASSERT_TRUE(pie->ExportToFile(options)) << pie->LastExportError();
    EXPECT_EQ(QImageReader(QString::fromStdString(options.FilePath)).size(), c.Expected);
  }
  // The manager's element is shown again afterwards.
  EXPECT_EQ(pie->GetCurrentHierarchicalObject().Get(), Top().Get());

  TChartExportOptions csv;
  csv.FilePath = dir.File("chart.csv");
  // A name that does not end in a picture format is refused, and no empty file is left behind.
  EXPECT_FALSE(pie->ExportToFile(csv));
  EXPECT_FALSE(std::filesystem::exists(csv.FilePath));
  TChartExportOptions missing;
  missing.FilePath = dir.File("no/such/folder/chart.png");
  // Missing folders are not created on the way; the export fails and gives its reason.
  EXPECT_FALSE(pie->ExportToFile(missing));
  EXPECT_FALSE(pie->LastExportError().empty());
  // Giving the link to another user needs root, so this part is passed over in an ordinary run.
  if (::geteuid() == 0) {
    // Another user's link in a sticky shared folder is not written through.
    std::filesystem::create_directories(dir.File("shared"));
    ::chmod(dir.File("shared").c_str(), 01777);
    std::ofstream(dir.File("secret")) << "private";
    TChartExportOptions planted;
    planted.FilePath = dir.File("shared/chart.png");
    ASSERT_EQ(::symlink(dir.File("secret").c_str(), planted.FilePath.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it to the target.
    ASSERT_EQ(::lchown(planted.FilePath.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(pie->ExportToFile(planted));
    EXPECT_NE(pie->LastExportError().find("Refusing to write through the symbolic link"), std::string::npos)
        << pie->LastExportError();
    // The refusal must come before the target is opened for writing, since opening would already
    // have emptied it.
    std::ifstream in(dir.File("secret"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
  }

  // Through the export framework, from a worker thread, at 800 x 800 at least without user interface.
  TKIVCommonGlobalOptions::SetNoGUIFlag(true);
  const std::string report = dir.File("report.png");
  // An exception that leaves a thread's function ends the whole program, so it is carried over to
  // the test's thread and checked there.
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      pie->SaveImageToFile(TExportOptions::Create(Ref<IHierarchicalObject>(Top()), report));
    } catch (...) {
      failure = std::current_exception();
    }
    // Set after a failure as well, so that the wait below does not run to its limit.
    done = true;
  });
  // The export runs on the worker while the main thread goes on serving its queue. Joining at once
  // would hold up whatever the worker hands to the main thread.
  TMainThreadQueue::PumpUntil([&] { return done.load(); }, std::chrono::seconds(30));
  worker.join();
  // The flag is program-wide. It is cleared before the first ASSERT, which would leave the test
  // and carry the flag into the following ones.
  TKIVCommonGlobalOptions::SetNoGUIFlag(false);
  ASSERT_FALSE(failure);
  const QSize size = QImageReader(QString::fromStdString(report)).size();
  EXPECT_GE(size.width(), 800);
  EXPECT_GE(size.height(), 800);
}

TEST_F(ChartPresenters, ReportsPlaceTheChartPictureUnderItsTitle) {
  auto pie = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  auto options = exporttest::MakeOptions({{TViewType::vt_Name, 160}, {TViewType::vt_Size, 60}});
  options->GetMedia()->GetItem(TMediaType::cmHTML)->SetAppendtoFiles(false);
  test::TTempDir dir("kiv-qt");
  const std::string report = dir.File("Report.html");
  // The scanned folder is the report's object, and the presenter goes along in the list of
  // pictures to place in it.
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(Top().Get()), TRecursionLevel::Full(),
                                                     {Ref<IInterface>(static_cast<IImageFileExportable*>(pie.Get()))});
  settings.Options = options;
  auto exporter = Make<TStaticHTMLExport>(report);
  exporter->PerformExport(settings);
  exporter->Dispose();
  const std::string html = exporttest::ReadFile(report);
  const std::string title = pie->GetTitle();
  EXPECT_NE(html.find("<h2>" + title + "</h2>"), std::string::npos) << html;
  // The picture is a file of its own beside the report, and the exporter lists it here. It is the
  // only one, as one chart was passed.
  ASSERT_EQ(exporter->GetAdditionalFiles().size(), 1u);
  const QSize size = QImageReader(QString::fromStdString(exporter->GetAdditionalFiles().front())).size();
  // No size was asked for, so the picture has the chart's.
  EXPECT_EQ(size, pie->GetChart()->size());
}

TEST_F(ChartPresenters, ZoomIsClampedOnlyWhenTheUserChangedIt) {
  auto pie = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  TKivBaseChart* chart = pie->GetChart();
  // The user's range is 35 to 200: 250 is cut to 200, 20 is raised to 35, and 120 stays.
  for (auto [user, expected] : {std::pair{250, 200}, std::pair{20, 35}, std::pair{120, 120}}) {
    chart->Set_Zoom(user);
    // Setting the zoom on the chart and then reporting it is the path a change by the user takes;
    // SetZoom on the presenter, used below, is the program's path.
    pie->ZoomChanged();
    EXPECT_EQ(pie->GetZoom(), expected) << user;
  }
  pie->SetZoom(300);
  EXPECT_EQ(pie->GetZoom(), 300) << "the presenter's own zoom is not clamped again";
  // A chart has a picture to copy but no text, and the other mode is answered with an exception
  // rather than an empty clipboard.
  EXPECT_THROW(pie->CopyToClipboard(TCopyToClipBoardMode::ctmText), EUnknownEnumException);
}

TEST_F(ChartPresenters, ColourPickedForTheCollectedSliceIsStoredAndCleared) {
  auto pie = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  // A picked colour waits in this option until the next click on a segment uses it.
  fOptions->SetChartColorizeColor(0x0000FF);
  TKivMouseEvent e;
  e.NoSegment = false;
  e.Index = -1;
  pie->Click(e);
  EXPECT_EQ(fOptions->GetChartOtherSliceColor(), static_cast<TColor>(0x0000FF));
  // The pick serves a single click: afterwards the option is back at 0x1FFFFFFF and not at the
  // colour just used.
  EXPECT_EQ(fOptions->GetChartColorizeColor(), static_cast<TColor>(0x1FFFFFFF));
}

TEST_F(ChartPresenters, HistoryLinesHoldTheRecordedScans) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  // With this function set, the points come from the test and no history document is needed. Each
  // holds a date in days, a size and an allocated size; 46000.5 is noon.
  history->LoadHistory = [](const Ref<IHierarchicalElement>&) {
    return std::vector<THistoryBaseChartPresenter::TPoint>{{46000.5, 1000, 4096}, {46010.5, 3000, 8192}};
  };
  Show(Top());
  const std::string text = history->GetTextualRepresentation(TMediaType::cmText);
  EXPECT_EQ(text.rfind("History of ", 0), 0u);
  EXPECT_NE(text.find("Date\tSize\tAllocated"), std::string::npos) << text;
  EXPECT_NE(text.find("1000.00\t4096.00"), std::string::npos) << text;
}

// The unit of the value axis is the one the scans read in, whatever the shown root holds now (a
// stopped scan of a tree of 100 GB is not drawn in a hundred thousand MB).
TEST_F(ChartPresenters, HistoryAxisTakesItsUnitFromTheScans) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  // With the automatic unit the chart must choose for itself. The scanned tree has 125400 bytes,
  // so a choice made from the root would end far below GB.
  fOptions->SetSizeUnit(TSizeUnit::suAuto);
  const int64_t gigabyte = int64_t(1) << 30;
  history->LoadHistory = [&](const Ref<IHierarchicalElement>&) {
    return std::vector<THistoryBaseChartPresenter::TPoint>{{46000.5, 80 * gigabyte, 81 * gigabyte},
                                                           {46000.6, 100 * gigabyte, 101 * gigabyte}};
  };
  Show(Top());
  const std::string format = history->GetChart()->Get_AxisYFormat();
  EXPECT_NE(format.find("GB"), std::string::npos) << format;
  // The line's values are divided by the axis's unit, so 80 * 2^30 bytes are drawn as 80. A power
  // of two divides without rounding, which allows the exact comparison.
  EXPECT_EQ(history->GetChart()->LineValues().front().second, (std::vector<double>{80, 100}));
}

TEST_F(ChartPresenters, ClickingAnAgeBarSelectsItsInterval) {
  auto ages = Add<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart");
  int shown = -1;
  // Called with an interval's index when a bar is double-clicked; a single click only selects.
  ages->OnShowFilesOfFileAge = [&](int pIndex) { shown = pIndex; };
  fParent.show();
  Show(Top());
  TKivBaseChart* chart = ages->GetChart();
  QPoint at;
  // The files were written just now, so they are all in interval 0 and its bar is certain to have
  // a height to hit.
  ASSERT_TRUE(chart->SegmentCenter(0, at));
  int hit = -5;
  EXPECT_TRUE(chart->HitTest(at, hit)) << at.x() << "," << at.y() << " in " << chart->width() << "x" << chart->height();
  EXPECT_EQ(hit, 0);
  QMouseEvent press(QEvent::MouseButtonPress, at, chart->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(chart, &press);
  EXPECT_EQ(ages->GetLastClickedIndex(), 0);
  // The double click is sent as an event of its own type after the press, the order in which Qt
  // delivers them.
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, chart->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(chart, &twice);
  EXPECT_EQ(shown, 0);
  // Far above every bar: nothing is selected.
  QMouseEvent empty(QEvent::MouseButtonPress, QPoint(chart->width() - 5, 5), chart->mapToGlobal(QPoint(chart->width() - 5, 5)),
                    Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(chart, &empty);
  // A click beside the bars clears the earlier selection instead of keeping it.
  EXPECT_EQ(ages->GetLastClickedIndex(), -1);
}

TEST_F(ChartPresenters, BarZoomStepsToTheNextNumberOfVisibleBars) {
  auto bar = Add<TKivFoldersBarChartBasePresenter>("BarChart");
  Show(Top());
  TKivBaseChart* chart = bar->GetChart();
  // The number of bars in view at 100 %. At least two are needed, or zooming in could not show
  // fewer.
  const int all = chart->Get_SegmentsPerInterval();
  ASSERT_GE(all, 2);
  bar->SetZoom(150);
  EXPECT_LT(chart->Get_SegmentsPerInterval(), all);
  // Only whole bars can be shown, so the zoom settles on a value that fits. With four bars, for
  // example, 150 would mean 2.67 of them; three bars are 133 and stay within the wish.
  EXPECT_LE(bar->GetZoom(), 150);
  bar->SetZoom(100);
  EXPECT_EQ(bar->GetZoom(), 100);
  EXPECT_EQ(chart->Get_SegmentsPerInterval(), all);
}

TEST_F(ChartPresenters, PaperExportsScaleTheFontOnlyForThePicture) {
  auto pie = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  TKivBaseChart* chart = pie->GetChart();
  QFont font = chart->font();
  // A known size, so that the check after the export can tell whether the font was put back.
  font.setPointSizeF(9);
  chart->setFont(font);
  test::TTempDir dir("kiv-qt");
  TChartExportOptions options;
  options.FilePath = dir.File("page.png");
  // The medium makes this a picture for paper, for which the font is scaled during the export.
  options.MediaType = TMediaType::cmPDF;
  options.ImageWidth = 600;
  ASSERT_TRUE(pie->ExportToFile(options));
  EXPECT_FLOAT_EQ(chart->GetFontSize(), 9.0f);
  // Width alone is given, so the height follows at 4:3, as for the screen.
  EXPECT_EQ(QImageReader(QString::fromStdString(options.FilePath)).size(), QSize(600, 450));
}

TEST(FolderPieKeys, KeysRunTheirShellActions) {
  struct TCase {
    int Key, Modifiers;
    bool Runs;
    TShellAction Action;
  };
  // The modifiers decide along with the key: 'C' runs the copy with 0x60000 but nothing with
  // 0x20000, and key 13 opens the properties with 0x40000 but explores with 0 or 0x20000.
  for (const TCase& c : {TCase{46, 0, true, TShellAction::saDelete}, TCase{46, 0x10000, true, TShellAction::saDelete},
                         TCase{13, 0x40000, true, TShellAction::saProperties}, TCase{13, 0, true, TShellAction::saExplore},
                         TCase{13, 0x20000, true, TShellAction::saExplore}, TCase{'C', 0x60000, true, TShellAction::saCopy},
                         TCase{'V', 0x60000, true, TShellAction::saPaste}, TCase{'X', 0x60000, true, TShellAction::saCut},
                         TCase{'C', 0x20000, false, {}}, TCase{'A', 0, false, {}}}) {
    TShellAction action = TShellAction::saUnknown;
    EXPECT_EQ(TKivFoldersPieChartBasePresenter::ShellActionForKey(c.Key, c.Modifiers, action), c.Runs) << c.Key;
    // For a key that runs nothing only the return value counts; the action is not compared.
    if (c.Runs) {
      EXPECT_EQ(action, c.Action) << c.Key << " " << c.Modifiers;
    }
  }
}

// A history with recorded points of one root, in the order they were recorded.
class TRecordedHistory : public TInterfacedObject, public virtual IHistoryDocument {
public:
  // One recorded scan. The date and the sizes are what the tests set; the other answers are fixed
  // neutral values.
  struct TData : public TInterfacedObject, public virtual IHistoryData {
    TDateTime Date;
    Ref<ISizeData> Sizes;
    void Add(const Ref<IHistoryData>&) override {}
    std::string ToString() override { return {}; }
    TDateTime GetDate() override { return Date; }
    int64_t GetFreeSpace() override { return 0; }
    std::string GetPatterns() override { return {}; }
    int32_t GetTagIndex() override { return -1; }
    Ref<ISizeData> GetSizeData() override { return Sizes; }
  };
  // Goes up here and down in EndRead, so a count of 0 after a chart was drawn shows that the two
  // calls were paired.
  void BeginRead() override { ++Reads; }
  void EndRead() override { --Reads; }
  bool BeginWrite() override { return true; }
  void EndWrite() override {}
  // Finds the point by identity, so the caller has to hand back the very object it got from
  // GetHistoryData. The counter goes up with each call, also when nothing matched.
  void DeleteHistoryPoint(const Ref<IHistoryData>& pPoint, const Ref<IHierarchicalRoot>&) override {
    std::erase_if(Points, [&](const Ref<IHistoryData>& p) { return p.Get() == pPoint.Get(); });
    ++Deleted;
  }
  // The index counts in the order of recording, not by date. An index out of range throws from
  // at(), and a different root has no point.
  Ref<IHistoryData> GetHistoryData(int32_t pIndex, const Ref<IHierarchicalRoot>& pRoot) override {
    return pRoot.Get() == Root ? Points.at(static_cast<size_t>(pIndex)) : nullptr;
  }
  int32_t GetHistoryCount(const Ref<IHierarchicalRoot>& pRoot) override {
    return pRoot.Get() == Root ? static_cast<int32_t>(Points.size()) : 0;
  }
  void WriteToHistory(const Ref<IHierarchicalRoot>&, const Ref<IMetaDataFormatter>&) override {}
  void WriteToHistory(const Ref<IHierarchicalRoot>&, const Ref<IMetaDataFormatter>&, TDateTime) override {}
  void PurgeHistory(TDateTime, const Ref<IHierarchicalRoot>&) override {}
  bool ImportFile(const std::string&, std::string&) override { return false; }
  void Invalidate(const Ref<IHierarchicalRoot>&) override {}
  bool CanWriteToHistory(const Ref<IHierarchicalRoot>&, std::string&) override { return true; }
  Ref<IHistoryData> GetLatestHistoryData(const Ref<IHierarchicalRoot>&) override { return nullptr; }
  bool ContainsDate(const Ref<IHierarchicalRoot>&, TDateTime) override { return false; }
  Ref<IRootHistoryDictionary> GetRootHistoryDictionary() override { return nullptr; }
  std::string GetSQLiteHistoryDatabase() override { return {}; }

  // Appends without sorting. Tests use this to keep the newest scan first and check that the chart
  // orders by date itself.
  void Record(TDateTime pDate, int64_t pSize, int64_t pAllocated, int64_t pFiles = 0) {
    auto data = Make<TData>();
    data->Date = pDate;
    data->Sizes = Make<TSizeData>();
    data->Sizes->SetSize(pSize);
    data->Sizes->SetAllocated(pAllocated);
    data->Sizes->SetFiles(pFiles);
    Points.push_back(Ref<IHistoryData>(data));
  }
  // Compared by address and not owned; the fixture holds the root for as long as the document is
  // used.
  IHierarchicalRoot* Root = nullptr;
  std::vector<Ref<IHistoryData>> Points;
  int Reads = 0;
  int Deleted = 0;
};

// The window's history presenter in short: it hears the chart's delete item and deletes after asking.
class TObservingHistory : public THistoryBaseChartPresenter, public virtual IObserver<int32_t> {
public:
  using THistoryBaseChartPresenter::THistoryBaseChartPresenter;
  using THistoryBaseChartPresenter::ReceiveNotification;
  // Gets the index of the chart's point, which is not the document's. Only the removal is acted
  // on. The using declaration above keeps the base class's overloads visible, which this override
  // would hide.
  void ReceiveNotification(const int32_t& pIndex, TElementOperation pOperation) override {
    if (pOperation == TElementOperation::tvoRemove) ConfirmAndDeletePoint(pIndex);
  }
};

// Answers every dialog with one button and counts the questions.
class TAnswering : public TInterfacedObject, public virtual IDialogPresentation {
public:
  explicit TAnswering(TModalResult pAnswer) : Answer(pAnswer) {}
  // Returns at once without opening a window, so the code that asks goes on in the same call and
  // the test can look at the outcome directly.
  TModalResult Execute(TDialogContent&) override {
    ++Asked;
    return Answer;
  }
  TModalResult Answer;
  int Asked = 0;
};

// Keeps the order in which the lines were added to the chart, so comparing the list also checks
// that order.
std::vector<std::string> TitlesOf(TKivBaseChart* pChart) {
  std::vector<std::string> titles;
  for (const auto& [title, values] : pChart->LineValues()) titles.push_back(title);
  return titles;
}

// Gives an empty list when no line has the title, which tests use to show that a line is absent.
std::vector<double> LineOf(TKivBaseChart* pChart, const std::string& pTitle) {
  for (const auto& [title, values] : pChart->LineValues())
    if (title == pTitle) return values;
  return {};
}

TEST_F(ChartPresenters, HistoryChartDrawsTheRecordedScansOfTheShownRoot) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  auto document = Make<TRecordedHistory>();
  document->Root = fRoot.Get();
  // The newer scan is recorded first on purpose.
  document->Record(46010.5, 3000, 8192);
  document->Record(46000.5, 1000, 4096);
  history->UseHistoryDocument(Ref<IHistoryDocument>(document));
  // A sub-folder is shown, yet the points recorded for its root are what the chart draws.
  Show(Child(Top(), "docs"));
  EXPECT_EQ(document->Reads, 0) << "every read is ended";
  const std::string text = history->GetTextualRepresentation(TMediaType::cmText);
  // Oldest first, whatever order the document keeps.
  const size_t first = text.find("1000.00\t4096.00"), second = text.find("3000.00\t8192.00");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

// Axes read in round steps with their unit, bar labels carry it too, a history of one scan
// shows its point on its own day, and slices too thin for a label are named in the legend.
TEST_F(ChartPresenters, AxesLabelsAndLegendsReadWithoutGuessing) {
  // Takes the step apart into a power of ten and a factor: 0.25 is 2.5 times 0.1 and passes, 30 is
  // 3 times 10 and does not. A factor of 10 is accepted because rounding in the logarithm can put
  // the power one too low.
  auto niceStep = [](double pStep) {
    const double power = std::pow(10.0, std::floor(std::log10(pStep)));
    const double f = pStep / power;
    return std::abs(f - 1) < 1e-6 || std::abs(f - 2) < 1e-6 || std::abs(f - 2.5) < 1e-6 || std::abs(f - 5) < 1e-6 ||
           std::abs(f - 10) < 1e-6;
  };
  // Finds the first axis with plain numbers. The date axis is of another class, so the cast passes
  // it by.
  auto valueAxis = [](TKivBaseChart* pChart) -> QValueAxis* {
    for (QAbstractAxis* axis : pChart->Chart()->axes())
      if (auto* value = qobject_cast<QValueAxis*>(axis)) return value;
    return nullptr;
  };
  auto ages = Add<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart");
  Show(Top());
  QValueAxis* axis = valueAxis(ages->GetChart());
  ASSERT_TRUE(axis);
  ASSERT_GE(axis->tickCount(), 2);
  // Ticks stand at both ends, so there is one step fewer than ticks: five ticks from 0 to 20 are 5
  // apart.
  const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
  EXPECT_TRUE(niceStep(step)) << step;
  EXPECT_DOUBLE_EQ(axis->min(), 0);
  double highest = 0;
  for (const auto& bar : ages->GetChart()->DrawnSegments()) highest = std::max(highest, bar.Value);
  EXPECT_GE(axis->max(), highest);
  // The axis has to reach the highest bar but may not run on, so less than two steps of room are
  // allowed above it.
  EXPECT_LT(axis->max(), highest + 2 * step);
  auto* bars = qobject_cast<QAbstractBarSeries*>(ages->GetChart()->Chart()->series().front());
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->labelsPosition(), QAbstractBarSeries::LabelsOutsideEnd);
  // The unit of the axis follows each bar's figure.
  const QString unit = axis->labelFormat().section('f', 1);
  EXPECT_TRUE(bars->labelsFormat().endsWith(unit)) << bars->labelsFormat().toStdString() << " / " << unit.toStdString();

  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  auto document = Make<TRecordedHistory>();
  document->Root = fRoot.Get();
  document->Record(46010.5, 3000, 8192);
  history->UseHistoryDocument(Ref<IHistoryDocument>(document));
  Show(Child(Top(), "docs"));
  QChart* line = history->GetChart()->Chart();
  ASSERT_FALSE(line->series().isEmpty());
  auto* points = qobject_cast<QLineSeries*>(line->series().front());
  ASSERT_TRUE(points);
  EXPECT_EQ(points->count(), 1);
  // A line through one point has no length and would draw nothing, so the marker must be on.
  EXPECT_TRUE(points->pointsVisible()) << "a single scan is drawn as a point";
  for (QAbstractAxis* a : line->axes(Qt::Horizontal))
    if (auto* dates = qobject_cast<QDateTimeAxis*>(a)) {
      // An axis over two days may have at most three ticks. A fourth would have to repeat a date.
      const double days = static_cast<double>(dates->min().daysTo(dates->max()));
      EXPECT_LE(dates->tickCount(), days + 1) << "no date is labelled twice";
      // The point must lie strictly between the ends, which also rules out an axis of no length
      // around a single scan.
      EXPECT_LT(dates->min().toMSecsSinceEpoch(), static_cast<qint64>(points->at(0).x()));
      EXPECT_GT(dates->max().toMSecsSinceEpoch(), static_cast<qint64>(points->at(0).x()));
    }
  QValueAxis* values = valueAxis(history->GetChart());
  ASSERT_TRUE(values);
  EXPECT_TRUE(niceStep((values->max() - values->min()) / (values->tickCount() - 1)));
  // Zero stays in view, so the height of a point can be read as an amount.
  EXPECT_LE(values->min(), 0);

  auto extensions = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  Show(Top());
  QChart* pie = extensions->GetChart()->Chart();
  auto* slices = qobject_cast<QPieSeries*>(pie->series().front());
  ASSERT_TRUE(slices);
  bool thin = false;
  // The file without extension has 300 of 125400 bytes, about 0.2 %, a slice likely to be too thin
  // for a label. Whether one was hidden depends on the layout, so the legend is asked for only if
  // that happened.
  for (QPieSlice* slice : slices->slices()) thin = thin || !slice->isLabelVisible();
  if (thin) {
    EXPECT_TRUE(pie->legend()->isVisible()) << "thin slices are named in the legend";
  }
}

TEST_F(ChartPresenters, HistorySeriesFollowTheViewTypeAndTheShownKinds) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  auto document = Make<TRecordedHistory>();
  document->Root = fRoot.Get();
  document->Record(46000.5, 1000, 4096, 3);
  document->Record(46010.5, 3000, 8192, 7);
  history->UseHistoryDocument(Ref<IHistoryDocument>(document));
  // A capacity of 0 adds no line for the disk, which would upset the lists of titles below.
  history->VolumeCapacity = [](const std::string&) { return int64_t{0}; };
  fOptions->SetChartHistoryShowMarks(false);
  using K = THistoryShowType;
  // The line of the view type is always there, and the chosen kinds add to it. Size comes before
  // Allocated whichever is the view type, and the average is named after the view type and comes
  // last. For file counts the allocated kind adds nothing.
  struct TCase {
    TViewType Mode;
    THistoryShowTypes Kinds;
    std::vector<std::string> Titles;
  } cases[] = {
      {TViewType::vt_Size, {}, {"Size"}},
      {TViewType::vt_Allocated, {}, {"Allocated"}},
      {TViewType::vt_Size, {K::st_alloc}, {"Size", "Allocated"}},
      {TViewType::vt_Allocated, {K::st_size, K::st_average}, {"Size", "Allocated", "Average (Allocated)"}},
      {TViewType::vt_Files, {K::st_alloc, K::st_average}, {"Files", "Average (Files)"}},
      {TViewType::vt_Size, {K::st_average}, {"Size", "Average (Size)"}},
  };
  for (const TCase& c : cases) {
    fOptions->SetViewMode(VT(c.Mode));
    fOptions->SetHistoryShowTypes(c.Kinds);
    Show(Top());
    // The shown element is the same in each case, so the chart is asked for an update after the
    // options have changed.
    history->UpdateChart();
    Pump();
    TKivBaseChart* chart = history->GetChart();
    EXPECT_EQ(TitlesOf(chart), c.Titles) << static_cast<int>(c.Mode);
    if (c.Mode == TViewType::vt_Files) {
      EXPECT_EQ(LineOf(chart, "Files"), (std::vector<double>{3, 7}));
      // The average is a level line, with the mean repeated at each scan: (3 + 7) / 2 is 5.
      EXPECT_EQ(LineOf(chart, "Average (Files)"), (std::vector<double>{5, 5}));
    } else {
      if (c.Titles.front() == "Size") {
        EXPECT_EQ(LineOf(chart, "Size"), (std::vector<double>{1000, 3000}));
      }
      if (c.Kinds.Contains(K::st_alloc) || c.Mode == TViewType::vt_Allocated) {
        EXPECT_EQ(LineOf(chart, "Allocated"), (std::vector<double>{4096, 8192}));
      }
    }
    if (c.Kinds.Contains(K::st_average) && c.Mode == TViewType::vt_Allocated) {
      // Made from the view type's own values: (4096 + 8192) / 2 is 6144, whatever else is drawn.
      EXPECT_EQ(LineOf(chart, "Average (Allocated)"), (std::vector<double>{6144, 6144}));
    }
  }
}

TEST_F(ChartPresenters, HistoryMarksThatWouldOverlapAreLeftOut) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  // A narrow window, in which two scans five seconds apart on an axis of 1500 days fall on the
  // same spot.
  fParent.resize(300, 300);
  fOptions->SetChartHistoryShowMarks(true);
  fOptions->SetHistoryShowTypes({});
  // Years apart, then a scan a few seconds after the first one: the later of the two keeps its mark.
  history->LoadHistory = [](const Ref<IHierarchicalElement>&) {
    return std::vector<THistoryBaseChartPresenter::TPoint>{
        {46000.0, 1000, 4096, 1, 0}, {46000.0 + 5.0 / 86400, 1100, 4096, 1, 1}, {47500.0, 2000, 8192, 2, 2}};
  };
  Show(Top());
  std::vector<int> marked;
  for (const auto& m : history->GetChart()->LineMarks()) marked.push_back(m.Point);
  // Point 0 gives way to point 1, and the distant point 2 is untouched.
  EXPECT_EQ(marked, (std::vector<int>{1, 2}));
  fOptions->SetChartHistoryShowMarks(false);
  history->UpdateChart();
  Pump();
  EXPECT_TRUE(history->GetChart()->LineMarks().empty());
}

TEST_F(ChartPresenters, HistoryDrawsTheVolumeCapacityOfWholeDrives) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  history->LoadHistory = [](const Ref<IHierarchicalElement>&) {
    return std::vector<THistoryBaseChartPresenter::TPoint>{{46000.5, 1000, 4096}, {46010.5, 3000, 8192}};
  };
  std::string asked;
  // Gives a capacity and notes the path it was asked for, which has to be the root's.
  history->VolumeCapacity = [&](const std::string& pPath) {
    asked = pPath;
    return int64_t{500000};
  };
  fOptions->SetHistoryShowTotalVedoZared(true);
  Show(Top());
  EXPECT_EQ(asked, fRoot->GetPath());
  // One value for the whole line, not one for each scan, since the capacity is that of today.
  EXPECT_EQ(LineOf(history->GetChart(), "Total Disk Space"), (std::vector<double>{500000}));
  fOptions->SetViewMode(VT(TViewType::vt_Files));
  history->UpdateChart();
  Pump();
  EXPECT_TRUE(LineOf(history->GetChart(), "Total Disk Space").empty()) << "no capacity line for file counts";
  fOptions->SetViewMode(VT(TViewType::vt_Size));
  // The answer 0 means that the path is not a whole drive, and then there is nothing to compare
  // the scans with.
  history->VolumeCapacity = [](const std::string&) { return int64_t{0}; };
  history->UpdateChart();
  Pump();
  EXPECT_TRUE(LineOf(history->GetChart(), "Total Disk Space").empty()) << "not a whole drive";
}

TEST_F(ChartPresenters, HistoryHintsTellTheDateAndValueOfThePoint) {
  auto history = Add<THistoryBaseChartPresenter>("HistoryChart");
  history->LoadHistory = [](const Ref<IHierarchicalElement>&) {
    return std::vector<THistoryBaseChartPresenter::TPoint>{{46000.5, 1000, 4096, 3}, {46010.5, 3000, 8192, 7}};
  };
  Show(Top());
  TKivHintEvent hint;
  // The second scan, whose size of 3000 bytes must appear in the text after the date.
  hint.Index = 1;
  history->Hint(hint);
  EXPECT_NE(hint.Text.find(":\r\n"), std::string::npos) << hint.Text;
  // Formatted with the user's locale, as the hint is, so the test holds with any thousands
  // separator.
  EXPECT_NE(hint.Text.find(QLocale().toString(3000).toStdString()), std::string::npos) << hint.Text;
  EXPECT_NE(hint.Text.find(" Bytes"), std::string::npos) << hint.Text;
  EXPECT_EQ(history->GetChart()->GetHint(), hint.Text);
  TKivHintEvent none;
  none.Index = -1;
  history->Hint(none);
  // Away from the points the hint is called off in the event and cleared on the chart; otherwise
  // the last point's text would remain.
  EXPECT_TRUE(none.NoHint);
  EXPECT_EQ(history->GetChart()->GetHint(), "");
}

TEST_F(ChartPresenters, DeletingAHistoryPointAsksAndDeletesThatPoint) {
  QMenu menu;
  menu.addAction("Purge")->setObjectName("ChartPurgeHistoryAction");
  // Built by hand and not with Add, which passes no menu. The registration and the entry in the
  // list are the same, so TearDown disposes of this presenter as well.
  auto history = Make<TObservingHistory>(&fParent, &menu, nullptr, Ref<TChartElementManager>(fManager),
                                         IDOf("HistoryChart"), fOptions);
  fManager->RegisterPresenter(IDOf("HistoryChart"), Ref<IPresenter<Ref<IHierarchicalElement>>>(history), true);
  fPresenters.push_back(Ref<TKivChartBasePresenter>(history));
  auto document = Make<TRecordedHistory>();
  document->Root = fRoot.Get();
  // Kept newest first: the chart's first point is the document's second.
  document->Record(46010.5, 3000, 8192);
  document->Record(46000.5, 1000, 4096);
  history->UseHistoryDocument(Ref<IHistoryDocument>(document));
  Show(Top());
  // Clicks with the right button on a point, or beside the points for a negative index, closes the
  // menu the click opened, and returns the delete item as it stands after that click.
  auto rightClick = [&](int pIndex) {
    TKivMouseEvent click;
    click.Button = Qt::RightButton;
    click.Index = pIndex;
    click.NoSegment = pIndex < 0;
    history->Click(click);
    menu.hide();
    return history->DeletePointAction();
  };
  QAction* onEmpty = rightClick(-1);
  ASSERT_TRUE(onEmpty);
  // The item is there beside the points too, but disabled, as there is nothing to delete.
  EXPECT_FALSE(onEmpty->isEnabled());
  EXPECT_EQ(menu.actions().front(), onEmpty) << "the item comes first";
  QAction* item = rightClick(0);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isEnabled());
  // The purge item and one delete item. Each click makes a new one, so without removing the last
  // the menu would grow.
  EXPECT_EQ(menu.actions().size(), 2) << "the earlier item was removed";

  auto decline = Make<TAnswering>(mrCancel);
  // The dialog's presentation is shared by the whole program, so it is set back to null before the
  // next ASSERT could leave the test.
  TDialog::SetPresentation(Ref<IDialogPresentation>(decline));
  // Triggering the item notifies the observer with tvoRemove and the index of the clicked point;
  // that asks through the dialog, and only the answer OK goes on to the document.
  item->trigger();
  EXPECT_EQ(decline->Asked, 1);
  EXPECT_EQ(document->Deleted, 0);
  auto accept = Make<TAnswering>(mrOk);
  TDialog::SetPresentation(Ref<IDialogPresentation>(accept));
  item->trigger();
  TDialog::SetPresentation(nullptr);
  Pump();
  ASSERT_EQ(document->Deleted, 1);
  ASSERT_EQ(document->Points.size(), 1u);
  // Chart point 0 is the oldest scan but has index 1 in the document. Passing the chart's index on
  // unchanged would have deleted the scan of 3000 bytes.
  EXPECT_EQ(document->Points.front()->GetSizeData()->GetSize(), 3000) << "the oldest point went";
  EXPECT_EQ(history->Points().size(), 1u) << "the chart was redrawn";
}

// Counts the selection reports of a pie.
class TSelectionWatcher : public TInterfacedObject, public virtual IObserver<Ref<ISizeDataSelection>> {
public:
  // Records the number of selected slices, or -1 for another operation or a missing selection, so
  // an unexpected report shows up in the list instead of being dropped.
  void ReceiveNotification(const Ref<ISizeDataSelection>& pItem, TElementOperation pOperation) override {
    Counts.push_back(pOperation == TElementOperation::tvoChanged && pItem ? pItem->GetSelectedCount() : -1);
  }
  std::vector<int> Counts;
};

TEST_F(ChartPresenters, ClickedSlicesAreReportedToTheSelectionObservers) {
  auto pie = Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart");
  fParent.show();
  Show(Top());
  auto watcher = Make<TSelectionWatcher>();
  pie->Attach(Ref<IObserver<Ref<ISizeDataSelection>>>(watcher));
  TKivBaseChart* chart = pie->GetChart();
  QPoint centre;
  ASSERT_TRUE(chart->SegmentCenter(0, centre));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), QPointF(chart->mapToGlobal(centre)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(chart, &press);
  // The corner of the chart lies outside the round pie, so this press hits no slice and empties
  // the selection.
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(chart->mapToGlobal(QPoint(2, 2))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(chart, &outside);
  // Each press makes one report: one slice selected, then none.
  EXPECT_EQ(watcher->Counts, (std::vector<int>{1, 0}));
  pie->Detach(Ref<IObserver<Ref<ISizeDataSelection>>>(watcher));
  // The same press again after Detach, which must add nothing to the two reports.
  QCoreApplication::sendEvent(chart, &press);
  EXPECT_EQ(watcher->Counts.size(), 2u);
}

TEST_F(ChartPresenters, HorizontalBarsRunFromTheLargestAtTheTop) {
  auto bars = Add<TKivFoldersBarChartBasePresenter>("BarChart");
  fParent.show();
  Show(Top());
  TKivBaseChart* chart = bars->GetChart();
  const auto drawn = chart->DrawnSegments();
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_GE(drawn.front().Value, drawn.back().Value);
  // Widget coordinates grow downwards, so a larger y is lower. Starting at -1 lets the first bar
  // pass.
  int previous = -1;
  for (const auto& s : drawn) {
    if (s.Value <= 0) continue;  // an empty folder draws no bar to hit
    QPoint centre;
    ASSERT_TRUE(chart->SegmentCenter(s.Index, centre));
    EXPECT_GT(centre.y(), previous) << s.Name << " lies below the one before";
    previous = centre.y();
    int hit = -5;
    // The centre reported for a bar must lead back to the same bar, or clicks would open the wrong
    // folder.
    ASSERT_TRUE(chart->HitTest(centre, hit)) << s.Name << " " << centre.x() << "," << centre.y();
    EXPECT_EQ(hit, s.Index) << s.Name;
  }
}

TEST_F(ChartPresenters, ChartsPrintAPageWithHeaderPictureAndFooter) {
  test::TTempDir out("kiv-qt");
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  fParent.show();
  Show(Top());
  auto media = fOptions->GetMedia()->GetItem(TMediaType::cmPrinter);
  // The margins are in tenths of a millimetre, so 100 is 10 mm on each side.
  media->SetPrintMargins({100, 100, 100, 100});
  // The printer is shared, so the page mode and the output format changed here are set back after
  // printing.
  QPrinter& printer = TPrinterUtils::Printer();
  // Printing into a PDF needs no printer and leaves a file whose text and pictures can be
  // examined.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setOutputFileName(QString::fromStdString(out.File("chart.pdf")));
  printer.setFullPage(true);
  Ref<IPrintable> printable(pie);
  printable->Print();
  printer.setFullPage(false);
  printer.setOutputFormat(QPrinter::NativeFormat);
  const std::string pdf = out.File("chart.pdf");
  // Header, picture and footer have to fit on the one sheet.
  EXPECT_EQ(printtest::PageCount(pdf), 1);
  const std::string text = printtest::RunTool("pdftotext -layout '" + pdf + "' -");
  EXPECT_TRUE(test::ShowsPath(text, fRoot->GetPath())) << text;
  EXPECT_EQ(text.find("Page 1"), std::string::npos) << "no page number";
  // A4 less 10 mm each side is 1900 units; the picture is three quarters of that (the device's
  // whole pixels may take a unit off the page).
  const std::string images = printtest::RunTool("pdfimages -list '" + pdf + "'");
  EXPECT_TRUE(images.find(" 1425  1069 ") != std::string::npos || images.find(" 1424  1068 ") != std::string::npos)
      << images;
}

TEST_F(ChartPresenters, CopiedPicturesHaveTheChartsSize) {
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  fParent.show();
  Show(Top());
  // Emptied first, so that a picture left by something else cannot pass for this one.
  QGuiApplication::clipboard()->clear();
  Ref<IToClipboardCopyable> copyable(pie);
  EXPECT_TRUE(copyable->CopyToClipboard(TCopyToClipBoardMode::ctmImage));
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), pie->GetChart()->size());
  EXPECT_THROW(copyable->CopyToClipboard(TCopyToClipBoardMode::ctmText), EUnknownEnumException);
}

TEST(FileAgeIntervals, EachIntervalSearchesTheDatesBetweenItsBounds) {
  auto ages = Make<TFileAges>(std::vector<int64_t>{1, 7, 30});
  // The interval that reaches to the present ends at the moment of the call. That moment is not
  // known exactly, so it is held between this time and one taken afterwards.
  const TDateTime before = Now();
  struct TCase {
    int Index;
    double From, To;  // days before today; -1: now
  } cases[] = {{0, 1, -1}, {1, 7, 1}, {2, 30, 7}};
  // Interval 0 goes from one day ago until now; each later one runs from its own bound to the
  // bound before it, so interval 2 covers the days from 30 to 7 ago.
  for (const TCase& c : cases) {
    Ref<IExpression> e = TAgeOfFilesBaseChartPresenter::GetExpressionForIntervalIndex(
        Ref<IFileAges>(ages), TDateType::dtLastChange, c.Index);
    // The search has to be a time span on one column; the cast gives access to its two dates.
    auto* span = dynamic_cast<TTimespanExpression*>(e.Get());
    ASSERT_TRUE(span) << c.Index;
    EXPECT_EQ(span->GetMetaData(), VT(TViewType::vt_LastChange));
    const TTimespan value = span->GetValue();
    EXPECT_DOUBLE_EQ(value.fDateFrom, Today() - c.From) << c.Index;
    if (c.To < 0) {
      EXPECT_GE(value.fDateTo, before);
      EXPECT_LE(value.fDateTo, Now());
    } else {
      EXPECT_DOUBLE_EQ(value.fDateTo, Today() - c.To) << c.Index;
    }
  }
  // The column searched follows from the date type alone, so interval 0 serves for all of these
  // checks.
  auto column = [&](TDateType pType) {
    Ref<IExpression> e = TAgeOfFilesBaseChartPresenter::GetExpressionForIntervalIndex(Ref<IFileAges>(ages), pType, 0);
    return Query<IMetaDataExpression>(e)->GetMetaData();
  };
  EXPECT_EQ(column(TDateType::dtLastAccess), VT(TViewType::vt_LastAccess));
  EXPECT_EQ(column(TDateType::dtCreation), VT(TViewType::vt_CreationDate));
  // Date types without a column are refused with an exception that names the type by its number.
  // Getting past the call without one is the failure.
  for (TDateType unknown : {TDateType::dtLastSave, TDateType::dtNone}) {
    try {
      TAgeOfFilesBaseChartPresenter::GetExpressionForIntervalIndex(Ref<IFileAges>(ages), unknown, 0);
      ADD_FAILURE() << static_cast<int>(unknown);
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown Date type " + std::to_string(static_cast<int>(unknown)));
    }
  }
}

// Options with a column model of their own, as the program's options have.
class TOptionsWithColumns : public TKIVVedoZaredGlobalOptions {
public:
  TOptionsWithColumns()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever,
                                                                        0, false)) {}
  // Hands out this object's own columns, so the test can count and inspect them without touching
  // those of other options.
  Ref<IViewTypeColumns> GetColumns() override { return Columns; }
  Ref<TViewTypeColumns> Columns = TViewTypeColumns::Create<TViewTypeColumns>();
};

TEST(FileAgeIntervals, TheDetailsColumnOfAnIntervalIsAddedThenFlipped) {
  auto options = Make<TOptionsWithColumns>();
  auto ages = Make<TFileAges>(std::vector<int64_t>{1, 7, 30});
  const TMediaType screen = options->GetDefaultScreenMediaType();
  // The column of an interval is filed under its bound in days and not its index: index 1 of {1,
  // 7, 30} has the key 7. A column that does not exist counts as not visible.
  auto visibleOn = [&](TMediaType pMedia) {
    Ref<IColumn> column;
    Ref<IColumnSettings> settings;
    return options->Columns->TryGetValue(TShellColumnId{TStatisticsColumns::FileAgesFormatId(), 7}, column) &&
           column->GetMedia()->TryGetValue(pMedia, settings) && settings->GetVisible();
  };
  // Nothing has been added yet, so asking must answer no and must not create the column.
  EXPECT_FALSE(TAgeOfFilesBaseChartPresenter::IsFileAgeColumnVisibleInDetails(*options, Ref<IFileAges>(ages), 1));
  TAgeOfFilesBaseChartPresenter::ToogleFileAgeColumnInDetails(*options, Ref<IFileAges>(ages), 1);
  EXPECT_TRUE(TAgeOfFilesBaseChartPresenter::IsFileAgeColumnVisibleInDetails(*options, Ref<IFileAges>(ages), 1));
  EXPECT_TRUE(visibleOn(screen));
  // Picks a medium that is certainly not the screen's, whichever that is.
  EXPECT_FALSE(visibleOn(screen == TMediaType::cmPrinter ? TMediaType::cmHTML : TMediaType::cmPrinter))
      << "the new column shows on the screen alone";
  // The second call hides the column but keeps it, as the count of one at the end shows.
  TAgeOfFilesBaseChartPresenter::ToogleFileAgeColumnInDetails(*options, Ref<IFileAges>(ages), 1);
  EXPECT_FALSE(TAgeOfFilesBaseChartPresenter::IsFileAgeColumnVisibleInDetails(*options, Ref<IFileAges>(ages), 1));
  // Out of range: nothing happens.
  TAgeOfFilesBaseChartPresenter::ToogleFileAgeColumnInDetails(*options, Ref<IFileAges>(ages), 3);
  TAgeOfFilesBaseChartPresenter::ToogleFileAgeColumnInDetails(*options, Ref<IFileAges>(ages), -1);
  // Index 3 is one past the last interval and -1 lies before the first; neither added a column.
  EXPECT_EQ(options->Columns->GetCount(), 1);
}

TEST(ChartLabels, PercentTokenBecomesTheShare) {
  // P1 means one decimal, so 12.345 is shown as 12.3. The text around the token, line break
  // included, is kept.
  EXPECT_EQ(ExpandChartLabel("12 KB\r\n#PERCENT{P1}", 12.345), "12 KB\r\n12.3 %");
  EXPECT_EQ(ExpandChartLabel("none", 50), "none");
  // In the window's number format, a decimal comma where the user's locale has one.
  SetDisplayNumberSettings(TFormatSettings{',', '.'});
  EXPECT_EQ(ExpandChartLabel("#PERCENT{P1}", 1234.56), "1.234,6 %");
  // The number settings are program-wide, so the default ones are restored for the tests that
  // follow.
  SetDisplayNumberSettings(TFormatSettings{});
}

// Pictures for people: with KIV_SCREENSHOT_DIR set, each chart kind of a scanned folder
// (KIV_SCREENSHOT_TREE, else this source tree) is saved there as a PNG.
TEST(ChartScreenshot, SavesEachChartKind) {
  // Without the folder the test is skipped, so an ordinary run neither scans the tree nor writes
  // pictures.
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "KIV_SCREENSHOT_DIR is not set";
  const char* tree = std::getenv("KIV_SCREENSHOT_TREE");
  EnsureSources();
  TSettingsScope settings{AllStatistics(5)};
  TScanWaiter waiter;
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root =
      TDSMCustomRoots::Scan(tree ? tree : std::string(KIV_SOURCE_DIR) + "/", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  TMainThreadQueue::CheckSynchronize();
  auto options = Make<TKIVVedoZaredGlobalOptions>(
      nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
  options->SetViewMode(VT(TViewType::vt_Size));
  options->SetHistoryShowTypes({THistoryShowType::st_size, THistoryShowType::st_alloc, THistoryShowType::st_average});
  auto manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  struct TShot {
    const char* Key;
    const char* File;
  };
  std::vector<std::pair<Ref<TKivChartBasePresenter>, std::string>> shots;
  // Each chart has a window of its own, so that it can be photographed alone. The windows live
  // until the end of the test, after the presenters in them have been disposed.
  std::vector<std::unique_ptr<QWidget>> windows;
  // Registers a presenter with the manager, so one call can show the folder in all of them, and
  // remembers the file name for its picture.
  auto add = [&](Ref<TKivChartBasePresenter> p, const char* file, QWidget* w) {
    manager->RegisterPresenter(p->GetPresenterID(), Ref<IPresenter<Ref<IHierarchicalElement>>>(p), true);
    shots.push_back({p, file});
    (void)w;
  };
  auto window = [&] {
    windows.push_back(std::make_unique<QWidget>());
    windows.back()->resize(720, 480);
    return windows.back().get();
  };
  // The presenter's class appears in no parameter and cannot be deduced, so the calls below name
  // it through operator().
  auto mk = [&]<class P>(const char* key, const char* file) {
    QWidget* w = window();
    auto p = Make<P>(w, nullptr, nullptr, Ref<TChartElementManager>(manager), IDOf(key), options);
    add(Ref<TKivChartBasePresenter>(p), file, w);
    return p;
  };
  mk.operator()<TKivFoldersPieChartBasePresenter>("PieChart", "chart-folders-pie.png");
  mk.operator()<TKivFoldersBarChartBasePresenter>("BarChart", "chart-folders-bar.png");
  mk.operator()<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart", "chart-extensions-pie.png");
  mk.operator()<TSizeArrayPieBaseChartPresenter>("UsersPieChart", "chart-owners-pie.png");
  mk.operator()<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart", "chart-file-ages.png");
  auto history = mk.operator()<THistoryBaseChartPresenter>("HistoryChart", "chart-history.png");
  // Makes up eight weekly scans from the folder's present size: the size grows from 60 to 95 % of
  // it and the allocated size from 64 to 99 %, which gives the lines a visible slope.
  history->LoadHistory = [](const Ref<IHierarchicalElement>& e) {
    const int64_t size = e->GetPlainValue(VT(TViewType::vt_Size));
    std::vector<THistoryBaseChartPresenter::TPoint> points;
    for (int i = 0; i < 8; ++i)
      points.push_back({46000.0 + 7 * i, size * (60 + 5 * i) / 100, size * (64 + 5 * i) / 100});
    return points;
  };
  // Shown before the folder is set, so the charts are built at their real size.
  for (auto& w : windows) w->show();
  manager->SetCurrentHierarchicalObject(root->GetHierarchicalObject());
  Pump();
  // Two pictures of each chart: the export, and the window as it looks on the screen.
  for (auto& [p, file] : shots) {
    TChartExportOptions export_;
    export_.FilePath = std::string(dir) + "/" + file;
    export_.ImageWidth = 720;
    export_.ImageHeight = 480;
    EXPECT_TRUE(p->ExportToFile(export_)) << file << ": " << p->LastExportError();
    QWidget* w = p->GetChartWidget()->window();
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + "window-" + file));
  }
  for (auto& [p, file] : shots) p->Dispose();
  manager->Dispose();
  roots->Dispose();
  TMainThreadQueue::CheckSynchronize();
}

} // namespace

TEST_F(ChartPresenters, SlicesTakeThePaletteInTurnAndAPickedColourReplacesItsEntry) {
  // Red and blue (0x00BBGGRR): with three folders and "[Files]" the palette comes round again.
  fOptions->SetChartColor({0x0000FF, 0xFF0000});
  // Added after the palette is set, so the first drawing already uses the two colours.
  auto pie = Add<TKivFoldersPieChartBasePresenter>("PieChart");
  Show(Top());
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
  std::vector<QRgb> drawn;
  for (const auto& s : pie->GetChart()->DrawnSegments())
    if (s.Index >= 0) drawn.push_back(s.Color | 0xFF000000u);
  ASSERT_GE(drawn.size(), 3u);
  // Even places are red and odd ones blue, so the third slice starts the palette again.
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], i % 2 == 0 ? red : blue) << i;

  // A colour picked for slice 3 lands on entry 3 mod 2 of the palette.
  fOptions->SetChartColorizeColor(0x00FF00);
  TKivMouseEvent e;
  e.NoSegment = false;
  e.Index = 3;
  pie->Click(e);
  // 3 mod 2 is 1, so blue gave way to green and red is untouched. The palette keeps its length.
  EXPECT_EQ(fOptions->GetChartColor(), (std::vector<TColor>{0x0000FF, 0x00FF00}));
}

TEST_F(ChartPresenters, EveryChartKindResetsTheChartColoursThroughTheChartInterface) {
  // The presenters are reached through the interface alone, so a chart kind that does not offer it
  // gives a null entry and fails the ASSERT below.
  std::vector<Ref<IChartPresenter>> charts = {
      Query<IChartPresenter>(Add<TSizeArrayPieBaseChartPresenter>("ExtensionsPieChart")),
      Query<IChartPresenter>(Add<TKivFoldersPieChartBasePresenter>("PieChart")),
      Query<IChartPresenter>(Add<TKivFoldersBarChartBasePresenter>("BarChart")),
      Query<IChartPresenter>(Add<TAgeOfFilesBaseChartPresenter>("AgeOfFilesChart")),
      Query<IChartPresenter>(Add<THistoryBaseChartPresenter>("HistoryChart"))};
  const TColor freeSpace = RGBColor(192, 0, 192);
  for (size_t i = 0; i < charts.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(charts[i]);
    // Set to another colour before each reset, so that the reset by one chart cannot hide that the
    // next did nothing.
    fOptions->SetChartFreeSpaceColor(RGBColor(1, 2, 3));
    charts[i]->ResetColors();
    EXPECT_EQ(fOptions->GetChartFreeSpaceColor(), freeSpace);
  }
}

TEST(ChartExportOptions, EachConstructorSetsItsFieldsAndLeavesTheOthersUnset) {
  struct TCase {
    TChartExportOptions Options;
    TMediaType Media;
    int32_t Width, Height;
  };
  // The three ways to make the options differ in what they set: a path alone, a path with a
  // medium, or a path with a size. A medium that is not given is the screen, and a side that is
  // not given is -1, which the export takes as open.
  const TCase cases[] = {
      {TChartExportOptions::Create(nullptr, "a.png"), TMediaType::cmScreen, -1, -1},
      {TChartExportOptions::UnattendedExportOptions(nullptr, "a.png", TMediaType::cmHTML), TMediaType::cmHTML, -1, -1},
      {TChartExportOptions::ChartExportOptions(nullptr, "a.png", 640, 480), TMediaType::cmScreen, 640, 480},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Options.FilePath, "a.png");
    EXPECT_EQ(c.Options.MediaType, c.Media);
    EXPECT_EQ(c.Options.ImageWidth, c.Width);
    EXPECT_EQ(c.Options.ImageHeight, c.Height);
    EXPECT_EQ(c.Options.MinImageWidth, -1);
    EXPECT_EQ(c.Options.MinImageHeight, -1);
  }
}
