// The main window's "Find option" box at the right end of the ribbon's tab row (F6, Ctrl+Q): it
// indexes the ribbon's commands under their tab and group, the window's other commands, the
// entries of their menus and the labelled controls of the window.
#pragma once

#include <string>
#include <utility>
#include <vector>

class QAction;

namespace kiv {

class TActionSearchBox;
class TMainForm;

// The window's commands in the order the box indexes them, each with its category.
std::vector<std::pair<QAction*, std::string>> MainWindowSearchEntries(TMainForm& pForm);
// Puts the box on the ribbon and the keys on the window.
TActionSearchBox* AddFindOption(TMainForm& pForm);

} // namespace kiv
