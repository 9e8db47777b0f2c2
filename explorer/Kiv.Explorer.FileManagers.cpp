/*
 * Turns the context-menu entries of the settings into menu files for three families of file
 * managers. Refresh takes the entries of both command classes, builds one Exec line per entry and
 * puts it into three texts, one per format. The texts hold no command of the entry itself, just
 * the launcher switch and the entry's name, so the launcher looks up the rest when the user picks
 * the item. Writing skips files that already match. Refresh deletes no files of entries that left
 * the settings; that takes a call of RemoveEntryFiles.
 */
#include "explorer/Kiv.Explorer.FileManagers.h"

#include "lib/core/Kiv.DesktopEntry.h"
#include "lib/core/Kiv.Exceptions.h"
#include "explorer/Kiv.Explorer.Commands.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace kiv {

namespace fs = std::filesystem;

namespace {

// A slash becomes an underscore, so an entry's name cannot lead out of the menu folder, and a
// leading dot gets a prefix, so the file is not hidden: "a/b c" gives "a_b_c" and ".x" gives
// "_.x". An empty name gives "_".
std::string FileNameOf(const std::string& pName) {
  std::string clean;
  for (char c : pName)
    clean += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ? c : '_';
  return clean.empty() || clean[0] == '.' ? "_" + clean : clean;
}

std::string DataFolder(const char* pSub) {
  return settings_files::IncludeTrailingDelimiter(settings_files::UserDataHome()) + pSub;
}

// The entry's icon: the installed icon of the program file of its "Icon" value ("<file>,0"),
// which the icon theme knows by the program's name.
std::string IconOf(const TCustomExplorerCommand& pCommand) {
  std::string icon = pCommand.Icon();
  // Cutting at the last comma keeps commas of the path: "/opt/a,b/vastmere,0" becomes
  // "/opt/a,b/vastmere" and then "vastmere".
  if (size_t comma = icon.rfind(','); comma != std::string::npos) icon.erase(comma);
  return settings_files::ExtractFileName(icon);
}

// The file managers watch these folders and reload their menus on every change: a menu that
// already reads the same stays untouched.
bool Unchanged(const std::string& pFile, const std::string& pText, bool pExecutable) {
  struct stat st {};
  // lstat does not follow links, so a link to a file with the right content still counts as
  // changed. Comparing the size first spares reading files that cannot match.
  if (::lstat(pFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != pText.size())
    return false;
  // A service menu with the right text but other permission bits has to be written again.
  if (pExecutable && (st.st_mode & 07777) != 0755) return false;
  try {
    return settings_files::ReadWholeFile(pFile, pText.size()) == pText;
  } catch (const Exception&) {
    return false;
  }
}

void Remove(const std::string& pFile) {
  std::error_code error;
  // A file that does not exist is no error for fs::remove, so entries whose files were never made
  // can be removed too.
  fs::remove(pFile, error);
  if (error) throw EOSError::FromErrno(error.value(), pFile);
}

void Write(const std::string& pFile, const std::string& pText, bool pExecutable) {
  if (Unchanged(pFile, pText, pExecutable)) return;
  // A link or anything else that is no file of ours is replaced, never written through.
  if (struct stat st {}; ::lstat(pFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) Remove(pFile);
  // The folder has to exist before the file is written; a user without that file manager may not
  // have it yet.
  settings_files::CreatePrivateFolder(settings_files::ExtractFilePath(pFile));
  settings_files::WriteFileAtomically(pFile, pText, pExecutable ? 0755 : 0644);
  // Dolphin runs a menu of the user's own folder only when it may be executed.
  if (pExecutable && ::chmod(pFile.c_str(), 0755) != 0) throw EOSError::FromErrno(errno, pFile);
}

// The renamer takes files and folders alike; the scans and searches start from folders.
bool TakesAnyItem(const TCustomExplorerCommand& pCommand) { return pCommand.SelectionType() == "2"; }

std::string ActionText(const TCustomExplorerCommand& pCommand, const std::string& pExec) {
  const std::string name = DesktopStringValue(StripCaption(pCommand.Title()));
  std::string text = "[Desktop Entry]\nType=Action\n";
  text += "Name=" + name + "\nTooltip=" + name + "\n";
  if (const std::string icon = IconOf(pCommand); !icon.empty()) text += "Icon=" + DesktopStringValue(icon) + "\n";
  // The profile named here is the group that follows; the types, the selection count and the
  // command belong to it, not to the action.
  text += "Profiles=default;\n\n[X-Action-Profile default]\nName=" + name + "\n";
  text += TakesAnyItem(pCommand) ? "MimeTypes=all/all;\n" : "MimeTypes=inode/directory;\n";
  // The first equals sign ends the key, so the value is "=1" here and ">1" below: a comparison and
  // its number.
  if (pCommand.SelectionType() == "1") text += "SelectionCount==1\n";
  if (pCommand.SelectionType() == "2") text += "SelectionCount=>1\n";
  text += "Exec=" + pExec + "\n";
  return text;
}

// An empty pSubmenu leaves the entry at the top level of the menu. The command stands twice, once
// for the file as a desktop entry and once in the group that "Actions=start" names.
std::string ServiceMenuText(const TCustomExplorerCommand& pCommand, const std::string& pExec,
                            const std::string& pSubmenu) {
  const std::string name = DesktopStringValue(StripCaption(pCommand.Title()));
  const std::string icon = IconOf(pCommand);
  std::string text = "[Desktop Entry]\nType=Application\nNoDisplay=true\n";
  text += "Name=" + name + "\n";
  if (!icon.empty()) text += "Icon=" + DesktopStringValue(icon) + "\n";
  text += "Exec=" + pExec + "\nMimeType=" +
          std::string(TakesAnyItem(pCommand) ? "application/octet-stream;inode/directory" : "inode/directory") +
          ";\nActions=start;\n";
  text += "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n";
  if (!pSubmenu.empty()) text += "X-KDE-Submenu=" + DesktopStringValue(pSubmenu) + "\n";
  if (pCommand.SelectionType() == "1") text += "X-KDE-MaxNumberOfUrls=1\n";
  if (pCommand.SelectionType() == "2") text += "X-KDE-MinNumberOfUrls=2\n";
  text += "\n[Desktop Action start]\nName=" + name + "\n";
  if (!icon.empty()) text += "Icon=" + DesktopStringValue(icon) + "\n";
  text += "Exec=" + pExec + "\n";
  return text;
}

std::string NemoActionText(const TCustomExplorerCommand& pCommand, const std::string& pExec) {
  const std::string name = DesktopStringValue(StripCaption(pCommand.Title()));
  std::string text = "[Nemo Action]\nActive=true\n";
  text += "Name=" + name + "\nComment=" + name + "\n";
  text += "Exec=" + pExec + "\n";
  // A selection type other than "1" or "2", the empty one included, puts no limit on the number of
  // items.
  text += "Selection=" + std::string(pCommand.SelectionType() == "1"   ? "s"
                                     : pCommand.SelectionType() == "2" ? "m"
                                                                       : "any") +
          "\n";
  if (const std::string icon = IconOf(pCommand); !icon.empty()) text += "Icon-Name=" + DesktopStringValue(icon) + "\n";
  text += TakesAnyItem(pCommand) ? "Extensions=any;\n" : "Extensions=dir;\n";
  return text;
}

// The pointers stay valid because both factories are function statics that live until the program
// ends.
const TExplorerCommandFactory* const cFactories[] = {&TExplorerCommandFactory::Main(), &TExplorerCommandFactory::Rename()};

} // namespace

std::string DesktopStringValue(const std::string& pText) { return DesktopEntryString(pText); }

// Escapes in two layers, the Exec quoting first and the key file's escapes over the result. The
// dollar sign of "my $tools" becomes \$ in the first and \\$ in the second; "100%" becomes
// "100%%", since a single percent sign would start a field code.
std::string DesktopExecArgument(const std::string& pArgument) {
  std::string quoted = "\"";
  for (char c : pArgument) {
    if (c == '%')
      quoted += "%%";
    else if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += std::string("\\") + c;
    else
      quoted += c;
  }
  return DesktopStringValue(quoted + "\"");
}

std::string TFileManagerMenus::ActionsFolder() { return DataFolder("file-manager/actions/"); }
std::string TFileManagerMenus::ServiceMenusFolder() { return DataFolder("kio/servicemenus/"); }
std::string TFileManagerMenus::NemoActionsFolder() { return DataFolder("nemo/actions/"); }

std::vector<std::string> TFileManagerMenus::EntryFiles(const std::string& pCommandName) {
  const std::string name = FileNameOf(pCommandName);
  return {ActionsFolder() + name + ".desktop", ServiceMenusFolder() + name + ".desktop",
          NemoActionsFolder() + name + ".nemo_action"};
}

// Built by appending: GCC 12 at -O2 takes the chain of "+" for an overflow (-Warray-bounds).
std::string TFileManagerMenus::ExecLine(const std::string& pProgramFile, const std::string& pCommandName) {
  std::string line = DesktopExecArgument(pProgramFile);
  line += ' ';
  std::string flag(1, '-');
  flag += cContextMenuCommandSwitch;
  line += DesktopExecArgument(flag);
  line += ' ';
  line += DesktopExecArgument(pCommandName);
  // The field code stands outside the quotes because the file manager replaces it with one
  // argument per selected path; within quotes the format does not allow it.
  line += " %F";
  return line;
}

void TFileManagerMenus::RemoveEntryFiles(const std::string& pCommandName) {
  for (const std::string& file : EntryFiles(pCommandName)) Remove(file);
}

void TFileManagerMenus::Refresh(const std::string& pProgramFile) {
  for (const TExplorerCommandFactory* factory : cFactories) {
    const auto commands = TCustomExplorerCommandGroup::AllSubCommands(*factory);
    // Counts the entries of the class whatever their selection type, since the files are written
    // before a selection is known.
    const bool submenu = commands.size() > 1;
    for (const auto& command : commands) {
      const std::vector<std::string> files = EntryFiles(command->Name());
      const std::string exec = ExecLine(pProgramFile, command->Name());
      // The indexes follow the order in which EntryFiles lists the files: actions, service menu,
      // Nemo.
      Write(files[0], ActionText(*command, exec), false);
      Write(files[1], ServiceMenuText(*command, exec, submenu ? factory->ProductName() : std::string()), true);
      Write(files[2], NemoActionText(*command, exec), false);
    }
  }
}

} // namespace kiv
