// Folder rows of the basic search's result list that open in place: a found folder lists its
// entries (each folder with the size of its contents) as child rows, the summary counts the
// folder through them, and the option decides when rows are expandable.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.h"
#include "search/window/Search.Presenter.Expandable.h"
#include "search/window/Search.Window.h"

#include <cstdlib>
#include <map>

using namespace kiv;
using namespace kiv::search_test;

namespace {

class ExpandableFolderRows : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareSearchWindowOptions();
    WindowOptions().SetSizeUnit(TSizeUnit::suByte);
    WindowOptions().SetViewExpandable(true);
    TFileSearchOptions::Instance()->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);
    WriteFile(Root() + "/media/film.iso", 5000);
    WriteFile(Root() + "/media/notes.txt", 10);
    WriteFile(Root() + "/media/clips/a.mkv", 300);
    WriteFile(Root() + "/media/clips/deeper/b.mkv", 700);
    WriteFile(Root() + "/media-list.txt", 40);
    std::filesystem::create_directories(Root() + "/media-empty");
  }
  void TearDown() override {
    WindowOptions().SetViewExpandable(false);
    TFileSearchOptions::Instance()->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
  }
  std::string Root() { return fTemp.Path(); }

  static TExpandablePresenter& Presenter(TSearchForm& pWindow) {
    return *dynamic_cast<TExpandablePresenter*>(pWindow.ResultList());
  }
  static PVirtualNode Row(TSearchForm& pWindow, const std::string& pName, PVirtualNode pParent = nullptr) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node : (pParent ? pParent : view->RootNode())->Children)
      if (pWindow.ResultList()->GetCellText(node, 0) == pName) return node;
    return nullptr;
  }
  // The child rows of a row by name with their sizes as the list holds them.
  static std::map<std::string, int64_t> Children(TSearchForm& pWindow, PVirtualNode pRow) {
    std::map<std::string, int64_t> result;
    for (PVirtualNode node : pRow->Children) {
      Ref<IMetaDataFormatter> item = pWindow.ResultView()->GetNodeRef<IMetaDataFormatter>(node);
      result[pWindow.ResultList()->GetCellText(node, 0)] = item->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
    }
    return result;
  }
  bool RunSearch(TSearchForm& pWindow, const std::string& pText) {
    pWindow.SetSearchPath(Root());
    pWindow.SetSearchText(pText);
    if (!pWindow.StartSearch()) return false;
    return Pump([&] { return !pWindow.IsSearching(); }) &&
           Pump([&] { return pWindow.ResultView()->GetRootNodeCount() == 3; });
  }

  test::TTempDir fTemp{"kiv-search-expand"};
};

} // namespace

TEST_F(ExpandableFolderRows, AFoundFolderOpensToItsEntriesAndIsCountedThroughThem) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "media"));
  TVirtualStringTreeEx* view = window.ResultView();
  PVirtualNode folder = Row(window, "media");
  ASSERT_TRUE(folder);
  // Only folders that hold something can open; folders have three-state boxes.
  EXPECT_TRUE(view->HasChildren(folder));
  EXPECT_FALSE(view->HasChildren(Row(window, "media-list.txt")));
  EXPECT_FALSE(view->HasChildren(Row(window, "media-empty")));
  EXPECT_EQ(view->GetCheckType(folder), TCheckType::ctTriStateCheckBox);
  EXPECT_EQ(view->GetCheckType(Row(window, "media-list.txt")), TCheckType::ctCheckBox);

  view->SetChecked(folder, true);
  Ref<ISearchResultSummary> summary = window.ResultList()->GetResultSummary();
  ASSERT_EQ(summary->NumberOfItems(TMarkState::ms_All), 3);
  ASSERT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 1);

  view->SetExpanded(folder, true);
  // Opening it again while its entries are read starts nothing more.
  view->SetExpanded(folder, false);
  view->SetExpanded(folder, true);
  EXPECT_LE(Presenter(window).PendingFolders(), 1);
  ASSERT_TRUE(Pump([&] { return !folder->Children.empty(); }));
  EXPECT_EQ(Presenter(window).PendingFolders(), 0);
  EXPECT_TRUE(view->GetExpanded(folder));
  EXPECT_EQ(Children(window, folder), (std::map<std::string, int64_t>{{"clips", 1000}, {"film.iso", 5000}, {"notes.txt", 10}}));
  // The entries take the folder's check mark; the folder counts through them.
  for (PVirtualNode child : folder->Children) EXPECT_TRUE(view->Checked(child));
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_All), 3 - 1 + 3);
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 1 - 1 + 3);
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_Checked), 6010);

  // A folder among the entries opens the same way.
  PVirtualNode clips = Row(window, "clips", folder);
  ASSERT_TRUE(clips);
  EXPECT_TRUE(view->HasChildren(clips));
  EXPECT_FALSE(view->HasChildren(Row(window, "notes.txt", folder)));
  view->SetExpanded(clips, true);
  ASSERT_TRUE(Pump([&] { return !clips->Children.empty(); }));
  EXPECT_EQ(Children(window, clips), (std::map<std::string, int64_t>{{"a.mkv", 300}, {"deeper", 700}}));
}

TEST_F(ExpandableFolderRows, TheOptionAppliesAtOnceToAnEmptyListAndElseAtTheNextStart) {
  TSearchForm window;
  window.show();
  TExpandablePresenter& presenter = Presenter(window);
  EXPECT_TRUE(presenter.IsExpandableApplied());
  ASSERT_TRUE(RunSearch(window, "media"));
  TVirtualStringTreeEx* view = window.ResultView();
  EXPECT_TRUE(view->HasOption(toShowRoot));

  // Switched off with rows shown: they stay expandable until a search starts.
  WindowOptions().SetViewExpandable(false);
  presenter.Update(nullptr, TUpdateLevel::ualConfigChanged);
  EXPECT_TRUE(presenter.IsExpandableApplied());
  EXPECT_TRUE(view->HasChildren(Row(window, "media")));
  ASSERT_TRUE(RunSearch(window, "media"));
  ASSERT_TRUE(Pump([&] { return !presenter.IsExpandableApplied(); }));
  EXPECT_FALSE(view->HasOption(toShowRoot));
  EXPECT_FALSE(view->HasChildren(Row(window, "media")));
  // An unexpandable folder row opens to nothing and starts no work.
  view->SetExpanded(Row(window, "media"), true);
  EXPECT_EQ(presenter.PendingFolders(), 0);

  // Switched on, it applies at once; switched off with an empty list, too.
  WindowOptions().SetViewExpandable(true);
  presenter.Update(nullptr, TUpdateLevel::ualConfigChanged);
  EXPECT_TRUE(presenter.IsExpandableApplied());
  EXPECT_TRUE(view->HasChildren(Row(window, "media")));
  window.ClearResults();
  WindowOptions().SetViewExpandable(false);
  presenter.Update(nullptr, TUpdateLevel::ualConfigChanged);
  EXPECT_FALSE(presenter.IsExpandableApplied());
}

// A picture for people of an opened folder row; run by docs/screenshot-search-window.sh.
TEST_F(ExpandableFolderRows, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  for (int i = 0; i < 12; ++i) WriteFile(Root() + "/media/clips/clip-" + std::to_string(i) + ".mkv", 100000 + i * 7919);
  WindowOptions().SetSizeUnit(TSizeUnit::suAuto);
  TSearchForm window;
  window.resize(1240, 660);
  window.move(20, 20);
  window.show();
  ASSERT_TRUE(RunSearch(window, "media"));
  TVirtualStringTreeEx* view = window.ResultView();
  PVirtualNode folder = Row(window, "media");
  ASSERT_TRUE(folder);
  view->SetExpanded(folder, true);
  ASSERT_TRUE(Pump([&] { return !folder->Children.empty(); }));
  PVirtualNode clips = Row(window, "clips", folder);
  ASSERT_TRUE(clips);
  view->SetExpanded(clips, true);
  ASSERT_TRUE(Pump([&] { return !clips->Children.empty(); }));
  view->SetChecked(clips, true);
  window.StatusPresenter()->UpdateAllPanels();
  test::Settle(700);
  EXPECT_TRUE(window.grab().save(QString::fromUtf8(dir) + "/search-window-expanded-folder.png"));
}
