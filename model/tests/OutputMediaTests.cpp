/*
 * Holds the table of output media against the functions that search it by medium, key, file filter
 * and file name. A row normally stands for one medium, but the NCDU row is format-only: it shares
 * cmXML with the XML row and must be reached as a format, never as the row of that medium. The
 * tests go from table to function and back, and compare counts, so that a row, enumerator or
 * filter added in one place only is noticed.
 */
#include "model/Kiv.OutputMedia.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.TypeNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiv {
namespace {

using M = TMediaType;
using F = TFileFilter;

// Gives nullptr for a missing key and also for a duplicate one, which is why the loop runs on
// after the first match. The caller's null check therefore proves that the key is unique.
const TOutputMedium* RowOfKey(std::string_view pKey) {
  const TOutputMedium* found = nullptr;
  for (const TOutputMedium& row : OutputMedia())
    if (row.Key == pKey) {
      if (found) return nullptr;
      found = &row;
    }
  return found;
}

TEST(OutputMedia, IteratingTheMediaReachesEveryEnumerator) {
  const auto media = AllMedia();
  size_t named = 0;
  for (int i = 0; i <= EnumRange<M>::Max; ++i) {
    const auto medium = static_cast<M>(i);
    // Values without a name are gaps in the enumeration's range and do not count as media.
    if (EnumName(medium).empty()) continue;
    ++named;
    EXPECT_NE(media.end(), std::find(media.begin(), media.end(), medium)) << EnumName(medium);
    EXPECT_EQ(medium, MediumOf(medium).Medium) << EnumName(medium);
    // cmXML occurs in two rows, so the lookup has to pass over the format-only one.
    EXPECT_FALSE(MediumOf(medium).FormatOnly) << EnumName(medium);
  }
  EXPECT_EQ(named, media.size());
  EXPECT_EQ(kMediaCount, media.size());
  // The count itself is no valid medium, and the lookup must raise rather than read past the
  // table.
  EXPECT_THROW(MediumOf(static_cast<M>(kMediaCount)), EUnknownEnumException);
}

TEST(OutputMedia, EveryRowRoundTripsNameMediumExtensionAndFilter) {
  struct TCase {
    const char* Key;
    M Medium;
    const char* Caption; // nullptr: none
    const char* CommandLineName;
    const char* Extension;
    F Filter;
    const char* Switch;
  } cases[] = {
      {"SCREEN", M::cmScreen, "", "", "", F::ffUndefined, ""},
      {"EXCEL", M::cmExcel, "Excel", "Excel", "xlsx", F::ffExcelSave, "excel"},
      {"TEXT", M::cmText, "Text", "text", "txt", F::ffText, ""},
      {"PRINTER", M::cmPrinter, "Printer", "the printer", "", F::ffUndefined, ""},
      {"HTML", M::cmHTML, "HTML", "HTML", "html", F::ffHtml, "html"},
      {"CSV", M::cmCSV, "CSV", "CSV", "csv", F::ffCsv, "csv"},
      {"XML", M::cmXML, "XML", "XML", "xml.zip", F::ffxmlZippedSave, ""},
      {"EMAIL", M::cmMail, "Email", "e-mail", "", F::ffUndefined, ""},
      {"TOUCHUI", M::cmTouchUI, nullptr, "", "", F::ffUndefined, ""},
      {"PDF", M::cmPDF, "PDF", "PDF", "pdf", F::ffPdf, "pdf"},
      {"SQLITE", M::cmSQLite, "SQLite", "SQLite", "sqlite", F::ffSQLite, ""},
      {"NCDU", M::cmXML, nullptr, "", "json", F::ffNcduScan, "ncdu"},
  };
  // A new row in the table fails here until it gets a case above.
  EXPECT_EQ(std::size(cases), OutputMedia().size());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    // Name to row.
    const TOutputMedium* row = RowOfKey(c.Key);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(c.Medium, row->Medium);
    // For the NCDU row, MediumOf(cmXML) leads to the XML row, so the way back from medium to row
    // holds only for rows that are not format-only.
    if (!row->FormatOnly) {
      EXPECT_EQ(row, &MediumOf(c.Medium));
      EXPECT_EQ(c.Key, TMediaTypeHelper::ToKey(c.Medium));
    }
    // Keeps a missing caption apart from an empty one: SCREEN has "" and TOUCHUI has nullptr. It
    // also avoids building a string from a null pointer.
    EXPECT_EQ(std::string(c.Caption ? c.Caption : "-"), std::string(row->Caption ? row->Caption : "-"));
    EXPECT_EQ(c.CommandLineName, row->CommandLineName);
    EXPECT_EQ(c.Switch, row->FileSwitch);
    // Row to extension and filter, and back from a file of that extension.
    EXPECT_EQ(c.Extension, row->Extension);
    EXPECT_EQ(c.Filter, row->SaveFilter);
    // Without an extension there must be no save filter either, and the file checks below do not
    // apply.
    if (row->Extension.empty()) {
      EXPECT_EQ(F::ffUndefined, row->SaveFilter);
      continue;
    }
    EXPECT_EQ(row->Extension, GetFileFilterExtension(row->SaveFilter));
    // For the XML row this is "Report.xml.zip", so the type must come from the whole double ending
    // and not from "zip" alone.
    const F byName = TFileFilterUtils::GetFileType("Report." + std::string(row->Extension));
    EXPECT_EQ(row->SaveFilter, byName);
    if (row->FormatOnly) {
      EXPECT_EQ(row, &NcduScanFormat());
      EXPECT_EQ(row, OutputOfExportFilter(byName));
    } else {
      EXPECT_EQ(c.Medium, FileFilterToMediaType(byName));
      EXPECT_EQ(c.Filter, MediaTypeToFileFilter(c.Medium));
    }
  }
}

TEST(OutputMedia, ExportFiltersLeadBackToTheirRow) {
  size_t offered = 0;
  for (const TOutputMedium& row : OutputMedia()) {
    SCOPED_TRACE(row.Key);
    // A row that takes part in the export order must fill its first filter slot, and a row outside
    // it must leave that slot undefined.
    EXPECT_EQ(row.ExportOrder >= 0, row.ExportFilters[0] != F::ffUndefined);
    for (F filter : row.ExportFilters)
      if (filter != F::ffUndefined) {
        ++offered;
        EXPECT_EQ(&row, OutputOfExportFilter(filter));
      }
  }
  EXPECT_EQ(9u, offered);
  // ffUndefined also fills the unused slots of the rows, so a plain comparison would match one of
  // them. It must lead to no row.
  EXPECT_EQ(nullptr, OutputOfExportFilter(F::ffUndefined));
  EXPECT_EQ(nullptr, OutputOfExportFilter(F::ffRtf));
}

TEST(OutputMedia, FileNamesGiveTheMediumEachCallerAccepts) {
  constexpr auto kView = &TOutputMedium::ViewFileEndings;
  constexpr auto kScheduled = &TOutputMedium::ScheduledFileEndings;
  constexpr auto kOpen = &TOutputMedium::OpenFileEndings;
  struct {
    const char* Name;
    // Selects the list of endings to search, since callers accept different files: "a.xsl" is
    // Excel for a scheduled export but nothing for a view.
    std::string_view TOutputMedium::*Endings;
    std::optional<M> Medium;
  } cases[] = {
      {"a.TXT", kView, M::cmText},
      {"a.rtf", kView, M::cmText},
      {"a.htm", kView, M::cmHTML},
      {"a.xlsm", kView, M::cmExcel},
      {"a.xml", kView, std::nullopt},
      {"a.xsl", kView, std::nullopt},
      {"a.sqlite", kView, std::nullopt},
      {"a.xsl", kScheduled, M::cmExcel},
      {"a.xml.zip", kScheduled, M::cmXML},
      {"a.DB", kScheduled, M::cmSQLite},
      {"a.sqlite3", kScheduled, M::cmSQLite},
      {"a.json", kScheduled, std::nullopt},
      {"a.docx", kScheduled, std::nullopt},
      {"a.xml", kOpen, M::cmXML},
      {"a.sqlite", kOpen, M::cmSQLite},
      {"a.json", kOpen, std::nullopt},
      {"", kView, std::nullopt},
  };
  // The comparison ignores case, as "a.TXT" and "a.DB" show. "a.json" yields no medium even for
  // opening, although the NCDU row lists that ending.
  for (const auto& c : cases) EXPECT_EQ(c.Medium, MediumOfFileName(c.Name, c.Endings)) << c.Name;
  EXPECT_TRUE(HasFileEnding("scan.JSON", NcduScanFormat().OpenFileEndings));
  // The dot belongs to the ending, so a file simply named "json" does not match.
  EXPECT_FALSE(HasFileEnding("json", NcduScanFormat().OpenFileEndings));
}

TEST(OutputMedia, OnlySavedScansHoldTheWholeScan) {
  for (M medium : AllMedia())
    EXPECT_EQ(medium == M::cmXML || medium == M::cmSQLite, HoldsWholeScan(medium)) << EnumName(medium);
  // Asked of the row itself, because HoldsWholeScan takes a medium and this format has none of its
  // own.
  EXPECT_TRUE(NcduScanFormat().Holds.Contains(TMediumContent::mcWholeScan));
}

} // namespace
} // namespace kiv
