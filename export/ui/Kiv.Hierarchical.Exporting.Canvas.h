// Reports laid out on pages: a summary block, one list per presenter (column header row, rows
// with tree lines and cell texts), pictures of the views, and a footer line with the page number.
// Lengths are in 0.1 mm; the device (PDF file, printer, preview) supplies the painter, the page
// size and the page counter, so a page looks the same on every device.
#pragma once

#include "ui/controls/Kiv.ExportHeaderStrings.h"
#include "export/Kiv.Hierarchical.Exporting.h"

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

private:
  void SetFont(const char* pName, int32_t pHeight, bool pBold);
  void TextOutAligned(int32_t pX, int32_t pY, int32_t pWidth, const std::string& pText, int pAlignment);
  int32_t TextHeight();
};

} // namespace kiv
