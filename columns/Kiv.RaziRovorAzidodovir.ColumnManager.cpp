/*
 * Builds lists of selectable columns from folder statistics, file-type groups and one view's
 * column set, and writes a choice back to that set. DoGetColumnTypes decides which kinds are
 * offered, and DoGetColumns builds the entries of one kind. Extension, owner and age lists take
 * what the scan roots supply first, then add columns the view shows beyond that. For groups,
 * extensions and owners the property id is a number from the options' mapper; listing only looks
 * it up, while DoApplyChange obtains one when such a column is switched on. Reading and writing
 * visibility share fViewTypeColumns and fMediaType.
 */
#include "columns/Kiv.RaziRovorAzidodovir.ColumnManager.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnsMapper.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivItemIdList.h"
#include "model/Vastmere.Interfaces.h"

#include <algorithm>
#include <unordered_set>

namespace kiv {

namespace {

// Starting mask for a new column's hidden media; DoApplyChange takes the manager's own medium out
// of it.
constexpr uint64_t cAllMedia = kAllMediaMask;

// Shell columns carry many different format ids, so SHELL_COLUMN_TYPE cannot be compared with
// FormatId and is tested through IsShellColumnId; for the other kinds the type GUID is the format
// id itself.
bool SameFamily(const TShellColumnId& pId, const TGUID& pType) {
  return pType == SHELL_COLUMN_TYPE ? IsShellColumnId(pId) : pId.FormatId == pType;
}

bool Contains(const TColumnInfoArray& pList, const TShellColumnId& pId) {
  return std::any_of(pList.begin(), pList.end(), [&](const TCanonicalColumnInfo& i) { return i.ColumnID == pId; });
}

Ref<IFileTypeGroups> FileTypeGroups() { return Make<TDSMFileTypeGroupsProvider>()->CurrentFileTypeGroups(); }

// The first group whose patterns match the text; the first group when none does.
std::string GroupNameOf(const std::string& pText) {
  Ref<IFileTypeGroups> groups = FileTypeGroups();
  // Checked before GetItem, since an empty collection has no first group to fall back on; the
  // group part of the canonical name is then empty.
  if (!groups || groups->Count() == 0) return {};
  Ref<IFileTypeGroup> group = groups->GetItem(groups->IndexOfMatchingGroup(pText));
  return group ? group->GetCaption() : std::string();
}

// Strips the given characters from both ends only: with "*." the text "*.tar.gz" becomes "tar.gz",
// its inner dot kept.
std::string Trimmed(std::string pText, std::string_view pCharacters) {
  size_t first = pText.find_first_not_of(pCharacters);
  // A text made up only of those characters ends here; substr with npos as its start would throw.
  if (first == std::string::npos) return {};
  size_t last = pText.find_last_not_of(pCharacters);
  return pText.substr(first, last - first + 1);
}

std::string ReplaceFirst(std::string pText, std::string_view pPlaceholder, const std::string& pValue) {
  if (size_t at = pText.find(pPlaceholder); at != std::string::npos) pText.replace(at, pPlaceholder.size(), pValue);
  return pText;
}

// The statistics are queried from the root's hierarchical object, not from the root; the result is
// null for a null root, so callers test it before use.
Ref<IDistributionProvider> DistributionOf(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot ? QueryObject<IDistributionProvider>(pRoot->GetHierarchicalObject()) : nullptr;
}

} // namespace

// Decided by exclusion: a format id not listed here counts as a shell column. A new program-owned
// kind has to be added to this list, or SameFamily and DoApplyChange will treat its columns as the
// shell's.
bool IsShellColumnId(const TShellColumnId& pColumnId) {
  const TGUID& f = pColumnId.FormatId;
  return !(f == FILE_AGES_COLUMN_TYPE || f == FILE_TYPE_GROUPS_COLUMN_TYPE || f == EXTENSIONS_COLUMN_TYPE ||
           f == USERS_COLUMN_TYPE || f == PRODUCT_COLUMN_FMTID || f == ADDITIONAL_COLUMN_FMTID);
}

TColumnManager::TColumnManager(Ref<IHierarchicalRoot> pRoot, const TMetaDataArray& pDOZColumns,
                               Ref<IViewTypeColumns> pViewTypeColumns, TMediaType pMediaType,
                               std::vector<TGUID> pSupportedColumnTypes)
    : TBaseColumnManager(pDOZColumns), fViewTypeColumns(std::move(pViewTypeColumns)), fMediaType(pMediaType),
      fRoot(std::move(pRoot)), fSupportedColumnTypes(std::move(pSupportedColumnTypes)) {
  // The member is tested because the parameter has already been moved from.
  if (!fViewTypeColumns) return;
  for (Ref<IColumn> column : Ref<IEnumerable<Ref<IColumn>>>(fViewTypeColumns)) {
    if (!column) continue;
    TShellColumnId id = column->GetMetaData();
    // The duplicate check keeps a column given in pDOZColumns from being listed twice. What is
    // added here also counts in DoGetColumnTypes, which offers the product's kind only when
    // fCustomColumns is not empty.
    if (TMetaDataHelper::IsViewType(id) && !TMetaDataHelperEx::IsIn(id, fCustomColumns)) fCustomColumns.push_back(id);
  }
}

int32_t TColumnManager::GetStatisticsId(const std::string& pKey) {
  Ref<TColumnsMapper> mapper = GetCustomColumnsMapper();
  int32_t id = -1;
  // Callers cast this -1 to uint32_t, which gives 0xFFFFFFFF, the value of
  // UnnumberedStatisticsPid; the two must stay in step.
  if (!mapper || !mapper->TryGetId(pKey, id)) return -1;
  return id;
}

bool TColumnManager::IsColumnVisible(const TShellColumnId& pColumnId) {
  if (!fViewTypeColumns) return false;
  Ref<IColumn> column;
  // A column missing from the set, or present without settings for this medium, counts as hidden
  // rather than as an error.
  if (!fViewTypeColumns->TryGetValue(pColumnId, column) || !column) return false;
  Ref<IColumnInfoCollection> media = column->GetMedia();
  Ref<IColumnSettings> settings;
  return media && media->TryGetValue(fMediaType, settings) && settings && settings->GetVisible();
}

bool TColumnManager::IsNumberedColumnVisible(const TShellColumnId& pColumnId) {
  // Keys without a number all share one property id within their kind, so a lookup by that id
  // could not tell them apart.
  return pColumnId.PropertyId != UnnumberedStatisticsPid && IsColumnVisible(pColumnId);
}

std::vector<Ref<IHierarchicalRoot>> TColumnManager::GetScanRoots() {
  // A given root settles the matter; the service is not asked.
  if (fRoot) return {fRoot};
  std::vector<Ref<IHierarchicalRoot>> roots;
  Ref<IScanRoots> service;
  try {
    // An unresolved service, reported by false or by the exception, means no roots; the lists can
    // then still be filled from the view's columns.
    if (!TKivGlobalContainer::TryResolve<IScanRoots>(service) || !service) return roots;
  } catch (const EResolveException&) {
    return roots;
  }
  for (Ref<IHierarchicalRoot> root : Ref<IEnumerable<Ref<IHierarchicalRoot>>>(service))
    if (root) roots.push_back(root);
  return roots;
}

std::vector<Ref<IItemIdList>> TColumnManager::GetShellColumnFolders() {
  std::vector<Ref<IItemIdList>> folders = TBaseColumnManager::GetShellColumnFolders();
  for (const Ref<IHierarchicalRoot>& root : GetScanRoots()) folders.push_back(TKivItemIdList::Parse(root->GetPath()));
  return folders;
}

bool TColumnManager::SupportsColumnType(const TGUID& pType) const {
  return fSupportedColumnTypes.empty() ||
         std::find(fSupportedColumnTypes.begin(), fSupportedColumnTypes.end(), pType) != fSupportedColumnTypes.end();
}

bool TColumnManager::ViewShowsColumnType(const TGUID& pType) { return !GetViewColumnIds(pType).empty(); }

TMetaDataArray TColumnManager::GetViewColumnIds(const TGUID& pType) {
  TMetaDataArray ids;
  if (!fViewTypeColumns) return ids;
  // A set made for other media shows nothing on this one.
  TMediaTypes media = fViewTypeColumns->GetMediaTypes();
  // An empty media set is no restriction, so only a non-empty set lacking this medium ends the
  // search.
  if (!media.IsEmpty() && !media.Contains(fMediaType)) return ids;
  for (Ref<IColumn> column : fViewTypeColumns->GetVisibleEnumerator(fMediaType)) {
    if (!column) continue;
    TShellColumnId id = column->GetMetaData();
    if (SameFamily(id, pType)) ids.push_back(id);
  }
  return ids;
}

TColumnTypes TColumnManager::DoGetColumnTypes() {
  TColumnTypes types;
  auto add = [&](const TGUID& pId, std::string pCaption, std::string pHint) {
    if (SupportsColumnType(pId)) types.push_back({pId, std::move(pCaption), std::move(pHint)});
  };
  // Works because add appends at the end: right after an attempt to add a kind, the last element
  // shows whether it went in.
  auto lastIs = [&](const TGUID& pId) { return !types.empty() && types.back().ID == pId; };
  // A statistics kind is offered when an open root has the statistic or the view shows one of
  // its columns.
  auto addStatistics = [&](const TGUID& pId, const std::string& pCaption, const std::string& pHint,
                           const std::function<bool(const Ref<IHierarchicalRoot>&)>& pRootHas) {
    // Tested up front as well as in add, so the roots are not searched for a kind that would be
    // refused anyway.
    if (!SupportsColumnType(pId)) return;
    for (const Ref<IHierarchicalRoot>& root : GetScanRoots())
      if (pRootHas(root)) {
        add(pId, pCaption, pHint);
        // One root with the statistic is enough; going on would add the kind once per root.
        break;
      }
    if (!lastIs(pId) && ViewShowsColumnType(pId)) add(pId, pCaption, pHint);
  };

  add(SHELL_COLUMN_TYPE, LoadResString("File manager columns"), "");
  if (!fCustomColumns.empty())
    add(PRODUCT_COLUMN_FMTID, ReplaceFirst(LoadResString("{0} columns"), "{0}", TProductInfo::ProductName()), "");
  // Offered without asking the roots, because its entries come from the configured file-type
  // groups and not from scanned keys.
  add(FILE_TYPE_GROUPS_COLUMN_TYPE, LoadResString("Statistics for file groups"),
      LoadResString("Space occupied by file group \"{0}\""));
  addStatistics(EXTENSIONS_COLUMN_TYPE, LoadResString("Statistics for file extensions"),
                LoadResString("Space occupied by \"{0}\" files"), [](const Ref<IHierarchicalRoot>& pRoot) {
                  Ref<IDistributionProvider> d = DistributionOf(pRoot);
                  // Tests that the root has the array, not that it holds keys, so the kind can be
                  // offered with an empty list.
                  return d && d->GetExtensionSizeArray();
                });
  addStatistics(USERS_COLUMN_TYPE, LoadResString("Statistics for users"),
                LoadResString("Space occupied by elements owned by {0}"), [](const Ref<IHierarchicalRoot>& pRoot) {
                  Ref<IDistributionProvider> d = DistributionOf(pRoot);
                  return d && d->GetUserSizeArray();
                });
  addStatistics(FILE_AGES_COLUMN_TYPE, LoadResString("Statistics for file ages"),
                LoadResString("Space occupied by elements created, changed or accessed since {0}"),
                [](const Ref<IHierarchicalRoot>& pRoot) {
                  Ref<IDistributionProvider> d = DistributionOf(pRoot);
                  return d && d->GetFileAgeDistribution(nullptr, TDateType::dtNone);
                });
  return types;
}

TColumnInfoArray TColumnManager::DoGetColumns(const TColumnType& pColumnType) {
  const TGUID& id = pColumnType.ID;
  if (id == SHELL_COLUMN_TYPE) return GetShellColumns();
  if (id == PRODUCT_COLUMN_FMTID) return GetCustomColumnEntries();
  if (id == FILE_AGES_COLUMN_TYPE) return GetFileAgeColumns();
  if (id == FILE_TYPE_GROUPS_COLUMN_TYPE) return GetFileGroupColumns();
  if (id == EXTENSIONS_COLUMN_TYPE) return GetExtensionColumns();
  if (id == USERS_COLUMN_TYPE) return GetUserColumns();
  // Must not return: no value is returned after it, and running off the end of a non-void function
  // is undefined.
  RaiseUnknownColumnType(pColumnType);
}

TColumnInfoArray TColumnManager::GetFileGroupColumns() {
  TColumnInfoArray result;
  Ref<IFileTypeGroups> groups = FileTypeGroups();
  if (!groups) return result;
  for (const Ref<IFileTypeGroup>& group : groups->GetEnumerator()) {
    std::string name = group->GetCaption();
    // A group without a number is still listed, with property id 0xFFFFFFFF and unticked; it gets
    // its number when it is switched on.
    TShellColumnId id{FILE_TYPE_GROUPS_COLUMN_TYPE, static_cast<uint32_t>(GetStatisticsId(name))};
    result.push_back({id, IsNumberedColumnVisible(id), name, "FileTypeGroups." + name});
  }
  return result;
}

void TColumnManager::AddViewColumns(const TGUID& pType,
                                    const std::function<std::string(const std::string&)>& pCanonicalName,
                                    TColumnInfoArray& pResult) {
  for (const TShellColumnId& id : GetViewColumnIds(pType)) {
    // Depends on the keys having been added to pResult first; called the other way round, a
    // visible key would be listed twice.
    if (Contains(pResult, id)) continue;
    std::string title = GetColumnInfo(id).fTitle;
    // Has to come before the title is moved into the entry on the next line. Visible is simply
    // true there, as GetViewColumnIds returns visible columns only.
    std::string name = pCanonicalName(title);
    pResult.push_back({id, true, std::move(title), std::move(name)});
  }
}

// The pointer to member selects which statistic to read, so owners and extensions share this loop;
// pEntry supplies only the caption and canonical name.
void TColumnManager::AddKeyColumns(const TGUID& pType, TSizeArrayOf pArrayOf,
                                   const std::function<TCanonicalColumnInfo(const std::string&)>& pEntry,
                                   TColumnInfoArray& pResult) {
  std::unordered_set<std::string> listed;
  for (const Ref<IHierarchicalRoot>& root : GetScanRoots()) {
    Ref<IDistributionProvider> distribution = DistributionOf(root);
    Ref<ICustomAssocSizeArray> array = distribution ? ((*distribution).*pArrayOf)() : nullptr;
    if (!array) continue;
    for (const std::string& key : array->GetKeys(true)) {
      // Roots that share a key (in any letter case, as the mapper numbers it) offer it once.
      if (!listed.insert(LowerCaseText(key)).second) continue;
      TCanonicalColumnInfo entry = pEntry(key);
      // Replaces the blank id and the false that pEntry filled in; the id comes first because the
      // visibility lookup needs it.
      entry.ColumnID = TShellColumnId{pType, static_cast<uint32_t>(GetStatisticsId(key))};
      entry.Visible = IsNumberedColumnVisible(entry.ColumnID);
      pResult.push_back(std::move(entry));
    }
  }
}

TColumnInfoArray TColumnManager::GetUserColumns() {
  TColumnInfoArray result;
  AddKeyColumns(
      USERS_COLUMN_TYPE, &IDistributionProvider::GetUserSizeArray,
      [](const std::string& pKey) {
        return TCanonicalColumnInfo{{}, false, pKey, "Users." + pKey};
      },
      result);
  AddViewColumns(
      USERS_COLUMN_TYPE, [](const std::string& pTitle) { return "Users." + pTitle; }, result);
  return result;
}

TColumnInfoArray TColumnManager::GetExtensionColumns() {
  TColumnInfoArray result;
  AddKeyColumns(
      EXTENSIONS_COLUMN_TYPE, &IDistributionProvider::GetExtensionSizeArray,
      [](const std::string& pKey) {
        // The star is for display only: the key ".mp3" gets the caption "*.mp3". DoApplyChange
        // recovers the key by removing leading stars, so a change to this caption form must be
        // matched there.
        return TCanonicalColumnInfo{{}, false, "*" + pKey, "Extensions." + GroupNameOf(pKey) + "." + pKey};
      },
      result);
  AddViewColumns(
      EXTENSIONS_COLUMN_TYPE,
      [](const std::string& pTitle) {
        // Takes the title back to the bare extension: "*.mp3" gives "mp3", matched below as
        // ".mp3".
        std::string extension = Trimmed(pTitle, "*.");
        // Matched as the key it stands for: the groups' patterns ("*.mp3") need the dot.
        return "Extensions." + GroupNameOf("." + extension) + "." + extension;
      },
      result);
  return result;
}

TColumnInfoArray TColumnManager::GetFileAgeColumns() {
  TColumnInfoArray result;
  for (const Ref<IHierarchicalRoot>& root : GetScanRoots()) {
    Ref<IFileAgeProvider> provider = QueryObject<IFileAgeProvider>(root);
    Ref<IFileAges> ages = provider ? provider->GetFileAges() : nullptr;
    if (!ages) continue;
    for (int32_t i = 0; i < ages->GetCount(); ++i) {
      int64_t bound = ages->GetItem(i);
      // The bound itself is the property id, so a bound of 365 gives 365. No mapper number is
      // involved, which is why visibility is read with IsColumnVisible directly.
      TShellColumnId id{FILE_AGES_COLUMN_TYPE, static_cast<uint32_t>(bound)};
      std::string caption = ages->GetCaption(ages->GetIndexForDays(bound));
      result.push_back({id, IsColumnVisible(id), caption, "FileAges." + caption});
    }
  }
  AddViewColumns(
      FILE_AGES_COLUMN_TYPE, [](const std::string& pTitle) { return "FileAges." + pTitle; }, result);
  return result;
}

// Returns true when a column was shown, hidden or added, and false when there was nothing to
// switch or it could not be done. The id is settled first, since every later lookup uses it.
bool TColumnManager::DoApplyChange(const TCanonicalColumnInfo& pColumnInfo, bool pVisible) {
  if (!fViewTypeColumns) throw EInvalidOperation("ViewTypeColumns are required to apply changes.");
  TShellColumnId id = pColumnInfo.ColumnID;
  // Ticking the shell's twin of a product column switches the product's own column.
  if (TViewType v; IsShellColumnId(id) && TMetaDataHelperEx::TryGetViewType(id, v)) id = TViewTypeHelper::ToMetaData(v);

  // Only showing needs a number; hiding a key that has none must not create one.
  if (pVisible && id.PropertyId == UnnumberedStatisticsPid) {
    Ref<TColumnsMapper> mapper = GetCustomColumnsMapper();
    // Without the options' numbering the key cannot get a column.
    if (!mapper) return false;
    std::string key = pColumnInfo.Caption;
    // Turns the caption back into the mapper's key: "*.mp3" becomes ".mp3", and a caption without
    // a leading star stays as it is.
    key.erase(0, key.find_first_not_of('*'));
    // The key may have been numbered since it was listed, and its column be in the view.
    id.PropertyId = static_cast<uint32_t>(mapper->GetId(key));
  }

  Ref<IColumn> column;
  bool present = fViewTypeColumns->TryGetValue(id, column) && column;
  Ref<IColumnSettings> settings;
  if (present) {
    Ref<IColumnInfoCollection> media = column->GetMedia();
    // From here on, null settings mean that the column has no entry for this medium, which both
    // branches below rely on.
    if (media && !media->TryGetValue(fMediaType, settings)) settings = nullptr;
  }

  // The view's cached visible order no longer holds once a column is shown or hidden.
  auto setVisible = [&](bool pValue) {
    settings->SetVisible(pValue);
    fViewTypeColumns->ResetVisibleOrder();
    return true;
  };
  if (!pVisible) {
    // Hiding never adds anything: a column that is absent, lacks this medium or is already hidden
    // is left alone.
    if (!settings || !settings->GetVisible()) return false;
    return setVisible(false);
  }
  if (present) {
    if (!settings) {
      // A column made for other media gains this one.
      column->AddMedia(fMediaType);
      Ref<IColumnInfoCollection> media = column->GetMedia();
      // Settings were null on this path, so they are fetched again after AddMedia; visibility is
      // then set explicitly instead of relying on a default.
      if (!media || !media->TryGetValue(fMediaType, settings) || !settings) return false;
    } else if (settings->GetVisible()) {
      return false;
    }
    return setVisible(true);
  }
  TMediaTypes hidden = TMediaTypes::FromMask(cAllMedia);
  // The new column is passed as hidden on all media but the manager's, so ticking it here does not
  // make it appear on the others.
  hidden.Exclude(fMediaType);
  fViewTypeColumns->AddColumn(id, hidden);
  return true;
}

} // namespace kiv
