// The program against targets and files that are not what a careless run expects: links, FIFOs,
// device nodes, damaged option files and histories, secrets written as paths. What it writes
// lands where the user pointed, stays private, and every failure is said and counted.
#include "app/main/tests/CommandLineRunSupport.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <set>
#include <thread>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

mode_t ModeOf(const std::string& pPath) {
  struct stat st {};
  return ::lstat(pPath.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The number of scans in a history file; -1 when it is no intact database.
int ScansIn(const std::string& pPath) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(pPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM SCANS", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK ||
        sqlite3_step(check) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok")
      count = -1;
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return count;
}

class HostileTargetsRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/b/y.txt", "log\n");
  }
  std::string Tree() const { return Path("tree"); }
  std::string Config(const std::string& pName = {}) const { return fRoot + "config/Kiv Software/Vastmere/" + pName; }
  void Garble(const std::string& pPath) {
    std::ofstream(pPath, std::ios::binary | std::ios::trunc) << "this is no database, just junk that was once one";
  }
};

TEST_F(HostileTargetsRunTest, AReportToALinkOrAFifoLandsInWhatTheyNameAndTheyStayWhatTheyAre) {
  std::filesystem::create_directories(Path("elsewhere"));
  MakeFile("elsewhere/old.csv", "old");
  ASSERT_EQ(::symlink("elsewhere/old.csv", Path("link.csv").c_str()), 0);
  ASSERT_EQ(::symlink(Path("elsewhere/new.sqlite").c_str(), Path("dangling.sqlite").c_str()), 0);
  TRun linked = Run({"-NOGUI", Tree(), "-CSV", Path("link.csv"), "-SQLITE", Path("dangling.sqlite")});
  ASSERT_EQ(linked.ExitCode, 0) << linked.Stderr;
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("link.csv"))));
  EXPECT_THAT(ReadFile(Path("elsewhere/old.csv")), HasSubstr("/tree/a/"));
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("dangling.sqlite"))));
  EXPECT_TRUE(S_ISREG(ModeOf(Path("elsewhere/new.sqlite"))));

  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(Path("pipe")); });
  TRun piped = Run({"-NOGUI", Tree(), "-CSV", Path("pipe")});
  reader.join();
  EXPECT_EQ(piped.ExitCode, 0) << piped.Stderr;
  EXPECT_THAT(received, HasSubstr("/tree/b/"));
  EXPECT_TRUE(S_ISFIFO(ModeOf(Path("pipe"))));

  // "-" is standard output.
  TRun out = Run({"-NOGUI", Tree(), "-CSV", "-"});
  EXPECT_EQ(out.ExitCode, 0) << out.Stderr;
  EXPECT_THAT(out.Stdout, HasSubstr("/tree/a/"));
  EXPECT_FALSE(Exists(Path("-")));
  for (const auto& entry : std::filesystem::directory_iterator(fWork))
    EXPECT_NE(entry.path().filename().string().rfind(".vm-", 0), 0u) << entry.path();
}

TEST_F(HostileTargetsRunTest, ReportsAndLogsToDeviceNodesLeaveTheNodesAndAFullDeviceFailsTheExport) {
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes are made as root";
  // The null and full devices, made in the test's folder: the system's own nodes stay untouched.
  ASSERT_EQ(::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ASSERT_EQ(::symlink(Path("null").c_str(), Path("stdout").c_str()), 0);
  TRun run = Run({"-NOGUI", Tree(), "-CSV", Path("null"), "-XML", Path("stdout"), "-SQLITE", Path("null"),
                  "-DEBUGLOG", Path("stdout.txt")});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  ASSERT_EQ(::symlink(Path("null").c_str(), Path("log.txt").c_str()), 0);
  TRun logged = Run({"-NOGUI", Tree(), "-CSV", Path("null"), "-DEBUGLOG", Path("log.txt")});
  EXPECT_EQ(logged.ExitCode, 0) << logged.Stderr;
  for (const char* node : {"null", "full"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(Path(node).c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << node;
  }
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("stdout"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(Path("log.txt"))));

  for (const char* medium : {"-SQLITE", "-CSV", "-XML"}) {
    TRun full = Run({"-NOGUI", Tree(), medium, Path("full")});
    EXPECT_EQ(full.ExitCode, 3) << medium << full.Stderr;
    EXPECT_THAT(full.Stderr, HasSubstr("No space left on device")) << medium;
    EXPECT_THAT(full.Stderr, Not(HasSubstr("completed successfully"))) << medium;
    EXPECT_TRUE(S_ISCHR(ModeOf(Path("full")))) << medium;
  }
}

TEST_F(HostileTargetsRunTest, AnOptionsFileThatDoesNotReadIsNeverCopied) {
  MakeFile("secret", "TOPSECRET\n");
  ::chmod(Path("secret").c_str(), 0600);
  ASSERT_EQ(::symlink(Path("secret").c_str(), Path("x.xml").c_str()), 0);
  MakeFile("own.xml", "TOPSECRET\n");
  ::chmod(Path("own.xml").c_str(), 0600);
  for (const char* file : {"x.xml", "own.xml"}) {
    TRun run = Run({"-NOGUI", "-OPTIONS", Path(file), Tree(), "-CSV", Path("o.csv")});
    EXPECT_EQ(run.ExitCode, 1) << file << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr("could not be read")) << file;
    EXPECT_FALSE(Exists(Path(std::string(file) + ".corrupt"))) << file;
    EXPECT_THAT(run.Stderr, Not(HasSubstr("TOPSECRET")));
  }
  EXPECT_EQ(ReadFile(Path("own.xml")), "TOPSECRET\n");

  // The program's own file is kept beside it, as private as it was.
  TRun first = Run({"-NOGUI", "-SaveSettings", "-MaximumThreads", "3"});
  ASSERT_EQ(first.ExitCode, 0) << first.Stderr;
  std::ofstream(Config("GlobalOptions.xml"), std::ios::trunc) << "<GlobalOptions><broken";
  TRun damaged = Run({"-NOGUI", Tree(), "-CSV", Path("o.csv")});
  EXPECT_EQ(damaged.ExitCode, 0) << damaged.Stderr;
  EXPECT_EQ(ModeOf(Config("GlobalOptions.xml.corrupt")) & 0777, 0600u);
}

TEST_F(HostileTargetsRunTest, WhatTheProgramKeepsForItselfIsPrivate) {
  for (int i = 0; i < 2; ++i) {
    TRun run = Run({"-NOGUI", Tree(), "-CSV", Path("o.csv"), "-SaveSettings", "-DEBUGLOG", Config("logs")});
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  }
  EXPECT_EQ(ScansIn(Config("scanhistory.sqlite")), 2);
  EXPECT_EQ(ScansIn(Config("scanhistory.bak")), 2) << "the backup is the history at the last save";
  std::vector<std::string> files = {"GlobalOptions.xml", "GlobalOptions.bak0.xml", "scanhistory.sqlite",
                                    "scanhistory.bak"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Config())) {
    std::string name = entry.path().string();
    mode_t mode = ModeOf(name);
    if (S_ISDIR(mode))
      EXPECT_EQ(mode & 0777, 0700u) << name;
    else
      EXPECT_EQ(mode & 0777, 0600u) << name;
    files.erase(std::remove(files.begin(), files.end(), entry.path().filename().string()), files.end());
  }
  EXPECT_TRUE(files.empty()) << ::testing::PrintToString(files);
  EXPECT_EQ(ModeOf(fRoot + "config/Kiv Software") & 0777, 0700u);
}

TEST_F(HostileTargetsRunTest, APasswordWrittenAsASlashSwitchIsASwitchAndNeverShown) {
  for (const std::vector<std::string>& spelling :
       {std::vector<std::string>{"/PASSWORD=hunter2pwD"}, {"/password:hunter2pwD"}, {"/PASSWORD", "hunter2pwD"},
        {"--password=hunter2pwD"}, {"-PASSWORD:hunter2pwD"}}) {
    std::vector<std::string> args = {"-NOGUI", "-USERNAME", "bob"};
    args.insert(args.end(), spelling.begin(), spelling.end());
    args.insert(args.end(), {Tree(), "-CSV", Path("o.csv"), "-DEBUGLOG", Path("log")});
    TRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 0) << spelling[0] << run.Stderr;
    EXPECT_THAT(run.Stderr + run.Stdout, Not(HasSubstr("hunter2pwD"))) << spelling[0];
    for (const auto& entry : std::filesystem::directory_iterator(Path("log")))
      EXPECT_THAT(ReadFile(entry.path()), Not(HasSubstr("hunter2pwD"))) << spelling[0];
  }
}

TEST_F(HostileTargetsRunTest, ADamagedHistoryIsRestoredFromItsBackupOrStartedAnewAndSaysSo) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Run({"-NOGUI", Tree(), "-CSV", Path("o.csv"), "-SaveSettings"}).ExitCode, 0);
  ASSERT_EQ(ScansIn(Config("scanhistory.bak")), 2);

  Garble(Config("scanhistory.sqlite"));
  std::filesystem::remove(Config("scanhistory.sqlite-wal"));
  TRun restored = Run({"-NOGUI", Tree(), "-CSV", Path("o.csv")});
  EXPECT_EQ(restored.ExitCode, 0) << restored.Stderr;
  EXPECT_THAT(restored.Stderr, HasSubstr("was damaged"));
  EXPECT_THAT(restored.Stderr, HasSubstr("restored from its backup"));
  EXPECT_EQ(ScansIn(Config("scanhistory.sqlite")), 3) << "the backup's scans and this run's";
  EXPECT_TRUE(Exists(Config("scanhistory.sqlite.corrupt")));

  Garble(Config("scanhistory.sqlite"));
  std::filesystem::remove(Config("scanhistory.sqlite-wal"));
  Garble(Config("scanhistory.bak"));
  TRun anew = Run({"-NOGUI", Tree(), "-CSV", Path("o.csv")});
  EXPECT_EQ(anew.ExitCode, 0) << anew.Stderr;
  EXPECT_THAT(anew.Stderr, HasSubstr("A new history was started"));
  EXPECT_EQ(ScansIn(Config("scanhistory.sqlite")), 1);
  EXPECT_TRUE(Exists(Config("scanhistory.sqlite.corrupt1")));

  // A history that cannot be written at all is a scan that did not end well.
  std::filesystem::remove_all(Config());
  MakeFile("not-a-folder", "x");
  MakeFile("history.xml", "<?xml version=\"1.0\"?><GlobalOptions><ScanHistoryDatabase>" + Path("not-a-folder") +
                              "/scanhistory.sqlite</ScanHistoryDatabase></GlobalOptions>");
  TRun lost = Run({"-NOGUI", "-OPTIONS", Path("history.xml"), Tree(), "-CSV", Path("o.csv")});
  EXPECT_EQ(lost.ExitCode, 2) << lost.Stderr;
  EXPECT_THAT(lost.Stderr, HasSubstr("history"));
}

TEST_F(HostileTargetsRunTest, ASettingsSaveKilledAtAnyPointLeavesAWholeHistoryBackup) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Run({"-NOGUI", Tree(), "-CSV", Path("o.csv"), "-SaveSettings"}).ExitCode, 0);
  ASSERT_EQ(ScansIn(Config("scanhistory.bak")), 3);
  // How long a settings save takes here, then kills spread over that time.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({"-NOGUI", "-SaveSettings", "-MaximumThreads", "3"}).ExitCode, 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(ScansIn(Config("scanhistory.bak")), 3);
  for (int point = 1; point <= 12; ++point) {
    TChild child = Start({"-NOGUI", "-SaveSettings", "-MaximumThreads", std::to_string(2 + point % 3)});
    std::this_thread::sleep_for(span * point / 12);
    ::kill(child.Pid, SIGKILL);
    child.Wait();
    EXPECT_EQ(ScansIn(Config("scanhistory.bak")), 3) << "killed at " << point << "/12";
    EXPECT_EQ(ScansIn(Config("scanhistory.sqlite")), 3);
  }
}

TEST_F(HostileTargetsRunTest, AThreadCountOutOfRangeInAnOptionsFileIsBoundedAndSaid) {
  for (const char* value : {"99999999", "0", "-5"}) {
    MakeFile("threads.xml", std::string("<?xml version=\"1.0\"?><GlobalOptions><MaximumThreads>") + value +
                                "</MaximumThreads></GlobalOptions>");
    TRun run = Run({"-NOGUI", "-OPTIONS", Path("threads.xml"), Tree(), "-CSV", Path("o.csv")});
    EXPECT_EQ(run.ExitCode, 0) << value << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr(std::string("The value \"") + value + "\" is out of range for \"MaximumThreads\""));
  }
}

// A password written in a target that cannot be scanned stays out of the message that says so.
TEST_F(HostileTargetsRunTest, AFailedTargetsMessageLeavesItsPasswordOut) {
  // Loopback port 1, where nothing listens: no traffic leaves the machine.
  for (const char* target : {"ssh://alice:Pw-7s3cret@127.0.0.1:1/x", "https://alice:Pw-7s3cret@127.0.0.1:1/x"}) {
    TRun run = Run({"-NOGUI", target, "-CSV", Path("o.csv")});
    EXPECT_NE(run.ExitCode, 0) << target;
    EXPECT_THAT(run.Stderr, HasSubstr("alice@127.0.0.1:1/x")) << target;
    EXPECT_THAT(run.Stderr + run.Stdout, Not(HasSubstr("Pw-7s3cret"))) << target;
  }
}

TEST_F(HostileTargetsRunTest, ANetworkNameIsNoLocalPath) {
  // The loopback address, where no SMB server listens: no traffic leaves the machine.
  TRun run = Run({"-NOGUI", "\\\\127.0.0.1\\data", "-CSV", Path("o.csv")});
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  EXPECT_THAT(run.Stderr, HasSubstr("\\\\127.0.0.1\\data"));
  EXPECT_THAT(run.Stderr, Not(HasSubstr(fWork))) << "taken as a path below the current folder";
  EXPECT_FALSE(Exists(Path("o.csv")));
}

// A run killed while it writes leaves its temporary; the next run removes it, but never the
// temporary of a run that is still writing.
TEST_F(HostileTargetsRunTest, TheTemporaryOfAKilledRunIsRemovedAtTheNextStartAndThatOfARunningOneStays) {
  const std::string privateFolder = fRoot + "tmp/kiv-" + std::to_string(::geteuid()) + "/";
  // The files a run's notes name, read while the run holds them.
  auto noted = [&] {
    std::set<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder, ec))
      if (entry.path().filename().string().rfind("vm-", 0) == 0) {
        std::string text = ReadFile(entry.path().string());
        if (size_t line = text.find('\n'); line != std::string::npos && text.back() == '\n')
          paths.insert(text.substr(line + 1, text.size() - line - 2));
      }
    return paths;
  };
  // A run a failed expectation leaves waiting for its reader ends with the test.
  std::set<pid_t> waiting;
  struct TEndWaiting {
    std::set<pid_t>& Pids;
    ~TEndWaiting() {
      for (pid_t pid : Pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } endWaiting{waiting};
  auto waitFor = [&](TChild& pChild) {
    waiting.erase(pChild.Pid);
    return pChild.Wait();
  };
  // A database written in place into a FIFO waits, whole in its temporary, for a reader.
  auto startBlocked = [&](const std::string& pFifo, size_t pNotes) {
    EXPECT_EQ(::mkfifo(Path(pFifo).c_str(), 0600), 0);
    TChild child = Start({"-NOGUI", Tree(), "-SQLITE", Path(pFifo)});
    waiting.insert(child.Pid);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (noted().size() < pNotes && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return child;
  };
  TChild running = startBlocked("running.sqlite", 1);
  const std::set<std::string> first = noted();
  ASSERT_EQ(first.size(), 1u);
  const std::string live = *first.begin();
  TChild killed = startBlocked("killed.sqlite", 2);
  std::set<std::string> both = noted();
  ASSERT_EQ(both.size(), 2u);
  both.erase(live);
  const std::string stale = *both.begin();
  ::kill(killed.Pid, SIGKILL);
  EXPECT_EQ(waitFor(killed).ExitCode, 128 + SIGKILL);
  EXPECT_TRUE(Exists(stale));
  EXPECT_EQ(std::filesystem::path(stale).parent_path().string() + "/", privateFolder);

  TRun next = Run({"-NOGUI", Tree(), "-CSV", Path("o.csv")});
  EXPECT_EQ(next.ExitCode, 0);
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live));
  EXPECT_EQ(noted(), std::set<std::string>{live});

  // The running one still ends well, and takes its temporary with it.
  std::string database = ReadFile(Path("running.sqlite"));
  EXPECT_EQ(waitFor(running).ExitCode, 0);
  EXPECT_EQ(database.rfind("SQLite format 3", 0), 0u);
  EXPECT_FALSE(Exists(live));
  EXPECT_TRUE(noted().empty());
}

// Every output switch against a link another user (nobody) planted in a sticky folder that everyone
// may write, pointing at a private file of this user: the run refuses it, says so, and the file
// keeps its bytes and mode. The user's own link there is followed as before.
TEST_F(HostileTargetsRunTest, AnOutputThroughAnotherUsersLinkInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  constexpr uid_t other = 65534;
  std::filesystem::create_directories(Path("shared"));
  ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
  MakeFile("private/secret", "root's own bytes\n");
  ASSERT_EQ(::chmod(Path("private/secret").c_str(), 0600), 0);
  auto plant = [&](const std::string& pName, const std::string& pTarget, uid_t pOwner) {
    const std::string link = Path("shared/" + pName);
    ::unlink(link.c_str());
    EXPECT_EQ(::symlink(pTarget.c_str(), link.c_str()), 0);
    EXPECT_EQ(::lchown(link.c_str(), pOwner, pOwner), 0);
    return link;
  };
  // A refused export fails the run; the debug log is no part of its result and is only said.
  struct TOutput {
    const char* Switch;
    const char* Name;
    int ExitCode;
  };
  const TOutput outputs[] = {
      {"-CSV", "report.csv", 3},     {"-TEXT", "report.txt", 3},   {"-XML", "scan.xml", 3},
      {"-SQLITE", "scan.sqlite", 3}, {"-NCDU", "scan.json", 3},    {"-HTML", "report.html", 3},
      {"-EXPORTPATHSLIST", "paths.txt", 3}, {"-PIECHART", "pie.png", 3}, {"-DEBUGLOG", "debug.txt", 0},
      {"-SAVE", "saved.txt", 3},     {"-INDEXFILE", "index.sqlite", 3}, {"-XML", "scan.xml.zip", 3},
      {"-EXCEL", "report.xlsx", 3},  {"-PDF", "report.pdf", 3},  {"-BARCHART", "bar.png", 3},
      {"-TREEMAP", "treemap.png", 3}, {"-TREEMAP", "treemap.jpg", 3}, {"-TREEMAP", "treemap.gif", 3},
      {"-TOPFILESLIST", "top.csv", 3},
  };
  for (const TOutput& output : outputs) {
    SCOPED_TRACE(output.Switch);
    for (bool dangling : {false, true}) {
      const std::string link = plant(output.Name, dangling ? Path("private/made") : Path("private/secret"), other);
      std::filesystem::remove(Path("plain.csv"));
      TRun run = Run({"-NOGUI", Tree(), output.Switch, link, "-CSV", Path("plain.csv")});
      EXPECT_EQ(run.ExitCode, output.ExitCode) << run.Stderr;
      EXPECT_THAT(ReadFile(Path("plain.csv")), HasSubstr("/tree/a/")) << "the run's other exports are written";
      EXPECT_THAT(run.Stderr, HasSubstr("Refusing to write through the symbolic link \"" + link + "\""));
      EXPECT_EQ(ReadFile(Path("private/secret")), "root's own bytes\n");
      EXPECT_EQ(ModeOf(Path("private/secret")) & 07777, 0600u);
      EXPECT_FALSE(Exists(Path("private/made")));
      EXPECT_TRUE(S_ISLNK(ModeOf(link)));
    }
  }

  // The search's reports, against the same links.
  const std::pair<const char*, const char*> searches[] = {
      {"-CSV", "-EXPORTPATHSLIST"}, {"-TEXT", "-CSV"}, {"-EXPORTPATHSLIST", "-CSV"}};
  for (const auto& [output, besides] : searches) {
    SCOPED_TRACE(output);
    const std::string link = plant("found.txt", Path("private/secret"), other);
    std::filesystem::remove(Path("found.out"));
    TRun run = Run({"-SEARCH", "-NOGUI", "-SCAN", Tree(), "-FILTER", "*", output, link, besides, Path("found.out")});
    EXPECT_NE(run.ExitCode, 0) << run.Stderr;
    EXPECT_THAT(ReadFile(Path("found.out")), HasSubstr("x.txt")) << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr("Refusing to write through the symbolic link \"" + link + "\""));
    EXPECT_EQ(ReadFile(Path("private/secret")), "root's own bytes\n");
    EXPECT_EQ(ModeOf(Path("private/secret")) & 07777, 0600u);
  }

  // The file operations' log and undo script: each is refused and said, and the copy runs on
  // without it, as the prompt's default answer says.
  const std::string log = plant("op.log", Path("private/secret"), other);
  const std::string undo = plant("undo.sh", Path("private/made"), other);
  TRun copied = Run({"-SEARCH", "-NOGUI", "-SCAN", Tree(), "-FILTER", "*", "-COPY", Path("copied"), "-OPERATIONLOG",
                     log, "-UNDOSCRIPT", undo});
  EXPECT_EQ(copied.ExitCode, 0) << copied.Stderr;
  EXPECT_EQ(ReadFile(Path("copied/x.txt")), "hello\n");
  EXPECT_THAT(copied.Stderr, HasSubstr("Refusing to write through the symbolic link \"" + log + "\""));
  EXPECT_THAT(copied.Stderr, HasSubstr("Refusing to write through the symbolic link \"" + undo + "\""));
  EXPECT_EQ(ReadFile(Path("private/secret")), "root's own bytes\n");
  EXPECT_FALSE(Exists(Path("private/made")));

  // The user's own link in the same folder is followed, and the file it names written.
  const std::string own = plant("own.csv", Path("private/secret"), ::geteuid());
  TRun followed = Run({"-NOGUI", Tree(), "-CSV", own});
  EXPECT_EQ(followed.ExitCode, 0) << followed.Stderr;
  EXPECT_THAT(ReadFile(Path("private/secret")), HasSubstr("/tree/a/"));
  EXPECT_EQ(ModeOf(Path("private/secret")) & 07777, 0600u);
  EXPECT_TRUE(S_ISLNK(ModeOf(own)));

  // Standard output named as a file is written in place.
  TRun out = Run({"-NOGUI", Tree(), "-CSV", "/dev/stdout"});
  EXPECT_EQ(out.ExitCode, 0) << out.Stderr;
  EXPECT_THAT(out.Stdout, HasSubstr("/tree/a/"));
}

} // namespace
} // namespace kiv::runtest
