// Listing and creating snapshots on the global worker pool: a tool can take seconds, so the
// windows never ask a provider on the main thread. The done event comes on the main thread.
#pragma once

#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <string>

namespace kiv {

class IShadowCopyWorkItem : public virtual IWorkItem {
public:
  virtual std::string GetErrorMessage() = 0;
  virtual bool GetSuccess() = 0;
};

class IQueryShadowCopyWorkItem : public virtual IShadowCopyWorkItem {
public:
  virtual TShadowCopies GetResultList() = 0;
};

class TShadowCopyWorkItem : public TBasicWorkItem, public virtual IShadowCopyWorkItem {
public:
  TShadowCopyWorkItem(std::string pPath, TWorkDoneEvent pOnWorkDone, Ref<TCustomShadowCopyProvider> pProvider,
                      Ref<ICancellationIndicator> pCancellationToken = nullptr);

  // Makes an item of the class, queues it on the global pool and hands it out.
  template <class T>
  static Ref<IWorkItem> CreateAndQueue(std::string pPath, TWorkDoneEvent pOnWorkDone,
                                       Ref<TCustomShadowCopyProvider> pProvider,
                                       Ref<ICancellationIndicator> pCancellationToken = nullptr) {
    Ref<IWorkItem> item(Make<T>(std::move(pPath), std::move(pOnWorkDone), std::move(pProvider),
                                std::move(pCancellationToken)).Get());
    TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
    return item;
  }

  void DoWork() override;
  std::string GetErrorMessage() override;
  // False for a cancelled item, even when the work had succeeded.
  bool GetSuccess() override;

protected:
  // False with the reason in the error message when no provider serves the path.
  bool EnsureProvider(TShadowCopyInterface pInterface);

  std::string fPath;
  Ref<TCustomShadowCopyProvider> fShadowCopyProvider;
  std::atomic<bool> fSuccess{false};
  std::string fErrorMessage;
};

class TQueryShadowCopyWorkItem : public TShadowCopyWorkItem, public virtual IQueryShadowCopyWorkItem {
public:
  using TShadowCopyWorkItem::TShadowCopyWorkItem;
  void DoWork() override;
  TShadowCopies GetResultList() override { return fResultList; }

private:
  TShadowCopies fResultList;
};

class TCreateShadowCopyWorkItem : public TShadowCopyWorkItem {
public:
  using TShadowCopyWorkItem::TShadowCopyWorkItem;
  void DoWork() override;
};

} // namespace kiv
