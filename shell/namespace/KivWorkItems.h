// The small background jobs of the shell controls: a thumbnail, an icon index, the space of a drive, the size of a folder
// tree, whether an item still exists, the check-box state of an item and the resolution of a
// path to an item-id list. Each runs on a worker; its result reaches a viewer on the main thread.
#pragma once

#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivItemIdList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kiv {

class TKivSelectionList;
class TKivShellChangeNotifier;
class TCorvanel;
class TPathExistsWorkItem;
class TCheckBoxWorkItem;

class IItemIdListWorkItem : public virtual IWorkItem {
public:
  virtual std::string Path() = 0;
  virtual Ref<IItemIdList> ItemIdList() = 0;
};

// The viewers are the shell controls; the items hold them without a count and forget them when
// terminated.
class IThumbnailViewer : public virtual IInterface {
public:
  // The viewer owns the bitmap from now on.
  virtual void SetThumbnailBitmap(std::unique_ptr<TKivBitmap> pNewBitmap, int32_t pIndex, uint64_t pTag) = 0;
};
enum class TKivIconType : uint8_t { itNormal, itOverlay, itSelected };
using TKivIconTypes = TSet<TKivIconType>;
class IIconViewer : public virtual IInterface {
public:
  virtual void SetIconIndex(int32_t pIconIndex, TKivIconType pKind, uint64_t pTag) = 0;
};
class IVedoZaredViewer : public virtual IInterface {
public:
  virtual void SetVedoZared(const std::string& pPath, int64_t pTotalBytes, int64_t pFreeBytes) = 0;
};
class IPathExistsViewer : public virtual IInterface {
public:
  virtual void PathExistsChecked(TPathExistsWorkItem& pItem) = 0;
};
class IItemIDListViewer : public virtual IInterface {
public:
  virtual void ItemIdListResolved(const Ref<IItemIdListWorkItem>& pItem) = 0;
};
class ICheckBoxViewer : public virtual IInterface {
public:
  virtual void SetCheckBoxState(TCheckBoxWorkItem& pItem) = 0;
};

enum class TResolveItemIdListFlag : uint8_t { CheckIfExists };
using TResolveItemIdListFlags = TSet<TResolveItemIdListFlag>;

// The common steps: the caller's tag, waiting while paused, and the viewer forgotten on Terminate.
class TKivShellWorkItem : public TBasicWorkItem {
public:
  TKivShellWorkItem(uint64_t pTag, Ref<ICancellationIndicator> pCancel)
      : TBasicWorkItem(std::move(pCancel)), fTagValue(pTag) {}
  uint64_t Tag() const { return fTagValue; }

protected:
  // False when the item was cancelled.
  bool WaitWhilePaused();
  void Terminate() override;
  virtual void ForgetViewer() {}

private:
  uint64_t fTagValue;
};

// The cached thumbnail of an item (or its icon when asked), handed to the viewer; a cancelled
// item frees it.
class TThumbnailWorkItem : public TKivShellWorkItem {
public:
  TThumbnailWorkItem(Ref<IItemIdList> pAbsItemIdList, int32_t pWidth, int32_t pHeight, IThumbnailViewer* pViewer,
                     int32_t pIndex, uint64_t pTag, Ref<ICancellationIndicator> pCancel, bool pIconInstead,
                     uint32_t pBackgroundColor, bool pCachedOnly);
  void DoWork() override;
  // What DoWork found and no viewer took yet.
  const TKivBitmap* Bitmap() const { return fBitmap.get(); }

protected:
  void DoWorkDone() override;
  void ForgetViewer() override { fThumbnailViewer = nullptr; }

private:
  int32_t fWidth;
  int32_t fHeight;
  uint32_t fBackgroundColor;
  std::unique_ptr<TKivBitmap> fBitmap;
  Ref<IItemIdList> fAbsoluteItemIdList;
  IThumbnailViewer* fThumbnailViewer;
  int32_t fIndex;
  bool fIconInstead;
  bool fCachedOnly;
};

// The icon indices of an item (normal, selected, overlay as asked), reported in that order; with
// an item-id list viewer the resolved item is handed on first.
class TIconWorkItem : public TKivShellWorkItem {
public:
  TIconWorkItem(std::string pPath, TKivIconTypes pIconType, IIconViewer* pViewer, uint64_t pTag,
                Ref<ICancellationIndicator> pCancel, IItemIDListViewer* pItemIdListViewer = nullptr);
  TIconWorkItem(Ref<IItemIdList> pAbsoluteItemIdList, TKivIconTypes pIconType, IIconViewer* pViewer, uint64_t pTag,
                Ref<ICancellationIndicator> pCancel, IItemIDListViewer* pItemIdListViewer = nullptr);
  void DoWork() override;
  int32_t NormalIconIndex() const { return fNormalIconIndex; }
  int32_t SelectedIconIndex() const { return fSelectedIconIndex; }
  int32_t OverlayIconIndex() const { return fOverlayIconIndex; }

protected:
  void DoWorkDone() override;
  void ForgetViewer() override {
    fIconViewer = nullptr;
    fItemIdListViewer = nullptr;
  }

private:
  int32_t fNormalIconIndex = -1;
  int32_t fSelectedIconIndex = -1;
  int32_t fOverlayIconIndex = 0;
  IIconViewer* fIconViewer;
  IItemIDListViewer* fItemIdListViewer;
  TKivIconTypes fIconType;
  Ref<IItemIdList> fAbsoluteItemIdList;
  std::string fPath;
};

class TCalculateSpaceWorkItem : public TKivShellWorkItem {
public:
  TCalculateSpaceWorkItem(std::string pPath, IVedoZaredViewer* pViewer, uint64_t pTag,
                          Ref<ICancellationIndicator> pCancel, Ref<IItemIdList> pItemIdList = nullptr);
  void DoWork() override;
  int64_t TotalSpace() const { return fTotalSpace; }
  int64_t FreeSpace() const { return fFreeSpace; }

protected:
  void DoWorkDone() override;
  void ForgetViewer() override { fVedoZaredViewer = nullptr; }

private:
  Ref<IItemIdList> fItemIdList;
  std::string fPath;
  int64_t fTotalSpace = -1;
  int64_t fFreeSpace = -1;
  IVedoZaredViewer* fVedoZaredViewer;
};

// The size, files and folders of a tree (the root folder counts as one). Links are entered only
// with pFollowReparsePoints or below a linked folder, never into the tree itself, and no folder
// is counted twice. The consumer applies the factor.
class TKivFolderSizeWorkItem : public TKivShellWorkItem {
public:
  TKivFolderSizeWorkItem(std::string pRootPath, uint64_t pTag, Ref<ICancellationIndicator> pCancel, bool pRecursive,
                         bool pFollowReparsePoints, int32_t pFactor);
  void DoWork() override;
  int32_t Factor() const { return fFactor; }
  const std::string& Path() const { return fRootPath; }
  int64_t Size() const { return fSize; }
  int32_t FileCount() const { return fFileCount; }
  int32_t FolderCount() const { return fFolderCount; }

private:
  struct TScan;
  int32_t fFactor;
  std::string fRootPath;
  int64_t fSize = 0;
  int32_t fFileCount = 0;
  int32_t fFolderCount = 0;
  bool fRecursive;
  bool fFollowReparsePoints;
};

class TPathExistsWorkItem : public TKivShellWorkItem {
public:
  TPathExistsWorkItem(std::string pPath, IPathExistsViewer* pViewer, uint64_t pTag, Ref<ICancellationIndicator> pCancel);
  TPathExistsWorkItem(Ref<IItemIdList> pItemIdList, IPathExistsViewer* pViewer, uint64_t pTag,
                      Ref<ICancellationIndicator> pCancel);
  void DoWork() override;
  const std::string& Path() const { return fPath; }
  Ref<IItemIdList> ItemIdList() const { return fItemIdList; }
  bool Exists() const { return fExists; }

protected:
  void DoWorkDone() override;
  void ForgetViewer() override { fPathExistsViewer = nullptr; }

private:
  std::string fPath;
  Ref<IItemIdList> fItemIdList;
  bool fExists = false;
  IPathExistsViewer* fPathExistsViewer;
};

class TCheckBoxWorkItem : public TKivShellWorkItem {
public:
  TCheckBoxWorkItem(Ref<IItemIdList> pPIDL, const TKivSelectionList* pSelectionList, ICheckBoxViewer* pViewer,
                    uint64_t pTag, Ref<ICancellationIndicator> pCancel);
  void DoWork() override;
  TKivSelectionState CheckState() const { return fSelectionState; }
  bool IsSubItemOf() const { return fIsSubItemOf; }
  Ref<IItemIdList> ItemIdList() const { return fPIDL; }

protected:
  void DoWorkDone() override;
  void ForgetViewer() override { fCheckBoxViewer = nullptr; }

private:
  Ref<IItemIdList> fPIDL;
  bool fIsSubItemOf = false;
  TKivSelectionState fSelectionState = TKivSelectionState::ssDisabled;
  const TKivSelectionList* fSelectionList;
  ICheckBoxViewer* fCheckBoxViewer;
};

class TKivItemIdListWorkItem : public TKivShellWorkItem, public virtual IItemIdListWorkItem {
public:
  TKivItemIdListWorkItem(std::string pPath, IItemIDListViewer* pViewer, uint64_t pTag,
                         Ref<ICancellationIndicator> pCancel, TResolveItemIdListFlags pFlags = {});
  TKivItemIdListWorkItem(Ref<IItemIdList> pItemIdList, IItemIDListViewer* pViewer, uint64_t pTag,
                         Ref<ICancellationIndicator> pCancel, TResolveItemIdListFlags pFlags = {});
  void DoWork() override;
  std::string Path() override { return fPath; }
  Ref<IItemIdList> ItemIdList() override { return fItemIdList; }
  TResolveItemIdListFlags Flags() const { return fFlags; }

protected:
  void DoWorkDone() override;
  void ForgetViewer() override { fItemIdListViewer = nullptr; }

private:
  std::string fPath;
  Ref<IItemIdList> fItemIdList;
  IItemIDListViewer* fItemIdListViewer;
  TResolveItemIdListFlags fFlags;
};

// The background listing of a slow folder: its items arrive as "asynchronous result" events
// (created files and folders in the network folders, which are polled while they fill) and the
// end as one "populated" event, all through the notifier's item-id list handler on the main
// thread. The notifier's end cancels it.
class TShellFolderEnumeratorWorkItem : public TBasicWorkItem {
public:
  TShellFolderEnumeratorWorkItem(TKivShellChangeNotifier& pNotifier, const TCorvanel& pBrowser,
                                 TShellColumnIdArray pPreWarmColumns);
  ~TShellFolderEnumeratorWorkItem() override;
  static Ref<IWorkItem> CreateAndQueue(TKivShellChangeNotifier& pNotifier, const TCorvanel& pBrowser,
                                       TShellColumnIdArray pPreWarmColumns = {});
  static Ref<IWorkItem> CreateAndQueue(TKivShellChangeNotifier& pNotifier, const Ref<IItemIdList>& pFolder,
                                       TShellColumnIdArray pPreWarmColumns = {});
  void DoWork() override;

private:
  struct TState;
  void QueueEvent(int pEvent, const Ref<IItemIdList>& pItem);
  std::unique_ptr<TState> fState;
};

} // namespace kiv
