/*
 * Shows a progress window for a running operation and keeps it current from worker or main thread.
 * Callers change atomics and lock-guarded texts; a polling thread decides when the window is due
 * and when it needs refreshing, and hands the widget work to the main thread. Window state lives
 * in a shared link, so queued work can outlive the dialog object and then finds a null pointer.
 * Show and Close are counted, and a step with no Show outstanding shows the dialog itself. A click
 * on Cancel only sets a flag in the window, which the periodic check carries over to the dialog.
 */
#include "ui/controls/Kiv.UI.WinProgressDialog.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.TaskbarProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <chrono>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

std::string WinProgressDialogTr(const char* pText) { return TLocalization::Translate(pText); }

std::mutex gTickLock;
// Function-local static, so the source exists before its first use whatever the order of static
// initialisation. Access it only with gTickLock held.
std::function<uint64_t()>& TickSource() {
  static std::function<uint64_t()> source;
  return source;
}

// The enumerator's value is a bit position, so option 3 becomes mask 8. The 16-bit result has room
// for positions 0 to 15 only.
uint16_t Bit(TProgressDialogOption pOption) { return static_cast<uint16_t>(1u << static_cast<unsigned>(pOption)); }

std::string FormatCount(int64_t pValue) { return Format("%.0n", {static_cast<double>(pValue)}); }

// The window: three text lines, the bar and Cancel. Closing it counts as Cancel, as the shell's
// progress window does.
class TProgressWindow : public QDialog {
public:
  // The window knows nothing of the dialog object. It keeps its own cancelled and paused state,
  // which the dialog polls or hears of through the pause callback.
  explicit TProgressWindow(QWidget* pParent) : QDialog(pParent) {
    setObjectName(TWinProgressDialog::WindowName);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    const int m = fontMetrics().height();
    layout->setContentsMargins(m, m, m, m);
    for (auto [label, name] : {std::pair{&fLine1, TWinProgressDialog::Line1Name},
                               std::pair{&fLine2, TWinProgressDialog::Line2Name}}) {
      *label = new QLabel(this);
      (*label)->setObjectName(name);
      (*label)->setTextFormat(Qt::PlainText);
      // Long paths are shortened in the middle rather than widening the window.
      (*label)->setMinimumWidth(1);
      layout->addWidget(*label);
    }
    fBar = new QProgressBar(this);
    fBar->setObjectName(TWinProgressDialog::BarName);
    fBar->setTextVisible(false);
    layout->addWidget(fBar);
    fFooter = new QLabel(this);
    fFooter->setObjectName(TWinProgressDialog::FooterName);
    fFooter->setTextFormat(Qt::PlainText);
    layout->addWidget(fFooter);
    auto* row = new QHBoxLayout;
    row->addStretch();
    fPause = new QPushButton(QString::fromStdString(WinProgressDialogTr("Pause")), this);
    fPause->setObjectName(TWinProgressDialog::PauseName);
    fPause->setVisible(false);
    QObject::connect(fPause, &QPushButton::clicked, this, [this] { SetPaused(!fPaused, true); });
    row->addWidget(fPause);
    fCancel = new QPushButton(QString::fromStdString(WinProgressDialogTr("Cancel")), this);
    fCancel->setObjectName(TWinProgressDialog::CancelName);
    QObject::connect(fCancel, &QPushButton::clicked, this, [this] { UserCancel(); });
    row->addWidget(fCancel);
    layout->addLayout(row);
    // The starting width comes from the font, not from the texts, so a long path at opening does
    // not decide the size.
    resize(38 * fontMetrics().averageCharWidth() + 2 * m, sizeHint().height());
  }

  // Called on every refresh, so the cancelled and paused states have to be applied again here;
  // otherwise the next refresh would overwrite the cancel message or "Paused" with the caller's
  // texts. Cancelled wins over paused for the footer.
  void SetLines(const std::string& p1, const std::string& p2, const std::string& pFooter) {
    SetElided(fLine1, fCancelled ? fCancelMessage : p1);
    SetElided(fLine2, fCancelled ? std::string() : p2);
    SetElided(fFooter, fPaused && !fCancelled ? WinProgressDialogTr("Paused") : pFooter);
  }
  // Shows Pause (or Resume, when pPaused) for an operation that can be held; pOnChange hears the
  // user's choices.
  void OfferPause(bool pPaused, std::function<void(bool)> pOnChange) {
    fOnPause = std::move(pOnChange);
    fPause->setVisible(!fCancelled);
    // Passing false keeps the initial state from being reported back as if the user had clicked.
    SetPaused(pPaused, false);
  }
  void SetCancelMessage(const std::string& pText) { fCancelMessage = pText; }
  void SetProgress(bool pMarquee, int pPosition, int pMax) {
    if (pMarquee) {
      // A range of 0 to 0 is how QProgressBar is told to show a busy indicator. A maximum of zero
      // or less outside marquee mode ends up with the same range.
      fBar->setRange(0, 0);
    } else {
      fBar->setRange(0, std::max(0, pMax));
      // The inner max keeps the upper bound at or above the lower one, which std::clamp requires.
      // Position 120 of 100 shows as 100.
      fBar->setValue(std::clamp(pPosition, 0, std::max(0, pMax)));
    }
  }
  void Configure(bool pNoCancel, bool pNoProgressBar) {
    fCancel->setVisible(!pNoCancel);
    fBar->setVisible(!pNoProgressBar);
  }
  bool HasUserCancelled() const { return fCancelled; }

  // QDialog calls this for Escape. The base version would hide the window while the operation is
  // still running.
  void reject() override { UserCancel(); }

protected:
  void closeEvent(QCloseEvent* pEvent) override {
    // The window stays open after a cancel and shows the cancel message until the dialog takes it
    // down.
    pEvent->ignore();
    UserCancel();
  }

private:
  // Only records the wish and changes the display; CheckCancellation or CloseOnMainThread picks it
  // up through HasUserCancelled. With the Cancel button hidden by pdNoCancel, Escape and the close
  // button do nothing either.
  void UserCancel() {
    if (!fCancel->isVisible() || fCancelled) return;
    fCancelled = true;
    fCancel->setEnabled(false);
    fPause->setEnabled(false);
    SetElided(fLine1, fCancelMessage);
    fLine2->clear();
  }
  // pByUser separates a click, which is reported, from a state set by the dialog. On resuming, the
  // footer keeps "Paused" until the next SetLines call replaces it.
  void SetPaused(bool pPaused, bool pByUser) {
    fPaused = pPaused;
    fPause->setText(QString::fromStdString(WinProgressDialogTr(pPaused ? "Resume" : "Pause")));
    if (pPaused) SetElided(fFooter, WinProgressDialogTr("Paused"));
    if (pByUser && fOnPause) fOnPause(pPaused);
  }
  void SetElided(QLabel* pLabel, const std::string& pText) {
    QString text = QString::fromStdString(pText);
    // The floor of 40 pixels leaves a very narrow label some readable text. Eliding uses the width
    // at this moment, so a resized window shows the right amount of text from the next refresh on.
    // The tooltip holds the full text.
    int width = std::max(40, pLabel->width());
    pLabel->setText(pLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    pLabel->setToolTip(text);
  }
  QLabel* fLine1;
  QLabel* fLine2;
  QLabel* fFooter;
  QProgressBar* fBar;
  QPushButton* fCancel;
  QPushButton* fPause;
  std::function<void(bool)> fOnPause;
  std::string fCancelMessage;
  bool fCancelled = false;
  bool fPaused = false;
};

// Watches for modal windows other than the progress window opening.
class TModalHook : public QObject {
public:
  TModalHook(QWidget* pOwn, std::function<void()> pOnModal) : fOwn(pOwn), fOnModal(std::move(pOnModal)) {
    qApp->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Show && pWatched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(pWatched);
      if (w != fOwn && w->isWindow() && w->isModal() && fOnModal) {
        // The callback can lead to TakeDown, which deletes this hook and fOnModal with it. Running
        // a local copy keeps the function alive until it returns, and no member may be touched
        // after the call.
        auto call = fOnModal;
        call();
      }
    }
    return false;
  }

private:
  QPointer<QWidget> fOwn;
  std::function<void()> fOnModal;
};

} // namespace

// What belongs to the main thread: the window and what was changed for it. The dialog object
// may end on any thread; the window is taken down on the main thread through this link.
struct TWinProgressDialog::TLink {
  std::recursive_mutex Lock;
  TWinProgressDialog* Dialog = nullptr;
  QPointer<QWidget> Parent;
  QPointer<TProgressWindow> Window;
  std::vector<QPointer<QWidget>> DisabledWindows;
  QPointer<TModalHook> ModalHook;
  bool ModalNotified = false;
  std::atomic<bool> Started{false};

  // Main thread only.
  void TakeDown() {
    Started.store(false);
    delete ModalHook.data();
    if (Window) {
      Window->hide();
      // Deferred because the call may come from one of the window's own signal handlers, such as a
      // pause callback that closes the dialog.
      Window->deleteLater();
      Window = nullptr;
    }
    // Holds only windows this dialog disabled itself; the pointers of windows destroyed meanwhile
    // have become null.
    for (auto& w : DisabledWindows)
      if (w) w->setEnabled(true);
    DisabledWindows.clear();
    if (ModalNotified) {
      ModalNotified = false;
      TApplicationHelper::NotifyModalFinished();
    }
    TTaskbarProgress::Instance().Clear();
  }
};

TWinProgressDialog::TWinProgressDialog(QWidget* pParent) : fLink(std::make_shared<TLink>()) {
  fLink->Dialog = this;
  fLink->Parent = pParent;
  fCancelMessage = WinProgressDialogTr("Canceling operation");
}

TWinProgressDialog::TWinProgressDialog(QWidget* pParent, TProgressDialogOptions pFlags, uint32_t pDelay,
                                       const std::string& pItemUnit)
    : TWinProgressDialog(pParent) {
  fFlags.store(static_cast<uint16_t>(pFlags.Mask()));
  fDelay.store(pDelay);
  fItemUnit = pItemUnit;
}

// The update thread uses this object directly, so it has to end first. Then the link is cut, which
// turns work still queued into a no-op, and last the window goes. On another thread the queued
// closure keeps the link alive until the main thread has run it.
TWinProgressDialog::~TWinProgressDialog() {
  StopUpdateThread();
  std::shared_ptr<TLink> link = fLink;
  {
    std::lock_guard g(link->Lock);
    link->Dialog = nullptr;
  }
  if (IsMainThread())
    link->TakeDown();
  else
    TMainThreadQueue::Queue([link] { link->TakeDown(); });
}

// Replaces the clock for the whole process; an empty function brings back the steady clock.
void TWinProgressDialog::SetTickSource(std::function<uint64_t()> pSource) {
  std::lock_guard g(gTickLock);
  TickSource() = std::move(pSource);
}

uint64_t TWinProgressDialog::Ticks() {
  {
    std::lock_guard g(gTickLock);
    // The source runs with gTickLock held, and that lock is not recursive, so the source must not
    // call Ticks or SetTickSource.
    if (TickSource()) return TickSource()();
  }
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TWinProgressDialog::Register() {
  SetProgressControlCreator([](TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings,
                               TProgressParentControl pParent) -> Ref<IKivProgressControl> {
    // Without an application object no widget can be created, so the caller gets null.
    if (!qApp) return nullptr;
    return Create(pOptions, pStrings, static_cast<QWidget*>(pParent));
  });
}

Ref<IKivProgressControl> TWinProgressDialog::Create(TProgressDialogOptions pOptions,
                                                    const TProgressDialogStrings& pStrings, QWidget* pParent) {
  if (!pParent) pParent = TKIVForm::MainForm();
  // The window waits 1000 ms before it opens, so short operations finish without one. Empty
  // strings below leave the dialog's defaults in place.
  auto dialog = Make<TWinProgressDialog>(pParent, pOptions, 1000, pStrings.UnitString);
  if (!pStrings.Caption.empty()) dialog->SetCaption(pStrings.Caption);
  if (!pStrings.UpperLine.empty()) dialog->SetTextLine1(pStrings.UpperLine);
  if (!pStrings.LowerLine.empty()) dialog->SetTextLine2(pStrings.LowerLine);
  if (!pStrings.Footer.empty()) dialog->SetTextFooter(pStrings.Footer);
  return dialog;
}

bool TWinProgressDialog::HasFlag(TProgressDialogOption pOption) const { return (fFlags.load() & Bit(pOption)) != 0; }

// Sets or clears the bit in one atomic step, so threads changing different options do not lose
// each other's change. It does not request a refresh; SetMarquee does that itself.
void TWinProgressDialog::SetFlag(TProgressDialogOption pOption, bool pValue) {
  if (pValue)
    fFlags.fetch_or(Bit(pOption));
  else
    fFlags.fetch_and(static_cast<uint16_t>(~Bit(pOption)));
}

TProgressDialogOptions TWinProgressDialog::GetFlags() const { return TProgressDialogOptions::FromMask(fFlags.load()); }

bool TWinProgressDialog::IsCancellationRequested() { return fCancelled.load(); }
void TWinProgressDialog::Cancel() { fCancelled.store(true); }
int TWinProgressDialog::GetMax() { return fMax.load(); }

std::string TWinProgressDialog::GetCaption() {
  std::shared_lock g(fMemberLock);
  return fCaption;
}

void TWinProgressDialog::SetMax(int pMax) {
  fMax.store(pMax);
  MarkChanged();
}

void TWinProgressDialog::SetCaption(const std::string& pCaption) {
  std::string product = TProductInfo::ProductName(false);
  std::string caption = pCaption;
  // Appended only when the product name does not occur in the caption yet, so passing a stored
  // caption back in does not add it twice.
  if (caption.find(product) == std::string::npos) caption += " - " + product;
  SetText(fCaption, caption);
}

// pField must be one of the texts guarded by fMemberLock. An unchanged value requests no refresh,
// and the lock is released before MarkChanged.
void TWinProgressDialog::SetText(std::string& pField, const std::string& pValue) {
  {
    std::unique_lock g(fMemberLock);
    if (pField == pValue) return;
    pField = pValue;
  }
  MarkChanged();
}

void TWinProgressDialog::SetPosition(int pPosition) {
  if (fPosition.exchange(pPosition) != pPosition) MarkChanged();
}

void TWinProgressDialog::SetMarquee(bool pMarquee) {
  if (GetMarquee() == pMarquee) return;
  SetFlag(TProgressDialogOption::pdMarquee, pMarquee);
  MarkChanged();
}

bool TWinProgressDialog::GetMarquee() { return HasFlag(TProgressDialogOption::pdMarquee); }
bool TWinProgressDialog::GetModal() const { return HasFlag(TProgressDialogOption::pdModal); }
void TWinProgressDialog::SetModal(bool pValue) { SetFlag(TProgressDialogOption::pdModal, pValue); }
bool TWinProgressDialog::GetAutoCalcFooter() const { return HasFlag(TProgressDialogOption::pdAutoTime); }
void TWinProgressDialog::SetAutoCalcFooter(bool pValue) { SetFlag(TProgressDialogOption::pdAutoTime, pValue); }

// Generates a getter under the shared lock and a setter through SetText for each plain text field.
// Fields with a fallback text are written out by hand below.
#define KIV_PROGRESS_TEXT(Name, Field)                                                                                 \
  std::string TWinProgressDialog::Get##Name() {                                                                        \
    std::shared_lock g(fMemberLock);                                                                                   \
    return Field;                                                                                                      \
  }                                                                                                                    \
  void TWinProgressDialog::Set##Name(const std::string& pValue) { SetText(Field, pValue); }
KIV_PROGRESS_TEXT(TextLine1, fLine1)
KIV_PROGRESS_TEXT(TextLine2, fLine2)
KIV_PROGRESS_TEXT(TextFooter, fFooter)
KIV_PROGRESS_TEXT(CancelMessage, fCancelMessage)
#undef KIV_PROGRESS_TEXT

std::string TWinProgressDialog::GetItemUnit() {
  std::shared_lock g(fMemberLock);
  return fItemUnit.empty() ? WinProgressDialogTr("Items") : fItemUnit;
}

void TWinProgressDialog::SetItemUnit(const std::string& pValue) {
  std::unique_lock g(fMemberLock);
  fItemUnit = pValue;
}

std::string TWinProgressDialog::GetStatusCaption() {
  std::shared_lock g(fMemberLock);
  return fStatusCaption.empty() ? WinProgressDialogTr("Processing %max% %unit%") : fStatusCaption;
}

void TWinProgressDialog::SetStatusCaption(const std::string& pCaption) {
  std::unique_lock g(fMemberLock);
  fStatusCaption = pCaption;
}

void TWinProgressDialog::StepIt() { StepIt(1, {}, {}, false); }
void TWinProgressDialog::StepBy(int pDelta) { StepIt(pDelta, {}, {}, false); }

void TWinProgressDialog::StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) {
  StepIt(pDelta, pLine1, pLine2, !GetAutoCalcFooter());
}

// The step all other overloads end in. It opens the dialog if needed, moves the position, updates
// the texts, lets the event loop run on the main thread and then checks again whether the window
// is due.
void TWinProgressDialog::StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2, bool pResetFooter) {
  if (fShowCount.load() == 0) Show();
  fPosition.fetch_add(pDelta);
  MarkChanged();
  // In marquee mode a call with no step and no text is a mere sign of life and leaves the lines as
  // they are.
  if (!(GetMarquee() && pDelta <= 0 && pLine1.empty() && pLine2.empty())) {
    std::string line1 = pLine1, line2 = pLine2;
    GetAutomaticTextLines(line1, line2);
    if (!line1.empty() || !line2.empty()) UpdateTextLines(line1, line2, pResetFooter);
  }
  if (IsMainThread() && qApp) {
    uint64_t now = Ticks();
    // Processes events at most about twice a second, so that many small steps are not slowed down.
    // Event handlers can run in here, before the step returns.
    if (now > fProcessMessagesTickCount.load() + 500) {
      fProcessMessagesTickCount.store(now);
      // Keeps the windows painted; a modal progress lets the user reach only its own window.
      QApplication::processEvents(GetModal() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
  }
  ExecuteDialogIfDue();
}

void TWinProgressDialog::UpdateTextLines(const std::string& pLine1, const std::string& pLine2, bool pResetFooter) {
  {
    std::unique_lock g(fMemberLock);
    if (!pLine1.empty()) fLine1 = pLine1;
    if (!pLine2.empty()) fLine2 = pLine2;
    if (pResetFooter) fFooter.clear();
  }
  MarkChanged();
}

// Fills only the lines passed in empty, and only once a window is being opened. With maximum 100,
// position 30 and unit "Items" the lines read "Processing 100 Items" and "Items left: 70". At
// position 120 the maximum is no longer believable, so they become "Processing" and "Items done:
// 120".
void TWinProgressDialog::GetAutomaticTextLines(std::string& pLine1, std::string& pLine2) {
  if (HasFlag(TProgressDialogOption::pdNoAutoText) || fExecuted.load() == 0) return;
  const int max = fMax.load(), pos = fPosition.load();
  const bool marquee = GetMarquee();
  std::string status;
  bool statusEmpty;
  {
    // The lock is limited to this one read because GetItemUnit and GetStatusCaption take it again,
    // and a shared mutex must not be locked twice by one thread.
    std::shared_lock g(fMemberLock);
    statusEmpty = fStatusCaption.empty();
  }
  const std::string unit = GetItemUnit();
  if (pLine1.empty()) {
    if ((marquee && statusEmpty) || max < pos) {
      pLine1 = WinProgressDialogTr("Processing");
    } else {
      pLine1 = GetStatusCaption();
      ReplaceAll(pLine1, "%max%", FormatCount(max));
      ReplaceAll(pLine1, "%unit%", unit);
      ReplaceAll(pLine1, "%pos%", FormatCount(pos));
    }
  }
  if (pLine2.empty()) {
    if (marquee || max < pos)
      pLine2 = Format(WinProgressDialogTr("%s done: "), {unit}) + FormatCount(pos);
    else
      pLine2 = Format(WinProgressDialogTr("%s left: "), {unit}) + FormatCount(static_cast<int64_t>(max) - pos);
  }
}

void TWinProgressDialog::Show() {
  fCancelled.store(false);
  // Only the outermost Show sets the position, taking up the one saved by PauseForModalWindow.
  // Nested calls leave a running count alone.
  if (fShowCount.fetch_add(1) == 0) fPosition.store(fPausedAtPosition.load());
  ExecuteDialogIfDue();
  StartUpdateThread();
}

void TWinProgressDialog::Close() {
  int32_t count = fShowCount.fetch_sub(1) - 1;
  // With pdCloseOnCancel, CloseInternal is reached even while other Shows are outstanding; it
  // checks for itself whether a cancellation justifies closing.
  if (count <= 0 || HasFlag(TProgressDialogOption::pdCloseOnCancel)) CloseInternal();
}

// Callable from any thread and repeatedly; each early return only postpones the window to a later
// call.
void TWinProgressDialog::ExecuteDialogIfDue() {
  if (fLink->Started.load() || fExecuted.load() != 0 || fShowCount.load() == 0) return;
  uint64_t now = Ticks();
  uint64_t zero = 0;
  // Only the first check after a close stores the start time, so later checks do not push the
  // delay further out.
  fStartTickCount.compare_exchange_strong(zero, now);
  if (IsCancellationRequested()) return;
  if (!HasFlag(TProgressDialogOption::pdShowImmediately) && now < fStartTickCount.load() + fDelay.load()) return;
  const int max = fMax.load(), pos = fPosition.load();
  // More than 80 percent done means the window would hardly be seen: 85 of 100 stays hidden, 80 of
  // 100 still opens it.
  if (max > 0 && pos < max && static_cast<double>(pos) / max > 0.8) return;
  ExecuteDialog();
}

void TWinProgressDialog::ExecuteDialog() {
  if (fExecuted.load() >= 1 || IsCancellationRequested() || fShowCount.load() == 0) return;
  OnMainThread([](TWinProgressDialog& d) { d.ExecuteDialogOnMainThread(); });
}

// On the main thread the procedure has run when this returns. From another thread it is only
// queued, and it is dropped if the dialog has ended by then, so callers must not rely on its
// effects.
void TWinProgressDialog::OnMainThread(std::function<void(TWinProgressDialog&)> pProc) {
  if (IsMainThread()) {
    pProc(*this);
    return;
  }
  std::shared_ptr<TLink> link = fLink;
  TMainThreadQueue::Queue([link, pProc] {
    std::lock_guard g(link->Lock);
    if (link->Dialog) pProc(*link->Dialog);
  });
}

void TWinProgressDialog::ExecuteDialogOnMainThread() {
  // Checked again because the request may have waited in the queue while the operation ended or
  // was cancelled.
  if (fExecuted.load() >= 1 || IsCancellationRequested() || fShowCount.load() == 0 || !qApp) return;
  QWidget* parent = fLink->Parent ? fLink->Parent->window() : nullptr;
  const bool modal = GetModal();
  if (modal) {
    // Inside another modal window the dialog waits until that one has closed.
    QWidget* active = QApplication::activeModalWidget();
    // fExecuted is still 0 here, so a later step or check of the update thread can try again.
    if (active && active != parent) return;
  }
  int32_t expected = 0;
  // Claims the opening before the texts are built, since GetAutomaticTextLines returns early while
  // fExecuted is 0.
  if (!fExecuted.compare_exchange_strong(expected, 1)) return;
  std::string line1, line2, caption, footer, cancelMessage;
  {
    std::shared_lock g(fMemberLock);
    line1 = fLine1;
    line2 = fLine2;
  }
  // Called between the two lock scopes because it locks fMemberLock itself.
  GetAutomaticTextLines(line1, line2);
  {
    std::unique_lock g(fMemberLock);
    if (!HasFlag(TProgressDialogOption::pdNoAutoText)) {
      fLine1 = line1;
      fLine2 = line2;
    }
    caption = fCaption;
    footer = fFooter;
    cancelMessage = fCancelMessage;
  }
  if (modal) {
    TApplicationHelper::NotifyModalStarted();
    // Remembered so that TakeDown sends exactly one matching finish notice.
    fLink->ModalNotified = true;
  }
  auto* window = new TProgressWindow(parent);
  window->setWindowTitle(QString::fromStdString(caption));
  window->SetCancelMessage(cancelMessage);
  window->Configure(HasFlag(TProgressDialogOption::pdNoCancel), HasFlag(TProgressDialogOption::pdNoProgressBar));
  window->SetLines(line1, line2, footer);
  window->SetProgress(GetMarquee(), fPosition.load(), fMax.load());
  window->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  // Must be set before OfferPauseInWindow, which reaches the window through the link.
  fLink->Window = window;
  if (HasPauseOffer()) OfferPauseInWindow();
  // The remaining-time estimate measures pace from the opening of the window, not from the start
  // of the operation.
  fTimerTick = Ticks();
  fTimerPosition = fPosition.load();
  // A question open meanwhile keeps its window and owner enabled, or nobody could answer it; it
  // keeps the other windows from input itself.
  if (!modal && !QApplication::activeModalWidget()) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Windows already disabled are skipped, or TakeDown would enable windows that someone else
      // had disabled.
      if (w == parent || w == window || !w->isVisible() || !w->isEnabled() || w->windowType() == Qt::ToolTip) continue;
      w->setEnabled(false);
      fLink->DisabledWindows.emplace_back(w);
    }
  }
  if (parent) window->move(parent->frameGeometry().topLeft() + QPoint(20, 20));
  else window->move(20, 20);
  window->show();
  // From here on the update thread posts cancel checks and refreshes instead of trying to open the
  // window.
  fLink->Started.store(true);
  if (modal && !HasFlag(TProgressDialogOption::pdNoModalHook)) {
    std::shared_ptr<TLink> link = fLink;
    // Created after the window is shown and holding the link, not the dialog, so a late event
    // finds a null Dialog once the dialog has ended.
    fLink->ModalHook = new TModalHook(window, [link] {
      std::lock_guard g(link->Lock);
      if (link->Dialog) link->Dialog->PauseForModalWindow();
    });
  }
  UpdateDialogContent();
}

bool TWinProgressDialog::HasPauseOffer() {
  std::shared_lock g(fMemberLock);
  return static_cast<bool>(fOnPause);
}

void TWinProgressDialog::OfferPause(std::function<void(bool)> pOnChange) {
  {
    std::unique_lock g(fMemberLock);
    fOnPause = std::move(pOnChange);
  }
  OnMainThread([](TWinProgressDialog& d) {
    if (d.fLink->Window) d.OfferPauseInWindow();
  });
}

// Main thread only, with a window present. Passing fUserPaused lets a window reopened after an
// interruption still show the operation as held.
void TWinProgressDialog::OfferPauseInWindow() {
  std::shared_ptr<TLink> link = fLink;
  fLink->Window->OfferPause(fUserPaused.load(), [link](bool pPaused) {
    std::lock_guard g(link->Lock);
    if (link->Dialog) link->Dialog->UserPaused(pPaused);
  });
}

void TWinProgressDialog::UserPaused(bool pPaused) {
  fUserPaused.store(pPaused);
  // The estimate starts again from here: the time held says nothing of the pace.
  if (!pPaused) {
    fTimerTick = Ticks();
    fTimerPosition = fPosition.load();
  }
  std::function<void(bool)> onPause;
  {
    std::shared_lock g(fMemberLock);
    // Copied so that the handler runs without fMemberLock and can call the dialog's text setters.
    // The link's lock is still held when the call comes from the window.
    onPause = fOnPause;
  }
  if (onPause) onPause(pPaused);
}

// Makes way for another modal window by closing this one. Setting the count to 1 lets a single
// Close bring it to zero however many Shows were nested. The next step finds a count of zero,
// calls Show and continues from the saved position.
void TWinProgressDialog::PauseForModalWindow() {
  if (fShowCount.load() <= 0 && fExecuted.load() == 0) return;
  fPausedAtPosition.store(fPosition.load());
  fShowCount.store(1);
  Close();
}

void TWinProgressDialog::CloseInternal() {
  if (!(fShowCount.load() <= 0 || (HasFlag(TProgressDialogOption::pdCloseOnCancel) && IsCancellationRequested())))
    return;
  StopUpdateThread();
  OnMainThread([](TWinProgressDialog& d) { d.CloseOnMainThread(); });
}

// Resetting both values lets a later Show open a new window after a fresh delay.
void TWinProgressDialog::CloseOnMainThread() {
  fExecuted.store(0);
  fStartTickCount.store(0);
  // Catches a click made since the last periodic check. It has to come before TakeDown, which
  // drops the window. OnCancel is not called on this path.
  if (fLink->Window && fLink->Window->HasUserCancelled()) fCancelled.store(true);
  fLink->TakeDown();
}

void TWinProgressDialog::CheckCancellation() {
  // Once fCancelled is set this returns at once, so OnCancel runs once for a click, and not at all
  // when the program had already called Cancel.
  if (IsCancellationRequested() || !fLink->Window || !fLink->Window->HasUserCancelled()) return;
  fCancelled.store(true);
  if (OnCancel) OnCancel(this);
  if (HasFlag(TProgressDialogOption::pdCloseOnCancel)) Close();
}

void TWinProgressDialog::UpdateDialogContent() {
  TProgressWindow* window = fLink->Window;
  if (!window) return;
  std::string caption, line1, line2, footer, cancelMessage;
  {
    std::shared_lock g(fMemberLock);
    caption = fCaption;
    line1 = fLine1;
    line2 = fLine2;
    footer = fFooter;
    cancelMessage = fCancelMessage;
  }
  window->setWindowTitle(QString::fromStdString(caption));
  window->SetCancelMessage(cancelMessage);
  const int32_t position = fPosition.load(), max = fMax.load();
  const uint64_t now = Ticks();
  // While nothing is done the baseline moves along, so preparation time before the first item does
  // not spoil the estimate.
  if (position == 0 && !GetMarquee()) {
    fTimerTick = now;
    fTimerPosition = 0;
  }
  // With automatic time the third line is the estimate; the caller's footer is not shown.
  if (GetAutoCalcFooter() && !GetMarquee())
    footer = FormatRemainingTime(now - fTimerTick, position - fTimerPosition, static_cast<int64_t>(max) - position);
  window->SetLines(line1, line2, footer);
  window->SetProgress(GetMarquee(), position, max);
  if (GetMarquee())
    TTaskbarProgress::Instance().SetProgress(-1);
  else if (fMax.load() > 0)
    TTaskbarProgress::Instance().SetProgress(std::clamp(static_cast<double>(fPosition.load()) / fMax.load(), 0.0, 1.0));
}

QWidget* TWinProgressDialog::Window() const { return fLink->Window; }

// Extrapolates the pace so far: 30 items done in 6000 ms with 150 left gives 30 seconds. Returns
// an empty text when nothing is done, nothing is left or less than a second has passed, which also
// rules out a division by zero.
std::string TWinProgressDialog::FormatRemainingTime(uint64_t pElapsedMs, int64_t pDone, int64_t pLeft) {
  if (pDone <= 0 || pLeft <= 0 || pElapsedMs < 1000) return {};
  const double milliseconds = static_cast<double>(pElapsedMs) * static_cast<double>(pLeft) / static_cast<double>(pDone);
  const auto seconds = static_cast<int64_t>(std::ceil(milliseconds / 1000.0));
  if (seconds < 60)
    return seconds == 1 ? WinProgressDialogTr("About 1 second remaining") : Format(WinProgressDialogTr("About %d seconds remaining"), {seconds});
  // Rounds up to whole minutes, so 61 seconds reads as 2 minutes and 3700 seconds as 62, shown as
  // 1 hour and 2 minutes.
  const int64_t minutes = (seconds + 59) / 60;
  if (minutes < 60)
    return minutes == 1 ? WinProgressDialogTr("About 1 minute remaining") : Format(WinProgressDialogTr("About %d minutes remaining"), {minutes});
  if (minutes < 120) return Format(WinProgressDialogTr("About 1 hour and %d minutes remaining"), {minutes % 60});
  return Format(WinProgressDialogTr("About %d hours and %d minutes remaining"), {minutes / 60, minutes % 60});
}

void TWinProgressDialog::StartUpdateThread() {
  std::lock_guard g(fThreadLock);
  if (fUpdateThread.joinable()) return;
  // Each thread gets its own flag, so starting a new one cannot clear the stop request of a thread
  // still finishing.
  fThreadTerminated = std::make_shared<std::atomic<bool>>(false);
  fUpdateThread = std::thread([this, terminated = fThreadTerminated] { UpdateThreadLoop(terminated); });
}

void TWinProgressDialog::StopUpdateThread() {
  std::thread thread;
  {
    std::lock_guard g(fThreadLock);
    if (!fUpdateThread.joinable()) return;
    fThreadTerminated->store(true);
    // Moved out under the lock and joined outside it, so other callers are not held up and a
    // second call finds nothing to stop.
    thread = std::move(fUpdateThread);
  }
  // The thread never waits for the main thread, so joining it here cannot block for long.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

// Runs beside the main thread and only queues window work. It must not take the link's lock,
// because the main thread may hold that lock while joining this thread.
void TWinProgressDialog::UpdateThreadLoop(std::shared_ptr<std::atomic<bool>> pTerminated) {
  // The show request's first check counts as the start, however late the thread begins.
  const uint64_t start = fStartTickCount.load();
  uint64_t lastShowCheck = start != 0 ? start : Ticks(), lastCancel = lastShowCheck, lastUpdate = lastShowCheck;
  while (!pTerminated->load()) {
    const uint64_t now = Ticks();
    const bool started = fLink->Started.load();
    const bool showing = fShowCount.load() > 0;
    // With start 5000 and delay 1000 the first check falls after 6000. If the window is refused
    // then, for instance because of the 80 percent rule, the next try comes a full delay later. A
    // delay of zero needs no check here, as Show and the steps can open the window at once.
    const bool showDue = !started && showing && fDelay.load() != 0 &&
                         !HasFlag(TProgressDialogOption::pdShowImmediately) && lastShowCheck + fDelay.load() < now;
    const bool cancelDue = started && showing && !IsCancellationRequested() && lastCancel + 200 < now;
    const bool updateDue = started && showing && fUpdateDialogContent.load() && lastUpdate + 200 < now;
    if (!showDue && !cancelDue && !updateDue) {
      // Also bounds how long a stop request goes unnoticed, at about 20 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (showDue) {
      ExecuteDialogIfDue();
      lastShowCheck = now;
    }
    if (pTerminated->load()) break;
    if (cancelDue || updateDue) {
      // The cancel check goes first: it may close the window, and the refresh then finds none and
      // returns. Both share one posting, so both timers restart together.
      OnMainThread([](TWinProgressDialog& d) {
        d.CheckCancellation();
        d.UpdateDialogContent();
      });
      lastCancel = lastUpdate = now;
    }
  }
}

} // namespace kiv
