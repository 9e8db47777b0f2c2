// The Excel medium end to end: a scanned tree and hand-made lists exported into workbooks that
// LibreOffice opens, with their values, types, links, row groups, sheets and appends.
#include "export/tests/ScannedTreeSupport.h"
#include "export/tests/ExcelTestSupport.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "export/Kiv.Hierarchical.Exporting.Excel.h"
#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "export/Kiv.Hierarchical.Exporting.ScanFiles.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace kiv;
using namespace kiv::exporttest;
using namespace kiv::exceltest;

namespace {

// The columns, visible in this order on the Excel medium.
Ref<TTestOptions> ExcelOptions(const std::vector<TViewType>& pColumns) {
  // Starts without columns and puts its own set in their place. Two passes follow: the columns are
  // added first, then shown on the Excel medium.
  auto options = MakeOptions({});
  Ref<TViewTypeColumns> set = TViewTypeColumns::Create<TViewTypeColumns>();
  for (TViewType v : pColumns) set->AddColumn(VT(v), {});
  int32_t order = 0;
  for (TViewType v : pColumns) {
    Ref<IColumnSettings> settings;
    // A column without Excel settings is skipped and uses up no number. If the second of three had
    // none, the others would get 0 and 1, without a gap.
    if (set->GetColumn(VT(v))->GetMedia()->TryGetValue(TMediaType::cmExcel, settings)) {
      settings->SetVisible(true);
      settings->SetOrder(order++);
    }
  }
  set->ResetVisibleOrder();
  options->Columns = Ref<IViewTypeColumns>(set.Get());
  // This order decides the rows the tests expect: below the root, docs/ with 5,003 bytes comes
  // before *.* with 100 and empty/ with 0.
  options->Columns->SetSortOptions(TMediaType::cmExcel, TColumnSortSettings::Create(VT(TViewType::vt_Size)));
  auto excel = options->GetMedia()->GetItem(TMediaType::cmExcel);
  excel->SetAppendtoFiles(false);
  excel->SetHeaderSettings({THeaderSetting::ColumnHeaders});
  // A fixed unit keeps each size a whole number of bytes; the word "Bytes" comes from the cell's
  // number format, not from its value.
  excel->SetSizeUnit(TSizeUnit::suByte);
  excel->SetIncludeUnits(true);
  excel->SetUseHyperLinks(THyperLinkExportType::hetClickable);
  // Names the sheet when neither the exporter nor the list supplies a name.
  options->SetDefaultExcelExportSheetName("Report");
  return options;
}

// A row with the plain values of the test's choosing.
class TTypedRow : public TFakeRow {
public:
  using TFakeRow::TFakeRow;
  std::map<TViewType, int64_t> Values;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    TViewType v;
    // The order of the two conditions matters: v has no value until AsViewType succeeds. Asking
    // count first keeps operator[] from adding a zero for a column the test did not set.
    if (TMetaDataHelperEx::AsViewType(pColumn, v) && Values.count(v)) return Values[v];
    return TFakeRow::GetPlainValue(pColumn);
  }
};

// A list to export without a scan. The presenter holds the columns and its provider refers to the
// rows, so rows added after construction belong to the same list.
struct TListFixture {
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  Ref<TFakeList> Rows = Make<TFakeList>();
  TListFixture(const Ref<IViewTypeColumns>& pColumns) {
    Presenter->Columns = pColumns;
    Presenter->Provider->Rows = Ref<IInterface>(Rows.Get());
  }
  // The values are plain ones in the model's own scale, for instance 250000 for 25 percent. A
  // column left out of the map falls back on what TFakeRow gives.
  Ref<TTypedRow> Add(const std::string& pName, std::map<TViewType, int64_t> pValues) {
    auto row = Make<TTypedRow>(pName);
    row->Values = std::move(pValues);
    Rows->Items.push_back(Ref<IMetaDataFormatter>(row.Get()));
    return row;
  }
};

// Export and Dispose belong together: the tests open the workbook again only after both calls.
void Export(const Ref<TExcelExport>& pExport, const TExportSettings& pSettings) {
  pExport->PerformExport(pSettings);
  pExport->Dispose();
}

int64_t FileTimeOf(int pYear, int pMonth, int pDay, int pHour, int pMinute, int pSecond) {
  // The parts are taken as local time. A date cell can therefore be compared with EncodeDateTime
  // of the same parts, whatever time zone the test runs in.
  return static_cast<int64_t>(
      TKivFileTime::FromLocalDateTime(EncodeDateTime(pYear, pMonth, pDay, pHour, pMinute, pSecond, 0)).ToUInt64());
}

class ExcelScan : public TScannedTreeTest<ExcelScan> {
protected:

  // The order given here is the order of the sheet's columns, so 0 is the path, 1 the size, 2 the
  // file count and 3 the date.
  Ref<TTestOptions> Options =
      ExcelOptions({TViewType::vt_DisplayPath, TViewType::vt_Size, TViewType::vt_Files, TViewType::vt_LastChange});
  Ref<TMediaSettings> Excel() { return Options->GetMedia()->GetItem(TMediaType::cmExcel); }
  TExportSettings Settings() {
    TExportSettings settings =
        TExportSettings::Create(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()), TRecursionLevel::Full());
    settings.Options = Options;
    return settings;
  }
};

} // namespace

TEST_F(ExcelScan, ATreeOpensWithItsValuesTypesLinksAndGroups) {
  ASSERT_TRUE(OfficeAvailable()) << "soffice is missing: install libreoffice-calc-nogui (scripts/setup-deps)";
  RegisterExportMasters();
  // Turns on the row groups whose levels are checked at the end of this test.
  Excel()->SetExpandableReport(true);
  TTempFolder out;
  const std::string path = out.Path + "tree.xlsx";
  // Resolved by the name "xlsx" instead of being created directly, which also tests the
  // registration made above.
  Ref<IExportMaster> master = ResolveExportMaster("xlsx", path);
  ASSERT_TRUE(Query<TExcelExport>(master));
  master->PerformExport(Settings());
  master->Dispose();

  const std::string top = Top->Path + "top/";
  const auto csv = SheetsAsCsv(path, out.Path + "csv");
  // Must stop the test on failure, because the lines below dereference begin().
  ASSERT_EQ(csv.size(), 1u);
  EXPECT_EQ(csv.begin()->first, "Report");
  // The last column is the folders' change date; its type is checked below.
  std::string withoutDates;
  // Cuts the last field off each line. The cut is at the last comma, so the comma inside a quoted
  // "5,103 Bytes" stays, and a date must not contain one itself.
  for (size_t start = 0, end; (end = csv.begin()->second.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = csv.begin()->second.substr(start, end - start);
    withoutDates += line.substr(0, line.rfind(',')) + "\n";
  }
  // The figures add up along the tree: docs/ has 5,000 + 3 = 5,003 bytes, and the root has 5,003 +
  // 100 = 5,103. A size with a comma is quoted in the CSV, while "3 Bytes" is not.
  EXPECT_EQ(withoutDates, "Path,Size,Files\n" + top + ",\"5,103 Bytes\",3\n" + top + "docs/,\"5,003 Bytes\",2\n" + top +
                              "docs/*.*,\"5,000 Bytes\",1\n" + top + "docs/deep/,3 Bytes,1\n" + top +
                              "*.*,100 Bytes,1\n" + top + "empty/,0 Bytes,0\n");

  const auto sheets = ReadAsOds(path, out.Path + "ods");
  ASSERT_EQ(sheets.size(), 1u);
  const TOdsSheet& sheet = sheets[0];
  // At takes the column first, then the row. Row 0 has the captions, so row 1 is the root. The
  // type shows that the unit is display only and the cell can be summed.
  EXPECT_EQ(sheet.At(1, 1).Type, "float");
  EXPECT_EQ(sheet.At(1, 1).Value, "5103");
  EXPECT_EQ(sheet.At(2, 2).Type, "float");
  EXPECT_EQ(sheet.At(2, 2).Value, "2");
  EXPECT_EQ(sheet.At(3, 1).Type, "date");
  EXPECT_EQ(sheet.At(0, 2).Link, "file://" + top + "docs/");
  EXPECT_EQ(sheet.At(0, 2).Type, "string");

  // Groups follow the tree: level-1 rows open, deeper ones collapsed under their parent.
  auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
  TKivXLSWorkSheet* read = book->GetSheet(0);
  const std::vector<int> levels{0, 0, 1, 2, 2, 1, 1};
  const std::vector<bool> hidden{false, false, false, true, true, false, false};
  for (int32_t r = 0; r < 7; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(read->GetRowOutlineLevel(r), levels[static_cast<size_t>(r)]);
    EXPECT_EQ(read->GetRowHidden(r), hidden[static_cast<size_t>(r)]);
  }
  EXPECT_EQ(read->GetHyperlinkAddress(0, 2), "file://" + top + "docs/");
  EXPECT_EQ(book->GetTitle().rfind(TProductInfo::ProductName() + ", ", 0), 0u) << book->GetTitle();
  // The width is in characters, so the column must at least hold the root's path, the shortest
  // path in it.
  EXPECT_GE(read->GetColumnWidth(0), static_cast<double>(top.size()));
}

TEST_F(ExcelScan, ReportHeaderAppendsAndOverflowSheets) {
  TTempFolder out;
  const std::string path = out.Path + "runs.xlsx";
  // Adds the report header, which fills rows 0 to 3 and moves the captions to row 4.
  Excel()->SetHeaderSettings({THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
  Excel()->SetAppendtoFiles(true);
  Export(Make<TExcelExport>(path, "Sizes"), Settings());
  {
    auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
    ASSERT_EQ(book->GetSheetCount(), 1);
    TKivXLSWorkSheet* sheet = book->GetSheet(0);
    EXPECT_EQ(sheet->GetName(), "Sizes");
    EXPECT_EQ(sheet->GetCellText(0, 0), "Test Report");
    EXPECT_EQ(sheet->GetCellText(0, 4), "Path");
    EXPECT_EQ(sheet->GetCellText(0, 5), Top->Path + "top/");
    // Captions in row 4 and six elements in rows 5 to 10.
    EXPECT_EQ(sheet->GetLastRow(), 10);
  }
  // The second run continues three rows below the first on the same sheet.
  Export(Make<TExcelExport>(path, "Sizes"), Settings());
  {
    auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
    ASSERT_EQ(book->GetSheetCount(), 1);
    TKivXLSWorkSheet* sheet = book->GetSheet(0);
    // The first run ended in row 10, so the second starts in row 10 + 3 = 13. Its captions follow
    // in 13 + 4 = 17, the root in 18 and the last element in 13 + 10 = 23.
    EXPECT_EQ(sheet->GetCellText(0, 13), "Test Report");
    EXPECT_EQ(sheet->GetCellText(0, 17), "Path");
    // The cell's text is the bare number: separators and unit belong to the format and do not
    // appear here.
    EXPECT_EQ(sheet->GetCellText(1, 18), "5103");
    EXPECT_EQ(sheet->GetLastRow(), 23);
  }
  // Without appending the file is replaced; a list longer than a sheet continues on sheets named
  // after the first, each with its caption row, and stops making groups.
  Excel()->SetAppendtoFiles(false);
  Excel()->SetHeaderSettings({THeaderSetting::ColumnHeaders});
  Excel()->SetExpandableReport(true);
  auto overflow = Make<TExcelExport>(path, "Sizes");
  // Three rows leave room for the captions and two elements, so the six elements of the tree need
  // three sheets.
  overflow->SetMaxRowCount(3);
  Export(overflow, Settings());
  auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
  ASSERT_EQ(book->GetSheetCount(), 3);
  const std::vector<std::string> names{"Sizes", "Sizes (2)", "Sizes (3)"};
  for (int32_t i = 0; i < 3; ++i) {
    TKivXLSWorkSheet* sheet = book->GetSheet(i);
    EXPECT_EQ(sheet->GetName(), names[static_cast<size_t>(i)]);
    EXPECT_EQ(sheet->GetCellText(0, 0), "Path");
  }
  // Rows 0 to 2 of each sheet: the captions and two elements.
  EXPECT_EQ(book->GetSheet(0)->GetLastRow(), 2);
  EXPECT_EQ(book->GetSheet(1)->GetCellText(0, 1), Top->Path + "top/docs/*.*");
  EXPECT_EQ(book->GetSheet(2)->GetCellText(0, 2), Top->Path + "top/empty/");
  // The same row, empty/, has level 1 when the whole tree fits on one sheet. Here it lies on a
  // later sheet and gets no group.
  EXPECT_EQ(book->GetSheet(2)->GetRowOutlineLevel(2), 0);
}

TEST(ExcelExport, CellWritersTypeEachColumnKind) {
  auto options = ExcelOptions({TViewType::vt_Name, TViewType::vt_Size, TViewType::vt_Percent, TViewType::vt_Files,
                               TViewType::vt_LastChange, TViewType::vt_Cost});
  auto excel = options->GetMedia()->GetItem(TMediaType::cmExcel);
  // One decimal: the program's default size format.
  excel->SetSizeUnit(TSizeUnit::suAuto);
  options->SetDefaultCostUnit("EUR");
  options->SetDateTimeFormat(TDateFormat::dfDateTimeISO);
  TListFixture list(options->Columns);
  // Percent and cost are counted in millionths: 250000 is written as 0.25 and 1500000 as 1.5.
  list.Add("a", {{TViewType::vt_Size, 1536}, {TViewType::vt_Percent, 250000}, {TViewType::vt_Files, 7},
                 {TViewType::vt_LastChange, FileTimeOf(2024, 3, 5, 10, 20, 30)}, {TViewType::vt_Cost, 1500000}});
  list.Add("b", {{TViewType::vt_Size, TPlainValue::None}, {TViewType::vt_Percent, TPlainValue::Infinite},
                 {TViewType::vt_Files, TPlainValue::None}, {TViewType::vt_LastChange, FileTimeOf(1969, 12, 31, 0, 0, 0)},
                 {TViewType::vt_Cost, TPlainValue::None}});
  TTempFolder out;
  // There is no scanned root; the rows come from the presenter alone.
  TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Full(), {Ref<IInterface>(list.Presenter.Get())});
  settings.Options = options;
  Export(Make<TExcelExport>(out.Path + "kinds.xlsx"), settings);

  auto book = TKivXLSReadWrite::CreateForFile(out.Path + "kinds.xlsx", "", false);
  TKivXLSWorkSheet* sheet = book->GetSheet(0);
  // The list has no title: the options' default sheet name.
  EXPECT_EQ(sheet->GetName(), "Report");
  EXPECT_EQ(sheet->GetCellText(0, 1), "a");
  // Sizes in an automatic unit are bytes, so that a column sums and sorts as it should.
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(1, 1), 1536);
  // Stored as a fraction, which the percent format then shows as 25.0%.
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(2, 1), 0.25);
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(3, 1), 7);
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(4, 1), EncodeDateTime(2024, 3, 5, 10, 20, 30, 0));
  EXPECT_DOUBLE_EQ(sheet->GetCellNumber(5, 1), 1.5);
  // No value, a rate without a finite value and a date before 1970 leave their cells empty.
  for (int32_t c : {1, 2, 3, 4, 5}) EXPECT_EQ(sheet->GetCellType(c, 2), TXLSCellType::xctEmpty) << c;
  ASSERT_TRUE(OfficeAvailable()) << "soffice is missing: install libreoffice-calc-nogui (scripts/setup-deps)";
  const auto csv = SheetsAsCsv(out.Path + "kinds.xlsx", out.Path + "csv");
  // Must stop the test on failure, as at() throws when the sheet is missing.
  ASSERT_EQ(csv.count("Report"), 1u);
  const std::string text = csv.at("Report");
  // Compares what follows the caption line. Row b shows its name and five empty fields, and the
  // size in row a reads as bytes although the unit is automatic.
  EXPECT_EQ(text.substr(text.find('\n') + 1), "a,\"1,536 Bytes\",25.0%,7,2024-03-05T10:20:30,1.5 EUR\nb,,,,,\n");
}

namespace {

// A row whose rate column reads as the model writes it: "+∞" for a growth from nothing.
class TRateRow : public TTypedRow {
public:
  using TTypedRow::TTypedRow;
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_SizeChangePercent)) {
      const int64_t rate = GetPlainValue(pColumn);
      // Must come before the formatting. Integer division makes -101 / 10000 zero, so the text
      // would read "+0.0 %" for a row that has no rate.
      if (rate == -101) return {}; // no counterpart in the compared scan
      // The rate has 10000 to the percent: 250000 / 10000 = 25 gives "+25.0 %", and the workbook
      // shows the same value as the fraction 0.25.
      return rate == TPlainValue::Infinite ? "+\u221E" : "+" + std::to_string(rate / 10000) + ".0 %";
    }
    return TTypedRow::GetFormattedString(pColumn);
  }
};

} // namespace

// One rule for a growth from nothing, and for a new item, in every format: the rate cell is
// empty; a finite rate is written.
TEST(ReportRates, AGrowthFromNothingLeavesTheRateCellEmptyInEveryFormat) {
  auto options = ExcelOptions({TViewType::vt_Name, TViewType::vt_SizeChangePercent});
  // ExcelOptions has set up the Excel medium only, so the other three get the same two columns,
  // captions and no appending here.
  for (TMediaType media : {TMediaType::cmText, TMediaType::cmCSV, TMediaType::cmHTML}) {
    auto settings = options->GetMedia()->GetItem(media);
    settings->SetAppendtoFiles(false);
    settings->SetHeaderSettings({THeaderSetting::ColumnHeaders});
    int32_t order = 0;
    for (TViewType v : {TViewType::vt_Name, TViewType::vt_SizeChangePercent}) {
      Ref<IColumnSettings> column;
      if (options->Columns->GetColumn(VT(v))->GetMedia()->TryGetValue(media, column)) {
        column->SetVisible(true);
        column->SetWidth(12);
        column->SetOrder(order++);
      }
    }
  }
  // Called once the visibility and order of the columns are settled for each medium, as
  // ExcelOptions does for its own changes.
  options->Columns->ResetVisibleOrder();
  TListFixture list(options->Columns);
  // Makes TRateRow objects, which ListFixture's own Add does not: the text formats need the
  // formatted string that this class overrides.
  auto add = [&](const std::string& pName, int64_t pRate) {
    auto row = Make<TRateRow>(pName);
    row->Values = {{TViewType::vt_SizeChangePercent, pRate}};
    list.Rows->Items.push_back(Ref<IMetaDataFormatter>(row.Get()));
  };
  add("was_empty", TPlainValue::Infinite);
  add("grew", 250000);
  add("fresh", -101);
  TTempFolder out;
  // Pairs a file name with a function that creates its exporter, so one loop can run the same rows
  // through four formats.
  struct TCase {
    const char* Name;
    std::function<Ref<IExportMaster>(const std::string&)> Create;
  } cases[] = {
      {"r.txt", [](const std::string& p) { return Ref<IExportMaster>(Make<TFormattedTextExport>(p).Get()); }},
      {"r.csv", [](const std::string& p) { return Ref<IExportMaster>(Make<TCSVExport>(p).Get()); }},
      {"r.html", [](const std::string& p) { return Ref<IExportMaster>(Make<TStaticHTMLExport>(p).Get()); }},
      {"r.xlsx", [](const std::string& p) { return Ref<IExportMaster>(Make<TExcelExport>(p).Get()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExportSettings settings =
        TExportSettings::Create(nullptr, TRecursionLevel::Full(), {Ref<IInterface>(list.Presenter.Get())});
    settings.Options = options;
    const std::string path = out.Path + c.Name;
    Ref<IExportMaster> master = c.Create(path);
    master->PerformExport(settings);
    master->Dispose();
    // The workbook is a compressed package, so its text cannot be searched like the other files;
    // its cells are read back instead.
    if (std::string(c.Name) == "r.xlsx") {
      auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
      TKivXLSWorkSheet* sheet = book->GetSheet(0);
      // Finds the rows by name, which keeps the test independent of the order in which the list is
      // written.
      std::map<std::string, int32_t> rowOf;
      for (int32_t r = 1; r <= sheet->GetLastRow(); ++r) rowOf[sheet->GetCellText(0, r)] = r;
      // Must hold before the lookups: operator[] would give row 0, the captions, for a name that
      // is missing.
      ASSERT_EQ(rowOf.size(), 3u);
      EXPECT_EQ(sheet->GetCellType(1, rowOf["was_empty"]), TXLSCellType::xctEmpty);
      EXPECT_EQ(sheet->GetCellType(1, rowOf["fresh"]), TXLSCellType::xctEmpty);
      EXPECT_DOUBLE_EQ(sheet->GetCellNumber(1, rowOf["grew"]), 0.25);
      continue;
    }
    const std::string text = ReadFile(path);
    // The names are checked first, because the absence of a sign further down proves nothing if
    // the row itself was left out.
    EXPECT_NE(text.find("was_empty"), std::string::npos) << text;
    EXPECT_NE(text.find("fresh"), std::string::npos) << text;
    // Stops before the percent sign, so a format may put a blank in front of it or not.
    EXPECT_NE(text.find("+25.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("\u221E"), std::string::npos) << text;
    // Would appear if the marker -101 were formatted as a rate: -101 / 10000 is about -0.01
    // percent.
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
  }
}

namespace {

// What a user holds against the workbook: each row's link names a path on disk, its figures
// equal an lstat walk of that path (a folder's own blocks included; a "*.*" row: the files
// directly in its folder), sizes are whole bytes in one thousands format; printed, no value
// reads "###" and each row's name (as far as its column shows it) shares its line with its size.
const char* const cCheckWorkbook = R"PY(
import os, sys, urllib.parse
import openpyxl
book, pdf_text = sys.argv[1], sys.argv[2]
sheet = openpyxl.load_workbook(book).worksheets[0]
text = open(pdf_text, encoding="utf-8").read()
problems = []
if "###" in text:
    problems.append("### in the print")

def totals(path, deep):
    size, allocated, files = 0, os.lstat(path).st_blocks * 512 if deep else 0, 0
    for entry in os.scandir(path):
        st = entry.stat(follow_symlinks=False)
        if entry.is_dir(follow_symlinks=False):
            if deep:
                s, a, f = totals(entry.path, True)
                size, allocated, files = size + s, allocated + a, files + f
        else:
            size, allocated, files = size + st.st_size, allocated + st.st_blocks * 512, files + 1
    return size, allocated, files

rows = [r for r in sheet.iter_rows() if r[0].value is not None]
start = next(i for i, r in enumerate(rows) if r[0].value == "Path") + 1
for row in rows[start:]:
    name = row[0].value
    if row[0].hyperlink is None or not row[0].hyperlink.target.startswith("file://"):
        problems.append("no link: %r" % name)
        continue
    if any(c in name for c in "\n\t\r"):
        problems.append("control character shown: %r" % name)
    target = urllib.parse.unquote_to_bytes(row[0].hyperlink.target[len("file://"):])
    expected = totals(target, not name.endswith("*.*"))
    found = tuple(c.value for c in row[1:4])
    if found != expected:
        problems.append("%r: %r, the disk %r" % (target, found, expected))
    for cell in row[1:3]:
        if type(cell.value) is not int or cell.number_format != '#,0 "Bytes"':
            problems.append("%r: %r in %r" % (target, cell.value, cell.number_format))
    shown = "{:,} Bytes".format(expected[0])
    if not any(name[:60] in line and shown in line for line in text.splitlines()):
        problems.append("not on one printed line: %r %s" % (name, shown))
print("\n".join(problems) if problems else "OK %d rows" % (len(rows) - start))
)PY";

std::string RunCommand(const std::string& pCommand) {
  std::string output;
  // Error output is joined to the normal output, so the message of a failing script reaches the
  // test's comparison. The exit status is not looked at, and if the pipe cannot be opened the
  // result is empty.
  if (FILE* pipe = ::popen((pCommand + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    // Appends by the count that fread returned, because the buffer has no closing zero.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

class ExcelPrint : public TScannedTreeTest<ExcelPrint> {
public:
  // Beside the small tree: gigabytes in sparse files, names with a line feed, a tab, quotes,
  // markup and a byte that is not UTF-8, and a path too long for its column.
  static void MakeTree(const std::string& pTop) {
    namespace fs = std::filesystem;
    realscan::MakeSmallTree(pTop);
    fs::create_directories(pTop + "media");
    // The temporary stream is closed at the end of the statement, so the byte is on file before
    // the next line changes the size.
    std::ofstream(pTop + "media/disc.iso").put('\0');
    // 2147483648 is 2 to the power of 31, one more than a signed 32-bit number can hold. The added
    // part is a hole on file systems that support one, so size and allocated space differ widely.
    fs::resize_file(pTop + "media/disc.iso", 2147483648u);
    std::ofstream(pTop + "media/clip.bin").put('\0');
    fs::resize_file(pTop + "media/clip.bin", 1500000);
    // These names test the link and the caption separately: the script wants the link to lead to
    // the exact bytes on disk, while the caption must not contain a line feed or a tab. The last
    // name ends in a lone byte 0xE9, which is not valid UTF-8.
    for (const char* name : {"new\nline", "tab\there", "quo\"te", "<tag>&amp;", "caf\xe9"}) {
      fs::create_directories(pTop + name);
      // The content is the name itself, which gives small, differing sizes: 8 bytes for the name
      // with the tab, 6 for the one with the quote.
      std::ofstream(pTop + name + "/f.txt") << name;
    }
    // The two folder names with their slashes add 41 + 29 = 70 characters to the root's path. The
    // script looks for the first 60 characters of a name only, as the print may cut or wrap the
    // rest.
    const std::string deep = pTop + "a_folder_with_a_name_long_enough_to_wrap/and_another_below_it_as_well/";
    fs::create_directories(deep);
    std::ofstream(deep + "f.dat") << std::string(70000, 'd');
  }

protected:
  // The script reads size, allocated space and file count from the three columns after the path,
  // so these four must stay first and in this order.
  Ref<TTestOptions> Options = ExcelOptions({TViewType::vt_DisplayPath, TViewType::vt_Size, TViewType::vt_Allocated,
                                            TViewType::vt_Files, TViewType::vt_Folders, TViewType::vt_LastChange});
};

} // namespace

TEST_F(ExcelPrint, FiguresEqualTheDiskAndPrintBesideTheirNames) {
  // The three tools are checked before the export, so a missing one is reported by name rather
  // than as a wrong result at the end.
  ASSERT_TRUE(OfficeAvailable()) << "soffice is missing: install libreoffice-calc-nogui (scripts/setup-deps)";
  ASSERT_EQ(std::system("command -v pdftotext >/dev/null 2>&1"), 0) << "pdftotext is missing: install poppler-utils";
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1"), 0)
      << "openpyxl is missing: install python3-openpyxl";
  RegisterExportMasters();
  auto excel = Options->GetMedia()->GetItem(TMediaType::cmExcel);
  // With the summary the captions are not in the first row; the script looks for the row that
  // starts with "Path" and checks the rows below it.
  excel->SetHeaderSettings({THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
  TTempFolder out;
  const std::string path = out.Path + "sizes.xlsx";
  TExportSettings settings =
      TExportSettings::Create(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()), TRecursionLevel::Full());
  settings.Options = Options;
  Ref<IExportMaster> master = ResolveExportMaster("xlsx", path);
  master->PerformExport(settings);
  master->Dispose();

  {
    auto book = TKivXLSReadWrite::CreateForFile(path, "", false);
    TKivXLSWorkSheet* sheet = book->GetSheet(0);
    // The name column stays narrow enough to print legibly beside the figures.
    EXPECT_LE(sheet->GetColumnWidth(0), 86.0);
    // The sample is 19 characters long, as many as the root's own size takes when shown in bytes
    // with its separators.
    EXPECT_GE(sheet->GetColumnWidth(1), std::string("2,147,493,679 Bytes").size() * 1.0);
  }
  // Goes through LibreOffice, so the text checked below is what a print of the workbook would
  // show. Without the PDF the next step has nothing to read.
  ASSERT_TRUE(Convert(path, "pdf", out.Path + "pdf"));
  const std::string text = out.Path + "sizes.txt";
  // The -layout option keeps words at their place on the page, so a name and a size printed side
  // by side come out on one line of text.
  RunCommand("pdftotext -layout " + Quote(out.Path + "pdf/sizes.pdf") + " " + Quote(text));
  WriteFile(out.Path + "check.py", cCheckWorkbook);
  // The script prints either its list of problems or a single line with the number of rows it
  // compared. Both a wrong figure and a missing row therefore change this text.
  const std::string verdict =
      RunCommand("/usr/bin/python3 " + Quote(out.Path + "check.py") + " " + Quote(path) + " " + Quote(text));
  // The root and its "*.*", docs with its "*.*" and deep, empty, media, the five odd names, the two long ones.
  EXPECT_EQ(verdict, "OK 14 rows\n") << ReadFile(text);
}
