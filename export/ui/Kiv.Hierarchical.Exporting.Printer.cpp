/*
 * Draws the pages of the canvas export on two targets, the shared printer of TPrinterUtils and
 * page images for the preview. Each exporter hands its painter and device to the base through
 * AttachDevice and sets fOnNewPage to move on to the next page. The preview window calls back into
 * TPrintPreviewExport: RenderPreview fills it with images, and PrintDocument lays the same report
 * out again on the printer with the presenter's range and skipped pages. ShowPrinterPageSetup
 * edits a copy of the printer's layout and writes it back only when accepted.
 */
#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "export/ui/Kiv.UI.PrintPreview.h"

#include <QAction>
#include <QApplication>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv {

namespace {

constexpr const char* AbortedText = "The print seems to have been aborted by the user.";

// A PDF goes to a file and needs no printer name, so there the output file name decides.
bool PrinterSelected() {
  QPrinter& printer = TPrinterUtils::Printer();
  if (printer.outputFormat() == QPrinter::PdfFormat) return !printer.outputFileName().isEmpty();
  return printer.isValid() && !printer.printerName().isEmpty();
}

// Only a widget application can ask the user for a printer.
// The application the headless program makes to draw its pages is no window anyone answers.
bool CanAsk() {
  // The cast fails for an application without widgets; a property that was never set reads as
  // false, so a normal window program counts as able to ask.
  QCoreApplication* application = QCoreApplication::instance();
  return qobject_cast<QApplication*>(application) && !application->property("kivHeadless").toBool();
}

} // namespace

// ---- TBasePrinterExport ------------------------------------------------------------------------

TBasePrinterExport::TBasePrinterExport(bool pShowPrintDialog) : TCanvasExport(pShowPrintDialog) {}

TBasePrinterExport::~TBasePrinterExport() { EndJob(); }

void TBasePrinterExport::EndJob() {
  if (!fPrintStarted) return;
  // Cleared first, so the destructor's call after PerformExport finds nothing left to end. The
  // painter belongs to TPrinterUtils and is only let go of, not deleted.
  fPrintStarted = false;
  fPainter = nullptr;
  TPrinterUtils::EndPrintJob();
}

// With an application title of "Kiv" and a root path of "/data" this gives "Kiv Report, (/data)".
// Presenters are asked only when the settings hold no hierarchical object, and the first title
// that is not empty wins.
std::string TBasePrinterExport::JobTitle() {
  std::string title = GetApplicationTitle() + LoadResString(" Report, ");
  std::string detail;
  if (Ref<IHierarchicalObject> object = fExportSettings.HierarchicalObject()) {
    if (Ref<IHierarchicalRoot> root = object->GetRoot()) detail = root->GetPath();
  } else {
    for (const Ref<IInterface>& presenter : fExportSettings.Presenter)
      if (auto titled = Query<IHasTitleForMarkState>(presenter)) {
        detail = titled->GetTitle(TMarkState::ms_UnSpecified);
        if (!detail.empty()) break;
      }
  }
  return detail.empty() ? title : title + "(" + detail + ")";
}

void TBasePrinterExport::Initialize() {
  if (!fPrintStarted) {
    // Headless, a missing printer is an error the caller reports; nobody could pick one.
    if (!PrinterSelected() && !CanAsk())
      throw EPrinter(LoadResString("There is no default printer currently selected"));
    // Reached without a window only when a printer is already selected, which is then used without
    // asking.
    if (fShowPrintDialog && !CanAsk()) fShowPrintDialog = false;
    if (!TPrinterUtils::ShowPrintDialog(fShowPrintDialog, JobTitle(), true)) throw EAbort(LoadResString(AbortedText));
    fPrintStarted = true;
    QPrinter& printer = TPrinterUtils::Printer();
    AttachDevice(&TPrinterUtils::Canvas(), &printer);
    fOnNewPage = [] { TPrinterUtils::Printer().newPage(); };
    fPageNumber = 1;
  }
  TCanvasExport::Initialize();
  QPrinter& printer = TPrinterUtils::Printer();
  // Read after the dialog, so a range chosen there replaces the one the constructor set. A first
  // page of 0 means that the printer holds no range.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    fFromPage = printer.fromPage();
    fToPage = printer.toPage();
  }
}

void TBasePrinterExport::StartNewPage() {
  // Counted before the base changes the page, so whatever asks for the page number during the
  // change gets the new one.
  ++fPageNumber;
  TCanvasExport::StartNewPage();
}

void TBasePrinterExport::PerformExport(const TExportSettings& pExportSettings) {
  try {
    TCanvasExport::PerformExport(pExportSettings);
  } catch (...) {
    // A failed export must close its job too before the exception goes on. When the dialog was
    // cancelled no job has started and this does nothing.
    EndJob();
    throw;
  }
  EndJob();
}

// ---- TPrinterExport ----------------------------------------------------------------------------

TPrinterExport::TPrinterExport(TPrintProperties pProperties)
    : TBasePrinterExport(pProperties.Contains(TPrintProperty::ppShowPrintDialog)) {
  if (pProperties.Contains(TPrintProperty::ppFirstPageOnly)) fToPage = 1;
}

TPrinterExport::TPrinterExport(TPrintProperties pProperties, std::vector<int32_t> pSkippedPages, int32_t pFromPage,
                               int32_t pToPage)
    : TBasePrinterExport(pProperties.Contains(TPrintProperty::ppShowPrintDialog)) {
  SetSkippedPages(std::move(pSkippedPages));
  SetPageRange(pFromPage, pToPage);
}

// ---- TPrintPreviewPrinter ----------------------------------------------------------------------

struct TPrintPreviewPrinter::TCanvas {
  // Declared before the painter and therefore destroyed after it: a painter must not outlive the
  // image it draws on.
  QImage Image;
  QPainter Painter;
};

TPrintPreviewPrinter::TPrintPreviewPrinter(int32_t pPageWidth, int32_t pPageHeight, int32_t pDotsPerInch)
    : TCanvasExport(false), fWidth(pPageWidth), fHeight(pPageHeight), fDotsPerInch(pDotsPerInch) {}

TPrintPreviewPrinter::~TPrintPreviewPrinter() {
  // An export that threw never reached EndPage and leaves its painter active here.
  if (fCanvas && fCanvas->Painter.isActive()) fCanvas->Painter.end();
}

void TPrintPreviewPrinter::BeginPage(const QFont& pFont) {
  fCanvas = std::make_unique<TCanvas>();
  // There are 254 tenths of a millimetre to the inch: A4, 2100 x 2970, at 96 dots per inch becomes
  // 793 x 1122 pixels.
  const double pixelsPerUnit = fDotsPerInch / 254.0;
  fCanvas->Image = QImage(static_cast<int>(fWidth * pixelsPerUnit), static_cast<int>(fHeight * pixelsPerUnit),
                          QImage::Format_RGB32);
  // The resolution makes point sizes of fonts fit the page; 96 dots per inch round to 3780 dots
  // per metre.
  const int dotsPerMeter = static_cast<int>(fDotsPerInch / 0.0254 + 0.5);
  fCanvas->Image.setDotsPerMeterX(dotsPerMeter);
  fCanvas->Image.setDotsPerMeterY(dotsPerMeter);
  // A new QImage holds undefined pixels until it is filled.
  fCanvas->Image.fill(Qt::white);
  fCanvas->Painter.begin(&fCanvas->Image);
  fCanvas->Painter.setRenderHint(QPainter::Antialiasing);
  fCanvas->Painter.setRenderHint(QPainter::TextAntialiasing);
  // Every page has its own painter and image, so the base must be pointed at them again each time.
  AttachDevice(&fCanvas->Painter, &fCanvas->Image);
  fCanvas->Painter.setFont(pFont);
}

void TPrintPreviewPrinter::EndPage() {
  if (!fCanvas) return;
  // The painter has to finish before its image is moved out.
  fCanvas->Painter.end();
  fPages.push_back(std::move(fCanvas->Image));
  fCanvas.reset();
}

void TPrintPreviewPrinter::Initialize() {
  TCanvasExport::Initialize();
  fPages.clear();
  fPageNumber = 1;
  BeginPage(QFont());
  // The next page goes on in the font the last one ended with.
  fOnNewPage = [this] {
    // Copied before EndPage frees the painter that holds it.
    const QFont font = fCanvas->Painter.font();
    EndPage();
    BeginPage(font);
  };
}

void TPrintPreviewPrinter::StartNewPage() {
  ++fPageNumber;
  TCanvasExport::StartNewPage();
}

void TPrintPreviewPrinter::PerformExport(const TExportSettings& pExportSettings) {
  TCanvasExport::PerformExport(pExportSettings);
  // No page change follows the last page, so it is closed here.
  EndPage();
}

// ---- TPrintPreviewExport -----------------------------------------------------------------------

TPrintPreviewExport::TPrintPreviewExport(TPrintProperties, QAction* pOpenPrintSettingsAction)
    : fOpenPrintSettingsAction(pOpenPrintSettingsAction) {}

TPrintPreviewExport::~TPrintPreviewExport() { delete fDialog; }

void TPrintPreviewExport::Dispose() {
  delete fDialog;
  // Lets the destructor run after Dispose without deleting the window twice.
  fDialog = nullptr;
}

TKIVPrintPreview* TPrintPreviewExport::PrepareWindow(const TExportSettings& pExportSettings) {
  // The window is made once, but the settings are replaced on every call; the handlers read
  // fExportSettings when they run and so use the latest report.
  fExportSettings = pExportSettings;
  if (!fDialog) {
    fDialog = new TKIVPrintPreview(QApplication::activeWindow());
    fDialog->SetOnPreview([this] { RenderPreview(); });
    fDialog->SetOnPrint([this] { PrintDocument(); });
    if (fOpenPrintSettingsAction) {
      auto* custom = new QAction(QIcon::fromTheme("preferences-system"),
                                 QString::fromStdString(LoadResString("Customize Print...")), fDialog);
      custom->setToolTip(QString::fromStdString(LoadResString("Add charts and columns by displaying OptionsDialog")));
      // With the dialog as context the connection ends when the dialog is freed.
      QObject::connect(custom, &QAction::triggered, fDialog, [this] { ShowOptions(); });
      fDialog->SetCustomAction(custom);
      fDialog->SetOnPageSetup([this] { ShowOptions(); });
    }
  }
  return fDialog;
}

void TPrintPreviewExport::PerformExport(const TExportSettings& pExportSettings) {
  PrepareWindow(pExportSettings)->exec();
}

void TPrintPreviewExport::RenderPreview() {
  int width = 0, height = 0;
  TPrinterUtils::GetPrinterPaperSize(width, height);
  if (width <= 0 || height <= 0) {
    // No usable printer: the page of the printer's default paper.
    QRectF page = TPrinterUtils::Printer().pageLayout().fullRect(QPageLayout::Millimeter);
    // Millimetres to the tenths the preview printer expects: 210 becomes 2100.
    width = static_cast<int>(page.width() * 10);
    height = static_cast<int>(page.height() * 10);
  }
  auto printer = Make<TPrintPreviewPrinter>(width, height);
  TExportSettings settings = fExportSettings;
  printer->PerformExport(settings);
  for (QImage& page : printer->TakePages()) fDialog->Presenter().AddPage(std::move(page));
  printer->Dispose();
}

void TPrintPreviewExport::PrintDocument() {
  TPrintPreviewPresenter& presenter = fDialog->Presenter();
  // Empty properties ask for no print dialog, as range and skipped pages were already chosen in
  // the preview.
  auto exporter = Make<TPrinterExport>(TPrintProperties{}, presenter.GetSkippedPages(), presenter.GetFromPage(),
                                       presenter.GetToPage());
  exporter->PerformExport(fExportSettings);
  exporter->Dispose();
}

void TPrintPreviewExport::ShowOptions() {
  if (!fOpenPrintSettingsAction) return;
  fOpenPrintSettingsAction->trigger();
  fDialog->UpdatePages();
}

bool ShowPrinterPageSetup(const Ref<TMediaSettings>& pMedium, std::function<bool(QPageLayout& pLayout)> pAsk) {
  QPrinter& printer = TPrinterUtils::Printer();
  QPageLayout layout = printer.pageLayout();
  layout.setUnits(QPageLayout::Millimeter);
  // QPageLayout refuses margins below its minimum, so the minimum is dropped before the medium's
  // margins are set.
  layout.setMinimumMargins(QMarginsF());
  if (pMedium) {
    const TMediaSettings::TRect m = pMedium->GetPrintMargins();
    // The medium keeps tenths of a millimetre: 125 becomes 12.5.
    layout.setMargins(QMarginsF(m.Left / 10.0, m.Top / 10.0, m.Right / 10.0, m.Bottom / 10.0));
  }
  if (!pAsk)
    pAsk = [](QPageLayout& pLayout) {
      // The dialog changes the printer it is given, so it works on a scratch one and cancelling
      // leaves the shared printer as it was.
      QPrinter scratch;
      scratch.setPageLayout(pLayout);
      QPageSetupDialog dialog(&scratch, QApplication::activeWindow());
      if (dialog.exec() != QDialog::Accepted) return false;
      pLayout = scratch.pageLayout();
      return true;
    };
  if (!pAsk(layout)) return false;
  printer.setPageSize(layout.pageSize());
  printer.setPageOrientation(layout.orientation());
  if (pMedium) {
    const QMarginsF chosen = layout.margins(QPageLayout::Millimeter);
    // Negative margins become 0, the rest are rounded: 12.66 mm is stored as 127.
    auto tenths = [](double pMillimetres) { return static_cast<int32_t>(std::lround(std::max(0.0, pMillimetres) * 10)); };
    pMedium->SetPrintMargins({tenths(chosen.left()), tenths(chosen.top()), tenths(chosen.right()), tenths(chosen.bottom())});
  }
  return true;
}

} // namespace kiv
