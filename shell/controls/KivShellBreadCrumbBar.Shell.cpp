// The shell form of the address bar, its edit box and its folder drop-down.
#include "shell/controls/KivShellBreadCrumbBar.h"

#include "shell/namespace/Corvanel.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "shell/namespace/KivShellBrowser.h"
#include "lib/core/Kiv.MainThread.h"

#include <QFileInfo>

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kiv {

namespace {

// The shared small icons of files and folders as the image list of the bar.
class TSystemIconView : public TKivImageListView {
public:
  // No real count is reported: a range check against INT_MAX lets every valid index of the shared
  // system list through, and Image passes the index on as it is.
  int Count() const override { return INT_MAX; }
  QSize ImageSize() const override { return {16, 16}; }
  QPixmap Image(int pIndex) const override { return TKivSystemImageList::GetInstance(16).Image(pIndex); }
};

// Built on first use and kept until the program ends, so the pointer each bar hands to SetImages
// stays valid for the whole life of that bar.
const TSystemIconView& SystemIcons() {
  static const TSystemIconView view;
  return view;
}

// Environment variables expanded and surrounding double quotes removed.
std::string ExpandTyped(const std::string& pText) {
  // Expansion comes first, so blanks and quotes that a variable's value brings in are trimmed as
  // well.
  std::string text = ExpandEnvironmentStringsEx(pText);
  const size_t begin = text.find_first_not_of(" \t");
  // Text of nothing but spaces and tabs ends up empty, which ParsePath turns down with an
  // exception.
  if (begin == std::string::npos) return {};
  text = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  // Just one pair goes, and only if both ends have a quote: "/my docs" in quotes becomes /my docs.
  // The size test keeps a single quote character from counting as both ends. Blanks inside the
  // quotes stay.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

bool StartsWithNoCase(const std::string& pText, std::string_view pPrefix) {
  if (pText.size() < pPrefix.size()) return false;
  for (size_t i = 0; i < pPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(pText[i])) != pPrefix[i]) return false;
  return true;
}

// A null on either side counts as different, even when both are null, so callers may pass lists
// that are not set.
bool SameItem(const Ref<IItemIdList>& pFirst, const Ref<IItemIdList>& pSecond) {
  return pFirst && pSecond && pFirst->Equals(pSecond, TItemIdListComparison::ilcExact);
}

bool IsUsable(const Ref<IItemIdList>& pItem) { return pItem && !pItem->IsInvalid(); }

// The sub-folders of a namespace folder, in the order a file manager shows them.
std::vector<Ref<IItemIdList>> ListSubFolders(const Ref<IItemIdList>& pFolder, bool pHidden, bool pFileSystemOnly) {
  // The options are a local value that the worker's lambda copies, as are the folder and its
  // reference.
  TKivShellShowOptions options;
  if (pHidden) options.Include(TKivShellShowOption::soShowHidden);
  if (pFileSystemOnly) options.Include(TKivShellShowOption::soFileSystemOnly);
  options.Include(TKivShellShowOption::soHideZips);
  using TFolders = std::vector<Ref<IItemIdList>>;
  // A folder that does not answer in time lists nothing rather than holding up the window.
  auto query = TItemIdListHelperThreadPool::Queue<TFolders>(
      [pFolder, options] {
        // The job may still be running after Await has given up on it, so it works with its own
        // lister and captured copies and touches nothing of the caller.
        TCorvanel corvanel;
        corvanel.SetFolderIdList(pFolder);
        TFolders folders;
        for (Ref<IItemIdList>& child : corvanel.ListChildren(options, true))
          if (child && child->IsFolder()) folders.push_back(std::move(child));
        return folders;
      },
      nullptr, TWorkerPool::GlobalInstance(), TPriority::Normal);
  bool finished = false;
  // When the limit of 2000 is reached, the empty default is returned. The caller sees the same
  // result as for a folder without sub-folders.
  return TItemIdListHelperThreadPool::Await(query, 2000, TFolders(), finished);
}

} // namespace

// ---- Items ----------------------------------------------------------------------------------

TKivShellBreadCrumbItem::~TKivShellBreadCrumbItem() {
  // FullRefresh hands this token to the sub-folder query of the last item. Clearing the items
  // therefore also cancels a query that is still going on for a crumb that no longer exists.
  if (fCancellationToken) fCancellationToken->Cancel();
}

// AddItem sets both ID lists, so a normal crumb returns its stored one. If either is absent, both
// are made from Path(), so that the relative part always belongs to the absolute list it was taken
// from.
Ref<IItemIdList> TKivShellBreadCrumbItem::AbsoluteItemIdList() {
  if (!fAbsoluteItemIdList || !fRelativeItemIdList) {
    fAbsoluteItemIdList = TKivItemIdList::Parse(Path());
    fRelativeItemIdList = fAbsoluteItemIdList->GetLastPart();
  }
  return fAbsoluteItemIdList;
}

std::string TKivShellBreadCrumbItem::Path() {
  // The result is kept after the first call. An item without an ID list takes its caption as the
  // path, which AbsoluteItemIdList can then parse.
  if (fPath.empty()) fPath = fAbsoluteItemIdList ? fAbsoluteItemIdList->Path() : Caption();
  return fPath;
}

// Made on first request, so an item that never starts a query has no token, and the destructor has
// to test for that.
Ref<ICancellationToken> TKivShellBreadCrumbItem::CancellationToken() {
  if (!fCancellationToken) fCancellationToken = TCustomCancellationToken::Construct();
  return fCancellationToken;
}

// ---- The edit box ---------------------------------------------------------------------------

TBreadCrumbComboBox::TBreadCrumbComboBox(QWidget* pParent) : TKivFolderCombo(pParent) {
  // The folder entries that the base class can offer are switched off, so the list holds just the
  // typed paths or the list given through SetCustomDropDownList.
  SetIncludeDrives(false);
  SetIncludeRemovableDrives(false);
  SetIncludeMyDocuments(false);
  SetAutomaticRefresh(false);
  // Sorting would lose the order of the typed paths, which runs from the newest to the oldest.
  SetSorted(false);
  SetEditable(true);
  setMaxVisibleItems(13);
  // Qt would otherwise add the text to the list by itself on Enter. The history is kept by
  // AddTypedPath, which runs only once the text has been accepted.
  setInsertPolicy(QComboBox::NoInsert);
  TShellControlHelper::EnableAutoComplete(lineEdit(), {TKivShellAutoCompleteOption::acoFolderOnly});
  // Picking an entry applies it at once.
  QObject::connect(this, qOverload<int>(&QComboBox::activated), this, [this](int pIndex) {
    // FHost is tested because the list can be filled before an edit has given the box its host.
    if (pIndex < 0 || !FHost) return;
    // The entry's text is the fallback; an entry that carries a folder item replaces it with the
    // full path, since EndEdit applies whatever stands in the edit field.
    setEditText(itemText(pIndex));
    if (TKivComboItem* item = GetKivComboItem(pIndex)) setEditText(QString::fromStdString(item->Path()));
    FHost->EndEdit(true);
  });
  // The box is a child that covers the bar, so it stays hidden until Show starts an edit.
  hide();
}

TBreadCrumbComboBox::~TBreadCrumbComboBox() = default;

int32_t TBreadCrumbComboBox::_Release() noexcept {
  const int32_t count = --fRefCount;
  // The bar, as the widget's parent, deletes the box; the count only keeps it shown.
  return count;
}

void TBreadCrumbComboBox::Show() {
  // The list is loaded before the text is selected, because loading sets the edit text again and
  // that would drop the selection.
  LoadTypedPaths();
  // Each edit gets its own number. PostEnd remembers it, so an end queued in the previous edit
  // cannot close this one.
  ++fEdit;
  fHidden = false;
  show();
  raise();
  lineEdit()->selectAll();
  setFocus(Qt::OtherFocusReason);
}

std::string TBreadCrumbComboBox::GetText() { return currentText().toStdString(); }

void TBreadCrumbComboBox::SetText(const std::string& pText) { setEditText(QString::fromStdString(pText)); }

void TBreadCrumbComboBox::Hide() {
  // Hiding takes the focus away, which makes focusOutEvent post another end. With this flag set,
  // that queued call finds the edit already over and does nothing.
  fHidden = true;
  hidePopup();
  hide();
}

// Reads the values url1 up to the limit, newest first. A key that cannot be opened gives an empty
// list.
std::vector<std::string> TBreadCrumbComboBox::TypedPaths() {
  std::vector<std::string> paths;
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  if (!registry.OpenKeyReadOnly(TypedPathsKey)) return paths;
  for (int i = 1; i <= MaxTypedPaths; ++i) {
    const std::string name = "url" + std::to_string(i);
    // Gaps and empty values are skipped and not treated as the end: with url1 and url3 present,
    // the result has two entries.
    if (!registry.ValueExists(name)) continue;
    std::string value = registry.ReadString(name);
    if (!value.empty()) paths.push_back(std::move(value));
  }
  return paths;
}

void TBreadCrumbComboBox::AddTypedPath(const std::string& pTyped) {
  if (pTyped.empty()) return;
  // The text goes through WithoutPassword before it is compared and stored, so the list and the
  // registry hold only the form that call returns.
  const std::string pPath = WithoutPassword(pTyped);
  std::vector<std::string> paths = TypedPaths();
  // An entry used again moves to the front instead of appearing twice: adding C to A, B, C gives
  // C, A, B. The comparison is exact, so spellings that differ in case are separate entries.
  paths.erase(std::remove(paths.begin(), paths.end(), pPath), paths.end());
  paths.insert(paths.begin(), pPath);
  // The new entry stands at the front, so the cut falls on the oldest one.
  if (paths.size() > static_cast<size_t>(MaxTypedPaths)) paths.resize(MaxTypedPaths);
  TRegistry registry;
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  if (!registry.OpenKey(TypedPathsKey, true)) return;
  // The values count from 1 while the vector counts from 0, so the newest path is written as url1,
  // where TypedPaths starts reading.
  for (size_t i = 0; i < paths.size(); ++i) registry.WriteString("url" + std::to_string(i + 1), paths[i]);
}

void TBreadCrumbComboBox::LoadTypedPaths() {
  // A filled list is left alone. That keeps a list set by SetCustomDropDownList, and it is why
  // ParsePath clears the box after adding a path: the next Show then reads the history again.
  if (count() > 0) return;
  // Qt makes the first entry put into an empty combo box the current one, which replaces the edit
  // text. The text is saved here and put back after the loop.
  const QString text = currentText();
  int position = 0;
  for (const std::string& path : TypedPaths())
    InsertItem(position++, 0, TKivItemIdList::CreateSimpleIdList(path), -1, path);
  setEditText(text);
}

void TBreadCrumbComboBox::PostEnd(bool pApply) {
  // The end runs after the current key or focus event has been handled. By then the box may have
  // been deleted, so the queued call holds a guarded pointer that turns null.
  QPointer<TBreadCrumbComboBox> self(this);
  // An end asked for in an earlier edit does not end this one.
  const uint32_t edit = fEdit;
  ExecuteLater(this, [self, pApply, edit] {
    if (self && self->FHost && !self->fHidden && self->fEdit == edit) self->FHost->EndEdit(pApply);
  });
}

void TBreadCrumbComboBox::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Escape || pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
    // With the list open, Enter belongs to the combo box, which picks the marked entry; activated
    // then ends the edit. Escape is not passed on and gives up the whole edit.
    if (view() && view()->isVisible() && pEvent->key() != Qt::Key_Escape) return TKivFolderCombo::keyPressEvent(pEvent);
    // Enter applies the text, Escape discards it.
    PostEnd(pEvent->key() != Qt::Key_Escape);
    // Accepting the event keeps it from going on to the parent, where Enter or Escape could act on
    // a surrounding dialog.
    pEvent->accept();
    return;
  }
  TKivFolderCombo::keyPressEvent(pEvent);
}

void TBreadCrumbComboBox::focusOutEvent(QFocusEvent* pEvent) {
  TKivFolderCombo::focusOutEvent(pEvent);
  // The list and the completion pop-ups take the focus without ending the edit.
  if (pEvent->reason() == Qt::PopupFocusReason) return;
  // Focus that only moved to a child of the box, such as its line edit, does not count as leaving.
  // Otherwise the text is applied, also when no widget of the application has the focus.
  if (!isAncestorOf(QApplication::focusWidget())) PostEnd(true);
}

// ---- The bar --------------------------------------------------------------------------------

TKivShellBreadCrumbBar::TKivShellBreadCrumbBar(QWidget* pParent) : TCustomBreadCrumbControl(pParent) {
  setObjectName("ShellBreadCrumbBar");
  SetImages(&SystemIcons());
  fRootedAtItemIdList = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DESKTOP);
  // Root and current folder start out the same, so the FullRefresh at the end of the constructor
  // shows a single crumb for the desktop.
  fAbsoluteItemIdList = fRootedAtItemIdList;
  OnBreadCrumbClick = [this](TCustomBreadCrumbControl*, TBreadCrumbItem* pItem, bool pButton, bool pClicked) {
    BreadCrumbClicked(pItem, pButton, pClicked);
  };
  ComboButtonHint = "Previous locations";
  fCancellationToken = TCustomCancellationToken::Construct();
  fShellChangeNotifier = Make<TKivShellChangeNotifier>();
  fShellChangeNotifier->SetRecursive(false);
  fShellChangeNotifier->SetNotifyAsynchronously(true);
  // Deliveries come on the main thread's queue; those still queued when the bar goes do nothing.
  Ref<ICancellationToken> token = fCancellationToken;
  fShellChangeNotifier->SetOnChangePIDL(
      [this, token](void*, TNotificationEvent pEvent, const Ref<IItemIdList>& p1, const Ref<IItemIdList>& p2) {
        // Asked here to spare the queue, and again on the main thread, since the bar may be
        // destroyed between queuing and running.
        if (token->IsCancellationRequested()) return;
        // Own references keep both ID lists alive until the queued call has run; the parameters
        // are good only during this callback.
        Ref<IItemIdList> first = p1, second = p2;
        TMainThreadQueue::Queue([this, token, pEvent, first, second] {
          if (!token->IsCancellationRequested()) ShellChangeNotification(pEvent, first, second);
        });
      });
  AdjustHeight(GetPreferredHeight());
  FullRefresh();
}

TKivShellBreadCrumbBar::~TKivShellBreadCrumbBar() {
  // Set first, so that anything the following steps set off finds WatchLevels and
  // ShellChangeNotification leaving at once.
  fDestroying = true;
  fCancellationToken->Cancel();
  // The callback is removed before the notifier is switched off, so no further change is delivered
  // to the bar while it is being taken down.
  fShellChangeNotifier->SetOnChangePIDL({});
  fShellChangeNotifier->SetEnabled(false);
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  // The drop-down calls back into the bar when it hides, so it is destroyed here, while the
  // members of the bar still exist.
  fDropDownMenu.reset();
  if (FEditor) {
    // Only the references are dropped. The box is a child widget and is deleted by Qt together
    // with the bar.
    FEditor->Hide();
    FEditor = nullptr;
  }
  fCachedEditor = nullptr;
}

// The casts from Items() to TKivShellBreadCrumbItem throughout this class rely on this: whatever
// Items().Add() makes comes from here.
std::unique_ptr<TBreadCrumbItem> TKivShellBreadCrumbBar::CreateItem(TBreadCrumbItems* pItems) {
  return std::make_unique<TKivShellBreadCrumbItem>(pItems);
}

std::string TKivShellBreadCrumbBar::GetPath() { return fAbsoluteItemIdList ? fAbsoluteItemIdList->DisplayPath() : ""; }

void TKivShellBreadCrumbBar::DoSetPath(const std::string& pValue) {
  if (!pValue.empty()) SetAbsoluteItemIdList(TKivItemIdList::Parse(pValue));
}

// The edit box starts with the real path, which can be parsed again. A folder without one falls
// back to the display path that GetPath shows.
std::string TKivShellBreadCrumbBar::GetEditText() {
  if (!fAbsoluteItemIdList) return TCustomBreadCrumbControl::GetPath();
  const std::string path = fAbsoluteItemIdList->Path();
  return path.empty() ? fAbsoluteItemIdList->DisplayPath() : path;
}

std::string TKivShellBreadCrumbBar::EditTextToPath(const std::string& pText) {
  return TKivItemIdList::Parse(ExpandTyped(pText))->Path();
}

TKivShellFolder TKivShellBreadCrumbBar::RootedAt() const {
  return fRootedAtItemIdList ? fRootedAtItemIdList->SpecialFolder() : TKivShellFolder::SF_UNKNOWN;
}

void TKivShellBreadCrumbBar::SetRootedAt(TKivShellFolder pValue) {
  // No ID list is made from these three values, so the root stays as it was. SetSpecialFolder
  // keeps the same rule for the current folder.
  if (pValue == TKivShellFolder::SF_FILESYSTEMFOLDER || pValue == TKivShellFolder::SF_UNKNOWN ||
      pValue == TKivShellFolder::SF_INVALID)
    return;
  SetRootedAtItemIdList(TKivItemIdList::CreateForSpecialFolder(pValue));
}

void TKivShellBreadCrumbBar::SetRootedAtFileSystemFolder(const std::string& pPath) {
  if (!pPath.empty()) SetRootedAtItemIdList(TKivItemIdList::Parse(pPath));
}

void TKivShellBreadCrumbBar::SetRootedAtItemIdList(const Ref<IItemIdList>& pValue) {
  // The root must be an existing folder: null, an invalid list and a file all throw before any
  // field has changed. The message allows for null, which has no path to show.
  if (!IsUsable(pValue) || !pValue->IsFolder())
    throw ECorvanelError(objectName().toStdString() + " cannot be rooted at a file or non existing folder. Path: " +
                         (pValue ? pValue->Path() : std::string()));
  fRootedAtItemIdList = pValue;
  // A current folder outside the new root could not be shown as crumbs, so the bar goes to the
  // root itself. The field is set directly here: neither OnPathChanged nor the shell link is told.
  if (!IsUsable(fAbsoluteItemIdList) || !pValue->IsParentOf(fAbsoluteItemIdList, true, TItemIdListComparison::ilcExact))
    fAbsoluteItemIdList = pValue;
  FullRefresh();
}

TKivShellFolder TKivShellBreadCrumbBar::SpecialFolder() const {
  return fAbsoluteItemIdList ? fAbsoluteItemIdList->SpecialFolder() : TKivShellFolder::SF_UNKNOWN;
}

void TKivShellBreadCrumbBar::SetSpecialFolder(TKivShellFolder pValue) {
  if (pValue == TKivShellFolder::SF_FILESYSTEMFOLDER || pValue == TKivShellFolder::SF_UNKNOWN ||
      pValue == TKivShellFolder::SF_INVALID)
    return;
  SetAbsoluteItemIdList(TKivItemIdList::CreateForSpecialFolder(pValue));
}

void TKivShellBreadCrumbBar::SetFileSystemOnly(bool pValue) {
  if (fFileSystemOnly == pValue) return;
  fFileSystemOnly = pValue;
  if (fDropDownMenu) fDropDownMenu->FileSystemOnly = pValue;
  // The flag is part of the sub-folder query, so the arrow of the last crumb may change with it.
  FullRefresh();
}

// Every navigation ends here: clicks, typed paths, the link and change notifications. A target
// that is unusable, outside the root or refused by the link is ignored without an exception, and
// nothing has changed at that point. On success the items are made anew, so pointers to old items
// must not be used afterwards.
void TKivShellBreadCrumbBar::SetAbsoluteItemIdList(const Ref<IItemIdList>& pValue) {
  if (!IsUsable(pValue) || !IsUsable(fRootedAtItemIdList)) return;
  // The display comparison is a second chance for a folder that lies below the root as shown but
  // is not matched by the exact comparison.
  if (!fRootedAtItemIdList->IsParentOf(pValue, true, TItemIdListComparison::ilcExact) &&
      !fRootedAtItemIdList->IsParentOf(pValue, true, TItemIdListComparison::ilcDisplay))
    return;
  if (fShellLink && !fShellLink->CanNavigate(this, pValue)) return;
  fAbsoluteItemIdList = pValue;
  // The handler and the link run while the field may still hold a file, so they can learn which
  // one was chosen.
  if (OnPathChanged) OnPathChanged(this);
  setAccessibleName(QString::fromStdString(pValue->Path()));
  NotifyShellLink();
  // The bar itself shows folders only. For /docs/a.txt the handler sees the file, the link is told
  // of /docs and of a.txt, and the crumbs then end at /docs.
  if (!pValue->IsFolder()) {
    if (Ref<IItemIdList> parent = pValue->GetParent()) fAbsoluteItemIdList = parent;
  }
  FullRefresh();
}

void TKivShellBreadCrumbBar::NotifyShellLink() {
  if (!fShellLink || !fAbsoluteItemIdList) return;
  if (fAbsoluteItemIdList->IsFolder()) {
    fShellLink->PathChanged(this, fAbsoluteItemIdList);
  } else if (Ref<IItemIdList> parent = fAbsoluteItemIdList->GetParent()) {
    // The folder is announced before the file, so a linked control can already be showing that
    // folder when the file is named.
    fShellLink->PathChanged(this, parent);
    fShellLink->FileChanged(this, parent, fAbsoluteItemIdList->GetLastPart());
  }
}

void TKivShellBreadCrumbBar::AddItem(const Ref<IItemIdList>& pItemIdList) {
  if (!pItemIdList) throw EInvalidArgumentValue("pItemIdList must not be null.");
  // The cast holds because CreateItem makes the items of this bar.
  auto* item = static_cast<TKivShellBreadCrumbItem*>(Items().Add());
  item->SetCaption(pItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfNormal));
  item->SetImageIndex(TKivSystemImageList::GetIndexFromItemIdList(pItemIdList, TKivImageListSize::si_Small, false));
  // With both ID lists set, AbsoluteItemIdList never has to parse the path of this item.
  item->SetRelativeItemIdList(pItemIdList->GetLastPart());
  item->SetAbsoluteItemIdList(pItemIdList);
  // Called last, so the handler gets a finished item and can still change it.
  if (OnAddItem) OnAddItem(this, item);
}

void TKivShellBreadCrumbBar::FullRefresh() {
  FParsingPath = true;
  // This destroys all items and with them cancels their running queries. Callers that still need
  // something from an item must copy it first, as BreadCrumbClicked does.
  Items().Clear();
  FParsingPath = false;
  ResetState();
  if (!fAbsoluteItemIdList || !fRootedAtItemIdList) return;
  if (SameItem(fRootedAtItemIdList, fAbsoluteItemIdList)) {
    AddItem(fRootedAtItemIdList);
  } else {
    const bool desktopRoot = RootedAt() == TKivShellFolder::SF_DESKTOP;
    // The desktop level is only an arrow; the icon at the left edge is the current folder's.
    if (desktopRoot) Items().Add();
    try {
      // GetStartItemIdList(depth) yields the ancestor at that depth. For a folder of depth 3 the
      // loop tries 0, 1 and 2, and the folder itself is added after the loop. Levels above the
      // root fail the IsParentOf test and get no crumb.
      for (int32_t depth = 0; depth < fAbsoluteItemIdList->Depth(); ++depth) {
        Ref<IItemIdList> ancestor = fAbsoluteItemIdList->GetStartItemIdList(depth);
        if (ancestor && fRootedAtItemIdList->IsParentOf(ancestor, !desktopRoot, TItemIdListComparison::ilcExact))
          AddItem(ancestor);
      }
    } catch (...) {
      // If a level cannot be read, the current folder still gets its crumb before the exception
      // goes on to the caller.
      AddItem(fAbsoluteItemIdList);
      throw;
    }
    AddItem(fAbsoluteItemIdList);
  }
  // At least one item exists here, since both branches above add the current folder or the root.
  auto* last = static_cast<TKivShellBreadCrumbItem*>(Items()[Items().Count() - 1]);
  bool finished = false;
  const bool hasSubFolders = TItemIdListHelper::TryHasSubFolders(fAbsoluteItemIdList, 500, fFileSystemOnly, finished,
                                                                 last->CancellationToken());
  // A query that did not finish counts as yes, so a slow folder keeps its arrow. DropDown takes
  // the arrow away if the list then turns out to be empty.
  last->SetHasButton(hasSubFolders || !finished);
  FButtonDown = false;
  FNeedPath = false;
  InvalidateMetrics();
  // Comes last because it walks over the new items.
  WatchLevels();
}

void TKivShellBreadCrumbBar::WatchLevels() {
  if (!fShellChangeNotifier || fDestroying) return;
  // The watched folders are rebuilt from the present crumbs each time, so levels of the previous
  // path do not stay behind. With automatic refresh off, the list is left empty.
  fShellChangeNotifier->Clear();
  if (!fAutomaticRefresh) return;
  const TNotificationEvents events{TNotificationEvent::neFolderCreate, TNotificationEvent::neFolderDelete,
                                   TNotificationEvent::neFolderRename};
  fShellChangeNotifier->SetEventFilter(events);
  // A level that goes or is renamed shows in its parent's folder, a new sub-folder in the current one.
  for (int32_t i = 0; i < Items().Count(); ++i) {
    auto* item = static_cast<TKivShellBreadCrumbItem*>(Items()[i]);
    // The item without a caption is the arrow that stands for the desktop; it has no ID list of
    // its own to watch.
    if (item->Caption().empty()) continue;
    Ref<IItemIdList> folder = item->AbsoluteItemIdList();
    // ShellChangeNotification compares paths, so a folder without a path could not be matched and
    // is not watched.
    if (IsUsable(folder) && !folder->Path().empty()) fShellChangeNotifier->AddItemIdList(folder, false, events);
  }
  fShellChangeNotifier->SetEnabled(true);
}

void TKivShellBreadCrumbBar::SetAutomaticRefresh(bool pValue) {
  if (fAutomaticRefresh == pValue) return;
  fAutomaticRefresh = pValue;
  fShellChangeNotifier->SetEnabled(pValue);
  // Switched on, this fills the watch list from the crumbs; switched off, it empties it.
  WatchLevels();
}

void TKivShellBreadCrumbBar::ShellChangeNotification(TNotificationEvent pEvent, const Ref<IItemIdList>& pItem1,
                                                     const Ref<IItemIdList>& pItem2) {
  if (!fAutomaticRefresh || !IsUsable(pItem1) || !fAbsoluteItemIdList || fDestroying) return;
  const std::string current = fAbsoluteItemIdList->Path(), first = pItem1->Path();
  if (current.empty() || first.empty()) return;
  // The trailing delimiter makes the match stop at whole names: /home/doc is above /home/doc/a but
  // not above /home/docs.
  const bool atOrAbove = current == first || current.starts_with(IncludeTrailingDelimiter(first));
  switch (pEvent) {
    case TNotificationEvent::neFolderCreate:
      // A folder made directly in the current one gives the last crumb its arrow without a
      // rebuild. Folders made in higher levels change nothing that is shown.
      if (ExcludeTrailingDelimiterKeepRoot(QFileInfo(QString::fromStdString(first)).path().toStdString()) == current &&
          Items().Count() > 0)
        Items()[Items().Count() - 1]->SetHasButton(true);
      break;
    case TNotificationEvent::neFolderDelete:
      // When the current folder or one above it is deleted, the bar goes to the parent of the
      // deleted folder. If /a/b goes while /a/b/c is shown, it moves to /a.
      if (atOrAbove)
        if (Ref<IItemIdList> parent = pItem1->GetParent()) SetAbsoluteItemIdList(parent);
      break;
    case TNotificationEvent::neFolderRename:
      // The part below the renamed folder is kept: with /a/b/c shown and /a/b renamed to /a/x, the
      // rest /c is appended and gives /a/x/c. If the current folder itself was renamed, the rest
      // is empty.
      if (atOrAbove && pItem2 && !pItem2->Path().empty())
        SetAbsoluteItemIdList(TKivItemIdList::Parse(pItem2->Path() + current.substr(first.size())));
      break;
    default: break;
  }
}

void TKivShellBreadCrumbBar::BreadCrumbClicked(TBreadCrumbItem* pItem, bool pButton, bool pClicked) {
  // Clicks on the arrow and calls that are not completed clicks do not navigate.
  if (pButton || !pClicked) return;
  // Taken now, because the item is destroyed by the FullRefresh that the later call leads to.
  Ref<IItemIdList> target = static_cast<TKivShellBreadCrumbItem*>(pItem)->AbsoluteItemIdList();
  // The items are made anew once the click has been handled.
  QPointer<TKivShellBreadCrumbBar> self(this);
  ExecuteLater(this, [self, target] {
    if (self) self->SetAbsoluteItemIdList(target);
  });
}

void TKivShellBreadCrumbBar::ParsePath(const std::string& pText) {
  std::string text = ExpandTyped(pText);
  // Search addresses and empty text are errors here, not folders. The exception leaves the bar and
  // the history as they were.
  if (IsSearchMsPath(text) || text.empty()) throw ECorvanelError(3u);
  const QUrl url(QString::fromStdString(text));
  // A file address is turned into a plain path and then handled like typed text, so it is not
  // taken for a web address below.
  if (url.isLocalFile()) text = url.toLocalFile().toStdString();
  if (HasProtocolPrefix(text) && !StartsWithNoCase(text, "ftp://")) {
    // A web address or another location of a program: the system opens it; the bar stays.
    QDesktopServices::openUrl(url);
  } else {
    Ref<IItemIdList> item = TKivItemIdList::Parse(text, 0);
    if (!IsUsable(item)) throw ECorvanelError(3u);
    // A folder is always shown in the bar. For a file, OpenFilesExternally decides: the system
    // opens it, or SetAbsoluteItemIdList announces it and shows its folder.
    if (item->IsFolder() || !OpenFilesExternally)
      SetAbsoluteItemIdList(item);
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item->Path())));
  }
  // Text that raised an exception never gets this far. Addresses handed to the system are
  // remembered too.
  TBreadCrumbComboBox::AddTypedPath(text);
  // An empty box makes LoadTypedPaths read the history again at the next edit, now with the new
  // path on top. A custom list is removed as well.
  if (auto* combo = dynamic_cast<TBreadCrumbComboBox*>(fCachedEditor.Get())) combo->clear();
}

Ref<IBreadCrumbEditor> TKivShellBreadCrumbBar::GetEditor() {
  // One box is made on first need and used again for each edit, so its entries last between edits.
  if (!fCachedEditor) {
    auto* combo = new TBreadCrumbComboBox(this);
    combo->setObjectName("BreadCrumbComboBox");
    combo->setGeometry(rect());
    fCachedEditor = Ref<IBreadCrumbEditor>(combo);
  }
  return fCachedEditor;
}

int32_t TKivShellBreadCrumbBar::GetPreferredHeight() {
  // As high as the edit box that covers the bar while editing.
  if (fPreferredHeight == 0) {
    // A throw-away box with the font of the bar gives the height, so the real edit box need not be
    // made just for measuring. The result is kept, with 0 meaning not yet measured.
    QComboBox probe;
    probe.setEditable(true);
    probe.setFont(font());
    fPreferredHeight = std::max(TCustomBreadCrumbControl::GetPreferredHeight(), probe.sizeHint().height());
  }
  return fPreferredHeight;
}

void TKivShellBreadCrumbBar::changeEvent(QEvent* pEvent) {
  // Reset before the base class handles the change, so a height asked for from there on is
  // measured with the new font or style.
  if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) fPreferredHeight = 0;
  TCustomBreadCrumbControl::changeEvent(pEvent);
}

void TKivShellBreadCrumbBar::AdjustHeight(int32_t pHeight) {
  TCustomBreadCrumbControl::AdjustHeight(pHeight);
  // The panes take their height from the bar, so they are laid out after it has changed.
  LayoutPanes();
}

void TKivShellBreadCrumbBar::SetShellLink(TKivShellLink* pLink) {
  if (fShellLink == pLink) return;
  // The old link is left before the pointer is replaced, so the bar is never registered with two
  // links.
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  fShellLink = pLink;
  if (fShellLink) {
    fShellLink->RegisterShellControl(this);
    // The folder of the link is taken over in the usual way, so the root still limits where the
    // bar can go.
    if (Ref<IItemIdList> current = fShellLink->GetCurrentFolderItemIdList()) SetAbsoluteItemIdList(current);
  }
  // Panes that exist now get the link here; those made later get it in SetVisiblePanes.
  if (fHistoryPane) fHistoryPane->SetShellLink(pLink);
  if (fRefreshButton) fRefreshButton->SetShellLink(pLink);
  if (fSearchEdit) fSearchEdit->SetShellLink(pLink);
  if (fDropDownMenu) fDropDownMenu->SetShellLink(pLink);
}

void TKivShellBreadCrumbBar::LinkedPathChanged(const Ref<IItemIdList>& pFolder) {
  // A navigation from another control ends a running edit and discards the typed text, which
  // belonged to the previous folder.
  EndEdit(false);
  SetAbsoluteItemIdList(pFolder);
}

void TKivShellBreadCrumbBar::Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>&) {
  // Other refresh levels do not affect the crumbs and are ignored.
  if (pLevel == TRefreshLevel::rfFull) FullRefresh();
}

void TKivShellBreadCrumbBar::SetOnRefreshClick(std::function<void()> pHandler) {
  // Kept in the bar as well, since the button may not exist yet or may be made anew;
  // SetVisiblePanes then passes the handler to it.
  fOnRefreshClick = std::move(pHandler);
  if (fRefreshButton) fRefreshButton->OnClick = fOnRefreshClick;
}

// Panes exist only while they are shown: each is made when its flag appears and deleted when it
// goes. The pointers are set to null after deletion because the layout and SetShellLink use them
// as the test for existence.
void TKivShellBreadCrumbBar::SetVisiblePanes(TKivShellBreadCrumbBarPanes pValue) {
  if (fVisiblePanes == pValue) return;
  fVisiblePanes = pValue;
  if (pValue.Contains(TKivShellBreadCrumbBarPane::bpHistory) && !fHistoryPane) {
    fHistoryPane = new TKivShellHistoryPane(this);
    fHistoryPane->setObjectName("HistoryPane");
    fHistoryPane->SetShellLink(fShellLink);
    fHistoryPane->show();
  } else if (!pValue.Contains(TKivShellBreadCrumbBarPane::bpHistory) && fHistoryPane) {
    delete fHistoryPane;
    fHistoryPane = nullptr;
  }
  if (pValue.Contains(TKivShellBreadCrumbBarPane::bpRefreshButton) && !fRefreshButton) {
    fRefreshButton = new TKivShellBreadCrumbBarRefreshButton(this);
    fRefreshButton->setObjectName("RefreshButton");
    fRefreshButton->SetShellLink(fShellLink);
    fRefreshButton->OnClick = fOnRefreshClick;
    fRefreshButton->show();
  } else if (!pValue.Contains(TKivShellBreadCrumbBarPane::bpRefreshButton) && fRefreshButton) {
    delete fRefreshButton;
    fRefreshButton = nullptr;
  }
  if (pValue.Contains(TKivShellBreadCrumbBarPane::bpSearchEdit) && !fSearchEdit) {
    // The splitter is made and deleted together with the search box, so LayoutPanes and ItemsArea
    // need to test only for the box.
    fSearchEditSplitter = MakeSearchEditSplitter();
    fSearchEditSplitter->show();
    fSearchEdit = new TKivShellSearchEdit(this);
    fSearchEdit->SetQuickSearch(true);
    fSearchEdit->setFocusPolicy(focusPolicy());
    // After the bar in the tab order.
    setTabOrder(this, fSearchEdit);
    fSearchEdit->SetShellLink(fShellLink);
    fSearchEdit->show();
  } else if (!pValue.Contains(TKivShellBreadCrumbBarPane::bpSearchEdit) && fSearchEdit) {
    delete fSearchEdit;
    fSearchEdit = nullptr;
    delete fSearchEditSplitter;
    fSearchEditSplitter = nullptr;
  }
  // Done after all panes are settled, as the position of one depends on which others exist.
  LayoutPanes();
  InvalidateMetrics();
}

void TKivShellBreadCrumbBar::LayoutPanes() {
  const int h = height();
  if (fHistoryPane) {
    fHistoryPane->resize(fHistoryPane->GetButtonsWidth(), h);
    fHistoryPane->move(0, 0);
  }
  // The panes on the right are placed from the edge inwards: search box, splitter, refresh button.
  // The variable holds the edge still free for the next one.
  int right = width();
  // The upper limit is never below the lower one, as std::clamp requires, so a narrow bar still
  // gives the box its minimum width. In a bar 900 wide, a wanted width of 400 becomes 300 if the
  // minimum is smaller than that.
  if (fSearchEdit) {
    // The box keeps its width while the items keep a third of the bar.
    const int w = std::clamp(fSearchEditWidth, MinSearchEditWidth(), std::max(MinSearchEditWidth(), width() / 3));
    fSearchEdit->setGeometry(right - w, 0, w, h);
    right -= w;
    fSearchEditSplitter->setGeometry(right - SearchEditSplitterWidth, 0, SearchEditSplitterWidth, h);
    right -= SearchEditSplitterWidth;
  }
  if (fRefreshButton) {
    // As wide as the bar is high, which makes the button square.
    fRefreshButton->setGeometry(right - h, 0, h, h);
    right -= h;
  }
  // Comes after the panes, because ItemsArea reads the geometry they have just been given.
  if (fCachedEditor) {
    const QRect area = ItemsArea();
    fCachedEditor->GetControl()->setGeometry(area);
  }
}

QRect TKivShellBreadCrumbBar::ItemsArea() const {
  QRect R = rect();
  // isVisibleTo also holds while the bar itself is not shown yet, when isVisible would say no and
  // the panes would be left out.
  if (fHistoryPane && fHistoryPane->isVisibleTo(this)) R.setLeft(fHistoryPane->width());
  if (fSearchEdit && fSearchEdit->isVisibleTo(this)) R.setRight(fSearchEditSplitter->geometry().left() - 1);
  // The refresh button lies to the left of the search box, so its edge must be set last and
  // replaces the other. QRect counts the right edge as inside, hence the 1: a button starting at
  // 576 leaves the area ending at 575.
  if (fRefreshButton && fRefreshButton->isVisibleTo(this)) R.setRight(fRefreshButton->geometry().left() - 1);
  return R;
}

void TKivShellBreadCrumbBar::resizeEvent(QResizeEvent* pEvent) {
  TCustomBreadCrumbControl::resizeEvent(pEvent);
  LayoutPanes();
}

void TKivShellBreadCrumbBar::leaveEvent(QEvent* pEvent) {
  // With the drop-down open, the mouse usually leaves the bar just to reach the list. The crumb
  // that opened it keeps its state, so the base class is not called.
  if (fDropDownMenu && fDropDownMenu->isVisible()) {
    FComboState = FHasComboButton ? TBreadCrumbZoneState::zsNormal : TBreadCrumbZoneState::zsHidden;
    if (TBreadCrumbItem* item = ItemFocused()) item->SetFocused(false);
    return;
  }
  TCustomBreadCrumbControl::leaveEvent(pEvent);
}

void TKivShellBreadCrumbBar::focusOutEvent(QFocusEvent* pEvent) {
  // The open drop-down has taken the focus and hands it back when it hides, so this does not count
  // as leaving the bar.
  if (fDropDownMenu && fDropDownMenu->isVisible()) return;
  TCustomBreadCrumbControl::focusOutEvent(pEvent);
}

void TKivShellBreadCrumbBar::SetCustomDropDownList(const std::vector<std::string>& pFolders, bool pClear, bool pSort) {
  // GetEditor makes the box if needed, so the list can be set before the first edit. Once filled,
  // it is not replaced by the typed paths.
  auto* combo = static_cast<TBreadCrumbComboBox*>(GetEditor()->GetControl());
  combo->SetHost(this);
  combo->SetSorted(pSort);
  if (pClear) combo->clear();
  // Entries go in from the top. Without pClear, and if not sorted, they stand before those already
  // there.
  int position = 0;
  for (const std::string& folder : pFolders) {
    const std::string path = ExpandTyped(folder);
    combo->InsertItem(position++, 0, TKivItemIdList::CreateSimpleIdList(path), -1, path);
  }
}

void TKivShellBreadCrumbBar::DropDown(TBreadCrumbItem* pItem) {
  if (!fDropDownMenu) {
    fDropDownMenu = std::make_unique<TKivShellBreadCrumbPopupMenu>(this);
    fDropDownMenu->setObjectName("BreadCrumbDropDown");
    fDropDownMenu->OnItemClicked = [this](TKivShellBreadCrumbPopupMenu*, const Ref<IItemIdList>&) { MenuItemClicked(); };
    // A pick in the drop-down is reported through a shell link. A bar without one makes a private
    // link, or a pick would have no way to reach it.
    if (!fShellLink) {
      fOwnLink = std::make_unique<TKivShellLink>();
      SetShellLink(fOwnLink.get());
    }
    fDropDownMenu->SetShellLink(fShellLink);
  }
  // Options and current folder are handed over first, because SetSelectedFolderIdList lists the
  // sub-folders at once.
  fDropDownMenu->FileSystemOnly = fFileSystemOnly;
  fDropDownMenu->ShowHidden = fShowHidden;
  fDropDownMenu->SetFolderIdList(fAbsoluteItemIdList);
  const QRect bounds = pItem->GetBoundsRect();
  QPoint at(bounds.right() + 1 - ScaleByPPI(this, 48), bounds.bottom() + 1);
  const int32_t index = pItem->Index();
  // The first item and the overflow item both open the root: its sub-folders, along with the
  // collapsed levels.
  const bool rootList = index == 0 || pItem->State() == TBreadCrumbItemState::isOverflow;
  if (rootList) {
    fDropDownMenu->SetSelectedFolderIdList(fRootedAtItemIdList);
    at.rx() += ScaleByPPI(this, 9);
  } else {
    fDropDownMenu->SetSelectedFolderIdList(static_cast<TKivShellBreadCrumbItem*>(pItem)->AbsoluteItemIdList());
  }
  // Near the left edge the offset would put the list outside the bar. Unscaled, a first item
  // ending at 30 gives 30 + 1 - 48 + 9 = -8, which becomes 0.
  at.setX(std::max(at.x(), 0));
  at = mapToGlobal(at);
  // Only sub-folders count here. An arrow shown because its query had not finished is taken back
  // at this point.
  if (fDropDownMenu->ItemCount() == 0) {
    pItem->SetHasButton(false);
    fDropDownMenu->Close();
    FButtonDown = true;
    return;
  }
  fDropDownMenu->Popup(at.x(), at.y());
}

void TKivShellBreadCrumbBar::CloseMenu() {
  if (!fDropDownMenu) return;
  fDropDownMenu->Close();
  update();
}

void TKivShellBreadCrumbBar::MenuItemClicked() {
  // The handler comes before ResetState, while the item whose list was open is still known.
  if (OnMenuItemClick) OnMenuItemClick(this, DropDownItem());
  ResetState();
}

// ---- The folder drop-down -------------------------------------------------------------------

TKivShellBreadCrumbPopupMenu::TKivShellBreadCrumbPopupMenu(TKivShellBreadCrumbBar* pOwner)
    : TKivShellLinkedWidget(pOwner, Qt::Popup | Qt::FramelessWindowHint), FOwner(pOwner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto makeList = [this, layout](const char* pName) {
    auto* list = new QListWidget(this);
    list->setObjectName(pName);
    list->setFont(FOwner->font());
    list->setIconSize(QSize(16, 16));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // RowHeight measures the first row only and the list heights are multiples of it, so all rows
    // must be equally high.
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    // The focus is in one of the lists, so the keys arrive there; the filter lets the pop-up see
    // them first.
    list->installEventFilter(this);
    QObject::connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* pItem) {
      ItemClick(list, list->row(pItem));
    });
    // The entry under the mouse is the one Enter picks.
    QObject::connect(list, &QListWidget::itemEntered, this, [list](QListWidgetItem* pItem) { list->setCurrentItem(pItem); });
    layout->addWidget(list);
    return list;
  };
  // Made first, so that the layout puts the collapsed levels above the sub-folders.
  FOverflowedItems = makeList("OverflowList");
  FOverflowedItems->hide();
  FShellList = makeList("SubFolderList");
  // Moves must arrive without a pressed button too, since mouseMoveEvent passes them on to the
  // bar.
  setMouseTracking(true);
  QPalette palette = this->palette();
  // The darker colour shows through the margin of one pixel around the lists and serves as the
  // frame.
  palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
  setPalette(palette);
  setAutoFillBackground(true);
}

int32_t TKivShellBreadCrumbPopupMenu::ItemCount() const { return FShellList->count(); }

// ItemClick finds a folder by its row, so entries must be added in the same order as the folders
// stand in the matching vector. The list given to the constructor owns the new entry.
void TKivShellBreadCrumbPopupMenu::AddEntry(QListWidget* pList, const Ref<IItemIdList>& pFolder,
                                            const std::string& pCaption, bool pBold) {
  auto* entry = new QListWidgetItem(QString::fromStdString(pCaption), pList);
  entry->setIcon(TKivSystemImageList::IconOf(
      TKivSystemImageList::GetIndexFromItemIdList(pFolder, TKivImageListSize::si_Small, false)));
  entry->setToolTip(QString::fromStdString(pFolder->DisplayPath()));
  if (pBold) {
    QFont font = pList->font();
    font.setBold(true);
    entry->setFont(font);
  }
}

void TKivShellBreadCrumbPopupMenu::SetSelectedFolderIdList(const Ref<IItemIdList>& pValue) {
  fSelectedFolder = pValue;
  FShellList->clear();
  fSubFolders.clear();
  if (IsUsable(pValue)) fSubFolders = ListSubFolders(pValue, ShowHidden, FileSystemOnly);
  // The entry on the current path is the current folder's ancestor one level below the listed one.
  Ref<IItemIdList> onPath;
  // With a current folder of depth 4 and a listed folder of depth 2, the ancestor at depth 3 is
  // the one to show in bold. If the current folder is no deeper than the listed one, no entry is
  // marked.
  if (IsUsable(FCurrentFolderIdList) && IsUsable(pValue) && FCurrentFolderIdList->Depth() > pValue->Depth())
    onPath = FCurrentFolderIdList->GetStartItemIdList(pValue->Depth() + 1);
  for (const Ref<IItemIdList>& folder : fSubFolders)
    AddEntry(FShellList, folder, folder->DisplayName(TItemIdListDisplayNameFormat::dnfNormal), SameItem(folder, onPath));
  FOverflowedItems->clear();
  fOverflowFolders.clear();
  // Collapsed levels belong to the list of the root only; for any other folder the upper list
  // stays hidden.
  if (!SameItem(pValue, FOwner->RootedAtItemIdList())) {
    FOverflowedItems->hide();
    return;
  }
  // The collapsed levels, deepest first, then the root.
  TBreadCrumbItems& items = FOwner->Items();
  // With an overflow count of 3 the loop adds items 2 and 1. Item 0 is left out because the root
  // is added on its own after the loop.
  for (int32_t i = FOwner->OverflowCount() - 1; i >= 1; --i) {
    auto* item = static_cast<TKivShellBreadCrumbItem*>(items[i]);
    fOverflowFolders.push_back(item->AbsoluteItemIdList());
    AddEntry(FOverflowedItems, fOverflowFolders.back(), item->Caption(), false);
  }
  fOverflowFolders.push_back(pValue);
  AddEntry(FOverflowedItems, pValue, pValue->DisplayName(TItemIdListDisplayNameFormat::dnfNormal), false);
  FOverflowedItems->setFixedHeight(FOverflowedItems->count() * RowHeight(FOverflowedItems) + 4);
  FOverflowedItems->show();
}

int TKivShellBreadCrumbPopupMenu::RowHeight(QListWidget* pList) const {
  const int row = pList->count() > 0 ? pList->sizeHintForRow(0) : 0;
  // An empty list has no row to measure, so the height is estimated from the font.
  return row > 0 ? row : QFontMetrics(pList->font()).height() + 4;
}

void TKivShellBreadCrumbPopupMenu::Popup(int x, int y) {
  if (FShellList->count() == 0) {
    hide();
    return;
  }
  // Longer lists show this many rows and scroll for the rest.
  const int rows = std::min<int>(FShellList->count(), FDropDownCount);
  FShellList->setFixedHeight(rows * RowHeight(FShellList) + 4);
  int width = ScaleByPPI(this, 160);
  for (QListWidget* list : {FShellList, FOverflowedItems})
    for (int i = 0; i < list->count(); ++i)
      width = std::max(width, list->sizeHintForColumn(0) + ScaleByPPI(this, 24) +
                                  (FShellList->count() > FDropDownCount ? list->verticalScrollBar()->sizeHint().width() : 0));
  // The pop-up is not shown yet, so isVisible would be false for its children; isVisibleTo tells
  // whether the upper list will appear. The 2 stands for the margins at top and bottom.
  int height = FShellList->height() + 2 + (FOverflowedItems->isVisibleTo(this) ? FOverflowedItems->height() : 0);
  setFixedSize(std::min(width, ScaleByPPI(this, 480)), height);
  move(x, y);
  show();
  if (FOverflowedItems->isVisibleTo(this)) {
    // No entry is marked at first, so Enter pressed straight away picks nothing: ItemClick turns
    // down row -1 and just closes.
    FOverflowedItems->setCurrentRow(-1);
    FOverflowedItems->setFocus();
  } else {
    FShellList->setFocus();
  }
}

void TKivShellBreadCrumbPopupMenu::Close() {
  FOwner->SetButtonDown(false);
  hide();
}

void TKivShellBreadCrumbPopupMenu::hideEvent(QHideEvent* pEvent) {
  QWidget::hideEvent(pEvent);
  // Qt also hides a pop-up by itself on a click outside, without a call to Close, so the button is
  // released here too.
  FOwner->SetButtonDown(false);
  FOwner->ResetItemStates();
  // The bar gets the focus back unless an edit is running, where taking it from the edit box would
  // end the edit.
  if (FOwner->isVisible() && !FOwner->EditMode()) FOwner->setFocus(Qt::PopupFocusReason);
}

void TKivShellBreadCrumbPopupMenu::mouseMoveEvent(QMouseEvent* pEvent) {
  // The pop-up holds the mouse: moves over the bar go on to it.
  const QPoint point = FOwner->mapFromGlobal(pEvent->globalPosition().toPoint());
  if (FOwner->rect().contains(point)) FOwner->TrackMenuMouse(point);
  TKivShellLinkedWidget::mouseMoveEvent(pEvent);
}

void TKivShellBreadCrumbPopupMenu::ItemClick(QListWidget* pList, int pRow) {
  // Each list has its own vector, and the row is the index into it.
  const std::vector<Ref<IItemIdList>>& folders = pList == FOverflowedItems ? fOverflowFolders : fSubFolders;
  if (pRow >= 0 && pRow < static_cast<int>(folders.size()) && IsUsable(folders[static_cast<size_t>(pRow)])) {
    // A reference of its own, because the handler called next may lead to the vectors being filled
    // anew.
    Ref<IItemIdList> folder = folders[static_cast<size_t>(pRow)];
    // The handler gets the folder whose list was open, not the one picked; the picked one goes out
    // through the link below.
    if (OnItemClicked) OnItemClicked(this, fSelectedFolder);
    FCurrentFolderIdList = folder;
    if (fShellLink) fShellLink->PathChanged(this, folder);
  }
  // Reached for an unusable row as well, so every click or Enter closes the drop-down.
  Close();
}

bool TKivShellBreadCrumbPopupMenu::eventFilter(QObject* pWatched, QEvent* pEvent) {
  auto* list = qobject_cast<QListWidget*>(pWatched);
  if (!list || pEvent->type() != QEvent::KeyPress) return QWidget::eventFilter(pWatched, pEvent);
  auto* key = static_cast<QKeyEvent*>(pEvent);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: ItemClick(list, list->currentRow()); return true;
    case Qt::Key_Escape: Close(); return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool up = key->key() == Qt::Key_Up;
      const int row = list->currentRow();
      // Inside a list the key is left to the list itself. Only Up on the first row and Down on the
      // last one are handled here.
      if (up ? row > 0 : row + 1 != list->count()) return false;
      // The two lists form one ring.
      QListWidget* next = list == FOverflowedItems || !FOverflowedItems->isVisible() ? FShellList : FOverflowedItems;
      // From the sub-folders the way leads to the collapsed levels if they are shown; otherwise
      // the list wraps around to itself.
      if (list == FShellList && FOverflowedItems->isVisible()) next = FOverflowedItems;
      next->setFocus();
      // Going up enters at the last row and going down at the first: Down on the last collapsed
      // level marks the first sub-folder, and Up from there leads back.
      next->setCurrentRow(up ? next->count() - 1 : 0);
      next->scrollToItem(next->currentItem());
      return true;
    }
    default: return false;
  }
}

} // namespace kiv
