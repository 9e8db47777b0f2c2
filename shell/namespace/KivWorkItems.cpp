#include "shell/namespace/KivWorkItems.h"

#include "shell/namespace/Corvanel.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Utils.Debug.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellChangeNotifier.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

namespace kiv {

// ---- Common steps ---------------------------------------------------------------------------------

bool TKivShellWorkItem::WaitWhilePaused() {
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return GetStatus() != TTaskStatus::Canceled && !IsCancellationRequested();
}

void TKivShellWorkItem::Terminate() {
  TBasicWorkItem::Terminate();
  ForgetViewer();
}

// ---- Thumbnail ------------------------------------------------------------------------------------

TThumbnailWorkItem::TThumbnailWorkItem(Ref<IItemIdList> pAbsItemIdList, int32_t pWidth, int32_t pHeight,
                                       IThumbnailViewer* pViewer, int32_t pIndex, uint64_t pTag,
                                       Ref<ICancellationIndicator> pCancel, bool pIconInstead, uint32_t pBackgroundColor,
                                       bool pCachedOnly)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fWidth(pWidth), fHeight(pHeight), fBackgroundColor(pBackgroundColor),
      fAbsoluteItemIdList(std::move(pAbsItemIdList)), fThumbnailViewer(pViewer), fIndex(pIndex),
      fIconInstead(pIconInstead), fCachedOnly(pCachedOnly) {}

void TThumbnailWorkItem::DoWork() {
  TThumbnailOptions options;
  options.Width = fWidth;
  options.Height = fHeight;
  options.IconInstead = fIconInstead;
  options.CachedOnly = fCachedOnly;
  options.BackgroundColor = fBackgroundColor;
  fBitmap = TKivThumbnailExtractor::GetThumbnailBitmap(fAbsoluteItemIdList, options, Ref<ICancellationIndicator>(this));
}

void TThumbnailWorkItem::DoWorkDone() {
  if (!WaitWhilePaused() || !fThumbnailViewer) {
    fBitmap.reset();
    return;
  }
  fThumbnailViewer->SetThumbnailBitmap(std::move(fBitmap), fIndex, Tag());
}

// ---- Icon ---------------------------------------------------------------------------------------------

TIconWorkItem::TIconWorkItem(std::string pPath, TKivIconTypes pIconType, IIconViewer* pViewer, uint64_t pTag,
                             Ref<ICancellationIndicator> pCancel, IItemIDListViewer* pItemIdListViewer)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fIconViewer(pViewer), fItemIdListViewer(pItemIdListViewer),
      fIconType(pIconType), fPath(std::move(pPath)) {}

TIconWorkItem::TIconWorkItem(Ref<IItemIdList> pAbsoluteItemIdList, TKivIconTypes pIconType, IIconViewer* pViewer,
                             uint64_t pTag, Ref<ICancellationIndicator> pCancel, IItemIDListViewer* pItemIdListViewer)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fIconViewer(pViewer), fItemIdListViewer(pItemIdListViewer),
      fIconType(pIconType), fAbsoluteItemIdList(std::move(pAbsoluteItemIdList)) {}

void TIconWorkItem::DoWork() {
  if (!fAbsoluteItemIdList && !fPath.empty()) fAbsoluteItemIdList = TKivItemIdList::Parse(fPath);
  if (!fAbsoluteItemIdList) return;
  if (fIconType.Contains(TKivIconType::itSelected))
    fSelectedIconIndex = TKivIconRegistry::GetIndexFromItemIdList(fAbsoluteItemIdList, true);
  if (fIconType.Contains(TKivIconType::itNormal))
    fNormalIconIndex = TKivIconRegistry::GetIndexFromItemIdList(fAbsoluteItemIdList, false);
  if (fIconType.Contains(TKivIconType::itOverlay)) {
    try {
      TCorvanel browser(fAbsoluteItemIdList);
      fOverlayIconIndex = browser.GetOverlayIndex();
    } catch (const std::exception&) {
      fOverlayIconIndex = -1;
    }
  }
}

void TIconWorkItem::DoWorkDone() {
  if (!WaitWhilePaused()) return;
  if (fItemIdListViewer && fAbsoluteItemIdList && fAbsoluteItemIdList->IsResolved())
    fItemIdListViewer->ItemIdListResolved(Ref<IItemIdListWorkItem>(
        Make<TKivItemIdListWorkItem>(fAbsoluteItemIdList, fItemIdListViewer, Tag(), Ref<ICancellationIndicator>(this)).Get()));
  if (!fIconViewer) return;
  if (fIconType.Contains(TKivIconType::itNormal)) fIconViewer->SetIconIndex(fNormalIconIndex, TKivIconType::itNormal, Tag());
  if (fIconType.Contains(TKivIconType::itSelected))
    fIconViewer->SetIconIndex(fSelectedIconIndex, TKivIconType::itSelected, Tag());
  if (fIconType.Contains(TKivIconType::itOverlay))
    fIconViewer->SetIconIndex(fOverlayIconIndex, TKivIconType::itOverlay, Tag());
}

// ---- Drive space ----------------------------------------------------------------------------------

TCalculateSpaceWorkItem::TCalculateSpaceWorkItem(std::string pPath, IVedoZaredViewer* pViewer, uint64_t pTag,
                                                 Ref<ICancellationIndicator> pCancel, Ref<IItemIdList> pItemIdList)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fItemIdList(std::move(pItemIdList)), fPath(std::move(pPath)),
      fVedoZaredViewer(pViewer) {}

void TCalculateSpaceWorkItem::DoWork() {
  if (GetDriveSpace(IncludeTrailingDelimiter(fPath), fTotalSpace, fFreeSpace) || !fItemIdList) return;
  auto number = [this](const TShellColumnId& pColumn) -> int64_t {
    TVariant v = fItemIdList->GetPropertyValue(pColumn).ToVariant();
    if (v.IsNull() || v.IsEmpty()) return -1;
    try {
      return v.AsInt64();
    } catch (const std::exception&) {
      return -1;
    }
  };
  fTotalSpace = number(TShellColumns::Volume_TotalSpace());
  fFreeSpace = number(TShellColumns::Volume_FreeSpace());
}

void TCalculateSpaceWorkItem::DoWorkDone() {
  if (WaitWhilePaused() && fVedoZaredViewer) fVedoZaredViewer->SetVedoZared(fPath, fTotalSpace, fFreeSpace);
}

// ---- Folder size ------------------------------------------------------------------------------------

struct TKivFolderSizeWorkItem::TScan {
  TKivFolderSizeWorkItem& Item;
  std::set<std::pair<dev_t, ino_t>> Seen;

  void Folder(const std::string& pPath, bool pParentIsLink) {
    DIR* dir = opendir(pPath.c_str());
    if (!dir) return;
    std::string base = IncludeTrailingDelimiter(pPath);
    while (dirent* e = readdir(dir)) {
      if (!Item.WaitWhilePaused()) break;
      std::string name = e->d_name;
      if (TKivSelectionList::IsFolderToIgnore(name)) continue;
      std::string path = base + name;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;
      bool link = S_ISLNK(st.st_mode);
      if (link) {
        if (!Item.fFollowReparsePoints && !pParentIsLink) continue;
        std::string target = TKivPathList::GetShortcutTarget(path);
        if (target.empty() || TKivPathList::IsSubPathOf(Item.fRootPath, target) || SamePath(target, Item.fRootPath))
          continue;
        if (stat(path.c_str(), &st) != 0) continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // A folder reached twice (through links) is counted once, and a cycle ends here.
        if (!Seen.insert({st.st_dev, st.st_ino}).second) continue;
        ++Item.fFolderCount;
        Folder(path, link);
      } else {
        Item.fSize += st.st_size;
        ++Item.fFileCount;
      }
    }
    closedir(dir);
  }
};

TKivFolderSizeWorkItem::TKivFolderSizeWorkItem(std::string pRootPath, uint64_t pTag,
                                               Ref<ICancellationIndicator> pCancel, bool pRecursive,
                                               bool pFollowReparsePoints, int32_t pFactor)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fFactor(pFactor), fRootPath(std::move(pRootPath)),
      fRecursive(pRecursive), fFollowReparsePoints(pFollowReparsePoints) {}

void TKivFolderSizeWorkItem::DoWork() {
  struct stat st {};
  if (lstat(fRootPath.c_str(), &st) != 0) return;
  bool link = S_ISLNK(st.st_mode);
  struct stat target = st;
  if (link && stat(fRootPath.c_str(), &target) != 0) target = st;
  if (S_ISDIR(target.st_mode) || IsRootDirectory(fRootPath)) {
    fFolderCount = 1;
    if (!fRecursive) return;
    TScan scan{*this, {}};
    scan.Seen.insert({target.st_dev, target.st_ino});
    scan.Folder(fRootPath, link);
    return;
  }
  fSize = st.st_size;
  fFileCount = 1;
}

// ---- Existence --------------------------------------------------------------------------------------

TPathExistsWorkItem::TPathExistsWorkItem(std::string pPath, IPathExistsViewer* pViewer, uint64_t pTag,
                                         Ref<ICancellationIndicator> pCancel)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fPath(std::move(pPath)), fPathExistsViewer(pViewer) {}

TPathExistsWorkItem::TPathExistsWorkItem(Ref<IItemIdList> pItemIdList, IPathExistsViewer* pViewer, uint64_t pTag,
                                         Ref<ICancellationIndicator> pCancel)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fItemIdList(std::move(pItemIdList)), fPathExistsViewer(pViewer) {}

void TPathExistsWorkItem::DoWork() {
  fExists = false;
  if (!fPath.empty()) {
    fExists = ShellDirectoryExists(fPath) || TKivPathList::IsUncServer(fPath);
    return;
  }
  if (TItemIdListHelper::IsNullOrInvalid(fItemIdList)) return;
  fExists = fItemIdList->Reload();
}

void TPathExistsWorkItem::DoWorkDone() {
  if (WaitWhilePaused() && fPathExistsViewer) fPathExistsViewer->PathExistsChecked(*this);
}

// ---- Check boxes --------------------------------------------------------------------------------------

TCheckBoxWorkItem::TCheckBoxWorkItem(Ref<IItemIdList> pPIDL, const TKivSelectionList* pSelectionList,
                                     ICheckBoxViewer* pViewer, uint64_t pTag, Ref<ICancellationIndicator> pCancel)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fPIDL(std::move(pPIDL)), fSelectionList(pSelectionList),
      fCheckBoxViewer(pViewer) {}

void TCheckBoxWorkItem::DoWork() {
  if (!WaitWhilePaused()) return;
  try {
    fSelectionState = fSelectionList ? fSelectionList->IsPIDLSelected(fPIDL, fIsSubItemOf) : TKivSelectionState::ssDisabled;
  } catch (const std::exception&) {
    fSelectionState = TKivSelectionState::ssDisabled;
  }
}

void TCheckBoxWorkItem::DoWorkDone() {
  if (fCheckBoxViewer) fCheckBoxViewer->SetCheckBoxState(*this);
}

// ---- Resolution to an item-id list ------------------------------------------------------------------

TKivItemIdListWorkItem::TKivItemIdListWorkItem(std::string pPath, IItemIDListViewer* pViewer, uint64_t pTag,
                                               Ref<ICancellationIndicator> pCancel, TResolveItemIdListFlags pFlags)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fPath(std::move(pPath)), fItemIdListViewer(pViewer),
      fFlags(pFlags) {}

TKivItemIdListWorkItem::TKivItemIdListWorkItem(Ref<IItemIdList> pItemIdList, IItemIDListViewer* pViewer,
                                               uint64_t pTag, Ref<ICancellationIndicator> pCancel,
                                               TResolveItemIdListFlags pFlags)
    : TKivShellWorkItem(pTag, std::move(pCancel)), fItemIdList(std::move(pItemIdList)), fItemIdListViewer(pViewer),
      fFlags(pFlags) {}

void TKivItemIdListWorkItem::DoWork() {
  if (!WaitWhilePaused()) return;
  if (!fItemIdList)
    fItemIdList = TKivItemIdList::Parse(fPath);
  else if (TItemIdListHelper::IsSimple(fItemIdList))
    fItemIdList = TKivItemIdList::Parse(fItemIdList->DisplayPath());
  if (!fItemIdList->IsInvalid())
    TItemIdListHelper::PreWarmShellInfo(
        fItemIdList, {TShellColumns::ElementType(), TShellColumns::Size(), TShellColumns::FreeSize(), TShellColumns::Name()},
        3);
  if (fFlags.Contains(TResolveItemIdListFlag::CheckIfExists)) {
    std::string path = fItemIdList->Path();
    if (!path.empty() && IsFileSystemPath(fPath) && !ShellDirectoryExists(path)) fItemIdList = nullptr;
  }
}

void TKivItemIdListWorkItem::DoWorkDone() {
  if (WaitWhilePaused() && fItemIdListViewer) fItemIdListViewer->ItemIdListResolved(Ref<IItemIdListWorkItem>(this));
}

// ---- Background listing of a folder -----------------------------------------------------------

struct TShellFolderEnumeratorWorkItem::TState {
  TKivShellNotifierEventPIDL ChangeEvent;
  Ref<ICancellationIndicator> Cancel;
  std::unique_ptr<TCorvanel> Browser;
  TShellColumnIdArray PreWarmColumns;
};

TShellFolderEnumeratorWorkItem::TShellFolderEnumeratorWorkItem(TKivShellChangeNotifier& pNotifier,
                                                               const TCorvanel& pBrowser,
                                                               TShellColumnIdArray pPreWarmColumns)
    : TBasicWorkItem(pNotifier.GetCancellationIndicator()), fState(std::make_unique<TState>()) {
  fState->ChangeEvent = pNotifier.GetOnChangePIDL();
  fState->Cancel = pNotifier.GetCancellationIndicator();
  fState->Browser = std::make_unique<TCorvanel>(&pBrowser);
  fState->Browser->ShowErrorMessages = false;
  fState->PreWarmColumns = std::move(pPreWarmColumns);
  // The events are queued one by one; the end needs no main-thread step of its own.
  fFireOnWorkDoneSynchronized = false;
}

TShellFolderEnumeratorWorkItem::~TShellFolderEnumeratorWorkItem() = default;

Ref<IWorkItem> TShellFolderEnumeratorWorkItem::CreateAndQueue(TKivShellChangeNotifier& pNotifier,
                                                              const TCorvanel& pBrowser,
                                                              TShellColumnIdArray pPreWarmColumns) {
  Ref<IWorkItem> item(Make<TShellFolderEnumeratorWorkItem>(pNotifier, pBrowser, std::move(pPreWarmColumns)).Get());
  TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
  return item;
}

Ref<IWorkItem> TShellFolderEnumeratorWorkItem::CreateAndQueue(TKivShellChangeNotifier& pNotifier,
                                                              const Ref<IItemIdList>& pFolder,
                                                              TShellColumnIdArray pPreWarmColumns) {
  TCorvanel browser;
  browser.SetFolderIdList(pFolder);
  return CreateAndQueue(pNotifier, browser, std::move(pPreWarmColumns));
}

void TShellFolderEnumeratorWorkItem::QueueEvent(int pEvent, const Ref<IItemIdList>& pItem) {
  Ref<TShellFolderEnumeratorWorkItem> self(this);
  TMainThreadQueue::Queue([self, pEvent, pItem] {
    if (self->fState->Cancel && self->fState->Cancel->IsCancellationRequested()) return;
    if (self->fState->ChangeEvent)
      self->fState->ChangeEvent(self.Get(), static_cast<TNotificationEvent>(pEvent), pItem, nullptr);
  });
}

void TShellFolderEnumeratorWorkItem::DoWork() {
  using E = TNotificationEvent;
  TCorvanel& browser = *fState->Browser;
  Ref<IItemIdList> folder = browser.FolderIdList();
  bool network = folder && (folder->IsSpecialFolder(TKivShellFolder::SF_NETHOOD) ||
                            folder->IsSpecialFolder(TKivShellFolder::SF_NETWORK));
  auto stopped = [this] {
    while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return GetStatus() == TTaskStatus::Canceled || IsCancellationRequested();
  };
  int previous = -1;
  // A listing that walks (search results) ends when the item does.
  TShellListingStop stop(stopped);
  try {
    for (int pass = 1; pass <= 10; ++pass) {
      auto start = std::chrono::steady_clock::now();
      int found = 0;
      browser.SetFolderIdList(folder);
      while (browser.Next()) {
        if (stopped()) return;
        E event = network ? (browser.IsFolder() ? E::neFolderCreate : E::neFileCreate) : E::neAsyncResult;
        Ref<IItemIdList> item = browser.AbsoluteItemIdList();
        if (!fState->PreWarmColumns.empty())
          TItemIdListHelper::PreWarmShellInfo(item, fState->PreWarmColumns,
                                              static_cast<int32_t>(fState->PreWarmColumns.size()) - 1);
        QueueEvent(static_cast<int>(event), item);
        ++found;
      }
      auto took = std::chrono::steady_clock::now() - start;
      if (!network || took > std::chrono::milliseconds(1500)) break;
      if (found > 0 && found <= previous && pass >= 4) break;
      previous = found;
      if (pass == 10) break;
      // A network folder fills while it is looked at: look again a little later.
      for (int i = 0; i < 30 && !stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stopped()) return;
    }
  } catch (const std::exception& e) {
    TDebugLog::LogMessage(std::string("Background listing ended: ") + e.what());
  }
  if (!stopped()) QueueEvent(static_cast<int>(E::nePopulated), folder);
}

} // namespace kiv
