// The report file of a real scan with the pictures this build can draw: the treemap of the folder
// and the icons of its rows, both inside the document and no file left beside it.
#include "export/ui/Kiv.Hierarchical.Exporting.Pictures.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Export.h"

#include "export/Kiv.Hierarchical.Exporting.HTML.h"
#include "lib/core/Kiv.Files.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "testsupport/Kiv.Test.SharedFolder.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

// Exports one scanned tree twice with the same settings, as a report file that holds its pictures
// inside and as a mail body that keeps them beside it, and checks the names and the number of the
// pictures. The icons come from a small collection and a file type lookup installed for the whole
// program, so both exports must run before these are taken out again. The treemap exporter is also
// called on its own for its drawing and its refusals. This empty class asks for the tree table in
// the settings, next to the treemap.
class TTreePresenter : public TInterfacedObject, public virtual IDirectoryTreeBasePresenter {};

// Counts matches that don't overlap, since the search goes on behind each one: "aa" is found twice
// in "aaaa". pWhat must not be empty, or the position would never advance.
size_t Count(const std::string& pText, const std::string& pWhat) {
  size_t n = 0;
  for (size_t at = 0; (at = pText.find(pWhat, at)) != std::string::npos; at += pWhat.size()) ++n;
  return n;
}

} // namespace

TEST(ReportPictures, TheReportEmbedsTheTreemapAndTheRowIcons) {
  TTempFolder top("/tmp");
  const std::string path = top.Path + "top/";
  realscan::MakeSmallTree(path);
  for (const char* name : {"photos", "music", "video"}) {
    std::filesystem::create_directories(path + name);
    // The name's length sets the size: photos gets 6 * 3000 = 18000 bytes, music and video 15000
    // each, so the treemap has several cells of similar weight.
    std::ofstream(path + name + "/big.bin") << std::string(static_cast<size_t>(std::strlen(name)) * 3000, 'x');
  }
  Ref<TCustomRoot> root = realscan::ScanAndWait(path);

  TKivImageCollection images;
  // Two plain squares in different colours; the lookup below picks between them by position, 1 for
  // files and 0 for everything else.
  for (QRgb color : {qRgb(230, 180, 40), qRgb(40, 90, 200)}) {
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(color);
    images.InsertImage(square);
  }
  TShellFileTypeInformation::Install({[](THierarchicalObjectType pKind, const std::string&) {
                                        return pKind == THierarchicalObjectType::htFile ? 1 : 0;
                                      },
                                      nullptr});
  // The writer is given the address of the local collection, which therefore has to live until the
  // writer is removed.
  InstallHTMLIconWriter(&images);

  auto options = MakeOptions({{TViewType::vt_Name, 160}, {TViewType::vt_Size, 60}, {TViewType::vt_Files, 40}});
  // Counts only the columns that have HTML settings, so the order has no gaps if one lacks them.
  int32_t order = 0;
  for (TViewType type : {TViewType::vt_Name, TViewType::vt_Size, TViewType::vt_Files}) {
    Ref<IColumnSettings> html;
    if (options->Columns->GetColumn(VT(type))->GetMedia()->TryGetValue(TMediaType::cmHTML, html)) {
      html->SetVisible(true);
      html->SetWidth(type == TViewType::vt_Name ? 160 : 60);
      html->SetOrder(order++);
    }
  }
  // Visibility and order were changed column by column above, so the list of visible columns is
  // made anew before the export.
  options->Columns->ResetVisibleOrder();
  auto media = options->GetMedia()->GetItem(TMediaType::cmHTML);
  // Each export is to write a file of its own and not add to an existing one.
  media->SetAppendtoFiles(false);
  media->SetHeaderSettings({THeaderSetting::ColumnHeaders, THeaderSetting::SummaryInformation});
  options->Columns->SetSortOptions(TMediaType::cmHTML, TColumnSortSettings::Create(VT(TViewType::vt_Size)));

  TTempFolder out;
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(root->GetHierarchicalObject().Get()),
                                                     TRecursionLevel::Full(),
                                                     {Ref<IInterface>(Make<TTreePresenter>().Get()),
                                                      Ref<IInterface>(Make<TTreemapImageExport>(900, 400).Get())});
  settings.Options = options;
  auto exporter = Make<TDynamicHTMLExport>(out.Path + "report.html");
  exporter->PerformExport(settings);
  exporter->Dispose();
  // The mail body's table keeps its pictures beside it, under the report's name.
  TTempFolder mail;
  auto body = Make<TStaticHTMLExport>(mail.Path + "My Report.html");
  body->PerformExport(settings);
  body->Dispose();
  // Both exports are done by now. The removal stands before the first ASSERT, which could leave
  // the test early and let the installed pointer outlive the collection.
  InstallHTMLIconWriter(nullptr);
  TShellFileTypeInformation::Install({});
  const std::string html = ReadFile(out.Path + "report.html");
  if (const char* keep = std::getenv("KIV_HTML_KEEP")) WriteFile(std::string(keep) + "/report-with-pictures.html", html);

  // Only the report is left: the pictures are inside it.
  EXPECT_EQ(out.Names(), std::vector<std::string>{"report.html"});
  EXPECT_NE(html.find("<h2>Treemap</h2><p align=\"center\"><img src=\"data:image/gif;base64,"), std::string::npos);
  EXPECT_NE(html.find("width: 900px;  height: 400px;"), std::string::npos);
  // Folders and "[Files]" nodes share one icon: saved once, embedded once, shown on every row.
  EXPECT_EQ(Count(html, "width: 16px;  height: 16px;"), 1u);
  EXPECT_GT(Count(html, "<img src=\"data:image/gif;base64,"), 5u);
  // One background for the treemap and one for the icon the rows share; the many rows only refer
  // to them.
  EXPECT_EQ(Count(html, "background: url(data:image/png;base64,"), 2u);

  // The two kinds of picture are named differently: the icon's name has the blank replaced by an
  // underscore, the treemap's keeps it.
  EXPECT_EQ(mail.Names(), (std::vector<std::string>{"My Report.html", "My Report_Treemap.png", "My_Reporthtml_icon0.png"}));
  // The list names the pictures only, with their full paths; the body itself isn't in it.
  EXPECT_EQ(body->GetAdditionalFiles(),
            (std::vector<std::string>{mail.Path + "My_Reporthtml_icon0.png", mail.Path + "My Report_Treemap.png"}));
  const std::string table = ReadFile(mail.Path + "My Report.html");
  EXPECT_NE(table.find("<img src=\"My_Reporthtml_icon0.png\">&nbsp;"), std::string::npos);
  // The blank kept in the treemap's file name has to be written as %20 in the link.
  EXPECT_NE(table.find("<img src=\"My%20Report_Treemap.png\">"), std::string::npos);

  // The treemap picture is drawn: its cells are not one colour.
  TTempFolder pictures;
  Make<TTreemapImageExport>(300, 200)->SaveImageToFile(
      TExportOptions::Create(root->GetHierarchicalObject(), pictures.Path + "t.png"));
  QImage picture(QString::fromStdString(pictures.Path + "t.png"));
  ASSERT_EQ(picture.size(), QSize(300, 200));
  // Two points at half height, each 20 pixels from a side of the 300 pixel wide picture, so they
  // fall into different cells.
  EXPECT_NE(picture.pixel(20, 100), picture.pixel(280, 100));
  // Without an object to draw, the exporter throws and doesn't write an empty picture.
  EXPECT_THROW(Make<TTreemapImageExport>()->SaveImageToFile(TExportOptions::Create(nullptr, pictures.Path + "x.png")),
               EInvalidOperation);
  // Not through another user's link in a shared folder: the file it names keeps its bytes.
  if (::geteuid() == 0) {
    // This part runs only with root rights, as the link has to belong to another user.
    WriteFile(pictures.Path + "secret", "private");
    const std::string link = test::PlantOthersLink(pictures.Path + "shared", "t.png", pictures.Path + "secret");
    // An empty name means that the link could not be made, and the check below would then prove
    // nothing.
    ASSERT_FALSE(link.empty());
    EXPECT_THROW(Make<TTreemapImageExport>(300, 200)->SaveImageToFile(TExportOptions::Create(root->GetHierarchicalObject(), link)),
                 EOutputRefused);
    EXPECT_EQ(ReadFile(pictures.Path + "secret"), "private");
  }
  // Disposed of last, because the direct treemap calls above still draw from this root.
  root->Dispose();
}
