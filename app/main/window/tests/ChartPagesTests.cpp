// The chart cards of the main window over a real scan of a small tree: every chart kind and the
// treemaps of the statistics cards draw the scan's figures, switching kinds and cards keeps the
// element the window shows, and only the chart in front counts as visible.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Presenter.Charts.h"
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

using namespace kiv;
using namespace kiv::scan_test;

namespace {

// Passes the manager's question about visibility on to the chart pages. The manager needs this
// view and the pages need the manager, so Pages is filled in last; while it is null nothing counts
// as visible.
class TPagesView : public TInterfacedObject, public virtual IPresenterView {
public:
  TMainChartPages* Pages = nullptr;
  bool IsPresenterVisible(const TPresenterID& pID) override { return Pages && Pages->IsVisible(pID); }
  void ActivateViewState(const TPresenterID&) override {}
};

TPresenterID KeyID(const std::string& pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

// Alternates between queued calls and Qt events, since each can cause the other. It does not wait
// for worker threads, so tests that read treemap cells poll with PumpUntil as well.
void Pump() {
  for (int i = 0; i < 5; ++i) {
    TMainThreadQueue::CheckSynchronize();
    QCoreApplication::processEvents();
  }
}

// Segments that share a name collapse into one entry, the last one drawn.
std::map<std::string, double> ChartValues(TKivChartBasePresenter& pChart) {
  std::map<std::string, double> result;
  for (const auto& s : pChart.GetChart()->DrawnSegments()) result[s.Name] = s.Value;
  return result;
}

// Takes only cells without children, so that a sum over the result does not count a child again in
// its parent.
void CollectLeaves(const TSortArrayElement& pElement, std::map<std::string, double>& pResult) {
  if (pElement.Children.empty()) pResult[pElement.Data.Caption] = static_cast<double>(pElement.Data.Value);
  for (const auto& child : pElement.Children) CollectLeaves(child, pResult);
}

// Empty as long as the chart has no cells computed; the tests poll for that.
std::map<std::string, double> MapValues(TTreeMapChartBasePresenter& pMap) {
  std::map<std::string, double> result;
  if (auto elements = pMap.GetChart()->CachedElements()) CollectLeaves(*elements, result);
  return result;
}

// Scans a small real tree and puts the chart pages on a tab widget of their own. The files hold
// 5000 + 3000 bytes in docs, 90000 in media and 700 at the top, 98700 in all, and the tests expect
// these figures.
class ChartPages : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("docs");
    fTree.Dir("media");
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/b.txt", 3000);
    fTree.File("media/movie.mkv", 90000);
    fTree.File("readme.md", 700);
    fRoots = Make<TDSMCustomRoots>();
    fRoot = TDSMCustomRoots::Scan(fTree.Path() + "/", Ref<IScanRoots>(fRoots), false);
    ASSERT_TRUE(fRoot);
    ASSERT_TRUE(fWaiter.WaitFor(fRoot.Get()));
    // Delivers what the finished scan has queued for the main thread before any view reads its
    // results.
    TMainThreadQueue::CheckSynchronize();
    // These options keep the figures comparable to the byte: sizes count in bytes, and extensions
    // stay single instead of being merged into file types. With the share for the "other" slice at
    // 0, the 700 bytes of readme.md, about 0.7 percent of the tree, keep a slice of their own.
    fOptions = Make<TGlobalOptions>();
    fOptions->SetViewMode(VT(TViewType::vt_Size));
    fOptions->SetSizeUnit(TSizeUnit::suByte);
    fOptions->SetGroupExtensionsByFileType(false);
    fOptions->SetChartOtherSliceValue(0);
    fPageControl.resize(800, 600);
    // TMainChartPages is given the tab widget only, so the sheets with their names and layouts
    // must be there before it is made.
    for (const char* name : {"DetailsSheet", "ChartSheet", "HistorySheet", "FileAgeSheet", "ExtensionsSheet", "UsersSheet"}) {
      auto* page = new QWidget(&fPageControl);
      page->setObjectName(name);
      new QVBoxLayout(page);
      fPageControl.addTab(page, name);
    }
    // The order matters: the view goes into the manager, the manager into the pages, and only then
    // can the view be told of the pages.
    fView = Make<TPagesView>();
    fManager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(fView));
    fPages = std::make_unique<TMainChartPages>(&fPageControl, fManager, Ref<TKIVVedoZaredGlobalOptions>(fOptions));
    fView->Pages = fPages.get();
    fPageControl.show();
  }
  // Takes things down from the users to the used: the pages stop first, then running treemap work
  // is waited for, then pages, manager and roots go.
  void TearDown() override {
    if (fPages) fPages->Dispose();
    TMainThreadQueue::PumpUntil(
        [] {
          // Only treemap jobs hold up the end; other work in the shared pool is ignored. Waiting
          // stops after ten seconds at the latest.
          return !TWorkerPool::GlobalInstance()->ContainsWorkItem(
              [](IWorkItem* pItem) { return dynamic_cast<TTreemapWorkItem*>(pItem) != nullptr; });
        },
        std::chrono::seconds(10));
    // Cleared before the pages are freed, so a visibility question during the manager's Dispose
    // gets "no" instead of following a dangling pointer.
    fView->Pages = nullptr;
    fPages.reset();
    fManager->Dispose();
    fRoots->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
  // Brings a card to the front by its object name and asks for a full update itself, so the tests
  // do not rely on the tab change alone to refresh the views.
  void ShowCard(const char* pName) {
    fPageControl.setCurrentWidget(fPageControl.findChild<QWidget*>(pName));
    fManager->Update(TUpdateLevel::ualFull);
    Pump();
  }
  Ref<IHierarchicalElement> Top() { return fRoot->GetHierarchicalObject(); }
  // Finds a direct subfolder of the scanned top. Tests compare the result by pointer with the
  // manager's current element, so the same folder has to give the same object on each call.
  Ref<IHierarchicalElement> Sub(const char* pName) {
    return Top()->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
  }

  // Declared first, so the settings are in place before the scan in SetUp and outlast every other
  // member.
  TSettingsScope fSettings{AllStatistics(5)};
  TFixtureTree fTree;
  TScanWaiter fWaiter;
  Ref<TDSMCustomRoots> fRoots;
  Ref<IHierarchicalRoot> fRoot;
  Ref<TGlobalOptions> fOptions;
  QTabWidget fPageControl;
  Ref<TPagesView> fView;
  Ref<TRaziRovorAzidodovirPresenterManager> fManager;
  std::unique_ptr<TMainChartPages> fPages;
};

TEST_F(ChartPages, EveryKindDrawsTheFiguresOfTheScan) {
  fManager->SetCurrentHierarchicalObject(Top());
  ShowCard("ChartSheet");
  const std::map<std::string, double> folders{{"docs", 8000}, {"media", 90000}, {"[Files]", 700}};
  // The two text files add up, 5000 + 3000 = 8000; the other extensions have one file each.
  const std::map<std::string, double> extensions{{".txt", 8000}, {".mkv", 90000}, {".md", 700}};
  for (const std::string& kind : TMainChartPages::ChartKinds()) {
    SCOPED_TRACE(kind);
    fPages->ShowChartKind(kind);
    Pump();
    EXPECT_EQ(fPages->CurrentChartKind(), kind);
    // Asks for every kind, not just the chosen one, so that a chart left visible after a switch is
    // caught.
    for (const std::string& other : TMainChartPages::ChartKinds()) {
      TPresenterID id{};
      ASSERT_TRUE(TPresenterIDHelper::TryParseKey(other, id));
      EXPECT_EQ(fPages->IsVisible(id), other == kind) << other;
    }
    if (kind == "PieChart" || kind == "BarChart") {
      // Bars are named by their labels; their values are the folders' sizes.
      std::multiset<double> drawn;
      // A multiset compares the sizes without their names and still notices one drawn twice. The
      // 700 are the files lying directly in the top folder.
      for (const auto& segment : fPages->Chart(kind)->GetChart()->DrawnSegments()) drawn.insert(segment.Value);
      EXPECT_EQ(drawn, (std::multiset<double>{700, 8000, 90000}));
    } else if (kind == "ExtensionsPieChart") {
      EXPECT_EQ(ChartValues(*fPages->Chart(kind)), extensions);
    } else {
      // The remaining kinds are expected to draw one segment for the whole tree: 8000 + 90000 +
      // 700 = 98700.
      std::map<std::string, double> drawn = ChartValues(*fPages->Chart(kind));
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_EQ(drawn.begin()->second, 98700);
    }
  }
  // The treemaps are in the chart panels of the statistics cards.
  for (const auto& [kind, card] : {std::pair<std::string, const char*>{"ExtensionsMap", "ExtensionsSheet"},
                                   std::pair<std::string, const char*>{"UsersMap", "UsersSheet"}}) {
    SCOPED_TRACE(kind);
    ShowCard(card);
    // PieChart is asked too: its card is now behind, so it must not count as visible.
    for (const std::string& other : {std::string("ExtensionsMap"), std::string("UsersMap"), std::string("PieChart")})
      EXPECT_EQ(fPages->IsVisible(KeyID(other)), other == kind) << other;
    {
      Ref<TTreeMapChartBasePresenter> map = fPages->Map(kind);
      ASSERT_TRUE(map);
      // The parent must be the card's chart panel, because hiding that panel is what the end of
      // this loop tests.
      EXPECT_EQ(map->GetChart()->parentWidget()->objectName().toStdString(),
                std::string(kind == "ExtensionsMap" ? "ExtensionsChartPanel" : "UsersChartPanel"));
      std::map<std::string, double> cells;
      // The cells are computed by a worker, so the map is read again and again until some appear.
      // The predicate handles Qt events itself.
      EXPECT_TRUE(TMainThreadQueue::PumpUntil(
          [&] {
            QCoreApplication::processEvents();
            cells = MapValues(*map);
            return !cells.empty();
          },
          std::chrono::seconds(10)));
      // The leaves must cover every byte once, whatever the grouping.
      double sum = 0;
      for (auto& [caption, value] : cells) sum += value;
      EXPECT_EQ(sum, 98700) << cells.size();
      // Three extensions give three cells, captioned as file patterns starting with "*."; the
      // owner map has a single cell, since one user made all the files.
      if (kind == "ExtensionsMap") {
        EXPECT_EQ(cells.size(), 3u);
        for (auto& [caption, value] : cells) EXPECT_EQ(caption.rfind("*.", 0), 0u) << caption;
      } else EXPECT_EQ(cells.size(), 1u);
      // A closed panel hides its map on the card in front.
      map->GetChart()->parentWidget()->hide();
      EXPECT_FALSE(fPages->IsVisible(KeyID(kind)));
      // Shown again so that the hidden panel does not affect later steps.
      map->GetChart()->parentWidget()->show();
    }
  }
  ShowCard("HistorySheet");
  // The tree was created for this test and scanned once, so the chart has no earlier scans to draw
  // and says so in its title.
  EXPECT_NE(fPages->Chart("HistoryChart")->GetChart()->Get_Title().find("No history statistic available."), std::string::npos);
  {
    // A right-click puts the delete item of the point under the mouse into the chart's menu.
    auto history = Ref<THistoryBaseChartPresenter>(dynamic_cast<THistoryBaseChartPresenter*>(fPages->Chart("HistoryChart").Get()));
    ASSERT_TRUE(history);
    // The index of a hit point is left unset, so the click lands on no point: the menu is still
    // prepared, but its delete item stays disabled.
    TKivMouseEvent click;
    click.Button = Qt::RightButton;
    history->Click(click);
    QAction* item = history->DeletePointAction();
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isEnabled()) << "no point was hit";
    auto* menu = qobject_cast<QMenu*>(item->parent());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "HistoryChartPopup");
    // The click may have opened the menu; an open popup would take the input of the steps that
    // follow.
    menu->hide();
  }
  ShowCard("FileAgeSheet");
  // Only the total is checked: every file must fall into some age class, whichever that is.
  double ages = 0;
  for (auto& [name, value] : ChartValues(*fPages->Chart("AgeOfFilesChart"))) ages += value;
  EXPECT_EQ(ages, 98700);
  // The title names the date the ages count from.
  auto root = Query<IVastmereRoot>(fRoot);
  ASSERT_TRUE(root);
  const std::string date = TVMPAgeOfFilesChartPresenter::DateTypeCaption(root->GetFileAgesDateType());
  EXPECT_FALSE(date.empty());
  const std::string title = fPages->Chart("AgeOfFilesChart")->GetChart()->Get_Title();
  EXPECT_NE(title.find(" " + date), std::string::npos) << title;
  // The counterpart of the next test: a folder with files must not get the note for an empty one.
  EXPECT_EQ(title.find("This folder is empty"), std::string::npos) << title;
}

// Uses a tree of its own, where a.txt gives the scan some content while the folder shown has none.
// The scan joins fRoots and is therefore disposed in TearDown.
TEST_F(ChartPages, TheFileAgesOfAnEmptyFolderSaySo) {
  TFixtureTree tree;
  tree.Dir("void");
  tree.File("a.txt", 10);
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path() + "/", Ref<IScanRoots>(fRoots), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(fWaiter.WaitFor(root.Get()));
  fManager->SetCurrentHierarchicalObject(
      root->GetHierarchicalObject()->GetSubFolder("void", false, THierarchicalObjectType::htFolder));
  ShowCard("FileAgeSheet");
  const std::string title = fPages->Chart("AgeOfFilesChart")->GetChart()->Get_Title();
  EXPECT_NE(title.find("\r\n(This folder is empty)"), std::string::npos) << title;
}

// Walks through kinds and cards with docs as the element, then moves to media by a double click,
// checking after the steps that the manager's element is the expected one.
TEST_F(ChartPages, SwitchingKindsAndCardsKeepsTheShownFolder) {
  fManager->SetCurrentHierarchicalObject(Sub("docs"));
  ShowCard("ChartSheet");
  for (const std::string& kind : {std::string("BarChart"), std::string("UsersPieChart")}) {
    fPages->ShowChartKind(kind);
    Pump();
    EXPECT_EQ(fManager->GetCurrentHierarchicalObject().Get(), Sub("docs").Get()) << kind;
  }
  ShowCard("ExtensionsSheet");
  EXPECT_EQ(fManager->GetCurrentHierarchicalObject().Get(), Sub("docs").Get());
  ShowCard("ChartSheet");
  fPages->ShowChartKind("ExtensionsPieChart");
  Pump();
  // Below docs only the two text files remain, so the chart must have been redrawn for the folder
  // and not for the whole tree.
  EXPECT_EQ(ChartValues(*fPages->Chart("ExtensionsPieChart")), (std::map<std::string, double>{{".txt", 8000}}));
  ShowCard("FileAgeSheet");
  ShowCard("ChartSheet");
  EXPECT_EQ(fManager->GetCurrentHierarchicalObject().Get(), Sub("docs").Get());
  // The kind chosen before leaving the card is still chosen on coming back.
  EXPECT_EQ(fPages->CurrentChartKind(), "ExtensionsPieChart");
  // A double click into a drawn folder slice moves every view, the charts of the other kinds too.
  fManager->SetCurrentHierarchicalObject(Top());
  Pump();
  fPages->ShowChartKind("PieChart");
  Pump();
  TKivMouseEvent open;
  open.DoubleClick = true;
  open.Button = Qt::LeftButton;
  // Stays at -1 if no slice is named media, which the assertion after the loop reports before a
  // click is made.
  open.Index = -1;
  for (const auto& s : fPages->Chart("PieChart")->GetChart()->DrawnSegments())
    if (s.Name == "media") open.Index = s.Index;
  ASSERT_GE(open.Index, 0);
  // Marks the click as one on a slice; together with the index it names the folder to open.
  open.NoSegment = false;
  fPages->Chart("PieChart")->Click(open);
  Pump();
  EXPECT_EQ(fManager->GetCurrentHierarchicalObject().Get(), Sub("media").Get());
  // This chart was not in front during the double click, so it shows whether a view brought up
  // later still draws the new folder.
  fPages->ShowChartKind("ExtensionsPieChart");
  Pump();
  EXPECT_EQ(ChartValues(*fPages->Chart("ExtensionsPieChart")), (std::map<std::string, double>{{".mkv", 90000}}));
}

// Looks up the cell of .mkv, notes the column that belongs to it, and checks that a double click
// makes that column the filter of the options.
TEST_F(ChartPages, DoubleClickOnAStatisticsCellFiltersByItsKey) {
  fManager->SetCurrentHierarchicalObject(Top());
  ShowCard("ExtensionsSheet");
  auto map = Ref<TSizeArrayMapBasePresenter>(dynamic_cast<TSizeArrayMapBasePresenter*>(fPages->Map("ExtensionsMap").Get()));
  ASSERT_TRUE(map);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return !MapValues(*map).empty();
      },
      std::chrono::seconds(10)));
  TSortArrayElement const* mkv = nullptr;
  // A std::function, because the search calls itself for the children. It compares only the start
  // of the caption, so text after the extension does no harm.
  std::function<void(const TSortArrayElement&)> find = [&](const TSortArrayElement& e) {
    if (e.Data.Caption.rfind("*.mkv", 0) == 0) mkv = &e;
    for (const auto& c : e.Children) find(c);
  };
  // Kept in a local to the end of the test, as mkv points into these elements.
  auto elements = map->GetChart()->CachedElements();
  find(*elements);
  ASSERT_TRUE(mkv);
  const Ref<IInterface> cell = map->ObjectOfID(mkv->Data.ID);
  const TShellColumnId column = map->GetDetailsColumnForElement(cell);
  // The column must differ from the empty one; otherwise the comparison at the end could pass
  // without the double click having set anything.
  EXPECT_NE(column, TShellColumnId{});
  EXPECT_EQ(map->GetDetailsColumnForElement(nullptr), TShellColumnId{});
  // Emptied first, so that the value found at the end can only come from the double click.
  fOptions->SetFilteredViewType(TShellColumnId{});
  // The middle of the cell, as the control saw the last mouse position.
  QPoint at(static_cast<int>(mkv->X + mkv->Width / 2), static_cast<int>(mkv->Y + mkv->Height / 2));
  // The double click carries no position, so the mouse is moved into the cell beforehand. A cell
  // at X 100 with a width of 50 is hit at 125.
  QMouseEvent move(QEvent::MouseMove, at, map->GetChart()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(map->GetChart(), &move);
  map->ChartDblClick(map->GetChart());
  EXPECT_EQ(fOptions->GetFilteredViewType(), column);
}

// A scan without owner statistics: the owner map is covered by the reason instead of drawing the
// folder as one cell; the extension map shows its cells uncovered.
TEST_F(ChartPages, AMapWithoutItsStatisticSaysWhy) {
  // Same statistics as the fixture but without owners; the scope has to be in force before the
  // scan below starts.
  TScanSettings settings = AllStatistics(5);
  settings.GroupUsers = false;
  TSettingsScope scope{settings};
  TFixtureTree tree;
  tree.File("a.txt", 100);
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path() + "/", Ref<IScanRoots>(fRoots), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(fWaiter.WaitFor(root.Get()));
  fManager->SetCurrentHierarchicalObject(root->GetHierarchicalObject());
  // Returns the message covering a map, or an empty text if there is no label or it is hidden.
  auto cover = [&](const char* pKind) -> std::string {
    ShowCard(std::string(pKind) == "UsersMap" ? "UsersSheet" : "ExtensionsSheet");
    fManager->Update(TUpdateLevel::ualFull); // as a change of the options does
    Pump();
    auto* label = fPages->Map(pKind)->GetChart()->findChild<QLabel*>("EmptyMapMessage");
    return label && label->isVisible() ? label->text().toStdString() : std::string();
  };
  // The scan lacks owners in both rounds; only the option differs. Switched off, the message
  // points to the option; switched on, the data are still missing and a rescan is asked for.
  for (bool collect : {false, true}) {
    fOptions->SetGroupUsers(collect);
    EXPECT_EQ(cover("UsersMap"), collect ? "A rescan must be performed to gather this information."
                                         : "The option to create these statistics is currently not activated.");
  }
  EXPECT_EQ(cover("ExtensionsMap"), "");
  // The first scan has owner statistics: the cover goes again.
  fManager->SetCurrentHierarchicalObject(Top());
  // The option is still on from the last round, so the cover can only go because the fixture's
  // scan has the owners.
  EXPECT_EQ(cover("UsersMap"), "");
}

// Pictures for people: with KIV_SCREENSHOT_DIR set, each kind of the Charts card and the two
// other chart cards are saved there.
TEST_F(ChartPages, PicturesOfEveryCard) {
  // Without the variable the test is skipped, so ordinary runs write no files.
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "KIV_SCREENSHOT_DIR is not set";
  fPageControl.resize(900, 560);
  fManager->SetCurrentHierarchicalObject(Top());
  ShowCard("ChartSheet");
  for (const std::string& kind : TMainChartPages::ChartKinds()) {
    fPages->ShowChartKind(kind);
    // The predicate never holds, so this runs the event loop for the full 1.5 seconds and gives
    // the drawing time to finish before the picture is taken.
    TMainThreadQueue::PumpUntil([] { QCoreApplication::processEvents(); return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(fPageControl.grab().save(QString::fromStdString(std::string(dir) + "/cards-" + kind + ".png")));
  }
  // DetailsSheet is left out, as the fixture puts nothing on it.
  for (const char* card : {"HistorySheet", "FileAgeSheet", "ExtensionsSheet", "UsersSheet"}) {
    ShowCard(card);
    TMainThreadQueue::PumpUntil([] { QCoreApplication::processEvents(); return false; }, std::chrono::milliseconds(800));
    EXPECT_TRUE(fPageControl.grab().save(QString::fromStdString(std::string(dir) + "/cards-" + card + ".png")));
  }
}

} // namespace
