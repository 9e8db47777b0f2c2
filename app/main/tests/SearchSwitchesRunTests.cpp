// The file search without a window ("vastmere -SEARCH ..."): the switches that shape its exports,
// its mail to a real SMTP server on loopback, the file operation on its results and the emptying
// of the Trash, each run as the program on a small tree.
#include "app/main/tests/CommandLineRunSupport.h"
#include "app/main/tests/MailRunSupport.h"
#include "testsupport/Kiv.Test.SmtpServer.h"

#include "testsupport/Kiv.Test.Manifest.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <regex>
#include <set>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;

class SearchSwitchesRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/a/b/y.txt", "notes\n");
    MakeFile("tree/a/b/big.bin", std::string(5000, 'z'));
  }
  std::string Tree() const { return Path("tree"); }
  // A search of the tree's text files, then pArguments.
  TRun SearchText(const std::vector<std::string>& pArguments) {
    std::vector<std::string> args{"-SEARCH:Start", "-SCAN", Tree(), "-FILTER", "*.txt"};
    args.insert(args.end(), pArguments.begin(), pArguments.end());
    return Run(args);
  }
  // A report's lines from the column captions on (all lines when it has none), the working
  // folder as WORK, dates as DATE, the rows sorted: the search finds in no fixed order.
  std::string Rows(const std::string& pFile) const {
    std::string text = ReadFile(pFile);
    std::erase(text, '\r');
    text = std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{2}/[0-9]{2}/[0-9]{2}"), "DATE");
    for (size_t at; (at = text.find(fWork)) != std::string::npos;) text.replace(at, fWork.size(), "WORK/");
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& pLine) { return pLine.rfind("Name", 0) == 0; });
    if (header != lines.end()) lines.erase(lines.begin(), header);
    std::sort(lines.begin() + (header != lines.end() ? 1 : 0), lines.end());
    std::string rows;
    for (const std::string& line : lines) rows += line + "\n";
    return rows;
  }
  std::string TrashFolder() const { return fRoot + "data/Trash/"; }
};

TEST_F(SearchSwitchesRunTest, TheExportSwitchesShapeTheWrittenReport) {
  const std::string rows =
      "\"x.txt\",\"WORK/tree/a/\",DATE,6 Bytes\n"
      "\"y.txt\",\"WORK/tree/a/b/\",DATE,6 Bytes\n";
  const std::string plain = "Name,Folder Path (encoded),Last Modified,Size\n" + rows;
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    int ExitCode;
    std::string Expected;
    // What the standard error tells of a refused switch.
    const char* Told = "";
  } cases[] = {
      {"nothing more", {}, 0, plain},
      {"a separator", {"-LISTSEPARATOR", ";"}, 0,
       "Name;Folder Path (encoded);Last Modified;Size\n\"x.txt\";\"WORK/tree/a/\";DATE;6 Bytes\n"
       "\"y.txt\";\"WORK/tree/a/b/\";DATE;6 Bytes\n"},
      {"a tab as separator", {"-LISTSEPARATOR", "tabulator"}, 0,
       "Name\tFolder Path (encoded)\tLast Modified\tSize\n\"x.txt\"\t\"WORK/tree/a/\"\tDATE\t6 Bytes\n"
       "\"y.txt\"\t\"WORK/tree/a/b/\"\tDATE\t6 Bytes\n"},
      {"a separator switch without value", {"-LISTSEPARATOR"}, 0, plain},
      {"no header lines", {"-NOHEADERS"}, 0, rows},
      {"no units", {"-NOUNITS"}, 0,
       "Name,Folder Path (encoded),Last Modified,Size\n\"x.txt\",\"WORK/tree/a/\",DATE,6\n\"y.txt\",\"WORK/tree/a/b/\",DATE,6\n"},
      {"two columns", {"-USECOLUMNS", "Size,\"Name\""}, 0, "Name,Size\n\"x.txt\",6 Bytes\n\"y.txt\",6 Bytes\n"},
      {"a column that does not exist changes nothing", {"-USECOLUMNS", "Name,NoSuchColumn"}, 1, plain, "Unknown Column \"NoSuchColumn\""},
      {"a view type", {"-VIEWTYPE", "0 2"}, 0, plain},
      {"a view type that does not exist", {"-VIEWTYPE", "4000"}, 1, plain, "4000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Path("r.csv"));
    std::vector<std::string> args{"-CSV", Path("r.csv")};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    TRun run = SearchText(args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Stderr;
    EXPECT_EQ(Rows(Path("r.csv")), c.Expected);
    EXPECT_THAT(run.Stderr, HasSubstr(c.Told));
  }
  // The title line, with the environment's values.
  TRun titled = SearchText({"-EXPORTTITLE", "Text files of %HOME%", "-TEXT", Path("t.txt")});
  ASSERT_EQ(titled.ExitCode, 0) << titled.Stderr;
  const std::string title = ReadFile(Path("t.txt"));
  EXPECT_EQ(title.substr(0, title.find_first_of("\r\n")), "Text files of " + fRoot + "home");
}

TEST_F(SearchSwitchesRunTest, ThePathsOfAListFileAreTheResultsWithoutASearch) {
  MakeFile("list.txt", Path("tree/a/b/big.bin") + "\n" + Path("tree/a/x.txt") + "\n");
  TRun run = Run({"-SEARCH", "-IMPORT", Path("list.txt"), "-CSV", Path("i.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::string rows = Rows(Path("i.csv"));
  EXPECT_THAT(rows, HasSubstr("\"big.bin\",\"WORK/tree/a/b/\""));
  EXPECT_THAT(rows, HasSubstr("\"x.txt\",\"WORK/tree/a/\""));
  EXPECT_EQ(rows.find("y.txt"), std::string::npos) << rows;
  // A list that is not there imports nothing and writes nothing.
  TRun missing = Run({"-SEARCH", "-IMPORT", Path("missing.txt"), "-CSV", Path("m.csv")});
  EXPECT_EQ(missing.ExitCode, 2) << missing.Stderr;
  EXPECT_FALSE(Exists(Path("m.csv")));
  // The file operation takes the imported paths, which fill a search of their own.
  TRun copied = Run({"-SEARCH", "-IMPORT", Path("list.txt"), "-COPY", Path("out")});
  ASSERT_EQ(copied.ExitCode, 0) << copied.Stderr;
  EXPECT_TRUE(Exists(Path("out/big.bin")));
  EXPECT_TRUE(Exists(Path("out/x.txt")));
  EXPECT_FALSE(Exists(Path("out/y.txt")));
}

TEST_F(SearchSwitchesRunTest, TheFileOperationRunsOnTheResultsAfterTheSearch) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    // Where the two text files are afterwards, below the working folder; the trash when "trash".
    std::set<std::string> Present;
    std::set<std::string> Gone;
  } cases[] = {
      {"copy", {"-COPY", Path("out")}, {"tree/a/x.txt", "tree/a/b/y.txt", "out/x.txt", "out/y.txt"}, {}},
      {"move", {"-MOVE", Path("out")}, {"out/x.txt", "out/y.txt"}, {"tree/a/x.txt", "tree/a/b/y.txt"}},
      {"to the trash", {"-RECYCLE"}, {"trash/x.txt", "trash/y.txt"}, {"tree/a/x.txt", "tree/a/b/y.txt"}},
      {"deleted for good", {"-DELETE"}, {}, {"tree/a/x.txt", "tree/a/b/y.txt", "trash/x.txt", "trash/y.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove_all(TrashFolder());
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/a/b/y.txt", "notes\n");
    std::filesystem::create_directories(Path("out"));
    TRun run = SearchText(c.Switches);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    auto where = [&](const std::string& pPlace) {
      return pPlace.rfind("trash/", 0) == 0 ? TrashFolder() + "files/" + pPlace.substr(6) : Path(pPlace);
    };
    for (const std::string& place : c.Present) EXPECT_TRUE(Exists(where(place))) << place;
    for (const std::string& place : c.Gone) EXPECT_FALSE(Exists(where(place))) << place;
    EXPECT_TRUE(Exists(Path("tree/a/b/big.bin"))) << "a file the search did not find was touched";
  }
}

// Every switch that takes the results away leaves one file of each duplicate group, the same one
// each time (the first by path), untouched; the file without copy is not touched either.
TEST_F(SearchSwitchesRunTest, RemovingDuplicatesKeepsOneFileOfEachGroup) {
  // Large enough for the duplicate search; three equal files and one of their own.
  const std::string same(11000000, 's');
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    // Where the two copies that go are afterwards (empty: gone for good).
    const char* Place;
  } cases[] = {
      {"to the trash", {"-RECYCLE"}, "trash"},
      {"deleted for good", {"-DELETE"}, ""},
      {"moved", {"-MOVE", Path("out")}, "out"},
      {"archived and removed", {"-ZIP", Path("out.zip"), "-REMOVEAFTERZIP"}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Path("dup"));
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove(Path("out.zip"));
    std::filesystem::remove_all(TrashFolder());
    std::filesystem::create_directories(Path("out"));
    MakeFile("dup/y/three.bin", same);
    MakeFile("dup/x/two.bin", same);
    MakeFile("dup/one.bin", same);
    MakeFile("dup/other.bin", std::string(11000000, 'o'));
    const test::TManifest before = test::ManifestOf(Path("dup"));
    std::vector<std::string> args{"-SEARCH:Start", "-SCAN", Path("dup"), "-TABS", "DuplicatesSearch"};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    TRun run = Run(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    test::TManifest expected;
    for (const char* kept : {"one.bin", "other.bin", "x", "y"}) expected[kept] = before.at(kept);
    EXPECT_EQ(test::ManifestOf(Path("dup")), expected);
    const std::string place = c.Place;
    if (place == "trash") {
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(TrashFolder() + "files"), {}), 2);
    } else if (place == "out") {
      EXPECT_EQ(test::ManifestOf(Path("out")).size(), 2u);
    } else if (c.Switches.front() == "-ZIP") {
      EXPECT_TRUE(Exists(Path("out.zip")));
    }
  }
}

// An archive of the results keeps them, and their paths below the folder they share.
TEST_F(SearchSwitchesRunTest, AnArchiveKeepsTheResultsAndTheirPaths) {
  const test::TManifest before = test::ManifestOf(Tree());
  TRun run = SearchText({"-ZIP", Path("out.zip")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(test::ManifestOf(Tree()), before);
  std::vector<std::string> entries;
  std::istringstream in(Output("unzip -Z1 '" + Path("out.zip") + "'"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) entries.push_back(line);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"b/y.txt", "x.txt"}));
}

TEST_F(SearchSwitchesRunTest, TheTrashIsEmptiedOnlyWhenConfirmed) {
  MakeFile("../data/Trash/files/old.txt", "old\n");
  MakeFile("../data/Trash/info/old.txt.trashinfo", "[Trash Info]\nPath=/x/old.txt\nDeletionDate=2024-01-01T00:00:00\n");
  TRun refused = SearchText({"-NOGUI", "-EMPTYRECYCLEBIN", "-CSV", Path("r.csv")});
  EXPECT_EQ(refused.ExitCode, 1) << refused.Stderr;
  EXPECT_THAT(refused.Stderr, HasSubstr("-YES"));
  EXPECT_TRUE(Exists(TrashFolder() + "files/old.txt"));
  // The search still ran.
  EXPECT_THAT(ReadFile(Path("r.csv")), HasSubstr("x.txt"));
  TRun confirmed = SearchText({"-NOGUI", "-EMPTYRECYCLEBIN", "-YES", "-CSV", Path("r.csv")});
  EXPECT_EQ(confirmed.ExitCode, 0) << confirmed.Stderr;
  EXPECT_THAT(confirmed.Stderr, HasSubstr("1 items removed"));
  EXPECT_FALSE(Exists(TrashFolder() + "files/old.txt"));
}

TEST_F(SearchSwitchesRunTest, APatternFileIsSearchedForAsACustomSearchOfItsOwn) {
  MakeFile("patterns.txt", "*.bin\ny.*\n");
  TRun run = Run({"-SEARCH:Start", "-SCAN", Tree(), "-IMPORTPATTERNS", Path("patterns.txt"), "-CSV", Path("p.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::string rows = Rows(Path("p.csv"));
  EXPECT_THAT(rows, HasSubstr("\"big.bin\",\"WORK/tree/a/b/\""));
  EXPECT_THAT(rows, HasSubstr("\"y.txt\",\"WORK/tree/a/b/\""));
  EXPECT_EQ(rows.find("x.txt"), std::string::npos) << rows;
  // The file operation takes the custom search's results too.
  TRun copied = Run({"-SEARCH:Start", "-SCAN", Tree(), "-IMPORTPATTERNS", Path("patterns.txt"), "-COPY", Path("out")});
  ASSERT_EQ(copied.ExitCode, 0) << copied.Stderr;
  EXPECT_TRUE(Exists(Path("out/big.bin")));
  EXPECT_TRUE(Exists(Path("out/y.txt")));
  EXPECT_FALSE(Exists(Path("out/x.txt")));
  // A file that is not there is told, nothing starts and nothing is written.
  TRun missing = Run({"-SEARCH:Start", "-SCAN", Tree(), "-IMPORTPATTERNS", Path("missing.txt"), "-CSV", Path("m.csv")});
  EXPECT_EQ(missing.ExitCode, 2) << missing.Stderr;
  EXPECT_THAT(missing.Stderr, HasSubstr("missing.txt"));
  EXPECT_FALSE(Exists(Path("m.csv")));
}

// A folder or file named relative to the folder the program is started in, as a terminal's user
// types it: the same results as with full paths.
TEST_F(SearchSwitchesRunTest, RelativePathsAreTakenFromTheWorkingFolder) {
  MakeFile("folders.txt", "tree/a/b\n");
  // The list's own name is relative, its lines are full paths as an export writes them.
  MakeFile("list.txt", Path("tree/a/x.txt") + "\n");
  MakeFile("patterns.txt", "y.*\n");
  const std::string x = "\"x.txt\",\"WORK/tree/a/\",DATE,6 Bytes\n";
  const std::string y = "\"y.txt\",\"WORK/tree/a/b/\",DATE,6 Bytes\n";
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    std::string Expected;
  } cases[] = {
      {"-SCAN with a folder", {"-SEARCH:Start", "-SCAN", "tree", "-FILTER", "*.txt"}, x + y},
      {"-SCAN with ./ and ..", {"-SEARCH:Start", "-SCAN", "./tree/a/b/..", "-FILTER", "*.txt"}, x + y},
      {"a folder without -SCAN", {"-SEARCH:Start", "tree/a/b", "-FILTER", "*.txt"}, y},
      {"-SCAN with a list of relative folders", {"-SEARCH:Start", "-SCAN", "folders.txt", "-FILTER", "*.txt"}, y},
      // Imported rows carry no date or size.
      {"-IMPORT", {"-SEARCH", "-IMPORT", "list.txt"}, "\"x.txt\",\"WORK/tree/a/\",,\n"},
      {"-IMPORTPATTERNS", {"-SEARCH:Start", "-SCAN", "tree", "-IMPORTPATTERNS", "patterns.txt"}, y},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Path("r.csv"));
    std::vector<std::string> args = c.Switches;
    args.insert(args.end(), {"-NOHEADERS", "-CSV", "r.csv"});
    TRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(Rows(Path("r.csv")), c.Expected) << run.Stderr;
  }
  // The list of full paths and the file operation's target too.
  TRun listed = Run({"-SEARCH:Start", "-SCAN", "tree", "-FILTER", "x.txt", "-EXPORTPATHSLIST", "paths.txt"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Stderr;
  EXPECT_EQ(ReadFile(Path("paths.txt")), Path("tree/a/x.txt") + "\n");
  TRun copied = Run({"-SEARCH:Start", "-SCAN", "tree", "-FILTER", "*.txt", "-COPY", "out"});
  ASSERT_EQ(copied.ExitCode, 0) << copied.Stderr;
  EXPECT_TRUE(Exists(Path("out/x.txt")));
  EXPECT_TRUE(Exists(Path("out/y.txt")));
}

// The account switches are read by the search run as by every run: a password is never shown,
// logged or written, whichever way it is spelt, and one without an account is refused before
// anything is searched.
TEST_F(SearchSwitchesRunTest, TheAccountSwitchesAreReadAndThePasswordIsNeverShown) {
  MakeFile("pw", "hunter2pwF\n");
  std::filesystem::permissions(Path("pw"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct TCase {
    std::vector<std::string> Switches;
    int ExitCode;
    const char* Told;
  } cases[] = {
      {{"-USERNAME", "bob", "-PASSWORD", "hunter2pwA"}, 0, ""},
      {{"-USERNAME", "bob", "--password=hunter2pwB"}, 0, ""},
      {{"-USERNAME", "bob", "/PASSWORD:hunter2pwC"}, 0, ""},
      {{"-USERNAME", "bob", "-PASSWORD", "-"}, 0, ""},
      {{"-USERNAME", "bob", "-PASSWORD", "@" + Path("pw")}, 0, ""},
      {{"-PASSWORD", "hunter2pwD"}, 160, "without defining a user name"},
      {{"-USERNAME", "bob", "-ENCRYPTEDPASSWORD", "hunter2pwE"}, 160, "cannot be deciphered"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Switches.back());
    std::filesystem::remove_all(Path("log"));
    std::filesystem::remove(Path("r.csv"));
    std::vector<std::string> args = c.Switches;
    args.insert(args.end(), {"-CSV", Path("r.csv"), "-DEBUGLOG", Path("log")});
    TRun run = SearchText(args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr(c.Told));
    EXPECT_EQ(Exists(Path("r.csv")), c.ExitCode == 0);
    if (c.ExitCode == 0) {
      EXPECT_THAT(ReadFile(Path("r.csv")), HasSubstr("x.txt"));
    }
    std::string seen = run.Stdout + run.Stderr + ReadFile(Path("r.csv"));
    if (Exists(Path("log")))
      for (const auto& entry : std::filesystem::directory_iterator(Path("log"))) seen += ReadFile(entry.path());
    EXPECT_EQ(seen.find("hunter2pw"), std::string::npos) << seen;
  }
}

// An options file whose window part holds a value that does not convert (a column id that is no
// GUID) is refused as unreadable: the run ends as for a missing file, not with an internal error.
TEST_F(SearchSwitchesRunTest, AnOptionsFileWithAValueThatDoesNotConvertIsRefused) {
  MakeFile("tree/a.txt", "hi\n");
  MakeFile("bad.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalOptions Version=\"2\" AppVersion=\"10\" "
                      "Type=\"TFileSearchOptions\"><GlobalOptions Type=\"TGlobalSearchOptions\"><SortBy><fmtid>no GUID "
                      "DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}</fmtid><pid>10</pid></SortBy></GlobalOptions></GlobalOptions>\n");
  TRun run = Run({"-SEARCH:Start", "-NOGUI", "-OPTIONS", Path("bad.xml"), "-SCAN", Path("tree"), "-FILTER", "*.txt", "-CSV",
                  Path("out.csv")});
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  EXPECT_THAT(run.Stderr, HasSubstr("The specified options file could not be loaded."));
  EXPECT_FALSE(Exists(Path("out.csv")));
}

TEST_F(SearchSwitchesRunTest, TheHelpListsTheSwitches) {
  TRun run = Run({"-SEARCH", "--help"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  for (const char* name : {"-EMAIL", "-ATTACH", "-SUBJECT", "-COPYTO", "-MOVETO", "-RECYCLE", "-DELETE", "-IMPORT ", "-IMPORTPATTERNS",
                           "-REMOVEAFTERZIP",
                           "-USECOLUMNS", "-VIEWTYPE", "-LISTSEPARATOR", "-NOHEADERS", "-NOUNITS", "-EXPORTTITLE",
                           "-EMPTYRECYCLEBIN", "-YES", "-USERNAME", "-PASSWORD"})
    EXPECT_THAT(run.Stdout, HasSubstr(name));
}

class SearchMailRunTest : public SearchSwitchesRunTest {
protected:
  void SetUp() override {
    SearchSwitchesRunTest::SetUp();
    fServer.Start(fRoot + "smtp", "plain");
    // The user's options, with the sender and the server filled in.
    TRun save = Run({"-MaximumThreads", "3", "-SaveSettings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Stderr;
    const std::string saved = fRoot + "config/Kiv Software/Vastmere/GlobalOptions.xml";
    std::string options = ReadFile(saved);
    PointMailAtServer(options, fServer.Port());
    std::ofstream(saved, std::ios::binary | std::ios::trunc) << options;
    fOptions = options;
  }
  smtptest::TSmtpTestServer fServer;
  std::string fOptions;
};

TEST_F(SearchMailRunTest, TheResultsAreMailedWithTheExportsTheSwitchesAttach) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    // The report travels as a file of its own, text or HTML.
    const char* Report;
    std::set<std::string> Attached;
  } cases[] = {
      {"attach before the export", {"-EMAIL", "ops@example.org", "-TEXT", "-ATTACH", "-CSV", Path("c.csv")},
       "Vastmere_File_Search_Report.txt", {"c.csv"}},
      {"attach after the export", {"-CSV", Path("c.csv"), "-ATTACH", "-EMAIL", "ops@example.org", "-HTML"},
       "Vastmere_File_Search_Report.html", {}},
      {"a file of its own", {"-EMAIL", "ops@example.org", "-ATTACH", Path("tree/a/b/big.bin")},
       "Vastmere_File_Search_Report.html", {"big.bin"}},
      {"a workbook for the mail alone", {"-EMAIL", "ops@example.org", "-EXCEL", "-TEXT"}, "Vastmere_File_Search_Report.txt",
       {"Vastmere Report.xlsx"}},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = c.Switches;
    args.insert(args.end(), {"-SUBJECT", "Text files"});
    TRun run = SearchText(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    ++number;
    ASSERT_TRUE(fServer.Received(number));
    EXPECT_FALSE(fServer.Received(number + 1)) << "one mail per run";
    auto mail = fServer.Mail(number);
    EXPECT_EQ(mail.find("rcpt")->second, "ops@example.org");
    EXPECT_EQ(mail.find("subject")->second, "Text files");
    std::set<std::string> names;
    std::set<std::string> attached = c.Attached;
    attached.insert(c.Report);
    for (const auto& [name, content] : Attachments(mail)) {
      names.insert(name);
      if (name == c.Report) {
        EXPECT_THAT(content, HasSubstr("y.txt"));
        EXPECT_THAT(content, HasSubstr(Tree()));
      } else if (name == "c.csv") {
        EXPECT_EQ(content, ReadFile(Path("c.csv")));
      } else if (name == "big.bin") {
        EXPECT_EQ(content, std::string(5000, 'z'));
      }
    }
    EXPECT_EQ(names, attached);
    if (c.Attached.contains("Vastmere Report.xlsx")) {
      MakeFile("got.xlsx", Attachments(mail)["Vastmere Report.xlsx"]);
      EXPECT_THAT(Output("unzip -p '" + Path("got.xlsx") + "' xl/worksheets/sheet1.xml"), HasSubstr("y.txt"));
    }
  }
  // The reports written for the mail alone went with the run, and the runs left the user's options
  // as they were.
  EXPECT_EQ(ReadFile(fRoot + "config/Kiv Software/Vastmere/GlobalOptions.xml"), fOptions);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fRoot + "tmp"))
    EXPECT_EQ(entry.path().filename().string().find("Report"), std::string::npos) << entry.path();
}

TEST_F(SearchMailRunTest, AMailThatCannotBeSentFailsTheRunAfterTheExports) {
  // A file to attach that is not there: the mail goes without it.
  TRun missing = SearchText({"-EMAIL", "ops@example.org", "-ATTACH", Path("missing.txt")});
  EXPECT_EQ(missing.ExitCode, 3) << missing.Stderr;
  EXPECT_THAT(missing.Stderr, HasSubstr(Path("missing.txt")));
  ASSERT_TRUE(fServer.Received());
  EXPECT_EQ(Attachments(fServer.Mail()).count("missing.txt"), 0u);
  fServer.Stop();
  TRun run = SearchText({"-EMAIL", "ops@example.org", "-CSV", Path("c.csv")});
  EXPECT_EQ(run.ExitCode, 3) << run.Stderr;
  EXPECT_THAT(run.Stderr, HasSubstr("127.0.0.1"));
  EXPECT_THAT(ReadFile(Path("c.csv")), HasSubstr("x.txt"));
}

} // namespace
} // namespace kiv::runtest
