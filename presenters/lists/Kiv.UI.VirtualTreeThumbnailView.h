// The rows of a list as square tiles with a picture and a caption. The list's tree stays the
// model: the tiles show its top-level rows, share its selection and pass the keys they do not use
// on to it. Pictures come from the desktop's thumbnail cache, read on a worker, else the row's
// icon; a mode change or a change of the rows drops them and they are read again when painted.
#pragma once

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

  // For the tile painter.
  void PaintTile(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex);

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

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

  TVirtualStringTreeEx* fTree;
  TThumbnailMode fThumbnailMode = TThumbnailMode::disabled;
  std::unordered_map<PVirtualNode, TEntry> fThumbnailCache;
  CancellationToken fCancellationToken;
  uint64_t fGeneration = 0;
  std::shared_ptr<TDelivery> fDelivery;
  std::unique_ptr<TRenameCaption> fRenamer;
  std::pair<Qt::ScrollBarPolicy, Qt::ScrollBarPolicy> fTreeScrollBars{Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded};
};

} // namespace kiv
