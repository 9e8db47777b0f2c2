// A PDF report of a real scan, read back with the poppler tools: its rows, its page footers, its
// page count and size; a failing export leaves no file behind.
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "export/Kiv.GlobalResource.h"
#include "testsupport/Kiv.Test.Print.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::printtest;

TEST(PDFExport, AReportOfAScanIsLaidOutOnNumberedPages) {
  TTempFolder top("/tmp");
  const std::string path = top.Path + "top/";
  // Enough rows for several pages.
  MakeLongTree(path, 150);
  Ref<TCustomRoot> root = realscan::ScanAndWait(path);

  auto options = ReportOptions(TMediaType::cmPDF);
  TTempFolder out;
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(root->GetHierarchicalObject().Get()),
                                                     TRecursionLevel::Full(), {Ref<IInterface>(Make<TTreePresenter>().Get())});
  settings.Options = options;
  const std::string pdf = out.Path + "report.pdf";
  auto exporter = Make<TPDFExport>(pdf);
  exporter->PerformExport(settings);
  exporter->Dispose();
  ASSERT_EQ(out.Names(), std::vector<std::string>{"report.pdf"});

  const std::string info = RunTool("pdfinfo '" + pdf + "'");
  const std::string text = RunTool("pdftotext -layout '" + pdf + "' -");
  if (const char* keep = std::getenv("KIV_PDF_KEEP")) std::filesystem::copy_file(pdf, std::string(keep) + "/report.pdf",
                                                                                  std::filesystem::copy_options::overwrite_existing);
  EXPECT_NE(info.find("Title:           Test Report"), std::string::npos) << info;
  // A4 at 254 units per inch.
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  const size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos);
  const int pages = std::stoi(info.substr(pagesAt + 6));
  EXPECT_GE(pages, 3);
  for (int page = 1; page <= pages; ++page)
    EXPECT_NE(text.find("Page " + std::to_string(page) + "\n"), std::string::npos) << "footer of page " << page;
  EXPECT_EQ(text.find("Page " + std::to_string(pages + 1)), std::string::npos);
  for (const char* row : {"[1 Files]", "docs", "deep", "empty", "folder1000", "folder1149", "Name"})
    EXPECT_NE(text.find(row), std::string::npos) << row;
  // The column header row is repeated on every page.
  size_t headers = 0;
  for (size_t at = 0; (at = text.find("Name", at)) != std::string::npos; ++at) ++headers;
  EXPECT_GE(headers, static_cast<size_t>(pages));

  // A target in a folder that does not exist: an error, and no file anywhere.
  auto failing = Make<TPDFExport>(out.Path + "missing/report.pdf");
  EXPECT_THROW(failing->PerformExport(settings), EOSError);
  failing->Dispose();
  EXPECT_EQ(out.Names(), std::vector<std::string>{"report.pdf"});
  root->Dispose();
}

TEST(PDFExport, IsRegisteredUnderItsExtension) {
  RegisterPrintExportMasters();
  RegisterPrintExportMasters();
  TTempFolder out;
  Ref<IExportMaster> master = ResolveExportMaster("pdf", out.Path + "x.pdf");
  EXPECT_TRUE(QueryObject<TPDFExport>(master));
}

TEST(PDFExport, ReportsOfOneRunAppendToOneDocument) {
  TTempFolder top("/tmp");
  const std::string path = top.Path + "top/";
  MakeLongTree(path, 150);
  Ref<TCustomRoot> root = realscan::ScanAndWait(path);
  TTempFolder out;
  const std::string pdf = out.Path + "run.pdf";
  auto exportOnce = [&](bool pAppend) {
    auto options = ReportOptions(TMediaType::cmPDF);
    options->GetMedia()->GetItem(TMediaType::cmPDF)->SetAppendtoFiles(pAppend);
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>(root->GetHierarchicalObject().Get()),
                                                       TRecursionLevel::Full(), {Ref<IInterface>(Make<TTreePresenter>().Get())});
    settings.Options = options;
    auto exporter = Make<TPDFExport>(pdf);
    exporter->PerformExport(settings);
    exporter->Dispose();
  };
  exportOnce(false);
  const int single = PageCount(pdf);
  ASSERT_GE(single, 2);

  // Without appending each export replaces the file.
  exportOnce(false);
  EXPECT_EQ(PageCount(pdf), single);

  // A second export of the run still to come: the first waits, the second finishes the document.
  std::filesystem::remove(pdf);
  Ref<IGlobalResourceReferences> references = TGlobalResourceReferences::Instance();
  references->AddReference(pdf);
  references->EndRegistration();
  exportOnce(true);
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "nothing written while the run goes on";
  references->ReleaseReference(pdf);
  exportOnce(true);
  EXPECT_EQ(PageCount(pdf), 2 * single);
  const std::string text = RunTool("pdftotext -layout '" + pdf + "' -");
  for (int page = 1; page <= 2 * single; ++page)
    EXPECT_NE(text.find("Page " + std::to_string(page) + "\n"), std::string::npos) << "footer of page " << page;
  size_t titles = 0;
  for (size_t at = 0; (at = text.find("Test Report", at)) != std::string::npos; ++at) ++titles;
  EXPECT_EQ(titles, 2u) << "each report starts on a page of its own";
  root->Dispose();
}
