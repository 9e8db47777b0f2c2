/*
 * Keeps one constexpr table of output media and answers lookups from it by ordinal, by dialog
 * filter or by file ending. The first rows stand at the index equal to their enumerator's ordinal,
 * so a medium is found by plain indexing; a compile-time check enforces that order and puts
 * format-only rows behind them. Filter and ending searches walk the table from the top and stop at
 * the first match. Results point into static data and stay valid for the whole run.
 */
#include "model/Kiv.OutputMedia.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.TypeNames.h"

namespace kiv {

// Named, not anonymous: the unity build puts the file beside others with aliases of the same names.
namespace output_media_rows {

using M = TMediaType;
using F = TFileFilter;
constexpr F kNone = F::ffUndefined;
constexpr TMediumContents kWhole{TMediumContent::mcWholeScan};

// clang-format off
constexpr TOutputMedium kRows[] = {
  // Medium, FormatOnly, Key, Caption, OptionsTitle, CommandLineName, Extension, WriterKey, AvailabilityKey, FileSwitch,
  // SaveFilter, Filters, ExportFilters, ExportOrder, ViewFileEndings, ScheduledFileEndings, OpenFileEndings, Holds
  {M::cmScreen, false, "SCREEN", "", "", "", "", "", "", "",
   kNone, {}, {kNone, kNone}, -1, "", "", "", {}},
  {M::cmExcel, false, "EXCEL", "Excel", "Excel", "Excel", "xlsx", "xlsx", "xlsx", "excel",
   F::ffExcelSave, {F::ffXslt, F::ffExcelOpen, F::ffExcelSave}, {F::ffExcelSave, kNone}, 3,
   ".xlsx;.xlsm", ".xslt;.xsl;.xlsx;.xlsm", "", {}},
  {M::cmText, false, "TEXT", "Text", "Plain text", "text", "txt", "txt", "txt", "",
   F::ffText, {F::ffText, F::ffRtf}, {F::ffText, kNone}, 0, ".txt;.rtf", ".txt;.rtf", "", {}},
  {M::cmPrinter, false, "PRINTER", "Printer", "Printing", "the printer", "", "", "PRINTER", "",
   kNone, {}, {kNone, kNone}, -1, "", "", "", {}},
  {M::cmHTML, false, "HTML", "HTML", "HTML", "HTML", "html", "html", "html", "html",
   F::ffHtml, {F::ffHtml}, {F::ffHtml, kNone}, 2, ".html;.htm", ".html;.htm", "", {}},
  {M::cmCSV, false, "CSV", "CSV", "CSV", "CSV", "csv", "csv", "csv", "csv",
   F::ffCsv, {F::ffCsv}, {F::ffCsv, kNone}, 1, ".csv", ".csv", "", {}},
  {M::cmXML, false, "XML", "XML", "XML", "XML", "xml.zip", "xml.zip", "xml.zip", "",
   F::ffxmlZippedSave, {F::ffxmlZippedSave, F::ffXmlZippedOpen, F::ffXml}, {F::ffXml, F::ffxmlZippedSave}, 5,
   "", ".xml;.xml.zip", ".xml.zip;.xml", kWhole},
  {M::cmMail, false, "EMAIL", "Email", "E-mail", "e-mail", "", "EMAIL", "EMAIL", "",
   kNone, {}, {kNone, kNone}, -1, "", "", "", {}},
  {M::cmTouchUI, false, "TOUCHUI", nullptr, "", "", "", "", "", "",
   kNone, {}, {kNone, kNone}, -1, "", "", "", {}},
  {M::cmPDF, false, "PDF", "PDF", "PDF", "PDF", "pdf", "pdf", "pdf", "pdf",
   F::ffPdf, {F::ffPdf}, {F::ffPdf, kNone}, 4, ".pdf", ".pdf", "", {}},
  {M::cmSQLite, false, "SQLITE", "SQLite", "SQLite", "SQLite", "sqlite", "sqlite", "sqlite", "",
   F::ffSQLite, {F::ffSQLite}, {F::ffSQLite, kNone}, 6, "", ".sqlite;.sqlite3;.db", ".sqlite", kWhole},
  // Written with the XML medium's options, offered where it is; its own writer and reader.
  {M::cmXML, true, "NCDU", nullptr, "", "", "json", "", "", "ncdu",
   F::ffNcduScan, {}, {F::ffNcduScan, kNone}, 7, "", "", ".json", kWhole},
};
// clang-format on

constexpr bool RowsFollowTheEnumeration() {
  // Counting the named enumerators catches one added behind cmSQLite: kMediaCount would stay 11
  // while 12 names are found, and the build stops.
  constexpr auto names = EnumNameTable<TMediaType>();
  size_t named = 0;
  for (const auto& name : names)
    if (!name.empty()) ++named;
  if (named != kMediaCount || std::size(kRows) < kMediaCount) return false;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const bool medium = i < kMediaCount;
    // The first 11 rows must be media and the rows behind them format-only. A FormatOnly row among
    // the media would shift the ones after it away from their ordinals.
    if (kRows[i].FormatOnly == medium) return false;
    if (medium && (static_cast<size_t>(kRows[i].Medium) != i || names[i].empty())) return false;
  }
  return true;
}
static_assert(RowsFollowTheEnumeration(), "every enumerator of TMediaType needs its row, in enumerator order");

// Built from the leading rows alone, so cmXML is listed once although the format-only row names it
// too.
constexpr std::array<TMediaType, kMediaCount> kMedia = [] {
  std::array<TMediaType, kMediaCount> media{};
  for (size_t i = 0; i < kMediaCount; ++i) media[i] = kRows[i].Medium;
  return media;
}();

} // namespace output_media_rows

std::span<const TOutputMedium> OutputMedia() { return output_media_rows::kRows; }

std::span<const TMediaType> AllMedia() { return output_media_rows::kMedia; }

const TOutputMedium& MediumOf(TMediaType pMediaType) {
  const auto i = static_cast<size_t>(pMediaType);
  // Without this check the value 11 would silently return the format-only row, and larger values
  // would read past the table.
  if (i >= kMediaCount) throw EUnknownEnumException::Create(pMediaType);
  return output_media_rows::kRows[i];
}

// Relies on this format being the first row behind the media, index 11; a further format has to be
// added after it.
const TOutputMedium& NcduScanFormat() { return output_media_rows::kRows[kMediaCount]; }

const TOutputMedium* OutputOfExportFilter(TFileFilter pFilter) {
  // kNone pads the unused ExportFilters slots, so a search for ffUndefined would otherwise return
  // the screen's row.
  if (pFilter == TFileFilter::ffUndefined) return nullptr;
  for (const TOutputMedium& row : output_media_rows::kRows)
    for (TFileFilter filter : row.ExportFilters)
      if (filter == pFilter) return &row;
  return nullptr;
}

// Cuts one ending off the front per pass. With ".txt;.rtf" the first pass tests ".txt" and leaves
// ".rtf"; the second finds no separator, tests the rest and empties the list. An empty list
// matches no name.
bool HasFileEnding(std::string_view pFileName, std::string_view pEndings) {
  while (!pEndings.empty()) {
    const size_t end = pEndings.find(';');
    const std::string_view ending = pEndings.substr(0, end);
    pEndings = end == std::string_view::npos ? std::string_view() : pEndings.substr(end + 1);
    // Every name ends with the empty text, so a stray ";;" or a leading ";" must not count as a
    // match.
    if (!ending.empty() && TextEndsWith(pFileName, ending)) return true;
  }
  return false;
}

// The member pointer selects the column, for example &TOutputMedium::OpenFileEndings. Rows are
// tried in table order, so the earlier medium wins if two share an ending.
std::optional<TMediaType> MediumOfFileName(std::string_view pFileName, std::string_view TOutputMedium::*pEndings) {
  for (const TOutputMedium& row : output_media_rows::kRows)
    if (!row.FormatOnly && HasFileEnding(pFileName, row.*pEndings)) return row.Medium;
  return std::nullopt;
}

// True for cmXML and cmSQLite; an unknown value throws in MediumOf rather than giving false.
bool HoldsWholeScan(TMediaType pMediaType) { return MediumOf(pMediaType).Holds.Contains(TMediumContent::mcWholeScan); }

} // namespace kiv
