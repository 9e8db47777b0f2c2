// A copy of a scanned tree puts the text report, the clipboard HTML table and the CSV report on
// the clipboard together, from a worker.
#include "export/ui/Kiv.Hierarchical.Exporting.Clipboard.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Export.h"

#include "lib/core/Kiv.MainThread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

// Keeps what was written last in memory and counts the writes, so the test can tell one write
// carrying each flavour from several writes that replace one another.
class TMemoryClipboard : public IClipboardBackend {
public:
  TMimeContents Contents;
  int Writes = 0;
  TMimeContents Read() override { return Contents; }
  void Write(const TMimeContents& pContents) override {
    Contents = pContents;
    ++Writes;
  }
  // A missing flavour comes back as a visible marker rather than as empty text, so a failed
  // comparison shows that the flavour was absent and not merely blank.
  std::string Get(const std::string& pMime) const {
    for (const auto& [mime, data] : Contents)
      if (mime == pMime) return data;
    return "<none>";
  }
};

} // namespace

TEST(ClipboardExport, ACopyYieldsEachFlavourOfTheSameRows) {
  TTempFolder top("/tmp");
  realscan::MakeSmallTree(top.Path + "top/");
  // The folder name holds the characters that HTML must escape and the quote that CSV must double,
  // so one row exercises both rules.
  std::filesystem::create_directories(top.Path + "top/<b>&\"x\"");
  Ref<TCustomRoot> root = realscan::ScanAndWait(top.Path + "top/");
  auto options = MakeOptions({{TViewType::vt_Name, 30}, {TViewType::vt_Size, 9}});
  Ref<IColumnSettings> html;
  // A column without an HTML medium is passed over; html is reassigned by each successful lookup.
  for (TViewType type : {TViewType::vt_Name, TViewType::vt_Size})
    if (options->Columns->GetColumn(VT(type))->GetMedia()->TryGetValue(TMediaType::cmHTML, html)) html->SetVisible(true);
  options->Columns->ResetVisibleOrder();
  options->GetMedia()->GetItem(TMediaType::cmHTML)->SetHeaderSettings({THeaderSetting::ColumnHeaders});
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(root->GetHierarchicalObject().Get()), TRecursionLevel::Full());
  settings.Options = options;

  // Built directly, without a filter. These three texts are also the expected values for both
  // clipboard round trips below.
  const TClipboardFormats formats = TClipboardTextExport::BuildFormats(settings, nullptr);
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(formats[0].first, "CF_Text");
  EXPECT_EQ(formats[1].first, "HTML Format");
  EXPECT_EQ(formats[2].first, "CSV");
  // The text is the formatted report with the read-back's final line break.
  EXPECT_NE(formats[0].second.find("Size"), std::string::npos);
  EXPECT_EQ(formats[0].second.substr(formats[0].second.size() - 2), "\n\n");
  EXPECT_EQ(formats[1].second.rfind("Version:1\r\n", 0), 0u);
  EXPECT_NE(formats[1].second.find("&lt;b&gt;&amp;&quot;x&quot;"), std::string::npos);
  EXPECT_NE(formats[2].second.find("\"<b>&\"\"x\"\"\""), std::string::npos);

  // Only the rows the filter passes, in all three.
  auto onlyDocs = [](const Ref<IMetaDataFormatter>& e) { return e->GetFormattedString(VT(TViewType::vt_Name)) != "docs"; };
  // The predicate returns true for rows to keep. Despite its name it rejects the row called "docs"
  // and passes the others.
  const TClipboardFormats filtered = TClipboardTextExport::BuildFormats(settings, onlyDocs);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(formats[i].second.find("docs"), std::string::npos) << i;
    EXPECT_EQ(filtered[i].second.find("docs"), std::string::npos) << i;
  }

  // In the background, then onto the clipboard once, on the main thread.
  auto clipboard = std::make_shared<TMemoryClipboard>();
  SetClipboardBackend(clipboard);
  auto progress = Make<TDummyProgressControl>();
  settings.Progress = progress;
  Ref<IWorkItem> item = TClipboardTextExport::Execute(settings);
  // Write stores the contents before it raises the count, so once the count is above zero the
  // flavours can be read.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return clipboard->Writes > 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(clipboard->Writes, 1);
  EXPECT_EQ(clipboard->Get(MimeText), formats[0].second);
  // The built HTML format starts with a "Version:1" header. The clipboard is expected to hold just
  // the markup, which begins at the first '<'.
  EXPECT_EQ(clipboard->Get(MimeHTML), formats[1].second.substr(formats[1].second.find('<')));
  EXPECT_EQ(clipboard->Get(MimeCSV), formats[2].second);
  // 17 is the length of " Clipboard Export" with its leading space; whatever precedes it in the
  // caption is left unchecked.
  EXPECT_EQ(progress->GetCaption().substr(progress->GetCaption().size() - 17), " Clipboard Export");
  SetClipboardBackend(nullptr);

  // A paste from the program's own (Qt's) clipboard gives each flavour.
  QGuiApplication::clipboard()->clear();
  TClipboardTextExport::Execute(settings);
  const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] {
    // Fetched again on each pass, because Qt may replace the data object when the clipboard
    // changes and an older pointer must not be used then.
    pasted = QGuiApplication::clipboard()->mimeData();
    return pasted && pasted->hasFormat("text/csv");
  }, std::chrono::seconds(60)));
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->text().toStdString(), formats[0].second);
  EXPECT_EQ(pasted->html().toStdString(), formats[1].second.substr(formats[1].second.find('<')));
  EXPECT_EQ(pasted->data("text/csv").toStdString(), formats[2].second);
  root->Dispose();
}
