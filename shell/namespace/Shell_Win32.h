// The start-up of the shell namespace library and its plain helpers: parsing a path into the
// item ids of the namespace (volume GUID paths included), wildcard masks, the display text of
// property values, a process started without a window, and the captions the shell controls use.
#pragma once

#include "Kiv.Shell.Platform.Namespace.h"
#include "Kiv.Shell.Types.h"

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
