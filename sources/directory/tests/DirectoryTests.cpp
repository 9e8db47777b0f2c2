// The directory enumerators against a slapd of the test's own on loopback: users, the groups of a
// user with the primary group, the nesting of groups, page-sized result sets, and what happens
// when the computer is not joined or the directory cannot be reached.
#include "testsupport/Kiv.Test.LdapServer.h"

#include "sources/directory/Kiv.Directory.Ldap.h"
#include "sources/directory/Kiv.Enumerators.ActiveDirectory.h"
#include "lib/io/Kiv.Network.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace kiv;
using kiv::ldap_test::TJoinedComputer;
using kiv::ldap_test::TLdapServer;

namespace {

std::string Entries() {
  std::string ldif;
  // Each text already ends in a line break, so the one added here makes the blank line that
  // separates LDIF records.
  auto add = [&](const std::string& pText) { ldif += pText + "\n"; };
  add("dn: cn=Staff,dc=kiv,dc=test\nobjectClass: group\ncn: Staff\nsAMAccountName: Staff\n");
  add("dn: cn=Sales,dc=kiv,dc=test\nobjectClass: group\ncn: Sales\nsAMAccountName: Sales\n"
      "memberOf: CN=Staff,DC=kiv,DC=test\n");
  add("dn: cn=Admins,dc=kiv,dc=test\nobjectClass: group\ncn: Admins\nsAMAccountName: Admins\n"
      "memberOf: CN=Staff,DC=kiv,DC=test\n");
  // Shares the domain part of its SID with alice and ends in her primaryGroupID, 513. No memberOf
  // value names it, so the primary group lookup is the one way to find it.
  add("dn: cn=Domain Users,dc=kiv,dc=test\nobjectClass: group\ncn: Domain Users\nsAMAccountName: Domain Users\n"
      "objectSid: S-1-5-21-10-20-30-513\n");
  add("dn: cn=alice,dc=kiv,dc=test\nobjectClass: user\ncn: alice\nsAMAccountName: alice\n"
      "memberOf: CN=Sales,DC=kiv,DC=test\nmemberOf: CN=Admins,DC=kiv,DC=test\n"
      "primaryGroupID: 513\nobjectSid: S-1-5-21-10-20-30-1104\n");
  // The two bobs have account names that differ in case alone, to show that a domain listing keeps
  // one of them.
  add("dn: cn=bob one,dc=kiv,dc=test\nobjectClass: user\ncn: bob one\nsAMAccountName: bob\n");
  add("dn: cn=bob two,dc=kiv,dc=test\nobjectClass: user\ncn: bob two\nsAMAccountName: Bob\n");
  // Has no sAMAccountName, so the user listing must pass over this entry although the filter
  // matches its class.
  add("dn: cn=carol,dc=kiv,dc=test\nobjectClass: person\ncn: carol\nsn: c\n");
  add("dn: cn=WS01,dc=kiv,dc=test\nobjectClass: computer\ncn: WS01\nsAMAccountName: WS01$\n");
  // More users than one page of results holds.
  for (int i = 0; i < 150; ++i) {
    char name[16];
    // Counts down from user149 to user000, so a listing in the order of insertion would fail the
    // test of sorting.
    std::snprintf(name, sizeof name, "user%03d", 149 - i);
    add(std::string("dn: cn=") + name + ",dc=kiv,dc=test\nobjectClass: user\ncn: " + name + "\nsAMAccountName: " + name + "\n");
  }
  return ldif;
}

// Counts the searches that reach the directory.
std::atomic<int> gSearches{0};
class TCountingSearch : public TLdapDirectorySearch {
public:
  std::vector<std::vector<std::string>> Search(const std::string& pBasePath, const std::string& pFilter,
                                               const std::string& pAttributes) override {
    // Counted before the call, so a search that then throws is included.
    ++gSearches;
    return TLdapDirectorySearch::Search(pBasePath, pFilter, pAttributes);
  }
};

// Leaves the enumerator at its end; a test that wants to walk it again has to call Reset() first.
std::vector<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
  std::vector<std::string> names;
  while (pEnumerator.Next()) names.push_back(pEnumerator.GetObjectName());
  return names;
}

// One server serves the whole suite, while the network state, directory settings, search factory
// and counter are set anew for each test.
class DirectoryTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gServer = new TLdapServer(Entries()); }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    // A server that cannot run makes the test fail rather than be skipped. FAIL() returns from
    // SetUp(), and googletest then leaves out the test body.
    if (!gServer->SkipReason().empty()) FAIL() << gServer->SkipReason();
    fPrevious = GetNetworkManagement();
    // Wraps the real network management so that the computer appears joined; without this the
    // queries would return before searching. The caches are reset after the swap so that an
    // earlier answer is not used again.
    SetNetworkManagement(Make<TJoinedComputer>(fPrevious));
    TNetwork::ResetCaches();
    TDirectoryServerSettings settings;
    settings.Uri = gServer->Uri();
    // Replaces the default of StartTLS, so the loopback server needs no certificate.
    settings.Transport = TDirectoryTransport::Plain;
    TDirectoryServerSettings::Set(settings);
    TBaseADSISearchEnumerator::SetSearchFactory([] { return Ref<IDirectorySearch>(Make<TCountingSearch>()); });
    gSearches = 0;
  }
  // The settings are global to the process, so each is put back: an empty factory means the normal
  // LDAP search again, and the network caches are dropped once more.
  void TearDown() override {
    TBaseADSISearchEnumerator::SetSearchFactory(nullptr);
    TDirectoryServerSettings::Set({});
    SetNetworkManagement(fPrevious);
    TNetwork::ResetCaches();
  }
  static inline TLdapServer* gServer = nullptr;
  Ref<INetworkManagement> fPrevious;
};

TEST_F(DirectoryTest, UsersComeSortedOnceWithoutComputerAccountsAcrossResultPages) {
  TDomainUserEnumerator users("kiv.test");
  std::vector<std::string> names = Names(users);
  ASSERT_EQ(names.size(), 152u) << "150 generated users, alice and one of the two bobs";
  EXPECT_EQ(names[0], "alice");
  // The spelling that arrives first is kept, and the order in which the server returns the two is
  // not fixed.
  EXPECT_TRUE(names[1] == "bob" || names[1] == "Bob") << names[1];
  EXPECT_EQ(names[2], "user000");
  EXPECT_EQ(names.back(), "user149");
  for (const std::string& name : names) EXPECT_NE(name.back(), '$') << name;
  EXPECT_EQ(users.GetEnumeratedPath(), "LDAP://kiv.test");
  EXPECT_EQ(users.GetAttributes().Value, 0u);
  EXPECT_FALSE(users.GetChildHierarchicalEnumerator());
  // Listed again from the names already found.
  users.Reset(KeepCurrentFlags);
  EXPECT_EQ(Names(users), names);
  // The 150 and more users take several pages of 100, but paging happens inside one Search() call,
  // and Reset() adds none.
  EXPECT_EQ(gSearches.load(), 1);
}

TEST_F(DirectoryTest, AccountsAreTheSystemsUsersAndTheDomainsSortedOnce) {
  const std::vector<std::string> system = TUserAccountEnumerator::SystemUserNames();
  ASSERT_FALSE(system.empty());
  EXPECT_NE(std::find(system.begin(), system.end(), "root"), system.end());
  TUserAccountEnumerator accounts("kiv.test", 10000);
  std::vector<std::string> names = Names(accounts);
  for (const std::string& name : system) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  EXPECT_EQ(std::count(names.begin(), names.end(), "alice"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "user149"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "WS01$"), 0);
  // Compares without case, so two accounts that differ in case alone may stand side by side in
  // either order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return LowerCaseText(a) < LowerCaseText(b);
  }));
  // Not joined: the system's users alone.
  SetNetworkManagement(fPrevious);
  TNetwork::ResetCaches();
  // The computer running the test may really belong to a domain, so this part runs just when it
  // does not.
  if (!TNetwork::IsPartOfDomain("")) {
    TUserAccountEnumerator local("kiv.test", 10000);
    std::vector<std::string> localNames = Names(local);
    // The set removes names that the user database lists twice, as the enumerator does.
    EXPECT_EQ(localNames.size(), std::set<std::string>(system.begin(), system.end()).size());
    EXPECT_EQ(std::count(localNames.begin(), localNames.end(), "alice"), 0);
  }
}

TEST_F(DirectoryTest, TheGroupsOfAUserIncludeItsPrimaryGroupAndNestLikeFolders) {
  for (const char* user : {"alice", "kiv.test\\alice"}) {
    SCOPED_TRACE(user);
    // The first letter picks the form of the call: "alice" gets the domain as an argument, while
    // "kiv.test\alice" gets an empty one and has to be split.
    Ref<TUserGroupsEnumerator> groups = TUserGroupsEnumerator::CreateEnumerator(user, user[0] == 'a' ? "kiv.test" : "");
    EXPECT_EQ(Names(*groups), (std::vector<std::string>{"Admins", "Domain Users", "Sales"}));
  }
  Ref<TUserGroupsEnumerator> groups = TUserGroupsEnumerator::CreateEnumerator("alice", "kiv.test");
  // The list is sorted, so the first name is "Admins", and the child opened below lists the groups
  // that Admins belongs to.
  ASSERT_TRUE(groups->Next());
  EXPECT_EQ(groups->GetAttributes().Value, 16u);
  // Admins belongs to Staff, which belongs to nothing.
  Ref<IHierarchicalEnumerator> parents = groups->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(parents);
  EXPECT_EQ(Names(*parents), std::vector<std::string>{"Staff"});
  parents->Reset(KeepCurrentFlags);
  ASSERT_TRUE(parents->Next());
  // Staff has no memberOf value, so the child exists but lists nothing.
  EXPECT_EQ(Names(*parents->GetChildHierarchicalEnumerator()), std::vector<std::string>{});
  // A group whose name cannot be searched for has no child.
  TDomainGroupEnumerator all("kiv.test");
  // "Domain Users" is absent because this listing reads memberOf values alone and does not look up
  // primary groups.
  EXPECT_EQ(Names(all), (std::vector<std::string>{"Admins", "Sales", "Staff"})) << "the groups that have members";
}

TEST_F(DirectoryTest, NamesThatWouldChangeTheFilterAreRefused) {
  for (const char* name : {"", "a*", "a(b", "x)(cn=*", "a|b", "a&b", "[x]"}) {
    SCOPED_TRACE(name);
    try {
      TUserGroupsEnumerator::CreateEnumerator(name, "kiv.test");
      ADD_FAILURE() << "accepted";
    } catch (const EArgumentException& e) {
      EXPECT_STREQ(e.what(), "Invalid username format");
    }
    try {
      TADGroupGroupsEnumerator::CreateEnumerator(name, "kiv.test");
      ADD_FAILURE() << "accepted";
    } catch (const EArgumentException& e) {
      EXPECT_STREQ(e.what(), "Invalid group name format");
    }
  }
  // The names are refused when the enumerator is created, before anything is sent to the
  // directory.
  EXPECT_EQ(gSearches.load(), 0);
}

TEST_F(DirectoryTest, NothingIsListedWhenNotJoinedOrWhenTheDirectoryCannotBeReached) {
  SetNetworkManagement(fPrevious);
  TNetwork::ResetCaches();
  if (!TNetwork::IsPartOfDomain("")) {
    TDomainUserEnumerator users("kiv.test");
    EXPECT_FALSE(users.Next());
    EXPECT_FALSE(TUserGroupsEnumerator::CreateEnumerator("alice", "kiv.test")->Next());
    EXPECT_EQ(gSearches.load(), 0);
  }
  // Joined again, since otherwise the queries would end at the domain check and the connection
  // error would not be reached.
  SetNetworkManagement(Make<TJoinedComputer>(fPrevious));
  TNetwork::ResetCaches();
  // A directory that does not answer, with a test-only sign-in: logged and empty, or raised
  // when asked, and the password is in no message.
  TDirectoryServerSettings settings;
  settings.Uri = "ldap://127.0.0.1:" + std::to_string(ldap_test::FreeLoopbackPort());
  settings.Transport = TDirectoryTransport::Plain;
  settings.BindDN = "cn=reader,dc=kiv,dc=test";
  // The process id makes the password distinctive, so finding it in a message could hardly be
  // chance.
  settings.Password = "pw-" + std::to_string(::getpid()) + "-only-for-this-test";
  settings.TimeOut = 2000;
  TDirectoryServerSettings::Set(settings);
  TDomainUserEnumerator users("kiv.test");
  // Without the raise flag the connection error is logged and the listing is just empty.
  EXPECT_FALSE(users.Next());
  TDomainUserEnumerator raising("kiv.test");
  raising.SetRaiseADSIException(true);
  try {
    raising.Next();
    ADD_FAILURE() << "no error";
  } catch (const EADSISearchException& e) {
    EXPECT_EQ(std::string(e.what()).find(settings.Password), std::string::npos) << e.what();
    // The message has to name the server, which also shows that the error comes from this
    // connection attempt.
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

} // namespace
