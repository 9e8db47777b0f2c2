/*
 * Builds, stores and restores the sort state of a column set. Create takes the direction from the
 * column through IsDescendingByDefault, and the other two factories build on it with the null
 * column. WriteTo and ReadFrom share four option names, so a key renamed in one must be renamed in
 * the other.
 */
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include "lib/core/Kiv.MetaData.Helper.h"

namespace kiv {

TColumnSortSettings TColumnSortSettings::Create(const TShellColumnId& pColumn) {
  TColumnSortSettings r;
  r.Column = pColumn;
  r.SortDirection = IsDescendingByDefault(pColumn) ? TSortDirection::sdDescending : TSortDirection::sdAscending;
  r.NoSorting = false;
  return r;
}

TColumnSortSettings TColumnSortSettings::CreateDefault() { return Create(TShellColumnId{}); }

TColumnSortSettings TColumnSortSettings::CreateUnsorted() {
  TColumnSortSettings r = CreateDefault();
  r.NoSorting = true;
  return r;
}

// Both conditions count: CreateDefault leaves NoSorting false and is still unsorted, because its
// column is null.
bool TColumnSortSettings::IsSorted() const { return !NoSorting && !(Column == TShellColumnId{}); }

bool TColumnSortSettings::ReadFrom(IOptionsReaderWriter& pReader) {
  int32_t direction = 0, id = 0;
  std::string guidText;
  bool noSorting = false;
  TGUID guid;
  // Everything is read into locals first, so a failure at the last key cannot leave a half-loaded
  // record.
  if (!pReader.ReadInteger("SortDirection", direction) || !pReader.ReadString("SortColumnGUID", guidText) ||
      !pReader.ReadInteger("SortColumnID", id) || !pReader.ReadBool("SortNoSorting", noSorting) ||
      !TGUID::TryParse(guidText, guid))
    return false;
  Column = TShellColumnId{guid, static_cast<uint32_t>(id)};
  // A stored number other than 1 loads as ascending and does not fail the read.
  SortDirection = direction == 1 ? TSortDirection::sdDescending : TSortDirection::sdAscending;
  NoSorting = noSorting;
  return true;
}

void TColumnSortSettings::WriteTo(IOptionsReaderWriter& pWriter) const {
  pWriter.WriteInteger("SortDirection", static_cast<int32_t>(SortDirection));
  pWriter.WriteString("SortColumnGUID", Column.FormatId.ToString());
  pWriter.WriteInteger("SortColumnID", static_cast<int32_t>(Column.PropertyId));
  pWriter.WriteBool("SortNoSorting", NoSorting);
}

bool TColumnSortSettings::IsDescendingByDefault(const TShellColumnId& pColumn) {
  // The whole id is compared before the cast, so 0x102 is refused and not taken for the view type
  // in its low byte.
  if (!TMetaDataHelper::IsViewType(pColumn) || pColumn.PropertyId >= static_cast<uint32_t>(ViewTypeCount)) return false;
  using V = TViewType;
  switch (static_cast<V>(pColumn.PropertyId)) {
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Percent:
  case V::vt_Wasted:
  case V::vt_CDSize:
  case V::vt_Files:
  case V::vt_Folders:
  case V::vt_CompressionRate:
  case V::vt_AverageFileSize:
  case V::vt_ADS:
  case V::vt_SizeChange:
  case V::vt_SizeChangePercent:
  case V::vt_SizeChangeLastWeek:
  case V::vt_SizeChangeLastMonth:
  case V::vt_Cost: return true;
  default: return false;
  }
}

} // namespace kiv
