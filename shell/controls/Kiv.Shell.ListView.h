// The base of the program's lists of files, folders and drives: a virtual tree in report form
// whose rows are plain records (one per file or drive) and whose columns are bound to shell
// columns. It owns what all these lists share: columns shown and hidden through the header menu
// with their widths remembered per folder kind, check boxes in four modes (the shell link's
// selection list in one of them), sorting with the header's arrows, rename in place through the
// item's own rename, the context menu, dragging out as a file list and dropping in with one
// effect, icons, thumbnails and a row height of its own. Descendants fill the rows. Main thread
// only; background work (thumbnails) carries the view's cancellation token.
#pragma once

#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace kiv {

class ICancellationToken;
class TKivSelectionList;
class TKivSelectionStateImageList;

enum class TKivCheckMode : uint8_t { None, Simple, SelectionList, AutoCheckSelect };
enum class TKivIconSize : uint8_t { Small, Large, ExtraLarge, Jumbo };
enum class TKivListItemAction : uint8_t { shiPathCheckSucceeded, shiPathCheckFailed, shiDataLoaded };
enum class TSortStage : uint8_t { ssBeforeSort, ssAfterSort };
enum class TKivShellColumnChange : uint8_t { scAdded, scRemoved };

// One row. Descendants derive their own rows from it; the view owns them (no object per row
// beyond this record).
struct TKivCheckableListItem {
  virtual ~TKivCheckableListItem() = default;

  std::string Path;
  std::string Caption;
  // The texts of the columns after the first, by column index (index 0 unused).
  std::vector<std::string> SubItems;
  TKivSelectionState CheckState = TKivSelectionState::ssUnused;
  int32_t ImageIndex = -1;
  TKivIconOverlay Overlay = TKivIconOverlay::ovNone;
  // Index into the view's thumbnails; -1 none yet, -2 asked for.
  int32_t ThumbnailIndex = -1;
  // The icon and overlay of the item's content were asked for in the background.
  bool IconRequested = false;
  // Names the row to the background work that answers for it (0 none asked yet).
  uint64_t WorkTag = 0;
  bool SubItemsFilled = false;
  // Drawn in the disabled text colour.
  bool Greyed = false;
  PVirtualNode Node = nullptr;
};

// A list column bound to a shell column (or one of the program's own: ShellIndex -1).
struct TKivShellListColumn {
  TShellColumnId Id;
  std::string Title;
  int DefaultWidth = 100;
  TVTAlignment Alignment = TVTAlignment::taLeftJustify;
  int ShellIndex = -1;
  // Shown while the folder kind remembers nothing of it.
  bool VisibleByDefault = true;
};

class TKivBaseShellListView : public TVirtualStringTreeEx {
public:
  explicit TKivBaseShellListView(QWidget* pParent = nullptr);
  ~TKivBaseShellListView() override;

  // ---- Rows ------------------------------------------------------------------------------------
  // Takes the row; the node is made and returned.
  PVirtualNode AddItem(std::unique_ptr<TKivCheckableListItem> pItem);
  void DeleteItem(TKivCheckableListItem* pItem);
  void ClearItems();
  TKivCheckableListItem* ItemOf(PVirtualNode pNode) const;
  // In the order shown.
  std::vector<TKivCheckableListItem*> Items() const;
  std::vector<TKivCheckableListItem*> SelectedItems() const;
  TKivCheckableListItem* FindItem(const std::string& pPath) const;
  int ItemCount() const { return static_cast<int>(GetRootNodeCount()); }
  bool IsEmpty() const { return ItemCount() == 0; }
  // The row's texts changed.
  void InvalidateItem(TKivCheckableListItem* pItem);

  // ---- Columns ---------------------------------------------------------------------------------
  int AddShellColumn(const TKivShellListColumn& pColumn);
  const TKivShellListColumn& ShellColumn(int pIndex) const { return fShellColumns.at(static_cast<size_t>(pIndex)); }
  int ShellColumnCount() const { return static_cast<int>(fShellColumns.size()); }
  // The column index of an id; -1 when the list has no such column.
  int ColumnOf(const TShellColumnId& pId) const;
  bool IsColumnVisible(const TShellColumnId& pId) const;
  std::vector<TShellColumnId> GetVisibleColumns() const;
  // The position, or -1 when the list has no such column.
  int ShowShellColumn(const TShellColumnId& pId);
  // -1 hidden, -2 refused (the Name column), -3 nothing to hide.
  int HideShellColumn(const TShellColumnId& pId);
  int SetColumnVisibility(const TShellColumnId& pId, bool pVisible);
  // The folder kind whose column memory the columns follow: the current kind's widths and
  // hidden columns are kept, the new kind's are applied.
  TKivShellFolder FolderKind() const noexcept { return fFolderKind; }
  void SetFolderKind(TKivShellFolder pKind);
  // Remembers the shown widths and hidden columns for the current kind.
  void StoreColumnWidths();
  // Forgets what the current kind remembered.
  void ResetColumnWidths();
  // The widest spare width goes to this column (-1 none).
  int GetAutoSizeColumn() const noexcept { return fAutoSizeColumn; }
  void SetAutoSizeColumn(int pColumn);
  void FitAutoSizeColumn();
  // The header's menu: an entry per column, hidden ones too, then the tree's header actions. The caller owns it.
  virtual QMenu* BuildHeaderMenu(QWidget* pParent);
  // The column chooser of the header menu's "Additional..." entry: every column the list can
  // show, ticked when shown; OK shows and hides them. True when confirmed.
  bool ShowColumnSelectionDialog();
  bool ShowHeaderContextMenu = true;
  std::function<void(TKivBaseShellListView& pView, const TShellColumnId& pId, TKivShellColumnChange pChange, bool& pAllow)>
      OnBeforeShellColumnChanged;
  std::function<void(TKivBaseShellListView& pView, const TShellColumnId& pId, TKivShellColumnChange pChange)>
      OnAfterShellColumnChanged;

  // ---- Check boxes -----------------------------------------------------------------------------
  TKivCheckMode GetCheckMode() const noexcept { return fCheckMode; }
  void SetCheckMode(TKivCheckMode pMode);
  bool GetCheckboxes() const noexcept { return fCheckBoxes; }
  void SetCheckboxes(bool pValue);
  // The pictures the check boxes are drawn with; null without check boxes.
  const TKivSelectionStateImageList* StateImages() const;
  // The selection list that check mode SelectionList reads and changes (not owned).
  void SetSelectionList(TKivSelectionList* pList);
  TKivSelectionList* SelectionList() const noexcept { return fSelectionList; }
  TKivSelectionState GetCheckState(const TKivCheckableListItem& pItem) const { return pItem.CheckState; }
  void SetItemChecked(TKivCheckableListItem& pItem, bool pChecked);
  bool IsChecked(const TKivCheckableListItem& pItem) const {
    return pItem.CheckState == TKivSelectionState::ssChecked || pItem.CheckState == TKivSelectionState::ssGrayed;
  }
  void ToggleItemCheck(TKivCheckableListItem& pItem);
  // The selected rows (or all) get the state.
  void SetItemsChecked(bool pChecked, bool pSelectedOnly);
  std::vector<std::string> CheckedPaths() const;
  // The states of all rows read again from the selection list.
  void RefreshCheckStates();
  std::function<void(TKivBaseShellListView& pView, TKivCheckableListItem& pItem, TKivSelectionState pState)>
      OnCheckStateChanged;

  // ---- Sorting ---------------------------------------------------------------------------------
  // By column index; -1 unsorted.
  int SortColumn() const noexcept { return GetSortColumn(); }
  TShellColumnId SortedBy() const;
  void SetSortColumn(int pColumn);
  bool ReverseSortOrder() const noexcept { return GetSortDirection() == TSortDirection::sdDescending; }
  void SetReverseSortOrder(bool pValue);
  void DoSort();
  std::function<void(TKivBaseShellListView& pView, TSortStage pStage)> OnSort;

  // ---- Rename, context menu, drag and drop -----------------------------------------------------
  bool GetReadOnly() const noexcept { return fReadOnly; }
  virtual void SetReadOnly(bool pValue);
  // Opens the editor on the row's caption (the name without its extension selected).
  void EditCaption(TKivCheckableListItem* pItem);
  // Renames the row's file; false (the caption kept, the reason in pError) when refused.
  bool RenameItem(TKivCheckableListItem& pItem, const std::string& pNewName, std::string& pError);
  // What the editor pre-selects of a name: up to its last dot unless that is the first character.
  static std::pair<int, int> NameSelection(const std::string& pName);
  // Shows the menu of the rows at a screen point (the keyboard's at (1, 1) without selection);
  // the chosen entry's text, empty when none.
  virtual std::string ShowContextMenu(const QPoint& pGlobalPoint);
  // Replaces the menu shown (tests, descendants); answers like ShowContextMenu.
  std::function<std::string(TKivBaseShellListView& pView, const QPoint& pGlobalPoint)> OnContextMenu;
  // What a drag of the rows carries: text/uri-list, the file managers' marker (cut for a move)
  // and the paths as text.
  static void FillFileListData(QMimeData& pData, const std::vector<std::string>& pPaths, TKivDropEffect pEffect);
  // The local files a drag carries.
  static std::vector<std::string> LocalFilesOf(const QMimeData* pData);
  static Qt::DropAction QtDropAction(TKivDropEffect pEffect);
  // The selected rows' files on the clipboard, copied or cut.
  void CopySelectionToClipboard(bool pCut);
  TKivDropEffects GetAllowedDragEffects() const noexcept { return fAllowedDragEffects; }
  void SetAllowedDragEffects(TKivDropEffects pEffects) { AssignDropEffects(fAllowedDragEffects, pEffects); }
  TKivDropEffects GetAllowedDropEffects() const noexcept { return fAllowedDropEffects; }
  void SetAllowedDropEffects(TKivDropEffects pEffects) { AssignDropEffects(fAllowedDropEffects, pEffects); }
  bool GetOleDragDrop() const noexcept { return fOleDragDrop; }
  void SetOleDragDrop(bool pValue);
  // The one effect a drop has: the keys' (Ctrl copy, Shift move, both link), else the first
  // allowed of copy and move; with the right button the user's choice of Move, Copy, Link and
  // Cancel (deNone).
  TKivDropEffect DropEffectFor(Qt::KeyboardModifiers pModifiers, Qt::MouseButtons pButtons);
  // Asks which effect a right-button drop has; tests answer instead of the menu.
  static void SetDropMenuChooser(std::function<TKivDropEffect(const std::vector<TKivDropEffect>& pOffered)> pChooser);
  // A drop of files with its effect on a row (null: the list); descendants act on it.
  std::function<void(TKivBaseShellListView& pView, const std::vector<std::string>& pFiles, TKivDropEffect pEffect,
                     TKivCheckableListItem* pTarget)>
      OnDropFiles;
  std::function<void(TKivBaseShellListView& pView, TKivShellOperations pOperations,
                     const std::vector<std::string>& pFiles, const std::string& pDestination)>
      OnOperation;

  // ---- Icons, thumbnails and row height --------------------------------------------------------
  TKivIconSize GetIconSize() const noexcept { return fIconSize; }
  void SetIconSize(TKivIconSize pSize);
  bool GetThumbnails() const noexcept { return fThumbnails; }
  void SetThumbnails(bool pValue);
  int ThumbnailWidth() const noexcept { return fThumbnailWidth; }
  int ThumbnailHeight() const noexcept { return fThumbnailHeight; }
  void SetThumbnailSize(int pWidth, int pHeight);
  // Frame colour of thumbnails; an invalid colour draws none.
  void SetThumbnailBorderColor(QColor pColor) { fThumbnailBorderColor = pColor; }
  // Stores a picture for the row: a lower one keeps its bottom edge, a narrower one is centred,
  // the rest in the window colour.
  void SetThumbnailBitmap(const QImage& pImage, TKivCheckableListItem& pItem);
  // The row's thumbnail as shown; null without one.
  QPixmap ThumbnailOf(const TKivCheckableListItem& pItem) const;
  std::function<void(TKivBaseShellListView& pView, TKivCheckableListItem& pItem, QImage& pImage)> OnThumbnailUpdated;
  void SetItemIcon(int32_t pIconIndex, int pKind, TKivCheckableListItem& pItem);
  // 0: the style's row height; else that many pixels (at 96 DPI).
  int GetLineHeight() const noexcept { return fLineHeight; }
  void SetLineHeight(int pHeight);
  std::string GetEmptyText() const { return GetEmptyListMessage(); }
  void SetEmptyText(const std::string& pText) { SetEmptyListMessage(pText); }

  // ---- Refresh and pending work ----------------------------------------------------------------
  // The token every piece of background work for the current rows carries.
  Ref<ICancellationToken> Token() const { return fToken; }
  // Cancels the pending work and starts a new token.
  void RenewCancellationToken();
  virtual void FullRefresh();
  virtual void SmartRefresh() {}
  std::function<void(TKivBaseShellListView& pView, TKivCheckableListItem& pItem, TKivListItemAction pAction)>
      OnListItemAction;
  // Reported 200 ms after the selection settles.
  std::function<void(TKivBaseShellListView& pView)> OnSelectionSettled;

protected:
  // Shows the shell's menu entries at pGlobalPoint; the index of the one chosen, none when the
  // menu was closed without a choice.
  std::optional<size_t> ShowMenuEntries(const TKivMenu& pMenu, const QPoint& pGlobalPoint, const char* pObjectName);
  // The columns a descendant starts with.
  virtual void CreateDefaultColumns() {}
  // The text of a cell after the first; the base asks the shell for the column of the row's path.
  virtual std::string CellText(TKivCheckableListItem& pItem, int pColumn);
  // Fills the row's texts (all columns for -1).
  virtual void FillSubItems(TKivCheckableListItem& pItem, int pColumn);
  // Negative, 0 or positive for the ascending order of a column.
  virtual int CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn);
  virtual QIcon ItemIcon(TKivCheckableListItem& pItem);
  void DoListItemAction(TKivCheckableListItem& pItem, TKivListItemAction pAction);
  void DoOperation(TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                   const std::string& pDestination);

  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;

  void ApplyColumnMemory();
  void RequestThumbnail(TKivCheckableListItem& pItem);
  void RequestIcon(TKivCheckableListItem& pItem);
  void ThumbnailArrived(TKivCheckableListItem& pItem, const std::string& pPng);
  void IconArrived(TKivCheckableListItem& pItem, int32_t pIconIndex, bool pOverlay);
  void ApplyRowHeight();
  void CheckStateOfItemChanged(TKivCheckableListItem& pItem, TKivSelectionState pState);
  void SetItemCheckState(TKivCheckableListItem& pItem, TKivSelectionState pState);

  std::vector<TKivShellListColumn> fShellColumns;
  TKivShellFolder fFolderKind;
  int fAutoSizeColumn = -1;
  bool fCheckBoxes = false;
  TKivCheckMode fCheckMode = TKivCheckMode::None;
  TKivSelectionList* fSelectionList = nullptr;
  bool fReadOnly = false;
  bool fOleDragDrop = true;
  TKivDropEffects fAllowedDragEffects{TKivDropEffect::deDefault};
  TKivDropEffects fAllowedDropEffects{TKivDropEffect::deDefault};
  TKivIconSize fIconSize = TKivIconSize::Small;
  bool fThumbnails = false;
  int fThumbnailWidth = 96;
  int fThumbnailHeight = 96;
  QColor fThumbnailBorderColor;
  int fLineHeight = 0;
  Ref<ICancellationToken> fToken;
};

} // namespace kiv
