/*
 * Decides whether two size records are equal and which of them comes first, by a given column or
 * by the percent base. The percent base is one value shared by the whole process:
 * SetPercentBaseProvider installs its source, and GetPercentBase reads it with the size column as
 * fallback. Both the instance's Compare and a comparison on vt_Percent resolve through it, so a
 * new provider changes their order from the next call on.
 */
#include "model/Kiv.RaziRovorAzidodovir.SizeData.Comparer.h"

namespace kiv {

namespace {

using V = TViewType;

TRuntimeValue<TShellColumnId> gPercentBase;

TShellColumnId SizeComparerViewColumn(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Compares instead of subtracting: the difference of two 64-bit values can overflow, and cutting
// it down to int could turn the sign.
int Sign(int64_t pLeft, int64_t pRight) { return pLeft < pRight ? -1 : (pLeft > pRight ? 1 : 0); }

} // namespace

TSizeDataComparer& TSizeDataComparer::GetInstance() {
  // Built on the first call; the language makes that initialisation happen once even with several
  // threads.
  static TSizeDataComparer instance;
  return instance;
}

TMetaDataArray TSizeDataComparer::DefaultCompareTypes() {
  return {SizeComparerViewColumn(V::vt_Size), SizeComparerViewColumn(V::vt_Allocated), SizeComparerViewColumn(V::vt_Files), SizeComparerViewColumn(V::vt_Folders),
          TKivColumns::CompressionState()};
}

bool TSizeDataComparer::Equals(const Ref<IMetaDataFormatter>& pItem1, const Ref<IMetaDataFormatter>& pItem2,
                               const TMetaDataArray& pCompareTypes) {
  for (const TShellColumnId& column : pCompareTypes)
    if (pItem1->GetPlainValue(column) != pItem2->GetPlainValue(column)) return false;
  return true;
}

bool TSizeDataComparer::Equals(const Ref<IBasicSizeData>& pItem1, const Ref<IBasicSizeData>& pItem2) {
  // Both items must be non-null. These three figures exist on every IBasicSizeData, so they are
  // settled before the wider interface is asked for.
  if (pItem1->GetSize() != pItem2->GetSize() || pItem1->GetAllocated() != pItem2->GetAllocated() ||
      pItem1->GetFiles() != pItem2->GetFiles())
    return false;
  auto sizes1 = Query<ISizeData>(pItem1);
  auto sizes2 = Query<ISizeData>(pItem2);
  // If either side lacks folders and compression, the three figures above decide alone: a basic
  // record can equal an ISizeData that has 5 folders.
  if (!sizes1 || !sizes2) return true;
  return sizes1->GetFolders() == sizes2->GetFolders() &&
         sizes1->GetCompressionStates() == sizes2->GetCompressionStates();
}

int TSizeDataComparer::Compare(const Ref<IBasicSizeData>& pItem1, const Ref<IBasicSizeData>& pItem2,
                               const TShellColumnId& pCompareType) {
  uint32_t pid = pCompareType.PropertyId;
  // An id beyond the known view types is mapped to vt_Name, which has no case of its own and so
  // reaches the default branch. That branch still compares by the original column, not by vt_Name.
  switch (pid < static_cast<uint32_t>(ViewTypeCount) ? static_cast<V>(pid) : V::vt_Name) {
  case V::vt_Size: return Sign(pItem1->GetSize(), pItem2->GetSize());
  case V::vt_Allocated: return Sign(pItem1->GetAllocated(), pItem2->GetAllocated());
  case V::vt_Files: return Sign(pItem1->GetFiles(), pItem2->GetFiles());
  case V::vt_Percent: {
    TShellColumnId base = GetPercentBase();
    // A percent base of percent would never end.
    if (base.PropertyId == static_cast<uint32_t>(V::vt_Percent)) base = SizeComparerViewColumn(V::vt_Size);
    // Goes one level deep at most, since the base can no longer be vt_Percent here.
    return Compare(pItem1, pItem2, base);
  }
  default: return Sign(pItem1->GetPlainValue(pCompareType), pItem2->GetPlainValue(pCompareType));
  }
}

int TSizeDataComparer::Compare(const Ref<IBasicSizeData>& pLeft, const Ref<IBasicSizeData>& pRight) {
  return Compare(pLeft, pRight, GetPercentBase());
}

void TSizeDataComparer::SetPercentBaseProvider(TPercentBaseProvider pProvider) {
  gPercentBase.SetProvider(std::move(pProvider));
}

TShellColumnId TSizeDataComparer::GetPercentBase() { return gPercentBase.Get(SizeComparerViewColumn(V::vt_Size)); }

} // namespace kiv
