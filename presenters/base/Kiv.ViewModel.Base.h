// The object behind every list: it turns the current element into rows and gives each row's cell
// text, value, image, style and order. Presenters, exports and charts ask it instead of
// formatting model values themselves. One implementation serves both element kinds of the
// windows: rows are metadata formatters, elements are hierarchical objects.
//
// The export framework's view of a provider (rows to write, their count, sort and cell text) is
// IViewModelProvider; every list provider is one, so a list exports through its own provider.
//
// Threads: ComputeViewModel runs on a worker while the main thread asks the cell operations of the
// same provider, so providers change no field in it. The style rules read only the options and
// the element and may run on any thread that may read the element.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.StyleSettings.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kiv {

using TSortDirectionValue = int8_t; // 1 ascending, -1 descending, 0 not sorted

// A row's place in a sort, read once per row: rows order by Number, then by the bytes of Text,
// both turned by the direction; what they leave equal orders by the bytes of TieBreak ascending.
struct TRowSortKey {
  int64_t Number = 0;
  std::string Text;
  std::string TieBreak;
};

class IListViewModelProvider : public virtual IViewModelProvider, public virtual IHasTitleForMarkState {
public:
  using IViewModelProvider::Compare;
  // The rows of the element; none when it offers none.
  virtual Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) = 0;
  virtual std::string GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                  const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) = 0;
  virtual int64_t GetCellValue(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                               const Ref<IHierarchicalObject>& pCurrentElement) = 0;
  // -1 for a row without an image.
  virtual int32_t GetImageIndex(const Ref<IMetaDataFormatter>& pRow, TImageKind pKind, int32_t pColumnIndex) = 0;
  virtual int32_t Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) = 0;
  // The row's key for the sort SetSorting set, ordering rows as Compare does (the direction
  // applied by the caller); false when the row orders only through Compare. A provider that
  // changes Compare changes this with it.
  virtual bool GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) = 0;
  // The rows an export of the element at the level writes; pFlag is set when the element's own
  // counts answered.
  virtual int64_t GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool& pFlag) = 0;
  virtual void GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                            const Ref<IHierarchicalObject>& pCurrentElement, TCustomStyleSettings& pStyle) = 0;
  virtual void SetSorting(const TShellColumnId& pColumn, TSortDirectionValue pDirection) = 0;
  virtual TSortDirectionValue GetSortDirection() = 0;
  virtual std::string GetSubTitle(TMarkState pMarkState) = 0;
  virtual Ref<IListViewModelProvider> Clone() = 0;
};

class TBaseViewModelProvider : public TInterfacedObject, public virtual IListViewModelProvider, public virtual IRenamable {
public:
  explicit TBaseViewModelProvider(std::string pTitle);

  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override;
  std::string GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                          const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) override;
  int64_t GetCellValue(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                       const Ref<IHierarchicalObject>& pCurrentElement) override;
  int32_t GetImageIndex(const Ref<IMetaDataFormatter>& pRow, TImageKind pKind, int32_t pColumnIndex) override;
  void SetSorting(const TShellColumnId& pColumn, TSortDirectionValue pDirection) override;
  TShellColumnId GetSortColumn() override { return fSortColumn; }
  TSortDirectionValue GetSortDirection() override { return fSortDirection; }
  // Data-model rows by the sort column with ties in ascending natural name order; other rows by
  // name. A comparer that sorts with the provider multiplies by the direction once more.
  int32_t Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) override;
  bool GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) override;
  int64_t GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool& pFlag) override;
  // The row style rules for tree elements; other rows keep the style.
  void GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                    const Ref<IHierarchicalObject>& pCurrentElement, TCustomStyleSettings& pStyle) override;
  std::string GetTitle(TMarkState) override { return fTitle; }
  std::string GetSubTitle(TMarkState) override { return {}; }
  bool CanRename() override { return true; }
  bool Rename(const std::string& pNewName) override;

  // ---- IViewModelProvider (the export's view): served by the operations above.
  int64_t CountRows(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings, bool& pCounting) override;
  Ref<IInterface> GetRootElements(const Ref<IHierarchicalObject>& pRoot) override;
  int32_t GetSortSign() override { return GetSortDirection(); }
  int32_t Compare(const Ref<IMetaDataFormatter>& pLeft, const Ref<IMetaDataFormatter>& pRight,
                  const Ref<IHierarchicalObject>& pRoot) override;
  std::string GetFormattedValue(const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                                const Ref<IHierarchicalObject>& pRoot, const TSizeFormat& pSizeFormat) override;

private:
  TShellColumnId fSortColumn;
  TSortDirectionValue fSortDirection = 0;
  std::string fTitle;
};

// The default provider of size-tree elements and the row style rules every tree and list paints
// with: large elements bold, too-long paths and compressed contents coloured, and in a comparison
// the change columns coloured by growth or shrinkage. The rules change only the font colour and
// the bold member of the font style.
class TDefaultListViewModelProvider : public TBaseViewModelProvider {
public:
  static constexpr TColor LongPathColor = 0x2E2ED4;
  static constexpr TColor GrowthColor = 0x52BB;
  static constexpr TColor GrowthColorDark = 0x7D87FF;
  static constexpr TColor ShrinkColor = 0x9900;
  static constexpr TColor WindowTextColor = static_cast<TColor>(0xFF000008);

  explicit TDefaultListViewModelProvider(std::string pTitle = {}) : TBaseViewModelProvider(std::move(pTitle)) {}

  // Header sorting does not apply: the order is the options' sort column.
  void SetSorting(const TShellColumnId&, TSortDirectionValue) override {}
  TShellColumnId GetSortColumn() override;
  // Largest first for the number columns, else ascending.
  TSortDirectionValue GetSortDirection() override;
  Ref<IListViewModelProvider> Clone() override;

  static void ApplyFormattingToCanvas(const Ref<IHierarchicalElement>& pElement, IStyleCanvas& pCanvas,
                                      const TShellColumnId& pColumn);
  static void CalculateStyleSettings(const Ref<IHierarchicalElement>& pElement, const TShellColumnId& pColumn,
                                     TCustomStyleSettings& pStyle);
  static TColor GetSizeIncreaseColor(int64_t pChange);
  static bool ToShowBold(const Ref<IHierarchicalObject>& pElement);
  // Whether the style of the platform is active (its text colour stands for no change);
  // clWindowText otherwise. Set by the user interface.
  static void SetStyledWindowTextColorQuery(std::function<bool(TColor&)> pQuery);
};

// A view model computed on a worker for a list presenter; waits while paused and computes nothing
// once cancelled.
class IComputeViewModelWorkItem : public virtual IInterface {
public:
  virtual Ref<IEnumerable<Ref<IMetaDataFormatter>>> GetResult() = 0;
};

class TComputeViewModelWorkItem : public TBasicWorkItem, public virtual IComputeViewModelWorkItem {
public:
  TComputeViewModelWorkItem(Ref<IListViewModelProvider> pViewModelProvider, Ref<IInterface> pPresenter,
                            Ref<IHierarchicalObject> pElement, Ref<ICancellationIndicator> pCancellationIndicator,
                            TWorkDoneEvent pOnWorkDone);

  void DoWork() override;
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> GetResult() override;
  const Ref<IHierarchicalObject>& GetElement() const noexcept { return fElement; }

private:
  Ref<IListViewModelProvider> fViewModelProvider;
  Ref<IHierarchicalObject> fElement;
  Ref<IInterface> fPresenter;
  TSlimReaderWriterLock fLock;
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> fResult;
};

// Numbers the groups of a list of groups (each item enumerates its member rows), so a member row
// can show the number of its group. Built once, on the first request, in the list's order.
class TGroupIDGenerator : public TInterfacedObject, public virtual IGroupIDGenerator {
public:
  explicit TGroupIDGenerator(Ref<IEnumerable<Ref<IMetaDataFormatter>>> pResultList);

  // -1 when no group holds the row. The first call raises EInvalidCast for an item that is no
  // group and EArgumentException for a row in two groups; what was numbered until then stays.
  int32_t GetGroupID(const Ref<IHierarchicalObject>& pElement) override;
  int32_t GetGroupID(const Ref<IMetaDataFormatter>& pRow);

private:
  std::mutex fLock;
  // Keyed by identity; the entries hold their rows, so a key never outlives its object.
  std::unique_ptr<std::unordered_map<const void*, std::pair<Ref<IInterface>, int32_t>>> fGroupIDs;
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> fResultList;
};

// The list kind that sorts largest first in the default provider, and the change columns.
bool IsLargestFirstColumn(const TShellColumnId& pColumn);
bool IsChangeColumn(const TShellColumnId& pColumn);

} // namespace kiv
