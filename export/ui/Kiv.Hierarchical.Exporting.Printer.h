// Reports on paper and on screen: the page layout of the canvas export drawn on the program's
// printer, and a preview that lays the same report out on page images, lets the user drop pages
// and then prints the report again on the printer, leaving those pages out.
#pragma once

#include "export/ui/Kiv.Hierarchical.Exporting.Canvas.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;

class QPageLayout;

namespace kiv {

using TPrintProperties = TSet<TPrintProperty>;

class TBasePrinterExport : public TCanvasExport {
public:
  explicit TBasePrinterExport(bool pShowPrintDialog);
  ~TBasePrinterExport() override;

  // The job ends with the export, so its pages reach the printer (or file) when this returns.
  void PerformExport(const TExportSettings& pExportSettings) override;
  TMediaType MediaType() const override { return TMediaType::cmPrinter; }

protected:
  // Starts the print job once: the dialog when asked or when no printer is selected (EAbort when
  // it is cancelled); without a window to ask in and no printer, EPrinter.
  void Initialize() override;
  int32_t GetPageNumber() override { return fPageNumber; }
  void StartNewPage() override;

  bool fPrintStarted = false;
  int32_t fPageNumber = 1;

private:
  std::string JobTitle();
  void EndJob();
};

class TPrinterExport : public TBasePrinterExport {
public:
  // What the program resolves for the printer medium: no dialog unless no printer is selected.
  TPrinterExport() : TPrinterExport(TPrintProperties{}) {}
  explicit TPrinterExport(TPrintProperties pProperties);
  // Report pages pFromPage to pToPage without the skipped ones (ascending).
  TPrinterExport(TPrintProperties pProperties, std::vector<int32_t> pSkippedPages, int32_t pFromPage, int32_t pToPage);
};

// Lays a report out on page images of a given size in 0.1 mm, one image per report page.
class TPrintPreviewPrinter : public TCanvasExport {
public:
  TPrintPreviewPrinter(int32_t pPageWidth, int32_t pPageHeight, int32_t pDotsPerInch = 96);
  ~TPrintPreviewPrinter() override;

  void PerformExport(const TExportSettings& pExportSettings) override;
  TMediaType MediaType() const override { return TMediaType::cmPrinter; }
  std::vector<QImage> TakePages() { return std::move(fPages); }

protected:
  void Initialize() override;
  int32_t GetPageNumber() override { return fPageNumber; }
  void StartNewPage() override;

private:
  void BeginPage(const QFont& pFont);
  void EndPage();

  struct TCanvas;
  std::unique_ptr<TCanvas> fCanvas;
  int32_t fWidth;
  int32_t fHeight;
  int32_t fDotsPerInch;
  int32_t fPageNumber = 1;
  std::vector<QImage> fPages;
};

class TKIVPrintPreview;

// Shows a report in the preview window before it is printed; printing from the window runs the
// export once more on the printer for the chosen range, leaving out the deleted pages.
class TPrintPreviewExport : public TDisposableObject, public virtual IExportMaster {
public:
  TPrintPreviewExport(TPrintProperties pProperties = {}, QAction* pOpenPrintSettingsAction = nullptr);
  ~TPrintPreviewExport() override;

  // Shows the window modally.
  void PerformExport(const TExportSettings& pExportSettings) override;
  // Frees the window.
  void Dispose() override;
  TExportSettings GetExportSettings() const { return fExportSettings; }
  // Prepares the window for the settings without showing it.
  TKIVPrintPreview* PrepareWindow(const TExportSettings& pExportSettings);

private:
  void RenderPreview();
  void PrintDocument();
  void ShowOptions();

  TExportSettings fExportSettings;
  TKIVPrintPreview* fDialog = nullptr;
  QAction* fOpenPrintSettingsAction;
};

// The page setup of the printer reports print on: its paper and orientation, and the margins of
// pMedium (when given). pAsk edits the layout in millimetres (the platform's page-setup dialog
// when empty); false cancels and changes nothing.
bool ShowPrinterPageSetup(const Ref<TMediaSettings>& pMedium, std::function<bool(QPageLayout& pLayout)> pAsk);

} // namespace kiv
