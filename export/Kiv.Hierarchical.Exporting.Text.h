// Plain-text reports: the fixed-width report ("txt"), delimited text with a one-line header, CSV
// ("csv") and bare path lists. UTF-8 without byte-order mark, LF line ends.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"

#include <functional>
#include <string_view>

namespace kiv {

// What every text report shares: the summary block, list titles and rules, row lines and the
// presenters that are no lists.
class TBaseTextExport : public TFileStreamExport {
public:
  using TFileStreamExport::TFileStreamExport;
  TMediaType MediaType() const override { return TMediaType::cmText; }

protected:
  void ExportSummaryInformation(const Ref<IHierarchicalObject>& pRootFolder) override;
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                   const Ref<IViewModelProvider>& pViewModelProvider) override;
  // A row's line depends on its element only: it is made ahead.
  bool RenderRow(const Ref<IMetaDataFormatter>& pElement, const Ref<IViewTypeColumns>& pColumns,
                 const Ref<IViewModelProvider>& pViewModelProvider, std::string& pText) override;
  void ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition pPosition, std::string_view pText,
                           const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ExportPresenter(const Ref<IInterface>& pPresenter) override;
  virtual std::string GetSeparator() { return "\t"; }
};

// Delimited text with one header line of the column captions.
class TTextExport : public TBaseTextExport {
public:
  using TBaseTextExport::TBaseTextExport;

protected:
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
};

// The fixed-width, human-readable report. Every column is as wide as its widest cell (in display
// columns) or its caption's longest word, so no cell is ever cut: the rows of a list are kept
// until its end, then written under the header.
class TFormattedTextExport : public TBaseTextExport {
public:
  using TBaseTextExport::TBaseTextExport;

  // The fixed-width header lines of captions and widths (each line with LF), then the underline
  // line of hyphens (without line end); a width below 1 counts as 1.
  static std::string BuildHeader(const std::vector<std::string>& pCaptions, const std::vector<int32_t>& pWidths,
                                 const std::vector<bool>& pRightAligned, const std::string& pSeparator,
                                 std::string& pUnderline);
  // Cuts a path in the middle with the ellipsis so that it has at most pWidth characters.
  static std::string ShortenPath(const std::string& pPath, int32_t pWidth);
  // Fills the text with blanks to pWidth display columns, on the left when pLeft.
  static std::string PadColumns(const std::string& pText, int32_t pWidth, bool pLeft);

protected:
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void EndList(const Ref<IViewTypeColumns>& pColumns) override;
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                   const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition pPosition, std::string_view pText,
                           const Ref<IViewTypeColumns>& pColumns,
                           const Ref<IViewModelProvider>& pViewModelProvider) override;
  // The row's cells, whole and with control characters made visible, each behind a mark that
  // no cell holds; empty without visible columns.
  std::string GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                         const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider,
                         const std::string& pSeparator) override;
  std::string GetSeparator() override { return MediaSettings()->GetListSeparator(); }
  // Each row as a block of its own (the first cell on a line, the others below it as
  // "caption: value"), written at once, in place of the table; no table header then.
  virtual bool RowsAsBlocks() const { return false; }

private:
  struct TListText {
    bool Open = false;
    std::vector<std::string> Captions;
    std::vector<int32_t> Widths;
    std::vector<bool> RightAligned;
    std::vector<std::string> Rows;
  };
  static void ForEachCell(std::string_view pRow, const std::function<void(std::string_view)>& pCell);
  void TakeRow(std::string_view pRow);
  void WriteBlock(std::string_view pRow);

  TListText fList;
};

// Comma-separated values: cells joined by the CSV medium's list separator; text columns quoted.
class TCSVExport : public TTextExport {
public:
  using TTextExport::TTextExport;
  TMediaType MediaType() const override { return TMediaType::cmCSV; }

protected:
  // Numbers lose their grouping character while it equals the list or the decimal separator.
  std::string AdjustCellValue(std::string pValue, const TShellColumnId& pColumn) override;
  std::string GetSeparator() override { return {}; }
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;

private:
  // Whether numbers lose their grouping character, decided for each list.
  bool fUngroup = false;
  char fThousandSeparator = 0;
};

// One full path per line, each path once, as `find` prints them: the bytes of the name, so that
// `xargs -d '\n'` takes every line as a path. A name that holds a line feed spans two lines.
// Members of duplicate groups are indented under their group's name.
class TPathListExport : public TBaseTextExport {
public:
  TPathListExport(std::string pFilename, bool pSaveDuplicatesWithGroups)
      : TBaseTextExport(std::move(pFilename)), fSaveDuplicatesWithGroups(pSaveDuplicatesWithGroups) {}
  bool KeepsNameBytes() const override { return true; }

protected:
  void ExportSummaryInformation(const Ref<IHierarchicalObject>&) override {}
  void BeginList(const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>&) override {}
  void BeginNextPresenter() override {}
  std::string GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                         const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider,
                         const std::string& pSeparator) override;
  std::string GetSeparator() override { return "   "; }

private:
  bool fSaveDuplicatesWithGroups;
};

// The columns a text takes in a fixed-width font: East Asian wide and fullwidth characters take
// two, combining marks, control and other zero-width characters none, the rest one.
int32_t DisplayWidth(std::string_view pText);
// Control characters as their visible pictures (U+2400 + code, U+2421 for DEL; U+2424 for the
// line and paragraph separators and NEL; U+FFFD for the other C1 controls), so that no cell
// breaks or upsets its line.
std::string ShowControlCharacters(std::string_view pText);

// Removes the grouping characters from a formatted number ("1,234,567 KB" -> "1234567 KB"), so
// that a cell does not carry the list separator; other texts stay as they are.
std::string RemoveThousandsSeparators(const std::string& pText, char pSeparator);

} // namespace kiv
