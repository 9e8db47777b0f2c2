// The standard way a user-visible operation fails gracefully: expected failures (files, streams,
// archives, the operating system, COM, printers) are shown to the user or logged, a cancellation
// by the user is swallowed, and programming errors reach the caller unchanged.
#pragma once

#include "lib/core/Kiv.Messages.MessageHandler.h"

#include <exception>
#include <functional>
#include <string_view>

namespace kiv {

class TExceptionHandler {
public:
  TExceptionHandler() = delete;

  // True when the exception was dealt with (the caller swallows it), false when the caller must
  // raise it again. Without a user interface the process's exit code becomes the error's code
  // (1 when it has none, and for other exceptions).
  static bool DefaultExceptionHandler(const std::exception& pException, std::string_view pAdditionalText = {},
                                      TMessageLevel pMessageLevel = TMessageLevel::mlError);
  // Runs pProc: false when it finished, true when its exception was dealt with; every other
  // exception (and anything thrown that is no std::exception) reaches the caller unchanged.
  static bool HandleDefaultExceptions(const std::function<void()>& pProc, std::string_view pAdditionalText = {},
                                      TMessageLevel pMessageLevel = TMessageLevel::mlError);

  // The operating-system, COM, printer and file-not-found errors are known from the start;
  // the stream and archive libraries add their error classes here.
  using TExpectedFailureTest = std::function<bool(const std::exception&)>;
  static void RegisterExpectedFailure(TExpectedFailureTest pTest);
  template <class E>
  static void RegisterExpectedException() {
    RegisterExpectedFailure([](const std::exception& e) { return dynamic_cast<const E*>(&e) != nullptr; });
  }
  static bool IsExpectedFailure(const std::exception& pException);
};

} // namespace kiv
