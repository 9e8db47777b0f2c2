// The application object as the services see it, and its helper operations: whether the main
// form is to be shown, the delayed safe termination, the restart of the program (optionally
// elevated), the command line without the program path, the executable's folder, the restricted
// message pumps and a few build and run facts. The user interface registers how its main form and
// message pumps are reached; without one the program runs as a command-line job.
#pragma once

#include "lib/core/Kiv.ProductInfo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class TKivApplication {
public:
  TKivApplication() = delete;

  // The flag that shows the main form at start; true until someone clears it.
  static bool GetShowMainForm();
  static void SetShowMainForm(bool pValue);
  // Ends the window loop (the application's terminated state).
  static void Terminate();
  static bool IsTerminated();

  // How the main form is reached: nullopt while none exists, else whether it has a window and is
  // visible. Hide is called when the options switch the user interface off.
  struct TMainFormAccess {
    std::function<std::optional<bool>()> IsVisible;
    std::function<void()> Hide;
  };
  static void SetMainFormAccess(TMainFormAccess pAccess);
  static void HideMainForm();

  // False when the application is told not to show its main form; true while no main form
  // exists; otherwise whether it has a window and is visible.
  static bool IsMainFormVisible();
  static void NotifyModalStarted();

  // The program's command line without the program path, as one text; empty without parameters.
  static std::string GetCommandLineParameters();
  // The same from a command-line text (quoted or unquoted program path first).
  static std::string StripProgramPath(const std::string& pCommandLine, size_t pParameterCount);
  // The folder of the running module with a trailing delimiter.
  static std::string GetExecutingDir();

  // Restricted pumps for waits on the main thread; by default both run the main thread's queue.
  static void ProcessDialogMessages();
  static void ProcessPaintMessages();
  static void SetMessagePumps(std::function<void()> pDialogMessages, std::function<void()> pPaintMessages);

  // Ends the application 300 ms later on the main thread; returns at once.
  static void TerminateSecure();
  // Writes the options (unless forbidden), starts the program again with pParameters (as argv
  // entries, through pkexec when elevated) and ends this instance; false, and this instance
  // keeps running, when the start failed or the user refused the root rights.
  static bool Restart(bool pAsAdministrator, const std::vector<std::string>& pParameters);
  // Why the last restart with root rights did not happen (a user text); empty after a start.
  static std::string LastRestartFailure();

  static bool Is64Bit() { return sizeof(void*) == 8; }
  // The program is a windowed build; parts that behave differently without windows ask this.
  static bool IsConsoleMode() { return false; }
  static bool IsTestRun();
  // "Software\Kiv Software\" followed by the application title.
  static std::string GetRegistryKey();

  // The maker's sites from the key "Sites" below the program's registry key, machine-wide values
  // first, the user's over them: "HomeURL", "KnowledgeBaseURL", "ManualURL" (each also with
  // "German" appended), "CustomerURL", "MailDomain", "MailDomainGerman" and "SurveyURL". A site
  // that is not configured stays empty; addresses that are not http(s) and domains that are no
  // plain host name are ignored.
  static TProductSites ReadProductSites();
  // The start switch "INSTALLCERTIFICATE": installs the distribution's certificates (the folder
  // "certificates" beside the program) into the program's machine stores, keeps the main form
  // from showing, and ends the program when it is its only parameter (true then).
  static bool HandleInstallCertificateSwitch();
  static void ApplyProductSitesFromRegistry();
  // The addresses of the maker's services, from the same key: "UpdateServiceURL",
  // "ChangelogServiceURL" and "TelemetryEventsURL". A service without an address is not asked.
  static void ApplyServiceAddressesFromRegistry();
  // One value of that key, the user's over the machine's; empty when unset or of the wrong form
  // (a web address, or a plain host name for pIsDomain).
  static std::string ReadSiteSetting(const std::string& pName, bool pIsDomain);
};

} // namespace kiv
