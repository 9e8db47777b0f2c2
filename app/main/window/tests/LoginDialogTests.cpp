// A remote target's login asked with the window's sign-in prompt: what the user types signs in,
// the check box decides whether the login is kept for later runs or for this run only, and a
// cancel reaches the target as the user's cancel.
#include "app/main/window/Vastmere.UI.LoginDialog.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Exceptions.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.Pictures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kiv {
namespace {

using testing::Find;
using testing::TModalDriver;

TEST(LoginDialog, TheWindowsPromptSignsInAndItsBoxPicksTheStore) {
  struct TCase {
    const char* Name;
    bool Confirm;
    bool Remember;
    // Asked by a scan's worker thread: the prompt comes up on the main thread.
    bool OnWorker;
  };
  for (const TCase& c :
       {TCase{"remembered", true, true, false}, TCase{"this run only", true, false, false},
        TCase{"cancelled", false, false, false}, TCase{"remembered, asked by a worker", true, true, true},
        TCase{"cancelled, asked by a worker", false, false, true}}) {
    SCOPED_TRACE(c.Name);
    const bool wasNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
    TCommandLine::SetArguments({"vastmere"});
    auto permanent = Make<TConcurrentDictionary<std::string, std::string>>();
    TUserLoginHelper::SetPermanentLogins(permanent);
    TUserLoginHelper::GetTempLogins()->Clear();
    InstallLoginDialog();
    std::string caption;
    TModalDriver driver([&](QWidget* pWindow) {
      caption = pWindow->windowTitle().toStdString();
      if (!c.Confirm) {
        Find<QPushButton>(pWindow, "CancelButton")->click();
        return;
      }
      Find<QLineEdit>(pWindow, "UserEdit")->setText("anna");
      Find<QLineEdit>(pWindow, "PasswordEdit")->setText("Typed-Pw4");
      Find<QCheckBox>(pWindow, "PersistCheckBox")->setChecked(c.Remember);
      Find<QPushButton>(pWindow, "OkButton")->click();
    });
    TURL url = TURL::Create("smb://fileserver/share");
    uint32_t raised = 0;
    auto signIn = [&] {
      try {
        TUserLoginHelper::Authenticate(url, false);
      } catch (const EOSError& e) {
        raised = e.ErrorCode;
      }
    };
    if (c.OnWorker) {
      std::atomic<bool> done{false};
      std::thread worker([&] {
        signIn();
        done = true;
      });
      // The prompt runs on this thread: its events are served until the worker is through.
      while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      worker.join();
    } else {
      signIn();
    }
    EXPECT_EQ(driver.Acted(), 1);
    EXPECT_EQ(caption, "Login to: fileserver");
    const std::string key = TUserLoginHelper::KeyOf("anna", "smb", "fileserver");
    if (c.Confirm) {
      EXPECT_EQ(raised, 0u);
      EXPECT_EQ(url.Username, "anna");
      EXPECT_EQ(url.Password, "Typed-Pw4");
    } else {
      EXPECT_EQ(raised, 1223u);
    }
    EXPECT_EQ(permanent->ContainsKey(key), c.Confirm && c.Remember);
    EXPECT_EQ(TUserLoginHelper::GetTempLogins()->ContainsKey(key), c.Confirm && !c.Remember);
    RemoveLoginDialog();
    TUserLoginHelper::SetPermanentLogins(nullptr);
    TUserLoginHelper::GetTempLogins()->Clear();
    TCommandLine::SetArguments({});
    SetNoGUIFlag(wasNoGUI);
  }
}

// The prompt a SharePoint site's sign-in shows, as a picture (docs/screenshot-sharepoint-sign-in.sh).
TEST(LoginDialog, SharePointSignInPicture) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const bool wasNoGUI = GetNoGUIFlag();
  SetNoGUIFlag(false);
  TCommandLine::SetArguments({"vastmere"});
  TUserLoginHelper::GetTempLogins()->Clear();
  auto permanent = Make<TConcurrentDictionary<std::string, std::string>>();
  TUserLoginHelper::SetPermanentLogins(permanent);
  InstallLoginDialog();
  TModalDriver driver([&](QWidget* pWindow) {
    Find<QLineEdit>(pWindow, "UserEdit")->setText("anna@contoso.com");
    Find<QLineEdit>(pWindow, "PasswordEdit")->setText("Typed-Pw4");
    test::SavePicture(*pWindow, "sharepoint-sign-in.png");
    Find<QPushButton>(pWindow, "CancelButton")->click();
  });
  TURL url = TURL::Create("https://contoso.sharepoint.com/sites/team");
  try {
    TUserLoginHelper::Authenticate(url, false);
  } catch (const EOSError&) {
  }
  EXPECT_EQ(driver.Acted(), 1);
  RemoveLoginDialog();
  TUserLoginHelper::SetPermanentLogins(nullptr);
  SetNoGUIFlag(wasNoGUI);
}

} // namespace
} // namespace kiv
