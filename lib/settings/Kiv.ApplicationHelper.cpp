/*
 * Program-wide services around the main form and the life of the process: showing, ending and
 * restarting it, and reading site settings from the registry. The user interface registers
 * callbacks, which are copied under one lock and called after it is released; until then built-in
 * defaults apply. A restart writes the options, starts the new process and only then schedules
 * this one's end, so a failed start leaves it running. Site settings are read machine first and
 * user second, checked for form, and handed to the product, update, telemetry and download
 * settings by the two Apply methods, which must run before those settings are used.
 */
#include "lib/settings/Kiv.ApplicationHelper.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Security.Certificates.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/settings/Kiv.Telemetry.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/settings/Kiv.UpdateCheck.h"

#include <atomic>
#include <spawn.h>
#include <unistd.h>
#include <mutex>

namespace kiv {

namespace {

std::atomic<bool> gShowMainForm{true};

// Holds the callbacks the user interface registers. The lock guards the function objects
// themselves, not their execution: users copy one out under the lock and call the copy afterwards.
struct TAccess {
  std::mutex lock;
  TKivApplication::TMainFormAccess mainForm;
  std::function<void()> dialogPump;
  std::function<void()> paintPump;
};
// Created on first use and not destroyed, so the callbacks can still be reached while other static
// objects are being torn down at exit.
TAccess& Access() {
  static auto* access = new TAccess;
  return *access;
}

// Runs the pump that the member pointer selects, so both kinds share one fallback. Without a
// registered pump the main thread works off its own queue, and a call from another thread does
// nothing.
void RunPump(std::function<void()> TAccess::*pPump) {
  std::function<void()> pump;
  {
    // The lock ends before the pump runs. std::mutex is not recursive, so a pump that called
    // SetMessagePumps with the lock held would block itself.
    std::lock_guard g(Access().lock);
    pump = Access().*pPump;
  }
  if (pump)
    pump();
  else if (IsMainThread())
    TMainThreadQueue::CheckSynchronize();
}

// Starts a process without waiting for it. The first entry is both the path to execute and the
// child's argv[0], so the list must not be empty. The array holds pointers into pArgv's strings
// and ends with the null pointer posix_spawn requires.
bool SpawnDetached(const std::vector<std::string>& pArgv) {
  std::vector<char*> argv;
  for (const auto& a : pArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

} // namespace

bool TKivApplication::GetShowMainForm() { return gShowMainForm.load(); }
void TKivApplication::SetShowMainForm(bool pValue) { gShowMainForm.store(pValue); }

void TKivApplication::Terminate() {
  SetApplicationTerminated(true);
  TApplicationHelper::SetTerminated(true);
}

// Either flag is enough, so an end that was requested through only one of the two is noticed as
// well.
bool TKivApplication::IsTerminated() { return IsApplicationTerminated() || TApplicationHelper::IsTerminated(); }

void TKivApplication::SetMainFormAccess(TMainFormAccess pAccess) {
  std::lock_guard g(Access().lock);
  Access().mainForm = std::move(pAccess);
}

void TKivApplication::HideMainForm() {
  std::function<void()> hide;
  {
    std::lock_guard g(Access().lock);
    hide = Access().mainForm.Hide;
  }
  if (hide) hide();
}

// The start flag is asked first and overrules the form. After that a missing callback and a
// nullopt answer both count as visible; only a definite false from the callback hides the form.
bool TKivApplication::IsMainFormVisible() {
  if (!GetShowMainForm()) return false;
  std::function<std::optional<bool>()> visible;
  {
    std::lock_guard g(Access().lock);
    visible = Access().mainForm.IsVisible;
  }
  if (!visible) return true;
  std::optional<bool> state = visible();
  return !state || *state;
}

void TKivApplication::NotifyModalStarted() { TApplicationHelper::NotifyModalStarted(); }

// Cuts the program path off the front. For "/opt/a b" -x with the path in quotes, the closing
// quote is at index 9, and the trimmed rest is -x. Without quotes the first space ends the path,
// so a path containing spaces has to be quoted. When no end of the path is found, the result is
// empty.
std::string TKivApplication::StripProgramPath(const std::string& pCommandLine, size_t pParameterCount) {
  if (pParameterCount == 0) return {};
  std::string line = Trim(pCommandLine);
  size_t cut;
  if (!line.empty() && line[0] == '"') {
    cut = line.size() > 2 ? line.find('"', 2) : std::string::npos;
  } else {
    cut = line.find(' ');
  }
  return cut == std::string::npos ? std::string() : Trim(line.substr(cut + 1));
}

std::string TKivApplication::GetCommandLineParameters() {
  std::vector<std::string> args = TCommandLine::GetArguments();
  std::string line;
  // Index 0 is the program path. Arguments with a space or tab, and empty ones, are quoted so that
  // they remain recognisable as single arguments in the joined text.
  for (size_t i = 1; i < args.size(); ++i) {
    if (!line.empty()) line += ' ';
    line += args[i].find_first_of(" \t") == std::string::npos && !args[i].empty() ? args[i] : EnsureQuoted(args[i], U'"');
  }
  return line;
}

std::string TKivApplication::GetExecutingDir() { return TSystem::GetExecutingDir(); }

void TKivApplication::ProcessDialogMessages() { RunPump(&TAccess::dialogPump); }

void TKivApplication::ProcessPaintMessages() { RunPump(&TAccess::paintPump); }

void TKivApplication::SetMessagePumps(std::function<void()> pDialogMessages, std::function<void()> pPaintMessages) {
  std::lock_guard g(Access().lock);
  Access().dialogPump = std::move(pDialogMessages);
  Access().paintPump = std::move(pPaintMessages);
}

// The delay lets the caller finish first: Restart can still return true before the terminated
// flags are set.
void TKivApplication::TerminateSecure() {
  TDebug::LogMessageAndException("Application.TerminateSecure - schedule termination", nullptr);
  TApplicationHelper::QueueDelayed(300, [] {
    TDebug::LogMessageAndException("Application.TerminateSecure - terminate", nullptr);
    Terminate();
  });
}

namespace {

// Guards the failure text, which is set by Restart and handed out as a copy.
std::mutex gRestartLock;
std::string gRestartFailure;

void SetRestartFailure(std::string pText) {
  std::lock_guard g(gRestartLock);
  gRestartFailure = std::move(pText);
}

// Gives an empty text for a successful start, so storing the result of any attempt also removes
// the message of an earlier one. Of the texts chosen in the switch only that of esFailed has a
// placeholder for the product name.
std::string RestartFailureText(TElevatedStart pResult) {
  const std::string product = TProductInfo::ProductName();
  std::string text;
  switch (pResult) {
  case TElevatedStart::esStarted: return {};
  case TElevatedStart::esRefused: text = "The request for root rights was cancelled."; break;
  case TElevatedStart::esNotAuthorized:
    text = "Root rights were not granted: the authentication failed or no authentication agent runs in this session.";
    break;
  case TElevatedStart::esNoAnswer: text = "The request for root rights was not answered in time."; break;
  case TElevatedStart::esFailed: text = "pkexec could not start %s with root rights."; break;
  }
  return Format(LoadResString(text), {product}) + " " +
         Format(LoadResString("%s keeps running without root rights."), {product});
}

} // namespace

std::string TKivApplication::LastRestartFailure() {
  std::lock_guard g(gRestartLock);
  return gRestartFailure;
}

bool TKivApplication::Restart(bool pAsAdministrator, const std::vector<std::string>& pParameters) {
  // The options are written before the new process exists, so it cannot load a state older than
  // this instance's.
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) options->WriteOptionsIfIntended();
  std::string self = TSystem::GetExecutingFile();
  bool started;
  if (pAsAdministrator) {
    // This instance ends only once the privileged one runs: a refusal keeps the session.
    TElevatedStart result = TProcess::StartElevated(self, pParameters, {}, [] { ProcessDialogMessages(); });
    SetRestartFailure(RestartFailureText(result));
    started = result == TElevatedStart::esStarted;
  } else {
    // A plain restart clears the text and leaves it empty even when it fails, so
    // LastRestartFailure speaks only of attempts with root rights.
    SetRestartFailure({});
    // TProcess opens a file with its desktop handler when no parameters are given.
    std::vector<std::string> argv{self};
    argv.insert(argv.end(), pParameters.begin(), pParameters.end());
    started = pParameters.empty() ? SpawnDetached(argv) : TProcess::Start(self, pParameters);
  }
  // Leaving here skips the scheduled termination, which is what keeps this instance alive after a
  // failed start.
  if (!started) return false;
  TerminateSecure();
  return true;
}

bool TKivApplication::IsTestRun() { return IsTestRunExecutable(TSystem::GetExecutingFile()); }

std::string TKivApplication::GetRegistryKey() { return DefaultOptionsRegPath(); }

namespace {

// Checks only the scheme and the absence of white space, quotes and angle brackets; the rest of
// the address is not parsed.
bool IsWebAddress(const std::string& pValue) {
  if (!TextStartsWith(pValue, "https://") && !TextStartsWith(pValue, "http://")) return false;
  return pValue.find_first_of(" \t\r\n\"<>") == std::string::npos;
}

// Accepts letters, digits, dots and hyphens, so a port or path makes the value invalid. The cast
// matters because std::isalnum is undefined for negative char values.
bool IsHostName(const std::string& pValue) {
  if (pValue.empty()) return false;
  for (char c : pValue)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

} // namespace

// A value of the "Sites" key: the machine's, unless the user's is set; a value of the wrong form
// is ignored (logged).
std::string TKivApplication::ReadSiteSetting(const std::string& pName, bool pIsDomain) {
  std::string key = GetRegistryKey() + "\\Sites", result;
  // The order sets the precedence: a valid user value overwrites the machine's. An empty or
  // malformed user value leaves the machine's value in place.
  for (HKEY root : {HKEY::HKEY_LOCAL_MACHINE, HKEY::HKEY_CURRENT_USER}) {
    std::string value = Trim(TRegUtils::GetKeyString(key, pName, {}, root));
    if (value.empty()) continue;
    if (pIsDomain ? IsHostName(value) : IsWebAddress(value))
      result = value;
    else
      LogSettingsDebug("The site setting \"" + pName + "\" is ignored: \"" + value + "\"");
  }
  return result;
}

TProductSites TKivApplication::ReadProductSites() {
  // Ties a registry value name to the field that receives it and to the form check it must pass. A
  // new site needs just one more row in the table.
  struct TEntry {
    const char* Name;
    std::string TProductSites::*Field;
    bool IsDomain;
  };
  static const TEntry entries[] = {
      {"HomeURL", &TProductSites::HomeURL, false},
      {"HomeURLGerman", &TProductSites::HomeURLGerman, false},
      {"KnowledgeBaseURL", &TProductSites::KnowledgeBaseURL, false},
      {"KnowledgeBaseURLGerman", &TProductSites::KnowledgeBaseURLGerman, false},
      {"ManualURL", &TProductSites::ManualURL, false},
      {"ManualURLGerman", &TProductSites::ManualURLGerman, false},
      {"CustomerURL", &TProductSites::CustomerURL, false},
      {"MailDomain", &TProductSites::MailDomain, true},
      {"MailDomainGerman", &TProductSites::MailDomainGerman, true},
      {"SurveyURL", &TProductSites::SurveyURL, false},
  };
  TProductSites sites;
  for (const auto& e : entries) sites.*e.Field = ReadSiteSetting(e.Name, e.IsDomain);
  return sites;
}

bool TKivApplication::HandleInstallCertificateSwitch() {
  std::vector<std::string> args = TCommandLine::GetArguments();
  bool given = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name;
    given |= TCommandLine::IsSwitch(args[i], &name) && SameText(name, "INSTALLCERTIFICATE");
  }
  if (!given) return false;
  // The distribution's certificates lie beside the program; an installation without them
  // installs nothing.
  const std::string folder = GetExecutingDir() + "certificates";
  const int installed = TCertificate::InstallDefaultCertificates(folder);
  LogSettingsDebug("INSTALLCERTIFICATE: " + std::to_string(installed) + " certificate(s) installed from " + folder);
  SetShowMainForm(false);
  // Two arguments mean the program path and this switch alone. With further arguments the program
  // goes on, but its main form stays hidden because the flag was cleared above.
  if (args.size() != 2) return false;
  Terminate();
  return true;
}

void TKivApplication::ApplyProductSitesFromRegistry() { TProductInfo::SetSites(ReadProductSites()); }

void TKivApplication::ApplyServiceAddressesFromRegistry() {
  TUpdateServiceSettings::Set({ReadSiteSetting("UpdateServiceURL", false), ReadSiteSetting("ChangelogServiceURL", false)});
  TTelemetrySettings::Set({ReadSiteSetting("TelemetryEventsURL", false)});
  // An update or help server of the site's own, whose certificate no trusted chain vouches for,
  // is accepted by the fingerprints the settings name.
  TDownloadSettings download = TDownloadSettings::Get();
  // The other download settings are kept from the current state. Only the list is emptied, so that
  // a repeated call does not add the same fingerprints again.
  download.AcceptedCertificateFingerprints.clear();
  // Unlike the single site settings, the user's value does not replace the machine's here: A and B
  // are joined to A;B, and both are accepted.
  for (HKEY root : {HKEY::HKEY_LOCAL_MACHINE, HKEY::HKEY_CURRENT_USER}) {
    std::string value = Trim(TRegUtils::GetKeyString(GetRegistryKey() + "\\Sites", "AcceptedCertificateFingerprints", {}, root));
    if (value.empty()) continue;
    if (!download.AcceptedCertificateFingerprints.empty()) download.AcceptedCertificateFingerprints += ";";
    download.AcceptedCertificateFingerprints += value;
  }
  TDownloadSettings::Set(std::move(download));
}

} // namespace kiv
