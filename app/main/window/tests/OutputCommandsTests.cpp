// The window's chart and output commands on a real scan of a small tree: the card and chart each
// switch shows, the options they set, zoom limits, report files written in every format (read
// back), the clipboard, printed pages, mails delivered to an SMTP server on loopback and the
// program started to open a saved file.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.SmtpServer.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.Base64.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "lib/io/Kiv.Net.Mail.Smtp.h"
#include "lib/core/Kiv.Process.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/sqlite/Kiv.Enumerators.SQLite.h"
#include "export/ui/Kiv.UI.PageSetupFrame.h"
#include "ui/core/Kiv.UI.Printers.h"
#include <QPrintDialog>
#include "export/ui/Kiv.UI.PrintPreview.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"
#include "app/main/window/Vastmere.UI.Main.ExportCommands.h"
#include "app/main/window/Vastmere.UI.Main.ScanCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/controls/Kiv.Shell.DriveList.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QMenu>
#include <QPageLayout>
#include <QMimeData>
#include <QPrinter>
#include <QSlider>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;
using O = TTreeMapAdditionalOption;

namespace {

std::string OutputReadFile(const std::filesystem::path& pPath) { return smtptest::ReadText(pPath); }

// A tool's standard output.
std::string OutputRunTool(const std::string& pTool, const std::vector<std::string>& pArguments) {
  // The tools run for real although SetUp replaces the process starter, since the tests depend on
  // what they print. The machine therefore needs pdftotext, pdfinfo, unzip, find and, for the
  // drive list, python3 with openpyxl.
  return TProcess::StartAndReturnOutput(pTool, pArguments);
}

// Takes the place of the program's message dialogs. Execute stores the dialog as one string,
// "Title: text", and returns at once, so no modal loop holds up the test. The title comes first,
// which lets a test check it with a search at position 0.
class TOutputRecordingPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  // Plays the user. While it is empty, Execute returns the dialog's default button; a test that
  // has set it goes back to that by assigning nullptr.
  std::function<TModalResult(TDialogContent&)> Answer;
  std::vector<std::string> Shown;
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text = pContent.Title + ": ";
    // The parts are joined without a separator, so a phrase that is spread over several parts is
    // still found as one piece.
    for (const TDialogTextPart& part : pContent.Text) text += part.Text;
    Shown.push_back(text);
    return Answer ? Answer(pContent) : pContent.DefaultButton;
  }
};

// Runs the main window on a small tree with its questions answered by hooks. A test sets the
// answers (fAnswerFile, fAnswerFilter, fExists, fIntegerAnswer, fDialogs->Answer), calls Trigger
// with the name of an action, then reads what the hooks recorded (fOffered, fPrompts, fPages,
// Started()) or the files below fOut. The hooks capture this, so TearDown has to take them out
// before the fixture goes.
class OutputCommands : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The writers the program registers at its start; the commands of a format appear with them.
    RegisterExportMasters();
    RegisterPrintExportMasters();
  }

  void SetUp() override {
    for (const char* dir : {"alpha", "beta", "gamma/inner"}) fTree.Dir(dir);
    // The tests count on this shape: five files (three of 100 bytes, one of 65536, one of 4096)
    // below three top folders. The top files list waits for 5 rows and the details list for 3, so
    // a file or folder added here changes those numbers too.
    for (int i = 0; i < 3; ++i) fTree.File("alpha/f" + std::to_string(i) + ".txt", 100);
    fTree.File("beta/big.bin", 64 * 1024);
    fTree.File("gamma/inner/note.txt", 4096);
    // The output folder lies beside the tree and not in it, so the files written there show up
    // neither in a rescan nor in a "find" over the tree. The process id in its name keeps test
    // programs that run at the same time apart.
    fOut = std::filesystem::path(fTree.Path()).parent_path() / ("out-" + std::to_string(::getpid()));
    std::filesystem::create_directories(fOut);
    // The options are one shared object that outlives the test, so values left by an earlier one
    // would still hold. Those the tests start from are set here, before the window is made.
    fOptions = TGlobalOptions::Instance();
    fOptions->WriteInteger("ActiveCard", 0);
    fOptions->SetViewType(TViewType::vt_Size);
    fOptions->SetOpenSavedFiles(false);
    fOptions->SetRestrictedMode(false);
    fDialogs = Make<TOutputRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fDialogs));
    TMainWindowOutputQuestions questions;
    questions.ChooseFile = [this](TKivSaveDialogProperties& p) {
      // The copy is taken before the answers are filled in, so fOffered holds what the program
      // proposed and not what the test chose. Cancelled dialogs are recorded as well.
      fOffered.push_back(p);
      // An empty file name plays the Cancel button: the properties stay as they were offered and
      // the command gets false.
      if (fAnswerFile.empty()) return false;
      p.FileName = (fOut / fAnswerFile).string();
      p.FileFilterSelected = fAnswerFilter;
      p.CheckState1 = fOpenAfterSaving;
      return true;
    };
    questions.FileExists = [this](const std::string& pFile) {
      // Normally the fixed answer in fExists comes back and no dialog appears. With fAskTheHelper
      // set, the program's own question runs, and it ends up in fDialogs, where it can be read and
      // answered.
      return fAskTheHelper ? TKivExportHelper::ShowAppendOverrideDialog(pFile) : fExists;
    };
    questions.QueryInteger = [this](const std::string&, const std::string& pPrompt, int64_t& pValue, int64_t pMin, int64_t pMax) {
      // The allowed range is written behind the prompt, as in "... [0,99]", so that a test can
      // check the limits together with the text. The hook does not apply the range itself; an
      // answer outside it reaches the program.
      fPrompts.push_back(pPrompt + " [" + std::to_string(pMin) + "," + std::to_string(pMax) + "]");
      pValue = fIntegerAnswer;
      return true;
    };
    questions.ShowOptionsPage = [this](int pPage) { fPages.push_back(pPage); };
    // Stands for a print dialog closed with OK. The print commands go straight on to the shared
    // printer, which PrintTo has pointed at a file.
    questions.PrintDialog = [] { return true; };
    TMainWindowOutput::SetQuestions(questions);
    // Saved files are opened from the export's worker thread.
    TProcess::SetStarter([this](const std::vector<std::string>& pArgv, bool, const std::string&) {
      // The lock is needed because this may run on a worker thread while the test polls Started()
      // on the main thread. Returning true reports a successful start, though no program is
      // launched.
      std::lock_guard lock(fStartedLock);
      fStarted.push_back(pArgv);
      return true;
    });

    // The window is made last, when the options and hooks it will use are in place. Creating it
    // with a path also starts the scan that the wait below is for.
    fForm = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    fForm->show();
    // Reports of the tree hold what it shows expanded: the scan's top folder is.
    auto* tree = fForm->findChild<TVirtualStringTreeEx*>("DirectoryTree");
    // Idle alone is not enough here. The commands need a current node whose size is known, and the
    // reports follow the expanded rows, so the tree must have its single top row and show it
    // expanded before a test may begin.
    ASSERT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*fForm);
      return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode() &&
             fForm->CurrentNode()->GetPlainValue(fOptions->GetViewMode()) > 0 && tree->model()->rowCount() == 1 &&
             tree->isExpanded(tree->model()->index(0, 0));
    }));
    fForm->UpdateActions();
  }

  void TearDown() override {
    // The window goes first because it can still call the hooks while it closes; they refer to
    // members of this fixture and are taken out right after it.
    fForm->close();
    fForm.reset();
    TMainWindowOutput::SetQuestions({});
    TProcess::SetStarter(nullptr);
    TDialog::SetPresentation(nullptr);
    // The printer is shared by the whole program, so a PDF output set by PrintTo would otherwise
    // carry over into the next test. Page size and orientation are not reset here; a test that
    // changes the orientation puts it back itself.
    TPrinterUtils::Printer().setOutputFormat(QPrinter::NativeFormat);
    std::error_code error;
    std::filesystem::remove_all(fOut, error);
  }

  // Runs a command the way a menu would. The action states are refreshed first, because they do
  // not follow a changed option by themselves, and the action must then be enabled and visible.
  // Afterwards the work queued for the main thread is run and the states are refreshed again. An
  // export may still be writing when this returns, so callers wait for its file. An unknown name
  // fails the test and gives nullptr.
  QAction* Trigger(const char* pName) {
    QAction* action = fForm->Action(pName);
    EXPECT_TRUE(action) << pName;
    if (!action) return nullptr;
    fForm->UpdateActions();
    EXPECT_TRUE(action->isEnabled()) << pName;
    EXPECT_TRUE(action->isVisible()) << pName;
    action->trigger();
    TMainThreadQueue::CheckSynchronize();
    fForm->UpdateActions();
    return action;
  }
  // The object name of the current page, such as "TreemapSheet". Unlike an index or a caption it
  // does not depend on the tab order or on the language.
  std::string Card() const {
    auto* pages = fForm->findChild<QTabWidget*>("PageControl");
    return pages->currentWidget()->objectName().toStdString();
  }
  bool FileDone(const std::string& pName) {
    std::error_code error;
    // For a missing file file_size returns the largest possible number and sets the error, so the
    // size test alone would pass; "!error" is what makes an absent file count as not done. The
    // wait ends after 30 seconds at the latest.
    return PumpUntil([&] { return std::filesystem::file_size(fOut / pName, error) > 0 && !error; }, 30s);
  }
  // A scan again after its options changed.
  void Rescan() {
    // Waits as SetUp does, but without asking for the expanded top row. A failed ASSERT leaves
    // just this helper, and the calling test goes on.
    fForm->RefreshAllScans();
    ASSERT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*fForm);
      return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode() &&
             fForm->CurrentNode()->GetPlainValue(fOptions->GetViewMode()) > 0;
    }));
    fForm->UpdateActions();
  }
  std::string Clipboard() const { return QApplication::clipboard()->text().toStdString(); }
  // Points the shared printer at a PDF file in the output folder. Nothing is printed yet: it has
  // to be called before the print command, and the fixed A4 size makes the layout independent of
  // the machine's default paper.
  void PrintTo(const std::string& pName) {
    QPrinter& printer = TPrinterUtils::Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString((fOut / pName).string()));
  }

  TFixtureTree fTree;
  std::filesystem::path fOut;
  Ref<TGlobalOptions> fOptions;
  Ref<TOutputRecordingPresentation> fDialogs;
  std::unique_ptr<TMainForm> fForm;
  std::string fAnswerFile;
  TFileFilter fAnswerFilter = TFileFilter::ffAllFiles;
  bool fOpenAfterSaving = false;
  TFileExistsUserSelection fExists = TFileExistsUserSelection::Overwrite;
  // The program's own question about an existing file instead of fExists.
  bool fAskTheHelper = false;
  int64_t fIntegerAnswer = 0;
  std::vector<TKivSaveDialogProperties> fOffered;
  std::vector<std::string> fPrompts;
  std::vector<int> fPages;
  // Hands out a copy made under the lock, so the caller can look through it while a worker thread
  // adds another start.
  std::vector<std::vector<std::string>> Started() {
    std::lock_guard lock(fStartedLock);
    return fStarted;
  }
  std::mutex fStartedLock;
  std::vector<std::vector<std::string>> fStarted;
};

// ---- Exports --------------------------------------------------------------------------------

TEST_F(OutputCommands, EveryReportCommandWritesItsFormat) {
  // What each format's file says, read back the way its readers would.
  auto text = [](const std::string& pPath) { return OutputReadFile(pPath); };
  // The file goes through a real HTML reader, so a folder name counts when it is part of the
  // visible text and not when it merely stands inside a tag.
  auto html = [](const std::string& pPath) {
    QTextDocument document;
    document.setHtml(QString::fromStdString(OutputReadFile(pPath)));
    return document.toPlainText().toStdString();
  };
  // "-layout" keeps the columns of the page together, and the last "-" sends the text to the
  // standard output, from where OutputRunTool returns it.
  auto pdf = [](const std::string& pPath) { return OutputRunTool("pdftotext", {"-layout", pPath, "-"}); };
  // An Excel file is a zip archive. "-p" prints the matching members one after the other, and
  // unzip's "*" also matches across slashes, so xl/worksheets/sheet1.xml is included. It does not
  // matter whether a name is stored in a sheet or in the shared strings.
  auto xlsx = [](const std::string& pPath) { return OutputRunTool("unzip", {"-p", pPath, "xl/*.xml"}); };
  // Opens the file read-only, so that a missing one is not created by the check itself. The table
  // names are put in front of the raw bytes; the file names looked for are found in those bytes,
  // as SQLite stores text uncompressed.
  auto sqlite = [](const std::string& pPath) {
    sqlite3* db = nullptr;
    std::string tables;
    if (sqlite3_open_v2(pPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
      sqlite3_exec(db, "SELECT name FROM sqlite_master WHERE type='table'",
                   [](void* pOut, int, char** pValues, char**) {
                     *static_cast<std::string*>(pOut) += std::string(pValues[0] ? pValues[0] : "") + " ";
                     // Zero tells sqlite3_exec to go on with the next row; any other value would
                     // end the query after the first table.
                     return 0;
                   },
                   &tables, nullptr);
    // Closed whether or not opening worked: sqlite3_open_v2 normally hands back a handle even when
    // it fails, and closing a null one does nothing.
    sqlite3_close(db);
    return tables + OutputReadFile(pPath);
  };
  // One round of the loop below: Action is triggered, File and Filter are what the user answers in
  // the save dialog, Read turns the written file into text, and each string in Expected must occur
  // in it.
  struct TCase {
    const char* Action;
    const char* File;
    TFileFilter Filter;
    TFileFilters Offered; // the types offered, or none for all the reports
    std::function<std::string(const std::string&)> Read;
    std::vector<std::string> Expected;
  } cases[] = {
      {"ExportSaveAsTextAction", "r.txt", TFileFilter::ffText, {TFileFilter::ffText}, text, {"alpha", "beta", "gamma"}},
      {"ExportSaveAsCsvAction", "r.csv", TFileFilter::ffCsv, {TFileFilter::ffCsv}, text, {"alpha", "beta", "gamma"}},
      {"ExportSaveAsHtmlAction", "r.html", TFileFilter::ffHtml, {TFileFilter::ffHtml}, html, {"alpha", "beta", "gamma"}},
      {"ExportExcelAction", "r.xlsx", TFileFilter::ffExcelSave, {TFileFilter::ffExcelSave}, xlsx, {"alpha", "beta"}},
      {"ExportSavePdfAction", "r.pdf", TFileFilter::ffPdf, {TFileFilter::ffPdf}, pdf, {"alpha", "beta", "gamma"}},
      {"SaveXMLAction", "scan.sqlite", TFileFilter::ffSQLite,
       {TFileFilter::ffXml, TFileFilter::ffxmlZippedSave, TFileFilter::ffSQLite, TFileFilter::ffNcduScan}, sqlite,
       {"big.bin", "note.txt"}},
      // The general command: the type follows the name the user typed.
      {"ExportSaveAsAction", "any.csv", TFileFilter::ffAllFiles, {}, text, {"alpha", "beta"}},
  };
  for (const TCase& c : cases) {
    // Cleared in each round, so that the size of 1 checked below means that this very command
    // asked once.
    fOffered.clear();
    fAnswerFile = c.File;
    fAnswerFilter = c.Filter;
    Trigger(c.Action);
    ASSERT_EQ(fOffered.size(), 1u) << c.Action;
    // The general command offers many types and its row lists none; two of them, PDF and CSV, are
    // checked as a sample. The other rows must offer exactly their own set.
    if (!c.Offered.IsEmpty())
      EXPECT_EQ(fOffered[0].FileFilters, c.Offered) << c.Action;
    else
      EXPECT_TRUE(fOffered[0].FileFilters.Contains(TFileFilter::ffPdf) && fOffered[0].FileFilters.Contains(TFileFilter::ffCsv))
          << c.Action;
    ASSERT_TRUE(FileDone(c.File)) << c.Action;
    const std::string content = c.Read((fOut / c.File).string());
    for (const std::string& e : c.Expected) EXPECT_NE(content.find(e), std::string::npos) << c.Action << " lacks " << e << "\n" << content;
  }
  // The details list exports its own rows.
  fAnswerFile = "list.csv";
  fAnswerFilter = TFileFilter::ffCsv;
  Trigger("SaveListCsvAction");
  ASSERT_TRUE(FileDone("list.csv"));
  const std::string list = OutputReadFile((fOut / "list.csv").string());
  for (const char* e : {"alpha", "beta", "gamma"}) EXPECT_NE(list.find(e), std::string::npos) << e;
  EXPECT_EQ(fForm->Action("SaveListDefaultAction")->text().toStdString(), "Export Details");
}

// A report written to a file that exists: appended, replaced or kept as the user answers; an
// appended HTML report stays one document.
TEST_F(OutputCommands, AReportToAnExistingFileIsAppendedToReplacedOrKept) {
  // Counts how often a word occurs, ignoring the case of the text. The word itself is not
  // converted, so it has to be passed in lower case. The cast to unsigned char is required because
  // tolower is undefined for negative values, which bytes of UTF-8 text can be.
  auto count = [](std::string pText, const std::string& pWhat) {
    for (char& c : pText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t n = 0;
    for (size_t at = pText.find(pWhat); at != std::string::npos; at = pText.find(pWhat, at + 1)) ++n;
    return n;
  };
  struct TCase {
    const char* Action;
    const char* File;
    TFileFilter Filter;
  } cases[] = {{"ExportSaveAsTextAction", "e.txt", TFileFilter::ffText},
               {"ExportSaveAsCsvAction", "e.csv", TFileFilter::ffCsv},
               {"ExportSaveAsHtmlAction", "e.html", TFileFilter::ffHtml}};
  for (const TCase& c : cases) {
    const std::filesystem::path file = fOut / c.File;
    fAnswerFile = c.File;
    fAnswerFilter = c.Filter;
    // Exports once with the given answer and waits until the file has changed. The time stamp
    // taken beforehand is compared, because a file that exists already would satisfy a test for
    // its size at once; for a missing file the default time is used instead. After Abort it
    // returns directly, as there is no new file to wait for.
    auto exportAs = [&](TFileExistsUserSelection pAnswer) {
      std::error_code error;
      const auto before = std::filesystem::exists(file) ? std::filesystem::last_write_time(file, error) : std::filesystem::file_time_type();
      fExists = pAnswer;
      Trigger(c.Action);
      if (pAnswer == TFileExistsUserSelection::Abort) return;
      EXPECT_TRUE(PumpUntil([&] {
        return std::filesystem::exists(file, error) && std::filesystem::last_write_time(file, error) != before &&
               std::filesystem::file_size(file, error) > 0;
      }, 30s)) << c.File;
      // The writer renames its temporary over the target when it is done.
      PumpUntil([] { return false; }, 200ms);
    };
    std::error_code error;
    // The first report must start without a file, so that "once" holds exactly one report to
    // compare the later ones with.
    std::filesystem::remove(file, error);
    exportAs(TFileExistsUserSelection::Overwrite);
    const std::string once = OutputReadFile(file);
    // Measured and not assumed, since a format may name a folder more than once in a report.
    // Appending must then double the number exactly: 1 becomes 2, or 2 becomes 4.
    const size_t mentions = count(once, "gamma");
    ASSERT_GE(mentions, 1u) << c.File << "\n" << once;
    exportAs(TFileExistsUserSelection::Append);
    const std::string twice = OutputReadFile(file);
    EXPECT_EQ(count(twice, "gamma"), 2 * mentions) << c.File << "\n" << twice;
    // Compares the first half only, because appending may change the end of the first report, as
    // with the closing tags of HTML. Of 1000 characters the first 500 must be the same in both.
    EXPECT_EQ(twice.substr(0, once.size() / 2), once.substr(0, once.size() / 2)) << c.File;
    if (c.Filter == TFileFilter::ffHtml) {
      EXPECT_EQ(count(twice, "<html"), 1u) << twice;
      EXPECT_EQ(count(twice, "</html>"), 1u) << twice;
      EXPECT_EQ(count(twice, "<head"), 1u) << twice;
      // Cuts out what the file ends with. The last 16 characters, or fewer in a shorter file, are
      // put in lower case, everything before "</html>" is dropped and trailing blanks are removed:
      // "</body></html>" and a line break come to 15 characters and leave "</html>". Anything that
      // follows the closing tag makes the comparison fail.
      std::string tail = twice.substr(twice.size() - std::min<size_t>(twice.size(), 16));
      for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      tail = tail.substr(tail.find("</html>") == std::string::npos ? 0 : tail.find("</html>"));
      while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
      EXPECT_EQ(tail, "</html>");
      EXPECT_EQ(count(twice, "<body"), 1u) << twice;
      EXPECT_EQ(count(twice, "</body>"), 1u) << twice;
    }
    exportAs(TFileExistsUserSelection::Abort);
    EXPECT_EQ(OutputReadFile(file), twice) << c.File;
    // Replacing must drop both reports the file holds by now, so the number of mentions falls back
    // from twice the value to that of one report.
    exportAs(TFileExistsUserSelection::Overwrite);
    EXPECT_EQ(count(OutputReadFile(file), "gamma"), mentions) << c.File;
  }
}

// A remembered "Append" never replaces a file that takes no second report: the user is asked, and
// the file stays until "Replace" is chosen. An ncdu scan file is never appended to, and the user
// is told why it was left.
TEST_F(OutputCommands, ARememberedAppendAsksBeforeADocumentOrScanFileIsReplaced) {
  // The list belongs to TDialog and not to the window, so the one in use is kept here and put back
  // at the end of the test.
  Ref<IDoNotAskAgainList> before = TDialog::GetDoNotAskAgainList();
  auto remembered = Make<TDoNotAskAgainList>();
  // An entry pairs the id of a question with the button remembered for it. The id has to be the
  // one the question about existing files goes by, or there would be no remembered answer to deal
  // with.
  remembered->AddOrSetValue("{A0B9CDBA-11F4-42EE-85B5-A22C0A3F1085}", 100); // "Append", for good
  TDialog::SetDoNotAskAgainList(Ref<IDoNotAskAgainList>(remembered.Get()));
  // From here on the question comes from the program's helper and not from fExists, so the
  // remembered answer has a part in it.
  fAskTheHelper = true;
  // "keep.json" is saved with the SQLite filter still selected: the extension typed decides the
  // format, which is how the third row gets an ncdu scan file.
  struct TCase {
    const char* Action;
    const char* File;
    TFileFilter Filter;
  } cases[] = {{"ExportSavePdfAction", "keep.pdf", TFileFilter::ffPdf},
               {"SaveXMLAction", "keep.sqlite", TFileFilter::ffSQLite},
               {"SaveXMLAction", "keep.json", TFileFilter::ffSQLite}};
  for (const TCase& c : cases) {
    const std::filesystem::path file = fOut / c.File;
    { std::ofstream(file, std::ios::binary) << "old content"; }
    fAnswerFile = c.File;
    fAnswerFilter = c.Filter;
    fDialogs->Shown.clear();
    // Two passes over the same file: first the question is cancelled and the old content must
    // survive, then it is answered with "Replace" and the content must change.
    fDialogs->Answer = [](TDialogContent&) { return mrCancel; };
    Trigger(c.Action);
    // The condition can't become true, so PumpUntil handles events for the whole 300 ms. That
    // gives an export that should not happen the time to show itself before the file is checked.
    PumpUntil([] { return false; }, 300ms);
    ASSERT_EQ(fDialogs->Shown.size(), 1u) << c.File << ::testing::PrintToString(fDialogs->Shown);
    // Searching backwards from position 0 finds the text only at the very start, so a result of 0
    // means "begins with". The recorded string starts with the dialog's title.
    EXPECT_EQ(fDialogs->Shown[0].rfind("Overwrite the existing file?", 0), 0u) << fDialogs->Shown[0];
    EXPECT_EQ(OutputReadFile(file), "old content") << c.File;
    fDialogs->Answer = [](TDialogContent&) { return TModalResult(101); }; // "Replace"
    Trigger(c.Action);
    // The content must differ and be longer than 20 bytes; "old content" has 11, so the file being
    // complete enough to read is not mistaken for the old one.
    EXPECT_TRUE(
        PumpUntil([&] { return OutputReadFile(file) != "old content" && std::filesystem::file_size(file) > 20; }, 30s))
        << c.File;
  }
  // Told to append to an ncdu file, the command keeps it and says why.
  fAskTheHelper = false;
  fExists = TFileExistsUserSelection::Append;
  const std::filesystem::path ncdu = fOut / "keep.json";
  const std::string written = OutputReadFile(ncdu);
  fDialogs->Shown.clear();
  fDialogs->Answer = nullptr;
  Trigger("SaveXMLAction");
  PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(OutputReadFile(ncdu), written);
  ASSERT_EQ(fDialogs->Shown.size(), 1u) << ::testing::PrintToString(fDialogs->Shown);
  EXPECT_NE(fDialogs->Shown[0].find("was left as it was"), std::string::npos) << fDialogs->Shown[0];
  TDialog::SetDoNotAskAgainList(before);
}

// "Save list" of the top-files card writes the full path of every file the list holds, one a line.
TEST_F(OutputCommands, TheTopFilesListSavesAsAPathListOfItsFiles) {
  auto* pages = fForm->findChild<QTabWidget*>("PageControl");
  auto* list = fForm->findChild<TVirtualStringTreeEx*>("TopFilesList");
  ASSERT_TRUE(pages && list);
  pages->setCurrentWidget(fForm->findChild<QWidget*>("TopFilesSheet"));
  // The card must be the current one for the command to mean this list. The five rows are the
  // files of the fixture: three in alpha, one in beta and one in gamma/inner.
  ASSERT_TRUE(PumpUntil([&] { return list->GetRootNodeCount() == 5; })) << list->GetRootNodeCount();
  fAnswerFile = "paths.txt";
  fAnswerFilter = TFileFilter::ffText;
  Trigger("SaveListPathListAction");
  ASSERT_EQ(fOffered.size(), 1u);
  EXPECT_EQ(fOffered[0].FileFilters, TFileFilters{TFileFilter::ffText});
  ASSERT_TRUE(FileDone("paths.txt"));
  PumpUntil([] { return false; }, 200ms);
  // Makes two lists comparable whatever their order: "find" lists files as it meets them in the
  // folders, the window in an order of its own. Empty lines are dropped, duplicates stay, so a
  // path written twice would be noticed.
  auto sortedLines = [](const std::string& pText) {
    std::vector<std::string> lines;
    std::istringstream in(pText);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::string written = OutputReadFile(fOut / "paths.txt");
  EXPECT_EQ(sortedLines(written), sortedLines(OutputRunTool("find", {fTree.Path(), "-type", "f"}))) << written;
  // Looked for in the text as written, because sortedLines removes carriage returns before it
  // compares.
  EXPECT_EQ(written.find('\r'), std::string::npos);
}

// A scan saved from the window opens again from it in each format the open dialog offers. The
// name keeps the extension typed, whatever type the dialog had selected.
TEST_F(OutputCommands, CustomizeExportOpensTheLastReportsMediumAndTheNextReportFollowsIt) {
  Ref<TMediaSettings> csv = fOptions->GetMedia()->GetItem(TMediaType::cmCSV);
  // A copy by value, as "csv" refers to the live settings that the dialog is about to change.
  // Assigning the copy at the end of the test restores them.
  const TMediaSettings saved(*csv);
  // Takes over the hooks of the fixture and changes a single one, so the save dialog is still
  // answered from fAnswerFile.
  TMainWindowOutputQuestions questions = TMainWindowOutput::Questions();
  questions.ShowOptionsPage = nullptr; // the window's own: the options dialog on the medium's page
  TMainWindowOutput::SetQuestions(questions);
  fAnswerFile = "before.csv";
  fAnswerFilter = TFileFilter::ffCsv;
  // This export has two uses: it gives the text to compare with later, and it makes CSV the kind
  // of the last report, which is the page "Customize" has to open.
  Trigger("ExportSaveAsCsvAction");
  ASSERT_TRUE(FileDone("before.csv"));
  // By default the report holds what the tree shows expanded: the top folder's children only.
  const std::string before = OutputReadFile(fOut / "before.csv");
  ASSERT_NE(before.find("gamma"), std::string::npos) << before;
  ASSERT_EQ(before.find("inner"), std::string::npos) << before;

  std::string title;
  int separators = 0;
  // The driver must exist before the command is triggered, because Trigger does not return until
  // the options dialog is closed. The function runs inside the dialog's own loop, reads and
  // changes the page and clicks OK; Done() tells afterwards that it ran.
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    auto* options = dynamic_cast<TOptionDlg*>(pDialog);
    ASSERT_NE(options, nullptr);
    title = options->PageControl()->currentWidget()->objectName().toStdString();
    QWidget* page = kiv::testing::Find<QWidget>(pDialog, "ExportCsvFrame");
    auto* separator = kiv::testing::Find<TListSeparatorCombobox>(page, "ListSeparatorTxtComboBox");
    separators = separator->ItemCount();
    separator->SetItemIndex(separator->GetIndexOfTypedItem(TListSeparatorType::lsPipe));
    // Two levels take the report down to gamma/inner/, which the first report did not contain.
    // Finding that path later proves that the depth was used as well as the separator.
    kiv::testing::Find<QDoubleSpinBox>(page, "RecursionLevelSpinEdit")->setValue(2);
    kiv::testing::Find<QAbstractButton>(page, "RecursionLevelRadioButton")->click();
    options->OKBtn()->click();
  });
  Trigger("CustomizeExportAction");
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(title, "ExportCsvSheet");
  EXPECT_EQ(separators, 6);
  // The dialog saves into the same CSV settings object, so the reference taken before it opened
  // sees the new separator.
  EXPECT_EQ(csv->GetListSeparatorEnum(), TListSeparatorType::lsPipe);

  fAnswerFile = "after.csv";
  Trigger("ExportSaveAsCsvAction");
  ASSERT_TRUE(FileDone("after.csv"));
  const std::string after = OutputReadFile(fOut / "after.csv");
  // The first report must not have the pipe in its header and the second one must, so the
  // difference can only come from what was set in the dialog.
  EXPECT_EQ(before.find("Path|Size"), std::string::npos) << before;
  EXPECT_NE(after.find("Path|Size|Allocated"), std::string::npos) << after;
  EXPECT_NE(after.find("\"" + fTree.Path() + "/gamma/inner/\"|"), std::string::npos) << after;
  csv->Assign(saved);
}

// A scan asked for becomes current once the tree lists it, which may take a while; a saved scan
// opened meanwhile is the later request, and the window must not go back to the scan.
TEST_F(OutputCommands, ASavedScanOpenedWhileAScanWaitsToBeListedStaysCurrent) {
  fAnswerFile = "kept.xml";
  fAnswerFilter = TFileFilter::ffSQLite;
  Trigger("SaveXMLAction");
  ASSERT_TRUE(FileDone("kept.xml"));
  const std::string file = (fOut / "kept.xml").string();
  TScanCommandPrompts prompts;
  prompts.OpenFiles = [file](const TOpenFileRequest&, std::vector<std::string>& pFiles) {
    pFiles = {file};
    return true;
  };
  SetScanCommandPrompts(prompts);
  // The roots open by now. A root counts as new if its object is not among these, which also works
  // when two scans have the same path.
  std::vector<Ref<IHierarchicalRoot>> before = RootsOf(*fForm);
  const std::string scanned = fTree.Path() + "/alpha";
  // The order matters: the scan is requested first and the saved file is opened directly after it,
  // with no events handled by the test in between, so the scan is still waiting to be listed when
  // the later request arrives.
  fForm->ScanPaths({scanned});
  fForm->Action("LoadXMLAction")->trigger();
  Ref<IHierarchicalRoot> loaded;
  // Both requests add a root. The one wanted is new, does not lie below alpha, is idle and has its
  // data. The wait ends when this root is also the current one.
  ASSERT_TRUE(PumpUntil([&] {
    for (const Ref<IHierarchicalRoot>& r : RootsOf(*fForm))
      if (std::none_of(before.begin(), before.end(), [&](const Ref<IHierarchicalRoot>& b) { return b.Get() == r.Get(); }) &&
          r->GetPath().rfind(scanned, 0) != 0 && Idle(r) && r->GetHierarchicalObject())
        loaded = r;
    return loaded && fForm->CurrentRoot().Get() == loaded.Get();
  }, 30s));
  // Two ticks of the window's timer, which shows a scan asked for once it is listed.
  PumpUntil([] { return false; }, 2s);
  EXPECT_EQ(fForm->CurrentRoot().Get(), loaded.Get());
  SetScanCommandPrompts({});
}

TEST_F(OutputCommands, ASavedScanOpensAgainInEachOfferedFormat) {
  const TShellColumnId size = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  Ref<IHierarchicalRoot> live = fForm->CurrentRoot();
  // The size of the live scan is what each format has to bring back after saving and loading.
  const int64_t total = live->GetHierarchicalObject()->GetPlainValue(size);
  std::vector<TOpenFileRequest> requests;
  // The saved SQLite scan is read by its source, as the program registers it at its start.
  struct TSources {
    // Initialised before the constructor body runs, so it holds the sources as they were before
    // SQLite was added. The destructor puts them back, also when a failed ASSERT leaves the test
    // early.
    std::vector<THierarchicalEnumeratorClass> Saved = THierarchicalEnumeratorFactory::GetRegisteredEnumerators();
    TSources() { TSQLiteEnumerator::Register(); }
    ~TSources() {
      THierarchicalEnumeratorFactory::UnregisterAll();
      for (const THierarchicalEnumeratorClass& c : Saved) THierarchicalEnumeratorFactory::RegisterEnumerator(c, false);
    }
  } sources;
  // The four names are saved with the same filter, SQLite, so the format can only come from the
  // extension. Start is the mark the format begins with, for instance "PK" for a zip archive.
  struct TCase {
    const char* Name;
    const char* Start; // the file's first bytes
  } cases[] = {{"again.xml", "<?xml"},
               {"again.xml.zip", "PK"},
               {"again.json", "[1,2,{\"progname\":"},
               {"again.sqlite", "SQLite format 3"}};
  for (const TCase& c : cases) {
    fAnswerFile = c.Name;
    fAnswerFilter = TFileFilter::ffSQLite;
    Trigger("SaveXMLAction");
    ASSERT_TRUE(FileDone(c.Name)) << c.Name;
    // With the SQLite type selected in the dialog, the typed name must not get a second extension:
    // "again.xml" may not turn into "again.xml.sqlite".
    EXPECT_FALSE(std::filesystem::exists(fOut / (std::string(c.Name) + ".sqlite"))) << c.Name;
    EXPECT_EQ(OutputReadFile(fOut / c.Name).rfind(c.Start, 0), 0u) << c.Name;
    const std::string file = (fOut / c.Name).string();
    TScanCommandPrompts prompts;
    // The file name is captured by value, because the hook is kept outside this function's scope
    // until it is reset. The requests are collected over all rounds and checked after the loop.
    prompts.OpenFiles = [&requests, file](const TOpenFileRequest& pRequest, std::vector<std::string>& pFiles) {
      requests.push_back(pRequest);
      pFiles = {file};
      return true;
    };
    SetScanCommandPrompts(prompts);
    // Taken anew in each round, so scans loaded by earlier rounds count as known and are not
    // mistaken for the one just opened.
    std::vector<Ref<IHierarchicalRoot>> before = RootsOf(*fForm);
    fForm->Action("LoadXMLAction")->trigger();
    Ref<IHierarchicalRoot> loaded;
    ASSERT_TRUE(PumpUntil([&] {
      for (const Ref<IHierarchicalRoot>& r : RootsOf(*fForm))
        if (std::none_of(before.begin(), before.end(), [&](const Ref<IHierarchicalRoot>& b) { return b.Get() == r.Get(); }) &&
            Idle(r) && r->GetHierarchicalObject())
          loaded = r;
      return loaded.Get() != nullptr;
    }, 30s)) << c.Name << ::testing::PrintToString(fDialogs->Shown);
    EXPECT_EQ(loaded->GetHierarchicalObject()->GetPlainValue(size), total) << c.Name;
    // Being loaded and being shown are two steps: the root has its data first and becomes the
    // current one later, hence a second wait.
    EXPECT_TRUE(PumpUntil([&] { return fForm->CurrentRoot().Get() == loaded.Get(); }, 10s)) << c.Name;
    EXPECT_TRUE(fForm->DirectoryTreePresenter()->GetStateInView(loaded->GetHierarchicalObject(), TViewState::vsVisible))
        << c.Name;
    SetScanCommandPrompts({});
  }
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Selected, TFileFilter::ffXmlZippedOpen);
  EXPECT_TRUE(requests[0].Filters.Contains(TFileFilter::ffXmlZippedOpen));
  EXPECT_TRUE(requests[0].Filters.Contains(TFileFilter::ffNcduScan));
  EXPECT_EQ(TFileFilterUtils::GetFilterString(TFileFilters{TFileFilter::ffNcduScan}, true), "ncdu/gdu scan (*.json)|*.json");
  EXPECT_TRUE(requests[0].Filters.Contains(TFileFilter::ffSQLite));
}

TEST_F(OutputCommands, CancellingWritesNothingAndOpeningAfterSavingStartsTheFilesProgram) {
  fAnswerFile.clear();
  Trigger("ExportSaveAsCsvAction");
  PumpUntil([] { return false; }, 200ms);
  // The whole folder is checked and not just the file name, so a temporary file left behind would
  // be seen too. This works because the folder is new for each test.
  EXPECT_TRUE(std::filesystem::is_empty(fOut));

  fAnswerFile = "open.txt";
  fAnswerFilter = TFileFilter::ffText;
  fOpenAfterSaving = true;
  Trigger("ExportSaveAsTextAction");
  ASSERT_TRUE(FileDone("open.txt"));
  // The file can be there before the program for it is started, as the start comes from the
  // export's worker. It needs a wait of its own.
  ASSERT_TRUE(PumpUntil([&] { return !Started().empty(); }, 10s));
  EXPECT_EQ(Started()[0], (std::vector<std::string>{"xdg-open", (fOut / "open.txt").string()}));
  // The box ticked in the save dialog is kept as an option for the next time; SetUp had switched
  // it off. The type of the report is remembered in the same way.
  EXPECT_TRUE(fOptions->GetOpenSavedFiles());
  EXPECT_EQ(fOptions->GetLastReportType(), TFileFilter::ffText);
}

TEST_F(OutputCommands, RestrictedModeDisablesReportsAndItsLevelHidesBranchCopies) {
  fOptions->SetRestrictedMode(true);
  // Changing the option does not touch the actions by itself; they get their new state when they
  // are updated.
  fForm->UpdateActions();
  for (const char* name : {"ExportSaveAsAction", "ExportSaveAsTextAction", "ExportExcelAction", "SaveXMLAction",
                           "ExportClipboardAction", "ExportEmailAction", "CustomizeExportAction", "CopyListOfFilesAction"})
    EXPECT_FALSE(fForm->Action(name)->isEnabled()) << name;
  // Restricted mode brings the Restricted level, which allows no exports: the branch copy goes.
  EXPECT_FALSE(fForm->Action("CopyBranchDataAction")->isVisible());
  fOptions->SetRestrictedMode(false);
  fForm->UpdateActions();
  EXPECT_TRUE(fForm->Action("ExportSaveAsAction")->isEnabled());
  EXPECT_TRUE(fForm->Action("CopyBranchDataAction")->isVisible());
  EXPECT_TRUE(fForm->Action("CopyBranchDataAction")->isEnabled());
}

// ---- Clipboard ------------------------------------------------------------------------------

TEST_F(OutputCommands, ClipboardCommandsCopyTheReportTheFilesAndTheChart) {
  // Emptied before each copy, so that what is found afterwards was put there by the command just
  // triggered and is not left from the one before.
  QApplication::clipboard()->clear();
  Trigger("ExportClipboardAction");
  // The report may reach the clipboard after the command has returned, so the text is polled until
  // a folder name turns up.
  ASSERT_TRUE(PumpUntil([&] { return Clipboard().find("beta") != std::string::npos; }, 20s)) << Clipboard();
  EXPECT_NE(Clipboard().find("alpha"), std::string::npos);
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasHtml());

  QApplication::clipboard()->clear();
  Trigger("CopyListOfFilesAction");
  ASSERT_TRUE(PumpUntil([&] { return Clipboard().find("big.bin") != std::string::npos; }, 20s)) << Clipboard();
  for (const char* file : {"f0.txt", "f2.txt", "note.txt"}) EXPECT_NE(Clipboard().find(file), std::string::npos) << file;

  QApplication::clipboard()->clear();
  Trigger("ShowTreeMapAction");
  auto* treemap = fForm->findChild<TTreemapChart*>("Treemap");
  // The chart is copied from its drawn picture, so the test waits until the treemap has a buffer
  // before it asks for the copy.
  ASSERT_TRUE(PumpUntil([&] { return treemap->DoubleBuffer() != nullptr; }, 20s));
  Trigger("CopyChartAction");
  ASSERT_TRUE(PumpUntil([] { return !QApplication::clipboard()->image().isNull(); }, 20s));
}

TEST_F(OutputCommands, CopyPathGivesOneLinePerSelectedRowWithoutABreakAtTheEnd) {
  auto* details = fForm->findChild<TVirtualStringTreeEx*>("DetailsList");
  ASSERT_TRUE(PumpUntil([&] { return details->model()->rowCount() == 3; }, 10s));
  // The command takes its rows from the list that has the focus, which the last part of this test
  // uses the other way round.
  details->setFocus();
  details->selectAll();
  QApplication::clipboard()->clear();
  Trigger("CopyPathAction");
  std::string text = Clipboard();
  std::vector<std::string> lines;
  // Splits at each CR LF and keeps an empty last piece: "a\r\nb" gives two lines, "a\r\nb\r\n"
  // three. A break at the end would therefore show as a fourth line in the count below.
  for (size_t at = 0; at != std::string::npos;) {
    size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : end + 2;
  }
  ASSERT_EQ(lines.size(), 3u) << text;
  for (const char* name : {"alpha", "beta", "gamma"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), fTree.Path() + "/" + name + "/"), lines.end()) << name << "\n" << text;
  EXPECT_NE(text.substr(text.size() - 1), "\n");

  // Anything but a tree or list has no rows to copy.
  fForm->findChild<QWidget*>("FolderCombo")->setFocus();
  fForm->UpdateActions();
  EXPECT_FALSE(fForm->Action("CopyPathAction")->isEnabled());
}

// ---- Mail -----------------------------------------------------------------------------------

TEST_F(OutputCommands, TheReportMailReachesTheServerAndBadSettingsLeadToTheirPage) {
  smtptest::TSmtpTestServer server;
  server.Start(fOut, "plain");
  Ref<ISmtpTransportSettings> smtp = fOptions->GetMailTransportSettings();
  // The mail settings are part of the shared options, so the address, port and transport are noted
  // here and put back at the end.
  const std::string savedAddress = smtp->GetServerAddress();
  const int savedPort = smtp->GetServerPort();
  const TEmailTransportType savedTransport = fOptions->GetEmailTransportType();
  fOptions->SetEmailTransportType(TEmailTransportType::ettSmtp);
  smtp->SetServerAddress("127.0.0.1");
  // The port is known only once the server runs, so it has to be started before the settings are
  // made.
  smtp->SetServerPort(server.Port());
  Ref<IMail> mail = fOptions->GetMail();
  mail->SetMailFrom("reports@example.com");
  mail->SetMailTo("ops@example.org");
  mail->SetSubject("Sizes");
  mail->SetFormat(TMailFormat::mfText);

  Trigger("ExportEmailAction");
  ASSERT_TRUE(PumpUntil([&] { return server.Received(); }, 30s));
  auto received = server.Mail();
  EXPECT_EQ(received.find("rcpt")->second, "ops@example.org");
  std::string body;
  // A mail may have several body parts, stored under the same key. Each is decoded by itself
  // before they are joined, since Base64 padding at the end of one part would break up a text
  // decoded as a whole.
  for (auto [from, to] = received.equal_range("body"); from != to; ++from) {
    std::string decoded;
    Base64Decode(from->second, decoded);
    body += decoded;
  }
  EXPECT_NE(body.find("beta"), std::string::npos) << body;
  // Leaves time for the notice about the first mail to appear, so that most likely it is recorded
  // before the list of dialogs is cleared.
  PumpUntil([] { return false; }, 300ms);

  // Without a server the mail is not sent; the dialog leads to the e-mail page.
  smtp->SetServerAddress("");
  fDialogs->Shown.clear();
  // Retry is the button of this dialog that leads to the settings; the hook for the options page
  // records the number of the page asked for and opens nothing.
  fDialogs->Answer = [](TDialogContent&) { return mrRetry; };
  Trigger("ExportEmailAction");
  // The success notice of the first mail may come in between.
  std::erase_if(fDialogs->Shown, [](const std::string& s) { return s.find("sent successfully") != std::string::npos; });
  ASSERT_EQ(fDialogs->Shown.size(), 1u);
  EXPECT_NE(fDialogs->Shown[0].find("Invalid e-mail settings"), std::string::npos) << fDialogs->Shown[0];
  EXPECT_EQ(fPages, std::vector<int>{16}); // the e-mail page
  EXPECT_EQ(fForm->Action("CustomizeExportAction")->data().toInt(), 0);
  EXPECT_FALSE(server.Received(2));

  smtp->SetServerAddress(savedAddress);
  smtp->SetServerPort(savedPort);
  fOptions->SetEmailTransportType(savedTransport);
}

TEST_F(OutputCommands, OpenEmailSettingsLeadsToTheMailSettingsAndTheNextMailUsesThem) {
  smtptest::TSmtpTestServer server;
  server.Start(fOut, "plain");
  Ref<ISmtpTransportSettings> smtp = fOptions->GetMailTransportSettings();
  auto saved = Make<TSmtpTransportSettings>();
  // Copies the values into an object of its own. Keeping the reference would not do, because
  // saving the options dialog replaces the settings object.
  saved->Assign(smtp);
  const TEmailTransportType savedTransport = fOptions->GetEmailTransportType();
  fOptions->SetEmailTransportType(TEmailTransportType::ettSmtp);
  smtp->SetServerAddress("");
  smtp->SetIsAuthenticationRequired(false);
  smtp->SetUseSSL(false);
  Ref<IMail> mail = fOptions->GetMail();
  mail->SetMailFrom("reports@example.com");
  mail->SetMailTo("ops@example.org");
  mail->SetFormat(TMailFormat::mfText);
  TMainWindowOutputQuestions questions = TMainWindowOutput::Questions();
  // Without the hook the window opens its real options dialog, which the driver below fills in.
  questions.ShowOptionsPage = nullptr;
  TMainWindowOutput::SetQuestions(questions);
  fDialogs->Answer = [](TDialogContent&) { return mrRetry; };
  // Read out here because the function below has a variable "server" of its own, the edit field,
  // which hides the mail server.
  const int port = server.Port();
  std::string page;
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    auto* options = dynamic_cast<TOptionDlg*>(pDialog);
    ASSERT_NE(options, nullptr);
    page = options->PageControl()->currentWidget()->objectName().toStdString();
    auto* server = kiv::testing::Find<QLineEdit>(pDialog, "ServerAddressEdit");
    server->setText("127.0.0.1");
    // setText does not send textEdited, which Qt reserves for typing by the user. It is sent by
    // hand, so that whatever listens for typing learns of the new address.
    emit server->textEdited(server->text());
    kiv::testing::Find<QDoubleSpinBox>(pDialog, "ServerPortLabelSpinEdit")->setValue(port);
    options->OKBtn()->click();
  });
  Trigger("ExportEmailAction");
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(page, "ExportEmailSheet");
  // The options dialog's save hands the options new settings objects.
  smtp = fOptions->GetMailTransportSettings();
  EXPECT_EQ(smtp->GetServerAddress(), "127.0.0.1");
  EXPECT_EQ(smtp->GetServerPort(), port);
  // The command that led to the settings ends there and sends nothing. The mail goes out when the
  // command is given again, now with the new server.
  EXPECT_FALSE(server.Received());
  fDialogs->Answer = nullptr;
  Trigger("ExportEmailAction");
  EXPECT_TRUE(PumpUntil([&] { return server.Received(); }, 30s));
  PumpUntil([] { return false; }, 300ms);

  // The values go back into the object the options hold now, which is why "smtp" was fetched again
  // after the dialog.
  smtp->Assign(Ref<ISmtpTransportSettings>(saved.Get()));
  fOptions->SetEmailTransportType(savedTransport);
}

// ---- Printing -------------------------------------------------------------------------------

TEST_F(OutputCommands, PrintingWritesTheReportAndThePreviewShowsItsPages) {
  PrintTo("report.pdf");
  Trigger("PrintActionToolbar");
  ASSERT_TRUE(FileDone("report.pdf"));
  const std::string printed = OutputRunTool("pdftotext", {"-layout", (fOut / "report.pdf").string(), "-"});
  for (const char* e : {"alpha", "beta", "gamma"}) EXPECT_NE(printed.find(e), std::string::npos) << e;

  // The preview is modal: it is read and closed from inside its own loop.
  int pages = -1;
  // The timer goes on firing inside the preview's modal loop, where the test itself can't run.
  // Every 50 ms it looks for a visible preview among the top-level windows, reads its page count
  // before closing it and then stops, which lets Trigger return.
  QTimer watcher;
  watcher.setInterval(50);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TKIVPrintPreview*>(w); preview && preview->isVisible()) {
        pages = preview->Presenter().PageCount();
        preview->close();
        watcher.stop();
      }
  });
  watcher.start();
  Trigger("PrintPreviewAction");
  EXPECT_GE(pages, 1) << ::testing::PrintToString(fDialogs->Shown);
}

// ---- Charts ---------------------------------------------------------------------------------

TEST_F(OutputCommands, ChartSwitchesShowTheirCardAndKind) {
  // The rows build on each other and must keep their order. The pie command comes back with the
  // extensions pie because that was the last pie shown; the history and age cards leave the stored
  // chart at "PieChart", and the last row returns to it.
  struct TCase {
    const char* Action;
    const char* Card;
    const char* Kind;   // the Charts card's kind, or none
    const char* Option; // ChartTypeOnChartPageID afterwards
  } cases[] = {
      {"ShowBarChartAction", "ChartSheet", "BarChart", "BarChart"},
      {"ShowTreeMapAction", "TreemapSheet", "", "Treemap"},
      {"ShowExtensionsPieChartAction", "ChartSheet", "ExtensionsPieChart", "ExtensionsPieChart"},
      {"ShowPieChartAction", "ChartSheet", "ExtensionsPieChart", "ExtensionsPieChart"},
      {"PieShowFoldersAction", "ChartSheet", "PieChart", "PieChart"},
      {"ShowHistoryAction", "HistorySheet", "", "PieChart"},
      {"ShowAgeOfFilesAction", "FileAgeSheet", "", "PieChart"},
      {"ShowChartAction", "ChartSheet", "PieChart", "PieChart"},
  };
  for (const TCase& c : cases) {
    Trigger(c.Action);
    EXPECT_EQ(Card(), c.Card) << c.Action;
    if (*c.Kind) {
      EXPECT_EQ(fForm->ChartPages()->CurrentChartKind(), c.Kind) << c.Action;
    }
    EXPECT_EQ(TPresenterIDHelper::ToKey(fOptions->GetChartTypeOnChartPageID()), c.Option) << c.Action;
  }
  // The switches exclude one another: the bar chart's is checked and the pie's, used before, is
  // not.
  Trigger("ShowBarChartAction");
  EXPECT_TRUE(fForm->Action("ShowBarChartAction")->isChecked());
  EXPECT_FALSE(fForm->Action("ShowPieChartAction")->isChecked());
}

TEST_F(OutputCommands, ChartOptionsFollowTheChartShown) {
  Trigger("ShowBarChartAction");
  // One action with two meanings: for the bar chart it switches the labels, for the pie the
  // legend, and its text changes with the chart.
  QAction* legend = fForm->Action("ChartLegendOrLabelAction");
  EXPECT_EQ(legend->text().toStdString(), "Show &labels");
  // Both values are noted, so that the test sees not only that the labels were switched but also
  // that the legend was left alone.
  const bool labels = fOptions->GetChartShowLabels(), legendShown = fOptions->GetChartShowLegend();
  Trigger("ChartLegendOrLabelAction");
  EXPECT_NE(fOptions->GetChartShowLabels(), labels);
  EXPECT_EQ(fOptions->GetChartShowLegend(), legendShown);
  Trigger("PieShowFoldersAction");
  EXPECT_EQ(legend->text().toStdString(), "Show &legend");

  // The grid on turns both of its directions on.
  Trigger("ShowBarChartAction");
  // All three start switched off, so the directions can only have been turned on by the grid
  // command.
  fOptions->SetChartShowGrid(false);
  fOptions->SetChartHorizontalGrid(false);
  fOptions->SetChartVerticalGrid(false);
  fForm->UpdateActions();
  Trigger("ChartGridAction");
  EXPECT_TRUE(fOptions->GetChartShowGrid());
  EXPECT_TRUE(fOptions->GetChartHorizontalGrid());
  EXPECT_TRUE(fOptions->GetChartVerticalGrid());

  // 3D belongs to the treemap while it is shown.
  Trigger("ShowTreeMapAction");
  // The 3D setting of the other charts is separate from the treemap's and has to keep its value
  // when the treemap is switched.
  const bool chart3D = fOptions->GetChart3D();
  Trigger("Chart3DAction");
  EXPECT_TRUE(fOptions->GetChartTreemap3D());
  EXPECT_EQ(fOptions->GetChart3D(), chart3D);
  fOptions->SetChartTreemap3D(false);

  // The "Other" slice takes 0 to 99 only.
  Trigger("PieShowFoldersAction");
  fOptions->SetChartOtherSliceValue(5);
  // The hook passes the answers on unchecked. 150 and -1 lie outside the range and 40 lies inside
  // it, so 40 is the value that must be left at the end.
  for (int64_t answer : {150, -1, 40}) {
    fIntegerAnswer = answer;
    Trigger("SetOtherSliceValueAction");
  }
  EXPECT_EQ(fOptions->GetChartOtherSliceValue(), 40);
  ASSERT_FALSE(fPrompts.empty());
  EXPECT_NE(fPrompts[0].find("there are 12 or more elements. [0,99]"), std::string::npos) << fPrompts[0];
}

TEST_F(OutputCommands, TreemapOptionsAndTheLevelOfDetail) {
  Trigger("ShowTreeMapAction");
  // Values other than zero, so that both directions can be checked: the hierarchy switched off
  // sets width and padding to 0, and switched on again it brings back 1 and 3 and the folder
  // captions.
  fOptions->SetTreeMapBorderWidth(1);
  fOptions->SetTreeMapCellPadding(3);
  fOptions->SetTreeMapAdditionalOptions({O::tmoShowLeafCaptions, O::tmoShowNonLeafCaptions, O::tmoIgnoreGlobalFilters});
  fForm->UpdateActions();
  // The window never keeps the treemap off the global filters.
  EXPECT_FALSE(fOptions->GetTreeMapAdditionalOptions().Contains(O::tmoIgnoreGlobalFilters));

  Trigger("TreemapShowHierarchyAction");
  EXPECT_EQ(fOptions->GetTreeMapBorderWidth(), 0);
  EXPECT_EQ(fOptions->GetTreeMapCellPadding(), 0);
  EXPECT_FALSE(fOptions->GetTreeMapAdditionalOptions().Contains(O::tmoShowNonLeafCaptions));
  Trigger("TreemapShowHierarchyAction");
  EXPECT_EQ(fOptions->GetTreeMapBorderWidth(), 1);
  EXPECT_EQ(fOptions->GetTreeMapCellPadding(), 3);
  EXPECT_TRUE(fOptions->GetTreeMapAdditionalOptions().Contains(O::tmoShowNonLeafCaptions));

  Trigger("TreemapShowLabels");
  EXPECT_FALSE(fOptions->GetTreeMapAdditionalOptions().Contains(O::tmoShowLeafCaptions));
  Trigger("TreemapColorizeByType");
  EXPECT_TRUE(fOptions->GetTreeMapAdditionalOptions().Contains(O::tmoColorizeExtensions));
  Trigger("TreemapShowSingleFilesAction");
  EXPECT_TRUE(fOptions->GetTreeMapAdditionalOptions().Contains(O::tmoShowSingleFiles));
  EXPECT_TRUE(fForm->Action("TreemapShowSingleFilesAction")->isChecked());

  Trigger("TreemapRestoreSettingsAction");
  // The whole set is compared and not single options, so a switch left over from the commands
  // above would be noticed.
  EXPECT_EQ(fOptions->GetTreeMapAdditionalOptions(), TTreeMapAdditionalOptions::FromMask(4590));

  auto* slider = fForm->findChild<QSlider*>("LevelOfDetailTrackBar");
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->maximum(), 60);
  // Setting the value sends the slider's change signal, as dragging it would, and the window
  // stores the new level in the options.
  slider->setValue(25);
  EXPECT_EQ(fOptions->GetTreeMap2DMinimumSize(), 25);
}

TEST_F(OutputCommands, ZoomStopsAtEachChartsLimitsAndFollowsCtrlAndTheWheel) {
  struct TCase {
    const char* Show;
    int Min, Max;
  } cases[] = {{"ShowTreeMapAction", 100, 400}, {"PieShowFoldersAction", 35, 200}};
  for (const TCase& c : cases) {
    Trigger(c.Show);
    // Triggered directly and not through Trigger, because at 100 percent this action is disabled
    // and Trigger would report that as a failure.
    fForm->Action("Zoom100PercentAction")->trigger();
    QAction* in = fForm->Action("ZoomInAction");
    QAction* out = fForm->Action("ZoomOutAction");
    // Counts the steps until the action turns itself off. The limit of 100 keeps the loop from
    // running for ever if it never does.
    int steps = 0;
    while (in->isEnabled() && steps++ < 100) Trigger("ZoomInAction");
    // Steps of 10 starting at 100: (400 - 100) / 10 = 30 for the treemap and (200 - 100) / 10 = 10
    // for the pie.
    EXPECT_EQ(steps, (c.Max - 100) / 10) << c.Show;
    EXPECT_TRUE(out->isEnabled());
    Trigger("Zoom100PercentAction");
    EXPECT_FALSE(fForm->Action("Zoom100PercentAction")->isEnabled()) << c.Show;
    steps = 0;
    while (out->isEnabled() && steps++ < 100) Trigger("ZoomOutAction");
    // Rounded up, because the last step may be shorter. The pie goes from 100 to 40 in six steps
    // and stops at 35 with the seventh: (65 + 9) / 10 = 7. The treemap can't go below 100: (0 + 9)
    // / 10 = 0.
    EXPECT_EQ(steps, (100 - c.Min + 9) / 10) << c.Show;
    fForm->Action("Zoom100PercentAction")->trigger();
  }

  // Ctrl and the wheel over the treemap zoom it; the wheel alone does not.
  Trigger("ShowTreeMapAction");
  auto* treemap = fForm->findChild<TTreemapChart*>("Treemap");
  // Sends one notch of the wheel, an angle of 120, to the middle of the treemap. The "100 percent"
  // action serves as the indicator: it is enabled only when the zoom has left 100.
  auto wheel = [&](Qt::KeyboardModifiers pModifiers) {
    QPointF at(treemap->width() / 2.0, treemap->height() / 2.0);
    QWheelEvent event(at, treemap->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, pModifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(treemap, &event);
    fForm->UpdateActions();
  };
  wheel(Qt::NoModifier);
  EXPECT_FALSE(fForm->Action("Zoom100PercentAction")->isEnabled());
  wheel(Qt::ControlModifier);
  EXPECT_TRUE(fForm->Action("Zoom100PercentAction")->isEnabled());
  Trigger("Zoom100PercentAction");
}

TEST_F(OutputCommands, SavingAChartWritesItsPictureUnlessTheFileIsKept) {
  Trigger("PieShowFoldersAction");
  fAnswerFile = "chart.png";
  fAnswerFilter = TFileFilter::ffPng;
  fOpenAfterSaving = true;
  Trigger("SaveChartAction");
  ASSERT_EQ(fOffered.size(), 1u);
  EXPECT_TRUE(fOffered[0].FileFilters.Contains(TFileFilter::ffJpeg));
  EXPECT_EQ(fOffered[0].FileFilterSelected, TFileFilter::ffPng);
  // Read directly after the command, without waiting for the file: a chart is saved before Trigger
  // returns. The image is null if the file is missing or is not a picture.
  QImage picture((fOut / "chart.png").string().c_str());
  EXPECT_FALSE(picture.isNull());
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{"xdg-open", (fOut / "chart.png").string()}));

  // An existing file and the answer "append": nothing is written.
  std::ofstream(fOut / "kept.png") << "old";
  fAnswerFile = "kept.png";
  fExists = TFileExistsUserSelection::Append;
  Trigger("SaveChartAction");
  EXPECT_EQ(OutputReadFile((fOut / "kept.png").string()), "old");
  // Still the one start from the first picture: a file that was kept is not opened either,
  // although the box is still ticked.
  EXPECT_EQ(Started().size(), 1u);
}

// ---- Files of an extension or an owner ---------------------------------------------------------

// The file names in a clipboard report, one a row of its lines.
std::vector<std::string> NamesIn(const std::string& pText, const std::vector<std::string>& pCandidates) {
  // The result follows the order of the candidates and not that of the text, so it can be compared
  // with a fixed list however the report is sorted.
  std::vector<std::string> found;
  for (const std::string& name : pCandidates)
    if (pText.find(name) != std::string::npos) found.push_back(name);
  return found;
}

TEST_F(OutputCommands, TheFilesOfTheSelectedExtensionOrOwnerGoToTheClipboard) {
  const std::vector<std::string> files = {"f0.txt", "f1.txt", "f2.txt", "big.bin", "note.txt"};
  // Giving a file to another user takes root rights. Where that works, the tree has files of two
  // owners; otherwise the whole tree belongs to one, and the expectations below change
  // accordingly.
  const bool twoOwners = ::geteuid() == 0 && ::chown(fTree.At("beta/big.bin").c_str(), 65534, 65534) == 0;
  const bool grouped = fOptions->GetGroupExtensionsByFileType(), byOwner = fOptions->GetGroupUsers();
  // With grouping by file type off, the extensions are rows of their own and ".txt" can be picked
  // by its key. The rescan makes both options take effect on the figures.
  fOptions->SetGroupExtensionsByFileType(false);
  fOptions->SetGroupUsers(true);
  Rescan();
  auto* pages = fForm->findChild<QTabWidget*>("PageControl");
  // Shows the sheet, waits until its list has at least the given number of rows and selects the
  // top-level rows the function picks. The actions are updated at the end, because the selection
  // decides whether the copy command is enabled.
  auto select = [&](const char* pSheet, const char* pList, const std::function<bool(TVirtualStringTreeEx&, PVirtualNode)>& pWhich,
                    size_t pRows) {
    pages->setCurrentWidget(fForm->findChild<QWidget*>(pSheet));
    auto* view = fForm->findChild<TVirtualStringTreeEx*>(pList);
    EXPECT_TRUE(PumpUntil([&] { return view->GetRootNodeCount() >= pRows; }, 20s)) << pList;
    view->ClearSelection();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      if (pWhich(*view, node)) view->SetSelected(node, true);
    fForm->UpdateActions();
    return view;
  };
  // Since the clipboard is emptied first, any text in it is the result of this command.
  auto copied = [&](const char* pAction) {
    QApplication::clipboard()->clear();
    Trigger(pAction);
    EXPECT_TRUE(PumpUntil([&] { return !Clipboard().empty(); }, 20s)) << pAction;
    return Clipboard();
  };

  Ref<IPresenter<Ref<IHierarchicalElement>>> extensions = fForm->PresenterManager()->GetPresenter(PresenterIDOfKey("ExtensionsList"));
  auto* extensionList = dynamic_cast<TKivSizeArrayBaseListPresenter*>(extensions.Get());
  ASSERT_TRUE(extensionList);
  // Nothing is selected yet, so there is no extension whose files could be copied.
  EXPECT_FALSE(fForm->Action("ExtensionsCopyFileListAction")->isEnabled());
  select("ExtensionsSheet", "ExtensionsList",
         [&](TVirtualStringTreeEx&, PVirtualNode pNode) { return extensionList->KeyOfNode(pNode) == ".txt"; }, 2);
  std::string text = copied("ExtensionsCopyFileListAction");
  EXPECT_EQ(NamesIn(text, files), (std::vector<std::string>{"f0.txt", "f1.txt", "f2.txt", "note.txt"})) << text;
  // Files only: no row of a folder.
  EXPECT_EQ(NamesIn(text, {"gamma/inner/\r", "gamma/inner\t", "alpha/\r", "alpha\t"}), std::vector<std::string>{}) << text;

  Ref<IPresenter<Ref<IHierarchicalElement>>> users = fForm->PresenterManager()->GetPresenter(PresenterIDOfKey("UsersList"));
  auto* userList = dynamic_cast<TKivSizeArrayBaseListPresenter*>(users.Get());
  ASSERT_TRUE(userList);
  // Takes the first row, whoever it belongs to. The order of the owners is not fixed, so with two
  // of them either set of files is accepted below.
  select("UsersSheet", "UsersList",
         [&](TVirtualStringTreeEx& pView, PVirtualNode pNode) { return pView.GetFirst() == pNode; }, twoOwners ? 2 : 1);
  ASSERT_TRUE(fForm->Action("UsersCopyListOfFilesAction")->isEnabled());
  text = copied("UsersCopyListOfFilesAction");
  const std::vector<std::string> ofFirst = NamesIn(text, files);
  if (twoOwners) {
    // Each owner has its own files.
    EXPECT_TRUE(ofFirst == std::vector<std::string>{"big.bin"} ||
                ofFirst == (std::vector<std::string>{"f0.txt", "f1.txt", "f2.txt", "note.txt"}))
        << text;
    // The copy takes a single owner: with both rows selected the command must be disabled.
    select("UsersSheet", "UsersList", [](TVirtualStringTreeEx&, PVirtualNode) { return true; }, 2);
    EXPECT_FALSE(fForm->Action("UsersCopyListOfFilesAction")->isEnabled());
  } else {
    EXPECT_EQ(ofFirst, files) << text;
  }
  fOptions->SetGroupExtensionsByFileType(grouped);
  fOptions->SetGroupUsers(byOwner);
}

// ---- The drive list -------------------------------------------------------------------------

TEST_F(OutputCommands, TheDriveListIsWrittenPrintedAndCopiedAsItShows) {
  auto* drives = fForm->findChild<TKivDriveList*>("DriveList");
  ASSERT_TRUE(drives);
  ASSERT_GT(drives->ItemCount(), 0);
  // The rows by their names, the first column; the figures change while other programs write.
  std::vector<std::string> rows;
  for (TKivCheckableListItem* item : drives->Items()) rows.push_back(item->Caption);
  // With appending switched off, each export replaces its file. The line counts below, one header
  // and one line per drive, rely on this when a file is written a second time.
  for (TMediaType media : {TMediaType::cmText, TMediaType::cmCSV, TMediaType::cmExcel})
    fOptions->MediaSettings(media)->SetAppendtoFiles(false);

  struct TCase {
    const char* Action;
    const char* File;
    TFileFilter Offered; // preselected in the dialog
    bool Excel;
  } cases[] = {{"ExportDriveListToTxtAction", "drives.txt", TFileFilter::ffText, false},
               {"ExportDriveListToCsvAction", "drives.CSV", TFileFilter::ffCsv, false},
               {"ExportDriveListToExcelAction", "drives.xlsx", TFileFilter::ffExcelSave, true},
               {"DriveListSaveAction", "again.txt", TFileFilter::ffText, false}};
  for (const TCase& c : cases) {
    fOffered.clear();
    fAnswerFile = c.File;
    fAnswerFilter = c.Offered;
    Trigger(c.Action);
    ASSERT_EQ(fOffered.size(), 1u) << c.Action;
    EXPECT_EQ(fOffered[0].FileFilterSelected, c.Offered) << c.Action;
    EXPECT_TRUE(fOffered[0].FileFilters.Contains(TFileFilter::ffCsv) && fOffered[0].FileFilters.Contains(TFileFilter::ffExcelSave))
        << c.Action;
    // Read without a wait, because the drive list is written before the command returns.
    const std::string path = (fOut / c.File).string();
    const std::string content = c.Excel ? OutputRunTool("unzip", {"-p", path, "xl/*.xml"}) : OutputReadFile(path);
    if (!c.Excel) {
      // A header line, then the rows in the order shown.
      std::istringstream lines(content);
      std::string line;
      std::vector<std::string> read;
      while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Quotes around the fields are removed, so that the names can be compared with the
        // captions in the list.
        std::erase(line, '"');
        read.push_back(line);
      }
      ASSERT_EQ(read.size(), rows.size() + 1) << c.Action << "\n" << content;
      // Every shown column: the header names them, each row starts with its name. A text file
      // separates its fields by tabs, as its values hold blanks.
      const bool csv = std::string(c.File).ends_with(".CSV");
      const std::string separator = csv ? fOptions->MediaSettings(TMediaType::cmCSV)->GetListSeparator() : "\t";
      // The separator comes from the CSV settings. If it were ";", the header would have to read
      // "Name;Total Size;Free;% Free".
      const std::string split = separator.empty() ? "\t" : separator;
      EXPECT_EQ(read[0], "Name" + split + "Total Size" + split + "Free" + split + "% Free") << c.Action;
      std::vector<std::string> names;
      for (size_t i = 1; i < read.size(); ++i) names.push_back(read[i].substr(0, read[i].find(split)));
      EXPECT_EQ(names, rows) << c.Action;
    } else {
      for (const std::string& row : rows) EXPECT_NE(content.find(row), std::string::npos) << row << "\n" << content;
      // The sizes are whole bytes in one number format, so that the column sums and sorts.
      const std::string typed = OutputRunTool(
          "/usr/bin/python3",
          {"-c",
           "import sys, openpyxl\n"
           "rows = list(openpyxl.load_workbook(sys.argv[1]).worksheets[0].iter_rows())\n"
           "cells = [c for r in rows[1:] for c in r[1:3] if c.value is not None]\n"
           "bad = [(c.value, c.number_format) for c in cells if type(c.value) is not int or c.number_format != "
           "'#,0 \"Bytes\"']\n"
           "print(len(cells) > 0 and not bad, bad)\n",
           path});
      EXPECT_EQ(typed.substr(0, 5), "True ") << typed;
      // Printed, the columns share the page's width.
      EXPECT_NE(content.find("<pageSetup orientation=\"landscape\" fitToWidth=\"1\""), std::string::npos) << content;
    }
  }
  // Written again, the file holds the list once; its figures may have moved meanwhile.
  fAnswerFile = "drives.txt";
  fAnswerFilter = TFileFilter::ffText;
  Trigger("ExportDriveListToTxtAction");
  // Returns the text before the first tab of each line, header included. The size columns are left
  // out, since they can change between two exports.
  auto firstColumn = [&](const char* pFile) {
    const std::string split = "\t";
    std::istringstream lines(OutputReadFile((fOut / pFile).string()));
    std::vector<std::string> column;
    for (std::string line; std::getline(lines, line);) column.push_back(line.substr(0, line.find(split)));
    return column;
  };
  EXPECT_EQ(firstColumn("drives.txt"), firstColumn("again.txt"));
  // If the second export had been appended, the file would have twice as many lines.
  EXPECT_EQ(firstColumn("drives.txt").size(), rows.size() + 1);

  PrintTo("drives.pdf");
  Trigger("PrintDriveListAction");
  ASSERT_TRUE(FileDone("drives.pdf"));
  const std::string printed = OutputRunTool("pdftotext", {"-layout", (fOut / "drives.pdf").string(), "-"});
  // Rows longer than the page are cut there.
  for (const std::string& row : rows) EXPECT_NE(printed.find(row.substr(0, 20)), std::string::npos) << row << "\n" << printed;

  QApplication::clipboard()->clear();
  Trigger("ListViewCopyAction");
  // The name must be followed by a tab, so a row counts when its name ends there and further
  // columns follow.
  for (const std::string& row : rows) EXPECT_NE(Clipboard().find(row + "\t"), std::string::npos) << row;
}

// ---- Page setup -----------------------------------------------------------------------------

TEST_F(OutputCommands, ThePageChosenInThePageSetupIsWhatTheNextReportPrintsOn) {
  Ref<TMediaSettings> printer = fOptions->MediaSettings(TMediaType::cmPrinter);
  const TMediaSettings::TRect savedMargins = printer->GetPrintMargins();
  // Equal margins give the dialog a known state to show. Paper and orientation are fixed as well,
  // so that landscape in the printed file can only come from the dialog.
  printer->SetPrintMargins({100, 100, 100, 100});
  QPrinter& device = TPrinterUtils::Printer();
  device.setOutputFormat(QPrinter::PdfFormat);
  device.setOutputFileName(QString::fromStdString((fOut / "landscape.pdf").string()));
  device.setPageSize(QPageSize(QPageSize::A4));
  device.setPageOrientation(QPageLayout::Portrait);

  // The options dialog opens on the Printer page with the margins the reports have now.
  std::string page;
  TMediaSettings::TRect shown{};
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    auto* options = dynamic_cast<TOptionDlg*>(pDialog);
    ASSERT_NE(options, nullptr);
    page = options->PageControl()->currentWidget()->objectName().toStdString();
    auto* setup = kiv::testing::Find<TPageSetupFrame>(pDialog, "PrinterPageSetupFrame");
    // The page's fields hold fractions while the settings store whole numbers, so the values are
    // rounded and not cut off. The order is left, top, right, bottom.
    shown = {static_cast<int32_t>(std::lround(setup->GetMarginLeft())), static_cast<int32_t>(std::lround(setup->GetMarginTop())),
             static_cast<int32_t>(std::lround(setup->GetMarginRight())),
             static_cast<int32_t>(std::lround(setup->GetMarginBottom()))};
    // Four different values, so that two sides exchanged on the way into the settings would be
    // noticed.
    setup->SetMarginLeft(200);
    setup->SetMarginTop(150);
    setup->SetMarginRight(100);
    setup->SetMarginBottom(50);
    kiv::testing::Find<QAbstractButton>(setup, "OrientationLandscapeCheckbox")->click();
    options->OKBtn()->click();
  });
  Trigger("PageSetupAction");
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(page, "ExportPrinterSheet");
  EXPECT_EQ(shown, (TMediaSettings::TRect{100, 100, 100, 100}));
  EXPECT_EQ(printer->GetPrintMargins(), (TMediaSettings::TRect{200, 150, 100, 50}));

  Trigger("PrintActionToolbar");
  ASSERT_TRUE(FileDone("landscape.pdf"));
  const std::string info = OutputRunTool("pdfinfo", {(fOut / "landscape.pdf").string()});
  double width = 0, height = 0;
  const size_t at = info.find("Page size:");
  ASSERT_NE(at, std::string::npos) << info;
  // A blank in the format matches any number of blanks, so the padding pdfinfo puts behind the
  // colon does no harm. The search before it makes sure that the position is valid.
  std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height);
  // A4 is 595 x 842 points; landscape puts the long side across.
  EXPECT_NEAR(width, 841.9, 1.0) << info;
  EXPECT_NEAR(height, 595.3, 1.0) << info;

  // Cancelled, nothing changes.
  kiv::testing::TModalDriver cancel([&](QWidget* pDialog) {
    auto* options = dynamic_cast<TOptionDlg*>(pDialog);
    ASSERT_NE(options, nullptr);
    // A margin is changed before the dialog is cancelled, so the unchanged settings below show
    // that the change was dropped.
    kiv::testing::Find<TPageSetupFrame>(pDialog, "PrinterPageSetupFrame")->SetMarginLeft(10);
    options->CancelBtn()->click();
  });
  Trigger("PageSetupAction");
  EXPECT_TRUE(cancel.Done());
  EXPECT_EQ(printer->GetPrintMargins(), (TMediaSettings::TRect{200, 150, 100, 50}));

  // Margins, paper and orientation are shared with later tests, and TearDown resets none of them.
  printer->SetPrintMargins(savedMargins);
  device.setPageSize(QPageSize(QPageSize::A4));
  device.setPageOrientation(QPageLayout::Portrait);
}

// ---- Chart menus ----------------------------------------------------------------------------

std::vector<std::string> ShownEntries(QMenu& pMenu) {
  // Hidden entries are left out and separators are returned as "-", so a comparison covers the
  // grouping too. The texts keep their "&" for the shortcut key.
  std::vector<std::string> texts;
  for (QAction* action : pMenu.actions())
    if (action->isVisible()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return texts;
}

TEST_F(OutputCommands, TheChartMenuFollowsTheChartShownAndTheTreemapTakesItsColourScheme) {
  auto* popup = fForm->findChild<QMenu*>("ChartPopupMenu");
  ASSERT_TRUE(popup);
  Trigger("PieShowFoldersAction");
  // The menu adapts its entries when it is about to show. Sending the signal by hand does that
  // without opening the menu, which would block the test.
  Q_EMIT popup->aboutToShow();
  std::vector<std::string> entries = ShownEntries(*popup);
  const std::vector<std::string> pie = {
      "Show &free space", "Show long tooltips", "Set value for \"Other\" slice...", "&Reset chart colors", "-",
      "File &manager"};
  EXPECT_EQ(entries, pie);
  // The folder's own commands under "File Explorer".
  QAction* shell = popup->findChild<QAction*>("ChartPopupWindowsExplorer");
  ASSERT_TRUE(shell && shell->menu());
  EXPECT_FALSE(ShownEntries(*shell->menu()).empty());
  EXPECT_EQ(ShownEntries(*shell->menu()).front(), "&Open");

  // The "Other" slice belongs to the pies only.
  Trigger("ShowBarChartAction");
  Q_EMIT popup->aboutToShow();
  entries = ShownEntries(*popup);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "Set value for \"Other\" slice..."), 0) << ::testing::PrintToString(entries);

  // The colour schemes in their order; the one chosen is the treemap's and shows checked.
  Trigger("ShowTreeMapAction");
  QAction* anchor = fForm->Action("TreemapChartColorSchemeMenuAnchor");
  ASSERT_TRUE(anchor->isVisible() && anchor->menu());
  std::vector<std::string> schemes;
  for (QAction* item : anchor->menu()->actions()) schemes.push_back(item->text().toStdString());
  EXPECT_EQ(schemes, (std::vector<std::string>{"Default (Blue)", "Red theme", "Dark turquoise", "High contrast", "Gray tones",
                                               "Dark blue"}));
  auto* treemap = fForm->findChild<TTreemapChart*>("Treemap");
  // Counted from 0, number 4 is "Gray tones" and number 0 the default, in the order just checked.
  anchor->menu()->actions()[4]->trigger();
  EXPECT_TRUE(treemap->IsSchemeActive(TTreemapColorScheme::GrayTones));
  // The check marks are set when the menu is about to show, so the signal has to come before they
  // are read.
  Q_EMIT anchor->menu()->aboutToShow();
  EXPECT_TRUE(anchor->menu()->actions()[4]->isChecked());
  EXPECT_FALSE(anchor->menu()->actions()[0]->isChecked());
  Trigger("ResetChartColorsAction");
  EXPECT_TRUE(treemap->IsSchemeActive(TTreemapColorScheme::Default));
  // The 3D treemap has no colour scheme.
  fOptions->SetChartTreemap3D(true);
  fForm->UpdateActions();
  EXPECT_FALSE(anchor->isVisible());
  fOptions->SetChartTreemap3D(false);
  fForm->UpdateActions();
}

// ---- Files of an age interval ---------------------------------------------------------------

TEST_F(OutputCommands, ADoubleClickOnAnAgeIntervalSearchesItsFiles) {
  const bool ages = fOptions->GetFileAgeStatistics();
  // Switched on before the rescan, so that the new scan runs with the age statistics the chart
  // shows.
  fOptions->SetFileAgeStatistics(true);
  Rescan();
  Trigger("ShowAgeOfFilesAction");
  auto* age = dynamic_cast<TAgeOfFilesBaseChartPresenter*>(fForm->ChartPages()->Chart("AgeOfFilesChart").Get());
  ASSERT_TRUE(age);
  ASSERT_TRUE(PumpUntil([&] { return age->GetCurrentHierarchicalObject().Get() != nullptr; }, 20s));
  // A mouse event made by hand: a double click that hits the segment with index 1. It is passed to
  // the presenter directly, so no position on the drawn chart has to be worked out.
  TKivMouseEvent click;
  click.Index = 1;
  click.NoSegment = false;
  click.DoubleClick = true;
  gRecordedSearches.clear();
  // From here on a search that is asked for is recorded in gRecordedSearches and not started. That
  // list is global, so it is emptied before and after use.
  TKivGlobalContainer::RegisterType<IFileSearchStarter, TSearchRecorder>();
  fForm->UpdateActions();
  EXPECT_TRUE(fForm->Action("ShowFilesOfFileAgeAction")->isVisible());
  age->Click(click);
  ASSERT_EQ(gRecordedSearches.size(), 1u);
  EXPECT_EQ(gRecordedSearches[0].Element.Get(), fForm->CurrentNode().Get());
  EXPECT_TRUE(gRecordedSearches[0].Run);
  ASSERT_TRUE(gRecordedSearches[0].Definition && gRecordedSearches[0].Definition->GetExpressionTree());
  // The definition must search for exactly what the presenter gives for the clicked interval. The
  // two expressions are compared by their XML text, that is by content and not by identity.
  EXPECT_EQ(gRecordedSearches[0].Definition->GetExpressionTree()->ToXMLString(), age->GetSearchExpression()->ToXMLString());
  EXPECT_EQ(gRecordedSearches[0].Definition->GetTitle(), TPresenterIDHelper::GetCaption(PresenterIDOfKey("AgeOfFilesChart")));
  // The interval's own item in the chart's menu searches the same way.
  auto* item = fForm->findChild<QAction*>("ChartShowFilesOfFileAgeAction");
  ASSERT_TRUE(item);
  // A single right click picks the interval and opens the chart's menu. The menu's item then works
  // on that interval and adds the second recorded search.
  click.DoubleClick = false;
  click.Button = Qt::RightButton;
  age->Click(click);
  item->trigger();
  if (auto* menu = fForm->findChild<QMenu*>("FileAgesChartPopup")) menu->close();
  EXPECT_EQ(gRecordedSearches.size(), 2u);
  gRecordedSearches.clear();
  fOptions->SetFileAgeStatistics(ages);
}

// A picture for people of the chart's popup menu; run by docs/screenshot-chart-menu.sh, skipped elsewhere.
// The top files list's menu with its two ways to save the list.
TEST_F(OutputCommands, ScreenshotOfTheTopFilesMenu) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // The picture is grabbed from a real X11 screen, so the test is skipped on other platforms and
  // when no target folder is given.
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  fForm->resize(1100, 700);
  fForm->move(0, 0);
  auto* pages = fForm->findChild<QTabWidget*>("PageControl");
  auto* list = fForm->findChild<TVirtualStringTreeEx*>("TopFilesList");
  pages->setCurrentWidget(fForm->findChild<QWidget*>("TopFilesSheet"));
  ASSERT_TRUE(PumpUntil([&] { return list->GetRootNodeCount() == 5; }));
  // Gives the window time to finish drawing before its picture is taken.
  PumpUntil([] { return false; }, 1500ms);
  bool saved = false;
  QStringList entries;
  // Arranged before the right click, because the picture is taken while the menu is open, and
  // "saved" is read as soon as RightClick returns.
  WhenPopupOpens(
      [&](QMenu& pMenu) {
        for (QAction* action : pMenu.actions()) entries << action->text();
        // The menu can reach beyond the window, so the picture covers the rectangle around both.
        QRect area = fForm->frameGeometry().united(pMenu.geometry());
        saved = QGuiApplication::primaryScreen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QString::fromStdString(std::string(dir) + "/top-files-save-list-menu.png"));
      },
      800ms);
  RightClick(list, list->model()->index(0, 0));
  EXPECT_TRUE(saved);
  EXPECT_TRUE(entries.join("|").contains("path list (*.txt)")) << entries.join("|").toStdString();
}

TEST_F(OutputCommands, ScreenshotOfTheChartMenu) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  fForm->resize(1100, 700);
  fForm->move(0, 0);
  Trigger("PieShowFoldersAction");
  PumpUntil([] { return false; }, 1500ms);
  auto* popup = fForm->findChild<QMenu*>("ChartPopupMenu");
  ASSERT_TRUE(popup);
  QWidget* chart = fForm->findChild<QWidget*>("PieChartPanel");
  ASSERT_TRUE(chart);
  bool saved = false;
  // The timer must be set before the menu opens: exec blocks until the menu closes, and this
  // function is what closes it after the picture is taken.
  QTimer::singleShot(800, [&] {
    QRect area = fForm->frameGeometry().united(popup->geometry());
    saved = QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString::fromStdString(std::string(dir) + "/chart-popup-menu.png"));
    popup->close();
  });
  popup->exec(chart->mapToGlobal(QPoint(chart->width() / 2, chart->height() / 3)));
  EXPECT_TRUE(saved);
}

} // namespace

// "Printer setup" opens the print dialog the reports print through, so the printer chosen there is
// theirs.
TEST_F(OutputCommands, PrinterSetupOpensTheReportsPrintDialog) {
  PrintTo("setup.pdf");
  QWidget* shown = nullptr;
  // The command opens a modal dialog, so it is answered from inside its loop. Rejecting it leaves
  // the printer as it was.
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    shown = pDialog;
    static_cast<QDialog*>(pDialog)->reject();
  });
  Trigger("PrintSetupAction");
  EXPECT_TRUE(driver.Done());
  // Compares the objects and not just their type: a second print dialog of the same kind would not
  // pass on the chosen printer to the reports.
  EXPECT_EQ(shown, static_cast<QWidget*>(&TPrinterUtils::PrintDialog()));
}
