/*
 * Translates between SIDs, account names and the numeric ids of the passwd and group databases,
 * and reads a user's full name and comment from there. TSidValue holds a SID by value, while PSid
 * pointers are heap copies that the receiver must free. A SID lookup goes through a shared cache,
 * then an installed account query or else the local databases and a table of well-known accounts;
 * the opposite direction searches the same cache first. Many functions report their status through
 * the last OS error, so it must be read before another call changes it.
 */
#include "lib/io/Kiv.Security.User.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/KivSelectionList.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

constexpr uint32_t UserErrorInvalidParameter = 87;
constexpr uint32_t UserErrorNoneMapped = 1332;
constexpr uint32_t ErrorInvalidSid = 1337;
constexpr uint32_t NerrUserNotFound = 2221;
// Local accounts are written as SIDs under authority 22, with 1 for users and 2 for groups ahead
// of the id: uid 1000 is S-1-22-1-1000 and gid 100 is S-1-22-2-100.
constexpr uint64_t UnixAuthority = 22;
constexpr uint32_t UnixUserRid = 1, UnixGroupRid = 2;

} // namespace

// ---- Memory -------------------------------------------------------------------------------------

void* TSecurity::AllocMemForSecurityObject(uint64_t pBytes, void* pPrevious) {
  // The old block is freed, not resized: its content is lost, and it is gone even when the
  // allocation below fails and throws.
  if (pPrevious) std::free(pPrevious);
  // A request for 0 bytes still allocates one, so a null pointer always means failure. The memory
  // is zeroed.
  void* p = pBytes <= std::numeric_limits<size_t>::max() ? std::calloc(1, static_cast<size_t>(pBytes ? pBytes : 1))
                                                         : nullptr;
  if (!p) throw EOSError(SysErrorMessage(8) + " Mem Size: " + std::to_string(pBytes), 8);
  return p;
}

void TSecurity::FreeMemForSecurityObject(void* pMemory) noexcept { std::free(pMemory); }

// ---- SIDs ---------------------------------------------------------------------------------------

bool IsValidSid(const void* pSid) noexcept {
  // Looks at the revision and the count only. The length of the buffer is not known here, so the
  // caller must make sure that it holds all the sub-authorities that the count promises.
  if (!pSid) return false;
  const auto* b = static_cast<const uint8_t*>(pSid);
  return b[0] == 1 && b[1] <= TSidValue::MaxSubAuthorities;
}

size_t GetLengthSid(const void* pSid) noexcept {
  // Eight bytes of header and four for each sub-authority: S-1-5-32-544 has two and takes 16
  // bytes. 0 stands for a null or malformed SID, and the callers test for it.
  return IsValidSid(pSid) ? 8 + 4 * static_cast<const uint8_t*>(pSid)[1] : 0;
}

// A null or malformed SID gives an empty value instead of an error. The longest SID has 8 + 4 * 15
// = 68 bytes, which fits the one-byte size.
TSidValue::TSidValue(const void* pSid) noexcept {
  size_t n = GetLengthSid(pSid);
  if (n == 0) return;
  std::memcpy(fBytes.data(), pSid, n);
  fSize = static_cast<uint8_t>(n);
}

// Builds the binary form: revision, count, six bytes of authority with the highest first, then
// each sub-authority with the lowest byte first. The shift by 48 is non-zero exactly when the
// authority needs more than its six bytes.
TSidValue TSidValue::Create(uint64_t pAuthority, std::initializer_list<uint32_t> pSubAuthorities) {
  if (pSubAuthorities.size() > MaxSubAuthorities || pAuthority >> 48)
    throw EInvalidArgumentValue("A SID has at most 15 sub-authorities and a 48-bit authority.");
  TSidValue v;
  v.fBytes[0] = 1;
  v.fBytes[1] = static_cast<uint8_t>(pSubAuthorities.size());
  // The first byte takes bits 40 to 47 and the last one bits 0 to 7, so authority 22 becomes 0, 0,
  // 0, 0, 0, 22.
  for (int i = 0; i < 6; ++i) v.fBytes[2 + i] = static_cast<uint8_t>(pAuthority >> (8 * (5 - i)));
  size_t at = 8;
  for (uint32_t s : pSubAuthorities) {
    // Lowest byte first: 544 is 0x220 and is stored as 20 02 00 00.
    for (int i = 0; i < 4; ++i) v.fBytes[at++] = static_cast<uint8_t>(s >> (8 * i));
  }
  v.fSize = static_cast<uint8_t>(at);
  return v;
}

TSidValue TSidValue::ForUser(uint32_t pUid) { return Create(UnixAuthority, {UnixUserRid, pUid}); }
TSidValue TSidValue::ForGroup(uint32_t pGid) { return Create(UnixAuthority, {UnixGroupRid, pGid}); }

// An empty SID gives 0, as authority 0 does, so IsEmpty must be asked to tell them apart.
uint64_t TSidValue::Authority() const noexcept {
  uint64_t a = 0;
  if (fSize)
    for (int i = 0; i < 6; ++i) a = (a << 8) | fBytes[2 + i];
  return a;
}

uint32_t TSidValue::SubAuthority(size_t pIndex) const noexcept {
  // An index past the end gives 0, which is also a valid sub-authority; callers that care check
  // the count first, as IsUser does.
  if (pIndex >= SubAuthorityCount()) return 0;
  const uint8_t* p = fBytes.data() + 8 + 4 * pIndex;
  // Put together byte by byte, so the result depends neither on the alignment of the data nor on
  // the byte order of the processor.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::string TSidValue::ToString() const {
  if (IsEmpty()) return {};
  std::string s = "S-1-";
  uint64_t a = Authority();
  // Authorities of 2^32 and above are written as 0x with twelve hex digits, smaller ones in
  // decimal. TryParse reads both forms, so the text can be turned back into the same SID.
  if (a >> 32) {
    static const char* digits = "0123456789ABCDEF";
    s += "0x";
    for (int i = 11; i >= 0; --i) s += digits[(a >> (4 * i)) & 0xF];
  } else {
    s += std::to_string(a);
  }
  for (size_t i = 0; i < SubAuthorityCount(); ++i) s += "-" + std::to_string(SubAuthority(i));
  return s;
}

namespace {

bool ParseNumber(std::string_view pText, int pBase, uint64_t pMax, uint64_t& pValue) {
  if (pText.empty()) return false;
  // from_chars accepts no leading space or plus sign, and the test of end refuses trailing
  // characters, so "12x" fails. pValue may have changed even when the result is false.
  auto [end, ec] = std::from_chars(pText.data(), pText.data() + pText.size(), pValue, pBase);
  return ec == std::errc() && end == pText.data() + pText.size() && pValue <= pMax;
}

} // namespace

// Reads the form that ToString writes. pSid is emptied first and filled only at the very end, so a
// failure never leaves half a SID behind.
bool TSidValue::TryParse(std::string_view pText, TSidValue& pSid) {
  pSid = TSidValue();
  // The shortest SID text is five characters long, such as "S-1-0".
  if (pText.size() < 5 || (pText[0] != 'S' && pText[0] != 's') || pText.substr(1, 3) != "-1-") return false;
  std::vector<std::string_view> parts;
  std::string_view rest = pText.substr(4);
  while (true) {
    // "5-32-544" gives three parts. A doubled or trailing dash gives an empty part, which
    // ParseNumber refuses later.
    size_t p = rest.find('-');
    parts.push_back(rest.substr(0, p));
    if (p == std::string_view::npos) break;
    rest.remove_prefix(p + 1);
  }
  // The authority and at most 15 sub-authorities. This bound keeps the writes in the loop below
  // inside fBytes.
  if (parts.size() > 1 + MaxSubAuthorities) return false;
  uint64_t authority = 0;
  std::string_view a = parts[0];
  // "0x" without digits is only two characters long, so it is read as decimal and fails there.
  bool ok = a.size() > 2 && (a.substr(0, 2) == "0x" || a.substr(0, 2) == "0X")
                ? ParseNumber(a.substr(2), 16, (uint64_t(1) << 48) - 1, authority)
                : ParseNumber(a, 10, (uint64_t(1) << 48) - 1, authority);
  if (!ok) return false;
  TSidValue v = Create(authority, {});
  for (size_t i = 1; i < parts.size(); ++i) {
    uint64_t sub = 0;
    if (!ParseNumber(parts[i], 10, std::numeric_limits<uint32_t>::max(), sub)) return false;
    // Appends at the current end and keeps size and count in step. For S-1-5-32-544 the size goes
    // from 8 to 12 to 16 and the count from 0 to 2.
    size_t at = v.fSize;
    for (int k = 0; k < 4; ++k) v.fBytes[at + k] = static_cast<uint8_t>(sub >> (8 * k));
    v.fSize = static_cast<uint8_t>(at + 4);
    ++v.fBytes[1];
  }
  pSid = v;
  return true;
}

// The copy belongs to the caller, who frees it with FreeSidMemory. An empty SID gives null.
PSid TSidValue::Duplicate() const {
  if (IsEmpty()) return nullptr;
  void* p = TSecurity::AllocMemForSecurityObject(fSize, nullptr);
  std::memcpy(p, fBytes.data(), fSize);
  return p;
}

bool TSidValue::IsUser(uint32_t& pUid) const noexcept {
  // The exact count matters: a longer SID that starts the same way is not a user. pUid is left as
  // it was when the answer is false.
  if (SubAuthorityCount() != 2 || Authority() != UnixAuthority || SubAuthority(0) != UnixUserRid) return false;
  pUid = SubAuthority(1);
  return true;
}

bool TSidValue::IsGroup(uint32_t& pGid) const noexcept {
  if (SubAuthorityCount() != 2 || Authority() != UnixAuthority || SubAuthority(0) != UnixGroupRid) return false;
  pGid = SubAuthority(1);
  return true;
}

bool TSidValue::operator==(const TSidValue& pOther) const noexcept {
  // Two empty values are equal, because no bytes are compared. SameSid differs here.
  return fSize == pOther.fSize && std::memcmp(fBytes.data(), pOther.fBytes.data(), fSize) == 0;
}

// The FNV-1a hash of the bytes in use. It covers just what operator== compares, so equal SIDs get
// equal hashes, as the cache needs for its keys.
size_t TSidValue::Hash() const noexcept {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < fSize; ++i) h = (h ^ fBytes[i]) * 1099511628211ull;
  return static_cast<size_t>(h);
}

namespace WellKnownSid {
TSidValue World() { return TSidValue::Create(1, {0}); }
TSidValue CreatorOwner() { return TSidValue::Create(3, {0}); }
TSidValue CreatorGroup() { return TSidValue::Create(3, {1}); }
TSidValue LocalSystem() { return TSidValue::Create(5, {18}); }
TSidValue Administrators() { return TSidValue::Create(5, {32, 544}); }
} // namespace WellKnownSid

std::string SidToString(const void* pSid) { return TSidValue(pSid).ToString(); }

// Overwrites pSid without freeing what it held. Text that is no SID gives null and sets the last
// error to 1337; success leaves the last error alone.
bool StringToSid(PSid& pSid, std::string_view pText) {
  TSidValue v;
  pSid = TSidValue::TryParse(pText, v) ? v.Duplicate() : nullptr;
  if (!pSid) SetLastOSError(ErrorInvalidSid);
  return pSid != nullptr;
}

PSid DuplicateSid(const void* pSid) { return TSidValue(pSid).Duplicate(); }

bool SameSid(const void* pLeft, const void* pRight) noexcept {
  size_t n = GetLengthSid(pLeft);
  // A null or malformed SID equals nothing, not even another null.
  return n != 0 && n == GetLengthSid(pRight) && std::memcmp(pLeft, pRight, n) == 0;
}

void FreeSidMemory(PSid& pSid) noexcept {
  TSecurity::FreeMemForSecurityObject(pSid);
  // Reset so that a second call frees a null pointer, which does nothing.
  pSid = nullptr;
}

// Stands for the effective user, so it follows a change of identity of the process. The caller
// frees the result.
PSid GetCurrentUserSid(bool /*pProcessToken*/) { return TSidValue::ForUser(geteuid()).Duplicate(); }

// ---- The account databases ----------------------------------------------------------------------

namespace {

// Sid is kept as text and compared with the result of ToString, so it must be written exactly as
// ToString writes it. Domain is empty for accounts that belong to none.
struct TWellKnownAccount {
  const char* Sid;
  const char* Name;
  const char* Domain;
};

// Names as the security API of the file servers reports them; they are identifiers, not texts.
constexpr TWellKnownAccount WellKnownAccounts[] = {
    {"S-1-0-0", "NULL SID", ""},
    {"S-1-1-0", "Everyone", ""},
    {"S-1-2-0", "LOCAL", ""},
    {"S-1-2-1", "CONSOLE LOGON", ""},
    {"S-1-3-0", "CREATOR OWNER", ""},
    {"S-1-3-1", "CREATOR GROUP", ""},
    {"S-1-3-4", "OWNER RIGHTS", ""},
    {"S-1-5-2", "NETWORK", "NT AUTHORITY"},
    {"S-1-5-4", "INTERACTIVE", "NT AUTHORITY"},
    {"S-1-5-6", "SERVICE", "NT AUTHORITY"},
    {"S-1-5-7", "ANONYMOUS LOGON", "NT AUTHORITY"},
    {"S-1-5-11", "Authenticated Users", "NT AUTHORITY"},
    {"S-1-5-18", "SYSTEM", "NT AUTHORITY"},
    {"S-1-5-19", "LOCAL SERVICE", "NT AUTHORITY"},
    {"S-1-5-20", "NETWORK SERVICE", "NT AUTHORITY"},
    {"S-1-5-32-544", "Administrators", "BUILTIN"},
    {"S-1-5-32-545", "Users", "BUILTIN"},
    {"S-1-5-32-546", "Guests", "BUILTIN"},
    {"S-1-5-32-547", "Power Users", "BUILTIN"},
    {"S-1-5-32-551", "Backup Operators", "BUILTIN"},
    {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", "TrustedInstaller", "NT SERVICE"},
};

// Runs a reentrant database call (getpwuid_r and the like) with a buffer that grows while the
// call asks for more. 0 with the entry, 1332 when there is none, else the error.
template <class TEntry, class TKey>
uint32_t QueryDatabase(int (*pCall)(TKey, TEntry*, char*, size_t, TEntry**), TKey pKey, TEntry& pEntry,
                       std::vector<char>& pBuffer) {
  // sysconf gives -1 when the system names no size, and 1024 is the start then. The strings of
  // pEntry point into pBuffer, so the caller must keep the buffer as long as it uses the entry.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  pBuffer.resize(hint > 0 ? static_cast<size_t>(hint) : 1024);
  while (true) {
    TEntry* result = nullptr;
    int rc = pCall(pKey, &pEntry, pBuffer.data(), pBuffer.size(), &result);
    // Doubles up to 16 MiB: from 1024 bytes that takes 14 rounds. An entry that still does not fit
    // is reported as an error, so the loop always ends.
    if (rc == ERANGE && pBuffer.size() < (size_t(1) << 24)) {
      pBuffer.resize(pBuffer.size() * 2);
      continue;
    }
    if (rc == 0 && result) return 0;
    // A missing entry is properly 0 with no result, but systems also report it through these
    // codes, so they count as not found and not as failures.
    if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return UserErrorNoneMapped;
    return Win32ErrorFromErrno(rc);
  }
}

// Tries user, group and then the table. pName is changed only when the result is 0.
uint32_t QueryAccountOfSid(const TSidValue& pSid, TLogonName& pName) {
  if (pSid.IsEmpty()) return UserErrorInvalidParameter;
  std::vector<char> buffer;
  uint32_t id = 0;
  if (pSid.IsUser(id)) {
    passwd entry{};
    uint32_t rc = QueryDatabase(getpwuid_r, static_cast<uid_t>(id), entry, buffer);
    if (rc == 0) pName = TLogonName{entry.pw_name, std::string(UnixUserDomain), false};
    // Returned even when there is no such user: a SID of this form can match neither a group nor
    // the table.
    return rc;
  }
  if (pSid.IsGroup(id)) {
    group entry{};
    uint32_t rc = QueryDatabase(getgrgid_r, static_cast<gid_t>(id), entry, buffer);
    if (rc == 0) pName = TLogonName{entry.gr_name, std::string(UnixGroupDomain), true};
    return rc;
  }
  std::string text = pSid.ToString();
  for (const auto& a : WellKnownAccounts)
    if (text == a.Sid) {
      // All accounts of the table count as groups, including single ones such as SYSTEM.
      pName = TLogonName{a.Name, a.Domain, true};
      return 0;
    }
  return UserErrorNoneMapped;
}

// The account of a name, "DOMAIN\name" or a bare name. A bare name (or this computer as domain)
// is a user first, then a group, then a well-known account.
uint32_t QuerySidOfAccount(std::string_view pAccount, TSidValue& pSid, TLogonName& pFound) {
  std::string_view domain, name = pAccount;
  if (size_t p = pAccount.find('\\'); p != std::string_view::npos) {
    domain = pAccount.substr(0, p);
    name = pAccount.substr(p + 1);
  }
  if (name.empty()) return UserErrorNoneMapped;
  bool local = domain.empty() || domain == "." ||
               SameText(domain, TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname));
  std::vector<char> buffer;
  // The C functions need text that ends in a zero byte, which a string_view does not promise.
  std::string account(name);
  if (local || domain == UnixUserDomain) {
    passwd entry{};
    uint32_t rc = QueryDatabase(getpwnam_r, account.c_str(), entry, buffer);
    if (rc == 0) {
      pSid = TSidValue::ForUser(entry.pw_uid);
      pFound = TLogonName{entry.pw_name, std::string(UnixUserDomain), false};
      return 0;
    }
    // Only "not found" lets the search go on. If the user database could not be read, going on
    // might return a group of the same name for what is really a user.
    if (rc != UserErrorNoneMapped) return rc;
  }
  if (local || domain == UnixGroupDomain) {
    group entry{};
    uint32_t rc = QueryDatabase(getgrnam_r, account.c_str(), entry, buffer);
    if (rc == 0) {
      pSid = TSidValue::ForGroup(entry.gr_gid);
      pFound = TLogonName{entry.gr_name, std::string(UnixGroupDomain), true};
      return 0;
    }
    if (rc != UserErrorNoneMapped) return rc;
  }
  for (const auto& a : WellKnownAccounts)
    if (SameText(name, a.Name) && (domain.empty() || SameText(domain, a.Domain))) {
      TSidValue::TryParse(a.Sid, pSid);
      pFound = TLogonName{a.Name, a.Domain, true};
      return 0;
    }
  return UserErrorNoneMapped;
}

std::mutex gQueryLock;
TSID2Username::TAccountQuery& AccountQuery() {
  static TSID2Username::TAccountQuery query;
  return query;
}

// The query is copied under the lock and called without it, so it may run long or install another
// query without a deadlock. Without an installed query the local databases answer.
uint32_t LookupAccountOfSid(const TSidValue& pSid, TLogonName& pName) {
  TSID2Username::TAccountQuery query;
  {
    std::lock_guard lock(gQueryLock);
    query = AccountQuery();
  }
  return query ? query(pSid, pName) : QueryAccountOfSid(pSid, pName);
}

using TSidCache = TConcurrentCache<TSidValue, TLogonName>;

// Never destroyed: lookups may still run while static objects are torn down.
const Ref<TSidCache>& SidCache() {
  static Ref<TSidCache>* cache = new Ref<TSidCache>(Make<TSidCache>(nullptr, 0, TSidCache::NeverExpires));
  return *cache;
}

// The server of a UNC path; local paths have none.
std::string UserServerOfPath(std::string_view pPath) {
  return TKivPathList::IsUNCPath(pPath) ? TPath::GetServerName(pPath) : std::string();
}

// Relaxed order is enough for the loads and stores, because no other data depends on this value.
std::atomic<uint8_t> gDefaultUsernameFormat{static_cast<uint8_t>(TUsernameFormat::unfUsernameOnly)};

} // namespace

// ---- Names --------------------------------------------------------------------------------------

TUsernameFormat GetDefaultUsernameFormat() noexcept {
  return static_cast<TUsernameFormat>(gDefaultUsernameFormat.load(std::memory_order_relaxed));
}

void SetDefaultUsernameFormat(TUsernameFormat pFormat) noexcept {
  gDefaultUsernameFormat.store(static_cast<uint8_t>(pFormat), std::memory_order_relaxed);
}

// Only splits the text at the first backslash and looks nothing up: "CORP\ann" gives the domain
// CORP and the name ann. Whether it is a group is up to the caller.
TLogonName TLogonName::Create(std::string_view pLogonName, bool pIsGroup) {
  TLogonName n;
  if (size_t p = pLogonName.find('\\'); p != std::string_view::npos) {
    n.Domain = std::string(pLogonName.substr(0, p));
    n.Name = std::string(pLogonName.substr(p + 1));
  } else {
    n.Name = std::string(pLogonName);
  }
  n.IsGroup = pIsGroup;
  return n;
}

std::string TLogonName::ToString(TUsernameFormat pUserNameFormat) const {
  switch (pUserNameFormat) {
  case TUsernameFormat::unfUsernameOnly: return Name;
  case TUsernameFormat::unfUserAndDomainName: return Domain.empty() ? Name : Domain + "\\" + Name;
  // The domain is passed along because GetUserInfoFromSystem needs it to tell a group from a user
  // of the same name.
  case TUsernameFormat::unfFullName: return TUser::GetUserFullName(ToString(TUsernameFormat::unfUserAndDomainName));
  case TUsernameFormat::unfUserAndFullName: {
    std::string full = ToString(TUsernameFormat::unfFullName);
    return full.empty() ? Name : Name + " (" + full + ")";
  }
  }
  // Reached only by a value that is no member of the enum. Without a default case the compiler can
  // warn when a new format is not handled above.
  throw EUnknownEnumException::Create(pUserNameFormat);
}

std::string TLogonName::ToString() const { return ToString(GetDefaultUsernameFormat()); }

TSIDEx::TSIDEx(PSid pSID, std::string_view pUsername) : fSID(pSID), fLogonName(TLogonName::Create(pUsername, false)) {}

// The SID is duplicated, so the clone and the original must each be freed.
TSIDEx TSIDEx::Clone() const { return TSIDEx(DuplicateSid(fSID), fLogonName); }

bool TSIDEx::Equals(const void* pRight) const noexcept { return SameSid(fSID, pRight); }

void TSIDEx::Free() noexcept {
  // FreeSidMemory also sets fSID to null, so a second Free does nothing.
  if (fSID) FreeSidMemory(fSID);
}

TLogonName TSIDEx::LogonName(std::string_view pRemoteSystemName) {
  // Resolved on first need and then kept, so a system name given in a later call has no effect.
  // The name is turned into a UNC path because the cache function expects a path.
  if (fLogonName.Name.empty() && fSID) {
    std::string path = pRemoteSystemName.empty() ? std::string() : "\\\\" + std::string(pRemoteSystemName);
    fLogonName = TSID2Username::GetLogonNameFromCache(fSID, path);
  }
  return fLogonName;
}

// ---- SID to account -----------------------------------------------------------------------------

Ref<ISidCache> TSID2Username::GetCache() { return SidCache(); }

// Affects only lookups from now on; names that are already cached stay as they are. An empty query
// brings the local databases back.
void TSID2Username::SetAccountQuery(TAccountQuery pQuery) {
  std::lock_guard lock(gQueryLock);
  AccountQuery() = std::move(pQuery);
}

TLogonName TSID2Username::GetUserNameFromSystem(const void* aSID, std::string_view SystemName) {
  // No account database of another computer is reachable from here, so a SID that the local
  // databases cannot map stays unmapped whatever SystemName says.
  (void)SystemName;
  TSidValue sid(aSID);
  TLogonName name;
  // The outcome travels in two ways. The name can always be shown: an unmapped SID appears as its
  // text and a failed lookup as the system's message. Only the last error set below tells these
  // from a real account.
  uint32_t rc = sid.IsEmpty() ? UserErrorInvalidParameter : LookupAccountOfSid(sid, name);
  switch (rc) {
  case 0: break;
  case UserErrorNoneMapped:
  case UserErrorInvalidParameter: name = TLogonName{sid.ToString(), {}, false}; break;
  default: name = TLogonName{SysErrorMessage(rc), {}, false}; break;
  }
  SetLastOSError(rc);
  return name;
}

// On a hit the last error is left as it was, so it says something only after a real lookup.
TLogonName TSID2Username::GetLogonNameFromCache(const void* aSID, std::string_view pFilePath) {
  TSidValue key(aSID);
  const Ref<TSidCache>& cache = SidCache();
  TLogonName name;
  if (!key.IsEmpty() && cache->TryGetValue(key, name)) return name;
  name = GetUserNameFromSystem(aSID, UserServerOfPath(pFilePath));
  // Read at once and set again at the end, so that the work on the cache cannot change what the
  // caller sees.
  uint32_t error = GetLastOSError();
  // A failed lookup (a database that could not be read) is asked again next time; only an
  // answer, or the answer that no account has the SID, is kept.
  if (!key.IsEmpty() && (error == 0 || error == UserErrorNoneMapped)) cache->Add(key, name, TSidCache::NeverExpires);
  SetLastOSError(error);
  return name;
}

TLogonName TSID2Username::GetLogonNameForUid(uint32_t pUid) {
  // Goes through the SID form so that ids and SIDs share one cache: uid 1000 is looked up as
  // S-1-22-1-1000.
  TSidValue sid = TSidValue::ForUser(pUid);
  return GetLogonNameFromCache(sid.Data(), {});
}

TLogonName TSID2Username::GetLogonNameForGid(uint32_t pGid) {
  TSidValue sid = TSidValue::ForGroup(pGid);
  return GetLogonNameFromCache(sid.Data(), {});
}

namespace {

[[noreturn]] void RaiseNilSid() {
  EArgumentNilException e("aSID");
  e.SetMessage("The given SID must not be nil.");
  throw e;
}

} // namespace

std::string TSID2Username::GetUserNameFromCache(const void* aSID, std::string_view pFilePath) {
  // Stricter than GetLogonNameFromCache, which answers a null SID with an empty name.
  if (!aSID) RaiseNilSid();
  return GetLogonNameFromCache(aSID, pFilePath).ToString();
}

std::string SidToUserName(const void* pSid) { return TSID2Username::GetUserNameFromCache(pSid, {}); }

// ---- Account to SID -----------------------------------------------------------------------------

TSidValue TSID2Username::GetSidForUserNameFromCache(std::string_view pUserName) {
  TLogonName wanted = TLogonName::Create(pUserName, false);
  const Ref<TSidCache>& cache = SidCache();
  // Walks through all keys, since the cache is ordered for the opposite direction. An entry can
  // vanish between the listing and the read, and is skipped then.
  for (TSidValue key : cache) {
    TLogonName stored;
    if (!cache->TryGetValue(key, stored)) continue;
    // The wanted name was created as a user, so groups never match here: "Everyone" is found by
    // the query in LookupSidForUserName each time. A bare name matches a user of any domain.
    if (stored.Name == wanted.Name && stored.IsGroup == wanted.IsGroup &&
        (wanted.Domain.empty() || SameText(stored.Domain, wanted.Domain)))
      return key;
  }
  return {};
}

// Asks the cache, then the databases and the table, and last reads the name as SID text. The
// caller must free pSID. A name that cannot be resolved throws EOSError and leaves pSID null.
void TSID2Username::LookupSidForUserName(PSid& pSID, std::string_view pUserName) {
  pSID = nullptr;
  TSidValue cached = GetSidForUserNameFromCache(pUserName);
  if (!cached.IsEmpty()) {
    pSID = cached.Duplicate();
    return;
  }
  std::string account(pUserName);
  // With its domain the name is no longer a bare one, so a local user or group called the same is
  // not tried first.
  if (SameText(account, "TrustedInstaller")) account = "NT SERVICE\\TrustedInstaller";
  TSidValue sid;
  TLogonName found;
  uint32_t rc = QuerySidOfAccount(account, sid, found);
  // Tried only when no account has this name, so an account that is really called "S-1-..." wins.
  // Text that is no valid SID throws with 1337. Nothing is cached on this way.
  if (rc == UserErrorNoneMapped && TextStartsWith(pUserName, "S-1")) {
    if (!StringToSid(pSID, pUserName)) throw EOSError::CreateWithCode(GetLastOSError());
    SetLastOSError(0);
    return;
  }
  if (rc != 0) {
    SetLastOSError(rc);
    throw EOSError::CreateWithCode(rc);
  }
  SetLastOSError(0);
  pSID = sid.Duplicate();
  // Stored as the account's own name, so that later SID lookups still show the plain name.
  TLogonName present;
  // An entry that a SID lookup has already stored is kept.
  if (!SidCache()->TryGetValue(sid, present)) SidCache()->Add(sid, found, TSidCache::NeverExpires);
}

std::string TSID2Username::GetSidAsStringFromUsername(std::string_view pUserName) {
  PSid sid = nullptr;
  try {
    LookupSidForUserName(sid, pUserName);
  } catch (EOSError&) {
    // An unknown name becomes an empty string here, where LookupSidForUserName throws. Other
    // exceptions pass through.
    return {};
  }
  if (!sid) return {};
  std::string text = SidToString(sid);
  FreeSidMemory(sid);
  return text;
}

// ---- Account details ----------------------------------------------------------------------------

namespace {

// The GECOS field: the full name, then room, telephone numbers and other facts, comma-separated.
void SplitGecos(const char* pGecos, TUserInfoRecord& pInfo) {
  std::string gecos = pGecos ? pGecos : "";
  // "Ann Example,Room 5,,12" gives the full name "Ann Example" and the comment "Room 5, 12"; the
  // empty part is dropped. Without a comma the whole field is the full name and the loop does not
  // run.
  size_t p = gecos.find(',');
  pInfo.fFullName = Trim(gecos.substr(0, p));
  pInfo.fComment.clear();
  while (p != std::string::npos) {
    size_t next = gecos.find(',', p + 1);
    std::string part = Trim(gecos.substr(p + 1, next == std::string::npos ? std::string::npos : next - p - 1));
    if (!part.empty()) pInfo.fComment += (pInfo.fComment.empty() ? "" : ", ") + part;
    p = next;
  }
}

// 0 with the record, or the status of the failed query.
uint32_t QueryUserInfo(const std::string& pAccount, TUserInfoRecord& pInfo) {
  passwd entry{};
  std::vector<char> buffer;
  uint32_t rc = QueryDatabase(getpwnam_r, pAccount.c_str(), entry, buffer);
  // A missing user is reported as 2221 here, not as the 1332 of the SID lookups.
  if (rc == UserErrorNoneMapped) return NerrUserNotFound;
  if (rc == 0) SplitGecos(entry.pw_gecos, pInfo);
  return rc;
}

} // namespace

Ref<IUserInfoCache> TUser::GetUserCache() {
  // Account names of this platform tell upper and lower case apart, so the keys do too.
  static Ref<IUserInfoCache>* cache =
      new Ref<IUserInfoCache>(Make<TConcurrentCache<std::string, TUserInfoRecord>>(nullptr, 0, 300000));
  return *cache;
}

bool TUser::GetUserInfoFromSystem(std::string_view pUserName, TUserInfoRecord& pUserInfo) {
  pUserInfo.Reset();
  std::string_view account = pUserName;
  std::string_view domain;
  // Splits at the last backslash. Apart from the group test below the domain is not used, so
  // "CORP\ann" gets the details of the local user ann.
  if (size_t p = pUserName.rfind('\\'); p != std::string_view::npos) {
    account = pUserName.substr(p + 1);
    domain = pUserName.substr(0, p);
  }
  // Only users have details; a group of the same name must not lend it the user's.
  uint32_t rc = domain == UnixGroupDomain ? NerrUserNotFound : QueryUserInfo(std::string(account), pUserInfo);
  if (rc != 0) {
    SetLastOSError(rc);
    // A failure leaves an empty record, which GetUserInfo then stores.
    pUserInfo.Reset();
    return false;
  }
  return true;
}

TUserInfoRecord TUser::GetUserInfo(std::string_view pUserName) {
  Ref<IUserInfoCache> cache = GetUserCache();
  std::string key(pUserName);
  TUserInfoRecord info;
  if (cache->TryGetValue(key, info)) return info;
  // The result is ignored on purpose of the cache: the empty record of an unknown user is stored
  // too, so repeated questions do not reach the database each time. The key is the whole text, so
  // "ann" and ".\ann" are two entries.
  GetUserInfoFromSystem(pUserName, info);
  cache->Add(key, info);
  return info;
}

std::string TUser::GetUserFullName(std::string_view pUserName) {
  std::string full = GetUserInfo(pUserName).fFullName;
  // Falls back to the name as it was given, domain included, so the result is empty only for an
  // empty name.
  return full.empty() ? std::string(pUserName) : full;
}

std::string TUser::GetUserComment(std::string_view pUserName) { return GetUserInfo(pUserName).fComment; }

std::string TUser::GetUserExtendedInfo(std::string_view pUserName, TExtendedUserInfo pInfo) {
  TUserInfoRecord info;
  // Asks the database directly, past the cache, and does not split off a domain, so it needs the
  // bare account name.
  uint32_t rc = QueryUserInfo(std::string(pUserName), info);
  if (rc != 0) {
    SetLastOSError(rc);
    return {};
  }
  switch (pInfo) {
  case TExtendedUserInfo::uiFullName: return info.fFullName;
  case TExtendedUserInfo::uiComment: return info.fComment;
  }
  throw EInvalidArgumentValue("GetUserExtendedInfo(TExtendedUserInfo)", std::to_string(static_cast<int>(pInfo)), {});
}

std::string TUser::GetLoggedOnUser() {
  passwd entry{};
  std::vector<char> buffer;
  // Taken from the effective user id and not from the environment. The name is copied into the
  // result before the buffer that holds it goes.
  return QueryDatabase(getpwuid_r, geteuid(), entry, buffer) == 0 ? std::string(entry.pw_name) : std::string();
}

std::string TUser::GetLoggedOnUserDomainName() {
  TSidValue sid = TSidValue::ForUser(geteuid());
  // Uses the cached lookup, so an installed account query decides here as well. An id without an
  // account gives an empty domain.
  return TSID2Username::GetLogonNameFromCache(sid.Data(), {}).Domain;
}

bool TUser::IsSID(std::string_view pString) {
  // A quick look at the first five characters, not a full check: "S-1-5x" passes, and TryParse
  // would refuse it.
  return pString.size() >= 5 && TextStartsWith(pString, "S-1") && pString[4] >= '0' && pString[4] <= '9';
}

// Gives a sample of what each format looks like, in the order and with the punctuation that
// TLogonName::ToString uses.
std::string UsernameFormatToString(TUsernameFormat pFormat) {
  switch (pFormat) {
  case TUsernameFormat::unfUsernameOnly: return LoadResString("USERNAME");
  case TUsernameFormat::unfUserAndDomainName: return LoadResString("DOMAIN\\USERNAME");
  case TUsernameFormat::unfFullName: return LoadResString("FIRSTNAME LASTNAME");
  case TUsernameFormat::unfUserAndFullName: return LoadResString("USERNAME (FIRSTNAME LASTNAME)");
  }
  throw ENotImplemented("Could not find representation for enum element " + std::to_string(static_cast<int>(pFormat)));
}

} // namespace kiv
