/*
 * Runs print jobs on one printer, painter and print dialog that are created when first needed,
 * kept in a single static struct and freed when the QApplication is destroyed. A job begins when
 * the painter is opened on the printer and ends when it is closed, so the painter's active state
 * is the one record of whether a job runs. ShowPrintDialog leads into BeginPrintJob,
 * StartNewPrinterPage needs the job opened there, and EndPrintJob closes it.
 */
#include "ui/core/Kiv.UI.Printers.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <climits>
#include <cmath>
#include <memory>

namespace kiv {

namespace {

struct TShared {
  std::unique_ptr<QPrinter> Printer;
  std::unique_ptr<QPainter> Canvas;
  std::unique_ptr<QPrintDialog> Dialog;
};

TShared& Shared() {
  static TShared s;
  return s;
}

// Widgets and paint devices must go before the QApplication does.
void ReleaseShared() {
  // The order matters: the painter is ended while its printer still exists, and the dialog and
  // painter go before the printer they point to.
  auto& s = Shared();
  if (s.Canvas && s.Canvas->isActive()) s.Canvas->end();
  s.Dialog.reset();
  s.Canvas.reset();
  s.Printer.reset();
}

// The printer and the painter both call this, in whichever order they are first used; the flag
// makes sure the routine is registered once.
void EnsureReleasedWithApplication() {
  static bool registered = false;
  if (!registered) {
    qAddPostRoutine(ReleaseShared);
    registered = true;
  }
}

// PDF output counts as selected once it has a file name, even with no printer installed; otherwise
// the printer must be valid and have a name.
bool PrinterSelected() {
  QPrinter& printer = TPrinterUtils::Printer();
  if (printer.outputFormat() == QPrinter::PdfFormat) return !printer.outputFileName().isEmpty();
  return printer.isValid() && !printer.printerName().isEmpty();
}

void ShowPrinterError(const std::string& pSeparator, const std::exception& pError) {
  TDialog::ShowError(LoadResString("Printer Error") + pSeparator + TDialog::EscapeText(pError.what()),
                     TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

} // namespace

QPrinter& TPrinterUtils::Printer() {
  auto& s = Shared();
  if (!s.Printer) {
    EnsureReleasedWithApplication();
    s.Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  }
  return *s.Printer;
}

QPainter& TPrinterUtils::Canvas() {
  auto& s = Shared();
  if (!s.Canvas) {
    EnsureReleasedWithApplication();
    s.Canvas = std::make_unique<QPainter>();
  }
  return *s.Canvas;
}

QPrintDialog& TPrinterUtils::PrintDialog() {
  auto& s = Shared();
  if (!s.Dialog) s.Dialog = std::make_unique<QPrintDialog>(&Printer());
  return *s.Dialog;
}

bool TPrinterUtils::Printing() { return Shared().Canvas && Shared().Canvas->isActive(); }

bool TPrinterUtils::BeginPrintJob(const std::string& pDocumentTitle) {
  try {
    // Tested before the printer is touched, so a refused second job leaves the running document's
    // title alone.
    if (Printing()) throw EPrinter(LoadResString("Printing in progress"));
    QPrinter& printer = Printer();
    printer.setDocName(QString::fromStdString(pDocumentTitle.empty() ? GetApplicationTitle() : pDocumentTitle));
    if (!Canvas().begin(&printer) || !Printing())
      throw EPrinter(LoadResString("Please check your printer configuration in the system's printer settings (CUPS)."));
    return true;
  } catch (const EPrinter& e) {
    ShowPrinterError(": ", e);
  } catch (const EOSError& e) {
    ShowPrinterError(": ", e);
  }
  return false;
}

void TPrinterUtils::EndPrintJob() {
  if (Printing()) Canvas().end();
}

bool TPrinterUtils::ShowPrintDialog(bool pForceDialog, const std::string& pDocumentTitle, bool pAllowSelection) {
  try {
    if (pForceDialog || !PrinterSelected()) {
      QPrintDialog& dialog = PrintDialog();
      // The dialog is shared, so the page range from its last use is cleared first.
      dialog.setFromTo(0, 0);
      if (pAllowSelection) {
        dialog.setMinMax(1, INT_MAX);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
      }
      if (dialog.exec() != QDialog::Accepted) return false;
    }
    return BeginPrintJob(pDocumentTitle);
  } catch (const EPrinter& e) {
    TDialog::ShowError(e, {}, true);
  } catch (const EOSError& e) {
    TDialog::ShowError(e, {}, true);
  }
  return false;
}

bool TPrinterUtils::CheckPrinterAvailable(bool pShowError) {
  try {
    if (!PrinterSelected()) throw EPrinter(LoadResString("There is no default printer currently selected"));
    return true;
  } catch (const EPrinter& e) {
    if (pShowError) ShowPrinterError("\r\n", e);
  } catch (const EOSError& e) {
    if (pShowError) ShowPrinterError("\r\n", e);
  }
  return false;
}

bool TPrinterUtils::IsPrinterReady(bool pShowError) { return CheckPrinterAvailable(pShowError) && !Printing(); }

void TPrinterUtils::GetPrinterPaperSize(int& pWidth, int& pHeight) {
  QRectF area = Printer().pageLayout().paintRect(QPageLayout::Millimeter);
  // Rounds to whole millimetres before scaling, so results are multiples of 10: 209.97 mm becomes
  // 210 and then 2100.
  pWidth = static_cast<int>(std::lround(area.width())) * 10;
  pHeight = static_cast<int>(std::lround(area.height())) * 10;
}

std::string TPrinterUtils::GetDefaultPrinterName() { return QPrinterInfo::defaultPrinterName().toStdString(); }

QPainter& TPrinterUtils::StartNewPrinterPage() {
  QPainter& canvas = Canvas();
  if (!Printing()) throw EPrinter(LoadResString("Printing not in progress"));
  Printer().newPage();
  // An inch is 254 tenths of a millimetre, so this is dots per unit, about 4.72 at 1200 dpi. The
  // transform replaces the one before it, so the scale does not build up from page to page, and
  // its negative y factor takes (100, -100) to about (472, 472) in device dots.
  double scale = Printer().resolution() / 254.0;
  canvas.setTransform(QTransform(scale, 0, 0, -scale, 0, 0));
  return canvas;
}

} // namespace kiv
