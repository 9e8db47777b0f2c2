// A scheduled task as cron starts it: the program with "-RUNTASK <id>" in cron's bare
// environment runs the task's own command line (an unattended scan with an export) and records
// the run beside the task.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.Run.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;

class ScheduledTaskRunTest : public TProgramTest {
protected:
  // The task file where a run without XDG folders looks for it.
  std::string TaskFolder() const { return fRoot + "home/.local/share/Kiv Software/Vastmere/Tasks/"; }

  void WriteTask(const std::string& pId, const std::string& pArguments, bool pEnabled) {
    WriteTaskFile(TaskFolder(), pId, pArguments, pEnabled);
  }

  // cron's environment: HOME, LOGNAME, PATH and SHELL, and the sanitizers' settings of the test.
  // TMPDIR too, the test's own: without it the runs made their folder (and Qt's runtime folder)
  // in /tmp, outside everything the test removes.
  bool RunAsCron(const std::vector<std::string>& pArguments) {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + fRoot + "home", "LOGNAME=tester", "PATH=/usr/bin:/bin",
                                     "SHELL=/bin/sh", "TMPDIR=" + fRoot + "tmp"};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
    argv.push_back(VASTMERE_BINARY);
    argv.insert(argv.end(), pArguments.begin(), pArguments.end());
    return kiv::test::RunProgram(argv, fWork);
  }
};

TEST_F(ScheduledTaskRunTest, TheRunnerRunsTheTasksUnattendedScanWithItsExport) {
  MakeFile("my tree/a/x.txt", "hello\n");
  MakeFile("my tree/it's \"here\".txt", "hi\n");
  const std::string csv = Path("report 100%.csv");
  WriteTask("0123abcd", " -NOGUI -CSV \"" + csv + "\" -EXPAND 3 -SCAN \"" + Path("my tree") + "\"", true);
  ASSERT_TRUE(RunAsCron({"-RUNTASK", "0123abcd", "-NOW"}));
  const std::string text = ReadFile(csv);
  EXPECT_THAT(text, HasSubstr("/my tree/a/\""));
  const std::string state = ReadFile(TaskFolder() + "0123abcd.state");
  EXPECT_THAT(state, HasSubstr("HasRun=1\nExitCode=0\n"));
  EXPECT_THAT(state, ::testing::Not(HasSubstr("NextRun=0.0")));
  // A disabled task that cron would still start does nothing.
  std::filesystem::remove(csv);
  WriteTask("0123abcd", " -NOGUI -CSV \"" + csv + "\" -SCAN \"" + Path("my tree") + "\"", false);
  ASSERT_TRUE(RunAsCron({"-RUNTASK", "0123abcd"}));
  EXPECT_FALSE(Exists(csv));
}

// The run lock is the runner's while it lives: a lock file left behind, or held by a process that
// was killed, never keeps the task from its next run; only a living holder does.
TEST_F(ScheduledTaskRunTest, ATasksRunLockDiesWithItsHolder) {
  MakeFile("tree/a/x.txt", "hello\n");
  const std::string csv = Path("report.csv");
  // The program run with the test's XDG folders keeps its tasks there.
  const std::string tasks = fRoot + "data/Kiv Software/Vastmere/Tasks/";
  WriteTaskFile(tasks, "0123abce", " -NOGUI -CSV \"" + csv + "\" -SCAN \"" + Path("tree") + "\"", true);
  const std::string lock = tasks + "0123abce.lock";
  struct TCase {
    const char* Name;
    bool Held; // a living process holds the lock while the runner starts
    bool Runs;
  } cases[] = {
      {"a lock file nobody holds", false, true},
      {"a holder killed by SIGKILL", false, true},
      {"a living holder", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(csv);
    std::ofstream(lock) << "";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR);
      const char taken = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(pipe[1], &taken, 1);
      ::pause();
      _exit(0);
    }
    ASSERT_GT(holder, 0);
    char taken = 0;
    ASSERT_EQ(::read(pipe[0], &taken, 1), 1);
    ::close(pipe[0]);
    ::close(pipe[1]);
    ASSERT_EQ(taken, 'y');
    if (!c.Held) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    TRun run = Run({"-RUNTASK", "0123abce", "-NOW"});
    if (c.Held) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(Exists(csv), c.Runs) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("is running already") != std::string::npos, !c.Runs) << run.Stderr;
  }
}

} // namespace
} // namespace kiv::runtest
