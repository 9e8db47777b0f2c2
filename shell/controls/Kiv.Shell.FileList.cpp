/*
 * Keeps a list of references to files and folders from any folder, runs shell commands on the
 * selected rows and fills the list from background searches. Rows enter through Add, which applies
 * the list's rules, and sizes of folders are counted by pool work items that report back to the
 * row. Change notifications for watched folders keep rows in step with the disk by dropping,
 * renaming or resetting them. A search walks folders on a pool thread, collects matching paths in
 * batches and queues each batch to the main thread, where the rows are added and sorted.
 * Cancellation tokens and a shared link to the list let late results find out that their row or
 * list is gone, so the destructors must clear these before the pool is disposed.
 */
#include "shell/controls/Kiv.Shell.FileList.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.SharedResources.h"
#include "shell/namespace/KivWorkItems.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

namespace kiv {

namespace {

// Least time between two hand-overs of found paths during a walk, which also limits how often
// progress is reported.
constexpr uint64_t cHandOverMs = 400;
// Serves two purposes: the least time between sorts while a search runs, and the pause between the
// checks for new or vanished files in HandleShellNotification.
constexpr uint64_t cResortMs = 1000;
// From this many rows on, a running search no longer sorts in between; the sort at its end still
// happens.
constexpr int cResortLimit = 10000;

bool EndsWithDelimiter(const std::string& pPath) { return !pPath.empty() && pPath.back() == '/'; }

// The folder part of a path: everything up to and including its last delimiter.
std::string FolderPart(const std::string& pPath) {
  // One trailing delimiter is dropped before the search, so a folder gives its parent: "/a/b/"
  // becomes "/a/b" and yields "/a/". The size test keeps "/" whole, which yields "/" again. A text
  // without any slash yields an empty string.
  const std::string trimmed = EndsWithDelimiter(pPath) && pPath.size() > 1 ? pPath.substr(0, pPath.size() - 1) : pPath;
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

std::string NamePart(const std::string& pPath) {
  // Trims as FolderPart does, so "/a/b/" gives "b". For "/" nothing follows the slash and the
  // result is empty, which ItemDisplayName has to handle.
  const std::string trimmed = EndsWithDelimiter(pPath) && pPath.size() > 1 ? pPath.substr(0, pPath.size() - 1) : pPath;
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The result includes the dot: "a.tar.gz" gives ".gz". A dot in first place marks a hidden file,
// not an extension, so ".profile" gives an empty string.
std::string ExtensionOf(const std::string& pName) {
  const size_t dot = pName.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : pName.substr(dot);
}

} // namespace

// ---- Custom file list --------------------------------------------------------------------------

TKivCustomFileList::TKivCustomFileList(QWidget* pParent) : TKivBaseShellListView(pParent) {
  setObjectName("FileList");
  setTextElideMode(Qt::ElideMiddle);
  // Captions are renamed in place (F2 or the menu), unless the list is read-only.
  SetOption(toEditable, true);
  // Dropped files are added as references.
  OnDropFiles = [this](TKivBaseShellListView&, const std::vector<std::string>& pFiles, TKivDropEffect,
                       TKivCheckableListItem*) { AddFiles(pFiles); };
  OnGetHint = [this](PVirtualNode pNode, int) {
    auto* item = static_cast<TKivFileListItem*>(ItemOf(pNode));
    return item ? InfoTip(*item) : std::string();
  };
  // Rows come from many folders: each one holding a row is watched by itself, not its tree.
  fNotifier = Make<TKivShellChangeNotifier>(false);
  fNotifier->SetRecursive(false);
  // Stays off until WatchFolderOf or a search has registered something to watch.
  fNotifier->SetEnabled(false);
  fNotifier->SetEventFilter(TNotificationEvents::FromMask(0xF1FC));
  // The callback holds a guarded pointer, which turns null once the widget is destroyed, instead
  // of a bare this.
  QPointer<TKivCustomFileList> self(this);
  fNotifier->SetOnChange(
      [self](void*, TNotificationEvent pEvent, const std::string& pPath1, const std::string& pPath2) {
        if (self) self->HandleShellNotification(pEvent, pPath1, pPath2);
      });
}

// Add tells folders from files by the trailing delimiter alone, so directories get one here:
// "/a/b" is added as "/a/b/" when it is a directory. The update bracket makes the whole batch one
// change of the view.
void TKivCustomFileList::AddFiles(const std::vector<std::string>& pFiles) {
  BeginUpdate();
  for (const std::string& file : pFiles) {
    QFileInfo info(QString::fromStdString(file));
    Add(info.isDir() && !EndsWithDelimiter(file) ? file + "/" : file);
  }
  EndUpdate();
}

// Asks in two stages: OnBeforePaste may refuse the files, then the general command check may veto
// the paste. A false result means that nothing was handed on; the files themselves are passed to
// OnDropFiles, which by default adds them as rows.
bool TKivCustomFileList::PasteFilesFromClipboard() {
  std::vector<std::string> files = LocalFilesOf(QApplication::clipboard()->mimeData());
  if (files.empty() || (OnBeforePaste && !OnBeforePaste(files))) return false;
  auto pasted = Make<TItemIdListCollection>();
  pasted->AddStrings(files);
  auto veto = [this](TBeforeCommandEventArgs& pArgs) {
    if (!DoBeforeCommand(pArgs)) pArgs.fCancel = true;
  };
  if (!TShellControlHelper::DoBeforeShellCommand(veto, TShellCommand(TShellAction::saPaste),
                                                 Ref<IItemIdListCollection>(pasted.Get()), TCommandSource::Call))
    return false;
  // Pasted files go where dropped ones go.
  if (OnDropFiles) OnDropFiles(*this, files, TKivDropEffect::deCopy, nullptr);
  return true;
}

TKivCustomFileList::~TKivCustomFileList() { DropPendingWork(); }

// May run twice for a TKivFileList, once from its own destructor and again from the base
// destructor; the second run finds the handlers empty and the tokens cancelled already. The
// handlers go first, so that nothing done afterwards calls the owner.
void TKivCustomFileList::DropPendingWork() {
  // Waits for a delivery running elsewhere, so none reaches the list once it went.
  fNotifier->SetOnChange({});
  fNotifier->SetEnabled(false);
  OnItemChanged = nullptr;
  OnDeleteItem = nullptr;
  OnAddItem = nullptr;
  OnAddPath = nullptr;
  // Size callbacks test both the list's token and their row's, so cancelling them makes a count
  // that ends later return without touching a row.
  if (Ref<ICancellationToken> token = Token()) token->Cancel();
  for (TKivFileListItem* item : FileItems())
    if (item->Token) item->Token->Cancel();
}

// Switching off disables the notifier but keeps its registered folders. Switching on walks the
// rows, and WatchFolderOf enables the notifier again; an empty list leaves it disabled until a row
// arrives.
void TKivCustomFileList::SetAutomaticRefresh(bool pValue) {
  fAutomaticRefresh = pValue;
  if (!pValue) {
    fNotifier->SetEnabled(false);
    return;
  }
  for (TKivFileListItem* item : FileItems()) WatchFolderOf(item->Path);
}

// Registers the folder holding a row, once per folder. For "/a/b.txt" that is "/a"; for "/a" it is
// "/", whose delimiter is kept. Paths that do not start with a slash are not file system paths and
// are not watched.
void TKivCustomFileList::WatchFolderOf(const std::string& pPath) {
  if (!fAutomaticRefresh || pPath.empty() || pPath.front() != '/') return;
  std::string folder = FolderPart(pPath);
  if (folder.size() > 1) folder.pop_back();
  if (folder.empty()) return;
  // A folder inside a tree that a search already watches recursively needs no watch of its own.
  // The added slash keeps siblings apart: with the tree "/a", the folder "/a/b" is covered but
  // "/ab" is not.
  const bool belowTree = !fWatchedTree.empty() && (folder == fWatchedTree || folder.rfind(fWatchedTree + "/", 0) == 0);
  if (!belowTree && std::find(fWatchedFolders.begin(), fWatchedFolders.end(), folder) == fWatchedFolders.end()) {
    Ref<IItemIdList> item = TKivItemIdList::Parse(folder);
    if (!item || item->IsInvalid()) return;
    fWatchedFolders.push_back(folder);
    fNotifier->AddItemIdList(item, false, fNotifier->GetEventFilter());
  }
  // Enabled also when the folder was registered before, as the notifier may have been switched off
  // since.
  fNotifier->SetEnabled(true);
}

// Accepts null, so callers can pass the result of ReturnItemInList directly. The size count is
// cancelled and OnDeleteItem is called before the deletion, while the row can still be read.
void TKivCustomFileList::RemoveRow(TKivFileListItem* pItem) {
  if (!pItem) return;
  if (pItem->Token) pItem->Token->Cancel();
  if (OnDeleteItem) OnDeleteItem(*this, *pItem);
  DeleteItem(pItem);
}

void TKivCustomFileList::RemoveSelectedRows() {
  BeginUpdate();
  for (TKivCheckableListItem* item : SelectedItems()) RemoveRow(static_cast<TKivFileListItem*>(item));
  EndUpdate();
}

// Keeps single rows in step with the disk: a deleted file takes its row along, a renamed one keeps
// its row under the new path. A rename without a second path is ignored, since there is nothing to
// rename the row to.
void TKivCustomFileList::HandleShellNotification(TNotificationEvent pEvent, const std::string& pPath1,
                                                 const std::string& pPath2) {
  using E = TNotificationEvent;
  if (pEvent == E::neFileDelete || pEvent == E::neFolderDelete) {
    RemoveRow(ReturnItemInList(pPath1));
  } else if ((pEvent == E::neFileRename || pEvent == E::neFolderRename) && !pPath2.empty()) {
    if (TKivFileListItem* item = ReturnItemInList(pPath1)) {
      // The old path is saved before it is overwritten, as DoOperation reports both. A folder row
      // gets its delimiter back: "/x/old/" renamed to "/x/new" is stored as "/x/new/".
      const std::string old = item->Path;
      item->Path = item->IsFolder && !EndsWithDelimiter(pPath2) ? pPath2 + "/" : pPath2;
      NameItem(*item);
      // A new name can mean a new type, so the icon index is marked unknown and gets looked up
      // again when the row is drawn.
      item->ImageIndex = -1;
      ResetSize(*item);
      // The new path may lie in a folder that is not watched yet.
      WatchFolderOf(item->Path);
      DoOperation(TKivShellOperations{TKivShellOperation::sopRename}, {old}, item->Path);
    }
  }
}

// ---- Commands --------------------------------------------------------------------------------

Ref<TItemIdListCollection> TKivCustomFileList::GetSelectedElements() const {
  auto elements = Make<TItemIdListCollection>();
  std::vector<TKivCheckableListItem*> selected = SelectedItems();
  // The focused row first, as the one the command is about.
  if (TKivCheckableListItem* focused = ItemOf(GetFocusedNode()); focused && IsSelected(focused->Node)) {
    // Moves the focused row to the front and keeps the others in order: A, B, C with C focused
    // becomes C, A, B. If it is not found, the range passed to rotate is empty and nothing moves.
    auto it = std::find(selected.begin(), selected.end(), focused);
    std::rotate(selected.begin(), it, it == selected.end() ? it : it + 1);
  }
  // Rows without a path or whose path gives no valid item are left out, so the result can be
  // smaller than the selection, even empty. Callers must test for that.
  for (TKivCheckableListItem* item : selected) {
    if (item->Path.empty()) continue;
    Ref<IItemIdList> id = TKivItemIdList::Parse(item->Path);
    if (id && !id->IsInvalid()) elements->Add(id);
  }
  return elements;
}

// The last word before a command runs. The owner's handler is asked first and can cancel. A delete
// is then replaced by taking the rows off the list, unless fExecuteDelete is set; false tells the
// caller that the shell has nothing left to do.
bool TKivCustomFileList::DoBeforeCommand(TBeforeCommandEventArgs& pArgs) {
  if (OnBeforeCommand) {
    OnBeforeCommand(*this, pArgs);
    if (pArgs.fCancel) return false;
  }
  if ((pArgs.fCommand == TShellAction::saDelete || pArgs.fCommand == TShellAction::saDeleteNoUndo) && !fExecuteDelete) {
    pArgs.fCancel = true;
    RemoveSelectedRows();
    return false;
  }
  return true;
}

// Runs a command on the selected rows and says whether it was carried out. Paste is handled first
// because it needs no selection; it reports true even when PasteFilesFromClipboard refused. False
// also covers a delete that merely took rows off, which keyPressEvent relies on.
bool TKivCustomFileList::InvokeCommandOnSelected(const TShellCommand& pCommand) {
  if (pCommand == TShellAction::saPaste) {
    PasteFilesFromClipboard();
    return true;
  }
  std::vector<TKivCheckableListItem*> selected = SelectedItems();
  if (selected.empty()) return false;
  // Rows of a file that went are taken off before the command; with none left it has nothing to do.
  Ref<TItemIdListCollection> elements = GetSelectedElements();
  // A delete goes on even without valid elements, because DoBeforeCommand can still take the rows
  // of vanished files off the list.
  const bool isDelete = pCommand == TShellAction::saDelete || pCommand == TShellAction::saDeleteNoUndo;
  if (elements->Count() == 0 && !isDelete) return false;
  auto veto = [this](TBeforeCommandEventArgs& pArgs) {
    if (!DoBeforeCommand(pArgs)) pArgs.fCancel = true;
  };
  if (!TShellControlHelper::DoBeforeShellCommand(veto, pCommand, Ref<IItemIdListCollection>(elements.Get()),
                                                 TCommandSource::Call))
    return false;
  // A single row is renamed in place. With several rows selected the command goes on to the shell
  // like any other.
  if (pCommand == TShellAction::saRename && selected.size() == 1) {
    if (GetReadOnly()) return false;
    EditCaption(selected.front());
    return true;
  }
  bool result = true;
  // Errors of the system and commands the shell does not support become a plain false, so key
  // handlers and menu clicks need no handling of their own.
  try {
    if (pCommand == TShellAction::saCopy || pCommand == TShellAction::saCut)
      CopySelectionToClipboard(pCommand == TShellAction::saCut);
    else if (elements->Count() == 0) result = false;
    else elements->InvokeCommand(pCommand);
  } catch (const EOSError&) {
    result = false;
  } catch (const ENotSupportedException&) {
    result = false;
  }
  if (!result && isDelete && (!fCheckIfExists || fAllowDuplicates)) {
    const std::string path = SelectedPath();
    if (!path.empty() && !QFileInfo::exists(QString::fromStdString(path))) RemoveSelectedRows();
  }
  return result;
}

// Builds the menu but runs nothing. The entries carry their actions or a verb, which
// ChooseContextMenuEntry carries out. Without a selection the menu is empty and ShowContextMenu
// shows none.
TKivMenu TKivCustomFileList::ContextMenuEntries() {
  TKivMenu entries;
  if (SelectedItems().empty()) return entries;
  // The clipboard's entries, then the list's own (its popup menu), then the shell's for the
  // selection.
  auto add = [&entries](const char* pCaption, const char* pVerb, std::function<void()> pClick) {
    entries.push_back({pCaption, pVerb, false, false, std::move(pClick)});
  };
  if (!GetReadOnly())
    add("Cu&t", "cut", [this] {
      // The rows are dimmed after the cut succeeded; a vetoed or failed cut leaves them as they
      // were.
      if (!InvokeCommandOnSelected(TShellCommand(TShellAction::saCut))) return;
      // Shown dimmed until they are pasted elsewhere.
      for (TKivCheckableListItem* item : SelectedItems()) {
        item->Greyed = true;
        InvalidateItem(item);
      }
    });
  add("&Copy", "copy", [this] { InvokeCommandOnSelected(TShellCommand(TShellAction::saCopy)); });
  // The files are read when the menu is built, to decide whether Paste appears. The click reports
  // this same list to DoOperation, while PasteFilesFromClipboard reads the clipboard again.
  const std::vector<std::string> clipboardFiles = LocalFilesOf(QApplication::clipboard()->mimeData());
  if (!GetReadOnly() && !clipboardFiles.empty())
    add("&Paste", "paste", [this, clipboardFiles] {
      if (!PasteFilesFromClipboard()) return;
      const bool folderFirst = QFileInfo(QString::fromStdString(clipboardFiles.front())).isDir();
      DoOperation(TKivShellOperations{TKivShellOperation::sopPaste, TKivShellOperation::sopAdd,
                                      folderFirst ? TKivShellOperation::sopCopy : TKivShellOperation::sopMove},
                  clipboardFiles, SelectedPath());
    });
  entries.push_back(TKivMenuEntry::Separator());
  for (QAction* action : actions()) {
    if (action->isSeparator()) {
      entries.push_back(TKivMenuEntry::Separator());
      continue;
    }
    if (!action->isVisible()) continue;
    // The action belongs to the widget and could be deleted while the menu is open; the guarded
    // pointer then is null and the click does nothing. Whether it is enabled is asked at the
    // click, not here.
    QPointer<QAction> target(action);
    entries.push_back({action->text().toStdString(), action->objectName().toStdString(), false, false, [target] {
                         if (target && target->isEnabled()) target->trigger();
                       }});
  }
  // Kept as a member, not a local, because the shell entries of the built menu are carried out
  // through it later. ChooseContextMenuEntry and a dismissed menu release it.
  fBrowser = std::make_unique<TCorvanel>();
  fBrowser->ShowErrorMessages = false;
  fBrowser->ReadOnly = GetReadOnly();
  fBrowser->AsyncContextMenuOperations = fAutomaticRefresh;
  // A rename chosen in the shell's part of the menu edits the focused row's caption in place. A
  // read-only list sets no handler.
  if (!GetReadOnly()) fBrowser->OnRename = [this](TCorvanel&) { EditCaption(ItemOf(GetFocusedNode())); };
  // Shell entries pass the same check as keys and buttons, so a delete from the menu also becomes
  // a removal of rows when fExecuteDelete is off.
  fBrowser->OnBeforeCommand = [this](TCorvanel&, TBeforeCommandEventArgs& pArgs) {
    if (!DoBeforeCommand(pArgs)) pArgs.fCancel = true;
  };
  Ref<TItemIdListCollection> elements = GetSelectedElements();
  if (elements->Count() == 1) fBrowser->SetAbsoluteItemIdList(elements->GetItem(0));
  else
    for (const Ref<IItemIdList>& element : elements->Items()) fBrowser->MultiObjects().Items.push_back(element);
  if (elements->Count() == 0) {
    // Only rows whose files went are selected: they can still be taken off the list.
    entries.push_back(TKivMenuEntry::Separator());
    // Marked as a shell entry and without a click action: ChooseContextMenuEntry recognises the
    // verb, sees that the browser has no object and sends the delete through
    // InvokeCommandOnSelected.
    entries.push_back({TShellActionHelper::ToCaption(TShellAction::saDelete, true),
                       TShellActionHelper::ToVerb(TShellAction::saDelete), true, false, nullptr});
    TCorvanel::RemoveSuperfluousSeparators(entries);
    return entries;
  }
  return fBrowser->BuildContextMenu(entries);
}

// Returns the verb of the chosen entry, or an empty string for a separator or an index out of
// range. The list's own entries run their click action and return at once; shell entries go to the
// browser that built the menu.
std::string TKivCustomFileList::ChooseContextMenuEntry(const TKivMenu& pMenu, size_t pIndex) {
  if (pIndex >= pMenu.size() || pMenu[pIndex].IsSeparator) return {};
  const TKivMenuEntry& entry = pMenu[pIndex];
  if (!entry.IsShellEntry) {
    if (entry.OnClick) entry.OnClick();
    return entry.Verb;
  }
  // Taken before the command runs, since a delete may remove the rows and with them the selection.
  const std::vector<std::string> paths = SelectedPaths();
  std::string verb;
  if (SameText(entry.Verb, "delete") && (!fBrowser || (!fBrowser->HasObject() && !fBrowser->HasSelection()))) {
    InvokeCommandOnSelected(TShellCommand(TShellAction::saDelete));
    verb = entry.Verb;
  } else if (fBrowser) {
    // An error clears the verb, and the last line then falls back to the verb of the entry, so the
    // caller still learns what was chosen.
    try {
      verb = fBrowser->ChooseContextMenuEntry(pMenu, pIndex);
    } catch (const ECorvanelError&) {
      verb.clear();
    } catch (const EOSError&) {
      verb.clear();
    }
  }
  if (SameText(entry.Verb, "delete")) {
    DoOperation(TKivShellOperations{TKivShellOperation::sopDelete, TKivShellOperation::sopRemove}, paths, {});
    // The shell may have refused a file that already went: its row goes all the same.
    for (const std::string& path : paths)
      if (!QFileInfo::exists(QString::fromStdString(path)) && (!fCheckIfExists || fAllowDuplicates))
        RemoveRow(ReturnItemInList(path));
  }
  fBrowser.reset();
  // The user's choice, also when a check cancelled it (a delete that only took rows off).
  return verb.empty() ? entry.Verb : verb;
}

std::string TKivCustomFileList::ShowContextMenu(const QPoint& pGlobalPoint) {
  // A handler of the owner replaces the menu completely, and its result is returned as the chosen
  // verb.
  if (OnContextMenu) return OnContextMenu(*this, pGlobalPoint);
  TKivMenu menu;
  try {
    menu = ContextMenuEntries();
  } catch (const ECorvanelError&) {
    // The shell has nothing for the selection: the list's own menu alone.
    return TKivBaseShellListView::ShowContextMenu(pGlobalPoint);
  }
  if (menu.empty()) return {};
  const std::optional<size_t> chosen = ShowMenuEntries(menu, pGlobalPoint, "FileListContextMenu");
  if (!chosen) {
    fBrowser.reset();
    return {};
  }
  return ChooseContextMenuEntry(menu, *chosen);
}

// The single way in for rows. The checks run in turn: OnAddPath, duplicates, existence on disk,
// then OnAddItem; each can refuse the row, which gives null. An empty path, or a virtual one while
// fFileSystemOnly is set, is a caller's error and throws instead.
TKivFileListItem* TKivCustomFileList::Add(const std::string& pPath, bool pChecked, int pPos) {
  if (pPath.empty()) throw EArgumentException("pPath must be assigned");
  if (fFileSystemOnly && pPath.front() != '/')
    throw EArgumentException("Virtual elements cannot be added if FileSystemOnly is true");
  bool canAdd = true;
  if (OnAddPath) OnAddPath(pPath, canAdd);
  if (!canAdd) return nullptr;
  // Compares with the rows one by one, so adding many files takes longer as the list grows. With
  // duplicates allowed this search is skipped.
  if (!fAllowDuplicates && ReturnItemInList(pPath)) return nullptr;
  if (fCheckIfExists && !QFileInfo::exists(QString::fromStdString(pPath))) return nullptr;
  auto item = std::make_unique<TKivFileListItem>();
  item->Path = pPath;
  // The delimiter alone decides; the disk is not asked. A directory passed as "/a/b" gets IsFolder
  // false, so callers that know better append the slash.
  item->IsFolder = EndsWithDelimiter(pPath);
  item->Token = TCancellationToken::Construct();
  NameItem(*item);
  // The handler sees a complete row with path and caption that is not in the list yet. A refusal
  // destroys it together with the unique pointer.
  if (OnAddItem) {
    OnAddItem(*item, canAdd);
    if (!canAdd) return nullptr;
  }
  // The plain pointer is taken before ownership moves to the list, as item is null afterwards.
  TKivFileListItem* row = item.get();
  AddItem(std::move(item));
  // The new row stands last and is then moved before the row at pPos. With three rows and pPos 1,
  // the count is 4 and the row moves before the second one. A pPos of 3 already is its place, and
  // -1 means the end.
  if (pPos >= 0 && pPos < ItemCount() - 1) {
    std::vector<TKivCheckableListItem*> rows = Items();
    if (TKivCheckableListItem* before = rows[static_cast<size_t>(pPos)]; before && before->Node)
      MoveTo(row->Node, before->Node, false);
  }
  if (GetCheckboxes()) SetItemChecked(*row, pChecked);
  WatchFolderOf(row->Path);
  return row;
}

// Loops until no row matches, since a list that allows duplicates can hold the path several times.
// OnDeleteItem is not called here, unlike in RemoveRow.
void TKivCustomFileList::Remove(const std::string& pPath) {
  while (TKivFileListItem* item = ReturnItemInList(pPath)) {
    if (item->Token) item->Token->Cancel();
    DeleteItem(item);
  }
}

// Cancels the folder counts before the rows go. OnDeleteItem is not called for them.
void TKivCustomFileList::Clear() {
  for (TKivFileListItem* item : FileItems())
    if (item->Token) item->Token->Cancel();
  ClearItems();
}

// Finds the first row at or after pStart, or null; a negative start counts as 0. Trailing
// delimiters are ignored on both sides, so "/a/b" finds the folder row "/a/b/". The search is
// linear, which is why HandleShellNotification limits its use in long lists.
TKivFileListItem* TKivCustomFileList::ReturnItemInList(const std::string& pPath, int pStart) const {
  const std::string wanted = ExcludeTrailingDelimiterKeepRoot(pPath);
  std::vector<TKivCheckableListItem*> rows = Items();
  for (size_t i = static_cast<size_t>(std::max(pStart, 0)); i < rows.size(); ++i)
    if (PathTextEquals(ExcludeTrailingDelimiterKeepRoot(rows[i]->Path), wanted))
      return static_cast<TKivFileListItem*>(rows[i]);
  return nullptr;
}

std::vector<TKivFileListItem*> TKivCustomFileList::FileItems() const {
  std::vector<TKivFileListItem*> rows;
  for (TKivCheckableListItem* item : Items()) rows.push_back(static_cast<TKivFileListItem*>(item));
  return rows;
}

// Returns the paths sorted as text, not in row order. With check boxes and PrefixCheckStates, an
// unticked row is written as "-/a/b", the form that AddStrings reads back.
std::vector<std::string> TKivCustomFileList::Paths() const {
  std::vector<std::string> paths;
  const bool prefix = PrefixCheckStates && GetCheckboxes();
  for (TKivCheckableListItem* item : Items())
    paths.push_back(prefix && !IsChecked(*item) ? "-" + item->Path : item->Path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Reads the form that Paths writes: a leading "-" is stripped and leaves the row unticked. Rows
// are added unticked and ticked afterwards, if pInitiallyChecked and check boxes ask for it. A
// lone "-" leaves an empty path, which is skipped because Add would throw.
void TKivCustomFileList::AddStrings(const std::vector<std::string>& pPaths, bool pInitiallyChecked) {
  BeginUpdate();
  for (std::string path : pPaths) {
    if (path.empty()) continue;
    const bool unticked = path.front() == '-';
    if (unticked) path.erase(0, 1);
    if (path.empty()) continue;
    TKivFileListItem* item = Add(path, false, -1);
    if (item && pInitiallyChecked && GetCheckboxes() && !unticked) SetItemChecked(*item, true);
  }
  EndUpdate();
}

// A light refresh: rows whose file changed within the last 17 seconds lose their cached size,
// tooltip and icon, while the others keep theirs. Captions stay as they are; FullRefresh renews
// those too.
void TKivCustomFileList::SmartRefresh() {
  if (!isEnabled()) return;
  const QDateTime recent = QDateTime::currentDateTime().addSecs(-17);
  for (TKivFileListItem* item : FileItems()) {
    const QFileInfo info(QString::fromStdString(item->Path));
    if (info.exists() && info.lastModified() >= recent) {
      ResetSize(*item);
      item->ImageIndex = -1;
    }
  }
  if (GetCheckboxes() && SelectionList()) RefreshCheckStates();
}

void TKivCustomFileList::SetPaths(const std::vector<std::string>& pPaths) {
  BeginUpdate();
  Clear();
  for (const std::string& path : pPaths) Add(path);
  EndUpdate();
}

std::vector<std::string> TKivCustomFileList::SelectedPaths() const {
  std::vector<std::string> paths;
  for (TKivCheckableListItem* item : SelectedItems()) paths.push_back(item->Path);
  return paths;
}

// Gives the first row in selection order, which need not be the focused one that
// GetSelectedElements puts in front.
std::string TKivCustomFileList::SelectedPath() const {
  std::vector<TKivCheckableListItem*> selected = SelectedItems();
  return selected.empty() ? std::string() : selected.front()->Path;
}

// A custom caption wins over the display name, but an empty one does not. ItemDisplayName is
// overridden in TKivFileList, so the caption format takes effect through this call.
void TKivCustomFileList::NameItem(TKivFileListItem& pItem) {
  pItem.Caption = ItemDisplayName(pItem);
  std::string caption;
  if (TKivResources::CustomIconForPath(this, pItem.Path, pItem.CustomIcon, caption) && !caption.empty())
    pItem.Caption = caption;
}

std::string TKivCustomFileList::ItemDisplayName(const TKivFileListItem& pItem) const {
  const std::string name = NamePart(pItem.Path);
  // The root has no name part, so "/" is shown as its own path.
  return name.empty() ? pItem.Path : name;
}

// ---- Sizes -----------------------------------------------------------------------------------

int64_t TKivCustomFileList::FileSize(TKivFileListItem& pItem) {
  // Negative means unknown. The size is set to 0 before any work starts, so that repeated calls
  // while a folder is being counted do not queue a second count. For a folder the call therefore
  // returns 0 first, and SizeArrived fills in the real value.
  if (pItem.FileSize < 0) {
    pItem.FileSize = 0;
    pItem.FileCount = 0;
    const QFileInfo info(QString::fromStdString(pItem.Path));
    if (info.isDir()) {
      if (!pItem.Token) pItem.Token = TCancellationToken::Construct();
      // The work captures the tokens as they are now. ResetSize replaces the row's token and
      // FullRefresh renews the list's, so an older count can be told from a current one.
      Ref<ICancellationToken> rowToken = pItem.Token, listToken = Token();
      auto work = Make<TKivFolderSizeWorkItem>(pItem.Path, 0, Ref<ICancellationIndicator>(rowToken.Get()), true, false, 1);
      QPointer<TKivCustomFileList> self(this);
      const std::string path = pItem.Path;
      work->SetOnWorkDone([self, path, rowToken, listToken](const Ref<IWorkItem>& pWork) {
        auto* done = dynamic_cast<TKivFolderSizeWorkItem*>(pWork.Get());
        if (!done || !self || rowToken->IsCancellationRequested() || listToken->IsCancellationRequested() ||
            pWork->GetStatus() == TTaskStatus::Canceled)
          return;
        // The row is looked up by its token rather than kept as a pointer, since it may have been
        // deleted or reset while the count ran. If no row holds the token any more, the result is
        // dropped.
        for (TKivFileListItem* row : self->FileItems())
          if (row->Token.Get() == rowToken.Get()) self->SizeArrived(*row, done->Size(), done->FileCount());
      });
      TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(work.Get()), TPriority::Normal);
    } else {
      // A missing file keeps -1, so the next call asks the disk again and notices when the file is
      // back.
      pItem.FileSize = info.exists() ? info.size() : -1;
      pItem.FileCount = 1;
    }
  }
  return pItem.FileSize;
}

int32_t TKivCustomFileList::FileCount(TKivFileListItem& pItem) {
  // Called for its side effect: it fills FileCount together with the size. A folder reports 0
  // files until its count arrives.
  FileSize(pItem);
  return pItem.FileCount;
}

// Adds to the values, which works because FileSize set both to 0 before the count began. The row
// is redrawn and the owner is told through OnItemChanged.
void TKivCustomFileList::SizeArrived(TKivFileListItem& pItem, int64_t pSize, int32_t pFiles) {
  pItem.FileSize += pSize;
  pItem.FileCount += pFiles;
  pItem.SubItemsFilled = false;
  InvalidateItem(&pItem);
  if (OnItemChanged) OnItemChanged(*this, pItem);
}

// "-" stands for a tooltip not built yet; an empty string is a finished result and is not built
// again.
std::string TKivCustomFileList::InfoTip(TKivFileListItem& pItem) {
  std::string tip = pItem.SystemTooltip;
  if (tip == "-") {
    tip.clear();
    const QFileInfo info(QString::fromStdString(pItem.Path));
    // Roots and other machines' paths are not asked: a volume may take its time to answer.
    if (!pItem.Path.empty() && pItem.Path.front() == '/' && pItem.Path != "/" && info.exists()) {
      const bool folder = info.isDir();
      tip = "Type: " +
            (folder ? std::string("File folder") : TKivSystemImageList::GetFileType(ExtensionOf(NamePart(pItem.Path))));
      if (!folder) tip += "\nSize: " + FormatByteSize(info.size(), false);
      tip += "\nDate modified: " + QLocale().toString(info.lastModified(), QLocale::ShortFormat).toStdString();
    }
    pItem.SystemTooltip = tip;
  }
  // Runs on every call, after the text was stored in the row, so what the handler does to the tip
  // is not kept in the cache.
  if (OnInfoTip) OnInfoTip(*this, pItem, tip);
  return tip;
}

// Forgets what was read from the disk for this row. The running count is cancelled and a new token
// is set, so its result no longer matches the row. The next call to FileSize sees -1 and starts
// over.
void TKivCustomFileList::ResetSize(TKivFileListItem& pItem) {
  pItem.SystemTooltip = "-";
  if (pItem.Token) pItem.Token->Cancel();
  pItem.Token = TCancellationToken::Construct();
  pItem.FileSize = -1;
  pItem.FileCount = 0;
  pItem.SubItemsFilled = false;
  InvalidateItem(&pItem);
}

void TKivCustomFileList::FullRefresh() {
  // Renewed before the rows are reset, so that counts started from here on capture the new list
  // token.
  RenewCancellationToken();
  for (TKivFileListItem* item : FileItems()) {
    ResetSize(*item);
    NameItem(*item);
    item->ImageIndex = -1;
  }
  TKivBaseShellListView::FullRefresh();
}

// ---- Cells and order -------------------------------------------------------------------------

std::string TKivCustomFileList::CellText(TKivCheckableListItem& pItem, int pColumn) {
  return TKivBaseShellListView::CellText(pItem, pColumn);
}

int TKivCustomFileList::CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) {
  // Mixed pairs are decided here, with the sign flipped for a reversed sort: a folder against a
  // file gives 1 instead of -1, so that the later reversal puts the folder first again. Pairs of
  // the same kind go to the base class.
  auto& a = static_cast<TKivFileListItem&>(pFirst);
  auto& b = static_cast<TKivFileListItem&>(pSecond);
  // Folders before files, in either direction of the sort.
  if (a.IsFolder != b.IsFolder) return (a.IsFolder ? -1 : 1) * (ReverseSortOrder() ? -1 : 1);
  return TKivBaseShellListView::CompareItems(pFirst, pSecond, pColumn);
}

QIcon TKivCustomFileList::ItemIcon(TKivCheckableListItem& pItem) {
  auto& item = static_cast<TKivFileListItem&>(pItem);
  // A custom icon wins over anything the system offers for the path.
  if (!item.CustomIcon.isNull()) return item.CustomIcon;
  // A folder shows the folder icon whether or not its path ends in a delimiter.
  if (item.ImageIndex < 0 && (item.IsFolder || QFileInfo(QString::fromStdString(item.Path)).isDir()))
    item.ImageIndex = TKivSystemImageList::GetFolderIconNumber(false);
  return TKivBaseShellListView::ItemIcon(pItem);
}

void TKivCustomFileList::keyPressEvent(QKeyEvent* pEvent) {
  // While a caption is edited, keys such as Delete, Return or Ctrl+C belong to the editor and must
  // not act on the rows.
  if (IsEditing()) {
    TKivBaseShellListView::keyPressEvent(pEvent);
    return;
  }
  // Other modifiers are masked out. Enter on the numeric pad carries the keypad modifier and would
  // otherwise not equal NoModifier.
  const Qt::KeyboardModifiers mods = pEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = pEvent->key();
  auto consume = [pEvent] { pEvent->accept(); };
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods == Qt::NoModifier || mods == Qt::AltModifier)) {
    InvokeCommandOnSelected(
        TShellCommand(mods == Qt::AltModifier ? TShellAction::saProperties : TShellAction::saDefault));
    return consume();
  }
  if (pEvent->matches(QKeySequence::SelectAll)) {
    SelectAll();
    setFocus();
    return consume();
  }
  if (pEvent->matches(QKeySequence::Copy)) {
    InvokeCommandOnSelected(TShellCommand(TShellAction::saCopy));
    return consume();
  }
  if (pEvent->matches(QKeySequence::Paste)) {
    InvokeCommandOnSelected(TShellCommand(TShellAction::saPaste));
    return consume();
  }
  if (pEvent->matches(QKeySequence::Cut)) {
    // An ignored event can still be used by the parent widget, whereas the other keys are consumed
    // even when their command did nothing.
    if (GetReadOnly()) return pEvent->ignore();
    InvokeCommandOnSelected(TShellCommand(TShellAction::saCut));
    return consume();
  }
  if (key == Qt::Key_F2 && mods == Qt::NoModifier) {
    if (!SelectedItems().empty()) InvokeCommandOnSelected(TShellCommand(TShellAction::saRename));
    return consume();
  }
  if (key == Qt::Key_F5 && mods == Qt::NoModifier) {
    if (isEnabled()) FullRefresh();
    return consume();
  }
  // Rows are references: without ExecuteDelete, Delete takes them off the list and the files stay.
  if (key == Qt::Key_Delete && mods == Qt::NoModifier) {
    // True means the command was carried out on the files, so their rows go too. When
    // DoBeforeCommand took the rows off by itself it returns false, and nothing is removed a
    // second time.
    if (!GetReadOnly() && InvokeCommandOnSelected(TShellCommand(TShellAction::saDelete))) RemoveSelectedRows();
    return consume();
  }
  TKivBaseShellListView::keyPressEvent(pEvent);
}

namespace {

// The list keeps references, so a link is preferred; copy is the fallback when the source does not
// offer one. A move is not asked for, as the source might then delete its files.
Qt::DropAction ReferenceAction(Qt::DropActions pPossible) {
  return (pPossible & Qt::LinkAction) ? Qt::LinkAction : Qt::CopyAction;
}

} // namespace

void TKivCustomFileList::dragEnterEvent(QDragEnterEvent* pEvent) {
  TKivBaseShellListView::dragEnterEvent(pEvent);
  // The base class decides whether the drag is welcome; here just the action shown to the user is
  // changed.
  if (!pEvent->isAccepted()) return;
  pEvent->setDropAction(ReferenceAction(pEvent->possibleActions()));
  pEvent->accept();
}

void TKivCustomFileList::dragMoveEvent(QDragMoveEvent* pEvent) {
  TKivBaseShellListView::dragMoveEvent(pEvent);
  if (!pEvent->isAccepted()) return;
  pEvent->setDropAction(ReferenceAction(pEvent->possibleActions()));
  pEvent->accept();
}

void TKivCustomFileList::dropEvent(QDropEvent* pEvent) {
  std::vector<std::string> files = LocalFilesOf(pEvent->mimeData());
  // A drag that started in this list is ignored, as its files already have rows here. The row
  // under the pointer, possibly null, is passed to the handler below.
  if (!GetOleDragDrop() || !OnDropFiles || files.empty() || pEvent->source() == this) {
    pEvent->ignore();
    return;
  }
  pEvent->setDropAction(ReferenceAction(pEvent->possibleActions()));
  pEvent->accept();
  OnDropFiles(*this, files, TKivDropEffect::deLink, ItemOf(GetNodeAt(pEvent->position().toPoint())));
}

void TKivCustomFileList::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  // A double-click handler of the owner decides; without one the row opens.
  if (pEvent->button() == Qt::LeftButton && !OnDoubleClick && ItemOf(GetNodeAt(pEvent->pos()))) {
    InvokeCommandOnSelected(TShellCommand(TShellAction::saDefault));
    pEvent->accept();
    return;
  }
  TKivBaseShellListView::mouseDoubleClickEvent(pEvent);
}

// ---- File list -------------------------------------------------------------------------------

TKivFileList::TKivFileList(QWidget* pParent, bool pDefaultColumns)
    : TKivCustomFileList(pParent), fLink(std::make_shared<TLink>()) {
  // Search tasks and queued calls hold this shared link instead of the list. It can outlive the
  // list, and its pointer is set to null in the destructor, which they test before use.
  fLink->List = this;
  // Spares Add the comparison with every existing row, which would slow down large searches.
  // Rescans that must not double rows check for themselves in FlushItems.
  SetAllowDuplicates(true);
  fSearchOptions.SetRecursiveSearch(true);
  fSearchOptions.SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);
  fSearchOptions.SetIncludeHidden(false);
  fSearchOptions.SetFilter("*");
  if (pDefaultColumns) CreateDefaultColumns();
}

TKivFileList::~TKivFileList() {
  // Comes first, so that any batch or progress call still queued finds null and returns.
  fLink->List = nullptr;
  OnEndSearch = nullptr;
  OnSearchProgress = nullptr;
  // Disposing the pool runs the calls queued for the main thread; none may reach the rows or the
  // owner's handlers of a list that is going.
  DropPendingWork();
  if (fSearchPool) fSearchPool->Dispose();
}

void TKivFileList::CreateDefaultColumns() {
  // Columns that are already there are left alone.
  if (ColumnCount() > 0) return;
  auto add = [this](TShellColumnId pId, const char* pTitle, int pWidth, TVTAlignment pAlignment) {
    TKivShellListColumn column;
    column.Id = pId;
    column.Title = pTitle;
    column.DefaultWidth = pWidth;
    column.Alignment = pAlignment;
    AddShellColumn(column);
  };
  add(TShellColumns::Name(), "Name", 200, TVTAlignment::taLeftJustify);
  add(TShellColumns::ParentFolder(), "In Folder", 200, TVTAlignment::taLeftJustify);
  add(TShellColumns::Size(), "Size", 90, TVTAlignment::taRightJustify);
  add(TShellColumns::ElementType(), "Type", 120, TVTAlignment::taLeftJustify);
  add(TShellColumns::WriteTime(), "Date modified", 130, TVTAlignment::taLeftJustify);
}

// Auto shows whole paths while there are fewer than two columns, since no further column can then
// tell the folder; from two columns on it shows names.
bool TKivFileList::CaptionsArePaths() const {
  return fCaptionFormat == TFileListCaption::Path || (fCaptionFormat == TFileListCaption::Auto && ShellColumnCount() < 2);
}

void TKivFileList::SetCaptionFormat(TFileListCaption pFormat) {
  const bool before = CaptionsArePaths();
  fCaptionFormat = pFormat;
  // Captions are stored in the rows, so a change needs a full refresh, but just when the outcome
  // differs. Going from Auto with one column to Path changes nothing and skips it.
  if (before != CaptionsArePaths()) FullRefresh();
}

std::string TKivFileList::ItemDisplayName(const TKivFileListItem& pItem) const {
  if (CaptionsArePaths()) return pItem.Path;
  return TKivCustomFileList::ItemDisplayName(pItem);
}

TShellColumnId TKivFileList::FileCountColumn() { return TShellColumns::CreateCustomId(253); }

std::string TKivFileList::CellText(TKivCheckableListItem& pItem, int pColumn) {
  auto& item = static_cast<TKivFileListItem&>(pItem);
  // A column outside the shell columns gives empty text.
  if (pColumn < 0 || pColumn >= ShellColumnCount()) return {};
  const TShellColumnId id = ShellColumn(pColumn).Id;
  if (id == TShellColumns::ParentFolder()) return FolderPart(item.Path);
  if (id == TShellColumns::Size()) {
    // Drawing the cell is what starts a folder count, so folders whose size is not asked for cost
    // nothing. A missing file has a negative size and shows blank.
    const int64_t size = FileSize(item);
    if (size < 0) return {};
    // A folder shows nothing until its count has arrived.
    return item.IsFolder && size == 0 && item.FileCount == 0 ? std::string() : FormatByteSize(size, true);
  }
  if (id == FileCountColumn()) {
    const int32_t count = FileCount(item);
    if (item.FileSize < 0 || (item.IsFolder && count == 0 && item.FileSize == 0)) return {};
    return QLocale().toString(count).toStdString();
  }
  if (id == TShellColumns::ElementType()) {
    // Asks the disk as well, for directories that were added without a trailing delimiter.
    if (item.IsFolder || QFileInfo(QString::fromStdString(item.Path)).isDir()) return "File folder";
    return TKivSystemImageList::GetFileType(ExtensionOf(NamePart(item.Path)));
  }
  if (id == TShellColumns::WriteTime()) {
    const QFileInfo info(QString::fromStdString(item.Path));
    if (!info.exists()) return {};
    return QLocale().toString(info.lastModified(), QLocale::ShortFormat).toStdString();
  }
  return TKivCustomFileList::CellText(pItem, pColumn);
}

int TKivFileList::CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) {
  auto& a = static_cast<TKivFileListItem&>(pFirst);
  auto& b = static_cast<TKivFileListItem&>(pSecond);
  // Folders against files are decided by the base class, whatever the column.
  if (a.IsFolder != b.IsFolder) return TKivCustomFileList::CompareItems(pFirst, pSecond, pColumn);
  const TShellColumnId id = pColumn >= 0 && pColumn < ShellColumnCount() ? ShellColumn(pColumn).Id
                                                                         : TShellColumns::Invalid();
  if (id == FileCountColumn()) {
    const int32_t ca = FileCount(a), cb = FileCount(b);
    // Gives -1, 0 or 1 without subtracting the values: 5 against 3 is 1 - 0 = 1. Equal values fall
    // back to the caption, so that their order is steady.
    const int result = (ca > cb) - (ca < cb);
    return result != 0 ? result : CompareStrLogical(a.Caption, b.Caption);
  }
  if (id == TShellColumns::ParentFolder()) {
    const int result = CompareStrLogical(FolderPart(a.Path), FolderPart(b.Path));
    return result != 0 ? result : CompareStrLogical(a.Caption, b.Caption);
  }
  if (id == TShellColumns::Size()) {
    // Sorting by size starts the counts of folders; until those arrive, the folders compare as 0.
    // The 64-bit values are compared rather than subtracted, as a difference might not fit the int
    // result.
    const int64_t sa = FileSize(a), sb = FileSize(b);
    const int result = (sa > sb) - (sa < sb);
    return result != 0 ? result : CompareStrLogical(a.Caption, b.Caption);
  }
  if (id == TShellColumns::WriteTime()) {
    const QDateTime first = QFileInfo(QString::fromStdString(a.Path)).lastModified();
    const QDateTime second = QFileInfo(QString::fromStdString(b.Path)).lastModified();
    if (first != second) return first < second ? -1 : 1;
    return CompareStrLogical(a.Caption, b.Caption);
  }
  return TKivCustomFileList::CompareItems(pFirst, pSecond, pColumn);
}

// Starts the counts of folders not counted yet and adds 0 for them meanwhile, so the total grows
// as results arrive. Missing files report -1 and are raised to 0, or they would lower the sum.
int64_t TKivFileList::TotalFileSize() {
  int64_t total = 0;
  for (TKivFileListItem* item : FileItems()) total += std::max<int64_t>(FileSize(*item), 0);
  return total;
}

int32_t TKivFileList::TotalFileCount() {
  int32_t total = 0;
  for (TKivFileListItem* item : FileItems()) total += FileCount(*item);
  return total;
}

int64_t TKivFileList::SelectedFileSize() {
  int64_t total = 0;
  for (TKivCheckableListItem* item : SelectedItems())
    total += std::max<int64_t>(FileSize(static_cast<TKivFileListItem&>(*item)), 0);
  return total;
}

int32_t TKivFileList::SelectedFileCount() {
  int32_t total = 0;
  for (TKivCheckableListItem* item : SelectedItems()) total += FileCount(static_cast<TKivFileListItem&>(*item));
  return total;
}

// ---- Search ----------------------------------------------------------------------------------

void TKivFileList::Search(const std::string& pPath) {
  // Starts a background search and returns at once. Existing rows stay, and the results are added
  // to them; a caller wanting a fresh list clears it first.
  fIgnoreNewFiles = false;
  // The searched tree is watched, so that what appears in it later joins the list.
  fNotifier->Clear();
  // The records must be emptied along with the notifier. Otherwise WatchFolderOf would take old
  // folders for registered and skip them.
  fWatchedFolders.clear();
  fWatchedTree.clear();
  if (Ref<IItemIdList> folder = TKivItemIdList::Parse(pPath); folder && !folder->IsInvalid() && GetAutomaticRefresh()) {
    fWatchedTree = ExcludeTrailingDelimiterKeepRoot(pPath);
    fNotifier->AddItemIdList(folder, fSearchOptions.RecursiveSearch(), fNotifier->GetEventFilter());
    fNotifier->SetEnabled(true);
    // Without recursion just the folder itself is covered, so it is recorded as a single folder.
    // Left as a tree it would make WatchFolderOf skip the folders below it, which nobody watches.
    if (!fSearchOptions.RecursiveSearch()) {
      fWatchedFolders.push_back(fWatchedTree);
      fWatchedTree.clear();
    }
  }
  // Done after the tree is set, so that rows inside it do not get watches of their own.
  for (TKivFileListItem* item : FileItems()) WatchFolderOf(item->Path);
  fLastSearchPath = pPath;
  fLastSearchTickCount = TSystem::TickCount();
  if (!fSearchPool) {
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    // One thread, so searches started in succession run one after another. The pool is kept and
    // reused until Stop.
    config.MaxRunningThreads = 1;
    std::weak_ptr<TLink> link = fLink;
    // Hands the end of the search over to the main thread. The weak link does not prolong the life
    // of the link, and both it and the list pointer are tested when the call runs.
    config.OnAllWorkItemsFinished = [link](bool) {
      TMainThreadQueue::Queue([link] {
        std::shared_ptr<TLink> alive = link.lock();
        if (alive && alive->List && alive->List->OnEndSearch) alive->List->OnEndSearch();
      });
    };
    fSearchPool = TWorkerPool::CreateInstance(config);
  }
  auto search = Make<TKivFileSearch>(fSearchOptions, *this, pPath, false);
  fSearchPool->AddWorkItem(Ref<IWorkItem>(search.Get()), TPriority::Normal);
}

void TKivFileList::HandleShellNotification(TNotificationEvent pEvent, const std::string& pPath1,
                                           const std::string& pPath2) {
  using E = TNotificationEvent;
  // Above this many rows the checks that compare with all rows or ask the disk are skipped, as
  // notifications can come in quick succession.
  constexpr int cCheckLimit = 5000;
  // The base class goes first, so rows already reflect the delete or rename before the checks
  // below look at them.
  TKivCustomFileList::HandleShellNotification(pEvent, pPath1, pPath2);
  if ((pEvent == E::neFileDelete || pEvent == E::neFolderDelete) && GetThumbnails()) DoSort();
  TKivFileListItem* concerned = nullptr;
  const bool isWatchedFolder = std::find(fWatchedFolders.begin(), fWatchedFolders.end(),
                                         ExcludeTrailingDelimiterKeepRoot(pPath1)) != fWatchedFolders.end();
  // A new file joins the list if it would have been found by the search. At most one such check
  // runs per second, and a change reported for a watched folder itself is not taken for a new
  // file.
  if ((pEvent == E::neFileCreate || pEvent == E::neFolderCreate || (pEvent == E::neFileChange && !isWatchedFolder)) &&
      !fIgnoreNewFiles && ItemCount() <= cCheckLimit && TSystem::IsTimeElapsed(fLastAddIfNotExistsSearch, cResortMs)) {
    concerned = ReturnItemInList(pPath1);
    if (!concerned && !pPath1.empty()) {
      const std::string path = ExcludeTrailingDelimiterKeepRoot(pPath1);
      const std::string folder = FolderPart(path);
      TKivFindData data;
      // The path must exist, and its data must match the search options, as in SearchFolder. For
      // "/a/b.txt" the folder is "/a/" and the name "b.txt".
      if (!folder.empty() && FindDataOf(folder, NamePart(path).c_str(), data) && fSearchOptions.Matches(data, folder)) {
        const bool isFolder = (data.FileAttributes & faAttr::Directory) != 0;
        concerned = Add(isFolder ? path + "/" : path, false, -1);
      }
    }
    fLastAddIfNotExistsSearch = TSystem::TickCount();
  }
  // A folder reported as updated is searched again, without its subfolders and adding just paths
  // that have no row. It is skipped for the folder searched last within 5 seconds of that search,
  // which would otherwise run twice. After Stop there is no pool and no rescan.
  if (pEvent == E::neFolderUpdate && !pPath1.empty() && !fIgnoreNewFiles && ItemCount() <= cCheckLimit && fSearchPool &&
      !(!TSystem::IsTimeElapsed(fLastSearchTickCount, 5000) &&
        PathTextEquals(ExcludeTrailingDelimiterKeepRoot(pPath1), ExcludeTrailingDelimiterKeepRoot(fLastSearchPath)))) {
    TKivSearchOptions options = fSearchOptions;
    options.SetRecursiveSearch(false);
    auto search = Make<TKivFileSearch>(options, *this, pPath1, true);
    fSearchPool->AddWorkItem(Ref<IWorkItem>(search.Get()), TPriority::Normal);
  }
  if ((pEvent == E::neFileChange || pEvent == E::neFolderDelete) && ItemCount() <= cCheckLimit &&
      TSystem::IsTimeElapsed(fLastDeleteIfNotExistsSearch, cResortMs)) {
    // With the slash added, "/a/b" matches the row "/a/b/c.txt" but not "/a/bc.txt". The size test
    // leaves out the row of the folder itself. Rows below it whose files are gone are removed,
    // going backwards through a copy of the row list.
    const std::string below = ExcludeTrailingDelimiterKeepRoot(pPath1) + "/";
    if (GetCheckIfExists()) {
      BeginUpdate();
      std::vector<TKivFileListItem*> rows = FileItems();
      for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if ((*it)->Path.size() > below.size() && (*it)->Path.rfind(below, 0) == 0 &&
            !QFileInfo::exists(QString::fromStdString((*it)->Path)))
          RemoveRow(*it);
      EndUpdate();
    }
    fLastDeleteIfNotExistsSearch = TSystem::TickCount();
  }
  if (!concerned) concerned = ReturnItemInList(ItemCount() <= cCheckLimit ? pPath1 : pPath2);
  // The file behind the row may have changed, so its size and tooltip are read anew on the next
  // use.
  if (concerned && pEvent != E::neFileDelete && pEvent != E::neFolderDelete) ResetSize(*concerned);
}

// Ends running searches and drops the pool, so the next Search creates a new one. The final sort
// covers rows that arrived since the last one, as a stopped walk does not sort them itself.
void TKivFileList::Stop() {
  if (fSearchPool) {
    fSearchPool->Dispose();
    fSearchPool = nullptr;
  }
  DoSort();
}

bool TKivFileList::IsSearching() const {
  // The predicate accepts any work item, so this asks whether the pool still holds one, including
  // rescans after a folder update.
  return fSearchPool && fSearchPool->ContainsWorkItem(TWorkItemPredicate([](IWorkItem*) { return true; }));
}

// ---- Search walk -----------------------------------------------------------------------------

TKivFileSearch::TKivFileSearch(const TKivSearchOptions& pOptions, TKivFileList& pList, std::string pInitialPath,
                               bool pOnlyNewFiles)
    : fSearchOptions(pOptions), fLink(pList.fLink), fInitialPath(std::move(pInitialPath)), fOnlyNewFiles(pOnlyNewFiles),
      fLastResortTickCount(TSystem::TickCount()), fLastUpdateTickCount(TSystem::TickCount()) {}

// Blocks the pool thread while paused, looking again every 100 ms. False means that the search was
// cancelled and the walk must end.
bool TKivFileSearch::WaitWhilePaused() {
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return GetStatus() != TTaskStatus::Canceled && !IsCancellationRequested();
}

void TKivFileSearch::DoWork() {
  if (WaitWhilePaused()) {
    if (!fInitialPath.empty()) {
      SearchFolder(EndsWithDelimiter(fInitialPath) ? fInitialPath : fInitialPath + "/");
    } else {
      // Without a folder: the user's home folder stands for the desktop, the root for all drives.
      const char* home = getenv("HOME");
      // A recursive search starts at "/", as does one without HOME; otherwise the home folder
      // itself is listed.
      SearchFolder(fSearchOptions.RecursiveSearch() || !home ? std::string("/") : std::string(home) + "/");
    }
  }
  // Set before the last flush, which then sorts regardless of the time and row limits. After a
  // cancellation FlushItems returns without handing anything over.
  fSearchComplete = true;
  FlushItems();
}

bool TKivFileSearch::SearchFolder(const std::string& pFolder) {
  // Subfolders are gathered first and entered after the directory is closed, so a deep tree does
  // not keep one open handle per level. A folder that cannot be opened is passed over; false is
  // returned just for a cancelled walk and ends all levels.
  std::vector<std::string> folders;
  if (DIR* dir = opendir(pFolder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (!WaitWhilePaused()) {
        closedir(dir);
        return false;
      }
      const char* name = entry->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      TKivFindData data;
      if (!FindDataOf(pFolder, name, data)) continue;
      const bool folder = (data.FileAttributes & faAttr::Directory) != 0;
      // Matching decides whether the entry is listed, not whether it is entered: with a filter for
      // text files, a folder that does not match is still searched.
      if (fSearchOptions.Matches(data, pFolder)) {
        std::lock_guard<std::mutex> lock(fItemsToAddLock);
        fItemsToAdd.push_back(pFolder + name + (folder ? "/" : ""));
      }
      // Links to folders are not entered: the walk stays inside the tree.
      if (folder && (data.FileAttributes & faAttr::ReparsePoint) == 0) folders.push_back(pFolder + name + "/");
      // FlushItems resets this tick count, so batches and progress reports go out at most every
      // 400 ms instead of once per entry.
      if (TSystem::IsTimeElapsed(fLastUpdateTickCount, cHandOverMs)) {
        FlushItems();
        ReportProgress(pFolder + name);
      }
    }
    closedir(dir);
  }
  if (fSearchOptions.RecursiveSearch())
    for (const std::string& folder : folders)
      if (!SearchFolder(folder)) return false;
  return true;
}

void TKivFileSearch::FlushItems() {
  std::vector<std::string> batch;
  {
    // The lock is held just for the swap; building and queueing the batch happens outside it.
    std::lock_guard<std::mutex> lock(fItemsToAddLock);
    batch.swap(fItemsToAdd);
  }
  fLastUpdateTickCount = TSystem::TickCount();
  if (IsCancellationRequested()) return;
  bool resort = false;
  // Remembers additions across flushes. A batch that comes too soon after the last sort leaves
  // this set, so a later flush sorts for it, even the final one with an empty batch.
  if (!batch.empty()) fWereItemsAddedSinceLastSort = true;
  if (fWereItemsAddedSinceLastSort &&
      (fSearchComplete || TSystem::IsTimeElapsed(fLastResortTickCount, cResortMs))) {
    resort = true;
    fLastResortTickCount = TSystem::TickCount();
    fWereItemsAddedSinceLastSort = false;
  }
  if (batch.empty() && !resort) return;
  // Handed over queued: a walk never waits for the main thread, which may be waiting for the pool.
  const bool complete = fSearchComplete, onlyNew = fOnlyNewFiles;
  // The copy keeps the link alive until the queued call runs, even if this search object is gone
  // by then.
  std::shared_ptr<TKivFileList::TLink> link = fLink;
  TMainThreadQueue::Queue([link, batch = std::move(batch), resort, complete, onlyNew] {
    TKivFileList* list = link->List;
    if (!list) return;
    list->BeginUpdate();
    // A normal search leaves duplicates to the rules of Add. A rescan skips paths that already
    // have a row, because Add lets duplicates through here.
    for (const std::string& path : batch)
      if (!onlyNew || !list->ReturnItemInList(path)) list->Add(path, false, -1);
    list->EndUpdate();
    // Sorting thousands of rows again and again would hold up the main thread, so from 10000 rows
    // on the list waits for the end of the search.
    if (resort && (complete || list->ItemCount() < cResortLimit)) list->DoSort();
  });
}

// The list and its handler are tested inside the queued call, since either may be gone by the time
// it runs.
void TKivFileSearch::ReportProgress(const std::string& pPath) {
  std::shared_ptr<TKivFileList::TLink> link = fLink;
  TMainThreadQueue::Queue([link, pPath] {
    if (link->List && link->List->OnSearchProgress) link->List->OnSearchProgress(pPath);
  });
}

} // namespace kiv
