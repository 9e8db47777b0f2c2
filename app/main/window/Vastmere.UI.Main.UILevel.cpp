#include "app/main/window/Vastmere.UI.Main.UILevel.h"

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "options/Vastmere.Options.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QTabWidget>

#include <functional>
#include <vector>

namespace kiv {

namespace {

// How a command the level does not allow is taken away: hidden and disabled, only hidden, or
// only disabled (it stays in sight, greyed).
enum class TWithdrawal : uint8_t { Shown, Visible, Enabled };

struct TRule {
  TUIOption Option;
  TWithdrawal Withdrawal;
  std::vector<const char*> Actions;
};

const std::vector<TRule>& Rules() {
  using enum TUIOption;
  using W = TWithdrawal;
  static const std::vector<TRule> rules = {
      {ShowTaskScheduler, W::Shown, {"SchedulerAction", "EditScheduledTasksAction"}},
      {ShowUserStatistics, W::Shown, {"ShowUsersPieChartAction", "ShowUsersListAction"}},
      {ShowDecompressionActions,
       W::Shown,
       {"CompressAction", "DecompressAction", "DetailsCompressAction", "DetailsDecompressAction"}},
      {ShowUninstallSoftwareButton, W::Shown, {"SoftwareAppletAction"}},
      {ShowConnectNetworkDriveButton, W::Shown, {"ConnectNetworkDriveAction"}},
      {ShowSystemSettingsButton, W::Shown, {"WindowsSytemRestoreAction"}},
      {ShowCheckForUpdateButton, W::Shown, {"CheckForUpdateAction"}},
      {ShowDriveList, W::Visible, {"AddUncPathAction", "AddAllSharesServerAction", "ShowDrivesPanelAction"}},
      {ShowStartFileSearch,
       W::Shown,
       {"FileSearchAction", "FileSearchPopupAction", "CmdFileSearchMore", "ShowFilesOfFileAgeAction"}},
      {AllowExports,
       W::Enabled,
       {"ExportSaveAsTextAction", "ExportSaveAsHtmlAction", "ExportExcelAction", "ExportClipboardAction",
        "SendChartByMailAction", "AgeofFilesEmailAction", "HistoryStatisticsEmailAction", "ExportEmailAction"}},
      {AllowExports, W::Shown, {"SaveXMLAction"}},
      // The lists' own menus save and copy their rows as well.
      {AllowExports,
       W::Visible,
       {"CopyBranchDataAction", "CopyListOfFilesAction", "CustomizeExportAction", "SaveListDefaultAction",
        "SaveListPathListAction", "CmdListToClipboard"}},
      {AllowSelectNewScanTarget, W::Shown, {"RemoveFromVastmereAction", "StartScanningAction"}},
      {AllowSelectNewScanTarget, W::Visible, {"SelectDirectoryAction"}},
      {AllowRelocateHistory, W::Shown, {"HistoryFileLocationAction"}},
      {AllowClearHistory, W::Shown, {"HistoryPurgeOldDataAction"}},
      {ShowOpenCommandLineButton, W::Shown, {"DetailsListCommandPromptAction"}},
      {AllowChangeOwner, W::Shown, {"ChangeOwnerAction"}},
      {ShowCompareActions, W::Shown, {"CmdCompareWith"}},
      // Renaming, and opening files with their programs.
      {AllowRenaming, W::Shown, {"RenameSelectedItemsAction"}},
      {PerformDefaultActionsOnFiles, W::Shown, {"OpenSelectedAction"}},
  };
  return rules;
}

// What a command had before the level took it away, as the rest of the window keeps setting it.
struct TWithdrawn {
  TWithdrawal Withdrawal;
  bool Visible;
  bool Enabled;
};

} // namespace

struct TMainWindowUILevel::TPrivate {
  TMainForm* Form = nullptr;
  Ref<TGlobalOptions> Options;
  int OptionsToken = 0;
  bool ScanPathsGivenOnStartup = false;
  bool Applied = false;
  TUIOptions Current;
  std::map<QAction*, TWithdrawn> Withdrawn;
  // The folder box and its buttons while the level takes the choice of a target away.
  std::map<QWidget*, bool> HiddenWidgets;

  // Whether the options allow the rule's option for the set.
  bool Allows(TUIOption pOption, TUIOptions pOptions) const {
    // Also the choice of the user who started the window without a target.
    if (pOption == TUIOption::AllowSelectNewScanTarget) return pOptions.Contains(pOption) || !ScanPathsGivenOnStartup;
    return pOptions.Contains(pOption);
  }
  // Whether a command was shown, hidden, enabled or disabled since the ribbon last looked.
  bool Changed = false;
  void Withdraw(QAction* pAction, TWithdrawal pWithdrawal) {
    auto found = Withdrawn.find(pAction);
    if (found == Withdrawn.end())
      found = Withdrawn.emplace(pAction, TWithdrawn{pWithdrawal, pAction->isVisible(), pAction->isEnabled()}).first;
    TWithdrawn& w = found->second;
    // Another part of the window showed or enabled it meanwhile: that is what comes back later.
    if (w.Withdrawal != TWithdrawal::Enabled && pAction->isVisible()) {
      w.Visible = true;
      pAction->setVisible(false);
      Changed = true;
    }
    if (w.Withdrawal != TWithdrawal::Visible && pAction->isEnabled()) {
      w.Enabled = true;
      pAction->setEnabled(false);
    }
  }
  void Restore(QAction* pAction) {
    auto found = Withdrawn.find(pAction);
    if (found == Withdrawn.end()) return;
    const TWithdrawn w = found->second;
    Withdrawn.erase(found);
    Changed = true;
    // Shown or enabled since the last look (another part of the window did it in this pass): as
    // they want it.
    if (w.Withdrawal != TWithdrawal::Enabled) pAction->setVisible(w.Visible || pAction->isVisible());
    if (w.Withdrawal != TWithdrawal::Visible) pAction->setEnabled(w.Enabled || pAction->isEnabled());
  }
  void ShowWidget(QWidget* pWidget, bool pShow) {
    if (!pWidget) return;
    if (!pShow) {
      if (!HiddenWidgets.count(pWidget)) HiddenWidgets[pWidget] = !pWidget->isHidden();
      pWidget->hide();
      pWidget->setEnabled(false);
      return;
    }
    auto found = HiddenWidgets.find(pWidget);
    if (found == HiddenWidgets.end()) return;
    pWidget->setVisible(found->second);
    pWidget->setEnabled(true);
    HiddenWidgets.erase(found);
  }
  // The ribbon lays its buttons out again only when asked.
  void UpdateRibbon() {
    if (!Changed) return;
    Changed = false;
    if (TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(*Form))
      if (TKivRibbon* bar = ribbon->Ribbon()) bar->UpdateControls();
  }
  void ApplyScanTargetChoice(bool pAllowed);
  void ApplyUsersCard(bool pAllowed);
};

void TMainWindowUILevel::TPrivate::ApplyScanTargetChoice(bool pAllowed) {
  QWidget* panel = Form->findChild<QWidget*>("FolderComboPanel");
  if (!panel) return;
  for (QComboBox* combo : panel->findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly))
    ShowWidget(combo, pAllowed);
  for (const char* name : {"StartScanningButton", "SelectDirectoryButton"})
    ShowWidget(panel->findChild<QWidget*>(name), pAllowed);
}

void TMainWindowUILevel::TPrivate::ApplyUsersCard(bool pAllowed) {
  auto* pages = Form->findChild<QTabWidget*>("PageControl");
  QWidget* users = Form->findChild<QWidget*>("UsersSheet");
  const int index = pages && users ? pages->indexOf(users) : -1;
  if (index < 0) return;
  if (!pAllowed && pages->currentWidget() == users)
    if (QWidget* details = Form->findChild<QWidget*>("DetailsSheet")) pages->setCurrentWidget(details);
  pages->setTabVisible(index, pAllowed);
  pages->setTabEnabled(index, pAllowed);
}

TMainWindowUILevel::TMainWindowUILevel(TMainForm& pForm, bool pScanPathsGivenOnStartup)
    : QObject(&pForm), d(std::make_unique<TPrivate>()) {
  setObjectName("MainWindowUILevel");
  d->Form = &pForm;
  d->Options = TGlobalOptions::Instance();
  d->ScanPathsGivenOnStartup = pScanPathsGivenOnStartup;
  Apply(CurrentOptions());
  QPointer<TMainWindowUILevel> self(this);
  pForm.AddActionUpdater([self] {
    if (self) self->Enforce();
  });
  if (d->Options)
    d->OptionsToken = d->Options->OnChange().Add([self](TKivGlobalOptions*, TUpdateLevel pLevel) {
      if (pLevel != TUpdateLevel::ualConfigChanged) return;
      // Changes may be signalled on any thread; the window changes on its own.
      QMetaObject::invokeMethod(
          qApp,
          [self] {
            if (self) self->Apply(CurrentOptions());
          },
          Qt::QueuedConnection);
    });
}

TMainWindowUILevel::~TMainWindowUILevel() {
  if (d->Options && d->OptionsToken) d->Options->OnChange().Remove(d->OptionsToken);
}

TMainWindowUILevel& TMainWindowUILevel::Install(TMainForm& pForm, bool pScanPathsGivenOnStartup) {
  if (TMainWindowUILevel* existing = Of(pForm)) return *existing;
  return *new TMainWindowUILevel(pForm, pScanPathsGivenOnStartup);
}

TMainWindowUILevel* TMainWindowUILevel::Of(TMainForm& pForm) {
  return pForm.findChild<TMainWindowUILevel*>("MainWindowUILevel", Qt::FindDirectChildrenOnly);
}

TUIOptions TMainWindowUILevel::CurrentOptions() {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  Ref<IUIOptions> set = options ? options->UILevelOptions() : nullptr;
  return set ? set->ToSet() : UIOptionsOfLevel(TUILevel::Normal);
}

bool TMainWindowUILevel::IsRestricted(TUIOptions pOptions) {
  return pOptions == UIOptionsOfLevel(TUILevel::Restricted);
}

bool TMainWindowUILevel::PermitsFileCommand(const TShellCommand& pCommand) {
  if (TReadOnlyMode::Allows(pCommand)) return true;
  return !TReadOnlyMode::Active() && !IsRestricted(CurrentOptions());
}

bool TMainWindowUILevel::OverviewPanelShown(TGlobalOptions* pOptions) {
  if (!pOptions) return true;
  switch (pOptions->GetShowOverViewPanel()) {
  case TUserSelectionState::Enabled: return true;
  case TUserSelectionState::Disabled: return false;
  case TUserSelectionState::UseDefault: break;
  }
  Ref<IUIOptions> set = pOptions->UILevelOptions();
  return !set || set->Contains(TUIOption::ShowOverviewToolbar);
}

void TMainWindowUILevel::Apply(TUIOptions pOptions) {
  using enum TUIOption;
  const bool levelChanged = !d->Applied || pOptions != d->Current;
  d->Applied = true;
  d->Current = pOptions;
  for (const TRule& rule : Rules()) {
    const bool allowed = d->Allows(rule.Option, pOptions);
    for (const char* name : rule.Actions) {
      QAction* action = d->Form->Action(name);
      if (!action) continue;
      if (allowed) d->Restore(action);
      else d->Withdraw(action, rule.Withdrawal);
    }
  }
  d->ApplyScanTargetChoice(d->Allows(AllowSelectNewScanTarget, pOptions));
  d->ApplyUsersCard(pOptions.Contains(ShowUserStatistics));
  // Without the drive list the drives panel goes too; the user's own choice of it stays stored.
  d->ShowWidget(d->Form->findChild<QWidget*>("DriveListPanel"), pOptions.Contains(ShowDriveList));
  // The user's own choice of the overview stays; the level decides only while there is none.
  if (levelChanged)
    if (auto* overview = dynamic_cast<TToggleControlAction*>(d->Form->Action("OverviewToolbarVisibility")))
      overview->SetControlVisible(OverviewPanelShown(d->Options.Get()));
  d->Form->UpdateActions();
  d->UpdateRibbon();
}

void TMainWindowUILevel::Enforce() {
  const TUIOptions current = CurrentOptions();
  if (current != d->Current) {
    Apply(current);
    return;
  }
  for (auto& [action, withdrawn] : d->Withdrawn) d->Withdraw(action, withdrawn.Withdrawal);
  d->UpdateRibbon();
}

bool TMainWindowUILevel::Shows(const std::string& pAction) const {
  for (const auto& [action, withdrawn] : d->Withdrawn)
    if (withdrawn.Withdrawal != TWithdrawal::Enabled && action->objectName().toStdString() == pAction) return false;
  return true;
}

bool TMainWindowUILevel::Shows(TMainForm& pForm, const std::string& pAction) {
  TMainWindowUILevel* level = Of(pForm);
  return !level || level->Shows(pAction);
}

} // namespace kiv
