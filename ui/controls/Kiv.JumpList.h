// The program's entries in the launcher's menu (the menu of its icon in a dock, panel or
// application grid): the desktop entry's actions. Where no installed entry is in sight of the
// desktop (a prefix outside $XDG_DATA_DIRS) the program may keep a desktop entry of its own in
// the user's applications folder ($XDG_DATA_HOME/applications), marked as its own, and writes
// every category of entries into it as actions, in category order. An installed entry, or one of
// the user's, is never replaced or shadowed, and a copy in a build folder writes none.
// Each action starts the program with its arguments; an Exec line quotes every argument as the
// Desktop Entry Specification asks, so no path splits at a blank or adds a field code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct TKivJumpListItem {
  std::string Name;
  // The program to start.
  std::string Path;
  // Each one word of the command line, whatever it holds.
  std::vector<std::string> Arguments;
  std::string IconPath;
  // 0 the program's icon, 1 its search icon.
  int32_t IconIndex = 0;
};

class TKivJumpList {
public:
  TKivJumpList() = delete;

  // The desktop entry written: <applications folder>/vastmere.desktop.
  static std::string DesktopFilePath();
  // pProgram is an installed copy (<prefix>/bin beside <prefix>/share/applications/vastmere.desktop,
  // no build folder) whose entry the desktop does not see, nothing but the program's own entry
  // lies at DesktopFilePath(), and the applications folder can be made and written.
  static bool IsJumpListSupported(const std::string& pProgram);
  static bool IsInstalledProgram(const std::string& pProgram);
  // A vastmere.desktop lies in an applications folder of $XDG_DATA_DIRS.
  static bool InstalledEntryInDataDirs();
  // No file lies at pPath, or the entry there is one the program wrote.
  static bool IsOwnLauncher(const std::string& pPath);
  // Desktop actions know no categories; every category is allowed.
  static bool CustomCategoriesDisabled() { return false; }

  // Categories are kept for the process; each change rewrites the desktop entry. A failed write
  // goes to the debug log.
  static void AddItemsToTasks(const std::vector<TKivJumpListItem>& pItems);
  static void CreateCategory(const std::string& pName, const std::vector<TKivJumpListItem>& pItems);
  // Replaces a category in its place; creates it when missing.
  static void UpdateCategory(const std::string& pName, const std::vector<TKivJumpListItem>& pItems);
  static void DeleteCategory(const std::string& pName);
  static void RenameCategory(const std::string& pOldName, const std::string& pNewName);
  static bool DoesCategoryExist(const std::string& pName);
  // Forgets every category and removes the program's own desktop entry.
  static void ClearJumpList();

  // The argument as one word of an Exec line: quoted when it holds a blank or a reserved
  // character, with '"', '`', '$' and '\' escaped inside the quotes, and "%" doubled.
  static std::string QuoteExecArgument(const std::string& pArgument);
  // The whole desktop entry for the categories kept now.
  static std::string DesktopEntryText();
};

} // namespace kiv
