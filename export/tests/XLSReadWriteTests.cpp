// The workbook wrapper: sheet names, typed cells, links and their limits, overflow sheets, and
// the files it writes and edits as LibreOffice reads them.
#include "export/tests/ExcelTestSupport.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "export/Kiv.XLSReadWrite.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace kiv;
using namespace kiv::exporttest;
using namespace kiv::exceltest;

namespace {

// GetNumberFormat decides by column and not by unit alone, so the cases name a view type and this
// turns it into the column id the call takes.
TShellColumnId Column(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The last argument asks for a new workbook; the tests that reopen a file pass false there.
// "Tester" becomes the creator, which the write test reads back with GetCreator.
std::unique_ptr<TKivXLSReadWrite> NewWorkbook(const std::string& pPath) {
  return TKivXLSReadWrite::CreateForFile(pPath, "Tester", true);
}

// A list as the export writes it: a styled header set up ahead of its rows, links, sizes with
// their number format, dates, texts that need escaping, rows without cells, nested groups closed
// after their rows, a row shown again, fitted widths. pComplete hands each row on once the next
// one begins.
TKivXLSWorkSheet* WriteList(TKivXLSReadWrite& pBook, bool pComplete) {
  TKivXLSWorkSheet* sheet = pBook.AddSheetWithName("List", 0, true);
  sheet->SetReportHeaderFormat(3, 0);
  sheet->SetText(0, 0, "A report title longer than any path below it");
  for (int32_t c = 0; c < 4; ++c) sheet->SetText(c, 2, "Column " + std::to_string(c));
  // The format covers columns 0 to 3 of row 2, the header texts just set. It is applied before the
  // first data row, because a streamed sheet hands finished rows on and refuses later changes to
  // their cells.
  sheet->SetColumnHeaderFormat({0, 2, 3, 2});
  // Start rows of the groups still open. A group opens at every multiple of 50 and closes 40 rows
  // on: row 50 pushes 51, and row 90 groups 51 to 89.
  std::vector<int32_t> groupStarts;
  for (int32_t r = 3; r < 600; ++r) {
    // Called before anything is written to row r, so all rows above it count as finished. The
    // groups closed further down therefore cover rows whose cells may already have left memory,
    // and must still take effect.
    if (pComplete) sheet->CompleteRowsBefore(r);
    if (r % 50 == 0) groupStarts.push_back(r + 1);
    // Row 40 comes before the first start is pushed at row 50, so the list can be empty here.
    if (r % 50 == 40 && !groupStarts.empty()) {
      sheet->GroupRows(groupStarts.back(), r - 1, true);
      groupStarts.pop_back();
    }
    // Rows 5, 102, 199 and so on up to 587 get no cells. The skip has to come after the grouping:
    // row 490 is such a row and also closes the group 451 to 489.
    if (r % 97 == 5) continue;
    sheet->AddPathAsLink(0, r, "/data/dir " + std::to_string(r) + "/", THyperLinkExportType::hetClickableAndColorized,
                         "dir " + std::to_string(r));
    // A value that follows from the row lets the tests check single rows: row 10 holds 15360 and
    // row 599 holds 920064.
    sheet->SetNumber(1, r, r * 1536.0);
    sheet->SetCellFormat(1, r, "#,0 \"Bytes\"");
    sheet->SetDateTime(2, r, 46000.25 + r, "yyyy-mm-dd hh:mm:ss");
    // The text mixes what the XML has to escape with a line break and a literal _x0041_, which the
    // xlsx format would read as an escaped "A" if it were stored as it stands.
    if (r % 7 == 0) sheet->SetText(3, r, "two\nlines <&> \"q\" _x0041_");
    if (r == 3) sheet->AddPathAsLink(3, r, "https://example.org/\u00fcber?a=1&b=2", THyperLinkExportType::hetClickable, "web");
  }
  // The outer group is added last and encloses the inner ones, so row 60 ends up at level 2: once
  // for 51 to 89 and once for 4 to 590. The last argument hides the rows.
  sheet->GroupRows(4, 590, true);
  sheet->GroupRows(200, 230, false);
  // Row 300 lies in the outer group only, since the inner group that opens there starts at 301.
  // The outer group hid it, so this must follow the grouping to have an effect.
  sheet->SetRowHidden(300, false);
  // With pComplete set, most cells are no longer held at this point, yet the widths must come out
  // the same, as the comparison of both files demands.
  sheet->AutoWidthCols(0, 3, 5, 800);
  return sheet;
}

} // namespace

// The unit is trimmed and quoted as a literal, while a percent sign stays bare so that it scales
// the value. Bytes and file counts drop the decimals even when two are asked for. A quote inside
// the unit is removed, because it would end the literal early: E"UR gives "EUR".
TEST(XLSReadWrite, NumberFormatsCarryDecimalsAndUnits) {
  struct Case {
    TViewType Column;
    int32_t Decimals;
    std::string Unit, Expected;
  } cases[] = {
      {TViewType::vt_Size, 2, " MB", "#,0.00 \"MB\""}, {TViewType::vt_Percent, 1, "%", "#,0.0%"},
      {TViewType::vt_Size, 2, " Bytes", "#,0 \"Bytes\""}, {TViewType::vt_Files, 2, "", "#,0"},
      {TViewType::vt_Size, 0, "", "#,0"},              {TViewType::vt_Cost, 2, "E\"UR", "#,0.00 \"EUR\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TKivXLSReadWrite::GetNumberFormat(Column(c.Column), c.Decimals, c.Unit), c.Expected) << c.Unit;
  // Only the codes outside quotes are translated, so the literal "T" survives. Excel writes months
  // in lower case and tells them from minutes by their neighbours; tt becomes AM/PM.
  EXPECT_EQ(TKivXLSReadWrite::ToExcelDateFormat("yyyy-MM-dd\"T\"hh:mm:ss"), "yyyy-mm-dd\"T\"hh:mm:ss");
  EXPECT_EQ(TKivXLSReadWrite::ToExcelDateFormat("MM/dd/yyyy h:mm tt"), "mm/dd/yyyy h:mm AM/PM");
}

TEST(XLSReadWrite, SheetNamesFollowTheFormatsRules) {
  TTempFolder folder;
  auto book = NewWorkbook(folder.Path + "names.xlsx");
  EXPECT_EQ(TKivXLSReadWrite::ValidSheetName("a/b:c[d]*?\\e"), "a_b_c_d____e");
  EXPECT_EQ(TKivXLSReadWrite::ValidSheetName("'quoted'"), "_quoted_");
  EXPECT_EQ(TKivXLSReadWrite::ValidSheetName("tab\there"), "tab_here");
  // The limit of 31 counts UTF-16 units, not bytes, so it is measured with Utf16Length.
  EXPECT_EQ(Utf16Length(TKivXLSReadWrite::ValidSheetName(std::string(40, 'x'))), 31u);

  // An empty first sheet is reused under the new name.
  TKivXLSWorkSheet* sizes = book->AddSheetWithName("Sizes", 0, true);
  EXPECT_EQ(book->GetSheetCount(), 1);
  // The sheet is still empty, so asking for "Other" hands back the same object and only renames
  // it. The name is then set back, and the text in its first cell ends the reuse.
  EXPECT_EQ(book->AddSheetWithName("Other", 0, true), sizes);
  sizes->SetName("Sizes");
  sizes->SetText(0, 0, "x");
  EXPECT_EQ(book->AddSheetWithName("Sizes", 0, true)->GetName(), "Sizes (1)");
  // Names clash regardless of case, so "sizes" passes over "Sizes" and "Sizes (1)" and takes the
  // suffix (2).
  EXPECT_EQ(book->AddSheetWithName("sizes", 0, true)->GetName(), "sizes (2)");
  // Both leading sheets get a cell, so that neither is empty when the next sheet is asked for.
  book->GetSheet(0)->SetText(0, 0, "x");
  book->GetSheet(1)->SetText(0, 0, "x");
  // "Sizes" is taken, so a space and a timestamp of 19 characters are appended. The result has 25
  // characters and stays within the limit of 31.
  const std::string unique = book->AddSheetWithUniqueName("Sizes")->GetName();
  EXPECT_EQ(unique.substr(0, 6), "Sizes ");
  EXPECT_EQ(unique.size(), 6u + 19u) << unique; // "yyyy-MM-dd_hh-nn-ss"
  EXPECT_EQ(book->GetSheet(0)->GetName(), unique);
  // A long name is cut so that name and suffix fit.
  const std::string forty(40, 'n');
  book->AddSheetWithName(forty, 0, false)->SetText(0, 0, "x");
  const std::string second = book->AddSheetWithName(forty, 0, false)->GetName();
  // The suffix " (1)" takes 4 of the 31 characters, which leaves 27 for the name.
  EXPECT_EQ(second, std::string(27, 'n') + " (1)");
  // The lookup cuts the name in the same way as the creation does, so a caller can search with the
  // long name it started from.
  EXPECT_EQ(book->GetSheetByName(forty + "more"), book->GetSheetByName(std::string(31, 'n')));
  // The number passed is the first one tried, whether or not the bare name exists. "Sizes (2)" is
  // already taken by "sizes (2)", so the second call moves on to 3.
  EXPECT_EQ(book->GetAlternativeSheetName("Budget", 2), "Budget (2)");
  EXPECT_EQ(book->GetAlternativeSheetName("Sizes", 2), "Sizes (3)");
}

// Text2Cell derives type, value and number format from a displayed text. A percentage is divided
// by 100, so "12.5 %" is stored as 0.125, and a unit moves into the format, so "2,500 KB" is
// stored as 2500. Dates become serial day numbers: 5 March 2024 is 45356. A leading equals sign
// does not make a formula; the text is kept as text.
TEST(XLSReadWrite, Text2CellTypesNumbersDatesAndLinks) {
  TTempFolder folder;
  auto book = NewWorkbook(folder.Path + "types.xlsx");
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("T", 0, true);
  struct Case {
    std::string Text;
    TXLSCellType Type;
    double Number;
    std::string Format;
  } cases[] = {
      {"12.5 %", TXLSCellType::xctNumber, 0.125, "#,0.00%"},
      {"1,234", TXLSCellType::xctNumber, 1234, ""},
      {"2,500 KB", TXLSCellType::xctNumber, 2500, "#,0.00 \"KB\""},
      {"3.25", TXLSCellType::xctNumber, 3.25, "#,0.00"},
      // A date as the locale writes it.
      {TDateUtils::DateTimeToString(EncodeDate(2024, 3, 5), TDateFormat::dfDate, false), TXLSCellType::xctNumber, 45356,
       TKivXLSReadWrite::ToExcelDateFormat(TDateUtils::GetShortDateFormat())},
      {"hello", TXLSCellType::xctText, 0, ""},
      {"=cmd|' /C calc'!A0", TXLSCellType::xctText, 0, ""},
  };
  int32_t row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Column 1 is used because column 0 is never converted to numbers, as the checks after the
    // loop show.
    sheet->Text2Cell(c.Text, 1, row, false, THyperLinkExportType::hetNotClickable);
    EXPECT_EQ(sheet->GetCellType(1, row), c.Type);
    if (c.Type == TXLSCellType::xctNumber) EXPECT_DOUBLE_EQ(sheet->GetCellNumber(1, row), c.Number);
    else EXPECT_EQ(sheet->GetCellText(1, row), c.Text);
    EXPECT_EQ(sheet->GetCellStyle(1, row).NumberFormat, c.Format);
    ++row;
  }
  // Column 0 stays text; a path there becomes a link.
  sheet->Text2Cell("1,234", 0, row);
  EXPECT_EQ(sheet->GetCellType(0, row), TXLSCellType::xctText);
  sheet->Text2Cell("/tmp/a b", 0, ++row);
  // With the default arguments a path in column 0 becomes a clickable and coloured link. The space
  // is percent-encoded in the address.
  EXPECT_EQ(sheet->GetHyperlinkAddress(0, row), "file:///tmp/a%20b");
  EXPECT_TRUE(sheet->GetCellStyle(0, row).Underline);
  EXPECT_EQ(sheet->GetCellStyle(0, row).FontColor, 0x4D82B8u);
  // Row styles: bold and italic, the colour (0x00BBGGRR) unless black or a system colour.
  TCustomStyleSettings style;
  style.FontStyle = {TFontStyle::fsBold};
  style.FontColor = 0x0000FF;
  sheet->Format2Cell(style, 1, 0);
  EXPECT_TRUE(sheet->GetCellStyle(1, 0).Bold);
  // The style holds red as 0x0000FF with blue in the high byte; the cell holds it as 0xFF0000 with
  // red in the high byte.
  EXPECT_EQ(sheet->GetCellStyle(1, 0).FontColor, 0xFF0000u);
  // Applying a row style must leave the number format alone, or the 0.125 in this cell would no
  // longer show as a percentage.
  EXPECT_EQ(sheet->GetCellStyle(1, 0).NumberFormat, "#,0.00%");
  style.FontColor = clGrayText;
  sheet->Format2Cell(style, 1, 1);
  EXPECT_FALSE(sheet->GetCellStyle(1, 1).HasFontColor);
}

// Excel allows 65530 hyperlinks on one sheet. Beyond that a link is written as a HYPERLINK
// formula, and where the address is too long for a formula, as plain text.
TEST(XLSReadWrite, LinksPastTheLimitBecomeFormulasWithQuotedLiterals) {
  TTempFolder folder;
  auto book = NewWorkbook(folder.Path + "links.xlsx");
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("L", 0, true);
  sheet->AddPathAsLink(0, 0, "/data/x", THyperLinkExportType::hetNotClickable, "caption");
  EXPECT_EQ(sheet->GetHyperlinkCount(), 0);
  EXPECT_EQ(sheet->GetCellText(0, 0), "caption");
  // A control character in the path does not prevent the link. It counts as the first one, and the
  // 65529 of the loop below fill the sheet exactly to its limit.
  sheet->AddPathAsLink(0, 1, "/data/bad\x01name", THyperLinkExportType::hetClickable, "");
  EXPECT_EQ(sheet->GetHyperlinkCount(), 1);
  for (int32_t i = 0; i < 65529; ++i) sheet->AddPathAsLink(1, i, "/data/f", THyperLinkExportType::hetClickable, "f");
  EXPECT_EQ(sheet->GetHyperlinkCount(), 65530);
  sheet->AddPathAsLink(2, 0, "/data/it's here", THyperLinkExportType::hetClickable, "x\")&CMD(\"");
  EXPECT_EQ(sheet->GetCellType(2, 0), TXLSCellType::xctFormula);
  // Quotes in the caption are doubled, so x")&CMD(" stays one string literal and cannot add a call
  // to the formula. In the address the apostrophe and the space are percent-encoded.
  EXPECT_EQ(sheet->GetCellFormula(2, 0), "HYPERLINK(\"file:///data/it%27s%20here\",\"x\"\")&CMD(\"\"\")");
  // Excel takes at most 255 characters in a string literal of a formula. This address is longer,
  // so only the caption is kept, as text, and the number of links stays the same.
  sheet->AddPathAsLink(2, 1, "/" + std::string(300, 'p'), THyperLinkExportType::hetClickable, "long");
  EXPECT_EQ(sheet->GetCellType(2, 1), TXLSCellType::xctText);
  EXPECT_EQ(sheet->GetHyperlinkCount(), 65530);
}

// Every byte of a path of this system stays in its link; the cell shows control characters as
// their pictures, so that the name keeps to its one row.
TEST(XLSReadWrite, PathLinksKeepEveryByteAndShowControlCharactersAsPictures) {
  // The address is encoded byte by byte, the shown text is not. A lone \xe9 is no valid UTF-8, so
  // the link keeps it as %E9 while the cell shows U+FFFD. A percent sign becomes %25, or it would
  // be taken for the start of an escape, and "&amp;" in a name is plain text that must not be
  // decoded.
  struct TCase {
    std::string Path;
    std::string Address;
    std::string Shown;
  } cases[] = {
      {"/d/new\nline.txt", "file:///d/new%0Aline.txt", "/d/new\u240Aline.txt"},
      {"/d/tab\there.txt", "file:///d/tab%09here.txt", "/d/tab\u2409here.txt"},
      {"/d/cr\rdel\x7f", "file:///d/cr%0Ddel%7F", "/d/cr\u240Ddel\u2421"},
      {"/d/quo\"te.txt", "file:///d/quo%22te.txt", "/d/quo\"te.txt"},
      {"/d/<tag>&amp;.txt", "file:///d/%3Ctag%3E%26amp%3B.txt", "/d/<tag>&amp;.txt"},
      {"/d/a*b?c|d", "file:///d/a%2Ab%3Fc%7Cd", "/d/a*b?c|d"},
      {"/d/caf\xe9.txt", "file:///d/caf%E9.txt", "/d/caf\uFFFD.txt"},
      {"/d/100% #1", "file:///d/100%25%20%231", "/d/100% #1"},
  };
  TTempFolder folder;
  const std::string path = folder.Path + "names.xlsx";
  {
    // The workbook is written and closed in this block, so the checks below see what went through
    // the file and not what was held in memory.
    auto book = NewWorkbook(path);
    TKivXLSWorkSheet* sheet = book->AddSheetWithName("Names", 0, true);
    for (size_t i = 0; i < std::size(cases); ++i)
      sheet->AddPathAsLink(0, static_cast<int32_t>(i), cases[i].Path, THyperLinkExportType::hetClickable,
                           cases[i].Path);
    EXPECT_EQ(sheet->GetHyperlinkCount(), static_cast<int32_t>(std::size(cases)));
    book->Write();
  }
  auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
  TKivXLSWorkSheet* sheet = book->GetSheet(0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Path);
    const auto r = static_cast<int32_t>(i);
    EXPECT_EQ(sheet->GetHyperlinkAddress(0, r), cases[i].Address);
    EXPECT_EQ(sheet->GetCellText(0, r), cases[i].Shown);
  }
}

// A column is as wide as the widest value it shows: numbers as their format shows them (grouped
// digits, decimals, percent, unit, date codes), wide characters twice; titles that run on over
// empty cells do not widen it.
TEST(XLSReadWrite, ColumnsFitTheirValuesAsTheirFormatsShowThem) {
  // Each case gets a column of its own. Shown is the length in characters of the formatted value:
  // 2,148,983,661 has 13 with its separators, and " Bytes" adds 6 to make 19. For a text of
  // several lines the longest line counts.
  struct TCase {
    double Number;
    const char* Format;
    const char* Text;
    size_t Shown;
  } cases[] = {
      {2148983661.0, "#,0 \"Bytes\"", nullptr, 19}, // 2,148,983,661 Bytes
      {999.0, "#,0 \"Bytes\"", nullptr, 9},         // 999 Bytes
      {0.5, "#,0.0%", nullptr, 5},                  // 50.0%
      {1536.0 / 1024, "#,0.00 \"MB\"", nullptr, 7}, // 1.50 MB
      {-1234567.0, "#,0", nullptr, 10},             // -1,234,567
      {1234.0, "", nullptr, 4},                     // General
      {46386.5, "mm/dd/yy hh:mm", nullptr, 14},     // 12/30/26 12:00
      {46386.5, "dddd d mmmm yyyy", nullptr, 27},   // names at their longest: Wednesday 30 September 2026
      {0, nullptr, "plain", 5},
      {0, nullptr, "\u5199\u771f_921/", 9}, // two wide characters
      {0, nullptr, "two\nlonger line", 11},
  };
  TTempFolder folder;
  auto book = NewWorkbook(folder.Path + "widths.xlsx");
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("W", 0, true);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto c = static_cast<int32_t>(i);
    if (cases[i].Text) {
      sheet->SetText(c, 1, cases[i].Text);
    } else {
      sheet->SetNumber(c, 1, cases[i].Number);
      // An empty format leaves the cell at General. Format is null in the text cases only, and
      // those take the other branch.
      if (*cases[i].Format) sheet->SetCellFormat(c, 1, cases[i].Format);
    }
    EXPECT_EQ(sheet->GetShownLength(c, 1), cases[i].Shown);
    // A title above runs on over the empty cells to its right and leaves the width alone.
    sheet->SetSpillingText(c, 0, std::string(200, 'T'));
  }
  EXPECT_EQ(sheet->GetShownLength(0, 5), 0u);
  sheet->AutoWidthCols(0, static_cast<int32_t>(std::size(cases)) - 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const double width = sheet->GetColumnWidth(static_cast<int32_t>(i));
    // Room for the value and a margin for the fonts that stand in for the default one, no more.
    EXPECT_GE(width, static_cast<double>(cases[i].Shown) * 1.1 + 1);
    EXPECT_LT(width, static_cast<double>(cases[i].Shown) * 1.1 + 4);
  }
}

TEST(XLSReadWrite, FullSheetsContinueOnSheetsNamedAfterTheFirst) {
  TTempFolder folder;
  auto book = NewWorkbook(folder.Path + "rows.xlsx");
  // With ten rows to a sheet, row 8 still fits and row 9, the last index, already moves on.
  // CheckForNewSheet then changes both arguments: the sheet pointer leads to the new sheet and the
  // row restarts at 0.
  book->SetMaxRowCount(10);
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("Data", 0, true);
  sheet->SetText(0, 0, "x");
  book->AddSheetWithName("Last", 1, false)->SetText(0, 0, "x");
  int32_t row = 8;
  EXPECT_FALSE(book->CheckForNewSheet(sheet, row, true));
  row = 9;
  EXPECT_TRUE(book->CheckForNewSheet(sheet, row, true));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(sheet->GetName(), "Data (2)");
  // With true the new sheet follows the full one and comes before "Last"; with false, further
  // down, it goes to the front.
  EXPECT_EQ(book->GetSheet(1), sheet);
  // The cell keeps this sheet from being empty before the next overflow. The name then counts on
  // from the first sheet and gives "Data (3)", not a second suffix on "Data (2)".
  sheet->SetText(0, 0, "x");
  row = 9;
  EXPECT_TRUE(book->CheckForNewSheet(sheet, row, false));
  EXPECT_EQ(sheet->GetName(), "Data (3)");
  EXPECT_EQ(book->GetSheet(0), sheet);
  EXPECT_EQ(TKivXLSReadWrite::CreateForFile(folder.Path + "r.xlsm", "", true)->GetMaxRowCount(), 1048576);
}

TEST(XLSReadWrite, WhatCannotBeReadOrWrittenIsRefusedAndLeftAsItWas) {
  TTempFolder folder;
  // The old binary format is refused by its extension, in capitals too, even when a new workbook
  // is asked for.
  EXPECT_THROW(TKivXLSReadWrite::CreateForFile(folder.Path + "old.XLS", "", true), ENotSupportedException);
  // A file that is no workbook is never replaced by an empty one.
  WriteFile(folder.Path + "notes.xlsx", "my notes");
  EXPECT_THROW(TKivXLSReadWrite::CreateForFile(folder.Path + "notes.xlsx", "", false), EOSError);
  EXPECT_EQ(ReadFile(folder.Path + "notes.xlsx"), "my notes");
  // A write that fails leaves the earlier file; the workbook can be written again.
  auto book = NewWorkbook(folder.Path + "gone/deeper/w.xlsx");
  book->AddSheetWithName("S", 0, true)->SetText(0, 0, "v");
  // The folder vanishes after the workbook was set up, so the failure comes from Write itself. The
  // content must survive it for the second attempt.
  std::filesystem::remove_all(folder.Path + "gone");
  EXPECT_THROW(book->Write(), EOSError);
  std::filesystem::create_directories(folder.Path + "gone/deeper");
  book->Write();
  // Once a write has succeeded, the workbook is finished and refuses another one.
  EXPECT_THROW(book->Write(), EInvalidOperation);
  auto read = TKivXLSReadWrite::CreateForFile(folder.Path + "gone/deeper/w.xlsx", "", false);
  ASSERT_EQ(read->GetSheetCount(), 1);
  EXPECT_EQ(read->GetSheet(0)->GetCellText(0, 0), "v");
  EXPECT_EQ(read->GetCreator(), "Tester");
}

TEST(XLSReadWrite, HostileTextsAreWrittenSafelyAndTypesReadBack) {
  ASSERT_TRUE(OfficeAvailable()) << "soffice is missing: install libreoffice-calc-nogui (scripts/setup-deps)";
  TTempFolder folder;
  const std::string path = folder.Path + "hostile.xlsx";
  auto book = NewWorkbook(path);
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("Hostile/Texts", 0, true);
  const std::string longText(40000, 'L');
  // The literals with control characters are split, because a hex escape would swallow the
  // following b or c as further digits.
  const std::vector<std::string> texts = {
      "=cmd|' /C calc'!A0", "+1+1", "@SUM(A1)", "-2-2", "a\x01" "b\x1f" "c", "tab\there", "_x0041_ stays",
      "bad \xff\xfe bytes", "<tag> & \"quotes\"", "mark\u200Ehere", "line\nbreak"};
  for (size_t i = 0; i < texts.size(); ++i) sheet->SetText(0, static_cast<int32_t>(i), texts[i]);
  // A cell holds at most 32767 characters, so of these 40000 the rest is cut off.
  sheet->SetText(0, 20, longText);
  sheet->SetNumber(1, 0, 1234.5);
  sheet->SetCellFormat(1, 0, "#,0.0 \"KB\"");
  sheet->SetDateTime(1, 1, EncodeDateTime(2024, 3, 5, 10, 20, 30, 0), "yyyy-mm-dd hh:mm:ss");
  sheet->SetNumber(1, 2, 0.25);
  sheet->SetCellFormat(1, 2, "#,0.0%");
  sheet->AddPathAsLink(1, 3, "/tmp/a b", THyperLinkExportType::hetClickableAndColorized, "");
  // A cell cannot hold NaN. SetNumber reports that by returning false and leaves the cell empty,
  // which the read below confirms with an empty type.
  EXPECT_FALSE(sheet->SetNumber(1, 4, std::nan("")));
  book->Write();

  const auto sheets = ReadAsOds(path, folder.Path + "ods");
  const TOdsSheet* read = FindSheet(sheets, "Hostile_Texts");
  ASSERT_NE(read, nullptr);
  // LibreOffice drops the control characters it cannot show (they are stored escaped, and our
  // reader gets them back); nothing else of any text changes, and no text became a formula.
  const std::vector<std::string> expected = {
      "=cmd|' /C calc'!A0", "+1+1", "@SUM(A1)", "-2-2", "abc", "tab\there", "_x0041_ stays",
      "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes", "<tag> & \"quotes\"", "mark?here", "line\nbreak"};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read->At(0, i).Type, "string");
    EXPECT_EQ(read->At(0, i).Formula, "");
    EXPECT_EQ(read->At(0, i).Text, expected[i]);
  }
  EXPECT_EQ(read->At(0, 20).Text, std::string(32767, 'L'));
  EXPECT_EQ(read->At(1, 0).Type, "float");
  EXPECT_EQ(read->At(1, 0).Value, "1234.5");
  EXPECT_EQ(read->At(1, 0).Text, "1,234.5 KB");
  // The file stores dates and percentages as plain numbers. LibreOffice tells their types from the
  // number format, so these checks cover the formats as well as the values.
  EXPECT_EQ(read->At(1, 1).Type, "date");
  EXPECT_EQ(read->At(1, 1).Value, "2024-03-05T10:20:30");
  EXPECT_EQ(read->At(1, 2).Type, "percentage");
  EXPECT_EQ(read->At(1, 2).Text, "25.0%");
  EXPECT_EQ(read->At(1, 3).Link, "file:///tmp/a%20b");
  EXPECT_EQ(read->At(1, 4).Type, "");
  // The workbook passes our own reader as well.
  auto again = TKivXLSReadWrite::CreateForFile(path, "", false);
  // Text that looks like an escape must itself be escaped on writing, or it would come back as "A
  // stays".
  EXPECT_EQ(again->GetSheet(0)->GetCellText(0, 6), "_x0041_ stays");
  EXPECT_EQ(again->GetSheet(0)->GetCellText(0, 4), "a\x01" "b\x1f" "c");
}

TEST(XLSReadWrite, AppendingKeepsWhatAnotherProgramWrote) {
  ASSERT_TRUE(OfficeAvailable()) << "soffice is missing: install libreoffice-calc-nogui (scripts/setup-deps)";
  TTempFolder folder;
  // A workbook of LibreOffice's own: two sheets, shared strings, a formula and a merged cell.
  WriteFile(folder.Path + "theirs.fods",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
            "<table:table table:name=\"Budget\"><table:table-row>"
            "<table:table-cell office:value-type=\"string\"><text:p>Rent</text:p></table:table-cell>"
            "<table:table-cell office:value-type=\"float\" office:value=\"700\"><text:p>700</text:p></table:table-cell>"
            "</table:table-row><table:table-row>"
            "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\"><text:p>Merged</text:p>"
            "</table:table-cell><table:covered-table-cell/></table:table-row><table:table-row>"
            "<table:table-cell office:value-type=\"string\"><text:p>Sum</text:p></table:table-cell>"
            "<table:table-cell table:formula=\"of:=[.B1]*2\" office:value-type=\"float\" office:value=\"1400\">"
            "<text:p>1400</text:p></table:table-cell></table:table-row></table:table>"
            "<table:table table:name=\"Sizes\"><table:table-row>"
            "<table:table-cell office:value-type=\"string\"><text:p>old report</text:p></table:table-cell>"
            "</table:table-row></table:table></office:spreadsheet></office:body></office:document>");
  ASSERT_TRUE(Convert(folder.Path + "theirs.fods", "xlsx", folder.Path));
  const std::string path = folder.Path + "theirs.xlsx";
  {
    auto book = TKivXLSReadWrite::CreateForFile(path, "Tester", false);
    ASSERT_EQ(book->GetSheetCount(), 2);
    // The lookup ignores case: the sheet is called "Sizes".
    TKivXLSWorkSheet* sizes = book->GetSheetByName("sizes");
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->GetCellText(0, 0), "old report");
    // The only used row is 0, so the new entries go to row 3, where the checks below look for
    // them.
    const int32_t row = sizes->GetLastUsedRow() + 3;
    sizes->SetText(0, row, "new report");
    sizes->SetNumber(1, row, 42);
    sizes->AddPathAsLink(2, row, "/srv/share", THyperLinkExportType::hetClickable, "");
    // No sheet is called "Run", so the name stays without a timestamp. The sheet goes to the
    // front.
    TKivXLSWorkSheet* fresh = book->AddSheetWithUniqueName("Run");
    fresh->SetText(0, 0, "fresh");
    book->Write();
  }
  const auto sheets = ReadAsOds(path, folder.Path + "ods");
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].Name, "Run");
  const TOdsSheet* budget = FindSheet(sheets, "Budget");
  ASSERT_NE(budget, nullptr);
  EXPECT_EQ(budget->At(0, 0).Text, "Rent");
  EXPECT_EQ(budget->At(1, 0).Value, "700");
  EXPECT_EQ(budget->At(0, 1).Text, "Merged");
  // The formula and its stored result must both come through an edit that does not touch this
  // sheet.
  EXPECT_EQ(budget->At(1, 2).Formula, "of:=[.B1]*2");
  EXPECT_EQ(budget->At(1, 2).Value, "1400");
  const TOdsSheet* sizes = FindSheet(sheets, "Sizes");
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(sizes->At(0, 0).Text, "old report");
  EXPECT_EQ(sizes->At(0, 3).Text, "new report");
  EXPECT_EQ(sizes->At(1, 3).Type, "float");
  EXPECT_EQ(sizes->At(2, 3).Link, "file:///srv/share");
  const auto csv = SheetsAsCsv(path, folder.Path + "csv");
  ASSERT_EQ(csv.count("Budget"), 1u);
  EXPECT_EQ(csv.at("Budget"), "Rent,700\nMerged,\nSum,1400\n");
}

TEST(XLSReadWrite, PicturesSitInTheirCellAndCountAsUsedRows) {
  TTempFolder folder;
  // A 64 x 96 pixel PNG: five rows of the default height.
  static const char png[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x40\x00\x00\x00\x60\x08\x02\x00\x00"
      "\x00\x22\xa7\xe3\xbf\x00\x00\x00\x63\x49\x44\x41\x54\x78\xda\xed\xcf\x41\x09\x00\x00\x08\x00\xb1\xeb\x5f\x5a\xff"
      "\x36\x10\x06\x2b\xb0\xa6\x5e\x4b\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40"
      "\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40"
      "\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\x40\xe0\x5a\x65\x5a\xe9\x5a\x6e"
      "\x83\x50\xe6\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The size comes from the array, less the closing zero, because the picture data contains zero
  // bytes and would be cut short as a C string.
  WriteFile(folder.Path + "chart.png", std::string(png, sizeof png - 1));
  WriteFile(folder.Path + "chart.gif", "GIF89a");
  const std::string path = folder.Path + "pictures.xlsx";
  auto book = NewWorkbook(path);
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("Chart", 0, true);
  sheet->SetText(0, 0, "Pie Chart");
  // The refused picture must leave no trace; the count of one picture after reading back depends
  // on it.
  EXPECT_THROW(sheet->Image2Cell(folder.Path + "chart.gif", 1, 2, 1.0), EArgumentException);
  sheet->Image2Cell(folder.Path + "chart.png", 1, 2, 1.0);
  EXPECT_FALSE(sheet->IsEmpty());
  // The picture starts at row 2 and is 96 pixels high. At 20 pixels a row it reaches into a fifth
  // one, so the last used row is 6, although no cell below row 0 is filled.
  EXPECT_EQ(sheet->GetLastUsedRow(), 6);
  book->Write();
  auto read = TKivXLSReadWrite::CreateForFile(path, "", false);
  EXPECT_EQ(read->GetSheet(0)->GetPictureCount(), 1);
  EXPECT_EQ(read->GetSheet(0)->GetLastUsedRow(), 6);
  // A second picture goes into the same drawing of the sheet read back.
  read->GetSheet(0)->Image2Cell(folder.Path + "chart.png", 1, 10, 0.5);
  read->Write();
  EXPECT_EQ(TKivXLSReadWrite::CreateForFile(path, "", false)->GetSheet(0)->GetPictureCount(), 2);
  ASSERT_TRUE(OfficeAvailable()) << "soffice is missing: install libreoffice-calc-nogui (scripts/setup-deps)";
  ASSERT_TRUE(Convert(path, "fods", folder.Path + "ods"));
  const std::string fods = ReadFile(folder.Path + "ods/pictures.fods");
  size_t images = 0;
  // Moving on by one character after each hit keeps the search from finding the same image again.
  for (size_t at = 0; (at = fods.find("<draw:image", at)) != std::string::npos; ++at) ++images;
  EXPECT_EQ(images, 2u);
}

TEST(XLSReadWrite, AStreamedSheetIsWrittenAsTheSameWorkbookAsOneHeldWhole) {
  TTempFolder folder;
  auto whole = NewWorkbook(folder.Path + "whole.xlsx");
  WriteList(*whole, false);
  whole->Write();
  auto streamed = NewWorkbook(folder.Path + "streamed.xlsx");
  // Streaming is switched on before the list is written, so that the rows handed on during
  // WriteList can leave memory.
  streamed->SetStreamRows(true);
  TKivXLSWorkSheet* sheet = WriteList(*streamed, true);
  // The completed rows have left memory: no named file of them lies beside the workbook, their
  // cells are gone and cannot be set again, while their outline state is still there.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"whole.xlsx"});
  EXPECT_EQ(sheet->GetCellText(1, 10), "");
  EXPECT_THROW(sheet->SetText(1, 10, "late"), EInvalidOperation);
  // The last call was CompleteRowsBefore(599), so row 599 itself is still open and its cells can
  // be read.
  EXPECT_EQ(sheet->GetCellText(1, 599), "920064");
  EXPECT_EQ(sheet->GetLastRow(), 599);
  EXPECT_EQ(sheet->GetRowOutlineLevel(60), 2);
  EXPECT_TRUE(sheet->GetRowHidden(60));
  EXPECT_GT(sheet->GetColumnWidth(0), sheet->GetColumnWidth(1));
  streamed->Write();
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"streamed.xlsx", "whole.xlsx"}));

  const auto a = ReadZipEntries(folder.Path + "whole.xlsx", 1u << 30);
  const auto b = ReadZipEntries(folder.Path + "streamed.xlsx", 1u << 30);
  ASSERT_EQ(a.size(), b.size());
  // Entries are compared by position, so their order in the archive must match too, not only their
  // contents.
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Name, b[i].Name);
    // The core properties hold the time of writing.
    if (a[i].Name != "docProps/core.xml") {
      EXPECT_EQ(a[i].Data, b[i].Data) << a[i].Name;
    }
  }
  auto read = TKivXLSReadWrite::CreateForFile(folder.Path + "streamed.xlsx", "", false);
  TKivXLSWorkSheet* back = read->GetSheet(0);
  EXPECT_EQ(back->GetCellText(0, 10), "dir 10");
  EXPECT_EQ(back->GetHyperlinkAddress(0, 10), "file:///data/dir%2010/");
  EXPECT_EQ(back->GetHyperlinkAddress(3, 3), "https://example.org/\u00fcber?a=1&b=2");
  EXPECT_DOUBLE_EQ(back->GetCellNumber(1, 10), 15360);
  EXPECT_EQ(back->GetCellText(3, 14), "two\nlines <&> \"q\" _x0041_");
  // Row 102 has no cells but lies in the groups 101 to 139 and 4 to 590. It must be written for
  // its outline level alone.
  EXPECT_EQ(back->GetCellType(1, 102), TXLSCellType::xctEmpty);
  EXPECT_EQ(back->GetRowOutlineLevel(102), 2);
}

TEST(XLSReadWrite, AStreamedSheetThatFailedToBeWrittenCanBeWrittenAgain) {
  TTempFolder folder;
  auto book = NewWorkbook(folder.Path + "gone/w.xlsx");
  book->SetStreamRows(true);
  TKivXLSWorkSheet* sheet = book->AddSheetWithName("S", 0, true);
  // About 1.5 MB of text, with each row handed on before the next begins. The letter changes from
  // row to row, so a row that was lost or moved would show.
  for (int32_t r = 0; r < 3000; ++r) {
    sheet->CompleteRowsBefore(r);
    sheet->SetText(0, r, std::string(500, 'a' + r % 26));
  }
  std::filesystem::remove_all(folder.Path + "gone");
  // The failed attempt must not use up the rows already handed on, since they are no longer in
  // memory to be written again.
  EXPECT_THROW(book->Write(), EOSError);
  std::filesystem::create_directories(folder.Path + "gone");
  book->Write();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"gone"});
  // The workbook is the only entry, so neither attempt left a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path + "gone"), {}), 1);
  auto read = TKivXLSReadWrite::CreateForFile(folder.Path + "gone/w.xlsx", "", false);
  EXPECT_EQ(read->GetSheet(0)->GetLastRow(), 2999);
  EXPECT_EQ(read->GetSheet(0)->GetCellText(0, 2999), std::string(500, 'a' + 2999 % 26));
}
