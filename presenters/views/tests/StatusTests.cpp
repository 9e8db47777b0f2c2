// The status bar's texts for the states of a scan, and the bar of a real scan with a selection in
// the details list.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.ScanReport.h"
#include "presenters/views/Kiv.Presenter.Status.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.Notification.h"
#include "ui/controls/Kiv.UI.Statusbar.h"

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using R = TRootState;
using TClick = TStatusPanelText::TClick;

namespace {

// Checks the status bar in two steps, then the report raised by a finished scan.
// ComputeStatusTexts is fed hand-filled facts first: each TStatusCase changes the baseline from
// Finished() through Setup and lists the expected panels, with defaults describing an ordinary
// bar. After that a real scan drives TStatusBarPresenter through the manager, and the last test
// watches a failure counter. The tests with real scans set the global options before scanning and
// pump the main thread queue until the result arrives.
struct TStatusCase {
  const char* Name;
  std::function<void(TStatusFacts&)> Setup;
  std::array<const char*, 4> Texts;
  TClick Panel1Click = TClick::None;
  TClick Panel2Click = TClick::Exclude;
  bool Panel2Link = false;
};

// Baseline of a finished scan with 42 files and 4096 bytes per cluster. A case sets only what it
// is about, so the other panels should keep their ordinary texts.
TStatusFacts Finished() {
  TStatusFacts facts;
  facts.HasElement = facts.HasRoot = true;
  facts.Files = 42;
  facts.BytesPerCluster = 4096;
  return facts;
}

} // namespace

TEST(StatusTexts, FollowTheStateOfTheScan) {
  // After the name and setup, a row gives the texts of panels 0 to 3, then panel 1's click, panel
  // 2's click and panel 2's link. The values are positional, so a row that sets the link has to
  // spell out both clicks. In the hint row, \r and \n each become a space, which explains the two
  // spaces in the middle; the trailing blanks are trimmed.
  const std::vector<TStatusCase> cases{
      {"finished", [](TStatusFacts&) {}, {"", "42 Files", "0 Excluded", "4,096 Bytes per Block"}},
      {"initializing",
       [](TStatusFacts& f) {
         f.RootStates = {R::rsInitializing};
         // The root text is expected to stay out of panel 3 while initializing; the "root text"
         // row shows it appended in parentheses.
         f.RootSecondText = "ext4";
       },
       {"", "Initializing...", "0 Excluded", "4,096 Bytes per Block"}},
      {"scanning",
       [](TStatusFacts& f) {
         f.RootStates = {R::rsScanning};
         // The running count replaces the 42 of the baseline. The next row leaves it unset and
         // falls back to the 42.
         f.FilesFound = 12345;
       },
       {"", "12,345 Files found", "0 Excluded", "4,096 Bytes per Block"}},
      {"scanning, nothing found yet",
       [](TStatusFacts& f) { f.RootStates = {R::rsScanning}; },
       {"", "42 Files", "0 Excluded", "4,096 Bytes per Block"}},
      {"stopped",
       [](TStatusFacts& f) {
         f.RootStates = {R::rsTerminated};
         // A stopped scan shows the 42 from Files, not this 40.
         f.FilesFound = 40;
       },
       {"", "42 Files (scan stopped, incomplete)", "0 Excluded", "4,096 Bytes per Block"}},
      {"stopped and scanned again",
       [](TStatusFacts& f) {
         // One root still scanning outweighs a stopped one: the text is the running count, without
         // the note about being incomplete.
         f.RootStates = {R::rsTerminated, R::rsScanning};
         f.FilesFound = 7;
       },
       {"", "7 Files found", "0 Excluded", "4,096 Bytes per Block"}},
      {"comparing",
       [](TStatusFacts& f) {
         f.RootStates = {R::rsComparing};
         f.FilesFound = 7;
       },
       {"", "7 Files found for comparison", "0 Excluded", "4,096 Bytes per Block"}},
      {"free space",
       [](TStatusFacts& f) {
         f.TotalSpace = 2048;
         // 512 stays in bytes while 2048 becomes 2.00 KB, so each figure picks its own unit.
         f.FreeSpace = 512;
       },
       {"Free Space: 512 bytes  (of 2.00 KB)", "42 Files", "0 Excluded", "4,096 Bytes per Block"}},
      {"errors",
       [](TStatusFacts& f) {
         f.Errors = 3;
         // Errors take precedence in panel 2: the 9 exclusions are not mentioned, and the click
         // leads to the errors.
         f.Excluded = 9;
       },
       {"", "42 Files", "3 Errors", "4,096 Bytes per Block"},
       TClick::None,
       TClick::ShowErrors,
       true},
      {"excluded",
       [](TStatusFacts& f) {
         f.Excluded = 5;
         // The panel shows only the count, not the filter text. A count above zero turns it into a
         // link; at zero the click remains but the link goes.
         f.FilterText = "Size < 1 KB";
       },
       {"", "42 Files", "5 Excluded", "4,096 Bytes per Block"},
       TClick::None,
       TClick::Exclude,
       true},
      {"extension filter",
       [](TStatusFacts& f) {
         f.Filter = TStatusFacts::TFilterKind::Extension;
         // An active filter takes the place of the file count in panel 1 and makes that panel
         // clickable.
         f.FilteredColumnName = "txt";
       },
       {"", "File Extension: \"txt\"", "0 Excluded", "4,096 Bytes per Block"},
       TClick::Filter},
      {"owner filter",
       [](TStatusFacts& f) {
         f.Filter = TStatusFacts::TFilterKind::User;
         f.FilteredColumnName = "ann";
       },
       {"", "User: \"ann\"", "0 Excluded", "4,096 Bytes per Block"},
       TClick::Filter},
      {"root text",
       [](TStatusFacts& f) { f.RootSecondText = "ext4"; },
       {"", "42 Files", "0 Excluded", "4,096 Bytes per Block (ext4)"}},
      {"cluster size unknown", [](TStatusFacts& f) { f.BytesPerCluster = 0; }, {"", "42 Files", "0 Excluded", ""}},
      {"cluster size unknown, root text",
       [](TStatusFacts& f) {
         f.BytesPerCluster = 0;
         f.RootSecondText = "ext4";
       },
       {"", "42 Files", "0 Excluded", "ext4"}},
      {"hint on one line",
       [](TStatusFacts& f) { f.ApplicationHint = "Opens the\r\nfolder \n"; },
       {"", "42 Files", "0 Excluded", "Opens the  folder"}},
      {"no root", [](TStatusFacts& f) { f.HasRoot = false; }, {"", "", "", ""}, TClick::None, TClick::None},
  };
  for (const TStatusCase& c : cases) {
    // Fresh facts for each row, so no setup leaks into the next.
    TStatusFacts facts = Finished();
    c.Setup(facts);
    TStatusTexts texts = ComputeStatusTexts(facts);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(texts.Panels[i].Text, c.Texts[i]) << c.Name << ", panel " << i;
    EXPECT_EQ(texts.Panels[1].Click, c.Panel1Click) << c.Name;
    // Panel 1 has no link field of its own in the table: it is a link exactly when its click is
    // Filter.
    EXPECT_EQ(texts.Panels[1].Link, c.Panel1Click == TClick::Filter) << c.Name;
    EXPECT_EQ(texts.Panels[2].Click, c.Panel2Click) << c.Name;
    EXPECT_EQ(texts.Panels[2].Link, c.Panel2Link) << c.Name;
    // The icon goes with the error click; in the other rows -1 is expected.
    EXPECT_EQ(texts.Panels[2].ImageIndex, c.Panel2Click == TClick::ShowErrors ? TStatusBarPresenter::ErrorImageIndex : -1) << c.Name;
    EXPECT_EQ(texts.ResetAll, !facts.HasRoot) << c.Name;
  }
}

TEST(StatusTexts, ProgressSelectionAndDisposedRoot) {
  TStatusFacts scanning = Finished();
  scanning.RootStates = {R::rsScanning};
  // Parts per million: 250000 / 1000000 = 0.25. Without a running scan the progress is negative,
  // which keeps it distinct from a scan at 0.
  scanning.ProgressPPM = 250000;
  EXPECT_DOUBLE_EQ(ComputeStatusTexts(scanning).Progress, 0.25);
  EXPECT_LT(ComputeStatusTexts(Finished()).Progress, 0);

  // A selection shows its own figures in panels 1 and 2 and leaves the others as they are.
  TStatusFacts selection = Finished();
  selection.HasSelection = true;
  selection.SelectionFiles = "3";
  selection.SelectionValue = "1,200 Bytes";
  TStatusTexts texts = ComputeStatusTexts(selection);
  EXPECT_EQ(texts.Panels[1].Text, "3");
  EXPECT_EQ(texts.Panels[2].Text, "1,200 Bytes");
  EXPECT_EQ(texts.Panels[2].Click, TClick::None);
  // Set tells an untouched panel from one that is written with an empty text.
  EXPECT_FALSE(texts.Panels[0].Set);
  EXPECT_FALSE(texts.Panels[3].Set);
  selection.SelectionAsPercent = true;
  // With one decimal 12.345 is shown as 12.3; the hint adds the name the share refers to.
  selection.SelectionShare = 12.345;
  selection.Decimals = 1;
  selection.ReferenceName = "alpha";
  texts = ComputeStatusTexts(selection);
  EXPECT_EQ(texts.Panels[2].Text, "12.3 %");
  EXPECT_EQ(texts.Panels[2].Hint, "12.3 % of alpha");

  TStatusFacts disposed = Finished();
  // A disposed root still gets its file count, but panels 2 and 3 are not written.
  disposed.RootStates = {R::rsDisposed};
  texts = ComputeStatusTexts(disposed);
  EXPECT_EQ(texts.Panels[1].Text, "42 Files");
  EXPECT_FALSE(texts.Panels[2].Set);
  EXPECT_FALSE(texts.Panels[3].Set);
}

TEST(StatusBar, ShowsARealScanAndTheDetailsSelection) {
  RegisterRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  options->SetSizeUnit(TSizeUnit::suByte);
  TFixtureTree tree;
  tree.Dir("sub");
  tree.File("sub/a.bin", 1000);
  tree.File("one.bin", 300);
  tree.File("two.bin", 900);
  TWindowScan scan(tree.Path() + "/");
  TDetailsWindow window;
  TKivStatusBar bar;
  bar.resize(800, 26);
  // The presenter writes to panels 0 to 3, so all four are added before it is created.
  for (int i = 0; i < 4; ++i) bar.AddPanel().SetWidth(200);
  int excludeClicks = 0;
  auto status = Make<TStatusBarPresenter>(&bar, Ref<IPresenterManager<Ref<IHierarchicalElement>>>(window.Manager),
                                          IdOf("StatusBar"), [&] { ++excludeClicks; }, nullptr);
  window.Manager->RegisterPresenter(IdOf("StatusBar"), Ref<IPresenter<Ref<IHierarchicalElement>>>(status), true);
  // Links the bar to the details list, so that selecting rows there changes panels 1 and 2.
  status->ObserveSelection(Ref<TKivVedoZaredListPresenter>(window.Details));

  ASSERT_TRUE(scan.Root);
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(scan.PumpUntilFinished());
  // The text arrives through the queue some time after the scan ends, hence the polling. The count
  // is 3 because sub/a.bin is included and the directory is not.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return bar.Panel(1).GetText() == "3 Files"; }, std::chrono::seconds(10)))
      << bar.Panel(1).GetText();
  EXPECT_EQ(bar.Panel(2).GetText(), "0 Excluded");
  EXPECT_FALSE(bar.Panel(2).IsLink());
  // rfind with position 0 tests for a prefix. The figures depend on the disk, so only the
  // beginning is compared; the bar's text has a leading space that the computed text lacks.
  EXPECT_EQ(bar.Panel(0).GetText().rfind(" Free Space: ", 0), 0u) << bar.Panel(0).GetText();
  EXPECT_NE(bar.Panel(3).GetText().find("Bytes per Block"), std::string::npos);
  bar.Panel(2).Click();
  EXPECT_EQ(excludeClicks, 1);

  // These three rows are sub, one.bin and two.bin; a.bin lies below sub and is no top-level row.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return window.Rows().size() == 3; }, std::chrono::seconds(10)));
  // Selects top-level rows by the text of column 0, dropping the previous selection first. The
  // queue is run afterwards so the bar has its new texts when the caller looks.
  auto select = [&](std::set<std::string> pNames) {
    window.View.ClearSelection();
    for (PVirtualNode node = window.View.GetFirst(); node; node = window.View.GetNextSibling(node))
      if (pNames.count(window.Details->GetCellText(node, 0))) window.View.SetSelected(node, true);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  };
  // The files' column of the view mode becomes their allocated size.
  int64_t allocated = 0;
  // Allocated sizes depend on the file system, so the expected sum is read from the nodes of the
  // two files instead of being fixed.
  for (PVirtualNode node = window.View.GetFirst(); node; node = window.View.GetNextSibling(node))
    if (window.Details->GetCellText(node, 0) != "sub")
      allocated += window.View.GetNodeRef<IHierarchicalObject>(node)->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Allocated));
  // A sum of zero would make the comparison below say little.
  ASSERT_GT(allocated, 0);
  select({"one.bin", "two.bin"});
  EXPECT_EQ(bar.Panel(2).GetText(), options->GetSizeFormat().Format(allocated));
  EXPECT_EQ(bar.Panel(1).GetText().rfind("2", 0), 0u) << bar.Panel(1).GetText();
  // A single selected row does not count as a selection for the bar: the figures of the whole scan
  // come back.
  select({"one.bin"});
  EXPECT_EQ(bar.Panel(1).GetText(), "3 Files");
  EXPECT_EQ(bar.Panel(2).GetText(), "0 Excluded");

  // The status tips of the widgets become panel 3's hint.
  status->SetApplicationHint("Scans a folder");
  EXPECT_EQ(bar.Panel(3).GetText(), "Scans a folder");
  // An empty hint gives panel 3 its ordinary text back.
  status->SetApplicationHint("");
  EXPECT_NE(bar.Panel(3).GetText().find("Bytes per Block"), std::string::npos);

  // The status presenter observes the details list, so it is disposed first.
  status->Dispose();
  window.Details->Dispose();
}

namespace {

// Takes the window's place once the test is done, so later scans of the binary stay quiet.
class TSilentReport : public TInterfacedObject, public virtual IScanReport {
public:
  void ShowStartError(const std::string&, const std::string&) override {}
  void ShowErrors(const Ref<IScanErrorProvider>&) override {}
  void ShowNotification(const std::string&, const std::string&) override {}
};

} // namespace

TEST(ScanReport, AFinishedScanRaisesTheBalloon) {
  RegisterRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  options->SetEnableNotifications(true);
  // The real report has to be registered before the scan starts, as the finished scan is what
  // raises the notification.
  TScanReport::Register();
  // No notification service answers here: the attempt counts as failed, which shows it was made.
  TKIVNotification& notification = TKIVNotification::GetInstance();
  notification.SetBusAddress("unix:path=/nonexistent/bus");
  // The notification object is shared by the process and may already have counted failures, so the
  // test looks for one more than this value.
  const uint32_t failed = notification.GetFailedCount();
  TFixtureTree tree;
  tree.File("one.bin", 300);
  {
    TWindowScan scan(tree.Path() + "/");
    ASSERT_TRUE(scan.PumpUntilFinished());
    EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return notification.GetFailedCount() == failed + 1; },
                                            std::chrono::seconds(10)));
  }
  // The registration outlives this test. It is replaced only after the block above has ended the
  // scan, so that scan still used the real report.
  TKivGlobalContainer::RegisterType<IScanReport, TSilentReport>().AsSingleton();
  notification.SetBusAddress({});
}
