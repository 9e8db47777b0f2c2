// What stands in for the system's task scheduler: one marked block of the user's crontab, edited
// through the "crontab" program (KIV_CRONTAB names another one), and XDG autostart entries for
// tasks that run when the user logs on. Everything else of the crontab stays byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The result of a program run to its end.
struct TProgramResult {
  int ExitCode = -1; // -1: could not start; 128 + n: ended by signal n
  std::string Output;
  std::string Errors;
};

// Runs pArgv[0] (looked up along PATH) with the arguments, no shell, stdin empty.
TProgramResult RunProgram(const std::vector<std::string>& pArgv);

class TCrontab {
public:
  TCrontab() = delete;

  // "# BEGIN <title> tasks" and "# END".
  static std::string BeginMarker();
  static std::string EndMarker();
  // The crontab program: $KIV_CRONTAB, else "crontab".
  static std::string Program();

  // The user's crontab; empty when there is none. EOSError when it cannot be read.
  static std::string Read();
  // Installs pText as the user's crontab. EOSError when the program refuses it.
  static void Write(const std::string& pText);

  // pText with its block replaced by pLines (the block goes when pLines is empty; a new block
  // goes at the end). EConvertError when the text holds a begin without an end or two blocks:
  // a crontab the program did not write that way is not touched.
  static std::string ReplaceBlock(const std::string& pText, const std::vector<std::string>& pLines);
  // The lines inside the block.
  static std::vector<std::string> BlockLines(const std::string& pText);
  // Reads, replaces the block and writes when something changed.
  static void InstallBlock(const std::vector<std::string>& pLines);

  // A word for a crontab command: single-quoted for the shell cron runs, "%" escaped.
  static std::string QuoteCommandWord(std::string_view pWord);

  // Whether a cron daemon runs on this machine (a process named cron or crond).
  static bool DaemonRunning();
  // Whether pUser may have a crontab by "cron.allow" and "cron.deny" in pFolder: listed in the
  // first when it exists, else not listed in the second; root always.
  static bool MayUse(const std::string& pUser, const std::string& pFolder = "/etc");
};

class TAutostart {
public:
  TAutostart() = delete;
  // $XDG_CONFIG_HOME/autostart/
  static std::string Folder();
  // Writes (or with an empty pArgv removes) "<pName>.desktop" that runs pArgv at log-on.
  static void SetEntry(const std::string& pName, const std::string& pTitle, const std::vector<std::string>& pArgv);
  static bool HasEntry(const std::string& pName);
  // A word for the Exec key of a desktop entry.
  static std::string QuoteExecWord(std::string_view pWord);
};

} // namespace kiv
