/*
 * Holds the process-wide options slot and tells the statistics columns apart by format id. Readers
 * get the installed options, or the built-in defaults while none are installed, and both sides go
 * through one lock. Lookups of custom names and column titles report a miss by returning false.
 */
#include "model/Kiv.Hierarchical.Data.Options.h"

#include "lib/concurrency/Kiv.ThreadUtils.h"

namespace kiv {

namespace {

constexpr TGUID cExtensionGroupFormatId = GuidOf("{F189D14F-88A2-4325-AD33-FBA873C2795E}");
constexpr TGUID cExtensionFormatId = GuidOf("{80DF0A3B-763F-49EA-A557-9345F47F8BE5}");
constexpr TGUID cUserFormatId = GuidOf("{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}");
constexpr TGUID cFileAgesFormatId = GuidOf("{8605E506-42F7-43B4-9756-B847997BD48C}");

// Defaults is created with the slot, so a reader has an answer before anything is installed.
struct TOptionsSlot {
  TSlimReaderWriterLock Lock;
  Ref<IHierarchicalDataOptions> Installed;
  Ref<IHierarchicalDataOptions> Defaults = Make<THierarchicalDataOptions>();
};

// The slot is allocated once and not deleted, so code that runs during static destruction can
// still read the options.
TOptionsSlot& Slot() {
  static TOptionsSlot* slot = new TOptionsSlot;
  return *slot;
}

} // namespace

const TGUID& TStatisticsColumns::ExtensionGroupFormatId() { return cExtensionGroupFormatId; }
const TGUID& TStatisticsColumns::ExtensionFormatId() { return cExtensionFormatId; }
const TGUID& TStatisticsColumns::UserFormatId() { return cUserFormatId; }
const TGUID& TStatisticsColumns::FileAgesFormatId() { return cFileAgesFormatId; }

// Compares the format id alone; the property id plays no part. The file-age family is left out
// here and added by IsStatisticsColumn.
bool TStatisticsColumns::IsFilterColumn(const TShellColumnId& pColumn) {
  return pColumn.FormatId == cExtensionGroupFormatId || pColumn.FormatId == cExtensionFormatId ||
         pColumn.FormatId == cUserFormatId;
}

bool TStatisticsColumns::IsStatisticsColumn(const TShellColumnId& pColumn) {
  return IsFilterColumn(pColumn) || pColumn.FormatId == cFileAgesFormatId;
}

// On a miss pName keeps what the caller put there.
bool THierarchicalDataOptions::TryGetCustomColumnName(uint32_t pPropertyId, std::string& pName) {
  auto it = CustomColumnNames.find(pPropertyId);
  if (it == CustomColumnNames.end()) return false;
  pName = it->second;
  return true;
}

bool THierarchicalDataOptions::TryGetColumnTitle(TViewType pViewType, std::string& pTitle) {
  auto it = ColumnTitles.find(pViewType);
  if (it == ColumnTitles.end()) return false;
  pTitle = it->second;
  return true;
}

// The reference is copied under the read lock, so the returned options stay alive even if another
// thread installs new ones right after.
Ref<IHierarchicalDataOptions> GetHierarchicalDataOptions() {
  TOptionsSlot& slot = Slot();
  TReadLock lock(slot.Lock);
  return slot.Installed ? slot.Installed : slot.Defaults;
}

void SetHierarchicalDataOptions(Ref<IHierarchicalDataOptions> pOptions) {
  TOptionsSlot& slot = Slot();
  TWriteLock lock(slot.Lock);
  slot.Installed.Swap(pOptions); // the old options are released after the lock
}

} // namespace kiv
