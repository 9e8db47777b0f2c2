#include "columns/Kiv.ColumnSelection.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const TColumnType cCategoriesShell{SHELL_COLUMN_TYPE, "File manager columns", ""};

std::string Heading(const TShellColumnId& pId) {
  return TShellColumnCategorizer::ByShellGroup({pId, false, "", TShellColumnIdHelper::ToString(pId)}, cCategoriesShell);
}

std::string Heading(const char* pName) {
  TShellColumnId id = TShellColumnIdHelper::FromString(pName);
  EXPECT_TRUE(TShellColumnIdHelper::IsValid(id)) << pName;
  return Heading(id);
}

TEST(ShellColumnCategories, HeadingsByGroupTableThenPrefix) {
  struct TCase {
    const char* Name;
    const char* Heading;
  };
  for (const TCase& c :
       {// hidden
        TCase{"System.DueDate", ""}, TCase{"System.TitleSortOverride", ""}, TCase{"System.IsFlaggedComplete", ""},
        // the table
        TCase{"System.Photo.FNumber", "Camera"}, TCase{"System.FileName", "File system"},
        TCase{"System.Company", "Origin"}, TCase{"System.Project", "Content"}, TCase{"System.Title", "Description"},
        TCase{"System.MimeType", "Description"}, TCase{"System.Subject", "Message"},
        TCase{"System.FileCount", "File system"},
        // prefix rules for what the table does not list
        TCase{"System.Photo.Orientation", "Advanced photo"}, TCase{"System.Music.Genre", "Music"},
        TCase{"System.Audio.SampleRate", "Music"}, TCase{"System.Link.TargetParsingPath", "File system"},
        TCase{"System.Document.PageCount", "Content"}, TCase{"System.Search.AutoSummary", "Content"},
        TCase{"System.Media.Duration", "Media"}, TCase{"System.Image.Dimensions", "Image"},
        TCase{"System.Video.FrameRate", "Video"}, TCase{"System.Message.Store", "Message"},
        TCase{"System.Software.ProductName", "Description"},
        // no rule
        TCase{"System.Volume.FileSystem", "Other Columns"}, TCase{"System.IsPinnedToNameSpaceTree", "Other Columns"},
        TCase{"System.Capacity", "File system"}})
    EXPECT_EQ(Heading(c.Name), c.Heading) << c.Name;
}

TEST(ShellColumnCategories, NamedIdsAndColumnsWithoutName) {
  EXPECT_EQ(Heading(TShellColumns::Size()), "File system");
  EXPECT_EQ(Heading(TShellColumns::Owner()), "File system") << "listed by id; it has no canonical name";
  EXPECT_EQ(Heading(TShellColumns::Media_Copyright()), "Origin");
  EXPECT_EQ(Heading(TShellColumns::Comment()), "Description");
  EXPECT_EQ(Heading(TShellColumns::CreateCustomId(5)), "Other Columns");
  EXPECT_EQ(TShellColumnCategorizer::GroupOf(TShellColumns::CreateCustomId(5)),
            TShellColumnCategorizer::OtherColumnsGroup());
  EXPECT_EQ(TShellColumnCategorizer::OtherColumnsGroup(), TShellColumns::CreateCustomId(1));
  EXPECT_EQ(TShellColumnCategorizer::GroupOf(TShellColumns::Photo_Orientation()), TShellColumnGroups::PhotoAdvanced());
  EXPECT_EQ(TShellColumnCategorizer::GroupOf(TShellColumnIdHelper::FromString("System.EndDate")),
            TShellColumns::Invalid());
}

TEST(ShellColumnCategories, GroupTitlesComeFromThePropertyCatalogue) {
  struct TCase {
    TShellColumnId Group;
    const char* Title;
  };
  for (const TCase& c :
       {TCase{TShellColumnGroups::Camera(), "Camera"}, TCase{TShellColumnGroups::Filesystem(), "File system"},
        TCase{TShellColumnGroups::PhotoAdvanced(), "Advanced photo"},
        TCase{TShellColumnGroups::RecordedTV(), "Recorded TV"}, TCase{TShellColumnGroups::GPS(), "GPS"}}) {
    EXPECT_EQ(TShellColumnIdHelper::DisplayName(c.Group), c.Title);
    EXPECT_TRUE(TShellColumnIdHelper::ToString(c.Group).starts_with("System.PropGroup."));
  }
}

TEST(ShellColumnCategories, ByCanonicalName) {
  const TColumnType product{PRODUCT_COLUMN_FMTID, "Miscellaneous", ""};
  struct TCase {
    const char* Name;
    const char* Heading;
  };
  for (const TCase& c :
       {TCase{"System.Music.Genre", "Music"}, TCase{"System.Photo.FNumber", "Photo"},
        TCase{"System.Microsoft Visio.Page", "Microsoft Visio"}, TCase{"System.Unheard.Thing", "Unheard"},
        TCase{"System.Size", "System"}, TCase{"Users.alice.x", "Users.alice"}, TCase{"NoDot", "NoDot"},
        TCase{"system.Music.Genre", "system.Music"}})
    EXPECT_EQ(TShellColumnCategorizer::ByCanonicalName({TShellColumnId{}, false, "", c.Name}, cCategoriesShell), c.Heading)
        << c.Name;
  EXPECT_EQ(TShellColumnCategorizer::ByCanonicalName({TShellColumnId{}, false, "", "System.Music.Genre"}, product),
            "Miscellaneous");
}

} // namespace
} // namespace kiv
