/*
 * Turns groups of duplicate files into links to a kept file and counts what was replaced, skipped,
 * failed and freed. A run builds one work item per group; the items share its log and its
 * cancellation token. Run executes them on the calling thread, Start on a pool. An item has the
 * kept file chosen for a pass, checks the other members against it with fresh stat calls and files
 * the outcome in lists guarded by its own lock. Finish gathers those lists and closes the log, so
 * it has to come after the last item.
 */
#include "search/engine/Search.Deduplication.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace kiv {

namespace {

TShellColumnId DedupCol(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

std::string LinkOperation(TLinkType pType) {
  switch (pType) {
  case TLinkType::ltHardLink: return "Replace by hard link";
  case TLinkType::ltSymbolicLink: return "Replace by symbolic link";
  case TLinkType::ltShortCut: return "Replace by symbolic link";
  default: return "Replace by link";
  }
}

// Gives a path one spelling before it is used in stat calls and drive look-ups: "/data/a/" becomes
// "/data/a". The size test keeps the root "/" from turning into an empty string.
std::string DeduplicationWithoutTrailingDelimiter(std::string pPath) {
  if (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

} // namespace

// ---- TDeduplicationWorkItem -------------------------------------------------------------------

TDeduplicationWorkItem::TDeduplicationWorkItem(TDeduplicationGroup pGroup, const TDeduplicationSettings& pSettings,
                                               Ref<IFileOperationLogFile> pLogFile, Ref<ICancellationToken> pCancellationToken)
    : TBasicWorkItem(Ref<ICancellationIndicator>(pCancellationToken.Get())), fGroup(std::move(pGroup)), fSettings(pSettings),
      fLogFile(std::move(pLogFile)), fCancellationToken(std::move(pCancellationToken)) {}

// Falls back to the plain full path when the effective path is empty, so a member still has a name
// to work with. The stat calls, the log and the replacement take their paths from here and
// therefore speak of the same name.
std::string TDeduplicationWorkItem::ItemPath(const Ref<IHierarchicalObject>& pFile) const {
  if (fSettings.FollowReparsePoints) {
    std::string effective = pFile->GetFormattedString(DedupCol(TViewType::vt_EffectiveFullPath));
    if (!effective.empty()) return DeduplicationWithoutTrailingDelimiter(effective);
  }
  return DeduplicationWithoutTrailingDelimiter(pFile->GetFullPath());
}

uint32_t TDeduplicationWorkItem::ReplaceFile(const std::string& pSource, const std::string& pDestination, TLinkType pUsedLinkType) {
  return TFileOperation::ReplaceFileByHardLink(pSource, pDestination, pUsedLinkType, nullptr, fLogFile);
}

void TDeduplicationWorkItem::DoWork() {
  if (fCancellationToken && fCancellationToken->IsCancellationRequested()) return;
  const THierarchicalObjects& files = fGroup.FilesToReplace;
  if (files.empty()) return;
  if (fSettings.UseSymLinksForOtherDrives) {
    Pass(files, fSettings.ReferenceDrive);
  } else {
    // Every drive keeps its own copy.
    std::map<std::string, THierarchicalObjects> perDrive;
    // Remembers the drives in the order in which their first file appears, because the map would
    // return them sorted by name. Files on drives B, A, B give the order B, A, and the pass for B
    // receives two files.
    std::vector<std::string> order;
    for (const Ref<IHierarchicalObject>& file : files) {
      std::string drive = TFileOperation::DriveOf(ItemPath(file));
      if (!perDrive.count(drive)) order.push_back(drive);
      perDrive[drive].push_back(file);
    }
    for (const std::string& drive : order) {
      if (fCancellationToken && fCancellationToken->IsCancellationRequested()) break;
      Pass(perDrive[drive], drive);
    }
  }
  // Gives up this item's reference to the shared log after the last pass; Finish disposes of the
  // log through the reference the run itself holds.
  fLogFile = nullptr;
}

void TDeduplicationWorkItem::Pass(const THierarchicalObjects& pFiles, const std::string& pReferenceDrive) {
  std::set<IHierarchicalObject*> affected;
  for (const Ref<IHierarchicalObject>& file : pFiles) affected.insert(file.Get());
  // The set above holds bare pointers, which stay valid because pFiles keeps its references during
  // the call. If the group object is no IFileGroup, the destination is null and ReplaceFiles
  // records every file of the pass as failed.
  Ref<IFileGroup> group = Query<IFileGroup>(fGroup.Group);
  Ref<IHierarchicalObject> destination = group ? TFileOperation::GetLinkDestination(group, affected, pReferenceDrive) : nullptr;
  ReplaceFiles(pFiles, destination);
}

void TDeduplicationWorkItem::Skip(const Ref<IHierarchicalObject>& pFile, const std::string& pDestination, TLinkType pType,
                                  const std::string& pWhy) {
  TFileOperation::WriteLogEntry(fLogFile, LinkOperation(pType), ItemPath(pFile), pDestination, "Skipped. " + pWhy);
  // Covers the list alone. The log entry is written before the lock is taken, so a slow write does
  // not hold up a thread that calls one of the getters.
  std::lock_guard<std::mutex> lock(fLock);
  fSkippedFiles.push_back(pFile);
}

void TDeduplicationWorkItem::ReplaceFiles(const THierarchicalObjects& pFiles, const Ref<IHierarchicalObject>& pDestination) {
  if (!pDestination) {
    for (const Ref<IHierarchicalObject>& file : pFiles) RecordError(file, kUnsupportedDrive);
    return;
  }
  const std::string destinationPath = ItemPath(pDestination);
  const std::string destinationDrive = TFileOperation::DriveOf(destinationPath);
  // How many names of each file are to be replaced: a file whose every name goes frees its space.
  std::map<std::pair<dev_t, ino_t>, nlink_t> replacedNames;
  // Counts by device and inode, since paths do not show that two members are one file. If both
  // names of a file with two links are to go, its count is 2 and the link test below lets them
  // pass; with one name listed, 2 links stand against a count of 1 and it is skipped. lstat keeps
  // a symbolic link from counting as its target.
  for (const Ref<IHierarchicalObject>& file : pFiles) {
    struct stat status {};
    if (file.Get() != pDestination.Get() && lstat(ItemPath(file).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      ++replacedNames[{status.st_dev, status.st_ino}];
  }
  for (const Ref<IHierarchicalObject>& file : pFiles) {
    if (file.Get() == pDestination.Get()) continue;
    const std::string path = ItemPath(file);
    TLinkType type = fSettings.LinkType;
    const bool otherDrive = TFileOperation::DriveOf(path) != destinationDrive;
    // A hard link cannot cross file systems. The switch to a symbolic link applies to this file
    // alone, because type is a fresh copy of the setting in each round.
    if (type == TLinkType::ltHardLink && fSettings.UseSymLinksForOtherDrives && otherDrive) type = TLinkType::ltSymbolicLink;
    // Cancelling does not end the loop: the files of this pass that are still to come are recorded
    // with kCancelled, so the result names them instead of dropping them silently.
    if (fCancellationToken && fCancellationToken->IsCancellationRequested()) {
      RecordError(file, kCancelled);
      continue;
    }
    // The member is examined with lstat, as the directory entry that would be replaced, and the
    // kept file with stat, as the bytes behind its name. If either call fails, the checks are
    // passed over and the outcome is whatever ReplaceFile returns.
    struct stat source {}, target {};
    if (lstat(path.c_str(), &source) == 0 && stat(destinationPath.c_str(), &target) == 0) {
      // The kept file under another name, a name already linked to it, or a link that leads to it.
      struct stat resolved {};
      if ((source.st_dev == target.st_dev && source.st_ino == target.st_ino) ||
          (S_ISLNK(source.st_mode) && stat(path.c_str(), &resolved) == 0 && resolved.st_dev == target.st_dev &&
           resolved.st_ino == target.st_ino)) {
        Skip(file, destinationPath, type, "Both are the same file.");
        continue;
      }
      // otherDrive compares drive names, this test device numbers. A member still marked for a
      // hard link on another device is turned away before anything is touched.
      if (type == TLinkType::ltHardLink && source.st_dev != target.st_dev) {
        Skip(file, destinationPath, type, "The files lie on different file systems.");
        continue;
      }
      // The names of one inode share a single owner and mode, so linking would change them for
      // this path. The mask 07777 keeps the permission, setuid, setgid and sticky bits and leaves
      // out the file type: 0644 against 0600 is a difference and the member is skipped.
      if (!fSettings.AllowDifferentOwnership && S_ISREG(source.st_mode) &&
          (source.st_uid != target.st_uid || source.st_gid != target.st_gid ||
           (source.st_mode & 07777) != (target.st_mode & 07777))) {
        Skip(file, destinationPath, type, "Owner or permissions differ from the kept file.");
        continue;
      }
      // Another name of the same file that stays would keep its bytes: the link would take this
      // name from its partner and free nothing.
      if (S_ISREG(source.st_mode) && source.st_nlink > replacedNames[{source.st_dev, source.st_ino}]) {
        Skip(file, destinationPath, type, "It is a hard link of a file whose other names stay; replacing it frees no space.");
        continue;
      }
    }
    const uint32_t error = ReplaceFile(path, destinationPath, type);
    if (error == 0) {
      std::lock_guard<std::mutex> lock(fLock);
      // The link count in source was read just before this replacement. When both names of a
      // 100-byte file go, the first still sees 2 links and adds nothing; the second is examined
      // after the first has gone, sees 1 and adds 100.
      fProcessedFiles.push_back(file);
      // The bytes go with the file's last name.
      if (S_ISREG(source.st_mode) && source.st_nlink == 1) fFreedSize += source.st_size;
    } else {
      RecordError(file, error);
    }
  }
}

// Accepts a null pFile: the code then becomes kUnsupportedDrive and the log gets an empty path.
// The file and its code are appended under one lock, so equal positions in the two lists belong
// together, which ErrorCodeOf depends on.
void TDeduplicationWorkItem::RecordError(const Ref<IHierarchicalObject>& pFile, uint32_t pErrorCode) {
  std::string text;
  if (pErrorCode == kUnsupportedDrive || !pFile) {
    pErrorCode = kUnsupportedDrive;
    text = "This file is located on a drive, which does not support the operation \"Replace by hardlinks\".";
  } else {
    text = TFileOperation::ErrorText(pErrorCode);
  }
  TFileOperation::WriteLogEntry(fLogFile, "Failed to create link: " + text, pFile ? ItemPath(pFile) : std::string(), {}, {});
  if (auto setter = Query<IViewTypeSetter>(pFile)) {
    setter->SetValue(DedupCol(TViewType::vt_ErrorCode), TVariant(static_cast<int64_t>(pErrorCode)));
    setter->SetValue(DedupCol(TViewType::vt_Error), TVariant(text));
  }
  std::lock_guard<std::mutex> lock(fLock);
  fOperationErrors.push_back(pFile);
  fErrorCodes.push_back(pErrorCode);
}

THierarchicalObjects TDeduplicationWorkItem::GetProcessedFiles() {
  std::lock_guard<std::mutex> lock(fLock);
  return fProcessedFiles;
}

int64_t TDeduplicationWorkItem::GetFreedSize() {
  std::lock_guard<std::mutex> lock(fLock);
  return fFreedSize;
}

THierarchicalObjects TDeduplicationWorkItem::GetOperationErrors() {
  std::lock_guard<std::mutex> lock(fLock);
  return fOperationErrors;
}

THierarchicalObjects TDeduplicationWorkItem::GetSkippedFiles() {
  std::lock_guard<std::mutex> lock(fLock);
  return fSkippedFiles;
}

// Compares object identity, not paths, and the first entry found wins. A result of 0 means that
// the file is not among the failed ones.
uint32_t TDeduplicationWorkItem::ErrorCodeOf(const Ref<IHierarchicalObject>& pFile) {
  std::lock_guard<std::mutex> lock(fLock);
  for (size_t i = 0; i < fOperationErrors.size(); ++i)
    if (fOperationErrors[i].Get() == pFile.Get()) return fErrorCodes[i];
  return 0;
}

// ---- TDeduplication ---------------------------------------------------------------------------

TDeduplication::TDeduplication(std::vector<TDeduplicationGroup> pGroups, TDeduplicationSettings pSettings,
                               Ref<IFileOperationLogFile> pLogFile, std::string pLogFileName)
    : fGroups(std::move(pGroups)), fSettings(std::move(pSettings)), fLogFile(std::move(pLogFile)),
      fLogFileName(std::move(pLogFileName)), fToken(TCancellationToken::Construct<TCancellationToken>()) {
  // The items get the same token, so one call of Cancel reaches those already running and those
  // still waiting.
  for (const TDeduplicationGroup& group : fGroups) fItems.push_back(Make<TDeduplicationWorkItem>(group, fSettings, fLogFile, fToken));
}

TDeduplication::~TDeduplication() {
  if (fPool) fPool->Dispose();
}

// An empty name is replaced in place, so the caller learns which temporary file was taken. The
// extension is compared in lower case, so ".CSV" selects the CSV log as well. The lambda takes
// unsigned char because tolower is undefined for negative char values.
Ref<IFileOperationLogFile> TDeduplication::OpenLog(std::string& pFileName) {
  if (pFileName.empty()) pFileName = TTemporaryFiles::Get(".txt");
  std::string extension = TPath::ExtractFileExtension(pFileName);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension == ".csv") return Ref<IFileOperationLogFile>(Make<TCSVLog>(pFileName, true).Get());
  return Ref<IFileOperationLogFile>(Make<TTextLog>(pFileName, true).Get());
}

// One content criterion is enough, because criteria narrow a group together: size plus SHA-256
// still means equal content, while size plus name does not.
bool TDeduplication::ComparedByContent(const TMetaDataArray& pCriteria) {
  const TMetaData content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent);
  return std::any_of(pCriteria.begin(), pCriteria.end(), [&](const TMetaData& pCriterion) {
    return pCriterion == content || pCriterion == DedupCol(TViewType::vt_MD5) || pCriterion == DedupCol(TViewType::vt_SHA256);
  });
}

void TDeduplication::WriteStart() {
  TFileOperation::WriteLogEntry(fLogFile, "Start replacing duplicates by links.", {}, {}, {});
}

void TDeduplication::Cancel() { fToken->Cancel(); }

bool TDeduplication::IsCancellationRequested() { return fToken->IsCancellationRequested(); }

// Reads the items' lists, so the items must have ended. The exchange empties fLogFile, which keeps
// the log from being disposed of twice, and fRunning drops afterwards, so whoever sees IsRunning
// turn false finds the log closed.
TDeduplicationResult TDeduplication::Finish() {
  TDeduplicationResult result;
  result.Cancelled = fToken->IsCancellationRequested();
  result.LogFileName = fLogFileName;
  for (const Ref<TDeduplicationWorkItem>& item : fItems) {
    for (const Ref<IHierarchicalObject>& file : item->GetProcessedFiles()) result.Processed.push_back(file);
    result.ProcessedSize += item->GetFreedSize();
    for (const Ref<IHierarchicalObject>& file : item->GetOperationErrors()) {
      result.Failed.push_back(file);
      result.FailedCodes.push_back(item->ErrorCodeOf(file));
    }
    for (const Ref<IHierarchicalObject>& file : item->GetSkippedFiles()) result.Skipped.push_back(file);
  }
  TFileOperation::WriteLogEntry(fLogFile, result.Cancelled ? "Operation aborted by user." : "Operation finished.", {}, {}, {});
  if (fLogFile) std::exchange(fLogFile, nullptr)->Dispose();
  fRunning = false;
  return result;
}

TDeduplicationResult TDeduplication::Run() {
  fRunning = true;
  WriteStart();
  for (const Ref<TDeduplicationWorkItem>& item : fItems) item->DoWork();
  return Finish();
}

void TDeduplication::Start(TFinished pFinished) {
  fRunning = true;
  WriteStart();
  // The callback carries this reference, which keeps the run alive until Finish has run, even if
  // the caller lets go of it right after Start.
  Ref<TDeduplication> self(this);
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  config.MaxRunningThreads = 1;
  config.MinRunningThreads = 1;
  config.OnAllWorkItemsFinished = [self, pFinished](bool) {
    TMainThreadQueue::Queue([self, pFinished] {
      TDeduplicationResult result = self->Finish();
      if (self->fPool) std::exchange(self->fPool, nullptr)->Dispose();
      if (pFinished) pFinished(result);
    });
  };
  fPool = TWorkerPool::CreateInstance(config);
  IWorkItems items;
  for (const Ref<TDeduplicationWorkItem>& item : fItems) items.push_back(Ref<IWorkItem>(item.Get()));
  // Without items there is no last item whose end could trigger the callback, so it is called by
  // hand. It takes the same way through the main-thread queue, so pFinished and the disposal of
  // the pool work as in a full run.
  if (items.empty()) {
    config.OnAllWorkItemsFinished(false);
    return;
  }
  fPool->AddWorkItems(items, TPriority::Normal);
}

} // namespace kiv
