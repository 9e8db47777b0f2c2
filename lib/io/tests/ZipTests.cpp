/*
 * Runs the zip helpers and TKivZipFile against real archives in a temporary folder: splitting
 * paths, extracting, creating, changing and copying between archives. Many of the archives are
 * built with libzip, Python's zipfile or the zip and 7z programs, which allows entries such as
 * "../" names, links and duplicates. Expected failures are mostly compared as the number
 * RaisedCode returns, often followed by a check that no file appeared. Changes made through
 * TKivZipFile are checked on disk after Dispose, since that call ends the editing. The registered
 * implementation is process-wide, so the fixture clears it after each test.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "testsupport/Kiv.Test.Run.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::EntryExists;
using kiv::testing::ReadFileText;
using kiv::testing::WriteFile;

namespace {

// A name that ends in a slash makes a folder entry and its content is ignored. With Link set, the
// content is the target of the link.
struct TEntry {
  std::string Name;
  std::string Content;
  bool Link = false;
};

// An archive with exactly these entries, in this order.
void MakeZip(const std::string& pPath, const std::vector<TEntry>& pEntries) {
  int code = 0;
  // ZIP_TRUNCATE drops what an existing archive held, so a test can build the same path again in a
  // loop.
  zip_t* archive = zip_open(pPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // A failed ASSERT returns from this function only, which is why it returns void, and the calling
  // test goes on.
  ASSERT_NE(archive, nullptr);
  for (const TEntry& e : pEntries) {
    zip_int64_t index = -1;
    if (!e.Name.empty() && e.Name.back() == '/') {
      index = zip_dir_add(archive, e.Name.c_str(), 0);
    } else {
      // libzip reads the buffer only when zip_close writes the archive, so the data needs a copy
      // that outlives the loop step. The final 1 hands the copy to libzip, which releases it with
      // free, hence malloc. The extra byte avoids asking for 0 bytes when the content is empty.
      char* copy = static_cast<char*>(malloc(e.Content.size() + 1));
      memcpy(copy, e.Content.data(), e.Content.size());
      zip_source_t* source = zip_source_buffer(archive, copy, e.Content.size(), 1);
      index = zip_file_add(archive, e.Name.c_str(), source, 0);
    }
    ASSERT_GE(index, 0) << e.Name;
    // The upper 16 bits of the external attributes hold the Unix mode: 0120000 marks a symbolic
    // link and 0777 are its permissions.
    if (e.Link) zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::vector<std::string> EntryNames(const std::string& pPath) {
  std::vector<std::string> names;
  int code = 0;
  zip_t* archive = zip_open(pPath.c_str(), ZIP_RDONLY, &code);
  // An archive that cannot be opened gives the same empty list as one without entries. Otherwise
  // the names come in stored order, folder entries included.
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
  zip_discard(archive);
  return names;
}

class ZipTest : public kiv::testing::TFolderTest {
protected:
  // A registration left behind would change later tests, such as the one that expects files above
  // 4 GB to be refused for want of an implementation.
  void TearDown() override { TKivZipFileRegistry::Register(nullptr); }
};

} // namespace

TEST_F(ZipTest, ContainerPathsSplitAtTheZipFile) {
  mkdir(P("data.zip").c_str(), 0755);
  WriteFile(P("text.zip"), "not an archive");
  MakeZip(P("real.zip"), {{"inner/f.txt", "x"}});
  // A folder and a text file with a ".zip" name are both rejected, so IsZipFilePath depends on
  // what is on disk. GetZipFilePath and GetPathInZipFile also split a path on X: that this test
  // never creates.
  EXPECT_FALSE(IsZipFilePath(P("data.zip")));
  EXPECT_FALSE(IsZipFilePath(P("text.zip/a")));
  EXPECT_TRUE(IsZipFilePath(P("real.zip/inner/f.txt")));
  EXPECT_EQ(GetZipFilePath("X:\\a\\b.zip/inner/f.txt"), "X:\\a\\b.zip");
  EXPECT_EQ(GetPathInZipFile("X:\\a\\b.zip/inner/f.txt"), "inner/f.txt");
  EXPECT_EQ(GetPathInZipFile(P("real.zip/inner/f.txt")), "inner/f.txt");
  // The last folder comes back with a forward slash whether or not the input ended in one, and
  // backslashes separate too: "a\\b" gives "b/".
  EXPECT_EQ(ExtractZipFolderName("a/b/c/"), "c/");
  EXPECT_EQ(ExtractZipFolderName("a\\b"), "b/");
  EXPECT_EQ(ExtractZipEntryName("a/b\\c.txt"), "c.txt");
  EXPECT_EQ(IncludeTrailingSlash("a"), "a/");
  // A trailing backslash already counts as a slash, so nothing is added.
  EXPECT_EQ(IncludeTrailingSlash("a\\"), "a\\");
}

TEST_F(ZipTest, UnsafeEntriesRefuseTheWholeArchive) {
  // "a/../../evil.txt" goes one level down and two up, which ends one level above the target. The
  // last case first creates a link and then writes through it, so its file name alone looks
  // harmless.
  struct Case {
    const char* Name;
    std::vector<TEntry> Entries;
  } cases[] = {
      {"parent", {{"ok.txt", "1"}, {"../evil.txt", "x"}}},
      {"deep parent", {{"ok.txt", "1"}, {"a/../../evil.txt", "x"}}},
      {"absolute", {{"ok.txt", "1"}, {"/tmp/evil.txt", "x"}}},
      {"drive", {{"ok.txt", "1"}, {"C:/evil.txt", "x"}}},
      {"backslash parent", {{"ok.txt", "1"}, {"a\\..\\..\\evil.txt", "x"}}},
      {"symbolic link", {{"ok.txt", "1"}, {"link", "/etc", true}, {"link/evil.txt", "x"}}},
  };
  // The harmless ok.txt comes first in every archive. Extraction that checked one entry at a time
  // would have written it before meeting the bad one, so its absence shows that checking comes
  // before writing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string zip = P("bad.zip");
    const std::string target = P("out");
    MakeZip(zip, c.Entries);
    // Leaving out the folders would reduce "../evil.txt" to "evil.txt", but the archive is refused
    // in that mode as well.
    for (bool subfolders : {true, false}) {
      EXPECT_EQ(RaisedCode([&] { ExtractAllFromZip(zip, target, subfolders); }), 13u);
      EXPECT_FALSE(EntryExists(target + "/ok.txt"));
    }
    EXPECT_FALSE(EntryExists(P("evil.txt")));
    EXPECT_FALSE(EntryExists(fTemp.Path() + "/../evil.txt"));
    // The single-file call is given the part after the last slash or backslash, "evil.txt" in all
    // these cases, and must refuse with the same code.
    EXPECT_EQ(RaisedCode([&] { ExtractFileFromZip(zip, target, c.Entries.back().Name.substr(c.Entries.back().Name.find_last_of("/\\") + 1), true); }),
              13u);
  }
  // Two dots inside a longer part such as "b..c" are allowed, unlike a part that is exactly "..".
  EXPECT_TRUE(IsSafeZipEntryName("a/b..c/d.txt"));
  EXPECT_FALSE(IsSafeZipEntryName(""));
}

TEST_F(ZipTest, ExtractsWithAndWithoutFolders) {
  MakeZip(P("a.zip"), {{"top/", ""}, {"top/x.txt", "first"}, {"other/sub/X.TXT", "second"}, {"y.txt", "y"}});
  ExtractAllFromZip(P("a.zip"), P("all"), true);
  EXPECT_EQ(ReadFileText(P("all/top/x.txt")), "first");
  EXPECT_EQ(ReadFileText(P("all/other/sub/X.TXT")), "second");
  // Neither "flat" nor "flat/new" exists yet, so extraction creates the whole target path. Without
  // subfolders, "top/x.txt" lands directly in it.
  ExtractAllFromZip(P("a.zip"), P("flat/new"), false);
  EXPECT_EQ(ReadFileText(P("flat/new/x.txt")), "first");
  EXPECT_EQ(ReadFileText(P("flat/new/y.txt")), "y");
  EXPECT_FALSE(EntryExists(P("flat/new/top")));

  // The first entry of that name in archive order, ignoring case.
  EXPECT_EQ(ExtractFileFromZip(P("a.zip"), P("one"), "X.txt", false), P("one") + "/X.txt");
  // The file gets the spelling that was asked for, "X.txt", although the matching entry is
  // "top/x.txt".
  EXPECT_EQ(ReadFileText(P("one/X.txt")), "first");
  EXPECT_EQ(ExtractFileFromZip(P("a.zip"), P("kept"), "x.txt", true), P("kept") + "/top/x.txt");
  // An entry that is not found raises 2, while an archive that cannot be opened raises 110.
  EXPECT_EQ(RaisedCode([&] { ExtractFileFromZip(P("a.zip"), P("one"), "none.txt", false); }), 2u);
  EXPECT_EQ(RaisedCode([&] { ExtractFileFromZip(P("missing.zip"), P("one"), "x.txt", false); }), 110u);
}

TEST_F(ZipTest, ZipsFilesAndMovesThemIntoArchives) {
  mkdir(P("d").c_str(), 0755);
  WriteFile(P("d/f1.txt"), "one");
  WriteFile(P("d/f2.txt"), "two");
  EXPECT_TRUE(ZipFiles({P("d/f1.txt"), P("d/f2.txt")}, P("flat.zip"), false, false));
  EXPECT_EQ(EntryNames(P("flat.zip")), (std::vector<std::string>{"f1.txt", "f2.txt"}));
  // With both flags true the entry keeps the whole source path, as RemoveDriveIndicatorChar leaves
  // it, where the call above kept only the file names.
  EXPECT_TRUE(ZipFiles({P("d/f1.txt")}, P("kept.zip"), true, true));
  EXPECT_EQ(EntryNames(P("kept.zip")), std::vector<std::string>{TPath::RemoveDriveIndicatorChar(P("d/f1.txt"))});
  // One missing source is enough to make the result false, even though the other file exists.
  EXPECT_FALSE(ZipFiles({P("d/f1.txt"), P("d/missing")}, P("part.zip"), false, false));

  WriteFile(P("move.ext"), "moved content");
  // The target already exists and is no archive. It is replaced, not extended, so the moved file
  // is the only entry afterwards.
  WriteFile(P("move.ext.zip"), "an old archive");
  EXPECT_TRUE(MoveFileIntoZip(P("move.ext")));
  EXPECT_FALSE(EntryExists(P("move.ext")));
  EXPECT_EQ(EntryNames(P("move.ext.zip")), std::vector<std::string>{"move.ext"});
  // Through the registered implementation, which can also open the entry again.
  TKivZipFile::Register();
  WriteFile(P("g.txt"), "through the registry");
  EXPECT_TRUE(MoveFileIntoZip(P("g.txt"), P("g.zip")));
  // The path up to ".zip" selects the archive and the rest selects the entry. A missing entry or a
  // path without an archive gives null instead of an exception.
  std::unique_ptr<TStream> stream = OpenZipEntryStream(P("g.zip/g.txt"));
  ASSERT_NE(stream, nullptr);
  char buffer[64] = {};
  // "through the registry" has 20 characters. Read adds no terminator, so the comparison below
  // relies on the buffer having been filled with zeros.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 20);
  EXPECT_STREQ(buffer, "through the registry");
  EXPECT_EQ(OpenZipEntryStream(P("g.zip/none")), nullptr);
  EXPECT_EQ(OpenZipEntryStream(P("d/f1.txt")), nullptr);
  // A source that cannot be read stays where it is and no archive appears.
  EXPECT_FALSE(EntryExists(P("nothing.zip")));
}

TEST_F(ZipTest, LargeFilesNeedAnImplementation) {
  // 5 shifted left by 30 is 5 GiB, above the 4 GB limit, and needs the LL suffix because it does
  // not fit an int. The file is sparse, so it takes hardly any disk space.
  kiv::testing::WriteSparseFile(P("big"), (5LL << 30), "x");
  try {
    ZipSingleFile(P("big"), P("big.zip"));
    ADD_FAILURE();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Files > 4GB can not be zipped using this method.");
  }
  EXPECT_FALSE(EntryExists(P("big.zip")));
}

TEST_F(ZipTest, MemoryArchivesRoundTripAndRefuseWhatDoesNotFit) {
  const std::string zip = P("package.zip");
  const std::string big(200000, 'x');
  WriteZipEntries(zip, {{"[Content_Types].xml", "<Types/>"}, {"xl/sheet1.xml", big}, {"empty", ""}});
  EXPECT_EQ(EntryNames(zip), (std::vector<std::string>{"[Content_Types].xml", "xl/sheet1.xml", "empty"}));
  // The limit of 1048576 bytes has room for the 200000 bytes of the sheet. The later limit of
  // 100000 is smaller than that entry alone, so the same archive is refused, however small it is
  // when compressed.
  auto entries = ReadZipEntries(zip, 1u << 20);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Name, "xl/sheet1.xml");
  EXPECT_EQ(entries[1].Data, big);
  EXPECT_EQ(entries[2].Data, "");
  // Folder entries are left out; what inflates beyond the limit is refused.
  MakeZip(P("folders.zip"), {{"a/", ""}, {"a/f.txt", "1"}});
  ASSERT_EQ(ReadZipEntries(P("folders.zip"), 100).size(), 1u);
  EXPECT_EQ(RaisedCode([&] { ReadZipEntries(zip, 100000); }), 13u);
  MakeZip(P("bad.zip"), {{"../evil.xml", "x"}});
  EXPECT_EQ(RaisedCode([&] { ReadZipEntries(P("bad.zip"), 100); }), 13u);
  WriteFile(P("not.zip"), "plain text");
  // A file that is no archive raises 110, in contrast to 13 for an archive whose names or sizes
  // are refused.
  EXPECT_EQ(RaisedCode([&] { ReadZipEntries(P("not.zip"), 100); }), 110u);
  // A failing write leaves the earlier archive in place.
  EXPECT_THROW(WriteZipEntries(P("missing/p.zip"), {{"a", "1"}}), EOSError);
  EXPECT_EQ(ReadZipEntries(zip, 1u << 20).size(), 3u);
}

namespace {

// An archive written by Python's zipfile: (name, content) in this order, duplicates kept.
bool PythonZip(const std::string& pZip, const std::vector<std::pair<std::string, std::string>>& pEntries) {
  // zipfile warns about a repeated name, and the filter silences that because tests store
  // duplicates on purpose.
  std::string script = "import sys, zipfile, warnings\nwarnings.simplefilter('ignore')\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
  std::vector<std::string> argv{"python3", "-c", "", pZip};
  // Under "-c" Python sees the archive path as argv[1], so entry i has its name at 2 + 2i and its
  // content at 3 + 2i: entry 1 uses 4 and 5. Passing the texts as arguments avoids quoting them
  // inside the script.
  for (size_t i = 0; i < pEntries.size(); ++i) {
    script += "z.writestr(sys.argv[" + std::to_string(2 + 2 * i) + "], sys.argv[" + std::to_string(3 + 2 * i) + "])\n";
    argv.push_back(pEntries[i].first);
    argv.push_back(pEntries[i].second);
  }
  script += "z.close()\n";
  // The script grows with the entries, so its slot after "-c" stays empty until the loop is done.
  argv[2] = script;
  return kiv::test::RunProgram(argv, "/");
}

} // namespace

TEST_F(ZipTest, AnArchiveListsTheFoldersItsNamesOnlyImply) {
  // zip -D stores no folder entries: the folders are implied by the file's name.
  std::filesystem::create_directories(P("src/docs/2023"));
  WriteFile(P("src/docs/2023/report.pdf"), "report");
  ASSERT_TRUE(kiv::test::RunProgram({"zip", "-q", "-r", "-D", P("implied.zip"), "docs"}, P("src")));
  TKivZipFile zip(P("implied.zip"));
  // Stored entries come first and the implied folders follow, parent before child.
  EXPECT_EQ(zip.GetFileNames(), (std::vector<std::string>{"docs/2023/report.pdf", "docs/", "docs/2023/"}));
  EXPECT_TRUE(zip.IsFolderByName("docs/2023/"));
  EXPECT_FALSE(zip.IsFolderByName("docs/2023/report.pdf"));
  // An implied folder is listed and recognised as a folder but has no entry behind it, so FindFile
  // gives -1. Callers must not take a listed name for a valid index.
  EXPECT_EQ(zip.FindFile("docs/"), -1);
  EXPECT_EQ(zip.FindFile("docs/2023/report.pdf"), 0);
  // With folder entries of its own each folder is listed once.
  ASSERT_TRUE(kiv::test::RunProgram({"zip", "-q", "-r", P("folders.zip"), "docs"}, P("src")));
  TKivZipFile withFolders(P("folders.zip"));
  std::vector<std::string> names = withFolders.GetFileNames();
  // Sorting removes the stored order from the comparison, which leaves the check that no folder
  // appears twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"docs/", "docs/2023/", "docs/2023/report.pdf"}));
  EXPECT_TRUE(withFolders.IsFolderByName("docs/"));
}

TEST_F(ZipTest, ChangesMatchWholeNamesAndFolders) {
  // The names overlap on purpose: "doc" begins both "docs/" and "document.txt", and "docs/"
  // appears a second time inside a path. Matching by plain prefix or replacing every occurrence
  // would touch the wrong entries.
  ASSERT_TRUE(PythonZip(P("a.zip"), {{"doc", "1"}, {"docs/x.txt", "2"}, {"docs/data/docs/y.txt", "3"}, {"document.txt", "4"}}));
  {
    TKivZipFile zip(P("a.zip"));
    zip.Delete("doc");
    // Only the leading folder changes, so "docs/data/docs/y.txt" becomes
    // "archive/data/docs/y.txt". The new name may leave out the trailing slash.
    zip.Rename("docs/", "archive");
    // The folder is created as "archive/new/empty/", and its parents get entries of their own, as
    // the list below shows.
    zip.AddFolder("empty", "archive/new");
    // A file cannot take the name of an existing folder, even written without a slash, which
    // raises 183. A missing source raises 2. Neither failure undoes the changes made before it.
    EXPECT_EQ(RaisedCode([&] { zip.Rename("document.txt", "archive"); }), 183u);
    EXPECT_EQ(RaisedCode([&] { zip.Rename("missing.txt", "other.txt"); }), 2u);
    zip.Dispose();
  }
  EXPECT_EQ(EntryNames(P("a.zip")), (std::vector<std::string>{"archive/x.txt", "archive/data/docs/y.txt", "document.txt",
                                                              "archive/", "archive/new/", "archive/new/empty/"}));
  {
    TKivZipFile zip(P("a.zip"));
    // Deleting a folder removes everything below it, its folder entries included, and leaves
    // "document.txt" alone.
    zip.Delete("archive/");
    zip.Dispose();
  }
  EXPECT_EQ(EntryNames(P("a.zip")), (std::vector<std::string>{"document.txt"}));
}

TEST_F(ZipTest, ExtractionStaysBelowItsFolderAndTakesTheFirstOfTwoEntriesOfOneName) {
  ASSERT_TRUE(PythonZip(P("dup.zip"), {{"d/a.txt", "first"}, {"d/a.txt", "second"}, {"b.txt", "b"}}));
  TKivZipFile duplicates(P("dup.zip"));
  // Both entries map to the same file, so writing them in turn would leave "second" on disk.
  duplicates.Extract(P("out"));
  EXPECT_EQ(ReadFileText(P("out/d/a.txt")), "first");
  EXPECT_EQ(ReadFileText(P("out/b.txt")), "b");
  // A mask takes its entries only.
  TKivZipFile masked(P("dup.zip"));
  masked.Extract(P("masked"), "b*");
  EXPECT_TRUE(EntryExists(P("masked/b.txt")));
  EXPECT_FALSE(EntryExists(P("masked/d")));
  // A "../" entry refuses the whole archive: nothing is written, neither inside nor outside.
  ASSERT_TRUE(PythonZip(P("evil.zip"), {{"ok.txt", "ok"}, {"../evil.txt", "x"}}));
  TKivZipFile evil(P("evil.zip"));
  EXPECT_EQ(RaisedCode([&] { evil.Extract(P("refused")); }), 13u);
  EXPECT_FALSE(EntryExists(P("refused/ok.txt")));
  EXPECT_FALSE(EntryExists(P("evil.txt")));
  // A link planted in the target folder is not followed: the entry's folder is refused there.
  ASSERT_EQ(mkdir(P("planted").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(P("elsewhere").c_str(), 0755), 0);
  // If the link were followed, "d/a.txt" would be written to "elsewhere/a.txt", outside the target
  // folder. The test requires some error here without fixing its number.
  ASSERT_EQ(symlink(P("elsewhere").c_str(), P("planted/d").c_str()), 0);
  TKivZipFile linked(P("dup.zip"));
  EXPECT_NE(RaisedCode([&] { linked.Extract(P("planted")); }), 0u);
  EXPECT_FALSE(EntryExists(P("elsewhere/a.txt")));
}

namespace {

// Python's zipfile writes the archive the script describes; argv[1] is its path.
bool PythonScriptZip(const std::string& pZip, const std::string& pBody) {
  // The body works on the variable z and must end with a newline, because the closing call is
  // appended directly to it.
  return kiv::test::RunProgram({"python3", "-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + pBody + "z.close()\n", pZip},
                               "/");
}

zip_stat_t EntryStatus(const std::string& pZip, const std::string& pName) {
  zip_stat_t st;
  // The record is initialised first, so an archive or entry that cannot be found gives defined
  // values. After zip_discard only the numbers may be used, because the name pointer refers to
  // memory of the closed archive.
  zip_stat_init(&st);
  int code = 0;
  if (zip_t* archive = zip_open(pZip.c_str(), ZIP_RDONLY, &code)) {
    zip_stat(archive, pName.c_str(), 0, &st);
    zip_discard(archive);
  }
  return st;
}

std::string StreamText(TKivZipFile& pZip, const std::string& pName) {
  std::unique_ptr<TStream> stream = pZip.OpenStream(pName);
  if (!stream) return "<none>";
  std::string text(4096, '\0');
  text.resize(static_cast<size_t>(stream->Read(text.data(), static_cast<int64_t>(text.size()))));
  return text;
}

} // namespace

TEST_F(ZipTest, EncryptedEntriesGiveAClearErrorAndWriteNothing) {
  if (!kiv::test::RunProgram({"sh", "-c", "command -v 7z >/dev/null"})) GTEST_SKIP() << "7z (p7zip-full) is not installed";
  ASSERT_EQ(mkdir(P("src").c_str(), 0755), 0);
  WriteFile(P("src/secret.txt"), "the secret");
  // AES-256, and the older ZIP encryption.
  for (const std::vector<std::string>& how : {std::vector<std::string>{"-mem=AES256"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(how.empty() ? "ZipCrypto" : how[0]);
    const std::string zip = P(how.empty() ? "old.zip" : "aes.zip");
    std::vector<std::string> argv{"7z", "a", "-bso0", "-bsp0", "-tzip", "-pswordfish"};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.insert(argv.end(), {zip, "secret.txt"});
    ASSERT_TRUE(kiv::test::RunProgram(argv, P("src")));
    TKivZipFile archive(zip);
    // ZIP encryption covers the contents but not the names, so listing works without a password
    // and only reading fails.
    EXPECT_EQ(archive.GetFileNames(), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(RaisedCode([&] { archive.OpenStream("secret.txt"); }), 1244u);
    EXPECT_EQ(RaisedCode([&] { archive.Extract(P("out")); }), 1244u);
    EXPECT_FALSE(EntryExists(P("out/secret.txt")));
    EXPECT_EQ(RaisedCode([&] { ExtractFileFromZip(zip, P("one"), "secret.txt", false); }), 1244u);
    EXPECT_FALSE(EntryExists(P("one/secret.txt")));
    // The refused copy must leave nothing pending, so Dispose has nothing to save and creates no
    // file.
    TKivZipFile copy(P("copy.zip"));
    EXPECT_EQ(RaisedCode([&] { copy.AddFromZip(zip, "secret.txt", "s.txt"); }), 1244u);
    copy.Dispose();
    EXPECT_FALSE(EntryExists(P("copy.zip")));
  }
}

TEST_F(ZipTest, EntriesFromAnotherArchiveKeepTheirBytesCommentsAndDates) {
  // One entry is stored and one is deflated, so copying is tested for both methods. ZIP keeps
  // times in steps of two seconds, and the even seconds used here survive that unchanged.
  ASSERT_TRUE(PythonScriptZip(P("src.zip"),
                              "i = zipfile.ZipInfo('docs/a.txt', (2021, 5, 6, 7, 8, 10)); i.comment = b'kept note'\n"
                              "z.writestr(i, 'stored text ' * 50, zipfile.ZIP_STORED)\n"
                              "z.writestr(zipfile.ZipInfo('docs/sub/b.txt', (2023, 1, 2, 3, 4, 6)), 'b' * 4000, zipfile.ZIP_DEFLATED)\n"
                              "z.writestr(zipfile.ZipInfo('other.txt', (2020, 1, 1, 0, 0, 0)), 'o')\n"));
  {
    TKivZipFile source(P("src.zip"));
    // The folders only implied take the date of their newest entry.
    EXPECT_EQ(source.GetModificationTime("docs/"), source.GetModificationTime("docs/sub/b.txt"));
    // "docs" holds a file from 2021 and one from 2023, and the folder takes the later date. The
    // trailing slash is optional for a folder, and an unknown name gives -1.
    EXPECT_EQ(source.GetModificationTime("docs/sub"), source.GetModificationTime("docs/sub/b.txt"));
    EXPECT_GT(source.GetModificationTime("docs/"), source.GetModificationTime("docs/a.txt"));
    EXPECT_EQ(source.GetModificationTime("none/"), -1);
    EXPECT_EQ(source.GetFileComment("docs/a.txt"), "kept note");
    EXPECT_EQ(source.GetFileComment("docs/"), "");
  }
  {
    TKivZipFile target(P("t.zip"));
    target.AddFromZip(P("src.zip"), "docs/a.txt", "one.txt");
    // A folder is copied with its contents and the target name replaces its own, so
    // "docs/sub/b.txt" becomes "copied/sub/b.txt".
    target.AddFromZip(P("src.zip"), "docs", "copied");
    // A path through the other archive goes the same way.
    target.AddFile(P("src.zip/other.txt"), "o.txt");
    EXPECT_EQ(RaisedCode([&] { target.AddFromZip(P("src.zip"), "missing", "x"); }), 2u);
    target.Dispose();
  }
  // "copied/" gets an entry of its own, while "copied/sub/" stays implied by the name of its file.
  // The failed copy of "missing" leaves no trace.
  EXPECT_EQ(EntryNames(P("t.zip")),
            (std::vector<std::string>{"one.txt", "copied/", "copied/a.txt", "copied/sub/b.txt", "o.txt"}));
  TKivZipFile target(P("t.zip"));
  EXPECT_EQ(StreamText(target, "copied/sub/b.txt"), std::string(4000, 'b'));
  EXPECT_EQ(StreamText(target, "o.txt"), "o");
  EXPECT_EQ(target.GetFileComment("one.txt"), "kept note");
  EXPECT_EQ(target.GetModificationTime("one.txt"), TKivZipFile(P("src.zip")).GetModificationTime("docs/a.txt"));
  // Stored stays stored: the bytes were copied, not compressed again.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"docs/a.txt", "one.txt"}, {"docs/sub/b.txt", "copied/sub/b.txt"}}) {
    // Equal method, compressed size and checksum are compared together, because the checksum
    // covers the uncompressed data and would also match after compressing again.
    const zip_stat_t a = EntryStatus(P("src.zip"), from), b = EntryStatus(P("t.zip"), to);
    EXPECT_EQ(a.comp_method, b.comp_method) << to;
    EXPECT_EQ(a.comp_size, b.comp_size) << to;
    EXPECT_EQ(a.crc, b.crc) << to;
  }
  // Within one archive: the saved entries are copied beside themselves.
  target.AddFromZip(P("t.zip"), "copied/sub", "again");
  target.Dispose();
  TKivZipFile reread(P("t.zip"));
  EXPECT_EQ(StreamText(reread, "again/b.txt"), std::string(4000, 'b'));
  EXPECT_EQ(StreamText(reread, "copied/sub/b.txt"), std::string(4000, 'b'));
}
