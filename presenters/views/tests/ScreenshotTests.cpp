// Pictures for people, not a check: the overview strip, the details list and the status bar of a
// scanned tree in the light and the dark palette. Runs only when docs/screenshot-views.sh sets
// KIV_SCREENSHOT_DIR and KIV_SCREENSHOT_TREE.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.OverviewPanel.h"
#include "presenters/views/Kiv.Presenter.Status.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"
#include "ui/controls/Kiv.UI.Statusbar.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;

// One form holds strip, list and status bar from top to bottom, and one manager feeds their
// presenters. The test waits for the scan, selects rows and saves one picture for each style. It
// checks that the scan ends and the files are written, not what the pictures look like.
TEST(ViewsScreenshot, DetailsStatusAndOverviewInLightAndDark) {
  const char* directory = std::getenv("KIV_SCREENSHOT_DIR");
  const char* path = std::getenv("KIV_SCREENSHOT_TREE");
  if (!directory || !path) GTEST_SKIP() << "pictures only on request";
  RegisterRoots();
  auto options = Make<TColumnOptions>();
  options->Columns = ScreenColumns(
      {V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Percent, V::vt_Files, V::vt_Folders, V::vt_LastChange}, 220);
  options->AssignToGlobalInstance();
  TWindowScan scan(path);

  // The form goes after the window, so the list it holds for a while leaves it first.
  QWidget form;
  TDetailsWindow window;
  form.setObjectName("MainForm");
  form.resize(900, 420);
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* strip = new QWidget(&form);
  layout->addWidget(strip);
  // From here on form is the Qt parent and would delete View if it were destroyed first, which is
  // why window is declared after it.
  window.View.setParent(&form);
  // Stretch 1 gives the list the spare height.
  layout->addWidget(&window.View, 1);
  auto* bar = new TKivStatusBar(&form);
  layout->addWidget(bar);
  // Width 0 marks the last panel, which sizes itself.
  for (int width : {300, 160, 120, 0}) {
    TKivStatusPanel& panel = bar->AddPanel();
    if (width)
      panel.SetWidth(width);
    else
      panel.SetAutoSize(true);
  }
  window.Details->SetViewTypeColumns(options->Columns);
  window.Details->SortBy(TMetaDataHelper::FromViewType(V::vt_Size));
  auto manager = Ref<IPresenterManager<Ref<IHierarchicalElement>>>(window.Manager);
  auto status = Make<TStatusBarPresenter>(bar, manager, IdOf("StatusBar"), nullptr, nullptr);
  auto overview = Make<TOverviewPanelPresenter>(strip, manager, IdOf("OverviewPanel"));
  window.Manager->RegisterPresenter(IdOf("StatusBar"), Ref<IPresenter<Ref<IHierarchicalElement>>>(status), true);
  window.Manager->RegisterPresenter(IdOf("OverviewPanel"), Ref<IPresenter<Ref<IHierarchicalElement>>>(overview), true);
  status->ObserveSelection(Ref<TKivVedoZaredListPresenter>(window.Details));
  form.show();

  ASSERT_TRUE(scan.Root);
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(scan.PumpUntilFinished());
  // Main-thread calls and Qt events can trigger each other, so both are served in turn. Forty
  // rounds make about one second if each waits its full 25 ms.
  auto settle = [&] {
    for (int i = 0; i < 40; ++i) {
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(25));
      QCoreApplication::processEvents();
    }
  };
  settle();
  // Two rows selected: the status bar sums them.
  PVirtualNode first = window.View.GetFirst();
  if (first) window.View.SetSelected(first, true);
  // A tree with a single top-level row has no second one to select.
  if (first && window.View.GetNextSibling(first)) window.View.SetSelected(window.View.GetNextSibling(first), true);
  settle();
  for (TUIStyle style : {TUIStyle::Light, TUIStyle::Dark}) {
    TUIStyleManager::Apply(style);
    // The new style has to be laid out and painted before the grab.
    settle();
    const std::string name = style == TUIStyle::Dark ? "views-dark.png" : "views-light.png";
    EXPECT_TRUE(form.grab().save(QString::fromStdString(std::string(directory) + "/" + name)));
  }
  // The style applies to the whole application, so later tests get the light one back.
  TUIStyleManager::Apply(TUIStyle::Light);
  // The presenters are disposed while the bar, strip and view they work on still exist.
  status->Dispose();
  overview->Dispose();
  window.Details->Dispose();
}
