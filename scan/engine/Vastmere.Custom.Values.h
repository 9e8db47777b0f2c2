// The column values file and folder nodes compute alike: shares of the parent, the comparison
// with another scan, and the texts of both.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <string>

namespace kiv {

class TNodeValues {
public:
  TNodeValues() = delete;
  // Percentages, ratios and rates are stored times this.
  static constexpr int64_t Scale = 1000000;
  // The vt_SizeChangePercent of an element that has no counterpart.
  static constexpr int64_t NoCounterpart = -101;

  // The column percentages and statistics measure (vt_Percent itself stands for the size).
  static TShellColumnId PercentBaseColumn();
  static bool IsSizeLike(const TShellColumnId& pColumn);
  // The node's share of its parent (a "[Files]" parent stands for its folder), at most 1, times
  // Scale; Scale without a parent.
  static int64_t PercentOfParent(IHierarchicalElement& pNode);
  static int64_t CompressionRate(int64_t pSize, int64_t pAllocated);
  // The measured column's value, or the filtered statistics' value for a folder that counts files
  // while a column filter on owners or extensions is active.
  static int64_t MeasuredValue(IHierarchicalElement& pNode, const TShellColumnId& pColumn);
  // The difference to the counterpart in the compared scan, in the unit of pFormat when the
  // measured column counts bytes; 0 while the root shows no comparison.
  static double SizeChange(IHierarchicalElement& pNode, const TSizeFormat& pFormat);
  static int64_t SizeChangePercent(IHierarchicalElement& pNode);
  // Empty without a comparison; "+∞" for growth from nothing, empty for no counterpart.
  static std::string SizeChangePercentText(IHierarchicalElement& pNode, int32_t pDecimals);
  // The ratio (times 100) as "%1.*n %".
  static std::string PercentText(double pRatio, int32_t pDecimals);
  // The error text kept for the node, else the system's text of its error code.
  static std::string ErrorText(IHierarchicalElement& pNode, const TVariant& pCachedText);
  // The error code as eight hexadecimal digits; empty for 0.
  static std::string ErrorCodeText(int64_t pCode);
};

} // namespace kiv
