// The launcher entry's bar: a known progress, and a sweep while the end is not known.
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.TaskbarProgress.h"


#include <gtest/gtest.h>

#include <set>

using namespace kiv;

namespace {

// Runs the event loop until pDone or the time is up.
bool Pump(const std::function<bool()>& pDone, int pMilliseconds) {
  return test::WaitFor(pDone, std::chrono::milliseconds(pMilliseconds));
}

} // namespace

TEST(TaskbarProgress, WithoutAKnownEndTheBarSweepsUntilAProgressIsKnown) {
  TTaskbarProgress& bar = TTaskbarProgress::Instance();
  bar.SetBusAddress("");
  bar.SetMarquee();
  EXPECT_TRUE(bar.IsMarquee());
  EXPECT_TRUE(bar.IsVisible());
  EXPECT_EQ(bar.GetFraction(), 0);
  std::set<double> seen;
  EXPECT_TRUE(Pump([&] {
    seen.insert(bar.GetFraction());
    return seen.size() >= 3;
  }, 10 * 1000));
  for (double fraction : seen) {
    EXPECT_GE(fraction, 0);
    EXPECT_LE(fraction, 1);
  }
  // A second request keeps the sweep where it is.
  const double now = bar.GetFraction();
  bar.SetMarquee();
  EXPECT_EQ(bar.GetFraction(), now);

  // A known progress stops it and stays.
  bar.SetProgress(0.42);
  EXPECT_FALSE(bar.IsMarquee());
  EXPECT_DOUBLE_EQ(bar.GetFraction(), 0.42);
  Pump([] { return false; }, 3 * TTaskbarProgress::MarqueeInterval);
  EXPECT_DOUBLE_EQ(bar.GetFraction(), 0.42);

  // Clearing ends both.
  bar.SetMarquee();
  bar.Clear();
  EXPECT_FALSE(bar.IsMarquee());
  EXPECT_FALSE(bar.IsVisible());
  Pump([] { return false; }, 3 * TTaskbarProgress::MarqueeInterval);
  EXPECT_FALSE(bar.IsVisible());
}
