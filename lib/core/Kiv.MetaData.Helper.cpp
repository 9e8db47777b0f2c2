/*
 * Builds and recognises the column ids of view types: one fixed property set marks them, and the
 * property id carries the TViewType value.
 */
#include "Kiv.MetaData.Helper.h"

namespace kiv {

const TGUID& TMetaDataHelper::ViewTypeFormatId() {
  static const TGUID id = [] {
    TGUID g;
    TGUID::TryParse("{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}", g);
    return g;
  }();
  return id;
}

bool TMetaDataHelper::IsViewType(const TMetaData& pColumnId) { return pColumnId.FormatId == ViewTypeFormatId(); }

TMetaData TMetaDataHelper::FromViewType(TViewType pViewType) {
  return TMetaData{ViewTypeFormatId(), static_cast<uint32_t>(pViewType)};
}

} // namespace kiv
