#include "Kiv.PatternMatchingEx.h"

#include "Kiv.Enumerators.Interfaces.h"

#include <array>
#include <utility>

namespace kiv {

namespace {

using V = TViewType;
using P = TPatternTarget;

struct TCostTable {
  std::array<std::pair<TShellColumnId, int32_t>, 16> Entries;
};

const TCostTable& CostTable() {
  static const TCostTable table{{{
      {TViewTypeHelper::ToMetaData(V::vt_Attributes), 10},
      {TViewTypeHelper::ToMetaData(V::vt_Name), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaFileName), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaFolderName), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaObjectName), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaFileType), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaParentFolderName), 14},
      {TPatternTargetHelper::ToMetaData(P::ptaAnyParentFolderName), 14},
      {TViewTypeHelper::ToMetaData(V::vt_DisplayPath), 16},
      {TViewTypeHelper::ToMetaData(V::vt_DisplayPathWithoutName), 16},
      {TViewTypeHelper::ToMetaData(V::vt_FullPath), 16},
      {TViewTypeHelper::ToMetaData(V::vt_PathWithoutName), 16},
      {TViewTypeHelper::ToMetaData(V::vt_Owner), 30},
      {TPatternTargetHelper::ToMetaData(P::ptaFileContent), 46},
      {TPatternTargetHelper::ToMetaData(P::ptaFileContentCaseInsensitive), 50},
      {TShellColumnId{}, 36},
  }}};
  return table;
}

} // namespace

int32_t TPatternComparer::GetPatternTargetCost(const TShellColumnId& pMetaData) {
  const auto& entries = CostTable().Entries;
  for (size_t i = 0; i + 1 < entries.size(); ++i)
    if (entries[i].first == pMetaData) return entries[i].second;
  return entries.back().second;
}

} // namespace kiv
