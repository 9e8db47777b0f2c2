// The evaluation cost of testing a column of an item: conditions and patterns on cheap columns
// (attributes, names) are tested before those on dear ones (owners, content).
#pragma once

#include "Kiv.Shell.Services.h"

#include <cstdint>

namespace kiv {

class TPatternComparer {
public:
  // From 10 for the attributes up to 50 for file content without regard to case; 36 for any
  // column the table does not name.
  static int32_t GetPatternTargetCost(const TShellColumnId& pMetaData);
};

} // namespace kiv
