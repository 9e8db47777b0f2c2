// The service through which the program asks the user for a scan target: it shows the
// scan-target dialog modally, returns the chosen target and can start its scan directly.
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv {

class TScanTargetPopup;

// One request; a record with every field empty is a valid one.
struct TScanTargetBrowserProperties {
  std::string DialogTitle;
  std::string HeaderTitle;
  // The target shown first: a URL or a local path.
  std::string InitialURL;
  // Protocol keys ("suggested:") the dialog may offer; empty offers every page there is.
  std::vector<std::string> VisibleProtocols;
  // Protocol key to the reason its page shows inactive.
  std::map<std::string, std::string> DisabledProtocols;
  // The Directory tree leaves ZIP files out.
  bool HideZipFiles = false;
  // The dialog's help keyword when not empty.
  std::string HelpKeyword;
};

class IScanTargetBrowser : public virtual IInterface {
public:
  // The chosen target; a cancelled dialog gives pURL back unchanged.
  virtual TURL Browse(const TURL& pURL, const TScanTargetBrowserProperties& pDialogProperties) = 0;
  // The targets chosen to scan together (the folders ticked, else the one chosen); none when the
  // dialog was cancelled.
  virtual std::vector<TURL> BrowseTargets(const TScanTargetBrowserProperties& pDialogProperties) = 0;
  // Browses and scans the chosen targets in pRoots; a cancelled dialog scans nothing.
  virtual void BrowseAndScan(const Ref<IScanRoots>& pRoots, const std::string& pInitialPath) = 0;
  virtual void BrowseAndScan(const Ref<IScanRoots>& pRoots, const TScanTargetBrowserProperties& pDialogProperties) = 0;
};

class TScanTargetPopupBrowser : public TInterfacedObject, public virtual IScanTargetBrowser {
public:
  TURL Browse(const TURL& pURL, const TScanTargetBrowserProperties& pDialogProperties) override;
  std::vector<TURL> BrowseTargets(const TScanTargetBrowserProperties& pDialogProperties) override;
  void BrowseAndScan(const Ref<IScanRoots>& pRoots, const std::string& pInitialPath) override;
  void BrowseAndScan(const Ref<IScanRoots>& pRoots, const TScanTargetBrowserProperties& pDialogProperties) override;

  // The text a chosen target is scanned under: the path of a local target, the URL of others
  // without its password (the scanned text reaches captions, lists and logs).
  static std::string ScanPathOf(const TURL& pURL);
  // Shows the filled dialog and returns its result; tests answer it instead.
  static void SetShowDialog(std::function<int(TScanTargetPopup& pPopup)> pShow);
};

// Registers TScanTargetPopupBrowser for IScanTargetBrowser in the dependency container.
void RegisterScanTargetBrowser();

} // namespace kiv
