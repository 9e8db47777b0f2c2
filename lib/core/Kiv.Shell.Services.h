// The few shell-namespace services the core needs, answered on this platform. The shell
// library proper lives above the core and registers what only it can know (the computer
// folder's parsing name, property display formatting).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// The drive part of a path: "C:" for "C:\x", "\\server\share" for a UNC path, "/" for a POSIX
// path; empty for relative paths.
std::string ExtractFileDrive(std::string_view pPath);
// True when the path is only a drive, share or file-system root (with or without its trailing
// delimiter); false for the empty text.
bool IsRootDirectory(std::string_view pPath);
// Equal ignoring one trailing delimiter on either side; exact for POSIX paths, ignoring case for
// the Windows form.
bool SamePath(std::string_view pFirst, std::string_view pSecond);
// The same with each path's form (TPathUtils::IsWindowsForm) known already: a list that compares
// one path with each of its own finds the forms once.
bool SamePath(std::string_view pFirst, bool pFirstWindowsForm, std::string_view pSecond, bool pSecondWindowsForm);
// ".*" appended when the mask ends with "*.*" (ignoring case).
std::string ExtendWildcardMask(std::string_view pMask);
// "%NAME%" replaced by the environment variable NAME (left as written when it is not set);
// "%DATE%" (yyyy-mm-dd), "%TIME%" (hh-nn-ss) and "%MYDOCUMENTS%" (the user's documents folder)
// are known as well. Names compare ignoring case.
std::string ExpandEnvironmentStringsEx(std::string_view pText);
// The user's documents folder (the XDG user directory).
std::string GetDocumentsFolder();
// The system text of an error number, trimmed; "Error Code 0x%.8X" when there is none.
std::string SysErrorMessageEx(uint32_t pErrorCode);
// True when the attribute word is valid (not all bits set) and carries the reparse bit 0x400.
bool HasReparsePointAttribute(uint32_t pAttributes) noexcept;

// The parsing name of the shell's computer folder; empty until the shell library sets it.
std::string GetComputerFolderParsingName();
void SetComputerFolderParsingName(std::string pName);

// A globally unique identifier; the text form is "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  std::array<uint8_t, 8> D4{};
  // Word by word: column ids are compared for nearly every cell a view or report shows, and the
  // byte array's own comparison is a library call.
  constexpr bool operator==(const TGUID& pOther) const noexcept {
    return D1 == pOther.D1 && D2 == pOther.D2 && D3 == pOther.D3 &&
           std::bit_cast<uint64_t>(D4) == std::bit_cast<uint64_t>(pOther.D4);
  }
  // Accepts the text form with or without braces; false when it is not a GUID.
  static bool TryParse(std::string_view pText, TGUID& pGuid);
  std::string ToString() const; // braced, upper case
};

// A shell property column: property-set GUID and property id.
struct TShellColumnId {
  TGUID FormatId;
  uint32_t PropertyId = 0;
  bool operator==(const TShellColumnId&) const = default;

  // 0 string, 1 number, 2 Boolean, 3 date-time, 4 enumerated; 255 when unknown.
  uint8_t GetDisplayType() const;
};

using TMetaData = TShellColumnId;
using TMetaDataArray = std::vector<TMetaData>;

class TVariant;
// The shell's display text of a value for a column; empty when it cannot format it.
std::string FormatPropertyForDisplay(const TVariant& pValue, const TShellColumnId& pColumnId);

// What the shell library registers to answer the two column questions above.
struct TShellPropertyServices {
  std::function<uint8_t(const TShellColumnId&)> GetDisplayType;
  std::function<std::string(const TVariant&, const TShellColumnId&)> FormatForDisplay;
};
void SetShellPropertyServices(TShellPropertyServices pServices);

} // namespace kiv
