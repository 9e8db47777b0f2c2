// File operations on shell items: copy, move, delete (into the Trash, or for good), rename, new
// file and folder, zip and unzip, on the calling thread or on the program's worker pool, with
// progress, abort and one result per run. Nothing is overwritten: a name that is taken fails that
// item, or with soRenameCollision the item gets a free name ("name (2).ext"). A move to another
// file system deletes its sources only after the copy was read back equal; a failed move to the
// Trash leaves the item where it was.
#pragma once

#include "shell/namespace/Kiv.Shell.Types.h"
#include "shell/namespace/KivItemIdListCollection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

enum class TKivOperationType : uint8_t { otCopy, otDelete, otMove, otRename, otNewFile, otNewFolder, otZip, otUnzip };

// What one run did.
struct TKivFileOperationResult {
  TKivOperationType Operation = TKivOperationType::otCopy;
  // 0, or the HRESULT of the failure (0x80070003 no destination or no source, 0x800703F5 an
  // archive that cannot be made, 0x800704C7 cancelled, else the system error of an item).
  int32_t ErrorCode = 0;
  bool Aborted = false;
  // The paths made (targets of copy, move, rename, new item, unzip; the archive of a zip).
  std::vector<std::string> Created;
  // Every item that failed, with the reason.
  std::vector<std::pair<std::string, std::string>> Failures;
  bool Succeeded() const { return ErrorCode >= 0 && Failures.empty() && !Aborted; }
};

class TKivFileOperation {
public:
  TKivFileOperation();
  ~TKivFileOperation();
  TKivFileOperation(const TKivFileOperation&) = delete;
  TKivFileOperation& operator=(const TKivFileOperation&) = delete;

  static const char* Version();

  TItemIdListCollection& SourceFiles() { return fSourceFiles; }
  void SetSourceFiles(const TItemIdListCollection& pSources);
  TKivOperationType Operation = TKivOperationType::otCopy;
  TOperationOptions Options{TOperationOption::soAllowUndo, TOperationOption::soNoConfirmMkDir};
  // The target folder (copy, move, unzip), the archive (zip), the new name (rename), or the new
  // item's full path (new file and folder; its name alone when DestinationIdList is the folder).
  std::string Destination;
  // Cleared after every run.
  Ref<IItemIdList> DestinationIdList;
  bool RaiseExceptions = false;
  // Told on the running thread: bytes (or items, for operations without content) done and in all.
  std::function<void(uint64_t pDone, uint64_t pTotal)> OnProgress;
  // Told once per run on the running thread, also for a queued run and a failed one.
  std::function<void(const TKivFileOperationResult& pResult)> OnCompleted;

  // Runs the operation (soAsync: queues it and answers true). A synchronous run answers whether it
  // succeeded; every run starts from a clean error code and abort mark.
  bool Execute();
  // Ends the running operation after the item at hand; what is done stays done.
  void Abort();
  // The last synchronous run's error code and abort mark; a queued run reports through
  // OnCompleted and, once done, here.
  int32_t LastErrorCode() const;
  bool OperationAborted() const;

  // One call each, raising the failure (ECorvanelError with the error code).
  static void Copy(const std::string& pFileName, const std::string& pFolder, TOperationOptions pOptions = {});
  static void Copy(const std::vector<std::string>& pFileNames, const std::string& pFolder, TOperationOptions pOptions = {});
  static void Move(const std::string& pFileName, const std::string& pFolder, TOperationOptions pOptions = {});
  static void Move(const std::vector<std::string>& pFileNames, const std::string& pFolder, TOperationOptions pOptions = {});
  static void Delete(const std::string& pFileName, TOperationOptions pOptions = {});
  static void Delete(const std::vector<std::string>& pFileNames, TOperationOptions pOptions = {});
  static void Rename(const std::string& pFileName, const std::string& pNewName, TOperationOptions pOptions = {});
  // All get the one name: the later ones the free names after it.
  static void Rename(const std::vector<std::string>& pFileNames, const std::string& pNewName, TOperationOptions pOptions = {});
  static void NewFile(const std::string& pFileName, TOperationOptions pOptions = {});
  static void NewFile(const std::string& pFolder, const std::string& pNewName, TOperationOptions pOptions = {});
  static void NewFolder(const std::string& pFileName, TOperationOptions pOptions = {});
  static void NewFolder(const std::string& pFolder, const std::string& pNewName, TOperationOptions pOptions = {});
  static void Zip(const std::vector<std::string>& pFileNames, const std::string& pZipFile);
  static void Unzip(const std::string& pZipFile, const std::string& pFolder, TOperationOptions pOptions = {});

  // "name (2).ext" to "name (N).ext" beside pPath, the first that nothing takes; pPath itself
  // when it is free.
  static std::string FreeName(const std::string& pPath);

  struct TState;

private:
  TItemIdListCollection fSourceFiles;
  std::shared_ptr<TState> fState;
};

} // namespace kiv
