/*
 * Checks how paths and names are rewritten: special folders to placeholders and back, application
 * folders, invalid characters, unique and dated names, critical folders and shortening for
 * display. The folder tests depend on environment variables, which belong to the whole process.
 * The fixture therefore points them into a temporary folder, has the cached locations refreshed,
 * and undoes both afterwards. The tests on critical folders and on shortening work on path text
 * and need no fixture.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/core/Kiv.StringUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

using namespace kiv;
using kiv::testing::WriteFile;

namespace {

// HOME and the XDG folders inside a temporary folder for the test.
class FoldersTest : public kiv::testing::TFolderTest {
protected:
  // The variables are saved before the first one is changed, and the locations are refreshed only
  // after the last one is set; a refresh in between would pick up a mixture of old and new
  // folders.
  void SetUp() override {
    TFolderTest::SetUp();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR",
                             "XDG_DOCUMENTS_DIR"}) {
      const char* value = getenv(name);
      // The value is copied because a later setenv() may invalidate the pointer from getenv(). An
      // empty optional records that the variable was not set, which differs from being set to "".
      fSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", fTemp.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", P(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", P(".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", P(".cache").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", P("Desktop").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", P("Documents").c_str(), 1);
    TShellNamespace::ReloadLocations();
    TPath::InvalidateCommonAppDataPath();
  }
  // Variables that did not exist are removed again rather than set to empty text. The refresh must
  // follow, or later tests in this process would still see the temporary folders.
  void TearDown() override {
    for (auto& [name, value] : fSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    TShellNamespace::ReloadLocations();
    TPath::InvalidateCommonAppDataPath();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

} // namespace

TEST_F(FoldersTest, SpecialFolderPlaceholdersRoundTrip) {
  const std::string documents = P("Documents");
  // The most specific folder wins: Documents lies inside the profile, yet gives %SF_PERSONAL%.
  // Each pair is checked in both directions, and a path outside the special folders stays as it
  // is.
  struct Case {
    std::string Path;
    std::string Normalized;
  } cases[] = {
      {documents + "/Sub/a.txt", "%SF_PERSONAL%/Sub/a.txt"},
      {documents, "%SF_PERSONAL%"},
      // A folder whose name only begins like a special folder is no part of it.
      {documents + "2/x", "%SF_PROFILE%/Documents2/x"},
      {P(".config") + "/app.xml", "%SF_APPDATA%/app.xml"},
      {P("other"), "%SF_PROFILE%/other"},
      {"/srv/data", "/srv/data"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TPath::NormalizeSpecialFolder(c.Path), c.Normalized) << c.Path;
    EXPECT_EQ(TPath::ExpandSpecialFolder(c.Normalized), c.Path) << c.Normalized;
  }
  const std::string desktop = TPath::NormalizeSpecialFolder(P("Desktop") + "/f");
  // Only the start of the placeholder is checked, so a longer name beginning with SF_DESKTOP
  // passes too.
  EXPECT_EQ(desktop.find("%SF_DESKTOP"), 0u) << desktop;
  EXPECT_EQ(TPath::ExpandSpecialFolder("%SF_UNKNOWN%/x"), "%SF_UNKNOWN%/x");
}

TEST_F(FoldersTest, ApplicationFolders) {
  // The second argument chooses between the user's folder and the one for the whole machine, the
  // third asks for the folder to be created, which stat() confirms below.
  const std::string user = TPath::GetAppDataPath("Tool", false, true);
  EXPECT_EQ(user, P(".config") + "/Kiv Software/Tool/");
  struct stat st {};
  EXPECT_EQ(stat(user.c_str(), &st), 0);
  EXPECT_EQ(TPath::GetAppDataPath("Tool", true, false), "/var/lib/Kiv Software/Tool/");
  EXPECT_EQ(TPath::GetAppDataPath(), P(".config") + "/Kiv Software/" + GetApplicationTitle() + "/");
  EXPECT_EQ(TPath::GetProductPathForSpecialFolder(TKivShellFolder::SF_LOCAL_APPDATA, "X", false),
            P(".local/share") + "/Kiv Software/X/");
  EXPECT_EQ(TPath::GetProductPathForSpecialFolder(TKivShellFolder::SF_PERSONAL, "X", false), P("Documents") + "/X/");
  // A special folder without a place in the file system gives empty text.
  EXPECT_EQ(TPath::GetProductPathForSpecialFolder(TKivShellFolder::SF_PRINTERS, "X", false), "");
  EXPECT_FALSE(TPath::GetExecutingModuleDir().empty());
}

TEST_F(FoldersTest, FileNamesAndPaths) {
  // Invalid characters become the replacement, one for one, but blanks and control characters at
  // the end are trimmed, so "end\x01" gives "end" and not "end_". With Dos set, dots are replaced
  // too and the name is cut to eight characters: "report.final.txt" gives "report_f".
  struct Name {
    const char* Text;
    bool Dos;
    const char* Valid;
  } names[] = {
      {"a:b*c.txt", false, "a_b_c.txt"},
      {"report.final.txt", true, "report_f"},
      {" x\x01y\t ", false, "x_y_"},
      {"end\x01", false, "end"},
      {"q?<>|\"z", false, "q_____z"},
  };
  for (const Name& n : names) EXPECT_EQ(TPath::GetValidFileName(n.Text, '_', n.Dos), n.Valid) << n.Text;
  // The last argument names further characters to treat as invalid.
  EXPECT_EQ(TPath::GetValidFileName("a#b", '_', false, "#"), "a_b");

  // Repeated separators and the blanks around them collapse, but the double backslash that begins
  // a network path stays. With '\0' as new character an invalid one is dropped, so "/a*b" gives
  // "/ab".
  struct Folder {
    const char* Text;
    char NewChar;
    const char* Valid;
  } folders[] = {
      {"C:\\\\a  \\ b", '_', "C:\\a\\b"},
      {"\\\\srv\\\\sh", '_', "\\\\srv\\sh"},
      {"/home//u/ x:y", '_', "/home/u/x_y"},
      {"/a*b", '\0', "/ab"},
  };
  for (const Folder& f : folders) EXPECT_EQ(TPath::GetValidDirectoryPath(f.Text, f.NewChar), f.Valid) << f.Text;
  EXPECT_EQ(TPath::GetValidFilePath("/home//u/a:b.txt"), "/home/u/a_b.txt");

  WriteFile(P("taken.txt"), "x");
  WriteFile(P("taken (1).txt"), "x");
  mkdir(P("dir").c_str(), 0755);
  EXPECT_EQ(TPath::GetUniqueFileName("free.txt", fTemp.Path()), P("free.txt"));
  // "taken.txt" and "taken (1).txt" both exist, so the first free number is 2. The number goes
  // before the extension.
  EXPECT_EQ(TPath::GetUniqueFileName(P("taken.txt")), P("taken (2).txt"));
  EXPECT_EQ(TPath::GetUniqueFileName("dir", fTemp.Path()), P("dir (1)"));

  const std::string dated = TPath::FileNameWithDate(P("out/report.tar.gz"));
  EXPECT_EQ(dated.rfind(P("out/report_"), 0), 0u) << dated;
  EXPECT_TRUE(TextEndsWith(dated, ".tar.gz")) << dated;
  // 19 is the length of the date stamp and 7 that of ".tar.gz", which counts as one extension and
  // stays behind the stamp.
  EXPECT_EQ(dated.size(), P("out/report_").size() + 19 + 7) << dated;
  // The test never made this folder, so the call above must have created it.
  EXPECT_TRUE(FolderExists(P("out")));
}

TEST(FoldersCriticalTest, SystemFoldersAndTrash) {
  // Folders below a system folder are critical too, but whole names count, so "/libertine" is not
  // taken for "/lib". A tmp folder on the way, or an ending such as .old or .TMP in either case,
  // lifts the protection.
  struct Case {
    const char* Path;
    bool Critical;
  } cases[] = {
      {"/", true},           {"/etc", true},          {"/usr/lib/x", true},   {"/var/lib/dpkg", true},
      {"/var/tmp", false},   {"/home/u", false},      {"/usr/x.old", false},  {"/etc/a.TMP", false},
      {"/usr/tmp/x", false}, {"/libertine", false},   {"/srv", false},        {"/x/System Volume Information", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TPath::IsSystemCriticalFolder(c.Path), c.Critical) << c.Path;
  EXPECT_TRUE(TPath::IsRecycleBinFolder("X:\\$Recycle.Bin\\S-1"));
  EXPECT_TRUE(TPath::IsRecycleBinFolder("/home/u/.local/share/Trash/files"));
  EXPECT_TRUE(TPath::IsRecycleBinFolder("/media/usb/.Trash-1000"));
  EXPECT_FALSE(TPath::IsRecycleBinFolder("/home/u/Trash"));
  EXPECT_TRUE(TPath::IsSystemVolumeInformationFolder("X:\\System Volume Information"));
}

TEST(ShortenPathTest, CutsTheMiddleFirst) {
  const std::string e = "\u2026";
  // Length counts UTF-16 units, so the ellipsis costs 1 although it has three bytes in UTF-8. For
  // 17 the root, the ellipsis and the 15 characters of "b/cccc/file.txt" fit exactly. For 10 the
  // root goes as well, leaving the ellipsis and "/file.txt". A name without folders is cut at its
  // end.
  struct Case {
    const char* Path;
    int Length;
    const char* Replacement;
    std::string Short;
  } cases[] = {
      {"/aaaa/bbbb/cccc/file.txt", 100, "\u2026", "/aaaa/bbbb/cccc/file.txt"},
      {"/aaaa/bbbb/cccc/file.txt", 2, ".", ".."},
      {"averyveryverylongname", 5, "\u2026", "aver" + e},
      {"/aaaa/bbbb/cccc/file.txt", 17, "\u2026", "/" + e + "b/cccc/file.txt"},
      {"X:\\aaaa\\bbbb\\cccc\\file.txt", 20, "\u2026", "X:\\" + e + "bb\\cccc\\file.txt"},
      {"/aaaa/bbbb/cccc/file.txt", 10, "\u2026", e + "/file.txt"},
      {"https://host/a/bbbbbbbb/c.txt", 24, "\u2026", "https://host/" + e + "bbbb/c.txt"},
  };
  for (const Case& c : cases) {
    std::string result = TPath::ShortenPath(c.Path, c.Length, c.Replacement);
    EXPECT_EQ(result, c.Short) << c.Path << " " << c.Length;
    // max() keeps a negative length from turning into a huge unsigned limit that any result would
    // meet.
    EXPECT_LE(Utf16Length(result), static_cast<size_t>(std::max(c.Length, 0))) << c.Path;
  }
}
