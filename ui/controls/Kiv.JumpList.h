// The program's entries in the launcher's menu (the menu of its icon in a dock, panel or
// application grid): the desktop entry's actions. The program keeps a desktop entry of its own in
// the user's applications folder ($XDG_DATA_HOME/applications), named as the installed one so that
// it takes its place, and writes every category of entries into it as actions, in category order.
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
  // The applications folder can be made and written.
  static bool IsJumpListSupported();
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
  // Forgets every category and removes the desktop entry.
  static void ClearJumpList();

  // The argument as one word of an Exec line: quoted when it holds a blank or a reserved
  // character, with '"', '`', '$' and '\' escaped inside the quotes, and "%" doubled.
  static std::string QuoteExecArgument(const std::string& pArgument);
  // The whole desktop entry for the categories kept now.
  static std::string DesktopEntryText();
};

} // namespace kiv
