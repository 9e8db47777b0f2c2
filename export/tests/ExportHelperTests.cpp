// The export helper: which writer a medium gets, what a failed export reports and leaves, the
// retry of a locked path list, and default report names.
#include "testsupport/Kiv.Test.Export.h"

#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

std::string Host() {
  // The zeroed buffer and the size one short of it keep the last byte zero, so the name ends
  // properly even when gethostname cuts a long one and adds no terminator.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// The setting most tests here start from: one list presenter with a single name column and one
// row, "/x/one", plus a temporary folder to write into. The constructor registers the writers and
// hooks the helper's error report to this object by its address, so a run must stay where it was
// made and outlive the exports it starts.
struct THelperRun {
  Ref<TTestOptions> Options = MakeOptions({{TViewType::vt_Name, 6}});
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  Ref<TFakeList> List = Make<TFakeList>();
  std::vector<std::string> Reports;
  TTempFolder Out;

  THelperRun() {
    RegisterExportMasters();
    Presenter->Columns = Options->Columns;
    // The provider gets the same list object that the run keeps, so rows can be filled in
    // afterwards through List; a test that needs other rows replaces the provider's Rows instead.
    Presenter->Provider->Rows = Ref<IInterface>(List.Get());
    List->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("/x/one").Get())};
    TKivExportHelper::SetErrorReport([this](const std::string& m) { Reports.push_back(m); });
  }
  ~THelperRun() {
    // Both callbacks belong to the helper class and not to a run, so they would outlast it. The
    // report writes into Reports through this, and the retry questions set by tests may refer to
    // their local variables; a later export calling either would touch dead objects.
    TKivExportHelper::SetErrorReport(nullptr);
    TKivExportHelper::SetRetryQuestion(nullptr);
  }
  TExportSettings Settings() {
    TExportSettings settings =
        TExportSettings::Create(nullptr, TRecursionLevel::Unrestricted(), {Ref<IInterface>(Presenter.Get())});
    // Set after Create so that the export works with the run's own options; what a test changes on
    // Options before calling Settings is then in force.
    settings.Options = Options;
    return settings;
  }
};

} // namespace

TEST(ExportHelper, MediaGetTheirRegisteredWritersAndRelativeNamesTheCurrentFolder) {
  THelperRun run;
  // The relative name is given without a folder, and the writer must hold the full path from the
  // start: the current folder, a slash and "report.csv".
  auto master = TKivExportHelper::CreateExportMaster(TMediaType::cmCSV, "report.csv");
  auto csv = Query<TCSVExport>(master);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->FilePath(), std::filesystem::current_path().string() + "/report.csv");
  EXPECT_TRUE(Query<TFormattedTextExport>(TKivExportHelper::CreateExportMaster(TMediaType::cmText, "/r.txt")));
  // The two display media are refused as enum values with no export at all, whereas PDF is a known
  // medium for which no writer can be resolved in this setup. The differing exception types keep
  // the two cases apart.
  EXPECT_THROW(TKivExportHelper::CreateExportMaster(TMediaType::cmScreen, "/r"), EUnknownEnumException);
  EXPECT_THROW(TKivExportHelper::CreateExportMaster(TMediaType::cmTouchUI, "/r"), EUnknownEnumException);
  EXPECT_THROW(TKivExportHelper::CreateExportMaster(TMediaType::cmPDF, "/r.pdf"), EResolveException);
}

TEST(ExportHelper, AnExportThatCannotWriteIsReportedAndWritesNothing) {
  THelperRun run;
  const std::string missing = run.Out.Path + "no/such/folder/r.txt";
  EXPECT_FALSE(TKivExportHelper::PerformExport(nullptr, missing, TMediaType::cmText, run.Settings()));
  // An assertion that stops the test, since the next line reads the first report.
  ASSERT_EQ(run.Reports.size(), 1u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // text after the line break, which gives the cause, is left open.
  EXPECT_EQ(run.Reports[0].rfind("An error occurred while exporting to file: " + missing + "\r\n", 0), 0u);
  // Looks at the topmost missing folder: had the export created even part of the path before
  // failing, "no" would exist.
  EXPECT_FALSE(std::filesystem::exists(run.Out.Path + "no"));

  const std::string good = run.Out.Path + "r.csv";
  // The same run exports properly after the failure, so a failed export leaves nothing behind that
  // blocks the next. The header is written bare and the row's text in quotes.
  EXPECT_TRUE(TKivExportHelper::PerformExport(nullptr, good, TMediaType::cmCSV, run.Settings()));
  EXPECT_EQ(ReadFile(good), "Name\n\"/x/one\"\n");
}

TEST(ExportHelper, ALockedPathListIsRetriedOnRequestAndLeftAloneOtherwise) {
  THelperRun run;
  const std::string folder = run.Out.Path + "later/";
  const std::string target = folder + "paths.txt";
  // Counts the questions: the first write fails because the folder is missing, the answer creates
  // it, and the second write succeeds, so exactly one question is expected. A retry that asked
  // again, or gave up, would show here.
  int asked = 0;
  // The first answer makes the folder (the "other program" let go) and retries; the export succeeds.
  TKivExportHelper::SetRetryQuestion([&](const std::string& m) {
    ++asked;
    EXPECT_NE(m.find("could not be written"), std::string::npos);
    std::filesystem::create_directories(folder);
    return true;
  });
  EXPECT_TRUE(TKivExportHelper::PerformPathListExport(target, TMediaType::cmText, run.Settings()));
  EXPECT_EQ(asked, 1);
  // A path list is the bare path on each line, without the header and quotes that the CSV export
  // of the same row has.
  EXPECT_EQ(ReadFile(target), "/x/one\n");

  // Replaces the first callback. Answering no must end the export with false at once, and the
  // missing folder must not be created on the way.
  TKivExportHelper::SetRetryQuestion([&](const std::string&) { return false; });
  EXPECT_FALSE(TKivExportHelper::PerformPathListExport(run.Out.Path + "gone/p.txt", TMediaType::cmText, run.Settings()));
  EXPECT_FALSE(std::filesystem::exists(run.Out.Path + "gone"));
}

// A list view hands its rows as one enumerable that is its own cursor (the top files do). The files
// prefetch walks the list on the pool while the export walks it: each row is written once.
TEST(ExportHelper, AListWhoseRowsArePrefetchedIsWrittenRowByRowOnce) {
  THelperRun run;
  run.Options->SetPrefetchFiles(true);
  run.Options->SetMaximumThreads(4);
  std::vector<Ref<IMetaDataFormatter>> rows;
  std::string expected;
  // So many rows give the prefetch on four threads time to overlap with the writing. If both drew
  // from one cursor, rows would be missing from the file or out of order, which the comparison
  // with the expected text catches.
  for (int i = 0; i < 100000; ++i) {
    rows.push_back(Ref<IMetaDataFormatter>(Make<TFakeRow>("/x/f" + std::to_string(i)).Get()));
    expected += "/x/f" + std::to_string(i) + "\n";
  }
  for (int round = 0; round < 2; ++round) {
    // A fresh enumerator for each round over the same rows, because an enumerable that is its own
    // cursor is used up by the round before.
    run.Presenter->Provider->Rows = Ref<IInterface>(Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(rows).Get());
    const std::string target = run.Out.Path + "paths" + std::to_string(round) + ".txt";
    ASSERT_TRUE(TKivExportHelper::PerformPathListExport(target, TMediaType::cmText, run.Settings()));
    const std::string written = ReadFile(target);
    // Compared inside ASSERT_TRUE and not with ASSERT_EQ, which would print both texts of nearly a
    // megabyte on failure. The line count and the first 40 characters are enough to tell lost rows
    // from repeated ones.
    ASSERT_TRUE(written == expected) << "round " << round << ": " << std::count(written.begin(), written.end(), '\n')
                                     << " lines, the first " << written.substr(0, 40);
  }
}

TEST(ExportHelper, AsynchronousExportsRunOnTheWorkerPool) {
  THelperRun run;
  const std::string target = run.Out.Path + "async.csv";
  Ref<IWorkItem> item = TKivExportHelper::PerformExportAsync(nullptr, target, TMediaType::cmCSV, run.Settings());
  ASSERT_TRUE(item);
  // The file may be read only once the work item has finished; before that it can be absent or
  // half written. The limit turns a hung export into a failure instead of a blocked test run.
  ASSERT_TRUE(item->WaitFor(std::chrono::seconds(30)));
  EXPECT_EQ(ReadFile(target), "Name\n\"/x/one\"\n");
}

TEST(ExportHelper, ReportNamesFollowTheScanPath) {
  const std::string host = Host();
  struct TCase {
    std::string Path, Title, Name;
  };
  // The name is the machine's name, an underscore and the last folder, then the title if there is
  // one. The root has no last folder, so the host stands alone. A trailing slash makes no
  // difference, characters such as ":", "*" and "?" are dropped ("a:b*c?" gives "abc"), and 70
  // letters are cut to 50. For a URL its own host takes the place of the machine's, and "%20" is
  // decoded to a space.
  for (const TCase& c : {TCase{"/", "", host}, {"/data/projects/", "", host + "_projects"},
                         {"/data/projects", "Top Files", host + "_projects_Top Files"},
                         {"/data/a:b*c?", "", host + "_abc"},
                         {"https://files.example.com/share/My%20Docs/", "", "files.example.com_My Docs"},
                         {"/x/" + std::string(70, 'n'), "", host + "_" + std::string(50, 'n')}})
    EXPECT_EQ(TKivExportHelper::GetFileNameFromScanPath(c.Path, c.Title), c.Name) << c.Path;
  // Without a path the name carries the current time, so only the fixed prefix and the length can
  // be checked: 17 characters of prefix and 19 of time stamp, 36 in all.
  const std::string all = TKivExportHelper::GetFileNameFromScanPath("");
  EXPECT_EQ(all.rfind("All_Scans_Export_", 0), 0u);
  EXPECT_EQ(all.size(), std::string("All_Scans_Export_2026-01-01_10-00-00").size());
}

namespace {

// Answers the dialogs with a button and the "Do not show again" box as a test decides, and keeps
// what they showed.
class TAnsweringPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Answer = mrNone;
  bool Tick = false;
  std::vector<TDialogContent> Shown;
  TModalResult Execute(TDialogContent& pContent) override {
    // Stored before the box is set, so Shown keeps the content as the caller built it.
    Shown.push_back(pContent);
    // The content comes in by reference, and this is how the tick gets back to the code that
    // opened the dialog.
    pContent.CheckState = Tick;
    return Answer;
  }
};

// Installs the answering dialogs and an empty do-not-ask-again list for one scope, and takes both
// away at its end. Both are set on the dialog class, so without this an answer remembered in one
// case would silence the question in the next.
struct TDialogScope {
  Ref<TAnsweringPresentation> Dialogs = Make<TAnsweringPresentation>();
  TDialogScope() {
    TDialog::SetPresentation(Ref<IDialogPresentation>(Dialogs));
    TDialog::SetDoNotAskAgainList(Make<TDoNotAskAgainList>());
  }
  ~TDialogScope() {
    TDialog::SetPresentation(nullptr);
    TDialog::SetDoNotAskAgainList(nullptr);
  }
};

std::vector<TModalResult> CustomResults(const TDialogContent& pContent) {
  std::vector<TModalResult> results;
  for (const TKivDialogCustomButton& b : pContent.CustomButtons) results.push_back(b.ModalResult);
  return results;
}

// Three empty presenters that differ only in type. The sorting test recognises the first as a
// chart through its own callback, the second counts as the tree by its interface, and the third is
// neither chart, tree nor list.
class TSortChart : public TInterfacedObject {};
class TSortTree : public TInterfacedObject, public virtual IDirectoryTreeBasePresenter {};
class TSortOther : public TInterfacedObject {};

} // namespace

TEST(ExportHelper, AnExistingReportIsAppendedToReplacedOrKeptAsTheUserAnswers) {
  struct TCase {
    const char* File;
    // What the user presses: 100 is the append button, 101 the overwrite button, and mrCancel
    // leaves the file as it is.
    TModalResult Answer;
    // False where no dialog may open. The answer is then set to mrAbort, so a dialog opened by
    // mistake could not yield the expected Append unnoticed.
    bool Asked;
    const char* Title;
    std::vector<TModalResult> Buttons;
    TFileExistsUserSelection Expected;
  } cases[] = {
      {"/r/report.txt", 100, true, "Append to file?", {100, 101}, TFileExistsUserSelection::Append},
      {"/r/report.html", 101, true, "Append to file?", {100, 101}, TFileExistsUserSelection::Overwrite},
      {"/r/report.csv", mrCancel, true, "Append to file?", {100, 101}, TFileExistsUserSelection::Abort},
      // A document or scan file takes no second report.
      {"/r/report.pdf", 101, true, "Overwrite the existing file?", {101}, TFileExistsUserSelection::Overwrite},
      {"/r/scan.sqlite", mrCancel, true, "Overwrite the existing file?", {101}, TFileExistsUserSelection::Abort},
      // A workbook gets a sheet more without a question.
      {"/r/report.xlsx", mrAbort, false, "", {}, TFileExistsUserSelection::Append},
  };
  for (const TCase& c : cases) {
    // Made anew for each case, so the list of shown dialogs starts empty and nothing is remembered
    // from the case before.
    TDialogScope scope;
    scope.Dialogs->Answer = c.Answer;
    EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog(c.File), c.Expected) << c.File;
    ASSERT_EQ(scope.Dialogs->Shown.size(), c.Asked ? 1u : 0u) << c.File;
    if (!c.Asked) continue;
    const TDialogContent& shown = scope.Dialogs->Shown[0];
    EXPECT_EQ(shown.Title, c.Title) << c.File;
    EXPECT_EQ(CustomResults(shown), c.Buttons) << c.File;
    EXPECT_EQ(shown.CommonButtons, std::vector<TModalResult>{mrCancel}) << c.File;
    EXPECT_EQ(shown.CheckBoxMessage, "&Do not show again") << c.File;
    // The message comes in several parts, so they are joined before searching; the file name and
    // the words after it need not lie in the same part. Only the name without its folder is looked
    // for.
    std::string text;
    for (const TDialogTextPart& part : shown.Text) text += part.Text;
    EXPECT_NE(text.find(std::filesystem::path(c.File).filename().string() + "\" already exists."), std::string::npos)
        << text;
  }
  // A remembered answer is given from then on; a ticked Abort is not remembered.
  TDialogScope scope;
  scope.Dialogs->Tick = true;
  scope.Dialogs->Answer = mrCancel;
  EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog("/r/a.txt"), TFileExistsUserSelection::Abort);
  scope.Dialogs->Answer = 101;
  EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog("/r/a.txt"), TFileExistsUserSelection::Overwrite);
  scope.Dialogs->Answer = 100;
  // Another file and another button, yet the remembered Overwrite comes back: the memory is not
  // tied to a file name, and the 100 set above is never read.
  EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog("/r/b.csv"), TFileExistsUserSelection::Overwrite);
  // Of the three calls the first two asked: the ticked Cancel was not kept, so the second call had
  // to ask again, and its ticked 101 then answered the third.
  EXPECT_EQ(scope.Dialogs->Shown.size(), 2u);
}

// A remembered Append holds only for files that take a second report: a document, picture or
// scan file is asked about again (Replace or keep, nothing remembered), and the remembered answer
// stays for the next text report.
TEST(ExportHelper, ARememberedAppendNeverReplacesAFileThatCannotBeAppendedTo) {
  TDialogScope scope;
  // Stays ticked through the whole test, so the Overwrite answered for the scan file below would
  // replace the remembered Append if that dialog took any notice of the box.
  scope.Dialogs->Tick = true;
  scope.Dialogs->Answer = 100;
  ASSERT_EQ(TKivExportHelper::ShowAppendOverrideDialog("/r/first.txt"), TFileExistsUserSelection::Append);
  scope.Dialogs->Shown.clear();
  struct TCase {
    const char* File;
    TModalResult Answer;
    TFileExistsUserSelection Expected;
  } cases[] = {
      {"/r/report.pdf", mrCancel, TFileExistsUserSelection::Abort},
      {"/r/scan.sqlite", 101, TFileExistsUserSelection::Overwrite},
      {"/r/scan.xml", mrCancel, TFileExistsUserSelection::Abort},
      {"/r/chart.png", mrCancel, TFileExistsUserSelection::Abort},
      {"/r/ncdu.json", mrCancel, TFileExistsUserSelection::Abort},
  };
  for (const TCase& c : cases) {
    scope.Dialogs->Shown.clear();
    scope.Dialogs->Answer = c.Answer;
    EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog(c.File), c.Expected) << c.File;
    ASSERT_EQ(scope.Dialogs->Shown.size(), 1u) << c.File;
    EXPECT_EQ(scope.Dialogs->Shown[0].Title, "Overwrite the existing file?") << c.File;
    EXPECT_EQ(CustomResults(scope.Dialogs->Shown[0]), std::vector<TModalResult>{101}) << c.File;
    // With an Append already remembered the box is not offered at all, unlike the first question
    // for such a file in the test above.
    EXPECT_EQ(scope.Dialogs->Shown[0].CheckBoxMessage, "") << c.File;
  }
  scope.Dialogs->Shown.clear();
  // The dialogs would still answer mrCancel from the last case, so Append can come only from the
  // remembered answer.
  EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog("/r/again.csv"), TFileExistsUserSelection::Append);
  EXPECT_EQ(TKivExportHelper::ShowAppendOverrideDialog("/r/book.xlsx"), TFileExistsUserSelection::Append);
  EXPECT_TRUE(scope.Dialogs->Shown.empty());
}

TEST(ExportHelper, AnExportDuringAScanIsMadeOnlyWhenTheUserInsists) {
  // Only the first button, 100, lets the export go ahead; the second button and Cancel both hold
  // it back.
  for (const auto& [answer, exported] : {std::pair{TModalResult(100), true}, std::pair{TModalResult(101), false},
                                         std::pair{mrCancel, false}}) {
    TDialogScope scope;
    scope.Dialogs->Answer = answer;
    EXPECT_EQ(TKivExportHelper::ShowScanIsStillRunningWarning("{EF228E79-F8C1-43C3-B847-2D16C8F737CD}"), exported);
    ASSERT_EQ(scope.Dialogs->Shown.size(), 1u);
    EXPECT_EQ(scope.Dialogs->Shown[0].Title, "Export might be incomplete");
    EXPECT_EQ(CustomResults(scope.Dialogs->Shown[0]), (std::vector<TModalResult>{100, 101}));
  }
  TDialogScope scope;
  scope.Dialogs->Answer = 100;
  scope.Dialogs->Tick = true;
  EXPECT_TRUE(TKivExportHelper::ShowScanIsStillRunningWarning("{EF228E79-F8C1-43C3-B847-2D16C8F737CD}"));
  // This answer would give false if the dialog opened again. The call still returns true and one
  // dialog has been shown, so the ticked 100 was remembered for this id.
  scope.Dialogs->Answer = 101;
  EXPECT_TRUE(TKivExportHelper::ShowScanIsStillRunningWarning("{EF228E79-F8C1-43C3-B847-2D16C8F737CD}"));
  EXPECT_EQ(scope.Dialogs->Shown.size(), 1u);
}

TEST(ExportHelper, ReportsHoldChartsThenTheTreeThenListsThenTheExtensionAndUserViews) {
  std::map<std::string, Ref<IInterface>> views = {
      {"ExtensionsList", Ref<IInterface>(Make<TFakeListPresenter>().Get())},
      {"UsersList", Ref<IInterface>(Make<TFakeListPresenter>().Get())},
      {"DetailsList", Ref<IInterface>(Make<TFakeListPresenter>().Get())},
      {"Scantree", Ref<IInterface>(Make<TSortTree>().Get())},
      {"PieChart", Ref<IInterface>(Make<TSortChart>().Get())},
      {"ExtensionsPieChart", Ref<IInterface>(Make<TSortChart>().Get())},
      {"ExtensionsMap", Ref<IInterface>(Make<TSortChart>().Get())},
      {"HistoryChart", Ref<IInterface>(Make<TSortChart>().Get())},
      {"Overview", Ref<IInterface>(Make<TSortOther>().Get())},
  };
  // Uses find, not the index operator, so that an unknown key yields an empty reference and adds
  // no entry to the map.
  auto lookup = [&](const std::string& pKey) {
    auto it = views.find(pKey);
    return it == views.end() ? Ref<IInterface>() : it->second;
  };
  auto isChart = [](const Ref<IInterface>& p) { return dynamic_cast<TSortChart*>(p.Get()) != nullptr; };
  using TKeys = std::vector<std::string>;
  // Each pair holds the keys as given and the order expected. In the last one "Missing" has no
  // view and "Overview" is of no sortable kind, so both drop out and seven keys become five.
  // "ExtensionsMap" passes the chart test but still comes after the lists, because the extension
  // and user views are placed by key before their type counts.
  const std::pair<TKeys, TKeys> cases[] = {
      {{"ExtensionsList", "Scantree", "PieChart"}, {"PieChart", "Scantree", "ExtensionsList"}},
      // The statistics views go last in their own order, charts among them too.
      {{"ExtensionsList", "Scantree", "ExtensionsPieChart"}, {"Scantree", "ExtensionsPieChart", "ExtensionsList"}},
      {{"UsersList", "ExtensionsMap", "Overview", "DetailsList", "Missing", "HistoryChart", "Scantree"},
       {"HistoryChart", "Scantree", "DetailsList", "ExtensionsMap", "UsersList"}},
  };
  for (const auto& [keys, expectedKeys] : cases) {
    std::vector<Ref<IInterface>> expected;
    for (const std::string& key : expectedKeys) expected.push_back(views[key]);
    // Compares references to the views themselves, so the three list presenters, alike in content,
    // are still told apart.
    EXPECT_EQ(TKivExportHelper::GetPresentersSorted(keys, lookup, isChart), expected) << keys.front();
  }
}
