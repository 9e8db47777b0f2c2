// Column ids of the product's own values.
#pragma once

#include "Kiv.Enumerators.ViewType.h"
#include "Kiv.Shell.Services.h"

namespace kiv {

class TMetaDataHelper {
public:
  // The property set of the product's view-type columns; the property id is the TViewType.
  static const TGUID& ViewTypeFormatId();
  // True when the id belongs to the product's view-type columns.
  static bool IsViewType(const TMetaData& pColumnId);
  static TMetaData FromViewType(TViewType pViewType);
};

} // namespace kiv
