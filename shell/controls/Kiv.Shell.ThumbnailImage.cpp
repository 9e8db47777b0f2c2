/*
 * Holds at most one picture in an image list of its own, which the base class draws at index 0. A
 * new item, a resize, a show or being enabled leads to RequestThumbnail, which queues the
 * extraction on a worker and gets the result back through ThumbnailLoaded. The cancellation token
 * is reset for each queued request, and the completion tests the token it was queued with.
 */
#include "shell/controls/Kiv.Shell.ThumbnailImage.h"

#include "lib/core/Kiv.Debug.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"

#include <QPointer>
#include <QResizeEvent>

#include <memory>

namespace kiv {

TKivThumbnailImage::TKivThumbnailImage(QWidget* pParent) : TCustomKivImageFromImageList(pParent) {
  resize(64, 64);
  SetStretch(true);
  SetImageList(&fImages);
  SetImageIndex(0);
}

// The queued work holds no plain pointer to the control, so it may outlive it; cancelling tells it
// that the result is no longer wanted.
TKivThumbnailImage::~TKivThumbnailImage() { fCancellationToken.Token()->Cancel(); }

const char* TKivThumbnailImage::Version() { return "TKivThumbnailImage V12.4.2.937"; }

std::string TKivThumbnailImage::Path() const { return fItemIdList ? fItemIdList->DisplayPath() : std::string(); }

void TKivThumbnailImage::SetPath(const std::string& pPath) {
  if (pPath == Path()) return;
  SetAbsoluteItemIdList(pPath.empty() ? nullptr : TKivItemIdList::Parse(pPath));
}

void TKivThumbnailImage::SetAbsoluteItemIdList(Ref<IItemIdList> pValue) {
  // Only two equal, non-null items return early; null still goes through Clear.
  if (fItemIdList && pValue && fItemIdList->Equals(pValue, TItemIdListComparison::ilcDisplay)) return;
  fItemIdList = std::move(pValue);
  if (!fItemIdList || fItemIdList->IsInvalid()) Clear();
  else RequestThumbnail();
}

void TKivThumbnailImage::Clear() {
  // Resetting the token first keeps a result still under way from filling the emptied list again.
  fCancellationToken.Reset();
  fItemIdList = nullptr;
  fImages.Clear();
  update();
}

void TKivThumbnailImage::DoProgress(TKivThumbnailStage pStage) {
  if (OnProgress) OnProgress(this, pStage, pStage == TKivThumbnailStage::starting ? 0 : pStage == TKivThumbnailStage::running ? 50 : 100);
}

void TKivThumbnailImage::RequestThumbnail() {
  if (!isEnabled() || !isVisible()) return;
  if (!fItemIdList || fItemIdList->IsInvalid()) {
    Clear();
    DoProgress(TKivThumbnailStage::ending);
    return;
  }
  DoProgress(TKivThumbnailStage::starting);
  fRequested = QSize(std::max(1, width()), std::max(1, height()));
  fCancellationToken.Reset();
  TDebug::Log("Query Thumbnail with size " + std::to_string(fRequested.width()) + "/" + std::to_string(fRequested.height()) + ": ");
  TThumbnailOptions options;
  options.Width = fRequested.width();
  options.Height = fRequested.height();
  options.IconInstead = IconInstead;
  // The worker's callable fills this holder and the completion reads it, so both share it.
  auto bitmap = std::make_shared<std::unique_ptr<TKivBitmap>>();
  Ref<IItemIdList> item = fItemIdList;
  Ref<ICancellationToken> token = fCancellationToken.Token();
  QPointer<TKivThumbnailImage> self(this);
  TAsyncProcedure::CreateAndQueue(
      [bitmap, item, options, token] {
        *bitmap = TKivThumbnailExtractor::GetThumbnailBitmap(item, options, Ref<ICancellationIndicator>(token));
      },
      token,
      [self, bitmap, token] {
        // Tests the captured token, not the member, which may belong to a newer request by now.
        // The guarded pointer is null once the control is destroyed.
        if (!self || token->IsCancellationRequested()) return;
        QPixmap picture;
        if (*bitmap) picture.loadFromData(reinterpret_cast<const uchar*>((*bitmap)->Png.data()),
                                          static_cast<uint>((*bitmap)->Png.size()), "PNG");
        self->ThumbnailLoaded(picture);
      });
}

void TKivThumbnailImage::ThumbnailLoaded(const QPixmap& pPicture) {
  // A null picture, from no bitmap or undecodable data, leaves the list empty, and the ending
  // stage is still reported.
  fImages.Clear();
  if (!pPicture.isNull()) {
    fImages.SetImageSize(pPicture.size());
    fImages.Add(pPicture);
  }
  update();
  DoProgress(TKivThumbnailStage::ending);
}

void TKivThumbnailImage::resizeEvent(QResizeEvent* pEvent) {
  TCustomKivImageFromImageList::resizeEvent(pEvent);
  if (pEvent->size() != pEvent->oldSize() && fItemIdList) RequestThumbnail();
}

void TKivThumbnailImage::showEvent(QShowEvent* pEvent) {
  TCustomKivImageFromImageList::showEvent(pEvent);
  // fRequested starts as an invalid QSize, so an item set before the first show gets its request
  // here.
  if (fItemIdList && fRequested != size()) RequestThumbnail();
}

void TKivThumbnailImage::changeEvent(QEvent* pEvent) {
  TCustomKivImageFromImageList::changeEvent(pEvent);
  // This event also comes on disabling, hence the isEnabled test.
  if (pEvent->type() == QEvent::EnabledChange && isEnabled() && fItemIdList) RequestThumbnail();
}

} // namespace kiv
