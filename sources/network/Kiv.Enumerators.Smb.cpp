/*
 * Lists the folders of an SMB share and presents the name, attributes, sizes and times of their
 * entries. CreateForPath parses the target and picks the session, the first Next reads the whole
 * folder into fEntries, and from then on Next only moves fIndex, which the entry getters follow
 * through Current. Child enumerators take over the session, so a login obtained for one folder
 * also serves those below it.
 */
#include "sources/network/Kiv.Enumerators.Smb.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Network.h"
#include "lib/core/Kiv.StringUtils.h"

#include <libsmbclient.h>

#include <cerrno>

namespace kiv {

namespace {

// Inside a share a missing entry is a missing path, not a missing share.
uint32_t FolderErrorFromErrno(int pErrno, bool pShareLevel) {
  // For a missing "\\nas\data\old" this gives 3, path not found; for a missing "\\nas\data" the
  // general table decides.
  if (!pShareLevel && (pErrno == ENOENT || pErrno == ENOTDIR)) return 3;
  return NetErrorFromErrno(pErrno);
}

// Two zeros count as "no time given" and yield an empty value instead of the first second of 1970.
TKivFileTime TimeOf(int64_t pSeconds, uint32_t pNanoseconds) {
  return pSeconds == 0 && pNanoseconds == 0 ? TKivFileTime() : TKivFileTime::FromUnixTime(pSeconds, pNanoseconds);
}

} // namespace

TSmbEnumerator::TSmbEnumerator(Ref<TSmbSession> pSession, TSmbLocation pLocation, std::string pEnumeratedPath,
                               const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fSession(std::move(pSession)), fLocation(std::move(pLocation)),
      fEnumeratedPath(std::move(pEnumeratedPath)) {}

Ref<IHierarchicalEnumerator> TSmbEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  TSmbLocation location;
  if (!TSmbLocation::TryParse(pPath, location) || location.Share.empty() || ContainsWildcards(location.Server)) return nullptr;
  std::string path = pPath;
  while (path.size() > 2 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  // Enumerators below a share scan share their root's connection.
  Ref<TSmbSession> session;
  // Server, port and share must all agree, because a session holds the login of one share. The
  // ports are compared as written: a root without a port has 0, so a target that names port 445
  // gets a session of its own.
  if (auto* root = dynamic_cast<TSmbEnumerator*>(pOptions.RootEnumerator.Get());
      root && SameText(root->fLocation.Server, location.Server) && root->fLocation.Port == location.Port &&
      SameText(root->fLocation.Share, location.Share))
    session = root->fSession;
  if (!session) session = Make<TSmbSession>(location);
  return Make<TSmbEnumerator>(session, location, path, pOptions);
}

// Null before the first entry and after the last one; the getters turn that into empty or zero
// values.
const TSmbEntry* TSmbEnumerator::Current() const {
  return fIndex >= 1 && fIndex <= fEntries.size() ? &fEntries[fIndex - 1] : nullptr;
}

bool TSmbEnumerator::Next() {
  if (!fListed) {
    int error = fSession->ListFolder(fLocation.Url(), fEntries);
    // A share that wants a login: the sign-in asks for one (or finds it stored), then once more.
    if ((error == EACCES || error == EPERM) &&
        fSession->SignIn(fLocation, [this] { return GetRemoteStorageService(); }))
      error = fSession->ListFolder(fLocation.Url(), fEntries);
    // fListed stays false on this path, so the next call tries the listing again. The entries are
    // cleared because a listing that broke off halfway leaves those it had read.
    if (error != 0) {
      fEntries.clear();
      if (TDebug::IsActive())
        TDebug::Log("TSmbEnumerator: listing " + fEnumeratedPath + " failed with errno " + std::to_string(error));
      throw EOSError::CreateWithPath(FolderErrorFromErrno(error, fLocation.Path.empty()), fEnumeratedPath);
    }
    fListed = true;
    fIndex = 0;
  }
  if (fIndex < fEntries.size()) {
    ++fIndex;
    return true;
  }
  // One past the last entry, so Current returns null. With three entries fIndex runs from 1 to 3
  // and then stays at 4.
  fIndex = fEntries.size() + 1;
  return false;
}

// fListed and the entries are kept: a new pass repeats the same listing without asking the server.
void TSmbEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  fIndex = 0;
}

Ref<IHierarchicalEnumerator> TSmbEnumerator::GetChildHierarchicalEnumerator() {
  const TSmbEntry* entry = Current();
  if (!entry || !(entry->Type == SMBC_DIR || (entry->DosAttributes & 0x10))) return nullptr;
  TSmbLocation child = fLocation;
  // The path is relative to the share and uses "/", as Url expects: "docs" and the entry "old"
  // make "docs/old".
  child.Path = child.Path.empty() ? entry->Name : child.Path + "/" + entry->Name;
  return Make<TSmbEnumerator>(fSession, child, GetFullPath(), GetOptions());
}

std::string TSmbEnumerator::GetObjectName() {
  const TSmbEntry* entry = Current();
  return entry ? entry->Name : std::string();
}

TAttributes TSmbEnumerator::GetAttributes() {
  const TSmbEntry* entry = Current();
  if (!entry) return TAttributes(0);
  // The server marks a file without attributes as "normal" (0x80), which is no attribute of its own.
  TAttributes attributes(entry->DosAttributes & ~0x80u);
  if (entry->Type == SMBC_DIR) attributes.Include(TAttributes::Directory);
  return attributes;
}

int64_t TSmbEnumerator::GetSize() {
  const TSmbEntry* entry = Current();
  // Folders count as 0, so only files add to a sum of sizes.
  return entry && entry->Type != SMBC_DIR ? static_cast<int64_t>(entry->Size) : 0;
}

int64_t TSmbEnumerator::GetAllocated() {
  const TSmbEntry* entry = Current();
  return entry && entry->Type != SMBC_DIR ? entry->Allocated : 0;
}

TKivFileTime TSmbEnumerator::GetLastAccessDate() {
  const TSmbEntry* entry = Current();
  return entry ? TimeOf(entry->AccessedSeconds, entry->AccessedNanoseconds) : TKivFileTime();
}

TKivFileTime TSmbEnumerator::GetLastChangeDate() {
  const TSmbEntry* entry = Current();
  return entry ? TimeOf(entry->ModifiedSeconds, entry->ModifiedNanoseconds) : TKivFileTime();
}

TKivFileTime TSmbEnumerator::GetCreationDate() {
  const TSmbEntry* entry = Current();
  return entry ? TimeOf(entry->CreatedSeconds, entry->CreatedNanoseconds) : TKivFileTime();
}

} // namespace kiv
