// Scan files of ncdu and gdu: files the real tools write over a small tree, read back and held
// against a live scan of the same tree folder by folder; files this program writes, read by the
// tools; and a table of files that must be refused with the byte offset.
#include "lib/core/Kiv.Progress.h"
#include "testsupport/Kiv.Test.Mutate.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "history/Vastmere.Ncdu.Json.h"
#include "history/Vastmere.XML.Compare.h"
#include "history/Vastmere.XML.Parser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using V = TViewType;
using H = THierarchicalObjectType;

TMetaData NcduJsonVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool NcduJsonHaveTool(const char* pName) { return std::system((std::string("command -v ") + pName + " >/dev/null 2>&1").c_str()) == 0; }

std::string NcduJsonReadText(const std::string& pFile) {
  std::ifstream in(pFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A text quoted for the shell: the temporary folder's path may hold blanks and quotes.
std::string NcduJsonQuoted(const std::string& pText) {
  std::string q = "'";
  for (char ch : pText) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// The first number a shell command prints, or -1.
int64_t NcduJsonNumberOf(const std::string& pCommand) {
  std::FILE* pipe = ::popen((pCommand + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  long long value = -1;
  if (std::fscanf(pipe, "%lld", &value) != 1) value = -1;
  ::pclose(pipe);
  return value;
}

struct TTotals {
  int64_t Size, Allocated, Files, Folders;
  bool operator==(const TTotals&) const = default;
};

std::ostream& operator<<(std::ostream& pOut, const TTotals& t) {
  return pOut << "{size " << t.Size << ", allocated " << t.Allocated << ", files " << t.Files << ", folders " << t.Folders << "}";
}

// Every folder's totals by its path below the top ("" for the top).
void CollectTotals(const Ref<IHierarchicalElement>& pNode, const std::string& pPath, std::map<std::string, TTotals>& pOut) {
  pOut[pPath] = {pNode->GetPlainValue(NcduJsonVT(V::vt_Size)), pNode->GetPlainValue(NcduJsonVT(V::vt_Allocated)),
                 pNode->GetPlainValue(NcduJsonVT(V::vt_Files)), pNode->GetPlainValue(NcduJsonVT(V::vt_Folders))};
  auto folder = Query<IFolderData>(pNode);
  if (!folder) return;
  for (const Ref<IFolderData>& child : folder->SubItemsSnapshot()) {
    if (child->GetHierarchicalObjectType() == H::htFolder)
      CollectTotals(Ref<IHierarchicalElement>(child), pPath + "/" + child->GetFormattedString(NcduJsonVT(V::vt_Name)), pOut);
    else if (child->GetHierarchicalObjectType() == H::htFileCollection)
      CollectTotals(Ref<IHierarchicalElement>(child), pPath + "/[Files]", pOut);
  }
}

// Every file as the file list shows it, by its path below the top: size, allocated bytes and
// attributes.
struct TFileEntry {
  int64_t Size, Allocated;
  int64_t Attributes;
  bool operator==(const TFileEntry&) const = default;
};

std::ostream& operator<<(std::ostream& pOut, const TFileEntry& f) {
  return pOut << "{size " << f.Size << ", allocated " << f.Allocated << ", attributes " << f.Attributes << "}";
}

void CollectFiles(const Ref<IHierarchicalElement>& pNode, const std::string& pPath, std::map<std::string, TFileEntry>& pOut) {
  TRecursionLevel level = TRecursionLevel::Full();
  level.HierarchicalObjectTypes.Include(H::htFile);
  auto future = pNode->GetEnumeratorFiltered(level);
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = future ? future->GetValue() : nullptr;
  while (children && children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    const std::string name = child->GetFormattedString(NcduJsonVT(V::vt_Name));
    switch (child->GetHierarchicalObjectType()) {
    case H::htFile:
      pOut[pPath + "/" + name] = {child->GetPlainValue(NcduJsonVT(V::vt_Size)), child->GetPlainValue(NcduJsonVT(V::vt_Allocated)),
                                  child->GetPlainValue(NcduJsonVT(V::vt_Attributes))};
      break;
    case H::htFolder: CollectFiles(child, pPath + "/" + name, pOut); break;
    case H::htFileCollection: CollectFiles(child, pPath, pOut); break;
    }
  }
}

// The files without their attributes (the files written here carry no mode).
std::map<std::string, TFileEntry> NcduJsonSizes(std::map<std::string, TFileEntry> pFiles) {
  for (auto& entry : pFiles) entry.second.Attributes = 0;
  return pFiles;
}

std::map<std::string, TFileEntry> Files(const Ref<IHierarchicalRoot>& pRoot) {
  std::map<std::string, TFileEntry> files;
  if (pRoot) CollectFiles(pRoot->GetHierarchicalObject(), "", files);
  return files;
}

// The file nodes below a node, each counted where it is listed.
int64_t ListedFiles(const Ref<IFolderData>& pNode) {
  int64_t count = 0;
  for (const Ref<IFolderData>& child : pNode->SubItemsSnapshot())
    count += child->GetHierarchicalObjectType() == H::htFile ? 1 : ListedFiles(child);
  return count;
}

// The root's top files: each path below pTop with its size (equal ones in any order).
std::vector<std::pair<std::string, int64_t>> TopFiles(const Ref<IHierarchicalRoot>& pRoot, const std::string& pTop) {
  std::vector<std::pair<std::string, int64_t>> out;
  auto list = Query<IEnumerable<Ref<IHierarchicalObject>>>(XMLScanTopSizeList(pRoot));
  for (auto e = list ? list->GetEnumerator() : nullptr; e && e->MoveNext();) {
    std::string path = e->GetCurrent()->GetFullPath();
    if (path.rfind(pTop, 0) == 0) path.erase(0, pTop.size());
    out.emplace_back(path, e->GetCurrent()->GetPlainValue(NcduJsonVT(V::vt_Size)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A statistics array of a node: key to size, allocated and file count.
std::map<std::string, TTotals> Entries(const Ref<ICustomAssocSizeArray>& pArray, bool pAllocated) {
  std::map<std::string, TTotals> out;
  if (!pArray) return out;
  for (auto e = pArray->GetEnumerator(); e && e->MoveNext();) {
    const auto entry = e->GetCurrent();
    if (entry.Value->GetFiles() > 0)
      out[entry.Key] = {entry.Value->GetSize(), pAllocated ? entry.Value->GetAllocated() : 0, entry.Value->GetFiles(), 0};
  }
  return out;
}

// The buckets of a node's file-age distribution, each as size and file count.
std::vector<std::pair<int64_t, int64_t>> NcduJsonAges(const Ref<IFolderData>& pNode) {
  std::vector<std::pair<int64_t, int64_t>> out;
  if (Ref<IFileAgeDistribution> ages = pNode ? pNode->GetFileAgeDistribution() : nullptr)
    for (const Ref<IBasicSizeData>& bucket : ages->ToArray()) out.emplace_back(bucket->GetSize(), bucket->GetFiles());
  return out;
}

// The folder at a path of names below pTop ("a/b").
Ref<IFolderData> FolderAt(Ref<IFolderData> pTop, const std::string& pPath) {
  size_t start = 0;
  while (pTop && start <= pPath.size()) {
    const size_t end = std::min(pPath.find('/', start), pPath.size());
    const std::string name = pPath.substr(start, end - start);
    Ref<IFolderData> next;
    for (const Ref<IFolderData>& child : pTop->SubItemsSnapshot())
      if (child->GetHierarchicalObjectType() == H::htFolder && child->GetFormattedString(NcduJsonVT(V::vt_Name)) == name) next = child;
    pTop = next;
    start = end + 1;
  }
  return pTop;
}

// The blocks the folders at and below pPath take themselves, as du counts them (gdu: 4096 each).
int64_t FolderBlocks(const std::string& pPath, bool pAsGdu = false) {
  struct stat status {};
  if (::lstat(pPath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return 0;
  int64_t total = pAsGdu ? 4096 : static_cast<int64_t>(status.st_blocks) * 512;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pPath))
    if (!entry.is_symlink() && entry.is_directory())
      if (::lstat(entry.path().c_str(), &status) == 0)
        total += pAsGdu ? 4096 : static_cast<int64_t>(status.st_blocks) * 512;
  return total;
}

// Whether a live scan counts a folder's own blocks in its allocated bytes, as the tools do: an
// empty folder of it tells.
bool LiveCountsFolderBlocks(const std::map<std::string, TTotals>& pLive, const std::string& pEmptyFolder) {
  return pLive.at(pEmptyFolder).Allocated > 0;
}

// A small tree scanned by the program and by the tools: a sparse file, a file with two names in
// two folders, and (when the tools can run as another user) a folder that user may not read.
class NcduJsonTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-ncdu");
    fDir = fTemp.Path();
    ::chmod(fDir.c_str(), 0755);
    fTop = (fDir / "top").string();
    fs::create_directories(fTop + "/a/b");
    fs::create_directories(fTop + "/empty");
    std::ofstream(fTop + "/a/f1") << "hello";
    std::ofstream(fTop + "/a/b/data") << std::string(20000, 'd');
    std::ofstream(fTop + "/top.txt") << std::string(100, 't');
    ::chmod((fTop + "/top.txt").c_str(), 0444);
    std::ofstream(fTop + "/a/b/bad\xff.txt") << "1234567"; // a name that is no UTF-8
    ASSERT_EQ(::truncate((fTop + "/a/b/data").c_str(), 20000), 0);
    {
      std::ofstream sparse(fTop + "/a/sparse");
    }
    ASSERT_EQ(::truncate((fTop + "/a/sparse").c_str(), 1 << 20), 0);
    ASSERT_EQ(::link((fTop + "/a/b/data").c_str(), (fTop + "/hl").c_str()), 0);
    // Files of three ages for the age statistics.
    for (const auto& [name, days] : {std::pair<const char*, int>{"/a/f1", 400}, {"/top.txt", 40}}) {
      const timespec old{::time(nullptr) - days * 86400L, 0};
      const timespec times[2] = {old, old};
      ASSERT_EQ(::utimensat(AT_FDCWD, (fTop + name).c_str(), times, 0), 0);
    }
    ::sync();
    TScanSettings settings;
    settings.MaximumThreads = 2;
    settings.NoGUI = true;
    settings.GroupUsers = true;
    TCustomRoot::SetSettingsProvider([settings] { return settings; });
    if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
    RegisterFileSystemRoots();
    fWaiting = TPostScanActions::Register([this](const Ref<IHierarchicalRoot>&) {
      std::lock_guard<std::mutex> guard(fLock);
      ++fFinished;
      fChanged.notify_all();
    }, {TPostScanInformation::UsersStatistic, TPostScanInformation::ExtensionsStatistic, TPostScanInformation::FileAgeStatistics,
        TPostScanInformation::TopFilesStatistics});
    fRoots = Make<TDSMCustomRoots>();
  }
  void TearDown() override {
    TPostScanActions::Unregister(fWaiting);
    fRoots->Dispose();
    fRoots = nullptr;
    TCustomRoot::SetSettingsProvider(nullptr);
    fTemp.Remove();
  }

  Ref<IHierarchicalRoot> LiveScan() {
    Ref<IHierarchicalRoot> root = fRoots->CreateRootIfNotExists(fTop + "/", true);
    int before;
    {
      std::lock_guard<std::mutex> guard(fLock);
      before = fFinished;
    }
    root->Scan();
    std::unique_lock<std::mutex> guard(fLock);
    EXPECT_TRUE(fChanged.wait_for(guard, std::chrono::minutes(1), [&] { return fFinished > before; }));
    return root;
  }
  Ref<IHierarchicalRoot> Import(const std::string& pFile) {
    std::string error;
    Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRoot(Ref<IScanRoots>(fRoots), pFile, error);
    EXPECT_TRUE(root) << error;
    return root;
  }
  static std::map<std::string, TTotals> Totals(const Ref<IHierarchicalRoot>& pRoot) {
    std::map<std::string, TTotals> totals;
    if (pRoot) CollectTotals(pRoot->GetHierarchicalObject(), "", totals);
    return totals;
  }

  test::TTempDir fTemp;
  fs::path fDir;
  std::string fTop;
  Ref<TDSMCustomRoots> fRoots;
  std::mutex fLock;
  std::condition_variable fChanged;
  int fFinished = 0;
  int32_t fWaiting = 0;
};

TEST_F(NcduJsonTest, FilesOfTheToolsHoldTheTotalsOfALiveScanInEveryFolder) {
  // gdu marks only the names of a hard-linked file after the first and gives no link count, so
  // the allocation of the folders that hold a name cannot be shared out as the live scan does.
  struct {
    const char* Tool;
    const char* Command;
    bool LinkCounts;
    // Owners are in the file.
    bool Extended;
    // Last-change times are in the file.
    bool Times;
    // The name that is no UTF-8 as the tool writes it (gdu puts U+FFFD for the byte).
    const char* BadName;
  } cases[] = {
      {"ncdu", "ncdu -0 -o %s %s", true, false, false, "bad\xff.txt"},
      {"ncdu", "ncdu -0 -e -o %s %s", true, true, true, "bad\xff.txt"},
      {"gdu", "gdu -n -o %s %s", false, false, true, "bad\xef\xbf\xbd.txt"},
  };
  Ref<IHierarchicalRoot> liveRoot = LiveScan();
  const std::map<std::string, TTotals> live = Totals(liveRoot);
  ASSERT_GT(live.at("").Files, 0);
  const std::map<std::string, TFileEntry> liveFileList = Files(liveRoot);
  ASSERT_EQ(static_cast<int64_t>(liveFileList.size()), live.at("").Files);
  ASSERT_NE(liveFileList.at("/top.txt").Attributes & 1, 0) << "a file without write access is read-only";
  ASSERT_EQ(TopFiles(liveRoot, fTop).size(), liveFileList.size());
  Ref<IFolderData> liveTop = Query<IFolderData>(liveRoot->GetHierarchicalObject());
  ASSERT_TRUE(liveTop);
  ASSERT_FALSE(Entries(liveTop->GetExtensionSizeArray(), true).empty()) << "the scan collects extension statistics";
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    if (!NcduJsonHaveTool(c.Tool)) {
      ADD_FAILURE() << c.Tool << " is not installed (scripts/setup-deps installs it)";
      continue;
    }
    const std::string file = (fDir / ("scan" + std::to_string(++index) + ".json")).string();
    std::string command = c.Command;
    command.replace(command.find("%s"), 2, NcduJsonQuoted(file));
    command.replace(command.find("%s"), 2, NcduJsonQuoted(fTop));
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
    Ref<IHierarchicalRoot> root = Import(file);
    ASSERT_TRUE(root);
    std::map<std::string, TTotals> read = Totals(root);
    // The file gives each folder its own blocks; the live scan may not count them.
    if (!LiveCountsFolderBlocks(live, "/empty"))
      for (auto& [folder, totals] : read)
        if (!folder.ends_with("[Files]")) totals.Allocated -= FolderBlocks(fTop + folder, !c.LinkCounts);
    if (!c.LinkCounts)
      for (const char* folder : {"", "/[Files]", "/a", "/a/b"})
        if (read.count(folder)) read[folder].Allocated = live.at(folder).Allocated;
    EXPECT_EQ(read, live);
    // Every file in the file list with its sizes, and with the modes the attributes they give.
    std::map<std::string, TFileEntry> files = Files(root);
    std::map<std::string, TFileEntry> liveFiles = liveFileList;
    liveFiles["/a/b/" + std::string(c.BadName)] = liveFileList.at("/a/b/bad\xff.txt");
    if (c.BadName != std::string("bad\xff.txt")) liveFiles.erase("/a/b/bad\xff.txt");
    for (auto& [path, file] : files) {
      auto live = liveFiles.find(path);
      if (live == liveFiles.end()) continue;
      if (!c.LinkCounts) file.Allocated = live->second.Allocated;
      if (!c.Extended) file.Attributes = live->second.Attributes;
    }
    EXPECT_EQ(files, liveFiles);
    // Asked again, a folder lists its files once.
    Files(root);
    EXPECT_EQ(ListedFiles(Query<IFolderData>(root->GetHierarchicalObject())), live.at("").Files);
    std::vector<std::pair<std::string, int64_t>> liveTopFiles;
    for (const auto& [path, file] : liveFiles) liveTopFiles.emplace_back(path, file.Size);
    EXPECT_EQ(TopFiles(root, fTop), liveTopFiles) << "every file of the small tree is one of the top files";
    // Statistics by extension, and with owners by owner, as the live scan has them.
    Ref<IFolderData> top = Query<IFolderData>(root->GetHierarchicalObject());
    ASSERT_TRUE(top);
    EXPECT_EQ(Entries(top->GetExtensionSizeArray(), c.LinkCounts), Entries(liveTop->GetExtensionSizeArray(), c.LinkCounts));
    if (c.Extended) {
      EXPECT_EQ(Entries(top->GetUserSizeArray(), true), Entries(liveTop->GetUserSizeArray(), true));
    }
    // File ages by last change, in every folder, where the file has the times; none where not.
    if (c.Times) {
      ASSERT_FALSE(NcduJsonAges(liveTop).empty());
      EXPECT_EQ(NcduJsonAges(top), NcduJsonAges(liveTop));
      for (const char* path : {"a", "a/b"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(NcduJsonAges(FolderAt(top, path)), NcduJsonAges(FolderAt(liveTop, path)));
      }
    } else {
      EXPECT_TRUE(NcduJsonAges(top).empty());
    }
    std::string title = root->GetHierarchicalObject() ? root->GetFormattedString(NcduJsonVT(V::vt_Title)) : "";
    EXPECT_NE(title.find(std::string("Imported from ") + c.Tool), std::string::npos) << title;
    fRoots->Remove(root);
  }
}

// The total of a gdu run over a file: "-s --no-prefix" prints the bytes and the name.
int64_t GduTotal(const std::string& pFile, bool pApparent) {
  return NcduJsonNumberOf("gdu -f " + NcduJsonQuoted(pFile) + " -n -p -s --no-prefix" + (pApparent ? " -a" : ""));
}

TEST_F(NcduJsonTest, AWrittenFileIsReadByTheToolsWithTheSameTotals) {
  Ref<IHierarchicalRoot> live = LiveScan();
  const std::map<std::string, TTotals> totals = Totals(live);
  const std::string file = (fDir / "written.json").string();
  TNcduJsonWriter::WriteToFile(live->GetHierarchicalObject(), file);
  const std::string text = NcduJsonReadText(file);
  EXPECT_EQ(text.rfind("[1,2,{\"progname\":", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("\"bad\xff.txt\""), std::string::npos) << "a byte that is no UTF-8 is written as it is";
  // Read back by this program: the same totals in every folder, and the same files.
  const std::map<std::string, TFileEntry> files = NcduJsonSizes(Files(live));
  ASSERT_EQ(static_cast<int64_t>(files.size()), totals.at("").Files);
  ASSERT_EQ(files.count("/a/b/bad\xff.txt"), 1u);
  Ref<IHierarchicalRoot> read = Import(file);
  EXPECT_EQ(Totals(read), totals);
  EXPECT_EQ(NcduJsonSizes(Files(read)), files);
  if (!NcduJsonHaveTool("gdu") || !NcduJsonHaveTool("ncdu")) FAIL() << "ncdu and gdu are installed by scripts/setup-deps";
  // gdu gives every folder 4096 bytes of its own in both sizes, whatever the file says.
  const int64_t folders = totals.at("").Folders + 1;
  const int64_t ownBlocks = LiveCountsFolderBlocks(totals, "/empty") ? FolderBlocks(fTop) : 0;
  EXPECT_EQ(GduTotal(file, true), totals.at("").Size + 4096 * folders);
  EXPECT_EQ(GduTotal(file, false), totals.at("").Allocated - ownBlocks + 4096 * folders);
  // ncdu reads it and writes what it read; that holds the same totals again.
  const std::string again = (fDir / "again.json").string();
  ASSERT_EQ(std::system(("ncdu -f '" + file + "' -o '" + again + "' >/dev/null 2>&1").c_str()), 0);
  fRoots->Remove(fRoots->FindRootByPath(TVMXMLReader::BuildProtocolString(fTop)));
  Ref<IHierarchicalRoot> reread = Import(again);
  EXPECT_EQ(Totals(reread), totals);
  // An import written again writes the files it read, and the tools see them.
  const std::string rewritten = (fDir / "rewritten.json").string();
  TNcduJsonWriter::WriteToFile(reread->GetHierarchicalObject(), rewritten);
  EXPECT_NE(NcduJsonReadText(rewritten).find("{\"name\":\"f1\",\"asize\":5,"), std::string::npos);
  EXPECT_EQ(GduTotal(rewritten, true), totals.at("").Size + 4096 * folders);
  EXPECT_EQ(NcduJsonSizes(Files(Import(rewritten))), files);
  EXPECT_EQ(NcduJsonSizes(Files(reread)), files);
  // A file opened a second time stays the one root.
  EXPECT_EQ(Totals(Import(again)), totals);
}

// The timestamp aside, the bytes of a written file.
std::string NcduJsonWithoutTimestamp(const std::string& pFile) {
  std::string text = NcduJsonReadText(pFile);
  const size_t at = text.find(",\"timestamp\":");
  const size_t end = at == std::string::npos ? at : text.find('}', at);
  return end == std::string::npos ? text : text.erase(at, end - at);
}

// Large branches are written on several threads and spliced in where they stand: the file holds
// the bytes one thread writes, from a live scan and from an opened file alike.
TEST_F(NcduJsonTest, AFileWrittenOnSeveralThreadsHoldsTheBytesOfOne) {
  for (const std::string folder : {"/big/one", "/big/two", "/big/three", "/wide/x/y", "/wide/z"}) {
    fs::create_directories(fTop + folder);
    const int files = folder == "/wide/x/y" ? 4500 : 1500;
    for (int i = 0; i < files; ++i) std::ofstream(fTop + folder + "/f" + std::to_string(i)) << std::string(i % 7, 'x');
  }
  ASSERT_EQ(::link((fTop + "/big/one/f3").c_str(), (fTop + "/wide/z/linked").c_str()), 0);
  ASSERT_EQ(::symlink("../one", (fTop + "/big/two/to_one").c_str()), 0);
  Ref<IHierarchicalRoot> live = LiveScan();
  const std::map<std::string, TTotals> totals = Totals(live);
  struct TCase {
    const char* Name;
    std::function<Ref<IHierarchicalRoot>()> Root;
  };
  const std::string first = (fDir / "one-thread.json").string();
  const std::vector<TCase> cases = {
      {"a live scan", [&] { return live; }},
      {"an opened file",
       [&] {
         fRoots->Remove(fRoots->FindRootByPath(TVMXMLReader::BuildProtocolString(fTop)));
         return Import(first);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IHierarchicalRoot> root = c.Root();
    ASSERT_TRUE(root);
    std::map<unsigned, std::string> written;
    for (unsigned threads : {1u, 2u, 5u}) {
      const std::string file =
          threads == 1 && root == live ? first : (fDir / ("threads-" + std::to_string(threads) + ".json")).string();
      TNcduJsonWriter::WriteToFile(root->GetHierarchicalObject(), file, threads);
      written[threads] = NcduJsonWithoutTimestamp(file);
    }
    ASSERT_GT(written[1].size(), 100000u);
    EXPECT_TRUE(written[2] == written[1]);
    EXPECT_TRUE(written[5] == written[1]);
  }
  EXPECT_EQ(Totals(Import((fDir / "threads-5.json").string())), totals);
}

// The owner and mode of an entry deep below the top are written as those near it are.
TEST_F(NcduJsonTest, OwnersDeepBelowTheTopAreWrittenLikeThoseNearIt) {
  std::string folder = fTop;
  for (int level = 0; level < 45; ++level) {
    folder += "/d" + std::to_string(level);
    fs::create_directory(folder);
    std::ofstream(folder + "/at" + std::to_string(level)) << "x";
    ASSERT_EQ(::chmod((folder + "/at" + std::to_string(level)).c_str(), 0640), 0);
  }
  Ref<IHierarchicalRoot> live = LiveScan();
  const std::string file = (fDir / "deep.json").string();
  TNcduJsonWriter::WriteToFile(live->GetHierarchicalObject(), file);
  const std::string text = NcduJsonReadText(file);
  const std::string owner = ",\"uid\":" + std::to_string(::getuid()) + ",\"gid\":" + std::to_string(::getgid()) +
                            ",\"mode\":" + std::to_string(S_IFREG | 0640) + ",";
  for (int level = 0; level < 45; ++level) {
    SCOPED_TRACE(level);
    const std::string name = "{\"name\":\"at" + std::to_string(level) + "\",";
    const size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.substr(at, text.find('}', at) - at).find(owner), std::string::npos) << text.substr(at, 200);
  }
}

// Names that are no UTF-8, and names with characters JSON escapes, are written as ncdu writes
// them: the bytes of the name, with quotes, backslashes and control characters escaped. This
// program's reader gives the same bytes back, and so does ncdu after reading the file.
TEST_F(NcduJsonTest, NamesKeepTheirBytesThroughTheWriterTheReaderAndTheTool) {
  if (!NcduJsonHaveTool("ncdu")) FAIL() << "ncdu is installed by scripts/setup-deps";
  const std::string odd = fTop + "/dir_\xe9\xe8";
  fs::create_directories(odd + "/deeper");
  for (const std::string name : {"/caf\xe9.txt",
                                 "/bad\xff\xfe"
                                 "bytes.bin",
                                 "/dir_\xe9\xe8/inner_\xff.dat", "/dir_\xe9\xe8/deeper/c.txt",
                                 "/dir_\xe9\xe8/quote\"back\\slash", "/dir_\xe9\xe8/tab\there"})
    std::ofstream(fTop + name) << name;
  Ref<IHierarchicalRoot> live = LiveScan();
  const std::map<std::string, TFileEntry> files = NcduJsonSizes(Files(live));
  for (const char* name : {"/caf\xe9.txt",
                           "/bad\xff\xfe"
                           "bytes.bin",
                           "/dir_\xe9\xe8/inner_\xff.dat", "/dir_\xe9\xe8/deeper/c.txt", "/dir_\xe9\xe8/tab\there"})
    ASSERT_EQ(files.count(name), 1u) << name;
  const std::string file = (fDir / "names.json").string();
  TNcduJsonWriter::WriteToFile(live->GetHierarchicalObject(), file);
  const std::string text = NcduJsonReadText(file);
  for (const char* written :
       {"\"caf\xe9.txt\"",
        "\"bad\xff\xfe"
        "bytes.bin\"",
        "\"dir_\xe9\xe8\"", "\"inner_\xff.dat\"", "\"quote\\\"back\\\\slash\"", "\"tab\\u0009here\""})
    EXPECT_NE(text.find(written), std::string::npos) << written;
  EXPECT_EQ(text.find("\\u00e9"), std::string::npos);

  const std::map<std::string, TTotals> totals = Totals(live);
  Ref<IHierarchicalRoot> read = Import(file);
  EXPECT_EQ(NcduJsonSizes(Files(read)), files);
  EXPECT_EQ(Totals(read), totals);
  fRoots->Remove(read);

  const std::string again = (fDir / "names-again.json").string();
  ASSERT_EQ(
      std::system(("ncdu -f " + NcduJsonQuoted(file) + " -o " + NcduJsonQuoted(again) + " >/dev/null 2>&1").c_str()),
      0);
  const std::string tool = NcduJsonReadText(again);
  for (const char* written : {"\"caf\xe9.txt\"",
                              "\"bad\xff\xfe"
                              "bytes.bin\"",
                              "\"dir_\xe9\xe8\"", "\"inner_\xff.dat\""})
    EXPECT_NE(tool.find(written), std::string::npos) << written;
  Ref<IHierarchicalRoot> reread = Import(again);
  EXPECT_EQ(NcduJsonSizes(Files(reread)), files);
}

// The root's totals as du and find give them: the allocated bytes of du (each file once), the
// apparent sizes of every entry but the folders, and the entries below the top.
TTotals NcduJsonTotalsOnDisk(const std::string& pTop) {
  const std::string top = NcduJsonQuoted(pTop);
  const int64_t apparent = NcduJsonNumberOf("du -s -b " + top);
  const int64_t folderSizes =
      NcduJsonNumberOf("find " + top + " -type d -printf '%s\\n' | awk '{s+=$1} END {print s+0}'");
  return {apparent - folderSizes, NcduJsonNumberOf("du -s --block-size=1 " + top),
          NcduJsonNumberOf("find " + top + " -mindepth 1 ! -type d | wc -l"),
          NcduJsonNumberOf("find " + top + " -mindepth 1 -type d | wc -l")};
}

// Trees of hard links and symbolic links, each scanned live and by the tools, in the program's
// own way of counting a file with several names (once, at one of them): the files of the tools
// read here, and this program's file read by the tools, hold the totals du and find give.
TEST_F(NcduJsonTest, HardAndSymbolicLinksCountAsDuAndFindCountThemThroughEveryFile) {
  if (!NcduJsonHaveTool("ncdu") || !NcduJsonHaveTool("gdu"))
    GTEST_SKIP() << "ncdu and gdu are installed by scripts/setup-deps";
  TScanSettings settings;
  settings.MaximumThreads = 2;
  settings.NoGUI = true;
  settings.EnumeratorFlags = {};
  settings.CountHardLinksOnce = true;
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  struct {
    const char* Name;
    // Run in the top folder; "../outside" lies beside it.
    const char* Make;
    // gdu writes no link mark on the first name of a file it meets: its file of a tree with
    // several names counts that file twice, as gdu opening it does.
    bool Links;
  } cases[] = {
      {"three names in one folder",
       "mkdir d && head -c 100000 /dev/zero > d/f1 && ln d/f1 d/f2 && ln d/f1 d/f3 && echo x > d/plain", true},
      {"names in two folders", "mkdir a b && head -c 30000 /dev/zero > a/f && ln a/f b/g && echo y > b/own", true},
      {"one name outside", "head -c 50000 /dev/zero > ../outside && ln ../outside in && mkdir sub && echo z > sub/z",
       true},
      {"symbolic links",
       "mkdir real && head -c 9000 /dev/zero > real/file && ln -s real to-folder && ln -s real/file to-file && "
       "ln -s nowhere dangling && ln -s self self && ln -s .. up && mkdir real/inner && ln -s ../.. real/inner/loop",
       false},
      {"backup of three generations",
       "mkdir -p gen1/docs && head -c 40000 /dev/zero > gen1/docs/a && head -c 7000 /dev/zero > gen1/b && echo c > gen1/docs/c && "
       "cp -al gen1 gen2 && rm gen2/b && head -c 8000 /dev/zero > gen2/b && cp -al gen2 gen3 && echo new > gen3/docs/new",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(fTop);
    fs::remove(fDir / "outside");
    fs::create_directories(fTop);
    // The empty folder tells whether the live scan counts the folders' own blocks.
    ASSERT_EQ(std::system(("cd " + NcduJsonQuoted(fTop) + " && mkdir empty && " + c.Make).c_str()), 0);
    ::sync();
    const TTotals disk = NcduJsonTotalsOnDisk(fTop);
    const int64_t ownBlocks = FolderBlocks(fTop), gduBlocks = FolderBlocks(fTop, true);
    const int64_t folders = disk.Folders + 1;

    // The live scan (it gives a symbolic link the room of its size, du none).
    Ref<IHierarchicalRoot> liveRoot = LiveScan();
    const std::map<std::string, TTotals> liveTotals = Totals(liveRoot);
    const TTotals live = liveTotals.at("");
    const bool ownCounted = LiveCountsFolderBlocks(liveTotals, "/empty");
    EXPECT_EQ(live, (TTotals{disk.Size, live.Allocated, disk.Files, disk.Folders}));
    if (c.Links) {
      EXPECT_EQ(live.Allocated, disk.Allocated - (ownCounted ? 0 : ownBlocks));
    }
    const std::string written = (fDir / "written.json").string();
    TNcduJsonWriter::WriteToFile(liveRoot->GetHierarchicalObject(), written);
    fRoots->Remove(liveRoot);
    // As ncdu writes them: every name of a file with several links marked, with the file's inode,
    // link count and own bytes; a symbolic link as an entry that is no regular file.
    const std::string text = NcduJsonReadText(written);
    EXPECT_EQ(text.find("\"hlnkc\":true") != std::string::npos, c.Links) << text;
    const size_t top = text.find('\n') + 1;
    EXPECT_NE(text.substr(top, text.find('}', top) - top).find("\"dev\":"), std::string::npos)
        << "the top names its device";
    if (!c.Links) {
      EXPECT_EQ(text.find("[{\"name\":\"to-folder\""), std::string::npos)
          << "a link to a folder is no folder: " << text;
      const size_t link = text.find("{\"name\":\"to-folder\"");
      ASSERT_NE(link, std::string::npos) << text;
      EXPECT_NE(text.substr(link, text.find('}', link) - link).find("\"notreg\":true"), std::string::npos) << text;
    }

    // (a) The tools' files of the tree, read here.
    const std::string ncduFile = (fDir / "ncdu.json").string(), gduFile = (fDir / "gdu.json").string();
    ASSERT_EQ(std::system(
                  ("ncdu -0 -o " + NcduJsonQuoted(ncduFile) + " " + NcduJsonQuoted(fTop) + " >/dev/null 2>&1").c_str()),
              0);
    ASSERT_EQ(
        std::system(("gdu -n -o " + NcduJsonQuoted(gduFile) + " " + NcduJsonQuoted(fTop) + " >/dev/null 2>&1").c_str()),
        0);
    Ref<IHierarchicalRoot> fromNcdu = Import(ncduFile);
    ASSERT_TRUE(fromNcdu);
    EXPECT_EQ(Totals(fromNcdu).at(""), disk) << "ncdu's file";
    fRoots->Remove(fromNcdu);
    Ref<IHierarchicalRoot> fromGdu = Import(gduFile);
    ASSERT_TRUE(fromGdu);
    const TTotals gdu{GduTotal(gduFile, true) - 4096 * folders, GduTotal(gduFile, false), disk.Files, disk.Folders};
    EXPECT_EQ(Totals(fromGdu).at(""), gdu) << "gdu's file, as gdu opens it";
    if (!c.Links) {
      EXPECT_EQ(gdu, (TTotals{disk.Size, disk.Allocated - ownBlocks + gduBlocks, disk.Files, disk.Folders}));
    }
    fRoots->Remove(fromGdu);

    // (b) This program's file, opened by ncdu (and written again) and by gdu.
    const std::string again = (fDir / "again.json").string();
    ASSERT_EQ(std::system(
                  ("ncdu -f " + NcduJsonQuoted(written) + " -o " + NcduJsonQuoted(again) + " >/dev/null 2>&1").c_str()),
              0);
    Ref<IHierarchicalRoot> reread = Import(again);
    ASSERT_TRUE(reread);
    EXPECT_EQ(Totals(reread).at(""), live) << "this program's file through ncdu";
    fRoots->Remove(reread);
    EXPECT_EQ(GduTotal(written, true), live.Size + 4096 * folders) << "this program's file in gdu";
    EXPECT_EQ(GduTotal(written, false), live.Allocated - (ownCounted ? ownBlocks : 0) + gduBlocks)
        << "this program's file in gdu";
  }
}

// The owner, group and mode of an entry as a written file gives them ("" for none).
std::string OwnerFields(const std::string& pText, const std::string& pName) {
  const size_t at = pText.find("{\"name\":\"" + pName + "\",");
  if (at == std::string::npos) return "no entry " + pName;
  const std::string entry = pText.substr(at, pText.find('}', at) - at);
  std::string out;
  for (const char* key : {"\"uid\":", "\"gid\":", "\"mode\":"})
    if (size_t k = entry.find(key); k != std::string::npos) out += entry.substr(k, entry.find_first_of(",}", k + 1) - k) + ";";
  return out;
}

std::string ExpectedFields(const std::string& pPath) {
  struct stat status {};
  if (::lstat(pPath.c_str(), &status) != 0) return "no file " + pPath;
  return "\"uid\":" + std::to_string(status.st_uid) + ";\"gid\":" + std::to_string(status.st_gid) + ";\"mode\":" +
         std::to_string(status.st_mode) + ";";
}

// Owners and modes go out as ncdu's extended mode writes them: from the disk for a live scan, from
// what an opened file named for an import (its kept files and, once listed, their nodes), and they
// survive ncdu reading the file and this program reading it back.
TEST_F(NcduJsonTest, OwnersAndModesSurviveTheWriterTheToolAndTheReader) {
  if (!NcduJsonHaveTool("ncdu")) FAIL() << "ncdu is installed by scripts/setup-deps";
  Ref<IHierarchicalRoot> live = LiveScan();
  const std::string file = (fDir / "extended.json").string();
  TNcduJsonWriter::WriteToFile(live->GetHierarchicalObject(), file);
  const std::string written = NcduJsonReadText(file);
  struct {
    const char* Name;
    const char* Path;
  } entries[] = {{"top.txt", "/top.txt"}, {"a", "/a"}, {"f1", "/a/f1"}, {"data", "/a/b/data"}, {"empty", "/empty"}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.Name);
    ASSERT_EQ(OwnerFields(written, e.Name), ExpectedFields(fTop + e.Path));
  }
  EXPECT_NE(OwnerFields(written, "top.txt").find("\"mode\":33060;"), std::string::npos) << "0444, a regular file";
  // ncdu reads the fields and writes them again as it read them.
  const std::string again = (fDir / "extended-again.json").string();
  ASSERT_EQ(std::system(("ncdu -f '" + file + "' -e -o '" + again + "' >/dev/null 2>&1").c_str()), 0);
  const std::string fromTool = NcduJsonReadText(again);
  for (const auto& e : entries) EXPECT_EQ(OwnerFields(fromTool, e.Name), ExpectedFields(fTop + e.Path)) << e.Name;
  // Read back here: the owner and read-only mode in the file list, and written again from the
  // kept files, then from the nodes they became, with the same fields.
  fRoots->Remove(live);
  Ref<IHierarchicalRoot> read = Import(again);
  ASSERT_TRUE(read);
  struct stat status {};
  ASSERT_EQ(::lstat((fTop + "/top.txt").c_str(), &status), 0);
  const passwd* owner = ::getpwuid(status.st_uid);
  for (const char* step : {"kept files", "file nodes"}) {
    SCOPED_TRACE(step);
    const std::string rewritten = (fDir / (std::string("rewritten-") + step[0] + ".json")).string();
    TNcduJsonWriter::WriteToFile(read->GetHierarchicalObject(), rewritten);
    const std::string text = NcduJsonReadText(rewritten);
    for (const auto& e : entries) EXPECT_EQ(OwnerFields(text, e.Name), ExpectedFields(fTop + e.Path)) << e.Name;
    // Listing the files makes them nodes for the second round.
    std::map<std::string, TFileEntry> files = Files(read);
    ASSERT_EQ(files.count("/top.txt"), 1u);
    EXPECT_TRUE(TAttributes(static_cast<uint32_t>(files["/top.txt"].Attributes)).Contains(TAttributes::ReadOnly));
    EXPECT_FALSE(TAttributes(static_cast<uint32_t>(files["/a/f1"].Attributes)).Contains(TAttributes::ReadOnly));
  }
  Ref<IHierarchicalElement> top = read->GetHierarchicalObject();
  TRecursionLevel level = TRecursionLevel::Full();
  level.HierarchicalObjectTypes.Include(H::htFile);
  std::string shownOwner;
  for (auto items = top->GetEnumeratorFiltered(level)->GetValue(); items->MoveNext();)
    if (items->GetCurrent()->GetHierarchicalObjectType() == H::htFileCollection)
      for (auto inner = items->GetCurrent()->GetEnumeratorFiltered(level)->GetValue(); inner->MoveNext();)
        if (inner->GetCurrent()->GetFormattedString(NcduJsonVT(V::vt_Name)) == "top.txt")
          shownOwner = inner->GetCurrent()->GetFormattedString(NcduJsonVT(V::vt_Owner));
  ASSERT_TRUE(owner);
  EXPECT_EQ(shownOwner, owner->pw_name);
}

// A hand-written file's owners and modes, folders' and files', written back as they were read;
// entries that name none get none.
TEST_F(NcduJsonTest, OwnersAndModesOfAFileAreWrittenBackAsTheyWereRead) {
  const std::string text = R"([1,2,{"progname":"ncdu","progver":"1.18"},
[{"name":"/nowhere/srv","uid":0,"gid":0,"mode":16877},
 [{"name":"home","uid":1000,"gid":100,"mode":16832},
  {"name":"notes","asize":5,"dsize":4096,"uid":1000,"gid":100,"mode":33152},
  {"name":"plain","asize":6,"dsize":4096}],
 {"name":"ro","asize":7,"dsize":4096,"uid":65534,"gid":65534,"mode":33060}]])";
  std::string error;
  Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), text, "owners.json", error);
  ASSERT_TRUE(root) << error;
  const std::string file = (fDir / "owners-written.json").string();
  TNcduJsonWriter::WriteToFile(root->GetHierarchicalObject(), file);
  const std::string written = NcduJsonReadText(file);
  struct {
    const char* Name;
    const char* Fields;
  } cases[] = {{"/nowhere/srv", "\"uid\":0;\"gid\":0;\"mode\":16877;"},
               {"home", "\"uid\":1000;\"gid\":100;\"mode\":16832;"},
               {"notes", "\"uid\":1000;\"gid\":100;\"mode\":33152;"},
               {"plain", ""},
               {"ro", "\"uid\":65534;\"gid\":65534;\"mode\":33060;"}};
  for (const auto& c : cases) EXPECT_EQ(OwnerFields(written, c.Name), c.Fields) << c.Name;
}

TEST_F(NcduJsonTest, AScanComparedWithAToolsFileShowsTheChangesLikeWithASavedScan) {
  if (!NcduJsonHaveTool("ncdu")) FAIL() << "ncdu is installed by scripts/setup-deps";
  const std::string file = (fDir / "before.json").string();
  ASSERT_EQ(std::system(("ncdu -0 -o '" + file + "' '" + fTop + "' >/dev/null 2>&1").c_str()), 0);
  std::ofstream(fTop + "/a/b/new.bin") << std::string(3000, 'n');
  Ref<IHierarchicalRoot> live = LiveScan();
  std::string error;
  ASSERT_TRUE(TVMXMLCompareReader::CompareWithXMLFile(file, Ref<IScanRoots>(fRoots), live, &error)) << error;
  ASSERT_TRUE(live->GetState().Contains(TRootState::rsCompared));
  EXPECT_EQ(fRoots->Count(), 1) << "the source of the comparison is not listed";
  struct {
    const char* Folder;
    int64_t Change;
  } cases[] = {{"", 3000}, {"a", 3000}, {"a/b", 3000}, {"empty", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    Ref<IHierarchicalElement> node = live->GetHierarchicalObject();
    std::string rest = c.Folder;
    while (node && !rest.empty()) {
      size_t end = rest.find('/');
      node = node->GetSubFolder(rest.substr(0, end), false, H::htFolder);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    }
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetPlainValue(NcduJsonVT(V::vt_SizeChange)), c.Change);
  }
  // A broken file compares nothing and says why.
  const std::string broken = (fDir / "broken.json").string();
  std::ofstream(broken) << "[1,2,{},[{\"name\":\"/x\"}";
  EXPECT_FALSE(TVMXMLCompareReader::CompareWithXMLFile(broken, Ref<IScanRoots>(fRoots), live, &error));
  EXPECT_NE(error.find("at byte "), std::string::npos) << error;
}

TEST_F(NcduJsonTest, AFolderTheToolCouldNotReadKeepsItsMarkAndTheRestItsTotals) {
  if (::geteuid() != 0) GTEST_SKIP() << "ncdu is run as another user, which needs root";
  if (!NcduJsonHaveTool("ncdu") || !NcduJsonHaveTool("runuser")) FAIL() << "ncdu is installed by scripts/setup-deps, runuser with util-linux";
  // In /tmp, whatever TMPDIR allows: the other user must reach the tree.
  test::TTempDir place("kiv-ncdu-user", "/tmp");
  ::chmod(place.Path().c_str(), 0755);
  const std::string top = place.Path() + "/top";
  fs::create_directories(top + "/open");
  fs::create_directories(top + "/secret/deeper");
  std::ofstream(top + "/open/f") << std::string(100, 'o');
  std::ofstream(top + "/secret/g") << std::string(5000, 's');
  ::chmod(top.c_str(), 0755);
  ::chmod((top + "/open").c_str(), 0755);
  ::chmod((top + "/secret").c_str(), 0700);
  // The test's configuration folder may lie where the other user cannot look.
  std::FILE* pipe = ::popen(("cd / && runuser -u nobody -- ncdu --ignore-config -0 -o - '" + top + "' 2>/dev/null").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_NE(text.find("\"read_error\":true"), std::string::npos) << text;
  std::string error;
  Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), text, "nobody.json", error);
  ASSERT_TRUE(root) << error;
  Ref<IHierarchicalElement> secret = root->GetHierarchicalObject()->GetSubFolder("secret", false, H::htFolder);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->GetPlainValue(NcduJsonVT(V::vt_ErrorCode)), EACCES);
  EXPECT_EQ(secret->GetPlainValue(NcduJsonVT(V::vt_Files)), 0);
  Ref<IHierarchicalElement> open = root->GetHierarchicalObject()->GetSubFolder("open", false, H::htFolder);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->GetPlainValue(NcduJsonVT(V::vt_ErrorCode)), 0);
  EXPECT_EQ(open->GetPlainValue(NcduJsonVT(V::vt_Size)), 100);
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(NcduJsonVT(V::vt_Files)), 1) << "only what the tool could read";
}

TEST_F(NcduJsonTest, HandWrittenFilesKeepTheirMarksAndShareAHardLinksAllocation) {
  // x/ holds two names of one inode, y/ the third: each name has the size, and the allocation
  // is shared out over them as a live scan shares it.
  const std::string text = R"([1,0,{"progname":"tool","progver":"2.5","timestamp":1700000000},
[{"name":"/nowhere/top","dev":7},
 [{"name":"x"},
  {"name":"l1","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3},
  {"name":"l2","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3}],
 [{"name":"y","read_error":true},
  {"name":"l3","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3}],
 {"name":"other","excluded":"otherfs"},
 {"name":"f","asize":1,"dsize":512,"mtime":1600000000,"uid":65534,"mode":33060,"extra":{"ignored":[1,2]}}]])";
  std::string error;
  Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), text, "hand.json", error);
  ASSERT_TRUE(root) << error;
  std::map<std::string, TTotals> totals = Totals(root);
  EXPECT_EQ(totals.at(""), (TTotals{31, 4608, 4, 2}));
  EXPECT_EQ(totals.at("/x"), (TTotals{20, 2731, 2, 0}));
  EXPECT_EQ(totals.at("/y"), (TTotals{10, 1365, 1, 0}));
  EXPECT_EQ(totals.at("/[Files]"), (TTotals{1, 512, 1, 0}));
  Ref<IFolderData> top = Query<IFolderData>(root->GetHierarchicalObject());
  Ref<IHierarchicalElement> y = root->GetHierarchicalObject()->GetSubFolder("y", false, H::htFolder);
  ASSERT_TRUE(y);
  EXPECT_NE(y->GetPlainValue(NcduJsonVT(V::vt_ErrorCode)), 0);
  EXPECT_EQ(root->GetHierarchicalObject()->GetSubFolder("x", false, H::htFolder)->GetPlainValue(NcduJsonVT(V::vt_ErrorCode)), 0);
  EXPECT_EQ(root->GetFormattedString(NcduJsonVT(V::vt_Title)).rfind("Imported from tool 2.5, scanned ", 0), 0u)
      << root->GetFormattedString(NcduJsonVT(V::vt_Title));
  // The file list shows the owner and mode the file gives, and marks a name of a linked file.
  const passwd* nobody = ::getpwuid(65534);
  ASSERT_TRUE(nobody);
  TRecursionLevel level = TRecursionLevel::Full();
  level.HierarchicalObjectTypes.Include(H::htFile);
  std::map<std::string, std::pair<std::string, TAttributes>> listed;
  for (const Ref<IHierarchicalElement>& folder : {root->GetHierarchicalObject(), root->GetHierarchicalObject()->GetSubFolder("x", false, H::htFolder)})
    for (auto files = folder->GetEnumeratorFiltered(level)->GetValue(); files->MoveNext();) {
      Ref<IHierarchicalElement> item = files->GetCurrent();
      if (item->GetHierarchicalObjectType() == H::htFileCollection)
        for (auto inner = item->GetEnumeratorFiltered(level)->GetValue(); inner->MoveNext();)
          listed[inner->GetCurrent()->GetFormattedString(NcduJsonVT(V::vt_Name))] = {
              inner->GetCurrent()->GetFormattedString(NcduJsonVT(V::vt_Owner)), inner->GetCurrent()->GetAttributes()};
      else if (item->GetHierarchicalObjectType() == H::htFile)
        listed[item->GetFormattedString(NcduJsonVT(V::vt_Name))] = {item->GetFormattedString(NcduJsonVT(V::vt_Owner)), item->GetAttributes()};
    }
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed["f"].first, nobody->pw_name);
  EXPECT_TRUE(listed["f"].second.Contains(TAttributes::ReadOnly));
  EXPECT_EQ(listed["l1"].first, "") << "the file names no owner";
  EXPECT_TRUE(listed["l1"].second.Contains(TAttributes::StreamsOrHardlinks));
  EXPECT_FALSE(listed["l1"].second.Contains(TAttributes::ReadOnly));
}

// One file of two names in x/ and a third at the top, and another of two names in y/, a folder
// on another device (the same inode number there is another file); read in each way the scan
// options count such a file: once at its first name in the file, each name in full, or the
// allocation shared among the names. Written again, every name carries the file's own bytes and
// marks where the root counts the file once, and each name as it counts here otherwise.
TEST_F(NcduJsonTest, HandWrittenLinksCountAsTheScanOptionsSayAndAreWrittenSo) {
  const std::string text = R"([1,2,{"progname":"ncdu","progver":"1.18"},
[{"name":"/nowhere/linked","asize":4096,"dsize":4096,"dev":7},
 [{"name":"x","asize":4096,"dsize":4096},
  {"name":"l1.bin","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3},
  {"name":"l2.bin","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3}],
 [{"name":"y","asize":4096,"dsize":4096,"dev":8},
  {"name":"l3.bin","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":2},
  {"name":"m.bin","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":2}],
 {"name":"l0.bin","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3},
 {"name":"link","asize":3,"notreg":true,"mode":41471}]])";
  struct {
    const char* Mode;
    bool Share, Once;
    TTotals Top, X, Y, Files;
    // The sizes and allocated bytes of l1 and l2, and the ".bin" files' totals.
    TFileEntry L1, L2;
    TTotals Bin;
  } cases[] = {
      {"once",
       false,
       true,
       {23, 20480, 6, 2},
       {10, 8192, 2, 0},
       {10, 8192, 2, 0},
       {3, 0, 2, 0},
       {10, 4096, 0},
       {0, 0, 0},
       {20, 8192, 5, 0}},
      {"each name",
       false,
       false,
       {53, 32768, 6, 2},
       {20, 12288, 2, 0},
       {20, 12288, 2, 0},
       {13, 4096, 2, 0},
       {10, 4096, 0},
       {10, 4096, 0},
       {50, 20480, 5, 0}},
      {"shared",
       true,
       false,
       {53, 20480, 6, 2},
       {20, 6827, 2, 0},
       {20, 8192, 2, 0},
       {13, 1365, 2, 0},
       {10, 1366, 0},
       {10, 1365, 0},
       {50, 8192, 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TScanSettings settings;
    settings.NoGUI = true;
    settings.EnumeratorFlags = c.Share
                                   ? THierarchicalEnumeratorFlags{THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS}
                                   : THierarchicalEnumeratorFlags{};
    settings.CountHardLinksOnce = c.Once;
    TCustomRoot::SetSettingsProvider([settings] { return settings; });
    std::string error;
    Ref<IHierarchicalRoot> root =
        TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), text, "linked.json", error);
    ASSERT_TRUE(root) << error;
    const std::map<std::string, TTotals> totals = Totals(root);
    EXPECT_EQ(totals.at(""), c.Top);
    EXPECT_EQ(totals.at("/x"), c.X);
    EXPECT_EQ(totals.at("/y"), c.Y);
    EXPECT_EQ(totals.at("/[Files]"), c.Files);
    Ref<IFolderData> top = Query<IFolderData>(root->GetHierarchicalObject());
    std::map<std::string, TTotals> bin = Entries(top->GetExtensionSizeArray(), true);
    std::erase_if(bin, [](const auto& pEntry) { return pEntry.first.find("bin") == std::string::npos; });
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin.begin()->second, c.Bin);
    std::map<std::string, int64_t> topFiles;
    for (const auto& [path, size] : TopFiles(root, "/nowhere/linked")) topFiles[path] = size;
    EXPECT_EQ(topFiles["/x/l1.bin"], c.L1.Size);
    EXPECT_EQ(topFiles["/x/l2.bin"], c.L2.Size);

    // Written from the kept records, and again once the files are nodes.
    const std::string fromRecords = (fDir / "records.json").string(), fromNodes = (fDir / "nodes.json").string();
    TNcduJsonWriter::WriteToFile(root->GetHierarchicalObject(), fromRecords);
    std::map<std::string, TFileEntry> files = Files(root);
    TNcduJsonWriter::WriteToFile(root->GetHierarchicalObject(), fromNodes);
    EXPECT_EQ(NcduJsonSizes(files)["/x/l1.bin"], c.L1);
    EXPECT_EQ(NcduJsonSizes(files)["/x/l2.bin"], c.L2);
    EXPECT_TRUE(
        TAttributes(static_cast<uint32_t>(files["/x/l2.bin"].Attributes)).Contains(TAttributes::StreamsOrHardlinks));
    Ref<IHierarchicalElement> l2 =
        root->GetHierarchicalObject()->GetSubFolder("x", false, H::htFolder)->GetSubFolder("l2.bin", false, H::htFile);
    ASSERT_TRUE(l2);
    EXPECT_EQ(l2->GetPlainValue(NcduJsonVT(V::vt_Hardlinks)), 3);
    for (const std::string& written : {fromRecords, fromNodes}) {
      SCOPED_TRACE(written);
      const std::string out = NcduJsonReadText(written);
      const std::string l2Entry =
          out.substr(out.find("{\"name\":\"l2.bin\""),
                     out.find('}', out.find("{\"name\":\"l2.bin\"")) - out.find("{\"name\":\"l2.bin\""));
      if (c.Once) {
        EXPECT_EQ(l2Entry, "{\"name\":\"l2.bin\",\"asize\":10,\"dsize\":4096,\"ino\":5,\"hlnkc\":true,\"nlink\":3");
      } else {
        EXPECT_EQ(l2Entry, "{\"name\":\"l2.bin\",\"asize\":" + std::to_string(c.L2.Size) +
                               ",\"dsize\":" + std::to_string(c.L2.Allocated));
      }
      EXPECT_NE(out.find("[{\"name\":\"y\",\"asize\":4096,\"dsize\":4096,\"dev\":8}"), std::string::npos) << out;
      EXPECT_NE(out.find("{\"name\":\"link\",\"asize\":3,\"dsize\":0,\"mode\":41471,\"notreg\":true}"),
                std::string::npos)
          << out;
      fRoots->Remove(root);
      root = Import(written);
      ASSERT_TRUE(root);
      std::map<std::string, TTotals> read = Totals(root), expected = totals;
      // The first name in a file counts: the writer puts a folder's files before its folders.
      if (c.Once)
        for (auto* each : {&read, &expected})
          for (const char* folder : {"/x", "/[Files]"}) (*each)[folder].Size = (*each)[folder].Allocated = 0;
      EXPECT_EQ(read, expected) << "read back";
      EXPECT_EQ(read.at(""), totals.at(""));
    }
    fRoots->Remove(root);
  }
}

// A symbolic link is a file whatever the file makes of it: an entry marked as no regular file, and
// a folder whose mode is a link's (as this program once wrote a link to a folder).
TEST_F(NcduJsonTest, ASymbolicLinkIsAFileEvenWhereTheFileWritesItAsAFolder) {
  const std::string text = R"([1,2,{"progname":"ncdu"},
[{"name":"/nowhere/links","asize":4096,"dsize":4096},
 {"name":"to-file","asize":4,"notreg":true},
 [{"name":"to-folder","asize":6,"mode":41471},{"name":"inside","asize":99}],
 [{"name":"real","asize":4096,"dsize":4096,"mode":16877},{"name":"f","asize":5,"dsize":4096}]]])";
  std::string error;
  Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), text, "links.json", error);
  ASSERT_TRUE(root) << error;
  const std::map<std::string, TTotals> totals = Totals(root);
  EXPECT_EQ(totals.at(""), (TTotals{15, 12288, 3, 1}));
  EXPECT_EQ(totals.at("/real"), (TTotals{5, 8192, 1, 0}));
  const std::map<std::string, TFileEntry> files = Files(root);
  ASSERT_EQ(files.count("/to-folder"), 1u);
  EXPECT_TRUE(
      TAttributes(static_cast<uint32_t>(files.at("/to-folder").Attributes)).Contains(TAttributes::ReparsePoint));
  EXPECT_EQ(files.count("/to-folder/inside"), 0u);
}

namespace {

// A progress display that keeps what the reader tells it and cancels when told to.
class TRecordingProgress : public TDummyProgressControl {
public:
  void SetPosition(int pPosition) override {
    Positions.push_back(pPosition);
    if (CancelAt >= 0 && pPosition >= CancelAt) Cancel();
  }
  void Close() override { ++Closed; }
  std::vector<int> Positions;
  std::string Caption;
  int Closed = 0;
  int CancelAt = -1;
};

} // namespace

// A file of many folders is read under a progress display that follows the bytes read and that
// the user may cancel: nothing is left then and there is nothing to report.
TEST_F(NcduJsonTest, ALargeFileIsReadUnderProgressAndACancelLeavesNoRoot) {
  std::string text = R"([1,2,{"progname":"ncdu"},[{"name":"/big"})";
  for (int i = 0; i < 5000; ++i) text += ",[{\"name\":\"d" + std::to_string(i) + "\"},{\"name\":\"f\",\"asize\":10}]";
  text += "]]";
  const std::string file = (fDir / "big.json").string();
  std::ofstream(file) << text;
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "read");
    auto progress = Make<TRecordingProgress>();
    if (cancel) progress->CancelAt = 0;
    SetProgressControlCreator([&](TProgressDialogOptions, const TProgressDialogStrings& pStrings, TProgressParentControl) {
      progress->Caption = pStrings.Caption + " | " + pStrings.UpperLine + " | " + pStrings.LowerLine;
      return Ref<IKivProgressControl>(progress);
    });
    std::string error;
    Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRoot(Ref<IScanRoots>(fRoots), file, error);
    SetProgressControlCreator(nullptr);
    EXPECT_NE(progress->Caption.find("Reading ncdu scan file | " + file), std::string::npos) << progress->Caption;
    EXPECT_EQ(progress->Closed, 1);
    ASSERT_FALSE(progress->Positions.empty());
    if (cancel) {
      EXPECT_FALSE(root);
      EXPECT_EQ(error, "");
      EXPECT_EQ(progress->Positions.size(), 1u);
      continue;
    }
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(NcduJsonVT(V::vt_Files)), 5000);
    EXPECT_TRUE(std::is_sorted(progress->Positions.begin(), progress->Positions.end()));
    EXPECT_GT(progress->Positions.back(), 900);
    EXPECT_LE(progress->Positions.back(), 1000);
    EXPECT_GE(progress->Positions.size(), 9u);
  }
  // Only the read root is left among the roots.
  int roots = 0;
  for (auto e = Ref<IScanRoots>(fRoots)->GetEnumerator(); e && e->MoveNext();) ++roots;
  EXPECT_EQ(roots, 1);
}

TEST_F(NcduJsonTest, BadFilesAreRefusedWithTheByteOffset) {
  const std::string head = R"([1,2,{"progname":"ncdu"},)";
  struct {
    const char* Name;
    std::string Text;
    const char* Message;
  } cases[] = {
      {"empty", "", "byte 0"},
      {"truncated", head + R"([{"name":"/t"},{"name":"f","asize":1})", "end of input"},
      {"wrong major", R"([2,0,{},[{"name":"/t"}]])", "major version 2"},
      {"no metadata", R"([1,0,[{"name":"/t"}]])", "array where the format has none"},
      {"folder without info", head + R"([{"name":"/t"},[[{"name":"x"}]]]])", "no info object"},
      {"empty folder array", head + R"([{"name":"/t"},[]]])", "without its info object"},
      {"tree without info", head + R"([[{"name":"x"}]]])", "no info object"},
      {"tree is a file", head + R"({"name":"/t"}])", "no folder"},
      {"negative size", head + R"([{"name":"/t"},{"name":"f","asize":-1}]])", "below zero"},
      {"huge size", head + R"([{"name":"/t"},{"name":"f","asize":18446744073709551615}]])", "overflows"},
      {"sum overflows", head + R"([{"name":"/t"},{"name":"f","asize":9223372036854775807},{"name":"g","asize":1}]])",
       "overflow"},
      {"slash in name", head + R"([{"name":"/t"},{"name":"a/b","asize":1}]])", "\"/\""},
      {"NUL in name", head + R"([{"name":"/t"},{"name":"a\u0000b","asize":1}]])", "NUL"},
      {"no name", head + R"([{"name":"/t"},{"asize":1}]])", "without a name"},
      {"fraction", head + R"([{"name":"/t"},{"name":"f","asize":1.5}]])", "fraction"},
      {"long string", head + R"([{"name":")" + std::string(70000, 'x') + "\"}]]", "longer than"},
      {"content after the end", R"([1,0,{},[{"name":"/t"}]] x)", "end of input is expected"},
      {"leading zero", head + R"([{"name":"/t"},{"name":"f","asize":01}]])", "leading zero"},
      {"lone surrogate", head + R"([{"name":"/t\ud800"}]])", "surrogate"},
      {"raw line break in a name", head + "[{\"name\":\"/t\n\"}]]", "control character"},
      {"misspelt literal", head + R"([{"name":"/t","read_error":ture}]])", "invalid literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), c.Text, "bad.json", error);
    EXPECT_FALSE(root);
    EXPECT_NE(error.find("at byte "), std::string::npos) << error;
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_EQ(fRoots->Count(), 0) << "a refused file leaves no root behind";
  }
}

TEST_F(NcduJsonTest, DeepNestingAndAHugeStringAreRefusedInBoundedMemory) {
  const std::string head = R"([1,2,{"progname":"ncdu"},[{"name":"/t"},)";
  std::string deep = head;
  for (int i = 0; i < 100000; ++i) deep += R"([{"name":"d"},)";
  deep += R"({"name":"f","asize":1})";
  for (int i = 0; i < 100000; ++i) deep += "]";
  deep += "]]";
  // A 1 GB string through a pipe: the reader stops at the cap and never holds the rest.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::signal(SIGPIPE, SIG_IGN);
  uint64_t written = 0;
  std::thread writer([&] {
    std::string chunk = head + R"({"name":")";
    const std::string filler(1 << 16, 'x');
    while (written < (1ull << 30)) {
      ssize_t n = ::write(pipeEnds[1], chunk.data(), chunk.size());
      if (n <= 0) break;
      written += static_cast<uint64_t>(n);
      chunk = filler;
    }
    ::close(pipeEnds[1]);
  });
  const std::string huge = "/proc/self/fd/" + std::to_string(pipeEnds[0]);
  std::string error;
  TNcduLimits limits;
  limits.MaxUnwrittenPathBytes = 64ull << 20;
  EXPECT_FALSE(TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), deep, "deep.json", error, limits));
  EXPECT_NE(error.find("nest deeper"), std::string::npos) << error;
  EXPECT_FALSE(TNcduJsonReader::ReadRoot(Ref<IScanRoots>(fRoots), huge, error));
  ::close(pipeEnds[0]);
  writer.join();
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
  EXPECT_LT(written, 1ull << 30) << "the reader stopped early";
  EXPECT_EQ(fRoots->Count(), 0);
}

// Mutated files through the reader: each is read as a root with sane totals or refused with the
// byte offset, and a refusal leaves no root. The number of rounds comes from
// KIV_NCDU_FUZZ_ITERATIONS (a fixed seed, so the run is the same every time).
TEST_F(NcduJsonTest, MutatedFilesAreReadOrRefusedWithTheByteOffset) {
  static const char* const kPieces[] = {
      "[",          "]",           "{",        "}",         ",",           ":",          "\"",
      "\\",         "\\u0000",     "\\ud800",  "\"name\":", "\"asize\":",  "\"dsize\":", "\"ino\":",
      "\"hlnkc\":true", "\"nlink\":", "\"read_error\":true", "\"excluded\":\"otherfs\"", "\"dev\":",
      "-1",         "18446744073709551615", "9223372036854775807", "1e308", "1.5", "null", "true",
      "/",          "\xFF",        "\xC3\xA4", "",          "0",           "[{\"name\":\"d\"},", "]]"};
  const std::vector<std::string> seeds = {
      R"([1,0,{"progname":"tool","progver":"2.5","timestamp":1700000000},
[{"name":"/nowhere/top","dev":7},
 [{"name":"x"},
  {"name":"l1","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3},
  {"name":"l2","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3}],
 [{"name":"y","read_error":true},{"name":"l3","asize":10,"dsize":4096,"ino":5,"hlnkc":true,"nlink":3}],
 {"name":"other","excluded":"otherfs"},
 {"name":"f","asize":1,"dsize":512,"mtime":1600000000,"uid":0,"gid":0,"mode":33188}]])",
      R"([1,2,{"progname":"ncdu","progver":"1.19"},[{"name":"/t","asize":4096,"dsize":4096,"dev":1,"ino":2},
[{"name":"a","asize":4096},[{"name":"b"},{"name":"data","asize":20000,"dsize":20480}]],
{"name":"s","asize":1048576,"dsize":0,"notreg":true}]])",
      R"([1,0,{},[{"name":"/"}]])"};
  long iterations = 2000;
  if (const char* text = std::getenv("KIV_NCDU_FUZZ_ITERATIONS")) iterations = std::strtol(text, nullptr, 10);
  std::mt19937 random(20261219);
  int read = 0;
  for (long i = 0; i < iterations; ++i) {
    const std::string text = test::MutateText(random, seeds[i % seeds.size()], kPieces, seeds, 4096);
    SCOPED_TRACE(::testing::PrintToString(text));
    std::string error;
    Ref<IHierarchicalRoot> root = TNcduJsonReader::ReadRootFromText(Ref<IScanRoots>(fRoots), text, "fuzz.json", error);
    if (!root) {
      ASSERT_NE(error.find("at byte "), std::string::npos) << error;
      ASSERT_EQ(fRoots->Count(), 0);
      continue;
    }
    ++read;
    for (const auto& [path, t] : Totals(root)) {
      EXPECT_GE(t.Size, 0) << path;
      EXPECT_GE(t.Allocated, 0) << path;
      EXPECT_GE(t.Files, 0) << path;
      EXPECT_GE(t.Folders, 0) << path;
    }
    fRoots->Remove(root);
    root = nullptr;
    ASSERT_EQ(fRoots->Count(), 0);
    if (HasFailure()) break;
  }
  // The mutations must leave some files readable, or the test only ever meets the first error.
  EXPECT_GT(read, 0);
}

} // namespace
} // namespace kiv
