// The folder counterparts of the file helpers: creating folder paths (optionally from a template
// folder), deleting folder trees, removing folders that became empty, listings, compression of
// whole trees and small folder tests. Paths are native paths of any depth; the Windows forms name
// nothing here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Template flags of CreateFolderPathFromTemplate.
namespace FolderTemplate {
// The template folder's owner and permissions.
constexpr uint32_t CopySecurity = 0x1;
constexpr uint32_t CopyDates = 0x2;
} // namespace FolderTemplate

// Asked before a drive root or a system folder is emptied: true goes ahead.
using TDeleteConfirmation = std::function<bool(const std::string& pCaption, const std::string& pText)>;

// Creates the folder and every missing parent. EOSError 87 for an empty path, 15 for a root.
void CreateFolderPath(std::string_view pPath);
// Every folder created takes the compression of the template folder at the same depth and, as
// the flags say, its owner and permissions and its dates; the dates of the parent folder that
// the creation changed are put back. Ownership of a refusing parent is never taken (EOSError 5).
void CreateFolderPathFromTemplate(std::string_view pPath, std::string_view pTemplatePath, uint32_t pTemplateFlags);

// Deletes a folder tree; 0 or the error. A symbolic link or mount point is never entered: a link
// is removed itself, a mount point inside the tree stops the delete (32). Emptying a mount point,
// the root or a system folder (IsProtectedFolder) needs pConfirm to answer true; without it, or
// when it answers false, nothing is deleted and the result is 1223. Drive and mount roots stay
// themselves. With pForce read-only files and folders are retried with the owner's write
// permission; ownership is never taken.
uint32_t TryDeleteDirectory(std::string_view pPath, bool pForce, const TDeleteConfirmation& pConfirm = nullptr);
// Removes one empty folder (a link to a folder: the link) and, when asked, its parents while they
// are empty, stopping below roots, mount points and system folders. The number removed; EOSError
// with the path (1223 for a system folder, which is never removed without a confirmation).
int DeleteFolder(std::string_view pPath, bool pDeleteEmptiedParents);
uint32_t TryDeleteFolder(std::string_view pPath, bool pDeleteEmptiedParents, int& pDeletedCount);

// An existing folder (a link to one counts); false for the empty path and unreadable entries.
bool FolderExists(std::string_view pPath);
// 0 no (matching) entries, 1 entries, 2 cannot be told. With pFilesOnly only entries that are
// not folders count.
int FolderHasEntries(std::string_view pPath, bool pFilesOnly);
// 0 when the folder can be listed, else the error.
uint32_t GetFolderAccessError(std::string_view pPath);
bool IsDirectoryPath(std::string_view pPath);
// The mount holding the path is an optical disc.
bool IsOnOpticalDrive(std::string_view pPath);
// The subfolders (links to folders included) as full paths or names; a failure ends the list.
std::vector<std::string> GetSubFolderList(std::string_view pPath, bool pFullPaths);
// The entries of a folder, or of a folder and a pattern in the last part, sorted by name. With
// pRecursive every real subfolder is listed after its own entry, whether its name matches the
// pattern or not (links to folders are listed, not entered). A failure ends the listing; what
// was collected is returned.
std::vector<std::string> GetDirectoryListing(std::string_view pPath, bool pFullPaths, bool pRecursive,
                                             bool pIncludeFolders);
// Switches the compression flag of the folder, of its files and, with pRecursive, of all
// subfolders; EOSError 50 where the file system has none.
void SetFolderCompression(std::string_view pPath, bool pDecompress, bool pRecursive);

// The root, the top-level system folders (/bin, /boot, /dev, /etc, /home, /lib*, /opt, /proc,
// /root, /run, /sbin, /srv, /sys, /tmp, /usr, /var ...), the main folders below /usr and /var and
// the user's home folder itself, after resolving links.
bool IsProtectedFolder(std::string_view pPath);

} // namespace kiv
