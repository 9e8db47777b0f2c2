// Where the shell controls' drops and deletes run: the user interface registers its file-operation
// engine, which runs them in the background with progress, cancel and the errors shown; without
// one they run in the control, at once.
#pragma once

#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

struct TShellOperationRequest {
  // otCopy, otMove or otDelete.
  TKivOperationType Operation = TKivOperationType::otCopy;
  std::vector<std::string> Sources;
  // The folder for a copy or a move.
  std::string Destination;
  // A delete into the Trash (false: for good); the control has asked the user already.
  bool AllowUndo = true;
  // A name taken in the destination gets a free name; otherwise the item there is kept.
  bool RenameCollision = false;
};

class TShellOperationRunner {
public:
  TShellOperationRunner() = delete;
  // Main thread. Starts the request and returns at once; pDone runs on the main thread once it
  // has ended, with what was made and what failed (the runner has shown the failures).
  using TRun = std::function<void(const TShellOperationRequest& pRequest, std::function<void(const TKivFileOperationResult&)> pDone)>;
  static void Set(TRun pRun);
  static bool IsSet();
  // False when none is registered.
  static bool Run(const TShellOperationRequest& pRequest, std::function<void(const TKivFileOperationResult&)> pDone);
};

} // namespace kiv
