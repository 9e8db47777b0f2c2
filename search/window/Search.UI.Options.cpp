/*
 * Builds the options dialog of the file search and carries its values to and from the live
 * options. The constructor creates the pages once and registers a reader for most controls; it
 * reads no values itself. ShowModalAt makes private copies of the search, file search and product
 * options, runs the readers, and drops the copies when the dialog closes. Many controls write into
 * the copies as they change, while the frames, the template list, the language and the statistics
 * box are collected in Save. Save then assigns the copies to the live options and writes those.
 * The flag fReading is shared by the change handlers and keeps a read from being taken for an
 * edit.
 */
#include "search/window/Search.UI.Options.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/frames/Kiv.UI.AzureConfigurationFrame.h"
#include "ui/frames/Kiv.UI.DateFormatComboBox.h"
#include "ui/frames/Kiv.UI.FileGroupEdit.h"
#include "ui/frames/Kiv.UI.MailFrame.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"
#include "ui/controls/Kiv.UI.StringListView.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.Window.h"
#include "options/Search.Options.h"
#include "options/Vastmere.Options.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace kiv {

using namespace options_layout;

namespace {

// Returned by reference so that SetEditedSearchOptions can assign through it. The static starts
// empty, and an empty Ref makes SearchWindowGlobalOptions go on to its other sources.
Ref<TGlobalSearchOptions>& EditedSearchOptions() {
  static Ref<TGlobalSearchOptions> options;
  return options;
}

} // namespace

// Tries four sources in turn: the options set for editing, the window's settings, the product's
// instance and at last an object of its own. The casts matter: settings or product options of
// another type give null and the next source is tried, so the caller gets a TGlobalSearchOptions
// whichever kind of program hosts the form.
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

// The main options win over the plain instance. The result can be empty, and CreateCopies then
// leaves fCurrentGlobalOptions null, which is why code using that copy tests it first.
Ref<TGlobalOptions> GlobalProductOptions() {
  if (Ref<TGlobalOptions> main = TGlobalSearchOptions::GetMainOptions()) return main;
  return TGlobalOptions::Instance();
}

// Translates at the moment of the call. The captions are made in the constructor, so a form that
// already exists keeps the texts of the language it was built in.
std::string T(const char* pText) { return TLocalization::Translate(pText); }
QString QT(const char* pText) { return QString::fromStdString(T(pText)); }

// AddGroup receives the untranslated caption; the translated title is then set over it.
QGroupBox* Group(QWidget* pBody, const char* pName, const char* pCaption) {
  QGroupBox* group = AddGroup(pBody, pName, pCaption);
  group->setTitle(QT(pCaption));
  return group;
}

// The template's filter as text; a filter of more than two conditions has one line for each.
std::string TemplateHint(IFileMatchOptions& pTemplate) {
  // An options object without a tree gives an empty hint, so the caller needs no test of its own.
  Ref<IExpression> tree = pTemplate.GetExpressionTree();
  if (!tree) return {};
  std::string text = tree->ToString();
  auto multi = Query<IMultiExpression>(tree);
  if (!multi || multi->GetCount() <= 2) return text;
  // The joining words are searched in their translated upper-case form. Only the blank before the
  // word is replaced, so the text keeps its length and the search can go on at the next character.
  // A text such as "a AND b AND c" becomes three lines: "a", "AND b" and "AND c".
  for (const char* word : {"And", "Or"}) {
    const std::string joint = " " + UpperCaseText(T(word));
    for (size_t at = text.find(joint); at != std::string::npos; at = text.find(joint, at + 1)) text.replace(at, 1, "\n");
  }
  return text;
}

// Used for reading and for writing the checksum choice, so the value compared is the same one that
// was stored.
TShellColumnId MD5Method() { return TMetaDataHelper::FromViewType(TViewType::vt_MD5); }
TShellColumnId SHA256Method() { return TMetaDataHelper::FromViewType(TViewType::vt_SHA256); }

} // namespace

// Whatever is set here takes precedence over the other sources in SearchWindowGlobalOptions, both
// when the copies are made and when Save looks up its target. An empty Ref takes the override away
// again.
void TSearchOptionsForm::SetEditedSearchOptions(const Ref<TGlobalSearchOptions>& pOptions) { EditedSearchOptions() = pOptions; }

// Only builds the controls: the copies do not exist yet, so values go into readers that run later
// in ReadOptions. The callback may be empty; Save tests it before the call and then asks for no
// new search.
TSearchOptionsForm::TSearchOptionsForm(std::function<bool()> pCheckIfSearchWasExecuted)
    : fCheckIfSearchWasExecuted(std::move(pCheckIfSearchWasExecuted)) {
  setObjectName("SearchOptionsForm");
  setWindowTitle(QString::fromStdString(T("File Search Options")));
  setMinimumSize(725, 500);
  TListViewNavigation* navigation = ListViewNavigation();
  // Each navigation group is added before the pages that name its ID.
  navigation->AddGroup({T("General"), gGeneral, T("Options in this group allow to customize the general behavior of the file search.")});
  BuildSearchEnginePage();
  BuildFilterPage();
  BuildExportPage();
  BuildEmailPage();
  navigation->AddGroup({T("Personalize"), gPersonalize, T("This section allows to customize the application and set up personal preferences")});
  BuildViewPage();
  BuildFileGroupsPage();
  BuildTemplatesPage();
  navigation->AddGroup({T("Other"), gOther, T("This section contains miscellaneous options, such as the startup behavior")});
  BuildApplicationPage();
  navigation->Loaded();
  navigation->Update();
}

TSearchOptionsForm::~TSearchOptionsForm() = default;

// Ties a checkbox to a pair of functions: pRead fills the box on each ReadOptions, pWrite stores a
// change. Both look up the current copies when they run, because ShowModalAt makes new ones each
// time. The group is passed as a QWidget but must be a QGroupBox, since it is cast without a
// check.
QCheckBox* TSearchOptionsForm::Bind(QWidget* pGroup, const char* pName, const char* pCaption, std::function<bool()> pRead,
                                    std::function<void(bool)> pWrite) {
  QCheckBox* box = Add(static_cast<QGroupBox*>(pGroup), new QCheckBox(QString::fromStdString(T(pCaption))), pName);
  fReaders.push_back([box, pRead] { box->setChecked(pRead()); });
  // Every click writes the copy at once.
  connect(box, &QCheckBox::toggled, this, [this, pWrite](bool pOn) {
    // setChecked emits toggled too, so without fReading a read would write back into the copy. The
    // test of the search copy also covers the file search copy, as both are made and dropped
    // together. The product copy may be null even then, so a pWrite that uses it has to test it.
    if (fCurrentGlobalSearchOptions && !fReading) pWrite(pOn);
  });
  return box;
}

// Ties a yes/no value to two radio buttons: false selects the first, true the second. A caller
// whose option has the opposite sense must negate it in both functions.
void TSearchOptionsForm::BindChoice(QGroupBox* pGroup, const char* pFirstName, const char* pFirstCaption, const char* pSecondName,
                                    const char* pSecondCaption, std::function<bool()> pRead, std::function<void(bool)> pWrite) {
  QRadioButton* first = Add(pGroup, new QRadioButton(QT(pFirstCaption)), pFirstName);
  QRadioButton* second = Add(pGroup, new QRadioButton(QT(pSecondCaption)), pSecondName);
  // Checked before the signal is connected, so one button is selected from the start and nothing
  // is written.
  first->setChecked(true);
  fReaders.push_back([first, second, pRead] { (pRead() ? second : first)->setChecked(true); });
  // Listening to the second button is enough. The two exclude each other, so choosing the first
  // switches the second off and calls pWrite(false). With the checksum, a click on MD5 arrives
  // here as false and stores the MD5 method.
  connect(second, &QRadioButton::toggled, this, [this, pWrite](bool pOn) {
    if (fCurrentGlobalSearchOptions && !fReading) pWrite(pOn);
  });
}

// Registers a control to be hidden at the simple and restricted levels and hands it back, so the
// call can wrap its creation. A control belongs in one of the two lists: ApplyLevelVisibility goes
// through fExpertOnly last, and that list would decide for a control in both.
QWidget* TSearchOptionsForm::NotSimple(QWidget* pControl) {
  fNotSimple.push_back(pControl);
  return pControl;
}

// Registers a control that is shown at the expert and custom levels and hidden at the others.
QWidget* TSearchOptionsForm::ExpertOnly(QWidget* pControl) {
  fExpertOnly.push_back(pControl);
  return pControl;
}

// Most switches here go through Bind or BindChoice and edit the copies at once. The Azure frame
// and the thread group are different: the first is written back by Save, the second has handlers
// of its own.
void TSearchOptionsForm::BuildSearchEnginePage() {
  QWidget* body = AddPage("SearchGeneralTabSheet", T("Search Engine"), gGeneral);
  QGroupBox* general = AddGroup(body, "SearchEngineGroupBox", "General settings for the search engine");
  general->setTitle(QString::fromStdString(T("General settings for the search engine")));
  NotSimple(Bind(general, "FollowLinksCheckBox", "Follow &mount points and external symbolic links to directories",
       [this] { return fCurrentFileSearchOptions->GetFollowReparsePoints(); },
       [this](bool pOn) { fCurrentFileSearchOptions->SetFollowReparsePoints(pOn); }));
  NotSimple(Bind(general, "ExcludeOfflineFilesCheckBox", "Skip &offline files for content search and checksums",
       [this] { return fCurrentGlobalSearchOptions->GetDoNotDownloadOfflineFiles(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetDoNotDownloadOfflineFiles(pOn); }));
  Bind(general, "SearchInZipFilesCheckBox", "Search inside of &Zip files",
       [this] { return fCurrentGlobalSearchOptions->GetTraverseContainerFiles(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetTraverseContainerFiles(pOn); });
  Bind(general, "CheckboxTrackHardlinks", "Always track hard links during a search",
       [this] { return fCurrentGlobalSearchOptions->GetTrackHardLinksAndADS(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetTrackHardLinksAndADS(pOn); });

  QGroupBox* checksum = Group(body, "DuplicatesChecksumGroupBox", "Duplicate Search - File Content");
  ExpertOnly(checksum);
  // The test is for "not MD5", so a stored method other than MD5 selects the SHA256 button. The
  // stored value changes only when the user picks the other button.
  BindChoice(checksum, "RadioButtonMD5", "Use MD5 checksum", "RadioButtonSHA256", "Use SHA256 checksum",
             [this] { return !(fCurrentFileSearchOptions->GetDuplicatesSearchChecksumMethod() == MD5Method()); },
             [this](bool pSHA256) { fCurrentFileSearchOptions->SetDuplicatesSearchChecksumMethod(pSHA256 ? SHA256Method() : MD5Method()); });

  QGroupBox* mode = Group(body, "SearchConfigurationModeGroupBox", "Search configuration mode");
  ExpertOnly(mode);
  // True means Combined, the second button. With Individual, Save also cuts the list of active
  // searches down to one.
  BindChoice(mode, "IndividualSearchesRadioButton", "Individual", "CombinedSearchesRadioButton", "Combined",
             [this] { return fCurrentGlobalSearchOptions->GetAllowMultipleSearches(); },
             [this](bool pCombined) { fCurrentGlobalSearchOptions->SetAllowMultipleSearches(pCombined); });
  // Each choice with its explanation below it.
  auto explain = [mode](const char* pAfter, const std::vector<const char*>& pLines) {
    auto* layout = static_cast<QVBoxLayout*>(mode->layout());
    // The button is found by its object name, so the names given to explain must match those given
    // to BindChoice. With the buttons at positions 0 and 1, the first call puts its two lines at 1
    // and 2; that moves the second button to 3, and its three lines go to 4, 5 and 6.
    int at = layout->indexOf(mode->findChild<QWidget*>(pAfter)) + 1;
    for (const char* line : pLines) {
      auto* label = new QLabel(QT(line), mode);
      label->setContentsMargins(20, 0, 0, 0);
      layout->insertWidget(at++, label);
    }
  };
  explain("IndividualSearchesRadioButton",
          {"\u2022 Search paths are defined for each search configuration individually", "\u2022 \"Start\" only starts the current search"});
  explain("CombinedSearchesRadioButton",
          {"\u2022 Search paths are shared between all search configurations", "\u2022 Shows a checkbox for each search configuration",
           "\u2022 \"Start\" will run every search configuration that is checkmarked"});

  QGroupBox* folderDate = Group(body, "FolderDateGroupBox", "Folder date calculation");
  ExpertOnly(folderDate);
  BindChoice(folderDate, "FolderDateFilesAndFoldersRadioButton", "Include folder and file dates", "FolderDateFilesOnlyRadioButton",
             "Include only file dates", [this] { return fCurrentGlobalOptions && fCurrentGlobalOptions->GetFolderDateBasedOnFilesOnly(); },
             [this](bool pFilesOnly) {
               if (fCurrentGlobalOptions) fCurrentGlobalOptions->SetFolderDateBasedOnFilesOnly(pFilesOnly);
             });

  fAzure = new TAzureConfigFrame(body);
  fAzure->setObjectName("AzureConfigurationFrame");
  body->layout()->addWidget(fAzure);
  ExpertOnly(fAzure);
  // Only the reading side is registered. Changes stay in the frame until Save calls
  // ApplyFrameToOptions.
  fReaders.push_back([this] { fAzure->ApplyOptionsToFrame(*fCurrentGlobalSearchOptions); });

  BuildThreadGroup(body);
  EndPage(body);
}

// Builds two equal sets of controls: the inherited set edits the product copy, the custom set the
// search copy. The radio buttons decide which set is enabled, and ReadThreadSettings keeps values
// and enabling in step with them.
void TSearchOptionsForm::BuildThreadGroup(QWidget* pBody) {
  QGroupBox* threads = Group(pBody, "ThreadOptionsGroupBox", "Thread Options ");
  ExpertOnly(threads);
  // Creates the priority and thread count rows for one set. The combo box, the spin box and the
  // list of controls are returned through the reference parameters, so the members are valid only
  // after this has run for their set.
  auto row = [threads](const char* pLabelName, const char* pComboName, const char* pMaxLabelName, const char* pSpinName, QComboBox*& pCombo,
                             QSpinBox*& pSpin, std::vector<QWidget*>& pControls) {
    QHBoxLayout* priorityRow = AddRow(threads, 20);
    auto* priorityLabel = new QLabel(QT("Use Thread &priority:"), priorityRow->parentWidget());
    priorityLabel->setObjectName(pLabelName);
    pCombo = new QComboBox(priorityRow->parentWidget());
    pCombo->setObjectName(pComboName);
    // The index is cast to TThreadPriority and back, so the entries must stay in the order of that
    // type's values, with tpHigher as the last.
    for (const char* text : {"Idle", "Low", "Lower", "Normal", "Higher"}) pCombo->addItem(QT(text));
    priorityLabel->setBuddy(pCombo);
    priorityRow->addWidget(priorityLabel);
    priorityRow->addWidget(pCombo);
    priorityRow->addStretch(1);
    QHBoxLayout* threadsRow = AddRow(threads, 20);
    auto* threadsLabel = new QLabel(QT("Maximum number of t&hreads per scan:"), threadsRow->parentWidget());
    threadsLabel->setObjectName(pMaxLabelName);
    pSpin = new QSpinBox(threadsRow->parentWidget());
    pSpin->setObjectName(pSpinName);
    // The spin box moves a value outside this range to the nearest limit: a stored 64 is shown as
    // 32. As values are set under fReading, showing it does not change the stored number.
    pSpin->setRange(1, 32);
    threadsLabel->setBuddy(pSpin);
    threadsRow->addWidget(threadsLabel);
    threadsRow->addWidget(pSpin);
    threadsRow->addStretch(1);
    pControls = {priorityLabel, pCombo, threadsLabel, pSpin};
  };
  fInheritThreads = Add(threads, new QRadioButton(QT("Use same settings as the main module")), "InheritThreadOptionsRadioButton");
  fInheritThreads->setChecked(true);
  row("ThreadPriorityLabel", "PriorityComboBox", "MaxThreadsLabel", "MaximumThreadsSpin", fPriority, fMaximumThreads, fInheritedThreadControls);
  fCustomThreads = Add(threads, new QRadioButton(QT("Use custom settings for File Search module")), "UseCustomThreadOptionsRadioButton");
  row("CustomThreadPriorityLabel", "CustomPriorityComboBox", "CustomMaxThreadsLabel", "CustomMaximumThreadsSpin", fCustomPriority, fCustomMaximumThreads,
      fCustomThreadControls);
  // One connection serves both buttons: switching to the custom settings turns this one off and
  // arrives as false.
  connect(fInheritThreads, &QRadioButton::toggled, this, [this](bool pOn) {
    if (fCurrentGlobalSearchOptions && !fReading) ReadThreadSettings(pOn);
  });
  // Wraps a store function with the same test that Bind uses, so setting a combo or spin box while
  // reading stores nothing. The wrapped functions can rely on the search copy but must still test
  // the product copy.
  auto write = [this](auto pWrite) {
    return [this, pWrite](int pValue) {
      if (fCurrentGlobalSearchOptions && !fReading) pWrite(pValue);
    };
  };
  connect(fPriority, &QComboBox::currentIndexChanged, this, write([this](int pIndex) {
            // The index is -1 when the combo box has no current entry; that must not be cast to a
            // priority.
            if (fCurrentGlobalOptions && pIndex >= 0) fCurrentGlobalOptions->SetThreadPriority(static_cast<TThreadPriority>(pIndex));
          }));
  connect(fMaximumThreads, &QSpinBox::valueChanged, this, write([this](int pValue) {
            if (fCurrentGlobalOptions) fCurrentGlobalOptions->SetMaximumThreads(pValue);
          }));
  connect(fCustomPriority, &QComboBox::currentIndexChanged, this, write([this](int pIndex) {
            if (pIndex >= 0) fCurrentGlobalSearchOptions->SetThreadPriority(static_cast<TThreadPriority>(pIndex));
          }));
  connect(fCustomMaximumThreads, &QSpinBox::valueChanged, this,
          write([this](int pValue) { fCurrentGlobalSearchOptions->SetMaximumThreads(pValue); }));
}

// Stores the choice and then refreshes both sets of controls. It runs at the end of the readers
// and again on each switch of the radio buttons. The search copy must exist.
void TSearchOptionsForm::ReadThreadSettings(bool pInherit) {
  fCurrentGlobalSearchOptions->SetInheritThreadOptions(pInherit);
  // The earlier state is put back at the end instead of false. Called from ReadOptions, the flag
  // is already true and has to stay so, because the mode buttons and visibility are still to be
  // set there.
  const bool reading = fReading;
  fReading = true;
  (pInherit ? fInheritThreads : fCustomThreads)->setChecked(true);
  // The controls of the set not in use stay visible with their values but cannot be edited.
  for (QWidget* control : fInheritedThreadControls) control->setEnabled(pInherit);
  for (QWidget* control : fCustomThreadControls) control->setEnabled(!pInherit);
  // Priorities above the list's last are shown as its last.
  auto priority = [](TThreadPriority pValue) { return std::min(static_cast<int>(pValue), static_cast<int>(TThreadPriority::tpHigher)); };
  if (fCurrentGlobalOptions) {
    // A priority above tpHigher selects the last entry, "Higher". The stored value stays as it was
    // until the user picks another entry, because fReading is set here.
    fPriority->setCurrentIndex(priority(fCurrentGlobalOptions->GetThreadPriority()));
    fMaximumThreads->setValue(fCurrentGlobalOptions->GetMaximumThreads());
  }
  fCustomPriority->setCurrentIndex(priority(fCurrentGlobalSearchOptions->GetThreadPriority()));
  fCustomMaximumThreads->setValue(fCurrentGlobalSearchOptions->GetMaximumThreads());
  fReading = reading;
}

void TSearchOptionsForm::BuildExportPage() {
  QWidget* body = AddPage("ExportTabSheet", T("Export"), gGeneral);
  QGroupBox* info = Group(body, "AdditionalInformationGroupBox", "Additional Information");
  // Read from the medium the screen reports use, written into every medium.
  auto header = [this](THeaderSetting pSetting) {
    // Returns a function instead of a value: the copy does not exist while the page is built, and
    // the default screen medium is looked up anew on each read.
    return [this, pSetting] {
      return fCurrentGlobalSearchOptions->MediaSettings(fCurrentGlobalSearchOptions->GetDefaultScreenMediaType())->GetHeaderSettings().Contains(pSetting);
    };
  };
  auto setHeader = [this](THeaderSetting pSetting) {
    return [this, pSetting](bool pOn) {
      for (TMediaType media : AllMedia()) {
        Ref<TMediaSettings> settings = fCurrentGlobalSearchOptions->MediaSettings(media);
        // Each medium's own set is fetched, changed by the one flag and put back. Writing one
        // common set to the media instead would wipe out their other header settings.
        THeaderSettings value = settings->GetHeaderSettings();
        if (pOn)
          value.Include(pSetting);
        else
          value.Exclude(pSetting);
        settings->SetHeaderSettings(value);
      }
    };
  };
  Bind(info, "ColumnHeaderCheckBox", "Add &column headers", header(THeaderSetting::ColumnHeaders), setHeader(THeaderSetting::ColumnHeaders));
  Bind(info, "SummaryInformationCheckBox", "Add &summary information", header(THeaderSetting::SummaryInformation),
       setHeader(THeaderSetting::SummaryInformation));
  // The text medium stands for the others when the box is read. A click writes to the media except
  // cmScreen, whose setting for units is left alone.
  Bind(
      info, "IncludeUnitsCheckBox", "I&nclude units in export",
      [this] { return fCurrentGlobalSearchOptions->MediaSettings(TMediaType::cmText)->GetIncludeUnits(); },
      [this](bool pOn) {
        for (TMediaType media : AllMedia())
          if (media != TMediaType::cmScreen) fCurrentGlobalSearchOptions->MediaSettings(media)->SetIncludeUnits(pOn);
      });
  QGroupBox* excel = Group(body, "ExcelGroupBox", "Excel");
  Bind(excel, "ExpandableReportCheckBox", "Expandable/&collapsible report",
       [this] { return fCurrentGlobalSearchOptions->MediaSettings(TMediaType::cmExcel)->GetExpandableReport(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->MediaSettings(TMediaType::cmExcel)->SetExpandableReport(pOn); });
  QGroupBox* paths = Group(body, "ExportPathListGroupBox", "Export path list");
  ExpertOnly(paths);
  Bind(paths, "ExportDuplicatesWithGroupsCheckBox", "Include duplicate groups",
       [this] { return fCurrentGlobalSearchOptions->GetSaveDuplicatesWithGroups(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetSaveDuplicatesWithGroups(pOn); });
  EndPage(body);
}

void TSearchOptionsForm::BuildEmailPage() {
  QWidget* body = AddPage("EmailTabSheet", T("Email"), gGeneral);
  fEmail = new TEmailFrame(body);
  fEmail->setObjectName("EmailFrame");
  body->layout()->addWidget(fEmail);
  NotSimple(fEmail);
  // Both option classes are converted to their common base, so the frame reads either through the
  // same call. The product copy comes first; the search copy is used when there is none.
  fReaders.push_back([this] {
    TKIVVedoZaredGlobalOptions& mail = fCurrentGlobalOptions ? static_cast<TKIVVedoZaredGlobalOptions&>(*fCurrentGlobalOptions)
                                                             : *fCurrentGlobalSearchOptions;
    fEmail->ReadOptions(mail);
  });
  QGroupBox* mailBody = Group(body, "EmailBodyGroupBox", "Email body");
  // The stored flag is true for the second button: GetUseSimpleMailBody set means that the report
  // is attached.
  BindChoice(mailBody, "ShowReportsInMailBodyRadioButton", "Include results in mail &body", "AttachReportsRadioButton",
             "Attac&h a report with the results", [this] { return fCurrentGlobalSearchOptions->GetUseSimpleMailBody(); },
             [this](bool pAttach) { fCurrentGlobalSearchOptions->SetUseSimpleMailBody(pAttach); });
  QGroupBox* lists = Group(body, "EmailExportedListsGroupBox", "Exported lists");
  BindChoice(lists, "EmailExportActiveListOnlyRadioButton", "A&ctive list", "EmailExportAllListsRadioButton", "All l&ists",
             [this] { return fCurrentGlobalSearchOptions->GetEmailExportAllLists(); },
             [this](bool pAll) { fCurrentGlobalSearchOptions->SetEmailExportAllLists(pAll); });
  QGroupBox* items = Group(body, "EmailExportedElementsGroupBox", "Exported elements");
  // The option says "checked only" while BindChoice expects true for the second button, "all
  // items". Hence the negation in both functions; changing just one would flip the choice each
  // time the dialog is opened and saved.
  BindChoice(items, "EmailExportCheckedItemsOnlyRadioButton", "Chec&ked items only", "EmailExportAllItemsInListRadioButton",
             "All ite&ms in the list", [this] { return !fCurrentGlobalSearchOptions->GetEmailCheckedItemsOnly(); },
             [this](bool pAll) { fCurrentGlobalSearchOptions->SetEmailCheckedItemsOnly(!pAll); });
  EndPage(body);
}

// Moves the mail frame's values into the copies, not into the live options. Save must therefore
// call it before it compares and assigns the copies.
void TSearchOptionsForm::StoreMail() {
  // Settings the frame cannot take stop nothing else; the mail export says what is missing.
  std::string ignored;
  fEmail->TryApplySettings(ignored);
  // The product copy takes the full mail settings whenever it exists. What goes into the search
  // copy depends on the main options: without them it gets the full settings as well, with them
  // just the transport type.
  if (fCurrentGlobalOptions) fEmail->WriteOptions(*fCurrentGlobalOptions);
  // Without product options the window keeps the mail settings itself; with them it reads theirs.
  if (!TGlobalSearchOptions::GetMainOptions())
    fEmail->WriteOptions(*fCurrentGlobalSearchOptions);
  else
    fCurrentGlobalSearchOptions->SetEmailTransportType(fEmail->GetUseSmtp() ? TEmailTransportType::ettSmtp : TEmailTransportType::ettMapi);
}

void TSearchOptionsForm::BuildFileGroupsPage() {
  QWidget* body = AddPage("GroupsTabSheet", T("File Groups"), gPersonalize);
  fFileGroups = new TFileGroupsEditFrame(body);
  fFileGroups->setObjectName("FileGroupsEditFrame");
  fFileGroups->ConfirmDelete = false;
  fFileGroups->SetButtonWidth(145);
  // The cast gives access to the stretch argument, which QLayout's addWidget lacks. With a stretch
  // of 1 the editor takes the free height of the page.
  static_cast<QVBoxLayout*>(body->layout())->addWidget(fFileGroups, 1);
  // The frame is filled from the product copy, and edits remain in the frame. Save compares the
  // two and copies the groups back if they differ.
  fReaders.push_back([this] {
    if (fCurrentGlobalOptions) fFileGroups->Assign(fCurrentGlobalOptions->GetFileTypes());
  });
}

// The start choice has no flag of its own: an empty path means that the last settings are loaded,
// a path means that the saved file is. The handlers and the reader of these controls depend on
// that rule.
void TSearchOptionsForm::BuildApplicationPage() {
  QWidget* body = AddPage("StartTabSheet", T("Application"), gOther);
  QGroupBox* root = Group(body, "StartAsRootGroupBox", "Start as root");
  Bind(root, "AlwaysStartAsAdministratorCheckBox", "Al&ways start this application as root",
       [this] { return fCurrentGlobalOptions && fCurrentGlobalOptions->GetAlwaysStartAsAdministrator(); },
       [this](bool pOn) {
         if (fCurrentGlobalOptions) fCurrentGlobalOptions->SetAlwaysStartAsAdministrator(pOn);
       });

  QGroupBox* start = Group(body, "ActionAtStartGroupBox", "Action at Application Start");
  Add(start, new QLabel(QT("When starting the application without a path to search, then")), "LabelApplicationStartDescription");
  auto* last = Add(start, new QRadioButton(QT("&Load the last search settings")), "LoadLastSearchSettingsRadioButton");
  last->setChecked(true);
  QHBoxLayout* savedRow = AddRow(start);
  fLoadSavedSettings = new QRadioButton(QT("Load &saved search settings:"), savedRow->parentWidget());
  fLoadSavedSettings->setObjectName("LoadSavedSettingsRadioButton");
  fSavedSettingsPath = new QLineEdit(savedRow->parentWidget());
  fSavedSettingsPath->setObjectName("SavedSearchOptionsPathEdit");
  auto* browse = new QToolButton(savedRow->parentWidget());
  browse->setObjectName("SavedSearchOptionsPathBrowseButton");
  browse->setText("...");
  // The two choices sit in different rows: one group makes them exclusive.
  auto* choices = new QButtonGroup(start);
  choices->addButton(last);
  choices->addButton(fLoadSavedSettings);
  savedRow->addWidget(fLoadSavedSettings);
  savedRow->addWidget(fSavedSettingsPath, 1);
  savedRow->addWidget(browse);
  connect(browse, &QToolButton::clicked, this, [this] {
    QString file = QFileDialog::getOpenFileName(this, QT("Load saved search settings"), fSavedSettingsPath->text(),
                                                QT("XML files") + " (*.xml);;" + QT("All files") + " (*)");
    if (file.isEmpty()) return;
    // A name without a suffix gets ".xml", so "mysearch" becomes "mysearch.xml"; a name with
    // another suffix is kept as chosen.
    if (QFileInfo(file).suffix().isEmpty()) file += ".xml";
    // Setting the text is enough: the textChanged handler selects the saved settings button and
    // stores the path.
    fSavedSettingsPath->setText(file);
  });
  // Derives the stored path from both controls. While the other button is selected it stores an
  // empty string, though the edit keeps its text, so switching back restores the path.
  auto storePath = [this] {
    if (!fCurrentGlobalOptions || fReading) return;
    fCurrentGlobalOptions->SetLoadAndRunSearchOptionsPath(fLoadSavedSettings->isChecked() ? fSavedSettingsPath->text().toStdString()
                                                                                          : std::string());
  };
  connect(fLoadSavedSettings, &QRadioButton::toggled, this, storePath);
  connect(fSavedSettingsPath, &QLineEdit::textChanged, this, [this, storePath] {
    if (fReading) return;
    // Typing a path implies the choice. If the button was off, this already stores the path
    // through toggled; if it was on, no signal comes, so storePath is called explicitly as well.
    fLoadSavedSettings->setChecked(true);
    storePath();
  });
  // Relies on fReading: otherwise setting the text would select the saved settings button even for
  // an empty path. Without a product copy the path counts as empty and the last settings are
  // selected.
  fReaders.push_back([this, last] {
    const std::string path = fCurrentGlobalOptions ? fCurrentGlobalOptions->GetLoadAndRunSearchOptionsPath() : std::string();
    fSavedSettingsPath->setText(QString::fromStdString(path));
    (path.empty() ? last : fLoadSavedSettings)->setChecked(true);
  });

  fContextMenuGroup = Group(body, "ContextMenuGroupBox", "File Manager Context Menu");
  Bind(fContextMenuGroup, "ContextMenuFileSearchCheckbox", "Show Vastmere &File Search in the file managers' context menus",
       [this] { return fCurrentGlobalOptions && fCurrentGlobalOptions->GetContextMenuEntries().Contains(TContextMenuEntry::FileSearch); },
       [this](bool pOn) {
         if (!fCurrentGlobalOptions) return;
         TContextMenuEntries entries = fCurrentGlobalOptions->GetContextMenuEntries();
         // None goes in whichever way the box was switched, so the set still has an element after
         // FileSearch is taken out.
         entries.Include(TContextMenuEntry::None);
         if (pOn)
           entries.Include(TContextMenuEntry::FileSearch);
         else
           entries.Exclude(TContextMenuEntry::FileSearch);
         fCurrentGlobalOptions->SetContextMenuEntries(entries);
       });
  // Two separate states: a restricted program does not show the group at all, a portable one shows
  // it disabled. Either the search copy's restricted mode or the product's level is enough to hide
  // it.
  fReaders.push_back([this] {
    // A restricted program keeps the menus as the administrator set them; a portable copy writes
    // nothing into the user's folders.
    const bool restricted = fCurrentGlobalSearchOptions->GetRestrictedMode() ||
                            (fCurrentGlobalOptions && fCurrentGlobalOptions->UILevelOptions()->UILevelOfSet() == TUILevel::Restricted);
    fContextMenuGroup->setVisible(!restricted);
    fContextMenuGroup->setEnabled(!TSystem::IsPortable());
  });

  QGroupBox* statistics = Group(body, "InAppStatisticsGroupBox", "Statistics");
  // The switch is the process's, not the copy's: it changes on OK or Apply only.
  fStatistics = Add(statistics, new QCheckBox(QT("&Allow the collection of anonymous usage statistics")), "InAppStatisticsCheckBox");
  fReaders.push_back([this] { fStatistics->setChecked(fCurrentGlobalOptions && fCurrentGlobalOptions->GetSendAnonymousUserStatistics()); });
  EndPage(body);
}

// Offers a box for each search the exclude filter can apply to, and below them the filter itself.
// The two built-in boxes last as long as the form; those of the custom searches are made anew on
// each read, as the searches may have changed in between.
void TSearchOptionsForm::BuildFilterPage() {
  QWidget* body = AddPage("SearchFilterTabSheet", T("Exclude Filter"), gGeneral);
  QGroupBox* targets = Group(body, "UseExcludeFilterGroupBox", "Apply global search filter to");
  fFilterTargets = AddRow(targets);
  AddFilterTarget("BasicSearchUseExcludePatternsCheckBox", T("Basic Search"), TSearchIDs::BasicSearch(), false);
  AddFilterTarget("DuplicatesUseExcludeFilterCheckBox", T("Duplicate File Search"), TSearchIDs::DuplicatesSearch(), false);
  // The stretch must come after the built-in boxes and stay the last item of the row:
  // AddFilterTarget places custom boxes relative to it.
  fFilterTargets->addStretch(1);
  fReaders.push_back([this] {
    // One box for each custom search the copy has now.
    std::erase_if(fFilterTargetBoxes, [](const TFilterTarget& pTarget) {
      // Deleting the box also takes it out of the layout and ends its connection. The return value
      // comes from the entry, which is still there, and not from the deleted box.
      if (pTarget.Custom) delete pTarget.Box;
      return pTarget.Custom;
    });
    // An entry without an options object still gets a box, with an empty caption. The boxes must
    // all exist before the loop below sets their checks.
    for (const auto& [id, search] : fCurrentFileSearchOptions->GetCustomSearchOptionsList()->Entries())
      AddFilterTarget("", search ? search->GetTitle() : std::string(), id, true);
    const TPresenterIDs& ids = fCurrentFileSearchOptions->GetUseExcludeFilterIDs();
    for (const TFilterTarget& target : fFilterTargetBoxes)
      target.Box->setChecked(std::find(ids.begin(), ids.end(), target.ID) != ids.end());
  });
  fExcludeBuilder = new TExpressionBuilder(body);
  fExcludeBuilder->setObjectName("GlobalExcludeExpressionBuilder");
  fExcludeBuilder->SetCaption(T("Exclude the following files"));
  fExcludeBuilder->SetAvailableExpressions(TAvailableExpressions::All);
  body->layout()->addWidget(fExcludeBuilder);
  // Fills the builder from the file search copy. Edits to the expression stay in the builder until
  // Save fetches its tree.
  fReaders.push_back([this] { fExcludeBuilder->SetExpressionTree(fCurrentFileSearchOptions->GetGlobalExcludeExpressions()); });
}

// Adds one box to the row and remembers it with its ID, so that the reader can check it and remove
// it if it is custom. With two built-in boxes and the stretch the row holds 3 items: the first
// custom box goes to index 2, the next, now with 4 items, to index 3.
void TSearchOptionsForm::AddFilterTarget(const char* pName, const std::string& pCaption, const TGUID& pID, bool pCustom) {
  auto* box = new QCheckBox(QString::fromStdString(pCaption), fFilterTargets->parentWidget());
  // Custom searches pass an empty name, and their boxes get no object name.
  if (*pName) box->setObjectName(pName);
  // Custom searches come after the two built-in ones, before the stretch.
  fFilterTargets->insertWidget(pCustom ? fFilterTargets->count() - 1 : fFilterTargets->count(), box);
  fFilterTargetBoxes.push_back({box, pID, pCustom});
  connect(box, &QCheckBox::toggled, this, [this, pID](bool pOn) {
    if (!fCurrentFileSearchOptions || fReading) return;
    TPresenterIDs ids = fCurrentFileSearchOptions->GetUseExcludeFilterIDs();
    // The ID is removed in both cases and added again only when the box is on. The list so cannot
    // gain the same ID twice, and the IDs of other searches are kept.
    std::erase(ids, pID);
    if (pOn) ids.push_back(pID);
    fCurrentFileSearchOptions->SetUseExcludeFilterIDs(ids);
  });
}

void TSearchOptionsForm::BuildViewPage() {
  QWidget* body = AddPage("ViewTabSheet", T("View"), gPersonalize);
  fApplicationMode = Group(body, "ApplicationModeGroupBox", "Application mode");
  fNormalMode = Add(fApplicationMode, new QRadioButton(QT("&Normal")), "RadioButtonNormalMode");
  fSimpleMode = Add(fApplicationMode, new QRadioButton(QT("&Simple")), "RadioButtonSimpleMode");
  fExpertMode = Add(fApplicationMode, new QRadioButton(QT("&Expert")), "RadioButtonExpertMode");
  fNormalMode->setChecked(true);
  // The mode buttons use clicked, which setChecked does not emit. Selecting the level's button in
  // ReadOptions therefore leaves the option set alone; only the user's click replaces it.
  connect(fSimpleMode, &QRadioButton::clicked, this, [this] { ApplicationModeClicked(TUILevel::Simple); });
  connect(fNormalMode, &QRadioButton::clicked, this, [this] { ApplicationModeClicked(TUILevel::Normal); });
  connect(fExpertMode, &QRadioButton::clicked, this, [this] { ApplicationModeClicked(TUILevel::Expert); });

  QGroupBox* appearance = Group(body, "AppearanceGroupBox", "Appearance");
  auto* light = Add(appearance, new QRadioButton(QT("Use &light theme")), "LightThemeRadioButton");
  auto* dark = Add(appearance, new QRadioButton(QT("Use &dark theme")), "DarkThemeRadioButton");
  auto* automatic = Add(appearance, new QRadioButton(QT("Detect &automatically")), "AutoThemeRadioButton");
  automatic->setChecked(true);
  // Without a product copy, or with a style not listed here, the selected button stays as it is.
  fReaders.push_back([this, light, dark, automatic] {
    if (!fCurrentGlobalOptions) return;
    switch (fCurrentGlobalOptions->GetUIStyle()) {
    case TUIStyle::Light: light->setChecked(true); break;
    case TUIStyle::Dark: dark->setChecked(true); break;
    case TUIStyle::Auto: automatic->setChecked(true); break;
    default: break;
    }
  });
  for (auto [button, style] : {std::pair{light, TUIStyle::Light}, std::pair{dark, TUIStyle::Dark}, std::pair{automatic, TUIStyle::Auto}})
    connect(button, &QRadioButton::toggled, this, [this, style = style](bool pOn) {
      // A change of theme toggles two buttons, one off and one on. Only the one switched on stores
      // its style.
      if (pOn && fCurrentGlobalOptions && !fReading) fCurrentGlobalOptions->SetUIStyle(style);
    });

  QGroupBox* language = Group(body, "LanguageGroupBox", "Language");
  fLanguage = Add(language, new QComboBox, "UILanguageComboBox");
  fLanguage->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The language ID is kept as the entry's data and the native name is only for display, with its
  // first letter raised: "deutsch" is shown as "Deutsch". The test for an empty name protects the
  // access to its first character.
  for (const std::string& id : TLocalization::GetAvailableLanguages()) {
    QString name = QString::fromStdString(TLocalization::GetNativeName(id));
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    fLanguage->addItem(name, QString::fromStdString(id));
  }
  // findData gives -1 for a language that is not in the list; the first entry is selected then. No
  // handler is connected to this box: Save reads the selection.
  fReaders.push_back([this] {
    fLanguage->setCurrentIndex(std::max(0, fLanguage->findData(QString::fromStdString(TLocalization::GetCurrentLanguage()))));
  });

  QGroupBox* notifications = AddGroup(body, "NotificationsGroupBox", "Notifications");
  notifications->setTitle(QString::fromStdString(T("Notifications")));
  Bind(notifications, "SearchCompleteNotificationCheckbox", "&Notify, when the search has finished",
       [this] { return fCurrentGlobalSearchOptions->GetEnableNotifications(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetEnableNotifications(pOn); });
  QGroupBox* files = Group(body, "FileAndFolderOptionsGroupBox", "File and Folder Options");
  NotSimple(files);
  Bind(files, "DetermineIconsOnFileExtCheckbox", "Determine &icons based on file extension only (faster)",
       [this] { return fCurrentGlobalSearchOptions->GetDetermineIconsOnFileExt(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetDetermineIconsOnFileExt(pOn); });
  Bind(files, "CompressedCheckBox", "Show compressed files and folders in &blue",
       [this] { return fCurrentGlobalOptions ? fCurrentGlobalOptions->GetColorForCompressed() : false; },
       [this](bool pOn) {
         if (fCurrentGlobalOptions) fCurrentGlobalOptions->SetColorForCompressed(pOn);
       });
  Bind(files, "CheckResultsByDefaultCheckBox", "C&heck results by default",
       [this] { return fCurrentGlobalSearchOptions->GetAutoCheckResults(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetAutoCheckResults(pOn); });
  // Unchecked stores truncated labels, also over a content preview.
  Bind(files, "ShowLongTooltipsCheckBox", "Show long tooltips",
       [this] { return fCurrentGlobalSearchOptions->GetTooltipStyle() == TTooltipStlye::LongText; },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetTooltipStyle(pOn ? TTooltipStlye::LongText : TTooltipStlye::TruncatedLabels); });
  Bind(files, "ExpandableFoldersCheckBox", "Make folders &expandable", [this] { return fCurrentGlobalSearchOptions->GetViewExpandable(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetViewExpandable(pOn); });
  // The box knows two states: a highlighting mode other than hlDefault is shown as unchecked. A
  // click stores either hlDefault or hlNone.
  Bind(files, "HighlightSearchResultsCheckbox", "&Highlight search terms in results",
       [this] { return fCurrentGlobalSearchOptions->GetHighLightingMode() == THighlight::hlDefault; },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetHighLightingMode(pOn ? THighlight::hlDefault : THighlight::hlNone); });
  Bind(files, "AutoAddColumnsFromSearchFilterCheckBox", "Automatically add columns from search filter",
       [this] { return fCurrentGlobalSearchOptions->GetAutoAddColumnsFromSearchFilter(); },
       [this](bool pOn) { fCurrentGlobalSearchOptions->SetAutoAddColumnsFromSearchFilter(pOn); });

  QGroupBox* dates = Group(body, "DateFormatGroupBox", "Date/Time Format");
  NotSimple(dates);
  auto* dateFormat = Add(dates, new TDateFormatComboBox, "DateFormatComboBox");
  dateFormat->SetAvailableDateFormats({TDateFormat::dfDate, TDateFormat::dfDateTimeShort, TDateFormat::dfDateTimeLong, TDateFormat::dfDateTimeISO});
  // The format is set while fReading is on, so the index change it causes does not reach the copy
  // through the handler below.
  fReaders.push_back([this, dateFormat] { dateFormat->SetCurrentDateFormat(fCurrentGlobalSearchOptions->GetDateTimeFormat()); });
  connect(dateFormat, &QComboBox::currentIndexChanged, this, [this, dateFormat] {
    if (fCurrentGlobalSearchOptions && !fReading) fCurrentGlobalSearchOptions->SetDateTimeFormat(dateFormat->GetCurrentDateFormat());
  });

  QGroupBox* users = Group(body, "UsernamesFormatGroupBox", "Usernames Format");
  NotSimple(users);
  auto* usernames = Add(users, new QComboBox, "UsernameFormatComboBox");
  // The index is cast to TUsernameFormat and back, so these entries must keep the order of that
  // type's values.
  usernames->addItems({"USERNAME", "DOMAIN\\USERNAME", "FIRSTNAME LASTNAME", "USERNAME (FIRSTNAME LASTNAME)"});
  usernames->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  fReaders.push_back([this, usernames] {
    if (fCurrentGlobalOptions) usernames->setCurrentIndex(static_cast<int>(fCurrentGlobalOptions->GetUsernameFormat()));
  });
  connect(usernames, &QComboBox::currentIndexChanged, this, [this](int pIndex) {
    if (fCurrentGlobalOptions && !fReading && pIndex >= 0) fCurrentGlobalOptions->SetUsernameFormat(static_cast<TUsernameFormat>(pIndex));
  });
  EndPage(body);
}

// Replaces the option set in the product copy by the one for the chosen level and shows the effect
// on the pages at once. The live options follow in Save; after Cancel the next ReadOptions brings
// back the visibility of the stored level. Without a product copy a click changes no level.
void TSearchOptionsForm::ApplicationModeClicked(TUILevel pLevel) {
  if (!fCurrentGlobalOptions || fReading) return;
  fCurrentGlobalOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(pLevel));
  ApplyLevelVisibility(pLevel);
}

// Shows or hides the registered controls and three navigation pages for a level. At Simple both
// lists are hidden, at Normal the expert list alone, at Expert and Custom neither. It changes no
// options, so ReadOptions can call it as well.
void TSearchOptionsForm::ApplyLevelVisibility(TUILevel pLevel) {
  const bool simple = pLevel == TUILevel::Restricted || pLevel == TUILevel::Simple;
  // A custom set shows the expert button and so what experts see.
  const bool expert = pLevel == TUILevel::Expert || pLevel == TUILevel::Custom;
  for (QWidget* control : fNotSimple) control->setVisible(!simple);
  for (QWidget* control : fExpertOnly) control->setVisible(expert);
  TNavigationItems& items = ListViewNavigation()->MenuItems();
  for (int page : {pFileGroups, pTemplates, pApplication})
    if (TNavigationItem* item = items.GetItem(page)) item->SetVisible(!simple);
  // The items' visibility was changed in the navigation's data; the update comes after the loop so
  // that the view follows once for the three pages.
  ListViewNavigation()->Update();
}

// The list works on the template objects of the file search copy, while order and deletions exist
// only in its nodes until Save. New templates are not made here, so the add button is hidden.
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
  // The column is added only if the control does not bring one; a second one would show each title
  // twice, as the text function ignores the column.
  if (list->ColumnCount() == 0) list->AddColumn(T("Name"), 600);
  // The title is fetched from the template whenever the list asks for it, so a rename needs no
  // change to the node. A node without data or with an empty Ref gives an empty text.
  list->OnGetText = [list](PVirtualNode pNode, int) {
    Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(pNode);
    return item && *item ? (*item)->GetTitle() : std::string();
  };
  list->OnGetHint = [list](PVirtualNode pNode, int) {
    Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(pNode);
    return item && *item ? TemplateHint(**item) : std::string();
  };
  fTemplates->OnButtonDeleteClicked = [this](QObject*) { DeleteSelectedTemplates(); };
  body->layout()->addWidget(fTemplates);

  fTemplatesMenu = new QMenu(this);
  auto action = [this](const char* pName, const char* pCaption, std::function<void()> pRun, bool pNeedsSelection) {
    QAction* a = fTemplatesMenu->addAction(QString::fromStdString(T(pCaption)));
    a->setObjectName(pName);
    connect(a, &QAction::triggered, this, std::move(pRun));
    // The selection is checked each time the menu opens, because it can change without the menu
    // knowing. The action itself is the connection's context, so the connection ends with it.
    if (pNeedsSelection)
      connect(fTemplatesMenu, &QMenu::aboutToShow, a, [this, a] { a->setEnabled(!fTemplates->ListView()->GetSelectedNodes().empty()); });
    return a;
  };
  action("DeleteTemplateAction", "&Delete selected template(s)", [this] { DeleteSelectedTemplates(); }, true);
  action("RenameTemplateAction", "Rename selected template", [this] { RenameSelectedTemplate(); }, true);
  fTemplatesMenu->addSeparator();
  // Moving goes through the buttons, so menu and button run the same code. A click on a disabled
  // button does nothing, which keeps the list's own limits in force here too.
  action("MoveTemplateUpAction", "Move selected template(s) &up", [this] { fTemplates->MoveUpButton()->click(); }, true);
  action("MoveTemplateDownAction", "Move selected template(s) &down", [this] { fTemplates->MoveDownButton()->click(); }, true);
  fTemplatesMenu->addSeparator();
  action("ResetTemplatesAction", "&Reset to default", [this] { ResetTemplates(); }, false);
  fTemplates->SetPopupMenu(fTemplatesMenu);
}

// Gives the dialog objects of its own to edit, filled from the live options as they are now. The
// product copy is made only if there are product options; otherwise it stays null and the controls
// that depend on it store nothing.
void TSearchOptionsForm::CreateCopies() {
  Ref<TGlobalSearchOptions> search = GlobalSearchOptions();
  fCurrentGlobalSearchOptions = Make<TGlobalSearchOptions>(nullptr, search->GetXMLFileName(), false);
  fCurrentGlobalSearchOptions->Assign(search.Get());
  fCurrentFileSearchOptions = Make<TFileSearchOptions>();
  fCurrentFileSearchOptions->Assign(TFileSearchOptions::Instance().Get());
  if (Ref<TGlobalOptions> product = GlobalProductOptions()) {
    fCurrentGlobalOptions = Make<TGlobalOptions>(product.Get());
    // The copy is dropped on Cancel as well, so it must not save itself when it is destroyed.
    fCurrentGlobalOptions->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
}

// Fills the controls from the copies, so CreateCopies has to run first. The readers run in the
// order the pages registered them. The thread settings and the level come after them, as neither
// is handled by a reader.
void TSearchOptionsForm::ReadOptions() {
  fReading = true;
  try {
    for (const auto& read : fReaders) read();
    ReadThreadSettings(fCurrentGlobalSearchOptions->GetInheritThreadOptions());
    // The level's button; reading leaves the level's option set as it is.
    const TUILevel level = fCurrentGlobalOptions ? fCurrentGlobalOptions->UILevelOptions()->UILevelOfSet() : TUILevel::Normal;
    switch (level) {
    case TUILevel::Restricted:
    case TUILevel::Simple: fSimpleMode->setChecked(true); break;
    case TUILevel::Normal: fNormalMode->setChecked(true); break;
    // Expert and Custom both end here, in line with ApplyLevelVisibility, which shows the same
    // controls for the two.
    default: fExpertMode->setChecked(true);
    }
    // Restricted, the user chooses no other mode.
    fApplicationMode->setVisible(level != TUILevel::Restricted && !fCurrentGlobalSearchOptions->GetRestrictedMode());
    ApplyLevelVisibility(level);
  } catch (...) {
    // The flag must be cleared on an error too; left set, the handlers would ignore the user's
    // later edits.
    fReading = false;
    throw;
  }
  fReading = false;
  FillTemplates();
}

void TSearchOptionsForm::FillTemplates() {
  TVirtualStringTreeEx* list = fTemplates->ListView();
  // The nodes are given addresses of elements in fTemplateItems. The list has to be emptied before
  // the vector is replaced, and the vector must not grow or shrink while nodes exist.
  list->Clear();
  fTemplateItems = fCurrentFileSearchOptions->GetTemplates()->Items();
  for (Ref<IFileMatchOptions>& item : fTemplateItems) list->AddChild(nullptr, &item);
  // Whole titles: the one column takes the widest of them.
  if (list->ColumnCount() > 0) list->AutoFitColumn(0);
  fTemplates->UpdateButtons();
}

// Reads the nodes and not the options, so the titles come in the order shown, with deletions and
// moves that are not saved yet.
std::vector<std::string> TSearchOptionsForm::TemplateTitles() const {
  std::vector<std::string> titles;
  TVirtualStringTreeEx* list = fTemplates->ListView();
  for (PVirtualNode node : list->RootNode()->Children)
    if (Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(node)) titles.push_back((*item)->GetTitle());
  return titles;
}

// Removes just the nodes. The templates stay in the copy until Save rebuilds its collection from
// the nodes left in the list, so Cancel needs no undo.
void TSearchOptionsForm::DeleteSelectedTemplates() {
  TVirtualStringTreeEx* list = fTemplates->ListView();
  for (PVirtualNode node : list->GetSelectedNodes()) list->DeleteNode(node);
  fTemplates->UpdateButtons();
}

// Renames the first of the selected templates, even if several are selected. The query starts with
// the present title and returns the new one in the same variable; if it is not confirmed, nothing
// changes.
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
  // The list asks for titles when it paints, so a repaint shows the new name. The viewport is
  // updated as well because a scroll area draws its content there.
  list->update();
  list->viewport()->update();
}

// Changes the copy's collection at once, unlike deleting, and refills the list because its nodes
// still stand for the old templates. The live options are not touched before Save.
void TSearchOptionsForm::ResetTemplates() {
  fCurrentFileSearchOptions->GetTemplates()->Clear();
  fCurrentFileSearchOptions->CreateDefaultTemplates();
  FillTemplates();
}

// Surrounds the base class's dialog with the life of the copies: they are made and read before it
// opens and released after it, also when it throws. A form can so be shown repeatedly and starts
// from the live options each time.
int TSearchOptionsForm::ShowModalAt(int pPageIndex) {
  // Cleared before each showing, so an answer from an earlier one does not start a search.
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
  // Comes after the list is cleared, since the nodes were given addresses of these elements.
  fTemplateItems.clear();
  fCurrentGlobalSearchOptions = nullptr;
  fCurrentFileSearchOptions = nullptr;
  fCurrentGlobalOptions = nullptr;
  return result;
}

// Works in three steps: it gathers what the controls hold into the copies, compares the copies
// with the live options, then assigns and writes them. The order counts: the comparison needs
// finished copies and live options that are still old. The copies stay in place afterwards, so the
// dialog can remain open and save again.
void TSearchOptionsForm::Save() {
  // Without copies the dialog is not being shown and there is nothing to save.
  if (!fCurrentGlobalSearchOptions) return;
  TFileSearchOptions& files = *fCurrentFileSearchOptions;
  files.SetGlobalExcludeExpressions(fExcludeBuilder->GetExpressionTree());
  if (fCurrentGlobalOptions) {
    Ref<IFileTypeGroups> groups = fCurrentGlobalOptions->GetFileTypes();
    // Views read the groups from other threads: the list is rebuilt only when it changed.
    if (groups && fFileGroups->FileTypeGroups() && !TFileTypeGroups::SameContent(groups, fFileGroups->FileTypeGroups()))
      groups->Assign(fFileGroups->FileTypeGroups());
  }
  // One search at a time runs only one configuration.
  if (!fCurrentGlobalSearchOptions->GetAllowMultipleSearches()) {
    // The first active search is kept: from duplicates and basic search in that order, duplicates
    // remains. An empty list becomes the basic search, so one configuration is active in either
    // case.
    const TPresenterIDs active = files.GetActiveSearchIDs();
    files.SetActiveSearchIDs(active.empty() ? TPresenterIDs{TSearchIDs::BasicSearch()} : TPresenterIDs{active.front()});
  }
  fAzure->ApplyFrameToOptions(*fCurrentGlobalSearchOptions);
  // The templates in the list's order, as copies.
  std::vector<Ref<IFileMatchOptions>> ordered;
  TVirtualStringTreeEx* list = fTemplates->ListView();
  for (PVirtualNode node : list->RootNode()->Children)
    if (Ref<IFileMatchOptions>* item = list->GetNodeData<Ref<IFileMatchOptions>>(node)) {
      // The objects are copied before the collection is cleared, while the nodes still give access
      // to them.
      Ref<TVMPFileMatchOptions> copy = Make<TVMPFileMatchOptions>();
      copy->Assign(*item);
      ordered.emplace_back(copy.Get());
    }
  files.GetTemplates()->Clear();
  for (const Ref<IFileMatchOptions>& item : ordered) files.GetTemplates()->Add(item);
  // The nodes still stand for the templates from before; this ties the list to the new copies, so
  // that renaming after Apply reaches the objects the options now hold.
  FillTemplates();
  StoreMail();

  Ref<TGlobalSearchOptions> search = GlobalSearchOptions();
  Ref<TGlobalOptions> product = GlobalProductOptions();
  Ref<TFileSearchOptions> fileSearch = TFileSearchOptions::Instance();
  // Has to be worked out before the first Assign: once the live options equal the copies, no
  // difference could be found. No search run so far means no results to refresh, and the
  // comparisons are skipped.
  const bool rerunNeeded =
      fCheckIfSearchWasExecuted && fCheckIfSearchWasExecuted() &&
      (fileSearch->IsRescanRequired(files) || search->IsRescanRequired(*fCurrentGlobalSearchOptions) ||
       (product && fCurrentGlobalOptions && product->IsRescanRequired(*fCurrentGlobalOptions)));
  // What was chosen is kept before anything is asked.
  if (product && fCurrentGlobalOptions) {
    // The box has not written into the copy, so its state is set on the product options here, and
    // only if it differs.
    if (product->GetSendAnonymousUserStatistics() != fStatistics->isChecked()) product->SetSendAnonymousUserStatistics(fStatistics->isChecked());
    // Kept from before the Assign, which replaces the product's entries; the comparison below
    // needs the old choice.
    const TContextMenuEntries menus = product->GetContextMenuEntries();
    product->Assign(fCurrentGlobalOptions.Get());
    // The file managers' menus change only with a changed choice.
    if (TGlobalOptions::ChosenContextMenuEntries(fCurrentGlobalOptions->GetContextMenuEntries()) !=
        TGlobalOptions::ChosenContextMenuEntries(menus))
      product->ApplyContextMenuEntriesToRegistry(fCurrentGlobalOptions->GetContextMenuEntries(), true);
    product->WriteOptionsIfIntended();
  }
  // The language switches at once; the options keep it for the next start.
  const std::string language = fLanguage->currentData().toString().toStdString();
  // An empty ID means that no language is selected and counts as no change.
  const bool languageChanged = !language.empty() && language != TLocalization::GetCurrentLanguage();
  if (languageChanged && product) {
    // With product options the language is set through them and they are written a second time,
    // since the write above came before this change. Without them it is switched directly in the
    // localization.
    product->SetLanguage(language);
    product->WriteOptionsIfIntended();
  } else if (languageChanged) {
    TLocalization::SetCurrentLanguage(language);
  }
  // The search and file search options are assigned and written before a message is shown, so what
  // the user answers there cannot hold back the changes.
  search->Assign(fCurrentGlobalSearchOptions.Get());
  search->WriteOptionsIfIntended();
  fileSearch->Assign(fCurrentFileSearchOptions.Get());
  fileSearch->WriteOptions();
  if (languageChanged) {
    TTaskDialogProperties changed = TTaskDialogProperties::Information(
        "Language changed", "The language has been changed. Please note that some elements of the application may only adjust "
                            "after the next start.");
    TDialog::ShowTaskDialog(changed);
  }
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
    // The answer decides only about the new search. Closing the question in another way than by
    // the first button leaves the flag false, and the changes remain applied.
    fRunSearchAgain = TDialog::ShowTaskDialog(dialog) == again;
  }
}

// The form is created on the first request and then reused. It takes the callback at that moment,
// so the callback must be set before; a later change would not reach a form that exists.
Ref<IOptionsUI> TSearchOptionsDialogProvider::GetOptionsUI() {
  if (!fForm) fForm = Ref<TSearchOptionsForm>(new TSearchOptionsForm(fCheckIfSearchWasExecuted));
  return Ref<IOptionsUI>(fForm.Get());
}

// GetOptionsUI is called for its effect: it makes sure that fForm exists before it is used. The
// dialog's result is not passed on.
void TSearchOptionsDialogProvider::ShowEmailPage() {
  GetOptionsUI();
  fForm->ShowModalAt(TSearchOptionsForm::pEmail);
}

} // namespace kiv
