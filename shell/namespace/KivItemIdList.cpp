/*
 * Holds an item of the shell namespace as a chain of ids and answers questions about its names,
 * order, ancestry and attributes. A list made from a path usually keeps just the text; the first
 * call that needs ids goes through WindowsPointer to Resolve, which looks them up outside the lock
 * and hands them to Publish. An empty chain is the desktop, a null one an item that could not be
 * resolved. Ids, state and path are shared between threads under fStateLock, while fShellItem is
 * used on the main thread alone. Reload and ReplaceIds may swap the ids later, so callers work on
 * their own pointer.
 */
#include "shell/namespace/KivItemIdList.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.TypeNames.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/Shell_Win32.h"

#include <climits>

namespace kiv {

namespace {

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// The path a list keeps: a drive root as given ("C:\"), any other path without its trailing
// delimiter (the root "/" stays).
std::string CachedPathFor(std::string_view pPath) {
  if (Utf16Length(pPath) <= 3 && TPathUtils::StartsWithDriveLetter(pPath)) return std::string(pPath);
  return ExcludeTrailingDelimiterKeepRoot(pPath);
}

bool ContainsOwnDelimiter(std::string_view pPath) {
  return pPath.find(TPathUtils::PathDelimiterOf(pPath)) != std::string_view::npos;
}

// A cached path that names something: set and not the marker.
bool IsUsablePath(const std::string& pPath) { return !pPath.empty() && pPath != "-"; }

// dnfPreferPhysical and dnfForExplorer do not get this far, as DisplayName answers them itself.
TShellNameForm NameFormOf(TItemIdListDisplayNameFormat pFormat) {
  using D = TItemIdListDisplayNameFormat;
  switch (pFormat) {
  case D::dnfInFolder: return TShellNameForm::snParentRelative;
  case D::dnfPath: return TShellNameForm::snDesktopAbsoluteEditing;
  case D::dnfPhysicalPath: return TShellNameForm::snFileSysPath;
  case D::dnfRelativeForAddressBar: return TShellNameForm::snParentRelativeForAddressBar;
  case D::dnfRelativeParsing: return TShellNameForm::snParentRelativeParsing;
  case D::dnfAbsoluteParsing: return TShellNameForm::snDesktopAbsoluteParsing;
  default: return TShellNameForm::snNormalDisplay;
  }
}

int IdListSign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

// ---- Construction ------------------------------------------------------------------------------

TKivItemIdList::TKivItemIdList(TShellIdListPtr pIds) : fIsSimple(false) {
  // Set without the lock, since no other thread can know the object yet.
  if (pIds) {
    fIds = std::move(pIds);
    fState = TResolveState::rsResolved;
  }
}

// Usually defers the lookup and just keeps the path. An empty text stands for the drives folder,
// so callers that mean "nothing" must check beforehand.
TKivItemIdList::TKivItemIdList(std::string_view pPath, const Ref<IItemIdList>& pShellFolder,
                               intptr_t pWindowHandleForLogonDialog)
    : fIsSimple(false) {
  InitializeShellWin32();
  if (pPath.empty()) {
    Publish(TShellNamespace::GetSpecialFolderLocation(TKivShellFolder::SF_DRIVES));
    fSpecialFolder = TKivShellFolder::SF_DRIVES;
  } else if (pPath == "\\\\*") {
    Publish(TShellNamespace::GetSpecialFolderLocation(TKivShellFolder::SF_NETWORK));
    fSpecialFolder = TKivShellFolder::SF_NETWORK;
  } else if (pShellFolder || pWindowHandleForLogonDialog) {
    // A folder or a window handle forces the lookup now, because neither is kept: Resolve later
    // passes null and 0 in their place.
    Publish(PathToItemIdList(pShellFolder, pPath, pWindowHandleForLogonDialog));
  }
  // A name relative to a folder is no full path, so the marker "-" is stored and Path works the
  // text out from the ids.
  fPath = pShellFolder ? std::string("-") : CachedPathFor(pPath);
}

// A missing folder makes the list invalid, but a missing relative part leaves the folder's own
// ids. Concat is stricter and gives an invalid list when either side cannot be resolved.
TKivItemIdList::TKivItemIdList(const Ref<IItemIdList>& pShellFolder, const Ref<IItemIdList>& pRelativeList)
    : fIsSimple(false) {
  TShellIdListPtr folder = pShellFolder ? pShellFolder->WindowsPointer() : nullptr;
  TShellIdListPtr relative = pRelativeList ? pRelativeList->WindowsPointer() : nullptr;
  if (!folder) {
    fState = TResolveState::rsFailed;
    return;
  }
  auto ids = std::make_shared<TShellIdList>(*folder);
  if (relative) ids->insert(ids->end(), relative->begin(), relative->end());
  Publish(std::move(ids));
}

TKivItemIdList::TKivItemIdList(const Ref<IShellItem>& pShellItem) : fIsSimple(false), fCachedItem(pShellItem) {
  Publish(pShellItem ? pShellItem->GetIdList() : nullptr);
}

// The state is failed from the start, so Resolve returns null without trying the path again.
TKivItemIdList::TKivItemIdList(TInvalidTag, std::string pPath) : fIsSimple(false) {
  fState = TResolveState::rsFailed;
  fPath = std::move(pPath);
}

TKivItemIdList::~TKivItemIdList() = default;

Ref<IItemIdList> TKivItemIdList::CreateSimpleIdList(std::string_view pPath) {
  return Ref<IItemIdList>(Make<TKivItemIdList>(TSimpleTag{}, pPath));
}

// The flag makes Path and DisplayName answer from the stored text instead of asking the shell for
// it.
TKivItemIdList::TKivItemIdList(TSimpleTag, std::string_view pSimplePath) : fIsSimple(true) {
  fPath = CachedPathFor(pSimplePath);
  Publish(TShellNamespace::SimpleIdListFromPath(pSimplePath));
}

// One object shared by its callers, so it must not be changed. Whoever wants to tag an invalid
// list or give it a path uses CreateInvalid.
Ref<IItemIdList> TKivItemIdList::InvalidList() {
  static const Ref<IItemIdList> list(Make<TKivItemIdList>(TInvalidTag{}, std::string("-")));
  return list;
}

// An empty chain, not a null one, is what makes this the desktop. It is shared as well, and
// ReleaseSpecialFolderCache resets its cached path.
Ref<IItemIdList> TKivItemIdList::DesktopList() {
  static const Ref<IItemIdList> list(Make<TKivItemIdList>(std::make_shared<const TShellIdList>()));
  return list;
}

Ref<IItemIdList> TKivItemIdList::CreateInvalid(std::string pPath) {
  return Ref<IItemIdList>(Make<TKivItemIdList>(TInvalidTag{}, std::move(pPath)));
}

Ref<IItemIdList> TKivItemIdList::FromIds(TShellIdList pIds) {
  return Ref<IItemIdList>(Make<TKivItemIdList>(std::make_shared<const TShellIdList>(std::move(pIds))));
}

// ---- State -------------------------------------------------------------------------------------

// Resolution publishes its result once: a second thread that resolved at the same time keeps the
// first answer, and no reader ever sees a half-done state.
void TKivItemIdList::Publish(TShellIdListPtr pIds) {
  std::lock_guard lock(fStateLock);
  if (fState != TResolveState::rsUnresolved) return;
  fIds = std::move(pIds);
  // Null is an answer too: the list is then failed for good, and Resolve does not try again unless
  // ReplaceIds supplies ids.
  fState = fIds ? TResolveState::rsResolved : TResolveState::rsFailed;
}

// The caller's copy of the pointer keeps the ids alive when Reload or ReplaceIds swaps them. It
// does not resolve, so null may also mean "not asked yet".
TShellIdListPtr TKivItemIdList::CurrentIds() const {
  std::lock_guard lock(fStateLock);
  return fIds;
}

std::string TKivItemIdList::CachedPath() const {
  std::lock_guard lock(fStateLock);
  return fPath;
}

void TKivItemIdList::SetCachedPath(std::string pPath) {
  std::lock_guard lock(fStateLock);
  fPath = std::move(pPath);
}

// The inputs are copied under the lock and the lookup runs without it, so a slow path does not
// block threads that merely read the state.
TShellIdListPtr TKivItemIdList::Resolve() {
  std::string path;
  Ref<IShellItem> item;
  {
    std::lock_guard lock(fStateLock);
    if (fState != TResolveState::rsUnresolved) return fIds;
    path = fPath;
    item = fCachedItem;
  }
  TShellIdListPtr ids;
  if (IsUsablePath(path)) {
    ids = PathToItemIdList(nullptr, path, 0);
    // A path with the long-path prefix gets a second try in its plain form.
    if (!ids && TPathUtils::IsUnicodeAPICallPath(path))
      ids = PathToItemIdList(nullptr, TPathUtils::RevertUnicodeAPICallPath(path), 0);
    if (!ids && Utf16Length(path) > TPathUtils::MaxPath) {
      // The folder and the name on their own: a folder that resolves gives the name a chance.
      std::string folderPart;
      std::string name = TKivPathList::SplitPath(path, folderPart);
      std::string folderPath = ExcludeTrailingDelimiterKeepRoot(folderPart);
      // Resolving the folder runs this method again on the shorter path, which may be split in
      // turn. The comparison with the full path stops it from recursing on the same text.
      if (!name.empty() && !folderPath.empty() && folderPath != path) {
        auto folder = Make<TKivItemIdList>(folderPath, nullptr, 0);
        if (TShellIdListPtr folderIds = folder->WindowsPointer()) ids = TShellNamespace::ParseChild(*folderIds, name);
      }
    }
  } else if (item) {
    ids = item->GetIdList();
  }
  Publish(ids);
  // Another thread may have published first, so the stored ids are returned rather than the ones
  // just found.
  return CurrentIds();
}

// Does not resolve: a list whose ids are not known yet answers false.
bool TKivItemIdList::IsDesktopList() const {
  TShellIdListPtr ids = CurrentIds();
  return ids && ids->empty();
}

// ---- Structure -----------------------------------------------------------------------------------

TShellIdListPtr TKivItemIdList::WindowsPointer() { return Resolve(); }

// Resolves the list when that has not happened, so the first call can be slow.
bool TKivItemIdList::IsInvalid() { return !WindowsPointer(); }

// True for a failed list as well; it tells that the lookup is over, not that it succeeded.
bool TKivItemIdList::IsResolved() {
  std::lock_guard lock(fStateLock);
  return fState != TResolveState::rsUnresolved;
}

int32_t TKivItemIdList::Depth() {
  TShellIdListPtr ids = WindowsPointer();
  // The desktop and an invalid list both give 0, so IsInvalid is needed to tell them apart.
  return ids ? static_cast<int32_t>(ids->size()) : 0;
}

Ref<IItemIdList> TKivItemIdList::GetStartItemIdList(int32_t pFragments) {
  if (pFragments < 0)
    throw EInvalidArgument("TKivItemIdList.GetStartItemIdList: The paramter pFragments must be greater or equal 0.");
  TShellIdListPtr ids = WindowsPointer();
  if (!ids) return InvalidList();
  // A count past the end is cut to the depth: 5 fragments of a list with 3 ids give all 3, and 0
  // gives the desktop.
  size_t n = std::min(static_cast<size_t>(pFragments), ids->size());
  return FromIds(TShellIdList(ids->begin(), ids->begin() + static_cast<std::ptrdiff_t>(n)));
}

// The result is a single id relative to its parent, suited to Concat. The desktop gives an empty
// list.
Ref<IItemIdList> TKivItemIdList::GetLastPart() {
  TShellIdListPtr ids = WindowsPointer();
  if (!ids) return InvalidList();
  return FromIds(ids->empty() ? TShellIdList() : TShellIdList{ids->back()});
}

// Throws ECorvanelError for an invalid list and for the desktop, so callers check the depth or
// catch it. An item of depth 1 has the desktop as its parent.
Ref<IItemIdList> TKivItemIdList::GetParent() {
  TShellIdListPtr ids = WindowsPointer();
  Ref<IInterface> self(static_cast<IItemIdList*>(this));
  if (!ids) throw ECorvanelError("Could not get the parent ItemIdList for invalid ItemIdList: ", self);
  if (ids->empty()) throw ECorvanelError("Could not get the parent ItemIdList for: ", self);
  return FromIds(TShellIdList(ids->begin(), ids->end() - 1));
}

Ref<IItemIdList> TKivItemIdList::Concat(const Ref<IItemIdList>& pOther) {
  // Returns this very object, not a copy.
  if (!pOther) return Ref<IItemIdList>(this);
  TShellIdListPtr first = WindowsPointer(), second = pOther->WindowsPointer();
  // Joining onto a list that names nothing would name some other item.
  if (!first || !second) return InvalidList();
  TShellIdList ids = *first;
  ids.insert(ids.end(), second->begin(), second->end());
  return FromIds(std::move(ids));
}

TShellIdList TKivItemIdList::GetElementNo(const Ref<IItemIdList>& pList, int32_t pElementsToSkip) {
  if (pElementsToSkip < 0)
    throw EInvalidArgument("TKivItemIdList.GetElementNo: The parameter pElementsToSkip must be greater or equal 0.");
  TShellIdListPtr ids = pList ? pList->WindowsPointer() : nullptr;
  if (!ids || ids->empty()) return {};
  // The last id is kept whatever the count: of 3 ids, skipping 1 leaves two, and skipping 5 leaves
  // the last one.
  size_t from = std::min(static_cast<size_t>(pElementsToSkip), ids->size() - 1);
  return TShellIdList(ids->begin() + static_cast<std::ptrdiff_t>(from), ids->end());
}

// ---- Names ---------------------------------------------------------------------------------------

std::string TKivItemIdList::Path() {
  std::string cached = CachedPath();
  // Empty means that the ids were asked before and have no path, while "-" means that nobody has
  // asked yet.
  if (cached.empty()) return {};
  if (fIsSimple) return cached;
  // A text with a delimiter is returned without touching the shell, except for shell names with
  // "::" and "file:" addresses, which must be translated through the ids.
  if (ContainsOwnDelimiter(cached) && cached.find("::") == std::string::npos && !TextStartsWith(cached, "file:"))
    return cached;
  // Takes the ids as they are and does not resolve. Until then a text other than the marker is
  // returned unchanged.
  TShellIdListPtr ids = CurrentIds();
  if (!ids) return cached == "-" ? std::string() : cached;
  std::string path = TShellNamespace::GetPath(*ids);
  // A network server has no file system path, so its editing name serves when it has the form of a
  // UNC server.
  if (path.empty() && ids->size() >= 2) {
    std::string editing = TShellNamespace::GetDisplayName(*ids, TShellNameForm::snDesktopAbsoluteEditing);
    if (TKivPathList::IsUncServer(editing)) path = editing;
  }
  // An empty result is stored as well, which saves the next call from asking again.
  SetCachedPath(path);
  return path;
}

std::string TKivItemIdList::DisplayName(TItemIdListDisplayNameFormat pFormat) {
  using D = TItemIdListDisplayNameFormat;
  if (pFormat == D::dnfPath && fIsSimple) {
    std::string cached = CachedPath();
    if (IsUsablePath(cached)) return cached;
  }
  if (pFormat == D::dnfPreferPhysical) {
    // The path comes first and the dnfPath name stands in when there is none.
    std::string path = fIsSimple ? CachedPath() : Path();
    if (path.empty()) path = DisplayName(D::dnfPath);
    return TPathUtils::UnifyPath(path);
  }
  if (pFormat == D::dnfForExplorer) {
    std::string text;
    // Starts at 1, so the desktop adds no piece and gives an empty text by itself. Class ids and
    // USB device paths keep their parsing form, other levels use the name shown in their folder.
    for (int32_t i = 1, depth = Depth(); i <= depth; ++i) {
      Ref<IItemIdList> prefix = GetStartItemIdList(i);
      std::string parsing = prefix->DisplayName(D::dnfRelativeParsing);
      std::string piece = TKivPathList::IsFolderClassId(parsing) || TKivPathList::IsUSBDevicePath(parsing)
                              ? parsing
                              : prefix->DisplayName(D::dnfInFolder);
      text += (i > 1 ? "\\" : "") + piece;
    }
    return text;
  }
  Ref<IShellItem> item = ShellItem();
  if (!item) return {};
  std::string name = item->GetDisplayName(NameFormOf(pFormat));
  // A URL root ("ftp://host/") loses its last slash.
  if (!name.empty() && name.back() == '/' && CountChar(name, '/') == 3) name.pop_back();
  if (name.empty()) return pFormat == D::dnfPath ? Path() : Name();
  // A physical name that starts with a brace is no path to show, so the editing name is used
  // instead.
  if (pFormat == D::dnfPhysicalPath && name[0] == '{') return DisplayName(D::dnfPath);
  return name;
}

std::string TKivItemIdList::Name() {
  Ref<IShellItem> item = ShellItem();
  std::string text = item ? item->GetDisplayName(TShellNameForm::snFileSysPath) : std::string();
  if (text.empty()) text = Path();
  // A root is returned whole, since it has no last name to split off.
  if (text.empty() || IsRootDirectory(text)) return text;
  std::string folder;
  return TKivPathList::SplitPath(ExcludeTrailingDelimiterKeepRoot(text), folder);
}

std::string TKivItemIdList::DisplayPath() {
  std::string path = DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
  if (!path.empty()) return path;
  std::string cached = CachedPath();
  // The length test keeps the marker "-" from being shown as a path.
  return cached.size() > 1 ? cached : std::string();
}

// ---- Comparison ----------------------------------------------------------------------------------

bool TKivItemIdList::Equals(const Ref<IItemIdList>& pOther, TItemIdListComparison pComparison) {
  if (!pOther) return false;
  if (Ref<IItemIdList>(this) == pOther) return true;
  if (pComparison == TItemIdListComparison::ilcDisplay) {
    // Where both sides have a path, the paths settle it either way. The desktop is left out
    // because its path also belongs to a folder of the file system.
    if (!IsSpecialFolder(TKivShellFolder::SF_DESKTOP) && !pOther->IsSpecialFolder(TKivShellFolder::SF_DESKTOP)) {
      std::string a = Path(), b = pOther->Path();
      if (!a.empty() && !b.empty()) return SamePath(a, b);
    }
  } else if (Depth() != pOther->Depth()) {
    return false;
  }
  return CompareTo(pOther, pComparison) == 0;
}

int32_t TKivItemIdList::CompareTo(const Ref<IItemIdList>& pOther, TItemIdListComparison pComparison) {
  if (!pOther) return -1;
  bool display = pComparison == TItemIdListComparison::ilcDisplay;
  if (display && !IsSpecialFolder(TKivShellFolder::SF_DESKTOP) &&
      !pOther->IsSpecialFolder(TKivShellFolder::SF_DESKTOP)) {
    std::string a = Path(), b = pOther->Path();
    // Equal paths mean equal items, but different ones say nothing about the order, which is left
    // to the ids.
    if (!a.empty() && !b.empty() && SamePath(a, b)) return 0;
  }
  TShellCompareHint hint = display ? TShellCompareHint::schDisplay : TShellCompareHint::schCanonical;
  // Two ids deep is where the direct entries of a top-level folder such as Quick Access lie.
  if (display && Depth() == 2 && pOther->Depth() == 2) {
    try {
      // Entries of Quick Access may look alike and still be different folders.
      if (GetParent()->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS) &&
          pOther->GetParent()->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS))
        hint = TShellCompareHint::schCanonical;
    } catch (const ECorvanelError&) {}
  }
  TShellIdListPtr a = WindowsPointer(), b = pOther->WindowsPointer();
  if (a && b) return TShellNamespace::Compare(*a, *b, hint);
  // An item that cannot be resolved is never equal to one that can, and two such items are
  // equal only when they keep the same path.
  if (a) return 1;
  if (b) return -1;
  auto* other = dynamic_cast<TKivItemIdList*>(pOther.Get());
  std::string pa = CachedPath(), pb = other ? other->CachedPath() : std::string();
  // Without a usable path on both sides nothing proves the items equal, so the result is merely
  // "not equal".
  if (!IsUsablePath(pa) || !IsUsablePath(pb)) return -1;
  return IdListSign(ComparePathText(pa, pb));
}

bool TKivItemIdList::IsParentOf(const Ref<IItemIdList>& pChild, bool pAcceptsEquals,
                                TItemIdListComparison pComparison) {
  if (!pChild) return false;
  TShellIdListPtr parent = WindowsPointer(), child = pChild->WindowsPointer();
  // The size test must come first, or std::equal would read past the end of a shorter child. The
  // desktop's empty chain is a prefix of any resolved list.
  if (parent && child && child->size() >= parent->size() && std::equal(parent->begin(), parent->end(), child->begin()))
    return pAcceptsEquals || child->size() > parent->size();
  // An exact comparison ends with the ids. Otherwise the paths may still show the relation when
  // the same place is reached through different ids.
  if (pComparison == TItemIdListComparison::ilcExact) return false;
  std::string path = Path();
  if (path.empty()) return false;
  std::string childPath = pChild->Path();
  return TKivPathList::IsSubPathOf(path, childPath) || (pAcceptsEquals && SamePath(path, childPath));
}

bool TKivItemIdList::IsParentOf(TKivShellFolder pSpecialFolder, const Ref<IItemIdList>& pChild, bool pAcceptsEquals) {
  // These two values name no folder that could contain anything.
  if (pSpecialFolder == TKivShellFolder::SF_UNKNOWN || pSpecialFolder == TKivShellFolder::SF_INVALID) return false;
  Ref<IItemIdList> folder = CreateForSpecialFolder(pSpecialFolder, true);
  if (!folder || folder->IsInvalid()) return false;
  return folder->IsParentOf(pChild, pAcceptsEquals, TItemIdListComparison::ilcExact);
}

bool TKivItemIdList::IsNetworkPidl(const Ref<IItemIdList>& pList) {
  return IsParentOf(TKivShellFolder::SF_NETWORK, pList, true);
}

// ---- Special folders of a list -----------------------------------------------------------------

TKivShellFolder TKivItemIdList::SpecialFolder() {
  TKivShellFolder folder = fSpecialFolder.load();
  // SF_INVALID means "not tested yet". SF_UNKNOWN is remembered like any other answer, while an
  // unresolvable list stores SF_INVALID and is tested again.
  if (folder == TKivShellFolder::SF_INVALID) {
    folder = TestForSpecialFolder({});
    fSpecialFolder.store(folder);
  }
  return folder;
}

bool TKivItemIdList::IsSpecialFolder(TKivShellFolder pFolder) {
  if (pFolder == TKivShellFolder::SF_DESKTOP) return IsDesktopList();
  TKivShellFolder memo = fSpecialFolder.load();
  // A remembered folder answers alone. Otherwise the list is compared with just the folder asked
  // for, and a match is remembered but a miss is not.
  if (memo != TKivShellFolder::SF_INVALID) return memo == pFolder;
  Ref<IItemIdList> folder = CreateForSpecialFolder(pFolder, true);
  if (!folder || folder->IsInvalid() || IsInvalid()) return false;
  if (CompareTo(folder, TItemIdListComparison::ilcDisplay) != 0) return false;
  fSpecialFolder.store(pFolder);
  return true;
}

// ---- Shell item, attributes and properties ---------------------------------------------------

Ref<IShellItem> TKivItemIdList::ShellItem() {
  TShellIdListPtr ids = WindowsPointer();
  if (!ids) return nullptr;
  bool mainThread = IsMainThread();
  if (mainThread && fShellItem) return fShellItem;
  Ref<IShellItem> item = TShellNamespace::CreateItem(ids);
  // Other threads get a new item on each call and never share this one. A list known to be Quick
  // Access is not cached either, so it gets a new item each time.
  if (mainThread && fSpecialFolder.load() != TKivShellFolder::SF_QUICKACCESS) fShellItem = item;
  return item;
}

bool TKivItemIdList::HasAttributes(uint32_t pMask) {
  // Worked out here rather than asked of the item: a valid folder is browsable unless it lies
  // inside the recycle bin or belongs to the control panel at depth 3. The bin itself passes,
  // since equality is not accepted.
  if (pMask == sfAttr::Browsable) {
    if (IsInvalid() || !IsFolder()) return false;
    Ref<IItemIdList> self(this);
    if (IsParentOf(TKivShellFolder::SF_BITBUCKET, self, false)) return false;
    if (Depth() == 3) {
      static const Ref<IItemIdList> controlPanel = Parse("::{26EE0668-A00A-44D7-9371-BEB064C98683}");
      if (controlPanel->IsParentOf(self, true, TItemIdListComparison::ilcExact)) return false;
    }
    return true;
  }
  if (pMask == sfAttr::FileSystem) {
    std::string cached = CachedPath();
    // An existing directory answers at once without creating a shell item.
    if (cached.size() > 1 && cached != "-" && ShellDirectoryExists(cached)) return true;
  }
  Ref<IShellItem> item = ShellItem();
  // One matching bit is enough when the mask holds several.
  return item && item->GetAttributes(pMask) != 0;
}

bool TKivItemIdList::IsFolder() { return HasAttributes(sfAttr::Folder); }

bool TKivItemIdList::IsAbsolute() {
  // A single id may be a piece cut from a longer list, as GetLastPart returns. It counts as
  // absolute when it is recognised as a special folder.
  if (Depth() != 1) return true;
  TKivShellFolder folder = SpecialFolder();
  return folder != TKivShellFolder::SF_FILESYSTEMFOLDER && folder != TKivShellFolder::SF_UNKNOWN;
}

bool TKivItemIdList::IsSlow() {
  if (IsInvalid()) return false;
  Ref<IItemIdList> self(this);
  // Covers the network folder and what lies just below it; deeper items are judged by the checks
  // that follow.
  if (Depth() <= 2 && IsNetworkPidl(self)) return true;
  Ref<IItemIdList> nethood = CreateForSpecialFolder(TKivShellFolder::SF_NETHOOD, true);
  if (nethood && !nethood->IsInvalid() && nethood->IsParentOf(self, true, TItemIdListComparison::ilcExact)) return true;
  // A folder anywhere on a network mount, or on a FUSE file system that may be just as slow; the
  // mount table tells without touching the mount.
  std::string path = Path();
  if (path.empty()) return false;
  TShellVolume volume;
  if (TShellNamespace::FindVolume(path, volume) && volume.Remote) return true;
  std::string mountPoint, type;
  return FindMountOfPath(path, mountPoint, type) && FileSystemSpeedOf(type) != TFileSystemSpeed::fssLocal;
}

bool TKivItemIdList::Reload() {
  // Lets one reload run at a time. The ids themselves are swapped under fStateLock, which is what
  // their readers take.
  std::lock_guard lock(fPIDLLock);
  if (IsInvalid()) return false;
  Ref<IShellItem> item = ShellItem();
  if (!item || Failed(item->Update())) return false;
  // When the updated item gives no ids the old ones stay, and the reload still counts as done.
  if (TShellIdListPtr ids = item->GetIdList()) {
    std::lock_guard state(fStateLock);
    fIds = std::move(ids);
  }
  return true;
}

TShellPropertyValue TKivItemIdList::GetPropertyValue(const TShellColumnId& pColumn) {
  Ref<IShellItem> item = ShellItem();
  return item ? TShellPropertyValue::FromVariant(item->GetProperty(pColumn)) : TShellPropertyValue();
}

void TKivItemIdList::SetPropertyValue(const TShellColumnId& pColumn, const TShellPropertyValue& pValue) {
  Ref<IShellItem> item = ShellItem();
  // Relies on ShellOleCheck throwing for a failure code, as the item is used below without another
  // test.
  if (!item) ShellOleCheck(E_NOINTERFACE);
  TVariant value = pValue.FPropertyVariant;
  // A date the user entered is local time; the item stores UTC.
  if (value.VarType() == TVarType::varDate) value = TVariant::Date(pValue.ToFileDateTime());
  ShellOleCheck(item->SetProperty(pColumn, value));
}

std::string TKivItemIdList::GetShellInformation(const TShellColumnIdArray& pColumns, int32_t pHigh, bool pFirstOnly) {
  std::string result;
  Ref<IShellItem> item = ShellItem();
  if (!item) return result;
  // pHigh is the last index, not a count, and is also limited by the array, so a negative value
  // gives an empty text.
  for (int32_t i = 0; i <= pHigh && i < static_cast<int32_t>(pColumns.size()); ++i) {
    std::string text = FormatPropVariant(TShellPropertyValue::FromVariant(item->GetProperty(pColumns[i])), pColumns[i]);
    if (text.empty()) continue;
    // Stops at the first column that has a text. Otherwise the texts are joined by line breaks,
    // with empty columns leaving no blank line.
    if (pFirstOnly) return text;
    if (!result.empty()) result += "\r\n";
    result += text;
  }
  return result;
}

std::string TKivItemIdList::GetFormattedString(const TShellColumnId& pColumn) {
  return GetShellInformation({pColumn}, 0, true);
}

int64_t TKivItemIdList::GetPlainValue(const TShellColumnId& pColumn) {
  try {
    return GetPropertyValue(pColumn).ToVariant().AsInt64();
  } catch (const EVariantError&) {
    // Marks a value that cannot be read as a number, which keeps it apart from a real 0.
    return INT64_MIN;
  }
}

// ---- Debug information -------------------------------------------------------------------------

std::string TKivItemIdList::GetInfo(TItemIdListInfoLevel pLevel) {
  TResolveState state;
  {
    std::lock_guard lock(fStateLock);
    state = fState;
  }
  std::string info =
      "FPath: " + CachedPath() + ", " + "fSpecialFolder: " + std::string(EnumName(fSpecialFolder.load())) + ", ";
  info += state == TResolveState::rsUnresolved ? "Not Resolved yet"
          : state == TResolveState::rsFailed   ? "Invalid"
                                               : "Valid";
  // Names are collected just for a list that is already resolved, so asking for debug information
  // does not start a lookup.
  if (pLevel == TItemIdListInfoLevel::Verbose && state == TResolveState::rsResolved) {
    try {
      int32_t depth = Depth();
      info += ", Depth: " + std::to_string(depth);
      std::string names;
      // Index 0 is the desktop, so a list of depth 2 shows three names.
      for (int32_t i = 0; i <= depth; ++i) {
        if (i > 0) names += "\\";
        names += GetStartItemIdList(i)->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
      }
      info += ", " + names;
    } catch (const std::exception& e) {
      info += "Collecting information caused an error: " + std::string(e.what());
    }
  }
  return info;
}

// ---- PIDL replacement ----------------------------------------------------------------------

void TKivItemIdList::ReplaceIds(TShellIdListPtr pIds) {
  {
    std::lock_guard lock(fStateLock);
    fIds = std::move(pIds);
    fState = fIds ? TResolveState::rsResolved : TResolveState::rsFailed;
    fPath = "-";
    fCachedItem = nullptr;
  }
  fSpecialFolder.store(TKivShellFolder::SF_INVALID);
  if (IsMainThread()) fShellItem = nullptr;
}

} // namespace kiv
