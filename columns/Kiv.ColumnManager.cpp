/*
 * Builds the lists of columns a chooser can offer and passes a batch of choices on as single
 * changes. A request for the shell kind gathers the columns of the folders, adds property-system
 * columns with an offered prefix, then drops removed prefixes, custom columns and repeats. A
 * request for the custom kind lists fCustomColumns, which the constructor fills. The visibility of
 * each entry comes from IsColumnVisible and each change goes through DoApplyChange; a derived
 * class overrides both to tie the lists to a view.
 */
#include "columns/Kiv.ColumnManager.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/KivItemIdList.h"

#include <array>
#include <span>
#include <string_view>
#include <unordered_set>

namespace kiv {

namespace {

// Compares case-sensitively and knows nothing of dots, so a table entry must carry its own:
// "System.Device." does not take a name under "System.Devices.", which is why both are listed. The
// size written in a table must equal its number of entries, as a missing one would leave an empty
// prefix that every name starts with.
bool StartsWithAny(std::string_view pText, std::span<const std::string_view> pPrefixes) {
  for (std::string_view prefix : pPrefixes)
    if (pText.starts_with(prefix)) return true;
  return false;
}

// Property-system columns offered beside a folder's own: the media properties. No trailing dot,
// so "System.Document" also takes "System.DocumentID".
constexpr std::array<std::string_view, 9> cOfferedPropertyPrefixes = {
    "System.GPS",   "System.Audio", "System.Image", "System.Link",    "System.Media",
    "System.Music", "System.Photo", "System.Video", "System.Document"};

// Properties that are no file's column (devices, contacts, search internals, ...).
constexpr std::array<std::string_view, 23> cRemovedPrefixes = {
    "System.PropGroup.",    "System.Search.",        "System.DeviceInterface.",  "System.Logon.",
    "System.AppUserModel.", "System.Generic.",       "System.IdentityProvider.", "System.Launcher.",
    "System.Printer.",      "System.PrintStatus.",   "System.PROFILE.",          "System.SAM.",
    "System.ScanStatus.",   "System.SecondaryTile.", "System.StructuredQuery.",  "System.Winx.",
    "System.Computer.",     "System.Devices.",       "System.Device.",           "System.Calendar.",
    "System.Contact.",      "System.Journal.",       "System.Wireless."};

// Only the success of the lookup counts; the view type itself is discarded.
bool IsViewTypeTwin(const TShellColumnId& pId) {
  TViewType v;
  return TMetaDataHelperEx::TryGetViewType(pId, v);
}

} // namespace

TBaseColumnManager::TBaseColumnManager(const TMetaDataArray& pCustomColumns)
    : fCustomColumns(TMetaDataArrayHelper::Distinct(pCustomColumns)) {}

// The result of one change does not stop the loop, but an exception does: entries before it stay
// applied and those after it are not tried.
bool TBaseColumnManager::ApplyChanges(const TColumnInfoArray& pColumns) {
  bool changed = false;
  for (const TCanonicalColumnInfo& info : pColumns)
    if (ApplyChange(info, info.Visible)) changed = true;
  return changed;
}

// An empty batch returns false from ApplyChanges without getting here.
bool TBaseColumnManager::DoApplyChange(const TCanonicalColumnInfo&, bool) {
  throw ENotImplemented("Base class cannot apply changes, as it doesn't know the columns.");
}

bool TBaseColumnManager::IsColumnVisible(const TShellColumnId&) { return false; }

std::vector<Ref<IItemIdList>> TBaseColumnManager::GetShellColumnFolders() {
  Ref<IItemIdList> system = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_WINDOWS, true);
  // This platform has no system folder of that name; the file-system root is the folder that
  // always exists.
  if (!system || system->IsInvalid()) system = TKivItemIdList::Parse("/");
  return {system};
}

Ref<IKivShellColumnProvider> TBaseColumnManager::CreateShellColumnProvider() { return Make<TKivShellColumnProvider>(); }

// DoGetColumns tests the same ids, so a derived class that adds a kind here has to answer it there
// too.
TColumnTypes TBaseColumnManager::DoGetColumnTypes() {
  TColumnTypes types{{SHELL_COLUMN_TYPE, LoadResString("File manager columns"), ""}};
  if (!fCustomColumns.empty()) types.push_back({PRODUCT_COLUMN_FMTID, LoadResString("Miscellaneous"), ""});
  return types;
}

// The kind is recognised by its ID alone. The custom kind is answered even when there are no
// custom columns, with an empty list rather than an exception.
TColumnInfoArray TBaseColumnManager::DoGetColumns(const TColumnType& pColumnType) {
  if (pColumnType.ID == SHELL_COLUMN_TYPE) return GetShellColumns();
  if (pColumnType.ID == PRODUCT_COLUMN_FMTID) return GetCustomColumnEntries();
  RaiseUnknownColumnType(pColumnType);
}

void TBaseColumnManager::RaiseUnknownColumnType(const TColumnType& pColumnType) {
  throw EInvalidOperation("Unknown column type requested: " + pColumnType.Caption);
}

TColumnInfoArray TBaseColumnManager::GetCustomColumnEntries() {
  TColumnInfoArray result;
  for (const TShellColumnId& id : fCustomColumns)
    result.push_back({id, IsColumnVisible(id), TMetaDataHelperEx::GetDisplayName(id),
                      "DOZ." + TMetaDataHelperEx::GetGroupName(id) + "." + TMetaDataHelperEx::ToString(id)});
  return result;
}

// An id that two folders share appears twice here; GetShellColumns removes the repeat. Titles may
// be empty, unlike in the property-system list.
TColumnInfoArray TBaseColumnManager::GetFolderColumns() {
  TColumnInfoArray result;
  Ref<IKivShellColumnProvider> provider = CreateShellColumnProvider();
  for (const Ref<IItemIdList>& folder : GetShellColumnFolders()) {
    // An override of GetShellColumnFolders may return several folders, so each is checked and a
    // bad one costs only its own columns.
    if (!folder || folder->IsInvalid()) continue;
    TMetaDataArray ids;
    try {
      ids = provider->GetColumns(folder, true);
    } catch (const std::exception&) {
      continue; // a folder that cannot list its columns offers none
    }
    for (const TShellColumnId& id : ids) {
      if (IsViewTypeTwin(id)) continue;
      result.push_back(
          {id, IsColumnVisible(id), provider->GetColumnInfo(folder, id).fTitle, TMetaDataHelperEx::ToString(id)});
    }
  }
  return result;
}

// Needs no folder. An entry must have a name, since the prefix tables filter by it, and a title,
// since that is its caption.
TColumnInfoArray TBaseColumnManager::GetPropertySystemColumns() {
  TColumnInfoArray result;
  for (const TShellColumnId& id : TKivShellColumnProvider::GetProperties()) {
    if (!TShellColumnIdHelper::IsValid(id)) continue;
    std::string name = TMetaDataHelperEx::ToString(id);
    if (name.empty() || IsViewTypeTwin(id)) continue;
    std::string title = TKivShellColumnProvider::GetColumnInfoFromPropertySystem(id).fTitle;
    if (title.empty()) continue;
    result.push_back({id, IsColumnVisible(id), std::move(title), std::move(name)});
  }
  return result;
}

// Folder columns go in first, so when the property system knows the same id, the folder's entry
// and its title survive the removal of repeats.
TColumnInfoArray TBaseColumnManager::GetShellColumns() {
  TColumnInfoArray list = GetFolderColumns();
  for (TCanonicalColumnInfo& info : GetPropertySystemColumns())
    if (StartsWithAny(info.CanonicalName, cOfferedPropertyPrefixes)) list.push_back(std::move(info));

  TColumnInfoArray kept;
  kept.reserve(list.size());
  for (TCanonicalColumnInfo& info : list) {
    // No offered prefix overlaps a removed one, so this drops only columns that came from a
    // folder.
    if (StartsWithAny(info.CanonicalName, cRemovedPrefixes)) continue;
    // Custom columns have a kind of their own and would otherwise be offered under two headings.
    if (TMetaDataHelperEx::IsIn(info.ColumnID, fCustomColumns)) continue;
    kept.push_back(std::move(info));
  }

  // The first occurrence of an id stays.
  std::unordered_set<TShellColumnId, TMetaDataHash> seen;
  TColumnInfoArray result;
  result.reserve(kept.size());
  for (TCanonicalColumnInfo& info : kept)
    if (seen.insert(info.ColumnID).second) result.push_back(std::move(info));
  return result;
}

} // namespace kiv
