/*
 * Notices when the main thread stops running its event loop, hands the freeze to the exception
 * handler and later asks the user whether to go on. A timer on the main thread stores the time of
 * each tick, and a second thread compares that time with the limit. A freeze that the exception
 * handler did not handle is left for the next tick, which asks the user and passes the answer on.
 * The one current watch sits in a static pointer that Start fills and Stop empties.
 */
#include "app/main/window/Vastmere.FreezeWatchdog.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kiv {

namespace {

using TClock = std::chrono::steady_clock;

// The steady clock ignores changes of the system time, which could otherwise look like a freeze.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

TCrashReportAction AskWithDialog(const TCrashInfo&, const std::string& pReportFile) {
  TTaskDialogProperties dialog = TTaskDialogProperties::Warning(
      LoadResString("The application seems to be frozen"),
      LoadResString("The program did not respond for a while. A report of it was saved, which you can send to us:") +
          "\r\n" + TDialog::EscapeText(pReportFile));
  dialog.DialogCaption = ProductInfo().ProductName(TAdditionalProductInfos{});
  dialog.CustomButtons()->Clear();
  dialog.CustomButtons()->Add(LoadResString("continue application"), mrOk);
  dialog.CustomButtons()->Add(LoadResString("close application"), mrClose);
  dialog.DefaultButton = mrOk;
  return TDialog::ShowTaskDialog(dialog) == mrClose ? TCrashReportAction::eaCloseApplication
                                                    : TCrashReportAction::eaContinueApplication;
}

struct TWatch {
  std::chrono::milliseconds Limit;
  std::atomic<int64_t> LastBeat{NowMs()};
  std::atomic<bool> Frozen{false};   // reported, the main thread has not answered since
  std::atomic<bool> Unanswered{false}; // the user has not heard of the reported freeze yet
  TCrashInfo Freeze;                 // written by the watch thread before Unanswered is set
  std::mutex Lock;
  std::condition_variable Wake;
  bool Ending = false;
  std::thread Thread;
  QTimer* Beat = nullptr;

  explicit TWatch(std::chrono::milliseconds pLimit) : Limit(pLimit) {
    Thread = std::thread([this] { Watch(); });
  }
  ~TWatch() {
    {
      // Set under the lock, or the thread could miss it between testing Ending and going to sleep.
      std::lock_guard g(Lock);
      Ending = true;
    }
    Wake.notify_all();
    if (Thread.joinable()) Thread.join();
  }

  void Watch() {
    // With a limit of 8000 ms it looks every 1000 ms, so a freeze is noticed after 8 to about 9
    // seconds.
    const auto step = std::max(std::chrono::milliseconds(10), Limit / 8);
    std::unique_lock g(Lock);
    while (!Wake.wait_for(g, step, [this] { return Ending; })) {
      // Frozen stays set until the next tick, so one freeze gives one report.
      if (Frozen || NowMs() - LastBeat.load() < Limit.count()) continue;
      Frozen = true;
      TCrashInfo info;
      info.Frozen = true;
      info.ClassName = "EFrozen";
      info.Message = "The main thread has not answered for " + std::to_string(Limit.count() / 1000) + " s.";
      TCrashHandling handling = TCrashReports::ExceptionHandler(info);
      if (!handling.Handled) {
        Freeze = info;
        Unanswered = true;
      }
    }
  }
};

std::unique_ptr<TWatch>& Current() {
  static std::unique_ptr<TWatch> watch;
  return watch;
}

TFreezeWatchdog::TAsk& Ask() {
  static TFreezeWatchdog::TAsk ask = &AskWithDialog;
  return ask;
}

// The main thread answers: the beat, and the user's choice after a reported freeze.
void OnBeat(TWatch& pWatch) {
  pWatch.LastBeat = NowMs();
  pWatch.Frozen = false;
  // Reads and clears in one step, so a reported freeze is asked about once.
  if (!pWatch.Unanswered.exchange(false)) return;
  TCrashInfo freeze = pWatch.Freeze;
  TCrashReportAction action = Ask()(freeze, TCrashReports::GetBugReportFilePath());
  TCrashReports::HandleCrashReportAction(action, freeze);
  // Closing the windows ends the program as the user would, options kept.
  if (action == TCrashReportAction::eaCloseApplication) QApplication::closeAllWindows();
}

} // namespace

void TFreezeWatchdog::Start(std::chrono::milliseconds pLimit) {
  Stop();
  auto watch = std::make_unique<TWatch>(pLimit);
  TWatch* w = watch.get();
  w->Beat = new QTimer(QApplication::instance());
  // For a limit of 8000 ms a tick comes every 500 ms, so a few late ones raise no alarm.
  w->Beat->setInterval(std::max(std::chrono::milliseconds(5), pLimit / 16));
  QObject::connect(w->Beat, &QTimer::timeout, w->Beat, [w] { OnBeat(*w); });
  w->Beat->start();
  Current() = std::move(watch);
}

void TFreezeWatchdog::Stop() {
  std::unique_ptr<TWatch> watch = std::move(Current());
  if (!watch) return;
  // The timer goes first, as its handler holds a plain pointer to the watch. The application is
  // its parent and would delete it too, so Stop must run while that still exists.
  delete watch->Beat;
  watch.reset();
}

bool TFreezeWatchdog::Running() { return Current() != nullptr; }

// An empty function brings the standard dialog back.
void TFreezeWatchdog::SetAsk(TAsk pAsk) { Ask() = pAsk ? std::move(pAsk) : TAsk(&AskWithDialog); }

} // namespace kiv
