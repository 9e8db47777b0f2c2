/*
 * Supplies the text and lookup helpers that the path rules and the shell columns build on: drive
 * and root detection, path comparison, variable expansion, error texts and GUID text. Path
 * functions ask TPathUtils for the form of a path and then apply the matching rule. The computer
 * folder name and the property callbacks are process-wide state behind one mutex; until they are
 * set, the lookups return an empty name, an empty text or 255.
 */
#include "lib/core/Kiv.Shell.Services.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.KnownFolders.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Variant.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

extern char** environ;

namespace kiv {

namespace {

// Guards both function-local objects below. The accessors return bare references and do not lock,
// so a caller must hold this mutex while it uses the reference.
std::mutex gServicesLock;

std::string& ComputerFolderName() {
  static std::string name;
  return name;
}

TShellPropertyServices& PropertyServices() {
  static TShellPropertyServices services;
  return services;
}

bool EndsWithDelimiter(std::string_view pPath) {
  return !pPath.empty() && TPathUtils::IsPathDelimiter(pPath, pPath.size() - 1);
}

std::string_view WithoutTrailingDelimiter(std::string_view pPath) {
  return EndsWithDelimiter(pPath) ? pPath.substr(0, pPath.size() - 1) : pPath;
}

// Environment names compare ignoring case, as stored patterns from Windows expect.
bool LookUpEnvironment(const std::string& pName, std::string& pValue) {
  // An exact match wins; the scan ignoring case runs after it fails and takes the first entry that
  // fits.
  if (const char* v = std::getenv(pName.c_str())) {
    pValue = v;
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Splitting at the first "=" keeps later ones in the value: "A=b=c" gives "b=c".
    auto eq = entry.find('=');
    if (eq != std::string_view::npos && SameText(entry.substr(0, eq), pName)) {
      pValue = std::string(entry.substr(eq + 1));
      return true;
    }
  }
  return false;
}

std::string LocalTimeText(const char* pFormat) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The formatted text must fit in 31 characters plus the terminator. The two formats used below
  // need 10 and 8.
  char buf[32];
  std::strftime(buf, sizeof buf, pFormat, &tm);
  return buf;
}

} // namespace

std::string ExtractFileDrive(std::string_view pPath) {
  if (TPathUtils::StartsWithDriveLetter(pPath)) return std::string(pPath.substr(0, 2));
  if (pPath.size() >= 2 && pPath[0] == '\\' && pPath[1] == '\\') {
    // "\\server\share": up to the delimiter after the share name.
    size_t server = pPath.find('\\', 2);
    // A server without a share is returned whole, as "\\server" is; "\\server\share\dir" is cut to
    // "\\server\share".
    if (server == std::string_view::npos) return std::string(pPath);
    size_t share = pPath.find('\\', server + 1);
    return std::string(share == std::string_view::npos ? pPath : pPath.substr(0, share));
  }
  if (!pPath.empty() && pPath[0] == '/') return "/";
  return {};
}

bool IsRootDirectory(std::string_view pPath) {
  if (pPath.empty()) return false;
  // Repeated slashes count as the root too, so "//" passes.
  if (!TPathUtils::IsWindowsForm(pPath)) return pPath.find_first_not_of('/') == std::string_view::npos;
  std::string drive = ExtractFileDrive(pPath);
  if (drive.empty()) return false;
  // A drive or share is a root with or without one trailing delimiter: "C:", "C:\" and
  // "\\server\share\" all qualify.
  if (EndsWithDelimiter(pPath)) return drive == pPath.substr(0, pPath.size() - 1);
  return drive == pPath;
}

bool SamePath(std::string_view pFirst, std::string_view pSecond) {
  return SamePath(pFirst, TPathUtils::IsWindowsForm(pFirst), pSecond, TPathUtils::IsWindowsForm(pSecond));
}

bool SamePath(std::string_view pFirst, bool pFirstWindowsForm, std::string_view pSecond, bool pSecondWindowsForm) {
  // Without copies: lists compare one path with each of theirs.
  std::string_view a = WithoutTrailingDelimiter(pFirst);
  std::string_view b = WithoutTrailingDelimiter(pSecond);
  // One Windows path is enough to ignore case here, unlike TPathUtils::SameUnifiedPath, which
  // requires two. The flags let a caller that compares one path many times determine its form
  // once.
  if (pFirstWindowsForm || pSecondWindowsForm) return SameText(a, b);
  return a == b;
}

std::string ExtendWildcardMask(std::string_view pMask) {
  // "*.*" becomes "*.*.*"; masks with another ending stay unchanged.
  if (TextEndsWith(pMask, "*.*")) return std::string(pMask) + ".*";
  return std::string(pMask);
}

std::string GetDocumentsFolder() { return GetSpecialFolderPath(TSpecialFolder::sfDocuments); }

// Copies text up to a "%" pair, replaces the pair and goes on after it. Inserted values are not
// scanned again, so a "%" inside a value stays literal. DATE, TIME and MYDOCUMENTS take precedence
// over environment variables of those names.
std::string ExpandEnvironmentStringsEx(std::string_view pText) {
  std::string result;
  size_t i = 0;
  while (i < pText.size()) {
    size_t open = pText.find('%', i);
    if (open == std::string_view::npos) break;
    size_t close = pText.find('%', open + 1);
    if (close == std::string_view::npos) break;
    result.append(pText.substr(i, open - i));
    std::string name(pText.substr(open + 1, close - open - 1));
    std::string value;
    if (SameText(name, "DATE")) {
      result += LocalTimeText("%Y-%m-%d");
    } else if (SameText(name, "TIME")) {
      result += LocalTimeText("%H-%M-%S");
    } else if (SameText(name, "MYDOCUMENTS")) {
      result += GetDocumentsFolder();
    } else if (!name.empty() && LookUpEnvironment(name, value)) {
      result += value;
    } else {
      // Not a variable: keep the first "%" and look for a variable from the second one on.
      result.append(pText.substr(open, close - open));
      // The closing "%" may open the next name. In "100%%HOME%" the first pair is empty, one "%"
      // is kept, and the scan from the second finds HOME.
      i = close;
      continue;
    }
    i = close + 1;
  }
  result.append(pText.substr(std::min(i, pText.size())));
  return result;
}

std::string SysErrorMessageEx(uint32_t pErrorCode) {
  std::string text = Trim(SysErrorMessage(pErrorCode));
  // An empty or generic message is replaced by the code in hexadecimal: 5 gives "Error Code
  // 0x00000005".
  if (text.empty() || text.rfind("System Error.  Code:", 0) == 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Error Code 0x%.8X", pErrorCode);
    return buf;
  }
  return text;
}

bool HasReparsePointAttribute(uint32_t pAttributes) noexcept {
  // The value 0xFFFFFFFF marks unreadable attributes and has bit 0x400 set as well, so it must be
  // excluded explicitly.
  return pAttributes != 0xFFFFFFFFu && (pAttributes & 0x400u) != 0;
}

std::string GetComputerFolderParsingName() {
  std::lock_guard lock(gServicesLock);
  return ComputerFolderName();
}

void SetComputerFolderParsingName(std::string pName) {
  std::lock_guard lock(gServicesLock);
  ComputerFolderName() = std::move(pName);
}

// Accepts 36 characters, or 38 with braces, and leaves pGuid unchanged on failure because the
// bytes are gathered locally first.
bool TGUID::TryParse(std::string_view pText, TGUID& pGuid) {
  if (pText.size() == 38 && pText.front() == '{' && pText.back() == '}') pText = pText.substr(1, 36);
  if (pText.size() != 36 || pText[8] != '-' || pText[13] != '-' || pText[18] != '-' || pText[23] != '-')
    return false;
  uint8_t bytes[16];
  size_t b = 0;
  for (size_t i = 0; i < pText.size() && b < 16;) {
    if (pText[i] == '-') {
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = hex(pText[i]), lo = i + 1 < pText.size() ? hex(pText[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  // Four dashes leave 32 digits, which make 16 bytes. Additional dashes in the text leave fewer
  // and are rejected here.
  if (b != 16) return false;
  // The digits are read from the highest byte down, so "0102" in the second group gives D2 =
  // 0x0102 on every platform.
  pGuid.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  pGuid.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  pGuid.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) pGuid.D4[i] = bytes[8 + i];
  return true;
}

std::string TGUID::ToString() const {
  // The text takes 38 characters and a terminator. TryParse accepts it back.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3, D4[0], D4[1],
                D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
  return buf;
}

uint8_t TShellColumnId::GetDisplayType() const {
  std::function<uint8_t(const TShellColumnId&)> f;
  {
    std::lock_guard lock(gServicesLock);
    // The callback is copied under the lock and called after its release. The mutex is not
    // recursive, so a callback that used these services while it was held would deadlock.
    f = PropertyServices().GetDisplayType;
  }
  return f ? f(*this) : 255;
}

std::string FormatPropertyForDisplay(const TVariant& pValue, const TShellColumnId& pColumnId) {
  std::function<std::string(const TVariant&, const TShellColumnId&)> f;
  {
    std::lock_guard lock(gServicesLock);
    f = PropertyServices().FormatForDisplay;
  }
  return f ? f(pValue, pColumnId) : std::string();
}

void SetShellPropertyServices(TShellPropertyServices pServices) {
  std::lock_guard lock(gServicesLock);
  // Both callbacks are replaced together. Calls already running finish with the copy they took.
  PropertyServices() = std::move(pServices);
}

} // namespace kiv
