// "Add search path" in the search window: the program's scan-target browser chooses the location,
// which joins the path panel checked and becomes where the next browsing starts; a cancelled
// browser adds nothing.
#include "search/window/tests/SearchWindowTestSupport.h"

#include "lib/io/Kiv.Net.URL.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"

#include <QDialog>
#include <QPushButton>

#include <filesystem>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// One hook stands in for the modal popup through two clicks on the panel's add button. It records
// the title, puts the temporary folder in as the target and returns the answer the test currently
// wants. The first click runs with Rejected and the second with Accepted, and the path panel and
// the last selected path are read after each.
TEST(SearchLocations, AddSearchPathOpensTheScanTargetBrowser) {
  PrepareSearchWindowOptions();
  test::TTempDir dir("kiv-search-locations");
  ASSERT_TRUE(dir.Valid());
  RegisterScanTargetBrowser();
  std::string title;
  int answer = QDialog::Rejected;
  TScanTargetPopupBrowser::SetShowDialog([&](TScanTargetPopup& pPopup) {
    title = pPopup.windowTitle().toStdString();
    TURL target;
    EXPECT_TRUE(TURL::TryParse("file://" + dir.Path(), target));
    pPopup.SetScanTarget(target);
    return answer;
  });
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  ASSERT_TRUE(options);
  // A starting value other than the temporary folder lets the checks tell a kept path from a
  // replaced one.
  options->SetLastSelectedPath("/usr");
  TSearchForm window;
  window.PathPanel()->Clear();
  window.PathPanel()->AddNewButton()->click();
  EXPECT_EQ(title, "Search location selection");
  EXPECT_TRUE(window.PathPanel()->GetPathsInPanel(TMarkState::ms_All).empty());
  EXPECT_EQ(options->GetLastSelectedPath(), "/usr");
  // The hook captured this variable by reference, so the same hook now accepts.
  answer = QDialog::Accepted;
  window.PathPanel()->AddNewButton()->click();
  const std::vector<std::string> checked = window.PathPanel()->GetPathsInPanel(TMarkState::ms_Checked);
  ASSERT_EQ(checked.size(), 1u);
  // Compares the folders the paths lead to, so a different spelling of the same folder passes.
  EXPECT_TRUE(std::filesystem::equivalent(checked.front(), dir.Path())) << checked.front();
  EXPECT_TRUE(std::filesystem::equivalent(options->GetLastSelectedPath(), dir.Path()));
  // The hook refers to locals of this test, so it is emptied before they go.
  TScanTargetPopupBrowser::SetShowDialog({});
  TKivGlobalContainer::Unregister<IScanTargetBrowser>();
}

} // namespace
