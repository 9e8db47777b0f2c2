// What the text writers put into a file: header wrapping, cell fitting, quoting, summary and
// rules, appending, presenters that are no lists, failures that leave the target alone.
#include "testsupport/Kiv.Test.Export.h"

#include "export/Kiv.GlobalResource.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <thread>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

const std::string LRM = "\u200E";

struct TListRun {
  Ref<TTestOptions> Options;
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  Ref<TFakeList> List = Make<TFakeList>();
  TTempFolder Out;

  explicit TListRun(const std::vector<TColumnSpec>& pColumns) : Options(MakeOptions(pColumns)) {
    Presenter->Columns = Options->Columns;
    Presenter->Provider->Rows = Ref<IInterface>(List.Get());
  }
  void Add(const std::string& pName, int64_t pSize) { List->Items.push_back(Ref<IMetaDataFormatter>(Make<TFakeRow>(pName, pSize).Get())); }
  TExportSettings Settings(std::vector<Ref<IInterface>> pMore = {}) {
    std::vector<Ref<IInterface>> presenters{Ref<IInterface>(Presenter.Get())};
    for (auto& p : pMore) presenters.push_back(p);
    TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Unrestricted(), presenters);
    settings.Options = Options;
    return settings;
  }
  std::string Run(const Ref<TFileStreamExport>& pExport, std::vector<Ref<IInterface>> pMore = {}) {
    pExport->PerformExport(Settings(pMore));
    pExport->Dispose();
    return ReadFile(pExport->FilePath());
  }
  Ref<TMediaSettings> Media(TMediaType pMedia) { return Options->GetMedia()->GetItem(pMedia); }
};

} // namespace

TEST(TextExport, HeaderCaptionsWrapBetweenWords) {
  std::string underline;
  struct TCase {
    std::vector<std::string> Captions;
    std::vector<int32_t> Widths;
    std::string Header, Underline;
  };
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
    std::vector<bool> right(c.Captions.size(), false);
    EXPECT_EQ(TFormattedTextExport::BuildHeader(c.Captions, c.Widths, right, "|", underline), c.Header);
    EXPECT_EQ(underline, c.Underline);
  }
  // Right-aligned captions are padded on the left, and header cells carry no direction mark.
  std::string header = TFormattedTextExport::BuildHeader({"Size"}, {8}, {true}, "|", underline);
  EXPECT_EQ(header, "    Size\n");
}

TEST(TextExport, FixedWidthCellsAreCutWithTheEllipsisAndStartWithTheirText) {
  TListRun run({{TViewType::vt_Name, 12}, {TViewType::vt_Size, 5}});
  run.Add("abcdefghijklmnop", 123456789);
  run.Add("short", 7);
  const std::string report = run.Run(Make<TFormattedTextExport>(run.Out.Path + "r.txt"));
  const std::string sep = run.Media(TMediaType::cmText)->GetListSeparator();
  // The name is a path column: its middle gives way (no delimiter: its end); the size keeps its end.
  EXPECT_NE(report.find("\nabcdefghijk\u2026" + sep + "\u20266789\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nshort       " + sep + "    7\n"), std::string::npos) << report;
  // No invisible mark anywhere, so that line tools see the cells as they are.
  EXPECT_EQ(report.find(LRM), std::string::npos);
}

TEST(TextExport, PathsAreShortenedInTheMiddle) {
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
  EXPECT_EQ(report, "Name,Size\n\"say \"\"hi\"\"\",5\n\"plain\",6\n");
  EXPECT_EQ(report.find(LRM), std::string::npos);
}

TEST(TextExport, CSVCellsOfOtherColumnsAreQuotedOnlyWhenTheyWouldBreakTheRecord) {
  TListRun run({{TViewType::vt_Cost, 10}});
  auto csv = run.Media(TMediaType::cmCSV);
  csv->SetHeaderSettings({});
  struct TCase {
    TListSeparatorType Separator;
    std::string Cell, Written;
  };
  for (const TCase& c : {TCase{TListSeparatorType::lsComma, "1,234.50", "1234.50"},
                         {TListSeparatorType::lsSemicolon, "1,234.50", "1,234.50"},
                         {TListSeparatorType::lsComma, "a,b\"c", "\"a,b\"\"c\""},
                         {TListSeparatorType::lsSemicolon, "two\r\nlines", "\"two\r\nlines\""},
                         {TListSeparatorType::lsSemicolon, "a;b", "\"a;b\""},
                         {TListSeparatorType::lsSemicolon, "plain", "plain"}}) {
    csv->SetListSeparatorEnum(c.Separator);
    auto row = Make<TFakeRow>("x");
    row->Cost = c.Cell;
    run.List->Items = {Ref<IMetaDataFormatter>(row.Get())};
    EXPECT_EQ(run.Run(Make<TCSVExport>(run.Out.Path + "r.csv")), c.Written + "\n") << c.Cell;
  }
}

TEST(TextExport, GroupingCharactersLeaveNumbersOnlyWhereTheyEqualTheSeparator) {
  struct TCase {
    std::string In, Out;
  };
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
  const std::string block = "Test Report\n  \n\n\nTop Files\n\nx     \n";
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), block);

  // Appending to a file of more than 5 bytes starts with two empty lines and the rule.
  text->SetAppendtoFiles(true);
  const std::string rule = std::string(48, '_');
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), block + "\n\n" + rule + "\n" + block);

  // Without the summary the rule comes before the list; a CSV file never gets it.
  text->SetHeaderSettings({});
  WriteFile(path, "earlier");
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), "earlier\n\n" + rule + "\nx     \n");
  auto csv = run.Media(TMediaType::cmCSV);
  csv->SetHeaderSettings({});
  csv->SetAppendtoFiles(true);
  WriteFile(run.Out.Path + "r.csv", "earlier\n");
  EXPECT_EQ(run.Run(Make<TCSVExport>(run.Out.Path + "r.csv")), "earlier\n\"x\"\n");
  // Without append the old content is gone.
  text->SetAppendtoFiles(false);
  EXPECT_EQ(run.Run(Make<TFormattedTextExport>(path)), "x     \n");
}

TEST(TextExport, PresentersAreSeparatedByTwoEmptyLinesAndChartsGiveTheirText) {
  TListRun run({{TViewType::vt_Name, 3}});
  run.Add("x", 1);
  auto chart = Make<TFakeChart>();
  run.Media(TMediaType::cmCSV)->SetHeaderSettings({});
  const std::string report = run.Run(Make<TCSVExport>(run.Out.Path + "r.csv"), {Ref<IInterface>(chart.Get())});
  // The chart's own text is written as it gives it.
  EXPECT_EQ(report, "\"x\"\n\n\nslice;1\r\n");
  EXPECT_EQ(chart->Asked, std::vector<TFileFilter>{TFileFilter::ffCsv});
}

TEST(TextExport, PathListWritesFullPathsOnlyWithoutHeadersOrSeparators) {
  TListRun run({{TViewType::vt_Size, 3}});
  run.Add("/a/one", 1);
  run.Add("/a/two", 2);
  run.Media(TMediaType::cmText)->SetHeaderSettings({THeaderSetting::SummaryInformation, THeaderSetting::ColumnHeaders});
  auto second = Make<TFakeListPresenter>();
  second->Columns = run.Options->Columns;
  auto list = Make<TFakeList>();
  list->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("/b/three").Get())};
  second->Provider->Rows = Ref<IInterface>(list.Get());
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
  EXPECT_THROW(exporter->PerformExport(run.Settings({Ref<IInterface>(Make<TMute>().Get())})), EInvalidOperation);
  exporter->Dispose();
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(run.Out.Names(), std::vector<std::string>{"r.txt"});

  // A folder that cannot be written to: the error names the file, nothing is created.
  const std::string locked = run.Out.Path + "locked/";
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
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
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  ::chmod(path.c_str(), 0640);
  run.Run(Make<TFormattedTextExport>(path));
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SharedResources, CountsAddReleaseAndWaitForTheEndOfRegistration) {
  auto refs = Make<TGlobalResourceReferences>();
  EXPECT_EQ(refs->GetReferenceCount("never"), 0);
  refs->ReleaseReference("/r.pdf");
  EXPECT_EQ(refs->GetReferenceCount("/r.pdf"), -1);
  refs->AddReference("/r.pdf");
  refs->AddReference("/r.pdf");
  refs->AddReference("/R.pdf");
  // Counts are not read while registration runs.
  auto count = std::async(std::launch::async, [&] { return refs->GetReferenceCount("/r.pdf"); });
  EXPECT_EQ(count.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  refs->EndRegistration();
  EXPECT_EQ(count.get(), 1);
  EXPECT_EQ(refs->GetReferenceCount("/R.pdf"), 1);

  Ref<IGlobalResourceReferences> a, b;
  std::thread t([&] { a = TGlobalResourceReferences::Instance(); });
  b = TGlobalResourceReferences::Instance();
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
  EXPECT_EQ(refs->GetReferenceCount("/a.pdf"), 2);
  refs->ReleaseReference("/a.pdf");
  refs->ReleaseReference("/b.pdf");
  EXPECT_EQ(refs->GetReferenceCount("/a.pdf"), 1);
  EXPECT_EQ(refs->GetReferenceCount("/b.pdf"), 0);

  // A phase nobody ends is given up after the timeout, and then for good.
  auto unended = Make<TGlobalResourceReferences>();
  unended->SetRegistrationTimeout(std::chrono::milliseconds(0));
  unended->AddReference("/c.pdf");
  EXPECT_EQ(unended->GetReferenceCount("/c.pdf"), 1);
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
  EXPECT_EQ(report->GetSideImageFileName("Pie Chart"), out.Path + "report_Pie_Chart (1).png");
}
