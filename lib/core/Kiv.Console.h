// Text output of command-line runs: to the terminal that started the program, or to the file or
// pipe that standard output and standard error were redirected to. Writes come from any thread
// and go out at once, whole, under one lock, so nothing waits in a queue when the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

enum class TConsoleTarget : uint8_t { ctStandardOutput, ctStandardError };

class TConsole {
public:
  // True when standard output or standard error is not a terminal.
  static bool IsOutputRedirected();
  static void Write(std::string_view pMessage);
  // The text and a line break, to standard error.
  static void WriteError(std::string_view pMessage);
  // The line: system text of the code, ". Path: \"<path>\"  (Error Code <code>)".
  static void WriteError(uint32_t pErrorCode, std::string_view pPath);
  // Standard error is shown in bright red only when it is a terminal while standard output is
  // redirected, so that errors stand out beside output that goes to a file.
  static void WriteConsole(TConsoleTarget pTarget, std::string_view pText);

  // Points the console at other descriptors and forgets what it knew of them (tests).
  static void SetDescriptors(int pOutput, int pError);
};

} // namespace kiv
