// Named exclusive resources (an output file, an export medium) and a runner that executes a
// procedure only while it holds up to two of them, so that two exports that write the same file or
// drive the same medium run one after the other.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <string>

namespace kiv {

class IExclusiveResource : public virtual IInterface {
public:
  virtual std::string GetID() = 0;
};

class IExclusiveResources : public virtual IInterface {
public:
  // An empty ID is always free and never recorded; IDs compare exactly.
  virtual bool TryReserve(const std::string& pID) = 0;
  virtual void Release(const std::string& pID) = 0;
  // None when the ID is taken; the reservation lasts as long as the holder.
  virtual Ref<IExclusiveResource> Acquire(const std::string& pID) = 0;
};

class TExclusiveResource : public TInterfacedObject, public virtual IExclusiveResource {
public:
  TExclusiveResource(std::string pID, Ref<IExclusiveResources> pOwner);
  ~TExclusiveResource() override;
  std::string GetID() override { return fID; }

private:
  std::string fID;
  Ref<IExclusiveResources> fOwner;
};

// The state is process-wide: every instance works on the one list.
class TExclusiveResources : public TInterfacedObject, public virtual IExclusiveResources {
public:
  static Ref<IExclusiveResources> Instance();

  bool TryReserve(const std::string& pID) override;
  void Release(const std::string& pID) override;
  Ref<IExclusiveResource> Acquire(const std::string& pID) override;
};

class TWithResource {
public:
  TWithResource() = delete;

  class TWithResourceWorkItem : public TBasicWorkItem {
  public:
    TWithResourceWorkItem(TProc pProcedure, std::string pResourceID1, std::string pResourceID2, bool pExecuteAsync,
                          Ref<IInterface> pRef);
    // Waits until both resources are held (polling, holding nothing while it sleeps), then runs
    // the procedure: on this thread when asynchronous, else on the main thread. A cancel while
    // waiting ends the item without running it.
    void DoWork() override;

  private:
    TProc fProcedure;
    std::string fResourceID1;
    std::string fResourceID2;
    bool fExecuteAsync;
    Ref<IInterface> fRef;
  };

  // Delays the closing of the program until it has run.
  class TWithResourceWorkItemNonInteruptable : public TWithResourceWorkItem, public virtual INonInterruptable {
  public:
    using TWithResourceWorkItem::TWithResourceWorkItem;
  };

  // With pWaitAsync the item is queued on the global worker pool and the call returns at once;
  // otherwise the waiting and the procedure run on the calling thread, and an exception of the
  // procedure reaches the caller.
  static void Execute(TProc pProcedure, const std::string& pResourceID1, const std::string& pResourceID2,
                      bool pExecuteAsync, bool pUseNonInteruptable, Ref<IInterface> pRef, bool pWaitAsync);
  static void Execute(TProc pProcedure, const std::string& pResourceID, bool pExecuteAsync, bool pUseNonInteruptable,
                      Ref<IInterface> pRef);

  // How long a waiting item sleeps after a taken resource, and between status checks while paused.
  static constexpr int RetryIntervalMs = 2000;
  static constexpr int PausedIntervalMs = 100;
};

} // namespace kiv
