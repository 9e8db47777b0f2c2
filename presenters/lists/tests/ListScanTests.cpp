// A list that shows the root folder of a real file-system scan follows the scan and ends with
// exactly the fixture's top-level folders, sized as the disk says.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "testsupport/Kiv.Test.Lists.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <gtest/gtest.h>

#include <set>

using namespace kiv;
using namespace kiv::list_test;
using namespace kiv::scan_test;
using V = TViewType;

namespace {


} // namespace

// Rows are compared as "name|size" strings in a set, so the order in which the scan delivers
// folders does not matter.
TEST(ListDuringAScan, FollowsARunningScanAndEndsWithTheFixturesRows) {
  // A test that ran earlier in the same binary may have registered them already, so this happens
  // only when the registry is empty.
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  options->SetSizeUnit(TSizeUnit::suByte);
  TFixtureTree tree;
  std::set<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    std::string name = "folder" + std::to_string(i);
    // Five files of 200 * (i + 1) bytes make 1000 * (i + 1) per folder: folder2 holds 5 * 600 =
    // 3000 bytes.
    expected.insert(name + "|" + options->GetSizeFormat().Format(1000 * (i + 1)));
    for (int j = 0; j < 5; ++j) {
      tree.Dir(name + "/sub" + std::to_string(j));
      tree.File(name + "/sub" + std::to_string(j) + "/f.bin", 200 * (i + 1));
    }
  }
  TScanSettings settings = AllStatistics(5);
  settings.NoGUI = false;
  TSettingsScope scope(settings);
  TScanWaiter waiter;
  auto roots = Make<TDSMCustomRoots>();
  TVirtualStringTreeEx view;
  auto list = Make<TKivVedoZaredListPresenter>(nullptr, TPresenterID{}, &view, Make<TSubFolderProvider>("Details"));
  list->SetColumns({{TMetaDataHelper::FromViewType(V::vt_Name), "Name"}, {TMetaDataHelper::FromViewType(V::vt_Size), "Size"}});

  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path() + "/", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  // The list gets the root before the test waits for the scan, so folders found later must reach
  // it as updates.
  list->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
  // The main thread keeps pumping while the scan runs, as the window's event loop does.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return waiter.Finished(root.Get()); }, std::chrono::seconds(60)));
  auto rows = [&] {
    std::set<std::string> shown;
    list->IterateItems(
        [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
          PVirtualNode node = nullptr;
          list->Mapper().TryGetValue(pItem, node);
          std::vector<std::string> texts = list->GetRowTexts(node);
          shown.insert(texts.at(0) + "|" + texts.at(1));
        },
        TMarkState::ms_All);
    return shown;
  };
  std::set<std::string> last;
  // A finished scan may still have list updates queued, so pumping goes on until the rows match.
  // The last snapshot is kept so that a timeout reports what was shown.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return (last = rows()) == expected; }, std::chrono::seconds(20)));
  EXPECT_EQ(last, expected);
  // The set would swallow a folder shown twice; the node count does not.
  EXPECT_EQ(view.GetRootNodeCount(), expected.size());
  // The list lets go of the view while the view still exists, and the final call runs what is
  // still queued before the locals go.
  list->Dispose();
  roots->Dispose();
  TMainThreadQueue::CheckSynchronize();
}
