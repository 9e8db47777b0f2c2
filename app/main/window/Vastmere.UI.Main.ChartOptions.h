// Chart choices that set several options at once, shared by the chart commands of the window and
// the Charts page of the options dialog.
#pragma once

#include "options/Vastmere.Options.h"

#include <algorithm>
#include <iterator>

namespace kiv::chart_options {

// The bar chart's grid is one choice for all its lines.
inline void SetGrid(TGlobalOptions& pOptions, bool pOn) {
  pOptions.SetChartShowGrid(pOn);
  pOptions.SetChartHorizontalGrid(pOn);
  pOptions.SetChartVerticalGrid(pOn);
}

inline bool ShowsHierarchy(const TGlobalOptions& pOptions) { return pOptions.GetTreeMapBorderWidth() > 0; }

// Folders drawn around their contents; they carry names only while the tiles do.
inline void SetHierarchy(TGlobalOptions& pOptions, TTreeMapAdditionalOptions& pSet, bool pOn) {
  using enum TTreeMapAdditionalOption;
  pOptions.SetTreeMapBorderWidth(pOn ? 1 : 0);
  pOptions.SetTreeMapCellPadding(pOn ? 3 : 0);
  if (!pOn) pSet.Exclude(tmoShowNonLeafCaptions);
  else if (pSet.Contains(tmoShowLeafCaptions)) pSet.Include(tmoShowNonLeafCaptions);
}

inline void SetLabels(const TGlobalOptions& pOptions, TTreeMapAdditionalOptions& pSet, bool pOn) {
  using enum TTreeMapAdditionalOption;
  if (!pOn) {
    pSet.Exclude(tmoShowLeafCaptions);
    pSet.Exclude(tmoShowNonLeafCaptions);
    return;
  }
  pSet.Include(tmoShowLeafCaptions);
  if (ShowsHierarchy(pOptions)) pSet.Include(tmoShowNonLeafCaptions);
}

inline constexpr TTreeMapAdditionalOption kColorizeByType[] = {TTreeMapAdditionalOption::tmoColorizeExtensionGroups,
                                                               TTreeMapAdditionalOption::tmoColorizeExtensions,
                                                               TTreeMapAdditionalOption::tmoColorizeSingleFiles};

inline bool ColorizedByType(const TTreeMapAdditionalOptions& pSet) {
  return std::any_of(std::begin(kColorizeByType), std::end(kColorizeByType),
                     [&](TTreeMapAdditionalOption pOption) { return pSet.Contains(pOption); });
}

// By type, or else by the level in the directory tree.
inline void SetColorizedByType(TTreeMapAdditionalOptions& pSet, bool pByType) {
  for (TTreeMapAdditionalOption option : kColorizeByType)
    if (pByType) pSet.Include(option);
    else pSet.Exclude(option);
}

} // namespace kiv::chart_options
