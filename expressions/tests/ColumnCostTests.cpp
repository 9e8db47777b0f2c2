/*
 * Pins the cost that TPatternComparer gives to a column, with columns drawn from view types,
 * pattern targets, the property system and an empty id.
 */
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ColumnCosts, CheapColumnsFirstDearOnesLast) {
  using V = TViewType;
  using P = TPatternTarget;
  // Both lambdas turn their enum into a TShellColumnId, so one table can mix the two.
  auto view = [](V v) { return TViewTypeHelper::ToMetaData(v); };
  auto target = [](P p) { return TPatternTargetHelper::ToMetaData(p); };
  struct TCase {
    TShellColumnId Column;
    int32_t Cost;
  };
  // Size, a property-system column and the empty id all cost 36, above the owner at 30 and below
  // content at 46 and 50.
  const TCase cases[] = {
      {view(V::vt_Attributes), 10},
      {view(V::vt_Name), 12},
      {target(P::ptaFileName), 12},
      {target(P::ptaObjectName), 12},
      {target(P::ptaFileType), 12},
      {target(P::ptaAnyParentFolderName), 14},
      {target(P::ptaFullPath), 16},
      {view(V::vt_PathWithoutName), 16},
      {target(P::ptaOwner), 30},
      {target(P::ptaFileContent), 46},
      {target(P::ptaFileContentCaseInsensitive), 50},
      {view(V::vt_Size), 36},
      {TPropertySystem::GetPropertyDescriptionByName("System.Title")->Key, 36},
      {TShellColumnId{}, 36},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TPatternComparer::GetPatternTargetCost(c.Column), c.Cost) << TMetaDataHelperEx::ToString(c.Column);
}

} // namespace
} // namespace kiv
