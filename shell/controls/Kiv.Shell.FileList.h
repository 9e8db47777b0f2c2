// Lists of arbitrary files and folders, each row one path rather than the contents of one folder:
// TKivCustomFileList holds the rows (added, found and removed by path, sizes and file counts read
// on first demand, folders counted in the background) and the list's commands; TKivFileList adds
// the default columns for files, captions as names or paths, totals, and a search that fills the
// list from a folder tree on a private worker pool (TKivFileSearch). Main thread only; background
// work carries the row's or the list's cancellation token.
#pragma once

#include "shell/controls/Kiv.Shell.ListView.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivSearchOptions.h"
#include "shell/namespace/KivItemIdListCollection.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellChangeNotifier.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

class TKivCustomFileList;
class TKivFileList;

struct TKivFileListItem : TKivCheckableListItem {
  // -1 until first asked for; a folder reads 0 until its background count arrives.
  int64_t FileSize = -1;
  int32_t FileCount = 0;
  // Added as a path ending in a delimiter.
  bool IsFolder = false;
  // Carried by the row's size count; ResetSize cancels it.
  Ref<ICancellationToken> Token;
  // The program's own icon of an address (a SharePoint site, Google Drive); null for others.
  QIcon CustomIcon;
  // The row's info tip once made; "-" none yet.
  std::string SystemTooltip = "-";
};

enum class TFileListCaption : uint8_t { Auto, FileName, Path };

class TKivCustomFileList : public TKivBaseShellListView {
public:
  explicit TKivCustomFileList(QWidget* pParent = nullptr);
  ~TKivCustomFileList() override;

  // ---- Rows ------------------------------------------------------------------------------------
  // A row for the path (a folder when it ends in "/"), unless refused or (without duplicates)
  // listed already; the row, or null. pPos -1 appends. EArgumentException for an empty path and,
  // with FileSystemOnly, for one that is no local path.
  virtual TKivFileListItem* Add(const std::string& pPath, bool pChecked = false, int pPos = -1);
  // A row per non-empty path; a leading "-" marks a path to be left unticked when
  // pInitiallyChecked ticks the others.
  void AddStrings(const std::vector<std::string>& pPaths, bool pInitiallyChecked);
  bool IsItemInList(const std::string& pPath) const { return ReturnItemInList(pPath) != nullptr; }
  void CheckAll() { SetItemsChecked(true, false); }
  void UnCheckAll() { SetItemsChecked(false, false); }
  // On (the default): only paths of the file system are taken, no addresses.
  bool GetFileSystemOnly() const noexcept { return fFileSystemOnly; }
  void SetFileSystemOnly(bool pValue) { fFileSystemOnly = pValue; }
  // With check boxes, Paths writes an unticked row's path with a leading "-".
  bool PrefixCheckStates = false;
  void Remove(const std::string& pPath);
  void Clear();
  // The first row of the path from pStart on (paths compared as paths); null when none.
  TKivFileListItem* ReturnItemInList(const std::string& pPath, int pStart = 0) const;
  std::vector<TKivFileListItem*> FileItems() const;
  // The rows' paths, sorted.
  std::vector<std::string> Paths() const;
  void SetPaths(const std::vector<std::string>& pPaths);
  std::vector<std::string> SelectedPaths() const;
  std::string SelectedPath() const;
  // Rows for the files on the clipboard (Ctrl+V); false when it holds none or the handler
  // refuses.
  bool PasteFilesFromClipboard();
  // Asked before the clipboard's files are added; false refuses them all.
  std::function<bool(const std::vector<std::string>& pFiles)> OnBeforePaste;

  bool GetAllowDuplicates() const noexcept { return fAllowDuplicates; }
  void SetAllowDuplicates(bool pValue) { fAllowDuplicates = pValue; }
  // Paths that do not exist are not added.
  bool GetCheckIfExists() const noexcept { return fCheckIfExists; }
  void SetCheckIfExists(bool pValue) { fCheckIfExists = pValue; }
  // Asked before a row is kept.
  std::function<void(const std::string& pPath, bool& pCanAdd)> OnAddPath;
  std::function<void(TKivFileListItem& pItem, bool& pCanAdd)> OnAddItem;
  // A row's size or count arrived.
  std::function<void(TKivCustomFileList& pList, TKivFileListItem& pItem)> OnItemChanged;
  // A row goes (taken off by a command or its file went); the row is still there.
  std::function<void(TKivCustomFileList& pList, TKivFileListItem& pItem)> OnDeleteItem;

  // ---- Commands --------------------------------------------------------------------------------
  // The absolute item-id lists of the selected rows, the first selected first.
  Ref<TItemIdListCollection> GetSelectedElements() const;
  // The before-command check every command, the menu and paste pass: the list's own handlers
  // first; a delete without ExecuteDelete takes the selected rows off and touches no file.
  virtual bool DoBeforeCommand(TBeforeCommandEventArgs& pArgs);
  bool InvokeCommandOnSelected(const TShellCommand& pCommand);
  bool InvokeContextMenuCommand(const std::string& pCommand) {
    return InvokeCommandOnSelected(TShellCommand(pCommand));
  }
  // Off: Delete only takes rows off the list.
  bool GetExecuteDelete() const noexcept { return fExecuteDelete; }
  void SetExecuteDelete(bool pValue) { fExecuteDelete = pValue; }
  std::function<void(TKivCustomFileList& pList, TBeforeCommandEventArgs& pArgs)> OnBeforeCommand;
  // The list's own entries and the shell's for the selection; the verb chosen, empty when none.
  std::string ShowContextMenu(const QPoint& pGlobalPoint) override;
  // The menu's entries for the selection (the list's actions first); empty without selection.
  TKivMenu ContextMenuEntries();
  // Runs an entry of ContextMenuEntries as a click on it would; the verb, empty for none.
  std::string ChooseContextMenuEntry(const TKivMenu& pMenu, size_t pIndex);

  // ---- Changes on disk -------------------------------------------------------------------------
  // On: the folders holding the rows are watched; a deleted file's row goes, a renamed one's
  // follows.
  bool GetAutomaticRefresh() const noexcept { return fAutomaticRefresh; }
  void SetAutomaticRefresh(bool pValue);
  TKivShellChangeNotifier& ChangeNotifier() { return *fNotifier; }

  // ---- Sizes -----------------------------------------------------------------------------------
  // The size of a file at once; of a folder 0 until its background count arrives (one count per
  // row until ResetSize).
  int64_t FileSize(TKivFileListItem& pItem);
  int32_t FileCount(TKivFileListItem& pItem);
  void ResetSize(TKivFileListItem& pItem);

  // The row's info tip: its type, size and date, as the file manager shows them; empty for a
  // volume root or a path of another machine. Made once per row until ResetSize.
  std::string InfoTip(TKivFileListItem& pItem);
  // May change the tip shown.
  std::function<void(TKivCustomFileList& pList, TKivFileListItem& pItem, std::string& pTip)> OnInfoTip;

  // ---- Refresh ---------------------------------------------------------------------------------
  // Every row's texts and sizes are read anew.
  void FullRefresh() override;
  // Rows whose file changed in the last seconds are read anew; with a selection list the check
  // marks follow it.
  void SmartRefresh() override;

protected:
  virtual std::string ItemDisplayName(const TKivFileListItem& pItem) const;
  std::string CellText(TKivCheckableListItem& pItem, int pColumn) override;
  int CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) override;
  QIcon ItemIcon(TKivCheckableListItem& pItem) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  // Dropped files become rows that refer to them: the drop reports a link (or a copy), never a
  // move, so the source never deletes what it dragged.
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  virtual void HandleShellNotification(TNotificationEvent pEvent, const std::string& pPath1, const std::string& pPath2);
  // Called as the list goes: no notice, count or handler reaches it afterwards.
  void DropPendingWork();
  // Takes the row off (its work cancelled, the deletion reported).
  void RemoveRow(TKivFileListItem* pItem);
  void RemoveSelectedRows();
  // The folder holding the path is watched (local paths, with AutomaticRefresh).
  void WatchFolderOf(const std::string& pPath);
  Ref<TKivShellChangeNotifier> fNotifier;
  std::vector<std::string> fWatchedFolders;
  // A tree watched whole (a recursive search's): folders below it need no watch of their own.
  std::string fWatchedTree;

private:
  // The caption of the row's path, and the icon and caption the program gives an address.
  void NameItem(TKivFileListItem& pItem);
  // Rows for files from outside (a drop, the clipboard): folders as folders.
  void AddFiles(const std::vector<std::string>& pFiles);
  void SizeArrived(TKivFileListItem& pItem, int64_t pSize, int32_t pFiles);

  bool fAllowDuplicates = false;
  bool fCheckIfExists = false;
  bool fExecuteDelete = false;
  bool fFileSystemOnly = true;
  bool fAutomaticRefresh = true;
  // The browser of the menu shown, whose shell entries run on the selection.
  std::unique_ptr<TCorvanel> fBrowser;
};

class TKivFileList : public TKivCustomFileList {
public:
  // Without pDefaultColumns the owner adds the list's columns.
  explicit TKivFileList(QWidget* pParent = nullptr, bool pDefaultColumns = true);
  ~TKivFileList() override;

  // Captions as full paths (Path, or Auto with fewer than two columns) or file names.
  TFileListCaption GetCaptionFormat() const noexcept { return fCaptionFormat; }
  void SetCaptionFormat(TFileListCaption pFormat);
  bool CaptionsArePaths() const;

  // The sums over all rows and over the selected ones; reading them starts the counts not yet
  // made, so they grow as folder sizes arrive.
  int64_t TotalFileSize();
  int32_t TotalFileCount();
  int64_t SelectedFileSize();
  int32_t SelectedFileCount();

  // ---- Search ----------------------------------------------------------------------------------
  // The options of Search: recursive, files and folders, every name, no hidden items.
  TKivSearchOptions& SearchOptions() { return fSearchOptions; }
  // Adds what matches below pPath (the list is not cleared) from the search pool, made on the
  // first search.
  void Search(const std::string& pPath);
  // The pool goes: queued searches never start; the one running ends its walk and still hands
  // over its matches. The list is re-sorted.
  void Stop();
  bool IsSearching() const;
  // The pool ran out of work.
  std::function<void()> OnEndSearch;
  // The entry the search examines now (at most every 400 ms).
  std::function<void(const std::string& pPath)> OnSearchProgress;

  // Column indices of the default columns.
  enum TColumn : int { colName, colInFolder, colSize, colType, colModified };
  // The list's own column of a row's file count (a folder's once counted).
  static TShellColumnId FileCountColumn();

protected:
  std::string ItemDisplayName(const TKivFileListItem& pItem) const override;
  std::string CellText(TKivCheckableListItem& pItem, int pColumn) override;
  int CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) override;
  void CreateDefaultColumns() override;
  void HandleShellNotification(TNotificationEvent pEvent, const std::string& pPath1,
                               const std::string& pPath2) override;

private:
  friend class TKivFileSearch;
  // Outlives the list: hand-overs of a walk still running after the list went find it empty
  // (read and cleared on the main thread only).
  struct TLink {
    TKivFileList* List = nullptr;
  };

  TKivSearchOptions fSearchOptions;
  TFileListCaption fCaptionFormat = TFileListCaption::Auto;
  Ref<IWorkerThreadPool> fSearchPool;
  std::shared_ptr<TLink> fLink;
  std::string fLastSearchPath;
  uint64_t fLastSearchTickCount = 0;
  // Creations add rows only once a search ran.
  bool fIgnoreNewFiles = true;
  uint64_t fLastAddIfNotExistsSearch = 0;
  uint64_t fLastDeleteIfNotExistsSearch = 0;
};

// One search walk: entries of a folder first, then its sub-folders, each tested against a copy
// of the options; matches reach the list in batches on the main thread at most every 400 ms and
// at the end, the list re-sorted at most once a second while under 10000 rows.
class TKivFileSearch : public TBasicWorkItem {
public:
  TKivFileSearch(const TKivSearchOptions& pOptions, TKivFileList& pList, std::string pInitialPath, bool pOnlyNewFiles);
  void DoWork() override;

private:
  // False when the walk was cancelled.
  bool SearchFolder(const std::string& pFolder);
  bool WaitWhilePaused();
  void FlushItems();
  void ReportProgress(const std::string& pPath);

  TKivSearchOptions fSearchOptions;
  std::shared_ptr<TKivFileList::TLink> fLink;
  std::string fInitialPath;
  bool fOnlyNewFiles;
  std::mutex fItemsToAddLock;
  std::vector<std::string> fItemsToAdd;
  bool fWereItemsAddedSinceLastSort = false;
  uint64_t fLastResortTickCount;
  uint64_t fLastUpdateTickCount;
  bool fSearchComplete = false;
};

} // namespace kiv
