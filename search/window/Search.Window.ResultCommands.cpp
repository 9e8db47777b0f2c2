/*
 * Builds the commands that act on a search window's result lists: checking, locking, removing,
 * sorting, copying and running file operations, with the menus and tool bars that offer them. Each
 * command is a QAction child with an object name; the menus, the bars and UpdateActions find it by
 * that name. A triggered action passes the read-only check, looks up the list shown at that
 * moment, and turns the request into an expression with a mark state or into a set of objects for
 * a file operation. Callbacks that come back to the commands object hold a QPointer to it, because
 * the window may be gone by then. Set-up has a fixed order: export helper, actions, menus, bars,
 * then a first UpdateActions.
 */
#include "search/window/Search.Window.ResultCommands.h"

#include "lib/core/Kiv.Application.h"
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "fileops/engine/Kiv.FileOperations.Owner.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.Owner.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "ui/controls/Kiv.UI.SharedResources.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.h"
#include "options/Search.Options.Window.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.Export.h"
#include "search/window/Search.Window.h"
#include "options/Vastmere.ToolForms.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

#include <unordered_set>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>


namespace kiv {

namespace {

// Translated text as a QString. Captions keep their "&" key marks and "{0}" places, which
// UpdateActions fills in later for the commands that name a file type or folder.
QString ResultCommandsTr(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

TShellColumnId ResultCommandsCol(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// Every text condition of the commands is built here, so they share the same three switched-off
// flags. The value is compared with what the given column holds for a row.
Ref<IExpression> ResultCommandsText(TViewType pColumn, TStringOperator pOperator, const std::string& pValue) {
  return Ref<IExpression>(
      Make<TStringExpression>(TStringExpressionParameters::Create(pValue, pOperator, ResultCommandsCol(pColumn), false, false, false)).Get());
}

// A null object counts as no folder, so callers that treat "nothing focused" like a folder have to
// test for null themselves, as the type commands do.
bool ResultCommandsIsFolder(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

bool IsURL(const std::string& pPath) { return pPath.find("://") != std::string::npos; }

// Rank of a check state when sorting by check states: checked first, locked last.
int CheckStateRank(TCheckState pState) {
  switch (pState) {
  case TCheckState::csCheckedNormal:
  case TCheckState::csCheckedPressed: return 1;
  case TCheckState::csCheckedDisabled: return 2;
  case TCheckState::csMixedNormal:
  case TCheckState::csMixedPressed: return 3;
  case TCheckState::csMixedDisabled: return 4;
  case TCheckState::csUncheckedNormal:
  case TCheckState::csUncheckedPressed: return 5;
  case TCheckState::csUncheckedDisabled: return 6;
  }
  // A state outside the cases gets 0 and so sorts in front of the checked rows.
  return 0;
}

// The date formats the lists offer, in the order of TDateFormat.
const char* const kDateFormatNames[] = {"SetDateTimeFormatToDateAction", "SetDateTimeFormatToDateTimeShortAction",
                                        "SetDateTimeFormatToDateTimeLongAction", "SetDateTimeFormatToDateTimeISOAction"};

// The shown list as rows or as pictures of its files, with the shared icon of each size.
struct TThumbnailAction {
  const char* Name;
  const char* Caption;
  TThumbnailMode Mode;
  const char* Icon;
};
// UpdateActions walks this table to set marks and icons, and takes the icon of the first entry as
// the drop-down's fallback when no entry matches the mode. The plain list should therefore stay
// first.
const TThumbnailAction kThumbnailActions[] = {
    {"ShowThumbnailsActionDisabled", "List", TThumbnailMode::disabled, "view-list-details"},
    {"ShowThumbnailsActionSmall", "Small icons", TThumbnailMode::small, "view-list-icons"},
    {"ShowThumbnailsActionMedium", "Medium icons", TThumbnailMode::medium, "view-list-compact"},
    {"ShowThumbnailsActionLarge", "Large Icons", TThumbnailMode::large, "view-list-tree"},
    {"ShowThumbnailsActionExtraLarge", "Extra Large Icons", TThumbnailMode::veryLarge, "view-grid"}};

// Asks for the new owner; tests answer instead of the dialog.
std::function<std::string()> gOwnerPrompt;

// The texts of a command whose caption names what it takes.
const char* kAllFolders = "All folders";
// Stands in the folder commands while no folder can be derived from the focused row. UpdateActions
// replaces it with the folder's path and disables the commands as long as it shows.
const char* kNoFocusedFolder = "--- No file or folder selected ---";

// The file system's verbs (the local root's operations).
const char* kCompressVerb = "compress";
const char* kDecompressVerb = "decompress";

} // namespace

// ---- Expressions ------------------------------------------------------------------------------

Ref<IExpression> TSearchResultCommands::AllItemsExpression() { return ResultCommandsText(TViewType::vt_Name, TStringOperator::Matches, "*"); }

// Matches what lies below a folder at any depth. The closing slash keeps siblings out: "/data/a"
// becomes "/data/a/", which "/data/ab/x.txt" does not start with. An empty folder would turn into
// "/" and match every absolute path, so CheckFilesInFolder refuses an empty one before calling
// this.
Ref<IExpression> TSearchResultCommands::FolderExpression(const std::string& pFolder) {
  std::string folder = pFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return ResultCommandsText(TViewType::vt_DisplayPath, TStringOperator::StartsWith, folder);
}

// Accepts the extension with or without its dot: "txt" and ".txt" both give "name ends with .txt".
// The dot has to be part of the test, or a file called "mytxt" would count as a text file.
Ref<IExpression> TSearchResultCommands::TypeExpression(const std::string& pExtension) {
  // A name without extension ends with every empty text: such a type means the files without one.
  if (pExtension.empty() || pExtension == ".") {
    // Folders are ruled out explicitly, since a folder's name usually has no dot either and would
    // otherwise match as a file without extension.
    Ref<IExpression> files(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFilesOnly).Get());
    Ref<IExpression> dotless = TExpressionHelper::CreateNegated(ResultCommandsText(TViewType::vt_Name, TStringOperator::Contains, "."));
    return Ref<IExpression>(Make<TExpressionAnd>().Get())->AndWith(files)->AndWith(dotless);
  }
  return ResultCommandsText(TViewType::vt_Name, TStringOperator::EndsWith, pExtension.front() == '.' ? pExtension : "." + pExtension);
}

// Picks one item by its whole display path. RemoveFromLists and the permanent exclusion of single
// files join many of these with OR.
Ref<IExpression> TSearchResultCommands::ItemExpression(const std::string& pDisplayPath) {
  return ResultCommandsText(TViewType::vt_DisplayPath, TStringOperator::Equals, pDisplayPath);
}

// ---- Set-up -----------------------------------------------------------------------------------

TSearchResultCommands::TSearchResultCommands(TSearchForm& pForm) : QObject(&pForm), fForm(pForm) {
  setObjectName("SearchResultCommands");
  fExport = new TSearchResultExport(pForm, this);
  CreateActions();
  fPopup = CreateMenus(&fForm);
  TVirtualStringTreeEx* basic = fForm.ResultView();
  // Qt emits customContextMenuRequested only under this policy; with the default one the widget
  // would handle the event itself.
  basic->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(basic, &QWidget::customContextMenuRequested, this, [this](const QPoint& pAt) { ShowResultListPopup(pAt); });
  // The duplicate list's menu and its check menus get the same commands.
  if (QMenu* duplicates = fForm.DuplicatesContextMenu()) {
    if (auto* check = fForm.findChild<QMenu*>("DuplicatesCheckMenu")) {
      // The entry that was first before anything is added. Each new action goes in front of this
      // same entry, so they end up in the order of the list below. For an empty menu it is null,
      // and Qt then appends instead.
      QAction* first = check->actions().value(0);
      for (const char* name : {"CheckSelectedAction", "VirtualStringTreeCheckAllAction", "CheckAllMatchingAction", "CheckFilesOfThisTypeAction",
                               "CheckFilesInThisFolderAction"})
        check->insertAction(first, Action(name));
      check->insertSeparator(first);
    }
    if (auto* uncheck = fForm.findChild<QMenu*>("DuplicatesUncheckMenu")) {
      QAction* first = uncheck->actions().value(0);
      for (const char* name : {"UncheckSelectedAction", "VirtualStringTreeUncheckAllAction", "UncheckAllMatchingAction", "UnCheckFilesOfThisTypeAction",
                               "UncheckFilesInThisFolderAction"})
        uncheck->insertAction(first, Action(name));
      uncheck->insertSeparator(first);
    }
    // The shared entries go in before the menu's third one. With fewer than three entries this is
    // null and insertion becomes appending.
    QAction* first = duplicates->actions().value(2);
    duplicates->insertAction(first, Action("InvertCheckstatesAction"));
    // The same QMenu objects hang in the result popup, in this menu and behind the bar buttons.
    // insertMenu takes no ownership; the form stays their parent, so a change to one of these
    // menus shows in every place.
    duplicates->insertMenu(first, fLockMenu);
    duplicates->insertMenu(first, fExcludeMenu);
    duplicates->insertMenu(first, fPermanentMenu);
    duplicates->addSeparator();
    duplicates->addAction(Action("SortByCheckstatesAction"));
    duplicates->addAction(Action("DeleteSelectedAction"));
    duplicates->addMenu(fOperationsMenu);
    duplicates->addMenu(fCopyMenu);
    // Found through the form because CreateMenus makes its menus children of the form. CreateMenus
    // has to have run by now.
    if (auto* exports = fForm.findChild<QMenu*>("ResultListExportMenu")) duplicates->addMenu(exports);
    connect(duplicates, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  }
  // The lists' keys (Ctrl+C, Ctrl+X, Delete) reach the same commands.
  for (TKivBaseSearchListPresenter* list : fForm.AllLists()) ServeListKeys(list);
  // A page that the form does not have simply gets no bar.
  if (auto* page = fForm.findChild<QWidget*>("BasicSearchCard")) AddCommandBar(page, false);
  if (auto* page = fForm.findChild<QWidget*>("DuplicatesSearchCard")) AddCommandBar(page, true);
  UpdateActions();
}

// Takes over the list's command hook. Copy, cut and delete are answered here and other commands
// are ignored. These calls do not go through the actions, so ShellCopy and DeleteSelected check
// the read-only rule themselves.
void TSearchResultCommands::ServeListKeys(TKivBaseSearchListPresenter* pList) {
  if (!pList) return;
  pList->OnCommand = [this](const TShellCommand& pCommand) {
    if (pCommand.fCommand == TShellAction::saCopy || pCommand.fCommand == TShellAction::saCut)
      ShellCopy(pCommand.fCommand == TShellAction::saCut);
    else if (pCommand.fCommand == TShellAction::saDelete)
      DeleteSelected();
  };
}

namespace {

// What each command of the result lists does to files, for read-only mode's one rule; commands
// not named here only change the lists or read.
TShellCommand KindOfCommand(std::string_view pName) {
  using A = TShellAction;
  // The keys are the object names given to Add and must be spelled exactly like them. The table is
  // static, so it is built once, on the first call.
  static const std::pair<std::string_view, TShellCommand> kinds[] = {
      {"ShellCopyAction", TShellCommand(A::saCopy)},
      {"ShellCutAction", TShellCommand(A::saCut)},
      {"MoveCheckedAction", TShellCommand::Create(A::saCut, "/")},
      {"CmdFilesCopyAction", TShellCommand::Create(A::saCopy, "/")},
      {"DeleteCheckedFilesAction", TShellCommand(A::saDelete)},
      {"DeleteSelectedAction", TShellCommand(A::saDelete)},
      {"ArchiveCheckedFilesAction", TShellCommand("zip")},
      {"PassToExecutableAction", TShellCommand("exec")},
      {"FileOperationsAction", TShellCommand("fileoperations")},
      {"CompressAction", TShellCommand(kCompressVerb)},
      {"DecompressAction", TShellCommand(kDecompressVerb)},
      {"ChangeFileOwnerAction", TShellCommand("setowner")},
      {"ChangeFileOwnerOfCheckedFilesAction", TShellCommand("setowner")},
      {"EmptyRecycleBinAction", TShellCommand(A::saDeleteNoUndo)},
      {"RenameItemsAction", TShellCommand(A::saRename)},
      {"DeduplicateAction", TShellCommand("deduplicate")},
      {"DuplicatesReplaceSelectedByHardlinksAction", TShellCommand("deduplicate")},
  };
  for (const auto& [name, kind] : kinds)
    if (name == pName) return kind;
  // A name without an entry is judged like opening a file. A new command that changes files
  // therefore needs a line in the table, or read-only mode would treat it as harmless.
  return TShellCommand(A::saOpen);
}

} // namespace

// The one question about read-only mode by command name. Add asks it when a command runs,
// UpdateActions when it decides what is shown and enabled.
bool TSearchResultCommands::Permitted(std::string_view pName) { return TReadOnlyMode::Permits(KindOfCommand(pName)); }

// Creates the action as a direct child of this object, which is what makes it findable through
// Action(). The result is returned so that the caller can go on, for example with setCheckable.
QAction* TSearchResultCommands::Add(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
  // Keys and menus reach here too: the read-only rule holds whatever the action's state.
  const std::string name = pName;
  return NewSearchWindowAction(this, pName, pCaption, pHint, [name, pRun = std::move(pRun)] {
    if (Permitted(name)) pRun();
  });
}

// A free function, so an action can be made for another parent too. The parent owns the action and
// is also the context of the connection: once it is destroyed, the handler is no longer called.
QAction* NewSearchWindowAction(QObject* pParent, const char* pName, const char* pCaption, const char* pHint,
                               std::function<void()> pRun) {
  auto* action = new QAction(ResultCommandsTr(pCaption), pParent);
  action->setObjectName(pName);
  // Without a hint the tool tip is not set, and Qt falls back to the action's text.
  if (pHint && *pHint) {
    action->setToolTip(ResultCommandsTr(pHint));
    action->setStatusTip(ResultCommandsTr(pHint));
  }
  QObject::connect(action, &QAction::triggered, pParent, [pRun] {
    // Qt does not support exceptions leaving a slot, so what a command throws is shown as an error
    // dialog here and the event loop goes on.
    try {
      pRun();
    } catch (const std::exception& e) {
      TDialog::ShowError(e);
    }
  });
  return action;
}

// Every command gets its fixed caption here. Captions with "{0}", the "nothing selected" text and
// the empty captions of the date formats are only placeholders until UpdateActions runs, which the
// constructor does at its end.
void TSearchResultCommands::CreateActions() {
  using M = TMarkState;
  // Looks the list up when the command runs, not when the action is created, so one action serves
  // whichever page is shown at that time.
  auto list = [this] { return List(); };
  // Shared by the simple check commands. It captures the list lookup by value, because the local
  // variable is gone long before the first click. The status is refreshed even when there was no
  // list to change.
  auto check = [this, list](const Ref<IExpression>& pExpression, M pMarkState, bool pUncheck) {
    if (TKivBaseSearchListPresenter* presenter = list()) presenter->CheckAllMatching(pExpression, pMarkState, pUncheck);
    StatusChanged();
  };
  Add("CheckSelectedAction", "&Selected element(s)", "Check all selected items.",
      [check] { check(AllItemsExpression(), M::ms_Selected, false); });
  Add("UncheckSelectedAction", "&Selected element(s)", "Uncheck all selected items.",
      [check] { check(AllItemsExpression(), M::ms_Selected, true); });
  Add("VirtualStringTreeCheckAllAction", "&All files and folders", "Check all items in the list.",
      [check] { check(AllItemsExpression(), M::ms_All, false); });
  Add("VirtualStringTreeUncheckAllAction", "&All files and folders", "Uncheck all items in the list.",
      [check] { check(AllItemsExpression(), M::ms_All, true); });
  // Only opens the dialog. The check itself happens in the dialog's apply handler, which
  // ShowMatchingDialog installs.
  Add("CheckAllMatchingAction", "Files and folders that match a &custom filter...",
      "Opens a filter dialog and checks all items in the current result list, that match the selected filter set. The check "
      "state of other items will not be changed.",
      [this] { ShowMatchingDialog(TMatchingDialog::mdCheck); });
  Add("UncheckAllMatchingAction", "Files and folders that match a &custom filter...",
      "Opens a filter dialog and unchecks all items in the current result list, that match the selected filter set . The "
      "check state of other items will not be changed.",
      [this] { ShowMatchingDialog(TMatchingDialog::mdUncheck); });
  Add("LockAllMatchingItemsAction", "Files and folders that match a &custom filter...", "",
      [this] { ShowMatchingDialog(TMatchingDialog::mdLock); });
  Add("ExcludeMatchingAction", "Files and folders that match a &custom filter...",
      "Opens a filter dialog and removes all items that match the selected filter set from the current result list.",
      [this] { ShowMatchingDialog(TMatchingDialog::mdRemove); });
  // The scope is asked for at the click, so the same action works on the selection from the popup
  // and on the whole list from a button.
  Add("CheckFilesOfThisTypeAction", "Files of &type \"{0}\"", "", [this] { CheckFilesOfFocusedType(true, CommandScope()); });
  Add("UnCheckFilesOfThisTypeAction", "Files of &type \"{0}\"", "", [this] { CheckFilesOfFocusedType(false, CommandScope()); });
  Add("CheckFilesInThisFolderAction", kNoFocusedFolder, "", [this] { CheckFilesInFolder(FocusedFolder(), true, CommandScope()); });
  Add("UncheckFilesInThisFolderAction", kNoFocusedFolder, "", [this] { CheckFilesInFolder(FocusedFolder(), false, CommandScope()); });
  Add("InvertCheckstatesAction", "In&vert Checkstates", "All files that were previously checked will be unchecked and vice versa",
      [this] { InvertCheckstates(); });
  Add("LockSelectedAction", "&Selected element(s)", "", [this] { LockAllItems(M::ms_Selected, true); });
  Add("UnlockSelectedAction", "&Unlock selected element(s)", "", [this] { LockAllItems(M::ms_Selected, false); });
  Add("UnlockAllAction", "&Unlock all element(s)", "", [this] { LockAllItems(M::ms_All, false); });
  Add("LockFilesInThisFolderAction", kNoFocusedFolder, "", [this] {
    // Always the path delimiter, as the folder's caption shows it.
    std::string folder = FocusedFolder();
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    LockMatchingItems(ResultCommandsText(TViewType::vt_DisplayPath, TStringOperator::StartsWith, folder), CommandScope(), true);
  });
  // The last argument separates the two families: false only takes the rows out of the list, true
  // also adds them to the stored exclude filter.
  Add("ExcludeSelectedFilesAction", "&Selected file(s)", "", [this] { ExcludeFilesWithMarkState(M::ms_Selected, false); });
  Add("ExcludeCheckedFilesAction", "&Checked file(s)", "", [this] { ExcludeFilesWithMarkState(M::ms_Checked, false); });
  Add("ExcludeUncheckedFilesAction", "&Unchecked file(s)", "", [this] { ExcludeFilesWithMarkState(M::ms_UnChecked, false); });
  Add("ExcludeElementsInBranchAction", "Files and folders &in \"{0}\"", "", [this] { ExcludeFilesInFocusedBranch(false); });
  Add("ExcludeFiletypeAction", "Files of this &type", "", [this] { ExcludeFilesOfFocusedType(false); });
  Add("ExcludeFilePermanentlyAction", "&Selected file(s)", "", [this] { ExcludeFilesWithMarkState(M::ms_Selected, true); });
  Add("ExcludeCheckedFilesPermanentlyAction", "&Checked file(s)", "", [this] { ExcludeFilesWithMarkState(M::ms_Checked, true); });
  Add("ExcludeElementsInBranchPermanentlyAction", "Files and folders &in \"{0}\"", "", [this] { ExcludeFilesInFocusedBranch(true); });
  Add("ExcludeFiletypePermanentlyAction", "Files of this type", "", [this] { ExcludeFilesOfFocusedType(true); });
  Add("SortByCheckstatesAction", "&Sort by checkstates",
      "Sort the current result list, and group all items together that are currently checked.", [this] { SortByCheckstates(); });
  struct TSortColumn {
    const char* Name;
    const char* Caption;
    TViewType Type;
  };
  for (const TSortColumn& column : {TSortColumn{"SortByNameAction", "&Name", TViewType::vt_Name},
                                    TSortColumn{"SortByPathAction", "&Folder Path", TViewType::vt_PathWithoutName},
                                    TSortColumn{"SortByLastChangeAction", "&Last Change", TViewType::vt_LastChange},
                                    TSortColumn{"SortBySizeAction", "&Size", TViewType::vt_Size}}) {
    // Resolved to a column id here and captured by value, since the table entry does not live
    // beyond the loop.
    const TShellColumnId id = ResultCommandsCol(column.Type);
    Add(column.Name, column.Caption, "", [this, id] { SortByColumn(id); })->setCheckable(true);
  }
  Add("SortAscendingAction", "&Ascending", "", [this] { SetSortDirection(TSortDirection::sdAscending); })->setCheckable(true);
  Add("SortDescendingAction", "D&escending", "", [this] { SetSortDirection(TSortDirection::sdDescending); })->setCheckable(true);
  Add("NoSortingAction", "&No Sorting", "", [this] { NoSorting(); });
  for (const TThumbnailAction& thumbnails : kThumbnailActions)
    Add(thumbnails.Name, thumbnails.Caption, "", [this, mode = thumbnails.Mode] {
      if (Ref<IThumbnailView> view = ThumbnailView()) view->SetThumbnailMode(mode);
      // A checkable action flips its own mark when clicked, so choosing the current size again
      // would clear it. Setting the marks from the view's mode keeps exactly the active size
      // checked.
      UpdateActions();
    })->setCheckable(true);
  // The drop-down of the sizes; its picture is the shown list's size.
  Add("ToggleThumbnailViewAction", "View", "", [] {});
  // Display formats: shared by the window's lists and kept with its options.
  const char* units[] = {"&Bytes", "&KB", "&MB", "&GB", "&TB", "Aut&o"};
  // The position in this array is the number cast to TSizeUnit, so it has to follow that
  // enumeration and the equal array in UpdateActions. Swapping two names would make an entry set
  // another unit than its caption says.
  const char* unitNames[] = {"UnitBytesAction", "UnitKBAction", "UnitMBAction", "UnitGBAction", "UnitTBAction", "UnitMixedAction"};
  for (int tag = 0; tag < 6; ++tag)
    Add(unitNames[tag], units[tag], "", [this, tag] {
      TKIVVedoZaredGlobalOptions::Instance()->SetSizeUnit(static_cast<TSizeUnit>(tag));
      // The formats only change how values are drawn, so a repaint of the visible list is enough;
      // nothing is searched or sorted again.
      View()->viewport()->update();
    })->setCheckable(true);
  // The position is the number of decimals: "Decimals2Action" sets 2, and "DecimalsAction", the
  // last one, sets 3 and reads "&3".
  const char* decimalNames[] = {"Decimals0Action", "Decimals1Action", "Decimals2Action", "DecimalsAction"};
  for (int tag = 0; tag < 4; ++tag)
    Add(decimalNames[tag], ("&" + std::to_string(tag)).c_str(), "", [this, tag] {
      TKIVVedoZaredGlobalOptions::Instance()->SetDecimals(tag);
      View()->viewport()->update();
    })->setCheckable(true);
  // Their captions show the time now in their format.
  for (int tag = 0; tag < 4; ++tag)
    Add(kDateFormatNames[tag], "", "", [this, tag] {
      // The position in kDateFormatNames is the TDateFormat value, and UpdateActions casts it the
      // same way for the caption and the mark.
      TKIVVedoZaredGlobalOptions::Instance()->SetDateTimeFormat(static_cast<TDateFormat>(tag));
      View()->viewport()->update();
    })->setCheckable(true);
  Add("ShellCopyAction", "&Copy", "Copy the selected files to the clipboard.", [this] { ShellCopy(false); });
  Add("ShellCutAction", "Cu&t", "Cut the selected items to the clipboard.", [this] { ShellCopy(true); });
  Add("CopySelectedFullPathsToClipboardAction", "&Path", "",
      [this] { CopySelectedMetaDataToClipboard(ResultCommandsCol(TViewType::vt_DisplayPath)); });
  Add("CopySelectedNamesAction", "&Name", "", [this] { CopySelectedMetaDataToClipboard(ResultCommandsCol(TViewType::vt_Name)); });
  Add("CopySelectedPathsAction", "&Containing path", "",
      [this] { CopySelectedMetaDataToClipboard(ResultCommandsCol(TViewType::vt_DisplayPathWithoutName)); });
  using F = TFileOperationType;
  struct TOperationCommand {
    const char* Name;
    const char* Caption;
    const char* Hint;
    F Operation;
  };
  for (const TOperationCommand& command :
       {TOperationCommand{"MoveCheckedAction", "&Move", "Move all files and folders that are checked in the result lists.", F::MoveOperation},
        TOperationCommand{"CmdFilesCopyAction", "&Copy", "Copy checked files to a destination folder", F::CopyOperation},
        TOperationCommand{"DeleteCheckedFilesAction", "&Delete",
                          "Move all files and folders that are checked in the result lists to the trash.", F::DeleteOperation},
        TOperationCommand{"ArchiveCheckedFilesAction", "Archi&ve", "Archive all files and folders that are checked in the result lists.",
                          F::ZipOperation},
        TOperationCommand{"PassToExecutableAction", "Pass to e&xecutable",
                          "Pass all files and folders that are checked in the result lists to an executable or script file.",
                          F::ExecOperation},
        TOperationCommand{"FileOperationsAction", "File &operations", "Open file operations dialog", F::NoOperation}}) {
    // Copied out of the table entry, because the lambda runs long after the table is gone.
    const F operation = command.Operation;
    Add(command.Name, command.Caption, command.Hint, [this, operation] { ShowFileOperationsDialog(operation); });
  }
  // Compressing and decompressing go straight to the selected items through RunOnSelection, unlike
  // the commands above, which open a dialog and prefer the checked items.
  Add("CompressAction", "&Compress",
      "Turn on the file system's compression for this file or folder (on btrfs for what is written from then on).",
      [this] { RunOnSelection(TShellCommand(kCompressVerb)); });
  Add("DecompressAction", "D&ecompress", "Turn off the file system's compression for this item.",
      [this] { RunOnSelection(TShellCommand(kDecompressVerb)); });
  Add("RemoveNonExistingAction", "Remove &non-existing items", "Remove the items from the results that no longer exist.",
      [this] { RemoveNonExisting(); });
  Add("DeleteSelectedAction", "&Delete", "Move the checked items, or the selected ones when none is checked, to the trash.",
      [this] { DeleteSelected(); });
  // Both owner commands share ChangeOwner; the flag decides between the selected rows and the
  // objects that FileOperationObjects picks.
  Add("ChangeFileOwnerAction", "Change &File Owner...", "Change the file owner of all selected files.",
      [this] { ChangeOwner(false); });
  Add("ChangeFileOwnerOfCheckedFilesAction", "Change &File Owner", "Change the file owner of all checked files.",
      [this] { ChangeOwner(true); });
  Add("EmptyRecycleBinAction", "Empty &Trash", "Empty your Trash on this computer.", [this] { EmptyTrash(); });
  Add("RenameItemsAction", "&Bulk Rename",
      "Shows a dialog that allows to rename multiple files at the same time. Check all files in your result lists that "
      "should be included in the rename operation",
      [this] { BulkRename(); });
}

// Builds the submenus once, keeps those needed again in fields, and returns the popup that holds
// them. The given widget becomes the parent of each top menu, so their lifetime does not depend on
// the popup.
QMenu* TSearchResultCommands::CreateMenus(QWidget* pParent) {
  auto menu = [pParent](const char* pName, const char* pTitle) {
    auto* result = new QMenu(ResultCommandsTr(pTitle), pParent);
    result->setObjectName(pName);
    return result;
  };
  // Fills a menu from names, where a name starting with "-" makes a separator. An action of this
  // object wins over one of the form, so a name used by both refers to the command defined here.
  auto fill = [this](QMenu* pMenu, std::initializer_list<const char*> pNames) {
    for (const char* name : pNames)
      if (*name == '-')
        pMenu->addSeparator();
      else if (QAction* own = Action(name))
        pMenu->addAction(own);
      else
        pMenu->addAction(fForm.Action(name));
  };
  fCheckMenu = menu("ResultListCheckMenu", "&Check");
  fill(fCheckMenu, {"CheckSelectedAction", "VirtualStringTreeCheckAllAction", "CheckAllMatchingAction", "-", "CheckFilesOfThisTypeAction",
                    "CheckFilesInThisFolderAction", "-", "InvertCheckstatesAction"});
  fUncheckMenu = menu("ResultListUncheckMenu", "&Uncheck");
  fill(fUncheckMenu, {"UncheckSelectedAction", "VirtualStringTreeUncheckAllAction", "UncheckAllMatchingAction", "-", "UnCheckFilesOfThisTypeAction",
                      "UncheckFilesInThisFolderAction"});
  fLockMenu = menu("Lock1", "&Lock");
  fill(fLockMenu, {"LockSelectedAction", "LockAllMatchingItemsAction", "LockFilesInThisFolderAction", "-", "UnlockSelectedAction", "UnlockAllAction"});
  fExcludeMenu = menu("Excludefromsearchresults1", "Remove from search results");
  fill(fExcludeMenu, {"ExcludeSelectedFilesAction", "ExcludeCheckedFilesAction", "ExcludeUncheckedFilesAction",
                      "ExcludeMatchingAction", "ExcludeElementsInBranchAction", "ExcludeFiletypeAction"});
  fPermanentMenu = menu("Permanentlyexcludefromsearchresults1", "Permanently exclude from search results");
  fill(fPermanentMenu, {"ExcludeFilePermanentlyAction", "ExcludeCheckedFilesPermanentlyAction",
                        "ExcludeElementsInBranchPermanentlyAction", "ExcludeFiletypePermanentlyAction"});
  fSortMenu = menu("SortMenu", "So&rt by");
  fill(fSortMenu, {"SortByNameAction", "SortByPathAction", "SortByLastChangeAction", "SortBySizeAction", "-",
                   "SortAscendingAction", "SortDescendingAction", "NoSortingAction", "-", "SortByCheckstatesAction"});
  fViewMenu = menu("DisplayFormatsMenu", "&View");
  QMenu* unitMenu = fViewMenu->addMenu(ResultCommandsTr("Size &unit"));
  fill(unitMenu, {"UnitBytesAction", "UnitKBAction", "UnitMBAction", "UnitGBAction", "UnitTBAction", "UnitMixedAction"});
  QMenu* decimalsMenu = fViewMenu->addMenu(ResultCommandsTr("&Decimals"));
  fill(decimalsMenu, {"Decimals0Action", "Decimals1Action", "Decimals2Action", "DecimalsAction"});
  QMenu* dateMenu = fViewMenu->addMenu(ResultCommandsTr("Date &format"));
  dateMenu->setObjectName("ResultListDateFormatMenu");
  fill(dateMenu, {kDateFormatNames[0], kDateFormatNames[1], kDateFormatNames[2], kDateFormatNames[3]});
  // A submenu refreshes when it opens itself, not only with its parent. This matters for the date
  // formats, whose captions show the current time.
  for (QMenu* each : {unitMenu, decimalsMenu, dateMenu}) connect(each, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  fOperationsMenu = menu("FileOperationsMenu", "&File operations");
  fill(fOperationsMenu,
       {"MoveCheckedAction", "CmdFilesCopyAction", "DeleteCheckedFilesAction", "ArchiveCheckedFilesAction",
        "PassToExecutableAction", "-", "FileOperationsAction", "-", "CompressAction", "DecompressAction", "-",
        "ChangeFileOwnerOfCheckedFilesAction", "-", "RenameItemsAction", "-", "RemoveNonExistingAction"});
  fCopyMenu = menu("CopyToClipboardMenu", "Copy to clipboard");
  // "CopySelectedItemsAction" is not created in CreateActions, so it has to come from elsewhere by
  // name.
  fill(fCopyMenu, {"ShellCopyAction", "ShellCutAction", "-", "CopySelectedItemsAction", "CopySelectedFullPathsToClipboardAction",
                   "CopySelectedNamesAction", "CopySelectedPathsAction"});
  QMenu* exportMenu = menu("ResultListExportMenu", "E&xport");
  fill(exportMenu, {"SaveResultsAction", "ExportSaveAsExcelAction", "ExportSaveAsTextAction", "ExportSaveAsCsvAction",
                    "ExportSaveAsHtmlAction", "ExportSaveAsPDFAction", "-", "ExportPathsAction", "ImportPathsAction", "-",
                    "ExportEmailAction", "VirtualStringTreePrintAction", "QuickPrintAction"});
  // Each menu is connected for itself because the command bars open them directly, without the
  // popup having been shown first.
  for (QMenu* each : {fCheckMenu, fUncheckMenu, fLockMenu, fExcludeMenu, fPermanentMenu, fSortMenu, fViewMenu, fOperationsMenu, fCopyMenu})
    connect(each, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  QMenu* popup = menu("ResultListPopup", "");
  popup->addMenu(fCheckMenu);
  popup->addMenu(fUncheckMenu);
  popup->addMenu(fLockMenu);
  popup->addMenu(fExcludeMenu);
  popup->addMenu(fPermanentMenu);
  popup->addSeparator();
  popup->addAction(Action("SortByCheckstatesAction"));
  popup->addAction(Action("DeleteSelectedAction"));
  // The owner of the selection here, beside Delete; the file operations menu changes the checked files'.
  popup->addAction(Action("ChangeFileOwnerAction"));
  popup->addMenu(fOperationsMenu);
  popup->addSeparator();
  popup->addMenu(fCopyMenu);
  popup->addMenu(exportMenu);
  connect(exportMenu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  connect(popup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  return popup;
}

// Adds a row of menu buttons to a page. It relies on the page having a vertical box layout; with
// another layout, or none, the page stays as it is.
void TSearchResultCommands::AddCommandBar(QWidget* pPage, bool pDuplicates) {
  auto* box = qobject_cast<QVBoxLayout*>(pPage->layout());
  if (!box) return;
  // A row of its own, under the duplicate page's row of duplicate settings. A tool bar: where the
  // page is narrow (the preview pane open) the buttons that do not fit go behind its ">>" button
  // instead of being squeezed into clipped captions.
  auto* bar = new QToolBar(pPage);
  bar->setObjectName(pDuplicates ? "DuplicatesCommandBar" : "ResultsCommandBar");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // With the horizontal policy Ignored, the bar's own width no longer sets a minimum for the page.
  // Only so can it become narrower than its buttons and move the rest behind the extension button.
  bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // On the duplicate page index 1 puts the bar under the first row. If the layout holds no more
  // than one item, it goes to the top, as on the basic page.
  box->insertWidget(pDuplicates && box->count() > 1 ? 1 : 0, bar);
  auto button = [bar](QMenu* pMenu, const char* pName) {
    auto* result = new QToolButton(bar);
    result->setObjectName(pName);
    result->setText(pMenu->title());
    result->setMenu(pMenu);
    // The button has no action of its own, so a click opens its menu at once.
    result->setPopupMode(QToolButton::InstantPopup);
    result->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(result);
  };
  const QString prefix = pDuplicates ? "Duplicates" : "Results";
  // The duplicate page gets no check buttons in this bar; the constructor adds the check commands
  // to that page's own check and uncheck menus instead.
  if (!pDuplicates) {
    button(fCheckMenu, "ResultsCheckButton");
    button(fUncheckMenu, "ResultsUncheckButton");
  }
  button(fLockMenu, pDuplicates ? "DuplicatesLockButton" : "ResultsLockButton");
  button(fExcludeMenu, pDuplicates ? "DuplicatesRemoveButton" : "ResultsRemoveButton");
  button(fSortMenu, pDuplicates ? "DuplicatesSortButton" : "ResultsSortButton");
  button(fViewMenu, pDuplicates ? "DuplicatesViewButton" : "ResultsViewButton");
  button(fCopyMenu, pDuplicates ? "DuplicatesCopyButton" : "ResultsCopyButton");
  auto* remove = new QToolButton(bar);
  remove->setObjectName(prefix + "DeleteSelectedButton");
  // As default action it lends the button its text and its enabled state, so UpdateActions does
  // not need to know about the button.
  remove->setDefaultAction(Action("DeleteSelectedAction"));
  remove->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->addWidget(remove);
  button(fOperationsMenu, pDuplicates ? "DuplicatesFileOperationsButton" : "ResultsFileOperationsButton");
}

// Looks among direct children only, so an action of the same name deeper down is not mistaken for
// a command. An unknown name gives null, which CreateMenus uses as the sign to ask the form
// instead.
QAction* TSearchResultCommands::Action(const std::string& pName) const {
  return findChild<QAction*>(QString::fromStdString(pName), Qt::FindDirectChildrenOnly);
}

TKivBaseSearchListPresenter* TSearchResultCommands::List() const { return fForm.ShownList(); }

TVirtualStringTreeEx* TSearchResultCommands::View() const { return fForm.ShownView(); }

// Decides which rows the folder, type and filter commands touch. From the popup with several rows
// selected it is the selection; from a bar button, or with one row or none selected, it is the
// whole list. With three rows selected, the popup's "Files of type" checks among those three,
// while the same entry behind a button goes through all rows. The duplicate page has its own rule.
TMarkState TSearchResultCommands::CommandScope() const {
  if (fForm.IsDuplicatesSearchShown()) return fForm.DuplicatesCommandScope();
  return fPopupShowing && View()->SelectedCount() > 1 ? TMarkState::ms_Selected : TMarkState::ms_All;
}

// Shows the popup of the page in view. A caller may pass pRun to receive the filled menu instead
// of having it opened, so the entries can be examined or triggered without a blocking menu.
void TSearchResultCommands::ShowResultListPopup(const QPoint& pAt, const std::function<void(QMenu&)>& pRun) {
  if (fForm.IsDuplicatesSearchShown()) {
    fForm.ShowDuplicatesContextMenu(pAt, pRun);
    return;
  }
  fPopupShowing = true;
  // exec() returns only after the menu has closed and the chosen command has been triggered, so
  // the command still finds the flag set in CommandScope. Clearing it at scope end also covers an
  // exception on the way.
  TRunAtScopeEnd reset{[this] { fPopupShowing = false; }};
  UpdateActions();
  if (pRun)
    pRun(*fPopup);
  else
    fPopup->exec(View()->viewport()->mapToGlobal(pAt));
}

// Brings every caption, mark and enabled state in line with the shown list. It changes only the
// actions, so it may run as often as menus open. It needs CreateActions to have run, because many
// lookups below use the action without a null test.
void TSearchResultCommands::UpdateActions() {
  fExport->UpdateActions();
  TVirtualStringTreeEx* view = View();
  TKivBaseSearchListPresenter* list = List();
  // These three facts decide most of what follows: whether there are rows at all, whether some are
  // selected and whether some are checked. Without a view or summary they are false, and the
  // commands that need them go grey.
  const bool rows = view && view->GetRootNodeCount() > 0;
  const bool selected = view && view->SelectedCount() > 0;
  Ref<ISearchResultSummary> summary = list ? list->GetResultSummary() : nullptr;
  const bool checked = summary && summary->NumberOfItems(TMarkState::ms_Checked) > 0;
  auto enable = [this](std::initializer_list<const char*> pNames, bool pOn) {
    for (const char* name : pNames)
      if (QAction* action = Action(name)) action->setEnabled(pOn);
  };
  enable({"CheckAllMatchingAction", "UncheckAllMatchingAction", "LockAllMatchingItemsAction", "ExcludeMatchingAction",
          "InvertCheckstatesAction", "LockSelectedAction", "UnlockSelectedAction", "UnlockAllAction",
          "ExcludeUncheckedFilesAction", "SortByCheckstatesAction", "SortByNameAction", "SortByPathAction",
          "SortByLastChangeAction", "SortBySizeAction", "SortAscendingAction", "SortDescendingAction"},
         rows);
  enable({"ExcludeSelectedFilesAction", "ExcludeFilePermanentlyAction", "CopySelectedFullPathsToClipboardAction",
          "CopySelectedNamesAction", "CopySelectedPathsAction"},
         selected);
  // Asks for checked rows, not selected ones, because these commands work on the mark state
  // ms_Checked.
  enable({"ExcludeCheckedFilesAction", "ExcludeCheckedFilesPermanentlyAction"}, checked);
  // Read-only mode's rule: what it leaves out is neither shown nor enabled, in every menu alike.
  auto permitted = [this](std::initializer_list<const char*> pNames) {
    for (const char* name : pNames)
      if (QAction* action = Action(name)) action->setVisible(Permitted(name));
  };
  permitted({"ShellCopyAction", "ShellCutAction", "DeleteSelectedAction", "FileOperationsAction", "MoveCheckedAction",
             "CmdFilesCopyAction", "DeleteCheckedFilesAction", "ArchiveCheckedFilesAction", "PassToExecutableAction",
             "EmptyRecycleBinAction"});
  // An action is enabled only if its own condition and the read-only rule both hold. Using plain
  // enable for one of these would bring a forbidden command back to life for its shortcut.
  auto enablePermitted = [&](std::initializer_list<const char*> pNames, bool pOn) {
    for (const char* name : pNames)
      if (QAction* action = Action(name)) action->setEnabled(pOn && Permitted(name));
  };
  enablePermitted({"ShellCopyAction", "ShellCutAction"}, selected);
  // Either kind of mark is enough, since FileOperationObjects takes the checked rows and falls
  // back to the selected ones.
  enablePermitted({"DeleteSelectedAction", "FileOperationsAction", "MoveCheckedAction", "CmdFilesCopyAction", "DeleteCheckedFilesAction",
                   "ArchiveCheckedFilesAction", "PassToExecutableAction"},
                  selected || checked);
  enablePermitted({"EmptyRecycleBinAction"}, true);
  enable({"RemoveNonExistingAction"}, rows);
  // Another owner is for root to give; owners and compression are not offered at the simple levels.
  const TUILevel level = SearchWindowGlobalOptions()->GetUILevel();
  const bool reduced = level == TUILevel::Restricted || level == TUILevel::Simple;
  // The effective user counts, because that is the identity the kernel checks when an owner is
  // changed.
  const bool root = ::geteuid() == 0;
  for (const char* name : {"ChangeFileOwnerAction", "ChangeFileOwnerOfCheckedFilesAction"})
    Action(name)->setVisible(root && !reduced && Permitted(name));
  for (const char* name : {"CompressAction", "DecompressAction"}) Action(name)->setVisible(!reduced && Permitted(name));
  // The rename dialog is an optional service. Where none is registered, the command is hidden
  // instead of doing nothing.
  Action("RenameItemsAction")->setVisible(Permitted("RenameItemsAction") && TKivGlobalContainer::IsRegistered<IBulkRenameDialog>());
  enablePermitted({"RenameItemsAction"}, selected || checked);
  enablePermitted({"ChangeFileOwnerAction"}, root && selected);
  enablePermitted({"ChangeFileOwnerOfCheckedFilesAction"}, root && (selected || checked));
  // Compression where the first selected item's file system offers it.
  THierarchicalObjects selection = list && selected ? list->GetSelectedObjects() : THierarchicalObjects{};
  for (const char* name : {"CompressAction", "DecompressAction"}) {
    // Stays false when nothing is selected, when read-only mode forbids the command or when the
    // item's root offers no operations of this kind. Only the first selected item is asked, and it
    // stands for the rest of the selection.
    bool possible = false;
    if (!selection.empty() && Permitted(name))
      if (auto operations = Query<TBaseRootOperations>(TMetaRootOperations::GetCommonRootOperations({selection.front()})))
        possible = operations->IsCommandEnabled(TShellCommand(std::string(name) == "CompressAction" ? kCompressVerb : kDecompressVerb),
                                                selection.front());
    Action(name)->setEnabled(possible);
  }
  // The focused folder names the folder commands.
  const std::string folder = FocusedFolder();
  for (const char* name : {"CheckFilesInThisFolderAction", "UncheckFilesInThisFolderAction", "LockFilesInThisFolderAction"})
    if (QAction* action = Action(name)) {
      action->setEnabled(!folder.empty());
      action->setText(folder.empty() ? ResultCommandsTr(kNoFocusedFolder) : QString::fromStdString(folder));
    }
  // The focused item's extension names the type commands; folders (or no focused row) are "All folders".
  Ref<IHierarchicalObject> focused = FocusedItem();
  // The caption has to say what CheckFilesOfFocusedType will do, so both use the same test: no
  // focused row or a focused folder means folders, otherwise the extension. A focused "a.txt" puts
  // its formatted extension into the "{0}" place.
  const QString type = !focused || ResultCommandsIsFolder(focused)
                           ? ResultCommandsTr(kAllFolders)
                           : QString::fromStdString(FormatPlaceholders1(TLocalization::Translate("Files of &type \"{0}\""),
                                                                        focused->GetFormattedString(ResultCommandsCol(TViewType::vt_Extension))));
  for (const char* name : {"CheckFilesOfThisTypeAction", "UnCheckFilesOfThisTypeAction"})
    if (QAction* action = Action(name)) {
      action->setEnabled(rows);
      action->setText(type);
    }
  enable({"ExcludeFiletypeAction", "ExcludeFiletypePermanentlyAction"}, rows);
  // Without a focused folder the quotes stay empty, and the entries are disabled below.
  const QString branch = QString::fromStdString(FormatPlaceholders1(TLocalization::Translate("Files and folders &in \"{0}\""), folder));
  for (const char* name : {"ExcludeElementsInBranchAction", "ExcludeElementsInBranchPermanentlyAction"})
    if (QAction* action = Action(name)) {
      action->setEnabled(rows && !folder.empty());
      action->setText(branch);
    }
  // The format entries: the chosen one checked.
  TKIVVedoZaredGlobalOptions* options = TKIVVedoZaredGlobalOptions::Instance().Get();
  const char* unitNames[] = {"UnitBytesAction", "UnitKBAction", "UnitMBAction", "UnitGBAction", "UnitTBAction", "UnitMixedAction"};
  // setChecked does not emit triggered, so setting the marks here does not run the command and
  // write the option again.
  for (int tag = 0; tag < 6; ++tag) Action(unitNames[tag])->setChecked(static_cast<int>(options->GetSizeUnit()) == tag);
  const char* decimalNames[] = {"Decimals0Action", "Decimals1Action", "Decimals2Action", "DecimalsAction"};
  for (int tag = 0; tag < 4; ++tag) Action(decimalNames[tag])->setChecked(options->GetDecimals() == tag);
  // Taken once for all four entries, so they show the same instant in different formats.
  const TKivFileTime now = TKivFileTime::Now();
  for (int tag = 0; tag < 4; ++tag) {
    QAction* date = Action(kDateFormatNames[tag]);
    date->setText(QString::fromStdString(now.ToString(static_cast<TDateFormat>(tag))));
    date->setChecked(static_cast<int>(options->GetDateTimeFormat()) == tag);
  }
  // The sort marks follow the header.
  const int sortColumn = view ? view->GetSortColumn() : -1;
  TShellColumnId sortID;
  // The header's column number is used as an index into the list's columns only after a range
  // check, since the view and the presenter are asked separately.
  if (list && sortColumn >= 0 && static_cast<size_t>(sortColumn) < list->GetColumns().size())
    sortID = list->GetColumns()[static_cast<size_t>(sortColumn)].Column;
  struct TPair {
    const char* Name;
    TViewType Type;
  };
  for (const TPair& pair : {TPair{"SortByNameAction", TViewType::vt_Name}, TPair{"SortByPathAction", TViewType::vt_PathWithoutName},
                            TPair{"SortByLastChangeAction", TViewType::vt_LastChange}, TPair{"SortBySizeAction", TViewType::vt_Size}})
    if (QAction* action = Action(pair.Name)) action->setChecked(sortColumn >= 0 && sortID == ResultCommandsCol(pair.Type));
  // Without a sorted column neither direction is marked, which is why the column is tested again
  // in both lines.
  const bool ascending = view && view->GetSortDirection() == TSortDirection::sdAscending;
  Action("SortAscendingAction")->setChecked(sortColumn >= 0 && ascending);
  Action("SortDescendingAction")->setChecked(sortColumn >= 0 && !ascending);
  // A list without pictures (the duplicate groups) offers no sizes.
  Ref<IThumbnailView> thumbnails = ThumbnailView();
  const TThumbnailMode mode = thumbnails ? thumbnails->GetThumbnailMode() : TThumbnailMode::disabled;
  // Ends as the icon of the size in use. It starts with the plain list's icon, which stays when
  // there is no thumbnail view.
  const char* shown = kThumbnailActions[0].Icon;
  for (const TThumbnailAction& size : kThumbnailActions) {
    QAction* action = Action(size.Name);
    action->setEnabled(static_cast<bool>(thumbnails));
    action->setChecked(thumbnails && mode == size.Mode);
    action->setIcon(TKivResources::Instance().IconForCurrentTheme(size.Icon));
    // The smallest tiles share the small ones' picture.
    if (size.Mode == mode || (mode == TThumbnailMode::verySmall && size.Mode == TThumbnailMode::small)) shown = size.Icon;
  }
  QAction* toggle = Action("ToggleThumbnailViewAction");
  toggle->setEnabled(static_cast<bool>(thumbnails));
  toggle->setIcon(TKivResources::Instance().IconForCurrentTheme(shown));
}

// Null when no list is shown or the list says it does not support pictures. Callers take null as
// "no sizes to offer".
Ref<IThumbnailView> TSearchResultCommands::ThumbnailView() const {
  TKivBaseSearchListPresenter* list = List();
  return list && list->GetSupportsThumbnailView() ? Query<IThumbnailView>(list) : nullptr;
}

void TSearchResultCommands::StatusChanged() {
  // Called after each change to check states, locks or contents. A form without a status presenter
  // is left alone.
  if (TKivBaseSearchStatusPresenter* status = fForm.StatusPresenter()) status->Update(nullptr, TUpdateLevel::ualFull);
}

// ---- Focused row ------------------------------------------------------------------------------

Ref<IHierarchicalObject> TSearchResultCommands::FocusedItem() const {
  // On a group row the group's first member stands for it, so the folder and type commands have a
  // real file to work with. An empty group gives null, as does having no focused row.
  TVirtualStringTreeEx* view = View();
  PVirtualNode node = view ? view->GetFocusedNode() : nullptr;
  if (!node) return nullptr;
  Ref<IMetaDataFormatter> data = view->GetNodeRef<IMetaDataFormatter>(node);
  if (auto group = Query<IFileGroup>(data)) {
    // Returns in its first round; the loop only serves to take the first child if there is one.
    for (const Ref<IHierarchicalObject>& member : group->GetChildren()) return member;
    return nullptr;
  }
  return Query<IHierarchicalObject>(data);
}

// Keeps the slash at the end: "/data/a/x.txt" gives "/data/a/". For a folder row "/data/a" the
// result is its parent "/data/". A path without a slash gives an empty text, which callers treat
// as no folder.
std::string TSearchResultCommands::FolderOf(IMetaDataFormatter& pItem) {
  // The display path up to its last delimiter: what the containing-path column shows.
  const std::string path = pItem.GetFormattedString(ResultCommandsCol(TViewType::vt_DisplayPath));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TSearchResultCommands::FocusedFolder() const {
  Ref<IHierarchicalObject> item = FocusedItem();
  // The same text serves as caption of the folder commands and as the start of the paths they
  // match, so what the user reads is what gets matched.
  return item ? FolderOf(*item) : std::string();
}

// ---- Check states and locks -------------------------------------------------------------------

void TSearchResultCommands::CheckFilesInFolder(const std::string& pFolder, bool pCheck, TMarkState pMarkState) {
  // An empty folder stops here, before FolderExpression could turn it into "/".
  TKivBaseSearchListPresenter* list = List();
  if (!list || pFolder.empty()) return;
  // The presenter's flag means uncheck, so the caller's wish to check is passed on negated.
  list->CheckAllMatching(FolderExpression(pFolder), pMarkState, !pCheck);
  StatusChanged();
}

// Works from the focused row alone: a file selects its extension, a folder or no focus selects the
// folders. Which rows are considered comes from the caller as the mark state.
void TSearchResultCommands::CheckFilesOfFocusedType(bool pCheck, TMarkState pMarkState) {
  TKivBaseSearchListPresenter* list = List();
  if (!list) return;
  Ref<IHierarchicalObject> focused = FocusedItem();
  Ref<IExpression> expression = !focused || ResultCommandsIsFolder(focused)
                                    ? Ref<IExpression>(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFoldersOnly).Get())
                                    : TypeExpression(focused->GetFormattedString(ResultCommandsCol(TViewType::vt_Extension)));
  list->CheckAllMatching(expression, pMarkState, !pCheck);
  StatusChanged();
}

// Common path of all lock and unlock commands. Returns how many rows changed, which the filter
// dialog shows in its summary; without a list the answer is 0.
int32_t TSearchResultCommands::LockMatchingItems(const Ref<IExpression>& pExpression, TMarkState pMarkState, bool pLock) {
  TKivBaseSearchListPresenter* list = List();
  if (!list) return 0;
  const int32_t changed = list->LockAllMatching(pExpression, pMarkState, pLock);
  // Observers are told only after the whole run, with one message for all rows.
  list->MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
  StatusChanged();
  return changed;
}

// Locks or unlocks by mark state alone, using an expression that lets every name through.
int32_t TSearchResultCommands::LockAllItems(TMarkState pMarkState, bool pLock) {
  return LockMatchingItems(AllItemsExpression(), pMarkState, pLock);
}

void TSearchResultCommands::InvertCheckstates() {
  TVirtualStringTreeEx* view = View();
  if (!view) return;
  // The rows are collected before the first one is changed. If setting one state affects another
  // node, this can no longer decide which rows are inverted. Rows with children are left out, as
  // are locked ones.
  std::vector<PVirtualNode> leaves;
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNext(node))
    if (node->Children.empty() && !IsCheckStateDisabled(node->CheckState)) leaves.push_back(node);
  view->BeginUpdate();
  {
    // The inner block ends the update before observers and the status bar are told, so they meet a
    // view that is no longer frozen, even if a change throws.
    TRunAtScopeEnd end{[view] { view->EndUpdate(); }};
    for (PVirtualNode node : leaves) view->SetChecked(node, !view->Checked(node));
  }
  if (TKivBaseSearchListPresenter* list = List()) list->MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
  StatusChanged();
}

// ---- Removal from the results -----------------------------------------------------------------

void TSearchResultCommands::ApplyExclusion(const Ref<IExpression>& pExpression, bool pPermanently, TMarkState pMarkState) {
  TKivBaseSearchListPresenter* list = List();
  if (!pExpression || !list) return;
  list->RemoveMatchingItems(pExpression, pMarkState);
  StatusChanged();
  if (pPermanently) AddExclusionToFilter(pExpression);
}

void TSearchResultCommands::ExcludeFilesWithMarkState(TMarkState pMarkState, bool pPermanently) {
  TKivBaseSearchListPresenter* list = List();
  if (!list) return;
  // The paths are read while the rows are still in the list; the removal at the end would leave
  // nothing to read. Each file gets its own condition, so three selected files become three paths
  // joined with OR.
  if (pPermanently) {
    Ref<IExpression> paths(Make<TExpressionOr>().Get());
    bool any = false;
    list->IterateItems(
        [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
          // A group row stands for several files and has no path of its own to store.
          if (Query<IFileGroup>(pItem)) return;
          paths = paths->OrWith(ItemExpression(pItem->GetFormattedString(ResultCommandsCol(TViewType::vt_DisplayPath))));
          any = true;
        },
        pMarkState, TKivBaseSearchListPresenter::TNodeKind::nkLeaves);
    // Without this test an OR without any condition would be put into the stored filter.
    if (any) AddExclusionToFilter(paths);
  }
  // Passes false because the paths have been stored already. The general name expression used here
  // is meant only for these marked rows and must not reach the lasting filter.
  ApplyExclusion(ResultCommandsText(TViewType::vt_Name, TStringOperator::Contains, "*"), false, pMarkState);
}

// Uses the folder that contains the focused row, so for a focused folder it is the parent's branch
// that goes. With no folder to derive nothing happens, since an empty start would match every
// path.
void TSearchResultCommands::ExcludeFilesInFocusedBranch(bool pPermanently) {
  Ref<IHierarchicalObject> focused = FocusedItem();
  if (!focused) return;
  const std::string folder = FolderOf(*focused);
  if (folder.empty()) return;
  ApplyExclusion(ResultCommandsText(TViewType::vt_DisplayPath, TStringOperator::StartsWith, folder), pPermanently, CommandScope());
}

// Chooses the type exactly as CheckFilesOfFocusedType does, so checking and removing "files of
// this type" agree on what they match.
void TSearchResultCommands::ExcludeFilesOfFocusedType(bool pPermanently) {
  Ref<IHierarchicalObject> focused = FocusedItem();
  Ref<IExpression> expression = !focused || ResultCommandsIsFolder(focused)
                                    ? Ref<IExpression>(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFoldersOnly).Get())
                                    : TypeExpression(focused->GetFormattedString(ResultCommandsCol(TViewType::vt_Extension)));
  ApplyExclusion(expression, pPermanently, CommandScope());
}

void TSearchResultCommands::AddExclusionToFilter(const Ref<IExpression>& pExpression) {
  if (!pExpression) return;
  // The search of either page takes the one exclude filter: the duplicate page's own filter is
  // the search text, which every start replaces.
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  Ref<IExpression> filter = options->GetGlobalExcludeExpressions();
  // A new OR is built around the old filter and the new condition. The earlier exclusions keep
  // working: a file is left out if either side matches. An empty old filter is skipped.
  Ref<IExpression> combined(Make<TExpressionOr>().Get());
  if (filter && !filter->IsEmpty()) combined = combined->OrWith(filter);
  combined = combined->OrWith(pExpression);
  options->SetGlobalExcludeExpressions(combined);
  const TGUID& id = fForm.IsDuplicatesSearchShown() ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch();
  TPresenterIDs ids = options->GetUseExcludeFilterIDs();
  // If the exclude filters are already in use for this search, the work is done and the user is
  // not bothered. The message below appears only when this call switched them on.
  if (TPresenterIDsHelper::Contains(ids, id)) return;
  TPresenterIDsHelper::Add(ids, id);
  options->SetUseExcludeFilterIDs(ids);
  const bool basic = id == TSearchIDs::BasicSearch();
  TDialog::Show(TLocalization::Translate("Exclude filters have been enabled"),
                TLocalization::Translate(basic ? "The global exclude filters have been activated for the Basic Search and a new "
                                                 "filter has been added to the list of exclude filters."
                                               : "The global exclude filters have been activated for the Duplicate Search and a "
                                                 "new filter has been added to the list of exclude filters."),
                TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

// ---- Sorting ----------------------------------------------------------------------------------

void TSearchResultCommands::SortByCheckstates() {
  // Sorts once by check state without making it a lasting order. The view's comparison is swapped
  // for a moment, the tree sorted, and the handlers put back; afterwards no column counts as
  // sorted, so the header shows no mark that would be untrue.
  TVirtualStringTreeEx* view = View();
  if (!view || view->GetRootNodeCount() == 0) return;
  // The difference of the ranks is the order: checked (1) against mixed (3) gives -2, so the
  // checked row goes first. The old handler is kept for the restore below.
  auto compare = std::exchange(view->OnCompareNodes, [](PVirtualNode pNode1, PVirtualNode pNode2, int) {
    return CheckStateRank(pNode1->CheckState) - CheckStateRank(pNode2->CheckState);
  });
  // Sort keys belong to a column's values, so they are switched off while the check states decide.
  auto keys = std::exchange(view->OnGetSortKey, nullptr);
  const TSortDirection direction = view->GetSortDirection();
  const bool autoSort = view->HasOption(toAutoSort);
  // Runs on every way out, also if the comparison or the sorting throws. Without it later column
  // sorts would still compare check states.
  TRunAtScopeEnd restore{[&] {
    view->OnCompareNodes = std::move(compare);
    view->OnGetSortKey = std::move(keys);
    view->SetOption(toAutoSort, autoSort);
  }};
  // Off before the sort column changes, so that setting the columns does not start sorts of its
  // own, above all not after the order by state is reached.
  view->SetOption(toAutoSort, false);
  view->SetSortDirection(TSortDirection::sdAscending);
  // Column 0 only gives the tree a valid column to sort by; the comparison ignores which one it
  // is. It is set back to -1 after the sort.
  view->SetSortColumn(0);
  view->SortTree();
  view->SetSortColumn(-1);
  view->SetSortDirection(direction);
  if (PVirtualNode first = view->GetFirst()) view->ScrollIntoView(first);
}

void TSearchResultCommands::SortByColumn(const TShellColumnId& pColumn) {
  if (TKivBaseSearchListPresenter* list = List()) list->SortBy(pColumn);
}

void TSearchResultCommands::SetSortDirection(TSortDirection pDirection) {
  TKivBaseSearchListPresenter* list = List();
  TVirtualStringTreeEx* view = View();
  // A direction means nothing while no column is sorted, so the command then does nothing.
  if (!list || !view || view->GetSortColumn() < 0) return;
  const int column = view->GetSortColumn();
  // SortBy settles a direction of its own for the column, so the direction is compared only after
  // it and corrected if it is not the wanted one.
  list->SortBy(list->GetColumns()[static_cast<size_t>(column)].Column);
  if (view->GetSortDirection() != pDirection) {
    view->SetSortDirection(pDirection);
    list->StoreHeaderInColumnSet();
    // With automatic sorting the view has reacted to the new direction itself; otherwise the list
    // has to be sorted here.
    if (!view->HasOption(toAutoSort)) list->SortList();
  }
}

void TSearchResultCommands::NoSorting() {
  TKivBaseSearchListPresenter* list = List();
  TVirtualStringTreeEx* view = View();
  if (!list || !view) return;
  const bool autoSort = view->HasOption(toAutoSort);
  // Takes the sort mark away but leaves the rows in the order they have. Automatic sorting pauses
  // so that the change of column does not move rows.
  view->SetOption(toAutoSort, false);
  view->SetSortColumn(-1);
  view->SetOption(toAutoSort, autoSort);
  // Stores the header without a sort column, so the choice is kept with the column set.
  list->StoreHeaderInColumnSet();
}

// ---- Clipboard --------------------------------------------------------------------------------

void TSearchResultCommands::CopySelectedMetaDataToClipboard(const TShellColumnId& pColumn) {
  TKivBaseSearchListPresenter* list = List();
  if (!list) return;
  std::string text;
  // The containing path is not read from its column but cut from the display path by FolderOf, so
  // the copied text matches the folder the commands show.
  const bool folder = pColumn == ResultCommandsCol(TViewType::vt_DisplayPathWithoutName);
  // One line per selected leaf row. The line end after the last one, with any other blanks or
  // control characters at the end, is removed below, so a single name can be pasted into a text
  // field without a line break.
  list->IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) { text += (folder ? FolderOf(*pItem) : pItem->GetFormattedString(pColumn)) + "\r\n"; },
                     TMarkState::ms_Selected, TKivBaseSearchListPresenter::TNodeKind::nkLeaves);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.pop_back();
  if (TClipboard* clipboard = GetClipboardSafe(true)) CopyToClipboardWithRetry(*clipboard, text, nullptr);
}

// Puts the selected files on the clipboard as a file list, for a paste that copies or moves. The
// rule for read-only mode is checked here as well, since the list keys reach this method without
// passing through an action.
void TSearchResultCommands::ShellCopy(bool pCut) {
  TKivBaseSearchListPresenter* list = List();
  if (!list || list->GetSelectedCount() == 0 || !Permitted(pCut ? "ShellCutAction" : "ShellCopyAction")) return;
  if (list->GetSelectedCount() > TKivBaseSearchListPresenter::MaxCopiedRows) {
    // The presenter refuses with its message.
    list->InvokeCommandOnSelected(TShellCommand(pCut ? TShellAction::saCut : TShellAction::saCopy));
    return;
  }
  // Group rows are left out, since only their files have paths. If nothing but groups was
  // selected, the clipboard keeps its old content.
  std::vector<std::string> paths;
  for (const Ref<IHierarchicalObject>& object : list->GetSelectedObjects())
    if (object && !Query<IFileGroup>(object)) paths.push_back(object->GetFullPath());
  if (paths.empty()) return;
  // The paths are the same for both commands; only the drop effect tells the receiver whether to
  // move or copy. On a cut nothing leaves the list yet.
  if (TClipboard* clipboard = GetClipboardSafe(true))
    SetClipboardFileList(*clipboard, paths, pCut ? TKivDropEffect::deMove : TKivDropEffect::deCopy);
}

// ---- File operations --------------------------------------------------------------------------

THierarchicalObjects TSearchResultCommands::FileOperationObjects() const {
  // Chooses the targets of the file commands: the checked rows if there are any, otherwise the
  // selected ones. With three rows checked and five others selected, the three are taken and the
  // selection plays no part.
  TKivBaseSearchListPresenter* list = List();
  if (!list) return {};
  Ref<ISearchResultSummary> summary = list->GetResultSummary();
  const TMarkState state =
      summary && summary->NumberOfItems(TMarkState::ms_Checked) > 0 ? TMarkState::ms_Checked : TMarkState::ms_Selected;
  THierarchicalObjects objects;
  // Locked rows never take part.
  list->IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        PVirtualNode node = nullptr;
        // Locked means unchecked and disabled. A row for which the mapper has no node is left out
        // too, since its lock state cannot be known.
        if (Query<IFileGroup>(pItem) || !list->Mapper().TryGetValue(pItem, node) || node->CheckState == TCheckState::csUncheckedDisabled)
          return;
        // Inserting at the front turns the order of the walk around, which gives the objects from
        // the top row down.
        if (Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pItem)) objects.insert(objects.begin(), object);
      },
      state, TKivBaseSearchListPresenter::TNodeKind::nkLeaves);
  return objects;
}

// An empty function brings the dialog back, since ChangeOwner tests whether a prompt is set.
void TSearchResultCommands::SetOwnerPrompt(std::function<std::string()> pPrompt) { gOwnerPrompt = std::move(pPrompt); }

void TSearchResultCommands::ChangeOwner(bool pChecked) {
  // One name is enough for both owner commands, as the table gives them the same kind.
  if (!Permitted("ChangeFileOwnerAction")) return;
  TKivBaseSearchListPresenter* list = List();
  if (!list) return;
  THierarchicalObjects objects;
  if (pChecked) {
    objects = FileOperationObjects();
  } else {
    // Locked rows never take part.
    for (const Ref<IHierarchicalObject>& object : list->GetSelectedObjects()) {
      PVirtualNode node = nullptr;
      if (!list->Mapper().TryGetValue(Ref<IMetaDataFormatter>(object.Get()), node) ||
          node->CheckState != TCheckState::csUncheckedDisabled)
        objects.push_back(object);
    }
  }
  if (objects.empty()) return;
  // Asked only once there is something to change. An empty answer means no owner was given and
  // ends the command.
  const std::string owner = gOwnerPrompt ? gOwnerPrompt() : TQueryOwner::PromptForOwner();
  if (owner.empty()) return;
  ChangeOwnerOf(objects, owner);
  if (TVirtualStringTreeEx* view = View()) view->viewport()->update();
}

void TSearchResultCommands::BulkRename() {
  if (!Permitted("RenameItemsAction")) return;
  // The dialog is resolved from the container at each call, and the command ends quietly without
  // one. UpdateActions hides the entry in that case.
  Ref<IBulkRenameDialog> dialog;
  if (!TKivGlobalContainer::TryResolve<IBulkRenameDialog>(dialog) || !dialog) return;
  // The checked files (or the selected ones), each list from its top row down.
  THierarchicalObjects objects = FileOperationObjects();
  if (objects.empty()) return;
  dialog->ShowRenameDialog(objects, TSearchContainer::Instance()->GetSearchRoots());
}

void TSearchResultCommands::EmptyTrash() {
  if (!Permitted("EmptyRecycleBinAction")) return;
  // The answer may come after the window was closed. The QPointer turns null when this object is
  // destroyed, so the callback can notice and leave.
  QPointer<TSearchResultCommands> self(this);
  TUserTrash::EmptyAfterQuestion([self](const std::vector<std::string>&, uint64_t pRemoved) {
    if (!self) return;
    if (TKivBaseSearchStatusPresenter* status = self->fForm.StatusPresenter()) {
      status->StoreStatusText(Format(TLocalization::Translate("The trash was emptied: %d items removed."), {static_cast<int>(pRemoved)}));
      status->UpdateAllPanels();
    }
  });
}

// Describes each duplicate group of which every file is among the given objects. Of a group with
// three files, two chosen give no entry, because one copy remains; all three chosen do. Objects
// without a group as parent, such as those of the basic search, are passed over.
std::vector<std::string> TSearchResultCommands::WholeDuplicateGroups(const THierarchicalObjects& pObjects) {
  // Compared by address, so the objects must be the very ones the groups hold, not equal copies.
  // The raw pointers stay valid because the argument keeps its references during the call.
  std::unordered_set<const IHierarchicalObject*> chosen;
  for (const Ref<IHierarchicalObject>& object : pObjects) chosen.insert(object.Get());
  std::unordered_set<const IHierarchicalObject*> seen;
  std::vector<std::string> groups;
  for (const Ref<IHierarchicalObject>& object : pObjects) {
    auto child = Query<IChild<Ref<IHierarchicalObject>>>(object);
    Ref<IHierarchicalObject> group = child ? child->GetParent() : nullptr;
    auto files = Query<IFileGroup>(group);
    // Each group is examined at its first member only; the later members find it in the set
    // already.
    if (!files || !seen.insert(group.Get()).second) continue;
    const THierarchicalObjects members = files->GetChildren();
    if (members.size() < 2 ||
        !std::all_of(members.begin(), members.end(), [&](const Ref<IHierarchicalObject>& pMember) { return chosen.count(pMember.Get()) > 0; }))
      continue;
    std::vector<std::string> paths;
    for (const Ref<IHierarchicalObject>& member : members) paths.push_back(member->GetFullPath());
    // Sorted by the logical text order, so the question lists the copies in a steady order
    // whatever order the group holds them in.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return CompareStrLogical(a, b) < 0; });
    std::string text = "\"" + group->GetObjectName() + "\" (" + std::to_string(members.size()) + " copies:";
    for (const std::string& path : paths) text += " " + path;
    groups.push_back(text + ")");
  }
  return groups;
}

// Returns true if the operation may go on. Without a complete group there is no question at all.
bool TSearchResultCommands::ConfirmWholeDuplicateGroups(const THierarchicalObjects& pObjects) {
  const std::vector<std::string> groups = WholeDuplicateGroups(pObjects);
  if (groups.empty()) return true;
  std::string list;
  // At most ten groups are written out so that the dialog keeps a usable height. With twelve, ten
  // are listed and the next line says "and 2 more groups".
  for (size_t i = 0; i < groups.size() && i < 10; ++i) list += groups[i] + "\n";
  if (groups.size() > 10) list += Format(TLocalization::Translate("and %d more groups\n"), {static_cast<int>(groups.size() - 10)});
  TTaskDialogProperties question = TTaskDialogProperties::Warning(
      TLocalization::Translate("Every copy of these duplicate groups is chosen:"),
      list + "\n" +
          TLocalization::Translate("Afterwards no copy of them is left where it was. Uncheck one file of each group to keep it "
                                   "(Check > \"Keep one file unchecked\"), or go on anyway."));
  question.DialogCaption = TLocalization::Translate("No copy would be left");
  // Clears the standard buttons, so the two custom ones below are the only choices.
  question.CommonButtons = {};
  question.CustomButtons()->Add(TLocalization::Translate("Go on"), "", 100);
  question.CustomButtons()->Add(TLocalization::Translate("&Cancel"), "", 101);
  // Cancel is the default, so pressing Enter without reading keeps the files.
  question.DefaultButton = 101;
  // Without a window nobody can answer: the groups stay.
  if (GetNoGUIFlag()) return false;
  // Only the number of "Go on" counts as consent; closing the dialog gives another result and so
  // stops the operation.
  return TDialog::ShowTaskDialog(question) == 100;
}

void TSearchResultCommands::DeleteSelected() {
  // Needed although Add checks too, because the Delete key of the lists calls this method
  // directly.
  if (!Permitted("DeleteSelectedAction")) return;
  THierarchicalObjects objects = FileOperationObjects();
  // The order matters: nothing to delete ends it silently, then comes the question about groups
  // that would lose every copy, and last the usual delete confirmation.
  if (objects.empty() || !ConfirmWholeDuplicateGroups(objects) || !TDSMDialog::ShowDeleteConfirmation(objects, false)) return;
  TFileOperationOptions options;
  options.Create({}, TFileOperationType::DeleteOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  QPointer<TSearchResultCommands> self(this);
  TFileOperation::Execute(objects, options,
                          [self](const TFileOperationOptions&, const THierarchicalObjects& pAffected, const THierarchicalObjects&,
                                 const THierarchicalObjects& pErrors, bool) {
                            // What went into the Trash leaves every list; what failed stays and is told.
                            std::vector<std::string> gone;
                            // Texts are collected instead of object references, as RemoveFromLists
                            // matches by display path and the queued step then depends on nothing
                            // but copies.
                            for (const Ref<IHierarchicalObject>& object : pAffected)
                              if (object) gone.push_back(object->GetFormattedString(ResultCommandsCol(TViewType::vt_DisplayPath)));
                            std::vector<EObjectOperationErrors::TFailure> failures;
                            for (const Ref<IHierarchicalObject>& error : pErrors)
                              failures.push_back({error->GetFullPath(), error->GetFormattedString(ResultCommandsCol(TViewType::vt_Error))});
                            // Lists and dialogs may be touched only on the main thread, so the
                            // result is queued there. The window can close while the entry waits,
                            // hence the test of self inside.
                            TMainThreadQueue::Queue([self, gone, failures] {
                              if (!self) return;
                              // The lists are cleaned before the error message, so the user sees
                              // the deleted files gone while reading what failed.
                              self->RemoveFromLists(gone);
                              if (!failures.empty())
                                TDialog::ShowError("Errors detected within the last file operation:\n" +
                                                       EObjectOperationErrors(failures).Message(),
                                                   TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
                            });
                          });
}

void TSearchResultCommands::RemoveFromLists(const std::vector<std::string>& pDisplayPaths) {
  // Stops before an OR without conditions could be sent to the lists.
  if (pDisplayPaths.empty()) return;
  Ref<IExpression> gone(Make<TExpressionOr>().Get());
  for (const std::string& path : pDisplayPaths) gone = gone->OrWith(ItemExpression(path));
  // Goes through all lists, not just the shown one, because the same file may have been found by
  // both searches.
  for (TKivBaseSearchListPresenter* list : fForm.AllLists()) list->RemoveMatchingItems(gone, TMarkState::ms_All);
  StatusChanged();
}

// Runs a file system verb on the selected rows. Read-only mode is asked with the command itself,
// so the rule holds for any caller. Checked rows play no part here.
void TSearchResultCommands::RunOnSelection(const TShellCommand& pCommand) {
  TKivBaseSearchListPresenter* list = List();
  if (!list || !TReadOnlyMode::Permits(pCommand)) return;
  THierarchicalObjects objects = list->GetSelectedObjects();
  if (objects.empty()) return;
  TMetaRootOperations::Invoke(nullptr, objects, pCommand, [](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
    if (pFailures.empty()) return;
    const std::string text = "Errors detected within the last file operation:\n" + EObjectOperationErrors(pFailures).Message();
    // The report may come from another thread, so the dialog is queued to the main one. It needs
    // only the text and no part of this object, so no QPointer is required.
    TMainThreadQueue::Queue([text] {
      TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    });
  });
}

void TSearchResultCommands::RemoveNonExisting() {
  // Only local paths are asked; a link that points nowhere still exists. The disk is asked row
  // by row outside the lists' locks, with the status bar's bar and its cancel (while a search
  // runs the bar is the search's, and the walk shows none).
  Ref<IKivProgressControl> progress;
  if (!fForm.IsSearching()) progress = Ref<IKivProgressControl>(static_cast<IKivProgressControl*>(fForm.StatusPresenter()));
  if (progress) {
    progress->Show();
    progress->SetMax(0);
  }
  // The first pass only collects addresses and the second one deletes. The addresses are merely
  // compared, never followed.
  std::unordered_set<const IHierarchicalObject*> gone;
  fForm.IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pItem);
        if (!object || Query<IFileGroup>(pItem) || !object->GetRoot()) return;
        const std::string path = object->GetFullPath();
        struct stat status {};
        // Only ENOENT counts as gone. A file that cannot be examined for another reason, such as a
        // missing right on its folder, stays in the list. Paths that do not start with "/" are not
        // asked about.
        if (!path.empty() && path.front() == '/' && lstat(path.c_str(), &status) != 0 && errno == ENOENT)
          gone.insert(object.Get());
      },
      {}, TMarkState::ms_All, TListRowKind::nkLeaves, progress);
  // Read before Close, while the progress control still belongs to this run.
  const bool cancelled = progress && progress->IsCancellationRequested();
  if (progress) progress->Close();
  // After a cancel nothing is removed, not even what was already found missing, so the lists are
  // either cleaned fully or left as they were.
  if (cancelled || gone.empty()) return;
  // Each list takes the gone files out of itself and out of its groups (a group that keeps a
  // single file leaves the page). Its walk holds the list's lock: a display that repainted
  // meanwhile would read the list, so the walk steps none.
  const Ref<IKivProgressControl> quiet(Make<TDummyProgressControl>().Get());
  for (TKivBaseSearchListPresenter* list : fForm.AllLists())
    if (Ref<TSearchResultList> results = Query<TSearchResultList>(list->GetResultList())) {
      results->DeleteConditional([&gone](const Ref<IHierarchicalObject>& pObject) { return gone.count(pObject.Get()) > 0; }, quiet);
      // Lets the shown rows catch up with the list's changes before the status is refreshed below.
      list->ProcessUpdateQueue();
    }
  StatusChanged();
}

// Opens the dialog for one operation, or with the full choice when NoOperation is passed. Add has
// already checked the read-only rule for the command's own name; this check covers the dialog as
// such.
void TSearchResultCommands::ShowFileOperationsDialog(TFileOperationType pOperation) {
  if (!Permitted("FileOperationsAction")) return;
  Ref<IFileOperationsDialog> dialog;
  if (!TKivGlobalContainer::TryResolve<IFileOperationsDialog>(dialog) || !dialog) return;
  THierarchicalObjects objects = FileOperationObjects();
  if (objects.empty()) return;
  using F = TFileOperationType;
  // The dialog runs what it shows: the question comes before it for what may remove copies.
  if ((pOperation == F::MoveOperation || pOperation == F::DeleteOperation || pOperation == F::NoOperation) &&
      !ConfirmWholeDuplicateGroups(objects))
    return;
  TKIVVedoZaredGlobalOptions* options = TKIVVedoZaredGlobalOptions::Instance().Get();
  TFileOperationOptions operation = options->GetLastUsedFileOperationOptions();
  TFileOperationDialogOptions dialogOptions;
  // The list is certain to exist here, since FileOperationObjects returns nothing without one and
  // the method would have ended above.
  Ref<ISearchResultSummary> summary = List()->GetResultSummary();
  // Follows the same rule as FileOperationObjects, so the mark state given to the dialog fits the
  // objects it receives.
  dialogOptions.MarkState =
      summary && summary->NumberOfItems(TMarkState::ms_Checked) > 0 ? TMarkState::ms_Checked : TMarkState::ms_Selected;
  if (pOperation == F::NoOperation) {
    // The dialog with the choice opens on the Trash. Deduplication has its own commands.
    dialogOptions.AvailableOperations = {F::MoveOperation, F::CopyOperation,     F::DeleteOperation,     F::DeleteNoUndoOperation,
                                         F::ZipOperation,  F::ExecOperation,     F::CompressOperation,   F::DeCompressOperation};
    operation.OperationType = F::DeleteOperation;
  } else {
    // A command for one operation offers only that one.
    dialogOptions.AvailableOperations = {pOperation};
    // The last choice between the Trash and deleting for good stays.
    const bool deletes = operation.OperationType == F::DeleteOperation || operation.OperationType == F::DeleteNoUndoOperation;
    // If deleting for good was used last and Delete is called, the stored kind is kept. If the
    // last one was Move, the kind becomes the Trash.
    if (!(pOperation == F::DeleteOperation && deletes)) operation.OperationType = pOperation;
  }
  QPointer<TSearchResultCommands> self(this);
  // What went away (moved, deleted) leaves the lists; copies and the rest leave them as they are.
  dialogOptions.FileOperationFinished = [self](const std::vector<EObjectOperationErrors::TFailure>&) {
    // Looks at the disk instead of at the reported failures: a moved file is missing at its old
    // path and leaves the list, a copied one is still there and stays.
    if (self) self->RemoveNonExisting();
  };
  // The options are remembered as the start for the next time unless the dialog returns 2.
  if (dialog->ShowFileOperationDialog(objects, operation, dialogOptions) != 2) options->SetLastUsedFileOperationOptions(operation);
}

// The filter a matching dialog starts with. It comes from the global search options if the
// installed options are of that type, otherwise from this object's own fields, which last only as
// long as the window.
Ref<IExpression> TSearchResultCommands::RememberedExpression(bool pLock) const {
  if (auto* options = dynamic_cast<TGlobalSearchOptions*>(TKIVVedoZaredGlobalOptions::Instance().Get()))
    return pLock ? options->GetLockAllMatchingExpression() : options->GetCheckAllMatchingExpression();
  return pLock ? fLockExpression : fCheckExpression;
}

// Writes the fields in any case and the global options where they exist, so RememberedExpression
// finds the filter either way.
void TSearchResultCommands::Remember(bool pLock, const Ref<IExpression>& pExpression) {
  if (auto* options = dynamic_cast<TGlobalSearchOptions*>(TKIVVedoZaredGlobalOptions::Instance().Get())) {
    if (pLock)
      options->SetLockAllMatchingExpression(pExpression);
    else
      options->SetCheckAllMatchingExpression(pExpression);
  }
  (pLock ? fLockExpression : fCheckExpression) = pExpression;
}

void TSearchResultCommands::ShowMatchingDialog(TMatchingDialog pKind) {
  using D = TMatchingDialog;
  // The check dialogs keep the scope of their start; the lock and removal dialogs take the one
  // of each apply.
  const TMarkState started = CommandScope();
  // Shared between the apply handler, which writes the number, and the summary handler, which
  // reads it. Both may outlive this call, so a local variable would not do.
  auto counter = std::make_shared<int32_t>(0);
  QPointer<TSearchResultCommands> self(this);
  TExpressionDialogParameters parameters;
  parameters.DialogMode = TExpressionDialogMode::ApplyClose;
  parameters.AvailableExpressions = pKind == D::mdLock ? TAvailableExpressions::Some : TAvailableExpressions::Many;
  // Indexed with the numeric value of TMatchingDialog, so both arrays must keep the order of that
  // enumeration.
  const char* titles[] = {"Check the following elements:", "Uncheck the following elements:", "Lock the following files:",
                          "Remove the following files:"};
  const char* summaries[] = {"{0} elements have been checked", "{0} elements have been unchecked", "{0} elements have been locked",
                             nullptr};
  parameters.Title = TLocalization::Translate(titles[static_cast<int>(pKind)]);
  parameters.OnApply = [self, pKind, started, counter](const Ref<IExpression>& pExpression) {
    if (!self || !pExpression) return;
    // Looked up again at each apply, as another page may be in front by then.
    TKivBaseSearchListPresenter* list = self->List();
    if (!list) return;
    switch (pKind) {
    case D::mdCheck:
    case D::mdUncheck:
      // Check and uncheck share one remembered filter, so a filter used for checking is offered
      // again for undoing it.
      self->Remember(false, pExpression);
      *counter = list->CheckAllMatching(pExpression, started, pKind == D::mdUncheck);
      self->StatusChanged();
      break;
    // Locks only and has no counterpart for unlocking in this dialog; unlocking is done by
    // selection or for all rows.
    case D::mdLock: *counter = self->LockMatchingItems(pExpression, self->CommandScope(), true); break;
    case D::mdRemove:
      // The lock dialog opens with what was removed last.
      self->Remember(true, pExpression);
      // Removes the rows for now only. The filter is not added to the permanent exclusions.
      self->ApplyExclusion(pExpression, false, self->CommandScope());
      break;
    }
    if (pKind == D::mdLock) self->Remember(true, pExpression);
  };
  // The removal dialog has no summary text, so it gets no handler.
  if (const char* summary = summaries[static_cast<int>(pKind)])
    parameters.OnGetSummaryText = [summary, counter] {
      return FormatPlaceholderInt(TLocalization::Translate(summary), *counter);
    };
  // Removal and lock start from the same remembered filter, check and uncheck from the other one.
  Ref<IExpression> expression = RememberedExpression(pKind == D::mdLock || pKind == D::mdRemove);
  TExpressionBuilder::ShowDialog(expression, parameters);
}

} // namespace kiv
