/*
 * Decides whether a running scan may interrupt the user with a dialog, shows it, and turns the
 * answer into a result or changed options. One path handles scan errors: access errors can lead to
 * an offer to restart as root, other errors to a plain error box. The other path collects facts
 * about a scan root and, when the scan has run long enough, offers to change options that slow it
 * down. Both paths reach the settings through one replaceable options object, created on first use
 * and guarded by a mutex. A process-wide flag keeps the long-scan advice from coming back until it
 * is reset.
 */
#include "scan/engine/Vastmere.UI.Dialogs.h"

#include "lib/core/Kiv.Application.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "options/Vastmere.Options.h"

#include <atomic>
#include <mutex>

namespace kiv {

namespace {

// The program's product options as the dialogs see them.
class TGlobalScanDialogOptions : public TInterfacedObject, public virtual IScanDialogOptions {
public:
  bool GetShowErrors() override { return O()->GetShowErrors(); }
  bool GetShowLongScanHint() override { return O()->GetShowLongScanHint(); }
  void SetShowLongScanHint(bool pValue) override { O()->SetShowLongScanHint(pValue); }
  bool GetAskForRestartAsAdministrator() override { return O()->GetAskForRestartAsAdministrator(); }
  void SetAskForRestartAsAdministrator(bool pValue) override { O()->SetAskForRestartAsAdministrator(pValue); }
  void SetAlwaysStartAsAdministrator(bool pValue) override { O()->SetAlwaysStartAsAdministrator(pValue); }
  bool GetRestrictedMode() override { return O()->GetRestrictedMode(); }
  bool GetRestartAsAdminDialogShown() override { return O()->GetRestartAsAdminDialogShown(); }
  void SetRestartAsAdminDialogShown(bool pValue) override { O()->SetRestartAsAdminDialogShown(pValue); }
  // Without a UI level object the answer is false, and ShowErrorMessage then returns drNo for
  // access errors instead of offering a restart.
  bool ShowStartAsAdminOnScanError() override {
    Ref<IUIOptions> level = O()->UILevelOptions();
    return level && level->Contains(TUIOption::ShowStartAsAdminOnScanError);
  }
  bool GetGroupUsers() override { return O()->GetGroupUsers(); }
  void SetGroupUsers(bool pValue) override { O()->SetGroupUsers(pValue); }
  bool GetTrackHardLinksAndADS() override { return O()->GetTrackHardLinksAndADS(); }
  void SetTrackHardLinksAndADS(bool pValue) override { O()->SetTrackHardLinksAndADS(pValue); }
  int32_t GetMaximumThreads() override { return O()->GetMaximumThreads(); }
  void SetMaximumThreads(int32_t pValue) override { O()->SetMaximumThreads(pValue); }
  int32_t DefaultMaxThreadCount() override { return TGlobalOptions::DefaultMaxThreadCount(); }
  bool IsUserAnAdmin() override { return TElevation::IsUserAnAdmin(); }

private:
  // Fetched anew on every call and never stored, so a getter reads the options as they are at that
  // moment.
  static Ref<TGlobalOptions> O() { return TGlobalOptions::Instance(); }
};

// Guards gOptions only; gLongScanAdviceGiven is atomic and is read and written without this lock.
std::mutex gOptionsLock;
Ref<IScanDialogOptions> gOptions;
std::atomic<bool> gLongScanAdviceGiven{false};

// Returns a counted reference taken under the lock, so a caller can go on using its object after
// SetOptions has put another in place.
Ref<IScanDialogOptions> Options() {
  std::lock_guard lock(gOptionsLock);
  if (!gOptions) gOptions = Make<TGlobalScanDialogOptions>();
  return gOptions;
}

bool HasUserInterface() { return !GetNoGUIFlag(); }
bool ModalWindowOpen() { return TApplicationHelper::GetModalLevel() > 0; }

// The limit is compared with <=, so the first run time that passes is 600000 ms, the 10 minutes
// named in the dialog text.
constexpr int64_t kLongScanMs = 599999;
constexpr uint64_t kFileTimeUnitsPerMs = 10000;

} // namespace

Ref<IScanDialogOptions> TVastmereDialog::GetOptions() { return Options(); }

// Passing null brings the default back: the next Options() call finds gOptions empty and makes a
// new TGlobalScanDialogOptions.
void TVastmereDialog::SetOptions(Ref<IScanDialogOptions> pOptions) {
  std::lock_guard lock(gOptionsLock);
  gOptions = std::move(pOptions);
}

void TVastmereDialog::ResetLongScanAdvice() { gLongScanAdviceGiven = false; }

// The codes listed here take the restart branch of ShowErrorMessage, which GetShowErrors does not
// switch off; any other code takes the plain error box.
bool TVastmereDialog::IsAccessError(int32_t pErrorCode) {
  switch (pErrorCode) {
  case 5: case 53: case 64: case 65: case 1326: case 1920: return true;
  default: return false;
  }
}

// drRetry means the user chose one of the two restart buttons; the restart itself is left to the
// caller. drNo means going on without one, either by the user's answer or because the UI level
// does not make the offer. drNone means that nothing was shown. For other errors the result is
// that of the error box.
TKivDialogResult TVastmereDialog::ShowErrorMessage(int32_t pErrorCode, const std::string& pPath) {
  Ref<IScanDialogOptions> options = Options();
  bool accessError = IsAccessError(pErrorCode);
  if (!accessError && !(options->GetShowErrors() && HasUserInterface())) return TKivDialogResult::drNone;
  // Applies to access errors too: no dialog is stacked on an open modal window or opened while the
  // application is shutting down.
  if (ModalWindowOpen() || TApplicationHelper::IsTerminated()) return TKivDialogResult::drNone;
  if (pErrorCode == 0) return TKivDialogResult::drNone;

  const std::string title = GetApplicationTitle();
  if (accessError) {
    if (!options->ShowStartAsAdminOnScanError()) return TKivDialogResult::drNo;
    if (options->GetRestartAsAdminDialogShown() || !HasUserInterface() ||
        !options->GetAskForRestartAsAdministrator() || options->IsUserAnAdmin() || options->GetRestrictedMode())
      return TKivDialogResult::drNone;
    TTaskDialogProperties dialog = TTaskDialogProperties::DoNotShowAgain(
        Format(LoadResString("Restart %s and request admin privileges so that folders can be scanned that are "
                             "otherwise not accessible?"),
               {title}),
        Format(LoadResString("An \"access denied\" error occurred while trying to access \"%s\". Would you like to "
                             "restart all scans as root?"),
               {TDialog::EscapeText(pPath)}));
    dialog.DialogCaption = title;
    dialog.DefaultButton = mrCustomButtonBase;
    dialog.CheckState = false;
    dialog.CommonButtons = {};
    auto buttons = dialog.CustomButtons();
    // Drops any buttons the properties already hold, so that only the three added below, with
    // their fixed results 100 to 102, can be chosen.
    buttons->Clear();
    buttons->Add(LoadResString("Restart as root"),
                 Format(LoadResString("Restart %s now with root rights."), {title}), 100);
    buttons->Add(LoadResString("Always start as root"),
                 Format(LoadResString("Always start %s with root rights. Restart %s now."),
                        {title, title}),
                 101);
    buttons->Add(LoadResString("Continue"), LoadResString("Continue the scan with the current access permissions."),
                 102);
    // Set before the dialog opens, so an access error reported while it is still open, or later,
    // gets drNone from the test above instead of a second offer.
    options->SetRestartAsAdminDialogShown(true);
    TModalResult answer = TDialog::ShowTaskDialog(dialog);
    // Stored whichever button was pressed: a ticked box turns the question off even when the user
    // chose to continue.
    options->SetAskForRestartAsAdministrator(!dialog.CheckState);
    if (answer == 100) return TKivDialogResult::drRetry;
    if (answer == 101) {
      options->SetAlwaysStartAsAdministrator(true);
      return TKivDialogResult::drRetry;
    }
    return TKivDialogResult::drNo;
  }
  if (!options->GetShowErrors()) return TKivDialogResult::drNone;
  return TDialog::ShowError(SysErrorMessageEx(static_cast<uint32_t>(pErrorCode)) + "\r\n" +
                                TDialog::EscapeText(pPath),
                            TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

// Copies what the decision needs out of the root, so that the check itself works on plain values.
// A null root gives the default facts.
TLongScanFacts TVastmereDialog::GetLongScanFacts(const Ref<IHierarchicalRoot>& pRoot) {
  TLongScanFacts facts;
  if (!pRoot) return facts;
  facts.HasRoot = true;
  facts.State = pRoot->GetState();
  facts.ProtocolPrefix = pRoot->GetFormattedString(TViewTypeHelper::ToMetaData(TViewType::vt_ProtocolPrefix));
  int64_t start = pRoot->GetPlainValue(TKivColumns::CurrentTime());
  // A negative value would turn into a huge unsigned time when cast, so anything not above zero
  // becomes 0.
  facts.ScanStart = TKivFileTime::FromUInt64(start > 0 ? static_cast<uint64_t>(start) : 0);
  if (Ref<IHierarchicalElement> folder = pRoot->GetHierarchicalObject()) facts.RootFolderState = folder->GetFolderState();
  return facts;
}

void TVastmereDialog::CheckForLongRunningScan(const Ref<IHierarchicalRoot>& pRoot) {
  // Tested before the facts are gathered, which spares querying the root once the advice has been
  // given.
  if (!pRoot || gLongScanAdviceGiven) return;
  CheckForLongRunningScan(GetLongScanFacts(pRoot));
}

// The early returns leave gLongScanAdviceGiven as it was, so a later call for the same scan can
// still give the advice. Only a dialog that was answered or that threw sets the flag.
void TVastmereDialog::CheckForLongRunningScan(const TLongScanFacts& pFacts) {
  using S = TRootState;
  Ref<IScanDialogOptions> options = Options();
  if (!pFacts.HasRoot || !options->GetShowLongScanHint()) return;
  const TRootStates excluded{S::rsInitializing, S::rsComparing, S::rsDisposed,
                             S::rsTerminated,   S::rsPreviousState, S::rsVirtualRoot};
  // The product of the two sets is their intersection: a root that is both rsScanning and
  // rsComparing leaves rsComparing in it and gets no advice.
  if (!pFacts.State.Contains(S::rsScanning) || !(pFacts.State * excluded).IsEmpty()) return;
  if (gLongScanAdviceGiven || !HasUserInterface()) return;
  std::string prefix = LowerCaseText(pFacts.ProtocolPrefix);
  if (prefix != "file:" && prefix != "webdav:" && prefix != "vdisk:") return;
  // A scan without a start time has not run for long.
  if (!pFacts.ScanStart.IsValid()) return;
  uint64_t now = TKivFileTime::Now().ToUInt64(), start = pFacts.ScanStart.ToUInt64();
  // The first test keeps the unsigned subtraction from wrapping when the clock was set back. The
  // division drops fractions: 5,999,999,999 units give 599999 ms and return, 6,000,000,000 give
  // 600000 and go on.
  if (now <= start || static_cast<int64_t>((now - start) / kFileTimeUnitsPerMs) <= kLongScanMs) return;
  if (ModalWindowOpen()) return;
  if (pFacts.RootFolderState.Contains(TFolderState::fsSubFolderScanningFinished)) return;

  enum class TAdvice { UserStats, HardLinks, Threads };
  TTaskDialogProperties dialog = TTaskDialogProperties::Create(
      Format(LoadResString("This scan has been running for more than %d minutes."), {10}) + "\r\n" +
      LoadResString("Changing certain options might improve the scan performance."));
  auto buttons = dialog.CustomButtons();
  // Runs parallel to the option buttons: the button for offered[i] has the result
  // mrCustomButtonBase + i. The size must therefore be read before push_back, as the lambda below
  // does.
  std::vector<TAdvice> offered;
  auto offer = [&](TAdvice pAdvice, const char* pCaption, const char* pHint) {
    buttons->Add(LoadResString(pCaption), LoadResString(pHint),
                 mrCustomButtonBase + static_cast<TModalResult>(offered.size()));
    offered.push_back(pAdvice);
  };
  if (options->GetGroupUsers())
    offer(TAdvice::UserStats, "Turn off users statistics", "Querying the owner of a file is a slow operation.");
  if (options->GetTrackHardLinksAndADS())
    offer(TAdvice::HardLinks, "Turn off tracking hard links / extended attributes",
          "Retrieving this information is slow, as it requires accessing each file.");
  if (options->GetMaximumThreads() < 2)
    offer(TAdvice::Threads, "Increase maximum number of threads",
          "Performing the scans with more parallel threads may decrease the time needed for a scan to complete");
  // With none of the options left to change there is nothing to advise, and the flag stays unset.
  if (offered.empty()) return;
  // Takes the first number past the offered options. With two options offered it gets index 2,
  // which the range test after the dialog treats as no change.
  buttons->Add(LoadResString("Do not change any options."),
               LoadResString("Continues the scan without changing any options."),
               mrCustomButtonBase + static_cast<TModalResult>(offered.size()));
  dialog.MessageText = LoadResString("Please note: ") + LoadResString("Changes will not take effect until the next scan.") +
                       " " + LoadResString("You can modify the following settings in the options dialog at any time.");
  dialog.CheckBoxMessage = LoadResString("&Do not show again");
  dialog.CheckState = false;
  dialog.DialogCaption = LoadResString("Long Running Scan");
  TModalResult answer = mrNone;
  try {
    answer = TDialog::ShowTaskDialog(dialog);
  } catch (...) {
    // Not offered again in this run; the scan goes on.
    gLongScanAdviceGiven = true;
    // The failure is reported here and not passed on to the caller; GetShowLongScanHint keeps its
    // value, since the line that stores it is skipped.
    HandleApplicationException(std::current_exception());
    return;
  }
  options->SetShowLongScanHint(!dialog.CheckState);
  gLongScanAdviceGiven = true;
  // Maps the answer back to its place in offered. Results below the base or past the last option,
  // such as the button for changing nothing, leave the three options alone.
  int index = answer - mrCustomButtonBase;
  if (index < 0 || index >= static_cast<int>(offered.size())) return;
  switch (offered[index]) {
  case TAdvice::UserStats: options->SetGroupUsers(false); break;
  case TAdvice::HardLinks: options->SetTrackHardLinksAndADS(false); break;
  case TAdvice::Threads: options->SetMaximumThreads(options->DefaultMaxThreadCount()); break;
  }
}

} // namespace kiv
