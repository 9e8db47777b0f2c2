// Parsing what users name into item-id lists, and the special folders.
#include "shell/namespace/KivItemIdList.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/Shell_Win32.h"

#include <array>
#include <optional>
#include <unordered_map>

namespace kiv {

namespace {

using SF = TKivShellFolder;

// Guards gCache and gCacheSeeded. A null slot means the folder has not been found yet or the cache
// was released.
std::mutex gCacheLock;
std::array<Ref<IItemIdList>, KivShellFolderCount> gCache;
bool gCacheSeeded = false;

using TNameDictionary = std::unordered_map<std::string, TKivShellFolder>;
std::mutex gNamesLock;
// The dictionary is not changed once it is stored here. A lookup holds its own shared pointer, so
// ReleaseSpecialFolderCache can reset this one while the lookup still runs.
std::shared_ptr<const TNameDictionary> gNames;

// Read and written on the main thread alone.
Ref<IItemIdList> gLastParent;

// Known-folder ids that stand for a special folder besides the one of its own.
const std::pair<TGUID, TKivShellFolder> kAliases[] = {
    {GuidOf("{0DDD015D-B06C-45D5-8C4C-F59713854639}"), SF::SF_MYPICTURES},
    {GuidOf("{F42EE2D3-909F-4907-8871-4C22FC0BF756}"), SF::SF_PERSONAL},
    {GuidOf("{A0C69A99-21C8-4671-8703-7934162FCF1D}"), SF::SF_MY_MUSIC},
    {GuidOf("{35286A68-3C57-41A1-BBB1-0EAE73D76C95}"), SF::SF_MY_VIDEOS},
    {GuidOf("{7D83EE9B-2244-4E70-B1F5-5393042AF1E4}"), SF::SF_DOWNLOADS},
    {GuidOf("{679F85CB-0220-4080-B29B-5540CC05AAB6}"), SF::SF_QUICKACCESS},
    {GuidOf("{26EE0668-A00A-44D7-9371-BEB064C98683}"), SF::SF_CONTROLS},
    {GuidOf("{323CA680-C24D-4099-B94D-446DD2D7249E}"), SF::SF_FAVORITES},
    {GuidOf("{A302545D-DEFF-464B-ABE8-61C8648D939B}"), SF::SF_LIBRARIES},
    {GuidOf("{5E6C858F-0E22-4760-9AFE-EA3317B67173}"), SF::SF_PROFILE},
    {GuidOf("{754AC886-DF64-4CBA-86B5-F7FBF4FBCEF5}"), SF::SF_DESKTOPDIRECTORY},
    {GuidOf("{6D809377-6AF0-444B-8957-A3773F02200E}"), SF::SF_PROGRAM_FILES},
    {GuidOf("{6365D5A7-0F0D-45E5-87F6-0DA56B6A4F7D}"), SF::SF_PROGRAM_FILES_COMMON},
};

// Gives null for a null reference and for another implementation of the interface.
TKivItemIdList* AsList(const Ref<IItemIdList>& pList) { return dynamic_cast<TKivItemIdList*>(pList.Get()); }

char DelimiterOf(std::string_view pPath) { return TPathUtils::PathDelimiterOf(pPath); }

// The text before the first delimiter and the text after it; past a long-path prefix.
std::pair<std::string, std::string> SplitFirst(std::string_view pText) {
  // The search starts behind the prefix, so "\\?\C:\x" splits into "\\?\C:" and "x". A text that
  // begins with a delimiter, such as "/home" or "\\server", gives an empty first part, which Walk
  // and Parse both treat as nothing to look up.
  size_t start = pText.substr(0, 4) == "\\\\?\\" ? 4 : 0;
  size_t p = pText.find_first_of("\\/", start);
  if (p == std::string_view::npos) return {std::string(pText), {}};
  return {std::string(pText.substr(0, p)), std::string(pText.substr(p + 1))};
}

// The folder part of a path: everything up to and including its last delimiter.
std::string FolderPartOf(std::string_view pPath) {
  size_t p = pPath.find_last_of(DelimiterOf(pPath));
  // The delimiter stays, so "C:\a\b" gives "C:\a\". LookUpLastParent relies on this length to cut
  // off the last name.
  return p == std::string_view::npos ? std::string() : std::string(pPath.substr(0, p + 1));
}

// Finds the item a text names below a folder, one name at a time, as the folder's children show
// themselves.
Ref<IItemIdList> Walk(const Ref<IItemIdList>& pFolder, std::string_view pText) {
  try {
    auto [first, rest] = SplitFirst(pText);
    // A bare "C:" is compared as "C:\", with the root's backslash that SplitFirst took away.
    if (first.size() == 2 && first[1] == ':') first += '\\';
    TShellIdListPtr folder = pFolder ? pFolder->WindowsPointer() : nullptr;
    if (!folder || first.empty()) return nullptr;
    // The first match that ignores case is kept in reserve while the scan goes on for an exact
    // one. With children "Docs" and "docs", the text "docs" puts "Docs" in reserve and then ends
    // at "docs".
    std::optional<TShellIdList> exact, ignoringCase;
    for (const std::string& id : TShellNamespace::EnumerateChildIds(*folder)) {
      TShellIdList child = *folder;
      child.push_back(id);
      // Any of these forms may match, so a name can be given as the user sees it or as the shell
      // parses it.
      for (TShellNameForm form : {TShellNameForm::snParentRelative, TShellNameForm::snParentRelativeForAddressBar,
                                  TShellNameForm::snParentRelativeParsing, TShellNameForm::snDesktopAbsoluteParsing}) {
        std::string name = TShellNamespace::GetDisplayName(child, form);
        // Names that differ only in case are different items here, so an exact match wins.
        if (name == first)
          exact = child;
        else if (!ignoringCase && SameText(name, first))
          ignoringCase = child;
        if (exact) break;
      }
      if (exact) break;
    }
    std::optional<TShellIdList>& found = exact ? exact : ignoringCase;
    if (!found) return nullptr;
    TDebugLog::LogDebugVerboseMessage("ItemIdList.Parse. Found " + first);
    Ref<IItemIdList> list(Make<TKivItemIdList>(std::make_shared<const TShellIdList>(std::move(*found))));
    // Each level scans the children of the item just found. A trailing delimiter leaves no rest
    // and ends the walk, while a doubled one gives an empty name at the next level and so null.
    return rest.empty() ? list : Walk(list, rest);
  } catch (const ECorvanelError&) {
    // A folder that fails while it is being listed counts as not found, so Parse can go on to its
    // next attempt.
    return nullptr;
  }
}

// Null means that the remembered folder does not help and Parse should search on. A non-null
// result ends the search, even when it is the invalid list.
Ref<IItemIdList> LookUpLastParent(const std::string& pPath) {
  if (!IsMainThread() || !gLastParent) return nullptr;
  std::string folderPath = AsList(gLastParent)->CachedPath();
  if (SamePath(folderPath, pPath)) return gLastParent;
  std::string folderPart = FolderPartOf(pPath);
  if (folderPart.empty() || !SamePath(folderPath, folderPart)) return nullptr;
  // With "C:\a" remembered, "C:\a\b" needs just "b" parsed below that folder rather than the whole
  // path.
  std::string name = pPath.substr(folderPart.size());
  Ref<IItemIdList> relative(Make<TKivItemIdList>(name, gLastParent, 0));
  if (relative->IsInvalid()) return nullptr;
  if (relative->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder).empty()) return TKivItemIdList::InvalidList();
  return gLastParent->Concat(relative);
}

// Below depth 2 the parent would be the desktop, which is not worth remembering. A path without a
// delimiter has no folder part and is not remembered either.
void RememberLastParent(const Ref<IItemIdList>& pFound, const std::string& pPath) {
  if (!IsMainThread() || !pFound || pFound->IsInvalid() || pFound->Depth() < 2) return;
  std::string folderPath = ExcludeTrailingDelimiterKeepRoot(FolderPartOf(pPath));
  if (folderPath.empty()) return;
  try {
    Ref<IItemIdList> parent = pFound->GetParent();
    // The parent keeps the folder text as it was typed, since LookUpLastParent compares that text
    // with later paths. GetParent builds a new list, so no shared list is altered.
    AsList(parent)->SetCachedPath(folderPath);
    gLastParent = parent;
  } catch (const ECorvanelError&) {
    gLastParent = nullptr;
  }
}

std::shared_ptr<const TNameDictionary> NameDictionary() {
  {
    std::lock_guard lock(gNamesLock);
    if (gNames) return gNames;
  }
  // Built without holding the lock, because it calls into the shell for many folders. Two threads
  // may both build one, and the second result is dropped below.
  auto names = std::make_shared<TNameDictionary>();
  // Relies on the order of the enumeration: folders declared outside this range get no name here.
  for (int i = static_cast<int>(SF::SF_BITBUCKET); i <= static_cast<int>(SF::SF_QUICKLAUNCH); ++i) {
    auto folder = static_cast<TKivShellFolder>(i);
    Ref<IItemIdList> list = TKivItemIdList::CreateForSpecialFolder(folder, true);
    if (!list || list->IsInvalid()) continue;
    auto add = [&](const std::string& pName) {
      // emplace does not overwrite, so when two folders show the same name the one with the lower
      // enumeration value keeps it.
      if (!pName.empty()) names->emplace(UpperCaseText(pName), folder);
    };
    add(list->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
    for (auto format :
         {TItemIdListDisplayNameFormat::dnfAbsoluteParsing, TItemIdListDisplayNameFormat::dnfRelativeParsing}) {
      std::string parsing = list->DisplayName(format);
      // A parsing name that is an ordinary path is left out; those that are class ids become keys.
      if (TKivPathList::IsFolderClassId(parsing)) add(parsing);
    }
  }
  // The names these folders had before, as stored settings and typed paths may still say them.
  names->emplace("THIS PC", SF::SF_DRIVES);
  names->emplace("QUICK ACCESS", SF::SF_QUICKACCESS);
  std::lock_guard lock(gNamesLock);
  // Whoever built a dictionary first wins.
  if (!gNames) gNames = std::move(names);
  return gNames;
}

std::optional<TGUID> FindKnownFolder(const TShellIdListPtr& pIds) {
  TGUID id;
  if (TShellNamespace::FindKnownFolder(*pIds, id)) return id;
  return std::nullopt;
}

} // namespace

// ---- Parse ---------------------------------------------------------------------------------------

Ref<IItemIdList> TKivItemIdList::Parse(std::string_view pPath, intptr_t pWindowHandleForLogonDialog,
                                       bool pCompleteScan) {
  InitializeShellWin32();
  // Has to be caught here, since the path constructor takes an empty text to mean the drives
  // folder.
  if (pPath.empty()) return InvalidList();
  std::string path(pPath);
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  if (path == "\\\\*") return CreateForSpecialFolder(SF::SF_NETWORK, true);
  // The limit keeps the backslash of "C:\", which is three units long, while "C:\a\" becomes
  // "C:\a".
  if (Utf16Length(path) > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();

  // With no window handle this merely stores the path; the lookup happens at the IsInvalid call
  // below. With a handle it is resolved at once.
  Ref<IItemIdList> result(Make<TKivItemIdList>(path, nullptr, pWindowHandleForLogonDialog));
  char delimiter = DelimiterOf(path);
  bool completeScan = pCompleteScan;
  // A name that ends in a space, as in "C:\a \b", has to be matched against the real children, so
  // such a path skips the early return. Other file system paths are returned unresolved: success
  // here does not mean that the item exists.
  if (!TKivPathList::IsUNCPath(path) &&
      ((!path.empty() && path.back() == ' ') || path.find(std::string(" ") + delimiter) != std::string::npos))
    completeScan = true;
  else if (IsFileSystemPath(path))
    return result;

  if (!result->IsInvalid()) return result;
  if (path.substr(0, 3) == "::{") {
    Ref<IItemIdList> shell(Make<TKivItemIdList>("shell:" + path, nullptr, pWindowHandleForLogonDialog));
    if (!shell->IsInvalid()) return shell;
  }
  if (Ref<IItemIdList> known = LookUpLastParent(path)) return known;

  Ref<IItemIdList> found;
  auto [first, rest] = SplitFirst(path);
  if (!first.empty()) {
    // The first part may be a special folder's name, with the rest looked up below it. When it is
    // one, the wider scan is not tried, even if the rest is not found.
    Ref<IItemIdList> special = CreateForSpecialFolder(first);
    if (special && !special->IsInvalid()) {
      found = rest.empty() ? special : Walk(special, rest);
    } else if (completeScan) {
      found = Walk(CreateForSpecialFolder(SF::SF_DRIVES, true), path);
      if (!found) found = Walk(DesktopList(), path);
    }
    RememberLastParent(found, path);
  }
  // The text stays in the invalid list, so it can still be shown to the user.
  if (!found || found->IsInvalid()) return CreateInvalid(path);
  return found;
}

// ---- Special folders -----------------------------------------------------------------------------

Ref<IItemIdList> TKivItemIdList::CreateForSpecialFolder(TKivShellFolder pFolder, bool pFromCache) {
  InitializeShellWin32();
  auto slot = static_cast<size_t>(pFolder);
  if (slot >= gCache.size()) return InvalidList();
  if (pFromCache) {
    std::lock_guard lock(gCacheLock);
    // These two slots are filled under the same lock before any lookup. SF_FILESYSTEMFOLDER is the
    // answer for an ordinary folder with a path, not one place, so its slot holds the invalid
    // list.
    if (!gCacheSeeded) {
      gCache[static_cast<size_t>(SF::SF_FILESYSTEMFOLDER)] = InvalidList();
      gCache[static_cast<size_t>(SF::SF_DESKTOP)] = DesktopList();
      gCacheSeeded = true;
    }
    if (gCache[slot]) return gCache[slot];
  }
  Ref<IItemIdList> list;
  if (pFolder == SF::SF_QUICKACCESS) {
    list = Make<TKivItemIdList>("shell:::{679f85cb-0220-4080-b29b-5540cc05aab6}", nullptr, 0);
  } else if (pFolder == SF::SF_INVALID) {
    // A new object rather than the shared InvalidList, because the special folder is written into
    // it below.
    list = CreateInvalid("-");
  } else {
    TShellIdListPtr ids = TShellNamespace::GetSpecialFolderLocation(pFolder);
    list = ids ? Ref<IItemIdList>(Make<TKivItemIdList>(ids)) : CreateInvalid("-");
  }
  // A failure is neither tagged nor cached, so the next call looks the folder up again.
  if (pFolder != SF::SF_INVALID && list->IsInvalid()) return list;
  AsList(list)->fSpecialFolder.store(pFolder);
  // The drives and Quick Access are made anew on each call. For the others, a thread that finds
  // the slot filled meanwhile returns that list and drops its own.
  if (pFromCache && pFolder != SF::SF_DRIVES && pFolder != SF::SF_QUICKACCESS) {
    std::lock_guard lock(gCacheLock);
    if (!gCache[slot]) gCache[slot] = list;
    return gCache[slot];
  }
  return list;
}

// Upper-casing both sides makes the lookup ignore case. An unknown name gives null, unlike the
// overload above, which gives an invalid list.
Ref<IItemIdList> TKivItemIdList::CreateForSpecialFolder(std::string_view pName) {
  auto names = NameDictionary();
  auto it = names->find(UpperCaseText(pName));
  return it == names->end() ? nullptr : CreateForSpecialFolder(it->second, true);
}

std::string TKivItemIdList::SpecialFolderDisplayPath(TKivShellFolder pFolder) {
  return CreateForSpecialFolder(pFolder, true)->DisplayPath();
}

// Lists already handed out stay valid through their references. The two locks are taken one after
// the other, never nested, and the remembered parent is dropped on the main thread alone.
void TKivItemIdList::ReleaseSpecialFolderCache() {
  {
    std::lock_guard lock(gCacheLock);
    for (auto& slot : gCache) slot = nullptr;
    gCacheSeeded = false;
  }
  {
    std::lock_guard lock(gNamesLock);
    gNames.reset();
  }
  if (IsMainThread()) gLastParent = nullptr;
  // The desktop's path is one of the user's folders too: found again when next asked.
  if (TKivItemIdList* desktop = AsList(DesktopList())) desktop->SetCachedPath("-");
  TShellNamespace::ReloadLocations();
}

// An empty candidate set means that any folder will do. The known-folder id decides first, then
// the id found from the path, and last a comparison with Quick Access.
TKivShellFolder TKivItemIdList::TestForSpecialFolder(TKivShellFolders pCandidates) {
  TShellIdListPtr ids = WindowsPointer();
  if (!ids) return SF::SF_INVALID;
  std::optional<TGUID> knownFolder;
  // Inside a running shell query the question is asked directly instead of being queued and waited
  // for.
  if (detail::tRunningShellQuery) {
    knownFolder = FindKnownFolder(ids);
  } else {
    // The lambda holds its own pointer to the ids, so the query may outlast the wait. An
    // unfinished query is treated like one that found nothing, and the path is tried next.
    auto query = TItemIdListHelperThreadPool::Queue<std::optional<TGUID>>([ids] { return FindKnownFolder(ids); },
                                                                          nullptr, nullptr, TPriority::Highest);
    bool finished = false;
    knownFolder = TItemIdListHelperThreadPool::Await(query, 1000, std::optional<TGUID>(), finished);
  }
  if (!knownFolder) {
    std::string path = Path();
    TGUID id;
    if (!path.empty() && TShellNamespace::FindKnownFolderFromPath(path, id)) knownFolder = id;
  }

  std::optional<TKivShellFolder> result;
  if (knownFolder) {
    for (const auto& [alias, folder] : kAliases)
      if (alias == *knownFolder) result = folder;
    for (int i = static_cast<int>(SF::SF_BITBUCKET); !result && i < KivShellFolderCount; ++i) {
      auto folder = static_cast<TKivShellFolder>(i);
      if (!pCandidates.IsEmpty() && !pCandidates.Contains(folder)) continue;
      if (TShellNamespace::KnownFolderIdOf(folder) == *knownFolder) result = folder;
    }
  }
  // The desktop folder of the file system shares the desktop's id.
  if (result == SF::SF_DESKTOP && !ids->empty()) result = SF::SF_DESKTOPDIRECTORY;
  // Quick Access has no path, so a list with one is ruled out before the costlier comparison.
  if (!result && (pCandidates.IsEmpty() || pCandidates.Contains(SF::SF_QUICKACCESS)) && Path().empty()) {
    if (Equals(CreateForSpecialFolder(SF::SF_QUICKACCESS, true), TItemIdListComparison::ilcDisplay))
      result = SF::SF_QUICKACCESS;
  }
  if (result) return *result;
  // With candidates given, a miss is SF_UNKNOWN even for a list that has a path.
  if (!pCandidates.IsEmpty()) return SF::SF_UNKNOWN;
  return Path().empty() ? SF::SF_UNKNOWN : SF::SF_FILESYSTEMFOLDER;
}

} // namespace kiv
