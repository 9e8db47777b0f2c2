/*
 * Checks the free helper functions around shell items: name masks, volume GUID paths, turning
 * paths into item id lists, formatting values for columns, starting hidden processes and writing
 * shortcuts as desktop entries. The tests do not build on one another, but some set process-wide
 * state: the volume provider, and the services registered by InitializeShellWin32. Where files are
 * needed, they are made under a temporary home or folder.
 */
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.DesktopEntry.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/Shell_Win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kiv;

// The mask "*." takes names without an extension or with a bare dot at the end, and "*.*" takes
// names without a dot too. Semicolons separate alternatives, one of which has to match, and case
// is ignored.
TEST(ShellTypesHelpersTests, MaskMatching) {
  struct TCase {
    const char* Name;
    const char* Mask;
    bool Matches;
  };
  for (const TCase& c : {TCase{"readme", "*.", true}, TCase{"readme.txt", "*.", false}, TCase{"odd.", "*.", true},
                         TCase{"readme", "*.*", true}, TCase{"a.b.c", "*.*", true}, TCase{"Report.TXT", "*.txt", true},
                         TCase{"report.doc", "*.txt;*.doc", true}, TCase{"report.pdf", "*.txt;*.doc", false},
                         TCase{"data1.csv", "data?.csv", true}})
    EXPECT_EQ(PathMatchesMask(c.Name, c.Mask), c.Matches) << c.Name << " " << c.Mask;
}

TEST(ShellTypesHelpersTests, VolumeGuidPaths) {
  const char* guid = "{0F5B6C61-0A9E-4A3B-8D1C-2B3A4C5D6E7F}";
  TGUID expected;
  ASSERT_TRUE(TGUID::TryParse(guid, expected));
  // The word Volume is matched without regard to case and the closing backslash may be missing. A
  // malformed GUID or another prefix gives the default TGUID instead of an error.
  EXPECT_EQ(GetVolumeGuidFromPath(std::string("\\\\?\\Volume") + guid + "\\"), expected);
  EXPECT_EQ(GetVolumeGuidFromPath(std::string("\\\\?\\volume") + guid), expected);
  EXPECT_EQ(GetVolumeGuidFromPath("\\\\?\\Volume{not-a-guid-at-all-0000000000000000}\\"), TGUID{});
  EXPECT_EQ(GetVolumeGuidFromPath("C:\\Volume{0F5B6C61-0A9E-4A3B-8D1C-2B3A4C5D6E7F}"), TGUID{});

  TShellTestHome home;
  home.MakeFile("vol/dir/file");
  std::string mount = home.Path("vol");
  // The provider captures by value, so it does not depend on the locals of this test. It reports
  // one local volume with the known GUID, mounted at the folder "vol".
  TShellNamespace::SetVolumeProvider([mount, expected] { return std::vector<TShellVolume>{{mount, expected, false}}; });
  TShellIdListPtr volume = VolumeGuidPathToItemIdList(std::string("\\\\?\\Volume") + guid + "\\");
  ASSERT_TRUE(volume);
  EXPECT_EQ(TShellNamespace::GetPath(*volume), mount);
  // What follows the GUID is read as a path below the mount point with its backslashes turned
  // round: "\dir\file" becomes "vol/dir/file".
  TShellIdListPtr file = VolumeGuidPathToItemIdList(std::string("\\\\?\\Volume") + guid + "\\dir\\file");
  ASSERT_TRUE(file);
  EXPECT_EQ(TShellNamespace::GetPath(*file), home.Path("vol/dir/file"));
  // A missing file, a GUID that no volume has and a malformed GUID give null alike.
  EXPECT_FALSE(VolumeGuidPathToItemIdList(std::string("\\\\?\\Volume") + guid + "\\nothing"));
  EXPECT_FALSE(VolumeGuidPathToItemIdList("\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\"));
  EXPECT_FALSE(VolumeGuidPathToItemIdList("\\\\?\\Volume{bad}\\"));
}

TEST(ShellTypesHelpersTests, PathsToItemIds) {
  // The empty path names the computer item itself, and "/" is its child, so an absolute path
  // starts with two parts.
  TShellIdListPtr computer = PathToItemIdList(nullptr, "", 0);
  ASSERT_TRUE(computer);
  EXPECT_EQ(*computer, TShellIdList{TShellNamespace::ComputerParsingName()});
  TShellIdListPtr root = PathToItemIdList(nullptr, "/", 0);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, (TShellIdList{TShellNamespace::ComputerParsingName(), "/"}));
  EXPECT_FALSE(PathToItemIdList(nullptr, "C:", 0)) << "drive letters name nothing here";
  EXPECT_TRUE(PathToItemIdList(nullptr, "file:///", 0));

  // Below a folder the answer is relative to it.
  TShellTestHome home;
  home.MakeFile("Docs/a.txt");
  Ref<IItemIdList> docs = TKivItemIdList::Parse(home.Path("Docs"));
  TShellIdListPtr relative = PathToItemIdList(docs, "a.txt", 0);
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, TShellIdList{"a.txt"});
  // The file exists, but the path climbs above the base folder, and a relative list cannot express
  // that.
  EXPECT_FALSE(PathToItemIdList(docs, "../Docs/a.txt", 0)) << "no way out of the folder";
}

TEST(ShellTypesHelpersTests, ValuesForDisplay) {
  // 1500 bytes are 1.46 KB. The size column rounds up to whole kilobytes and shows 2 KB, while the
  // free size column keeps two decimals.
  EXPECT_EQ(FormatVariantForProperty(TVariant(uint64_t(1500)), TShellColumns::Size()), "2 KB");
  EXPECT_EQ(FormatVariantForProperty(TVariant(uint64_t(1500)), TShellColumns::FreeSize()), "1.46 KB");
  EXPECT_EQ(FormatVariantForProperty(TVariant("x"), TShellColumns::CreateCustomId(1)), "");
  // The status column is formatted through another column, so code that picks a format has to ask
  // for this id first.
  EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(GetFormattingColumnId(TShellColumns::StorageProviderUIStatus()),
                                                  TShellColumns::StorageProviderState()));
  EXPECT_EQ(FormatPropVariant(TShellPropertyValue::FromVariant(TVariant(3)), TShellColumns::StorageProviderUIStatus()),
            "3");

  // The core asks the library through the services it registered.
  InitializeShellWin32();
  EXPECT_EQ(FormatPropertyForDisplay(TVariant(uint64_t(1500)), TShellColumns::Size()), "2 KB");
  EXPECT_EQ(TShellColumns::WriteTime().GetDisplayType(), 3);
  // Separators of both kinds after the computer's name are dropped when the root is taken.
  EXPECT_EQ(TPathUtils::GetSpecialFolderRoot(TShellNamespace::ComputerParsingName() + "\\/"),
            TShellNamespace::ComputerParsingName());
}

TEST(ShellTypesHelpersTests, HiddenProcesses) {
  TTempFolder folder;
  std::string marker = folder.Path("ran");
  // The shell sees the marker as $0, the first argument after the script, so the path needs no
  // quoting inside the script text. The last argument makes the call wait, otherwise the marker
  // might not exist yet when it is checked.
  EXPECT_TRUE(ShellExecuteHidden("sh", {"-c", "echo done > \"$0\"", marker}, true));
  EXPECT_TRUE(std::filesystem::exists(marker));
  // A program that cannot be found and an empty name are reported by the result, not by an
  // exception.
  EXPECT_FALSE(ShellExecuteHidden("no-such-program-here", {}, true));
  EXPECT_FALSE(ShellExecuteHidden("", {}, false));
  // The closing slash lets callers append a file name directly.
  EXPECT_EQ(GetTempDirectory().back(), '/');
  EXPECT_EQ(TShellCaptions::NewFolder(), "New Folder");
}

namespace {

// A file that cannot be opened gives an empty string, which then fails the header check in the
// test below.
std::string ReadText(const std::string& pPath) {
  std::ifstream in(pPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

TEST(ShellTypesHelpersTests, NewShortcutsAreDesktopEntries) {
  TShellTestHome home;
  home.MakeFile("Docs/a b%.txt", "text");
  home.MakeFile("Docs/run me", "#!/bin/sh\n");
  // The owner's execute bit is what sets this file apart: its shortcut becomes an application
  // entry with an Exec line instead of a link.
  std::filesystem::permissions(home.Path("Docs/run me"), std::filesystem::perms::owner_all);
  home.MakeDir("Docs/Folder");
  const std::string folder = home.Path("Desktop");
  struct TCase {
    std::string Target, Name, File, Lines;
  };
  // The order matters, because the second case gets its "(1)" only when the first has already made
  // the plain name. Lines has to occur as one unbroken piece of the file, so entries listed
  // together must also be written next to each other.
  const std::vector<TCase> cases = {
      {home.Path("Docs/a b%.txt"), "", "a b%.txt.desktop",
       "Type=Link\nURL=" + TKivThumbnailExtractor::FileUri(home.Path("Docs/a b%.txt")) + "\n"},
      // A second shortcut of the same name is numbered; nothing is replaced.
      {home.Path("Docs/a b%.txt"), "", "a b%.txt (1).desktop", "Type=Link\n"},
      {home.Path("Docs/run me"), "", "run me.desktop",
       "Type=Application\nExec=\"" + home.Path("Docs/run me") + "\"\n"},
      {home.Path("Docs/Folder/"), "", "Folder.desktop", "Icon=folder\n"},
      {"https://example.org/x?y", "", "example.org.desktop", "Type=Link\nURL=https://example.org/x?y\n"},
      {"https://example.org", "Line\nbreak", "Line\nbreak.desktop", "Name=Line\\nbreak\n"},
  };
  for (const TCase& c : cases) {
    // With an empty name the shortcut is called after its target: the last path part, ignoring a
    // closing slash, or the host of a web address. A line break in a given name stays in the file
    // name but is escaped inside the entry.
    const std::string made = CreateNewShortcut(folder, c.Target, c.Name);
    EXPECT_EQ(made, folder + "/" + c.File) << c.Target;
    const std::string text = ReadText(made);
    // Searching backwards from position 0 can only find the header at the very start of the text.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.Lines), std::string::npos) << text;
  }
  EXPECT_EQ(ReadText(folder + "/a b%.txt.desktop").find("(1)"), std::string::npos);
  // The entry for a program must itself be executable by its owner.
  EXPECT_EQ(std::filesystem::status(folder + "/run me.desktop").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);

  EXPECT_EQ(QuoteDesktopExecArgument("/usr/bin/x"), "/usr/bin/x");
  // Special characters make the argument quoted. Dollar, backquote and double quote get a
  // backslash, and the percent sign is doubled because a single one starts a field code in an Exec
  // line.
  EXPECT_EQ(QuoteDesktopExecArgument("/a $b`c\"%"), "\"/a \\$b\\`c\\\"%%\"");
  // An empty folder and a relative target are argument errors. A missing target, a slash in the
  // name and a missing folder are reported as errors of the operating system.
  EXPECT_THROW(CreateNewShortcut("", home.Path("Docs/Folder")), EArgumentException);
  EXPECT_THROW(CreateNewShortcut(folder, home.Path("Docs/gone")), EOSError);
  EXPECT_THROW(CreateNewShortcut(folder, "relative/path"), EArgumentException);
  EXPECT_THROW(CreateNewShortcut(folder, home.Path("Docs/Folder"), "a/b"), EOSError);
  EXPECT_THROW(CreateNewShortcut(home.Path("Docs/missing"), home.Path("Docs/Folder")), EOSError);
  // Nothing half-written stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().rfind(".newShortcut", 0), std::string::npos) << entry.path();
}
