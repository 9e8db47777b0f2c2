// The non-visual shell browser: one current folder and at most one current object in it, the
// walk over the folder's content, the facts, names, icons and detail columns of the object, and
// the commands and context-menu verbs run on it or on the selected objects. Free of any toolkit:
// the shell controls draw the menus this browser describes.
#pragma once

#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/namespace/KivItemIdList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;

namespace kiv {

enum class TKivShellShowOption : uint8_t {
  soShowNethood, soShowRecycleBin, soShowErrorMessages, soShowHidden, soShowFiles, soShowContextMenuOnTop,
  soColorCompressed, soColorEncrypted, soFileSystemOnly, soNoFillOnStartup, soShowShellNames, soHideZips
};
using TKivShellShowOptions = TSet<TKivShellShowOption>;

enum class THasSubFolders : uint8_t { hsfUnknown, hsfYes, hsfNo };

// The MIME type of a name from the shared-mime-info globs, and its freedesktop icon names.
class TKivMimeTypes {
public:
  TKivMimeTypes() = delete;
  // "inode/directory" for folders, "application/octet-stream" for names no glob knows.
  static std::string MimeTypeOfName(std::string_view pFileName, bool pIsFolder);
  // The type with "/" turned into "-" ("text-plain").
  static std::string IconName(std::string_view pMimeType);
  // The generic icon of the type ("text-x-generic").
  static std::string GenericIconName(std::string_view pMimeType);
  // The database's English description of the type ("Plain text document"); empty when it has none.
  static std::string Description(std::string_view pMimeType);
  // The suffixes of the database's simple globs, lower case with their dot (".txt", ".tar.gz").
  static std::vector<std::string> KnownSuffixes();
};

// The selected objects of a browser, absolute lists.
class TKivItemSelection : public TInterfacedObject, public virtual IItemIdListCollection {
public:
  std::vector<Ref<IItemIdList>> Items;
  void InvokeCommand(const TShellCommand& pCommand) override;
};

// An entry of a context menu: the application's own entries carry a click handler, the shell's
// a verb.
struct TKivMenuEntry {
  std::string Caption;
  std::string Verb;
  bool IsShellEntry = false;
  bool IsSeparator = false;
  std::function<void()> OnClick;
  static TKivMenuEntry Separator() { return TKivMenuEntry{{}, {}, false, true, nullptr}; }
};
using TKivMenu = std::vector<TKivMenuEntry>;

// A detail column of a file-system folder.
struct TKivShellColumn {
  TShellColumnId Id;
  std::string Title;
  int32_t Characters;
  int32_t Alignment; // 0 left, 1 right, 2 centre
  bool OnByDefault;
};

struct TKivColumnInfo {
  int32_t Alignment = 0;
  int32_t Width = 0;
  std::string Title;
  bool VisibleByDefault = false;
};

class TCorvanel {
public:
  using TNotifyEvent = std::function<void(TCorvanel& pSender)>;
  using TOnContextMenuSelectEvent = std::function<void(const std::string& pCommand, bool& pExecute)>;
  using TOnBeforeShellCommand =
      std::function<void(TCorvanel& pSender, const std::string& pCommand, const Ref<IItemIdListCollection>& pItems,
                         bool& pAllowExecute)>;
  using TOnBeforeCommand = std::function<void(TCorvanel& pSender, TBeforeCommandEventArgs& pArgs)>;
  using TOnFileOperation =
      std::function<void(TCorvanel& pSender, const TShellCommand& pCommand, const Ref<IItemIdListCollection>& pItems)>;
  // Starts a program with an argument vector (never through a shell) in a working folder (empty:
  // the caller's); true when it started.
  using TLauncher = std::function<bool(const std::vector<std::string>& pArgv, const std::string& pWorkingDir)>;
  using TClipboardWriter = std::function<bool(const std::string& pText)>;
  // Puts local files on the clipboard as file managers exchange them, copied or cut.
  using TFileClipboardWriter = std::function<bool(const std::vector<std::string>& pPaths, bool pCut)>;

  TCorvanel();
  // Takes over the options, the filter, the folder and the events; not the current object.
  explicit TCorvanel(const TCorvanel* pCopyFrom);
  explicit TCorvanel(std::string_view pObjectPath);
  explicit TCorvanel(const Ref<IItemIdList>& pAbsoluteItemIdList);
  TCorvanel(const TCorvanel&) = delete;
  TCorvanel& operator=(const TCorvanel&) = delete;

  // ---- Options and events ----
  bool FileSystemOnly = false;
  bool ShowErrorMessages = true;
  bool ShowContextMenuOnTop = false;
  bool ForNavigation = false;
  bool ReadOnly = false;
  bool AcceptSearchFolderPaths = false;
  bool AsyncContextMenuOperations = true;
  TNotifyEvent OnRename;
  TOnContextMenuSelectEvent OnContextMenuSelect;
  TOnBeforeCommand OnBeforeCommand;
  TOnBeforeShellCommand OnBeforeShellCommand;
  // Copies (saCopy) or moves (saCut) the items into the folder the command names as its
  // Destination instead of the items doing it themselves: the program's file operations, with
  // their questions for names taken, their progress and their undo. Called once the before-command
  // chain allowed the command.
  TOnFileOperation OnFileOperation;

  static std::string Version();
  // Replaces the program starter (xdg-open, the terminal) and the clipboard; empty restores the
  // default. Without a clipboard writer "copypath" fails.
  static void SetLauncher(TLauncher pLauncher);
  static void SetClipboardWriter(TClipboardWriter pWriter);
  // Without a file clipboard writer, files cannot be copied to the clipboard.
  static void SetFileClipboardWriter(TFileClipboardWriter pWriter);

  // ---- Navigation ----
  Ref<IItemIdList> FolderIdList() const { return fFolderIdList; }
  void SetFolderIdList(const Ref<IItemIdList>& pValue);
  // With a trailing delimiter; empty without a folder or a folder path.
  std::string Folder();
  void SetFolder(std::string_view pPath);
  Ref<IItemIdList> ItemIdList() const { return fItemIdList; }
  void SetItemIdList(const Ref<IItemIdList>& pRelative);
  Ref<IItemIdList> AbsoluteItemIdList();
  void SetAbsoluteItemIdList(const Ref<IItemIdList>& pValue);
  std::string FullPath() { return AbsoluteItemIdList() ? AbsoluteItemIdList()->Path() : std::string(); }
  std::string ObjectName();
  void SetObjectName(std::string_view pName);
  TKivShellFolder SpecialFolder();
  void SetSpecialFolder(TKivShellFolder pValue);
  TKivShellFolder SpecialObject();
  void SetSpecialObject(TKivShellFolder pValue);
  TKivItemSelection& MultiObjects();
  bool HasSelection() const { return fMultiObjects && !fMultiObjects->Items.empty(); }
  bool SelectParent();
  bool BrowseObject();
  bool CheckIfValid(bool pFolderOnly);
  bool HasObject();

  // ---- Enumeration ----
  bool Next();
  std::string Filter() const;
  void SetFilter(std::string_view pText);
  bool FilterMatch();
  bool ShowObjectAccordingShowOptions(TKivShellShowOptions pShowOptions);
  // The children that pass the filter and the show options, folders first when asked, each in
  // the natural order of names; the current object is left cleared.
  std::vector<Ref<IItemIdList>> ListChildren(TKivShellShowOptions pShowOptions, bool pFoldersFirst);

  // ---- Object facts, names and icons ----
  std::string GetShellObjectName(bool pInFolderName);
  uint32_t GetAttributes(uint32_t pMask);
  bool IsFolder();
  bool IsFileSystemFolder();
  bool HasSubFolders();
  // Dot names, as the freedesktop conventions hide them.
  bool IsHidden();
  bool IsLink();
  bool IsDrive();
  bool CanRename();
  bool CanDelete();
  std::string MimeType();
  std::string IconName();
  std::string SelectedIconName();
  int64_t GetFileSize();
  // 0-based: 1 for a link, -1 for none; no overlay handlers exist here.
  int32_t GetOverlayIndex();

  // ---- Detail columns ----
  std::string GetColumnText(int32_t pColumnIndex, bool pHeader);
  std::string GetColumnText(const TShellColumnId& pColumnId, bool pHeader);
  std::string GetColumnText(const TShellColumnId& pColumnId, bool pHeader, TVariant& pColumnVariant);
  TVariant GetColumnValue(const TShellColumnId& pColumnId);
  TDateTime GetLastChangeDate();
  TShellColumnId GetShColumnIdFromColumnNumber(int32_t pColumnNumber);
  int32_t GetIndexOfShColumnId(const TShellColumnId& pColumnId);
  int32_t GetColumnInfo(int32_t pColumn, int32_t& pWidth);
  void GetColumnInfo(int32_t pColumnIndex, TKivColumnInfo& pColumnInfo);
  uint32_t GetDefaultColumnState(int32_t pColumn);
  uint32_t GetSortColumn() const { return 0; }
  static const std::vector<TKivShellColumn>& FileSystemColumns();

  // ---- Commands ----
  bool BeforeInvokeCommand(TBeforeCommandEventArgs& pEventArgs);
  void InvokeCommand(const TShellCommand& pCommand);
  bool InvokeContextMenuCommand(const TShellCommand& pCommand);
  bool InvokeDefaultContextMenuCommand(const std::vector<std::string>& pPaths);
  // pNewName comes back as the name now shown.
  HRESULT RenameObject(std::string& pNewName);
  // The new folder ("New folder" without a name; " (1)", " (2)" ... added when taken), made by
  // the folder's item, becomes the current object. Null without a file-system folder; the item's
  // ECorvanelError when the folder refuses.
  Ref<IItemIdList> CreateNewFolder(std::string pName = {});
  // A link to the current object in pDestinationFolder, named pLinkName or after the object; null
  // without an object.
  Ref<IItemIdList> AddLinkTo(const std::string& pDestinationFolder, const std::string& pLinkName);

  // ---- Context menus ----
  // The application's entries with the shell's entries of the object (or the selection) put
  // on top, after the anchor entry (an index), or at the end; separators tidied.
  TKivMenu BuildContextMenu(const TKivMenu& pApplicationMenu, int32_t pAnchor = -1);
  TKivMenu BuildBackgroundMenu(const TKivMenu& pApplicationMenu);
  // Runs the chosen entry: an application entry is clicked and answers empty; a shell entry
  // passes the veto chain and runs, answering its verb, or empty when refused. The selection is
  // empty afterwards.
  std::string ChooseContextMenuEntry(const TKivMenu& pMenu, size_t pIndex);
  static void RemoveSuperfluousSeparators(TKivMenu& pMenu);

private:
  bool DoBeforeShellCommand(const std::string& pVerb, const TBeforeCommandFunc& pBeforeCommand, TCommandSource pSource);
  // The handlers are told the whole command, its destination too.
  bool DoBeforeShellCommand(const TShellCommand& pCommand, const TBeforeCommandFunc& pBeforeCommand,
                            TCommandSource pSource);
  bool RunOnTargets(const std::string& pVerb);
  void ClearObject();
  void DropWalk();
  // pHoldsAnItem: the folder of an entry just found, which is a folder without asking again.
  void SetFolderIdList(const Ref<IItemIdList>& pValue, bool pHoldsAnItem);
  Ref<IItemIdList> MakeChild(const std::string& pId);
  std::string ItemPath();

  Ref<IItemIdList> fFolderIdList;
  Ref<IItemIdList> fItemIdList;
  Ref<IItemIdList> fAbsoluteIdList;
  bool fWalking = false;
  std::vector<std::string> fWalkIds;
  size_t fWalkPos = 0;
  Ref<TKivItemSelection> fMultiObjects;
  std::vector<std::string> fFilter;
  THasSubFolders fHasSubFolders = THasSubFolders::hsfUnknown;
};

// Commands may run on items unless they come from search results: with pCheckItem the item
// itself counts as well as its first-level ancestor.
bool CanInvokeCommandOnItems(const Ref<IItemIdList>& pItem, bool pCheckItem);
// Whether a browser placed on the item (an absolute list) would list it with the show options.
bool ShowItemAccordingShowOptions(TKivShellShowOptions pShowOptions, const Ref<IItemIdList>& pItem);
// The display path of every member, in order; empty for nil.
std::vector<std::string> ItemIdListCollectionToPaths(const Ref<IItemIdListCollection>& pItems);
// The path of a special folder, with the folders of the 32-bit layout standing for the others
// and the user's configuration folder for the application data.
std::string GetSpecialFolderPath(TKivShellFolder pFolder);

// The trial of a folder's speed: true when the folder is slow.
using TShellAsyncTrialFunc = std::function<bool()>;

struct TCachedAsyncDecision {
  bool IsAsync = false;
  // The tick count (milliseconds) when the answer was stored.
  uint64_t Timestamp = 0;
};

// The sources of an edit's completion: typed paths of the file system (acoFolderOnly: folders
// only); URL histories and the virtual namespace have no source here.
enum class TKivShellAutoCompleteOption : uint8_t { acoFileSystem, acoFolderOnly, acoURL, acoVirtualNameSpace };
using TKivShellAutoCompleteOptions = TSet<TKivShellAutoCompleteOption>;

// The shared operations of the shell controls.
class TShellControlHelper {
public:
  // Whether a folder is listed on a worker: search results and network file systems always;
  // a volume on FUSE by a timed trial (at most 750 ms), remembered per mount point for a minute;
  // everything else on the caller's thread.
  static bool ShouldEnumerateAsync(const Ref<IItemIdList>& pFolder, const Ref<ICancellationIndicator>& pCancel);
  // False without a trial.
  static bool ShouldEnumerateAsync(const std::string& pDriveKey, const TShellAsyncTrialFunc& pTrial,
                                   const Ref<ICancellationIndicator>& pCancel);
  static bool GetCachedAsyncDecision(const std::string& pDriveKey, const TShellAsyncTrialFunc& pTrial,
                                     const Ref<ICancellationIndicator>& pCancel, bool pDefault,
                                     const Ref<IItemIdList>& pItem);
  static void ResetAsyncCache();
  // Reads up to 101 items of the folder: slow when they took 10 ms or more each.
  static TShellAsyncTrialFunc CreateFolderTrial(const Ref<IItemIdList>& pFolder);

  TShellControlHelper() = delete;
  enum class TKivFileNameFormat : uint8_t { Auto, IncludeExtensions, ExcludeExtensions };

  static std::string GetDisplayName(const Ref<IItemIdList>& pItem, TKivFileNameFormat pFormat, bool pShellNames);
  // The old extension kept when the control hides extensions, and a ".lnk" kept always.
  static std::string PrepareForRename(std::string_view pOldName, std::string_view pNewName, bool pControlShowsExtensions);
  static bool DoBeforeShellCommand(const TBeforeCommandFunc& pCallback, const TShellCommand& pCommand,
                                   const Ref<IItemIdListCollection>& pItems, TCommandSource pSource);
  static bool DoBeforeShellCommand(const TBeforeCommandFunc& pCallback, const TShellCommand& pCommand,
                                   const Ref<IItemIdList>& pItem, TCommandSource pSource);
  static std::string AttributesToString(uint32_t pAttributes);
  // Sizes in kilobytes as lists show them, dates in local time; empty for no value.
  static std::string VariantToString(const TVariant& pValue, const TShellColumnId& pColumn);
  static bool VarNotNull(const TVariant& pValue) { return !pValue.IsNull() && !pValue.IsEmpty(); }
  static bool ShellShowExtensions() { return true; }

  // These two need the widgets and the clipboard: they are defined with the shell controls.
  // An empty set switches the edit's completion off; true when a completion is set.
  static bool EnableAutoComplete(QLineEdit* pEdit, TKivShellAutoCompleteOptions pOptions);
  // The files on the clipboard (a file manager's copy or cut, or a list of file URLs).
  static std::vector<std::string> GetFilenamesFromClipboard();
};

} // namespace kiv
