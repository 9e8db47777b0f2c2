// The main window's commands that change how the scans are shown: the value the views display,
// sorting, the size unit and decimals, expanding the directory tree, hiding small or empty
// folders, file groups and clearing a list's filter; and those that move through the tree,
// select rows, switch the list cards and choose columns.
#pragma once

namespace kiv {

class TMainForm;

// Adds the commands to the window and keeps their states through its updater.
void AddViewCommands(TMainForm& pForm);
// Part of AddViewCommands.
void AddNavigationCommands(TMainForm& pForm);

} // namespace kiv
