// The debug log: a process-wide switch (the -DEBUGLOG and -DEBUGMODE switches, or the debug key
// of the program's forms) that sends every message of level mlDebug and above to a text file,
// and the indented debug-line writer used throughout the program.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Messages.FileMessageHandler.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kiv {

class TDebug {
public:
  static constexpr int MaxIndentation = 20;

  // Unit start-up: Active from the command line, default path forgotten, indentation 0. Runs by
  // itself on first use; main() calls it once the command line is known.
  static void Initialize();
  // Unit finalisation: the closing line "Debug Log Terminated" when Active, then debug logging
  // off; the handler is deregistered and released and the default path forgotten.
  static void Finalize();

  static bool IsActive();
  // Creates, names and registers the debug-log handler once, and writes the opening lines.
  static void EnsureInitialized();
  static void Log(std::string_view pText, int pIndentationChange = 0);
  static void LogFormat(std::string_view pFormat, std::initializer_list<TFormatArg> pArguments,
                        int pIndentationChange = 0);
  static void LogException(const std::exception& pException);
  // The exception's class, message and the call stack, then the text.
  static void LogMessageAndException(std::string_view pText, const std::exception* pException,
                                     int pIndentationChange = 0);
  static void SetDebugLogEnabled(bool pValue);

  // The handler once EnsureInitialized has run, else empty.
  static Ref<IFileMessageHandler> GetHandler();
  // The folder "<base> Debug Logs" on the Desktop with the file "<base>-V<version>-DebugLog.txt".
  static std::string GetDefaultLogPath();
  // The program's base name: product name and edition, else the program file's name.
  static std::string GetBaseName();
  static int GetIndentation();

  // Told the new state after every change of Active.
  static void SetChangeCallback(std::function<void(bool)> pCallback);
  // The worker pool's exhaustion timeout, set to 15000 ms with -TRACKTHREADPOOLEXHAUSTION.
  static void SetThreadPoolExhaustionTimeoutSetter(std::function<void(uint32_t)> pSetter);
  // The operating system's description for the opening lines.
  static void SetOSVersionProvider(std::function<std::string()> pProvider);
};

// The calling thread's call stack, one frame a line.
std::string GetCallStackText();

} // namespace kiv
