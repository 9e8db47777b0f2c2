// Free path, drive and text routines of the shell library that need no shell object.
//
// Local paths are native POSIX paths ("/" alone is the root of the local file system) and
// compare exactly; the Windows forms (drive, UNC and long-path paths) are text and compare
// ignoring case. IsRootDirectory, SamePath and ExpandEnvironmentStringsEx come from the core's
// shell services (Kiv.Shell.Services.h), which this header includes.
#pragma once

#include "lib/core/Kiv.Shell.Services.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// ---- Path tests (text only unless stated) ----------------------------------------------------

// A drive-letter path, a UNC path, a UNC server or an absolute POSIX path.
bool IsFileSystemPath(std::string_view pPath);
// A scheme of three or more characters before the first ":" ("ftp:"), not a drive letter, a
// long-path form or a POSIX path.
bool HasProtocolPrefix(std::string_view pPath);
// Begins with "search-ms:" after surrounding single quotes and leading blanks are removed.
bool IsSearchMsPath(std::string_view pPath);
// The path's extension equals pExt ignoring case; the dot of pExt is optional.
bool HasFileExtension(std::string_view pPath, std::string_view pExt);
// UNC paths, UNC servers and paths on a network mount (cifs, nfs, sshfs, FUSE). The mount is
// found in the process's mount table; the path itself is never touched.
bool IsRemotePath(std::string_view pPath);

// How a file system of a kernel type name ("ext4", "nfs4", "fuse.sshfs") answers: network file
// systems (also those over FUSE) are slow, other FUSE file systems may be, the rest are local.
enum class TFileSystemSpeed : uint8_t { fssLocal, fssFuse, fssNetwork };
TFileSystemSpeed FileSystemSpeedOf(std::string_view pType);
// The mount point and type of the mount that holds a native absolute path, from the mount table
// alone; false for other texts.
bool FindMountOfPath(std::string_view pPath, std::string& pMountPoint, std::string& pType);

// A native absolute path; and a text this platform can look up in its file system (neither a
// Windows form nor a URL, which name nothing here).
bool IsNativeAbsolutePath(std::string_view pPath);
bool IsNativeLookupPath(std::string_view pPath);
// One trailing delimiter removed, except that "/" stays the root; and one delimiter of the
// path's own form added unless it ends with one.
std::string ExcludeTrailingDelimiterKeepRoot(std::string_view pPath);
std::string IncludeTrailingDelimiter(std::string_view pPath);

// Whether the texts name the same path and, for ordering, how they sort: Windows forms and URLs
// ignore case, everything else compares exactly.
bool PathTextEquals(std::string_view pFirst, std::string_view pSecond);
bool PathTextStartsWith(std::string_view pPath, std::string_view pPrefix);
int ComparePathText(std::string_view pFirst, std::string_view pSecond);

// ---- Folders, drives and files ---------------------------------------------------------------

// A root must answer a free-space query (interactively only on the main thread); any other path
// must have a directory entry, folder or not. Windows forms never exist here.
bool ShellDirectoryExists(std::string_view pPath);
// A UNC server answers true; otherwise the free-space query of the path's volume decides. The
// calling thread's last error (GetLastOSError) holds the failure code, 0 after success.
bool IsDriveAccessible(std::string_view pPath, bool pInteractive);
// The size of the directory entry (0 for folders and links); -1 when there is none.
int64_t GetFileSizeFromPath(std::string_view pPath);
// Total bytes and bytes free for the caller on the volume of the path; -1 and false on failure.
bool GetDriveSpace(std::string_view pPath, int64_t& pTotal, int64_t& pFree);
// No 32-bit emulation layer exists here.
bool IsWow64Process();

// ---- Text ------------------------------------------------------------------------------------

// "532 bytes", "1.30 KB", "22.9 KB", "2.28 MB" (three significant digits, truncated), or with
// pKbStyle the size in whole kilobytes rounded up ("1,234 KB"); empty for a negative size.
std::string FormatByteSize(int64_t pSize, bool pKbStyle);
// Natural order as a file manager sorts names: ignoring case, digit runs by their value.
int CompareStrLogical(std::string_view pFirst, std::string_view pSecond);

} // namespace kiv
