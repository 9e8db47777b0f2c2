/*
 * Turns a request from the shell controls into path objects, an operation type and options for the
 * engine, and the engine's answer back into the result the controls expect. The completion
 * callback collects paths and error texts, then queues the rest to the main thread, where errors
 * are shown before the caller's own callback runs. No state is kept between requests.
 */
#include "fileops/dialogs/Kiv.UI.FileOperations.ShellRunner.h"

#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "shell/controls/Kiv.Shell.OperationRunner.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <sys/stat.h>

namespace kiv {

void RegisterShellOperationRunner() {
  TShellOperationRunner::Set([](const TShellOperationRequest& pRequest, std::function<void(const TKivFileOperationResult&)> pDone) {
    THierarchicalObjects objects;
    for (const std::string& path : pRequest.Sources) {
      // lstat does not follow links, so a link to a folder is handled as the link itself. A path
      // that can't be read counts as no folder.
      struct stat status {};
      const bool folder = lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      objects.push_back(TFileOperation::CreatePathObject(path, nullptr, folder));
    }
    using T = TFileOperationType;
    // Copying is the fallback for whatever is neither a move nor a delete.
    T type = T::CopyOperation;
    if (pRequest.Operation == TKivOperationType::otMove) type = T::MoveOperation;
    else if (pRequest.Operation == TKivOperationType::otDelete) type = pRequest.AllowUndo ? T::DeleteOperation : T::DeleteNoUndoOperation;
    TFileOperationOptions options;
    // Each item keeps its own name in the folder; a name taken there keeps what is there, unless
    // the control asked for a free name.
    options.Create(pRequest.Operation == TKivOperationType::otDelete ? std::string() : pRequest.Destination, type, {},
                   pRequest.RenameCollision ? TFileCollisionBehavior::RenameNewIfExisting : TFileCollisionBehavior::KeepExisting, -1);
    // Copied, so that the completion callback doesn't hold on to pRequest, which is only a
    // reference.
    const TKivOperationType operation = pRequest.Operation;
    TFileOperation::Execute(
        objects, options,
        [pDone, operation](const TFileOperationOptions&, const THierarchicalObjects& pAffected, const THierarchicalObjects&,
                           const THierarchicalObjects& pErrors, bool pCancelled) {
          TKivFileOperationResult result;
          result.Operation = operation;
          result.Aborted = pCancelled;
          // The items the operation carried out.
          for (const Ref<IHierarchicalObject>& affected : pAffected) result.Created.push_back(affected->GetFullPath());
          for (const Ref<IHierarchicalObject>& error : pErrors)
            result.Failures.emplace_back(error->GetFullPath(),
                                         error->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error)));
          // The closure takes copies, because the local result is gone by the time the queue runs
          // it.
          TMainThreadQueue::Queue([pDone, result] {
            if (!result.Failures.empty()) {
              std::string text = "Errors detected within the last file operation:";
              for (const auto& [path, reason] : result.Failures) text += "\n" + TDialog::EscapeText(path) + ": " + TDialog::EscapeText(reason);
              TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
            }
            // Runs after a cancelled or failed operation too; the caller tells them apart by
            // Aborted and Failures.
            if (pDone) pDone(result);
          });
        },
        // The control has asked already.
        true);
  });
}

} // namespace kiv
