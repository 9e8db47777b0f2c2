// The window's place, size and splits come back as they were left, start after start.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "options/Vastmere.Options.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.Splitter.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

// Drives the main window through repeated starts and checks that position, size and both
// splitters' sizes come back exactly. The fixture scans a small tree under a fixed work area, and
// Start returns a window only after its scan and layout have settled. The test arranges the first
// window, keeps a TLayout of it as the baseline, closes it, then compares each later start with
// that baseline.
struct TLayout {
  QRect Geometry;
  QList<int> Columns; // the tree's column and the cards
  QList<int> Left;    // the tree and the drive list
  bool operator==(const TLayout&) const = default;
};

// Lets a failed assertion print the layouts as readable numbers.
std::ostream& operator<<(std::ostream& pOut, const TLayout& pLayout) {
  auto list = [&](const QList<int>& pSizes) {
    for (int size : pSizes) pOut << size << " ";
  };
  pOut << pLayout.Geometry.x() << "," << pLayout.Geometry.y() << " " << pLayout.Geometry.width() << "x"
       << pLayout.Geometry.height() << " columns ";
  list(pLayout.Columns);
  pOut << "left ";
  list(pLayout.Left);
  return pOut;
}

class WindowLayout : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha/inner");
    fTree.File("alpha/inner/data.bin", 4096);
    fTree.File("top.txt", 100);
    // A screen as large as the trial's: the offscreen one is smaller than the window.
    TFormScreens::SetWorkAreaProvider([] { return std::vector<QRect>{QRect(0, 0, 1280, 720)}; });
    fOptions = TGlobalOptions::Instance();
    // The options instance is shared beyond this test, so TearDown puts this value back. The panel
    // is switched on before a window exists because the test needs a visible drive list to size.
    fDrivesShown = fOptions->GetShowDrivesPanel();
    fOptions->SetShowDrivesPanel(true);
  }
  void TearDown() override {
    TFormScreens::SetWorkAreaProvider(nullptr);
    fOptions->SetShowDrivesPanel(fDrivesShown);
  }
  // A start of the window with a scan, settled past its fitting into the screen.
  std::unique_ptr<TMainForm> Start() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    form->show();
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*form);
      return roots.size() == 1 && Idle(roots.front()) && form->CurrentRoot();
    }));
    // The condition is never true, so this pumps events for the full 700 ms.
    PumpUntil([] { return false; }, 700ms);
    return form;
  }
  static TLayout LayoutOf(TMainForm& pForm) {
    // Both splitters must exist, since the lookups are used without a null check.
    return {pForm.geometry(), pForm.findChild<TKivSplitter*>("MainSplitter")->sizes(),
            pForm.findChild<TKivSplitter*>("LeftPanel")->sizes()};
  }

  TFixtureTree fTree;
  Ref<TGlobalOptions> fOptions;
  bool fDrivesShown = false;
};

TEST_F(WindowLayout, TenStartsRestoreTheWindowAndItsSplitsUnchanged) {
  TLayout first;
  {
    auto form = Start();
    // Fits the 1280x720 work area: the right edge is at 20 + 1240 = 1260 and the bottom at 30 +
    // 660 = 690.
    form->setGeometry(20, 30, 1240, 660);
    PumpUntil([] { return false; }, 300ms);
    auto* columns = form->findChild<TKivSplitter*>("MainSplitter");
    auto* left = form->findChild<TKivSplitter*>("LeftPanel");
    ASSERT_TRUE(columns && left);
    ASSERT_TRUE(form->findChild<QWidget*>("DriveListPanel")->isVisible());
    // As the user drags the bars.
    const QList<int> widths = columns->sizes(), heights = left->sizes();
    // The two sizes keep their old sum, so the splitter need not rescale them: 400 and 800 would
    // become 430 and 770.
    columns->setSizes({430, widths[0] + widths[1] - 430});
    // QSplitter does not emit this signal from setSizes, so the test sends it itself.
    emit columns->splitterMoved(430, 1);
    left->setSizes({heights[0] + heights[1] - 180, 180});
    PumpUntil([] { return false; }, 300ms);
    first = LayoutOf(*form);
    // Proves the requested sizes took effect before they serve as the baseline.
    ASSERT_EQ(first.Columns.value(0), 430) << first;
    ASSERT_EQ(first.Left.value(1), 180) << first;
    form->close();
  }
  // Starts 2 to 11 are the ten restores. Comparing with the first layout, not the previous one,
  // also exposes a small drift that adds up.
  for (int start = 2; start <= 11; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto form = Start();
    EXPECT_EQ(LayoutOf(*form), first);
    form->close();
  }
}

} // namespace
