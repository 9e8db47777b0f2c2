// The folder box above the views: what it lists, which path it selects for the shown scan, and
// that choosing a loaded scan in it shows that scan.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Presenter.FolderDropDown.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace kiv;
using namespace kiv::window_test;
using kiv::scan_test::TFixtureTree;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Items(QComboBox& pBox) {
  std::vector<std::string> items;
  for (int i = 0; i < pBox.count(); ++i) items.push_back(pBox.itemText(i).toStdString());
  return items;
}

TEST(FolderDropDown, ListsVolumesDocumentsAndRecentFoldersOnceAndSelectsTheSystemDrive) {
  auto options = Make<TGlobalOptions>();
  options->AddRecentlyScannedPath("/srv/old");
  options->AddRecentlyScannedPath("/");          // a volume root: listed as a volume already
  options->AddRecentlyScannedPath("/mnt/data/"); // the same volume as "/mnt/data"
  QComboBox box;
  box.setEditable(true);
  auto presenter = Make<TShellComboPresenter>(&box, options);
  presenter->Volumes = [] { return std::vector<std::string>{"/", "/mnt/data"}; };
  presenter->Populate();
  std::vector<std::string> items = Items(box);
  EXPECT_EQ(std::count(items.begin(), items.end(), "/"), 1);
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const std::string& s) { return s.rfind("/mnt/data", 0) == 0; }), 1);
  EXPECT_NE(std::find(items.begin(), items.end(), "/srv/old"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), GetDocumentsFolder()), items.end());
  // Without a scan shown the system drive is selected.
  EXPECT_EQ(box.currentText().toStdString(), "/");
  // A folder scanned since is there once the list drops down.
  options->AddRecentlyScannedPath("/srv/new");
  QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
  QApplication::sendEvent(&box, &f4);
  box.hidePopup();
  items = Items(box);
  EXPECT_NE(std::find(items.begin(), items.end(), "/srv/new"), items.end()) << ::testing::PrintToString(items);
  presenter->Dispose();
  presenter->Populate(); // after disposal the box is left alone
  EXPECT_EQ(Items(box), items);
}

TEST(FolderDropDown, SelectsTheRootOfTheShownFolderAndChoosingALoadedScanShowsIt) {
  TFixtureTree first, second;
  first.Dir("a/b");
  first.File("a/b/f.bin", 1000);
  second.File("g.bin", 2000);
  TMainForm form(std::vector<std::string>{first.Path() + "/", second.Path() + "/"});
  form.show();
  ASSERT_TRUE(PumpUntil([&] {
    int count = 0;
    bool idle = true;
    for (auto e = form.Roots()->GetEnumerator(); e && e->MoveNext(); ++count) idle = idle && Idle(e->GetCurrent());
    return count == 2 && idle && form.CurrentRoot();
  }));
  auto* box = form.findChild<QComboBox*>("FolderCombo");
  ASSERT_TRUE(box);
  Ref<IHierarchicalRoot> firstRoot = form.Roots()->FindRootByPath(first.Path() + "/");
  ASSERT_TRUE(firstRoot);
  // A sub-folder of the first scan: the box shows that scan's path, not the folder's.
  Ref<IHierarchicalElement> sub = firstRoot->GetHierarchicalObject()->GetSubFolder("a", false, THierarchicalObjectType::htFolder);
  ASSERT_TRUE(sub);
  form.PresenterManager()->SetCurrentHierarchicalObject(sub);
  EXPECT_TRUE(PumpUntil([&] { return box->currentText().toStdString() == firstRoot->GetPath(); }, 5s))
      << box->currentText().toStdString() << " / " << firstRoot->GetPath();
  // Choosing the second scan in the box shows it: the user opens the list, which now holds the
  // folders scanned since the box was filled.
  Ref<IHierarchicalRoot> secondRoot = form.Roots()->FindRootByPath(second.Path() + "/");
  ASSERT_TRUE(secondRoot);
  QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
  QApplication::sendEvent(box, &f4);
  box->hidePopup();
  // The box adds a folder once a worker has seen that it exists.
  int index = -1;
  EXPECT_TRUE(PumpUntil([&] { return (index = box->findText(QString::fromStdString(secondRoot->GetPath()))) >= 0; }, 5s));
  ASSERT_GE(index, 0) << ::testing::PrintToString(Items(*box));
  box->setCurrentIndex(index);
  emit box->activated(index);
  EXPECT_TRUE(PumpUntil([&] { return form.CurrentRoot().Get() == secondRoot.Get(); }, 5s));
  EXPECT_EQ(form.Roots()->Count(), 2); // shown, not scanned again
  form.close();
}

} // namespace
