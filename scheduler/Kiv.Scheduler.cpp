/*
 * Keeps scheduled tasks as XML files in a folder and turns them into crontab lines and log-on
 * entries. Creating or importing a task writes its file first and then rebuilds the schedule from
 * the whole folder, so a change has to be on disk before Synchronize runs. Cron starts this
 * program with "-RUNTASK" and the task's id; the runner reads the XML again, decides whether the
 * moment really fits, takes a lock and starts the stored command. The id ties together the .xml,
 * .state and .lock files through which the scheduler, the task objects and the runner share what
 * they know.
 */
#include "scheduler/Kiv.Scheduler.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "platform/taskscheduler/Kiv.Platform.TaskScheduler.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "scheduler/Kiv.Scheduler.CommandLine.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

// Handed to posix_spawn, so that a started program inherits the runner's environment.
extern char** environ;

namespace kiv {

namespace {

using T = TTaskTriggerType;

// The index is the bit number in TriggerDaysOfWeek, so Sunday is bit 0. The names double as
// element names in the task XML, written by BitNames and matched by NamesToBits; translating or
// reordering them would change how stored tasks are read.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Bit 0 of TriggerMonthsOfYear is January. Like the day names, these are also element names in the
// stored XML.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Bits 0 to 4 of TriggerWeeksOfMonth. "Last" is bit 4, the value 16 that the XML code and IsDue
// test for.
const char* const kWeekNames[] = {"First", "Second", "Third", "Fourth", "Last"};

std::string ReadTextFile(const std::string& pPath) { return settings_files::ReadWholeFile(pPath, 4 << 20); }

// Goes by the effective user, as IsAdmin does. An account without a passwd entry is named by its
// number, so that the comparisons with task accounts still have something to compare.
std::string CurrentUserName() {
  if (passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return std::to_string(::geteuid());
}

// The quotes go first, because a command may be stored with them: "/opt/tools/app" in quotes and
// without both give app. A path that ends in a slash gives an empty name.
std::string BaseName(const std::string& pPath) {
  std::string path = TTaskCommandLine::Unquote(pPath);
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An id becomes part of file names, a crontab line and an autostart name. Without slashes, dots,
// blanks or quotes it cannot point outside the task folder or split into several words. The ranges
// are spelled out so that the locale has no say.
bool ValidId(const std::string& pId) {
  return !pId.empty() && pId.size() <= 64 && std::all_of(pId.begin(), pId.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// Two 32-bit numbers of eight hex digits each, plus the terminating zero, fill the 17 characters.
// The result passes ValidId, which ReadFolder and the runner insist on.
std::string NewId() {
  std::random_device random;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", random(), random());
  return text;
}

// ---- XML

std::string XmlEscape(std::string_view pText) {
  std::string out;
  for (char c : pText) {
    // The unsigned copy keeps UTF-8 bytes from 0x80 up out of the control character test; as a
    // signed char they would be negative and so below 0x20.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    // An XML parser turns a raw carriage return into a line feed, so it is written as a reference
    // to come back unchanged.
    case '\r': out += "&#13;"; break;
    default:
      // XML 1.0 has no way to write these characters, not even as a reference. Callers build the
      // XML before they open the file, so a throw here leaves the stored task as it was.
      if (u < 0x20 && c != '\n' && c != '\t')
        throw EConvertError("A task cannot hold the control character " + std::to_string(u) + ".");
      out += c;
    }
  }
  return out;
}

// The name carries no namespace prefix, and the namespace itself is not compared. A null node
// gives an empty name, which matches no element searched for here.
std::string LocalName(const xmlNode* pNode) { return pNode && pNode->name ? reinterpret_cast<const char*>(pNode->name) : ""; }

// Takes null and gives null, so that lookups can be nested: when "Principals" is missing, the
// search for "Principal" inside it simply finds nothing. With several matches the first in
// document order wins.
const xmlNode* Child(const xmlNode* pNode, std::string_view pName) {
  if (!pNode) return nullptr;
  for (const xmlNode* c = pNode->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && LocalName(c) == pName) return c;
  return nullptr;
}

std::vector<const xmlNode*> Children(const xmlNode* pNode) {
  std::vector<const xmlNode*> list;
  if (pNode)
    for (const xmlNode* c = pNode->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) list.push_back(c);
  return list;
}

// The content covers the text of nested nodes too. xmlNodeGetContent hands over a string of its
// own, which has to go back through xmlFree.
std::string Text(const xmlNode* pNode) {
  if (!pNode) return {};
  xmlChar* content = xmlNodeGetContent(pNode);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::string Trimmed(const xmlNode* pNode) { return Trim(Text(pNode)); }

// The default stands in for a missing node, an empty text and a text with anything behind the
// digits: " 3 " reads as 3, "3x" gives pDefault.
uint32_t Number(const xmlNode* pNode, uint32_t pDefault) {
  const std::string text = Trimmed(pNode);
  if (text.empty()) return pDefault;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  return end && *end == 0 ? static_cast<uint32_t>(value) : pDefault;
}

// "yyyy-mm-ddThh:nn:ss" in local time with the local offset of that moment.
std::string BoundaryText(TDateTime pMoment) {
  const TDateTimeParts p = DecodeDateTime(pMoment);
  int64_t seconds = 0;
  int milliSecond = 0;
  long offset = 0;
  std::tm local{};
  if (TryLocalToUnix(pMoment, seconds, milliSecond)) {
    const auto t = static_cast<std::time_t>(seconds);
    if (localtime_r(&t, &local)) offset = local.tm_gmtoff;
  }
  char text[40];
  // The sign is written separately, so the division works on the absolute value. An offset of
  // -12600 seconds gives 210 minutes and is written "-03:30"; 7200 seconds give "+02:00".
  const long minutes = std::labs(offset) / 60;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

// Reads what BoundaryText writes, and also boundaries with fractional seconds, with "Z" or with no
// zone. A text without a zone is already local time; one with a zone is converted to this
// computer's local time, so an imported task keeps its moment but may show another hour.
bool ParseBoundary(const std::string& pText, TDateTime& pMoment) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  int used = 0;
  // The count of 6 does not include %n, which only stores where the seconds ended; the zone is
  // whatever follows that position.
  if (std::sscanf(pText.c_str(), "%d-%d-%dT%d:%d:%lf%n", &year, &month, &day, &hour, &minute, &second, &used) < 6)
    return false;
  const std::string zone = Trim(pText.substr(static_cast<size_t>(used)));
  TDateTime local = 0;
  if (!TryEncodeDate(year, month, day, local)) return false;
  local += EncodeTime(hour, minute, static_cast<int>(second), 0);
  if (zone.empty()) {
    pMoment = local;
    return true;
  }
  long offset = 0;
  if (zone != "Z") {
    int h = 0, m = 0;
    // The zone is not empty here, so stepping over its first character stays inside the text. One
    // number is enough: "+02" counts as "+02:00".
    if (std::sscanf(zone.c_str() + 1, "%d:%d", &h, &m) < 1 || (zone[0] != '+' && zone[0] != '-')) return false;
    offset = (h * 60L + m) * 60L * (zone[0] == '-' ? -1 : 1);
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = static_cast<int>(second);
  // timegm takes the fields as UTC, so the zone's offset still has to come off: 08:00 with
  // "+02:00" becomes 06:00 UTC, which is then turned into local time.
  const int64_t unixSeconds = static_cast<int64_t>(timegm(&tm)) - offset;
  return TryUnixToLocal(unixSeconds, 0, pMoment);
}

// Bits 5 with the day names and "DaysOfWeek" give a DaysOfWeek element holding Sunday (bit 0) and
// Tuesday (bit 2). With no bits set the element is still written, but empty. Names go in
// unescaped, so they have to be plain element names.
std::string BitNames(uint32_t pBits, const char* const* pNames, int pCount, std::string_view pElement) {
  std::string xml;
  for (int i = 0; i < pCount; ++i)
    if (pBits & (1u << i)) xml += "<" + std::string(pNames[i]) + " />";
  return "<" + std::string(pElement) + ">" + xml + "</" + std::string(pElement) + ">";
}

// The way back from BitNames. Unknown element names are passed over, and a missing node gives 0.
uint32_t NamesToBits(const xmlNode* pNode, const char* const* pNames, int pCount) {
  uint32_t bits = 0;
  for (const xmlNode* c : Children(pNode))
    for (int i = 0; i < pCount; ++i)
      if (LocalName(c) == pNames[i]) bits |= 1u << i;
  return bits;
}

// Gives the number that TaskTriggerType2ToTriggerType understands. The calendar kinds share one
// element name and differ only in their schedule child. An unknown element yields -1 instead of an
// exception, so that FromXml can still count it as a trigger.
int32_t TriggerNumber(const std::string& pElement, const xmlNode* pNode) {
  if (pElement == "TimeTrigger") return 1;
  if (pElement == "BootTrigger") return 8;
  if (pElement == "LogonTrigger") return 9;
  if (pElement == "IdleTrigger") return 6;
  if (pElement == "RegistrationTrigger") return 7;
  if (pElement == "EventTrigger") return 0;
  if (pElement == "SessionStateChangeTrigger") return 11;
  if (pElement == "CalendarTrigger") {
    if (Child(pNode, "ScheduleByDay")) return 2;
    if (Child(pNode, "ScheduleByWeek")) return 3;
    if (Child(pNode, "ScheduleByMonth")) return 4;
    if (Child(pNode, "ScheduleByMonthDayOfWeek")) return 5;
  }
  return -1;
}

// The ids are appended without a separator, since TaskFolder gives a path that ends in a slash.
std::string TaskFile(const std::string& pId) { return TScheduler::TaskFolder() + pId + ".xml"; }
std::string StateFile(const std::string& pId) { return TScheduler::TaskFolder() + pId + ".state"; }
std::string LockFile(const std::string& pId) { return TScheduler::TaskFolder() + pId + ".lock"; }

// The id has to stay at the end: Synchronize calls this with an empty id to get the common prefix
// and cuts the id out of a file name behind it.
std::string AutostartName(const std::string& pId) { return LowerCaseText(GetApplicationTitle()) + "-task-" + pId; }

struct TStoredTask {
  std::string Id;
  TTaskDefinition Definition;
};

// Reads the folder afresh on each call; a folder that does not exist yet is an empty list.
// "a1.xml" gives the id "a1", while "a.b.xml" is passed over because ValidId refuses the dot.
std::vector<TStoredTask> ReadFolder() {
  std::vector<TStoredTask> tasks;
  const std::string folder = TScheduler::TaskFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return tasks;
  std::vector<std::string> ids;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && ValidId(name.substr(0, name.size() - 4)))
      ids.push_back(name.substr(0, name.size() - 4));
  }
  ::closedir(dir);
  // readdir promises no order. Sorting keeps the crontab lines and the choice between equal names
  // the same from call to call.
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    try {
      TStoredTask task{id, TTaskDefinition::FromXml(ReadTextFile(folder + id + ".xml"))};
      // The file name decides the id; the XML does not carry one.
      task.Definition.Id = id;
      tasks.push_back(std::move(task));
    } catch (const Exception&) {
      // A file that is no task XML is no task of ours.
    }
  }
  return tasks;
}

// Tries for a shared lock, which fails with EWOULDBLOCK while the runner holds its exclusive one.
// No lock file means the task is not running. The kernel drops a lock when its holder ends, so a
// runner that was killed does not leave its task marked as running.
bool LockHeld(const std::string& pId) {
  int fd = ::open(LockFile(pId).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // errno is looked at before close, which might change it.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool IsAdmin() { return ::geteuid() == 0; }

// Throws before callers have written anything. The first test catches a combination CheckAccount
// knows nothing about: highest privileges together with a foreign account. An empty user name
// means the current account and passes both.
void RefuseAccount(const std::string& pUserName, const std::string& pPassword, TTaskRunLevel pRunLevel) {
  const std::string account = TScheduler::AccountName(pUserName);
  if (pRunLevel == TTaskRunLevel::Admin && !account.empty() && account != CurrentUserName())
    throw EInvalidArgumentValue(Format("A task with highest privileges runs as root; it cannot run as \"%s\".", {pUserName}));
  if (const uint32_t code = TScheduler::CheckAccount(pUserName, pPassword))
    throw EOleSysError(TScheduler::AccountErrorText(code, pUserName), static_cast<int32_t>(code));
}

// Holds a task twice: fRegistered is what the file held when last read or written, fTaskDefinition
// the draft that SetApplicationName, SetParameters and SetTrigger edit. Save writes the draft and
// makes it the registered state; SetEnabled goes to the file at once. Command and parameters are
// reported from the draft, while name, account, trigger and XML come from the registered copy.
class TScheduledTask : public TInterfacedObject, public virtual IScheduledTask, public virtual IValidate {
public:
  // fRegistered copies the definition before fTaskDefinition moves it away. Members are
  // initialised in the order they are declared, so swapping the two fields would copy an emptied
  // definition.
  TScheduledTask(Ref<TScheduler> pScheduler, TTaskDefinition pDefinition)
      : fScheduler(std::move(pScheduler)), fRegistered(pDefinition), fTaskDefinition(std::move(pDefinition)) {}

  std::string GetName() override { return fRegistered.Name; }
  // The lock is asked first, because during a run the state file still holds the result of the run
  // before.
  int32_t GetLastTaskResult() override {
    if (GetIsRunning()) return kTaskIsRunning;
    TTaskState state = TTaskState::Read(StateFile(fRegistered.Id));
    return state.HasRun ? state.ExitCode : kTaskHasNotRun;
  }
  std::string GetUserId() override { return fRegistered.UserId; }
  TTriggerOptions GetTriggerOptions() override {
    if (fRegistered.TriggerTypes.empty()) return TTriggerOptions::Empty();
    // Called for its exception: for a kind this program cannot show, FromXml left mere default
    // values in Trigger, and those must not pass for the task's schedule.
    TaskTriggerType2ToTriggerType(fRegistered.TriggerTypes.front());
    return fRegistered.Trigger;
  }
  // The text is built once and kept; Save clears it because the trigger may have changed. A task
  // without triggers keeps an empty description.
  std::string GetTriggerDescription() override {
    if (fTaskTriggerDescription.empty()) {
      if (fRegistered.TriggerTypes.size() == 1)
        fTaskTriggerDescription = GetTriggerOptions().ToString();
      else if (fRegistered.TriggerTypes.size() > 1)
        fTaskTriggerDescription = "Multiple triggers defined";
    }
    return fTaskTriggerDescription;
  }
  std::string GetStateText() override {
    if (!fRegistered.Enabled) return "Disabled";
    return GetIsRunning() ? "Running" : "Ready";
  }
  std::string GetApplicationName() override { return fTaskDefinition.HasProgramAction() ? fTaskDefinition.Command : ""; }
  std::string GetParameters() override { return fTaskDefinition.HasProgramAction() ? fTaskDefinition.Arguments : ""; }
  bool GetEnabled() override { return fRegistered.Enabled; }
  std::string GetXml() override { return fRegistered.ToXml(); }
  bool GetRunsWithHighestPrivileges() override { return fRegistered.RunLevel == TTaskRunLevel::Admin; }
  bool GetIsRunning() override { return LockHeld(fRegistered.Id); }
  // Starts from the file rather than from the draft, so that unsaved edits do not reach the disk
  // along with the flag. Both copies then take the new value, or a later Save would write the old
  // one back.
  void SetEnabled(bool pValue) override {
    TTaskDefinition stored = TTaskDefinition::FromXml(ReadTextFile(TaskFile(fRegistered.Id)));
    stored.Id = fRegistered.Id;
    stored.Enabled = pValue;
    TKivFile::WriteAllText(TaskFile(stored.Id), stored.ToXml(), false, 0600);
    fRegistered.Enabled = pValue;
    fTaskDefinition.Enabled = pValue;
    fScheduler->Synchronize();
  }
  void SetParameters(const std::string& pValue) override {
    if (fTaskDefinition.HasProgramAction()) fTaskDefinition.Arguments = pValue;
  }
  void SetApplicationName(const std::string& pValue) override {
    if (fTaskDefinition.HasProgramAction()) fTaskDefinition.Command = pValue;
  }
  // The runner gets just the id and reads the definition itself, so what starts is the saved task
  // and not the draft.
  void Run() override {
    if (GetIsRunning()) return;
    // The runner records the run as a scheduled one would.
    TProcess::Start(fScheduler->Program(), {"-RUNTASK", fRegistered.Id, "-NOW"}, false);
  }
  // The signal goes to the started program, not to the runner. The runner then sees its child end
  // and records the result, -15 for a program that SIGTERM ended.
  void Stop() override {
    if (!GetIsRunning()) return;
    TTaskState state = TTaskState::Read(StateFile(fRegistered.Id));
    // A pid of 0 would make kill signal the caller's own process group.
    if (state.Pid > 0) ::kill(static_cast<pid_t>(state.Pid), SIGTERM);
  }
  // Checks come first, then the XML, then the file, and fRegistered follows last, so an exception
  // on the way leaves the registered copy matching the file. An empty user name keeps the account
  // the task already has.
  void Save(const std::string& pUserName, const std::string& pPassword) override {
    if (GetRunsWithHighestPrivileges() && !IsAdmin())
      throw ENotImplemented("Creating a task with highest privileges without running as root is currently not supported.");
    if (!pUserName.empty()) {
      RefuseAccount(pUserName, pPassword, fTaskDefinition.RunLevel);
      fTaskDefinition.UserId = pUserName;
    }
    const std::string xml = fTaskDefinition.ToXml();
    TKivFile::WriteAllText(TaskFile(fTaskDefinition.Id), xml, false, 0600);
    fRegistered = fTaskDefinition;
    fTaskTriggerDescription.clear();
    fScheduler->Synchronize();
  }
  void SetTrigger(const TTriggerOptions& pTriggerOptions) override { TScheduler::SetTrigger(fTaskDefinition, pTriggerOptions); }
  // 0 stands for no next run: the task is disabled, or it does not have exactly one trigger.
  TDateTime GetNextRunTime() override {
    if (!fRegistered.Enabled || fRegistered.TriggerTypes.size() != 1) return 0;
    return TTaskSchedule::NextRun(fRegistered.Trigger, fRegistered.EndBoundary, Now());
  }

  // Also fills the text that ErrorMessage returns, which stays empty until this has been called.
  bool IsValid() override {
    if (!fErrorMessage.empty()) return false;
    if (fRegistered.TriggerTypes.size() == 1) return true;
    fErrorMessage = fRegistered.TriggerTypes.empty()
                        ? "No triggers defined"
                        : "Multiple triggers defined. " + Format("%s only supports one trigger per task.", {GetApplicationTitle()});
    return false;
  }
  std::string ErrorMessage() override { return fErrorMessage; }

private:
  Ref<TScheduler> fScheduler;
  TTaskDefinition fRegistered;
  TTaskDefinition fTaskDefinition;
  std::string fTaskTriggerDescription;
  std::string fErrorMessage;
};

} // namespace

// ---- Trigger types

int32_t TriggerTypeToTaskTriggerType2(TTaskTriggerType pType) {
  // Indexed by the enumerator's value, so the table has to follow the order of TTaskTriggerType.
  // Index 6 gives 8, since 7 has no counterpart among the enumerators. A negative value turns into
  // a huge index and is refused as well.
  static const int32_t kTypes[] = {1, 2, 3, 4, 5, 6, 8, 9};
  const auto index = static_cast<size_t>(pType);
  if (index >= std::size(kTypes))
    throw EConvertError("Unsupported value. Cannot convert from TTaskTriggerType to TTaskTriggerType2");
  return kTypes[index];
}

// The inverse of the table above. Numbers that TriggerNumber can yield but this program does not
// support, such as 0, 7, 11 and -1, end in the exception.
TTaskTriggerType TaskTriggerType2ToTriggerType(int32_t pType) {
  switch (pType) {
  case 1: return T::TASK_TIME_TRIGGER_ONCE;
  case 2: return T::TASK_TIME_TRIGGER_DAILY;
  case 3: return T::TASK_TIME_TRIGGER_WEEKLY;
  case 4: return T::TASK_TIME_TRIGGER_MONTHLYDATE;
  case 5: return T::TASK_TIME_TRIGGER_MONTHLYDOW;
  case 6: return T::TASK_EVENT_TRIGGER_ON_IDLE;
  case 8: return T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART;
  case 9: return T::TASK_EVENT_TRIGGER_AT_LOGON;
  default: throw EConvertError("Unsupported value. Cannot convert from TTaskTriggerType2 to TTaskTriggerType");
  }
}

std::string TriggerTypeToKey(TTaskTriggerType pType) {
  static const char* const kKeys[] = {"once", "daily", "weekly", "monthly_date", "monthly_dow", "on_idle", "at_system_start", "at_logon"};
  const auto index = static_cast<size_t>(pType);
  if (index >= std::size(kKeys))
    throw EUnknownEnumException("Unknown enumerator of type TTaskTriggerType:" + std::to_string(index));
  return kKeys[index];
}

// Most parameters share one type, so swapped arguments compile without a word. The days of the
// week come before the months, and the last two are the duration and then the interval.
TTriggerOptions TTriggerOptions::Create(TTaskTriggerType pTriggerType, TDateTime pTriggerDate, TDateTime pTriggerTime,
                                        uint32_t pTriggerInterval, uint32_t pTriggerDaysOfMonth,
                                        uint32_t pTriggerWeeksOfMonth, uint32_t pTriggerDaysOfWeek,
                                        uint32_t pTriggerMonthsOfYear, uint32_t pRgFlags, uint32_t pMinutesDuration,
                                        uint32_t pMinutesInterval) {
  TTriggerOptions o;
  o.TriggerType = pTriggerType;
  o.TriggerDate = pTriggerDate;
  o.TriggerTime = pTriggerTime;
  o.TriggerInterval = pTriggerInterval;
  o.TriggerDaysOfMonth = pTriggerDaysOfMonth;
  o.TriggerWeeksOfMonth = pTriggerWeeksOfMonth;
  o.TriggerMonthsOfYear = pTriggerMonthsOfYear;
  o.TriggerDaysOfWeek = pTriggerDaysOfWeek;
  o.MinutesInterval = pMinutesInterval;
  o.MinutesDuration = pMinutesDuration;
  o.RgFlags = pRgFlags;
  return o;
}

TTriggerOptions TTriggerOptions::Empty() {
  // Read once, so that date and time belong to the same moment even around midnight.
  const TDateTime now = Now();
  return Create(T::TASK_TIME_TRIGGER_ONCE, DatePart(now), TimePart(now), 0, 0, 0, 0, 0, 0, 0, 0);
}

// Takes the day from one field and the time from the other, whatever else they hold: a TriggerDate
// of 45000.9 and a TriggerTime of 0.25 give 45000.25.
TDateTime TTriggerOptions::Start() const { return std::floor(TriggerDate) + (TriggerTime - std::floor(TriggerTime)); }

std::string TTriggerOptions::ToString() const {
  const TLocaleFormatSettings settings = GetLocaleFormatSettings();
  const std::string time = FormatDateTime("t", TriggerTime, settings);
  auto days = [&] {
    std::vector<std::string> names;
    // Lists the week from Monday, although Sunday is bit 0: the bits 3 read "Monday, Sunday".
    for (int i : {1, 2, 3, 4, 5, 6, 0})
      if (TriggerDaysOfWeek & (1u << i)) names.push_back(kDayNames[i]);
    return JoinStrings(names, ", ");
  };
  auto months = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
      if (TriggerMonthsOfYear & (1u << i)) names.push_back(kMonthNames[i]);
    return JoinStrings(names, ", ");
  };
  switch (TriggerType) {
  case T::TASK_TIME_TRIGGER_ONCE: return FormatPlaceholders("At {0} on {1}", {time, FormatDateTime("ddddd", TriggerDate, settings)});
  case T::TASK_TIME_TRIGGER_DAILY:
    return FormatPlaceholders("At {0} {1}", {time, TriggerInterval == 1 ? std::string("every day")
                                                                         : Format("every %d days", {static_cast<int64_t>(TriggerInterval)})});
  case T::TASK_TIME_TRIGGER_WEEKLY: return FormatPlaceholders("Weekly at {0} every {1}", {time, days()});
  case T::TASK_TIME_TRIGGER_MONTHLYDATE: {
    std::vector<std::string> numbers;
    for (int i = 0; i < 32; ++i)
      if (TriggerDaysOfMonth & (1u << i)) numbers.push_back(std::to_string(i + 1));
    return FormatPlaceholders("At {0} on day {1} of {2}", {time, JoinStrings(numbers, ", "), months()});
  }
  case T::TASK_TIME_TRIGGER_MONTHLYDOW: {
    std::vector<std::string> weeks;
    for (int i = 0; i < 5; ++i)
      if (TriggerWeeksOfMonth & (1u << i)) weeks.push_back(kWeekNames[i]);
    return FormatPlaceholders("Runs on the {0} {1}, each {2}", {JoinStrings(weeks, ", "), days(), months()});
  }
  default: return {};
  }
}

TTaskCreationParameters TTaskCreationParameters::Create(std::string pTaskName, std::string pApplicationName,
                                                        std::string pParams, const TTriggerOptions& pTriggerOptions,
                                                        std::string pUserName, std::string pPassword,
                                                        TTaskRunLevel pRunLevel) {
  return {std::move(pTaskName), std::move(pApplicationName), std::move(pParams), pTriggerOptions,
          std::move(pUserName), std::move(pPassword),        pRunLevel};
}

// The two special codes are tested before the sign, so that they are not taken for a signal or an
// exit code. Run stores a signal as its negative number, so -15 reads "Ended by signal 15".
std::string TaskResultText(int32_t pCode) {
  if (pCode == kTaskHasNotRun) return "Has not run yet";
  if (pCode == kTaskIsRunning) return "Running";
  if (pCode == 0) return "Completed";
  if (pCode < 0) return Format("Ended by signal %d", {static_cast<int64_t>(-pCode)});
  return Format("Exit code %d", {static_cast<int64_t>(pCode)});
}

// ---- Task XML

TTaskDefinition TTaskDefinition::FromXml(const std::string& pXml) {
  // NONET keeps the parser from fetching anything over the network; the other two options stop
  // libxml2 from printing its own messages. "task.xml" is just a name for the document, no file is
  // opened.
  xmlDocPtr doc = xmlReadMemory(pXml.data(), static_cast<int>(pXml.size()), "task.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) throw EConvertError("The text is no task XML.");
  TTaskDefinition d;
  // The document belongs to libxml2 and has no destructor, so each exception from the reading, the
  // root check included, passes through the handler that frees it.
  try {
    const xmlNode* task = xmlDocGetRootElement(doc);
    if (LocalName(task) != "Task") throw EConvertError("The text is no task XML: its root is no \"Task\".");
    const xmlNode* info = Child(task, "RegistrationInfo");
    d.Author = Trimmed(Child(info, "Author"));
    d.Name = Trimmed(Child(info, "URI"));
    // ToXml writes the name behind a backslash, the root folder of the Windows scheduler. One is
    // taken off; backslashes further inside remain part of the name.
    if (!d.Name.empty() && d.Name[0] == '\\') d.Name.erase(0, 1);
    const xmlNode* principal = Child(Child(task, "Principals"), "Principal");
    d.UserId = Trimmed(Child(principal, "UserId"));
    d.RunLevel = Trimmed(Child(principal, "RunLevel")) == "HighestAvailable" ? TTaskRunLevel::Admin : TTaskRunLevel::NoAdmin;
    const xmlNode* enabled = Child(Child(task, "Settings"), "Enabled");
    // A task without the element counts as enabled.
    d.Enabled = !enabled || Trimmed(enabled) != "false";
    for (const xmlNode* action : Children(Child(task, "Actions"))) {
      // A single action that is no program ends at 1001, so it cannot be mistaken for the count of
      // 1 that stands for one program action. With several actions the last one's command and
      // arguments remain.
      ++d.ActionCount;
      if (LocalName(action) != "Exec") d.ActionCount += 1000; // not a program
      d.Command = Trimmed(Child(action, "Command"));
      // Not trimmed, unlike the command, so that blanks at the ends of the arguments survive.
      d.Arguments = Text(Child(action, "Arguments"));
    }
    // The kinds of all triggers are collected, because callers use their count to turn down tasks
    // with several. Only the first one is read in detail.
    bool first = true;
    for (const xmlNode* trigger : Children(Child(task, "Triggers"))) {
      const int32_t number = TriggerNumber(LocalName(trigger), trigger);
      d.TriggerTypes.push_back(number);
      if (!first) continue;
      first = false;
      TTriggerOptions o = TTriggerOptions::Empty();
      // These are the numbers TaskTriggerType2ToTriggerType would throw for. Catching them here
      // keeps the task listed, with its number in TriggerTypes and default values in Trigger.
      if (number < 1 || number == 7 || number > 9) {
        d.Trigger = o;
        continue;
      }
      o.TriggerType = TaskTriggerType2ToTriggerType(number);
      TDateTime start = 0;
      // Without a readable start boundary the trigger keeps the current date and time from Empty.
      if (ParseBoundary(Trimmed(Child(trigger, "StartBoundary")), start)) {
        o.TriggerDate = DatePart(start);
        o.TriggerTime = TimePart(start);
      }
      TDateTime end = 0;
      if (ParseBoundary(Trimmed(Child(trigger, "EndBoundary")), end)) d.EndBoundary = end;
      if (const xmlNode* byDay = Child(trigger, "ScheduleByDay")) o.TriggerInterval = Number(Child(byDay, "DaysInterval"), 1);
      if (const xmlNode* byWeek = Child(trigger, "ScheduleByWeek")) {
        o.TriggerInterval = Number(Child(byWeek, "WeeksInterval"), 1);
        o.TriggerDaysOfWeek = NamesToBits(Child(byWeek, "DaysOfWeek"), kDayNames, 7);
      }
      if (const xmlNode* byMonth = Child(trigger, "ScheduleByMonth")) {
        // Day n is bit n - 1, so the 15th is bit 14, and "Last" takes the free bit 31. Number
        // gives 0 for a text that is no number; the range test drops it before the shift, where it
        // would do harm.
        for (const xmlNode* day : Children(Child(byMonth, "DaysOfMonth"))) {
          const std::string text = Trimmed(day);
          if (text == "Last")
            o.TriggerDaysOfMonth |= 1u << 31;
          else if (uint32_t n = Number(day, 0); n >= 1 && n <= 31)
            o.TriggerDaysOfMonth |= 1u << (n - 1);
        }
        o.TriggerMonthsOfYear = NamesToBits(Child(byMonth, "Months"), kMonthNames, 12);
      }
      if (const xmlNode* byDow = Child(trigger, "ScheduleByMonthDayOfWeek")) {
        // Weeks 1 to 4 are bits 0 to 3 and "Last" is 16, the same layout ToXml writes and IsDue
        // tests.
        for (const xmlNode* week : Children(Child(byDow, "Weeks"))) {
          const std::string text = Trimmed(week);
          if (text == "Last")
            o.TriggerWeeksOfMonth |= 16;
          else if (uint32_t n = Number(week, 0); n >= 1 && n <= 4)
            o.TriggerWeeksOfMonth |= 1u << (n - 1);
        }
        o.TriggerDaysOfWeek = NamesToBits(Child(byDow, "DaysOfWeek"), kDayNames, 7);
        o.TriggerMonthsOfYear = NamesToBits(Child(byDow, "Months"), kMonthNames, 12);
      }
      d.Trigger = o;
    }
    if (d.TriggerTypes.empty()) d.Trigger = TTriggerOptions::Empty();
  } catch (...) {
    xmlFreeDoc(doc);
    throw;
  }
  xmlFreeDoc(doc);
  return d;
}

std::string TTaskDefinition::ToXml() const {
  std::string triggers;
  if (!TriggerTypes.empty()) {
    const TTriggerOptions& o = Trigger;
    std::string common = "<StartBoundary>" + BoundaryText(o.Start()) + "</StartBoundary>";
    // An end boundary of 0 means that the schedule has no end.
    if (EndBoundary != 0) common += "<EndBoundary>" + BoundaryText(EndBoundary) + "</EndBoundary>";
    common += "<Enabled>true</Enabled>";
    std::string element;
    switch (o.TriggerType) {
    case T::TASK_TIME_TRIGGER_ONCE: element = "<TimeTrigger>" + common + "</TimeTrigger>"; break;
    case T::TASK_TIME_TRIGGER_DAILY:
      // An interval of 0 is stored as 1, which is also how IsDue takes it.
      element = "<CalendarTrigger>" + common + "<ScheduleByDay><DaysInterval>" + std::to_string(std::max(1u, o.TriggerInterval)) +
                "</DaysInterval></ScheduleByDay></CalendarTrigger>";
      break;
    case T::TASK_TIME_TRIGGER_WEEKLY:
      element = "<CalendarTrigger>" + common + "<ScheduleByWeek><WeeksInterval>" + std::to_string(std::max(1u, o.TriggerInterval)) +
                "</WeeksInterval>" + BitNames(o.TriggerDaysOfWeek, kDayNames, 7, "DaysOfWeek") + "</ScheduleByWeek></CalendarTrigger>";
      break;
    case T::TASK_TIME_TRIGGER_MONTHLYDATE: {
      std::string days;
      for (int i = 0; i < 31; ++i)
        if (o.TriggerDaysOfMonth & (1u << i)) days += "<Day>" + std::to_string(i + 1) + "</Day>";
      // Bit 31 is no 32nd day but the month's last one, so it is written apart from the loop.
      if (o.TriggerDaysOfMonth & (1u << 31)) days += "<Day>Last</Day>";
      element = "<CalendarTrigger>" + common + "<ScheduleByMonth><DaysOfMonth>" + days + "</DaysOfMonth>" +
                BitNames(o.TriggerMonthsOfYear, kMonthNames, 12, "Months") + "</ScheduleByMonth></CalendarTrigger>";
      break;
    }
    case T::TASK_TIME_TRIGGER_MONTHLYDOW: {
      std::string weeks;
      for (int i = 0; i < 4; ++i)
        if (o.TriggerWeeksOfMonth & (1u << i)) weeks += "<Week>" + std::to_string(i + 1) + "</Week>";
      // The last week is written too, so that a "Last" schedule survives.
      if (o.TriggerWeeksOfMonth & 16) weeks += "<Week>Last</Week>";
      element = "<CalendarTrigger>" + common + "<ScheduleByMonthDayOfWeek><Weeks>" + weeks + "</Weeks>" +
                BitNames(o.TriggerDaysOfWeek, kDayNames, 7, "DaysOfWeek") +
                BitNames(o.TriggerMonthsOfYear, kMonthNames, 12, "Months") + "</ScheduleByMonthDayOfWeek></CalendarTrigger>";
      break;
    }
    case T::TASK_EVENT_TRIGGER_ON_IDLE: element = "<IdleTrigger>" + common + "</IdleTrigger>"; break;
    case T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART: element = "<BootTrigger>" + common + "</BootTrigger>"; break;
    case T::TASK_EVENT_TRIGGER_AT_LOGON: element = "<LogonTrigger>" + common + "</LogonTrigger>"; break;
    }
    triggers = "    " + element + "\n";
  }
  // Texts that come from a user pass through XmlEscape; the trigger part needs none, being built
  // from numbers and fixed names. FromXml takes the backslash in front of the name off again.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
                    "  <RegistrationInfo>\n    <Author>" + XmlEscape(Author) + "</Author>\n    <URI>\\" + XmlEscape(Name) +
                    "</URI>\n  </RegistrationInfo>\n  <Triggers>\n" + triggers +
                    "  </Triggers>\n  <Principals>\n    <Principal id=\"Author\">\n      <UserId>" + XmlEscape(UserId) +
                    "</UserId>\n      <LogonType>InteractiveToken</LogonType>\n      <RunLevel>" +
                    (RunLevel == TTaskRunLevel::Admin ? "HighestAvailable" : "LeastPrivilege") +
                    "</RunLevel>\n    </Principal>\n  </Principals>\n  <Settings>\n    <Enabled>" +
                    (Enabled ? "true" : "false") +
                    "</Enabled>\n    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n  </Settings>\n"
                    "  <Actions Context=\"Author\">\n";
  if (ActionCount == 1)
    xml += "    <Exec>\n      <Command>" + XmlEscape(Command) + "</Command>\n      <Arguments>" + XmlEscape(Arguments) +
           "</Arguments>\n    </Exec>\n";
  xml += "  </Actions>\n</Task>\n";
  return xml;
}

// ---- State

TTaskState TTaskState::Read(const std::string& pPath) {
  // A missing file leaves the default state. Lines without "=" and unknown keys are skipped, so a
  // field that is absent keeps its default.
  TTaskState state;
  std::ifstream in(pPath);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "Pid") state.Pid = std::atoll(value.c_str());
    else if (key == "HasRun") state.HasRun = value == "1";
    else if (key == "ExitCode") state.ExitCode = std::atoi(value.c_str());
    else if (key == "LastStart") state.LastStart = std::atof(value.c_str());
    else if (key == "LastEnd") state.LastEnd = std::atof(value.c_str());
    else if (key == "NextRun") state.NextRun = std::atof(value.c_str());
  }
  return state;
}

void TTaskState::Write(const std::string& pPath) const {
  char text[256];
  // Moments are counted in days, so nine decimals come to about 0.09 milliseconds. The keys have
  // to match those Read compares with.
  std::snprintf(text, sizeof text, "Pid=%lld\nHasRun=%d\nExitCode=%d\nLastStart=%.9f\nLastEnd=%.9f\nNextRun=%.9f\n",
                static_cast<long long>(Pid), HasRun ? 1 : 0, ExitCode, LastStart, LastEnd, NextRun);
  TKivFile::WriteAllText(pPath, text, false, 0600);
}

// ---- Schedule arithmetic

std::string TTaskSchedule::CronFields(const TTriggerOptions& pTrigger) {
  // Gives the five cron fields: minute, hour, day of month, month, day of week. Where cron cannot
  // express a schedule, the line covers more moments than wanted and IsDue drops the surplus when
  // the runner starts. An empty text means there is no cron line, which Synchronize and NextRun
  // both rely on.
  const TDateTimeParts time = DecodeDateTime(pTrigger.Start());
  const std::string minuteHour = std::to_string(time.Minute) + " " + std::to_string(time.Hour);
  // Bits 5 give "1,3" when counting from 1, as for months and days, and "0,2" when counting from
  // 0, as for weekdays, where cron's Sunday is 0.
  auto list = [](uint32_t pBits, int pCount, int pFirst) {
    std::vector<std::string> values;
    for (int i = 0; i < pCount; ++i)
      if (pBits & (1u << i)) values.push_back(std::to_string(i + pFirst));
    return JoinStrings(values, ",");
  };
  const std::string months = list(pTrigger.TriggerMonthsOfYear, 12, 1);
  const std::string weekDays = list(pTrigger.TriggerDaysOfWeek, 7, 0);
  switch (pTrigger.TriggerType) {
  // Cron has no year, so this line comes round again each year; IsDue turns the later ones away by
  // comparing the day.
  case T::TASK_TIME_TRIGGER_ONCE: return minuteHour + " " + std::to_string(time.Day) + " " + std::to_string(time.Month) + " *";
  // The interval of days is left to IsDue: cron starts the runner daily, also for a task that runs
  // every third day.
  case T::TASK_TIME_TRIGGER_DAILY: return minuteHour + " * * *";
  case T::TASK_TIME_TRIGGER_WEEKLY: return weekDays.empty() ? "" : minuteHour + " * * " + weekDays;
  case T::TASK_TIME_TRIGGER_MONTHLYDATE: {
    // The mask takes out the flag for the last day, which is no day number. Its replacement, 0xF
    // shifted by 27, sets bits 27 to 30, the 28th to the 31st.
    uint32_t days = pTrigger.TriggerDaysOfMonth & 0x7FFFFFFF;
    // The last day is one of the 28th to the 31st; the runner picks it.
    if (pTrigger.TriggerDaysOfMonth & (1u << 31)) days |= 0xFu << 27;
    const std::string dayList = list(days, 31, 1);
    return dayList.empty() || months.empty() ? "" : minuteHour + " " + dayList + " " + months + " *";
  }
  case T::TASK_TIME_TRIGGER_MONTHLYDOW:
    // Cron has no field for the week of the month, so the line names the weekday in all weeks. The
    // day of the month has to stay "*": with both day fields restricted, cron starts when either
    // one matches.
    return weekDays.empty() || months.empty() || (pTrigger.TriggerWeeksOfMonth & 31) == 0 ? ""
                                                                                          : minuteHour + " * " + months + " " + weekDays;
  case T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART: return "@reboot";
  default: return {};
  }
}

bool TTaskSchedule::IsDue(const TTriggerOptions& pTrigger, TDateTime pEndBoundary, TDateTime pMoment) {
  // Minutes: cron starts the runner within the minute of the start.
  const int64_t moment = DateTimeToMSecs(pMoment) / 60000, start = DateTimeToMSecs(pTrigger.Start()) / 60000;
  if (moment < start) return false;
  if (pEndBoundary != 0 && moment > DateTimeToMSecs(pEndBoundary) / 60000) return false;
  const auto day = static_cast<int64_t>(std::floor(pMoment)), startDay = static_cast<int64_t>(std::floor(pTrigger.TriggerDate));
  const TDateTimeParts parts = DecodeDateTime(pMoment);
  const int weekDay = DayOfWeek(pMoment) - 1; // 0 Sunday
  const uint32_t interval = std::max(1u, pTrigger.TriggerInterval);
  // From here on only the date counts. The time of day is not compared, because the cron line has
  // already chosen it and NextRun asks with the right time in place.
  switch (pTrigger.TriggerType) {
  case T::TASK_TIME_TRIGGER_ONCE: return day == startDay;
  // The moment is not before the start here, so the difference is not negative. An interval of 3
  // from day 100 is due on days 100, 103 and 106.
  case T::TASK_TIME_TRIGGER_DAILY: return (day - startDay) % interval == 0;
  case T::TASK_TIME_TRIGGER_WEEKLY: {
    if (!(pTrigger.TriggerDaysOfWeek & (1u << weekDay))) return false;
    // Weeks run from Sunday; the start's week is week 0.
    const int64_t firstSunday = startDay - (DayOfWeek(static_cast<TDateTime>(startDay)) - 1);
    return ((day - firstSunday) / 7) % interval == 0;
  }
  case T::TASK_TIME_TRIGGER_MONTHLYDATE: {
    if (!(pTrigger.TriggerMonthsOfYear & (1u << (parts.Month - 1)))) return false;
    if (pTrigger.TriggerDaysOfMonth & (1u << (parts.Day - 1)) & 0x7FFFFFFFu) return true;
    // In a month of 31 days cron starts the runner on the 28th, 29th, 30th and 31st, and only the
    // 31st passes this test.
    return (pTrigger.TriggerDaysOfMonth & (1u << 31)) && parts.Day == DaysInAMonth(parts.Year, parts.Month);
  }
  case T::TASK_TIME_TRIGGER_MONTHLYDOW: {
    if (!(pTrigger.TriggerMonthsOfYear & (1u << (parts.Month - 1)))) return false;
    if (!(pTrigger.TriggerDaysOfWeek & (1u << weekDay))) return false;
    // Days 1 to 7 are week 0 and days 22 to 28 week 3. Days 29 to 31 give 4, which must not reach
    // the bit test, since bit 4 means "last" and not "fifth". The last week is the final seven
    // days, the 24th to the 30th in a month of 30, so one date can be both fourth and last.
    const int week = (parts.Day - 1) / 7;
    if (week < 4 && (pTrigger.TriggerWeeksOfMonth & (1u << week))) return true;
    return (pTrigger.TriggerWeeksOfMonth & 16) && parts.Day > DaysInAMonth(parts.Year, parts.Month) - 7;
  }
  case T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART:
  case T::TASK_EVENT_TRIGGER_AT_LOGON: return true;
  default: return false;
  }
}

// Walks day by day and asks IsDue, so that forecast and runner follow the same rules. Returns 0
// when no run can be named: no cron line, a start with the system, a passed end, or no match.
TDateTime TTaskSchedule::NextRun(const TTriggerOptions& pTrigger, TDateTime pEndBoundary, TDateTime pAfter) {
  if (CronFields(pTrigger).empty() || pTrigger.TriggerType == T::TASK_EVENT_TRIGGER_AT_SYSTEMSTART) return 0;
  const TDateTime time = pTrigger.TriggerTime - std::floor(pTrigger.TriggerTime);
  const double first = std::max(std::floor(pAfter), std::floor(pTrigger.TriggerDate));
  // About ten years. The limit ends the search for schedules that cannot come true, such as the
  // 30th of February.
  for (double day = first; day < first + 3660; day += 1) {
    const TDateTime moment = day + time;
    // Whole minutes again: a task due at 08:00 that ended at 08:00:40 is not announced for the
    // same minute once more.
    if (DateTimeToMSecs(moment) / 60000 <= DateTimeToMSecs(pAfter) / 60000) continue;
    // Later days lie even further beyond the end, so the search can stop.
    if (pEndBoundary != 0 && moment > pEndBoundary) return 0;
    if (IsDue(pTrigger, pEndBoundary, moment)) return moment;
  }
  return 0;
}

// ---- Scheduler

TScheduler::TScheduler(std::string pProgram) : fProgram(std::move(pProgram)) {
  // The base name of this program decides which stored tasks count as ours in GetTasks and
  // ImportTask.
  if (fProgram.empty()) fProgram = TSystem::GetExecutingFile();
}

std::string TScheduler::TaskFolder() {
  // A non-empty KIV_TASK_FOLDER wins, then an absolute XDG_DATA_HOME, then .local/share in the
  // home folder. Each way ends in a slash, because file names are appended directly.
  if (const char* folder = std::getenv("KIV_TASK_FOLDER"); folder && *folder) return IncludeTrailingChar(folder, '/');
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base = data && data[0] == '/' ? data : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.local/share";
  return base + "/Kiv Software/" + GetApplicationTitle() + "/Tasks/";
}

// Cron starts commands with a sparse environment. TaskFolder depends on these variables, so
// without them the runner could look for its task in another folder. They become quoted
// assignments in front of the command, each with a blank behind it.
std::string TScheduler::CronEnvironment() {
  std::string assignments;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "KIV_TASK_FOLDER", "KIV_REGISTRY_ROOT"}) {
    const char* value = std::getenv(name);
    // A relative base folder counts as unset for the program too.
    if (!value || value[0] != '/') continue;
    assignments += std::string(name) + "=" + TCrontab::QuoteCommandWord(value) + " ";
  }
  return assignments;
}

uint32_t TScheduler::StartScheduler() { return TCrontab::DaemonRunning() ? 0 : 1058; } // service disabled
bool TScheduler::AllowEmptyPassword() { return true; }

// "HOST\backup" gives "backup"; a name without a backslash stays as it is.
std::string TScheduler::AccountName(const std::string& pUserName) {
  const size_t slash = pUserName.find('\\');
  return slash == std::string::npos ? pUserName : pUserName.substr(slash + 1);
}

// The order matters: the own account needs neither root nor a password check, and only root gets
// as far as the lookup of another one. 0 means accepted; AccountErrorText has the text for the
// other codes.
uint32_t TScheduler::CheckAccount(const std::string& pUserName, const std::string& pPassword) {
  const std::string account = AccountName(pUserName);
  if (account.empty() || account == CurrentUserName()) return 0;
  if (!IsAdmin()) return 1314;
  if (!::getpwnam(account.c_str())) return 1332;
  return TUser::HasBatchLogonRight(account, pPassword) ? 0 : 1326;
}

std::string TScheduler::AccountErrorText(uint32_t pCode, const std::string& pUserName) {
  switch (pCode) {
  case 0: return {};
  case 1314: return Format("Only root can make a task that runs as another account (\"%s\").", {pUserName});
  case 1332: return Format("There is no account \"%s\" on this computer.", {pUserName});
  default: return "User name or password is not correct.";
  }
}

// An unsupported type throws before the definition is touched. Earlier triggers are replaced by
// this one, while the end boundary stays. Repetition and flags are cleared because ToXml does not
// write them, so the object matches what a later reading of the file gives.
void TScheduler::SetTrigger(TTaskDefinition& pDefinition, const TTriggerOptions& pTriggerOptions) {
  TriggerTypeToTaskTriggerType2(pTriggerOptions.TriggerType);
  pDefinition.TriggerTypes = {TriggerTypeToTaskTriggerType2(pTriggerOptions.TriggerType)};
  pDefinition.Trigger = pTriggerOptions;
  pDefinition.Trigger.MinutesInterval = pDefinition.Trigger.MinutesDuration = pDefinition.Trigger.RgFlags = 0;
}

TScheduledTasks TScheduler::GetTasks() {
  TScheduledTasks tasks;
  const std::string program = BaseName(fProgram);
  for (TStoredTask& stored : ReadFolder()) {
    // The folder may hold tasks for other programs. Base names are compared without regard to
    // case, so a task made by a copy of this program in another folder is listed too.
    if (!stored.Definition.HasProgramAction() || !SameText(BaseName(stored.Definition.Command), program)) continue;
    tasks.push_back(Make<TScheduledTask>(Ref<TScheduler>(this), std::move(stored.Definition)));
  }
  return tasks;
}

// Names are compared without regard to case. Null means that no task of this program has the name.
Ref<IScheduledTask> TScheduler::FindTask(const std::string& pName) {
  for (const Ref<IScheduledTask>& task : GetTasks())
    if (SameText(task->GetName(), pName)) return task;
  return nullptr;
}

namespace {

Ref<IScheduledTask> Register(TScheduler& pScheduler, TTaskDefinition pDefinition) {
  ::mkdir(TScheduler::TaskFolder().c_str(), 0700);
  const std::string path = TaskFile(pDefinition.Id);
  // The file has to exist before Synchronize, which builds the schedule from the folder. If that
  // fails, the file is removed again, so that no task stays listed without having been scheduled.
  TKivFile::WriteAllText(path, pDefinition.ToXml(), false, 0600);
  try {
    pScheduler.Synchronize();
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return Make<TScheduledTask>(Ref<TScheduler>(&pScheduler), std::move(pDefinition));
}

// Stricter than XmlEscape, which lets tabs and line breaks through: a name has to fit on one line.
void RefuseBadName(const std::string& pName) {
  if (Trim(pName).empty()) throw EInvalidArgumentValue("A task needs a name.");
  if (std::any_of(pName.begin(), pName.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    throw EInvalidArgumentValue("A task's name cannot hold line breaks or other control characters.");
}

} // namespace

Ref<IScheduledTask> TScheduler::CreateTask(const TTaskCreationParameters& pParameters) {
  // All refusals come before the definition is built, so a failed call leaves nothing behind.
  if (pParameters.RunLevel == TTaskRunLevel::Admin && !IsAdmin())
    throw ENotImplemented("Creating a task with highest privileges without running as root is currently not supported.");
  RefuseBadName(pParameters.TaskName);
  if (FindTask(pParameters.TaskName))
    throw EOleSysError(Format("A task with the name \"%s\" already exists.", {pParameters.TaskName}), 80);
  // CronFields has nothing for this kind, so such a task would be stored but not started.
  if (pParameters.TriggerOptions.TriggerType == T::TASK_EVENT_TRIGGER_ON_IDLE)
    throw ENotSupportedException("Tasks that run when the computer is idle are not offered on this system.");
  RefuseAccount(pParameters.UserName, pParameters.Password, pParameters.RunLevel);
  TTaskDefinition d;
  d.Id = NewId();
  d.Name = pParameters.TaskName;
  d.Author = CurrentUserName();
  d.UserId = pParameters.UserName.empty() ? CurrentUserName() : pParameters.UserName;
  d.Command = pParameters.ApplicationName;
  d.Arguments = pParameters.Params;
  d.ActionCount = 1;
  d.RunLevel = pParameters.RunLevel;
  SetTrigger(d, pParameters.TriggerOptions);
  return Register(*this, std::move(d));
}

Ref<IScheduledTask> TScheduler::ImportTask(const std::string& pXml, const TTaskCreationParameters& pParameters) {
  // Command, arguments, trigger and enabled state come from the XML; name, account and run level
  // come from pParameters, whatever the XML says about them. The new id keeps a second import of
  // the same text from overwriting the first.
  TTaskDefinition d = TTaskDefinition::FromXml(pXml);
  if (!d.HasProgramAction() || !SameText(BaseName(d.Command), BaseName(fProgram)))
    throw EConvertError(Format("The task does not start %s; only tasks of this program are taken over.", {GetApplicationTitle()}));
  RefuseBadName(pParameters.TaskName);
  if (pParameters.RunLevel == TTaskRunLevel::Admin && !IsAdmin())
    throw ENotImplemented("Creating a task with highest privileges without running as root is currently not supported.");
  RefuseAccount(pParameters.UserName, pParameters.Password, pParameters.RunLevel);
  if (FindTask(pParameters.TaskName))
    throw EOleSysError(Format("A task with the name \"%s\" already exists.", {pParameters.TaskName}), 183);
  d.Id = NewId();
  d.Name = pParameters.TaskName;
  d.RunLevel = pParameters.RunLevel;
  d.UserId = pParameters.UserName.empty() ? CurrentUserName() : pParameters.UserName;
  if (d.Author.empty()) d.Author = CurrentUserName();
  return Register(*this, std::move(d));
}

void TScheduler::DeleteTask(const std::string& pName) {
  Ref<IScheduledTask> task = FindTask(pName);
  if (!task) throw EOleSysError(Format("The task \"%s\" does not exist.", {pName}), 2);
  if (!IsAdmin() && task->GetRunsWithHighestPrivileges())
    throw ENotImplemented("Deleting a task with highest privileges without running as root is currently not supported.");
  // State and lock go with the definition. A task that has not run yet has neither, and the failed
  // unlink does not matter.
  for (const TStoredTask& stored : ReadFolder())
    if (SameText(stored.Definition.Name, pName)) {
      ::unlink(TaskFile(stored.Id).c_str());
      ::unlink(StateFile(stored.Id).c_str());
      ::unlink(LockFile(stored.Id).c_str());
    }
  Synchronize();
}

// Builds the complete schedule from the folder instead of changing single entries, so it can be
// repeated at will and has to be called after each change to a task file. Disabled tasks and those
// without exactly one program and one trigger are left out.
void TScheduler::Synchronize() {
  std::vector<std::string> lines;
  std::set<std::string> logon;
  for (const TStoredTask& stored : ReadFolder()) {
    const TTaskDefinition& d = stored.Definition;
    if (!d.Enabled || !d.HasProgramAction() || d.TriggerTypes.size() != 1) continue;
    // The line holds the id and not the task's own arguments, which the runner reads from the XML.
    // A change to the arguments therefore needs no new cron line.
    const std::string runner = CronEnvironment() + TCrontab::QuoteCommandWord(d.Command) + " -RUNTASK " + stored.Id;
    if (d.Trigger.TriggerType == T::TASK_EVENT_TRIGGER_AT_LOGON) {
      logon.insert(stored.Id);
      // Cron knows no log-on, so these tasks start through the desktop's autostart instead.
      TAutostart::SetEntry(AutostartName(stored.Id), d.Name, {d.Command, "-RUNTASK", stored.Id});
      continue;
    }
    const std::string fields = TTaskSchedule::CronFields(d.Trigger);
    if (!fields.empty()) lines.push_back(fields + " " + runner);
  }
  // Log-on entries of tasks that are gone or no longer run at log-on.
  const std::string prefix = AutostartName("");
  if (DIR* dir = ::opendir(TAutostart::Folder().c_str())) {
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      // ".desktop" has 8 characters. The length test demands at least one character between prefix
      // and ending, so the id cut out below is not empty.
      if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
      const std::string id = name.substr(prefix.size(), name.size() - prefix.size() - 8);
      if (!logon.count(id)) stale.push_back(id);
    }
    ::closedir(dir);
    // The ids were collected first, so that the folder does not change while readdir walks through
    // it.
    for (const std::string& id : stale) TAutostart::SetEntry(AutostartName(id), {}, {});
  }
  // Also called with an empty list, so that the line of the last task disappears with it.
  TCrontab::InstallBlock(lines);
}

// ---- Runner

std::vector<std::string> TTaskRunner::Argv(const TTaskDefinition& pDefinition) {
  // The command stays one word even with blanks in its path; only the arguments are split. No
  // shell sees the result.
  std::vector<std::string> argv = {pDefinition.Command};
  for (std::string& word : TTaskCommandLine::ToArgv(pDefinition.Arguments)) argv.push_back(std::move(word));
  return argv;
}

// Returns 2 when the task cannot be run, 0 when there is nothing to do, and otherwise a code made
// from the program's own result. The steps build on each other: read, test the schedule, test the
// account, take the lock, start, wait, record.
int TTaskRunner::Run(const std::string& pId, bool pNow) {
  // The id becomes part of a path, so its characters are checked before a file name is built from
  // it.
  if (!ValidId(pId)) {
    std::fprintf(stderr, "\"%s\" is no task.\n", pId.c_str());
    return 2;
  }
  TTaskDefinition d;
  try {
    d = TTaskDefinition::FromXml(ReadTextFile(TaskFile(pId)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "The task %s cannot be read: %s\n", pId.c_str(), e.what());
    return 2;
  }
  d.Id = pId;
  const std::string statePath = StateFile(pId);
  if (!d.HasProgramAction() || d.TriggerTypes.size() != 1) {
    std::fprintf(stderr, "The task \"%s\" has no single program and schedule.\n", d.Name.c_str());
    return 2;
  }
  const TDateTime now = Now();
  // Being started on a day that does not fit is normal, because cron lines cover more than the
  // schedule; it ends without a message. pNow skips the enabled state as well as the schedule.
  if (!pNow && (!d.Enabled || !TTaskSchedule::IsDue(d.Trigger, d.EndBoundary, now))) return 0;
  // Whom the program runs as: root keeps its rights for highest privileges and otherwise takes the
  // task's account; anybody else can only run a task of its own account.
  const std::string account = TScheduler::AccountName(d.UserId);
  const bool otherAccount = !account.empty() && account != CurrentUserName();
  std::string refusal;
  if (d.RunLevel == TTaskRunLevel::Admin && !IsAdmin())
    refusal = Format("The scheduled task \"%s\" runs with highest privileges; only root can start it.", {d.Name});
  else if (otherAccount && !IsAdmin())
    refusal = Format("The scheduled task \"%s\" runs as \"%s\"; only root can start it as another account.", {d.Name, account});
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    TWindowsEventLog::LogError(refusal, TWindowsEventLog::EVENTLOG_ERROR_TYPE);
    return 2;
  }
  // Highest privileges mean that root stays root, even if the task names another account.
  const bool asAccount = otherAccount && d.RunLevel != TTaskRunLevel::Admin;
  // Held until the result is written, which is how LockHeld recognises a running task. O_CLOEXEC
  // keeps the lock from passing to the started program, which would otherwise hold it for as long
  // as it or its children live.
  int lock = ::open(LockFile(pId).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) ::close(lock);
    std::fprintf(stderr, "The task \"%s\" is running already.\n", d.Name.c_str());
    return 0;
  }
  // Read first, so that the write in the middle of the run keeps the last end and result of the
  // run before.
  TTaskState state = TTaskState::Read(statePath);
  const std::vector<std::string> argv = Argv(d);
  pid_t pid = -1;
  std::string failure;
  if (asAccount) {
    int started = -1;
    if (const uint32_t error = TUser::StartProcessAsAccount(account, argv, started))
      failure = error == 1332 ? Format("there is no account \"%s\"", {account}) : SysErrorMessage(error);
    pid = started;
  } else {
    std::vector<char*> pointers;
    // The pointers refer to the strings in argv, which has to stay unchanged until the program has
    // started.
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null, so a program that asks for something gets an end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawn does not search PATH, so the command has to be a path. It returns its error
    // instead of setting errno.
    const int rc = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) failure = std::strerror(rc);
  }
  state.LastStart = now;
  int exitCode = 0;
  if (!failure.empty()) {
    const std::string text = Format("The scheduled task \"%s\" could not start %s: %s", {d.Name, argv[0], failure});
    std::fprintf(stderr, "%s\n", text.c_str());
    // What cron starts has no window: the system's log says what went wrong.
    TWindowsEventLog::LogError(text, TWindowsEventLog::EVENTLOG_ERROR_TYPE);
    exitCode = 2;
  } else {
    state.Pid = pid;
    // Written before the wait, because Stop finds the program to signal through this pid.
    state.Write(statePath);
    int status = 0;
    // A signal to the runner may interrupt the wait. Without the repetition, status would still be
    // 0 and the run would count as completed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // An exit code stays as it is, and a signal is stored as its negative number, so that one
    // field can tell both apart.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : 1;
    if (exitCode != 0)
      TWindowsEventLog::LogError(Format("The scheduled task \"%s\" ended: %s", {d.Name, TaskResultText(exitCode)}),
                                 TWindowsEventLog::EVENTLOG_WARNING_TYPE);
  }
  // Cleared because the system may give the number to another process later.
  state.Pid = 0;
  state.HasRun = true;
  state.ExitCode = exitCode;
  state.LastEnd = Now();
  state.NextRun = TTaskSchedule::NextRun(d.Trigger, d.EndBoundary, state.LastEnd);
  // The state is written while the lock is still held, so whoever sees the task no longer running
  // finds the new result.
  state.Write(statePath);
  ::close(lock);
  // A process cannot return a negative code, so a signal follows the shell's custom: -15 becomes
  // 128 + 15 = 143.
  return exitCode < 0 ? 128 - exitCode : exitCode;
}

} // namespace kiv
