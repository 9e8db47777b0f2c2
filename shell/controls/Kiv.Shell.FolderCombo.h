// The folder box: an editable combo box whose entries are folders, each with its icon and indent.
// It fills itself in the background with the mounted volumes, the home folder with the user's
// folders below it, and the folders the program adds (recently scanned ones); it follows volumes
// that are mounted or unmounted meanwhile. Its list drops down as wide as its longest entry, and
// pasting copied files puts the first one's path into it.
#pragma once

#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivItemIdList.h"

#include <QComboBox>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace kiv {

class TKivShellChangeNotifier;

// The data of one entry.
class TKivComboItem {
public:
  explicit TKivComboItem(Ref<IItemIdList> pItemIdList);
  ~TKivComboItem();
  TKivComboItem(const TKivComboItem&) = delete;
  TKivComboItem& operator=(const TKivComboItem&) = delete;

  bool Persistent() const { return fPersistent; }
  void SetPersistent(bool pValue) { fPersistent = pValue; }
  Ref<IItemIdList> PIDL() const { return fPidl; }
  // The folder's display path; the caption when the entry has no folder.
  std::string Path() const;
  void SetPath(const std::string& pPath);
  bool IsDesktop() const;
  // Persistent entries first; among equals volumes first, then by path (ASCII case folded).
  int CompareTo(const TKivComboItem& pItem2) const;

  Ref<ICancellationToken> CancellationToken() const { return fCancellationToken; }
  bool StillValid = false;
  // A mount point of This PC.
  bool IsVolume = false;
  std::string Caption;

private:
  bool fPersistent = false;
  Ref<IItemIdList> fPidl;
  Ref<ICancellationToken> fCancellationToken;
};

// What a paste into the folder box makes of the clipboard.
struct TFolderComboPaste {
  bool Accepted = false;
  std::string Text;    // the path that goes into the box
  std::string Message; // why it was refused
};

class TKivFolderCombo : public QComboBox {
public:
  static constexpr int IndentPixels = 8;

  explicit TKivFolderCombo(QWidget* pParent = nullptr);
  ~TKivFolderCombo() override;

  static const char* Version();

  // ---- Settings (each change refreshes) ----
  bool IncludeDrives() const { return fIncludeDrives; }
  void SetIncludeDrives(bool pValue);
  bool IncludeRemovableDrives() const { return fIncludeRemovableDrives; }
  void SetIncludeRemovableDrives(bool pValue);
  // The home folder and the user's folders (documents, downloads, pictures, music, videos, desktop).
  bool IncludeMyDocuments() const { return fIncludeMyDocuments; }
  void SetIncludeMyDocuments(bool pValue);
  bool AutomaticRefresh() const { return fAutomaticRefresh; }
  void SetAutomaticRefresh(bool pValue);
  // An editable box has an edit field whose pastes are checked.
  void SetEditable(bool pValue);
  bool Sorted() const { return fSorted; }
  void SetSorted(bool pValue) { fSorted = pValue; }

  // ---- Entries ----
  // Inserts an entry for the folder: at pIndex when not negative, else at its place in the sort
  // order. pIconNumber -1 loads the icon in the background; an empty caption takes the path.
  int InsertItem(int pIndex, int pIndent, const Ref<IItemIdList>& pItemIdList, int pIconNumber, const std::string& pCaption);
  // Adds the folder once it is known to exist (in the background), unless it is listed already;
  // with pSelect it becomes the current entry then.
  void AddFolder(const std::string& pPath, int pIndent = 0, bool pSelect = false);
  void RemoveFolder(const std::string& pPath);
  // Selects the entry of the folder; a folder not listed is added first and selected once
  // resolved (then false).
  bool SelectFolder(const std::string& pFolder);
  // The entry of a path (case-sensitive here, a trailing delimiter ignored), else -1.
  int IndexOfPath(const std::string& pFullPath) const;
  TKivComboItem* GetKivComboItem(int pIndex) const;
  std::string SelectedPath() const;
  int Indent(int pIndex) const;

  // Lists the volumes and the user's folders anew, in the background; entries not found again
  // are removed once a background check says they are gone.
  void FullRefresh();
  // Background work still running (a refresh, folders being resolved, icons).
  bool IsPopulating() const { return fPendingEnumerations > 0 || !fPendingFolders.empty(); }
  std::function<void()> OnPopulated;

  // The watch of the volumes (its clock is a seam of the tests).
  TKivShellChangeNotifier& ShellChangeNotifier() { return *fShellChangeNotifier; }

  // True for 100 ms after the list closed.
  bool IsClosingUp() const;

  // What pasting pMime would put into the box: the first local file of copied files, or a text
  // that names an existing local folder or an address a scan source takes.
  static TFolderComboPaste PasteOf(const QMimeData* pMime);
  // Pastes the clipboard into the edit field, or shows why not.
  void PasteFromClipboard();

  void showPopup() override;
  void hidePopup() override;
  // The width the list drops down to.
  int DropDownWidth() const;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  struct TFound;
  void ChangeNotification(int pEvent);
  void DoDelayedFullRefresh();
  void FinishRefresh();
  void Merge(const std::vector<TFound>& pFound);
  int InsertPosition(const TKivComboItem& pItem) const;
  int InsertComboItem(std::unique_ptr<TKivComboItem> pItem, int pIndex, int pIndent, int pIconNumber);
  void QueueIcon(int pRow);
  void IconLoaded(uint64_t pId, int pIndex);
  void FolderResolved(const std::string& pPath, const Ref<IItemIdList>& pItem, int pIndent);
  void PathExistsChecked(uint64_t pId, bool pExists);
  int RowOfId(uint64_t pId) const;
  uint64_t IdOfRow(int pRow) const;
  void FreeRows(int pFirst, int pLast);
  void SyncItemIndexWithText();

  bool fIncludeDrives = true;
  bool fIncludeRemovableDrives = true;
  bool fIncludeMyDocuments = true;
  bool fAutomaticRefresh = true;
  bool fSorted = true;
  bool fIsUpdating = false;
  bool fUseEditText = false;
  int fLastSelectedIndex = -1;
  int32_t fRefreshGeneration = 0;
  int32_t fPendingEnumerations = 0;
  uint64_t fLastCloseUp = 0;
  uint64_t fNextId = 1;
  std::string fPathToSelect;
  std::map<std::string, int> fPendingFolders;
  std::map<uint64_t, std::unique_ptr<TKivComboItem>> fItems;
  Ref<ICancellationToken> fCancellationToken;
  Ref<ICancellationToken> fRefreshToken;
  Ref<TKivShellChangeNotifier> fShellChangeNotifier;
};

} // namespace kiv
