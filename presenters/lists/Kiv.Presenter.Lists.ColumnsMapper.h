// A column set on a list control: the set's texts, positions, widths, visibility and sorting put
// onto the control's header, and what the user changed there (widths, positions, hidden columns,
// the sort column) taken back into the set before it is stored. Header column i always shows the
// column at position i of the set's index order; where it stands comes from the column's Order.
// Widths in a set are at 96 dpi and are converted with the control's dots per inch.
//
// Main thread only.
#pragma once

#include "Kiv.Exceptions.h"
#include "Kiv.ViewTypes.Columns.Interfaces.h"

namespace kiv {

class TVirtualStringTreeEx;

KIV_DECLARE_EXCEPTION(ERangeError, Exception)

class TListViewTypeColumnsMapper {
public:
  explicit TListViewTypeColumnsMapper(Ref<IViewTypeColumns> pColumns);

  // The medium the set shows on the screen (the screen for a set of any other class).
  TMediaType DefaultMediaType() const;
  // A negative index gives the name column; the index must be below the column count.
  TShellColumnId GetColumnIdByIndex(int pIndex) const;
  // The position in the visible order of the default medium (pVisibleOnly) or in the index
  // order; -1 when absent.
  int IndexOfColumn(const TShellColumnId& pColumn, bool pVisibleOnly) const;

  void ApplyToHeader(TVirtualStringTreeEx* pTree, bool pApplyWidths) const;
  // With widths; the tree is then sorted by the header's sort column.
  void ApplyToTree(TVirtualStringTreeEx* pTree) const;
  // For the default medium.
  void ExtractFromHeader(TVirtualStringTreeEx* pTree) const;
  // ERangeError when the header has fewer columns than the set; the columns before the failing
  // one have been taken over by then. Sort settings change only on the default medium.
  void ExtractColumnSettings(TVirtualStringTreeEx* pTree, TMediaType pMedia) const;
  // A report medium from the screen's arrangement: visibility and positions copied, widths scaled
  // to characters on the text media (and on mail when the options send mail as text); the sort
  // settings stay.
  void CopySettingsFromDefaultMedia(TMediaType pMedia) const;

private:
  Ref<IColumnSettings> Settings(const TShellColumnId& pColumn, TMediaType pMedia) const;

  Ref<IViewTypeColumns> fColumns;
};

} // namespace kiv
