/*
 * Supplies lists and exports with the rows of an element and, for each column, the text, value,
 * style and order of those rows. A provider turns an element into its listing, and a work item can
 * run that step and hold the result under a lock until it is fetched. Cell text is built from the
 * cell value, so the two must agree on units, notably for costs. Sorting works either by comparing
 * two rows or by building a key per row, and both break ties by name. Global options are read on
 * each call, so a changed option takes effect at the next cell, comparison or style.
 */
#include "presenters/base/Kiv.ViewModel.Base.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "lib/core/Kiv.NaturalSortKey.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <cmath>
#include <thread>

namespace kiv {

using V = TViewType;

namespace {

TShellColumnId VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A column that does not map to a view type belongs to no set, so the lookup ends with false
// instead of comparing an unset value.
bool IsViewTypeIn(const TShellColumnId& pColumn, std::initializer_list<V> pViewTypes) {
  V v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) return false;
  for (V each : pViewTypes)
    if (each == v) return true;
  return false;
}

// These columns are formatted as sizes in GetCellText whatever the options say. They also decide
// whether the basis for percentages counts as a size.
bool IsSizeColumn(const TShellColumnId& pColumn) {
  return IsViewTypeIn(pColumn, {V::vt_Size, V::vt_Allocated, V::vt_Wasted, V::vt_CDSize, V::vt_AverageFileSize, V::vt_ADS,
                                V::vt_SizeChange, V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth});
}

bool IsPercentColumn(const TShellColumnId& pColumn) {
  return IsViewTypeIn(pColumn, {V::vt_Percent, V::vt_CompressionRate, V::vt_SizeChangePercent});
}

// One query is shared by the whole process. As a function-local static it is constructed on first
// use, so it does not depend on the initialization order of other globals.
std::function<bool(TColor&)>& StyledWindowTextColorQuery() {
  static std::function<bool(TColor&)> query;
  return query;
}

// Casting to void gives the address of the complete object, so references to different interfaces
// of one object compare equal. Plain interface pointers could differ, because each may point at
// another base subobject.
const void* Identity(const Ref<IInterface>& pObject) {
  return pObject ? dynamic_cast<const void*>(pObject.Get()) : nullptr;
}

} // namespace

// GetSortDirection turns membership here into -1, so adding a column to this list reverses its
// order in lists that take their sorting from the options.
bool IsLargestFirstColumn(const TShellColumnId& pColumn) {
  return IsViewTypeIn(pColumn, {V::vt_Size, V::vt_Allocated, V::vt_Percent, V::vt_Wasted, V::vt_CDSize, V::vt_Files,
                                V::vt_Folders, V::vt_CompressionRate, V::vt_AverageFileSize, V::vt_ADS, V::vt_SizeChange,
                                V::vt_SizeChangePercent, V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth, V::vt_Cost});
}

// Membership has two effects: GetCellText puts a plus before growth, and CalculateStyleSettings
// colours the cell by the sign of the change.
bool IsChangeColumn(const TShellColumnId& pColumn) {
  return IsViewTypeIn(pColumn, {V::vt_SizeChange, V::vt_SizeChangePercent, V::vt_SizeChangeLastWeek,
                                V::vt_SizeChangeLastMonth, V::vt_FilesChange});
}

// ---- TBaseViewModelProvider -------------------------------------------------------------------

TBaseViewModelProvider::TBaseViewModelProvider(std::string pTitle)
    : fSortColumn(VT(V::vt_Name)), fTitle(std::move(pTitle)) {}

// The element is its own listing: its enumerable interface is handed out as it is, with no copy or
// sorting here.
Ref<IEnumerable<Ref<IMetaDataFormatter>>> TBaseViewModelProvider::ComputeViewModel(const Ref<IHierarchicalObject>& pElement) {
  return Query<IEnumerable<Ref<IMetaDataFormatter>>>(pElement);
}

std::string TBaseViewModelProvider::GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                const Ref<IHierarchicalObject>& pCurrentElement,
                                                const TSizeFormat& pSizeFormat) {
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (pColumn == VT(V::vt_Cost)) {
    // GetCellValue returns costs in millionths of the currency unit, so 2500000 becomes 2.5 here.
    // The divisor must match the factor used there.
    double value = static_cast<double>(GetCellValue(pRow, pColumn, pCurrentElement)) / 1000000.0;
    return TSizeFormat::FormatCost(value, pSizeFormat.Decimals, pSizeFormat.IncludeUnit, options->GetDefaultCostUnit());
  }
  // Name cells show the title, while values and sorting keep using the name column.
  const TShellColumnId display = pColumn == VT(V::vt_Name) ? VT(V::vt_Title) : pColumn;
  // Size columns are always formatted from their number. Another column is too only if it is no
  // percentage, may be shown relative to a parent view type, and the options' percentage basis is
  // itself a size column; otherwise the comparer supplies the finished text.
  bool numeric = true;
  if (!IsSizeColumn(pColumn))
    numeric = !(IsPercentColumn(display) || !TBaseColumInfoProvider::ShouldIncludeRelativeViewType(pColumn) ||
                !IsSizeColumn(options->GetDefaultViewTypeForPercent()));
  if (!numeric)
    return THierarchicalComparer::GetFilteredFormattedString(pRow, display, options->GetFilteredViewType(), pSizeFormat);
  // Zero and the Infinite marker get no plus, because neither is a growth that can be stated as an
  // amount.
  const int64_t value = GetCellValue(pRow, pColumn, pCurrentElement);
  // A growth reads with its sign, as its percentage does.
  const std::string sign = IsChangeColumn(pColumn) && value > 0 && value != TPlainValue::Infinite ? std::string("+")
                                                                                                  : std::string();
  // With files as the percentage basis the change is formatted as a plain count instead of a size,
  // and the unit name is added only when units are always included.
  if (pColumn == VT(V::vt_SizeChange) && options->GetDefaultViewTypeForPercent() == VT(V::vt_Files)) {
    const bool unit = pSizeFormat.IncludeUnit == TIncludeUnit::iuAlways;
    return sign + TSizeFormat::FormatNumber(static_cast<double>(value),
                                            unit ? TViewTypeHelper::GetDisplayName(V::vt_Files) : std::string());
  }
  return sign + pSizeFormat.Format(value);
}

int64_t TBaseViewModelProvider::GetCellValue(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                             const Ref<IHierarchicalObject>&) {
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (pColumn == VT(V::vt_Cost)) {
    // The chosen size column is priced per 1073741824 bytes. For example, 1610612736 bytes at 0.02
    // per GB give 1.5 * 0.02 * 1000000 = 30000, which GetCellText shows as 0.03. Keeping
    // millionths lets small costs survive in an integer that can be sorted.
    const double bytes = static_cast<double>(pRow->GetPlainValue(options->GetCostViewType()));
    // Millionths of the currency unit; nearbyint rounds halves to even.
    return static_cast<int64_t>(std::nearbyint(bytes / 1073741824.0 * options->GetDefaultCostPerGB() * 1000000.0));
  }
  // Rows that are hierarchical objects honour the options' filter view. Other rows have no such
  // filtering and return their plain value.
  if (auto object = Query<IHierarchicalObject>(pRow))
    return THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(object), pColumn, options->GetFilteredViewType());
  return pRow->GetPlainValue(pColumn);
}

int32_t TBaseViewModelProvider::GetImageIndex(const Ref<IMetaDataFormatter>& pRow, TImageKind pKind, int32_t) {
  // A row that provides no images yields -1, which stands for no image.
  if (auto images = QueryObject<IImageProvider>(pRow)) return images->GetImage(pKind);
  return -1;
}

// The stored pair matters only while the getters read it. TDefaultListViewModelProvider takes the
// column from the options and derives the direction from it, so it is unaffected by this call.
void TBaseViewModelProvider::SetSorting(const TShellColumnId& pColumn, TSortDirectionValue pDirection) {
  fSortColumn = pColumn;
  fSortDirection = pDirection;
}

int32_t TBaseViewModelProvider::Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) {
  // A listing holds no row where an element went while it was taken: such gaps come last.
  if (!pRow1 || !pRow2) return pRow1 ? -1 : pRow2 ? 1 : 0;
  const TShellColumnId name = VT(V::vt_Name);
  auto object1 = Query<IHierarchicalObject>(pRow1);
  auto object2 = Query<IHierarchicalObject>(pRow2);
  if (object1 && object2) {
    int32_t result = THierarchicalComparer::Compare(Ref<IHierarchicalBase>(object1), Ref<IHierarchicalBase>(object2),
                                                    GetSortColumn(), false);
    // The name order is multiplied by the direction so that reversing the result by the same
    // direction restores ascending names. With direction -1, a name that sorts first gives a
    // negative number, turns positive here, and is negative again after the reversal.
    if (result == 0)
      result = CompareStrLogical(pRow1->GetFormattedString(name), pRow2->GetFormattedString(name)) * GetSortDirection();
    return result;
  }
  return CompareStrLogical(pRow1->GetFormattedString(name), pRow2->GetFormattedString(name));
}

// Builds once per row what Compare would work out for every pair, so the two must change together.
// A gap returns false and leaves pKey untouched.
bool TBaseViewModelProvider::GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) {
  if (!pRow) return false;
  const std::string name = NaturalSortKey(pRow->GetFormattedString(VT(V::vt_Name)));
  Ref<IHierarchicalObject> object(CachedCast<IHierarchicalObject>(pRow.Get()));
  if (!object) {
    // Without an object there is no column value. The number is the same for all such rows and the
    // name becomes the text, so they order by name as in Compare.
    pKey = TRowSortKey{0, name, {}};
    return true;
  }
  THierarchicalComparer::GetSortKey(Ref<IHierarchicalBase>(object), GetSortColumn(), pKey.Number, pKey.Text);
  // Equal values list by ascending name in either direction, as in Compare.
  pKey.TieBreak = name;
  return true;
}

// Counts folders, plus files when the recursion level includes them: 12 folders and 340 files give
// 352, or 12 without files. An element that cannot report counts is 1 and leaves pFlag as the
// caller set it, so the caller must initialize it.
int64_t TBaseViewModelProvider::GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool& pFlag) {
  auto formatter = Query<IMetaDataFormatter>(pElement);
  if (!formatter) return 1;
  pFlag = true;
  int64_t result = formatter->GetPlainValue(VT(V::vt_Folders));
  if (pLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile))
    result += formatter->GetPlainValue(VT(V::vt_Files));
  return result;
}

void TBaseViewModelProvider::GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                          const Ref<IHierarchicalObject>&, TCustomStyleSettings& pStyle) {
  // Rows that are not tree elements keep the style they came with.
  if (auto element = Query<IHierarchicalElement>(pRow))
    TDefaultListViewModelProvider::CalculateStyleSettings(element, pColumn, pStyle);
}

bool TBaseViewModelProvider::Rename(const std::string& pNewName) {
  fTitle = pNewName;
  return true;
}

// This method and the next three serve exports by forwarding to the list methods above, so an
// export has the same rows, order and cell text as the list. The root passed to Compare is not
// needed for that.
int64_t TBaseViewModelProvider::CountRows(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings,
                                          bool& pCounting) {
  return GetObjectCount(Ref<IInterface>(pRoot), pSettings.RecursionLevel, pCounting);
}

Ref<IInterface> TBaseViewModelProvider::GetRootElements(const Ref<IHierarchicalObject>& pRoot) {
  return Ref<IInterface>(ComputeViewModel(pRoot));
}

int32_t TBaseViewModelProvider::Compare(const Ref<IMetaDataFormatter>& pLeft, const Ref<IMetaDataFormatter>& pRight,
                                        const Ref<IHierarchicalObject>&) {
  return Compare(pLeft, pRight);
}

std::string TBaseViewModelProvider::GetFormattedValue(const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                                                      const Ref<IHierarchicalObject>& pRoot, const TSizeFormat& pSizeFormat) {
  return GetCellText(pElement, pColumn, pRoot, pSizeFormat);
}

// ---- TDefaultListViewModelProvider ------------------------------------------------------------

TShellColumnId TDefaultListViewModelProvider::GetSortColumn() { return TKIVVedoZaredGlobalOptions::Instance()->GetSortBy(); }

// The direction follows from the column alone: sizes and counts run from largest to smallest,
// names and the remaining columns ascending.
TSortDirectionValue TDefaultListViewModelProvider::GetSortDirection() {
  return IsLargestFirstColumn(GetSortColumn()) ? -1 : 1;
}

// Only the title is carried over. The sort column needs no copy, since the clone reads it from the
// same options.
Ref<IListViewModelProvider> TDefaultListViewModelProvider::Clone() {
  return Make<TDefaultListViewModelProvider>(GetTitle(TMarkState::ms_UnSpecified));
}

// Replaces the query for all lists; an empty function brings back the fixed window text colour for
// unchanged values.
void TDefaultListViewModelProvider::SetStyledWindowTextColorQuery(std::function<bool(TColor&)> pQuery) {
  StyledWindowTextColorQuery() = std::move(pQuery);
}

void TDefaultListViewModelProvider::ApplyFormattingToCanvas(const Ref<IHierarchicalElement>& pElement, IStyleCanvas& pCanvas,
                                                            const TShellColumnId& pColumn) {
  // Starting from the canvas's present settings means that whatever the calculation leaves alone
  // is written back unchanged.
  TCustomStyleSettings style = TCustomStyleSettings::CreateFromCanvas(&pCanvas);
  CalculateStyleSettings(pElement, pColumn, style);
  style.ApplyToCanvas(pCanvas);
}

namespace {

// Compared and no comparison pending.
bool IsComparedAndComplete(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  TRootStates states = pRoot->GetState();
  return states.Contains(TRootState::rsCompared) && !states.Contains(TRootState::rsComparing);
}

} // namespace

// The order of the steps sets the priority of colours: long paths win over compression, and the
// change colour, applied last, replaces either. An element being removed returns before any value
// is read from it.
void TDefaultListViewModelProvider::CalculateStyleSettings(const Ref<IHierarchicalElement>& pElement,
                                                           const TShellColumnId& pColumn, TCustomStyleSettings& pStyle) {
  if (!pElement) return;
  const TFolderStates states = pElement->GetFolderState();
  if (states.Contains(TFolderState::fsRemoving)) return;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (options->GetColorForLongPaths() && states.Contains(TFolderState::fsContainsLongPaths)) {
    pStyle.FontColor = LongPathColor;
  } else if (options->GetColorForCompressed()) {
    const int64_t compression = pElement->GetPlainValue(TKivColumns::CompressionState());
    // Bit 2 must be set for any colour, and bit 1 then selects the partial one: 2 gives the full
    // colour, 3 the partial colour, and 1 none. Testing for a positive value first keeps negative
    // numbers out, as their bits could match by accident.
    if (compression > 0 && (compression & 2) != 0)
      pStyle.FontColor = (compression & 1) != 0 ? options->GetColorPartialCompressed() : options->GetColorFullCompressed();
  }
  // Bold is cleared explicitly because the style may start from a canvas that still has it set
  // from an earlier cell.
  if (ToShowBold(Ref<IHierarchicalObject>(pElement)))
    pStyle.FontStyle.Include(TFontStyle::fsBold);
  else
    pStyle.FontStyle.Exclude(TFontStyle::fsBold);
  if (IsChangeColumn(pColumn) && IsComparedAndComplete(pElement->GetRoot())) {
    // The percentage column is coloured by the size change behind it, so both columns show the
    // same colour for one element.
    const TShellColumnId valueColumn = pColumn == VT(V::vt_SizeChangePercent) ? VT(V::vt_SizeChange) : pColumn;
    pStyle.FontColor = GetSizeIncreaseColor(pElement->GetPlainValue(valueColumn));
  }
}

TColor TDefaultListViewModelProvider::GetSizeIncreaseColor(int64_t pChange) {
  if (pChange > 0) return TKIVVedoZaredGlobalOptions::Instance()->IsDarkMode() ? GrowthColorDark : GrowthColor;
  if (pChange < 0) return ShrinkColor;
  TColor styled;
  // The query is tested before it is called, since calling an empty std::function throws. Its
  // colour counts only when it returns true.
  if (StyledWindowTextColorQuery() && StyledWindowTextColorQuery()(styled)) return styled;
  return WindowTextColor;
}

bool TDefaultListViewModelProvider::ToShowBold(const Ref<IHierarchicalObject>& pElement) {
  if (!pElement) return false;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  if (!root) return false;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  // While changes are shown for a fully compared root, no element is bold. Bold returns for as
  // long as a comparison is still pending.
  if (options->GetShowSizeChangesIfCompared() && IsComparedAndComplete(root)) return false;
  // The percentage rule needs an amount to compare. A percent view uses its basis, a name view has
  // no amount and uses vt_Allocated, and other views use their own column.
  TShellColumnId base;
  if (options->GetViewType() == V::vt_Percent)
    base = options->GetDefaultViewTypeForPercent();
  else if (options->GetViewType() == V::vt_Name)
    base = VT(V::vt_Allocated);
  else
    base = options->GetViewMode();
  const int64_t value = pElement->GetPlainValue(base);
  const int64_t factor = options->GetBoldFactor();
  switch (options->GetBoldFactorType()) {
  case TBoldFactorType::bftPercent: {
    // The factor is a share of the root's value in the same column: with a factor of 10 and a root
    // of 5000, only values above 500 are bold. Dividing as double matters, as integer division
    // would turn any factor below 100 into 0.
    Ref<IHierarchicalElement> rootElement = root->GetHierarchicalObject();
    return rootElement && static_cast<double>(value) >
                              static_cast<double>(rootElement->GetPlainValue(base)) * (static_cast<double>(factor) / 100.0);
  }
  // In this rule and the next the factor counts units of 1048576 bytes, so 100 means more than
  // 104857600 bytes. Both use a fixed column, whatever the view shows.
  case TBoldFactorType::bftAllocated: return pElement->GetPlainValue(VT(V::vt_Allocated)) > factor * 1048576;
  case TBoldFactorType::bftSize: return pElement->GetPlainValue(VT(V::vt_Size)) > factor * 1048576;
  }
  return false;
}

// ---- TComputeViewModelWorkItem ----------------------------------------------------------------

TComputeViewModelWorkItem::TComputeViewModelWorkItem(Ref<IListViewModelProvider> pViewModelProvider, Ref<IInterface> pPresenter,
                                                     Ref<IHierarchicalObject> pElement,
                                                     Ref<ICancellationIndicator> pCancellationIndicator,
                                                     TWorkDoneEvent pOnWorkDone)
    : TBasicWorkItem(std::move(pCancellationIndicator), std::move(pOnWorkDone)),
      fViewModelProvider(std::move(pViewModelProvider)), fElement(std::move(pElement)), fPresenter(std::move(pPresenter)) {}

void TComputeViewModelWorkItem::DoWork() {
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Cancellation is checked once, after any pause and before the computation. A cancelled item
  // leaves the result at none.
  if (GetStatus() == TTaskStatus::Canceled || IsCancellationRequested()) return;
  // The rows are computed before the lock is taken, so a caller of GetResult never waits for a
  // long listing, only for the assignment.
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> result = fViewModelProvider->ComputeViewModel(fElement);
  TWriteLock lock(fLock);
  fResult = std::move(result);
}

// Returns none until DoWork has stored its rows, so an early or cancelled read looks the same as
// an element without a listing.
Ref<IEnumerable<Ref<IMetaDataFormatter>>> TComputeViewModelWorkItem::GetResult() {
  TReadLock lock(fLock);
  return fResult;
}

// ---- TGroupIDGenerator ------------------------------------------------------------------------

TGroupIDGenerator::TGroupIDGenerator(Ref<IEnumerable<Ref<IMetaDataFormatter>>> pResultList)
    : fResultList(std::move(pResultList)) {}

int32_t TGroupIDGenerator::GetGroupID(const Ref<IHierarchicalObject>& pElement) {
  return GetGroupID(Ref<IMetaDataFormatter>(pElement));
}

// The first call numbers every member of every group and later calls only look up, so changes to
// the result list after that are not seen. If the first group holds A and B and the second holds
// C, they get 0, 0 and 1; a row in no group gets -1. The lock covers both the build and the
// lookup.
int32_t TGroupIDGenerator::GetGroupID(const Ref<IMetaDataFormatter>& pRow) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fGroupIDs) {
    fGroupIDs = std::make_unique<std::unordered_map<const void*, std::pair<Ref<IInterface>, int32_t>>>();
    int32_t number = 0;
    if (fResultList)
      for (const Ref<IMetaDataFormatter>& item : fResultList->GetEnumerator()) {
        auto members = Query<IEnumerable<Ref<IMetaDataFormatter>>>(item);
        auto objects = members ? nullptr : Query<IEnumerable<Ref<IHierarchicalObject>>>(item);
        if (!members && !objects) throw EInvalidCast("Invalid class typecast");
        // Each member may belong to one group only, so a repeat throws. The entry stores a
        // reference next to the address, which keeps the object alive and its address from being
        // reused by another one.
        auto add = [&](const Ref<IInterface>& pMember) {
          if (!fGroupIDs->emplace(Identity(pMember), std::make_pair(pMember, number)).second)
            throw EArgumentException("Duplicates not allowed");
        };
        if (members)
          for (const Ref<IMetaDataFormatter>& member : members->GetEnumerator()) add(Ref<IInterface>(member));
        else
          for (const Ref<IHierarchicalObject>& member : objects->GetEnumerator()) add(Ref<IInterface>(member));
        // The number advances for an empty group too, so it stays equal to the group's position in
        // the result list.
        ++number;
      }
  }
  auto it = fGroupIDs->find(Identity(Ref<IInterface>(pRow)));
  return it == fGroupIDs->end() ? -1 : it->second.second;
}

} // namespace kiv
