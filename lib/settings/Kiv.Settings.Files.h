// File-system helpers of the settings services: private folders, atomic replacement, bounded
// reads, the XDG folders and special-folder placeholders of stored paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::settings_files {

// Creates the folder and its missing parents with mode 0700, for what only the user may read;
// raises EOSError.
void CreatePrivateFolder(const std::string& pFolder);
// The folder part with a trailing "/"; empty for a bare name.
std::string ExtractFilePath(std::string_view pPath);
std::string ExtractFileName(std::string_view pPath);
// The extension with its dot; empty when the name has none.
std::string ExtractFileExt(std::string_view pPath);
std::string IncludeTrailingDelimiter(std::string_view pPath);

// Writes pData to a new file beside pPath, flushes it to the disk and renames it over pPath,
// so readers see the old or the new content, never a part. A new file gets pNewFileMode, an
// existing one keeps its mode. Raises EOSError.
void WriteFileAtomically(const std::string& pPath, std::string_view pData, uint32_t pNewFileMode = 0600);
// Reads the whole file; raises EOSError, and EInOutError when it is larger than pMaxBytes.
std::string ReadWholeFile(const std::string& pPath, size_t pMaxBytes);
// The same from an open descriptor, from its start; pPath names it in messages.
std::string ReadWholeDescriptor(int pFd, const std::string& pPath, size_t pMaxBytes);
// Last change of the file in nanoseconds since 1970; 0 when it cannot be read.
int64_t FileChangeTime(const std::string& pPath);
// pPath itself when it does not exist, else "<name> (n)<ext>" with the first free n.
std::string GetUniqueFileName(const std::string& pPath);

// $XDG_CONFIG_HOME (default ~/.config), $XDG_DATA_HOME (default ~/.local/share), $HOME.
std::string UserConfigHome();
std::string UserDataHome();
std::string HomeFolder();
// $TMPDIR, else /tmp; no trailing delimiter.
std::string SystemTempFolder();
// The program's per-user folder: $XDG_CONFIG_HOME/Kiv Software/<application title>/.
std::string AppDataPath(bool pCreate);
// The machine-wide counterpart of the option file pFileName that an administrator presets: the
// first existing "<dir>/Kiv Software/<application title>/<pFileName>" of $XDG_CONFIG_DIRS
// (default /etc/xdg), in their order; empty when there is none.
std::string MachineOptionsFile(const std::string& pFileName);

// A leading special folder written as its placeholder ("%SF_PROFILE%/x"), and back. A folder
// matches only at a delimiter or the end of the path; the longest one wins.
std::string NormalizeSpecialFolder(const std::string& pPath);
std::string ExpandSpecialFolder(const std::string& pPath);

} // namespace kiv::settings_files
