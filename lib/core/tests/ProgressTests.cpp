/*
 * Checks the silent progress control, the dialog's option masks and texts, and the factory
 * functions that choose a control. The factories pass options, texts and parent to a registered
 * creator and return its control. They fall back to the silent one if no creator is set, if it
 * returns nothing or if the no-GUI flag is on. Creator and flag are global, so the fixture turns
 * the flag off before a factory test, and afterwards removes the creator and restores the flag.
 */
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Progress.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kiv;

namespace {

using O = TProgressDialogOption;

class ProgressFactoryTest : public ::testing::Test {
protected:
  struct TCall {
    uint64_t Mask;
    TProgressDialogStrings Strings;
    TProgressParentControl Parent;
  };

  void SetUp() override {
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
  }
  void TearDown() override {
    // The recording creator holds a pointer to this fixture and must not stay registered after it.
    SetProgressControlCreator(nullptr);
    SetNoGUIFlag(fSavedNoGUI);
  }

  // Registers a creator that records its calls and hands out Dialog.
  void RegisterRecordingCreator() {
    Dialog = Make<TDummyProgressControl>();
    SetProgressControlCreator([this](TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings,
                                     TProgressParentControl pParent) -> Ref<IKivProgressControl> {
      Calls.push_back({pOptions.Mask(), pStrings, pParent});
      return Dialog;
    });
  }

  // The creator hands out this one object, so a test can tell by identity where a control came
  // from.
  Ref<TDummyProgressControl> Dialog;
  std::vector<TCall> Calls;

private:
  bool fSavedNoGUI = false;
};

TEST(ProgressDummyTest, CountsStepsAndResetsOnShow) {
  auto p = Make<TDummyProgressControl>();
  p->SetMax(100);
  p->SetPosition(40);
  p->StepIt();
  p->StepBy(5);
  p->StepIt(3, "first", "second");
  // 40, then 1 from StepIt, 5 from StepBy and 3 from the step with texts make 49.
  EXPECT_EQ(p->GetPosition(), 49);
  EXPECT_EQ(p->GetMax(), 100);

  p->Cancel();
  EXPECT_TRUE(p->IsCancellationRequested());
  EXPECT_TRUE(p->IsCancelled());
  // Close keeps both the position and the cancellation.
  p->Close();
  EXPECT_EQ(p->GetPosition(), 49);
  EXPECT_TRUE(p->IsCancelled());

  // Show begins a new run: position and cancellation are reset, and the maximum stays.
  p->Show();
  EXPECT_EQ(p->GetPosition(), 0);
  EXPECT_FALSE(p->IsCancellationRequested());
  EXPECT_EQ(p->GetMax(), 100);
}

TEST(ProgressDummyTest, KeepsCaptionButNeverMarquee) {
  Ref<IKivProgressControl> p = Make<TDummyProgressControl>();
  p->SetCaption("Reading");
  p->SetMarquee(true);
  EXPECT_EQ(p->GetCaption(), "Reading");
  EXPECT_FALSE(p->GetMarquee());
  EXPECT_FALSE(Supports<IStatusProgress>(p));
}

TEST(ProgressOptionsTest, MasksOfTheCombinationsInUse) {
  // Each option stands for one bit, and the mask is their sum. The default is 10; pdModal adds 1
  // for 11, pdShowImmediately 2048 for 2059, and pdMarquee 32 for 2091.
  struct {
    uint64_t Mask;
    TProgressDialogOptions Options;
  } cases[] = {
      {10, DefaultProgressDialogOptions},
      {11, {O::pdModal, O::pdAutoTime, O::pdNoMinimize}},
      {2059, {O::pdModal, O::pdAutoTime, O::pdNoMinimize, O::pdShowImmediately}},
      {2091, {O::pdModal, O::pdAutoTime, O::pdNoMinimize, O::pdMarquee, O::pdShowImmediately}},
      {4129, {O::pdModal, O::pdMarquee, O::pdNoAutoText}},
      {8224, {O::pdMarquee, O::pdCloseOnCancel}},
      {16384 + 64 + 16 + 4, {O::pdNoTime, O::pdNoProgressBar, O::pdNoCancel, O::pdNoModalHook}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Options.Mask(), c.Mask);
}

TEST(ProgressStringsTest, CreateTakesTheUnitFourth) {
  // All five parameters take text, so a swapped pair would still compile; five different values
  // reveal it.
  TProgressDialogStrings s = TProgressDialogStrings::Create("caption", "upper", "lower", "files", "footer");
  EXPECT_EQ(s.Caption, "caption");
  EXPECT_EQ(s.UpperLine, "upper");
  EXPECT_EQ(s.LowerLine, "lower");
  EXPECT_EQ(s.UnitString, "files");
  EXPECT_EQ(s.Footer, "footer");
}

TEST_F(ProgressFactoryTest, SilentControlWithoutCreator) {
  ASSERT_FALSE(HasProgressControlCreator());
  EXPECT_TRUE(Query<TDummyProgressControl>(NewProgressControl()));
  EXPECT_TRUE(Query<TDummyProgressControl>(NewProgressControlForUnit(DefaultProgressDialogOptions, "files")));
  EXPECT_TRUE(Query<TDummyProgressControl>(NewProgressControlWithStrings({O::pdModal}, {})));
}

TEST_F(ProgressFactoryTest, CreatorGetsOptionsStringsAndParent) {
  RegisterRecordingCreator();
  // Any address will do as parent, since it is only passed through and compared.
  int parent = 0;

  EXPECT_EQ(NewProgressControl(), Dialog);
  EXPECT_EQ(NewProgressControlForUnit({O::pdModal, O::pdAutoTime, O::pdNoMinimize}, "folders", &parent), Dialog);
  auto strings = TProgressDialogStrings::Create("Export", "one", "two", "rows", "three");
  EXPECT_EQ(NewProgressControlWithStrings({O::pdMarquee, O::pdCloseOnCancel}, strings), Dialog);

  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[0].Mask, 10u);
  EXPECT_EQ(Calls[0].Strings, TProgressDialogStrings{});
  EXPECT_EQ(Calls[0].Parent, nullptr);

  TProgressDialogStrings unitOnly;
  // The unit form fills this one text and leaves the others empty.
  unitOnly.UnitString = "folders";
  EXPECT_EQ(Calls[1].Mask, 11u);
  EXPECT_EQ(Calls[1].Strings, unitOnly);
  EXPECT_EQ(Calls[1].Parent, &parent);

  EXPECT_EQ(Calls[2].Mask, 8224u);
  EXPECT_EQ(Calls[2].Strings, strings);
}

TEST_F(ProgressFactoryTest, NoGuiModeNeverAsksTheCreator) {
  RegisterRecordingCreator();
  SetNoGUIFlag(true);
  for (const Ref<IKivProgressControl>& p :
       {NewProgressControl(), NewProgressControlForUnit(DefaultProgressDialogOptions, "files"),
        NewProgressControlWithStrings({O::pdShowImmediately}, TProgressDialogStrings::Create("c", "", "", "", ""))}) {
    EXPECT_TRUE(Query<TDummyProgressControl>(p));
    // Dialog is a TDummyProgressControl too, so the type check alone would not show that the
    // creator was left out.
    EXPECT_FALSE(p == Dialog);
  }
  EXPECT_TRUE(Calls.empty());
}

TEST_F(ProgressFactoryTest, CreatorWithoutResultFallsBackToSilentControl) {
  SetProgressControlCreator([](TProgressDialogOptions, const TProgressDialogStrings&, TProgressParentControl) {
    return Ref<IKivProgressControl>();
  });
  Ref<IKivProgressControl> p = NewProgressControl();
  ASSERT_TRUE(p);
  EXPECT_TRUE(Query<TDummyProgressControl>(p));

  SetProgressControlCreator(nullptr);
  EXPECT_FALSE(HasProgressControlCreator());
}

} // namespace
