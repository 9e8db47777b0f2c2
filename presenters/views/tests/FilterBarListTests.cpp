// The filter bar on the lists of a real scan: Ctrl+F and the toggle open it, the top-files list
// keeps only what the size and name filters let through, the details list filters the children
// of the current folder and closing the bar brings every row back.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "ui/frames/filterbar/Kiv.UI.Filters.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;

namespace {

// Each test shows the scanned tree in a list, types into the filter bar and compares the file
// names read back from the view. Rows and filters take effect through the main-thread queue and
// the Qt event loop, so a check on changed rows waits in FilterBarListPumpUntil and fails if the
// rows don't arrive in time. The fixture builds the files and the global options before any
// presenter exists. Names are compared sorted, so the order in which a list shows its rows plays
// no part.
TShellColumnId FilterBarListCol(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr off_t GB = 1073741824;

// The event loop runs too: the bar's timer and the list's updates both need it.
bool FilterBarListPumpUntil(const std::function<bool()>& pDone) {
  // The deadline is looked at only after pDone has said no, so a condition that already holds
  // returns true without handling a single event.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

class FilterBarLists : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterRoots();
    options = Make<TKIVVedoZaredGlobalOptions>();
    options->AssignToGlobalInstance();
    options->SetSizeUnit(TSizeUnit::suByte);
    // The sizes sit around the limits the tests type. disc.iso has exactly 1 GB and meets ">= 1
    // GB", almost.iso is 4096 bytes short and doesn't, and backup.log is large enough but fails
    // "*.iso". Changing a size or an extension changes the expected lists below.
    tree.Sparse("disc.iso", GB);
    tree.Sparse("almost.iso", GB - 4096);
    tree.Sparse("backup.log", 2 * GB);
    tree.Dir("media");
    tree.Sparse("media/film.ISO", 3 * GB);
    tree.File("media/small.iso", 5000);
    tree.File("notes.txt", 100);
  }

  Ref<TKIVVedoZaredGlobalOptions> options;
  TFixtureTree tree;
};

// The member order matters on teardown: TopFiles is declared after Page, so its reference is
// released before Page deletes View, which is its child widget.
struct TTopFilesWindow {
  Ref<TRaziRovorAzidodovirPresenterManager> Manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  QWidget Page;
  TVirtualStringTreeEx* View;
  Ref<TVMPTopFilesListPresenter> TopFiles;

  TTopFilesWindow() {
    auto* layout = new QVBoxLayout(&Page);
    View = new TVirtualStringTreeEx(&Page);
    layout->addWidget(View);
    Page.resize(900, 500);
    TopFiles = Make<TVMPTopFilesListPresenter>(Ref<IPresenterManager<Ref<IHierarchicalElement>>>(Manager), IdOf("TopFilesList"), View,
                                               Make<TTopFilesViewModelProvider>("Top files"));
    // Name has to stay the first column, because Names reads the text of column 0. The three
    // columns also account for the three filter controls the test expects.
    TopFiles->SetColumns({{FilterBarListCol(V::vt_Name), "Name", 200}, {FilterBarListCol(V::vt_Size), "Size", 120, true}, {FilterBarListCol(V::vt_DisplayPathWithoutName), "Path", 300}});
    Manager->RegisterPresenter(IdOf("TopFilesList"), Ref<IPresenter<Ref<IHierarchicalElement>>>(TopFiles), true);
    // Qt reports a child as visible only when its ancestors are shown, so the checks on the toggle
    // and the bar need the page on screen.
    Page.show();
  }
  // The body runs before any member is destroyed, so the manager is disposed and the queued calls
  // are run while the page and its view still exist.
  ~TTopFilesWindow() {
    Manager->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (PVirtualNode node = View->GetFirst(); node; node = View->GetNextSibling(node)) names.push_back(TopFiles->GetCellText(node, 0));
    std::ranges::sort(names);
    return names;
  }
  // The panel manager is used without a null check, so the bar has to be open before the first
  // call.
  void Type(V pColumn, const char* pText) {
    TMultiFilterPanel::SetFilterText(TopFiles->GetFilterPanelManager()->ControlOf(FilterBarListCol(pColumn)), QString::fromUtf8(pText));
  }
};

} // namespace

TEST_F(FilterBarLists, TheTopFilesListShowsOnlyLargeIsoImagesWhenFilteredSo) {
  TTopFilesWindow window;
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.Root);
  // The folder is set before the scan is pumped to its end, so the list has to take in files that
  // are found later.
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(scan.PumpUntilFinished());
  // Files from the media folder appear beside those of the top folder, while notes.txt with its
  // 100 bytes is expected to be absent. Keep the names in sorted order, since they are compared
  // with the sorted result.
  const std::vector<std::string> all{"almost.iso", "backup.log", "disc.iso", "film.ISO", "small.iso"};
  ASSERT_TRUE(FilterBarListPumpUntil([&] { return window.Names() == all; })) << window.Names().size();

  // Ctrl+F on the list opens the bar with a control per column, the first one focused.
  QToolButton* toggle = window.TopFiles->GetFilterPanelToggleButton();
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isVisible());
  QKeyEvent ctrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
  // sendEvent delivers the key before it returns, so the bar can be checked without pumping.
  QApplication::sendEvent(window.View, &ctrlF);
  TFilterPanelManager* bar = window.TopFiles->GetFilterPanelManager();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->IsPanelVisible());
  EXPECT_FALSE(toggle->isVisible());
  EXPECT_EQ(bar->FilterPanel()->FilterPanelCount(), 3);
  EXPECT_LT(bar->GetMainPanel()->geometry().bottom(), window.View->geometry().top());

  // Both filters must hold together: the size leaves backup.log, disc.iso and film.ISO, then the
  // name drops backup.log. film.ISO stays, so the pattern has to ignore case.
  window.Type(V::vt_Size, ">= 1 GB");
  window.Type(V::vt_Name, "*.iso");
  ASSERT_TRUE(FilterBarListPumpUntil([&] { return window.Names() == std::vector<std::string>{"disc.iso", "film.ISO"}; }))
      << window.Names().size();

  // A size the bar cannot read marks the control and keeps the list as it is.
  window.Type(V::vt_Size, "> 1,5 GB");
  EXPECT_TRUE(bar->FilterPanel()->HasInputError(bar->ControlOf(FilterBarListCol(V::vt_Size))));
  // With no notification pending, no new filtering is on its way, and the rows can be compared at
  // once.
  EXPECT_FALSE(bar->IsNotificationPending());
  EXPECT_EQ(window.Names(), (std::vector<std::string>{"disc.iso", "film.ISO"}));

  // Closing the bar shows every file again and brings the toggle back.
  bar->CloseButton()->click();
  ASSERT_TRUE(FilterBarListPumpUntil([&] { return window.Names() == all; }));
  EXPECT_TRUE(toggle->isVisible());
  // The toggle opens the same bar again, empty.
  toggle->click();
  EXPECT_EQ(window.TopFiles->GetFilterPanelManager(), bar);
  EXPECT_TRUE(bar->IsPanelVisible());
  // An empty expression shows that the texts typed earlier did not survive the closing.
  EXPECT_FALSE(bar->Expression());
}

TEST_F(FilterBarLists, TheDetailsListFiltersTheChildrenOfTheCurrentFolder) {
  Ref<TRaziRovorAzidodovirPresenterManager> manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* view = new TVirtualStringTreeEx(&page);
  layout->addWidget(view);
  auto details = Make<TKivDetailsListPresenter>(Ref<IPresenterManager<Ref<IHierarchicalElement>>>(manager), IdOf("DetailsList"), view,
                                                Make<TDetailsViewModelProvider>("Details"));
  details->SetColumns({{FilterBarListCol(V::vt_Name), "Name", 200}, {FilterBarListCol(V::vt_Size), "Size", 100, true}});
  manager->RegisterPresenter(IdOf("DetailsList"), Ref<IPresenter<Ref<IHierarchicalElement>>>(details), true);
  {
    TWindowScan scan(tree.Path() + "/");
    ASSERT_TRUE(scan.PumpUntilFinished());
    manager->SetCurrentHierarchicalObject(scan.Top());
    auto names = [&] {
      std::vector<std::string> shown;
      for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) shown.push_back(details->GetCellText(node, 0));
      std::ranges::sort(shown);
      return shown;
    };
    // Only the top level is counted: almost.iso, backup.log, disc.iso, media and notes.txt. The
    // two files inside media are not siblings of these rows.
    ASSERT_TRUE(FilterBarListPumpUntil([&] { return names().size() == 5; }));
    details->ShowFilterPanel();
    TFilterPanelManager* bar = details->GetFilterPanelManager();
    ASSERT_TRUE(bar);
    TMultiFilterPanel::SetFilterText(bar->ControlOf(FilterBarListCol(V::vt_Size)), "Very Large (>1 GB)");
    // The folder media counts with its contents, 3 GB plus 5000 bytes, and stays. disc.iso with
    // exactly 1 GB is expected to stay as well.
    ASSERT_TRUE(FilterBarListPumpUntil([&] { return names() == std::vector<std::string>{"backup.log", "disc.iso", "media"}; }));
    // Another folder keeps the filter.
    manager->SetCurrentHierarchicalObject(Query<IHierarchicalElement>(
        scan.Root->FindElementByPath(tree.At("media"), true, {THierarchicalObjectType::htFolder}, nullptr)));
    // No text is typed again, yet small.iso with 5000 bytes is left out.
    ASSERT_TRUE(FilterBarListPumpUntil([&] { return names() == std::vector<std::string>{"film.ISO"}; }));
    // Disposing inside the block lets the manager go while the scan and its elements still exist.
    manager->Dispose();
  }
  TMainThreadQueue::CheckSynchronize();
}
