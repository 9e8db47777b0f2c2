/*
 * These GoogleTest cases pin down how the main options behave: what survives a trip through the
 * options file, how older files are upgraded, how the filter is built, and when an edit calls for
 * a rescan or hides an element. A typical file test fills an options object, passes it to Written,
 * which returns the XML text and leaves the file in place, and then makes a second object with
 * NewMainOptions(true), which reads that file. The rule tests mostly run a table of cases, with
 * new options for each row so that nothing carries over. Several tests also set process-wide hooks
 * such as the clock, the command line, the registry, the admin test or the dialog presentation.
 * Those must be in place before the call that consults them.
 */
#include "testsupport/Kiv.Test.MainOptions.h"

#include "expressions/Kiv.Expressions.MetaData.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.SysUtils.h"

#include "testsupport/Kiv.Test.Model.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {

namespace {

// Builds a condition on the name column. The operator defaults to equality, so a pattern such as
// "*.tmp" has to be passed with Matches to act as a wildcard.
Ref<IExpression> MainOptionsNameCondition(const std::string& pValue, TStringOperator pOperator = TStringOperator::Equals) {
  return Make<TStringExpression>(
      TStringExpressionParameters::Create(pValue, pOperator, TShellColumns::Name(), false, false, false));
}

// Gives the number of direct children, not of all nested conditions. A null or a plain single
// condition gives -1, so an expected 0 proves that there is an expression which can hold
// conditions and holds none.
int32_t MainOptionsCountOf(const Ref<IExpression>& pExpression) {
  auto* multi = dynamic_cast<TMultiExpression*>(pExpression.Get());
  return multi ? multi->GetCount() : -1;
}

// Works on its own copy of the text, so the caller's string stays as it was. pFrom must not be
// empty, because an empty string is found at every position and the loop would not end.
std::string MainOptionsReplaceAll(std::string pText, const std::string& pFrom, const std::string& pTo) {
  // The search resumes behind the inserted text. This matters when pTo contains pFrom, as with
  // AppVersion=" below: resuming at the same position would find the new text again and never
  // finish.
  for (size_t at = pText.find(pFrom); at != std::string::npos; at = pText.find(pFrom, at + pTo.size()))
    pText.replace(at, pFrom.size(), pTo);
  return pText;
}

} // namespace

// Adds nothing to the base fixture. Its own name groups the file tests in the test output and lets
// a test filter select them together.
class MainOptionsFileTest : public TMainOptionsTest {};

// Sets options of many kinds (lists, enums, numbers, a nested filter), writes them and compares
// what a second object reads. An option whose test value equals its default would prove nothing
// here, since a reader that skipped it would pass as well.
TEST_F(MainOptionsFileTest, WrittenOptionsReadBackEqual) {
  Ref<TGlobalOptions> written = NewMainOptions();
  Ref<IExpression> filter = Make<TExpressionAnd>();
  // AndWith returns the expression to go on with, so its result has to be assigned back. The test
  // keeps this reference and compares it with the filter read later, after the options that were
  // written are gone.
  filter = filter->AndWith(MainOptionsNameCondition("*.tmp", TStringOperator::Matches));
  filter = filter->AndWith(Make<TAttributeExpression>(TAttributes(0x2u), true));
  written->SetExpression(filter);
  written->SetGroupUsers(true);
  written->SetGroupExtensions(false);
  written->SetStartupBehaviour(TStartupBehaviour::sbSpecifiedPaths);
  written->StartupPaths().Add("/srv/data");
  written->StartupPaths().Add("/home/ann");
  written->AddRecentlyScannedPath("/mnt/a");
  written->AddRecentlyScannedPath("/mnt/b");
  written->SetCompareAdjustView({TVisibleChangeAfterCompare::cacDoNotAskAgain});
  // This has to differ from the default location, because a history file equal to the default is
  // left out of the text.
  written->SetScanHistoryFile(fRoot + "/elsewhere/history.xml");
  written->SetTryKeepAccessDatesDuringScan(TTryKeepAccessDatesMode::Never);
  written->SetLongPathLength(300);
  written->SetShowOverViewPanel(TUserSelectionState::Enabled);
  written->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  written->SetMaximumThreads(4);
  std::string text = Written(*written);
  // Releasing the first object before the second is made leaves the file as the source of the
  // values checked below.
  written = nullptr;

  // Deprecated options are never written back.
  for (const char* deprecated : {"<Patterns Type=\"TPatternList", "<ArchiveBitFilesOnly", "<ExcludeOfflineFiles", "<CreatedPastDaysOnly",
                                 "<OverviewPanelVisible"})
    EXPECT_EQ(text.find(deprecated), std::string::npos) << deprecated;

  // The argument true makes the new object load the options file. Without it the tests get options
  // that start from defaults.
  Ref<TGlobalOptions> read = NewMainOptions(true);
  EXPECT_TRUE(read->GetExpression()->Equals(filter));
  // Two conditions went into the filter, yet the persisted form has one direct child. Its count
  // therefore says nothing about the number of conditions, and code must not treat it as having
  // the same shape as GetExpression.
  EXPECT_EQ(MainOptionsCountOf(read->GetPersistedExpression()), 1);
  EXPECT_TRUE(read->GetGroupUsers());
  EXPECT_FALSE(read->GetGroupExtensions());
  EXPECT_EQ(read->GetStartupBehaviour(), TStartupBehaviour::sbSpecifiedPaths);
  // The path list keeps itself sorted.
  EXPECT_EQ(read->StartupPaths().ToVector(), (std::vector<std::string>{"/home/ann", "/srv/data"}));
  // The list runs from newest to oldest: "/mnt/a" was added first and so comes last. The file has
  // to keep that order.
  EXPECT_EQ(read->RecentlyScannedPaths(), (std::vector<std::string>{"/mnt/b", "/mnt/a"}));
  // cacDoNotAskAgain was the one flag written, and it is what turns the question off after
  // loading.
  EXPECT_FALSE(read->AskForVisibleChangesAfterCompare());
  EXPECT_EQ(read->GetScanHistoryFile(), fRoot + "/elsewhere/history.xml");
  EXPECT_EQ(read->GetTryKeepAccessDatesDuringScan(), TTryKeepAccessDatesMode::Never);
  EXPECT_EQ(read->GetLongPathLength(), 300);
  EXPECT_EQ(read->GetShowOverViewPanel(), TUserSelectionState::Enabled);
  EXPECT_TRUE(read->IsExpertMode());
  EXPECT_EQ(read->GetMaximumThreads(), 4);
}

// Covers two lists that the options own as objects. They must reach the file when changed through
// a reference taken earlier, and they must be duplicated, not shared, when options are assigned.
TEST_F(MainOptionsFileTest, RecentFilePathsAndSliceColoursAreStoredAndCopied) {
  std::filesystem::create_directories(fRoot + "/work/a");
  std::filesystem::create_directories(fRoot + "/work/b");
  TDateTime now = 45000.0;
  // Each call moves the time on by one second, 1/86400 of a day, so the two paths get different
  // times and newest and oldest are well defined. The lambda refers to the local variable now, so
  // the hook must not be called once this test has ended.
  TRecentlyUsedStrings::SetClock([&now] { return now += 1.0 / 86400; });
  Ref<TGlobalOptions> written = NewMainOptions();
  Ref<IRecentlyUsedStrings> paths = written->GetRecentlyUsedFilePaths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->GetMaxEntries(), 10);
  paths->Add(fRoot + "/work/a");
  paths->Add(fRoot + "/work/b");
  // The entries added below go in through this reference and still reach the file, because the
  // getter hands out the dictionary that the options themselves use.
  Ref<TSliceColorDictionary> colours = written->GetCustomSliceColors();
  EXPECT_EQ(written->GetCustomSliceColors().Get(), colours.Get()) << "one dictionary, made on the first read";
  colours->AddOrSetValue(".jpg", 0x00FF00);
  // This key is a name and not an extension, and the value takes 29 bits. A writer or reader that
  // kept just 24 colour bits would turn it into 0xFFFFFF and fail the check after reading.
  colours->AddOrSetValue("Ann", 0x1FFFFFFF);
  std::string text = Written(*written);
  EXPECT_NE(text.find("<RecentlyUsedFilePaths"), std::string::npos) << text;
  EXPECT_NE(text.find("<CustomSliceColors"), std::string::npos);

  Ref<TGlobalOptions> read = NewMainOptions(true);
  EXPECT_EQ(read->GetRecentlyUsedFilePaths()->GetNewest(), fRoot + "/work/b");
  EXPECT_EQ(read->GetRecentlyUsedFilePaths()->GetOldest(), fRoot + "/work/a");
  TColor colour = 0;
  ASSERT_TRUE(read->GetCustomSliceColors()->TryGetValue(".jpg", colour));
  EXPECT_EQ(colour, 0x00FF00);
  ASSERT_TRUE(read->GetCustomSliceColors()->TryGetValue("Ann", colour));
  EXPECT_EQ(colour, 0x1FFFFFFF);

  // An edited copy owns its lists.
  Ref<TGlobalOptions> copy = NewMainOptions();
  // The source is passed as an IValidate pointer, so this goes through the interface form of
  // Assign. The thread count test further down passes the options pointer itself.
  copy->Assign(static_cast<IValidate*>(read.Get()));
  EXPECT_EQ(copy->GetRecentlyUsedFilePaths()->Count(), 2);
  EXPECT_NE(copy->GetRecentlyUsedFilePaths().Get(), read->GetRecentlyUsedFilePaths().Get());
  EXPECT_EQ(copy->GetCustomSliceColors()->GetCount(), 2);
  // Changing the copy and then counting in the source shows sharing that equal contents would not:
  // with a shared list the source would drop from 2 entries to 1 or 0.
  copy->GetCustomSliceColors()->Remove(".jpg");
  copy->GetRecentlyUsedFilePaths()->Clear();
  EXPECT_EQ(read->GetCustomSliceColors()->GetCount(), 2);
  EXPECT_EQ(read->GetRecentlyUsedFilePaths()->Count(), 2);
  // Takes the clock away while the variable it refers to still exists.
  TRecentlyUsedStrings::SetClock(nullptr);
}

// Scans end on worker threads, each adding its path, while the window reads the list.
TEST_F(MainOptionsFileTest, ScansEndingTogetherKeepTheRecentlyScannedListWhole) {
  Ref<TGlobalOptions> options = NewMainOptions();
  // The limit lies below the 12 different paths the threads add, so the list has to drop entries
  // while it is being read and extended.
  options->SetMRUMaximum(8);
  std::atomic<bool> done{false};
  // Reads without pause while the writers run. The call rfind(text, 0) can match at position 0
  // alone, so it tests the prefix: a damaged or half-written path would not start with "/scan/".
  std::thread reader([&] {
    while (!done.load())
      for (const std::string& path : options->RecentlyScannedPaths()) EXPECT_EQ(path.rfind("/scan/", 0), 0u) << path;
  });
  std::vector<std::thread> scans;
  for (int t = 0; t < 4; ++t)
    scans.emplace_back([&, t] {
      // The threads overlap on purpose of the formula: 500 leaves 8 when divided by 12, so they
      // start at paths 0, 8, 4 and 0, and each goes through all 12 many times. The same path is
      // thus added again by several threads at once.
      for (int i = 0; i < 500; ++i) options->AddRecentlyScannedPath("/scan/" + std::to_string((t * 500 + i) % 12));
    });
  for (std::thread& scan : scans) scan.join();
  // The flag is raised after the last writer has ended, so the reader covers the whole period of
  // change. It must be raised before the join, or the reader would loop for ever.
  done.store(true);
  reader.join();
  std::vector<std::string> recent = options->RecentlyScannedPaths();
  // With 12 different paths and room for 8, the list must be exactly full. Fewer entries would
  // mean that an addition or a removal was lost or done twice.
  EXPECT_EQ(recent.size(), 8u);
  // Sorting puts equal paths side by side, which adjacent_find needs in order to see a duplicate.
  // The order of the list itself depends on thread timing and is not checked.
  std::sort(recent.begin(), recent.end());
  EXPECT_EQ(std::adjacent_find(recent.begin(), recent.end()), recent.end()) << "a path is listed once";
}

// Makes an older file out of a current one by editing its text, so the rest of the file stays
// valid whatever other options are written.
TEST_F(MainOptionsFileTest, FilesOfOlderVersionsAreUpgraded) {
  Ref<TGlobalOptions> written = NewMainOptions();
  // These four are set to the opposite of what is expected after the upgrade. The checks can then
  // pass only if the values stored in the older file are dropped.
  written->SetChart3D(true);
  written->SetChartShowGrid(true);
  written->SetShowSmallChartLabels(false);
  written->SetFollowLinkIfParentIsLink(false);
  std::string text = Written(*written);
  written = nullptr;

  // An 8.0 file: the old pattern filter and the deprecated switches turn into the filter.
  Ref<TPatternList> patterns = Make<TPatternList>(true, TPatternType::ptyExclude, false);
  patterns->Add("*.bak", TPatternType::ptyExclude);
  std::string patternXML = TKivGlobalOptions::WriteObjectToXMLString(patterns.Get());
  // Cuts out what lies inside the TPatternList element, because the old file held it under a
  // Patterns element instead. The search for '>' begins at the opening tag, so the end of an
  // earlier tag is not taken by mistake, and any attributes of that tag are cut off too.
  patternXML = patternXML.substr(patternXML.find('>', patternXML.find("<TPatternList")) + 1);
  patternXML = patternXML.substr(0, patternXML.rfind("</TPatternList>"));
  // Puts the old version in front and keeps the real one under another attribute name:
  // AppVersion="X" becomes AppVersion="8.0" Was="X". The test therefore need not know the current
  // version, and the XML has no attribute twice.
  std::string old = MainOptionsReplaceAll(text, "AppVersion=\"", "AppVersion=\"8.0\" Was=\"");
  // The old elements go in just before the closing tag, since the current writer no longer
  // produces them.
  old = MainOptionsReplaceAll(old, "</GlobalOptions>",
                   "  <Patterns Type=\"TPatternList\">" + patternXML +
                       "</Patterns>\n  <ExcludeOfflineFiles>True</ExcludeOfflineFiles>\n</GlobalOptions>");
  // Replaces the file that Written left, so the next object loads the edited text.
  WriteFile(OptionsFile(), old);

  Ref<TGlobalOptions> read = NewMainOptions(true);
  EXPECT_FALSE(read->GetChart3D());
  EXPECT_FALSE(read->GetChartShowGrid());
  EXPECT_TRUE(read->GetShowSmallChartLabels());
  EXPECT_TRUE(read->GetFollowLinkIfParentIsLink());
  EXPECT_TRUE(read->GetExcludeOfflineFiles());
  // The display text is searched for a part of the pattern, which shows that it reached the filter
  // without tying the test to the exact wording.
  const std::string shown = read->GetExpression()->ToDisplayString();
  EXPECT_NE(shown.find("bak"), std::string::npos) << shown;

  // A file of the current version keeps its chart settings.
  Ref<TGlobalOptions> current = NewMainOptions();
  current->SetChart3D(true);
  // Overwrites the 8.0 file with an unedited one. The same chart setting that was dropped above
  // must now survive, so the reset hangs on the version in the file.
  Written(*current);
  current = nullptr;
  EXPECT_TRUE(NewMainOptions(true)->GetChart3D());
}

// Follows the settings of the export media through two loads of the same file: a normal one that
// takes over an old hyperlink element, and one with the install switch that resets the presenters.
TEST_F(MainOptionsFileTest, OldHyperlinkSettingsAndTheInstallStepReachTheMedia) {
  Ref<TGlobalOptions> written = NewMainOptions();
  // Text gets a presenter other than the one the install step sets, and CSV gets none at all. The
  // reset has to replace a wrong choice as well as fill an empty one.
  written->MediaSettings(TMediaType::cmText)->SetPresenterIDs({TMediaSettings::PieChartPresenterID()});
  written->MediaSettings(TMediaType::cmCSV)->SetPresenterIDs({});
  written->SetViewType(TViewType::vt_Files);
  std::string text = Written(*written);
  written = nullptr;
  EXPECT_EQ(text.find("<HTMLHyperLinks"), std::string::npos);
  EXPECT_EQ(text.find("<ExcelHyperLinks"), std::string::npos);
  WriteFile(OptionsFile(), MainOptionsReplaceAll(text, "</GlobalOptions>", "  <HTMLHyperLinks>0</HTMLHyperLinks>\n</GlobalOptions>"));

  Ref<TGlobalOptions> read = NewMainOptions(true);
  // The two formats are expected to hold opposite values, so code that mixed up the HTML and the
  // Excel setting would fail one of the checks.
  EXPECT_EQ(read->GetExcelHyperLinks(), THyperLinkExportType::hetNotClickable);
  EXPECT_EQ(read->MediaSettings(TMediaType::cmHTML)->GetUseHyperLinks(), THyperLinkExportType::hetClickable);
  EXPECT_EQ(read->MediaSettings(TMediaType::cmText)->GetPresenterIDs(), TPresenterIDs{TMediaSettings::PieChartPresenterID()});
  read = nullptr;

  // The switch has to be set before the options are made, because loading is where it takes
  // effect; no further call triggers the reset. The file is the same as for the load above.
  SetCommandLine({"-INSTALL"});
  read = NewMainOptions(true);
  for (TMediaType m : {TMediaType::cmText, TMediaType::cmCSV})
    EXPECT_EQ(read->MediaSettings(m)->GetPresenterIDs(), TPresenterIDs{TMediaSettings::ScantreePresenterID()}) << EnumName(m);
  // The view type also came from the file and is unchanged, so the install step does not throw
  // away the other stored options.
  EXPECT_EQ(read->GetViewType(), TViewType::vt_Files);
}

TEST_F(MainOptionsFileTest, HistoryLocationEqualToItsDefaultIsNotWritten) {
  Ref<TGlobalOptions> options = NewMainOptions();
  std::string upper = options->GetDefaultScanHistoryFile();
  // The cast to unsigned char is required: toupper is undefined for a negative char, which a
  // non-ASCII byte in the path would give where char is signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The path now differs from the default in case alone and still counts as the default, so the
  // comparison ignores case.
  options->SetScanHistoryFile(upper);
  EXPECT_EQ(Written(*options).find("<ScanHistoryFile"), std::string::npos);
  options->SetScanHistoryFile(fRoot + "/other.xml");
  EXPECT_NE(Written(*options).find("<ScanHistoryFile"), std::string::npos);
}

class MainOptionsFilterTest : public TMainOptionsTest {};

TEST_F(MainOptionsFilterTest, DefaultFilterDependsOnDomainMembership) {
  Ref<TGlobalOptions> options = NewMainOptions();
  // The result must be 0 and not -1: the default is an empty container to which conditions can be
  // added, not a missing filter.
  EXPECT_EQ(MainOptionsCountOf(options->GetExpression()), 0);

  // The query is static and shared by all options objects. It is set before the second object is
  // made, as the default filter of that object depends on the answer.
  TGlobalOptions::SetDomainMemberQuery([] { return true; });
  Ref<TGlobalOptions> member = NewMainOptions();
  EXPECT_TRUE(member->GetExpression()->Equals(
      Ref<IExpression>(TExpressionAnd::Combine({MainOptionsNameCondition("~snapshot", TStringOperator::NotEquals)}).Get())));
}

// A null filter is a valid state. Callers never get null back, but an empty And expression made
// for the call.
TEST_F(MainOptionsFilterTest, EmptyFilterGivesNewEmptyAndEachTime) {
  Ref<TGlobalOptions> options = NewMainOptions();
  options->SetExpression(nullptr);
  EXPECT_EQ(MainOptionsCountOf(options->GetPersistedExpression()), 0);
  // Both results are held at the same time on purpose of the comparison below. If the first were
  // released, the second could be given the same address and look like the same object.
  Ref<IExpression> first = options->GetExpression();
  Ref<IExpression> second = options->GetExpression();
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(MainOptionsCountOf(first), 0);
  EXPECT_EQ(MainOptionsCountOf(options->GetPersistedExpression()), 0);
}

// The old switches are written into the filter as conditions. The table gives the number of
// conditions expected after each use.
TEST_F(MainOptionsFilterTest, DeprecatedSwitchesExtendTheFilterOnlyWhenSwitchedOn) {
  struct TCase {
    const char* Name;
    std::function<void(TGlobalOptions&)> Apply;
    int32_t Conditions;
  };
  // Switching on adds a condition, but switching off again does not take it away, so "on and off"
  // still counts 1. Switching off what was never on adds nothing, and neither does a limit of 0
  // days.
  const TCase cases[] = {
      {"offline unchanged", [](TGlobalOptions& o) { o.SetExcludeOfflineFiles(false); }, 0},
      {"offline on", [](TGlobalOptions& o) { o.SetExcludeOfflineFiles(true); }, 1},
      {"offline on and off", [](TGlobalOptions& o) { o.SetExcludeOfflineFiles(true); o.SetExcludeOfflineFiles(false); }, 1},
      {"archive on", [](TGlobalOptions& o) { o.SetArchiveBitFilesOnly(true); }, 1},
      {"created 7 days", [](TGlobalOptions& o) { o.SetCreatedPastDaysOnly(7); }, 1},
      {"created 0 days", [](TGlobalOptions& o) { o.SetCreatedPastDaysOnly(0); }, 0},
  };
  for (const TCase& c : cases) {
    // New options for each case are needed because conditions stay in the filter; a shared object
    // would add up the counts of earlier rows.
    Ref<TGlobalOptions> options = NewMainOptions();
    c.Apply(*options);
    EXPECT_EQ(MainOptionsCountOf(options->GetExpression()), c.Conditions) << c.Name;
  }
}

TEST_F(MainOptionsFilterTest, CreatedPastDaysCoversTheLastDays) {
  Ref<TGlobalOptions> options = NewMainOptions();
  options->SetCreatedPastDaysOnly(7);
  // The trailing underscore is needed because "and" is an operator keyword in C++. The raw pointer
  // stays valid as the options keep holding their filter, which is no longer empty and so is not
  // made anew for the call.
  auto* and_ = dynamic_cast<TMultiExpression*>(options->GetExpression().Get());
  ASSERT_TRUE(and_);
  ASSERT_EQ(and_->GetCount(), 1);
  auto* span = dynamic_cast<TTimespanExpression*>(and_->SubExpressions().front().Get());
  ASSERT_TRUE(span);
  // Seven days are stored as an interval of length 7 with offset 0 from today, not as a fixed
  // date, so the range moves along with the day on which it is evaluated.
  EXPECT_EQ(span->GetValue().fOffsetFromToday, 0);
  EXPECT_EQ(span->GetValue().fIntervalLength, 7);
}

TEST_F(MainOptionsFilterTest, EditedCopyDoesNotShareTheFilter) {
  Ref<TGlobalOptions> live = NewMainOptions();
  live->SetExpression(Ref<IExpression>(TExpressionAnd::Combine({MainOptionsNameCondition("a")}).Get()));
  Ref<TGlobalOptions> copy = Make<TGlobalOptions>(live.Get());
  EXPECT_TRUE(copy->GetExpression()->Equals(live->GetExpression()));
  // With a filter present, GetExpression gives the object the options use, so adding to it edits
  // the copy directly. The live options must still count 1 afterwards, which fails if copying
  // shares the filter.
  dynamic_cast<TMultiExpression*>(copy->GetExpression().Get())->Add(MainOptionsNameCondition("b"));
  EXPECT_EQ(MainOptionsCountOf(live->GetExpression()), 1);
  // The filters now hold 1 and 2 conditions, and a different filter calls for a new scan.
  EXPECT_TRUE(live->IsRescanRequired(*copy));
}

class MainOptionsRulesTest : public TMainOptionsTest {};

// The count is the number of processors kept within 2 to 24. For example, 0 and 1 are raised to 2,
// 8 stays 8, and 64 is cut to 24.
TEST_F(MainOptionsRulesTest, DefaultThreadCount) {
  const std::pair<unsigned, int32_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {24, 24}, {64, 24}};
  for (auto [processors, threads] : cases) EXPECT_EQ(TGlobalOptions::DefaultMaxThreadCount(processors), threads) << processors;
}

// A process that taskset or a cpuset keeps on some processors gets threads for those, not for
// every processor of the machine.
TEST_F(MainOptionsRulesTest, DefaultThreadCountFollowsTheProcessorsTheProcessMayUse) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  // Collects the numbers of the allowed processors, because they need not start at 0 or be
  // contiguous. Asking for processors 0 to count - 1 could name some that the process may not use.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  ASSERT_FALSE(cpus.empty());
  // On a thread of its own, so that the test's thread keeps its processors.
  for (size_t count : {size_t{1}, std::min<size_t>(3, cpus.size()), cpus.size()}) {
    // Both stay 0 if the affinity cannot be set, as the thread then returns early. The check of
    // usable against count, which is at least 1, reports that case.
    int32_t usable = 0, threads = 0;
    // The join in the same statement makes it valid to capture locals by reference and to read the
    // results right after it.
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
      // A process id of 0 means the calling thread on Linux, so the limit ends with this helper
      // thread.
      if (sched_setaffinity(0, sizeof set, &set) != 0) return;
      usable = static_cast<int32_t>(UsableProcessorCount());
      threads = TGlobalOptions::DefaultMaxThreadCount();
    }).join();
    EXPECT_EQ(usable, static_cast<int32_t>(count));
    // The form without an argument must agree with the form that is given the count. With one
    // processor allowed, usable is 1 while threads is 2, because of the lower limit.
    EXPECT_EQ(threads, TGlobalOptions::DefaultMaxThreadCount(static_cast<unsigned>(count))) << count;
  }
}

// "As many threads as the machine has" is kept as that, through a copy and the file, so that a run
// on fewer processors does not leave its own count to every later run; a number the user chose is
// kept as the number.
TEST_F(MainOptionsRulesTest, AnAutomaticThreadCountStaysAutomaticThroughTheFile) {
  struct TCase {
    const char* Name;
    std::function<void(TGlobalOptions&)> Change;
    bool Automatic;
    int32_t Read; // the count read back; 0: the automatic one
  };
  // Whether the count is automatic is a state of its own and cannot be told from the number:
  // choosing the very number that the automatic count gives still makes it a chosen one. A count
  // of 0 is refused and leaves the state as it was.
  const TCase cases[] = {
      {"untouched", [](TGlobalOptions&) {}, true, 0},
      {"chosen", [](TGlobalOptions& o) { o.SetMaximumThreads(3); }, false, 3},
      {"chosen as the automatic number",
       [](TGlobalOptions& o) { o.SetMaximumThreads(TGlobalOptions::DefaultMaxThreadCount()); }, false,
       TGlobalOptions::DefaultMaxThreadCount()},
      {"refused", [](TGlobalOptions& o) { o.SetMaximumThreads(0); }, true, 0},
      {"chosen, then automatic again",
       [](TGlobalOptions& o) {
         o.SetMaximumThreads(3);
         o.SetMaximumThreadsAutomatic();
       },
       true, 0},
  };
  for (const TCase& c : cases) {
    // Removes the file of the previous case, so that a chosen count cannot leak into the next one.
    // It does no harm when there is no file yet.
    std::filesystem::remove(OptionsFile());
    Ref<TGlobalOptions> written = NewMainOptions();
    EXPECT_TRUE(written->GetMaximumThreadsAutomatic()) << c.Name;
    c.Change(*written);
    // An edited copy, as the options dialog makes, keeps what the original is.
    Ref<TGlobalOptions> copy = NewMainOptions();
    copy->Assign(written.Get());
    EXPECT_EQ(copy->GetMaximumThreadsAutomatic(), c.Automatic) << c.Name;
    EXPECT_EQ(copy->GetMaximumThreads(), written->GetMaximumThreads()) << c.Name;
    // The copy is written, not the original, so the state has to survive the assignment and the
    // file one after the other.
    std::string text = Written(*copy);
    copy = nullptr;
    written = nullptr;
    // The automatic state is stored by leaving the element out. Writing the number would fix the
    // count of this machine for later runs.
    EXPECT_EQ(text.find("<MaximumThreads>") == std::string::npos, c.Automatic) << c.Name << "\n" << text;

    Ref<TGlobalOptions> read = NewMainOptions(true);
    EXPECT_EQ(read->GetMaximumThreadsAutomatic(), c.Automatic) << c.Name;
    EXPECT_EQ(read->GetMaximumThreads(), c.Read ? c.Read : TGlobalOptions::DefaultMaxThreadCount()) << c.Name;
  }
}

// The rule has a direction. Collecting more than the current options do needs a new scan, while
// collecting less does not. Settings that change how data is gathered or counted need one either
// way.
TEST_F(MainOptionsRulesTest, RescanRule) {
  struct TCase {
    const char* Name;
    std::function<void(TGlobalOptions& pCurrent, TGlobalOptions& pEdited)> Change;
    bool Rescan;
  };
  // A change to the first argument alters the options in force, one to the second alters the
  // edited ones. "Extensions on" turns them off in the current options, so the edited ones, still
  // at their default, ask for more than was collected.
  const TCase cases[] = {
      {"nothing", [](TGlobalOptions&, TGlobalOptions&) {}, false},
      {"owners on", [](TGlobalOptions&, TGlobalOptions& e) { e.SetGroupUsers(true); }, true},
      {"owners off", [](TGlobalOptions& c, TGlobalOptions&) { c.SetGroupUsers(true); }, false},
      {"extensions on", [](TGlobalOptions& c, TGlobalOptions&) { c.SetGroupExtensions(false); }, true},
      {"extensions off", [](TGlobalOptions&, TGlobalOptions& e) { e.SetGroupExtensions(false); }, false},
      {"file ages on", [](TGlobalOptions& c, TGlobalOptions&) { c.SetFileAgeStatistics(false); }, true},
      {"file ages off", [](TGlobalOptions&, TGlobalOptions& e) { e.SetFileAgeStatistics(false); }, false},
      {"links", [](TGlobalOptions&, TGlobalOptions& e) { e.SetFollowReparsePoints(!e.GetFollowReparsePoints()); },
       true},
      {"hard links",
       [](TGlobalOptions&, TGlobalOptions& e) { e.SetTrackHardLinksAndADS(!e.GetTrackHardLinksAndADS()); }, true},
      {"hard links once",
       [](TGlobalOptions&, TGlobalOptions& e) { e.SetCountHardLinksOnce(!e.GetCountHardLinksOnce()); }, true},
      {"age date", [](TGlobalOptions&, TGlobalOptions& e) { e.SetFileAgesDateType(TDateType::dtCreation); }, true},
      {"user names", [](TGlobalOptions&, TGlobalOptions& e) { e.SetUsernameFormat(TUsernameFormat::unfFullName); },
       true},
      {"top files", [](TGlobalOptions&, TGlobalOptions& e) { e.SetNumberOfTopFiles(5); }, true},
      {"storage size", [](TGlobalOptions&, TGlobalOptions& e) { e.SetUseSizeOnStorageforCompare(false); }, true},
      {"filter", [](TGlobalOptions&, TGlobalOptions& e) { e.SetExpression(MainOptionsNameCondition("x")); }, true},
      {"folder dates", [](TGlobalOptions&, TGlobalOptions& e) { e.SetFolderDateBasedOnFilesOnly(true); }, true},
      {"long paths", [](TGlobalOptions&, TGlobalOptions& e) { e.SetLongPathLength(1000); }, true},
      {"patterns only",
       [](TGlobalOptions&, TGlobalOptions& e) { e.GetPatterns()->Add("*.x", TPatternType::ptyExclude); }, false},
      {"view only", [](TGlobalOptions&, TGlobalOptions& e) { e.SetHideEmptyFolders(true); }, false},
  };
  for (const TCase& c : cases) {
    Ref<TGlobalOptions> current = NewMainOptions();
    // Copying before the change makes the two equal at first, so the case's own change is the one
    // difference that the rule sees.
    Ref<TGlobalOptions> edited = Make<TGlobalOptions>(current.Get());
    c.Change(*current, *edited);
    // The current options are asked about the edited ones. Swapping the two would reverse the on
    // and off cases.
    EXPECT_EQ(current->IsRescanRequired(*edited), c.Rescan) << c.Name;
  }
}

// Checks visibility on plain facts, with no tree behind them. The rows also fix which reason wins
// when several apply.
TEST_F(MainOptionsRulesTest, VisibilityRule) {
  const TShellColumnId none = TShellColumns::Invalid();
  TShellColumnId owner = none;
  // The format id tells which kind of filter is set, here by owner. The text to compare with comes
  // from FilterDisplayName in the facts, so no property id is needed.
  TGUID::TryParse("{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}", owner.FormatId);
  TShellColumnId extension = none;
  TGUID::TryParse("{80DF0A3B-763F-49EA-A557-9345F47F8BE5}", extension.FormatId);

  auto file = [](std::string pOwner, std::string pExtension, std::string pFilter) {
    TElementFacts facts;
    facts.IsFile = true;
    facts.Owner = std::move(pOwner);
    facts.Extension = std::move(pExtension);
    facts.FilterDisplayName = std::move(pFilter);
    return facts;
  };
  auto folder = [](uint32_t pError) {
    TElementFacts facts;
    facts.ErrorCode = pError;
    return facts;
  };
  // A root has no parent either, so these two sets of facts differ in the IsRoot flag. That flag
  // alone decides between visible and hidden.
  TElementFacts root;
  root.IsRoot = true;
  root.HasParent = false;
  TElementFacts orphan;
  orphan.HasParent = false;
  TElementFacts dummy;
  dummy.IsDummyForComparison = true;
  TElementFacts comparedDummy = dummy;
  comparedDummy.RootIsCompared = true;
  TElementFacts empty;
  // A count of 0 marks a folder without matching files. While a scan runs the count may still
  // grow, which is why the scanning variant is not hidden.
  empty.FilteredFileCount = 0;
  TElementFacts emptyScanning = empty;
  emptyScanning.IsScanning = true;

  struct TCase {
    const char* Name;
    TElementFacts Element;
    TShellColumnId Filter;
    bool HideEmpty;
    bool Restricted;
    TVisibleChangesAfterCompare Compare;
    bool Visible;
  };
  const TVisibleChangesAfterCompare growth = {TVisibleChangeAfterCompare::cacGrowthInTree};
  // The root is shown even with empty folders hidden and restricted mode on. Owners and extensions
  // are compared without regard to case: "ANN" matches "ann" and "TXT" matches "*.txt". The filter
  // texts "(none)" and "*." stand for an empty owner and an empty extension, and so hide files
  // that have one. In restricted mode errors 5, 64 and 1326 hide a folder, but error 2 does not.
  const TCase cases[] = {
      {"root", root, none, true, true, {}, true},
      {"no parent", orphan, none, false, false, growth, false},
      {"empty folder, hidden", empty, none, true, false, growth, false},
      {"empty folder, shown", empty, none, false, false, growth, true},
      {"empty folder while scanning", emptyScanning, none, true, false, growth, true},
      {"dummy, compared, growth", comparedDummy, none, false, false, growth, true},
      {"dummy, compared, no growth", comparedDummy, none, false, false, {}, false},
      {"dummy, not compared", dummy, none, false, false, growth, false},
      {"owner equal, case ignored", file("ANN", "txt", "ann"), owner, false, false, growth, true},
      {"owner differs", file("bob", "txt", "ann"), owner, false, false, growth, false},
      {"owner none, file has one", file("bob", "txt", "(none)"), owner, false, false, growth, false},
      {"owner none, file has none", file("", "txt", "(none)"), owner, false, false, growth, true},
      {"extension equal", file("", "TXT", "*.txt"), extension, false, false, growth, true},
      {"extension differs", file("", "doc", "*.txt"), extension, false, false, growth, false},
      {"no extension wanted", file("", "doc", "*."), extension, false, false, growth, false},
      {"no extension given", file("", "", "*."), extension, false, false, growth, true},
      {"access denied, restricted", folder(5), none, false, true, growth, false},
      {"network lost, restricted", folder(64), none, false, true, growth, false},
      {"logon failure, restricted", folder(1326), none, false, true, growth, false},
      {"other error, restricted", folder(2), none, false, true, growth, true},
  };
  for (const TCase& c : cases) {
    Ref<TGlobalOptions> options = NewMainOptions();
    options->SetFilteredViewType(c.Filter);
    options->SetHideEmptyFolders(c.HideEmpty);
    options->SetRestrictedMode(c.Restricted);
    // Growth in the compared tree is what lets a dummy element appear, and then only if the root
    // is being compared. With an empty set the same dummy is hidden.
    options->SetCompareAdjustView(c.Compare);
    EXPECT_EQ(options->IsElementVisible(c.Element), c.Visible) << c.Name;
  }

  // A file-type filter names its group through the numbering of the statistics columns.
  struct TGroupCase {
    const char* Group;
    const char* File;
    bool Visible;
  };
  // An unknown group hides nothing, so a filter left over from a group that no longer exists
  // cannot empty the view. The upper-case ending of "holiday.JPG" must still be found among the
  // images.
  for (TGroupCase c : {TGroupCase{"Images", "holiday.JPG", true}, TGroupCase{"Images", "notes.txt", false},
                       TGroupCase{"No such group", "notes.txt", true}}) {
    Ref<TGlobalOptions> options = NewMainOptions();
    // Another name is asked for first, so the group under test is not the first one the mapper is
    // asked about, and its id has to be turned back into the right name.
    options->GetCustomColumnsMapper()->GetId("Audio");
    TShellColumnId group = none;
    TGUID::TryParse("{F189D14F-88A2-4325-AD33-FBA873C2795E}", group.FormatId);
    group.PropertyId = static_cast<uint32_t>(options->GetCustomColumnsMapper()->GetId(c.Group));
    options->SetFilteredViewType(group);
    // The extension is left empty on purpose of the check: the group has to be found from the file
    // name set on the next line.
    TElementFacts facts = file("", "", "");
    facts.Name = c.File;
    EXPECT_EQ(options->IsElementVisible(facts), c.Visible) << c.Group << " " << c.File;
    facts.IsFile = false;
    EXPECT_TRUE(options->IsElementVisible(facts)) << "folders are not filtered by type";
  }
}

namespace {

// A tree element that answers the columns the visibility rule reads.
class TShownElement : public kiv::test::TFakeElement {
public:
  using TFakeElement::TFakeElement;
  std::string Name, Owner;
  int64_t ErrorCode = 0;
  // Answers the name and owner columns from the fields and leaves the others to the base class, so
  // a test sets just what the rule reads.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_Name)) return Name;
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_Owner)) return Owner;
    return TFakeElement::GetFormattedString(pColumn);
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_ErrorCode)) return ErrorCode;
    return TFakeElement::GetPlainValue(pColumn);
  }
};

} // namespace

// Runs the visibility rule through the interface the tree uses, so the facts have to be gathered
// from the element's columns, state and parent instead of being handed over.
TEST_F(MainOptionsRulesTest, TreeElementsAnswerTheVisibilityRule) {
  using enum THierarchicalObjectType;
  auto root = Make<kiv::test::TFakeRoot>();
  auto top = Make<TShownElement>(root.Get(), nullptr, "/srv", htFolder);
  // Neither this element nor the orphan has a parent. The root state is what makes this one
  // visible.
  top->States = {TFolderState::fsIsRoot};
  auto orphan = Make<TShownElement>(root.Get(), nullptr, "lost", htFolder);
  auto denied = Make<TShownElement>(root.Get(), top.Get(), "private", htFolder);
  denied->ErrorCode = 5;
  auto photo = Make<TShownElement>(root.Get(), top.Get(), "beach.png", htFile);
  photo->Owner = "ann";
  auto notes = Make<TShownElement>(root.Get(), top.Get(), "notes.txt", htFile);
  notes->Owner = "bob";
  photo->Name = "beach.png";
  notes->Name = "notes.txt";
  root->RootElement = Ref<IHierarchicalElement>(top.Get());

  auto visible = [](TGlobalOptions& pOptions, TShownElement* pElement) {
    return pOptions.IHierarchicalElement_IsVisible(Ref<IHierarchicalElement>(pElement));
  };
  Ref<TGlobalOptions> options = NewMainOptions();
  EXPECT_TRUE(visible(*options, top.Get()));
  EXPECT_FALSE(visible(*options, orphan.Get()));
  EXPECT_TRUE(visible(*options, denied.Get()));
  // The same element was visible a moment ago, so the error alone does not hide it; restricted
  // mode together with the error does.
  options->SetRestrictedMode(true);
  EXPECT_FALSE(visible(*options, denied.Get()));

  TShellColumnId group;
  TGUID::TryParse("{F189D14F-88A2-4325-AD33-FBA873C2795E}", group.FormatId);
  group.PropertyId = static_cast<uint32_t>(options->GetCustomColumnsMapper()->GetId("Images"));
  options->SetFilteredViewType(group);
  EXPECT_TRUE(visible(*options, photo.Get()));
  EXPECT_FALSE(visible(*options, notes.Get()));

  TShellColumnId owner;
  TGUID::TryParse("{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}", owner.FormatId);
  // For an owner filter the property id is the mapper's number for the owner's name, and the rule
  // has to get back from the number to "bob".
  owner.PropertyId = static_cast<uint32_t>(options->GetCustomColumnsMapper()->GetId("bob"));
  // Replaces the group filter, since one filter is in force at a time. The results for the two
  // files swap: "beach.png" belongs to ann and "notes.txt" to bob.
  options->SetFilteredViewType(owner);
  EXPECT_FALSE(visible(*options, photo.Get()));
  EXPECT_TRUE(visible(*options, notes.Get()));
  root->Dispose();
}

// The options are made first and kept for the whole test, because the title returned by the free
// function is compared with the caption in their column set.
TEST_F(MainOptionsRulesTest, TheModelTitlesItsHintsWithTheMainColumnSet) {
  Ref<TGlobalOptions> options = NewMainOptions();
  std::string title;
  ASSERT_TRUE(GetHierarchicalDataOptions()->TryGetColumnTitle(TViewType::vt_Size, title));
  Ref<IColumn> size;
  ASSERT_TRUE(options->GetColumns()->TryGetValue(TMetaDataHelper::FromViewType(TViewType::vt_Size), size));
  EXPECT_EQ(title, size->GetCaption());
  // A column without a title must give false, so callers have to test the result before they use
  // the string.
  EXPECT_FALSE(GetHierarchicalDataOptions()->TryGetColumnTitle(TViewType::vt_FRN, title));
}

TEST_F(MainOptionsRulesTest, InaccessibleFoldersFollowTheLevelUnlessRestricted) {
  Ref<TGlobalOptions> options = NewMainOptions();
  TElementFacts denied;
  denied.ErrorCode = 5;
  Ref<IUIOptions> showing = GetUIOptionsForLevel(TUILevel::Normal);
  showing->Add(TUIOption::ShowUnaccessableFolders);
  options->SetInternalUILevelOptions(showing);
  EXPECT_TRUE(options->IsElementVisible(denied));
  // The set is changed after it was handed over, and the options follow without a second call to
  // the setter. They hold the same object, so whoever keeps a reference to it can change what is
  // visible.
  showing->Remove(TUIOption::ShowUnaccessableFolders);
  EXPECT_FALSE(options->IsElementVisible(denied));
  showing->Add(TUIOption::ShowUnaccessableFolders);
  // Restricted mode wins over the level: the option to show such folders has just been added back,
  // and the folder is still hidden.
  options->SetRestrictedMode(true);
  EXPECT_FALSE(options->IsElementVisible(denied));
}

TEST_F(MainOptionsRulesTest, UserInterfaceLevelFromTheRegistry) {
  const std::string key = TKivGlobalOptions::DefaultRegPath();
  struct TCase {
    const char* Stored;
    TUILevel Level;
    bool Dialog;
  };
  // The stored name has to match exactly, case included. An empty or unknown value such as
  // "expert" gives the Normal level and asks for the dialog, while a known one sets the level and
  // skips it.
  const TCase cases[] = {{"", TUILevel::Normal, true}, {"expert", TUILevel::Normal, true}, {"Expert", TUILevel::Expert, false},
                         {"Simple", TUILevel::Simple, false}};
  for (const TCase& c : cases) {
    TRegUtils::SetKeyString(key, "UILevel", c.Stored, HKEY::HKEY_CURRENT_USER);
    // The options are made after the registry value is written, so that they start with it.
    Ref<TGlobalOptions> options = NewMainOptions();
    EXPECT_EQ(options->GetInternalUILevelOptions()->UILevelOfSet(), c.Level) << c.Stored;
    EXPECT_EQ(options->GetShowUILevelDialog(), c.Dialog) << c.Stored;
  }
  // The user's value is emptied first, as it still holds "Simple" from the last case. With it
  // empty, the value for the whole machine decides.
  TRegUtils::SetKeyString(key, "UILevel", "", HKEY::HKEY_CURRENT_USER);
  TRegUtils::SetKeyString(key, "UILevel", "Expert", HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(NewMainOptions()->IsExpertMode());
}

// This old switch can pass on one message. Setting it to false disables the panel, setting it to
// true leaves the default alone, and reading it throws because the current state is kept
// elsewhere.
TEST_F(MainOptionsRulesTest, OverviewPanelSwitchIsOnlySet) {
  Ref<TGlobalOptions> options = NewMainOptions();
  options->SetOverviewPanelVisible(true);
  EXPECT_EQ(options->GetShowOverViewPanel(), TUserSelectionState::UseDefault);
  options->SetOverviewPanelVisible(false);
  EXPECT_EQ(options->GetShowOverViewPanel(), TUserSelectionState::Disabled);
  EXPECT_THROW(options->GetOverviewPanelVisible(), EInvalidOperation);
}

TEST_F(MainOptionsRulesTest, EnumeratorSwitchesAreFlags) {
  Ref<TGlobalOptions> options = NewMainOptions();
  options->SetDisableRightsElevation(false);
  EXPECT_FALSE(options->GetDisableRightsElevation());
  options->SetDisableRightsElevation(true);
  EXPECT_TRUE(options->GetDisableRightsElevation());
  TElevation::SetAdminTest([] { return false; });
  options->SetTryKeepAccessDatesDuringScan(TTryKeepAccessDatesMode::AsAdmin);
  EXPECT_FALSE(options->GetKeepLastAccessDate());
  TElevation::SetAdminTest([] { return true; });
  // The mode is set again after the admin answer has changed, so the check holds whether the
  // rights are asked for when setting or when reading.
  options->SetTryKeepAccessDatesDuringScan(TTryKeepAccessDatesMode::AsAdmin);
  EXPECT_TRUE(options->GetKeepLastAccessDate());
  // The admin answer is still true here, so Never has to win over the rights.
  options->SetTryKeepAccessDatesDuringScan(TTryKeepAccessDatesMode::Never);
  EXPECT_FALSE(options->GetKeepLastAccessDate());
}


// Checks when the user is asked to turn on a statistic, and what each answer leads to. The
// presentation stands in for the dialog: it returns a fixed answer and counts how often it was
// shown.
TEST_F(MainOptionsRulesTest, StatisticPrompt) {
  using enum TVastmereOptionalStatistic;
  struct TCase {
    const char* Name;
    TVastmereOptionalStatistic Statistic;
    TStatisticRootFacts Root;
    TModalResult Answer;
    // Asked is whether the dialog appears, Result what the call returns, and Rescanned whether the
    // root's callback ran. They are separate because accepting for future scans gives a true
    // result without a rescan.
    bool Asked, Result, Rescanned;
  };
  TStatisticRootFacts bare;
  TStatisticRootFacts collecting;
  collecting.CollectsExtensions = collecting.CollectsOwners = collecting.HasFileAgeDistribution = true;
  TStatisticRootFacts noOwners;
  noOwners.States = {TRootState::rsNoOwnerInformation};
  TStatisticRootFacts oldImport;
  oldImport.States = {TRootState::rsPreviousState, TRootState::rsImported};
  // In these rows answer 100 accepts for future scans, 101 accepts and rescans now, and 102
  // declines. The last three rows hold 100 and still expect false, which shows that the dialog was
  // not reached.
  const TCase cases[] = {
      {"extensions, future scans", ExtensionStats, bare, 100, true, true, false},
      {"owners, rescan now", UserStats, bare, 101, true, true, true},
      {"ages, declined", AgeOfFilesStats, bare, 102, true, false, false},
      {"root collects already", ExtensionStats, collecting, 100, false, false, false},
      {"owners not available", UserStats, noOwners, 100, false, false, false},
      {"imported old state", ExtensionStats, oldImport, 100, false, false, false},
  };
  // The case is taken by value because the table is const and the loop puts its own callback into
  // the root facts.
  for (TCase c : cases) {
    auto answer = Make<TAnsweringPresentation>(c.Answer);
    TDialog::SetPresentation(answer);
    Ref<TGlobalOptions> options = NewMainOptions();
    // Extensions and file ages are turned off, as a statistic that is already on would give no
    // reason to ask. Owners are off by default.
    options->SetGroupExtensions(false);
    options->SetFileAgeStatistics(false);
    bool rescanned = false;
    c.Root.Rescan = [&] { rescanned = true; };
    EXPECT_EQ(options->AskForStatistic(c.Statistic, c.Root), c.Result) << c.Name;
    EXPECT_EQ(answer->Shown, c.Asked ? 1 : 0) << c.Name;
    EXPECT_EQ(rescanned, c.Rescanned) << c.Name;
    if (c.Result) {
      // Looks up the option that belongs to the statistic in question. Accepting must also turn it
      // on, so that later scans collect it.
      EXPECT_TRUE(c.Statistic == ExtensionStats ? options->GetGroupExtensions()
                  : c.Statistic == UserStats    ? options->GetGroupUsers()
                                                : options->GetFileAgeStatistics())
          << c.Name;
    }
    // Each statistic is offered once per run, also after a refusal.
    EXPECT_FALSE(options->AskForStatistic(c.Statistic, c.Root)) << c.Name;
    // The count must not have moved with the second call, so the refusal came without showing the
    // dialog again.
    EXPECT_EQ(answer->Shown, c.Asked ? 1 : 0) << c.Name;
  }
  // Without a user interface the call must give false and show nothing, even though the prepared
  // answer would have accepted.
  SetNoGUIFlag(true);
  auto answer = Make<TAnsweringPresentation>(100);
  TDialog::SetPresentation(answer);
  EXPECT_FALSE(NewMainOptions()->AskForStatistic(ExtensionStats, bare));
  EXPECT_EQ(answer->Shown, 0);
}

} // namespace kiv::testing
