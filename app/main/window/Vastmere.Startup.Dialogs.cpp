// The questions and windows of a program start once the main window shows: the user-interface
// level, the first-run wizard and the scan-target dialog.
#include "app/main/window/Vastmere.Startup.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/wizard/Vastmere.UI.Wizard.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.JumpList.h"

#include <QCoreApplication>

#include <QAction>
#include <QPointer>
#include <QTimer>

namespace kiv {

namespace {

// The results of the two questions do not overlap, and the code tests for them by name. Any other
// result, such as that of a dialog closed without a choice, counts as no answer.
constexpr TModalResult kSimpleMode = 100, kNormalMode = 101, kExpertMode = 102;
constexpr TModalResult kAddEntries = 110, kNoEntries = 111;

// Falls back to a fixed name so that the texts below never contain a gap where the product should
// be.
std::string ProductName() {
  std::string name = TProductInfo::ProductName();
  return name.empty() ? "Vastmere" : name;
}

} // namespace

// Returns true when the question was shown, even if it was closed without a choice, and false when
// there are no options or it was asked before.
bool TStartup::AskForUILevel() {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options || !options->GetShowUILevelDialog()) return false;
  // Asked once, whatever the answer.
  options->SetShowUILevelDialog(false);
  const std::string product = ProductName();
  TTaskDialogProperties p = TTaskDialogProperties::Create("User interface");
  p.DialogCaption = "User interface";
  p.MessageText = FormatPlaceholders1("{0} can adapt its user interface to the type of user that it uses. Please choose which "
                                      "type of user is closest to your tasks that you are going to perform with Vastmere:",
                                      product) +
                  "\n\nYou can change this setting again in the options dialog at Options > View > Display";
  p.IconType = TKivDialogIcon::diQuestion;
  p.CheckBoxMessage = FormatPlaceholders1("Show me a wizard that guides me through my first steps with {0}", product);
  // The box starts ticked. The dialog writes the user's choice back into p, where it is read after
  // the call.
  p.CheckState = true;
  p.CustomButtons()->Add("Simple Mode",
                         FormatPlaceholders1("I have no experience in system administration and need to perform only "
                                             "simple tasks with {0}.",
                                             product),
                         kSimpleMode);
  p.CustomButtons()->Add("Normal Mode",
                         FormatPlaceholders1("I have limited experience in system administration and want to use all "
                                             "the typical features of {0}.",
                                             product),
                         kNormalMode);
  p.CustomButtons()->Add("Expert Mode",
                         FormatPlaceholders1("I am experienced in system administration and I need all features and "
                                             "options {0} has to offer.",
                                             product),
                         kExpertMode);
  // No standard buttons, so the three modes are the choices on offer.
  p.CommonButtons = {};
  p.DefaultButton = kNormalMode;
  const TModalResult answer = TDialog::ShowTaskDialog(p);
  // Without a chosen mode the current level options stay as they are, while the steps after this
  // block still run. Example: 102 fails the tests for 100 and 101 and so becomes Expert; the outer
  // condition keeps unrelated results from ending up there.
  if (answer == kSimpleMode || answer == kNormalMode || answer == kExpertMode) {
    const TUILevel level = answer == kSimpleMode ? TUILevel::Simple : answer == kNormalMode ? TUILevel::Normal : TUILevel::Expert;
    options->SetInternalUILevelOptions(GetUIOptionsForLevel(level));
  }
  // Stored whichever way the dialog ended. While this setting is true, ShouldOfferScanDialog
  // returns false, so the wizard and the scan dialog do not both greet the user.
  options->SetShowFirstRunWizard(p.CheckState);
  options->Changed(TUpdateLevel::ualConfigChanged);
  // Kept at once: the answer outlives whatever the first start does next.
  options->WriteOptionsIfIntended();
  return true;
}

// Returns true when the question was shown and false when it did not apply. The answer lands in
// the context menu option; this method writes no desktop entries itself.
bool TStartup::AskForDesktopEntries(const std::string& pProgram) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // An empty set means "not answered yet". A refusal is stored as the single element None, which
  // makes the set non-empty and keeps the question from coming back.
  if (!options || !options->GetContextMenuEntries().IsEmpty()) return false;
  // A portable or restricted copy, and a copy in a build folder, leave the desktop alone.
  if (TSystem::IsPortable() || TCommandLine::FindSwitch("ForgetSettings") || options->GetRestrictedMode() ||
      options->UILevelOptions()->UILevelOfSet() == TUILevel::Restricted || !TKivJumpList::IsInstalledProgram(pProgram))
    return false;
  const std::string product = ProductName();
  TTaskDialogProperties p = TTaskDialogProperties::Create("Desktop entries");
  p.DialogCaption = product;
  p.MessageTitle = FormatPlaceholders1("Add {0} to your desktop?", product);
  p.MessageText =
      FormatPlaceholders1("{0} can add its commands (scan, file search, rename) to the context menus of the file "
                          "managers Caja, Nautilus, Dolphin and Nemo, and keep your recent scans in its "
                          "launcher's menu. Only your own account is changed.",
                          product) +
      "\n\nYou can change this setting again in the options dialog at Options > System > Context Menu";
  p.IconType = TKivDialogIcon::diQuestion;
  p.CustomButtons()->Add("Add the entries",
                         FormatPlaceholders1("{0} writes its entries into your file managers' menus.", product),
                         kAddEntries);
  p.CustomButtons()->Add("No, thanks", "Nothing is written, and this question is not asked again.", kNoEntries);
  p.CommonButtons = {};
  // The default is the choice that changes nothing, so confirming without reading adds no entries.
  p.DefaultButton = kNoEntries;
  const TModalResult answer = TDialog::ShowTaskDialog(p);
  // Closing the question is no answer: it comes again at the next start.
  if (answer != kAddEntries && answer != kNoEntries) return true;
  // Both answers leave a non-empty set behind, which is what the check at the top of this method
  // looks for at the next start.
  if (answer == kAddEntries) options->SetContextMenuEntries({TContextMenuEntry::Main, TContextMenuEntry::FileSearch});
  else options->SetContextMenuEntries({TContextMenuEntry::None});
  options->Changed(TUpdateLevel::ualConfigChanged);
  options->WriteOptionsIfIntended();
  return true;
}

// The ShowScanDialog switch replaces the stored setting in either direction, but not the other
// conditions. Example: with the setting off and the switch given as true, offer becomes true, yet
// the result is still false when pHasRoots is true.
bool TStartup::ShouldOfferScanDialog(bool pHasRoots) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return false;
  bool offer = options->GetShowScanDialogOnStartup();
  bool value = true;
  if (TKivCommandLineSwitches::FindBooleanValueAfterSwitch("ShowScanDialog", value)) offer = value;
  return offer && options->UILevelOptions()->Contains(TUIOption::ShowBrowseDialogOnStartUp) && !pHasRoots &&
         !options->GetShowFirstRunWizard() && !TCommandLine::FindSwitch("SHOWWIZARD");
}

// Does nothing when no browser is registered, so TStartup::RegisterServices has to run first for
// the dialog to appear.
void TStartup::ShowScanTargetDialog(TMainForm& pForm, const std::string& pInitialPath) {
  Ref<IScanTargetBrowser> browser;
  if (!TKivGlobalContainer::TryResolve<IScanTargetBrowser>(browser) || !browser) return;
  TScanTargetBrowserProperties properties;
  properties.DialogTitle = "Scan selection";
  properties.HeaderTitle = "Select a scan target";
  properties.InitialURL = pInitialPath;
  if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) {
    // This assignment replaces the whole list, so the extra entry must be appended after it.
    // Without options the list keeps the default of the properties.
    properties.VisibleProtocols = options->GetSupportedProtocols();
    // The dialog's own page beside the kinds the enumerators read, unless the simple level
    // narrows the kinds.
    if (!options->IsSimpleMode()) properties.VisibleProtocols.push_back("suggested:");
  }
  std::vector<TURL> chosen = browser->BrowseTargets(properties);
  // An empty result means that nothing was chosen, and no scan is requested.
  if (chosen.empty()) return;
  // Scanned by the window, one request for all, which then shows the new scans in the tree.
  std::vector<std::string> paths;
  for (const TURL& url : chosen) paths.push_back(TScanTargetPopupBrowser::ScanPathOf(url));
  pForm.ScanPaths(paths);
}

// Returns before any dialog is shown: the work is queued for the event loop, and a caller cannot
// learn from this call what the user answered.
void TStartup::RunFirstStartDialogs(TMainForm& pForm) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options || options->NOGUI()) return;
  // A start that was given its job does it and ends; the questions wait for a plain start.
  if (StartHasItsJob(TCommandLine::GetArguments())) return;
  // After the window has painted itself once.
  QPointer<TMainForm> form(&pForm);
  // The form is also the timer's context, so the call is dropped if the form is destroyed first.
  // The QPointer covers the time after that: dialogs run their own event loops, in which the form
  // can be destroyed, and the pointer then reads as null.
  QTimer::singleShot(0, &pForm, [form] {
    if (!form) return;
    // Exceptions must not travel through Qt's event loop. One thrown by any step is logged, and
    // the remaining steps are skipped.
    try {
      // A stop signal that came while a question was open ends the start here.
      auto stopped = [&form] { return !form || TCommandLineJob::PendingSignal() != 0; };
      // The order matters: this question sets the level options that the desktop question and
      // ShouldOfferScanDialog read, and the wizard setting as well. Its return value is not
      // needed, since the later steps follow either way.
      AskForUILevel();
      if (stopped()) return;
      AskForDesktopEntries(QCoreApplication::applicationFilePath().toStdString());
      if (stopped()) return;
      TWizardHelper(form).CheckShowWizard();
      if (stopped()) return;
      // The launcher entry's "Open a saved scan".
      if (TCommandLine::FindSwitch("LOADSCAN")) {
        // The action is looked up by name and may be absent. The return below applies in both
        // cases, so a start with LOADSCAN never goes on to the scan dialog.
        if (QAction* load = form->Action("LoadXMLAction")) load->trigger();
        return;
      }
      // One root is enough to make this true; it stays false when there is no root list or the
      // list is empty. It is read after the wizard, so roots added by then count.
      bool hasRoots = false;
      if (Ref<IScanRoots> roots = form->Roots())
        for (auto e = roots->GetEnumerator(); e && e->MoveNext();) hasRoots = true;
      if (ShouldOfferScanDialog(hasRoots)) ShowScanTargetDialog(*form, "/");
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  });
}

} // namespace kiv
