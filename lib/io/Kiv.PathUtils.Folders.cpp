#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.TypeNames.h"
#include "shell/namespace/KivSelectionList.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace kiv {

namespace {

using SF = TKivShellFolder;

constexpr std::string_view cMaker = "Kiv Software";
constexpr char16_t cEllipsis = u'\u2026';

std::string Placeholder(TKivShellFolder pFolder) { return "%" + std::string(EnumName(pFolder)) + "%"; }

bool FoldersIsDelimiter(char c) { return c == '/' || c == '\\'; }

// The folders with a path, sorted; of two with the same path the higher ordinal stays.
std::vector<std::pair<std::string, TKivShellFolder>> SpecialFolders() {
  std::vector<std::pair<std::string, TKivShellFolder>> folders;
  for (int i = KivShellFolderCount - 1; i >= 0; --i) {
    auto folder = static_cast<TKivShellFolder>(i);
    std::string path = TShellNamespace::SpecialFolderPath(folder);
    if (path.empty() || path == "/") continue;
    auto same = [&](const auto& pEntry) { return SamePath(pEntry.first, path); };
    if (std::find_if(folders.begin(), folders.end(), same) == folders.end()) folders.emplace_back(path, folder);
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

bool StartsWithFolder(std::string_view pPath, std::string_view pFolder) {
  if (pPath.size() < pFolder.size()) return false;
  bool prefix = TPathUtils::IsWindowsForm(pFolder) ? SameText(pPath.substr(0, pFolder.size()), pFolder)
                                                   : pPath.compare(0, pFolder.size(), pFolder) == 0;
  return prefix && (pPath.size() == pFolder.size() || FoldersIsDelimiter(pPath[pFolder.size()]) ||
                    FoldersIsDelimiter(pFolder.back()));
}

std::mutex gAppDataLock;
std::optional<std::string> gAppDataPath;

std::string WithDelimiter(std::string pPath) {
  if (pPath.empty() || !FoldersIsDelimiter(pPath.back())) pPath += TPath::GetPathDelimiter(pPath);
  return pPath;
}

bool IsForbiddenInName(char32_t c, std::string_view pAdditional) {
  static constexpr std::string_view forbidden = ":\\/*?<>|\"\x7F\t";
  if (c < 0x80 && forbidden.find(static_cast<char>(c)) != std::string_view::npos) return true;
  for (size_t i = 0; i < pAdditional.size();)
    if (NextUtf8Char(pAdditional, i) == c) return true;
  return false;
}

bool IsBlankOrControl(char32_t c) { return c <= 32; }

std::string TrimBlanksAndControls(std::u32string pText) {
  size_t start = 0;
  while (start < pText.size() && IsBlankOrControl(pText[start])) ++start;
  size_t end = pText.size();
  while (end > start && IsBlankOrControl(pText[end - 1])) --end;
  std::string out;
  for (size_t i = start; i < end; ++i) out += CharToUtf8(pText[i]);
  return out;
}

bool FoldersIsBelow(std::string_view pPath, std::string_view pFolder) {
  return pPath == pFolder || (pPath.size() > pFolder.size() && pPath.compare(0, pFolder.size(), pFolder) == 0 &&
                              pPath[pFolder.size()] == '/');
}

std::u16string Cut(const std::u16string& pText, size_t pLength) {
  if (pText.size() <= pLength) return pText;
  if (pLength == 0) return {};
  return pText.substr(0, pLength - 1) + cEllipsis;
}

} // namespace

std::string TPath::NormalizeSpecialFolder(std::string_view pPath) {
  if (pPath.empty()) return {};
  const auto folders = SpecialFolders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!StartsWithFolder(pPath, it->first)) continue;
    return Placeholder(it->second) + std::string(pPath.substr(it->first.size()));
  }
  return std::string(pPath);
}

std::string TPath::ExpandSpecialFolder(std::string_view pPath) {
  std::string result(pPath);
  if (result.find('%') == std::string::npos) return result;
  for (int i = 0; i < KivShellFolderCount; ++i) {
    auto folder = static_cast<TKivShellFolder>(i);
    const std::string placeholder = Placeholder(folder);
    if (result.find(placeholder) == std::string::npos) continue;
    std::string path = TShellNamespace::SpecialFolderPath(folder);
    if (path.empty()) continue;
    result = StringReplace(result, placeholder, path, TReplaceFlags{TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});
  }
  return result;
}

std::string TPath::GetAppDataPath(std::string_view pAppName, bool pAllUserPath, bool pForceDirectory) {
  const TKivShellFolder folder = pAllUserPath ? SF::SF_COMMON_APPDATA : SF::SF_APPDATA;
  std::string base = TShellNamespace::SpecialFolderPath(folder);
  if (base.empty())
    throw EOSError(FormatPlaceholders1("GetPathFromSpecialFolder returned emtpy string for {0}", EnumName(folder)));
  std::string name = pAppName.empty() ? GetApplicationTitle() : std::string(pAppName);
  std::string path = WithDelimiter(WithDelimiter(WithDelimiter(base) + std::string(cMaker)) + name);
  if (pForceDirectory && !FolderExists(path)) CreateFolderPath(path);
  return path;
}

std::string TPath::GetAppDataPath() {
  std::lock_guard lock(gAppDataLock);
  if (!gAppDataPath) gAppDataPath = GetAppDataPath({}, false, false);
  return *gAppDataPath;
}

void TPath::InvalidateCommonAppDataPath() {
  std::lock_guard lock(gAppDataLock);
  gAppDataPath.reset();
}

std::string TPath::GetProductPathForSpecialFolder(TKivShellFolder pFolder, std::string_view pAppName,
                                                  bool pForceDirectories) {
  std::string path = TShellNamespace::SpecialFolderPath(pFolder);
  if (path.empty()) return path;
  switch (pFolder) {
  case SF::SF_APPDATA:
  case SF::SF_COMMON_APPDATA:
  case SF::SF_LOCAL_APPDATA:
  case SF::SF_PROGRAM_FILES:
  case SF::SF_PROGRAM_FILES_COMMON:
  case SF::SF_PROGRAM_FILESX86:
  case SF::SF_PROGRAM_FILES_COMMONX86: path = Combine(path, cMaker); break;
  default: break;
  }
  std::string name = pAppName == "APPLICATION.TITLE" ? TProductInfo::ProductName() : std::string(pAppName);
  path = WithDelimiter(Combine(path, name));
  if (pForceDirectories && !FolderExists(path)) CreateFolderPath(path);
  return path;
}

std::string TPath::GetExecutingModuleDir() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return ExtractFilePath(buffer);
}

std::string TPath::FileNameWithDate(std::string_view pFileName) {
  const std::string infix = "_" + TDateUtils::GetPrefixByDateTime(Now());
  const std::string name = ExtractFileName(pFileName);
  const std::string folder(pFileName.substr(0, pFileName.size() - name.size()));
  const std::string extension = ExtractFileExtension(name);
  std::string stem = name.substr(0, name.size() - extension.size());
  // A double extension stays together behind the date.
  const std::string inner = ExtractFileExtension(stem);
  if (!inner.empty()) stem = StringReplace(stem, inner, "", TReplaceFlags{TReplaceFlag::rfReplaceAll});
  std::string result = MakeCanonic(ExpandEnvironmentStringsEx(folder + stem + infix + inner + extension));
  std::string target;
  try {
    target = ExtractFilePath(result);
  } catch (const Exception&) {
  }
  if (!target.empty() && !FolderExists(target)) CreateFolderPath(target);
  return result;
}

std::string TPath::GetUniqueFileName(std::string_view pFileName, std::string_view pFilePath) {
  const std::string folder = pFilePath.empty() ? std::string() : WithDelimiter(std::string(pFilePath));
  std::string candidate = folder + std::string(pFileName);
  if (!TFile::Exists(candidate) && !FolderExists(candidate)) return candidate;
  const std::string extension = ExtractFileExtension(pFileName);
  const std::string stem(pFileName.substr(0, pFileName.size() - extension.size()));
  for (int n = 1; n < 100000; ++n) {
    candidate = folder + stem + " (" + std::to_string(n) + ")" + extension;
    if (!TFile::Exists(candidate) && !FolderExists(candidate)) return candidate;
  }
  throw EArgumentException("No free name could be made for path \"" + folder + std::string(pFileName) + "\"");
}

std::string TPath::GetUniqueFileName(std::string_view pFullFileName) {
  std::string folder;
  try {
    folder = ExtractFilePath(pFullFileName);
  } catch (const Exception&) {
  }
  return GetUniqueFileName(ExtractFileName(pFullFileName), folder);
}

std::string TPath::GetValidFileName(std::string_view pFileName, char pNewChar, bool pDos8_3,
                                    std::string_view pAdditionalInvalidChars) {
  std::u32string text = Utf8ToCodePoints(pFileName);
  const char32_t replacement = static_cast<unsigned char>(pNewChar);
  if (pDos8_3) {
    if (text.size() > 8) text.resize(8);
    std::replace(text.begin(), text.end(), U'.', replacement);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsForbiddenInName(text[i], pAdditionalInvalidChars) || (text[i] < 32 && i + 1 < text.size()))
      text[i] = replacement;
  }
  return TrimBlanksAndControls(std::move(text));
}

std::string TPath::GetValidDirectoryPath(std::string_view pFolderPath, char pNewChar) {
  static constexpr std::u32string_view forbidden = U"\"*:<>?|\x7F";
  std::u32string text = Utf8ToCodePoints(pFolderPath);
  std::u32string result;
  bool lastWasDelimiter = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 32 || forbidden.find(c) != std::u32string_view::npos) {
      if (c == U':' && i == 1) {
        result += c;
        lastWasDelimiter = false;
      } else if (pNewChar != 0) {
        result += static_cast<unsigned char>(pNewChar);
        lastWasDelimiter = false;
      }
      continue;
    }
    if (c == U'\\' || c == U'/') {
      while (!result.empty() && result.back() == U' ') result.pop_back();
      if (!lastWasDelimiter || result.size() == 1) {
        result += c;
        lastWasDelimiter = true;
      }
      continue;
    }
    if (c == U' ' && lastWasDelimiter) continue;
    result += c;
    lastWasDelimiter = false;
  }
  std::string out;
  for (char32_t c : result) out += CharToUtf8(c);
  return Trim(out);
}

std::string TPath::GetValidFilePath(std::string_view pFilepath, char pNewChar) {
  std::string parent, name = ExtractFileName(pFilepath);
  if (!pFilepath.empty()) parent = GetParentFolder(pFilepath);
  if (parent.empty() && name.empty()) return std::string(pFilepath);
  return Combine(GetValidDirectoryPath(parent, pNewChar), GetValidFileName(name, pNewChar));
}

bool TPath::IsSystemVolumeInformationFolder(std::string_view pPath) {
  return ContainsText(pPath, "\\SYSTEM VOLUME INFORMATION", true) || ContainsText(pPath, "/SYSTEM VOLUME INFORMATION", true);
}

bool TPath::IsRecycleBinFolder(std::string_view pPath) {
  return ContainsText(pPath, "\\$RECYCLE", true) || ContainsText(pPath, "/$RECYCLE", true) ||
         pPath.find("/.Trash-") != std::string_view::npos || pPath.find("/.Trash/") != std::string_view::npos ||
         TextEndsWith(pPath, "/.Trash") || pPath.find("/.local/share/Trash") != std::string_view::npos;
}

bool TPath::IsSystemCriticalFolder(std::string_view pPath) {
  bool critical = IsSystemVolumeInformationFolder(pPath);
  if (!critical && !pPath.empty() && pPath[0] == '/') {
    static constexpr std::string_view folders[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64",
                                                   "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr", "/var/lib"};
    std::string path = pPath.size() > 1 ? ExcludeTrailingPathDelimiter(pPath) : std::string(pPath);
    critical = path == "/";
    for (std::string_view folder : folders) critical = critical || FoldersIsBelow(path, folder);
  } else if (!critical) {
    for (const char* variable : {"windir", "programfiles", "programfiles(x86)", "programdata"}) {
      const char* value = std::getenv(variable);
      if (value && *value && ContainsText(pPath, value, true)) critical = true;
    }
  }
  if (!critical) return false;
  if (ContainsText(pPath, "\\TEMP\\", true) || ContainsText(pPath, "/tmp/", false) ||
      ContainsText(pPath, "\\Windows\\SoftwareDistribution\\", true))
    return false;
  std::string extension = ExtractFileExtension(EndsWithPathDelimiter(pPath) ? ExcludeTrailingPathDelimiter(pPath)
                                                                            : std::string(pPath));
  return !SameText(extension, ".OLD") && !SameText(extension, ".TMP");
}

std::string TPath::ResolveShortCut(std::string_view pPath) {
  if (ContainsWildcards(pPath) || TKivPathList::IsUncServer(pPath)) return std::string(pPath);
  std::string target = TKivPathList::GetShortcutTarget(pPath);
  return target.empty() ? std::string(pPath) : target;
}

std::string TPath::ShortenPath(std::string_view pPath, int pLength, std::string_view pReplacement) {
  const std::u16string path = Utf8ToUtf16(pPath);
  const std::u16string replacement = Utf8ToUtf16(pReplacement);
  if (pLength < 0) pLength = 0;
  const size_t length = static_cast<size_t>(pLength);
  if (length >= path.size()) return std::string(pPath);
  if (path.find_first_of(u"\\/") == std::u16string::npos) return Utf16ToUtf8(Cut(path, length));
  if (length <= 2) {
    std::u16string out;
    for (size_t i = 0; i < length; ++i) out += replacement;
    return Utf16ToUtf8(out);
  }
  std::u16string d, root, rest;
  TURL url;
  if (TURL::TryParse(pPath, url)) {
    d = u"/";
    root = Utf8ToUtf16(url.Protocol + "://" + url.Host + "/");
    rest = Utf8ToUtf16(url.Path.empty() ? std::string() : url.Path.substr(1));
  } else {
    d = std::u16string(1, static_cast<char16_t>(GetPathDelimiter(pPath)));
    std::string top = GetTopmostRootpath(pPath, false);
    if (top.empty() || !FoldersIsDelimiter(top.back())) top += static_cast<char>(d[0]);
    root = Utf8ToUtf16(top);
    std::string below = ExtractFullPathWithoutDrive(pPath);
    while (!below.empty() && FoldersIsDelimiter(below.front())) below.erase(0, 1);
    rest = Utf8ToUtf16(below);
  }
  std::vector<std::u16string> parts;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(d, start);
    if (end == std::u16string::npos) end = rest.size();
    parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  std::u16string last = parts.empty() ? std::u16string() : parts.back();
  if (!parts.empty()) parts.pop_back();
  if (TPath::EndsWithPathDelimiter(pPath)) last += d;
  std::u16string middle;
  for (const auto& part : parts) middle += part + d;
  last = Cut(last, length - 2);
  const size_t room = length > last.size() ? length - last.size() : 0;
  auto replaced = [&] {
    std::u16string out = replacement;
    if (last.compare(0, d.size(), d) != 0) out += d;
    return Utf16ToUtf8(out + last);
  };
  if (!middle.empty()) {
    if (room < replacement.size() + root.size() + d.size()) return replaced();
    size_t keep = room - root.size();
    if (middle.size() > keep) middle = keep == 0 ? std::u16string() : cEllipsis + middle.substr(middle.size() - (keep - 1));
    return Utf16ToUtf8(root + middle + last);
  }
  if (room < root.size()) return replaced();
  std::u16string out = root;
  if (last.compare(0, d.size(), d) != 0 && (out.empty() || out.back() != d[0])) out += d;
  return Utf16ToUtf8(out + last);
}

} // namespace kiv
