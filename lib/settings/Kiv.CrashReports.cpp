/*
 * Turns a fatal signal, an uncaught exception or a reported freeze into log entries, usage counts
 * and an appended text report. Install must run first for the automatic routes: it fills fixed
 * buffers with path and header, then hooks five signals and std::terminate. OnFatalSignal works
 * from those buffers, while OnTerminate builds a TCrashInfo and hands it to ExceptionHandler,
 * which can also be called directly. gTerminating lets only the first of these two hooks write.
 * The remaining shared data lives in one State object, whose mutex is released before a sink or
 * age provider runs.
 */
#include "lib/settings/Kiv.CrashReports.h"

#include "lib/core/Kiv.Application.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Net.Wmi.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/settings/Kiv.Telemetry.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <random>

namespace kiv {

namespace {
constexpr const char* kCrLf = "\r\n";

// lock guards the strings, the flag and the two callbacks; the counters are atomic so that they
// can be raised and read without it.
struct TState {
  std::mutex lock;
  std::string reportPath;
  std::string outOfMemoryMessage;
  bool outOfMemoryMade = false;
  TCrashReports::TEventSink sink;
  std::function<int()> executableAge;
  std::atomic<int> exceptions{0}, freezes{0};
};
// The object is never deleted, so a crash handled while static objects are being destroyed at exit
// still finds its mutex and strings.
TState& State() {
  static auto* s = new TState;
  return *s;
}

// Copies the sink under the lock and calls it after release: the mutex is not recursive, so a sink
// that called SetEventSink would otherwise block itself. A std::exception thrown while recording
// is logged and goes no further.
void AddEvent(const std::string& pName, int32_t pValue) {
  TCrashReports::TEventSink sink;
  {
    std::lock_guard g(State().lock);
    sink = State().sink;
  }
  try {
    if (sink) sink(pName, pValue);
    else TTelemetry::AddEvent(pName, pValue);
  } catch (const std::exception& e) {
    TDebug::LogMessageAndException("Crash reports: the usage event was not recorded", &e);
  }
}

// A provider wins over the file's modification time. The division drops a started day: 200000
// seconds give 2. If stat fails the result is 0, so the program counts as new.
int ExecutableAgeDays() {
  std::function<int()> provider;
  {
    std::lock_guard g(State().lock);
    provider = State().executableAge;
  }
  if (provider) return provider();
  struct stat st{};
  if (stat(TSystem::GetExecutingFile().c_str(), &st) != 0) return 0;
  return static_cast<int>((std::time(nullptr) - st.st_mtime) / 86400);
}

std::string UtcNowText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// Fixed texts the signal handler writes without allocating.
char gSignalPath[4096];
char gSignalHeader[1024];
size_t gSignalHeaderLength = 0;
std::atomic<bool> gInstalled{false};
// Set by whichever of OnFatalSignal and OnTerminate comes first; the other then skips its report,
// for example when a fault occurs inside the terminate handler.
std::atomic<bool> gTerminating{false};

// write may take only part of the text: of 100 bytes with 60 taken, the next round offers the last
// 40. An error or a zero ends the loop.
void WriteAll(int pFd, const char* pText, size_t pLength) {
  while (pLength > 0) {
    ssize_t n = write(pFd, pText, pLength);
    if (n <= 0) return;
    pText += n;
    pLength -= static_cast<size_t>(n);
  }
}
void WriteText(int pFd, const char* pText) { WriteAll(pFd, pText, strlen(pText)); }

const char* SignalName(int pSignal) {
  switch (pSignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Takes no State lock and builds no std::string, since the crash may have happened inside malloc
// or under that mutex and the handler would then hang. A second fatal signal during the writing
// finds gTerminating set and goes straight to the end of the process.
extern "C" void OnFatalSignal(int pSignal, siginfo_t*, void*) {
  if (!gTerminating.exchange(true) && gSignalPath[0]) {
    int fd = open(gSignalPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, gSignalHeader, gSignalHeaderLength);
      WriteText(fd, "exception class   : ");
      WriteText(fd, SignalName(pSignal));
      WriteText(fd, "\r\nexception message : ");
      WriteText(fd, strsignal(pSignal)); // reads a static table in glibc
      WriteText(fd, "\r\n\r\ncall stack:\r\n");
      void* frames[64];
      int count = backtrace(frames, 64);
      backtrace_symbols_fd(frames, count, fd);
      WriteText(fd, "\r\n");
      close(fd);
    }
  }
  // The signal is blocked while its handler runs, so raise leaves it pending until the return. It
  // then strikes with the default action, and the process ends with the signal that caused the
  // crash.
  signal(pSignal, SIG_DFL);
  raise(pSignal);
}

void OnTerminate() {
  TCrashInfo info;
  if (std::exception_ptr current = std::current_exception()) {
    info.ClassName = ExceptionClassName(current);
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc& e) {
      // bad_alloc derives from std::exception, so its clause must stand first. The flag leads
      // ExceptionHandler into its out-of-memory branch, which returns before a report file is
      // written.
      info.OutOfMemory = true;
      info.Message = e.what();
    } catch (const std::exception& e) {
      info.Message = e.what();
    } catch (...) {
      info.Message = "An exception that is no std::exception";
    }
  } else {
    info.ClassName = "std::terminate";
    info.Message = "The program was ended by std::terminate.";
  }
  info.CallStack = GetCallStackText();
  if (!gTerminating.exchange(true)) TCrashReports::ExceptionHandler(info);
  // Without this reset, abort would pass through OnFatalSignal before the process ends.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

// The computer the report comes from, asked once: a fatal signal's handler can only copy it.
const std::string& SystemFactsText() {
  static const std::string text = [] {
    std::string lines;
    for (const auto& [label, value] : TSystemFacts::Query().Lines()) {
      std::string padded = label;
      // The size check matters: resize alone would cut a longer label down to 18 characters.
      if (padded.size() < 18) padded.resize(18, ' ');
      lines += padded + ": " + value + kCrLf;
    }
    return lines;
  }();
  return text;
}

std::string ReportText(const TCrashInfo& pInfo, const std::string& pSubject) {
  std::string text = "--- bug report ---" + std::string(kCrLf);
  text += "subject           : " + pSubject + kCrLf;
  text += "date/time (UTC)   : " + UtcNowText() + kCrLf;
  text += "application       : " + GetApplicationTitle() + kCrLf;
  text += "version           : " + TProductInfo::GetFileVersion() + kCrLf;
  text += SystemFactsText();
  text += TCrashReports::GetExceptionSummary(pInfo, 0);
  return text + kCrLf + kCrLf;
}

bool AppendReport(const std::string& pText) {
  std::string path = TCrashReports::GetBugReportFilePath();
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  WriteAll(fd, pText.data(), pText.size());
  return close(fd) == 0;
}

// "ME_Exception_CallStack_" carries the first three frames without their first three fields.
std::string CompactStack(const std::string& pStack) {
  std::string lines = TExceptionLogUtils::ExtractLines(pStack, 0, 3), result;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find("\r\n", start);
    std::string line = lines.substr(start, end - start);
    start = end + 2;
    size_t pos = 0;
    // Each round jumps over one field and the blanks behind it. From "a b  c d e" three rounds
    // leave "d e", which becomes "de" once its spaces are erased. A line with fewer than four
    // fields ends at npos and adds an empty text.
    for (int field = 0; field < 3 && pos != std::string::npos; ++field) {
      pos = line.find(' ', pos);
      if (pos != std::string::npos) pos = line.find_first_not_of(' ', pos);
    }
    std::string rest = pos == std::string::npos ? std::string() : line.substr(pos);
    std::erase(rest, ' ');
    if (!result.empty()) result += ' ';
    result += rest;
  }
  return result;
}
} // namespace

void TCrashReports::Install() {
  if (gInstalled.exchange(true)) return;
  std::string path = GetBugReportFilePath();
  // The handler's copy of the path is taken here, so SetBugReportFilePath must come before Install
  // to steer signal reports too. One byte less than the buffer is copied: the last byte keeps its
  // initial zero and closes the string.
  std::strncpy(gSignalPath, path.c_str(), sizeof gSignalPath - 1);
  std::string header = "--- bug report ---\r\napplication       : " + GetApplicationTitle() +
                       "\r\nversion           : " + TProductInfo::GetFileVersion() + "\r\n" + SystemFactsText();
  gSignalHeaderLength = std::min(header.size(), sizeof gSignalHeader);
  std::memcpy(gSignalHeader, header.data(), gSignalHeaderLength);
  // The first call loads the unwinder, which must not happen inside a signal handler.
  void* frames[4];
  backtrace(frames, 4);
  // The handler runs on a stack of its own, also after an overflow; the program's threads get
  // theirs when they start.
  EnsureAlternateSignalStack();
  struct sigaction sa{};
  sa.sa_sigaction = &OnFatalSignal;
  // SA_ONSTACK selects the alternate stack, without which a stack overflow would leave the handler
  // no room. SA_RESETHAND restores the default action on entry, so a repeat of the same signal
  // ends the process.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(s, &sa, nullptr);
  std::set_terminate(&OnTerminate);
}

// Works the path out on first use and keeps it. A failed lookup gives an empty string that is not
// kept, so the next call tries again.
std::string TCrashReports::GetBugReportFilePath() {
  {
    std::lock_guard g(State().lock);
    if (!State().reportPath.empty()) return State().reportPath;
  }
  std::string folder;
  try {
    folder = TSystem::IsPortable() ? TSystem::GetExecutingDir() : TPath::GetAppDataPath(GetApplicationTitle(), false, true);
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    return {};
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard g(State().lock);
  State().reportPath = folder + "bugreport.jer";
  return State().reportPath;
}

void TCrashReports::SetBugReportFilePath(std::string pPath) {
  std::lock_guard g(State().lock);
  State().reportPath = std::move(pPath);
}

std::string TCrashReports::GetExceptionSummary(const TCrashInfo& pInfo, int pMaxLines) {
  std::string text = "Exception Class : " + (pInfo.ClassName.empty() ? std::string("unassigned") : pInfo.ClassName) +
                     kCrLf + "Exception Message : " + pInfo.Message;
  if (!pInfo.CallStack.empty()) text += kCrLf + TExceptionLogUtils::ExtractLines(pInfo.CallStack, 0, pMaxLines);
  // Adds a line break only when the text does not already end with one, which avoids blank lines
  // after the stack.
  auto join = [&](const std::string& pMore) {
    if (!(text.size() >= 2 && text.compare(text.size() - 2, 2, kCrLf) == 0)) text += kCrLf;
    text += pMore;
  };
  if (!pInfo.HelperErrorMessage.empty()) join(".Net Error Message: " + pInfo.HelperErrorMessage);
  if (!pInfo.HelperExceptionType.empty()) join(".Net Exception Type: " + pInfo.HelperExceptionType);
  if (!pInfo.HelperCallStack.empty()) join(pInfo.HelperCallStack);
  return text;
}

// The early returns decide how much is kept: a masked freeze or a disabled log returns before the
// crash counters rise, and running out of memory is counted but gets no report file.
TCrashHandling TCrashReports::ExceptionHandler(const TCrashInfo& pInfo) {
  TCrashHandling result;
  TDebug::Log("TExceptionLogUtils.ExceptionHandler: " + pInfo.Message);
  if (pInfo.RequiredFileMissing) {
    result.Handled = true;
    result.Terminate = true;
    result.UserMessage = LoadResString("The installation is incomplete.\r\nPlease run the setup again.") + kCrLf +
                         pInfo.Message;
  }
  if (pInfo.Frozen && TExceptionLogUtils::FreezeReportsMasked()) {
    AddEvent("ME_Freeze_Masked", 1);
    TDebug::Log("TExceptionLogUtils.ExceptionHandler: Freeze report has been masked.");
    result.Handled = true;
    return result;
  }
  if (!TExceptionLogUtils::ExceptionLogEnabled()) {
    TDebug::Log("TExceptionLogUtils.ExceptionHandler: Exceptionlog has been turned off.");
    result.Handled = true;
    return result;
  }
  if (ExecutableAgeDays() > 365) {
    TDebug::Log(GetExceptionSummary(pInfo, 0));
    result.Handled = true;
    result.UserMessage = LoadResString(
        "Please accept our apologies, an error occurred.\r\nPlease check if a newer version of the software is available.");
  }
  TWindowsEventLog::LogError(GetExceptionSummary(pInfo, 0), TWindowsEventLog::EVENTLOG_ERROR_TYPE, 0,
                             GetApplicationTitle());
  // The raised count is sent as the event's value, so the third freeze of a run sends ME_Freeze
  // with 3.
  if (pInfo.Frozen) AddEvent("ME_Freeze", ++State().freezes);
  else AddEvent("ME_Exception", ++State().exceptions);
  static std::mt19937 random{std::random_device{}()};
  // One random number goes out as the value of both events below, which ties the exception type to
  // its call stack.
  int32_t correlation = std::uniform_int_distribution<int32_t>(1, 2147483646)(random);
  AddEvent("ME_Exception_Type_" + (pInfo.ClassName.empty() ? std::string("unassigned") : pInfo.ClassName), correlation);
  AddEvent("ME_Exception_CallStack_" + CompactStack(pInfo.CallStack).substr(0, 230), correlation);

  // The lock is held until the return, so nothing in this block may call AddEvent or another
  // function that takes it. The first time yields the message, or Terminate without a user
  // interface; later ones add nothing but Handled.
  if (pInfo.OutOfMemory) {
    std::lock_guard g(State().lock);
    if (!State().outOfMemoryMade) {
      State().outOfMemoryMade = true;
      std::string text = LoadResString("The application ran out of memory. Please restart %s.");
      size_t at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, GetApplicationTitle());
      State().outOfMemoryMessage = text;
    }
    result.Handled = true;
    if (!State().outOfMemoryMessage.empty()) {
      if (GetNoGUIFlag()) result.Terminate = true;
      else result.UserMessage = State().outOfMemoryMessage;
      // Shown once: a second one after the user chose to ignore it shows nothing.
      State().outOfMemoryMessage.clear();
    }
    return result;
  }
  result.Subject = GetApplicationTitle() + " " + (pInfo.Frozen ? "Freeeze" : "Exception") + " Report V" +
                   TProductInfo::GetFileVersion() + " - " + UtcNowText();
  result.ReportWritten = AppendReport(ReportText(pInfo, result.Subject));
  // Without a user interface nobody sees a dialog; the report is kept all the same.
  if (GetNoGUIFlag()) result.Handled = true;
  return result;
}

// Sends the current count without raising it, so "ME_Freeze_Close" with 3 refers to the third
// freeze. The send and show actions fall to default and record nothing.
void TCrashReports::HandleCrashReportAction(TCrashReportAction pAction, const TCrashInfo& pInfo) {
  std::string base = pInfo.Frozen ? "ME_Freeze" : "ME_Exception";
  int count = pInfo.Frozen ? State().freezes.load() : State().exceptions.load();
  switch (pAction) {
    case TCrashReportAction::eaContinueApplication: AddEvent(base + "_Continue", count); break;
    case TCrashReportAction::eaRestartApplication:
    case TCrashReportAction::eaCloseApplication:
      AddEvent(base + (pAction == TCrashReportAction::eaRestartApplication ? "_Restart" : "_Close"), count);
      try {
        TTelemetry::FlushEvents(true);
      } catch (const std::exception& e) {
        TDebug::LogException(e);
      }
      break;
    default: break;
  }
}

int TCrashReports::ExceptionCount() { return State().exceptions.load(); }
int TCrashReports::FreezeCount() { return State().freezes.load(); }

void TCrashReports::SetEventSink(TEventSink pSink) {
  std::lock_guard g(State().lock);
  State().sink = std::move(pSink);
}
void TCrashReports::SetExecutableAgeProvider(std::function<int()> pProvider) {
  std::lock_guard g(State().lock);
  State().executableAge = std::move(pProvider);
}
// Keeps the sink, the age provider and the report path, so a test has to restore those itself.
void TCrashReports::ResetForTests() {
  std::lock_guard g(State().lock);
  State().exceptions = 0;
  State().freezes = 0;
  State().outOfMemoryMade = false;
  State().outOfMemoryMessage.clear();
}

} // namespace kiv
