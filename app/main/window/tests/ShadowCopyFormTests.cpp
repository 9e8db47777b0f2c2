// The snapshot choice over a provider of the test's own: what the list shows while and after it
// asks, which rows it leaves out, and how the choice closes the form.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "testsupport/Kiv.Test.TempDir.h"
#include "app/main/window/Kiv.UI.ShadowCopyListView.h"
#include "app/main/window/Vastmere.ShadowCopy.Form.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace kiv;
using namespace kiv::window_test;

namespace {

// Stands in for the real snapshot source: a query hands back whatever the test put in Snapshots,
// or throws if Failure is set, so one object can play both outcomes.
class TListedProvider : public TCustomShadowCopyProvider {
public:
  TShadowCopies Snapshots;
  // Empty means success. Any other text is thrown as an EOSError with code 5 before Snapshots is
  // looked at, so a failure wins even when snapshots are set.
  std::string Failure;
  TShadowCopies GetAllShadowCopies() override {
    if (!Failure.empty()) throw EOSError(Failure, 5);
    return Snapshots;
  }
  std::string ClassName() const override { return "TListedProvider"; }
};

// Builds a snapshot dated 08:00 on the given day of December 2026, so pDay must be from 1 to 31.
// pOrigin is passed twice, as the first and the last constructor argument.
Ref<IShadowCopy> Snapshot(const std::string& pPath, const std::string& pOrigin, int pDay) {
  return Ref<IShadowCopy>(Make<TShadowCopy>(pOrigin, EncodeDateTime(2026, 12, pDay, 8, 0, 0, 0), pPath, pOrigin));
}

} // namespace

TEST(ShadowCopyForm, TheExistingSnapshotsAreListedAndADoubleClickOnOneChoosesIt) {
  TAnsweringUserScope user;
  test::TTempDir folder("kiv-snapshot-form");
  std::filesystem::create_directories(folder.File("snaps/monday"));
  std::filesystem::create_directories(folder.File("snaps/friday"));
  std::filesystem::create_directories(folder.File("live"));
  auto provider = Make<TListedProvider>();
  // The middle entry points at snaps/gone, which is never created on disk, while monday and friday
  // are. Three go in and two rows are expected.
  provider->Snapshots = {Snapshot(folder.File("snaps/monday"), folder.File("live"), 14),
                         Snapshot(folder.File("snaps/gone"), folder.File("live"), 16),
                         Snapshot(folder.File("snaps/friday"), folder.File("live"), 18)};
  TShadowCopyForm form(nullptr, provider);
  form.RootPath = folder.File("live");
  TShadowCopyListView* list = form.ListView();
  auto* compare = form.findChild<QPushButton*>("CompareBtn");
  list->GetShadowCopies(form.RootPath);
  // The answer comes on the main thread, so until it is handled the list is asking.
  EXPECT_EQ(list->GetEmptyListMessage(), "Fetching snapshots ...");
  // Nothing is selected yet, so there is nothing to compare.
  EXPECT_FALSE(compare->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !list->Querying(); }));
  // The snapshot whose folder is gone is left out.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // A double click that hits no row carries a null item; it must neither close the form nor choose
  // a snapshot.
  emit list->itemDoubleClicked(nullptr, 0);
  EXPECT_EQ(form.result(), 0);
  EXPECT_FALSE(form.SelectedSnapshot());
  // Row 1 is friday, because the missing folder took no row. The row is made current before the
  // double click is emitted, since emitting the signal by hand moves no selection.
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_TRUE(compare->isEnabled());
  emit list->itemDoubleClicked(list->topLevelItem(1), 0);
  EXPECT_EQ(form.result(), mrOk);
  ASSERT_TRUE(form.SelectedSnapshot());
  EXPECT_EQ(form.SelectedSnapshot()->GetPath(), folder.File("snaps/friday"));
  EXPECT_TRUE(user.User->Texts.empty()) << user.User->All();
}

TEST(ShadowCopyForm, WithoutSnapshotsTheListSaysHowToMakeOneAndAFailureIsShown) {
  TAnsweringUserScope user;
  test::TTempDir folder("kiv-snapshot-form");
  auto provider = Make<TListedProvider>();
  TShadowCopyListView list;
  list.SetShadowCopyProvider(provider);
  list.GetShadowCopies(folder.Path());
  ASSERT_TRUE(PumpUntil([&] { return !list.Querying(); }));
  EXPECT_EQ(list.GetEmptyListMessage(), "There are no snapshots available for the current scan. To create a snapshot, "
                                        "please click \"Tools -> Create snapshot\".");
  EXPECT_TRUE(user.User->Texts.empty());
  // The list was given this same provider object, so setting Failure here changes the outcome of
  // its next query.
  provider->Failure = "ERROR: can't perform the search: Operation not permitted";
  list.GetShadowCopies(folder.Path());
  ASSERT_TRUE(PumpUntil([&] { return !list.Querying(); }));
  EXPECT_EQ(list.GetEmptyListMessage(), provider->Failure);
  // No message had been shown after the empty answer, so the single one here comes from the failed
  // query.
  ASSERT_EQ(user.User->Texts.size(), 1u);
  EXPECT_NE(user.User->Texts[0].find("Failed to query snapshots."), std::string::npos) << user.User->Texts[0];
  EXPECT_NE(user.User->Texts[0].find("Operation not permitted"), std::string::npos) << user.User->Texts[0];
}

// The case of exactly 8 pins the upper limit as exclusive: 5 is yellow, but 8 already gets the
// same normal colour as 40.
TEST(ShadowCopyForm, TheFreeSpaceBarIsRedBelowTwoYellowBelowEightPerCent) {
  struct {
    double Percent;
    TColor Colour;
  } cases[] = {{1.5, RGBColor(0xFF, 0, 0)}, {5, RGBColor(0xFF, 0xFF, 0)}, {8, RGBColor(0x90, 0x90, 0xFF)},
               {40, RGBColor(0x90, 0x90, 0xFF)}};
  for (const auto& c : cases) EXPECT_EQ(TShadowCopyListView::PercentBarColor(c.Percent), c.Colour) << c.Percent;
}
