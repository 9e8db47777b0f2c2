// Path text: parts, parents, names and extensions, joining, the forms a path can take, roots,
// depth, wildcard parts, and the comparison and containment of paths.
//
// Local paths are native POSIX paths: "/" delimited, "/" alone is the root of the local file
// system, and they compare exactly. The Windows forms (drive "X:\", UNC "\\server\share",
// long-path "\\?\", volume GUID, shadow copy) and URLs are text and compare ignoring case. A rule
// written for "\" uses the delimiter of the path's own form, so "\" is an ordinary character in a
// native path. Indexes are 0-based. Nothing here touches the file system unless stated.
#pragma once

#include "lib/io/Kiv.IO.MountTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

enum class TKivShellFolder : uint8_t;

class TPath {
public:
  TPath() = delete;

  // ---- Delimiters ----
  static bool IsPathDelimiter(std::string_view pPath, size_t pIndex);
  static bool EndsWithPathDelimiter(std::string_view pPath);
  static bool ContainsPathDelimiter(std::string_view pPath);
  // "\" for the Windows form, "/" otherwise.
  static char GetPathDelimiter(std::string_view pPath);
  // Exactly one trailing delimiter removed (roots are not protected).
  static std::string ExcludeTrailingPathDelimiter(std::string_view pPath);

  // ---- Parts ----
  // The last part; empty for a drive root, "/" and a UNC server.
  static std::string ExtractFileName(std::string_view pFilePath);
  // The folder of a file path without trailing delimiter ("X:" for "X:\f", "/" for "/f").
  // EInvalidArgumentValue for a root, a UNC server and a text that ends with a delimiter.
  static std::string ExtractFilePath(std::string_view pFilePath);
  // Empty for a root and a bare name; "scheme://" for "scheme://host". EInvalidArgumentValue for
  // the empty text.
  static std::string GetParentFolder(std::string_view pPath);
  static std::string GetParentFolderName(std::string_view pFullpath);
  // Appends the non-empty parts of the parent folder.
  static void GetAllParentFolderNames(std::string_view pFullPath, std::vector<std::string>& pParents);
  // The nearest ancestor whose attributes hold every bit of the mask (read from the file system);
  // empty when none does.
  static std::string GetParentFolderWithAttribute(std::string_view pPath, uint32_t pAttributeMask);
  // EInvalidArgumentValue when the path has no delimiter.
  static std::string ReplaceLastPart(std::string_view pPath, std::string_view pNewName);

  // ---- Extensions (compared ignoring case) ----
  // With its dot; empty when longer than pMaxExtensionsLength + 1 (a limit of 0 means none).
  static std::string ExtractFileExtension(std::string_view pFileName, int pMaxExtensionsLength = 0);
  static std::string RemoveFileExtension(std::string_view pFilePath, std::string_view pExtension);
  static std::string RemoveFileExtension(std::string_view pFilePath);
  static std::string EnsureFileExtension(std::string_view pFilePath, std::string_view pExtension);
  static std::string ReplaceFileExtension(std::string_view pFilePath, std::string_view pExtension);
  static std::string ExtractFullPathWithoutExtension(std::string_view pPath);
  static std::string AddFileNameInFix(std::string_view pFileName, std::string_view pInFix);

  // ---- Roots and joining ----
  // The path below its drive, share or file-system root.
  static std::string ExtractFullPathWithoutDrive(std::string_view pFileName);
  // The old root exchanged for the new one when the path lies in it (at a delimiter); otherwise
  // the path unchanged.
  static std::string ReplaceRootDirectory(std::string_view pFullPath, std::string_view pOldRootDir,
                                          std::string_view pNewRootDir);
  static std::string Combine(std::string_view pBasePath, std::string_view pRelativePath);
  // EArgumentException "Array must not be empty." for no parts.
  static std::string Combine(const std::vector<std::string>& pPaths);
  static std::string RemoveRelativeParts(std::string_view pPath);
  static std::string RemoveRelativeParts(std::string_view pPath, char pPathDelimiter);
  // URLs keep their text except for "." and ".." in their path.
  static std::string MakeCanonic(std::string_view pPath);
  // The rest of the full path below the base. EInvalidArgumentValue unless the base is a parent
  // of the full path (followed by a delimiter or the end).
  static std::string MakeRelative(std::string_view pFullPath, std::string_view pBasePath);

  // ---- Forms ----
  static bool IsRooted(std::string_view pPath);
  // Rooted, none of * ? < > | " DEL TAB (nor "/" outside native paths), not the network root and
  // not a UNC server.
  static bool IsPath(std::string_view pString);
  // "\\" or "\\*".
  static bool IsNetworkRoot(std::string_view pPath);
  static bool IsVolumeGUID(std::string_view pPath);
  // A Windows shadow copy, an "@GMT-" snapshot of a share, or a path inside a snapshot folder
  // (".zfs/snapshot/<name>", ".snapshots/<number>/snapshot").
  static bool IsShadowCopy(std::string_view pPath);
  static bool IsUnicodeAPICallPath(std::string_view pPath);
  static std::string GetUnicodeAPICallPath(std::string_view pPath, bool pPathIsCanonic = false, bool pForce = false);
  static std::string RevertUnicodeAPICallPath(std::string_view pPath);

  // The drive ("X:\"), share ("\\server\share\") or file-system root ("/"); the root of a
  // long-path form as written ("\\?\X:\"). Empty when there is none.
  static std::string GetDrive(std::string_view pPathOrFullFileName, bool pRemoveTrailingBackslash = false);
  // Where a scan of the path starts: URL host, ZIP file (checked on disk), drive, share or server.
  static std::string GetTopmostRootpath(std::string_view pPath, bool pReturnServerPathOnly = false);
  // The path of the container file inside the path ("/a/b.zip" for "/a/b.zip/c"); an existing
  // folder named like a container is passed over. Empty when there is none.
  static std::string GetContainerBasePath(std::string_view pPath, std::string_view pContainerExtension);
  static int GetDepth(std::string_view pPath, char pPathDelimiter);
  static std::vector<std::string> SplitPathToFolders(std::string_view pPath);
  // The folder before the first part with a wildcard (with its delimiter) and that rest.
  static std::string SplitPathWithWildcards(std::string_view pPath, std::string& pWildcardPart);
  // "X:\a" -> "X\a", "\\srv\sh" -> "_UNC_\srv\sh", "/home/a" -> "home/a".
  static std::string RemoveDriveIndicatorChar(std::string_view pPath);
  static std::string GetCurrentDir();
  static std::string GetCurrentDrive();

  // ---- Comparison and containment ----
  // One trailing delimiter ignored; with pMakeCanonic both made canonical first; with
  // pCheckAllPathConventions their local and UNC forms are compared too.
  static bool Equals(std::string_view pPath1, std::string_view pPath2, bool pMakeCanonic = false,
                     bool pCheckAllPathConventions = false);
  // Same number of elements, each matched by its own element of the other array.
  static bool AreEqual(const std::vector<std::string>& pPaths1, const std::vector<std::string>& pPaths2,
                       bool pMakeCanonic = false, bool pCheckAllPathConventions = false);
  static bool IsContainedIn(const std::vector<std::string>& pPaths, std::string_view pPath, bool pMakeCanonic = false,
                            bool pCheckAllPathConventions = false);
  // An element is the path or lies above it. EArgumentException for a missing list or path.
  static bool ContainsRelatedPath(const std::vector<std::string>* pPaths, std::string_view pPath);
  static bool ArePathsRelated(std::string_view pPath1, std::string_view pPath2);
  // pSubPath lies strictly below pPath: a delimiter must follow the prefix.
  static bool IsSubPathOf(std::string_view pPath, std::string_view pSubPath, bool pUnifyGivenPaths = false);
  static bool IsSubPathOf(const std::vector<std::string>& pPaths, std::string_view pSubPath,
                          bool pUnifyGivenPaths = false);
  // The one of the two that holds the other (their folders with pPathsAreFiles).
  static bool GetSuperiorPath(std::string_view pPath1, std::string_view pPath2, bool pPathsAreFiles,
                              std::string& pSuperiorPath);
  static bool GetSuperiorPath(const std::vector<std::string>& pPaths, bool pPathsAreFiles, std::string& pSuperiorPath);
  static bool InSameFolder(std::string_view pPath1, std::string_view pPath2);
  static bool ShareSameRoot(std::string_view pPath1, std::string_view pPath2);
  static bool ShareSameRoot(const std::vector<std::string>& pPaths);
  static bool ServerEquals(std::string_view pUNCPath1, std::string_view pUNCPath2);
  // The tail of the full path from the first occurrence of the folder text (exact); the whole
  // path when it does not occur.
  static void GetSubPath(std::string_view pFullPath, std::string_view pFolder, std::string& lRelPathFolder);

  // ---- Special folders, application folders and file names ----

  // A leading special folder (the longest, ending at a delimiter or the end of the path) written
  // as its placeholder "%SF_<name>%"; and every placeholder replaced by its folder again.
  static std::string NormalizeSpecialFolder(std::string_view pPath);
  static std::string ExpandSpecialFolder(std::string_view pPath);
  // "<application data>/Kiv Software/<name or the application's title>/"; the common folder with
  // pAllUserPath. EOSError when the special folder has no path.
  static std::string GetAppDataPath(std::string_view pAppName, bool pAllUserPath, bool pForceDirectory);
  // The per-user folder of the running application, kept until InvalidateCommonAppDataPath.
  static std::string GetAppDataPath();
  static void InvalidateCommonAppDataPath();
  // The product's folder below a special folder ("APPLICATION.TITLE" stands for the product).
  static std::string GetProductPathForSpecialFolder(TKivShellFolder pFolder, std::string_view pAppName, bool pForceDirectories);
  static std::string GetExecutingModuleDir();
  // "<stem>_yyyy-MM-dd_hh-nn-ss<extensions>", placeholders expanded, its folder created.
  static std::string FileNameWithDate(std::string_view pFileName);
  // The name when nothing of that name exists in the folder, else "<stem> (n)<ext>" with the
  // first free n.
  static std::string GetUniqueFileName(std::string_view pFileName, std::string_view pFilePath);
  static std::string GetUniqueFileName(std::string_view pFullFileName);
  static std::string GetValidFileName(std::string_view pFileName, char pNewChar = '_', bool pDos8_3 = false,
                                      std::string_view pAdditionalInvalidChars = {});
  // pNewChar 0 drops forbidden characters.
  static std::string GetValidDirectoryPath(std::string_view pFolderPath, char pNewChar = '_');
  static std::string GetValidFilePath(std::string_view pFilepath, char pNewChar = '_');
  // The folders of the operating system (/bin, /boot, /dev, /etc, /lib*, /proc, /run, /sbin, /sys,
  // /usr, /var/lib and what lies below them; for Windows-form paths those the environment
  // names), except temporary folders and ".old" and ".tmp" entries.
  static bool IsSystemCriticalFolder(std::string_view pPath);
  static bool IsSystemVolumeInformationFolder(std::string_view pPath);
  // The Windows recycle bin and the freedesktop trash folders.
  static bool IsRecycleBinFolder(std::string_view pPath);
  static std::string ResolveShortCut(std::string_view pPath);
  // At most pLength characters for display, middle folders cut first.
  static std::string ShortenPath(std::string_view pPath, int pLength, std::string_view pReplacement = "\u2026");

  // ---- Network forms ----
  //
  // A network drive here is a mount of an SMB share (types cifs, smb3, smbfs): a native path on
  // it has the UNC form "\\server\share\rest" its mount source names. A share of this computer is
  // a Samba share (smb.conf or a user share) whose local folder is known. Both are kept in one
  // process-wide cache for an hour.

  // The UNC form of a native path on an SMB mount, or of a folder this computer shares (exactly
  // that folder: a path below it keeps its local form unless its mount is a share). UNC paths,
  // "\\" and URLs are returned as they are.
  static std::string ToUNC(std::string_view pPath, bool pRetunEmptyStringIfFails = false,
                           bool pRefreshCacheForTheGivenPath = false);
  // ToUNC, else the administrative share "\\host\X$\rest" of a drive path on pHostName (this
  // computer when empty); empty for anything else.
  static std::string ToUNCCanonic(std::string_view pPath, std::string_view pHostName = {});
  // The SMB mount whose UNC form is exactly the path (the root of the share), as a native mount
  // point with a trailing delimiter.
  static std::string UNCToMappedDrive(std::string_view pUncPath, bool pRetunEmptyStringIfFails = false);
  // The local form of a UNC path: a known share or mount of it, or the administrative share of
  // this computer ("\\thishost\X$\a" -> "X:\a", any host with pForceConvertion).
  static std::string ToLocal(std::string_view pPath, bool pRetunEmptyStringIfFails = false,
                             bool pForceConvertion = false);
  // The local folder of "\\server\share" when the server is this computer; empty otherwise.
  static std::string NetShareToLocalPath(std::string_view pPath);
  // The UNC form of a native path on an SMB mount; a UNC text as it is.
  static std::string MappedDriveToUNC(std::string_view pPath, bool pReturnInitialPathOnFailure = false,
                                      bool pUseGetConnection = false);
  // The server of a UNC path or of the SMB mount holding a native path; this computer's host
  // name for other local paths.
  static std::string GetServerName(std::string_view pPath);
  // The server written the other way: its host name for an IP address, its first IPv4 address
  // for a name. Empty for texts that are no UNC path.
  static std::string GetAlternativeUNCPath(std::string_view pUNCPath);

  // The shares of this computer as (local folder, share name) pairs. The default reads Samba's
  // configuration (/etc/samba/smb.conf and its user-share folder); tests put another in its
  // place. Setting it empties the cache.
  using TLocalShareSource = std::function<std::vector<std::pair<std::string, std::string>>()>;
  static void SetLocalShareSource(TLocalShareSource pSource);
  // The mount table the network forms read (the kernel's when empty); setting it empties the cache.
  using TMountSource = std::function<std::vector<TMountEntry>()>;
  static void SetMountSource(TMountSource pSource);
  // The UNC form of a native path on an SMB mount of the table; empty when there is none.
  static std::string MountedPathToUNC(const std::vector<TMountEntry>& pMounts, std::string_view pPath);
};

} // namespace kiv
