#include "lib/settings/Kiv.RegUtils.h"

#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <cstring>
#include <functional>
#include <unistd.h>

namespace kiv {

std::string DefaultOptionsRegPath() {
  static const std::string path = "Software\\Kiv Software\\" + GetApplicationTitle();
  return path;
}

// ---- TRegUtils --------------------------------------------------------------------------------

namespace {

std::string WithoutLeadingDelimiter(const std::string& pPath) {
  size_t i = 0;
  while (i < pPath.size() && pPath[i] == '\\') ++i;
  return pPath.substr(i);
}

void SplitKeyAndValue(const std::string& pPath, const std::string& pIdent, std::string& pKey, std::string& pValue) {
  std::string path = WithoutLeadingDelimiter(pPath);
  if (!pIdent.empty()) {
    pKey = path;
    pValue = pIdent;
    return;
  }
  size_t slash = path.rfind('\\');
  pKey = slash == std::string::npos ? std::string() : path.substr(0, slash);
  pValue = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsEmptyKey(TRegistry& pRegistry) { return pRegistry.GetKeyNames().empty() && pRegistry.GetValueNames().empty(); }

} // namespace

bool TRegUtils::FallsUnderRedirection(const std::string& pPath, HKEY pRootKey) {
  if (pRootKey == HKEY::HKEY_CLASSES_ROOT) return true;
  return pRootKey == HKEY::HKEY_LOCAL_MACHINE && TextStartsWith(WithoutLeadingDelimiter(pPath), "SOFTWARE");
}

TRegUtils::TOperationResult TRegUtils::KeyOperation(const std::string& pPath, HKEY pRootKey, TRegKeyOperation pOperation,
                                                    bool p32BitView, const TOperationResult& pValue,
                                                    const std::string& pIdent, const std::string& pRemoteHost) {
  bool reading = false;
  switch (pOperation) {
  case TRegKeyOperation::rkKeyExists:
  case TRegKeyOperation::rkGetValue:
  case TRegKeyOperation::rkGetString:
    reading = true;
    break;
  case TRegKeyOperation::rkSetValue:
  case TRegKeyOperation::rkSetString:
  case TRegKeyOperation::rkDeleteKey:
  case TRegKeyOperation::rkDeleteHive:
  case TRegKeyOperation::rkDeleteHiveIfEmpty:
    break;
  default:
    throw EUnknownEnumException::Create(pOperation);
  }
  TRegistry reg((reading ? KEY_READ : KEY_ALL_ACCESS) | (p32BitView ? KEY_WOW64_32KEY : 0));
  reg.SetRootKey(pRootKey);
  TOperationResult result = pValue;
  if (pOperation == TRegKeyOperation::rkKeyExists) result.Bool = false;
  if (!pRemoteHost.empty() && !reg.RegistryConnect(pRemoteHost)) return result;
  std::string key, name;
  SplitKeyAndValue(pPath, pIdent, key, name);
  std::string keyPath = "\\" + key;

  if (pOperation == TRegKeyOperation::rkSetValue || pOperation == TRegKeyOperation::rkSetString) {
    if (!reg.OpenKey(keyPath, true)) {
      uint32_t code = reg.LastError() ? reg.LastError() : 5;
      throw ERegistryException(SysErrorMessage(code), code);
    }
    if (pOperation == TRegKeyOperation::rkSetValue)
      reg.WriteInteger(name, pValue.Integer);
    else
      reg.WriteString(name, pValue.Text);
    return result;
  }

  if (!reg.KeyExists(keyPath) || !reg.OpenKey(keyPath, false)) return result;
  switch (pOperation) {
  case TRegKeyOperation::rkKeyExists:
    result.Bool = name.empty() || reg.ValueExists(name) || reg.KeyExists(name);
    break;
  case TRegKeyOperation::rkGetValue: {
    TRegistryValue v;
    if (!reg.ReadValue(name, v)) break;
    if (v.DataType == TRegDataType::rdInteger) {
      result.Integer = reg.ReadInteger(name);
    } else if (v.DataType == TRegDataType::rdString || v.DataType == TRegDataType::rdExpandString) {
      int64_t number = 0;
      result.Integer = TryXMLTextToInt64(v.Data, number) ? static_cast<int32_t>(number) : pValue.Integer;
    } else if (!v.Data.empty()) {
      uint32_t n = 0;
      std::memcpy(&n, v.Data.data(), std::min<size_t>(4, v.Data.size()));
      result.Integer = static_cast<int32_t>(n);
    }
    break;
  }
  case TRegKeyOperation::rkGetString: {
    TRegistryValue v;
    if (reg.ReadValue(name, v) && (v.DataType == TRegDataType::rdString || v.DataType == TRegDataType::rdExpandString))
      result.Text = v.Data;
    break;
  }
  case TRegKeyOperation::rkDeleteKey:
    if (!reg.DeleteValue(name) && reg.KeyExists(name)) {
      TRegistry sub(KEY_READ | (p32BitView ? KEY_WOW64_32KEY : 0));
      sub.SetRootKey(pRootKey);
      // Like the system call, a key that still has subkeys is not deleted this way.
      if (sub.OpenKey(keyPath + "\\" + name, false) && sub.GetKeyNames().empty()) reg.DeleteKey(name);
    }
    break;
  case TRegKeyOperation::rkDeleteHive:
    if (!name.empty()) reg.DeleteKey(name);
    break;
  case TRegKeyOperation::rkDeleteHiveIfEmpty: {
    TRegistry sub(KEY_READ | (p32BitView ? KEY_WOW64_32KEY : 0));
    sub.SetRootKey(pRootKey);
    if (!name.empty() && sub.OpenKey(keyPath + "\\" + name, false) && IsEmptyKey(sub)) reg.DeleteKey(name);
    break;
  }
  default:
    break;
  }
  return result;
}

bool TRegUtils::HasAccess(const std::string& Path, uint32_t pRegAccess, HKEY RootKey, const std::string& pRemoteHost) {
  uint32_t access = pRegAccess | (FallsUnderRedirection(Path, RootKey) ? KEY_WOW64_64KEY : 0);
  TRegistry reg(access);
  reg.SetRootKey(RootKey);
  if (!pRemoteHost.empty() && !reg.RegistryConnect(pRemoteHost)) return false;
  std::string path = "\\" + WithoutLeadingDelimiter(Path);
  if (!reg.OpenKey(path, false)) return false;
  if ((pRegAccess & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) == 0) return true;
  std::string hive = TRegistry::HiveFile(RootKey);
  std::string folder = hive.substr(0, hive.rfind('/'));
  return ::access(hive.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

bool TRegUtils::GetKeyExists(const std::string& pPath, HKEY pRootKey) {
  bool exists = KeyOperation(pPath, pRootKey, TRegKeyOperation::rkKeyExists, false, {}, {}, {}).Bool;
  if (!exists && FallsUnderRedirection(pPath, pRootKey))
    exists = KeyOperation(pPath, pRootKey, TRegKeyOperation::rkKeyExists, true, {}, {}, {}).Bool;
  return exists;
}

int32_t TRegUtils::GetKeyValue(const std::string& pPath, int32_t pDefaultValue, HKEY pRootKey) {
  TOperationResult def;
  def.Integer = pDefaultValue;
  int32_t value = KeyOperation(pPath, pRootKey, TRegKeyOperation::rkGetValue, false, def, {}, {}).Integer;
  if (value == pDefaultValue && FallsUnderRedirection(pPath, pRootKey))
    value = KeyOperation(pPath, pRootKey, TRegKeyOperation::rkGetValue, true, def, {}, {}).Integer;
  return value;
}

bool TRegUtils::GetKeyBool(const std::string& pPath, HKEY pRootKey) { return GetKeyValue(pPath, 0, pRootKey) == 1; }

std::string TRegUtils::GetKeyString(const std::string& pPath, const std::string& pIdent,
                                    const std::string& pDefaultValue, HKEY pRootKey, const std::string& pRemoteHost) {
  TOperationResult def;
  def.Text = pDefaultValue;
  std::string value = KeyOperation(pPath, pRootKey, TRegKeyOperation::rkGetString, false, def, pIdent, pRemoteHost).Text;
  if (value == pDefaultValue && FallsUnderRedirection(pPath, pRootKey))
    value = KeyOperation(pPath, pRootKey, TRegKeyOperation::rkGetString, true, def, pIdent, pRemoteHost).Text;
  return value;
}

std::string TRegUtils::GetKeyString(const std::string& pPath, HKEY pRootKey, const std::string& pRemoteHost) {
  return GetKeyString(pPath, {}, {}, pRootKey, pRemoteHost);
}

namespace {
void SetWithContext(const std::string& pPath, const std::string& pValueText,
                    const std::function<void()>& pOperation) {
  try {
    pOperation();
  } catch (const ERegistryException& e) {
    throw ERegistryException(e.Message() + " " + FormatPlaceholders2("(Path: \"{0}\", Value: {1})", pPath, pValueText),
                             e.ErrorCode);
  }
}
} // namespace

void TRegUtils::SetKeyValue(const std::string& pPath, int32_t pValue, HKEY pRootKey) {
  TOperationResult v;
  v.Integer = pValue;
  SetWithContext(pPath, std::to_string(pValue),
                 [&] { KeyOperation(pPath, pRootKey, TRegKeyOperation::rkSetValue, false, v, {}, {}); });
}

void TRegUtils::SetKeyBool(const std::string& pPath, bool pValue, HKEY pRootKey) {
  SetKeyValue(pPath, pValue ? 1 : 0, pRootKey);
}

void TRegUtils::SetKeyString(const std::string& pPath, const std::string& pIdent, const std::string& pValue,
                             HKEY pRootKey) {
  TOperationResult v;
  v.Text = pValue;
  SetWithContext(pPath, pValue, [&] { KeyOperation(pPath, pRootKey, TRegKeyOperation::rkSetString, false, v, pIdent, {}); });
}

void TRegUtils::SetKeyString(const std::string& pPath, const std::string& pValue, HKEY pRootKey) {
  SetKeyString(pPath, {}, pValue, pRootKey);
}

namespace {
void DeleteInViews(const std::string& pPath, HKEY pRootKey, TRegKeyOperation pOperation) {
  TRegUtils::KeyOperation(pPath, pRootKey, pOperation, false, {}, {}, {});
  if (TRegUtils::FallsUnderRedirection(pPath, pRootKey)) TRegUtils::KeyOperation(pPath, pRootKey, pOperation, true, {}, {}, {});
}
} // namespace

void TRegUtils::DeleteKey(const std::string& pPath, HKEY pRootKey) {
  DeleteInViews(pPath, pRootKey, TRegKeyOperation::rkDeleteKey);
}
void TRegUtils::DeleteHive(const std::string& pPath, HKEY pRootKey) {
  DeleteInViews(pPath, pRootKey, TRegKeyOperation::rkDeleteHive);
}
void TRegUtils::DeleteHiveIfEmpty(const std::string& pPath, HKEY pRootKey) {
  DeleteInViews(pPath, pRootKey, TRegKeyOperation::rkDeleteHiveIfEmpty);
}

// ---- TKivRegIniFile ---------------------------------------------------------------------------

TKivRegIniFile::TKivRegIniFile(HKEY pRootKey, const std::string& pKeyPath, uint32_t pAccess)
    : fRegistry(pAccess), fKeyPath(WithoutLeadingDelimiter(pKeyPath)) {
  fRegistry.SetRootKey(pRootKey);
}

std::string TKivRegIniFile::SectionPath(const std::string& pSection) const {
  std::string path = "\\" + fKeyPath;
  if (!pSection.empty()) path += "\\" + pSection;
  return path;
}

bool TKivRegIniFile::SectionExists(const std::string& pSection) { return fRegistry.KeyExists(SectionPath(pSection)); }

bool TKivRegIniFile::ReadValue(const std::string& pSection, const std::string& pName, TRegistryValue& pValue) {
  return fRegistry.OpenKey(SectionPath(pSection), false) && fRegistry.ReadValue(pName, pValue);
}

std::string TKivRegIniFile::ReadString(const std::string& pSection, const std::string& pName,
                                       const std::string& pDefault) {
  TRegistryValue v;
  if (!ReadValue(pSection, pName, v) ||
      (v.DataType != TRegDataType::rdString && v.DataType != TRegDataType::rdExpandString))
    return pDefault;
  return v.Data;
}

void TKivRegIniFile::WriteString(const std::string& pSection, const std::string& pName, const std::string& pValue) {
  if (!fRegistry.OpenKey(SectionPath(pSection), true)) throw ERegistryException(SysErrorMessage(5), 5);
  fRegistry.WriteString(pName, pValue);
}

double TKivRegIniFile::ReadFloat(const std::string& pSection, const std::string& pName, double pDefault) {
  TRegistryValue v;
  if (!ReadValue(pSection, pName, v) || v.DataType != TRegDataType::rdBinary || v.Data.size() != sizeof(double))
    return pDefault;
  double d = 0;
  std::memcpy(&d, v.Data.data(), sizeof d);
  return d;
}

void TKivRegIniFile::WriteFloat(const std::string& pSection, const std::string& pIdent, double pValue) {
  if (!fRegistry.OpenKey(SectionPath(pSection), true)) throw ERegistryException(SysErrorMessage(5), 5);
  std::string bytes(sizeof pValue, '\0');
  std::memcpy(bytes.data(), &pValue, sizeof pValue);
  fRegistry.WriteBinaryData(pIdent, bytes);
}

bool TKivRegIniFile::ReadSection(const std::string& pSection, std::vector<std::string>& pStrings) {
  if (!fRegistry.OpenKey(SectionPath(pSection), false)) return false;
  pStrings = fRegistry.GetValueNames();
  return true;
}

// ---- TSimpleRegistryOptionsReader -------------------------------------------------------------

TSimpleRegistryOptionsReader::TSimpleRegistryOptionsReader(std::string pParentName, HKEY pRegRootKey,
                                                           std::string pRegPath, std::string pRemoteHost)
    : fRegRootKey(pRegRootKey), fRegPath(std::move(pRegPath)), fRemoteHost(std::move(pRemoteHost)),
      fParentName(std::move(pParentName)) {
  if (fRegPath.empty()) fRegPath = DefaultOptionsRegPath();
  fOnConvertException = [](IOptionsReaderWriter*, const std::string& pPropertyName, const std::exception& e) {
    LogEventError(std::string("Error while reading stored settings.") + "\r\n" + e.what() + "\r\n" +
                  "Property name: " + pPropertyName);
  };
}

TSimpleRegistryOptionsReader::~TSimpleRegistryOptionsReader() { fRemoteConnected = false; }

TKivRegIniFile& TSimpleRegistryOptionsReader::IniFile() {
  if (fReginiFile) return *fReginiFile;
  std::string path = WithoutLeadingDelimiter(fRegPath);
  fReginiFile = std::make_unique<TKivRegIniFile>(fRegRootKey, path, KEY_READ);
  if (!fRemoteHost.empty()) fRemoteConnected = fReginiFile->Registry().RegistryConnect(fRemoteHost);
  if (!fReginiFile->SectionExists({})) {
    // The 32-bit view keeps the key below "Software\Wow6432Node".
    size_t at = FindText(path, "Software\\");
    if (at != std::string::npos) {
      std::string wow = path.substr(0, at) + "Software\\Wow6432Node\\" + path.substr(at + 9);
      auto candidate = std::make_unique<TKivRegIniFile>(fRegRootKey, wow, KEY_READ);
      if (candidate->SectionExists({})) fReginiFile = std::move(candidate);
    }
  }
  return *fReginiFile;
}

bool TSimpleRegistryOptionsReader::GetRemoteConnected() {
  IniFile();
  return fRemoteConnected;
}

bool TSimpleRegistryOptionsReader::MoveToChildSection(const std::string& pSectionName, TCreationOption) {
  if (pSectionName.find('\\') != std::string::npos)
    throw EInvalidArgumentValue("pSectionName", pSectionName, "The vlaue may not include a back slash \"\\\".");
  if (!SectionExists(pSectionName)) return false;
  fCurrentPrefix = fCurrentPrefix.empty() ? pSectionName : fCurrentPrefix + "\\" + pSectionName;
  return true;
}

void TSimpleRegistryOptionsReader::MoveToParentSection() {
  size_t slash = fCurrentPrefix.rfind('\\');
  fCurrentPrefix = slash == std::string::npos ? std::string() : fCurrentPrefix.substr(0, slash);
}

bool TSimpleRegistryOptionsReader::SectionExists(const std::string& pSectionName) {
  std::string section = fCurrentPrefix;
  if (!pSectionName.empty()) section = section.empty() ? pSectionName : section + "\\" + pSectionName;
  return IniFile().SectionExists(section);
}

bool TSimpleRegistryOptionsReader::ReadStringValue(const std::string& pVarName, std::string& pValue) {
  TRegistryValue v;
  try {
    if (!IniFile().ReadValue(fCurrentPrefix, pVarName, v)) return false;
  } catch (const Exception&) {
    return false;
  }
  if (v.DataType != TRegDataType::rdString && v.DataType != TRegDataType::rdExpandString) return false;
  pValue = v.Data;
  return true;
}

bool TSimpleRegistryOptionsReader::ReadBool(const std::string& pVarName, bool& pValue) {
  pValue = false;
  std::string text;
  if (!ReadStringValue(pVarName, text)) return false;
  int64_t number = 0;
  pValue = TryXMLTextToInt64(text, number) && number != 0;
  return true;
}

bool TSimpleRegistryOptionsReader::ReadInteger(const std::string& pVarName, int32_t& pValue) {
  pValue = 0;
  std::string text;
  int64_t number = 0;
  if (!ReadStringValue(pVarName, text) || !TryXMLTextToInt64(text, number) || number < INT32_MIN || number > UINT32_MAX)
    return false;
  pValue = static_cast<int32_t>(static_cast<uint32_t>(number));
  return true;
}

bool TSimpleRegistryOptionsReader::ReadInt64(const std::string& pVarName, int64_t& pValue) {
  pValue = 0;
  std::string text;
  return ReadStringValue(pVarName, text) && TryXMLTextToInt64(text, pValue);
}

bool TSimpleRegistryOptionsReader::ReadFloat(const std::string& pVarName, double& pValue, bool) {
  pValue = 0;
  TRegistryValue v;
  try {
    if (!IniFile().ReadValue(fCurrentPrefix, pVarName, v)) return false;
  } catch (const Exception&) {
    return false;
  }
  if (v.DataType != TRegDataType::rdBinary || v.Data.size() != sizeof(double)) return false;
  std::memcpy(&pValue, v.Data.data(), sizeof pValue);
  if (SameText(pVarName, "AppVersion")) fLastReadAppVersion = TVersion::FromFloat(pValue);
  return true;
}

bool TSimpleRegistryOptionsReader::ReadString(const std::string& pVarName, std::string& pValue) {
  pValue.clear();
  return ReadStringValue(pVarName, pValue);
}

bool TSimpleRegistryOptionsReader::ReadStrings(std::vector<std::string>& pStrings) {
  pStrings.clear();
  try {
    return IniFile().ReadSection(fCurrentPrefix, pStrings);
  } catch (const Exception&) {
    return false;
  }
}

std::string TSimpleRegistryOptionsReader::ReadObjectType() {
  std::string type;
  return ReadStringValue("ClassName", type) ? type : std::string("noClassname");
}

std::string TSimpleRegistryOptionsReader::ReadCurrentName() {
  return fCurrentPrefix.empty() ? fParentName : fCurrentPrefix;
}

} // namespace kiv
