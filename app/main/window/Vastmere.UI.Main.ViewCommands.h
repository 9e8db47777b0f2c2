// The main window's commands that change how the scans are shown: the value the views display,
// sorting, the size unit and decimals, expanding the directory tree, hiding small or empty
// folders, file groups and clearing a list's filter; and those that move through the tree,
// select rows, switch the list cards and choose columns.
#pragma once

#include <string>

namespace kiv {

class TMainForm;

// Adds the commands to the window and keeps their states through its updater.
void AddViewCommands(TMainForm& pForm);
// Part of AddViewCommands.
void AddNavigationCommands(TMainForm& pForm);

// The status bar's filter panel: asks whether to remove the view's filter and removes it on Yes.
void ConfirmRemoveViewLimit();
// Go up: the parent folder inside a scan (the folder left is then selected in the details list);
// at a scan's top folder, after the user agrees, the scan of the folder above replaces it.
void GoToParentFolder(TMainForm& pForm);
// The folder above a scan's top folder; empty for "/", a mounted volume, a share's root or a
// path without "/".
std::string ParentFolderOfScan(const std::string& pPath);

} // namespace kiv
