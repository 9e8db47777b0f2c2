// The heading under which the column chooser shows a shell column: well-known properties are
// assigned to the shell's property groups, prefix rules place the rest, a few are hidden, and the
// heading is the property group's own title from the property catalogue.
#pragma once

#include "Kiv.ColumnManager.Interfaces.h"

#include <string>

namespace kiv {

class TShellColumnCategorizer {
public:
  TShellColumnCategorizer() = delete;

  // Empty for a column that is not to be listed; pColType is not consulted.
  static std::string ByShellGroup(const TCanonicalColumnInfo& pColInfo, const TColumnType& pColType);
  // From the canonical name alone: the name up to its last dot, a "System." group translated.
  static std::string ByCanonicalName(const TCanonicalColumnInfo& pColInfo, const TColumnType& pColType);

  // The program's own group of the columns no property group takes; headed "Other Columns".
  static TShellColumnId OtherColumnsGroup();
  // The group key of a column: its table group, else the group of its name's prefix.
  static TShellColumnId GroupOf(const TShellColumnId& pColumnId);
};

} // namespace kiv
