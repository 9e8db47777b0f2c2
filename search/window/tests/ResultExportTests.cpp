// The search window's output commands over a real folder, as the ribbon and the context menu run
// them: every report format written and read back, the path list of the checked rows imported
// again, the mail received by a loopback SMTP server, the printout, the page setup and the report
// on the clipboard.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"
#include "testsupport/Kiv.Test.SmtpServer.h"

#include "lib/core/Kiv.Base64.h"
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "export/Kiv.Hierarchical.Exporting.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "lib/io/Kiv.Net.Mail.Smtp.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "lib/core/Kiv.StringUtils.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.Export.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.Ribbon.h"
#include "search/window/Search.Window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPageLayout>
#include <QPrinter>
#include <QScreen>

#include <cstdio>
#include <fstream>
#include <memory>

#include <sys/stat.h>

using namespace kiv;
using namespace kiv::search_test;
using namespace std::chrono_literals;

namespace {

std::string ResultExportReadAll(const std::string& pFile) { return smtptest::ReadText(pFile); }

// The standard output of a command line (pdftotext, unzip).
std::string ResultExportOutput(const std::string& pCommand) {
  // A command that cannot be started or prints nothing gives an empty string; the callers then
  // fail on the first row name they look for and print the text they got.
  std::string out;
  if (FILE* pipe = ::popen(pCommand.c_str(), "r")) {
    char buffer[4096];
    // The buffer has no terminator and the output may hold zero bytes, so exactly the count read
    // is appended. A count of 0, at the end or on an error, ends the loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Gives each test its own folder, a window whose search has already ended with five rows, and
// answers in place of dialogs. A test fills in the answers first (AnswerSave), marks rows (Check,
// Select), runs a command by its action name (Trigger, Export) and then compares the file, the
// clipboard or the recorded question.
class ResultExport : public ::testing::Test {
protected:
  // Runs once for the suite, so the masters are registered before the first window of these tests
  // is built.
  static void SetUpTestSuite() {
    RegisterExportMasters();
    RegisterPrintExportMasters();
  }
  // The order matters: options and dialog presentation are in place before the window is built,
  // and the files exist before the search starts. A failed ASSERT in here makes the test framework
  // skip the test's body but still run TearDown.
  void SetUp() override {
    PrepareSearchWindowOptions();
    WindowOptions().SetReadOnlyMode(false);
    WindowOptions().SetOpenSavedFiles(false);
    // Collects the texts of the dialogs in Shown and replies with Answer, so that a command which
    // raises one does not wait for a person.
    fPresentation = Make<kiv::testing::TRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
    // Five files in three folders, 100 bytes each. The names are repeated in kNames and the size
    // is looked for in the CSV rows, so a change here has to be made there too.
    for (const char* file : {"a/alpha.txt", "a/bravo.txt", "b/charlie.png", "b/delta.txt", "c/echo.txt"})
      WriteFile(Root() + "/in/" + file, 100);
    // The output folder lies beside "in", not below it, so the reports written by a test stay
    // outside the searched path.
    std::filesystem::create_directories(Out());
    fWindow = std::make_unique<TSearchForm>();
    fWindow->SetSearchPath(Root() + "/in");
    fWindow->SetSearchText("name:*");
    ASSERT_TRUE(fWindow->StartSearch());
    // Waits for both the end of the search and the five rows in the view; the tests count on a
    // finished list from their first line.
    ASSERT_TRUE(Pump([&] { return !fWindow->IsSearching() && fWindow->ResultView()->GetRootNodeCount() == 5; }));
    fWindow->UpdateActions();
  }
  // The questions go first because their callbacks capture this fixture and must not outlive it.
  // The window is destroyed while the recorder is still set, so a dialog raised on closing would
  // still land there.
  void TearDown() override {
    TSearchResultExport::SetQuestions({});
    fWindow.reset();
    TDialog::SetPresentation(nullptr);
  }
  std::string Root() { return fTemp.Path(); }
  std::string Out() { return Root() + "/out"; }

  // The save dialog answered with a file (its type the one preselected, unless given).
  void AnswerSave(const std::string& pFile, bool pOnlyMarked = false, int pChoice = 0,
                  TFileFilter pType = TFileFilter::ffUndefined) {
    // pOnlyMarked answers the dialog's second check box and pChoice is the index into the offered
    // result lists. Without a type given, the one the command preselected stays chosen, which lets
    // a test see how name and type are weighed against each other.
    TSearchExportQuestions q;
    q.ChooseFile = [this, pFile, pOnlyMarked, pChoice, pType](TKivSaveDialogProperties& p, const std::vector<std::string>& pChoices,
                                                              int& pChosen) {
      // Copied before the answers are written into the properties, so fAsked holds what the
      // command proposed and not what the test replied.
      fAsked = p;
      fChoices = pChoices;
      p.FileName = pFile;
      if (pType != TFileFilter::ffUndefined) p.FileFilterSelected = pType;
      p.CheckState2 = pOnlyMarked;
      pChosen = pChoice;
      return true;
    };
    // Counts the calls instead of opening anything; the mail test reads the counter.
    q.ShowMailSettings = [this] { ++fMailSettingsShown; };
    q.PageSetup = [](QPageLayout& pLayout) {
      // Left, top, right and bottom differ from one another, so a mixed-up side shows in the
      // margins read back.
      pLayout.setMargins(QMarginsF(12, 13, 14, 15));
      return true;
    };
    TSearchResultExport::SetQuestions(q);
  }
  // The action states are refreshed first because the marks may have changed since the last
  // update. The check for an enabled action matters, as a disabled one ignores trigger() and the
  // test would wait for a result that cannot come. A failed ASSERT leaves this helper, not the
  // calling test.
  void Trigger(const char* pName) {
    fWindow->UpdateActions();
    QAction* action = fWindow->Action(pName);
    ASSERT_TRUE(action) << pName;
    ASSERT_TRUE(action->isEnabled()) << pName;
    action->trigger();
  }
  // Runs the export command and waits for its file (written beside and renamed into place).
  void Export(const char* pAction, const std::string& pFile) {
    // The wait ends as soon as the name exists, so pFile must be a name not yet written in this
    // test; with an older file of that name the caller would read the old content.
    Trigger(pAction);
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(pFile); })) << pAction;
    // The end is told on the main thread.
    Pump([] { return false; }, 200ms);
  }
  // A part of the text is enough, so a caller need not know the whole message.
  bool Shown(const std::string& pText) {
    return std::any_of(fPresentation->Shown.begin(), fPresentation->Shown.end(),
                       [&](const std::string& pShown) { return pShown.find(pText) != std::string::npos; });
  }
  // Sets the mark of each top-level row of the basic list both ways: rows not named lose theirs,
  // and Check({}) clears them all. Rows are matched by the text of column 0, the file name.
  void Check(std::initializer_list<const char*> pNames) {
    TVirtualStringTreeEx* view = fWindow->ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      view->SetChecked(node, std::any_of(pNames.begin(), pNames.end(),
                                         [&](const char* pName) { return fWindow->ResultList()->GetCellText(node, 0) == pName; }));
  }
  // Replaces the selection rather than adding to it. A name the list does not hold is passed over
  // without a failure, so the test has to notice it by its result.
  void Select(std::initializer_list<const char*> pNames) {
    TVirtualStringTreeEx* view = fWindow->ResultView();
    view->ClearSelection();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      for (const char* name : pNames)
        if (fWindow->ResultList()->GetCellText(node, 0) == name) view->SetSelected(node, true);
  }
  // Counts top-level rows only, in the basic list unless another view is given.
  int CheckedRows(TVirtualStringTreeEx* pView = nullptr) {
    int n = 0;
    TVirtualStringTreeEx* view = pView ? pView : fWindow->ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) n += view->Checked(node) ? 1 : 0;
    return n;
  }
  // Moves on by one character after a hit, so overlapping hits count as well: "aa" is found twice
  // in "aaa".
  static int Count(const std::string& pText, const std::string& pWhat) {
    int n = 0;
    for (size_t at = pText.find(pWhat); at != std::string::npos; at = pText.find(pWhat, at + 1)) ++n;
    return n;
  }

  // Declared ahead of the window and therefore destroyed after it, so the folder object outlives
  // whatever still works on its files.
  test::TTempDir fTemp{"kiv-result-export"};
  Ref<kiv::testing::TRecordingPresentation> fPresentation;
  std::unique_ptr<TSearchForm> fWindow;
  // What the latest save dialog was asked with; fChoices below holds the result lists offered with
  // it and is empty when there was no choice.
  TKivSaveDialogProperties fAsked;
  std::vector<std::string> fChoices;
  int fMailSettingsShown = 0;
};

// The rows of the finished search. Tests that expect a complete report go through this list, so it
// has to match the files created in SetUp.
const char* const kNames[] = {"alpha.txt", "bravo.txt", "charlie.png", "delta.txt", "echo.txt"};

TEST_F(ResultExport, EveryFormatHoldsEveryRowOfTheList) {
  struct TCase {
    const char* Action;
    const char* File;
    TFileFilter Preselected;
    // The file's text as the test reads it.
    std::function<std::string(const std::string&)> Text;
  };
  // For the formats that can be searched as they are. PDF and Excel files hold their text
  // compressed, so those cases go through a command line tool first.
  auto plain = [](const std::string& pFile) { return ResultExportReadAll(pFile); };
  const TCase cases[] = {
      {"ExportSaveAsCsvAction", "r.csv", TFileFilter::ffCsv, plain},
      {"ExportSaveAsTextAction", "r.txt", TFileFilter::ffText, plain},
      {"ExportSaveAsHtmlAction", "r.html", TFileFilter::ffHtml, plain},
      {"ExportSaveAsPDFAction", "r.pdf", TFileFilter::ffPdf,
       [](const std::string& pFile) { return ResultExportOutput("pdftotext -layout '" + pFile + "' -"); }},
      {"ExportSaveAsExcelAction", "r.xlsx", TFileFilter::ffExcelSave,
       [](const std::string& pFile) { return ResultExportOutput("unzip -p '" + pFile + "' '*.xml'"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action);
    const std::string file = Out() + "/" + c.File;
    // The type is left alone here, so the file is written with the type the command itself
    // preselected.
    AnswerSave(file);
    Export(c.Action, file);
    EXPECT_EQ(fAsked.FileFilterSelected, c.Preselected);
    EXPECT_EQ(fAsked.Title, "Save Search Results");
    // A command for one format still offers the others in the same dialog; it differs in the type
    // chosen beforehand.
    EXPECT_TRUE(fAsked.FileFilters.Contains(TFileFilter::ffExcelSave) && fAsked.FileFilters.Contains(TFileFilter::ffPdf));
    // One list with results: no choice of lists.
    EXPECT_TRUE(fChoices.empty());
    const std::string text = c.Text(file);
    for (const char* name : kNames) EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    // Each export leaves its type behind as the last one used, which the general export picks up
    // the next time.
    EXPECT_EQ(WindowOptions().GetLastReportType(), c.Preselected);
  }
  // Below the CSV's column line, one line per row.
  std::istringstream csv(ResultExportReadAll(Out() + "/r.csv"));
  std::vector<std::string> rows;
  // Turns true after the line has been tested for a row, so the column line itself is not counted.
  // Lines above it are passed over too, whatever the report puts there.
  bool header = false;
  for (std::string line; std::getline(csv, line);) {
    // getline cuts at the line feed alone and would leave the carriage return of a Windows line
    // end on the row, so that an empty line would count as one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header && !line.empty()) rows.push_back(line);
    header = header || line.rfind("Name,", 0) == 0;
  }
  ASSERT_EQ(rows.size(), 5u) << ResultExportReadAll(Out() + "/r.csv");
  for (const std::string& row : rows) {
    // The name has to open the row in quotes, as in "alpha.txt", followed by a comma; a name found
    // somewhere in a path would not do.
    EXPECT_TRUE(std::any_of(std::begin(kNames), std::end(kNames),
                            [&](const char* pName) { return row.rfind("\"" + std::string(pName) + "\",", 0) == 0; }))
        << row;
    // The size stands without quotes, so the comma in front ties the match to the start of a field
    // and a size such as 2100 Bytes would not pass.
    EXPECT_NE(row.find(",100 Bytes"), std::string::npos) << row;
  }
}

// Runs three steps for each case: set the last type, export, compare. With XML as the last type,
// which this dialog does not offer, the preselection falls back to all files and "general.csv"
// decides for CSV. With PDF preselected and "general.txt" as the name, text is written and
// remembered.
TEST_F(ResultExport, TheGeneralExportPreselectsTheLastTypeWhenOffered) {
  struct TCase {
    TFileFilter Last;
    TFileFilter Preselected;
    const char* File;
    // What the file is written as: the name's type wins over the entry chosen.
    TFileFilter Written;
  };
  for (const TCase& c : {TCase{TFileFilter::ffHtml, TFileFilter::ffHtml, "general.html", TFileFilter::ffHtml},
                         TCase{TFileFilter::ffXml, TFileFilter::ffAllFiles, "general.csv", TFileFilter::ffCsv},
                         TCase{TFileFilter::ffPdf, TFileFilter::ffPdf, "general.txt", TFileFilter::ffText}}) {
    // Has to be set anew for each case, because the export before it has overwritten the value.
    WindowOptions().SetLastReportType(c.Last);
    const std::string file = Out() + "/" + c.File;
    AnswerSave(file);
    Export("SaveResultsAction", file);
    EXPECT_EQ(fAsked.FileFilterSelected, c.Preselected) << c.File;
    EXPECT_EQ(WindowOptions().GetLastReportType(), c.Written) << c.File;
    EXPECT_NE(ResultExportReadAll(file).find("delta.txt"), std::string::npos) << c.File;
  }
}

TEST_F(ResultExport, ThePathListOfTheCheckedRowsImportsBackChecked) {
  // Two rows from different folders, so the list has to carry full paths and not just names under
  // one folder.
  Check({"alpha.txt", "delta.txt"});
  const std::string list = Out() + "/paths.txt";
  AnswerSave(list, true);
  Export("ExportPathsAction", list);
  EXPECT_EQ(fAsked.FileFilters, (TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffCsv}));
  EXPECT_EQ(fAsked.FileFilterSelected, TFileFilter::ffText);
  EXPECT_EQ(fAsked.CheckBoxCaption2, "Save only checked items");
  const std::string written = ResultExportReadAll(list);
  // The folder occurs once in each path, so a count of 2 rules out the three unchecked rows
  // without naming them.
  EXPECT_EQ(Count(written, Root() + "/in/"), 2) << written;
  EXPECT_NE(written.find(Root() + "/in/a/alpha.txt"), std::string::npos) << written;
  EXPECT_NE(written.find(Root() + "/in/b/delta.txt"), std::string::npos) << written;

  // Back into an emptied window: the two rows, all checked, in a search of their own named after
  // the file; the basic search's list stays empty.
  fWindow->ClearResults();
  // The later expectations on this view mean something only if it starts out empty: the imported
  // rows must not appear in it.
  ASSERT_EQ(fWindow->ResultView()->GetRootNodeCount(), 0u);
  TSearchExportQuestions q;
  std::string title;
  q.ChooseImportFile = [&](TKivSaveDialogProperties& p) {
    title = p.Title;
    EXPECT_EQ(p.CheckBoxCaption1, "Exclude non existing paths");
    EXPECT_EQ(p.CheckBoxCaption2, "Checkmark imported files");
    p.FileName = list;
    p.CheckState1 = true;
    // The answer is also kept in the options, which is compared after the import.
    p.CheckState2 = true;
    return true;
  };
  TSearchResultExport::SetQuestions(q);
  Trigger("ImportPathsAction");
  EXPECT_EQ(title, "Import path list...");
  // Holds the searches made by the latest import only: further down it is empty after a file
  // without paths and names just the second search after the repeated import.
  const std::vector<TGUID> imported = fWindow->ResultCommands()->Export()->ImportedIDs();
  ASSERT_EQ(imported.size(), 1u);
  ASSERT_TRUE(fWindow->CustomSearches()->Panel(imported.front()));
  EXPECT_EQ(fWindow->CustomSearches()->Panel(imported.front())->GetCaption(), "paths.txt");
  EXPECT_EQ(fWindow->ShownSearchType(), imported.front());
  EXPECT_TRUE(fWindow->GetSearchTypeEnabled(imported.front()));
  // The import command has returned by now, but the rows reach the view through the event loop, so
  // they are waited for.
  ASSERT_TRUE(Pump([&] { return fWindow->ShownView()->GetRootNodeCount() == 2; }));
  EXPECT_EQ(ResultNames(*fWindow, true), (std::vector<std::string>{"alpha.txt", "delta.txt"}));
  EXPECT_EQ(CheckedRows(fWindow->ShownView()), 2);
  EXPECT_EQ(fWindow->ResultView()->GetRootNodeCount(), 0u);
  EXPECT_TRUE(WindowOptions().GetCheckImportedPaths());

  // A file without a single path imports nothing, makes no search and leaves the check marks alone.
  WriteFile(Out() + "/none.txt", 0);
  // Calls the reader directly, past the file dialog. The result is the number of paths taken in, 0
  // here, and the search shown before stays in front with its two checked rows.
  EXPECT_EQ(fWindow->ResultCommands()->Export()->ReadPaths(Out() + "/none.txt", true), 0);
  EXPECT_TRUE(fWindow->ResultCommands()->Export()->ImportedIDs().empty());
  EXPECT_EQ(CheckedRows(fWindow->ShownView()), 2);

  // The same file again: a second search of its own, and the first keeps its rows.
  ASSERT_EQ(fWindow->ResultCommands()->Export()->ReadPaths(list, true), 2);
  const std::vector<TGUID> again = fWindow->ResultCommands()->Export()->ImportedIDs();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again.front(), imported.front());
  EXPECT_EQ(fWindow->ShownSearchType(), again.front());
  // The first search is no longer the one shown, so its rows are counted through its presenter's
  // summary instead of the visible view.
  TKivBaseSearchListPresenter* first = fWindow->CustomSearches()->Presenter(imported.front());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 2);
}

// Groups of a path list go to the duplicate list; with both lists holding rows the export offers
// the shown list alone or all lists.
TEST_F(ResultExport, WithTwoListsOfResultsTheExportOffersAllOfThem) {
  const std::string groups = Out() + "/groups.txt";
  {
    std::ofstream out(groups);
    // The line at the margin names the group and the indented paths are its members. Two members
    // are enough to tell the lists apart later: alpha and delta are in both lists, echo only in
    // the basic one.
    out << "alpha.txt\n   " << Root() << "/in/a/alpha.txt\n   " << Root() << "/in/b/delta.txt\n";
  }
  ASSERT_GT(fWindow->ResultCommands()->Export()->ReadPaths(groups, true), 0);
  ASSERT_TRUE(fWindow->IsDuplicatesSearchShown());
  // The basic list keeps its five rows beside the new group, which is what makes the export ask
  // which lists to save.
  EXPECT_EQ(fWindow->ResultView()->GetRootNodeCount(), 5u);
  // The duplicate list's context menu has the same Export submenu.
  auto* exports = fWindow->findChild<QMenu*>("ResultListExportMenu");
  ASSERT_TRUE(exports && fWindow->DuplicatesContextMenu());
  EXPECT_TRUE(fWindow->DuplicatesContextMenu()->actions().contains(exports->menuAction()));
  struct TCase {
    int Choice;
    bool HasBasicOnlyRow;
  };
  // Choice 0 saves the shown duplicate list, so echo.txt must be missing; choice 1 adds the basic
  // list and with it echo.txt. The file names carry the choice, giving lists0.csv and lists1.csv,
  // because the second export needs a name that does not exist yet.
  for (const TCase& c : {TCase{0, false}, TCase{1, true}}) {
    const std::string file = Out() + "/lists" + std::to_string(c.Choice) + ".csv";
    AnswerSave(file, false, c.Choice);
    Export("ExportSaveAsCsvAction", file);
    EXPECT_EQ(fChoices, (std::vector<std::string>{"Save the current result list only", "Save all result lists"}));
    const std::string text = ResultExportReadAll(file);
    EXPECT_NE(text.find("delta.txt"), std::string::npos) << text;
    EXPECT_EQ(text.find("echo.txt") != std::string::npos, c.HasBasicOnlyRow) << text;
  }
}

TEST_F(ResultExport, WithoutCheckedRowsTheSelectionIsOffered) {
  // No row may be checked here, since checked rows would take the place of the selection in the
  // dialog's second check box and its caption.
  Check({});
  Select({"bravo.txt", "echo.txt"});
  const std::string file = Out() + "/selected.csv";
  AnswerSave(file, true);
  Export("ExportSaveAsCsvAction", file);
  EXPECT_EQ(fAsked.CheckBoxCaption2, "Save only selected items");
  const std::string text = ResultExportReadAll(file);
  EXPECT_NE(text.find("bravo.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("echo.txt"), std::string::npos) << text;
  EXPECT_EQ(text.find("alpha.txt"), std::string::npos) << text;
}

TEST_F(ResultExport, TheMailOfTheCheckedRowsReachesTheServerAndBadSettingsLeadToThem) {
  smtptest::TSmtpTestServer server;
  server.Start(Out() + "/smtp", "plain");
  TGlobalSearchOptions& options = WindowOptions();
  Ref<ISmtpTransportSettings> smtp = options.GetMailTransportSettings();
  // The mail settings belong to the shared options, not to the window, so address, port and
  // transport are kept and put back at the end.
  const std::string savedAddress = smtp->GetServerAddress();
  const int savedPort = smtp->GetServerPort();
  const TEmailTransportType savedTransport = options.GetEmailTransportType();
  options.SetEmailTransportType(TEmailTransportType::ettSmtp);
  smtp->SetServerAddress("127.0.0.1");
  // The port is asked for after the server has been started and goes into the settings before the
  // command reads them.
  smtp->SetServerPort(server.Port());
  Ref<IMail> mail = options.GetMail();
  mail->SetMailFrom("search@example.com");
  mail->SetMailTo("ops@example.org");
  mail->SetSubject("Found");
  mail->SetFormat(TMailFormat::mfText);
  options.SetEmailCheckedItemsOnly(true);
  options.SetEmailExportAllLists(false);
  Check({"charlie.png", "echo.txt"});
  // No file is asked for by this command; the call is needed for the counter behind the mail
  // settings, which the second half of the test reads.
  AnswerSave({});

  Trigger("ExportEmailAction");
  ASSERT_TRUE(Pump([&] { return server.Received(); }));
  auto received = server.Mail();
  // The received mail is a multimap of named parts, so a key may occur more than once; the
  // recipient is read from its first entry.
  EXPECT_EQ(received.find("rcpt")->second, "ops@example.org");
  // The report is the body or, with the simple body, its attachment.
  std::string body;
  // Both places are decoded and joined, so the expectations below hold whichever of the two
  // carries the report.
  for (const char* key : {"body", "attachment"})
    for (auto [from, to] = received.equal_range(key); from != to; ++from) {
      std::string decoded;
      // The encoded data is the last field of the entry, after its final space. In an entry
      // without a space rfind gives npos, npos + 1 wraps to 0 and the whole entry is decoded.
      Base64Decode(from->second.substr(from->second.rfind(' ') + 1), decoded);
      body += decoded;
    }
  EXPECT_NE(body.find("charlie.png"), std::string::npos) << body;
  EXPECT_NE(body.find("echo.txt"), std::string::npos) << body;
  EXPECT_EQ(body.find("alpha.txt"), std::string::npos) << body;
  // Gives the window time to finish the first sending before the recorder is emptied, so that a
  // late message is not taken for one of the second attempt.
  Pump([] { return false; }, 300ms);

  // Without a server nothing is sent; the dialog's button leads to the mail settings.
  smtp->SetServerAddress("");
  fPresentation->Shown.clear();
  // Stands for the dialog's button that leads to the settings; the counter of 1 below shows that
  // it was followed once.
  fPresentation->Answer = mrRetry;
  Trigger("ExportEmailAction");
  EXPECT_TRUE(Shown("Invalid e-mail settings"));
  EXPECT_EQ(fMailSettingsShown, 1);
  // Asks for a second mail: the server has one from the first half of the test, and an attempt
  // without an address must not add to it.
  EXPECT_FALSE(server.Received(2));

  smtp->SetServerAddress(savedAddress);
  smtp->SetServerPort(savedPort);
  options.SetEmailTransportType(savedTransport);
  options.SetEmailCheckedItemsOnly(false);
}

TEST_F(ResultExport, QuickPrintPrintsTheListAndPageSetupSetsTheMargins) {
  AnswerSave({});
  Trigger("PageSetupAction");
  const TMediaSettings::TRect margins = WindowOptions().MediaSettings(TMediaType::cmPrinter)->GetPrintMargins();
  // The layout's 12 and 15 come back as 120 and 150: the stored margins count in tenths of the
  // layout's unit.
  EXPECT_EQ(margins.Left, 120);
  EXPECT_EQ(margins.Bottom, 150);

  // The commands print through this shared printer, so turning it into a PDF writer sends Quick
  // Print's pages to a file that can be read back, without a device. The output name has to be set
  // before the command runs.
  QPrinter& printer = TPrinterUtils::Printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  const std::string file = Out() + "/printed.pdf";
  printer.setOutputFileName(QString::fromStdString(file));
  Trigger("QuickPrintAction");
  // The file may exist before its content is written, so the wait asks for a size above zero as
  // well.
  ASSERT_TRUE(Pump([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0; }));
  const std::string text = ResultExportOutput("pdftotext -layout '" + file + "' -");
  for (const char* name : kNames) EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  // The shortcut sits on the print command with the longer name, not on Quick Print.
  EXPECT_EQ(fWindow->Action("VirtualStringTreePrintAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
}

TEST_F(ResultExport, TheFullReportOfTheSelectedRowsGoesToTheClipboard) {
  // Emptied first, so the wait further down cannot be met by text left over from another test.
  QApplication::clipboard()->clear();
  Select({"alpha.txt", "charlie.png"});
  // From the context menu's "Copy to clipboard".
  fWindow->ResultCommands()->ShowResultListPopup({}, [&](QMenu& pMenu) {
    auto* copy = fWindow->findChild<QMenu*>("CopyToClipboardMenu");
    EXPECT_TRUE(pMenu.actions().contains(copy->menuAction()));
    QAction* report = fWindow->Action("CopySelectedItemsAction");
    ASSERT_TRUE(copy && report);
    EXPECT_TRUE(copy->actions().contains(report));
    ASSERT_TRUE(report->isEnabled());
    report->trigger();
  });
  // The report is awaited through the event loop, not expected to be on the clipboard when
  // trigger() returns.
  ASSERT_TRUE(Pump([] { return QApplication::clipboard()->text().contains("charlie.png"); }));
  std::string text = QApplication::clipboard()->text().toStdString();
  EXPECT_NE(text.find("alpha.txt"), std::string::npos) << text;
  EXPECT_EQ(text.find("delta.txt"), std::string::npos) << text;

  // The ribbon's command takes the checked rows once there are any, else the selected ones.
  QApplication::clipboard()->clear();
  // alpha.txt and charlie.png are still selected while echo.txt is checked, so the missing
  // alpha.txt below proves that the check mark wins over the selection.
  Check({"echo.txt"});
  fWindow->UpdateActions();
  QAction* copy = fWindow->Action("CopyCheckedItemsAction");
  EXPECT_EQ(copy->text(), "&Copy checked items to Clipboard");
  Trigger("CopyCheckedItemsAction");
  ASSERT_TRUE(Pump([] { return QApplication::clipboard()->text().contains("echo.txt"); }));
  text = QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(text.find("alpha.txt"), std::string::npos) << text;
  // With the last mark gone the same action turns back to the selection; its caption follows at
  // the next UpdateActions.
  Check({});
  fWindow->UpdateActions();
  EXPECT_EQ(copy->text(), "&Copy selected items to Clipboard");
}

TEST_F(ResultExport, TheCommandsWaitForResultsAndTheImportForTheSearch) {
  fWindow->ClearResults();
  fWindow->UpdateActions();
  for (const char* name : {"SaveResultsAction", "ExportSaveAsCsvAction", "ExportPathsAction", "ExportEmailAction", "QuickPrintAction"})
    EXPECT_FALSE(fWindow->Action(name)->isEnabled()) << name;
  // Importing needs no rows, as it brings its own. The print command also stays enabled with an
  // empty list, unlike Quick Print above.
  EXPECT_TRUE(fWindow->Action("ImportPathsAction")->isEnabled());
  EXPECT_TRUE(fWindow->Action("VirtualStringTreePrintAction")->isEnabled());
}

// The date format chosen in the list's "Date format" menu is the one its rows and reports show.
TEST_F(ResultExport, TheDateFormatReachesTheListAndItsReports) {
  // The format is part of the shared options, so it is put back at the end.
  const TDateFormat saved = WindowOptions().GetDateTimeFormat();
  TVirtualStringTreeEx* view = fWindow->ResultView();
  PVirtualNode row = view->GetFirst();
  while (row && fWindow->ResultList()->GetCellText(row, 0) != "alpha.txt") row = view->GetNextSibling(row);
  ASSERT_TRUE(row);
  struct stat st {};
  ASSERT_EQ(::stat((Root() + "/in/a/alpha.txt").c_str(), &st), 0);
  // The expected time comes from the file system rather than from the list, with its nanoseconds,
  // so both sides are turned into text from the same moment.
  const TKivFileTime changed = TKivFileTime::FromUnixTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  // The position of a name is cast to TDateFormat in the loop below, so the entries must stay in
  // the order of that enumeration's first four values.
  const char* names[] = {"SetDateTimeFormatToDateAction", "SetDateTimeFormatToDateTimeShortAction",
                         "SetDateTimeFormatToDateTimeLongAction", "SetDateTimeFormatToDateTimeISOAction"};
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(names[format]);
    // Each entry shows the time now in its own format; the clock may pass an hour or a day meanwhile.
    auto nowSize = [format] { return QString::fromStdString(TKivFileTime::Now().ToString(static_cast<TDateFormat>(format))).size(); };
    // Measured before and again after the entry was refreshed; its length has to match one of the
    // two. For example, an hour going from 9 to 10 may make the text one character longer in
    // between.
    const auto before = nowSize();
    Trigger(names[format]);
    fWindow->UpdateActions();
    EXPECT_TRUE(fWindow->Action(names[format])->isChecked());
    const auto shown = fWindow->Action(names[format])->text().size();
    EXPECT_TRUE(shown == before || shown == nowSize()) << shown;
    // Column 2 is the date of change. It is compared as a whole, since the file's own time does
    // not move as the clock does.
    EXPECT_EQ(fWindow->ResultList()->GetCellText(row, 2), changed.ToString(static_cast<TDateFormat>(format)));
  }
  // The loop ended with the ISO entry, so the report is expected in that format.
  const std::string file = Out() + "/dates.csv";
  AnswerSave(file);
  Export("ExportSaveAsCsvAction", file);
  EXPECT_NE(ResultExportReadAll(file).find(changed.ToString(TDateFormat::dfDateTimeISO)), std::string::npos) << ResultExportReadAll(file);
  WindowOptions().SetDateTimeFormat(saved);
}

// The ribbon's application menu, Home and Tools tabs run these commands: each bound to the action
// of its name and shown.
TEST_F(ResultExport, TheRibbonRunsTheOutputCommands) {
  fWindow->show();
  ASSERT_TRUE(Pump([&] { return fWindow->isVisible(); }));
  TSearchWindowRibbon* installed = TSearchWindowRibbon::Of(*fWindow);
  ASSERT_TRUE(installed && installed->Ribbon());
  TKivRibbon& ribbon = *installed->Ribbon();
  installed->Update();
  for (const char* name : {"SaveResultsAction", "ExportSaveAsExcelAction", "ExportSaveAsTextAction", "ExportSaveAsCsvAction",
                           "ExportSaveAsHtmlAction", "ExportSaveAsPDFAction", "ExportEmailAction", "VirtualStringTreePrintAction",
                           "QuickPrintAction", "PageSetupAction", "PrintSetupAction", "ImportPathsAction", "ExportPathsAction",
                           "EmptyRecycleBinAction", "ChangeFileOwnerOfCheckedFilesAction", "CopyCheckedItemsAction",
                           "SetDateTimeFormatToDateAction",
                           "SetDateTimeFormatToDateTimeShortAction", "SetDateTimeFormatToDateTimeLongAction",
                           "SetDateTimeFormatToDateTimeISOAction"}) {
    // The markup knows a command by name and gives its ID; the ribbon finds the command by that
    // ID. Both steps must lead to the very action object the window holds under the same name, so
    // a click in the ribbon and a call by name run the same code.
    TRibbonMarkupElement element;
    ASSERT_TRUE(SearchRibbonMarkup().TryGetItemByName(name, element)) << name;
    TKivRibbonCommand* command = ribbon.Command(element.ID);
    ASSERT_TRUE(command) << name;
    EXPECT_EQ(command->Action, fWindow->Action(name)) << name;
    // Two null pointers would have passed the comparison above, so the action is also required to
    // exist.
    EXPECT_TRUE(command->Action) << name;
  }
  TRibbonMarkupElement csv;
  ASSERT_TRUE(SearchRibbonMarkup().TryGetItemByName("ExportSaveAsCsvAction", csv));
  EXPECT_TRUE(ribbon.IsCommandShown(csv.ID));
}

// Pictures of the output commands: the ribbon's application menu with its "Export" entry open,
// and the list's context menu with its "Export" submenu.
TEST_F(ResultExport, Pictures) {
  // The reason is a C string that is empty when pictures can be taken, so its first character
  // decides; otherwise the test is skipped with that reason as its message.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const QString dir = QString::fromUtf8(std::getenv("KIV_SCREENSHOT_DIR"));
  auto save = [&](const char* pName) {
    // Gives the menus time to be painted. The whole screen is grabbed because menus are windows of
    // their own and would be missing from a picture of the search window.
    test::Settle(500);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + pName));
  };
  fWindow->resize(1280, 720);
  fWindow->move(0, 0);
  fWindow->show();
  ASSERT_TRUE(Pump([&] { return fWindow->isVisible(); }));
  Check({"alpha.txt", "delta.txt"});
  Select({"delta.txt"});
  fWindow->UpdateActions();
  TSearchWindowRibbon* installed = TSearchWindowRibbon::Of(*fWindow);
  ASSERT_TRUE(installed && installed->Ribbon());
  QMenu* application = installed->Ribbon()->ApplicationMenu();
  ASSERT_TRUE(application);
  application->popup(fWindow->mapToGlobal(QPoint(0, 30)));
  ASSERT_TRUE(Pump([&] { return application->isVisible(); }));
  QMenu* exports = nullptr;
  // The submenu is found by its visible text, so the entry's caption must keep the word "Export".
  for (QAction* action : application->actions())
    if (action->menu() && action->text().contains("Export")) exports = action->menu();
  ASSERT_TRUE(exports);
  application->setActiveAction(exports->menuAction());
  // Placed by hand at the height of its entry, overlapping the menu's right edge by 4 pixels, to
  // look as it does when opened with the mouse.
  exports->popup(application->mapToGlobal(QPoint(application->width() - 4, application->actionGeometry(exports->menuAction()).top())));
  ASSERT_TRUE(Pump([&] { return exports->isVisible(); }));
  save("search-export-menu.png");
  exports->hide();
  application->hide();
  fWindow->ResultCommands()->ShowResultListPopup({}, [&](QMenu& pMenu) {
    // The menu is shown without blocking, so this callback can go on to open the submenu and take
    // the picture; both are hidden again before it returns.
    pMenu.popup(fWindow->ResultView()->viewport()->mapToGlobal(QPoint(200, 40)));
    Pump([&] { return pMenu.isVisible(); });
    QMenu* menu = fWindow->findChild<QMenu*>("ResultListExportMenu");
    ASSERT_TRUE(menu);
    pMenu.setActiveAction(menu->menuAction());
    menu->popup(pMenu.mapToGlobal(QPoint(pMenu.width() - 4, pMenu.actionGeometry(menu->menuAction()).top())));
    Pump([&] { return menu->isVisible(); });
    save("search-export-popup.png");
    menu->hide();
    pMenu.hide();
  });
  // An imported path list in a search of its own, below the others, its rows checked.
  const std::string list = Out() + "/imported paths.txt";
  {
    std::ofstream out(list);
    out << Root() << "/in/a/alpha.txt\n" << Root() << "/in/b/delta.txt\n";
  }
  // Set directly because ReadPaths is called here without the import dialog, whose check box would
  // otherwise supply this choice.
  WindowOptions().SetCheckImportedPaths(true);
  ASSERT_EQ(fWindow->ResultCommands()->Export()->ReadPaths(list, false), 2);
  save("search-imported-list.png");
}

} // namespace
