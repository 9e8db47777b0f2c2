// Printing a report of a real scan on the program's printer (set to write a PDF file, read back
// with the poppler tools), the preview window with its page count and page removal, the mapping of
// preview pages to report pages, and the page setup frame.
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"
#include "export/ui/Kiv.UI.PageSetupFrame.h"
#include "export/ui/Kiv.UI.PrintPreview.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "testsupport/Kiv.Test.Print.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::printtest;

namespace {

// Prints one scanned tree through the printer exporter and the preview window, and checks the page
// footers read back from the PDF files. The scan is made once for the suite and shared by its
// tests, while each test gets its own options and output folder. The exporters are given no file
// name, so PrintTo has to direct the shared printer to a file before each print, and TearDown puts
// the printer back. The two plain tests at the end need no scan: they drive the preview presenter
// and the page setup frame directly.
class PrinterExportTest : public ::testing::Test {
protected:
  // The folder has to exist before the tree is made in it, and the tree before it is scanned.
  // Pointers are used so that nothing is built until the suite runs.
  static void SetUpTestSuite() {
    fTop = new TTempFolder("/tmp");
    MakeLongTree(fTop->Path + "top/", 480);
    fRoot = new Ref<TCustomRoot>(realscan::ScanAndWait(fTop->Path + "top/"));
  }
  // Goes backwards through the setup: the root is disposed of while its reference is still held,
  // and the folder it scanned goes last.
  static void TearDownTestSuite() {
    (*fRoot)->Dispose();
    delete fRoot;
    delete fTop;
  }
  void SetUp() override {
    fOptions = ReportOptions(TMediaType::cmPrinter);
  }
  // The printer outlives the test, so without this the next user of it would still find the PDF
  // format set.
  void TearDown() override { TPrinterUtils::Printer().setOutputFormat(QPrinter::NativeFormat); }

  // The program's printer writes this PDF file from now on.
  void PrintTo(const std::string& pName) {
    QPrinter& printer = TPrinterUtils::Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Clears a page range that an earlier print may have left on the shared printer.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setOutputFileName(QString::fromStdString(fOut.Path + pName));
  }
  TExportSettings Settings() {
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>((*fRoot)->GetHierarchicalObject().Get()),
                                                       TRecursionLevel::Full(),
                                                       {Ref<IInterface>(Make<TTreePresenter>().Get())});
    settings.Options = fOptions;
    return settings;
  }
  // The whole report through the exporter the program resolves; the number of pages printed.
  int PrintWhole(const std::string& pName) {
    PrintTo(pName);
    // The registration has to come before Resolve, which looks the exporter up by its name.
    RegisterPrintExportMasters();
    Ref<IExportMaster> printer = TKivGlobalContainer::Resolve<IExportMaster>("PRINTER");
    EXPECT_TRUE(QueryObject<TPrinterExport>(printer));
    printer->PerformExport(Settings());
    printer->Dispose();
    // Counted in the finished file after Dispose, so the number tells what was really written and
    // not what the exporter meant to print.
    return PageCount(fOut.Path + pName);
  }
  std::string Text(const std::string& pName) { return RunTool("pdftotext -layout '" + fOut.Path + pName + "' -"); }
  // The line break belongs to the match: without it, "Page 1" would also be found in "Page 12".
  static bool HasFooter(const std::string& pText, int pPage) {
    return pText.find("Page " + std::to_string(pPage) + "\n") != std::string::npos;
  }
  // Returns the footers found from 1 to pUpTo in ascending order. Callers pass one more than the
  // expected page count, so that a surplus page would show up in the comparison.
  std::vector<int> Footers(const std::string& pName, int pUpTo) {
    const std::string text = Text(pName);
    std::vector<int> pages;
    for (int page = 1; page <= pUpTo; ++page)
      if (HasFooter(text, page)) pages.push_back(page);
    return pages;
  }

  static TTempFolder* fTop;
  static Ref<TCustomRoot>* fRoot;
  Ref<TTestOptions> fOptions;
  TTempFolder fOut;
};

TTempFolder* PrinterExportTest::fTop = nullptr;
Ref<TCustomRoot>* PrinterExportTest::fRoot = nullptr;

} // namespace

TEST_F(PrinterExportTest, ThePrinterGetsEveryPageOrTheChosenOnes) {
  const int pages = PrintWhole("all.pdf");
  // Pages 2 and 4 are taken out further down, so the report must be long enough to have pages
  // between and after them.
  ASSERT_GE(pages, 6);
  std::vector<int> every;
  for (int page = 1; page <= pages; ++page) every.push_back(page);
  EXPECT_EQ(Footers("all.pdf", pages + 1), every);
  // Rows from both ends of the tree: 480 folders counted from 1000 end at 1000 + 479 = 1479.
  for (const char* row : {"docs", "deep", "folder1000", "folder1479", "Name"})
    EXPECT_NE(Text("all.pdf").find(row), std::string::npos) << row;

  // Report pages 2 and 4 left out, up to the end.
  PrintTo("skipped.pdf");
  // The last argument is the largest 32-bit integer, used as a range end that no report reaches.
  auto skipped = Make<TPrinterExport>(TPrintProperties{}, std::vector<int32_t>{2, 4}, 1, 2147483647);
  skipped->PerformExport(Settings());
  skipped->Dispose();
  EXPECT_EQ(PageCount(fOut.Path + "skipped.pdf"), pages - 2);
  std::vector<int> expected = every;
  // Erases by value, not by position. With 6 pages the rest is 1, 3, 5, 6: the footers keep the
  // report's numbers although the file has only four pages.
  std::erase(expected, 2);
  std::erase(expected, 4);
  EXPECT_EQ(Footers("skipped.pdf", pages + 1), expected);

  // The first page only.
  PrintTo("first.pdf");
  auto first = Make<TPrinterExport>(TPrintProperties{TPrintProperty::ppFirstPageOnly});
  first->PerformExport(Settings());
  first->Dispose();
  EXPECT_EQ(Footers("first.pdf", pages + 1), std::vector<int>{1});
}

TEST_F(PrinterExportTest, ThePreviewShowsThePagesAndPrintsWhatIsLeft) {
  // This print supplies the page count that the preview must match.
  const int pages = PrintWhole("reference.pdf");
  ASSERT_GE(pages, 6);

  // Redirects the printer before the preview prints, which would otherwise go to reference.pdf.
  PrintTo("preview.pdf");
  QAction settingsAction;
  int optionsShown = 0;
  QObject::connect(&settingsAction, &QAction::triggered, [&] { ++optionsShown; });
  auto preview = Make<TPrintPreviewExport>(TPrintProperties{}, &settingsAction);
  TKIVPrintPreview* window = preview->PrepareWindow(Settings());
  window->show();
  // Lets the pending show and layout events run before the window's contents are read.
  QApplication::processEvents();
  TPrintPreviewPresenter& presenter = window->Presenter();
  ASSERT_EQ(presenter.PageCount(), pages);
  EXPECT_EQ(window->findChild<QLabel*>("TotalPagesLabel")->text().toStdString(), "/ " + std::to_string(pages));
  EXPECT_EQ(window->windowTitle().toStdString(), "Print Preview");
  // A picture is kept only when the environment variable names a folder; an ordinary run skips
  // this.
  if (const char* shots = std::getenv("KIV_SCREENSHOTS")) window->grab().save(QString(shots) + "/print-preview.png");

  // Preview page 2 is report page 2; then preview page 3 is report page 4.
  presenter.Navigate(2);
  // The first page is removed through the window's action and the second through the presenter, so
  // both ways must end in the same list of skipped pages.
  window->findChild<QAction*>("RemovePageAction")->trigger();
  presenter.Navigate(3);
  // -1 stands for the current page, here preview page 3.
  presenter.DeletePage(-1);
  EXPECT_EQ(presenter.PageCount(), pages - 2);
  EXPECT_EQ(presenter.GetSkippedPages(), (std::vector<int32_t>{2, 4}));
  // The number stays at 3 after the removal, because the following page moves up into the gap.
  EXPECT_EQ(window->findChild<QLineEdit*>("CurrentPageEdit")->text().toStdString(), "3");

  // The whole range the print dialog offers: every preview page.
  presenter.PrintRange(1, presenter.PageCount());
  // The range is told in report pages. With 6 pages, 4 are left in the preview, and preview range
  // 1 to 4 becomes report range 1 to 6; the skipped list still keeps 2 and 4 out.
  EXPECT_EQ(presenter.GetFromPage(), 1);
  EXPECT_EQ(presenter.GetToPage(), pages);
  std::vector<int> expected;
  for (int page = 1; page <= pages; ++page)
    if (page != 2 && page != 4) expected.push_back(page);
  EXPECT_EQ(Footers("preview.pdf", pages + 1), expected);

  // Reset brings the deleted pages back; the custom action opens the options and remakes them.
  window->findChild<QAction*>("ResetAction")->trigger();
  EXPECT_EQ(presenter.PageCount(), pages);
  EXPECT_TRUE(presenter.GetSkippedPages().empty());
  window->findChild<QAction*>("PageSetupAction")->trigger();
  EXPECT_EQ(optionsShown, 1);
  EXPECT_EQ(presenter.PageCount(), pages);
  window->hide();
  preview->Dispose();
}

TEST(PrintPreviewPresenter, PreviewPagesMapToReportPages) {
  std::vector<TPageInfo> told;
  TPrintPreviewPresenter presenter([&](TPageInfo pInfo) { told.push_back(pInfo); });
  int printed = 0;
  // Update calls this to fill the preview. The lambda refers to the presenter itself, so it can
  // only be set once the presenter exists.
  presenter.OnPreview = [&] {
    for (int i = 0; i < 6; ++i) presenter.AddPage(QImage(10, 14, QImage::Format_RGB32));
  };
  presenter.OnPrint = [&] { ++printed; };
  presenter.Update();
  ASSERT_EQ(presenter.PageCount(), 6);
  EXPECT_EQ(presenter.CurrentPage(), 1);
  EXPECT_FALSE(presenter.HasPrevious());
  // On the first page this is a step to nowhere and must leave the current page at 1.
  presenter.Previous();
  EXPECT_EQ(presenter.CurrentPage(), 1);

  // Report pages 2 and 3 deleted; preview pages 2 to 3 are report pages 4 to 5.
  presenter.Navigate(2);
  presenter.DeletePage(-1);
  // After the first deletion the current page is still number 2, but that is now report page 3, so
  // the same call removes a different page.
  presenter.DeletePage(-1);
  EXPECT_EQ(presenter.GetSkippedPages(), (std::vector<int32_t>{2, 3}));
  presenter.PrintRange(2, 3);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(presenter.GetFromPage(), 4);
  EXPECT_EQ(presenter.GetToPage(), 5);
  // Printing without the dialog: all pages, and the open end stays open.
  EXPECT_TRUE(presenter.Print(false, false));
  EXPECT_EQ(presenter.GetFromPage(), 1);
  EXPECT_EQ(presenter.GetToPage(), TPrintPreviewPresenter::OpenEnd);

  // An invalid page keeps the current one but tells the callback (the edit is rewritten).
  const size_t before = told.size();
  presenter.Navigate(9);
  EXPECT_EQ(presenter.CurrentPage(), 2);
  EXPECT_EQ(told.size(), before + 1);
  // Six pages less the two deleted.
  EXPECT_EQ(told.back().Total, 4);

  struct TZoom {
    int32_t Set, Shown;
  };
  // Pairs of the zoom set and the zoom reported. Values are held between 30 and 200, so 10 becomes
  // 30 and 500 becomes 200, while -1 is passed through unchanged.
  for (TZoom z : {TZoom{-1, -1}, TZoom{10, 30}, TZoom{150, 150}, TZoom{500, 200}}) {
    presenter.SetZoom(z.Set);
    EXPECT_EQ(presenter.GetZoom(), z.Shown) << z.Set;
  }
}

TEST(PageSetupFrame, MarginsInTheUsersUnitAndTheOrientation) {
  TPageSetupFrame metric(nullptr, true);
  EXPECT_EQ(metric.findChild<QWidget*>("PageSetupGroupBox")->property("title").toString().toStdString(),
            "Page Setup (Millimeters)");
  // Margins go in and out in tenths of a millimetre whatever unit is shown: 200 is 20 mm.
  metric.SetMarginLeft(200);
  auto* left = metric.findChild<QDoubleSpinBox*>("MarginLeftSpinEdit");
  EXPECT_EQ(left->text().toStdString(), "20");
  EXPECT_EQ(metric.GetMarginLeft(), 200);
  // 15.5 mm doesn't fit a field without decimals; it is rounded to 16 mm and comes back as 160.
  metric.SetMarginBottom(155);
  EXPECT_EQ(metric.GetMarginBottom(), 160) << "whole millimetres";

  TPageSetupFrame inches(nullptr, false);
  auto* top = inches.findChild<QDoubleSpinBox*>("MarginTopSpinEdit");
  EXPECT_EQ(top->decimals(), 2);
  EXPECT_DOUBLE_EQ(top->singleStep(), 0.1);
  // 254 tenths are 25.4 mm, exactly one inch.
  inches.SetMarginTop(254);
  EXPECT_EQ(top->text().toStdString(), "1.00");
  // The value has been through inches and back in floating point, hence the tolerance.
  EXPECT_NEAR(inches.GetMarginTop(), 254, 1e-9);

  EXPECT_EQ(metric.GetOrientation(), TPrinterOrientation::poPortrait);
  metric.SetOrientation(TPrinterOrientation::poLandscape);
  EXPECT_TRUE(metric.findChild<QRadioButton*>("OrientationLandscapeCheckbox")->isChecked());
  EXPECT_FALSE(metric.findChild<QRadioButton*>("OrientationPortraitCheckbox")->isChecked());
  EXPECT_EQ(metric.GetOrientation(), TPrinterOrientation::poLandscape);
  if (const char* shots = std::getenv("KIV_SCREENSHOTS")) metric.grab().save(QString(shots) + "/page-setup-frame.png");
}
