/*
 * Finds items whose access control list has an entry for a given account with given rights, or on
 * which that account has no effective access. Matches first has Initialize collect the account's
 * groups, once per condition, through the process-wide TAccountGroupLookup, which joins the
 * system's user database with the directory. It then walks the entries in list order, and the
 * first one that fits account, inheritance, type and rights decides. The collected groups are
 * shared by all matching threads and read without a lock, so they must be complete before the
 * initialized flag is set.
 */
#include "expressions/Kiv.Expressions.Permissions.h"

#include "lib/core/Kiv.Debug.h"
#include "sources/directory/Kiv.Enumerators.ActiveDirectory.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.User.h"

#include <algorithm>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <shared_mutex>
#include <unistd.h>

namespace kiv {

namespace {

// Folds only A to Z, independent of the locale; all other bytes, including those of UTF-8 letters,
// must be identical. The sizes are compared first because std::equal takes the length from the
// left text alone and could read past the end of a shorter right one.
bool AsciiSameText(std::string_view pLeft, std::string_view pRight) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  return pLeft.size() == pRight.size() &&
         std::equal(pLeft.begin(), pLeft.end(), pRight.begin(), [&](char a, char b) { return lower(a) == lower(b); });
}

// "DOMAIN\name" names the account "name" of the user and group databases.
std::string AccountPart(const std::string& pAccount) {
  // Cuts at the last backslash; a name without one is used whole.
  size_t slash = pAccount.rfind('\\');
  return slash == std::string::npos ? pAccount : pAccount.substr(slash + 1);
}

// The groups of a user as the system's membership cache tells them; none for a group (groups
// belong to no other groups in these databases).
std::vector<std::string> SystemGroupsOfAccount(const std::string& pAccount) {
  const std::string name = AccountPart(pAccount);
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* user = nullptr;
  // getpwnam_r returns 0 also when there is no such user and then leaves the result pointer null,
  // so both are checked. Users are looked up before groups, so a name that exists as both is
  // treated as the user.
  if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &user) == 0 && user) return TUser::GetGroupsOf(name);
  group gr{};
  group* found = nullptr;
  if (getgrnam_r(name.c_str(), &gr, buffer.data(), buffer.size(), &found) == 0 && found) return {};
  throw EArgumentException("The account \"" + pAccount + "\" cannot be resolved.");
}

// Keeps the lookup together with the lock that guards it. Until SetCurrent puts another one in
// place, it is the system lookup.
struct TLookupHolder {
  std::shared_mutex Lock;
  TAccountGroupLookup Lookup = TAccountGroupLookup::System();
};

TLookupHolder& LookupHolder() {
  static TLookupHolder holder;
  return holder;
}

} // namespace

// ---- TAccountGroupLookup ----------------------------------------------------------------------

TAccountGroupLookup TAccountGroupLookup::System() {
  // The directory of the domain the computer is joined to adds its groups, and their nesting.
  auto ofAccount = [](const std::string& pAccount) {
    std::vector<std::string> directory = DirectoryGroupsOfAccount(pAccount), groups;
    try {
      groups = SystemGroupsOfAccount(pAccount);
    } catch (const EArgumentException&) {
      // An account known only to the directory is no error, so the failure of the system lookup
      // counts only if the directory found no groups either.
      if (directory.empty()) throw;
    }
    // Adds the directory's groups behind those of the system and leaves out names already there.
    // The comparison is exact, so spellings that differ in case both stay; IsParentGroup ignores
    // ASCII case anyway.
    for (std::string& group : directory)
      if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(std::move(group));
    return groups;
  };
  // Nesting comes from the directory alone, because groups in the system's database belong to no
  // other groups.
  return {ofAccount, DirectoryGroupsOfGroup};
}

TAccountGroupLookup TAccountGroupLookup::Current() {
  // Returns a copy made under the shared lock. The caller can run slow lookups on it without
  // holding the lock, and a SetCurrent in the meantime does not affect it.
  std::shared_lock lock(LookupHolder().Lock);
  return LookupHolder().Lookup;
}

void TAccountGroupLookup::SetCurrent(TAccountGroupLookup pLookup) {
  std::unique_lock lock(LookupHolder().Lock);
  // A lookup without GroupsOfAccount stands for "back to the default" and installs the system
  // lookup again.
  LookupHolder().Lookup = pLookup.GroupsOfAccount ? std::move(pLookup) : System();
}

// ---- TPermissionExpression --------------------------------------------------------------------

TPermissionExpression::TPermissionExpression(const TPermissionSetting& pSetting, TAccessElementTypes pAccessTypes,
                                             bool pIncludeParentGroups)
    : fValue(pSetting), fAccessTypes(pAccessTypes), fIncludeParentGroups(pIncludeParentGroups) {}

// Reduces each generic right asked for to the specific right that represents it, so a request for
// GenericRead only demands ReadData. GenericAll is the exception and demands all of FileAllAccess.
// Specific bits pass unchanged. EntryRights works the other way and widens what an entry grants,
// so both sides meet in specific rights.
TAccessRights TPermissionExpression::PrepareRightsForMatching(TAccessRights pRights) {
  TAccessRights rights = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const TAccessRights b = TAccessRights(1) << bit;
    if (!(pRights & b)) continue;
    switch (b) {
    case AccessMask::GenericRead: rights |= AccessMask::ReadData; break;
    case AccessMask::GenericWrite: rights |= AccessMask::WriteData; break;
    case AccessMask::GenericExecute: rights |= AccessMask::Execute; break;
    // Full control is every right; taking ownership alone is no full control.
    case AccessMask::GenericAll: rights |= AccessMask::FileAllAccess; break;
    default: rights |= b;
    }
  }
  return rights;
}

namespace {
// What an entry grants, its generic rights counted as the specific ones they stand for.
TAccessRights EntryRights(TAccessRights pRights) {
  using namespace AccessMask;
  // The specific rights are added to the generic bits. An entry with GenericRead thereby gains
  // ReadData and satisfies a request for reading, which it would fail on its raw mask.
  if (pRights & GenericAll) pRights |= FileAllAccess;
  if (pRights & GenericRead) pRights |= FileGenericRead;
  if (pRights & GenericWrite) pRights |= FileGenericWrite;
  if (pRights & GenericExecute) pRights |= FileGenericExecute;
  return pRights;
}
} // namespace

// Climbs from pGroup to its parents, depth first, and appends each new one. The caller must have
// put pGroup into pGroups already: the check for known names ends the recursion when groups
// contain each other. With A in B and B in A, the climb from A adds B, finds A present and stops.
void TPermissionExpression::AddParentGroups(const TAccountGroupLookup& pLookup, const std::string& pGroup,
                                            std::vector<std::string>& pGroups) {
  for (const std::string& parent : pLookup.GroupsOfGroup(pGroup)) {
    if (std::find(pGroups.begin(), pGroups.end(), parent) != pGroups.end()) continue;
    pGroups.push_back(parent);
    AddParentGroups(pLookup, parent, pGroups);
  }
}

void TPermissionExpression::Initialize() {
  if (!fIncludeParentGroups || fInitialized.load(std::memory_order_acquire)) return;
  TWriteLock lock(fInitializationLock);
  // Another thread may have finished the work while this one waited for the lock.
  if (fInitialized.load(std::memory_order_relaxed)) return;
  std::vector<std::string> groups;
  TAccountGroupLookup lookup = TAccountGroupLookup::Current();
  try {
    for (const std::string& group : lookup.GroupsOfAccount(fValue.Username)) {
      if (std::find(groups.begin(), groups.end(), group) != groups.end()) continue;
      groups.push_back(group);
      AddParentGroups(lookup, group, groups);
    }
  } catch (const EArgumentException& e) {
    // An account that cannot be resolved is logged but does not stop the search. The condition
    // still counts as initialized below, so the lookup is not repeated for each item, and matching
    // goes on with the groups gathered so far.
    TDebug::Log("TPermissionExpression.Initialize: invalid username \"" + fValue.Username + "\": " + e.Message());
  }
  fParentGroups = std::move(groups);
  // Set after the list is in place: IsParentGroup reads fParentGroups without the lock and relies
  // on this order.
  fInitialized.store(true, std::memory_order_release);
}

bool TPermissionExpression::IsParentGroup(const std::string& pName) const {
  return std::any_of(fParentGroups.begin(), fParentGroups.end(),
                     [&](const std::string& g) { return AsciiSameText(g, pName); });
}

bool TPermissionExpression::MatchesUser(const std::string& pAccountName) {
  // The condition's user is compared with the translated word, the entry's account with the fixed
  // English one. An entry for "Anyone" therefore applies to whatever user the condition names.
  if (AsciiSameText(fValue.Username, LoadResString("Anyone")) || AsciiSameText(pAccountName, "Anyone")) return true;
  if (AsciiSameText(pAccountName, fValue.Username)) return true;
  return fIncludeParentGroups && IsParentGroup(pAccountName);
}

bool TPermissionExpression::MatchesInheritance(const TAccessControlElement& pElement) const {
  switch (fValue.Inheritance) {
  case TAclInheritance::aiInheritedOnly: return pElement.IsInherited();
  case TAclInheritance::aiNonInheritedOnly: return !pElement.IsInherited();
  default: return true;
  }
}

bool TPermissionExpression::MatchesAccessType(const TAccessControlElement& pElement) const {
  const TAccessElementTypes allowedOrDenied{TAccessElementType::aetAccessAllowed, TAccessElementType::aetAccessDenied};
  if (fAccessTypes.Empty() || fAccessTypes == allowedOrDenied) return true;
  const TAccessElementType type = pElement.AccessElementType();
  // Both kinds must get through here, because Matches decides on effective access by seeing
  // whether an allowing or a denying entry comes first.
  if (fAccessTypes == TAccessElementTypes{TAccessElementType::aetNoEffectiveAccess})
    return type == TAccessElementType::aetAccessAllowed || type == TAccessElementType::aetAccessDenied;
  return fAccessTypes.Contains(type);
}

std::string TPermissionExpression::GetMatchText(const std::string& pAccountName) {
  std::string text = ToString();
  // Names the entry's account when it differs from the user asked for, so that the result tells
  // through which group the rights came.
  if (fIncludeParentGroups && !AsciiSameText(pAccountName, fValue.Username))
    text += " " + FormatPlaceholders1(LoadResString("(as member of group: \"{0}\")"), pAccountName);
  return text;
}

Ref<IMatchResult> TPermissionExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // Has to run before the entries are examined, since MatchesUser depends on the collected groups.
  Initialize();
  // Built for this match alone: many threads match one condition at once.
  const TAccessRights requested = PrepareRightsForMatching(fValue.AccessRights);
  const bool effectivelyDenied = fAccessTypes == TAccessElementTypes{TAccessElementType::aetNoEffectiveAccess};
  try {
    TFileSecurity security(pHierarchicalBase.GetFormattedString(TViewTypeHelper::ToMetaData(TViewType::vt_FullPath)));
    TAccessControlList* list = security.AccessControlList();
    if (list)
      for (const auto& element : *list) {
        TAccessControlElement& e = *element;
        TLogonName logon = e.LogonName();
        const std::string& name = logon.Name;
        // Tries the bare name and then the one with its domain, so for an entry of CORP\backup the
        // condition may name either "backup" or "CORP\backup".
        bool user = MatchesUser(name) || (!logon.Domain.empty() && MatchesUser(logon.Domain + "\\" + name));
        if (!user || !MatchesInheritance(e) || !MatchesAccessType(e)) continue;
        // One entry must hold all requested rights by itself; entries are not added up. If reading
        // and writing are asked for, an entry for reading and another for writing both fail. An
        // empty request is met by every entry.
        if ((EntryRights(e.AccessRights()) & requested) != requested) continue;
        if (!effectivelyDenied) return Make<TMatchResult>(GetMatchText(name));
        // For the test of no effective access the first fitting entry settles the matter: a
        // denying one is a match, an allowing one ends the walk without a match, whatever follows
        // it.
        if (e.AccessElementType() == TAccessElementType::aetAccessDenied)
          return Make<TMatchResult>(LoadResString("Access explicitly denied for this user or any parent group"));
        return TMatchResult::NoMatch();
      }
  } catch (const EOSError&) {
    const std::string prefix =
        pHierarchicalBase.GetFormattedString(TViewTypeHelper::ToMetaData(TViewType::vt_ProtocolPrefix));
    // For local and ssh paths the error is passed on to the caller. With any other protocol
    // prefix, an item whose permissions cannot be read simply does not match, even when no
    // effective access is asked for.
    if (prefix.empty() || SameText(prefix, "file:") || SameText(prefix, "ssh:")) throw;
    return TMatchResult::NoMatch();
  }
  // No entry decided the question. For the test of no effective access that is a match of its own,
  // as nothing grants the rights.
  if (effectivelyDenied)
    return Make<TMatchResult>(
        LoadResString("No \"Access allowed\" permission found for this user or any parent group"));
  return TMatchResult::NoMatch();
}

Ref<IExpression> TPermissionExpression::Clone() {
  // Copies the settings but not the collected parent groups.
  Ref<TPermissionExpression> copy = Make<TPermissionExpression>(fValue, fAccessTypes, fIncludeParentGroups);
  copy->SetActive(fActive);
  return Ref<IExpression>(copy.Get());
}

bool TPermissionExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TBaseExpression::Equals(pExpression)) return false;
  auto* other = dynamic_cast<TPermissionExpression*>(pExpression.Get());
  // The user name is compared exactly here, while matching ignores ASCII case: conditions for
  // "Backup" and "backup" find the same entries but are not equal.
  return other && other->fValue.Username == fValue.Username && other->fValue.Inheritance == fValue.Inheritance &&
         other->fValue.AccessRights == fValue.AccessRights && other->fAccessTypes == fAccessTypes &&
         other->fIncludeParentGroups == fIncludeParentGroups;
}

// A single access type is named in the caption; an empty set or a combination reads "Permission
// set".
std::string TPermissionExpression::ToString() {
  std::string caption;
  if (fAccessTypes == TAccessElementTypes{TAccessElementType::aetAccessAllowed})
    caption = TAccessElementTypeHelper::ToString(TAccessElementType::aetAccessAllowed);
  else if (fAccessTypes == TAccessElementTypes{TAccessElementType::aetAccessDenied})
    caption = TAccessElementTypeHelper::ToString(TAccessElementType::aetAccessDenied);
  else if (fAccessTypes == TAccessElementTypes{TAccessElementType::aetNoEffectiveAccess})
    caption = TAccessElementTypeHelper::ToString(TAccessElementType::aetNoEffectiveAccess);
  else
    caption = LoadResString("Permission set");
  return caption + " | " + fValue.ToString();
}

std::string TPermissionExpression::ToDisplayString() {
  std::string text = ToString();
  if (fIncludeParentGroups) text += " | " + LoadResString("Include parent groups");
  return text;
}

// Throws instead of returning an empty query, so a caller cannot mistake the condition for one
// that needs no filter.
std::string TPermissionExpression::ToSearchQuery() {
  throw EInvalidOperation("There is no suitable query to get the permissions.");
}

std::string TPermissionExpression::ToJSONFilter() {
  throw EInvalidOperation("There is no suitable query to get the permissions.");
}

namespace {
// The stored layout of a permission setting.
struct TStoredPermissionSetting {
  std::string Username;
  TAclInheritance Inheritance = TAclInheritance::aiAll;
  uint32_t AccessRights = 0;
  static void DeclareFields(TRttiRecordBuilder<TStoredPermissionSetting>& r) {
    r.Field("Username", &TStoredPermissionSetting::Username)
        .Field("Inheritance", &TStoredPermissionSetting::Inheritance)
        .Field("AccessRights", &TStoredPermissionSetting::AccessRights);
  }
};
} // namespace

void TPermissionExpression::DeclareProperties(TRttiClassBuilder<TPermissionExpression>& c) {
  c.Property(
      "Value",
      [](TPermissionExpression& e) {
        return TStoredPermissionSetting{e.fValue.Username, e.fValue.Inheritance, e.fValue.AccessRights};
      },
      [](TPermissionExpression& e, const TStoredPermissionSetting& pValue) {
        // Rebuilds the whole setting through Create instead of assigning the three fields one by
        // one.
        e.fValue = TPermissionSetting::Create(pValue.Username, pValue.Inheritance, pValue.AccessRights);
      });
  c.Property(
      "AccessTypes", [](TPermissionExpression& e) { return TSet<TAccessElementType>::FromMask(e.fAccessTypes.Bits()); },
      [](TPermissionExpression& e, const TSet<TAccessElementType>& pValue) {
        // Takes over only the three types listed below, so any other bit in a stored set is
        // dropped.
        TAccessElementTypes types;
        for (auto t : {TAccessElementType::aetAccessAllowed, TAccessElementType::aetAccessDenied,
                       TAccessElementType::aetNoEffectiveAccess})
          if (pValue.Contains(t)) types.Include(t);
        e.fAccessTypes = types;
      });
  c.Property("IncludeParentGroups", &TPermissionExpression::fIncludeParentGroups);
}

// ---- TPermissionChangeExpression --------------------------------------------------------------

Ref<IExpression> TPermissionChangeExpression::Clone() {
  return WithActiveOf(Make<TPermissionChangeExpression>(Parameters()));
}

} // namespace kiv
