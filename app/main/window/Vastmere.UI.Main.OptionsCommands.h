// The main window's commands on the options as a whole and on its panels: the options dialog,
// import, export and reset of the options, the status bar, the details card, the scan overview,
// the restart with administrator rights and the exit.
#pragma once

#include "lib/core/Kiv.UI.Dialogs.h"

#include <functional>

namespace kiv {

class TMainForm;

class TMainWindowOptionsCommands {
public:
  TMainWindowOptionsCommands() = delete;

  // Adds the commands and their state updates to the window.
  static void Add(TMainForm& pForm);

  // Asks for a file to import (pSave false; two check boxes) or to export to, and writes the
  // choice back into the record. False when the user cancels. Tests answer instead of the dialogs.
  using TFileChooser = std::function<bool(TKivSaveDialogProperties& pProperties, bool pSave)>;
  static void SetFileChooser(TFileChooser pChooser);

  static void ImportOptions(TMainForm& pForm);
  static void ExportOptions(TMainForm& pForm);
  static void ResetOptions(TMainForm& pForm);
  // After OK in the options dialog: the style, the panels, the views and the caption follow the options.
  static void ApplyOptionsToWindow(TMainForm& pForm);
};

} // namespace kiv
