// The connection to an sshd of the test's own: the host key is asked about on first contact and
// kept only when trusted (a run without a window refuses it), a kept key or one of the user's
// ~/.ssh/known_hosts connects without asking, a changed key is refused; the sign-in by password,
// by the user's key file and by keyboard-interactive, and a refused password.
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "sources/ssh/Kiv.SSH.Communicator.h"
#include "testsupport/Kiv.Test.SshServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace kiv {
namespace {

using ssh_test::TSshServer;
using ssh_test::TSshServerOptions;

std::string ReadAll(const std::string& pPath) {
  std::ifstream in(pPath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A home of the test's own (its ~/.ssh/known_hosts as given), fresh login stores, no window.
class THomeScope {
public:
  explicit THomeScope(const std::string& pKnownHosts = {}, bool pNoGUI = true) {
    if (const char* home = std::getenv("HOME")) fOldHome = home;
    ::setenv("HOME", fHome.Path().c_str(), 1);
    std::filesystem::create_directories(fHome.Path() + "/.ssh");
    if (!pKnownHosts.empty()) std::ofstream(fHome.Path() + "/.ssh/known_hosts") << pKnownHosts;
    fWasNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(pNoGUI);
    TCommandLine::SetArguments({"vastmere"});
    TUserLoginHelper::SetPermanentLogins(Make<TConcurrentDictionary<std::string, std::string>>());
    TUserLoginHelper::GetTempLogins()->Clear();
  }
  ~THomeScope() {
    TUnixCommunicatorSecureBridge::SetHostKeyPrompt(nullptr);
    TUserLoginHelper::SetLoginDialog(nullptr);
    TUserLoginHelper::SetPermanentLogins(nullptr);
    TUserLoginHelper::GetTempLogins()->Clear();
    TCommandLine::SetArguments({});
    SetNoGUIFlag(fWasNoGUI);
    ::setenv("HOME", fOldHome.c_str(), 1);
  }
  THomeScope(const THomeScope&) = delete;
  THomeScope& operator=(const THomeScope&) = delete;

  std::string Home() const { return fHome.Path(); }
  // The folder of the program's own accepted keys.
  std::string Store() const { return fStore.Path(); }

private:
  test::TTempDir fHome{"kiv-ssh-home"};
  test::TTempDir fStore{"kiv-ssh-store"};
  std::string fOldHome;
  bool fWasNoGUI = false;
};

Ref<TUnixCommunicatorSecureBridge> Communicator(const std::string& pUrl, const THomeScope& pScope) {
  return Make<TUnixCommunicatorSecureBridge>(TURL::Create(pUrl), pScope.Store(), 30000);
}

// The account's name as the host's shell tells it.
std::string WhoAmI(TUnixCommunicatorSecureBridge& pCommunicator) {
  std::string output;
  EXPECT_EQ(pCommunicator.RunCommand("id -un", output), 0);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The window's dialog, which expects the account's user name and answers with its password,
// kept for this run only; pShown counts how often it was shown.
void AnswerLoginDialog(const TSshServer& pServer, int& pShown) {
  TUserLoginHelper::SetLoginDialog([&pServer, &pShown](TLoginPrompt& pPrompt) {
    ++pShown;
    EXPECT_EQ(pPrompt.User, pServer.User());
    pPrompt.Password = TSshServer::kPassword;
    pPrompt.Persist = false;
    return true;
  });
}

TEST(SSHHostKeys, FirstContactAsksAndKeepsOnlyATrustedKeyAChangedKeyIsRefused) {
  TSshServer server({.UserPrefix = "kivhk"});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  THomeScope scope;
  const std::string store = scope.Store() + "/known_hosts";
  struct TCase {
    const char* Name;
    int Prompt; // -1 none (no window), 0 the user says no, 1 yes
    bool Connects;
    const char* Message;
  } cases[] = {
      {"no window", -1, false, "does not ask"},
      {"not trusted", 0, false, "was not trusted"},
      {"trusted", 1, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<THostKeyQuestion> asked;
    TUnixCommunicatorSecureBridge::THostKeyPrompt prompt;
    if (c.Prompt >= 0)
      prompt = [&](const THostKeyQuestion& pQuestion) {
        asked.push_back(pQuestion);
        return c.Prompt == 1;
      };
    TUnixCommunicatorSecureBridge::SetHostKeyPrompt(prompt);
    auto communicator = Communicator(server.Url("/"), scope);
    try {
      EXPECT_EQ(WhoAmI(*communicator), server.User());
      EXPECT_TRUE(c.Connects);
    } catch (const EKIVSSHConnectionError& e) {
      EXPECT_FALSE(c.Connects) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      // The message names the key as ssh does.
      EXPECT_NE(std::string(e.what()).find("SHA256:"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("[127.0.0.1]:" + std::to_string(server.Port())), std::string::npos);
    }
    EXPECT_EQ(asked.size(), c.Prompt >= 0 ? 1u : 0u);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0].Host, "[127.0.0.1]:" + std::to_string(server.Port()));
      EXPECT_EQ(asked[0].KeyType, "ssh-ed25519");
      EXPECT_TRUE(asked[0].Fingerprint.starts_with("SHA256:")) << asked[0].Fingerprint;
    }
    struct stat info {};
    if (c.Connects) {
      ASSERT_EQ(::stat(store.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_NE(ReadAll(store).find("[127.0.0.1]:" + std::to_string(server.Port()) + " ssh-ed25519 "),
                std::string::npos);
    } else {
      EXPECT_NE(::stat(store.c_str(), &info), 0) << "a key nobody trusted was kept";
    }
  }

  // Kept: the next connection does not ask.
  bool askedAgain = false;
  TUnixCommunicatorSecureBridge::SetHostKeyPrompt([&](const THostKeyQuestion&) { return askedAgain = true; });
  EXPECT_EQ(WhoAmI(*Communicator(server.Url("/"), scope)), server.User());
  EXPECT_FALSE(askedAgain);

  // The host's key changes: refused without asking, the kept key stays.
  const std::string kept = ReadAll(store);
  ASSERT_TRUE(server.RegenerateHostKey()) << server.Log();
  try {
    WhoAmI(*Communicator(server.Url("/"), scope));
    ADD_FAILURE() << "a changed host key was accepted";
  } catch (const EKIVSSHConnectionError& e) {
    EXPECT_NE(std::string(e.what()).find("has changed"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(askedAgain);
  EXPECT_EQ(ReadAll(store), kept);
}

TEST(SSHHostKeys, TheQuestionIsAskedWithNoLockOfTheConnectionHeld) {
  TSshServer server({.UserPrefix = "kivql"});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  THomeScope scope;
  auto communicator = Communicator(server.Url("/"), scope);
  bool otherThreadAnswered = false, sameThreadRefused = false;
  TUnixCommunicatorSecureBridge::SetHostKeyPrompt([&](const THostKeyQuestion&) {
    // As a window's thread would, while the scan's thread waits for the answer. Detached, so that
    // a call that hangs fails the test instead of stopping it.
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = answered->get_future();
    Ref<TUnixCommunicatorSecureBridge> held = communicator;
    std::thread([held, answered] {
      answered->set_value(!held->IsConnected() &&
                          held->GetAuthenticationState() != TAuthenticationState::Authenticated);
    }).detach();
    otherThreadAnswered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready && answer.get();
    // The asking thread itself cannot use a connection whose key is not trusted yet.
    try {
      communicator->HasSftp();
    } catch (const EInvalidOperation&) {
      sameThreadRefused = true;
    }
    return true;
  });
  EXPECT_EQ(WhoAmI(*communicator), server.User());
  EXPECT_TRUE(otherThreadAnswered) << "another thread waited for the question's answer";
  EXPECT_TRUE(sameThreadRefused);
  EXPECT_TRUE(communicator->HasSftp());
}

TEST(SSHHostKeys, AKeyOfTheUsersKnownHostsConnectsWithoutAsking) {
  TSshServer server({.UserPrefix = "kivuk"});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  THomeScope scope(server.KnownHostsLine());
  const std::string before = ReadAll(scope.Home() + "/.ssh/known_hosts");
  EXPECT_EQ(WhoAmI(*Communicator(server.Url("/"), scope)), server.User());
  // Read, never written; nothing kept of the program's own.
  EXPECT_EQ(ReadAll(scope.Home() + "/.ssh/known_hosts"), before);
  EXPECT_FALSE(std::filesystem::exists(scope.Store() + "/known_hosts"));
}

TEST(SSHSignIn, PasswordKeyFileKeyboardInteractiveAndARefusedPassword) {
  TSshServer server({.UserPrefix = "kivsi"});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  TSshServer interactiveOnly({.Password = false, .UserPrefix = "kivki"});
  if (!interactiveOnly.SkipReason().empty()) GTEST_SKIP() << interactiveOnly.SkipReason();
  {
    SCOPED_TRACE("password in the URL, and keyboard-interactive where the host takes no password");
    for (TSshServer* host : {&server, &interactiveOnly}) {
      THomeScope scope(host->KnownHostsLine());
      auto communicator = Communicator(host->Url("/"), scope);
      EXPECT_EQ(WhoAmI(*communicator), host->User());
      EXPECT_EQ(communicator->GetAuthenticationState(), TAuthenticationState::Authenticated);
    }
  }
  {
    SCOPED_TRACE("a wrong password without a window");
    THomeScope scope(server.KnownHostsLine());
    TURL url = TURL::Create(server.Url("/", false));
    url.Password = "wrong";
    auto communicator = Make<TUnixCommunicatorSecureBridge>(url, scope.Store(), 30000);
    try {
      communicator->Authenticate(false);
      ADD_FAILURE() << "a wrong password signed in";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, cErrorNotAuthenticated) << e.what();
    }
    EXPECT_EQ(communicator->GetAuthenticationState(), TAuthenticationState::Failed);
  }
  {
    SCOPED_TRACE("the window asks for the password the URL lacks");
    THomeScope scope(server.KnownHostsLine(), false);
    int shown = 0;
    AnswerLoginDialog(server, shown);
    auto communicator = Communicator(server.Url("/", false), scope);
    EXPECT_EQ(WhoAmI(*communicator), server.User());
    EXPECT_EQ(shown, 1);
  }
  {
    SCOPED_TRACE("the user's key file, no password, no window");
    THomeScope scope(server.KnownHostsLine());
    ASSERT_TRUE(server.AuthorizeNewKey(scope.Home() + "/.ssh/id_ed25519"));
    auto communicator = Communicator(server.Url("/", false), scope);
    EXPECT_EQ(WhoAmI(*communicator), server.User());
    EXPECT_EQ(communicator->GetAuthenticationState(), TAuthenticationState::Authenticated);
  }
}

TEST(SSHLogins, TheRecordComparesAndKeepsNoPassword) {
  TSSHLoginInformation empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Port, 22u);
  const TURL url = TURL::Create("ssh://Anna:Pw@Host.example:2222/data");
  struct {
    const char* Url;
    bool Equal;
  } cases[] = {
      {"ssh://anna:Pw@host.EXAMPLE:2222/other", true}, {"ssh://anna:pw@host.example:2222/", false},
      {"ssh://anna:Pw@host.example/", false},          {"ssh://bert:Pw@host.example:2222/", false},
      {"ssh://anna:Pw@other.example:2222/", false},
  };
  const TSSHLoginInformation withPassword(url, false);
  EXPECT_FALSE(withPassword.IsEmpty());
  for (const auto& c : cases) EXPECT_EQ(withPassword.Equals(TURL::Create(c.Url)), c.Equal) << c.Url;
  const TSSHLoginInformation withoutPassword(url, true);
  EXPECT_TRUE(withoutPassword.Password.empty());
  TSSHLoginInformation copy;
  copy.Assign(withPassword, true);
  EXPECT_EQ(copy.ServerName, "Host.example");
  EXPECT_EQ(copy.Port, 2222u);
  EXPECT_EQ(copy.UserName, "Anna");
  EXPECT_TRUE(copy.Password.empty());
  EXPECT_EQ(withPassword.ToLine().find("Pw"), std::string::npos);

  test::TTempDir folder("kiv-ssh-logins");
  TSSHLoginStore store(folder.Path());
  TSSHLoginInformation login = withPassword;
  login.KeyFile = "/home/anna/.ssh/id_ed25519";
  store.Save(login);
  TSSHLoginInformation other(TURL::Create("ssh://bert@host.example/"), true);
  store.Save(other);
  login.UserName = "anna2";
  store.Save(login);
  std::optional<TSSHLoginInformation> found = store.Find("HOST.example", 2222);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->UserName, "anna2");
  EXPECT_EQ(found->KeyFile, "/home/anna/.ssh/id_ed25519");
  EXPECT_TRUE(found->Password.empty());
  ASSERT_TRUE(store.Find("host.example", 0));
  EXPECT_EQ(store.Find("host.example", 0)->UserName, "bert");
  EXPECT_FALSE(store.Find("host.example", 2223));
  const std::string text = ReadAll(store.GetPath());
  EXPECT_EQ(text.find("Pw"), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat(store.GetPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SSHLogins, TheNextScanOfTheHostIsOfferedTheUserNameAndKeyThatSignedIn) {
  TSshServer server({.UserPrefix = "kivlg"});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  THomeScope scope(server.KnownHostsLine(), false);
  // Signed in by a key that is not where ssh looks for one.
  const std::string key = scope.Home() + "/deploy_key";
  ASSERT_TRUE(server.AuthorizeNewKey(key));
  TSSHLoginInformation first(TURL::Create(server.Url("/", false)), true);
  first.KeyFile = key;
  TSSHLoginStore(scope.Store()).Save(first);
  const std::string withoutUser = "ssh://127.0.0.1:" + std::to_string(server.Port()) + "/";
  EXPECT_EQ(WhoAmI(*Communicator(withoutUser, scope)), server.User());

  // A password sign-in: the dialog shows the user name of last time, nothing keeps the password.
  std::filesystem::remove(key);
  std::filesystem::remove(key + ".pub");
  int shown = 0;
  AnswerLoginDialog(server, shown);
  EXPECT_EQ(WhoAmI(*Communicator(withoutUser, scope)), server.User());
  EXPECT_EQ(shown, 1);
  std::optional<TSSHLoginInformation> kept = TSSHLoginStore(scope.Store()).Find("127.0.0.1", server.Port());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->UserName, server.User());
  EXPECT_TRUE(kept->KeyFile.empty());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scope.Store()))
    EXPECT_EQ(ReadAll(entry.path()).find(TSshServer::kPassword), std::string::npos) << entry.path();
}

TEST(SSHSignIn, AConnectionTheHostClosedIsMadeAgainWithTheSameLogin) {
  TSshServer server({.UserPrefix = "kivrc"});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  THomeScope scope(server.KnownHostsLine());
  auto communicator = Communicator(server.Url("/"), scope);
  // The client's end of the connection, as the host sees it.
  auto clientPort = [&] {
    std::string output;
    communicator->RunCommand("echo $SSH_CONNECTION", output);
    return output.substr(0, output.find(' ', output.find(' ') + 1));
  };
  const std::string before = clientPort();
  // The host's process of this connection ends, as when the host drops it.
  std::string parent;
  communicator->RunCommand("echo $PPID", parent);
  ASSERT_EQ(::kill(std::stoi(parent), SIGTERM), 0);
  // The exchange that finds the connection gone may fail; the next one signs in again.
  std::string output;
  try {
    communicator->RunCommand("true", output);
  } catch (const EOSError&) {
  }
  EXPECT_EQ(WhoAmI(*communicator), server.User());
  EXPECT_NE(clientPort(), before) << "the old connection is still there";
  EXPECT_NO_THROW(communicator->ListFolder(server.Home()));
}

} // namespace
} // namespace kiv
