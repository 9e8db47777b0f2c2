// The program's printer: one shared QPrinter with its painter and print dialog, and the steps
// the chart, list and preview exports take to pick a printer, start a job and lay out pages.
// Failures are shown with the program's own error texts. Main thread only.
#pragma once

#include <string>

class QPainter;
class QPrintDialog;
class QPrinter;

namespace kiv {

class TPrinterUtils {
public:
  TPrinterUtils() = delete;

  // The shared printer, its painter (the canvas of the running job) and the shared print dialog,
  // created on first use and freed with the QApplication. The dialog keeps its settings between
  // uses.
  static QPrinter& Printer();
  static QPainter& Canvas();
  static QPrintDialog& PrintDialog();

  // Shows the print dialog when forced or when no printer is selected, then starts the job.
  // True when a print job has been started; false when the dialog was cancelled or the job failed
  // (the failure is shown).
  static bool ShowPrintDialog(bool pForceDialog, const std::string& pDocumentTitle, bool pAllowSelection);
  // Starts a document titled pDocumentTitle (the application title when empty); true when the
  // printer accepted it. A failure is shown as a printer error.
  static bool BeginPrintJob(const std::string& pDocumentTitle);
  // Ends the running document.
  static void EndPrintJob();
  // True while a document is being printed.
  static bool Printing();
  // True when a printer is selected; otherwise false, and with pShowError the reason is shown.
  static bool CheckPrinterAvailable(bool pShowError);
  // True when a printer is selected and no job is running on it.
  static bool IsPrinterReady(bool pShowError);
  // Width and height of the printable area of the current printer in tenths of a millimetre.
  static void GetPrinterPaperSize(int& pWidth, int& pHeight);
  // The system's default printer; empty when there is none.
  static std::string GetDefaultPrinterName();
  // Starts a new page and returns the canvas in low-metric mapping: one unit is 0.1 mm, the origin
  // is the top left of the printable area and y grows upward, so points on the page have negative
  // y. Text drawn through this mapping comes out mirrored unless the caller flips it back.
  static QPainter& StartNewPrinterPage();
};

} // namespace kiv
