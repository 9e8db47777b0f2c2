// The open roots of one window or one search: a path becomes a root (an open one that stands for
// it, or a new one of the class registered for its source), scans start from here, running scans
// are counted, and observers learn of every root that is added or removed. Also the path comparer
// of "/" and cloud roots.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// A root that keeps a plain link to its collection is told when the collection lets it go, so
// that the link never outlives the collection.
class IOwnedRoot : public virtual IInterface {
public:
  virtual void OwnerRemoved(IScanRoots* pOwner) = 0;
};

class TDSMCustomRoots : public TDisposableObject,
                        public virtual IScanRoots,
                        public virtual IRefreshable,
                        public virtual IObservable<Ref<IHierarchicalRoot>> {
public:
  // pMaxCount: most roots kept (at least 1).
  explicit TDSMCustomRoots(int32_t pMaxCount = INT32_MAX);
  ~TDSMCustomRoots() override;
  void AfterConstruction() noexcept override;

  // ---- IScanRoots
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override { return fList->GetEnumerator(); }
  void Remove(const Ref<IHierarchicalRoot>& pRoot) override;
  void Add(const Ref<IHierarchicalRoot>& pRoot) override;
  // An open root that stands for the path is the answer; else a new one (the oldest root goes
  // first when the limit is reached). "dsmxml:" paths always get a new root.
  Ref<IHierarchicalRoot> CreateRootIfNotExists(const std::string& pPath, bool pAddToList) override;
  Ref<IHierarchicalRoot> FindRootByPath(const std::string& pPath) override;
  int32_t Count() override { return fList->GetCount(); }
  Ref<IHierarchicalRoot> First() override;

  // ---- IObservable: told of every root added (tvoAdd) or removed (tvoRemove).
  void Attach(const Ref<IObserver<Ref<IHierarchicalRoot>>>& pObserver) override { Observers()->Attach(pObserver); }
  void Detach(const Ref<IObserver<Ref<IHierarchicalRoot>>>& pObserver) override { Observers()->Detach(pObserver); }
  void Notify(const Ref<IHierarchicalRoot>& pItem, TElementOperation pOperation) override {
    Observers()->Notify(pItem, pOperation);
  }
  // ---- IRefreshable: every root but the virtual one.
  void Refresh() override;
  // Terminates every root and removes them all.
  void Dispose() override;

  virtual bool GetGroupScans();
  // The virtual root that groups the scans; none while no class is registered for it.
  Ref<IVirtualRoot> VirtualRoot();
  // Applies a change of the grouping option to the roots.
  void GlobalOptionsChanged();

  // Through the enumerator factory and the root class registered for the source's protocol
  // prefix. ENotSupportedException "This path type is not supported: {0}".
  static Ref<IHierarchicalRoot> CreateRoot(const std::string& pPath, IScanRoots* pOwner);
  // Roots that are starting, scanning or comparing and not disposed; 0 for none.
  static int32_t ActiveScans(IScanRoots* pRoots);
  // Each path in double quotes followed by the separator.
  static std::string GetScannedPaths(IEnumerable<Ref<IHierarchicalRoot>>* pRoots, const std::string& pSeperator);
  // Finds or creates the root of the path and scans it; none when the path type is not
  // supported (the user is told) or the scan fails at its start. The drives folder scans every
  // mounted volume and gives none.
  static Ref<IHierarchicalRoot> Scan(const std::string& pPath, const Ref<IScanRoots>& pRoots,
                                     bool pRunInitializationAsync);
  static void ScanAllDrives(const Ref<IScanRoots>& pRoots, bool pRunInitializationAsync);
  // The roots of the path and of each folder above it, deepest first.
  static std::vector<Ref<IHierarchicalRoot>> GetRootsWithPath(IScanRoots* pRoots, const std::string& pPath);
  // Whether a path names the drives folder.
  static bool IsDrivesFolder(const std::string& pPath);

  // Seams over what lies above the model: the grouping option, the scan history that observes
  // every collection, and the mounted volumes that stand for the drives.
  static void SetGroupScansSource(std::function<bool()> pSource);
  static void SetHistoryObserverSource(std::function<Ref<IRootObserver>()> pSource);
  static void SetDrivesSource(std::function<std::vector<std::string>()> pSource);
  // Told the path of a root that a new root of the same target replaces (the remote services
  // of that target then sign in afresh).
  static void SetRootReplacedHandler(std::function<void(const std::string& pPath)> pHandler);

protected:
  // The class's own way of making a root; descendants may make others.
  virtual Ref<IHierarchicalRoot> MakeRoot(const std::string& pPath, IScanRoots* pOwner) { return CreateRoot(pPath, pOwner); }

private:
  Ref<IObservable<Ref<IHierarchicalRoot>>> Observers();
  void RemoveAll();
  void ApplyGroupScans(bool pGroup);

  Ref<IConcurrentList<Ref<IHierarchicalRoot>>> fList;
  int fGlobalOptionsChanged = 0;
  std::mutex fVirtualRootLock;
  Ref<IHierarchicalRoot> fVirtualRoot; // guarded by fVirtualRootLock
  int32_t fMaxCount;
};

// Paths of "/" and cloud roots: exact, case-sensitive.
class TUnixRootComparer {
public:
  TUnixRootComparer() = delete;
  static Ref<IStringEqualityComparer> Instance();
};

} // namespace kiv
