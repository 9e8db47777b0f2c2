#include "sources/remote/tests/RemoteStorageTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace kiv {
namespace {

using remote_test::TLoginScope;
using remote_test::TScriptedDialog;
using remote_test::TScriptedService;
using remote_test::TScriptedUnixService;
using remote_test::TStep;
using A = TAuthenticationState;

struct TSignInCase {
  const char* Name;
  std::string URL;
  std::deque<TStep> Attempts;
  std::deque<TScriptedDialog::TAnswer> Dialog;
  bool SingleAttempt = false;
  bool NoGUI = false;
  // 0: returns; otherwise the EOSError code, or 1 for an exception of another kind.
  uint32_t Raises = 0;
  A State = A::Authenticated;
  int AttemptsMade = 1;
  size_t DialogsShown = 0;
  // What a second call does without any further attempt or dialog.
  uint32_t SecondRaises = 0;
};

uint32_t Outcome(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const EOSError& e) {
    return e.ErrorCode;
  } catch (...) {
    return 1;
  }
  return 0;
}

TEST(RemoteStorageService, SignInFollowsTheOutcomesOfAttemptsAndDialogs) {
  // clang-format off
  const std::vector<TSignInCase> cases = {
      {"login in the URL accepted", "smb://anna:good@host/share", {TStep::Accept}, {}, false, false, 0, A::Authenticated, 1, 0, 0},
      {"no login: the dialog asks once", "smb://host/share", {}, {{TStep::Accept}}, false, false, 0, A::Authenticated, 1, 1, 0},
      {"wrong password, then the right one", "smb://anna:bad@host/share", {TStep::Refuse, TStep::Accept}, {{TStep::Accept}},
       false, false, 0, A::Authenticated, 2, 1, 0},
      {"wrong password, then cancel", "smb://anna:bad@host/share", {TStep::Refuse}, {{TStep::Cancel}}, false, false,
       cErrorCancelled, A::Cancelled, 1, 1, cErrorCancelled},
      {"wrong password twice, then cancel", "smb://anna:bad@host/share", {TStep::Refuse, TStep::Refuse},
       {{TStep::Accept, "anna", "worse"}, {TStep::Cancel}}, false, false, cErrorCancelled, A::Cancelled, 2, 2, cErrorCancelled},
      {"cancel in the dialog", "smb://host/share", {}, {{TStep::Cancel}}, false, false, cErrorCancelled, A::Cancelled, 0, 1,
       cErrorCancelled},
      {"single attempt refused returns", "smb://anna:bad@host/share", {TStep::Refuse}, {}, true, false, 0, A::Failed, 1, 0,
       cErrorNotAuthenticated},
      {"attempt cancelled by the target", "smb://anna:good@host/share", {TStep::Cancel}, {}, false, false, cErrorCancelled,
       A::Cancelled, 1, 0, cErrorCancelled},
      {"other system error fails", "smb://anna:good@host/share", {TStep::OtherOSError}, {}, false, false, 53, A::Failed, 1, 0,
       cErrorNotAuthenticated},
      {"unexpected exception in the attempt", "smb://anna:good@host/share", {TStep::Throw}, {}, false, false, 1, A::Failed, 1,
       0, cErrorNotAuthenticated},
      {"unexpected exception in the dialog", "smb://host/share", {}, {{TStep::Throw}}, false, false, 1, A::Failed, 0, 1,
       cErrorNotAuthenticated},
      {"headless without login", "smb://host/share", {}, {}, false, true, cErrorNotAuthenticated, A::Failed, 0, 0,
       cErrorNotAuthenticated},
      {"headless wrong password is not asked again", "smb://anna:bad@host/share", {TStep::Refuse}, {}, false, true,
       cErrorNotAuthenticated, A::Failed, 1, 0, cErrorNotAuthenticated},
      {"no host needs no login", "/srv/data", {TStep::Accept}, {}, false, true, 0, A::Authenticated, 1, 0, 0},
  };
  // clang-format on
  for (const TSignInCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoginScope scope(c.NoGUI);
    TScriptedDialog dialog;
    dialog.Answers = c.Dialog;
    TUserLoginHelper::SetLoginDialog(dialog.Function());
    auto service = Make<TScriptedService>(c.URL);
    service->Script = c.Attempts;
    EXPECT_EQ(service->GetAuthenticationState(), A::None);
    EXPECT_EQ(Outcome([&] { service->Authenticate(c.SingleAttempt); }), c.Raises);
    EXPECT_EQ(service->GetAuthenticationState(), c.State);
    EXPECT_EQ(service->Attempts.load(), c.AttemptsMade);
    EXPECT_EQ(dialog.Shown.size(), c.DialogsShown);
    // A settled state answers at once: no attempt, no dialog.
    EXPECT_EQ(Outcome([&] { service->Authenticate(c.SingleAttempt); }), c.SecondRaises);
    EXPECT_EQ(service->Attempts.load(), c.AttemptsMade);
    EXPECT_EQ(dialog.Shown.size(), c.DialogsShown);
    // Reset: the next call signs in again.
    service->ResetAuthentication();
    EXPECT_EQ(service->GetAuthenticationState(), A::None);
    TUserLoginHelper::SetLoginDialog(nullptr);
  }
}

TEST(RemoteStorageService, TheLoginThatWorkedStaysWithTheServiceAndARetryAsksWithoutTheRefusedOne) {
  TLoginScope scope;
  TScriptedDialog dialog;
  dialog.Answers = {{TStep::Accept, "anna", "good"}};
  TUserLoginHelper::SetLoginDialog(dialog.Function());
  auto service = Make<TScriptedService>(std::string("smb://anna:bad@host/share"));
  service->Authenticate(false);
  EXPECT_EQ(service->TriedPasswords, (std::vector<std::string>{"bad", "good"}));
  ASSERT_EQ(dialog.Shown.size(), 1u);
  // The refused login is not offered again.
  EXPECT_EQ(dialog.Shown[0].Password, "");
  EXPECT_EQ(dialog.Shown[0].Caption, "Login to: host");
  EXPECT_EQ(service->GetBaseURL().Username, "anna");
  EXPECT_EQ(service->GetBaseURL().Password, "good");
}

TEST(RemoteStorageService, ABasePathIsAFileURLAndAURLIsSplit) {
  auto local = Make<TScriptedService>(std::string("/home/anna/data"));
  EXPECT_EQ(local->GetBaseURL().Protocol, "file");
  EXPECT_EQ(local->GetBaseURL().Path, "/home/anna/data");
  EXPECT_TRUE(local->GetBaseURL().Host.empty());
  auto remote = Make<TScriptedService>(std::string("smb://anna@Server/share/dir"));
  EXPECT_EQ(remote->GetBaseURL().Protocol, "smb");
  EXPECT_EQ(remote->GetBaseURL().Username, "anna");
  EXPECT_EQ(remote->GetBaseURL().Path, "/share/dir");
}

TEST(RemoteStorageService, CombinePathEndsWithOneDelimiter) {
  EXPECT_EQ(TBaseUnixRemoteStorageService::CombinePath(""), "");
  EXPECT_EQ(TBaseUnixRemoteStorageService::CombinePath("https://host/a"), "https://host/a/");
  EXPECT_EQ(TBaseUnixRemoteStorageService::CombinePath("https://host/a/"), "https://host/a/");
}

// A second thread that asks while the first signs in waits for it and shares its outcome; the
// target sees one attempt either way.
TEST(RemoteStorageService, TwoThreadsShareOneSignIn) {
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    TLoginScope scope(true);
    auto service =
        Make<TScriptedService>(std::string(accepted ? "smb://anna:good@host/share" : "smb://anna:bad@host/share"));
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, secondStarted = false;
    service->DuringAttempt = [&] {
      std::unique_lock guard(lock);
      inside = true;
      changed.notify_all();
      changed.wait(guard, [&] { return secondStarted; });
    };
    uint32_t first = 0, second = 0;
    std::thread one([&] { first = Outcome([&] { service->Authenticate(false); }); });
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return inside; });
    }
    std::thread two([&] {
      {
        std::lock_guard guard(lock);
        secondStarted = true;
        changed.notify_all();
      }
      second = Outcome([&] { service->Authenticate(false); });
    });
    one.join();
    two.join();
    const uint32_t expected = accepted ? 0 : cErrorNotAuthenticated;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(service->Attempts.load(), 1);
    EXPECT_EQ(service->GetAuthenticationState(), accepted ? A::Authenticated : A::Failed);
  }
}

// An attempt that needs its own service signed in is refused instead of waiting for itself.
TEST(RemoteStorageService, ASignInThatAsksForItselfIsRefused) {
  TLoginScope scope(true);
  auto service = Make<TScriptedService>(std::string("smb://anna:good@host/share"));
  std::string message;
  service->DuringAttempt = [&] {
    try {
      service->Authenticate(false);
    } catch (const EInvalidOperation& e) {
      message = e.what();
    }
  };
  service->Authenticate(false);
  EXPECT_NE(message.find("A target should not have to be authenticated twice at the same time."), std::string::npos);
  EXPECT_EQ(service->GetAuthenticationState(), A::Authenticated);
}

// An item of a URL-addressed store as the views ask it: its name and its full path.
class TUrlItem : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  TUrlItem(std::string pFullPath, std::string pPathWithoutName, std::string pName)
      : fFullPath(std::move(pFullPath)), fPathWithoutName(std::move(pPathWithoutName)), fName(std::move(pName)) {}
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_FullPath)) return fFullPath;
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_PathWithoutName)) return fPathWithoutName;
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_Name)) return fName;
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId&) override { return TPlainValue::None; }

private:
  std::string fFullPath, fPathWithoutName, fName;
};

// The path columns of URL-addressed items: the full path is the folder and the encoded name, and
// what is shown never carries the URL's credentials.
TEST(RemoteStorageService, TheUrlPathColumnsShowNoCredentials) {
  auto service = Make<TScriptedUnixService>(std::string("sftp://anna:s3cret@host/home/"));
  auto item = Make<TUrlItem>("sftp://anna:s3cret@host/home/a%20b.txt", "sftp://anna:s3cret@host/home/", "a b.txt");
  struct TCase {
    TViewType Column;
    std::string Value;
  };
  for (const TCase& c : std::vector<TCase>{{TViewType::vt_FullPath, "sftp://anna:s3cret@host/home/a%20b.txt"},
                                           {TViewType::vt_DisplayPath, "sftp://host/home/a%20b.txt"},
                                           {TViewType::vt_PathWithoutName, "sftp://host/home/"},
                                           {TViewType::vt_DisplayPathWithoutName, "sftp://host/home/"}}) {
    SCOPED_TRACE(static_cast<int>(c.Column));
    bool cache = true;
    EXPECT_EQ(
        service->GetMetaData(Ref<IMetaDataFormatter>(item), TMetaDataHelper::FromViewType(c.Column), cache).AsString(),
        c.Value);
  }
}

} // namespace
} // namespace kiv
