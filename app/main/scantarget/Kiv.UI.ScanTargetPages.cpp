/*
 * Builds two lists for choosing what to scan: a drive list, and a page of suggested paths that can
 * be ticked, searched for, dropped in, renamed and removed. The drive list is filled from the
 * options at once and extended later, when the index service has answered on another thread. The
 * suggested-paths page keeps its own dictionary, fPaths, beside the visible list: Load fills it,
 * the list's callbacks update it, Fill rebuilds the rows from it and Store writes it out. The flag
 * fFilling keeps a rebuild from being taken for edits by the user.
 */
#include "app/main/scantarget/Kiv.UI.ScanTargetPages.h"

#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "shell/controls/Kiv.Shell.FileList.h"
#include "shell/namespace/KivSelectionList.h"
#include "options/Vastmere.Options.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/io/Kiv.PathUtils.h"
#include "sources/cloud/Kiv.Enumerators.IndexServer.h"

#include "shell/controls/Kiv.Shell.BrowseForFolder.h"
#include "shell/namespace/Corvanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

void ApplyDriveListOptions(TKivDriveList& pList) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  // Clearing first lets the function run again on the same list without piling up old excludes.
  // Without options the list stays untouched.
  pList.ExcludeList().Clear();
  pList.ExcludeList().AddStrings(options->DriveListExcludes().ToVector());
  pList.SetShowShellObjectNames(options->GetDriveListShowShellObjectNames());
  pList.SetLineHeight(options->GetLineHeight());
  pList.SetAdditionalPaths(options->AdditionalDrivesForDriveList());
}

std::string IndexedPathAsTarget(const std::string& pIndexedPath) {
  // The service names shares as "\\server\share\folder": where the share is mounted, its folder
  // there; otherwise the share itself.
  const std::string local = TPath::ToLocal(pIndexedPath, true);
  // A result that starts with a slash is a local path; anything else falls through to the smb
  // form.
  if (!local.empty() && local.front() == '/') return local;
  std::string url = pIndexedPath;
  for (char& c : url)
    if (c == '\\') c = '/';
  return "smb://" + url.substr(std::min(url.find_first_not_of('/'), url.size()));
}

namespace {

// The paths the index service has indexed join the list once the service answered (it may take
// seconds, so not on the thread that shows the dialog).
void OfferIndexedPaths(TKivDriveList* pList) {
  if (!TIndexServerSettings::FromOptions().UseIndexServer) return;
  // The worker fills this vector and the follow-up procedure reads it. Both lambdas share
  // ownership, so it outlives this function.
  auto indexed = std::make_shared<std::vector<std::string>>();
  // The dialog may be closed before the service answers; the QPointer is null once the list is
  // destroyed, and the follow-up then does nothing.
  QPointer<TKivDriveList> list(pList);
  TAsyncProcedure::CreateAndQueue([indexed] { TIndexServerEnumerator::GetIndexedPaths(*indexed); }, nullptr,
                                  [indexed, list] {
                                    if (!list || indexed->empty()) return;
                                    // Starts from the paths the list holds at that moment, so the
                                    // ones set from the options are kept. The search also covers
                                    // targets added in this loop, so two indexed paths that map to
                                    // the same target add it once.
                                    std::vector<std::string> paths = list->AdditionalPaths();
                                    for (const std::string& path : *indexed) {
                                      std::string target = IndexedPathAsTarget(path);
                                      if (std::find(paths.begin(), paths.end(), target) == paths.end())
                                        paths.push_back(std::move(target));
                                    }
                                    list->SetAdditionalPaths(paths);
                                  });
}

} // namespace

TKivDriveList* CreateScanTargetDriveList(QWidget* pParent) {
  auto* list = new TKivDriveList(pParent);
  list->setObjectName("DriveList");
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  ApplyDriveListOptions(*list);
  // The name takes the width the space columns leave.
  list->SetAutoSizeColumn(0);
  // The name column orders by path length: a volume before the volumes mounted inside it.
  auto byColumn = list->OnCompareNodes;
  // The previous comparison is copied into byColumn before it is replaced, so the fallback does
  // not call itself. "/mnt" (4 characters) sorts before "/mnt/usb" (8); equal lengths, other
  // columns and nodes without an item go to the previous comparison.
  list->OnCompareNodes = [list, byColumn](PVirtualNode pFirst, PVirtualNode pSecond, int pColumn) {
    TKivCheckableListItem* a = list->ItemOf(pFirst);
    TKivCheckableListItem* b = list->ItemOf(pSecond);
    if (a && b && pColumn <= 0 && a->Path.size() != b->Path.size()) return a->Path.size() < b->Path.size() ? -1 : 1;
    return byColumn ? byColumn(pFirst, pSecond, pColumn) : 0;
  };
  // Sorts after the comparison is in place, so the rows already in the list follow the new order.
  list->DoSort();
  OfferIndexedPaths(list);
  return list;
}

// Leading slashes and backslashes are ignored, so the target text matches with or without them, in
// upper or lower case.
bool TSuggestedPathsPage::IsTargetText(const std::string& pPath) {
  std::string path = pPath;
  while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.erase(0, 1);
  return QString::fromStdString(path).compare(TargetText(), Qt::CaseInsensitive) == 0;
}

namespace {

std::function<std::string(QWidget*)>& FolderChooser() {
  static std::function<std::string(QWidget*)> chooser;
  return chooser;
}

std::string ChooseFolder(QWidget* pParent) {
  if (FolderChooser()) return FolderChooser()(pParent);
  TKivBrowseForFolder dialog(pParent);
  dialog.WindowTitle = "Add folders";
  dialog.Title = "The folders in the folder you choose become suggested paths.";
  // An empty string stands for a cancelled choice, and the button's handler then starts no search.
  return dialog.Execute() ? dialog.Path() : std::string();
}

// Suggested paths are kept without a trailing delimiter, as the user gave them.
std::string StoredForm(const std::string& pPath) {
  // Removes one trailing slash: "/srv/data/" becomes "/srv/data", while "/" stays because of the
  // length check. The list's callbacks use this form as the key in fPaths, so both spellings of a
  // folder reach the same entry.
  return pPath.size() > 1 && pPath.back() == '/' ? pPath.substr(0, pPath.size() - 1) : pPath;
}

// Gives "1 file" but "0 files" and "2 files"; the number is written with the digit grouping of the
// default locale.
std::string Counted(int64_t pCount, const char* pOne, const char* pMany) {
  return QLocale().toString(static_cast<qlonglong>(pCount)).toStdString() + " " + (pCount == 1 ? pOne : pMany);
}

// The dialog sees Enter before the list (it confirms the dialog); Alt+Enter stays the list's.
class TEnterToDialog : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(pEvent);
    auto* list = dynamic_cast<TKivBaseShellListView*>(pWatched);
    // Returning false lets the list handle the event. That includes Enter while a name is being
    // edited, where it belongs to the editor and must not confirm the dialog.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & Qt::AltModifier || !list ||
        list->IsEditing())
      return false;
    // sendEvent delivers synchronously, so the event is still valid here. Returning true
    // afterwards keeps the list from handling the same key again.
    QCoreApplication::sendEvent(list->window(), pEvent);
    return true;
  }
};

} // namespace

// The chooser is shared by all pages of the process; passing an empty function brings the folder
// dialog back.
void TSuggestedPathsPage::SetFolderChooser(std::function<std::string(QWidget* pParent)> pChooser) {
  FolderChooser() = std::move(pChooser);
}

TSuggestedPathsPage::TSuggestedPathsPage(QWidget* pCard) {
  auto* layout = new QVBoxLayout(pCard);
  layout->setContentsMargins(6, 6, 6, 6);
  fList = new TKivFileList(pCard, false);
  fList->setObjectName("SuggestedFileList");
  // The order of these calls matters: the name column is added first, and the auto-size and sort
  // settings below refer to it as column 0.
  auto add = [this](TShellColumnId pId, const char* pTitle, int pWidth, TVTAlignment pAlignment, bool pShown) {
    TKivShellListColumn column;
    column.Id = pId;
    column.Title = pTitle;
    column.DefaultWidth = pWidth;
    column.Alignment = pAlignment;
    column.VisibleByDefault = pShown;
    fList->AddShellColumn(column);
  };
  add(TShellColumns::Name(), "Suggested search path", 100, TVTAlignment::taLeftJustify, true);
  add(TShellColumns::ParentFolder(), "In Folder", 160, TVTAlignment::taLeftJustify, false);
  add(TShellColumns::Size(), "Size", 90, TVTAlignment::taRightJustify, true);
  add(TKivFileList::FileCountColumn(), "Files", 80, TVTAlignment::taRightJustify, true);
  add(TShellColumns::ElementType(), "Type", 110, TVTAlignment::taLeftJustify, false);
  add(TShellColumns::WriteTime(), "Date modified", 170, TVTAlignment::taLeftJustify, true);
  // The path takes the width the other columns leave.
  fList->SetAutoSizeColumn(0);
  fList->SetCaptionFormat(TFileListCaption::Path);
  // Suggested paths may be addresses of cloud stores.
  fList->SetFileSystemOnly(false);
  fList->SetCheckMode(TKivCheckMode::Simple);
  fList->SetAllowDuplicates(false);
  fList->SetSortColumn(0);
  // Suggestions are folders to scan: the search adds folders, one level deep.
  fList->SearchOptions().SetFilesAndFolders(TFilesFolders::ffFoldersOnly);
  fList->SearchOptions().SetRecursiveSearch(false);
  // The filter is a child of the list and is destroyed with it.
  fList->installEventFilter(new TEnterToDialog(fList));
  layout->addWidget(fList);

  auto* bottom = new QHBoxLayout;
  fTotals = new QLabel(pCard);
  fTotals->setObjectName("SuggestedTotalsLabel");
  fTotals->setTextFormat(Qt::PlainText);
  bottom->addWidget(fTotals, 1);
  fSearchButton = new QPushButton("Add folders from...", pCard);
  fSearchButton->setObjectName("SuggestedSearchButton");
  bottom->addWidget(fSearchButton);
  layout->addLayout(bottom);
  // One button both starts and stops. A stop clears the progress text and restores the caption
  // right here, without counting on OnEndSearch to do so.
  QObject::connect(fSearchButton, &QPushButton::clicked, fList, [this] {
    if (fList->IsSearching()) {
      fList->Stop();
      fSearchProgress.clear();
      fSearchButton->setText("Add folders from...");
      UpdateTotals();
      return;
    }
    const std::string folder = ChooseFolder(fList->window());
    if (!folder.empty()) SearchFolders(folder);
  });
  auto* searchAction = new QAction("Add folders from...", fList);
  searchAction->setObjectName("SuggestedSearchAction");
  QObject::connect(searchAction, &QAction::triggered, fList, [this] {
    // The action can only start a search; a click passed on during a running one would stop it.
    if (!fList->IsSearching()) fSearchButton->click();
  });
  fList->addAction(searchAction);

  fList->OnCheckStateChanged = [this](TKivBaseShellListView&, TKivCheckableListItem& pItem, TKivSelectionState pState) {
    // While Fill rebuilds the rows, their states come from fPaths and must not be written back as
    // changes. Before Load there is no dictionary to update.
    if (fFilling || !fPaths || pItem.Path.empty()) return;
    fPaths->AddOrSetValue(StoredForm(pItem.Path), pState == TKivSelectionState::ssChecked);
    fChanged = true;
    UpdateTotals();
  };
  // A folder dropped from the file manager becomes a suggested path, ticked.
  fList->OnDropFiles = [this](TKivBaseShellListView&, const std::vector<std::string>& pFiles, TKivDropEffect,
                              TKivCheckableListItem*) {
    if (!fPaths) return;
    for (const std::string& file : pFiles)
      if (QFileInfo(QString::fromStdString(file)).isDir()) {
        // A path that is already suggested gets ticked instead of being entered twice. Dropped
        // items that are not folders are skipped, and Fill then rebuilds the rows from the
        // dictionary.
        fPaths->AddOrSetValue(StoredForm(file), true);
        fChanged = true;
      }
    Fill();
  };
  // What a search finds joins the suggestions unticked.
  fList->OnAddItem = [this](TKivFileListItem& pItem, bool& pCanAdd) {
    // Returning early during Fill also spares stored paths the folder test below, which an address
    // of a cloud store would not pass.
    if (fFilling || !fPaths) return;
    if (!QFileInfo(QString::fromStdString(pItem.Path)).isDir()) {
      pCanAdd = false;
      return;
    }
    fPaths->AddOrSetValue(StoredForm(pItem.Path), false);
    fChanged = true;
  };
  // A row taken off (Delete, the menu, or its folder went) is no suggestion any more.
  fList->OnDeleteItem = [this](TKivCustomFileList&, TKivFileListItem& pItem) {
    // Fill clears the list before reading fPaths again. Without this check, rows reported as
    // deleted by that clearing would be removed from the dictionary too.
    if (fFilling || !fPaths) return;
    fPaths->Remove(StoredForm(pItem.Path));
    fChanged = true;
    // The totals are computed from the event loop, after the deletion call has returned, so that
    // they do not count a row still being removed. With fTotals as context the call is dropped if
    // the label is destroyed first.
    QTimer::singleShot(0, fTotals, [this] { UpdateTotals(); });
  };
  // A folder renamed in the list or on disk keeps its mark under the new name.
  fList->OnOperation = [this](TKivBaseShellListView&, TKivShellOperations pOperations,
                              const std::vector<std::string>& pFiles, const std::string& pDestination) {
    if (!fPaths || pFiles.empty() || !pOperations.Contains(TKivShellOperation::sopRename) || pDestination.empty())
      return;
    bool checked = false;
    const std::string old = StoredForm(pFiles.front());
    // Reads the mark before the old entry is removed; a renamed path that is not a suggestion is
    // ignored.
    if (!fPaths->TryGetValue(old, checked)) return;
    // Removing comes before adding: if both names have the same stored form, the opposite order
    // would delete the entry just written.
    fPaths->Remove(old);
    fPaths->AddOrSetValue(StoredForm(pDestination), checked);
    fChanged = true;
  };
  fList->OnItemChanged = [this](TKivCustomFileList&, TKivFileListItem&) { UpdateTotals(); };
  fList->OnSearchProgress = [this](const std::string& pPath) {
    fSearchProgress = pPath;
    UpdateTotals();
  };
  fList->OnEndSearch = [this] {
    fSearchProgress.clear();
    fSearchButton->setText("Add folders from...");
    fList->DoSort();
    UpdateTotals();
  };
  // The connection is kept so the destructor can cut it; its lambda uses this page, while the
  // receiver is the list.
  fSelectionConnection = QObject::connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, fList,
                                          [this] { UpdateTotals(); });
}

// The callbacks capture this page, and the list belongs to the card, so it can outlive the page.
// They are cleared before Stop, so that ending a search cannot call into a page being destroyed.
TSuggestedPathsPage::~TSuggestedPathsPage() {
  if (!fList) return;
  QObject::disconnect(fSelectionConnection);
  fList->OnCheckStateChanged = nullptr;
  fList->OnDropFiles = nullptr;
  fList->OnAddItem = nullptr;
  fList->OnDeleteItem = nullptr;
  fList->OnOperation = nullptr;
  fList->OnItemChanged = nullptr;
  fList->OnSearchProgress = nullptr;
  fList->OnEndSearch = nullptr;
  fList->Stop();
}

void TSuggestedPathsPage::SearchFolders(const std::string& pFolder) {
  // Caption and progress are set before the search starts. Should it end at once, OnEndSearch
  // still has the last word and the button does not stay on "Stop search".
  fSearchButton->setText("Stop search");
  fSearchProgress = pFolder;
  UpdateTotals();
  fList->Search(pFolder);
}

std::string TSuggestedPathsPage::TotalsText() const {
  // A non-empty progress text replaces the totals, so whatever ends a search must clear it to
  // bring them back.
  if (!fSearchProgress.empty()) return "Searching " + fSearchProgress + " ...";
  const int64_t size = fList->TotalFileSize();
  const int32_t files = fList->TotalFileCount();
  std::string text = Counted(fList->ItemCount(), "path", "paths") + ": " + FormatByteSize(size, false) + " in " +
                     Counted(files, "file", "files");
  // The second half appears only with a selection. With one of three rows selected the text reads
  // "3 paths: ... in 12 files; selected 1 path: ... in 4 files".
  if (const size_t selected = fList->SelectedItems().size(); selected > 0)
    text += "; selected " + Counted(static_cast<int64_t>(selected), "path", "paths") + ": " +
            FormatByteSize(fList->SelectedFileSize(), false) + " in " +
            Counted(fList->SelectedFileCount(), "file", "files");
  return text;
}

void TSuggestedPathsPage::UpdateTotals() { fTotals->setText(QString::fromStdString(TotalsText())); }

void TSuggestedPathsPage::Load(const Ref<ICheckablePaths>& pPaths) {
  // The page edits its own dictionary, so pPaths stays as it was until Store is called with it. A
  // null pPaths gives an empty page.
  fPaths = Make<TCheckablePathsDictionary>();
  if (pPaths) {
    for (const std::string& path : pPaths->GetCheckedPaths()) fPaths->AddOrSetValue(path, true);
    // Unticked paths are entered last, so a path present in both sets ends up unticked.
    for (const std::string& path : pPaths->GetUncheckedPaths()) fPaths->AddOrSetValue(path, false);
  }
  // Loading is not an edit. Fill does not set the flag again, because the callbacks for ticks,
  // additions and deletions return while fFilling is set.
  fChanged = false;
  Fill();
}

void TSuggestedPathsPage::Fill() {
  // Must be set before Clear and stay set until the rows are added and sorted. No step in between
  // may return early, or later edits by the user would be ignored.
  fFilling = true;
  fList->BeginUpdate();
  fList->Clear();
  for (const std::string& path : fPaths->GetCheckedPaths())
    if (!path.empty()) fList->Add(path, true);
  for (const std::string& path : fPaths->GetUncheckedPaths())
    if (!path.empty()) fList->Add(path, false);
  fList->EndUpdate();
  if (!fList->IsEmpty()) {
    // Each rebuild returns to ascending order by path, whatever column the user had sorted by.
    fList->SetSortColumn(0);
    fList->SetReverseSortOrder(false);
    fList->DoSort();
  }
  fFilling = false;
  UpdateTotals();
}

std::vector<std::string> TSuggestedPathsPage::CheckedPaths() const {
  // Answers from the rows of the list, whereas Store writes the dictionary.
  return fList->CheckedPaths();
}

void TSuggestedPathsPage::Store(const Ref<ICheckablePaths>& pTarget) const {
  if (!pTarget || !fPaths) return;
  // Clearing first makes paths removed on the page disappear from the target as well. With no
  // target, or before Load, nothing is cleared. fChanged is left as it is.
  pTarget->Clear();
  for (const std::string& path : fPaths->GetCheckedPaths()) pTarget->AddOrSetValue(path, true);
  for (const std::string& path : fPaths->GetUncheckedPaths()) pTarget->AddOrSetValue(path, false);
}

} // namespace kiv
