// The user's own trash folders as the freedesktop trash defines them: the home trash below the
// data folder and, on each mounted volume, the folder ".Trash-<uid>" at its top. Emptying them
// removes what their "files" and "info" folders hold; nothing of other users is ever touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class TUserTrash {
public:
  TUserTrash() = delete;

  // The trash folders that exist, are real folders (no links) and belong to the user, the home
  // trash first; each folder once.
  static std::vector<std::string> Folders();
  // The number of items in the trash folders (the entries of their "files" folders).
  static uint64_t CountItems(const std::vector<std::string>& pFolders);
  // Removes every item and its info file; what could not be removed, as (path, reason). Each
  // removal is logged.
  static std::vector<std::pair<std::string, std::string>> Empty(const std::vector<std::string>& pFolders,
                                                                uint64_t* pRemoved = nullptr);
  // The command of the windows: tells an empty trash, else asks (all items counted, the folders
  // named) and empties the folders on a worker; then, on the main thread, pDone learns the folders
  // and the number removed, and what could not be removed is shown in an error dialog.
  // The command-line form, which nobody is asked for: only with pConfirmed (the run's -YES). Tells
  // the number removed and each failure on the standard error; false, with the error in pError,
  // when it was refused or an item stayed.
  static bool EmptyUnattended(bool pConfirmed, std::string& pError);
  static void EmptyAfterQuestion(std::function<void(const std::vector<std::string>& pFolders, uint64_t pRemoved)> pDone);
  // Puts an item of a trash's "files" folder back where its info file says it came from and
  // removes the info file; the restored path. EOSError when the place is taken (nothing is
  // replaced), its folder is gone, or the item has no readable info file.
  static std::string Restore(const std::string& pTrashedItem);
};

} // namespace kiv
