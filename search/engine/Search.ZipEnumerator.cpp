#include "search/engine/Search.ZipEnumerator.h"

#include "lib/io/Kiv.ZipUtils.h"

#include <zip.h>

#include <map>

namespace kiv {

namespace {

using V = TViewType;
TMetaData ZipEnumeratorVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Absolute, drive-lettered and ".." names; names in an archive use "/" (some writers "\").
bool IsRefusedName(std::string_view pName) {
  if (pName.empty()) return true;
  if (pName.find('\\') != std::string_view::npos) return true;
  if (pName.size() >= 2 && pName[1] == ':') return true;
  return !IsSafeZipEntryName(pName);
}

std::vector<std::string> SplitName(std::string_view pName) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < pName.size()) {
    size_t end = pName.find('/', start);
    if (end == std::string_view::npos) end = pName.size();
    if (end > start) parts.emplace_back(pName.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

} // namespace

Ref<TSearchZipEnumerator> TSearchZipEnumerator::Open(const std::string& pZipPath,
                                                     const THierarchicalEnumeratorOptions& pOptions) {
  int error = 0;
  zip_t* archive = zip_open(pZipPath.c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, error);
    std::string text = zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    throw EOSError(text + ": " + pZipPath, 110);
  }
  auto result = std::make_shared<TArchive>();
  result->Path = pZipPath;
  result->Entries.push_back(TEntry{"", true, 0, 0, {}, {}});
  // Folder paths to their entry, so that an implied folder appears once.
  std::map<std::string, size_t> folders{{std::string(), 0}};
  auto folderOf = [&](const std::vector<std::string>& pParts, size_t pCount) {
    size_t parent = 0;
    std::string path;
    for (size_t i = 0; i < pCount; ++i) {
      path += pParts[i] + "/";
      auto found = folders.find(path);
      if (found != folders.end()) {
        parent = found->second;
        continue;
      }
      result->Entries.push_back(TEntry{pParts[i], true, 0, 0, {}, {}});
      size_t index = result->Entries.size() - 1;
      result->Entries[parent].Children.push_back(index);
      folders.emplace(path, index);
      parent = index;
    }
    return parent;
  };
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string name = st.name;
    if (IsRefusedName(name) || IsZipLinkEntry(archive, static_cast<uint64_t>(i))) {
      result->RefusedEntries.push_back(name);
      continue;
    }
    const bool folder = name.back() == '/';
    std::vector<std::string> parts = SplitName(name);
    if (parts.empty()) continue;
    if (folder) {
      folderOf(parts, parts.size());
      continue;
    }
    size_t parent = folderOf(parts, parts.size() - 1);
    TEntry entry;
    entry.Name = parts.back();
    entry.Size = (st.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(st.size) : 0;
    entry.Compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<int64_t>(st.comp_size) : entry.Size;
    if (st.valid & ZIP_STAT_MTIME) entry.Modified = TKivFileTime::FromUnixTime(static_cast<int64_t>(st.mtime), 0);
    result->Entries.push_back(std::move(entry));
    result->Entries[parent].Children.push_back(result->Entries.size() - 1);
  }
  zip_discard(archive);
  return Make<TSearchZipEnumerator>(std::shared_ptr<const TArchive>(std::move(result)), 0, pOptions);
}

TSearchZipEnumerator::TSearchZipEnumerator(std::shared_ptr<const TArchive> pArchive, size_t pFolder,
                                           const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fArchive(std::move(pArchive)), fFolder(pFolder) {}

const TSearchZipEnumerator::TEntry* TSearchZipEnumerator::Current() const {
  if (!fStarted) return nullptr;
  const auto& children = fArchive->Entries[fFolder].Children;
  return fPosition < children.size() ? &fArchive->Entries[children[fPosition]] : nullptr;
}

std::string TSearchZipEnumerator::FolderPath() const {
  std::string path;
  for (size_t parent : fParents) path += fArchive->Entries[parent].Name + "/";
  if (fFolder != 0) path += fArchive->Entries[fFolder].Name + "/";
  return path;
}

std::string TSearchZipEnumerator::GetEnumeratedPath() { return fArchive->Path + "/" + FolderPath(); }

bool TSearchZipEnumerator::Next() {
  if (!fStarted) {
    fStarted = true;
    fPosition = 0;
  } else if (fPosition < fArchive->Entries[fFolder].Children.size()) {
    ++fPosition;
  }
  return Current() != nullptr;
}

void TSearchZipEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  fStarted = false;
  fPosition = 0;
}

Ref<IHierarchicalEnumerator> TSearchZipEnumerator::GetChildHierarchicalEnumerator() {
  const TEntry* entry = Current();
  if (!entry || !entry->Folder) return nullptr;
  size_t index = fArchive->Entries[fFolder].Children[fPosition];
  auto child = Make<TSearchZipEnumerator>(fArchive, index, GetOptions());
  child->fParents = fParents;
  if (fFolder != 0) child->fParents.push_back(fFolder);
  return Ref<IHierarchicalEnumerator>(child.Get());
}

std::string TSearchZipEnumerator::GetObjectName() {
  const TEntry* entry = Current();
  return entry ? entry->Name : std::string();
}

std::string TSearchZipEnumerator::GetFullPath() {
  const TEntry* entry = Current();
  if (!entry) return {};
  return GetEnumeratedPath() + entry->Name + (entry->Folder ? "/" : "");
}

TAttributes TSearchZipEnumerator::GetAttributes() {
  const TEntry* entry = Current();
  if (!entry) return TAttributes::Unset();
  TAttributes attributes;
  attributes.Include(entry->Folder ? TAttributes::Directory : TAttributes::Archive);
  return attributes;
}

bool TSearchZipEnumerator::IsFolder() {
  const TEntry* entry = Current();
  return entry && entry->Folder;
}

int64_t TSearchZipEnumerator::GetSize() {
  const TEntry* entry = Current();
  return entry ? entry->Size : 0;
}

int64_t TSearchZipEnumerator::GetAllocated() {
  const TEntry* entry = Current();
  return entry ? entry->Compressed : 0;
}

TKivFileTime TSearchZipEnumerator::GetLastAccessDate() { return GetLastChangeDate(); }

TKivFileTime TSearchZipEnumerator::GetLastChangeDate() {
  const TEntry* entry = Current();
  return entry ? entry->Modified : TKivFileTime();
}

std::string TSearchZipEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == ZipEnumeratorVT(V::vt_PathWithoutName)) return GetEnumeratedPath();
  if (pViewType == ZipEnumeratorVT(V::vt_FullPath)) return GetFullPath();
  if (pViewType == ZipEnumeratorVT(V::vt_Name)) return GetObjectName();
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

} // namespace kiv
