// The product dialogs' object list on the result-list presenter: the objects of a real scan in the
// display-path and error columns, sorted by path, copied to the clipboard from the list's menu.
#include "ViewsTestSupport.h"

#include "../../../ui/controls/tests/ModalDriver.h"

#include "Kiv.Clipboard.h"
#include "Kiv.Presenter.ObjectListWindow.h"
#include "Kiv.UI.RaziRovorAzidodovir.h"
#include "Kiv.UI.VirtualTree.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;

TEST(ObjectListWindow, ListsTheObjectsByPathOnTheResultListAndCopiesThem) {
  RegisterRoots();
  Ref<TKIVVedoZaredGlobalOptions> options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  TFixtureTree tree;
  tree.File("b.txt", 10);
  tree.File("a.txt", 20);
  tree.File("c.txt", 30);
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  std::vector<Ref<IHierarchicalObject>> objects;
  for (const char* name : {"c.txt", "a.txt", "b.txt"})
    objects.push_back(scan.Root->FindElementByPath(tree.At(name), true, {THierarchicalObjectType::htFile}, nullptr));
  ASSERT_TRUE(objects[0] && objects[1] && objects[2]);

  RegisterObjectListWindow();
  std::vector<std::string> rows;
  QStringList headers;
  std::string copied;
  kiv::testing::TModalDriver driver([&](QWidget* w) {
    auto* list = w->findChild<TVirtualStringTreeEx*>(TDSMDialog::ListName);
    ASSERT_NE(list, nullptr);
    TMainThreadQueue::PumpUntil([&] { return list->GetRootNodeCount() == 3; }, std::chrono::seconds(10));
    for (int i = 0; i < list->header()->count(); ++i)
      headers << list->model()->headerData(i, Qt::Horizontal).toString();
    for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node))
      rows.push_back(list->OnGetText(node, 0));
    auto* copy = w->findChild<QAction*>(TDSMDialog::CopyMenuItemName);
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    copied = GetClipboardSafe(false)->GetAsText();
    w->findChild<QPushButton*>("OkButton")->click();
  });
  TDSMDialog::ShowErrors(objects, "Errors detected within the last scan.", "", {});
  EXPECT_EQ(rows, (std::vector<std::string>{tree.At("a.txt"), tree.At("b.txt"), tree.At("c.txt")}));
  EXPECT_EQ(headers.size(), 2);
  EXPECT_EQ(copied.substr(0, copied.find('\n')), tree.At("a.txt") + "\t");
  TDSMDialog::SetObjectListBuilder(nullptr);
}
