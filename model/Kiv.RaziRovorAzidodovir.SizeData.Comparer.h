// Equality and order of size data: nodes test with it whether a re-read value really differs
// before they pass a change up the tree.
#pragma once

#include "model/Kiv.SizeData.h"

namespace kiv {

// The column percentages are computed on; the product options install theirs. Until then (and
// after nullptr) the size column.
using TPercentBaseProvider = TRuntimeValue<TShellColumnId>::TProvider;

class TSizeDataComparer final : public virtual IComparer<Ref<IBasicSizeData>> {
public:
  // Not counted: the one instance lives as long as the process.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  static TSizeDataComparer& GetInstance();

  // vt_Size, vt_Allocated, vt_Files, vt_Folders and the compression column.
  static TMetaDataArray DefaultCompareTypes();
  // The plain values of every column, in order; true for no columns.
  static bool Equals(const Ref<IMetaDataFormatter>& pItem1, const Ref<IMetaDataFormatter>& pItem2,
                     const TMetaDataArray& pCompareTypes);
  // Folders and compression count only when both are ISizeData.
  static bool Equals(const Ref<IBasicSizeData>& pItem1, const Ref<IBasicSizeData>& pItem2);
  // -1, 0 or 1; vt_Percent compares by the percent base.
  static int Compare(const Ref<IBasicSizeData>& pItem1, const Ref<IBasicSizeData>& pItem2,
                     const TShellColumnId& pCompareType);
  // By the percent base.
  int Compare(const Ref<IBasicSizeData>& pLeft, const Ref<IBasicSizeData>& pRight) override;

  static void SetPercentBaseProvider(TPercentBaseProvider pProvider);
  static TShellColumnId GetPercentBase();

private:
  TSizeDataComparer() = default;
};

} // namespace kiv
