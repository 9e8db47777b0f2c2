// The menu files of the desktop's file managers, made from the context-menu entries in the
// settings, for the current user only (below $XDG_DATA_HOME):
//   file-manager/actions/<entry>.desktop   Caja, Nautilus with its actions extension, which show
//                                          them in their own submenu; a menu file of ours would
//                                          stay empty unless it led the user's own order of items
//   kio/servicemenus/<entry>.desktop       Dolphin (executable, as Dolphin wants it); the entries of
//                                          a class of several share a submenu
//   nemo/actions/<entry>.nemo_action       Nemo
// Each starts the program's launcher mode on the selected folders.
#pragma once

#include "explorer/Kiv.Explorer.ContextMenu.h"

#include <string>
#include <vector>

namespace kiv {

inline constexpr const char* cContextMenuCommandSwitch = "CONTEXTMENUCOMMAND";

class TFileManagerMenus {
public:
  static std::string ActionsFolder();
  static std::string ServiceMenusFolder();
  static std::string NemoActionsFolder();

  // The files of one entry, whether they exist or not.
  static std::vector<std::string> EntryFiles(const std::string& pCommandName);
  // Writes the files of every entry in the settings; the entries of a class of several share a
  // submenu where the format has one. A file that already holds its content is left as it is.
  // Raises EOSError.
  static void Refresh(const std::string& pProgramFile);
  // Removes the files of an entry; raises EOSError when one stays.
  static void RemoveEntryFiles(const std::string& pCommandName);

  // The Exec value that starts the launcher of pProgramFile for the entry.
  static std::string ExecLine(const std::string& pProgramFile, const std::string& pCommandName);
};

// One quoted argument of an Exec value as the key file holds it: the desktop-entry quoting
// ("\"", "`", "$" and "\" escaped, "%" doubled) under the key file's own escapes.
std::string DesktopExecArgument(const std::string& pArgument);
// A text value of a key file: line breaks, tabs and backslashes escaped.
std::string DesktopStringValue(const std::string& pText);

} // namespace kiv
