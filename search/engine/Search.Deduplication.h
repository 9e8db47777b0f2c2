// Replaces the duplicates of groups by links to one member that stays: one work item per group,
// run one after the other on a pool of one thread (or on the calling thread without user
// interface). Every replacement goes through TFileOperation::ReplaceFileByHardLink, which compares
// the bytes just before and renames a link made beside the file over it, so that no path is ever
// without its bytes. A member that already is the kept file, lies on another file system than a
// hard link can reach, has another owner or mode than the kept file, or is a hard link of a file
// whose other names stay (replacing it would free nothing) is skipped, not failed.
//
// Every run appends to a log: "Start replacing duplicates by links.", the entries of the
// replacements, one "Failed to create link: ..." line per failed file, and "Operation finished."
// or "Operation aborted by user.".
#pragma once

#include "fileops/engine/Kiv.FileOperations.Logs.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

struct TDeduplicationSettings {
  // Cross-drive mode: one copy per group on the reference drive, symbolic links from other
  // drives. Otherwise every drive keeps a copy of its own and gets hard links to it.
  bool UseSymLinksForOtherDrives = false;
  std::string ReferenceDrive;
  TLinkType LinkType = TLinkType::ltHardLink;
  // Paths whose drive counts are the effective paths.
  bool FollowReparsePoints = false;
  // A linked member takes the kept file's owner and mode; unless allowed, a member whose owner,
  // group or mode differs stays as it is.
  bool AllowDifferentOwnership = false;
};

// One duplicate group and the members of it to be replaced.
struct TDeduplicationGroup {
  Ref<IHierarchicalObject> Group;
  THierarchicalObjects FilesToReplace;
};

class TDeduplicationWorkItem : public TBasicWorkItem {
public:
  TDeduplicationWorkItem(TDeduplicationGroup pGroup, const TDeduplicationSettings& pSettings,
                         Ref<IFileOperationLogFile> pLogFile, Ref<ICancellationToken> pCancellationToken);

  void DoWork() override;
  std::string ClassName() const override { return "TDeduplicationWorkItem"; }

  THierarchicalObjects GetProcessedFiles();
  // The bytes the replacements freed: a file's size once its last name was replaced.
  int64_t GetFreedSize();
  THierarchicalObjects GetOperationErrors();
  THierarchicalObjects GetSkippedFiles();
  // The error code of a failed file.
  uint32_t ErrorCodeOf(const Ref<IHierarchicalObject>& pFile);

  static constexpr uint32_t kUnsupportedDrive = 316;
  static constexpr uint32_t kCancelled = 1223;

protected:
  // 0 on success, else the error code.
  virtual uint32_t ReplaceFile(const std::string& pSource, const std::string& pDestination, TLinkType pUsedLinkType);

private:
  std::string ItemPath(const Ref<IHierarchicalObject>& pFile) const;
  void Pass(const THierarchicalObjects& pFiles, const std::string& pReferenceDrive);
  void ReplaceFiles(const THierarchicalObjects& pFiles, const Ref<IHierarchicalObject>& pDestination);
  void Skip(const Ref<IHierarchicalObject>& pFile, const std::string& pDestination, TLinkType pType, const std::string& pWhy);
  void RecordError(const Ref<IHierarchicalObject>& pFile, uint32_t pErrorCode);

  TDeduplicationGroup fGroup;
  TDeduplicationSettings fSettings;
  Ref<IFileOperationLogFile> fLogFile;
  Ref<ICancellationToken> fCancellationToken;
  std::mutex fLock;
  THierarchicalObjects fProcessedFiles;
  THierarchicalObjects fOperationErrors;
  std::vector<uint32_t> fErrorCodes;
  THierarchicalObjects fSkippedFiles;
  int64_t fFreedSize = 0;
};

struct TDeduplicationResult {
  THierarchicalObjects Processed;
  THierarchicalObjects Failed;
  std::vector<uint32_t> FailedCodes;
  THierarchicalObjects Skipped;
  // The space the run freed (the size of each file whose last name was replaced).
  int64_t ProcessedSize = 0;
  bool Cancelled = false;
  std::string LogFileName;
};

// One deduplication run.
class TDeduplication : public TInterfacedObject {
public:
  using TFinished = std::function<void(const TDeduplicationResult&)>;

  // pLogFile may be none (the run then writes no log); pLogFileName is the name it writes to.
  TDeduplication(std::vector<TDeduplicationGroup> pGroups, TDeduplicationSettings pSettings,
                 Ref<IFileOperationLogFile> pLogFile, std::string pLogFileName);
  ~TDeduplication() override;

  // All groups one after the other on the calling thread; the result.
  TDeduplicationResult Run();
  // The groups on a pool of one thread; pFinished runs on the main thread when all are done,
  // cancelled ones included, so that what was replaced is always reported.
  void Start(TFinished pFinished);
  void Cancel();
  bool IsCancellationRequested();
  bool IsRunning() const noexcept { return fRunning.load(); }

  // Opens the log for appending: CSV for a ".csv" name, else text; pFileName may become a free
  // substitute name. An empty name: a new temporary ".txt" file. Raises EOSError.
  static Ref<IFileOperationLogFile> OpenLog(std::string& pFileName);
  // Whether duplicates compared by these criteria are equal in content.
  static bool ComparedByContent(const TMetaDataArray& pCriteria);

private:
  void WriteStart();
  TDeduplicationResult Finish();

  std::vector<TDeduplicationGroup> fGroups;
  TDeduplicationSettings fSettings;
  Ref<IFileOperationLogFile> fLogFile;
  std::string fLogFileName;
  Ref<ICancellationToken> fToken;
  std::vector<Ref<TDeduplicationWorkItem>> fItems;
  Ref<IWorkerThreadPool> fPool;
  std::atomic<bool> fRunning{false};
};

} // namespace kiv
