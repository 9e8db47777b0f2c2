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
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

namespace kiv {

namespace {

constexpr uint64_t cHandOverMs = 400;
constexpr uint64_t cResortMs = 1000;
constexpr int cResortLimit = 10000;

bool EndsWithDelimiter(const std::string& pPath) { return !pPath.empty() && pPath.back() == '/'; }

// The folder part of a path: everything up to and including its last delimiter.
std::string FolderPart(const std::string& pPath) {
  const std::string trimmed = EndsWithDelimiter(pPath) && pPath.size() > 1 ? pPath.substr(0, pPath.size() - 1) : pPath;
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

std::string NamePart(const std::string& pPath) {
  const std::string trimmed = EndsWithDelimiter(pPath) && pPath.size() > 1 ? pPath.substr(0, pPath.size() - 1) : pPath;
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string ExtensionOf(const std::string& pName) {
  const size_t dot = pName.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : pName.substr(dot);
}

} // namespace

// ---- Custom file list --------------------------------------------------------------------------

TKivCustomFileList::TKivCustomFileList(QWidget* pParent) : TKivBaseShellListView(pParent) {
  setObjectName("FileList");
  setTextElideMode(Qt::ElideMiddle);
  // Dropped files are added as references.
  OnDropFiles = [this](TKivBaseShellListView&, const std::vector<std::string>& pFiles, TKivDropEffect,
                       TKivCheckableListItem*) { AddFiles(pFiles); };
}

void TKivCustomFileList::AddFiles(const std::vector<std::string>& pFiles) {
  BeginUpdate();
  for (const std::string& file : pFiles) {
    QFileInfo info(QString::fromStdString(file));
    Add(info.isDir() && !EndsWithDelimiter(file) ? file + "/" : file);
  }
  EndUpdate();
}

bool TKivCustomFileList::PasteFilesFromClipboard() {
  std::vector<std::string> files = LocalFilesOf(QApplication::clipboard()->mimeData());
  if (files.empty() || (OnBeforePaste && !OnBeforePaste(files))) return false;
  // Pasted files go where dropped ones go.
  if (OnDropFiles) OnDropFiles(*this, files, TKivDropEffect::deCopy, nullptr);
  return true;
}

TKivCustomFileList::~TKivCustomFileList() {
  for (TKivFileListItem* item : FileItems())
    if (item->Token) item->Token->Cancel();
}

TKivFileListItem* TKivCustomFileList::Add(const std::string& pPath, bool pChecked, int pPos) {
  if (pPath.empty()) return nullptr;
  bool canAdd = true;
  if (OnAddPath) OnAddPath(pPath, canAdd);
  if (!canAdd) return nullptr;
  if (!fAllowDuplicates && ReturnItemInList(pPath)) return nullptr;
  if (fCheckIfExists && !QFileInfo::exists(QString::fromStdString(pPath))) return nullptr;
  auto item = std::make_unique<TKivFileListItem>();
  item->Path = pPath;
  item->IsFolder = EndsWithDelimiter(pPath);
  item->Token = TCancellationToken::Construct();
  NameItem(*item);
  if (OnAddItem) {
    OnAddItem(*item, canAdd);
    if (!canAdd) return nullptr;
  }
  TKivFileListItem* row = item.get();
  AddItem(std::move(item));
  if (pPos >= 0 && pPos < ItemCount() - 1) {
    std::vector<TKivCheckableListItem*> rows = Items();
    if (TKivCheckableListItem* before = rows[static_cast<size_t>(pPos)]; before && before->Node)
      MoveTo(row->Node, before->Node, false);
  }
  if (GetCheckboxes()) SetItemChecked(*row, pChecked);
  return row;
}

void TKivCustomFileList::Remove(const std::string& pPath) {
  while (TKivFileListItem* item = ReturnItemInList(pPath)) {
    if (item->Token) item->Token->Cancel();
    DeleteItem(item);
  }
}

void TKivCustomFileList::Clear() {
  for (TKivFileListItem* item : FileItems())
    if (item->Token) item->Token->Cancel();
  ClearItems();
}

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

std::vector<std::string> TKivCustomFileList::Paths() const {
  std::vector<std::string> paths;
  for (TKivCheckableListItem* item : Items()) paths.push_back(item->Path);
  return paths;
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

std::string TKivCustomFileList::SelectedPath() const {
  std::vector<TKivCheckableListItem*> selected = SelectedItems();
  return selected.empty() ? std::string() : selected.front()->Path;
}

void TKivCustomFileList::NameItem(TKivFileListItem& pItem) {
  pItem.Caption = ItemDisplayName(pItem);
  std::string caption;
  if (TKivResources::CustomIconForPath(this, pItem.Path, pItem.CustomIcon, caption) && !caption.empty())
    pItem.Caption = caption;
}

std::string TKivCustomFileList::ItemDisplayName(const TKivFileListItem& pItem) const {
  const std::string name = NamePart(pItem.Path);
  return name.empty() ? pItem.Path : name;
}

// ---- Sizes -----------------------------------------------------------------------------------

int64_t TKivCustomFileList::FileSize(TKivFileListItem& pItem) {
  if (pItem.FileSize < 0) {
    pItem.FileSize = 0;
    pItem.FileCount = 0;
    const QFileInfo info(QString::fromStdString(pItem.Path));
    if (info.isDir()) {
      if (!pItem.Token) pItem.Token = TCancellationToken::Construct();
      Ref<ICancellationToken> rowToken = pItem.Token, listToken = Token();
      auto work = Make<TKivFolderSizeWorkItem>(pItem.Path, 0, Ref<ICancellationIndicator>(rowToken.Get()), true, false, 1);
      QPointer<TKivCustomFileList> self(this);
      const std::string path = pItem.Path;
      work->SetOnWorkDone([self, path, rowToken, listToken](const Ref<IWorkItem>& pWork) {
        auto* done = dynamic_cast<TKivFolderSizeWorkItem*>(pWork.Get());
        if (!done || !self || rowToken->IsCancellationRequested() || listToken->IsCancellationRequested() ||
            pWork->GetStatus() == TTaskStatus::Canceled)
          return;
        for (TKivFileListItem* row : self->FileItems())
          if (row->Token.Get() == rowToken.Get()) self->SizeArrived(*row, done->Size(), done->FileCount());
      });
      TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(work.Get()), TPriority::Normal);
    } else {
      pItem.FileSize = info.exists() ? info.size() : -1;
      pItem.FileCount = 1;
    }
  }
  return pItem.FileSize;
}

int32_t TKivCustomFileList::FileCount(TKivFileListItem& pItem) {
  FileSize(pItem);
  return pItem.FileCount;
}

void TKivCustomFileList::SizeArrived(TKivFileListItem& pItem, int64_t pSize, int32_t pFiles) {
  pItem.FileSize += pSize;
  pItem.FileCount += pFiles;
  pItem.SubItemsFilled = false;
  InvalidateItem(&pItem);
  if (OnItemChanged) OnItemChanged(*this, pItem);
}

void TKivCustomFileList::ResetSize(TKivFileListItem& pItem) {
  if (pItem.Token) pItem.Token->Cancel();
  pItem.Token = TCancellationToken::Construct();
  pItem.FileSize = -1;
  pItem.FileCount = 0;
  pItem.SubItemsFilled = false;
  InvalidateItem(&pItem);
}

void TKivCustomFileList::FullRefresh() {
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
  auto& a = static_cast<TKivFileListItem&>(pFirst);
  auto& b = static_cast<TKivFileListItem&>(pSecond);
  // Folders before files, in either direction of the sort.
  if (a.IsFolder != b.IsFolder) return (a.IsFolder ? -1 : 1) * (ReverseSortOrder() ? -1 : 1);
  return TKivBaseShellListView::CompareItems(pFirst, pSecond, pColumn);
}

QIcon TKivCustomFileList::ItemIcon(TKivCheckableListItem& pItem) {
  auto& item = static_cast<TKivFileListItem&>(pItem);
  if (!item.CustomIcon.isNull()) return item.CustomIcon;
  // A folder shows the folder icon whether or not its path ends in a delimiter.
  if (item.ImageIndex < 0 && (item.IsFolder || QFileInfo(QString::fromStdString(item.Path)).isDir()))
    item.ImageIndex = TKivSystemImageList::GetFolderIconNumber(false);
  return TKivBaseShellListView::ItemIcon(pItem);
}

void TKivCustomFileList::keyPressEvent(QKeyEvent* pEvent) {
  // Rows are references: Delete takes them off the list, the files stay.
  if (pEvent->key() == Qt::Key_Delete && pEvent->modifiers() == Qt::NoModifier && !GetReadOnly()) {
    BeginUpdate();
    for (TKivCheckableListItem* item : SelectedItems()) {
      auto* row = static_cast<TKivFileListItem*>(item);
      if (row->Token) row->Token->Cancel();
      DeleteItem(row);
    }
    EndUpdate();
    pEvent->accept();
    return;
  }
  if (pEvent->matches(QKeySequence::Paste)) {
    PasteFilesFromClipboard();
    pEvent->accept();
    return;
  }
  TKivBaseShellListView::keyPressEvent(pEvent);
}

// ---- File list -------------------------------------------------------------------------------

TKivFileList::TKivFileList(QWidget* pParent, bool pDefaultColumns)
    : TKivCustomFileList(pParent), fLink(std::make_shared<TLink>()) {
  fLink->List = this;
  SetAllowDuplicates(true);
  fSearchOptions.SetRecursiveSearch(true);
  fSearchOptions.SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);
  fSearchOptions.SetIncludeHidden(false);
  fSearchOptions.SetFilter("*");
  if (pDefaultColumns) CreateDefaultColumns();
}

TKivFileList::~TKivFileList() {
  fLink->List = nullptr;
  if (fSearchPool) fSearchPool->Dispose();
}

void TKivFileList::CreateDefaultColumns() {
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

bool TKivFileList::CaptionsArePaths() const {
  return fCaptionFormat == TFileListCaption::Path || (fCaptionFormat == TFileListCaption::Auto && ShellColumnCount() < 2);
}

void TKivFileList::SetCaptionFormat(TFileListCaption pFormat) {
  const bool before = CaptionsArePaths();
  fCaptionFormat = pFormat;
  if (before != CaptionsArePaths()) FullRefresh();
}

std::string TKivFileList::ItemDisplayName(const TKivFileListItem& pItem) const {
  if (CaptionsArePaths()) return pItem.Path;
  return TKivCustomFileList::ItemDisplayName(pItem);
}

std::string TKivFileList::CellText(TKivCheckableListItem& pItem, int pColumn) {
  auto& item = static_cast<TKivFileListItem&>(pItem);
  if (pColumn < 0 || pColumn >= ShellColumnCount()) return {};
  const TShellColumnId id = ShellColumn(pColumn).Id;
  if (id == TShellColumns::ParentFolder()) return FolderPart(item.Path);
  if (id == TShellColumns::Size()) {
    const int64_t size = FileSize(item);
    if (size < 0) return {};
    // A folder shows nothing until its count has arrived.
    return item.IsFolder && size == 0 && item.FileCount == 0 ? std::string() : FormatByteSize(size, true);
  }
  if (id == TShellColumns::ElementType()) {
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
  if (a.IsFolder != b.IsFolder) return TKivCustomFileList::CompareItems(pFirst, pSecond, pColumn);
  if (pColumn == colInFolder) {
    const int result = CompareStrLogical(FolderPart(a.Path), FolderPart(b.Path));
    return result != 0 ? result : CompareStrLogical(a.Caption, b.Caption);
  }
  if (pColumn == colSize) {
    const int64_t sa = FileSize(a), sb = FileSize(b);
    const int result = (sa > sb) - (sa < sb);
    return result != 0 ? result : CompareStrLogical(a.Caption, b.Caption);
  }
  if (pColumn == colModified) {
    const QDateTime first = QFileInfo(QString::fromStdString(a.Path)).lastModified();
    const QDateTime second = QFileInfo(QString::fromStdString(b.Path)).lastModified();
    if (first != second) return first < second ? -1 : 1;
    return CompareStrLogical(a.Caption, b.Caption);
  }
  return TKivCustomFileList::CompareItems(pFirst, pSecond, pColumn);
}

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
  fLastSearchPath = pPath;
  if (!fSearchPool) {
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.MaxRunningThreads = 1;
    std::weak_ptr<TLink> link = fLink;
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

void TKivFileList::Stop() {
  if (fSearchPool) {
    fSearchPool->Dispose();
    fSearchPool = nullptr;
  }
  DoSort();
}

bool TKivFileList::IsSearching() const {
  return fSearchPool && fSearchPool->ContainsWorkItem(TWorkItemPredicate([](IWorkItem*) { return true; }));
}

// ---- Search walk -----------------------------------------------------------------------------

TKivFileSearch::TKivFileSearch(const TKivSearchOptions& pOptions, TKivFileList& pList, std::string pInitialPath,
                               bool pOnlyNewFiles)
    : fSearchOptions(pOptions), fLink(pList.fLink), fInitialPath(std::move(pInitialPath)), fOnlyNewFiles(pOnlyNewFiles),
      fLastResortTickCount(TSystem::TickCount()), fLastUpdateTickCount(TSystem::TickCount()) {}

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
      SearchFolder(fSearchOptions.RecursiveSearch() || !home ? std::string("/") : std::string(home) + "/");
    }
  }
  fSearchComplete = true;
  FlushItems();
}

bool TKivFileSearch::SearchFolder(const std::string& pFolder) {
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
      if (fSearchOptions.Matches(data, pFolder)) {
        std::lock_guard<std::mutex> lock(fItemsToAddLock);
        fItemsToAdd.push_back(pFolder + name + (folder ? "/" : ""));
      }
      // Links to folders are not entered: the walk stays inside the tree.
      if (folder && (data.FileAttributes & faAttr::ReparsePoint) == 0) folders.push_back(pFolder + name + "/");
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
    std::lock_guard<std::mutex> lock(fItemsToAddLock);
    batch.swap(fItemsToAdd);
  }
  fLastUpdateTickCount = TSystem::TickCount();
  if (IsCancellationRequested()) return;
  bool resort = false;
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
  std::shared_ptr<TKivFileList::TLink> link = fLink;
  TMainThreadQueue::Queue([link, batch = std::move(batch), resort, complete, onlyNew] {
    TKivFileList* list = link->List;
    if (!list) return;
    list->BeginUpdate();
    for (const std::string& path : batch)
      if (!onlyNew || !list->ReturnItemInList(path)) list->Add(path, false, -1);
    list->EndUpdate();
    if (resort && (complete || list->ItemCount() < cResortLimit)) list->DoSort();
  });
}

void TKivFileSearch::ReportProgress(const std::string& pPath) {
  std::shared_ptr<TKivFileList::TLink> link = fLink;
  TMainThreadQueue::Queue([link, pPath] {
    if (link->List && link->List->OnSearchProgress) link->List->OnSearchProgress(pPath);
  });
}

} // namespace kiv
