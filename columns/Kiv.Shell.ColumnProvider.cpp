/*
 * Answers which shell columns a folder has and describes a single column. The description comes
 * from the property catalogue; the folder variant then adds the column's place among the file
 * system columns.
 */
#include "columns/Kiv.Shell.ColumnProvider.h"

#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"

namespace kiv {

TMetaDataArray TKivShellColumnProvider::GetColumns(const Ref<IItemIdList>& pFolder, bool pAll) {
  if (!pFolder || pFolder->IsInvalid() || !pFolder->IsFolder()) return {};
  if (!pAll)
    return {TShellColumns::Name(), TShellColumns::WriteTime(), TShellColumns::StorageType(), TShellColumns::Size()};
  return GetProperties();
}

TColumnInfo TKivShellColumnProvider::GetColumnInfo(const Ref<IItemIdList>&, const TShellColumnId& pColumn) {
  TColumnInfo info = GetColumnInfoFromPropertySystem(pColumn);
  // The column's place among the folder's own columns (the name's is 0), which orders them.
  const std::vector<TKivShellColumn>& columns = TCorvanel::FileSystemColumns();
  // A column outside that list keeps the fShellIndex of the default info, so only the folder's own
  // columns get a place here.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].Id == pColumn) info.fShellIndex = static_cast<int32_t>(i);
  return info;
}

TColumnInfo TKivShellColumnProvider::GetColumnInfoFromPropertySystem(const TShellColumnId& pColumn) {
  TColumnInfo info = TColumnInfo::Default();
  info.fShellColumn = pColumn;
  info.fWidth = 100;
  info.fDisplayType = TShellColumnIdHelper::GetDisplayType(pColumn);
  const TPropertyDescription* description = TPropertySystem::GetPropertyDescription(pColumn);
  // An id without a description still returns its id, its display type and width 100; the title
  // and the alignment stay those of the default info.
  if (!description) return info;
  info.fTitle = TShellColumnIdHelper::DisplayName(pColumn);
  // Numbers line up at their right edge.
  if (description->DisplayType == 1) info.fAlignment = TAlignment::taRightJustify;
  return info;
}

TMetaDataArray TKivShellColumnProvider::GetProperties() {
  TMetaDataArray ids;
  // Only the keys are copied; a description is looked up again per column in
  // GetColumnInfoFromPropertySystem.
  for (const TPropertyDescription& d : TPropertySystem::EnumeratePropertyDescriptions()) ids.push_back(d.Key);
  return ids;
}

} // namespace kiv
