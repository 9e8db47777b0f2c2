// The output media and the one file format that is no medium of its own (the scan file of ncdu and
// gdu): one row each, holding every name shown or stored for it, its file extensions and dialog
// filters and what it can hold. The places that list, name or pick media read these rows, so a
// medium is added here and in its own writer; a row missing for an enumerator fails to compile.
//
// Where callers have always accepted different file names for a medium, the row keeps one column
// for each of them, so that each caller answers as before.
#pragma once

#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.Sets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv {

enum class TMediaType : uint8_t {
  cmScreen,
  cmExcel,
  cmText,
  cmPrinter,
  cmHTML,
  cmCSV,
  cmXML,
  cmMail,
  cmTouchUI,
  cmPDF,
  cmSQLite
};
using TMediaTypes = TSet<TMediaType>;
// The number of enumerators; the table checks it against the enumeration.
inline constexpr size_t kMediaCount = static_cast<size_t>(TMediaType::cmSQLite) + 1;
// Bit n for the medium of ordinal n, every medium's bit set.
inline constexpr uint64_t kAllMediaMask = (uint64_t{1} << kMediaCount) - 1;

// What an output can hold.
enum class TMediumContent : uint8_t {
  // The whole scanned tree, whatever the views show: a saved scan, written without presenters.
  mcWholeScan
};
using TMediumContents = TSet<TMediumContent>;

struct TOutputMedium {
  // The medium; for a format of its own (FormatOnly), the medium whose options and writer
  // availability it goes with.
  TMediaType Medium;
  bool FormatOnly;
  // The key of its options ("SCREEN"), as the option file and error texts name it.
  std::string_view Key;
  // The caption shown (translated where shown) and stored by the scheduler's actions; nullptr for a
  // medium that has none.
  const char* Caption;
  // The title of its options dialog ("Customize report - E-mail").
  std::string_view OptionsTitle;
  // Its name in the command line's messages ("The export to e-mail is not available ...").
  std::string_view CommandLineName;
  // The extension of its files without the dot; empty for a medium written to no file of its own.
  std::string_view Extension;
  // The key its writer registers under with the export framework and a file is resolved with.
  std::string_view WriterKey;
  // The registration that makes it available (the printer's writer registers under its own key).
  std::string_view AvailabilityKey;
  // The switch that writes its file to the name given after it ("-EXCEL file"), lower case.
  std::string_view FileSwitch;
  // The filter of its save dialog; ffUndefined for none.
  TFileFilter SaveFilter;
  // The filters whose files are of this medium.
  TFileFilters Filters;
  // The export save dialog's filters that write it, in their order, ffUndefined after the last,
  // and the row's place among the rows there (-1: not offered).
  std::array<TFileFilter, 2> ExportFilters;
  int8_t ExportOrder;
  // Lower-case file-name endings separated by ";": a view's own file written on the command line,
  // a view's file written by a scheduled action, and a scan file it opens.
  std::string_view ViewFileEndings;
  std::string_view ScheduledFileEndings;
  std::string_view OpenFileEndings;
  TMediumContents Holds;
};

// Every row: the media in enumerator order, then the formats that are no medium of their own.
std::span<const TOutputMedium> OutputMedia();
// The media in enumerator order.
std::span<const TMediaType> AllMedia();
// The row of the medium; EUnknownEnumException for a value that names no enumerator.
const TOutputMedium& MediumOf(TMediaType pMediaType);
// The scan file of ncdu and gdu.
const TOutputMedium& NcduScanFormat();

// The row the export save dialog writes with the filter; nullptr for none.
const TOutputMedium* OutputOfExportFilter(TFileFilter pFilter);
// Whether the lower-cased name ends with one of the ";"-separated endings.
bool HasFileEnding(std::string_view pFileName, std::string_view pEndings);
// The medium of a file by its name, read from the column given; none when no row's endings match.
std::optional<TMediaType> MediumOfFileName(std::string_view pFileName, std::string_view TOutputMedium::*pEndings);
bool HoldsWholeScan(TMediaType pMediaType);

} // namespace kiv
