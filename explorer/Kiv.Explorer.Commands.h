// The commands behind the context-menu entries. A file manager starts the program in its launcher
// mode ("-CONTEXTMENUCOMMAND <entry> <selected paths>"); the launcher reads the entry from the
// settings as the command group of its class lists it, checks the selection against it and starts
// the program with the entry's switches and the selection, or for entries that import their paths
// with a path-list file.
#pragma once

#include "explorer/Kiv.Explorer.ContextMenu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class TCustomExplorerCommand {
public:
  // pFactory: the class of the group that lists the entry; it outlives the command.
  TCustomExplorerCommand(const std::string& pClassName, const TExplorerCommandFactory& pFactory);

  const std::string& Name() const { return fName; }
  const std::string& Title() const { return fTitle; }
  const std::string& Command() const { return fCommand; }
  const std::string& Params() const { return fParams; }
  const std::string& Icon() const { return fIcon; }
  const std::string& SelectionType() const { return fSelectionType; }

  void LoadFromRegistry(const std::string& pName);
  // The title with a literal "%s" replaced by the first selected path, or by its name when the
  // path is longer than 20 characters; nothing else in the title is read as a format.
  std::string GetTitle(const std::vector<std::string>& pSelection) const;
  // The program's argument list for the selection (without the program). For an entry that
  // imports its paths the selection goes to a new path-list file; false when it cannot be made.
  bool Arguments(const std::vector<std::string>& pSelection, std::vector<std::string>& pArguments) const;
  // Starts the program; false when it did not start.
  bool Invoke(const std::vector<std::string>& pSelection) const;
  // Which names the started program reads as switches when written "/NAME" (none unless set).
  static void SetSwitchNameTest(std::function<bool(const std::string&)> pTest);

private:
  const TExplorerCommandFactory& fFactory;
  std::string fName;
  std::string fTitle;
  std::string fCommand;
  std::string fParams;
  std::string fIcon;
  std::string fSelectionType;
};

class TCustomExplorerCommandGroup {
public:
  explicit TCustomExplorerCommandGroup(const TExplorerCommandFactory& pFactory) : fFactory(pFactory) {}

  const TExplorerCommandFactory& Factory() const { return fFactory; }
  // The entries of the group's class that fit the selection, built once: the first call decides;
  // no selection counts as one item.
  const std::vector<std::unique_ptr<TCustomExplorerCommand>>& LoadSubCommands(std::optional<size_t> pSelectionCount);
  // Every entry of the class, whatever the selection.
  static std::vector<std::unique_ptr<TCustomExplorerCommand>> AllSubCommands(const TExplorerCommandFactory& pFactory);
  // The product name with several entries, the one entry's title with one.
  std::string GetTitle(const std::vector<std::string>& pSelection);

private:
  const TExplorerCommandFactory& fFactory;
  std::optional<std::vector<std::unique_ptr<TCustomExplorerCommand>>> fSubCommands;
};

// Words of a command line of the settings' form: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLineWords(const std::string& pCommandLine);

// Whether an entry with the selection type pType fits a selection of pCount items.
bool SelectionFits(const std::string& pType, size_t pCount);

// The lists of paths the launcher hands over: made with mkstemp (mode 0600) in
// $XDG_RUNTIME_DIR (else the temporary folder) as "vastmere-paths-XXXXXX"; every path is
// followed by a NUL byte and kept byte for byte, so names with line breaks arrive as they are.
class TPathListFile {
public:
  // The file's name; empty when it could not be made.
  static std::string Create(const std::vector<std::string>& pPaths);
  // True for a file this user's launcher made: a regular file (no link) of this user in the
  // folder of Create, named as Create names them.
  static bool IsHandedOver(const std::string& pFileName);
  static std::string Folder();
};

// The launcher mode: pArguments are the words after the switch, the entry's name and the
// selected paths. 0 when the program was started; 1 with a message on standard error otherwise.
int RunContextMenuCommand(const std::vector<std::string>& pArguments);

} // namespace kiv
