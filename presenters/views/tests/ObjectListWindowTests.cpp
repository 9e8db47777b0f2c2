// The product dialogs' object list on the result-list presenter: the objects of a real scan in the
// display-path and error columns, sorted by path, copied to the clipboard from the list's menu and
// saved from it as a CSV file or as the list of the objects' paths.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "testsupport/Kiv.Test.ModalDriver.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "presenters/views/Kiv.Presenter.ObjectListWindow.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "export/ui/Kiv.UI.VirtualTree.Exporting.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;

// Each test opens the dialog through TDSMDialog::ShowErrors and works it from a TModalDriver
// callback, which must be set up before that call. The callback stores what it sees in locals of
// the test and clicks OkButton to end the dialog, and the comparisons follow once ShowErrors has
// returned. RegisterObjectListWindow has to come before the dialog is opened, and setting the
// object list builder to null at the end keeps that global setting from reaching other tests.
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
  // The objects go in as c, a, b, so the order a, b, c expected later can only come from the
  // list's own sorting.
  for (const char* name : {"c.txt", "a.txt", "b.txt"})
    objects.push_back(scan.Root->FindElementByPath(tree.At(name), true, {THierarchicalObjectType::htFile}, nullptr));
  ASSERT_TRUE(objects[0] && objects[1] && objects[2]);

  RegisterObjectListWindow();
  std::vector<std::string> rows;
  QStringList headers;
  std::string copied, copiedAll;
  bool offeredPathList = false;
  // The exports are written beside the fixture tree, not into it, and the process id keeps test
  // runs going on at the same time from sharing file names.
  const std::string out = std::filesystem::path(tree.Path()).parent_path().string() + "/saved-" + std::to_string(::getpid()) + "-";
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
    // The clipboard is read straight after each action, since the second copy replaces the text of
    // the first.
    copied = GetClipboardSafe(false)->GetAsText();
    auto* copyAll = w->findChild<QAction*>(CopyToClipboardName);
    ASSERT_NE(copyAll, nullptr);
    EXPECT_EQ(copyAll->text().toStdString(), "&Copy to Clipboard");
    copyAll->trigger();
    copiedAll = GetClipboardSafe(false)->GetAsText();
    auto* save = w->findChild<QAction*>(SaveListName);
    ASSERT_NE(save, nullptr);
    for (const auto& [name, pathsOnly] : {std::pair{"list.csv", false}, std::pair{"paths.txt", true}}) {
      // This callback answers in place of the save dialog: it fills in the file name, the filter
      // and the check box, and returns true to go on. It must be set before the action is
      // triggered.
      TVirtualStringTreeSave::SetChooseFile([&, name = std::string(name), pathsOnly = pathsOnly](TKivSaveDialogProperties& p) {
        offeredPathList = !p.CheckBoxCaption1.empty();
        p.FileName = out + name;
        p.FileFilterSelected = pathsOnly ? TFileFilter::ffText : TFileFilter::ffCsv;
        p.CheckState1 = pathsOnly;
        return true;
      });
      save->trigger();
    }
    // The callback refers to locals of this test, so it is taken out before they go away.
    TVirtualStringTreeSave::SetChooseFile(nullptr);
    w->findChild<QPushButton*>("OkButton")->click();
  });
  TDSMDialog::ShowErrors(objects, "Errors detected within the last scan.", "", {});
  EXPECT_EQ(rows, (std::vector<std::string>{tree.At("a.txt"), tree.At("b.txt"), tree.At("c.txt")}));
  EXPECT_EQ(headers.size(), 2);
  // The first line copied is a row, not the header. These objects carry no error, so the line ends
  // with the tab before an empty second cell.
  EXPECT_EQ(copied.substr(0, copied.find('\n')), tree.At("a.txt") + "\t");
  // The whole list with its header, cells apart by tabs.
  EXPECT_EQ(
      copiedAll.rfind(headers[0].toStdString() + "\t" + headers[1].toStdString() + "\n" + tree.At("a.txt") + "\t", 0),
      0u)
      << copiedAll;
  EXPECT_TRUE(offeredPathList);
  auto read = [](const std::string& pPath) {
    std::ifstream in(pPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string csv = read(out + "list.csv");
  // rfind with position 0 can match only at the start, so a result of 0 means the file begins with
  // the header, here separated by semicolons.
  EXPECT_EQ(csv.rfind(headers[0].toStdString() + ";" + headers[1].toStdString() + "\n", 0), 0u) << csv;
  EXPECT_NE(csv.find(tree.At("c.txt")), std::string::npos) << csv;
  // With the check box set, the file holds bare paths in the list's order, one to a line, without
  // header or error column.
  EXPECT_EQ(read(out + "paths.txt"), tree.At("a.txt") + "\n" + tree.At("b.txt") + "\n" + tree.At("c.txt") + "\n");
  // These files lie outside the fixture tree, so the test deletes them itself.
  for (const char* name : {"list.csv", "paths.txt"}) std::filesystem::remove(out + name);
  TDSMDialog::SetObjectListBuilder(nullptr);
}

TEST(ObjectListWindow, LongErrorsTakeTheRestOfTheWidthAndShowWholeInTheirTooltips) {
  Ref<TKIVVedoZaredGlobalOptions> options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  const std::string path = "/srv/backup/2026/december/projects/report-final-version-with-a-long-name.pdf";
  const std::string error = "No space left on device. Copy. Destination: /media/usb-stick/backup/2026/december/"
                            "projects/report-final-version-with-a-long-name.pdf";
  // A dummy element with a set error value is enough here, so no scan runs and the path need not
  // exist on disk.
  auto failed = Make<THierarchicalBaseDummy>(path, nullptr, nullptr);
  failed->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Error), TVariant(error));
  RegisterObjectListWindow();
  std::string pathHint, errorHint;
  bool stretched = false;
  int errorWidth = 0, listWidth = 0, errorEnd = 0;
  kiv::testing::TModalDriver driver([&](QWidget* w) {
    auto* list = w->findChild<TVirtualStringTreeEx*>(TDSMDialog::ListName);
    ASSERT_NE(list, nullptr);
    TMainThreadQueue::PumpUntil([&] { return list->GetRootNodeCount() == 1; }, std::chrono::seconds(10));
    PVirtualNode node = list->GetFirst();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(list->OnGetHint);
    pathHint = list->OnGetHint(node, 0);
    // Column 0 holds the path and column 1 the error. Both hints are later compared with the full
    // texts, so a shortened tooltip would fail.
    errorHint = list->OnGetHint(node, 1);
    stretched = list->header()->stretchLastSection();
    errorWidth = list->header()->sectionSize(1);
    // The right edge is the column's start plus its width: a start of 300 and a width of 600 would
    // end at 900, which must be at least the viewport's width.
    errorEnd = list->header()->sectionPosition(1) + errorWidth;
    listWidth = list->viewport()->width();
    w->findChild<QPushButton*>("OkButton")->click();
  });
  TDSMDialog::ShowErrors({Ref<IHierarchicalObject>(failed)}, "Errors detected within the last file operation:", "", {});
  EXPECT_EQ(pathHint, path);
  EXPECT_EQ(errorHint, error);
  EXPECT_TRUE(stretched);
  // The message column reaches the list's right edge and is wider than it was laid out.
  EXPECT_GE(errorEnd, listWidth);
  EXPECT_GT(errorWidth, 320);
  TDSMDialog::SetObjectListBuilder(nullptr);
}
