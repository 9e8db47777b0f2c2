// The rows of a list as square tiles with a picture and a caption. The list's tree stays the
// model: the tiles show its top-level rows, share its selection and pass the keys they do not use
// on to it. Pictures come from the desktop's thumbnail cache, read on a worker, else the row's
// icon; a mode change or a change of the rows drops them and they are read again when painted.
// With the window's drag manager the tiles are dragged as the rows are (file URLs for other
// programs) and a folder's tile takes drops, which copy into it. A search list's tiles mark the
// parts of their captions that its search matched.
#pragma once

#include "export/ui/Kiv.UI.Highlighting.h"
#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QImage>
#include <QListView>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>

namespace kiv {

class TRenameCaption;

class TVirtualThumbnailView : public QListView {
public:
  enum class TThumbnailState : uint8_t { tsNone, tsPending, tsPicture, tsIcon };

  // Made over the whole of pBackupTree (its child), hidden until a mode other than disabled is set.
  explicit TVirtualThumbnailView(TVirtualStringTreeEx* pBackupTree);
  ~TVirtualThumbnailView() override;

  TThumbnailMode GetThumbnailMode() const noexcept { return fThumbnailMode; }
  void SetThumbnailMode(TThumbnailMode pMode);
  // The tile's edge at 96 dpi; 0 for disabled.
  static int CellWidth(TThumbnailMode pMode);
  // The edge of the pictures in pixels: the tile less its margins.
  int ThumbnailSize() const;
  // Drops every picture; pending reads deliver nothing.
  void ResetThumbnails();
  // The in-place rename box over the current tile (the first selected one without a current).
  void RenameCurrentSelected();
  TThumbnailState GetThumbnailState(PVirtualNode pNode) const;
  TRenameCaption* GetRenamer() const noexcept { return fRenamer.get(); }
  TVirtualStringTreeEx* GetTree() const noexcept { return fTree; }
  QRect TileRect(PVirtualNode pNode) const;
  // Where a tile draws its check box.
  QRect CheckRect(const QRect& pTile) const;

  // The file whose cached thumbnail a row shows; empty for rows without one.
  std::function<std::string(PVirtualNode pNode)> OnGetFullPath;
  // A wheel turn with Ctrl held; true when it was taken.
  std::function<bool(int pDelta)> OnMouseWheel;
  std::function<void()> OnItemDoubleClicked;
  // The user confirmed another name in the rename box.
  std::function<void(PVirtualNode pNode, const std::string& pOldName, const std::string& pNewName)> OnRename;

  // Without a drag manager the tiles take no drops. pView is the interface
  // the drag manager is told the drops of (the list's presenter); it must outlive the tiles.
  void SetDragManager(Ref<IDragManager> pDragManager, IInterface* pView);
  // The element a tile stands for as a drop target; none for tiles that take no drops.
  std::function<Ref<IInterface>(PVirtualNode pNode)> OnGetDropItem;
  // What a drag of the selected tiles carries (the rows' file URLs, for other programs as a
  // text/uri-list); none when the options allow no drags or nothing is selected. The caller owns it.
  QMimeData* CreateDragData();
  // A drag started on the tiles is running.
  bool IsDragging() const noexcept { return fIsDragging; }

  // The search registered under this presenter id gives the expression whose matches are marked.
  void SetOwnerPresenterID(const TGUID& pID) { fOwnerPresenterID = pID; }
  THighlight GetHighlighting() const noexcept { return fHighLightingMode; }
  void SetHighlighting(THighlight pValue);

  // For the tile painter.
  void PaintTile(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex);

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void startDrag(Qt::DropActions pSupportedActions) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

private:
  struct TEntry {
    TThumbnailState State = TThumbnailState::tsNone;
    QPixmap Picture;
  };
  struct TDelivery;
  void Request(PVirtualNode pNode, TEntry& pEntry);
  void Deliver(uint64_t pGeneration, PVirtualNode pNode, const QImage& pImage);
  void FollowTree();
  void ApplyCellSize();
  // Paints the caption, with the search's matches marked when highlighting is on.
  void PaintCaption(QPainter* pPainter, const QStyleOptionViewItem& pOption, PVirtualNode pNode, const QString& pText,
                    const QRect& pTextRect);
  Ref<IInterface> DropItemAt(const QPoint& pViewportPoint) const;
  // The drag over pPoint asked of the drag manager: true when it may be dropped there (a copy).
  bool DragOverAt(const QDropEvent* pEvent, const QPoint& pPoint);

  TVirtualStringTreeEx* fTree;
  TThumbnailMode fThumbnailMode = TThumbnailMode::disabled;
  std::unordered_map<PVirtualNode, TEntry> fThumbnailCache;
  CancellationToken fCancellationToken;
  uint64_t fGeneration = 0;
  std::shared_ptr<TDelivery> fDelivery;
  std::unique_ptr<TRenameCaption> fRenamer;
  Ref<IDragManager> fDragManager;
  IInterface* fDropView = nullptr;
  bool fIsDragging = false;
  THighlight fHighLightingMode = THighlight::hlNone;
  TGUID fOwnerPresenterID{};
  Ref<IHighlightProvider> fHighlightProvider;
  std::pair<Qt::ScrollBarPolicy, Qt::ScrollBarPolicy> fTreeScrollBars{Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded};
};

} // namespace kiv
