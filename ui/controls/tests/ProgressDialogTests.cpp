/*
 * Tests when the progress window appears, what it says and how it ends, against a clock the tests
 * drive themselves. Advance moves that clock, while Pump lets real time pass and runs the event
 * loop, so a typical test advances first and then pumps until the window or a text has changed.
 * Window() is null while nothing is shown, and the texts are read from the tooltips of named
 * labels. One test steps the dialog from a second thread; the remaining-time wording is checked on
 * its own.
 */
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "ui/controls/Kiv.UI.WinProgressDialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

// Atomic because the cancel test advances it on the main thread while a worker steps the dialog.
std::atomic<uint64_t> gNow{1000000};

class ProgressDialog : public ::testing::Test {
protected:
  void SetUp() override {
    gNow = 1000000;
    TWinProgressDialog::SetTickSource([] { return gNow.load(); });
  }
  void TearDown() override {
    TWinProgressDialog::SetTickSource(nullptr);
    // The condition stays false, so this simply processes events for 50 ms and lets calls still
    // queued by the test run out before the next one starts.
    Pump([] { return false; }, 50);
  }
  // Runs the event loop (and with it the main-thread queue) until pDone or the time is up.
  static bool Pump(const std::function<bool()>& pDone, int pMs = 3000) {
    // The limit is real waiting time, so it uses the steady clock and not gNow, which stands still
    // unless a test moves it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pMs);
    while (std::chrono::steady_clock::now() < end) {
      QApplication::processEvents();
      if (pDone()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look, since the condition may have come true during the final sleep.
    return pDone();
  }
  static void Advance(uint64_t pMs) { gNow += pMs; }
  static Ref<TWinProgressDialog> NewDialog(TProgressDialogOptions pOptions = DefaultProgressDialogOptions) {
    // The 1000 is the delay in milliseconds before the window may appear; the tests choose their
    // steps of the clock around it.
    return Make<TWinProgressDialog>(nullptr, pOptions, 1000, "");
  }
  static std::string Text(TWinProgressDialog& d, const char* pName) {
    auto* label = d.Window()->findChild<QLabel*>(pName);
    return label ? label->toolTip().toStdString() : std::string();
  }
};

} // namespace

TEST_F(ProgressDialog, ShowsOnlyAfterTheDelay) {
  auto d = NewDialog();
  d->SetMax(100);
  d->Show();
  // 900 ms is short of the 1000 ms delay; another 200 ms makes 1100 and the window may open.
  Advance(900);
  EXPECT_FALSE(Pump([&] { return d->Window() != nullptr; }, 150));
  Advance(200);
  ASSERT_TRUE(Pump([&] { return d->Window() != nullptr; }));
  EXPECT_TRUE(d->Window()->isVisible());
  d->StepBy(40);
  // 40 of 100 items are done, so 60 are left. The label is updated through the event loop, hence
  // the pumping.
  EXPECT_TRUE(Pump([&] { return Text(*d, TWinProgressDialog::Line2Name) == "Items left: 60"; }))
      << Text(*d, TWinProgressDialog::Line2Name);
  EXPECT_EQ(Text(*d, TWinProgressDialog::Line1Name), "Processing 100 Items");
  EXPECT_TRUE(Pump([&] { return d->Window()->findChild<QProgressBar*>(TWinProgressDialog::BarName)->value() == 40; }));
  d->Close();
  EXPECT_EQ(d->Window(), nullptr);
}

TEST_F(ProgressDialog, ShortOperationsAndNearlyDoneOnesShowNothing) {
  {
    auto d = NewDialog();
    d->Show();
    // Closing before the delay is over withdraws the request, so even 5000 ms later nothing
    // appears.
    d->Close();
    Advance(5000);
    EXPECT_FALSE(Pump([&] { return d->Window() != nullptr; }, 150));
  }
  auto d = NewDialog();
  d->SetMax(100);
  d->SetPosition(85);
  d->Show();
  // With 85 of 100 done the work counts as nearly finished, and the window stays away although
  // 1500 ms exceed the delay.
  d->SetPosition(85);
  Advance(1500);
  EXPECT_FALSE(Pump([&] { return d->Window() != nullptr; }, 200));
  d->StepBy(15); // equal to the maximum: shown
  EXPECT_TRUE(Pump([&] { return d->Window() != nullptr; }));
  d->Close();
}

TEST_F(ProgressDialog, EveryShowNeedsItsClose) {
  auto d = NewDialog(DefaultProgressDialogOptions + TProgressDialogOptions{TProgressDialogOption::pdShowImmediately});
  d->StepIt(); // requests the display once
  ASSERT_NE(d->Window(), nullptr);
  // The second request after the one StepIt made. The first Close only takes this one back; the
  // second one removes the window.
  d->Show();
  d->Close();
  EXPECT_NE(d->Window(), nullptr);
  d->Close();
  EXPECT_EQ(d->Window(), nullptr);
  // A new request waits the full delay again.
  auto later = NewDialog();
  later->Show();
  later->Close();
  // The withdrawn request leaves nothing behind: 500 of the 1000 ms are not enough for this new
  // one.
  later->Show();
  Advance(500);
  EXPECT_FALSE(Pump([&] { return later->Window() != nullptr; }, 100));
  later->Close();
}

TEST_F(ProgressDialog, UsersCancelReachesTheWorkItem) {
  auto d = NewDialog(TProgressDialogOptions{TProgressDialogOption::pdShowImmediately});
  d->SetMax(1000000);
  int cancelEvents = 0;
  d->OnCancel = [&](TWinProgressDialog*) { ++cancelEvents; };
  Ref<ICancellationToken> token = d;
  std::atomic<bool> finished{false};
  std::atomic<int> steps{0};
  d->Show();
  // The worker keeps its own copy of the token but refers to d and the counters by reference, so
  // it has to be joined before the test leaves this scope.
  std::thread work([&, token] {
    while (!token->IsCancellationRequested()) {
      d->StepBy(1);
      ++steps;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finished = true;
  });
  ASSERT_TRUE(Pump([&] { return d->Window() != nullptr; }));
  // The worker must have stepped before the click: on a busy machine it may not have run yet.
  EXPECT_TRUE(Pump([&] { return steps.load() > 0; }, 10000));
  Advance(300);
  d->Window()->findChild<QPushButton*>(TWinProgressDialog::CancelName)->click();
  EXPECT_TRUE(Pump([&] {
    // The test clock does not run by itself, so it is pushed on in each round while the worker
    // gets to see the cancellation.
    Advance(50);
    return finished.load();
  }));
  work.join();
  EXPECT_TRUE(d->IsCancelled());
  EXPECT_EQ(cancelEvents, 1);
  EXPECT_GT(steps.load(), 0);
  d->Close();
  EXPECT_EQ(d->Window(), nullptr);
}

TEST_F(ProgressDialog, ModalDialogPausesForAnotherModalWindowAndResumes) {
  auto d = NewDialog(TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdShowImmediately});
  d->SetMax(10);
  d->StepBy(3);
  ASSERT_NE(d->Window(), nullptr);
  EXPECT_EQ(TApplicationHelper::GetModalLevel(), 1);
  bool progressHidden = false;
  QDialog question;
  question.setModal(true);
  // Fires inside question.exec(), when the second modal window is up, and closes it again so that
  // exec can return.
  QTimer::singleShot(50, &question, [&] {
    progressHidden = d->Window() == nullptr;
    question.accept();
  });
  question.exec();
  EXPECT_TRUE(progressHidden);
  // The progress window does not come back by itself when the question closes. The next step
  // requests it again, and the position goes on from 3 to 4.
  EXPECT_EQ(TApplicationHelper::GetModalLevel(), 0);
  d->StepBy(1); // a new request, resumed where it was
  EXPECT_EQ(d->GetPosition(), 4);
  EXPECT_NE(d->Window(), nullptr);
  d->Close();
}

TEST_F(ProgressDialog, CaptionNamesTheProductAndFactoryFollowsTheUserInterface) {
  auto d = NewDialog();
  std::string product = TProductInfo::ProductName(false);
  d->SetCaption("Export");
  EXPECT_EQ(d->GetCaption(), "Export - " + product);
  // A caption that already contains the product name is left alone; otherwise the name is appended
  // after a dash.
  d->SetCaption("Export " + product);
  EXPECT_EQ(d->GetCaption(), "Export " + product);
  EXPECT_EQ(d->GetItemUnit(), "Items");
  EXPECT_EQ(d->GetStatusCaption(), "Processing %max% %unit%");

  TWinProgressDialog::Register();
  Ref<IKivProgressControl> shown = NewProgressControlWithStrings(
      DefaultProgressDialogOptions, TProgressDialogStrings::Create("Reading", "first", "", "Files", ""));
  auto* real = dynamic_cast<TWinProgressDialog*>(shown.Get());
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->GetTextLine1(), "first");
  EXPECT_EQ(real->GetItemUnit(), "Files");
  // Without a user interface the factory returns the dummy even though the real dialog is
  // registered. Flag and creator apply to the whole process, so both are reset at the end.
  SetNoGUIFlag(true);
  EXPECT_NE(dynamic_cast<TDummyProgressControl*>(NewProgressControl().Get()), nullptr);
  SetNoGUIFlag(false);
  SetProgressControlCreator(nullptr);
}

TEST(ProgressRemainingTime, PaceSinceTheTimerStartedRoundedUp) {
  // The time left is elapsed * left / done, rounded up to the unit shown. 2000 ms for 10 items is
  // 200 ms each, so 45 more take 9 seconds; 10000 ms for 10 is 1 second each, so 61 more take 61
  // seconds and become 2 minutes. From 60 minutes on, hours and minutes are shown, and hours are
  // not turned into days: 30 hours stay 30.
  struct TCase {
    uint64_t Elapsed;
    int64_t Done, Left;
    const char* Text;
  } cases[] = {
      {5000, 0, 100, ""},                           // nothing done yet
      {900, 50, 50, ""},                            // too early to tell
      {5000, 100, 0, ""},                           // nothing left
      {1000, 10, 10, "About 1 second remaining"},
      {2000, 10, 45, "About 9 seconds remaining"},
      {3000, 10, 1, "About 1 second remaining"},    // 0.3 s rounds up
      {10000, 10, 60, "About 1 minute remaining"},  // 60 s
      {10000, 10, 61, "About 2 minutes remaining"}, // 61 s
      {60000, 1, 59, "About 59 minutes remaining"},
      {60000, 1, 60, "About 1 hour and 0 minutes remaining"},
      {60000, 1, 150, "About 2 hours and 30 minutes remaining"},
      {3600000, 1, 30, "About 30 hours and 0 minutes remaining"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TWinProgressDialog::FormatRemainingTime(c.Elapsed, c.Done, c.Left), c.Text)
        << c.Elapsed << " ms for " << c.Done << ", " << c.Left << " left";
}

TEST_F(ProgressDialog, TheThirdLineShowsTheTimeLeftWithAutomaticTime) {
  auto d = NewDialog();
  ASSERT_TRUE(d->GetAutoCalcFooter());
  d->SetMax(100);
  d->Show();
  Advance(1100);
  ASSERT_TRUE(Pump([&] { return d->Window() != nullptr; }));
  // The timer starts with the window at position 0; 20 items in 4 s leave 16 s for 80.
  Advance(4000);
  d->StepBy(20);
  EXPECT_TRUE(Pump([&] { return Text(*d, TWinProgressDialog::FooterName) == "About 16 seconds remaining"; }))
      << Text(*d, TWinProgressDialog::FooterName);
  // Back at 0 the pace is measured anew.
  d->SetPosition(0);
  Advance(300);
  // A step of 0 refreshes the text without moving. Nothing is done yet at position 0, so the
  // footer is empty.
  d->StepBy(0);
  EXPECT_TRUE(Pump([&] { return Text(*d, TWinProgressDialog::FooterName).empty(); }));
  Advance(2000);
  // 50 items in the last 2000 ms leave 2 seconds for the other 50. Counting the 300 ms spent at
  // position 0 as well would give 2.3 seconds, which rounds up to 3.
  d->StepBy(50);
  EXPECT_TRUE(Pump([&] { return Text(*d, TWinProgressDialog::FooterName) == "About 2 seconds remaining"; }))
      << Text(*d, TWinProgressDialog::FooterName);
  d->Close();

  // Without automatic time the caller's footer stays.
  auto plain = NewDialog(DefaultProgressDialogOptions);
  plain->SetAutoCalcFooter(false);
  plain->SetMax(100);
  plain->SetTextFooter("Own footer");
  plain->Show();
  Advance(1100);
  ASSERT_TRUE(Pump([&] { return plain->Window() != nullptr; }));
  Advance(4000);
  plain->StepBy(20);
  EXPECT_TRUE(Pump([&] { return Text(*plain, TWinProgressDialog::FooterName) == "Own footer"; }))
      << Text(*plain, TWinProgressDialog::FooterName);
  plain->Close();
}

TEST_F(ProgressDialog, PauseIsOfferedOnlyToOperationsThatCanBeHeld) {
  auto plain = NewDialog(TProgressDialogOptions{TProgressDialogOption::pdShowImmediately});
  plain->Show();
  ASSERT_TRUE(Pump([&] { return plain->Window() != nullptr; }));
  EXPECT_FALSE(plain->Window()->findChild<QPushButton*>(TWinProgressDialog::PauseName)->isVisible());
  plain->Close();

  auto d = NewDialog(TProgressDialogOptions{TProgressDialogOption::pdShowImmediately});
  d->SetMax(10);
  std::vector<bool> told;
  // The callback hears true when the button is pressed to pause and false when it is pressed to
  // resume; offering it is what makes the button visible.
  d->OfferPause([&](bool pPaused) { told.push_back(pPaused); });
  d->Show();
  ASSERT_TRUE(Pump([&] { return d->Window() != nullptr; }));
  auto* pause = d->Window()->findChild<QPushButton*>(TWinProgressDialog::PauseName);
  ASSERT_TRUE(pause->isVisible());
  pause->click();
  EXPECT_EQ(pause->text().toStdString(), "Resume");
  // The button's caption changes at once, but the footer gets 300 ms of event processing before it
  // is checked.
  Pump([] { return false; }, 300);
  EXPECT_EQ(Text(*d, TWinProgressDialog::FooterName), "Paused");
  pause->click();
  EXPECT_EQ(pause->text().toStdString(), "Pause");
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  // A cancelled operation can no longer be held.
  d->Window()->findChild<QPushButton*>(TWinProgressDialog::CancelName)->click();
  // The window stays open after the cancel until Close is called, so the button pointer is still
  // valid here.
  EXPECT_FALSE(pause->isEnabled());
  d->Close();
}
