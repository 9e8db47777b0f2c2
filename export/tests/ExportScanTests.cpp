// Exports of a real scanned tree compared byte for byte with the expected files.
#include "ExportTestSupport.h"
#include "ScannedTreeSupport.h"

#include "Kiv.Hierarchical.Exporting.ScanFiles.h"
#include "Kiv.Hierarchical.Exporting.Text.h"
#include "Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

std::string Expected(const std::string& pName, const std::string& pTop) {
  std::string text = ReadFile(std::string(std::getenv("KIV_TEST_DATA")) + "/" + pName);
  for (size_t at; (at = text.find("@TOP@")) != std::string::npos;) text.replace(at, 5, pTop);
  return text;
}

class ExportScan : public TScannedTreeTest<ExportScan> {
public:
  static void MakeTree(const std::string& pTop) {
    realscan::MakeSmallTree(pTop);
    std::filesystem::create_directories(pTop + "say \"hi\", ok");
  }

protected:

  Ref<TTestOptions> Options = MakeOptions({{TViewType::vt_DisplayPath, 50}, {TViewType::vt_Size, 9}, {TViewType::vt_Files, 5}});

  TRecursionLevel Level = TRecursionLevel::Full();
  TExportSettings Settings() {
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()),
                                                       Level);
    settings.Options = Options;
    return settings;
  }
  std::string Run(const Ref<TFileStreamExport>& pExport) {
    pExport->PerformExport(Settings());
    pExport->Dispose();
    return ReadFile(pExport->FilePath());
  }
};

} // namespace

// Writes each expected file's actual counterpart next to the build when asked, for a look.
void Keep(const std::string& pName, const std::string& pText) {
  if (const char* folder = std::getenv("KIV_EXPORT_KEEP")) WriteFile(std::string(folder) + "/" + pName, pText);
}

TEST_F(ExportScan, TextCSVAndPathListMatchTheExpectedFilesWithPrefetchOnAndOff) {
  const std::string top = Top->Path + "top/";
  auto csv = Options->GetMedia()->GetItem(TMediaType::cmCSV);
  for (bool prefetch : {false, true}) {
    SCOPED_TRACE(prefetch ? "prefetch on" : "prefetch off");
    Options->SetPrefetchFiles(prefetch);
    Options->SetMaximumThreads(prefetch ? 4 : 1);
    TTempFolder out;

    auto text = Make<TFormattedTextExport>(out.Path + "report.txt");
    std::string report = Run(text);
    Keep("tree.txt", report);
    EXPECT_EQ(report, Expected("tree.txt", top));
    // No slow column and no files in the level: there is nothing to compute ahead.
    EXPECT_EQ(text->PrefetchPoolsStarted(), 0);

    // Sizes in bytes: the grouping comma would split the cell, so it goes where it is the separator.
    csv->SetSizeUnit(TSizeUnit::suByte);
    csv->SetIncludeUnits(true);
    csv->SetListSeparatorEnum(TListSeparatorType::lsComma);
    report = Run(Make<TCSVExport>(out.Path + "comma.csv"));
    Keep("tree-comma.csv", report);
    EXPECT_EQ(report, Expected("tree-comma.csv", top));

    csv->SetListSeparatorEnum(TListSeparatorType::lsSemicolon);
    report = Run(Make<TCSVExport>(out.Path + "semicolon.csv"));
    Keep("tree-semicolon.csv", report);
    EXPECT_EQ(report, Expected("tree-semicolon.csv", top));

    // Without headers the list starts with its first row.
    csv->SetHeaderSettings({});
    report = Run(Make<TCSVExport>(out.Path + "plain.csv"));
    const std::string expected = Expected("tree-semicolon.csv", top);
    EXPECT_EQ(report, expected.substr(expected.find("\r\n") + 2));
    csv->SetHeaderSettings({THeaderSetting::ColumnHeaders});

    report = Run(Make<TPathListExport>(out.Path + "paths.txt", false));
    Keep("tree-paths.txt", report);
    EXPECT_EQ(report, Expected("tree-paths.txt", top));
  }
}

TEST_F(ExportScan, SlowColumnsGiveTheSameReportWithPrefetchOnAndOff) {
  Options = MakeOptions({{TViewType::vt_DisplayPath, 50}, {TViewType::vt_Owner, 12}, {TViewType::vt_Permissions, 12},
                         {TViewType::vt_Size, 9}});
  std::vector<std::string> reports;
  for (bool prefetch : {false, true, false}) {
    Options->SetPrefetchFiles(prefetch);
    Options->SetMaximumThreads(prefetch ? 4 : 1);
    TTempFolder out;
    auto text = Make<TCSVExport>(out.Path + "slow.csv");
    reports.push_back(Run(text));
    EXPECT_EQ(text->PrefetchPoolsStarted(), prefetch ? 1 : 0);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(reports[1], reports[2]);
  EXPECT_NE(reports[0].find(Top->Path + "top/docs/deep/"), std::string::npos);
}

TEST_F(ExportScan, ScanFilesAreWrittenThroughTheRegisteredMasters) {
  RegisterExportMasters();
  TTempFolder out;
  struct TCase {
    std::string Key, Name, Start;
  };
  for (const TCase& c : {TCase{"xml", "scan.xml", "<?xml"}, TCase{"xml.zip", "scan.xml.zip", "PK"},
                         TCase{"sqlite", "scan.sqlite", "SQLite format 3"}}) {
    SCOPED_TRACE(c.Key);
    Ref<IExportMaster> master = ResolveExportMaster(c.Key, out.Path + c.Name);
    master->PerformExport(Settings());
    master->Dispose();
    EXPECT_EQ(ReadFile(out.Path + c.Name).substr(0, c.Start.size()), c.Start);
  }
  // The folders of the tree are in the scan file with their sizes.
  const std::string xml = ReadFile(out.Path + "scan.xml");
  EXPECT_NE(xml.find("deep"), std::string::npos);
  EXPECT_NE(xml.find("5103"), std::string::npos);
  // Nothing but the three files is left in the folder.
  EXPECT_EQ(out.Names(), (std::vector<std::string>{"scan.sqlite", "scan.xml", "scan.xml.zip"}));

  auto text = ResolveExportMaster("txt", out.Path + "r.txt");
  EXPECT_TRUE(Query<TFormattedTextExport>(text));
  EXPECT_TRUE(Query<TCSVExport>(ResolveExportMaster("csv", out.Path + "r.csv")));
  EXPECT_THROW(ResolveExportMaster("pdf", out.Path + "r.pdf"), EResolveException);
}
