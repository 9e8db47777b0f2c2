// What the crash reports share with the rest of the program: the freeze-report mask that long
// waits take, the switch that turns the exception log off, and the stack-trace texts.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace kiv {

class TExceptionLogUtils {
public:
  TExceptionLogUtils() = delete;

  // A counter, so nested waits are allowed; any thread.
  static void BeginMaskFreezeReports() noexcept;
  static void EndMaskFreezeReports() noexcept;
  static bool FreezeReportsMasked() noexcept;

  static void DisableExceptionLog() noexcept;
  static void EnableExceptionLog() noexcept;
  static bool ExceptionLogEnabled() noexcept;

  // Lines pFirst to pFirst + pCount - 1 of pText (pCount <= 0: to the end), each ending in CR LF.
  static std::string ExtractLines(std::string_view pText, int pFirst, int pCount);
  // The calling thread's stack without the frames of this call, from line pSkip on, at most
  // pMaxLines (<= 0: all).
  static std::string GetStackTrace(int pSkip, int pMaxLines);
  static std::string GetCurrentCallStack(int pMaxLines);
  // "Exception Class : ...", "Exception Message : ..." and, unless pMaxLines is 0, the stack.
  static std::string DescribeException(const std::exception* pException, int pMaxLines);
};

} // namespace kiv
