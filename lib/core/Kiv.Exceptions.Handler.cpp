/*
 * Decides whether a caught exception is an ordinary failure to report or must travel on to the
 * caller. HandleDefaultExceptions runs a procedure and hands what it throws to
 * DefaultExceptionHandler, which swallows cancellations, tests the rest against a shared,
 * mutex-guarded list of predicates, and shows or logs a match. A library has to register its
 * predicate before its errors arise, as an unlisted class is rethrown.
 */
#include "lib/core/Kiv.Exceptions.Handler.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <mutex>
#include <vector>

namespace kiv {

namespace {
constexpr uint32_t ERROR_CANCELLED = 1223;
// The shell's copy engine reports an operation the user cancelled with these.
constexpr uint32_t COPYENGINE_S_USER_CANCELLED = 0x80270000;
constexpr uint32_t COPYENGINE_E_USER_CANCELLED = 0x80270001;

// Classes derived from E match too, so an EFileSecurityError counts as an EOSError.
template <class E>
bool Is(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

std::mutex gHandlerLock;
// Built on first use, so a test registered during static initialisation still finds the list with
// its starting entries.
std::vector<TExceptionHandler::TExpectedFailureTest>& ExpectedFailures() {
  static std::vector<TExceptionHandler::TExpectedFailureTest> tests{
      Is<EOSError>, Is<EOleSysError>, Is<EPrinter>, Is<EFileNotFoundException>};
  return tests;
}
} // namespace

void TExceptionHandler::RegisterExpectedFailure(TExpectedFailureTest pTest) {
  std::lock_guard g(gHandlerLock);
  ExpectedFailures().push_back(std::move(pTest));
}

bool TExceptionHandler::IsExpectedFailure(const std::exception& pException) {
  std::vector<TExpectedFailureTest> tests;
  {
    // Copied under the lock but run outside it, so a test that registers another one cannot
    // deadlock on the non-recursive mutex.
    std::lock_guard g(gHandlerLock);
    tests = ExpectedFailures();
  }
  for (const auto& test : tests)
    if (test(pException)) return true;
  return false;
}

bool TExceptionHandler::DefaultExceptionHandler(const std::exception& pException, std::string_view pAdditionalText,
                                                TMessageLevel pMessageLevel) {
  // A cancellation returns before a message is shown or the exit code is touched.
  const auto* osError = dynamic_cast<const EOSError*>(&pException);
  if (osError && (osError->ErrorCode == ERROR_CANCELLED || osError->ErrorCode == COPYENGINE_S_USER_CANCELLED ||
                  osError->ErrorCode == COPYENGINE_E_USER_CANCELLED))
    return true;
  if (!IsExpectedFailure(pException)) return false;
  std::string message = pException.what();
  if (message.empty() && pAdditionalText.empty()) return false;

  // Declared at this level because shown may point to it until the end of the call.
  EPrinter printerError;
  const std::exception* shown = &pException;
  if (Is<EPrinter>(pException)) {
    printerError.SetMessage(LoadResString("Printer Error") + ": " + message);
    shown = &printerError;
  }
  if (pMessageLevel != TMessageLevel::mlSilent) {
    TDialog::ShowError(*shown, pAdditionalText, false);
  } else {
    if (!pAdditionalText.empty()) TMessageManager::Write(pAdditionalText, TMessageLevel::mlError);
    TMessageManager::GetInstance()->WriteToHandlers(shown->what(), TMessageManager::GetExceptionText(shown),
                                                    TMessageLevel::mlError, {});
  }
  // An error without a code of its own still ends the run as a failure.
  if (GetNoGUIFlag()) SetExitCode(osError && osError->ErrorCode != 0 ? osError->ErrorCode : 1);
  return true;
}

bool TExceptionHandler::HandleDefaultExceptions(const std::function<void()>& pProc, std::string_view pAdditionalText,
                                                TMessageLevel pMessageLevel) {
  try {
    pProc();
    return false;
  } catch (const std::exception& e) {
    if (DefaultExceptionHandler(e, pAdditionalText, pMessageLevel)) return true;
    // A bare throw passes on the original object; throwing e would slice it to std::exception.
    throw;
  }
}

} // namespace kiv
