// A question asked from a worker thread while that worker's operation shows its progress window:
// the question is shown by the main thread's own loop (no modal loop inside a call the worker
// waits for), the progress window appearing meanwhile leaves it enabled, and each answer reaches
// the worker.
#include "../../../ui/controls/tests/ModalDriver.h"

#include "Kiv.Application.h"
#include "Kiv.MainThread.h"
#include "Kiv.UI.Dialogs.Qt.h"
#include "Kiv.UI.Dialogs.h"
#include "Kiv.UI.WinProgressDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace kiv;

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
    auto progress = Make<TWinProgressDialog>(&owner, DefaultProgressDialogOptions, 300, "");
    std::atomic<bool> answered{false};
    std::atomic<int> heard{-1};
    std::atomic<bool> mainThreadFree{false};
    bool couldAnswer = false;
    kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
      // Longer than the progress window's delay: it shows while the question waits.
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 1000) QTest::qWait(20);
      EXPECT_TRUE(progress->Window() && progress->Window()->isVisible());
      for (auto* button : pDialog->findChildren<QPushButton*>())
        if (button->property(TQtDialogPresentation::ModalResultProperty).toInt() == c.Answer) {
          couldAnswer = button->isEnabled() && pDialog->isEnabled();
          button->click();
        }
    });
    std::thread worker([&] {
      progress->Show();
      // Other main-thread calls of the worker are not held behind the question.
      TMainThreadQueue::Queue([&] { mainThreadFree = true; });
      heard = static_cast<int>(c.Ask());
      answered = true;
      progress->Close();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
    }
    worker.join();
    EXPECT_TRUE(answered.load());
    EXPECT_TRUE(couldAnswer);
    EXPECT_TRUE(mainThreadFree.load());
    EXPECT_EQ(heard.load(), static_cast<int>(c.Heard));
    EXPECT_TRUE(owner.isEnabled());
    progress = nullptr;
    TMainThreadQueue::CheckSynchronize();
    QApplication::processEvents();
  }
  TDialog::SetPresentation(nullptr);
}
