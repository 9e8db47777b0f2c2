/*
 * Checks conditions on the access rights of files: which account has an entry, directly or through
 * groups, with what rights, and how the condition is printed, compared and stored. The fixture
 * writes files to a temporary folder, gives them access lists with setfacl and matches
 * TPermissionExpression objects against them. Group membership comes from the current
 * TAccountGroupLookup, a shared setting that tests replace before matching and that TearDown
 * resets. Tests that need access lists create their files first and then skip if setfacl failed.
 */
#include "expressions/tests/CondTestSupport.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "testsupport/Kiv.Test.LdapServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace kiv {
namespace {

using namespace kiv::testing;
using M = TMatchResultValue;
using T = TAccessElementType;

// Files with access lists set by setfacl; the accounts are the system's daemon, bin and the
// group users, which the group lookup of each test arranges as it needs.
class CondPermissions : public ::testing::Test {
protected:
  // The lookup outlives the test that set it, and some tests install functions that refer to their
  // own local counters. Without the reset, a later test could call a function whose counter no
  // longer exists.
  void TearDown() override { TAccountGroupLookup::SetCurrent({}); }

  // Returns an item even when setfacl fails and only notes the failure, so callers must use
  // SKIP_WITHOUT_ACLS before they rely on the entries. Empty pEntries leaves the file with its
  // plain mode.
  Ref<TCondItem> FileWithAcl(const std::string& pName, const std::string& pEntries) {
    const std::string path = fDir.Write(pName, "x");
    if (!pEntries.empty() && std::system(("setfacl -m '" + pEntries + "' '" + path + "' 2>/dev/null").c_str()) != 0)
      fAclsMissing = true;
    return FileItem(path);
  }
  // Both maps are captured by value because the lookup is called long after this function has
  // returned. An account not in the map throws, while a group not in the map simply belongs to no
  // other group.
  static void Groups(std::map<std::string, std::vector<std::string>> pOfAccount,
                     std::map<std::string, std::vector<std::string>> pOfGroup = {}) {
    TAccountGroupLookup::SetCurrent({[pOfAccount](const std::string& a) {
                                       auto it = pOfAccount.find(a);
                                       if (it == pOfAccount.end()) throw EArgumentException("unknown " + a);
                                       return it->second;
                                     },
                                     [pOfGroup](const std::string& g) {
                                       auto it = pOfGroup.find(g);
                                       return it == pOfGroup.end() ? std::vector<std::string>() : it->second;
                                     }});
  }
  // Rights of 0 demand no particular right, so an entry of the wanted kind for the account is
  // enough. Groups count only if pIncludeGroups is set.
  static Ref<TPermissionExpression> Permission(const std::string& pUser, TAccessElementTypes pTypes,
                                               TAccessRights pRights = 0, bool pIncludeGroups = false) {
    return Make<TPermissionExpression>(TPermissionSetting::Create(pUser, TAclInheritance::aiAll, pRights), pTypes,
                                       pIncludeGroups);
  }

  TCondTempDir fDir;
  // Once set it stays set for the rest of the test, so one failed setfacl call is enough to skip.
  bool fAclsMissing = false;
};

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper function it
// would leave only the helper, and the test would run on.
#define SKIP_WITHOUT_ACLS()                                                                                            \
  if (fAclsMissing) GTEST_SKIP() << "the temporary folder keeps no access lists"

TEST_F(CondPermissions, AccountsAndRights) {
  auto readable = FileWithAcl("r", "u:daemon:r");
  auto writable = FileWithAcl("w", "u:daemon:w");
  auto full = FileWithAcl("rwx", "u:daemon:rwx");
  auto none = FileWithAcl("none", "");
  SKIP_WITHOUT_ACLS();
  // Mode 0 takes every permission from owner, group and others, so not even "Anyone" with rights
  // of 0 finds an allowed entry.
  chmod(none->GetFullPath().c_str(), 0);
  // Account names ignore case, and the entry must cover all the rights asked for: GenericAll fails
  // on an r entry and holds on rwx. A w entry also satisfies WriteAttributes.
  const struct {
    const char* User;
    TAccessRights Rights;
    TCondItem* Item;
    bool Expected;
  } cases[] = {
      {"daemon", AccessMask::GenericRead, readable.Get(), true},
      {"DAEMON", AccessMask::GenericRead, readable.Get(), true},
      {"daemon", AccessMask::GenericRead, writable.Get(), false},
      {"daemon", AccessMask::WriteAttributes, writable.Get(), true},
      {"daemon", AccessMask::GenericAll, readable.Get(), false},
      {"daemon", AccessMask::GenericAll, full.Get(), true},
      {"bin", 0, readable.Get(), false},
      {"Anyone", 0, readable.Get(), true},
      {"Anyone", 0, none.Get(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerFor(*Permission(c.User, {T::aetAccessAllowed}, c.Rights), *c.Item) == M::Match, c.Expected)
        << c.User << " " << std::hex << c.Rights << " on " << c.Item->GetObjectName();
  EXPECT_EQ(Permission("daemon", {T::aetAccessAllowed})->Matches(*readable)->ToString(), "Access allowed | daemon: []");
}

TEST_F(CondPermissions, ThroughGroupsAndGroupsOfGroups) {
  auto forUsers = FileWithAcl("users", "g:users:rw");
  auto forAudio = FileWithAcl("audio", "g:daemon:r");
  SKIP_WITHOUT_ACLS();
  // daemon is in users; users is in the group daemon, which is in users again.
  Groups({{"daemon", {"users"}}}, {{"users", {"daemon"}}, {"daemon", {"users"}}});
  // The file names only the group, so without the groups flag the account daemon has no entry of
  // its own, although it is a member of users.
  EXPECT_EQ(AnswerFor(*Permission("daemon", {T::aetAccessAllowed}, 0, false), *forUsers), M::NoMatch);
  auto withGroups = Permission("daemon", {T::aetAccessAllowed}, AccessMask::GenericWrite, true);
  Ref<IMatchResult> result = withGroups->Matches(*forUsers);
  EXPECT_EQ(result->Value(), M::Match);
  // The text names the group whose entry matched, so that a reader can see why the account has
  // access.
  EXPECT_EQ(result->ToString(), withGroups->ToString() + " (as member of group: \"users\")");
  // An entry for the account itself does not name a group.
  EXPECT_EQ(withGroups->Matches(*FileWithAcl("user", "u:daemon:rw"))->ToString(), withGroups->ToString());
  // Takes two steps: the account daemon is in users, and users is in the group daemon, which has
  // the r entry. As that group leads back to users, collecting must stop at groups it has already
  // seen.
  EXPECT_EQ(AnswerFor(*Permission("daemon", {T::aetAccessAllowed}, 0, true), *forAudio), M::Match);
}

TEST_F(CondPermissions, EffectivelyDeniedAndDenied) {
  // An entry with no permissions at all is read as a denial for that account.
  auto denied = FileWithAcl("denied", "u:bin:-");
  auto allowed = FileWithAcl("allowed", "u:daemon:r");
  SKIP_WITHOUT_ACLS();
  // The accounts are listed with no groups because the lookup throws for names it does not know.
  Groups({{"bin", {}}, {"daemon", {}}, {"nobody", {}}});
  auto noAccess = [](const char* pUser) { return Permission(pUser, {T::aetNoEffectiveAccess}, 0, true); };
  Ref<IMatchResult> r = noAccess("bin")->Matches(*denied);
  EXPECT_EQ(r->Value(), M::Match);
  EXPECT_EQ(r->ToString(), "Access explicitly denied for this user or any parent group");
  EXPECT_EQ(AnswerFor(*noAccess("daemon"), *allowed), M::NoMatch);
  // nobody has no entry in this file, neither allowed nor denied. That also counts as no effective
  // access, but the text gives a different reason than for bin, which has an explicit denial.
  r = noAccess("nobody")->Matches(*allowed);
  EXPECT_EQ(r->Value(), M::Match);
  EXPECT_EQ(r->ToString(), "No \"Access allowed\" permission found for this user or any parent group");

  // The same entry answers differently by the kinds asked for. With two kinds in the set one is
  // enough, so the denial makes the last condition match.
  EXPECT_EQ(AnswerFor(*Permission("bin", {T::aetAccessDenied}), *denied), M::Match);
  EXPECT_EQ(AnswerFor(*Permission("bin", {T::aetAccessAllowed}), *denied), M::NoMatch);
  EXPECT_EQ(AnswerFor(*Permission("bin", {T::aetAccessAllowed, T::aetAccessDenied}), *denied), M::Match);
}

TEST_F(CondPermissions, UnreadableSecurityAndUnknownAccounts) {
  // A local file whose security cannot be read raises an error. The same item under the gdrive:
  // protocol answers NoMatch instead, without an exception.
  auto missing = FileItem(fDir.File("missing"));
  EXPECT_THROW(Permission("daemon", {T::aetAccessAllowed})->Matches(*missing), EOSError);
  missing->Protocol = "gdrive:";
  EXPECT_EQ(AnswerFor(*Permission("daemon", {T::aetAccessAllowed}), *missing), M::NoMatch);

  std::atomic<int> lookups{0};
  TAccountGroupLookup::SetCurrent({[&](const std::string& a) -> std::vector<std::string> {
                                     ++lookups;
                                     throw EArgumentException("unknown " + a);
                                   },
                                   [](const std::string&) { return std::vector<std::string>(); }});
  // The temporary folder itself serves as the item. Its security can be read without setfacl, so
  // this test needs no skip.
  auto own = FileItem(fDir.Path());
  auto unknown = Permission("no-such-account", {T::aetAccessAllowed}, 0, true);
  EXPECT_EQ(AnswerFor(*unknown, *own), M::NoMatch);
  EXPECT_EQ(AnswerFor(*unknown, *own), M::NoMatch);
  // The failed lookup is remembered: two matches ask for the account once, and both answer NoMatch
  // without letting the exception out.
  EXPECT_EQ(lookups, 1);
}

TEST_F(CondPermissions, GroupsAreCollectedOnceAcrossThreads) {
  auto forUsers = FileWithAcl("users", "g:users:r");
  SKIP_WITHOUT_ACLS();
  std::atomic<int> lookups{0};
  TAccountGroupLookup::SetCurrent({[&](const std::string&) {
                                     ++lookups;
                                     return std::vector<std::string>{"users"};
                                   },
                                   [](const std::string&) { return std::vector<std::string>(); }});
  // All threads share this one expression. daemon has no entry of its own here, so a thread that
  // matched before the groups were complete would get NoMatch.
  auto e = Permission("daemon", {T::aetAccessAllowed}, AccessMask::GenericRead, true);
  std::atomic<int> matches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (e->Matches(*forUsers)->Value() == M::Match) ++matches;
    });
  // The threads hold references to locals of this test, so they must end before the counters are
  // read and the locals go away.
  for (auto& t : threads) t.join();
  // Four threads with ten matches each give 40, and the groups behind them are looked up a single
  // time.
  EXPECT_EQ(matches, 40);
  EXPECT_EQ(lookups, 1);
}

TEST(CondPermissionCondition, RightsTextsEqualityAndStorage) {
  // Generic rights are replaced by the file rights they stand for, and specific bits pass through:
  // GenericRead with Delete becomes ReadData with Delete.
  const struct {
    TAccessRights Requested;
    TAccessRights Prepared;
  } rights[] = {
      {AccessMask::GenericRead, AccessMask::ReadData},
      {AccessMask::GenericWrite, AccessMask::WriteData},
      {AccessMask::GenericExecute, AccessMask::Execute},
      {AccessMask::GenericAll, AccessMask::FileAllAccess},
      {AccessMask::GenericRead | AccessMask::Delete, AccessMask::ReadData | AccessMask::Delete},
  };
  for (const auto& r : rights)
    EXPECT_EQ(TPermissionExpression::PrepareRightsForMatching(r.Requested), r.Prepared) << std::hex << r.Requested;

  auto make = [](const char* pUser, TAccessElementTypes pTypes, bool pGroups) {
    return Make<TPermissionExpression>(TPermissionSetting::Create(pUser, TAclInheritance::aiNonInheritedOnly, 0),
                                       pTypes, pGroups);
  };
  // The reference for the comparisons below. Each of them changes one thing, the account, the kind
  // or the groups flag, and each change must make the conditions unequal.
  auto e = make("daemon", {T::aetAccessDenied}, true);
  EXPECT_EQ(e->ToDisplayString(), e->ToString() + " | Include parent groups");
  // The first 17 characters are exactly the prefix "Permission set | ", used when more than one
  // kind is asked for. What follows is not checked.
  EXPECT_EQ(make("daemon", {T::aetAccessAllowed, T::aetAccessDenied}, false)->ToString().substr(0, 17),
            "Permission set | ");
  // Two of the remote queries cannot express permissions and throw, while the Google Drive query
  // is just empty.
  EXPECT_THROW(e->ToSearchQuery(), EInvalidOperation);
  EXPECT_THROW(e->ToJSONFilter(), EInvalidOperation);
  EXPECT_EQ(e->ToGoogleDriveQuery(), "");
  EXPECT_EQ(e->GetCost(), 30);
  EXPECT_FALSE(e->IsEmpty());
  EXPECT_TRUE(e->Clone()->Equals(Ref<IExpression>(e.Get())));
  EXPECT_FALSE(make("bin", {T::aetAccessDenied}, true)->Equals(Ref<IExpression>(e.Get())));
  EXPECT_FALSE(make("daemon", {T::aetAccessAllowed}, true)->Equals(Ref<IExpression>(e.Get())));
  EXPECT_FALSE(make("daemon", {T::aetAccessDenied}, false)->Equals(Ref<IExpression>(e.Get())));

  // Storage is tested through a container because the XML is written from and read into one.
  auto container = Make<TContainerExpression>();
  container->Add(Ref<IExpression>(e.Get()));
  auto back = TContainerExpression::CreateFromXML(container->ToXMLString());
  ASSERT_EQ(back->GetCount(), 1);
  EXPECT_TRUE(back->SubExpressions()[0]->Equals(Ref<IExpression>(e.Get()))) << container->ToXMLString();
  EXPECT_EQ(TExpressionHelper::GetUsedMetaData(Ref<IExpression>(e.Get())),
            TMetaDataArray{ViewCol(TViewType::vt_Permissions)});
}

// The system's lookup asks the directory of the domain the computer is joined to as well: a
// directory user, its directory group, and the system group that group belongs to.
TEST_F(CondPermissions, TheDirectoryOfTheDomainAnswersForItsAccountsAndTheirNestedGroups) {
  // dirk can reach this entry only over both sources: the directory puts dirk in Ops and Ops in
  // daemon, and daemon is a group of the system.
  auto forDaemon = FileWithAcl("daemon-group", "g:daemon:r");
  SKIP_WITHOUT_ACLS();
  // The directory has no entry for daemon itself, so its name can only come from the memberOf
  // value of Ops. root exists both here and in the system, which lets the test check how the two
  // answers are joined.
  ldap_test::TLdapServer server("dn: cn=Ops,dc=kiv,dc=test\nobjectClass: group\ncn: Ops\nsAMAccountName: Ops\n"
                                "memberOf: CN=daemon,DC=kiv,DC=test\n\n"
                                "dn: cn=dirk,dc=kiv,dc=test\nobjectClass: user\ncn: dirk\nsAMAccountName: dirk\n"
                                "memberOf: CN=Ops,DC=kiv,DC=test\n\n"
                                "dn: cn=root,dc=kiv,dc=test\nobjectClass: user\ncn: root\nsAMAccountName: root\n"
                                "memberOf: CN=Ops,DC=kiv,DC=test\n");
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  // Not referred to again, but it has to live until the test ends. As it is declared after the
  // server, it is destroyed before it.
  ldap_test::TJoinedToDirectory joined(server);

  const TAccountGroupLookup lookup = TAccountGroupLookup::System();
  EXPECT_EQ(lookup.GroupsOfAccount("dirk"), std::vector<std::string>{"Ops"});
  EXPECT_EQ(lookup.GroupsOfAccount("kiv.test\\dirk"), std::vector<std::string>{"Ops"});
  EXPECT_EQ(lookup.GroupsOfGroup("Ops"), std::vector<std::string>{"daemon"});
  // A system account keeps its system groups; the directory's come after them.
  const std::vector<std::string> rootGroups = lookup.GroupsOfAccount("root");
  // Must stop the test on failure, because front and back are undefined on an empty vector.
  ASSERT_FALSE(rootGroups.empty());
  EXPECT_EQ(rootGroups.front(), "root");
  EXPECT_EQ(rootGroups.back(), "Ops");
  EXPECT_THROW(lookup.GroupsOfAccount("nobody-anywhere"), EArgumentException);
  // A name that would change the directory's filter is not searched for.
  EXPECT_EQ(lookup.GroupsOfGroup("Ops)(cn=*"), std::vector<std::string>{});

  // This test sets no lookup, so the match depends on the one in force by default, which has to
  // reach the directory as well.
  auto dirk = Permission("dirk", {T::aetAccessAllowed}, AccessMask::GenericRead, true);
  Ref<IMatchResult> result = dirk->Matches(*forDaemon);
  EXPECT_EQ(result->Value(), M::Match);
  // Names daemon, the group in the access list, and not Ops, through which dirk gets there.
  EXPECT_EQ(result->ToString(), dirk->ToString() + " (as member of group: \"daemon\")");
  EXPECT_EQ(AnswerFor(*Permission("dirk", {T::aetAccessAllowed}, AccessMask::GenericRead, false), *forDaemon), M::NoMatch);
}

} // namespace
} // namespace kiv
