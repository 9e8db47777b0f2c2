/*
 * Checks printing by sending the shared printer's output to PDF files in a temporary folder. The
 * printer outlives each test, so SetUp ends a leftover job and points the printer at a new file
 * before the test body runs. Message dialogs go to a recording presentation that keeps their
 * texts, while the print dialog is a real Qt dialog closed by a TDialogDriver. The tests follow a
 * job from selection to finished file, and cover cancelling, failures and paper sizes.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/core/Kiv.UI.Printers.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include "ui/core/tests/QtTestSupport.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

using namespace kiv;
using namespace kiv::qttest;
using ::testing::HasSubstr;

namespace {

// Answers with mrClose at once, so an error message does not wait for a user. The text arrives in
// pieces, which are joined so that a test can compare one string.
class TRecordingPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<std::string> Texts;
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text;
    for (const auto& part : pContent.Text) text += part.Text;
    Texts.push_back(text);
    return mrClose;
  }
};

class PrintersQt : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-print");
    fFolder = fTemp.Path();
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
    Shown = Make<TRecordingPresentation>();
    TDialog::SetPresentation(Shown);
    // A job still open would make the next BeginPrintJob fail.
    TPrinterUtils::EndPrintJob();
    UsePdf("out.pdf");
  }
  void TearDown() override {
    // The job ends before the folder is removed, since its PDF is in there.
    TPrinterUtils::EndPrintJob();
    TDialog::SetPresentation(nullptr);
    SetNoGUIFlag(fSavedNoGUI);
    fTemp.Remove();
  }
  test::TTempDir fTemp;

  // The shared printer writes a PDF file: A4 portrait without margins.
  std::string UsePdf(const std::string& pName) {
    QPrinter& printer = TPrinterUtils::Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    std::string path = fFolder + "/" + pName;
    printer.setOutputFileName(QString::fromStdString(path));
    // Without margins the printable area is the full sheet, 210 by 297 mm, which the paper size
    // test counts on.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    return path;
  }

  static std::string Read(const std::string& pPath) {
    std::ifstream in(pPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static size_t PageCount(const std::string& pPdf) {
    // The final character class leaves out the page tree: "/Type /Page" followed by a line break
    // matches, "/Type /Pages" does not.
    static const std::regex page(R"(/Type\s*/Page[^s])");
    return static_cast<size_t>(std::distance(std::sregex_iterator(pPdf.begin(), pPdf.end(), page), std::sregex_iterator()));
  }

  Ref<TRecordingPresentation> Shown;

private:
  std::string fFolder;
  bool fSavedNoGUI = false;
};

} // namespace

TEST_F(PrintersQt, SelectedPrinterPrintsWithoutTheDialog) {
  std::string path = UsePdf("report.pdf");
  // Closes a dialog that should not appear, so the test fails instead of waiting.
  TDialogDriver driver([](QWidget* pDialog) { pDialog->close(); });
  ASSERT_TRUE(TPrinterUtils::ShowPrintDialog(false, "Folder report", false));
  EXPECT_TRUE(TPrinterUtils::Printing());
  EXPECT_EQ(TPrinterUtils::Printer().docName(), "Folder report");
  EXPECT_FALSE(TPrinterUtils::IsPrinterReady(false)) << "a job is running";

  QPainter& first = TPrinterUtils::Canvas();
  first.drawText(100, 100, "first page");
  // Beginning the job already opened page one, so this starts page two and the file must hold two.
  QPainter& canvas = TPrinterUtils::StartNewPrinterPage();
  // One unit is 0.1 mm and y grows upward: 1 cm right and 1 cm down is (100, -100).
  double dotsPerCm = TPrinterUtils::Printer().resolution() / 2.54;
  QPointF device = canvas.transform().map(QPointF(100, -100));
  EXPECT_NEAR(device.x(), dotsPerCm, 0.01);
  EXPECT_NEAR(device.y(), dotsPerCm, 0.01);
  // The height is negative because y grows upward: the rectangle runs from (100, -100) to (300,
  // -300), 2 cm to the right and 2 cm down.
  canvas.drawRect(QRectF(100, -100, 200, -200));
  TPrinterUtils::EndPrintJob();

  EXPECT_FALSE(driver.Acted()) << "no dialog was shown";
  EXPECT_TRUE(TPrinterUtils::IsPrinterReady(false));
  // Read after EndPrintJob, since the PDF is not complete before.
  std::string pdf = Read(path);
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_EQ(PageCount(pdf), 2u);
  EXPECT_TRUE(Shown->Texts.empty());
}

TEST_F(PrintersQt, ForcedDialogCancelledStartsNothing) {
  bool wasPrintDialog = false;
  TDialogDriver driver([&](QWidget* pDialog) {
    wasPrintDialog = dynamic_cast<QPrintDialog*>(pDialog) != nullptr;
    pDialog->close();
  });
  EXPECT_FALSE(TPrinterUtils::ShowPrintDialog(true, "Chart", true));
  EXPECT_TRUE(driver.Acted());
  EXPECT_TRUE(wasPrintDialog);
  EXPECT_FALSE(TPrinterUtils::Printing());
  // The shared dialog keeps its settings after being cancelled, so what pAllowSelection changed
  // can still be read.
  EXPECT_EQ(TPrinterUtils::PrintDialog().maxPage(), INT_MAX);
  EXPECT_TRUE(TPrinterUtils::PrintDialog().testOption(QAbstractPrintDialog::PrintSelection));
}

TEST_F(PrintersQt, JobTitleAndFailures) {
  SetApplicationTitle("Vastmere");
  ASSERT_TRUE(TPrinterUtils::BeginPrintJob(""));
  EXPECT_EQ(TPrinterUtils::Printer().docName(), "Vastmere");
  // BeginPrintJob catches its own error and shows it, which accounts for the single recorded text
  // below.
  EXPECT_FALSE(TPrinterUtils::BeginPrintJob("again")) << "one job at a time";
  TPrinterUtils::EndPrintJob();
  ASSERT_EQ(Shown->Texts.size(), 1u);
  EXPECT_EQ(Shown->Texts[0], "Printer Error: Printing in progress");

  TPrinterUtils::Printer().setOutputFileName("/nonexistent-folder/x.pdf");
  EXPECT_FALSE(TPrinterUtils::BeginPrintJob("unwritable"));
  ASSERT_EQ(Shown->Texts.size(), 2u);
  EXPECT_EQ(Shown->Texts[1],
            "Printer Error: Please check your printer configuration in the system's printer settings (CUPS).");
  // Unlike BeginPrintJob, this lets the exception reach the caller.
  EXPECT_THROW(TPrinterUtils::StartNewPrinterPage(), EPrinter);
}

TEST_F(PrintersQt, NoPrinterSelected) {
  TPrinterUtils::Printer().setOutputFileName({});
  EXPECT_FALSE(TPrinterUtils::CheckPrinterAvailable(false));
  EXPECT_TRUE(Shown->Texts.empty()) << "silent when asked to be";
  EXPECT_FALSE(TPrinterUtils::CheckPrinterAvailable(true));
  ASSERT_EQ(Shown->Texts.size(), 1u);
  EXPECT_EQ(Shown->Texts[0], "Printer Error\r\nThere is no default printer currently selected");
  EXPECT_FALSE(TPrinterUtils::IsPrinterReady(false));
  // With printers installed the default name depends on the machine, so it is checked where there
  // are none.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    EXPECT_EQ(TPrinterUtils::GetDefaultPrinterName(), "");
  }
}

TEST_F(PrintersQt, PaperSizeInTenthsOfMillimetres) {
  int width = 0, height = 0;
  TPrinterUtils::GetPrinterPaperSize(width, height);
  EXPECT_EQ(width, 2100);
  EXPECT_EQ(height, 2970);
  // Margins come off both sides: 297 - 20 = 277 mm gives 2770, and 210 - 20 = 190 mm gives 1900.
  TPrinterUtils::Printer().setPageLayout(
      QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
  TPrinterUtils::GetPrinterPaperSize(width, height);
  EXPECT_EQ(width, 2770);
  EXPECT_EQ(height, 1900);
}
