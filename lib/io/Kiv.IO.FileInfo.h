// The value of a column for one file that is no part of a scanned tree: the program's own
// view-type columns worked out from the file itself, the shell's properties from the shell
// namespace. Null when there is none; dates come out in local time.
#pragma once

#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/core/Kiv.Variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv {

TVariant GetMetaDataForFile(std::string_view pPath, const TShellColumnId& pColumnId);
// The value as text: sizes as plain bytes, other values as the shell writes them.
std::string GetMetaDataTextForFile(std::string_view pPath, const TShellColumnId& pColumnId);
// The shell's property of the path; Null for an empty value.
TVariant GetShellMetaDataForFile(std::string_view pPath, const TShellColumnId& pColumnId);
// The first of the columns (up to pHighestIndex) that has a value, as text.
TVariant GetShellInformationText(std::string_view pPath, const TShellColumnIdArray& pColumnIds, int32_t pHighestIndex);
// E_UNEXPECTED when the path names no item; else the result of writing.
HRESULT SetShellMetaDataForFile(std::string_view pPath, const TShellColumnId& pColumnId, const TVariant& pValue);
bool IsOfflineFile(std::string_view pPath);
// False when offline files may be read (the options say so); otherwise IsOfflineFile.
bool MustSkipOfflineFile(std::string_view pPath);
// Tells whether offline files may be read; the settings register it. Without it they are not.
void SetOfflineFilesMayBeRead(std::function<bool()> pQuery);
// A mode (st_mode) as "ls -l" writes it: the kind, then the rights of owner, group and others,
// set-id and sticky bits included ("drwxr-xr-x", "-rwsr-x---").
std::string ModeText(uint32_t pMode);
// The permission bits of such a text in octal ("0755"); empty for a text that is none.
std::string OctalModeOfText(std::string_view pText);

} // namespace kiv
