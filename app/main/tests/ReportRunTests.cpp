// Reports of one small tree as users open them: the rows in the order the main window shows
// (largest first, files within their folder too) in every format, the workbook's cells as
// numbers and dates, and a saved scan with its files that reports the same rows when opened.
#include "testsupport/Kiv.Test.Url.h"
#include "app/main/tests/CommandLineRunSupport.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

bool Have(const char* pTool) { return std::system((std::string("command -v ") + pTool + " >/dev/null 2>&1").c_str()) == 0; }

class ReportRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    // Names and sizes in no order of their own: the readdir order says nothing about the sizes.
    MakeFile("tree/mmm_mid/m_small.bin", std::string(40000, 'm'));
    MakeFile("tree/mmm_mid/m_large.bin", std::string(90000, 'm'));
    MakeFile("tree/bbb_big/b_main.bin", std::string(300000, 'b'));
    MakeFile("tree/bbb_big/sss_sub/s_only.bin", std::string(20000, 's'));
    MakeFile("tree/zzz_small/z_only.txt", std::string(1000, 'z'));
    MakeFile("tree/t_mid.bin", std::string(60000, 't'));
    MakeFile("tree/t_tiny.bin", std::string(5000, 't'));
  }
  std::string Tree() const { return Path("tree"); }

  // The order the rows must come in: each folder, then its children largest first.
  const std::vector<std::string> Folders{"bbb_big", "sss_sub", "mmm_mid", "zzz_small"};
  const std::vector<std::string> WithFiles{"bbb_big", "b_main.bin", "sss_sub", "s_only.bin", "mmm_mid", "m_large.bin",
                                           "m_small.bin", "t_mid.bin", "t_tiny.bin", "zzz_small", "z_only.txt"};

  // The names in the order of their first appearance in the text, each after the one before.
  static void ExpectInOrder(const std::string& pText, const std::vector<std::string>& pNames, const std::string& pWhat) {
    size_t at = 0;
    for (const std::string& name : pNames) {
      const size_t found = pText.find(name, at);
      ASSERT_NE(found, std::string::npos) << pWhat << ": " << name << " missing after offset " << at << "\n" << pText;
      at = found + name.size();
    }
  }
};

TEST_F(ReportRunTest, EveryReportListsItsRowsLargestFirst) {
  struct TFormat {
    const char* Switch;
    const char* Name;
  };
  for (const TFormat& f : {TFormat{"-CSV", "r.csv"}, TFormat{"-TEXT", "r.txt"}, TFormat{"-HTML", "r.html"},
                           TFormat{"-PDF", "r.pdf"}, TFormat{"-EXCEL", "r.xlsx"}}) {
    SCOPED_TRACE(f.Switch);
    for (bool files : {false, true}) {
      const std::string name = std::string(files ? "files_" : "") + f.Name;
      std::vector<std::string> arguments{"-NOGUI", Tree(), "-EXPAND", "100"};
      if (files) arguments.push_back("-ExportFiles");
      arguments.insert(arguments.end(), {f.Switch, Path(name)});
      TRun run = Run(arguments);
      ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
      std::string text;
      const std::string file = Path(name);
      if (std::string(f.Switch) == "-PDF") {
        if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (scripts/setup-deps)";
        text = Output("pdftotext -layout " + Quoted(file) + " -");
      } else if (std::string(f.Switch) == "-EXCEL") {
        if (!Have("soffice")) GTEST_SKIP() << "soffice is not installed (scripts/setup-deps)";
        Output("soffice " + Quoted("-env:UserInstallation=" + test::FileUrl(fRoot + "office")) + " --headless --norestore --convert-to csv --outdir " +
               Quoted(Path("xlsx-" + name)) + " " + Quoted(file) + " >/dev/null 2>&1");
        text = ReadFile(Path("xlsx-" + name + "/" + std::filesystem::path(name).stem().string() + ".csv"));
      } else {
        text = ReadFile(file);
      }
      ExpectInOrder(text, files ? WithFiles : Folders, name);
    }
  }
}

// A tree wider and deeper than the rows the export makes at once: every row carries its own
// path, and a bounded depth keeps exactly the rows at that depth or above, in the same order.
TEST_F(ReportRunTest, EveryRowOfAWideTreeHasItsPathAndItsDepth) {
  std::set<std::string> expected{Path("wide") + "/"};
  for (int top = 0; top < 3; ++top)
    for (int mid = 0; mid < 6; ++mid) {
      const std::string folder = "wide/t" + std::to_string(top) + "/m" + std::to_string(mid);
      MakeFile(folder + "/own.bin", std::string(static_cast<size_t>(100 + mid), 'o'));
      expected.insert(Path(folder) + "/own.bin");
      for (int leaf = 0; leaf < 5; ++leaf)
        for (int file = 0; file < 7; ++file) {
          const std::string name = folder + "/l" + std::to_string(leaf) + "/deep/f" + std::to_string(file);
          MakeFile(name, std::string(static_cast<size_t>(10 * file + leaf + 1), 'f'));
          expected.insert(Path(name));
        }
    }
  // Every folder on the way, with the separator the report puts after it.
  for (std::string path : std::set<std::string>(expected))
    for (size_t at = path.rfind('/'); at != std::string::npos && at > Path("wide").size(); at = path.rfind('/', at - 1))
      expected.insert(path.substr(0, at + 1));
  auto rows = [&](const char* pDepth, const std::string& pName) {
    TRun run = Run({"-NOGUI", Path("wide"), "-EXPAND", pDepth, "-ExportFiles", "-CSV", Path(pName)});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    std::vector<std::string> paths;
    std::istringstream text(ReadFile(Path(pName)));
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("\"/")) paths.push_back(line.substr(1, line.find('"', 1) - 1));
    return paths;
  };
  const std::vector<std::string> all = rows("100", "all.csv");
  std::set<std::string> listed;
  for (const std::string& path : all) {
    if (path.ends_with("/*.*")) EXPECT_TRUE(expected.contains(path.substr(0, path.size() - 3))) << path;
    else listed.insert(path);
  }
  EXPECT_EQ(listed, expected);
  // Below the tree's folder: a folder's files group counts one level below it, as its files do.
  auto depth = [&](const std::string& pPath) {
    std::string below = pPath.substr(Path("wide").size() + 1);
    if (below.ends_with("/")) below.pop_back();
    return below.empty() ? 0 : 1 + std::count(below.begin(), below.end(), '/');
  };
  std::vector<std::string> shallow;
  for (const std::string& path : all)
    if (depth(path) <= 3) shallow.push_back(path);
  EXPECT_EQ(rows("3", "three.csv"), shallow);
}

// The PDF reports of the scans of one run to one file make one document with the pages of each.
TEST_F(ReportRunTest, ThePdfReportsOfOneRunAppendIntoOneDocument) {
  if (!Have("pdfinfo") || !Have("pdftotext")) GTEST_SKIP() << "pdfinfo is not installed (scripts/setup-deps)";
  MakeFile("other/ooo_only/o_file.bin", std::string(70000, 'o'));
  auto pages = [](const std::string& pFile) {
    const std::string info = Output("pdfinfo " + Quoted(pFile));
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  };
  int separate = 0;
  for (const std::string& tree : {Tree(), Path("other")}) {
    TRun single = Run({"-NOGUI", tree, "-PDF", Path("one.pdf")});
    ASSERT_EQ(single.ExitCode, 0) << single.Stderr;
    ASSERT_GE(pages(Path("one.pdf")), 1);
    separate += pages(Path("one.pdf"));
  }
  TRun both = Run({"-NOGUI", Tree(), Path("other"), "-PDF", Path("both.pdf")});
  ASSERT_EQ(both.ExitCode, 0) << both.Stderr;
  EXPECT_EQ(pages(Path("both.pdf")), separate);
  const std::string text = Output("pdftotext -layout " + Quoted(Path("both.pdf")) + " -");
  EXPECT_THAT(text, HasSubstr("bbb_big"));
  EXPECT_THAT(text, HasSubstr("ooo_only"));
}

// The command line's HTML and PDF reports carry the program's icon in their heading and an icon
// on every row: embedded in the HTML file, drawn as pictures on the PDF page.
TEST_F(ReportRunTest, HtmlAndPdfReportsCarryTheIconsOfTheirRows) {
  if (!Have("pdfimages")) GTEST_SKIP() << "pdfimages is not installed (scripts/setup-deps)";
  TRun html = Run({"-NOGUI", Tree(), "-EXPAND", "100", "-ExportFiles", "-HTML", Path("icons.html")});
  ASSERT_EQ(html.ExitCode, 0) << html.Stderr;
  const std::string text = ReadFile(Path("icons.html"));
  size_t rows = 0, pictures = 0;
  for (size_t at = 0; (at = text.find("<tr><td", at)) != std::string::npos; ++at) ++rows;
  for (size_t at = 0; (at = text.find("background: url(data:image/png;base64,", at)) != std::string::npos; ++at) ++pictures;
  ASSERT_GE(rows, WithFiles.size());
  // The heading's icon, the scan, folders, "[Files]", ".bin" and ".txt" files, and the pie chart.
  EXPECT_GE(pictures, 6u) << text;
  TRun pdf = Run({"-NOGUI", Tree(), "-EXPAND", "100", "-ExportFiles", "-PDF", Path("icons.pdf")});
  ASSERT_EQ(pdf.ExitCode, 0) << pdf.Stderr;
  const std::string list = Output("pdfimages -list " + Quoted(Path("icons.pdf")));
  size_t images = 0;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" image ") != std::string::npos) ++images;
  // The heading's icon, the chart, and one per row.
  EXPECT_GE(images, WithFiles.size() + 2) << list;
}

TEST_F(ReportRunTest, TheWorkbookHoldsNumbersThatSumToTheTotalAndWholeDates) {
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup-deps)";
  TRun run = Run({"-NOGUI", Tree(), "-EXPAND", "1", "-USECOLUMNS", "Path,Size,Allocated,Files,LastChange", "-EXCEL",
                  Path("sum.xlsx")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  // A spreadsheet reader's view: below the caption row the root, then its children; per column
  // the kinds of the cells, the root's value and the sum of the children's.
  MakeFile("sum.py",
           "import sys, datetime, openpyxl\n"
           "rows = list(openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True))\n"
           "head = next(i for i, r in enumerate(rows) if r and r[0] == 'Path')\n"
           "root, children = rows[head + 1], [r for r in rows[head + 2:] if r and r[0]]\n"
           "for c in (1, 2, 3):\n"
           "    kinds = sorted(set(type(r[c]).__name__ for r in [root] + children))\n"
           "    print(','.join(kinds), root[c], sum(r[c] for r in children))\n"
           "dates = [r[4] for r in [root] + children]\n"
           "print(','.join(sorted(set(type(d).__name__ for d in dates))), sum(1 for d in dates if d.time() != datetime.time(0)))\n");
  const std::string sums = Output("/usr/bin/python3 " + Quoted(Path("sum.py")) + " " + Quoted(Path("sum.xlsx")) + " 2>&1");
  std::istringstream lines(sums);
  std::string kinds;
  double total = 0, sum = 0;
  // The blocks of the scanned folder's own list of names are in its Allocated, in no child's.
  struct stat top {};
  ASSERT_EQ(stat(Tree().c_str(), &top), 0);
  const double ownBlocks = static_cast<double>(top.st_blocks) * 512;
  for (const char* column : {"Size", "Allocated", "Files"}) {
    ASSERT_TRUE(lines >> kinds >> total >> sum) << sums;
    EXPECT_EQ(kinds, "int") << column << ": whole numbers of one unit\n" << sums;
    EXPECT_EQ(sum + (std::string(column) == "Allocated" ? ownBlocks : 0.0), total) << column << "\n" << sums;
  }
  EXPECT_EQ(total, 7) << "seven files";
  int withTime = 0;
  ASSERT_TRUE(lines >> kinds >> withTime) << sums;
  EXPECT_EQ(kinds, "datetime") << sums;
  EXPECT_GT(withTime, 0) << "the time of day is kept\n" << sums;

  // As LibreOffice shows it: sizes in bytes with their unit.
  if (!Have("soffice")) return;
  Output("soffice " + Quoted("-env:UserInstallation=" + test::FileUrl(fRoot + "office")) + " --headless --norestore --convert-to " +
         Quoted("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1") + " --outdir " +
         Quoted(Path("sum-csv")) + " " + Quoted(Path("sum.xlsx")) + " >/dev/null 2>&1");
  std::string shown;
  for (const auto& entry : std::filesystem::directory_iterator(Path("sum-csv"))) shown += ReadFile(entry.path().string());
  EXPECT_THAT(shown, HasSubstr("\"516,000 Bytes\"")) << shown;
}

TEST_F(ReportRunTest, ASavedScanWithItsFilesReportsWhatTheScanReported) {
  // One scan writes both: a second scan could see other access times, since the first one read the folders.
  TRun live = Run({"-NOGUI", Tree(), "-EXPAND", "100", "-ExportFiles", "-NOUNITS", "-CSV", Path("live.csv"), "-XML",
                   Path("scan.xml")});
  ASSERT_EQ(live.ExitCode, 0) << live.Stderr;
  const std::string xml = ReadFile(Path("scan.xml"));
  EXPECT_THAT(xml, HasSubstr("<IsFullExport>-1</IsFullExport>"));
  EXPECT_THAT(xml, HasSubstr("m_large.bin"));

  // The tree is gone: the report comes from the saved scan alone.
  std::filesystem::remove_all(Tree());
  TRun open = Run({"-NOGUI", "-OPEN", Path("scan.xml"), "-EXPAND", "100", "-ExportFiles", "-NOUNITS", "-CSV",
                   Path("open.csv")});
  ASSERT_EQ(open.ExitCode, 0) << open.Stderr;
  EXPECT_THAT(open.Stderr, Not(HasSubstr("limited to a certain directory level"))) << open.Stderr;
  auto rows = [](const std::string& pText) {
    // The title line names the scan's date when opened; the rows follow the header.
    const size_t header = pText.find("Path,");
    return header == std::string::npos ? std::string() : pText.substr(header);
  };
  const std::string liveRows = rows(ReadFile(Path("live.csv"))), openRows = rows(ReadFile(Path("open.csv")));
  EXPECT_FALSE(liveRows.empty());
  EXPECT_EQ(openRows, liveRows);
  ExpectInOrder(openRows, WithFiles, "open.csv");
}

} // namespace
} // namespace kiv::runtest
