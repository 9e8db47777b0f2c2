// The user's own trash folders as the freedesktop trash defines them: the home trash below the
// data folder and, on each mounted volume, the folder ".Trash-<uid>" at its top. Emptying them
// removes what their "files" and "info" folders hold; nothing of other users is ever touched.
#pragma once

#include <cstdint>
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
  // Puts an item of a trash's "files" folder back where its info file says it came from and
  // removes the info file; the restored path. EOSError when the place is taken (nothing is
  // replaced), its folder is gone, or the item has no readable info file.
  static std::string Restore(const std::string& pTrashedItem);
};

} // namespace kiv
