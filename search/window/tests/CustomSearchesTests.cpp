// Custom searches in the search window as a user meets them: added empty (named at once) or from a
// template, numbered titles, renamed, reordered by dropping one entry onto another, deleted (never
// the last one), run over a real folder into their own list, kept in a settings file and read
// back in screen order, and the reset that leaves the first custom search; templates saved under a
// new or an existing name; recently used settings files reopened from their list.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "expressions/Kiv.Expressions.Permissions.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "ui/controls/Kiv.UI.Statusbar.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.Splitter.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.Ribbon.h"
#include "search/window/Search.Window.Settings.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "search/window/Search.Window.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Turns text in the search box's syntax into a filter tree, so "*.iso OR *.img" gives a tree with
// two conditions.
Ref<IExpression> Filter(const std::string& pText) { return search_test::Query(pText); }

// The stream is a temporary that closes at the end of the statement, so the content is on file
// before the next line reads it. Binary mode keeps "\n" as written. No folder is created here, so
// the parent has to exist beforehand.
void CustomSearchesWriteText(const std::string& pPath, const std::string& pText) { std::ofstream(pPath, std::ios::binary) << pText; }

// Answers every dialog with one result and keeps the titles.
class TCustomSearchesAnsweringPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  // Returns at once without showing anything, so a dialog can't hold up a test. The title and the
  // text parts are joined with "|": title "T" with parts "a" and "b" is kept as "T|a|b", which
  // lets a test look for a phrase in either place.
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text = pContent.Title;
    for (const TDialogTextPart& part : pContent.Text) text += "|" + part.Text;
    Titles.push_back(text);
    return Answer;
  }
  std::vector<std::string> Titles;
  // Stays in force for all following dialogs until a test sets another value, so it has to be set
  // before the step that asks.
  TModalResult Answer = mrOk;
};

// Answers the next text prompts in turn (an empty optional cancels); what each offered is kept.
struct TPrompts {
  std::vector<std::optional<std::string>> Answers;
  std::vector<std::string> Offered;
  // Has to be called before the step that opens the prompt: the modal prompt blocks the test in an
  // event loop of its own, and the timer fires inside that loop. The timer's callback uses this
  // object, which must therefore live until the last answer has been given.
  void Start() {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      auto* prompt = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
      auto* edit = prompt ? prompt->findChild<QLineEdit*>() : nullptr;
      // No prompt is up yet, or the one just answered is already hidden. The timer keeps running
      // and looks again 5 ms later, so one prompt is not answered twice.
      if (!edit || !prompt->isVisible()) return;
      Offered.push_back(edit->text().toStdString());
      // The offered text has just been added, so the index is that of the prompt now open: 0 for
      // the first, 1 for the second.
      const size_t index = Offered.size() - 1;
      // The size test comes first and guards the access. With an empty answer list the first
      // prompt has index 0, 0 >= 0 holds, and the prompt is cancelled.
      if (index >= Answers.size() || !Answers[index]) {
        prompt->reject();
      } else {
        edit->setText(QString::fromStdString(*Answers[index]));
        prompt->accept();
      }
      // With two answers the first prompt gives 1 >= 2 and the timer goes on; the second gives 2
      // >= 2 and it stops. The timer is deleted later because this code runs inside its own
      // signal.
      if (index + 1 >= Answers.size()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start();
  }
};

// The search options are one object shared by the whole process, so they are reset before and
// after a test; otherwise the custom searches and templates of one test would turn up in the next.
// The dialog presentation is shared in the same way.
class CustomSearches : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareSearchWindowOptions();
    fPresentation = Make<TCustomSearchesAnsweringPresentation>();
    // The dialogs get the object through its interface while the fixture keeps the concrete type,
    // so a test can still set the answer and read the titles of the very object in use.
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
    ResetOptions();
  }
  void TearDown() override {
    // Takes the answering presentation away again, so dialogs opened after this test are not
    // answered by it.
    TDialog::SetPresentation(nullptr);
    ResetOptions();
  }
  // Copies the values of a newly made options object into the shared one instead of replacing it,
  // so references to the instance stay valid. The settings file name and the recently used list
  // are reset by steps of their own.
  static void ResetOptions() {
    Ref<TFileSearchOptions> defaults = Make<TFileSearchOptions>();
    TFileSearchOptions::Instance()->Assign(defaults.Get());
    TFileSearchOptions::Instance()->SetXMLFileName({});
    SearchWindowOptionsRecent().Clear();
  }
  static IRecentlyUsedStrings& SearchWindowOptionsRecent() { return *WindowOptions().GetRecentlyUsedFilePaths(); }
  std::string Root() { return fTemp.Path(); }
  // Reads the captions of the navigation entries in screen order. Compared with StoredTitles, it
  // shows whether the window and the options agree on both names and order.
  static std::vector<std::string> Titles(TSearchForm& pWindow) {
    std::vector<std::string> titles;
    for (const TGUID& id : pWindow.CustomSearches()->OrderedIDs()) titles.push_back(pWindow.CustomSearches()->Panel(id)->GetCaption());
    return titles;
  }
  // Reads the titles from the options' own list without going through a window, in the order in
  // which they would be kept.
  static std::vector<std::string> StoredTitles() {
    std::vector<std::string> titles;
    for (const auto& [id, options] : TFileSearchOptions::Instance()->GetCustomSearchOptionsList()->Entries())
      titles.push_back(options->GetTitle());
    return titles;
  }
  // Adds a search under a fresh id without the name prompt that "NewCustomSearchAction" brings up.
  // The new search gets the default title and becomes the shown one.
  static TGUID Add(TSearchForm& pWindow) {
    const TGUID id = TPresenterIDHelper::NewGUID();
    pWindow.CustomSearches()->AddCustomSearchType(id, true);
    return id;
  }

  Ref<TCustomSearchesAnsweringPresentation> fPresentation;
  // The test framework makes a new fixture object for each test, so each gets a temporary folder
  // of its own.
  test::TTempDir fTemp{"kiv-custom-searches"};
};

} // namespace

// The number is the first one free, not a running count. After the rename nothing is called plain
// "Advanced Search", so the fourth search gets that title and not "Advanced Search (3)".
TEST_F(CustomSearches, NewSearchesAreNumberedAndARenamedTitleIsFreeAgain) {
  TSearchForm window;
  const TGUID first = Add(window);
  Add(window);
  Add(window);
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Advanced Search", "Advanced Search (1)", "Advanced Search (2)"}));
  window.CustomSearches()->SetTitle(first, "Old photos");
  Add(window);
  EXPECT_EQ(Titles(window),
            (std::vector<std::string>{"Old photos", "Advanced Search (1)", "Advanced Search (2)", "Advanced Search"}));
  EXPECT_EQ(StoredTitles(), Titles(window));
  // Its list is captioned (in its exports too) by its title, the renamed one as well.
  EXPECT_EQ(window.PresenterOf(first)->GetTitle(), "Old photos");
  // The card of the newest one is shown, and the ribbon's custom-search commands work on it.
  EXPECT_TRUE(TSearchCustomSearches::IsCustomSearchType(window.ShownSearchType()));
  // The command acts on the card shown, which is why it is enabled here and no longer once the
  // basic search's page is up.
  EXPECT_TRUE(window.Action("RenameCurrentCustomSearchAction")->isEnabled());
  window.ShowDuplicatesSearch(false);
  window.UpdateActions();
  EXPECT_FALSE(window.Action("RenameCurrentCustomSearchAction")->isEnabled());
  EXPECT_FALSE(window.Action("SaveCustomTemplateAction")->isEnabled());
}

TEST_F(CustomSearches, ANewSearchAsksForItsNameAtOnceAndCancellingKeepsTheDefault) {
  TSearchForm window;
  // The first prompt is answered with a name, the second is cancelled by the empty optional.
  TPrompts prompts{{std::string("Videos"), std::nullopt}};
  prompts.Start();
  // The call returns only when the prompt has been closed, so the two prompts come one after the
  // other and use up the answers in that order.
  window.Action("NewCustomSearchAction")->trigger();
  window.Action("NewCustomSearchAction")->trigger();
  // The default title is offered both times: the first search was renamed to "Videos" and so left
  // it free for the second.
  EXPECT_EQ(prompts.Offered, (std::vector<std::string>{"Advanced Search", "Advanced Search"}));
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Videos", "Advanced Search"}));
  EXPECT_EQ(StoredTitles(), Titles(window));
}

TEST_F(CustomSearches, ATemplateTwiceGivesTwoIndependentSearchesAndLeavesTheTemplate) {
  TSearchForm window;
  QMenu* menu = window.CustomSearches()->TemplatesMenu();
  window.CustomSearches()->FillTemplatesMenu();
  // The empty search first, then every template in list order.
  const auto& templates = TFileSearchOptions::Instance()->GetTemplates()->Items();
  ASSERT_FALSE(templates.empty());
  // Two entries come before the templates, so the first template sits at index 2 of the menu.
  ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(templates.size() + 2));
  EXPECT_EQ(menu->actions()[0]->objectName().toStdString(), "NewCustomSearchActionShortCaption");
  EXPECT_EQ(menu->actions()[2]->text().toStdString(), templates[0]->GetTitle());
  const std::string title = templates[0]->GetTitle();
  // The filter is kept as XML text, a snapshot that later changes to the template's tree can't
  // alter.
  const std::string before = templates[0]->GetExpressionTree()->ToXMLString();
  menu->actions()[2]->trigger();
  menu->actions()[2]->trigger();
  const std::vector<TGUID> ids = window.CustomSearches()->OrderedIDs();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Titles(window), (std::vector<std::string>{title, title}));
  Ref<IFileMatchOptions> one = TSearchCustomSearches::Options(ids[0]);
  Ref<IFileMatchOptions> two = TSearchCustomSearches::Options(ids[1]);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->GetExpressionTree()->ToXMLString(), before);
  // Giving one search another filter would show in the second search or in the template if they
  // shared one options object; the two checks below rule that out.
  one->SetExpressionTree(Filter("*.iso"));
  EXPECT_EQ(two->GetExpressionTree()->ToXMLString(), before);
  EXPECT_EQ(templates[0]->GetExpressionTree()->ToXMLString(), before);
  // The card's builder shows the template's filter.
  EXPECT_TRUE(window.CustomSearches()->CardFilter(ids[1]));
}

// Runs the saving of a template through its outcomes. The options hold a template "Mine" with the
// filter "*.txt", and a search "Images" with "*.iso" is saved, so the filter found under "Mine"
// tells whether it was replaced.
TEST_F(CustomSearches, SavingATemplateUnderANewOrAnExistingName) {
  struct TCase {
    const char* Name;
    TModalResult Answer;  // of the "Template exists" dialog
    std::vector<std::optional<std::string>> Prompts;
    bool Stored;
    int WithName;  // templates named "Mine" afterwards
    int Offered;  // prompts shown
  };
  // In the "change name" case the first prompt gets the taken name "Mine", the dialog answers 101,
  // and a second prompt gets "Other"; that makes two prompts and one new template. With 100 the
  // old template is replaced, with 102 nothing is stored.
  const TCase cases[] = {
      {"new name", 100, {std::string("Fresh")}, true, 1, 1},
      {"replace", 100, {std::string("Mine")}, true, 1, 1},
      {"change name", 101, {std::string("Mine"), std::string("Other")}, true, 1, 2},
      {"abort", 102, {std::string("Mine")}, false, 1, 1},
      {"cancelled", 100, {std::nullopt}, false, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one test, so SetUp doesn't run between them. Without this reset the
    // templates stored by one case would be counted in the next.
    ResetOptions();
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    Ref<TVMPFileMatchOptions> existing = Make<TVMPFileMatchOptions>(false);
    existing->SetTitle("Mine");
    existing->SetExpressionTree(Filter("*.txt"));
    options->GetTemplates()->Add(Ref<IFileMatchOptions>(existing.Get()));
    // Taken after "Mine" was added, so the comparison at the end measures just what the save
    // itself changed.
    const size_t count = options->GetTemplates()->Items().size();
    TSearchForm window;
    const TGUID id = Add(window);
    window.CustomSearches()->SetTitle(id, "Images");
    TSearchCustomSearches::Options(id)->SetExpressionTree(Filter("*.iso"));
    fPresentation->Answer = c.Answer;
    fPresentation->Titles.clear();
    TPrompts prompts{c.Prompts};
    prompts.Start();
    EXPECT_EQ(window.CustomSearches()->NameAndSaveTemplate("Images", TSearchCustomSearches::Options(id)), c.Stored);
    // Has to end the test on a mismatch, because the next lines read the offered texts by index.
    ASSERT_EQ(static_cast<int>(prompts.Offered.size()), c.Offered);
    EXPECT_EQ(prompts.Offered[0], "Images");
    // Asked again, the name entered before is offered.
    if (c.Offered > 1) {
      EXPECT_EQ(prompts.Offered[1], "Mine");
    }
    int named = 0;
    // The comparison counts as 1 or 0, so the sum is the number of templates with that title.
    for (const Ref<IFileMatchOptions>& each : options->GetTemplates()->Items()) named += each->GetTitle() == "Mine";
    EXPECT_EQ(named, c.WithName);
    const bool replaced = std::string(c.Name) == "replace";
    // A stored template adds one to the list, except when it took the place of the old "Mine":
    // "new name" and "change name" give count + 1, the other three cases count.
    EXPECT_EQ(options->GetTemplates()->Items().size(), count + (c.Stored && !replaced ? 1 : 0));
    for (const Ref<IFileMatchOptions>& each : options->GetTemplates()->Items())
      if (replaced && each->GetTitle() == "Mine") {
        EXPECT_EQ(each->GetExpressionTree()->ToXMLString(), Filter("*.iso")->ToXMLString());
      }
    // The search keeps its own name.
    EXPECT_EQ(TSearchCustomSearches::Options(id)->GetTitle(), "Images");
  }
}

TEST_F(CustomSearches, DroppingOnTheLowerHalfPlacesAfterAndOnTheUpperHalfBefore) {
  TSearchForm window;
  // The window is shown so that the layout gives the entries their real height, from which the
  // drop positions are worked out.
  window.show();
  const TGUID a = Add(window), b = Add(window), c = Add(window);
  window.CustomSearches()->SetTitle(a, "A");
  window.CustomSearches()->SetTitle(b, "B");
  window.CustomSearches()->SetTitle(c, "C");
  TNavigationPanel* target = window.CustomSearches()->Panel(b);
  // The height must leave room for both halves. At 5 pixels the middle is 2.5, so y = 1 lies above
  // it and height - 2 = 3 below; at 4 pixels the second would fall right on the middle.
  ASSERT_GT(target->height(), 4);
  struct TCase {
    TGUID Dragged, Target;
    int Y;
    std::vector<std::string> Order;
  };
  // Each case starts from the order the one before it left. From A B C: A after B gives B A C, C
  // before B gives C B A, C after A gives B A C, and A dropped on itself changes nothing. The
  // cases can't be reordered on their own.
  const TCase cases[] = {
      {a, b, target->height() - 2, {"B", "A", "C"}},
      {c, b, 1, {"C", "B", "A"}},
      {c, a, target->height() - 1, {"B", "A", "C"}},
      {a, a, 1, {"B", "A", "C"}},
  };
  for (const TCase& each : cases) {
    window.CustomSearches()->MoveCustomSearch(each.Dragged, each.Target,
                                              TSearchCustomSearches::DropsAfter(*window.CustomSearches()->Panel(each.Target), each.Y));
    EXPECT_EQ(Titles(window), each.Order);
    // The stored order follows the screen.
    EXPECT_EQ(StoredTitles(), each.Order);
  }
}

// The delete command is disabled while there is one custom search. Otherwise it removes the shown
// search from the screen, the options and the active types, and shows the one that follows it.
TEST_F(CustomSearches, TheLastSearchIsNeverDeletedAndTheNextCardIsShown) {
  TSearchForm window;
  const TGUID a = Add(window);
  window.UpdateActions();
  EXPECT_FALSE(window.Action("DeleteCurrentCustomSearchAction")->isEnabled());
  const TGUID b = Add(window);
  const TGUID c = Add(window);
  // Shows the middle search, because the delete command works on the shown one and a search must
  // follow it for the test to see which card comes next.
  window.ActivateViewState(b);
  window.UpdateActions();
  ASSERT_TRUE(window.Action("DeleteCurrentCustomSearchAction")->isEnabled());
  window.Action("DeleteCurrentCustomSearchAction")->trigger();
  EXPECT_EQ(window.CustomSearches()->OrderedIDs(), (std::vector<TGUID>{a, c}));
  EXPECT_FALSE(TSearchCustomSearches::IsCustomSearchType(b));
  EXPECT_EQ(window.ShownSearchType(), c);
  const TPresenterIDs& active = TFileSearchOptions::Instance()->GetActiveSearchIDs();
  // The active types are a separate list, so the deleted id has to leave it as well.
  EXPECT_EQ(std::find(active.begin(), active.end(), b), active.end());
  EXPECT_FALSE(window.SearchTypePanel(b));
  // With the basic search shown it stays shown.
  window.ShowDuplicatesSearch(false);
  // Removes a search that isn't shown, so the page on screen has no reason to change.
  window.CustomSearches()->RemoveCustomSearch(c);
  EXPECT_EQ(window.ShownSearchType(), TSearchIDs::BasicSearch());
}

TEST_F(CustomSearches, ACustomSearchRunsIntoItsOwnList) {
  // Two files match "*.iso", one at the top and one in a subfolder, so the result also shows that
  // the search goes down into folders; the text file must not turn up.
  WriteFile(Root() + "/disc.iso", 3000);
  WriteFile(Root() + "/media/film.iso", 5000);
  WriteFile(Root() + "/media/notes.txt", 10);
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  const TGUID id = Add(window);
  // An empty filter is refused.
  EXPECT_FALSE(window.StartSearch());
  window.CustomSearches()->EnterFilter(id, Filter("*.iso"));
  ASSERT_TRUE(window.StartSearch());
  // The event loop has to run here, because the list and the status bar are filled from the main
  // thread while the search works elsewhere.
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  TVirtualStringTreeEx* view = window.CustomSearches()->View(id);
  // The end of the search doesn't mean that its last rows are in the list yet, hence a second wait
  // for the row count.
  ASSERT_TRUE(Pump([&] { return view->GetRootNodeCount() == 2; })) << view->GetRootNodeCount();
  std::vector<std::string> names;
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
    names.push_back(window.CustomSearches()->Presenter(id)->GetCellText(node, 0));
  // The order in which files are found isn't fixed, so the names are sorted before they are
  // compared.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"disc.iso", "film.iso"}));
  // The basic search's list stays empty: the start ran the shown custom search and its results
  // went to no other list.
  EXPECT_EQ(window.ResultView()->GetRootNodeCount(), 0u);
  // The status bar counts the custom list.
  EXPECT_TRUE(Pump([&] { return window.StatusPresenter()->StatusBar()->Panel(0).GetText().find("2 objects") != std::string::npos; }))
      << window.StatusPresenter()->StatusBar()->Panel(0).GetText();
  // The list commands work on the list shown.
  EXPECT_EQ(window.ShownView(), view);
  window.UpdateActions();
  window.Action("SelectAllAction")->trigger();
  // Selected rows and checked rows are two separate states: this counts the selection, the summary
  // below counts the check marks.
  EXPECT_EQ(view->SelectedCount(), 2);
  window.Action("VirtualStringTreeCheckAllAction")->trigger();
  EXPECT_EQ(window.CustomSearches()->Presenter(id)->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 2);
  // It is one of all lists (their exports and file operations), its keys run the list commands,
  // and a file gone leaves it.
  EXPECT_EQ(window.AllLists().back(), window.CustomSearches()->Presenter(id));
  EXPECT_TRUE(window.CustomSearches()->Presenter(id)->OnCommand);
  window.ResultCommands()->RemoveFromLists({Root() + "/disc.iso"});
  EXPECT_EQ(view->GetRootNodeCount(), 1u);
  window.ClearResults();
  EXPECT_EQ(view->GetRootNodeCount(), 0u);
}

TEST_F(CustomSearches, SearchesTravelThroughASettingsFileInScreenOrderAndTheFileIsRecent) {
  const std::string file = Root() + "/two-searches.xml";
  {
    // The first window lives in a block of its own and is gone before the options are reset, so
    // what the second window shows can come from the file alone.
    TSearchForm window;
    window.SetSearchPath(Root());
    const TGUID a = Add(window), b = Add(window);
    window.CustomSearches()->SetTitle(a, "Images");
    window.CustomSearches()->EnterFilter(a, Filter("*.iso"));
    window.CustomSearches()->SetTitle(b, "Notes");
    window.CustomSearches()->EnterFilter(b, Filter("*.txt"));
    // False places the dragged search before the target, so the order becomes Notes, Images, the
    // reverse of the order of adding. The file must keep this one.
    window.CustomSearches()->MoveCustomSearch(b, a, false);
    ASSERT_TRUE(window.SettingsCommands()->SaveSearchSettingsTo(file));
  }
  EXPECT_EQ(SearchWindowOptionsRecent().GetNewest(), file);
  // This empties the recently used list too, so the entry found at the end was put there by the
  // loading.
  ResetOptions();
  TSearchForm window;
  ASSERT_TRUE(window.CustomSearches()->OrderedIDs().empty());
  // Chosen from the recent list, as the ribbon hands it over.
  QAction* recent = window.Action("RecentlyUsedFilePathsAction");
  ASSERT_TRUE(recent);
  // A triggered action carries no argument, so the chosen path travels in its data and must be set
  // before the trigger.
  recent->setData(QString::fromStdString(file));
  recent->trigger();
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Notes", "Images"}));
  const std::vector<TGUID> ids = window.CustomSearches()->OrderedIDs();
  ASSERT_EQ(ids.size(), 2u);
  // Each card shows its own filter, as the builder groups it.
  EXPECT_NE(window.CustomSearches()->CardFilter(ids[0])->ToXMLString().find("<Value>*.txt</Value>"), std::string::npos);
  EXPECT_NE(TSearchCustomSearches::Options(ids[1])->GetExpressionTree()->ToXMLString().find("<Value>*.iso</Value>"),
            std::string::npos);
  // The filter of "Images" must hold nothing of the one of "Notes"; finding its own pattern alone
  // would not show a mix-up.
  EXPECT_EQ(TSearchCustomSearches::Options(ids[1])->GetExpressionTree()->ToXMLString().find("*.txt"), std::string::npos);
  EXPECT_EQ(SearchWindowOptionsRecent().GetNewest(), file);
  // Loading again replaces the searches instead of adding more.
  window.SettingsCommands()->LoadSearchSettingsFrom(file, false);
  // Compares the ids and not just their number, so the searches must come back under the ids they
  // were saved with, in the same order.
  EXPECT_EQ(window.CustomSearches()->OrderedIDs(), ids);
}

TEST_F(CustomSearches, AResetLeavesOnlyTheFirstCustomSearchDisabled) {
  TSearchForm window;
  Add(window);
  Add(window);
  // The reset asks first; this answer lets it go ahead.
  fPresentation->Answer = 100;
  window.Action("ResetSearchOptionsAction")->trigger();
  // The one left is neither of the two added above, which got fresh ids, but a new search under
  // the fixed id of the first custom search.
  EXPECT_EQ(window.CustomSearches()->OrderedIDs(), (std::vector<TGUID>{TSearchIDs::CustomSearch()}));
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Advanced Search"}));
  EXPECT_FALSE(window.GetSearchTypeEnabled(TSearchIDs::CustomSearch()));
  EXPECT_EQ(window.ShownSearchType(), TSearchIDs::BasicSearch());
}

TEST_F(CustomSearches, TheRibbonOffersTheCustomSearchCommandsAndTheirContextTab) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(Pump([&] { return window.isVisible(); }));
  TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(window);
  ASSERT_TRUE(ribbon && ribbon->Ribbon());
  // Looks up a command's number by its markup name. A failed lookup is reported without ending the
  // test, since the asserting form of the check can't be used in a function that returns a value.
  auto id = [](const char* pName) {
    TRibbonMarkupElement element;
    EXPECT_TRUE(SearchRibbonMarkup().TryGetItemByName(pName, element)) << pName;
    return element.ID;
  };
  for (const char* name : {"NewCustomSearchAction", "SaveCustomTemplateAction", "ManageTemplatesAction"})
    EXPECT_TRUE(Pump([&] { return ribbon->Ribbon()->IsCommandShown(id(name)); })) << name;
  TPrompts prompts{{std::string("Archives")}};
  prompts.Start();
  window.Action("NewCustomSearchAction")->trigger();
  ASSERT_EQ(Titles(window), (std::vector<std::string>{"Archives"}));
  // The custom search's context tab carries its rename and delete commands.
  EXPECT_NE(ribbon->Ribbon()->ContextAvailability(id("ConTabGroupCustomSearch")), TContextAvailability::caNotAvailable);
  // The added search is now the shown one, so the context tab of the basic search must be away.
  EXPECT_EQ(ribbon->Ribbon()->ContextAvailability(id("ConTabGroupBasicSearch")), TContextAvailability::caNotAvailable);
  // Saving a file puts it at the top of the recent list.
  const std::string file = Root() + "/recent.xml";
  ASSERT_TRUE(window.SettingsCommands()->SaveSearchSettingsTo(file));
  // The list was cleared in SetUp, so the saved file is its sole entry.
  EXPECT_EQ(ribbon->Ribbon()->RecentItems(id("RecentlyUsedFilePathsAction")), (std::vector<std::string>{file}));
}

TEST_F(CustomSearches, AnEntrysMenuWorksOnItsOwnSearch) {
  TSearchForm window;
  const TGUID a = Add(window), b = Add(window);
  window.CustomSearches()->SetTitle(a, "Images");
  window.CustomSearches()->SetTitle(b, "Notes");
  window.CustomSearches()->EnterFilter(a, Filter("*.iso"));
  // The menu is opened for "Images" while "Notes" is shown. This difference is what the test
  // needs: a command that worked on the shown search would change the wrong one.
  ASSERT_EQ(window.ShownSearchType(), b);
  // Opening an entry's menu makes its search the target of the three menu commands and puts its
  // title into their captions. That is why the menu is asked for again before each of the later
  // commands.
  QMenu* menu = window.CustomSearches()->PanelMenu(a);
  EXPECT_EQ(window.Action("DeleteCustomSearchAction")->text().toStdString(), "&Delete \"Images\"");
  EXPECT_EQ(window.Action("ResetCustomSearchAction")->text().toStdString(), "Reset \"Images\" to &default");
  ASSERT_EQ(menu->actions().size(), 3);
  // Reset: the filter goes, the title stays.
  window.Action("ResetCustomSearchAction")->trigger();
  EXPECT_TRUE(TSearchCustomSearches::Options(a)->IsEmpty());
  EXPECT_EQ(TSearchCustomSearches::Options(a)->GetTitle(), "Images");
  window.CustomSearches()->PanelMenu(a);
  TPrompts prompts{{std::string("Pictures")}};
  prompts.Start();
  window.Action("RenameCustomSearchAction")->trigger();
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Pictures", "Notes"}));
  window.CustomSearches()->PanelMenu(a);
  window.Action("DeleteCustomSearchAction")->trigger();
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Notes"}));
  // The deleted search was not the one shown, so the page stays where it was.
  EXPECT_EQ(window.ShownSearchType(), b);
  // The last one stays.
  window.CustomSearches()->PanelMenu(b);
  EXPECT_FALSE(window.Action("DeleteCustomSearchAction")->isEnabled());
}

// A picture for people of the window with two custom searches, one of them run over a generated
// tree; run by docs/screenshot-custom-searches.sh, skipped elsewhere.
TEST_F(CustomSearches, Pictures) {
  // The reason is a C string, and its first character is zero when pictures can be made; otherwise
  // the text becomes the skip message.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* kinds[] = {"iso", "txt", "jpg"};
  // Makes 8 x 30 = 240 files. The kind changes with (i + folder) % 3, and 30 files in a row hold
  // each of the three kinds 10 times, so there are 8 x 10 = 80 "iso" files, the number awaited
  // below.
  for (int folder = 0; folder < 8; ++folder)
    for (int i = 0; i < 30; ++i)
      WriteFile(Root() + "/media/part" + std::to_string(folder) + "/disc-" + std::to_string(i) + "." + kinds[(i + folder) % 3],
                static_cast<size_t>((i * 7919 + folder * 104729) % 200000));
  TSearchForm window;
  window.resize(1240, 660);
  window.move(20, 20);
  window.show();
  window.SetSearchPath(Root());
  window.CustomSearches()->FillTemplatesMenu();
  // Index 2 is the first template, after the two entries at the head of the menu.
  window.CustomSearches()->TemplatesMenu()->actions()[2]->trigger();
  const TGUID images = Add(window);
  window.CustomSearches()->SetTitle(images, "Disc images");
  window.CustomSearches()->EnterFilter(images, Filter("*.iso"));
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  ASSERT_TRUE(Pump([&] { return window.CustomSearches()->View(images)->GetRootNodeCount() == 80; }))
      << window.CustomSearches()->View(images)->GetRootNodeCount();
  test::SavePicture(window, "custom-searches.png");
}

TEST_F(CustomSearches, AnEntryDroppedOnAnotherMovesThereAndTheMarkerShowsWhere) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(Pump([&] { return window.isVisible(); }));
  const TGUID a = Add(window), b = Add(window), c = Add(window);
  window.CustomSearches()->SetTitle(a, "A");
  window.CustomSearches()->SetTitle(b, "B");
  window.CustomSearches()->SetTitle(c, "C");
  TNavigationPanel* target = window.CustomSearches()->Panel(b);
  // The condition is never true, so this lets the event loop run for the full 100 ms and the
  // layout settle; the marker's place is compared with the entry's further down.
  Pump([] { return false; }, std::chrono::milliseconds(100));
  QMimeData data;
  // The drag carries the id of the dragged search as text under the program's own data type. An
  // entry tells by this type whether it is meant to take the drop.
  data.setData("application/x-vastmere-custom-search", QByteArray::fromStdString(c.ToString()));
  const QPointF upper(5, 1);
  // As a drag enters the entry, then moves over it.
  QDragEnterEvent enter(upper.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The events are sent straight to the entry, as a real drag would need the mouse and run a loop
  // of its own.
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(upper.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  EXPECT_TRUE(move.isAccepted());
  auto* marker = window.findChild<QWidget*>("CustomSearchDropMarker");
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->isVisible());
  // The bottom of a Qt rectangle is its last row, top + height - 1, so the marker ends no lower
  // than the first pixel row of the entry: the drop goes before it.
  EXPECT_LE(marker->geometry().bottom(), target->geometry().top());
  QDropEvent drop(upper, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_FALSE(marker->isVisible());
  // The drop at y = 1 is in the upper half of B, so C lands before B and A B C becomes A C B.
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"A", "C", "B"}));
  // Something else dropped is no entry.
  QMimeData text;
  // The text equals the title of a search on purpose: what counts is the type of the data, not its
  // content.
  text.setText("C");
  QDragEnterEvent other(upper.toPoint(), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.CustomSearches()->Panel(a), &other);
  EXPECT_FALSE(other.isAccepted());
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"A", "C", "B"}));
}

// A failed file leaves the new search in place with an empty filter and tells the reason in one
// dialog. Good input fills the filter and shows no dialog.
TEST_F(CustomSearches, ASearchFromPatternsTakesTheTextOrTheFilesPatterns) {
  CustomSearchesWriteText(Root() + "/patterns.txt", "*.iso\n*.mkv\n");
  CustomSearchesWriteText(Root() + "/broken.xml", "<Patterns><unclosed");
  struct TCase {
    std::string Value;
    bool FromFile;
    std::vector<std::string> Patterns;  // in the filter
    std::string Told;  // part of the dialog shown, empty: none
  };
  const TCase cases[] = {
      {"*.iso", false, {"*.iso"}, ""},
      {Root() + "/patterns.txt", true, {"*.iso", "*.mkv"}, ""},
      {Root() + "/missing.txt", true, {}, "missing.txt"},
      {Root() + "/broken.xml", true, {}, "Could not parse content of file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    // The window is new in each pass but the options are not reset, so the checks go by the id
    // returned and not by position or number of searches.
    TSearchForm window;
    fPresentation->Titles.clear();
    const TGUID id = window.CustomSearches()->AddCustomSearchFromPatterns(c.Value, c.FromFile);
    // The search stays in every case, with the default settings when the file failed.
    ASSERT_TRUE(TSearchCustomSearches::IsCustomSearchType(id));
    Ref<IFileMatchOptions> options = TSearchCustomSearches::Options(id);
    EXPECT_EQ(options->IsEmpty(), c.Patterns.empty());
    // The tree can be null, so it is tested before its XML is read; the empty text then serves for
    // the comparison.
    const std::string xml = options->GetExpressionTree() ? options->GetExpressionTree()->ToXMLString() : std::string();
    for (const std::string& pattern : c.Patterns) EXPECT_NE(xml.find(pattern), std::string::npos) << xml;
    if (c.Told.empty()) {
      EXPECT_TRUE(fPresentation->Titles.empty());
    } else {
      ASSERT_EQ(fPresentation->Titles.size(), 1u);
      // The kept text holds the title and the message of the dialog, so the expected part may
      // stand in either.
      EXPECT_NE(fPresentation->Titles[0].find(c.Told), std::string::npos) << fPresentation->Titles[0];
    }
  }
}

// The filter of an advanced search sits in a side pane left of its results: the bar between them
// resizes it, its strip closes it to a column with the number of conditions (the bar then rests)
// and opens it again at the width dragged to; the search options keep both under the search's id.
TEST_F(CustomSearches, TheFilterSitsInASidePaneThatClosesToAStripAndKeepsItsWidth) {
  TSearchForm window;
  window.resize(1280, 720);
  window.show();
  const TGUID id = Add(window);
  // Two conditions, so that the closed pane has the number 2 to show.
  window.CustomSearches()->EnterFilter(id, Filter("*.iso OR *.img"));
  QWidget* card = window.CustomSearches()->Card(id);
  auto* pane = card->findChild<TKivSplitView*>("CustomSearchSplitView");
  auto* bar = card->findChild<TKivSplitter*>("CustomSearchSplitter");
  ASSERT_TRUE(pane && bar);
  auto* builder = card->findChild<QWidget*>("CustomSearchExpressionBuilder");
  ASSERT_TRUE(builder);
  EXPECT_TRUE(pane->Content()->isAncestorOf(builder));
  EXPECT_EQ(bar->indexOf(pane), 0);
  // The second place of the splitter holds the widget around the result list, which puts the
  // results to the right of the pane at index 0.
  EXPECT_EQ(bar->widget(1), window.CustomSearches()->View(id)->parentWidget());
  ASSERT_TRUE(Pump([&] { return pane->isVisible() && pane->Opened(); }));

  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // Pictures need both a target folder from the environment and the X11 platform; without them the
  // test runs the same checks and saves nothing.
  const bool pictures = dir && QGuiApplication::platformName() == "xcb";
  auto save = [&](const char* pName) {
    test::Settle(500);
    EXPECT_TRUE(window.grab().save(QString::fromUtf8(dir) + "/" + pName));
  };
  if (pictures) save("custom-search-side-pane.png");

  // A drag of the bar to 300 pixels.
  QSplitterHandle* handle = bar->handle(1);
  ASSERT_TRUE(handle && handle->isEnabled());
  // The middle of the handle, so that the press surely hits it whatever its width.
  const QPoint grip(handle->width() / 2, handle->height() / 2);
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  // Built by hand so that the event carries the left button as held down, without which the move
  // would be no drag. The shift is the way still to go: a pane 400 pixels wide gives 300 - 400 =
  // -100, so the bar moves left.
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(300 - pane->width(), 0)),
                   handle->mapToGlobal(QPointF(grip + QPoint(300 - pane->width(), 0))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(300 - pane->width(), 0));
  ASSERT_TRUE(Pump([&] { return std::abs(pane->width() - 300) <= 1; })) << pane->width();
  // The pane may end up at 299 or 301 pixels. The width it reports itself is kept, because the
  // stored text is compared with the exact number later.
  const int dragged = pane->GetOpenedWidth();

  // The strip closes the pane; the column tells the filter's two conditions.
  QTest::mouseClick(pane, Qt::LeftButton, {}, pane->GetToggleRect().center());
  EXPECT_FALSE(pane->Opened());
  // A closed pane has the fixed width of its strip, so the bar must not be draggable until it is
  // opened again.
  EXPECT_FALSE(handle->isEnabled());
  EXPECT_FALSE(builder->isVisible());
  EXPECT_EQ(pane->CollapsedText, "(2)");
  // The results take the room the pane gave up.
  QWidget* results = bar->widget(1);
  // The results start right after the strip; three handle widths of slack leave room for the bar
  // and its margins.
  EXPECT_TRUE(Pump([&] { return results->x() < pane->width() + 3 * bar->handleWidth(); })) << results->x();
  if (pictures) save("custom-search-side-pane-closed.png");
  // And opens it at the width it had.
  QTest::mouseClick(pane, Qt::LeftButton, {}, pane->GetToggleRect().center());
  EXPECT_TRUE(pane->Opened());
  EXPECT_TRUE(handle->isEnabled());
  ASSERT_TRUE(Pump([&] { return std::abs(pane->width() - 300) <= 1; })) << pane->width();

  // The options carry the pane's layout under the search's id.
  std::string key = id.ToString();
  // Builds the form in which the id appears in option names: the first and last characters go and
  // dashes become underscores, so "{12-34}" would give "12_34".
  key = key.substr(1, key.size() - 2);
  std::replace(key.begin(), key.end(), '-', '_');
  // Closes the pane once more, so that the stored state differs from that of an open pane. The
  // stored width must still be the dragged one and not that of the strip.
  QTest::mouseClick(pane, Qt::LeftButton, {}, pane->GetToggleRect().center());
  std::map<std::string, std::string> stored;
  for (const auto& registered : TFileSearchOptions::Instance()->RegisteredProperties().Items())
    stored[registered.Identifier] =
        TKivGlobalOptions::WriteObjectPropertyToXMLString(registered.ObjectRef.Get(), registered.PropertyName);
  // The angle brackets make the number match as a whole value: ">300<" is not found in a property
  // that holds 1300 or 3000.
  EXPECT_NE(stored["SplitViewOpenedWidth_" + key].find(">" + std::to_string(dragged) + "<"), std::string::npos)
      << stored["SplitViewOpenedWidth_" + key];
  EXPECT_NE(stored["SplitViewOpened_" + key].find(">False<"), std::string::npos) << stored["SplitViewOpened_" + key];
  EXPECT_TRUE(stored.count("ExpressionBuilderWidth_" + key));
  // A deleted search takes its layout along.
  window.CustomSearches()->RemoveCustomSearch(id);
  // Looks for the id anywhere in the names, so a leftover property of the deleted search is
  // noticed whatever its name begins with.
  for (const auto& registered : TFileSearchOptions::Instance()->RegisteredProperties().Items())
    EXPECT_EQ(registered.Identifier.find(key), std::string::npos) << registered.Identifier;
}

TEST_F(CustomSearches, TheWindowsOwnFileKeepsTheSearchesForTheNextWindow) {
  const std::string own = settings_files::AppDataPath(true) + TSearchSettingsCommands::OptionsFileName();
  // A file left from an earlier run would be loaded by the first window and add searches of its
  // own.
  std::remove(own.c_str());
  {
    TSearchForm window;
    // Comes before the searches are added, since opening the file brings its settings into the
    // window.
    window.SettingsCommands()->OpenSettingsFile();
    const TGUID a = Add(window), b = Add(window);
    window.CustomSearches()->SetTitle(a, "Images");
    window.CustomSearches()->EnterFilter(a, Filter("*.iso"));
    window.CustomSearches()->SetTitle(b, "Notes");
    // The settings are written while the window handles its closing, so the file is complete
    // before the options are reset.
    window.close();
  }
  // Empties the shared options, so the titles seen in the second window must have been read from
  // the file.
  ResetOptions();
  TSearchForm window;
  window.SettingsCommands()->OpenSettingsFile();
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Images", "Notes"}));
  const std::vector<TGUID> ids = window.CustomSearches()->OrderedIDs();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(window.CustomSearches()->CardFilter(ids[0])->ToXMLString().find("*.iso"), std::string::npos);
  std::remove(own.c_str());
}

TEST_F(CustomSearches, APermissionTemplateFindsWhatTheUsersGroupMayChangeAndShowsEachFilesPermissions) {
  // The owner may only read the first file; its group may change it. Nobody may change the second.
  const passwd* account = getpwuid(geteuid());
  ASSERT_TRUE(account);
  // The system functions return pointers to storage that a later call may overwrite, so the names
  // are copied into strings straight away.
  const std::string user = account->pw_name;
  const group* own = getgrgid(getegid());
  ASSERT_TRUE(own);
  const std::string groupName = own->gr_name;
  std::filesystem::create_directories(Root() + "/data");
  CustomSearchesWriteText(Root() + "/data/shared.txt", "shared");
  CustomSearchesWriteText(Root() + "/data/fixed.txt", "fixed");
  // 0460 gives the owner read (4), the group read and write (6) and others nothing. The match can
  // therefore come only through the user's group.
  ASSERT_EQ(chmod((Root() + "/data/shared.txt").c_str(), 0460), 0);
  ASSERT_EQ(chmod((Root() + "/data/fixed.txt").c_str(), 0444), 0);
  // Comes last, because without its write bit an ordinary user could no longer create the two
  // files in the folder.
  ASSERT_EQ(chmod((Root() + "/data").c_str(), 0555), 0);
  // Gives the folder its write permission back on any way out, a failed assertion included.
  // Otherwise the files in it could not be deleted when the temporary folder is cleaned up.
  struct TRestore {
    std::string Folder;
    ~TRestore() { chmod(Folder.c_str(), 0755); }
  } restore{Root() + "/data"};

  TSearchForm window;
  window.show();
  window.SetSearchPath(Root() + "/data");
  window.CustomSearches()->FillTemplatesMenu();
  QAction* entry = nullptr;
  for (QAction* action : window.CustomSearches()->TemplatesMenu()->actions())
    if (action->text().toStdString() == "Files and folders that a user is allowed to modify") entry = action;
  ASSERT_TRUE(entry);
  entry->trigger();
  // A new search joins at the end of the order, so the last id is that of the search just made
  // from the template.
  const TGUID id = window.CustomSearches()->OrderedIDs().back();
  // The template's condition names an example account; the builder puts the user's own in.
  TPermissionExpression* example = nullptr;
  // Walks the whole tree and keeps the last permission condition met. The pointer isn't owned: it
  // is good as long as the search keeps this tree, so it is read before the new filter is entered.
  TExpressionHelper::Traverse(TSearchCustomSearches::Options(id)->GetExpressionTree(), [&](const Ref<IExpression>& pEach) {
    if (auto* permission = dynamic_cast<TPermissionExpression*>(pEach.Get())) example = permission;
  });
  ASSERT_TRUE(example);
  // The condition has to look at the groups of the account too, as the expected file can be
  // changed through the group alone.
  ASSERT_TRUE(example->GetIncludeParentGroups());
  // A copy, in which just the user name changes; the other parts of the template's setting go into
  // the new condition as they are.
  TPermissionSetting setting = example->GetValue();
  setting.Username = user;
  window.CustomSearches()->EnterFilter(
      id, Ref<IExpression>(Make<TPermissionExpression>(setting, example->GetAccessTypes(), true).Get()));
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));

  TKivBaseSearchListPresenter* list = window.CustomSearches()->Presenter(id);
  TVirtualStringTreeEx* view = window.CustomSearches()->View(id);
  // One row means that "fixed.txt", with mode 0444, was left out, and "shared.txt" was found by
  // way of the group.
  ASSERT_TRUE(Pump([&] { return view->GetRootNodeCount() == 1; })) << view->GetRootNodeCount();
  EXPECT_EQ(list->GetCellText(view->GetFirst(), 0), "shared.txt");
  // The column the condition tests shows the file's own permissions, group entry included.
  int permissions = -1;
  const std::vector<TListColumn>& columns = list->GetColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].Column == TMetaDataHelper::FromViewType(TViewType::vt_Permissions)) permissions = static_cast<int>(i);
  // Ends the test when the list has no such column, since the index would be -1 in the calls
  // below.
  ASSERT_GE(permissions, 0);
  // Asks again until the text is there instead of once, so a cell filled after its row appeared is
  // no failure. "+r+w" after the group's name is the 6 in mode 0460.
  EXPECT_TRUE(Pump([&] {
    return list->GetCellText(view->GetFirst(), permissions).find(groupName + ": +r+w") != std::string::npos;
  })) << list->GetCellText(view->GetFirst(), permissions);
  if (!*test::WhyNoPictures()) {
    window.resize(1240, 660);
    window.move(20, 20);
    test::SavePicture(window, "custom-search-permissions-column.png");
  }
}
