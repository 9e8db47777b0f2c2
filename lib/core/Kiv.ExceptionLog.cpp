/*
 * Keeps two process-wide switches, for freeze reports and for the exception log, and turns call
 * stacks and exceptions into CR LF text. The trace functions take GetCallStackText's lines, cut
 * them with ExtractLines and do not consult the switches.
 */
#include "lib/core/Kiv.ExceptionLog.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"

#include <atomic>
#include <vector>

namespace kiv {

namespace {
std::atomic<int> gFreezeMask{0};
std::atomic<bool> gExceptionLogOff{false};
constexpr const char* kCrLf = "\r\n";
} // namespace

// A counter, so pairs may nest: reports stay masked until each Begin has its End.
void TExceptionLogUtils::BeginMaskFreezeReports() noexcept { gFreezeMask.fetch_add(1); }
void TExceptionLogUtils::EndMaskFreezeReports() noexcept { gFreezeMask.fetch_sub(1); }
bool TExceptionLogUtils::FreezeReportsMasked() noexcept { return gFreezeMask.load() > 0; }

// A plain flag, not a count: one Enable undoes any number of Disable calls.
void TExceptionLogUtils::DisableExceptionLog() noexcept { gExceptionLogOff.store(true); }
void TExceptionLogUtils::EnableExceptionLog() noexcept { gExceptionLogOff.store(false); }
bool TExceptionLogUtils::ExceptionLogEnabled() noexcept { return !gExceptionLogOff.load(); }

std::string TExceptionLogUtils::ExtractLines(std::string_view pText, int pFirst, int pCount) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < pText.size()) {
    size_t nl = pText.find('\n', start);
    std::string_view line = pText.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::string result;
  if (pFirst < 0) pFirst = 0;
  // A count of 0 or less means all lines; lines a, b, c with first 1 and count 1 give b, and a
  // first beyond the end gives an empty text.
  size_t last = pCount <= 0 ? lines.size() : std::min(lines.size(), static_cast<size_t>(pFirst) + static_cast<size_t>(pCount));
  for (size_t i = static_cast<size_t>(pFirst); i < last; ++i) {
    result += lines[i];
    result += kCrLf;
  }
  return result;
}

std::string TExceptionLogUtils::GetStackTrace(int pSkip, int pMaxLines) {
  // The first line of the captured text is this function itself.
  return ExtractLines(GetCallStackText(), pSkip + 1, pMaxLines);
}

std::string TExceptionLogUtils::GetCurrentCallStack(int pMaxLines) {
  return ExtractLines(GetCallStackText(), 1, pMaxLines);
}

std::string TExceptionLogUtils::DescribeException(const std::exception* pException, int pMaxLines) {
  if (!pException) return "Unknown last exception class name!";
  std::string text = "Exception Class : " + ExceptionClassName(*pException) + kCrLf + "Exception Message : " +
                     pException->what();
  // 0 leaves the stack out, while a negative count gives all its lines.
  if (pMaxLines != 0) text += kCrLf + GetCurrentCallStack(pMaxLines);
  return text;
}

} // namespace kiv
