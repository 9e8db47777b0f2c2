// Pictures for people, not a check: the extension (grouped by file type), owner and top-files
// lists of a scanned tree in the light and the dark palette. Runs only when
// docs/screenshot-views.sh sets KIV_SCREENSHOT_DIR and KIV_SCREENSHOT_TREE.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <cstdlib>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;

// Scans the tree named in the environment, feeds three list presenters from that one scan and
// saves the form as a PNG once per palette. The presenters are registered with a shared manager,
// and setting the manager's current object points the lists at the scan. Results reach the widgets
// through the main thread queue and Qt's event loop, so both have to be pumped before each grab.
// The palette is shared by the whole process and is put back at the end.
TEST(ViewsScreenshot, StatisticsListsInLightAndDark) {
  const char* directory = std::getenv("KIV_SCREENSHOT_DIR");
  const char* path = std::getenv("KIV_SCREENSHOT_TREE");
  if (!directory || !path) GTEST_SKIP() << "pictures only on request";
  RegisterRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  TWindowScan scan(path);

  // Figures keep the default for pRight, while text columns such as name, path, type and last
  // change pass false.
  auto column = [](V pViewType, const char* pCaption, int pWidth, bool pRight = true) {
    return TListColumn{TMetaDataHelper::FromViewType(pViewType), pCaption, pWidth, pRight};
  };
  QWidget form;
  form.setObjectName("MainForm");
  form.resize(1100, 640);
  auto* layout = new QGridLayout(&form);
  auto manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  using TManager = Ref<IPresenterManager<Ref<IHierarchicalElement>>>;
  // The three views are children of the form, which deletes them, so there is no delete here.
  auto* extensionsView = new TVirtualStringTreeEx(&form);
  auto* usersView = new TVirtualStringTreeEx(&form);
  auto* topView = new TVirtualStringTreeEx(&form);
  auto extensions = Make<TVMPExtensionsListPresenter>(TManager(manager), IdOf("ExtensionsList"), extensionsView,
                                                      Make<TVastmereExtensionsViewModelProvider>("Extensions"));
  auto users = Make<TVMPUsersListPresenter>(TManager(manager), IdOf("UsersList"), usersView,
                                            Make<TVastmereUsersViewModelProvider>("Users"));
  auto top = Make<TVMPTopFilesListPresenter>(TManager(manager), IdOf("TopFilesList"), topView,
                                             Make<TTopFilesViewModelProvider>("Top files"));
  const std::vector<TListColumn> statistics{column(V::vt_Name, "Name", 170, false), column(V::vt_Size, "Size", 90),
                                            column(V::vt_Allocated, "Allocated", 90), column(V::vt_Percent, "Percent", 90),
                                            column(V::vt_Files, "Files", 60), column(V::vt_FileType, "Type", 130, false)};
  extensions->SetColumns(statistics);
  users->SetColumns({column(V::vt_Name, "Name", 110, false), column(V::vt_Size, "Size", 80), column(V::vt_Allocated, "Allocated", 80),
                     column(V::vt_Percent, "Percent", 80), column(V::vt_Files, "Files", 50)});
  top->SetColumns({column(V::vt_Name, "Name", 200, false), column(V::vt_DisplayPathWithoutName, "Path", 380, false),
                   column(V::vt_Size, "Size", 100), column(V::vt_LastChange, "Last change", 150, false),
                   column(V::vt_Allocated, "Allocated", 100)});
  // The lists sort by size, which has to be among the columns set just before.
  extensions->SortBy(TMetaDataHelper::FromViewType(V::vt_Size));
  users->SortBy(TMetaDataHelper::FromViewType(V::vt_Size));
  top->SortBy(TMetaDataHelper::FromViewType(V::vt_Size));
  layout->addWidget(new QLabel("Extensions", &form), 0, 0);
  layout->addWidget(new QLabel("Users", &form), 0, 1);
  layout->addWidget(extensionsView, 1, 0);
  layout->addWidget(usersView, 1, 1);
  layout->addWidget(new QLabel("Top files", &form), 2, 0, 1, 2);
  layout->addWidget(topView, 3, 0, 1, 2);
  // Spare width is shared 3 to 2, so of 1100 pixels the left list gets roughly 660 and the right
  // one 440, less margins. That fits their column sums of 630 and 400.
  layout->setColumnStretch(0, 3);
  layout->setColumnStretch(1, 2);
  for (const char* key : {"ExtensionsList", "UsersList", "TopFilesList"}) {
    // The three presenters have different types, so each branch converts to the common interface
    // for the conditional to compile. The last branch takes whatever key is left: a fourth key
    // without its own branch would register the top files list again.
    Ref<IPresenter<Ref<IHierarchicalElement>>> presenter =
        std::string(key) == "ExtensionsList" ? Ref<IPresenter<Ref<IHierarchicalElement>>>(extensions)
        : std::string(key) == "UsersList"    ? Ref<IPresenter<Ref<IHierarchicalElement>>>(users)
                                             : Ref<IPresenter<Ref<IHierarchicalElement>>>(top);
    // The id must be the one the presenter was constructed with above.
    manager->RegisterPresenter(IdOf(key), presenter, true);
  }
  form.show();

  // Stops the test here when no root came up, before scan.Top() is used.
  ASSERT_TRUE(scan.Root);
  manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(scan.PumpUntilFinished());
  // One round serves both sources of work: the queue carries calls posted to the main thread,
  // processEvents handles Qt's layout and paint events. With 40 rounds of up to 25 ms waiting, a
  // call takes about a second. It waits for no particular condition.
  auto settle = [&] {
    for (int i = 0; i < 40; ++i) {
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(25));
      QCoreApplication::processEvents();
    }
  };
  settle();
  // Expanding needs rows, hence the settling before it. The selected first row puts a highlight
  // into both pictures; an empty list has no first node and is left alone.
  extensions->Expand(1);
  if (PVirtualNode first = extensionsView->GetFirst()) extensionsView->SetSelected(first, true);
  settle();
  for (TUIStyle style : {TUIStyle::Light, TUIStyle::Dark}) {
    TUIStyleManager::Apply(style);
    settle();
    const std::string name = style == TUIStyle::Dark ? "statistics-dark.png" : "statistics-light.png";
    // EXPECT lets the dark picture still be tried when saving the light one fails. The .png suffix
    // selects the format.
    EXPECT_TRUE(form.grab().save(QString::fromStdString(std::string(directory) + "/" + name)));
  }
  // The loop ends on the dark palette, which later tests in this process would otherwise inherit.
  TUIStyleManager::Apply(TUIStyle::Light);
  // Disposed while the form and its views still exist; the queue is then run once more for calls
  // posted up to that point.
  manager->Dispose();
  TMainThreadQueue::CheckSynchronize();
}
