// The progress window of long operations. It shows only once the operation has run longer than
// its delay (one second by default) and is not already more than 80 % done, refreshes its texts
// from an update thread at most every 200 ms, steps aside while another modal window is open and
// resumes where it was, and reports the user's Cancel as the operation's cancellation, so it can
// be handed to work items as their token. Any thread may drive it; the window itself lives on the
// main thread only.
#pragma once

#include "lib/core/Kiv.Progress.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>

class QWidget;

namespace kiv {

class TWinProgressDialog : public TInterfacedObject,
                           public virtual IStatusProgress,
                           public virtual ICancellationToken,
                           public virtual IPausableProgress {
public:
  explicit TWinProgressDialog(QWidget* pParent = nullptr);
  TWinProgressDialog(QWidget* pParent, TProgressDialogOptions pFlags, uint32_t pDelay, const std::string& pItemUnit);
  ~TWinProgressDialog() override;

  // IKivProgressControl, IStatusProgress, ICancellationToken.
  bool IsCancellationRequested() override;
  int GetMax() override;
  std::string GetCaption() override;
  void SetMax(int pMax) override;
  // A caption without the product name gets " - " and the product name appended.
  void SetCaption(const std::string& pCaption) override;
  void SetPosition(int pPosition) override;
  void SetMarquee(bool pMarquee) override;
  bool GetMarquee() override;
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) override;
  void Show() override;
  void Close() override;
  void Cancel() override;
  std::string GetStatusCaption() override;
  void SetStatusCaption(const std::string& pCaption) override;

  void StepIt();
  void StepBy(int pDelta);
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2, bool pResetFooter);
  void UpdateTextLines(const std::string& pLine1, const std::string& pLine2, bool pResetFooter);
  bool IsCancelled() { return IsCancellationRequested(); }

  int GetPosition() const { return fPosition.load(); }
  std::string GetTextLine1();
  void SetTextLine1(const std::string& pValue);
  std::string GetTextLine2();
  void SetTextLine2(const std::string& pValue);
  std::string GetTextFooter();
  void SetTextFooter(const std::string& pValue);
  std::string GetCancelMessage();
  void SetCancelMessage(const std::string& pValue);
  // "Items" while none is set.
  std::string GetItemUnit();
  void SetItemUnit(const std::string& pValue);
  bool GetModal() const;
  void SetModal(bool pValue);
  bool GetAutoCalcFooter() const;
  void SetAutoCalcFooter(bool pValue);
  uint32_t GetDelay() const { return fDelay.load(); }
  void SetDelay(uint32_t pValue) { fDelay.store(pValue); }
  TProgressDialogOptions GetFlags() const;
  // IPausableProgress: the window offers Pause and Resume; pOnChange hears them on the main thread.
  void OfferPause(std::function<void(bool pPaused)> pOnChange) override;
  bool GetUserPaused() const { return fUserPaused.load(); }
  // Fired on the main thread when the user cancels in the window.
  std::function<void(TWinProgressDialog* pSender)> OnCancel;

  // The window while it is shown (main thread only), for tests; object name "kivProgressDialog".
  QWidget* Window() const;
  // The two text lines as they would be shown now: the given ones, else the automatic ones.
  void GetAutomaticTextLines(std::string& pLine1, std::string& pLine2);

  // The third line with automatic time: the time left at the pace since the timer started (the
  // window opened or the position was 0), rounded up; empty while nothing is done yet, in the first
  // second, or when nothing is left.
  static std::string FormatRemainingTime(uint64_t pElapsedMs, int64_t pDone, int64_t pLeft);

  // Milliseconds of a monotonic clock; tests put their own in place (empty restores the clock).
  static void SetTickSource(std::function<uint64_t()> pSource);
  static uint64_t Ticks();
  // Registers the creator that NewProgressControl uses while a window system runs.
  static void Register();
  static Ref<IKivProgressControl> Create(TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings,
                                         QWidget* pParent);

  // Object names inside the window.
  static constexpr const char* WindowName = "kivProgressDialog";
  static constexpr const char* Line1Name = "kivProgressLine1";
  static constexpr const char* Line2Name = "kivProgressLine2";
  static constexpr const char* FooterName = "kivProgressFooter";
  static constexpr const char* BarName = "kivProgressBar";
  static constexpr const char* CancelName = "kivProgressCancel";
  static constexpr const char* PauseName = "kivProgressPause";

  struct TLink;

private:
  void MarkChanged() { fUpdateDialogContent.store(true); }
  bool HasFlag(TProgressDialogOption pOption) const;
  void SetFlag(TProgressDialogOption pOption, bool pValue);
  void SetText(std::string& pField, const std::string& pValue);
  void ExecuteDialogIfDue();
  void ExecuteDialog();
  void ExecuteDialogOnMainThread();
  void CloseInternal();
  void CloseOnMainThread();
  void CheckCancellation();
  void UpdateDialogContent();
  void PauseForModalWindow();
  bool HasPauseOffer();
  void OfferPauseInWindow();
  void UserPaused(bool pPaused);
  void StartUpdateThread();
  void StopUpdateThread();
  void UpdateThreadLoop(std::shared_ptr<std::atomic<bool>> pTerminated);
  // Runs pProc on the main thread with this dialog, now when called there, else queued; dropped
  // once the dialog is gone.
  void OnMainThread(std::function<void(TWinProgressDialog&)> pProc);

  std::atomic<int32_t> fShowCount{0};
  std::atomic<int32_t> fExecuted{0};
  std::atomic<int32_t> fMax{0};
  std::atomic<int32_t> fPosition{0};
  std::atomic<int32_t> fPausedAtPosition{0};
  std::atomic<uint16_t> fFlags{0};
  std::atomic<uint32_t> fDelay{1000};
  std::atomic<bool> fCancelled{false};
  std::atomic<bool> fUserPaused{false};
  std::atomic<bool> fUpdateDialogContent{false};
  std::atomic<uint64_t> fStartTickCount{0};
  std::atomic<uint64_t> fProcessMessagesTickCount{0};
  // The pace of the remaining-time line is measured from here (main thread only).
  uint64_t fTimerTick = 0;
  int32_t fTimerPosition = 0;
  mutable std::shared_mutex fMemberLock;
  std::function<void(bool)> fOnPause;
  std::string fCaption, fLine1, fLine2, fFooter = " ", fItemUnit, fCancelMessage, fStatusCaption;
  std::shared_ptr<TLink> fLink;
  std::mutex fThreadLock;
  std::thread fUpdateThread;
  std::shared_ptr<std::atomic<bool>> fThreadTerminated;
};

} // namespace kiv
