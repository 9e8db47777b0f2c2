/*
 * Keeps named lists of launcher entries in process memory and renders them as the text of one
 * desktop entry file. The methods that change a list do so under a single mutex, release it, and
 * then call Rewrite, which checks that the target path may be taken over, builds the text from the
 * whole list and commits it. Building the text locks the same non-recursive mutex again, so
 * calling Rewrite with the lock held would deadlock. Clearing the lists removes the file instead
 * of writing one without actions.
 */
#include "ui/controls/Kiv.JumpList.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.DesktopEntry.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/settings/Kiv.Settings.Files.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <unistd.h>

namespace kiv {

namespace {

struct TCategory {
  std::string Name;
  std::vector<TKivJumpListItem> Items;
};

// A function-local static is built on first use, so the lock and the list below work even when
// called during another unit's static initialisation.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// The tasks first (under an empty name), then the categories in the order they were made.
std::vector<TCategory>& Categories() {
  static std::vector<TCategory> categories;
  return categories;
}

// Text a desktop entry can hold: valid UTF-8 without control characters.
bool Representable(const std::string& pText) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and every
  // non-ASCII name would count as control characters.
  if (std::any_of(pText.begin(), pText.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return false;
  // Decoding puts replacement characters in place of invalid bytes, so only valid UTF-8 comes back
  // from the round trip unchanged.
  return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size())).toUtf8().toStdString() == pText;
}

// A string value: the backslash is the one character its escapes change.
std::string StringValue(const std::string& pText) {
  std::string value;
  for (char c : pText) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// One unfit argument rejects the whole item, since a command line with a word missing would do
// something else. IconPath is not checked because it is never written.
bool Representable(const TKivJumpListItem& pItem) {
  return Representable(pItem.Name) && Representable(pItem.Path) &&
         std::all_of(pItem.Arguments.begin(), pItem.Arguments.end(), [](const std::string& a) { return Representable(a); });
}

// Two layers of escaping, in this order: first each word is quoted for the command line, then the
// whole line is escaped as a string value. An argument's "$" becomes "\$" in the first step and
// "\\$" in the file; a reader undoes them in reverse.
std::string ExecLine(const std::string& pProgram, const std::vector<std::string>& pArguments) {
  std::string line = TKivJumpList::QuoteExecArgument(pProgram);
  for (const std::string& argument : pArguments) line += " " + TKivJumpList::QuoteExecArgument(argument);
  return StringValue(line);
}

// HoldsOwnMark compares whole lines with this text. If it changes, entries written with the old
// text count as someone else's and are no longer rewritten or removed.
constexpr const char* cOwnMark = "X-Vastmere-Recent-Entries=true";

// A file that cannot be opened yields no line and so counts as not marked.
bool HoldsOwnMark(const std::string& pPath) {
  std::ifstream in(pPath);
  for (std::string line; std::getline(in, line);)
    if (line == cOwnMark) return true;
  return false;
}

// Call without holding Lock(). Ownership is checked anew on each write because the file can change
// between two calls.
void Rewrite() {
  const std::string path = TKivJumpList::DesktopFilePath();
  // An entry the user or an install put there in the meantime stays.
  if (!TKivJumpList::IsOwnLauncher(path)) return;
  const std::string text = TKivJumpList::DesktopEntryText();
  try {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TOutputFile file(path, false, 0644);
    file.Write(text);
    file.Commit();
  } catch (const std::exception& e) {
    TDebug::LogMessageAndException("An error occured while attempting to update the launcher actions.", &e);
  }
}

// Call with Lock() held and use the iterator before releasing it. Where names repeat, the first
// category is found.
std::vector<TCategory>::iterator Find(const std::string& pName) {
  std::vector<TCategory>& categories = Categories();
  return std::find_if(categories.begin(), categories.end(), [&](const TCategory& c) { return c.Name == pName; });
}

} // namespace

std::string TKivJumpList::DesktopFilePath() { return settings_files::UserDataHome() + "/applications/vastmere.desktop"; }

// For /usr/bin/x the folder is /usr/bin and the entry looked for is
// /usr/share/applications/vastmere.desktop. The error_code overloads keep an unreadable folder
// from throwing.
bool TKivJumpList::IsInstalledProgram(const std::string& pProgram) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::path(pProgram).parent_path();
  if (!TSystem::IsInstallBinFolder(folder.string())) return false;
  // A build folder named bin is still no install.
  if (fs::exists(folder / "CMakeCache.txt", error) || fs::exists(folder.parent_path() / "CMakeCache.txt", error))
    return false;
  return fs::is_regular_file(folder.parent_path() / "share/applications/vastmere.desktop", error);
}

bool TKivJumpList::InstalledEntryInDataDirs() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An unset and an empty variable both mean the two default folders. Empty parts, as in "/a::/b",
  // are skipped below, or they would be looked up relative to the current directory.
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::error_code error;
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / "applications/vastmere.desktop", error))
      return true;
  return false;
}

bool TKivJumpList::IsOwnLauncher(const std::string& pPath) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still counts as something lying there
  // and has to pass the ownership test.
  if (!std::filesystem::exists(std::filesystem::symlink_status(pPath, error))) return true;
  return TOutputFile::IsOwnRegularFile(pPath) && HoldsOwnMark(pPath);
}

// Asking has a side effect: the applications folder is created, but only once the checks on the
// first line have passed.
bool TKivJumpList::IsJumpListSupported(const std::string& pProgram) {
  // The installed entry keeps its place and its actions: the program's own entry would shadow it.
  if (!IsInstalledProgram(pProgram) || InstalledEntryInDataDirs() || !IsOwnLauncher(DesktopFilePath())) return false;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(DesktopFilePath()).parent_path();
  // The error is ignored because the next line tests the outcome, whether the folder was just made
  // or existed before.
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error) && access(folder.c_str(), W_OK) == 0;
}

std::string TKivJumpList::QuoteExecArgument(const std::string& pArgument) { return QuoteDesktopExecArgument(pArgument); }

std::string TKivJumpList::DesktopEntryText() {
  std::vector<const TKivJumpListItem*> items;
  {
    std::lock_guard lock(Lock());
    for (const TCategory& category : Categories())
      for (const TKivJumpListItem& item : category.Items)
        if (Representable(item)) items.push_back(&item);
  }
  // The first item with a path supplies the program for the main entry. Without one, Exec falls
  // back to the bare name and TryExec is left out.
  std::string program;
  for (const TKivJumpListItem* item : items)
    if (program.empty()) program = item->Path;
  // " %F" is appended after quoting, since quoting would double its percent sign and turn the
  // field code into plain text. TryExec holds a path and not a command line, so it gets only the
  // string escaping.
  std::string text = "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Version=1.4\n"
                     "Name=Vastmere\n"
                     "GenericName=Disk Space Analyzer\n"
                     "Comment=See where the space on your drives went, and free it\n"
                     "Icon=vastmere\n"
                     "Exec=" +
                     (program.empty() ? std::string("vastmere") : ExecLine(program, {})) + " %F\n" +
                     (program.empty() ? std::string() : "TryExec=" + StringValue(program) + "\n") +
                     "Terminal=false\n"
                     "StartupNotify=true\n"
                     "StartupWMClass=vastmere\n"
                     "Categories=System;Filesystem;Utility;Qt;\n"
                     "Keywords=disk;space;usage;size;folder;treemap;storage;duplicates;cleanup;report;\n"
                     "MimeType=inode/directory;application/x-vastmere-scan;application/x-vastmere-scan-zip;\n" +
                     cOwnMark + "\n";
  // Collected apart because the Actions key belongs to the main group and must precede the first
  // action's group header. Two items give "Actions=Action1;Action2;" followed by two groups.
  std::string actions, groups;
  for (size_t i = 0; i < items.size(); ++i) {
    const TKivJumpListItem& item = *items[i];
    // Numbered by position among the items kept, so a skipped item leaves no gap between the
    // Actions key and the groups.
    const std::string id = "Action" + std::to_string(i + 1);
    actions += id + ";";
    groups += "\n[Desktop Action " + id + "]\nName=" + StringValue(item.Name) + "\nIcon=" +
              (item.IconIndex == 1 ? "system-search" : "vastmere") + "\nExec=" + ExecLine(item.Path, item.Arguments) +
              "\n";
  }
  if (!actions.empty()) text += "Actions=" + actions + "\n";
  return text + groups;
}

void TKivJumpList::AddItemsToTasks(const std::vector<TKivJumpListItem>& pItems) {
  {
    std::lock_guard lock(Lock());
    std::vector<TCategory>& categories = Categories();
    // The tasks are recognised by their empty name at the front. If categories were made first,
    // the tasks are still inserted ahead of them.
    if (categories.empty() || !categories.front().Name.empty()) categories.insert(categories.begin(), TCategory{});
    // Repeated calls append; nothing is replaced and duplicates stay.
    categories.front().Items.insert(categories.front().Items.end(), pItems.begin(), pItems.end());
  }
  Rewrite();
}

// Adds at the end without looking for the name. After a second call with the same name, update,
// rename and delete reach only the first of the two.
void TKivJumpList::CreateCategory(const std::string& pName, const std::vector<TKivJumpListItem>& pItems) {
  {
    std::lock_guard lock(Lock());
    Categories().push_back(TCategory{pName, pItems});
  }
  Rewrite();
}

void TKivJumpList::UpdateCategory(const std::string& pName, const std::vector<TKivJumpListItem>& pItems) {
  {
    std::lock_guard lock(Lock());
    auto it = Find(pName);
    if (it == Categories().end()) Categories().push_back(TCategory{pName, pItems});
    else it->Items = pItems;
  }
  Rewrite();
}

void TKivJumpList::DeleteCategory(const std::string& pName) {
  {
    std::lock_guard lock(Lock());
    auto it = Find(pName);
    // An unknown name leaves before Rewrite, so the file is not touched.
    if (it == Categories().end()) return;
    Categories().erase(it);
  }
  Rewrite();
}

void TKivJumpList::RenameCategory(const std::string& pOldName, const std::string& pNewName) {
  {
    std::lock_guard lock(Lock());
    auto it = Find(pOldName);
    if (it == Categories().end()) return;
    // The category keeps its place, and with it the order of its actions in the menu.
    it->Name = pNewName;
  }
  Rewrite();
}

bool TKivJumpList::DoesCategoryExist(const std::string& pName) {
  std::lock_guard lock(Lock());
  return Find(pName) != Categories().end();
}

void TKivJumpList::ClearJumpList() {
  {
    std::lock_guard lock(Lock());
    Categories().clear();
  }
  const std::string path = DesktopFilePath();
  // Only the entry the program wrote is removed.
  std::error_code error;
  // An absent file passes the ownership test as well, and removing it is no error.
  if (IsOwnLauncher(path)) std::filesystem::remove(path, error);
}

} // namespace kiv
