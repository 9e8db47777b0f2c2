// Brings every path the program receives into one form before it is compared, stored or handed
// to the file system.
//
// Two forms of path exist side by side. Local paths are native POSIX paths: "/" delimited and
// compared exactly. Windows paths (saved scans from Windows, network notation) are recognised as
// text: a drive letter ("C:..."), a UNC path or long-path prefix (starting with "\"), a volume
// GUID path, or a relative path that holds "\" but no "/". A rule written for "\" uses the
// delimiter of the path's own form; operations that add a delimiter add that one.
//
// Lengths (the 260-character limit, the long-path threshold of 248) count UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

class TPathUtils {
public:
  static constexpr size_t MaxPath = 260;
  static constexpr size_t LongPathThreshold = 248;

  // True for the Windows form described above.
  static bool IsWindowsForm(std::string_view pPath);
  // "\" for the Windows form, "/" otherwise.
  static char PathDelimiterOf(std::string_view pPath);

  // Joins a base and a relative path. Raises EArgumentException when both are empty. A rooted
  // relative part replaces the base, and ".." may climb above it: use CombineContained for
  // names that come from outside.
  static std::string Combine(std::string_view pBasePath, std::string_view pRelativePath);
  // Joins like Combine but never leaves pBasePath: a leading delimiter of the relative part is
  // dropped, and a relative part that is rooted (drive, UNC, URL) or whose ".." parts climb
  // above the base raises EInvalidArgumentValue. "." and ".." inside the part are resolved.
  static std::string CombineContained(std::string_view pBasePath, std::string_view pRelativePath);

  // Without one trailing delimiter; roots are not protected ("C:\" -> "C:", "/" -> "").
  static std::string ExcludeTrailingPathDelimiter(std::string_view pPath);
  static std::string GetCurrentDir();
  // "/" for a POSIX current directory; a drive with its colon, or "\\server\share".
  static std::string GetCurrentDrive();
  // The parsing name of the computer folder when pPath starts with it (ignoring case), else "".
  static std::string GetSpecialFolderRoot(std::string_view pPath);

  // The long-path form of a Windows path ("\\?\C:\..." or "\\?\UNC\server\share..."). Paths of
  // at most 247 units come back unchanged unless pForce. POSIX paths need no prefix: they come
  // back canonical (unless pPathIsCanonic) without one.
  static std::string GetUnicodeAPICallPath(std::string_view pPath, bool pPathIsCanonic = false, bool pForce = false);
  static std::string RevertUnicodeAPICallPath(std::string_view pPath);
  static bool IsUnicodeAPICallPath(std::string_view pPath);

  // True when pIndex (0-based) lies within the path and is a delimiter of the path's form
  // ("\" or "/" for the Windows form, "/" for POSIX paths).
  static bool IsPathDelimiter(std::string_view pPath, size_t pIndex);
  // Symbolic link or mount point (attribute 0x400); false when the entry cannot be read.
  static bool IsReparsePoint(std::string_view pPath);
  // True when the entry's attributes contain any bit of pFileAttribute.
  static bool HasFileAttribute(std::string_view pPath, uint32_t pFileAttribute);

  static bool IsRooted(std::string_view pPath);
  static bool IsURL(std::string_view pUrl);
  static bool StartsWithDriveLetter(std::string_view pPath);
  static bool IsValidIPv4(std::string_view pAddress);
  static bool IsValidIPv6(std::string_view pAddress);
  static bool IsValidIP(std::string_view pAddress);

  static std::string MakeCanonic(std::string_view pPath);
  // "." and ".." resolved by splitting at pPathDelimiter; see the implementation for the rules.
  static std::string RemoveRelativeParts(std::string_view pPath, char pPathDelimiter);
  // The same with root protection for paths below 260 units (and always for POSIX paths).
  static std::string RemoveRelativeParts(std::string_view pPath);

  // The form in which two paths are compared.
  static std::string UnifyPath(std::string_view pPath);
  // Equality of unified paths: exact for POSIX paths, ignoring case for the Windows form.
  static bool SameUnifiedPath(std::string_view pFirst, std::string_view pSecond);

  // The host part appended to an IPv6 literal written as a UNC host name.
  static constexpr std::string_view IPv6LiteralDomain = ".ipv6-literal.net";
};

} // namespace kiv
