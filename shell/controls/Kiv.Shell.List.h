// The list of one folder's items: navigation into folders, up and through the history, selection
// by name, a full refresh and a smart one that compares what changed, the change notifier keeping
// the rows current one by one, slow (network, slow FUSE) folders listed in the background, the
// commands, keys and menus of a file manager's list and drag and drop with the edges scrolling.
// Main thread only.
#pragma once

#include "shell/controls/Kiv.Shell.Items.h"
#include "shell/controls/Kiv.Shell.ListView.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivShellLink.h"
#include "shell/controls/Kiv.Shell.ViewSettings.h"

#include <QBrush>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QAbstractScrollArea;

namespace kiv {

class TKivShellList;

enum class TKivBackgroundImageStyle : uint8_t { bisLeftTop, bisRightBottom, bisTiled };

// One row: an item of the list's folder, or the " .. " row that leads to its parent.
struct TKivShellListItem : TKivCheckableListItem {
  // The name in the folder; empty for the parent-folder row.
  std::string Name;
  TKivShellItemFlags Flags;
  bool IsFolder() const { return Flags.Contains(TKivShellItemFlag::sitIsFolder); }
  bool IsCompressed() const { return Flags.Contains(TKivShellItemFlag::sitCompressed); }
  bool IsEncrypted() const { return Flags.Contains(TKivShellItemFlag::sitEncrypted); }
  bool IsParentFolder = false;
  // Drawn ghosted: cut to the clipboard (or hidden).
  bool Cut = false;
  // Set by the smart refresh for every item it saw.
  uint8_t Seen = 0;
  // The size, read when a sort by it or a sum first needs it.
  bool StatRead = false;
  // The compressed and encrypted marks were read (once, when the list colours them).
  bool AttributesRead = false;
  int64_t Size = 0;
  // The item's absolute list, made when first asked for.
  Ref<IItemIdList> ItemIdList();
  void SetItemIdList(Ref<IItemIdList> pItem) { fItemIdList = std::move(pItem); }

private:
  Ref<IItemIdList> fItemIdList;
};

// One step of the edge scrolling of a drag over a view: 25 pixels at the sides, 20 at the top
// and bottom scroll one line; true when the point lies in a margin (scrolled or not).
bool DragAutoScroll(QAbstractScrollArea& pControl, const QPoint& pViewportPoint);

class TKivShellList : public TKivBaseShellListView, public virtual IKivMultiSelectShellControl,
                      public virtual IKivSupportsFilter {
public:
  using TOnAddItem = std::function<void(TKivShellList& pSender, TKivShellListItem& pItem, bool& pCanAdd)>;
  using TOnShellNotification = std::function<void(TKivShellList& pSender, TNotificationEvent pEvent,
                                                  const Ref<IItemIdList>& pFirst, const Ref<IItemIdList>& pSecond,
                                                  bool& pHandled)>;

  static constexpr int MaxSmartRefreshItems = 500;
  static constexpr int AutoScrollIntervalMs = 100;

  explicit TKivShellList(QWidget* pParent = nullptr);
  ~TKivShellList() override;

  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // ---- Navigation ----
  // The current folder as a path; empty for a folder without one (This PC, the Trash).
  std::string Path() const;
  void SetPath(const std::string& pPath);
  Ref<IItemIdList> FolderIdList() const { return fCorvanel.FolderIdList(); }
  void SetFolderIdList(const Ref<IItemIdList>& pFolder) { PathChanged(pFolder); }
  void PathChanged(const Ref<IItemIdList>& pFolder);
  TKivShellFolder SpecialFolder() const;
  void SetSpecialFolder(TKivShellFolder pFolder);
  bool GoUp() override;
  void MoveInHistory(int32_t pDelta);
  bool IsMovePossible(int32_t pDelta) { return fHistory->IsMovePossible(pDelta); }
  Ref<IKivShellHistory> History() const { return fHistory; }
  bool CanNavigate(const Ref<IItemIdList>& pFolder);

  // ---- Rows and selection ----
  std::vector<TKivShellListItem*> ShellItems() const;
  TKivShellListItem* FindItemByName(const std::string& pName) const;
  TKivShellListItem* Selected() const;
  std::string GetFullPath(const TKivShellListItem* pItem) const;
  bool IsFolder(const TKivShellListItem* pItem) const { return pItem && pItem->IsFolder(); }
  TKivShellFolder IsSpecialObject(TKivShellListItem* pItem) const;
  // The names of the selected items in list order (the parent-folder row left out).
  std::vector<std::string> SelectedFiles() const;
  // Selects the items of these names (those not found are dropped); the last one is focused.
  void SetSelectedFiles(const std::vector<std::string>& pNames);
  std::vector<Ref<IItemIdList>> GetSelectedElements() override;
  int64_t SelectedFilesSize() const;
  bool SelectItemByIdList(const Ref<IItemIdList>& pItem, bool pFocus);
  void SelectAll() override { TVirtualStringTreeEx::SelectAll(); }
  bool HasSelection() const { return SelectedCount() > 0; }

  // ---- Options ----
  TKivShellShowOptions GetShowOptions() const { return fShowOptions; }
  void SetShowOptions(TKivShellShowOptions pValue);
  void SetShowOption(TKivShellShowOption pOption, bool pOn);
  bool GetShowHidden() const { return fShowOptions.Contains(TKivShellShowOption::soShowHidden); }
  void SetShowHidden(bool pValue) { SetShowOption(TKivShellShowOption::soShowHidden, pValue); }
  bool GetShowFiles() const { return fShowOptions.Contains(TKivShellShowOption::soShowFiles); }
  void SetShowFiles(bool pValue) { SetShowOption(TKivShellShowOption::soShowFiles, pValue); }
  bool GetShowFolders() const { return fShowFolders; }
  void SetShowFolders(bool pValue);
  bool GetShowParentFolder() const { return fShowParentFolder; }
  void SetShowParentFolder(bool pValue);
  std::string GetFilter() const { return fCorvanel.Filter(); }
  void SetFilter(const std::string& pFilter);
  void LinkedFilterChanged(const std::string& pFilter) override { SetFilter(pFilter); }
  bool GetAutomaticRefresh() const { return fAutomaticRefresh; }
  void SetAutomaticRefresh(bool pValue);
  void SetReadOnly(bool pValue) override;
  // A picture behind the rows, kept in memory: at the top left, at the bottom right or tiled.
  // A picture without width removes it.
  const QImage& GetBackgroundImage() const { return fBackgroundImage; }
  void SetBackgroundImage(const QImage& pImage);
  TKivBackgroundImageStyle GetBackgroundImageStyle() const { return fBackgroundImageStyle; }
  void SetBackgroundImageStyle(TKivBackgroundImageStyle pStyle);
  // Where each folder's columns, widths, order and sort are kept: nowhere, in memory per kind
  // of folder (the default), or in the settings folder's file per folder or per kind of folder.
  TKivPersistViewSettings GetPersistViewSettings() const { return fPersistViewSettings; }
  void SetPersistViewSettings(TKivPersistViewSettings pValue);
  // The name of the folders' property bag ("Shell" when empty).
  std::string GetViewStateName() const { return fViewStateName; }
  void SetViewStateName(const std::string& pName) { fViewStateName = pName; }
  Ref<IKivViewSettings> ViewSettings() const { return fViewSettings; }
  // Keeps the current folder's columns and sort now (they are also kept when the folder is left).
  void StoreViewSettings();
  TKivDropEffect GetCopyMode() const { return fCopyMode; }
  void SetCopyMode(TKivDropEffect pValue) { fCopyMode = pValue; }

  // ---- Filling ----
  void FullRefresh() override;
  void SmartRefresh() override;
  void Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>& pItem) override;
  // The last full refresh goes on in the background (a slow folder).
  bool EnumeratedAsync() const { return fEnumeratedAsync; }
  void ShellChange(TNotificationEvent pEvent, const Ref<IItemIdList>& pFirst, const Ref<IItemIdList>& pSecond);
  // The interval after which a notification that needs a smart refresh has it.
  int UpdateInterval() const { return fUpdateTimer.interval(); }
  void RestartUpdateTimer();

  // ---- Commands ----
  // pSource tells the before-command handlers whether a key, the menu or a caller started it.
  bool InvokeCommandOnSelected(const TShellCommand& pCommand, TCommandSource pSource = TCommandSource::Call);
  bool InvokeCommandOnFolder(const TShellCommand& pCommand, TCommandSource pSource = TCommandSource::Call);
  // A new folder in the current one (no name: the default name), its name edited with pEditMode.
  bool CreateDir(const std::string& pName, bool pEditMode);
  // A desktop entry for pTarget (a path or an address) in the current folder, its row selected;
  // false when the folder is no local one or refuses (the error shown with soShowErrorMessages).
  bool CreateShortcut(const std::string& pTarget);
  void ClearCutMarks();
  // The menu of the selected items; the verb chosen, empty when none.
  std::string ShowContextMenu(const QPoint& pGlobalPoint) override;
  bool ShowBackgroundMenu(const QPoint& pGlobalPoint);
  // The entries the two menus offer (tests choose from them; the menus show them).
  TKivMenu ContextMenuEntries();
  QMenu* BackgroundMenu();
  // Runs an entry of ContextMenuEntries as a click on it does; its verb.
  std::string ChooseContextMenuEntry(const TKivMenu& pMenu, size_t pIndex);

  // ---- Drag and drop ----
  // Copies or moves files into the row's folder (null: the current folder); the effect done.
  TKivDropEffect DropFiles(const std::vector<std::string>& pFiles, TKivDropEffect pEffect, TKivShellListItem* pTarget);

  // ---- Shell link ----
  void SetShellLink(TKivShellLink* pLink) override;
  TKivShellLink* GetShellLink() override { return fShellLink; }
  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override { PathChanged(pFolder); }
  void LinkedFileChanged(const Ref<IItemIdList>& pFolder, const Ref<IItemIdList>& pFile) override;

  // ---- Events ----
  std::function<void(TKivShellList& pSender)> OnPathChanged;
  std::function<void(TKivShellList& pSender)> OnPopulated;
  std::function<void(TKivShellList& pSender)> OnBeforeFullRefresh;
  TOnAddItem OnAddItem;
  TBeforeCommandFunc OnBeforeCommand;
  // Asks for the target of a new shortcut; false when the user gave none. Unset: a dialog asks.
  std::function<bool(TKivShellList& pSender, std::string& pTarget)> OnQueryShortcutTarget;
  TOnShellNotification OnShellNotification;
  std::function<void(TKivShellList& pSender, TKivShellListItem* pTarget, const std::vector<std::string>& pFiles,
                     bool& pExecute)>
      OnBeforeShellDrop;
  // How many full refreshes ran (a notification that refilled the list shows here).
  uint64_t FullRefreshCount() const { return fFullRefreshCount; }

protected:
  void CreateDefaultColumns() override;
  std::string CellText(TKivCheckableListItem& pItem, int pColumn) override;
  int CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) override;
  QIcon ItemIcon(TKivCheckableListItem& pItem) override;

  void keyPressEvent(QKeyEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  // Drags the selected files out with the effects allowed; what the target did is reported.
  void startDrag(Qt::DropActions pSupportedActions) override;
  void showEvent(QShowEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  virtual void UpdateBackgroundImage();

private:
  // The caption an item shows unless a handler chose one: its name, or the shell's display name.
  std::string FormCaption(const TKivShellListItem& pItem, const Ref<IItemIdList>& pItemIdList) const;
  TKivShellListItem* NewItem(const std::string& pName, bool pIsFolder, const Ref<IItemIdList>& pItem);
  TKivShellListItem* AddItemFor(const std::string& pName, bool pIsFolder, const Ref<IItemIdList>& pItem, bool pPlace);
  TKivShellListItem* AddItemForIdList(const Ref<IItemIdList>& pItem);
  void AddParentFolderItem();
  void RemoveItem(TKivShellListItem* pItem);
  void RefreshItem(TKivShellListItem* pItem);
  // Where a row belongs among the rows in the current order.
  size_t SortedPosition(TKivShellListItem& pItem, size_t pCount);
  bool SortKeyOf(TKivShellListItem& pItem, int pColumn, TSortKey& pKey);
  void ClearAll();
  // Watches the folder shown for changes, the way its kind of folder needs.
  void WatchFolder(const Ref<IItemIdList>& pFolder);
  // Fills the rows from a file-system folder; false when it cannot be read.
  bool EnumerateLocal(const std::string& pFolder, std::vector<std::pair<std::string, bool>>& pEntries);
  bool Passes(const std::string& pName, bool pIsFolder) const;
  void DoPopulated();
  void NotifyPathChanged();
  void Navigate(const Ref<IItemIdList>& pFolder);
  bool IsCurrentFolder(const Ref<IItemIdList>& pItem) const;
  bool IsInCurrentFolder(const Ref<IItemIdList>& pItem) const;
  void UpdateTimerElapsed();
  void ReselectItem(TKivShellListItem* pItem);
  void CurrentFolderDeleted();
  bool DoBeforeCommand(const TShellCommand& pCommand, const Ref<IItemIdListCollection>& pItems,
                       TCommandSource pSource = TCommandSource::Call);
  // A row just made: selected, focused and shown, its name edited with pEditName.
  void ShowMadeItem(TKivShellListItem* pItem, bool pEditName);
  void ShowCommandError(const std::exception& pError);
  bool HandleOpen(TKivShellListItem* pItem, const TShellCommand& pCommand);
  void MarkSelectionCut();
  bool Paste(TKivShellListItem* pTarget);
  bool DeleteSelection(bool pAllowUndo);
  std::vector<std::string> SelectedPaths() const;
  void ReadStat(TKivShellListItem& pItem) const;
  void Report(TKivShellOperations pOperations, const std::vector<std::string>& pFiles, const std::string& pDestination);
  TKivShellListItem* DropTargetAt(const QPoint& pViewportPoint);
  // Opens the folder's view settings and shows its columns, widths, order and sort.
  void ApplyViewSettings(const Ref<IItemIdList>& pFolder);
  void ViewSettingsChanged();

  mutable TCorvanel fCorvanel;
  Ref<TKivShellChangeNotifier> fShellChangeNotifier;
  Ref<ICancellationToken> fLifeToken;
  Ref<IKivShellHistory> fHistory;
  Ref<IWorkItem> fListingItem;
  TKivShellLink* fShellLink = nullptr;
  TKivShellShowOptions fShowOptions;
  std::string fFolderPath;
  bool fShowFolders = true;
  bool fShowParentFolder = false;
  bool fAutomaticRefresh = true;
  bool fEnumeratedAsync = false;
  bool fIsMoving = false;
  bool fIgnoreChanges = false;
  bool fDestroying = false;
  bool fFilled = false;
  int fIsUpdating = 0;
  uint64_t fFullRefreshCount = 0;
  TKivDropEffect fCopyMode = TKivDropEffect::deDefault;
  QTimer fUpdateTimer;
  QElapsedTimer fLastAutoScroll;
  // Names saved across a refresh, selected again as the rows come.
  std::vector<std::string> fOldSelection;
  std::unordered_map<std::string, TKivShellListItem*> fByName;
  std::unique_ptr<QMenu> fBackgroundMenu;
  QImage fBackgroundImage;
  TKivBackgroundImageStyle fBackgroundImageStyle = TKivBackgroundImageStyle::bisTiled;
  QBrush fPlainBase;
  TKivPersistViewSettings fPersistViewSettings = TKivPersistViewSettings::Temporary;
  std::string fViewStateName;
  Ref<IKivViewSettings> fViewSettings;
  // The folder whose settings are open; null before the first one.
  Ref<IItemIdList> fViewSettingsFolder;
  bool fApplyingViewSettings = false;
  QTimer fViewSettingsTimer;
};

} // namespace kiv
