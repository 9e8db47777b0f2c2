// Permission conditions: whether the access list of an item allows or denies rights to an
// account, directly or through the groups it belongs to, or whether the account effectively has
// no access; and the filter-bar condition on the columns of a permission comparison.
#pragma once

#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/io/Kiv.Security.AccessControl.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

// Which groups an account belongs to. The system's user and group databases answer unless a
// test installs its own lookup.
struct TAccountGroupLookup {
  // The groups of a user, or of a group; EArgumentException for an account that is unknown.
  std::function<std::vector<std::string>(const std::string&)> GroupsOfAccount;
  // The groups a group itself belongs to.
  std::function<std::vector<std::string>(const std::string&)> GroupsOfGroup;

  static TAccountGroupLookup System();
  static TAccountGroupLookup Current();
  // An empty lookup restores the system's.
  static void SetCurrent(TAccountGroupLookup pLookup);
};

class TPermissionExpression : public TBaseExpression,
                              public virtual IPermissionsExpression,
                              public virtual ICloneable<Ref<IExpression>> {
public:
  TPermissionExpression() = default;
  TPermissionExpression(const TPermissionSetting& pSetting, TAccessElementTypes pAccessTypes,
                        bool pIncludeParentGroups);

  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  // Collects the groups of the account once, on the first match.
  void Initialize();
  int32_t GetCost() override { return 30; }
  Ref<IExpression> Clone() override;
  // The setting, the access types and the group flag as well, so that an edited condition
  // counts as a change.
  bool Equals(const Ref<IExpression>& pExpression) override;
  std::string ToString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;
  std::string ToGoogleDriveQuery() override { return {}; }

  const TPermissionSetting& GetValue() const noexcept { return fValue; }
  TAccessElementTypes GetAccessTypes() const noexcept { return fAccessTypes; }
  bool GetIncludeParentGroups() const noexcept { return fIncludeParentGroups; }
  // The requested rights with the generic rights replaced by the specific ones they stand for.
  static TAccessRights PrepareRightsForMatching(TAccessRights pRights);

  static void DeclareProperties(TRttiClassBuilder<TPermissionExpression>& c);

private:
  bool MatchesUser(const std::string& pAccountName);
  bool MatchesInheritance(const TAccessControlElement& pElement) const;
  bool MatchesAccessType(const TAccessControlElement& pElement) const;
  bool IsParentGroup(const std::string& pName) const;
  std::string GetMatchText(const std::string& pAccountName);
  void AddParentGroups(const TAccountGroupLookup& pLookup, const std::string& pGroup,
                       std::vector<std::string>& pGroups);

  TPermissionSetting fValue;
  TAccessElementTypes fAccessTypes;
  bool fIncludeParentGroups = false;
  std::vector<std::string> fParentGroups;
  TSlimReaderWriterLock fInitializationLock;
  std::atomic<bool> fInitialized{false};
};

// The filter bar's condition on "User/Group", "Permission added" or "Permission removed": the
// column's text contains the value, as any text condition decides.
class TPermissionChangeExpression : public TStringExpression {
public:
  using TStringExpression::TStringExpression;
  Ref<IExpression> Clone() override;
};

} // namespace kiv
