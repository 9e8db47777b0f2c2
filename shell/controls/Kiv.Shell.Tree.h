// The folder tree of the shell namespace: the home folder, Quick Access (the user directories and
// the bookmarks), This PC with the mounted volumes and the Trash as roots, children listed when a
// node is first expanded, kept in step with the file system by the change notifier, with the
// shell's commands, rename, check boxes bound to a shell link's selection list and drag and drop.
// Main thread only.
#pragma once

#include "shell/controls/Kiv.Shell.Items.h"
#include "shell/controls/Kiv.Shell.SelectionStateImages.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivShellLink.h"
#include "shell/namespace/KivWorkItems.h"

#include <QElapsedTimer>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

namespace kiv {

class TKivShellTree;

enum class TMultipleRoots : uint8_t { mrAuto, mrSingleRoot, mrMultipleRoots, mrFirstLevel };

// One node of the tree. The tree owns it; it lives as long as its row.
class TKivShellTreeNode {
public:
  TKivShellTreeNode(TKivShellTree* pTree, Ref<IItemIdList> pAbsolute, TKivShellItemFlags pFlags);
  ~TKivShellTreeNode();
  TKivShellTreeNode(const TKivShellTreeNode&) = delete;
  TKivShellTreeNode& operator=(const TKivShellTreeNode&) = delete;

  Ref<IItemIdList> AbsoluteItemIdList() const { return fAbsoluteItemIdList; }
  Ref<IItemIdList> RelativeItemIdList() const { return fRelativeItemIdList; }
  // A renamed item: new lists, the caption unless the application chose one.
  void SetItemIdList(const Ref<IItemIdList>& pAbsolute);
  TKivShellItemFlags& Flags() { return fFlags; }
  bool IsFolder() const { return fFlags.Contains(TKivShellItemFlag::sitIsFolder); }
  bool IsCompressed() const { return fFlags.Contains(TKivShellItemFlag::sitCompressed); }
  bool IsEncrypted() const { return fFlags.Contains(TKivShellItemFlag::sitEncrypted); }
  bool IsGap() const { return fFlags.Contains(TKivShellItemFlag::sitDummy); }
  std::string FullPath() const;
  TKivShellFolder SpecialFolder() const;
  TKivShellTreeNode* Parent() const;
  TKivShellTree* TreeView() const { return fTree; }
  PVirtualNode Row() const { return fRow; }
  int Level() const;

  const std::string& Caption() const { return fCaption; }
  void SetCaption(std::string pCaption);
  int32_t ImageIndex = -1;
  int32_t SelectedIndex = -1;
  int32_t OverlayIndex = -1;
  // Drawn ghosted: hidden items and items cut to the clipboard.
  bool Cut = false;
  // Listing the folder was refused: it shows as locked, never as empty.
  bool Unreadable = false;
  // Marks the children seen during a refresh.
  uint64_t Tag = 0;
  // The number the node's background results come back with.
  uint64_t Id() const { return fId; }

  TKivSelectionState CheckState() const { return fCheckState; }
  // Fires the tree's check-state event.
  void SetCheckState(TKivSelectionState pState);
  bool Checked() const { return fCheckState == TKivSelectionState::ssChecked; }
  // Adds the item to or removes it from the link's selection list.
  void SetChecked(bool pValue);

  Ref<ICancellationToken> CancellationToken() const { return fCancellationToken; }
  // The current background item of the node; a new one ends the old one.
  void SetWorkItem(const Ref<TBasicWorkItem>& pItem);
  void AddCheckWorkItem(const Ref<TBasicWorkItem>& pItem);
  bool CanRename() const;
  // Renames the item; false when the shell refused. The node may be gone when this returns
  // (pAlive says so).
  bool Rename(const std::string& pNewName, const std::shared_ptr<bool>& pAlive);
  std::shared_ptr<bool> AliveToken() const { return fAlive; }
  // The background listing of a slow folder; ended with the node.
  void SetListingItem(const Ref<IWorkItem>& pItem);

private:
  friend class TKivShellTree;
  TKivShellTree* fTree;
  PVirtualNode fRow = nullptr;
  Ref<IItemIdList> fAbsoluteItemIdList;
  Ref<IItemIdList> fRelativeItemIdList;
  TKivShellItemFlags fFlags;
  std::string fCaption;
  TKivSelectionState fCheckState = TKivSelectionState::ssUnused;
  Ref<ICancellationToken> fCancellationToken;
  Ref<TBasicWorkItem> fWorkItem;
  std::vector<Ref<TBasicWorkItem>> fCheckWorkItems;
  Ref<IWorkItem> fListingItem;
  uint64_t fId;
  std::shared_ptr<bool> fAlive;
};

// The icon indices, whether the item has sub-folders and whether the file system compresses or
// encrypts it, found on a worker.
class TShellTreeNodeWorkItem : public TIconWorkItem {
public:
  TShellTreeNodeWorkItem(Ref<IItemIdList> pItem, TKivIconTypes pTypes, IIconViewer* pViewer, bool pFileSystemOnly,
                         uint64_t pTag, Ref<ICancellationIndicator> pCancel);
  void DoWork() override;
  bool HasSubFolders() const { return fHasSubFolders; }
  bool Compressed() const { return fCompressed; }
  bool Encrypted() const { return fEncrypted; }

private:
  Ref<IItemIdList> fItem;
  bool fHasSubFolders = false;
  bool fCompressed = false;
  bool fEncrypted = false;
  bool fFileSystemOnly;
};

class TKivShellTree : public TVirtualStringTreeEx,
                      public virtual IKivShellControl,
                      public virtual IKivSupportsFilter,
                      public virtual IIconViewer,
                      public virtual ICheckBoxViewer {
public:
  using TOnAddNode = std::function<void(TKivShellTree& pSender, TKivShellTreeNode& pNode, const std::string& pPath,
                                        bool& pCanAdd)>;
  using TOnUpdatedFolder = std::function<void(TKivShellTree& pSender, TKivShellTreeNode& pNode)>;
  using TOnOperation = std::function<void(TKivShellTree& pSender, TKivShellOperations pOperations,
                                          const std::vector<std::string>& pFiles, const std::string& pDestination)>;
  using TOnCheckStateChanged =
      std::function<void(TKivShellTree& pSender, TKivShellTreeNode& pNode, TKivSelectionState pState)>;
  using TOnSelectionChanged = std::function<void(TKivShellTree& pSender, const Ref<IItemIdList>& pItem)>;

  static constexpr int32_t MaxComparedChildren = 500;
  static constexpr int32_t AutoExpandDelayMs = 2000;
  static constexpr int32_t UnpinRefreshDelayMs = 300;

  explicit TKivShellTree(QWidget* pParent = nullptr);
  ~TKivShellTree() override;

  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  static std::string Version();

  // ---- Roots ----
  TMultipleRoots GetMultipleRoots() const { return fMultipleRoots; }
  void SetMultipleRoots(TMultipleRoots pValue);
  TKivShellFolder GetRootedAt() const;
  void SetRootedAt(TKivShellFolder pValue);
  std::string GetRootedAtFileSystemFolder() const { return fRootedAtFileSystemFolder; }
  // ECorvanelError for a file or a missing folder.
  void SetRootedAtFileSystemFolder(const std::string& pPath);
  bool GetSingleSpacedRoots() const { return fSingleSpacedRoots; }
  void SetSingleSpacedRoots(bool pValue);
  void CreateRoots();
  void ClearRoots();
  TKivShellTreeNode* AddRoot(const Ref<IItemIdList>& pAbsoluteItemIdList, bool pExpand);
  TKivShellTreeNode* AddHiddenItem(const std::string& pPath);

  // ---- Nodes ----
  TKivShellTreeNode* ShellNode(PVirtualNode pRow) const;
  TKivShellTreeNode* RootNode() const;
  std::vector<TKivShellTreeNode*> TopLevelNodes() const;
  std::vector<TKivShellTreeNode*> ChildrenOf(TKivShellTreeNode* pNode) const;
  using TVirtualStringTreeEx::SetSelected;
  // Lists the children first when the node has none yet.
  void Expand(TKivShellTreeNode* pNode);
  void Collapse(TKivShellTreeNode* pNode);
  bool IsExpanded(TKivShellTreeNode* pNode) const;
  void DeleteShellNode(TKivShellTreeNode* pNode);
  void RefreshNode(TKivShellTreeNode* pNode, bool pRecursive, bool pFullRefresh);
  void Resort(TKivShellTreeNode* pNode);
  bool SelectSubFolder(const std::string& pFolderName);
  TKivShellTreeNode* GetNodeAt(int pX, int pY) const;
  TKivShellFolder IsSpecialObject(TKivShellTreeNode* pNode) const;
  bool IsValidNode(TKivShellTreeNode* pNode) const;
  // Every node the tree holds now.
  size_t NodeCount() const { return fNodesById.size(); }

  // ---- Navigation ----
  // The modes: 0 select, 1 refresh the node (or its deepest loaded ancestor), 2 refresh for check
  // boxes, 3 refresh the parent, 4 delete, 5 add a created item, 6 add, 7 look up.
  TKivShellTreeNode* GotoFolderIdList(const Ref<IItemIdList>& pItem, uint8_t pMode);
  TKivShellTreeNode* Selected() const;
  void SetSelected(TKivShellTreeNode* pNode);
  Ref<IItemIdList> SelectedItemIdList() const;
  void SetSelectedItemIdList(const Ref<IItemIdList>& pItem);
  std::string SelectedFolder() const;
  void SetSelectedFolder(const std::string& pPath);
  TKivShellFolder GetSpecialFolder() const;
  void SetSpecialFolder(TKivShellFolder pFolder);
  void MoveInHistory(int32_t pDelta);
  bool IsMovePossible(int32_t pDelta);
  Ref<IKivShellHistory> History() const { return fHistory; }
  bool GetExpandOnSelected() const { return fExpandOnSelected; }
  void SetExpandOnSelected(bool pValue) { fExpandOnSelected = pValue; }

  // ---- Show options, filter ----
  TKivShellShowOptions GetShowOptions() const { return fShowOptions; }
  void SetShowOptions(TKivShellShowOptions pValue);
  void SetShowOption(TKivShellShowOption pOption, bool pOn);
  bool GetShowFiles() const { return fShowOptions.Contains(TKivShellShowOption::soShowFiles); }
  void SetShowFiles(bool pValue);
  bool GetHideZips() const { return fShowOptions.Contains(TKivShellShowOption::soHideZips); }
  void SetHideZips(bool pValue) { SetShowOption(TKivShellShowOption::soHideZips, pValue); }
  bool GetFileSystemOnly() const { return fCorvanel.FileSystemOnly; }
  void SetFileSystemOnly(bool pValue);
  std::string GetFilter() const { return fCorvanel.Filter(); }
  void SetFilter(const std::string& pFilter);
  bool GetShowOverlayIcons() const { return fShowOverlayIcons; }
  void SetShowOverlayIcons(bool pValue);

  // ---- Check boxes (with a shell link) ----
  bool GetCheckboxes() const { return fCheckBoxes; }
  void SetCheckboxes(bool pValue);
  // The pictures the check boxes are drawn with; null without check boxes.
  const TKivSelectionStateImageList* StateImages() const { return fStateImages.get(); }
  void ToggleCheck(TKivShellTreeNode* pNode);
  void UpdateCheckBoxes(TKivShellTreeNode* pNode);
  void UpdateParentCheckStates(TKivShellTreeNode* pNode);
  TKivSelectionState GetItemSelectionState(TKivShellTreeNode* pNode) const;

  // ---- Commands, rename ----
  bool InvokeCommandOnSelected(const TShellCommand& pCommand, TCommandSource pSource = TCommandSource::Call);
  bool HasSelection() const { return Selected() != nullptr; }
  // The new folder's node; EInvalidArgument for an empty or invalid parent.
  TKivShellTreeNode* CreateDir(const std::string& pPath, const std::string& pFolderName, bool pEditMode);
  void EditSelected();
  void SetRenaming(bool pValue);
  bool IsRenaming() const { return fIsRenaming > 0; }
  void ClearCutMarks();
  bool GetReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool pValue) { fReadOnly = pValue; }
  // The shell's verbs of the selected node with the application's own entries; the verb chosen.
  std::string ShowContextMenu(const QPoint& pGlobal);
  void DoOnContextMenuSelect(const std::string& pVerb, bool& pExecute);
  void DoOperation(TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                   const std::string& pDestination);

  // ---- Refresh ----
  bool GetAutomaticRefresh() const { return fAutomaticRefresh; }
  void SetAutomaticRefresh(bool pValue);
  void Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>& pItem) override;
  void FullRefresh();
  void SmartRefresh();
  void ChangeNotification(TNotificationEvent pEvent, const Ref<IItemIdList>& pFirst, const Ref<IItemIdList>& pSecond);
  // The end of a slow folder's background listing: its children sorted.
  void Populated(TKivShellTreeNode* pNode);

  // ---- Drag and drop ----
  bool GetOleDragDrop() const { return fOleDragDrop; }
  void SetOleDragDrop(bool pValue);
  TKivDropEffect GetCopyMode() const { return fCopyMode; }
  void SetCopyMode(TKivDropEffect pValue) { fCopyMode = pValue; }
  TKivDropEffects GetAllowedDropEffects() const { return fAllowedDropEffects; }
  void SetAllowedDropEffects(TKivDropEffects pValue);
  // Copies or moves the files into the node's folder as a drop does; the effect done (0 none,
  // 1 copy, 2 move).
  uint32_t DropFiles(TKivShellTreeNode* pTarget, const std::vector<std::string>& pFiles, uint32_t pEffect);

  // ---- Shell link ----
  void SetShellLink(TKivShellLink* pLink) override;
  TKivShellLink* GetShellLink() override { return fShellLink; }
  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override;
  void LinkedFileChanged(const Ref<IItemIdList>& pFolder, const Ref<IItemIdList>& pFile) override;
  void SelectAll() override {}
  bool GoUp() override;
  void LinkedFilterChanged(const std::string& pFilter) override { SetFilter(pFilter); }

  // ---- Viewers of the background items ----
  void SetIconIndex(int32_t pIconIndex, TKivIconType pKind, uint64_t pTag) override;
  void SetCheckBoxState(TCheckBoxWorkItem& pItem) override;

  // ---- Events ----
  TOnAddNode OnAddFolder;
  TOnUpdatedFolder OnUpdatedFolder;
  TOnOperation OnOperation;
  TOnCheckStateChanged OnTreeNodeCheckStateChanged;
  TOnSelectionChanged OnSelectionChanged2;
  std::function<void(TKivShellTree& pSender, TKivShellTreeNode& pNode)> OnEditCanceled;
  std::function<void(const std::string& pVerb, bool& pExecute)> OnContextMenuSelect;
  TBeforeCommandFunc OnBeforeCommand;

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  // The one column is as wide as the view or, when deep rows need more, as they need.
  void updateGeometries() override;

private:
  friend class TKivShellTreeNode;
  TKivShellTreeNode* NewShellNode(PVirtualNode pParentRow, const Ref<IItemIdList>& pItem, TKivShellItemFlags pFlags,
                                  const std::string& pCaption);
  TKivShellTreeNode* AddNode(TKivShellTreeNode* pParent, TCorvanel& pBrowser, TKivShellItemFlags pFlags);
  bool CanAddItem(TKivShellTreeNode* pParent, TCorvanel& pBrowser, TKivShellItemFlags pFlags);
  bool DoAddFolder(TKivShellTreeNode* pNode);
  void AddGapNode();
  std::string GetNodeText(TCorvanel& pBrowser) const;
  TKivShellTreeNode* FindChildNode(const Ref<IItemIdList>& pItem, TKivShellTreeNode* pParent) const;
  uint32_t PopulateRow(PVirtualNode pRow);
  void UpdateNode(TKivShellTreeNode* pNode, bool pWithDetails);
  void RequestCheckState(TKivShellTreeNode* pNode);
  TKivSelectionState RootCheckState(TKivShellTreeNode* pNode) const;
  void ApplyCheckState(TKivShellTreeNode* pNode, TKivSelectionState pState);
  void DoCheckStateChanged(TKivShellTreeNode* pNode, TKivSelectionState pState);
  void SelectionChanged();
  void NotifyCurrentFolder(TKivShellTreeNode* pNode);
  bool DoBeforeCommand(const TShellCommand& pCommand, const Ref<IItemIdList>& pItem,
                       TCommandSource pSource = TCommandSource::Call);
  void WatchFolder(TKivShellTreeNode* pNode);
  void ApplyAutomaticRefresh();
  void ForgetNode(TKivShellTreeNode* pNode);
  bool CanNavigate(const Ref<IItemIdList>& pItem);
  void RenameEdited(TKivShellTreeNode* pNode, const std::string& pText);
  QIcon NodeIcon(TKivShellTreeNode* pNode);

  TCorvanel fCorvanel;
  Ref<TKivShellChangeNotifier> fShellChangeNotifier;
  Ref<ICancellationToken> fCancellationToken;
  TNotificationEvents fNotificationEvents;
  bool fAutomaticRefresh = true;
  TKivShellLink* fShellLink = nullptr;
  Ref<IKivShellHistory> fHistory;
  std::vector<Ref<IItemIdList>> fRoots;
  Ref<IItemIdList> fFirstLevelRoot;
  std::string fRootedAtFileSystemFolder;
  TMultipleRoots fMultipleRoots = TMultipleRoots::mrAuto;
  bool fSingleSpacedRoots = false;
  TKivShellShowOptions fShowOptions;
  bool fShowOverlayIcons = true;
  bool fCheckBoxes = false;
  std::unique_ptr<TKivSelectionStateImageList> fStateImages;
  bool fExpandOnSelected = false;
  bool fIsMoving = false;
  int32_t fIsRenaming = 0;
  bool fReadOnly = false;
  bool fDestroying = false;
  bool fOleDragDrop = true;
  TKivDropEffect fCopyMode = TKivDropEffect::deDefault;
  TKivDropEffects fAllowedDropEffects{TKivDropEffect::deDefault};
  Ref<IItemIdList> fInitialSelection;
  Ref<IItemIdList> fLastNotified;
  std::unordered_map<uint64_t, TKivShellTreeNode*> fNodesById;
  // The drop node under a drag and the timer that expands it.
  QPointer<QTimer> fAutoExpandTimer;
  uint64_t fDropNodeId = 0;
  bool fRootsBuilt = false;
  bool fApplyingCheck = false;
  // What the check-box items read: a copy of the link's list, made again after each change.
  std::shared_ptr<const TKivSelectionList> fCheckSnapshot;
};

} // namespace kiv
