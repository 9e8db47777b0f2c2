/*
 * Lists the contents of a ZIP file as folders and files of a scan. CreateForPath splits a path
 * into the archive and a folder inside it, and the first Next loads the archive's directory and
 * finds that folder. Next then moves an index over the folder's children, and the getters describe
 * the entry it stands on. Child enumerators receive the same directory and service with the index
 * of their folder, so one scan works on one archive. Resetting the root drops the directory, and
 * the next walk loads it again.
 */
#include "sources/zip/Kiv.Enumerators.Zip.h"

#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/zip/Kiv.Zip.RootOperations.h"

#include <sys/stat.h>

namespace kiv {

namespace {

using V = TViewType;

TMetaData ZipVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr uint32_t cPathNotFound = 3;
// Hosts whose entries carry DOS attribute bits in the low byte of the external attributes;
// GetAttributes goes by Unix modes for the others.
constexpr uint8_t cHostFat = 0, cHostNtfs = 11, cHostVfat = 14;

// stat follows symbolic links, so a link to a ZIP file counts. A path that cannot be read is no
// regular file.
bool IsRegularFile(const std::string& pPath) {
  struct stat status {};
  return stat(pPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// "zip:/x/a.zip", "zip:///x/a.zip" -> "/x/a.zip"; empty when the path has no "zip:" prefix.
std::string WithoutPrefix(const std::string& pPath) {
  if (pPath.size() < 4 || !SameText(pPath.substr(0, 4), "zip:")) return {};
  std::string rest = pPath.substr(4);
  if (rest.starts_with("//")) {
    rest.erase(0, 2);
    if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
  }
  return rest;
}

} // namespace

// CreateForPath gives only the path and the folder, and the directory is then loaded later by
// EnsureDirectory. GetChildHierarchicalEnumerator passes the directory and the folder's index as
// well. Trailing slashes are removed first, because the comparison with the root's path is by
// exact text.
TZipEnumerator::TZipEnumerator(std::string pZipPath, const THierarchicalEnumeratorOptions& pOptions,
                               std::string pChildEnumPrefix, Ref<IZipStorageService> pService,
                               std::shared_ptr<const TZipDirectory> pDirectory, int64_t pFolder)
    : TBaseVisualHierarchicalEnumerator(pOptions), fZipPath(std::move(pZipPath)),
      fChildEnumPrefix(std::move(pChildEnumPrefix)), fService(std::move(pService)), fDirectory(std::move(pDirectory)),
      fFolder(pFolder) {
  while (fZipPath.size() > 1 && fZipPath.back() == '/') fZipPath.pop_back();
  // A folder of the root's scan shares the root's archive.
  if (auto* root = dynamic_cast<TZipEnumerator*>(pOptions.RootEnumerator.Get()); root && root != this) {
    if (!fService && root->fZipPath == fZipPath) fService = root->GetZipService();
  }
  // The index points into the directory's entries and means nothing without it.
  if (!fDirectory) fFolder = -1;
}

Ref<IHierarchicalEnumerator> TZipEnumerator::CreateForPath(std::string& pPath,
                                                           const THierarchicalEnumeratorOptions& pOptions) {
  std::string path = WithoutPrefix(pPath);
  // A bare "zip:" leaves nothing and is treated like a path without the prefix.
  const bool prefixed = !path.empty();
  if (!prefixed) path = pPath;
  const std::string zip = GetZipFilePath(path);
  // The extension is required with the prefix too; null leaves the path to other enumerators.
  if (zip.empty() || !TFile::HasExtension(zip, ".zip")) return nullptr;
  // Without the prefix only a ZIP file that is there is taken; a missing one is the file
  // system's to report.
  if (!prefixed && !IsRegularFile(zip)) return nullptr;
  std::string inner = GetPathInZipFile(path);
  while (!inner.empty() && inner.back() == '/') inner.pop_back();
  // A folder inside the archive is written with exactly one slash at its end, so "docs" and
  // "docs//" both become "docs/". The root of the archive stays empty.
  if (!inner.empty()) inner += '/';
  return Make<TZipEnumerator>(zip, pOptions, inner);
}

Ref<IZipStorageService> TZipEnumerator::GetZipService() {
  // Folders of the scan ask the root for it from their threads.
  std::lock_guard lock(fServiceLock);
  // Made on first use and kept, so all enumerators that ask this one share a service. Without the
  // lock two threads could each make their own.
  if (!fService) fService = Make<TZipStorageService>(fZipPath);
  return fService;
}

Ref<IRemoteStorageService> TZipEnumerator::GetRemoteStorageService() { return GetZipService(); }

// Does nothing for a child enumerator, which was given both values. Otherwise it opens the
// archive, so errors of a missing or damaged file come from Next and not from creating the
// enumerator.
void TZipEnumerator::EnsureDirectory() {
  if (fDirectory && fFolder >= 0) return;
  Ref<IKivZipFile> archive = GetZipService()->GetZipFile();
  fDirectory = archive->GetDirectory();
  fFolder = fDirectory->FindFolder(fChildEnumPrefix);
  if (fFolder < 0) {
    // Back to the state before loading, so that a later Next looks for the folder again.
    fDirectory.reset();
    throw EOSError(GetErrorMessage(cPathNotFound) + " " + GetEnumeratedPath(), cPathNotFound);
  }
}

std::string TZipEnumerator::GetEnumeratedPath() { return fZipPath + "/" + fChildEnumPrefix; }

// The index starts before the first child and stops at the number of children: with two children
// it goes 0, 1, 2, and further calls stay at 2 and return false.
bool TZipEnumerator::Next() {
  EnsureDirectory();
  const auto& children = fDirectory->Entries[static_cast<size_t>(fFolder)].Children;
  if (fEnumIndex < static_cast<int64_t>(children.size())) ++fEnumIndex;
  return fEnumIndex < static_cast<int64_t>(children.size());
}

void TZipEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fEnumIndex = -1;
  // The next walk reads the archive as it is then.
  if (IsRootEnumerator()) {
    // Only when a directory was loaded; otherwise this would open the archive just to close it.
    // Folders below the root keep their directory, which is the one they were handed.
    if (fDirectory) GetZipService()->GetZipFile()->Dispose();
    fDirectory.reset();
    fFolder = -1;
  }
  TBaseVisualHierarchicalEnumerator::Reset(pFlags);
}

// Null before the first Next, after the last entry and while no directory is loaded, which is why
// each getter checks for it. The pointer leads into fDirectory and must not be kept across a
// Reset.
const TZipDirectoryEntry* TZipEnumerator::Current() const {
  if (!fDirectory || fFolder < 0 || fEnumIndex < 0) return nullptr;
  const auto& children = fDirectory->Entries[static_cast<size_t>(fFolder)].Children;
  if (fEnumIndex >= static_cast<int64_t>(children.size())) return nullptr;
  return &fDirectory->Entries[children[static_cast<size_t>(fEnumIndex)]];
}

Ref<IHierarchicalEnumerator> TZipEnumerator::GetChildHierarchicalEnumerator() {
  const TZipDirectoryEntry* entry = Current();
  if (!entry || !entry->Folder) return nullptr;
  // Current points into the Entries array, so the distance from its start is the folder's index,
  // and the child need not search by path.
  const auto index = static_cast<int64_t>(entry - fDirectory->Entries.data());
  return Make<TZipEnumerator>(fZipPath, GetOptions(), entry->Path, GetZipService(), fDirectory, index);
}

std::string TZipEnumerator::GetObjectName() {
  const TZipDirectoryEntry* entry = Current();
  return entry ? std::string(entry->Name()) : std::string();
}

// A folder's stored path may end in a slash, which is removed: "docs/" gives "/x/a.zip/docs".
// Without a current entry it is the listed folder's path, with its slash.
std::string TZipEnumerator::GetFullPath() {
  const TZipDirectoryEntry* entry = Current();
  if (!entry) return GetEnumeratedPath();
  std::string path = fZipPath + "/" + entry->Path;
  if (path.back() == '/') path.pop_back();
  return path;
}

TAttributes TZipEnumerator::GetAttributes() {
  const TZipDirectoryEntry* entry = Current();
  TAttributes attributes(0);
  if (!entry) return attributes;
  if (entry->Folder) attributes.Include(TAttributes::Directory);
  const uint32_t dos = entry->ExternalAttributes & 0xFF;
  const bool dosHost = entry->HostSystem == cHostFat || entry->HostSystem == cHostNtfs ||
                       entry->HostSystem == cHostVfat;
  if (dosHost) {
    if (dos & 0x01) attributes.Include(TAttributes::ReadOnly);
    if (dos & 0x02) attributes.Include(TAttributes::Hidden);
    if (dos & 0x04) attributes.Include(TAttributes::System);
    if (dos & 0x20) attributes.Include(TAttributes::Archive);
  } else if (const uint32_t mode = entry->UnixMode(); mode != 0 && !entry->Folder && (mode & 0222) == 0) {
    // Read-only when nobody may write: 0444 is, 0644 is not. A mode of 0 means that none was
    // recorded and says nothing.
    attributes.Include(TAttributes::ReadOnly);
  }
  if (entry->Name().starts_with('.')) attributes.Include(TAttributes::Hidden);
  if (entry->Link) attributes.Include(TAttributes::ReparsePoint);
  // Method 0 stores the data as it is.
  if (!entry->Folder && entry->Method != 0) attributes.Include(TAttributes::Compressed);
  if (entry->Encrypted) attributes.Include(TAttributes::Encrypted);
  return attributes;
}

bool TZipEnumerator::IsFolder() {
  const TZipDirectoryEntry* entry = Current();
  return entry && entry->Folder;
}

int64_t TZipEnumerator::GetSize() {
  const TZipDirectoryEntry* entry = Current();
  return entry && !entry->Folder ? static_cast<int64_t>(entry->Size) : 0;
}

// The space taken in the archive is the compressed size, so it can differ from GetSize.
int64_t TZipEnumerator::GetAllocated() {
  const TZipDirectoryEntry* entry = Current();
  return entry && !entry->Folder ? static_cast<int64_t>(entry->Compressed) : 0;
}

TKivFileTime TZipEnumerator::GetLastChangeDate() {
  const TZipDirectoryEntry* entry = Current();
  // A negative time means the entry has none, and the empty value is returned.
  if (!entry || entry->ModificationTime < 0) return {};
  return TKivFileTime::FromUnixTime(entry->ModificationTime, 0);
}

std::string TZipEnumerator::GetFormattedString(const TMetaData& pViewType) {
  TViewType v;
  // Only the entry's comment is answered here, as the description; the base class handles all
  // other columns.
  if (TMetaDataHelperEx::AsViewType(pViewType, v) && v == V::vt_Description) {
    const TZipDirectoryEntry* entry = Current();
    return entry ? entry->Comment : std::string();
  }
  return TBaseVisualHierarchicalEnumerator::GetFormattedString(pViewType);
}

TMetaDataArray TZipEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseVisualHierarchicalEnumerator::GetSupportedMetaData();
  columns.push_back(ZipVT(V::vt_Description));
  return columns;
}

void TZipEnumerator::Register() {
  // Asked before the file system, which would list the ZIP file as a file.
  THierarchicalEnumeratorFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TZipEnumerator>("TZipEnumerator"),
                                                     true);
  // The root and its operations are registered under the protocol prefix, by which they are looked
  // up for a scan root of this kind.
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TZipRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TZipOperations, Ref<IHierarchicalRoot>>(ProtocolPrefix());
  // An archive implementation that is already registered stays in place.
  if (!TKivZipFileRegistry::IsRegistered()) TKivZipFile::Register();
}

} // namespace kiv
