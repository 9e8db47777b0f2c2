// The process's one scan-history service: the history list of every root, the one lock around
// every access to the history database, the recording of finished scans on the worker pool, the
// preparation of the database (with the one-time conversion of an older XML history), the views'
// change notification, and the import and export of history files.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "history/Vastmere.History.h"

#include <functional>
#include <atomic>
#include <mutex>
#include <string>

namespace kiv {

class TPatternList;

// What a compared root tells the history about the earlier scan it is compared with.
class IHistoryComparisonSource : public virtual IInterface {
public:
  virtual TKivFileTime GetComparedScanDate() = 0;
  // The element where the comparison starts; its totals are recorded.
  virtual Ref<IMetaDataFormatter> GetCompareStartNode() = 0;
};

// The history lists by root. Roots with the same path (and, unless the filter is ignored, the
// same scan filter) share one list; a lookup of a new root creates its list but reports it as
// not found.
class TRootHistoryDictionary : public TConcurrentDictionary<Ref<IHierarchicalRoot>, Ref<IHistoryDataList>> {
public:
  explicit TRootHistoryDictionary(Ref<THistoryDocumentLink> pOwner);

  bool TryGetValue(const Ref<IHierarchicalRoot>& pKey, Ref<IHistoryDataList>& pValue) override;

  static Ref<IEqualityComparer<Ref<IHierarchicalRoot>>> GetComparer();

private:
  Ref<THistoryDocumentLink> fOwner;
};

// What one recorded scan hands to the history database.
struct THistoryScanRecord {
  std::string RootPath;
  Ref<IHistoryData> Data;
  // 0: filed without the scan filter; -1: filter kept, count unknown.
  int32_t ExcludedObjects = 0;
};

class THistoryDocument : public TDisposableObject,
                         public virtual IRootObserver,
                         public virtual IHistoryElementIndexObservable,
                         public virtual IHistoryDocument {
public:
  // Recorded scans go to pWorkerPool, by default the global pool.
  explicit THistoryDocument(Ref<IWorkerThreadPool> pWorkerPool = nullptr);

  // IReadWriteSync: one re-entrant lock for readers and writers alike.
  void BeginRead() override;
  void EndRead() override;
  bool BeginWrite() override;
  void EndWrite() override;

  void DeleteHistoryPoint(const Ref<IHistoryData>& pPoint, const Ref<IHierarchicalRoot>& pRoot) override;
  Ref<IHistoryData> GetHistoryData(int32_t pIndex, const Ref<IHierarchicalRoot>& pRoot) override;
  int32_t GetHistoryCount(const Ref<IHierarchicalRoot>& pRoot) override;
  void WriteToHistory(const Ref<IHierarchicalRoot>& pRoot, const Ref<IMetaDataFormatter>& pSizeSource) override;
  void WriteToHistory(const Ref<IHierarchicalRoot>& pRoot, const Ref<IMetaDataFormatter>& pSizeSource,
                      TDateTime pDate) override;
  // The list is loaded first, so the points of a list that no view has read yet are purged too.
  void PurgeHistory(TDateTime pDate, const Ref<IHierarchicalRoot>& pRoot) override;
  // Imports an SQLite history or an XML history file (extension compared ignoring case). False
  // with the reason for a file that is no history, of another type, or the current history itself.
  bool ImportFile(const std::string& pFileName, std::string& pMessage) override;
  void Invalidate(const Ref<IHierarchicalRoot>& pRoot) override;
  bool CanWriteToHistory(const Ref<IHierarchicalRoot>& pRoot, std::string& pReason) override;
  Ref<IHistoryData> GetLatestHistoryData(const Ref<IHierarchicalRoot>& pRoot) override;
  bool ContainsDate(const Ref<IHierarchicalRoot>& pRoot, TDateTime pDate) override;
  Ref<IRootHistoryDictionary> GetRootHistoryDictionary() override;
  std::string GetSQLiteHistoryDatabase() override;

  // The root collection's notifications: tvoFinished records the scan, tvoRemove forgets the root.
  void ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) override;

  void Attach(const Ref<IObserver<int32_t>>& pObserver) override;
  void Detach(const Ref<IObserver<int32_t>>& pObserver) override;
  void Notify(const int32_t& pIndex, TElementOperation pOperation) override;
  void Dispose() override;

  // Writes one scan under the history lock; database errors are shown to the user, not raised.
  void RecordScan(const THistoryScanRecord& pRecord);
  // Blocks until every recording queued so far has run or was cancelled, as a program must before
  // it ends.
  void WaitForPendingWrites();
  // Whether a scan could not be recorded since the document was made (the user was told).
  bool HistoryWriteFailed() const noexcept { return fWriteFailed.load(); }
  // The scan of a root as the history records it.
  static THistoryScanRecord CreateScanRecord(const Ref<IHierarchicalRoot>& pRoot,
                                             const Ref<IMetaDataFormatter>& pSizeSource, TDateTime pDate);

  // Reads an older XML history file into (root path, data point) pairs, in document order.
  // False (and no pairs) when the file is missing, does not parse or is no history file.
  static bool TryReadAllHistoryData(const std::string& pXMLFileName, THistoryDataPairs& pAllHistoryData);
  // The text under which a scan filter of the XML history is recorded: empty without an active
  // pattern.
  static std::string PatternsText(TPatternList& pPatterns);

  // The main window's commands: choose a file, then import it into the document's history or
  // copy the history database to it (and with pApplyToGlobalOptions use it from then on).
  static void ImportHistoryFile(const Ref<IHistoryDocument>& pHistoryDocument);
  static void ExportHistoryFile(bool pApplyToGlobalOptions);
  // The copy of ExportHistoryFile for a chosen target: a consistent snapshot through SQLite's
  // backup, taken under the document's lock, written to a temporary file that replaces the
  // target; an existing target is replaced only after the user agreed. False when nothing was
  // copied or applied.
  static bool ExportHistoryDatabase(const std::string& pTarget, bool pApplyToGlobalOptions,
                                    const Ref<IHistoryDocument>& pHistoryDocument);

  // Asks for a file to open (pSave false) or to save; false when the user cancels. Without a
  // user interface no file is chosen.
  using TFileChooser =
      std::function<bool(const TKivSaveDialogProperties& pProperties, bool pSave, std::string& pFileName)>;
  static void SetFileChooser(TFileChooser pChooser);

  // The notices for a database error the user can fix; true when one was shown.
  static bool HandleDatabaseError(const std::exception& pError);

protected:
  void BeforeDestruction() override;

private:
  Ref<IHistoryDataList> GetHistoryList(const Ref<IHierarchicalRoot>& pRoot);
  // Nil once disposed.
  Ref<TObservable<int32_t>> Observable();
  void QueueWriteToHistory(const Ref<IHierarchicalRoot>& pRoot, TScanCompareType pCompareType);
  void PrepareDatabase();
  // A damaged database is moved aside and restored from its backup or started anew; the user is
  // told which. History lock held.
  void RecoverDamagedDatabase(const std::string& pDatabase);
  void DeleteScans(const std::vector<int64_t>& pIDs);
  void DeleteScan(int64_t pID);
  template <class F>
  void Locked(F&& pWork);

  std::recursive_mutex fSaveToHistorySynchronizer;
  Ref<THistoryDocumentLink> fLink;
  std::mutex fFieldsLock; // guards the three fields below against Dispose
  Ref<TRootHistoryDictionary> fRootHistoryDictionary;
  Ref<TObservable<int32_t>> fObservable;
  std::vector<Ref<IWorkItem>> fPendingWrites;
  Ref<IWorkerThreadPool> fWorkerPool;
  std::atomic<bool> fWriteFailed{false};
  std::string fCheckedDatabase; // history lock
};

// Records one root's finished scan (or the scan it was compared with) on a worker thread.
class TWriteToHistoryWorkItem : public TBasicWorkItem, public virtual INonInterruptable {
public:
  TWriteToHistoryWorkItem(Ref<IHierarchicalRoot> pRoot, Ref<IHistoryDocument> pHistoryDocument,
                          TScanCompareType pCompareType);
  void DoWork() override;

protected:
  // On the main thread: tells the views that the history changed.
  void DoWorkDone() override;

private:
  Ref<IHierarchicalRoot> fRoot;
  Ref<IHistoryDocument> fHistoryDocument;
  TScanCompareType fCompareType;
};

// Registers THistoryDocument as the singleton IHistoryDocument of the dependency container, and
// installs LastScanFilesFromHistory as the scan roots' source of the last scan's file count.
void RegisterHistoryDocument();

// The file count of the newest recorded scan of pRoot in the registered history; false without a
// registered history or a recorded scan.
bool LastScanFilesFromHistory(const Ref<IHierarchicalRoot>& pRoot, int64_t& pFiles);

} // namespace kiv
