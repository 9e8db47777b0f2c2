#include "Search.UI.Options.h"

#include "Kiv.Format.h"
#include "Kiv.Localization.h"
#include "Kiv.UI.Dialogs.Input.h"
#include "Kiv.UI.Dialogs.h"
#include "Kiv.UI.ExpressionBuilder.h"
#include "Kiv.UI.ListViewNavigation.h"
#include "Kiv.UI.Options.Layout.h"
#include "Kiv.UI.StringListView.h"
#include "Kiv.UI.VirtualTree.h"
#include "Search.Options.Window.h"
#include "Search.Options.h"
#include "Vastmere.Options.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>

namespace kiv {

using namespace options_layout;

namespace {

Ref<TGlobalSearchOptions>& EditedSearchOptions() {
  static Ref<TGlobalSearchOptions> options;
  return options;
}

} // namespace

Ref<TGlobalSearchOptions> SearchWindowGlobalOptions() {
  if (EditedSearchOptions()) return EditedSearchOptions();
  if (auto* settings = dynamic_cast<TGlobalSearchOptions*>(GlobalSearchWindowSettings())) return Ref<TGlobalSearchOptions>(settings);
  if (Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance())
    if (auto* options = dynamic_cast<TGlobalSearchOptions*>(global.Get())) return Ref<TGlobalSearchOptions>(options);
  // None yet: the file the window keeps them in.
  static Ref<TGlobalSearchOptions> own = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", true);
  return own;
}

namespace {

Ref<TGlobalSearchOptions> GlobalSearchOptions() { return SearchWindowGlobalOptions(); }

Ref<TGlobalOptions> GlobalProductOptions() {
  if (Ref<TGlobalOptions> main = TGlobalSearchOptions::GetMainOptions()) return main;
  return TGlobalOptions::Instance();
}

std::string T(const char* pText) { return TLocalization::Translate(pText); }

} // namespace

void TSearchOptionsForm::SetEditedSearchOptions(const Ref<TGlobalSearchOptions>& pOptions) { EditedSearchOptions() = pOptions; }

TSearchOptionsForm::TSearchOptionsForm(std::function<bool()> pCheckIfSearchWasExecuted)
    : fCheckIfSearchWasExecuted(std::move(pCheckIfSearchWasExecuted)) {
  setObjectName("SearchOptionsForm");
  setWindowTitle(QString::fromStdString(T("File Search Options")));
  setMinimumSize(725, 500);
  TListViewNavigation* navigation = ListViewNavigation();
  navigation->AddGroup({T("General"), gGeneral, T("Options in this group allow to customize the general behavior of the file search.")});
  BuildSearchEnginePage();
  BuildFilterPage();
  navigation->AddGroup({T("Personalize"), gPersonalize, T("This section allows to customize the application and set up personal preferences")});
  BuildViewPage();
  BuildTemplatesPage();
  navigation->Loaded();
  navigation->Update();
}

TSearchOptionsForm::~TSearchOptionsForm() = default;

QCheckBox* TSearchOptionsForm::Bind(QWidget* pGroup, const char* pName, const char* pCaption, std::function<bool()> pRead,
                                    std::function<void(bool)> pWrite) {
  QCheckBox* box = Add(static_cast<QGroupBox*>(pGroup), new QCheckBox(QString::fromStdString(T(pCaption))), pName);
  fReaders.push_back([box, pRead] { box->setChecked(pRead()); });
  // Every click writes the copy at once.
  connect(box, &QCheckBox::toggled, this, [this, pWrite](bool pOn) {
    if (fCurrentGlobalSearchOptions) pWrite(pOn);
  });
  return box;
}

void TSearchOptionsForm::BuildSearchEnginePage() {
  QWidget* body = AddPage("SearchGeneralTabSheet", T("Search Engine"), gGeneral);
  QGroupBox* general = AddGroup(body, "SearchEngineGroupBox", "General settings for the search engine");
  general->setTitle(QString::fromStdString(T("General settings for the search engine")));
  Bind(general, "FollowLinksCheckBox", "Follow &mount points and external symbolic links to directories",
       [this] { return fCurrentFileSearchOptions->GetFollowReparsePoints(); },
       [this](bool pOn) { fCurrentFileSearchOptions->SetFollowReparsePoints(pOn); });
  Bind(general, "ExcludeOfflineFilesCheckBox", "Skip &offline files for content search and checksums",
       [this] { return fCurrentGlobalSearchOptions->GetDoNotDownloadOfflineFiles(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetDoNotDownloadOfflineFiles(pOn); });
  Bind(general, "SearchInZipFilesCheckBox", "Search inside of &Zip files",
       [this] { return fCurrentGlobalSearchOptions->GetTraverseContainerFiles(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetTraverseContainerFiles(pOn); });
  Bind(general, "CheckboxTrackHardlinks", "Always track hard links during a search",
       [this] { return fCurrentGlobalSearchOptions->GetTrackHardLinksAndADS(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetTrackHardLinksAndADS(pOn); });
  // Whether Start runs the shown search configuration or every ticked one.
  QGroupBox* mode = AddGroup(body, "SearchConfigurationModeGroupBox", "");
  mode->setTitle(QString::fromStdString(T("Search configuration mode")));
  auto radio = [&](const char* pName, const char* pCaption, std::initializer_list<const char*> pLines) {
    std::string text = T(pCaption);
    for (const char* line : pLines) text += "\n\u2022 " + T(line);
    return Add(mode, new QRadioButton(QString::fromStdString(text)), pName);
  };
  QRadioButton* individual = radio("IndividualSearchesRadioButton", "Individual",
                                   {"Search paths are defined for each search configuration individually",
                                    "\"Start\" only starts the current search"});
  QRadioButton* combined = radio("CombinedSearchesRadioButton", "Combined",
                                 {"Search paths are shared between all search configurations",
                                  "Shows a checkbox for each search configuration",
                                  "\"Start\" will run every search configuration that is checkmarked"});
  fReaders.push_back([this, individual, combined] {
    (fCurrentGlobalSearchOptions->GetAllowMultipleSearches() ? combined : individual)->setChecked(true);
  });
  connect(combined, &QRadioButton::toggled, this, [this](bool pOn) {
    if (fCurrentGlobalSearchOptions) fCurrentGlobalSearchOptions->SetAllowMultipleSearches(pOn);
  });
  EndPage(body);
}

void TSearchOptionsForm::BuildFilterPage() {
  QWidget* body = AddPage("SearchFilterTabSheet", T("Exclude Filter"), gGeneral);
  fExcludeBuilder = new TExpressionBuilder(body);
  fExcludeBuilder->setObjectName("GlobalExcludeExpressionBuilder");
  fExcludeBuilder->SetCaption(T("Exclude the following files"));
  fExcludeBuilder->SetAvailableExpressions(TAvailableExpressions::All);
  body->layout()->addWidget(fExcludeBuilder);
  fReaders.push_back([this] { fExcludeBuilder->SetExpressionTree(fCurrentFileSearchOptions->GetGlobalExcludeExpressions()); });
}

void TSearchOptionsForm::BuildViewPage() {
  QWidget* body = AddPage("ViewTabSheet", T("View"), gPersonalize);
  QGroupBox* notifications = AddGroup(body, "NotificationsGroupBox", "Notifications");
  notifications->setTitle(QString::fromStdString(T("Notifications")));
  Bind(notifications, "SearchCompleteNotificationCheckbox", "&Notify, when the search has finished",
       [this] { return fCurrentGlobalSearchOptions->GetEnableNotifications(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetEnableNotifications(pOn); });
  QGroupBox* files = AddGroup(body, "FileAndFolderOptionsGroupBox", "File and Folder Options");
  files->setTitle(QString::fromStdString(T("File and Folder Options")));
  Bind(files, "CompressedCheckBox", "Show compressed files and folders in &blue",
       [this] { return fCurrentGlobalOptions ? fCurrentGlobalOptions->GetColorForCompressed() : false; },
       [this](bool pOn) {
         if (fCurrentGlobalOptions) fCurrentGlobalOptions->SetColorForCompressed(pOn);
       });
  Bind(files, "CheckResultsByDefaultCheckBox", "C&heck results by default",
       [this] { return fCurrentGlobalSearchOptions->GetAutoCheckResults(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetAutoCheckResults(pOn); });
  Bind(files, "ExpandableFoldersCheckBox", "Make folders &expandable", [this] { return fCurrentGlobalSearchOptions->GetViewExpandable(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetViewExpandable(pOn); });
  Bind(files, "HighlightSearchResultsCheckbox", "&Highlight search terms in results",
       [this] { return fCurrentGlobalSearchOptions->GetHighLightingMode() == THighlight::hlDefault; },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetHighLightingMode(pOn ? THighlight::hlDefault : THighlight::hlNone); });
  Bind(files, "AutoAddColumnsFromSearchFilterCheckBox", "Automatically add columns from search filter",
       [this] { return fCurrentGlobalSearchOptions->GetAutoAddColumnsFromSearchFilter(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetAutoAddColumnsFromSearchFilter(pOn); });
  EndPage(body);
}

void TSearchOptionsForm::BuildTemplatesPage() {
  QWidget* body = AddPage("TemplatesTabSheet", T("Templates"), gPersonalize);
  fTemplates = new TKivStringListView(body);
  fTemplates->setObjectName("TemplatesStringListView");
  fTemplates->SetCaption(T("Manage templates"));
  fTemplates->SetShowCheckboxes(false);
  fTemplates->ButtonAdd()->hide();
  fTemplates->ButtonDelete()->setToolTip(QString::fromStdString(T("Delete selected template(s)")));
  fTemplates->MoveUpButton()->setToolTip(QString::fromStdString(T("Move selected template(s) up one position")));
  fTemplates->MoveDownButton()->setToolTip(QString::fromStdString(T("Move selected template(s) down one position")));
  fTemplates->AlignControls();
  TVirtualStringTreeEx* list = fTemplates->ListView();
  if (list->ColumnCount() == 0) list->AddColumn(T("Name"), 600);
  list->OnGetText = [list](PVirtualNode pNode, int) {
    Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(pNode);
    return item && *item ? (*item)->GetTitle() : std::string();
  };
  fTemplates->OnButtonDeleteClicked = [this](QObject*) { DeleteSelectedTemplates(); };
  body->layout()->addWidget(fTemplates);

  fTemplatesMenu = new QMenu(this);
  auto action = [this](const char* pName, const char* pCaption, std::function<void()> pRun, bool pNeedsSelection) {
    QAction* a = fTemplatesMenu->addAction(QString::fromStdString(T(pCaption)));
    a->setObjectName(pName);
    connect(a, &QAction::triggered, this, std::move(pRun));
    if (pNeedsSelection)
      connect(fTemplatesMenu, &QMenu::aboutToShow, a, [this, a] { a->setEnabled(!fTemplates->ListView()->GetSelectedNodes().empty()); });
    return a;
  };
  action("DeleteTemplateAction", "&Delete selected template(s)", [this] { DeleteSelectedTemplates(); }, true);
  action("RenameTemplateAction", "Rename selected template", [this] { RenameSelectedTemplate(); }, true);
  fTemplatesMenu->addSeparator();
  action("MoveTemplateUpAction", "Move selected template(s) &up", [this] { fTemplates->MoveUpButton()->click(); }, true);
  action("MoveTemplateDownAction", "Move selected template(s) &down", [this] { fTemplates->MoveDownButton()->click(); }, true);
  fTemplatesMenu->addSeparator();
  action("ResetTemplatesAction", "&Reset to default", [this] { ResetTemplates(); }, false);
  fTemplates->SetPopupMenu(fTemplatesMenu);
}

void TSearchOptionsForm::CreateCopies() {
  Ref<TGlobalSearchOptions> search = GlobalSearchOptions();
  fCurrentGlobalSearchOptions = Make<TGlobalSearchOptions>(nullptr, search->GetXMLFileName(), false);
  fCurrentGlobalSearchOptions->Assign(search.Get());
  fCurrentFileSearchOptions = Make<TFileSearchOptions>();
  fCurrentFileSearchOptions->Assign(TFileSearchOptions::Instance().Get());
  if (Ref<TGlobalOptions> product = GlobalProductOptions()) {
    fCurrentGlobalOptions = Make<TGlobalOptions>(product.Get());
    fCurrentGlobalOptions->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
}

void TSearchOptionsForm::ReadOptions() {
  for (const auto& read : fReaders) read();
  FillTemplates();
}

void TSearchOptionsForm::FillTemplates() {
  TVirtualStringTreeEx* list = fTemplates->ListView();
  list->Clear();
  fTemplateItems = fCurrentFileSearchOptions->GetTemplates()->Items();
  for (Ref<IFileMatchOptions>& item : fTemplateItems) list->AddChild(nullptr, &item);
  // Whole titles: the one column takes the widest of them.
  if (list->ColumnCount() > 0) list->AutoFitColumn(0);
  fTemplates->UpdateButtons();
}

std::vector<std::string> TSearchOptionsForm::TemplateTitles() const {
  std::vector<std::string> titles;
  TVirtualStringTreeEx* list = fTemplates->ListView();
  for (PVirtualNode node : list->RootNode()->Children)
    if (Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(node)) titles.push_back((*item)->GetTitle());
  return titles;
}

void TSearchOptionsForm::DeleteSelectedTemplates() {
  TVirtualStringTreeEx* list = fTemplates->ListView();
  for (PVirtualNode node : list->GetSelectedNodes()) list->DeleteNode(node);
  fTemplates->UpdateButtons();
}

void TSearchOptionsForm::RenameSelectedTemplate() {
  TVirtualStringTreeEx* list = fTemplates->ListView();
  const std::vector<PVirtualNode> selected = list->GetSelectedNodes();
  if (selected.empty()) return;
  Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(selected.front());
  if (!item || !*item) return;
  const std::string title = (*item)->GetTitle();
  std::string value = title;
  if (!TInputQuery::QueryString(Format(T("Rename \"%s\""), {title}), Format(T("Please enter a new Name for \"%s\""), {title}), value))
    return;
  (*item)->SetTitle(value);
  list->update();
  list->viewport()->update();
}

void TSearchOptionsForm::ResetTemplates() {
  fCurrentFileSearchOptions->GetTemplates()->Clear();
  fCurrentFileSearchOptions->CreateDefaultTemplates();
  FillTemplates();
}

int TSearchOptionsForm::ShowModalAt(int pPageIndex) {
  fRunSearchAgain = false;
  CreateCopies();
  ReadOptions();
  int result = 2;
  try {
    result = TKivOptionDlg::ShowModalAt(pPageIndex);
  } catch (...) {
    fCurrentGlobalSearchOptions = nullptr;
    fCurrentFileSearchOptions = nullptr;
    fCurrentGlobalOptions = nullptr;
    throw;
  }
  // Cancel drops every edit since the last Apply.
  fTemplates->ListView()->Clear();
  fTemplateItems.clear();
  fCurrentGlobalSearchOptions = nullptr;
  fCurrentFileSearchOptions = nullptr;
  fCurrentGlobalOptions = nullptr;
  return result;
}

void TSearchOptionsForm::Save() {
  if (!fCurrentGlobalSearchOptions) return;
  TFileSearchOptions& files = *fCurrentFileSearchOptions;
  files.SetGlobalExcludeExpressions(fExcludeBuilder->GetExpressionTree());
  // One search at a time runs only one configuration.
  if (!fCurrentGlobalSearchOptions->GetAllowMultipleSearches()) {
    const TPresenterIDs active = files.GetActiveSearchIDs();
    files.SetActiveSearchIDs(active.empty() ? TPresenterIDs{TSearchIDs::BasicSearch()} : TPresenterIDs{active.front()});
  }
  // The templates in the list's order, as copies.
  std::vector<Ref<IFileMatchOptions>> ordered;
  TVirtualStringTreeEx* list = fTemplates->ListView();
  for (PVirtualNode node : list->RootNode()->Children)
    if (Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(node)) {
      Ref<TVMPFileMatchOptions> copy = Make<TVMPFileMatchOptions>();
      copy->Assign(*item);
      ordered.emplace_back(copy.Get());
    }
  files.GetTemplates()->Clear();
  for (const Ref<IFileMatchOptions>& item : ordered) files.GetTemplates()->Add(item);
  FillTemplates();

  Ref<TGlobalSearchOptions> search = GlobalSearchOptions();
  Ref<TGlobalOptions> product = GlobalProductOptions();
  Ref<TFileSearchOptions> fileSearch = TFileSearchOptions::Instance();
  const bool rerunNeeded =
      fCheckIfSearchWasExecuted && fCheckIfSearchWasExecuted() &&
      (fileSearch->IsRescanRequired(files) || search->IsRescanRequired(*fCurrentGlobalSearchOptions) ||
       (product && fCurrentGlobalOptions && product->IsRescanRequired(*fCurrentGlobalOptions)));
  // What was chosen is kept before anything is asked.
  if (product && fCurrentGlobalOptions) {
    product->Assign(fCurrentGlobalOptions.Get());
    product->WriteOptionsIfIntended();
  }
  search->Assign(fCurrentGlobalSearchOptions.Get());
  search->WriteOptionsIfIntended();
  fileSearch->Assign(fCurrentFileSearchOptions.Get());
  fileSearch->WriteOptions();
  if (rerunNeeded) {
    TTaskDialogProperties dialog = TTaskDialogProperties::Question(
        "Run search again?", "Certain changes to settings will require to run the search again in order to refresh the results. "
                             "Please decide whether the search shall be run again now.");
    dialog.DialogCaption = "Question";
    dialog.CustomButtons()->Clear();
    const TModalResult again = mrCustomButtonBase;
    dialog.CustomButtons()->Add("&Run search again", "Apply the changes and run the search again.", again);
    dialog.CustomButtons()->Add("Apply changes only", "Apply the changes without running the search again.", mrCustomButtonBase + 1);
    dialog.DefaultButton = again;
    fRunSearchAgain = TDialog::ShowTaskDialog(dialog) == again;
  }
}

Ref<IOptionsUI> TSearchOptionsDialogProvider::GetOptionsUI() {
  if (!fForm) fForm = Ref<TSearchOptionsForm>(new TSearchOptionsForm(fCheckIfSearchWasExecuted));
  return Ref<IOptionsUI>(fForm.Get());
}

} // namespace kiv
