// Names from a directory domain: its user accounts, its groups, the groups a user belongs to and
// the groups a group belongs to. The entries are names, not scan targets, so the factory never
// picks these classes; users are plain entries, groups are folders whose children are the groups
// that group belongs to, so a group's nesting can be walked like a folder tree.
//
// Nothing is listed on a computer that is not joined to a domain. Search failures are logged and
// give an empty listing.
#pragma once

#include "sources/directory/Kiv.Directory.Ldap.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TBaseADSISearchEnumerator : public TBaseHierarchicalEnumerator {
public:
  TBaseADSISearchEnumerator();
  ~TBaseADSISearchEnumerator() override;

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string&, const THierarchicalEnumeratorOptions&) { return nullptr; }
  static std::string ProtocolPrefix() { return "ldap:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  // The query runs once, on the first call; the names come sorted, each once.
  bool Next() override;
  // Lists the same names again without a new query.
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  std::string GetObjectName() override;
  std::string GetFullPath() override { return GetObjectName(); }
  std::string GetEnumeratedPath() override;

  // When set, a failing search is raised again after it was logged.
  void SetRaiseADSIException(bool pValue) { fRaiseADSIException = pValue; }
  // The component the searches run through (tests give their own).
  static void SetSearchFactory(std::function<Ref<IDirectorySearch>()> pFactory);

protected:
  virtual void InitSearch() = 0;
  virtual void DoADSIQuery() = 0;
  TADSISearch& Search();
  // Runs the search and takes its first row; a failure is logged as pFailureText (the domain in
  // place of %s) with the error, and raised again when asked for.
  bool StartQuery(std::string_view pFailureText, const std::string& pDomain, std::vector<std::string>& pRow);
  // Adds a name to the sorted list (case ignored, repetitions dropped).
  void AddName(const std::string& pName);
  void ClearNames();
  static Ref<IDirectorySearch> NewSearch();

  std::unique_ptr<TADSISearch> fADSISearch;
  std::unique_ptr<std::vector<std::string>> fAddresses;
  int32_t fCurrentAddressIndex = -1;
  bool fRaiseADSIException = false;
};

// The user accounts of a domain (computer accounts, whose names end with "$", are left out).
class TDomainUserEnumerator : public TBaseADSISearchEnumerator {
public:
  // Without a domain, the logged-on user's; a time-out of 0 means no limit.
  explicit TDomainUserEnumerator(const std::string& pDomain = {}, uint64_t pTimeOut = 0);
  TAttributes GetAttributes() override { return TAttributes(0); }
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override { return nullptr; }

protected:
  void InitSearch() override;
  void DoADSIQuery() override;

private:
  std::string fDomain;
  uint64_t fTimeOut;
};

// The accounts an owner can be chosen from: the users of this system's user database (which
// lists directory users too where the system is set up so) and those of its domain, sorted, each
// name once.
class TUserAccountEnumerator : public TDomainUserEnumerator {
public:
  using TDomainUserEnumerator::TDomainUserEnumerator;
  // The names of the system's user database, in its order.
  static std::vector<std::string> SystemUserNames();

protected:
  void DoADSIQuery() override;
};

class TBaseGroupsEnumerator : public TBaseADSISearchEnumerator {
public:
  // Without a domain, the one the computer is joined to.
  explicit TBaseGroupsEnumerator(const std::string& pDomain);
  TAttributes GetAttributes() override { return TAttributes(16); }
  // The groups the current group belongs to; none when its name cannot be searched for.
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;

protected:
  void InitSearch() override;
  void DoADSIQuery() override;
  // The group names of the "memberof" values of a row (the first relative name, CN=Sales → Sales).
  virtual void FillInternalList(const std::vector<std::string>& pRow);

  std::string fFilter;
  std::string fDomain;
};

// The groups a user belongs to, its primary group included.
class TUserGroupsEnumerator : public TBaseGroupsEnumerator {
public:
  // "DOMAIN\user" without a domain searches that domain. EArgumentException "Invalid username
  // format" for a name that is not safe inside a directory filter.
  static Ref<TUserGroupsEnumerator> CreateEnumerator(const std::string& pUserName, const std::string& pDomain);
  TUserGroupsEnumerator(const std::string& pUserName, const std::string& pDomain);
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions&);

  // The account name of the user's primary group; empty when it cannot be found.
  std::string GetPrimaryGroupName();

protected:
  void FillInternalList(const std::vector<std::string>& pRow) override;

private:
  std::string fUserName;
};

// The groups a group belongs to.
class TADGroupGroupsEnumerator : public TBaseGroupsEnumerator {
public:
  // EArgumentException "Invalid group name format" for a name that is not safe in a filter.
  static Ref<TADGroupGroupsEnumerator> CreateEnumerator(const std::string& pGroupName, const std::string& pDomain);
  TADGroupGroupsEnumerator(const std::string& pGroupName, const std::string& pDomain);
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions&);
};

// Every group of a domain that has a member.
class TDomainGroupEnumerator : public TBaseGroupsEnumerator {
public:
  // Without a domain, the logged-on user's.
  explicit TDomainGroupEnumerator(const std::string& pDomain = {});
  // The names of the system's group database, in its order.
  static std::vector<std::string> SystemGroupNames();
};

// For the permission conditions: the groups a directory account belongs to directly (its
// primary group included), and the groups a directory group belongs to directly. Empty when the
// computer is not joined to a domain, the directory cannot be searched, or the name could change
// the search filter. "DOMAIN\name" searches that domain.
std::vector<std::string> DirectoryGroupsOfAccount(const std::string& pAccount);
std::vector<std::string> DirectoryGroupsOfGroup(const std::string& pGroup);

} // namespace kiv
