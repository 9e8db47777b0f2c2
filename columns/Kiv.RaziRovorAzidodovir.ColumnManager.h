// The column catalogue of the product's lists: besides the shell and custom columns it offers the
// statistics columns, one per key of a per-folder statistic (file-type groups, extensions, owners,
// file ages); it reads visibility from one view's column set on one medium and applies choices
// back to it, adding columns the view does not have yet.
#pragma once

#include "columns/Kiv.ColumnManager.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

// Statistics kinds; each GUID is also the format id of its columns.
inline constexpr TGUID FILE_TYPE_GROUPS_COLUMN_TYPE = GuidOf("{F189D14F-88A2-4325-AD33-FBA873C2795E}");
inline constexpr TGUID EXTENSIONS_COLUMN_TYPE = GuidOf("{80DF0A3B-763F-49EA-A557-9345F47F8BE5}");
inline constexpr TGUID USERS_COLUMN_TYPE = GuidOf("{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}");
inline constexpr TGUID FILE_AGES_COLUMN_TYPE = GuidOf("{8605E506-42F7-43B4-9756-B847997BD48C}");
// Further program columns (child item count, items total, reparse point tag).
inline constexpr TGUID ADDITIONAL_COLUMN_FMTID = GuidOf("{F074E564-364D-42FA-B848-3BA8DCB31D0E}");

// The property id of a statistics column whose key has no number yet.
inline constexpr uint32_t UnnumberedStatisticsPid = 0xFFFFFFFFu;

// False for the statistics, view-type and further program columns.
bool IsShellColumnId(const TShellColumnId& pColumnId);

class TColumnManager : public TBaseColumnManager {
public:
  // pRoot none: the statistics of every open root. pViewTypeColumns none: the manager only
  // lists. pSupportedColumnTypes empty: every kind. The view-type columns the view holds are
  // offered even when pDOZColumns lacks them.
  TColumnManager(Ref<IHierarchicalRoot> pRoot, const TMetaDataArray& pDOZColumns,
                 Ref<IViewTypeColumns> pViewTypeColumns, TMediaType pMediaType,
                 std::vector<TGUID> pSupportedColumnTypes = {});

  // The number of the key in the options' columns mapper (letter case ignored); -1 when the key
  // has none or there is no mapper. Never numbers a key.
  static int32_t GetStatisticsId(const std::string& pKey);

protected:
  // Raises EInvalidOperation without a view column set.
  bool DoApplyChange(const TCanonicalColumnInfo& pColumnInfo, bool pVisible) override;
  bool IsColumnVisible(const TShellColumnId& pColumnId) override;
  // The system folder, then the folder of each scan root.
  std::vector<Ref<IItemIdList>> GetShellColumnFolders() override;
  TColumnTypes DoGetColumnTypes() override;
  TColumnInfoArray DoGetColumns(const TColumnType& pColumnType) override;

  // The given root, else every root of the scan-roots service.
  virtual std::vector<Ref<IHierarchicalRoot>> GetScanRoots();

private:
  bool SupportsColumnType(const TGUID& pType) const;
  // The view shows a column of the kind on the manager's medium.
  bool ViewShowsColumnType(const TGUID& pType);
  // The ids of the kind visible on the manager's medium, in display order.
  TMetaDataArray GetViewColumnIds(const TGUID& pType);
  // The mapper-numbered families never count a column without a number as visible.
  bool IsNumberedColumnVisible(const TShellColumnId& pColumnId);

  TColumnInfoArray GetFileGroupColumns();
  TColumnInfoArray GetUserColumns();
  TColumnInfoArray GetExtensionColumns();
  TColumnInfoArray GetFileAgeColumns();
  using TSizeArrayOf = Ref<ICustomAssocSizeArray> (IDistributionProvider::*)();
  // One entry per key with size of each root's statistic, numbered by the options' mapper.
  void AddKeyColumns(const TGUID& pType, TSizeArrayOf pArrayOf,
                     const std::function<TCanonicalColumnInfo(const std::string&)>& pEntry, TColumnInfoArray& pResult);
  // Columns the view shows that the roots' keys did not give, captioned by their family.
  void AddViewColumns(const TGUID& pType, const std::function<std::string(const std::string&)>& pCanonicalName,
                      TColumnInfoArray& pResult);

  Ref<IViewTypeColumns> fViewTypeColumns;
  TMediaType fMediaType;
  Ref<IHierarchicalRoot> fRoot;
  std::vector<TGUID> fSupportedColumnTypes;
};

} // namespace kiv
