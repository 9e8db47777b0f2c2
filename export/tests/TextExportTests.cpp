// What the text writers put into a file: header wrapping, cell fitting, quoting, summary and
// rules, appending, presenters that are no lists, failures that leave the target alone.
#include "testsupport/Kiv.Test.Export.h"
#include "export/tests/ScannedTreeSupport.h"

#include "export/Kiv.GlobalResource.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

// The left-to-right mark, an invisible character that must not get into CSV files.
const std::string LRM = "\u200E";

// Ties one list to options and presenter. Provider and test share the List object, so rows added
// after construction still reach the export.
struct TListRun {
  Ref<TTestOptions> Options;
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  Ref<TFakeList> List = Make<TFakeList>();
  TTempFolder Out;

  explicit TListRun(const std::vector<TColumnSpec>& pColumns) : Options(MakeOptions(pColumns)) {
    // The presenter shows the same column set that the options hold, so captions and cells follow
    // one definition.
    Presenter->Columns = Options->Columns;
    Presenter->Provider->Rows = Ref<IInterface>(List.Get());
  }
  void Add(const std::string& pName, int64_t pSize) { List->Items.push_back(Ref<IMetaDataFormatter>(Make<TFakeRow>(pName, pSize).Get())); }
  // The list always comes first and the presenters of pMore follow in their order, which the
  // expected texts rely on.
  TExportSettings Settings(std::vector<Ref<IInterface>> pMore = {}) {
    std::vector<Ref<IInterface>> presenters{Ref<IInterface>(Presenter.Get())};
    for (auto& p : pMore) presenters.push_back(p);
    TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Unrestricted(), presenters);
    settings.Options = Options;
    return settings;
  }
  // May be called several times in one test, also with the same path: each call needs a new
  // exporter, and the media settings decide whether the file is replaced or continued.
  std::string Run(const Ref<TFileStreamExport>& pExport, std::vector<Ref<IInterface>> pMore = {}) {
    pExport->PerformExport(Settings(pMore));
    pExport->Dispose();
    return ReadFile(pExport->FilePath());
  }
  Ref<TMediaSettings> Media(TMediaType pMedia) { return Options->GetMedia()->GetItem(pMedia); }
};

} // namespace

// BuildHeader returns the caption lines and hands the underline back through its last parameter,
// so one variable serves all cases and is overwritten each time.
TEST(TextExport, HeaderCaptionsWrapBetweenWords) {
  std::string underline;
  struct TCase {
    std::vector<std::string> Captions;
    std::vector<int32_t> Widths;
    std::string Header, Underline;
  };
  // In the first case 23 characters in a width of 10 give pieces of 10, 10 and 3, and "Size" needs
  // one line, so its other two are blanks. In the second, "Free" fills the width of 4 and "space"
  // has to be cut into "spac" and "e".
  for (const TCase& c : std::vector<TCase>{
           // 23 characters in width 10: three lines; the short caption fills its later lines with blanks.
           {{"ABCDEFGHIJKLMNOPQRSTUVW", "Size"},
            {10, 4},
            "ABCDEFGHIJ|Size\nKLMNOPQRST|    \nUVW       |    \n",
            "----------|----"},
           // Lines break between words; a word wider than the column is cut.
           {{"Free space"}, {4}, "Free\nspac\ne   \n", "----"},
           {{"% of Parent (Allocated)", "Last Modified"},
            {12, 8},
            "% of Parent |Last    \n(Allocated) |Modified\n",
            "------------|--------"},
           // A width of 0 is taken as 1 for the captions, the underline stays empty.
           {{"ab"}, {0}, "a\nb\n", ""},
           // An empty caption still fills one line with blanks.
           {{""}, {3}, "   \n", "---"},
           // No visible columns: no header line, an empty underline.
           {{}, {}, "", ""},
       }) {
    // One flag per caption is needed; all of these cases are left-aligned.
    std::vector<bool> right(c.Captions.size(), false);
    EXPECT_EQ(TFormattedTextExport::BuildHeader(c.Captions, c.Widths, right, "|", underline), c.Header);
    EXPECT_EQ(underline, c.Underline);
  }
  // Right-aligned captions are padded on the left, and header cells carry no direction mark.
  std::string header = TFormattedTextExport::BuildHeader({"Size"}, {8}, {true}, "|", underline);
  // A width of 8 less the 4 letters leaves 4 blanks in front. The exact comparison would also
  // reveal an invisible mark.
  EXPECT_EQ(header, "    Size\n");
}

// Widths are terminal columns, neither bytes nor characters: East Asian characters and the emoji
// take two. "写真_ファイル" has six wide characters and an underscore, 6 * 2 + 1 = 13. A malformed byte
// counts as one column.
TEST(TextExport, DisplayWidthAndVisibleControlCharacters) {
  struct TWidth {
    std::string Text;
    int32_t Columns;
  };
  for (const TWidth& c : std::vector<TWidth>{{"", 0},
                                             {"abc", 3},
                                             {"写真_ファイル", 13},
                                             {"한국어", 6},
                                             {"ＡＢ", 4},
                                             // A combining mark and zero-width characters take no column.
                                             {"e\u0301t\u00e9", 3},
                                             {"a\u200Bb\uFEFF", 2},
                                             {"\U0001F600!", 3},
                                             {"\u2400\u2409", 2},
                                             {"\xff", 1}})
    EXPECT_EQ(DisplayWidth(c.Text), c.Columns) << c.Text;

  struct TShown {
    std::string Text, Shown;
  };
  // Control characters below 0x20 move to U+2400 plus their code, so line feed 0x0A becomes
  // U+240A; DEL has its own symbol U+2421. The Unicode line separators share U+2424, and the other
  // control character at the end becomes a replacement character. The text with the zero byte is
  // given its length of 5, so the "x" behind it must survive.
  for (const TShown& c : std::vector<TShown>{{"plain 写真", "plain 写真"},
                                             {"two\nlines", "two\u240Alines"},
                                             {"tab\there", "tab\u2409here"},
                                             {"cr\r\x01\x1f\x7f", "cr\u240D\u2401\u241F\u2421"},
                                             {std::string("nul\0x", 5), "nul\u2400x"},
                                             {"ls\u2028ps\u2029nel\u0085", "ls\u2424ps\u2424nel\u2424"},
                                             {"c1\u009b", "c1\uFFFD"}})
    EXPECT_EQ(ShowControlCharacters(c.Text), c.Shown) << c.Text;
}

namespace {

// The text of a line from display column pFrom on.
std::string FromColumn(const std::string& pLine, int32_t pFrom) {
  size_t at = 0;
  // Takes characters until those before the position fill pFrom columns. A wide character across
  // the border is skipped whole, and a line shorter than pFrom gives an empty text.
  while (at < pLine.size() && DisplayWidth(pLine.substr(0, at)) < pFrom) {
    // One step goes over the first byte and then over the continuation bytes, which have the form
    // 10xxxxxx, so the text is never cut inside a character.
    ++at;
    while (at < pLine.size() && (static_cast<unsigned char>(pLine[at]) & 0xC0) == 0x80) ++at;
  }
  return pLine.substr(at);
}

std::vector<std::string> Lines(const std::string& pText) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < pText.size();) {
    size_t end = pText.find("\n", start);
    // A last line without a line break still counts. One that ends in a break adds no empty line
    // behind it, while empty lines in the middle are kept.
    if (end == std::string::npos) end = pText.size();
    lines.push_back(pText.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

} // namespace

TEST(TextExport, EveryColumnIsAsWideAsItsWidestCellSoNoCellIsCut) {
  // The medium's widths are far too small for these cells: they no longer cut them.
  TListRun run({{TViewType::vt_Name, 6}, {TViewType::vt_Cost, 3}, {TViewType::vt_Size, 5}});
  run.Media(TMediaType::cmText)->SetListSeparator("|");
  const std::string longName = "/top/" + std::string(240, 'n');
  struct TRow {
    std::string Name, Cost;
    int64_t Size;
    std::string Shown;
  };
  // The widest cells set the widths: the name with 5 + 240 = 245 columns, the date with 14 and
  // 123456789 with 9. The other rows bring wide characters, a line break, a tab and an empty cell.
  const std::vector<TRow> rows{
      {longName, "12/29/26 12:00", 162916, longName},
      {"/top/写真_ファイル.jpg", "1", 7, "/top/写真_ファイル.jpg"},
      {"/top/two\nlines", "", 123456789, "/top/two\u240Alines"},
      {"/top/tab\there", "x", 0, "/top/tab\u2409here"},
  };
  for (const TRow& r : rows) {
    auto row = Make<TFakeRow>(r.Name, r.Size);
    row->Cost = r.Cost;
    run.List->Items.push_back(Ref<IMetaDataFormatter>(row.Get()));
  }
  const std::string report = run.Run(Make<TFormattedTextExport>(run.Out.Path + "r.txt"));
  // The ellipsis is the sign of a shortened cell, so it must not occur at all.
  EXPECT_EQ(report.find("\u2026"), std::string::npos) << report;
  std::vector<std::string> lines = Lines(report);
  // The captions wrap at words ("Cost (Allocated)" takes two lines); then the underline and one
  // line per row: no row broke.
  ASSERT_GE(lines.size(), 3u);
  // With captions on two lines the underline is the third line; if the wrapping changed, the test
  // stops here instead of comparing the wrong lines.
  ASSERT_EQ(lines[2].substr(0, 1), "-") << report;
  // Dropping the second caption line leaves caption, underline and then the rows, so row i stands
  // at index 2 + i.
  lines.erase(lines.begin() + 1);
  ASSERT_EQ(lines.size(), 2 + rows.size()) << report;
  // The name is plain ASCII, so its length in bytes equals its width in columns.
  const int32_t nameWidth = static_cast<int32_t>(longName.size());
  const int32_t costWidth = 14;
  EXPECT_EQ(lines[1], std::string(nameWidth, '-') + "|" + std::string(costWidth, '-') + "|" + std::string(9, '-'));
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& line = lines[2 + i];
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind(rows[i].Shown, 0), 0u);
    // The separators stand in the same display columns on every line, the header's included.
    EXPECT_EQ(FromColumn(line, nameWidth).substr(0, 1), "|");
    EXPECT_EQ(FromColumn(line, nameWidth + 1 + costWidth).substr(0, 1), "|");
    // Three columns and two separators: 245 + 1 + 14 + 1 + 9 = 270 display columns on each row,
    // also where the bytes are more.
    EXPECT_EQ(DisplayWidth(line), nameWidth + 1 + costWidth + 1 + 9);
    // The size column is right-aligned and whole.
    EXPECT_EQ(Trim(FromColumn(line, nameWidth + 1 + costWidth + 1)), std::to_string(rows[i].Size));
  }
  EXPECT_EQ(FromColumn(lines[0], nameWidth).substr(0, 1), "|");
  // 162916 has 6 digits in a column of 9, so three blanks stand before it.
  EXPECT_NE(lines[2].find("|12/29/26 12:00|   162916"), std::string::npos);
}

namespace {

// The suite passes itself to the base class, which calls MakeTree through that type; the version
// here hides the one of the base. It has to be public for that call.
class TextReportOfATree : public TScannedTreeTest<TextReportOfATree> {
public:
  // 236 letters and ".txt" make 240 bytes, below the 255 that common file systems allow for one
  // name.
  static std::string LongName() { return std::string(236, 'L') + ".txt"; }
  static void MakeTree(const std::string& pTop) {
    realscan::MakeSmallTree(pTop);
    std::filesystem::create_directories(pTop + "中文目录_写真");
    // Each stream is a temporary that closes its file at the end of the statement, so the contents
    // are on disk before the scan starts.
    std::ofstream(pTop + "中文目录_写真/写真_ファイル.txt") << "photo";
    std::ofstream(pTop + LongName()) << "long";
    std::ofstream(pTop + "two\nlines.txt") << "2";
    std::ofstream(pTop + "tab\there.txt") << "t";
  }
};

} // namespace

TEST_F(TextReportOfATree, EveryNameIsWholeOnItsOwnLineAndTheColumnsStayAligned) {
  // The widths are much too small on purpose: the columns must grow with the scanned names and
  // dates.
  Ref<TTestOptions> options = MakeOptions({{TViewType::vt_DisplayPath, 10},
                                           {TViewType::vt_LastChange, 4},
                                           {TViewType::vt_Files, 2},
                                           {TViewType::vt_Size, 3}});
  auto text = options->GetMedia()->GetItem(TMediaType::cmText);
  text->SetListSeparator("|");
  // Folders and files are both asked for and the depth is unbounded, so each entry of the tree
  // becomes a line of the report.
  const TRecursionLevel level =
      TRecursionLevel::Create(VT(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, false,
                              {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFile}, nullptr);
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()), level);
  settings.Options = options;
  TTempFolder out;
  auto exporter = Make<TFormattedTextExport>(out.Path + "tree.txt");
  exporter->PerformExport(settings);
  exporter->Dispose();
  const std::string report = ReadFile(out.Path + "tree.txt");
  EXPECT_EQ(report.find("\u2026"), std::string::npos) << report;

  const std::string top = Top->Path + "top/";
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 2u);
  // The underline gives every column's width; each line has its separators at the same columns.
  std::vector<int32_t> stops;
  int32_t column = 0;
  // The underline consists of dashes and bars, so counting its bytes gives display columns
  // directly.
  for (char c : lines[1]) {
    if (c == '|') stops.push_back(column);
    ++column;
  }
  // Four columns have three separators between them. The test stops here if not, as the row checks
  // build on these positions.
  ASSERT_EQ(stops.size(), 3u) << report;
  std::vector<std::string> paths;
  for (size_t i = 2; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    for (int32_t stop : stops) EXPECT_EQ(FromColumn(lines[i], stop).substr(0, 1), "|");
    EXPECT_EQ(DisplayWidth(lines[i]), DisplayWidth(lines[1]));
    // The path is the first cell; the blanks that fill it up to the column's width are cut off
    // before comparing.
    paths.push_back(TrimRight(lines[i].substr(0, lines[i].find('|'))));
  }
  for (const std::string& name :
       {std::string("中文目录_写真/"), std::string("中文目录_写真/写真_ファイル.txt"), LongName(),
        std::string("two\u240Alines.txt"), std::string("tab\u2409here.txt"), std::string("docs/deep/c.txt")})
    EXPECT_NE(std::find(paths.begin(), paths.end(), top + name), paths.end()) << name << "\n" << report;
  // Every folder and file has its line, nothing more: the newline broke no row.
  EXPECT_EQ(paths.size(), 12u) << report;
}

TEST(TextExport, PathsAreShortenedInTheMiddle) {
  // The file name stays whole and the folders give way: 8 characters of "/home/us", the ellipsis
  // and 11 of "/report.txt" make exactly 20.
  EXPECT_EQ(TFormattedTextExport::ShortenPath("/home/user/projects/report.txt", 20), "/home/us\u2026/report.txt");
  EXPECT_EQ(TFormattedTextExport::ShortenPath("/a/b.txt", 20), "/a/b.txt");
  EXPECT_EQ(TFormattedTextExport::ShortenPath("/a/b.txt", 0), "");
}

TEST(TextExport, CSVQuotesTextColumnsAndAnyCellThatWouldBreakTheRecord) {
  TListRun run({{TViewType::vt_Name, 10}, {TViewType::vt_Size, 10}});
  run.Media(TMediaType::cmCSV)->SetListSeparatorEnum(TListSeparatorType::lsComma);
  run.Add("say \"hi\"", 5);
  run.Add("plain", 6);
  const std::string report = run.Run(Make<TCSVExport>(run.Out.Path + "r.csv"));
  // The cells of the Name column are quoted even when plain, with inner quotes doubled; numbers
  // and captions stay bare.
  EXPECT_EQ(report, "Name,Size\n\"say \"\"hi\"\"\",5\n\"plain\",6\n");
  EXPECT_EQ(report.find(LRM), std::string::npos);
}

TEST(TextExport, CSVCellsOfOtherColumnsAreQuotedOnlyWhenTheyWouldBreakTheRecord) {
  TListRun run({{TViewType::vt_Cost, 10}});
  auto csv = run.Media(TMediaType::cmCSV);
  // Without captions the file consists of the one cell under test and its line break.
  csv->SetHeaderSettings({});
  struct TCase {
    TListSeparatorType Separator;
    std::string Cell, Written;
  };
  // "1,234.50" loses its grouping comma when the comma is also the separator, and so needs no
  // quotes; with a semicolon it stays as it is. "a,b\"c" is no number, so it keeps its comma and
  // is quoted. A line break inside quotes is kept.
  for (const TCase& c : {TCase{TListSeparatorType::lsComma, "1,234.50", "1234.50"},
                         {TListSeparatorType::lsSemicolon, "1,234.50", "1,234.50"},
                         {TListSeparatorType::lsComma, "a,b\"c", "\"a,b\"\"c\""},
                         {TListSeparatorType::lsSemicolon, "two\r\nlines", "\"two\r\nlines\""},
                         {TListSeparatorType::lsSemicolon, "a;b", "\"a;b\""},
                         {TListSeparatorType::lsSemicolon, "plain", "plain"}}) {
    csv->SetListSeparatorEnum(c.Separator);
    auto row = Make<TFakeRow>("x");
    row->Cost = c.Cell;
    // The list is replaced and not extended, so each pass writes a single row.
    run.List->Items = {Ref<IMetaDataFormatter>(row.Get())};
    EXPECT_EQ(run.Run(Make<TCSVExport>(run.Out.Path + "r.csv")), c.Written + "\n") << c.Cell;
  }
}

TEST(TextExport, GroupingCharactersLeaveNumbersOnlyWhereTheyEqualTheSeparator) {
  struct TCase {
    std::string In, Out;
  };
  // A comma goes only from between digits with a full group of three behind it: "12,34" has just
  // two digits there and "a,123" no digit in front, so both stay.
  for (const TCase& c : {TCase{"1,234,567 KB", "1234567 KB"}, {"-12,345", "-12345"}, {"12,34", "12,34"},
                         {"1.5 MB", "1.5 MB"}, {"a,123", "a,123"}, {"2,000.50 %", "2000.50 %"}})
    EXPECT_EQ(RemoveThousandsSeparators(c.In, ','), c.Out) << c.In;
}

TEST(TextExport, SummaryRulesAndAppending) {
  TListRun run({{TViewType::vt_Name, 6}});
  run.Add("x", 1);
  run.Presenter->Provider->Title = "Top Files";
  auto text = run.Media(TMediaType::cmText);
  text->SetHeaderSettings({THeaderSetting::SummaryInformation});
  const std::string sep = text->GetListSeparator();
  const std::string path = run.Out.Path + "r.txt";
  const std::string block = "Test Report\n  \n\n\nTop Files\n\nx\n";
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), block);

  // Appending to a file of more than 5 bytes starts with two empty lines and the rule.
  text->SetAppendtoFiles(true);
  const std::string rule = std::string(48, '_');
  // The second run must leave the first block untouched and put its own complete block behind the
  // rule.
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), block + "\n\n" + rule + "\n" + block);

  // Without the summary the rule comes before the list; a CSV file never gets it.
  text->SetHeaderSettings({});
  WriteFile(path, "earlier");
  // The same two line breaks are written whatever the old text ends with. "earlier" has no break
  // of its own, so the first one merely ends its line.
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), "earlier\n\n" + rule + "\nx\n");
  auto csv = run.Media(TMediaType::cmCSV);
  csv->SetHeaderSettings({});
  csv->SetAppendtoFiles(true);
  WriteFile(run.Out.Path + "r.csv", "earlier\n");
  // Appended CSV rows follow the old ones directly, since a rule or an empty line would be read as
  // a record.
  EXPECT_EQ(run.Run(Make<TCSVExport>(run.Out.Path + "r.csv")), "earlier\n\"x\"\n");
  // Without append the old content is gone.
  text->SetAppendtoFiles(false);
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), "x\n");
}

TEST(TextExport, PresentersAreSeparatedByTwoEmptyLinesAndChartsGiveTheirText) {
  TListRun run({{TViewType::vt_Name, 3}});
  run.Add("x", 1);
  auto chart = Make<TFakeChart>();
  run.Media(TMediaType::cmCSV)->SetHeaderSettings({});
  const std::string report = run.Run(Make<TCSVExport>(run.Out.Path + "r.csv"), {Ref<IInterface>(chart.Get())});
  // The list ends its row, two empty lines follow, and the chart's text is taken over as it is,
  // with its own \r\n.
  EXPECT_EQ(report, "\"x\"\n\n\nslice;1\r\n");
  // The chart is asked once and for CSV, so the format follows the exporter and is not tried out
  // in turn.
  EXPECT_EQ(chart->Asked, std::vector<TFileFilter>{TFileFilter::ffCsv});
}

TEST(TextExport, PathListWritesFullPathsOnlyWithoutHeadersOrSeparators) {
  TListRun run({{TViewType::vt_Size, 3}});
  // Size is the one visible column, yet the report shows these names: the path list does not go by
  // the columns.
  run.Add("/a/one", 1);
  run.Add("/a/two", 2);
  run.Media(TMediaType::cmText)->SetHeaderSettings({THeaderSetting::SummaryInformation, THeaderSetting::ColumnHeaders});
  auto second = Make<TFakeListPresenter>();
  second->Columns = run.Options->Columns;
  auto list = Make<TFakeList>();
  list->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("/b/three").Get())};
  second->Provider->Rows = Ref<IInterface>(list.Get());
  // Summary and captions are switched on above and must have no effect, nor may an empty line
  // separate the two lists; each line is one path.
  EXPECT_EQ(run.Run(Make<TPathListExport>(run.Out.Path + "p.txt", false), {Ref<IInterface>(second.Get())}),
            "/a/one\n/a/two\n/b/three\n");
}

TEST(TextExport, RowFilterAndReportAsString) {
  TListRun run({{TViewType::vt_Name, 5}});
  run.Add("keep", 1);
  run.Add("drop", 2);
  const std::string report = TFileStreamExport::GetReportAsString(
      [](const std::string& pFile) { return Ref<TFileStreamExport>(Make<TCSVExport>(pFile).Get()); }, run.Settings(),
      [](const Ref<IMetaDataFormatter>& pRow) { return pRow->GetFormattedString(VT(TViewType::vt_Name)) == "keep"; });
  // The string ends with one line break more than the same report in a file would have.
  EXPECT_EQ(report, "Name\n\"keep\"\n\n");
}

TEST(TextExport, AFailedExportLeavesTheTargetAsItWasAndNoTemporary) {
  TListRun run({{TViewType::vt_Name, 5}});
  run.Add("x", 1);
  const std::string path = run.Out.Path + "r.txt";
  WriteFile(path, "precious");
  // A chart without text or image cannot be written: the export fails after the first list.
  class TMute : public TInterfacedObject, public virtual IHasTitleForMarkState {
  public:
    std::string GetTitle(TMarkState) override { return "Mute"; }
  };
  auto exporter = Make<TFormattedTextExport>(path);
  // The list comes first, so text has already been produced when the second presenter fails. The
  // old content must survive that.
  EXPECT_THROW(exporter->PerformExport(run.Settings({Ref<IInterface>(Make<TMute>().Get())})), EInvalidOperation);
  exporter->Dispose();
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(run.Out.Names(), std::vector<std::string>{"r.txt"});

  // A folder that cannot be written to: the error names the file, nothing is created.
  const std::string locked = run.Out.Path + "locked/";
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  // Mode bits do not stop the superuser, so this part runs only where the folder really refuses
  // writing.
  if (::access(locked.c_str(), W_OK) != 0) {
    auto blocked = Make<TFormattedTextExport>(locked + "r.txt");
    EXPECT_THROW(blocked->PerformExport(run.Settings()), EFCreateError);
    blocked->Dispose();
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
  ::chmod(locked.c_str(), 0700);
}

TEST(TextExport, ANewReportGetsTheUsualPermissionsAndAReplacedOneKeepsItsOwn) {
  TListRun run({{TViewType::vt_Name, 5}});
  run.Add("x", 1);
  const std::string path = run.Out.Path + "r.txt";
  run.Run(Make<TFormattedTextExport>(path));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process, not to this test.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With the common mask 022 this means 0666 & ~022 = 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  ::chmod(path.c_str(), 0640);
  run.Run(Make<TFormattedTextExport>(path));
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // 0640 differs from what a new file would get under that mask, so it shows that replacing took
  // over the old file's mode.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SharedResources, CountsAddReleaseAndWaitForTheEndOfRegistration) {
  auto refs = Make<TGlobalResourceReferences>();
  EXPECT_EQ(refs->GetReferenceCount("never"), 0);
  // A release may come before the matching add, and the count then goes below zero. Reading it
  // here does not wait, as no reference has been added yet.
  refs->ReleaseReference("/r.pdf");
  EXPECT_EQ(refs->GetReferenceCount("/r.pdf"), -1);
  refs->AddReference("/r.pdf");
  refs->AddReference("/r.pdf");
  // Paths that differ only in case have separate counts.
  refs->AddReference("/R.pdf");
  // Counts are not read while registration runs.
  auto count = std::async(std::launch::async, [&] { return refs->GetReferenceCount("/r.pdf"); });
  // The reader must still be waiting after 300 ms; it runs in a thread of its own because the test
  // would otherwise block itself.
  EXPECT_EQ(count.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Has to come before the result is fetched, as it is what lets the reader go on. The count is
  // then -1 + 2 = 1.
  refs->EndRegistration();
  EXPECT_EQ(count.get(), 1);
  EXPECT_EQ(refs->GetReferenceCount("/R.pdf"), 1);

  Ref<IGlobalResourceReferences> a, b;
  std::thread t([&] { a = TGlobalResourceReferences::Instance(); });
  b = TGlobalResourceReferences::Instance();
  // The other thread writes to a, so it is joined before the two are compared.
  t.join();
  EXPECT_EQ(a.Get(), b.Get());
}

TEST(SharedResources, AReferenceAddedAfterRegistrationNeverHoldsReadersBack) {
  auto refs = Make<TGlobalResourceReferences>();
  refs->AddReference("/a.pdf");
  refs->EndRegistration();
  // A post-scan action of a later scan registers its file once the run's phase is over.
  refs->AddReference("/a.pdf");
  refs->AddReference("/b.pdf");
  // The phase is already over, so this read returns at once with 1 + 1 = 2, although references
  // were added in between.
  EXPECT_EQ(refs->GetReferenceCount("/a.pdf"), 2);
  refs->ReleaseReference("/a.pdf");
  refs->ReleaseReference("/b.pdf");
  EXPECT_EQ(refs->GetReferenceCount("/a.pdf"), 1);
  EXPECT_EQ(refs->GetReferenceCount("/b.pdf"), 0);

  // A phase nobody ends is given up after the timeout, and then for good.
  auto unended = Make<TGlobalResourceReferences>();
  // With no time to wait, the first read gives up on the phase immediately and answers with the
  // count as it stands.
  unended->SetRegistrationTimeout(std::chrono::milliseconds(0));
  unended->AddReference("/c.pdf");
  EXPECT_EQ(unended->GetReferenceCount("/c.pdf"), 1);
  // If the later add opened a new phase, the last read would now hang for an hour. That it returns
  // shows the phase stays closed.
  unended->SetRegistrationTimeout(std::chrono::hours(1));
  unended->AddReference("/c.pdf");
  unended->ReleaseReference("/c.pdf");
  EXPECT_EQ(unended->GetReferenceCount("/c.pdf"), 1);
}

TEST(TextExport, ImagesBesideTheReportAreNamedAfterItAndNeverReplaceAFile) {
  TTempFolder out;
  auto report = Make<TFormattedTextExport>(out.Path + "report.txt");
  EXPECT_EQ(report->GetSideImageFileName("Pie Chart"), out.Path + "report_Pie_Chart.png");
  WriteFile(out.Path + "report_Pie_Chart.png", "png");
  // The number goes before the extension, and the existing picture keeps its name and content.
  EXPECT_EQ(report->GetSideImageFileName("Pie Chart"), out.Path + "report_Pie_Chart (1).png");
}
