// Crash reports: a crash (a fatal signal or an exception nobody handled) or a reported freeze is
// written to the bug-report file, which the user can send; nothing is uploaded by the program.
// The event log gets the summary and the usage counts get the crash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv {

struct TCrashInfo {
  bool Frozen = false;
  bool OutOfMemory = false;
  bool RequiredFileMissing = false;
  std::string ClassName; // empty: "unassigned"
  std::string Message;
  std::string CallStack; // one frame a line
  // Details of a failing helper object, when the crash came from one.
  std::string HelperErrorMessage, HelperExceptionType, HelperCallStack;
};

struct TCrashHandling {
  bool Handled = false;          // nothing more is shown
  bool ReportWritten = false;
  bool Terminate = false;        // the application should end
  std::string UserMessage;       // shown instead of the crash dialog when not empty
  std::string Subject;           // the report's subject
};

enum class TCrashReportAction : uint8_t { eaSendBugReport, eaShowBugReport, eaContinueApplication,
                                          eaRestartApplication, eaCloseApplication };

class TCrashReports {
public:
  TCrashReports() = delete;

  // Signal handlers for the fatal signals and the terminate handler; once per process.
  static void Install();

  // "bugreport.jer" in the program's folder for a portable copy, else in the per-user data folder.
  static std::string GetBugReportFilePath();
  static void SetBugReportFilePath(std::string pPath);

  static TCrashHandling ExceptionHandler(const TCrashInfo& pInfo);
  static void HandleCrashReportAction(TCrashReportAction pAction, const TCrashInfo& pInfo);

  // Class, message, the stack (at most pMaxLines lines, <= 0 all) and the helper details.
  static std::string GetExceptionSummary(const TCrashInfo& pInfo, int pMaxLines);

  static int ExceptionCount();
  static int FreezeCount();
  // Usage events go to telemetry; tests take them here. nullptr restores telemetry.
  using TEventSink = std::function<void(const std::string& pName, int32_t pValue)>;
  static void SetEventSink(TEventSink pSink);
  // The age of the executable in days (tests set it); a program older than a year gets no report
  // but a hint to look for a newer version.
  static void SetExecutableAgeProvider(std::function<int()> pProvider);
  static void ResetForTests();
};

} // namespace kiv
