// The statistics a scan leaves in the tree: every folder's extension, owner and file-age figures
// are those of the files below it, whether the folder holds them from the scan or sums them when
// first asked, and they stay so when branches are removed, unloaded, moved or cleared before any
// folder was asked.
#include "testsupport/Kiv.Test.Scan.h"

#include "model/Kiv.FileAge.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using F = TFolderState;

namespace {

constexpr int64_t Day = 24 * 3600;

TKivFileTime DaysAgo(int pDays) {
  return TKivFileTime::FromUnixTime(std::time(nullptr) - pDays * Day, 0);
}

TScriptedItem File(std::string pName, int64_t pSize, int pDaysAgo, std::string pOwner) {
  TScriptedItem item = TScriptedItem::File(std::move(pName), pSize, DaysAgo(pDaysAgo), DaysAgo(pDaysAgo));
  item.Owner = std::move(pOwner);
  return item;
}

// Files and folders of several kinds at every level: folders with files only, with sub-folders
// only, with both, and an empty one.
std::vector<TScriptedItem> Script() {
  using S = TScriptedItem;
  return {
      File("a.txt", 10, 0, "alice"),
      S::Dir("sub1", {File("b.TXT", 20, 3, "bob"), File("c.jpg", 30, 40, "alice"),
                      S::Dir("deep", {File("d.bin", 40, 0, "carol"), File("e", 5, 400, "alice"),
                                      S::Dir("deeper", {File("f.txt", 7, 3, "bob"), File("f2.xyz", 3, 900, "erin")})})}),
      S::Dir("sub2", {File("g.jpg", 50, 40, "alice"), S::Dir("empty")}),
      S::Dir("sub3", {S::Dir("x", {File("h.log", 60, 0, "dave")}), S::Dir("y", {File("i.txt", 1, 3, "alice")})}),
  };
}

struct TFileAt {
  std::string Path; // below the root, "/"-separated
  TScriptedItem Item;
};

void CollectFiles(const std::vector<TScriptedItem>& pItems, const std::string& pPath, std::vector<TFileAt>& pFiles) {
  for (const TScriptedItem& item : pItems) {
    std::string path = pPath.empty() ? item.Name : pPath + "/" + item.Name;
    if (item.Folder) CollectFiles(item.Children, path, pFiles);
    else pFiles.push_back({path, item});
  }
}

// The figures of one node as the views read them.
struct TFigures {
  std::map<std::string, std::tuple<int64_t, int64_t, int64_t>> Extensions, Users;
  std::vector<std::tuple<int64_t, int64_t, int64_t>> Ages;
  bool operator==(const TFigures&) const = default;
};

std::map<std::string, std::tuple<int64_t, int64_t, int64_t>> Contents(const Ref<ICustomAssocSizeArray>& pArray) {
  std::map<std::string, std::tuple<int64_t, int64_t, int64_t>> contents;
  if (!pArray) return contents;
  for (const std::string& key : pArray->GetKeys(true))
    contents[key] = {pArray->GetValue(key, VT(TViewType::vt_Size)), pArray->GetValue(key, VT(TViewType::vt_Allocated)),
                     pArray->GetValue(key, VT(TViewType::vt_Files))};
  return contents;
}

TFigures FiguresOf(const Ref<IFolderData>& pNode) {
  TFigures figures;
  figures.Extensions = Contents(pNode->GetExtensionSizeArray());
  figures.Users = Contents(pNode->GetUserSizeArray());
  if (Ref<IFileAgeDistribution> ages = pNode->GetFileAgeDistribution())
    for (const Ref<IBasicSizeData>& bucket : ages->ToArray())
      figures.Ages.emplace_back(bucket->GetSize(), bucket->GetAllocated(), bucket->GetFiles());
  return figures;
}

// The figures of the files below pFolder ("" for the root), added one by one to new arrays.
TFigures Expected(const std::vector<TFileAt>& pFiles, const std::string& pFolder, const Ref<IFileAges>& pAges) {
  Ref<TExtensionSizeArray> extensions = Make<TExtensionSizeArray>();
  Ref<TUserSizeArray> users = Make<TUserSizeArray>();
  Ref<TFileAgeDistribution> ages = TFileAgeDistribution::Construct(pAges);
  for (const TFileAt& file : pFiles) {
    if (!pFolder.empty() && file.Path.rfind(pFolder + "/", 0) != 0) continue;
    const TScriptedItem& item = file.Item;
    extensions->AddValues(TPath::ExtractFileExtension(item.Name, 32), item.Size, item.Size, 1);
    users->AddValues(item.Owner, item.Size, item.Size, 1);
    ages->AddFileTime(item.LastChange, item.Size, item.Size, 1);
  }
  TFigures figures;
  figures.Extensions = Contents(Ref<ICustomAssocSizeArray>(extensions));
  figures.Users = Contents(Ref<ICustomAssocSizeArray>(users));
  for (const Ref<IBasicSizeData>& bucket : ages->ToArray())
    figures.Ages.emplace_back(bucket->GetSize(), bucket->GetAllocated(), bucket->GetFiles());
  return figures;
}

Ref<TCustomFolderData> NodeAt(const Ref<TScriptedRoot>& pRoot, const std::string& pPath) {
  Ref<TCustomFolderData> node = AsNode(pRoot->GetHierarchicalObject());
  size_t start = 0;
  while (node && start < pPath.size()) {
    size_t end = pPath.find('/', start);
    if (end == std::string::npos) end = pPath.size();
    node = Child(Ref<IHierarchicalElement>(node), pPath.substr(start, end - start));
    start = end + 1;
  }
  return node;
}

const std::vector<std::string> Folders = {"", "sub1", "sub1/deep", "sub1/deep/deeper", "sub2", "sub2/empty", "sub3", "sub3/x", "sub3/y"};

class ScanStatistics : public ::testing::TestWithParam<int32_t> {
protected:
  Ref<TScriptedRoot> Scan() {
    fRoot = std::make_unique<TRootHolder<TScriptedRoot>>(Make<TScriptedRoot>(Script()));
    (*fRoot)->Scan();
    EXPECT_TRUE(fWaiter.WaitFor(fRoot->Root.Get()));
    CollectFiles(Script(), "", fFiles);
    return fRoot->Root;
  }
  void ExpectFigures(const std::vector<TFileAt>& pFiles, const std::vector<std::string>& pFolders) {
    for (const std::string& folder : pFolders) {
      SCOPED_TRACE("folder /" + folder);
      Ref<TCustomFolderData> node = NodeAt(fRoot->Root, folder);
      ASSERT_TRUE(node);
      EXPECT_EQ(FiguresOf(Ref<IFolderData>(node)), Expected(pFiles, folder, fRoot->Root->GetFileAges()));
    }
  }

  TSettingsScope fSettings{AllStatistics(3, GetParam())};
  TScanWaiter fWaiter;
  std::unique_ptr<TRootHolder<TScriptedRoot>> fRoot;
  std::vector<TFileAt> fFiles;
};

TEST_P(ScanStatistics, EveryFolderHasTheFiguresOfTheFilesBelowIt) {
  Ref<TScriptedRoot> root = Scan();
  // The folders below the root wait for their first reader; the root holds its figures.
  EXPECT_FALSE(AsNode(root->GetHierarchicalObject())->StatisticsSummedOnDemand());
  EXPECT_TRUE(NodeAt(root, "sub1")->StatisticsSummedOnDemand());
  EXPECT_TRUE(NodeAt(root, "sub3/x")->StatisticsSummedOnDemand());
  // Deepest first, then from the top: the order of asking changes nothing.
  std::vector<std::string> upwards(Folders.rbegin(), Folders.rend());
  ExpectFigures(fFiles, upwards);
  ExpectFigures(fFiles, Folders);
  EXPECT_FALSE(NodeAt(root, "sub1")->StatisticsSummedOnDemand());
  // A "[Files]" node has the figures of its folder's own files.
  Ref<IFolderData> files = NodeAt(root, "sub1")->GetFilesNode();
  ASSERT_TRUE(files);
  std::vector<TFileAt> own;
  for (const TFileAt& file : fFiles)
    if (file.Path == "sub1/b.TXT" || file.Path == "sub1/c.jpg") own.push_back(file);
  EXPECT_EQ(FiguresOf(files), Expected(own, "", root->GetFileAges()));
}

// Changes from outside the scan, made before any folder was asked for its figures.
TEST_P(ScanStatistics, ABranchSummedAtOnceHasEveryFolderSummedWithTheSameFigures) {
  Ref<TScriptedRoot> root = Scan();
  AsNode(root->GetHierarchicalObject())->SumBranchStatistics();
  for (const std::string& folder : Folders) EXPECT_FALSE(NodeAt(root, folder)->StatisticsSummedOnDemand()) << folder;
  Ref<IFolderData> filesNode = NodeAt(root, "sub1")->GetFilesNode();
  auto* files = dynamic_cast<TCustomFolderData*>(filesNode.Get());
  ASSERT_TRUE(files);
  EXPECT_FALSE(files->StatisticsSummedOnDemand());
  ExpectFigures(fFiles, Folders);
}

TEST_P(ScanStatistics, BranchesThatLeaveOrMoveKeepEveryFigureRight) {
  struct TCase {
    const char* Name;
    std::function<void(const Ref<TScriptedRoot>&)> Change;
    // The files as they lie after the change, from those before it.
    std::function<std::vector<TFileAt>(std::vector<TFileAt>)> After;
    std::vector<std::string> Folders;
  };
  auto without = [](std::string pPrefix) {
    return [pPrefix](std::vector<TFileAt> pFiles) {
      std::erase_if(pFiles, [&](const TFileAt& f) { return f.Path.rfind(pPrefix + "/", 0) == 0; });
      return pFiles;
    };
  };
  const std::vector<TCase> cases = {
      {"removed", [](const Ref<TScriptedRoot>& r) { NodeAt(r, "sub1/deep")->RemoveFromTree(true); }, without("sub1/deep"),
       {"", "sub1"}},
      {"cleared for a rescan", [](const Ref<TScriptedRoot>& r) { NodeAt(r, "sub1")->ClearForRescan(); }, without("sub1"),
       {"", "sub1", "sub3"}},
      // The folder keeps the figures of the branch it let go of.
      {"unloaded", [](const Ref<TScriptedRoot>& r) { NodeAt(r, "sub1/deep")->Unload(false, true); },
       [](std::vector<TFileAt> pFiles) { return pFiles; }, {"", "sub1"}},
      {"moved",
       [](const Ref<TScriptedRoot>& r) {
         NodeAt(r, "sub1/deep")->SetParentFolder(Ref<IFolderData>(NodeAt(r, "sub2")), true);
       },
       [](std::vector<TFileAt> pFiles) {
         for (TFileAt& f : pFiles)
           if (f.Path.rfind("sub1/deep/", 0) == 0) f.Path = "sub2/" + f.Path.substr(5);
         return pFiles;
       },
       {"", "sub1", "sub2", "sub2/deep", "sub2/deep/deeper"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Ref<TScriptedRoot> root = Scan();
    test.Change(root);
    ExpectFigures(test.After(fFiles), test.Folders);
    fFiles.clear();
    fRoot.reset();
  }
}

// A key whose files all left stays in the ancestors' arrays, at zero.
TEST_P(ScanStatistics, AKeyWhoseFilesLeftStaysAtZero) {
  Ref<TScriptedRoot> root = Scan();
  NodeAt(root, "sub1/deep/deeper")->RemoveFromTree(true);
  Ref<ICustomAssocSizeArray> extensions = NodeAt(root, "sub1")->GetExtensionSizeArray();
  std::vector<std::string> all = extensions->GetKeys(false), nonZero = extensions->GetKeys(true);
  EXPECT_NE(std::find(all.begin(), all.end(), ".xyz"), all.end());
  EXPECT_EQ(std::find(nonZero.begin(), nonZero.end(), ".xyz"), nonZero.end());
  EXPECT_EQ(extensions->GetValue(".xyz", VT(TViewType::vt_Files)), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, ScanStatistics, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int32_t>& pInfo) { return std::to_string(pInfo.param) + "Threads"; });

} // namespace
