/*
 * Computes column values that file and folder nodes share, as fixed-point integers in which
 * 1000000 means 100 %, and turns some of them into text. The data options choose the measured
 * column, so the share of the parent and both comparison values rest on the same base. The
 * comparison methods get the counterpart from the root's compare provider; reserved integers mark
 * the cases that have no finite rate. The text method reads the rate back through the node's
 * column and translates those marks.
 */
#include "scan/engine/Vastmere.Custom.Values.h"

#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.CompareData.h"
#include "lib/core/Kiv.Shell.Services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;
using R = TRootState;
using F = TFolderState;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Marks growth from zero, which has no finite rate; it must be tested for before a rate is
// formatted.
constexpr int64_t Infinite = std::numeric_limits<int64_t>::max();

// Compared and no longer comparing: the counterparts are complete.
bool ShowsFinishedComparison(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  TRootStates states = pRoot->GetState();
  return states.Contains(R::rsCompared) && !states.Contains(R::rsComparing);
}

bool FileWithoutLiveCounterpart(IHierarchicalElement& pNode, ICompareDataProvider* pProvider) {
  return pNode.GetHierarchicalObjectType() == H::htFile && (!pProvider || !pProvider->GetCompareData().CanQueryLiveData());
}

} // namespace

// With vt_Percent as the base, the percentage would be measured by itself, so the size takes its
// place.
TShellColumnId TNodeValues::PercentBaseColumn() {
  TShellColumnId base = GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent();
  return base == VT(V::vt_Percent) ? VT(V::vt_Size) : base;
}

bool TNodeValues::IsSizeLike(const TShellColumnId& pColumn) {
  return TMetaDataHelperEx::IsViewTypeIn(pColumn, TViewTypes{V::vt_Size, V::vt_Allocated, V::vt_Wasted, V::vt_CDSize,
                                                             V::vt_AverageFileSize, V::vt_ADS, V::vt_SizeChange,
                                                             V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth});
}

int64_t TNodeValues::PercentOfParent(IHierarchicalElement& pNode) {
  Ref<IHierarchicalElement> parent = pNode.GetParent();
  if (!parent) return Scale;
  if (parent->GetHierarchicalObjectType() == H::htFileCollection)
    if (Ref<IHierarchicalElement> folder = parent->GetParent()) parent = folder;
  const TShellColumnId base = PercentBaseColumn();
  // The tiny addend avoids a division by zero: 0 of 0 gives 0, and 5 of 0 gives a huge share that
  // the next line cuts to 1. 250 of 1000 gives 250000.
  double share = static_cast<double>(pNode.GetPlainValue(base)) / (static_cast<double>(parent->GetPlainValue(base)) + 1e-8);
  return std::llround(std::min(1.0, share) * Scale);
}

// Gives the saved part of the size: 1000 bytes stored in 250 yield 750000. An item that occupies
// more than its size yields 0, so slack does not appear as negative compression.
int64_t TNodeValues::CompressionRate(int64_t pSize, int64_t pAllocated) {
  if (pAllocated >= pSize || pSize == 0) return 0;
  return std::llround((1.0 - static_cast<double>(pAllocated) / static_cast<double>(pSize)) * Scale);
}

int64_t TNodeValues::MeasuredValue(IHierarchicalElement& pNode, const TShellColumnId& pColumn) {
  TShellColumnId filter = GetHierarchicalDataOptions()->GetFilteredViewType();
  if ((filter.FormatId == TStatisticsColumns::UserFormatId() || filter.FormatId == TStatisticsColumns::ExtensionFormatId()) &&
      pNode.GetHierarchicalObjectType() != H::htFile && pNode.GetPlainValue(VT(V::vt_Files)) > 0) {
    // None means there is no value under the filter; the plain column is then used, so the marker
    // does not enter the arithmetic.
    int64_t value = pNode.GetPlainValue(filter);
    if (value != TPlainValue::None) return value;
  }
  return pNode.GetPlainValue(pColumn);
}

double TNodeValues::SizeChange(IHierarchicalElement& pNode, const TSizeFormat& pFormat) {
  Ref<IHierarchicalRoot> root = pNode.GetRoot();
  if (!root || !root->GetState().Contains(R::rsCompared)) return 0;
  auto* provider = dynamic_cast<ICompareDataProvider*>(root.Get());
  if (FileWithoutLiveCounterpart(pNode, provider)) return 0;
  const TShellColumnId measured = PercentBaseColumn();
  // Until the comparison is finished, or when no counterpart is found, nothing is subtracted: an
  // item of 300 bytes then reports a change of 300.
  int64_t value = MeasuredValue(pNode, measured);
  if (ShowsFinishedComparison(root) && provider)
    if (Ref<IHierarchicalElement> counterpart = provider->GetComparedElement(Ref<IHierarchicalElement>(&pNode)))
      value -= MeasuredValue(*counterpart, measured);
  return IsSizeLike(measured) ? pFormat.FormatValue(value) : static_cast<double>(value);
}

int64_t TNodeValues::SizeChangePercent(IHierarchicalElement& pNode) {
  Ref<IHierarchicalRoot> root = pNode.GetRoot();
  if (!root || !root->GetState().Contains(R::rsCompared)) return 0;
  auto* provider = dynamic_cast<ICompareDataProvider*>(root.Get());
  const bool finished = ShowsFinishedComparison(root);
  // Tested before the check for a finished comparison, so such a file reports 0 while comparing
  // and Infinite afterwards.
  if (FileWithoutLiveCounterpart(pNode, provider)) return finished ? Infinite : 0;
  if (!finished) return 0;
  Ref<IHierarchicalElement> counterpart =
      provider ? provider->GetComparedElement(Ref<IHierarchicalElement>(&pNode)) : nullptr;
  if (!counterpart) return NoCounterpart;
  const TShellColumnId measured = PercentBaseColumn();
  const int64_t own = MeasuredValue(pNode, measured);
  // A stand-in made for an item the compared scan lacks is no counterpart: a new item has no
  // growth rate, only a growth; an empty one did not change.
  if (counterpart->GetFolderState().Contains(F::fsIsDummyForComparison)) return own != 0 ? NoCounterpart : 0;
  const int64_t before = MeasuredValue(*counterpart, measured);
  if (before == 0) return own != 0 ? Infinite : 0;
  // 1500 against 1000 gives 500000, 800 against 1000 gives -200000, and an item shrunk to nothing
  // gives -1000000.
  return std::llround((static_cast<double>(own) / (static_cast<double>(before) + 1e-8) - 1.0) * Scale);
}

std::string TNodeValues::SizeChangePercentText(IHierarchicalElement& pNode, int32_t pDecimals) {
  Ref<IHierarchicalRoot> root = pNode.GetRoot();
  if (!root || !root->GetState().Contains(R::rsCompared)) return {};
  // Read through the node, not by calling SizeChangePercent, so the text agrees with the value the
  // node reports.
  int64_t value = pNode.GetPlainValue(VT(V::vt_SizeChangePercent));
  if (value == Infinite) return "+\u221E";
  if (value == NoCounterpart) return {};
  // Dividing by 10000 turns the scaled rate into percent: 500000 becomes 50 and gets a plus sign,
  // while 0 gets none.
  return (value > 0 ? "+" : "") + FormatGroupedNumber(static_cast<double>(value) / 10000.0, pDecimals) + " %";
}

std::string TNodeValues::PercentText(double pRatio, int32_t pDecimals) {
  return FormatGroupedNumber(pRatio * 100.0, pDecimals) + " %";
}

std::string TNodeValues::ErrorText(IHierarchicalElement& pNode, const TVariant& pCachedText) {
  std::string text = pCachedText.IsNull() || pCachedText.IsEmpty() ? std::string() : pCachedText.AsString();
  if (text.empty())
    if (int64_t code = pNode.GetPlainValue(VT(V::vt_ErrorCode)); code != 0) text = SysErrorMessageEx(static_cast<uint32_t>(code));
  return text;
}

std::string TNodeValues::ErrorCodeText(int64_t pCode) {
  if (pCode == 0) return {};
  // Eight digits and the terminator fit. The cast keeps the low 32 bits, so 5 prints as 00000005
  // and -1 as FFFFFFFF.
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(pCode));
  return text;
}

} // namespace kiv
