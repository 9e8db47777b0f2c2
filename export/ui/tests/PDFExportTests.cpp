// A PDF report of a real scan, read back with the poppler tools: its rows, its page footers, its
// page count and size; a failing export leaves no file behind; every name of a deep tree with
// CJK and control characters is in the text layer whole and as drawn.
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "export/Kiv.GlobalResource.h"
#include "testsupport/Kiv.Test.Print.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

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

namespace {

// Columns as a report of a scan has them on paper: a narrow name column beside sizes and dates.
Ref<TTestOptions> ScanReportOptions() {
  using V = TViewType;
  const std::vector<TColumnSpec> specs = {{V::vt_Name, 160},      {V::vt_Size, 80},    {V::vt_Allocated, 80},
                                          {V::vt_Files, 50},      {V::vt_Folders, 50}, {V::vt_LastChange, 110},
                                          {V::vt_LastAccess, 110}};
  auto options = MakeOptions(specs);
  int32_t order = 0;
  for (const TColumnSpec& spec : specs) {
    Ref<IColumnSettings> settings;
    if (options->Columns->GetColumn(exporttest::VT(spec.ViewType))
            ->GetMedia()
            ->TryGetValue(TMediaType::cmPDF, settings)) {
      settings->SetVisible(true);
      settings->SetWidth(spec.Width);
      settings->SetOrder(order++);
    }
  }
  options->Columns->ResetVisibleOrder();
  auto media = options->GetMedia()->GetItem(TMediaType::cmPDF);
  media->SetAppendtoFiles(false);
  media->SetHeaderSettings({THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
  options->Columns->SetSortOptions(TMediaType::cmPDF, TColumnSortSettings::Create(exporttest::VT(V::vt_Name)));
  return options;
}

// What the poppler tools say on their error stream about pPdf.
std::string ToolErrors(const std::string& pPdf, const std::string& pScratch) {
  std::string errors;
  for (const std::string& tool : {"pdfinfo '" + pPdf + "'", "pdftotext '" + pPdf + "' /dev/null",
                                  "pdftoppm -r 20 -png '" + pPdf + "' '" + pScratch + "page'"})
    errors += RunTool(tool + " 2>&1 >/dev/null");
  for (const auto& entry : std::filesystem::directory_iterator(pScratch))
    if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
  return errors;
}

// The text in drawing order with the line breaks taken out: a name that goes on over several
// lines of its cell reads whole again.
std::string JoinedText(const std::string& pPdf) {
  std::string text = RunTool("pdftotext -raw '" + pPdf + "' -");
  std::erase(text, '\n');
  return text;
}

bool HoldsRadicals(const std::string& pText) {
  for (char32_t c : QString::fromStdString(pText).toUcs4())
    if (c >= 0x2E80 && c <= 0x2FDF) return true;
  return false;
}

} // namespace

TEST(PDFExport, EveryNameOfADeepTreeIsDrawnWholeAndFoundInTheText) {
  for (const char* tool : {"pdftotext", "pdfinfo", "pdftoppm"})
    if (RunTool(std::string("command -v ") + tool).empty()) FAIL() << tool << " is missing: install poppler-utils";
  TTempFolder top("/tmp");
  const std::filesystem::path tree = top.Path + "tree";
  std::filesystem::create_directories(tree / "中文目录_写真");
  std::ofstream(tree / "中文目录_写真" / "一二三.txt") << "abc";
  std::ofstream(tree / "tab\there.txt") << "x";
  std::ofstream(tree / "长门_马鱼青.txt") << "xy";
  std::filesystem::path deep = tree;
  for (int level = 1; level <= 12; ++level)
    deep /= "level" + std::to_string(level) + "_a_rather_long_folder_name_that_must_wrap_" + std::to_string(level);
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "the_deepest_file_of_all_with_a_name_far_too_long_for_its_cell.txt") << "deep";
  Ref<TCustomRoot> root = realscan::ScanAndWait(tree.string() + "/");

  // Folders, files and their groups, as the command line's -ExportFiles asks.
  TRecursionLevel everything = TRecursionLevel::Full();
  everything.HierarchicalObjectTypes = {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFile,
                                        THierarchicalObjectType::htFileCollection};
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(root->GetHierarchicalObject().Get()), everything,
                                                     {Ref<IInterface>(Make<TTreePresenter>().Get())});
  settings.Options = ScanReportOptions();
  TTempFolder out;
  const std::string pdf = out.Path + "deep.pdf";
  auto exporter = Make<TPDFExport>(pdf);
  exporter->PerformExport(settings);
  exporter->Dispose();
  root->Dispose();
  if (const char* keep = std::getenv("KIV_PDF_KEEP"))
    std::filesystem::copy_file(pdf, std::string(keep) + "/deep.pdf", std::filesystem::copy_options::overwrite_existing);

  EXPECT_EQ(ToolErrors(pdf, out.Path), "");
  const std::string text = JoinedText(pdf);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 17u);
  for (const std::string& name : names) {
    if (name == "tab\there.txt") {
      EXPECT_TRUE(text.find("tab^Ihere.txt") != std::string::npos ||
                  text.find("tab\u2409here.txt") != std::string::npos)
          << "the tab is shown, not cut at";
    } else {
      EXPECT_NE(text.find(name), std::string::npos) << name;
    }
  }
  EXPECT_EQ(text.find("\u2026"), std::string::npos) << "no text is cut short";
  EXPECT_FALSE(HoldsRadicals(text)) << text;

  // A name of mixed scripts stands on the baseline of its row: one line with the row's numbers.
  const std::string lines = RunTool("pdftotext -raw '" + pdf + "' -");
  const size_t at = lines.find("中文目录_写真");
  ASSERT_NE(at, std::string::npos);
  const std::string line = lines.substr(at, lines.find('\n', at) - at);
  EXPECT_NE(line.find("Bytes"), std::string::npos) << line;
}

TEST(PDFExport, TheTextLayerGivesTheIdeographsDrawnNotTheRadicalsThatShareTheirGlyphs) {
  if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK JP")))
    FAIL() << "no CJK font: install fonts-noto-cjk";
  struct TCase {
    const char* Drawn;
    bool Noted; // as the export notes what it draws; else the decompositions alone serve
    const char* Read;
  };
  const std::vector<TCase> cases = {
      {"中文目录_写真 一二三", true, "中文目录_写真 一二三"},
      {"中文目录_写真 一二三", false, "中文目录_写真 一二三"},
      // Radicals without a decomposition that share their glyphs with common ideographs.
      {"长马鱼青民母", true, "长马鱼青民母"},
      // Ideographs whose radicals have consecutive numbers: written as one run in the map.
      {"一丨丶丿乙亅二亠人儿入八冂冖", true, "一丨丶丿乙亅二亠人儿入八冂冖"},
      // A radical that was drawn as itself stays.
      {"\u2F42", true, "\u2F42"},
      {"plain Latin", true, "plain Latin"},
  };
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(40);
  TTempFolder out;
  for (const TCase& c : cases) {
    const QString drawn = QString::fromUtf8(c.Drawn);
    const std::string pdf = out.Path + "cjk.pdf";
    {
      QPdfWriter writer(QString::fromStdString(pdf));
      writer.setResolution(254);
      QPainter painter(&writer);
      painter.setFont(font);
      painter.drawText(QPoint(100, 200), drawn);
    }
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const QByteArray before = bytes;
    TTextLayerCharacters characters;
    if (c.Noted) NoteTextLayerCharacters(drawn, font, characters);
    const bool changed = MapRadicalsToIdeographs(bytes, characters);
    EXPECT_EQ(changed, bytes != before) << c.Drawn;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    EXPECT_EQ(ToolErrors(pdf, out.Path), "") << c.Drawn;
    std::string text = RunTool("pdftotext '" + pdf + "' -");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    EXPECT_EQ(text, c.Read) << (c.Noted ? "noted" : "not noted");
  }
  // Anything but the writer's own layout is left alone.
  for (const QByteArray& odd : {QByteArray(), QByteArray("%PDF-1.4\nstartxref\n9\n%%EOF\n"), QByteArray("not a pdf")}) {
    QByteArray bytes = odd;
    EXPECT_FALSE(MapRadicalsToIdeographs(bytes, {}));
    EXPECT_EQ(bytes, odd);
  }
}
