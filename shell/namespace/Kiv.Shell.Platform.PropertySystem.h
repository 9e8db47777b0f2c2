// The property catalogue of this platform: the shell properties the program names, each with its
// key (format GUID and property id, as stored in option and scan files), canonical name, display
// name, display type and the way its values are written for display.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

enum class TPropertyFormat : uint8_t {
  pfText,         // texts; a list is joined with "; "
  pfNumber,       // the number as it is
  pfSize,         // bytes: "2.28 MB", or whole kilobytes when asked for
  pfDateTime,     // local short date and time
  pfBoolean,      // "Yes" or "No"
  pfDuration,     // 100-ns units as hh:mm:ss
  pfBitrate,      // bits per second as "128kbps"
  pfAttributes,   // file attribute letters
  pfFNumber,      // "f/2.8"
  pfExposureTime, // "1/125 sec."
  pfFocalLength,  // "35 mm"
  pfISOSpeed,     // "ISO-100"
  pfPixels,       // "1920 pixels"
  pfDpi,          // "96 dpi"
  pfFrameRate,    // frames per 1000 seconds as "29.97 frames/second"
  pfPercent       // "45 %"
};

struct TPropertyDescription {
  TShellColumnId Key;
  // Empty for keys that have no canonical name.
  std::string_view CanonicalName;
  // English source text; translated when shown.
  std::string_view DisplayName;
  // 0 string, 1 number, 2 Boolean, 3 date-time, 4 enumerated.
  uint8_t DisplayType;
  TPropertyFormat Format;
};

class TPropertySystem {
public:
  TPropertySystem() = delete;

  // Nil for keys the catalogue does not hold.
  static const TPropertyDescription* GetPropertyDescription(const TShellColumnId& pKey);
  // The exact canonical name; nil when no property bears it.
  static const TPropertyDescription* GetPropertyDescriptionByName(std::string_view pCanonicalName);
  static std::span<const TPropertyDescription> EnumeratePropertyDescriptions();

  // The display text of a value; empty for Empty and Null. pAlwaysKB writes sizes in whole
  // kilobytes, as file lists show them.
  static std::string FormatForDisplay(const TVariant& pValue, const TPropertyDescription& pDescription, bool pAlwaysKB);
};

} // namespace kiv
