// The commands of the search window's result lists: check, uncheck, invert and lock rows by
// selection, folder or type; take rows out of the results for this run or for every later search;
// sort by a column or by check state; copy files, names, paths and a report to the clipboard; move
// the files to the Trash. They act on the list of the page shown, through its presenter, and are
// reached from the list's context menu and from the command bar above each list.
//
// Command scope: a row command chosen from a context menu while more than one row is selected
// takes the selected rows, any other the whole list.
//
// Main thread only.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.SortDirection.h"

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QToolBar;

namespace kiv {

class TSearchForm;
class TVirtualStringTreeEx;
class TKivBaseSearchListPresenter;
class TSearchResultExport;
class IThumbnailView;

// A command of the search window: named, captioned and hinted (translated), running pRun and
// telling its failure in an error dialog.
QAction* NewSearchWindowAction(QObject* pParent, const char* pName, const char* pCaption, const char* pHint,
                               std::function<void()> pRun);

class TSearchResultCommands : public QObject {
public:
  enum class TMatchingDialog : uint8_t { mdCheck, mdUncheck, mdLock, mdRemove };

  explicit TSearchResultCommands(TSearchForm& pForm);

  // A command by object name ("CheckSelectedAction", "LockSelectedAction",
  // "ExcludeCheckedFilesPermanentlyAction", "SortByCheckstatesAction", "CopySelectedNamesAction",
  // "ShellCopyAction", "DeleteSelectedAction", ...); null for another name.
  QAction* Action(const std::string& pName) const;
  // The export, import, print, mail and report commands.
  TSearchResultExport* Export() const noexcept { return fExport; }
  // The basic search list's context menu; the duplicate list's menu gets the same submenus.
  QMenu* ResultListPopup() const noexcept { return fPopup; }
  // Opens the context menu of the list shown at the viewport point; tests pass pRun to act while
  // the menu is open.
  void ShowResultListPopup(const QPoint& pAt, const std::function<void(QMenu&)>& pRun = nullptr);
  TMarkState CommandScope() const;
  // Enabled states and the captions that name the focused row.
  void UpdateActions();

  // ---- Operations on the list shown
  void CheckFilesInFolder(const std::string& pFolder, bool pCheck, TMarkState pMarkState);
  void CheckFilesOfFocusedType(bool pCheck, TMarkState pMarkState);
  // The rows of the mark state locked (or unlocked); the number changed.
  int32_t LockAllItems(TMarkState pMarkState, bool pLock);
  int32_t LockMatchingItems(const Ref<IExpression>& pExpression, TMarkState pMarkState, bool pLock);
  // Every leaf row gets the opposite check mark; locked rows stay as they are.
  void InvertCheckstates();
  // The rows of the mark state leave the list; with pPermanently their paths also join the
  // exclude filter, so that later searches skip them.
  void ExcludeFilesWithMarkState(TMarkState pMarkState, bool pPermanently);
  void ExcludeFilesInFocusedBranch(bool pPermanently);
  void ExcludeFilesOfFocusedType(bool pPermanently);
  void ApplyExclusion(const Ref<IExpression>& pExpression, bool pPermanently, TMarkState pMarkState);
  void AddExclusionToFilter(const Ref<IExpression>& pExpression);
  // Checked rows first, locked rows last, rows of equal state in their order; the header shows
  // no sort column afterwards.
  void SortByCheckstates();
  void SortByColumn(const TShellColumnId& pColumn);
  void SetSortDirection(TSortDirection pDirection);
  void NoSorting();
  // One value of the column per selected row, bottom row first, without a trailing line break.
  void CopySelectedMetaDataToClipboard(const TShellColumnId& pColumn);
  // The selected files onto the clipboard as file managers exchange them.
  void ShellCopy(bool pCut);
  // The selected files (the checked ones when any is checked) into the Trash after a question;
  // the rows of what went leave the lists.
  void DeleteSelected();
  // The duplicate groups of which every copy is among pObjects: each as its name and the paths
  // of its copies. A move or delete of them would leave no copy where it was.
  static std::vector<std::string> WholeDuplicateGroups(const THierarchicalObjects& pObjects);
  // Asks, naming them, before such groups go; true when there are none or the user goes on.
  static bool ConfirmWholeDuplicateGroups(const THierarchicalObjects& pObjects);
  // The file-operations dialog on the checked items (the selected ones when none is checked),
  // offering the one operation or, with NoOperation, the choice; once the operation has ended,
  // what no longer exists leaves the lists.
  void ShowFileOperationsDialog(TFileOperationType pOperation = TFileOperationType::NoOperation);
  // A command of the items' file system (compress, decompress) on the selected items, on a worker.
  void RunOnSelection(const TShellCommand& pCommand);
  // The rows whose files are gone leave both lists.
  void RemoveNonExisting();
  // The selected files (pChecked: the checked ones, else the selected ones) get the owner the user
  // names; locked rows never.
  void ChangeOwner(bool pChecked);
  // The user's own Trash emptied after a question.
  void EmptyTrash();
  void BulkRename();
  // Tests answer the owner question; empty restores the dialog.
  static void SetOwnerPrompt(std::function<std::string()> pPrompt);
  // The rows of these paths leave both lists: what a file operation took away.
  void RemoveFromLists(const std::vector<std::string>& pDisplayPaths);
  // The list's keys (Ctrl+C, Ctrl+X, Delete) run the commands; the window's own lists at start,
  // a custom search's when it is made.
  void ServeListKeys(TKivBaseSearchListPresenter* pList);

  // The filter dialog (it stays open and may apply several times) that checks, unchecks, locks or
  // removes the rows its filter matches; it opens with the filter of the last check, or of the
  // last lock or removal.
  void ShowMatchingDialog(TMatchingDialog pKind);
  Ref<IExpression> RememberedExpression(bool pLock) const;

  // ---- Expressions of the commands
  static Ref<IExpression> AllItemsExpression();
  // Every item below the folder (a "/" or the path delimiter appended when missing).
  static Ref<IExpression> FolderExpression(const std::string& pFolder);
  // Items of the extension (".txt", any letter case); with no extension, files without one.
  static Ref<IExpression> TypeExpression(const std::string& pExtension);
  static Ref<IExpression> ItemExpression(const std::string& pDisplayPath);

  // The shown list's focused object (a group's first member); none without a focused row.
  Ref<IHierarchicalObject> FocusedItem() const;
  std::string FocusedFolder() const;
  // The folder of an item with its trailing delimiter.
  static std::string FolderOf(IMetaDataFormatter& pItem);
  // Whether the command of that name may run now: read-only mode's rule for the result lists.
  static bool Permitted(std::string_view pName);

private:
  TKivBaseSearchListPresenter* List() const;
  TVirtualStringTreeEx* View() const;
  // The shown list's pictures; none for a list without them.
  Ref<IThumbnailView> ThumbnailView() const;
  QAction* Add(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun);
  void CreateActions();
  QMenu* CreateMenus(QWidget* pParent);
  void AddCommandBar(QWidget* pPage, bool pDuplicates);
  void StatusChanged();
  THierarchicalObjects FileOperationObjects() const;

  TSearchForm& fForm;
  TSearchResultExport* fExport = nullptr;
  QMenu* fPopup = nullptr;
  QMenu* fCheckMenu = nullptr;
  QMenu* fUncheckMenu = nullptr;
  QMenu* fLockMenu = nullptr;
  QMenu* fExcludeMenu = nullptr;
  QMenu* fPermanentMenu = nullptr;
  QMenu* fSortMenu = nullptr;
  QMenu* fViewMenu = nullptr;
  QMenu* fOperationsMenu = nullptr;
  QMenu* fCopyMenu = nullptr;
  bool fPopupShowing = false;
  void Remember(bool pLock, const Ref<IExpression>& pExpression);
  // Where the window's options do not keep them.
  Ref<IExpression> fCheckExpression;
  Ref<IExpression> fLockExpression;
};

} // namespace kiv
