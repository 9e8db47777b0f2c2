// The shell control helper's operations that need widgets: the completion of typed paths and
// the file names on the clipboard.
#include "ui/controls/Kiv.Clipboard.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QLineEdit>

namespace kiv {

bool TShellControlHelper::EnableAutoComplete(QLineEdit* pEdit, TKivShellAutoCompleteOptions pOptions) {
  if (!pEdit) return false;
  using O = TKivShellAutoCompleteOption;
  QCompleter* old = pEdit->completer();
  if (pOptions.Contains(O::acoFileSystem) || pOptions.Contains(O::acoFolderOnly)) {
    auto* kept = dynamic_cast<TFolderCompleter*>(old);
    auto* completer = kept ? kept : new TFolderCompleter(pEdit);
    completer->Files = !pOptions.Contains(O::acoFolderOnly);
    return true;
  }
  // The edit deletes a completer of its own that it is told to drop.
  pEdit->setCompleter(nullptr);
  return false;
}

std::vector<std::string> TShellControlHelper::GetFilenamesFromClipboard() {
  TClipboard* clipboard = GetClipboardSafe(true);
  return clipboard ? GetPathsFromClipboard(*clipboard) : std::vector<std::string>();
}

} // namespace kiv
