/*
 * Lists the content of a saved scan's folder through the same enumerator interface that the search
 * uses for a disk. A search path with the prefix is resolved to a folder node, and an enumerator
 * made for that node reads its entries into a list at the first Next. The position in that list
 * then decides what the getters answer. A folder entry yields a new enumerator for its own node,
 * so the tree is read one folder at a time.
 */
#include "search/engine/Search.TreeEnumerator.h"

#include "model/Kiv.AssocSizeArray.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;
TMetaData TreeEnumeratorVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr std::string_view SavedScanPrefix = "dsmxml:";

// A disposed root does not count, even if it still carries the saved state.
bool IsSavedScan(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot && pRoot->GetState().Contains(TRootState::rsPreviousState) &&
         !pRoot->GetState().Contains(TRootState::rsDisposed);
}

// Keeps a lone slash: /data// becomes /data, while / stays as it is, so both spellings of a folder
// compare equal.
std::string WithoutTrailingSlash(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

} // namespace

bool TSearchTreeEnumerator::IsSavedScanPath(const std::string& pSearchPath) {
  return TextStartsWith(pSearchPath, SavedScanPrefix);
}

// For /data/photos/ in a saved scan this gives dsmxml:/data/photos, which FolderOfPath resolves
// back.
std::string TSearchTreeEnumerator::SearchPathOf(const Ref<IHierarchicalElement>& pFolder) {
  if (!pFolder) return {};
  std::string path = WithoutTrailingSlash(pFolder->GetFullPath());
  return IsSavedScan(pFolder->GetRoot()) ? std::string(SavedScanPrefix) + path : path;
}

// The first open saved scan that holds the path wins. The prefix with nothing after it names no
// folder, and no path is found while no root collection is registered.
Ref<IHierarchicalElement> TSearchTreeEnumerator::FolderOfPath(const std::string& pSearchPath) {
  if (!IsSavedScanPath(pSearchPath)) return nullptr;
  const std::string path = WithoutTrailingSlash(pSearchPath.substr(SavedScanPrefix.size()));
  Ref<IScanRoots> roots;
  if (path.empty() || !TKivGlobalContainer::TryResolve<IScanRoots>(roots) || !roots) return nullptr;
  for (auto items = roots->GetEnumerator(); items && items->MoveNext();) {
    Ref<IHierarchicalRoot> root = items->GetCurrent();
    if (!IsSavedScan(root)) continue;
    Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
    if (!top) continue;
    if (WithoutTrailingSlash(top->GetFullPath()) == path) return top;
    Ref<IHierarchicalElement> found =
        Query<IHierarchicalElement>(root->FindElementByPath(path, false, {H::htFolder}, nullptr));
    // The found node is checked again, so that neither a file nor a folder with another path is
    // taken for the wanted one.
    if (found && found->GetHierarchicalObjectType() == H::htFolder && WithoutTrailingSlash(found->GetFullPath()) == path)
      return found;
  }
  return nullptr;
}

TSearchTreeEnumerator::TSearchTreeEnumerator(Ref<IHierarchicalElement> pFolder, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fFolder(std::move(pFolder)) {
  fPath = fFolder ? WithoutTrailingSlash(fFolder->GetFullPath()) : std::string();
  // The path ends in a slash, so a name can be appended as it is: /data gives /data/, and / is not
  // doubled.
  if (fPath != "/") fPath += "/";
}

void TSearchTreeEnumerator::Fill() {
  // Set first, so that a folder without child data stays an empty listing and is not tried again
  // at each Next.
  fFilled = true;
  auto* folder = dynamic_cast<IFolderData*>(fFolder.Get());
  if (!folder) return;
  // The files a scan file keeps outside the tree are read from there, even once some are nodes:
  // the kept files never change, while nodes come and go.
  bool keptFiles = false;
  Ref<IHierarchicalRoot> scanRoot = fFolder->GetRoot();
  Ref<TSizeArrayKeys> owners;
  if (Ref<ISizeArrayKeysProvider> keys = Query<ISizeArrayKeysProvider>(scanRoot)) owners = keys->GetSizeArrayKeys();
  if (auto* root = dynamic_cast<TCustomRoot*>(scanRoot.Get()))
    if (Ref<ISavedFiles> saved = root->GetSavedFiles())
      keptFiles = saved->VisitFilesOf(folder, true, [&](const ISavedFiles::TFile& pFile) {
        TEntry entry;
        entry.Name = std::string(pFile.Name);
        entry.Size = pFile.Size;
        entry.Allocated = pFile.Allocated;
        entry.Attributes = pFile.Attributes;
        // The kept record supplies one date, which serves for both.
        entry.LastChange = entry.LastAccess = pFile.LastChange;
        // Named as the file list names them.
        if (pFile.Owner.Uid != ISavedFiles::TOwner::NoValue)
          entry.Owner = owners ? owners->OwnerText(pFile.Owner.Uid) : TSID2Username::GetLogonNameForUid(pFile.Owner.Uid).ToString();
        fEntries.push_back(std::move(entry));
      });
  auto add = [&](const Ref<IFolderData>& pChild) {
    auto node = Query<IHierarchicalElement>(pChild);
    if (!node || node->GetFolderState().Contains(TFolderState::fsIsDummyForComparison)) return;
    const H type = node->GetHierarchicalObjectType();
    // Once the kept files have been listed, file nodes are skipped, because they would show the
    // same files twice.
    if (type != H::htFolder && (type != H::htFile || keptFiles)) return;
    TEntry entry;
    entry.Node = node;
    entry.Name = node->GetObjectName();
    entry.Folder = type == H::htFolder;
    entry.Size = node->GetSize();
    entry.Allocated = node->GetAllocated();
    entry.Attributes = node->GetAttributes();
    if (entry.Folder) entry.Attributes.Include(TAttributes::Directory);
    entry.LastAccess = node->GetLastAccessDate();
    entry.LastChange = node->GetLastChangeDate();
    entry.Owner = node->GetFormattedString(TreeEnumeratorVT(V::vt_Owner));
    fEntries.push_back(std::move(entry));
  };
  for (const Ref<IFolderData>& child : folder->SubItemsSnapshot()) {
    // A collection node is not shown to the search as an entry: its files are listed as if they
    // lay directly in this folder.
    if (child->GetHierarchicalObjectType() == H::htFileCollection) {
      for (const Ref<IFolderData>& file : child->SubItemsSnapshot()) add(file);
      continue;
    }
    add(child);
  }
}

// Null before the first Next and after the last entry; the getters rely on this to answer with
// empty values then.
const TSearchTreeEnumerator::TEntry* TSearchTreeEnumerator::Current() const {
  return fStarted && fPosition < fEntries.size() ? &fEntries[fPosition] : nullptr;
}

std::string TSearchTreeEnumerator::GetEnumeratedPath() { return fPath; }

// With two entries the position runs 0, 1, 2 and the results are true, true, false; further calls
// stay at 2 and stay false.
bool TSearchTreeEnumerator::Next() {
  if (!fFilled) Fill();
  if (!fStarted) {
    fStarted = true;
    fPosition = 0;
  } else if (fPosition < fEntries.size()) {
    ++fPosition;
  }
  return Current() != nullptr;
}

// The entries are kept: a second walk starts at the front of the same list and does not read the
// folder again.
void TSearchTreeEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  fStarted = false;
  fPosition = 0;
}

Ref<IHierarchicalEnumerator> TSearchTreeEnumerator::GetChildHierarchicalEnumerator() {
  const TEntry* entry = Current();
  if (!entry || !entry->Folder || !entry->Node) return nullptr;
  return Ref<IHierarchicalEnumerator>(Make<TSearchTreeEnumerator>(entry->Node, GetOptions()).Get());
}

std::string TSearchTreeEnumerator::GetObjectName() {
  const TEntry* entry = Current();
  return entry ? entry->Name : std::string();
}

std::string TSearchTreeEnumerator::GetFullPath() {
  const TEntry* entry = Current();
  if (!entry) return {};
  // A folder's path ends in a slash, as in /data/photos/, and a file's does not.
  return fPath + entry->Name + (entry->Folder ? "/" : "");
}

TAttributes TSearchTreeEnumerator::GetAttributes() {
  const TEntry* entry = Current();
  return entry ? entry->Attributes : TAttributes::Unset();
}

bool TSearchTreeEnumerator::IsFolder() {
  const TEntry* entry = Current();
  return entry && entry->Folder;
}

int64_t TSearchTreeEnumerator::GetSize() {
  const TEntry* entry = Current();
  return entry ? entry->Size : 0;
}

int64_t TSearchTreeEnumerator::GetAllocated() {
  const TEntry* entry = Current();
  return entry ? entry->Allocated : 0;
}

TKivFileTime TSearchTreeEnumerator::GetLastAccessDate() {
  const TEntry* entry = Current();
  return entry ? entry->LastAccess : TKivFileTime();
}

TKivFileTime TSearchTreeEnumerator::GetLastChangeDate() {
  const TEntry* entry = Current();
  return entry ? entry->LastChange : TKivFileTime();
}

// These four columns are answered from the list and the position; the base class handles the rest.
std::string TSearchTreeEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == TreeEnumeratorVT(V::vt_PathWithoutName)) return GetEnumeratedPath();
  if (pViewType == TreeEnumeratorVT(V::vt_FullPath)) return GetFullPath();
  if (pViewType == TreeEnumeratorVT(V::vt_Name)) return GetObjectName();
  if (pViewType == TreeEnumeratorVT(V::vt_Owner)) {
    const TEntry* entry = Current();
    return entry ? entry->Owner : std::string();
  }
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

} // namespace kiv
