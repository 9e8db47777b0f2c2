// The check-box pictures of the shell lists and the folder tree, one per selection state in the
// order of TKivSelectionState: none, unchecked disabled, checked, unchecked, checked disabled,
// drawn by the owner's style at the owner's pixel density. A state that cannot be changed (a
// folder that only holds checked items) thus looks inactive. Main thread only.
#pragma once

#include "shell/namespace/Kiv.Shell.Controls.Types.h"

#include <QPixmap>
#include <QSize>

#include <array>

class QWidget;

namespace kiv {

class TKivSelectionStateImageList {
public:
  static constexpr int Count = 5;

  // The pictures are as high as the style's check box; pRightMargin (96-dpi pixels) is left empty
  // on their right.
  explicit TKivSelectionStateImageList(const QWidget& pOwner, int pRightMargin = 0);

  // In device-independent pixels.
  QSize ImageSize() const noexcept { return fSize; }
  const QPixmap& Image(TKivSelectionState pState) const { return fImages[static_cast<size_t>(pState)]; }
  // Whether the owner's style or pixel density no longer match the pictures (they are then made again).
  bool IsStaleFor(const QWidget& pOwner) const;

private:
  std::array<QPixmap, Count> fImages;
  QSize fSize;
  qreal fPixelRatio = 1;
  int fDpi = 96;
  const void* fStyle = nullptr;
};

} // namespace kiv
