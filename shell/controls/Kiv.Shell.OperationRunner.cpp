/*
 * Holds one process-wide handler for file operations behind a lock; Set replaces it and Run passes
 * requests to it.
 */
#include "shell/controls/Kiv.Shell.OperationRunner.h"

#include <mutex>

namespace kiv {

namespace {
std::mutex gRunLock;
TShellOperationRunner::TRun& Registered() {
  static TShellOperationRunner::TRun run;
  return run;
}
} // namespace

void TShellOperationRunner::Set(TRun pRun) {
  std::lock_guard guard(gRunLock);
  Registered() = std::move(pRun);
}

bool TShellOperationRunner::IsSet() {
  std::lock_guard guard(gRunLock);
  return static_cast<bool>(Registered());
}

bool TShellOperationRunner::Run(const TShellOperationRequest& pRequest, std::function<void(const TKivFileOperationResult&)> pDone) {
  TRun run;
  {
    std::lock_guard guard(gRunLock);
    // Copied so that the call happens outside the lock; a handler that calls back into this class
    // would otherwise deadlock.
    run = Registered();
  }
  if (!run) return false;
  run(pRequest, std::move(pDone));
  return true;
}

} // namespace kiv
