// The access-list model: reading a descriptor into a list, writing it back in canonical order,
// comparing, deduplicating and merging lists.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Security.AccessControl.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using TType = TAccessElementType;
constexpr TType Allow = TType::aetAccessAllowed;
constexpr TType Deny = TType::aetAccessDenied;

// An object whose descriptor lives in memory; writes are recorded.
class TMemorySecurity : public TObjectWithSecurity {
public:
  TSecurityDescriptor Stored;
  std::vector<TSecurityDescriptor> Written;
  uint32_t ReadError = 0;

  void SetOwner(const void* pSID) override { Stored.Owner = TSidValue(pSID); }
  void SetOwnerName(std::string_view) override {}
  void SetGroupSID(const void* pSID) override { Stored.Group = TSidValue(pSID); }
  void SetGroupName(std::string_view) override {}

protected:
  void ReadSecurityDescriptor(uint32_t, std::unique_ptr<TSecurityDescriptor>& pDescriptor) override {
    if (ReadError) throw EOSError::CreateWithPath(ReadError, {});
    pDescriptor = std::make_unique<TSecurityDescriptor>(Stored);
  }
  void WriteSecurityDescriptor(uint32_t, const TSecurityDescriptor& pDescriptor) override {
    Written.push_back(pDescriptor);
  }
};

TSidValue User(uint32_t pUid) { return TSidValue::ForUser(pUid); }
TSidValue Group(uint32_t pGid) { return TSidValue::ForGroup(pGid); }

TEST(SecurityAclModel, ReadingKeepsOnlyAllowAndDenyEntries) {
  TMemorySecurity object;
  object.Stored.DaclPresent = true;
  object.Stored.Dacl = {
      {AceType::SystemAudit, 0, 0x1, User(1)},
      {AceType::AccessAllowed, AceFlag::ObjectInherit, 0x1200A9, User(2)},
      {AceType::AccessAllowedObject, 0, 0x1, User(3)},
      {AceType::AccessDenied, AceFlag::Inherited, 0x2, Group(4)},
  };
  TAccessControlList* list = object.AccessControlList();
  ASSERT_TRUE(list->Present());
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ((*list)[0]->AccessElementType(), Allow);
  EXPECT_EQ((*list)[0]->AccessRights(), 0x1200A9u);
  EXPECT_EQ((*list)[0]->Inheritance(), AceFlag::ObjectInherit);
  EXPECT_EQ(TSidValue((*list)[0]->SID()), User(2));
  EXPECT_EQ((*list)[1]->AccessElementType(), Deny);
  EXPECT_TRUE((*list)[1]->IsInherited());
  EXPECT_EQ(object.AccessControlList(), list); // read once
}

TEST(SecurityAclModel, NoListAndEmptyListAreBothWrittenAsAPresentEmptyList) {
  TMemorySecurity object;
  TAccessControlList* list = object.AccessControlList();
  EXPECT_FALSE(list->Present());
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ToString(), "Everyone: full");
  object.ApplyAccessControlList();
  ASSERT_EQ(object.Written.size(), 1u);
  EXPECT_TRUE(object.Written[0].DaclPresent);
  EXPECT_TRUE(object.Written[0].Dacl.empty());
  EXPECT_TRUE(list->Present());
  EXPECT_EQ(list->ToString(), "Everyone: -r-w-x");
}

TEST(SecurityAclModel, WrittenInCanonicalOrder) {
  TMemorySecurity object;
  object.Stored.DaclPresent = true;
  TAccessControlList* list = object.AccessControlList();
  constexpr TInheritance Flag = AceFlag::ContainerInherit, Inh = AceFlag::Inherited | AceFlag::ObjectInherit;
  struct {
    TType Type;
    TInheritance Flags;
    uint32_t Id;
  } entries[] = {{Allow, Inh, 1}, {Allow, 0, 2}, {Deny, Flag, 3}, {Allow, Flag, 4}, {Deny, 0, 5},
                 {Deny, Inh, 6},  {Allow, 0, 7}, {Deny, 0, 8},    {Allow, Flag, 9}, {Deny, Inh, 10}};
  for (const auto& e : entries) list->Add(e.Type, 0x1, User(e.Id).Data(), e.Flags);
  // One entry of no effective access writes nothing and must not shift flags onto its neighbours.
  list->Add(TType::aetNoEffectiveAccess, 0x1, User(11).Data(), 0);
  object.ApplyAccessControlList();
  ASSERT_EQ(object.Written.size(), 1u);
  std::vector<uint32_t> order;
  for (const TAce& ace : object.Written[0].Dacl) {
    uint32_t id = 0;
    ASSERT_TRUE(ace.Sid.IsUser(id));
    order.push_back(id);
    const auto& source = entries[id - 1];
    EXPECT_EQ(ace.Flags, source.Flags) << id;
    EXPECT_EQ(ace.Type, source.Type == Deny ? AceType::AccessDenied : AceType::AccessAllowed) << id;
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 8, 2, 7, 3, 4, 9, 6, 10, 1}));
  EXPECT_EQ((*list)[0]->SID(), list->FindSid(User(5).Data())->SID()); // the kept list is sorted too
}

TEST(SecurityAclModel, EqualityIsSymmetricAndCountsEntries) {
  TAccessControlList a, b, c, d, empty;
  for (TAccessControlList* l : {&a, &b, &c}) {
    if (l == &b) {
      l->Add(Deny, 0x2, User(2).Data(), 0);
      l->Add(Allow, 0x1, User(1).Data(), 0);
    } else {
      l->Add(Allow, 0x1, User(1).Data(), 0);
      l->Add(Deny, 0x2, User(2).Data(), 0);
    }
  }
  c.Add(Allow, 0x1, Group(3).Data(), 0);
  d.Add(Allow, 0x1, User(1).Data(), 0);
  d.Add(Allow, 0x1, User(1).Data(), 0);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_TRUE(b.Equals(&a));
  EXPECT_FALSE(a.Equals(&c));
  EXPECT_FALSE(c.Equals(&a));
  EXPECT_FALSE(empty.Equals(&a));
  EXPECT_FALSE(a.Equals(&empty));
  EXPECT_FALSE(a.Equals(&d)); // same size, but d lacks the deny entry
  EXPECT_FALSE(a.Equals(nullptr));

  // An inherited entry differs from an own one; other flags do not count.
  TAccessControlList e, f;
  e.Add(Allow, 0x1, User(1).Data(), AceFlag::ObjectInherit);
  f.Add(Allow, 0x1, User(1).Data(), AceFlag::Inherited);
  EXPECT_FALSE(e.Equals(&f));
  TAccessControlList g;
  g.Add(Allow, 0x1, User(1).Data(), 0);
  EXPECT_TRUE(e.Equals(&g));
}

TEST(SecurityAclModel, RemoveDuplicatesKeepsTheFirst) {
  TAccessControlList list;
  list.Add(Allow, 0x1, User(1).Data(), 0);
  list.Add(Allow, 0x1, User(2).Data(), 0);
  list.Add(Allow, 0x1, User(1).Data(), AceFlag::ObjectInherit);
  list.Add(Deny, 0x1, User(1).Data(), 0);
  list.RemoveDuplicates();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0]->Inheritance(), 0u);
  EXPECT_EQ(list[2]->AccessElementType(), Deny);
}

TEST(SecurityAclModel, ComparePrivileges) {
  using R = TPrivilegeRelation;
  struct {
    TType ThisType;
    uint32_t This;
    TType OtherType;
    uint32_t Other;
    R Expected;
  } cases[] = {
      {Allow, 0x3, Allow, 0x3, R::prEqual},  {Allow, 0x3, Allow, 0x1, R::prHigher},
      {Allow, 0x1, Allow, 0x3, R::prLower},  {Allow, 0x5, Allow, 0x3, R::prDifferent},
      {Deny, 0x1, Deny, 0x3, R::prHigher},   {Deny, 0x3, Deny, 0x1, R::prLower},
      {Allow, 0x1, Deny, 0x1, R::prDifferent},
  };
  TAccessControlList list;
  for (const auto& c : cases) {
    TAccessControlElement self(&list, c.ThisType, c.This, User(1).Data(), 0);
    TAccessControlElement other(&list, c.OtherType, c.Other, User(1).Data(), 0);
    EXPECT_EQ(self.ComparePrivileges(&other), c.Expected) << c.This << " vs " << c.Other;
  }
}

// The rights of one SID in a list: allowed, denied.
std::pair<uint32_t, uint32_t> RightsOf(const TAccessControlList& pList, const TSidValue& pSid) {
  std::pair<uint32_t, uint32_t> r{0, 0};
  for (const auto& e : pList)
    if (TSidValue(e->SID()) == pSid) (e->AccessElementType() == Allow ? r.first : r.second) |= e->AccessRights();
  return r;
}

TEST(SecurityAclMerge, ForeignEntriesByRelation) {
  TAccessControlList own, foreign;
  own.Add(Allow, 0x1, User(1).Data(), AceFlag::Inherited);        // foreign grants more: replaced
  own.Add(Allow, 0x1 | 0x2, User(2).Data(), 0);                   // foreign grants less: kept
  own.Add(Allow, 0x1, User(3).Data(), 0);                         // a different mix: merged
  own.Add(Deny, 0x2, User(4).Data(), 0);                          // allowed beats denied
  foreign.Add(Allow, 0x1 | 0x20, User(1).Data(), AceFlag::Inherited);
  foreign.Add(Allow, 0x1, User(2).Data(), 0);
  foreign.Add(Allow, 0x2 | 0x20, User(3).Data(), 0);
  foreign.Add(Allow, 0x2, User(4).Data(), 0);
  foreign.Add(Deny, 0x20, User(5).Data(), AceFlag::ObjectInherit); // new account
  int foreignCount = foreign.Count();

  own.MergeInto(&foreign);
  EXPECT_EQ(foreign.Count(), foreignCount); // the foreign list is only read
  EXPECT_EQ(RightsOf(own, User(1)), std::make_pair(0x21u, 0u));
  EXPECT_EQ(own.FindSid(User(1).Data())->Inheritance(), 0u);
  EXPECT_EQ(RightsOf(own, User(2)), std::make_pair(0x3u, 0u));
  EXPECT_EQ(RightsOf(own, User(3)), std::make_pair(0x23u, 0u));
  EXPECT_EQ(RightsOf(own, User(4)), std::make_pair(0x2u, 0u));
  EXPECT_EQ(RightsOf(own, User(5)), std::make_pair(0u, 0x20u));
  EXPECT_EQ(own.FindSid(User(5).Data())->Inheritance(), 0u);
  EXPECT_EQ(own.Count(), 5);
}

TEST(SecurityAclMerge, UserAndGroupOfTheSameNameStaySeparate) {
  if (!getpwuid(0) || !getgrgid(0)) GTEST_SKIP();
  TAccessControlList own, foreign;
  own.Add(Allow, 0x1 | 0x2, User(0).Data(), 0);
  foreign.Add(Allow, 0x1, Group(0).Data(), 0);
  ASSERT_EQ(own[0]->LogonName().Name, foreign[0]->LogonName().Name); // both "root"
  own.MergeInto(&foreign);
  EXPECT_EQ(RightsOf(own, Group(0)), std::make_pair(0x1u, 0u));
  EXPECT_EQ(RightsOf(own, User(0)), std::make_pair(0x3u, 0u));
}

TEST(SecurityAclMerge, UserPermissionMergesAndCleansUp) {
  TAccessControlList own, other;
  own.Add(Allow, 0x1, User(1).Data(), 0);
  own.Add(Deny, 0x2 | 0x20, User(1).Data(), 0);
  other.Add(Allow, 0x2, User(1).Data(), 0);
  TUserPermission mine(&own, User(1).Data());
  TUserPermission theirs(&other, User(1).Data());
  EXPECT_EQ(mine.AllowedPermissions(), 0x1u);
  EXPECT_EQ(mine.DeniedPermissions(), 0x22u);
  EXPECT_EQ(theirs.DeniedPermissions(), 0u);
  EXPECT_EQ(other.Count(), 1); // reading created nothing
  mine.Merge(&theirs);
  EXPECT_EQ(RightsOf(own, User(1)), std::make_pair(0x3u, 0x20u));

  TAccessControlList solo;
  solo.Add(Deny, 0x2, User(1).Data(), 0);
  TUserPermission p(&solo, User(1).Data());
  p.SetAllowedPermissions(0x2);
  p.Merge(&theirs);
  ASSERT_EQ(solo.Count(), 1); // the emptied deny entry is gone
  EXPECT_EQ(solo[0]->AccessElementType(), Allow);
  p.SetDeniedPermissions(0x2 | 0x4);
  EXPECT_EQ(p.DeniedPermissions(), 0x4u);
  EXPECT_THROW(TUserPermission(nullptr, User(1).Data()), EArgumentNilException);
}

TEST(SecurityAclModel, ObjectsCompareAndReportReadErrors) {
  TMemorySecurity a, b;
  for (TMemorySecurity* o : {&a, &b}) {
    o->Stored = TSecurityDescriptor{User(1), Group(1), true, {{AceType::AccessAllowed, 0, 0x1, User(1)}}};
  }
  EXPECT_TRUE(a.Equals(&b));
  b.SetGroupSID(Group(2).Data());
  TMemorySecurity c;
  c.Stored = b.Stored;
  EXPECT_FALSE(a.Equals(&c));
  EXPECT_FALSE(a.Equals(nullptr));

  TSecurityAttributes* attributes = nullptr;
  EXPECT_TRUE(a.GetSecurityAttributes(attributes));
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->Length, sizeof(TSecurityAttributes));
  EXPECT_TRUE(attributes->InheritHandle);
  ASSERT_NE(attributes->SecurityDescriptor, nullptr);
  EXPECT_EQ(attributes->SecurityDescriptor->Dacl.size(), 1u);
  TSecurity::FreeMemForSecurityObject(attributes);

  TMemorySecurity broken;
  broken.ReadError = 5;
  EXPECT_EQ(broken.ToString(TAclInheritance::aiAll, {}), "Permission denied");
  EXPECT_FALSE(broken.GetSecurityAttributes(attributes));
  TSecurity::FreeMemForSecurityObject(attributes);
  EXPECT_THROW(broken.AccessControlList(), EOSError);
}

TEST(SecurityAclModel, SettingAListCopiesAndWritesIt) {
  TMemorySecurity target;
  target.Stored = TSecurityDescriptor{User(1), Group(1), true, {{AceType::AccessAllowed, 0, 0x1, User(9)}}};
  TAccessControlList source;
  source.Add(Allow, 0x3, User(2).Data(), AceFlag::ObjectInherit);
  target.SetAccessControlList(&source);
  ASSERT_EQ(target.Written.size(), 1u);
  EXPECT_EQ(target.Written[0].Dacl, (std::vector<TAce>{{AceType::AccessAllowed, AceFlag::ObjectInherit, 0x3, User(2)}}));
  EXPECT_EQ(target.AccessControlList()->Count(), 1);
  EXPECT_NE(target.AccessControlList()->begin()->get(), source.begin()->get());
  target.SetAccessControlList(target.AccessControlList()); // its own list: nothing to do
  EXPECT_EQ(target.Written.size(), 1u);
}

} // namespace
} // namespace kiv
