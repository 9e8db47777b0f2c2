// The sort state of a column set, as views keep it and option files store it.
#pragma once

#include "Kiv.Interfaces.Options.h"
#include "Kiv.Shell.Services.h"

#include <cstdint>

namespace kiv {

enum class TSortDirection : uint8_t { sdAscending, sdDescending };

struct TColumnSortSettings {
  // The null column (empty GUID, number 0) means no sort column.
  TShellColumnId Column;
  TSortDirection SortDirection = TSortDirection::sdAscending;
  bool NoSorting = false;

  // Descending for the columns that sort descending by default.
  static TColumnSortSettings Create(const TShellColumnId& pColumn);
  static TColumnSortSettings CreateDefault();
  static TColumnSortSettings CreateUnsorted();
  bool IsSorted() const;
  // False, and nothing changed, unless all four keys are present and readable.
  bool ReadFrom(IOptionsReaderWriter& pReader);
  void WriteTo(IOptionsReaderWriter& pWriter) const;
  static bool IsDescendingByDefault(const TShellColumnId& pColumn);
};

} // namespace kiv
