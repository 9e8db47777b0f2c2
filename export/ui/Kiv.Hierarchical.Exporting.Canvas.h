// Reports laid out on pages: a summary block, one list per presenter (column header row, rows
// with tree lines and cell texts), pictures of the views, and a footer line with the page number.
// Lengths are in 0.1 mm; the device (PDF file, printer, preview) supplies the painter, the page
// size and the page counter, so a page looks the same on every device.
#pragma once

#include "ui/controls/Kiv.ExportHeaderStrings.h"
#include "export/Kiv.Hierarchical.Exporting.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

namespace kiv {

class TElementIcons;

class TCanvasExport : public TBaseExport {
public:
  explicit TCanvasExport(bool pShowPrintDialog = false);
  ~TCanvasExport() override;

  // Pages outside [pFrom, pTo] and the skipped ones are laid out but not drawn.
  void SetPageRange(int32_t pFrom, int32_t pTo) {
    fFromPage = pFrom;
    fToPage = pTo;
  }
  void SetSkippedPages(std::vector<int32_t> pPages);
  int32_t ImageWidth() const noexcept { return fPageWidth * 3 / 4; }
  int32_t GetFontHeight();

  TExportHeaderStrings CompileHeaderStrings(const Ref<IInterface>& pFolder);
  TExportHeaderStrings CompileHeaderStringsForMultiSelect(const Ref<IInterface>& pFolder);
  std::string GetFolderInformation(const Ref<IHierarchicalObject>& pFolder, const std::string& pDivider);

protected:
  void Initialize() override;
  bool IsCancelled() override;
  void ExportSummaryInformation(const Ref<IHierarchicalObject>& pRootFolder) override;
  void BeginChildren(const Ref<IInterface>& pElement, TRowPosition pPosition) override;
  void BeginList(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                   const Ref<IViewModelProvider>& pViewModelProvider) override;
  void ExportPresenter(const Ref<IInterface>& pPresenter) override;

  // The number of the current page; -1 for none.
  virtual int32_t GetPageNumber() = 0;
  virtual void SetDocumentTitle(const std::string&) {}
  virtual void StartNewPage();
  virtual void BeginFirstPage();
  // Every text drawn on a page passes here, as drawn.
  virtual void TextDrawn(const QString&) {}

  // Set by the device before the walk draws: the painter of the first page (0.1 mm units are
  // mapped onto it here), the page size, and the handler that starts the next device page.
  void AttachDevice(QPainter* pPainter, QPaintDevice* pDevice);
  std::function<void()> fOnNewPage;

  bool IsDrawingOnDummyCanvas() const noexcept { return !fDrawing; }
  bool IsPageToBePrinted(int32_t pPage);
  void SelectCanvas();
  void DrawFooter();
  void ExportColumnHeaders(const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider);
  // Draws the non-empty header strings from pTop down; returns the position below the block.
  int32_t DrawExportHeader(const TExportHeaderStrings& pStrings, int32_t pTop);
  TMediaSettings::TRect Margins();

  QPainter* fPainter = nullptr;
  // The row icons and the program's icon, drawn on the main thread before the export.
  std::shared_ptr<const TElementIcons> fIcons;
  bool fDrawing = true;
  bool fFirstPagePrinted = false;
  bool fShowPrintDialog = false;
  int32_t fLeftOffset = 0;
  int32_t fPageWidth = 0;
  int32_t fPageHeight = 0;
  int32_t fTotalPageWidth = 0;
  int32_t fTotalPageHeight = 0;
  int32_t fYPos = 0;
  std::string fFooterText;
  int32_t fFromPage = 0;
  int32_t fToPage = 2147483647;
  std::array<int32_t, 256> fPreviousItemY{};
  std::vector<int32_t> fSkippedPages;
  bool fWaitForNewPageToCancel = false;
  // The bottom of the icon of the row drawn last.
  int32_t fLastIconBottom = 2147483647;

private:
  void SetFont(const char* pName, int32_t pHeight, bool pBold);
  void TextOutAligned(int32_t pX, int32_t pY, int32_t pWidth, const std::string& pText, int pAlignment);
  // One line of text with its top at pY, on the baseline of the current font whatever fonts
  // stand in for its characters, so that no glyph is clipped and mixed scripts share a line.
  void DrawTextLine(int32_t pX, int32_t pY, int32_t pWidth, const QString& pLine, int pAlignment);
  // The lines pText takes in pWidth, broken between words where it can and anywhere else.
  QStringList WrapText(const QString& pText, int32_t pWidth);
  int32_t TextHeight();
  // The indent of the first column at pLevel: full steps while the indent takes up to a quarter
  // of the column, smaller ones up to a third of it; deeper levels share the last position.
  static int32_t IndentOf(int32_t pLevel, int32_t pStep, int32_t pColumnWidth);
  // Carries the tree lines of the levels pFromLevel down to 0 to the page bottom, then starts the
  // next page with its column headers; false when the export stops instead.
  bool BreakPage(int32_t pFromLevel, int32_t pColumnWidth, const Ref<IViewTypeColumns>& pColumns,
                 const Ref<IViewModelProvider>& pViewModelProvider);
};

} // namespace kiv
