/*
 * Builds the ribbon above the search window's content and keeps it in step with that window. A
 * table of command names and numbers, hidden caption actions and two callbacks are put in place
 * first, then the layout is loaded from a Qt resource. From then on an event filter on the window
 * queues updates, which bind the ribbon again when the number of named actions has changed. Search
 * type and interface level each own a pair of bits in the ribbon's application modes, and a change
 * of one leaves the other's bits alone. Without a loaded layout these later steps leave the ribbon
 * untouched.
 */
#include "search/window/Search.Window.Ribbon.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Localization.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "options/Search.Options.h"
#include "options/Search.Options.Window.h"
#include "search/window/Search.Window.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace kiv {

// The numbers given here are repeated as bare numbers further down, in the action, key tip and
// context group lists, so a number changed here must be changed there too. For example 247 is
// LockFilesInFolderAction in this table, and the list of renamed actions refers to it only as 247.
// The entries are not strictly in numeric order (258 follows 266), so look for a free number in
// the whole table and not just at its end.
TRibbonMarkupElementList& SearchRibbonMarkup() {
  // The lambda runs on the first call only, and the language makes that initialization happen once
  // even with concurrent callers. The entries inside are static as well, so the pairs and their
  // strings stay valid after the lambda has returned. Nothing here deletes the list, and
  // references to it hold until the program ends.
  static TRibbonMarkupElementList* table = [] {
    // The identifiers that are missing are used by no command.
    // Packed by hand, many entries a line; clang-format would give each a line of its own.
    // clang-format off
    static const std::pair<const char*, int> elements[] = {
        {"ExitAction", 2}, {"HomeTab", 3}, {"GrpSearch", 4}, {"StartSearchAction", 5},
        {"StopSearchAction", 6}, {"GrpSelection", 7}, {"ShellCutAction", 8}, {"ShellCopyAction", 9},
        {"SelectAllAction", 10}, {"InvertSelectionAction", 11}, {"GrpListActions", 12}, {"VirtualStringTreeCheckAllAction", 13},
        {"VirtualStringTreeUncheckAllAction", 14}, {"CheckAllMatchingAction", 15}, {"UncheckAllMatchingAction", 16}, {"SaveResultsAction", 17},
        {"ExportSaveAsExcelAction", 18}, {"ExportSaveAsTextAction", 19}, {"ViewTab", 20}, {"CmdMoveMore", 21},
        {"MoveCheckedAction", 22}, {"DeleteCheckedFilesAction", 23}, {"GrpFileOperations", 24}, {"GrpExtras", 25},
        {"ScheduleCurrentSearchOptionsAction", 26}, {"ArchiveCheckedFilesAction", 27}, {"RunAsAdminAction", 28}, {"GrpColumns", 29},
        {"CmdConfigureColumns", 30}, {"GrpUnit", 31}, {"UnitMixedAction", 32}, {"UnitBytesAction", 33},
        {"UnitKBAction", 34}, {"UnitMBAction", 35}, {"UnitGBAction", 36}, {"UnitTBAction", 37},
        {"CmdDecimals", 38}, {"Decimals0Action", 39}, {"Decimals1Action", 40}, {"Decimals2Action", 41},
        {"DecimalsAction", 42}, {"NameColumnAction", 43}, {"FullPathColumnAction", 44}, {"SizeColumnAction", 45},
        {"OpticalMediaSizeColumnAction", 46}, {"CompressionColumnAction", 47}, {"InheritedPermissionsColumnAction", 48}, {"OwnPermissionsColumnAction", 49},
        {"LastSaveDateColumnAction", 50}, {"FullUserNameColumnAction", 51}, {"LinkTargetColumnAction", 52}, {"ADSColumnAction", 53},
        {"DescriptionColumnAction", 54}, {"PathColumnAction", 55}, {"AllocatedSpaceColumnAction", 56}, {"FileTypeColumnAction", 57},
        {"LastAccessColumnAction", 58}, {"LastChangeColumnAction", 59}, {"FileOwnerColumnAction", 60}, {"AttributesColumnAction", 61},
        {"VersionColumnAction", 62}, {"PermissionsColumnAction", 63}, {"CreationDateColumnAction", 64}, {"AuthorColumnAction", 65},
        {"HardlinksColumnAction", 66}, {"ExtensionColumnAction", 67}, {"PathLengthColumnAction", 68}, {"DirLevelColumnAction", 69},
        {"DirLevelAbsoluteColumnAction", 70}, {"MD5CheckSumColumnAction", 71}, {"SHA256ChecksumColumnAction", 72}, {"GrpDateTimeFormat", 73},
        {"SetDateTimeFormatToDateAction", 74}, {"SetDateTimeFormatToDateTimeShortAction", 75}, {"SetDateTimeFormatToDateTimeLongAction", 76}, {"EditScheduledTasksAction", 77},
        {"HeaderChecksum", 78}, {"HeaderCommon", 79}, {"GrpCompressedFiles", 80}, {"ShowLongToolTipsAction", 81},
        {"HelpTab", 82}, {"GrpHelp", 85}, {"HelpContentsAction", 86}, {"HelpFAQAction", 87},
        {"GrpVersion", 88}, {"WhatsNewAction", 89}, {"AboutAction", 90}, {"CheckForUpdateAction", 91},
        {"OpenPdfHelpAction", 93}, {"BrowseAndAddPathAction", 95}, {"ShowOptionsAction", 96}, {"LoadSearchOptionsAction", 97},
        {"SaveSearchOptionsAction", 98}, {"ResetSearchOptionsAction", 99}, {"VirtualStringTreePrintAction", 100}, {"HeaderPrint", 101},
        {"QuickPrintAction", 102}, {"PageSetupAction", 103}, {"PrintSetupAction", 104}, {"HeaderPrintSetup", 105},
        {"HeaderExport", 106}, {"CmdDateTimeFormat", 107}, {"ImportPathsAction", 108}, {"ExportPathsAction", 109},
        {"CmdPathList", 110}, {"HeaderPathList", 111}, {"ExportSaveAsHtmlAction", 112}, {"ExportSaveAsCsvAction", 113},
        {"DummyAppMenu", 114}, {"DummySplitButton", 115}, {"GrpShowOrHide", 116}, {"GrpFormatting", 117},
        {"HeaderExtended", 118}, {"HeaderDateTime", 119}, {"HeaderPermissions", 120}, {"PassToExecutableAction", 121},
        {"ToolsTab", 122}, {"GrpOptions", 123}, {"ConTabGroupDuplicates", 124}, {"ConTabDuplicateFiles", 125},
        {"DuplicatesCheckAllButNewestAction", 126}, {"DuplicatesCheckAllButOldestAction", 127}, {"DeduplicateAction", 128}, {"GrpDuplicatesOperations", 130},
        {"GrpFilter", 131}, {"RecentlyUsedFilePathsAction", 132}, {"GlobalExcludeFilterAction", 133}, {"TogglePreviewPaneAction", 134},
        {"CmdExportMore", 135}, {"CmdSelectMore", 136}, {"CmdScheduleMore", 137}, {"EmptyRecycleBinAction", 138},
        {"CmdSearchSettings", 139}, {"HeaderResetSearchSettings", 140}, {"HeaderLoadSaveSearchSettings", 141}, {"GrpExport", 142},
        {"ExportEmailAction", 143}, {"HeaderEmail", 144}, {"RemoveNonExistingAction", 145}, {"HeaderResultList", 146},
        {"CopyCheckedItemsAction", 147}, {"ShowHelpForContextAction", 148}, {"ConTabCustomSearch", 149}, {"IncludeFilesAction", 150},
        {"IncludeFoldersAction", 151}, {"UseGlobalExcludeFilterAction", 152}, {"ConTabGroupCustomSearch", 153}, {"DuplicatesComparisonMethodAction", 154},
        {"ReturnCompleteBranchesAction", 155}, {"GrpSearchFilter", 156}, {"BiggestSearchUseGlobalExcludeFilterAction", 157}, {"TemporaryAttributeCheckboxAction", 158},
        {"GrpOperations", 159}, {"NewCustomSearchAction", 160}, {"DeleteCurrentCustomSearchAction", 161}, {"RenameCurrentCustomSearchAction", 162},
        {"DuplicatesCheckAllButFirstAction", 163}, {"DuplicatesCheckAllButLastAction", 164}, {"DuplicatesCheckOnlyFirstAction", 165}, {"DuplicatesCheckOnlyLastAction", 166},
        {"DuplicatesCheckOnlyNewestAction", 167}, {"DuplicatesCheckOnlyOldestAction", 168}, {"DuplicatesUncheckFirstAction", 169}, {"DuplicatesUncheckLastAction", 170},
        {"DuplicatesUncheckNewestAction", 171}, {"DuplicatesUncheckOldestAction", 172}, {"DuplicatesEnsureUncheckedInGroupAction", 173}, {"ExportSaveAsPDFAction", 174},
        {"QuickAccessToolbar", 175}, {"CustomizeFileGroupsAction", 176}, {"GrpAdditionalColumns", 177}, {"SelectAdditionalColumnsAction", 178},
        {"GlobalExcludeFilterDropdownAction", 179}, {"GrpManageCustomSearch", 180}, {"CmdCheckAllButNewestDropDown", 181}, {"PortableAction", 182},
        {"InvertCheckstatesAction", 184}, {"GrpComparisonMethod", 185}, {"CmdOptionsMore", 195}, {"ConTabBasicSearch", 196},
        {"ConTabGroupBasicSearch", 197}, {"ManageCustomSearchesAction", 198}, {"GrpOtherOptions", 199}, {"DuplicatesIgnoreHardlinksAction", 200},
        {"DropdownActionCheck", 201}, {"DropdownActionUnCheck", 202}, {"ConTabOperations", 203}, {"CheckFilesInThisFolderAction", 204},
        {"GrpListActionsDuplicates", 205}, {"GrpOperationsDuplicates", 206}, {"UnCheckFilesInThisFolderAction", 207}, {"CheckFilesOfThisTypeAction", 208},
        {"UnCheckFilesOfThisTypeAction", 209}, {"CheckDuplicatesOfRibbonCollectionAction", 210}, {"RenameItemsAction", 211}, {"ChangeFileOwnerOfCheckedFilesAction", 212},
        {"ConTabGroupOperationsDuplicates", 213}, {"ConTabGroupOperations", 214}, {"ConTabOperationsDuplicates", 215}, {"HeaderClipboard", 216},
        {"GiveFeedbackAction", 218}, {"SetDateTimeFormatToDateTimeISOAction", 219}, {"SaveCustomTemplateAction", 220}, {"ManageTemplatesAction", 221},
        {"CmdTemplatesMore", 222}, {"GrpDuplicatesSearchMode", 223}, {"UniqueFilesModeAction", 224}, {"DuplicateFilesModeAction", 225},
        {"DuplicateFoldersModeAction", 226}, {"SortByCheckstatesAction", 227}, {"DropDownActionRemove", 228}, {"ExcludeCheckedFilesAction", 229},
        {"ExcludeUncheckedFilesAction", 230}, {"ExcludeCheckedFilesPermanentlyAction", 231}, {"GrpMenuRemove", 232}, {"GrpMenuRemoveAndExclude", 233},
        {"ExcludeSelectedFilesAction", 234}, {"ShowWizardAction", 235}, {"ExcludeMatchingAction", 236}, {"ConTabGroupOperationsDuplicatesSimple", 237},
        {"ConTabOperationsDuplicatesSimple", 238}, {"ConTabOperationsSimple", 239}, {"ConTabGroupOperationsSimple", 240}, {"CheckFilesInFolderAction", 241},
        {"UnCheckFilesInFolderAction", 242}, {"LockAllMatchingItemsAction", 243}, {"LockSelectedAction", 244}, {"UnlockAllAction", 245},
        {"DropdownActionLock", 246}, {"LockFilesInFolderAction", 247}, {"UnlockSelectedAction", 248}, {"ConTabBasicSearchSimple", 249},
        {"ConTabGroupBasicSearchSimple", 250}, {"ConTabGroupDuplicatesSimple", 251}, {"ConTabDuplicateFilesSimple", 252}, {"ConTabCustomSearchSimple", 253},
        {"ConTabGroupCustomSearchSimple", 254}, {"NoSortingAction", 255}, {"SortAscendingAction", 256}, {"SortDescendingAction", 257},
        {"SortColumnCollectionAction", 259}, {"GrpSort", 260}, {"ToggleThumbnailViewAction", 261}, {"ShowThumbnailsActionDisabled", 262},
        {"ShowThumbnailsActionSmall", 263}, {"ShowThumbnailsActionMedium", 264}, {"ShowThumbnailsActionLarge", 265}, {"ShowThumbnailsActionExtraLarge", 266},
        {"CmdFilesCopy", 258}, {"CmdFilesOperations", 267}, {"HeaderFileOperations", 268}, {"CmdFilesOperationsDeduplication", 269},
        {"CmdFilesOperationsMore", 270}
    };
    // clang-format on
    return TRibbonMarkupElementList::Create("SEARCH", elements);
  }();
  return *table;
}

// The table exists before any window asks for it.
[[maybe_unused]] static const bool gSearchRibbonMarkupCreated = (SearchRibbonMarkup(), true);

namespace {

// The leading ":/" makes QFile read from the resources built into the program, not from disk. The
// path has to match the resource's registered name, or the window comes up without a ribbon.
constexpr const char* cLayoutResource = ":/vastmere/SearchRibbon.xml";

// The captions of tabs, groups, menu headers and drop-downs: actions that are never shown
// themselves.
const std::pair<const char*, const char*> cElementCaptions[] = {
    {"HomeTab", "Home"}, {"ViewTab", "View"}, {"ToolsTab", "Tools"}, {"HelpTab", "Help"},
    {"GrpSearch", "Search"}, {"GrpSelection", "Selection"}, {"GrpListActions", "Result list"},
    {"GrpFileOperations", "File operations"}, {"GrpExport", "Export"}, {"GrpUnit", "Unit"}, {"GrpSort", "Sort"},
    {"GrpColumns", "Columns"}, {"GrpDateTimeFormat", "Date format"}, {"GrpShowOrHide", "Show or hide"},
    {"GrpOptions", "Options"}, {"GrpManageCustomSearch", "Custom searches"}, {"GrpExtras", "Extras"},
    {"GrpHelp", "Help"}, {"GrpVersion", "Version"}, {"GrpSearchFilter", "Filter"}, {"GrpOtherOptions", "Find"},
    {"GrpDuplicatesSearchMode", "Search for"}, {"GrpComparisonMethod", "Comparison"}, {"GrpFilter", "Filter"},
    {"GrpOperations", "Check and uncheck"}, {"GrpListActionsDuplicates", "Check duplicates"},
    {"GrpOperationsDuplicates", "Operations"}, {"GrpMenuRemove", "Remove from search results"},
    {"GrpMenuRemoveAndExclude", "Remove and exclude from future searches"}, {"HeaderExport", "Export"},
    {"HeaderEmail", "E-mail"}, {"HeaderPrint", "Print"}, {"HeaderPrintSetup", "Setup"}, {"HeaderPathList", "Path list"},
    {"HeaderFileOperations", "File operations"}, {"HeaderResultList", "Result list"},
    {"HeaderLoadSaveSearchSettings", "Load and save"}, {"HeaderResetSearchSettings", "Reset"},
    {"HeaderExtended", "Uncheck"}, {"CmdOptionsMore", "Options"}, {"CmdExportMore", "Export"},
    {"CmdCheckAllButNewestDropDown", "Check"}, {"CmdMoveMore", "Move"},
    {"ConTabGroupBasicSearch", "Basic search"}, {"ConTabBasicSearch", "Basic search"},
    {"ConTabGroupCustomSearch", "Custom search"}, {"ConTabCustomSearch", "Custom search"},
    {"ConTabGroupDuplicates", "Duplicate search"}, {"ConTabDuplicateFiles", "Duplicates"},
    {"ConTabGroupOperations", "Result list"}, {"ConTabOperations", "Operations"},
    {"ConTabGroupOperationsDuplicates", "Duplicate list"}, {"ConTabOperationsDuplicates", "Operations"},
    {"ConTabGroupBasicSearchSimple", "Basic search"}, {"ConTabBasicSearchSimple", "Basic search"},
    {"ConTabGroupCustomSearchSimple", "Custom search"}, {"ConTabCustomSearchSimple", "Custom search"},
    {"ConTabGroupDuplicatesSimple", "Duplicate search"}, {"ConTabDuplicateFilesSimple", "Duplicates"},
    {"ConTabGroupOperationsSimple", "Result list"}, {"ConTabOperationsSimple", "Operations"},
    {"ConTabGroupOperationsDuplicatesSimple", "Duplicate list"}, {"ConTabOperationsDuplicatesSimple", "Operations"},
    {"QuickAccessToolbar", "Quick Access Toolbar"}};

// Ribbon commands served by an action of another name.
const std::pair<int32_t, const char*> cCommandActions[] = {
    {258, "CmdFilesCopyAction"}, {267, "FileOperationsAction"}, {247, "LockFilesInThisFolderAction"},
    {173, "DuplicatesEnsureOneUncheckedAction"}, {210, "CheckDuplicatesOfSelectedFolderAction"}};

// The key tips of the drop-downs whose captions would give another letter.
const std::pair<int32_t, const char*> cCommandKeyTips[] = {{30, "N"},  {38, "D"},  {107, "A"}, {135, "E"},
                                                           {136, "L"}, {137, "U"}, {270, "O"}};

// The context tab groups of each search type, full and reduced (the layout's modes choose).
constexpr int32_t cBasicGroups[] = {197, 214, 250, 240};
// Any search that is neither basic nor duplicate uses this list. It shares the two result list
// groups, 214 (full) and 240 (reduced), with the basic search; only the search's own groups 153
// and 254 differ.
constexpr int32_t cCustomGroups[] = {153, 214, 254, 240};
// The duplicate search shares no group with the other two lists: it has its own result list
// groups, 213 (full) and 237 (reduced), beside its search groups 124 and 251.
constexpr int32_t cDuplicatesGroups[] = {124, 213, 251, 237};

// Walks up the chain of QObject parents, beginning with the object itself, so the ribbon counts as
// being inside the ribbon. With a null ribbon the answer is false for every object, and
// WindowActions then leaves nothing out.
bool InRibbon(QObject* pObject, QObject* pRibbon) {
  for (QObject* o = pObject; o; o = o->parent())
    if (o == pRibbon) return true;
  return false;
}

// The window's named actions, the ribbon's own ones left out.
std::vector<QAction*> WindowActions(QWidget* pForm, QObject* pRibbon) {
  // The search covers all levels below the window, so it also finds the caption actions, whose
  // parent is the TSearchWindowRibbon object and not the ribbon widget. Actions without an object
  // name are skipped because binding goes by name. The ribbon's own actions must stay out, or it
  // would be offered its own actions as the window's.
  std::vector<QAction*> actions;
  for (QAction* a : pForm->findChildren<QAction*>())
    if (!a->objectName().isEmpty() && !InRibbon(a, pRibbon)) actions.push_back(a);
  return actions;
}

} // namespace

// State shared by the constructor, the event filter and the queued update.
struct TSearchWindowRibbon::TPrivate {
  TSearchForm* Form = nullptr;
  // The widget is a child of the window and can be destroyed before this object. The QPointer
  // turns null in that case, which the destructor and Ribbon() rely on.
  QPointer<TKivRibbon> Ribbon;
  // The number of named window actions at the last Rebind. It starts at 0, and the caption actions
  // alone make the count larger, so the first Update with a loaded layout always binds.
  size_t BoundActionCount = 0;
  // True from the moment the event filter posts an Update until that Update starts, so at most one
  // is waiting.
  bool UpdateQueued = false;
  bool Loaded = false;
};

// The window becomes the QObject parent and so owns this object. The order of the steps matters:
// captions, table and callbacks come before LoadLayout, so that whatever the load asks for is
// there, and the event filter comes last, so that children added during construction do not queue
// an update.
TSearchWindowRibbon::TSearchWindowRibbon(TSearchForm& pForm) : QObject(&pForm), d(std::make_unique<TPrivate>()) {
  // Of() finds the object by this name, so the two strings must stay the same. Otherwise Install
  // would create a second ribbon on each call.
  setObjectName("SearchWindowRibbon");
  d->Form = &pForm;
  for (const auto& [name, caption] : cElementCaptions) {
    auto* a = new QAction(QString::fromStdString(TLocalization::Translate(caption)), this);
    // The name equals the element's name in the command table, which is how a caption reaches its
    // element: "GrpSort" is number 260 in the table and gets the text "Sort".
    a->setObjectName(name);
    a->setVisible(false);
  }
  // SetResourceName below refers to the table by its name "SEARCH", so the table has to exist by
  // then.
  SearchRibbonMarkup();
  d->Ribbon = new TKivRibbon(&pForm);
  d->Ribbon->setObjectName("SearchRibbon");
  d->Ribbon->SetResourceName("SEARCH");
  TSearchForm* form = &pForm;
  QPointer<TKivRibbon> ribbon = d->Ribbon;
  // The ribbon gets a function and not a finished list, so each time it asks it sees the actions
  // the window has at that moment, including those added after construction.
  d->Ribbon->SetActionList([form, ribbon] { return WindowActions(form, ribbon); });
  // Adjusts single commands as they are created. Command 247 is LockFilesInFolderAction in the
  // table but gets the window's action LockFilesInThisFolderAction. For a number in the list the
  // action is overwritten in any case, with null if the window has no action of that name yet.
  d->Ribbon->SetOnCommandCreate([form](TKivRibbonCommand& pCommand) {
    for (const auto& [id, name] : cCommandActions)
      if (pCommand.ID == id) pCommand.Action = form->findChild<QAction*>(name);
    // Replaces the key tip of the few listed commands, for example "N" for 30,
    // CmdConfigureColumns. Commands not in the list keep theirs.
    for (const auto& [id, tip] : cCommandKeyTips)
      if (pCommand.ID == id) pCommand.KeyTip = tip;
  });
  QFile layout(cLayoutResource);
  std::string error;
  // LoadLayout runs only if the resource could be opened. If opening fails, the error text stays
  // empty and the log line ends after the colon.
  d->Loaded = layout.open(QIODevice::ReadOnly) && d->Ribbon->LoadLayout(layout.readAll(), &error);
  if (!d->Loaded) {
    // Without its layout the window still works through its buttons, menus and keys.
    TDebug::Log("TSearchWindowRibbon: the ribbon layout cannot be loaded: " + error);
    // The widget is hidden but kept. Ribbon() returns null from here on, so callers need only that
    // one test.
    d->Ribbon->hide();
  }
  // Index 0 puts the ribbon above everything already in the window's layout. The cast gives null
  // for a missing layout or one of another kind, and then nothing is inserted.
  if (auto* box = qobject_cast<QVBoxLayout*>(pForm.layout())) box->insertWidget(0, d->Ribbon);
  // Starts in the mode for searches other than duplicates: 0x1 | 0x10000 = 0x10001. ApplyUILevel
  // then adds its bit, which gives 0x50001 at the normal level. The lowest bit is set only here
  // and survives because later changes clear just their own pair.
  d->Ribbon->SetApplicationModes(1u | cSearchRibbonOtherSearchMode);
  auto* settings = dynamic_cast<TGlobalSearchOptions*>(GlobalSearchWindowSettings());
  ApplyUILevel(settings ? settings->GetUILevel() : TUILevel::Normal);
  // Actions other units add to the window later are bound once they are there.
  pForm.installEventFilter(this);
}

// Filter first, then ribbon, so that no event reaches this object while the widget is being
// deleted. If the window has already destroyed the widget, the pointer is null and the delete does
// nothing.
TSearchWindowRibbon::~TSearchWindowRibbon() {
  if (d->Form) d->Form->removeEventFilter(this);
  // The ribbon's handlers reach into the window.
  delete d->Ribbon.data();
}

// The object is created with the window as its parent, so the caller gets a reference and must not
// delete it. Repeated calls return the same object.
TSearchWindowRibbon& TSearchWindowRibbon::Install(TSearchForm& pForm) {
  if (TSearchWindowRibbon* existing = Of(pForm)) return *existing;
  return *new TSearchWindowRibbon(pForm);
}

// Looks only among the window's direct children, by the name set in the constructor. Null until
// Install has run.
TSearchWindowRibbon* TSearchWindowRibbon::Of(TSearchForm& pForm) {
  return pForm.findChild<TSearchWindowRibbon*>("SearchWindowRibbon", Qt::FindDirectChildrenOnly);
}

// Also null once the widget itself has been destroyed. Methods of this class test this function
// before they use d->Ribbon, which still points to the hidden widget after a failed load.
TKivRibbon* TSearchWindowRibbon::Ribbon() const { return d->Loaded ? d->Ribbon.data() : nullptr; }

void TSearchWindowRibbon::ShowContextTabs(const TGUID& pSearchType) {
  if (!Ribbon()) return;
  const bool duplicates = pSearchType == TSearchIDs::DuplicatesSearch();
  const bool basic = pSearchType == TSearchIDs::BasicSearch();
  // Clears both search type bits before one is set, so the two never stand together. From 0x50001,
  // a change to the duplicate search gives 0x40001 and then 0x48001; the level bit 0x40000 is
  // kept.
  uint32_t modes = d->Ribbon->ApplicationModes() & ~(cSearchRibbonDuplicatesMode | cSearchRibbonOtherSearchMode);
  d->Ribbon->SetApplicationModes(modes | (duplicates ? cSearchRibbonDuplicatesMode : cSearchRibbonOtherSearchMode));
  auto shown = [&](int32_t pGroup) {
    // A generic lambda taking the array by reference, so that std::begin and std::end still know
    // its length.
    auto has = [pGroup](const auto& pGroups) { return std::find(std::begin(pGroups), std::end(pGroups), pGroup) != std::end(pGroups); };
    return duplicates ? has(cDuplicatesGroups) : basic ? has(cBasicGroups) : has(cCustomGroups);
  };
  // Goes through all context groups of the layout, so groups of the previous search type are
  // switched off in the same pass. Full and reduced groups of a type are both made available, and
  // the level bits decide between them: for a basic search that is 197 and 214 as well as 250 and
  // 240.
  for (int32_t group : d->Ribbon->ContextualTabGroups())
    d->Ribbon->SetContextAvailability(group, shown(group) ? TContextAvailability::caAvailable : TContextAvailability::caNotAvailable);
}

// Restricted and Simple give the reduced tabs, any other level the full ones. Only the level pair
// is replaced: 0x48001 becomes 0x88001 on a change to Simple, and the duplicate search bit 0x8000
// stays.
void TSearchWindowRibbon::ApplyUILevel(TUILevel pLevel) {
  if (!Ribbon()) return;
  const bool reduced = pLevel == TUILevel::Restricted || pLevel == TUILevel::Simple;
  const uint32_t modes = d->Ribbon->ApplicationModes() & ~(cSearchRibbonFullLevelMode | cSearchRibbonReducedLevelMode);
  d->Ribbon->SetApplicationModes(modes | (reduced ? cSearchRibbonReducedLevelMode : cSearchRibbonFullLevelMode));
}

void TSearchWindowRibbon::Update() {
  // Reset before the early returns, since otherwise one update that had nothing to do would block
  // all later ones.
  d->UpdateQueued = false;
  if (!Ribbon()) return;
  const size_t count = WindowActions(d->Form, d->Ribbon).size();
  // Rebinding is left out when the number of named actions outside the ribbon is the same as at
  // the last binding. This keeps the frequent child events cheap, as most children of a window are
  // not actions.
  if (count == d->BoundActionCount) return;
  d->BoundActionCount = count;
  d->Ribbon->Rebind();
}

// Sees the window's events before the window does. It reacts to two kinds: a show refreshes level
// and controls at once, and both a show and a new direct child queue an Update. Actions added
// deeper down send no child event to the window, so they are picked up at the next event that does
// queue one.
bool TSearchWindowRibbon::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == d->Form && pEvent->type() == QEvent::Show && Ribbon()) {
    // The level may have changed while the window was hidden.
    auto* settings = dynamic_cast<TGlobalSearchOptions*>(GlobalSearchWindowSettings());
    ApplyUILevel(settings ? settings->GetUILevel() : TUILevel::Normal);
    d->Ribbon->UpdateControls();
  }
  if (pWatched == d->Form && (pEvent->type() == QEvent::ChildAdded || pEvent->type() == QEvent::Show) && !d->UpdateQueued) {
    // Set before posting, so a burst of events leads to one update: twenty actions added in a row
    // make twenty child events but a single Update call.
    d->UpdateQueued = true;
    // Must be queued, because Qt sends ChildAdded while the child may still be under construction
    // and has no object name yet, so WindowActions would miss it. With this object as the context,
    // Qt drops the call if the object is destroyed first.
    QMetaObject::invokeMethod(this, [this] { Update(); }, Qt::QueuedConnection);
  }
  // The base class returns false, so the event goes on to the window as usual.
  return QObject::eventFilter(pWatched, pEvent);
}

} // namespace kiv
