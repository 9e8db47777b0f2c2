/*
 * Checks process control, the exception log's text helpers and freeze mask, and writing and
 * reading of event log entries, using real programs and small shell scripts. The process cases run
 * programs with captured output, in one call, through the desktop's opener or with root rights,
 * and compare outputs, exit codes and states. Some cases put a temporary folder on PATH to decide
 * which programs are found; the event cases install a writer or a journal reader. These settings
 * hold for the whole process, so a case that changes one puts it back.
 */
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kiv {
namespace {

// Returns the test binary's name without its folder. readlink adds no terminating zero, so the
// length it returns limits the text. If it fails, the path is empty, rfind gives npos, and npos +
// 1 wraps to 0, which yields an empty name.
std::string SelfName() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(path.rfind('/') + 1);
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  TProcess p("sh", {"-c", "printf 'one\\ntwo  \\n\\n'; echo 'to err' >&2; exit 3"});
  p.UseShellExecute = false;
  p.Wait = true;
  p.RedirectStandardOutput = true;
  p.RedirectStandardError = true;
  ASSERT_TRUE(p.Start());
  // The blanks after "two" and the empty line behind it do not show up in the captured lines.
  EXPECT_EQ(p.StandardOutput, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(p.StandardError, (std::vector<std::string>{"to err"}));
  EXPECT_EQ(p.GetExitCode(), 3u);
  // A waited start leaves no handle behind, yet the exit code can still be asked for.
  EXPECT_EQ(p.Handle(), -1);
}

// A reader that emptied one pipe to its end before touching the other would wait for a child that
// is itself blocked on the full one. tr turns the zero bytes into letters, so each stream arrives
// as a single line of 300000 characters.
TEST(Process, ReadsBothPipesTogetherSoAFullSecondPipeDoesNotStall) {
  // Far more than a pipe holds, on standard error first.
  TProcess p("sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o"});
  p.UseShellExecute = false;
  p.Wait = true;
  p.RedirectStandardOutput = true;
  p.RedirectStandardError = true;
  ASSERT_TRUE(p.Start());
  ASSERT_EQ(p.StandardOutput.size(), 1u);
  ASSERT_EQ(p.StandardError.size(), 1u);
  EXPECT_EQ(p.StandardOutput[0].size(), 300000u);
  EXPECT_EQ(p.StandardError[0].size(), 300000u);
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
  // No shell sees them: blanks, quotes and semicolons stay inside their argument.
  std::string out = TProcess::StartAndReturnOutput("printf", {"%s|", "two words", "a;rm -rf x", "\"q\""});
  // printf repeats its format for each argument, so the bars show where one argument ends and the
  // next begins.
  EXPECT_EQ(out, "two words|a;rm -rf x|\"q\"|");
  EXPECT_EQ(TProcess::StartAndReturnOutput("sh", {"-c", "echo visible; echo hidden >&2; exit 4"}), "visible");
  // The last argument picks standard error in place of standard output.
  EXPECT_EQ(TProcess::StartAndReturnOutput("sh", {"-c", "echo hidden; echo shown >&2"}, true), "shown");
  EXPECT_EQ(TProcess::StartAndReturnOutput("/nonexistent/tool", {}), "");
}

TEST(Process, ExitCodesOfTheOneCallForms) {
  struct Case {
    const char* Program;
    std::vector<std::string> Arguments;
    uint32_t Expected;
  };
  // A child ended by a signal reports 128 plus the signal's number, so the shell that kills itself
  // with signal 9 gives 137. A program that cannot be started gives kNoExitCode.
  const Case cases[] = {
      {"true", {}, 0},
      {"false", {}, 1},
      {"sh", {"-c", "exit 42"}, 42},
      {"sh", {"-c", "kill -9 $$"}, 128 + 9},
      {"/nonexistent/program", {}, TProcess::kNoExitCode},
      {"no-such-program-on-path-xyz", {}, TProcess::kNoExitCode},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TProcess::StartAndReturnExitCode(c.Program, c.Arguments, true), c.Expected) << c.Program;
  EXPECT_TRUE(TProcess::Start("true", {"x"}, true));
  // The bool form does not tell a program that ran and returned 2 from one that never started;
  // both give false.
  EXPECT_FALSE(TProcess::Start("sh", {"-c", "exit 2"}, true));
  EXPECT_FALSE(TProcess::Start("/nonexistent/program", {"x"}, true));
  // The mask that long waits take is given back.
  EXPECT_FALSE(TExceptionLogUtils::FreezeReportsMasked());
}

// PATH for one test: a folder of its own with the few programs the cases run, and the desktop's
// opener only where the case gives it one (a script that notes what it was asked to open).
class TControlledPath {
public:
  // Saves the old PATH, then builds the folder and puts it on PATH last, when it is complete.
  // Since PATH is replaced and not extended, an opener installed on the machine cannot be found.
  explicit TControlledPath(bool pWithOpener) : fOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
    for (const char* tool : {"sh", "true", "false"}) {
      for (const char* folder : {"/usr/bin/", "/bin/"})
        if (std::string path = std::string(folder) + tool; access(path.c_str(), X_OK) == 0) {
          // The first folder that has the tool wins; the break avoids a second link under the same
          // name.
          symlink(path.c_str(), fFolder.File(tool).c_str());
          break;
        }
    }
    if (pWithOpener) {
      // The script appends, so a document opened twice by one call would show as two lines.
      std::string opener = fFolder.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + Log() + "'\nexit 0\n");
      chmod(opener.c_str(), 0755);
    }
    setenv("PATH", fFolder.Path().c_str(), 1);
  }
  ~TControlledPath() { setenv("PATH", fOld.c_str(), 1); }
  // PATH belongs to the whole process, and a copy would put the old value back a second time when
  // it ends.
  TControlledPath(const TControlledPath&) = delete;
  TControlledPath& operator=(const TControlledPath&) = delete;

  std::string Log() const { return fFolder.File("opened.log"); }
  // What the opener was asked to open, one line each.
  std::string Opened() const {
    // Without a log the stream yields nothing, so an empty text means that nothing was opened.
    std::ifstream in(Log());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

private:
  std::string fOld;
  // Members end after the destructor's body, so PATH has its old value again before this folder
  // object goes.
  test::TTempDir fFolder{"kiv-path"};
};

// A program runs; a document, folder or address goes to the desktop's opener, and fails to start
// where there is none; a name that is none of these starts nothing, opener or not.
TEST(Process, OneCallFormsOpenWithTheDesktopOnlyWhatIsNoProgram) {
  test::TTempDir files("kiv-open");
  const std::string document = files.Write("notes.txt", "text");
  for (bool withOpener : {true, false}) {
    TControlledPath path(withOpener);
    const uint32_t opened = withOpener ? 0u : TProcess::kNoExitCode;
    struct Case {
      std::string Name, Folder;
      uint32_t Expected;
      std::string Opened;
    };
    // "false" runs and fails, and must not be handed to the desktop for that. "notes.txt" is found
    // through the working folder but reaches the opener by its bare name.
    const Case cases[] = {
        {"true", "", 0, ""},
        {"false", "", 1, ""},
        {"no-such-program-on-path-xyz", "", TProcess::kNoExitCode, ""},
        {"no-such-program-on-path-xyz", files.Path(), TProcess::kNoExitCode, ""},
        {document, "", opened, document + "\n"},
        {"notes.txt", files.Path(), opened, "notes.txt\n"},
        {files.Path() + "/", "", opened, files.Path() + "/\n"},
        {"https://example.invalid/page", "", opened, "https://example.invalid/page\n"},
    };
    for (const Case& c : cases) {
      // Clears what the previous call logged, or its lines would count for this one; remove
      // accepts that there may be no log.
      std::filesystem::remove(path.Log());
      EXPECT_EQ(TProcess::StartAndReturnExitCode(c.Name, {}, true, c.Folder), c.Expected) << c.Name << " " << withOpener;
      EXPECT_EQ(path.Opened(), withOpener ? c.Opened : "") << c.Name;
      std::filesystem::remove(path.Log());
      EXPECT_EQ(TProcess::Start(c.Name, {}, true, c.Folder), c.Expected == 0) << c.Name << " " << withOpener;
      EXPECT_EQ(path.Opened(), withOpener ? c.Opened : "") << c.Name;
    }
  }
}

TEST(Process, ARunningProcessCanBeWaitedForWatchedAndEnded) {
  TProcess p("sleep", {"30"});
  p.UseShellExecute = false;
  ASSERT_TRUE(p.Start());
  ASSERT_GT(p.Handle(), 0);
  EXPECT_EQ(p.ProcessID(), static_cast<uint32_t>(p.Handle()));
  EXPECT_EQ(p.GetExitCode(), TProcess::kStillActive);
  // The wait gives up long before the 30 seconds are over and leaves the process running, as the
  // next check shows.
  EXPECT_EQ(TProcess::WaitForTermination(p.Handle(), 5, 5000), TWaitResult::wrTimeout);
  EXPECT_TRUE(TProcess::IsRunningByProcessID(p.ProcessID()));
  // Kept aside for the check after Terminate, which gives up the handle.
  uint32_t pid = p.ProcessID();
  EXPECT_EQ(p.Terminate(), 0u);
  EXPECT_EQ(p.Handle(), -1);
  EXPECT_FALSE(TProcess::IsRunningByProcessID(pid));
  // The signal rule again: 128 + 9 = 137.
  EXPECT_EQ(p.GetExitCode(), 128u + SIGKILL);

  TProcess quick("sh", {"-c", "exit 7"});
  quick.UseShellExecute = false;
  EXPECT_EQ(quick.StartAndWaitFor(TProcess::kInfinite), TWaitResult::wrSignaled);
  EXPECT_EQ(quick.GetExitCode(), 7u);
  EXPECT_EQ(TProcess::StartAndReturnExitCode("sleep", {"0.2"}, false), TProcess::kStillActive);
}

// A stand-in for pkexec first on PATH: it notes its arguments, then answers as the case says;
// "exec" hands its process over to another program, as pkexec does once the user agreed.
TEST(Process, AStartWithRootRightsCountsOnlyOnceTheProgramRuns) {
  struct Case {
    const char* Answer;
    TElevatedStart Expected;
  };
  // Exit code 126 means refused, 127 not authorized, and another code a failure. Once the script
  // is replaced by another program the start counts; if it is still the script when the 1500 ms
  // are over, the result is esNoAnswer.
  const Case cases[] = {
      {"sleep 0.3; exit 126", TElevatedStart::esRefused},
      {"exit 127", TElevatedStart::esNotAuthorized},
      {"exit 1", TElevatedStart::esFailed},
      {"sleep 0.3; exec sleep 1", TElevatedStart::esStarted},
      {"sleep 5", TElevatedStart::esNoAnswer},
      {nullptr, TElevatedStart::esFailed},
  };
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const Case& c : cases) {
    test::TTempDir folder("kiv-elevate");
    const std::string log = folder.File("arguments.log");
    if (c.Answer) {
      // The arguments are noted before the answer, so they can be checked for each outcome; the
      // bars prove that "/srv/a b" stays one argument.
      std::string tool = folder.Write("pkexec", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + log + "'\n" + c.Answer + "\n");
      chmod(tool.c_str(), 0755);
    }
    // Without the stand-in, PATH holds nothing else, so the system's own tool is never asked.
    setenv("PATH", (c.Answer ? folder.Path() + ":" + oldPath : folder.Path()).c_str(), 1);
    int waits = 0;
    const TElevatedStart result =
        TProcess::StartElevated("/opt/tool", {"-SCAN", "/srv/a b"}, folder.Path(), [&] { ++waits; }, 1500);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(result, c.Expected) << (c.Answer ? c.Answer : "no tool");
    if (!c.Answer) continue;
    std::ifstream in(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/opt/tool|-SCAN|/srv/a b|") << c.Answer;
    // The user interface is served while the question is open.
    if (std::string(c.Answer).starts_with("sleep")) {
      EXPECT_GT(waits, 3) << c.Answer;
    }
  }
}

TEST(Process, NamesAndChecksBeforeTheStart) {
  test::TTempDir dir;
  EXPECT_THROW(TProcess(""), EArgumentNilException);
  TProcess folder(dir.Path());
  EXPECT_EQ(folder.FileName(), dir.Path() + "/");
  // Whatever the name's folder is, a new object starts without a working folder.
  EXPECT_EQ(folder.WorkingDirectory, "");
  // Unlike the constructor, SetFileName fills the working folder from the folder part of the name.
  folder.SetFileName(dir.Path() + "/tool");
  EXPECT_EQ(folder.WorkingDirectory, dir.Path() + "/");

  TProcess missing(dir.Path() + "/missing-tool");
  missing.UseShellExecute = false;
  // Here a missing program throws, where the one-call forms answer with kNoExitCode or false.
  EXPECT_THROW(missing.Start(), EFileNotFoundException);
  TProcess notWaited("true");
  EXPECT_THROW(notWaited.GetExitCode(), EInvalidOperation);
}

TEST(Process, ProcessList) {
  std::string self = SelfName();
  uint32_t pid = static_cast<uint32_t>(getpid());
  TProcess::TNameAndPIDList list;
  ASSERT_TRUE(TProcess::GetNameAndPIDList(list, self));
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const auto& i) { return i.second == pid; }));
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [&](const auto& i) { return i.first == self; }));
  EXPECT_EQ(TProcess::GetFileName(pid), self);
  // Another process may carry the same name and be found first, so only the value for "not found"
  // is ruled out.
  EXPECT_NE(TProcess::GetPID(self), 0xFFFFFFFFu);
  char full[4096];
  ssize_t n = readlink("/proc/self/exe", full, sizeof full - 1);
  ASSERT_GT(n, 0);
  // A name with a folder is compared with full paths, ignoring case.
  std::string upper(full, static_cast<size_t>(n));
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_NE(TProcess::GetPID(upper), 0xFFFFFFFFu);
  EXPECT_EQ(TProcess::GetPID("no-such-process-xyz"), 0xFFFFFFFFu);
  EXPECT_GE(TProcess::RunningCount(self.substr(0, 4) + "*"), 1);
  EXPECT_TRUE(TProcess::IsRunning(self));
  EXPECT_FALSE(TProcess::IsRunning("no-such-process-xyz"));
}

TEST(ExceptionLog, ExtractLinesAndTheMask) {
  struct Case {
    const char* Text;
    int First, Count;
    const char* Expected;
  };
  // First counts from 0, and a Count of 0 takes the rest: "a\nb\nc" from 1 gives b and c. Each
  // line returned ends in CR LF whatever the input used, and a start past the end gives an empty
  // text.
  const Case cases[] = {
      {"a\nb\nc\nd\ne", 4, 1, "e\r\n"},
      {"a\r\nb\r\nc", 4, 1, ""},
      {"a\nb\nc", 1, 0, "b\r\nc\r\n"},
      {"a\nb\nc", 0, 10, "a\r\nb\r\nc\r\n"},
      {"", 0, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TExceptionLogUtils::ExtractLines(c.Text, c.First, c.Count), c.Expected) << c.Text << c.First;
  EXPECT_EQ(TExceptionLogUtils::DescribeException(nullptr, 0), "Unknown last exception class name!");
  EXPECT_EQ(TExceptionLogUtils::DescribeException(&static_cast<const std::exception&>(EInvalidOperation("boom")), 0),
            "Exception Class : EInvalidOperation\r\nException Message : boom");
  // The mask is counted: after two begins the first end leaves it on, and the second takes it off.
  TExceptionLogUtils::BeginMaskFreezeReports();
  TExceptionLogUtils::BeginMaskFreezeReports();
  TExceptionLogUtils::EndMaskFreezeReports();
  EXPECT_TRUE(TExceptionLogUtils::FreezeReportsMasked());
  TExceptionLogUtils::EndMaskFreezeReports();
  EXPECT_FALSE(TExceptionLogUtils::FreezeReportsMasked());
}

TEST(EventLogViewer, EventIdsAndTheViewerCommand) {
  std::vector<std::string> texts;
  TWindowsEventLog::SetWriter([&](int, const std::string&, const std::string& pText) { texts.push_back(pText); });
  TWindowsEventLog::LogError("x", TWindowsEventLog::EVENTLOG_ERROR_TYPE, 70000);
  TWindowsEventLog::LogError("y", TWindowsEventLog::EVENTLOG_ERROR_TYPE, 0, {}, true);
  // The writer refers to the local vector, so it has to be removed before the test ends.
  TWindowsEventLog::SetWriter(nullptr);
  ASSERT_EQ(texts.size(), 2u);
  // Only the low 16 bits of the id remain: 70000 - 65536 = 4464.
  EXPECT_EQ(texts[0], "Event 4464: x\n(Version: " + TProductInfo::GetFileVersion() + ")");
  // Id 0 gets no "Event" prefix. Only the start is compared, because the call stack differs from
  // run to run.
  EXPECT_EQ(texts[1].rfind("y\n\nCall Stack: ", 0), 0u) << texts[1];
  using V = std::vector<std::string>;
  EXPECT_EQ(TWindowsEventLog::EventLogViewerArguments(" Vastmere ; Scheduler"),
            (V{"journalctl", "--no-pager", "-t", "Vastmere", "-t", "Scheduler"}));
  EXPECT_EQ(TWindowsEventLog::EventLogViewerArguments(""), (V{"journalctl", "--no-pager"}));
}

TEST(EventLogViewer, EntriesAreReadBackFromTheJournalOldestFirst) {
  test::TTempDir dir;
  // The journal's export form: text fields, one field with a line break in its binary form, and
  // a blank line after each entry.
  auto binary = [](const std::string& pName, const std::string& pValue) {
    // The length is written as eight bytes, lowest first; 300 would become 44, 1 and six zeros. It
    // tells the reader where a value with line breaks ends.
    std::string length(8, '\0');
    for (int i = 0; i < 8; ++i) length[i] = static_cast<char>((pValue.size() >> (8 * i)) & 0xFF);
    return pName + "\n" + length + pValue + "\n";
  };
  const std::string exported =
      "__REALTIME_TIMESTAMP=1700000000123456\nPRIORITY=3\nSYSLOG_IDENTIFIER=Vastmere\n_HOSTNAME=box\n_UID=0\n" +
      binary("MESSAGE", "Event 42: Disk full\n(Version: 1.2.3.4)") + "\n" +
      "__REALTIME_TIMESTAMP=1700000001000000\nPRIORITY=4\nSYSLOG_IDENTIFIER=Scheduler\nMESSAGE=late\n\n" +
      "PRIORITY=6\nSYSLOG_IDENTIFIER=Vastmere\nMESSAGE=done\n\n";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script reads it.
  std::ofstream(dir.Path() + "/export") << exported;
  const std::string reader = dir.Path() + "/journal-reader";
  std::ofstream(reader) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.Path() << "/args'\ncat '" << dir.Path()
                        << "/export'\n";
  chmod(reader.c_str(), 0700);
  TKIVEventLog::SetJournalReader(reader);
  // Takes the reader away even when a failed ASSERT leaves the test early.
  struct TRestore {
    ~TRestore() { TKIVEventLog::SetJournalReader({}); }
  } restore;

  TKIVEventLog log("Application", " Vastmere ; Scheduler");
  EXPECT_EQ(log.Entries(), 3u);
  EXPECT_EQ(log.OldestEntry(), 1u);
  EXPECT_EQ(log.NewestEntry(), 3u);
  std::ifstream argsFile(dir.Path() + "/args");
  std::string args((std::istreambuf_iterator<char>(argsFile)), {});
  EXPECT_EQ(args, "--no-pager\n-q\n-o\nexport\n-t\nVastmere\n-t\nScheduler\n");

  const std::vector<TEventLogEntry> all = log.ReadLogEntries(1, 10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].RecordNumber, 1u);
  // Priority 3 becomes type 1, and further down 4 becomes 2 and 6 becomes 4.
  EXPECT_EQ(all[0].EventType, 1);
  EXPECT_EQ(all[0].EventID, 42u);
  EXPECT_EQ(all[0].EventSource, "Vastmere");
  EXPECT_EQ(all[0].Computer, "box");
  EXPECT_EQ(all[0].UserName, "root");
  // The prefix "Event 42: " is cut off and supplies the EventID, while the line break inside the
  // field is kept.
  EXPECT_EQ(all[0].MessageText, "Disk full\n(Version: 1.2.3.4)");
  TDateTime expected = 0;
  // The 1700000000123456 microseconds are 1700000000 seconds and 123 milliseconds. The expected
  // value goes through a local conversion too, so the case holds in any time zone.
  ASSERT_TRUE(TryUnixToLocal(1700000000, 123, expected));
  EXPECT_DOUBLE_EQ(all[0].DateTime, expected);
  EXPECT_EQ(all[1].EventType, 2);
  EXPECT_EQ(all[1].MessageText, "late");
  EXPECT_EQ(all[2].EventType, 4);
  // An entry without a timestamp field gets 0.
  EXPECT_EQ(all[2].DateTime, 0);

  const std::vector<TEventLogEntry> tail = log.ReadLogEntries(2, 5);
  // Records count from 1, so five from record 2 of three are cut to the two that remain.
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].MessageText, "late");
  EXPECT_EQ(log.ReadLogEntries(3, 1).at(0).MessageText, "done");
  // A count of 0 is refused as an argument; a start outside 1 to 3 raises the log's own exception.
  EXPECT_THROW(log.ReadLogEntries(1, 0), EInvalidArgumentValue);
  EXPECT_THROW(log.ReadLogEntries(0, 1), EKivEventLogException);
  EXPECT_THROW(log.ReadLogEntries(4, 1), EKivEventLogException);

  // No journal to read: no entries, no failure.
  TKIVEventLog::SetJournalReader(dir.Path() + "/missing-reader");
  log.Refresh();
  EXPECT_EQ(log.Entries(), 0u);
}

} // namespace
} // namespace kiv
