// The program's own scheduled tasks. A task is a task XML file in the program's data folder
// ($XDG_DATA_HOME/Kiv Software/<title>/Tasks/<id>.xml) whose one action starts this program with a
// command line; every enabled task has one line in a marked block of the user's crontab (or, for
// log-on tasks, an autostart entry) that starts the program with "-RUNTASK <id>" and nothing
// else. The runner (TTaskRunner) checks what cron cannot say, starts the task's program from an
// argument list and records its process, exit code and next run beside the task.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

enum class TTaskTriggerType : uint8_t {
  TASK_TIME_TRIGGER_ONCE,
  TASK_TIME_TRIGGER_DAILY,
  TASK_TIME_TRIGGER_WEEKLY,
  TASK_TIME_TRIGGER_MONTHLYDATE,
  TASK_TIME_TRIGGER_MONTHLYDOW,
  TASK_EVENT_TRIGGER_ON_IDLE,
  TASK_EVENT_TRIGGER_AT_SYSTEMSTART,
  TASK_EVENT_TRIGGER_AT_LOGON
};

enum class TTaskRunLevel : uint8_t { NoAdmin, Admin };

// The task XML's trigger numbers (1 time, 2 daily, ... 8 boot, 9 logon).
int32_t TriggerTypeToTaskTriggerType2(TTaskTriggerType pType);
TTaskTriggerType TaskTriggerType2ToTriggerType(int32_t pType);
std::string TriggerTypeToKey(TTaskTriggerType pType);

struct TTriggerOptions {
  TTaskTriggerType TriggerType = TTaskTriggerType::TASK_TIME_TRIGGER_ONCE;
  TDateTime TriggerDate = 0;
  TDateTime TriggerTime = 0;
  uint32_t TriggerInterval = 0;
  uint32_t TriggerDaysOfMonth = 0;  // bit i: day i+1 (bit 31: the last day)
  uint32_t TriggerWeeksOfMonth = 0; // bits 0-3 first to fourth week, bit 4 the last
  uint32_t TriggerMonthsOfYear = 0; // bit 0 January
  uint32_t TriggerDaysOfWeek = 0;   // bit 0 Sunday
  uint32_t MinutesInterval = 0;
  uint32_t MinutesDuration = 0;
  uint32_t RgFlags = 0;

  static TTriggerOptions Create(TTaskTriggerType pTriggerType, TDateTime pTriggerDate, TDateTime pTriggerTime,
                                uint32_t pTriggerInterval, uint32_t pTriggerDaysOfMonth, uint32_t pTriggerWeeksOfMonth,
                                uint32_t pTriggerDaysOfWeek, uint32_t pTriggerMonthsOfYear, uint32_t pRgFlags,
                                uint32_t pMinutesDuration, uint32_t pMinutesInterval);
  static TTriggerOptions Empty();
  std::string ToString() const;
  // The start: the date's day plus the time's fraction.
  TDateTime Start() const;
};

struct TTaskCreationParameters {
  std::string TaskName;
  std::string ApplicationName;
  std::string Params;
  TTriggerOptions TriggerOptions;
  std::string UserName;
  std::string Password;
  TTaskRunLevel RunLevel = TTaskRunLevel::NoAdmin;

  static TTaskCreationParameters Create(std::string pTaskName, std::string pApplicationName, std::string pParams,
                                        const TTriggerOptions& pTriggerOptions, std::string pUserName,
                                        std::string pPassword, TTaskRunLevel pRunLevel);
};

class IScheduledTask : public virtual IInterface {
public:
  virtual std::string GetName() = 0;
  virtual int32_t GetLastTaskResult() = 0;
  virtual std::string GetUserId() = 0;
  virtual TTriggerOptions GetTriggerOptions() = 0;
  virtual std::string GetTriggerDescription() = 0;
  virtual std::string GetStateText() = 0;
  virtual std::string GetApplicationName() = 0;
  virtual std::string GetParameters() = 0;
  virtual bool GetEnabled() = 0;
  virtual std::string GetXml() = 0;
  virtual bool GetRunsWithHighestPrivileges() = 0;
  virtual bool GetIsRunning() = 0;
  virtual void SetEnabled(bool pValue) = 0;
  virtual void SetParameters(const std::string& pValue) = 0;
  virtual void SetApplicationName(const std::string& pValue) = 0;
  virtual void Run() = 0;
  virtual void Stop() = 0;
  virtual void Save(const std::string& pUserName, const std::string& pPassword) = 0;
  virtual void SetTrigger(const TTriggerOptions& pTriggerOptions) = 0;
  // 0 when no further run is known.
  virtual TDateTime GetNextRunTime() = 0;
};

using TScheduledTasks = std::vector<Ref<IScheduledTask>>;

class IScheduler : public virtual IInterface {
public:
  virtual TScheduledTasks GetTasks() = 0;
  virtual Ref<IScheduledTask> FindTask(const std::string& pName) = 0;
  virtual Ref<IScheduledTask> CreateTask(const TTaskCreationParameters& pParameters) = 0;
  virtual Ref<IScheduledTask> ImportTask(const std::string& pXml, const TTaskCreationParameters& pParameters) = 0;
  virtual void DeleteTask(const std::string& pName) = 0;
};

// One task's definition as its XML holds it.
struct TTaskDefinition {
  std::string Id;
  std::string Name;
  std::string Author;
  std::string UserId;
  std::string Command;
  std::string Arguments;
  // Exec actions in the file; only a task with exactly one has a program action.
  int ActionCount = 0;
  bool Enabled = true;
  TTaskRunLevel RunLevel = TTaskRunLevel::NoAdmin;
  // The task XML trigger numbers of every trigger; the first one's schedule in Trigger.
  std::vector<int32_t> TriggerTypes;
  TTriggerOptions Trigger;
  // The last moment a run may start; 0: none.
  TDateTime EndBoundary = 0;

  // Raises EConvertError for text that is no task XML.
  static TTaskDefinition FromXml(const std::string& pXml);
  std::string ToXml() const;
  bool HasProgramAction() const { return ActionCount == 1; }
};

// What the runner recorded of a task's runs.
struct TTaskState {
  int64_t Pid = 0;
  bool HasRun = false;
  int32_t ExitCode = 0;
  TDateTime LastStart = 0;
  TDateTime LastEnd = 0;
  TDateTime NextRun = 0;
  static TTaskState Read(const std::string& pPath);
  void Write(const std::string& pPath) const;
};

// The scheduling arithmetic the runner and the list share.
class TTaskSchedule {
public:
  TTaskSchedule() = delete;
  // The crontab line's time fields ("30 8 * * 1"), "@reboot", or empty for a trigger no line runs.
  static std::string CronFields(const TTriggerOptions& pTrigger);
  // Whether a run at pMoment (local) is due by what cron cannot say: the start, the end, every n
  // days or weeks, the week of the month, the year of a single run.
  static bool IsDue(const TTriggerOptions& pTrigger, TDateTime pEndBoundary, TDateTime pMoment);
  // The next start after pAfter, 0 when there is none within ten years (or the trigger has none).
  static TDateTime NextRun(const TTriggerOptions& pTrigger, TDateTime pEndBoundary, TDateTime pAfter);
};

class TScheduler : public TInterfacedObject, public virtual IScheduler {
public:
  // pProgram: the program whose tasks are listed and that the crontab lines start; empty: the
  // running program.
  explicit TScheduler(std::string pProgram = {});

  TScheduledTasks GetTasks() override;
  Ref<IScheduledTask> FindTask(const std::string& pName) override;
  Ref<IScheduledTask> CreateTask(const TTaskCreationParameters& pParameters) override;
  Ref<IScheduledTask> ImportTask(const std::string& pXml, const TTaskCreationParameters& pParameters) override;
  void DeleteTask(const std::string& pName) override;

  // The folder of the task files, with a trailing delimiter ($KIV_TASK_FOLDER for tests).
  static std::string TaskFolder();
  // What a crontab line sets before it starts the program: the locations of the settings and
  // tasks this process uses, as far as they are set (cron sets none of them), each as
  // NAME='value' and a blank.
  static std::string CronEnvironment();
  // The program the crontab lines start.
  const std::string& Program() const { return fProgram; }
  // Writes the crontab block and the autostart entries for the enabled tasks of the folder.
  void Synchronize();
  // Whether the program may make a task: a cron daemon runs. 0, else an error code.
  static uint32_t StartScheduler();
  // Empty passwords: never asked on this platform (tasks run as the user who makes them).
  static bool AllowEmptyPassword();
  // Whether a task may run as pUserName ("domain\\account" or "account"): the user's own account
  // always; another one only for root and with its password, checked through PAM. 0, else 1314
  // (not root), 1332 (no such account) or 1326 (wrong password).
  static uint32_t CheckAccount(const std::string& pUserName, const std::string& pPassword);
  // The text of CheckAccount's codes.
  static std::string AccountErrorText(uint32_t pCode, const std::string& pUserName);
  // The account part of a task's user ("domain\\account" without its domain).
  static std::string AccountName(const std::string& pUserName);
  static void SetTrigger(TTaskDefinition& pDefinition, const TTriggerOptions& pTriggerOptions);

private:
  std::string fProgram;
};

// "-RUNTASK <id>": what cron (or the log-on entry) starts. Started by root, the runner starts a
// task's program as the task's account, or as root for a task with highest privileges; started
// by anybody else, as that user (a task of another account or with highest privileges is refused).
class TTaskRunner {
public:
  TTaskRunner() = delete;
  // Runs the task when it is due (always with pNow), waits for it and records the run: the exit
  // code of the task's program, 0 for a run that was not due or already running, 2 when there is
  // no such task.
  static int Run(const std::string& pId, bool pNow);
  // The task's program and arguments as the runner starts them.
  static std::vector<std::string> Argv(const TTaskDefinition& pDefinition);
};

// The last result of a task that has not run yet, and of one that runs now.
constexpr int32_t kTaskHasNotRun = 0x41303;
constexpr int32_t kTaskIsRunning = 0x41301;
// "Has not run yet", "Running", "Completed", "Exit code 3", "Ended by signal 15".
std::string TaskResultText(int32_t pCode);

} // namespace kiv
