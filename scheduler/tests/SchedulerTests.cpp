// Scheduled tasks: the crontab block (through a stand-in "crontab" program that keeps the
// crontab in a file), the task XML, the schedule arithmetic the runner checks, and the runner
// itself starting a recording program from the task's argument list.
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.EventLog.h"
#include "platform/taskscheduler/Kiv.Platform.TaskScheduler.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "scheduler/Kiv.Scheduler.CommandLine.h"
#include "scheduler/Kiv.Scheduler.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.ThrowawayUser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program. It hands the test's environment on
// to the cron daemon started further down.
extern char** environ;

using namespace kiv;
using ::testing::HasSubstr;
using T = TTaskTriggerType;

namespace {

// Reads in binary, so that line ends and blanks can be compared byte for byte. A file that is
// missing or vanishes gives an empty string and no error; the /proc scan further down relies on
// that.
std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A crontab program in a temporary folder, its crontab in a file, a task folder and an
// autostart folder of its own; the environment points the program at them.
class ScheduledTasks : public ::testing::Test {
protected:
  // The title goes into the markers of the crontab block ("# BEGIN Vastmere tasks"), and the
  // variables have to stand before a test makes its TScheduler or runs a task.
  void SetUp() override {
    SetApplicationTitle("Vastmere");
    fCrontab = fDir.File("crontab.txt");
    // With -l the script prints the stored crontab, or fails with status 1 and a message when
    // there is none, which is how a user without a crontab looks. Otherwise it takes its first
    // argument as the file to install and copies it over the store.
    const std::string program = fDir.Write("crontab", "#!/bin/sh\n"
                                                      "store=\"$FAKE_CRONTAB\"\n"
                                                      "if [ \"$1\" = -l ]; then\n"
                                                      "  [ -f \"$store\" ] || { echo \"no crontab for $(id -un)\" >&2; exit 1; }\n"
                                                      "  cat \"$store\"; exit 0\n"
                                                      "fi\n"
                                                      "cp \"$1\" \"$store\"\n");
    ::chmod(program.c_str(), 0700);
    // The recording program: each argument on a line of its own, between markers.
    fRecorder = fDir.Write("recorder", "#!/bin/sh\n"
                                       "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > \"$RECORD_FILE\"\n"
                                       "exit 3\n");
    ::chmod(fRecorder.c_str(), 0700);
    // The one variable set here that a desktop session may already have, so its value is kept for
    // TearDown.
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) fConfigHome = config;
    setenv("KIV_CRONTAB", program.c_str(), 1);
    setenv("FAKE_CRONTAB", fCrontab.c_str(), 1);
    setenv("KIV_TASK_FOLDER", fDir.File("tasks").c_str(), 1);
    setenv("XDG_CONFIG_HOME", fDir.File("config").c_str(), 1);
    setenv("RECORD_FILE", fDir.File("record.txt").c_str(), 1);
    ::mkdir(fDir.File("tasks").c_str(), 0700);
  }
  void TearDown() override {
    for (const char* name : {"KIV_CRONTAB", "FAKE_CRONTAB", "KIV_TASK_FOLDER", "RECORD_FILE"}) unsetenv(name);
    // An empty saved value stands for a variable that was not set. Setting it to an empty string
    // would not restore that state.
    if (fConfigHome.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", fConfigHome.c_str(), 1);
  }

  // The task's command is the recorder, the same path the tests hand to TScheduler as its program.
  // The import test depends on this match. Account and password are empty, so the task belongs to
  // whoever runs the test.
  TTaskCreationParameters Parameters(const std::string& pName, const TTriggerOptions& pTrigger, const std::string& pArgs = " -NOGUI") {
    return TTaskCreationParameters::Create(pName, fRecorder, pArgs, pTrigger, "", "", TTaskRunLevel::NoAdmin);
  }

  test::TTempDir fDir{"kiv-sched"};
  std::string fCrontab, fRecorder, fConfigHome;
};

// After the time come the interval, the days of the month, the weeks of the month, the days of the
// week and the months, the last four as bit masks. 4095 has the twelve low bits set, one for each
// month; in the weekday mask 1 is Sunday, 2 Monday and 64 Saturday.
TTriggerOptions Daily(int pHour, int pMinute, uint32_t pInterval = 1) {
  return TTriggerOptions::Create(T::TASK_TIME_TRIGGER_DAILY, EncodeDate(2026, 12, 15), EncodeTime(pHour, pMinute, 0, 0), pInterval,
                                 0, 0, 0, 4095, 0, 0, 0);
}

} // namespace

TEST(CrontabBlock, CronAllowAndDenySayWhoMayHaveACrontab) {
  struct TCase {
    const char* Allow; // nullptr: no such file
    const char* Deny;
    const char* User;
    bool May;
  };
  // An existing cron.allow decides alone, so ann may although cron.deny names her too. Without it
  // cron.deny decides, and with neither file anybody may. Blanks around a name are ignored, names
  // count as a whole ("annie" does not bar ann), and root may even under an empty cron.allow.
  const TCase cases[] = {{nullptr, nullptr, "ann", true},        {nullptr, "bob\n", "ann", true},
                         {nullptr, "bob\n  ann \n", "ann", false}, {"bob\n", nullptr, "ann", false},
                         {"bob\nann\n", "ann\n", "ann", true},    {"", nullptr, "root", true},
                         {nullptr, "annie\n", "ann", true}};
  for (const TCase& c : cases) {
    // A new folder for each case, so that a file of the case before cannot decide this one.
    test::TTempDir dir("kiv-cronallow");
    // nullptr leaves the file out altogether, which is not the same as an empty file: an empty
    // cron.allow exists and names nobody.
    if (c.Allow) dir.Write("cron.allow", c.Allow);
    if (c.Deny) dir.Write("cron.deny", c.Deny);
    EXPECT_EQ(TCrontab::MayUse(c.User, dir.Path()), c.May)
        << c.User << " allow " << (c.Allow ? c.Allow : "(none)") << " deny " << (c.Deny ? c.Deny : "(none)");
  }
}

TEST(CrontabBlock, ReplacesOnlyItsBlockAndRefusesWhatItDidNotWrite) {
  SetApplicationTitle("Vastmere");
  const std::string block = "# BEGIN Vastmere tasks\n0 8 * * * 'v' -RUNTASK a\n# END\n";
  // The cases cover an empty crontab, a last line without a line break (one is added before the
  // block), a block replaced in place between foreign lines, a block removed with its markers when
  // there are no lines, and CR LF line ends that stay as they are.
  struct TCase {
    const char* Before;
    std::vector<std::string> Lines;
    std::string After;
  } cases[] = {
      {"", {"0 8 * * * 'v' -RUNTASK a"}, block},
      {"MAILTO=x\n@hourly  do-this   # mine", {"0 8 * * * 'v' -RUNTASK a"}, "MAILTO=x\n@hourly  do-this   # mine\n" + block},
      {"a\n# BEGIN Vastmere tasks\nold\n# END\n\tb \n", {"0 8 * * * 'v' -RUNTASK a"}, "a\n" + block + "\tb \n"},
      {"a\n# BEGIN Vastmere tasks\nold\n# END\nb", {}, "a\nb"},
      {"a\r\nb\r\n", {}, "a\r\nb\r\n"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TCrontab::ReplaceBlock(c.Before, c.Lines), c.After) << c.Before;
    // Without lines there is no block in the result to read back.
    if (!c.Lines.empty()) {
      EXPECT_EQ(TCrontab::BlockLines(c.After), c.Lines);
    }
  }
  // A start marker without its end leaves open where the user's own lines go on, and two blocks
  // leave open which one counts. Both are refused with an exception, so nothing of the user's is
  // cut away.
  EXPECT_THROW(TCrontab::ReplaceBlock("# BEGIN Vastmere tasks\nx\n", {"y"}), EConvertError);
  EXPECT_THROW(TCrontab::ReplaceBlock("# BEGIN Vastmere tasks\n# END\n# BEGIN Vastmere tasks\n# END\n", {}), EConvertError);
  // The shell that cron starts sees the program's path as one word; "%" would end the command.
  EXPECT_EQ(TCrontab::QuoteCommandWord("/opt/it's 100%/vastmere"), "'/opt/it'\\''s 100'\\%'/vastmere'");
}

TEST_F(ScheduledTasks, EachChangeLeavesExactlyTheBlockAndOtherLinesByteForByte) {
  // Double blanks, an empty value and percent signs are there on purpose: parsing and rewriting
  // these lines would change them, while copying them does not.
  const std::string others = "# mine\nMAILTO=\"\"\n*/5 * * * * /usr/bin/true  %  keep\n";
  std::ofstream(fCrontab, std::ios::binary) << others;
  TScheduler scheduler(fRecorder);
  Ref<IScheduledTask> first = scheduler.CreateTask(Parameters("Nightly", Daily(23, 30)));
  // The weekday mask 2 | 64 is Monday and Saturday, which cron writes as 1,6. The interval of two
  // weeks does not show in the cron fields expected below; the runner checks it when cron starts
  // it.
  Ref<IScheduledTask> second = scheduler.CreateTask(Parameters("Weekly \"x\" 'y'", TTriggerOptions::Create(T::TASK_TIME_TRIGGER_WEEKLY,
      EncodeDate(2026, 12, 15), EncodeTime(8, 5, 0, 0), 2, 0, 0, 2 | 64, 4095, 0, 0, 0)));
  // Builds the whole expected file: the foreign lines untouched, followed by one fresh block.
  // Comparing it with the real file catches stray blank lines and a second block as well.
  auto blockFor = [&](std::vector<std::string> pLines) { return others + TCrontab::ReplaceBlock("", pLines); };
  // What follows the five time fields in each line: the settings the runner needs in cron's bare
  // environment, then the program quoted for the shell.
  const std::string program = TScheduler::CronEnvironment() + TCrontab::QuoteCommandWord(fRecorder);
  std::vector<std::string> ids;
  for (const Ref<IScheduledTask>& task : scheduler.GetTasks()) ids.push_back(task->GetName());
  EXPECT_THAT(ids, ::testing::UnorderedElementsAre("Nightly", "Weekly \"x\" 'y'"));
  const std::string text = ReadFile(fCrontab);
  const std::vector<std::string> lines = TCrontab::BlockLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text, blockFor(lines));
  for (const std::string& line : lines) {
    // The order of the two lines in the block is left open, so each line may match either
    // schedule.
    EXPECT_TRUE(line.rfind("30 23 * * * " + program + " -RUNTASK ", 0) == 0 || line.rfind("5 8 * * 1,6 " + program + " -RUNTASK ", 0) == 0)
        << line;
    // Only the program, the switch and an id: nothing of the task's command line or name.
    EXPECT_THAT(line, ::testing::Not(HasSubstr("NOGUI")));
  }

  // Disabling takes the line out of the crontab but keeps the task, which is still found below,
  // there by a name in other case, and reads as disabled.
  first->SetEnabled(false);
  std::vector<std::string> afterDisable = TCrontab::BlockLines(ReadFile(fCrontab));
  ASSERT_EQ(afterDisable.size(), 1u);
  EXPECT_THAT(afterDisable[0], HasSubstr(" 8 * * 1,6 "));
  EXPECT_EQ(ReadFile(fCrontab), blockFor(afterDisable));
  EXPECT_EQ(scheduler.FindTask("nightly")->GetStateText(), "Disabled");

  scheduler.DeleteTask("Weekly \"x\" 'y'");
  // One task is disabled and the other deleted, so no line is left. The markers must go too, which
  // brings the file back to its first bytes.
  EXPECT_EQ(ReadFile(fCrontab), others);
  EXPECT_EQ(scheduler.GetTasks().size(), 1u);
  // Names are compared without regard to case, and a disabled task still holds its name.
  EXPECT_THROW(scheduler.CreateTask(Parameters("NIGHTLY", Daily(1, 0))), EOleSysError);
  first->SetEnabled(true);
  EXPECT_EQ(TCrontab::BlockLines(ReadFile(fCrontab)).size(), 1u);

  // A system-start task is an @reboot line; a log-on task an autostart entry and no line.
  scheduler.CreateTask(Parameters("Boot", TTriggerOptions::Create(T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART, EncodeDate(2026, 1, 1), 0, 0, 0, 0, 0, 0, 0, 0, 0)));
  Ref<IScheduledTask> logon = scheduler.CreateTask(
      Parameters("Logon", TTriggerOptions::Create(T::TASK_EVENT_TRIGGER_AT_LOGON, EncodeDate(2026, 1, 1), 0, 0, 0, 0, 0, 0, 0, 0, 0)));
  const std::vector<std::string> withBoot = TCrontab::BlockLines(ReadFile(fCrontab));
  // The two lines are those of Nightly, enabled again above, and Boot. Logon adds none.
  ASSERT_EQ(withBoot.size(), 2u);
  EXPECT_EQ(std::count_if(withBoot.begin(), withBoot.end(), [](const std::string& l) { return l.rfind("@reboot ", 0) == 0; }), 1);
  std::vector<std::string> autostart;
  for (const auto& entry : std::filesystem::directory_iterator(fDir.File("config/autostart"))) autostart.push_back(ReadFile(entry.path()));
  ASSERT_EQ(autostart.size(), 1u);
  EXPECT_THAT(autostart[0], HasSubstr("Exec=\"" + fRecorder + "\" \"-RUNTASK\""));
  // Disabling a log-on task removes its autostart entry, as it removes the crontab line of a timed
  // one.
  logon->SetEnabled(false);
  EXPECT_TRUE(std::filesystem::is_empty(fDir.File("config/autostart")));
  // An idle trigger is refused when the task is created, so no task is stored that would not
  // start.
  EXPECT_THROW(scheduler.CreateTask(Parameters("Idle", TTriggerOptions::Create(T::TASK_EVENT_TRIGGER_ON_IDLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))),
               ENotSupportedException);
}

TEST_F(ScheduledTasks, AFailedCrontabLeavesNoTaskBehind) {
  // A program that cannot be started makes the crontab step fail. The task must then not stay in
  // the list, where it would look scheduled although nothing fires it.
  setenv("KIV_CRONTAB", "/nonexistent/crontab", 1);
  TScheduler scheduler(fRecorder);
  EXPECT_THROW(scheduler.CreateTask(Parameters("Nightly", Daily(1, 0))), EOSError);
  EXPECT_TRUE(scheduler.GetTasks().empty());
}

TEST_F(ScheduledTasks, TheRunnerStartsTheArgumentListAndRecordsTheRun) {
  TScheduler scheduler(fRecorder);
  // Values with a quote, a percent sign, an apostrophe and a line break, and a blank.
  TTaskSettings settings;
  settings.Export(TTaskExport::Text).Checked = true;
  settings.Export(TTaskExport::Text).Path = "/r/it's 100% \"done\".txt";
  settings.TitleChecked = true;
  settings.Title = "line one\nline two";
  // The joined paths travel as one string inside the command line and have to come apart again as
  // two arguments, one with a blank and one with quotes.
  settings.ScanPaths = TTaskCommandLine::JoinPaths({"/data/a b", "/data/\"q\""});
  const std::string commandLine = TTaskCommandLine::Build(settings, TScheduleDialogMode::VastmereMain);
  Ref<IScheduledTask> task = scheduler.CreateTask(Parameters("Run", Daily(3, 0), commandLine));
  // A value of its own tells a task that has not run from one that ended with exit code 0.
  EXPECT_EQ(task->GetLastTaskResult(), kTaskHasNotRun);
  std::string id;
  // The id is the file name of the task's XML without its extension. The extension is checked
  // because the runner keeps a .state file in the same folder.
  for (const auto& entry : std::filesystem::directory_iterator(fDir.File("tasks")))
    if (entry.path().extension() == ".xml") id = entry.path().stem();
  ASSERT_FALSE(id.empty());
  std::vector<std::string> logged;
  TWindowsEventLog::SetWriter([&](int, const std::string&, const std::string& pText) { logged.push_back(pText); });
  // true starts the task whatever its schedule says. The return value is the exit code of the
  // program, and the recorder ends with 3.
  EXPECT_EQ(TTaskRunner::Run(id, true), 3);
  // The writer refers to a local vector and must not outlive this test.
  TWindowsEventLog::SetWriter(nullptr);
  EXPECT_THAT(logged, ::testing::ElementsAre("The scheduled task \"Run\" ended: Exit code 3\n(Version: " +
                                             TProductInfo::GetFileVersion() + ")"));
  const std::string record = ReadFile(fDir.File("record.txt"));
  // The recorder puts each argument between angle brackets, so a title with a line break inside
  // one pair proves that it arrived as one argument and was not split.
  EXPECT_THAT(record, HasSubstr("<-EXPORTTITLE>\n<line one\nline two>\n"));
  EXPECT_THAT(record, HasSubstr("<-TEXT>\n</r/it's 100% \"done\".txt>\n"));
  EXPECT_THAT(record, HasSubstr("<-SCAN>\n</data/a b>\n</data/\"q\">\n"));
  EXPECT_EQ(scheduler.FindTask("Run")->GetLastTaskResult(), 3);
  EXPECT_EQ(TaskResultText(3), "Exit code 3");
  // Not due (03:00 of a day that is not now, or a disabled task): nothing runs.
  std::filesystem::remove(fDir.File("record.txt"));
  task->SetEnabled(false);
  // With false the runner asks whether the task is enabled and due. When it is not, it returns 0,
  // because a start by cron that finds nothing to do is no failure.
  EXPECT_EQ(TTaskRunner::Run(id, false), 0);
  EXPECT_FALSE(std::filesystem::exists(fDir.File("record.txt")));
  // An id that is really a path and an id without a task both end with 2, before any program is
  // started.
  EXPECT_EQ(TTaskRunner::Run("../x", true), 2);
  EXPECT_EQ(TTaskRunner::Run("nosuchtask", true), 2);
}

// Cron starts the line with nothing but HOME, PATH and a shell: a user whose settings and data
// lie elsewhere still has the task found and run.
TEST_F(ScheduledTasks, TheCrontabLineFindsTheTaskOfCustomFoldersInAnEmptyEnvironment) {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Copied at once, because a later setenv may invalidate the pointer that getenv gave.
  const std::string dataHome = data ? data : "";
  // With the fixture's task folder out of the way, the folder follows from XDG_DATA_HOME, and the
  // crontab line has to carry that value to the runner.
  unsetenv("KIV_TASK_FOLDER");
  // The blank and the apostrophes make the folder depend on correct quoting in the line.
  setenv("XDG_DATA_HOME", fDir.File("my data 'x'").c_str(), 1);
  setenv("XDG_CONFIG_HOME", fDir.File("my config").c_str(), 1);
  // One program plays both parts: cron's line starts it as the runner, and the task starts it
  // again with -RECORD to write down its arguments.
  const std::string runner = KIV_TASK_RUNNER_STUB, record = fDir.File("fired by cron.txt");
  TScheduler scheduler(runner);
  scheduler.CreateTask(TTaskCreationParameters::Create("Elsewhere", runner, " -RECORD \"" + record + "\"", Daily(3, 0),
                                                       "", "", TTaskRunLevel::NoAdmin));
  const std::vector<std::string> lines = TCrontab::BlockLines(ReadFile(fCrontab));
  ASSERT_EQ(lines.size(), 1u);
  // The command after the five time fields, as cron hands it to the shell ("\%" is a "%").
  std::string command = lines[0];
  // Each pass cuts one field and the blank after it. "0 3 * * * XDG_..." loses 0, 3 and the three
  // stars, and the command is left.
  for (int field = 0; field < 5; ++field) command.erase(0, command.find(' ') + 1);
  for (size_t at; (at = command.find("\\%")) != std::string::npos;) command.erase(at, 1);
  EXPECT_THAT(command, HasSubstr("XDG_DATA_HOME="));
  const char* home = std::getenv("HOME");
  // env -i clears everything inherited, so just HOME and PATH remain, as under cron. -NOW at the
  // end makes the task run although it is not 03:00.
  const TProgramResult run = RunProgram({"env", "-i", std::string("HOME=") + (home ? home : "/nonexistent"),
                                         "PATH=/usr/bin:/bin", "/bin/sh", "-c", command + " -NOW"});
  if (data) setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(run.ExitCode, 3) << command << "\n" << run.Errors;
  EXPECT_THAT(run.Errors, ::testing::Not(HasSubstr("cannot be read")));
  EXPECT_THAT(ReadFile(record), HasSubstr("<-RECORD>\n"));
}

TEST_F(ScheduledTasks, ImportTakesOnlyTasksOfThisProgram) {
  TScheduler scheduler(fRecorder);
  Ref<IScheduledTask> task = scheduler.CreateTask(Parameters("Original", Daily(6, 0)));
  const std::string xml = task->GetXml();
  // The name comes from the parameters; the empty command, arguments and trigger are filled from
  // the XML, as the next two checks show.
  Ref<IScheduledTask> copy = scheduler.ImportTask(xml, TTaskCreationParameters::Create("Copy", "", "", {}, "", "", TTaskRunLevel::NoAdmin));
  EXPECT_EQ(copy->GetParameters(), " -NOGUI");
  EXPECT_EQ(copy->GetTriggerDescription(), task->GetTriggerDescription());
  EXPECT_THROW(scheduler.ImportTask(xml, TTaskCreationParameters::Create("Copy", "", "", {}, "", "", TTaskRunLevel::NoAdmin)),
               EOleSysError);
  // Swaps the program in the XML for another one. The import must refuse it, since a task file may
  // start this program and no other.
  std::string other = xml;
  other.replace(other.find(fRecorder), fRecorder.size(), "/bin/rm");
  EXPECT_THROW(scheduler.ImportTask(other, TTaskCreationParameters::Create("Other", "", "", {}, "", "", TTaskRunLevel::NoAdmin)),
               EConvertError);
  // The original and one copy: neither refused import left a task behind.
  EXPECT_EQ(scheduler.GetTasks().size(), 2u);
}

TEST(TaskXml, EveryScheduleRoundTripsAndIsDescribed) {
  const TDateTime date = EncodeDate(2026, 12, 15), time = EncodeTime(8, 0, 0, 0);
  // nullptr means that the description is not compared in the loop. An empty string is compared,
  // so the system-start trigger must describe itself with no text.
  struct TCase {
    TTriggerOptions Trigger;
    const char* Description;
  } cases[] = {
      {TTriggerOptions::Create(T::TASK_TIME_TRIGGER_DAILY, date, time, 1, 0, 0, 0, 4095, 0, 0, 0), "At 08:00 every day"},
      {TTriggerOptions::Create(T::TASK_TIME_TRIGGER_DAILY, date, time, 3, 0, 0, 0, 4095, 0, 0, 0), "At 08:00 every 3 days"},
      {TTriggerOptions::Create(T::TASK_TIME_TRIGGER_WEEKLY, date, time, 2, 0, 0, 1 | 2, 4095, 0, 0, 0), "Weekly at 08:00 every Monday, Sunday"},
      {TTriggerOptions::Create(T::TASK_TIME_TRIGGER_MONTHLYDATE, date, time, 1, 1 | 4, 0, 0, 1 | 2048, 0, 0, 0),
       "At 08:00 on day 1, 3 of January, December"},
      {TTriggerOptions::Create(T::TASK_TIME_TRIGGER_MONTHLYDOW, date, time, 1, 0, 1 | 16, 4, 4095, 0, 0, 0), nullptr},
      {TTriggerOptions::Create(T::TASK_TIME_TRIGGER_ONCE, date, time, 1, 0, 0, 0, 0, 0, 0, 0), nullptr},
      {TTriggerOptions::Create(T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART, date, time, 1, 0, 0, 0, 0, 0, 0, 0), ""},
  };
  // The descriptions contain times, so the locale is fixed; otherwise "08:00" would depend on the
  // machine.
  SetLocaleFormatSettings(ReadLocaleFormatSettings("C"));
  for (const TCase& c : cases) {
    TTaskDefinition d;
    d.Name = "n";
    d.Command = "/usr/bin/vastmere";
    // Markup characters, a trailing blank and CR LF: an XML reader turns a raw CR LF into LF, so
    // the arguments come back unchanged only if the writer escapes them.
    d.Arguments = " -TEXT \"a&b<c>\" \r\n";
    d.ActionCount = 1;
    TTriggerOptions withRepetition = c.Trigger;
    // A repetition of 15 minutes goes in and 0 is expected back, while the rest of the schedule
    // survives the round trip.
    withRepetition.MinutesInterval = 15;
    TScheduler::SetTrigger(d, withRepetition);
    const TTaskDefinition back = TTaskDefinition::FromXml(d.ToXml());
    EXPECT_EQ(back.Arguments, d.Arguments);
    ASSERT_EQ(back.TriggerTypes.size(), 1u);
    const TTriggerOptions& o = back.Trigger;
    EXPECT_EQ(o.TriggerType, c.Trigger.TriggerType);
    // Compared in whole milliseconds, because a date and time held as a floating-point number can
    // differ in its last digits after passing through text.
    EXPECT_EQ(DateTimeToMSecs(o.Start()), DateTimeToMSecs(c.Trigger.Start()));
    EXPECT_EQ(o.TriggerDaysOfWeek, c.Trigger.TriggerDaysOfWeek);
    EXPECT_EQ(o.TriggerWeeksOfMonth, c.Trigger.TriggerWeeksOfMonth);
    EXPECT_EQ(o.TriggerDaysOfMonth, c.Trigger.TriggerDaysOfMonth);
    EXPECT_EQ(o.MinutesInterval, 0u);
    if (c.Description) {
      EXPECT_EQ(o.ToString(), c.Description);
    }
  }
  // The week mask is 1 | 16, and 16 stands for the last week of the month.
  EXPECT_THAT(cases[4].Trigger.ToString(), HasSubstr("Last"));
  EXPECT_EQ(TriggerTypeToKey(T::TASK_TIME_TRIGGER_MONTHLYDOW), "monthly_dow");
  EXPECT_THROW(TriggerTypeToKey(static_cast<T>(8)), EUnknownEnumException);
  // Two actions, one of them without a command, and no trigger: the text is read without an
  // exception, but HasProgramAction says that it does not describe a program to run.
  const TTaskDefinition none = TTaskDefinition::FromXml("<Task><Actions><Exec><Command>x</Command></Exec><Exec/></Actions></Task>");
  EXPECT_TRUE(none.TriggerTypes.empty());
  EXPECT_FALSE(none.HasProgramAction());
  EXPECT_THROW(TTaskDefinition::FromXml("<nothing"), EConvertError);
}

TEST(TaskSchedule, TheRunnerChecksWhatCronCannotSay) {
  const TDateTime start = EncodeDate(2026, 12, 15) /* a Tuesday */, at8 = EncodeTime(8, 0, 0, 0);
  // The 0 sets no limit on the schedule; the check near the end of this test passes a date there
  // instead.
  auto due = [&](const TTriggerOptions& pTrigger, int pYear, int pMonth, int pDay, int pHour = 8) {
    return TTaskSchedule::IsDue(pTrigger, 0, EncodeDate(pYear, pMonth, pDay) + EncodeTime(pHour, 0, 0, 0));
  };
  // Days count from the start: the 15th is day 0 and the 18th day 3, so both are due, while the
  // 16th is day 1. The 14th, and 07:00 on the 15th, lie before the start.
  const TTriggerOptions every3 = TTriggerOptions::Create(T::TASK_TIME_TRIGGER_DAILY, start, at8, 3, 0, 0, 0, 4095, 0, 0, 0);
  EXPECT_FALSE(due(every3, 2026, 12, 14));
  EXPECT_TRUE(due(every3, 2026, 12, 15));
  EXPECT_FALSE(due(every3, 2026, 12, 16));
  EXPECT_TRUE(due(every3, 2026, 12, 18));
  EXPECT_FALSE(due(every3, 2026, 12, 15, 7));
  // Weeks count from the week of the start, and the mask 2 is Monday. Monday the 21st lies one
  // week on and is skipped; Monday the 28th lies two weeks on and is due.
  const TTriggerOptions fortnightly = TTriggerOptions::Create(T::TASK_TIME_TRIGGER_WEEKLY, start, at8, 2, 0, 0, 2, 4095, 0, 0, 0);
  EXPECT_FALSE(due(fortnightly, 2026, 12, 14)); // before the start
  EXPECT_FALSE(due(fortnightly, 2026, 12, 21));
  EXPECT_TRUE(due(fortnightly, 2026, 12, 28));
  EXPECT_FALSE(due(fortnightly, 2026, 12, 29)); // a Tuesday
  // Week mask 16 is the last week and day mask 32 is Friday. In December 2026 the 18th is a Friday
  // with another one after it, so the 25th is the one that counts.
  const TTriggerOptions lastFriday = TTriggerOptions::Create(T::TASK_TIME_TRIGGER_MONTHLYDOW, start, at8, 1, 0, 16, 32, 4095, 0, 0, 0);
  EXPECT_FALSE(due(lastFriday, 2026, 12, 18));
  EXPECT_TRUE(due(lastFriday, 2026, 12, 25));
  EXPECT_TRUE(due(lastFriday, 2027, 1, 29));
  // The cron fields name each Friday of each month, since they have no way to say "the last". The
  // runner drops the other Fridays through IsDue.
  EXPECT_EQ(TTaskSchedule::CronFields(lastFriday), "0 8 * 1,2,3,4,5,6,7,8,9,10,11,12 5");
  const TTriggerOptions once = TTriggerOptions::Create(T::TASK_TIME_TRIGGER_ONCE, start, at8, 1, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(due(once, 2026, 12, 15));
  EXPECT_FALSE(due(once, 2027, 12, 15));
  // Cron fields have no year, so this line fires again each 15 December. The check for 2027 above
  // is what keeps the task to a single run.
  EXPECT_EQ(TTaskSchedule::CronFields(once), "0 8 15 12 *");
  // Bit 31 means the last day of the month, whatever its number: 28 February 2027 is due and 28
  // March is not.
  const TTriggerOptions lastDay = TTriggerOptions::Create(T::TASK_TIME_TRIGGER_MONTHLYDATE, start, at8, 1, 1u << 31, 0, 0, 4095, 0, 0, 0);
  EXPECT_TRUE(due(lastDay, 2027, 2, 28));
  EXPECT_FALSE(due(lastDay, 2027, 3, 28));
  EXPECT_EQ(TTaskSchedule::NextRun(lastDay, 0, EncodeDate(2027, 2, 1)), EncodeDate(2027, 2, 28) + at8);
  // Asked at 09:00 on the 15th, after that day's 08:00 has passed, so the answer is three days
  // later.
  EXPECT_EQ(TTaskSchedule::NextRun(every3, 0, EncodeDate(2026, 12, 15) + EncodeTime(9, 0, 0, 0)), EncodeDate(2026, 12, 18) + at8);
  // The 21st is six days after the start and would be due by the count of three. The date given as
  // second argument, the 20th, rules it out.
  EXPECT_FALSE(TTaskSchedule::IsDue(every3, EncodeDate(2026, 12, 20), EncodeDate(2026, 12, 21) + at8));
  // 0 says that there is no further run.
  EXPECT_EQ(TTaskSchedule::NextRun(once, 0, EncodeDate(2026, 12, 16)), 0);
}

TEST_F(ScheduledTasks, ARunningTaskRunsOnceShowsAsRunningAndStopEndsItsProgram) {
  // exec replaces the shell with sleep, so there is one process, and a signal sent to it ends the
  // program itself and does not leave sleep behind.
  const std::string sleeper = fDir.Write("sleeper", "#!/bin/sh\nexec sleep 60\n");
  ::chmod(sleeper.c_str(), 0700);
  TScheduler scheduler(sleeper);
  scheduler.CreateTask(TTaskCreationParameters::Create("Long", sleeper, " -NOGUI", Daily(1, 0), "", "", TTaskRunLevel::NoAdmin));
  std::string id;
  for (const auto& entry : std::filesystem::directory_iterator(fDir.File("tasks")))
    if (entry.path().extension() == ".xml") id = entry.path().stem();
  // Written by the runner thread and read after the join, so it needs no lock.
  int result = -1;
  // Run returns when the program has ended, here up to 60 seconds later, so it gets a thread of
  // its own while this one looks at the task from outside.
  std::thread runner([&] { result = TTaskRunner::Run(id, true); });
  Ref<IScheduledTask> task = scheduler.FindTask("Long");
  // The runner holds the task while its program runs.
  for (int i = 0; i < 500 && !(task->GetIsRunning() && TTaskState::Read(fDir.File("tasks/" + id + ".state")).Pid > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop before this gives the runner up to 5 seconds to hold the task and to write the
  // program's process id into the state file. Both are waited for, because a task can be held a
  // moment before its program exists.
  ASSERT_TRUE(task->GetIsRunning());
  EXPECT_EQ(task->GetStateText(), "Running");
  EXPECT_EQ(task->GetLastTaskResult(), kTaskIsRunning);
  // A second start while it runs does nothing.
  EXPECT_EQ(TTaskRunner::Run(id, true), 0);
  task->Stop();
  runner.join();
  // A program ended by a signal gives 128 plus the signal's number, as in a shell: 128 + 15 = 143.
  EXPECT_EQ(result, 128 + SIGTERM);
  EXPECT_FALSE(task->GetIsRunning());
  EXPECT_EQ(TaskResultText(task->GetLastTaskResult()), "Ended by signal 15");
}

namespace {

// The only id in the task folder.
std::string OnlyTaskId(const std::string& pFolder) {
  std::string id;
  for (const auto& entry : std::filesystem::directory_iterator(pFolder))
    if (entry.path().extension() == ".xml") id = entry.path().stem();
  return id;
}

// "cron -f" as a child for the object's lifetime, unless a cron daemon runs already. Its files in
// /run that were not there before go with it; cron's reboot mark, made first, keeps it from
// running any "@reboot" line of the machine.
class TOwnCron {
public:
  TOwnCron() {
    // Leaves the process id at -1 and both flags false, so the destructor touches neither the
    // running daemon nor its files.
    if (TCrontab::DaemonRunning()) return;
    // Both files have to be looked for before the spawn, since cron creates its pid file itself
    // and it could not be told apart afterwards.
    fOwnMark = !std::filesystem::exists("/run/crond.reboot");
    fOwnPidFile = !std::filesystem::exists("/run/crond.pid");
    if (fOwnMark) std::ofstream("/run/crond.reboot").close();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new process group under its own id. The destructor can then
    // signal cron and its children together without hitting the test program.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>("cron"), const_cast<char*>("-f"), nullptr};
    // posix_spawn returns the error as its value, and the id is not to be relied on after a
    // failure. -1 tells the destructor that there is nothing to end.
    if (posix_spawn(&fPid, "/usr/sbin/cron", &actions, &attributes, argv, environ) != 0) fPid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TOwnCron() {
    if (fPid > 0) {
      // cron's child of a job ends after the job; ended earlier, it would be left behind.
      for (int i = 0; i < 100 && HasChildren(fPid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(-fPid, SIGTERM);
      ::waitpid(fPid, nullptr, 0);
    }
    // After the waitpid, so that cron is gone and does not need its files any more.
    if (fOwnMark) std::filesystem::remove("/run/crond.reboot");
    if (fOwnPidFile) std::filesystem::remove("/run/crond.pid");
  }
  // A copy would signal the same process group and remove the same files a second time.
  TOwnCron(const TOwnCron&) = delete;
  TOwnCron& operator=(const TOwnCron&) = delete;

private:
  // Looks through /proc for a process whose parent is the given one. A process that ends during
  // the scan reads as an empty stat and is passed over.
  static bool HasChildren(pid_t pParent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = ReadFile(entry.path().string() + "/stat");
      // The program name in parentheses may itself hold blanks and parentheses, so the fields are
      // counted from the last one. In "812 (a) b) S 1" the text after it is "S 1": the state, then
      // the parent's id.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 2));
      std::string state;
      long parent = 0;
      fields >> state >> parent;
      if (parent == pParent) return true;
    }
    return false;
  }

  pid_t fPid = -1;
  bool fOwnMark = false, fOwnPidFile = false;
};

} // namespace

TEST_F(ScheduledTasks, AnotherAccountIsTakenOnlyFromRootWithItsPasswordAndTheTaskRunsAsIt) {
  test::TThrowawayUser user("kivtask", "Task-Pass1");
  // Without a throwaway account nothing here can be tested, and the skip tells why.
  if (user.Name().empty()) GTEST_SKIP() << user.Why();
  struct TCase {
    std::string User, Password;
    uint32_t Code;
  };
  // No account and root need no password, because the test itself runs as root. A host name before
  // the account is accepted. A wrong or empty password for another account gives 1326, and an
  // account that does not exist gives 1332.
  const TCase cases[] = {{"", "", 0},
                         {"root", "", 0},
                         {user.Name(), "Task-Pass1", 0},
                         {"THISHOST\\" + user.Name(), "Task-Pass1", 0},
                         {user.Name(), "wrong", 1326},
                         {user.Name(), "", 1326},
                         {"nosuchkivaccount", "x", 1332}};
  for (const TCase& c : cases) EXPECT_EQ(TScheduler::CheckAccount(c.User, c.Password), c.Code) << c.User << " " << c.Password;
  // What the task's program records: whom it runs as, and its home.
  const std::string program = user.Home() + "/whoami";
  std::ofstream(program) << "#!/bin/sh\n{ id -un; printf '%s\\n' \"$HOME\"; } > \"$RECORD_FILE\"\nexit 3\n";
  ::chmod(program.c_str(), 0755);
  // The task's program runs as the other account, so its record goes into that account's home,
  // where it may write.
  setenv("RECORD_FILE", (user.Home() + "/record.txt").c_str(), 1);
  TScheduler scheduler(program);
  auto parameters = [&](const std::string& pName, const std::string& pUser, const std::string& pPassword, TTaskRunLevel pLevel) {
    return TTaskCreationParameters::Create(pName, program, " -NOGUI", Daily(3, 0), pUser, pPassword, pLevel);
  };
  // A wrong password, or highest privileges for another account, writes nothing.
  EXPECT_THROW(scheduler.CreateTask(parameters("Theirs", user.Name(), "wrong", TTaskRunLevel::NoAdmin)), EOleSysError);
  EXPECT_THROW(scheduler.CreateTask(parameters("Theirs", user.Name(), "Task-Pass1", TTaskRunLevel::Admin)), EInvalidArgumentValue);
  // The account and the run level are checked before anything is stored: there is no task file,
  // and no crontab was even created.
  EXPECT_TRUE(std::filesystem::is_empty(fDir.File("tasks")));
  EXPECT_FALSE(std::filesystem::exists(fCrontab));

  Ref<IScheduledTask> task = scheduler.CreateTask(parameters("Theirs", user.Name(), "Task-Pass1", TTaskRunLevel::NoAdmin));
  EXPECT_EQ(task->GetUserId(), user.Name());
  const std::string id = OnlyTaskId(fDir.File("tasks"));
  EXPECT_THAT(ReadFile(fDir.File("tasks/" + id + ".xml")), ::testing::Not(HasSubstr("Task-Pass1"))) << "no password is kept";
  // The line stands in root's crontab and names no account; the runner takes the account from the
  // task file and changes to it before it starts the program.
  EXPECT_THAT(ReadFile(fCrontab), HasSubstr(" -RUNTASK " + id + "\n")) << "root's crontab starts the runner";
  EXPECT_EQ(TTaskRunner::Run(id, true), 3);
  // Account and home must both be the user's. A home left at root's would send the program to the
  // wrong settings.
  EXPECT_EQ(ReadFile(user.Home() + "/record.txt"), user.Name() + "\n" + user.Home() + "\n");
  // Editing it for another account checks that account's password too.
  EXPECT_THROW(task->Save(user.Name(), "wrong"), EOleSysError);
  // OnlyTaskId below expects a single task in the folder.
  scheduler.DeleteTask("Theirs");

  // Highest privileges: root's rights.
  scheduler.CreateTask(parameters("Mine", "", "", TTaskRunLevel::Admin));
  EXPECT_TRUE(scheduler.FindTask("Mine")->GetRunsWithHighestPrivileges());
  EXPECT_EQ(TTaskRunner::Run(OnlyTaskId(fDir.File("tasks")), true), 3);
  EXPECT_THAT(ReadFile(user.Home() + "/record.txt"), ::testing::StartsWith("root\n"));

  // Started by anybody but root, the runner refuses a task of another account and one with
  // highest privileges, and no other account is taken.
  std::filesystem::remove(user.Home() + "/record.txt");
  // A folder of the user's own, because the child below gives up root's rights and still has to
  // read the task files.
  const std::string theirs = user.Home() + "/tasks/";
  ::mkdir(theirs.c_str(), 0700);
  ::chown(theirs.c_str(), user.Uid(), user.Gid());
  struct TRefused {
    std::string Id, UserId;
    TTaskRunLevel Level;
  };
  // The first task belongs to root; the second is the user's own but asks for highest privileges.
  // Either reason alone must be enough to refuse.
  const TRefused refused[] = {{"otheraccount", "root", TTaskRunLevel::NoAdmin}, {"highest", user.Name(), TTaskRunLevel::Admin}};
  for (const TRefused& r : refused) {
    // The XML is written directly, because CreateTask does not accept the second task, as shown
    // above, and the runner's own check is wanted here.
    TTaskDefinition d;
    d.Name = r.Id;
    d.UserId = r.UserId;
    d.RunLevel = r.Level;
    d.Command = program;
    d.Arguments = " -NOGUI";
    d.ActionCount = 1;
    TScheduler::SetTrigger(d, Daily(3, 0));
    const std::string path = theirs + r.Id + ".xml";
    std::ofstream(path) << d.ToXml();
    ::chown(path.c_str(), user.Uid(), user.Gid());
  }
  TWindowsEventLog::SetWriter([](int, const std::string&, const std::string&) {});
  // Giving up root cannot be undone within a process, so a child does it and the test goes on as
  // root.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. The child
    // leaves through _exit, so that it does not run the destructors and clean up the folder and
    // the account that the parent still uses.
    if (::setgid(user.Gid()) != 0 || ::setuid(user.Uid()) != 0) ::_exit(10);
    setenv("KIV_TASK_FOLDER", theirs.c_str(), 1);
    int failed = 0;
    // Counts each answer other than 2, so the exit status is the number of checks that failed and
    // 0 means that all held.
    for (const TRefused& r : refused) failed += TTaskRunner::Run(r.Id, true) != 2;
    // The same question was answered with 0 above, when root asked it.
    failed += TScheduler::CheckAccount("root", "") != 1314;
    ::_exit(failed);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  TWindowsEventLog::SetWriter(nullptr);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(user.Home() + "/record.txt"));
}

// Debian's cron, started here in the foreground, fires a task that a throwaway user made through
// the program's own code path in that user's own crontab; the runner records the run. Waits for
// the next minute (up to about 80 s).
TEST(CronDaemon, CronFiresATaskOfAThrowawayUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "letting cron fire a task needs root (a throwaway user and cron's spool)";
  if (!std::filesystem::exists("/usr/sbin/cron") || !std::filesystem::exists("/usr/bin/crontab"))
    GTEST_SKIP() << "cron is not installed (the package \"cron\")";
  SetApplicationTitle("Vastmere");
  test::TThrowawayUser user("kivcron", "Cron-Pass1");
  ASSERT_FALSE(user.Name().empty()) << user.Why();
  // Cron gives the runner no TMPDIR: the program's own temporary folder of the user lies in /tmp.
  struct TUserTemporaryFolder {
    uid_t Uid;
    // Runs on each way out of the test, failed assertions included. rmdir removes the folder only
    // when it is empty, so leftovers in it are not wiped.
    ~TUserTemporaryFolder() { ::rmdir(("/tmp/kiv-" + std::to_string(Uid)).c_str()); }
  } temporary{user.Uid()};
  // The build folder may lie below a folder only root may enter (a private clone): the user's cron
  // starts a copy in the user's own home.
  std::string runner = KIV_TASK_RUNNER_STUB;
  if (!test::OthersMayPass(runner)) {
    const std::string copy = user.Home() + "/kiv_task_runner_stub";
    std::error_code error;
    std::filesystem::copy_file(runner, copy, std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::permissions(copy, std::filesystem::perms(0755), error);
    runner = copy;
  }
  // The start: the next minute, or the one after when this one is nearly over.
  const std::time_t now = std::time(nullptr);
  // Rounds down to the minute and goes on to the next one: 10:00:20 gives 10:01:00. After second
  // 45 it takes the one after, so 10:00:50 gives 10:02:00. That leaves at least 15 seconds to
  // create the task and start cron.
  const std::time_t at = now - now % 60 + (now % 60 > 45 ? 120 : 60);
  std::tm local{};
  // Cron compares its fields with local time, so the trigger is built from local time too. tm_year
  // counts from 1900 and tm_mon from 0, hence the additions below.
  localtime_r(&at, &local);
  const TTriggerOptions trigger =
      TTriggerOptions::Create(T::TASK_TIME_TRIGGER_ONCE, EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                              EncodeTime(local.tm_hour, local.tm_min, 0, 0), 1, 0, 0, 0, 4095, 0, 0, 0);
  const std::string record = user.Home() + "/fired.txt";
  // Lines of the user's own, which stay byte for byte.
  const std::string own = "MAILTO=\"\"\n# mine\n@yearly   true   # keep  \n";
  std::ofstream(user.Home() + "/own.cron") << own;
  ASSERT_EQ(RunProgram({"crontab", "-u", user.Name(), user.Home() + "/own.cron"}).ExitCode, 0);
  // The user makes the task as the program does: its own data folder, its own crontab.
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    if (::setgid(user.Gid()) != 0 || ::setuid(user.Uid()) != 0) ::_exit(10);
    // With these gone, the data folder and the crontab are the ones an ordinary user gets by
    // default, below the HOME set next.
    for (const char* name : {"KIV_CRONTAB", "KIV_TASK_FOLDER", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(name);
    setenv("HOME", user.Home().c_str(), 1);
    setenv("TMPDIR", user.Home().c_str(), 1);
    // An exception must not leave the child, or a second copy of the test program would go on
    // running tests. Status 11 marks a failed creation, 10 a failed change of user.
    try {
      TScheduler scheduler(runner);
      scheduler.CreateTask(
          TTaskCreationParameters::Create("Fired by cron", runner, " -RECORD " + record, trigger, "", "", TTaskRunLevel::NoAdmin));
    } catch (...) {
      ::_exit(11);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(maker, &status, 0), maker);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the user could not make the task: " << status;
  const std::string folder = user.Home() + "/.local/share/Kiv Software/Vastmere/Tasks/";
  const std::string id = OnlyTaskId(folder);
  ASSERT_FALSE(id.empty());
  const TProgramResult crontab = RunProgram({"crontab", "-l", "-u", user.Name()});
  // The user's own lines come first and unchanged. The task's line has no settings before the
  // program, because the folders are the default ones, and its fields give minute, hour, day and
  // month of the single run.
  EXPECT_EQ(crontab.Output, own + "# BEGIN Vastmere tasks\n" + std::to_string(local.tm_min) + " " + std::to_string(local.tm_hour) +
                               " " + std::to_string(local.tm_mday) + " " + std::to_string(local.tm_mon + 1) + " * '" + runner +
                               "' -RUNTASK " + id + "\n# END\n");
  // Our own daemon unless one runs already.
  const TOwnCron cron;
  const std::string statePath = folder + id + ".state";
  // cron starts the runner in the first seconds of the minute; the runner records the run at its end.
  while (!TTaskState::Read(statePath).HasRun && std::time(nullptr) < at + 30)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The wait before this ends as soon as a run is recorded, or 30 seconds after the planned
  // minute, so a cron that does not fire fails the test and does not hang it.
  const TTaskState state = TTaskState::Read(statePath);
  ASSERT_TRUE(state.HasRun) << "cron did not start the runner at " << std::ctime(&at);
  EXPECT_EQ(state.ExitCode, 3);
  // The record names the account as well, which shows that the program ran as the user and not as
  // root, who owns the daemon.
  EXPECT_EQ(ReadFile(record), "<-RECORD>\n<" + record + ">\naccount=" + user.Name() + "\n");
}
