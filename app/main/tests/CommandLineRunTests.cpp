// The program itself on small trees: an unattended run scans, writes its exports and ends with
// the exit code that says how it went; the settings of the user stay as they were.
#include "testsupport/Kiv.Test.Text.h"
#include "app/main/tests/CommandLineRunSupport.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstdio>
#include <thread>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CommandLineRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    // tree/  a/x.txt (6 B)  a/y.log (4 B)  a/b/big.bin (5000 B)  top.txt (3 B)
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/a/y.log", "log\n");
    MakeFile("tree/a/b/big.bin", std::string(5000, 'z'));
    MakeFile("tree/top.txt", "hi\n");
  }
  std::string Tree() const { return Path("tree"); }
};

TEST_F(CommandLineRunTest, ScansATreeAndWritesTheTextReports) {
  TRun csv = Run({"-NOGUI", Tree(), "-CSV", Path("out.csv"), "-EXPAND", "3"});
  ASSERT_EQ(csv.ExitCode, 0) << csv.Stderr;
  std::string text = ReadFile(Path("out.csv"));
  EXPECT_THAT(text, HasSubstr("Path,Size,"));
  for (const char* folder : {"/tree/\"", "/tree/a/\"", "/tree/a/b/\""})
    EXPECT_THAT(text, HasSubstr(folder)) << text;

  TRun txt = Run({"-NOGUI", Tree(), "-TEXT", Path("out.txt"), "-EXPAND", "1"});
  ASSERT_EQ(txt.ExitCode, 0) << txt.Stderr;
  std::string report = ReadFile(Path("out.txt"));
  // A long temporary folder is elided in the path column; the names at the end stay.
  EXPECT_THAT(report, HasSubstr("/a/ ")) << report;
  EXPECT_THAT(report, Not(HasSubstr("/a/b/"))) << "one level below the root only";

  // Relative names are taken from the current folder.
  TRun relative = Run({"-NOGUI", "tree", "-CSV", "relative.csv"});
  ASSERT_EQ(relative.ExitCode, 0) << relative.Stderr;
  EXPECT_THAT(ReadFile(Path("relative.csv")), HasSubstr(Tree() + "/\""));

  // No run wrote the user's options.
  EXPECT_FALSE(Exists(Path("config/Kiv Software/Vastmere/GlobalOptions.xml")));
}

TEST_F(CommandLineRunTest, WritesSavedScansThatOpenAgainWithoutScanning) {
  TRun xml = Run({"-NOGUI", Tree(), "-XML", Path("scan.xml")});
  ASSERT_EQ(xml.ExitCode, 0) << xml.Stderr;
  EXPECT_THAT(xml.Stderr, HasSubstr("DEPRECATED: The export to XML"));
  EXPECT_THAT(ReadFile(Path("scan.xml")), HasSubstr("<Root Type="));

  TRun sqlite = Run({"-NOGUI", Tree(), "-SQLITE", Path("scan.sqlite")});
  ASSERT_EQ(sqlite.ExitCode, 0) << sqlite.Stderr;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Path("scan.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  // The three folders, each with its file count; the "[Files]" rows stand for the files of a folder.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*), SUM(FILE_COUNT) FROM FOLDERS WHERE FOLDER_NAME <> '[Files]'", -1,
                               &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 3);
  EXPECT_EQ(sqlite3_column_int(statement, 1), 4 + 3 + 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);

  // The tree is gone: the exports come from the saved scan alone.
  std::filesystem::remove_all(Tree());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-NOGUI", "-OPEN", Path("scan.xml"), "-CSV", Path("open.csv")},
        std::vector<std::string>{"-NOGUI", "-CSV", Path("open.csv"), "-OPEN", Path("scan.xml")},
        std::vector<std::string>{"-NOGUI", Path("scan.xml"), "-CSV", Path("open.csv")}}) {
    std::filesystem::remove(Path("open.csv"));
    TRun open = Run(arguments);
    ASSERT_EQ(open.ExitCode, 0) << open.Stderr;
    std::string text = ReadFile(Path("open.csv"));
    EXPECT_THAT(text, HasSubstr("/tree/a/\",4.9 KB")) << text;
  }

  TRun broken = Run({"-NOGUI", "-OPEN", Path("missing.xml"), "-CSV", Path("none.csv")});
  EXPECT_EQ(broken.ExitCode, 2) << broken.Stderr;
  EXPECT_THAT(broken.Stderr, HasSubstr("missing.xml"));
  EXPECT_FALSE(Exists(Path("none.csv")));
}

TEST_F(CommandLineRunTest, WritesAndOpensScanFilesOfNcduAndGdu) {
  TRun write = Run({"-NOGUI", Tree(), "-NCDU", Path("scan.json")});
  ASSERT_EQ(write.ExitCode, 0) << write.Stderr;
  EXPECT_THAT(ReadFile(Path("scan.json")), HasSubstr("[1,2,{\"progname\":"));
  std::filesystem::remove_all(Tree());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-NOGUI", "-OPEN", Path("scan.json"), "-CSV", Path("open.csv")},
        std::vector<std::string>{"-NOGUI", Path("scan.json"), "-CSV", Path("open.csv")}}) {
    std::filesystem::remove(Path("open.csv"));
    TRun open = Run(arguments);
    ASSERT_EQ(open.ExitCode, 0) << open.Stderr;
    std::string text = ReadFile(Path("open.csv"));
    EXPECT_THAT(text, HasSubstr("/tree/a/\",4.9 KB")) << text;
    EXPECT_THAT(text, HasSubstr("Imported from ")) << text;
  }
  // A refused file writes none of the exports and ends the run with 3.
  MakeFile("bad.json", "[1,2,{},[{\"name\":\"/x\"},{\"name\":\"a\",\"asize\":-1}]]");
  TRun broken = Run({"-NOGUI", "-OPEN", Path("bad.json"), "-CSV", Path("none.csv")});
  EXPECT_EQ(broken.ExitCode, 3) << broken.Stderr;
  EXPECT_THAT(broken.Stderr, HasSubstr("at byte 43: \"asize\" is below zero"));
  EXPECT_FALSE(Exists(Path("none.csv")));
}

TEST_F(CommandLineRunTest, TheFilterOfTheRunDecidesWhatIsCounted) {
  TRun run = Run({"-NOGUI", Tree(), "-FILTER", "*.txt", "-CSV", Path("f.csv"), "-USECOLUMNS", "Path,Size,Files"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  std::string text = ReadFile(Path("f.csv"));
  // x.txt and top.txt: 9 bytes in 2 files; the log and the binary are left out.
  EXPECT_THAT(text, HasSubstr("/tree/\",9 Bytes,2\n")) << text;
  EXPECT_THAT(text, HasSubstr("Path,Size,Files\n"));

  // The filter was this run's only.
  TRun again = Run({"-NOGUI", Tree(), "-CSV", Path("all.csv"), "-USECOLUMNS", "Path,Files"});
  ASSERT_EQ(again.ExitCode, 0) << again.Stderr;
  EXPECT_THAT(ReadFile(Path("all.csv")), HasSubstr("/tree/\",4\n"));
}

TEST_F(CommandLineRunTest, SortingAppliesToTheExportedTree) {
  MakeFile("tree/small/s.txt", "s");
  TRun run = Run({"-NOGUI", Tree(), "-CSV", Path("s.csv"), "-USECOLUMNS", "Path,Size", "-SORTBY", "Size"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  std::string text = ReadFile(Path("s.csv"));
  size_t large = text.find("/tree/a/\""), small = text.find("/tree/small/\"");
  ASSERT_NE(large, std::string::npos);
  ASSERT_NE(small, std::string::npos);
  EXPECT_LT(large, small) << text;
}

TEST_F(CommandLineRunTest, CommandLineErrorsEndTheRunBeforeAnyScan) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {{"-NOGUI", Tree(), "-BOGUS", "-CSV", Path("e.csv")}, "BOGUS"},
      {{"-NOGUI", Tree(), "-CSV"}, "A file name was expected after the command line parameter -CSV"},
      {{"-NOGUI", Tree(), "-CSV", Path("e.csv"), "-FILTER"}, "The command line parameter -FILTER needs a value."},
      {{"-NOGUI", Tree(), "-CSV", Path("e.csv"), "-SORTBY", "Bogus"}, "Unknown Column \"Bogus\"."},
      {{"-NOGUI"}, "No valid command line option was passed in non-UI mode."},
      {{"-NOGUI", Tree(), "-EMPTYRECYCLEBIN"}, "-YES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    TRun run = Run(c.Arguments);
    EXPECT_EQ(run.ExitCode, 1) << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr(c.Message));
    EXPECT_FALSE(Exists(Path("e.csv")));
  }
}

TEST_F(CommandLineRunTest, ExitCodesTellScanAndExportFailuresApart) {
  TRun missing = Run({"-NOGUI", Path("nothere"), "-CSV", Path("m.csv")});
  EXPECT_EQ(missing.ExitCode, 2) << missing.Stderr;
  EXPECT_THAT(missing.Stderr, HasSubstr("nothere"));
  EXPECT_FALSE(Exists(Path("m.csv")));

  // Printing without a printer (no print server is reachable) is a failed export, and the others
  // are written.
  setenv("CUPS_SERVER", (Path("no-cups") + "/cups.sock").c_str(), 1);
  TRun printer = Run({"-NOGUI", Tree(), "-CSV", Path("c.csv"), "-PRINT"});
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(printer.ExitCode, 3) << printer.Stderr;
  EXPECT_THAT(printer.Stderr,
              HasSubstr("An error occurred while exporting to the printer: There is no default printer currently selected"));
  EXPECT_TRUE(Exists(Path("c.csv")));

  TRun unwritable = Run({"-NOGUI", Tree(), "-CSV", Path("c.csv/inside.csv")});
  EXPECT_EQ(unwritable.ExitCode, 3) << unwritable.Stderr;
}

TEST_F(CommandLineRunTest, SeveralScansToOneSqliteNameWriteFilesNamedAfterTheFurtherPaths) {
  MakeFile("other/o.txt", "o");
  TRun run = Run({"-NOGUI", Tree(), Path("other"), "-SQLITE", Path("many.sqlite")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_THAT(run.Stderr, HasSubstr("Multiple scans can't be exported to a single SQLite file."));
  EXPECT_TRUE(Exists(Path("many.sqlite")));
  EXPECT_TRUE(Exists(Path("many_" + HostName() + "_other.sqlite")));

  TRun refused = Run({"-NOGUI", Tree(), Path("other"), "-SQLITE", Path("r.sqlite"), "-XML", Path("r.xml")});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_FALSE(Exists(Path("r.sqlite")));
  EXPECT_FALSE(Exists(Path("r.xml")));
}

TEST_F(CommandLineRunTest, AnOptionsFileHoldsForTheRunOnly) {
  // A run that only sets an option saves it, as before; that file, with the units of every
  // medium switched off, becomes the options file of the next run.
  TRun save = Run({"-MaximumThreads", "3", "-SaveSettings"});
  ASSERT_EQ(save.ExitCode, 0) << save.Stderr;
  const std::string saved = fRoot + "config/Kiv Software/Vastmere/GlobalOptions.xml";
  ASSERT_TRUE(Exists(saved));
  std::string options = ReadFile(saved);
  std::filesystem::remove(saved);
  const std::string on = "<IncludeUnits>True</IncludeUnits>", off = "<IncludeUnits>False</IncludeUnits>";
  ASSERT_NE(options.find(on), std::string::npos);
  for (size_t at = options.find(on); at != std::string::npos; at = options.find(on, at)) options.replace(at, on.size(), off);
  MakeFile("night.xml", options);

  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("night.xml"), "-CSV", Path("o.csv"), "-USECOLUMNS", "Path,Size"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_THAT(ReadFile(Path("o.csv")), HasSubstr("/tree/\",5013\n"));
  EXPECT_FALSE(Exists(saved));

  TRun missing = Run({"-NOGUI", Tree(), "-OPTIONS", Path("none.xml"), "-TEXT", Path("n.txt")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_THAT(missing.Stderr, HasSubstr("The specified options file was not found."));
  EXPECT_FALSE(Exists(Path("n.txt")));
}

TEST_F(CommandLineRunTest, HelpListsTheSwitches) {
  TRun help = Run({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* name : {"-CSV", "-TEXT", "-XML", "-SQLITE", "-OPEN", "-FILTER", "-EXCLUDE", "-EXPAND", "-SORTBY",
                           "-USECOLUMNS", "-EMAIL", "-PIECHART", "Exit codes"})
    EXPECT_THAT(help.Stdout, HasSubstr(name));
}

// The threads of a running process; 0 once it has ended.
int ThreadCount(pid_t pPid) {
  std::string status = ReadFile("/proc/" + std::to_string(pPid) + "/status");
  size_t at = status.find("\nThreads:");
  return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 9);
}

// A stop signal during the scan ends the run with 128 + the signal and leaves no report. The
// signal goes out once the scan's workers run; the tree grows until a scan lasts that long.
TEST_F(CommandLineRunTest, AStopSignalDuringTheScanLeavesNoOutput) {
  int folders = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int target = 1000 << attempt;
    for (; folders < target; ++folders)
      for (int f = 0; f < 20; ++f) MakeFile("big/d" + std::to_string(folders) + "/f" + std::to_string(f), "");
    for (int signal : {SIGTERM, SIGINT}) {
      std::filesystem::remove(Path("big.csv"));
      TChild child = Start({"-NOGUI", Path("big"), "-CSV", Path("big.csv")});
      bool scanning = false;
      for (int i = 0; i < 6000 && !scanning; ++i) {
        int threads = ThreadCount(child.Pid);
        if (threads >= 4) scanning = true;
        // A zombie has no threads: the run ended by itself.
        else if (threads == 0 || ReadFile("/proc/" + std::to_string(child.Pid) + "/stat").find(") Z") != std::string::npos)
          break;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (scanning) ::kill(child.Pid, signal);
      TRun run = child.Wait();
      if (!scanning) break; // finished before its workers were seen: try a larger tree
      EXPECT_EQ(run.ExitCode, 128 + signal) << run.Stderr;
      EXPECT_FALSE(Exists(Path("big.csv")));
      for (const auto& entry : std::filesystem::directory_iterator(Path("")))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("big.csv"))) << "no temporary report is left";
      if (signal == SIGINT) return;
    }
  }
  FAIL() << "every scan finished before the signal";
}

TEST_F(CommandLineRunTest, WritesAPDFReport) {
  TRun pdf = Run({"-NOGUI", Tree(), "-PDF", Path("out.pdf")});
  ASSERT_EQ(pdf.ExitCode, 0) << pdf.Stderr;
  std::string text;
  if (FILE* pipe = popen(("pdftotext -layout '" + Path("out.pdf") + "' -").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  EXPECT_TRUE(test::ShowsPath(text, Tree())) << text;
  EXPECT_THAT(text, HasSubstr("Page 1"));
}

// The drive list goes to a file; the user's trash is emptied only when -YES confirms it, and a
// link in it is removed without touching what it points to.
TEST_F(CommandLineRunTest, WritesTheDriveListAndEmptiesTheTrashWhenConfirmed) {
  TRun drives = Run({"-NOGUI", Tree(), "-EXPORTDRIVELIST", Path("drives.csv")});
  ASSERT_EQ(drives.ExitCode, 0) << drives.Stderr;
  // The shown columns; the root file system with its size.
  const std::string written = ReadFile(Path("drives.csv"));
  EXPECT_THAT(written, ::testing::ContainsRegex("^Name.Total Size.Free.% Free\n"));
  EXPECT_THAT(written, ::testing::ContainsRegex("\n/[^/\r\n][^\r\n]*[0-9] [KMGT]B"));

  MakeFile("../data/Trash/files/old.txt", "old");
  MakeFile("../data/Trash/info/old.txt.trashinfo", "[Trash Info]\nPath=/tmp/old.txt\n");
  std::filesystem::create_symlink(Tree(), Path("../data/Trash/files/link"));
  TRun unconfirmed = Run({"-NOGUI", "-EMPTYRECYCLEBIN"});
  EXPECT_EQ(unconfirmed.ExitCode, 1) << unconfirmed.Stderr;
  EXPECT_TRUE(Exists(Path("../data/Trash/files/old.txt")));

  TRun confirmed = Run({"-NOGUI", "-EMPTYRECYCLEBIN", "-YES"});
  EXPECT_EQ(confirmed.ExitCode, 0) << confirmed.Stderr;
  EXPECT_THAT(confirmed.Stderr, HasSubstr("The trash was emptied: 2 items removed."));
  EXPECT_FALSE(Exists(Path("../data/Trash/files/old.txt")));
  EXPECT_FALSE(Exists(Path("../data/Trash/info/old.txt.trashinfo")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("../data/Trash/files")));
  EXPECT_TRUE(Exists(Path("tree/top.txt")));
}

} // namespace
} // namespace kiv::runtest
