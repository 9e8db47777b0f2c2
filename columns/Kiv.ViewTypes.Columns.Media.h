// Handing one medium's column choice to another: reports that take the columns a view shows.
#pragma once

#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

namespace kiv {

// Each column of pColumns gets pFrom's visibility and order on pTo; a width stays pTo's where it
// had settings already (widths count characters on text and pixels elsewhere). pMissingOnly
// leaves the columns that have settings for pTo as they are.
void CopyColumnChoice(const Ref<IViewTypeColumns>& pColumns, TMediaType pFrom, TMediaType pTo, bool pMissingOnly);

} // namespace kiv
