/*
 * Builds the search window, runs its searches and keeps its controls in step with the options.
 * StartSearch checks the form, stores the query in the options, registers one search object for
 * the chosen types in TSearchContainer and attaches the result lists to the presenters. State
 * changes come back through the main thread queue to SearchStateChanged. fExecutedIDs holds the
 * types whose results the window still keeps, fRunningIDs those of the latest start.
 * ApplyFormToSearchOptions and ApplySearchOptionsToForm carry the settings in the two directions.
 * The constructor's order matters, because later steps use the pages, presenters and actions made
 * earlier.
 */
#include "search/window/Search.Window.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "ui/core/Kiv.Localization.Qt.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "expressions/Kiv.Search.Parser.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Notification.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"
#include "options/Search.Options.h"
#include "options/Search.Options.Window.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "search/window/Search.Form.Duplicates.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/window/Search.Presenter.Expandable.h"
#include "search/window/Search.Presenter.Manager.h"
#include "search/engine/Search.Threads.h"
#include "search/engine/Search.TreeEnumerator.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.Preview.h"
#include "search/window/Search.Window.Ribbon.h"
#include "search/window/Search.Window.Locations.h"
#include "search/window/Search.Window.Settings.h"
#include "lib/concurrency/ThreadPool.h"

#include "shell/controls/Kiv.Shell.PathLabel.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "ui/frames/search/Kiv.UI.QueryStyleMapping.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace kiv {

namespace {

using TObject = Ref<IHierarchicalObject>;

TShellColumnId WindowCol(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// The check rules of the duplicate page: the action, its caption, what it does, its hint.
struct TDuplicatesCheckCommand {
  // Serves as the object name of the action, by which UpdateDuplicatesActions finds it again.
  const char* Name;
  const char* Caption;
  // Passed on with Rule to the presenter's Check; the value uncheck also puts the command into the
  // uncheck menu.
  TCheckAmount Amount;
  TCheckSpecification Rule;
  const char* Hint;
};

// The order of the rows is the order in the menus. CreateDuplicatesActions puts a further entry
// and a separator in front of the row with only and first, so that row has to stay the first of
// the "only" rows.
constexpr TDuplicatesCheckCommand kDuplicatesCheckCommands[] = {
    {"DuplicatesCheckAllButFirstAction", "All but &first", TCheckAmount::allBut, TCheckSpecification::first,
     "Checkmarks all files in each duplicates group, except the first file"},
    {"DuplicatesCheckAllButLastAction", "All but &last", TCheckAmount::allBut, TCheckSpecification::last,
     "Checkmarks all files in each duplicates group, except the last file"},
    {"DuplicatesCheckAllButNewestAction", "All but &newest", TCheckAmount::allBut, TCheckSpecification::newest,
     "Checkmarks all files in each duplicates group, except the newest file"},
    {"DuplicatesCheckAllButOldestAction", "All but &oldest", TCheckAmount::allBut, TCheckSpecification::oldest,
     "Checkmarks all files in each duplicates group, except the oldest file"},
    {"DuplicatesCheckOnlyFirstAction", "Only &first", TCheckAmount::only, TCheckSpecification::first,
     "Checkmarks only the first file of each duplicates group"},
    {"DuplicatesCheckOnlyLastAction", "Only &last", TCheckAmount::only, TCheckSpecification::last,
     "Checkmarks only the last file of each duplicates group"},
    {"DuplicatesCheckOnlyNewestAction", "Only &newest", TCheckAmount::only, TCheckSpecification::newest,
     "Checkmarks only the newest file of each duplicate group"},
    {"DuplicatesCheckOnlyOldestAction", "Only &oldest", TCheckAmount::only, TCheckSpecification::oldest,
     "Checkmarks only the oldest file of each duplicate group"},
    {"DuplicatesUncheckFirstAction", "&First", TCheckAmount::uncheck, TCheckSpecification::first,
     "Removes the checkmark of the first file in each duplicates group"},
    {"DuplicatesUncheckLastAction", "&Last", TCheckAmount::uncheck, TCheckSpecification::last,
     "Removes the checkmark of the last file in each duplicates group"},
    {"DuplicatesUncheckNewestAction", "&Newest", TCheckAmount::uncheck, TCheckSpecification::newest,
     "Removes the checkmark of the newest file in each duplicates group"},
    {"DuplicatesUncheckOldestAction", "&Oldest", TCheckAmount::uncheck, TCheckSpecification::oldest,
     "Removes the checkmark of the oldest file in each duplicates group"},
};

QString WindowTr(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

// The key under which the answer to the question about deduplicating during a search is kept.
const char* kSearchStillRunningID = "{D58B7942-F247-4F20-952D-FE96B26CD8E7}";

// The window shows the list of the page on top and its status bar.
class TSearchFormView : public TInterfacedObject, public virtual IPresenterView {
public:
  // Takes functions and not values, so that the shown page and the state of the preview are looked
  // up at each question.
  TSearchFormView(std::function<TGUID()> pShownList, std::function<bool()> pPreviewShown)
      : fShownList(std::move(pShownList)), fPreviewShown(std::move(pPreviewShown)) {}
  // The preview answers for itself, and a search type is visible when its page is shown. Other
  // presenters, such as the status bar, count as visible whatever the page is.
  bool IsPresenterVisible(const TPresenterID& pID) override {
    if (pID == PreviewPresenterID) return fPreviewShown();
    const bool searchType = pID == TSearchIDs::BasicSearch() || pID == TSearchIDs::DuplicatesSearch() ||
                            TSearchCustomSearches::IsCustomSearchType(pID);
    return !searchType || pID == fShownList();
  }
  void ActivateViewState(const TPresenterID&) override {}

private:
  std::function<TGUID()> fShownList;
  std::function<bool()> fPreviewShown;
};

// The pointer turns null by itself when the window is deleted, so the next start knows that it has
// to make a new one.
QPointer<TSearchForm>& WindowInstance() {
  static QPointer<TSearchForm> window;
  return window;
}

class TSearchWindowStarter : public TInterfacedObject, public virtual IFileSearchStarter {
public:
  // Uses the open window again or makes one, fills in path, page and filter, and starts the search
  // last, when the window is already visible.
  void StartFileSearch(const Ref<IHierarchicalElement>& pElement, const Ref<IFileMatchOptions>& pDefinition,
                       const TGUID& pSearchType, bool pRunSearch) override {
    QPointer<TSearchForm>& window = WindowInstance();
    if (!window) {
      window = new TSearchForm();
      window->setAttribute(Qt::WA_DeleteOnClose);
      // Done for a new window only; a window that is already open keeps what the user has set in
      // it.
      window->SettingsCommands()->OpenSettingsFile();
    }
    // A folder of a saved scan is searched in the scan's tree, not on this machine's disk.
    if (pElement)
      window->SetSearchPath(pElement->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder
                                ? TSearchTreeEnumerator::SearchPathOf(pElement)
                                : pElement->GetFullPath());
    // A type other than the duplicate search shows the basic page.
    window->ShowDuplicatesSearch(pSearchType == TSearchIDs::DuplicatesSearch());
    if (pDefinition && pDefinition->GetExpressionTree()) {
      // The given definition replaces the basic options. The search box is emptied with it,
      // because a text left there would replace the definition's expression in StartSearch.
      TFileSearchOptions::Instance()->SetBasicSearchOptions(pDefinition);
      window->SetSearchText({});
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (pRunSearch) window->StartSearch();
  }
};

} // namespace

// Builds the window from top to bottom: search row, paths, pages, navigation entries, presenters,
// and then the actions and the ribbon that work on them. The signals are connected along the way,
// so handlers that use objects made later test them for null.
TSearchForm::TSearchForm(QWidget* pParent) : QWidget(pParent, Qt::Window) {
  setObjectName("SearchForm");
  UpdateCaption();
  resize(1000, 600);
  // Comes after resize, so the default size stays when no placement is stored.
  RestorePlacement();
  RegisterFileSearch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  auto* top = new QHBoxLayout();
  fSearchEdit = new TKivCustomStyleDropdown(this);
  fSearchEdit->setObjectName("BasicSearchEdit");
  fSearchEdit->AutoSuggest = true;
  fSearchEdit->SetTextHint(" " + TLocalization::Translate("Search") + " ");
  fSearchEdit->SetTextHintShowFocused(true);
  fSearchEdit->SetDropDownCount(10);
  fSearchEdit->SetCustomStyleMapping(CreateQueryStyleMapping());
  // The history is fetched again whenever the list drops down, so it shows searches added since.
  fSearchEdit->OnComboButtonClick = [this](QObject*) { fSearchEdit->SetItems(SearchHistory()); };
  fSearchEdit->SetItems(SearchHistory());
  // A custom search hides the box; the buttons keep their place and size at the right.
  QSizePolicy keepSpace = fSearchEdit->sizePolicy();
  keepSpace.setRetainSizeWhenHidden(true);
  fSearchEdit->setSizePolicy(keepSpace);
  top->addWidget(fSearchEdit, 1);
  fStartButton = new QPushButton(QString::fromStdString(TLocalization::Translate("&Start")), this);
  fStartButton->setObjectName("StartButton");
  fStopButton = new QPushButton(QString::fromStdString(TLocalization::Translate("Sto&p")), this);
  fStopButton->setObjectName("StopButton");
  fClearButton = new QPushButton(QString::fromStdString(TLocalization::Translate("&Clear")), this);
  fClearButton->setObjectName("ClearButton");
  fOptionsButton = new QPushButton(QString::fromStdString(TLocalization::Translate("&Options")), this);
  fOptionsButton->setObjectName("OptionsButton");
  fOptionsButton->setToolTip(QString::fromStdString(TLocalization::Translate("Shows the options of the file search")));
  top->addWidget(fStartButton);
  top->addWidget(fStopButton);
  top->addWidget(fClearButton);
  top->addWidget(fOptionsButton);
  // The form's actions do not exist yet at this point; AddFormCommands below completes the menu
  // once they do.
  fSettingsCommands = new TSearchSettingsCommands(*this, top);
  layout->addLayout(top);
  auto* paths = new QHBoxLayout();
  paths->addWidget(new QLabel(QString::fromStdString(TLocalization::Translate("Search in:")), this));
  fPathPanel = new TKivPathSelectionPanel(this);
  fPathPanel->BrowseForLocation = [this] { return BrowseSearchLocation(this); };
  paths->addWidget(fPathPanel, 1);
  layout->addLayout(paths);

  // The list sits in a page of its own, above which the filter bar opens.
  auto* page = new QWidget(this);
  page->setObjectName("BasicSearchCard");
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  fView = new TVirtualStringTreeEx(page);
  fView->setObjectName("ResultList");
  pageLayout->addWidget(fView);
  auto* duplicatesPage = new QWidget(this);
  duplicatesPage->setObjectName("DuplicatesSearchCard");
  auto* duplicatesLayout = new QVBoxLayout(duplicatesPage);
  duplicatesLayout->setContentsMargins(0, 0, 0, 0);
  auto* duplicatesBar = new QHBoxLayout();
  auto* compareButton =
      new QPushButton(QString::fromStdString(TLocalization::Translate("&Compare/Remove by file content")), duplicatesPage);
  compareButton->setObjectName("CompareSelectedDupGroupBytewiseButton");
  compareButton->setToolTip(QString::fromStdString(
      TLocalization::Translate("Compare the files of the selected groups byte by byte and take those that differ out of them.")));
  // What the search groups: files, folders of equal contents, or the files that have no copy.
  fDuplicatesModeBox = new QComboBox(duplicatesPage);
  fDuplicatesModeBox->setObjectName("DuplicatesModeBox");
  // The index of an entry is cast to TDuplicatesSearchMode and back, here and in the mode actions,
  // so the entries must keep the order of that type.
  for (const char* mode : {"Duplicate files", "Duplicate folders", "Unique files"})
    fDuplicatesModeBox->addItem(QString::fromStdString(TLocalization::Translate(mode)));
  fDuplicatesModeBox->setCurrentIndex(static_cast<int>(TFileSearchOptions::Instance()->GetDuplicatesSearchMode()));
  duplicatesBar->addWidget(fDuplicatesModeBox);
  duplicatesBar->addWidget(compareButton);
  duplicatesBar->addStretch(1);
  duplicatesLayout->addLayout(duplicatesBar);
  fDuplicatesView = new TVirtualStringTreeEx(duplicatesPage);
  fDuplicatesView->setObjectName("DuplicatesList");
  duplicatesLayout->addWidget(fDuplicatesView);
  // The presenter is made further down, so it is looked up at the click.
  connect(compareButton, &QPushButton::clicked, this, [this] {
    if (fDuplicates) fDuplicates->CompareSelectedDupGroupBytewise();
  });
  // Needs the list for its context menu and the mode box already in the bar, as it inserts its own
  // controls at positions 1 and 2.
  CreateDuplicatesActions(duplicatesPage, duplicatesBar);
  fTabs = new QTabWidget(this);
  fTabs->setObjectName("SearchTabs");
  // The two pages must stay at index 0 and 1: ShowDuplicatesSearch, IsDuplicatesSearchShown and
  // CreateSearchTypePanels rely on these numbers.
  fTabs->addTab(page, QString::fromStdString(TLocalization::Translate("Basic Search")));
  fTabs->addTab(duplicatesPage, QString::fromStdString(TLocalization::Translate("Duplicate Search")));
  auto* cards = new QHBoxLayout();
  TNavigationArea* searchTypes = CreateSearchTypePanels();
  cards->addWidget(searchTypes);
  // The preview takes the tabs in, so its own widget goes into the layout in their place.
  fPreview = new TSearchWindowPreview(*this, fTabs);
  cards->addWidget(fPreview->Widget(), 1);
  layout->addLayout(cards, 1);

  // The functions may be called while the constructor is still running; CurrentSearchID allows for
  // this by testing fCustomSearches for null.
  fPresenterManager = Make<TFileSearchPresenterManager>(Ref<IPresenterView>(
      Make<TSearchFormView>([this] { return CurrentSearchID(); }, [this] { return fPreview->IsShown(); })));
  const TGUID& id = TSearchIDs::BasicSearch();
  Ref<TResultList> none = TObservableConcurrentList<TObject>::CreateList();
  fResultList = Make<TExpandablePresenter>(Ref<IPresenterManager<TObject>>(fPresenterManager), id, fView,
                                                  Make<TResultListViewModelProvider>(none, TLocalization::Translate("Basic Search")));
  fResultList->SetColumns({{WindowCol(TViewType::vt_Name), TLocalization::Translate("Name"), 260},
                           {WindowCol(TViewType::vt_PathWithoutName), TLocalization::Translate("Folder Path"), 420},
                           {WindowCol(TViewType::vt_LastChange), TLocalization::Translate("Last Change"), 150},
                           {WindowCol(TViewType::vt_Size), TLocalization::Translate("Size"), 110, true}});
  // The expression is fetched at each call and not kept, because StartSearch puts a new one into
  // the options. The cast holds because fResultList was made as a TExpandablePresenter just above.
  dynamic_cast<TExpandablePresenter&>(*fResultList).SetFilterSource(
      [] { return TFileSearchOptions::Instance()->GetBasicSearchOptions()->GetExpressionTree(); });
  fPresenterManager->RegisterPresenter(id, Ref<IPresenter<TObject>>(fResultList), true);
  const TGUID& duplicatesID = TSearchIDs::DuplicatesSearch();
  fDuplicates = Make<TDuplicateSearchPresenter>(Ref<IPresenterManager<TObject>>(fPresenterManager), duplicatesID, fDuplicatesView);
  fDuplicates->SetColumns({{WindowCol(TViewType::vt_Name), TLocalization::Translate("Name"), 260},
                           {WindowCol(TViewType::vt_GroupID), TLocalization::Translate("Group ID"), 80},
                           {WindowCol(TViewType::vt_PathWithoutName), TLocalization::Translate("Folder Path"), 360},
                           {WindowCol(TViewType::vt_LastChange), TLocalization::Translate("Last Change"), 150},
                           {WindowCol(TViewType::vt_Size), TLocalization::Translate("Size"), 110, true}});
  fPresenterManager->RegisterPresenter(duplicatesID, Ref<IPresenter<TObject>>(fDuplicates), true);
  fStatus = Make<TKivBaseSearchStatusPresenter>(this, Ref<IPresenterManager<TObject>>(fPresenterManager), nullptr);
  // Gets the navigation area and the tabs to work with, so both have to exist before. From here on
  // CurrentSearchID can also answer with a custom search.
  fCustomSearches = new TSearchCustomSearches(*this, searchTypes, fTabs, Ref<IPresenterManager<TObject>>(fPresenterManager));
  // The preview asks for the filter of the type shown at that moment, and gets null when that type
  // has none.
  fPreview->CreatePresenter(Ref<IPresenterManager<TObject>>(fPresenterManager), [this] {
    Ref<IFileMatchOptions> shown = ShownSearchTypeOptions();
    return shown ? shown->GetExpressionTree() : nullptr;
  });
  // The page shown hands its selection to the pane.
  connect(fTabs, &QTabWidget::currentChanged, this, [this] { fPreview->ShowSelection(); });

  connect(fTabs, &QTabWidget::currentChanged, this, [this] {
    if (fStatus) fStatus->UpdateAllPanels();
  });
  connect(fStartButton, &QPushButton::clicked, this, [this] { StartSearch(); });
  connect(fStopButton, &QPushButton::clicked, this, [this] { StopSearch(); });
  // Clear starts afresh: no results and no query left to narrow down the next search.
  connect(fClearButton, &QPushButton::clicked, this, [this] {
    ClearResults();
    fSearchEdit->SetText({});
    // ClearResults updated the buttons while the box still held its text, so the Clear button has
    // to be judged once more.
    UpdateButtons();
  });
  connect(fOptionsButton, &QPushButton::clicked, this, [this] { ShowOptions(); });
  connect(fSearchEdit->EditField(), &QLineEdit::returnPressed, this, [this] { StartSearch(); });
  // A new text marks the basic search as modified, which has no effect while it has no results.
  // The Clear button follows the same rule as in UpdateButtons.
  fSearchEdit->OnTextChange = [this](QObject*) {
    MarkSearchTypeModified(TSearchIDs::BasicSearch(), true);
    fClearButton->setEnabled(fSearch || !fSearchEdit->Text().empty());
  };
  // The counters grow with every row the search adds; the status bar follows twice a second.
  fRefreshTimer = new QTimer(this);
  // The timer is started and stopped by SearchStateChanged, so it runs only during a search.
  fRefreshTimer->setInterval(500);
  connect(fRefreshTimer, &QTimer::timeout, this, [this] {
    if (!fStatus) return;
    // While the shown type's search runs, its own report and its busy threads.
    Ref<ISearch> shown = TSearchContainer::Instance()->GetSearch(CurrentSearchID());
    if (shown && shown->GetState() == TSearchState::ssSearching) {
      const std::string text = RunningSearchStatusText(shown);
      fStatus->StoreStatusText(text.empty() ? TLocalization::Translate("Searching...") : text);
    }
    fStatus->Update(nullptr, TUpdateLevel::ualQuick);
  });
  // The report may wait in the queue until after the window has been deleted. The guarded pointer
  // is therefore tested when the queued call runs, not when it is queued.
  QPointer<TSearchForm> self(this);
  fStateCookie = TSearchContainer::Instance()->GetOnStateChanged().Add([self](const Ref<IInterface>&, TSearchState pState) {
    TMainThreadQueue::Queue([self, pState] {
      if (self) self->SearchStateChanged(pState);
    });
  });
  fResultCommands = new TSearchResultCommands(*this);
  // Has to come before AddFormCommands, which looks for the reset action, and before the ribbon is
  // installed.
  CreateWindowActions();
  fSettingsCommands->AddFormCommands();
  // Commands added from outside come before the ribbon, so they exist when it is built.
  if (ProgramCommands()) ProgramCommands()(*this);
  // The ribbon's Home tab carries Start and Stop, and its Tools tab the search settings.
  if (TSearchWindowRibbon::Install(*this).Ribbon()) {
    // The buttons are hidden, not removed; UpdateButtons goes on setting their state. Without a
    // ribbon they stay in use.
    fStartButton->hide();
    fStopButton->hide();
    if (QWidget* settings = findChild<QWidget*>("SearchSettingsButton")) settings->hide();
  }
  connect(fTabs, &QTabWidget::currentChanged, this, [this] {
    if (TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(*this)) ribbon->ShowContextTabs(CurrentSearchID());
    UpdateWindowActions();
  });
  // The first page was shown before the connection above existed, so the context tabs are set once
  // by hand.
  if (TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(*this)) ribbon->ShowContextTabs(CurrentSearchID());
  fCustomSearches->UpdateRecentlyUsedFiles();
  // The duplicate tab's gallery offers the comparison methods of the page's box.
  if (std::vector<QComboBox*> boxes = ComparisonMethodBoxes(); boxes.size() > 1) {
    // ComparisonMethodBoxes lists the page's own box first, so a second entry can only be the
    // ribbon's gallery. The boxes were filled before the ribbon existed, hence the second filling
    // below.
    QComboBox* gallery = boxes.back();
    gallery->setObjectName("DuplicatesComparisonMethodGallery");
    gallery->setToolTip(fComparisonMethodBox->toolTip());
    gallery->setMaximumWidth(ScaleByPPI(this, 200));
    gallery->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    gallery->setMinimumContentsLength(14);
    connect(gallery, QOverload<int>::of(&QComboBox::activated), this, [this](int pIndex) { SelectComparisonMethod(pIndex); });
    FillComparisonMethods();
  }
  // The commands follow the selection, the check marks and the run while the window is shown.
  auto* actionTimer = new QTimer(this);
  actionTimer->setObjectName("ActionUpdateTimer");
  // Short enough for the commands to keep up with clicks in the lists; a hidden window skips the
  // work.
  actionTimer->setInterval(300);
  connect(actionTimer, &QTimer::timeout, this, [this] {
    if (isVisible()) UpdateActions();
  });
  actionTimer->start();
  // With true, the type shown at the start gets its tick when one type runs at a time.
  UpdateNavigationPanels(true);
  UpdateWindowActions();
  UpdateButtons();
  // The function holds this window, so the destructor must remove it by this token.
  fLanguageToken = TLocalization::GetOnChange().Add([this](void*, const std::string&) { LocalizationChanged(); });
}

void TSearchForm::UpdateCaption() {
  setWindowTitle(QString::fromStdString(TLocalization::Translate("Vastmere") + " - " + TLocalization::Translate("File Search")));
}

// Translates the window's direct children, then the title and the presenters, and the ribbon at
// the very end. The ribbon is left out of the loop because it takes its texts from the actions.
void TSearchForm::LocalizationChanged() {
  TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(*this);
  TKivRibbon* bar = ribbon ? ribbon->Ribbon() : nullptr;
  // The ribbon's controls show the actions' texts: they follow once the actions are translated.
  for (QObject* child : children())
    if (child != bar) TQtTranslation::ReTranslateComponent(child);
  UpdateCaption();
  if (fPresenterManager) fPresenterManager->Update(TUpdateLevel::ualConfigChanged);
  if (bar) bar->UpdateControls();
}

// The order is what counts here: first no more reports from outside, then the searches stop, then
// their results leave the container, and the presenters and the status bar are disposed last.
TSearchForm::~TSearchForm() {
  // The exchange sets the token to 0 as it is handed over, so it cannot be removed twice.
  TLocalization::GetOnChange().Remove(std::exchange(fLanguageToken, 0));
  if (fStateCookie) TSearchContainer::Instance()->GetOnStateChanged().Remove(std::exchange(fStateCookie, 0));
  StopAllSearches();
  // The results of the searches it ran and of the lists it imported go with the window.
  TPresenterIDs held = fExecutedIDs;
  if (fCustomSearches)
    for (const TGUID& id : fCustomSearches->OrderedIDs()) held.push_back(id);
  // Lists of custom searches are added even if those searches were never run from here, because
  // imported results are held in the container too.
  TSearchContainer::Instance()->UnregisterSearches(held);
  // Their presenters go while their lists still exist.
  delete std::exchange(fCustomSearches, nullptr);
  // The status presenter was made with the presenter manager, so it is disposed before it.
  if (fStatus) fStatus->Dispose();
  if (fPresenterManager) fPresenterManager->Dispose();
  fResultList = nullptr;
  fDuplicates = nullptr;
  fStatus = nullptr;
}

namespace {
constexpr const char* cPlacementValue = "SearchWindowPlacement";
}

// Stores the window's bounds as a binary registry value. Nothing is written while saving is
// suppressed, and a registry error is only logged, so closing goes on.
void TSearchForm::SavePlacement() {
  if (!TKivGlobalOptions::CheckIfOptionsShouldBySaved()) return;
  try {
    TRegistry registry;
    if (!registry.OpenKey("\\" + TKivGlobalOptions::DefaultRegPath(), true)) return;
    // Qt's form keeps the normal bounds beside the maximised state, so both come back.
    const QByteArray geometry = saveGeometry();
    // The length is passed along because the data is binary and may contain zero bytes, at which a
    // plain character pointer would end.
    registry.WriteBinaryData(cPlacementValue,
                             std::string_view(geometry.constData(), static_cast<size_t>(geometry.size())));
  } catch (const ERegistryException& e) {
    TDebug::LogException(e);
  }
}

// Opens the key for reading only. A missing key, a missing value or a value of another type leaves
// the size set in the constructor.
void TSearchForm::RestorePlacement() {
  try {
    TRegistry registry(KEY_READ);
    TRegistryValue value;
    if (registry.OpenKeyReadOnly("\\" + TKivGlobalOptions::DefaultRegPath()) &&
        registry.ReadValue(cPlacementValue, value) && value.DataType == TRegDataType::rdBinary)
      restoreGeometry(QByteArray(value.Data.data(), static_cast<qsizetype>(value.Data.size())));
  } catch (const ERegistryException& e) {
    TDebug::LogException(e);
  }
}

// Stops the searches first, so that the settings are written by a window at rest.
void TSearchForm::closeEvent(QCloseEvent* pEvent) {
  StopAllSearches();
  SavePlacement();
  // The flag is up only while the settings are saved: ApplyFormToSearchOptions then leaves out the
  // searches marked to be forgotten. It is taken back because a closed window need not be a
  // deleted one.
  fIsClosing = true;
  fSettingsCommands->SaveSettingsFile();
  fIsClosing = false;
  pEvent->accept();
}

bool TSearchForm::ShowOptions(const char* pPageName) {
  // Made at the first use and kept for later calls. The function tells the dialog whether there is
  // a search whose results are held.
  if (!fOptionsProvider) fOptionsProvider = Make<TSearchOptionsDialogProvider>([this] { return static_cast<bool>(fSearch); });
  // The dialog edits what the form shows.
  ApplyFormToSearchOptions(*TFileSearchOptions::Instance());
  fOptionsProvider->GetOptionsUI();
  // Stays -1 when no page is asked for or no page has that name, and is then handed to the dialog
  // as it is.
  int page = -1;
  if (pPageName)
    if (QWidget* named = fOptionsProvider->Form()->PageControl()->findChild<QWidget*>(pPageName))
      page = fOptionsProvider->Form()->PageControl()->indexOf(named);
  const bool confirmed = fOptionsProvider->Form()->ShowModalAt(page) == 1;
  // The dialog can ask for a new run with the changed options; that is honoured only when it was
  // confirmed.
  if (confirmed && fOptionsProvider->Form()->RunSearchAgain()) StartSearch();
  return confirmed;
}

// Replaces the whole list of paths, ticked or not, by this one.
void TSearchForm::SetSearchPath(const std::string& pPath) {
  fPathPanel->Clear();
  fPathPanel->AddPath(pPath, true);
}

// The first ticked path, or an empty text when none is ticked.
std::string TSearchForm::GetSearchPath() const {
  const std::vector<std::string> paths = GetSearchPaths();
  return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> TSearchForm::GetSearchPaths() const { return fPathPanel->GetPathsInPanel(TMarkState::ms_Checked); }

void TSearchForm::SetSearchText(const std::string& pText) { fSearchEdit->SetText(pText); }

// Copies the texts in the order of the history, which ApplySearchOptionsToForm treats as newest
// first.
std::vector<std::string> TSearchForm::SearchHistory() {
  std::vector<std::string> history;
  Ref<IEnumerator<std::string>> texts = TFileSearchOptions::Instance()->GetBasicSearchHistory()->GetEnumerator();
  while (texts->MoveNext()) history.push_back(texts->GetCurrent());
  return history;
}

bool TSearchForm::AllowsMultipleSearches() {
  return SearchWindowGlobalOptions()->GetAllowMultipleSearches();
}

// Initializing does not count as searching here, and a type without a search gives false.
bool TSearchForm::IsSearchTypeSearching(const TGUID& pSearchType) {
  Ref<ISearch> search = TSearchContainer::Instance()->GetSearch(pSearchType);
  return search && search->GetState() == TSearchState::ssSearching;
}

// Covers the types whose results the window keeps, including those of earlier starts that are
// still running.
bool TSearchForm::IsSearching() {
  return std::ranges::any_of(fExecutedIDs, [this](const TGUID& pID) { return IsSearchTypeSearching(pID); });
}

// With several types at once nothing may be running. With one at a time just the shown type has to
// be idle, so a basic search can go on while a duplicate search is started.
bool TSearchForm::CanStartSearch() {
  return AllowsMultipleSearches() ? !IsSearching() : !IsSearchTypeSearching(CurrentSearchID());
}

// Without a search the state is finished, the same as after a completed one.
TSearchState TSearchForm::GetSearchState() { return fSearch ? fSearch->GetState() : TSearchState::ssFinished; }

// Works in stages: choose the types, parse the query, store it in the options, leave out types
// without a filter, drop old results, then register and start. The refusals all return false
// before earlier results are touched, so a mistyped query costs the user nothing.
bool TSearchForm::StartSearch() {
  if (!CanStartSearch()) return false;
  const bool multiple = AllowsMultipleSearches();
  const std::vector<std::string> paths = GetSearchPaths();
  if (paths.empty()) {
    TDialog::Show(TLocalization::Translate("No available path for searching was checked."), TKivDialogType::dtError,
                  {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    fPathPanel->setFocus();
    return false;
  }
  // One type at a time runs the shown one; several at once every ticked one, in screen order.
  TPresenterIDs ids;
  // The order of the entries decides the order of the ids, and with it the order handed to the
  // search.
  for (const auto& [id, panel] : fCheckboxPanels)
    if (multiple ? panel->GetChecked() : id == CurrentSearchID()) ids.push_back(id);
  if (ids.empty()) {
    TDialog::Show(TLocalization::Translate("No search type has been selected. Please make sure that the search type you want "
                                           "to run is activated."),
                  TKivDialogType::dtWarning, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return false;
  }
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  // Blanks around the query are cut off, so a text of blanks counts as empty.
  const std::string text = QString::fromStdString(fSearchEdit->Text()).trimmed().toStdString();
  const bool duplicatesShown = CurrentSearchID() == TSearchIDs::DuplicatesSearch();
  // A custom search has its builder; the search box is not its filter.
  const bool customShown = fCustomSearches->Presenter(CurrentSearchID()) != nullptr;
  // The text as a query; a text that is none is told in the status bar.
  Ref<IExpression> expression;
  // Cleared at each attempt that gets this far, so that an error of an earlier query does not
  // stay.
  fQueryError.clear();
  if (!text.empty() && !customShown) try {
      TDSMExpressionParser parser;
      expression = parser.Parse(text);
    } catch (const std::exception& e) {
      // The reason ("… is not a date") follows the refused query.
      std::string message = e.what();
      // The inner exception can be read only by throwing it again and catching it. Its text
      // follows in brackets: an outer message X with an inner Y is shown as "X (Y)". An empty
      // inner text adds nothing.
      if (const auto* own = dynamic_cast<const Exception*>(&e); own && own->InnerException()) try {
          std::rethrow_exception(own->InnerException());
        } catch (const std::exception& inner) {
          if (*inner.what()) message += " (" + std::string(inner.what()) + ")";
        }
      fQueryError = message;
      fStatus->StoreStatusText(message);
      fStatus->UpdateAllPanels();
      return false;
    }
  // The search box belongs to the basic search; on the duplicate page it narrows down the files
  // compared.
  const bool runsBasic = std::ranges::find(ids, TSearchIDs::BasicSearch()) != ids.end();
  // Kept only for a run that really narrows the duplicates down by the box. In other runs with the
  // duplicate search it is emptied, so that the note about the query does not appear.
  if (std::ranges::find(ids, TSearchIDs::DuplicatesSearch()) != ids.end())
    fDuplicatesQuery = duplicatesShown && expression ? text : std::string();
  // On the duplicate page an empty box stores a null expression and so lifts an earlier
  // restriction. On the basic page an empty box leaves the stored expression, which lets a filter
  // set by StartFileSearch or in the options run.
  if (duplicatesShown) {
    options->GetDuplicateSearchOptions()->SetExpressionTree(expression);
  } else if (expression) {
    options->GetBasicSearchOptions()->SetExpressionTree(expression);
    options->GetBasicSearchOptions()->SetTitle(text);
  }
  if (std::ranges::find(ids, TSearchIDs::DuplicatesSearch()) != ids.end())
    // The mode also decides whether files or folders are the candidates.
    options->SetDuplicatesSearchMode(static_cast<TDuplicatesSearchMode>(std::max(0, fDuplicatesModeBox->currentIndex())));
  // A search needs a filter: types without one are left out, and with none left nothing starts.
  if (runsBasic && !(expression && !duplicatesShown) && options->GetBasicSearchOptions()->IsEmpty())
    std::erase(ids, TSearchIDs::BasicSearch());
  // The edits in the builders must be stored before IsEmpty is asked, or a filter just entered
  // would count as missing.
  if (std::ranges::any_of(ids, [this](const TGUID& pID) { return fCustomSearches->Presenter(pID) != nullptr; })) {
    fCustomSearches->StoreIntoOptions();
    std::erase_if(ids, [this](const TGUID& pID) {
      return fCustomSearches->Presenter(pID) != nullptr && TSearchCustomSearches::Options(pID)->IsEmpty();
    });
  }
  // The duplicate search is not left out for want of a filter, so this point is reached only when
  // just basic or custom searches were chosen and none had one.
  if (ids.empty()) {
    TDialog::Show(TLocalization::Translate("Search Configuration Incomplete. Please review your filter settings:\r\n\r\n- "
                                           "Specify at least one filter\r\n- Ensure all filters are valid and have a value"),
                  TKivDialogType::dtWarning, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    if (!customShown) fSearchEdit->setFocus();
    return false;
  }
  options->ScanPaths() = paths;
  if (!text.empty() && !customShown) {
    // Only a query that was parsed and whose start was not refused gets into the history.
    options->GetBasicSearchHistory()->Add(text);
    fSearchEdit->SetItems(SearchHistory());
  }
  options->SetActiveSearchIDs(ids);
  UpdateNavigationPanels(true);
  // The results to come will match the current settings, so the modified marks go.
  for (const TGUID& id : ids) MarkSearchTypeModified(id, false);
  fSettingsCommands->SaveSettingsFile();
  // Earlier results go: of every type with several at once, else of the shown type only.
  const TPresenterIDs cleared = multiple ? fExecutedIDs : ids;
  TSearchContainer::Instance()->UnregisterSearches(cleared);
  // The ids were copied, so entries can be erased from fExecutedIDs in the loop. A type that had
  // results but does not run now loses its list here; with basic and duplicates executed and only
  // basic chosen, that is the duplicate list. The chosen types get new lists further down.
  for (const TGUID& id : cleared) {
    std::erase(fExecutedIDs, id);
    if (std::ranges::find(ids, id) == ids.end()) PresenterOf(id)->SetResultList(nullptr);
  }
  // One search object serves all chosen types; the container gives it back for each of their ids.
  Ref<ISearch> search = TKivGlobalContainer::Resolve<ISearch>();
  TSearchContainer::Instance()->RegisterSearch(search, ids);
  fSearch = search;
  fRunningIDs = ids;
  // The chosen ids were erased from this list above, so none of them is in it twice. With one type
  // at a time, ids of other types remain, since their results are still shown.
  fExecutedIDs.insert(fExecutedIDs.end(), ids.begin(), ids.end());
  // Must be reset before the start, or the end of the new run would be reported as stopped.
  fStopRequested = false;
  for (const TGUID& id : ids) {
    // The container has the lists only after RegisterSearch.
    Ref<THierarchicalObjectList> results = TSearchContainer::Instance()->GetSearchCollection()->GetItem(id);
    // A new run starts from an empty list, and the rows of the last run go.
    PresenterOf(id)->SetResultList(nullptr);
    if (id == TSearchIDs::DuplicatesSearch()) results->Clear();
    // The list is attached before the search starts, so its rows can be shown as they are found.
    PresenterOf(id)->SetResultList(results);
  }
  fStatus->SetScanErrors(search->GetScanErrors());
  fStatus->StoreStatusText(TLocalization::Translate("Searching..."));
  search->Start(ids);
  // Asked a second time because a search may provide its error list only once it has started.
  if (!fStatus->GetScanErrors()) fStatus->SetScanErrors(search->GetScanErrors());
  UpdateButtons();
  return true;
}

// For an id that is neither the duplicate search nor a known custom search this gives the basic
// list, as ListPresenterOf does.
TKivBaseSearchListPresenter* TSearchForm::PresenterOf(const TGUID& pSearchType) const {
  if (pSearchType == TSearchIDs::DuplicatesSearch()) return fDuplicates.Get();
  return ListPresenterOf(pSearchType);
}

void TSearchForm::StopSearch() {
  // With one type at a time only the shown type's search stops.
  const bool all = AllowsMultipleSearches();
  bool stopped = false;
  for (const TGUID& id : fExecutedIDs)
    if ((all || id == CurrentSearchID()) && IsSearchTypeSearching(id)) {
      // A stopped search ends as finished: the status bar tells the difference.
      fStopRequested = true;
      TSearchContainer::Instance()->GetSearch(id)->Stop();
      stopped = true;
    }
  // Only if something was stopped; the closing text comes later through SearchStateChanged.
  if (stopped) UpdateButtons();
}

// Stops the running searches whatever the mode and does not wait for them to end. A caller that
// needs them ended has to wait itself, as ResetSearchOptionsActionExecute does.
void TSearchForm::StopAllSearches() {
  for (const TGUID& id : fExecutedIDs)
    if (IsSearchTypeSearching(id)) {
      fStopRequested = true;
      TSearchContainer::Instance()->GetSearch(id)->Stop();
    }
}

// The presenters let go of their lists before the container drops the searches, so no view is left
// showing rows of a removed list. The container needs the ids, so they are cleared after that.
void TSearchForm::ClearResults() {
  StopAllSearches();
  // Done for all entries, because without results there is nothing left that could differ from the
  // settings.
  for (const auto& [id, panel] : fCheckboxPanels) MarkSearchTypeModified(id, false);
  fResultList->SetResultList(nullptr);
  fDuplicates->SetResultList(nullptr);
  fCustomSearches->ClearResults();
  fStatus->SetScanErrors(nullptr);
  TSearchContainer::Instance()->UnregisterSearches(fExecutedIDs);
  fExecutedIDs.clear();
  fRunningIDs.clear();
  fSearch = nullptr;
  fDuplicatesQuery.clear();
  fStatus->StoreStatusText({});
  fStatus->Update(nullptr, TUpdateLevel::ualFull);
  UpdateButtons();
}

// Runs on the main thread, called from the queue. Another type may still be searching when one
// ends, so the end is handled only once IsSearching is false.
void TSearchForm::SearchStateChanged(TSearchState pState) {
  if (!fStatus) return;
  if (pState == TSearchState::ssSearching) {
    fStatus->Show();
    fStatus->SetMarquee(true);
    fRefreshTimer->start();
  } else if (pState != TSearchState::ssInitializing && !IsSearching()) {
    fRefreshTimer->stop();
    fStatus->Close();
    // A search stopped by the user reports the state finished too; fStopRequested is what tells
    // the two apart.
    const bool stopped = pState != TSearchState::ssFinished || fStopRequested;
    std::string status = TLocalization::Translate(stopped ? "Search stopped" : "Search finished");
    if (!fDuplicatesQuery.empty() &&
        std::ranges::find(fRunningIDs, TSearchIDs::DuplicatesSearch()) != fRunningIDs.end())
      status += " - " + DuplicatesQueryNote();
    fStatus->StoreStatusText(status);
    if (fSearch) fStatus->SetScanErrors(fSearch->GetScanErrors());
    if (pState == TSearchState::ssFinished && isVisible() && !fRunningIDs.empty()) {
      // Counts the rows of the latest start only, not those that other types still show from
      // earlier runs.
      const int64_t found = fPresenterManager->GetSummaryInformation(fRunningIDs)->NumberOfItems(TMarkState::ms_All);
      TDebug::Log(Format("Files Found: %d", {found}));
      TKIVNotification::Notify(TLocalization::Translate("Vastmere") + " " + TLocalization::Translate("File Search"),
                               Format(TLocalization::Translate("%d objects have been found"), {found}), true, true);
    }
  }
  fStatus->Update(nullptr, TUpdateLevel::ualFull);
  // The commands a run disables come back with its end, not at the next tick of the action timer
  // (which, like this, leaves the commands of a hidden window alone).
  if (isVisible())
    UpdateActions();
  else
    UpdateButtons();
}

// Sets the state of the buttons and of the actions of the same meaning together, since the ribbon
// shows the actions while the buttons may be hidden.
void TSearchForm::UpdateButtons() {
  UpdateEmptyListMessage();
  // Stop is offered exactly when Start is not.
  const bool startable = CanStartSearch();
  fStartButton->setEnabled(startable);
  fStopButton->setEnabled(!startable);
  fClearButton->setEnabled(fSearch || !fSearchEdit->Text().empty());
  if (QAction* start = Action("StartSearchAction")) start->setEnabled(startable);
  if (QAction* stop = Action("StopSearchAction")) stop->setEnabled(!startable);
}

// Makes the commands of the duplicate page and places them in its bar and its context menu. The
// actions belong to the page and are found later by their names. The bar must already hold the
// mode box.
void TSearchForm::CreateDuplicatesActions(QWidget* pPage, QHBoxLayout* pBar) {
  auto* checkMenu = new QMenu(WindowTr("&Check"), pPage);
  checkMenu->setObjectName("DuplicatesCheckMenu");
  auto* uncheckMenu = new QMenu(WindowTr("&Uncheck"), pPage);
  uncheckMenu->setObjectName("DuplicatesUncheckMenu");
  // With a null menu the action is only made, and the caller decides where it goes.
  auto add = [this, pPage](QMenu* pMenu, const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
    auto* action = new QAction(WindowTr(pCaption), pPage);
    action->setObjectName(pName);
    action->setToolTip(WindowTr(pHint));
    action->setStatusTip(WindowTr(pHint));
    connect(action, &QAction::triggered, this, [pRun] { pRun(); });
    if (pMenu) pMenu->addAction(action);
    return action;
  };
  for (const TDuplicatesCheckCommand& command : kDuplicatesCheckCommands) {
    QMenu* menu = command.Amount == TCheckAmount::uncheck ? uncheckMenu : checkMenu;
    // This row begins the "only" block of the table; the entry for the selected files and a
    // separator go in front of it.
    if (command.Amount == TCheckAmount::only && command.Rule == TCheckSpecification::first) {
      add(checkMenu, "DuplicatesCheckAllButSelectedAction", "All but &selected",
          "Checkmarks all files except the selected ones in the groups of the selected files",
          [this] { CheckAllButSelectedDuplicates(); });
      checkMenu->addSeparator();
    }
    const TCheckAmount amount = command.Amount;
    const TCheckSpecification rule = command.Rule;
    // Amount and rule are fixed here, but the scope is read at the click, so the context menu can
    // limit the same command to the selected rows.
    add(menu, command.Name, command.Caption, command.Hint, [this, amount, rule] {
      if (fDuplicates) fDuplicates->Check(amount, rule, fDuplicatesScope);
    });
  }
  checkMenu->addSeparator();
  add(checkMenu, "CheckDuplicatesOfSelectedFolderAction", "Duplicates of files in &folder...",
      "Checkmarks the copies of the files that lie in a folder of your choice", [this] { CheckDuplicatesOfSelectedFolder(); });
  // The action's own function is empty because the work depends on the new check state, which the
  // toggled signal delivers.
  QAction* ensure = add(nullptr, "DuplicatesEnsureOneUncheckedAction", "&Keep one file unchecked",
                        "Every duplicates group keeps at least one file unchecked", [] {});
  ensure->setCheckable(true);
  ensure->setChecked(TFileSearchOptions::Instance()->GetEnsureOneUncheckedDuplicate());
  connect(ensure, &QAction::toggled, this, [this](bool pOn) {
    TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(pOn);
    // Switching the rule on applies it at once to the check marks already set.
    if (pOn && fDuplicates) fDuplicates->EnsureOneUncheckedDuplicate();
  });
  checkMenu->addAction(ensure);
  QAction* deduplicate = add(nullptr, "DeduplicateAction", "&Deduplicate", "Replace checked duplicate files by hardlinks.",
                             [this] { DeduplicateDuplicates(TMarkState::ms_Checked); });
  QAction* replaceSelected =
      add(nullptr, "DuplicatesReplaceSelectedByHardlinksAction", "Replace duplicates by &hardlinks...",
          "Replace the selected duplicate files by hardlinks.", [this] { DeduplicateDuplicates(TMarkState::ms_Selected); });
  // How files are compared: the usual methods, the custom ones made here, and the custom entry.
  fComparisonMethodBox = new QComboBox(pPage);
  fComparisonMethodBox->setObjectName("DuplicatesComparisonMethodBox");
  fComparisonMethodBox->setToolTip(WindowTr("The columns in which duplicate files agree"));
  const auto V = [](TViewType pType) { return TMetaDataHelper::FromViewType(pType); };
  // The empty method at the end stands for the custom entry. It has to stay last, because methods
  // added later are inserted just before it.
  fDuplicateComparisonMethods = {{TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)},
                                 {V(TViewType::vt_Name), V(TViewType::vt_Size)},
                                 {V(TViewType::vt_Name)},
                                 {V(TViewType::vt_SimilarFilename), V(TViewType::vt_Size)},
                                 {V(TViewType::vt_Size), V(TViewType::vt_LastChange)},
                                 {}};
  FillComparisonMethods();
  // The activated signal comes only from a choice of the user. FillComparisonMethods can therefore
  // set the index without ending up in SelectComparisonMethod again.
  connect(fComparisonMethodBox, QOverload<int>::of(&QComboBox::activated), this, [this](int pIndex) { SelectComparisonMethod(pIndex); });
  // Long custom methods must not widen the window past a small screen.
  fComparisonMethodBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  fComparisonMethodBox->setMinimumContentsLength(14);
  // Position 1 lies between the mode box and the compare button; the check box for hard links then
  // goes to position 2.
  pBar->insertWidget(1, fComparisonMethodBox);
  auto* ignoreHardLinks = new QCheckBox(WindowTr("Ignore &hard links"), pPage);
  ignoreHardLinks->setObjectName("DuplicatesIgnoreHardlinksCheckBox");
  ignoreHardLinks->setToolTip(WindowTr("Several names of one file (hard links) count as one file, not as duplicates"));
  ignoreHardLinks->setChecked(TFileSearchOptions::Instance()->GetDuplicatesIgnoreHardLinks());
  // The toggled signal also comes when the code sets the box, so the option follows the window's
  // action as well.
  connect(ignoreHardLinks, &QCheckBox::toggled, this, [](bool pOn) { TFileSearchOptions::Instance()->SetDuplicatesIgnoreHardLinks(pOn); });
  pBar->insertWidget(2, ignoreHardLinks);
  auto menuButton = [pPage, pBar](QMenu* pMenu, const char* pName) {
    auto* button = new QToolButton(pPage);
    button->setObjectName(pName);
    button->setText(pMenu->title());
    button->setMenu(pMenu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pBar->addWidget(button);
  };
  menuButton(checkMenu, "DuplicatesCheckButton");
  menuButton(uncheckMenu, "DuplicatesUncheckButton");
  for (QAction* action : {deduplicate, replaceSelected}) {
    auto* button = new QToolButton(pPage);
    // The button takes its name from the action: "DeduplicateAction" gives "DeduplicateButton".
    button->setObjectName(action->objectName().replace("Action", "Button"));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pBar->addWidget(button);
  }
  fDuplicatesContextMenu = new QMenu(pPage);
  fDuplicatesContextMenu->setObjectName("DuplicatesContextMenu");
  // The context menu uses the same two menus as the bar, so their entries and states need no
  // second copy.
  fDuplicatesContextMenu->addMenu(checkMenu);
  fDuplicatesContextMenu->addMenu(uncheckMenu);
  fDuplicatesContextMenu->addSeparator();
  fDuplicatesContextMenu->addAction(deduplicate);
  fDuplicatesContextMenu->addAction(replaceSelected);
  // Without this policy Qt would not send the signal connected below.
  fDuplicatesView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fDuplicatesView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pAt) {
    ShowDuplicatesContextMenu(pAt);
  });
  // The action timer runs at intervals, so the states are brought up to date once more right
  // before a menu opens.
  connect(checkMenu, &QMenu::aboutToShow, this, [this] { UpdateDuplicatesActions(); });
  connect(uncheckMenu, &QMenu::aboutToShow, this, [this] { UpdateDuplicatesActions(); });
  connect(fDuplicatesContextMenu, &QMenu::aboutToShow, this, [this] { UpdateDuplicatesActions(); });
}

// Fills the boxes from fDuplicateComparisonMethods and selects the stored method. A stored method
// that matches no entry is inserted first, so that it can be selected.
void TSearchForm::FillComparisonMethods() {
  const TMetaDataArray stored = TFileSearchOptions::Instance()->GetDuplicatesCompareMetaDataArray();
  // Compares without regard to order by sorting its own copies: Name and Size equal Size and Name.
  auto sameSet = [](TMetaDataArray pLeft, TMetaDataArray pRight) {
    auto less = [](const TMetaData& a, const TMetaData& b) { return TMetaDataHelperEx::ToString(a) < TMetaDataHelperEx::ToString(b); };
    std::sort(pLeft.begin(), pLeft.end(), less);
    std::sort(pRight.begin(), pRight.end(), less);
    return pLeft == pRight;
  };
  // A stored method of no entry joins the list.
  if (!stored.empty() && std::none_of(fDuplicateComparisonMethods.begin(), fDuplicateComparisonMethods.end(),
                                      [&](const TMetaDataArray& pMethod) { return sameSet(pMethod, stored); }))
    fDuplicateComparisonMethods.insert(fDuplicateComparisonMethods.end() - 1, stored);
  // Stays -1, which is no selection in the box, when no method is stored. The entry found for the
  // first box is used for the second too, as both have the same entries.
  int selected = -1;
  for (QComboBox* box : ComparisonMethodBoxes()) {
    box->clear();
    for (size_t i = 0; i < fDuplicateComparisonMethods.size(); ++i) {
      const TMetaDataArray& method = fDuplicateComparisonMethods[i];
      box->addItem(method.empty() ? WindowTr(TDuplicatesForm::CustomEntryCaption())
                                  : QString::fromStdString(TDuplicatesForm::Caption(method)));
      if (selected < 0 && !method.empty() && sameSet(method, stored)) selected = static_cast<int>(i);
    }
    box->setCurrentIndex(selected);
  }
}

// The page's box always comes first, and the ribbon's gallery follows where there is one. During
// the building of the page there is no ribbon yet, so the list then has one box.
std::vector<QComboBox*> TSearchForm::ComparisonMethodBoxes() {
  std::vector<QComboBox*> boxes{fComparisonMethodBox};
  TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(*this);
  if (TKivRibbonCommand* gallery = ribbon && ribbon->Ribbon() ? ribbon->Ribbon()->CommandByName("DuplicatesComparisonMethodAction") : nullptr)
    if (gallery->ComboBox) boxes.push_back(gallery->ComboBox);
  return boxes;
}

// Stores the chosen method and marks the duplicate results as modified. The custom entry opens a
// dialog for the columns, and a new choice joins the list in front of that entry.
void TSearchForm::SelectComparisonMethod(int pIndex) {
  // An index of -1, which a box without a selection has, is ignored like one past the end.
  if (pIndex < 0 || pIndex >= static_cast<int>(fDuplicateComparisonMethods.size())) return;
  // A copy, because inserting into the vector below may move its elements.
  TMetaDataArray method = fDuplicateComparisonMethods[static_cast<size_t>(pIndex)];
  if (method.empty()) {
    TDuplicatesForm form(this);
    form.SetSelectedShellColumnIDs(TFileSearchOptions::Instance()->GetDuplicatesCompareMetaDataArray());
    if (form.exec() == QDialog::Accepted) method = form.GetSelectedColumnIDs();
    // The same columns in the same order are the same entry; another order is another one.
    if (!method.empty() && std::find(fDuplicateComparisonMethods.begin(), fDuplicateComparisonMethods.end(), method) ==
                               fDuplicateComparisonMethods.end())
      fDuplicateComparisonMethods.insert(fDuplicateComparisonMethods.end() - 1, method);
  }
  // The dialog was cancelled or gave no columns, so the stored method stays.
  if (method.empty()) method = TFileSearchOptions::Instance()->GetDuplicatesCompareMetaDataArray();
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray(method);
  MarkSearchTypeModified(TSearchIDs::DuplicatesSearch(), true);
  FillComparisonMethods();
  // FillComparisonMethods selects by content without regard to order. If the list holds both Name,
  // Size and Size, Name, it would take the first of them, so the exact one is selected here.
  auto found = std::find(fDuplicateComparisonMethods.begin(), fDuplicateComparisonMethods.end(), method);
  if (found != fDuplicateComparisonMethods.end())
    for (QComboBox* box : ComparisonMethodBoxes()) box->setCurrentIndex(static_cast<int>(found - fDuplicateComparisonMethods.begin()));
}

// Searches the whole tree of children, so it finds the actions that belong to the page. Gives null
// for an unknown name.
QAction* TSearchForm::DuplicatesAction(const std::string& pName) const {
  return findChild<QAction*>(QString::fromStdString(pName));
}

void TSearchForm::UpdateDuplicatesActions() {
  // The check commands need rows to work on; without results they are greyed out.
  const bool rows = fDuplicatesView->GetRootNodeCount() > 0;
  for (const TDuplicatesCheckCommand& command : kDuplicatesCheckCommands)
    if (QAction* action = DuplicatesAction(command.Name)) action->setEnabled(rows);
  for (const char* name : {"DuplicatesCheckAllButSelectedAction", "CheckDuplicatesOfSelectedFolderAction"})
    if (QAction* action = DuplicatesAction(name)) action->setEnabled(rows);
  if (QAction* action = DuplicatesAction("DuplicatesEnsureOneUncheckedAction"))
    action->setChecked(TFileSearchOptions::Instance()->GetEnsureOneUncheckedDuplicate());
  // Deduplication joins files, never folders or files without a copy.
  const bool filesMode = TFileSearchOptions::Instance()->GetDuplicatesSearchMode() == TDuplicatesSearchMode::DuplicateFiles;
  if (QAction* action = DuplicatesAction("DeduplicateAction")) {
    const bool anyChecked = fDuplicates && fDuplicates->GetResultSummary() &&
                            fDuplicates->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked) > 0;
    action->setVisible(TSearchResultCommands::Permitted("DeduplicateAction"));
    // Must follow setVisible, because it reads that state: an action that is not permitted is
    // neither shown nor enabled.
    action->setEnabled(rows && filesMode && anyChecked && action->isVisible());
    // Built anew from the plain text at each call, so the note for folders and unique files is not
    // added twice.
    std::string hint = TLocalization::Translate("Replace checked duplicate files by hardlinks.");
    if (!filesMode)
      hint += "\r\n\r\n" + TLocalization::Translate("Please note: This operation is not supported for folders or unique files.");
    action->setToolTip(QString::fromStdString(hint));
  }
  if (QAction* action = DuplicatesAction("DuplicatesReplaceSelectedByHardlinksAction")) {
    action->setVisible(TSearchResultCommands::Permitted("DeduplicateAction"));
    // Unlike the action above this one goes by the selected rows, not by the check marks.
    action->setEnabled(rows && filesMode && fDuplicatesView->SelectedCount() > 0 && action->isVisible());
  }
}

void TSearchForm::ShowDuplicatesContextMenu(const QPoint& pAt, const std::function<void(QMenu&)>& pRun) {
  // With two or more rows selected the check commands work on the selection; a single selected row
  // still means the whole list.
  fDuplicatesScope = fDuplicatesView->SelectedCount() > 1 ? TMarkState::ms_Selected : TMarkState::ms_All;
  // Sets the scope back even when the menu leaves by an exception. The commands of the bar read
  // the same field and must work on the whole list again.
  TRunAtScopeEnd reset{[this] { fDuplicatesScope = TMarkState::ms_All; }};
  UpdateDuplicatesActions();
  if (pRun)
    pRun(*fDuplicatesContextMenu);
  else
    fDuplicatesContextMenu->exec(fDuplicatesView->viewport()->mapToGlobal(pAt));
}

// Finds the groups of the selected rows, then checks in them what is not selected and unchecks
// what is. In a group A, B, C with B selected, A and C get a mark and B has none. Groups without a
// selected row stay as they are.
void TSearchForm::CheckAllButSelectedDuplicates() {
  TVirtualStringTreeEx* view = fDuplicatesView;
  std::vector<PVirtualNode> parents;
  for (PVirtualNode node : view->GetSelectedNodes()) {
    // A row without a parent counts as a child of the root, so its neighbours at the top level
    // form its group.
    PVirtualNode parent = node->Parent ? node->Parent : view->RootNode();
    if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
  }
  if (parents.empty()) return;
  view->BeginUpdate();
  {
    // Ends the update on each way out of the block, or the view would stay frozen after an
    // exception.
    TRunAtScopeEnd end{[view] { view->EndUpdate(); }};
    for (PVirtualNode parent : parents)
      for (PVirtualNode child : std::vector<PVirtualNode>(parent->Children)) view->SetChecked(child, !view->IsSelected(child));
  }
  // After the block, so that the counters are refreshed once the view has finished its update.
  if (fStatus) fStatus->Update(nullptr, TUpdateLevel::ualQuick);
}

void TSearchForm::CheckDuplicatesOfSelectedFolder() {
  auto* edit = new TKivPathEdit();
  edit->SetFolderMode(true);
  TSingleControlDialog dialog(edit, nullptr);
  dialog.MessageText = TLocalization::Translate("Check duplicates, if a copy exists in folder:");
  dialog.SetTitle(TLocalization::Translate("Duplicates of files in folder"));
  const int result = dialog.Show();
  // The path has to be taken before the control is deleted on the next line.
  const std::string path = edit->Path();
  delete edit;
  if (result != mrOk || path.empty() || !fDuplicates) return;
  // The scope is the one in force while the command runs, so from the context menu it may be the
  // selected rows only.
  fDuplicates->CheckDuplicatesOfFolder(path, true, fDuplicatesScope);
}

void TSearchForm::DeduplicateDuplicates(TMarkState pMarkState) {
  // The permission is asked for here too, so the rule holds however the method is called and not
  // just through the state of the action.
  if (!fDuplicates || !TSearchResultCommands::Permitted("DeduplicateAction")) return;
  if (pMarkState == TMarkState::ms_Checked && IsSearchTypeSearching(TSearchIDs::DuplicatesSearch())) {
    TTaskDialogProperties question = TTaskDialogProperties::Warning(
        TLocalization::Translate("Search is still running"),
        TLocalization::Translate("The duplicates search is still running. Performing a deduplication before the search has "
                                 "finished is not recommended."));
    question.CustomButtons()->Add(TLocalization::Translate("Deduplicate anyway (not recommended)"), 100);
    question.CustomButtons()->Add(TLocalization::Translate("Cancel"), TLocalization::Translate("Try again after search has finished."), 101);
    question.CustomButtons()->Add(TKivDialogButton::dbCancel);
    // Only the button with the result 100 goes on; the other answers leave the files as they are.
    if (TDialog::ShowDoNotAskAgainDialog(question, kSearchStillRunningID, {101, mrCancel}) != 100) return;
  }
  fDuplicates->DeduplicateFiles(pMarkState);
}

void TSearchForm::ShowDuplicatesSearch(bool pShow) { fTabs->setCurrentIndex(pShow ? 1 : 0); }

bool TSearchForm::IsDuplicatesSearchShown() const { return fTabs->currentIndex() == 1; }

// The cast brings both branches to the common base type, which the conditional expression needs.
TKivBaseSearchListPresenter* TSearchForm::ShownList() const {
  return IsDuplicatesSearchShown() ? static_cast<TKivBaseSearchListPresenter*>(fDuplicates.Get()) : ListPresenterOf(CurrentSearchID());
}

// The order is basic, duplicates, custom searches. Lists that do not exist yet or any more are
// left out.
std::vector<TKivBaseSearchListPresenter*> TSearchForm::AllLists() const {
  std::vector<TKivBaseSearchListPresenter*> lists;
  if (fResultList) lists.push_back(fResultList.Get());
  if (fDuplicates) lists.push_back(fDuplicates.Get());
  if (fCustomSearches)
    for (const TGUID& id : fCustomSearches->OrderedIDs())
      if (TKivBaseSearchListPresenter* list = fCustomSearches->Presenter(id)) lists.push_back(list);
  return lists;
}

// Calls pCallback for the rows of the given types, or of all lists when none are given. An id that
// no presenter belongs to leads to the basic list, since PresenterOf falls back to it.
void TSearchForm::IterateItems(const TListItemCallback& pCallback, const std::vector<TGUID>& pSearchTypes,
                               TMarkState pMarkState, TListRowKind pRowKind, const Ref<IKivProgressControl>& pProgress) {
  std::vector<TKivBaseSearchListPresenter*> lists;
  if (pSearchTypes.empty())
    lists = AllLists();
  else
    for (const TGUID& id : pSearchTypes)
      if (TKivBaseSearchListPresenter* list = PresenterOf(id)) lists.push_back(list);
  bool stopped = false;
  // A stop asked for by the callback ends just the list being walked. This wrapper remembers it,
  // so that the lists after it are skipped as well.
  const TListItemCallback each = [&](const Ref<IMetaDataFormatter>& pItem, bool& pStop) {
    pCallback(pItem, pStop);
    stopped = stopped || pStop;
  };
  for (TKivBaseSearchListPresenter* list : lists) {
    if (Ref<IListPresenter> rows = Query<IListPresenter>(list)) rows->IterateItems(each, pMarkState, pRowKind, pProgress);
    if (stopped || (pProgress && pProgress->IsCancellationRequested())) return;
  }
}

// Falls back to the basic list's view, so once the constructor has made the views the callers can
// use the result without a test.
TVirtualStringTreeEx* TSearchForm::ShownView() const {
  TVirtualStringTreeEx* custom = fCustomSearches ? fCustomSearches->View(CurrentSearchID()) : nullptr;
  return custom ? custom : IsDuplicatesSearchShown() ? fDuplicatesView : fView;
}

TKivBaseSearchListPresenter* TSearchForm::ListPresenterOf(const TGUID& pSearchType) const {
  TKivBaseSearchListPresenter* custom = fCustomSearches ? fCustomSearches->Presenter(pSearchType) : nullptr;
  return custom ? custom : fResultList.Get();
}

// Worked out from the page on top and not stored, so the id cannot disagree with what is shown.
// Custom searches are asked first, because the index test below only knows the duplicate page.
const TGUID& TSearchForm::CurrentSearchID() const {
  if (fCustomSearches)
    if (const TGUID* custom = fCustomSearches->IDOfCard(fTabs->currentWidget())) return *custom;
  return IsDuplicatesSearchShown() ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch();
}

// ---- The window's commands ---------------------------------------------------------------------

std::function<void(TSearchForm&)>& TSearchForm::ProgramCommands() {
  // One function shared by the windows of the program. It is called in the constructor, so it has
  // to be set before a window is made; windows already open are not changed by it.
  static std::function<void(TSearchForm&)> add;
  return add;
}

void TSearchForm::SetAddProgramCommands(std::function<void(TSearchForm&)> pAdd) { ProgramCommands() = std::move(pAdd); }

// The action belongs to the window and is found later by Action with the same name.
QAction* TSearchForm::AddAction(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
  QAction* action = NewSearchWindowAction(this, pName, pCaption, pHint, std::move(pRun));
  // Its keys work anywhere in the window.
  addAction(action);
  return action;
}

// Uses the mode box and the hard link check box of the duplicate page, so it runs after that page
// has been built.
void TSearchForm::CreateWindowActions() {
  QAction* start = AddAction("StartSearchAction", "&Start", "Start the search", [this] { StartSearch(); });
  start->setShortcuts({QKeySequence("Ctrl+Return"), QKeySequence("F5")});
  AddAction("StopSearchAction", "Sto&p", "Stop the search", [this] { StopSearch(); });
  AddAction("ExitAction", "E&xit", "Close the file search", [this] { close(); });
  // The type is read at the click; ShowSearchTypeMenu has stored it before opening the menu.
  AddAction("ActivateOnlyThisSearchAction", "&Activate this search only", "Only this search type takes part in a search",
            [this] { ActivateOnlySearchType(fMenuSearchType); });
  AddAction("ShowOptionsAction", "&Options...", "Shows the options of the file search", [this] { ShowOptions(); });
  AddAction("BrowseAndAddPathAction", "Bro&wse and add path", "Add a folder to the paths to search",
            [this] { fPathPanel->BrowseForPath(); });
  // The view is looked up when a command runs, since the shown page changes during the life of the
  // window.
  auto shownView = [this] { return ShownView(); };
  AddAction("SelectAllAction", "Select &all", "Select all items of the result list", [shownView] {
    TVirtualStringTreeEx* view = shownView();
    view->SelectAll();
    view->setFocus();
  });
  AddAction("InvertSelectionAction", "&Invert selection", "Invert the selection of the result list", [shownView] {
    TVirtualStringTreeEx* view = shownView();
    view->InvertSelection();
    view->setFocus();
  });

  // What the shown search type finds: files, folders or both, and only the topmost matches.
  QAction* files = AddAction("IncludeFilesAction", "&Include files", "The search finds files", [] {});
  QAction* folders = AddAction("IncludeFoldersAction", "Include &folders", "The search finds folders", [] {});
  QAction* topmost = AddAction("ReturnCompleteBranchesAction", "&Topmost matches only",
                               "Of a folder that matches, the items inside it are not listed", [] {});
  for (QAction* each : {files, folders, topmost}) each->setCheckable(true);
  // Each toggles its own mark; when both would end unchecked, the other one comes back.
  auto found = [this](bool pFolders) {
    Ref<IFileMatchOptions> options = ShownSearchTypeOptions();
    const TFilesFolders value = options ? options->GetFilesAndFolders() : TFilesFolders::ffFilesOnly;
    // Tells whether folders (true) or files (false) are searched for. With folders only, the
    // comparison gives true for folders and false for files; with files only it is the other way
    // round. A missing options object counts as files only.
    return value == TFilesFolders::ffFilesAndFolders || (value == TFilesFolders::ffFoldersOnly) == pFolders;
  };
  // Unticking files always passes true for folders, so files only turns into folders only and not
  // into nothing. Ticking files keeps folders as they were.
  connect(files, &QAction::triggered, this, [this, found](bool pOn) { SetIncludeFilesAndFolders(pOn, found(true) || !pOn); });
  connect(folders, &QAction::triggered, this, [this, found](bool pOn) { SetIncludeFilesAndFolders(found(false) || !pOn, pOn); });
  connect(topmost, &QAction::triggered, this, [this, found](bool pOn) {
    // Topmost matches need folders in the result, so these are switched on first, while files keep
    // their state.
    if (pOn) SetIncludeFilesAndFolders(found(false), true);
    if (Ref<IFileMatchOptions> options = ShownSearchTypeOptions()) options->SetTopmostMatchesOnly(pOn);
    UpdateActions();
  });
  QAction* useExclude = AddAction("UseGlobalExcludeFilterAction", "&Use Exclude filter",
                                  "The search skips what the exclude filter matches", [] {});
  useExclude->setCheckable(true);
  // The triggered signal is used because UpdateWindowActions sets the check mark as well; with
  // toggled each refresh after a page change could count as a change by the user.
  connect(useExclude, &QAction::triggered, this, [this](bool pOn) {
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    TPresenterIDs ids = options->GetUseExcludeFilterIDs();
    const TGUID id = CurrentSearchID();
    // Erasing before adding keeps the id in the list at most once.
    std::erase(ids, id);
    if (pOn) ids.push_back(id);
    options->SetUseExcludeFilterIDs(ids);
    MarkSearchTypeModified(id, true);
  });
  AddAction("GlobalExcludeFilterAction", "Customize &filter", "Edit the exclude filter", [this] { ShowOptions("SearchFilterTabSheet"); });
  AddAction("ResetSearchOptionsAction", "&Reset search settings", "Reset the search settings to factory default",
            [this] { ResetSearchOptionsActionExecute(); });

  // The duplicate search's mode and its treatment of hard links, as the page's own controls.
  const std::pair<const char*, const char*> modes[] = {{"DuplicateFilesModeAction", "&Duplicate files"},
                                                       {"DuplicateFoldersModeAction", "Duplicate &folders"},
                                                       {"UniqueFilesModeAction", "&Unique Files"}};
  for (int index = 0; index < 3; ++index) {
    // The index is at once the position in the mode box and the value of the mode type, so the
    // three entries must keep this order.
    QAction* mode = AddAction(modes[index].first, modes[index].second, "", [this, index] {
      fDuplicatesModeBox->setCurrentIndex(index);
      TFileSearchOptions::Instance()->SetDuplicatesSearchMode(static_cast<TDuplicatesSearchMode>(index));
      // Setting the box from code does not send its activated signal, so the mark is set here by
      // hand.
      MarkSearchTypeModified(TSearchIDs::DuplicatesSearch(), true);
      UpdateActions();
    });
    mode->setCheckable(true);
  }
  QAction* hardLinks = AddAction("DuplicatesIgnoreHardlinksAction", "Ignore &hard links",
                                 "Several names of one file (hard links) count as one file, not as duplicates", [] {});
  hardLinks->setCheckable(true);
  connect(hardLinks, &QAction::triggered, this, [this](bool pOn) {
    if (auto* box = findChild<QCheckBox*>("DuplicatesIgnoreHardlinksCheckBox")) box->setChecked(pOn);
    TFileSearchOptions::Instance()->SetDuplicatesIgnoreHardLinks(pOn);
    MarkSearchTypeModified(TSearchIDs::DuplicatesSearch(), true);
  });
  // The duplicate page's own settings mark its results too.
  connect(fDuplicatesModeBox, QOverload<int>::of(&QComboBox::activated), this,
          [this] { MarkSearchTypeModified(TSearchIDs::DuplicatesSearch(), true); });
  // The clicked signal leaves out changes made by code, so loading settings does not mark the
  // results as modified.
  if (auto* box = findChild<QCheckBox*>("DuplicatesIgnoreHardlinksCheckBox"))
    connect(box, &QCheckBox::clicked, this, [this] { MarkSearchTypeModified(TSearchIDs::DuplicatesSearch(), true); });
}

// When both arguments are false the search finds files, so the option never ends up with nothing
// to find.
void TSearchForm::SetIncludeFilesAndFolders(bool pFiles, bool pFolders) {
  Ref<IFileMatchOptions> options = ShownSearchTypeOptions();
  if (!options) return;
  options->SetFilesAndFolders(pFiles && pFolders ? TFilesFolders::ffFilesAndFolders
                              : pFolders         ? TFilesFolders::ffFoldersOnly
                                                 : TFilesFolders::ffFilesOnly);
  // Without folders there are no branches to shorten, so the option is switched off along with
  // them.
  if (!pFolders) options->SetTopmostMatchesOnly(false);
  MarkSearchTypeModified(CurrentSearchID(), true);
  UpdateActions();
}

Ref<IFileMatchOptions> TSearchForm::ShownSearchTypeOptions() const {
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  // Asked first: a custom page is not the duplicate page, so without this line it would get the
  // options of the basic search.
  if (Ref<IFileMatchOptions> custom = TSearchCustomSearches::Options(CurrentSearchID())) return custom;
  return IsDuplicatesSearchShown() ? Ref<IFileMatchOptions>(options->GetDuplicateSearchOptions().Get())
                                   : Ref<IFileMatchOptions>(options->GetBasicSearchOptions().Get());
}

QAction* TSearchForm::Action(const std::string& pName) const {
  return findChild<QAction*>(QString::fromStdString(pName));
}

// UpdateWindowActions comes last because it also refreshes the ribbon, which then shows the states
// set by the calls before it.
void TSearchForm::UpdateActions() {
  UpdateButtons();
  UpdateDuplicatesActions();
  if (fResultCommands) fResultCommands->UpdateActions();
  if (fCustomSearches) fCustomSearches->UpdateActions();
  UpdateWindowActions();
}

void TSearchForm::UpdateWindowActions() {
  TVirtualStringTreeEx* view = ShownView();
  const bool rows = view->GetRootNodeCount() > 0;
  for (const char* name : {"SelectAllAction", "InvertSelectionAction"})
    if (QAction* action = Action(name)) action->setEnabled(rows);
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  if (Ref<IFileMatchOptions> type = ShownSearchTypeOptions()) {
    const TFilesFolders found = type->GetFilesAndFolders();
    const bool folders = found != TFilesFolders::ffFilesOnly;
    // These names are used without a test for null, so an action renamed or removed in
    // CreateWindowActions has to be changed here too.
    Action("IncludeFilesAction")->setChecked(found != TFilesFolders::ffFoldersOnly);
    Action("IncludeFoldersAction")->setChecked(folders);
    // Shown as ticked only together with folders, whatever the stored value says.
    Action("ReturnCompleteBranchesAction")->setChecked(folders && type->GetTopmostMatchesOnly());
  }
  const TPresenterIDs& excludeIDs = options->GetUseExcludeFilterIDs();
  Action("UseGlobalExcludeFilterAction")
      ->setChecked(std::find(excludeIDs.begin(), excludeIDs.end(), CurrentSearchID()) != excludeIDs.end());
  // The ticks follow the box on the page and not the stored option.
  const int mode = fDuplicatesModeBox->currentIndex();
  Action("DuplicateFilesModeAction")->setChecked(mode == 0);
  Action("DuplicateFoldersModeAction")->setChecked(mode == 1);
  Action("UniqueFilesModeAction")->setChecked(mode == 2);
  Action("DuplicatesIgnoreHardlinksAction")->setChecked(options->GetDuplicatesIgnoreHardLinks());
  const bool running = IsSearching();
  // What the search finds must not change while it is running. Resetting stays enabled, because
  // that command asks first and stops the search itself.
  for (const char* name : {"ResetSearchOptionsAction", "IncludeFilesAction", "IncludeFoldersAction",
                           "ReturnCompleteBranchesAction", "DuplicateFilesModeAction", "DuplicateFoldersModeAction",
                           "UniqueFilesModeAction"})
    Action(name)->setEnabled(!running || std::string(name) == "ResetSearchOptionsAction");
  if (TSearchWindowRibbon* ribbon = TSearchWindowRibbon::Of(*this)) ribbon->Update();
}

// ---- The form and the options ----------------------------------------------------------------

void TSearchForm::ApplyFormToSearchOptions(TFileSearchOptions& pSearchOptions) {
  // The form is first stored in the shared instance and then copied to pSearchOptions, so a call
  // for another object also brings the instance up to date.
  Ref<TFileSearchOptions> instance = TFileSearchOptions::Instance();
  const std::vector<std::string> checked = fPathPanel->GetPathsInPanel(TMarkState::ms_Checked);
  const std::vector<std::string> unchecked = fPathPanel->GetPathsInPanel(TMarkState::ms_UnChecked);
  // Checked before anything is written: an empty path throws and leaves the options as they were.
  for (const std::vector<std::string>* paths : {&checked, &unchecked})
    for (const std::string& path : *paths)
      if (path.empty()) throw EArgumentException("An empty path was returned.");
  // One path panel serves every search type.
  fCustomSearches->StoreIntoOptions();
  // The list of types is made after the custom searches were stored, so their entries are in it.
  std::vector<Ref<IFileMatchOptions>> types = {Ref<IFileMatchOptions>(instance->GetBasicSearchOptions().Get()),
                                               Ref<IFileMatchOptions>(instance->GetDuplicateSearchOptions().Get())};
  for (const auto& [id, custom] : instance->GetCustomSearchOptionsList()->Entries()) types.push_back(custom);
  for (const Ref<IFileMatchOptions>& type : types) {
    Ref<TSearchPathList> active = type->GetSearchPaths();
    Ref<TSearchPathList> inactive = type->GetInactiveSearchPaths();
    active->Clear();
    inactive->Clear();
    for (const std::string& path : checked) active->Add(path);
    for (const std::string& path : unchecked) inactive->Add(path);
  }
  // A box without a selection has the index -1; max turns this into 0, the first mode.
  instance->SetDuplicatesSearchMode(static_cast<TDuplicatesSearchMode>(std::max(0, fDuplicatesModeBox->currentIndex())));
  // The instance must not be assigned to itself, which happens when ShowOptions passes it.
  if (&pSearchOptions != instance.Get()) pSearchOptions.Assign(instance.Get());
  // The enabled types are the active ones (only the shown one when one search runs at a time);
  // custom searches keep their state.
  const bool multiple = AllowsMultipleSearches();
  TPresenterIDs active = pSearchOptions.GetActiveSearchIDs();
  // An id is taken out and comes back only when it is enabled, so it is listed once. Ids without
  // an entry in the panel list keep their place.
  for (const auto& [id, panel] : fCheckboxPanels) {
    std::erase(active, id);
    if (multiple ? panel->GetChecked() : id == CurrentSearchID()) active.push_back(id);
  }
  // Searches marked to be forgotten (imported results) are not kept once the window closes.
  if (fIsClosing) fCustomSearches->DropForgottenSearches(pSearchOptions, active);
  pSearchOptions.SetActiveSearchIDs(active);
  // Oldest first, so that the newest stays on top.
  const std::vector<std::string> history = fSearchEdit->Items();
  // Add puts each text on top. With the items c, b, a, newest first, they are added as a, b, c and
  // c ends on top again.
  for (auto each = history.rbegin(); each != history.rend(); ++each) pSearchOptions.GetBasicSearchHistory()->Add(*each);
  const std::vector<std::string>& recent = fPathPanel->RecentPaths();
  for (auto each = recent.rbegin(); each != recent.rend(); ++each) pSearchOptions.GetRecentlyUsedPaths()->Add(*each);
  pSearchOptions.SetBasicSearchLastUsed(fSearchEdit->Text());
  // A minus sign marks the unticked paths: C:\A ticked and D:\B unticked give "C:\A" and "-D:\B".
  // ApplySearchOptionsToForm gives this list back to the path panel.
  std::vector<std::string>& scanPaths = pSearchOptions.ScanPaths();
  scanPaths = checked;
  for (const std::string& path : unchecked) scanPaths.push_back("-" + path);
}

// Brings the form to the state of the given options. The shared instance takes them over first,
// because the commands of the window read from it and not from pSearchOptions.
void TSearchForm::ApplySearchOptionsToForm(TFileSearchOptions& pSearchOptions) {
  Ref<TFileSearchOptions> instance = TFileSearchOptions::Instance();
  // When the instance itself is passed, as after reading a file, there is nothing to copy. The
  // history would even be lost, as it is cleared before the texts are read.
  if (&pSearchOptions != instance.Get()) {
    instance->SetFollowReparsePoints(pSearchOptions.GetFollowReparsePoints());
    instance->SetUseExcludeFilterIDs(pSearchOptions.GetUseExcludeFilterIDs());
    instance->SetDuplicatesIgnoreHardLinks(pSearchOptions.GetDuplicatesIgnoreHardLinks());
    instance->SetDuplicatesSmallCheckSumSize(pSearchOptions.GetDuplicatesSmallCheckSumSize());
    instance->SetDuplicatesCompareMetaDataArray(pSearchOptions.GetDuplicatesCompareMetaDataArray());
    instance->SetDuplicatesSearchMode(pSearchOptions.GetDuplicatesSearchMode());
    instance->SetGlobalExcludeExpressions(pSearchOptions.GetGlobalExcludeExpressions());
    instance->SetBasicSearchOptions(Ref<IFileMatchOptions>(pSearchOptions.GetBasicSearchOptions().Get()));
    instance->SetDuplicateSearchOptions(Ref<IFileMatchOptions>(pSearchOptions.GetDuplicateSearchOptions().Get()));
    Ref<TRecentlyUsedStrings> history = instance->GetBasicSearchHistory();
    history->Clear();
    Ref<IEnumerator<std::string>> texts = pSearchOptions.GetBasicSearchHistory()->GetEnumerator();
    std::vector<std::string> newestFirst;
    while (texts->MoveNext()) newestFirst.push_back(texts->GetCurrent());
    // The history was read newest first, so it is added from the back to keep that order.
    for (auto each = newestFirst.rbegin(); each != newestFirst.rend(); ++each) history->Add(*each);
    instance->SetBasicSearchLastUsed(pSearchOptions.GetBasicSearchLastUsed());
    instance->SetActiveSearchIDs(pSearchOptions.GetActiveSearchIDs());
  }
  // Reads the stored comparison method from the instance, so it has to follow the copying above.
  FillComparisonMethods();
  fDuplicatesModeBox->setCurrentIndex(static_cast<int>(instance->GetDuplicatesSearchMode()));
  if (auto* box = findChild<QCheckBox*>("DuplicatesIgnoreHardlinksCheckBox")) box->setChecked(instance->GetDuplicatesIgnoreHardLinks());
  fPathPanel->Clear();
  fPathPanel->AddPaths(pSearchOptions.ScanPaths());
  fSearchEdit->SetItems(SearchHistory());
  fSearchEdit->SetText(pSearchOptions.GetBasicSearchLastUsed());
  // Comes before the loops over the entries, so that entries registered for custom searches get
  // their ticks too.
  fCustomSearches->ApplyOptions(pSearchOptions);
  // The active types are enabled and the first of them on the screen is shown.
  const TPresenterIDs& active = pSearchOptions.GetActiveSearchIDs();
  for (const auto& [id, panel] : fCheckboxPanels)
    panel->SetChecked(std::find(active.begin(), active.end(), id) != active.end());
  // Shows the first ticked entry; when none is ticked the page does not change.
  for (const auto& [id, panel] : fCheckboxPanels)
    if (panel->GetChecked()) {
      ActivateViewState(id);
      break;
    }
  UpdateActions();
}

// Results and custom searches go first, while the options they belong to still exist. After that
// the options are reset and the form is filled from a fresh object. That object is not the
// instance, so its values are copied over.
void TSearchForm::ResetSearchOptions(bool pAddCustomSearch) {
  ClearResults();
  fCustomSearches->RemoveAll();
  TFileSearchOptions::Instance()->ResetToFactorySettings();
  // The settings may be of another kind, in which case the cast gives null and they are left
  // alone.
  if (auto* settings = dynamic_cast<TKivGlobalOptions*>(GlobalSearchWindowSettings())) settings->ResetToFactorySettings();
  Ref<TFileSearchOptions> defaults = Make<TFileSearchOptions>();
  ApplySearchOptionsToForm(*defaults);
  fPathPanel->Clear();
  if (pAddCustomSearch) {
    fCustomSearches->AddCustomSearchType(TSearchIDs::CustomSearch(), false);
    // The page is chosen again after the custom search was added, so that the first ticked type is
    // the one shown.
    for (const auto& [id, panel] : fCheckboxPanels)
      if (panel->GetChecked()) {
        ActivateViewState(id);
        break;
      }
  }
}

// Asks up to two questions: whether a running search may be stopped, and whether to reset at all.
// A search stopped after the first question stays stopped when the second is declined.
void TSearchForm::ResetSearchOptionsActionExecute() {
  if (IsSearching()) {
    TTaskDialogProperties running = TTaskDialogProperties::Warning(
        TLocalization::Translate("File search still running"),
        TLocalization::Translate("The file search is still running. If you continue, the search will be stopped and the "
                                 "results will be dismissed."));
    running.CustomButtons()->Add(TKivDialogButton::dbOk);
    running.CustomButtons()->Add(TKivDialogButton::dbCancel);
    if (TDialog::ShowDoNotAskAgainDialog(running, "{B83425B5-27FC-44BD-ABBF-FE2952BF1DC7}", {mrCancel}) != mrOk) return;
    StopAllSearches();
    // Stopping does not wait, so the loop does. It keeps handling events and calls queued for the
    // main thread, so that work handed to this thread by the search can still be done.
    while (IsSearching()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
    }
  }
  TTaskDialogProperties question = TTaskDialogProperties::Question(
      TLocalization::Translate("Reset the user settings?"),
      TLocalization::Translate("Do you really want to reset the user settings to factory default?"));
  question.CustomButtons()->Add(TLocalization::Translate("Reset to default "), TLocalization::Translate("Reset options to factory default."), 100);
  question.CustomButtons()->Add(TLocalization::Translate("Cancel"), TLocalization::Translate("Do not reset options."), 101);
  // Only the reset button returns 100; cancelling or closing the dialog changes nothing.
  if (TDialog::ShowTaskDialog(question) != 100) return;
  ResetSearchOptions(true);
}

// Gives an empty text for a search that is missing or not running, which the refresh timer
// replaces by a general one. With three busy threads and the information X the result is "3
// thread(s) running     X".
std::string RunningSearchStatusText(const Ref<ISearch>& pSearch) {
  if (!pSearch || pSearch->GetState() != TSearchState::ssSearching) return {};
  auto status = Query<IHasStatusInformation>(pSearch);
  const std::string information = status ? status->GetStatusInformation() : std::string();
  TWorkerThreadPool* pool = pSearch->GetThreadPool();
  // A search without a pool counts as having no busy thread, and then its information stands
  // alone.
  const int32_t busy = pool ? pool->ActiveThreadCount() : 0;
  if (busy == 0) return information;
  return Format(TLocalization::Translate("%d thread(s) running     %s"), {static_cast<int64_t>(busy), information});
}

// Makes the starter known to the container, so code that asks for an IFileSearchStarter opens this
// window without knowing its class.
void RegisterFileSearchWindow() {
  RegisterFileSearch();
  TKivGlobalContainer::RegisterType<IFileSearchStarter, TSearchWindowStarter>();
}

// Knows just the window opened by the starter; null when there is none or it has been deleted.
TSearchForm* FileSearchWindow() { return WindowInstance().data(); }

} // namespace kiv
