/*
 * Fills in title, width and alignment of a column by its property id and enters one provider for
 * each column family in the container. SetDefaults lays down the common layout first and leaves
 * the title alone, so the providers then set or clear the title themselves. Titles come from the
 * custom column names, the file-age intervals or, for two root columns, the shell's own volume
 * columns.
 */
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"

#include "expressions/Kiv.FileTypeGroups.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

namespace kiv {

namespace {

using V = TViewType;

std::string MapperName(uint32_t pPropertyId) {
  std::string name;
  GetHierarchicalDataOptions()->TryGetCustomColumnName(pPropertyId, name);
  return name;
}

void SetDefaults(const TMetaData& pColumn, TColumnInfo& pColumnInfo) {
  pColumnInfo.fShellColumn = pColumn;
  pColumnInfo.fAlignment = TAlignment::taRightJustify;
  pColumnInfo.fWidth = 85;
}

} // namespace

void TBaseColumInfoProvider::GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) {
  SetDefaults(pColumn, pColumnInfo);
  pColumnInfo.fTitle = MapperName(pColumn.PropertyId);
}

// Size-change and percent views qualify by their view type, whatever their family; other columns
// only as statistics columns.
bool TBaseColumInfoProvider::ShouldIncludeRelativeViewType(const TMetaData& pColumn) {
  if (TMetaDataHelperEx::IsViewTypeIn(pColumn, TViewTypes{V::vt_SizeChange, V::vt_SizeChangePercent,
                                                          V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth,
                                                          V::vt_Percent}))
    return true;
  return TStatisticsColumns::IsStatisticsColumn(pColumn);
}

std::string TExtensionGroupColumInfoProvider::ErrorMessage() { throw ENotImplemented(); }

bool TExtensionGroupColumInfoProvider::IsValid() {
  std::string name;
  // A column without a custom name fails here, before the file-type groups are fetched; these come
  // from a new provider on each call.
  if (!GetHierarchicalDataOptions()->TryGetCustomColumnName(fValidatorElement.PropertyId, name)) return false;
  Ref<IFileTypeGroups> groups = Make<TDSMFileTypeGroupsProvider>()->CurrentFileTypeGroups();
  return groups && groups->FindByCaption(name);
}

void TExtensionColumInfoProvider::GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) {
  TBaseColumInfoProvider::GetColumnInfo(pColumn, pColumnInfo);
  // Needs the base title first: the name .txt becomes *.txt.
  pColumnInfo.fTitle = "*" + pColumnInfo.fTitle;
}

void TFileAgesColumInfoProvider::GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) {
  GetColumnInfoForFileAges(pColumn, GetHierarchicalDataOptions()->GetFileAges(), pColumnInfo);
}

void TFileAgesColumInfoProvider::GetColumnInfoForFileAges(const TMetaData& pColumn, const Ref<IFileAges>& pFileAges,
                                                          TColumnInfo& pColumnInfo) {
  SetDefaults(pColumn, pColumnInfo);
  // The caller's struct may carry an older title, which SetDefaults does not touch; without file
  // ages the title stays empty.
  pColumnInfo.fTitle.clear();
  if (pFileAges) pColumnInfo.fTitle = pFileAges->GetCaption(pFileAges->GetIndexForDays(pColumn.PropertyId));
}

void TRootColumnInfoProvider::GetColumnInfo(const TMetaData& pColumn, TColumnInfo& pColumnInfo) {
  SetDefaults(pColumn, pColumnInfo);
  pColumnInfo.fTitle.clear();
  switch (pColumn.PropertyId) {
  case 2:
  case 3: {
    TShellColumnId volume = pColumn.PropertyId == 2 ? TShellColumns::Volume_FreeSpace() : TShellColumns::Volume_TotalSpace();
    // Replaces the whole struct, so the defaults above are lost. The kiv:: prefix is needed
    // because the member of the same name hides the free function.
    pColumnInfo = kiv::GetColumnInfo(volume);
    // Puts the requested root column back, since the line above overwrote it.
    pColumnInfo.fShellColumn = pColumn;
    break;
  }
  case 53:
    pColumnInfo.fWidth = 150;
    pColumnInfo.fTitle = LoadResString("Volume");
    pColumnInfo.fAlignment = TAlignment::taLeftJustify;
    break;
  // Other ids keep the defaults and an empty title.
  default: break;
  }
}

// As singletons, the providers are shared by all lookups of their family, and so is any state they
// keep.
void RegisterColumnInfoProviders() {
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TExtensionGroupColumInfoProvider>(
      TStatisticsColumns::ExtensionGroupFormatId().ToString())
      .AsSingleton();
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TExtensionColumInfoProvider>(
      TStatisticsColumns::ExtensionFormatId().ToString())
      .AsSingleton();
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TUserColumInfoProvider>(
      TStatisticsColumns::UserFormatId().ToString())
      .AsSingleton();
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TFileAgesColumInfoProvider>(
      TStatisticsColumns::FileAgesFormatId().ToString())
      .AsSingleton();
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TRootColumnInfoProvider>(TKivColumns::RootFormatId().ToString())
      .AsSingleton();
}

} // namespace kiv
