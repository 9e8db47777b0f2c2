/*
 * Turns the text of a helper error into a record and raises that record as a native exception.
 * Create splits the text into type and message, AddException keeps the record for the current
 * thread, and DoSafeCall looks it up when a call fails with EOleSysError. RaiseDotNetException
 * then picks the exception class from the type name. For the mapping to work, the record must be
 * stored on the calling thread before the EOleSysError leaves the delegate.
 */
#include "lib/settings/dotnet/Kiv.DotNetException.h"

#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <optional>
#include <regex>

namespace kiv {

namespace {
// One slot per thread: a newer record replaces the older one, and an empty optional means nothing
// was recorded, which differs from a record with empty fields.
thread_local std::optional<TDotNetException> tLastException;

// CR LF stays; any other LF becomes a blank and any other CR a CR LF.
std::string NormalizeLineBreaks(std::string_view pText) {
  std::string out;
  for (size_t i = 0; i < pText.size(); ++i) {
    char c = pText[i];
    if (c == '\r' && i + 1 < pText.size() && pText[i + 1] == '\n') {
      out += "\r\n";
      ++i;
    } else if (c == '\n') {
      out += ' ';
    } else if (c == '\r') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string TrimLeadingBlanks(const std::string& pText) {
  size_t first = pText.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : pText.substr(first);
}

template <class E>
[[noreturn]] void RaiseWithMessage(const std::string& pMessage) {
  throw E(pMessage);
}
} // namespace

TDotNetException TDotNetException::Create(std::string_view pMsg, std::string_view pSourceDLL,
                                          std::string_view pHelpLink) {
  TDotNetException r;
  r.FSourceDLL = pSourceDLL;
  r.FHelpLink = pHelpLink;
  r.FCallStack = pMsg;
  // Taken here, so it shows the path to the creation of the record and not to the later raise.
  r.FNativeCallStack = TExceptionLogUtils::GetStackTrace(0, 0);
  // Stays the whole text, with an empty type, when the pattern below finds nothing, for instance
  // because no CR LF follows the message.
  r.FMessage = pMsg;
  std::string text = NormalizeLineBreaks(pMsg);
  // "System.IO.FileNotFoundException: No file\r\n" gives group 2 "FileNotFoundException" and group
  // 4 " No file"; the lazy prefix grows until the word after a dot is followed by a colon or by a
  // bracketed part and a colon.
  static const std::regex pattern(R"((.*?\.(\w+))( \(.*?\))?:(.*?)(\r\n| - gsmtp))");
  std::smatch m;
  if (std::regex_search(text, m, pattern) && m.length(0) > 0) {
    r.FType = TrimLeadingBlanks(m[2].str());
    r.FMessage = TrimLeadingBlanks(m[4].str());
  }
  if (SameText(r.FType, "SmtpCommandException"))
    r.FMessage = LoadResString("An SMTP command failed. Please check the connection and authentication settings.");
  return r;
}

EDotNetException TDotNetException::CreateEDotNetException() const {
  return EDotNetException(FMessage, FType, FCallStack, FNativeCallStack, FSourceDLL, FHelpLink);
}

namespace {
// Must name the same types as the chain in RaiseDotNetException, or HasNativeMapping gives a wrong
// answer.
const char* const kMappedTypes[] = {"UnauthorizedAccessException", "ArgumentException", "ArgumentOutOfRangeException",
                                    "FileNotFoundException", "DirectoryNotFoundException", "NullReferenceException",
                                    "InvalidCastException", "InvalidOperationException", "OutOfMemoryException",
                                    "ServiceNotAuthenticatedException", "AuthenticationException"};
}

bool TDotNetException::HasNativeMapping() const {
  for (const char* name : kMappedTypes)
    if (SameText(FType, name)) return true;
  return false;
}

void TDotNetException::RaiseDotNetException() const {
  std::string text = ToString();
  if (SameText(FType, "UnauthorizedAccessException")) throw EOSError(text, 5);
  if (SameText(FType, "ArgumentException")) RaiseWithMessage<EArgumentException>(text);
  if (SameText(FType, "ArgumentOutOfRangeException")) RaiseWithMessage<EArgumentOutOfRangeException>(text);
  if (SameText(FType, "FileNotFoundException")) RaiseWithMessage<EFileNotFoundException>(text);
  if (SameText(FType, "DirectoryNotFoundException")) RaiseWithMessage<EDirectoryNotFoundException>(text);
  if (SameText(FType, "NullReferenceException")) RaiseWithMessage<EAccessViolation>(text);
  if (SameText(FType, "InvalidCastException")) RaiseWithMessage<EInvalidCast>(text);
  if (SameText(FType, "InvalidOperationException")) RaiseWithMessage<EInvalidOperation>(text);
  if (SameText(FType, "OutOfMemoryException")) RaiseWithMessage<EOutOfMemory>(text);
  // Unlike the cases above, the exception gets the bare message, and the full text only when there
  // is no message.
  if (SameText(FType, "ServiceNotAuthenticatedException") || SameText(FType, "AuthenticationException"))
    throw EOSError(FMessage.empty() ? text : FMessage, 1244);
  throw CreateEDotNetException();
}

std::string TDotNetException::ToString() const {
  return FType + " : " + FMessage + "\r\n" + FCallStack + "\r\nSourceDLL: " + FSourceDLL + "\r\n" + FNativeCallStack;
}

// Create has already cut the outer type off FMessage, so the first match is the inner one: "One or
// more errors. System.IO.IOException: x" gives "IOException". No match gives an empty string.
std::string TDotNetException::FirstAggregatedExceptionType(const TDotNetException& pException) {
  std::string text = NormalizeLineBreaks(pException.FMessage);
  static const std::regex pattern(R"((.*?\.(\w+))( \(.*?\))?:)");
  std::smatch m;
  return std::regex_search(text, m, pattern) ? m[2].str() : std::string();
}

void TDotNetException::AddException(const TDotNetException& pException) { tLastException = pException; }

bool TDotNetException::GetLastException(TDotNetException& pException, bool pRemoveIfExists) {
  // Cleared first, so a false result never leaves old data with the caller.
  pException = {};
  if (!tLastException) return false;
  pException = *tLastException;
  if (pRemoveIfExists) tLastException.reset();
  return true;
}

void TDotNetException::DoSafeCall(const std::function<void()>& pDelegate) {
  try {
    pDelegate();
  } catch (const EOleSysError&) {
    TDotNetException stored;
    // RaiseDotNetException does not return, so the rethrow below is reached only without a record
    // and passes on the original error.
    if (GetLastException(stored, false)) stored.RaiseDotNetException();
    throw;
  }
}

} // namespace kiv
