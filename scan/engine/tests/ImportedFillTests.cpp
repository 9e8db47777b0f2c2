// A root over imported data: a source that holds a whole saved tree (sizes and counts of every
// folder) is not walked by a scan; the folders' sub-folders and files are made from the imported
// data when a view asks for them, with the sizes the import states, and nothing is read from disk.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
namespace fs = std::filesystem;
using H = THierarchicalObjectType;

namespace {

constexpr int32_t WholeTree = 2;

struct TFolderTotals {
  int64_t Size = 0, Files = 0, Folders = 0;
};

// One saved folder: its entries as the import lists them, with a folder's totals on its entry.
TFolderTotals Snapshot(const fs::path& pFolder, std::vector<TScriptedItem>& pItems) {
  TFolderTotals totals;
  for (const fs::directory_entry& entry : fs::directory_iterator(pFolder)) {
    if (entry.is_directory()) {
      TScriptedItem folder = TScriptedItem::Dir(entry.path().filename().string());
      TFolderTotals below = Snapshot(entry.path(), folder.Children);
      folder.Size = below.Size;
      folder.PlainValues = {{VT(TViewType::vt_Files), below.Files}, {VT(TViewType::vt_Folders), below.Folders}};
      pItems.push_back(std::move(folder));
      totals.Size += below.Size;
      totals.Files += below.Files;
      totals.Folders += below.Folders + 1;
    } else {
      int64_t size = static_cast<int64_t>(entry.file_size());
      pItems.push_back(TScriptedItem::File(entry.path().filename().string(), size));
      totals.Size += size;
      ++totals.Files;
    }
  }
  return totals;
}

// The imported source over one saved folder: before its first entry it answers for the folder.
class TImportedListing : public TScriptedEnumerator {
public:
  TImportedListing(std::string pPath, std::shared_ptr<const TItems> pItems, TFolderTotals pTotals)
      : TScriptedEnumerator(std::move(pPath), std::move(pItems)), fTotals(pTotals) {}

  int32_t GetCapabilities() override { return TScriptedEnumerator::GetCapabilities() | WholeTree; }
  TMetaDataArray GetSupportedMetaData() override {
    return {VT(TViewType::vt_Size), VT(TViewType::vt_Allocated), VT(TViewType::vt_Files), VT(TViewType::vt_Folders)};
  }
  int64_t GetSize() override { return fIndex == 0 ? fTotals.Size : TScriptedEnumerator::GetSize(); }
  int64_t GetAllocated() override { return fIndex == 0 ? fTotals.Size : TScriptedEnumerator::GetAllocated(); }
  int64_t GetPlainValue(const TMetaData& pColumn) override {
    if (fIndex == 0 && pColumn == VT(TViewType::vt_Files)) return fTotals.Files;
    if (fIndex == 0 && pColumn == VT(TViewType::vt_Folders)) return fTotals.Folders;
    return TScriptedEnumerator::GetPlainValue(pColumn);
  }

private:
  TFolderTotals fTotals;
};

// A root over the saved tree of a folder; the enumerator of a folder node lists that folder.
class TImportedRoot : public TCustomRoot {
public:
  TImportedRoot(std::vector<TScriptedItem> pItems, TFolderTotals pTotals)
      : TCustomRoot(nullptr, nullptr, "/imported"), fItems(std::make_shared<const std::vector<TScriptedItem>>(std::move(pItems))),
        fTotals(pTotals) {}

  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags, const Ref<IHierarchicalElement>& pStart) override {
    std::string relative = pStart ? pStart->GetFullPath() : std::string();
    const std::string top = "/imported/";
    relative = relative.starts_with(top) ? relative.substr(top.size()) : std::string();
    std::shared_ptr<const std::vector<TScriptedItem>> items = fItems;
    TFolderTotals totals = fTotals;
    std::string path = "/imported";
    for (size_t start = 0; start < relative.size();) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      const std::string name = relative.substr(start, end - start);
      start = end + 1;
      const TScriptedItem* found = nullptr;
      for (const TScriptedItem& item : *items)
        if (item.Folder && item.Name == name) found = &item;
      if (!found) return nullptr;
      totals = {found->Size, found->PlainValues[0].second, found->PlainValues[1].second};
      items = std::shared_ptr<const std::vector<TScriptedItem>>(items, &found->Children);
      path += "/" + name;
    }
    Ref<IHierarchicalEnumerator> listing(Make<TImportedListing>(path, items, totals));
    // The root's own source, as a source the program opens is kept.
    if (!pStart) SetRootEnumerator(listing);
    return listing;
  }

private:
  std::shared_ptr<const std::vector<TScriptedItem>> fItems;
  TFolderTotals fTotals;
};

// Every file a view gets from the folders' fills, as "size path", with every folder's totals.
void ListOnDemand(const Ref<IHierarchicalElement>& pFolder, const std::string& pPath, std::set<std::string>& pFiles,
                  std::map<std::string, TTotalsView>& pFolders) {
  pFolders[pPath] = TotalsOf(*pFolder);
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = pFolder->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue();
  while (children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    const std::string path = pPath + "/" + child->GetObjectName();
    if (child->GetHierarchicalObjectType() == H::htFile) pFiles.insert(std::to_string(child->GetSize()) + " " + path);
    else if (child->GetHierarchicalObjectType() == H::htFolder) ListOnDemand(child, path, pFiles, pFolders);
  }
}

TEST(ImportedFill, AFolderOfAnImportedScanListsItsSubFoldersAndFilesFromTheImport) {
  TSettingsScope settings{AllStatistics(3)};
  TFixtureTree tree;
  tree.Dir("docs/sub/deeper");
  tree.Dir("leaf");
  tree.Dir("empty");
  tree.File("top.txt", 10);
  tree.File("docs/a.txt", 5000);
  tree.File("docs/b.bin", 700);
  tree.File("docs/sub/c.bin", 70000);
  tree.File("docs/sub/deeper/d", 3);
  tree.File("leaf/x", 300);
  tree.File("leaf/y", 4000);
  // What a walk of the disk finds, by path below the top, as a saved scan holds it.
  std::set<std::string> onDisk;
  std::map<std::string, TTotalsView> folders;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree.Path())) {
    std::string relative = "/" + fs::relative(entry.path(), tree.Path()).string();
    if (entry.is_regular_file()) onDisk.insert(std::to_string(entry.file_size()) + " " + relative);
  }
  std::vector<TScriptedItem> items;
  const TFolderTotals totals = Snapshot(tree.Path(), items);
  // The disk is not asked again: the files may go.
  for (const fs::directory_entry& entry : fs::directory_iterator(tree.Path())) fs::remove_all(entry.path());

  TScanWaiter waiter;
  TRootHolder<TImportedRoot> root(Make<TImportedRoot>(std::move(items), totals));
  root->Scan();
  ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
  ASSERT_TRUE(root->GetState().Contains(TRootState::rsImported));
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  EXPECT_EQ(TotalsOf(*top), (TTotalsView{totals.Size, totals.Size, totals.Files, totals.Folders}));

  std::set<std::string> listed;
  ListOnDemand(top, "", listed, folders);
  EXPECT_EQ(listed, onDisk);
  EXPECT_EQ(folders.at("/docs"), (TTotalsView{75703, 75703, 4, 2}));
  EXPECT_EQ(folders.at("/docs/sub/deeper"), (TTotalsView{3, 3, 1, 0}));
  EXPECT_EQ(folders.at("/empty"), (TTotalsView{0, 0, 0, 0}));
  // Beside sub-folders, a folder's files are held by its "[Files]" node, with their totals.
  Ref<IFolderData> files = Child(top, "docs")->GetFilesNode();
  ASSERT_TRUE(files);
  EXPECT_EQ(TotalsOf(*files), (TTotalsView{5700, 5700, 2, 0}));
  EXPECT_FALSE(Child(top, "leaf")->GetFilesNode());
  // A second look lists the same nodes and changes no totals.
  std::set<std::string> again;
  std::map<std::string, TTotalsView> foldersAgain;
  ListOnDemand(top, "", again, foldersAgain);
  EXPECT_EQ(again, listed);
  EXPECT_EQ(foldersAgain, folders);
}

} // namespace
