#include "sources/remote/tests/RemoteStorageTestSupport.h"

#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <thread>

namespace kiv {
namespace {

using remote_test::TLoginScope;
using remote_test::TScriptedDialog;
using remote_test::TStep;
using H = TUserLoginHelper;

TURL Url(const std::string& pText) { return TURL::Create(pText); }

uint32_t ErrorOf(TURL& pURL, bool pForce) {
  try {
    H::Authenticate(pURL, pForce);
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  return 0;
}

struct TLookupCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Session;
  std::string URL;
  bool Found;
  std::string User;
  std::string Password;
};

TEST(LoginHelper, StoredLoginsMatchProtocolAndHostOrTheProtocolsWildcard) {
  const std::string d = H::DefaultLogonUser;
  // clang-format off
  const std::vector<TLookupCase> cases = {
      {"exact user entry", {{"anna\tsmb\thost", "pw"}}, "smb://anna@host/share", true, "anna", "pw"},
      {"user entry of another protocol", {{"anna\tssh\thost", "pw"}}, "smb://anna@host/share", false, "anna", ""},
      {"default user fills both", {{d + "\tsmb\thost", "bert\tpw2"}}, "smb://host/share", true, "bert", "pw2"},
      {"default user of another protocol", {{d + "\tssh\thost", "bert\tpw2"}}, "smb://host/share", false, "", ""},
      {"a login of the host under another protocol", {{"anna\tssh\thost", "pw"}}, "smb://host/share", false, "", ""},
      {"wildcard host of the protocol", {{"carl\tsmb\t*", "pw3"}}, "smb://host/share", true, "carl", "pw3"},
      {"wildcard host of another protocol", {{"carl\tssh\t*", "pw3"}}, "smb://host/share", false, "", ""},
      {"an exact entry later wins over the wildcard", {{"carl\tsmb\t*", "pw3"}, {"dora\tsmb\thost", "pw4"}},
       "smb://host/share", true, "dora", "pw4"},
      {"a named user takes the wildcard entry", {{"carl\tsmb\t*", "pw3"}}, "smb://carl@host/share", true, "carl", "pw3"},
      {"another host", {{"anna\tsmb\tother", "pw"}}, "smb://host/share", false, "", ""},
  };
  // clang-format on
  for (const TLookupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoginScope scope;
    for (const auto& [key, value] : c.Session) H::GetTempLogins()->AddOrSetValue(key, value);
    TURL url = Url(c.URL);
    EXPECT_EQ(H::TryGetPasswordAndUser(url), c.Found);
    EXPECT_EQ(url.Username, c.User);
    EXPECT_EQ(url.Password, c.Password);
  }
}

TEST(LoginHelper, TheSourcesComeInTheirOrderAndAHeadlessRunNeverAsks) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool NoGUI;
    std::vector<std::pair<std::string, std::string>> Session, Permanent;
    std::string URL;
    bool Force;
    uint32_t Error;
    std::string User, Password;
    size_t Dialogs;
  };
  const std::string d = H::DefaultLogonUser;
  // clang-format off
  const std::vector<TCase> cases = {
      {"the URL's own login, nothing read", {"vastmere"}, true, {{"anna\tsmb\thost", "stored"}}, {}, "smb://anna:given@host/s",
       false, 0, "anna", "given", 0},
      {"command line alone, headless", {"vastmere", "-USERNAME", "bert", "-PASSWORD", "cmdpw"}, true, {}, {}, "smb://host/s",
       false, 0, "bert", "cmdpw", 0},
      {"session before permanent", {"vastmere"}, true, {{d + "\tsmb\thost", "sess\tpw1"}}, {{d + "\tsmb\thost", "perm\tpw2"}},
       "smb://host/s", false, 0, "sess", "pw1", 0},
      {"permanent store", {"vastmere"}, true, {}, {{d + "\tsmb\thost", "perm\tpw2"}}, "smb://host/s", false, 0, "perm", "pw2", 0},
      {"headless and nothing stored", {"vastmere"}, true, {}, {}, "smb://host/s", false, cErrorNotAuthenticated, "", "", 0},
      {"headless and forced", {"vastmere"}, true, {{d + "\tsmb\thost", "sess\tpw1"}}, {}, "smb://host/s", true,
       cErrorNotAuthenticated, "sess", "pw1", 0},
      {"headless, another protocol's login", {"vastmere"}, true, {{d + "\tssh\thost", "sess\tpw1"}}, {}, "smb://host/s", false,
       cErrorNotAuthenticated, "", "", 0},
      {"headless SharePoint uses the account", {"vastmere"}, true, {}, {}, "sharepoint://site.example/x", false, 0,
       "auth:MSAL", "", 0},
      {"window: nothing stored asks", {"vastmere"}, false, {}, {}, "smb://host/s", false, 0, "anna", "good", 1},
      {"window: forced asks even with a stored login", {"vastmere"}, false, {{d + "\tsmb\thost", "sess\tpw1"}}, {},
       "smb://host/s", true, 0, "anna", "good", 1},
      {"headless with ShowAuthGui asks", {"vastmere", "-ShowAuthGui"}, true, {}, {}, "smb://host/s", false, 0, "anna",
       "good", 1},
      {"no host needs no login", {"vastmere"}, true, {}, {}, "file:///srv/data", false, 0, "", "", 0},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoginScope scope(c.NoGUI, c.Arguments);
    TKivCommandLineSwitches::ClearSuppliedUser();
    for (const auto& [key, value] : c.Session) H::GetTempLogins()->AddOrSetValue(key, value);
    for (const auto& [key, value] : c.Permanent) scope.Permanent->AddOrSetValue(key, value);
    TScriptedDialog dialog;
    dialog.Answers = {{TStep::Accept, "anna", "good"}};
    H::SetLoginDialog(dialog.Function());
    TURL url = Url(c.URL);
    EXPECT_EQ(ErrorOf(url, c.Force), c.Error);
    EXPECT_EQ(url.Username, c.User);
    EXPECT_EQ(url.Password, c.Password);
    EXPECT_EQ(dialog.Shown.size(), c.Dialogs);
  }
}

// The dialog's "remember" decides the store; a permanent login leaves the session store.
TEST(LoginHelper, TheDialogsRememberBoxDecidesTheStore) {
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remembered" : "for this run");
    TLoginScope scope;
    H::GetTempLogins()->AddOrSetValue("anna\tsmb\thost", "older");
    TScriptedDialog dialog;
    dialog.Answers = {{TStep::Accept, "anna", "good", remember}};
    H::SetLoginDialog(dialog.Function());
    // Forced: the stored login is what failed; the dialog opens with it.
    TURL url = Url("smb://host/share");
    H::Authenticate(url, true);
    ASSERT_EQ(dialog.Shown.size(), 1u);
    EXPECT_TRUE(dialog.Shown[0].Persist);
    EXPECT_EQ(dialog.Shown[0].User, "anna");
    std::string value;
    EXPECT_EQ(scope.Permanent->TryGetValue("anna\tsmb\thost", value), remember);
    EXPECT_EQ(H::GetTempLogins()->TryGetValue("anna\tsmb\thost", value), !remember);
    if (!remember) {
      EXPECT_EQ(value, "good");
    }
    const Ref<ISimpleDictionary<std::string, std::string>> store =
        remember ? Ref<ISimpleDictionary<std::string, std::string>>(scope.Permanent) : H::GetTempLogins();
    EXPECT_TRUE(store->TryGetValue(std::string(H::DefaultLogonUser) + "\tsmb\thost", value));
    EXPECT_EQ(value, "anna\tgood");
    // The next target on that host takes it without asking; one of another protocol does not.
    TURL next = Url("smb://host/other");
    H::Authenticate(next, false);
    EXPECT_EQ(next.Username, "anna");
    EXPECT_EQ(dialog.Shown.size(), 1u);
    SetNoGUIFlag(true);
    TURL ssh = Url("ssh://host/");
    EXPECT_EQ(ErrorOf(ssh, false), cErrorNotAuthenticated);
    EXPECT_TRUE(ssh.Password.empty());
  }
}

TEST(LoginHelper, StoringNeedsAUserName) {
  TLoginScope scope;
  try {
    H::StoreCredentials(Url("smb://host/share"), false);
    FAIL() << "stored without a user name";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "To store credentials, a username is required.");
  }
}

// Two threads that need a login for one host: the second waits for the first one's dialog and
// takes what it stored.
TEST(LoginHelper, OneDialogAtATimeAndTheWaitingThreadTakesItsLogin) {
  TLoginScope scope;
  TScriptedDialog dialog;
  dialog.Answers = {{TStep::Accept, "anna", "good"}, {TStep::Accept, "zed", "other"}};
  std::mutex lock;
  auto inner = dialog.Function();
  H::SetLoginDialog([&](TLoginPrompt& pPrompt) {
    std::lock_guard guard(lock);
    return inner(pPrompt);
  });
  TURL one = Url("smb://host/a"), two = Url("smb://host/b");
  std::thread first([&] { H::Authenticate(one, false); });
  std::thread second([&] { H::Authenticate(two, false); });
  first.join();
  second.join();
  EXPECT_EQ(dialog.Shown.size(), 1u);
  EXPECT_EQ(one.Username, "anna");
  EXPECT_EQ(two.Username, "anna");
  EXPECT_EQ(two.Password, "good");
}

TEST(LoginHelper, GoogleDriveLoginsAreRemovedFromTheirStore) {
  TLoginScope scope;
  TURL drive;
  drive.Protocol = "gdrive";
  drive.Host = "DummyHost";
  drive.Username = "me@example.com";
  drive.Password = "token";
  H::StoreCredentials(drive, false);
  std::string value;
  EXPECT_FALSE(H::GetTempLogins()->TryGetValue(std::string(H::DefaultLogonUser) + "\tgdrive\tDummyHost", value));
  EXPECT_TRUE(H::TryRemoveGoogleDriveLogin());
  EXPECT_FALSE(H::GetTempLogins()->ContainsKey("me@example.com\tgdrive\tDummyHost"));
  EXPECT_FALSE(H::TryRemoveGoogleDriveLogin());
}

// The options' store written where the sealing key is another (another machine or user) and read
// here: its logins read as none, so nothing is used silently and the dialog comes up empty.
TEST(LoginHelper, ALoginSealedElsewhereIsNoStoredLogin) {
  using TUserLogins = TKIVVedoZaredGlobalOptions::TUserLoginDictionary;
  auto asObject = [](const Ref<TUserLogins>& pLogins) { return static_cast<IKIVSerializable*>(pLogins.Get()); };
  test::TTempDir elsewhere{"kiv-sealed-elsewhere"};
  const char* own = std::getenv("XDG_DATA_HOME");
  const std::string ownData = own ? own : "";
  setenv("XDG_DATA_HOME", elsewhere.Path().c_str(), 1);
  auto written = Make<TUserLogins>();
  written->AddOrSetValue(H::KeyOf("anna", "smb", "host"), "good");
  written->AddOrSetValue(H::KeyOf(H::DefaultLogonUser, "smb", "host"), "anna\tgood");
  const std::string there = TKivGlobalOptions::WriteObjectToXMLString(asObject(written));
  if (own) setenv("XDG_DATA_HOME", ownData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  const std::string here = TKivGlobalOptions::WriteObjectToXMLString(asObject(written));
  ASSERT_EQ(there.find("good"), std::string::npos);

  struct TCase {
    const char* Name;
    std::string Xml;
    bool Found;
  };
  for (const TCase& c : std::vector<TCase>{{"sealed here", here, true}, {"sealed elsewhere", there, false}}) {
    SCOPED_TRACE(c.Name);
    auto read = Make<TUserLogins>();
    ASSERT_TRUE(TKivGlobalOptions::ReadObjectFromXMLString(asObject(read), c.Xml));
    for (bool noGUI : {true, false}) {
      TLoginScope scope(noGUI);
      H::SetPermanentLogins(read);
      TScriptedDialog dialog;
      TUserLoginHelper::SetLoginDialog(dialog.Function());
      TURL url = Url("smb://host/share");
      const uint32_t error = ErrorOf(url, false);
      if (c.Found) {
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(url.Username, "anna");
        EXPECT_EQ(url.Password, "good");
        EXPECT_TRUE(dialog.Shown.empty());
      } else if (noGUI) {
        EXPECT_EQ(error, cErrorNotAuthenticated);
        EXPECT_TRUE(dialog.Shown.empty());
      } else {
        EXPECT_EQ(error, cErrorCancelled);
        ASSERT_EQ(dialog.Shown.size(), 1u);
        EXPECT_EQ(dialog.Shown[0].User, "");
        EXPECT_EQ(dialog.Shown[0].Password, "");
      }
    }
  }
}

} // namespace
} // namespace kiv
