// ZIP files scanned like folders: archives crafted here with Python's zipfile give their entries and
// the folders their names imply as a tree, the totals zipinfo gives, and a clear error (nothing
// listed) for a damaged directory; names that could leave a folder are kept out of the tree.
#include "lib/io/Kiv.ZipDirectory.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/zip/Kiv.Enumerators.Zip.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Run.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "sources/zip/tests/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kiv {
namespace {

using zip_test::MakeZip;

// "path size compressed" of every entry below the enumerator, folders ending in "/".
void Walk(IHierarchicalEnumerator& pEnumerator, std::set<std::string>& pLines) {
  // Next has to be called once before the first entry can be read, so a fresh enumerator is handed
  // in; a child enumerator starts the same way.
  while (pEnumerator.Next()) {
    const bool folder = pEnumerator.IsFolder();
    // The stored file "a/b/c.txt" of 5 bytes gives "<zip>/a/b/c.txt 5 5", the folder above it
    // "<zip>/a/b/ 0 0". The slash keeps a folder apart from a file of the same name.
    pLines.insert(pEnumerator.GetFullPath() + (folder ? "/" : "") + " " + std::to_string(pEnumerator.GetSize()) + " " +
                  std::to_string(pEnumerator.GetAllocated()));
    if (folder)
      if (Ref<IHierarchicalEnumerator> child = pEnumerator.GetChildHierarchicalEnumerator()) Walk(*child, pLines);
  }
}

// An empty Ref means the ZIP source does not take the path. A Ref alone does not prove that the
// archive can be read: that shows at the first Next.
Ref<IHierarchicalEnumerator> EnumeratorFor(std::string pPath) {
  return TZipEnumerator::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty());
}

// Each test makes its own archives in a fresh folder, so no test depends on the files of another.
class ZipSource : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!zip_test::HasPython()) GTEST_SKIP() << "python3 is needed to make the archives";
    ASSERT_TRUE(fDir.Valid());
  }
  // Blanks and a non-ASCII letter in the name, so that the paths of these tests are not plain
  // ASCII words.
  test::TTempDir fDir{"kiv zip é"};
};

TEST_F(ZipSource, EntriesAndTheFoldersTheirNamesImplyFormOneTree) {
  const std::string zip = fDir.File("data.zip");
  ASSERT_TRUE(MakeZip(zip, "tree"));
  Ref<IHierarchicalEnumerator> top = EnumeratorFor(zip);
  ASSERT_TRUE(top);
  std::set<std::string> lines;
  Walk(*top, lines);
  // The archive's own path acts as the folder above its entries. Only "top.txt" is deflated, so
  // its compressed size is asked of Python; the other files are stored and have two equal numbers.
  const std::string z = zip + "/";
  // "docs/" is stored and implied by "docs/x.txt": listed once.
  EXPECT_EQ(lines, (std::set<std::string>{
                       z + "a/ 0 0",
                       z + "a/b/ 0 0",
                       z + "a/b/c.txt 5 5",
                       z + "top.txt 1000 " + std::to_string(zip_test::CompressedSize(zip, "top.txt")),
                       z + "docs/ 0 0",
                       z + "docs/x.txt 2 2",
                       z + "Mixed/ 0 0",
                       z + "Mixed/Case/ 0 0",
                       z + "Mixed/Case/f.txt 1 1",
                   }));
}

TEST_F(ZipSource, PathsIntoTheArchiveOpenTheirFolderWhateverTheLetterCase) {
  const std::string zip = fDir.File("data.zip");
  ASSERT_TRUE(MakeZip(zip, "tree"));
  // Names holds only the direct children of Path, spelled as in the archive even where Path uses
  // another case. The two prefixed forms must lead to the same tree as the bare path.
  struct {
    std::string Path;
    std::set<std::string> Names;
  } cases[] = {
      {zip + "/a/b", {"c.txt"}},
      {zip + "/A/B/", {"c.txt"}},
      {"zip:" + zip + "/mixed/case", {"f.txt"}},
      {"zip://" + zip, {"a", "top.txt", "docs", "Mixed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    Ref<IHierarchicalEnumerator> enumerator = EnumeratorFor(c.Path);
    ASSERT_TRUE(enumerator);
    std::set<std::string> names;
    while (enumerator->Next()) names.insert(enumerator->GetObjectName());
    EXPECT_EQ(names, c.Names);
  }
  // What the scan source does not take: a folder named like an archive, a missing archive
  // without the prefix, another extension.
  std::filesystem::create_directories(fDir.File("folder.zip"));
  for (const std::string& other : {fDir.File("folder.zip"), fDir.File("missing.zip"), fDir.File("data.zipx")})
    EXPECT_FALSE(EnumeratorFor(other)) << other;
}

// The prefix on the missing archive matters: without it CreateForPath gives no enumerator, as the
// test before shows, and there would be nothing to raise the error.
TEST_F(ZipSource, AFolderOrArchiveThatIsNotThereIsAClearError) {
  const std::string zip = fDir.File("data.zip");
  ASSERT_TRUE(MakeZip(zip, "tree"));
  fDir.Write("text.zip", "this is no archive");
  struct {
    std::string Path;
    uint32_t Code;
  } cases[] = {
      {zip + "/no/such", 3},
      {fDir.File("text.zip"), 13},
      {"zip:" + fDir.File("missing.zip"), 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    // Creation stands outside the try block: it has to succeed even for these paths, and the error
    // belongs to the first Next.
    Ref<IHierarchicalEnumerator> enumerator = EnumeratorFor(c.Path);
    ASSERT_TRUE(enumerator);
    try {
      enumerator->Next();
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, c.Code) << e.what();
    }
  }
}

TEST_F(ZipSource, ADamagedDirectoryIsRefusedWholeWithWhatIsWrong) {
  // Kind is both the damage that the Python maker does to the "tree" archive and the file's name.
  // "badsig" spoils the second record, so a sound first one must not be enough; "count" claims 9
  // entries where 5 are stored; "truncated" cuts off the second half and with it the end record.
  struct {
    const char* Kind;
    const char* Says;
  } cases[] = {
      {"badsig", "record of its directory is broken"},
      {"cdout", "directory lies outside the file"},
      {"entryout", "lies outside the file"},
      {"sizeout", "lies outside the file"},
      {"count", "records instead of"},
      {"truncated", "no ZIP directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    const std::string zip = fDir.File(std::string(c.Kind) + ".zip");
    ASSERT_TRUE(MakeZip(zip, c.Kind));
    try {
      // The directory is read without an enumerator, and the result is dropped because any return
      // at all is the failure.
      ReadZipDirectory(zip);
      ADD_FAILURE() << "read";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, 13u);
      // The message must name the trouble and, below, the archive, since the code is the same for
      // each kind of damage.
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(zip), std::string::npos) << e.what();
    }
  }
}

TEST_F(ZipSource, NamesThatCouldLeaveAFolderStayOutOfTheTree) {
  const std::string zip = fDir.File("unsafe.zip");
  ASSERT_TRUE(MakeZip(zip, "unsafe"));
  std::shared_ptr<const TZipDirectory> directory = ReadZipDirectory(zip);
  std::vector<std::string> refused;
  for (const auto& entry : directory->RefusedEntries) refused.push_back(entry.Name);
  // Comparing vectors checks the order too: refused names come in the order in which they were
  // stored, with "ok/fine.txt" left out from their middle. "ok/../../up.txt" starts in a folder
  // but climbs two levels after going down one.
  EXPECT_EQ(refused, (std::vector<std::string>{"../evil.txt", "/abs.txt", "ok/../../up.txt", "C:/drive.txt"}));
  std::set<std::string> lines;
  // The temporary Ref lives until the end of this statement, so the enumerator outlasts the walk.
  Walk(*EnumeratorFor(zip), lines);
  EXPECT_EQ(lines, (std::set<std::string>{zip + "/ok/ 0 0", zip + "/ok/fine.txt 4 4"}));
}

TEST_F(ZipSource, AScanOfTheArchiveCountsWhatZipinfoCounts) {
  if (test::ProgramOutput({"zipinfo", "-h"}).empty()) GTEST_SKIP() << "zipinfo (Debian package unzip) is not installed";
  const std::string zip = fDir.File("many.zip");
  ASSERT_TRUE(MakeZip(zip, "many"));
  // The match results below point into this string, so it has to stay a named variable for as long
  // as they are read.
  const std::string info = test::ProgramOutput({"zipinfo", "-t", zip});
  std::smatch m;
  // The "many" archive has 600 files of n % 97 bytes, together 28089 bytes uncompressed. Without a
  // match the groups would be empty and stoll would throw, hence the assertion.
  ASSERT_TRUE(
      std::regex_search(info, m, std::regex(R"((\d+) files, (\d+) bytes uncompressed, (\d+) bytes compressed)")))
      << info;
  // The scan below is given nothing but a path, so the ZIP source is registered first.
  TZipEnumerator::Register();
  Ref<TCustomRoot> root = realscan::ScanAndWait(zip);
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> element = root->GetHierarchicalObject();
  ASSERT_TRUE(element);
  // File n lies in folder t(n % 3)/s(n % 4), for example file 5 in t2/s1. 600 files run through
  // all 12 pairs, which makes 3 + 12 folders; the archive itself is not among them.
  const auto totals = scan_test::TotalsOf(*element);
  EXPECT_EQ(totals.Files, std::stoll(m[1]));
  EXPECT_EQ(totals.Size, std::stoll(m[2]));
  EXPECT_EQ(totals.Allocated, std::stoll(m[3]));
  // 3 top folders with 4 each below them.
  EXPECT_EQ(totals.Folders, 15);
  // The root is disposed of here, while the archive still exists; the fixture removes its folder
  // only after the test body.
  root->Dispose();
}

} // namespace
} // namespace kiv
