// The base of every root: path, title, delimiter, the state word, observers, cancellation and
// the dispose token; element lookup by path and the root-level column values. Descendants supply
// the tree (GetHierarchicalObject) and the scan.
#pragma once

#include "model/Kiv.Generics.DisposeToken.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "model/Vastmere.Interfaces.h"

#include <atomic>
#include <memory>
#include <string>

namespace kiv {

// "%xx" sequences of a URL path as the bytes they stand for; anything else as it is.
std::string PercentDecoded(std::string_view pText);

// Paths compared byte for byte: local roots of case-sensitive file systems.
class TExactPathComparer : public TInterfacedObject, public virtual IStringEqualityComparer {
public:
  static Ref<IStringEqualityComparer> Instance();
  bool Equals(std::string_view pLeft, std::string_view pRight) const override { return pLeft == pRight; }
  size_t GetHashCode(std::string_view pValue) const override;
};

class TBaseRoot : public TDisposableObject,
                  public virtual IHierarchicalRoot,
                  public virtual IDisposeTokenProvider,
                  public virtual IHasTitle,
                  public virtual IMetaDataSupplier,
                  public virtual IObservable<Ref<IHierarchicalObject>>,
                  public virtual ITerminatable,
                  public virtual ICancellationIndicator,
                  public virtual IStringEqualityComparer,
                  public virtual IRemoteStorageServiceProvider {
public:
  // A root whose path uses "/" (and no "\") takes "/" as its delimiter and compares paths exactly.
  explicit TBaseRoot(std::string pPath);
  ~TBaseRoot() override;

  // ---- IHierarchicalRoot
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // What every listing of the root shares to count a file with several hard links once; none
  // where the root does not.
  virtual std::shared_ptr<THardLinkCounts> SharedHardLinkCounts() { return nullptr; }
  // None when no source takes the path, and for a link that the flags do not follow.
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                    const Ref<IHierarchicalElement>& pStartElement) override;
  // None for an unknown path; never raises for one.
  Ref<IHierarchicalObject> FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                             THierarchicalObjectTypes pObjectTypes,
                                             const Ref<IHierarchicalElement>& pStartElement) override;
  std::string GetPath() override { return fPath; }
  Ref<IHierarchicalElement> GetHierarchicalObject() override = 0;
  TRootStates GetState() override { return WordToRootStates(fState.load(std::memory_order_acquire)); }
  // Takes the whole set, except that rsDisposed and rsTerminated stay once set: a caller that read
  // the word before they were added cannot take them away. ExcludeStates clears rsTerminated.
  void SetState(TRootStates pStates) override;
  // Adds pInclude and then removes pExclude in one interlocked step, so that bits other threads
  // change meanwhile stay as they set them (a SetState of a copy read before would undo them).
  void ChangeState(TRootStates pInclude, TRootStates pExclude);
  std::string GetRootClassName() override { return ClassName(); }
  void Scan() override = 0;
  std::string ToString() override { return fPath; }
  // Disposes the token, adds rsDisposed, drops rsAutomaticUpdates, empties the observers and
  // terminates.
  void Dispose() override;

  // Interlocked changes of the state word; true when it changed.
  bool IncludeStates(TRootStates pStates) { return InterlockedIncludeStates(fState, pStates); }
  bool ExcludeStates(TRootStates pStates) { return InterlockedExcludeStates(fState, pStates); }

  // The enumerator flags of the program's options, added to every enumerator a root creates;
  // none when the options are not set up.
  static THierarchicalEnumeratorFlags GlobalEnumeratorFlags();

  // Cancels the running work and adds rsTerminated.
  virtual void Terminate();
  virtual Ref<IStringEqualityComparer> GetPathComparer();
  virtual Ref<IMetaDataCache> GetMetaDataCache();
  virtual Ref<IMetaDataSupplier> GetMetaDataSupplier() { return fMetaDataSupplier; }
  virtual std::string GetDefaultTitle();
  std::string GetPathDelimiter() const { return std::string(1, fPathDelimiter.load(std::memory_order_relaxed)); }
  void SetPathDelimiter(char pDelimiter) { fPathDelimiter.store(pDelimiter, std::memory_order_relaxed); }
  TKivFileTime GetScanTimeStamp() const { return TKivFileTime(fScanTimeStamp.load(std::memory_order_relaxed)); }
  void SetScanTimeStamp(TKivFileTime pValue) { fScanTimeStamp.store(pValue.Date, std::memory_order_relaxed); }

  // ---- IHasTitle
  // Computed once (GetDefaultTitle) and kept.
  std::string GetTitle() override;
  std::string GetSubtitle() override { return {}; }
  // ---- IMetaDataSupplier: the descendant's supplier; Null without one.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
  // ---- IObservable
  void Attach(const Ref<IObserver<Ref<IHierarchicalObject>>>& pObserver) override { fObservers->Attach(pObserver); }
  void Detach(const Ref<IObserver<Ref<IHierarchicalObject>>>& pObserver) override { fObservers->Detach(pObserver); }
  void Notify(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override {
    fObservers->Notify(pItem, pOperation);
  }
  // Tells every observer each item in order; each observer gets the whole batch before the next
  // one does, one that takes batches in one call.
  virtual void NotifyBatch(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation);
  // ---- ITerminatable
  void Cancel() override { Terminate(); }
  // ---- ICancellationIndicator: true once disposed.
  bool IsCancellationRequested() override;
  // ---- IDisposeTokenProvider
  Ref<IDisposeToken> GetDisposeToken() override { return fDisposeToken; }
  Ref<IDisposeToken> GetRootDisposeToken() override { return fDisposeToken; }
  // ---- IRemoteStorageServiceProvider: the root enumerator's service, kept once found; none
  // (and a debug line) while the enumerator has none.
  Ref<IRemoteStorageService> GetRemoteStorageService() override;
  // ---- IStringEqualityComparer: the path comparer's answers.
  bool Equals(std::string_view pLeft, std::string_view pRight) const override;
  size_t GetHashCode(std::string_view pValue) const override;

protected:
  // Runs after SetState or ChangeState stored pNew over pOld (not after IncludeStates and
  // ExcludeStates); what descendants do when states come or go.
  virtual void StatesChanged(TRootStates pOld, TRootStates pNew) {
    (void)pOld;
    (void)pNew;
  }
  void SetMetaDataSupplier(Ref<IMetaDataSupplier> pSupplier) { fMetaDataSupplier = std::move(pSupplier); }
  void SetRootEnumerator(Ref<IHierarchicalEnumerator> pEnumerator) { fRootEnumerator = std::move(pEnumerator); }
  const Ref<IHierarchicalEnumerator>& GetRootEnumerator() const { return fRootEnumerator; }
  void SetOwner(IScanRoots* pOwner) { fOwner = pOwner; }
  IScanRoots* GetOwner() const { return fOwner; }
  void ClearTitle();
  void SetTitle(std::string pTitle);
  // " (Scan of <time or date>)" to append to a title; empty for a scan of the last three hours.
  std::string ScanDateText();
  // A fresh token for the next scan (the old one is cancelled).
  void ResetCancellationToken() { fCancellationToken.Reset(); }

private:
  CancellationToken fCancellationToken;
  Ref<IDisposeToken> fDisposeToken;
  std::string fPath;
  mutable TSlimReaderWriterLock fTitleLock;
  std::string fTitle;
  std::atomic<char> fPathDelimiter{'\\'};
  Ref<IMetaDataSupplier> fMetaDataSupplier;
  std::atomic<IRemoteStorageService*> fRemoteStorageService{nullptr}; // holds one reference
  TRootStateWord fState;
  std::atomic<uint64_t> fScanTimeStamp{0};
  Ref<TObservable<Ref<IHierarchicalObject>>> fObservers;
  IScanRoots* fOwner = nullptr; // the collection owns the root
  Ref<IHierarchicalEnumerator> fRootEnumerator;
};

// The interlocked change of a root that offers it; a read and a SetState otherwise.
void ChangeRootState(IHierarchicalRoot& pRoot, TRootStates pInclude, TRootStates pExclude);

} // namespace kiv
