// Protection of stored secrets: "$1$DP$" followed by the Base64 form of a sealed blob (a version
// byte, a 12-byte nonce, the AES-256-GCM cipher text and its 16-byte tag). The key is random,
// made once per installation and user, and kept in a file only the user can read
// ($XDG_DATA_HOME/Kiv Software/dataprotection.key, 0600); no key is built into the program.
#pragma once

#include "lib/core/Kiv.Interfaces.h"

#include <string>
#include <string_view>

namespace kiv {

constexpr std::string_view DataProtectionPrefix = "$1$DP$";

class TDataProtection {
public:
  static std::string Protect(std::string_view pPlainText);
  // Raises EOSError (13, "The data is invalid.") for a text that does not open with this
  // installation's key, and for a missing or unusable key file.
  static std::string Unprotect(std::string_view pProtectedText);
  static bool IsProtected(std::string_view pText) noexcept { return pText.substr(0, 6) == DataProtectionPrefix; }
  static std::string KeyFilePath();
};

// The crypt provider of protected options: TDataProtection for texts without password.
class TDataProtectionCryptProvider : public TInterfacedObject, public virtual ICryptProvider {
public:
  std::string Encrypt(const std::string& pPlain) override { return TDataProtection::Protect(pPlain); }
  std::string Decrypt(const std::string& pProtected) override { return TDataProtection::Unprotect(pProtected); }
};

} // namespace kiv
