/*
 * Checks when the scan dialogs appear, what they offer and how the answers act on the options. The
 * fixture swaps in a recording presentation, an in-memory option store and a fixed clock, so a
 * test sets options and a prepared answer, calls TVastmereDialog and then reads back the call
 * count, the last dialog content and the changed options. Two topics are covered: the message for
 * a scan error, with its offer to restart with more rights, and the advice for a scan that runs
 * long. Both remember that they were shown, so the tests clear that memory between cases.
 */
#include "scan/engine/Vastmere.UI.Dialogs.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Resources.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kiv;

namespace {

// The initial values are the baseline of the cases: errors are off, the restart question and the
// long-scan hint are allowed, and no option gives the advice something to change. A case then
// alters only what it is about.
struct TScanOptionValues {
  bool ShowErrors = false, ShowLongScanHint = true, AskForRestart = true, AlwaysStart = false, Restricted = false;
  bool RestartShown = false, LevelOffersRestart = true, GroupUsers = false, TrackHardLinks = false, Admin = false;
  int32_t MaximumThreads = 4;
};

// Inheriting the plain values lets a test write an option directly while the dialogs read the same
// storage through the interface. It also lets a case's setup function take just the
// TScanOptionValues part.
class TFakeScanOptions : public TInterfacedObject, public virtual IScanDialogOptions, public TScanOptionValues {
public:
  // Assigning through the base reference replaces the option values only. The interface and
  // reference-counting bases of the object are not touched, so references held by the fixture and
  // the dialogs stay good.
  void Reset() { static_cast<TScanOptionValues&>(*this) = TScanOptionValues(); }

  bool GetShowErrors() override { return ShowErrors; }
  bool GetShowLongScanHint() override { return ShowLongScanHint; }
  void SetShowLongScanHint(bool v) override { ShowLongScanHint = v; }
  bool GetAskForRestartAsAdministrator() override { return AskForRestart; }
  void SetAskForRestartAsAdministrator(bool v) override { AskForRestart = v; }
  void SetAlwaysStartAsAdministrator(bool v) override { AlwaysStart = v; }
  bool GetRestrictedMode() override { return Restricted; }
  bool GetRestartAsAdminDialogShown() override { return RestartShown; }
  void SetRestartAsAdminDialogShown(bool v) override { RestartShown = v; }
  bool ShowStartAsAdminOnScanError() override { return LevelOffersRestart; }
  bool GetGroupUsers() override { return GroupUsers; }
  void SetGroupUsers(bool v) override { GroupUsers = v; }
  bool GetTrackHardLinksAndADS() override { return TrackHardLinks; }
  void SetTrackHardLinksAndADS(bool v) override { TrackHardLinks = v; }
  int32_t GetMaximumThreads() override { return MaximumThreads; }
  void SetMaximumThreads(int32_t v) override { MaximumThreads = v; }
  // Differs from the initial 4 and from the 1 the button test sets, so a thread count of 8 can
  // only have come from this default.
  int32_t DefaultMaxThreadCount() override { return 8; }
  bool IsUserAnAdmin() override { return Admin; }
};

// Stands in for the user: each dialog is counted, recorded and answered at once with the prepared
// button and tick box.
class TAnsweringPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Answer = mrOk;
  bool TickBox = false;
  int Calls = 0;
  TDialogContent Last;
  TModalResult Execute(TDialogContent& pContent) override {
    ++Calls;
    // The copy is taken before the tick box is written back, so Last shows the content as the
    // dialog code passed it in, not the prepared answer.
    Last = pContent;
    pContent.CheckState = TickBox;
    return Answer;
  }
};

class ScanDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetNoGUIFlag(false);
    SetApplicationTitle("Vastmere");
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation));
    // The dialogs and the test share this one object, so a change made by a button is visible in
    // fOptions straight after the call.
    TVastmereDialog::SetOptions(Ref<IScanDialogOptions>(fOptions));
    TVastmereDialog::ResetLongScanAdvice();
    // The function captures the fixture, so TearDown has to take it out again before the fixture
    // is destroyed.
    SetNowFunction([this] { return fNow; });
  }
  // Presentation, options, clock and the no-GUI flag are set through static or free functions and
  // outlive a single test. They are put back here so that nothing from this fixture reaches the
  // next test.
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    TVastmereDialog::SetOptions(nullptr);
    TVastmereDialog::ResetLongScanAdvice();
    SetNowFunction(nullptr);
    SetNoGUIFlag(false);
  }

  // Builds the facts of a top-level root that started pElapsed before the fixed now. A case may
  // change them before passing them on.
  TLongScanFacts ScanningFor(std::chrono::milliseconds pElapsed, std::string pPrefix = "file:") {
    TLongScanFacts facts;
    facts.HasRoot = true;
    facts.State = {TRootState::rsScanning, TRootState::rsIsTopLevel};
    facts.ProtocolPrefix = std::move(pPrefix);
    auto start = fNow - pElapsed;
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    // The start is split into whole seconds and a nanosecond rest. For 599999 ms before 1728000000
    // s it is 1727999400 s and 1000000 ns, so the millisecond that keeps the case below the
    // threshold is not lost.
    facts.ScanStart = TKivFileTime::FromUnixTime(since / 1000000000, static_cast<uint32_t>(since % 1000000000));
    return facts;
  }

  Ref<TFakeScanOptions> fOptions = Make<TFakeScanOptions>();
  Ref<TAnsweringPresentation> fPresentation = Make<TAnsweringPresentation>();
  // A constant time, 1728000000 seconds after the epoch. With a running clock the cases one
  // millisecond apart at the threshold could change sides.
  std::chrono::system_clock::time_point fNow = std::chrono::system_clock::time_point(std::chrono::hours(480000));
};

// Expected and Shown are separate because the result alone does not tell whether a dialog
// appeared: when the level hides the offer, the result is drNo with no dialog shown.
struct TErrorCase {
  const char* Name;
  int32_t Code;
  std::function<void(TScanOptionValues&)> Setup;
  TKivDialogResult Expected;
  bool Shown;
};

TEST_F(ScanDialogsTest, ErrorCodesDecideWhetherRestartIsOffered) {
  auto none = [](TScanOptionValues&) {};
  const TErrorCase cases[] = {
      {"access denied with errors off", 5, none, TKivDialogResult::drNo, true},
      {"logon failure", 1326, none, TKivDialogResult::drNo, true},
      {"network name gone", 64, none, TKivDialogResult::drNo, true},
      {"administrator", 5, [](TScanOptionValues& o) { o.Admin = true; }, TKivDialogResult::drNone, false},
      {"restricted mode", 5, [](TScanOptionValues& o) { o.Restricted = true; }, TKivDialogResult::drNone, false},
      {"asked already", 5, [](TScanOptionValues& o) { o.RestartShown = true; }, TKivDialogResult::drNone, false},
      {"asking switched off", 5, [](TScanOptionValues& o) { o.AskForRestart = false; }, TKivDialogResult::drNone,
       false},
      {"level hides the offer", 5, [](TScanOptionValues& o) { o.LevelOffersRestart = false; }, TKivDialogResult::drNo,
       false},
      {"no error", 0, [](TScanOptionValues& o) { o.ShowErrors = true; }, TKivDialogResult::drNone, false},
      {"other error, errors off", 2, none, TKivDialogResult::drNone, false},
      {"other error, errors on", 2, [](TScanOptionValues& o) { o.ShowErrors = true; }, TKivDialogResult::drOk, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A restart question that was shown is remembered in RestartShown, so without a reset the
    // first case would silence the access errors after it.
    fOptions->Reset();
    c.Setup(*fOptions);
    fPresentation->Calls = 0;
    // Continue for the restart question, OK for an error message.
    fPresentation->Answer = c.Code == 2 ? mrOk : 102;
    EXPECT_EQ(TVastmereDialog::ShowErrorMessage(c.Code, "/data/locked"), c.Expected);
    EXPECT_EQ(fPresentation->Calls, c.Shown ? 1 : 0);
  }
}

TEST_F(ScanDialogsTest, RestartQuestionAnswersAndIsAskedOncePerRun) {
  struct {
    TModalResult Answer;
    TKivDialogResult Expected;
    bool AlwaysStart;
  } answers[] = {{100, TKivDialogResult::drRetry, false},
                 {101, TKivDialogResult::drRetry, true},
                 {102, TKivDialogResult::drNo, false},
                 {mrCancel, TKivDialogResult::drNo, false}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.Answer);
    // Each pass marks the question as asked; left set, the next pass would get drNone whatever the
    // answer is.
    fOptions->RestartShown = false;
    fOptions->AlwaysStart = false;
    fPresentation->Answer = a.Answer;
    // 100 and 101 both lead to a retry, and 101 also stores the wish to start this way every time.
    // Cancelling counts as 102, to continue without a restart.
    EXPECT_EQ(TVastmereDialog::ShowErrorMessage(5, "/data/locked"), a.Expected);
    EXPECT_EQ(fOptions->AlwaysStart, a.AlwaysStart);
  }
  // A reference into the presentation, so these checks have to come before the next dialog
  // overwrites Last.
  const TDialogContent& shown = fPresentation->Last;
  EXPECT_NE(shown.Title.find("Restart Vastmere"), std::string::npos);
  EXPECT_EQ(shown.Caption, "Vastmere");
  ASSERT_EQ(shown.CustomButtons.size(), 3u);
  EXPECT_EQ(shown.CustomButtons[0].Caption, "Restart as root");
  EXPECT_EQ(shown.CustomButtons[1].ModalResult, 101);
  EXPECT_EQ(shown.CustomButtons[2].Caption, "Continue");
  EXPECT_TRUE(shown.CommonButtons.empty());
  EXPECT_EQ(shown.DefaultButton, 100);

  // A second access error in the same run asks nothing; ticking the box stops future questions.
  fPresentation->Calls = 0;
  // RestartShown is still set from the last pass of the loop, and ShowErrors is off, so neither
  // the question nor a plain error message appears.
  EXPECT_EQ(TVastmereDialog::ShowErrorMessage(65, "/data/other"), TKivDialogResult::drNone);
  EXPECT_EQ(fPresentation->Calls, 0);
  fOptions->RestartShown = false;
  // The answer is still mrCancel from the last pass, so this also shows that the tick box counts
  // when the question is cancelled.
  fPresentation->TickBox = true;
  TVastmereDialog::ShowErrorMessage(5, "/data/locked");
  EXPECT_FALSE(fOptions->AskForRestart);
}

TEST_F(ScanDialogsTest, ErrorDialogsStayQuietWhileModalOrHeadless) {
  // With errors on, code 2 would normally show a message, so its silence below comes from the
  // modal state or the no-GUI flag.
  fOptions->ShowErrors = true;
  TApplicationHelper::NotifyModalStarted();
  EXPECT_EQ(TVastmereDialog::ShowErrorMessage(5, "/x"), TKivDialogResult::drNone);
  EXPECT_EQ(TVastmereDialog::ShowErrorMessage(2, "/x"), TKivDialogResult::drNone);
  // The modal state is ended first, so that the second half depends on the no-GUI flag alone.
  TApplicationHelper::NotifyModalFinished();
  SetNoGUIFlag(true);
  EXPECT_EQ(TVastmereDialog::ShowErrorMessage(5, "/x"), TKivDialogResult::drNone);
  EXPECT_EQ(TVastmereDialog::ShowErrorMessage(2, "/x"), TKivDialogResult::drNone);
  EXPECT_EQ(fPresentation->Calls, 0);
  // A question that was held back does not use up the one question of the run.
  EXPECT_FALSE(fOptions->RestartShown);
}

// Setup receives the facts as well as the options, because a case may be ruled out by the state of
// the root or by the options.
struct TLongScanCase {
  const char* Name;
  std::chrono::milliseconds Elapsed;
  const char* Prefix;
  std::function<void(TLongScanFacts&, TScanOptionValues&)> Setup;
  bool Shown;
};

TEST_F(ScanDialogsTest, LongScanAdviceThresholdsAndConditions) {
  using std::chrono::milliseconds;
  // Gives the advice an option it can offer to switch off. Without one it stays silent even after
  // 700 seconds, as the case with nothing to change shows.
  auto slowOptions = [](TLongScanFacts&, TScanOptionValues& o) { o.GroupUsers = true; };
  // The threshold is inclusive: 600000 ms shows the advice and 599999 ms does not. The later cases
  // use 700000 ms, so their result depends on the prefix, the state or the options and not on the
  // time.
  const TLongScanCase cases[] = {
      {"just under ten minutes", milliseconds(599999), "file:", slowOptions, false},
      {"ten minutes", milliseconds(600000), "file:", slowOptions, true},
      {"webdav in capitals", milliseconds(700000), "WEBDAV:", slowOptions, true},
      {"virtual disk", milliseconds(700000), "vdisk:", slowOptions, true},
      {"ssh target", milliseconds(700000), "ssh:", slowOptions, false},
      {"cloud target", milliseconds(700000), "s3:", slowOptions, false},
      {"nothing to change", milliseconds(700000), "file:", [](TLongScanFacts&, TScanOptionValues&) {}, false},
      {"hint switched off", milliseconds(700000), "file:",
       [](TLongScanFacts&, TScanOptionValues& o) { o.GroupUsers = true, o.ShowLongScanHint = false; }, false},
      {"still initialising", milliseconds(700000), "file:",
       [](TLongScanFacts& f, TScanOptionValues& o) { o.GroupUsers = true, f.State.Include(TRootState::rsInitializing); },
       false},
      {"not scanning", milliseconds(700000), "file:",
       [](TLongScanFacts& f, TScanOptionValues& o) { o.GroupUsers = true, f.State = {}; }, false},
      {"virtual root", milliseconds(700000), "file:",
       [](TLongScanFacts& f, TScanOptionValues& o) { o.GroupUsers = true, f.State.Include(TRootState::rsVirtualRoot); },
       false},
      {"subfolders finished", milliseconds(700000), "file:",
       [](TLongScanFacts& f, TScanOptionValues& o) {
         o.GroupUsers = true;
         f.RootFolderState = {TFolderState::fsSubFolderScanningFinished};
       },
       false},
      {"single thread", milliseconds(700000), "file:",
       [](TLongScanFacts&, TScanOptionValues& o) { o.MaximumThreads = 1; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The advice is given once per run, so the first case that shows it would otherwise silence
    // the rest.
    TVastmereDialog::ResetLongScanAdvice();
    fOptions->Reset();
    fPresentation->Calls = 0;
    TLongScanFacts facts = ScanningFor(c.Elapsed, c.Prefix);
    c.Setup(facts, *fOptions);
    TVastmereDialog::CheckForLongRunningScan(facts);
    EXPECT_EQ(fPresentation->Calls, c.Shown ? 1 : 0);
  }
}

// Pressing a button changes its own option and leaves the other two as they were; the last button
// changes none.
TEST_F(ScanDialogsTest, LongScanAdviceButtonsChangeTheirOption) {
  struct {
    int ButtonIndex;
    bool GroupUsers, TrackHardLinks;
    int32_t Threads;
  } choices[] = {{0, false, true, 1}, {1, true, false, 1}, {2, true, true, 8}, {3, true, true, 1}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.ButtonIndex);
    TVastmereDialog::ResetLongScanAdvice();
    // All three options are set again in each pass because the previous choice may have changed
    // one. It also keeps the button positions fixed, since the number of buttons depends on which
    // options can be changed.
    fOptions->GroupUsers = fOptions->TrackHardLinks = true;
    fOptions->MaximumThreads = 1;
    fPresentation->Answer = mrCustomButtonBase + c.ButtonIndex;
    TVastmereDialog::CheckForLongRunningScan(ScanningFor(std::chrono::minutes(11)));
    ASSERT_EQ(fPresentation->Last.CustomButtons.size(), 4u);
    EXPECT_EQ(fOptions->GroupUsers, c.GroupUsers);
    EXPECT_EQ(fOptions->TrackHardLinks, c.TrackHardLinks);
    EXPECT_EQ(fOptions->MaximumThreads, c.Threads);
  }
  EXPECT_EQ(fPresentation->Last.CustomButtons.back().Caption, "Do not change any options.");
  EXPECT_EQ(fPresentation->Last.Caption, "Long Running Scan");
}

TEST_F(ScanDialogsTest, LongScanAdviceIsGivenOncePerRun) {
  fOptions->GroupUsers = true;
  fPresentation->TickBox = true;
  // Only GroupUsers can be changed here, so there are two buttons and the one that keeps the
  // options has index 1 instead of 3.
  fPresentation->Answer = mrCustomButtonBase + 1; // keep the options
  TVastmereDialog::CheckForLongRunningScan(ScanningFor(std::chrono::minutes(11)));
  EXPECT_FALSE(fOptions->ShowLongScanHint);
  // The ticked box has switched the hint off. It is switched on again so that only the memory of
  // the run can hold back the second advice.
  fOptions->ShowLongScanHint = true;
  TVastmereDialog::CheckForLongRunningScan(ScanningFor(std::chrono::minutes(30)));
  EXPECT_EQ(fPresentation->Calls, 1);
  EXPECT_TRUE(fOptions->GroupUsers);
}

TEST_F(ScanDialogsTest, HeadlessRunNeverBlocksOnTheAdvice) {
  fOptions->GroupUsers = true;
  SetNoGUIFlag(true);
  // Eleven minutes and a changeable option would bring up the advice; without a GUI no dialog is
  // run and the option keeps its value.
  TVastmereDialog::CheckForLongRunningScan(ScanningFor(std::chrono::minutes(11)));
  EXPECT_EQ(fPresentation->Calls, 0);
  EXPECT_TRUE(fOptions->GroupUsers);
}

} // namespace
