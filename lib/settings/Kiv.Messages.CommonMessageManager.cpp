/*
 * Turns each logging call into a message, an exception text, a level and a category, and passes
 * the four to the process-wide manager through Hand. The overloads differ only in how they get the
 * message (as given, formatted, or from the exception) and in whether they ask GetExceptionText
 * for a text. That function reads the current call stack or, for interop errors, asks a
 * replaceable provider. The provider is the only state kept here, and its mutex guards each access
 * to it.
 */
#include "lib/settings/Kiv.Messages.CommonMessageManager.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <mutex>
#include <vector>

namespace kiv {

namespace {

constexpr const char* kLineBreak = "\r\n";

// Must be held while the reference returned by InteropProvider is in use.
std::mutex gProviderLock;
std::function<std::string()>& InteropProvider() {
  // Allocated once and never deleted, so that code which logs while static objects are being
  // destroyed still finds a valid provider.
  static auto* provider = new std::function<std::string()>;
  return *provider;
}

// The frames of the current call stack that lie outside the logging routines.
std::vector<std::string> CallerFrames() {
  std::vector<std::string> frames;
  std::string stack = GetCallStackText();
  size_t start = 0;
  while (start < stack.size()) {
    size_t end = stack.find('\n', start);
    if (end == std::string::npos) end = stack.size();
    std::string line = Trim(stack.substr(start, end - start));
    // Advanced before the filter below, because its continue would otherwise examine the same line
    // forever.
    start = end + 1;
    // The filter compares text: a frame is dropped when its line contains either word. Renaming
    // the message manager classes would therefore let their own frames through, and the first one
    // would be reported as the caller.
    if (line.empty() || line.find("MessageManager") != std::string::npos ||
        line.find("GetCallStackText") != std::string::npos)
      continue;
    frames.push_back(std::move(line));
  }
  return frames;
}

// Common end of all the overloads below. The exception text arrives finished, and is empty for
// plain messages. Message and category are copied into strings of their own, since a string_view
// need not end in a zero.
void Hand(std::string_view pMessage, const std::string& pExceptionText, TMessageLevel pLevel,
          std::string_view pCategory) {
  TMessageManager::GetInstance()->WriteToHandlers(std::string(pMessage), pExceptionText, pLevel,
                                                  std::string(pCategory));
}

std::string MessageOf(const std::exception& e) { return e.what(); }

} // namespace

// The class cannot be instantiated, so a pointer to a static function is registered.
void TCommonMessageManager::Install() { SetExceptionTextFunction(&TCommonMessageManager::GetExceptionText); }

// Replaces the provider for all threads. An empty function switches it off, and interop errors
// then get an empty text.
void TCommonMessageManager::SetInteropExceptionTextProvider(std::function<std::string()> pProvider) {
  std::lock_guard g(gProviderLock);
  InteropProvider() = std::move(pProvider);
}

std::string TCommonMessageManager::GetExceptionText(const std::exception* pException) {
  if (pException && dynamic_cast<const EOleSysError*>(pException)) {
    std::function<std::string()> provider;
    {
      std::lock_guard g(gProviderLock);
      // Copied under the lock but called after its release: the mutex is not recursive, so a
      // provider that logs an interop error itself would otherwise lock up here.
      provider = InteropProvider();
    }
    return provider ? provider() : std::string();
  }
  // For an exception of class E with message "denied" and the frames A and B, the result is "E:
  // denied ", CR LF, "A A", CR LF, "B", CR LF; the caller's frame thus appears twice. Without an
  // exception it is CR LF and "A", and with no frames either, CR LF alone.
  std::string text;
  if (pException) text = ExceptionClassName(*pException) + ": " + MessageOf(*pException) + " ";
  std::vector<std::string> frames = CallerFrames();
  text += kLineBreak;
  if (!frames.empty()) text += frames.front();
  if (pException) {
    text += " ";
    for (const auto& frame : frames) text += frame + kLineBreak;
  }
  return text;
}

void TCommonMessageManager::Write(const std::exception& pException, std::string_view pCategory) {
  Hand(MessageOf(pException), GetExceptionText(&pException), TMessageLevel::mlDebug, pCategory);
}

// pException may be null; the text then still names the caller's frame.
void TCommonMessageManager::Write(std::string_view pMessage, const std::exception* pException,
                                  std::string_view pCategory) {
  Hand(pMessage, GetExceptionText(pException), TMessageLevel::mlDebug, pCategory);
}

// The message is formatted and the stack read before a handler applies its filter, so the cost
// arises even when no handler keeps the entry.
void TCommonMessageManager::Write(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                  const std::exception* pException, std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), GetExceptionText(pException), TMessageLevel::mlDebug, pCategory);
}

// Reads no call stack, which makes it cheaper than the overloads with an exception. The message
// does not pass through Format, so text that may contain placeholder characters belongs here.
void TCommonMessageManager::WriteDebug(std::string_view pMessage, std::string_view pCategory) {
  Hand(pMessage, {}, TMessageLevel::mlDebug, pCategory);
}

void TCommonMessageManager::WriteDebug(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                       std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), {}, TMessageLevel::mlDebug, pCategory);
}

void TCommonMessageManager::WriteDebug(const std::exception& pException, std::string_view pCategory) {
  Hand(MessageOf(pException), GetExceptionText(&pException), TMessageLevel::mlDebug, pCategory);
}

void TCommonMessageManager::WriteDebug(std::string_view pMessage, const std::exception& pException,
                                       std::string_view pCategory) {
  // Both branches give a std::string, and this temporary lives until Hand returns, so the
  // string_view made from it stays valid for the call.
  Hand(pMessage.empty() ? MessageOf(pException) : std::string(pMessage), GetExceptionText(&pException),
       TMessageLevel::mlDebug, pCategory);
}

// Has no fallback to the exception's own message, unlike the overload without parameters.
void TCommonMessageManager::WriteDebug(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                       const std::exception& pException, std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), GetExceptionText(&pException), TMessageLevel::mlDebug, pCategory);
}

// Detail, information and warning have no overload that takes an exception, so their entries carry
// neither exception text nor call stack.
void TCommonMessageManager::WriteDetail(std::string_view pMessage, std::string_view pCategory) {
  Hand(pMessage, {}, TMessageLevel::mlDetail, pCategory);
}

void TCommonMessageManager::WriteDetail(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                        std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), {}, TMessageLevel::mlDetail, pCategory);
}

void TCommonMessageManager::WriteInformation(std::string_view pMessage, std::string_view pCategory) {
  Hand(pMessage, {}, TMessageLevel::mlInformation, pCategory);
}

void TCommonMessageManager::WriteInformation(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                             std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), {}, TMessageLevel::mlInformation, pCategory);
}

void TCommonMessageManager::WriteWarning(std::string_view pMessage, std::string_view pCategory) {
  Hand(pMessage, {}, TMessageLevel::mlWarning, pCategory);
}

void TCommonMessageManager::WriteWarning(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                         std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), {}, TMessageLevel::mlWarning, pCategory);
}

void TCommonMessageManager::WriteError(std::string_view pMessage, std::string_view pCategory) {
  Hand(pMessage, {}, TMessageLevel::mlError, pCategory);
}

void TCommonMessageManager::WriteError(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                       std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), {}, TMessageLevel::mlError, pCategory);
}

void TCommonMessageManager::WriteError(const std::exception& pException, std::string_view pCategory) {
  Hand(MessageOf(pException), GetExceptionText(&pException), TMessageLevel::mlError, pCategory);
}

// An empty message is replaced by the exception's own, as in WriteDebug.
void TCommonMessageManager::WriteError(std::string_view pMessage, const std::exception& pException,
                                       std::string_view pCategory) {
  Hand(pMessage.empty() ? MessageOf(pException) : std::string(pMessage), GetExceptionText(&pException),
       TMessageLevel::mlError, pCategory);
}

void TCommonMessageManager::WriteError(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                                       const std::exception& pException, std::string_view pCategory) {
  Hand(Format(pMessage, pParameters), GetExceptionText(&pException), TMessageLevel::mlError, pCategory);
}

} // namespace kiv
