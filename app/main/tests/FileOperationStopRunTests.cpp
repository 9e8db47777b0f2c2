// The search's file operation run as the program: a command line with a refused switch changes
// nothing, a scheduled task's hostile target stays a target, a URL's password is refused and
// never written, and SIGTERM or SIGINT stop a move between files with its log and undo script
// whole. Every case compares manifests of the trees before and after.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.Manifest.h"
#include "testsupport/Kiv.Test.Run.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace kiv::runtest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The contents of the regular files below the folders, wherever they are.
std::multiset<std::string> Contents(const std::vector<std::string>& pFolders) {
  std::multiset<std::string> contents;
  for (const std::string& folder : pFolders)
    if (fs::exists(folder))
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_regular_file()) contents.insert(ReadFile(entry.path()));
  return contents;
}

// A value as a task's stored command line quotes it: in double quotes, inner ones doubled.
std::string Stored(const std::string& pValue) {
  std::string quoted = "\"";
  for (char c : pValue) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

class FileOperationStopRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/a/b/y.txt", "notes\n");
    MakeFile("tree/keep.bin", "not found by the search\n");
  }
  std::string TaskFolder() const { return fRoot + "data/Kiv Software/Vastmere/Tasks/"; }
  void WriteTask(const std::string& pId, const std::string& pArguments) { WriteTaskFile(TaskFolder(), pId, pArguments, true); }
};

TEST_F(FileOperationStopRunTest, ACommandLineWithARefusedSwitchChangesNothing) {
  fs::create_directories(Path("out"));
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    const char* Said;
  } cases[] = {
      {"an unknown option", {"-MOVE", Path("out"), "-NoSuchOption", "3"}, "no file was changed"},
      {"two operations", {"-MOVE", Path("out"), "-DELETE"}, "Only one file operation can be given"},
      {"a move and the trash", {"-RECYCLE", "-COPY", Path("out")}, "Only one file operation can be given"},
      {"a name split off an old task's target", {"-MOVE", Path("out") + "/12", "vinyl\"", "-DELETE"}, "Only one file operation"},
      {"an unknown option before a delete", {"-NoSuchOption", "x", "-DELETE"}, "no file was changed"},
  };
  const auto before = test::ManifestOf(fWork);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args{"-SEARCH:Start", "-NOGUI", "-SCAN", Path("tree"), "-FILTER", "*.txt"};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    TRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 1) << run.Stderr;
    EXPECT_THAT(run.Stderr, HasSubstr(c.Said));
    EXPECT_EQ(test::ManifestOf(fWork), before);
  }
}

TEST_F(FileOperationStopRunTest, AScheduledTasksHostileTargetIsATargetAndNeverADelete) {
  const std::vector<std::string> targets = {"dest\" -DELETE \"x", "12\" vinyl", "it's", "$(touch PWNED)", "a;b", " blank ",
                                            "line\nbreak", "-DELETE", "\"q\"", "back\\slash"};
  int n = 0;
  for (const std::string& name : targets) {
    SCOPED_TRACE(name);
    const std::string id = "feed" + std::to_string(1000 + n++);
    fs::remove_all(Path("victims"));
    MakeFile("victims/v1.txt", "precious " + name);
    MakeFile("victims/sub/v2.txt", "more " + name);
    const std::string target = Path("targets/" + name);
    fs::create_directories(target);
    const auto contents = Contents({Path("victims")});
    // The arguments as the task editor writes them for "move the results to that folder".
    WriteTask(id, " -SEARCH:Start -MOVE " + Stored(target) + " -IFEXISTS " + Stored("KeepExisting") + " -NOGUI -FILTER " +
                      Stored("*.txt") + "  -SCAN " + Stored(Path("victims")));
    TRun run = Run({"-RUNTASK", id, "-NOW"});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(Contents({target}), contents) << "the results are in the target";
    EXPECT_TRUE(Contents({Path("victims")}).empty());
    EXPECT_FALSE(Exists(Path("PWNED")));
  }
  // A line stored before inner quotes were doubled splits into a delete: it is refused whole.
  MakeFile("victims/v1.txt", "precious");
  const auto before = test::ManifestOf(fWork);
  WriteTask("feed0001", " -SEARCH:Start -MOVE \"" + Path("dest") + "\" -DELETE \"x\" -IFEXISTS \"KeepExisting\" -NOGUI -FILTER \"*.txt\" -SCAN \"" +
                            Path("victims") + "\"");
  TRun run = Run({"-RUNTASK", "feed0001", "-NOW"});
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_EQ(test::ManifestOf(fWork), before);
}

TEST_F(FileOperationStopRunTest, AUrlPasswordIsRefusedAndNeverWritten) {
  const std::string secret = "Hunter2Secret";
  const auto before = test::ManifestOf(fWork);
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
  } cases[] = {
      {"copy", {"-COPY", "smb://bob:" + secret + "@127.0.0.1:4451/share/dir"}},
      {"move", {"-MOVE", "smb://bob:" + secret + "@127.0.0.1:4451/share/dir"}},
      {"scan", {"-SCAN", "smb://bob:" + secret + "@127.0.0.1:4451/share"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args{"-SEARCH:Start", "-NOGUI", "-SCAN", Path("tree"), "-FILTER", "*.txt"};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    for (const char* tail : {"-OPERATIONLOG", "-DEBUGLOG"}) args.insert(args.end(), {tail, fRoot + "logs/" + tail + ".txt"});
    TRun run = Run(args);
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_THAT(run.Stderr, HasSubstr("-USERNAME"));
    EXPECT_THAT(run.Stderr + run.Stdout, Not(HasSubstr(secret)));
    for (const char* log : {"-OPERATIONLOG", "-DEBUGLOG"})
      EXPECT_THAT(ReadFile(fRoot + "logs/" + log + ".txt"), Not(HasSubstr(secret))) << log;
    EXPECT_EQ(test::ManifestOf(fWork), before) << "a folder \"smb:\" was made, or a file moved";
  }
  // Without a password the URL is no folder here either: refused, no folder "smb:".
  TRun run = Run({"-SEARCH:Start", "-NOGUI", "-SCAN", Path("tree"), "-FILTER", "*.txt", "-COPY", "smb://bob@127.0.0.1:4451/share/dir"});
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_THAT(run.Stderr, HasSubstr("no local folder"));
  EXPECT_EQ(test::ManifestOf(fWork), before);
}

// Without a window, what an operation could not do is said on stderr as well as in its log.
TEST_F(FileOperationStopRunTest, EachFailureOfAnUnattendedOperationIsSaidOnStderr) {
  // A folder in the target where a result's name goes: that one file cannot be copied.
  fs::create_directories(Path("out/x.txt/inside"));
  const std::string log = fRoot + "logs/ops.txt";
  TRun run = Run({"-SEARCH:Start", "-NOGUI", "-SCAN", Path("tree"), "-FILTER", "*.txt", "-COPY", Path("out"), "-IFEXISTS",
                  "ReplaceExisting", "-OPERATIONLOG", log});
  EXPECT_EQ(run.ExitCode, 3) << run.Stderr;
  EXPECT_THAT(run.Stderr, HasSubstr(Path("tree/a/x.txt") + ": "));
  EXPECT_THAT(run.Stderr, Not(HasSubstr("y.txt")));
  EXPECT_EQ(ReadFile(Path("out/y.txt")), "notes\n");
  EXPECT_TRUE(fs::is_directory(Path("out/x.txt/inside")));
  EXPECT_EQ(ReadFile(Path("tree/a/x.txt")), "hello\n");
}

TEST_F(FileOperationStopRunTest, ASignalStopsAMoveBetweenFilesWithItsLogAndUndoScriptWhole) {
  struct TCase {
    int Signal;
    int ExitCode;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Signal);
    fs::remove_all(Path("big"));
    fs::remove_all(Path("out"));
    fs::remove_all(fRoot + "logs");
    for (int folder = 0; folder < 20; ++folder)
      for (int file = 0; file < 250; ++file)
        MakeFile("big/d" + std::to_string(folder) + "/d" + std::to_string(folder) + "f" + std::to_string(file) + ".txt",
                 "file " + std::to_string(folder) + "/" + std::to_string(file) + "\n");
    fs::create_directories(Path("out"));
    const auto contents = Contents({Path("big")});
    const std::string log = fRoot + "logs/ops.txt", undo = fRoot + "logs/undo.sh";
    TChild child = Start({"-SEARCH:Start", "-NOGUI", "-SCAN", Path("big"), "-FILTER", "*.txt", "-MOVE", Path("out"),
                          "-OPERATIONLOG", log, "-UNDOSCRIPT", undo});
    // The signal comes once the move has begun; the waits are guards, no measures.
    const auto start = std::chrono::steady_clock::now();
    while (ReadFile(log).find("Success") == std::string::npos && std::chrono::steady_clock::now() - start < std::chrono::minutes(3))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child.Pid, c.Signal);
    TRun run = child.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(3));
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Stderr;
    EXPECT_EQ(Contents({Path("big"), Path("out")}), contents) << "a file was lost or doubled";
    EXPECT_THAT(ReadFile(log), HasSubstr("Operation aborted by user."));
    ASSERT_THAT(ReadFile(undo), HasSubstr("# Undo Script completed"));
    // The script puts back every file the move took: the tree is whole again.
    ASSERT_TRUE(kiv::test::RunProgram({"dash", undo}, fWork)) << ReadFile(undo);
    EXPECT_EQ(Contents({Path("big")}), contents);
    EXPECT_TRUE(Contents({Path("out")}).empty());
  }
}

} // namespace
} // namespace kiv::runtest
