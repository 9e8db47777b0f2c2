// A column set on a list control: the set's texts, positions, widths, visibility and sorting put
// onto the control's header, and what the user changed there (widths, positions, hidden columns,
// the sort column) taken back into the set before it is stored. Header column i always shows the
// column at position i of the set's index order; where it stands comes from the column's Order.
// Widths in a set are at 96 dpi and are converted with the control's dots per inch.
//
// Main thread only.
#pragma once

#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

namespace kiv {

class TVirtualStringTreeEx;

KIV_DECLARE_EXCEPTION(ERangeError, Exception)

class TListViewTypeColumnsMapper : public TInterfacedObject, public virtual IUIListViewTypeColumnsMapper {
public:
  explicit TListViewTypeColumnsMapper(Ref<IViewTypeColumns> pColumns);
  // Makes it the mapper that column sets hand out (IViewTypeColumns::GetMapper); once.
  static void Register();

  // The medium the set shows on the screen (the screen for a set of any other class).
  TMediaType DefaultMediaType() const;
  TShellColumnId GetColumnIdByIndex(int32_t pIndex) override;
  int32_t IndexOfColumn(const TShellColumnId& pColumn, bool pVisibleOnly) override;

  void ApplyToHeader(TVirtualStringTreeEx* pTree, bool pApplyWidths) override;
  void ApplyToTree(TVirtualStringTreeEx* pTree) override;
  void ExtractFromHeader(TVirtualStringTreeEx* pTree) override;
  // ERangeError when the header has fewer columns than the set; the columns before the failing
  // one have been taken over by then. Sort settings change only on the default medium.
  void ExtractColumnSettings(TVirtualStringTreeEx* pTree, TMediaType pMedia) override;
  // Visibility and positions copied, widths scaled to characters on the text media (and on mail
  // when the options send mail as text).
  void CopySettingsFromDefaultMedia(TMediaType pMedia) override;

private:
  Ref<IColumnSettings> Settings(const TShellColumnId& pColumn, TMediaType pMedia) const;

  Ref<IViewTypeColumns> fColumns;
};

} // namespace kiv
