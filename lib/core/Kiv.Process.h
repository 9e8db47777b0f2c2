// Starting programs and opening documents or addresses with the desktop's handler, waiting for
// them, capturing their output, and finding and ending running processes. Arguments always travel
// as an argv array, never as one shell string.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kiv {

enum class TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// How a start with root rights went: the program runs, the user dismissed the question, the
// authorisation failed, the tool is missing or did not answer in time.
enum class TElevatedStart : uint8_t { esStarted, esRefused, esNotAuthorized, esFailed, esNoAnswer };

// Kept for callers that name a window style; a desktop start has no show command to pass on.
enum class TProcessWindowStyle : uint8_t {
  pwsHidden, pwsNormal, pwsMinimized, pwsMaximized, pwsShowNoActivate, pwsShow, pwsMinimize,
  vShowNoActive, pwsShowNa, pwsRestore, pwsShowDefault
};

class TProcess {
public:
  static constexpr uint32_t kNoExitCode = 0xFFFFFFFF;
  static constexpr uint32_t kStillActive = 259;
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // pFileName: see SetFileName.
  explicit TProcess(const std::string& pFileName, std::vector<std::string> pArguments = {});
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Raises EArgumentNilException for an empty name. A folder keeps a trailing "/"; the working
  // folder becomes the name's folder while it is empty.
  void SetFileName(const std::string& pValue);
  const std::string& FileName() const { return fFileName; }

  std::string WorkingDirectory;
  std::string Verb;
  std::vector<std::string> Arguments;
  TProcessWindowStyle WindowStyle = TProcessWindowStyle::pwsNormal;
  bool Wait = false;
  bool KeepHandle = false;
  // true: a program is run as it is and anything else opened with the desktop's handler;
  // false: FileName must be an executable file, or one found along PATH.
  bool UseShellExecute = true;
  bool RedirectStandardInput = false;
  bool RedirectStandardOutput = false;
  bool RedirectStandardError = false;
  std::vector<std::string> StandardOutput;
  std::vector<std::string> StandardError;

  // The process of a start without waiting (-1 / 0 while there is none).
  pid_t Handle() const { return fHandle; }
  uint32_t ProcessID() const { return fProcessID; }

  // Raises EFileNotFoundException when the program does not exist; false when it cannot start.
  bool Start();
  TWaitResult StartAndWaitFor(uint32_t pTimeout);
  // Ends the process started without waiting: 0 on success, else an error code.
  uint32_t Terminate();
  // The exit code once known; kStillActive while the process runs. Raises EInvalidOperation when
  // there is neither a code nor a process to ask.
  uint32_t GetExitCode();

  // One call: runs and frees its object. pWait masks freeze reports for the call.
  static bool Start(const std::string& pFileName, const std::vector<std::string>& pParameters = {},
                    bool pWait = false, const std::string& pWorkingFolder = {});
  // kNoExitCode when the start failed; kStillActive for a program not waited for that still runs.
  static uint32_t StartAndReturnExitCode(const std::string& pFileName, const std::vector<std::string>& pParameters,
                                         bool pWait, const std::string& pWorkingFolder = {});
  // Runs the program to its end and returns its standard output (standard error with
  // pReturnErrors), also after a non-zero exit code; a failure to start gives an empty text.
  static std::string StartAndReturnOutput(const std::string& pFilePath, const std::vector<std::string>& pArguments,
                                          bool pReturnErrors = false);

  // Runs pProgram with pParameters through pkexec and returns once pkexec has handed over to the
  // program or has ended; pWhileWaiting runs between the polls (the user answers pkexec's question
  // meanwhile). A start through the starter set for tests counts as started when it returns true.
  static TElevatedStart StartElevated(const std::string& pProgram, const std::vector<std::string>& pParameters,
                                      const std::string& pWorkingFolder, const std::function<void()>& pWhileWaiting,
                                      uint32_t pTimeout = 10 * 60 * 1000);

  // Polls a child of this process; an exited child's code goes to pExitCode. A pid that is not
  // our child is watched through its existence. kInfinite never times out.
  static TWaitResult WaitForTermination(pid_t pHandle, uint32_t pTimeout, uint32_t pInterval,
                                        uint32_t* pExitCode = nullptr);

  // The running processes from /proc: names are base names, or full paths of the executable
  // with pFullPaths. False only when /proc cannot be read.
  using TNameAndPIDList = std::vector<std::pair<std::string, uint32_t>>;
  static bool GetProcessList(TNameAndPIDList& pResult, bool pFullPaths);
  // pFilter "*" keeps every process; otherwise only names equal to it, ignoring case.
  static bool GetNameAndPIDList(TNameAndPIDList& pResult, const std::string& pProcessNameFilter = "*");
  // A name with a folder part is compared with full paths; 0xFFFFFFFF when not found.
  static uint32_t GetPID(const std::string& pProcessName);
  static std::string GetFileName(uint32_t pProcessID);
  // Counts the base names matching the wildcard pattern.
  static int RunningCount(const std::string& pProcessName);
  static bool IsRunning(const std::string& pProcessName);
  static bool IsRunningByProcessID(uint32_t pProcessID);
  static uint32_t TerminateByID(uint32_t pProcessID);
  static uint32_t Terminate(const std::string& pProcessName);

  // Takes the place of starting processes through the one-call Start and StartElevated (tests); nullptr restores
  // it. It receives the argv array that would be run.
  using TStarter = std::function<bool(const std::vector<std::string>& pArgv, bool pWait,
                                      const std::string& pWorkingFolder)>;
  static void SetStarter(TStarter pStarter);

private:
  bool StartProgram(const std::vector<std::string>& pArgv);

  std::string fFileName;
  pid_t fHandle = -1;
  uint32_t fProcessID = 0;
  uint32_t fExitCode = kNoExitCode;
};

// Starts the running program again with the parameters, without waiting.
class TExecute {
public:
  static bool StartSelf(const std::vector<std::string>& pParameters);
};

} // namespace kiv
