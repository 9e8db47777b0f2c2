// The options dialog as the window opens it: each page shows and stores its options, OK saves
// and the window follows, Cancel leaves the options file as it was, a failed save keeps the
// dialog open, and changes that need the scans again ask once.
#include "testsupport/Kiv.Test.Keys.h"
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "explorer/Kiv.Explorer.FileManagers.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"
#include "ui/frames/Kiv.UI.ColumnsListView.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "ui/frames/Kiv.UI.DateFormatComboBox.h"
#include "export/ui/Kiv.UI.ListView.h"
#include "export/ui/Kiv.UI.PageSetupFrame.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.Controls.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/frames/Kiv.UI.FileAgeEditor.h"
#include "ui/frames/Kiv.UI.FileGroupEdit.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "ui/controls/Kiv.UI.Statusbar.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.Options.UITypes.h"
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Options.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <fstream>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// Reads the file in binary mode, so two results are equal exactly when the files' bytes are. The
// Cancel tests depend on that: they take the text before the dialog opens and compare it
// afterwards. A file that cannot be opened gives an empty string, without an error.
std::string FileText(const std::string& pFile) {
  std::ifstream in(pFile, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The file managers' folders of one test: $XDG_DATA_HOME in a folder of its own, and no entries
// of the program to begin with; afterwards both as they were.
class TOwnMenuFolders {
public:
  // The members are built in the order they are declared, not in the order written here: the
  // folder first, then the options, then the copy of the entries. That is why fBefore reads
  // through fOptions, since pOptions has been moved from by then.
  explicit TOwnMenuFolders(Ref<TGlobalOptions> pOptions)
      : fOptions(std::move(pOptions)), fBefore(fOptions->GetContextMenuEntries()) {
    // The old value is copied into a string before the variable is changed, because the pointer
    // from getenv may not survive a change of the environment. The optional keeps "was not set"
    // apart from a value.
    if (const char* saved = std::getenv("XDG_DATA_HOME")) fSaved = saved;
    SetEnvironment("XDG_DATA_HOME", fData.Path());
    // The entries are cleared once the variable already points into the test's folder, so menu
    // files looked up from here on are looked up there and not among the user's own.
    fOptions->SetContextMenuEntries({TContextMenuEntry::None});
  }
  // Undoes the constructor in reverse: the entries go back while the variable still names the
  // test's folder, then the variable follows. fData is destroyed after this body has run, so the
  // folder still exists during both steps.
  ~TOwnMenuFolders() {
    fOptions->SetContextMenuEntries(fBefore);
    SetEnvironment("XDG_DATA_HOME", fSaved.value_or(""));
  }
  const std::string& Path() const { return fData.Path(); }

private:
  // Declared first, and so destroyed last of the members. The folder that XDG_DATA_HOME names
  // stays on disk for as long as the object is in use.
  TFixtureTree fData;
  Ref<TGlobalOptions> fOptions;
  TContextMenuEntries fBefore;
  std::optional<std::string> fSaved;
};

// Runs pAct on the options dialog once it is shown modally; the dialog must close in pAct.
void WhenShown(std::function<void(TOptionDlg&)> pAct) {
  // Call this before the step that opens the dialog. That step blocks in the dialog's own event
  // loop, and the timer, which polls every 5 ms, is what runs inside that loop. Pair each call
  // with one dialog opened after it. pAct is copied into the timer's slot, but what it captures by
  // reference must outlive the dialog.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pAct] {
    // The cast filters by type: while no modal widget is up, or a different kind of dialog is, the
    // slot returns and the timer tries again 5 ms later. The visibility test holds pAct back until
    // the dialog is on screen.
    auto* dialog = dynamic_cast<TOptionDlg*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before pAct runs, because pAct may process events itself, by processEvents,
    // PumpUntil or a nested dialog. A timer still running would then start pAct a second time on
    // the same dialog. deleteLater is used because the timer is still inside its own signal here.
    timer->stop();
    timer->deleteLater();
    pAct(*dialog);
  });
  timer->start();
}

// Looks the control up by object name in the whole dialog, so it also finds controls on pages that
// are not the current one. ASSERT macros need a function returning void, so a missing or
// differently typed control is recorded as a failure under its name and the null pointer is still
// returned.
template <class T> T* Control(TOptionDlg& pDialog, const char* pName) {
  T* control = pDialog.findChild<T*>(pName);
  EXPECT_NE(control, nullptr) << pName;
  return control;
}

// Gives the object name of the shown page, such as "TopFilesSheet", which does not change with the
// caption or the language. Without a current page the result is empty.
std::string CurrentPage(TOptionDlg& pDialog) {
  QWidget* page = pDialog.PageControl()->currentWidget();
  return page ? page->objectName().toStdString() : std::string();
}

// Each row of a page's table: the option set, shown by a fresh dialog, edited there and applied;
// pStored then checks what Apply left.
template <class TRow, class TCheck>
void ApplyEachRow(const Ref<TGlobalOptions>& pOptions, const std::vector<TRow>& pRows, TCheck pStored) {
  // The rows run in order on the same options object, so each one starts from what the rows before
  // it left. Some tables count on this: a row may set nothing and use its predecessor's result as
  // its starting state. Inserting or reordering rows can therefore change what a later row proves.
  for (const TRow& row : pRows) {
    // Names the row in each failure message below; without it a failing Shown or Stored would not
    // tell which row it belongs to.
    SCOPED_TRACE(row.Control);
    row.SetOption(*pOptions);
    // A new dialog for each row, filled from the options by ReadOptions, so that Shown tests what
    // the page reads from the options and not what an earlier row's edit left in a control. The
    // dialog is not shown here; a row that needs a visible page shows it itself in Shown.
    Ref<TOptionDlg> dialog(new TOptionDlg(pOptions));
    dialog->ReadOptions();
    EXPECT_TRUE(row.Shown(*dialog));
    row.Edit(*dialog);
    dialog->ApplyBtn()->click();
    pStored(row);
  }
}

// A row whose option is checked where it was stored: in memory and read back from the file.
struct TStoredRow {
  // Used as the label of the trace, and not looked up in the dialog. A label may therefore carry
  // an extra word, as in "BarChartShowGridCheckBox off", or name two controls.
  const char* Control;
  // Puts the option into its starting state, in memory. The state should differ from the one Edit
  // leads to, otherwise Stored would hold even if Apply did nothing.
  std::function<void(TGlobalOptions&)> SetOption;
  // Tells whether the fresh dialog shows the starting state. For pages that fill when they are
  // first shown, this is also the place that shows the page, so that Edit then works on filled
  // controls.
  std::function<bool(TOptionDlg&)> Shown;
  std::function<void(TOptionDlg&)> Edit;
  // Called twice for a row, on the live options and on a second object that has read the file. It
  // must therefore look at its argument alone and not at the fixture's options.
  std::function<bool(TGlobalOptions&)> Stored;
};

// Adds the storage check to ApplyEachRow. A value that reached memory but was not written, or was
// written in a form that does not read back, fails in the second of the two Stored calls.
void ApplyEachStoredRow(const Ref<TGlobalOptions>& pOptions, const std::vector<TStoredRow>& pRows) {
  ApplyEachRow(pOptions, pRows, [&](const TStoredRow& pRow) {
    EXPECT_TRUE(pRow.Stored(*pOptions));
    // A separate object is used for reading back, so that the live options, which the window and
    // the next rows work with, are not replaced by what the file holds.
    TGlobalOptions reread(pOptions.Get());
    reread.ReadOptions();
    EXPECT_TRUE(pRow.Stored(reread));
  });
}

class OptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    // Three files of 100, 50 and 70 bytes, 220 in all, with two of them directly in the root. The
    // tests below rely on these numbers: the sums of sizes, the three rows of the top-files list
    // and the two files below the files node.
    fTree.Dir("alpha");
    fTree.File("alpha/a.txt", 100);
    fTree.File("top.txt", 50);
    fTree.File("data.xyz", 70);
    fOptions = TGlobalOptions::Instance();
    // The other tests of the window expect the options they found: they get them back.
    fBefore = Make<TGlobalOptions>(fOptions.Get());
    // No scan filter another test may have left: each test here sets the one it needs.
    fOptions->SetExpression(nullptr);
    fOptions->SetUIStyle(TUIStyle::Light);
    // With no remembered answer, a change that needs the scans again leads to the question. The
    // tests of single options set odnaaApplyOnly instead, so that Apply does not stop to ask.
    fOptions->SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection::odnaaUndefined);
    // The file must hold this starting state before a test runs. The Cancel tests compare its
    // bytes before and after, and other tests read it back, so a difference between memory and
    // file here would show up later as a false result.
    fOptions->WriteOptions();
    TUIStyleManager::Apply(TUIStyle::Light);
    // Message boxes go to this object instead of the screen: it collects their texts in Texts and
    // replies with Answer. It is in place before the window exists, so no box opened by the window
    // can wait for a real click.
    fUser = Make<TAnsweringUser>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fUser.Get()));
    fForm = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    fForm->show();
    // Idle alone is not enough: the window must also have a current node, because the commands and
    // lists that the tests use depend on what is selected. A test that opened the dialog earlier
    // would race with the scan.
    ASSERT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*fForm);
      return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode();
    }));
    // Brings the enabled and visible states of the commands up to date with the finished scan,
    // since Trigger refuses a command that is hidden or disabled.
    fForm->UpdateActions();
  }
  void TearDown() override {
    // The window goes first, because closing stores its layout, and with sbLastPaths its open
    // paths, in the options. The Assign further down then overwrites these. In the other order the
    // values of the closing window would stay for the tests that follow.
    fForm->close();
    fForm.reset();
    TDialog::SetPresentation(nullptr);
    fOptions->Assign(fBefore.Get());
    // Assign changes memory alone; writing brings the file back in line as well, for the tests and
    // windows that read it later.
    fOptions->WriteOptions();
    TUIStyleManager::Apply(fOptions->GetUIStyle());
  }
  // The window's top-files list, shown with the three files of the tree.
  TVirtualStringTreeEx* ShowTopFiles() {
    auto* pages = fForm->findChild<QTabWidget*>("PageControl");
    auto* list = fForm->findChild<TVirtualStringTreeEx*>("TopFilesList");
    // A missing widget ends in null, which the callers check with ASSERT_TRUE, since this method
    // returns a value and cannot use ASSERT itself.
    if (!pages || !list) return nullptr;
    // The card has to be the current one before the list fills. The wait for three rows, a.txt,
    // top.txt and data.xyz, gives the tests a known state from which they can see the list shrink
    // or change its columns.
    pages->setCurrentWidget(fForm->findChild<QWidget*>("TopFilesSheet"));
    EXPECT_TRUE(PumpUntil([&] { return list->GetRootNodeCount() == 3; })) << list->GetRootNodeCount();
    return list;
  }
  // Runs a window command as a menu click would. For a command that opens the dialog, trigger
  // returns after the dialog has closed, so the lines after a call can check the outcome at once.
  // WhenShown has to be called earlier. A failed ASSERT leaves this method and not the test that
  // called it.
  void Trigger(const char* pAction) {
    QAction* action = fForm->Action(pAction);
    ASSERT_NE(action, nullptr) << pAction;
    ASSERT_TRUE(action->isVisible() && action->isEnabled()) << pAction;
    action->trigger();
  }

  TFixtureTree fTree;
  Ref<TGlobalOptions> fOptions;
  // The copy of the options taken before SetUp changes anything; TearDown assigns it back.
  Ref<TGlobalOptions> fBefore;
  Ref<TAnsweringUser> fUser;
  std::unique_ptr<TMainForm> fForm;
};

// The style is chosen on the Display page and confirmed with OK. The outcome is then checked in
// four places: the options in memory, the style in use, the bytes of the file and a second options
// object that reads the file.
TEST_F(OptionsDialog, OkSavesTheDarkStyleAndTheWindowFollowsWithoutARestart) {
  const std::string before = FileText(fOptions->GetXMLFileName());
  std::vector<std::string> entries;
  WhenShown([&](TOptionDlg& pDialog) {
    // Collects the captions in the order of the navigation list. The comparison below fixes that
    // order because an entry's index is also its page position: " Display" is 0, " Printer" 8 and
    // " Context Menu" 17. The leading blank is part of each caption.
    for (int i = 0; i < pDialog.ListViewNavigation()->MenuItems().Count(); ++i)
      entries.push_back(pDialog.ListViewNavigation()->MenuItems().GetItem(i)->GetCaption());
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpView));
    Control<QRadioButton>(pDialog, "DarkThemeRadioButton")->setChecked(true);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(entries, (std::vector<std::string>{" Display", " Directory Tree", " File Groups", " Age of Files",
                                               " Charts", " Top Files", " General", " Filter", " Printer", " PDF",
                                               " Excel", " HTML", " CSV", " SQLite", " Text", " Email", " Application",
                                               " Context Menu", " Directory Service"}));
  EXPECT_EQ(fOptions->GetUIStyle(), TUIStyle::Dark);
  EXPECT_TRUE(TUIStyleManager::IsDarkActive());
  EXPECT_NE(FileText(fOptions->GetXMLFileName()), before);
  // What was written reads back.
  TGlobalOptions copy(fOptions.Get());
  copy.ReadOptions();
  EXPECT_EQ(copy.GetUIStyle(), TUIStyle::Dark);
  // Changing the style needs no new scan, so no question may have reached the user.
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// Changes one control on each of three groups of settings without visiting their pages, then
// cancels. The file is compared byte by byte, which also catches a rewrite that keeps the values
// but changes the text.
TEST_F(OptionsDialog, CancelLeavesTheFileByteEqualAndTheWindowAsItWas) {
  const std::string before = FileText(fOptions->GetXMLFileName());
  WhenShown([&](TOptionDlg& pDialog) {
    Control<QRadioButton>(pDialog, "DarkThemeRadioButton")->setChecked(true);
    // Set to the opposite of the stored value, so this is a real change whatever the options hold
    // at the start.
    Control<QCheckBox>(pDialog, "CreateStatisticsOnAgeOfFilesCheckBox2")->setChecked(!fOptions->GetFileAgeStatistics());
    Control<QSpinBox>(pDialog, "LongPathLengthSpin")->setValue(1234);
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), before);
  EXPECT_EQ(fOptions->GetUIStyle(), TUIStyle::Light);
  EXPECT_NE(fOptions->GetLongPathLength(), 1234);
  EXPECT_FALSE(TUIStyleManager::IsDarkActive());
}

// Apply and Cancel in one session: Dark is applied and saved, Auto is chosen afterwards and
// dropped. Cancel goes back to the last applied state and not to the state in which the dialog was
// opened.
TEST_F(OptionsDialog, CancelAfterApplyKeepsWhatApplySaved) {
  std::string afterApply;
  WhenShown([&](TOptionDlg& pDialog) {
    Control<QRadioButton>(pDialog, "DarkThemeRadioButton")->setChecked(true);
    pDialog.ApplyBtn()->click();
    // Taken while the dialog is still open, between Apply and the second change, so the final
    // comparison shows that Cancel itself wrote nothing more.
    afterApply = FileText(fOptions->GetXMLFileName());
    Control<QRadioButton>(pDialog, "AutoThemeRadioButton")->setChecked(true);
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(fOptions->GetUIStyle(), TUIStyle::Dark);
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), afterApply);
}

// Pages not built yet are not offered: their commands stay hidden or keep their own editors.
TEST_F(OptionsDialog, OffersOnlyThePagesItHas) {
  // Building the dialog is enough to ask for its pages; it is not shown and no options are read
  // into it.
  Ref<TOptionDlg> dialog(new TOptionDlg(fOptions));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpView));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpDirectoryTree));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpCharts));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpTopFiles));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpAgeOfFiles));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpFileGroups));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpScan));
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpFilter));
  // The export pages sit where the commands that lead to them expect them.
  EXPECT_EQ(dialog->PositionOfPage(TOptDlgMenuPage::odmpPrinter), 8);
  // The positions match the list of captions in the first test, counted from 0: Printer 8, SQLite
  // 13, Email 15, Application 16, Context Menu 17. A page inserted before one of them moves it and
  // must be reflected in both tests.
  EXPECT_EQ(dialog->PositionOfPage(TOptDlgMenuPage::odmpSQlite), 13);
  EXPECT_EQ(dialog->PositionOfPage(TOptDlgMenuPage::odmpEmail), 15);
  EXPECT_EQ(dialog->PositionOfPage(TOptDlgMenuPage::odmpStart), 16);
  EXPECT_EQ(dialog->PositionOfPage(TOptDlgMenuPage::odmpContextMenu), 17);
  EXPECT_FALSE(dialog->HasPage(TOptDlgMenuPage::odmpXml));
  EXPECT_NE(fForm->Action("CustomizeExcludeFiltersAction"), nullptr);
}

// control, option, value shown and value stored, for the Display page.
TEST_F(OptionsDialog, TheDisplayPageShowsAndStoresItsOptions) {
  // Each row starts from one value and edits to another. The row for AutoThemeRadioButton has an
  // empty edit: DarkDirectoryTree has no button of its own and shows as Auto, so applying the
  // untouched page already turns the stored style into Auto.
  const std::vector<TStoredRow> rows = {
      {"DarkThemeRadioButton", [](TGlobalOptions& o) { o.SetUIStyle(TUIStyle::Dark); },
       [](TOptionDlg& d) { return d.findChild<QRadioButton*>("DarkThemeRadioButton")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QRadioButton*>("LightThemeRadioButton")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetUIStyle() == TUIStyle::Light; }},
      {"AutoThemeRadioButton", [](TGlobalOptions& o) { o.SetUIStyle(TUIStyle::DarkDirectoryTree); },
       [](TOptionDlg& d) { return d.findChild<QRadioButton*>("AutoThemeRadioButton")->isChecked(); },
       [](TOptionDlg&) {}, [](TGlobalOptions& o) { return o.GetUIStyle() == TUIStyle::Auto; }},
      {"CompressedCheckBox", [](TGlobalOptions& o) { o.SetColorForCompressed(true); },
       [](TOptionDlg& d) { return d.findChild<QCheckBox*>("CompressedCheckBox")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("CompressedCheckBox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetColorForCompressed(); }},
      {"ColorLongPathsCheckBox", [](TGlobalOptions& o) { o.SetColorForLongPaths(false); },
       [](TOptionDlg& d) { return !d.findChild<QCheckBox*>("ColorLongPathsCheckBox")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("ColorLongPathsCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetColorForLongPaths(); }},
      {"LongPathLengthSpin", [](TGlobalOptions& o) { o.SetLongPathLength(300); },
       [](TOptionDlg& d) { return d.findChild<QSpinBox*>("LongPathLengthSpin")->value() == 300; },
       [](TOptionDlg& d) { d.findChild<QSpinBox*>("LongPathLengthSpin")->setValue(180); },
       [](TGlobalOptions& o) { return o.GetLongPathLength() == 180; }},
      {"DateFormatComboBox", [](TGlobalOptions& o) { o.SetDateTimeFormat(TDateFormat::dfDateTimeLong); },
       [](TOptionDlg& d) {
         // Compared as the typed format and not as the text in the box, which is a formatted date.
         return d.findChild<TDateFormatComboBox*>("DateFormatComboBox")->GetCurrentDateFormat() == TDateFormat::dfDateTimeLong;
       },
       [](TOptionDlg& d) { d.findChild<TDateFormatComboBox*>("DateFormatComboBox")->SetCurrentDateFormat(TDateFormat::dfDateTimeISO); },
       [](TGlobalOptions& o) { return o.GetDateTimeFormat() == TDateFormat::dfDateTimeISO; }},
      {"FileAgeDateTypeComboBox", [](TGlobalOptions& o) { o.SetFileAgesDateType(TDateType::dtCreation); },
       [](TOptionDlg& d) { return d.findChild<QComboBox*>("FileAgeDateTypeComboBox")->currentText() == "Creation Date"; },
       [](TOptionDlg& d) { d.findChild<QComboBox*>("FileAgeDateTypeComboBox")->setCurrentIndex(0); },
       [](TGlobalOptions& o) { return o.GetFileAgesDateType() == TDateType::dtLastAccess; }},
      // A set of the user's own shows as expert.
      {"RadioButtonSimpleMode",
       [](TGlobalOptions& o) {
         // Taking one option out of the expert set leaves a set that differs from the built-in
         // level. The page still marks the expert button for it, and a click on the simple button
         // replaces the whole set with the built-in simple one.
         Ref<IUIOptions> custom = GetUIOptionsForLevel(TUILevel::Expert);
         custom->Remove(TUIOption::AllowRenaming);
         o.SetInternalUILevelOptions(custom);
       },
       [](TOptionDlg& d) { return d.findChild<QRadioButton*>("RadioButtonExpertMode")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QRadioButton*>("RadioButtonSimpleMode")->click(); },
       [](TGlobalOptions& o) { return o.UILevelOptions()->UILevelOfSet() == TUILevel::Simple && o.IsSimpleMode(); }},
      {"CompactLineHeightCheckbox",
       [](TGlobalOptions& o) {
         // Starts from a height of 27 with compact lines off. Ticking the box has to change both
         // options: compact is on afterwards and the height is 22, without the test setting a
         // height.
         o.SetUseCompactLineHeight(false);
         o.SetLineHeight(27);
       },
       [](TOptionDlg& d) { return !d.findChild<QCheckBox*>("CompactLineHeightCheckbox")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("CompactLineHeightCheckbox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetUseCompactLineHeight() && o.GetLineHeight() == 22; }},
      {"BoldFactorSpin",
       [](TGlobalOptions& o) {
         // As a size, 150 is allowed, since the box then goes up to 2000000000. The edit switches
         // the type to a percentage, where the upper end is 100, so the stored factor becomes 100
         // although the test does not touch the number.
         o.SetBoldFactorType(TBoldFactorType::bftSize);
         o.SetBoldFactor(150);
       },
       [](TOptionDlg& d) {
         return d.findChild<QSpinBox*>("BoldFactorSpin")->value() == 150 &&
                d.findChild<QSpinBox*>("BoldFactorSpin")->maximum() == 2000000000;
       },
       // Back to a share of the folder, 150 cannot stay.
       [](TOptionDlg& d) { d.findChild<QComboBox*>("BoldFactorTypeCombo")->setCurrentIndex(0); },
       [](TGlobalOptions& o) { return o.GetBoldFactorType() == TBoldFactorType::bftPercent && o.GetBoldFactor() == 100; }},
      {"UsernameFormatComboBox", [](TGlobalOptions& o) { o.SetUsernameFormat(TUsernameFormat::unfUsernameOnly); },
       [](TOptionDlg& d) { return d.findChild<QComboBox*>("UsernameFormatComboBox")->currentText() == "USERNAME"; },
       [](TOptionDlg& d) { d.findChild<QComboBox*>("UsernameFormatComboBox")->setCurrentIndex(3); },
       [](TGlobalOptions& o) { return o.GetUsernameFormat() == TUsernameFormat::unfUserAndFullName; }},
      {"CostPerGBEdit", [](TGlobalOptions& o) { o.SetDefaultCostPerGB(0.25); },
       [](TOptionDlg& d) { return d.findChild<QDoubleSpinBox*>("CostPerGBEdit")->value() == 0.25; },
       [](TOptionDlg& d) { d.findChild<QDoubleSpinBox*>("CostPerGBEdit")->setValue(2.5); },
       [](TGlobalOptions& o) { return o.GetDefaultCostPerGB() == 2.5; }},
      {"CostUnitEdit", [](TGlobalOptions& o) { o.SetDefaultCostUnit("$/year"); },
       [](TOptionDlg& d) { return d.findChild<QLineEdit*>("CostUnitEdit")->text() == "$/year"; },
       [](TOptionDlg& d) { d.findChild<QLineEdit*>("CostUnitEdit")->setText("EUR/month"); },
       [](TGlobalOptions& o) { return o.GetDefaultCostUnit() == "EUR/month"; }},
      {"UpdateRightPane", [](TGlobalOptions& o) { o.SetUpdateRightPane(true); },
       [](TOptionDlg& d) { return d.findChild<QCheckBox*>("UpdateRightPane")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("UpdateRightPane")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetUpdateRightPane(); }},
      {"DetermineIconsOnFileExtCheckbox", [](TGlobalOptions& o) { o.SetDetermineIconsOnFileExt(false); },
       [](TOptionDlg& d) { return !d.findChild<QCheckBox*>("DetermineIconsOnFileExtCheckbox")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("DetermineIconsOnFileExtCheckbox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetDetermineIconsOnFileExt(); }},
      {"EnableDragDropCheckBox", [](TGlobalOptions& o) { o.SetEnableDragDrop(true); },
       [](TOptionDlg& d) { return d.findChild<QCheckBox*>("EnableDragDropCheckBox")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("EnableDragDropCheckBox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetEnableDragDrop(); }},
  };
  // The rows that need the scans again do not ask here: that question has its own test.
  fOptions->SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  // Applies the rows one after the other with the answer "apply only" remembered. Without that,
  // rows such as the one for the file date would bring up the refresh question, and the check
  // below that no text reached the user would fail.
  ApplyEachStoredRow(fOptions, rows);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// control, option, value shown and value stored, for the Directory Tree page.
TEST_F(OptionsDialog, TheDirectoryTreePageShowsAndStoresItsOptions) {
  // Short lookups by object name for the table. They are captured by reference in the rows, which
  // is fine because the rows are used up inside this test.
  auto box = [](TOptionDlg& d, const char* pName) { return d.findChild<QCheckBox*>(pName); };
  auto radio = [](TOptionDlg& d, const char* pName) { return d.findChild<QRadioButton*>(pName); };
  auto gradient = [](TOptionDlg& d) { return d.findChild<TKivGradientSelector*>("KivGradientSelector"); };
  using enum THierarchicalObjectType;
  // The kinds of elements shown on screen. The page stores the choice of single files in two
  // places, the FilesInTree option and this set, and the rows check that both agree.
  auto screenTypes = [](TGlobalOptions& o) { return o.MediaSettings(TMediaType::cmScreen)->IncludedObjectTypes(); };
  // The rows build on each other in places. The three tooltip rows go round in a circle: from
  // TruncatedLabels, shown as "no tooltips", to LongText, to ContentPreview and back to
  // TruncatedLabels, so each style is once the value shown and once the value stored.
  const std::vector<TStoredRow> rows = {
      {"GroupVirtualRootFoldersCheckBox", [](TGlobalOptions& o) { o.SetGroupScans(false); },
       [&](TOptionDlg& d) { return !box(d, "GroupVirtualRootFoldersCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "GroupVirtualRootFoldersCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetGroupScans(); }},
      {"ExportFoldersAndSingleFilesRadioButton",
       [](TGlobalOptions& o) {
         // Starts with files gathered in one node while the wish to expand such nodes is on. The
         // page greys the box out in this state, as the next check shows, because without single
         // files there is nothing to expand.
         o.SetFilesInTree(false);
         o.SetExpandFilesItems(true);
       },
       [&](TOptionDlg& d) {
         return radio(d, "ExportFoldersAndFilesNodeRadioButton")->isChecked() && !box(d, "ExpandSingleFilesCheckBox")->isEnabled();
       },
       [&](TOptionDlg& d) { radio(d, "ExportFoldersAndSingleFilesRadioButton")->setChecked(true); },
       [&](TGlobalOptions& o) {
         // Choosing single files adds htFile to the folder and the files node in the screen set.
         // The expand option stays on, since its box becomes usable again.
         return o.GetFilesInTree() && o.GetExpandFilesItems() &&
                screenTypes(o) == THierarchicalObjectTypes{htFolder, htFile, htFileCollection};
       }},
      {"ExportFoldersAndFilesNodeRadioButton", [](TGlobalOptions& o) { o.SetFilesInTree(true); },
       [&](TOptionDlg& d) {
         return radio(d, "ExportFoldersAndSingleFilesRadioButton")->isChecked() && box(d, "ExpandSingleFilesCheckBox")->isEnabled();
       },
       [&](TOptionDlg& d) { radio(d, "ExportFoldersAndFilesNodeRadioButton")->setChecked(true); },
       // Expanding [Files] nodes is kept only while single files are listed.
       [&](TGlobalOptions& o) {
         // The expand option is still on from the row before, as this row sets only FilesInTree.
         // That makes the second condition meaningful: choosing the files node has to switch the
         // option off, and to take htFile out of the screen set.
         return !o.GetFilesInTree() && !o.GetExpandFilesItems() &&
                screenTypes(o) == THierarchicalObjectTypes{htFolder, htFileCollection};
       }},
      {"ExpandSingleFilesCheckBox",
       [](TGlobalOptions& o) {
         // Both values are set here, since the row before left them off and the box can be used
         // only while single files are listed.
         o.SetFilesInTree(true);
         o.SetExpandFilesItems(false);
       },
       [&](TOptionDlg& d) { return !box(d, "ExpandSingleFilesCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ExpandSingleFilesCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetFilesInTree() && o.GetExpandFilesItems(); }},
      {"ShowInidcatorBarsInTreeCheckbox", [](TGlobalOptions& o) { o.SetShowInidcatorBarsInTree(true); },
       [&](TOptionDlg& d) { return box(d, "ShowInidcatorBarsInTreeCheckbox")->isChecked() && gradient(d)->isEnabled(); },
       [&](TOptionDlg& d) { box(d, "ShowInidcatorBarsInTreeCheckbox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetShowInidcatorBarsInTree(); }},
      {"KivGradientSelector",
       [](TGlobalOptions& o) {
         // The bars are off, so the colour selector is disabled. It must still show the two stored
         // colours, and the colours set in the edit must be stored although the control is greyed
         // out.
         o.SetShowInidcatorBarsInTree(false);
         o.SetIndicatorBarColor1(RGBColor(10, 20, 30));
         o.SetIndicatorBarColor2(RGBColor(200, 100, 50));
       },
       [&](TOptionDlg& d) {
         return !gradient(d)->isEnabled() && gradient(d)->GetColor1() == RGBColor(10, 20, 30) &&
                gradient(d)->GetColor2() == RGBColor(200, 100, 50);
       },
       [&](TOptionDlg& d) {
         gradient(d)->SetColor1(RGBColor(1, 2, 3));
         gradient(d)->SetColor2(RGBColor(4, 5, 6));
       },
       [](TGlobalOptions& o) {
         return o.GetIndicatorBarColor1() == RGBColor(1, 2, 3) && o.GetIndicatorBarColor2() == RGBColor(4, 5, 6);
       }},
      {"RadioButtonLongTooltips", [](TGlobalOptions& o) { o.SetTooltipStyle(TTooltipStlye::TruncatedLabels); },
       [&](TOptionDlg& d) { return radio(d, "RadioButtonNoTooltips")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "RadioButtonLongTooltips")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetTooltipStyle() == TTooltipStlye::LongText; }},
      {"RadioButtonContentPreview", [](TGlobalOptions& o) { o.SetTooltipStyle(TTooltipStlye::LongText); },
       [&](TOptionDlg& d) { return radio(d, "RadioButtonLongTooltips")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "RadioButtonContentPreview")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetTooltipStyle() == TTooltipStlye::ContentPreview; }},
      {"RadioButtonNoTooltips", [](TGlobalOptions& o) { o.SetTooltipStyle(TTooltipStlye::ContentPreview); },
       [&](TOptionDlg& d) { return radio(d, "RadioButtonContentPreview")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "RadioButtonNoTooltips")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetTooltipStyle() == TTooltipStlye::TruncatedLabels; }},
  };
  ApplyEachStoredRow(fOptions, rows);
  // None of these needs the scans again.
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// After OK the open tree lists the single files below its files node ("[2 Files]"), without a new scan.
TEST_F(OptionsDialog, SingleFilesChosenOnTheDirectoryTreePageAppearBelowTheFilesNode) {
  // Set in memory before the first check, so the tree starts with a files node that has nothing
  // below it. The dialog then makes the change that the test is about.
  fOptions->SetFilesInTree(false);
  auto* tree = fForm->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  ASSERT_NE(tree, nullptr);
  // Searches the children of the root for the node whose text contains " Files]", as in "[2
  // Files]". The index is looked up afresh on each call, because an index kept from before may no
  // longer be valid once the tree has been rebuilt. No such node gives an invalid index.
  auto filesNode = [&] {
    const QModelIndex root = tree->model()->index(0, 0);
    std::vector<std::string> children = Texts(tree, 0, root);
    for (size_t i = 0; i < children.size(); ++i)
      if (children[i].find(" Files]") != std::string::npos) return tree->model()->index(static_cast<int>(i), 0, root);
    return QModelIndex();
  };
  auto filesBelow = [&] {
    QModelIndex node = filesNode();
    if (!node.isValid()) return std::vector<std::string>{};
    // A collapsed node may not have its children yet, so it is expanded before they are read. The
    // children may arrive later; the caller polls this function for that reason.
    tree->expand(node);
    return Texts(tree, 0, node);
  };
  ASSERT_TRUE(PumpUntil([&] { return filesNode().isValid(); }, 5s)) << ::testing::PrintToString(Texts(tree, 0, tree->model()->index(0, 0)));
  // The condition is false on each turn, so this is a plain wait of 300 ms in which events are
  // handled. Files that would wrongly appear get time to do so before the check for an empty node.
  PumpUntil([] { return false; }, 300ms);
  EXPECT_TRUE(filesBelow().empty()) << ::testing::PrintToString(filesBelow());
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpDirectoryTree));
    Control<QRadioButton>(pDialog, "ExportFoldersAndSingleFilesRadioButton")->setChecked(true);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  // Counts the rows below the files node that name top.txt or data.xyz. The result must be 2: both
  // lie directly in the root, while a.txt belongs to the folder alpha.
  auto names = [&] {
    std::vector<std::string> files = filesBelow();
    return std::count_if(files.begin(), files.end(), [](const std::string& t) {
      return t.find("top.txt") != std::string::npos || t.find("data.xyz") != std::string::npos;
    });
  };
  EXPECT_TRUE(PumpUntil([&] { return names() == 2; }, 10s)) << ::testing::PrintToString(filesBelow());
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// The same promise as on the Display page, for the controls of the Directory Tree page. Each edit
// has to differ from the stored value, or Cancel would have nothing to discard.
TEST_F(OptionsDialog, CancelOnTheDirectoryTreePageLeavesTheFileByteEqual) {
  const std::string before = FileText(fOptions->GetXMLFileName());
  const bool files = fOptions->GetFilesInTree();
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpDirectoryTree));
    // Picks the button that is not in force: with single files listed it chooses the files node,
    // otherwise the single files.
    Control<QRadioButton>(pDialog, files ? "ExportFoldersAndFilesNodeRadioButton" : "ExportFoldersAndSingleFilesRadioButton")
        ->setChecked(true);
    Control<QCheckBox>(pDialog, "GroupVirtualRootFoldersCheckBox")->setChecked(!fOptions->GetGroupScans());
    Control<QRadioButton>(pDialog, "RadioButtonContentPreview")->setChecked(true);
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), before);
  EXPECT_EQ(fOptions->GetFilesInTree(), files);
}

// control, option, value shown and value stored, for the Charts page.
TEST_F(OptionsDialog, TheChartsPageShowsAndStoresItsOptions) {
  using enum TTreeMapAdditionalOption;
  auto box = [](TOptionDlg& d, const char* pName) { return d.findChild<QCheckBox*>(pName); };
  auto radio = [](TOptionDlg& d, const char* pName) { return d.findChild<QRadioButton*>(pName); };
  auto treemap = [](TGlobalOptions& o) { return o.GetTreeMapAdditionalOptions(); };
  // Reads the whole set, changes the named options and writes it back, so the options a row does
  // not mention stay as the earlier rows left them.
  auto setTreemap = [](TGlobalOptions& o, std::initializer_list<TTreeMapAdditionalOption> pIn,
                       std::initializer_list<TTreeMapAdditionalOption> pOut) {
    TTreeMapAdditionalOptions set = o.GetTreeMapAdditionalOptions();
    for (auto option : pIn) set.Include(option);
    for (auto option : pOut) set.Exclude(option);
    o.SetTreeMapAdditionalOptions(set);
  };
  // Border width and cell padding go together: a border comes with a padding of 3, no border with
  // 0. These are the pairs the page itself writes, which the hierarchy rows below check.
  auto border = [](TGlobalOptions& o, int pWidth) {
    o.SetTreeMapBorderWidth(pWidth);
    o.SetTreeMapCellPadding(pWidth ? 3 : 0);
  };
  const std::vector<TStoredRow> rows = {
      {"ChartsLongTooltipsCheckBox", [](TGlobalOptions& o) { o.SetChartShowLongTooltips(true); },
       [&](TOptionDlg& d) { return box(d, "ChartsLongTooltipsCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ChartsLongTooltipsCheckBox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetChartShowLongTooltips(); }},
      {"ChartsShowBackgroundCheckBox", [](TGlobalOptions& o) { o.SetChartShowGradient(false); },
       [&](TOptionDlg& d) { return !box(d, "ChartsShowBackgroundCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ChartsShowBackgroundCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetChartShowGradient(); }},
      {"ChartsFreeSpaceCheckBox", [](TGlobalOptions& o) { o.SetChartShowFreeSpace(true); },
       [&](TOptionDlg& d) { return box(d, "ChartsFreeSpaceCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ChartsFreeSpaceCheckBox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetChartShowFreeSpace(); }},
      // One box for the grid: its value goes into all three grid options.
      {"BarChartShowGridCheckBox",
       [](TGlobalOptions& o) {
         // The three grid options are set to disagree: horizontal on, the other two off. The box
         // is shown unticked, so the horizontal option does not decide its state. Ticking it has
         // to bring the three to the same value.
         o.SetChartShowGrid(false);
         o.SetChartHorizontalGrid(true);
         o.SetChartVerticalGrid(false);
       },
       [&](TOptionDlg& d) { return !box(d, "BarChartShowGridCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "BarChartShowGridCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetChartShowGrid() && o.GetChartHorizontalGrid() && o.GetChartVerticalGrid(); }},
      {"BarChartShowGridCheckBox off",
       [](TGlobalOptions& o) {
         // The horizontal option is still on from the row before. Unticking the box then has to
         // clear three options that are set.
         o.SetChartShowGrid(true);
         o.SetChartVerticalGrid(true);
       },
       [&](TOptionDlg& d) { return box(d, "BarChartShowGridCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "BarChartShowGridCheckBox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetChartShowGrid() && !o.GetChartHorizontalGrid() && !o.GetChartVerticalGrid(); }},
      {"BarChartShowLabelsCheckbox", [](TGlobalOptions& o) { o.SetChartShowLabels(true); },
       [&](TOptionDlg& d) { return box(d, "BarChartShowLabelsCheckbox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "BarChartShowLabelsCheckbox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetChartShowLabels(); }},
      {"ChartsShowLegendCheckBox", [](TGlobalOptions& o) { o.SetChartShowLegend(false); },
       [&](TOptionDlg& d) { return !box(d, "ChartsShowLegendCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ChartsShowLegendCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetChartShowLegend(); }},
      // Labels and hierarchy turned on together from no border: folder names too.
      {"TreemapShowHierarchyCheckBox and TreemapShowLabelsCheckBox",
       [&](TGlobalOptions& o) {
         // From no border and no captions the edit ticks the labels first and the hierarchy
         // second. At the moment of the first tick there is no hierarchy to name folders in, yet
         // Apply must store both kinds of captions, so the result must come from the final state
         // of the two boxes.
         border(o, 0);
         setTreemap(o, {}, {tmoShowLeafCaptions, tmoShowNonLeafCaptions});
       },
       [&](TOptionDlg& d) {
         return !box(d, "TreemapShowHierarchyCheckBox")->isChecked() && !box(d, "TreemapShowLabelsCheckBox")->isChecked();
       },
       [&](TOptionDlg& d) {
         box(d, "TreemapShowLabelsCheckBox")->setChecked(true);
         box(d, "TreemapShowHierarchyCheckBox")->setChecked(true);
       },
       [&](TGlobalOptions& o) {
         return o.GetTreeMapBorderWidth() == 1 && o.GetTreeMapCellPadding() == 3 &&
                treemap(o).Contains(tmoShowLeafCaptions) && treemap(o).Contains(tmoShowNonLeafCaptions);
       }},
      {"TreemapShowHierarchyCheckBox off",
       [&](TGlobalOptions& o) {
         border(o, 1);
         setTreemap(o, {tmoShowLeafCaptions, tmoShowNonLeafCaptions}, {});
       },
       [&](TOptionDlg& d) {
         return box(d, "TreemapShowHierarchyCheckBox")->isChecked() && box(d, "TreemapShowLabelsCheckBox")->isChecked();
       },
       [&](TOptionDlg& d) { box(d, "TreemapShowHierarchyCheckBox")->setChecked(false); },
       [&](TGlobalOptions& o) {
         // Without the hierarchy there is no frame to carry a folder's name: border and padding
         // fall to 0 and the captions of folders go, while the captions of the leaves stay because
         // the label box is still ticked.
         return o.GetTreeMapBorderWidth() == 0 && o.GetTreeMapCellPadding() == 0 &&
                treemap(o).Contains(tmoShowLeafCaptions) && !treemap(o).Contains(tmoShowNonLeafCaptions);
       }},
      {"TreemapShowLabelsCheckBox off",
       [&](TGlobalOptions& o) {
         border(o, 1);
         setTreemap(o, {tmoShowLeafCaptions, tmoShowNonLeafCaptions}, {});
       },
       [&](TOptionDlg& d) { return box(d, "TreemapShowLabelsCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "TreemapShowLabelsCheckBox")->setChecked(false); },
       [&](TGlobalOptions& o) {
         // The reverse of the row above: the labels go for leaves and folders alike, but the
         // border of width 1 stays, since the hierarchy box was not touched.
         return o.GetTreeMapBorderWidth() == 1 && !treemap(o).Contains(tmoShowLeafCaptions) &&
                !treemap(o).Contains(tmoShowNonLeafCaptions);
       }},
      {"TreeMapShowLegendCheckBox", [&](TGlobalOptions& o) { setTreemap(o, {tmoShowLegend}, {}); },
       [&](TOptionDlg& d) { return box(d, "TreeMapShowLegendCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "TreeMapShowLegendCheckBox")->setChecked(false); },
       [&](TGlobalOptions& o) { return !treemap(o).Contains(tmoShowLegend); }},
      // Any one colouring by kind reads as "by type"; by level removes all three.
      {"TreemapColorizeByLevelRadioButton",
       [&](TGlobalOptions& o) {
         // One of the three colourings is on and two are off, a mixture the page has no button
         // for. It shows as "by type", and choosing "by level" must clear the one that was on.
         setTreemap(o, {tmoColorizeExtensions}, {tmoColorizeExtensionGroups, tmoColorizeSingleFiles});
       },
       [&](TOptionDlg& d) { return radio(d, "TreemapColorizeByTypeRadioButton")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "TreemapColorizeByLevelRadioButton")->setChecked(true); },
       [&](TGlobalOptions& o) {
         return !treemap(o).Contains(tmoColorizeExtensionGroups) && !treemap(o).Contains(tmoColorizeExtensions) &&
                !treemap(o).Contains(tmoColorizeSingleFiles);
       }},
      {"TreemapColorizeByTypeRadioButton", [](TGlobalOptions&) {},
       [&](TOptionDlg& d) { return radio(d, "TreemapColorizeByLevelRadioButton")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "TreemapColorizeByTypeRadioButton")->setChecked(true); },
       [&](TGlobalOptions& o) {
         // This row sets nothing itself: the row before removed the three colourings, which is the
         // "by level" state it expects to see. Choosing "by type" switches on the three together,
         // not just the one that was set earlier.
         return treemap(o).Contains(tmoColorizeExtensionGroups) && treemap(o).Contains(tmoColorizeExtensions) &&
                treemap(o).Contains(tmoColorizeSingleFiles);
       }},
  };
  ApplyEachStoredRow(fOptions, rows);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// The page and the window's chart commands set the same options: what OK saves is what the
// commands show.
TEST_F(OptionsDialog, TheChartCommandsShowWhatTheChartsPageSaved) {
  // Both options start switched off and are written to the file, so that the Cancel round has a
  // file to compare with and the OK round makes a visible change.
  fOptions->SetTreeMapBorderWidth(0);
  fOptions->SetChartShowGrid(false);
  fOptions->WriteOptions();
  const std::string before = FileText(fOptions->GetXMLFileName());
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpCharts));
    Control<QCheckBox>(pDialog, "TreemapShowHierarchyCheckBox")->setChecked(true);
    Control<QCheckBox>(pDialog, "BarChartShowGridCheckBox")->setChecked(true);
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), before);
  EXPECT_EQ(fOptions->GetTreeMapBorderWidth(), 0);
  // The same two edits again, this time confirmed. The Cancel round before shows that the values
  // found afterwards come from this OK and not from the editing itself.
  WhenShown([&](TOptionDlg& pDialog) {
    Control<QCheckBox>(pDialog, "TreemapShowHierarchyCheckBox")->setChecked(true);
    Control<QCheckBox>(pDialog, "BarChartShowGridCheckBox")->setChecked(true);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  // The check marks of the commands are refreshed from the options here; they are read right
  // after, without waiting for the window to do this in its own time.
  fForm->UpdateActions();
  EXPECT_TRUE(fForm->Action("TreemapShowHierarchyAction")->isChecked());
  EXPECT_TRUE(fForm->Action("ChartGridAction")->isChecked());
  EXPECT_TRUE(fOptions->GetChartVerticalGrid());
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// control, option, value shown and value stored, for the Top Files page.
TEST_F(OptionsDialog, TheTopFilesPageShowsAndStoresItsOptions) {
  auto radio = [](TOptionDlg& d, const char* pName) { return d.findChild<QRadioButton*>(pName); };
  // The box must take up to 9999 files, which the first row checks together with the value. Later
  // tests set very small numbers in the same box.
  auto amount = [](TOptionDlg& d) { return d.findChild<QSpinBox*>("TopFilesAmountSpinEdit"); };
  // "Allocated" stands for UseSizeOnStorageforCompare being on and "Size" for it being off. The
  // last two rows start from opposite values, so each button is once the one shown and once the
  // one chosen.
  const std::vector<TStoredRow> rows = {
      {"TopFilesAmountSpinEdit", [](TGlobalOptions& o) { o.SetNumberOfTopFiles(250); },
       [&](TOptionDlg& d) { return amount(d)->value() == 250 && amount(d)->maximum() == 9999; },
       [&](TOptionDlg& d) { amount(d)->setValue(12); }, [](TGlobalOptions& o) { return o.GetNumberOfTopFiles() == 12; }},
      {"TopFilesAllocatedRadioButton", [](TGlobalOptions& o) { o.SetUseSizeOnStorageforCompare(false); },
       [&](TOptionDlg& d) { return radio(d, "TopFilesSizeRadioButton")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "TopFilesAllocatedRadioButton")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetUseSizeOnStorageforCompare(); }},
      {"TopFilesSizeRadioButton", [](TGlobalOptions& o) { o.SetUseSizeOnStorageforCompare(true); },
       [&](TOptionDlg& d) { return radio(d, "TopFilesAllocatedRadioButton")->isChecked(); },
       [&](TOptionDlg& d) { radio(d, "TopFilesSizeRadioButton")->setChecked(true); },
       [](TGlobalOptions& o) { return !o.GetUseSizeOnStorageforCompare(); }},
  };
  // Both need the scans again: the question has the next test.
  fOptions->SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  ApplyEachStoredRow(fOptions, rows);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// A page's media frame fills when the page is first shown: the rows of the export pages show it.
void ShowPage(TOptionDlg& pDialog, TOptDlgMenuPage pPage) {
  // The dialog is shown without being modal, so the call returns. Then the page is selected, and
  // processEvents lets the work that its first appearance starts finish. Controls read or edited
  // before that could still be unfilled, or be filled over the edit.
  pDialog.show();
  pDialog.SelectOptionsPage(pDialog.PositionOfPage(pPage));
  QApplication::processEvents();
}

// Looks for the frame first and for the control inside it. The export pages are built from similar
// frames, and a search through the whole dialog could return a control of the same name from
// another page. A missing frame or control is recorded with its path and gives null.
template <class T> T* On(TOptionDlg& pDialog, const char* pFrame, const char* pName) {
  QWidget* frame = pDialog.findChild<QWidget*>(pFrame);
  EXPECT_NE(frame, nullptr) << pFrame;
  T* control = frame ? frame->findChild<T*>(pName) : nullptr;
  EXPECT_NE(control, nullptr) << pFrame << "/" << pName;
  return control;
}

// control, option, value shown and value stored, for the Export pages.
TEST_F(OptionsDialog, TheExportPagesShowAndStoreTheirOptions) {
  using enum TOptDlgMenuPage;
  auto media = [](TGlobalOptions& o, TMediaType pMedia) { return o.MediaSettings(pMedia); };
  auto setup = [](TOptionDlg& d, const char* pName) { return d.findChild<TPageSetupFrame*>(pName); };
  const TShellColumnId size = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  // Visibility and width of a column are kept separately for each medium. This gives the Size
  // column's settings for text export, which the chooser row below switches off.
  auto textSize = [size](TGlobalOptions& o) { return o.GetColumns()->GetColumn(size)->GetMedia()->GetItem(TMediaType::cmText); };
  const std::vector<TStoredRow> rows = {
      {"ExportCsvFrame/ListSeparatorTxtComboBox",
       [&](TGlobalOptions& o) { media(o, TMediaType::cmCSV)->SetListSeparatorEnum(TListSeparatorType::lsSemicolon); },
       [](TOptionDlg& d) {
         ShowPage(d, odmpCsv);
         auto* c = On<TListSeparatorCombobox>(d, "ExportCsvFrame", "ListSeparatorTxtComboBox");
         // Turns the selected index into the separator it stands for, so the test does not depend
         // on the order of the entries in the box.
         return c->GetTypedItem(c->GetItemIndex()) == TListSeparatorType::lsSemicolon;
       },
       [](TOptionDlg& d) {
         auto* c = On<TListSeparatorCombobox>(d, "ExportCsvFrame", "ListSeparatorTxtComboBox");
         c->SetItemIndex(c->GetIndexOfTypedItem(TListSeparatorType::lsPipe));
       },
       [&](TGlobalOptions& o) { return media(o, TMediaType::cmCSV)->GetListSeparatorEnum() == TListSeparatorType::lsPipe; }},
      {"ExportTextFrame/FullExpandRadioButton",
       [&](TGlobalOptions& o) {
         // Takes the current level and changes three of its fields, so that whatever else it
         // carries is kept. The depth is limited to 3 folder levels, which the page shows as the
         // level button with 3 in its box.
         TRecursionLevel level = media(o, TMediaType::cmText)->GetRecursionLevel();
         level.MetaData = TMetaDataHelper::FromViewType(TViewType::vt_DirLevel);
         level.Value = 3;
         level.IncludeExpandedOnly = false;
         media(o, TMediaType::cmText)->SetRecursionLevel(level);
       },
       [](TOptionDlg& d) {
         ShowPage(d, odmpText);
         return On<QAbstractButton>(d, "ExportTextFrame", "RecursionLevelRadioButton")->isChecked() &&
                On<QDoubleSpinBox>(d, "ExportTextFrame", "RecursionLevelSpinEdit")->value() == 3;
       },
       [](TOptionDlg& d) { On<QAbstractButton>(d, "ExportTextFrame", "FullExpandRadioButton")->click(); },
       [&](TGlobalOptions& o) { return media(o, TMediaType::cmText)->GetRecursionLevel().Value == TRecursionLevel::Unbounded; }},
      {"ExportTextFrame/ColumnsListViewFrame",
       [&](TGlobalOptions& o) {
         // With its own columns instead of those of the details list, the page offers the chooser.
         // The Size column is switched on first, so that unticking it is a real change.
         media(o, TMediaType::cmText)->SetUseDetailsViewColumns(false);
         textSize(o)->SetVisible(true);
       },
       [](TOptionDlg& d) {
         ShowPage(d, odmpText);
         auto* chooser = On<TColumnsListView>(d, "ExportTextFrame", "ColumnsListViewFrame");
         // isVisible is true only while the whole chain of parents is shown, so this check needs
         // the ShowPage call above; in a dialog that was just built it would be false.
         return chooser->isVisible() && chooser->RowCount() > 1;
       },
       [](TOptionDlg& d) {
         auto* chooser = On<TColumnsListView>(d, "ExportTextFrame", "ColumnsListViewFrame");
         // Selects the row "Size" and deselects the others, because CheckSelected(false) works on
         // the selection. A row left selected by the page would otherwise be unticked too.
         for (int i = 0; i < chooser->RowCount(); ++i)
           chooser->ColumnList()->topLevelItem(i)->setSelected(chooser->RowCaption(i) == "Size");
         chooser->CheckSelected(false);
       },
       [&](TGlobalOptions& o) { return !textSize(o)->GetVisible(); }},
      {"PrinterPageSetupFrame",
       [&](TGlobalOptions& o) { media(o, TMediaType::cmPrinter)->SetPrintMargins({100, 110, 120, 130}); },
       [&](TOptionDlg& d) {
         ShowPage(d, odmpPrinter);
         // The frame gives the margin as a fraction, so it is rounded before it is compared. Of
         // the stored 100, 110, 120, 130 the second is the top. After the left margin is set to
         // 250, the stored margins must be 250, 110, 120, 130, with the other three unchanged by
         // the trip through the page.
         return std::lround(setup(d, "PrinterPageSetupFrame")->GetMarginTop()) == 110;
       },
       [&](TOptionDlg& d) { setup(d, "PrinterPageSetupFrame")->SetMarginLeft(250); },
       [&](TGlobalOptions& o) { return media(o, TMediaType::cmPrinter)->GetPrintMargins() == TMediaSettings::TRect{250, 110, 120, 130}; }},
      {"PdfPageSetupFrame/OrientationLandscapeCheckbox", [](TGlobalOptions& o) { o.SetOrientationLandscape(false); },
       [&](TOptionDlg& d) {
         ShowPage(d, odmpPdf);
         return setup(d, "PdfPageSetupFrame")->GetOrientation() == TPrinterOrientation::poPortrait;
       },
       [](TOptionDlg& d) { On<QAbstractButton>(d, "PdfPageSetupFrame", "OrientationLandscapeCheckbox")->click(); },
       [](TGlobalOptions& o) { return o.GetOrientationLandscape(); }},
      {"ExcelDefaultTargetPathEdit", [](TGlobalOptions& o) { o.SetDefaultExcelExportFileW("/srv/reports/a.xlsx"); },
       [](TOptionDlg& d) {
         ShowPage(d, odmpExcel);
         return Control<QLineEdit>(d, "ExcelDefaultTargetPathEdit")->text() == "/srv/reports/a.xlsx";
       },
       [](TOptionDlg& d) { Control<QLineEdit>(d, "ExcelDefaultTargetPathEdit")->setText("/srv/reports/b.xlsx"); },
       [](TGlobalOptions& o) { return o.GetDefaultExcelExportFileW() == "/srv/reports/b.xlsx"; }},
      {"ExportHtmlFrame/StyleSheetPathEdit", [](TGlobalOptions& o) { o.SetHTMLStyleSheet("/srv/a.css"); },
       [](TOptionDlg& d) {
         ShowPage(d, odmpHtml);
         return On<QLineEdit>(d, "ExportHtmlFrame", "StyleSheetPathEdit")->text() == "/srv/a.css";
       },
       [](TOptionDlg& d) { On<QLineEdit>(d, "ExportHtmlFrame", "StyleSheetPathEdit")->setText("/srv/b.css"); },
       [](TGlobalOptions& o) { return o.GetHTMLStyleSheet() == "/srv/b.css"; }},
      {"AttachReportsRadioButton", [](TGlobalOptions& o) { o.SetUseSimpleMailBody(false); },
       [](TOptionDlg& d) {
         // The option's name and the buttons look reversed at first sight: with UseSimpleMailBody
         // off the page marks "show reports in mail body", and choosing to attach the reports
         // turns it on.
         ShowPage(d, odmpEmail);
         return Control<QRadioButton>(d, "ShowReportsInMailBodyRadioButton")->isChecked();
       },
       [](TOptionDlg& d) { Control<QRadioButton>(d, "AttachReportsRadioButton")->click(); },
       [](TGlobalOptions& o) { return o.GetUseSimpleMailBody(); }},
      // A text mail measures its columns in characters: 80 pixels are 10.
      {"EmailFrame/MailFormatComboBox",
       [](TGlobalOptions& o) {
         // The row edits the format but checks a width as well. Switching from HTML to text
         // changes the unit of the column widths from pixels to characters, so the stored width
         // must be converted with it: 80 becomes 10, 8 pixels to a character.
         o.GetMail()->SetFormat(TMailFormat::mfHtml);
         o.GetColumns()->GetColumn(TMetaDataHelper::FromViewType(TViewType::vt_Name))->GetMedia()->GetItem(TMediaType::cmMail)->SetWidth(80);
       },
       [](TOptionDlg& d) {
         ShowPage(d, odmpEmail);
         return On<QLabel>(d, "ExportEmailFrame", "ColumnSizeLabel")->text().contains("pixels");
       },
       [](TOptionDlg& d) { On<QComboBox>(d, "EmailFrame", "MailFormatComboBox")->setCurrentIndex(1); },
       [](TGlobalOptions& o) {
         return o.GetMail()->GetFormat() == TMailFormat::mfText &&
                o.GetColumns()->GetColumn(TMetaDataHelper::FromViewType(TViewType::vt_Name))->GetMedia()->GetItem(TMediaType::cmMail)->GetWidth() == 10;
       }},
      {"EmailFrame/MailSubjectEdit", [](TGlobalOptions& o) { o.GetMail()->SetSubject("Weekly %DATE%"); },
       [](TOptionDlg& d) {
         ShowPage(d, odmpEmail);
         return On<QLineEdit>(d, "EmailFrame", "MailSubjectEdit")->text() == "Weekly %DATE%";
       },
       [](TOptionDlg& d) {
         auto* subject = On<QLineEdit>(d, "EmailFrame", "MailSubjectEdit");
         subject->setText("Daily %DATE%");
         // Qt sends textEdited for typing but not for setText. The test sends the signal itself,
         // so that the frame takes the new text as an edit by the user.
         emit subject->textEdited(subject->text());
       },
       [](TGlobalOptions& o) { return o.GetMail()->GetSubject() == "Daily %DATE%"; }},
  };
  fOptions->SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  ApplyEachStoredRow(fOptions, rows);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// control, option, value shown and value stored, for the Application page.
TEST_F(OptionsDialog, TheApplicationPageShowsAndStoresItsOptions) {
  auto radio = [](TOptionDlg& d, const char* pName) { return d.findChild<QRadioButton*>(pName); };
  auto path = [](TOptionDlg& d, int pIndex) {
    // The edits are numbered from 1 in their names while the rows count from 0: index 0 is
    // "StartupPath1", index 4 is "StartupPath5".
    return d.findChild<QLineEdit*>(QString("StartupPath%1").arg(pIndex + 1));
  };
  auto paths = [](TGlobalOptions& o) { return o.StartupPaths().ToVector(); };
  const std::vector<TStoredRow> rows = {
      {"StartupRadioButtonSpecifiedPaths",
       [](TGlobalOptions& o) {
         // With "do nothing" as the choice and no paths, the path edits are empty and disabled.
         // The edit selects the button for specified paths first and then fills the first, third
         // and fifth of them.
         o.SetStartupBehaviour(TStartupBehaviour::sbNothing);
         o.StartupPaths().Clear();
       },
       [&](TOptionDlg& d) { return radio(d, "StartupRadioButtonDoNothing")->isChecked() && !path(d, 0)->isEnabled(); },
       // The second and fourth edits left empty.
       [&](TOptionDlg& d) {
         radio(d, "StartupRadioButtonSpecifiedPaths")->setChecked(true);
         path(d, 0)->setText("/srv/a");
         path(d, 2)->setText("/srv/c");
         path(d, 4)->setText("/srv/e");
       },
       [&](TGlobalOptions& o) {
         // The empty edits in between leave no gaps: the three filled ones are stored as a list of
         // three, in the order of the edits.
         return o.GetStartupBehaviour() == TStartupBehaviour::sbSpecifiedPaths &&
                paths(o) == std::vector<std::string>{"/srv/a", "/srv/c", "/srv/e"};
       }},
      // Another choice leaves the paths as they are.
      {"StartupRadioButtonScanLast",
       [](TGlobalOptions& o) {
         o.SetStartupBehaviour(TStartupBehaviour::sbSpecifiedPaths);
         o.StartupPaths().Clear();
         o.StartupPaths().AddStrings({"/srv/x", "/srv/y"});
       },
       [&](TOptionDlg& d) { return path(d, 1)->text() == "/srv/y" && path(d, 1)->isEnabled(); },
       [&](TOptionDlg& d) {
         // The first path is cleared after the choice has moved to the last scan. Apply must not
         // take over the edits in that case: the stored list still holds both paths.
         radio(d, "StartupRadioButtonScanLast")->setChecked(true);
         path(d, 0)->clear();
       },
       [&](TGlobalOptions& o) {
         return o.GetStartupBehaviour() == TStartupBehaviour::sbLastPaths &&
                paths(o) == std::vector<std::string>{"/srv/x", "/srv/y"};
       }},
      {"InAppStatisticsCheckBox", [](TGlobalOptions& o) { o.SetSendAnonymousUserStatistics(false); },
       [](TOptionDlg& d) { return !d.findChild<QCheckBox*>("InAppStatisticsCheckBox")->isChecked(); },
       [](TOptionDlg& d) { d.findChild<QCheckBox*>("InAppStatisticsCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetSendAnonymousUserStatistics(); }},
  };
  // The last row switches this option on in the options shared by the process. The value is noted
  // here and put back as soon as the rows are through.
  const bool telemetry = fOptions->GetSendAnonymousUserStatistics();
  ApplyEachStoredRow(fOptions, rows);
  fOptions->SetSendAnonymousUserStatistics(telemetry);
  // The table ends with sbLastPaths, under which a closing window stores its open paths. It is
  // reset here, before TearDown closes the window.
  fOptions->SetStartupBehaviour(TStartupBehaviour::sbNothing);
  fOptions->StartupPaths().Clear();
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// The entries switched on and off on the Context Menu page: OK writes or removes exactly their
// files in the file managers' folders; Cancel touches none.
TEST_F(OptionsDialog, TheContextMenuPageWritesAndRemovesExactlyTheFilesOfItsEntries) {
  using enum TContextMenuEntry;
  // Declared before the window's dialog is opened, so that the menu files are written below this
  // folder and the test can list them completely. It starts with no entry switched on.
  TOwnMenuFolders data(fOptions);
  // Lists the regular files below the data folder. A folder that does not exist yet is reported
  // through the error code and gives an empty set, which is the expected result when nothing was
  // written.
  auto files = [&] {
    std::set<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data.Path(), error))
      // The program's own data (its key) lies there too.
      if (entry.is_regular_file() && entry.path().string().find("/Kiv Software/") == std::string::npos)
        found.insert(entry.path().string());
    return found;
  };
  // One entry has a file for each file manager that it is written for. The union over the named
  // entries is the exact set of paths expected on disk.
  auto filesOf = [](std::initializer_list<const char*> pEntries) {
    std::set<std::string> found;
    for (const char* entry : pEntries)
      for (const std::string& file : TFileManagerMenus::EntryFiles(entry)) found.insert(file);
    return found;
  };
  // One round with the dialog: the two choices made, whether it ends in OK or Cancel, and the
  // files that must exist afterwards.
  struct TCase {
    bool Main;
    bool FileSearch;
    bool Ok;
    std::set<std::string> Expected;
  };
  // The single check box for the file search stands for four menu entries, so ticking it must
  // bring the files of the four together and unticking it must remove them together.
  const std::set<std::string> search = filesOf({"Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"});
  // The order matters, since each case starts from the files the one before left. The second ticks
  // the file search but cancels, so just the main entry's files may exist; the third makes the
  // same choice with OK and the others appear. The last two remove the main entry first and then
  // the rest.
  const TCase cases[] = {
      {true, false, true, filesOf({"Vastmere"})},
      {true, true, false, filesOf({"Vastmere"})},
      {true, true, true, filesOf({"Vastmere", "Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"})},
      {false, true, true, search},
      {false, false, true, {}},
  };
  bool shownMain = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Main) + std::to_string(c.FileSearch) + std::to_string(c.Ok));
    bool shownAsStored = false;
    WhenShown([&](TOptionDlg& pDialog) {
      pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpContextMenu));
      auto* main = Control<QCheckBox>(pDialog, "ContextMenuCheckbox");
      auto* fileSearch = Control<QCheckBox>(pDialog, "ContextMenuFileSearchCheckbox");
      // Compared before the boxes are changed, so that this checks what the dialog shows on
      // opening. After the cancelled case it proves that the discarded choice has not come back.
      shownAsStored = main->isChecked() == fOptions->GetContextMenuEntries().Contains(Main) &&
                      fileSearch->isChecked() == fOptions->GetContextMenuEntries().Contains(FileSearch) && main->isEnabled();
      main->setChecked(c.Main);
      fileSearch->setChecked(c.FileSearch);
      (c.Ok ? pDialog.OKBtn() : pDialog.CancelBtn())->click();
    });
    Trigger("ShowOptionsAction");
    EXPECT_TRUE(shownAsStored);
    EXPECT_EQ(files(), c.Expected);
    // The stored choice is compared after an OK; after Cancel the row's values are not what was
    // saved.
    if (c.Ok) {
      EXPECT_EQ(fOptions->GetContextMenuEntries().Contains(Main), c.Main);
    }
    shownMain |= c.Main;
  }
  EXPECT_TRUE(shownMain);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// What the file managers see of an OK: a menu file is written (in place or renamed there) or
// removed only where its entry's choice changed, and then once; an OK with nothing changed
// touches none of them.
TEST_F(OptionsDialog, AnOkWritesOnlyTheMenuFilesWhoseContentChangesAndEachOnce) {
  using enum TContextMenuEntry;
  // As in the test before, the menu files go into a folder of the test's own. The expectations
  // below come from comparing the files before and after each OK, not from a fixed list, so they
  // hold whatever files the first round finds.
  TOwnMenuFolders data(fOptions);
  fOptions->SetContextMenuEntries({Main, FileSearch});
  const std::vector<std::string> folders = {TFileManagerMenus::ActionsFolder(), TFileManagerMenus::ServiceMenusFolder(),
                                            TFileManagerMenus::NemoActionsFolder()};
  // The full list of files that belong to the five entries. Events for names outside it, such as a
  // temporary file that is renamed into place, are not counted.
  std::vector<std::string> all;
  for (const char* entry : {"Vastmere", "Vastmere_fs", "Vastmere_Basic", "Vastmere_Duplicate", "Vastmere_Rename"})
    for (const std::string& file : TFileManagerMenus::EntryFiles(entry)) all.push_back(file);
  // What tells whether a file was touched: replacing it by a rename gives a new inode, writing
  // into it gives a new modification time, and the text shows whether the content differs. The
  // default comparison demands that the three are equal.
  struct TState {
    std::string Text;
    ino_t Inode = 0;
    int64_t Modified = 0;
    bool operator==(const TState&) const = default;
  };
  // Files that do not exist are left out of the map, so a file's presence in the map means its
  // presence on disk. Seconds and nanoseconds are joined into one number, since two writes can
  // fall within the same second.
  auto state = [&] {
    std::map<std::string, TState> found;
    for (const std::string& file : all) {
      struct stat st {};
      if (::lstat(file.c_str(), &st) == 0)
        found[file] = {FileText(file), st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return found;
  };
  struct TCase {
    bool Main;
    bool FileSearch;
  };
  // Goes through each kind of change: both on, one off, the same choice again, both off, both on
  // together and then one swapped out. The repeated {true, false} is the case in which an OK must
  // touch nothing.
  const TCase cases[] = {{true, true}, {true, false}, {true, false}, {false, false}, {true, true}, {false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Main) + std::to_string(c.FileSearch));
    // inotify can watch only folders that exist, so they are created before the watches are added.
    for (const std::string& folder : folders) std::filesystem::create_directories(folder);
    // Non-blocking, because the read loop below has to end when no event is left: read then
    // returns -1 instead of waiting.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // An event carries the number of its watch and a bare file name. This map turns the number
    // back into the folder. The watches ask for files closed after writing, files moved in and
    // files deleted, so both ways of writing a file are seen.
    std::map<int, std::string> folderOf;
    for (const std::string& folder : folders)
      folderOf[inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE)] = folder;
    // Taken before the dialog opens; compared with the state after it to work out which files
    // should have been written or removed.
    const std::map<std::string, TState> was = state();
    WhenShown([&](TOptionDlg& pDialog) {
      pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpContextMenu));
      Control<QCheckBox>(pDialog, "ContextMenuCheckbox")->setChecked(c.Main);
      Control<QCheckBox>(pDialog, "ContextMenuFileSearchCheckbox")->setChecked(c.FileSearch);
      pDialog.OKBtn()->click();
    });
    Trigger("ShowOptionsAction");
    const std::map<std::string, TState> now = state();
    std::map<std::string, int> written;
    std::map<std::string, int> removed;
    // One read can return several events, each with a name of variable length behind it. The
    // buffer is aligned for the event structure because it is read in place through a cast
    // pointer.
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        const std::string file = folderOf[event->wd] + (event->len ? event->name : "");
        // Each relevant event adds one to the file's count. A file written twice in one OK gets 2
        // and so fails the comparison with the expected 1.
        if (std::find(all.begin(), all.end(), file) != all.end())
          ++((event->mask & IN_DELETE) ? removed : written)[file];
        // The length of the name, padding included, is part of the step to the next event; it is 0
        // for an event without a name.
        p += sizeof(inotify_event) + event->len;
      }
    ::close(watch);
    std::map<std::string, int> changed;
    std::map<std::string, int> gone;
    // A file that is new or has a different text is expected to be written once. A file whose text
    // is the same must be the very same file, with the old inode and time: rewriting it with equal
    // content counts as a failure.
    for (const auto& [file, after] : now) {
      if (!was.contains(file) || was.at(file).Text != after.Text)
        changed[file] = 1;
      else
        EXPECT_TRUE(was.at(file) == after) << file;
    }
    for (const auto& [file, earlier] : was)
      if (!now.contains(file)) gone[file] = 1;
    // Comparing whole maps checks both directions: a change without an event, an event without a
    // change and a second write to the same file each make them differ.
    EXPECT_EQ(written, changed);
    EXPECT_EQ(removed, gone);
    // The first file of an entry stands for the entry here; the complete sets are checked in the
    // test before.
    EXPECT_EQ(now.contains(TFileManagerMenus::EntryFiles("Vastmere")[0]), c.Main);
    EXPECT_EQ(now.contains(TFileManagerMenus::EntryFiles("Vastmere_fs")[0]), c.FileSearch);
    // A choice kept writes nothing at all.
    if (c.Main == was.contains(TFileManagerMenus::EntryFiles("Vastmere")[0]) &&
        c.FileSearch == was.contains(TFileManagerMenus::EntryFiles("Vastmere_fs")[0])) {
      EXPECT_TRUE(written.empty() && removed.empty());
    }
  }
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// The sign-in's application registration, in expert mode on the Scan page; an empty redirect shows
// the product's own address as its hint and is stored empty.
TEST_F(OptionsDialog, TheScanPageShowsAndStoresTheApplicationRegistration) {
  // The group with the registration is meant for expert mode, so the level is set before the rows
  // build their dialogs. It is put back to Normal at the end of the test.
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  auto edit = [](TOptionDlg& d, const char* pName) { return d.findChild<QLineEdit*>(pName); };
  const std::vector<TStoredRow> rows = {
      {"ApplicationIDEdit", [](TGlobalOptions& o) { o.SetAADApplicationID("11111111-2222-3333-4444-555555555555"); },
       [&](TOptionDlg& d) {
         // isHidden is asked rather than isVisible because these dialogs are not shown. It tells
         // whether the widget itself was hidden, whereas isVisible would be false for each widget
         // of an unshown dialog.
         return !d.findChild<QWidget*>("AzureConfigFrame")->isHidden() &&
                edit(d, "ApplicationIDEdit")->text() == "11111111-2222-3333-4444-555555555555";
       },
       [&](TOptionDlg& d) { edit(d, "ApplicationIDEdit")->clear(); },
       [](TGlobalOptions& o) { return o.GetAADApplicationID().empty(); }},
      {"RedirectURIEdit", [](TGlobalOptions& o) { o.SetAADRedirectURI(""); },
       [&](TOptionDlg& d) {
         // The text and the hint are checked separately: the product's address appears as
         // placeholder text while the edit itself stays empty, so applying the page would not
         // store the hint as a value.
         return edit(d, "RedirectURIEdit")->text().isEmpty() &&
                edit(d, "RedirectURIEdit")->placeholderText().toStdString() == TProductInfo::ProductName() + "://auth";
       },
       [&](TOptionDlg& d) { edit(d, "RedirectURIEdit")->setText("http://localhost:8400"); },
       [](TGlobalOptions& o) { return o.GetAADRedirectURI() == "http://localhost:8400"; }},
  };
  ApplyEachStoredRow(fOptions, rows);
  fOptions->SetAADRedirectURI("");
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Normal));
}

// The paths saved on the Application page are scanned by the next window started without one.
TEST_F(OptionsDialog, TheNextStartScansThePathsOfTheApplicationPage) {
  // Goes the whole way from the dialog to the next window: the choice and one path are saved with
  // OK, the window is closed, and a new one is created with an empty list of targets.
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpStart));
    Control<QRadioButton>(pDialog, "StartupRadioButtonSpecifiedPaths")->setChecked(true);
    Control<QLineEdit>(pDialog, "StartupPath1")->setText(QString::fromStdString(fTree.Path() + "/alpha"));
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  fForm->close();
  // The old window is destroyed before the new one is made, so that the root found below can only
  // belong to the new window. As fForm then holds the new one, TearDown closes it as usual.
  fForm.reset();
  fForm = std::make_unique<TMainForm>(std::vector<std::string>{});
  fForm->show();
  EXPECT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    // The path is part of the condition, since another root, such as the one of the fixture's
    // first window, would also be a single idle root.
    return roots.size() == 1 && Idle(roots[0]) && roots[0]->GetPath().find("alpha") != std::string::npos;
  }, 30s));
  // Without this, TearDown's window and later code would still see the start path, which lies in a
  // folder that disappears with the fixture.
  fOptions->SetStartupBehaviour(TStartupBehaviour::sbNothing);
  fOptions->StartupPaths().Clear();
}

// Covers three export pages in one dialog. The values in memory are noted next to the file's
// bytes, because these frames work on nested settings objects, where an edit could reach the live
// options without a save.
TEST_F(OptionsDialog, CancelOnTheExportPagesLeavesTheFileByteEqual) {
  const std::string before = FileText(fOptions->GetXMLFileName());
  const TMediaSettings::TRect margins = fOptions->MediaSettings(TMediaType::cmPrinter)->GetPrintMargins();
  const TListSeparatorType separator = fOptions->MediaSettings(TMediaType::cmCSV)->GetListSeparatorEnum();
  const std::string server = fOptions->GetMailTransportSettings()->GetServerAddress();
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpPrinter));
    // Lets the page fill its frame before it is edited. An edit made earlier could be overwritten
    // by the filling, and then Cancel would have nothing to discard.
    QApplication::processEvents();
    pDialog.findChild<TPageSetupFrame*>("PrinterPageSetupFrame")->SetMarginLeft(margins.Left + 50);
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpCsv));
    QApplication::processEvents();
    auto* c = On<TListSeparatorCombobox>(pDialog, "ExportCsvFrame", "ListSeparatorTxtComboBox");
    // Chooses a separator that differs from the stored one: a pipe becomes a tab, any other
    // becomes a pipe.
    c->SetItemIndex(c->GetIndexOfTypedItem(separator == TListSeparatorType::lsPipe ? TListSeparatorType::lsTab : TListSeparatorType::lsPipe));
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpEmail));
    QApplication::processEvents();
    auto* address = On<QLineEdit>(pDialog, "EmailFrame", "ServerAddressEdit");
    address->setText("smtp.invalid");
    // Sent by hand because setText does not raise textEdited. The frame would otherwise not learn
    // of the change.
    emit address->textEdited(address->text());
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), before);
  EXPECT_EQ(fOptions->MediaSettings(TMediaType::cmPrinter)->GetPrintMargins(), margins);
  EXPECT_EQ(fOptions->MediaSettings(TMediaType::cmCSV)->GetListSeparatorEnum(), separator);
  EXPECT_EQ(fOptions->GetMailTransportSettings()->GetServerAddress(), server);
}

// The columns chosen on the Top Files page are the columns of the window's top-files list.
TEST_F(OptionsDialog, TopFilesColumnsChosenOnThePageAreTheListsColumns) {
  TVirtualStringTreeEx* list = ShowTopFiles();
  ASSERT_TRUE(list);
  // Collects the visible columns with their positions and sorts by position, since the columns'
  // own numbering does not follow the order on screen after the user has moved them.
  auto headers = [&] {
    std::vector<std::pair<int, std::string>> shown;
    for (int i = 0; i < list->ColumnCount(); ++i)
      if (list->IsColumnVisible(i)) shown.emplace_back(list->GetColumnPosition(i), list->Column(i).Text);
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> texts;
    for (const auto& [position, text] : shown) texts.push_back(text);
    return texts;
  };
  const std::vector<std::string> before = headers();
  ASSERT_GE(before.size(), 2u);
  // The second column on screen is the one to hide. At least two are required above, so one is
  // left for the list to show its files in.
  const std::string hidden = before[1];
  std::vector<std::string> rows;
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpTopFiles));
    auto* chooser = Control<TColumnsListView>(pDialog, "TopFilesColumnsListView");
    for (int i = 0; i < chooser->RowCount(); ++i) {
      // Records the ticked rows in the order of the page while the selection is set up, before
      // anything is unticked. They are compared with the list's headers afterwards.
      if (chooser->RowState(i) == TColumnsListView::rsVisible) rows.push_back(chooser->RowCaption(i));
      chooser->ColumnList()->topLevelItem(i)->setSelected(chooser->RowCaption(i) == hidden);
    }
    // Unticks the selected row. The loop above has set the selection of each row, so nothing but
    // the column to hide is affected.
    chooser->CheckSelected(false);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  // The page lists the list's columns in the list's order.
  EXPECT_EQ(rows, before);
  {
    // Looks at the stored column set before looking at the list. If the test fails, this tells
    // whether the dialog did not save the choice or the list did not take it over.
    Ref<IViewTypeColumns> set;
    TPresenterID id{};
    ASSERT_TRUE(TPresenterIDHelper::TryParseKey("TopFilesList", id));
    ASSERT_TRUE(fOptions->GetListPresenterColumns()->TryGetValue(id, set));
    std::vector<std::string> visible;
    for (const Ref<IColumn>& c : set->GetVisibleEnumerator(TMediaType::cmScreen)->GetEnumerator()) visible.push_back(c->GetCaption());
    EXPECT_EQ(std::find(visible.begin(), visible.end(), hidden), visible.end()) << ::testing::PrintToString(visible);
  }
  // The other columns must keep their order, so the expected headers are the old ones with one
  // entry taken out.
  std::vector<std::string> expected = before;
  std::erase(expected, hidden);
  EXPECT_TRUE(PumpUntil([&] { return headers() == expected; })) << ::testing::PrintToString(headers());
  // The list still has its three files: changing columns must not empty it.
  EXPECT_TRUE(PumpUntil([&] { return list->GetRootNodeCount() == 3; })) << list->GetRootNodeCount();
}

// A smaller top-files list asks once to refresh; the refreshed scan keeps that many files, and
// Cancel before it left the file as it was.
TEST_F(OptionsDialog, FewerTopFilesAskOnceAndTheRefreshedListKeepsThatMany) {
  TVirtualStringTreeEx* list = ShowTopFiles();
  ASSERT_TRUE(list);
  // First round: the same edits are cancelled. Neither the file nor the user may notice, so the
  // question belongs to saving and not to editing.
  const std::string before = FileText(fOptions->GetXMLFileName());
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpTopFiles));
    Control<QSpinBox>(pDialog, "TopFilesAmountSpinEdit")->setValue(2);
    Control<QRadioButton>(pDialog, "TopFilesAllocatedRadioButton")->setChecked(true);
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), before);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();

  fUser->Answer = mrCustomButtonBase; // "Apply changes and refresh all scans"
  std::string page;
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpTopFiles));
    page = CurrentPage(pDialog);
    Control<QSpinBox>(pDialog, "TopFilesAmountSpinEdit")->setValue(2);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(page, "TopFilesSheet");
  // Two settings that need the scans again are open to change on this page, yet the user is asked
  // once for one OK.
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  // A search with rfind that may start at position 0 only is a test for "begins with". The
  // recorded text has a "|" after its first part.
  EXPECT_EQ(fUser->Texts[0].rfind("Refresh all scans to apply new settings?|", 0), 0u) << fUser->All();
  EXPECT_EQ(fOptions->GetNumberOfTopFiles(), 2);
  // The number of rows falls from 3 to 2 once the refreshed scan has ended; the longer limit
  // leaves time for that scan.
  EXPECT_TRUE(PumpUntil([&] { return list->GetRootNodeCount() == 2; }, 30s)) << list->GetRootNodeCount();
}

TEST_F(OptionsDialog, CustomizeIntervalsOpensTheAgePageAndAChangedBoundAsksOnceToRefresh) {
  fOptions->SetFileAgeStatistics(true);
  fOptions->WriteOptions();
  std::vector<int64_t> before;
  // The age limits in force are read to make sure that there is more than one, so that changing
  // the first still leaves a list of intervals.
  for (int32_t i = 0; i < fOptions->GetFileAges()->GetCount(); ++i) before.push_back(fOptions->GetFileAges()->GetItem(i));
  ASSERT_GE(before.size(), 2u);
  std::string page;
  fUser->Answer = mrCustomButtonBase + 1; // "Apply changes only"
  WhenShown([&](TOptionDlg& pDialog) {
    // Read before anything is selected, since the command itself is expected to open the dialog on
    // the page for file ages.
    page = CurrentPage(pDialog);
    auto* editor = pDialog.findChild<TFileAgesEditor*>("FileAgesEditor");
    ASSERT_NE(editor, nullptr);
    auto* first = static_cast<TFileAgeIntervalEditor*>(editor->Rows().front());
    // The unit is chosen before the number, so the 3 that follows is read as days. The stored
    // limit is then 3 as well.
    first->ComboBox()->setCurrentIndex(0); // days
    first->SpinEdit()->setValue(3);
    pDialog.OKBtn()->click();
  });
  Trigger("CustomizeFileAgeIntervalsAction");
  EXPECT_EQ(page, "ViewAgeOfFilesSheet");
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  EXPECT_NE(fUser->Texts[0].find("Refresh all scans to apply new settings?"), std::string::npos);
  EXPECT_EQ(fOptions->GetFileAges()->GetItem(0), 3);
}

// The user leaves out "*.tmp" files and what lies in folders named "cache" on the Filter page;
// the answer to the refresh question scans again, and the tree holds neither.
// New age intervals saved with a refresh are the slices of the window's file-ages chart at once.
TEST_F(OptionsDialog, TheFileAgesChartShowsTheIntervalsSavedWithARefresh) {
  // The statistics are switched on and the scans repeated, because the first scan of the fixture
  // may have run without them and the chart would have nothing to show.
  fOptions->SetFileAgeStatistics(true);
  fOptions->WriteOptions();
  fForm->RefreshAllScans();
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode();
  }));
  auto* pages = fForm->findChild<QTabWidget*>("PageControl");
  ASSERT_NE(pages, nullptr);
  // The chart is drawn when its card is the current one, so the card is selected before the
  // segments are read.
  pages->setCurrentWidget(fForm->findChild<QWidget*>("FileAgeSheet"));
  Ref<TKivChartBasePresenter> chart = fForm->ChartPages()->Chart("AgeOfFilesChart");
  ASSERT_TRUE(chart);
  // Gives the names of the drawn slices and the sum of their values. The names show which
  // intervals are in use; the sum shows whether the same files are still counted.
  auto slices = [&] {
    std::vector<std::string> names;
    double total = 0;
    for (const auto& s : chart->GetChart()->DrawnSegments()) {
      names.push_back(s.Name);
      total += s.Value;
    }
    return std::make_pair(names, total);
  };
  // Waits for a chart that has something in it. Taking the starting state from an empty chart
  // would make the later comparison of the sums meaningless.
  ASSERT_TRUE(PumpUntil([&] { return slices().second > 0; }));
  const auto before = slices();
  fUser->Answer = mrCustomButtonBase; // "Apply changes and refresh all scans"
  WhenShown([&](TOptionDlg& pDialog) {
    auto* editor = pDialog.findChild<TFileAgesEditor*>("FileAgesEditor");
    ASSERT_NE(editor, nullptr);
    // Every bound in years: the files of the tree, made now, share the first slice.
    for (TDistributionIntervalEditor* row : editor->Rows()) static_cast<TFileAgeIntervalEditor*>(row)->ComboBox()->setCurrentIndex(3);
    pDialog.OKBtn()->click();
  });
  Trigger("CustomizeFileAgeIntervalsAction");
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  // Other slices, the same files.
  EXPECT_TRUE(PumpUntil([&] { return slices().first != before.first && slices().second == before.second; }, 30s))
      << ::testing::PrintToString(before.first) << " " << ::testing::PrintToString(slices().first);
}

TEST_F(OptionsDialog, CustomizeExcludeFiltersSetsTheScanFilterAndTheRescanLeavesOutWhatItExcludes) {
  // These files are added after the fixture's scan has ended, so the window does not know them
  // yet. They cover both rules at different depths, and cached.txt checks that a name that merely
  // begins with "cache" is not taken for the folder.
  fTree.File("alpha/b.tmp", 7);
  fTree.Dir("cache/deeper");
  fTree.File("cache/c.txt", 2000);
  fTree.File("cache/deeper/e.txt", 3000);
  fTree.Dir("alpha/cache");
  fTree.File("alpha/cache/d.txt", 400);
  fTree.File("alpha/cached.txt", 11);
  Ref<IHierarchicalRoot> root = fForm->CurrentRoot();
  // The lambda captures the variable root and not its value, so it reads from the new root once
  // root is assigned again further down.
  auto size = [&] { return root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size)); };
  fForm->Action("UpdateAction")->trigger();
  // The starting sum proves that the rescan found the new files: 220 from the fixture and 5418
  // added make 5638. A smaller sum after the filter then comes from the filter.
  ASSERT_TRUE(PumpUntil([&] { return Idle(root) && size() == 100 + 50 + 70 + 7 + 2000 + 3000 + 400 + 11; })) << size();

  // Chooses an entry of a row's field box as the user would. setCurrentIndex does not raise
  // activated, which Qt keeps for choices by the user, so the signal is sent by hand for the row
  // to build its operator and value editors.
  auto pick = [](TExpressionPanel* pRow, const char* pCaption) {
    pRow->Initialize();
    const int index = pRow->TypeSelector()->findText(pCaption);
    ASSERT_GE(index, 0) << pCaption;
    pRow->TypeSelector()->setCurrentIndex(index);
    emit pRow->TypeSelector()->activated(index);
  };
  // The old text is selected first, so that typing replaces it instead of adding to it. The keys
  // are sent one by one, because the editors react to typing.
  auto type = [](QLineEdit* pEdit, const char* pText) {
    pEdit->selectAll();
    test::TypeText(pEdit, pText);
  };
  std::string page;
  fUser->Answer = mrCustomButtonBase; // "Apply changes and refresh all scans"
  WhenShown([&](TOptionDlg& pDialog) {
    page = CurrentPage(pDialog);
    auto* builder = pDialog.findChild<TExpressionBuilder*>("ExpressionBuilder");
    ASSERT_NE(builder, nullptr);
    TExpressionPanel* group = builder->RootExpressionPanel();
    // An empty filter shows one blank row, which becomes the first condition. The second row
    // exists only after the add button has been clicked.
    ASSERT_EQ(group->ChildPanelCount(), 1) << "the default filter is empty";
    TExpressionPanel* first = group->ChildPanels()[0];
    pick(first, "Name");
    type(first->OperatorSelector()->CaptionEdit(), "does not match pattern");
    type(static_cast<QLineEdit*>(first->ValueEditor()), "*.tmp");
    QTest::mouseClick(group->AddNewButton(), Qt::LeftButton);
    ASSERT_EQ(group->ChildPanelCount(), 2);
    // Fetched again after the click, because adding a row changes the group's list of children.
    TExpressionPanel* second = group->ChildPanels()[1];
    pick(second, "Any Parent Folder Name");
    type(second->OperatorSelector()->CaptionEdit(), "does not equal");
    type(static_cast<QLineEdit*>(second->ValueEditor()), "cache");
    pDialog.OKBtn()->click();
  });
  Trigger("CustomizeExcludeFiltersAction");
  EXPECT_EQ(page, "ScanFilterSheet");
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  EXPECT_NE(fUser->Texts[0].find("Refresh all scans to apply new settings?"), std::string::npos);

  // The options hold the filter the command line and the options file set, and keep it.
  Ref<IExpression> expected(TExpressionAnd::Combine(
      {Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
           "*.tmp", TStringOperator::NotMatches, TMetaDataHelper::FromViewType(TViewType::vt_Name), false, false, false)).Get()),
       Ref<IExpression>(Make<TParentFolderNameExpression>("cache", TStringOperator::NotEquals, true, false).Get())}).Get());
  // The filter built by hand in the dialog is compared with one built in code. The check is
  // repeated on a copy that has read the file, so saving and loading keep the filter too.
  EXPECT_TRUE(fOptions->GetExpression()->Equals(expected)) << fOptions->GetExpression()->ToXMLString();
  TGlobalOptions copy(fOptions.Get());
  copy.ReadOptions();
  EXPECT_TRUE(copy.GetExpression()->Equals(expected)) << copy.GetExpression()->ToXMLString();

  // The refresh may replace the root, and for a moment there may be none. The root is therefore
  // looked up on each turn and not kept from before the dialog.
  EXPECT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    if (roots.size() != 1 || !roots[0]) return false;
    root = roots[0];
    // Of 5638 bytes 231 are left: a.txt 100, top.txt 50, data.xyz 70 and cached.txt 11. The 7
    // bytes of b.tmp go by the pattern, and 2000, 3000 and 400 go because a folder named cache
    // lies somewhere above them, for e.txt not directly.
    return Idle(root) && size() == 100 + 50 + 70 + 11;
  })) << size();
  // The same four files by count, so a sum that is right by chance does not pass.
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files)), 4);

  // Shown again, the page holds the saved filter.
  std::string shown;
  WhenShown([&](TOptionDlg& pDialog) {
    auto* builder = pDialog.findChild<TExpressionBuilder*>("ExpressionBuilder");
    shown = builder->GetExpressionTree()->ToXMLString();
    pDialog.CancelBtn()->click();
  });
  Trigger("CustomizeExcludeFiltersAction");
  EXPECT_EQ(shown, expected->ToXMLString());
}

// A filter copied as text on another machine is pasted into the Filter page; the refresh then
// scans without what it leaves out.
TEST_F(OptionsDialog, AFilterPastedIntoCustomizeExcludeFiltersIsWhatTheScanUses) {
  // Added after the first scan. The update that follows must reach 227 bytes, the fixture's 220
  // and these 7, before the filter is pasted, or its effect could not be seen.
  fTree.File("alpha/b.tmp", 7);
  Ref<IHierarchicalRoot> root = fForm->CurrentRoot();
  auto size = [&] { return root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size)); };
  fForm->Action("UpdateAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return Idle(root) && size() == 100 + 50 + 70 + 7; })) << size();
  // As another machine writes it: its own layout, an XML declaration.
  QApplication::clipboard()->setText(R"(<?xml version="1.0" encoding="UTF-8"?>
<TContainerExpression Type="TContainerExpression">
  <Item Type="TStringExpression">
    <Active>True</Active><Negated>False</Negated>
    <MetaData><Column><fmtid>{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}</fmtid><pid>0</pid></Column></MetaData>
    <Value>*.tmp</Value><Operator>10</Operator><WholeWordOnly>False</WholeWordOnly><CaseSensitive>False</CaseSensitive>
  </Item>
</TContainerExpression>)");
  fUser->Answer = mrCustomButtonBase; // "Apply changes and refresh all scans"
  std::string pasted;
  WhenShown([&](TOptionDlg& pDialog) {
    auto* builder = pDialog.findChild<TExpressionBuilder*>("ExpressionBuilder");
    ASSERT_NE(builder, nullptr);
    TExpressionPanel* row = builder->RootExpressionPanel()->ChildPanels().at(0);
    // Keys go to the focused widget of the active window, so the dialog is activated before the
    // row is clicked and Ctrl+V is sent.
    pDialog.activateWindow();
    // The click lands in the row's outermost corner, beside its editors, so the row itself takes
    // the focus. In an editor, Ctrl+V would insert the clipboard as plain text.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(1, 1));
    QApplication::processEvents();
    QTest::keyClick(row, Qt::Key_V, Qt::ControlModifier);
    // Read before OK, to tell a failed paste from a filter that was pasted but not used by the
    // scan.
    pasted = builder->GetExpressionTree()->ToString();
    pDialog.OKBtn()->click();
  });
  Trigger("CustomizeExcludeFiltersAction");
  EXPECT_EQ(pasted, "Name does not match pattern \"*.tmp\"");
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  // Back to 220 bytes: b.tmp is gone from the new scan and the three files of the fixture remain.
  EXPECT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    if (roots.size() != 1 || !roots[0]) return false;
    root = roots[0];
    return Idle(root) && size() == 100 + 50 + 70;
  })) << size();
}

// "Advanced..." of a filter bar edits the list's own condition: the editor says so and starts from
// the bar's condition; OK hands back what the user made of it, and the scans' filter stays.
TEST_F(OptionsDialog, TheFilterBarsAdvancedEditsTheListsConditionAndLeavesTheScanFilter) {
  // A callback that the filter bars use to open the editor. It must be set by now, and the test
  // calls it directly, without a filter bar.
  ASSERT_TRUE(TFilterPanelManager::AdvancedFilter);
  auto text = [](const char* pValue, TStringOperator pOperator) {
    return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
        pValue, pOperator, TMetaDataHelper::FromViewType(TViewType::vt_Name), false, false, false)).Get());
  };
  // The scans get a filter of their own that differs from the list's condition. If the editor
  // started from the wrong one, or wrote to it, the texts below would show "*.bak" in place of
  // "report" or the other way round.
  fOptions->SetExpression(Ref<IExpression>(TExpressionAnd::Combine({text("*.bak", TStringOperator::NotMatches)}).Get()));
  const std::string scanFilter = fOptions->GetExpression()->ToXMLString();
  std::string shown, caption;
  // WhenShown is no help here, as it waits for a TOptionDlg; this takes whatever modal window is
  // up. The timer fires inside the editor's own event loop, while the AdvancedFilter call below is
  // still waiting.
  QTimer::singleShot(20, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto* builder = dialog->findChild<TExpressionBuilder*>();
    ASSERT_NE(builder, nullptr);
    shown = builder->GetExpressionTree()->ToString();
    caption = builder->GetCaption();
    // Confirms the editor. Without this click the call to AdvancedFilter would not return.
    dialog->findChild<QPushButton*>("Button1")->click();
  });
  Ref<IExpression> condition = text("report", TStringOperator::Contains);
  // The condition is passed in and out through the same variable: the editor starts from it, and
  // on true it holds the user's result. Nothing is edited here, so it must come back with the same
  // text.
  EXPECT_TRUE(TFilterPanelManager::AdvancedFilter(fForm.get(), condition));
  EXPECT_EQ(shown, "Name contains \"report\"");
  EXPECT_NE(caption.find("list"), std::string::npos) << caption;
  EXPECT_NE(caption.find("scans are not changed"), std::string::npos) << caption;
  ASSERT_TRUE(condition);
  EXPECT_EQ(condition->ToString(), "Name contains \"report\"");
  EXPECT_EQ(fOptions->GetExpression()->ToXMLString(), scanFilter);
  TGlobalOptions copy(fOptions.Get());
  copy.ReadOptions();
  EXPECT_EQ(copy.GetExpression()->ToXMLString(), scanFilter);
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// The status bar's count of excluded objects opens the scans' filter that excluded them, under a
// title that says what it is; a field the page's set lacks is listed among the fields, before
// "And" and "Or".
TEST_F(OptionsDialog, TheExcludedCountOpensTheScanFilterWithItsFieldsBeforeAndOr) {
  auto text = [](TViewType pColumn, const char* pValue, TStringOperator pOperator) {
    return Ref<IExpression>(
        Make<TStringExpression>(TStringExpressionParameters::Create(
                                    pValue, pOperator, TMetaDataHelper::FromViewType(pColumn), false, false, false))
            .Get());
  };
  // The first condition leaves out data.xyz, which is the one object the status bar then counts.
  // The second matches no file of the tree; it is there for its field, the extension, which the
  // page has to add to its list.
  fOptions->SetExpression(
      Ref<IExpression>(TExpressionAnd::Combine({text(TViewType::vt_Name, "*.xyz", TStringOperator::NotMatches),
                                                text(TViewType::vt_Extension, "bak", TStringOperator::NotEquals)})
                           .Get()));
  Ref<IHierarchicalRoot> root = fForm->CurrentRoot();
  fForm->Action("UpdateAction")->trigger();
  auto* status = fForm->findChild<TKivStatusBar*>("StatusBar");
  ASSERT_NE(status, nullptr);
  // The panel's text is part of the condition because the status bar may follow a moment after the
  // scan is idle.
  ASSERT_TRUE(PumpUntil([&] { return Idle(root) && status->Panel(2).GetText() == "1 Excluded"; }))
      << status->Panel(2).GetText();
  EXPECT_TRUE(status->Panel(2).IsLink());
  std::string page, caption;
  std::vector<std::string> fields;
  WhenShown([&](TOptionDlg& pDialog) {
    page = CurrentPage(pDialog);
    auto* builder = pDialog.findChild<TExpressionBuilder*>("ExpressionBuilder");
    ASSERT_NE(builder, nullptr);
    caption = builder->GetCaption();
    // The second row is the one with the extension. It is initialized by hand, so that its field
    // box is filled before the entries are read.
    TExpressionPanel* row = builder->RootExpressionPanel()->ChildPanels().at(1);
    row->Initialize();
    for (int i = 0; i < row->TypeSelector()->count(); ++i)
      fields.push_back(row->TypeSelector()->itemText(i).toStdString());
    // The field shown in the row is added as a last entry behind a marker. It is taken apart again
    // after the dialog has closed: the marker is 8 characters long, which is the offset given to
    // substr below.
    fields.push_back("(shown) " + row->TypeSelector()->currentText().toStdString());
    pDialog.CancelBtn()->click();
  });
  // The click opens the dialog and returns after it has closed, just as Trigger does for a
  // command.
  status->Panel(2).Click();
  EXPECT_EQ(page, "ScanFilterSheet");
  EXPECT_NE(caption.find("include in scans"), std::string::npos) << caption;
  EXPECT_NE(caption.find("excluded"), std::string::npos) << caption;
  ASSERT_GE(fields.size(), 3u);
  const std::string shown = fields.back().substr(8);
  fields.pop_back();
  // Gives the position of a field in the list. A missing field gives the size of the list, which
  // the check below uses to make sure the shown field is there.
  const auto at = [&](const std::string& pField) {
    return std::find(fields.begin(), fields.end(), pField) - fields.begin();
  };
  ASSERT_LT(at(shown), static_cast<long>(fields.size())) << shown;
  // The added field has to be sorted in with the other fields: "And" and "Or" stay the last two
  // entries, in that order.
  EXPECT_LT(at(shown), at("And")) << ::testing::PrintToString(fields);
  EXPECT_EQ(fields[fields.size() - 2], "And") << ::testing::PrintToString(fields);
  EXPECT_EQ(fields.back(), "Or");
}

// Makes the save fail by putting a folder where the file belongs. OK must then leave the dialog
// open, tell the user and keep the old value in memory.
TEST_F(OptionsDialog, AFailedSaveKeepsTheDialogOpenWithTheError) {
  const std::string file = fOptions->GetXMLFileName();
  const std::string before = FileText(file);
  const std::string aside = file + ".aside";
  std::filesystem::rename(file, aside);
  // A folder where the file goes: the new file cannot take its place.
  std::filesystem::create_directory(file);
  bool openAfterOk = false;
  WhenShown([&](TOptionDlg& pDialog) {
    Control<QSpinBox>(pDialog, "LongPathLengthSpin")->setValue(777);
    pDialog.OKBtn()->click();
    // Read directly after the click, as the dialog closes in the next line anyway, through Cancel.
    // Without that Cancel the command would not return.
    openAfterOk = pDialog.isVisible();
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  // The folder is removed and the file put back before the first check. An ASSERT that ends the
  // test early would otherwise leave the options without their file for the tests that follow.
  std::filesystem::remove_all(file);
  std::filesystem::rename(aside, file);
  EXPECT_TRUE(openAfterOk);
  EXPECT_NE(fOptions->GetLongPathLength(), 777) << "the options in memory stay as they were";
  ASSERT_FALSE(fUser->Texts.empty());
  EXPECT_EQ(fUser->Texts.back().rfind("The options could not be saved.|", 0), 0u) << fUser->All();
  EXPECT_EQ(FileText(file), before);
}

// The groups of the extension list, top down.
std::vector<std::string> ExtensionGroups(TMainForm& pForm) {
  // Walks the topmost rows of the list and keeps those that have children, since an extension
  // without a group can stand at the same level. A list that is missing gives an empty result,
  // which the callers treat like one that is not filled yet.
  auto* extensions = pForm.findChild<TVirtualStringTreeEx*>("ExtensionsList");
  std::vector<std::string> groups;
  if (!extensions) return groups;
  for (PVirtualNode n = extensions->GetFirst(); n; n = extensions->GetNextSibling(n))
    if (extensions->HasChildren(n)) groups.push_back(extensions->OnGetText(n, 0));
  return groups;
}

// Adds a group and one extension typed as the user types it, on the File Groups page.
void AddGroupWithExtension(TOptionDlg& pDialog, const char* pGroup, const char* pTyped) {
  // Selects the page, then adds the group by Enter in the name field and the extension by Enter in
  // its own field. The new group has to be the selected one in between, because the extension goes
  // to the selected group. A failed ASSERT ends this helper and not its caller.
  pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpFileGroups));
  auto* frame = pDialog.findChild<TFileGroupsEditFrame*>("FileGroupsEditFrame");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->isVisible());
  frame->CaptionEdit()->setText(pGroup);
  QTest::keyClick(frame->CaptionEdit(), Qt::Key_Return);
  ASSERT_TRUE(frame->SelectedGroup());
  ASSERT_EQ(frame->SelectedGroup()->GetCaption(), pGroup);
  frame->Extensions()->Edit()->setText(pTyped);
  QTest::keyClick(frame->Extensions()->Edit(), Qt::Key_Return);
}

TEST_F(OptionsDialog, FileGroupsSavedInTheDialogAreTheGroupsOfTheNextView) {
  // The extension list shows groups only with both options on. They are set before the list is
  // opened, and the wait below makes sure that it is filled with the groups in force before the
  // change.
  fOptions->SetGroupExtensionsByFileType(true);
  fOptions->SetGroupExtensions(true);
  Trigger("ShowExtensionsListAction");
  ASSERT_TRUE(PumpUntil([&] { return !ExtensionGroups(*fForm).empty(); }, 20s));
  const std::vector<std::string> before = ExtensionGroups(*fForm);
  EXPECT_EQ(std::count(before.begin(), before.end(), "Fixture"), 0) << ::testing::PrintToString(before);
  bool stillOpen = false;
  WhenShown([&](TOptionDlg& pDialog) {
    // The extension is typed as "xyz" without a star or a dot. It is stored as the pattern
    // "*.xyz", which is checked in the options, in the reread copy and on the reopened page.
    AddGroupWithExtension(pDialog, "Fixture", "xyz");
    // Enter in the fields added to the list and left the dialog open; in the empty name field it is OK.
    stillOpen = pDialog.isVisible();
    auto* frame = pDialog.findChild<TFileGroupsEditFrame*>("FileGroupsEditFrame");
    frame->CaptionEdit()->setFocus();
    QApplication::processEvents();
    QTest::keyClick(frame->CaptionEdit(), Qt::Key_Return);
    // If Enter did not close the dialog, the failure is recorded and OK is pressed instead.
    // Otherwise the command that opened the dialog would wait for ever and the test run with it.
    if (pDialog.isVisible()) {
      ADD_FAILURE() << "Enter did not press OK";
      pDialog.OKBtn()->click();
    }
  });
  Trigger("ShowOptionsAction");
  EXPECT_TRUE(stillOpen);
  Ref<IFileTypeGroup> saved = fOptions->GetFileTypes()->FindByCaption("Fixture");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetPatterns().Strings(), std::vector<std::string>{"*.xyz"});
  // The group for what matches no other pattern has to stay the last one, so the new group must
  // have been inserted before it.
  EXPECT_TRUE(fOptions->GetFileTypes()->GetItem(fOptions->GetFileTypes()->Count() - 1)->IsFallbackGroup());
  TGlobalOptions reread(fOptions.Get());
  reread.ReadOptions();
  ASSERT_TRUE(reread.GetFileTypes()->FindByCaption("Fixture"));
  EXPECT_EQ(reread.GetFileTypes()->FindByCaption("Fixture")->GetPatterns().Strings(), std::vector<std::string>{"*.xyz"});
  // The window's extension list files the extension under the new group.
  EXPECT_TRUE(PumpUntil([&] {
    auto groups = ExtensionGroups(*fForm);
    return std::count(groups.begin(), groups.end(), "Fixture") == 1;
  }, 20s)) << ::testing::PrintToString(ExtensionGroups(*fForm));
  // Opened again, the page shows the saved group with its extension.
  std::vector<std::string> shown;
  WhenShown([&](TOptionDlg& pDialog) {
    auto* frame = pDialog.findChild<TFileGroupsEditFrame*>("FileGroupsEditFrame");
    if (frame && frame->SelectGroup("Fixture")) shown = frame->Extensions()->GetStrings(false, false);
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(shown, std::vector<std::string>{"*.xyz"});
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// One group is added and another removed before Cancel. The two changes cancel each other out in
// the count, so both groups are also looked up by name.
TEST_F(OptionsDialog, CancelOnTheFileGroupsPageChangesNoGroup) {
  const std::string before = FileText(fOptions->GetXMLFileName());
  const int count = fOptions->GetFileTypes()->Count();
  WhenShown([&](TOptionDlg& pDialog) {
    AddGroupWithExtension(pDialog, "Dropped", ".xyz");
    auto* frame = pDialog.findChild<TFileGroupsEditFrame*>("FileGroupsEditFrame");
    frame->SelectGroup("Audio");
    frame->RemoveGroupAction()->trigger();
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(FileText(fOptions->GetXMLFileName()), before);
  EXPECT_EQ(fOptions->GetFileTypes()->Count(), count);
  EXPECT_FALSE(fOptions->GetFileTypes()->FindByCaption("Dropped"));
  EXPECT_TRUE(fOptions->GetFileTypes()->FindByCaption("Audio"));
}

// control, option, value shown, and the value the next scan reads, for the Scan General page.
TEST_F(OptionsDialog, TheScanPageStoresWhatTheNextScanReads) {
  // Like TStoredRow, except for the last field: Read checks the settings object that a scan is
  // started with. This covers the step from the stored option to the scan, which a look at the
  // options alone would miss.
  struct TRow {
    const char* Control;
    std::function<void(TGlobalOptions&)> SetOption;
    std::function<bool(TOptionDlg&)> Shown;
    std::function<void(TOptionDlg&)> Edit;
    std::function<bool(const TScanSettings&)> Read;
  };
  auto box = [](TOptionDlg& d, const char* pName) { return d.findChild<QCheckBox*>(pName); };
  const std::vector<TRow> rows = {
      {"TrackHardLinksAndADSCheckBox", [](TGlobalOptions& o) { o.SetTrackHardLinksAndADS(true); },
       [&](TOptionDlg& d) { return box(d, "TrackHardLinksAndADSCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "TrackHardLinksAndADSCheckBox")->setChecked(false); },
       [](const TScanSettings& s) { return s.EnumeratorFlags.IsEmpty(); }},
      {"CountHardLinksOnceCheckBox", [](TGlobalOptions& o) { o.SetCountHardLinksOnce(true); },
       [&](TOptionDlg& d) { return box(d, "CountHardLinksOnceCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "CountHardLinksOnceCheckBox")->setChecked(false); },
       [](const TScanSettings& s) { return !s.CountHardLinksOnce; }},
      {"CreateStatisticsOnAgeOfFilesCheckBox1", [](TGlobalOptions& o) { o.SetFileAgeStatistics(false); },
       [&](TOptionDlg& d) {
         // The same option has a check box on two pages. Both have to show it, and changing the
         // first must be enough: the second, still in its old state, may not undo it on Apply.
         return !box(d, "CreateStatisticsOnAgeOfFilesCheckBox1")->isChecked() &&
                !box(d, "CreateStatisticsOnAgeOfFilesCheckBox2")->isChecked();
       },
       [&](TOptionDlg& d) { box(d, "CreateStatisticsOnAgeOfFilesCheckBox1")->setChecked(true); },
       [](const TScanSettings& s) { return s.FileAgeStatistics; }},
      {"CreateStatisticsOnFileExtensionsCheckBox", [](TGlobalOptions& o) { o.SetGroupExtensions(true); },
       [&](TOptionDlg& d) { return box(d, "CreateStatisticsOnFileExtensionsCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "CreateStatisticsOnFileExtensionsCheckBox")->setChecked(false); },
       [](const TScanSettings& s) { return !s.GroupExtensions; }},
      {"CreateStatisticsOnFileOwnersCheckBox", [](TGlobalOptions& o) { o.SetGroupUsers(false); },
       [&](TOptionDlg& d) { return !box(d, "CreateStatisticsOnFileOwnersCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "CreateStatisticsOnFileOwnersCheckBox")->setChecked(true); },
       [](const TScanSettings& s) { return s.GroupUsers; }},
      {"ShowErrorsCheckBox", [](TGlobalOptions& o) { o.SetShowErrors(true); },
       [&](TOptionDlg& d) { return box(d, "ShowErrorsCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ShowErrorsCheckBox")->setChecked(false); },
       [](const TScanSettings& s) { return !s.ShowErrors; }},
      {"PriorityComboBox", [](TGlobalOptions& o) { o.SetThreadPriority(TThreadPriority::tpLower); },
       [](TOptionDlg& d) { return d.findChild<QComboBox*>("PriorityComboBox")->currentText() == "Lower (nice 5)"; },
       [](TOptionDlg& d) { d.findChild<QComboBox*>("PriorityComboBox")->setCurrentIndex(0); },
       [](const TScanSettings& s) { return s.ThreadPriority == TThreadPriority::tpIdle; }},
      {"MaximumThreadsSpin", [](TGlobalOptions& o) { o.SetMaximumThreads(5); },
       [](TOptionDlg& d) { return d.findChild<QSpinBox*>("MaximumThreadsSpin")->value() == 5; },
       [](TOptionDlg& d) { d.findChild<QSpinBox*>("MaximumThreadsSpin")->setValue(3); },
       [](const TScanSettings& s) { return s.MaximumThreads == 3; }},
      {"FolderDateBasedOnFilesCheckBox", [](TGlobalOptions& o) { o.SetFolderDateBasedOnFilesOnly(true); },
       [&](TOptionDlg& d) { return box(d, "FolderDateBasedOnFilesCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "FolderDateBasedOnFilesCheckBox")->setChecked(false); },
       [](const TScanSettings& s) { return !s.FolderDateBasedOnFilesOnly; }},
  };
  fOptions->SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  // The threads and the folder date belong to groups that show in expert mode, so the rows for
  // them are edited at the level at which a user could reach them.
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  ApplyEachRow(fOptions, rows, [&](const TRow& pRow) {
    // Builds the settings after Apply, from the options in force, as they would be at the start of
    // a scan.
    EXPECT_TRUE(pRow.Read(TScanSettings::FromOptions()));
    TGlobalOptions reread(fOptions.Get());
    reread.ReadOptions();
    EXPECT_EQ(reread.GetMaximumThreads(), fOptions->GetMaximumThreads());
    EXPECT_EQ(reread.GetGroupUsers(), fOptions->GetGroupUsers());
  });
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
}

// Builds one dialog at each level and compares. The statistics group is the counter-check: it must
// show at both levels, so a page that hides everything does not pass.
TEST_F(OptionsDialog, TheThreadAndFolderDateGroupsShowInExpertModeOnly) {
  for (TUILevel level : {TUILevel::Normal, TUILevel::Expert}) {
    fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(level));
    Ref<TOptionDlg> dialog(new TOptionDlg(fOptions));
    dialog->ReadOptions();
    // isHidden works on a dialog that is not on screen, since it reports whether the group itself
    // was hidden.
    for (const char* group : {"ThreadOptionsGroupBox", "FolderDateCalculationGroupBox"})
      EXPECT_EQ(!dialog->findChild<QWidget*>(group)->isHidden(), level == TUILevel::Expert) << group;
    EXPECT_FALSE(dialog->findChild<QWidget*>("StatisticsGroupBox")->isHidden());
  }
}

// The application mode shows the experts' groups of every page at once; compact lines reach the
// window's tree and details list after OK.
TEST_F(OptionsDialog, TheApplicationModeShowsTheExpertGroupsAtOnceAndCompactLinesReachTheWindow) {
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Normal));
  fOptions->SetUseCompactLineHeight(false);
  fOptions->SetLineHeight(27);
  fOptions->WriteOptions();
  auto* tree = fForm->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  auto* details = fForm->findChild<TVirtualStringTreeEx*>("DetailsList");
  ASSERT_TRUE(tree && details);
  const char* groups[] = {"ViewGeneralExpertOptionsGroupBox", "ThreadOptionsGroupBox", "FolderDateCalculationGroupBox"};
  std::vector<bool> before, after;
  bool formatting = false;
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpView));
    // The groups lie on two pages, and the page for scans is not the current one. Their state is
    // read before and directly after the click on the expert button, without Apply in between.
    for (const char* g : groups) before.push_back(!Control<QWidget>(pDialog, g)->isHidden());
    Control<QRadioButton>(pDialog, "RadioButtonExpertMode")->click();
    for (const char* g : groups) after.push_back(!Control<QWidget>(pDialog, g)->isHidden());
    // One expert group inside an export frame is checked as well, because those frames are
    // separate widgets that have to be told of the new level.
    formatting = !On<QWidget>(pDialog, "ExportExcelFrame", "FormattingGroupBox")->isHidden();
    Control<QCheckBox>(pDialog, "CompactLineHeightCheckbox")->setChecked(true);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  EXPECT_EQ(before, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(after, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(formatting);
  EXPECT_TRUE(fOptions->IsExpertMode());
  // Both lists must take over the compact height of 22; the wait allows for the window applying
  // the saved options a little later.
  EXPECT_TRUE(PumpUntil([&] { return tree->GetDefaultNodeHeight() == 22 && details->GetDefaultNodeHeight() == 22; }))
      << tree->GetDefaultNodeHeight() << " " << details->GetDefaultNodeHeight();
}

TEST_F(OptionsDialog, OwnerStatisticsSwitchedOnAreCollectedByTheRefreshedScan) {
  fOptions->SetGroupUsers(false);
  // The Users card's own offer of the statistics was answered earlier in this run.
  fOptions->AskedForStatistics().Include(TVastmereOptionalStatistic::UserStats);
  fOptions->WriteOptions();
  // The fixture's scan may have collected owners. It is repeated with the statistics off, so that
  // the Users list has nothing to show before the dialog is used.
  fForm->RefreshAllScans();
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    return roots.size() == 1 && Idle(roots[0]);
  }));
  Trigger("ShowUsersListAction");
  auto* users = fForm->findChild<TVirtualStringTreeEx*>("UsersList");
  ASSERT_NE(users, nullptr);
  // Waits a full second with events handled, because a list that is not filled yet would look the
  // same as one without data.
  PumpUntil([] { return false; }, 1s);
  ASSERT_EQ(users->GetRootNodeCount(), 0u) << "the scan gathered no owners";
  fUser->Answer = mrCustomButtonBase; // "Apply changes and refresh all scans"
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpScan));
    Control<QCheckBox>(pDialog, "CreateStatisticsOnFileOwnersCheckBox")->setChecked(true);
    pDialog.OKBtn()->click();
  });
  Trigger("ShowOptionsAction");
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  EXPECT_EQ(fUser->Texts[0].rfind("Refresh all scans to apply new settings?|", 0), 0u) << fUser->All();
  EXPECT_TRUE(fOptions->GetGroupUsers());
  // The list fills only if the refresh really scanned again with the new option; saving the option
  // would not be enough, since the earlier scan gathered no owners. A failure prints the message
  // that the empty list shows.
  EXPECT_TRUE(PumpUntil([&] { return users->GetRootNodeCount() > 0; }, 60s)) << users->GetEmptyListMessage();
}

// The recent-paths count, the right pane's refresh interval, the scan-finished notice and the
// following of mount points each show and store their option.
TEST_F(OptionsDialog, TheAddedControlsShowAndStoreTheirOptions) {
  // The recent-paths count is shown in expert mode, so the rows run at that level, and with the
  // answer to the refresh question remembered.
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  fOptions->SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection::odnaaApplyOnly);
  auto spin = [](TOptionDlg& d, const char* pName) { return d.findChild<QSpinBox*>(pName); };
  auto box = [](TOptionDlg& d, const char* pName) { return d.findChild<QCheckBox*>(pName); };
  auto slider = [](TOptionDlg& d) { return d.findChild<QSlider*>("UpdateTrackBar"); };
  const std::vector<TStoredRow> rows = {
      {"MostRecentlyUsedSpin", [](TGlobalOptions& o) { o.SetMRUMaximum(7); },
       [&](TOptionDlg& d) { return spin(d, "MostRecentlyUsedSpin")->value() == 7; },
       [&](TOptionDlg& d) { spin(d, "MostRecentlyUsedSpin")->setValue(3); },
       [](TGlobalOptions& o) { return o.GetMRUMaximum() == 3u; }},
      {"UpdateTrackBar", [](TGlobalOptions& o) { o.SetRefreshInterval(4000); },
       [&](TOptionDlg& d) { return slider(d)->value() == 4000; }, [&](TOptionDlg& d) { slider(d)->setValue(12000); },
       [](TGlobalOptions& o) { return o.GetRefreshInterval() == 12000; }},
      {"ScanCompleteNotificationCheckbox", [](TGlobalOptions& o) { o.SetEnableNotifications(true); },
       [&](TOptionDlg& d) { return box(d, "ScanCompleteNotificationCheckbox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "ScanCompleteNotificationCheckbox")->setChecked(false); },
       [](TGlobalOptions& o) { return !o.GetEnableNotifications(); }},
      {"FollowLinksCheckBox", [](TGlobalOptions& o) { o.SetFollowReparsePoints(false); },
       [&](TOptionDlg& d) { return !box(d, "FollowLinksCheckBox")->isChecked(); },
       [&](TOptionDlg& d) { box(d, "FollowLinksCheckBox")->setChecked(true); },
       [](TGlobalOptions& o) { return o.GetFollowReparsePoints(); }},
  };
  ApplyEachStoredRow(fOptions, rows);
  // The language offered is the one in use; the default long-path bound is Linux's.
  Ref<TOptionDlg> dialog(new TOptionDlg(fOptions));
  // No row edits the language, so this dialog is there just to read it: the selected entry's data
  // must be the code of the language in use.
  dialog->ReadOptions();
  auto* language = dialog->findChild<QComboBox*>("UILanguageComboBox");
  ASSERT_TRUE(language);
  EXPECT_EQ(language->currentData().toString().toStdString(), TLocalization::GetCurrentLanguage());
  // A freshly built options object shows the default itself, independent of what the rows or the
  // file have left in the shared options.
  EXPECT_EQ(TGlobalOptions().GetLongPathLength(), 4096);
}

// What Apply answered with "refresh all scans" is refreshed when Cancel closes the dialog.
TEST_F(OptionsDialog, AnApplyAnsweredWithARefreshIsRefreshedAlsoAfterCancel) {
  // The list is opened first with its three rows, so that its fall to one row can come from
  // nothing but the refresh.
  TVirtualStringTreeEx* list = ShowTopFiles();
  ASSERT_TRUE(list);
  fUser->Answer = mrCustomButtonBase; // "Apply changes and refresh all scans"
  WhenShown([&](TOptionDlg& pDialog) {
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpTopFiles));
    Control<QSpinBox>(pDialog, "TopFilesAmountSpinEdit")->setValue(1);
    // The question comes up here and is answered with a refresh, while the dialog is still open.
    // The refresh has to be remembered until the dialog closes, even though it closes by Cancel.
    pDialog.ApplyBtn()->click();
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
  // Cancel must not ask again: the one text is the one from Apply.
  ASSERT_EQ(fUser->Texts.size(), 1u) << fUser->All();
  EXPECT_EQ(fOptions->GetNumberOfTopFiles(), 1);
  EXPECT_TRUE(PumpUntil([&] { return list->GetRootNodeCount() == 1; }, 30s)) << list->GetRootNodeCount();
}

// The wheel over a drop-down, number or slider that has no focus scrolls the page and leaves the
// setting; once the control has focus, the wheel changes it.
TEST_F(OptionsDialog, TheWheelScrollsThePageUnlessTheControlHasFocus) {
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  WhenShown([&](TOptionDlg& pDialog) {
    // Made small on purpose, so the page is taller than its view and the wheel has something to
    // scroll. The short wait that follows lets the layout settle before positions are read.
    pDialog.resize(700, 400);
    pDialog.SelectOptionsPage(pDialog.PositionOfPage(TOptDlgMenuPage::odmpView));
    PumpUntil([] { return false; }, 100ms);
    auto* scroll = pDialog.PageControl()->currentWidget()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Sends one notch of the wheel towards the user, 120 units in Qt's counting, straight to the
    // control. If the control ignores the event, Qt passes it on to its parents, which is how it
    // reaches the scroll area.
    auto wheel = [](QWidget* pControl) {
      const QPointF at(pControl->width() / 2.0, pControl->height() / 2.0);
      QWheelEvent event(at, pControl->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(pControl, &event);
    };
    for (const char* name : {"BoldFactorTypeCombo", "LongPathLengthSpin", "UpdateTrackBar"}) {
      SCOPED_TRACE(name);
      auto* control = pDialog.findChild<QWidget*>(name);
      ASSERT_TRUE(control);
      scroll->ensureWidgetVisible(control);
      // Steps back a little from the position that shows the control, so that a page scrolled to
      // its end still has some way to go.
      scroll->verticalScrollBar()->setValue(std::max(0, scroll->verticalScrollBar()->value() - 10));
      // Takes the focus away from the control under test. In the second and third round it also
      // undoes the focus that the round before gave.
      pDialog.OKBtn()->setFocus();
      // The three controls share no method for their value, so the type is found by casting. The
      // last line relies on the control being a slider if it is neither of the other two.
      const auto value = [&] {
        if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
        if (auto* spin = qobject_cast<QSpinBox*>(control)) return spin->value();
        return qobject_cast<QSlider*>(control)->value();
      };
      const int before = value();
      const int position = scroll->verticalScrollBar()->value();
      wheel(control);
      EXPECT_EQ(value(), before);
      // The scrolling is checked only where more than 10 pixels are left below; at the end of the
      // page the bar could not move and the check would fail without cause.
      if (scroll->verticalScrollBar()->maximum() > position + 10) {
        EXPECT_GT(scroll->verticalScrollBar()->value(), position);
      }
      control->setFocus();
      wheel(control);
      // One notch must change the value now. The control therefore needs room for a step in this
      // direction from its starting value.
      EXPECT_NE(value(), before);
    }
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
}

// The search box keeps the pages whose name or controls hold the text, shows the first and frames
// the matching control; Enter goes to the next match; an empty box lists every page again.
TEST_F(OptionsDialog, TheSearchBoxFiltersThePagesAndJumpsToTheMatchingControl) {
  // Expert mode shows the recent-paths count.
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  WhenShown([&](TOptionDlg& pDialog) {
    auto* search = Control<QLineEdit>(pDialog, "OptionsSearchEdit");
    auto* result = Control<QLabel>(pDialog, "OptionsSearchResultLabel");
    // A reference to the live list: the visible function below reads the state after each search
    // and not a copy from the start.
    TNavigationItems& items = pDialog.ListViewNavigation()->MenuItems();
    auto visible = [&] {
      std::vector<std::string> captions;
      for (int i = 0; i < items.Count(); ++i)
        if (items.GetItem(i)->GetVisible()) captions.push_back(items.GetItem(i)->GetCaption());
      return captions;
    };
    const std::vector<std::string> all = visible();
    // Each case gives a search text, the pages left in the list, the page shown and the title
    // above it. The second is typed in capitals, so the search has to ignore case. The title names
    // the section and not the page: the Charts page stands under "Options - View".
    struct TCase {
      const char* Text;
      std::vector<std::string> Pages;
      const char* Shown;
      const char* Header;
    } cases[] = {
        {"scan has finished", {" General"}, "ScanGeneralSheet", "Options - Scan"},
        {"RECENTLY SCANNED", {" Display"}, "ViewGeneralSheet", "Options - View"},
        {"mount points", {" General"}, "ScanGeneralSheet", "Options - Scan"},
        {"show full hierarchy", {" Charts"}, "ChartsTabSheet", "Options - View"},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Text);
      // Setting the text is enough to start the search, and the list is checked in the next line,
      // so filtering has to happen at once and not after a delay.
      search->setText(c.Text);
      EXPECT_EQ(visible(), c.Pages);
      EXPECT_EQ(CurrentPage(pDialog), c.Shown);
      EXPECT_EQ(pDialog.HeaderFrame()->HeaderTitleLabel()->text().toStdString(), c.Header);
      EXPECT_FALSE(result->isHidden());
    }
    // "language" must be found more than once, since the label has to change when Enter moves on
    // to the next match.
    search->setText("language");
    const std::string first = result->text().toStdString();
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_NE(result->text().toStdString(), first);
    search->setText("no such setting here");
    EXPECT_EQ(result->text().toStdString(), "No setting matches.");
    // Searches for a known page again before clearing the box, so that the page that stays shown
    // afterwards is known as well.
    search->setText("show full hierarchy");
    search->clear();
    EXPECT_EQ(visible(), all);
    EXPECT_TRUE(result->isHidden());
    // The page the search found stays shown.
    EXPECT_EQ(CurrentPage(pDialog), "ChartsTabSheet");
    pDialog.CancelBtn()->click();
  });
  Trigger("ShowOptionsAction");
}

// Pictures for people of every page in both styles; run by docs/screenshot-options.sh, skipped elsewhere.
TEST_F(OptionsDialog, ScreenshotOfThePages) {
  // Both conditions are needed: a folder to write to and the xcb platform, which a run under a
  // virtual X server provides. Other runs end here as skipped, not as failed.
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  int saved = 0;
  // Expert mode shows every group a page has.
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  for (TUIStyle style : {TUIStyle::Light, TUIStyle::Dark}) {
    // The style is applied before the dialog is built, so the dialog is created in it and the
    // pictures do not show a switch between styles.
    TUIStyleManager::Apply(style);
    Ref<TOptionDlg> dialog(new TOptionDlg(fOptions));
    dialog->ReadOptions();
    dialog->show();
    TNavigationItems& items = dialog->ListViewNavigation()->MenuItems();
    for (int i = 0; i < items.Count(); ++i) {
      dialog->SelectOptionsPage(i);
      // Gives the page time to lay out and paint itself before it is captured.
      PumpUntil([] { return false; }, std::chrono::milliseconds(300));
      // The file name holds the style and the page's object name, for example
      // "options-dark-ChartsTabSheet", followed by ".png". It stays the same when captions or
      // their order change.
      const std::string name = std::string(dir) + "/options-" + (style == TUIStyle::Dark ? "dark-" : "light-") +
                               CurrentPage(*dialog);
      // Only the first picture of a page is counted. The pictures of the page's end and of the
      // search are extras that the final check does not expect.
      if (dialog->grab().save(QString::fromStdString(name + ".png"))) ++saved;
      // A page taller than the dialog shows its end too.
      auto* scroll = dialog->PageControl()->currentWidget()->findChild<QScrollArea*>();
      if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        dialog->grab().save(QString::fromStdString(name + "-end.png"));
      }
    }
    // The search box in use: the pages that hold the text, the first match framed.
    dialog->findChild<QLineEdit*>("OptionsSearchEdit")->setText("notify");
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    dialog->grab().save(QString(dir) + "/options-" + (style == TUIStyle::Dark ? "dark" : "light") + "-search.png");
    dialog->findChild<QLineEdit*>("OptionsSearchEdit")->clear();
    dialog->hide();
  }
  // Returns to the light style that SetUp applied, since the loop ends with the dark one.
  TUIStyleManager::Apply(TUIStyle::Light);
  // Two styles times the number of pages: with the 19 entries of the navigation list that makes 38
  // pictures. A picture that could not be saved makes the count fall short.
  EXPECT_EQ(saved, 2 * Ref<TOptionDlg>(new TOptionDlg(fOptions))->ListViewNavigation()->MenuItems().Count());
}

} // namespace
