// Scan results as HTML: the self-contained report whose tree rows fold open and shut in the
// browser ("html", "htm"), the plain table of the e-mail body with its pictures beside it, and the
// compact table of the clipboard's HTML flavour.
//
// Every text taken from the model (names, paths, titles, captions) is escaped before it goes into
// the document, and every path in a link or a picture source is percent-encoded, so names from
// disk cannot add markup or scripts.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"
#include "lib/core/Kiv.HTML.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv {

// Bold text and a colour for one cell of a list, as the view shows it.
class ICellStyleProvider : public virtual IInterface {
public:
  // False when the cell has no style of its own; pColor is 0x00BBGGRR.
  virtual bool GetCellStyle(const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                            const Ref<IHierarchicalObject>& pRoot, bool& pBold, TColor& pColor) = 0;
};

class THTMLExport : public TFileStreamExport {
public:
  // Saves the picture of an image index (the small icons of the views) as a PNG file; false when
  // there is none. The user interface installs it; without one, rows carry no icons. It is called
  // on the export's thread and must not wait for the main thread.
  using TIconWriter = std::function<bool(int32_t pImageIndex, const std::string& pFilePath)>;
  // The image index of a row's element (-1: none); without one, the element's own image provider
  // answers. Called on the export's thread too.
  using TIconIndexer = std::function<int32_t(const Ref<IInterface>& pElement)>;
  // Saves the program's icon as a PNG file for the report's heading; false when there is none.
  using THeaderIconWriter = std::function<bool(const std::string& pFilePath)>;
  static void SetIconWriter(TIconWriter pWriter, TIconIndexer pIndexer = nullptr, THeaderIconWriter pHeaderIcon = nullptr);

  explicit THTMLExport(std::string pFilename, bool pUseFileFolderIcons = true);

  TMediaType MediaType() const override { return TMediaType::cmHTML; }
  void Dispose() override;

  // The pictures written beside the report (none for the self-contained report).
  std::vector<std::string> GetAdditionalFiles() const;

  // Model text as document text: "&", "<", ">" and quotes escaped, invalid UTF-8 and control
  // characters as U+FFFD, cut at a NUL.
  static std::string Encode(const std::string& pText);

protected:
  void Initialize() override;
  void ExportSummaryInformation(const Ref<IHierarchicalObject>& pRootFolder) override;
  void BeginChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void EndChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                   const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ExportPresenter(const Ref<IInterface>& pPresenter) override;
  void BeginNextPresenter() override;

  void WriteColumnHeaders(const Ref<IViewTypeColumns>& pColumns);
  void WriteRow(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                const Ref<IViewModelProvider>& pViewModelProvider);
  std::string GetCellHTML(const Ref<IMetaDataFormatter>& pElement, const Ref<IColumn>& pColumn, bool pFirst,
                          const Ref<IViewModelProvider>& pViewModelProvider);
  std::string GetStyleAttribute(const Ref<IMetaDataFormatter>& pElement, const Ref<IColumn>& pColumn,
                                const Ref<IViewModelProvider>& pViewModelProvider);
  std::string GetTreePrefix(bool pDynamic, TRowPosition pPosition) const;
  std::string GetIconPath(const Ref<IMetaDataFormatter>& pElement);
  // The program's icon beside the report, relative; empty without one.
  std::string GetHeaderIconPath();
  // A picture file beside the report for a side file's name; the self-contained report takes a
  // private name, since the file is read back and removed when the report is complete.
  std::string NewSideFile(const std::string& pPreferredPath);
  int32_t ColumnWidth(const Ref<IColumn>& pColumn) const;
  // The medium's hyperlink setting as this form uses it.
  THyperLinkExportType HyperLinks();

  bool fIsDynamic = false;
  bool fIsClipBoard = false;
  bool fIsStandAloneDocument = false;
  bool fUseFileFolderIcons = true;

private:
  void WriteStyleSheets();

  std::vector<std::string> fAdditionalFiles;
  std::map<int32_t, std::string> fIconsCache;
  std::vector<std::string> fIndents;
  Ref<TEmbeddedImageStore> fEmbeddedImageStore;
};

// The report file: every row is a table of its own, so a row's children follow it as a block
// that a click on its marker shows and hides; pictures are embedded.
class TDynamicHTMLExport : public THTMLExport {
public:
  explicit TDynamicHTMLExport(std::string pFilename, bool pUseFileFolderIcons = true);

protected:
  void BeginChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void EndChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void EndList(const Ref<IViewTypeColumns>& pColumns) override;
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                   const Ref<IViewModelProvider>& pViewModelProvider) override;
};

// One plain table, indented instead of folded, pictures beside the file (the e-mail body).
class TStaticHTMLExport : public THTMLExport {
public:
  using THTMLExport::THTMLExport;

protected:
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void EndList(const Ref<IViewTypeColumns>& pColumns) override;
};

// The clipboard's table: no scripts, style sheets, icons, links or indentation.
class TClipboardHTMLExport : public THTMLExport {
public:
  explicit TClipboardHTMLExport(std::string pFilename);

  void GetTreeColumns(Ref<IViewTypeColumns>& pColumns) override;

protected:
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void EndList(const Ref<IViewTypeColumns>& pColumns) override;
};

// The built-in style sheet of the reports, as it is copied into them.
std::string_view HTMLReportStyleSheet();
// The folding script of the report file.
std::string_view HTMLFoldingScript();

// Columns whose cells an HTML report can write as links to the element.
bool IsLinkColumn(const TShellColumnId& pColumn);

} // namespace kiv
