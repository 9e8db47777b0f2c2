#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"

#include "lib/settings/Kiv.Security.Privileges.h"
#include "scan/enumerators/tests/ListerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kiv {
namespace {

using namespace kiv::testing;
using F = THierarchicalEnumeratorFlag;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

THierarchicalEnumeratorOptions Options(THierarchicalEnumeratorFlags pFlags = {}) {
  return THierarchicalEnumeratorOptions::Create(pFlags, nullptr);
}

// The kinds of entries a scan meets, in a small tree.
class ListerNativeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(fTemp.Path().empty());
    fRoot = fTemp / "root";
    MakeFolder(fRoot);
    for (int i = 0; i < 20; ++i) MakeFile(fRoot + "/f" + std::to_string(i), static_cast<size_t>(i) * 1000 + (i % 3));
    MakeFile(fRoot + "/.hidden", 10);
    MakeFolder(fRoot + "/empty");
    MakeFolder(fRoot + "/sub");
    MakeFile(fRoot + "/sub/a.txt", 5);
    MakeFile(fRoot + "/sub/b.bin", 100000);
    MakeFolder(fRoot + "/sub/nested");
    MakeFile(fRoot + "/sub/nested/deep.txt", 4097);
    MakeSparseFile(fRoot + "/sparse.img", 8 << 20, 4096);
    MakeFile(fRoot + "/hl1", 9000);
    MakeHardLink(fRoot + "/hl1", fRoot + "/sub/hl2");
    MakeHardLink(fRoot + "/hl1", fRoot + "/hl3");
    MakeLink("f1", fRoot + "/link-file");
    MakeLink(fRoot + "/sub", fRoot + "/link-dir");
    MakeLink("nowhere", fRoot + "/dangling");
    // Names that are no UTF-8 keep their bytes.
    MakeFile(fRoot + "/bad-\xff\xfe-\xe9", 3);
    MakeFolder(fRoot + "/\xc3\x28-folder");
    MakeFile(fRoot + "/\xc3\x28-folder/inside", 77);
  }

  TListerTempFolder fTemp;
  std::string fRoot;
};

TEST_F(ListerNativeTest, WalkMatchesFind) {
  TListing expected = FindListing(fRoot, false);
  ASSERT_GT(expected.size(), 30u);
  EXPECT_EQ(EnumeratorListing(Make<TNTApiEnumerator>(fRoot, Options()), fRoot), expected);
  EXPECT_TRUE(expected.count("\xc3\x28-folder/inside"));

  // Hard links share the allocation of their file.
  TListing tracked = FindListing(fRoot, true);
  EXPECT_EQ(tracked["hl1"].Links, 3);
  EXPECT_EQ(EnumeratorListing(Make<TNTApiEnumerator>(fRoot, Options({F::heoTrackHardLinksAndADS})), fRoot), tracked);
}

// A generated tree (make-tree) named by KIV_LISTER_TREE, compared entry by entry.
TEST(ListerGeneratedTree, WalkMatchesFind) {
  const char* tree = getenv("KIV_LISTER_TREE");
  if (!tree || !*tree) GTEST_SKIP() << "KIV_LISTER_TREE names no tree";
  std::string root = tree;
  for (bool tracking : {false, true}) {
    SCOPED_TRACE(tracking ? "tracking links" : "plain");
    TListing expected = FindListing(root, tracking);
    auto flags = tracking ? THierarchicalEnumeratorFlags{F::heoTrackHardLinksAndADS} : THierarchicalEnumeratorFlags{};
    TListing listed = EnumeratorListing(Make<TNTApiEnumerator>(root, Options(flags)), root);
    EXPECT_EQ(listed.size(), expected.size());
    size_t differences = 0;
    for (const auto& [path, entry] : expected) {
      auto it = listed.find(path);
      if (it == listed.end() || !(it->second == entry)) {
        if (++differences <= 10) ADD_FAILURE() << path << ": find " << entry << ", lister "
                                               << (it == listed.end() ? std::string("missing") : ::testing::PrintToString(it->second));
      }
    }
    EXPECT_EQ(differences, 0u);
  }
}

TEST_F(ListerNativeTest, LegacyWalkMatchesFind) {
  TListing expected = FindListing(fRoot, false);
  TListing listed = EnumeratorListing(Make<TFileSystemEnumerator>(fRoot, Options()), fRoot);
  ASSERT_EQ(listed.size(), expected.size());
  for (auto& [path, entry] : listed) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(expected.count(path));
    EXPECT_EQ(entry, expected[path]);
  }
}

TEST_F(ListerNativeTest, EntryFactsOfSparseFilesLinksAndHiddenNames) {
  struct statx sparse {};
  ASSERT_EQ(statx(AT_FDCWD, (fRoot + "/sparse.img").c_str(), 0, STATX_BLOCKS | STATX_SIZE, &sparse), 0);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "native");
    Ref<IHierarchicalEnumerator> e = legacy ? Ref<IHierarchicalEnumerator>(Make<TFileSystemEnumerator>(fRoot, Options()))
                                            : Ref<IHierarchicalEnumerator>(Make<TNTApiEnumerator>(fRoot, Options()));
    std::map<std::string, TAttributes> attributes;
    while (e->Next()) {
      attributes[e->GetObjectName()] = e->GetAttributes();
      if (e->GetObjectName() == "sparse.img") {
        EXPECT_EQ(e->GetSize(), 8 << 20);
        EXPECT_EQ(e->GetAllocated(), static_cast<int64_t>(sparse.stx_blocks) * 512);
      }
      // A link to a folder the rules do not follow is no folder of the scan.
      if (e->GetObjectName() == "link-dir") {
        EXPECT_EQ(e->GetFullPath(), fRoot + "/link-dir");
        EXPECT_FALSE(e->IsFolder());
        EXPECT_EQ(e->GetChildHierarchicalEnumerator(), nullptr);
      }
    }
    EXPECT_TRUE(attributes["sparse.img"].Contains(TAttributes::Sparse));
    EXPECT_FALSE(attributes["sparse.img"].Contains(TAttributes::Compressed));
    EXPECT_TRUE(attributes[".hidden"].Contains(TAttributes::Hidden));
    EXPECT_TRUE(attributes["link-dir"].Contains(TAttributes::ReparsePoint));
    EXPECT_FALSE(attributes["link-dir"].Contains(TAttributes::Directory));
    EXPECT_TRUE(attributes["dangling"].Contains(TAttributes::ReparsePoint));
    EXPECT_FALSE(attributes["dangling"].Contains(TAttributes::Directory));
    EXPECT_TRUE(attributes["empty"].Contains(TAttributes::Directory));
    EXPECT_FALSE(attributes["hl1"].Contains(TAttributes::StreamsOrHardlinks)) << "links are counted only when tracked";
    EXPECT_FALSE(attributes.count(".") || attributes.count(".."));
  }
}

TEST_F(ListerNativeTest, TrackedHardLinksAndNamedStreamsMarkTheEntry) {
  bool streams = AddStream(fRoot + "/f5", "kiv", "0123456789");
  bool folderStreams = AddStream(fRoot + "/empty", "kiv", "x");
  // An attribute outside the "user." names is no named stream.
  bool otherAttribute = setxattr((fRoot + "/f7").c_str(), "trusted.kiv", "x", 1, 0) == 0;
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "native");
    auto options = Options({F::heoTrackHardLinksAndADS});
    Ref<IHierarchicalEnumerator> e = legacy ? Ref<IHierarchicalEnumerator>(Make<TFileSystemEnumerator>(fRoot, options))
                                            : Ref<IHierarchicalEnumerator>(Make<TNTApiEnumerator>(fRoot, options));
    while (e->Next()) {
      std::string name = e->GetObjectName();
      int64_t links = e->GetPlainValue(VT(TViewType::vt_Hardlinks));
      bool marked = e->GetAttributes().Contains(TAttributes::StreamsOrHardlinks);
      bool listsLinks = false;
      for (const TMetaData& column : e->GetSupportedMetaData()) listsLinks |= column == VT(TViewType::vt_Hardlinks);
      EXPECT_EQ(listsLinks, !e->IsFolder()) << name << ": only entries that are no folders have a link count to keep";
      if (name == "hl1" || name == "hl3") {
        EXPECT_EQ(links, 3);
        EXPECT_TRUE(marked);
        struct stat st {};
        ASSERT_EQ(::stat((fRoot + "/" + name).c_str(), &st), 0);
        if (!legacy) {
          EXPECT_EQ(e->GetAllocated(), static_cast<int64_t>(st.st_blocks) * 512 / 3) << "one third for each link";
        }
      } else if (name == "dangling") {
        EXPECT_FALSE(marked) << "a link carries no named streams";
      } else if (name == "f5" && streams) {
        EXPECT_EQ(links, 1);
        EXPECT_TRUE(marked) << "a named stream marks the entry";
      } else if (name == "sub") {
        EXPECT_EQ(links, 1) << "a folder's link count is no hard link";
        EXPECT_FALSE(marked);
      } else if (name == "empty" && folderStreams) {
        EXPECT_TRUE(marked) << "a named stream marks a folder too";
      } else if (name == "f7") {
        EXPECT_FALSE(marked) << (otherAttribute ? "with a trusted attribute" : "");
      }
    }
  }
}

TEST_F(ListerNativeTest, ListsAgainAfterTheEndAndEmptyFoldersHaveNoEntries) {
  auto e = Make<TNTApiEnumerator>(fRoot + "/sub", Options());
  std::multiset<std::string> first, second;
  while (e->Next()) first.insert(e->GetObjectName());
  EXPECT_FALSE(e->HasCurrentEntry());
  while (e->Next()) second.insert(e->GetObjectName());
  EXPECT_EQ(first, (std::multiset<std::string>{"a.txt", "b.bin", "hl2", "nested"}));
  EXPECT_EQ(first, second);

  EXPECT_FALSE(Make<TNTApiEnumerator>(fRoot + "/empty", Options())->Next());
  EXPECT_FALSE(Make<TFileSystemEnumerator>(fRoot + "/empty/", Options())->Next());
}

TEST_F(ListerNativeTest, ListingsSpanSeveralBatches) {
  // Long names fill a 32 KiB batch after a few hundred entries.
  std::string folder = fRoot + "/many";
  MakeFolder(folder);
  std::set<std::string> made;
  for (int i = 0; i < 700; ++i) {
    std::string name = std::to_string(i) + "-" + std::string(200, 'n');
    MakeFile(folder + "/" + name, 0);
    made.insert(name);
  }
  auto e = Make<TNTApiEnumerator>(folder, Options());
  std::set<std::string> listed;
  while (e->Next()) EXPECT_TRUE(listed.insert(e->GetObjectName()).second);
  EXPECT_EQ(listed, made);
}

// A listing that goes no deeper reads the entries of a large batch ahead on several threads; its
// entries, links and sparse files among them, have the facts find gives, over several batches.
TEST_F(ListerNativeTest, AListingThatGoesNoDeeperDescribesLargeFoldersAsFindDoes) {
  std::string folder = fRoot + "/many";
  MakeFolder(folder);
  // Names long enough for several batches: the first is described as it is gone through, the
  // later ones ahead.
  const std::string padding(60, 'p');
  for (int i = 0; i < 3000; ++i) MakeFile(folder + "/f" + std::to_string(i) + padding, static_cast<size_t>(i) * 37 % 9000);
  MakeSparseFile(folder + "/sparse.img", 8 << 20, 4096);
  MakeHardLink(fRoot + "/hl1", folder + "/hl4");
  MakeLink("f1", folder + "/link-file");
  MakeLink(fRoot + "/sub", folder + "/link-dir");
  MakeLink("nowhere", folder + "/dangling");
  for (bool tracking : {false, true}) {
    THierarchicalEnumeratorFlags flags{F::heoNoRecursive};
    if (tracking) flags.Include(F::heoTrackHardLinksAndADS);
    TListing expected = FindListing(fRoot, tracking);
    ASSERT_GT(expected.size(), 3030u);
    TListing listed = EnumeratorListing(Make<TNTApiEnumerator>(fRoot, Options(flags)), fRoot);
    EXPECT_EQ(listed, expected) << tracking;
    // Dates too: the same as a plain listing's.
    std::map<std::string, uint64_t> plainDates, aheadDates;
    for (auto [into, options] : {std::pair{&plainDates, Options()}, std::pair{&aheadDates, Options(flags)}}) {
      auto e = Make<TNTApiEnumerator>(folder, options);
      while (e->Next()) (*into)[e->GetObjectName()] = e->GetLastChangeDate().ToUInt64();
    }
    EXPECT_EQ(aheadDates.size(), 3005u);
    EXPECT_EQ(aheadDates, plainDates);
  }
}

// The next batches of such a listing are read while the current one is gone through: the entries
// come in the order of a plain listing, each once, however the listing is left and begun again,
// with one batch ahead and with more batches ahead than are kept waiting.
TEST_F(ListerNativeTest, AListingThatGoesNoDeeperReadsTheNextBatchMeanwhile) {
  auto listing = [](const Ref<TNTApiEnumerator>& pEnumerator, size_t pAtMost) {
    std::vector<std::pair<std::string, int64_t>> entries;
    while (entries.size() < pAtMost && pEnumerator->Next())
      entries.emplace_back(pEnumerator->GetObjectName(), pEnumerator->GetSize());
    return entries;
  };
  struct TFolder {
    const char* Name;
    int Files;
    size_t Padding; // of each name: 150 makes a batch of about 750 entries
  };
  for (const TFolder& f : {TFolder{"two batches", 5000, 0}, TFolder{"nine batches", 6500, 150}}) {
    std::string folder = fRoot + "/" + f.Name;
    MakeFolder(folder);
    const std::string padding(f.Padding, 'p');
    for (int i = 0; i < f.Files; ++i)
      MakeFile(folder + "/file-" + std::to_string(i) + padding + ".dat", static_cast<size_t>(i) % 700);
    auto plain = listing(Make<TNTApiEnumerator>(folder, Options()), SIZE_MAX);
    ASSERT_EQ(plain.size(), static_cast<size_t>(f.Files)) << f.Name;
    const THierarchicalEnumeratorFlags flags{F::heoNoRecursive};
    struct TCase {
      const char* Name;
      size_t StopAfter; // entries read before the listing is left; SIZE_MAX: to its end
      bool Reset;       // left by Reset instead of listed again at once
    };
    for (const TCase& c : {TCase{"twice to the end", SIZE_MAX, false}, TCase{"left in its first batch", 10, false},
                           TCase{"left in a later batch", 4000, false}, TCase{"reset in a later batch", 4000, true},
                           TCase{"reset in its first batch", 10, true}}) {
      auto e = Make<TNTApiEnumerator>(folder, Options(flags));
      auto first = listing(e, c.StopAfter);
      EXPECT_EQ(first, std::vector(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(first.size())))
          << f.Name << ", " << c.Name;
      if (c.Reset) e->Reset(flags);
      // Listed again from the start: after its end, a reset or a listing left midway the same entries.
      if (c.StopAfter == SIZE_MAX || c.Reset) {
        EXPECT_EQ(listing(e, SIZE_MAX), plain) << f.Name << ", " << c.Name;
      }
    }
    // Dropped while the next batches are read: the readers are waited for (the sanitizers check the rest).
    for (size_t stop : {size_t{1}, size_t{1500}, static_cast<size_t>(f.Files - 1)}) {
      EXPECT_EQ(listing(Make<TNTApiEnumerator>(folder, Options(flags)), stop).size(), stop) << f.Name;
    }
  }
}

TEST_F(ListerNativeTest, EntriesGoneAfterTheBatchWasReadAreSkipped) {
  auto e = Make<TNTApiEnumerator>(fRoot + "/sub", Options());
  ASSERT_TRUE(e->Next());
  std::string kept = e->GetObjectName();
  for (const char* name : {"a.txt", "b.bin", "hl2"})
    if (kept != name) unlink((fRoot + "/sub/" + name).c_str());
  if (kept != "nested") {
    unlink((fRoot + "/sub/nested/deep.txt").c_str());
    rmdir((fRoot + "/sub/nested").c_str());
  }
  EXPECT_FALSE(e->Next()) << "only entries that still exist are reported";
}

// The child lister of the entry pName in pParent's listing, which stays open on it; null when
// the listing has no such entry or no child for it.
Ref<IHierarchicalEnumerator> ChildNamed(const Ref<IHierarchicalEnumerator>& pParent, const std::string& pName) {
  while (pParent->Next())
    if (pParent->GetObjectName() == pName) return pParent->GetChildHierarchicalEnumerator();
  return nullptr;
}

TEST_F(ListerNativeTest, AFolderRemovedBeforeItIsListed) {
  Ref<IHierarchicalEnumerator> parent = Make<TNTApiEnumerator>(fRoot + "/sub", Options());
  Ref<IHierarchicalEnumerator> child = ChildNamed(parent, "nested");
  ASSERT_TRUE(child);
  unlink((fRoot + "/sub/nested/deep.txt").c_str());
  rmdir((fRoot + "/sub/nested").c_str());
  try {
    child->Next();
    FAIL() << "the native lister reports the missing folder";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 3u);
  }
  // The legacy lister takes a missing folder for an empty one, whether named by its path or made
  // below its parent before it went.
  EXPECT_FALSE(Make<TFileSystemEnumerator>(fRoot + "/sub/nested", Options())->Next());
  MakeFolder(fRoot + "/sub/nested");
  Ref<IHierarchicalEnumerator> legacyParent = Make<TFileSystemEnumerator>(fRoot + "/sub", Options());
  Ref<IHierarchicalEnumerator> legacyChild = ChildNamed(legacyParent, "nested");
  ASSERT_TRUE(legacyChild);
  rmdir((fRoot + "/sub/nested").c_str());
  EXPECT_FALSE(legacyChild->Next());
}

// 0 when listing the folder raised access denied for both listers, named by its path and as a
// child of its parent's listing.
int ListUnreadable(const std::string& pFolder) {
  auto lister = [](bool pLegacy, const std::string& pPath) {
    return pLegacy ? Ref<IHierarchicalEnumerator>(Make<TFileSystemEnumerator>(pPath, Options()))
                   : Ref<IHierarchicalEnumerator>(Make<TNTApiEnumerator>(pPath, Options()));
  };
  for (bool legacy : {false, true}) {
    for (bool asChild : {false, true}) {
      Ref<IHierarchicalEnumerator> e, parent;
      try {
        if (asChild) {
          parent = lister(legacy, std::filesystem::path(pFolder).parent_path());
          e = ChildNamed(parent, std::filesystem::path(pFolder).filename());
        } else {
          e = lister(legacy, pFolder);
        }
      } catch (const Exception&) {
        return 7;
      }
      if (!e) return 5;
      try {
        e->Next();
        return legacy ? 2 : 1;
      } catch (const EOSError& error) {
        if (error.ErrorCode != 5) return legacy ? 4 : 3;
        if (error.Message().find(pFolder) == std::string::npos) return 6;
      }
    }
  }
  return 0;
}


TEST_F(ListerNativeTest, AnUnreadableFolderRaisesAccessDenied) {
  // Root reads everything: an unprivileged user in a child process meets the lock, and must reach
  // the folder that holds it, which a private temporary folder (0700, as CI gives each run) would
  // hide; the tree goes to /tmp then.
  const bool root = geteuid() == 0;
  test::TTempDir reachable("kiv-listers",
                           root && !test::OthersMayPass(std::filesystem::temp_directory_path()) ? "/tmp" : "");
  ASSERT_TRUE(reachable.Valid());
  std::string folder = reachable.File("locked");
  MakeFolder(folder);
  MakeFile(folder + "/secret", 1);
  ASSERT_EQ(chmod(folder.c_str(), 0), 0);
  if (!root) {
    EXPECT_EQ(ListUnreadable(folder), 0);
    return;
  }
  ASSERT_EQ(chmod(reachable.Path().c_str(), 0755), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    _exit(ListUnreadable(folder));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ListerNativeTest, ForcedSignInsFailAndOnlyRootsAskForTheBackupPrivilege) {
  // No sign-in is stored on this platform.
  for (bool legacy : {false, true}) {
    auto options = Options({F::heoForceUserImpersonation});
    Ref<IHierarchicalEnumerator> e = legacy ? Ref<IHierarchicalEnumerator>(Make<TFileSystemEnumerator>(fRoot, options))
                                            : Ref<IHierarchicalEnumerator>(Make<TNTApiEnumerator>(fRoot, options));
    try {
      e->Next();
      FAIL();
    } catch (const EOSError& error) {
      EXPECT_EQ(error.ErrorCode, 1326u);
      EXPECT_NE(error.Message().find(fRoot), std::string::npos);
    }
  }

  TPrivilege::SetNextBackupPrivilegeAttempt(0);
  auto root = Make<TNTApiEnumerator>(fRoot, Options({F::heoUseBackupPrivilege}));
  uint64_t next = TPrivilege::GetNextBackupPrivilegeAttempt();
  EXPECT_NE(next, 0u) << "a root asks for the privilege";
  TPrivilege::SetNextBackupPrivilegeAttempt(0);
  Make<TNTApiEnumerator>(fRoot + "/sub", THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege}, root));
  EXPECT_EQ(TPrivilege::GetNextBackupPrivilegeAttempt(), 0u) << "an enumerator below a root does not";
  EXPECT_TRUE(root->Next());
}

TEST_F(ListerNativeTest, TreesDeeperThanPathMax) {
  // Built by descriptor: the path of the deepest folder is longer than PATH_MAX.
  std::string name(200, 'd');
  std::string deepPath = fRoot + "/deep";
  MakeFolder(deepPath);
  int fd = open(deepPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    deepPath += "/" + name;
  }
  int leaf = openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(leaf, 0);
  ASSERT_EQ(write(leaf, std::string(1234, 'z').data(), 1234), 1234);
  close(leaf);
  close(fd);
  ASSERT_GT(deepPath.size(), static_cast<size_t>(PATH_MAX));

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "native");
    Ref<IHierarchicalEnumerator> root =
        legacy ? Ref<IHierarchicalEnumerator>(Make<TFileSystemEnumerator>(fRoot + "/deep", Options()))
               : Ref<IHierarchicalEnumerator>(Make<TNTApiEnumerator>(fRoot + "/deep", Options()));
    std::string found;
    int64_t size = 0;
    WalkEnumerator(root, fRoot, [&](IHierarchicalEnumerator& e, const std::string&) {
      if (e.GetObjectName() == "leaf") {
        found = e.GetFullPath();
        size = e.GetSize();
      }
    });
    EXPECT_EQ(found, deepPath + "/leaf");
    EXPECT_EQ(size, 1234);
  }
  // The object itself, named by its long path.
  Ref<IHierarchicalEnumerator> object = TCustomNTApiEnumerator::CreateForObject(deepPath + "/leaf", Options());
  EXPECT_EQ(object->GetObjectName(), "leaf");
  EXPECT_EQ(object->GetSize(), 1234);
}

TEST_F(ListerNativeTest, SingleObjects) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "native");
    auto flags = legacy ? THierarchicalEnumeratorFlags{F::heoLegacy} : THierarchicalEnumeratorFlags{};
    Ref<IHierarchicalEnumerator> file = TCustomNTApiEnumerator::CreateForObject(fRoot + "/f3", Options(flags));
    EXPECT_EQ(dynamic_cast<TCustomNTApiEnumerator*>(file.Get()) == nullptr, legacy);
    EXPECT_EQ(file->GetObjectName(), "f3");
    EXPECT_EQ(file->GetSize(), 3000);
    EXPECT_EQ(file->GetFullPath(), fRoot + "/f3");
    EXPECT_FALSE(file->Next()) << "the object is the only entry";

    Ref<IHierarchicalEnumerator> folder = TCustomNTApiEnumerator::CreateForObject(fRoot + "/sub/", Options(flags));
    EXPECT_EQ(folder->GetObjectName(), "sub");
    EXPECT_TRUE(folder->IsFolder());
    EXPECT_EQ(folder->GetFullPath(), fRoot + "/sub/");

    Ref<IHierarchicalEnumerator> root = TCustomNTApiEnumerator::CreateForObject("/", Options(flags));
    EXPECT_TRUE(root->IsFolder());

    try {
      TCustomNTApiEnumerator::CreateForObject(fRoot + "/missing", Options(flags));
      FAIL();
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, 2u);
      EXPECT_NE(e.Message().find(fRoot + "/missing"), std::string::npos);
    }
  }
}

TEST_F(ListerNativeTest, ChildrenOfFoldersOnly) {
  auto e = Make<TNTApiEnumerator>(fRoot, Options());
  while (e->Next()) {
    std::string name = e->GetObjectName();
    Ref<IHierarchicalEnumerator> child = e->GetChildHierarchicalEnumerator();
    if (name == "sub" || name == "empty" || name == "\xc3\x28-folder") {
      ASSERT_TRUE(child) << name;
      EXPECT_EQ(dynamic_cast<TBaseHierarchicalEnumerator*>(child.Get())->GetEnumeratedPath(), fRoot + "/" + name + "/");
    } else {
      EXPECT_FALSE(child) << name << ": files and links that are not followed have no children";
    }
  }
}

// Child listers of both kinds hold their folder's descriptor, opened below their parent's, until
// they list it, up to a bound (at least 64, at most 1024 at one time): many children made before
// any lists (as a scan's queue holds them) all list their folders, the ones past the bound by
// path, and none leaves a descriptor behind.
TEST(ListerNativeChildren, ManyWaitingChildrenListAndLeaveNoDescriptor) {
  auto openDescriptors = [] {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  TListerTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  std::string root = temp / "wide";
  MakeFolder(root);
  constexpr int Folders = 1100;
  for (int i = 0; i < Folders; ++i) {
    MakeFolder(root + "/d" + std::to_string(i));
    MakeFile(root + "/d" + std::to_string(i) + "/f", static_cast<size_t>(i));
  }
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "native");
    size_t before = openDescriptors();
    {
      std::vector<Ref<IHierarchicalEnumerator>> children;
      Ref<IHierarchicalEnumerator> e = legacy ? Ref<IHierarchicalEnumerator>(Make<TFileSystemEnumerator>(root, Options()))
                                              : Ref<IHierarchicalEnumerator>(Make<TNTApiEnumerator>(root, Options()));
      while (e->Next())
        if (Ref<IHierarchicalEnumerator> child = e->GetChildHierarchicalEnumerator()) children.push_back(child);
      ASSERT_EQ(children.size(), static_cast<size_t>(Folders));
      size_t waiting = openDescriptors() - before;
      EXPECT_GE(waiting, 64u);
      EXPECT_LE(waiting, 1024u);
      int64_t files = 0, bytes = 0;
      for (const Ref<IHierarchicalEnumerator>& child : children) {
        while (child->Next()) {
          ++files;
          bytes += child->GetPlainValue(VT(TViewType::vt_Size));
        }
      }
      EXPECT_EQ(files, Folders);
      EXPECT_EQ(bytes, int64_t(Folders) * (Folders - 1) / 2);
    }
    EXPECT_EQ(openDescriptors(), before);
  }
}

} // namespace
} // namespace kiv
