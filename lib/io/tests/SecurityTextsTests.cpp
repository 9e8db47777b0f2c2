// Permission texts: rights, consolidated rights of an account, list texts and permission settings.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Security.AccessControl.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <string>

namespace kiv {
namespace {

using TType = TAccessElementType;
constexpr TType TextsAllow = TType::aetAccessAllowed;
constexpr TType TextsDeny = TType::aetAccessDenied;
constexpr uint32_t R = AccessMask::ReadData, W = AccessMask::WriteData, X = AccessMask::Execute;

// The denied letters come first with a minus, then the allowed ones with a plus. A right in both
// masks shows only as denied: FileAllAccess with W denied gives "-w+r+x", not "full".
TEST(SecurityTexts, RightsAndFullAccess) {
  struct {
    uint32_t Allowed;
    uint32_t Denied;
    const char* Text;
  } cases[] = {
      {R | X, W, "-w+r+x"},
      {R, 0, "+r"},
      {AccessMask::Delete | AccessMask::ReadControl, 0, ""},
      {AccessMask::FileAllAccess, 0, "full"},
      {AccessMask::GenericAll, 0, "full"},
      {AccessMask::GenericAll | R, 0, "+r"}, // not full access, and only r, w and x are shown
      {AccessMask::FileAllAccess, W, "-w+r+x"},
      {0, R | W | X, "-r-w-x"},
      {AccessMask::GenericRead, 0, ""},
  };
  // The two masks, printed in decimal, tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(TConsolidatedAccessControlRight(c.Allowed, c.Denied).ToString(), c.Text) << c.Allowed << "/" << c.Denied;
  // A generic bit on top of 0x1F01FF still counts as full access, but clearing bit 0 alone
  // (0x1F01FE) does not.
  EXPECT_TRUE(IsFullAccess(0x1F01FF | AccessMask::GenericRead));
  EXPECT_FALSE(IsFullAccess(0x1F01FE));
}

// The bit form writes all 32 bits with the highest first, so 0x80000001 has a 1 at either end. It
// has no short word for full access: GenericAll is bit 28, hence three zeros before the 1.
TEST(SecurityTexts, BitVectorForm) {
  SetAclStringFormat(TAclStringFormat::BitVector);
  EXPECT_EQ(AccessRightsToText(0x80000001u, "+"), "+10000000000000000000000000000001");
  EXPECT_EQ(AccessRightsToText(0, "+"), "");
  EXPECT_EQ(TConsolidatedAccessControlRight(AccessMask::GenericAll, 0).ToString(),
            "+00010000000000000000000000000000");
  // The format is shared by the whole process, so the letter form that the other tests compare
  // with has to be set again.
  SetAclStringFormat(TAclStringFormat::UnixEnhanced);
}

// The sum depends on the order of its operands. In a + b the denial of W in b removes W from what
// a allowed, leaving R and X. In b + a the allow arrives later, so W is in both masks, and the
// text still shows it as denied.
TEST(SecurityTexts, ConsolidatedRightArithmetic) {
  TConsolidatedAccessControlRight a(R | W, 0), b(X, W);
  TConsolidatedAccessControlRight sum = a + b;
  EXPECT_EQ(sum.AccessAllowedRights, R | X);
  EXPECT_EQ(sum.AccessDeniedRights, W);
  TConsolidatedAccessControlRight later = b + a; // a later allow does not undo an earlier deny
  EXPECT_EQ(later.AccessAllowedRights, R | W | X);
  EXPECT_EQ(later.ToString(), "-w+r+x");
  a.Combine(b);
  EXPECT_EQ(a.AccessAllowedRights, sum.AccessAllowedRights);

  EXPECT_EQ(TConsolidatedAccessControlRight(R, 0).AccessElementType(), TextsAllow);
  EXPECT_EQ(TConsolidatedAccessControlRight(0, R).AccessElementType(), TextsDeny);
  // A right with both masks empty counts as denied; only a mix of allowed and denied rights has no
  // single type and throws.
  EXPECT_EQ(TConsolidatedAccessControlRight(0, 0).AccessElementType(), TextsDeny);
  EXPECT_THROW(TConsolidatedAccessControlRight(R, W).AccessElementType(), EInvalidOperation);

  TAccessControlList list;
  TAccessControlElement* none = list.Add(TType::aetNoEffectiveAccess, R, WellKnownSid::World().Data(), 0);
  // The braces matter: with round brackets the statement would declare a local pointer called
  // none, and nothing would be constructed or thrown.
  EXPECT_THROW(TConsolidatedAccessControlRight{*none}, EUnknownEnumException);
}

TEST(SecurityTexts, ListTexts) {
  TAccessControlList list;
  list.SetPresent(true);
  TSidValue world = WellKnownSid::World(), system = WellKnownSid::LocalSystem(), root = TSidValue::ForUser(0);
  list.Add(TextsAllow, R | X, world.Data(), 0);
  list.Add(TextsDeny, W, world.Data(), 0);
  list.Add(TextsAllow, AccessMask::FileAllAccess, system.Data(), AceFlag::Inherited);
  list.Add(TextsAllow, R, root.Data(), 0);
  list.Add(TextsAllow, AccessMask::Delete, TSidValue::ForUser(1).Data(), 0); // no r, w or x: not shown
  // Inherit-only entries are for new children, not for the object.
  list.Add(TextsAllow, AccessMask::FileAllAccess, root.Data(), AceFlag::InheritOnly | AceFlag::ObjectInherit);

  // Items are ordered by account name without regard to case, not in the order of adding, and the
  // two entries for Everyone merge into one. The inherit-only entry does not raise root from "+r"
  // to "full".
  EXPECT_EQ(list.ToString(), "Everyone: -w+r+x | root: +r | SYSTEM: full");
  EXPECT_EQ(list.ToString(TAclInheritance::aiAll, ", "), "Everyone: -w+r+x, root: +r, SYSTEM: full");
  EXPECT_EQ(list.ToString(TAclInheritance::aiInheritedOnly, {}), "SYSTEM: full");
  // An empty separator stands for the default " | ".
  EXPECT_EQ(list.ToString(TAclInheritance::aiNonInheritedOnly, {}), "Everyone: -w+r+x | root: +r");

  TAccessControlList own;
  own.SetPresent(true);
  own.Add(TextsAllow, R, root.Data(), 0);
  EXPECT_EQ(own.ToString(TAclInheritance::aiInheritedOnly, {}), "");

  TConsolidatedAccessControlList consolidated(&list, TAclInheritance::aiAll);
  // Everyone, SYSTEM, root and uid 1: the account left out of the text is still in the
  // consolidated list.
  EXPECT_EQ(consolidated.Count(), 4);
  TConsolidatedAccessControlRight right;
  ASSERT_TRUE(consolidated.TryGetValue("Everyone", right));
  EXPECT_EQ(right.AccessDeniedRights, W);
}

// The expected text needs uid 0 and gid 0 to share the name root. Only then do the two get a "Unix
// User\" or "Unix Group\" prefix; Everyone is unique and stays bare.
TEST(SecurityTexts, UserAndGroupOfOneNameAreToldApart) {
  if (!getpwuid(0) || !getgrgid(0)) GTEST_SKIP();
  TAccessControlList list;
  list.SetPresent(true);
  list.Add(TextsAllow, R | W, TSidValue::ForUser(0).Data(), 0);
  list.Add(TextsAllow, R, TSidValue::ForGroup(0).Data(), 0);
  list.Add(TextsAllow, R, WellKnownSid::World().Data(), 0);
  EXPECT_EQ(list.ToString(), "Everyone: +r | Unix Group\\root: +r | Unix User\\root: +r+w");
}

TEST(SecurityTexts, DisplayNames) {
  // The argument is a bit number, not a mask: 20 stands for 0x100000. Bit 9 has no name and gives
  // an empty text.
  EXPECT_EQ(TAccessRightHelper::ToString(0), "List folder / read data");
  EXPECT_EQ(TAccessRightHelper::ToString(20), "Synchronize");
  EXPECT_EQ(TAccessRightHelper::ToString(31), "Read");
  EXPECT_EQ(TAccessRightHelper::ToString(9), "");
  EXPECT_EQ(TAccessElementTypeHelper::ToString(TType::aetNoEffectiveAccess), "No effective access");
  EXPECT_EQ(TAclInheritanceHelper::ToString(TAclInheritance::aiAll), "Inherited and own");
  EXPECT_EQ(TAclInheritanceHelper::ToString(TAclInheritance::aiInheritedOnly), "Inherited only");
  try {
    TAclInheritanceHelper::ToString(static_cast<TAclInheritance>(7));
    FAIL() << "no exception";
  } catch (EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TAclInheritance: 7");
  }
  EXPECT_THROW(TAccessElementTypeHelper::ToString(static_cast<TType>(3)), EUnknownEnumException);
}

TEST(SecurityTexts, PermissionSettings) {
  // 0x1F01FF sets bits 0 to 8 and 16 to 20, which gives fourteen names, from the lowest bit up.
  EXPECT_EQ(TPermissionSetting::Create("bob", TAclInheritance::aiNonInheritedOnly, 0x1F01FF).ToString(),
            "bob: [List folder / read data, Create files / write data, Create folders / append data, "
            "Read extended attributes, Write extended attributes, Traverse folder / execute file, "
            "Delete subfolders and files, Read attributes, Write attributes, Delete, Read permissions, "
            "Change permissions, Take ownership, Synchronize] (Own only)");
  EXPECT_EQ(TPermissionSetting::Create("Everyone", TAclInheritance::aiAll, 0x80000000u).ToString(), "Everyone: [Read]");
  // A bit without a name adds an empty item once text has been collected.
  EXPECT_EQ(TPermissionSetting::Create("u", TAclInheritance::aiInheritedOnly, 0x10201).ToString(),
            "u: [List folder / read data, , Delete] (Inherited only)");
  // 0x200 is the nameless bit 9 alone. No text was collected before it, so not even an empty item
  // appears.
  EXPECT_EQ(TPermissionSetting::Create("u", TAclInheritance::aiAll, 0x200).ToString(), "u: []");
}

} // namespace
} // namespace kiv
