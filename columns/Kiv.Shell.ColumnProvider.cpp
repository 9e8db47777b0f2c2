#include "Kiv.Shell.ColumnProvider.h"

#include "Kiv.Shell.Columns.h"
#include "Kiv.Shell.Platform.PropertySystem.h"

namespace kiv {

TMetaDataArray TKivShellColumnProvider::GetColumns(const Ref<IItemIdList>& pFolder, bool pAll) {
  if (!pFolder || pFolder->IsInvalid() || !pFolder->IsFolder()) return {};
  if (!pAll)
    return {TShellColumns::Name(), TShellColumns::WriteTime(), TShellColumns::StorageType(), TShellColumns::Size()};
  return GetProperties();
}

TColumnInfo TKivShellColumnProvider::GetColumnInfo(const Ref<IItemIdList>&, const TShellColumnId& pColumn) {
  return GetColumnInfoFromPropertySystem(pColumn);
}

TColumnInfo TKivShellColumnProvider::GetColumnInfoFromPropertySystem(const TShellColumnId& pColumn) {
  TColumnInfo info = TColumnInfo::Default();
  info.fShellColumn = pColumn;
  info.fWidth = 100;
  info.fDisplayType = TShellColumnIdHelper::GetDisplayType(pColumn);
  const TPropertyDescription* description = TPropertySystem::GetPropertyDescription(pColumn);
  if (!description) return info;
  info.fTitle = TShellColumnIdHelper::DisplayName(pColumn);
  // Numbers line up at their right edge.
  if (description->DisplayType == 1) info.fAlignment = TAlignment::taRightJustify;
  return info;
}

TMetaDataArray TKivShellColumnProvider::GetProperties() {
  TMetaDataArray ids;
  for (const TPropertyDescription& d : TPropertySystem::EnumeratePropertyDescriptions()) ids.push_back(d.Key);
  return ids;
}

} // namespace kiv
