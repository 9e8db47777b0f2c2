// Reports of a real scan carry the icons the views show: files by their type, folders, the scan
// itself, and the program's icon in the heading; HTML keeps them as files beside the e-mail body
// and inside the report file, PDF pages draw them as pictures.
#include "export/ui/Kiv.Hierarchical.Exporting.Pictures.h"
#include "testsupport/Kiv.Test.Print.h"

#include "shell/controls/Kiv.ElementIcons.h"
#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QImage>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

using namespace kiv;
using namespace kiv::printtest;

namespace {

class ReportRowIcons : public ::testing::Test {
protected:
  void SetUp() override {
    TKivIcons::InitializeTheme();
    const std::string path = fTop.Path + "top/";
    realscan::MakeSmallTree(path);
    std::ofstream(path + "docs/picture.png") << std::string(700, 'p');
    std::ofstream(path + "docs/paper.pdf") << std::string(900, 'q');
    fRoot = realscan::ScanAndWait(path);
    InstallReportIcons();
  }
  void TearDown() override {
    InstallHTMLIconWriter(nullptr);
    fRoot->Dispose();
  }

  TExportSettings Settings(TMediaType pMedia) {
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>(fRoot->GetHierarchicalObject().Get()),
                                                       TRecursionLevel::Unrestricted(), {Ref<IInterface>(Make<TTreePresenter>().Get())});
    settings.Options = ReportOptions(pMedia);
    return settings;
  }

  TTempFolder fTop{"/tmp"};
  Ref<TCustomRoot> fRoot;
};

// The names of the "<img src=...>" of the rows, in order.
std::vector<std::string> RowPictures(const std::string& pHtml) {
  std::vector<std::string> names;
  const std::regex picture("<img src=\"([^\"]+)\">&nbsp;");
  for (auto it = std::sregex_iterator(pHtml.begin(), pHtml.end(), picture); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

} // namespace

TEST_F(ReportRowIcons, TheViewsIconsOfScannedItemsAreReadyForWorkers) {
  std::shared_ptr<const TElementIcons> icons = ReportIcons();
  ASSERT_TRUE(icons);
  EXPECT_GT(icons->ExtensionCount(), 100u) << "every type the MIME database knows";
  EXPECT_FALSE(icons->ProductIcon(32).isNull());
  // Looked up on a thread of its own, as the exports do.
  std::map<std::string, int32_t> found;
  std::thread worker([&] {
    auto children = fRoot->GetHierarchicalObject();
    for (const char* name : {"a.txt", "docs/picture.png", "docs/paper.pdf", "docs", "docs/b.bin"}) {
      const bool folder = std::string_view(name) == "docs";
      Ref<IHierarchicalObject> element = fRoot->FindElementByPath(
          fTop.Path + "top/" + name, true, {folder ? THierarchicalObjectType::htFolder : THierarchicalObjectType::htFile}, nullptr);
      found[name] = element ? icons->IndexOf(Ref<IInterface>(element.Get())) : -2;
    }
    found["scan"] = icons->IndexOf(Ref<IInterface>(children.Get()));
  });
  worker.join();
  for (const auto& [name, index] : found) {
    EXPECT_GE(index, 0) << name;
    EXPECT_FALSE(icons->Picture(index, 16).isNull()) << name;
    EXPECT_EQ(icons->Picture(index, 32).width(), 32) << name;
  }
  EXPECT_NE(found["a.txt"], found["docs/picture.png"]);
  EXPECT_NE(found["a.txt"], found["docs"]);
  EXPECT_NE(found["docs"], found["scan"]);
}

TEST_F(ReportRowIcons, HTMLRowsReferToIconFilesBesideTheMailBodyAndCarryThemInTheReportFile) {
  TExportSettings settings = Settings(TMediaType::cmHTML);
  TTempFolder mail;
  auto body = Make<TStaticHTMLExport>(mail.Path + "My Report.html");
  body->PerformExport(settings);
  body->Dispose();
  const std::string table = ReadFile(mail.Path + "My Report.html");
  const std::vector<std::string> rows = RowPictures(table);
  ASSERT_GE(rows.size(), 8u) << table;
  std::set<std::string> distinct(rows.begin(), rows.end());
  // The scan, folders, "[Files]" nodes, text, picture, PDF and unknown files: one file per icon.
  EXPECT_GE(distinct.size(), 5u);
  for (const std::string& name : distinct) {
    EXPECT_TRUE(std::regex_match(name, std::regex("My_Reporthtml_icon[0-9]+\\.png"))) << name;
    QImage picture(QString::fromStdString(mail.Path + name));
    EXPECT_EQ(picture.size(), QSize(16, 16)) << name;
  }
  // The heading shows the program's icon, a file beside the body too.
  EXPECT_NE(table.find("<img src=\"My_Reporthtml_logo.png\" width=\"32\" height=\"32\""), std::string::npos);
  EXPECT_EQ(QImage(QString::fromStdString(mail.Path + "My_Reporthtml_logo.png")).width(), 32);
  std::vector<std::string> sides = body->GetAdditionalFiles();
  EXPECT_EQ(sides.size(), distinct.size() + 1);
  for (const std::string& side : sides) EXPECT_TRUE(std::filesystem::exists(side)) << side;

  // The report file takes the same pictures inside and leaves nothing beside it.
  TTempFolder out;
  auto report = Make<TDynamicHTMLExport>(out.Path + "report.html");
  report->PerformExport(settings);
  report->Dispose();
  EXPECT_EQ(out.Names(), std::vector<std::string>{"report.html"});
  const std::string html = ReadFile(out.Path + "report.html");
  if (const char* keep = std::getenv("KIV_HTML_KEEP")) WriteFile(std::string(keep) + "/report-with-icons.html", html);
  size_t embedded = 0;
  for (size_t at = 0; (at = html.find("background: url(data:image/png;base64,", at)) != std::string::npos; ++at) ++embedded;
  EXPECT_EQ(embedded, distinct.size() + 1);

  // A body without icons (for a mail program) has no picture files at all.
  TTempFolder plain;
  auto bare = Make<TStaticHTMLExport>(plain.Path + "bare.html", false);
  bare->PerformExport(settings);
  bare->Dispose();
  EXPECT_EQ(plain.Names(), std::vector<std::string>{"bare.html"});
  EXPECT_TRUE(bare->GetAdditionalFiles().empty());
}

TEST_F(ReportRowIcons, PDFPagesDrawTheRowIconsAndTheProgramIcon) {
  TExportSettings settings = Settings(TMediaType::cmPDF);
  TTempFolder out;
  const std::string pdf = out.Path + "report.pdf";
  auto exporter = Make<TPDFExport>(pdf);
  exporter->PerformExport(settings);
  exporter->Dispose();
  if (const char* keep = std::getenv("KIV_PDF_KEEP"))
    std::filesystem::copy_file(pdf, std::string(keep) + "/report-with-icons.pdf", std::filesystem::copy_options::overwrite_existing);
  // One line per picture after the two heading lines of "pdfimages -list".
  const std::string list = RunTool("pdfimages -list '" + pdf + "'");
  const size_t lines = static_cast<size_t>(std::count(list.begin(), list.end(), '\n'));
  ASSERT_GE(lines, 2u) << list;
  // The heading's icon and one per row: the scan, its folders and files.
  EXPECT_GE(lines - 2, 10u) << list;

  // Without the icons the same report has none.
  InstallHTMLIconWriter(nullptr);
  const std::string plain = out.Path + "plain.pdf";
  auto without = Make<TPDFExport>(plain);
  without->PerformExport(settings);
  without->Dispose();
  const std::string none = RunTool("pdfimages -list '" + plain + "'");
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 2) << none;
}
