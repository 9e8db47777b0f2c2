// The column model's contracts: how one column is shown on one output medium, the settings of a
// column for every medium, a column of a set, the column set of a view and its sort state.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.SortDirection.h"

#include <cstdint>
#include <string>

namespace kiv {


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

// How one column is shown on one medium. Widths are pixels at 96 dpi (characters on the text
// and CSV media).
class IColumnSettings : public virtual IInterface {
public:
  virtual bool GetVisible() = 0;
  virtual void SetVisible(bool pValue) = 0;
  virtual int32_t GetOrder() = 0;
  virtual void SetOrder(int32_t pValue) = 0;
  virtual bool GetFixed() = 0;
  virtual void SetFixed(bool pValue) = 0;
  virtual int32_t GetWidth() = 0;
  virtual void SetWidth(int32_t pValue) = 0;
  // The width at pPPI dots per inch, rounded half to even.
  virtual int32_t GetScaledWidth(int32_t pPPI) = 0;
  virtual void SetScaledWidth(int32_t pWidth, int32_t pPPI) = 0;
};

// The settings of one column for each medium it was made for; it never gains a medium by reading.
class IColumnInfoCollection : public virtual IReadOnlyDictionary<TMediaType, Ref<IColumnSettings>> {
public:
  // GetItem raises EInvalidArgumentValue for "pMedia" when the medium is not held.
  virtual void Assign(const Ref<IColumnInfoCollection>& pSource) = 0;
  virtual bool IsVisibleInAnyMedia() = 0;
  // Settings from the unknown column's description for a medium not held yet.
  virtual void AddDefault(TMediaType pMedia) = 0;
};

class IColumn : public virtual IInterface {
public:
  virtual TAlignment GetAlignment() = 0;
  virtual void SetAlignment(TAlignment pValue) = 0;
  virtual Ref<IColumnInfoCollection> GetMedia() = 0;
  virtual void SetMedia(const Ref<IColumnInfoCollection>& pValue) = 0;
  virtual TShellColumnId GetMetaData() = 0;
  virtual void SetMetaData(const TShellColumnId& pValue) = 0;
  // The set drops the column once it is hidden on every medium.
  virtual bool GetSanitizeWhenHidden() = 0;
  virtual void SetSanitizeWhenHidden(bool pValue) = 0;
  virtual void AddMedia(TMediaType pMedia) = 0;
  // Deep: the settings objects are copied, not shared.
  virtual void Assign(const Ref<IColumn>& pSource) = 0;
  virtual std::string GetCaption() = 0;
};

class TVirtualStringTreeEx;

// Puts a column set onto a list control's header and takes the user's changes (widths,
// positions, hidden columns, the sort column) back into it. Header column i shows the column at
// position i of the set's index order. The user-interface layer implements it; main thread only.
class IUIListViewTypeColumnsMapper : public virtual IInterface {
public:
  // A negative index gives the name column; the index must be below the column count.
  virtual TShellColumnId GetColumnIdByIndex(int32_t pIndex) = 0;
  // The position in the visible order of the default medium (pVisibleOnly) or in the index
  // order; -1 when absent.
  virtual int32_t IndexOfColumn(const TShellColumnId& pColumn, bool pVisibleOnly) = 0;
  // A report medium from the screen's arrangement; the sort settings stay.
  virtual void CopySettingsFromDefaultMedia(TMediaType pMedia) = 0;
  virtual void ApplyToHeader(TVirtualStringTreeEx* pTree, bool pApplyWidths) = 0;
  // With widths; the tree is then sorted by the header's sort column.
  virtual void ApplyToTree(TVirtualStringTreeEx* pTree) = 0;
  // For the default medium.
  virtual void ExtractFromHeader(TVirtualStringTreeEx* pTree) = 0;
  virtual void ExtractColumnSettings(TVirtualStringTreeEx* pTree, TMediaType pMedia) = 0;
};

// The columns of one view: index order (as added or loaded), per-medium settings, the visible
// order of a medium and the sort state of every medium. Used on the main thread only.
class IViewTypeColumns : public virtual IEnumerable<Ref<IColumn>> {
public:
  virtual int32_t GetVisibleCount(TMediaType pMedia) = 0;
  // pPosition below GetVisibleCount (EArgumentOutOfRangeException otherwise).
  virtual Ref<IColumnSettings> GetVisibleColumnSettings(TMediaType pMedia, int32_t pPosition) = 0;
  // Shows the size-change columns on the media (all when empty) where both are hidden.
  virtual void ShowComparisonColumns(TMediaTypes pMediaTypes) = 0;
  virtual void InitializeColumns(bool pForce) = 0;
  virtual void ResetVisibleOrder() = 0;
  virtual void Assign(const Ref<IViewTypeColumns>& pSource) = 0;
  // Appended with default settings, hidden on the given media, dropped by Sanitize once hidden
  // everywhere.
  virtual void AddColumn(const TShellColumnId& pColumn, TMediaTypes pHiddenMediaTypes) = 0;
  virtual void MergeFrom(const Ref<IViewTypeColumns>& pSource) = 0;
  virtual Ref<IEnumerable<Ref<IColumn>>> GetVisibleEnumerator(TMediaType pMedia) = 0;
  // Empty means all eleven media.
  virtual TMediaTypes GetMediaTypes() = 0;
  virtual int32_t GetCount() = 0;
  virtual bool TryGetValue(const TShellColumnId& pColumn, Ref<IColumn>& pValue) = 0;
  // EInvalidArgumentValue for "pViewType" when the set does not hold the column.
  virtual Ref<IColumn> GetColumn(const TShellColumnId& pColumn) = 0;
  virtual TMetaDataArray GetColumnIndexAll() = 0;
  virtual TColumnSortSettings GetSortOptions(TMediaType pMedia) = 0;
  virtual void SetSortOptions(TMediaType pMedia, const TColumnSortSettings& pValue) = 0;
  // None where no user-interface layer registered a mapper (headless runs).
  virtual Ref<IUIListViewTypeColumnsMapper> GetMapper() = 0;
};

} // namespace kiv
