// The search window's options dialog: the three option objects it edits change only on OK (or
// Apply), a renamed template keeps its new title only then, and a change after a search asks
// whether to run it again.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "ui/frames/Kiv.UI.FileGroupEdit.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "ui/controls/Kiv.UI.StringListView.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.Window.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.h"
#include "options/Vastmere.Options.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Answers the next text prompt with pText.
void AnswerPrompt(const std::string& pText) {
  // The prompt runs a modal loop inside the call that opens it, so the answer has to be arranged
  // beforehand. The timer has no parent: it polls every 5 ms and frees itself once it has
  // answered.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pText] {
    QWidget* prompt = QApplication::activeModalWidget();
    // The options dialog is modal too and has line edits of its own. Passing over it keeps the
    // text out of its fields until the prompt lies on top.
    if (!prompt || dynamic_cast<TSearchOptionsForm*>(prompt)) return;
    auto* edit = prompt->findChild<QLineEdit*>();
    if (!edit) return;
    // Stopped before the prompt is accepted, so that one call answers one prompt.
    timer->stop();
    timer->deleteLater();
    edit->setText(QString::fromStdString(pText));
    // The cast is not checked at run time: this helper suits prompts that are a QDialog.
    static_cast<QDialog*>(prompt)->accept();
  });
  timer->start();
}

// Finds a control by object name and type, at whatever depth it sits in the dialog. A miss is
// recorded as a failure with the name, but the null pointer is still returned, because a fatal
// assertion can't be used in a function that returns a value.
template <class T> T* Control(TSearchOptionsForm& pDialog, const char* pName) {
  T* control = pDialog.findChild<T*>(pName);
  EXPECT_TRUE(control) << pName;
  return control;
}

// Gives each test new product options and puts the shared window and file search options into a
// known state, since those outlive a single test.
class SearchOptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    fProduct = Make<TGlobalOptions>();
    fProduct->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    fProduct->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Normal));
    // Makes this object the main product options, so that the dialog's edits can be read back from
    // fProduct.
    TGlobalSearchOptions::SetMainOptions(fProduct);
    // The flags the tests tick start out false. A box that was already on would make the tick no
    // change, and the comparison with the OK or Cancel outcome would prove nothing.
    WindowOptions().SetAutoCheckResults(false);
    WindowOptions().SetTraverseContainerFiles(false);
    fProduct->SetColorForCompressed(false);
    Ref<TFileSearchOptions> files = TFileSearchOptions::Instance();
    files->SetFollowReparsePoints(false);
    // An earlier test may have renamed, deleted or replaced templates in the shared instance, so
    // the default list is built again from empty. The tests rely on its first rows.
    files->GetTemplates()->Clear();
    files->CreateDefaultTemplates();
  }
  // Undoes the SetMainOptions of SetUp, so that the main options don't stay set to this fixture's
  // object.
  void TearDown() override { TGlobalSearchOptions::SetMainOptions(nullptr); }

  Ref<TGlobalOptions> fProduct;
};

} // namespace

TEST_F(SearchOptionsDialog, TheThreeCopiesReachTheirOptionsOnlyOnOk) {
  const std::string first = TFileSearchOptions::Instance()->GetTemplates()->Items().at(0)->GetTitle();
  // Cancel has to go first. The OK round leaves the three flags true and the template renamed, so
  // a Cancel round after it could not show that nothing changed.
  for (const bool ok : {false, true}) {
    TSearchForm window;
    window.show();
    std::vector<std::string> titles;
    // The callback is set up before ShowOptions, which returns once the callback has clicked a
    // button. Results needed later are therefore carried out through captured locals.
    WhenShown([&](TSearchOptionsForm& pDialog) {
      Control<QCheckBox>(pDialog, "CheckResultsByDefaultCheckBox")->setChecked(true);
      Control<QCheckBox>(pDialog, "FollowLinksCheckBox")->setChecked(true);
      Control<QCheckBox>(pDialog, "CompressedCheckBox")->setChecked(true);
      // Nothing reaches the options while the dialog is open.
      EXPECT_FALSE(WindowOptions().GetAutoCheckResults());
      EXPECT_FALSE(TFileSearchOptions::Instance()->GetFollowReparsePoints());
      EXPECT_FALSE(fProduct->GetColorForCompressed());
      TVirtualStringTreeEx* list = pDialog.TemplatesList()->ListView();
      // The rename acts on the selected row, so the first template is selected beforehand.
      list->SetSelected(list->RootNode()->Children.at(0), true);
      // Must come before the rename: that call waits in the prompt until the timer fills it in.
      AnswerPrompt("Renamed");
      pDialog.RenameSelectedTemplate();
      // Read while the dialog is still open, to show that the rename took effect in the dialog's
      // own copy in the Cancel round as well.
      titles = pDialog.TemplateTitles();
      (ok ? pDialog.OKBtn() : pDialog.CancelBtn())->click();
    });
    // ShowOptions reports true after OK and false after Cancel.
    EXPECT_EQ(window.ShowOptions(), ok);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "Renamed");
    EXPECT_EQ(WindowOptions().GetAutoCheckResults(), ok);
    EXPECT_EQ(TFileSearchOptions::Instance()->GetFollowReparsePoints(), ok);
    EXPECT_EQ(fProduct->GetColorForCompressed(), ok);
    // The stored title follows the dialog only after OK; after Cancel it is still the one read at
    // the start.
    EXPECT_EQ(TFileSearchOptions::Instance()->GetTemplates()->Items().at(0)->GetTitle(), ok ? "Renamed" : first);
  }
}

TEST_F(SearchOptionsDialog, DeletedAndMovedTemplatesKeepTheListsOrderOnOk) {
  // A copy of the list, taken before the dialog opens, so that its size and titles can still be
  // compared once the stored list has changed.
  const std::vector<Ref<IFileMatchOptions>> before = TFileSearchOptions::Instance()->GetTemplates()->Items();
  ASSERT_GE(before.size(), 3u);
  const std::string a = before[0]->GetTitle(), b = before[1]->GetTitle(), c = before[2]->GetTitle();
  TSearchForm window;
  window.show();
  WhenShown([&](TSearchOptionsForm& pDialog) {
    TVirtualStringTreeEx* list = pDialog.TemplatesList()->ListView();
    list->SetSelected(list->RootNode()->Children.at(0), true);
    // With the templates a, b, c and so on, this leaves b, c and so on in the dialog's list.
    pDialog.TemplatesList()->ButtonDelete()->click();
    // Leaves a single selected row for the move, whatever the deletion left selected.
    list->ClearSelection();
    // Row 1 is now c, since a is gone. Moving it up gives c, b, which is the order checked after
    // OK.
    list->SetSelected(list->RootNode()->Children.at(1), true);
    // Brings the buttons in line with the new selection; a disabled Qt button ignores click().
    pDialog.TemplatesList()->UpdateButtons();
    pDialog.TemplatesList()->MoveUpButton()->click();
    pDialog.OKBtn()->click();
  });
  EXPECT_TRUE(window.ShowOptions());
  const auto& after = TFileSearchOptions::Instance()->GetTemplates()->Items();
  // One deletion and one move: the count drops by one and no more.
  ASSERT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(after[0]->GetTitle(), c);
  EXPECT_EQ(after[1]->GetTitle(), b);
  EXPECT_NE(after[0]->GetTitle(), a);
}

// Every page's controls write their option copy: OK hands each edit to its options, Cancel none.
TEST_F(SearchOptionsDialog, EachPageWritesItsOptionsOnlyOnOk) {
  using TRead = std::function<std::string()>;
  using TAct = std::function<void(TSearchOptionsForm&)>;
  // Works for check boxes and radio buttons alike through their common base class. The name is
  // captured by value, because the action runs long after this lambda has returned.
  auto click = [](const char* pName) { return TAct([pName](TSearchOptionsForm& d) { Control<QAbstractButton>(d, pName)->click(); }); };
  // The button of the two that is not checked.
  auto flip = [](const char* pFirst, const char* pSecond) {
    // Clicking a radio button that is already checked changes nothing. Picking the other one of
    // the pair makes the action a real edit from either starting state.
    return TAct([pFirst, pSecond](TSearchOptionsForm& d) {
      auto* first = Control<QRadioButton>(d, pFirst);
      (first->isChecked() ? Control<QRadioButton>(d, pSecond) : first)->click();
    });
  };
  // Readings are kept as text, so that flags, numbers, paths and rows of flags can share one
  // comparison and one failure message.
  auto flag = [](bool pValue) { return std::string(pValue ? "1" : "0"); };
  TGlobalSearchOptions& search = WindowOptions();
  Ref<TFileSearchOptions> files = TFileSearchOptions::Instance();
  // OK writes the options files: the tests after this one find them as they were.
  Ref<TGlobalSearchOptions> savedSearch = Make<TGlobalSearchOptions>(nullptr, search.GetXMLFileName(), false);
  savedSearch->Assign(&search);
  Ref<TFileSearchOptions> savedFiles = Make<TFileSearchOptions>();
  savedFiles->Assign(files.Get());
  Ref<TGlobalOptions> savedProduct = Make<TGlobalOptions>(fProduct.Get());
  savedProduct->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  // Kept apart from the copy above and set again by hand at the end.
  const bool statistics = fProduct->GetSendAnonymousUserStatistics();
  // A custom search gets a box of its own on the Exclude Filter page.
  const TGUID custom = TPresenterIDHelper::NewGUID();
  Ref<TVMPFileMatchOptions> holiday = Make<TVMPFileMatchOptions>();
  holiday->SetTitle("Holiday photos");
  // The entry has to be in the list before the first dialog is built, and its title is what the
  // case below finds the box by.
  files->GetCustomSearchOptionsList()->Add(custom, Ref<IFileMatchOptions>(holiday.Get()));
  // Reads whether an ID is among those that use the exclude filter. The list is fetched again at
  // each read, because OK may have changed it since the last one.
  auto excludes = [&files, flag](TGUID pID) {
    return TRead([&files, flag, pID] {
      const TPresenterIDs& ids = files->GetUseExcludeFilterIDs();
      return flag(std::find(ids.begin(), ids.end(), pID) != ids.end());
    });
  };
  // Joins one flag per media type into a text, such as 110 for on, on, off, so a change in a
  // single medium already makes the reading differ. With pScreen false the screen medium is left
  // out of the text.
  auto media = [&search, flag](std::function<bool(TMediaSettings&)> pRead, bool pScreen) {
    return TRead([&search, flag, pRead, pScreen] {
      std::string text;
      for (TMediaType m : AllMedia())
        if (pScreen || m != TMediaType::cmScreen) text += flag(pRead(*search.MediaSettings(m)));
      return text;
    });
  };
  // A case names the page by its object name, makes one edit in the dialog and reads the stored
  // option that the edit should reach. Read looks at the options themselves, not at the dialog's
  // controls.
  struct TCase {
    const char* Page;
    TAct Act;
    TRead Read;
  } cases[] = {
      {"SearchFilterTabSheet", click("DuplicatesUseExcludeFilterCheckBox"), excludes(TSearchIDs::DuplicatesSearch())},
      {"SearchFilterTabSheet",
       [](TSearchOptionsForm& d) {
         // This box belongs to an entry added at run time, so it is found by its text and not by
         // an object name.
         for (QCheckBox* box : d.findChild<QWidget*>("UseExcludeFilterGroupBox")->findChildren<QCheckBox*>())
           if (box->text() == "Holiday photos") box->click();
       },
       excludes(custom)},
      {"ExportTabSheet", click("ColumnHeaderCheckBox"),
       media([](TMediaSettings& m) { return m.GetHeaderSettings().Contains(THeaderSetting::ColumnHeaders); }, true)},
      {"ExportTabSheet", click("SummaryInformationCheckBox"),
       media([](TMediaSettings& m) { return m.GetHeaderSettings().Contains(THeaderSetting::SummaryInformation); }, true)},
      {"ExportTabSheet", click("IncludeUnitsCheckBox"), media([](TMediaSettings& m) { return m.GetIncludeUnits(); }, false)},
      {"ExportTabSheet", click("ExpandableReportCheckBox"),
       [&] { return flag(search.MediaSettings(TMediaType::cmExcel)->GetExpandableReport()); }},
      {"ExportTabSheet", click("ExportDuplicatesWithGroupsCheckBox"), [&] { return flag(search.GetSaveDuplicatesWithGroups()); }},
      {"EmailTabSheet", flip("ShowReportsInMailBodyRadioButton", "AttachReportsRadioButton"),
       [&] { return flag(search.GetUseSimpleMailBody()); }},
      {"EmailTabSheet", flip("EmailExportActiveListOnlyRadioButton", "EmailExportAllListsRadioButton"),
       [&] { return flag(search.GetEmailExportAllLists()); }},
      {"EmailTabSheet", flip("EmailExportCheckedItemsOnlyRadioButton", "EmailExportAllItemsInListRadioButton"),
       [&] { return flag(search.GetEmailCheckedItemsOnly()); }},
      {"SearchGeneralTabSheet", flip("RadioButtonMD5", "RadioButtonSHA256"),
       [&] { return flag(files->GetDuplicatesSearchChecksumMethod() == TMetaDataHelper::FromViewType(TViewType::vt_MD5)); }},
      {"SearchGeneralTabSheet", flip("IndividualSearchesRadioButton", "CombinedSearchesRadioButton"),
       [&] { return flag(search.GetAllowMultipleSearches()); }},
      {"SearchGeneralTabSheet", flip("FolderDateFilesAndFoldersRadioButton", "FolderDateFilesOnlyRadioButton"),
       [&] { return flag(fProduct->GetFolderDateBasedOnFilesOnly()); }},
      {"SearchGeneralTabSheet", flip("InheritThreadOptionsRadioButton", "UseCustomThreadOptionsRadioButton"),
       [&] { return flag(search.GetInheritThreadOptions()); }},
      {"SearchGeneralTabSheet",
       [](TSearchOptionsForm& d) {
         // The case before this one flips the same pair, so the custom setting is chosen outright
         // and not assumed.
         Control<QRadioButton>(d, "UseCustomThreadOptionsRadioButton")->click();
         auto* spin = Control<QSpinBox>(d, "CustomMaximumThreadsSpin");
         // Picks a number other than the current one: 7 becomes 8, and anything else becomes 7.
         spin->setValue(spin->value() == 7 ? 8 : 7);
       },
       [&] { return std::to_string(search.GetMaximumThreads()); }},
      {"ViewTabSheet", flip("LightThemeRadioButton", "DarkThemeRadioButton"),
       [&] { return std::to_string(static_cast<int>(fProduct->GetUIStyle())); }},
      {"ViewTabSheet", click("ShowLongTooltipsCheckBox"), [&] { return std::to_string(static_cast<int>(search.GetTooltipStyle())); }},
      {"ViewTabSheet", click("DetermineIconsOnFileExtCheckbox"), [&] { return flag(search.GetDetermineIconsOnFileExt()); }},
      {"ViewTabSheet",
       [](TSearchOptionsForm& d) {
         auto* box = Control<QComboBox>(d, "UsernameFormatComboBox");
         // Steps to the next entry and wraps at the end: with three entries, index 2 goes to 0.
         // The box needs at least two entries for this to be a change.
         box->setCurrentIndex((box->currentIndex() + 1) % box->count());
       },
       [&] { return std::to_string(static_cast<int>(fProduct->GetUsernameFormat())); }},
      {"GroupsTabSheet",
       [](TSearchOptionsForm& d) {
         auto* frame = Control<TFileGroupsEditFrame>(d, "FileGroupsEditFrame");
         // A failure here leaves only this lambda, so the group is not removed but the dialog is
         // still closed by the callback around it.
         ASSERT_TRUE(frame->SelectGroup(frame->ShownCaptions().front()));
         frame->RemoveGroup();
       },
       [&] { return std::to_string(fProduct->GetFileTypes()->Count()); }},
      {"StartTabSheet",
       [](TSearchOptionsForm& d) {
         auto* edit = Control<QLineEdit>(d, "SavedSearchOptionsPathEdit");
         // Takes whichever of the two paths is not in the field, so the edit is a change from any
         // starting text.
         edit->setText(edit->text() == "/srv/searches/a.xml" ? "/srv/searches/b.xml" : "/srv/searches/a.xml");
       },
       [&] { return fProduct->GetLoadAndRunSearchOptionsPath(); }},
      {"StartTabSheet", click("InAppStatisticsCheckBox"), [&] { return flag(fProduct->GetSendAnonymousUserStatistics()); }},
  };
  for (const TCase& c : cases) {
    // Read anew for each case, since the OK rounds of earlier cases have already changed the
    // options, some of them on the same page.
    const std::string before = c.Read();
    // Cancel comes first, so that both rounds can be compared with the same reading.
    for (const bool ok : {false, true}) {
      // A new dialog for each round, so that the edit cancelled in the first is not still in the
      // controls when the second makes it again.
      TSearchOptionsForm dialog;
      std::string shown;
      WhenShown([&](TSearchOptionsForm& pDialog) {
        // The page is looked up by object name and turned into its index. A wrong name would not
        // select the page, which the comparison of shown below catches.
        pDialog.SelectOptionsPage(pDialog.PageControl()->indexOf(pDialog.PageControl()->findChild<QWidget*>(c.Page)));
        shown = pDialog.PageControl()->currentWidget()->objectName().toStdString();
        c.Act(pDialog);
        // Nothing reaches the options while the dialog is open.
        EXPECT_EQ(c.Read(), before);
        (ok ? pDialog.OKBtn() : pDialog.CancelBtn())->click();
      });
      // The dialog's result is 1 after OK and 2 after Cancel.
      EXPECT_EQ(dialog.ShowModalAt(-1), ok ? 1 : 2);
      EXPECT_EQ(shown, c.Page);
      // The action is the same in both rounds, so the button alone decides whether the reading may
      // differ.
      if (ok)
        EXPECT_NE(c.Read(), before) << c.Page << " " << before;
      else
        EXPECT_EQ(c.Read(), before) << c.Page;
    }
  }
  // The values go back into the live options first and are written afterwards, because the write
  // stores what the options hold at that moment.
  search.Assign(savedSearch.Get());
  search.WriteOptionsIfIntended();
  files->Assign(savedFiles.Get());
  files->WriteOptions();
  fProduct->Assign(savedProduct.Get());
  // Set after the Assign and before the write, so that the restored flag is part of what is
  // written.
  fProduct->SetSendAnonymousUserStatistics(statistics);
  fProduct->WriteOptionsIfIntended();
}

// The simple levels hide the File Groups, Templates and Application pages and the controls not
// meant for them; only the expert level shows the expert groups. A click on a level gives the
// product options that level on OK; a restricted program offers no other level and keeps its own.
TEST_F(SearchOptionsDialog, TheApplicationModeDecidesWhatThePagesShow) {
  // Pages not shown hide their controls too: only what the level hides counts.
  auto visible = [](TSearchOptionsForm& d, const char* pName) { return !Control<QWidget>(d, pName)->isHidden(); };
  // Asks the navigation list's entry for the page, not the page widget: a page counts as hidden
  // when its entry is not offered.
  auto listed = [](TSearchOptionsForm& d, int pPage) { return d.ListViewNavigation()->MenuItems().GetItem(pPage)->GetVisible(); };
  // Simple and Expert say which groups of controls to expect after the click on Mode, and Stored
  // is the level the product options should hold after OK.
  struct TCase {
    const char* Mode;
    bool Simple;
    bool Expert;
    TUILevel Stored;
  } cases[] = {
      {"RadioButtonSimpleMode", true, false, TUILevel::Simple},
      {"RadioButtonExpertMode", false, true, TUILevel::Expert},
      {"RadioButtonNormalMode", false, false, TUILevel::Normal},
  };
  for (const TCase& c : cases) {
    // Starts from a level other than the one to be clicked: Simple starts from Expert, the other
    // two from Simple. Otherwise the button would already be checked and the stored level would
    // match without any change.
    fProduct->SetInternalUILevelOptions(GetUIOptionsForLevel(c.Stored == TUILevel::Simple ? TUILevel::Expert : TUILevel::Simple));
    TSearchOptionsForm dialog;
    WhenShown([&](TSearchOptionsForm& pDialog) {
      // The checks follow the click directly, while the dialog is open, so they show that the
      // pages adapt before OK is pressed.
      Control<QRadioButton>(pDialog, c.Mode)->click();
      for (int page : {TSearchOptionsForm::pFileGroups, TSearchOptionsForm::pTemplates, TSearchOptionsForm::pApplication})
        EXPECT_EQ(listed(pDialog, page), !c.Simple) << c.Mode << " " << page;
      // A counter-check: this page stays listed in all three modes, so the level does not simply
      // empty the list.
      EXPECT_TRUE(listed(pDialog, TSearchOptionsForm::pExport));
      // These need more than the simple level, so both Normal and Expert show them.
      for (const char* name : {"FollowLinksCheckBox", "ExcludeOfflineFilesCheckBox", "EmailFrame", "FileAndFolderOptionsGroupBox",
                               "DateFormatGroupBox", "UsernamesFormatGroupBox"})
        EXPECT_EQ(visible(pDialog, name), !c.Simple) << c.Mode << " " << name;
      // These need the expert level. In Normal mode they are hidden while the group above is
      // shown, which is what tells the two levels apart.
      for (const char* name : {"DuplicatesChecksumGroupBox", "SearchConfigurationModeGroupBox", "FolderDateGroupBox",
                               "ThreadOptionsGroupBox", "ExportPathListGroupBox", "AzureConfigurationFrame"})
        EXPECT_EQ(visible(pDialog, name), c.Expert) << c.Mode << " " << name;
      // Shown at each of the three levels.
      EXPECT_TRUE(visible(pDialog, "SearchInZipFilesCheckBox"));
      // The language list shows the current language.
      EXPECT_EQ(Control<QComboBox>(pDialog, "UILanguageComboBox")->currentData().toString().toStdString(),
                TLocalization::GetCurrentLanguage());
      pDialog.OKBtn()->click();
    });
    dialog.ShowModalAt(TSearchOptionsForm::pView);
    EXPECT_EQ(fProduct->UILevelOptions()->UILevelOfSet(), c.Stored) << c.Mode;
  }
  // The restricted level has no case in the table, because there is no button to click for it.
  fProduct->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Restricted));
  TSearchOptionsForm dialog;
  WhenShown([&](TSearchOptionsForm& pDialog) {
    EXPECT_FALSE(visible(pDialog, "ApplicationModeGroupBox"));
    EXPECT_FALSE(visible(pDialog, "FollowLinksCheckBox"));
    EXPECT_FALSE(listed(pDialog, TSearchOptionsForm::pApplication));
    // OK is pressed on purpose: with the mode buttons hidden, saving must not put one of the
    // offered levels in place of the restricted one.
    pDialog.OKBtn()->click();
  });
  dialog.ShowModalAt(TSearchOptionsForm::pView);
  EXPECT_EQ(fProduct->UILevelOptions()->UILevelOfSet(), TUILevel::Restricted);
  // Set back before the write, so that the level written is Normal and not Restricted.
  fProduct->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Normal));
  fProduct->WriteOptionsIfIntended();
}

// A template's hint is its filter; more than two conditions give a line each.
TEST_F(SearchOptionsDialog, ATemplatesHintShowsItsFilterALineForEachOfManyConditions) {
  // Builds a single condition: the name equals pValue.
  auto name = [](const char* pValue) {
    return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
                                pValue, TStringOperator::Equals, TMetaDataHelper::FromViewType(TViewType::vt_Name), false, false, false))
                                .Get());
  };
  // Adds a template straight to the stored list. This has to happen before the dialog is built,
  // which shows the templates it finds there.
  auto add = [](const char* pTitle, const Ref<IExpression>& pTree) {
    Ref<TVMPFileMatchOptions> item = Make<TVMPFileMatchOptions>();
    item->SetTitle(pTitle);
    item->SetExpressionTree(pTree);
    TFileSearchOptions::Instance()->GetTemplates()->Add(Ref<IFileMatchOptions>(item.Get()));
  };
  // The default templates from SetUp would add rows of their own, and exactly two hints are
  // expected below.
  TFileSearchOptions::Instance()->GetTemplates()->Clear();
  // Two and three conditions lie on either side of the limit at which the hint changes from one
  // line to several.
  Ref<TExpressionAnd> two = Make<TExpressionAnd>();
  two->Add(name("a.txt"));
  two->Add(name("b.txt"));
  Ref<TExpressionAnd> three = Make<TExpressionAnd>();
  for (const char* value : {"a.txt", "b.txt", "c.txt"}) three->Add(name(value));
  add("Two", Ref<IExpression>(two.Get()));
  add("Three", Ref<IExpression>(three.Get()));
  std::vector<std::string> hints;
  TSearchOptionsForm dialog;
  WhenShown([&](TSearchOptionsForm& pDialog) {
    TVirtualStringTreeEx* list = pDialog.TemplatesList()->ListView();
    // Asks the list for its hint text directly, so no mouse has to rest on a row. The texts are
    // copied out because the nodes belong to the dialog's list.
    for (PVirtualNode node : list->RootNode()->Children) hints.push_back(list->OnGetHint(node, 0));
    pDialog.CancelBtn()->click();
  });
  dialog.ShowModalAt(TSearchOptionsForm::pTemplates);
  ASSERT_EQ(hints.size(), 2u);
  // Two conditions stay on one line, joined by AND.
  EXPECT_EQ(std::count(hints[0].begin(), hints[0].end(), '\n'), 0) << hints[0];
  EXPECT_NE(hints[0].find(" AND "), std::string::npos) << hints[0];
  // Three conditions on a line each have two line breaks between them.
  EXPECT_EQ(std::count(hints[1].begin(), hints[1].end(), '\n'), 2) << hints[1];
  for (const char* value : {"a.txt", "b.txt", "c.txt"}) EXPECT_NE(hints[1].find(value), std::string::npos) << hints[1];
}

// Opens the dialog through the provider's email interface and not through the form, and checks
// that it starts on the right page without the callback selecting one.
TEST_F(SearchOptionsDialog, TheEmailPageOpensFromTheProvider) {
  Ref<TSearchOptionsDialogProvider> provider = Make<TSearchOptionsDialogProvider>();
  std::string shown;
  WhenShown([&](TSearchOptionsForm& pDialog) {
    shown = pDialog.PageControl()->currentWidget()->objectName().toStdString();
    pDialog.CancelBtn()->click();
  });
  // Returns once the callback has closed the dialog, so shown is filled in by the next line.
  Query<IEmailPage>(provider)->ShowEmailPage();
  EXPECT_EQ(shown, "EmailTabSheet");
}

// Pictures for people of the search box with its suggestions, the path panel with its overflow
// list and the options dialog's templates page; run by docs/screenshot-search-inputs.sh, skipped
// elsewhere.
TEST_F(SearchOptionsDialog, Pictures) {
  // The function gives a reason as text. An empty one, whose first character is the terminator,
  // means that pictures are wanted.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // Fills the history that the suggestions come from; three of the five entries begin with the n
  // typed below.
  for (const char* text : {"size:>10MB", "ext:iso OR ext:img", "name:report", "name:holiday ext:jpg", "notes"})
    TFileSearchOptions::Instance()->GetBasicSearchHistory()->Add(text);
  TSearchForm window;
  window.resize(900, 420);
  window.move(20, 20);
  window.show();
  TKivPathSelectionPanel* panel = window.PathPanel();
  // The overflow list needs more paths than fit into the 900-pixel window, hence six of them.
  panel->AddPaths({"/home/ada/Documents", "/srv/media/films", "-/var/backups", "/home/ada/Pictures/holiday", "/mnt/archive/2024",
                   "/opt/projects"});
  test::Settle(300);
  // The screen around the window: the suggestion list and the overflow list are windows of their own.
  auto shoot = [&](const char* pFile, int pHeight) {
    // Gives popups and repaints time to reach the screen before it is copied.
    test::Settle(500);
    // The frame's place on the screen gives the left, top and width, while the caller's height
    // cuts the picture down to the part of interest.
    const QRect r = window.frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), pHeight).save(QString(dir) + "/" + pFile);
  };
  TKivCustomStyleDropdown* box = window.SearchBox();
  box->EditField()->setFocus();
  // Sends real key events and not SetText, so the field reacts as it does to a person typing.
  QTest::keyClicks(box->EditField(), "n");
  shoot("search-inputs-box.png", 260);
  // Closes the suggestions, so that they don't cover the pictures that follow.
  QTest::keyClick(box->EditField(), Qt::Key_Escape);
  box->SetText("name:report OR (size:>10MB ext:pdf)");
  panel->EllipsisButton()->click();
  shoot("search-inputs-panel.png", 300);
  panel->CloseOverflowPopup();
  // Stands for the mouse moving onto the first entry. The event is sent directly, so the real
  // pointer stays where it is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(panel->Entries().front(), &enter);
  shoot("search-inputs-panel-remove.png", 120);
  panel->EditPath(panel->Entries().front());
  shoot("search-inputs-edit.png", 320);
  panel->EndEdit(true);
  panel->CloseOverflowPopup();
  // Set up before the ShowOptions call at the end, which opens the dialog these pictures are taken
  // from.
  WhenShown([&](TSearchOptionsForm& pDialog) {
    pDialog.resize(900, 560);
    pDialog.SelectOptionsPage(TSearchOptionsForm::pTemplates);
    test::SavePicture(pDialog, "search-options-templates.png");
    pDialog.SelectOptionsPage(TSearchOptionsForm::pSearchEngine);
    test::SavePicture(pDialog, "search-options-engine.png");
    // Pairs each page with the file its picture goes to.
    const std::pair<int, const char*> pages[] = {{TSearchOptionsForm::pExcludeFilter, "search-options-exclude.png"},
                                                 {TSearchOptionsForm::pExport, "search-options-export.png"},
                                                 {TSearchOptionsForm::pEmail, "search-options-email.png"},
                                                 {TSearchOptionsForm::pView, "search-options-view.png"},
                                                 {TSearchOptionsForm::pFileGroups, "search-options-file-groups.png"},
                                                 {TSearchOptionsForm::pApplication, "search-options-application.png"}};
    for (const auto& [page, file] : pages) {
      pDialog.SelectOptionsPage(page);
      test::SavePicture(pDialog, file);
    }
    // What experts see on the first page.
    pDialog.findChild<QRadioButton*>("RadioButtonExpertMode")->click();
    // The loop left the dialog on its last page, so the first one has to be selected again.
    pDialog.SelectOptionsPage(TSearchOptionsForm::pSearchEngine);
    test::SavePicture(pDialog, "search-options-engine-expert.png");
    // Its lower groups: the Azure settings and the threads.
    QWidget* threads = pDialog.findChild<QWidget*>("ThreadOptionsGroupBox");
    // Goes up from the group box to the top and scrolls each scroll area on the way, so the box
    // comes into view even if such areas are nested.
    for (QWidget* up = threads; up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(threads);
    test::SavePicture(pDialog, "search-options-engine-threads.png");
    // Cancelled, so that the expert mode chosen for the pictures is not stored.
    pDialog.CancelBtn()->click();
  });
  window.ShowOptions();
}

TEST_F(SearchOptionsDialog, OnlyAChangeThatNeedsItAfterASearchAsksToRunTheSearchAgain) {
  test::TTempDir tree("kiv-search-options");
  WriteFile(tree.File("a.iso"), 10);
  // The question needs both a finished search and an option that affects its results. The first
  // two cases each lack one of these, and the third has both.
  struct TCase {
    bool Searched;
    const char* Changed;
    bool Asked;
  } cases[] = {
      {false, "FollowLinksCheckBox", false},
      {true, "CheckResultsByDefaultCheckBox", false},
      {true, "FollowLinksCheckBox", true},
  };
  for (const TCase& c : cases) {
    // The OK of an earlier pass stays in the shared options. Without this reset the links box
    // would already be on in the third pass, since the first one ticked it, and ticking it again
    // would change nothing.
    TFileSearchOptions::Instance()->SetFollowReparsePoints(false);
    WindowOptions().SetAutoCheckResults(false);
    // A new recorder for each pass, so that Shown holds the messages of this pass alone.
    kiv::testing::TDialogRecorder dialogs;
    // The reply given to the question in place of a person; it stands for running the search
    // again, as the check of RunSearchAgain shows.
    dialogs->Answer = mrCustomButtonBase;
    TSearchForm window;
    window.show();
    if (c.Searched) {
      window.SetSearchPath(tree.Path());
      window.SetSearchText("iso");
      ASSERT_TRUE(window.StartSearch());
      // The search goes on after StartSearch returns, so events are pumped until it ends. The
      // options dialog is then opened over finished results.
      ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
    }
    WhenShown([&](TSearchOptionsForm& pDialog) {
      Control<QCheckBox>(pDialog, c.Changed)->setChecked(true);
      pDialog.OKBtn()->click();
    });
    EXPECT_TRUE(window.ShowOptions());
    // Looks for the question among the recorded messages, so other messages in the same pass don't
    // matter.
    const bool asked = std::any_of(dialogs->Shown.begin(), dialogs->Shown.end(),
                                   [](const std::string& pShown) { return pShown.find("Run search again?") != std::string::npos; });
    EXPECT_EQ(asked, c.Asked) << c.Changed << " " << c.Searched;
    // Checks that the reply reached the form, and that without a question no new search is
    // requested.
    EXPECT_EQ(window.OptionsProvider()->Form()->RunSearchAgain(), c.Asked);
    // The options were written before the question.
    EXPECT_TRUE(c.Changed != std::string("FollowLinksCheckBox") || TFileSearchOptions::Instance()->GetFollowReparsePoints());
    // In the third case the search runs again. It has to end before the window goes out of scope.
    ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  }
  // The last pass stored true in the shared options, so the flag is put back.
  TFileSearchOptions::Instance()->SetFollowReparsePoints(false);
}
