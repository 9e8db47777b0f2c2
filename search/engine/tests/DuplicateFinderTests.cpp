// The duplicate finder over real temporary trees: files grouped by content in one or two passes,
// byte-wise confirmation against a digest collision, hard links, folders and unique files.
#include "testsupport/Kiv.Test.Search.h"

#include "search/engine/Search.Duplicates.h"
#include "search/engine/Search.Results.h"

#include "lib/core/Kiv.HashUtils.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <unistd.h>

namespace kiv {
namespace {

using namespace search_test;
using TGroups = std::vector<std::vector<std::string>>;

constexpr size_t MiB = 1024 * 1024;

void DuplicateFinderWriteBytes(const std::string& pPath, const std::string& pBytes) {
  fs::create_directories(fs::path(pPath).parent_path());
  std::ofstream out(pPath, std::ios::binary);
  out << pBytes;
}

// A file of pSize bytes of a pattern, with the byte at pChangeAt (when within) changed.
void WritePattern(const std::string& pPath, size_t pSize, size_t pChangeAt = std::string::npos) {
  std::string bytes(pSize, '\0');
  for (size_t i = 0; i < pSize; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  if (pChangeAt < pSize) bytes[pChangeAt] = '#';
  DuplicateFinderWriteBytes(pPath, bytes);
}

std::string FromHex(const std::string& pHex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < pHex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(pHex.substr(i, 2), nullptr, 16)));
  return bytes;
}

class DuplicateFinder : public ::testing::Test {
protected:
  DuplicateFinder() : fDir("kiv-dupes"), fRoot(fDir.Path()) {
    UseContentDuplicateSearch(Options());
    Options().SetDuplicatesSearchChecksumMethod(TMetaDataHelper::FromViewType(TViewType::vt_MD5));
    Options().SetDuplicatesSmallCheckSumSize(20971520);
    fSetup.SetPaths({fRoot});
    ResultList()->Clear();
  }
  static Ref<THierarchicalObjectList> ResultList() {
    return TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::DuplicatesSearch());
  }
  TFileSearchOptions& Options() { return fSetup.Options(); }
  std::string P(const std::string& pRelative) const { return fRoot + "/" + pRelative; }

  // Every published group as its members' paths below the root, sorted, with its name first
  // when pWithNames.
  TGroups Run(bool pWithNames = false) {
    fSearch = fSetup.Run();
    TGroups groups;
    for (const Ref<IHierarchicalObject>& group : ResultList()->ToArray()) {
      std::vector<std::string> members;
      if (auto parent = Query<IHierarchicalParent>(group))
        for (const Ref<IHierarchicalObject>& child : parent->GetChildren()) {
          std::string path = child->GetFullPath();
          if (path.size() > 1 && path.back() == '/') path.pop_back();
          members.push_back(path.substr(fRoot.size() + 1));
        }
      std::sort(members.begin(), members.end());
      if (pWithNames) members.insert(members.begin(), group->GetObjectName());
      groups.push_back(members);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
  }
  Ref<IHierarchicalObject> Member(const std::string& pRelative) {
    for (const Ref<IHierarchicalObject>& group : ResultList()->ToArray())
      if (auto parent = Query<IHierarchicalParent>(group))
        for (const Ref<IHierarchicalObject>& child : parent->GetChildren())
          if (child->GetFullPath() == P(pRelative)) return child;
    return nullptr;
  }

  test::TTempDir fDir;
  std::string fRoot;
  TSearchSetup fSetup;
  Ref<TSearch> fSearch;
};

TEST_F(DuplicateFinder, EqualContentGroupsAndEverythingElseStaysOut) {
  WritePattern(P("a/one.txt"), 5000);
  WritePattern(P("b/two.bin"), 5000);
  WritePattern(P("b/same-size-other-bytes"), 5000, 4999);
  WritePattern(P("c/other-size"), 4000);
  DuplicateFinderWriteBytes(P("empty1"), "");
  DuplicateFinderWriteBytes(P("empty2"), "");
  // Around the first block, which is keyed before anything is hashed further.
  WritePattern(P("d/block1"), 4096);
  WritePattern(P("d/block2"), 4096);
  WritePattern(P("d/block-last-byte"), 4096, 4095);
  WritePattern(P("e/past1"), 4097);
  WritePattern(P("e/past2"), 4097);
  WritePattern(P("e/past-block-byte"), 4097, 4096);
  EXPECT_EQ(Run(), (TGroups{{"a/one.txt", "b/two.bin"}, {"d/block1", "d/block2"}, {"e/past1", "e/past2"}}));
}

TEST_F(DuplicateFinder, ALinkIsNoCopyOfItsTarget) {
  WritePattern(P("a"), 5000);
  WritePattern(P("b"), 5000);
  ASSERT_EQ(symlink(P("a").c_str(), P("link-to-a").c_str()), 0);
  // A link whose own length is that of the files.
  WritePattern(P("c"), 38);
  WritePattern(P("d"), 38);
  ASSERT_EQ(symlink("./c-is-not-this-one-but-the-name-is-38", P("l38").c_str()), 0);
  EXPECT_EQ(Run(), (TGroups{{"a", "b"}, {"c", "d"}}));
  EXPECT_TRUE(TSearchSetup::ScanErrors(fSearch).empty());
}

TEST_F(DuplicateFinder, TheFirstPassReadsTwentyMiBAndTheSecondConfirmsLongerFiles) {
  // At the read length the files are hashed whole at once; longer ones need equal first parts
  // and then equal wholes.
  WritePattern(P("at/x1"), 20 * MiB);
  WritePattern(P("at/x2"), 20 * MiB);
  WritePattern(P("long/y1"), 30 * MiB);
  WritePattern(P("long/y2"), 30 * MiB);
  WritePattern(P("long/first-byte"), 30 * MiB, 0);
  WritePattern(P("long/last-byte"), 30 * MiB, 30 * MiB - 1);
  EXPECT_EQ(Run(), (TGroups{{"at/x1", "at/x2"}, {"long/y1", "long/y2"}}));
  // The MD5 column shows the digest of the whole file, never the first pass's part.
  Ref<IHierarchicalObject> member = Member("long/y1");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_MD5)),
            THashUtils::Calculate(P("long/y1"), THashType::ht_md5, true));
}

TEST_F(DuplicateFinder, FilesThatDifferOnlyLateOrInAMiddleChunkSplitThere) {
  // Well past the first read and the chunks after it, so that sets split after many equal bytes.
  const size_t size = 3 * MiB + 100;
  const size_t middle = 2 * MiB + 5;
  constexpr size_t same = std::string::npos;
  struct TFile {
    const char* Name;
    size_t Size;
    size_t ChangeAt;
    char Byte;
  } files[] = {
      // Three of one size, one differing in its last byte.
      {"three/x1", size, same, 0}, {"three/x2", size, same, 0}, {"three/x3-last-byte", size, size - 1, '#'},
      // Two of another, differing in a middle chunk only.
      {"pair/y1", size + 1, same, 0}, {"pair/y2-middle", size + 1, middle, '#'},
      // Four that split into two groups in a middle chunk, each with the digest of its own bytes.
      {"four/p1", size + 2, middle + 7, '1'}, {"four/p2", size + 2, middle + 7, '1'},
      {"four/q1", size + 2, middle + 7, '2'}, {"four/q2", size + 2, middle + 7, '2'},
  };
  for (const TFile& file : files) {
    WritePattern(P(file.Name), file.Size);
    if (file.ChangeAt == same) continue;
    std::fstream out(P(file.Name), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(file.ChangeAt));
    out.put(file.Byte);
  }
  EXPECT_EQ(Run(), (TGroups{{"four/p1", "four/p2"}, {"four/q1", "four/q2"}, {"three/x1", "three/x2"}}));
  for (const char* name : {"four/p1", "four/p2", "four/q1", "four/q2", "three/x1", "three/x2"}) {
    Ref<IHierarchicalObject> member = Member(name);
    ASSERT_TRUE(member) << name;
    EXPECT_EQ(member->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_MD5)),
              THashUtils::Calculate(P(name), THashType::ht_md5, true))
        << name;
  }
  EXPECT_NE(THashUtils::Calculate(P("four/p1"), THashType::ht_md5, true), THashUtils::Calculate(P("four/q1"), THashType::ht_md5, true));
  EXPECT_TRUE(TSearchSetup::ScanErrors(fSearch).empty());
}

TEST_F(DuplicateFinder, ManyFilesOfOneSizeGroupAsOneAndTheOneThatDiffersLateStaysOut) {
  // Many files of one size, read in several chunks after the first read.
  constexpr int copies = 70;
  const size_t size = 700 * 1024;
  TGroups expected(1);
  for (int i = 0; i < copies; ++i) {
    const std::string name = "many/f" + std::to_string(100 + i);
    WritePattern(P(name), size);
    expected[0].push_back(name);
  }
  WritePattern(P("many/last-byte"), size, size - 1);
  EXPECT_EQ(Run(), expected);
  EXPECT_TRUE(TSearchSetup::ScanErrors(fSearch).empty());
}

TEST_F(DuplicateFinder, MoreFilesOfOneSizeThanFitSideBySideStillSplitWhereTheyDiffer) {
  // So many that their chunks after the first read are not held side by side.
  constexpr int copies = 257;
  const size_t size = 4096 + 65536 + 10;
  TGroups expected(1);
  for (int i = 0; i < copies; ++i) {
    const std::string name = "many/f" + std::to_string(1000 + i);
    WritePattern(P(name), size);
    expected[0].push_back(name);
  }
  for (const auto& [name, at] : {std::pair<const char*, size_t>{"many/head", 10}, {"many/middle", 5000}, {"many/last", size - 1}})
    WritePattern(P(name), size, at);
  EXPECT_EQ(Run(), expected);
  Ref<IHierarchicalObject> member = Member("many/f1000");
  ASSERT_TRUE(member);
  EXPECT_EQ(member->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_MD5)),
            THashUtils::Calculate(P("many/f1000"), THashType::ht_md5, true));
  EXPECT_TRUE(TSearchSetup::ScanErrors(fSearch).empty());
}

TEST_F(DuplicateFinder, FilesOfOneMD5DigestButOtherBytesNeverGroup) {
  // The published colliding pair of 128-byte blocks.
  const std::string first = FromHex(
      "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e488832571415a085125e8f7cdc99f"
      "d91dbdf280373c5bd8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0e99f33420f577ee8ce54b67080a80d1e"
      "c69821bcb6a8839396f9652b6ff72a70");
  const std::string second = FromHex(
      "d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f8955ad340609f4b30283e4888325f1415a085125e8f7cdc99f"
      "d91dbd7280373c5bd8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0e99f33420f577ee8ce54b67080280d1e"
      "c69821bcb6a8839396f965ab6ff72a70");
  DuplicateFinderWriteBytes(P("m1"), first);
  DuplicateFinderWriteBytes(P("m2"), second);
  DuplicateFinderWriteBytes(P("m1-copy"), first);
  ASSERT_NE(first, second);
  ASSERT_EQ(THashUtils::Calculate(P("m1"), THashType::ht_md5, true), THashUtils::Calculate(P("m2"), THashType::ht_md5, true));
  EXPECT_EQ(Run(), (TGroups{{"m1", "m1-copy"}}));
}

TEST_F(DuplicateFinder, HardLinksCountOncePerFileWhenIgnoredAndAsNamesOtherwise) {
  WritePattern(P("a"), 3000);
  ASSERT_EQ(link(P("a").c_str(), P("a-link").c_str()), 0);
  WritePattern(P("copy-of-a"), 3000);
  WritePattern(P("c"), 2000, 7);
  ASSERT_EQ(link(P("c").c_str(), P("c-link").c_str()), 0);
  struct TCase {
    bool Ignore;
    size_t Groups;
  } cases[] = {{true, 1}, {false, 2}};
  for (const TCase& c : cases) {
    Options().SetDuplicatesIgnoreHardLinks(c.Ignore);
    ResultList()->Clear();
    TGroups groups = Run();
    ASSERT_EQ(groups.size(), c.Groups) << c.Ignore;
    if (c.Ignore) {
      // A linked file still groups with its copy, under one of its names.
      ASSERT_EQ(groups[0].size(), 2u);
      EXPECT_EQ(groups[0][1], "copy-of-a");
      EXPECT_TRUE(groups[0][0] == "a" || groups[0][0] == "a-link");
    } else {
      EXPECT_EQ(groups, (TGroups{{"a", "a-link", "copy-of-a"}, {"c", "c-link"}}));
    }
  }
}

TEST_F(DuplicateFinder, EqualFoldersGroupWithoutTheirRepeatedSubFolders) {
  Options().SetDuplicatesSearchMode(TDuplicatesSearchMode::DuplicateFolders);
  Options().SetDuplicateSearchFilesAndFolders(TFilesFolders::ffFoldersOnly);
  for (const char* top : {"A", "B"}) {
    WritePattern(P(std::string(top) + "/x/f1"), 1000);
    WritePattern(P(std::string(top) + "/x/f2"), 1200);
    WritePattern(P(std::string(top) + "/g"), 700);
  }
  // An equal sub-folder elsewhere makes a group of its own with the two nested ones.
  WritePattern(P("C/x/f1"), 1000);
  WritePattern(P("C/x/f2"), 1200);
  WritePattern(P("C/h"), 10);
  EXPECT_EQ(Run(), (TGroups{{"A", "B"}, {"A/x", "B/x", "C/x"}}));
}

TEST_F(DuplicateFinder, UniqueFilesAreTheCandidatesWithoutDuplicate) {
  Options().SetDuplicatesSearchMode(TDuplicatesSearchMode::UniqueFiles);
  WritePattern(P("a"), 100);
  WritePattern(P("b"), 100);
  WritePattern(P("c"), 100, 3);
  WritePattern(P("d"), 321);
  DuplicateFinderWriteBytes(P("empty"), "");
  EXPECT_EQ(Run(true), (TGroups{{"Unique Files", "c", "d"}}));
  // When every candidate has a duplicate, there is no group.
  fs::remove(P("c"));
  fs::remove(P("d"));
  ResultList()->Clear();
  EXPECT_TRUE(Run().empty());
}

TEST(DuplicateKeys, AFileShorterThanItsSizeIsAnErrorAndKeysFollowTheCriteria) {
  test::TTempDir dir("kiv-dupes");
  const std::string path = dir.Path() + "/f";
  DuplicateFinderWriteBytes(path, "abc");
  TDuplicateKeyCalculator calculator({TMetaDataHelper::FromViewType(TViewType::vt_MD5)}, nullptr);
  EXPECT_EQ(calculator.GetMD5(path, 3, 0).ToString(), "900150983cd24fb0d6963f7d28e17f72");
  // Read as if it still had its listed size: the file shrank while it was hashed.
  EXPECT_THROW(calculator.GetMD5(path, 10, 0), EOSError);
  EXPECT_THROW(calculator.GetMD5(path, 2, 0), EOSError);
  // A first part covers exactly the read length.
  EXPECT_EQ(calculator.GetMD5(path, 3, 2).ToString(), "187ef4436122d1cc2f40dc2b92f0eba0");
}

TEST(DuplicateKeys, SimilarNamesDropCopyAndVersionMarks) {
  const std::pair<const char*, const char*> cases[] = {
      {"Report - Copy (2)", "Report"},          {"Holiday V2", "Holiday"}, {"Scan (1)", "Scan"},
      {"IMG_0042", "IMG"},                      {"Song - Artist (Live) V3", "Song - Artist"},
      {"20200101_123456", "20200101_123456"},   {"20200101_123456_1", "20200101_123456"},
      {"V2", "V2"}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(TDuplicateKeyCalculator::SimilarBaseName(name), expected) << name;
}

} // namespace
} // namespace kiv
