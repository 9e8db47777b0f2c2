// Exports of a real scanned tree compared byte for byte with the expected files.
#include "testsupport/Kiv.Test.Export.h"
#include "export/tests/ScannedTreeSupport.h"

#include "history/Kiv.Hierarchical.Exporting.ListedFiles.h"
#include "export/Kiv.Hierarchical.Exporting.ScanFiles.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

std::string Expected(const std::string& pName, const std::string& pTop) {
  const char* data = std::getenv("KIV_TEST_DATA");
  if (!data) {
    ADD_FAILURE() << "KIV_TEST_DATA names no folder of expected files (CTest sets it)";
    return {};
  }
  std::string text = ReadFile(std::string(data) + "/" + pName);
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
    EXPECT_EQ(report, expected.substr(expected.find("\n") + 1));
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

// The files of a report are listed from the disk again after the scan. Folders whose files
// changed since, here while the export runs, are named in an error once the file is in place
// (it holds them as they are now), and a report without that error adds up: the root counts
// the file rows that follow it.
TEST(ExportListedFiles, ACsvWithItsFilesNamesTheFoldersWhoseFilesChangedAfterTheScan) {
  constexpr int Folders = 60, FilesEach = 20;
  TTempFolder top;
  const std::string tree = top.Path + "churn/";
  for (int d = 0; d < Folders; ++d) {
    std::filesystem::create_directories(tree + "d" + std::to_string(d));
    for (int f = 0; f < FilesEach; ++f) WriteFile(tree + "d" + std::to_string(d) + "/f" + std::to_string(f), "x");
  }
  auto options = MakeOptions({{TViewType::vt_DisplayPath, 80}, {TViewType::vt_Files, 8}});
  options->GetMedia()->GetItem(TMediaType::cmCSV)->SetListSeparatorEnum(TListSeparatorType::lsComma);
  struct TReport {
    std::string Error, Text;
  };
  auto exportCsv = [&](const Ref<TCustomRoot>& pRoot, const std::string& pName) {
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pRoot->GetHierarchicalObject().Get()),
                                                       TRecursionLevel::Unrestricted());
    settings.Options = options;
    auto csv = Make<TCSVExport>(top.Path + pName);
    TReport report;
    try {
      csv->PerformExport(settings);
    } catch (const Exception& e) {
      report.Error = e.Message();
    }
    try {
      csv->Dispose();
    } catch (const Exception& e) {
      report.Error = e.Message();
    }
    if (std::filesystem::exists(top.Path + pName)) report.Text = ReadFile(top.Path + pName);
    return report;
  };
  auto changedIn = [](const std::string& pMessage) {
    const std::string lead = "The files of ";
    return pMessage.rfind(lead, 0) == 0 ? std::atoi(pMessage.c_str() + lead.size()) : -1;
  };
  // The root's files count and the file rows.
  auto counts = [](const std::string& pText) {
    std::pair<int64_t, int64_t> result{-1, 0};
    std::istringstream lines(pText);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
      const size_t comma = line.rfind(',');
      if (comma == std::string::npos || comma < 2) continue;
      const std::string path = line.substr(1, comma - 2);
      if (result.first < 0) {
        result.first = std::atoll(line.c_str() + comma + 1);
        continue;
      }
      if (path.back() != '/' && !path.ends_with("*.*")) ++result.second;
    }
    return result;
  };

  Ref<TCustomRoot> root = realscan::ScanAndWait(tree);
  ASSERT_EQ(root->GetHierarchicalObject()->GetPlainValue(VT(TViewType::vt_Files)), Folders * FilesEach);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string name = tree + "d" + std::to_string((i * 7) % Folders) + "/c" + std::to_string(i % 5);
      if (i % 2 == 0) WriteFile(name, "c");
      else std::filesystem::remove(name);
    }
  });
  TReport churned = exportCsv(root, "churn.csv");
  stop.store(true);
  churn.join();
  ASSERT_FALSE(churned.Text.empty()) << churned.Error;
  const auto [rootFiles, fileRows] = counts(churned.Text);
  if (churned.Error.empty()) {
    EXPECT_EQ(fileRows, rootFiles);
  } else {
    EXPECT_GT(changedIn(churned.Error), 0) << churned.Error;
  }
  root->Dispose();

  // Unchanged since the scan: no error, and every file once.
  for (int d = 0; d < Folders; ++d)
    for (int c = 0; c < 5; ++c) std::filesystem::remove(tree + "d" + std::to_string(d) + "/c" + std::to_string(c));
  root = realscan::ScanAndWait(tree);
  TReport calm = exportCsv(root, "calm.csv");
  EXPECT_EQ(calm.Error, "");
  const std::pair<int64_t, int64_t> every{Folders * FilesEach, Folders * FilesEach};
  EXPECT_EQ(counts(calm.Text), every);

  // Two folders changed after a new scan: both are named, and the file holds them as they are now.
  root->Dispose();
  root = realscan::ScanAndWait(tree);
  WriteFile(tree + "d3/new", "n");
  std::filesystem::remove(tree + "d7/f0");
  TReport changed = exportCsv(root, "changed.csv");
  EXPECT_EQ(changedIn(changed.Error), 2) << changed.Error;
  EXPECT_NE(changed.Error.find(tree + "d3/"), std::string::npos) << changed.Error;
  EXPECT_NE(changed.Error.find(tree + "d7/"), std::string::npos) << changed.Error;
  EXPECT_NE(changed.Text.find(tree + "d3/new\""), std::string::npos);
  EXPECT_EQ(changed.Text.find(tree + "d7/f0\""), std::string::npos);
  root->Dispose();
}

// The walk may reach folders in another order than the read-ahead, whose listings recount them:
// a listing dropped and asked for again keeps the count taken before the first.
TEST(ExportListedFiles, AFolderPassedByTheReadAheadKeepsTheCountTakenBeforeItsFirstListing) {
  TTempFolder top;
  const std::string tree = top.Path + "order/";
  for (const char* folder : {"a", "b", "c"}) {
    std::filesystem::create_directories(tree + folder);
    WriteFile(tree + folder + "/f", "x");
  }
  Ref<TCustomRoot> root = realscan::ScanAndWait(tree);
  std::vector<Ref<IHierarchicalElement>> folders;
  for (const char* folder : {"a", "b", "c"})
    folders.push_back(QueryObject<IHierarchicalElement>(
        root->FindElementByPath(tree + folder + "/", false, {THierarchicalObjectType::htFolder}, nullptr)));
  ASSERT_TRUE(folders[0] && folders[1] && folders[2]);
  std::map<IHierarchicalElement*, int64_t> requests;
  TFolderFilesReadAhead ahead(
      root->GetHierarchicalObject(),
      [&](const Ref<IHierarchicalElement>&) { return folders; },
      [&](const Ref<IHierarchicalElement>& pElement) { return pElement.Get() != root->GetHierarchicalObject().Get(); },
      // Each request finds the folder recounted by the one before it.
      [&](const Ref<IHierarchicalElement>& pElement) { return TFolderListing{nullptr, 10 + requests[pElement.Get()]++}; });
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(ahead.Take(folders[1]).Counted, 10);
  EXPECT_EQ(ahead.Take(folders[0]).Counted, 10);
  EXPECT_EQ(requests[folders[0].Get()], 2);
  EXPECT_EQ(ahead.Take(folders[2]).Counted, 10);
  // Once taken, a later request is a listing of its own.
  EXPECT_EQ(ahead.Take(folders[0]).Counted, 12);
  EXPECT_EQ(ahead.TakenAhead(), 2);
  root->Dispose();
}

namespace {

// The CSV of a tree with every folder and file.
std::string CsvWithEveryFile(const Ref<IInterface>& pRoot, const Ref<TTestOptions>& pOptions) {
  TTempFolder out;
  TExportSettings settings = TExportSettings::Create(pRoot, TRecursionLevel::Unrestricted());
  settings.Options = pOptions;
  auto csv = Make<TCSVExport>(out.Path + "report.csv");
  csv->PerformExport(settings);
  csv->Dispose();
  return ReadFile(csv->FilePath());
}

class ExportOrder : public TScannedTreeTest<ExportOrder> {
public:
  static void MakeTree(const std::string& pTop) {
    std::filesystem::create_directories(pTop + "sub");
    std::filesystem::create_directories(pTop + "Empty");
    std::ofstream(pTop + "big.bin") << std::string(300, 'x');
    for (const char* name : {"c.txt", "B.txt", "a.txt"}) std::ofstream(pTop + name) << std::string(10, 'x');
    std::ofstream(pTop + "zero");
    for (const char* name : {"y.dat", "X.dat"}) std::ofstream(pTop + "sub/" + name) << std::string(50, 'x');
  }
};

} // namespace

// Largest first; equal sizes by name, whatever its case, in either direction of the sort.
TEST_F(ExportOrder, RowsComeLargestFirstAndEqualSizesByNameIgnoringCase) {
  Ref<TTestOptions> options = MakeOptions({{TViewType::vt_DisplayPath, 50}, {TViewType::vt_Size, 9}});
  options->SetMaximumThreads(2);
  std::istringstream lines(CsvWithEveryFile(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()), options));
  std::vector<std::string> names;
  const std::string top = Top->Path + "top/";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(top);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + top.size());
    name = name.substr(0, name.find_first_of("\",;"));
    if (!name.empty() && name.find("*") == std::string::npos) names.push_back(name);
  }
  const std::vector<std::string> expected = {"big.bin", "a.txt", "B.txt", "c.txt", "zero",
                                             "sub/",    "sub/X.dat", "sub/y.dat", "Empty/"};
  EXPECT_EQ(names, expected);
}

namespace {

// Enough folders of a few files, and one folder of many, that their rows are made in several
// jobs, some of them filled only part way when the walk comes to them.
class ExportManyFolders : public TScannedTreeTest<ExportManyFolders> {
public:
  static constexpr int cFolders = 150;
  static constexpr int cManyFiles = 600;
  static void MakeTree(const std::string& pTop) {
    for (int d = 0; d < cFolders; ++d) {
      const std::string folder = pTop + "d" + std::to_string(d) + "/";
      std::filesystem::create_directories(folder);
      for (int f = 0; f < 3; ++f) std::ofstream(folder + "f" + std::to_string(f)) << std::string(100 * d + 10 * f + 1, 'x');
    }
    std::filesystem::create_directories(pTop + "many");
    for (int f = 0; f < cManyFiles; ++f) std::ofstream(pTop + "many/" + std::to_string(f)) << std::string(f + 1, 'y');
  }
};

} // namespace

// Every file once, right below its folder's row, largest first.
TEST_F(ExportManyFolders, EachFolderIsFollowedByAllItsFilesInOrder) {
  for (const int threads : {1, 2}) {
    Ref<TTestOptions> options = MakeOptions({{TViewType::vt_DisplayPath, 50}});
    options->SetMaximumThreads(threads);
    std::istringstream lines(CsvWithEveryFile(Ref<IInterface>((*Root)->GetHierarchicalObject().Get()), options));
    const std::string top = Top->Path + "top/";
    std::map<std::string, std::vector<std::string>> filesOf;
    std::string folder;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(top);
      if (at == std::string::npos) continue;
      std::string name = line.substr(at + top.size());
      name = name.substr(0, name.find('"'));
      if (name.empty()) continue;
      if (name.back() == '/') {
        folder = name;
        EXPECT_FALSE(filesOf.contains(folder)) << folder;
        filesOf[folder];
        continue;
      }
      ASSERT_TRUE(name.starts_with(folder)) << name << " after " << folder;
      filesOf[folder].push_back(name.substr(folder.size()));
    }
    ASSERT_EQ(filesOf.size(), static_cast<size_t>(cFolders + 1)) << threads;
    for (int d = 0; d < cFolders; ++d)
      EXPECT_EQ(filesOf["d" + std::to_string(d) + "/"], (std::vector<std::string>{"f2", "f1", "f0"})) << d;
    std::vector<std::string> many;
    for (int f = cManyFiles - 1; f >= 0; --f) many.push_back(std::to_string(f));
    EXPECT_EQ(filesOf["many/"], many) << threads;
  }
}
