// Excel workbooks (Office Open XML, ".xlsx"/".xlsm") for the exports: a new workbook, or an
// existing one read and extended. The package is edited, not regenerated: parts the export does
// not touch (other sheets, charts, pictures, macros, defined names) are written back byte for
// byte, a sheet that receives rows is edited in its own XML, and the style sheet only gains
// entries. Cell texts are always text cells, never formulas, and are made valid for the format
// (control characters escaped, invalid UTF-8 replaced, at most 32,767 characters).
//
// A workbook set to stream its rows keeps of each new sheet only the rows not completed yet:
// completed rows go to a nameless temporary file beside the workbook and are assembled into the
// package when it is written, so a sheet of a million rows costs no more memory than one of ten.
//
// The legacy binary format (".xls") is not written: a request for it raises
// ENotSupportedException instead of leaving a file that the extension mislabels.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "model/Kiv.StyleSettings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TXLSVersion : uint8_t { xvExcel97, xvExcel2007 };
enum class THeaderFormat : uint8_t { hf_reportHeader, hf_columnHeader };
enum class TXc12HorizAlignment : uint8_t { chaGeneral, chaLeft, chaCenter, chaRight };
enum class TXc12VertAlignment : uint8_t { cvaTop, cvaCenter, cvaBottom };
enum class TXLSCellType : uint8_t { xctEmpty, xctText, xctNumber, xctBoolean, xctFormula, xctError };

// Columns and rows of a cell area, both ends included.
struct TXLSCellArea {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// What the exports set on a cell besides its value.
struct TXLSCellStyle {
  std::string NumberFormat;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // 0xRRGGBB; none keeps the font's colour.
  bool HasFontColor = false;
  uint32_t FontColor = 0;
  bool BottomBorder = false;
  TXc12HorizAlignment Horizontal = TXc12HorizAlignment::chaGeneral;
  TXc12VertAlignment Vertical = TXc12VertAlignment::cvaBottom;
  bool operator==(const TXLSCellStyle&) const = default;
  bool operator<(const TXLSCellStyle& pOther) const;
};

class TKivXLSReadWrite;

class TKivXLSWorkSheet {
public:
  struct TImpl;
  explicit TKivXLSWorkSheet(TKivXLSReadWrite& pExcelFile, std::string pName);
  ~TKivXLSWorkSheet();
  TKivXLSWorkSheet(const TKivXLSWorkSheet&) = delete;
  TKivXLSWorkSheet& operator=(const TKivXLSWorkSheet&) = delete;

  TKivXLSReadWrite& GetExcelFile() const noexcept { return fExcelFile; }
  const std::string& GetName() const noexcept { return fName; }
  void SetName(std::string pName);

  // ---- Cells -------------------------------------------------------------------------------
  void SetText(int32_t pColumn, int32_t pRow, std::string_view pText);
  // A text that runs on over the empty cells to its right (a title line): fitting the columns
  // leaves it out.
  void SetSpillingText(int32_t pColumn, int32_t pRow, std::string_view pText);
  // False for a value that is not a finite number (the cell is left as it was).
  bool SetNumber(int32_t pColumn, int32_t pRow, double pValue);
  // A date-time number shown in the format (Excel's notation); the locale's short date (and long
  // time, when the value has one) when the format is empty.
  void SetDateTime(int32_t pColumn, int32_t pRow, TDateTime pValue, const std::string& pFormat = {});
  // The formula without "=", and the text it shows until it is calculated.
  void SetFormula(int32_t pColumn, int32_t pRow, std::string_view pFormula, std::string_view pCachedText);
  void Clear(int32_t pColumn, int32_t pRow);
  TXLSCellType GetCellType(int32_t pColumn, int32_t pRow) const;
  // The text, the number as the shortest exact decimal, the formula's shown text; empty for none.
  std::string GetCellText(int32_t pColumn, int32_t pRow) const;
  double GetCellNumber(int32_t pColumn, int32_t pRow) const;
  std::string GetCellFormula(int32_t pColumn, int32_t pRow) const;
  // The style this workbook gave the cell (a cell read from the file has the default one).
  TXLSCellStyle GetCellStyle(int32_t pColumn, int32_t pRow) const;

  // ---- Rows, columns, outline --------------------------------------------------------------
  // Rows above pRow get no further cells (their outline and hidden state may still change): a
  // sheet that streams writes them to its temporary file, after which their cells can no longer
  // be read, and setting one raises EInvalidOperation. Other sheets keep them as they are.
  void CompleteRowsBefore(int32_t pRow);
  // The last row holding a cell; -1 for none.
  int32_t GetLastRow() const;
  // The last row with a cell, or the bottom row of the last picture when that lies further down.
  int32_t GetLastUsedRow() const;
  uint8_t GetRowOutlineLevel(int32_t pRow) const;
  bool GetRowHidden(int32_t pRow) const;
  void SetRowHidden(int32_t pRow, bool pHidden);
  // Each row's outline level rises by one; collapsed hides every row but the last. Raises
  // EInvalidOperation "Row grouping level more than 7." beyond the format's seven levels.
  void GroupRows(int32_t pFirstRow, int32_t pLastRow, bool pCollapsed);
  // Fits the columns to their widest shown value (a number as its format shows it, with its
  // grouping, decimals and unit), limited to pMinPixels..pMaxPixels (0: none). The widths keep a
  // margin, so that the fonts Excel and LibreOffice use in place of the default one still fit.
  void AutoWidthCols(int32_t pFirstColumn, int32_t pLastColumn, int32_t pMinPixels = 0, int32_t pMaxPixels = 0);
  // The characters the cell's value takes as its column shows it; 0 for an empty cell.
  size_t GetShownLength(int32_t pColumn, int32_t pRow) const;
  // A new sheet prints landscape, scaled to the width of one page (as many pages down as it
  // takes), so that each row's values are printed beside its name. Sheets read from the file
  // keep their own page setup.
  void SetPrintFitToPageWidth(bool pValue);
  // In characters of the default font; 0 when the sheet does not set it.
  double GetColumnWidth(int32_t pColumn) const;
  int32_t GetHyperlinkCount() const;
  std::string GetHyperlinkAddress(int32_t pColumn, int32_t pRow) const;
  int32_t GetPictureCount() const;
  // No cells and no pictures.
  bool IsEmpty() const;

  // ---- What the exports use ----------------------------------------------------------------
  void SetHeaderFormat(const TXLSCellArea& pCellArea, THeaderFormat pHeaderFormat);
  void SetColumnHeaderFormat(const TXLSCellArea& pCellArea) { SetHeaderFormat(pCellArea, THeaderFormat::hf_columnHeader); }
  void SetReportHeaderFormat(int32_t pNumberOfRows, int32_t pStartRow) {
    SetHeaderFormat({0, pStartRow, 0, pStartRow + pNumberOfRows}, THeaderFormat::hf_reportHeader);
  }
  void SetAlignment(int32_t pColumn, int32_t pRow, TXc12HorizAlignment pHorizontal, TXc12VertAlignment pVertical);
  // False (and nothing changes) once the workbook holds 256 number formats.
  bool SetCellFormat(int32_t pColumn, int32_t pRow, const std::string& pNumberFormat);
  bool CellFormatLimitReached() const;
  // Bold and italic of the style's font, and its colour unless black or a system colour.
  void Format2Cell(const TCustomStyleSettings& pStyleSettings, int32_t pColumn, int32_t pRow);
  // The texts of the row's cells from column 0 up to the first empty one; empty beyond the last row.
  std::string GetRowAsDelimitedText(int32_t pRow, const std::string& cTextDelimiter) const;
  // The caption shows control characters as their pictures (U+2400 + code), so that a name
  // holding a line feed or a tab keeps to its row; the link's target keeps every byte of the path.
  void AddPathAsLink(int32_t pColumn, int32_t pRow, const std::string& pPath, THyperLinkExportType pHyperLinkExportType,
                     const std::string& pCaption);
  // A PNG or JPEG picture with its top-left corner in the cell; EArgumentException "The path does
  // not belong to an image file." for other files.
  void Image2Cell(const std::string& pImagePath, int32_t pCol, int32_t pRow, double pScale);
  void Text2Cell(const std::string& pText, int32_t pCol, int32_t pRow) {
    Text2Cell(pText, pCol, pRow, pCol == 0, THyperLinkExportType::hetClickableAndColorized);
  }
  void Text2Cell(const std::string& pString, int32_t pColumn, int32_t pRow, bool pWriteAsPlainText,
                 THyperLinkExportType pHyperLinkExportType);

  TImpl& Impl() const noexcept { return *fImpl; }

private:
  TKivXLSReadWrite& fExcelFile;
  std::string fName;
  std::unique_ptr<TImpl> fImpl;
};

class TKivXLSReadWrite {
public:
  struct TPackage;
  TKivXLSReadWrite();
  ~TKivXLSReadWrite();
  TKivXLSReadWrite(const TKivXLSReadWrite&) = delete;
  TKivXLSReadWrite& operator=(const TKivXLSReadWrite&) = delete;

  // Reads an existing workbook unless pOverwriteExisting. A file that is not a workbook this
  // program can read raises EOSError (13) and is left as it is: it is never replaced silently.
  // ENotSupportedException for ".xls"; the missing folders of the path are created.
  static std::unique_ptr<TKivXLSReadWrite> CreateForFile(const std::string& pFilepath, const std::string& pAuthor,
                                                         bool pOverwriteExisting);

  const std::string& GetFileName() const noexcept { return fFileName; }
  void SetFileName(const std::string& pFileName);
  bool GetUseExcel2007() const noexcept { return fVersion == TXLSVersion::xvExcel2007; }
  TXLSVersion GetVersion() const noexcept { return fVersion; }
  const std::string& GetCreator() const noexcept { return fCreator; }
  void SetCreator(std::string pValue) { fCreator = std::move(pValue); }
  const std::string& GetLastModifiedBy() const noexcept { return fLastModifiedBy; }
  void SetLastModifiedBy(std::string pValue) { fLastModifiedBy = std::move(pValue); }
  // The document's title property.
  const std::string& GetTitle() const noexcept { return fTitle; }
  void SetTitle(std::string pValue) { fTitle = std::move(pValue); }

  // Replaces the workbook by the file's; EOSError (13) when it is no readable workbook.
  void Read();
  // LastModifiedBy := the logged-on user's full name, then the package is written beside the
  // file and renamed over it, so a failure leaves the earlier file as it was. A workbook is
  // written once (EInvalidOperation after that); a failed write may be repeated.
  void Write();
  // Write; an EOSError gives false (reported to pErrorReport when given).
  bool WriteSecure(const std::function<void(const std::string&)>& pErrorReport = nullptr);
  // An empty new workbook (the file name stays).
  void Clear();

  // New sheets stream their completed rows (see CompleteRowsBefore); set before they are added.
  bool GetStreamRows() const noexcept { return fStreamRows; }
  void SetStreamRows(bool pValue) noexcept { fStreamRows = pValue; }

  // 1,048,576 rows and 16,384 columns; the row count can be lowered for tests.
  int32_t GetMaxRowCount() const noexcept { return fMaxRowCount; }
  void SetMaxRowCount(int32_t pValue) noexcept { fMaxRowCount = pValue; }
  static constexpr int32_t MaxColumnCount() noexcept { return 16384; }

  int32_t GetSheetCount() const noexcept { return static_cast<int32_t>(fSheets.size()); }
  TKivXLSWorkSheet* GetSheet(int32_t pIndex) const;
  // Ignoring case, as Excel compares sheet names; names are cut to 31 characters first.
  TKivXLSWorkSheet* GetSheetByName(const std::string& pName) const;
  bool IsEmpty();
  bool IsEmpty(int32_t pIndex) const;

  std::string GetAlternativeSheetName(const std::string& pNewSheetName, int32_t pRecursionLevel) const;
  std::string GetUniqueSheetName(const std::string& pSheetNamePrefix, bool pAlwaysAddDate) const;
  TKivXLSWorkSheet* AddSheetWithUniqueName(const std::string& pSheetPrefix);
  TKivXLSWorkSheet* AddSheetWithName(const std::string& pSheetName, int32_t pIndex, bool pUseExistingEmptySheets);
  // Moves to a new sheet when pRowNo reached the last row of the format.
  bool CheckForNewSheet(TKivXLSWorkSheet*& pSheet, int32_t& pRowNo, bool pAppendToRight);

  // "#,0.00 \"MB\"", "#,0.0%", "#,0 \"Bytes\"".
  static std::string GetNumberFormat(const TShellColumnId& pMetaData, int32_t pDecimals, const std::string& pUnit);
  // A sheet name within the format's rules: forbidden characters "[]/\*?:" (and control
  // characters, and a leading or trailing apostrophe) become "_", at most 31 characters.
  static std::string ValidSheetName(const std::string& pName);
  // The number format of a date format of the program's notation ("dd.MM.yyyy HH:mm").
  static std::string ToExcelDateFormat(const std::string& pFormat);

  // The decimals of numbers Text2Cell writes; reset to 2 when a workbook gets its file name.
  static TSizeFormat& TextCellSizeFormat();

  TPackage& Package() const noexcept { return *fPackage; }

private:
  friend class TKivXLSWorkSheet;

  std::string fFileName;
  TXLSVersion fVersion = TXLSVersion::xvExcel2007;
  std::string fCreator;
  std::string fLastModifiedBy;
  std::string fTitle;
  int32_t fMaxRowCount = 1048576;
  int32_t fSheetCount = 0;
  bool fWritten = false;
  bool fStreamRows = false;
  std::vector<std::unique_ptr<TKivXLSWorkSheet>> fSheets;
  std::unique_ptr<TPackage> fPackage;
};

} // namespace kiv
