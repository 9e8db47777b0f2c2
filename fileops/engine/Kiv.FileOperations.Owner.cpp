/*
 * Sets a new owner on a list of objects by running the set-owner command through the operations of
 * each object's root. One command, with the owner's name as its destination, serves the whole
 * loop, and the user's answer to a failure decides whether the loop goes on.
 */
#include "fileops/engine/Kiv.FileOperations.Owner.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

namespace kiv {

int32_t ChangeOwnerOf(const THierarchicalObjects& pObjects, const std::string& pOwner) {
  TShellCommand command(TFileSystemRootOperations::SetOwnerVerb);
  command.Destination = pOwner;
  bool ignoreAll = false, supported = false;
  int32_t changed = 0;
  for (auto object = pObjects.rbegin(); object != pObjects.rend(); ++object) {
    auto operations = Query<TBaseRootOperations>(RootOperationsOf((*object)->GetRoot().Get()));
    // Objects whose root does not offer the command are passed over without a word; the dialog
    // after the loop appears when no object got past this line, as with an empty list.
    if (!operations || !operations->IsCommandEnabled(command, *object)) continue;
    supported = true;
    try {
      operations->ExecuteCommand(*object, command);
      ++changed;
    } catch (const Exception& e) {
      if (ignoreAll) continue;
      TTaskDialogProperties question = TTaskDialogProperties::Error(
          Format("Error while changing owner of file \"%s\" to \"%s\".", {(*object)->GetFullPath(), pOwner}), e.Message());
      question.CustomButtons()->Add(TKivDialogButtons{TKivDialogButton::dbAbort, TKivDialogButton::dbIgnore,
                                                      TKivDialogButton::dbIgnoreAll});
      question.DefaultButton = mrAbort;
      const TModalResult answer = TDialog::ShowTaskDialog(question);
      // An answer that is neither kind of ignoring ends the loop. Objects changed before that stay
      // changed and are counted.
      if (answer == mrIgnoreAll)
        ignoreAll = true;
      else if (answer != mrIgnore)
        break;
    }
  }
  if (!supported)
    TDialog::ShowError("Unsupported operations", Format("Operation \"%s\" is not supported.", {"Change owner"}),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {});
  return changed;
}

} // namespace kiv
