#include "ItemIdListTestsHome.h"
#include "Kiv.Shell.Columns.h"
#include "Kiv.Shell.PathUtils.h"
#include "Shell_Win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kiv;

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
  EXPECT_EQ(GetVolumeGuidFromPath(std::string("\\\\?\\Volume") + guid + "\\"), expected);
  EXPECT_EQ(GetVolumeGuidFromPath(std::string("\\\\?\\volume") + guid), expected);
  EXPECT_EQ(GetVolumeGuidFromPath("\\\\?\\Volume{not-a-guid-at-all-0000000000000000}\\"), TGUID{});
  EXPECT_EQ(GetVolumeGuidFromPath("C:\\Volume{0F5B6C61-0A9E-4A3B-8D1C-2B3A4C5D6E7F}"), TGUID{});

  TShellTestHome home;
  home.MakeFile("vol/dir/file");
  std::string mount = home.Path("vol");
  TShellNamespace::SetVolumeProvider([mount, expected] { return std::vector<TShellVolume>{{mount, expected, false}}; });
  TShellIdListPtr volume = VolumeGuidPathToItemIdList(std::string("\\\\?\\Volume") + guid + "\\");
  ASSERT_TRUE(volume);
  EXPECT_EQ(TShellNamespace::GetPath(*volume), mount);
  TShellIdListPtr file = VolumeGuidPathToItemIdList(std::string("\\\\?\\Volume") + guid + "\\dir\\file");
  ASSERT_TRUE(file);
  EXPECT_EQ(TShellNamespace::GetPath(*file), home.Path("vol/dir/file"));
  EXPECT_FALSE(VolumeGuidPathToItemIdList(std::string("\\\\?\\Volume") + guid + "\\nothing"));
  EXPECT_FALSE(VolumeGuidPathToItemIdList("\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\"));
  EXPECT_FALSE(VolumeGuidPathToItemIdList("\\\\?\\Volume{bad}\\"));
}

TEST(ShellTypesHelpersTests, PathsToItemIds) {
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
  EXPECT_FALSE(PathToItemIdList(docs, "../Docs/a.txt", 0)) << "no way out of the folder";
}

TEST(ShellTypesHelpersTests, ValuesForDisplay) {
  EXPECT_EQ(FormatVariantForProperty(TVariant(uint64_t(1500)), TShellColumns::Size()), "2 KB");
  EXPECT_EQ(FormatVariantForProperty(TVariant(uint64_t(1500)), TShellColumns::FreeSize()), "1.46 KB");
  EXPECT_EQ(FormatVariantForProperty(TVariant("x"), TShellColumns::CreateCustomId(1)), "");
  EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(GetFormattingColumnId(TShellColumns::StorageProviderUIStatus()),
                                                  TShellColumns::StorageProviderState()));
  EXPECT_EQ(FormatPropVariant(TShellPropertyValue::FromVariant(TVariant(3)), TShellColumns::StorageProviderUIStatus()),
            "3");

  // The core asks the library through the services it registered.
  InitializeShellWin32();
  EXPECT_EQ(FormatPropertyForDisplay(TVariant(uint64_t(1500)), TShellColumns::Size()), "2 KB");
  EXPECT_EQ(TShellColumns::WriteTime().GetDisplayType(), 3);
  EXPECT_EQ(TPathUtils::GetSpecialFolderRoot(TShellNamespace::ComputerParsingName() + "\\/"),
            TShellNamespace::ComputerParsingName());
}

TEST(ShellTypesHelpersTests, HiddenProcesses) {
  TTempFolder folder;
  std::string marker = folder.Path("ran");
  EXPECT_TRUE(ShellExecuteHidden("sh", {"-c", "echo done > \"$0\"", marker}, true));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(ShellExecuteHidden("no-such-program-here", {}, true));
  EXPECT_FALSE(ShellExecuteHidden("", {}, false));
  EXPECT_EQ(GetTempDirectory().back(), '/');
  EXPECT_EQ(TShellCaptions::NewFolder(), "New Folder");
}
