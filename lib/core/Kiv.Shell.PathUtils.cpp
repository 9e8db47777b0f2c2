/*
 * Classifies, joins, resolves and compares path text in two forms, Windows and POSIX.
 * IsWindowsForm decides the form, and the other rules take their delimiter and their case handling
 * from that answer. MakeCanonic is the longest route: it joins a relative path to the current
 * directory through Combine, resolves "." and ".." through RemoveRelativeParts, then tidies
 * delimiters. UnifyPath and SameUnifiedPath work on the text as given, so callers that need dots
 * resolved must run MakeCanonic first.
 */
#include "lib/core/Kiv.Shell.PathUtils.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.IPAddress.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kiv {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

bool StartsWithDoubleBackslash(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

bool IsVolumeGUIDPath(std::string_view p) {
  // "Volume{" fills indexes 0 to 6 and the 36 characters of a GUID fill 7 to 42, which puts the
  // closing brace at 43. The characters between the braces are not checked.
  if (p.rfind("Volume{", 0) != 0 || p.size() < 44 || p[43] != '}') return false;
  bool trailing = p.back() == '\\' || p.back() == '/';
  return p.size() + (trailing ? 0 : 1) > 44;
}

// Empty items are kept so that Join gives back the same text: "a//b" becomes "a", "", "b", and
// "a/" ends with an empty item that preserves the trailing delimiter. Empty text yields one empty
// item.
std::vector<std::string> SplitKeepEmpty(std::string_view p, char d) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t pos = p.find(d, start);
    if (pos == std::string_view::npos) {
      items.emplace_back(p.substr(start));
      return items;
    }
    items.emplace_back(p.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string Join(const std::vector<std::string>& items, char d) {
  std::string r;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) r += d;
    r += items[i];
  }
  return r;
}

// The part of a path that ".." never climbs above: "\\?\UNC\", "\\?\X:\", "\\?\", "\\",
// "X:\", "X:", "\" or "/".
size_t RootLength(std::string_view p, bool windows) {
  if (!windows) return (!p.empty() && p[0] == '/') ? 1 : 0;
  if (TPathUtils::IsUnicodeAPICallPath(p)) {
    std::string_view rest = p.substr(4);
    // The four characters of "\\?\" plus the four of "UNC\" make 8. This must be tested before the
    // plain prefix, which would count 4 and let ".." remove "UNC".
    if (rest.size() >= 4 && SameText(rest.substr(0, 4), "UNC\\")) return 8;
    if (TPathUtils::StartsWithDriveLetter(rest)) return rest.size() >= 3 && rest[2] == '\\' ? 7 : 6;
    return 4;
  }
  // Server and share names lie outside this root, so ".." can remove them.
  if (StartsWithDoubleBackslash(p)) return 2;
  if (TPathUtils::StartsWithDriveLetter(p)) return p.size() >= 3 && p[2] == '\\' ? 3 : 2;
  if (!p.empty() && p[0] == '\\') return 1;
  return 0;
}

// "." and ".." resolved below the root, as the platform's canonicalisation does.
std::string Canonicalize(std::string_view p, bool windows) {
  char d = windows ? '\\' : '/';
  size_t root = RootLength(p, windows);
  // Most paths have no "." or ".." part and stay as they are: splitting a deep path into its parts
  // for every folder a scan opens would cost as much as the path is deep.
  bool relativePart = false;
  // The bound includes p.size() so that the part after the last delimiter is examined too; start
  // then becomes size + 1 and ends the loop.
  for (size_t start = root; start <= p.size() && !relativePart;) {
    size_t end = p.find(d, start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view item = p.substr(start, end - start);
    relativePart = item == "." || item == "..";
    start = end + 1;
  }
  if (!relativePart) return std::string(p);
  std::vector<std::string> out;
  std::vector<std::string> items = SplitKeepEmpty(p.substr(root), d);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    if (item == ".") continue;
    if (item == "..") {
      // A ".." with nothing left to remove is dropped, which holds the path at its root:
      // "/a/../../b" becomes "/b".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(item);
  }
  std::string result = std::string(p.substr(0, root)) + Join(out, d);
  // "C:\a\.." keeps its root delimiter, "/a/.." becomes "/".
  if (result.empty() && root == 0 && !p.empty()) return {};
  return result;
}

// One leading delimiter (not two) removed.
std::string_view DropSingleLeadingDelimiter(std::string_view p, char d) {
  if (!p.empty() && p[0] == d && (p.size() < 2 || p[1] != d)) return p.substr(1);
  return p;
}

// An empty base gets no delimiter, so the result stays relative. With "\" as delimiter, a base
// ending in "/" also counts as already delimited.
std::string JoinWithDelimiter(std::string_view base, std::string_view rel, char d) {
  std::string r(base);
  if (!r.empty() && r.back() != d && !(d == '\\' && r.back() == '/')) r += d;
  r += rel;
  return r;
}

} // namespace

bool TPathUtils::StartsWithDriveLetter(std::string_view pPath) {
  return pPath.size() >= 2 && pPath[1] == ':' && IsAsciiLetter(pPath[0]);
}

// The first three tests look at the start of the text; the last one judges relative paths. "a\b"
// is Windows form, while "a\b/c" and a bare "name" are POSIX, where "\" is an ordinary character.
bool TPathUtils::IsWindowsForm(std::string_view pPath) {
  if (StartsWithDriveLetter(pPath) || (!pPath.empty() && pPath[0] == '\\') || IsVolumeGUIDPath(pPath))
    return true;
  return pPath.find('\\') != std::string_view::npos && pPath.find('/') == std::string_view::npos;
}

char TPathUtils::PathDelimiterOf(std::string_view pPath) { return IsWindowsForm(pPath) ? '\\' : '/'; }

bool TPathUtils::IsURL(std::string_view pUrl) {
  if (Utf16LengthUpTo(pUrl, 4) <= 3 || pUrl[1] == ':') return false;
  // Accepted ahead of the general rule, which rejects a backslash right after the colon.
  if (TextStartsWith(pUrl, "file:\\")) return true;
  size_t i = 0;
  while (i < pUrl.size() && IsAsciiAlnum(pUrl[i])) ++i;
  // The scheme needs at least two letters or digits and something after its colon. Slashes are not
  // required: "ab:c" passes, with i = 2 and "c" as the character checked.
  if (i < 2 || i + 1 >= pUrl.size() || pUrl[i] != ':') return false;
  static constexpr std::string_view forbidden = "\\{}|^~[]`<>#%\"";
  return forbidden.find(pUrl[i + 1]) == std::string_view::npos;
}

bool TPathUtils::IsRooted(std::string_view pPath) {
  if (pPath.empty()) return false;
  if (IsURL(pPath) || StartsWithDoubleBackslash(pPath) || IsVolumeGUIDPath(pPath)) return true;
  // A drive letter with its delimiter is at least three characters long, so "C:" counts too.
  if (StartsWithDriveLetter(pPath)) return true;
  // A single leading "\" is not rooted, because it lacks a drive; MakeCanonic joins such a path to
  // the current drive.
  return pPath[0] == '/';
}

bool TPathUtils::IsUnicodeAPICallPath(std::string_view pPath) {
  return pPath.size() > 3 && pPath.substr(0, 4) == "\\\\?\\";
}

bool TPathUtils::IsPathDelimiter(std::string_view pPath, size_t pIndex) {
  if (pIndex >= pPath.size()) return false;
  return pPath[pIndex] == '/' || (pPath[pIndex] == '\\' && IsWindowsForm(pPath));
}

bool TPathUtils::IsValidIPv4(std::string_view pAddress) { return IsValidIPv4Address(pAddress); }
bool TPathUtils::IsValidIPv6(std::string_view pAddress) { return IsValidIPv6Address(pAddress); }
bool TPathUtils::IsValidIP(std::string_view pAddress) { return IsValidIPAddress(pAddress); }

std::string TPathUtils::Combine(std::string_view pBasePath, std::string_view pRelativePath) {
  if (pBasePath.empty() && pRelativePath.empty())
    throw EArgumentException("Both parameters (BasePath and RelativePath) are empty.");
  bool windows = IsWindowsForm(pBasePath.empty() ? pRelativePath : pBasePath);
  char d = windows ? '\\' : '/';

  // Dots are resolved just for a rooted base within the length limit. Otherwise the parts are
  // joined as text further down and ".." stays in the result.
  bool joinAndResolve = false;
  if (!pBasePath.empty() && IsRooted(pBasePath)) {
    // POSIX paths have no length limit; Windows paths follow the platform's 260 units.
    joinAndResolve = !windows || Utf16Length(pBasePath) + Utf16Length(pRelativePath) < MaxPath;
  }
  if (joinAndResolve) {
    std::string_view rel = DropSingleLeadingDelimiter(pRelativePath, d);
    std::string joined;
    // One leading delimiter was dropped above, so "/a" with "/b" gives "/a/b", while "//b" keeps
    // both, still counts as rooted and replaces the base. The joined text is resolved afterwards:
    // "/a/b" with "../c" gives "/a/c".
    if (!rel.empty() && (IsRooted(rel) && (windows || rel[0] != '/' || rel.size() > 1)))
      joined = std::string(rel);
    else
      joined = rel.empty() ? std::string(pBasePath) : JoinWithDelimiter(pBasePath, rel, d);
    std::string result = RemoveRelativeParts(joined);
    // A rooted relative part may have replaced the prefixed base, so the prefix is put back. It is
    // forced because the result may be short, and the path is passed as canonic because its dots
    // are already resolved.
    if (IsUnicodeAPICallPath(pBasePath)) result = GetUnicodeAPICallPath(result, true, true);
    return result;
  }
  if (pRelativePath.empty()) return std::string(pBasePath);
  if (pBasePath.empty() || IsRooted(pRelativePath)) return std::string(pRelativePath);

  std::string_view rel = pRelativePath;
  // A leading "./" (or ".\") and then one further delimiter are removed, so "docs" with "./a.txt"
  // gives "docs/a.txt".
  if (rel.size() >= 2 && rel[0] == '.' && rel[1] == d) rel.remove_prefix(2);
  if (!rel.empty() && rel[0] == d) rel.remove_prefix(1);
  if (!pBasePath.empty() && pBasePath.back() == d) return std::string(pBasePath) + std::string(rel);
  return std::string(pBasePath) + d + std::string(rel);
}

// Builds the relative part from a stack of names before it touches the base. The base is copied as
// it stands, including dots it may hold; an empty base counts as POSIX.
std::string TPathUtils::CombineContained(std::string_view pBasePath, std::string_view pRelativePath) {
  if (pBasePath.empty() && pRelativePath.empty())
    throw EArgumentException("Both parameters (BasePath and RelativePath) are empty.");
  if (StartsWithDriveLetter(pRelativePath) || StartsWithDoubleBackslash(pRelativePath) || IsURL(pRelativePath) ||
      IsVolumeGUIDPath(pRelativePath))
    throw EInvalidArgumentValue("pRelativePath", pRelativePath, "The path is not relative.");
  bool windows = IsWindowsForm(pBasePath);
  char d = windows ? '\\' : '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // Under a POSIX base "\" belongs to the name, so "a\..\b" is one part and climbs nowhere. Under
  // a Windows base both characters split.
  auto isDelimiter = [&](char c) { return c == '/' || (windows && c == '\\'); };
  for (size_t i = 0; i <= pRelativePath.size(); ++i) {
    if (i < pRelativePath.size() && !isDelimiter(pRelativePath[i])) continue;
    std::string part(pRelativePath.substr(start, i - start));
    start = i + 1;
    // Skipping empty parts removes leading delimiters and merges doubled ones: "/a//b/../c"
    // reduces to "a/c".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The depth is checked at each "..", so "a/../../b" raises although its last part would lead
      // down again.
      if (parts.empty())
        throw EInvalidArgumentValue("pRelativePath", pRelativePath, "The path leaves its base folder.");
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string rel = Join(parts, d);
  if (rel.empty()) return std::string(pBasePath);
  if (pBasePath.empty()) return rel;
  return JoinWithDelimiter(pBasePath, rel, d);
}

std::string TPathUtils::ExcludeTrailingPathDelimiter(std::string_view pPath) {
  if (!pPath.empty() && IsPathDelimiter(pPath, pPath.size() - 1)) return std::string(pPath.substr(0, pPath.size() - 1));
  return std::string(pPath);
}

std::string TPathUtils::GetCurrentDir() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    // The buffer doubles from 4096 bytes while getcwd reports it too small; the last attempt uses
    // 2 MiB. Other errors give an empty string at once.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string TPathUtils::GetCurrentDrive() {
  std::string dir = GetCurrentDir();
  std::string drive = ExtractFileDrive(dir);
  return drive.empty() ? std::string("/") : drive;
}

std::string TPathUtils::GetSpecialFolderRoot(std::string_view pPath) {
  std::string name = GetComputerFolderParsingName();
  // The stored name is returned rather than the spelling in pPath. Until a name has been set, no
  // path matches.
  if (!name.empty() && TextStartsWith(pPath, name)) return name;
  return {};
}

std::string TPathUtils::GetUnicodeAPICallPath(std::string_view pPath, bool pPathIsCanonic, bool pForce) {
  // The threshold applies to the text as passed in, before MakeCanonic can lengthen a relative
  // path.
  if (!pForce && Utf16Length(pPath) < LongPathThreshold) return std::string(pPath);
  std::string canonic = pPathIsCanonic ? std::string(pPath) : MakeCanonic(pPath);
  if (!IsWindowsForm(canonic)) return canonic;
  if (canonic.size() >= 4 && StartsWithDoubleBackslash(canonic)) {
    if (canonic[2] == '?' && canonic[3] == '\\') return canonic;
    // The two leading backslashes give way to the prefix: "\\srv\share" becomes
    // "\\?\UNC\srv\share".
    return "\\\\?\\UNC\\" + canonic.substr(2);
  }
  return "\\\\?\\" + canonic;
}

std::string TPathUtils::RevertUnicodeAPICallPath(std::string_view pPath) {
  if (!IsUnicodeAPICallPath(pPath)) return std::string(pPath);
  // Tested before the general case, which would cut four characters and leave "UNC\srv\share".
  if (pPath.size() >= 8 && SameText(pPath.substr(0, 8), "\\\\?\\UNC\\")) return "\\\\" + std::string(pPath.substr(8));
  return std::string(pPath.substr(4));
}

bool TPathUtils::IsReparsePoint(std::string_view pPath) {
  if (pPath.empty() || IsWindowsForm(pPath)) return false;
  uint32_t attributes = 0;
  // With a trailing slash, POSIX lookup follows a symbolic link to its target, so the slash must
  // go before the attributes are read. "/" becomes empty by this and is restored.
  std::string path = ExcludeTrailingPathDelimiter(pPath);
  if (path.empty()) path = "/";
  return GetFileAttributesOf(path, attributes) && HasReparsePointAttribute(attributes);
}

bool TPathUtils::HasFileAttribute(std::string_view pPath, uint32_t pFileAttribute) {
  uint32_t attributes = 0;
  return !pPath.empty() && GetFileAttributesOf(pPath, attributes) && (attributes & pFileAttribute) != 0;
}

std::string TPathUtils::RemoveRelativeParts(std::string_view pPath, char pPathDelimiter) {
  std::vector<std::string> out;
  for (auto& item : SplitKeepEmpty(pPath, pPathDelimiter)) {
    if (item == ".") continue;
    if (item == "..") {
      if (out.empty()) continue;
      // A leading drive is kept: "C:\a\..\..\b" loses "a", ignores the second ".." and becomes
      // "C:\b".
      if (out.size() == 1 && out[0].size() == 2 && out[0][1] == ':') continue;
      out.pop_back();
      continue;
    }
    out.push_back(std::move(item));
  }
  std::string result = Join(out, pPathDelimiter);
  // A result without a root gains a leading delimiter: "a/../b" split at "/" reduces to "b" and is
  // returned as "/b".
  if (!IsRooted(result)) {
    if (result.size() == 2 && result[1] == ':') result += pPathDelimiter;
    else if (!result.empty() && result[0] != pPathDelimiter) result.insert(result.begin(), pPathDelimiter);
  }
  return result;
}

std::string TPathUtils::RemoveRelativeParts(std::string_view pPath) {
  bool windows = IsWindowsForm(pPath);
  // This variant guards just a leading drive, whereas Canonicalize protects the longer roots that
  // RootLength knows.
  if (windows && Utf16Length(pPath) >= MaxPath) return RemoveRelativeParts(pPath, '\\');
  return Canonicalize(pPath, windows);
}

std::string TPathUtils::MakeCanonic(std::string_view pPath) {
  // Returned untouched, since the collapsing below would turn "://" into ":/".
  if (IsURL(pPath)) return std::string(pPath);
  std::string path(pPath);
  // "C:foo" is read as "C:\foo", not as relative to a current directory on that drive. "C:" alone
  // stays as it is.
  if (Utf16Length(path) > 2 && StartsWithDriveLetter(path) && !IsPathDelimiter(path, 2)) path.insert(2, "\\");
  // Short 8.3 names do not exist here, so "~" needs no expansion.
  bool windows = IsWindowsForm(path);
  char d = windows ? '\\' : '/';
  if (IsRooted(path) || !GetSpecialFolderRoot(path).empty()) {
    path = RemoveRelativeParts(path);
  } else {
    bool rootRelative = !path.empty() && path[0] == d && (path.size() < 2 || path[1] != d);
    path = RemoveRelativeParts(Combine(rootRelative ? GetCurrentDrive() : GetCurrentDir(), path));
    // Joining can change the form, so it is determined again: "a\b" is Windows form, but joined to
    // "/home" it becomes the POSIX path "/home/a\b".
    windows = IsWindowsForm(path);
    d = windows ? '\\' : '/';
  }

  std::string twice(2, d);
  if (path.find(twice) != std::string::npos) {
    std::string collapsed;
    for (char c : path)
      if (!(c == d && !collapsed.empty() && collapsed.back() == d)) collapsed += c;
    // The UNC prefix keeps its two backslashes; POSIX paths have no such prefix.
    if (windows && !collapsed.empty() && collapsed[0] == '\\') collapsed.insert(collapsed.begin(), '\\');
    path = std::move(collapsed);
    if (windows && StartsWithDoubleBackslash(path)) {
      // A UNC path starts with a doubled delimiter, so it reaches this step even when nothing else
      // was doubled. Colons cannot stand in a UNC host name: "\\fe80::1\s" becomes
      // "\\fe80--1.ipv6-literal.net\s".
      size_t end = path.find('\\', 2);
      std::string host = path.substr(2, end == std::string::npos ? std::string::npos : end - 2);
      if (IsValidIPv6Address(host)) {
        std::string literal = host;
        for (char& c : literal)
          if (c == ':') c = '-';
        literal += IPv6LiteralDomain;
        path.replace(2, host.size(), literal);
      }
    }
  }
  // The mask is cut but its delimiter stays: "C:\a\*" becomes "C:\a\". The path "\\*" is exempt
  // and keeps its star.
  if (path.size() >= 2 && path[path.size() - 1] == '*' && path[path.size() - 2] == d && path != "\\\\*")
    path.pop_back();
  return path;
}

std::string TPathUtils::UnifyPath(std::string_view pPath) {
  if (pPath == "\\\\*") return std::string(pPath);
  if (TextEndsWith(Trim(pPath), "://")) return std::string(pPath);
  if (IsRootDirectory(pPath)) {
    // "C:" and "C:\" both become "C:\", so they compare equal.
    if (StartsWithDriveLetter(pPath)) return std::string(pPath.substr(0, 2)) + "\\";
    // The file-system root stays "/" rather than becoming empty.
    if (!IsWindowsForm(pPath)) return "/";
  }
  return ExcludeTrailingPathDelimiter(pPath);
}

bool TPathUtils::SameUnifiedPath(std::string_view pFirst, std::string_view pSecond) {
  std::string a = UnifyPath(pFirst), b = UnifyPath(pSecond);
  // Case is ignored when both paths have the Windows form; a mixed pair is compared exactly.
  if (IsWindowsForm(a) && IsWindowsForm(b)) return SameText(a, b);
  return a == b;
}

} // namespace kiv
