/*
 * Checks what happens to a crash from the report file to the answer given to the user. The fixture
 * sends the report to a temporary folder and replaces the event sink, the program's age and the
 * event log writer, so that the first tests can pass made-up crashes to ExceptionHandler and look
 * at each output. The last test crashes for real: it starts this test program again with
 * environment variables that make CrashChild.Crashes end by signal, abort, stack overflow or
 * uncaught exception, then reads the report the child left.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Application.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/settings/Kiv.CrashReports.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"

#include <sys/utsname.h>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kiv {
namespace {

// A file that does not exist gives an empty string, so a missing report shows up as a failed
// search and not as an error here.
std::string ReadAll(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CrashReports : public ::testing::Test {
protected:
  void SetUp() override {
    fReport = fTemp.File("kiv-crash.jer");
    std::filesystem::remove(fReport);
    TCrashReports::SetBugReportFilePath(fReport);
    TCrashReports::ResetForTests();
    // This and the two functions below capture the fixture, so TearDown must remove them before
    // the object is gone.
    TCrashReports::SetEventSink([this](const std::string& pName, int32_t pValue) { fEvents.emplace_back(pName, pValue); });
    TCrashReports::SetExecutableAgeProvider([this] { return fAge; });
    TWindowsEventLog::SetWriter([this](int, const std::string&, const std::string& pText) { fEventLog.push_back(pText); });
    fSavedNoGUI = GetNoGUIFlag();
    // A run without a user interface answers crashes differently, so tests start with the flag off
    // and the caller's value is restored afterwards.
    SetNoGUIFlag(false);
  }
  void TearDown() override {
    SetNoGUIFlag(fSavedNoGUI);
    TWindowsEventLog::SetWriter(nullptr);
    TCrashReports::SetEventSink(nullptr);
    TCrashReports::SetExecutableAgeProvider(nullptr);
    TCrashReports::SetBugReportFilePath({});
    TExceptionLogUtils::EnableExceptionLog();
    std::filesystem::remove(fReport);
  }
  bool HasEvent(const std::string& pName) const {
    for (const auto& e : fEvents)
      if (e.first == pName) return true;
    return false;
  }

  test::TTempDir fTemp{"kiv-crash"};
  std::string fReport;
  std::vector<std::pair<std::string, int32_t>> fEvents;
  std::vector<std::string> fEventLog;
  // Read through the provider whenever the age is asked for, so a test can make the program old
  // between two crashes.
  int fAge = 10;
  bool fSavedNoGUI = false;
};

// Four frames, one more than the counted event name uses, and the last one without the usual
// parts.
TCrashInfo Crash(bool pFrozen = false) {
  TCrashInfo info;
  info.Frozen = pFrozen;
  info.ClassName = "EAccessViolation";
  info.Message = "Access violation at address 0";
  info.CallStack = "#0 0x1 in kiv::Scan(int) scan.cpp:10\n#1 0x2 in kiv::Run() run.cpp:5\n#2 0x3 in main main.cpp:1\n#3 x";
  return info;
}

TEST_F(CrashReports, ACrashIsWrittenToTheReportTheEventLogAndTheCounts) {
  TCrashHandling h = TCrashReports::ExceptionHandler(Crash());
  EXPECT_FALSE(h.Handled) << "the crash dialog is shown";
  EXPECT_TRUE(h.ReportWritten);
  // The subject is checked by its middle part, as the text around it depends on the program and
  // its version.
  EXPECT_NE(h.Subject.find(" Exception Report V"), std::string::npos) << h.Subject;
  std::string report = ReadAll(fReport);
  EXPECT_NE(report.find("Exception Class : EAccessViolation"), std::string::npos) << report;
  EXPECT_NE(report.find("kiv::Run()"), std::string::npos);
  // The computer it happened on: its system and kernel release, before the exception.
  struct utsname system {};
  ASSERT_EQ(uname(&system), 0);
  size_t os = report.find("operating system  : ");
  ASSERT_NE(os, std::string::npos) << report;
  EXPECT_NE(report.find(system.release, os), std::string::npos);
  EXPECT_LT(os, report.find("Exception Class : "));
  ASSERT_EQ(fEventLog.size(), 1u);
  // rfind with position 0 tests for a beginning: the event log text starts with the exception,
  // without the system details that come first in the report file.
  EXPECT_EQ(fEventLog[0].rfind("Exception Class : EAccessViolation", 0), 0u);
  EXPECT_TRUE(HasEvent("ME_Exception"));
  EXPECT_TRUE(HasEvent("ME_Exception_Type_EAccessViolation"));
  // The name is built from the first three frames. Number, address and "in" are dropped and
  // function and file are joined, so "#0 0x1 in kiv::Scan(int) scan.cpp:10" becomes
  // "kiv::Scan(int)scan.cpp:10"; spaces separate the frames.
  EXPECT_TRUE(HasEvent("ME_Exception_CallStack_kiv::Scan(int)scan.cpp:10 kiv::Run()run.cpp:5 mainmain.cpp:1"));

  // A second report is appended; a freeze is spelt as the report subjects always were.
  h = TCrashReports::ExceptionHandler(Crash(true));
  EXPECT_NE(h.Subject.find(" Freeeze Report V"), std::string::npos);
  EXPECT_EQ(TCrashReports::FreezeCount(), 1);
  // The search starts at the end of the first report, so only the heading of an appended one can
  // match.
  EXPECT_NE(ReadAll(fReport).find("--- bug report ---", report.size() - 1), std::string::npos);
}

TEST_F(CrashReports, MaskedFreezesLogOffOldProgramsAndUnattendedRuns) {
  TExceptionLogUtils::BeginMaskFreezeReports();
  TCrashHandling h = TCrashReports::ExceptionHandler(Crash(true));
  EXPECT_TRUE(h.Handled);
  // A masked freeze leaves just this count: no ME_Exception event goes with it.
  ASSERT_EQ(fEvents.size(), 1u);
  EXPECT_EQ(fEvents[0].first, "ME_Freeze_Masked");
  // An exception inside the same bracket is reported as usual.
  EXPECT_TRUE(TCrashReports::ExceptionHandler(Crash()).ReportWritten);
  TExceptionLogUtils::EndMaskFreezeReports();

  fEvents.clear();
  fEventLog.clear();
  std::filesystem::remove(fReport);
  // With the log switched off a crash counts as handled and leaves no trace at all: no event, no
  // log entry, no file.
  TExceptionLogUtils::DisableExceptionLog();
  EXPECT_TRUE(TCrashReports::ExceptionHandler(Crash()).Handled);
  EXPECT_TRUE(fEvents.empty());
  EXPECT_TRUE(fEventLog.empty());
  EXPECT_FALSE(std::filesystem::exists(fReport));
  TExceptionLogUtils::EnableExceptionLog();

  // At this age the user is pointed to a newer version in place of the crash dialog.
  fAge = 366;
  h = TCrashReports::ExceptionHandler(Crash());
  EXPECT_TRUE(h.Handled);
  EXPECT_NE(h.UserMessage.find("newer version"), std::string::npos);
  EXPECT_EQ(fEventLog.size(), 1u) << "the event log and the counts are still written";
  EXPECT_TRUE(HasEvent("ME_Exception"));
  fAge = 10;

  SetNoGUIFlag(true);
  h = TCrashReports::ExceptionHandler(Crash());
  EXPECT_TRUE(h.Handled) << "no dialog without a user interface";
  EXPECT_TRUE(h.ReportWritten) << "but the report is kept";
}

TEST_F(CrashReports, OutOfMemoryIsToldOnce) {
  TCrashInfo info = Crash();
  info.OutOfMemory = true;
  // The message names the program by its title, so the title has to be set before the crash.
  SetApplicationTitle("Vastmere");
  TCrashHandling first = TCrashReports::ExceptionHandler(info);
  EXPECT_TRUE(first.Handled);
  EXPECT_EQ(first.UserMessage, "The application ran out of memory. Please restart Vastmere.");
  TCrashHandling second = TCrashReports::ExceptionHandler(info);
  EXPECT_TRUE(second.Handled);
  // The second time the crash is still handled, but with an empty message, so the user is not told
  // again while memory stays short.
  EXPECT_TRUE(second.UserMessage.empty());
}

// Deep enough to run over any stack; each frame keeps a page of its own.
[[gnu::noinline]] int Recurse(int pDepth) {
  // Volatile keeps the compiler from removing the array, which is what makes each call use up at
  // least 4096 bytes of stack.
  volatile char page[4096];
  page[0] = static_cast<char>(pDepth);
  // The depth starts at 1 and grows, so the recursion does not reach its end. Adding page[0] after
  // the call leaves work to do on return, which keeps the call from being turned into a loop that
  // needs no stack.
  return pDepth > 0 ? Recurse(pDepth + 1) + page[0] : 0;
}

class TOverflowingThread : public TThread {
public:
  // Created suspended; the thread begins only with Start.
  TOverflowingThread() : TThread(true) {}

protected:
  void Execute() override { Recurse(1); }
};

// Runs only inside the child that the next test starts.
TEST(CrashChild, Crashes) {
  const char* report = std::getenv("KIV_CRASH_CHILD_REPORT");
  const char* kind = std::getenv("KIV_CRASH_CHILD_KIND");
  // Without both variables this is an ordinary test run, and crashing would end all the other
  // tests with it.
  if (!report || !kind) GTEST_SKIP() << "started by CrashReports.ACrashingChildLeavesAReadableReport";
  TCrashReports::SetBugReportFilePath(report);
  TCrashReports::SetEventSink([](const std::string&, int32_t) {});
  TCrashReports::Install();
  if (std::string(kind) == "signal") raise(SIGSEGV);
  if (std::string(kind) == "abort") std::abort();
  if (std::string(kind) == "overflow") {
    TOverflowingThread worker;
    // A handler cannot run on a stack that is used up, so this case needs the thread class to give
    // its workers a separate signal stack.
    worker.Start();
    worker.WaitFor();
    return;
  }
  // An exception nobody catches ends the program through std::terminate.
  std::thread([] { throw std::runtime_error("boom in the child"); }).join();
}

TEST_F(CrashReports, ACrashingChildLeavesAReadableReport) {
  char self[4096];
  // readlink writes no terminating zero; the path is therefore built from the returned length
  // further down.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  struct Case {
    const char* Kind;
    uint32_t ExitCode;
    const char* Class;
    const char* Message;
  };
  // The exit code is 128 plus the signal, so on Linux 139 for SIGSEGV (11) and 134 for SIGABRT
  // (6). An uncaught exception also ends through abort, but its report must name the exception and
  // its message, not the signal.
  const Case cases[] = {
      {"signal", 128 + SIGSEGV, "exception class   : SIGSEGV", "Segmentation fault"},
      {"abort", 128 + SIGABRT, "exception class   : SIGABRT", "Aborted"},
      // A worker of the program's thread class that runs over its stack.
      {"overflow", 128 + SIGSEGV, "exception class   : SIGSEGV", "Segmentation fault"},
      {"throw", 128 + SIGABRT, "Exception Class : runtime_error", "boom in the child"},
  };
  for (const auto& c : cases) {
    // Reports are appended, so an old file would break both the check of the beginning and the
    // check for a single report.
    std::filesystem::remove(fReport);
    // The child inherits the environment as it is when it starts, so both variables must be set
    // before that. They are removed right after, or CrashChild.Crashes would crash this process if
    // it ran here later.
    setenv("KIV_CRASH_CHILD_REPORT", fReport.c_str(), 1);
    setenv("KIV_CRASH_CHILD_KIND", c.Kind, 1);
    TProcess child(std::string(self, static_cast<size_t>(n)), {"--gtest_filter=CrashChild.Crashes"});
    child.UseShellExecute = false;
    child.Wait = true;
    child.RedirectStandardOutput = true;
    child.RedirectStandardError = true;
    ASSERT_TRUE(child.Start());
    unsetenv("KIV_CRASH_CHILD_REPORT");
    unsetenv("KIV_CRASH_CHILD_KIND");
    EXPECT_EQ(child.GetExitCode(), c.ExitCode) << c.Kind;
    std::string report = ReadAll(fReport);
    EXPECT_EQ(report.rfind("--- bug report ---", 0), 0u) << c.Kind << ": " << report;
    EXPECT_NE(report.find(c.Class), std::string::npos) << c.Kind << ": " << report;
    EXPECT_NE(report.find(c.Message), std::string::npos) << c.Kind << ": " << report;
    // Starting at 1 skips the heading at position 0. A second one would mean that the abort after
    // an uncaught exception had been reported again.
    EXPECT_EQ(report.find("--- bug report ---", 1), std::string::npos) << "one report per crash";
  }
}

} // namespace
} // namespace kiv
