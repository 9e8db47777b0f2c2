#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"

#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <mutex>

namespace kiv {

namespace {

using TStore = TUserLoginHelper::TStore;

constexpr std::string_view cCertificate = "certificate:";
constexpr std::string_view cMicrosoftSignIn = "auth:MSAL";
constexpr std::string_view cInteractive = "Interactive";
constexpr const char* cGoogleDrive = "gdrive";
constexpr const char* cGoogleDriveHost = "DummyHost";

struct TLoginState {
  std::mutex Lock;
  TStore Session;
  TStore Permanent;
  TUserLoginHelper::TLoginDialog Dialog;
};

TLoginState& LoginState() {
  static TLoginState* state = new TLoginState();
  return *state;
}

// One sign-in dialog at a time in the whole process.
std::mutex& DialogLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

bool IsSharePoint(const TURL& pURL) { return TextStartsWith(pURL.Protocol, "sharepoint"); }

std::string WithoutCertificateMarker(std::string pUser) {
  for (size_t at = FindText(pUser, cCertificate); at != std::string::npos; at = FindText(pUser, cCertificate))
    pUser.erase(at, cCertificate.size());
  return Trim(pUser);
}

// The password written after -PASSWORD ("-" and "@file" as the switch reads them) or the
// deciphered -ENCRYPTEDPASSWORD; empty when neither is given. Once the command line is read, the
// password it gave is taken as read then: standard input is read only once.
std::string CommandLinePassword() {
  std::string user, password;
  if (TKivCommandLineSwitches::GetSuppliedUser(user, password)) return password;
  if (TCommandLine::FindSwitch("PASSWORD")) {
    std::string value = TCommandLine::FindPathAfterSwitch("PASSWORD");
    return value.empty() ? value : TKivCommandLineSwitches::ResolvePassword(value);
  }
  std::string encrypted = TCommandLine::FindPathAfterSwitch("ENCRYPTEDPASSWORD");
  if (encrypted.empty()) return {};
  return TKivGlobalContainer::Resolve<ICryptProvider>()->Decrypt(encrypted);
}

void SplitUserAndPassword(const std::string& pValue, TURL& pURL) {
  size_t tab = pValue.find('\t');
  pURL.Username = pValue.substr(0, tab);
  pURL.Password = tab == std::string::npos ? std::string() : pValue.substr(tab + 1);
}

bool EndsWith(const std::string& pText, const std::string& pEnd) {
  return pText.size() >= pEnd.size() && pText.compare(pText.size() - pEnd.size(), pEnd.size(), pEnd) == 0;
}

std::string DefaultKey(const TURL& pURL) {
  return TUserLoginHelper::KeyOf(TUserLoginHelper::DefaultLogonUser, pURL.Protocol, pURL.Host);
}

void RemoveIfPresent(const TStore& pStore, const std::string& pKey) {
  if (pStore && pStore->ContainsKey(pKey)) pStore->Remove(pKey);
}

// None before the options exist (and in runs that have none).
Ref<TKIVVedoZaredGlobalOptions> ProductOptions() {
  return Ref<TKIVVedoZaredGlobalOptions>(
      dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get()));
}

std::string TargetText(const TURL& pURL) { return pURL.Protocol + "://" + pURL.Host; }

} // namespace

std::string TUserLoginHelper::KeyOf(const std::string& pUserName, const std::string& pProtocol,
                                    const std::string& pHost) {
  return pUserName + "\t" + pProtocol + "\t" + pHost;
}

TStore TUserLoginHelper::GetTempLogins() {
  std::lock_guard lock(LoginState().Lock);
  if (!LoginState().Session) LoginState().Session = Make<TConcurrentDictionary<std::string, std::string>>();
  return LoginState().Session;
}

TStore TUserLoginHelper::GetPermanentLogins() {
  {
    std::lock_guard lock(LoginState().Lock);
    if (LoginState().Permanent) return LoginState().Permanent;
  }
  Ref<TKIVVedoZaredGlobalOptions> options = ProductOptions();
  return options ? options->GetUserLogins() : nullptr;
}

void TUserLoginHelper::SetPermanentLogins(TStore pStore) {
  std::lock_guard lock(LoginState().Lock);
  LoginState().Permanent = std::move(pStore);
}

void TUserLoginHelper::SetLoginDialog(TLoginDialog pDialog) {
  std::lock_guard lock(LoginState().Lock);
  LoginState().Dialog = std::move(pDialog);
}

void TUserLoginHelper::Authenticate(TURL& pURL, bool pForce) {
  if (!TryAuthenticateWithoutDialog(pURL, pForce)) AuthenticateWithDialog(pURL, pForce);
}

void TUserLoginHelper::Authenticate(const std::string& pProtocol, const std::string& pHost, std::string& pUserName,
                                    std::string& pPassword, bool pForce) {
  TURL url;
  url.Protocol = pProtocol;
  url.Host = pHost;
  url.Username = pUserName;
  url.Password = pPassword;
  Authenticate(url, pForce);
  pUserName = url.Username;
  pPassword = url.Password;
}

bool TUserLoginHelper::TryAuthenticateWithoutDialog(TURL& pURL, bool pForce) {
  if (pURL.Host.empty()) return true;
  if (!pURL.Username.empty() && !pURL.Password.empty() && !pForce) return true;
  if (pURL.Username.empty()) pURL.Username = TCommandLine::FindPathAfterSwitch("USERNAME");
  if (pURL.Username.starts_with(cCertificate) && !pForce) {
    if (!WithoutCertificateMarker(pURL.Username).empty() && pURL.Password.empty() &&
        !TCommandLine::FindSwitch("PASSWORD"))
      return true;
  }
  if (pURL.Username.starts_with(cMicrosoftSignIn) || pURL.Username == cInteractive) {
    if (!pForce) return true;
    pURL.Username.clear();
  }
  if (pURL.Password.empty() && !pURL.Username.empty()) pURL.Password = CommandLinePassword();
  if (!pURL.Username.empty() && !pURL.Password.empty() && !pForce) return true;
  if (TryGetPasswordAndUser(pURL, GetTempLogins()) && !pForce) return true;
  if (TStore permanent = GetPermanentLogins();
      permanent && TryGetPasswordAndUser(pURL, permanent) && !pForce && pURL.Username != cCertificate)
    return true;
  if (!GetNoGUIFlag()) return false;
  if (TCommandLine::FindSwitch("ShowAuthGui")) return false;
  if (pForce || !IsSharePoint(pURL))
    throw EOSError::CreateWithMessage(
        "No login for " + TargetText(pURL) +
            ": none was given with -USERNAME and -PASSWORD, none is stored, and a run without a window does not ask.",
        1244);
  pURL.Username = std::string(cMicrosoftSignIn);
  return true;
}

void TUserLoginHelper::AuthenticateWithDialog(TURL& pURL, bool pForce) {
  std::lock_guard dialogLock(DialogLock());
  if (TryAuthenticateWithoutDialog(pURL, pForce)) return;
  TLoginDialog dialog;
  {
    std::lock_guard lock(LoginState().Lock);
    dialog = LoginState().Dialog;
  }
  if (!dialog)
    throw EOSError::CreateWithMessage("No login for " + TargetText(pURL) + ", and there is no window to ask for one.",
                                      1244);
  TLoginPrompt prompt;
  prompt.Caption = "Login to: " + pURL.Host;
  prompt.User = pURL.Username;
  prompt.Password = pURL.Password;
  prompt.Persist = true;
  if (SameText(pURL.Protocol, "s3") || SameText(pURL.Protocol, "s3c")) {
    prompt.UserPrompt = "Access Key";
    prompt.PwdPrompt = "Secret Access Key";
  } else if (SameText(pURL.Protocol, "azureblob")) {
    prompt.UserPrompt = "Storage account name";
    prompt.PwdPrompt = "Access Key";
  }
  Ref<TKIVVedoZaredGlobalOptions> options = ProductOptions();
  if (SameText(pURL.Protocol, cGoogleDrive)) {
    prompt.Kind = TLoginPrompt::TKind::GoogleDrive;
    prompt.PersistPrompt = "Keep me logged in";
    if (options) prompt.Persist = options->GetSaveGoogleDriveToken();
    if (!dialog(prompt)) throw EOSError::CreateWithMessage("The sign-in was cancelled.", 1223);
    if (options) options->SetSaveGoogleDriveToken(prompt.Persist);
    if (!prompt.Persist) TryRemoveGoogleDriveLogin(GetPermanentLogins());
  } else if (IsSharePoint(pURL)) {
    prompt.Kind = TLoginPrompt::TKind::Certificate;
    prompt.UserPrompt = "Username or path to certificate";
    if (!dialog(prompt)) throw EOSError::CreateWithMessage("The sign-in was cancelled.", 1223);
  } else {
    if (!dialog(prompt)) throw EOSError::CreateWithMessage("The sign-in was cancelled.", 1223);
  }
  pURL.Username = prompt.User;
  pURL.Password = pURL.Username.starts_with(cMicrosoftSignIn) ? std::string("empty") : prompt.Password;
  StoreCredentials(pURL, prompt.Persist);
}

void TUserLoginHelper::StoreCredentials(const TURL& pURL, bool pPermanent) {
  if (pURL.Username.empty()) throw EInvalidArgument("To store credentials, a username is required.");
  const std::string key = KeyOf(pURL.Username, pURL.Protocol, pURL.Host);
  TStore session = GetTempLogins();
  TStore permanent = pPermanent ? GetPermanentLogins() : nullptr;
  Ref<TKIVVedoZaredGlobalOptions> options = pPermanent ? ProductOptions() : nullptr;
  auto storePermanently = [&](const std::string& pKey, const std::string& pValue) {
    // Through the options, which seal the value when they write it.
    {
      std::lock_guard lock(LoginState().Lock);
      if (!LoginState().Permanent && options) {
        options->AddOrSetUserLogin(pKey, pValue);
        return;
      }
    }
    if (permanent) permanent->AddOrSetValue(pKey, pValue);
  };
  if (pPermanent && !permanent && !options) pPermanent = false;
  const bool googleDrive = SameText(pURL.Protocol, cGoogleDrive);
  if (pPermanent) {
    storePermanently(key, pURL.Password);
    RemoveIfPresent(session, key);
    if (!googleDrive) {
      storePermanently(DefaultKey(pURL), pURL.Username + "\t" + pURL.Password);
      RemoveIfPresent(session, DefaultKey(pURL));
    }
    return;
  }
  session->AddOrSetValue(key, pURL.Password);
  if (!googleDrive) session->AddOrSetValue(DefaultKey(pURL), pURL.Username + "\t" + pURL.Password);
}

bool TUserLoginHelper::TryGetPasswordAndUser(TURL& pURL, const TStore& pStore) {
  TStore store = pStore ? pStore : GetTempLogins();
  std::string value;
  if (!pURL.Username.empty()) {
    if (store->TryGetValue(KeyOf(pURL.Username, pURL.Protocol, pURL.Host), value) ||
        store->TryGetValue(KeyOf(pURL.Username, pURL.Protocol, "*"), value)) {
      pURL.Password = value;
      return true;
    }
    return false;
  }
  if (store->TryGetValue(DefaultKey(pURL), value)) {
    SplitUserAndPassword(value, pURL);
    return true;
  }
  // Only logins of this protocol: of this host, or of every host. An exact one found later wins.
  const std::string exact = "\t" + pURL.Protocol + "\t" + pURL.Host;
  const std::string wildcard = "\t" + pURL.Protocol + "\t*";
  const std::string defaultPrefix = std::string(DefaultLogonUser) + "\t";
  bool found = false;
  Ref<IEnumerator<TPair<std::string, std::string>>> entries = store->GetEnumerator();
  while (entries && entries->MoveNext()) {
    TPair<std::string, std::string> entry = entries->GetCurrent();
    const std::string& key = entry.Key;
    const bool isExact = EndsWith(key, exact);
    if (!isExact && !EndsWith(key, wildcard)) continue;
    if (key.starts_with(defaultPrefix)) {
      SplitUserAndPassword(entry.Value, pURL);
    } else if (key.starts_with(cMicrosoftSignIn)) {
      pURL.Username = std::string(cMicrosoftSignIn);
      pURL.Password.clear();
    } else {
      pURL.Username = key.substr(0, key.find('\t'));
      pURL.Password = entry.Value;
    }
    found = true;
    if (isExact) break;
  }
  return found;
}

bool TUserLoginHelper::TryRemoveGoogleDriveLogin(const TStore& pStore) {
  TStore store = pStore ? pStore : GetTempLogins();
  TURL url;
  url.Protocol = cGoogleDrive;
  url.Host = cGoogleDriveHost;
  if (!TryGetPasswordAndUser(url, store)) return false;
  store->Remove(KeyOf(url.Username, cGoogleDrive, cGoogleDriveHost));
  return true;
}

} // namespace kiv
