/*
 * Turns directory searches into sorted lists of names that callers walk with Next() and
 * GetObjectName(). The first Next() runs DoADSIQuery(), which sends the search through
 * StartQuery() and stores the names in fAddresses; later calls just move fCurrentAddressIndex over
 * that list. Search() makes the search component on first use and lets InitSearch() fill in path,
 * filter and attributes, so fDomain and fFilter have to be set by then. Group listings read
 * "memberof" values and can open a child listing for the current group. The functions at the end
 * turn such a walk into a plain vector.
 */
#include "sources/directory/Kiv.Enumerators.ActiveDirectory.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/io/Kiv.Network.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <mutex>

namespace kiv {

namespace {

// Guards the factory below. NewSearch() calls the factory with this lock held, so a factory that
// itself called NewSearch() or SetSearchFactory() would deadlock.
std::mutex gFactoryLock;
std::function<Ref<IDirectorySearch>()>& SearchFactory() {
  static std::function<Ref<IDirectorySearch>()> factory;
  return factory;
}

void DebugLog(const std::string& pText) {
  if (TDebug::IsActive()) TDebug::Log(pText);
}

bool JoinedToDomain() { return TNetwork::IsPartOfDomain(std::string()); }

// The filter with the escaped name in place of %s.
std::string FilterFor(const char* pPattern, const std::string& pName) {
  // The pattern has to contain "%s": without it find() gives npos and replace() throws
  // std::out_of_range. The first "%s" is the one replaced.
  std::string filter = pPattern;
  return filter.replace(filter.find("%s"), 2, EscapeLDAPFilterValue(pName));
}

// The text form of a SID value: kept when it is text already, converted from the binary form.
std::string SidText(const std::string& pValue) {
  if (TextStartsWith(pValue, "S-")) return pValue;
  const auto* bytes = reinterpret_cast<const unsigned char*>(pValue.data());
  // A binary SID is a revision byte (1), a count of sub-authorities, six authority bytes and four
  // bytes for each sub-authority. The length must fit the count exactly, so a count of 5 needs 8 +
  // 4 * 5 = 28 bytes; anything else gives an empty text. The size test comes first because
  // bytes[0] and bytes[1] may be read only after it.
  if (pValue.size() < 8 || bytes[0] != 1 || pValue.size() != 8u + 4u * bytes[1]) return {};
  uint64_t authority = 0;
  // The authority is stored with its highest byte first, unlike the sub-authorities below, which
  // start with the lowest: 01 02 00 00 reads as 1 + 2 * 256 = 513.
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];
  std::string text = "S-1-" + std::to_string(authority);
  for (int i = 0; i < bytes[1]; ++i) {
    const unsigned char* p = bytes + 8 + 4 * i;
    text += "-" + std::to_string(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
  return text;
}

// The "=" belongs to the prefix, so an attribute whose name merely begins with pAttribute does not
// match. The first matching entry wins, and a missing attribute looks the same as an empty value.
std::string ValueOf(const std::vector<std::string>& pRow, std::string_view pAttribute) {
  std::string prefix = std::string(pAttribute) + "=";
  for (const std::string& entry : pRow)
    if (TextStartsWith(entry, prefix)) return entry.substr(prefix.size());
  return {};
}

} // namespace

// ---- TBaseADSISearchEnumerator ---------------------------------------------------------------

TBaseADSISearchEnumerator::TBaseADSISearchEnumerator() : TBaseHierarchicalEnumerator(THierarchicalEnumeratorOptions::Empty()) {}
TBaseADSISearchEnumerator::~TBaseADSISearchEnumerator() = default;

// Affects search components made from now on; an enumerator that already has its fADSISearch keeps
// it. An empty function brings back TLdapDirectorySearch.
void TBaseADSISearchEnumerator::SetSearchFactory(std::function<Ref<IDirectorySearch>()> pFactory) {
  std::lock_guard lock(gFactoryLock);
  SearchFactory() = std::move(pFactory);
}

Ref<IDirectorySearch> TBaseADSISearchEnumerator::NewSearch() {
  std::lock_guard lock(gFactoryLock);
  if (SearchFactory()) return SearchFactory()();
  return Make<TLdapDirectorySearch>();
}

TADSISearch& TBaseADSISearchEnumerator::Search() {
  if (!fADSISearch) {
    // Assigned before InitSearch() because the overrides write through fADSISearch. InitSearch()
    // is pure virtual in this class, so its constructor must not call Search().
    fADSISearch = std::make_unique<TADSISearch>(NewSearch());
    InitSearch();
  }
  return *fADSISearch;
}

void TBaseADSISearchEnumerator::AddName(const std::string& pName) {
  if (!fAddresses) fAddresses = std::make_unique<std::vector<std::string>>();
  auto less = [](const std::string& a, const std::string& b) { return LowerCaseText(a) < LowerCaseText(b); };
  // The binary search relies on fAddresses being in this same lower-case order, which inserting at
  // the found place keeps. Of names that differ in case alone the first to arrive stays: after
  // "bob", "Bob" is dropped.
  auto it = std::lower_bound(fAddresses->begin(), fAddresses->end(), pName, less);
  if (it != fAddresses->end() && SameText(*it, pName)) return;
  fAddresses->insert(it, pName);
}

// Leaves a list that exists but is empty. Next() takes a list that exists as a query already made,
// so a search that fails after this call is not repeated.
void TBaseADSISearchEnumerator::ClearNames() {
  if (fAddresses) fAddresses->clear();
  else fAddresses = std::make_unique<std::vector<std::string>>();
}

bool TBaseADSISearchEnumerator::Next() {
  if (!fAddresses) DoADSIQuery();
  // At the end the index stays on the last name, so GetObjectName() still returns that name after
  // Next() has given false.
  if (fAddresses && fCurrentAddressIndex + 1 < static_cast<int32_t>(fAddresses->size())) {
    ++fCurrentAddressIndex;
    return true;
  }
  return false;
}

void TBaseADSISearchEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fCurrentAddressIndex = -1;
  TBaseHierarchicalEnumerator::Reset(pFlags);
}

std::string TBaseADSISearchEnumerator::GetObjectName() {
  if (!fAddresses || fCurrentAddressIndex < 0 || fCurrentAddressIndex >= static_cast<int32_t>(fAddresses->size())) return {};
  return (*fAddresses)[fCurrentAddressIndex];
}

// Works before the first Next() too: Search() then makes the component and InitSearch() sets the
// path, without sending a query.
std::string TBaseADSISearchEnumerator::GetEnumeratedPath() { return Search().BasePath; }

// False stands for both "no rows" and "failed and logged", so callers simply end with an empty
// list. The calls to GetNextRow() in the query loops run outside this catch.
bool TBaseADSISearchEnumerator::StartQuery(std::string_view pFailureText, const std::string& pDomain,
                                           std::vector<std::string>& pRow) {
  TADSISearch& search = Search();
  try {
    search.Search();
    return search.GetFirstRow(pRow);
  } catch (const EADSISearchException& e) {
    TMessageManager::Write(Format(pFailureText, {pDomain}) + " " + e.what(), TMessageLevel::mlError);
    // The exception leaves through Next(). The callers made their list with ClearNames()
    // beforehand, so another Next() returns false instead of asking the directory again.
    if (fRaiseADSIException) throw;
    return false;
  }
}

// ---- TDomainUserEnumerator -------------------------------------------------------------------

TDomainUserEnumerator::TDomainUserEnumerator(const std::string& pDomain, uint64_t pTimeOut)
    : fDomain(pDomain.empty() ? TUser::GetLoggedOnUserDomainName() : pDomain), fTimeOut(pTimeOut) {}

void TDomainUserEnumerator::InitSearch() {
  fADSISearch->BasePath = "LDAP://" + fDomain;
  fADSISearch->Filter = "(|(objectClass=user)(objectclass=person))";
  // One attribute on purpose: DoADSIQuery() accepts rows of exactly one entry, so asking for a
  // second would make it pass over the rows that hold both.
  fADSISearch->Attributes = "sAMAccountName";
}

void TDomainUserEnumerator::DoADSIQuery() {
  // Returns before ClearNames(), so fAddresses stays null and the next Next() checks again whether
  // the computer is joined.
  if (!JoinedToDomain()) return;
  // Taken before the search starts, so the time the search itself needs counts towards fTimeOut.
  uint64_t start = TSystem::TickCount();
  ClearNames();
  std::vector<std::string> row;
  bool more = StartQuery("Unable to get mail addesses because this user account is not part of domain %s:", fDomain, row);
  while (more) {
    // An entry without an account name does not give a row of one entry and is passed over, as are
    // names ending in "$".
    if (row.size() == 1 && !TextEndsWith(row[0], "$")) {
      std::string name = row[0];
      // 15 is the length of "sAMAccountName=". A value without that prefix is used as it stands.
      if (TextStartsWith(name, "sAMAccountName=")) name = name.substr(15);
      AddName(name);
    }
    // Looked at after each row, so it cannot break off a search that is still running. The names
    // gathered so far stay and count as the full list from then on.
    if (fTimeOut != 0 && TSystem::TickCount() - start > fTimeOut) {
      DebugLog(FormatPlaceholders1("Exit TDomainUserEnumerator.DoADSIQuery() because timeout ({0} ms) reached.",
                                   std::to_string(fTimeOut)));
      return;
    }
    more = Search().GetNextRow(row);
  }
}

// ---- TUserAccountEnumerator ------------------------------------------------------------------

std::vector<std::string> TUserAccountEnumerator::SystemUserNames() {
  // The user database is walked through one cursor per process.
  static std::mutex lock;
  // Protects callers of this function from each other; code elsewhere in the process that calls
  // getpwent() moves the same cursor. The entry may be overwritten by the next getpwent(), hence
  // the copy of each name.
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  setpwent();
  while (const passwd* entry = getpwent())
    if (entry->pw_name && *entry->pw_name) names.emplace_back(entry->pw_name);
  endpwent();
  return names;
}

std::vector<std::string> TDomainGroupEnumerator::SystemGroupNames() {
  static std::mutex lock;
  // A lock of its own is enough, because the group database has a cursor separate from the one of
  // the user database.
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  setgrent();
  while (const group* entry = getgrent())
    if (entry->gr_name && *entry->gr_name) names.emplace_back(entry->gr_name);
  endgrent();
  return names;
}

void TUserAccountEnumerator::DoADSIQuery() {
  TDomainUserEnumerator::DoADSIQuery();
  // Outside a domain the base query returns without making a list, and the system's names still
  // need one.
  if (!fAddresses) fAddresses = std::make_unique<std::vector<std::string>>();
  // System names differ in case only when they are different accounts.
  auto less = [](const std::string& a, const std::string& b) {
    const std::string la = LowerCaseText(a), lb = LowerCaseText(b);
    // Case decides between names that are otherwise equal: "Bob" comes before "bob". The names
    // from AddName() already fit this finer order, since that list holds no two names differing in
    // case alone.
    return la != lb ? la < lb : a < b;
  };
  for (const std::string& name : SystemUserNames()) {
    auto it = std::lower_bound(fAddresses->begin(), fAddresses->end(), name, less);
    // Compared exactly, so "alice" from both sources is listed once, while a domain's "Alice" and
    // a system's "alice" both stay.
    if (it != fAddresses->end() && *it == name) continue;
    fAddresses->insert(it, name);
  }
}

// ---- TBaseGroupsEnumerator -------------------------------------------------------------------

TBaseGroupsEnumerator::TBaseGroupsEnumerator(const std::string& pDomain)
    : fDomain(pDomain.empty() ? TNetwork::GetMachineDomainName(std::string()) : pDomain) {}

void TBaseGroupsEnumerator::InitSearch() {
  fADSISearch->BasePath = "LDAP://" + fDomain;
  // Set by the constructors of the user and group classes. TDomainGroupEnumerator leaves it empty,
  // which searches every object and so collects each group named in some "memberof" value.
  fADSISearch->Filter = fFilter;
  fADSISearch->Attributes = "memberof";
}

void TBaseGroupsEnumerator::DoADSIQuery() {
  if (!JoinedToDomain()) return;
  ClearNames();
  std::vector<std::string> row;
  bool more = StartQuery("Unable to get user groups because this machine is not part of the domain %s:", fDomain, row);
  while (more) {
    FillInternalList(row);
    more = Search().GetNextRow(row);
  }
}

void TBaseGroupsEnumerator::FillInternalList(const std::vector<std::string>& pRow) {
  for (const std::string& entry : pRow) {
    // "memberOf=CN=Sales,DC=kiv,DC=test" gives "Sales,DC=kiv,DC=test" here, and the cut at the
    // first comma below leaves "Sales".
    std::string group = ExtractRegExGroup("=CN=(.*)", entry, 1);
    if (Trim(group).empty()) continue;
    AddName(CopyUpToNthOccurrence(group, ",", 1));
  }
}

Ref<IHierarchicalEnumerator> TBaseGroupsEnumerator::GetChildHierarchicalEnumerator() {
  try {
    // The child searches the same domain as its parent and sends its query on its own first
    // Next(). Before the parent's first Next() the name is empty, which is refused and gives
    // nullptr.
    return TADGroupGroupsEnumerator::CreateEnumerator(GetObjectName(), fDomain);
  } catch (const EArgumentException& e) {
    DebugLog(FormatPlaceholders3("EArgumentException with message {0} occured when calling "
                                 "TADGroupGroupsEnumerator.CreateEnumerator (Groupname: {1}, Domain: {2}",
                                 e.what(), GetObjectName(), fDomain));
    return nullptr;
  }
}

// ---- TUserGroupsEnumerator -------------------------------------------------------------------

Ref<TUserGroupsEnumerator> TUserGroupsEnumerator::CreateEnumerator(const std::string& pUserName, const std::string& pDomain) {
  std::string user = pUserName, domain = pDomain;
  size_t backslash = user.find('\\');
  // A backslash is split off just when no domain was passed: "kiv.test\alice" becomes "alice" in
  // "kiv.test". With a domain given, the name goes to the check below unsplit.
  if (domain.empty() && backslash != std::string::npos) {
    domain = user.substr(0, backslash);
    user = user.substr(backslash + 1);
  }
  if (!IsSafeLDAPValue(user)) throw EArgumentException("Invalid username format");
  return Make<TUserGroupsEnumerator>(user, domain);
}

TUserGroupsEnumerator::TUserGroupsEnumerator(const std::string& pUserName, const std::string& pDomain)
    : TBaseGroupsEnumerator(pDomain), fUserName(pUserName) {
  // The constructor does not refuse names as CreateEnumerator() does; it relies on the escaping in
  // FilterFor().
  fFilter = FilterFor("(&(objectClass=user)(sAMAccountName=%s))", pUserName);
}

Ref<IHierarchicalEnumerator> TUserGroupsEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions&) {
  return CreateEnumerator(pPath, {});
}

void TUserGroupsEnumerator::FillInternalList(const std::vector<std::string>& pRow) {
  TBaseGroupsEnumerator::FillInternalList(pRow);
  // Runs for each row and costs up to two further searches. Should several rows lead to the same
  // group, AddName() keeps it once.
  std::string primary = GetPrimaryGroupName();
  if (!primary.empty()) AddName(primary);
}

// The primary group is no "memberof" value: its relative id is, on the user's own entry, and the
// group is the domain's account with the user's domain SID and that id.
std::string TUserGroupsEnumerator::GetPrimaryGroupName() {
  try {
    // A component of its own, because DoADSIQuery() is still stepping through the rows of Search()
    // when this runs.
    TADSISearch user(NewSearch());
    user.BasePath = "LDAP://" + fDomain;
    user.Filter = fFilter;
    user.Attributes = "objectSid,primaryGroupID";
    user.Search();
    std::vector<std::string> row;
    if (!user.GetFirstRow(row)) return {};
    std::string sid = SidText(ValueOf(row, "objectSid"));
    std::string rid = ValueOf(row, "primaryGroupID");
    size_t dash = sid.rfind('-');
    if (dash == std::string::npos || rid.empty() || rid.find_first_not_of("0123456789") != std::string::npos) return {};
    // Swaps the last number of the user's SID: "S-1-5-21-10-20-30-1104" with the id "513" gives
    // "S-1-5-21-10-20-30-513".
    std::string groupSid = sid.substr(0, dash + 1) + rid;
    PSid converted = nullptr;
    // Converted just to find out whether the text is a valid SID; the filter uses the text, so the
    // result is released at once.
    if (!StringToSid(converted, groupSid)) return {};
    FreeSidMemory(converted);
    TADSISearch group(NewSearch());
    group.BasePath = user.BasePath;
    group.Filter = "(objectSid=" + EscapeLDAPFilterValue(groupSid) + ")";
    group.Attributes = "sAMAccountName";
    group.Search();
    if (!group.GetFirstRow(row)) return {};
    return ValueOf(row, "sAMAccountName");
  } catch (const EADSISearchException& e) {
    // Not raised even when fRaiseADSIException is set: the groups from "memberof" are still
    // listed, without the primary one.
    DebugLog(std::string("TUserGroupsEnumerator.GetPrimaryGroupName: ") + e.what());
    return {};
  }
}

// ---- TADGroupGroupsEnumerator ----------------------------------------------------------------

Ref<TADGroupGroupsEnumerator> TADGroupGroupsEnumerator::CreateEnumerator(const std::string& pGroupName,
                                                                         const std::string& pDomain) {
  // Unlike the user version this does not split "DOMAIN\name", so callers pass the domain
  // separately, as DirectoryGroupsOfGroup() does.
  if (!IsSafeLDAPValue(pGroupName)) {
    DebugLog(FormatPlaceholders1("Invalid group name format (Group name: {0})", pGroupName));
    throw EArgumentException("Invalid group name format");
  }
  return Make<TADGroupGroupsEnumerator>(pGroupName, pDomain);
}

TADGroupGroupsEnumerator::TADGroupGroupsEnumerator(const std::string& pGroupName, const std::string& pDomain)
    : TBaseGroupsEnumerator(pDomain) {
  fFilter = FilterFor("(&(objectClass=group)(sAMAccountName=%s))", pGroupName);
}

Ref<IHierarchicalEnumerator> TADGroupGroupsEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions&) {
  return CreateEnumerator(pPath, {});
}

// ---- TDomainGroupEnumerator ------------------------------------------------------------------

TDomainGroupEnumerator::TDomainGroupEnumerator(const std::string& pDomain)
    : TBaseGroupsEnumerator(pDomain.empty() ? TUser::GetLoggedOnUserDomainName() : pDomain) {}

// ---- Groups for the permission conditions ----------------------------------------------------

namespace {
std::vector<std::string> NamesOf(const Ref<TBaseGroupsEnumerator>& pEnumerator) {
  std::vector<std::string> names;
  while (pEnumerator->Next()) names.push_back(pEnumerator->GetObjectName());
  return names;
}

// Without a backslash the domain comes back empty, and TBaseGroupsEnumerator then takes the one
// the computer is joined to.
void SplitDomain(const std::string& pName, std::string& pAccount, std::string& pDomain) {
  const size_t backslash = pName.find('\\');
  pDomain = backslash == std::string::npos ? std::string() : pName.substr(0, backslash);
  pAccount = backslash == std::string::npos ? pName : pName.substr(backslash + 1);
}
} // namespace

std::vector<std::string> DirectoryGroupsOfAccount(const std::string& pAccount) {
  try {
    // The name goes in whole, since CreateEnumerator() splits off the domain itself when it gets
    // an empty one. Failed searches do not throw here, as the enumerator's raise flag is left off.
    return NamesOf(TUserGroupsEnumerator::CreateEnumerator(pAccount, {}));
  } catch (const EArgumentException&) {
    return {};
  }
}

std::vector<std::string> DirectoryGroupsOfGroup(const std::string& pGroup) {
  std::string group, domain;
  SplitDomain(pGroup, group, domain);
  try {
    return NamesOf(TADGroupGroupsEnumerator::CreateEnumerator(group, domain));
  } catch (const EArgumentException&) {
    return {};
  }
}

} // namespace kiv
