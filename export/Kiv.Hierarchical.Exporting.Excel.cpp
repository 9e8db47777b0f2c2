/*
 * Turns an exported tree or list into rows of an Excel workbook held in memory until disposal.
 * Initialize opens the workbook, BeginList picks a sheet and writes the headings, ProcessNode adds
 * one row per element through WriteCell, and EndList finishes visibility and widths. BeginChildren
 * and EndChildren bracket the rows between them to build the collapsible groups. These steps share
 * the current sheet and current row, so they depend on being called in that order. Dispose saves
 * the workbook, and does so only if PerformExport did not mark the export as failed.
 */
#include "export/Kiv.Hierarchical.Exporting.Excel.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool In(TViewType pViewType, std::initializer_list<TViewType> pTypes) {
  return std::find(pTypes.begin(), pTypes.end(), pViewType) != pTypes.end();
}

// Decides how WriteCell fills a column: as a typed number, date or link, or as formatted text.
// Text is the catch-all for columns that match nothing else.
enum class TCellKind { Percentage, Cost, PathLink, Date, Integer, Size, Text };

// Sorts a column into its kind, testing from the top, so a percentage column wins over the lists
// below it. A column without a view type is Text. The view type found goes back through pViewType,
// because WriteCell still has to tell apart columns of the same kind.
TCellKind KindOf(const TShellColumnId& pColumn, TViewType& pViewType) {
  if (!TMetaDataHelperEx::AsViewType(pColumn, pViewType)) return TCellKind::Text;
  const TViewType v = pViewType;
  if (IsPercentageColumn(pColumn)) return TCellKind::Percentage;
  if (v == V::vt_Cost) return TCellKind::Cost;
  if (In(v, {V::vt_Name, V::vt_DisplayPath, V::vt_DisplayPathWithoutName, V::vt_LocalPathOnRemoteSystem, V::vt_FullPath,
             V::vt_PathWithoutName}))
    return TCellKind::PathLink;
  if (In(v, {V::vt_LastChange, V::vt_LastAccess, V::vt_CreationDate, V::vt_CurrentDate, V::vt_OfficeLastSaveDate}))
    return TCellKind::Date;
  if (In(v, {V::vt_Files, V::vt_Folders, V::vt_DirLevel, V::vt_Hardlinks, V::vt_PathLength, V::vt_FilesChange,
             V::vt_VersionCount, V::vt_NameLength}))
    return TCellKind::Integer;
  if (In(v, {V::vt_Size, V::vt_Allocated, V::vt_Wasted, V::vt_CDSize, V::vt_AverageFileSize, V::vt_ADS, V::vt_SizeChange,
             V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth, V::vt_ImageIndex}))
    return TCellKind::Size;
  return TCellKind::Text;
}

// The image index shares the Size kind but is a bare number, so it must get neither a unit nor a
// conversion.
bool IsSizeColumn(TViewType v) { return v != V::vt_ImageIndex; }

// The growth rate of an item without counterpart in the compared scan (shown as no text).
constexpr int64_t cNoCounterpart = -101;

// A path column is no wider than this (about 84 characters), so that the names stay legible on
// a page printed to its width; longer paths are cut at its edge. Other columns fit their widest
// value.
constexpr int32_t cPathColumnMaxPixels = 600;
constexpr int32_t cColumnMaxPixels = 800;

std::string UnitText(TSizeUnit pUnit) {
  if (pUnit == TSizeUnit::suAuto || pUnit == TSizeUnit::suDefault) return {};
  return TSizeUnitHelper::GetUnitText(pUnit);
}

std::string RowLimitText(int32_t pMaximum) {
  return Format("The Number of rows in the Excel sheet exceeds the limit of %d rows supported in this file format.",
                {pMaximum});
}

// Splits at line feeds and trims blanks, tabs and carriage returns from both ends, so "A\r\nB"
// gives "A" and "B". The loop runs while start equals the length too: "A\n" therefore gives "A"
// and an empty line, and an empty title gives one empty line.
std::vector<std::string> TitleLines(const std::string& pTitle) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= pTitle.size()) {
    size_t end = pTitle.find('\n', start);
    if (end == std::string::npos) end = pTitle.size();
    lines.push_back(TrimChars(pTitle.substr(start, end - start), " \t\r", true, true));
    start = end + 1;
  }
  return lines;
}

} // namespace

TExcelExport::TExcelExport(std::string pFileName, std::string pSheetName)
    : TFileExport(std::move(pFileName)), fSheetName(std::move(pSheetName)) {}

TExcelExport::~TExcelExport() = default;

void TExcelExport::Initialize() {
  TFileExport::Initialize();
  // The defaults fill in only what the constructor was not given. The path must be settled before
  // the workbook is created from it.
  if (fFilePath.empty()) fFilePath = Options()->GetDefaultExcelExportFileW();
  if (fSheetName.empty()) fSheetName = fExportSettings.SheetName;
  fExcelFile = TKivXLSReadWrite::CreateForFile(fFilePath, TProductInfo::ProductName(), !MediaSettings()->GetAppendtoFiles());
  // Zero keeps the format's own limit. The value is read here once, so SetMaxRowCount has to be
  // called before Initialize.
  if (fMaxRowCount > 0) fExcelFile->SetMaxRowCount(fMaxRowCount);
  // Rows are written as they come; only row groups and column widths look back at them.
  fExcelFile->SetStreamRows(true);
}

// Both an exception and a cancellation set fFailed, which Dispose reads. A cancelled export
// returns normally, so without the check after the try block a half-filled workbook would be
// written.
void TExcelExport::PerformExport(const TExportSettings& pExportSettings) {
  try {
    TFileExport::PerformExport(pExportSettings);
  } catch (...) {
    fFailed = true;
    throw;
  }
  if (IsCancelled()) fFailed = true;
}

// Sets the sheet and the row where the next list starts. A sheet is continued only when appending
// is on and a sheet name was given; otherwise a new one is added under a unique name. Without a
// given name the subtitle is tried first, then the title, the fallback and the default from the
// options.
void TExcelExport::SelectSheet(const std::string& pFallbackName, const Ref<IViewModelProvider>& pViewModelProvider) {
  std::string name = fSheetName;
  fCurrentSheet = nullptr;
  if (MediaSettings()->GetAppendtoFiles() && !name.empty()) fCurrentSheet = fExcelFile->GetSheetByName(name);
  if (fCurrentSheet) {
    // An empty sheet of that name has no last row to keep a distance from.
    const int32_t last = fCurrentSheet->GetLastUsedRow();
    // Leaves two blank rows between the old content and the new list: with the last used row at
    // 10, the list starts at row 13.
    fCurrentRow = last < 0 ? 0 : last + 3;
    fExcelFile->CheckForNewSheet(fCurrentSheet, fCurrentRow, false);
    return;
  }
  if (name.empty()) {
    if (auto titled = Query<IHasTitle>(pViewModelProvider)) name = titled->GetSubtitle();
    if (name.empty())
      if (auto titled = Query<IHasTitleForMarkState>(pViewModelProvider))
        name = titled->GetTitle(TMarkState::ms_UnSpecified);
    if (name.empty()) name = pFallbackName;
    if (name.empty()) name = Options()->GetDefaultExcelExportSheetName();
  }
  fCurrentSheet = fExcelFile->AddSheetWithUniqueName(name);
  fCurrentRow = 0;
}

// Writes the lines above the column header and leaves fCurrentRow where that header goes. Starting
// at row 0 with a root object, the lines take rows 0 to 2 and the row moves to 4. Without a title
// the header lands there; a one-line title goes to row 5 and the header to row 7.
void TExcelExport::WriteReportHeader(const Ref<IViewModelProvider>& pViewModelProvider) {
  fCurrentSheet->SetSpillingText(0, fCurrentRow++, GetExportTitleLine());
  if (auto root = fExportSettings.HierarchicalObject()) {
    fCurrentSheet->SetSpillingText(0, fCurrentRow++, GetExportHeaderLine(root));
    fCurrentSheet->SetSpillingText(0, fCurrentRow, GetDriveInformationLine("     "));
    fCurrentRow += 2;
  }
  auto titled = Query<IHasTitleForMarkState>(pViewModelProvider);
  const std::string title = titled ? titled->GetTitle(fExportSettings.RecursionLevel.MarkState) : std::string();
  if (title.empty()) return;
  ++fCurrentRow;
  for (const auto& line : TitleLines(title)) fCurrentSheet->SetSpillingText(0, fCurrentRow++, line);
  ++fCurrentRow;
}

// Writes the captions into fCurrentRow and does not advance it; ProcessNode steps on before it
// writes, so the first element lands directly below.
void TExcelExport::WriteColumnHeader(const Ref<IViewTypeColumns>& pColumns) {
  const auto columns = VisibleColumns(pColumns, MediaType());
  for (size_t c = 0; c < columns.size(); ++c)
    fCurrentSheet->SetText(static_cast<int32_t>(c), fCurrentRow, GetColumnCaption(columns[c]));
  // With no visible column the range would end at column -1, so the format is skipped.
  if (!columns.empty())
    fCurrentSheet->SetColumnHeaderFormat({0, fCurrentRow, static_cast<int32_t>(columns.size()) - 1, fCurrentRow});
}

void TExcelExport::BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
  TFileExport::BeginList(pColumns, pViewModelProvider);
  ++fListCount;
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  Ref<IHierarchicalRoot> hierarchicalRoot = root ? root->GetRoot() : nullptr;
  // The combined root of all scans is a virtual root.
  fCombinedRoot = hierarchicalRoot && hierarchicalRoot->GetState().Contains(TRootState::rsVirtualRoot);
  // How many levels below the start folder may still form row groups. The combined root gets one
  // fewer; EndChildren applies the limit.
  fMaxGroupLevel = fCombinedRoot ? 5 : 6;
  // The formats are read once per list, so all its cells follow the same settings.
  fSizeFormat = MediaSettings()->GetSizeFormat();
  fDateFormat = Options()->GetDateTimeFormat();
  SelectSheet({}, pViewModelProvider);
  fCurrentSheet->SetPrintFitToPageWidth(true);
  if (MediaSettings()->IncludeHeader()) {
    fCurrentSheet->SetReportHeaderFormat(3, fCurrentRow);
    WriteReportHeader(pViewModelProvider);
  }
  WriteColumnHeader(pColumns);
  const int64_t level = root ? root->GetPlainValue(VT(V::vt_DirLevel)) : 0;
  // Group depth is counted from the folder the report starts at. A missing or negative level
  // counts as 0.
  fStartFolderLevel = level == TPlainValue::None ? 0 : std::max<int64_t>(level, 0);
  fRowGroupsStartRows.clear();
}

// Writes one element as one row. On entry fCurrentRow is the last row written, either the column
// header or the previous element; on return it is this element's row, which BeginChildren and
// EndChildren rely on.
void TExcelExport::ProcessNode(const Ref<IInterface>& pElement, TRowPosition, const Ref<IViewTypeColumns>& pColumns,
                               const Ref<IViewModelProvider>& pViewModelProvider) {
  // When the list moves on to another sheet, the print setting and column header have to be set up
  // there again. The flag also ends row grouping, because the start rows remembered so far belong
  // to the earlier sheet.
  if (fExcelFile->CheckForNewSheet(fCurrentSheet, fCurrentRow, true)) {
    fMaxRowCountExceeded = true;
    fCurrentSheet->SetPrintFitToPageWidth(true);
    WriteColumnHeader(pColumns);
  }
  // The row written last is now finished and is released to the streaming workbook before the next
  // one is begun.
  fCurrentSheet->CompleteRowsBefore(fCurrentRow + 1);
  ++fCurrentRow;
  const auto columns = VisibleColumns(pColumns, MediaType());
  for (size_t c = 0; c < columns.size(); ++c) WriteCell(pElement, columns[c], static_cast<int32_t>(c), pViewModelProvider);
}

// Writes one cell by the kind of its column. An element without a formatter, or a value that is
// missing, leaves the cell empty rather than writing a zero that would distort sums.
void TExcelExport::WriteCell(const Ref<IInterface>& pElement, const Ref<IColumn>& pColumn, int32_t pColumnIndex,
                             const Ref<IViewModelProvider>& pViewModelProvider) {
  TKivXLSWorkSheet& sheet = *fCurrentSheet;
  const int32_t row = fCurrentRow;
  const TShellColumnId id = pColumn->GetMetaData();
  auto formatter = Query<IMetaDataFormatter>(pElement);
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();
  auto text = [&] { sheet.SetText(pColumnIndex, row, GetFormattedValue(pViewModelProvider, formatter, id, root)); };
  TViewType v = V::vt_Name;
  const TCellKind kind = KindOf(id, v);
  if (!formatter) return;
  // Text and path columns have no use for a number, so the plain value is requested only for the
  // other kinds.
  const int64_t plain = kind == TCellKind::Text || kind == TCellKind::PathLink ? 0 : formatter->GetPlainValue(id);
  const bool withUnit = fSizeFormat.IncludeUnit != TIncludeUnit::iuNoUnit;
  auto format = [&](int32_t pDecimals, const std::string& pUnit) {
    sheet.SetCellFormat(pColumnIndex, row, TKivXLSReadWrite::GetNumberFormat(id, pDecimals, pUnit));
  };
  switch (kind) {
  case TCellKind::Percentage:
    // A growth from nothing, or of an item the compared scan lacks, has no rate: the cell stays
    // empty, as in every other format.
    if (plain == TPlainValue::None || plain == TPlainValue::Infinite ||
        (v == V::vt_SizeChangePercent && plain == cNoCounterpart))
      return;
    format(fSizeFormat.Decimals, withUnit ? "%" : "");
    // The plain value counts millionths, so 250000 is written as 0.25.
    sheet.SetNumber(pColumnIndex, row, static_cast<double>(plain) / 1000000.0);
    return;
  case TCellKind::Cost:
    if (plain == TPlainValue::None) return;
    format(fSizeFormat.Decimals, withUnit ? Options()->GetDefaultCostUnit() : "");
    sheet.SetNumber(pColumnIndex, row, static_cast<double>(plain) / 1000000.0);
    return;
  case TCellKind::PathLink: {
    auto object = QueryObject<IHierarchicalObject>(pElement);
    if (!object) {
      text();
      return;
    }
    // Columns that show the path without the name link to the containing folder, the others to the
    // item itself. The visible text stays the column's own formatted value in both cases.
    const bool folderOnly = v == V::vt_DisplayPathWithoutName || v == V::vt_PathWithoutName;
    const std::string target = object->GetFormattedString(VT(folderOnly ? V::vt_PathWithoutName : V::vt_FullPath));
    sheet.AddPathAsLink(pColumnIndex, row, target, MediaSettings()->GetUseHyperLinks(), formatter->GetFormattedString(id));
    return;
  }
  case TCellKind::Date: {
    // Zero, negative and missing times leave the cell empty, as does a converted value below 25569
    // further down.
    if (plain == TPlainValue::None || plain <= 0) return;
    const TDateTime value = TKivFileTime(static_cast<uint64_t>(plain)).ToLocalDateTime();
    if (value < 25569) return;
    // The cell keeps the whole time; a date-only setting still shows the time, as the text media do.
    const TDateFormat shown = fDateFormat == TDateFormat::dfDate ? TDateFormat::dfDateTimeShort : fDateFormat;
    sheet.SetDateTime(pColumnIndex, row, value, TKivXLSReadWrite::ToExcelDateFormat(TDateUtils::GetDateFormat(shown)));
    return;
  }
  case TCellKind::Integer:
    if (plain != TPlainValue::None) sheet.SetNumber(pColumnIndex, row, static_cast<double>(plain));
    return;
  case TCellKind::Size: {
    if (plain == TPlainValue::None) return;
    if (!IsSizeColumn(v)) {
      sheet.SetNumber(pColumnIndex, row, static_cast<double>(plain));
      return;
    }
    // A column holds one unit, so that sums and sorts in the sheet are right: bytes unless the
    // medium fixes a larger unit (a number format cannot divide by 1024).
    TSizeUnit unit = fSizeFormat.SizeUnit;
    if (unit == TSizeUnit::suAuto || unit == TSizeUnit::suDefault) unit = TSizeUnit::suByte;
    TSizeFormat inUnit = fSizeFormat;
    inUnit.SizeUnit = unit;
    // Bytes are whole numbers, so the decimals setting applies only to larger units.
    format(unit == TSizeUnit::suByte ? 0 : fSizeFormat.Decimals, withUnit ? UnitText(unit) : "");
    sheet.SetNumber(pColumnIndex, row, unit == TSizeUnit::suByte ? static_cast<double>(plain) : inUnit.FormatValue(plain));
    return;
  }
  case TCellKind::Text: text(); return;
  }
}

// Called after the parent's row was written, so the next row is the first one of the group. The
// stack holds one start row for each open level.
void TExcelExport::BeginChildren(const Ref<IInterface>&, TRowPosition) {
  if (!MediaSettings()->GetExpandableReport() || fMaxRowCountExceeded) return;
  fRowGroupsStartRows.push_back(fCurrentRow + 1);
}

// Closes the innermost open group. With the parent in row 4 and its descendants down to row 7,
// rows 5 to 7 are grouped.
void TExcelExport::EndChildren(const Ref<IInterface>& pElement, TRowPosition) {
  if (!MediaSettings()->GetExpandableReport() || fMaxRowCountExceeded || fRowGroupsStartRows.empty()) return;
  const int32_t first = fRowGroupsStartRows.back();
  // Popped before the depth check, so that a level too deep to be grouped still leaves the stack
  // matching its parent's.
  fRowGroupsStartRows.pop_back();
  // A group holds every row below its parent's; the parent row above carries the toggle.
  const int32_t last = fCurrentRow;
  if (auto object = QueryObject<IHierarchicalObject>(pElement)) {
    const int64_t level = object->GetPlainValue(VT(V::vt_DirLevel));
    // With a start level of 2 and a limit of 6, the children of a level 7 folder are grouped (5 is
    // below 6), while those of a level 8 folder are not.
    if (level != TPlainValue::None && level - fStartFolderLevel >= fMaxGroupLevel) return;
  }
  fCurrentSheet->GroupRows(first, last, true);
}

void TExcelExport::EndList(const Ref<IViewTypeColumns>& pColumns) {
  TFileExport::EndList(pColumns);
  // Opens the outermost level again, so that the sheet shows the first rows under the root while
  // deeper groups stay collapsed. This has to wait until the list has ended, as EndChildren closes
  // the outer groups last.
  if (MediaSettings()->GetExpandableReport()) {
    const int32_t end = fCurrentRow + (fCombinedRoot ? 2 : 1);
    for (int32_t r = 0; r <= end; ++r)
      if (fCurrentSheet->GetRowHidden(r) && fCurrentSheet->GetRowOutlineLevel(r) <= 1) fCurrentSheet->SetRowHidden(r, false);
  }
  const auto columns = VisibleColumns(pColumns, MediaType());
  for (size_t c = 0; c < columns.size(); ++c) {
    TViewType v = V::vt_Name;
    const bool path = KindOf(columns[c]->GetMetaData(), v) == TCellKind::PathLink;
    const auto column = static_cast<int32_t>(c);
    fCurrentSheet->AutoWidthCols(column, column, 5, path ? cPathColumnMaxPixels : cColumnMaxPixels);
  }
  // The rows went on to further sheets; the user learns that the list was split.
  if (fMaxRowCountExceeded && fListCount > 0) {
    fListCount = -1;
    TDialog::ShowError(RowLimitText(fExcelFile->GetMaxRowCount()), TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
  }
}

// Always throws. Raised within PerformExport, the exception marks the whole export as failed, so
// lists already filled in are not saved either.
void TExcelExport::ExportPresenter(const Ref<IInterface>& pPresenter) {
  std::string title;
  if (auto titled = Query<IHasTitleForMarkState>(pPresenter)) title = titled->GetTitle(TMarkState::ms_UnSpecified);
  // Pictures of charts need the charts' image export, which no presenter offers yet.
  throw EInvalidOp(title + " could not be exported to Excel as no compatible format was found.");
}

// Saves and releases the workbook. Moving it into a local first means that a second call finds
// none and writes nothing. The base class is disposed on both paths, and a failure to write is
// passed on afterwards.
void TExcelExport::Dispose() {
  std::unique_ptr<TKivXLSReadWrite> workbook = std::move(fExcelFile);
  const bool written = workbook && !fFailed;
  try {
    if (written) {
      const auto settings = GetLocaleFormatSettings();
      const std::string now = FormatDateTime(settings.ShortDateFormat + "  " + settings.ShortTimeFormat, Now());
      const auto& presenters = fExportSettings.Presenter;
      // A single presenter that is not the directory tree puts its sheet's name into the document
      // title; other reports carry just the product name and the time.
      const bool whole = presenters.size() != 1 || Query<IDirectoryTreeBasePresenter>(presenters.front());
      workbook->SetTitle(whole || !fCurrentSheet ? TProductInfo::ProductName() + ", " + now
                                                 : TProductInfo::ProductName() + " " + fCurrentSheet->GetName() + ", " + now);
      workbook->Write();
    }
  } catch (...) {
    // The sheet pointer refers into the workbook, so it is cleared before the workbook is
    // destroyed.
    fCurrentSheet = nullptr;
    workbook.reset();
    TFileExport::Dispose();
    throw;
  }
  fCurrentSheet = nullptr;
  workbook.reset();
  TFileExport::Dispose();
  // Announced only after a successful write and once the workbook has been released.
  if (written) RaiseChangedFolders();
}

// Registers the same class for each extension. The two string types match the constructor's file
// name and sheet name.
void RegisterExcelExportMasters() {
  for (const char* key : {"xlsx", "xls", "xlsm"})
    TKivGlobalContainer::RegisterType<IExportMaster, TExcelExport, std::string, std::string>(key);
}

} // namespace kiv
