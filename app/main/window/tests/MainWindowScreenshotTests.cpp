// Pictures of the main window for people, during and after the scan of a generated tree; run by
// docs/screenshot-main-window.sh, skipped elsewhere.
#include "Kiv.MainThread.h"
#include "Kiv.UI.VirtualTree.h"
#include "Kiv.UI.Ribbon.h"
#include "Vastmere.UI.Main.Ribbon.h"
#include "Vastmere.UI.Main.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace kiv;

namespace {

void Pump(int pMilliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pMilliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize();
  }
}

bool Scanning(TMainForm& pForm) {
  Ref<IHierarchicalRoot> root = pForm.CurrentRoot();
  if (!root) root = pForm.Roots()->First();
  if (!root) return true;
  TRootStates s = root->GetState();
  return s.Contains(TRootState::rsInitializing) || s.Contains(TRootState::rsScanning);
}

} // namespace

TEST(MainWindowScreenshot, DuringAndAfterAScan) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  const char* tree = std::getenv("KIV_SCREENSHOT_TREE");
  if (!dir || !tree) GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and KIV_SCREENSHOT_TREE";
  const std::string out(dir);
  TMainForm form({tree});
  form.resize(1280, 780);
  form.show();
  form.move(0, 0);
  // During: once the tree shows folders while the scan still runs.
  bool during = false;
  for (int i = 0; i < 600 && Scanning(form); ++i) {
    Pump(100);
    auto* view = form.findChild<TVirtualStringTreeEx*>("DirectoryTree");
    if (i >= 15 && view->model()->rowCount(view->model()->index(0, 0)) > 2) {
      EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-scanning.png")));
      during = true;
      break;
    }
  }
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  EXPECT_FALSE(Scanning(form));
  Pump(2500);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window.png")));
  // The ribbon's View tab, above the strip.
  if (TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon(); ribbon->VisibleTabs().size() > 1) {
    const int32_t home = ribbon->SelectedTab();
    ribbon->SelectTab(ribbon->VisibleTabs()[1]);
    Pump(300);
    EXPECT_TRUE(form.grab(QRect(0, 0, form.width(), ribbon->height() + 40))
                    .save(QString::fromStdString(out + "/main-window-ribbon-view.png")));
    ribbon->SelectTab(home);
  }
  form.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
  Pump(3000);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-treemap.png")));
  auto* pages = form.findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form.findChild<QWidget*>("ExtensionsSheet"));
  Pump(2000);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-extensions.png")));
  if (!during) std::fprintf(stderr, "the scan ended before a picture during it could be taken\n");
  form.close();
}
