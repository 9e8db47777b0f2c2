// The text outputs as Linux tools read them: lines end in a line feed alone; the CSV and the path
// list name every file by the bytes of its name, also where those are not UTF-8; and a scan saved
// without its files opens and reports its folders, saying that it holds no files.
#include "app/main/tests/CommandLineRunSupport.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* cPython = "/usr/bin/python3";

// The odd names: bytes that are no UTF-8, and a line feed.
const std::string cLatin1File = "caf\xe9.txt";
const std::string cLatin1Folder = "dir_\xe9\xe8";
const std::string cLatin1Inner = "inner_\xff.dat";
const std::string cNewlineFile = "new\nline.txt";

class PlainTextOutputRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    MakeFile("tree/top.bin", std::string(6000, 't'));
    MakeFile("tree/sub/a.txt", std::string(3000, 'a'));
    MakeFile("tree/sub/deeper/b.bin", std::string(2000, 'b'));
    MakeFile("tree/" + cLatin1File, "x");
    MakeFile("tree/" + cLatin1Folder + "/" + cLatin1Inner, "yy");
    MakeFile("tree/" + cNewlineFile, "z");
  }
  std::string Tree() const { return Path("tree/"); }

  // Every path of the tree as the program names it: folders end in "/".
  std::set<std::string> TreePaths() const {
    std::set<std::string> paths{Tree()};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Tree()))
      paths.insert(entry.path().native() + (entry.is_directory() ? "/" : ""));
    return paths;
  }

  static std::vector<std::string> Split(const std::string& pText, char pEnd) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = pText.find(pEnd, start)) != std::string::npos; start = end + 1)
      parts.push_back(pText.substr(start, end - start));
    return parts;
  }

  // The first column of the CSV's rows below its header, as Python's csv module reads them, by bytes.
  std::vector<std::string> CsvPaths(const std::string& pFile) {
    if (!std::filesystem::exists(cPython)) {
      ADD_FAILURE() << cPython << " is missing (package python3)";
      return {};
    }
    const std::string script = fRoot + "paths.py";
    std::ofstream(script) << "import csv, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:\n"
                             "    rows = list(csv.reader(f))\n"
                             "header = next(i for i, row in enumerate(rows) if row and row[0] == 'Path')\n"
                             "for row in rows[header + 1:]:\n"
                             "    sys.stdout.buffer.write(row[0].encode('utf-8', 'surrogateescape') + b'\\0')\n";
    return Split(Output(std::string(cPython) + " " + Quoted(script) + " " + Quoted(pFile)), '\0');
  }
};

} // namespace

TEST_F(PlainTextOutputRunTest, EveryTextOutputEndsItsLinesWithALineFeedAlone) {
  TRun run = Run({"-NOGUI",
                  Tree(),
                  "-EXPAND",
                  "100",
                  "-ExportFiles",
                  "-TEXT",
                  Path("r.txt"),
                  "-CSV",
                  Path("r.csv"),
                  "-HTML",
                  Path("r.html"),
                  "-XML",
                  Path("r.xml"),
                  "-EXPORTPATHSLIST",
                  Path("paths.txt"),
                  "-TOPFILESLIST",
                  Path("top.csv"),
                  "-EXTENSIONSLIST",
                  Path("extensions.txt"),
                  "-USERSLIST",
                  Path("users.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  struct TCase {
    const char* File;
    const char* Holds;
  };
  for (const TCase& c : std::initializer_list<TCase>{{"r.txt", "top.bin"},
                                                     {"r.csv", "top.bin"},
                                                     {"r.html", "top.bin"},
                                                     {"r.xml", "top.bin"},
                                                     {"paths.txt", "top.bin"},
                                                     {"top.csv", "top.bin"},
                                                     {"extensions.txt", "\n"},
                                                     {"users.csv", "\n"}}) {
    SCOPED_TRACE(c.File);
    const std::string text = ReadFile(Path(c.File));
    EXPECT_THAT(text, HasSubstr(c.Holds));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 1);
  }
  // A saved scan written so still opens, and so does one of CR LF lines.
  std::string crlf;
  for (char c : ReadFile(Path("r.xml"))) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(Path("crlf.xml"), std::ios::binary) << crlf;
  for (const char* scan : {"r.xml", "crlf.xml"}) {
    TRun open = Run(
        {"-NOGUI", "-OPEN", Path(scan), "-EXPAND", "100", "-ExportFiles", "-CSV", Path(scan + std::string(".csv"))});
    EXPECT_EQ(open.ExitCode, 0) << scan << ": " << open.Stderr;
    EXPECT_THAT(ReadFile(Path(scan + std::string(".csv"))), HasSubstr("sub/deeper/b.bin")) << scan;
  }
}

// As `find` prints them: the bytes of each name, each path once. A name holding a line feed spans
// two lines of the path list, the one path that `xargs -d '\n'` cannot take.
TEST_F(PlainTextOutputRunTest, TheCsvAndThePathListNameEveryFileByTheBytesOfItsName) {
  TRun run = Run({"-NOGUI", Tree(), "-EXPAND", "100", "-ExportFiles", "-NOUNITS", "-CSV", Path("r.csv"),
                  "-EXPORTPATHSLIST", Path("paths.txt")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::set<std::string> expected = TreePaths();
  ASSERT_EQ(expected.size(), 10u);

  // A folder's group of files is a row of its own, "<folder>/*.*".
  std::set<std::string> inCsv;
  for (const std::string& row : CsvPaths(Path("r.csv")))
    if (!row.ends_with("/*.*")) inCsv.insert(row);
  EXPECT_EQ(inCsv, expected);

  const std::string list = ReadFile(Path("paths.txt"));
  std::vector<std::string> lines = Split(list, '\n');
  std::multiset<std::string> counted(lines.begin(), lines.end());
  for (const std::string& path : expected) {
    if (path.find('\n') != std::string::npos) continue;
    EXPECT_EQ(counted.count(path), 1u) << path;
  }
  EXPECT_NE(list.find(Tree() + cNewlineFile + "\n"), std::string::npos);
  EXPECT_EQ(lines.size(), expected.size() + 1);

  const std::string stated =
      Output("xargs -d '\\n' -a " + Quoted(Path("paths.txt")) + " stat -c '%n' 2>" + Quoted(fRoot + "stat.err"));
  const std::vector<std::string> found = Split(stated, '\n');
  std::set<std::string> wanted = expected;
  wanted.erase(Tree() + cNewlineFile);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), wanted);
  const std::vector<std::string> errors = Split(ReadFile(fRoot + "stat.err"), '\n');
  EXPECT_EQ(errors.size(), 2u) << ReadFile(fRoot + "stat.err");
}

TEST_F(PlainTextOutputRunTest, AScanSavedWithoutItsFilesReportsItsFoldersAndSaysSo) {
  struct TCase {
    const char* Scan;
    bool WithFiles;
  };
  for (const TCase& c : std::initializer_list<TCase>{{"folders.xml", false}, {"files.xml", true}}) {
    SCOPED_TRACE(c.Scan);
    std::vector<std::string> save{"-NOGUI", Tree(), "-XML", Path(c.Scan)};
    if (c.WithFiles) save.insert(save.begin() + 2, {"-EXPAND", "100", "-ExportFiles"});
    TRun saved = Run(save);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Stderr;

    // The tree is still there and unchanged.
    const std::string csv = Path(c.Scan + std::string(".csv"));
    TRun open = Run({"-NOGUI", "-OPEN", Path(c.Scan), "-EXPAND", "100", "-ExportFiles", "-NOUNITS", "-CSV", csv});
    EXPECT_EQ(open.ExitCode, 0) << open.Stderr;
    EXPECT_THAT(open.Stderr, Not(HasSubstr("differ from what the scan counted")));
    const std::string warning =
        "Warning: The scan \"" + Tree() + "\" was saved without its files; \"" + csv + "\" lists its folders only";
    EXPECT_EQ(open.Stderr.find(warning) != std::string::npos, !c.WithFiles) << open.Stderr;

    const std::vector<std::string> rows = CsvPaths(csv);
    const std::set<std::string> inCsv(rows.begin(), rows.end());
    for (const std::string& path : TreePaths())
      if (c.WithFiles || path.back() == '/') {
        EXPECT_EQ(inCsv.count(path), 1u) << path;
      }
    EXPECT_EQ(inCsv.count(Tree() + "top.bin"), c.WithFiles ? 1u : 0u);
  }
}

} // namespace kiv::runtest
