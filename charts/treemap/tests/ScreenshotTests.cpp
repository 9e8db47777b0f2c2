// Pictures of the treemap for people: with KIV_SCREENSHOT_DIR set, the presenter shows a scanned
// folder (KIV_SCREENSHOT_TREE, else this source tree) and the control is saved as PNG files there.
#include "charts/treemap/tests/ChartTestSupport.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QMouseEvent>

#include <cstdlib>

using namespace kiv;
using namespace kiv::scan_test;
using namespace kiv::treemap_test;

// The assertions cover only the scan and the presenter key; nothing compares pixels.
TEST(TreemapScreenshot, SavesPicturesOfAScannedTree) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // Leaves before any settings or scan are set up, so an ordinary test run does no work here.
  if (!dir) GTEST_SKIP() << "KIV_SCREENSHOT_DIR is not set";
  const char* tree = std::getenv("KIV_SCREENSHOT_TREE");
  const std::string path = tree ? tree : std::string(KIV_SOURCE_DIR);
  EnsureSources();
  // The icon theme the program itself sets up.
  TKivIcons::InitializeTheme();
  TSettingsScope settings{AllStatistics(5)};
  TScanWaiter waiter;
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(path, Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  // Every picture is drawn from the same finished tree, so the presenter is not created until the
  // wait has succeeded.
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  TMainThreadQueue::CheckSynchronize();
  auto options = Make<TKIVVedoZaredGlobalOptions>(
      nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
  options->SetViewMode(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  using O = TTreeMapAdditionalOption;
  // The first pictures in the look a new installation has.
  options->SetTreeMapAdditionalOptions(
      TTreeMapAdditionalOptions{O::tmoShowExtensions, O::tmoShowLeafCaptions, O::tmoShowNonLeafCaptions,
                                O::tmoHighlightCellBorders});
  options->SetChartTreemap3D(false);
  {
    // The presenter gets this chart's address, so the chart is declared first and outlives the
    // presenter's reference at the end of the block.
    TTreemapChart chart;
    // A fixed size keeps the layout independent of the screen and puts the point (300, 300) used
    // below inside the control.
    chart.resize(1000, 640);
    TPresenterID id;
    ASSERT_TRUE(TPresenterIDHelper::TryParseKey("Treemap", id));
    auto presenter = Make<TFolderTreemapPresenter>(&chart, nullptr, id, options);
    presenter->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
    const std::string out(dir);
    Render(chart).save(QString::fromStdString(out + "/treemap.png"));
    // sendEvent delivers the move before it returns, so the next Render already shows the reaction
    // to the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 300), QPointF(300, 300), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &move);
    Render(chart).save(QString::fromStdString(out + "/treemap-hot-track.png"));
    // A point outside the control, so that the cell under the earlier point is no longer the hot
    // one in the pictures that follow.
    QMouseEvent away(QEvent::MouseMove, QPointF(-10, -10), QPointF(-10, -10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &away);
    options->SetChartTreemap3D(true);
    presenter->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
    Render(chart).save(QString::fromStdString(out + "/treemap-cushion.png"));
    // The set o accumulates from picture to picture. Changes to it count only after
    // SetTreeMapAdditionalOptions writes it back and a full Update follows.
    TTreeMapAdditionalOptions o = options->GetTreeMapAdditionalOptions();
    o.Include(O::tmoColorizeExtensions);
    o.Include(O::tmoShowLegend);
    options->SetTreeMapAdditionalOptions(o);
    options->SetChartTreemap3D(false);
    presenter->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
    Render(chart).save(QString::fromStdString(out + "/treemap-extensions.png"));
    o.Include(O::tmoShowExtensionGroups);
    o.Include(O::tmoColorizeExtensionGroups);
    // Groups take over the colouring from single extensions; the legend switched on for the
    // previous picture stays.
    o.Exclude(O::tmoColorizeExtensions);
    options->SetTreeMapAdditionalOptions(o);
    presenter->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
    Render(chart).save(QString::fromStdString(out + "/treemap-groups.png"));
    // Chart and presenter are disposed while the scanned tree they were shown still exists; the
    // roots follow after the block.
    chart.Dispose();
    presenter->Dispose();
  }
  roots->Dispose();
  TMainThreadQueue::CheckSynchronize();
}
