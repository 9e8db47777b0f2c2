// The scan root of one target: its root folder, its enumerator, the engine of the running scan,
// the filter and counters the scan jobs ask, the error list, the top list and the statistics
// switches; the scan from its start to its end, termination and pause.
#pragma once

#include "model/Kiv.AssocSizeArray.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.CompareData.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/concurrency/Kiv.Generics.Observer.Unsafe.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "lib/concurrency/ThreadPool.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.ScanEngine.h"
#include "scan/enumerators/Kiv.Enumerators.HardLinks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

// The options a scan reads at its start. FromOptions takes what the product options hold and
// keeps these defaults for the rest.
struct TScanSettings {
  int32_t MaximumThreads = DefaultMaximumThreads(GetProcessorCount());
  bool GroupUsers = false;
  bool GroupExtensions = true;
  bool FileAgeStatistics = true;
  TDateType FileAgesDateType = TDateType::dtLastChange;
  Ref<IFileAges> FileAges;
  int32_t NumberOfTopFiles = 100;
  bool UseSizeOnStorageforCompare = false;
  int32_t LongPathLength = 260;
  TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
  bool FolderDateBasedOnFilesOnly = false;
  // A file with several hard links counts once, at one of its names (unless its links share it).
  bool CountHardLinksOnce = true;
  THierarchicalEnumeratorFlags EnumeratorFlags{THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS};
  // The global filter; none keeps every entry.
  Ref<IExpression> Filter;
  bool NoGUI = false;
  bool ShowErrors = false;
  // A GUI scan follows the changes on disk from its start.
  bool DefaultValueAutomaticUpdates = false;

  // 2 below 3 processors, else the processors up to 24.
  static int32_t DefaultMaximumThreads(int32_t pProcessors);
  static TScanSettings FromOptions();
};

// What a finished or failed scan shows the user; the user interface registers its form in the
// dependency container, and without one nothing is shown.
class IScanReport : public virtual IInterface {
public:
  // The start failed with this error text for the path.
  virtual void ShowStartError(const std::string& pError, const std::string& pPath) = 0;
  virtual void ShowErrors(const Ref<IScanErrorProvider>& pErrors) = 0;
  // A notification that is shown only while the program is in the background.
  virtual void ShowNotification(const std::string& pTitle, const std::string& pText) = 0;
};

// The steps run after a finished full scan (history, exports, mail ...), registered by their
// owners. In no-GUI runs the statistics a scan collects are those the steps ask for.
class TPostScanActions {
public:
  using TAction = std::function<void(const Ref<IHierarchicalRoot>& pRoot)>;
  // The id to unregister with.
  static int32_t Register(TAction pAction, TPostScanInformations pNeeds = {});
  static void Unregister(int32_t pId);
  static TPostScanInformations NeededInformation();
  // Each step once; one that raises is logged and the others still run.
  static void Run(const Ref<IHierarchicalRoot>& pRoot);
};

// The owner of a scanned item on a local path, as the file system tells it now; for an item
// found outside the scanned tree (a search's hit) every column of the file itself.
class TScanRootOwnerSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
};

class TCustomRoot : public TBaseRoot,
                    public virtual IVastmereRoot,
                    public virtual IScanConfiguration,
                    public virtual IScanErrorProvider,
                    public virtual ISizeArrayKeysProvider,
                    public virtual IPathChangeObserver,
                    public virtual IRefreshable,
                    public virtual IOwnedRoot,
                    public virtual IPausable,
                    public virtual ICompareDataProvider,
                    public virtual IObserver<Ref<IHierarchicalObject>>,
                    public virtual IExcludable<IHierarchicalObject>,
                    public virtual IRenamable,
                    public virtual IViewTypeSetter,
                    public virtual IHasParent<Ref<IHierarchicalRoot>> {
public:
  TCustomRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  ~TCustomRoot() override;

  using TSettingsProvider = std::function<TScanSettings()>;
  // Nil: TScanSettings::FromOptions.
  static void SetSettingsProvider(TSettingsProvider pProvider);
  // What a scan started now would read.
  static TScanSettings SettingsNow();

  // ---- IHierarchicalRoot
  Ref<IHierarchicalElement> GetHierarchicalObject() override;
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                    const Ref<IHierarchicalElement>& pStartElement) override;
  void Scan() override;
  void Dispose() override;
  void Terminate() override;
  // What observers see: while a scan runs, changes below the root folder are held back; a
  // removed element leaves the error list and the top list.
  void Notify(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override;
  // Additions pass as they are (Notify holds nothing back for them); any other operation goes
  // through Notify item by item.
  void NotifyBatch(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) override;

  // ---- Changes on disk
  // Finds the node of the path and refreshes, removes or (not found) refreshes the folder above
  // it; from the main thread the work moves to the global pool. EArgumentException for an
  // empty path.
  void RefreshPath(const std::string& pPath, TElementOperation pOperation, THierarchicalObjectType pType);
  void HandleChangeNotifierMessage(TNotificationEvent pEvent, const std::string& pPath, const std::string& pNewPath);
  Ref<IHierarchicalObject> RenamedNode(const Ref<IHierarchicalElement>& pFound, const std::string& pNewName,
                                       const TDiskIdentity& pNow, bool& pTold);
  // ---- IPathChangeObserver
  void PathChanged(uint8_t pEvent, const std::string& pPath, const std::string& pSecondPath) override {
    HandleChangeNotifierMessage(static_cast<TNotificationEvent>(pEvent), pPath, pSecondPath);
  }
  // The delay before a created file is looked at, 50 ms (tests shorten it).
  static void SetFileCreateDelay(int32_t pMilliseconds);
  // ---- IOwnedRoot
  void OwnerRemoved(IScanRoots* pOwner) override {
    if (GetOwner() == pOwner) SetOwner(nullptr);
  }
  // ---- IRefreshable: a new full scan.
  void Refresh() override { RefreshElement(nullptr, true); }

  // ---- IExcludable: the object leaves the tree (its totals with it) and later scans and
  // refreshes of this root leave it out; with pAlsoGlobally every later scan does.
  void Exclude(const Ref<IHierarchicalObject>& pFolder, bool pAlsoGlobally) override;
  // ---- IRenamable: the title the user gives ("%ROOTPATH%" stands for the path; environment
  // variables are expanded); change notifications no longer reset it.
  bool CanRename() override { return true; }
  bool Rename(const std::string& pNewName) override;

  // ---- IVastmereRoot
  void RefreshElement(const Ref<IHierarchicalElement>& pElement, bool pFull) override;
  // pFlags: the TScanCompareType in its low byte; pDate: a local date and time.
  void CompareWithPath(const std::string& pPath, uint32_t pFlags, double pDate) override;
  void CompareWithRoot(const Ref<IInterface>& pOther, uint32_t pFlags, double pDate) override;
  // An attribute of a saved root, as the saved-scan reader finds it; unknown names are ignored.
  void SetAttributeValue(const std::string& pName, const TVariant& pValue) override;
  // The root that groups this one, else the root itself.
  Ref<IVastmereRoot> GetTopRoot() override;
  // ---- IHasParent: the root of the root folder's parent (the root that groups this one); none
  // for a root of its own.
  Ref<IHierarchicalRoot> GetParent() override;
  bool DoUsersStatistics() override;
  bool DoExtensionsStatistics() override { return fDoExtensionsStatistics.load(std::memory_order_relaxed); }
  TDateType GetFileAgesDateType() override { return fFileAgesDateType.load(std::memory_order_relaxed); }
  // The scan keeps a node of every file it counts (a run without a window whose exports write
  // every file): they write what the scan saw instead of listing each folder again.
  bool KeepsFileNodes() const noexcept { return fKeepFileNodes.load(std::memory_order_relaxed); }
  // Which name of a file with several hard links counts it, while this root counts such a file
  // once; none otherwise. A reader of a saved scan settles it before it adds the first file.
  THardLinkCounts* HardLinkCounts() const noexcept { return fHardLinks->Enabled() ? fHardLinks.get() : nullptr; }
  std::shared_ptr<THardLinkCounts> SharedHardLinkCounts() override { return fHardLinks; }
  Ref<IFileAges> GetFileAges() override;
  void AddScanJob(const Ref<IHierarchicalElement>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator) override;

  // ---- IScanConfiguration
  bool IncludeObject(const Ref<IHierarchicalBase>& pItem) override;
  bool AcceptFile(const Ref<IHierarchicalBase>& pItem, const Ref<ISizeData>& pSizeData, bool pCount) override;
  bool AcceptFileValues(const Ref<IHierarchicalBase>& pItem, const Ref<IViewTypeSetter>& pValues, bool pCount) override;
  // Files a scan job offered without counting them, counted in one step: the count every job
  // shares is then not touched for each file.
  void AddFilesFound(int64_t pCount);
  Ref<ITopSizeList> GetTopSizeList() override;
  void HandleError(const Ref<IHierarchicalObject>& pItem) override;
  // The files a saved scan keeps outside its tree; none for a scan's own root.
  void SetSavedFiles(Ref<ISavedFiles> pFiles);
  Ref<ISavedFiles> GetSavedFiles();

  // ---- IScanErrorProvider: a snapshot of the objects with scan errors.
  Ref<IEnumerable<Ref<IHierarchicalObject>>> GetErrors() override;
  std::vector<Ref<IHierarchicalObject>> ErrorObjects();
  // ---- ISizeArrayKeysProvider
  Ref<TSizeArrayKeys> GetSizeArrayKeys() override { return fSizeArrayKeys; }
  // ---- IPausable
  bool GetPaused() override;
  void SetPaused(bool pValue) override;

  // ---- Values: the root columns this root answers itself (files seen, progress, errors,
  // excluded objects, file-age date type, state, description, filter) and the volume facts of
  // the scanned path.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  std::string GetDefaultTitle() override;
  // ---- IViewTypeSetter: what is not a field of the root stays in the root's own cache, which
  // outlives the root folder (a saved root's volume facts, its file system).
  void SetValue(const TMetaData& pColumn, const TVariant& pValue) override;
  Ref<IMetaDataCache> GetMetaDataCache() override;
  // Per cent times 10000; -1 when no scan runs.
  virtual int32_t GetProgress();
  int32_t FinishedTopFolders();
  // A state without rsCompared ends any comparison.
  void SetState(TRootStates pStates) override;

  // ---- ICompareDataProvider
  TCompareData GetCompareData() override;
  // Found by path in the compared scan, where a placeholder is made for an element that has none;
  // kept per element until the comparison or the scan ends.
  Ref<IHierarchicalElement> GetComparedElement(const Ref<IHierarchicalElement>& pElement) override;
  // ---- IObserver: the compared root's notifications.
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override;
  void UpdateElement(const Ref<IHierarchicalElement>& pElement, TElementOperation pOperation);

  // The file count of the newest recorded scan of a root (the scan history installs it); false
  // when there is none.
  using TLastScanFilesLookup = std::function<bool(const Ref<IHierarchicalRoot>& pRoot, int64_t& pFiles)>;
  static void SetLastScanFilesLookup(TLastScanFilesLookup pLookup);

  // The end of an engine's jobs, on the pool thread that finished the last one.
  void ScanJobsFinished(bool pTerminated);
  void FinishLastScannedFolder();
  virtual void ScanFinished();

  int64_t GetTotalFilesFound() const { return fTotalFilesFound.load(std::memory_order_relaxed); }
  int64_t GetExcludedObjects() const { return fExcludedObjects.load(std::memory_order_relaxed); }
  int64_t GetLastScanNumberOfFiles() const { return fLastScanNumberOfFiles.load(std::memory_order_relaxed); }
  int32_t GetNumFolders() const { return fNumFolders.load(std::memory_order_relaxed); }
  const std::string& GetPathWithWildcards() const { return fPathWithWildcards; }
  Ref<IScanEngine> GetScanEngine();
  // The thread budget of the next engine: MaximumThreads - active scans of the collection + 1.
  int32_t ThreadBudget(int32_t pMaximumThreads);
  static int32_t ActiveScans(IScanRoots* pOwner);
  // What a scan started now collects beside its totals: everything with a window, without one
  // only what the run's post-scan steps and actions ask for.
  static TPostScanInformations InformationToCollect();

protected:
  virtual void InitProgressMax();
  // The node a new root folder is; the folder states and the name are set by the caller.
  virtual Ref<IFolderData> CreateRootFolder();
  void StoreLastScannedFolder(Ref<IFolderData> pFolder);
  void SetTopSizeList(Ref<ITopSizeList> pList);
  // The root folder when there is one; none is made.
  Ref<IFolderData> ExistingRootFolder();
  // Adding rsDisposed terminates the scan.
  void StatesChanged(TRootStates pOld, TRootStates pNew) override;
  const TScanSettings& Settings() const { return fSettings; }
  // Which statistics the root collects and the file-age intervals, as the options hold them now.
  void ReadStatisticsOptions();

private:
  // A folder's refresh: pRecursive rescans its branch, else one level is read again and only the
  // differences are applied.
  void RefreshFolder(const Ref<IFolderData>& pFolder, bool pRecursive);
  void RefreshFolderLevel(const Ref<IFolderData>& pFolder);
  void RefreshFolderLevelOnce(const Ref<IFolderData>& pFolder);
  // The blocks a folder of a local file-system scan takes itself, read from the disk again;
  // false where they cannot be read.
  bool ReadOwnAllocated(const Ref<IFolderData>& pFolder, int64_t& pBytes);
  // At the end of a scan: the bytes of each file with several hard links move to the name whose
  // path sorts first, in the totals of its folder and their ancestors and in file nodes made.
  void SettleHardLinks();
  // The one-level refreshes asked for while their folders were being scanned; they run once the
  // scan jobs have finished.
  void RunDeferredRefreshes();
  void RemoveError(const Ref<IHierarchicalObject>& pItem);
  Ref<IFolderData> RootFolder();
  void ResetRootFolder();
  void TakeImportedValues(const Ref<IFolderData>& pFolder);
  void StoreScanEngine(Ref<IScanEngine> pEngine);
  Ref<IFolderData> LastScannedFolder();
  bool FilterActive();
  void CountFinishedTopFolders();
  Ref<IHierarchicalElement> FindComparedElement(const Ref<IHierarchicalElement>& pElement, const TCompareData& pData);
  void SetupComparison(const Ref<IHierarchicalRoot>& pRoot, TScanCompareType pCompareType, TKivFileTime pDate);
  // Resets the record and drops the counterparts.
  void EndComparison();
  void ClearCompareDictionary();
  void CreateDummyComparison();
  void MakePreviousState();
  // A file read into this root gives the last change of its files: their ages are counted by it.
  void CollectLastChangeAges();
  void FinishImport();
  // Statfs of the scanned path; 0 for what the path does not tell.
  int64_t VolumeValue(const TShellColumnId& pColumn);

  mutable std::recursive_mutex fSynchronizer; // root folder, enumerator installation, filter
  Ref<IExpression> fExpression;               // guarded by fSynchronizer; replaced, never changed in place
  // What the scan threads match against, read without the lock: the expressions published
  // stay alive with the root, so a reader never holds one that went. Read for every file: the
  // fields the scan writes lie on other cache lines.
  alignas(64) std::atomic<IExpression*> fMatching{nullptr};
  std::atomic<bool> fFilterActive{false};
  std::vector<Ref<IExpression>> fPublishedExpressions; // guarded by fSynchronizer
  std::atomic<bool> fRenamed{false};
  // Makes fExpression the one the scan threads match against; under fSynchronizer.
  void PublishExpression();
  Ref<IScanEngine> fScanEngine;               // guarded by fEngineLock
  Ref<IFolderData> fLastScannedFolder;        // guarded by fEngineLock
  alignas(64) std::mutex fEngineLock;
  // The scan engine's finish callback runs on a pool thread and may meet the root's last release on
  // another: it reaches the root only through this link, which the root's end severs.
  Ref<TWeakLink> fFinishLink = Make<TWeakLink>(&this->fRefCount);
  std::atomic<int32_t> fNumFolders{0};
  std::atomic<int64_t> fLastScanNumberOfFiles{INT64_MIN};
  std::atomic<int64_t> fTotalFilesFound{0};
  std::atomic<int64_t> fExcludedObjects{0};
  std::mutex fErrorsLock;
  std::vector<Ref<IHierarchicalObject>> fErrors;
  std::mutex fDeferredLock;
  // Refreshes asked of folders being scanned, run when the scan ends; Recursive scans the branch
  // again rather than reading its level.
  struct TDeferredRefresh {
    Ref<IFolderData> Folder;
    bool Recursive = false;
  };
  std::vector<TDeferredRefresh> fDeferredRefreshes; // guarded by fDeferredLock
  Ref<IFolderData> fFolderData;               // guarded by fSynchronizer
  // fFolderData's object, for telling notifications of the root folder without the lock; never
  // dereferenced.
  std::atomic<IHierarchicalObject*> fFolderObject{nullptr};
  void StoreFolderData(Ref<IFolderData> pFolder); // under fSynchronizer
  std::atomic<bool> fDoUsersStatistics{false};
  std::atomic<bool> fKeepFileNodes{false};
  // Shared with every enumerator of the root; enabled at each scan start as the settings say.
  const std::shared_ptr<THardLinkCounts> fHardLinks = std::make_shared<THardLinkCounts>();
  std::atomic<bool> fDoExtensionsStatistics{false};
  std::atomic<TDateType> fFileAgesDateType{TDateType::dtNone};
  Ref<IFileAges> fFileAges;                   // guarded by fFileAgesLock: read by every new folder
  alignas(64) mutable TSlimReaderWriterLock fFileAgesLock;
  void StoreFileAges(Ref<IFileAges> pAges);
  // The root enumerator's protocol prefix and path delimiter, asked once: the enumerator, once
  // there, stays, and every new folder's path asks for the delimiter.
  std::atomic<bool> fEnumeratorTextsKnown{false};
  std::string fProtocolPrefixText, fPathDelimiterText; // written once, before fEnumeratorTextsKnown
  Ref<ITopSizeList> fTopSizeList;             // guarded by fSynchronizer
  Ref<ISavedFiles> fSavedFiles;               // guarded by fSynchronizer
  std::atomic<bool> fHasSavedFiles{false};
  Ref<TSizeArrayKeys> fSizeArrayKeys = Make<TSizeArrayKeys>();
  TScanSettings fSettings;                    // taken at each start
  std::string fPathWithWildcards;             // the whole target text when it has a wildcard part
  std::mutex fCompareLock;                    // guards the two below; never held while calling out
  TCompareData fCompareData;
  using TCompareDictionary =
      std::unordered_map<IHierarchicalElement*, std::pair<Ref<IHierarchicalElement>, Ref<IHierarchicalElement>>>;
  std::unique_ptr<TCompareDictionary> fCompareDictionary;
  std::atomic<int32_t> fLastFinishedFolders{0};
  // Set while the end of the scan's jobs runs ScanFinished, which then leaves the token alone.
  std::atomic<bool> fTokenResetAtEnd{false};
  Ref<TUpdateAggregator> fFinishedSubFolderUpdateAggregator; // guarded by fSynchronizer
  Ref<TMetaDataCache> fRootValues;            // guarded by fSynchronizer; made on first use
  std::string fGivenTitle;                    // guarded by fSynchronizer; set through vt_Title
};

} // namespace kiv
