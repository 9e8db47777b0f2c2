/*
 * Adds the commands that open the file search from the main window, either with a ready template,
 * with an open definition, or with an expression drawn from the rows selected in a statistics
 * view. Each path ends in IFileSearchStarter, which is looked up in the global container when
 * needed and may be absent; the commands then do nothing and the updaters hide them. A search is
 * described by three things: the element to search, a definition that may be null, and a type ID
 * that keeps searches apart. The statistics commands carry the key of their view in the action's
 * data, which links the page switch, the updater and the click.
 */
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Vastmere.Options.h"
#include "options/Search.Options.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QKeySequence>
#include <QTabWidget>


namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// Turns a view key into its ID. A failed parse isn't reported to the caller, so pass only keys
// that TPresenterIDHelper knows.
TPresenterID SearchID(const char* pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

TPresenterID AdvancedSearchID() { return SearchID("CustomSearch"); }
// The basic search has no key among the view identifiers.
TPresenterID BasicSearchID() { return TPresenterIDHelper::StrToGUID("{DD20B240-34EB-4383-BE9C-308469214818}"); }

TGUID NewGuid() { return TPresenterIDHelper::NewGUID(); }

// Returns null while no starter is registered. The lookup is repeated on each call instead of
// being cached, so a starter registered after the window was built is found by the next updater
// run.
Ref<IFileSearchStarter> Starter() {
  Ref<IFileSearchStarter> starter;
  if (!TKivGlobalContainer::TryResolve<IFileSearchStarter>(starter)) return nullptr;
  return starter;
}

// Hands back the same definition so that creation and title fit in one expression; null passes
// through untouched.
Ref<IFileMatchOptions> Titled(Ref<IFileMatchOptions> pDefinition, const std::string& pTitle) {
  if (pDefinition) pDefinition->SetTitle(pTitle);
  return pDefinition;
}

// A search prepared for the element in the window of its own.
void StartFileSearchForPresenter(const TPresenterID& pID, const TElement& pElement) {
  Ref<IFileSearchStarter> starter = Starter();
  if (!starter) return;
  // Only these three IDs stand for templates that may be open several times. Clicking "Large
  // files" twice yields two new GUIDs, while "Duplicate files" passes its own ID both times.
  const bool templated = pID == SearchID("BiggestSearch") || pID == SearchID("OldestSearch") || pID == SearchID("TemporarySearch");
  // Each of these gets a search of its own, so that two runs show side by side.
  TGUID type = templated ? NewGuid() : pID;
  // Stays null for the duplicates search, the basic search and the plain commands with an empty
  // ID, so the type alone tells the starter which of them is meant. An ID that matches none of the
  // cases gets an empty definition under the advanced search's caption.
  Ref<IFileMatchOptions> definition;
  if (pID == SearchID("BiggestSearch"))
    definition = TFileSearchOptions::CreateTemplateLargeFiles();
  else if (pID == SearchID("OldestSearch"))
    definition = TFileSearchOptions::CreateTemplateModifiedLongTimeAgo();
  else if (pID == SearchID("TemporarySearch"))
    definition = TFileSearchOptions::CreateTemplateTempSearch();
  else if (!(pID == SearchID("DuplicatesSearch")) && !(pID == TPresenterID{}) &&
           !(pID == BasicSearchID()))
    definition = Titled(Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>()), TPresenterIDHelper::GetCaption(AdvancedSearchID()));
  starter->StartFileSearch(pElement, definition, type, false);
}

} // namespace

// Tells whether a starter is registered at the moment; the answer can change while the program
// runs.
bool FileSearchAvailable() { return Starter().Get() != nullptr; }

// Builds a new definition around the given expression, titled with the caption of the view
// pTitleOf. False means that there was no starter or no expression and nothing was started; true
// means that the search was handed to the starter, not that it has found anything.
bool StartFileSearchForExpression(const TElement& pElement, const Ref<IExpression>& pExpression, const TPresenterID& pTitleOf) {
  Ref<IFileSearchStarter> starter = Starter();
  if (!starter || !pExpression) return false;
  Ref<IFileMatchOptions> definition =
      Titled(Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>()), TPresenterIDHelper::GetCaption(pTitleOf));
  definition->SetExpressionTree(pExpression);
  // A new GUID for each call keeps this search apart from those started before, even for the same
  // expression.
  starter->StartFileSearch(pElement, definition, NewGuid(), true);
  return true;
}

// Creates the actions first and the updaters last, because the updaters capture the finished list
// and the actions looked up by name. The window must have its "PageControl" by now, or the page
// switch below isn't connected.
void AddSearchCommands(TMainForm& pForm) {
  TMainForm* form = &pForm;
  struct TEntry {
    const char* Name;
    const char* Caption;
    const char* Hint;
    QKeySequence Key;
    TPresenterID ID;
  };
  // The first two entries share the empty ID and so start the same search on the current node;
  // they differ in caption, shortcut and in when they are visible.
  const TEntry entries[] = {
      {"FileSearchAction", "Open Vastmere File &Search",
       "Start the Vastmere File Search. Select and customize any of the available templates, or create your own search "
       "definition.",
       QKeySequence("Ctrl+F"), TPresenterID{}},
      {"FileSearchPopupAction", "&Search with Vastmere File Search", "Start the Vastmere File Search for this folder.",
       QKeySequence(), TPresenterID{}},
      {"FileSearchBiggestAction", "&Large files",
       "Search for large files in the currently selected scan.|Start the Vastmere File Search and show a list of the "
       "largest files in the currently selected branch.",
       QKeySequence(), SearchID("BiggestSearch")},
      {"OldesFilesSearchAction", "&Old files",
       "Search for old files in the currently selected scan.|Start the Vastmere File Search and show a list of the "
       "oldest files in the currently selected branch.",
       QKeySequence(), SearchID("OldestSearch")},
      {"TemporaryFilesSearchAction", "&Temporary files",
       "Search for temporary and obsolete files in the currently selected scan.|Start the Vastmere File Search and show "
       "a list of temporary and obsolete files in the currently selected branch.",
       QKeySequence(), SearchID("TemporarySearch")},
      {"DuplicateFilesSearchAction", "&Duplicate files",
       "Search for duplicate files in the currently selected scan.|Start the Vastmere File Search and show a list of "
       "all duplicate files in the currently selected branch.",
       QKeySequence(), SearchID("DuplicatesSearch")},
  };
  // Collects the actions whose visibility the last updater sets by starter and user level. The two
  // statistics commands are left out, as they depend on a selection and have an updater of their
  // own.
  std::vector<QAction*> actions;
  for (const TEntry& entry : entries) {
    // The ID is copied into the handler, because the table is local to this function and gone by
    // the time of a click.
    TPresenterID id = entry.ID;
    actions.push_back(pForm.AddCommand(entry.Name, entry.Caption, entry.Hint, entry.Key,
                                       [form, id] { StartFileSearchForPresenter(id, form->CurrentNode()); }));
  }
  // Unlike the table's commands, which search below the current node, these cover the whole scan
  // from its top element; without a scan the starter is given null as element.
  auto startWithTemplate = [form](Ref<IFileMatchOptions> pDefinition, const char* pTitle) {
    Ref<IFileSearchStarter> starter = Starter();
    Ref<IHierarchicalRoot> root = form->CurrentRoot();
    if (starter) starter->StartFileSearch(root ? root->GetHierarchicalObject() : nullptr, Titled(pDefinition, pTitle), NewGuid(), false);
  };
  // The template is created within the handler, so each click starts from a fresh definition and
  // not from one that an earlier search may have changed.
  actions.push_back(pForm.AddCommand("FileSearchLongPathsAction", "Files with long &paths",
                                     "Search for all files in the currently selected scan with paths exceeding 255 "
                                     "characters.",
                                     QKeySequence(), [startWithTemplate] {
                                       startWithTemplate(TFileSearchOptions::CreateTemplateLongPaths(), "Files with long paths");
                                     }));
  actions.push_back(pForm.AddCommand("FileSearchRecentlyCreatedAction", "Files that were created recently",
                                     "Search for files that were created recently. You can further customize the date "
                                     "parameters for this search in the \"Date\" tab of the advanced search.",
                                     QKeySequence(), [startWithTemplate] {
                                       startWithTemplate(TFileSearchOptions::CreateTemplateRecentlyCreated(), "Recently created");
                                     }));
  actions.push_back(pForm.AddCommand(
      "CustomSearchAction", "&Advanced search",
      "Search the currently selected scan for files or folders matching certain search criteria.|Open the \"Advanced "
      "File Search\", allowing you to specify special and individual search criteria.",
      QKeySequence(), [form] {
        Ref<IFileSearchStarter> starter = Starter();
        if (!starter) return;
        Ref<IFileMatchOptions> definition =
            Titled(Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>()), TPresenterIDHelper::GetCaption(AdvancedSearchID()));
        // Gives the advanced search one condition to begin with, a "contains" test with "*" on the
        // name column, so that its expression tree isn't empty.
        definition->SetExpressionTree(Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
            "*", TStringOperator::Contains, TMetaDataHelper::FromViewType(TViewType::vt_Name), false, false, false))));
        starter->StartFileSearch(form->CurrentNode(), definition, NewGuid(), false);
      }));
  // The files of the keys selected in a statistics view: of the view the card or the chart shows
  // (ShowFilesOfCriteriaAction), or of the owners list.
  auto extractable = [form](QAction* pAction) -> Ref<ISearchExpressionExtractable> {
    // Goes from the key in the action's data to the presenter of that view. The result is null if
    // the key is empty, the window has no presenter manager, or the presenter can't supply a
    // search expression; callers treat all of these as nothing to search.
    const std::string key = pAction->data().toString().toStdString();
    Ref<IPresenterManager<TElement>> manager = form->PresenterManager();
    Ref<IPresenter<TElement>> presenter = manager && !key.empty() ? manager->GetPresenter(PresenterIDOfKey(key)) : nullptr;
    return Query<ISearchExpressionExtractable>(presenter);
  };
  QAction* criteria = nullptr;
  for (const char* name : {"ShowFilesOfCriteriaAction", "ShowFilesOfUserAction"}) {
    const bool user = std::string(name) == "ShowFilesOfUserAction";
    // The handler keeps the name and asks the window for the action at the click, since the action
    // itself is only returned by the call that takes the handler.
    std::string actionName = name;
    QAction* action = pForm.AddCommand(name, user ? "&Search for files of this user" : "&Search for files of this extension",
                                       "Start the Vastmere File Search for the files of the selected entries.", QKeySequence(),
                                       [form, actionName, extractable] {
                                         Ref<ISearchExpressionExtractable> presenter = extractable(form->Action(actionName));
                                         // Titled after the view the search was prepared for.
                                         std::string key = form->Action("ShowFilesOfCriteriaAction")->data().toString().toStdString();
                                         if (key.empty()) key = "UsersList";
                                         if (presenter && presenter->HasSelection())
                                           StartFileSearchForExpression(form->CurrentNode(), presenter->CreateSearchExpression(),
                                                                        PresenterIDOfKey(key));
                                       });
    // The users command is tied to its list for good. The other starts without a key, which keeps
    // it hidden until one is set, for instance by the page switch below.
    action->setData(user ? "UsersList" : "");
    if (!user) criteria = action;
  }
  // A card with a list: the search takes that list's selection.
  if (auto* pages = pForm.findChild<QTabWidget*>("PageControl"))
    QObject::connect(pages, &QTabWidget::currentChanged, form, [pages, criteria] {
      // Maps a page to the key of its list: switching to "ExtensionsSheet" stores
      // "ExtensionsList". A page that isn't in this table leaves the earlier key in place.
      static const std::pair<const char*, const char*> lists[] = {{"DetailsSheet", "DetailsList"},
                                                                  {"ExtensionsSheet", "ExtensionsList"},
                                                                  {"UsersSheet", "UsersList"},
                                                                  {"TopFilesSheet", "TopFilesList"}};
      QWidget* page = pages->currentWidget();
      for (const auto& [sheet, key] : lists)
        if (page && page->objectName() == sheet) criteria->setData(QString::fromUtf8(key));
    });
  QAction* popup = pForm.Action("FileSearchPopupAction");
  pForm.AddActionUpdater([form, criteria, extractable] {
    const std::string key = criteria->data().toString().toStdString();
    criteria->setText(key == "UsersPieChart" || key == "UsersMap" ? "&Search for files of this user"
                                                                  : "&Search for files of this extension");
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    // Restricted mode hides both commands even if a starter is registered.
    const bool allowed = FileSearchAvailable() && !(options && options->GetRestrictedMode());
    for (QAction* action : {criteria, form->Action("ShowFilesOfUserAction")}) {
      Ref<ISearchExpressionExtractable> presenter = extractable(action);
      // Visible only while the view has selected entries, because the expression is made from
      // them; clearing the selection hides the command at the next update.
      action->setVisible(allowed && presenter && presenter->HasSelection());
    }
  });
  pForm.AddActionUpdater([form, actions, popup] {
    // Until the search window registers its starter there is nothing to start.
    const bool available = Starter().Get() != nullptr;
    // The object name serves as the key for the user level, so renaming an action also changes
    // which level rule applies to it.
    for (QAction* action : actions)
      action->setVisible(available && TMainWindowUILevel::Shows(*form, action->objectName().toStdString()));
    TElement node = form->CurrentNode();
    // The popup command is in the list above too, so this must follow the loop: it narrows the
    // result to folders, where the loop alone would also show the command for a file or with no
    // node selected.
    popup->setVisible(available && TMainWindowUILevel::Shows(*form, "FileSearchPopupAction") && node &&
                      node->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder);
  });
}

} // namespace kiv
