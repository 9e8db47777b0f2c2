// A scheduled task as cron starts it: the program with "-RUNTASK <id>" in cron's bare
// environment runs the task's own command line (an unattended scan with an export) and records
// the run beside the task.
#include "CommandLineRunSupport.h"
#include "Kiv.Test.Run.h"

#include <gmock/gmock.h>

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

} // namespace
} // namespace kiv::runtest
