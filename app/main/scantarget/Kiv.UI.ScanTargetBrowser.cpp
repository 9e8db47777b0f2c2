/*
 * Fills and shows the scan-target dialog and turns its answer into URLs. Browse and BrowseTargets
 * both go through ShowPopup, which copies the request into the dialog, runs it and returns an
 * empty vector for a cancelled dialog. BrowseAndScan loops over that vector, converts each URL
 * with ScanPathOf and hands the text to TDSMCustomRoots. The function that shows the dialog can be
 * replaced for the whole process, and RegisterScanTargetBrowser makes the class available through
 * the container.
 */
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <mutex>

namespace kiv {

namespace {

// The static is created on first use and returned by reference, so SetShowDialog can assign to it.
// While it is empty, ShowPopup runs the dialog itself.
std::function<int(TScanTargetPopup&)>& ShowDialog() {
  static std::function<int(TScanTargetPopup&)> show;
  return show;
}

bool IsFile(const TURL& pURL) {
  std::string p = pURL.Protocol;
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return p == "file";
}

} // namespace

void TScanTargetPopupBrowser::SetShowDialog(std::function<int(TScanTargetPopup&)> pShow) { ShowDialog() = std::move(pShow); }

namespace {

// Shows the filled dialog; its targets when confirmed, none when cancelled.
std::vector<TURL> ShowPopup(const TScanTargetBrowserProperties& pDialogProperties, bool pAll) {
  TScanTargetPopup popup(TKIVForm::MainForm());
  popup.ScanNowButton()->setText("&Confirm selection");
  if (!pDialogProperties.DialogTitle.empty()) popup.setWindowTitle(QString::fromStdString(pDialogProperties.DialogTitle));
  popup.TitleLabel()->setText(QString::fromStdString(pDialogProperties.HeaderTitle));
  popup.VisibleProtocols() = pDialogProperties.VisibleProtocols;
  popup.DisabledProtocols() = pDialogProperties.DisabledProtocols;
  if (pDialogProperties.HideZipFiles) popup.SetHideZipFiles(true);
  if (!pDialogProperties.HelpKeyword.empty()) TKIVForm::SetHelpKeyword(&popup, pDialogProperties.HelpKeyword);
  if (!pDialogProperties.InitialURL.empty()) {
    TURL initial;
    if (TURL::TryParse(pDialogProperties.InitialURL, initial) ||
        TURL::TryParse("file://" + pDialogProperties.InitialURL, initial))
      popup.SetScanTarget(initial);
  }
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (options) popup.ShowAtStartCheckbox()->setChecked(options->GetShowScanDialogOnStartup());
  // A replacement function must return QDialog::Accepted to confirm; other values count as
  // cancelled.
  const int result = ShowDialog() ? ShowDialog()(popup) : popup.ShowModal();
  // The box counts whatever the answer.
  if (options) options->SetShowScanDialogOnStartup(popup.ShowAtStartCheckbox()->isChecked());
  if (result != QDialog::Accepted) return {};
  if (pAll) return popup.GetScanTargets();
  TURL target = popup.GetScanTarget();
  // A confirmed dialog with an empty target yields an empty vector, so Browse returns pURL just as
  // it does after a cancel.
  return target.IsEmpty() ? std::vector<TURL>{} : std::vector<TURL>{target};
}

} // namespace

TURL TScanTargetPopupBrowser::Browse(const TURL& pURL, const TScanTargetBrowserProperties& pDialogProperties) {
  std::vector<TURL> targets = ShowPopup(pDialogProperties, false);
  return targets.empty() ? pURL : targets.front();
}

std::vector<TURL> TScanTargetPopupBrowser::BrowseTargets(const TScanTargetBrowserProperties& pDialogProperties) {
  return ShowPopup(pDialogProperties, true);
}

void TScanTargetPopupBrowser::BrowseAndScan(const Ref<IScanRoots>& pRoots, const std::string& pInitialPath) {
  TScanTargetBrowserProperties properties;
  properties.InitialURL = pInitialPath;
  BrowseAndScan(pRoots, properties);
}

void TScanTargetPopupBrowser::BrowseAndScan(const Ref<IScanRoots>& pRoots,
                                            const TScanTargetBrowserProperties& pDialogProperties) {
  for (const TURL& url : BrowseTargets(pDialogProperties)) {
    const std::string path = ScanPathOf(url);
    if (TDSMCustomRoots::IsDrivesFolder(path))
      TDSMCustomRoots::ScanAllDrives(pRoots, true);
    else
      TDSMCustomRoots::Scan(path, pRoots, true);
  }
}

std::string TScanTargetPopupBrowser::ScanPathOf(const TURL& pURL) {
  if (!IsFile(pURL)) {
    // Works on a copy, so the caller's URL keeps its password.
    TURL url = pURL;
    url.Password.clear();
    return url.AsUrl();
  }
  // "/srv/data" becomes "/srv/data/", while "/srv/data/" and an empty path stay as they are.
  std::string path = pURL.Path;
  // A folder is scanned as a folder: its path ends with the delimiter.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

void RegisterScanTargetBrowser() {
  static std::once_flag once;
  // Repeated or concurrent calls register the type once.
  std::call_once(once, [] { TKivGlobalContainer::RegisterType<IScanTargetBrowser, TScanTargetPopupBrowser>(); });
}

} // namespace kiv
