// SIDs and their text form, account-name records and their display formats.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Security.User.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace kiv {
namespace {

TEST(UsersSidText, RoundTripsThroughBinaryForm) {
  // The list includes the edges: "S-1-5" has no subauthority, the long text has 15, which is the
  // most a SID can hold, and 4294967295 is the largest 32-bit value. An authority that needs more
  // than 32 bits is written in hexadecimal and must come back that way.
  for (const char* text : {"S-1-0-0", "S-1-1-0", "S-1-5", "S-1-5-32-544", "S-1-22-1-0", "S-1-22-2-4294967295",
                           "S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-14", "S-1-0x123456789ABC-7"}) {
    SCOPED_TRACE(text);
    PSid sid = nullptr;
    ASSERT_TRUE(StringToSid(sid, text));
    EXPECT_TRUE(IsValidSid(sid));
    EXPECT_EQ(SidToString(sid), text);
    // The copy is a separate block with equal content, so each of the two is freed on its own.
    // FreeSidMemory also sets the variable it is given to null.
    PSid copy = DuplicateSid(sid);
    ASSERT_NE(copy, sid);
    EXPECT_TRUE(SameSid(copy, sid));
    EXPECT_EQ(TSidValue(sid).ToString(), text);
    FreeSidMemory(copy);
    EXPECT_EQ(copy, nullptr);
    FreeSidMemory(sid);
  }
}

TEST(UsersSidText, AuthorityAndCaseAreNormalised) {
  TSidValue sid;
  // A lower-case "s" and a hexadecimal authority are accepted, but the output has a capital "S"
  // and turns 0x5 into 5. Equality therefore does not depend on the spelling that was parsed.
  ASSERT_TRUE(TSidValue::TryParse("s-1-0x5-18", sid));
  EXPECT_EQ(sid.ToString(), "S-1-5-18");
  EXPECT_EQ(sid, WellKnownSid::LocalSystem());
}

TEST(UsersSidText, RejectsTextsThatAreNoSid) {
  // Some of these miss by one: 4294967296 is the first value too large for a 32-bit subauthority,
  // 281474976710656 is 2 to the power of 48 and too large for the 48-bit authority, and the last
  // text has 16 subauthorities. A trailing space is refused too.
  for (const char* text : {"", "S-1", "S-1-", "S-2-5-18", "S-1-5-", "S-1-5--1", "S-1-5-4294967296", "S-1-5-x",
                           "S-1-281474976710656", "S-1-5-18 ", "X-1-5-18",
                           "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
    SCOPED_TRACE(text);
    // The pointer starts with a bogus non-null value, so null afterwards proves that a failed
    // parse cleared it.
    PSid sid = reinterpret_cast<PSid>(1);
    EXPECT_FALSE(StringToSid(sid, text));
    EXPECT_EQ(sid, nullptr);
  }
}

TEST(UsersSidText, NilAndInvalidSids) {
  EXPECT_EQ(SidToString(nullptr), "");
  EXPECT_EQ(DuplicateSid(nullptr), nullptr);
  // Two null pointers do not count as the same SID, so a caller cannot use SameSid to test for
  // null.
  EXPECT_FALSE(SameSid(nullptr, nullptr));
  unsigned char bad[8] = {2, 0, 0, 0, 0, 0, 0, 5};
  EXPECT_FALSE(IsValidSid(bad));
  // Invalid bytes give length 0 and a null copy without an exception. Create does throw, here for
  // 16 subauthorities, one above the limit of 15.
  EXPECT_EQ(GetLengthSid(bad), 0u);
  EXPECT_EQ(DuplicateSid(bad), nullptr);
  EXPECT_THROW(TSidValue::Create(5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), EInvalidArgumentValue);
}

TEST(UsersSidText, UsersAndGroupsOfThisSystem) {
  // The same number gives two different SIDs, because users lie below S-1-22-1 and groups below
  // S-1-22-2. A uid and a gid of 1000 can therefore be told apart by SID alone.
  TSidValue user = TSidValue::ForUser(1000), group = TSidValue::ForGroup(1000);
  EXPECT_EQ(user.ToString(), "S-1-22-1-1000");
  EXPECT_EQ(group.ToString(), "S-1-22-2-1000");
  EXPECT_NE(user, group);
  EXPECT_NE(user.Hash(), group.Hash());
  uint32_t id = 0;
  EXPECT_TRUE(user.IsUser(id));
  EXPECT_EQ(id, 1000u);
  EXPECT_FALSE(user.IsGroup(id));
  EXPECT_TRUE(group.IsGroup(id));
  EXPECT_FALSE(WellKnownSid::World().IsUser(id));

  // The SID is built from the effective uid, not the real one, and the caller has to release it.
  PSid current = GetCurrentUserSid();
  EXPECT_EQ(SidToString(current), "S-1-22-1-" + std::to_string(geteuid()));
  TSecurity::FreeMemForSecurityObject(current);
}

TEST(UsersSidText, IsSid) {
  struct {
    const char* Text;
    bool Expected;
  } cases[] = {{"S-1-5", true}, {"s-1-5-18", true}, {"S-1-1-0", true}, {"S-1-", false},
               {"S-1-x", false}, {"S-12", false},   {"T-1-5", false}, {"", false}};
  // "S-12" is refused because the revision must be exactly 1 with a dash after it, while an
  // authority without subauthorities is enough.
  for (const auto& c : cases) EXPECT_EQ(TUser::IsSID(c.Text), c.Expected) << c.Text;
}

TEST(UsersSidText, MemoryOfSecurityObjects) {
  // New blocks are filled with zeros. Passing the old block as the second argument gives it up, so
  // only the pointer returned last may be freed at the end.
  auto* p = static_cast<unsigned char*>(TSecurity::AllocMemForSecurityObject(16, nullptr));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  p = static_cast<unsigned char*>(TSecurity::AllocMemForSecurityObject(32, p)); // releases the first block
  TSecurity::FreeMemForSecurityObject(p);
}

TEST(UsersLogonName, CreateSplitsAtTheFirstBackslash) {
  struct {
    const char* Text;
    const char* Domain;
    const char* Name;
  } cases[] = {{"DOM\\user", "DOM", "user"}, {"a\\b\\c", "a", "b\\c"}, {"user", "", "user"}, {"\\x", "", "x"}};
  // Later backslashes stay in the name, so "a\\b\\c" gives the domain "a" and the name "b\\c". A
  // leading backslash gives an empty domain.
  for (const auto& c : cases) {
    TLogonName n = TLogonName::Create(c.Text, true);
    EXPECT_EQ(n.Domain, c.Domain) << c.Text;
    EXPECT_EQ(n.Name, c.Name) << c.Text;
    EXPECT_TRUE(n.IsGroup);
  }
}

TEST(UsersLogonName, DisplayFormats) {
  TLogonName bare{"bob", "", false};
  TLogonName group{"root", std::string(UnixGroupDomain), true};
  EXPECT_EQ(bare.ToString(TUsernameFormat::unfUsernameOnly), "bob");
  // Without a domain no backslash is put in front of the name.
  EXPECT_EQ(bare.ToString(TUsernameFormat::unfUserAndDomainName), "bob");
  EXPECT_EQ(group.ToString(TUsernameFormat::unfUserAndDomainName), "Unix Group\\root");
  // Without a full name the full-name form is the qualified name.
  EXPECT_EQ(group.ToString(TUsernameFormat::unfFullName), "Unix Group\\root");
  EXPECT_EQ(group.ToString(TUsernameFormat::unfUserAndFullName), "root (Unix Group\\root)");
  EXPECT_EQ(group.ToString(), "root");
  EXPECT_THROW(bare.ToString(static_cast<TUsernameFormat>(9)), EUnknownEnumException);

  // The default format is process-wide and decides what ToString gives without an argument. It is
  // set back at the end because other tests expect the plain name.
  SetDefaultUsernameFormat(TUsernameFormat::unfUserAndDomainName);
  EXPECT_EQ(group.ToString(), "Unix Group\\root");
  SetDefaultUsernameFormat(TUsernameFormat::unfUsernameOnly);
}

TEST(UsersLogonName, FormatNames) {
  EXPECT_EQ(UsernameFormatToString(TUsernameFormat::unfUsernameOnly), "USERNAME");
  EXPECT_EQ(UsernameFormatToString(TUsernameFormat::unfUserAndDomainName), "DOMAIN\\USERNAME");
  EXPECT_EQ(UsernameFormatToString(TUsernameFormat::unfFullName), "FIRSTNAME LASTNAME");
  EXPECT_EQ(UsernameFormatToString(TUsernameFormat::unfUserAndFullName), "USERNAME (FIRSTNAME LASTNAME)");
  try {
    // An unknown value raises ENotImplemented here and carries its number in the message, whereas
    // ToString raises EUnknownEnumException.
    UsernameFormatToString(static_cast<TUsernameFormat>(4));
    FAIL() << "no exception";
  } catch (ENotImplemented& e) {
    EXPECT_EQ(e.Message(), "Could not find representation for enum element 4");
  }
}

TEST(UsersSidEx, ResolvesOnceAndOwnsOnlyClones) {
  TSidValue world = WellKnownSid::World();
  TSIDEx plain(const_cast<void*>(world.Data()));
  EXPECT_EQ(plain.LogonName().Name, "Everyone");
  // LogonName stores its result in the field, so the name can be read there after the first call.
  EXPECT_EQ(plain.fLogonName.Name, "Everyone");

  TSIDEx named(const_cast<void*>(world.Data()), "DOM\\kept");
  EXPECT_EQ(named.LogonName().Name, "kept"); // a name already set is not looked up
  EXPECT_EQ(named.LogonName().Domain, "DOM");

  TSIDEx clone = named.Clone();
  // The clone has memory of its own with equal content. It is the only one of the three on which
  // Free is called, and Free leaves its pointer null, which makes a second call harmless.
  EXPECT_NE(clone.fSID, named.fSID);
  EXPECT_TRUE(clone.Equals(world.Data()));
  EXPECT_EQ(clone.fLogonName, named.fLogonName);
  clone.Free();
  EXPECT_EQ(clone.fSID, nullptr);
  clone.Free(); // nothing left to release
}

} // namespace
} // namespace kiv
