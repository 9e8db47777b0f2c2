// Column ids of the product's own values.
#pragma once

#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/core/Kiv.Shell.Services.h"

namespace kiv {

class TMetaDataHelper {
public:
  // The property set of the product's view-type columns, {DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6};
  // the property id is the TViewType. Inline: every cell of a report asks for its column this way.
  static constexpr TGUID cViewTypeFormatId{0xDE632DE0u, 0x4253, 0x4BAB, {0x85, 0xC4, 0xCA, 0x3B, 0xE1, 0x8A, 0xA0, 0xF6}};
  static const TGUID& ViewTypeFormatId() { return cViewTypeFormatId; }
  // True when the id belongs to the product's view-type columns.
  static bool IsViewType(const TMetaData& pColumnId) { return pColumnId.FormatId == cViewTypeFormatId; }
  static TMetaData FromViewType(TViewType pViewType) {
    return TMetaData{cViewTypeFormatId, static_cast<uint32_t>(pViewType)};
  }
};

} // namespace kiv
