// The registry of this platform: keys and typed values kept in one XML file per hive.
//   HKEY_LOCAL_MACHINE (and the classes, users and config hives): /etc/kiv-software/
//   HKEY_CURRENT_USER: $XDG_CONFIG_HOME/kiv-software/ (folder 0700, file 0600)
//   KIV_REGISTRY_ROOT=<folder>: <folder>/HKLM/ and <folder>/HKCU/ instead (tests, portable runs)
// Names of keys and values compare ignoring letter case. The 32-bit view (KEY_WOW64_32KEY) is
// the "Wow6432Node" key below SOFTWARE of the machine hive and at the top of the classes hive,
// as the registry keeps it. Writes take a lock on the hive, re-read it, change it and replace
// the file atomically, so concurrent writers do not lose each other's changes.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class HKEY : uint8_t { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG };

constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
constexpr uint32_t KEY_WOW64_32KEY = 0x0200;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// The stored types; REG_* names are used in the files.
enum class TRegDataType : uint8_t { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdInt64, rdMultiString };

// The message is the system text of the error (e.g. "Access is denied.").
class ERegistryException : public Exception {
public:
  ERegistryException(std::string pMessage, uint32_t pErrorCode = 0)
      : Exception(std::move(pMessage)), ErrorCode(pErrorCode) {}
  uint32_t ErrorCode;
};

struct TRegistryValue {
  std::string Name;
  TRegDataType DataType = TRegDataType::rdUnknown;
  // Text types: the UTF-8 text; integers: little-endian bytes; binary: the bytes.
  std::string Data;
};

class TRegistry {
public:
  explicit TRegistry(uint32_t pAccess = KEY_ALL_ACCESS);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry();

  HKEY GetRootKey() const noexcept { return fRootKey; }
  void SetRootKey(HKEY pRootKey);
  uint32_t Access = KEY_ALL_ACCESS;

  // Only this computer answers: an empty name, "localhost" or this host's name.
  bool RegistryConnect(const std::string& pHost);

  // A path with a leading "\" starts at the hive, otherwise at the current key. Opening a
  // missing key creates it only with pCanCreate (and write access); false when it cannot.
  bool OpenKey(const std::string& pKey, bool pCanCreate);
  bool OpenKeyReadOnly(const std::string& pKey);
  void CloseKey();
  // The path of the current key from the hive, without leading "\"; empty when none is open.
  const std::string& CurrentPath() const noexcept { return fCurrentPath; }
  bool HasCurrentKey() const noexcept { return fKeyOpen; }
  // The system error code of the last OpenKey that could not make its key; 0 after success.
  uint32_t LastError() const noexcept { return fLastError; }

  bool KeyExists(const std::string& pKey);
  bool ValueExists(const std::string& pName);
  bool HasSubKeys();
  std::vector<std::string> GetKeyNames();
  // In the order the values were made.
  std::vector<std::string> GetValueNames();
  TRegDataType GetDataType(const std::string& pName);
  // False when the current key or the value does not exist.
  bool ReadValue(const std::string& pName, TRegistryValue& pValue);

  // These raise ERegistryException for a missing value or another type.
  std::string ReadString(const std::string& pName);
  int32_t ReadInteger(const std::string& pName);
  std::string ReadBinaryData(const std::string& pName);

  // These raise ERegistryException when the hive cannot be written.
  void WriteValue(const TRegistryValue& pValue);
  void WriteString(const std::string& pName, const std::string& pValue);
  void WriteExpandString(const std::string& pName, const std::string& pValue);
  void WriteInteger(const std::string& pName, int32_t pValue);
  void WriteBinaryData(const std::string& pName, std::string_view pData);
  bool DeleteValue(const std::string& pName);
  // Deletes the key with everything below it; false when it does not exist.
  bool DeleteKey(const std::string& pKey);

  // The file of a hive and the lock file beside it.
  static std::string HiveFile(HKEY pRootKey);

private:
  struct TImpl;
  std::string ResolvePath(const std::string& pKey) const;
  std::unique_ptr<TImpl> fImpl;
  HKEY fRootKey = HKEY::HKEY_CURRENT_USER;
  bool fKeyOpen = false;
  std::string fCurrentPath;
  uint32_t fLastError = 0;
};

} // namespace kiv
