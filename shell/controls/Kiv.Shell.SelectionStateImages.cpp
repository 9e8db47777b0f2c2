/*
 * Paints the five check-box pictures once, in the constructor, by letting the owner's style draw
 * its indicator into transparent pixmaps that are indexed by the state's enum value. Pixel ratio,
 * dpi and style are kept from the same moment, and IsStaleFor compares them with the owner later.
 * Nothing is redrawn in place, so a stale list is replaced by constructing another.
 */
#include "shell/controls/Kiv.Shell.SelectionStateImages.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kiv {

TKivSelectionStateImageList::TKivSelectionStateImageList(const QWidget& pOwner, int pRightMargin)
    : fPixelRatio(pOwner.devicePixelRatioF()), fDpi(pOwner.logicalDpiY()), fStyle(pOwner.style()) {
  QStyle* style = pOwner.style();
  const int side = std::max(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &pOwner),
                            style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &pOwner));
  // The margin scales from 96 dpi to the owner's: 4 at 144 dpi gives 4 * 144 / 96 = 6. A negative
  // margin counts as 0.
  const int margin = static_cast<int>(std::lround(std::max(0, pRightMargin) * fDpi / 96.0));
  fSize = QSize(side + margin, side);
  auto blank = [&] {
    QPixmap picture(fSize * fPixelRatio);
    picture.setDevicePixelRatio(fPixelRatio);
    picture.fill(Qt::transparent);
    return picture;
  };
  fImages[static_cast<size_t>(TKivSelectionState::ssUnused)] = blank();
  auto box = [&](TKivSelectionState pState, bool pChecked, bool pEnabled) {
    QPixmap picture = blank();
    QPainter painter(&picture);
    QStyleOptionButton option;
    option.initFrom(&pOwner);
    option.rect = QRect(0, 0, side, side);
    // initFrom copies the owner's momentary state; focus, hover and enabled are taken out so that
    // the pictures depend on the arguments alone.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
    option.state |= pChecked ? QStyle::State_On : QStyle::State_Off;
    if (pEnabled) option.state |= QStyle::State_Enabled;
    // Drawn with the inactive colours where the box cannot be changed.
    option.palette.setCurrentColorGroup(pEnabled ? QPalette::Active : QPalette::Disabled);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &pOwner);
    fImages[static_cast<size_t>(pState)] = picture;
  };
  box(TKivSelectionState::ssDisabled, false, false);
  box(TKivSelectionState::ssChecked, true, true);
  box(TKivSelectionState::ssUnChecked, false, true);
  box(TKivSelectionState::ssGrayed, true, false);
}

bool TKivSelectionStateImageList::IsStaleFor(const QWidget& pOwner) const {
  // The style is compared by address only and is not dereferenced here.
  return pOwner.devicePixelRatioF() != fPixelRatio || pOwner.logicalDpiY() != fDpi || pOwner.style() != fStyle;
}

} // namespace kiv
