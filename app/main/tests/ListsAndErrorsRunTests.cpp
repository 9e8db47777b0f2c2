// The extensions list and the errors of a scan in unattended runs: the list names each extension
// below its file-type group with its own figures, and a folder the scan cannot read is said once,
// as Linux tools say it.
#include "app/main/tests/CommandLineRunSupport.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The fields of one CSV line (quotes as the lists write them; no line break inside a field).
std::vector<std::string> ListCsvFields(const std::string& pLine) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : pLine) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) fields.emplace_back();
    else if (c != '\r') fields.back() += c;
  }
  return fields;
}

class ListsAndErrorsRunTest : public TProgramTest {
protected:
  void TearDown() override {
    for (const auto& [folder, mode] : fEntered) ::chmod(folder.c_str(), mode);
    for (const auto& [variable, value] : fSanitizerOptions) ::setenv(variable.c_str(), value.c_str(), 1);
    TProgramTest::TearDown();
  }
  // A sanitizer that cannot read its suppressions ends the program at start: the other user gets
  // copies in the test's folder, and the options naming them last as long as the test.
  void ShareSanitizerSuppressions() {
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(variable)) fSanitizerOptions.emplace_back(variable, value);
    const std::string folder = fRoot + "sanitizer";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    test::ShareSanitizerSuppressions(folder);
  }
  // Folders whose mode the test widened, with the mode they had.
  std::vector<std::pair<std::string, mode_t>> fEntered;
  std::vector<std::pair<std::string, std::string>> fSanitizerOptions;
};

TEST_F(ListsAndErrorsRunTest, ExtensionsListNamesEachExtensionBelowItsGroup) {
  MakeFile("tree/a.txt", "hello\n");
  MakeFile("tree/docs/b.txt", "log\n");
  MakeFile("tree/docs/notes.md", std::string(100, 'm'));
  MakeFile("tree/pics/p.jpg", std::string(3000, 'j'));
  MakeFile("tree/pics/q.png", std::string(500, 'p'));
  TRun run = Run({"-NOGUI", Path("tree"), "-NOUNITS", "-EXTENSIONSLIST", Path("ext.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  // Name -> fields, and the group each extension row follows.
  std::map<std::string, std::vector<std::string>> rows;
  std::map<std::string, std::string> groupOf;
  std::istringstream lines(ReadFile(Path("ext.csv")));
  std::string group;
  bool header = false;
  for (std::string text; std::getline(lines, text);) {
    std::vector<std::string> fields = ListCsvFields(text);
    if (!header) {
      header = !fields.empty() && fields[0] == "Name";
      continue;
    }
    if (fields.size() < 5) continue;
    if (fields[0].starts_with(".")) groupOf[fields[0]] = group;
    else group = fields[0];
    rows[fields[0]] = fields;
  }
  ASSERT_TRUE(header) << ReadFile(Path("ext.csv"));
  struct TCase {
    const char* Extension;
    const char* Group;
    const char* Size;
    const char* Files;
  };
  const TCase cases[] = {
      {".txt", "Text", "10", "2"},
      {".jpg", "Images", "3000", "1"},
      {".png", "Images", "500", "1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Extension);
    ASSERT_TRUE(rows.count(c.Extension)) << ReadFile(Path("ext.csv"));
    EXPECT_EQ(groupOf[c.Extension], c.Group);
    EXPECT_EQ(rows[c.Extension][1], c.Size);
    EXPECT_EQ(rows[c.Extension][4], c.Files);
  }
  // A group's figures are those of its extensions.
  ASSERT_TRUE(rows.count("Images"));
  EXPECT_EQ(rows["Images"][1], "3500");
  EXPECT_EQ(rows["Images"][4], "2");
}

TEST_F(ListsAndErrorsRunTest, DatesHaveFourDigitYearsAndAnExplicitFormatWins) {
  MakeFile("tree/future.txt", "f\n");
  MakeFile("tree/past.txt", "p\n");
  // 2040-01-01 and 1980-01-01, noon UTC: the same day in every time zone near it.
  const struct timespec future[2] = {{2209032000, 0}, {2209032000, 0}};
  const struct timespec past[2] = {{315576000, 0}, {315576000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("tree/future.txt").c_str(), future, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("tree/past.txt").c_str(), past, 0), 0);
  // The C locale names no country: its dates are ISO 8601.
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  struct TCase {
    std::vector<std::string> Switches;
    const char* Future;
    const char* Past;
  };
  const TCase cases[] = {
      {{}, "2040-01-01", "1980-01-01"},
      {{"-SHORTDATEFORMAT", "dd.mm.yyyy"}, "01.01.2040", "01.01.1980"},
      {{"-SHORTDATEFORMAT", "mm/dd/yy"}, "01/01/40", "01/01/80"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Future);
    std::vector<std::string> arguments = {"-NOGUI",       Path("tree"), "-EXPAND",    "100",
                                          "-ExportFiles", "-CSV",       Path("r.csv")};
    arguments.insert(arguments.end(), c.Switches.begin(), c.Switches.end());
    std::filesystem::remove(Path("r.csv"));
    TRun run = Run(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    const std::string report = ReadFile(Path("r.csv"));
    EXPECT_THAT(report, HasSubstr(c.Future));
    EXPECT_THAT(report, HasSubstr(c.Past));
  }
  if (saved) ::setenv("LC_ALL", before.c_str(), 1);
  else ::unsetenv("LC_ALL");
}

TEST_F(ListsAndErrorsRunTest, AnUnreadableFolderIsSaidOnceAsLinuxToolsSayIt) {
  MakeFile("tree/ok/a.txt", "a\n");
  MakeFile("tree/locked/secret.txt", "s\n");
  const std::string locked = Path("tree/locked");
  // Root reads every folder: the run is made as nobody then, who owns the test's folders.
  std::vector<std::string> arguments = {"-NOGUI", Path("tree"), "-CSV", Path("r.csv")};
  if (::geteuid() == 0) {
    const char* setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::access(setpriv, X_OK), 0) << "setpriv (package util-linux) runs the program as another user";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fRoot))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    ASSERT_EQ(::chown(fRoot.c_str(), 65534, 65534), 0);
    // The folders above the test's own are entered on the way to it.
    for (std::filesystem::path above = std::filesystem::path(fRoot).parent_path().parent_path();
         above.has_relative_path(); above = above.parent_path()) {
      struct stat st {};
      if (::stat(above.c_str(), &st) != 0 || (st.st_mode & S_IXOTH)) continue;
      ASSERT_EQ(::chmod(above.c_str(), (st.st_mode & 07777) | S_IXOTH), 0) << above;
      fEntered.push_back({above.string(), st.st_mode & 07777});
    }
    ShareSanitizerSuppressions();
    arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", VASTMERE_BINARY});
    fProgram = setpriv;
  }
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  TRun run = Run(arguments);
  ::chmod(locked.c_str(), 0755);
  // The scan's target itself unreadable: said the same way.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  arguments[arguments.size() - 3] = locked;
  TRun alone = Run(arguments);
  ::chmod(locked.c_str(), 0755);
  EXPECT_NE(alone.ExitCode, 0);
  EXPECT_EQ(Occurrences(alone.Stderr, "locked"), 1u) << alone.Stderr;
  EXPECT_THAT(alone.Stderr, HasSubstr(": Permission denied\n")) << alone.Stderr;
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  EXPECT_EQ(Occurrences(run.Stderr, "locked"), 1u) << run.Stderr;
  EXPECT_THAT(run.Stderr, HasSubstr(locked + "/: Permission denied\n"));
  EXPECT_THAT(run.Stderr, Not(HasSubstr("Access is denied")));
  EXPECT_THAT(ReadFile(Path("r.csv")), HasSubstr("/tree/ok/"));
}

} // namespace
} // namespace kiv::runtest
