/*
 * Plays the user in the open, save and prompt dialogs and checks what they hand back. Each test
 * registers a TModalDriver callback before the blocking call; the callback gets the modal widget,
 * works its controls and ends it through Choose or by closing it. Results are then read from the
 * dialog object, the properties record or the returned text. The fixture supplies a folder of
 * files for each test and the options object in which the last export folder is remembered.
 */
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>

#include "ui/controls/tests/FormsTestSupport.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kiv;
using namespace kiv::testing;

namespace {
// The product options of a test, never saved.
class TFileDialogTestProductOptions : public TKIVVedoZaredGlobalOptions {
public:
  TFileDialogTestProductOptions()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever,
                                                                         0, false)) {}
};
} // namespace

namespace {

class FileDialogs : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    // The base set-up has to run first, because it fills fRoot.
    fDir = fRoot + "/files";
    fOptions = Make<TFileDialogTestProductOptions>();
    std::filesystem::create_directories(fDir);
  }
  // Writes one byte. The temporary stream closes at the end of the statement, so the file is
  // complete on disk before a dialog lists the folder.
  void Touch(const std::string& pName) { std::ofstream(fDir + "/" + pName) << "x"; }
  void TearDown() override {
    // Drops the fixture's reference while the test's folder still exists; the base tear-down
    // removes that folder.
    fOptions = nullptr;
    TFormTest::TearDown();
  }
  std::string fDir;
  Ref<TFileDialogTestProductOptions> fOptions;
};

// Picks the entry whose masks contain pMask and the file name, then confirms.
void Choose(QWidget* w, const QString& pMask, const QStringList& pNames) {
  auto* dialog = qobject_cast<QFileDialog*>(w);
  // A failed assertion leaves Choose only; the calling callback goes on.
  ASSERT_NE(dialog, nullptr);
  // This is a plain substring test: "*.*" finds "All Files (*.*)" but not "Text Files (*.txt)". If
  // several entries match, the last one stays selected; if none does, the current filter is kept.
  for (const QString& f : dialog->nameFilters())
    if (f.contains(pMask)) dialog->selectNameFilter(f);
  // One name is passed bare. Several are quoted and joined by blanks, as in "a.txt" "b c.txt", so
  // that a blank inside a name does not split it.
  QString text = pNames.size() == 1 ? pNames.front() : QString();
  if (pNames.size() != 1) {
    QStringList quoted;
    for (const QString& n : pNames) quoted << "\"" + n + "\"";
    text = quoted.join(' ');
  }
  dialog->selectFile(text);
  // A shown dialog whose name field has the focus ignores selectFile, as it would while the user
  // types: the name goes into the field as typed.
  if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(text);
  // QFileDialog declares accept as protected, while it is public in QDialog. The call is virtual,
  // so the file dialog's own checks still run.
  static_cast<QDialog*>(dialog)->accept();
}

} // namespace

TEST_F(FileDialogs, CheckBoxListAndTypeRules) {
  TKIVCheckBoxOpenDialog d;
  // Captioning index 1 also creates an entry 0 with no caption, hence the count of 2. Reading past
  // the end, as with index 5, gives an empty caption and an unchecked state.
  d.SetCheckBoxCaption("Second", 1);
  EXPECT_EQ(d.CheckBoxCount(), 2);
  EXPECT_EQ(d.GetCheckBoxCaption(0), "");
  EXPECT_FALSE(d.GetCheckBoxCheckState(0));
  EXPECT_EQ(d.GetCheckBoxCaption(5), "");
  EXPECT_FALSE(d.GetCheckBoxCheckState(5));
  d.SetFileType(TFileFilter::ffText);
  EXPECT_TRUE(d.GetFileFilters().Contains(TFileFilter::ffText));
  // The current type ffText is not in the new list, so the type falls back to ffUndefined.
  d.SetFileFilters({TFileFilter::ffCsv});
  EXPECT_EQ(d.GetFileType(), TFileFilter::ffUndefined);
  d.SetFileFilterString("*.txt;*.*");
  EXPECT_TRUE(d.GetFileFilters().Contains(TFileFilter::ffText));
  EXPECT_TRUE(d.GetFileFilters().Contains(TFileFilter::ffAllFiles));
}

TEST_F(FileDialogs, OpenShowsOnlyCaptionedBoxesAndReportsTheUsersChoices) {
  Touch("a.txt");
  TKIVCheckBoxOpenDialog d;
  // Box 0 stays without a caption and is not built, yet the shown box keeps its own index: its
  // widget is CheckBox1, not CheckBox0.
  d.SetCheckBoxCaption("Include subfolders", 1);
  d.RadioButtons() = {"Replace", "Append"};
  d.SetFileFilters({TFileFilter::ffText});
  d.DefaultFolder = fDir;
  QAction action(nullptr);
  action.setText("Browse history");
  bool triggered = false;
  QObject::connect(&action, &QAction::triggered, [&] { triggered = true; });
  d.AdditionalActions().push_back(&action);
  // Starts as true so that the later check fails if the callback never runs.
  bool firstBoxShown = true;
  TModalDriver driver([&](QWidget* w) {
    firstBoxShown = w->findChild<QCheckBox*>("CheckBox0") != nullptr;
    w->findChild<QCheckBox*>("CheckBox1")->setChecked(true);
    w->findChild<QRadioButton*>("RadioButton1")->setChecked(true);
    w->findChild<QPushButton*>("ActionButton0")->click();
    // Choose comes last because it accepts the dialog; the other controls must be set by then.
    Choose(w, "*.txt", {"a.txt"});
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_FALSE(firstBoxShown);
  EXPECT_TRUE(d.GetCheckBoxCheckState(1));
  EXPECT_EQ(d.SelectedRadioGroupIndex, 1);
  EXPECT_TRUE(triggered);
  EXPECT_EQ(d.FileName, fDir + "/a.txt");
  EXPECT_EQ(d.GetSeletedFileType(), TFileFilter::ffText);
}

TEST_F(FileDialogs, MultiSelectOpenReturnsAllNamesInOneText) {
  Touch("a.txt");
  Touch("b c.txt");
  TKivSaveDialogProperties p = TKivSaveDialogProperties::Create("Open", {TFileFilter::ffText}, TFileFilter::ffText);
  p.Options = TFileDialogOptions{TFileDialogOption::fdoAllowMultiSelect}.Mask();
  p.DefaultFolder = fDir;
  p.FileName = "";
  TModalDriver driver([&](QWidget* w) { Choose(w, "*.txt", {"a.txt", "b c.txt"}); });
  ASSERT_TRUE(TKIVCheckBoxOpenDialog::ShowCheckBoxDialog(nullptr, p, nullptr));
  // A path with a blank is quoted (the temporary folder's may have one too).
  const auto listed = [](const std::string& pPath) {
    return pPath.find(' ') == std::string::npos ? pPath : "\"" + pPath + "\"";
  };
  // The names are joined by a semicolon in the order in which they were typed, and only the one
  // with a blank needs quotes.
  EXPECT_EQ(p.FileName, listed(fDir + "/a.txt") + ";" + listed(fDir + "/b c.txt"));
}

TEST_F(FileDialogs, SaveFitsTheNameToTheChosenTypeAndKeepsTheFolder) {
  struct TCase {
    QString Mask, Name;
    std::string ExpectedName;
    TFileFilter ExpectedType;
  };
  // The first case gains the extension of the chosen type. The second already has one, so the name
  // stays and the reported type follows ".txt" instead of the chosen ffAllFiles.
  const TCase cases[] = {{"*.csv", "report", "report.csv", TFileFilter::ffCsv},
                         {"*.*", "notes.txt", "notes.txt", TFileFilter::ffText}};
  for (const TCase& c : cases) {
    // A fresh record for each case, since the dialog writes the name and the type back into it.
    TKivSaveDialogProperties p = TKivSaveDialogProperties::Create(
        "Export", {TFileFilter::ffCsv, TFileFilter::ffText, TFileFilter::ffAllFiles}, TFileFilter::ffCsv);
    p.DefaultFolder = fDir;
    TModalDriver driver([&](QWidget* w) { Choose(w, c.Mask, {c.Name}); });
    ASSERT_TRUE(TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(nullptr, p, nullptr)) << c.Name.toStdString();
    EXPECT_EQ(p.FileName, fDir + "/" + c.ExpectedName);
    EXPECT_EQ(p.FileFilterSelected, c.ExpectedType);
  }
  // Without a folder of its own the dialog starts where the last export went.
  EXPECT_EQ(TKIVVedoZaredGlobalOptions::Instance()->GetLastExportPath(), fDir);
  TKivSaveDialogProperties p = TKivSaveDialogProperties::Create("Export", {TFileFilter::ffCsv}, TFileFilter::ffCsv);
  std::string startedIn;
  TModalDriver driver([&](QWidget* w) {
    // The folder is read while the dialog is still open, before close cancels it.
    startedIn = qobject_cast<QFileDialog*>(w)->directory().absolutePath().toStdString();
    w->close();
  });
  EXPECT_FALSE(TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(nullptr, p, nullptr));
  EXPECT_EQ(startedIn, fDir);
}

TEST_F(FileDialogs, SaveNamesEachTypesPatternsOnceAndShowsWholeDates) {
  Touch("a.txt");
  // CSV is passed before text but expected after it, so the entries do not follow the order of
  // this list.
  TKivSaveDialogProperties p = TKivSaveDialogProperties::Create(
      "Export", {TFileFilter::ffExcelSave, TFileFilter::ffCsv, TFileFilter::ffText, TFileFilter::ffAllFiles},
      TFileFilter::ffExcelSave);
  p.DefaultFolder = fDir;
  QStringList filters;
  // Both start at 0, so a missing tree view fails the final comparison instead of passing
  // unnoticed.
  int dateWidth = 0, dateNeeded = 0;
  TModalDriver driver([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    filters = dialog->nameFilters();
    if (auto* details = dialog->findChild<QTreeView*>("treeView")) {
      // Column 3 of Qt's file list holds the modification date.
      dateWidth = details->header()->sectionSize(3);
      const QString date =
          QLocale::system().toString(QDateTime(QDate(2026, 12, 29), QTime(23, 59, 59)), QLocale::ShortFormat);
      dateNeeded = details->fontMetrics().horizontalAdvance(date);
    }
    w->close();
  });
  EXPECT_FALSE(TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(nullptr, p, nullptr));
  // A workbook is written as .xlsx only, and no entry repeats its patterns.
  EXPECT_EQ(filters,
            (QStringList{"Excel workbook (*.xlsx)", "Text Files (*.txt)", "CSV Files (*.csv)", "All Files (*.*)"}))
      << filters.join(" | ").toStdString();
  EXPECT_GT(dateWidth, dateNeeded);
}

TEST_F(FileDialogs, ReplacingAnExistingFileIsAsked) {
  Touch("old.csv");
  TKIVCheckBoxSaveDialog d;
  d.SetFileFilters({TFileFilter::ffCsv});
  d.SetFileType(TFileFilter::ffCsv);
  d.DefaultFolder = fDir;
  std::vector<std::string> asked;
  d.OnOverwrite = [&](const std::string& pName) {
    asked.push_back(pName);
    // The first question is answered with no, because asked holds one name, and the second with
    // yes.
    return asked.size() > 1;
  };
  TModalDriver driver([&](QWidget* w) { Choose(w, "*.csv", {"old.csv"}); });
  // The second try leaves out the extension. It is added before the question is asked, so both
  // questions name old.csv.
  driver.Then([&](QWidget* w) { Choose(w, "*.csv", {"old"}); });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(asked, (std::vector<std::string>{fDir + "/old.csv", fDir + "/old.csv"}));
}

TEST_F(FileDialogs, PromptForFileNamesAddsTheDefaultExtension) {
  TModalDriver save([&](QWidget* w) { Choose(w, "*.txt", {"plain"}); });
  EXPECT_EQ(TInputQuery::PromptForFileNames({TFileFilter::ffText}, TFileFilter::ffText, "Save", {}, true, fDir),
            fDir + "/plain.txt");
  TModalDriver cancelled([&](QWidget* w) { w->close(); });
  // A cancelled prompt returns an empty text, not the folder or a default name.
  EXPECT_EQ(TInputQuery::PromptForFileNames({TFileFilter::ffText}, TFileFilter::ffText, "Save", {}, true, fDir), "");
}
