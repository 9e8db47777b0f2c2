// The thumbnail of an item (or its icon when it has none), made on a worker at the control's
// inner size and drawn as the image controls draw; a newer request drops an older one's result.
#pragma once

#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.ImageControls.h"
#include "shell/namespace/KivItemIdList.h"

#include <functional>
#include <string>

namespace kiv {

enum class TKivThumbnailStage : uint8_t { starting, running, ending };

class TKivThumbnailImage : public TCustomKivImageFromImageList {
public:
  explicit TKivThumbnailImage(QWidget* pParent = nullptr);
  ~TKivThumbnailImage() override;

  static const char* Version();

  std::string Path() const;
  // The same path changes nothing; an empty one clears the control.
  void SetPath(const std::string& pPath);
  Ref<IItemIdList> AbsoluteItemIdList() const { return fItemIdList; }
  void SetAbsoluteItemIdList(Ref<IItemIdList> pValue);
  bool IconInstead = true;
  // Stage and percentage (0 starting, 50 running, 100 ending).
  std::function<void(TKivThumbnailImage* Sender, TKivThumbnailStage Stage, int Percent)> OnProgress;

  void Clear();
  bool IsEmpty() const { return fImages.Count() == 0; }
  // The size the last request asked for.
  QSize RequestedSize() const { return fRequested; }
  void RequestThumbnail();

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  void DoProgress(TKivThumbnailStage pStage);
  void ThumbnailLoaded(const QPixmap& pPicture);

  Ref<IItemIdList> fItemIdList;
  TKivPixmapList fImages;
  QSize fRequested;
  CancellationToken fCancellationToken;
};

} // namespace kiv
