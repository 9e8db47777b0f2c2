// "Preview pane" opens the pane right of the cards at the width it had; the file selected in Top
// files or in the details list is previewed there half a second later (a PDF as its first page,
// a text as text) with its facts below.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "shell/preview/Kiv.Presenter.Preview.h"
#include "ui/controls/Kiv.UI.Splitter.h"

#include <QImage>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
using namespace kiv::scan_test;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

PVirtualNode RowNamed(TVirtualStringTreeEx* pView, const std::string& pName) {
  const std::vector<std::string> names = Texts(pView, 0);
  PVirtualNode node = pView->GetFirst();
  for (size_t i = 0; node && i < names.size(); ++i, node = pView->GetNextSibling(node))
    if (names[i] == pName) return node;
  return nullptr;
}

std::string Selected(TVirtualStringTreeEx* pView) {
  std::string names;
  for (PVirtualNode node : pView->GetSelectedNodes(false)) names += pView->OnGetText ? pView->OnGetText(node, 0) + ";" : "?;";
  return names;
}

// The window on a scan whose largest file is a PDF, the Top files card shown.
std::unique_ptr<TMainForm> OpenOnTopFiles(TFixtureTree& pTree, TVirtualStringTreeEx*& pTopFiles) {
  std::filesystem::copy_file(std::string(KIV_SOURCE_DIR) + "/testsupport/data/report.pdf", pTree.At("report.pdf"));
  std::ofstream(pTree.At("notes.txt"), std::ios::binary) << "A few notes.\n";
  auto form = OpenWindowOn(pTree.Path() + "/");
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pTopFiles = form->findChild<TVirtualStringTreeEx*>("TopFilesList");
  EXPECT_TRUE(pages && pTopFiles);
  if (!pages || !pTopFiles) return form;
  pages->setCurrentWidget(form->findChild<QWidget*>("TopFilesSheet"));
  EXPECT_TRUE(PumpUntil([&] { return RowNamed(pTopFiles, "report.pdf") != nullptr; }, 20s)) << ::testing::PrintToString(Texts(pTopFiles, 0));
  return form;
}

bool ShowsPdfPage(TDetailsPane* pPane) {
  return PumpUntil([&] { return Query<TPdfPreviewHandler>(pPane->Preview()->GetActiveHandler()) != nullptr; }, 20s);
}

} // namespace

TEST(PreviewPane, ShowsTheFirstPageOfThePdfSelectedInTopFilesAndKeepsItsWidth) {
  TFixtureTree tree;
  TVirtualStringTreeEx* topFiles = nullptr;
  auto form = OpenOnTopFiles(tree, topFiles);
  ASSERT_TRUE(topFiles);
  TDetailsPane* pane = form->PreviewPane();
  QAction* toggle = form->Action("TogglePreviewPaneAction");
  ASSERT_TRUE(pane && toggle);
  EXPECT_EQ(pane->objectName(), "PreviewPanel");
  EXPECT_FALSE(pane->isVisible());
  EXPECT_TRUE(toggle->isCheckable());

  toggle->trigger();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_TRUE(toggle->isChecked());
  auto* cards = form->findChild<QWidget*>("PageControl");
  // Right of the cards.
  EXPECT_GE(pane->mapTo(form.get(), QPoint(0, 0)).x(), cards->mapTo(form.get(), QPoint(cards->width(), 0)).x());
  topFiles->SetSelected(RowNamed(topFiles, "report.pdf"), true);
  ASSERT_TRUE(ShowsPdfPage(pane)) << "selected: " << Selected(topFiles) << " rows: " << ::testing::PrintToString(Texts(topFiles, 0))
                                  << " pane: '" << pane->GetPath() << "' status " << static_cast<int>(pane->Preview()->GetStatus());
  EXPECT_EQ(pane->GetPath(), tree.At("report.pdf"));
  EXPECT_EQ(pane->GetHeaderText(), tree.At("report.pdf"));
  EXPECT_FALSE(pane->GetRows().empty());
  // The page above, the properties below in the lower third.
  QWidget* page = pane->Preview()->GetHandlerWidget();
  ASSERT_TRUE(page);
  EXPECT_GT(page->height(), pane->height() / 2);

  // Dragged wider, closed and opened again: the same width.
  auto* split = form->findChild<TKivSplitter*>("MainPanel");
  ASSERT_TRUE(split);
  QList<int> sizes = split->sizes();
  const int total = sizes[0] + sizes[1];
  split->setSizes({total - 400, 400});
  emit split->splitterMoved(total - 400, 1);
  const int width = split->GetPaneSize(1);
  toggle->trigger();
  EXPECT_FALSE(pane->isVisible());
  EXPECT_EQ(pane->Preview()->GetStatus(), TKivFilePreviewStatus::previewStatus_Empty);
  toggle->trigger();
  ASSERT_TRUE(pane->isVisible());
  EXPECT_EQ(split->GetPaneSize(1), width);
  // Opened again, it shows the selection at once.
  EXPECT_TRUE(ShowsPdfPage(pane)) << "selected: " << Selected(topFiles) << " rows: " << ::testing::PrintToString(Texts(topFiles, 0))
                                  << " pane: '" << pane->GetPath() << "' status " << static_cast<int>(pane->Preview()->GetStatus());

  // A list on a hidden card leaves the preview of the shown one alone.
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  ASSERT_TRUE(details);
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form->findChild<QWidget*>("DetailsSheet"));
  ASSERT_TRUE(PumpUntil([&] { return RowNamed(details, "notes.txt") != nullptr; }, 20s)) << ::testing::PrintToString(Texts(details, 0));
  pages->setCurrentWidget(form->findChild<QWidget*>("TopFilesSheet"));
  details->SetSelected(RowNamed(details, "notes.txt"), true);
  PumpUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(Query<TPdfPreviewHandler>(pane->Preview()->GetActiveHandler()));
  EXPECT_EQ(pane->GetPath(), tree.At("report.pdf"));
  details->ClearSelection();

  // The details card hands on its rows as tree elements: a text file shows as text.
  pages->setCurrentWidget(form->findChild<QWidget*>("DetailsSheet"));
  ASSERT_TRUE(PumpUntil([&] { return RowNamed(details, "notes.txt") != nullptr; }, 20s)) << ::testing::PrintToString(Texts(details, 0));
  details->SetSelected(RowNamed(details, "notes.txt"), true);
  ASSERT_TRUE(PumpUntil([&] {
    auto text = Query<TTextPreviewHandler>(pane->Preview()->GetActiveHandler());
    return text && text->Text() == "A few notes.\n";
  }, 20s));
  EXPECT_EQ(pane->GetHeaderText(), tree.At("notes.txt"));
  details->ClearSelection();
  topFiles->ClearSelection();
  form->findChild<QTabWidget*>("PageControl")->setCurrentWidget(form->findChild<QWidget*>("TopFilesSheet"));
  topFiles->SetSelected(RowNamed(topFiles, "report.pdf"), true);
  ASSERT_TRUE(ShowsPdfPage(pane)) << "selected: " << Selected(topFiles) << " rows: " << ::testing::PrintToString(Texts(topFiles, 0))
                                  << " pane: '" << pane->GetPath() << "' status " << static_cast<int>(pane->Preview()->GetStatus());

  if (const char* dir = std::getenv("KIV_SCREENSHOT_DIR")) {
    form->resize(1280, 720);
    PumpUntil([] { return false; }, 500ms);
    form->grab().toImage().save(QString::fromStdString(std::string(dir) + "/main-window-preview-pane.png"));
  }
  form->close();
}
