#include "shell/namespace/Corvanel.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace kiv;

namespace {

struct TFlagCase {
  std::string Text;
  bool Expected;
};

template <class F>
void ExpectFlags(const std::vector<TFlagCase>& pCases, F pTest) {
  for (const auto& c : pCases) EXPECT_EQ(pTest(c.Text), c.Expected) << "input: " << c.Text;
}

} // namespace

TEST(ShellPathTests, IsFileSystemPath) {
  ExpectFlags({{"C:\\x", true},
               {"c:", true},
               {"\\\\srv\\sh", true},
               {"\\\\srv", true},
               {"/home", true},
               {"/", true},
               {"rel", false},
               {"rel/x", false},
               {"https://x/y", false},
               {"\\\\", false}},
              [](const std::string& p) { return IsFileSystemPath(p); });
}

TEST(ShellPathTests, HasProtocolPrefix) {
  ExpectFlags({{"C:\\x", false},
               {"\\\\?\\C:\\x", false},
               {"\\\\?\\UNC\\srv\\sh", false},
               {"ftp://host", true},
               {"\"ftp:host", true},
               {"ab:x", true},
               {":x", false},
               {"no colon", false},
               {"/a:b", false}},
              [](const std::string& p) { return HasProtocolPrefix(p); });
}

TEST(ShellPathTests, IsSearchMsPathAndHasFileExtension) {
  ExpectFlags({{"search-ms:query=x", true}, {"'  SEARCH-MS:x'", true}, {"  search-ms:x", true}, {"x search-ms:", false}},
              [](const std::string& p) { return IsSearchMsPath(p); });
  EXPECT_TRUE(HasFileExtension("a.ZIP", "zip"));
  EXPECT_TRUE(HasFileExtension("/a/b.zip/", ".zip"));
  EXPECT_FALSE(HasFileExtension("/a.zip/b", "zip"));
  EXPECT_TRUE(HasFileExtension("noext", ""));
  EXPECT_FALSE(HasFileExtension("a.txt", ""));
}

TEST(ShellPathTests, IsRemotePath) {
  ExpectFlags({{"\\\\srv\\sh\\a", true},
               {"\\\\srv", true},
               {"\\\\?\\UNC\\srv\\sh", true},
               {"/", false},
               {"/proc/self", false},
               {"X:\\a", false},
               {"rel", false}},
              [](const std::string& p) { return IsRemotePath(p); });
}

TEST(ShellPathTests, PathTextComparesNativePathsExactly) {
  EXPECT_TRUE(PathTextEquals("C:\\Temp", "c:\\TEMP"));
  EXPECT_TRUE(PathTextEquals("\\\\Srv\\Sh", "\\\\srv\\sh"));
  EXPECT_FALSE(PathTextEquals("/Temp", "/temp"));
  EXPECT_TRUE(PathTextStartsWith("C:\\Temp\\x", "c:\\temp"));
  EXPECT_FALSE(PathTextStartsWith("/Temp/x", "/temp"));
  EXPECT_EQ(ComparePathText("X:\\A", "x:\\a"), 0);
  EXPECT_GT(ComparePathText("C:\\B", "c:\\a"), 0);
  EXPECT_LT(ComparePathText("/B", "/a"), 0);
  EXPECT_LT(ComparePathText("/a", "/a/b"), 0);
  // Invalid bytes only equal themselves.
  EXPECT_NE(ComparePathText("/\xFF", "/\xFE"), 0);
}

TEST(ShellPathTests, FormatByteSize) {
  struct TCase {
    int64_t Size;
    bool KbStyle;
    std::string Text;
  };
  for (const auto& c : std::vector<TCase>{{-1, false, ""},
                                          {-5, true, ""},
                                          {0, false, "0 bytes"},
                                          {532, false, "532 bytes"},
                                          {1023, false, "1023 bytes"},
                                          {1340, false, "1.30 KB"},
                                          {23506, false, "22.9 KB"},
                                          {1024000, false, "0.97 MB"},
                                          {2400016, false, "2.28 MB"},
                                          {2400000000, false, "2.23 GB"},
                                          {INT64_MAX, false, "7.99 EB"},
                                          {0, true, "0 KB"},
                                          {1, true, "1 KB"},
                                          {1024, true, "1 KB"},
                                          {1025, true, "2 KB"},
                                          {1263616000, true, "1,234,000 KB"}})
    EXPECT_EQ(FormatByteSize(c.Size, c.KbStyle), c.Text) << c.Size;
}

TEST(ShellPathTests, CompareStrLogical) {
  EXPECT_LT(CompareStrLogical("file2", "file10"), 0);
  EXPECT_GT(CompareStrLogical("File10", "file2"), 0);
  EXPECT_EQ(CompareStrLogical("a", "A"), 0);
  EXPECT_LT(CompareStrLogical("abc", "abd"), 0);
  EXPECT_LT(CompareStrLogical("ab", "abc"), 0);
  EXPECT_LT(CompareStrLogical("2", "10"), 0);
  EXPECT_LT(CompareStrLogical("a10b2", "a10b10"), 0);
  EXPECT_LT(CompareStrLogical("ä1", "Ä2"), 0);
}

TEST(ShellDrives, EntriesAndRoots) {
  TTempFolder tmp;
  tmp.MakeFile("five", "12345");
  ASSERT_EQ(symlink("missing-target", tmp.Path("dangling").c_str()), 0);
  EXPECT_TRUE(ShellDirectoryExists(tmp.Path()));
  EXPECT_TRUE(ShellDirectoryExists(tmp.Path() + "/"));
  EXPECT_TRUE(ShellDirectoryExists(tmp.Path("five")));
  EXPECT_TRUE(ShellDirectoryExists(tmp.Path("dangling")));
  EXPECT_FALSE(ShellDirectoryExists(tmp.Path("missing")));
  EXPECT_TRUE(ShellDirectoryExists("/"));
  EXPECT_FALSE(ShellDirectoryExists("X:\\"));
  EXPECT_FALSE(ShellDirectoryExists("C:\\Windows"));

  EXPECT_EQ(GetFileSizeFromPath(tmp.Path("five")), 5);
  EXPECT_EQ(GetFileSizeFromPath(tmp.Path()), 0);
  EXPECT_EQ(GetFileSizeFromPath(tmp.Path("dangling")), 0);
  EXPECT_EQ(GetFileSizeFromPath(tmp.Path("missing")), -1);
  EXPECT_EQ(GetFileSizeFromPath("X:\\five"), -1);
}

TEST(ShellDrives, SpaceAndAccessLeaveTheLastError) {
  TTempFolder tmp;
  int64_t total = 0, free = 0;
  SetLastOSError(99);
  EXPECT_TRUE(GetDriveSpace(tmp.Path(), total, free));
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  EXPECT_EQ(GetLastOSError(), 0u);

  struct TCase {
    std::string Path;
    uint32_t Error;
  };
  for (const auto& c : std::vector<TCase>{{tmp.Path("missing/deeper"), 3},
                                          {tmp.Path("missing"), 2},
                                          {"X:\\", 15},
                                          {"\\\\srv\\sh\\", 53}}) {
    EXPECT_FALSE(GetDriveSpace(c.Path, total, free)) << c.Path;
    EXPECT_EQ(total, -1);
    EXPECT_EQ(free, -1);
    EXPECT_EQ(GetLastOSError(), c.Error) << c.Path;
    EXPECT_FALSE(IsDriveAccessible(c.Path, false)) << c.Path;
    EXPECT_EQ(GetLastOSError(), c.Error) << c.Path;
  }
  EXPECT_TRUE(IsDriveAccessible(tmp.Path(), false));
  EXPECT_TRUE(IsDriveAccessible("\\\\srv", false));
  EXPECT_EQ(GetLastOSError(), 0u);
  EXPECT_FALSE(IsWow64Process());
}
