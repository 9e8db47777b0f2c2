/*
 * Fills an editable drop-down with mounted volumes, the user's standard folders and folders or
 * scan addresses added by path. Each row carries an id that leads to its entry in a map, so
 * results from background work find their row even after others were inserted or removed. A
 * refresh gathers volumes and folders on a worker, merges them into the rows and then checks the
 * entries it did not meet again; volume notices start a new one. Added paths are resolved on a
 * worker too, and selected on arrival if still wanted. Cancellation tokens of the box, the refresh
 * and each entry keep late results from being applied. Typed or pasted text stays apart from the
 * selected row until it is matched against the entries.
 */
#include "shell/controls/Kiv.Shell.FolderCombo.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "ui/controls/Kiv.UI.SharedResources.h"
#include "shell/namespace/KivShellChangeNotifier.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace kiv {

namespace {

// The id stored here ties a row to its entry in fItems. Row numbers shift with every insertion and
// removal, the id does not. A row without this data reads as id 0, which RowOfId treats as no row.
constexpr int cIdRole = Qt::UserRole + 41;
constexpr int cIndentRole = Qt::UserRole + 42;

uint64_t Ticks() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, so the differences taken in
  // IsClosingUp stay meaningful.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Takes all trailing slashes off so that two spellings of one folder compare equal: "/data//"
// gives "/data". The size test keeps the root, "/" stays "/", and an empty path stays empty.
std::string Trimmed(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

// Byte order with only A to Z folded; bytes of multi-byte UTF-8 characters are compared as they
// are. On an equal start the shorter text comes first, so "/Data" sorts before "/data/x" and a
// parent folder before its children.
int CompareFolded(const std::string& pA, const std::string& pB) {
  const size_t n = std::min(pA.size(), pB.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(pA[i]), b = static_cast<unsigned char>(pB[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return a < b ? -1 : 1;
  }
  return pA.size() == pB.size() ? 0 : (pA.size() < pB.size() ? -1 : 1);
}

// Only absolute paths pass; relative ones and addresses are refused before the disk is touched.
// With the error code a missing or unreadable path gives false instead of an exception. The call
// may block on a slow mount, which is why the refresh and AddFolder make it on a worker.
bool IsLocalFolder(const std::string& pPath) {
  if (pPath.empty() || pPath.front() != '/') return false;
  std::error_code error;
  return std::filesystem::is_directory(pPath, error);
}

// A path with either character counts as a pattern, even when a folder literally bears that name;
// AddFolder then takes it without testing that it exists.
bool HasWildcard(const std::string& pPath) { return pPath.find_first_of("?*") != std::string::npos; }

// An address a registered scan source takes ("ssh://", "s3c://", "zip:"); plain file URLs are
// paths and go through the folder test.
bool IsRegisteredAddress(const std::string& pText) {
  for (const std::string& prefix : THierarchicalEnumeratorFactory::GetKnownEnumeratorsProtocols()) {
    if (prefix.empty() || CompareFolded(prefix, "file:") == 0 || pText.size() <= prefix.size()) continue;
    if (CompareFolded(pText.substr(0, prefix.size()), prefix) == 0) return true;
  }
  return false;
}

// Indents the entries of the list; the edit field shows the current one without indent.
class TIndentDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    QStyleOptionViewItem option(pOption);
    // Only the left edge moves, so the right edge of the entry stays aligned with the list.
    // sizeHint has to add the same indent, or deep entries would be cut off.
    const int indent = pIndex.data(cIndentRole).toInt() * TKivFolderCombo::IndentPixels;
    option.rect.adjust(indent, 0, 0, 0);
    QStyledItemDelegate::paint(pPainter, option, pIndex);
  }
  QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(pOption, pIndex);
    // The taller of text and icon, plus two pixels: a 14 pixel text beside a 16 pixel icon gives a
    // row of 18.
    size.setHeight(std::max(size.height(), pOption.decorationSize.height()) + 2);
    size.setWidth(size.width() + pIndex.data(cIndentRole).toInt() * TKivFolderCombo::IndentPixels);
    return size;
  }
};

// The edit field: its menu's Paste goes through the box's check as Ctrl+V does.
class TFolderComboEdit : public QLineEdit {
public:
  TFolderComboEdit(TKivFolderCombo* pCombo) : QLineEdit(pCombo), fCombo(pCombo) {}

protected:
  void contextMenuEvent(QContextMenuEvent* pEvent) override {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions())
      if (action->objectName() == "edit-paste") {
        // The standard action is wired to the edit's own paste. Without cutting that connection
        // first the clipboard would go in unchecked as well, before the box's own check runs.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] { fCombo->PasteFromClipboard(); });
      }
    menu->exec(pEvent->globalPos());
  }

private:
  TKivFolderCombo* fCombo;
};

} // namespace

// ---- Entries ----

TKivComboItem::TKivComboItem(Ref<IItemIdList> pItemIdList)
    : fPidl(std::move(pItemIdList)), fCancellationToken(TCustomCancellationToken::Construct()) {}

// Destroying the entry, which happens when its row is removed, cancels its icon load and its
// existence check, so neither reports back for a row that is gone.
TKivComboItem::~TKivComboItem() { fCancellationToken->Cancel(); }

// Addresses and wildcard patterns have no item-id list, so their caption serves as the path; it
// must therefore hold the full text and not a shortened name.
std::string TKivComboItem::Path() const { return fPidl ? fPidl->DisplayPath() : Caption; }

void TKivComboItem::SetPath(const std::string& pPath) { fPidl = TKivItemIdList::Parse(pPath); }

bool TKivComboItem::IsDesktop() const { return fPidl && fPidl->IsSpecialFolder(TKivShellFolder::SF_DESKTOP); }

// The order of a sorted box: persistent entries before added ones, within each group volumes
// before folders, then by path without regard to ASCII case. A persistent "/mnt/b" volume thus
// precedes a persistent "/home/a", which precedes an added "/data".
int TKivComboItem::CompareTo(const TKivComboItem& pItem2) const {
  if (fPersistent != pItem2.fPersistent) return fPersistent ? -1 : 1;
  const std::string a = Path(), b = pItem2.Path();
  if (IsVolume && pItem2.IsVolume) return CompareFolded(a, b);
  if (IsVolume) return -1;
  if (pItem2.IsVolume) return 1;
  return CompareFolded(a, b);
}

// What a refresh found, from a worker.
struct TKivFolderCombo::TFound {
  Ref<IItemIdList> Item;
  std::string Path;
  int Indent = 0;
  // Below zero, InsertComboItem shows the plain folder icon and queues a load of the real one.
  int Icon = -1;
  bool IsVolume = false;
};

// ---- The combo box ----

TKivFolderCombo::TKivFolderCombo(QWidget* pParent)
    : QComboBox(pParent), fCancellationToken(TCustomCancellationToken::Construct()) {
  setObjectName("FolderCombo");
  setIconSize(QSize(16, 16));
  setItemDelegate(new TIndentDelegate(this));
  setMaxVisibleItems(24);
  setInsertPolicy(QComboBox::NoInsert);
  QAbstractItemModel* items = model();
  // Entries are freed before their rows vanish, because FreeRows still has to read the ids from
  // the rows. Both signals are needed: a reset of the model does not announce removed rows.
  connect(items, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int pFirst, int pLast) { FreeRows(pFirst, pLast); });
  connect(items, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FreeRows(0, count() - 1); });
  // Qt sends this signal for a choice made by the user, not for setCurrentIndex, so
  // fLastSelectedIndex remembers the user's own choice for Escape.
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int pIndex) {
    fUseEditText = false;
    fLastSelectedIndex = pIndex;
  });
  connect(this, &QComboBox::editTextChanged, this, [this](const QString&) {
    // Text also changes when the program selects an entry or restores what was typed. Only a
    // change while the box or its edit field has the focus counts as the user's typing.
    if (hasFocus() || (lineEdit() && lineEdit()->hasFocus())) fUseEditText = true;
  });

  // Volumes that come or go while the program runs.
  fShellChangeNotifier = Make<TKivShellChangeNotifier>();
  using E = TNotificationEvent;
  const TNotificationEvents events{E::neDriveAdd, E::neDriveRemove, E::neShellDriveAdd, E::neMediaInsert,
                                   E::neMediaRemove};
  fShellChangeNotifier->SetEventFilter(events);
  fShellChangeNotifier->AddItemIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES), false, events);
  QPointer<TKivFolderCombo> self(this);
  // By path: the item of a volume just unmounted no longer resolves.
  fShellChangeNotifier->SetOnChange([self](void*, TNotificationEvent pEvent, const std::string&, const std::string&) {
    if (self) self->ChangeNotification(static_cast<int>(pEvent));
  });
  fShellChangeNotifier->Start();
  FullRefresh();
}

// Pending work is cancelled and the notifier silenced before any member goes. The model outlives
// this destructor's body, so its signals are disconnected first; otherwise the base class taking
// down the rows could call FreeRows on a map already destroyed. The refresh token is null if no
// refresh ever got past its first checks.
TKivFolderCombo::~TKivFolderCombo() {
  fCancellationToken->Cancel();
  if (fRefreshToken) fRefreshToken->Cancel();
  fShellChangeNotifier->SetOnChange(nullptr);
  fShellChangeNotifier->Stop();
  disconnect(model(), nullptr, this, nullptr);
  fItems.clear();
}

const char* TKivFolderCombo::Version() { return "TKivFolderCombo V12.4.2.937"; }

void TKivFolderCombo::SetIncludeDrives(bool pValue) {
  if (pValue == fIncludeDrives) return;
  // Switching off empties the whole box, folders put in by AddFolder included; the refresh brings
  // back only the box's own entries. Switching on needs no clearing, as Merge adds what is new.
  if (!pValue) clear();
  fIncludeDrives = pValue;
  FullRefresh();
}

void TKivFolderCombo::SetIncludeRemovableDrives(bool pValue) {
  if (pValue == fIncludeRemovableDrives) return;
  // Clearing is needed here because the check in FinishRefresh asks only whether a volume is still
  // mounted. A removable one that is merely unwanted now would pass it and stay in the list.
  if (!pValue) clear();
  fIncludeRemovableDrives = pValue;
  FullRefresh();
}

void TKivFolderCombo::SetIncludeMyDocuments(bool pValue) {
  if (pValue == fIncludeMyDocuments) return;
  // No clearing here: folders the refresh no longer reports reach FinishRefresh, where the option
  // being off makes them go while other rows stay.
  fIncludeMyDocuments = pValue;
  FullRefresh();
}

void TKivFolderCombo::SetAutomaticRefresh(bool pValue) {
  fAutomaticRefresh = pValue;
  fShellChangeNotifier->SetEnabled(pValue);
}

uint64_t TKivFolderCombo::IdOfRow(int pRow) const { return itemData(pRow, cIdRole).toULongLong(); }

int TKivFolderCombo::RowOfId(uint64_t pId) const {
  if (pId == 0) return -1;
  for (int i = 0; i < count(); ++i)
    if (IdOfRow(i) == pId) return i;
  return -1;
}

// Null for a row out of range, -1 included, since its missing data reads as id 0; SelectedPath
// relies on this when nothing is selected. The pointer belongs to fItems and is valid only until
// the row is removed.
TKivComboItem* TKivFolderCombo::GetKivComboItem(int pIndex) const {
  auto found = fItems.find(IdOfRow(pIndex));
  return found == fItems.end() ? nullptr : found->second.get();
}

int TKivFolderCombo::Indent(int pIndex) const { return itemData(pIndex, cIndentRole).toInt(); }

void TKivFolderCombo::FreeRows(int pFirst, int pLast) {
  for (int i = std::max(0, pFirst); i <= pLast && i < count(); ++i) fItems.erase(IdOfRow(i));
}

// Looks through the entries' real paths first and through the shown texts second. The second pass
// finds addresses and patterns, which have no item-id list, and the desktop, which the first pass
// leaves out. Trailing slashes do not matter, case does.
int TKivFolderCombo::IndexOfPath(const std::string& pFullPath) const {
  const std::string wanted = Trimmed(pFullPath);
  if (wanted.empty()) return -1;
  for (int i = 0; i < count(); ++i) {
    TKivComboItem* item = GetKivComboItem(i);
    if (item && item->PIDL() && !item->IsDesktop() && Trimmed(item->Path()) == wanted) return i;
  }
  for (int i = 0; i < count(); ++i)
    if (Trimmed(itemText(i).toStdString()) == wanted) return i;
  return -1;
}

std::string TKivFolderCombo::SelectedPath() const {
  TKivComboItem* item = GetKivComboItem(currentIndex());
  return item ? item->Path() : std::string();
}

// The first row that sorts after the new entry, so equal entries keep their order of arrival; the
// end when there is none. The result is right only while the rows are already in CompareTo order.
int TKivFolderCombo::InsertPosition(const TKivComboItem& pItem) const {
  for (int i = 0; i < count(); ++i) {
    TKivComboItem* other = GetKivComboItem(i);
    if (other && pItem.CompareTo(*other) < 0) return i;
  }
  return count();
}

int TKivFolderCombo::InsertItem(int pIndex, int pIndent, const Ref<IItemIdList>& pItemIdList, int pIconNumber,
                                const std::string& pCaption) {
  auto entry = std::make_unique<TKivComboItem>(pItemIdList);
  std::string caption = pCaption;
  if (caption.empty() && pItemIdList) {
    caption = pItemIdList->Path();
    if (caption.empty() || entry->IsDesktop()) caption = pItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder);
  }
  entry->Caption = caption;
  return InsertComboItem(std::move(entry), pIndex, pIndent, pIconNumber);
}

// Takes over the entry, gives it a new id and returns its row. An index from 0 up is cut to the
// row count; -1 means the sorted place, or the end when the box is unsorted. The entry enters the
// map before the row exists, and the row gets its id right after.
int TKivFolderCombo::InsertComboItem(std::unique_ptr<TKivComboItem> pItem, int pIndex, int pIndent, int pIconNumber) {
  int position = pIndex >= 0 ? std::min(pIndex, count()) : (fSorted ? InsertPosition(*pItem) : count());
  const int selected = currentIndex();
  const QString typed = currentText();
  const uint64_t id = fNextId++;
  const QString caption = QString::fromStdString(pItem->Caption);
  fItems[id] = std::move(pItem);
  const int icon = pIconNumber >= 0 ? pIconNumber : TKivSystemImageList::GetFolderIconNumber(false);
  // An address the program draws itself keeps its text: look-ups go by the entries' texts.
  QIcon custom;
  std::string ownCaption;
  TKivResources::CustomIconForPath(this, caption.toStdString(), custom, ownCaption);
  {
    // Silences the box but not its model, so the view still learns of the new row while listeners
    // to the box see no passing change of selection or text.
    const QSignalBlocker quiet(this);
    insertItem(position, custom.isNull() ? TKivSystemImageList::IconOf(icon) : custom, caption);
    setItemData(position, QVariant::fromValue<qulonglong>(id), cIdRole);
    setItemData(position, pIndent, cIndentRole);
    setItemData(position, caption, Qt::ToolTipRole);
    // Inserting into an empty box selects the entry: the user's typing stays.
    if (selected < 0 && currentIndex() >= 0) {
      setCurrentIndex(-1);
      if (isEditable()) setEditText(typed);
    }
  }
  if (pIconNumber < 0 && custom.isNull()) QueueIcon(position);
  return position;
}

// The worker gets copies of the item-id list and caption and never touches the entry, which may be
// freed meanwhile. The result comes back by id, since the row may have moved by then.
void TKivFolderCombo::QueueIcon(int pRow) {
  TKivComboItem* item = GetKivComboItem(pRow);
  if (!item) return;
  const uint64_t id = IdOfRow(pRow);
  auto index = std::make_shared<int32_t>(-1);
  Ref<IItemIdList> pidl = item->PIDL();
  const std::string path = item->Caption;
  QPointer<TKivFolderCombo> self(this);
  Ref<ICancellationToken> token = item->CancellationToken();
  TAsyncProcedure::CreateAndQueue(
      [index, pidl, path] {
        Ref<IItemIdList> target = pidl ? pidl : TKivItemIdList::Parse(path);
        // An invalid target leaves the index at -1, and IconLoaded then keeps the folder icon
        // already shown.
        if (target && !target->IsInvalid()) *index = TKivIconRegistry::GetIndexFromItemIdList(target, false);
      },
      token,
      [self, id, index, token] {
        if (self && !token->IsCancellationRequested()) self->IconLoaded(id, *index);
      });
}

void TKivFolderCombo::IconLoaded(uint64_t pId, int pIndex) {
  const int row = RowOfId(pId);
  if (row < 0 || pIndex < 0) return;
  setItemIcon(row, TKivSystemImageList::IconOf(pIndex));
}

// A listed path is only selected. Any other is resolved on a worker and added by FolderResolved,
// so the row is usually not there yet on return, and a folder that does not exist never appears.
void TKivFolderCombo::AddFolder(const std::string& pPath, int pIndent, bool pSelect) {
  if (pPath.empty()) return;
  const int index = IndexOfPath(pPath);
  if (index >= 0) {
    if (pSelect) setCurrentIndex(index);
    return;
  }
  // Noted before the test for a pending request, so a second call that asks for selection still
  // takes effect on a path already being resolved. A later request replaces the wish: with "/a"
  // and then "/b" asked for, only "/b" is selected, whichever arrives first.
  if (pSelect) fPathToSelect = pPath;
  if (fPendingFolders.count(pPath)) return;
  fPendingFolders[pPath] = pIndent;
  // An address of a scan source is taken as it stands; a folder only once it is known to exist.
  auto found = std::make_shared<Ref<IItemIdList>>();
  const std::string path = pPath;
  QPointer<TKivFolderCombo> self(this);
  Ref<ICancellationToken> token = fCancellationToken;
  TAsyncProcedure::CreateAndQueue(
      [found, path] {
        // Addresses and patterns are wrapped as invalid items without a disk test, which tells
        // them from a path that was refused: that one leaves the result null.
        if (IsRegisteredAddress(path) || HasWildcard(path)) *found = TKivItemIdList::CreateInvalid(path);
        else if (IsLocalFolder(path)) *found = TKivItemIdList::Parse(path);
      },
      token,
      [self, found, path, pIndent, token] {
        if (self && !token->IsCancellationRequested()) self->FolderResolved(path, *found, pIndent);
      });
}

void TKivFolderCombo::FolderResolved(const std::string& pPath, const Ref<IItemIdList>& pItem, int pIndent) {
  fPendingFolders.erase(pPath);
  if (pItem) {
    TDebug::Log("TKivFolderCombo.SetItemIdList: " + pPath);
    // Looked up again because a refresh may have added the same folder while this one was being
    // resolved.
    int index = IndexOfPath(pPath);
    if (index < 0) {
      // The invalid item served only as a mark of acceptance; the entry keeps none, so Path falls
      // back to the caption.
      auto entry = std::make_unique<TKivComboItem>(pItem->IsInvalid() ? nullptr : pItem);
      entry->Caption = pPath;
      index = InsertComboItem(std::move(entry), -1, pIndent, -1);
    }
    if (!fPathToSelect.empty() && Trimmed(fPathToSelect) == Trimmed(pPath)) {
      fPathToSelect.clear();
      setCurrentIndex(index);
    }
  } else if (Trimmed(fPathToSelect) == Trimmed(pPath)) {
    // A path that could not be resolved gives up its claim to selection, or the wish would linger
    // and select the folder if it were added much later.
    fPathToSelect.clear();
  }
  if (!IsPopulating() && OnPopulated) OnPopulated();
}

void TKivFolderCombo::RemoveFolder(const std::string& pPath) {
  for (int i = 0; i < count(); ++i)
    if (CompareFolded(itemText(i).toStdString(), pPath) == 0) {
      removeItem(i);
      return;
    }
}

// True when the selection was made at once. False for a disabled box, and also when the folder is
// not listed yet: it is then queued and may be selected later. An empty path clears the selection
// and counts as done.
bool TKivFolderCombo::SelectFolder(const std::string& pFolder) {
  if (!isEnabled()) return false;
  const int index = IndexOfPath(pFolder);
  if (index < 0 && !pFolder.empty()) {
    AddFolder(pFolder, 0, true);
    return false;
  }
  setCurrentIndex(index);
  return true;
}

// Starts a new round: entries are marked as not yet seen, the round before is cancelled and a
// worker collects volumes and folders. Merge marks what was found and FinishRefresh deals with the
// rest. A disabled box is left as it is.
void TKivFolderCombo::FullRefresh() {
  if (fIsUpdating || !isEnabled()) return;
  fIsUpdating = true;
  ++fRefreshGeneration;
  TDebug::Log(" TKivFolderCombo.FullRefresh (generation " + std::to_string(fRefreshGeneration) + "): ");
  for (auto& [id, item] : fItems) item->StillValid = false;
  if (fRefreshToken) fRefreshToken->Cancel();
  fRefreshToken = TCustomCancellationToken::Construct();
  fPendingEnumerations = 1;
  // Copied here because the worker must not read members of a widget the main thread may change or
  // destroy.
  const bool drives = fIncludeDrives, removable = fIncludeRemovableDrives, mine = fIncludeMyDocuments;
  auto found = std::make_shared<std::vector<TFound>>();
  QPointer<TKivFolderCombo> self(this);
  Ref<ICancellationToken> token = fRefreshToken;
  TAsyncProcedure::CreateAndQueue(
      [found, drives, removable, mine] {
        if (drives)
          for (const TMountEntry& volume : TMountTable::GetVolumes()) {
            const TDriveType type = TMountTable::DriveTypeOf(volume);
            if (!removable && (type == TDriveType::dtRemovable || type == TDriveType::dtCdRom)) continue;
            TFound f;
            f.Path = volume.MountPoint;
            f.Item = TKivItemIdList::CreateSimpleIdList(volume.MountPoint);
            f.Icon = TKivIconRegistry::GetIndexFromItemIdList(f.Item, false);
            f.IsVolume = true;
            found->push_back(std::move(f));
          }
        if (mine) {
          using SF = TKivShellFolder;
          const std::string home = TShellNamespace::SpecialFolderPath(SF::SF_PROFILE);
          if (IsLocalFolder(home)) {
            TFound f;
            f.Path = home;
            f.Item = TKivItemIdList::Parse(home);
            if (f.Item) {
              f.Icon = TKivIconRegistry::GetIndexFromItemIdList(f.Item, false);
              found->push_back(std::move(f));
            }
          }
          for (SF folder : {SF::SF_DESKTOPDIRECTORY, SF::SF_PERSONAL, SF::SF_DOWNLOADS, SF::SF_MY_MUSIC,
                            SF::SF_MYPICTURES, SF::SF_MY_VIDEOS}) {
            const std::string path = TShellNamespace::SpecialFolderPath(folder);
            // A standard folder that resolves to the home folder itself is already listed, and
            // would otherwise appear twice.
            if (path.empty() || Trimmed(path) == Trimmed(home) || !IsLocalFolder(path)) continue;
            TFound f;
            f.Path = path;
            f.Item = TKivItemIdList::Parse(path);
            if (!f.Item) continue;
            f.Icon = TKivIconRegistry::GetIndexFromItemIdList(f.Item, false);
            // Folders below home stand one step in: with home "/home/ann", "/home/ann/Music" gets
            // 1 and "/data/Music" 0. The added slash keeps "/home/anna/Music" from matching.
            f.Indent = !home.empty() && path.rfind(Trimmed(home) + "/", 0) == 0 ? 1 : 0;
            found->push_back(std::move(f));
          }
        }
      },
      token,
      [self, found, token] {
        // A newer refresh has cancelled this token and set its own pending count, so an outdated
        // result must change neither the rows nor the count.
        if (!self || token->IsCancellationRequested()) return;
        self->Merge(*found);
        if (self->fPendingEnumerations > 0) --self->fPendingEnumerations;
        if (self->fPendingEnumerations == 0) self->FinishRefresh();
      });
  fIsUpdating = false;
}

// Adds what is missing as persistent entries, turns already listed folders into persistent ones
// and marks all of them as still valid. Only persistent entries are later checked by
// FinishRefresh; folders added by path are left alone.
void TKivFolderCombo::Merge(const std::vector<TFound>& pFound) {
  for (const TFound& f : pFound) {
    int index = IndexOfPath(f.Path);
    if (index < 0) {
      auto entry = std::make_unique<TKivComboItem>(f.Item);
      entry->Caption = f.Path;
      entry->IsVolume = f.IsVolume;
      entry->SetPersistent(true);
      index = InsertComboItem(std::move(entry), -1, f.Indent, f.Icon);
    }
    TKivComboItem* item = GetKivComboItem(index);
    if (item && !item->Persistent()) {
      // A folder added before the refresh found it (the system drive selected at start): it
      // becomes one of the box's own and moves to their place.
      const bool current = currentIndex() == index;
      const QString typed = currentText();
      // A new entry is built before the removal because removeItem frees the old one through
      // FreeRows; from there on the old pointer is dead until it is fetched again below.
      auto entry = std::make_unique<TKivComboItem>(item->PIDL() ? item->PIDL() : f.Item);
      entry->Caption = item->Caption;
      entry->IsVolume = f.IsVolume;
      entry->SetPersistent(true);
      {
        const QSignalBlocker quiet(this);
        removeItem(index);
        index = InsertComboItem(std::move(entry), -1, f.Indent, f.Icon);
        // Removing the current row moves the selection to another entry, so it is put back on the
        // new row. Without a selection the typed text is restored instead.
        if (current) setCurrentIndex(index);
        else if (isEditable() && currentIndex() < 0) setEditText(typed);
      }
      item = GetKivComboItem(index);
    }
    if (item) {
      item->StillValid = true;
      item->IsVolume = item->IsVolume || f.IsVolume;
    }
  }
}

void TKivFolderCombo::FinishRefresh() {
  TDebug::Log(" TKivFolderCombo.FinishRefresh (generation " + std::to_string(fRefreshGeneration) + "): ");
  // An entry of an earlier refresh that was not found again goes once a check says it is gone: a
  // volume when its folder is no mount point any more, a folder when it no longer exists.
  for (int i = count() - 1; i >= 0; --i) {
    TKivComboItem* item = GetKivComboItem(i);
    if (!item || !item->Persistent() || item->StillValid) continue;
    const uint64_t id = IdOfRow(i);
    const std::string path = item->Path();
    const bool volume = item->IsVolume;
    // With the option switched off the worker reports the entry as gone without asking the disk,
    // and the row is removed even though the folder exists.
    const bool wanted = volume ? fIncludeDrives : fIncludeMyDocuments;
    // Starts as true, so a row is removed only on a definite answer.
    auto exists = std::make_shared<bool>(true);
    QPointer<TKivFolderCombo> self(this);
    Ref<ICancellationToken> token = item->CancellationToken();
    TAsyncProcedure::CreateAndQueue(
        [exists, path, volume, wanted] {
          *exists = wanted && (volume ? TMountTable::IsMountPoint(path) : IsLocalFolder(path));
        },
        token,
        [self, id, exists, token] {
          if (self && !token->IsCancellationRequested()) self->PathExistsChecked(id, *exists);
        });
  }
  if (!IsPopulating() && OnPopulated) OnPopulated();
}

void TKivFolderCombo::PathExistsChecked(uint64_t pId, bool pExists) {
  if (pExists) return;
  const int row = RowOfId(pId);
  if (row >= 0) removeItem(row);
}

void TKivFolderCombo::ChangeNotification(int pEvent) {
  using E = TNotificationEvent;
  const auto event = static_cast<E>(pEvent);
  if (event == E::neDriveAdd || event == E::neShellDriveAdd || event == E::neMediaInsert ||
      event == E::neDriveRemove || event == E::neMediaRemove)
    DoDelayedFullRefresh();
}

void TKivFolderCombo::DoDelayedFullRefresh() {
  QPointer<TKivFolderCombo> self(this);
  TDelayedProcedure::CreateAndQueue(
      [self] {
        // Several notices in a row may each queue a refresh. Each one cancels its predecessor, so
        // a result not yet merged by then is dropped in favour of the newer.
        if (self) self->FullRefresh();
      },
      0, false, fCancellationToken);
}

// True for 100 ms after the list closed; a stored 0 means it never has.
bool TKivFolderCombo::IsClosingUp() const { return fLastCloseUp != 0 && Ticks() - fLastCloseUp < 100; }

int TKivFolderCombo::DropDownWidth() const {
  int widest = 0;
  const QFontMetrics metrics(font());
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(itemText(i)) + Indent(i) * IndentPixels + iconSize().width());
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // Never narrower than the box itself. With a widest entry of 300 pixels and a scroll bar of 14
  // the list needs 342, so a box of 250 gets a list of 342 and a box of 400 one of 400.
  return std::max(width(), 28 + scrollBar + widest);
}

void TKivFolderCombo::showPopup() {
  if (lineEdit() && !hasFocus()) setFocus();
  // Set at each opening, since the rows and their texts may have changed since the last one.
  view()->setMinimumWidth(DropDownWidth());
  QComboBox::showPopup();
}

void TKivFolderCombo::hidePopup() {
  QComboBox::hidePopup();
  fLastCloseUp = Ticks();
}

// Selects the entry the text names, or the selected entry when the field is empty. Text that
// matches none stays in the field with no row selected.
void TKivFolderCombo::SyncItemIndexWithText() {
  std::string text = currentText().toStdString();
  if (text.empty()) text = SelectedPath();
  const int index = IndexOfPath(text);
  if (index >= 0) {
    setCurrentIndex(index);
    fUseEditText = false;
  } else {
    setCurrentIndex(-1);
    // Qt empties the edit field when the index becomes -1, so the text is written back.
    if (isEditable()) setEditText(QString::fromStdString(text));
  }
}

// Decides what a paste would insert without changing anything. The first local file URL wins over
// the text. Text is trimmed and freed of one pair of quotes, so "/my data" in quotes gives /my
// data; it must then be a single line naming an existing folder or a registered address. Otherwise
// Message says why nothing was accepted.
TFolderComboPaste TKivFolderCombo::PasteOf(const QMimeData* pMime) {
  TFolderComboPaste result;
  if (!pMime) {
    result.Message = "The clipboard is empty.";
    return result;
  }
  if (pMime->hasUrls())
    for (const QUrl& url : pMime->urls())
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
        result.Accepted = true;
        result.Text = url.toLocalFile().toStdString();
        return result;
      }
  std::string text = pMime->text().trimmed().toStdString();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty()) {
    result.Message = "The clipboard holds no folder to paste.";
    return result;
  }
  const bool oneLine = text.find_first_of("\r\n\t") == std::string::npos &&
                       std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (oneLine) {
    const std::string local = text.rfind("file://", 0) == 0
                                  ? TShellNamespace::PathFromFileUri(text)
                                  : text;
    if (IsLocalFolder(local)) {
      result.Accepted = true;
      result.Text = local;
      return result;
    }
    if (IsRegisteredAddress(text)) {
      result.Accepted = true;
      result.Text = text;
      return result;
    }
  }
  result.Message = "Not pasted: the clipboard does not name an existing folder or an address that can be scanned.";
  return result;
}

void TKivFolderCombo::PasteFromClipboard() {
  if (!lineEdit()) return;
  const TFolderComboPaste paste = PasteOf(QApplication::clipboard()->mimeData());
  if (!paste.Accepted) {
    QToolTip::showText(lineEdit()->mapToGlobal(QPoint(0, lineEdit()->height())), QString::fromStdString(paste.Message),
                       lineEdit());
    return;
  }
  lineEdit()->setText(QString::fromStdString(paste.Text));
  // Set by hand because the text-change handler counts a change as typing only while the field has
  // the focus.
  fUseEditText = true;
}

void TKivFolderCombo::SetEditable(bool pValue) {
  if (pValue == isEditable()) return;
  if (!pValue) {
    setEditable(false);
    return;
  }
  setEditable(true);
  auto* edit = new TFolderComboEdit(this);
  // Making the box editable creates Qt's own edit field, which is replaced here. The box owns the
  // new one and drops it when editing is switched off, so the event filter has to be installed on
  // each new field.
  setLineEdit(edit);
  edit->installEventFilter(this);
}

bool TKivFolderCombo::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == lineEdit() && pEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(pEvent)->matches(QKeySequence::Paste)) {
    PasteFromClipboard();
    return true;
  }
  if (pWatched == lineEdit() && pEvent->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(pEvent)->matches(QKeySequence::Paste)) {
    // Accepting the override keeps a window-wide shortcut on the same keys from taking them; they
    // then arrive as an ordinary key press, which the branch above turns into the checked paste.
    pEvent->accept();
    return true;
  }
  return QComboBox::eventFilter(pWatched, pEvent);
}

void TKivFolderCombo::keyPressEvent(QKeyEvent* pEvent) {
  // With the list open, Escape is left to Qt, which closes it.
  if (pEvent->key() == Qt::Key_Escape && !view()->isVisible() && isEditable()) {
    // Escape while typing gives back the entry chosen before, or undoes the typing.
    if (fLastSelectedIndex >= 0 && fLastSelectedIndex < count()) setCurrentIndex(fLastSelectedIndex);
    else if (lineEdit()) lineEdit()->undo();
    fUseEditText = false;
    pEvent->accept();
    return;
  }
  QComboBox::keyPressEvent(pEvent);
}

} // namespace kiv
