/*
 * Takes paths apart, joins, normalises and compares them as text, for Windows forms, native "/"
 * paths and URLs alike. The form of a path decides its delimiters, and much of the basic work is
 * passed on to TPathUtils, while ParseUrl splits URLs for the functions that treat them apart.
 * GetParentFolder is the step from which upward walks are built, and Equals with IsSubPathOf
 * carries the comparisons of lists and relations. Few functions look at the disk: the search for a
 * container and the search for a parent by attribute do. Arguments that make no sense, such as an
 * empty path for GetParentFolder, raise exceptions; a plain "not found" is an empty text or false.
 */
#include "lib/io/Kiv.PathUtils.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "shell/namespace/KivSelectionList.h"
#include "lib/io/Kiv.Zip.Interfaces.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace kiv {

namespace {

bool PathUtilsStartsWithDoubleBackslash(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

// The delimiters of the path's own form: "\" and "/" for the Windows form, "/" otherwise.
std::string_view DelimitersOf(std::string_view p) { return TPathUtils::IsWindowsForm(p) ? "\\/" : "/"; }

size_t LastDelimiter(std::string_view p) { return p.find_last_of(DelimitersOf(p)); }

bool IsDelimiterChar(std::string_view p, char c) { return DelimitersOf(p).find(c) != std::string_view::npos; }

// "X:" or "X:\" (one trailing delimiter), or the file-system root "/".
bool IsDriveRoot(std::string_view p) {
  if (p == "/") return true;
  std::string q = TPathUtils::ExcludeTrailingPathDelimiter(p);
  return q.size() == 2 && TPathUtils::StartsWithDriveLetter(q);
}

// Windows forms and URLs are searched with FindText, native paths byte for byte, because case
// matters in their names.
size_t FindPathText(std::string_view pText, std::string_view pSub) {
  if (TPathUtils::IsWindowsForm(pText) || TPathUtils::IsWindowsForm(pSub) || TPathUtils::IsURL(pText))
    return FindText(pText, pSub);
  return pText.find(pSub);
}

bool PathUtilsFolderExists(std::string_view p) {
  // Windows forms and other texts that the local file system cannot look up count as not existing,
  // without a call to stat.
  if (!IsNativeLookupPath(p)) return false;
  struct stat st {};
  return stat(std::string(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The "?" in a "\\?\" prefix is no wildcard, so the four characters of the prefix are cut off
// first, repeatedly if it occurs more than once.
bool HasWildcardOutsidePrefix(std::string_view p) {
  while (TPathUtils::IsUnicodeAPICallPath(p)) p.remove_prefix(4);
  return ContainsWildcards(p);
}

// The parts of a "scheme://authority/path" text that the path functions need.
struct TUrlParts {
  std::string Protocol;
  // Without user name and port; empty for "gdrive".
  std::string Host;
  // 0 when the URL names no port.
  uint32_t Port = 0;
  std::string Path;   // from the first "/" after the authority, without params
  std::string Params; // from the first "?" or "#"
  // Offset of the path in the text that was parsed. It still refers to that text when Host has
  // been moved into Path.
  size_t PathStart = 0;
};

bool ParseUrl(std::string_view pText, TUrlParts& pUrl) {
  if (!TPathUtils::IsURL(pText)) return false;
  size_t colon = pText.find(':');
  if (pText.substr(colon, 3) != "://") return false;
  TUrlParts url;
  url.Protocol = std::string(pText.substr(0, colon));
  size_t authorityStart = colon + 3;
  size_t authorityEnd = pText.find_first_of("/\\?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = pText.size();
  std::string_view authority = pText.substr(authorityStart, authorityEnd - authorityStart);
  // The last "@" ends the user part, so a user name may hold an "@" itself.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  size_t portColon = authority.rfind(':');
  // In "[::1]" the last colon is followed by "]" and belongs to the address; in "[::1]:80" it
  // starts the port.
  if (portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
    std::string_view port = authority.substr(portColon + 1);
    // At most five digits, so stoul below can neither throw nor overflow. A colon with nothing
    // after it also fails the whole parse.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    url.Port = static_cast<uint32_t>(std::stoul(std::string(port)));
    authority = authority.substr(0, portColon);
  }
  url.Host = std::string(authority);
  size_t paramsStart = pText.find_first_of("?#", authorityEnd);
  if (paramsStart == std::string_view::npos) paramsStart = pText.size();
  url.PathStart = authorityEnd;
  url.Path = std::string(pText.substr(authorityEnd, paramsStart - authorityEnd));
  url.Params = std::string(pText.substr(paramsStart));
  // Such stores keep their first folder where other schemes keep the host.
  if (SameText(url.Protocol, "gdrive")) {
    url.Path = url.Host + url.Path;
    url.Host.clear();
  }
  pUrl = std::move(url);
  return true;
}

// A protocol outside the table has no default, so its port is never taken for one and stays
// visible.
bool IsDefaultPort(std::string_view pProtocol, uint32_t pPort) {
  static constexpr std::pair<std::string_view, uint32_t> defaults[] = {
      {"ssh", 22}, {"http", 80}, {"https", 443}, {"ftp", 21}};
  for (const auto& [protocol, port] : defaults)
    if (SameText(pProtocol, protocol)) return pPort == port;
  return false;
}

// Two trees of snapshot folders whose members are read-only copies of the file system.
bool IsInsideSnapshotFolder(std::string_view p) {
  if (!IsNativeAbsolutePath(p)) return false;
  std::vector<std::string> parts = TKivPathList::SplitPathByDelimiter(p, "/");
  // A path must name a snapshot to count: "/.zfs/snapshot/daily" does, "/.zfs/snapshot" does not.
  // The other tree has a number in the middle, as in "/.snapshots/12/snapshot/etc".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".zfs" && parts[i + 1] == "snapshot" && i + 2 < parts.size()) return true;
    if (parts[i] == ".snapshots" && i + 2 < parts.size() && parts[i + 2] == "snapshot" &&
        parts[i + 1].find_first_not_of("0123456789") == std::string::npos)
      return true;
  }
  return false;
}

} // namespace

// ---- Delimiters --------------------------------------------------------------------------------

bool TPath::IsPathDelimiter(std::string_view pPath, size_t pIndex) { return TPathUtils::IsPathDelimiter(pPath, pIndex); }

bool TPath::EndsWithPathDelimiter(std::string_view pPath) {
  return !pPath.empty() && TPathUtils::IsPathDelimiter(pPath, pPath.size() - 1);
}

// Looks for both delimiters whatever the form of the path, unlike the helpers built on
// DelimitersOf.
bool TPath::ContainsPathDelimiter(std::string_view pPath) { return pPath.find_first_of("\\/") != std::string_view::npos; }

char TPath::GetPathDelimiter(std::string_view pPath) { return TPathUtils::PathDelimiterOf(pPath); }

std::string TPath::ExcludeTrailingPathDelimiter(std::string_view pPath) {
  return TPathUtils::ExcludeTrailingPathDelimiter(pPath);
}

// ---- Parts -------------------------------------------------------------------------------------

std::string TPath::ExtractFileName(std::string_view pFilePath) {
  // A root and a bare server have no file name. For other paths one closing delimiter is ignored,
  // so "C:\a\" yields "a".
  if (IsDriveRoot(pFilePath) || TKivPathList::IsUncServer(pFilePath)) return {};
  std::string path = ExcludeTrailingPathDelimiter(pFilePath);
  size_t p = LastDelimiter(path);
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string TPath::ExtractFilePath(std::string_view pFilePath) {
  // A root, a server or a text ending in a delimiter names a folder, and callers that may hold one
  // need GetParentFolder.
  if (IsRootDirectory(pFilePath) || TKivPathList::IsUncServer(pFilePath) || EndsWithPathDelimiter(pFilePath))
    throw EInvalidArgumentValue("The path \"" + std::string(pFilePath) +
                                "\" is not a path to a file. Consider using GetParentFolder() instead.");
  size_t p = LastDelimiter(pFilePath);
  if (p == std::string_view::npos) return {};
  // Cutting before the only delimiter of "/file" would leave nothing, yet its folder is the root.
  if (p == 0 && IsNativeAbsolutePath(pFilePath)) return "/";
  std::string result(pFilePath.substr(0, p));
  // "C:\x.txt" gives "C:" without a delimiter, unlike GetParentFolder, which returns "C:\". A
  // remainder of at most one UTF-16 unit becomes empty.
  return Utf16Length(result) <= 1 ? std::string() : result;
}

std::string TPath::GetParentFolder(std::string_view pPath) {
  if (pPath.empty()) throw EInvalidArgumentValue("The parameter pPath must no be empty");
  // The empty result at a root is what ends loops that climb from parent to parent.
  if (IsDriveRoot(pPath)) return {};
  std::string path = ExcludeTrailingPathDelimiter(pPath);
  size_t p = LastDelimiter(path);
  std::string result = p == std::string::npos ? std::string() : path.substr(0, p);
  // Native paths end at "/": the parent of "/a" is "/". The length rules below are for the other
  // forms.
  if (IsNativeAbsolutePath(pPath)) return result.empty() ? std::string("/") : result;
  size_t length = Utf16Length(result);
  // Two units are a drive or a short name. "C:\a" leaves "C:", which gets its delimiter back and
  // becomes "C:\"; any other pair except ".." counts as no parent.
  if (length == 2) {
    if (result == "..") return result;
    std::string root = result + GetPathDelimiter(result);
    return IsDriveRoot(root) ? root : std::string();
  }
  if (length < 2) return result == "." ? result : std::string();
  if (length > 3 && TextEndsWith(result, ":/")) return result + "/";
  if (result.back() == ':') return {};
  return result;
}

std::string TPath::GetParentFolderName(std::string_view pFullpath) { return ExtractFileName(GetParentFolder(pFullpath)); }

// Appends to pParents without clearing it, topmost folder first. For "/a/b/c" the parent is
// "/a/b", which adds "a" and "b"; empty pieces between delimiters are skipped.
void TPath::GetAllParentFolderNames(std::string_view pFullPath, std::vector<std::string>& pParents) {
  std::string parent = GetParentFolder(pFullPath);
  std::string_view delimiters = DelimitersOf(parent);
  size_t start = 0;
  while (start <= parent.size()) {
    size_t end = parent.find_first_of(delimiters, start);
    if (end == std::string::npos) end = parent.size();
    if (end > start) pParents.push_back(parent.substr(start, end - start));
    start = end + 1;
  }
}

// Climbs from the parent upwards; pPath itself is not tested. The nearest folder that has all bits
// of the mask wins, and an empty text means that none has.
std::string TPath::GetParentFolderWithAttribute(std::string_view pPath, uint32_t pAttributeMask) {
  std::string current(pPath);
  while (!current.empty()) {
    std::string parent = GetParentFolder(current);
    // A parent equal to its child would make the loop endless.
    if (parent.empty() || parent == current) return {};
    uint32_t attributes = 0x80000000u;
    // Whatever a failed lookup leaves behind is overwritten with a value that has just its top bit
    // set, so a mask with any lower bit cannot match, and the climb goes on.
    if (!IsNativeLookupPath(parent) || !GetFileAttributesOf(parent, attributes)) attributes = 0x80000000u;
    if ((attributes & pAttributeMask) == pAttributeMask) return parent;
    current = std::move(parent);
  }
  return {};
}

// The delimiter before the last part stays as written and a closing one is lost: "C:\a\b\" with
// "c" becomes "C:\a\c". A text with a single part has nothing to replace and throws.
std::string TPath::ReplaceLastPart(std::string_view pPath, std::string_view pNewName) {
  std::string path = ExcludeTrailingPathDelimiter(pPath);
  size_t p = LastDelimiter(path);
  if (p == std::string::npos) throw EInvalidArgumentValue("pPath", pPath, "Cannot replace lat part in this path");
  return path.substr(0, p + 1) + std::string(pNewName);
}

// ---- Extensions --------------------------------------------------------------------------------

std::string TPath::ExtractFileExtension(std::string_view pFileName, int pMaxExtensionsLength) {
  std::string ext = PathExtractFileExt(pFileName);
  // The extra 1 is for the dot, which is part of the extension. With a limit of 3, ".txt" passes
  // and ".html" is treated as no extension at all. A limit of 0 or less sets no bound.
  if (pMaxExtensionsLength > 0 && Utf16Length(ext) > static_cast<size_t>(pMaxExtensionsLength) + 1) return {};
  return ext;
}

// Accepts the extension with or without its dot, and returns the path unchanged when it ends
// differently.
std::string TPath::RemoveFileExtension(std::string_view pFilePath, std::string_view pExtension) {
  std::string ext = IncludeLeadingChar(pExtension, '.');
  if (TextEndsWith(pFilePath, ext)) return std::string(pFilePath.substr(0, pFilePath.size() - ext.size()));
  return std::string(pFilePath);
}

std::string TPath::RemoveFileExtension(std::string_view pFilePath) {
  // A tail of more than 32 units after the dot is taken for part of the name and stays.
  return RemoveFileExtension(pFilePath, ExtractFileExtension(pFilePath, 32));
}

// Dots at the end are dropped before the extension is added, so "report." with "txt" becomes
// "report.txt" and not "report..txt". An empty path stays empty rather than turning into a bare
// extension.
std::string TPath::EnsureFileExtension(std::string_view pFilePath, std::string_view pExtension) {
  if (pFilePath.empty()) return {};
  if (HasFileExtension(pFilePath, pExtension)) return std::string(pFilePath);
  std::string path(pFilePath);
  while (!path.empty() && path.back() == '.') path.pop_back();
  if (pExtension.empty() || pExtension[0] == '.') return path + std::string(pExtension);
  return path + "." + std::string(pExtension);
}

// Works in two steps: "a.txt" is cut to "a", then given the new extension. An empty pExtension
// therefore leaves the path without one.
std::string TPath::ReplaceFileExtension(std::string_view pFilePath, std::string_view pExtension) {
  return EnsureFileExtension(ExtractFullPathWithoutExtension(pFilePath), pExtension);
}

std::string TPath::ExtractFullPathWithoutExtension(std::string_view pPath) {
  // Relies on the extension being the tail of the path, and uses no length limit of its own.
  return std::string(pPath.substr(0, pPath.size() - ExtractFileExtension(pPath).size()));
}

// Puts the text between name and extension: "photo.jpg" with "_1" becomes "photo_1.jpg".
std::string TPath::AddFileNameInFix(std::string_view pFileName, std::string_view pInFix) {
  if (pInFix.empty()) return std::string(pFileName);
  return ExtractFullPathWithoutExtension(pFileName) + std::string(pInFix) + ExtractFileExtension(pFileName);
}

// ---- Roots and joining -------------------------------------------------------------------------

std::string TPath::ExtractFullPathWithoutDrive(std::string_view pFileName) {
  // One leading delimiter is the whole root here, so "/usr/lib" becomes "usr/lib". Two of them
  // start a server path, whose root is found below.
  if (pFileName.size() >= 2 && ((pFileName[0] == '\\' && pFileName[1] != '\\') || (pFileName[0] == '/' && pFileName[1] != '/')))
    return std::string(pFileName.substr(1));
  if (IsNetworkRoot(pFileName)) return {};
  std::string root = GetDrive(pFileName, false);
  if (root.empty()) root = TPathUtils::GetSpecialFolderRoot(pFileName);
  if (root.empty()) return std::string(pFileName);
  // The path is nothing but its root, possibly without the closing delimiter.
  if (root.size() >= pFileName.size()) return {};
  // The delimiter after the root goes too, so that "C:\a" leaves "a" and not "\a".
  std::string withDelimiter = IncludeTrailingDelimiter(root);
  size_t p = FindPathText(pFileName, withDelimiter);
  if (p == std::string_view::npos) return std::string(pFileName);
  std::string result(pFileName);
  result.erase(p, withDelimiter.size());
  return result;
}

std::string TPath::ReplaceRootDirectory(std::string_view pFullPath, std::string_view pOldRootDir,
                                        std::string_view pNewRootDir) {
  std::string oldRoot = ExcludeTrailingPathDelimiter(pOldRootDir);
  std::string newRoot = ExcludeTrailingPathDelimiter(pNewRootDir);
  // An empty prefix would match every path, so an old root that is empty here counts only when a
  // native absolute path was given.
  if (oldRoot.empty() && !IsNativeAbsolutePath(pOldRootDir)) return std::string(pFullPath);
  if (!PathTextStartsWith(pFullPath, oldRoot)) return std::string(pFullPath);
  // Only a whole root is exchanged: "/data" is no root of "/data2".
  if (pFullPath.size() > oldRoot.size() && !IsDelimiterChar(pFullPath, pFullPath[oldRoot.size()]))
    return std::string(pFullPath);
  // The rest begins with its own delimiter, which is why the new root was stripped of one:
  // "/data/a" moved from "/data" to "/mnt/x/" becomes "/mnt/x/a".
  return newRoot + std::string(pFullPath.substr(oldRoot.size()));
}

std::string TPath::Combine(std::string_view pBasePath, std::string_view pRelativePath) {
  return TPathUtils::Combine(pBasePath, pRelativePath);
}

// Joins from left to right, each result being the base of the next step. A single element comes
// back as it is.
std::string TPath::Combine(const std::vector<std::string>& pPaths) {
  if (pPaths.empty()) throw EArgumentException("Array must not be empty.");
  std::string result = pPaths.front();
  for (size_t i = 1; i < pPaths.size(); ++i) result = TPathUtils::Combine(result, pPaths[i]);
  return result;
}

std::string TPath::RemoveRelativeParts(std::string_view pPath) { return TPathUtils::RemoveRelativeParts(pPath); }

std::string TPath::RemoveRelativeParts(std::string_view pPath, char pPathDelimiter) {
  return TPathUtils::RemoveRelativeParts(pPath, pPathDelimiter);
}

// For a URL only the part between authority and params is normalised, with "/" as its delimiter. A
// "/../" inside the params is data and must not be resolved.
std::string TPath::MakeCanonic(std::string_view pPath) {
  if (!TPathUtils::IsURL(pPath)) return TPathUtils::MakeCanonic(pPath);
  TUrlParts url;
  // URLs that do not parse, or that have nothing between authority and params, come back
  // unchanged.
  if (!ParseUrl(pPath, url) || pPath.size() - url.PathStart == url.Params.size()) return std::string(pPath);
  // The path as written, not as it was split into host and path.
  std::string path(pPath.substr(url.PathStart, pPath.size() - url.PathStart - url.Params.size()));
  return std::string(pPath.substr(0, url.PathStart)) + TPathUtils::RemoveRelativeParts(path, '/') + url.Params;
}

std::string TPath::MakeRelative(std::string_view pFullPath, std::string_view pBasePath) {
  // The base must end at a name boundary, so "/data" is no parent of "/data2". The size test
  // stands before the index, which would otherwise reach past the end when both paths are equal.
  bool parent = PathTextStartsWith(pFullPath, pBasePath) &&
                (EndsWithPathDelimiter(pBasePath) || pFullPath.size() == pBasePath.size() ||
                 IsDelimiterChar(pFullPath, pFullPath[pBasePath.size()]));
  if (!parent) throw EInvalidArgumentValue("The given root path must be a true parent of the givern full path");
  // Skips the delimiter too when the base lacks one: "/a" in "/a/b" skips 3 characters and leaves
  // "b". For equal paths that is more than there is, and the result is empty.
  size_t skip = pBasePath.size() + (EndsWithPathDelimiter(pBasePath) ? 0 : 1);
  return skip >= pFullPath.size() ? std::string() : std::string(pFullPath.substr(skip));
}

// ---- Forms -------------------------------------------------------------------------------------

bool TPath::IsRooted(std::string_view pPath) { return TPathUtils::IsRooted(pPath); }

// Judges the text alone, without a look at the disk. A bare server or the network root is rooted
// but no path, and the prefix is cut off because its "?" would count as invalid.
bool TPath::IsPath(std::string_view pString) {
  if (!IsRooted(pString) || IsNetworkRoot(pString) || TKivPathList::IsUncServer(pString)) return false;
  std::string_view rest = pString;
  while (TPathUtils::IsUnicodeAPICallPath(rest)) rest.remove_prefix(4);
  // Here a name may hold "<", ">", "|" and '"'; "*" and "?" still make a pattern of the text.
  std::string_view invalid = IsNativeAbsolutePath(pString) ? std::string_view("*?\x7f\t")
                                                           : std::string_view("/*?<>|\"\x7f\t");
  return rest.find_first_of(invalid) == std::string_view::npos;
}

bool TPath::IsNetworkRoot(std::string_view pPath) { return pPath == "\\\\" || pPath == "\\\\*"; }

bool TPath::IsVolumeGUID(std::string_view pPath) { return TextStartsWith(pPath, "\\\\?\\volume{"); }

// Recognises three marks: the device name of a shadow copy, an "@GMT-" anywhere in the path, and a
// place inside a native snapshot tree.
bool TPath::IsShadowCopy(std::string_view pPath) {
  return TextStartsWith(pPath, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy") ||
         pPath.find("@GMT-") != std::string_view::npos || IsInsideSnapshotFolder(pPath);
}

bool TPath::IsUnicodeAPICallPath(std::string_view pPath) { return TPathUtils::IsUnicodeAPICallPath(pPath); }

std::string TPath::GetUnicodeAPICallPath(std::string_view pPath, bool pPathIsCanonic, bool pForce) {
  return TPathUtils::GetUnicodeAPICallPath(pPath, pPathIsCanonic, pForce);
}

std::string TPath::RevertUnicodeAPICallPath(std::string_view pPath) { return TPathUtils::RevertUnicodeAPICallPath(pPath); }

// Returns the root of the path as written, or an empty text when there is none.
// pRemoveTrailingBackslash affects ordinary paths only; a root with the "\\?\" prefix always ends
// in a backslash.
std::string TPath::GetDrive(std::string_view pPathOrFullFileName, bool pRemoveTrailingBackslash) {
  std::string_view path = pPathOrFullFileName;
  if (TPathUtils::IsUnicodeAPICallPath(path)) {
    // The volume's root as written: "\\?\X:\", "\\?\UNC\server\share\", "\\?\Volume{...}\", or
    // a shadow copy's device.
    std::string_view rest = path.substr(4);
    // Counts from the start of rest, so the four characters of the prefix are added again at the
    // end.
    size_t end = std::string_view::npos;
    if (TextStartsWith(rest, "UNC\\")) {
      // In "UNC\srv\share\x" the server ends at 7 and the share at 13, which gives
      // "\\?\UNC\srv\share\". Without a delimiter after the server there is no share and so no
      // root.
      size_t server = rest.find('\\', 4);
      end = server == std::string_view::npos ? server : rest.find('\\', server + 1);
      if (server == std::string_view::npos) return {};
      if (end == std::string_view::npos) end = rest.size();
    } else if (TPathUtils::StartsWithDriveLetter(rest)) {
      end = 2;
    } else if (TextStartsWith(rest, "Volume{") || TextStartsWith(rest, "GLOBALROOT\\Device\\")) {
      // 18 is the length of "GLOBALROOT\Device\", so the search starts in the device's own name
      // and not at a delimiter before it.
      size_t device = TextStartsWith(rest, "Volume{") ? 0 : 18;
      end = rest.find('\\', device);
      if (end == std::string_view::npos) end = rest.size();
    } else {
      return {};
    }
    return std::string(path.substr(0, 4 + end)) + "\\";
  }
  std::string drive = ExtractFileDrive(path);
  if (PathUtilsStartsWithDoubleBackslash(drive))
    while (ContainsWildcards(drive)) {
      // Cuts parts from the end until no wildcard is left: "\\srv\*" becomes "\\srv", while
      // "\\srv*" shrinks to "\", which the next test discards.
      size_t p = drive.rfind('\\');
      drive = p == std::string::npos ? std::string() : drive.substr(0, p);
    }
  if (drive == "\\\\" || drive == "\\" || drive == "\\\\*") return {};
  if (!pRemoveTrailingBackslash && !drive.empty() && !EndsWithPathDelimiter(drive)) drive += GetPathDelimiter(drive);
  return drive;
}

std::string TPath::GetTopmostRootpath(std::string_view pPath, bool pReturnServerPathOnly) {
  TUrlParts url;
  if (ParseUrl(pPath, url)) {
    std::string host = SameText(url.Protocol, "gdrive") ? std::string() : url.Host;
    std::string result = url.Protocol + "://" + host;
    if (url.Port != 0 && !IsDefaultPort(url.Protocol, url.Port)) result += ":" + std::to_string(url.Port);
    return result;
  }
  std::string result;
  char d = GetPathDelimiter(pPath);
  // The plain text search comes first, so IsZipFilePath is asked only about paths that go on below
  // a ".zip".
  if (FindText(pPath, std::string(".zip") + d) != std::string_view::npos && IsZipFilePath(pPath)) {
    result = GetZipFilePath(pPath);
  } else {
    result = ExtractFileDrive(pPath);
    if (!result.empty() && result.back() == ':') result += '\\';
  }
  if (result.empty()) {
    // Skips a leading pair of delimiters, so that the two parts are counted from the server's
    // name.
    size_t start = (pPath.substr(0, 2) == "\\\\" || pPath.substr(0, 2) == "//") ? 2 : 0;
    // Takes the text up to the second delimiter after start: "a/b/c" gives "a/b".
    auto upToSecond = [&](char c) {
      size_t first = pPath.find(c, start);
      size_t second = first == std::string_view::npos ? first : pPath.find(c, first + 1);
      return std::string(pPath.substr(start, second == std::string_view::npos ? std::string_view::npos : second - start));
    };
    if (CountChar(pPath, '/') > start + 1)
      result = upToSecond('/');
    else if (CountChar(pPath, '\\') > start + 1)
      result = upToSecond('\\');
    else
      result = std::string(pPath);
  }
  if (result.size() >= 2 && result[0] == '\\' && result[1] != '\\') result = std::string(pPath.substr(1));
  if (pReturnServerPathOnly) {
    // "\\srv\share" is cut to "\\srv". A "?" in third place marks a prefix and not a server, so
    // such a root stays whole.
    if (PathUtilsStartsWithDoubleBackslash(result) && result.size() > 2 && result[2] != '?') {
      size_t third = result.find('\\', 2);
      if (third != std::string::npos) result.resize(third);
    } else if (!IsRooted(result)) {
      size_t p = result.find('/');
      if (p == std::string::npos) p = result.find('\\');
      if (p != std::string::npos) result.resize(p);
    }
  }
  return result;
}

// Finds the first part of the path that ends in the extension and is not an existing folder. With
// "zip", "/a/x.zip/b.txt" gives "/a/x.zip"; in "/a/x.zipped/y.zip" the first hit is followed by
// "p" and the search goes on to the end.
std::string TPath::GetContainerBasePath(std::string_view pPath, std::string_view pContainerExtension) {
  std::string ext = IncludeLeadingChar(pContainerExtension, '.');
  std::string_view delimiters = DelimitersOf(pPath);
  std::string result;
  std::string_view rest = pPath;
  while (!rest.empty()) {
    size_t matched = 0;
    size_t p = FindText(rest, ext, 0, &matched);
    // Advances by the length that FindText reports for the hit, not by the length of ext.
    size_t take = p == std::string_view::npos ? rest.size() : p + matched;
    result.append(rest.substr(0, take));
    rest.remove_prefix(take);
    // The end of the text is also reached when nothing was found, hence the second look at the
    // ending. The disk is asked last, and a folder merely named like a container is passed over.
    if ((rest.empty() || delimiters.find(rest[0]) != std::string_view::npos) && TextEndsWith(result, ext) &&
        !PathUtilsFolderExists(result))
      return result;
  }
  return {};
}

// Counts the parts below the root: "C:\a\b\" has 2 and "C:\" has 0. The host of a URL does not
// count, but server and share do, so "\\srv\share\a" has 3.
int TPath::GetDepth(std::string_view pPath, char pPathDelimiter) {
  if (IsNetworkRoot(pPath)) return 0;
  std::string path = RevertUnicodeAPICallPath(pPath);
  // Wildcards become ordinary characters, so a pattern counts as a name and GetDrive does not cut
  // it away.
  std::replace(path.begin(), path.end(), '*', '_');
  std::replace(path.begin(), path.end(), '?', '_');
  const std::string d(1, pPathDelimiter);
  bool gdrive = false;
  TUrlParts url;
  if (ParseUrl(path, url)) {
    gdrive = SameText(url.Protocol, "gdrive");
    path = url.Path.substr(0, 1) == d ? url.Path.substr(1) : url.Path;
  } else if (PathUtilsStartsWithDoubleBackslash(path)) {
    path.erase(0, 2);
  } else {
    // Normalises only where it changes the count: for paths that are not rooted, or that hold "."
    // or ".." between delimiters.
    if (!IsRooted(path) || path.find(d + "." + d) != std::string::npos || path.find(d + ".." + d) != std::string::npos)
      path = MakeCanonic(path);
    path = ExtractFullPathWithoutDrive(path);
  }
  if (!path.empty() && path.back() == pPathDelimiter) path.pop_back();
  if (path.empty()) return 0;
  int depth = static_cast<int>(CountChar(path, static_cast<unsigned char>(pPathDelimiter))) + 1;
  return gdrive ? depth - 1 : depth;
}

// Yields at least one part, which is empty for an empty text. "C:\a" gives "C" and "a"; a native
// "/a" starts with an empty part for its root. A URL contributes its host and path, without scheme
// and params.
std::vector<std::string> TPath::SplitPathToFolders(std::string_view pPath) {
  std::string path;
  TUrlParts url;
  bool windows = false;
  if (ParseUrl(pPath, url)) {
    path = url.Host + url.Path;
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
  } else {
    path = RevertUnicodeAPICallPath(pPath);
    windows = TPathUtils::IsWindowsForm(path);
  }
  if (windows) {
    std::replace(path.begin(), path.end(), '\\', '/');
    path.erase(std::remove(path.begin(), path.end(), ':'), path.end());
  }
  for (size_t p; (p = path.find("//")) != std::string::npos;) path.erase(p, 2);
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = path.find('/', start);
    parts.push_back(path.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// Splits at the first part that holds a wildcard: "C:\a*\b\*.txt" gives "C:\" and "a*\b\*.txt". A
// path without wildcards comes back whole, with pWildcardPart empty.
std::string TPath::SplitPathWithWildcards(std::string_view pPath, std::string& pWildcardPart) {
  pWildcardPart.clear();
  if (pPath.substr(0, 3) == "::{" || !HasWildcardOutsidePrefix(pPath)) return std::string(pPath);
  std::string candidate(pPath);
  // candidate always holds a wildcard and is thus never empty, as GetParentFolder demands. The
  // loop ends when the parent holds none; the size test stops it should a parent not get shorter.
  for (;;) {
    std::string parent = GetParentFolder(candidate);
    if (!HasWildcardOutsidePrefix(parent) || parent.size() >= candidate.size()) break;
    candidate = std::move(parent);
  }
  std::string folder = GetParentFolder(candidate);
  // "\\srv*" has no parent folder, so the network root stands in and the pattern is "srv*". A dot
  // in the text rules this out.
  if (folder.empty() && PathUtilsStartsWithDoubleBackslash(pPath) && candidate.find('.') == std::string::npos) folder = "\\\\";
  // The delimiter is taken from the path itself, so that folder and pattern joined give the
  // original text again.
  if (!folder.empty() && !EndsWithPathDelimiter(folder) && folder.size() < pPath.size())
    folder += pPath[folder.size()];
  if (folder.size() <= pPath.size()) pWildcardPart = std::string(pPath.substr(folder.size()));
  return folder;
}

// Makes a text that can serve as a relative path: "C:\a" becomes "C\a", "/usr" becomes "usr" and
// "\\srv\share" becomes "_UNC_\srv\share". The mark keeps server paths apart from drives.
std::string TPath::RemoveDriveIndicatorChar(std::string_view pPath) {
  if (pPath.empty()) return {};
  if (pPath[0] == '/' && (pPath.size() < 2 || pPath[1] != '/')) return std::string(pPath.substr(1));
  if (PathUtilsStartsWithDoubleBackslash(pPath) || pPath[0] == '/') {
    std::string_view rest = pPath.substr(1);
    std::string result = "_UNC_";
    if (rest.empty() || rest[0] != pPath[0]) result += pPath[0];
    return result + std::string(rest);
  }
  // With a delimiter added, a bare "C:" is recognised as rooted too; the character dropped is the
  // colon in second place.
  if (IsRooted(IncludeTrailingDelimiter(pPath))) return std::string(1, pPath[0]) + std::string(pPath.substr(2));
  return std::string(pPath);
}

std::string TPath::GetCurrentDir() { return TPathUtils::GetCurrentDir(); }

std::string TPath::GetCurrentDrive() { return TPathUtils::GetCurrentDrive(); }

// ---- Comparison and containment ----------------------------------------------------------------

bool TPath::Equals(std::string_view pPath1, std::string_view pPath2, bool pMakeCanonic, bool pCheckAllPathConventions) {
  // A closing delimiter makes no difference, but a root keeps its own.
  std::string a = ExcludeTrailingDelimiterKeepRoot(pMakeCanonic ? MakeCanonic(pPath1) : std::string(pPath1));
  std::string b = ExcludeTrailingDelimiterKeepRoot(pMakeCanonic ? MakeCanonic(pPath2) : std::string(pPath2));
  if (!pCheckAllPathConventions) return PathTextEquals(a, b);
  // Agreement in one form is enough. The UNC forms are made only when the local forms differ.
  if (PathTextEquals(ToLocal(a), ToLocal(b))) return true;
  return PathTextEquals(ToUNC(a), ToUNC(b));
}

// Compares regardless of order but with duplicates counted: each element of the second list can be
// matched once, so "a", "a" does not equal "a", "b".
bool TPath::AreEqual(const std::vector<std::string>& pPaths1, const std::vector<std::string>& pPaths2,
                     bool pMakeCanonic, bool pCheckAllPathConventions) {
  if (pPaths1.size() != pPaths2.size()) return false;
  std::vector<bool> matched(pPaths2.size(), false);
  for (const auto& p : pPaths1) {
    bool found = false;
    for (size_t j = 0; j < pPaths2.size() && !found; ++j)
      if (!matched[j] && Equals(p, pPaths2[j], pMakeCanonic, pCheckAllPathConventions)) found = matched[j] = true;
    if (!found) return false;
  }
  return true;
}

bool TPath::IsContainedIn(const std::vector<std::string>& pPaths, std::string_view pPath, bool pMakeCanonic,
                          bool pCheckAllPathConventions) {
  return std::any_of(pPaths.begin(), pPaths.end(), [&](const std::string& p) {
    return Equals(p, pPath, pMakeCanonic, pCheckAllPathConventions);
  });
}

// True when an element is pPath or a folder above it; an element below pPath does not count. Both
// the given spelling and the UNC form are tried.
bool TPath::ContainsRelatedPath(const std::vector<std::string>* pPaths, std::string_view pPath) {
  if (!pPaths) throw EArgumentException("pPaths must be assigned but was not.");
  if (pPath.empty()) throw EArgumentException("pPath must not be empty.");
  std::string unc;
  bool uncMade = false;
  for (const auto& element : *pPaths) {
    if (SamePath(element, pPath) || IsSubPathOf(element, pPath, false)) return true;
    // The UNC form is made at most once, and not at all when the first element already matches.
    if (!uncMade) {
      unc = ToUNC(pPath);
      uncMade = true;
    }
    if (SamePath(element, unc) || IsSubPathOf(element, unc, false)) return true;
  }
  return false;
}

// Relation works both ways here: equal, or either one above the other. Both are canonical by now,
// so IsSubPathOf need not unify them again.
bool TPath::ArePathsRelated(std::string_view pPath1, std::string_view pPath2) {
  std::string a = MakeCanonic(pPath1), b = MakeCanonic(pPath2);
  return Equals(a, b) || IsSubPathOf(a, b, false) || IsSubPathOf(b, a, false);
}

// pPath is the folder and pSubPath the path tested for lying below it. Equal paths and empty ones
// give false.
bool TPath::IsSubPathOf(std::string_view pPath, std::string_view pSubPath, bool pUnifyGivenPaths) {
  if (ExcludeTrailingDelimiterKeepRoot(pPath).empty() || ExcludeTrailingDelimiterKeepRoot(pSubPath).empty())
    return false;
  std::string path(pPath), sub(pSubPath);
  if (pUnifyGivenPaths) {
    // When just one of them is a UNC path, their texts cannot be compared as they are, so both are
    // turned into local form.
    if (PathUtilsStartsWithDoubleBackslash(pPath) != PathUtilsStartsWithDoubleBackslash(pSubPath)) {
      path = ToLocal(pPath);
      sub = ToLocal(pSubPath);
    } else {
      path = MakeCanonic(pPath);
      sub = MakeCanonic(pSubPath);
    }
  }
  std::string base = ExcludeTrailingPathDelimiter(path);
  // The size test must precede the index. The delimiter test keeps "/data2" from counting as below
  // "/data".
  return PathTextStartsWith(sub, base) && !Equals(path, sub) && sub.size() > base.size() &&
         IsDelimiterChar(sub, sub[base.size()]);
}

bool TPath::IsSubPathOf(const std::vector<std::string>& pPaths, std::string_view pSubPath, bool pUnifyGivenPaths) {
  return std::any_of(pPaths.begin(), pPaths.end(),
                     [&](const std::string& p) { return IsSubPathOf(p, pSubPath, pUnifyGivenPaths); });
}

// Finds which of the two contains the other, not a common ancestor: "/a" and "/a/b" give "/a", but
// "/a/b" and "/a/c" give false and an empty pSuperiorPath.
bool TPath::GetSuperiorPath(std::string_view pPath1, std::string_view pPath2, bool pPathsAreFiles,
                            std::string& pSuperiorPath) {
  pSuperiorPath.clear();
  if (pPath1.empty() || pPath2.empty()) return false;
  std::string a(pPath1), b(pPath2);
  if (pPathsAreFiles) {
    a = ExtractFilePath(a);
    b = ExtractFilePath(b);
  }
  if (SamePath(a, b)) {
    pSuperiorPath = a;
    return true;
  }
  // Only the shorter one can be the parent, so a single test is enough.
  const std::string& parent = Utf16Length(a) < Utf16Length(b) ? a : b;
  const std::string& child = &parent == &a ? b : a;
  if (!IsSubPathOf(parent, child, false)) return false;
  pSuperiorPath = parent;
  return true;
}

// Carries the superior path found so far through the list. One unrelated element ends the search
// with false, and pSuperiorPath is written only after the last element, so it stays empty then.
bool TPath::GetSuperiorPath(const std::vector<std::string>& pPaths, bool pPathsAreFiles, std::string& pSuperiorPath) {
  pSuperiorPath.clear();
  if (pPaths.empty()) return false;
  std::string superior = pPathsAreFiles ? ExtractFilePath(pPaths.front()) : pPaths.front();
  for (size_t i = 1; i < pPaths.size(); ++i) {
    // The running value is a folder already; only the element still needs its folder.
    std::string element = pPathsAreFiles ? ExtractFilePath(pPaths[i]) : pPaths[i];
    std::string next;
    if (!GetSuperiorPath(superior, element, false, next)) return false;
    superior = std::move(next);
  }
  pSuperiorPath = std::move(superior);
  return true;
}

bool TPath::InSameFolder(std::string_view pPath1, std::string_view pPath2) {
  // GetParentFolder throws on an empty path, so that case is answered here.
  if (pPath1.empty() || pPath2.empty()) return false;
  return Equals(GetParentFolder(pPath1), GetParentFolder(pPath2), true, false);
}

bool TPath::ShareSameRoot(std::string_view pPath1, std::string_view pPath2) {
  return PathTextEquals(GetDrive(pPath1, false), GetDrive(pPath2, false));
}

bool TPath::ShareSameRoot(const std::vector<std::string>& pPaths) {
  // Also keeps begin() + 1 below valid for an empty list. The others are compared with the first
  // alone.
  if (pPaths.size() <= 1) return true;
  return std::all_of(pPaths.begin() + 1, pPaths.end(),
                     [&](const std::string& p) { return ShareSameRoot(pPaths.front(), p); });
}

// Paths that are not in UNC form are converted first, so a local path can be matched with a share;
// the server names are compared without regard to case.
bool TPath::ServerEquals(std::string_view pUNCPath1, std::string_view pUNCPath2) {
  std::string a = TKivPathList::IsUNCPath(pUNCPath1) ? std::string(pUNCPath1) : ToUNC(pUNCPath1);
  std::string b = TKivPathList::IsUNCPath(pUNCPath2) ? std::string(pUNCPath2) : ToUNC(pUNCPath2);
  return SameText(GetServerName(a), GetServerName(b));
}

// The result starts with pFolder itself, at its first occurrence: "/a/b/c" with "b" gives "b/c".
// The search is exact in case and knows no name boundaries; without a hit the whole path is
// returned.
void TPath::GetSubPath(std::string_view pFullPath, std::string_view pFolder, std::string& lRelPathFolder) {
  size_t p = pFullPath.find(pFolder);
  lRelPathFolder = std::string(p == std::string_view::npos ? pFullPath : pFullPath.substr(p));
}

} // namespace kiv
