/*
 * Finds the user's trash folders, counts and deletes what they hold, and puts single items back.
 * Both ways of emptying take their list from Folders and hand it to Empty, which collects what
 * could not be removed and goes on. The command-line form does this on the calling thread and
 * reports on standard error; the dialog form asks first, deletes on a worker and reports through
 * the main-thread queue. IsOwnFolder is asked again for "files" and "info", since Folders checks
 * only the trash folder around them. Restore works alone, from the path of one trashed item and
 * its info file.
 */
#include "shell/namespace/Kiv.Shell.Trash.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"

#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <stdio.h>
#include <cstring>
#include <filesystem>
#include <set>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// A folder of the user's own, reached without a link.
bool IsOwnFolder(const std::string& pPath, struct stat& pStatus) {
  // lstat describes a link itself, not its target, so a link to a folder fails S_ISDIR. After
  // true, pStatus also serves Folders, which reads device and inode from it.
  return ::lstat(pPath.c_str(), &pStatus) == 0 && S_ISDIR(pStatus.st_mode) && pStatus.st_uid == ::getuid();
}

// KIV_TRASH_MOUNTS names another mount table: the tests give one of their own, so that emptying
// the trash while they run never reaches what the real volumes' trash folders hold.
std::vector<std::string> MountPoints() {
  std::vector<std::string> points;
  // A variable that is set but empty counts as unset.
  const char* given = std::getenv("KIV_TRASH_MOUNTS");
  FILE* table = ::setmntent(given && *given ? given : "/proc/self/mounts", "r");
  // Without a mount table the list stays empty and Folders has only the home trash to check.
  if (!table) return points;
  struct mntent entry {};
  // getmntent_r keeps the strings of an entry in this buffer and overwrites them on the next call,
  // so the loop copies each mount point at once.
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer)) points.emplace_back(entry.mnt_dir);
  ::endmntent(table);
  return points;
}

// Turns "%20" into a space; a % without two hex digits behind it stays as it is, so "50%" comes
// back unchanged. The digit test also keeps std::stoi from throwing.
std::string PercentDecoded(const std::string& pText) {
  std::string out;
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '%' && i + 2 < pText.size() && std::isxdigit(static_cast<unsigned char>(pText[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(pText[i + 2]))) {
      out += static_cast<char>(std::stoi(pText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += pText[i];
    }
  }
  return out;
}

} // namespace

std::string TUserTrash::Restore(const std::string& pTrashedItem) {
  const fs::path item(pTrashedItem);
  // The item "<trash>/files/a.txt" has its record in "<trash>/info/a.txt.trashinfo", so the trash
  // is two levels up. pTrashedItem must be a direct entry of "files", not something inside a
  // trashed folder.
  const fs::path trash = item.parent_path().parent_path();
  const std::string info = (trash / "info" / (item.filename().string() + ".trashinfo")).string();
  std::ifstream in(info);
  if (!in) throw EOSError::FromErrno(errno ? errno : ENOENT, info);
  std::string line, original;
  while (std::getline(in, line))
    if (line.rfind("Path=", 0) == 0) original = PercentDecoded(line.substr(5));
  if (original.empty()) throw EOSError::FromErrno(EINVAL, info);
  // A volume's trash names its items below the volume's top folder: the folder that holds
  // ".Trash-<uid>", or ".Trash" for "<top>/.Trash/<uid>".
  if (original.front() != '/') {
    // "/mnt/usb/.Trash-1000" needs one step up to reach "/mnt/usb"; "/mnt/usb/.Trash/1000" ends in
    // "1000" and needs two.
    fs::path top = trash.parent_path();
    if (trash.filename().string().rfind(".Trash-", 0) != 0) top = top.parent_path();
    original = (top / original).string();
  }
  // RENAME_NOREPLACE makes the test and the move one step, so a file already at the old place is
  // never overwritten. The info file goes only after the move succeeded; a failed restore leaves
  // the pair together for another try.
  if (::renameat2(AT_FDCWD, pTrashedItem.c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE) != 0)
    throw EOSError::FromErrno(errno, original);
  ::unlink(info.c_str());
  TDebug::Log("Restored " + original + " from the trash");
  return original;
}

std::vector<std::string> TUserTrash::Folders() {
  std::vector<std::string> candidates;
  const std::string homeFiles = TShellNamespace::TrashFilesFolder();
  if (!homeFiles.empty()) candidates.push_back(fs::path(homeFiles).parent_path().string());
  const std::string own = "/.Trash-" + std::to_string(::getuid());
  // The root's own slash is dropped to get "/.Trash-1000" and not "//.Trash-1000".
  for (const std::string& point : MountPoints()) candidates.push_back((point == "/" ? std::string() : point) + own);
  std::vector<std::string> folders;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& candidate : candidates) {
    struct stat status {};
    // A file system mounted at two places shows the same folder twice, with equal device and
    // inode; the first path is kept. IsOwnFolder has to run first because it fills status.
    if (!IsOwnFolder(candidate, status) || !seen.insert({status.st_dev, status.st_ino}).second) continue;
    folders.push_back(candidate);
  }
  return folders;
}

uint64_t TUserTrash::CountItems(const std::vector<std::string>& pFolders) {
  uint64_t count = 0;
  for (const std::string& folder : pFolders) {
    struct stat status {};
    if (!IsOwnFolder(folder + "/files", status)) continue;
    std::error_code error;
    // Only direct entries count, so a trashed folder is one item whatever it holds. A read error
    // ends the loop and keeps the count reached so far.
    for (fs::directory_iterator it(folder + "/files", error), end; !error && it != end; it.increment(error)) ++count;
  }
  return count;
}

std::vector<std::pair<std::string, std::string>> TUserTrash::Empty(const std::vector<std::string>& pFolders,
                                                                   uint64_t* pRemoved) {
  std::vector<std::pair<std::string, std::string>> failures;
  uint64_t removed = 0;
  for (const std::string& folder : pFolders) {
    TDebug::Log("Emptying the trash folder " + folder);
    for (const char* part : {"/files", "/info"}) {
      const std::string inner = folder + part;
      struct stat status {};
      // A "files" or "info" that is a link or another user's is left alone.
      if (!IsOwnFolder(inner, status)) continue;
      std::error_code error;
      // The names are gathered before anything is deleted, so the directory does not change while
      // it is being read. After a read error the entries found so far are still removed.
      std::vector<fs::path> entries;
      for (fs::directory_iterator it(inner, error), end; !error && it != end; it.increment(error)) entries.push_back(it->path());
      if (error) failures.emplace_back(inner, error.message());
      for (const fs::path& entry : entries) {
        std::error_code removal;
        // Links inside are removed, never followed.
        fs::remove_all(entry, removal);
        if (removal) {
          failures.emplace_back(entry.string(), removal.message());
          TDebug::Log("Could not remove " + entry.string() + " from the trash: " + removal.message());
        } else if (part[1] == 'f') {
          // Only entries of "files" count as items, as in CountItems; a failure in "info" is still
          // reported.
          ++removed;
        }
      }
    }
    std::error_code ignored;
    fs::remove(folder + "/directorysizes", ignored);
  }
  TDebug::Log("Emptied the trash: " + std::to_string(removed) + " items removed, " + std::to_string(failures.size()) +
              " failures");
  if (pRemoved) *pRemoved = removed;
  return failures;
}

bool TUserTrash::EmptyUnattended(bool pConfirmed, std::string& pError) {
  // The refusal comes before any folder is looked up, so nothing is touched without confirmation.
  if (!pConfirmed) {
    pError = "-EMPTYRECYCLEBIN empties the trash without asking; a run without user interface does so only when -YES "
             "confirms it.";
    return false;
  }
  uint64_t removed = 0;
  const auto failures = Empty(Folders(), &removed);
  std::fprintf(stderr, "%s\n", Format("The trash was emptied: %d items removed.", {static_cast<int>(removed)}).c_str());
  for (const auto& [path, reason] : failures) std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
  if (failures.empty()) return true;
  pError = Format("%d items could not be removed from the trash.", {static_cast<int>(failures.size())});
  return false;
}

void TUserTrash::EmptyAfterQuestion(std::function<void(const std::vector<std::string>& pFolders, uint64_t pRemoved)> pDone) {
  // The list is taken once: the folders named in the question are the ones emptied, even if a
  // volume is mounted meanwhile. pDone is not called when the trash is empty or the answer is not
  // yes.
  const std::vector<std::string> folders = Folders();
  const uint64_t items = CountItems(folders);
  if (items == 0) {
    TDialog::Show("The trash is empty.", TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  std::string where;
  for (const std::string& folder : folders) where += "\n" + folder;
  const TKivDialogResult answer = TDialog::Show(
      Format("Do you want to delete all %d items in the trash permanently? They cannot be restored.",
             {static_cast<int>(items)}) +
          "\n" + where,
      TKivDialogType::dtConfirmation, {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drNo);
  if (answer != TKivDialogResult::drYes) return;
  TDebug::Log("The user empties the trash");
  // The lambda holds copies of pDone and the folders because this method returns before the worker
  // has finished.
  TProcedureWorkItemWithRef::CreateAndQueue(
      [pDone, folders] {
        uint64_t removed = 0;
        const auto failures = Empty(folders, &removed);
        // Dialogs and pDone belong to the main thread. pDone runs before the error dialog, and
        // also when some or all removals failed.
        TMainThreadQueue::Queue([pDone, folders, failures, removed] {
          if (pDone) pDone(folders, removed);
          if (failures.empty()) return;
          std::string text = "Errors detected within the last file operation:";
          for (const auto& [path, reason] : failures) text += "\n" + path + ": " + reason;
          TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
        });
      },
      nullptr);
}

} // namespace kiv
