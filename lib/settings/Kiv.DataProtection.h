// Protection of stored secrets: "$1$DP$" followed by the Base64 form of a sealed blob (a version
// byte, a 12-byte nonce, the AES-256-GCM cipher text and its 16-byte tag). The key is random,
// made once per installation and user, and kept in a file only the user can read
// ($XDG_DATA_HOME/Kiv Software/dataprotection.key, 0600); no key is built into the program.
// Secrets of the whole machine are sealed with the machine's key, which only root makes and
// owns (/var/lib/kiv-software/dataprotection.key, readable by the machine's users); the version
// byte tells which key opens a blob.
// A secret protected with a key of the caller's own (a password) is the Base64 form of a version
// byte, a 16-byte salt, a 12-byte nonce, the cipher text and its tag, the cipher's key derived
// from the given key by PBKDF2-HMAC-SHA256; it carries no prefix.
#pragma once

#include "lib/core/Kiv.Interfaces.h"

#include <string>
#include <string_view>

namespace kiv {

constexpr std::string_view DataProtectionPrefix = "$1$DP$";

class TDataProtection {
public:
  static std::string Protect(std::string_view pPlainText, bool pLocalMachine = false);
  // Raises EOSError (13, "The data is invalid.") for a text that does not open with this
  // installation's key (or the machine's, as the text says), and for a missing or unusable key
  // file. The prefix may be in any case and the Base64 text broken into lines.
  static std::string Unprotect(std::string_view pProtectedText);
  static bool IsProtected(std::string_view pText) noexcept;
  static std::string KeyFilePath();
  // The machine's key; tests point its folder elsewhere (empty: /var/lib/kiv-software).
  static std::string MachineKeyFilePath();
  static void SetMachineKeyFolder(std::string pFolder);

  // Raise EOSError (87) for an empty key; UnprotectWithKey raises EOSError (13) for a text that
  // does not open with the key.
  static std::string ProtectWithKey(std::string_view pPlainText, std::string_view pKey);
  static std::string UnprotectWithKey(std::string_view pProtectedText, std::string_view pKey);
};

// The crypt provider of protected options: without a key the installation's data protection
// (the user's, or the machine's), with one the key-based cipher.
class TDataProtectionCryptProvider : public TInterfacedObject, public virtual ICryptProvider {
public:
  std::string Encrypt(const std::string& pPlain) override { return TDataProtection::Protect(pPlain); }
  std::string Decrypt(const std::string& pProtected) override { return Decrypt(pProtected, {}, false); }
  // With a key the result has no prefix and pLocalMachine does not count.
  std::string Encrypt(const std::string& pPlain, const std::string& pKey, bool pLocalMachine);
  // A text with the prefix opens with the data protection and the key does not count; any other
  // needs its key: an empty one is refused (EOSError 87), so such a text (a value protected
  // elsewhere, as on another system) reads as nothing stored.
  std::string Decrypt(const std::string& pProtected, const std::string& pKey, bool pLocalMachine);
};

} // namespace kiv
