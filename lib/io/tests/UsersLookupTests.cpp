// Accounts behind SIDs and SIDs behind account names, the process-wide caches and account details.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Security.User.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/io/tests/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace kiv {
namespace {

using testing::GidOf;
using testing::UidOf;

// Replaces the account databases for one test.
class TAccountQueryScope {
public:
  // The query is process-wide, so the destructor sets nullptr again even when an assertion leaves
  // the test early. Scopes do not nest: the end of an inner one removes the outer query as well
  // instead of restoring it. A callback that captures locals by reference needs its scope declared
  // after them, so that it is removed before they go out of scope.
  explicit TAccountQueryScope(TSID2Username::TAccountQuery pQuery) { TSID2Username::SetAccountQuery(std::move(pQuery)); }
  ~TAccountQueryScope() { TSID2Username::SetAccountQuery(nullptr); }
};

TEST(UsersAccounts, NamesOfUsersGroupsAndWellKnownSids) {
  struct {
    TSidValue Sid;
    const char* Name;
    const char* Domain;
    bool IsGroup;
  } cases[] = {
      {TSidValue::ForUser(0), "root", "Unix User", false},
      {TSidValue::ForGroup(0), "root", "Unix Group", true},
      {WellKnownSid::World(), "Everyone", "", true},
      {WellKnownSid::LocalSystem(), "SYSTEM", "NT AUTHORITY", true},
      {WellKnownSid::Administrators(), "Administrators", "BUILTIN", true},
      {WellKnownSid::CreatorOwner(), "CREATOR OWNER", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sid.ToString());
    // The direct lookup must report error 0. The cached lookup then has to give the same record,
    // although it is passed a path on a share where this call passes an empty argument.
    TLogonName n = TSID2Username::GetUserNameFromSystem(c.Sid.Data(), {});
    EXPECT_EQ(GetLastOSError(), 0u);
    EXPECT_EQ(n, (TLogonName{c.Name, c.Domain, c.IsGroup}));
    EXPECT_EQ(TSID2Username::GetLogonNameFromCache(c.Sid.Data(), "\\\\server\\share\\file"), n);
  }
}

TEST(UsersAccounts, UnmappedAndInvalidSidsShowTheirText) {
  // The lookup reports 1332 for a SID without an account and still fills the record: the SID's
  // text becomes the name and the domain stays empty, so a caller has something to show.
  TSidValue unknown = TSidValue::Create(5, {21, 11, 22, 33, 1001});
  TLogonName n = TSID2Username::GetUserNameFromSystem(unknown.Data(), {});
  EXPECT_EQ(GetLastOSError(), 1332u);
  EXPECT_EQ(n, (TLogonName{"S-1-5-21-11-22-33-1001", "", false}));

  // A uid without an account: the owner of files of a deleted user.
  uint32_t uid = 3999123;
  // The expectations hold only where this uid has no account, so that is asserted first. The uid
  // becomes the last part of S-1-22-1-3999123.
  ASSERT_EQ(getpwuid(uid), nullptr);
  EXPECT_EQ(TSID2Username::GetLogonNameForUid(uid).Name, "S-1-22-1-3999123");
  EXPECT_EQ(GetLastOSError(), 1332u);

  // A null SID is answered in two ways: the system lookup returns an empty name with error 87,
  // while the cached lookup and SidToUserName throw.
  EXPECT_EQ(TSID2Username::GetUserNameFromSystem(nullptr, {}).Name, "");
  EXPECT_EQ(GetLastOSError(), 87u);
  try {
    TSID2Username::GetUserNameFromCache(nullptr, {});
    FAIL() << "no exception";
  } catch (EArgumentNilException& e) {
    EXPECT_EQ(e.Message(), "The given SID must not be nil.");
  }
  EXPECT_THROW(SidToUserName(nullptr), EArgumentNilException);
}

TEST(UsersAccounts, CacheKeepsAnswersButAsksAgainAfterErrors) {
  std::atomic<int> calls{0};
  uint32_t answer = 1117;
  // The lambda reads the answer by reference, so assigning the variable between lookups changes
  // what the next query reports. It fills in a name only for 0.
  TAccountQueryScope scope([&](const TSidValue&, TLogonName& pName) {
    ++calls;
    if (answer == 0) pName = TLogonName{"svc", "Unix User", false};
    return answer;
  });
  TSidValue sid = TSidValue::Create(5, {21, 7, 7, 7, 4242});

  // A failed query gives the system's message text as the name and is not stored. The second
  // lookup therefore runs the query again, which brings the count to 2.
  TLogonName failed = TSID2Username::GetLogonNameFromCache(sid.Data(), {});
  EXPECT_EQ(failed.Name, SysErrorMessage(1117));
  EXPECT_EQ(GetLastOSError(), 1117u);
  TLogonName kept;
  EXPECT_FALSE(TSID2Username::GetCache()->TryGetValue(sid, kept));
  TSID2Username::GetLogonNameFromCache(sid.Data(), {});
  EXPECT_EQ(calls, 2);

  // Success is stored, so this lookup raises the count from 2 to 3 and the next one leaves it
  // there. Setting the answer back to 1117 makes a repeated query visible, because the name would
  // then be the error text and not "svc".
  answer = 0;
  EXPECT_EQ(TSID2Username::GetLogonNameFromCache(sid.Data(), {}).Name, "svc");
  answer = 1117;
  SetLastOSError(5);
  EXPECT_EQ(TSID2Username::GetLogonNameFromCache(sid.Data(), {}).Name, "svc");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(GetLastOSError(), 5u); // a hit leaves the last error alone
  EXPECT_EQ(TSID2Username::GetUserNameFromCache(sid.Data(), {}), "svc");

  // An unmapped SID is an answer too, and is kept.
  TSidValue gone = TSidValue::Create(5, {21, 7, 7, 7, 4243});
  // This SID is new to the cache: the first lookup raises the count from 3 to 4 and the second is
  // served without a query.
  answer = 1332;
  EXPECT_EQ(TSID2Username::GetLogonNameFromCache(gone.Data(), {}).Name, gone.ToString());
  EXPECT_EQ(TSID2Username::GetLogonNameFromCache(gone.Data(), {}).Name, gone.ToString());
  EXPECT_EQ(calls, 4);
}

TEST(UsersAccounts, SidsOfAccountNames) {
  struct {
    const char* Name;
    std::string Sid;
  } cases[] = {
      {"root", "S-1-22-1-0"},
      {"Unix User\\root", "S-1-22-1-0"},
      {"Unix Group\\root", "S-1-22-2-0"},
      {"Everyone", "S-1-1-0"},
      {"BUILTIN\\Administrators", "S-1-5-32-544"},
      {"trustedINSTALLER", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      {"S-1-5-32-999", "S-1-5-32-999"},
  };
  // A bare "root" gives the user's SID although a group has the same name, and the group needs its
  // domain in front. Case does not matter, as "trustedINSTALLER" shows, and text that already is a
  // SID is taken as one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PSid sid = nullptr;
    TSID2Username::LookupSidForUserName(sid, c.Name);
    EXPECT_EQ(SidToString(sid), c.Sid);
    // The SID returned through the pointer belongs to the caller and is released here. The string
    // variant below leaves nothing to release.
    TSecurity::FreeMemForSecurityObject(sid);
    EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(c.Name), c.Sid);
  }
  // "OtherDomain\\root" fails because the domain counts even when the name exists, and "S-1-x-kiv"
  // only begins like a SID. The throwing variant leaves the pointer null, so there is nothing to
  // free, while the string variant returns empty text.
  for (const char* unknown : {"no-such-account-kiv", "OtherDomain\\root", "S-1-x-kiv", ""}) {
    SCOPED_TRACE(unknown);
    PSid sid = nullptr;
    EXPECT_THROW(TSID2Username::LookupSidForUserName(sid, unknown), EOSError);
    EXPECT_EQ(sid, nullptr);
    EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername(unknown), "");
  }
}

TEST(UsersAccounts, GroupWithoutUserOfThatName) {
  auto gid = GidOf("nogroup");
  // A user of the same name would win over the group, so the test needs a system where only the
  // group exists. The bare name then falls through to S-1-22-2 followed by the gid.
  if (!gid || UidOf("nogroup")) GTEST_SKIP() << "no group without a user of the same name";
  EXPECT_EQ(TSID2Username::GetSidAsStringFromUsername("nogroup"), "S-1-22-2-" + std::to_string(*gid));
}

TEST(UsersAccounts, NameLookupCachesTheAccountsOwnName) {
  auto uid = UidOf("bin");
  if (!uid) GTEST_SKIP() << "no account bin";
  PSid sid = nullptr;
  TSID2Username::LookupSidForUserName(sid, "Unix User\\bin");
  // The owner column must still show the plain name, whichever form was asked for.
  EXPECT_EQ(TSID2Username::GetLogonNameFromCache(sid, {}), (TLogonName{"bin", "Unix User", false}));
  // One lookup by the qualified name makes both spellings of the user known. The group's spelling
  // must give an empty SID and not that of the user.
  EXPECT_EQ(TSID2Username::GetSidForUserNameFromCache("bin"), TSidValue(sid));
  EXPECT_EQ(TSID2Username::GetSidForUserNameFromCache("Unix User\\bin"), TSidValue(sid));
  EXPECT_TRUE(TSID2Username::GetSidForUserNameFromCache("Unix Group\\bin").IsEmpty());
  TSecurity::FreeMemForSecurityObject(sid);
}

TEST(UsersDetails, FullNamesCommentsAndTheLoggedOnUser) {
  passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  // getpwuid returns a pointer to storage that later account calls may overwrite, so the fields
  // are copied before TUser is used.
  std::string name = self->pw_name;
  std::string gecos = self->pw_gecos ? self->pw_gecos : "";
  // The full name ends at the first comma: "Test User,Room 4" gives "Test User". Without a comma,
  // find returns npos and substr keeps the whole text.
  std::string full = gecos.substr(0, gecos.find(','));
  EXPECT_EQ(TUser::GetLoggedOnUser(), name);
  EXPECT_EQ(TUser::GetLoggedOnUserDomainName(), "Unix User");
  // An empty full name makes GetUserFullName return the text it was given, domain included,
  // whereas GetUserExtendedInfo returns the empty field.
  EXPECT_EQ(TUser::GetUserFullName(name), full.empty() ? name : full);
  EXPECT_EQ(TUser::GetUserFullName("Unix User\\" + name), full.empty() ? "Unix User\\" + name : full);
  EXPECT_EQ(TUser::GetUserExtendedInfo(name, TExtendedUserInfo::uiFullName), full);
  // Groups have no details, even when a user has the same name.
  EXPECT_EQ(TUser::GetUserFullName("Unix Group\\" + name), "Unix Group\\" + name);

  TUserInfoRecord info;
  EXPECT_FALSE(TUser::GetUserInfoFromSystem("no-such-account-kiv", info));
  EXPECT_EQ(GetLastOSError(), 2221u);
  EXPECT_EQ(TUser::GetUserFullName("no-such-account-kiv"), "no-such-account-kiv");
  EXPECT_EQ(TUser::GetUserComment("no-such-account-kiv"), "");
  // GetUserExtendedInfo expects the bare name. The qualified form, which GetUserFullName accepts,
  // gives empty text and 2221 here.
  EXPECT_EQ(TUser::GetUserExtendedInfo("Unix User\\" + name, TExtendedUserInfo::uiFullName), "");
  EXPECT_EQ(GetLastOSError(), 2221u);
  EXPECT_THROW(TUser::GetUserExtendedInfo(name, static_cast<TExtendedUserInfo>(5)), EInvalidArgumentValue);

  TUserInfoRecord cached;
  // A name without an account is kept in the user cache too, so finding an entry there does not
  // mean that the account exists.
  EXPECT_TRUE(TUser::GetUserCache()->TryGetValue("no-such-account-kiv", cached));
}

} // namespace
} // namespace kiv
