// A question asked from a worker thread while that worker's operation shows its progress window:
// the question is shown by the main thread's own loop (no modal loop inside a call the worker
// waits for), the progress window appearing meanwhile leaves it enabled, and each answer reaches
// the worker.
#include "testsupport/Kiv.Test.ModalDriver.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.MainThread.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/core/Kiv.UI.Dialogs.Qt.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.WinProgressDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace kiv;

namespace {

// Runs the main thread's loop until pDone, for twenty seconds at the most.
void PumpUntil(const std::function<bool()>& pDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pDone() && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
}

// A worker shows its operation's progress window and calls pAsk; once the window it opens has
// waited longer than the progress window's delay (so that shows meanwhile), pAnswer answers it.
void AskWhileProgressShows(QWidget& pOwner, const std::function<void()>& pAsk,
                           const std::function<void(QWidget*)>& pAnswer) {
  auto progress = Make<TWinProgressDialog>(&pOwner, DefaultProgressDialogOptions, 300, "");
  std::atomic<bool> answered{false};
  std::atomic<bool> mainThreadFree{false};
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1000) QTest::qWait(20);
    EXPECT_TRUE(progress->Window() && progress->Window()->isVisible());
    pAnswer(pDialog);
  });
  std::thread worker([&] {
    progress->Show();
    // Other main-thread calls of the worker are not held behind the question.
    TMainThreadQueue::Queue([&] { mainThreadFree = true; });
    pAsk();
    answered = true;
    progress->Close();
  });
  PumpUntil([&] { return answered.load(); });
  worker.join();
  EXPECT_TRUE(answered.load());
  EXPECT_TRUE(mainThreadFree.load());
  EXPECT_TRUE(pOwner.isEnabled());
  progress = nullptr;
  TMainThreadQueue::CheckSynchronize();
  QApplication::processEvents();
}

} // namespace

TEST(WorkerQuestion, IsAnsweredWhileTheOperationsProgressWindowShows) {
  TDialog::SetPresentation(Make<TQtDialogPresentation>());
  QWidget owner;
  owner.show();
  auto confirm = [] {
    return TDialog::Show("Go on?", TKivDialogType::dtConfirmation, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                         TKivDialogResult::drNo);
  };
  // An error with Retry, as an export's worker asks when it cannot write its file.
  auto error = [] {
    return TDialog::ShowError("Cannot write the file.", TKivDialogType::dtError,
                              {TKivDialogButton::dbRetry, TKivDialogButton::dbClose}, TKivDialogResult::drRetry);
  };
  struct TCase {
    std::function<TKivDialogResult()> Ask;
    TModalResult Answer;
    TKivDialogResult Heard;
  };
  for (const TCase& c : {TCase{confirm, mrNo, TKivDialogResult::drNo}, TCase{confirm, mrYes, TKivDialogResult::drYes},
                         TCase{error, mrClose, TKivDialogResult::drClose},
                         TCase{error, mrRetry, TKivDialogResult::drRetry}}) {
    SCOPED_TRACE(c.Answer);
    std::atomic<int> heard{-1};
    bool couldAnswer = false;
    AskWhileProgressShows(
        owner, [&] { heard = static_cast<int>(c.Ask()); },
        [&](QWidget* pDialog) {
          for (auto* button : pDialog->findChildren<QPushButton*>())
            if (button->property(TQtDialogPresentation::ModalResultProperty).toInt() == c.Answer) {
              couldAnswer = button->isEnabled() && pDialog->isEnabled();
              button->click();
            }
        });
    EXPECT_TRUE(couldAnswer);
    EXPECT_EQ(heard.load(), static_cast<int>(c.Heard));
  }
  TDialog::SetPresentation(nullptr);
}

// The input prompts the same way: the worker's prompt opens on the main thread without a loop of
// its own, stays answerable while the progress window shows, and the typed values (or the refusal)
// reach the worker.
TEST(WorkerQuestion, InputPromptIsAnsweredWhileTheOperationsProgressWindowShows) {
  QWidget owner;
  owner.show();
  auto password = [] {
    std::string value = "old";
    const bool ok = TInputQuery::Password("Share", "Password:", U'*', value);
    return std::to_string(ok) + "|" + value;
  };
  auto credentials = [] {
    TInputQuerySettings s = TInputQuerySettings::Create("Share", "Sign in to the server.");
    const bool ok = TInputQuery::Credentials(s);
    return std::to_string(ok) + "|" + s.User + "|" + s.Password + "|" + std::to_string(s.Persist);
  };
  auto certificate = [] {
    TInputQuerySettings s = TInputQuerySettings::Create("Share", "");
    const bool ok = TInputQuery::Certificate(s);
    return std::to_string(ok) + "|" + s.User + "|" + s.Password;
  };
  auto typePassword = [](QWidget* pForm) {
    pForm->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText("s3cret");
  };
  auto typeCredentials = [](QWidget* pForm) {
    kiv::testing::Find<QLineEdit>(pForm, "UserEdit")->setText("alice");
    kiv::testing::Find<QLineEdit>(pForm, "PasswordEdit")->setText("pa ss");
  };
  auto typeCertificate = [](QWidget* pForm) {
    kiv::testing::Find<QRadioButton>(pForm, "CertificateRadio")->click();
    kiv::testing::Find<QLineEdit>(pForm, "PathEdit")->setText("/home/a/id.pfx");
    kiv::testing::Find<QLineEdit>(pForm, "PasswordEdit")->setText("key");
  };
  struct TCase {
    std::function<std::string()> Ask;
    std::function<void(QWidget*)> Type;
    const char* Button;
    std::string Heard;
  };
  for (const TCase& c : {TCase{password, typePassword, "OkButton", "1|s3cret"},
                         TCase{password, typePassword, "CancelButton", "0|old"},
                         TCase{credentials, typeCredentials, "OkButton", "1|alice|pa ss|0"},
                         TCase{credentials, typeCredentials, "CancelButton", "0|||0"},
                         TCase{certificate, typeCertificate, "OkButton", "1|certificate:/home/a/id.pfx|key"},
                         TCase{certificate, typeCertificate, "CancelButton", "0||"}}) {
    SCOPED_TRACE(c.Heard);
    std::string heard;
    bool couldAnswer = false;
    AskWhileProgressShows(
        owner, [&] { heard = c.Ask(); },
        [&](QWidget* pForm) {
          c.Type(pForm);
          auto* ok = kiv::testing::Find<QPushButton>(pForm, "OkButton");
          auto* cancel = kiv::testing::Find<QPushButton>(pForm, "CancelButton");
          couldAnswer = pForm->isEnabled() && ok && ok->isEnabled() && cancel && cancel->isEnabled();
          kiv::testing::Find<QPushButton>(pForm, c.Button)->click();
        });
    EXPECT_TRUE(couldAnswer);
    EXPECT_EQ(heard, c.Heard);
  }
}

// Two workers ask at once: the prompt answered first reaches its worker though the other is still
// open, which a modal loop per prompt, the later inside the earlier, would hold back.
TEST(WorkerQuestion, AnsweredPromptReachesItsWorkerWhileAnotherIsOpen) {
  std::atomic<bool> firstAnswered{false}, secondAnswered{false};
  std::string first = "a", second = "b";
  bool firstOk = false, secondOk = false, heardFirstMeanwhile = false;
  std::thread later;
  auto ask = [](std::string& pValue, bool& pOk, std::atomic<bool>& pAnswered) {
    pOk = TInputQuery::Password("Share", "Password:", U'*', pValue);
    pAnswered = true;
  };
  QPointer<QWidget> firstForm;
  kiv::testing::TModalDriver driver([&](QWidget* pForm) {
    firstForm = pForm;
    later = std::thread([&] { ask(second, secondOk, secondAnswered); });
  });
  driver.Then([&](QWidget* pForm) {
    ASSERT_TRUE(firstForm);
    firstForm->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText("one");
    kiv::testing::Find<QPushButton>(firstForm, "OkButton")->click();
    QElapsedTimer waited;
    waited.start();
    while (!firstAnswered && waited.elapsed() < 5000) QTest::qWait(10);
    heardFirstMeanwhile = firstAnswered && !secondAnswered;
    pForm->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText("two");
    kiv::testing::Find<QPushButton>(pForm, "OkButton")->click();
  });
  std::thread worker([&] { ask(first, firstOk, firstAnswered); });
  PumpUntil([&] { return firstAnswered && secondAnswered; });
  worker.join();
  if (later.joinable()) later.join();
  EXPECT_TRUE(heardFirstMeanwhile);
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two");
  TMainThreadQueue::CheckSynchronize();
  QApplication::processEvents();
}
