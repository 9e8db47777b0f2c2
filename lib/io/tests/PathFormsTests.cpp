#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.PathUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// One row for a function that maps a string to a string; tests with more arguments or results
// declare their own row type.
struct TTextCase {
  std::string Input;
  std::string Expected;
};

// A fresh folder for the cases that need real entries, removed afterwards.
class TPathsFolder {
public:
  // An empty argument gives the temporary folder itself.
  std::string Path(const std::string& pRelative = {}) const {
    return pRelative.empty() ? fFolder.Path() : fFolder.File(pRelative);
  }
  void MakeFolder(const std::string& pRelative) const { fs::create_directories(Path(pRelative)); }
  void MakeFile(const std::string& pRelative, const std::string& pContent = "x") const {
    // Opening an output stream does not create missing folders, so the parents have to be made
    // first.
    fs::create_directories(fs::path(Path(pRelative)).parent_path());
    std::ofstream(Path(pRelative), std::ios::binary) << pContent;
  }

private:
  // Holds the temporary folder for as long as this object lives, so paths taken from it are of use
  // only inside the test that declares it.
  kiv::test::TTempDir fFolder{"kiv-paths"};
};

// The function is a template parameter so that a lambda can fix the optional arguments of the
// function under test. A failed row is reported with its input and the remaining rows still run.
template <class F>
void ExpectTable(const std::vector<TTextCase>& pCases, F pFunction) {
  for (const auto& c : pCases) EXPECT_EQ(pFunction(c.Input), c.Expected) << "input: " << c.Input;
}

} // namespace

TEST(PathForms, DelimitersFollowThePathsOwnForm) {
  EXPECT_EQ(TPath::GetPathDelimiter("/a/b"), '/');
  EXPECT_EQ(TPath::GetPathDelimiter("C:\\a"), '\\');
  EXPECT_EQ(TPath::GetPathDelimiter("\\\\srv\\sh"), '\\');
  // A bare name has no form of its own and gets the native delimiter.
  EXPECT_EQ(TPath::GetPathDelimiter("name"), '/');
  EXPECT_TRUE(TPath::IsPathDelimiter("/a", 0));
  // Positions count from zero: in C:\a/b the backslash is at 2 and the slash at 4, and a Windows
  // form accepts both.
  EXPECT_TRUE(TPath::IsPathDelimiter("C:\\a/b", 2));
  EXPECT_TRUE(TPath::IsPathDelimiter("C:\\a/b", 4));
  // In a native path a backslash is part of a name.
  EXPECT_FALSE(TPath::IsPathDelimiter("/a\\b", 2));
  // A position beyond the end gives false, not an error.
  EXPECT_FALSE(TPath::IsPathDelimiter("/a", 5));
  EXPECT_TRUE(TPath::EndsWithPathDelimiter("X:\\a\\"));
  EXPECT_FALSE(TPath::EndsWithPathDelimiter("/a\\"));
  // Unlike the checks above, this one counts a backslash in a path without a recognisable form.
  EXPECT_TRUE(TPath::ContainsPathDelimiter("a\\b"));
  EXPECT_FALSE(TPath::ContainsPathDelimiter("ab"));
  EXPECT_EQ(TPath::ExcludeTrailingPathDelimiter("/a/b/"), "/a/b");
  // A drive root loses its delimiter too, so the result is X: and no longer X:\.
  EXPECT_EQ(TPath::ExcludeTrailingPathDelimiter("X:\\"), "X:");
}

// One trailing delimiter is ignored, so a folder path gives the folder's name. A root, a bare
// drive or a server without a share has no name and gives an empty string. In /a/b\c the backslash
// belongs to the name, while C:\a/b is split at the slash.
TEST(PathForms, ExtractFileName) {
  ExpectTable({{"/a/b/", "b"},
               {"/a/b", "b"},
               {"/", ""},
               {"/a/b\\c", "b\\c"},
               {"X:\\a\\b\\", "b"},
               {"C:\\a/b", "b"},
               {"X:\\", ""},
               {"X:", ""},
               {"\\\\server", ""},
               {"\\\\server\\share", "share"},
               {"name", "name"}},
              [](const std::string& p) { return TPath::ExtractFileName(p); });
}

// The folder comes back without a trailing delimiter, so X:\f.txt gives X:, but the native root
// stays / because nothing would be left of it.
TEST(PathForms, ExtractFilePath) {
  ExpectTable({{"X:\\f.txt", "X:"},
               {"f.txt", ""},
               {"/f.txt", "/"},
               {"/a/f.txt", "/a"},
               {"\\\\srv\\sh\\f", "\\\\srv\\sh"},
               {"X:\\a\\f", "X:\\a"}},
              [](const std::string& p) { return TPath::ExtractFilePath(p); });
  // Paths that end in a delimiter or consist of a root, server or share alone name no file and are
  // refused, not answered with a guess.
  for (const char* p : {"X:\\a\\", "X:\\", "X:", "/", "/a/", "\\\\srv", "\\\\srv\\sh"})
    EXPECT_THROW(TPath::ExtractFilePath(p), EInvalidArgumentValue) << p;
  // The loop above already proves that this path throws; here the wording of the message is
  // checked.
  try {
    TPath::ExtractFilePath("/a/");
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The path \"/a/\" is not a path to a file. Consider using GetParentFolder() instead.");
  }
}

// Unlike ExtractFilePath, this accepts folders and keeps the delimiter of a drive root: X:\a gives
// X:\. A root or a bare name has no parent and gives an empty string.
TEST(PathForms, GetParentFolder) {
  ExpectTable({{"X:\\a", "X:\\"},
               {"X:\\a\\b", "X:\\a"},
               {"X:\\", ""},
               {"X:", ""},
               {"a", ""},
               {"https://host", "https://"},
               {"/a", "/"},
               {"/a/b/", "/a"},
               {"/", ""},
               {"\\\\srv\\sh\\a", "\\\\srv\\sh"},
               {"../x", ".."},
               {"./x", "."}},
              [](const std::string& p) { return TPath::GetParentFolder(p); });
  // Empty input throws, so an empty result can be read as having no parent.
  try {
    TPath::GetParentFolder("");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The parameter pPath must no be empty");
  }
  EXPECT_EQ(TPath::GetParentFolderName("/a/b/c"), "b");
  EXPECT_EQ(TPath::GetParentFolderName("X:\\a\\b"), "a");
}

// The names are added behind what the list already holds, so a caller who wants only the new ones
// must clear it first. The last part of the path is left out, and a drive counts as a name.
TEST(PathForms, GetAllParentFolderNamesAppendsTheNonEmptyParts) {
  std::vector<std::string> names{"kept"};
  TPath::GetAllParentFolderNames("/a/b/c.txt", names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a", "b"}));
  names.clear();
  TPath::GetAllParentFolderNames("X:\\a\\b\\c.txt", names);
  EXPECT_EQ(names, (std::vector<std::string>{"X:", "a", "b"}));
}

TEST(PathForms, GetParentFolderWithAttributeFindsTheNearestMatchingAncestor) {
  TPathsFolder tmp;
  tmp.MakeFolder(".hidden/x/y");
  std::string deep = tmp.Path(".hidden/x/y");
  // The search starts at the parent, not at the path itself. For 0x2 it passes x and stops at
  // .hidden, two levels up; for 0x10 the direct parent x already matches; for 0x4000 no ancestor
  // does, which gives an empty string.
  EXPECT_EQ(TPath::GetParentFolderWithAttribute(deep, 0x2), tmp.Path(".hidden"));
  EXPECT_EQ(TPath::GetParentFolderWithAttribute(deep, 0x10), tmp.Path(".hidden/x"));
  EXPECT_EQ(TPath::GetParentFolderWithAttribute(deep, 0x4000), "");
  // Windows forms name nothing here.
  EXPECT_EQ(TPath::GetParentFolderWithAttribute("X:\\a\\b", 0x10), "");
}

TEST(PathForms, ReplaceLastPart) {
  EXPECT_EQ(TPath::ReplaceLastPart("/a/b", "c"), "/a/c");
  // The trailing delimiter is dropped before the last part is replaced, and the result has none.
  EXPECT_EQ(TPath::ReplaceLastPart("X:\\a\\b\\", "c"), "X:\\a\\c");
  try {
    // A bare name has no parent to put the new part in, so the call throws.
    TPath::ReplaceLastPart("name", "c");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The parameter pPath was invalid: \"name\"     (Cannot replace lat part in this path)");
  }
}

TEST(PathForms, Extensions) {
  // The number limits the length of the extension without its dot: .txt passes a limit of 3, a
  // longer one counts as no extension. Zero means no limit.
  EXPECT_EQ(TPath::ExtractFileExtension("a.verylongext", 3), "");
  EXPECT_EQ(TPath::ExtractFileExtension("a.verylongext", 0), ".verylongext");
  EXPECT_EQ(TPath::ExtractFileExtension("a.txt", 3), ".txt");
  EXPECT_EQ(TPath::ExtractFileExtension("/a/b.tar.gz"), ".gz");
  // A dot in a folder name does not start an extension.
  EXPECT_EQ(TPath::ExtractFileExtension("/a.b/c"), "");
  EXPECT_EQ(TPath::ExtractFileExtension("C:\\a.b\\c"), "");

  // A given extension is removed only if it matches, ignoring case, and it may be written with or
  // without the dot.
  EXPECT_EQ(TPath::RemoveFileExtension("/a/b.TXT", "txt"), "/a/b");
  EXPECT_EQ(TPath::RemoveFileExtension("/a/b.txt", ".doc"), "/a/b.txt");
  EXPECT_EQ(TPath::RemoveFileExtension("/a/b.txt"), "/a/b");
  EXPECT_EQ(TPath::RemoveFileExtension("/a/b"), "/a/b");

  // A dot already at the end is used, not doubled. An extension that matches apart from case keeps
  // its spelling, and an empty name stays empty.
  EXPECT_EQ(TPath::EnsureFileExtension("report.", "csv"), "report.csv");
  EXPECT_EQ(TPath::EnsureFileExtension("report", ".csv"), "report.csv");
  EXPECT_EQ(TPath::EnsureFileExtension("report.CSV", "csv"), "report.CSV");
  EXPECT_EQ(TPath::EnsureFileExtension("", "csv"), "");
  EXPECT_EQ(TPath::ReplaceFileExtension("/a/b.txt", "csv"), "/a/b.csv");
  EXPECT_EQ(TPath::ExtractFullPathWithoutExtension("/a/b.txt"), "/a/b");
  EXPECT_EQ(TPath::AddFileNameInFix("/a/b.txt", "_1"), "/a/b_1.txt");
  EXPECT_EQ(TPath::AddFileNameInFix("/a/b.txt", ""), "/a/b.txt");
}

// The delimiter after the root goes as well, so the result is relative. For a network path the
// root is server and share: \\srv\sh\a\b leaves a\b.
TEST(PathForms, ExtractFullPathWithoutDrive) {
  ExpectTable({{"X:\\a\\b", "a\\b"},
               {"X:\\", ""},
               {"\\\\srv\\sh\\a\\b", "a\\b"},
               {"/a/b", "a/b"},
               {"/", ""},
               {"\\a", "a"},
               {"\\\\", ""},
               {"relative\\x", "relative\\x"}},
              [](const std::string& p) { return TPath::ExtractFullPathWithoutDrive(p); });
}

// The old root must match from the start and end at a delimiter, so neither /data2 nor /mnt/data
// is touched by /data. Case is ignored for Windows forms only. Delimiters at the ends of either
// root make no difference: the joint gets exactly one.
TEST(PathForms, ReplaceRootDirectoryExchangesOnlyAWholeRoot) {
  EXPECT_EQ(TPath::ReplaceRootDirectory("/data/x", "/data/", "/new"), "/new/x");
  EXPECT_EQ(TPath::ReplaceRootDirectory("X:\\Data\\x", "x:\\data", "Y:\\"), "Y:\\x");
  EXPECT_EQ(TPath::ReplaceRootDirectory("/data", "/data", "/new"), "/new");
  EXPECT_EQ(TPath::ReplaceRootDirectory("/data2/x", "/data", "/new"), "/data2/x");
  EXPECT_EQ(TPath::ReplaceRootDirectory("/mnt/data/x", "/data", "/new"), "/mnt/data/x");
  EXPECT_EQ(TPath::ReplaceRootDirectory("/Data/x", "/data", "/new"), "/Data/x");
}

TEST(PathForms, Combine) {
  EXPECT_EQ(TPath::Combine("/data", "sub/f"), "/data/sub/f");
  // A leading delimiter in the second part does not make it absolute, unlike in std::filesystem,
  // where /sub would replace /data. A second part with its own drive does replace the first.
  EXPECT_EQ(TPath::Combine("/data", "/sub"), "/data/sub");
  EXPECT_EQ(TPath::Combine("C:\\data", "sub\\file.txt"), "C:\\data\\sub\\file.txt");
  EXPECT_EQ(TPath::Combine("C:\\data", "\\sub"), "C:\\data\\sub");
  EXPECT_EQ(TPath::Combine("C:\\data", "D:\\x"), "D:\\x");
  EXPECT_EQ(TPath::Combine("", "x"), "x");
  EXPECT_EQ(TPath::Combine(std::vector<std::string>{"/a", "b", "c"}), "/a/b/c");
  try {
    TPath::Combine(std::vector<std::string>{});
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "Array must not be empty.");
  }
  // Parts that are empty throughout are refused just like an empty list.
  EXPECT_THROW(TPath::Combine("", ""), EArgumentException);
}

TEST(PathForms, MakeCanonic) {
  ExpectTable({{"/a/./b/../c", "/a/c"},
               {"//a///b", "/a/b"},
               {"/a/*", "/a/"},
               {"https://host/a/../b?x=1", "https://host/b?x=1"},
               {"https://host", "https://host"},
               {"C:x", "C:\\x"},
               {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
               {"\\\\\\srv\\share", "\\\\srv\\share"},
               {"C:\\folder\\*", "C:\\folder\\"},
               {"\\\\*", "\\\\*"}},
              [](const std::string& p) { return TPath::MakeCanonic(p); });
  // A relative path is resolved against the current folder, so this result depends on where the
  // test runs.
  EXPECT_EQ(TPath::MakeCanonic("rel/x"), TPath::GetCurrentDir() + "/rel/x");
}

// The base may equal the path, which gives an empty string.
TEST(PathForms, MakeRelativeNeedsATrueParent) {
  EXPECT_EQ(TPath::MakeRelative("/data/x/y", "/data"), "x/y");
  EXPECT_EQ(TPath::MakeRelative("/data/x", "/data/"), "x");
  EXPECT_EQ(TPath::MakeRelative("X:\\Data\\x", "x:\\data"), "x");
  EXPECT_EQ(TPath::MakeRelative("/data", "/data"), "");
  // Against /data2/x, /data is a mere text prefix, /other is unrelated and /Data2 differs in case,
  // which matters in a native path.
  for (auto base : {"/data", "/other", "/Data2"}) EXPECT_THROW(TPath::MakeRelative("/data2/x", base), EInvalidArgumentValue);
  try {
    TPath::MakeRelative("/x", "/data");
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The given root path must be a true parent of the givern full path");
  }
}

// Being rooted does not make a text a valid path: \\srv is rooted but lacks a share, and a URL is
// rooted but is not a file path. Wildcards and control characters such as a tab are refused in
// native paths too, while quotes, angle brackets and bars are allowed there. A drive path with a
// slash inside is refused.
TEST(PathForms, FormTests) {
  const std::string guid = "Volume{12345678-1234-1234-1234-123456789012}\\";
  struct TCase {
    std::string Path;
    bool Rooted, IsPath;
  };
  for (const auto& c : std::vector<TCase>{{"/home/a", true, true},
                                          {"/", true, true},
                                          {"/home/a*", true, false},
                                          {"/home/a?", true, false},
                                          {"/home/say \"hi\" <a>|b", true, true},
                                          {"/a\tb", true, false},
                                          {"X:\\a", true, true},
                                          {"X:\\a/b", true, false},
                                          {"X:", true, true},
                                          {"C:x", true, true},
                                          {"\\\\srv\\sh", true, true},
                                          {"\\\\srv", true, false},
                                          {"\\\\", true, false},
                                          {"\\\\?\\X:\\a", true, true},
                                          {"https://h/x", true, false},
                                          {guid, true, true},
                                          {"rel", false, false},
                                          {"rel/a", false, false}}) {
    EXPECT_EQ(TPath::IsRooted(c.Path), c.Rooted) << c.Path;
    EXPECT_EQ(TPath::IsPath(c.Path), c.IsPath) << c.Path;
  }
  EXPECT_TRUE(TPath::IsNetworkRoot("\\\\"));
  EXPECT_TRUE(TPath::IsNetworkRoot("\\\\*"));
  EXPECT_FALSE(TPath::IsNetworkRoot("\\\\x"));
  EXPECT_TRUE(TPath::IsVolumeGUID("\\\\?\\" + guid));
  // Case is ignored, and the text after the opening brace is not checked.
  EXPECT_TRUE(TPath::IsVolumeGUID("\\\\?\\volume{x"));
  EXPECT_FALSE(TPath::IsVolumeGUID("\\\\?\\X:\\"));
}

TEST(PathForms, ShadowCopiesAndSnapshots) {
  // A native snapshot path may end at the snapshot folder under /.snapshots, provided a number
  // stands before it.
  for (const char* p : {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\x",
                        "\\\\?\\globalroot\\device\\harddiskvolumeshadowcopy1",
                        "\\\\server\\share\\@GMT-2020.01.01-10.00.00\\x", "/tank/.zfs/snapshot/daily/x",
                        "/.snapshots/12/snapshot/etc", "/.snapshots/12/snapshot"})
    EXPECT_TRUE(TPath::IsShadowCopy(p)) << p;
  // The @GMT- marker is case-sensitive, unlike the device name above. The .zfs/snapshot folder
  // itself is no snapshot, as a name must follow it, and abc is not a number.
  for (const char* p : {"\\\\server\\share\\@gmt-2020.01.01-10.00.00", "/tank/.zfs/snapshot", "/.snapshots/abc/snapshot",
                        "/home/x", "X:\\a"})
    EXPECT_FALSE(TPath::IsShadowCopy(p)) << p;
}

TEST(PathForms, LongPathFormsRoundTrip) {
  // The last argument asks for the prefix regardless of length. A path that has it does not get a
  // second one, and a native path never gets one. For a network path, UNC replaces one of the two
  // leading backslashes.
  EXPECT_EQ(TPath::GetUnicodeAPICallPath("C:\\x", false, true), "\\\\?\\C:\\x");
  EXPECT_EQ(TPath::GetUnicodeAPICallPath("\\\\srv\\sh\\x", false, true), "\\\\?\\UNC\\srv\\sh\\x");
  EXPECT_EQ(TPath::GetUnicodeAPICallPath("\\\\?\\C:\\x", false, true), "\\\\?\\C:\\x");
  EXPECT_EQ(TPath::GetUnicodeAPICallPath("/home/x", false, true), "/home/x");
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("\\\\?\\unc\\srv\\sh"), "\\\\srv\\sh");
  EXPECT_EQ(TPath::RevertUnicodeAPICallPath("/home/x"), "/home/x");
  EXPECT_TRUE(TPath::IsUnicodeAPICallPath("\\\\?\\C:\\x"));
  EXPECT_FALSE(TPath::IsUnicodeAPICallPath("\\\\?"));

  // The drive root adds three characters, so the lengths are 3 + 244 = 247 and 3 + 245 = 248. The
  // prefix is added from 248 on.
  std::string short247 = "C:\\" + std::string(244, 'a');
  std::string long248 = "C:\\" + std::string(245, 'a');
  EXPECT_EQ(TPath::GetUnicodeAPICallPath(short247), short247);
  EXPECT_EQ(TPath::GetUnicodeAPICallPath(long248), "\\\\?\\" + long248);
  for (const std::string& p : {std::string("C:\\a\\b"), std::string("\\\\srv\\sh\\a"), long248})
    EXPECT_EQ(TPath::RevertUnicodeAPICallPath(TPath::GetUnicodeAPICallPath(p, false, true)), p);
}

TEST(PathForms, GetDrive) {
  struct TCase {
    std::string Path;
    std::string WithDelimiter, WithoutDelimiter;
  };
  for (const auto& c : std::vector<TCase>{
           {"X:\\a\\b", "X:\\", "X:"},
           {"x:", "x:\\", "x:"},
           {"\\\\srv\\sh\\a", "\\\\srv\\sh\\", "\\\\srv\\sh"},
           {"\\\\srv\\sh*\\x", "\\\\srv\\", "\\\\srv"},
           {"/home/x", "/", "/"},
           {"rel", "", ""},
           {"\\a", "", ""},
           {"\\\\", "", ""},
           {"\\\\*", "", ""},
           {"\\\\serv*", "", ""},
           {"\\\\?\\C:\\a", "\\\\?\\C:\\", "\\\\?\\C:\\"},
           {"\\\\?\\UNC\\srv\\sh\\a", "\\\\?\\UNC\\srv\\sh\\", "\\\\?\\UNC\\srv\\sh\\"},
           {"\\\\?\\Volume{abc}\\a", "\\\\?\\Volume{abc}\\", "\\\\?\\Volume{abc}\\"},
           {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\x",
            "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\",
            "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\"}}) {
    EXPECT_EQ(TPath::GetDrive(c.Path), c.WithDelimiter) << c.Path;
    EXPECT_EQ(TPath::GetDrive(c.Path, true), c.WithoutDelimiter) << c.Path;
  }
}

// ServerOnly cuts a network path before the share and has no effect on drive or native paths. For
// URLs, a port that is the default of the scheme is dropped, as 443 for https or 22 for ssh, while
// 8080 stays; a user name is dropped too.
TEST(PathForms, GetTopmostRootpath) {
  struct TCase {
    std::string Path;
    bool ServerOnly;
    std::string Expected;
  };
  for (const auto& c : std::vector<TCase>{{"\\\\server\\share\\a", true, "\\\\server"},
                                          {"\\\\server\\share\\a", false, "\\\\server\\share"},
                                          {"X:\\a", false, "X:\\"},
                                          {"X:\\a", true, "X:\\"},
                                          {"/home/x", false, "/"},
                                          {"/home/x", true, "/"},
                                          {"https://host:8080/a", false, "https://host:8080"},
                                          {"https://host:443/a", false, "https://host"},
                                          {"ssh://user@host:22/x", false, "ssh://host"},
                                          {"server/share/x", false, "server/share"},
                                          {"server/share/x", true, "server"}})
    EXPECT_EQ(TPath::GetTopmostRootpath(c.Path, c.ServerOnly), c.Expected) << c.Path;
}

TEST(PathForms, GetTopmostRootpathOfAPathThroughAZipFile) {
  TPathsFolder tmp;
  // The smallest valid archive: an end-of-central-directory record alone.
  tmp.MakeFile("b.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  tmp.MakeFile("c.zip", "not an archive");
  EXPECT_EQ(TPath::GetTopmostRootpath(tmp.Path("b.zip/inner/f.txt")), tmp.Path("b.zip"));
  // The name ends in .zip but the content is no archive, so the result is the native root. The
  // content of the file decides, which is why real files are needed here.
  EXPECT_EQ(TPath::GetTopmostRootpath(tmp.Path("c.zip/inner/f.txt")), "/");
}

TEST(PathForms, GetContainerBasePath) {
  // With nested containers the outermost one is returned.
  EXPECT_EQ(TPath::GetContainerBasePath("X:\\a\\b.zip\\c.zip\\d", ".zip"), "X:\\a\\b.zip");
  EXPECT_EQ(TPath::GetContainerBasePath("/nonexistent/b.ZIP/c", "zip"), "/nonexistent/b.ZIP");
  // The extension must end the part, so .zipper does not match. On the next line the backslash
  // belongs to the name in a native path, so the part does not end after .zip either.
  EXPECT_EQ(TPath::GetContainerBasePath("/nonexistent/b.zipper/c", ".zip"), "");
  EXPECT_EQ(TPath::GetContainerBasePath("/nonexistent/b.zip\\c", ".zip"), "");
  EXPECT_EQ(TPath::GetContainerBasePath("/nonexistent/a", ".zip"), "");

  TPathsFolder tmp;
  // A real folder whose name ends in .zip is not a container and is passed over; the search goes
  // on to y.zip below it, which need not exist.
  tmp.MakeFolder("x.zip");
  EXPECT_EQ(TPath::GetContainerBasePath(tmp.Path("x.zip/f"), ".zip"), "");
  EXPECT_EQ(TPath::GetContainerBasePath(tmp.Path("x.zip/y.zip/f"), ".zip"), tmp.Path("x.zip/y.zip"));
}

TEST(PathForms, GetDepth) {
  struct TCase {
    std::string Path;
    char Delimiter;
    int Depth;
  };
  for (const auto& c : std::vector<TCase>{{"\\\\", '\\', 0},
                                          {"\\\\server\\share\\a", '\\', 3},
                                          {"X:\\a\\b", '\\', 2},
                                          {"X:\\a\\b\\", '\\', 2},
                                          {"X:\\", '\\', 0},
                                          {"\\\\?\\X:\\a\\b", '\\', 2},
                                          {"/a/b", '/', 2},
                                          {"/a/b/", '/', 2},
                                          {"/a/*/b", '/', 3},
                                          {"/a/./b", '/', 2},
                                          {"/", '/', 0},
                                          {"https://h/a/b", '/', 2},
                                          {"gdrive://folder/sub", '/', 1}})
    EXPECT_EQ(TPath::GetDepth(c.Path, c.Delimiter), c.Depth) << c.Path;
}

TEST(PathForms, SplitPathToFolders) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TPath::SplitPathToFolders("X:\\a\\b"), (V{"X", "a", "b"}));
  EXPECT_EQ(TPath::SplitPathToFolders("\\\\srv\\sh\\a"), (V{"srv", "sh", "a"}));
  EXPECT_EQ(TPath::SplitPathToFolders("\\\\?\\X:\\a"), (V{"X", "a"}));
  // The native root yields an empty first element, which tells /a/b from the relative a/b. Drive
  // letters lose their colon, but in a native name such as a:b it stays.
  EXPECT_EQ(TPath::SplitPathToFolders("/a/b"), (V{"", "a", "b"}));
  EXPECT_EQ(TPath::SplitPathToFolders("/a:b/c"), (V{"", "a:b", "c"}));
  EXPECT_EQ(TPath::SplitPathToFolders("https://host/a/b"), (V{"host", "a", "b"}));
}

TEST(PathForms, SplitPathWithWildcards) {
  struct TCase {
    std::string Path, Folder, Wildcard;
  };
  for (const auto& c : std::vector<TCase>{{"X:\\data\\*.txt", "X:\\data\\", "*.txt"},
                                          {"X:\\a*\\b\\*.doc", "X:\\", "a*\\b\\*.doc"},
                                          {"\\\\serv*", "\\\\", "serv*"},
                                          {"\\\\?\\X:\\a\\*.txt", "\\\\?\\X:\\a\\", "*.txt"},
                                          {"/data/*.txt", "/data/", "*.txt"},
                                          {"/a*/b", "/", "a*/b"},
                                          {"/data/x", "/data/x", ""},
                                          {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\*", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\*", ""}}) {
    // Old content shows that the output is emptied when the path has no wildcard.
    std::string wildcard = "stale";
    EXPECT_EQ(TPath::SplitPathWithWildcards(c.Path, wildcard), c.Folder) << c.Path;
    EXPECT_EQ(wildcard, c.Wildcard) << c.Path;
    if (!wildcard.empty()) {
      // Nothing may be lost or added at the split, so the delimiter has to stay with the folder.
      EXPECT_EQ(c.Folder + wildcard, c.Path);
    }
  }
}

// The expected value is the input itself, so a change to one function that no longer fits the
// others shows up here.
TEST(PathForms, PartsJoinBackToThePath) {
  for (const std::string& p : {std::string("X:\\a\\b.txt"), std::string("\\\\srv\\sh\\a\\b.txt"), std::string("/a/b.txt"),
                               std::string("/b.txt"), std::string("\\\\?\\X:\\a\\b.txt")}) {
    std::string folder = TPath::ExtractFilePath(p);
    // The folder of /b.txt is /, which already ends in a delimiter; adding another would give
    // //b.txt.
    std::string joined = TPath::EndsWithPathDelimiter(folder) ? folder : folder + TPath::GetPathDelimiter(p);
    EXPECT_EQ(joined + TPath::ExtractFileName(p), p);
    if (!TPath::IsUnicodeAPICallPath(p)) {
      EXPECT_EQ(TPath::GetDrive(p) + TPath::ExtractFullPathWithoutDrive(p), p);
    }
    EXPECT_EQ(TPath::Combine(TPath::GetParentFolder(p), TPath::ExtractFileName(p)), p);
    EXPECT_EQ(TPath::ReplaceFileExtension(TPath::RemoveFileExtension(p), ".txt"), p);
  }
}

// Takes away what makes a path absolute, so that the result can be appended below another folder.
// A network path is marked with _UNC_ and keeps one of its two leading delimiters, a drive loses
// its colon and a native path its first slash. Relative and empty input is unchanged.
TEST(PathForms, RemoveDriveIndicatorChar) {
  ExpectTable({{"\\\\srv\\sh", "_UNC_\\srv\\sh"},
               {"//srv/sh", "_UNC_/srv/sh"},
               {"X:\\a", "X\\a"},
               {"/home/a", "home/a"},
               {"rel\\a", "rel\\a"},
               {"", ""}},
              [](const std::string& p) { return TPath::RemoveDriveIndicatorChar(p); });
}
