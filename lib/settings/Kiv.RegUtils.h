// Single registry values and keys (TRegUtils), the registry-ini view with floats and value
// lists (TKivRegIniFile), and the read-only option store over a registry key that supplies
// machine-wide defaults (TSimpleRegistryOptionsReader).
#pragma once

#include "lib/core/Kiv.Interfaces.Options.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "lib/core/Kiv.Version.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

enum class TRegKeyOperation : uint8_t {
  rkKeyExists,
  rkGetValue,
  rkGetString,
  rkSetValue,
  rkSetString,
  rkDeleteKey,
  rkDeleteHive,
  rkDeleteHiveIfEmpty
};

// "Software\Kiv Software\" followed by the application title.
std::string DefaultOptionsRegPath();

// Paths: with an identifier the path names the key and the identifier the value; without one
// the last part of the path is the value (or, for the delete operations, the value or subkey)
// and the rest the key. A leading "\" is ignored. Reads never raise.
class TRegUtils {
public:
  static bool HasAccess(const std::string& Path, uint32_t pRegAccess, HKEY RootKey = HKEY::HKEY_CURRENT_USER,
                        const std::string& pRemoteHost = {});
  static bool GetKeyExists(const std::string& pPath, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static int32_t GetKeyValue(const std::string& pPath, int32_t pDefaultValue, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  // Only the stored number 1 is true.
  static bool GetKeyBool(const std::string& pPath, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static std::string GetKeyString(const std::string& pPath, const std::string& pIdent, const std::string& pDefaultValue,
                                  HKEY pRootKey = HKEY::HKEY_CURRENT_USER, const std::string& pRemoteHost = {});
  static std::string GetKeyString(const std::string& pPath, HKEY pRootKey = HKEY::HKEY_CURRENT_USER,
                                  const std::string& pRemoteHost = {});
  // Raise ERegistryException with the path and the value appended to the registry's message.
  static void SetKeyValue(const std::string& pPath, int32_t pValue, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static void SetKeyBool(const std::string& pPath, bool pValue, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static void SetKeyString(const std::string& pPath, const std::string& pIdent, const std::string& pValue,
                           HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static void SetKeyString(const std::string& pPath, const std::string& pValue, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static void DeleteKey(const std::string& pPath, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static void DeleteHive(const std::string& pPath, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);
  static void DeleteHiveIfEmpty(const std::string& pPath, HKEY pRootKey = HKEY::HKEY_CURRENT_USER);

  // True for the classes hive, and for the machine hive below "SOFTWARE".
  static bool FallsUnderRedirection(const std::string& pPath, HKEY pRootKey);

  struct TOperationResult {
    bool Bool = false;
    int32_t Integer = 0;
    std::string Text;
  };
  // The one operation behind the functions above; raises EUnknownEnumException for an
  // operation it does not know.
  static TOperationResult KeyOperation(const std::string& pPath, HKEY pRootKey, TRegKeyOperation pOperation,
                                       bool p32BitView, const TOperationResult& pValue, const std::string& pIdent,
                                       const std::string& pRemoteHost);
};

class TKivRegIniFile {
public:
  TKivRegIniFile(HKEY pRootKey, const std::string& pKeyPath, uint32_t pAccess);

  TRegistry& Registry() noexcept { return fRegistry; }
  const std::string& KeyPath() const noexcept { return fKeyPath; }
  bool SectionExists(const std::string& pSection);
  // False when the section or the value does not exist.
  bool ReadValue(const std::string& pSection, const std::string& pName, TRegistryValue& pValue);
  std::string ReadString(const std::string& pSection, const std::string& pName, const std::string& pDefault);
  void WriteString(const std::string& pSection, const std::string& pName, const std::string& pValue);
  // An 8-byte binary value holding the IEEE double.
  double ReadFloat(const std::string& pSection, const std::string& pName, double pDefault);
  void WriteFloat(const std::string& pSection, const std::string& pIdent, double pValue);
  // The names of the section's values in enumeration order; false when it does not open.
  bool ReadSection(const std::string& pSection, std::vector<std::string>& pStrings);

private:
  std::string SectionPath(const std::string& pSection) const;
  TRegistry fRegistry;
  std::string fKeyPath;
};

class TSimpleRegistryOptionsReader : public TInterfacedObject, public virtual IOptionsReaderWriter {
public:
  // An empty path means DefaultOptionsRegPath(); an empty host this computer.
  TSimpleRegistryOptionsReader(std::string pParentName, HKEY pRegRootKey, std::string pRegPath,
                               std::string pRemoteHost = {});
  ~TSimpleRegistryOptionsReader() override;

  const std::string& RegPath() const noexcept { return fRegPath; }

  bool GetClearCollectionsOnReading() override { return fClearCollectionsOnReading; }
  void SetClearCollectionsOnReading(bool pValue) override { fClearCollectionsOnReading = pValue; }
  bool GetRemoteConnected() override;
  double GetLastReadAppVersion() override { return fLastReadAppVersion.AsFloat(); }
  TConvertExceptionEvent GetOnConvertException() override { return fOnConvertException; }
  void SetOnConvertException(TConvertExceptionEvent pEvent) override { fOnConvertException = std::move(pEvent); }
  // The store is read-only: the writing operations do nothing.
  void SetNumberOfBackups(int32_t) override {}
  void EnsureWriteSettings(bool) override {}
  bool MoveToFirstChild() override { return false; }
  bool MoveToNextSibling() override { return false; }
  bool MoveToChildSection(const std::string& pSectionName, TCreationOption pCreationOptions) override;
  void MoveToParentSection() override;
  void MoveToFirstLevelSection() override { fCurrentPrefix.clear(); }
  bool SectionExists(const std::string& pSectionName) override;
  void EraseCurrentSection() override {}
  void DeleteOption(const std::string&) override {}
  bool ReadBool(const std::string& pVarName, bool& pValue) override;
  bool ReadInteger(const std::string& pVarName, int32_t& pValue) override;
  bool ReadInt64(const std::string& pVarName, int64_t& pValue) override;
  bool ReadFloat(const std::string& pVarName, double& pValue, bool pReadFromMetaData) override;
  bool ReadString(const std::string& pVarName, std::string& pValue) override;
  bool ReadStrings(std::vector<std::string>& pStrings) override;
  void WriteBool(const std::string&, bool) override {}
  void WriteInteger(const std::string&, int32_t) override {}
  void WriteInt64(const std::string&, int64_t) override {}
  void WriteFloat(const std::string&, double, bool) override {}
  void WriteString(const std::string&, const std::string&) override {}
  void WriteStrings(const std::vector<std::string>&) override {}
  void WriteObjectType(const std::string&) override {}
  std::string ReadObjectType() override;
  std::string ReadCurrentName() override;

private:
  TKivRegIniFile& IniFile();
  bool ReadStringValue(const std::string& pVarName, std::string& pValue);

  HKEY fRegRootKey;
  std::string fRegPath;
  std::unique_ptr<TKivRegIniFile> fReginiFile;
  std::string fRemoteHost;
  bool fRemoteConnected = false;
  std::string fCurrentPrefix;
  std::string fParentName;
  bool fClearCollectionsOnReading = false;
  TConvertExceptionEvent fOnConvertException;
  TVersion fLastReadAppVersion = TVersion::Invalid();
};

} // namespace kiv
