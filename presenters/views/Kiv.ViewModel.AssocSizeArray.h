// The rows of the extension and owner lists: one row per key of the current folder's size array
// (extensions optionally grouped into file-type groups), with texts, percentages, order and
// styles; and the rows of the top-files list, the entries of the scan's list of largest files.
//
// Threads: rows are computed on a worker while the scan may still add to the arrays; the arrays
// are concurrent and rows are handed out as snapshots.
#pragma once

#include "presenters/base/Kiv.ViewModel.Base.h"

#include <mutex>

namespace kiv {

class TAssocSizeArrayViewModelProvider : public TBaseViewModelProvider {
public:
  using TBaseViewModelProvider::TBaseViewModelProvider;
  using TBaseViewModelProvider::Compare;

  // The array shown for the element: its own, or with pComparison its growth against the
  // compared scan (empty when the compared scan has no counterpart).
  virtual Ref<ICustomAssocSizeArray> GetSizeArray(const Ref<IHierarchicalObject>& pElement, bool pComparison) = 0;
  // The key of the statistics filter when it belongs to this list's family, else empty.
  virtual std::string GetFilterKey();

  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override;
  std::string GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                          const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) override;
  // vt_Percent in millionths of the element's value of the percent base.
  int64_t GetCellValue(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                       const Ref<IHierarchicalObject>& pCurrentElement) override;
  // Number columns by value, the others by their texts in natural order.
  int32_t Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) override;
  bool GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) override;
  // Bold for group rows and the filtered key.
  void GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                    const Ref<IHierarchicalObject>& pCurrentElement, TCustomStyleSettings& pStyle) override;
  int64_t GetEntryCount(const Ref<IHierarchicalObject>& pElement);
  // The key of a row: its name, "(none)" read as ".".
  static std::string KeyOf(const Ref<IMetaDataFormatter>& pRow);

  // The percent change of a value against its growth, in millionths: 0 when both are 0, the
  // largest value when all of it is new.
  static int64_t ChangeFraction(int64_t pCurrent, int64_t pChange);

protected:
  // Which statistics family the filter must belong to for this list.
  virtual bool IsOwnFilterFamily(const TGUID& pFormatId) = 0;
  // The growth of every key since the compared scan, made once per element and rebuild: the cells
  // and the sort (which has no element) read it.
  Ref<ICustomAssocSizeArray> ChangesFor(const Ref<IHierarchicalObject>& pElement);
  // Makes it anew (a rebuild of the rows).
  Ref<ICustomAssocSizeArray> RefreshChanges(const Ref<IHierarchicalObject>& pElement);
  // The element the growth was last made for.
  Ref<IHierarchicalObject> ChangesElement();
  // The element the rows were last made for (cells asked without one, as the sort asks, use it).
  Ref<IHierarchicalObject> ShownElement();
  // A row's growth in the percentage base.
  virtual int64_t ChangeOf(const Ref<IMetaDataFormatter>& pRow, const Ref<ICustomAssocSizeArray>& pChanges);
  Ref<ICustomAssocSizeArray> ComparisonArray(const Ref<IHierarchicalObject>& pElement, bool pExtensions);
  // The name of a statistics column's key, empty when the column is none.
  static std::string FilterName(const TShellColumnId& pFilter);

private:
  std::mutex fChangesLock;
  Ref<IHierarchicalObject> fChangesElement, fShownElement;
  Ref<ICustomAssocSizeArray> fChanges;
};

class TExtensionsViewModelProvider : public TAssocSizeArrayViewModelProvider {
public:
  using TAssocSizeArrayViewModelProvider::TAssocSizeArrayViewModelProvider;

  Ref<ICustomAssocSizeArray> GetSizeArray(const Ref<IHierarchicalObject>& pElement, bool pComparison) override;
  // With grouping on, the rows are file-type groups whose children are the extensions.
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override;
  std::string GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                          const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) override;
  Ref<IListViewModelProvider> Clone() override;

protected:
  bool IsOwnFilterFamily(const TGUID& pFormatId) override;
  // A group's growth is that of its extensions.
  int64_t ChangeOf(const Ref<IMetaDataFormatter>& pRow, const Ref<ICustomAssocSizeArray>& pChanges) override;
};

class TUsersViewModelProvider : public TAssocSizeArrayViewModelProvider {
public:
  using TAssocSizeArrayViewModelProvider::TAssocSizeArrayViewModelProvider;

  Ref<ICustomAssocSizeArray> GetSizeArray(const Ref<IHierarchicalObject>& pElement, bool pComparison) override;
  Ref<IListViewModelProvider> Clone() override;

protected:
  bool IsOwnFilterFamily(const TGUID& pFormatId) override;
};

// The product's lists: the title tells when the scan did not collect the statistic.
template <class TBase, bool Users>
class TVastmereSizeArrayViewModelProvider : public TBase {
public:
  using TBase::TBase;
  Ref<ICustomAssocSizeArray> GetSizeArray(const Ref<IHierarchicalObject>& pElement, bool pComparison) override;
  std::string GetTitle(TMarkState pMarkState) override;
  std::string GetSubTitle(TMarkState pMarkState) override;
  Ref<IListViewModelProvider> Clone() override;

private:
  std::atomic<bool> fStatisticsEnabled{true};
};

using TVastmereExtensionsViewModelProvider = TVastmereSizeArrayViewModelProvider<TExtensionsViewModelProvider, false>;
using TVastmereUsersViewModelProvider = TVastmereSizeArrayViewModelProvider<TUsersViewModelProvider, true>;

// The largest files of the element's scan, in the list's order.
class TTopFilesViewModelProvider : public TBaseViewModelProvider {
public:
  using TBaseViewModelProvider::TBaseViewModelProvider;
  // The entries of the root's list of largest files; none when the root keeps none.
  static Ref<IConcurrentList<Ref<IHierarchicalObject>>> GetTopSizeList(const Ref<IHierarchicalObject>& pElement);

  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override;
  // The entries are copies of what the scan met: their display paths come from their full paths.
  std::string GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                          const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) override;
  // The entries of the list; the flag is cleared.
  int64_t GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool& pFlag) override;
  Ref<IListViewModelProvider> Clone() override;
};

} // namespace kiv
