/*
 * Parses, prints and orders four-number versions, and answers questions about the version
 * information of files. GetFileInfo is the centre of the file side: it looks in a process-wide
 * cache, reads the resource through ReadFileVersionInfo, falls back to the program's own record
 * for the running executable, and picks one text with ValueForKey. GetFileVersion and
 * GetFileVersionFloat turn that text into numbers. The cache and the program record have separate
 * mutexes, and no function here holds both at once. Setting the program record does not refresh
 * texts already cached, so it belongs before the first query or needs ClearProductVersionCache
 * after it.
 */
#include "lib/core/Kiv.Version.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.VersionResource.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#ifndef KIV_PROGRAM_VERSION
// Used by GetProgramVersionInfo when the build does not define the macro.
#define KIV_PROGRAM_VERSION "0.0.0.0"
#endif

namespace kiv {

namespace {

// One bad character spoils the whole component: "12a" gives 0, not 12. Empty text, a lone sign and
// magnitudes above 2147483647 give 0 too, while "-3" gives -3.
int32_t ComponentValue(std::string_view pText) {
  if (pText.empty()) return 0;
  size_t i = 0;
  bool negative = false;
  if (pText[0] == '+' || pText[0] == '-') negative = pText[i++] == '-';
  if (i >= pText.size()) return 0;
  int64_t v = 0;
  for (; i < pText.size(); ++i) {
    if (pText[i] < '0' || pText[i] > '9') return 0;
    v = v * 10 + (pText[i] - '0');
    // Tested after each digit, so the 64-bit accumulator cannot overflow however long the text is.
    if (v > 0x7FFFFFFF) return 0;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

// Bytes are compared unsigned, which places non-ASCII UTF-8 after ASCII on platforms with a signed
// char as well. When one text is the beginning of the other, the shorter sorts first: "beta"
// before "beta 2".
int CompareExtra(std::string_view a, std::string_view b) {
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(up(a[i])), y = static_cast<unsigned char>(up(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Compares instead of subtracting, since a difference of two int32_t values can overflow.
int Sign(int32_t a, int32_t b) { return a == b ? 0 : (a > b ? 1 : -1); }

// Guards the map behind Cache(). GetFileInfo takes it once to look up and again to store, but not
// while reading the file, so two threads may read the same file and the later store wins.
std::mutex gCacheLock;
std::map<std::string, std::string>& Cache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

// Windows-form paths compare ignoring the case of a-z; POSIX paths exactly.
std::string CacheKey(TFileInfoKey pKey, std::string_view pPath) {
  std::string key(pPath);
  if (TPathUtils::IsWindowsForm(pPath))
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // The null character keeps path and key number apart; without it a path ending in a digit could
  // run into the number. Each kind of information about a file has its own cache entry.
  return key + '\0' + std::to_string(static_cast<int>(pKey));
}

// Guards the optional record behind ProgramInfo(), which stays empty until SetProgramVersionInfo
// is called.
std::mutex gProgramLock;
std::optional<TVersion::TFileVersionInfo>& ProgramInfo() {
  static std::optional<TVersion::TFileVersionInfo> info;
  return info;
}

// The bounds 10 and 3 are the last indexes of the two tables and must change together with them.
// Unlisted types and subtypes give an empty text.
std::string FileFunctionName(uint32_t pType, uint32_t pSubtype) {
  static constexpr const char* drivers[] = {"Unknown Driver",  "Printer Driver",      "Keyboard Driver",
                                            "Language Driver", "Display Driver",      "Mouse Driver",
                                            "Network Driver",  "System Driver",       "InstallableDriver",
                                            "Sound Driver",    "Communications Driver"};
  static constexpr const char* fonts[] = {"Unknown Font", "Raster Font", "Vector Font", "Truetype Font"};
  switch (pType) {
  case 0: return "Unknown";
  case 1: return "Application";
  case 2: return "DLL";
  case 3: return pSubtype <= 10 ? drivers[pSubtype] : "";
  case 4: return pSubtype <= 3 ? fonts[pSubtype] : "";
  case 5: {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Virtual Defice Identifier = %08X", pSubtype);
    return buf;
  }
  case 7: return "Static-link Library";
  default: return "";
  }
}

std::string FlagText(bool b) { return b ? "-1" : "0"; }

// An unlisted key raises EUnknownEnumException, for which GetFileInfo has its own clean-up path.
std::string ValueForKey(TFileInfoKey pKey, const TVersion::TFileVersionInfo& i) {
  switch (pKey) {
  case TFileInfoKey::fiAll: {
    const std::pair<const char*, std::string> lines[] = {
        {"CompanyName= ", i.CompanyName},
        {"FileDescription= ", i.FileDescription},
        {"FileVersion= ", i.FileVersion},
        {"InternalName= ", i.InternalName},
        {"LegalCopyRight= ", i.LegalCopyRight},
        {"LegalTradeMarks= ", i.LegalTradeMarks},
        {"OriginalFileName= ", i.OriginalFileName},
        {"ProductName= ", i.ProductName},
        {"ProductVersion= ", i.ProductVersion},
        {"Comments= ", i.Comments},
        {"SpecialBuildStr= ", i.SpecialBuildStr},
        {"PrivateBuildStr= ", i.PrivateBuildStr},
        {"FileFunction= ", i.FileFunction},
        {"DebugBuild= ", FlagText(i.DebugBuild)},
        {"PreRelease= ", FlagText(i.PreRelease)},
        {"SpecialBuild= ", FlagText(i.SpecialBuild)},
        {"PrivateBuild= ", FlagText(i.PrivateBuild)},
        {"Patched= ", FlagText(i.Patched)},
        {"InfoInferred= ", FlagText(i.InfoInferred)},
    };
    std::string r;
    for (const auto& [label, value] : lines) {
      // The line break goes between entries, not after the last one; r is empty just before the
      // first, because the labels are not.
      if (!r.empty()) r += "\r\n";
      r += label + value;
    }
    return r;
  }
  case TFileInfoKey::fiVersionAll: return i.ProductVersion + " (" + i.FileVersion + ")";
  case TFileInfoKey::fiFileVersion: return Trim(i.FileVersion);
  case TFileInfoKey::fiProductVersion: return Trim(i.ProductVersion);
  case TFileInfoKey::fiInternalName: return i.InternalName;
  case TFileInfoKey::fiProductName: return i.ProductName;
  }
  throw EUnknownEnumException::Create(pKey);
}

} // namespace

TVersion TVersion::Create(int32_t pMajor, int32_t pMinor, int32_t pRevision, int32_t pBugfix) {
  TVersion v;
  v.Assign(pMajor, pMinor, pRevision, pBugfix);
  return v;
}

void TVersion::Assign(int32_t pMajor, int32_t pMinor, int32_t pRevision, int32_t pBugfix) {
  fMajor = pMajor;
  fMinor = pMinor;
  fRevision = pRevision;
  fBugfix = pBugfix;
}

// IsValid looks at the major number alone, so -1 there is enough. In the total order this value
// sorts below every version whose major number is 0 or more.
TVersion TVersion::Invalid() { return Create(-1, 0, 0, 0); }

TVersion TVersion::Parse(std::string_view pVersionStr) {
  TVersion v;
  std::string text = Trim(pVersionStr);
  std::vector<std::string> components;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    std::string_view component = rest.substr(0, dot);
    size_t blank = component.find(' ');
    if (blank != std::string_view::npos) {
      components.emplace_back(component.substr(0, blank));
      // Taken from rest, not from component, so that dots in the free text survive: "2.3 rc.1"
      // gives 2, 3 and "rc.1".
      v.fExtraInfo = std::string(rest.substr(blank + 1));
      break;
    }
    components.emplace_back(component);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  int32_t* fields[] = {&v.fMajor, &v.fMinor, &v.fRevision, &v.fBugfix};
  // Components after the fourth are dropped.
  for (size_t i = 0; i < 4 && i < components.size(); ++i) *fields[i] = ComponentValue(components[i]);
  return v;
}

std::string TVersion::ToString() const {
  std::string s = std::to_string(fMajor) + "." + std::to_string(fMinor);
  if (fBugfix != 0) s += "." + std::to_string(fRevision) + "." + std::to_string(fBugfix);
  else if (fRevision != 0) s += "." + std::to_string(fRevision);
  if (!fExtraInfo.empty()) s += " " + fExtraInfo;
  return s;
}

// The first difference decides, compared as numbers, so 1.10 is above 1.9. With equal numbers a
// version without extra text sorts before one with it: 1.2 comes before "1.2 beta".
int TVersion::CompareTo(const TVersion& pVersion, bool pIgnoreBugfix) const {
  if (int c = Sign(fMajor, pVersion.fMajor)) return c;
  if (int c = Sign(fMinor, pVersion.fMinor)) return c;
  if (int c = Sign(fRevision, pVersion.fRevision)) return c;
  if (!pIgnoreBugfix)
    if (int c = Sign(fBugfix, pVersion.fBugfix)) return c;
  return CompareExtra(fExtraInfo, pVersion.fExtraInfo);
}

bool TVersion::Equal(const TVersion& pVersion, bool pIgnoreBugfix) const {
  if (fMajor != pVersion.fMajor || fMinor != pVersion.fMinor || fRevision != pVersion.fRevision) return false;
  if (!pIgnoreBugfix && fBugfix != pVersion.fBugfix) return fBugfix == 0 || pVersion.fBugfix == 0;
  return CompareExtra(fExtraInfo, pVersion.fExtraInfo) == 0;
}

// Different versions can share a number: 1.0.10 and 1.1.0 both give 1.1.
double TVersion::AsFloat() const noexcept { return fMajor + fMinor / 10.0 + fRevision / 100.0; }

// 2.34 splits into 2, then 3, then a remainder just under 4 that rounding brings to 4, giving
// 2.3.4.
TVersion TVersion::FromFloat(double pVersionNumber) {
  TVersion v;
  double major = std::trunc(pVersionNumber);
  double fraction = (pVersionNumber - major) * 10;
  double minor = std::trunc(fraction);
  double revision = std::nearbyint((fraction - minor) * 10);
  v.fMajor = static_cast<int32_t>(major);
  v.fMinor = static_cast<int32_t>(minor);
  v.fRevision = static_cast<int32_t>(revision);
  // Needed for plain inputs as well: 2.3 minus 2 is slightly below 0.3 in binary, so the minor is
  // first cut to 2 and the revision rounds to 10. The carry turns that into 2.3.0.
  if (v.fRevision > 9) {
    v.fMinor += v.fRevision / 10;
    v.fRevision %= 10;
  }
  return v;
}

// The record is cleared before anything can fail, so a caller does not see values left from an
// earlier file.
bool TVersion::ReadFileVersionInfo(std::string_view pPath, TFileVersionInfo& pInfo) {
  pInfo = TFileVersionInfo();
  TVersionResource resource;
  if (!TVersionResource::ReadFromFile(pPath, resource)) return false;
  uint16_t language = 0, codePage = 0;
  bool haveTranslation = resource.QueryTranslation(language, codePage);
  std::pair<const char*, std::string*> fields[] = {
      {"CompanyName", &pInfo.CompanyName},       {"FileDescription", &pInfo.FileDescription},
      {"FileVersion", &pInfo.FileVersion},       {"InternalName", &pInfo.InternalName},
      {"LegalCopyRight", &pInfo.LegalCopyRight}, {"LegalTradeMarks", &pInfo.LegalTradeMarks},
      {"OriginalFileName", &pInfo.OriginalFileName}, {"ProductName", &pInfo.ProductName},
      {"ProductVersion", &pInfo.ProductVersion}, {"Comments", &pInfo.Comments},
      {"SpecialBuild", &pInfo.SpecialBuildStr},  {"PrivateBuild", &pInfo.PrivateBuildStr},
  };
  if (haveTranslation) {
    char table[16];
    // The string table is named by language and code page as four upper-case hex digits each:
    // 0x0409 and 1200 give "040904B0". Without a translation entry the texts stay empty, but the
    // fixed block below is still read.
    std::snprintf(table, sizeof table, "%.4X%.4X", language, codePage);
    for (auto& [name, target] : fields)
      resource.QueryString(std::string("\\StringFileInfo\\") + table + "\\" + name, *target);
  }
  ReplaceAll(pInfo.FileVersion, ", ", ".");
  TFixedFileInfo fixed;
  if (resource.QueryFixedFileInfo(fixed)) {
    // Flag bits outside the mask are not declared valid by the file and are ignored.
    uint32_t flags = fixed.FileFlags & fixed.FileFlagsMask;
    pInfo.DebugBuild = flags & 0x01;
    pInfo.PreRelease = flags & 0x02;
    pInfo.Patched = flags & 0x04;
    pInfo.PrivateBuild = flags & 0x08;
    pInfo.InfoInferred = flags & 0x10;
    pInfo.SpecialBuild = flags & 0x20;
    pInfo.FileFunction = FileFunctionName(fixed.FileType, fixed.FileSubtype);
  }
  return true;
}

void TVersion::SetProgramVersionInfo(const TFileVersionInfo& pInfo) {
  std::lock_guard lock(gProgramLock);
  ProgramInfo() = pInfo;
}

// The default record is built on each call and not stored, so a later SetProgramVersionInfo still
// takes effect. The lock is held while GetApplicationTitle runs, and std::mutex is not recursive,
// so that function must not call back into here.
TVersion::TFileVersionInfo TVersion::GetProgramVersionInfo() {
  std::lock_guard lock(gProgramLock);
  if (ProgramInfo()) return *ProgramInfo();
  TFileVersionInfo info;
  info.CompanyName = "Kiv Software";
  info.ProductName = GetApplicationTitle();
  info.FileVersion = KIV_PROGRAM_VERSION;
  info.ProductVersion = KIV_PROGRAM_VERSION;
  info.FileFunction = "Application";
  return info;
}

void TVersion::ClearProductVersionCache() {
  std::lock_guard lock(gCacheLock);
  Cache().clear();
}

// On a cache hit the file is not touched. Otherwise the order is: note the access time, read,
// choose the text, then store it and restore the access time through finish.
std::string TVersion::GetFileInfo(TFileInfoKey pKeyInfo, std::string_view pPath, bool pKeepLastAccessTime,
                                  bool pUseCache) {
  std::string target = pPath.empty() ? TSystem::GetExecutingFile() : std::string(pPath);
  std::string key = CacheKey(pKeyInfo, target);
  if (pUseCache) {
    std::lock_guard lock(gCacheLock);
    auto it = Cache().find(key);
    if (it != Cache().end()) return it->second;
  }
  // Must be taken before the read, which may itself change the access time. If it cannot be
  // obtained the value stays empty and finish restores nothing.
  std::optional<uint64_t> savedAccess;
  if (pKeepLastAccessTime) {
    try {
      savedAccess = GetFileLastAccessTime(target);
    } catch (const EOSError&) {
    }
  }
  // Shared by the normal and the failing exit. A failure to restore the access time is logged and
  // not thrown, so the caller still gets the text already found.
  auto finish = [&](const std::string& result, bool cacheable) {
    if (pUseCache && cacheable) {
      std::lock_guard lock(gCacheLock);
      Cache()[key] = result;
    }
    if (!savedAccess) return;
    try {
      if (GetFileLastAccessTime(target) != *savedAccess) SetFileLastAccessTime(target, *savedAccess);
    } catch (const EOSError& e) {
      TDebug::LogMessageAndException(
          FormatPlaceholders2("Failed restoring last access time for file \"{0}\". Error message: {1}", target,
                              e.Message()),
          &e);
    }
  };

  TFileVersionInfo info;
  bool found = false;
  // A file that cannot be read gives empty texts, but only for this call: a later call reads again.
  bool cacheable = true;
  try {
    found = ReadFileVersionInfo(target, info);
  } catch (const EOSError&) {
    cacheable = false;
  }
  // The program's own record does not depend on reading the file, so the answer may be cached even
  // after a failed read. For another file without a version resource, the result from the empty
  // record is cached too.
  if (!found && target == TSystem::GetExecutingFile()) {
    info = GetProgramVersionInfo();
    cacheable = true;
  }
  std::string result;
  try {
    result = ValueForKey(pKeyInfo, info);
  } catch (...) {
    // An unknown key stores nothing, but the access time is still put back before the exception
    // goes on.
    finish(result, false);
    throw;
  }
  finish(result, cacheable);
  return result;
}

TVersion TVersion::GetFileVersion(std::string_view pPath, bool pKeepLastAccessTime) {
  return Parse(GetFileInfo(TFileInfoKey::fiFileVersion, pPath, pKeepLastAccessTime, true));
}

double TVersion::GetFileVersionFloat(std::string_view pFileName, bool pKeepLastAccessTime) {
  std::string text = GetFileInfo(TFileInfoKey::fiFileVersion, pFileName, pKeepLastAccessTime, true);
  size_t first = text.find('.');
  if (first == std::string::npos) return -1;
  size_t second = text.find('.', first + 1);
  std::string number;
  if (second == std::string::npos) {
    number = text.substr(0, first);
  } else {
    size_t third = text.find('.', second + 1);
    number = text.substr(0, second) +
             text.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
  }
  double value = 0;
  return TryStrToFloat(number, value) ? value : -1;
}

// The extension is passed without its dot: for a program app.exe, "res" leads to app.res. Both
// versions come through the cache, so a resource file replaced at run time is noticed after
// ClearProductVersionCache.
bool TVersion::ResFileEqualsAppFileVersion(std::string_view pResFileExtension) {
  std::string own = TSystem::GetExecutingFile();
  std::string base = TextEndsWith(own, ".exe") ? own.substr(0, own.size() - 4) : own;
  std::string resource = base + "." + std::string(pResFileExtension);
  return GetFileVersion(resource, false).Equal(GetFileVersion({}, false));
}

} // namespace kiv
