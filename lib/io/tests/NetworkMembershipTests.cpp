/*
 * Checks domain membership, share connections, system queries and supplied users against answers
 * the tests control, and in places against the real computer. The network service, share probe,
 * directory search and mount table are process-wide hooks that a test replaces and that must be
 * put back afterwards. Answers are also kept between calls, so a test that changes one has to
 * reset the caches first. NetworkTest does this work for the membership and share tests, and
 * SuppliedUserTest adds a real account to it, which needs root. From there supplied passwords lead
 * on to shares, child processes and group lookups.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/io/Kiv.Network.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/settings/Kiv.CommandLineParser.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.Net.Wmi.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.SysUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

using namespace kiv;

namespace {

// Answers join questions as told and counts them; Block makes it wait until Release.
class TFakeNetwork : public TLocalNetworkManagement {
public:
  // The call is counted before it waits, so a blocked one is counted too. Info and Result are read
  // only after the wait: a late caller gets what they hold by then.
  uint32_t NetGetJoinInformation(std::string_view, TNetJoinInformation& pInfo) override {
    ++Calls;
    {
      std::unique_lock lock(fLock);
      fWake.wait(lock, [&] { return !Blocked; });
    }
    pInfo = Info;
    return Result;
  }
  // Blocked changes under the lock the waiter uses, so the wake-up cannot fall between its check
  // and its sleep. Calling this with nobody waiting does no harm.
  void Release() {
    std::lock_guard lock(fLock);
    Blocked = false;
    fWake.notify_all();
  }
  TNetJoinInformation Info;
  uint32_t Result = 0;
  bool Blocked = false;
  // Atomic because a query that can time out runs on another thread than the test that reads the
  // count.
  std::atomic<int> Calls{0};

private:
  std::mutex fLock;
  std::condition_variable fWake;
};

// Swaps in the fake network and starts and ends every test with empty caches, the usual timeout
// and no supplied users.
class NetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    fNetwork = Make<TFakeNetwork>();
    SetNetworkManagement(fNetwork);
    TNetwork::ResetCaches();
  }
  void TearDown() override {
    // Comes first: a query given up at its timeout may still be waiting in the fake, and nothing
    // else would wake it.
    fNetwork->Release();
    SetNetworkManagement(nullptr);
    TNetwork::ResetCaches();
    TNetwork::SetJoinQueryTimeout(5000);
    TNetwork::SetShareProbe(nullptr);
    TUser::ReleaseSuppliedUsers();
  }
  Ref<TFakeNetwork> fNetwork;
};

TEST_F(NetworkTest, AWorkgroupIsNoDomainAndTheAnswerIsKept) {
  fNetwork->Info = {"OFFICE", TNetSetupJoinStatus::jsNetSetupWorkgroupName};
  EXPECT_EQ(TNetwork::GetJoinStatus({}), TNetSetupJoinStatus::jsNetSetupWorkgroupName);
  EXPECT_EQ(TNetwork::GetMachineDomainName({}), "") << "a workgroup name is never a domain";
  EXPECT_FALSE(TNetwork::IsPartOfDomain({}));
  EXPECT_FALSE(TNetwork::IsJoinedToAnyDomain());
  EXPECT_FALSE(TNetwork::IsWorkplaceJoined());
  // Five questions so far and a single call, so they all share the kept answer.
  EXPECT_EQ(fNetwork->Calls, 1);
  EXPECT_EQ(TNetwork::GetDomainController({}), "") << "no domain, no controller";

  // Without the reset the workgroup answer would still be served and the new Info never read.
  TNetwork::ResetCaches();
  fNetwork->Info = {"CORP.EXAMPLE.ORG", TNetSetupJoinStatus::jsNetSetupDomainName};
  EXPECT_EQ(TNetwork::GetMachineDomainName({}), "CORP.EXAMPLE.ORG");
  EXPECT_TRUE(TNetwork::IsPartOfDomain({}));
  EXPECT_TRUE(TNetwork::IsJoinedToAnyDomain());
}

TEST_F(NetworkTest, AFailedOrLateQueryIsUnknownAndAskedAgain) {
  fNetwork->Result = 1722;
  EXPECT_THROW(TNetwork::GetJoinInformation({}), EOSError);
  // The same failure shows in two ways: GetJoinInformation throws, while GetJoinStatus turns it
  // into the unknown status.
  EXPECT_EQ(TNetwork::GetJoinStatus({}), TNetSetupJoinStatus::jsNetSetupUnknownStatus);
  EXPECT_EQ(fNetwork->Calls, 2) << "a failure is not kept";

  fNetwork->Result = 0;
  fNetwork->Info = {"CORP", TNetSetupJoinStatus::jsNetSetupDomainName};
  // A blocked fake cannot answer before the short limit however fast the machine is, so the
  // timeout is certain.
  fNetwork->Blocked = true;
  TNetwork::SetJoinQueryTimeout(20);
  try {
    TNetwork::GetJoinInformation({});
    ADD_FAILURE() << "a late answer must not count";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 1460u);
  }
  // Frees the abandoned call before the normal limit returns. That the next question gets CORP
  // shows that the timeout was not kept as an answer.
  fNetwork->Release();
  TNetwork::SetJoinQueryTimeout(5000);
  EXPECT_EQ(TNetwork::GetMachineDomainName({}), "CORP");
}

TEST_F(NetworkTest, ConnectionsKeepTheCredentialsOfTheShareTheyOpened) {
  std::vector<std::string> probed;
  // Takes the place of the real connection attempt and returns 0 or an errno value; EACCES comes
  // back to the caller as ERROR_LOGON_FAILURE.
  TNetwork::SetShareProbe([&](const std::string& pUrl, const std::string& pUser, const std::string& pPassword) {
    probed.push_back(pUrl + " " + pUser);
    return pPassword == "right" ? 0 : EACCES;
  });
  EXPECT_EQ(TNetwork::ConnectToNetworkResource("\\\\Server\\Data\\folder", "ann", "wrong", {}, CONNECT_TEMPORARY),
            ERROR_LOGON_FAILURE);
  EXPECT_EQ(TNetwork::ConnectToNetworkResource("//server/data", "ann", "right", {}, CONNECT_TEMPORARY), 0u);
  // Backslashes, capitals and the folder below the share are gone before the probe is asked:
  // "\\Server\Data\folder" and "//server/data" are the same share. The second probe shows that a
  // failed attempt does not settle the matter.
  EXPECT_EQ(probed, (std::vector<std::string>{"smb://server/data ann", "smb://server/data ann"}));
  std::string user, password;
  // The lookup reduces its path in the same way, so a file deep inside the share finds the
  // credentials that opened it.
  ASSERT_TRUE(TNetwork::GetConnectionCredentials("smb://SERVER/Data/deep/file", user, password));
  EXPECT_EQ(user + ":" + password, "ann:right");
  EXPECT_FALSE(TNetwork::GetConnectionCredentials("//server/other", user, password));
  // A path that names no share is refused, and so is a drive letter to map the share to, even with
  // the right password.
  EXPECT_EQ(TNetwork::ConnectToNetworkResource("/local/folder", "ann", "right", {}, 0), ERROR_BAD_NET_NAME);
  EXPECT_EQ(TNetwork::ConnectToNetworkResource("//server/data", "ann", "right", "Z:", 0), ERROR_NOT_SUPPORTED);

  EXPECT_EQ(TNetwork::DisconnectNetworkResource("//server/data", true, 0), ERROR_NOT_CONNECTED);
  EXPECT_FALSE(TNetwork::GetConnectionCredentials("//server/data", user, password));
  EXPECT_EQ(TNetwork::DisconnectNetworkResource("//server/data", true, 0), ERROR_NOT_CONNECTED) << "not connected";
}

TEST_F(NetworkTest, AShareOnAHostWithoutServerIsABadNetworkPath) {
  // libsmbclient itself, against loopback where no SMB server listens.
  EXPECT_EQ(TNetwork::ConnectToNetworkResource("//127.0.0.1/share", "ann", "secret", {}, CONNECT_TEMPORARY),
            ERROR_BAD_NETPATH);
}

// ---- System queries --------------------------------------------------------------------------

TEST(SystemQueries, MakersComeFromDmiAndOtherHostsAreRefused) {
  // A folder of the test's own stands in for the DMI files, so the expected values do not depend
  // on the hardware.
  test::TTempDir dmiFolder("kiv-dmi");
  std::string dmi = dmiFolder.Path();
  for (auto [file, text] : {std::pair{"sys_vendor", "QEMU"}, {"product_name", "Standard PC (Q35)"}, {"board_vendor", "Board Inc."},
                            {"bios_vendor", "SeaBIOS"}, {"bios_version", "1.16"}})
    std::ofstream(dmi + "/" + file) << text << "\n";
  TWmiQuery query;
  query.SetDmiRoot(dmi);
  query.Execute("SELECT Manufacturer, Model FROM Win32_ComputerSystem");
  ASSERT_EQ(query.ResultList().size(), 1u);
  // Property names are found whatever their case. The files end in a newline that must not appear
  // in the value.
  EXPECT_EQ(query.ResultList()[0].GetProperty("manufacturer").AsString(), "QEMU");
  EXPECT_EQ(query.ResultList()[0].GetProperty("Model").AsString(), "Standard PC (Q35)");
  EXPECT_TRUE(query.ResultList()[0].GetProperty("Name").IsNull()) << "only the selected properties";
  query.Execute("select * from Win32_BIOS where Manufacturer = 'SeaBIOS'");
  ASSERT_EQ(query.ResultList().size(), 1u);
  EXPECT_EQ(query.ResultList()[0].GetProperty("Version").AsString(), "1.16");
  // A condition that matches nothing gives an empty list and no error; callers tell this apart
  // from a failed query by the exception.
  query.Execute("SELECT * FROM Win32_BIOS WHERE Manufacturer = 'Other'");
  EXPECT_TRUE(query.ResultList().empty());
  query.Execute("SELECT * FROM Win32_ShadowCopy");
  EXPECT_TRUE(query.ResultList().empty()) << "no snapshots here, and no error";

  // Three failures have to be told apart by their codes: an unknown class, a text that is no
  // query, and a host other than this one. The dot stands for this computer.
  struct {
    const char* Query;
    const char* Host;
    uint32_t Code;
  } refused[] = {{"SELECT * FROM Win32_NoSuchClass", ".", 0x80041010}, {"SELEKT x", ".", 0x80041017},
                 {"SELECT * FROM Win32_BIOS", "far-away-host", 0x800706BA}};
  for (const auto& r : refused) {
    query.SetHost(r.Host);
    try {
      query.Execute(r.Query);
      ADD_FAILURE() << r.Query;
    } catch (const EWmiError& e) {
      EXPECT_EQ(e.ErrorCode, r.Code) << r.Query;
    }
    EXPECT_TRUE(query.ResultList().empty());
  }
  TWmiCall call;
  EXPECT_THROW(call.Execute("Win32_ShadowCopy", "Create"), EWmiError);
  // The exception alone is not the whole answer: a caller that catches it still finds a failure in
  // the return value.
  EXPECT_EQ(call.ReturnValue(), TWmiCall::GenericFailure);
}

TEST(SystemQueries, SystemFactsNameTheMachineAndLeaveOutWhatIsUnknown) {
  test::TTempDir dmiFolder("kiv-dmi");
  std::string dmi = dmiFolder.Path();
  for (auto [file, text] : {std::pair{"sys_vendor", "QEMU"}, {"product_name", "Standard PC (Q35)"}, {"bios_vendor", "SeaBIOS"}})
    std::ofstream(dmi + "/" + file) << text << "\n";
  TSystemFacts facts = TSystemFacts::Query(dmi);
  EXPECT_EQ(facts.Computer, "QEMU Standard PC (Q35)");
  EXPECT_TRUE(facts.VirtualMachine);
  // The folder has no file about memory, so this figure must come from the running system.
  EXPECT_GT(facts.PhysicalMemory, 0u);
  std::map<std::string, std::string> lines;
  // Collected by label so that the checks do not depend on the order of the lines.
  for (const auto& [label, value] : facts.Lines()) lines[label] = value;
  // The note about the virtual machine is added for display only; facts.Computer above stays
  // without it.
  EXPECT_EQ(lines["computer"], "QEMU Standard PC (Q35) (virtual machine)");
  EXPECT_EQ(lines.count("physical memory"), 1u);

  // A computer without DMI facts (a container) has no computer line.
  test::TTempDir empty("kiv-dmi-none");
  TSystemFacts bare = TSystemFacts::Query(empty.Path());
  EXPECT_TRUE(bare.Computer.empty());
  EXPECT_FALSE(bare.VirtualMachine);
  for (const auto& line : bare.Lines()) EXPECT_NE(line.first, "computer");
  EXPECT_FALSE(bare.OperatingSystem.empty()) << "the kernel always answers";
}

TEST(SystemQueries, TheQueriesOfTheirCallersAreAnsweredForThisComputer) {
  // The texts as the virtual-machine test, the shadow-copy provider and its host check send them.
  struct TCase {
    const char* Query;
    const char* Property;
  };
  // These run against the real computer, with no DMI folder of their own. Only the presence of a
  // value can be checked, not what it says.
  const TCase cases[] = {
      {"SELECT Model FROM Win32_ComputerSystem", "Model"},
      {"SELECT Manufacturer FROM Win32_BaseBoard", "Manufacturer"},
      {"SELECT Manufacturer FROM Win32_Bios", "Manufacturer"},
      {"SELECT Status FROM Win32_OperatingSystem", "Status"},
      {"SELECT DriveLetter, DeviceID FROM Win32_Volume", "DeviceID"},
  };
  for (const TCase& c : cases) {
    std::vector<TWmiObject> rows;
    ASSERT_NO_THROW(rows = TWmiQuery::Query(c.Query)) << c.Query;
    ASSERT_FALSE(rows.empty()) << c.Query;
    EXPECT_FALSE(rows[0].GetProperty(c.Property).IsNull()) << c.Query;
  }
  EXPECT_EQ(TWmiQuery::Query("SELECT Status FROM Win32_OperatingSystem")[0].GetProperty("Status").AsString(), "OK");

  std::vector<TWmiObject> volumes = TWmiQuery::Query("SELECT DriveLetter, DeviceID FROM Win32_Volume");
  // DriveLetter holds a mount point here, so the root file system appears as "/".
  EXPECT_TRUE(std::any_of(volumes.begin(), volumes.end(),
                          [](const TWmiObject& v) { return v.GetProperty("DriveLetter").AsString() == "/"; }))
      << "the root file system is a volume";
  // The condition compares with a bare true instead of a quoted text, which the parser must accept
  // even though there are no rows to filter.
  EXPECT_TRUE(TWmiQuery::Query("SELECT DeviceObject, InstallDate, VolumeName FROM Win32_ShadowCopy where "
                               "ClientAccessible = true")
                  .empty());
}

TEST(NetworkMembership, FactsOfThisComputerAgreeWithEachOther) {
  // Goes to the real network service. The machine may or may not be in a domain, so the checks
  // compare the answers with each other instead of with fixed values.
  SetNetworkManagement(nullptr);
  TNetwork::ResetCaches();
  TNetJoinInformation info = TNetwork::GetJoinInformation({});
  EXPECT_NE(info.JoinStatus, TNetSetupJoinStatus::jsNetSetupUnknownStatus) << "this computer can always be asked";
  const bool domain = info.JoinStatus == TNetSetupJoinStatus::jsNetSetupDomainName;
  EXPECT_EQ(TNetwork::IsPartOfDomain({}), domain);
  EXPECT_EQ(TNetwork::GetMachineDomainName({}), domain ? info.DomainOrWorkgroupName : std::string());
  if (domain) {
    EXPECT_FALSE(info.DomainOrWorkgroupName.empty());
  }
  EXPECT_FALSE(TNetwork::IsPartOfAAD()) << "no Azure AD join on this platform";
  EXPECT_EQ(TNetwork::IsJoinedToAnyDomain(), domain);
  // Another computer cannot be asked without a network service of its own.
  EXPECT_EQ(TNetwork::GetJoinStatus("kiv-no-such-computer"), TNetSetupJoinStatus::jsNetSetupUnknownStatus);
  // Later tests must not be served this computer's real answer from the cache.
  TNetwork::ResetCaches();
}

// ---- Directory filter values and the domain administrator test -----------------------------

class TFakeDirectory : public TInterfacedObject, public virtual IDirectorySearch {
public:
  // Answers the two steps of the administrator search. A request for distinguishedName finds the
  // group, with the attribute name in front and spaces around it for the caller to strip; anything
  // else lists the members' account names.
  std::vector<std::vector<std::string>> Search(const std::string& pBasePath, const std::string& pFilter,
                                               const std::string& pAttributes) override {
    Asked.push_back(pBasePath + " " + pFilter + " " + pAttributes);
    if (pAttributes == "distinguishedName") return {{" distinguishedName=CN=Administrators,CN=Builtin,DC=corp "}};
    return {{"sAMAccountName=svc"}, {"sAMAccountName=Ann"}};
  }
  std::vector<std::string> Asked;
};

TEST_F(NetworkTest, FilterValuesAreEscapedAndTheAdministratorsAreSearchedDirectly) {
  // Each special character becomes a backslash and its two-digit hex code: "(" is 28, ")" is 29,
  // "*" is 2a, "/" is 2f and the backslash itself is 5c. It must not be escaped a second time
  // after the others.
  EXPECT_EQ(EscapeLDAPFilterValue("a\\b(c)*d/e"), "a\\5cb\\28c\\29\\2ad\\2fe");
  // The explicit length of 3 keeps the NUL inside the text; a plain C string would end at "x".
  EXPECT_EQ(EscapeLDAPFilterValue(std::string_view("x\0y", 3)), "x\\00y");
  EXPECT_EQ(EscapeLDAPFilterValue("plain text"), "plain text");
  // This check refuses instead of escaping, and an empty value counts as unsafe too.
  for (const char* unsafe : {"", "a&b", "(x)", "a*", "a|b", "[x]", "a\\b"}) EXPECT_FALSE(IsSafeLDAPValue(unsafe)) << unsafe;
  EXPECT_TRUE(IsSafeLDAPValue("Ann Smith"));

  fNetwork->Info = {"corp.example.org", TNetSetupJoinStatus::jsNetSetupDomainName};
  EXPECT_FALSE(TUser::IsDomainAdmin("ann")) << "without a directory client the search fails";
  auto directory = Make<TFakeDirectory>();
  SetDirectorySearch(directory);
  // The directory answers "Ann", so account names are compared without regard to case.
  EXPECT_TRUE(TUser::IsDomainAdmin("ann"));
  EXPECT_FALSE(TUser::IsDomainAdmin("bob"));
  ASSERT_GE(directory->Asked.size(), 2u);
  // The first question finds the group by its well-known SID, because its name can differ between
  // installations. The machine's domain name, set above, becomes the search base.
  EXPECT_EQ(directory->Asked[0],
            "LDAP://corp.example.org (&(objectSID=S-1-5-32-544)(objectclass=group)) distinguishedName");
  // The name found first goes into the second filter without its attribute prefix and outer
  // spaces. A plain memberOf condition matches direct members only.
  EXPECT_EQ(directory->Asked[1],
            "LDAP://corp.example.org (&(memberOf=CN=Administrators,CN=Builtin,DC=corp)(objectclass=user)) sAMAccountName");
  // The fixture's TearDown does not reset the directory, so the test does it.
  SetDirectorySearch(nullptr);
}

// ---- Supplied users through PAM --------------------------------------------------------------

// A user and a group of its own made for the test (root only), removed afterwards.
class SuppliedUserTest : public NetworkTest {
protected:
  // The base part runs before the skip, because TearDown runs after a skipped test as well and
  // uses the fake network.
  void SetUp() override {
    NetworkTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "creating a test user needs root";
    // The process id keeps runs side by side apart. At most five digits are added, so the user
    // name stays within 13 characters.
    fUser = "kivlogon" + std::to_string(getpid() % 100000);
    fGroup = "kivgrp" + std::to_string(getpid() % 100000);
    ASSERT_EQ(Run("groupadd " + fGroup), 0);
    ASSERT_EQ(Run("useradd -M -d /nonexistent -s /usr/sbin/nologin -G " + fGroup + " " + fUser), 0);
    ASSERT_EQ(Run("echo '" + fUser + ":Right-Pass1' | chpasswd"), 0);
    // An earlier lookup could otherwise hide the new account's groups.
    TUser::ClearGroupCache();
  }
  void TearDown() override {
    // The name is empty after a skip, so nothing is deleted then. It is set before the first
    // command, so a setup that broke off halfway is still cleaned up.
    if (!fUser.empty()) {
      Run("userdel " + fUser);
      Run("groupdel " + fGroup);
    }
    TUser::ClearGroupCache();
    NetworkTest::TearDown();
  }
  static int Run(const std::string& pCommand) { return std::system((pCommand + " >/dev/null 2>&1").c_str()); }
  std::string fUser, fGroup;
};

TEST_F(SuppliedUserTest, ThePasswordIsCheckedThroughPamOnce) {
  EXPECT_EQ(TUser::LogOn(false, "/srv/data"), ERROR_LOGON_FAILURE) << "no supplied user";
  int64_t token = 0;
  // A refused user is still remembered together with the wrong password. That is why the right one
  // fails two lines later, until ReleaseSuppliedUsers forgets the user.
  EXPECT_EQ(TUser::SupplyUser(fUser, "Wrong-Pass", token), ERROR_LOGON_FAILURE);
  EXPECT_EQ(token, -1);
  EXPECT_EQ(TUser::SupplyUser(fUser, "Right-Pass1", token), ERROR_LOGON_FAILURE) << "the first password stays";
  TUser::ReleaseSuppliedUsers();

  EXPECT_EQ(TUser::SupplyUser(fUser, "Right-Pass1", token), 0u);
  EXPECT_NE(token, -1);
  int64_t again = 0;
  EXPECT_EQ(TUser::GetUserToken(fUser, again), 0u);
  // Supplying and asking again lead to the same token; a user has one until release.
  EXPECT_EQ(again, token);
  std::string local = TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS) + "\\" + fUser;
  EXPECT_EQ(TUser::SupplyUser(local, "Right-Pass1", again), 0u) << "this computer's name as domain is a local account";
  // The password is right, but another computer's domain is never taken for a local account.
  EXPECT_EQ(TUser::SupplyUser("ELSEWHERE\\" + fUser, "Right-Pass1", again), ERROR_LOGON_FAILURE);
  EXPECT_EQ(TUser::GetUserToken("never-supplied", again), ERROR_LOGON_FAILURE);

  EXPECT_TRUE(TUser::HasBatchLogonRight(fUser, "Right-Pass1"));
  // Here the domain part is ignored, whereas SupplyUser refuses a foreign one.
  EXPECT_TRUE(TUser::HasBatchLogonRight("ANYDOMAIN\\" + fUser, "Right-Pass1"));
  EXPECT_FALSE(TUser::HasBatchLogonRight(fUser, "Wrong-Pass"));
  EXPECT_FALSE(TUser::HasBatchLogonRight(fUser, ""));
}

TEST_F(SuppliedUserTest, WorkAsTheUserRunsInAProcessOfThatUser) {
  int64_t token = -1;
  ASSERT_EQ(TUser::SupplyUser(fUser, "Right-Pass1", token), 0u);
  // Even a valid token does not change the calling thread, so work as that user has to go through
  // StartProcessAsUser.
  EXPECT_EQ(TUser::LogOn(token, true), 1314u) << "no thread takes another identity here";
  int pid = -1, output = -1;
  ASSERT_EQ(TUser::StartProcessAsUser(token, {"id", "-un"}, pid, nullptr, &output), 0u);
  std::string text;
  char buffer[256];
  // Reads to the end of the pipe before waiting for the child; a child with much output would
  // otherwise block on a full pipe while the parent waits for it.
  for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(output);
  int status = 0;
  waitpid(pid, &status, 0);
  // id prints the name of the effective user, so this shows that the child really changed
  // identity.
  EXPECT_EQ(text, fUser + "\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(TUser::StartProcessAsUser(12345, {"id"}, pid), 6u) << "an unknown token";
}

TEST_F(SuppliedUserTest, AShareIsReachedWithTheSuppliedCredentialsAndTheThreadIsMarkedUntilLogOff) {
  int connects = 0;
  TNetwork::SetShareProbe([&](const std::string&, const std::string& pUser, const std::string& pPassword) {
    ++connects;
    return pPassword == "Right-Pass1" && pUser.find("kivlogon") == 0 ? 0 : EACCES;
  });
  // Supplied first so that it is also tried first. Its local password check fails, but the share
  // is still offered its credentials, as a file server may know users this computer does not.
  TUser::SupplyUser("nobody-kiv", "Wrong");
  TUser::SupplyUser(fUser, "Right-Pass1");
  EXPECT_EQ(TUser::LogOn(false, "/srv/local-folder"), 1314u) << "a local folder cannot take the credentials";
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(TUser::LogOn(false, "//fileserver/data/folder"), 0u) << "the second user opens the share";
  // Two probes: the first user is refused, the second accepted.
  EXPECT_EQ(connects, 2);
  EXPECT_EQ(TUser::LogOn(false, "//fileserver/other"), 0u) << "the thread is marked";
  // A marked thread returns at once, even for a share that has not been opened, so the count stays
  // at two.
  EXPECT_EQ(connects, 2);
  std::string user, password;
  EXPECT_TRUE(TNetwork::GetConnectionCredentials("//fileserver/data", user, password));
  EXPECT_EQ(user, fUser);
  EXPECT_EQ(TUser::LogOff(), 0u);
  EXPECT_EQ(TUser::LogOn(false, "//fileserver/other"), 0u);
  // LogOff removes the mark, so the refused user and the accepted one are both tried again: two
  // more probes make four.
  EXPECT_EQ(connects, 4) << "after LogOff the users are tried again";
  TUser::ReleaseSuppliedUsers();
  EXPECT_FALSE(TNetwork::GetConnectionCredentials("//fileserver/data", user, password)) << "disconnected at the end";
}

TEST_F(SuppliedUserTest, AFolderOnAMountedShareConnectsTheShareButStaysClosed) {
  // The second entry mounts //fileserver/team at /mnt/kiv-team, which lets a local-looking path be
  // traced back to its share. No such mount has to exist.
  TPath::SetMountSource([] {
    return TMountTable::Parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "2 1 0:50 / /mnt/kiv-team rw - cifs //fileserver/team rw\n");
  });
  std::vector<std::string> probed;
  TNetwork::SetShareProbe([&](const std::string& pUrl, const std::string& pUser, const std::string& pPassword) {
    probed.push_back(pUrl + " " + pUser);
    return pPassword == "Right-Pass1" ? 0 : EACCES;
  });
  TUser::SupplyUser(fUser, "Right-Pass1");
  // The probe accepts the password and still the result is an error, so callers must not take a
  // connected share for a readable folder.
  EXPECT_EQ(TUser::LogOn(false, "/mnt/kiv-team/reports/2025"), 5u)
      << "the mount reads with its own login, so the folder is no more open than before";
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_NE(probed[0].find("fileserver/team"), std::string::npos) << probed[0];
  EXPECT_NE(probed[0].find(fUser), std::string::npos);
  std::string user, password;
  EXPECT_TRUE(TNetwork::GetConnectionCredentials("//fileserver/team", user, password))
      << "the share itself can now be read with the supplied credentials";
  EXPECT_EQ(user, fUser);
  EXPECT_EQ(TUser::LogOn(false, "/mnt/kiv-team/other"), 5u) << "the thread is not marked as if it could read";
  // A marked thread would have returned without asking; the second probe shows that this one tries
  // again each time.
  EXPECT_EQ(probed.size(), 2u);
  // The mount source is not among the things TearDown resets.
  TPath::SetMountSource(nullptr);
}

TEST_F(SuppliedUserTest, TheUserOfTheCommandLineIsSupplied) {
  TCommandLine::SetArguments({"/opt/vastmere/vastmere", "-USERNAME", fUser, "-PASSWORD", "Right-Pass1"});
  // Drops the current parser so that GetInstance below works from the arguments just set.
  TKivCommandLineParser::FinalizeInstance();
  Ref<TKivCommandLineParser> parser = TKivCommandLineParser::GetInstance();
  // The switches must be known before FireMoment runs the ones due at initialization; this is
  // where the user gets supplied.
  TKivCommandLineSwitches::RegisterStandardSwitches(*parser);
  EXPECT_EQ(parser->FireMoment(TTimeMoment::tmInitialize), 0);
  // Arguments and parser are cleared before the check. The logon below still finds the user, so
  // what was supplied does not depend on them.
  TCommandLine::SetArguments({});
  TKivCommandLineParser::FinalizeInstance();
  TKivCommandLineSwitches::ClearSuppliedUser();

  std::vector<std::string> tried;
  TNetwork::SetShareProbe([&](const std::string&, const std::string& pUser, const std::string& pPassword) {
    tried.push_back(pUser + ":" + pPassword);
    return 0;
  });
  EXPECT_EQ(TUser::LogOn(false, "//fileserver/data/folder"), 0u) << "a scan retrying a closed share logs on with it";
  // One attempt with exactly the name and password from the command line; no other user is in the
  // list.
  EXPECT_EQ(tried, std::vector<std::string>{fUser + ":Right-Pass1"});
  int64_t token = -1;
  EXPECT_EQ(TUser::GetUserToken(fUser, token), 0u) << "the password was checked through PAM";
}

TEST_F(SuppliedUserTest, GroupsComeFromTheNameServiceAndMatchPatterns) {
  std::vector<std::string> groups = TUser::GetGroupsOf(fUser);
  EXPECT_NE(std::find(groups.begin(), groups.end(), fGroup), groups.end());
  // Patterns ignore case and take wildcards: "KIVGRP*" matches the lower-case group made in SetUp.
  EXPECT_TRUE(TUser::IsInGroup(fUser, "KIVGRP*"));
  // One matching pattern in the list is enough.
  EXPECT_TRUE(TUser::IsInGroup(fUser, std::vector<std::string>{"nothing", fGroup}));
  EXPECT_FALSE(TUser::IsInGroup(fUser, "wheel-kiv?"));
  EXPECT_TRUE(TUser::IsInGroup(TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS) + "\\" + fUser, fGroup));
  std::vector<std::string> copy{"kept"};
  // GetAllGroups answers only from what has been looked up before. For a user never asked about it
  // leaves the caller's list as it was.
  TUser::GetAllGroups("never-asked-kiv", copy);
  EXPECT_EQ(copy, std::vector<std::string>{"kept"});
  TUser::GetAllGroups(fUser, copy);
  // Once GetGroupsOf has filled the cache the list is replaced, not extended: "kept" is gone.
  EXPECT_EQ(copy, groups);
  // An unknown user has no groups; this is not an error.
  EXPECT_TRUE(TUser::GetGroupsOf("no-such-user-kiv").empty());
  // Cached: a group left afterwards is still listed within the hour.
  Run("gpasswd -d " + fUser + " " + fGroup);
  EXPECT_TRUE(TUser::IsInGroup(fUser, fGroup));
}

} // namespace
