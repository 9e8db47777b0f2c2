/*
 * Asks for a new file owner in a modal dialog around an editable account box and returns the
 * trimmed text only when the dialog ended with mrOk.
 */
#include "ui/controls/Kiv.UI.Dialogs.Input.Owner.h"

#include "lib/core/Kiv.Application.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.HierarchicalEnumCombobox.h"

#include <memory>

namespace kiv {

std::string TQueryOwner::PromptForOwner() {
  if (GetNoGUIFlag()) return {};
  // The dialog hands the box back before it goes; the box goes here.
  auto owners = std::make_unique<TDomainUserCombobox>();
  owners->setObjectName("OwnerCombobox");
  owners->setEditable(true);
  owners->setMinimumWidth(300);
  // With a null window the dialog makes its own and destroys it before the text is read.
  const int result = TSingleControlDialog::ShowDialog(owners.get(), "Choose a new file owner for the selected files:",
                                                      "Change owner", nullptr);
  if (result != mrOk) return {};
  return owners->currentText().trimmed().toStdString();
}

} // namespace kiv
