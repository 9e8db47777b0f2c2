// Security identifiers (SIDs) and the accounts behind them: the binary SID and its text form, the
// process-wide SID-to-account cache, account names to SIDs, the details of user accounts and the
// memory that security objects live in.
//
// On this platform a user is S-1-22-1-<uid> and a group S-1-22-2-<gid>; their names come from the
// user and group databases, in the domains "Unix User" and "Unix Group". The well-known SIDs keep
// their names (S-1-1-0 Everyone, S-1-5-18 NT AUTHORITY\SYSTEM, S-1-5-32-544 BUILTIN\Administrators,
// ...). The thread's last error is the one of GetLastOSError.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A SID in its binary form (revision 1, sub-authority count, 48-bit big-endian identifier
// authority, then the 32-bit little-endian sub-authorities) in TSecurity memory.
using PSid = void*;

class TSecurity {
public:
  TSecurity() = delete;
  // Releases pPrevious, then returns pBytes zero-filled bytes. EOSError " Mem Size: " on failure.
  static void* AllocMemForSecurityObject(uint64_t pBytes, void* pPrevious);
  static void FreeMemForSecurityObject(void* pMemory) noexcept;
};

// A SID held by value (no memory of its own to release); the key of the SID cache and the form
// the access lists keep SIDs in.
class TSidValue {
public:
  static constexpr size_t MaxSubAuthorities = 15;
  static constexpr size_t MaxSize = 8 + 4 * MaxSubAuthorities;

  TSidValue() noexcept = default;
  // A copy of a valid SID; empty for nullptr and invalid SIDs.
  explicit TSidValue(const void* pSid) noexcept;
  // EInvalidArgumentValue for more than 15 sub-authorities or an authority beyond 48 bits.
  static TSidValue Create(uint64_t pAuthority, std::initializer_list<uint32_t> pSubAuthorities);
  static TSidValue ForUser(uint32_t pUid);
  static TSidValue ForGroup(uint32_t pGid);
  // "S-1-<authority>-<sub>..."; the authority in decimal or as "0x" and hex digits.
  static bool TryParse(std::string_view pText, TSidValue& pSid);

  bool IsEmpty() const noexcept { return fSize == 0; }
  // nullptr when empty; valid as long as this value lives.
  const void* Data() const noexcept { return fSize ? fBytes.data() : nullptr; }
  size_t Size() const noexcept { return fSize; }
  uint64_t Authority() const noexcept;
  size_t SubAuthorityCount() const noexcept { return fSize ? fBytes[1] : 0; }
  uint32_t SubAuthority(size_t pIndex) const noexcept;
  // Empty for the empty value.
  std::string ToString() const;
  // A copy in TSecurity memory that the caller releases; nullptr when empty.
  PSid Duplicate() const;
  // S-1-22-1-<uid> and S-1-22-2-<gid>.
  bool IsUser(uint32_t& pUid) const noexcept;
  bool IsGroup(uint32_t& pGid) const noexcept;

  bool operator==(const TSidValue& pOther) const noexcept;
  size_t Hash() const noexcept;

private:
  std::array<uint8_t, MaxSize> fBytes{};
  uint8_t fSize = 0;
};

// SIDs this program names itself.
namespace WellKnownSid {
TSidValue World();        // S-1-1-0, Everyone
TSidValue CreatorOwner(); // S-1-3-0
TSidValue CreatorGroup(); // S-1-3-1
TSidValue LocalSystem();  // S-1-5-18
TSidValue Administrators(); // S-1-5-32-544
} // namespace WellKnownSid

// Domains of the accounts of the user and group databases.
inline constexpr std::string_view UnixUserDomain = "Unix User";
inline constexpr std::string_view UnixGroupDomain = "Unix Group";

enum class TUsernameFormat : uint8_t { unfUsernameOnly, unfUserAndDomainName, unfFullName, unfUserAndFullName };

// The process-wide display format of account names (unfUsernameOnly until the options set it).
TUsernameFormat GetDefaultUsernameFormat() noexcept;
void SetDefaultUsernameFormat(TUsernameFormat pFormat) noexcept;

struct TLogonName {
  std::string Name;
  std::string Domain;
  // True for every kind of SID but a user account.
  bool IsGroup = false;

  // "DOMAIN\name" splits at the first "\"; further backslashes stay in Name.
  static TLogonName Create(std::string_view pLogonName, bool pIsGroup);
  // EUnknownEnumException for a value outside the enumeration.
  std::string ToString(TUsernameFormat pUserNameFormat) const;
  // In the process-wide default format.
  std::string ToString() const;

  bool operator==(const TLogonName&) const = default;
};

// A SID with its account name resolved on first request. The record neither copies nor frees the
// SID by itself: only Clone and Free touch ownership, and copying the record copies the pointer.
struct TSIDEx {
  PSid fSID = nullptr;
  TLogonName fLogonName;

  TSIDEx() noexcept = default;
  TSIDEx(PSid pSID) noexcept : fSID(pSID) {}
  TSIDEx(PSid pSID, std::string_view pUsername);
  TSIDEx(PSid pSID, TLogonName pLogonName) : fSID(pSID), fLogonName(std::move(pLogonName)) {}

  operator PSid() const noexcept { return fSID; }
  // A record with a private copy of the SID and the same name.
  TSIDEx Clone() const;
  bool Equals(const void* pRight) const noexcept;
  void Free() noexcept;
  // Resolved through the SID cache (on pRemoteSystemName when given) and then kept.
  TLogonName LogonName(std::string_view pRemoteSystemName = {});
};

struct TUserInfoRecord {
  std::string fFullName;
  std::string fComment;
  void Reset() {
    fFullName.clear();
    fComment.clear();
  }
  bool operator==(const TUserInfoRecord&) const = default;
};

enum class TExtendedUserInfo : uint8_t { uiFullName, uiComment };

using ISidCache = ICache<TSidValue, TLogonName>;
using IUserInfoCache = ICache<std::string, TUserInfoRecord>;

class TSID2Username {
public:
  TSID2Username() = delete;

  // Uncached. An unmapped SID gives its text (last error 1332), an invalid one its text too (87);
  // any other failure gives the system's message text for it (last error that code).
  static TLogonName GetUserNameFromSystem(const void* aSID, std::string_view SystemName);
  // Cached for the life of the process; failures other than an unmapped SID are not cached.
  // pFilePath (may be empty) names the server that holds the file. The last error is left as
  // the lookup left it.
  static TLogonName GetLogonNameFromCache(const void* aSID, std::string_view pFilePath);
  // The same for the owner and group ids of a file, without allocating a SID.
  static TLogonName GetLogonNameForUid(uint32_t pUid);
  static TLogonName GetLogonNameForGid(uint32_t pGid);
  // ToString of the cached name; EArgumentNilException for a nil SID.
  static std::string GetUserNameFromCache(const void* aSID, std::string_view pFilePath);
  // A new SID that the caller releases (FreeMemForSecurityObject). An unknown name that is a SID
  // text converts to that SID; any other unknown name raises EOSError (1332).
  static void LookupSidForUserName(PSid& pSID, std::string_view pUserName);
  // The SID of a cached user entry with that name; empty when none.
  static TSidValue GetSidForUserNameFromCache(std::string_view pUserName);
  // Empty when the name cannot be found.
  static std::string GetSidAsStringFromUsername(std::string_view pUserName);

  static Ref<ISidCache> GetCache();

  // How a SID is looked up in the account databases: 0 with the name, 1332 when no account has
  // the SID, 87 for an invalid SID, else the error. Replaceable for tests; nullptr restores it.
  using TAccountQuery = std::function<uint32_t(const TSidValue& pSid, TLogonName& pName)>;
  static void SetAccountQuery(TAccountQuery pQuery);
};

// Text of a SID; empty when it is not valid.
std::string SidToString(const void* pSid);
// A new SID from its text (TSecurity memory); false (pSid nil) when the text is no SID.
bool StringToSid(PSid& pSid, std::string_view pText);
// EArgumentNilException for nil.
std::string SidToUserName(const void* pSid);
// nil for nil and for an invalid SID.
PSid DuplicateSid(const void* pSid);
// Both valid and equal.
bool SameSid(const void* pLeft, const void* pRight) noexcept;
void FreeSidMemory(PSid& pSid) noexcept;
bool IsValidSid(const void* pSid) noexcept;
// 0 for an invalid SID.
size_t GetLengthSid(const void* pSid) noexcept;
// The SID of the effective user of the process. There are no linked tokens on this platform, so
// pProcessToken changes nothing.
PSid GetCurrentUserSid(bool pProcessToken = true);

class TUser {
public:
  TUser() = delete;

  // The account name of the effective user; empty when it has no account.
  static std::string GetLoggedOnUser();
  // The domain of that account ("Unix User").
  static std::string GetLoggedOnUserDomainName();
  // The full name and comment of a user account from the user database (the account part after
  // the last "\"). False with the last error 2221 when there is no such user.
  static bool GetUserInfoFromSystem(std::string_view pUserName, TUserInfoRecord& pUserInfo);
  // Cached for 300000 ms, failures too.
  static TUserInfoRecord GetUserInfo(std::string_view pUserName);
  // pUserName itself when the account has no full name.
  static std::string GetUserFullName(std::string_view pUserName);
  static std::string GetUserComment(std::string_view pUserName);
  // Uncached, with the name as given; empty with the last error set when it is not found.
  static std::string GetUserExtendedInfo(std::string_view pUserName, TExtendedUserInfo pInfo);
  // "S-1" (any case), at least five characters, the fifth a digit.
  static bool IsSID(std::string_view pString);

  static Ref<IUserInfoCache> GetUserCache();

  // ---- Supplied users: their logon and what stands in for impersonation --------------------
  // Keeps the password for pUserName (the first supply of a name wins); always 0.
  static uint32_t SupplyUser(const std::string& pUserName, const std::string& pPassword);
  // The same, then GetUserToken for the name.
  static uint32_t SupplyUser(const std::string& pUserName, const std::string& pPassword, int64_t& pUserToken);
  // Checks the supplied user's password through PAM once and gives its token (-1 and 1326 for a
  // name never supplied or a wrong password). "DOMAIN\user" keeps its domain unless it names
  // this computer.
  static uint32_t GetUserToken(const std::string& pUserName, int64_t& pUserToken);
  // A thread cannot take another user's identity here: 1314 (ERROR_PRIVILEGE_NOT_HELD), logged.
  // Work as another user runs in a process of that user (StartProcessAsUser).
  static uint32_t LogOn(int64_t pUserToken, bool pRequestBackupPrivilege);
  // Reaches pPath with a supplied user: an SMB share through a connection with the user's
  // credentials (kept until ReleaseSuppliedUsers). 0 when one user succeeded (the thread is
  // then marked and later calls return 0 at once), 1326 without supplied users. A folder on an
  // SMB mount has its share connected with the credentials, but the mount keeps its own login:
  // 5 (access denied). Where credentials cannot help (this computer's folders, other network
  // mounts) the log says why, once per mount.
  static uint32_t LogOn(bool pRequestBackupPrivilege, const std::string& pPath);
  // A literal path must not turn into the token overload.
  static uint32_t LogOn(bool pRequestBackupPrivilege, const char* pPath) {
    return LogOn(pRequestBackupPrivilege, std::string(pPath));
  }
  // Ends the thread's mark, so that its next LogOn for a path tries again.
  static uint32_t LogOff();
  // Whether PAM lets the account (its name without domain) log on with pPassword.
  static bool HasBatchLogonRight(const std::string& pUserName, const std::string& pPassword);
  // Starts pArguments (the program first, no shell) as the user of pUserToken, with that user's
  // groups, home folder as working folder and pipes for its standard input and output when
  // pInput/pOutput are given. Only root may: 1314 otherwise. 0 with pPid set, else the error.
  static uint32_t StartProcessAsUser(int64_t pUserToken, const std::vector<std::string>& pArguments, int& pPid,
                                     int* pInput = nullptr, int* pOutput = nullptr);
  // Starts pArguments as the account pAccountName without a password (only root may: 1314
  // otherwise; 1332 for no such account): its groups, home folder, HOME, USER and LOGNAME (the
  // XDG folders of the starting user left out), stdin from /dev/null. 0 with pPid set.
  static uint32_t StartProcessAsAccount(const std::string& pAccountName, const std::vector<std::string>& pArguments, int& pPid);
  // Forgets the supplied users (their passwords wiped) and disconnects their connections.
  static void ReleaseSuppliedUsers();
  // The PAM service that checks passwords ("vastmere"; without its own file PAM uses "other").
  static void SetPamService(const std::string& pService);

  // ---- Group membership ---------------------------------------------------------------------
  // The groups of a user from the system's name service (which also answers for winbind and
  // SSSD domain accounts), cached for an hour; "DOMAIN\user" is asked in that form first.
  static std::vector<std::string> GetGroupsOf(const std::string& pUserName);
  // A group name matches a pattern with "*" and "?", ignoring case.
  static bool IsInGroup(const std::string& pUserName, const std::string& pGroupName);
  static bool IsInGroup(const std::string& pUserName, const std::vector<std::string>& pGroupNames);
  static bool IsLoggedOnInGroup(const std::string& pGroupName);
  static bool IsLoggedOnInGroup(const std::vector<std::string>& pGroupNames);
  // Leaves pGroups unchanged when the user has no cached groups.
  static void GetAllGroups(const std::string& pUserName, std::vector<std::string>& pGroups);
  // A direct member of the domain's Administrators group, by two directory searches.
  static bool IsDomainAdmin(const std::string& pUserName);
  static void ClearGroupCache();
};

// The directory search that IsDomainAdmin runs: rows of "attribute=value" lines for a base path,
// a filter and the attributes. It raises EADSISearchException when the directory cannot be
// searched; none is installed by default (no directory client is built in), so the search fails.
KIV_DECLARE_EXCEPTION(EADSISearchException, Exception)
class IDirectorySearch : public virtual IInterface {
public:
  virtual std::vector<std::vector<std::string>> Search(const std::string& pBasePath, const std::string& pFilter,
                                                       const std::string& pAttributes) = 0;
};
void SetDirectorySearch(Ref<IDirectorySearch> pSearch);

// A value made safe inside an LDAP filter: "\" "(" ")" "*" "/" and NUL as "\5c" "\28" "\29" "\2a"
// "\2f" "\00", the backslash first.
std::string EscapeLDAPFilterValue(std::string_view pValue);
// Not empty and none of "[]()\*|&".
bool IsSafeLDAPValue(std::string_view pValue);


// "USERNAME", "DOMAIN\USERNAME", "FIRSTNAME LASTNAME", "USERNAME (FIRSTNAME LASTNAME)".
std::string UsernameFormatToString(TUsernameFormat pFormat);

} // namespace kiv

template <>
struct std::hash<kiv::TSidValue> {
  size_t operator()(const kiv::TSidValue& pSid) const noexcept { return pSid.Hash(); }
};
