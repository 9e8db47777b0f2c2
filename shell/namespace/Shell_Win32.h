// The start-up of the shell namespace library and its plain helpers: parsing a path into the
// item ids of the namespace (volume GUID paths included), wildcard masks, the display text of
// property values, a process started without a window, and the captions the shell controls use.
#pragma once

#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Registers the library with the core (the computer folder's parsing name, the column display
// types and value formatting). Runs once; the program calls it at start-up, and the library's
// own entry points call it before they need it.
void InitializeShellWin32();

// The item ids of a path: absolute without a folder (an empty path gives This PC, "X:" is read
// as "X:\", a volume GUID path names its volume), relative to the folder when one is given. Nil
// when the path names nothing.
TShellIdListPtr PathToItemIdList(const Ref<IItemIdList>& pFolder, std::string_view pPath, intptr_t pOwnerWindow);
// "\\?\Volume{GUID}" with an optional rest; nil when the GUID is no volume's or the rest is not
// below it.
TShellIdListPtr VolumeGuidPathToItemIdList(std::string_view pPath);
// The GUID of a volume GUID path (ignoring case); the empty GUID for anything else.
TGUID GetVolumeGuidFromPath(std::string_view pPath);

// The shell's mask match: "*." matches names without a dot; masks with "*.*" also match names
// without an extension; ";" separates masks.
bool PathMatchesMask(std::string_view pFileName, std::string_view pMask);
// The folder for temporary files, with a trailing delimiter.
std::string GetTempDirectory();

// The display text of a value for a column; empty when the column has no description. Sizes
// are shown in kilobytes, as file lists do.
std::string FormatPropVariant(const TShellPropertyValue& pValue, const TShellColumnId& pColumnId);
std::string FormatVariantForProperty(const TVariant& pValue, const TShellColumnId& pColumnId);
// The column whose formatting a column borrows.
TShellColumnId GetFormattingColumnId(const TShellColumnId& pColumnId);

// Starts a program without a window, its arguments as given (no shell reads them); with pWait
// waits for it to end. True when it could be started.
bool ShellExecuteHidden(const std::string& pFile, const std::vector<std::string>& pArguments, bool pWait);

// Captions of the shell controls.
class TShellCaptions {
public:
  // The name of a new folder.
  static std::string NewFolder();
  static std::string Refresh();
};

} // namespace kiv

namespace kiv {

// ---- Clipboard and drag-and-drop blocks ----
// The blocks are the bytes of the Windows formats, kept as they are so that files dragged from
// or to programs that speak them can be read and written.

// A DROPFILES header (file list at offset 20, wide names) followed by each name as a UTF-16
// string ended by a zero, then one more zero.
std::vector<uint8_t> CreateDropFilesBlock(const std::vector<std::string>& pFiles);
// The names of such a block; empty for a block too short for its header.
std::vector<std::string> GetFilesFromHDrop(const std::vector<uint8_t>& pBlock);
// The names of a "FileGroupDescriptor" block (332-byte descriptors, Windows-1252 names) and of
// a "FileGroupDescriptorW" block (592-byte descriptors, UTF-16 names), each name 260 characters
// at offset 72; a count past the end of the block reads only the descriptors present.
std::vector<std::string> FileGroupDescriptorNamesA(const std::vector<uint8_t>& pBlock);
std::vector<std::string> FileGroupDescriptorNamesW(const std::vector<uint8_t>& pBlock);
// A value below 0x10000: a resource number rather than a pointer to a name.
constexpr bool IsIntResource(uintptr_t pValue) { return pValue < 0x10000; }
// The parts of a translated resource text separated by "|", and one of them (pDefault past
// the last).
std::vector<std::string> LoadResourceStringParts(const std::string& pResource);
std::string LoadResourceStringPart(const std::string& pResource, size_t pIndex, const std::string& pDefault);

} // namespace kiv

namespace kiv {

// ---- New shortcuts ----

// A desktop entry in pFolder that stands for pTarget: an executable regular file is started by it
// (Type=Application), anything else, an address too, is opened by it (Type=Link). Its name is
// pName, else the target's; the file is "<name>.desktop", numbered " (1)", " (2)" ... when taken.
// It is written beside and moved in without replacing anything. Answers the new file's path;
// EArgumentException "pShortcutPath is empty" without a folder, EOSError when the target is gone
// or the folder refuses.
std::string CreateNewShortcut(const std::string& pFolder, const std::string& pTarget, const std::string& pName = {});

} // namespace kiv
