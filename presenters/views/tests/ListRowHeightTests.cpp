// The row height the element lists take from the options: touch mode makes rows of 35 pixels,
// otherwise the options' line height holds.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"

using namespace kiv;
using namespace kiv::views_test;

// Builds both list presenters afresh for each set of options and reads the default node height
// they have given their views, with no scan, columns or event loop involved.
TEST(ListRowHeight, TheDetailsAndTopFilesListsFollowTheTouchModeAndLineHeight) {
  struct TCase {
    TTouchMode Mode;
    int32_t LineHeight;
    int Expected;
  };
  // In touch mode the line height of 22 gives way to 35. The tmAuto case expects its own 19, so
  // here it has to act like normal mode.
  const TCase cases[] = {{TTouchMode::tmTouch, 22, 35}, {TTouchMode::tmNormal, 22, 22}, {TTouchMode::tmNormal, 28, 28}, {TTouchMode::tmAuto, 19, 19}};
  for (const TCase& c : cases) {
    auto options = Make<TKIVVedoZaredGlobalOptions>();
    // The options must be in place before the presenters are made, because the heights are checked
    // right after construction.
    options->AssignToGlobalInstance();
    options->SetTouchMode(c.Mode);
    options->SetLineHeight(c.LineHeight);
    auto manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
    TVirtualStringTreeEx detailsView, topFilesView;
    auto details = Make<TKivDetailsListPresenter>(Ref<IPresenterManager<Ref<IHierarchicalElement>>>(manager), IdOf("DetailsList"),
                                                  &detailsView, Make<TDetailsViewModelProvider>("Details"));
    auto topFiles = Make<TVMPTopFilesListPresenter>(Ref<IPresenterManager<Ref<IHierarchicalElement>>>(manager), IdOf("TopFilesList"),
                                                    &topFilesView, Make<TTopFilesViewModelProvider>("Top files"));
    EXPECT_EQ(detailsView.GetDefaultNodeHeight(), c.Expected) << int(c.Mode) << " " << c.LineHeight;
    EXPECT_EQ(topFilesView.GetDefaultNodeHeight(), c.Expected) << int(c.Mode) << " " << c.LineHeight;
    // Neither presenter is registered with the manager, so each is disposed here by itself, while
    // the views declared before them still exist.
    details->Dispose();
    topFiles->Dispose();
    manager->Dispose();
  }
  TMainThreadQueue::CheckSynchronize();
}
