// The export helper: which writer a medium gets, what a failed export reports and leaves, the
// retry of a locked path list, and default report names.
#include "ExportTestSupport.h"

#include "Kiv.Hierarchical.Exporting.Helper.h"
#include "Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

std::string Host() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

struct THelperRun {
  Ref<TTestOptions> Options = MakeOptions({{TViewType::vt_Name, 6}});
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  Ref<TFakeList> List = Make<TFakeList>();
  std::vector<std::string> Reports;
  TTempFolder Out;

  THelperRun() {
    RegisterExportMasters();
    Presenter->Columns = Options->Columns;
    Presenter->Provider->Rows = Ref<IInterface>(List.Get());
    List->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("/x/one").Get())};
    TKivExportHelper::SetErrorReport([this](const std::string& m) { Reports.push_back(m); });
  }
  ~THelperRun() {
    TKivExportHelper::SetErrorReport(nullptr);
    TKivExportHelper::SetRetryQuestion(nullptr);
  }
  TExportSettings Settings() {
    TExportSettings settings =
        TExportSettings::Create(nullptr, TRecursionLevel::Unrestricted(), {Ref<IInterface>(Presenter.Get())});
    settings.Options = Options;
    return settings;
  }
};

} // namespace

TEST(ExportHelper, MediaGetTheirRegisteredWritersAndRelativeNamesTheCurrentFolder) {
  THelperRun run;
  auto master = TKivExportHelper::CreateExportMaster(TMediaType::cmCSV, "report.csv");
  auto csv = Query<TCSVExport>(master);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->FilePath(), std::filesystem::current_path().string() + "/report.csv");
  EXPECT_TRUE(Query<TFormattedTextExport>(TKivExportHelper::CreateExportMaster(TMediaType::cmText, "/r.txt")));
  EXPECT_THROW(TKivExportHelper::CreateExportMaster(TMediaType::cmScreen, "/r"), EUnknownEnumException);
  EXPECT_THROW(TKivExportHelper::CreateExportMaster(TMediaType::cmTouchUI, "/r"), EUnknownEnumException);
  EXPECT_THROW(TKivExportHelper::CreateExportMaster(TMediaType::cmPDF, "/r.pdf"), EResolveException);
}

TEST(ExportHelper, AnExportThatCannotWriteIsReportedAndWritesNothing) {
  THelperRun run;
  const std::string missing = run.Out.Path + "no/such/folder/r.txt";
  EXPECT_FALSE(TKivExportHelper::PerformExport(nullptr, missing, TMediaType::cmText, run.Settings()));
  ASSERT_EQ(run.Reports.size(), 1u);
  EXPECT_EQ(run.Reports[0].rfind("An error occurred while exporting to file: " + missing + "\r\n", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(run.Out.Path + "no"));

  const std::string good = run.Out.Path + "r.csv";
  EXPECT_TRUE(TKivExportHelper::PerformExport(nullptr, good, TMediaType::cmCSV, run.Settings()));
  EXPECT_EQ(ReadFile(good), "Name\r\n\"/x/one\"\r\n");
}

TEST(ExportHelper, ALockedPathListIsRetriedOnRequestAndLeftAloneOtherwise) {
  THelperRun run;
  const std::string folder = run.Out.Path + "later/";
  const std::string target = folder + "paths.txt";
  int asked = 0;
  // The first answer makes the folder (the "other program" let go) and retries; the export succeeds.
  TKivExportHelper::SetRetryQuestion([&](const std::string& m) {
    ++asked;
    EXPECT_NE(m.find("could not be written"), std::string::npos);
    std::filesystem::create_directories(folder);
    return true;
  });
  EXPECT_TRUE(TKivExportHelper::PerformPathListExport(target, TMediaType::cmText, run.Settings()));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadFile(target), "/x/one\r\n");

  TKivExportHelper::SetRetryQuestion([&](const std::string&) { return false; });
  EXPECT_FALSE(TKivExportHelper::PerformPathListExport(run.Out.Path + "gone/p.txt", TMediaType::cmText, run.Settings()));
  EXPECT_FALSE(std::filesystem::exists(run.Out.Path + "gone"));
}

TEST(ExportHelper, AsynchronousExportsRunOnTheWorkerPool) {
  THelperRun run;
  const std::string target = run.Out.Path + "async.csv";
  Ref<IWorkItem> item = TKivExportHelper::PerformExportAsync(nullptr, target, TMediaType::cmCSV, run.Settings());
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->WaitFor(std::chrono::seconds(30)));
  EXPECT_EQ(ReadFile(target), "Name\r\n\"/x/one\"\r\n");
}

TEST(ExportHelper, ReportNamesFollowTheScanPath) {
  const std::string host = Host();
  struct TCase {
    std::string Path, Title, Name;
  };
  for (const TCase& c : {TCase{"/", "", host}, {"/data/projects/", "", host + "_projects"},
                         {"/data/projects", "Top Files", host + "_projects_Top Files"},
                         {"/data/a:b*c?", "", host + "_abc"},
                         {"https://files.example.com/share/My%20Docs/", "", "files.example.com_My Docs"},
                         {"/x/" + std::string(70, 'n'), "", host + "_" + std::string(50, 'n')}})
    EXPECT_EQ(TKivExportHelper::GetFileNameFromScanPath(c.Path, c.Title), c.Name) << c.Path;
  const std::string all = TKivExportHelper::GetFileNameFromScanPath("");
  EXPECT_EQ(all.rfind("All_Scans_Export_", 0), 0u);
  EXPECT_EQ(all.size(), std::string("All_Scans_Export_2026-01-01_10-00-00").size());
}
