// The column chooser's entries: which columns are listed, under which heading, in which order,
// and what a tick does to the choice handed back.
#include "columns/Kiv.ColumnSelection.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnManager.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const TColumnType cShell{SHELL_COLUMN_TYPE, "File manager columns", ""};
// The empty last text is the hint pattern: entries of this type have an empty hint, as the first
// test checks for Files.
const TColumnType cCustom{PRODUCT_COLUMN_FMTID, "Vastmere columns", ""};
// The {0} is filled with the column's caption, so the entry "ann" gets the hint "Space occupied by
// elements owned by ann".
const TColumnType cUsers{USERS_COLUMN_TYPE, "Statistics for users", "Space occupied by elements owned by {0}"};

// pName is used twice: it is looked up to get the column id and is also stored as the column's
// name.
TCanonicalColumnInfo Shell(const char* pName, const char* pCaption, bool pVisible) {
  return {TShellColumnIdHelper::FromString(pName), pVisible, pCaption, pName};
}
TCanonicalColumnInfo Custom(uint32_t pId, const char* pCaption, bool pVisible) {
  return {TShellColumnId{PRODUCT_COLUMN_FMTID, pId}, pVisible, pCaption, pCaption};
}

// Flattens the entries to pairs of heading and caption in list order, so one comparison checks
// selection, grouping and sorting together.
std::vector<std::pair<std::string, std::string>> Listing(TColumnInfoSearcher& pSearcher) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (TColumnInfoSearchBoxItem& item : pSearcher.Items()) rows.emplace_back(item.GetCategory(), item.GetCaption());
  return rows;
}

TEST(ColumnChooserEntries, ListsCurrentlyVisibleFirstThenByKindWithShellColumnsLast) {
  TColumnInfoSearcher searcher;
  // Of these four, only Filename and F-stop are expected in the listing; the due date and the size
  // column with the empty caption stay out.
  searcher.RegisterColumns({Shell("System.Photo.FNumber", "F-stop", false), Shell("System.FileName", "Filename", true),
                            Shell("System.DueDate", "Due date", false), {TShellColumns::Size(), false, "", "System.Size"}},
                           cShell);
  // Registered after the shell columns, the statistics still come before them.
  searcher.RegisterColumns({{TShellColumnId{USERS_COLUMN_TYPE, 3}, false, "ann", "Users.ann"}}, cUsers);
  searcher.RegisterColumns({Custom(2, "Size", true), Custom(7, "Files", false)}, cCustom);
  using P = std::pair<std::string, std::string>;
  // Size was registered last and still comes before Filename, so the kind decides the order within
  // the visible group too. F-stop stands under "Camera", not under the caption of its column type.
  EXPECT_EQ(Listing(searcher), (std::vector<P>{{"Currently visible", "Size"},
                                               {"Currently visible", "Filename"},
                                               {"Vastmere columns", "Files"},
                                               {"Statistics for users", "ann"},
                                               {"Camera", "F-stop"}}));
  // Entry 0 belongs to the visible group, which starts open; entry 2 is the first of the other
  // groups, which starts closed.
  EXPECT_TRUE(searcher.Items()[0].IsGroupExpanded());
  EXPECT_FALSE(searcher.Items()[2].IsGroupExpanded());
  EXPECT_EQ(searcher.Items()[3].GetHint(), "Space occupied by elements owned by ann");
  EXPECT_EQ(searcher.Items()[2].GetHint(), "");
}

TEST(ColumnChooserEntries, UntickingKeepsTheHeadingAndHandsBackTheChoice) {
  TColumnInfoSearcher searcher;
  searcher.RegisterColumns({Custom(2, "Size", true), Custom(7, "Files", false)}, cCustom);
  // Entry 0 is Size, ticked at first, and entry 1 is Files, unticked. One is changed through its
  // check box, the other by choosing it.
  searcher.Items()[0].SetChecked(false);
  searcher.Items()[1].Execute();
  EXPECT_EQ(searcher.Items()[0].GetCategory(), "Currently visible");
  EXPECT_FALSE(searcher.Items()[1].GetChecked()) << "choosing an entry leaves its check box";
  TColumnInfoArray columns = searcher.GetColumns();
  // The unticked column is handed back as not visible instead of being left out, and the chosen
  // one comes back visible although its box is unticked.
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].Caption, "Size");
  EXPECT_FALSE(columns[0].Visible);
  EXPECT_TRUE(columns[1].Visible);
}

TEST(ColumnChooserEntries, SearchMatchesCaptionAndHeadingThenHints) {
  TColumnInfoSearcher searcher;
  searcher.RegisterColumns({Custom(2, "Size", true), Custom(7, "Files", false), Custom(8, "Folders", false)}, cCustom);
  searcher.RegisterColumns({{TShellColumnId{USERS_COLUMN_TYPE, 3}, false, "ann", "Users.ann"},
                            {TShellColumnId{USERS_COLUMN_TYPE, 4}, false, "bob", "Users.bob"}},
                           cUsers);
  // Search yields indexes into Items; they are turned into captions to keep the expectations
  // readable.
  auto captions = [&](const std::string& pText) {
    std::vector<std::string> found;
    for (size_t i : searcher.Search(pText)) found.push_back(searcher.Items()[i].GetCaption());
    return found;
  };
  // Mixed case on purpose: the search ignores it.
  EXPECT_EQ(captions("fI"), (std::vector<std::string>{"Files"}));
  // Neither "ann" nor "bob" contains the text; both are found through "Statistics for users".
  EXPECT_EQ(captions("USERS"), (std::vector<std::string>{"ann", "bob"})) << "by heading";
  // The word occurs in no caption or heading, only in the hint pattern of the user columns.
  EXPECT_EQ(captions("owned"), (std::vector<std::string>{"ann", "bob"})) << "few matches widen to the hints";
  // An empty text filters nothing, so the three custom and two user columns all come back.
  EXPECT_EQ(captions("").size(), 5u);
  EXPECT_TRUE(captions("nothing like it").empty());
}

} // namespace
} // namespace kiv
