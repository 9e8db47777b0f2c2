/*
 * Sends text to standard output or standard error with direct write calls, with no buffer in
 * between. Write and both WriteError forms end in WriteConsole, which takes the one state lock,
 * looks up which streams are redirected if that is not yet known, and keeps the lock until
 * WriteAll has finished, so texts from different threads do not mix. SetDescriptors changes the
 * targets and makes the next call examine them afresh.
 */
#include "lib/core/Kiv.Console.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kiv {

namespace {

struct TConsoleState {
  std::mutex lock;
  int output = STDOUT_FILENO;
  int error = STDERR_FILENO;
  bool initialized = false;
  bool outputRedirected = false;
  bool errorRedirected = false;
};

TConsoleState& State() {
  static TConsoleState* s = new TConsoleState; // workers may still write while statics are destroyed
  return *s;
}

// A closed descriptor fails F_GETFD and so does not count as redirected, although isatty alone
// would report it as no terminal.
bool IsRedirected(int pFd) { return ::fcntl(pFd, F_GETFD) != -1 && !::isatty(pFd); }

// The caller must hold the lock. The flags then stay as found until SetDescriptors clears
// initialized.
void EnsureInitialized(TConsoleState& s) {
  if (s.initialized) return;
  s.outputRedirected = IsRedirected(s.output);
  s.errorRedirected = IsRedirected(s.error);
  s.initialized = true;
}

// The errno of an input/output error, or 0; a missing descriptor (closed stream) writes nowhere.
int WriteAll(int pFd, std::string_view pText) {
  // write may take only part of the text, so the loop goes on with the rest; a call interrupted by
  // a signal is repeated.
  while (!pText.empty()) {
    ssize_t n = ::write(pFd, pText.data(), pText.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? 0 : errno;
    }
    pText.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

} // namespace

bool TConsole::IsOutputRedirected() {
  auto& s = State();
  std::lock_guard g(s.lock);
  EnsureInitialized(s);
  return s.outputRedirected || s.errorRedirected;
}

void TConsole::Write(std::string_view pMessage) { WriteConsole(TConsoleTarget::ctStandardOutput, pMessage); }

void TConsole::WriteError(std::string_view pMessage) {
  WriteConsole(TConsoleTarget::ctStandardError, std::string(pMessage) + "\n");
}

void TConsole::WriteError(uint32_t pErrorCode, std::string_view pPath) {
  WriteError(SysErrorMessage(pErrorCode) + ". " + LoadResString("Path") + ": \"" + std::string(pPath) +
             "\"  (Error Code " + std::to_string(pErrorCode) + ")");
}

void TConsole::WriteConsole(TConsoleTarget pTarget, std::string_view pText) {
  auto& s = State();
  int failure = 0;
  {
    std::lock_guard g(s.lock);
    EnsureInitialized(s);
    bool toError = pTarget == TConsoleTarget::ctStandardError;
    int fd = toError ? s.error : s.output;
    // With both streams redirected no colour codes are added, so an error file receives the bare
    // text.
    if (toError && s.outputRedirected && !s.errorRedirected)
      failure = WriteAll(fd, "\x1b[91m" + std::string(pText) + "\x1b[0m");
    else
      failure = WriteAll(fd, pText);
  }
  // Output errors are ignored unless someone is debugging the program.
  if (failure != 0 && TDebug::IsActive()) throw EInOutError(SysErrorMessage(Win32ErrorFromErrno(failure)));
}

void TConsole::SetDescriptors(int pOutput, int pError) {
  auto& s = State();
  std::lock_guard g(s.lock);
  s.output = pOutput;
  s.error = pError;
  s.initialized = false;
}

} // namespace kiv
