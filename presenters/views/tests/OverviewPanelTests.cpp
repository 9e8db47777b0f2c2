// The overview strip shows the scan's top folder for the details list's columns, in their order,
// and shortens, wraps and follows column changes.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.OverviewPanel.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <QLabel>
#include <QWidget>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;

namespace {

void SetVisible(const Ref<IViewTypeColumns>& pColumns, V pColumn, bool pVisible) {
  Ref<IColumnSettings> settings;
  if (pColumns->GetColumn(TMetaDataHelper::FromViewType(pColumn))->GetMedia()->TryGetValue(TMediaType::cmScreen, settings))
    settings->SetVisible(pVisible);
  pColumns->ResetVisibleOrder();
}

std::vector<std::string> Captions(TOverviewPanelPresenter& pPresenter) {
  std::vector<std::string> result;
  for (const auto& pair : pPresenter.Pairs()) result.push_back(pair.Caption->text().toStdString());
  return result;
}

} // namespace

TEST(OverviewPanel, ShowsTheTopFolderForTheDetailsColumns) {
  RegisterRoots();
  auto options = Make<TColumnOptions>();
  options->Columns = ScreenColumns({V::vt_Name, V::vt_Size, V::vt_Percent, V::vt_Allocated, V::vt_Files, V::vt_MD5, V::vt_Folders});
  options->AssignToGlobalInstance();
  TFixtureTree tree;
  tree.Dir("sub");
  tree.File("sub/a.bin", 1000);
  tree.File("b.bin", 300);
  TWindowScan scan(tree.Path() + "/");
  TDetailsWindow window;
  QWidget strip;
  strip.resize(2000, 30);
  // The window places the image of the scanned object first in the strip.
  auto* image = new QLabel(&strip);
  image->setObjectName("OverviewImage");
  image->resize(20, 20);
  strip.show();
  auto overview = Make<TOverviewPanelPresenter>(&strip, Ref<IPresenterManager<Ref<IHierarchicalElement>>>(window.Manager),
                                                IdOf("OverviewPanel"));
  window.Manager->RegisterPresenter(IdOf("OverviewPanel"), Ref<IPresenter<Ref<IHierarchicalElement>>>(overview), true);

  ASSERT_TRUE(scan.PumpUntilFinished());
  Ref<IHierarchicalElement> top = scan.Top();
  // A sub-folder is current; the strip still shows the scan's top folder.
  window.Manager->SetCurrentHierarchicalObject(Child(top, "sub"));
  const std::vector<std::string> all{"Size:", "Allocated:", "Files:", "Folders:"};
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return Captions(*overview) == all; }, std::chrono::seconds(10)));
  ASSERT_EQ(Captions(*overview), all);
  const auto& files = overview->Pairs()[2];
  EXPECT_EQ(files.Value->text().toStdString(), top->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_Files)) + "    ");
  EXPECT_TRUE(files.Caption->font().bold());
  EXPECT_FALSE(files.Value->font().bold());
  EXPECT_EQ(strip.toolTip().count('\n'), 3);
  EXPECT_TRUE(strip.toolTip().startsWith("Size:    "));
  EXPECT_FALSE(overview->HasEllipsis());
  EXPECT_GT(strip.height(), 0);
  // The image of the scanned folder stands before the pairs.
  EXPECT_TRUE(image->isVisible());
  EXPECT_FALSE(image->pixmap().isNull());
  EXPECT_LT(image->geometry().right(), overview->Pairs().front().Caption->geometry().left());

  // Too narrow: trailing pairs hide behind "..."; wide again: all show.
  strip.resize(120, strip.height());
  EXPECT_TRUE(overview->HasEllipsis());
  EXPECT_FALSE(overview->Pairs().back().Value->isVisible());
  strip.resize(2000, strip.height());
  EXPECT_FALSE(overview->HasEllipsis());
  EXPECT_TRUE(overview->Pairs().back().Value->isVisible());
  // Wrapping hides nothing and makes the strip taller.
  const int oneLine = strip.height();
  overview->SetWrap(true);
  strip.resize(120, strip.height());
  EXPECT_FALSE(overview->HasEllipsis());
  EXPECT_TRUE(overview->Pairs().back().Value->isVisible());
  EXPECT_GT(strip.height(), oneLine);
  overview->SetWrap(false);
  strip.resize(2000, strip.height());
  // The strip follows the wrap option at its next layout.
  options->SetWrapOverviewPanel(true);
  strip.resize(120, strip.height());
  EXPECT_FALSE(overview->HasEllipsis());
  options->SetWrapOverviewPanel(false);
  strip.resize(2000, strip.height());

  // A hidden column loses its pair at the next update; a moved one rebuilds the strip in order.
  SetVisible(options->Columns, V::vt_Files, false);
  overview->Update(Child(top, "sub"), TUpdateLevel::ualQuick);
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  EXPECT_EQ(Captions(*overview), (std::vector<std::string>{"Size:", "Allocated:", "Folders:"}));
  options->Columns = ScreenColumns({V::vt_Folders, V::vt_Size});
  overview->UpdateStatus(TUpdateLevel::ualFull);
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  EXPECT_EQ(Captions(*overview), (std::vector<std::string>{"Folders:", "Size:"}));

  // No current element: an empty strip of height 0.
  window.Manager->SetCurrentHierarchicalObject(nullptr);
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return overview->Pairs().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(strip.height(), 0);

  overview->Dispose();
  window.Details->Dispose();
}

TEST(OverviewPanel, LeavesOutColumnsWithoutAMeaningfulTotal) {
  struct TCase {
    TShellColumnId Column;
    std::string Path;
    bool Shown;
  };
  auto vt = [](V pColumn) { return TMetaDataHelper::FromViewType(pColumn); };
  for (const TCase& c : std::vector<TCase>{{vt(V::vt_Size), "/data", true},
                                           {vt(V::vt_Owner), "/data", true},
                                           {vt(V::vt_Name), "/data", false},
                                           {vt(V::vt_Percent), "/data", false},
                                           {vt(V::vt_MD5), "/data", false},
                                           {vt(V::vt_Attributes), "/data", false},
                                           {TShellColumns::Volume_FreeSpace(), "/data", false},
                                           {vt(V::vt_Owner), "\\\\", false},
                                           {vt(V::vt_Permissions), "\\\\server", false},
                                           {vt(V::vt_Size), "\\\\server", true}})
    EXPECT_EQ(TOverviewPanelPresenter::IsShownColumn(c.Column, c.Path), c.Shown)
        << TMetaDataHelperEx::GetDisplayName(c.Column) << " " << c.Path;
}
