// The switch loop on parameter lists of the test's own: which exports it registers, what it
// consumes, which options of the run it changes and which exit code it reports.
#include "testsupport/Kiv.Test.MainOptions.h"
#include "testsupport/Kiv.Test.RealScan.h"

#include "export/Kiv.Hierarchical.Exporting.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "app/commandline/Vastmere.CommandLine.h"
#include "app/commandline/Vastmere.CommandLine.Actions.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kiv::testing {
namespace {

// Columns are addressed by their metadata id and not by the view type, so the expectations need
// this conversion before they can compare a column or read a value by it.
TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Options and roots are made anew for each test, not for each command line. A second Handle in the
// same test therefore starts with the options the first one changed, while exit code, actions and
// pending paths begin empty with the new handler.
class CommandLineHandlerTest : public TMainOptionsTest {
protected:
  void SetUp() override {
    TMainOptionsTest::SetUp();
    fOptions = NewMainOptions();
    fCollection = Make<TDSMCustomRoots>();
  }
  void TearDown() override {
    // Disposed explicitly because fHandler still holds a reference to the roots; dropping the one
    // below would not end them.
    fCollection->Dispose();
    fCollection = nullptr;
    fOptions = nullptr;
    TMainOptionsTest::TearDown();
  }

  // Runs the loop over pArguments (the program's path is put first) and keeps the messages.
  TCommandLineHandler& Handle(std::vector<std::string> pArguments, bool* pCompleted = nullptr) {
    // The loop takes index 0 for the program's path, so without this entry the first argument of a
    // test would not be read as a switch or target.
    pArguments.insert(pArguments.begin(), "/opt/vastmere/vastmere");
    // Replacing the handler destroys the one before it, so a reference returned by an earlier
    // Handle must not be used after the next call. The callback drops the kind of a message:
    // errors, warnings and information end up in one list.
    fHandler = std::make_unique<TCommandLineHandler>(
        fOptions, Ref<IScanRoots>(fCollection.Get()),
        [this](TCommandLineMessageKind, const std::string& pMessage) { fMessages.push_back(pMessage); });
    bool completed = fHandler->HandleCommandLineSwitches(pArguments);
    if (pCompleted) *pCompleted = completed;
    return *fHandler;
  }
  std::string Messages() const {
    std::string all;
    for (const auto& m : fMessages) all += m + "\n";
    return all;
  }
  // What the option framework showed or reported.
  std::string fReportsText() const {
    std::string all;
    for (const auto& text : fPresentation->Texts) all += text + "\n";
    for (const auto& report : fReports) all += report.second + "\n";
    return all;
  }
  // Names come back in the order in which the medium shows its columns, so comparing two lists
  // checks order as well as visibility. Without an enumerator the list is empty.
  std::vector<std::string> VisibleOn(TMediaType pMedia) {
    std::vector<std::string> names;
    Ref<IEnumerator<Ref<IColumn>>> it = fOptions->GetColumns()->GetVisibleEnumerator(pMedia)->GetEnumerator();
    while (it && it->MoveNext()) names.push_back(TMetaDataHelperEx::ToString(it->GetCurrent()->GetMetaData()));
    return names;
  }

  Ref<TGlobalOptions> fOptions;
  Ref<TDSMCustomRoots> fCollection;
  std::unique_ptr<TCommandLineHandler> fHandler;
  // Handle does not empty this list. A test that runs several command lines clears it between them
  // where an old message could satisfy or spoil a later check.
  std::vector<std::string> fMessages;
};

TEST_F(CommandLineHandlerTest, TheFileNameDecidesTheMediumOfEveryFileSwitch) {
  struct TCase {
    std::string Switch, File;
    TMediaType Medium;
    std::string Written;
  };
  // An ending for XML, SQLite or CSV wins over the switch: "-SQLITE a.xml" is an XML export. The
  // ending ".txt" does not, so "--csv r.txt" stays CSV, while "-SAVE", which names no medium,
  // takes text from it. Also covered are an ending in capitals, two dashes instead of one, and a
  // plain ".zip" after "-XML", which becomes ".xml.zip".
  const std::vector<TCase> cases = {
      {"-SQLITE", "a.xml", TMediaType::cmXML, "a.xml"},
      {"-INDEXFILE", "a.xml.zip", TMediaType::cmXML, "a.xml.zip"},
      {"-XML", "a.sqlite", TMediaType::cmSQLite, "a.sqlite"},
      {"-XML", "a.zip", TMediaType::cmXML, "a.xml.zip"},
      {"-TEXT", "r.CSV", TMediaType::cmCSV, "r.CSV"},
      {"-SAVE", "r.txt", TMediaType::cmText, "r.txt"},
      {"--csv", "r.txt", TMediaType::cmCSV, "r.txt"},
      {"-HTML", "r.html", TMediaType::cmHTML, "r.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Switch + " " + c.File);
    TCommandLineHandler& handler = Handle({c.Switch, Path(c.File)});
    EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
    // Asserted rather than expected, since the lines below index the first item.
    ASSERT_EQ(handler.Actions().Items().size(), 1u);
    EXPECT_EQ(handler.Actions().Items()[0].MediaType, c.Medium);
    EXPECT_EQ(handler.Actions().Items()[0].FileName, Path(c.Written));
    EXPECT_TRUE(handler.RequestedMediaTypes().Contains(c.Medium));
    // An export to a file is enough to turn the user interface off; no "-NOGUI" was given.
    EXPECT_TRUE(handler.NoUserInterface());
    // Compares two truth values, so the notice must appear for XML and must be absent for the
    // other media. It follows the resulting medium and not the switch: "-SQLITE a.xml" brings it,
    // "-XML a.sqlite" does not.
    EXPECT_EQ(Messages().find("DEPRECATED") != std::string::npos, c.Medium == TMediaType::cmXML);
    fMessages.clear();
  }
}

TEST_F(CommandLineHandlerTest, AFileSwitchWithoutAFileNameIsACommandLineError) {
  // This folder has to exist, as a path without a closing slash is recognised as a folder only by
  // looking at the disk. "new/" in the cases below is not created: there the slash alone decides.
  std::filesystem::create_directories(Path("folder"));
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  // The four ways to have no file name: nothing follows, an existing folder follows, another
  // switch follows, or the path ends with a slash. A switch is reported with the same wording as a
  // folder.
  const std::vector<TCase> cases = {
      {{"-CSV"}, "A file name was expected after the command line parameter -CSV."},
      {{"-CSV", Path("folder")},
       "A file name was expected after the command line parameter -CSV, but found a directory path: " + Path("folder")},
      {{"-TEXT", "-NOGUI"}, "but found a directory path: -NOGUI"},
      {{"-XML", Path("new/")}, "but found a directory path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.front());
    TCommandLineHandler& handler = Handle(c.Arguments);
    EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceCommandLineError);
    EXPECT_TRUE(handler.Actions().IsEmpty());
    EXPECT_THAT(Messages(), ::testing::HasSubstr(c.Message));
    fMessages.clear();
  }
}

TEST_F(CommandLineHandlerTest, WithAnEmailAFileSwitchWithoutANameExportsToAnAttachedTemporaryFile) {
  // "-CSV" is followed by a switch and so has no file name. Without "-EMAIL" that is the error of
  // the test above; with it, a file name is generated and the file goes into the mail.
  TCommandLineHandler& handler = Handle({"-EMAIL", "a@example.org", "-CSV", "-ATTACH", "-SQLITE", Path("s.sqlite")});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  // The mail was registered first but has to come out last, because it attaches files that the
  // other actions write. The indices below rely on this order.
  std::vector<TPostProcessAction> actions = handler.Actions().Sorted();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].MediaType, TMediaType::cmCSV);
  // The generated name is not known in advance, so its ending is checked here and the full name is
  // reused for the attachment check below.
  EXPECT_THAT(actions[0].FileName, ::testing::EndsWith(".csv"));
  EXPECT_EQ(actions[1].FileName, Path("s.sqlite"));
  EXPECT_EQ(actions[2].Kind, TPostProcessActionKind::pakMail);
  EXPECT_EQ(actions[2].Recipients, "a@example.org");
  // The generated file, then the SQLite file that "-ATTACH" without a name asked for.
  EXPECT_THAT(handler.Actions().Attachments(), ::testing::ElementsAre(actions[0].FileName, Path("s.sqlite")));
}

TEST_F(CommandLineHandlerTest, ExpandReadsADepthASizeOrExpandsFully) {
  struct TCase {
    std::vector<std::string> Arguments;
    TViewType Column;
    double Value;
    std::vector<std::string> Targets;
  };
  // The parameter after "-EXPAND" is consumed when it is a usable depth or size: "3" and "1GB" do
  // not turn up among the targets. "150" serves as the depth and stays a target too. A switch is
  // left for the loop, and the expansion is then unbounded. "1GB" counts in steps of 1024, which
  // gives 1073741824.
  const std::vector<TCase> cases = {
      {{"-EXPAND", "3", "/t"}, TViewType::vt_DirLevel, 3, {"/t"}},
      // Above 100 levels the number is no level but a target.
      {{"-EXPAND", "150"}, TViewType::vt_DirLevel, 150, {"150"}},
      {{"-EXPAND", "-NOGUI", "/t"}, TViewType::vt_DirLevel, TRecursionLevel::Unbounded, {"/t"}},
      {{"/t", "-EXPAND", "1GB"}, TViewType::vt_Size, 1024.0 * 1024 * 1024, {"/t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments[1]);
    TCommandLineHandler& handler = Handle(c.Arguments);
    EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
    // The level has an effect on the exports only together with this flag, so both are checked.
    EXPECT_TRUE(handler.Actions().GetUseRecursionlevel());
    EXPECT_EQ(handler.Actions().Recursionlevel().MetaData, VT(c.Column));
    EXPECT_EQ(handler.Actions().Recursionlevel().Value, c.Value);
    EXPECT_EQ(handler.PendingPaths(), c.Targets);
  }
}

TEST_F(CommandLineHandlerTest, OptionalValuesAreConsumedOnlyWhenTheyAreThere) {
  // Nearly every switch here is followed by something it could mistake for its value. "/u" is
  // missing from the targets because "-CLOSEAFTEREXPORT" swallowed it, and "false" because
  // "-RESTRICTED" did.
  TCommandLineHandler& handler = Handle({"-EXPANDABLEREPORT", "/t", "-CLOSEAFTEREXPORT", "/u", "-HIDESMALLFOLDERS",
                                         "/v", "-RESTRICTED", "false", "-EMAIL", "a@b", "-TEXT", "-EMAIL", "c@d"});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  // "-EXPANDABLEREPORT" and "-HIDESMALLFOLDERS" leave a path for the targets, "-CLOSEAFTEREXPORT"
  // takes whatever follows; "-TEXT" after an address selects the mail format.
  EXPECT_EQ(handler.PendingPaths(), (std::vector<std::string>{"/t", "/v"}));
  EXPECT_TRUE(fOptions->GetMedia()->GetItem(TMediaType::cmCSV)->GetExpandableReport());
  EXPECT_TRUE(fOptions->GetCloseAfterExport());
  EXPECT_TRUE(fOptions->GetHideSmallFolders());
  EXPECT_FALSE(fOptions->GetRestrictedMode());
  // The single action is the mail. Had "-TEXT" been read as a file switch, there would be a second
  // action or an error about a missing file name.
  ASSERT_EQ(handler.Actions().Items().size(), 1u);
  EXPECT_EQ(handler.Actions().Items()[0].Recipients, "a@b");
  EXPECT_EQ(fOptions->GetMail()->GetFormat(), TMailFormat::mfText);
  // The repeated switch is reported without touching the exit code, which is ceOk above. The first
  // address stays, and "c@d" becomes neither a recipient nor a target.
  EXPECT_THAT(Messages(), ::testing::HasSubstr("The command line option -EMAIL is allowed only once."));
}

TEST_F(CommandLineHandlerTest, AMissingValueOrAnUnknownSwitchIsACommandLineError) {
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {{"/t", "-FILTER"}, "The command line parameter -FILTER needs a value."},
      // A switch of the loop is no value.
      {{"-TITLE", "-CSV", "x.csv"}, "The command line parameter -TITLE needs a value."},
      {{"-BOGUS", "/t"}, "BOGUS"},
      {{"-SORTBY", "NoSuchColumn"}, "Unknown Column \"NoSuchColumn\"."},
      {{"-EXPORTEDELEMENTS", "many"}, "needs a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.front());
    TCommandLineHandler& handler = Handle(c.Arguments);
    EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceCommandLineError);
    // Some of these errors may arrive through the handler's callback and others through the option
    // framework, so the text is searched for in both. The loop empties only the callback's
    // messages; the text of a new case should be one that an earlier case cannot have produced.
    EXPECT_THAT(Messages() + fReportsText(), ::testing::HasSubstr(c.Message));
    fMessages.clear();
  }
}

TEST_F(CommandLineHandlerTest, OptionSwitchesChangeTheOptionsOfTheRun) {
  // Set before the command line is handled, so that the placeholder in the title has a value:
  // "Nightly %KIV_RUN%" becomes "Nightly 42".
  SetEnv("KIV_RUN", "42");
  TCommandLineHandler& handler = Handle({"-MaximumThreads", "3", "/t", "-EXPORTTITLE", "Nightly %KIV_RUN%", "-NOUNITS",
                                         "-LISTSEPARATOR", "TAB", "-NOHEADERS", "-ExportFiles"});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  EXPECT_EQ(fOptions->GetMaximumThreads(), 3);
  EXPECT_EQ(handler.PendingPaths(), std::vector<std::string>{"/t"});
  EXPECT_EQ(fOptions->GetExportTitle(), "Nightly 42");
  // No export was requested on this command line, yet the CSV settings change: the format switches
  // act on the options of the media and do not wait for a file switch.
  auto csv = fOptions->GetMedia()->GetItem(TMediaType::cmCSV);
  EXPECT_FALSE(csv->GetIncludeUnits());
  // The word TAB stands for the tab character; it is not taken literally as a separator of three
  // letters.
  EXPECT_EQ(csv->GetListSeparator(), "\t");
  EXPECT_FALSE(csv->GetHeaderSettings().Contains(THeaderSetting::ColumnHeaders));
  EXPECT_TRUE(csv->IncludedObjectTypes().Contains(THierarchicalObjectType::htFile));
  // Saved XML scans keep the files as well, so that an opened scan reports them.
  EXPECT_TRUE(fOptions->GetMedia()->GetItem(TMediaType::cmXML)->IncludedObjectTypes().Contains(THierarchicalObjectType::htFile));
  EXPECT_TRUE(fOptions->GetFilesInTree());
}

TEST_F(CommandLineHandlerTest, FilterAndExcludeReplaceTheFilterAndCombine) {
  // A filter that is already in the options shows the difference between replacing and adding: it
  // must be gone at the end, while the two switches of the command line are kept together.
  fOptions->SetExpression(Query<IExpression>(TPatternList::CreateFor("*.old", "")->ToExpression()));
  TCommandLineHandler& handler = Handle({"-FILTER", "*.txt;*.log", "-EXCLUDE", "tmp*", "/t"});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  std::string filter = fOptions->GetExpression()->ToString();
  EXPECT_THAT(filter, ::testing::HasSubstr("*.txt"));
  EXPECT_THAT(filter, ::testing::HasSubstr("tmp*"));
  EXPECT_THAT(filter, ::testing::Not(::testing::HasSubstr("*.old")));
}

// Each switch joins the filter once, in order, however many there are; a pattern file read in
// between replaces what came before it.
TEST_F(CommandLineHandlerTest, ManyFilterSwitchesAllJoinTheFilterInTheirOrder) {
  std::vector<std::string> arguments;
  // The number is large on purpose. Joined one at a time, with each join costing as much as all
  // the filters before it, 3000 switches would take about 4.5 million steps instead of 3000.
  for (int i = 0; i < 3000; ++i) arguments.insert(arguments.end(), {"-FILTER", "*.e" + std::to_string(i)});
  arguments.push_back("/t");
  TCommandLineHandler& handler = Handle(arguments);
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  const std::string filter = fOptions->GetExpression()->ToString();
  // Each search starts at the previous hit, so a pattern that stands too early in the text is not
  // found. "*.e1" is also the beginning of "*.e10" and "*.e1500", which does no harm as those come
  // later.
  size_t at = 0;
  for (int i : {0, 1, 1500, 2999}) {
    size_t next = filter.find("*.e" + std::to_string(i), at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next;
  }
  Ref<IMultiExpression> all = Query<IMultiExpression>(fOptions->GetExpression());
  ASSERT_TRUE(all);
  // The count shows that the filters are direct members of one expression. Joined in pairs, they
  // would be nested and the outermost expression would hold far fewer.
  EXPECT_EQ(all->GetCount(), 3000);

  const std::string patterns = Path("patterns.txt");
  // The stream is a temporary that closes at the end of this statement, so the pattern is on disk
  // before the handler reads the file.
  std::ofstream(patterns) << "*.bak\n";
  // "*.first" is read before the import and lost to it, "*.last" comes after it and joins "*.bak".
  // The options still hold the 3000 patterns of the run above when this one begins.
  Handle({"-FILTER", "*.first", "-IMPORTPATTERNS", patterns, "-FILTER", "*.last", "/t"});
  const std::string replaced = fOptions->GetExpression()->ToString();
  EXPECT_THAT(replaced, ::testing::Not(::testing::HasSubstr("*.first")));
  EXPECT_THAT(replaced, ::testing::HasSubstr("*.bak"));
  EXPECT_THAT(replaced, ::testing::HasSubstr("*.last"));
}

TEST_F(CommandLineHandlerTest, SortByAndUseColumnsShapeTheExportedColumns) {
  const std::vector<std::string> before = VisibleOn(TMediaType::cmScreen);
  // "Size" is a known column and stands before the unknown one, so a list applied name by name
  // would already have changed something when the error is found.
  Handle({"-USECOLUMNS", "Size,NoSuchColumn"});
  EXPECT_EQ(fHandler->ExitCode(), TCommandLineExitCode::ceCommandLineError);
  EXPECT_EQ(VisibleOn(TMediaType::cmScreen), before) << "an unknown column changes nothing";

  // The new handler starts with ceOk, so the error above does not carry over. Quotes around a
  // single name in the list are accepted.
  TCommandLineHandler& handler = Handle({"-USECOLUMNS", "Name,\"Size\",Files", "-CSV", Path("r.csv"), "-SORTBY", "Files"});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  // "-CSV" stands after "-USECOLUMNS", so the media that need the columns are known only when the
  // loop is done. This call hands the columns to them; the checks on CSV below depend on it.
  ASSERT_TRUE(handler.PrepareCommandlineTasks());
  EXPECT_EQ(VisibleOn(TMediaType::cmScreen), (std::vector<std::string>{"Name", "Size", "Files"}));
  EXPECT_EQ(VisibleOn(TMediaType::cmCSV), (std::vector<std::string>{"Name", "Size", "Files"}));
  EXPECT_EQ(fOptions->GetColumns()->GetSortOptions(TMediaType::cmCSV).Column, VT(TViewType::vt_Files));
  EXPECT_EQ(fOptions->GetSortBy(), VT(TViewType::vt_Files));
}

TEST_F(CommandLineHandlerTest, ViewsWithoutAFileJoinTheOtherExports) {
  // "-PIECHART" is followed by a switch and has no file of its own, so it is noted as a view for
  // the other exports. "-USERSLIST" has one and becomes an action.
  TCommandLineHandler& handler = Handle({"-PIECHART", "-EXCEL", Path("r.xlsx"), "-USERSLIST", Path("u.txt")});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  EXPECT_EQ(handler.WindowRequests().ViewsToInclude, std::vector<std::string>{"PieChart"});
  std::vector<TPostProcessAction> actions = handler.Actions().Sorted();
  ASSERT_EQ(actions.size(), 2u);
  // Sorting puts the view's own export before the Excel report, although "-EXCEL" came first on
  // the command line.
  EXPECT_EQ(actions[0].PresenterName, "UsersList");
  EXPECT_EQ(actions[1].MediaType, TMediaType::cmExcel);
  // Nothing else on this command line asks for grouping by users; the users list switch turns it
  // on.
  EXPECT_TRUE(fOptions->GetGroupUsers());
  // The included views with the tree make up every report; a view's own file shows it alone.
  EXPECT_EQ(handler.Actions().PresenterKeys(actions[1], fOptions), (std::vector<std::string>{"PieChart", "Scantree"}));
  EXPECT_EQ(handler.Actions().PresenterKeys(actions[0], fOptions), std::vector<std::string>{"UsersList"});
}

TEST_F(CommandLineHandlerTest, WithoutViewsAReportShowsThePresentersOfItsMedium) {
  TCommandLineHandler& handler = Handle({"-HTML", Path("r.html"), "-CSV", Path("r.csv"), "-XML", Path("r.xml"),
                                         "-EXPORTPATHSLIST", Path("p.txt")});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  std::map<std::string, std::vector<std::string>> keys;
  // The key is the part after the last slash, which leaves out the test's folder. For a name
  // without a slash, rfind gives npos, and npos + 1 is 0, so the whole name would be used.
  for (const TPostProcessAction& action : handler.Actions().Items())
    keys[action.FileName.substr(action.FileName.rfind('/') + 1)] = handler.Actions().PresenterKeys(action, fOptions);
  EXPECT_EQ(keys["r.html"], (std::vector<std::string>{"Scantree", "PieChart"}));
  EXPECT_EQ(keys["r.csv"], std::vector<std::string>{"Scantree"});
  // Saved scans and path lists hold the tree alone.
  EXPECT_TRUE(keys["r.xml"].empty());
  EXPECT_TRUE(keys["p.txt"].empty());
  ASSERT_EQ(handler.Actions().Items().size(), 4u);
  // Items keeps the order of the command line, so the last one belongs to "-EXPORTPATHSLIST".
  EXPECT_TRUE(handler.Actions().Items().back().PathList);
}

TEST_F(CommandLineHandlerTest, ASearchWindowSwitchEndsTheProcessing) {
  // Starts as true so that the false expected below can only come from the handler.
  bool completed = true;
  TCommandLineHandler& handler = Handle({"/t", "-SEARCH", "/u"}, &completed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceCommandLineError);
  // What was read before "-SEARCH" is kept, and "/u" after it is not read any more.
  EXPECT_EQ(handler.PendingPaths(), std::vector<std::string>{"/t"});
  EXPECT_THAT(Messages(), ::testing::HasSubstr("A parameter for the search form was found though."));
}

TEST_F(CommandLineHandlerTest, SeveralScansToXmlAndSqliteAtOnceAreRefused) {
  TCommandLineHandler& refused = Handle({"/a", "/b", "-XML", Path("s.xml"), "-SQLITE", Path("s.sqlite")});
  EXPECT_FALSE(refused.PrepareCommandlineTasks());
  EXPECT_EQ(refused.ExitCode(), TCommandLineExitCode::ceCommandLineError);
  EXPECT_THAT(Messages(), ::testing::HasSubstr("Multiple scans can't be exported to XML and SQLite at the same time."));

  fMessages.clear();
  // Two targets with SQLite alone are not refused. Grouping is switched on beforehand to show that
  // the preparation turns it off, reports that and still lets the run scan.
  fOptions->SetGroupScans(true);
  TCommandLineHandler& separate = Handle({"/a", "/b", "-SQLITE", Path("s.sqlite")});
  EXPECT_TRUE(separate.PrepareCommandlineTasks());
  EXPECT_FALSE(fOptions->GetGroupScans());
  EXPECT_THAT(Messages(), ::testing::HasSubstr("Multiple scans can't be exported to a single SQLite file."));
}

TEST_F(CommandLineHandlerTest, ADestructiveSwitchIsOnlyConfirmedByItsConfirmingSwitch) {
  EXPECT_FALSE(Handle({"-EMPTYRECYCLEBIN"}).EmptyRecycleBinConfirmed());
  // Still the handler of the line above: the request is remembered even though it was not
  // confirmed, so a caller can tell a missing confirmation from a missing switch.
  EXPECT_TRUE(fHandler->EmptyRecycleBinRequested());
  EXPECT_TRUE(Handle({"-EMPTYRECYCLEBIN", "-YES"}).EmptyRecycleBinConfirmed());
}

TEST_F(CommandLineHandlerTest, FileNamesGetTheDateOrTheirPlaceholdersExpanded) {
  TCommandLineHandler& handler = Handle({"-CSV", Path("out/%DATE%.csv"), "-TEXT", Path("deep/er/r.txt")});
  EXPECT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();
  ASSERT_EQ(handler.Actions().Items().size(), 2u);
  EXPECT_THAT(handler.Actions().Items()[0].FileName, ::testing::MatchesRegex(".*/out/[0-9]{4}-[0-9]{2}-[0-9]{2}\\.csv"));
  // The folders of the files are made.
  EXPECT_TRUE(std::filesystem::is_directory(Path("deep/er")));

  // "-DATE" puts date and time between the name and its ending, without a placeholder in the name.
  // The new handler has one action and not three, as the exports of the first command line went
  // with the old handler.
  TCommandLineHandler& dated = Handle({"-DATE", "-CSV", Path("r.csv")});
  ASSERT_EQ(dated.Actions().Items().size(), 1u);
  EXPECT_THAT(dated.Actions().Items()[0].FileName, ::testing::MatchesRegex(".*/r_[0-9-]+_[0-9-]+\\.csv"));
}

TEST(CommandLineRun, OnlyTargetsScanFilesAndExportsMakeAnUnattendedRun) {
  struct TCase {
    std::vector<std::string> Arguments;
    bool Unattended;
  };
  // Values of switches do not count as targets: "Nightly" and "4" leave the run with a window,
  // while "/tmp" after a filter makes it unattended. Help wins over a target, as the last case
  // shows.
  const std::vector<TCase> cases = {
      {{}, false},
      {{"-help"}, false},
      {{"-MaximumThreads", "4"}, false},
      {{"-SaveSettings"}, false},
      {{"-ExportTitle", "Nightly", "-SaveSettings"}, false},
      {{"-FILTER", "*.txt", "/tmp"}, true},
      {{"/tmp"}, true},
      {{"-NOGUI"}, true},
      {{"-OPEN", "scan.xml"}, true},
      {{"-MaximumThreads", "4", "-CSV", "r.csv"}, true},
      {{"-help", "/tmp"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> params = c.Arguments;
    params.insert(params.begin(), "vastmere");
    EXPECT_EQ(TCommandLineJob::IsUnattendedRun(params), c.Unattended) << ::testing::PrintToString(c.Arguments);
  }
}

TEST(CommandLineJob, ANetworkNameOrAURLKeepsItsFormAndALocalPathBecomesAbsolute) {
  // Local targets are resolved against the working directory, which depends on how the tests are
  // started, so the expected paths are built at run time.
  const std::string here = std::filesystem::current_path().string();
  struct TCase {
    std::string Target;
    std::string Path;
  } cases[] = {
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\dir", "\\\\server\\share\\dir"},
      {"\\\\server", "\\\\server"},
      {"\\\\*", "\\\\*"},
      {"\\\\10.0.0.*", "\\\\10.0.0.*"},
      {"smb://server/share", "smb://server/share"},
      {"/", "/"},
      {"relative/name", here + "/relative/name"},
      {"./relative/../name", here + "/name"},
      {".", here + "/"},
  };
  // Two leading backslashes or a URL scheme keep a target as it is, even with a wildcard or a
  // server without a share. Other targets are made absolute and ".." is folded:
  // "./relative/../name" ends in "/name". "." keeps a closing slash.
  for (const TCase& c : cases) EXPECT_EQ(TCommandLineJob::ScanTargetPath(c.Target), c.Path) << c.Target;
}

TEST(CommandLineMedia, AMediumIsAvailableOnceItsWriterIsRegistered) {
  // Availability depends on what has been registered, so this has to come before the checks. The
  // printer stays unavailable even afterwards.
  RegisterExportMasters();
  for (TMediaType medium : {TMediaType::cmText, TMediaType::cmCSV, TMediaType::cmXML, TMediaType::cmSQLite, TMediaType::cmMail})
    EXPECT_TRUE(TCommandLineMedia::IsAvailable(medium));
  EXPECT_FALSE(TCommandLineMedia::IsAvailable(TMediaType::cmPrinter));
  EXPECT_EQ(TCommandLineMedia::NotAvailableText(TMediaType::cmPrinter), "The export to the printer is not available in this version.");
}

TEST(CommandLineActions, AnUnattendedExportTurnsAllExpandedLevelsIntoOne) {
  Ref<TGlobalOptions> options = NewMainOptions();
  auto media = options->GetMedia()->GetItem(TMediaType::cmText);
  media->SetRecursionLevel(TRecursionLevel::Create(VT(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, true,
                                                   {THierarchicalObjectType::htFolder}, nullptr));
  TPostProcessActions actions;
  // The actions' own level is not in use yet, so the result comes from the medium: unbounded but
  // limited to expanded branches turns into a depth of 1 without that limit.
  TRecursionLevel level = actions.MergedRecursionLevel(TMediaType::cmText, options);
  EXPECT_EQ(level.Value, 1);
  EXPECT_FALSE(level.IncludeExpandedOnly);

  actions.SetUseRecursionlevel(true);
  // Depth and size limit are merged separately. The negative depth leaves the medium's unbounded
  // one in place, and here it is not cut to 1 as above, while the limit of 500 is taken from the
  // actions.
  actions.Recursionlevel().Value = -1;
  actions.Recursionlevel().FilterSmallerThan = 500;
  level = actions.MergedRecursionLevel(TMediaType::cmText, options);
  EXPECT_EQ(level.Value, TRecursionLevel::Unbounded) << "a negative level keeps the medium's";
  EXPECT_EQ(level.FilterSmallerThan, 500);
}

// A missing parent, a folder without a child list and an unknown name all give null, so lookups
// can be chained: if "a" is missing, looking for "b" in it gives null instead of failing.
Ref<IFolderData> SubFolder(const Ref<IFolderData>& pFolder, const std::string& pName) {
  Ref<ISimpleList<Ref<IFolderData>>> children = pFolder ? pFolder->GetSubItems() : nullptr;
  if (!children) return nullptr;
  for (auto each = children->GetEnumerator(); each->MoveNext();)
    if (each->GetCurrent()->GetFormattedString(VT(TViewType::vt_Name)) == pName) return each->GetCurrent();
  return nullptr;
}

TEST_F(CommandLineHandlerTest, BranchesBelowTheExportLevelAreFreedAsTheirScanFinishes) {
  // top/a/b/c/d.txt and top/e.txt; the run writes one level below the top.
  const std::string top = fRoot + "/tree/";
  std::filesystem::create_directories(top + "a/b/c");
  // The two sizes differ so that the totals tell where bytes got lost: 100 + 10 = 110 at the top,
  // and 100 for "b", whose content lies entirely below the branch that is freed.
  std::ofstream(top + "a/b/c/d.txt") << std::string(100, 'd');
  std::ofstream(top + "e.txt") << std::string(10, 'e');
  fOptions->AssignToGlobalInstance();
  fOptions->SetUnloadFiles(true);
  fOptions->SetNOGUI(true);
  TCommandLineHandler& handler = Handle({top, "-CSV", fRoot + "/r.csv", "-EXPAND", "1"});
  ASSERT_EQ(handler.ExitCode(), TCommandLineExitCode::ceOk) << Messages();

  struct TCase {
    const char* Name;
    bool RunActions;
    bool NoGUI;
    bool Freed;
  };
  // The handler is a shared instance, so actions installed on it outlast a single pass of the loop
  // and would outlast this test without the removal at its end.
  Ref<IParentAction> parent = TPostProcessActionHandler::Instance();
  const bool noGUIFlag = GetNoGUIFlag();
  // Without actions a run without a window prints the tree on the terminal at the same level.
  for (const TCase& c : {TCase{"unattended export", true, true, true},
                         TCase{"no actions, the report on the terminal", false, true, true},
                         TCase{"no actions, with a window", false, false, false}}) {
    SCOPED_TRACE(c.Name);
    fOptions->SetNOGUI(c.NoGUI);
    // The option and the process-wide flag are set together so that code asking either one gets
    // the same answer.
    SetNoGUIFlag(c.NoGUI);
    if (c.RunActions)
      handler.Actions().InstallPostScanActions(parent, nullptr, fOptions, nullptr);
    else
      TPostProcessActions::UninstallPostScanActions(parent);
    Ref<TCustomRoot> root = realscan::ScanAndWait(top);
    Ref<IFolderData> folder = QueryObject<IFolderData>(root->GetHierarchicalObject());
    Ref<IFolderData> a = SubFolder(folder, "a");
    Ref<IFolderData> b = SubFolder(a, "b");
    // "a" lies one level below the top, "b" two and "c" three. With "-EXPAND 1" the freeing starts
    // at "c", so "b" has to be there in all three cases; the lines below also dereference it.
    ASSERT_TRUE(b) << "the level the export writes is kept";
    // Checks both directions: the branch must be gone in the two runs without a window and must
    // still be there in the one with a window.
    EXPECT_EQ(SubFolder(b, "c") == nullptr, c.Freed);
    // Totals above a freed branch stay.
    EXPECT_EQ(folder->GetPlainValue(VT(TViewType::vt_Size)), 110);
    EXPECT_EQ(b->GetPlainValue(VT(TViewType::vt_Size)), 100);
    root->Dispose();
  }
  TPostProcessActions::UninstallPostScanActions(parent);
  fOptions->SetNOGUI(false);
  // The flag belongs to the process and not to the fixture, so the value remembered before the
  // loop is put back for the tests that follow.
  SetNoGUIFlag(noGUIFlag);
}

} // namespace
} // namespace kiv::testing
