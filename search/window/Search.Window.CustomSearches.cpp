/*
 * Gives each user-defined search of the search window its navigation panel, its card with filter
 * builder and result list, its presenter and its stored settings, all tied together by one id.
 * AddCustomSearchType builds these parts and RemoveCustomSearch takes them down in an order that
 * keeps pointers to them from going stale. Edits in a builder flow through OnChange and
 * BuilderChanged into the stored settings, while ApplyOptions carries stored settings back into
 * the controls. While code fills a builder, the counter fLoading is raised so that the filling
 * does not count as an edit. The order of the panels on screen is the order of the stored list,
 * which StoreIntoOptions rewrites.
 */
#include "search/window/Search.Window.CustomSearches.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.Splitter.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "expressions/Kiv.Expressions.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"
#include "options/Search.Options.Window.h"
#include "options/Search.Options.h"
#include "search/window/Search.Presenter.Expandable.h"
#include "search/window/Search.Window.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.Ribbon.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.Settings.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

using TObject = Ref<IHierarchicalObject>;

std::string CustomSearchesT(const char* pText) { return TLocalization::Translate(pText); }

// The drag format of this window's entries. The event filter handles only drags that carry it and
// passes others on to the base class.
constexpr const char* cPanelMime = "application/x-vastmere-custom-search";

// Asked for anew on each use, because ApplyOptions can give the instance another list and a
// reference kept from before would then point at the old one.
Ref<TVMPFileMatchOptionsList> CustomList() { return TFileSearchOptions::Instance()->GetCustomSearchOptionsList(); }

// The search's column settings in the search-window options, written with them.
void RemoveColumnSettings(const TGUID& pID) {
  // Both the window's options and their column dictionary can be null; there is then nothing to
  // remove.
  if (Ref<TGlobalSearchOptions> window = SearchWindowGlobalOptions())
    if (const Ref<TPresenterColumnsDictionary>& columns = window->GetListPresenterColumns()) columns->Remove(pID);
}

// The builder's width at 96 dpi when nothing is stored; the pane adds its strip.
constexpr int cBuilderWidth = 500;

// "(n)" while the pane is closed, n the number of the filter's conditions; unchanged for a tree
// that is no list of conditions.
void UpdateCollapsedText(TKivSplitView& pView, TExpressionBuilder& pBuilder) {
  Ref<IExpression> tree = pBuilder.GetExpressionTree();
  if (!Query<IMultiExpression>(tree)) return;
  // Three conditions give "(3)", and a count of zero leaves the text empty, so a closed pane
  // without a filter shows no number.
  const int32_t count = TExpressionHelper::CountExpressions(tree);
  pView.CollapsedText = count <= 0 ? std::string() : "(" + std::to_string(count) + ")";
  pView.update();
}

} // namespace

// The side pane's layout kept in the window's search options under the search's id: the
// pane's width when open, the builder's width and whether the pane is open.
class TCustomSearchLayout : public TInterfacedObject {
public:
  TCustomSearchLayout(TKivSplitView* pView, TExpressionBuilder* pBuilder) : fView(pView), fBuilder(pBuilder) {}

  // The last values the pane had, so that options written after the window closed keep them.
  int32_t GetOpenedWidth() {
    // Refreshes the remembered width as long as the view exists; once it is gone, the value of the
    // last call is returned.
    if (fView) fOpenedWidth = fView->GetOpenedWidth();
    return fOpenedWidth;
  }
  void SetOpenedWidth(int32_t pValue) {
    // Zero and negative widths are ignored, so the pane keeps the width it has.
    if (fView && pValue > 0) fView->SetOpenedWidth(pValue);
  }
  int32_t GetWidth() {
    // The width is taken only from a visible builder, because a hidden one need not have a width
    // the user chose. It is unscaled to match the 96 dpi base of the default.
    if (fBuilder && fBuilder->isVisible()) fWidth = TControlHelper::UnscaleValue(fBuilder, fBuilder->width());
    return fWidth;
  }
  void SetWidth(int32_t pValue) {
    // Only remembers the value and resizes nothing; the next GetWidth with a visible builder
    // replaces it.
    if (pValue > 0) fWidth = pValue;
  }
  bool GetOpened() {
    if (fView) fOpened = fView->Opened();
    return fOpened;
  }
  void SetOpened(bool pValue) {
    if (!fView) return;
    if (pValue) fView->Open();
    else fView->Close();
  }

  // Turns the id's text into part of a setting name: the enclosing braces are cut off and dashes
  // become underscores. The id {11111111-2222-3333-4444-555555555555} with the prefix
  // "SplitViewOpened_" gives "SplitViewOpened_11111111_2222_3333_4444_555555555555". Another form
  // would no longer match the settings already stored.
  static std::string Key(const char* pPrefix, const TGUID& pID) {
    std::string id = pID.ToString();
    id = id.substr(1, id.size() - 2);
    std::replace(id.begin(), id.end(), '-', '_');
    return pPrefix + id;
  }
  // Ties the three properties to setting names that contain the id, so each search keeps a layout
  // of its own. The property names must be those declared in DeclareProperties.
  void Register(const TGUID& pID) {
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    const Ref<IInterface> self(static_cast<IInterface*>(this));
    options->RegisterProperty(self, "OpenedWidth", Key("SplitViewOpenedWidth_", pID));
    options->RegisterProperty(self, "Width", Key("ExpressionBuilderWidth_", pID));
    options->RegisterProperty(self, "Opened", Key("SplitViewOpened_", pID));
  }
  // Has to build the same keys as Register. A property added there needs its prefix here too, or
  // its key would outlive the search.
  void Unregister(const TGUID& pID) {
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    for (const char* prefix : {"SplitViewOpenedWidth_", "ExpressionBuilderWidth_", "SplitViewOpened_"})
      options->UnregisterProperty(static_cast<IInterface*>(this), Key(prefix, pID), true);
  }

  static void DeclareProperties(TRttiClassBuilder<TCustomSearchLayout>& c) {
    using T = TCustomSearchLayout;
    c.Property("OpenedWidth", &T::GetOpenedWidth, &T::SetOpenedWidth);
    c.Property("Width", &T::GetWidth, &T::SetWidth);
    c.Property("Opened", &T::GetOpened, &T::SetOpened);
  }

private:
  // Guarded pointers, because the options can ask for the layout after Qt has deleted the widgets.
  // They turn null by themselves, and the getters then answer with the remembered values.
  QPointer<TKivSplitView> fView;
  QPointer<TExpressionBuilder> fBuilder;
  int32_t fWidth = cBuilderWidth;
  // 500 for the builder plus 23 for the pane's strip makes 523, the same opening width that
  // AddCustomSearchType gives the pane.
  int32_t fOpenedWidth = cBuilderWidth + 23;
  bool fOpened = true;
};

KIV_REGISTER_CLASS(TCustomSearchLayout, void);

// What one search owns on screen. The widgets are plain pointers whose lifetime follows their Qt
// parents or an explicit delete in RemoveCustomSearch; layout and presenter are counted
// references. The entry itself is created and deleted by hand.
struct TSearchCustomSearches::TEntry {
  TGUID ID;
  TNavigationPanel* Panel = nullptr;
  QWidget* Card = nullptr;
  TExpressionBuilder* Builder = nullptr;
  TKivSplitView* SplitView = nullptr;
  Ref<TCustomSearchLayout> Layout;
  TVirtualStringTreeEx* View = nullptr;
  Ref<TKivBaseSearchListPresenter> Presenter;
};

TSearchCustomSearches::TSearchCustomSearches(TSearchForm& pForm, TNavigationArea* pArea, QTabWidget* pCards,
                                             const Ref<IPresenterManager<TObject>>& pPresenters)
    : QObject(&pForm), fForm(pForm), fArea(pArea), fCards(pCards), fPresenters(pPresenters) {
  setObjectName("CustomSearches");
  fTemplatesMenu = new QMenu(&pForm);
  fTemplatesMenu->setObjectName("TemplatesPopupMenu");
  fAddButton = new QPushButton(QString::fromStdString("+ " + CustomSearchesT("Advanced search")), pArea);
  fAddButton->setObjectName("AddCustomSearchButton");
  fAddButton->setToolTip(QString::fromStdString(CustomSearchesT("Adds an advanced search, empty or from a template")));
  pArea->AddControl(fAddButton);
  // Has to run before the first entry is added: UpdateActions uses fPanelMenu without a check, and
  // that menu is made here.
  CreateActions();
  // The click goes through the action, so the button and other users of the action run the same
  // code.
  connect(fAddButton, &QPushButton::clicked, this, [this] { fForm.Action("ShowAddNewPopupAction")->trigger(); });
}

// Disposes the presenters and frees the entries; panels and cards are left to their Qt parents.
TSearchCustomSearches::~TSearchCustomSearches() {
  for (TEntry* entry : fEntries) {
    if (entry->Presenter) entry->Presenter->Dispose();
    delete entry;
  }
}

QAction* TSearchCustomSearches::Add(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
  QAction* action = NewSearchWindowAction(&fForm, pName, pCaption, pHint, std::move(pRun));
  // Belonging to the form lets a shortcut of the action work in the window even when no open menu
  // contains it.
  fForm.addAction(action);
  return action;
}

void TSearchCustomSearches::CreateActions() {
  Add("NewCustomSearchAction", "&New advanced search", "Adds an empty advanced search and asks for its name",
      [this] { NewCustomSearch(); });
  // The same command under another caption, used as the first item of the templates menu.
  Add("NewCustomSearchActionShortCaption", "Empty &advanced search", "Adds an empty advanced search and asks for its name",
      [this] { NewCustomSearch(); });
  // Commands with "Current" in their name look up the search shown at the moment they run; those
  // of the entry menu use fMenuID instead.
  Add("RenameCurrentCustomSearchAction", "&Rename current search", "Renames the advanced search shown",
      [this] { RenameCustomSearch(fForm.ShownSearchType()); });
  Add("DeleteCurrentCustomSearchAction", "&Delete current search", "Deletes the advanced search shown", [this] {
    // A search that runs keeps its list until it ends, and the last one stays.
    const TGUID id = fForm.ShownSearchType();
    // The tests are those by which UpdateActions enables the command. They are made again here
    // because a search can start after the action was last updated.
    if (Find(id) && !IsRunning(id) && fEntries.size() > 1) RemoveCustomSearch(id);
  });
  Add("ResetCustomSearchAction", "Reset to &default", "Replaces the settings of the advanced search by the defaults",
      [this] { ResetCustomSearch(fMenuID); });
  Add("ShowAddNewPopupAction", "&Select Template", "Adds an advanced search, empty or from a template", [this] {
    // Filled right before each opening, so templates added, replaced or deleted since the last
    // time show correctly.
    FillTemplatesMenu();
    // popup returns at once and does not wait for a choice, so NameAndSaveTemplate can trigger
    // this action and still finish. The menu opens at the button's lower left corner.
    fTemplatesMenu->popup(fAddButton->mapToGlobal(QPoint(0, fAddButton->height())));
  });
  Add("SaveCustomTemplateAction", "Save current filters as template", "Stores the settings of the search shown as a template",
      [this] {
        const TGUID id = fForm.ShownSearchType();
        Ref<IFileMatchOptions> options = Options(id);
        if (!options) return;
        // Brings the builder's present filter into the stored settings before they are copied. The
        // settings objects stay the same during this, so the reference taken above sees the
        // update.
        StoreIntoOptions();
        NameAndSaveTemplate(options->GetTitle(), options);
      });
  // The entry menu's commands work on the search it was opened for.
  fPanelMenu = new QMenu(&fForm);
  fPanelMenu->setObjectName("CustomSearchCheckboxPopupMenu");
  // The %s is a placeholder that PanelMenu replaces by the search's title each time the menu is
  // prepared.
  fPanelMenu->addAction(Add("RenameCustomSearchAction", "&Rename \"%s\"", "Renames this advanced search",
                            [this] { RenameCustomSearch(fMenuID); }));
  fPanelMenu->addAction(Add("DeleteCustomSearchAction", "&Delete \"%s\"", "Deletes this advanced search",
                            [this] {
                              if (!IsRunning(fMenuID) && fEntries.size() > 1) RemoveCustomSearch(fMenuID);
                            }));
  // This action is shared between the entry menu and the window's other commands, so it has to
  // exist before this line. Its caption and target are switched by PanelMenu and UpdateActions.
  fPanelMenu->addAction(fForm.Action("ResetCustomSearchAction"));
  Add("RecentlyUsedFilePathsAction", "Recently used search settings", "Loads a settings file used before",
                        [this] {
                          // The path travels in the action's data. It is cleared after reading, so
                          // a later trigger that brings no path loads nothing instead of repeating
                          // the last file.
                          QAction* self = fForm.Action("RecentlyUsedFilePathsAction");
                          const std::string file = self->data().toString().toStdString();
                          self->setData({});
                          if (!file.empty()) fForm.SettingsCommands()->LoadSearchSettingsFrom(file, true);
                        });
}

// ---- The types -----------------------------------------------------------------------------------

bool TSearchCustomSearches::IsCustomSearchType(const TGUID& pID) { return CustomList()->ContainsKey(pID); }

// Null means that the window has no entry for the id. Stored settings can exist all the same,
// which Options tells.
TSearchCustomSearches::TEntry* TSearchCustomSearches::Find(const TGUID& pID) const {
  for (TEntry* entry : fEntries)
    if (entry->ID == pID) return entry;
  return nullptr;
}

// fEntries stays in the order of creation, so the ids are sorted by the panels' positions. If A, B
// and C were created in turn and C was dragged to the top, this gives C, A, B. The result is a
// copy, which lets callers remove entries while they walk through it.
std::vector<TGUID> TSearchCustomSearches::OrderedIDs() const {
  std::vector<TEntry*> entries = fEntries;
  std::ranges::sort(entries, [this](TEntry* a, TEntry* b) { return fArea->GetControlIndex(a->Panel) < fArea->GetControlIndex(b->Panel); });
  std::vector<TGUID> ids;
  for (TEntry* entry : entries) ids.push_back(entry->ID);
  return ids;
}

// Null for a card that belongs to no custom search, such as a built-in one. The pointer leads into
// the entry and is good only until that entry is removed.
const TGUID* TSearchCustomSearches::IDOfCard(const QWidget* pCard) const {
  for (TEntry* entry : fEntries)
    if (entry->Card == pCard) return &entry->ID;
  return nullptr;
}

TNavigationPanel* TSearchCustomSearches::Panel(const TGUID& pID) const {
  TEntry* entry = Find(pID);
  return entry ? entry->Panel : nullptr;
}
QWidget* TSearchCustomSearches::Card(const TGUID& pID) const {
  TEntry* entry = Find(pID);
  return entry ? entry->Card : nullptr;
}
TExpressionBuilder* TSearchCustomSearches::Builder(const TGUID& pID) const {
  TEntry* entry = Find(pID);
  return entry ? entry->Builder : nullptr;
}
Ref<IExpression> TSearchCustomSearches::CardFilter(const TGUID& pID) const {
  TEntry* entry = Find(pID);
  // The filter as it stands in the control now, not the copy in the stored settings.
  return entry ? entry->Builder->GetExpressionTree() : nullptr;
}

// Sets a filter from code as if the user had entered it. The builder's own notification is held
// back and BuilderChanged is called once afterwards, so the filter is stored and marked as
// modified whether or not the builder reports the change. The call must follow the decrement,
// since BuilderChanged returns at once while fLoading is above zero.
void TSearchCustomSearches::EnterFilter(const TGUID& pID, const Ref<IExpression>& pFilter) {
  TEntry* entry = Find(pID);
  if (!entry) return;
  ++fLoading;
  entry->Builder->SetExpressionTree(pFilter);
  --fLoading;
  BuilderChanged(pID);
}

TVirtualStringTreeEx* TSearchCustomSearches::View(const TGUID& pID) const {
  TEntry* entry = Find(pID);
  return entry ? entry->View : nullptr;
}
TKivBaseSearchListPresenter* TSearchCustomSearches::Presenter(const TGUID& pID) const {
  TEntry* entry = Find(pID);
  return entry ? entry->Presenter.Get() : nullptr;
}

// Looks in the stored list and not among the entries, so it also answers for an id that has no
// panel yet.
Ref<IFileMatchOptions> TSearchCustomSearches::Options(const TGUID& pID) { return CustomList()->TryGetValue(pID); }

// Compares with the captions on screen and takes the first free number. With "Advanced Search" and
// "Advanced Search (1)" present it gives "Advanced Search (2)"; a number freed by a deletion is
// used again.
std::string TSearchCustomSearches::UniqueTitle() const {
  const std::string base = CustomSearchesT("Advanced Search");
  auto taken = [this](const std::string& pTitle) {
    return std::any_of(fEntries.begin(), fEntries.end(), [&](TEntry* e) { return SameText(e->Panel->GetCaption(), pTitle); });
  };
  if (!taken(base)) return base;
  for (int number = 1;; ++number)
    if (std::string title = base + " (" + std::to_string(number) + ")"; !taken(title)) return title;
}

// Builds panel, card, presenter and, if missing, settings for one id. Callers that want settings
// of their own put them into the list first, as ExecuteTemplate does. For an id that already has
// an entry only its enabled state changes.
void TSearchCustomSearches::AddCustomSearchType(const TGUID& pID, bool pEnabled) {
  if (Find(pID)) {
    fForm.SetSearchTypeEnabled(pID, pEnabled);
    return;
  }
  Ref<IFileMatchOptions> options = Options(pID);
  if (!options) {
    Ref<TVMPFileMatchOptions> made = Make<TVMPFileMatchOptions>(false);
    // Must happen before the entry joins fEntries: UniqueTitle reads the panel of each entry, and
    // the new one gets its panel only near the end of this method.
    made->SetTitle(UniqueTitle());
    options = Ref<IFileMatchOptions>(made.Get());
    CustomList()->Add(pID, options);
  }
  auto* entry = new TEntry;
  entry->ID = pID;
  fEntries.push_back(entry);
  // The card: the filter in a side pane that closes to a strip, beside the results.
  entry->Card = new QWidget(fCards);
  entry->Card->setObjectName("CustomSearchCard");
  auto* layout = new QVBoxLayout(entry->Card);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* split = new TKivSplitter(Qt::Horizontal, entry->Card);
  split->setObjectName("CustomSearchSplitter");
  split->SetStyle(TSplitterStyle::SingleLine);
  split->setHandleWidth(ScaleByPPI(split, 8));
  entry->SplitView = new TKivSplitView(split);
  entry->SplitView->setObjectName("CustomSearchSplitView");
  auto* paneLayout = new QVBoxLayout(entry->SplitView->Content());
  paneLayout->setContentsMargins(0, 0, 0, 0);
  entry->Builder = new TExpressionBuilder(entry->SplitView->Content());
  paneLayout->addWidget(entry->Builder);
  entry->Builder->setObjectName("CustomSearchExpressionBuilder");
  entry->Builder->SetCaption(CustomSearchesT("Find files and folders that match"));
  entry->Builder->SetAvailableExpressions(TAvailableExpressions::All);
  // Done before OnChange is set further down, so loading the stored filter is not taken for an
  // edit.
  entry->Builder->SetExpressionTree(options->GetExpressionTree());
  // The list sits in a page of its own, above which its filter bar opens.
  auto* listPage = new QWidget(split);
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  entry->View = new TVirtualStringTreeEx(listPage);
  entry->View->setObjectName("CustomSearchResultList");
  listLayout->addWidget(entry->View);
  split->addWidget(entry->SplitView);
  split->addWidget(listPage);
  // Extra width goes to the result list when the window grows; the filter pane has no stretch
  // factor.
  split->setStretchFactor(1, 1);
  layout->addWidget(split);
  entry->SplitView->SetOpenedWidth(cBuilderWidth + 23);
  entry->SplitView->SetSplitter(split);
  {
    TKivSplitView* pane = entry->SplitView;
    TExpressionBuilder* builder = entry->Builder;
    // Captures the two widgets and not the entry. The builder lives inside the pane, so both are
    // present whenever the pane calls this.
    pane->OnClosed = [pane, builder](TKivSplitView*) { UpdateCollapsedText(*pane, *builder); };
  }
  entry->Layout = Make<TCustomSearchLayout>(entry->SplitView, entry->Builder);
  entry->Layout->Register(pID);
  fCards->addTab(entry->Card, QString::fromStdString(options->GetTitle()));
  // A copy for the lambdas below, because pID is a reference that may end with the caller while
  // the lambdas live on.
  const TGUID id = pID;
  entry->Builder->OnChange = [this, id](TExpressionBuilder*) { BuilderChanged(id); };

  // The presenter starts on an empty list, so the card can be shown before a search has delivered
  // anything.
  Ref<TResultList> none = TObservableConcurrentList<TObject>::CreateList();
  // Its folders open in place and its filter's columns show, as in the basic search's list.
  Ref<TExpandablePresenter> presenter = Make<TExpandablePresenter>(fPresenters, pID, entry->View,
                                                                 Make<TResultListViewModelProvider>(none, options->GetTitle()));
  // Looks the settings up by id on each call instead of holding them, since ApplyOptions can bring
  // in other settings objects for the same search. A removed search yields null. The title source
  // below works the same way.
  presenter->SetFilterSource([id = pID] {
    Ref<IFileMatchOptions> own = Options(id);
    return own ? own->GetExpressionTree() : nullptr;
  });
  entry->Presenter = presenter;
  auto col = [](TViewType pType) { return TMetaDataHelper::FromViewType(pType); };
  entry->Presenter->SetColumns({{col(TViewType::vt_Name), CustomSearchesT("Name"), 260},
                                {col(TViewType::vt_PathWithoutName), CustomSearchesT("Folder Path"), 420},
                                {col(TViewType::vt_LastChange), CustomSearchesT("Last Change"), 150},
                                {col(TViewType::vt_Size), CustomSearchesT("Size"), 110, true}});
  entry->Presenter->SetTitleSource([id] {
    Ref<IFileMatchOptions> own = Options(id);
    return own ? own->GetTitle() : std::string();
  });
  fPresenters->RegisterPresenter(pID, Ref<IPresenter<TObject>>(entry->Presenter), true);
  // The result list's commands and menu serve it as they serve the basic search's list.
  entry->View->setContextMenuPolicy(Qt::CustomContextMenu);
  // The form may have no result commands, so the pointer is fetched and checked when the menu is
  // asked for.
  connect(entry->View, &QWidget::customContextMenuRequested, this, [this](const QPoint& pAt) {
    if (TSearchResultCommands* commands = fForm.ResultCommands()) commands->ShowResultListPopup(pAt);
  });
  if (TSearchResultCommands* commands = fForm.ResultCommands()) commands->ServeListKeys(entry->Presenter.Get());
  // The status bar counts its rows and check marks as it does the built-in lists'.
  if (TKivBaseSearchStatusPresenter* status = fForm.StatusPresenter()) status->ObserveList(entry->Presenter);

  // The entry, between the built-in ones and the add button.
  entry->Panel = new TNavigationPanel(fArea);
  entry->Panel->setObjectName("CustomSearchNavigationPanel");
  entry->Panel->SetCaption(options->GetTitle());
  entry->Panel->setToolTip(QString::fromStdString(options->GetTitle()));
  entry->Panel->FocusControl = entry->Card;
  entry->Panel->Editable = true;
  // Without search-window options, or with multiple searches switched off, the panel shows no
  // check box.
  auto* settings = dynamic_cast<TGlobalSearchOptions*>(GlobalSearchWindowSettings());
  entry->Panel->SetShowCheckbox(settings && settings->GetAllowMultipleSearches());
  // Only the starting state; pEnabled is applied through the form at the end, once the panel is
  // registered there.
  entry->Panel->SetChecked(false);
  // Takes over the height of a built-in entry so that the panels look alike.
  if (TNavigationPanel* model = fForm.SearchTypePanel(TSearchIDs::DuplicatesSearch()))
    entry->Panel->setMinimumHeight(model->minimumHeight());
  entry->Panel->OnClick = [this, id](TNavigationPanel*) { fForm.SearchTypeCheckboxPanelClick(id); };
  // After an edit in place the panel already has the new caption; SetTitle carries it to the tab,
  // the tooltip and the stored settings.
  entry->Panel->OnEditCaption = [this, id](TNavigationPanel* pPanel) { SetTitle(id, pPanel->GetCaption()); };
  fArea->AddControl(entry->Panel);
  // The new panel was added after the button, so the button is moved to the end again.
  fArea->SetControlIndex(fAddButton, fArea->ControlCount());
  WatchPanel(entry->Panel, pID);
  // The form has to know the panel before the next calls, which address the search by its id.
  fForm.RegisterSearchTypePanel(pID, entry->Panel);
  fForm.ActivateViewState(pID);
  fForm.SetSearchTypeEnabled(pID, pEnabled);
  UpdateActions();
}

bool TSearchCustomSearches::IsRunning(const TGUID& pID) const {
  return fForm.IsSearchTypeSearching(pID);
}

// Gives a caller the presenter that is to receive results under an id, creating settings and entry
// if needed. An empty title is replaced by a unique one. Old results are dropped and the card is
// shown, but the search is left disabled even though AddCustomSearchType has just enabled it. The
// returned pointer does not own the presenter and ends with the entry.
TKivBaseSearchListPresenter* TSearchCustomSearches::ProvideResultList(const TGUID& pID, const std::string& pTitle) {
  if (!Find(pID)) {
    if (!Options(pID)) {
      Ref<TVMPFileMatchOptions> made = Make<TVMPFileMatchOptions>(true);
      made->SetTitle(pTitle.empty() ? UniqueTitle() : pTitle);
      CustomList()->Add(pID, Ref<IFileMatchOptions>(made.Get()));
    }
    AddCustomSearchType(pID, true);
  }
  TEntry* entry = Find(pID);
  entry->Presenter->SetResultList(nullptr);
  fForm.ActivateViewState(pID);
  fForm.SetSearchTypeEnabled(pID, false);
  return entry->Presenter.Get();
}

void TSearchCustomSearches::DropForgottenSearches(TFileSearchOptions& pOptions, TPresenterIDs& pActive) const {
  for (const TGUID& id : OrderedIDs())
    if (Ref<IFileMatchOptions> options = Options(id); options && options->GetForgetSettings()) {
      // Only the active id, the stored definition and the column settings go; panel and card stay.
      // The flag is read from the process-wide list, while the removal is made in the options
      // passed in.
      std::erase(pActive, id);
      pOptions.GetCustomSearchOptionsList()->Remove(id);
      RemoveColumnSettings(id);
    }
}

// Removes a search with everything kept for it. Whether it is running or is the last one is for
// the caller to check: the delete commands do so, while RemoveAll and ApplyOptions may remove the
// last one.
void TSearchCustomSearches::RemoveCustomSearch(const TGUID& pID) {
  TEntry* entry = Find(pID);
  if (!entry) return;
  // Has to be found out now, since neither the list nor the entries know the id after the removal.
  const bool customShown = IsCustomSearchType(fForm.ShownSearchType()) || Find(fForm.ShownSearchType());
  // The position of the card to show afterwards. With cards 0 to 4, removing card 2 keeps 2, where
  // the former card 3 then sits; removing card 4 gives min(4, 3) = 3, the new last card.
  const int index = std::min(fCards->indexOf(entry->Card), fCards->count() - 2);
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  TPresenterIDs active = options->GetActiveSearchIDs();
  std::erase(active, pID);
  options->SetActiveSearchIDs(active);
  TPresenterIDs exclude = options->GetUseExcludeFilterIDs();
  std::erase(exclude, pID);
  options->SetUseExcludeFilterIDs(exclude);
  // The presenter lets go of its results and is disposed while its view still exists; the view is
  // deleted with the card below.
  entry->Presenter->SetResultList(nullptr);
  entry->Presenter->Dispose();
  // Its results, its column settings and its pane's layout go with it.
  if (entry->Layout) entry->Layout->Unregister(pID);
  TSearchContainer::Instance()->UnregisterSearches({pID});
  RemoveColumnSettings(pID);
  fPresenters->UnregisterPresenter(pID);
  CustomList()->Remove(pID);
  // The form forgets the panel before it is deleted, and so do fEntries and fPressedPanel in the
  // next lines. Otherwise the event filter or a later lookup could reach a deleted widget.
  fForm.UnregisterSearchTypePanel(pID);
  std::erase(fEntries, entry);
  if (fPressedPanel == entry->Panel) fPressedPanel = nullptr;
  delete entry->Panel;
  // removeTab takes the page out of the tab widget without deleting it, so the card is deleted
  // separately. Builder, pane and list are its children and go with it.
  fCards->removeTab(fCards->indexOf(entry->Card));
  delete entry->Card;
  delete entry;
  if (customShown && index >= 0 && index < fCards->count()) {
    QWidget* card = fCards->widget(index);
    const TGUID* id = IDOfCard(card);
    // A card without an entry is a built-in one: position 1 means the duplicates search, another
    // position the basic search.
    fForm.ActivateViewState(id ? *id : index == 1 ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch());
  } else {
    fForm.ActivateViewState(fForm.ShownSearchType());
  }
  UpdateActions();
}

void TSearchCustomSearches::RemoveAll() {
  // Walks through the copy that OrderedIDs returns, because each removal changes fEntries.
  for (const TGUID& id : OrderedIDs()) RemoveCustomSearch(id);
}

// The search exists before its name is asked for, so giving up the editing leaves it with its
// default title.
TGUID TSearchCustomSearches::NewCustomSearch() {
  const TGUID id = TPresenterIDHelper::NewGUID();
  AddCustomSearchType(id, true);
  RenameCustomSearch(id);
  return id;
}

// Starts editing in the panel; the text entered arrives through OnEditCaption in SetTitle. False
// if there is no such entry or the panel reports that nothing was edited.
bool TSearchCustomSearches::RenameCustomSearch(const TGUID& pID) {
  TEntry* entry = Find(pID);
  return entry && entry->Panel->EditCaption();
}

// Keeps the places that show or store the title in step: panel, tooltip, tab and settings. The
// comparison avoids setting the caption again when the panel itself reported the change.
void TSearchCustomSearches::SetTitle(const TGUID& pID, const std::string& pTitle) {
  TEntry* entry = Find(pID);
  if (!entry) return;
  if (entry->Panel->GetCaption() != pTitle) entry->Panel->SetCaption(pTitle);
  entry->Panel->setToolTip(QString::fromStdString(pTitle));
  fCards->setTabText(fCards->indexOf(entry->Card), QString::fromStdString(pTitle));
  if (Ref<IFileMatchOptions> options = Options(pID)) options->SetTitle(pTitle);
  UpdateActions();
}

// Overwrites the settings in place but keeps the title, which is saved first because Assign
// replaces it. The builder is emptied under fLoading; the search is then marked as modified
// directly, without being enabled as an edit in the builder would do.
void TSearchCustomSearches::ResetCustomSearch(const TGUID& pID) {
  TEntry* entry = Find(pID);
  Ref<IFileMatchOptions> options = Options(pID);
  if (!entry || !options) return;
  const std::string title = options->GetTitle();
  options->Assign(Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get()));
  options->SetTitle(title);
  ++fLoading;
  entry->Builder->SetExpressionTree(nullptr);
  --fLoading;
  fForm.MarkSearchTypeModified(pID, true);
  fForm.UpdateActions();
}

// Returns the new id in every case. If the file cannot be read or parsed, a message is shown and
// the search remains with an empty filter.
TGUID TSearchCustomSearches::AddCustomSearchFromPatterns(const std::string& pValue, bool pFromFile) {
  const TGUID id = TPresenterIDHelper::NewGUID();
  AddCustomSearchType(id, true);
  ResetCustomSearch(id);
  Ref<TPatternList> patterns;
  if (pFromFile) {
    try {
      patterns = TPatternList::CreateFromFile(pValue, TPatternType::ptyInclude);
    } catch (const EConvertError&) {
      TDialog::ShowError(FormatPlaceholders1(CustomSearchesT("Could not parse content of file \"{0}\" to patterns."), TDialog::EscapeText(pValue)),
                         TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
      return id;
    } catch (const std::exception& e) {
      TDialog::ShowError(e);
      return id;
    }
  } else {
    patterns = Make<TPatternList>(false, TPatternType::ptyInclude, false);
    patterns->Assign(std::string_view(pValue));
  }
  // Goes through EnterFilter and not straight to the builder, so that the filter also reaches the
  // stored settings.
  EnterFilter(id, Query<IExpression>(patterns->ToExpression()));
  return id;
}

// Adds an enabled search made from the template and gives it the template's title, even if another
// search already has that title.
TGUID TSearchCustomSearches::ExecuteTemplate(const Ref<IFileMatchOptions>& pTemplate) {
  const TGUID id = TPresenterIDHelper::NewGUID();
  // The search owns a copy: editing it leaves the template as it is.
  Ref<TVMPFileMatchOptions> copy = Make<TVMPFileMatchOptions>(pTemplate);
  // Stored before AddCustomSearchType, which would otherwise create default settings for the
  // unknown id.
  CustomList()->Add(id, Ref<IFileMatchOptions>(copy.Get()));
  AddCustomSearchType(id, true);
  SetTitle(id, pTemplate->GetTitle());
  return id;
}

bool TSearchCustomSearches::NameAndSaveTemplate(const std::string& pName, const Ref<IFileMatchOptions>& pSettings) {
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  std::string name = pName;
  // Repeats until a free name is entered, an existing template is to be replaced or the user gives
  // up. False means that nothing was stored.
  for (;;) {
    if (!TInputQuery::QueryString(CustomSearchesT("Name template"), CustomSearchesT("Please enter a name for your template:"), name)) return false;
    if (options->TemplateExists(name)) {
      TTaskDialogProperties exists = TTaskDialogProperties::Warning(
          CustomSearchesT("Template exists"), FormatPlaceholders1(CustomSearchesT("A template with the name \"{0}\" already exists."), name));
      exists.CustomButtons()->Add(CustomSearchesT("Replace"), CustomSearchesT("Replace the existing template"), 100);
      exists.CustomButtons()->Add(CustomSearchesT("Change name"), CustomSearchesT("Enter a new name for your template"), 101);
      exists.CustomButtons()->Add(CustomSearchesT("Abort"), CustomSearchesT("Abort the current operation"), 102);
      const TModalResult answer = TDialog::ShowTaskDialog(exists);
      // Asks again, starting from the name just entered.
      if (answer == 101) continue;
      // Closing the dialog without choosing a button counts as Abort, since only the answer 100
      // goes on to replace.
      if (answer != 100) return false;
      // The old template goes before the new one is added, so the name is not in the list twice.
      options->DeleteTemplate(name);
    }
    // A copy under the new name: the search keeps its own title and settings.
    Ref<TVMPFileMatchOptions> stored = Make<TVMPFileMatchOptions>(pSettings);
    stored->SetTitle(name);
    options->GetTemplates()->Add(Ref<IFileMatchOptions>(stored.Get()));
    // The new template in the menu the add button opens.
    fForm.Action("ShowAddNewPopupAction")->trigger();
    return true;
  }
}

void TSearchCustomSearches::FillTemplatesMenu() {
  // Deletes the template actions that the menu made for itself. The action for an empty search
  // belongs to the form and survives to be added again.
  fTemplatesMenu->clear();
  fTemplatesMenu->addAction(fForm.Action("NewCustomSearchActionShortCaption"));
  fTemplatesMenu->addSeparator();
  for (const Ref<IFileMatchOptions>& each : TFileSearchOptions::Instance()->GetTemplates()->Items()) {
    QAction* action = fTemplatesMenu->addAction(QString::fromStdString(each->GetTitle()));
    action->setObjectName("TemplateAction");
    // The action holds its own reference, so the template stays alive even if it is deleted from
    // the list before the item is chosen.
    Ref<IFileMatchOptions> chosen = each;
    connect(action, &QAction::triggered, this, [this, chosen] { ExecuteTemplate(chosen); });
  }
}

// ---- Reordering ----------------------------------------------------------------------------------

bool TSearchCustomSearches::DropsAfter(const TNavigationPanel& pTarget, int pY) { return pTarget.height() / 2 <= pY; }

// Moves a panel before or after another and stores the new order. An unknown id, or a drop of an
// entry on itself, changes nothing.
void TSearchCustomSearches::MoveCustomSearch(const TGUID& pDragged, const TGUID& pTarget, bool pAfter) {
  TEntry* dragged = Find(pDragged);
  TEntry* target = Find(pTarget);
  if (!dragged || !target || dragged == target) return;
  int index = fArea->GetControlIndex(target->Panel) + (pAfter ? 1 : 0);
  // Taking the dragged panel out shifts those behind it by one. With A, B, C at 2, 3, 4, moving A
  // after C starts with 4 + 1 = 5 and ends at 4, giving B, C, A. Moving C before A needs no shift
  // and uses 2.
  if (fArea->GetControlIndex(dragged->Panel) < index) --index;
  fArea->SetControlIndex(dragged->Panel, index);
  StoreIntoOptions();
}

void TSearchCustomSearches::WatchPanel(TNavigationPanel* pPanel, const TGUID& pID) {
  pPanel->setAcceptDrops(true);
  // The filter sees the panel's mouse and drag events before the panel does, which makes
  // reordering possible without changing the panel class.
  pPanel->installEventFilter(this);
  pPanel->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pPanel, &QWidget::customContextMenuRequested, this,
          [this, pPanel, pID](const QPoint& pAt) { PanelMenu(pID)->exec(pPanel->mapToGlobal(pAt)); });
}

// Watches the panels of custom searches for dragging and dropping. Returning true ends the
// handling of an event; the cases that break hand it on, so clicks still reach the panel.
bool TSearchCustomSearches::eventFilter(QObject* pWatched, QEvent* pEvent) {
  auto* panel = dynamic_cast<TNavigationPanel*>(pWatched);
  TEntry* entry = nullptr;
  for (TEntry* each : fEntries)
    if (each->Panel == panel) entry = each;
  if (!entry) return QObject::eventFilter(pWatched, pEvent);
  switch (pEvent->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(pEvent);
      if (mouse->button() == Qt::LeftButton) {
        fPressedPanel = panel;
        fPressedAt = mouse->position().toPoint();
      }
      break;
    }
    case QEvent::MouseButtonRelease: fPressedPanel = nullptr; break;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(pEvent);
      // A drag needs a press on this same panel, the left button still down and a move of at least
      // the platform's drag distance. Smaller movements remain a click.
      if (fPressedPanel != panel || !(mouse->buttons() & Qt::LeftButton) ||
          (mouse->position().toPoint() - fPressedAt).manhattanLength() < QApplication::startDragDistance())
        break;
      // Cleared before exec, which runs its own event loop and takes the button's release. A press
      // left noted here could start a second drag at the next move.
      fPressedPanel = nullptr;
      auto* drag = new QDrag(panel);
      auto* data = new QMimeData;
      // The id travels as text and is parsed again on the drop.
      data->setData(cPanelMime, QByteArray::fromStdString(entry->ID.ToString()));
      drag->setMimeData(data);
      drag->setPixmap(panel->grab());
      drag->exec(Qt::MoveAction);
      // A drag that is cancelled or ends elsewhere brings no drop to a panel, so the marker is
      // hidden here as well.
      if (fDropMarker) fDropMarker->hide();
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Enter and move events both derive from QDropEvent, so one cast serves both cases.
      auto* drag = static_cast<QDropEvent*>(pEvent);
      if (!drag->mimeData()->hasFormat(cPanelMime)) break;
      drag->acceptProposedAction();
      // A line where the dragged entry would go.
      if (!fDropMarker) {
        // Made at the first drag and kept for later ones. Its parent is the content panel, the one
        // whose coordinates the panels' geometry is used in.
        fDropMarker = new QFrame(fArea->ContentPanel());
        fDropMarker->setObjectName("CustomSearchDropMarker");
        fDropMarker->setAutoFillBackground(true);
        QPalette palette = fDropMarker->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
        fDropMarker->setPalette(palette);
      }
      // The lower half of the panel means after it: at a height of 30, a pointer at 15 or below
      // goes after, and one at 14 goes before.
      const bool after = DropsAfter(*panel, drag->position().toPoint().y());
      const QRect at = panel->geometry();
      // For a panel from 40 to 69 the line is drawn at 70 for a place after it and at 38 for one
      // before it.
      fDropMarker->setGeometry(0, after ? at.bottom() + 1 : at.top() - 2, fArea->ContentPanel()->width(), 1);
      fDropMarker->show();
      fDropMarker->raise();
      return true;
    }
    case QEvent::DragLeave:
      if (fDropMarker) fDropMarker->hide();
      break;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(pEvent);
      if (!drop->mimeData()->hasFormat(cPanelMime)) break;
      if (fDropMarker) fDropMarker->hide();
      TGUID dragged;
      // Text that is no id is skipped. An id unknown to this window, for instance from another
      // search window, is ignored by MoveCustomSearch.
      if (TGUID::TryParse(drop->mimeData()->data(cPanelMime).toStdString(), dragged))
        MoveCustomSearch(dragged, entry->ID, DropsAfter(*panel, drop->position().toPoint().y()));
      drop->acceptProposedAction();
      return true;
    }
    default: break;
  }
  return QObject::eventFilter(pWatched, pEvent);
}

// ---- The options ---------------------------------------------------------------------------------

void TSearchCustomSearches::BuilderChanged(const TGUID& pID) {
  // Above zero, the change comes from code that is loading a filter and must not be written back
  // or marked as an edit.
  if (fLoading) return;
  TEntry* entry = Find(pID);
  Ref<IFileMatchOptions> options = Options(pID);
  if (!entry || !options) return;
  options->SetExpressionTree(entry->Builder->GetExpressionTree());
  // Editing the filter of the search on screen also enables it; a change to one in the background
  // leaves its state alone.
  if (fForm.ShownSearchType() == pID && !fForm.GetSearchTypeEnabled(pID)) fForm.SetSearchTypeEnabled(pID, true);
  fForm.MarkSearchTypeModified(pID, true);
}

// Writes the builders' filters into the settings and rebuilds the stored list in screen order. The
// new list is collected completely before the old one is cleared.
void TSearchCustomSearches::StoreIntoOptions() {
  Ref<TVMPFileMatchOptionsList> list = CustomList();
  std::vector<TVMPFileMatchOptionsList::TEntry> kept;
  for (const TGUID& id : OrderedIDs()) {
    Ref<IFileMatchOptions> options = list->TryGetValue(id);
    if (!options) continue;
    if (TEntry* entry = Find(id)) options->SetExpressionTree(entry->Builder->GetExpressionTree());
    kept.emplace_back(id, options);
  }
  // Definitions without a panel (none while the window is open) keep their place at the end.
  for (const auto& each : list->Entries())
    if (!Find(each.first)) kept.push_back(each);
  // The references in kept hold the settings alive across the clearing, so others who hold the
  // same objects keep seeing the stored ones.
  list->Clear();
  for (const auto& [id, options] : kept) list->Add(id, options);
}

// Brings entries in line with the options: removes those without a definition, adds missing ones,
// refreshes filters, titles and check marks, then restores the order.
void TSearchCustomSearches::ApplyOptions(TFileSearchOptions& pOptions) {
  Ref<TFileSearchOptions> instance = TFileSearchOptions::Instance();
  // Comes first, because CustomList and the lookups by id below read from the process-wide
  // instance.
  if (&pOptions != instance.Get()) instance->SetCustomSearchOptionsList(pOptions.GetCustomSearchOptionsList());
  Ref<TVMPFileMatchOptionsList> list = CustomList();
  for (const TGUID& id : OrderedIDs())
    if (!list->ContainsKey(id)) RemoveCustomSearch(id);
  // Read after the removals, since RemoveCustomSearch sets a new list of active ids in the
  // instance, which may be the very object passed in.
  const TPresenterIDs& active = pOptions.GetActiveSearchIDs();
  const std::vector<TVMPFileMatchOptionsList::TEntry> entries = list->Entries();
  for (const auto& [id, options] : entries) {
    const bool enabled = std::find(active.begin(), active.end(), id) != active.end();
    if (!Find(id)) AddCustomSearchType(id, enabled);
    TEntry* entry = Find(id);
    // Loading a stored filter must not mark the search as modified or enable it.
    ++fLoading;
    entry->Builder->SetExpressionTree(options->GetExpressionTree());
    --fLoading;
    SetTitle(id, options->GetTitle());
    entry->Panel->SetChecked(enabled);
  }
  // Screen order is the stored order.
  for (const auto& [id, options] : entries) fArea->SetControlIndex(Find(id)->Panel, fArea->ControlCount());
  // Sending each panel to the end in list order sorts them: B, A on screen with A, B stored
  // becomes B, A and then A, B. The button follows last and so stays below them.
  fArea->SetControlIndex(fAddButton, fArea->ControlCount());
}

void TSearchCustomSearches::ClearResults() {
  // Empties the result lists only; searches and filters stay.
  for (TEntry* entry : fEntries) entry->Presenter->SetResultList(nullptr);
}

// ---- Recently used settings files ----------------------------------------------------------------

void TSearchCustomSearches::AddRecentlyUsedFile(const std::string& pFileName) {
  if (pFileName.empty()) return;
  // Stored even when there is no ribbon yet to show it; the update below then returns early.
  if (Ref<TGlobalSearchOptions> window = SearchWindowGlobalOptions()) window->GetRecentlyUsedFilePaths()->Add(pFileName);
  UpdateRecentlyUsedFiles();
}

void TSearchCustomSearches::UpdateRecentlyUsedFiles() {
  Ref<TGlobalSearchOptions> window = SearchWindowGlobalOptions();
  TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(fForm);
  // Options and ribbon can each be absent, and the stored list is then left as it is.
  if (!window || !ribbon || !ribbon->Ribbon()) return;
  std::vector<std::string> files;
  Ref<IEnumerator<std::string>> each = window->GetRecentlyUsedFilePaths()->GetEnumerator();
  while (each->MoveNext()) files.push_back(each->GetCurrent());
  TRibbonMarkupElement element;
  if (SearchRibbonMarkup().TryGetItemByName("RecentlyUsedFilePathsAction", element)) ribbon->Ribbon()->SetRecentItems(element.ID, files);
}

// Prepares the shared entry menu for one search and returns it. It must be called before each
// opening, since it sets fMenuID, on which the menu's commands work. An unknown id clears fMenuID
// and disables the commands.
QMenu* TSearchCustomSearches::PanelMenu(const TGUID& pID) {
  TEntry* entry = Find(pID);
  fMenuID = entry ? pID : TGUID{};
  const std::string title = entry ? entry->Panel->GetCaption() : std::string();
  const bool running = IsRunning(pID);
  // The raw captions are needed each time, because an action's text no longer contains the %s once
  // a title has been filled in.
  const std::pair<const char*, const char*> captions[] = {{"RenameCustomSearchAction", "&Rename \"%s\""},
                                                          {"DeleteCustomSearchAction", "&Delete \"%s\""},
                                                          {"ResetCustomSearchAction", "Reset \"%s\" to &default"}};
  for (const auto& [name, caption] : captions) {
    QAction* action = fForm.Action(name);
    action->setText(QString::fromStdString(Format(CustomSearchesT(caption), {title})));
    action->setEnabled(entry != nullptr);
  }
  // Follows the loop, which has enabled the action for any entry, and narrows that for a running
  // or last search.
  fForm.Action("DeleteCustomSearchAction")->setEnabled(entry && !running && fEntries.size() > 1);
  return fPanelMenu;
}

// Sets the commands by the search now shown. Called whenever searches are added, removed or
// renamed; an action the form does not have is skipped.
void TSearchCustomSearches::UpdateActions() {
  const TGUID shown = fForm.ShownSearchType();
  const bool custom = Find(shown) != nullptr;
  const std::string title = custom ? Panel(shown)->GetCaption() : std::string();
  const bool running = IsRunning(shown);
  if (QAction* action = fForm.Action("RenameCurrentCustomSearchAction")) action->setEnabled(custom);
  if (QAction* action = fForm.Action("SaveCustomTemplateAction")) action->setEnabled(custom);
  // The last custom search stays, and so does one that runs.
  if (QAction* action = fForm.Action("DeleteCurrentCustomSearchAction")) action->setEnabled(custom && !running && fEntries.size() > 1);
  // The entry's menu works on its own search while it is open, else on the one shown.
  if (!fPanelMenu->isVisible()) fMenuID = custom ? shown : TGUID{};
  // The entry menu contains this action too, so its caption and state stay as PanelMenu set them
  // while the menu is open. Otherwise the item could name one search and reset another.
  if (QAction* action = fForm.Action("ResetCustomSearchAction"); action && !fPanelMenu->isVisible()) {
    action->setEnabled(custom);
    action->setText(QString::fromStdString(Format(CustomSearchesT("Reset \"%s\" to &default"), {title})));
  }
}

} // namespace kiv
