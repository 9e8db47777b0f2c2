// Where the user name and password of a remote target come from, in this order: the URL itself,
// the command line (-USERNAME with -PASSWORD or -ENCRYPTEDPASSWORD), the logins entered earlier in
// this run (the session store), the logins the user chose to keep (the permanent store of the
// options, sealed per user) and last the sign-in dialog, which the window installs. A run without
// a user interface never asks. Both stores key an entry "user\tprotocol\thost"; the host "*"
// serves every host of its protocol. A stored login is only ever handed to a target of the same
// protocol. Passwords never reach a log or a message.
#pragma once

#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/io/Kiv.Net.URL.h"

#include <functional>
#include <string>

namespace kiv {

// What the sign-in dialog shows and what the user answered.
struct TLoginPrompt {
  enum class TKind : uint8_t { Credentials, Certificate, GoogleDrive };
  TKind Kind = TKind::Credentials;
  std::string Caption;
  // Empty: the dialog's own prompts.
  std::string UserPrompt;
  std::string PwdPrompt;
  std::string PersistPrompt;
  std::string User;
  std::string Password;
  // "Remember": the login goes to the permanent store.
  bool Persist = true;
};

class TUserLoginHelper {
public:
  TUserLoginHelper() = delete;

  using TStore = Ref<ISimpleDictionary<std::string, std::string>>;
  // True when the user confirmed; called from any thread, one dialog at a time.
  using TLoginDialog = std::function<bool(TLoginPrompt& pPrompt)>;

  static constexpr const char* DefaultLogonUser = "%KIV_DEFAULT_LOGON_USER%";

  // Settles the URL's user name and password. EOSError 1223 when the user cancels, 1244 when no
  // login can be had without a dialog. pForce: the login just tried failed; what is stored or
  // given on the command line is not used silently again.
  static void Authenticate(TURL& pURL, bool pForce);
  static void Authenticate(const std::string& pProtocol, const std::string& pHost, std::string& pUserName,
                           std::string& pPassword, bool pForce);
  // EInvalidArgument without a user name.
  static void StoreCredentials(const TURL& pURL, bool pPermanent);
  // Fills the URL's login from the store (the session store when none is given).
  static bool TryGetPasswordAndUser(TURL& pURL, const TStore& pStore = nullptr);
  static bool TryRemoveGoogleDriveLogin(const TStore& pStore = nullptr);
  static TStore GetTempLogins();
  // The options' store; none before the options exist.
  static TStore GetPermanentLogins();
  // The key of a login.
  static std::string KeyOf(const std::string& pUserName, const std::string& pProtocol, const std::string& pHost);

  // The window's dialog; none in runs without one.
  static void SetLoginDialog(TLoginDialog pDialog);
  // Tests: the permanent store in place of the options' one (none: the options' again).
  static void SetPermanentLogins(TStore pStore);

private:
  static bool TryAuthenticateWithoutDialog(TURL& pURL, bool pForce);
  static void AuthenticateWithDialog(TURL& pURL, bool pForce);
};

} // namespace kiv
