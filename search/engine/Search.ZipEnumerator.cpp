/*
 * Walks one folder of a ZIP archive's directory with a cursor, so that the search can treat the
 * archive like a folder tree. The archive is read once on opening; the enumerators made for
 * sub-folders share that directory and the list of refused names. Next has to be called before the
 * first entry can be read. The value getters look up the entry under the cursor through Current
 * and give empty, unset or zero values when there is none.
 */
#include "search/engine/Search.ZipEnumerator.h"

#include <algorithm>

namespace kiv {

namespace {

using V = TViewType;
TMetaData ZipEnumeratorVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

} // namespace

Ref<TSearchZipEnumerator> TSearchZipEnumerator::Open(const std::string& pZipPath,
                                                     const THierarchicalEnumeratorOptions& pOptions) {
  std::shared_ptr<const TZipDirectory> archive = ReadZipDirectory(pZipPath);
  // The names that could leave the archive and the links, in archive order.
  std::vector<std::pair<int64_t, std::string>> refused;
  for (const auto& entry : archive->RefusedEntries) refused.emplace_back(entry.Index, entry.Name);
  for (const TZipDirectoryEntry& entry : archive->Entries)
    if (entry.Link) refused.emplace_back(entry.Index, entry.Path);
  // Pairs sort by archive index first, which merges the two sources: refused entries 1 and 7 and a
  // link at 4 come out as 1, 4, 7.
  std::sort(refused.begin(), refused.end());
  auto names = std::make_shared<std::vector<std::string>>();
  for (auto& entry : refused) names->push_back(std::move(entry.second));
  // The walk starts at entry 0, used here as the archive's top folder.
  return Make<TSearchZipEnumerator>(std::move(archive), 0, std::move(names), pOptions);
}

TSearchZipEnumerator::TSearchZipEnumerator(std::shared_ptr<const TZipDirectory> pArchive, size_t pFolder,
                                           std::shared_ptr<const std::vector<std::string>> pRefused,
                                           const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fArchive(std::move(pArchive)), fFolder(pFolder),
      fRefused(std::move(pRefused)) {}

// Null before the first Next and after the last child. Children holds indexes into Entries, so
// with children 4 and 9, position 1 gives Entries[9].
const TZipDirectoryEntry* TSearchZipEnumerator::Current() const {
  if (!fStarted) return nullptr;
  const auto& children = fArchive->Entries[fFolder].Children;
  return fPosition < children.size() ? &fArchive->Entries[children[fPosition]] : nullptr;
}

// GetFullPath appends the name to this without a delimiter, so it relies on a sub-folder's Path
// ending in a slash.
std::string TSearchZipEnumerator::GetEnumeratedPath() {
  return fArchive->ZipPath + "/" + fArchive->Entries[fFolder].Path;
}

bool TSearchZipEnumerator::Next() {
  const auto& children = fArchive->Entries[fFolder].Children;
  if (!fStarted) {
    fStarted = true;
    fPosition = 0;
  } else if (fPosition < children.size()) {
    // Never moves beyond the child count, so further calls after the end keep returning false.
    ++fPosition;
  }
  // Links are refused, not listed.
  while (fPosition < children.size() && fArchive->Entries[children[fPosition]].Link) ++fPosition;
  return Current() != nullptr;
}

void TSearchZipEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  fStarted = false;
  fPosition = 0;
}

// Null for a file or when no entry is current. The child gets the folder's index in Entries, not
// its position here, and needs its own first Next.
Ref<IHierarchicalEnumerator> TSearchZipEnumerator::GetChildHierarchicalEnumerator() {
  const TZipDirectoryEntry* entry = Current();
  if (!entry || !entry->Folder) return nullptr;
  const size_t index = fArchive->Entries[fFolder].Children[fPosition];
  return Ref<IHierarchicalEnumerator>(Make<TSearchZipEnumerator>(fArchive, index, fRefused, GetOptions()).Get());
}

std::string TSearchZipEnumerator::GetObjectName() {
  const TZipDirectoryEntry* entry = Current();
  return entry ? std::string(entry->Name()) : std::string();
}

std::string TSearchZipEnumerator::GetFullPath() {
  const TZipDirectoryEntry* entry = Current();
  if (!entry) return {};
  return GetEnumeratedPath() + std::string(entry->Name()) + (entry->Folder ? "/" : "");
}

TAttributes TSearchZipEnumerator::GetAttributes() {
  const TZipDirectoryEntry* entry = Current();
  if (!entry) return TAttributes::Unset();
  TAttributes attributes;
  attributes.Include(entry->Folder ? TAttributes::Directory : TAttributes::Archive);
  return attributes;
}

bool TSearchZipEnumerator::IsFolder() {
  const TZipDirectoryEntry* entry = Current();
  return entry && entry->Folder;
}

int64_t TSearchZipEnumerator::GetSize() {
  const TZipDirectoryEntry* entry = Current();
  return entry && !entry->Folder ? static_cast<int64_t>(entry->Size) : 0;
}

// The compressed size stands for the space used; folders count as 0, as in GetSize.
int64_t TSearchZipEnumerator::GetAllocated() {
  const TZipDirectoryEntry* entry = Current();
  return entry && !entry->Folder ? static_cast<int64_t>(entry->Compressed) : 0;
}

TKivFileTime TSearchZipEnumerator::GetLastAccessDate() { return GetLastChangeDate(); }

TKivFileTime TSearchZipEnumerator::GetLastChangeDate() {
  const TZipDirectoryEntry* entry = Current();
  // A negative time counts as no date and gives a default value.
  if (!entry || entry->ModificationTime < 0) return {};
  return TKivFileTime::FromUnixTime(entry->ModificationTime, 0);
}

std::string TSearchZipEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == ZipEnumeratorVT(V::vt_PathWithoutName)) return GetEnumeratedPath();
  if (pViewType == ZipEnumeratorVT(V::vt_FullPath)) return GetFullPath();
  if (pViewType == ZipEnumeratorVT(V::vt_Name)) return GetObjectName();
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

} // namespace kiv
