// What the objects of the model read of the product options, and the product's statistics column
// families. The product options live above the model: they install their own answer at start-up
// (SetHierarchicalDataOptions); until then the defaults below answer.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kiv {

// Format ids of the product's statistics columns; the property id picks the key (an extension, a
// file-type group, an owner, a file-age band) through the custom columns mapper.
class TStatisticsColumns {
public:
  TStatisticsColumns() = delete;
  static const TGUID& ExtensionGroupFormatId(); // {F189D14F-88A2-4325-AD33-FBA873C2795E}
  static const TGUID& ExtensionFormatId();      // {80DF0A3B-763F-49EA-A557-9345F47F8BE5}
  static const TGUID& UserFormatId();           // {7BB09F64-C4ED-4C9E-AADA-060502B15DB0}
  static const TGUID& FileAgesFormatId();       // {8605E506-42F7-43B4-9756-B847997BD48C}
  static bool IsStatisticsColumn(const TShellColumnId& pColumn);
  // Extension, group or user: the columns that can filter sizes.
  static bool IsFilterColumn(const TShellColumnId& pColumn);
};

class IHierarchicalDataOptions : public virtual IInterface {
public:
  // The statistics column the views filter by; the invalid id when none.
  virtual TShellColumnId GetFilteredViewType() = 0;
  // The column percentages are computed on; vt_Files means that differences count files.
  virtual TShellColumnId GetDefaultViewTypeForPercent() = 0;
  virtual TShellColumnId GetSortBy() = 0;
  virtual bool GetShowSizeChangesIfCompared() = 0;
  virtual bool GetDetermineIconsOnFileExt() = 0;
  virtual TShellColumnId GetCostViewType() = 0;
  virtual double GetDefaultCostPerGB() = 0;
  // The key text of a statistics column's property id; false when the mapper does not know it.
  virtual bool TryGetCustomColumnName(uint32_t pPropertyId, std::string& pName) = 0;
  // The file-age bounds; none when the options have none.
  virtual Ref<IFileAges> GetFileAges() = 0;
  // The title of the view type's column in the options' column set; false when the set has none.
  virtual bool TryGetColumnTitle(TViewType pViewType, std::string& pTitle) = 0;
};

// The defaults, with setters for headless runs and tests.
class THierarchicalDataOptions : public TInterfacedObject, public virtual IHierarchicalDataOptions {
public:
  TShellColumnId GetFilteredViewType() override { return FilteredViewType; }
  TShellColumnId GetDefaultViewTypeForPercent() override { return DefaultViewTypeForPercent; }
  TShellColumnId GetSortBy() override { return SortBy; }
  bool GetShowSizeChangesIfCompared() override { return ShowSizeChangesIfCompared; }
  bool GetDetermineIconsOnFileExt() override { return DetermineIconsOnFileExt; }
  TShellColumnId GetCostViewType() override { return CostViewType; }
  double GetDefaultCostPerGB() override { return DefaultCostPerGB; }
  bool TryGetCustomColumnName(uint32_t pPropertyId, std::string& pName) override;
  Ref<IFileAges> GetFileAges() override { return FileAges; }
  bool TryGetColumnTitle(TViewType pViewType, std::string& pTitle) override;

  TShellColumnId FilteredViewType;
  TShellColumnId DefaultViewTypeForPercent = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  TShellColumnId SortBy = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  bool ShowSizeChangesIfCompared = false;
  bool DetermineIconsOnFileExt = false;
  TShellColumnId CostViewType = TMetaDataHelper::FromViewType(TViewType::vt_Allocated);
  double DefaultCostPerGB = 0;
  std::unordered_map<uint32_t, std::string> CustomColumnNames;
  Ref<IFileAges> FileAges;
  std::unordered_map<TViewType, std::string> ColumnTitles;
};

// Never none: the defaults until the options install theirs (nil brings the defaults back).
Ref<IHierarchicalDataOptions> GetHierarchicalDataOptions();
void SetHierarchicalDataOptions(Ref<IHierarchicalDataOptions> pOptions);

} // namespace kiv
