/*
 * Presents one folder of a Unix host as a scan source, reading it through an SSH communicator that
 * the enumerators of a scan share. The first Next fetches the whole listing and later calls only
 * step a 1-based index, so the getters answer from the entry that Current finds there. Whether a
 * link is entered takes several questions to the host; the answer is kept until the next Next or
 * Reset. Child enumerators receive the communicator and the resolved paths of the folders from
 * which links were entered, which is how a walk avoids going round in circles.
 */
#include "sources/ssh/Kiv.Enumerators.SSH.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"
#include "sources/ssh/Kiv.SSH.RootOperations.h"

#include <sys/stat.h>

namespace kiv {

namespace {

using V = TViewType;
using TType = TSSHDirectoryEntry::TType;

constexpr uint64_t cDefaultTimeWait = 60000;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The result is in milliseconds, as RunCommand of the communicator counts it. Options of another
// class and a time-out of zero both give the default of 60000, so a command is never started with
// no time at all.
uint64_t TimeWait() {
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get());
  return options && options->GetSSHTimeOut() ? options->GetSSHTimeOut() : cDefaultTimeWait;
}

std::string WithTrailingSlash(std::string pPath) {
  if (pPath.empty() || pPath.back() != '/') pPath += '/';
  return pPath;
}

// pFolder is pPath or one of its ancestors.
bool Encloses(const std::string& pFolder, const std::string& pPath) {
  // The slash is added before the prefix test so that only whole path parts match: "/data"
  // encloses "/data/a" but not "/database". The top folder is tested apart and encloses every
  // path.
  return pFolder == "/" || pFolder == pPath || pPath.starts_with(WithTrailingSlash(pFolder));
}

TKivFileTime TimeOf(int64_t pSeconds) {
  return pSeconds <= 0 ? TKivFileTime() : TKivFileTime::FromUnixTime(pSeconds, 0);
}

// "rwxr-xr-x" with the set-id and sticky letters as ls shows them.
std::string PermissionText(uint32_t pMode) {
  std::string text = "---------";
  const char letters[] = "rwx";
  // Position i tests bit 8 - i, so i = 0 looks at 0400 (read for the owner) and i = 8 at 0001;
  // mode 0640 becomes "rw-r-----".
  for (int i = 0; i < 9; ++i)
    if (pMode & (1u << (8 - i))) text[static_cast<size_t>(i)] = letters[i % 3];
  // The special bits share the place of an execute letter, so the letter's case tells whether
  // execute is set too: 04755 gives "rwsr-xr-x", 04644 gives "rwSr--r--". This has to follow the
  // loop, which would otherwise write over it.
  if (pMode & S_ISUID) text[2] = (pMode & S_IXUSR) ? 's' : 'S';
  if (pMode & S_ISGID) text[5] = (pMode & S_IXGRP) ? 's' : 'S';
  if (pMode & S_ISVTX) text[8] = (pMode & S_IXOTH) ? 't' : 'T';
  return text;
}

} // namespace

TFileSystemEnumeratorUnix::TFileSystemEnumeratorUnix(const TURL& pUrl, const THierarchicalEnumeratorOptions& pOptions,
                                                     Ref<TUnixCommunicatorSecureBridge> pCommunicator)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fUrl(pUrl), fCommunicator(std::move(pCommunicator)) {
  // The communicator keeps the login; paths of items carry none.
  fUrl.Password.clear();
  if (fUrl.Path.empty()) fUrl.Path = "/";
  // Made from pUrl rather than fUrl, whose password is already cleared; the new communicator would
  // have no password to sign in with.
  if (!fCommunicator) fCommunicator = Make<TUnixCommunicatorSecureBridge>(pUrl, std::string(), TimeWait());
}

// Answers null for whatever is not an ssh URL with a host, and pPath stays as it was. No
// connection is made here; the host is first asked when the enumerator is read.
Ref<IHierarchicalEnumerator> TFileSystemEnumeratorUnix::CreateForPath(std::string& pPath,
                                                                      const THierarchicalEnumeratorOptions& pOptions) {
  TURL url;
  if (!TURL::IsURL(pPath) || !TURL::TryParse(pPath, url) || !SameText(url.Protocol, "ssh") || url.Host.empty())
    return nullptr;
  url.Protocol = "ssh";
  // Folders below a scan's root share the root's connection.
  Ref<TUnixCommunicatorSecureBridge> communicator;
  if (auto* root = dynamic_cast<TFileSystemEnumeratorUnix*>(pOptions.RootEnumerator.Get());
      root && SameText(root->fUrl.Host, url.Host) && root->fUrl.Port == url.Port)
    communicator = root->fCommunicator;
  return Make<TFileSystemEnumeratorUnix>(url, pOptions, communicator);
}

std::string TFileSystemEnumeratorUnix::GetEnumeratedPath() {
  return fUrl.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
}

const TSSHDirectoryEntry* TFileSystemEnumeratorUnix::Current() const {
  // Null before the first Next and after the last entry, so each getter has to test it. With three
  // entries the valid indexes are 1 to 3, and the end is marked by 4.
  return fIndex >= 1 && fIndex <= fEntries.size() ? &fEntries[fIndex - 1] : nullptr;
}

std::string TFileSystemEnumeratorUnix::RemotePathOf(const std::string& pName) const {
  return WithTrailingSlash(fUrl.Path) + pName;
}

bool TFileSystemEnumeratorUnix::Next() {
  if (!fListed) {
    fEntries.clear();
    std::vector<TSSHDirectoryEntry> entries = fCommunicator->ListFolder(fUrl.Path);
    // Devices, pipes and sockets are no files to count.
    for (TSSHDirectoryEntry& entry : entries)
      if (entry.Type != TType::Other) fEntries.push_back(std::move(entry));
    // Set only after the listing has arrived: when ListFolder throws, the next call asks the host
    // again instead of reporting an empty folder.
    fListed = true;
    fIndex = 0;
  }
  // Both belong to the entry being left; kept any longer, they would answer for the next link.
  fFollowedTarget.reset();
  fLinkTarget.clear();
  if (fIndex < fEntries.size()) {
    ++fIndex;
    return true;
  }
  fIndex = fEntries.size() + 1;
  return false;
}

// The next Next reads the folder from the host again. The resolved path of the folder is kept,
// since the folder itself stays the same.
void TFileSystemEnumeratorUnix::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumeratorUnix::Reset(pFlags);
  fListed = false;
  fIndex = 0;
  fFollowedTarget.reset();
  fLinkTarget.clear();
}

const std::string& TFileSystemEnumeratorUnix::ResolvedFolder() {
  if (!fResolvedFolder) {
    std::string resolved = fCommunicator->ResolvePath(fUrl.Path);
    // A host that cannot resolve the path leaves the path as given, so the circle test in
    // FollowsCurrentLink still has something to compare with.
    fResolvedFolder = resolved.empty() ? fUrl.Path : resolved;
  }
  return *fResolvedFolder;
}

bool TFileSystemEnumeratorUnix::FollowsCurrentLink() {
  const TSSHDirectoryEntry* entry = Current();
  if (!entry || entry->Type != TType::Link) return false;
  if (fFollowedTarget) return !fFollowedTarget->empty();
  // An empty string stands for "asked, not entered". Storing it first lets each early return below
  // count as the answer, so the host is not questioned again by the next getter.
  fFollowedTarget = std::string();
  // Below a link that was entered, further links are followed even without the flag, because the
  // child enumerators carry fParentWasSymLink down.
  if (!GetFlags().Contains(THierarchicalEnumeratorFlag::heoFollowLinks) && !fParentWasSymLink) return false;
  const std::string path = RemotePathOf(entry->Name);
  fLinkTarget = fCommunicator->ReadLink(path);
  // Only absolute targets, and never the host's top folder.
  if (!fLinkTarget.starts_with('/') || fLinkTarget.find_first_not_of('/') == std::string::npos) return false;
  TSSHDirectoryEntry target;
  if (!fCommunicator->StatFollowingLinks(path, target) || target.Type != TType::Folder) return false;
  const std::string resolved = fCommunicator->ResolvePath(path);
  if (resolved.empty()) return false;
  // A target that encloses a folder the walk is inside would be walked again and again.
  if (Encloses(resolved, ResolvedFolder())) return false;
  if (fChain)
    for (const std::string& folder : *fChain)
      if (Encloses(resolved, folder)) return false;
  fFollowedTarget = resolved;
  return true;
}

Ref<IHierarchicalEnumerator> TFileSystemEnumeratorUnix::GetChildHierarchicalEnumerator() {
  const TSSHDirectoryEntry* entry = Current();
  if (!entry) return nullptr;
  const bool link = entry->Type == TType::Link;
  if (!link && entry->Type != TType::Folder) return nullptr;
  if (link && !FollowsCurrentLink()) return nullptr;
  TURL child = fUrl;
  child.Path = RemotePathOf(entry->Name);
  auto enumerator = Make<TFileSystemEnumeratorUnix>(child, GetOptions(), fCommunicator);
  enumerator->fChain = fChain;
  if (link) {
    enumerator->fParentWasSymLink = true;
    // The chain is copied, not extended in place, because sibling enumerators hold the same list
    // and must not see folders that only this branch came through.
    auto chain = std::make_shared<std::vector<std::string>>(fChain ? *fChain : std::vector<std::string>());
    chain->push_back(ResolvedFolder());
    enumerator->fChain = std::move(chain);
    enumerator->fResolvedFolder = *fFollowedTarget;
  } else {
    enumerator->fParentWasSymLink = fParentWasSymLink;
    // The entry is a real folder, so its resolved path is the parent's plus its name ("/srv/data"
    // and "logs" give "/srv/data/logs") and needs no question to the host. If the parent's is not
    // known yet, the child asks when it needs it.
    if (fResolvedFolder) enumerator->fResolvedFolder = WithTrailingSlash(*fResolvedFolder) + entry->Name;
  }
  return enumerator;
}

std::string TFileSystemEnumeratorUnix::GetObjectName() {
  const TSSHDirectoryEntry* entry = Current();
  return entry ? entry->Name : std::string();
}

std::string TFileSystemEnumeratorUnix::GetFullPath() {
  return IncludeTrailingPathDelimiter(GetEnumeratedPath()) + TURL::EncodePathWithoutLeadingDelim(GetObjectName());
}

TAttributes TFileSystemEnumeratorUnix::GetAttributes() {
  const TSSHDirectoryEntry* entry = Current();
  TAttributes attributes(0);
  if (!entry) return attributes;
  if (entry->Type == TType::Folder) attributes.Include(TAttributes::Directory);
  if (entry->Type == TType::Link) {
    attributes.Include(TAttributes::ReparsePoint);
    if (FollowsCurrentLink()) attributes.Include(TAttributes::Directory);
  }
  if (entry->Name.starts_with('.')) attributes.Include(TAttributes::Hidden);
  if (entry->Type == TType::File && (entry->Permissions & 0222) == 0) attributes.Include(TAttributes::ReadOnly);
  return attributes;
}

bool TFileSystemEnumeratorUnix::IsFolder() {
  const TSSHDirectoryEntry* entry = Current();
  return entry && (entry->Type == TType::Folder || FollowsCurrentLink());
}

int64_t TFileSystemEnumeratorUnix::GetSize() {
  const TSSHDirectoryEntry* entry = Current();
  // A link that is not entered keeps its own size as the host reports it; an entered one counts as
  // a folder, whose size comes from its contents.
  if (!entry || entry->Type == TType::Folder || FollowsCurrentLink()) return 0;
  return static_cast<int64_t>(entry->Size);
}

int64_t TFileSystemEnumeratorUnix::GetAllocated() {
  const TSSHDirectoryEntry* entry = Current();
  if (!entry || entry->Type == TType::Folder || FollowsCurrentLink()) return 0;
  if (entry->Allocated >= 0) return entry->Allocated;
  // SFTP tells no block counts: a file takes its size in whole 4 KiB blocks, a link none.
  if (entry->Type != TType::File) return 0;
  // Rounds up to whole blocks: 5000 bytes give 9095 / 4096 = 2 blocks, or 8192, while 4096 stays
  // 4096 and an empty file stays 0.
  return static_cast<int64_t>((entry->Size + 4095) / 4096 * 4096);
}

TKivFileTime TFileSystemEnumeratorUnix::GetLastAccessDate() {
  const TSSHDirectoryEntry* entry = Current();
  return entry ? TimeOf(entry->AccessTime) : TKivFileTime();
}

TKivFileTime TFileSystemEnumeratorUnix::GetLastChangeDate() {
  const TSSHDirectoryEntry* entry = Current();
  return entry ? TimeOf(entry->ModificationTime) : TKivFileTime();
}

TKivFileTime TFileSystemEnumeratorUnix::GetCreationDate() { return TKivFileTime(); }

std::string TFileSystemEnumeratorUnix::GetOwner() {
  const TSSHDirectoryEntry* entry = Current();
  return entry ? entry->Owner : std::string();
}

std::string TFileSystemEnumeratorUnix::GetFormattedString(const TMetaData& pViewType) {
  const TSSHDirectoryEntry* entry = Current();
  if (entry && pViewType == VT(V::vt_Permissions)) return PermissionText(entry->Permissions);
  if (entry && pViewType == VT(V::vt_LinkTarget)) {
    if (entry->Type != TType::Link) return {};
    // FollowsCurrentLink may have read the target already; otherwise it is fetched only when this
    // column is asked for, which spares a question for each link listed.
    if (fLinkTarget.empty()) fLinkTarget = fCommunicator->ReadLink(RemotePathOf(entry->Name));
    return fLinkTarget;
  }
  return TBaseHierarchicalEnumeratorUnix::GetFormattedString(pViewType);
}

TMetaDataArray TFileSystemEnumeratorUnix::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseHierarchicalEnumeratorUnix::GetSupportedMetaData();
  for (V column : {V::vt_LinkTarget, V::vt_Permissions, V::vt_Owner}) columns.push_back(VT(column));
  return columns;
}

Ref<IRemoteStorageService> TFileSystemEnumeratorUnix::GetRemoteStorageService() { return fCommunicator; }

void TFileSystemEnumeratorUnix::Register() {
  // Probed after the other sources.
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TFileSystemEnumeratorUnix>("TFileSystemEnumeratorUnix"), false);
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TSSHRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TSSHRootOperations, Ref<IHierarchicalRoot>>(ProtocolPrefix());
}

} // namespace kiv
