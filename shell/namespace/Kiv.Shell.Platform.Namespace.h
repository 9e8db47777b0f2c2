// The shell namespace of this platform: the file system and the freedesktop conventions seen as
// a tree of items below the desktop.
//
// An item is the list of its item ids below the desktop (the empty list):
// - a virtual root: "::{GUID}" for This PC (the computer), Network, the Trash (the freedesktop
//   trash of the user) and Quick Access;
// - below This PC a volume, named by its mount point ("/", "/media/usb"), then the names of the
//   path below that mount point; a path belongs to the volume with the longest mount point that
//   holds it;
// - below Network a server ("\\server"), then share and path names (none exist here);
// - below the Trash the names in its files folder;
// - below Quick Access a pinned folder by its path (the user directories and the bookmarks),
//   then names below it;
// - any other first id: a name in the desktop folder.
// Lists are never stored: option files keep paths.
#pragma once

#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Attributes of an item.
namespace sfAttr {
constexpr uint32_t CanRename = 0x1, Storage = 0x2, Link = 0x4, Stream = 0x8, Browsable = 0x10, FileSysAncestor = 0x20,
                   Folder = 0x40, FileSystem = 0x80, HasSubFolder = 0x100;
} // namespace sfAttr

enum class TShellNameForm : uint8_t {
  snNormalDisplay,               // the name as shown on its own
  snParentRelative,              // the name shown inside its folder
  snDesktopAbsoluteEditing,      // the path a user would type
  snFileSysPath,                 // the file-system path; empty for virtual items
  snParentRelativeForAddressBar, // the name shown in an address bar
  snParentRelativeParsing,       // the item id itself
  snDesktopAbsoluteParsing       // the text that parses back to the item
};

enum class TShellCompareHint : uint8_t { schDisplay, schCanonical };

// A mounted volume as This PC shows it.
struct TShellVolume {
  std::string MountPoint;
  // Empty when the volume has none.
  TGUID VolumeGuid;
  bool Remote = false;
};
using TShellVolumeProvider = std::function<std::vector<TShellVolume>()>;

class IShellItem : public virtual IInterface {
public:
  virtual TShellIdListPtr GetIdList() = 0;
  virtual std::string GetDisplayName(TShellNameForm pForm) = 0;
  // The bits of pMask that the item has.
  virtual uint32_t GetAttributes(uint32_t pMask) = 0;
  // 0 when both name the same item.
  virtual int Compare(const Ref<IShellItem>& pOther, TShellCompareHint pHint) = 0;
  // Looks at the item again; a failure when it is gone.
  virtual HRESULT Update() = 0;
  // Empty when the item has no such value.
  virtual TVariant GetProperty(const TShellColumnId& pKey) = 0;
  virtual HRESULT SetProperty(const TShellColumnId& pKey, const TVariant& pValue) = 0;
};

// While one lives on a thread, a long listing there (the walk of a search-results folder) ends
// early, with what it found so far, once pStopped says so.
class TShellListingStop {
public:
  explicit TShellListingStop(std::function<bool()> pStopped);
  ~TShellListingStop();
  TShellListingStop(const TShellListingStop&) = delete;
  TShellListingStop& operator=(const TShellListingStop&) = delete;
  static bool Requested();

private:
  const std::function<bool()>* fPrevious;
  std::function<bool()> fStopped;
};

class TShellNamespace {
public:
  TShellNamespace() = delete;

  static const std::string& ComputerParsingName();
  static const std::string& NetworkParsingName();
  static const std::string& RecycleBinParsingName();
  static const std::string& QuickAccessParsingName();
  // The root of search results. A search-results folder below it has one id, a "search-ms:"
  // text holding the query, the folder searched and whether sub-folders are searched; listing
  // it searches, and its items are the hits by their paths, then names below them.
  static const std::string& SearchResultsParsingName();
  static std::string SearchFolderId(std::string_view pQuery, std::string_view pScope, bool pRecursive);
  // False for a text that is no such id, or without a query or an absolute folder.
  static bool ParseSearchFolderId(std::string_view pId, std::string& pQuery, std::string& pScope, bool& pRecursive);

  // The item a text names: an absolute native path, a "file:" URL, a root's "::{GUID}" (also
  // after "shell:"), optionally followed by names below it. Nil unless the item exists. Windows
  // drive and UNC paths name nothing here.
  static TShellIdListPtr ParseDisplayName(std::string_view pName);
  // A name (or a relative path) below a folder; nil unless it exists.
  static TShellIdListPtr ParseChild(const TShellIdList& pFolder, std::string_view pName);
  // The list a native absolute path would have, whether or not it exists; nil for other texts.
  static TShellIdListPtr SimpleIdListFromPath(std::string_view pPath);
  // The path of "file:///p" and "file://localhost/p" with %XX decoded; empty for other texts.
  static std::string PathFromFileUri(std::string_view pUri);

  // The file-system path of an item; empty for virtual items.
  static std::string GetPath(const TShellIdList& pIds);
  static std::string GetDisplayName(const TShellIdList& pIds, TShellNameForm pForm);
  static uint32_t GetAttributes(const TShellIdList& pIds, uint32_t pMask);
  static bool Exists(const TShellIdList& pIds);
  // Whether the item is renamed as the entry its path names (what the folder allows is the
  // rename's own answer).
  static bool RenamesByPath(const TShellIdList& pIds);
  // The item ids of the children, in name order for folders of the file system.
  static std::vector<std::string> EnumerateChildIds(const TShellIdList& pFolder);
  static int Compare(const TShellIdList& pFirst, const TShellIdList& pSecond, TShellCompareHint pHint);
  static Ref<IShellItem> CreateItem(TShellIdListPtr pIds);
  static TVariant GetProperty(const TShellIdList& pIds, const TShellColumnId& pKey);
  // The dates can be written; other properties give E_NOTIMPL.
  static HRESULT SetProperty(const TShellIdList& pIds, const TShellColumnId& pKey, const TVariant& pValue);

  // The volumes come from the drive layer once it registers itself; until then the root file
  // system is the only one.
  static void SetVolumeProvider(TShellVolumeProvider pProvider);
  static std::vector<TShellVolume> GetVolumes();
  // The volume whose mount point is pPath; false when there is none.
  static bool FindVolume(std::string_view pPath, TShellVolume& pVolume);

  // The known folders: the id of each special folder, its location, and the known folder an
  // item or a path is.
  static TGUID KnownFolderIdOf(TKivShellFolder pFolder);
  static TShellIdListPtr GetSpecialFolderLocation(TKivShellFolder pFolder);
  static bool FindKnownFolder(const TShellIdList& pIds, TGUID& pKnownFolderId);
  static bool FindKnownFolderFromPath(std::string_view pPath, TGUID& pKnownFolderId);
  // The file-system folder of a special folder (the desktop's for SF_DESKTOP); empty for the
  // virtual ones and those this platform has none of.
  static std::string SpecialFolderPath(TKivShellFolder pFolder);
  // Reads the user directories and the environment again.
  static void ReloadLocations();
  // Runs pChangeEnvironment (setenv and the like) while no thread reads the locations, then
  // reloads them: the environment is not safe to change while another thread reads it.
  static void ReloadLocations(const std::function<void()>& pChangeEnvironment);
  // The folder that holds the files of the trash.
  static std::string TrashFilesFolder();
  // Moves the file or folder into the user's trash with its info file; false and errno on failure.
  static bool MoveToTrash(const std::string& pPath);
};

} // namespace kiv
