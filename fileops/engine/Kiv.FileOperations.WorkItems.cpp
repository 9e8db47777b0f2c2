/*
 * Carries out copy, move, delete, zip, run, compress and clipboard operations as work items on a
 * thread pool. The driver's DoWork opens the logs, checks the sources, makes target folders,
 * queues the items and waits. Each time the pool runs dry, NextStep queues what is still due, such
 * as writing the archive or removing emptied folders, until Finish reports the end. The items work
 * on copies of one settings record, whose shared pointers lead to the same logs, progress, result
 * lists, claimed targets and hard link map. A process-wide lock makes those items take turns that
 * have LockIsNeeded set.
 */
#include "fileops/engine/Kiv.FileOperations.h"
#include "fileops/engine/Kiv.FileOperations.Zip.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Progress.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "lib/concurrency/ThreadPool.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "model/Vastmere.Interfaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <set>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace kiv {

namespace {

using H = THierarchicalObjectType;
using T = TFileOperationType;
using C = TFileCollisionBehavior;
using F = TFileOperationFlag;

// Items whose level derives from each source, or whose free names another item may take, run one
// after the other, in every operation of the process.
std::shared_mutex& OperationLock() {
  // A local static is made once, at the first call, even when threads race for it. Items that need
  // it take it exclusively; the others run without touching it.
  static std::shared_mutex lock;
  return lock;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string. "/" is its
// own parent, so a loop that climbs with this function has to stop there by itself.
std::string ParentOf(const std::string& pPath) {
  size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

// Without a slash, npos + 1 wraps round to 0 and the whole text is the name. A path that ends in a
// slash gives an empty name.
std::string NameOf(const std::string& pPath) { return pPath.substr(pPath.find_last_of('/') + 1); }

// A folder does not lie below itself. The added slash keeps /a/bc from counting as below /a/b; "/"
// needs its own case because no normal path starts with two slashes.
bool IsBelow(const std::string& pPath, const std::string& pFolder) {
  return pFolder == "/" ? pPath.size() > 1 && pPath.front() == '/' : pPath.starts_with(pFolder + "/");
}

std::string InQuotes(const std::string& pText) { return "\"" + pText + "\""; }

TFileOperationObjectList NewList() { return TConcurrentList<Ref<IHierarchicalObject>>::CreateList(); }

// A list that was never made counts as an empty one.
THierarchicalObjects ArrayOf(const TFileOperationObjectList& pList) {
  return pList ? pList->ToArray() : THierarchicalObjects{};
}

// The scan that shows pFolder reads that folder again, so that its totals follow the disk.
void TellFolderChanged(const Ref<IHierarchicalRoot>& pRoot, const std::string& pFolder) {
  if (!pRoot || pFolder.empty()) return;
  // The root's path may end in slashes, while the folder paths compared with it do not: without
  // the trimming, "/data/" would not match "/data". The root "/" itself is kept.
  std::string rootPath = pRoot->GetPath();
  while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
  // A folder outside this root is no concern of its scan and is passed over.
  if (pFolder != rootPath && !IsBelow(pFolder, rootPath)) return;
  if (Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(pRoot))
    paths->PathChanged(static_cast<uint8_t>(TNotificationEvent::neFolderUpdate), pFolder, {});
}

// A folder made at the destination takes the permissions of its source (and, as the flags ask,
// its owner and dates); a folder that is there already stays as it is. Nothing is made through a
// link below pTargetRoot.
void MakeTargetFolder(const std::string& pTarget, const std::string& pTemplate, TFileOperationFlags pFlags,
                      const std::string& pTargetRoot = {}) {
  // The link check stands before the early return, so it covers a folder that is there already as
  // well as one still to be made.
  TFile::CheckTargetFolder(pTarget, pTargetRoot);
  struct stat status {};
  if (stat(pTarget.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
  uint32_t flags = 0;
  if (pFlags.Contains(F::PreservePermissions)) flags |= FolderTemplate::CopySecurity;
  if (pFlags.Contains(F::PreserveTimestamps)) flags |= FolderTemplate::CopyDates;
  bool made = false;
  // Copying from the template is tried when the flags ask for it and a template is named. If it
  // fails, the reason goes to the debug log and the folder is made plainly below, so a lost owner
  // or date does not stop the files.
  if (flags != 0 && !pTemplate.empty()) {
    try {
      CreateFolderPathFromTemplate(pTarget, pTemplate, flags);
      made = true;
    } catch (const EOSError& e) {
      TDebug::Log("Create destination folder \"" + pTarget + "\": Error preserving the permissions " + e.what());
    }
  }
  if (!made) CreateFolderPath(pTarget);
  // Even without any flags the new folder takes the permission bits of its template, if there is
  // one. chmod sets them as they are, where the mode of a mkdir would be cut by the umask; the
  // mask 07777 drops the file type and keeps the set-id and sticky bits.
  if (!pTemplate.empty() && stat(pTemplate.c_str(), &status) == 0) chmod(pTarget.c_str(), status.st_mode & 07777);
}

bool IsLink(const std::string& pPath) {
  struct stat status {};
  return lstat(pPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link is copied as the link it is (what it points to may be gone, or be copied by itself).
void CopyLink(const std::string& pSource, const std::string& pTarget, bool pReplace, const std::string& pTargetRoot) {
  // The empty flags mean that a parent folder made here gets the permission bits of the source's
  // folder, but not its owner and dates.
  MakeTargetFolder(ParentOf(pTarget), ParentOf(pSource), {}, pTargetRoot);
  TFile::CopyLink(pSource, pTarget, pReplace, pTargetRoot);
}

std::string Prefix(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot ? pRoot->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix)) : std::string();
}

} // namespace

// Decides between two ways of working: true means that the paths can be handed to ordinary file
// calls, false that the root's own operations or its remote service must do the work. A null root
// has an empty prefix and counts as file based.
bool TFileOperation::IsFileBased(const Ref<IHierarchicalRoot>& pRoot) {
  const std::string prefix = Prefix(pRoot);
  return prefix.empty() || prefix == "file:" || prefix == "webdav:" || prefix == "vdisk:";
}

// ---- One source ----

bool TInvokeOperationWorkItem::LockIsNeeded(const TFileOperationOptions& pOptions) {
  // Has to be asked while PreserveDirLevel is still -1. The driver replaces that value by the
  // level of each source right afterwards, and from then on the answer would be false. Replacing
  // existing files needs no turn-taking, since it looks for no free name.
  return pOptions.PreserveDirLevel == -1 && pOptions.CollisionBehavior != C::ReplaceExisting;
}

// Holds the calling thread while either the shared pause flag or the item's own status says so,
// looking again ten times a second. A cancel ends the wait early, so callers ask for a cancel
// again after it and do not take the return as leave to go on.
void TInvokeOperationWorkItem::WaitWhilePaused() {
  const auto& paused = fSettings.Logging.Paused;
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  while ((paused && paused->load()) || GetStatus() == TTaskStatus::Paused) {
    if (progress && progress->IsCancellationRequested()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Without a progress control there is nobody to cancel, and the answer is false.
bool TInvokeOperationWorkItem::Cancelled() const {
  return fSettings.Logging.Progress && fSettings.Logging.Progress->IsCancellationRequested();
}

// Without a root, plain file system operations stand in. The result is null when the root's
// operations are not of this base type, so callers test it before use.
Ref<TBaseRootOperations> TInvokeOperationWorkItem::OperationsOf(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return Ref<TBaseRootOperations>(Make<TFileSystemRootOperations>(nullptr));
  return Query<TBaseRootOperations>(RootOperationsOf(pRoot.Get()));
}

// Waiting comes first: an item that a thread picks up during a pause touches nothing until the
// pause ends, and a cancel during that wait makes it return without a trace in the results.
void TInvokeOperationWorkItem::DoWork() {
  WaitWhilePaused();
  if (GetStatus() == TTaskStatus::Canceled) return;
  if (Cancelled()) return;
  switch (fSettings.FileOperationOptions.OperationType) {
  case T::MoveOperation:
  case T::CopyOperation: InvokeMoveCopyOperation(fSettings.GetSource()); return;
  case T::DeleteOperation:
  case T::DeleteNoUndoOperation: InvokeDeleteOperation(fSettings.GetSource()); return;
  case T::ZipOperation: InvokeZipOperation(fSettings.GetSource()); return;
  case T::ExecOperation: InvokeExecOperation(fSettings.GetSource()); return;
  case T::CompressOperation:
  case T::DeCompressOperation: InvokeCompressOperation(fSettings.GetSource()); return;
  default:
    TFileOperation::HandleError(fSettings, fSettings.GetSource(), fSettings.FileOperationOptions.Destination,
                                "Operation is not supported.");
  }
}

namespace {

const char* const kTrashDestination = "Trash";
const char* const kClipboardDestination = "Clipboard";
const char* const kDeletedDestination = "Deleted";

// A source that went since the scan is what the user wanted: it is told, not counted.
bool Vanished(const std::string& pPath) {
  struct stat status {};
  // Only ENOENT counts as gone. Another error, such as a parent that may not be searched, proves
  // nothing, so the item is still tried and fails with its own message.
  return lstat(pPath.c_str(), &status) != 0 && errno == ENOENT;
}

void LogVanished(T pType, const std::string& pPath, const std::string& pDestination) {
  TDebug::Log(TFileOperationTypeHelper::ToString(pType) + ": \"" + pPath + "\" -> \"" + pDestination +
              "\": Success. Skipped. File not found.");
}

} // namespace

void TInvokeOperationWorkItem::InvokeDeleteOperation(const Ref<IHierarchicalObject>& pSource) {
  if (!pSource) return;
  std::unique_lock<std::shared_mutex> lock(OperationLock(), std::defer_lock);
  if (fSettings.FileOperationOptions.LockIsNeeded) lock.lock();
  if (Cancelled()) return;
  const T type = fSettings.FileOperationOptions.OperationType;
  const std::string destination = type == T::DeleteNoUndoOperation ? kDeletedDestination : kTrashDestination;
  Ref<TBaseRootOperations> operations = OperationsOf(pSource->GetRoot());
  // Deleting for good is the starting choice and gives way to the Trash when the operation is a
  // plain delete and the root offers that. The next check then asks about whichever command was
  // chosen, so a root that offers neither ends in an error.
  TShellCommand command(TShellAction::saDeleteNoUndo);
  // A root without a Trash deletes for good; the driver asked the user before.
  if (type == T::DeleteOperation && operations && operations->IsCommandEnabled(TShellCommand(TShellAction::saDelete), pSource))
    command = TShellCommand(TShellAction::saDelete);
  if (!operations || !operations->IsCommandEnabled(command, pSource)) {
    TFileOperation::HandleError(fSettings, pSource, destination, "Operation is not supported.");
    return;
  }
  const std::string path = TFileOperation::PathOf(pSource);
  if (fSettings.Logging.Progress) fSettings.Logging.Progress->StepIt(1, pSource->GetObjectName(), "Deleting: " + path);
  try {
    operations->ExecuteCommand(pSource, command);
    TFileOperation::LogSuccess(fSettings, pSource, destination, {}, false);
  } catch (const EOSError& e) {
    // Code 2 is treated as "not found": somebody else removed the object between the scan and this
    // call. The delete has reached its goal, so this is logged and not booked as an error.
    if (e.ErrorCode == 2)
      LogVanished(type, path, destination);
    else
      TFileOperation::HandleError(fSettings, pSource, destination, TFileOperation::FormatOSError(e));
  } catch (const EInvalidOperation& e) {
    TFileOperation::HandleError(fSettings, pSource, destination, e.what());
  }
}

// Puts one source into the shared container. The list of files is collected before the lock is
// taken, so a long walk does not hold up other items. Each object gets its entry name from
// CombinePath; PrepareEntry may turn it down, and then it is passed over without a result here.
// The archive itself is written later, by the item that NextStep queues once the sources are
// through.
void TInvokeOperationWorkItem::InvokeZipOperation(const Ref<IHierarchicalObject>& pSource) {
  if (!pSource || !fContainer) return;
  const std::string& zipName = fContainer->GetZipFileName();
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  THierarchicalObjects items;
  try {
    items = CollectObjects(pSource);
  } catch (const EOSError& e) {
    TFileOperation::HandleError(fSettings, pSource, zipName, TFileOperation::FormatOSError(e));
    return;
  }
  std::unique_lock<std::shared_mutex> lock(OperationLock(), std::defer_lock);
  if (fSettings.FileOperationOptions.LockIsNeeded) lock.lock();
  for (const Ref<IHierarchicalObject>& item : items) {
    WaitWhilePaused();
    if (Cancelled()) break;
    const std::string path = TFileOperation::PathOf(item);
    // An archive that lies among its own sources is not put into itself.
    if (path == zipName) continue;
    const bool folder = TFileOperation::IsFolderObject(item);
    // Folders move the progress by 0, because the driver set the maximum to the number of files.
    if (progress)
      progress->StepIt(folder ? 0 : 1, item->GetObjectName(),
                       "Adding " + InQuotes(TPath::GetParentFolderName(path)) + " to " +
                           InQuotes(TPath::ExtractFileName(zipName)));
    try {
      std::string entry = TFileOperation::CombinePath(item, fSettings);
      // Each object has its own try block: one that fails is booked as an error and the loop goes
      // on with the next.
      if (!fContainer->PrepareEntry(item, entry)) continue;
      if (folder) {
        fContainer->AddEntry(item, entry);
      } else if (TFileOperation::IsFileBased(item->GetRoot())) {
        fContainer->AddFile(item, entry);
      } else {
        TFileOperation::HandleError(fSettings, item, zipName, "Operation is not supported.");
        continue;
      }
      TFileOperation::LogSuccess(fSettings, item, zipName, {}, false);
    } catch (const EOSError& e) {
      TFileOperation::HandleError(fSettings, item, zipName, TFileOperation::FormatOSError(e));
    } catch (const EInvalidOperation& e) {
      TFileOperation::HandleError(fSettings, item, zipName, e.what());
    }
  }
}

namespace {

// The program of that name along PATH; empty when there is none.
std::string FindOnPath(const std::string& pName) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  // The comparison includes the end, so the last folder, which has no colon behind it, is handled
  // like the others. "/bin:/usr/bin" has 13 characters: the first round ends at 4, the second
  // starts at 5 and ends at 13, and the start value 14 stops the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start);
    // An empty entry in PATH is passed over, although shells read it as the current folder.
    if (!candidate.empty()) {
      candidate += "/" + pName;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

} // namespace

void TInvokeOperationWorkItem::InvokeExecOperation(const Ref<IHierarchicalObject>& pSource) {
  if (!pSource) return;
  const std::string& program = fSettings.FileOperationOptions.Destination;
  const std::string path = TFileOperation::PathOf(pSource);
  if (fSettings.Logging.Progress)
    fSettings.Logging.Progress->StepIt(1, pSource->GetObjectName(),
                                       "From " + InQuotes(TPath::GetParentFolderName(path)) + " to " +
                                           InQuotes(TFileOperationOptions::StripUrlCredentials(program, true)));
  // Stays empty on success. Both branches put their error text here, and the end of the method
  // turns it into a success or an error entry.
  std::string failure;
  if (TFile::HasExtension(program, ".ps1")) {
    const std::string pwsh = FindOnPath("pwsh");
    if (pwsh.empty()) {
      failure = "PowerShell scripts need pwsh (PowerShell) on the PATH.";
    } else {
      const std::string output = TProcess::StartAndReturnOutput(pwsh, {"-NoProfile", "-NonInteractive", "-File", program, path}, true);
      // Whatever text comes back counts as a failure and becomes the error message; the script's
      // exit code is not looked at.
      if (!output.empty()) failure = output;
    }
  } else {
    // The path is handed over as an argument of its own, so blanks in it do not split it. Wait
    // holds this thread until the program ends; without it there would be no exit code to judge
    // by.
    TProcess process(program, {path});
    process.UseShellExecute = false;
    process.Wait = true;
    bool started = false;
    try {
      started = process.Start();
    } catch (const Exception&) {
      // A start that throws and a start that returns false are told alike, as a failed execution.
      started = false;
    }
    if (!started) {
      failure = "Execution failed.";
    } else if (const uint32_t code = process.GetExitCode(); code != 0) {
      failure = Format("The program ended with the exit code %d.", {static_cast<int64_t>(code)});
    }
  }
  if (failure.empty())
    TFileOperation::LogSuccess(fSettings, pSource, program, {}, false);
  else
    TFileOperation::HandleError(fSettings, pSource, program, failure);
}

// Lists what lies below a folder for compressing, without recursion: the pending vector is a
// stack, so deep trees do not use up the thread's own stack. The caller gets the files and folders
// in an order where a folder follows everything below it, with the top folder last.
THierarchicalObjects TInvokeOperationWorkItem::CollectCompressionObjects(const Ref<IHierarchicalObject>& pFolder) {
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  Ref<IHierarchicalRoot> root = pFolder->GetRoot();
  const std::string top = TFileOperation::PathOf(pFolder);
  struct stat topStatus {};
  // The status of the top folder is needed for its device number, with which every entry is
  // compared. If it cannot be read, there is nothing to walk and the caller gets the error.
  if (lstat(top.c_str(), &topStatus) != 0) throw EOSError::FromErrno(errno, top);
  THierarchicalObjects items;
  // Depth first with each folder after its contents: a folder waits on the stack until its
  // entries are in.
  struct TLevel {
    std::string Path;
    bool Listed = false;
  };
  // Take a top T with a folder A and a file f. The first round marks T as listed, pushes A and
  // puts f into the items. Then A is listed and its files are added; the next round finds A
  // listed, pops it and adds it. T comes up last, is popped without being added, and follows after
  // the loop. The order is f, A's files, A, T.
  std::vector<TLevel> pending{{top}};
  while (!pending.empty()) {
    if (progress && progress->IsCancellationRequested()) break;
    if (pending.back().Listed) {
      std::string path = std::move(pending.back().Path);
      pending.pop_back();
      if (path != top) items.push_back(TFileOperation::CreatePathObject(path, root, true));
      continue;
    }
    pending.back().Listed = true;
    // A copy and not a reference: pushing children below can move the vector's storage and would
    // leave a reference dangling.
    const std::string path = pending.back().Path;
    if (progress) progress->StepIt(0, {}, "Collecting Items");
    DIR* dir = opendir(path.c_str());
    if (!dir) {
      // A folder that may not be read or went meanwhile does not end the walk. It stays on the
      // stack marked as listed, so the next round still adds the folder itself, without contents.
      if (errno == EACCES || errno == ENOENT || errno == ENOTDIR) {
        TDebug::Log("TFileOperation.CollectCompressionObjects: stopping walk of \"" + path + "\": " +
                    SysErrorMessage(Win32ErrorFromErrno(errno)));
        continue;
      }
      throw EOSError::FromErrno(errno, path);
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    // readdir gives names in no fixed order; sorting makes the items come in the same order on
    // every run.
    std::sort(names.begin(), names.end());
    const std::string prefix = path == "/" ? path : path + "/";
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      struct stat status {};
      // Another device number means a mount point, and what is mounted there stays out. Links,
      // pipes and devices are left out as well, since the two tests below accept folders and
      // regular files and lstat does not follow links.
      if (lstat(child.c_str(), &status) != 0 || status.st_dev != topStatus.st_dev) continue;
      if (S_ISDIR(status.st_mode))
        pending.push_back({child});
      else if (S_ISREG(status.st_mode))
        items.push_back(TFileOperation::CreatePathObject(child, root, false));
    }
  }
  // The folder itself as an object of its path too: the driver checked it against the scan before
  // the operation began, and what happened below it since is this operation's own doing.
  items.push_back(TFileOperation::CreatePathObject(top, root, true));
  return items;
}

void TInvokeOperationWorkItem::InvokeCompressOperation(const Ref<IHierarchicalObject>& pSource) {
  if (!pSource) return;
  const bool decompress = fSettings.FileOperationOptions.OperationType == T::DeCompressOperation;
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  const bool folder = TFileOperation::IsFolderObject(pSource);
  THierarchicalObjects items{pSource};
  if (folder) {
    // The number of objects is unknown while they are collected, so the bar runs without a
    // maximum. The earlier state is kept to be restored on both ways out, after an error as well
    // as after success.
    const bool marquee = progress && progress->GetMarquee();
    if (progress) progress->SetMarquee(true);
    try {
      items = CollectCompressionObjects(pSource);
    } catch (const EOSError& e) {
      if (progress) progress->SetMarquee(marquee);
      TFileOperation::HandleError(fSettings, pSource, {}, TFileOperation::FormatOSError(e));
      return;
    }
    if (progress) progress->SetMarquee(marquee);
  }
  TShellCommand command(decompress ? TFileSystemRootOperations::DecompressVerb : TFileSystemRootOperations::CompressVerb);
  // Each collected object is changed by itself, not again with everything below it.
  if (folder) command.Destination = TFileSystemRootOperations::SingleObjectCompression;
  // Compared with the number of items at the end. A failed item or a cancel leaves it smaller, and
  // then the tree reads the folder again instead of taking the new state for everything below it.
  size_t changed = 0;
  for (const Ref<IHierarchicalObject>& item : items) {
    if (progress && progress->IsCancellationRequested()) break;
    WaitWhilePaused();
    if (progress && progress->IsCancellationRequested()) break;
    Ref<TBaseRootOperations> operations = OperationsOf(item->GetRoot());
    if (!operations) {
      TFileOperation::HandleError(fSettings, item, {}, "Operation is not supported.");
      continue;
    }
    if (progress)
      progress->StepIt(1, item->GetObjectName(), std::string(decompress ? "Decompressing" : "Compressing") + " " + item->GetFullPath());
    try {
      operations->ExecuteCommand(item, command);
      ++changed;
      TFileOperation::LogSuccess(fSettings, item, {}, {}, false);
    } catch (const EOSError& e) {
      TFileOperation::HandleError(fSettings, item, {}, TFileOperation::FormatOSError(e));
    } catch (const Exception& e) {
      // A changed object, or a volume that refuses: that item fails, the others go on.
      TFileOperation::HandleError(fSettings, item, {}, e.what());
    }
  }
  // Every item changed: the tree's nodes take the new state in place. Otherwise which of them did
  // is not known there, and the tree reads the folder again.
  if (folder)
    if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pSource)) {
      if (changed == items.size())
        TFileSystemRootOperations::CompressionChanged(element, decompress, true);
      else if (auto* root = dynamic_cast<IVastmereRoot*>(element->GetRoot().Get()))
        root->RefreshElement(element, true);
    }
}

// Handles the sources of one root together, where the other item class takes a single source. It
// serves the Trash, the clipboard (a copy without a destination) and running a program on one
// object after the other; for another type each source is booked as unsupported.
void TInvokeMultiOperationWorkItem::DoWork() {
  WaitWhilePaused();
  if (GetStatus() == TTaskStatus::Canceled || Cancelled()) return;
  if (fSettings.FileOperationOptions.OperationType == T::DeleteOperation) {
    InvokeRecycleOperation();
    return;
  }
  if (fSettings.FileOperationOptions.OperationType == T::CopyOperation &&
      fSettings.FileOperationOptions.Destination.empty()) {
    InvokeCopyToClipboardOperation();
    return;
  }
  if (fSettings.FileOperationOptions.OperationType == T::ExecOperation) {
    // One program run after the other, in the order of the selection.
    for (const Ref<IHierarchicalObject>& source : fSettings.Sources) {
      WaitWhilePaused();
      if (Cancelled()) return;
      InvokeExecOperation(source);
    }
    return;
  }
  for (const Ref<IHierarchicalObject>& source : fSettings.Sources)
    TFileOperation::HandleError(fSettings, source, fSettings.FileOperationOptions.Destination,
                                "Operation is not supported.");
}

void TInvokeMultiOperationWorkItem::InvokeCopyToClipboardOperation() {
  const THierarchicalObjects sources = fSettings.Sources;
  if (sources.empty()) return;
  // The clipboard takes the sources in one call, so they succeed or fail together: one message is
  // booked for each of them, and the callers return at once with it.
  auto failAll = [&](const std::string& pMessage) {
    for (const Ref<IHierarchicalObject>& source : sources)
      TFileOperation::HandleError(fSettings, source, kClipboardDestination, pMessage);
  };
  const TShellCommand copy(TShellAction::saCopy);
  Ref<TBaseRootOperations> operations = OperationsOf(fRoot);
  if (!operations || !operations->IsCommandEnabled(copy, nullptr)) return failAll("Operation is not supported.");
  try {
    // The clipboard of the desktop belongs to the main thread.
    if (TFileOperation::IsFileBased(fRoot))
      TMainThreadQueue::Synchronize([&] { operations->ExecuteCommandOnObjects(sources, copy); });
    else
      operations->ExecuteCommandOnObjects(sources, copy);
  } catch (const EOSError& e) {
    return failAll(TFileOperation::FormatOSError(e));
  } catch (const Exception& e) {
    return failAll(e.Message());
  }
  for (const Ref<IHierarchicalObject>& source : sources)
    TFileOperation::LogSuccess(fSettings, source, kClipboardDestination, {}, false);
}

void TInvokeMultiOperationWorkItem::InvokeRecycleOperation() {
  const THierarchicalObjects sources = fSettings.Sources;
  if (sources.empty()) return;
  const TShellCommand recycle(TShellAction::saDelete);
  Ref<TBaseRootOperations> operations = OperationsOf(fRoot);
  if (!operations || !operations->IsCommandEnabled(recycle, nullptr)) {
    // One entry for the first source stands for the whole group, as the reason is the same for the
    // others.
    TFileOperation::HandleError(fSettings, sources.front(), kDeletedDestination, "Operation is not supported.");
    return;
  }
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  // Runs in two passes. The first tries the Trash for each source and gathers those that it
  // refused; the second deals with the gathered ones, so that the user gets one question about the
  // whole list and not one per object. reasons is filled in step with refused, and the same index
  // belongs to the same source.
  THierarchicalObjects refused;
  std::vector<std::string> reasons;
  for (const Ref<IHierarchicalObject>& source : sources) {
    WaitWhilePaused();
    if (Cancelled()) break;
    const std::string path = TFileOperation::PathOf(source);
    if (progress) progress->StepIt(1, source->GetObjectName(), "Deleting: " + path);
    // Looked at first: a Trash that cannot be made also answers "not found".
    if (Vanished(path)) {
      LogVanished(T::DeleteOperation, path, kTrashDestination);
      continue;
    }
    try {
      operations->ExecuteCommand(source, recycle);
      TFileOperation::LogSuccess(fSettings, source, kTrashDestination, {}, false);
    } catch (const EOSError& e) {
      // Stopped before it ran (a before-command handler): not the Trash's refusal, so nothing is
      // offered for deleting for good.
      if (e.ErrorCode == 1223) {
        TFileOperation::HandleError(fSettings, source, kTrashDestination, TFileOperation::FormatOSError(e));
        continue;
      }
      refused.push_back(source);
      reasons.push_back(TFileOperation::FormatOSError(e));
    } catch (const EInvalidOperation& e) {
      // This kind of failure does not enter the refused list and so is not offered for deleting
      // for good; it ends as an error here.
      TFileOperation::HandleError(fSettings, source, kTrashDestination, e.what());
    }
  }
  if (refused.empty()) return;
  // Never for good without the user's word: unattended runs and a cancel leave the objects.
  const bool unattended = GetNoGUIFlag();
  auto ask = TFileOperationConfirmations::Get().ConfirmDeleteWithoutTrash;
  // The order of the terms matters: the question is put last and so does not appear in an
  // unattended run, after a cancel or without a handler.
  const bool force = !unattended && !Cancelled() && ask && ask(refused);
  for (size_t i = 0; i < refused.size(); ++i) {
    const Ref<IHierarchicalObject>& source = refused[i];
    if (!force) {
      // When nobody could be asked, the object is booked as an error together with the Trash's
      // reason. When the user said no or cancelled, it is booked as skipped.
      if (unattended || !ask)
        TFileOperation::HandleError(fSettings, source, kTrashDestination,
                                    reasons[i] + " It could not be moved to the Trash and was left as it is");
      else
        TFileOperation::LogSuccess(fSettings, source, kTrashDestination, "Skipped. It could not be moved to the Trash.", true);
      continue;
    }
    try {
      // The same operations object is used with the permanent command. The destination in the log
      // changes from Trash to Deleted, so the log shows which objects cannot be fetched back.
      operations->ExecuteCommand(source, TShellCommand(TShellAction::saDeleteNoUndo));
      TFileOperation::LogSuccess(fSettings, source, kDeletedDestination, {}, false);
    } catch (const EOSError& e) {
      TFileOperation::HandleError(fSettings, source, kDeletedDestination, TFileOperation::FormatOSError(e));
    } catch (const EInvalidOperation& e) {
      TFileOperation::HandleError(fSettings, source, kDeletedDestination, e.what());
    }
  }
}

namespace {

// What a folder of a service (a cloud drive) holds, which no file system can be asked: as the
// scan shows it, every file at any depth and each folder that holds nothing, in name order.
THierarchicalObjects ServiceFolderItems(const Ref<IHierarchicalObject>& pFolder) {
  Ref<IHierarchicalElement> top = Query<IHierarchicalElement>(pFolder);
  if (!top) throw EOSError::CreateWithPath(3, TFileOperation::PathOf(pFolder));
  THierarchicalObjects items;
  // Holds the full paths met so far. The enumeration is unrestricted and may already bring deeper
  // entries, while each folder found is also queued for an enumeration of its own; without this
  // set a file could be listed twice.
  std::set<std::string> seen;
  std::vector<Ref<IHierarchicalElement>> pending{top};
  while (!pending.empty()) {
    Ref<IHierarchicalElement> folder = std::move(pending.back());
    pending.pop_back();
    THierarchicalObjects children;
    auto future = folder->GetEnumeratorFiltered(TRecursionLevel::Unrestricted());
    Ref<IEnumerator<Ref<IHierarchicalElement>>> entries = future ? future->GetValue() : nullptr;
    while (entries && entries->MoveNext())
      if (Ref<IHierarchicalElement> entry = entries->GetCurrent()) children.push_back(Ref<IHierarchicalObject>(entry));
    THierarchicalObjectsHelper::ExpandFileCollections(children);
    // An empty folder becomes an item itself, because no file below it would cause it to be made
    // at the target. Folders with contents are not listed, as their files bring them along.
    if (children.empty()) items.push_back(Ref<IHierarchicalObject>(folder));
    // Each entry once, however deep the enumeration reaches.
    for (const Ref<IHierarchicalObject>& child : children) {
      if (!child || !seen.insert(child->GetFullPath()).second) continue;
      if (!TFileOperation::IsFolderObject(child)) items.push_back(child);
      else if (Ref<IHierarchicalElement> below = Query<IHierarchicalElement>(child)) pending.push_back(below);
    }
  }
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a->GetFullPath() < b->GetFullPath(); });
  return items;
}

} // namespace

THierarchicalObjects TInvokeOperationWorkItem::CollectObjects(const Ref<IHierarchicalObject>& pSource) {
  if (!TFileOperation::IsFolderObject(pSource)) return {pSource};
  // The file system names a local folder's files; a service's folder, only its scan does.
  if (!TFileOperation::IsFileBased(pSource->GetRoot())) return ServiceFolderItems(pSource);
  return TFileOperation::GetFiles(pSource);
}

void TInvokeOperationWorkItem::InvokeMoveCopyOperation(const Ref<IHierarchicalObject>& pSource) {
  if (!pSource) return;
  if (!TFileOperation::IsFileBased(pSource->GetRoot())) return MoveCopyItems(pSource);
  const TFileOperationOptions& options = fSettings.FileOperationOptions;
  try {
    // The transfer is passed as a callback, and WholeFolder, set by the driver, chooses between
    // one rename and a move file by file. Failures of single items are booked inside the callback;
    // what arrives in the handlers below concerns the source as a whole.
    TFileSystemRootOperations::TransferInto(
        {pSource}, options.Destination, options.OperationType == T::MoveOperation,
        [&] { fSettings.WholeFolder ? MoveWholeFolder(pSource) : MoveCopyItems(pSource); });
  } catch (const EOSError& e) {
    TFileOperation::HandleError(fSettings, pSource, options.Destination, TFileOperation::FormatOSError(e));
  } catch (const EInvalidOperation& e) {
    TFileOperation::HandleError(fSettings, pSource, options.Destination, e.what());
  }
}

// Tries to move a folder with a single rename and falls back to moving it file by file. The
// contents are listed and checked before the rename, because their old paths no longer exist after
// it. WholeFolderBelow holds the folder itself and the folders below it, and the files of each are
// gathered in turn.
void TInvokeOperationWorkItem::MoveWholeFolder(const Ref<IHierarchicalObject>& pSource) {
  const TFileOperationOptions& options = fSettings.FileOperationOptions;
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  const std::string source = TFileOperation::PathOf(pSource);
  std::string target;
  // What the folder holds is what the log and the results name, as a move file by file names it.
  THierarchicalObjects items;
  try {
    target = TFileOperation::CombinePath(pSource, fSettings);
    for (const Ref<IHierarchicalObject>& folder : fSettings.WholeFolderBelow) {
      THierarchicalObjects files = TFileOperation::GetFiles(folder);
      items.insert(items.end(), files.begin(), files.end());
    }
    // Each file still what the scan saw, as a move file by file checks it; one that is not goes
    // item by item, where it is refused alone.
    for (const Ref<IHierarchicalObject>& item : items)
      if (!TFileOperation::IsFolderObject(item)) TFileSystemRootOperations::CheckUnchanged(item);
  } catch (const EOSError& e) {
    TDebug::Log("TFileOperation: \"" + source + "\" is moved file by file: " + e.what());
    // An empty target is the sign for the fallback: the rename below is left out and the files are
    // moved one by one.
    target.clear();
  } catch (const EInvalidOperation& e) {
    TDebug::Log("TFileOperation: \"" + source + "\" is moved file by file: " + e.what());
    target.clear();
  }
  std::unique_lock<std::shared_mutex> lock(OperationLock(), std::defer_lock);
  if (options.LockIsNeeded) lock.lock();
  // Asked after the lock, since waiting for it can take as long as another item's whole work.
  if (Cancelled()) return;
  // The name must still be free: nothing is moved over what came there meanwhile.
  if (!target.empty() && renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    const Ref<IUndoStreamWriter>& undo = fSettings.UndoStreamWriter;
    for (const Ref<IHierarchicalObject>& item : items) {
      const std::string path = TFileOperation::PathOf(item);
      // The part behind the old folder is put behind the new one. With source /a/b and target
      // /x/b, the file /a/b/c/d.txt loses its first 4 characters and /c/d.txt becomes
      // /x/b/c/d.txt.
      const std::string moved = target + path.substr(source.size());
      if (progress)
        progress->StepIt(1, item->GetObjectName(),
                         "From " + InQuotes(TPath::GetParentFolderName(path)) + " to " +
                             InQuotes(TPath::GetParentFolderName(moved)));
      if (undo) {
        // One rename moved everything, but the undo script and the log get an entry per object, as
        // after a move file by file. A folder in the list needs to be made again; a file is moved
        // back on its own.
        if (TFileOperation::IsFolderObject(item)) undo->WriteFolderOperation(path);
        else undo->WriteMoveOperation(path, moved, TLinkType::ltNone);
      }
      TFileOperation::LogSuccess(fSettings, item, moved, {}, false);
    }
    return;
  }
  if (!target.empty())
    TDebug::Log("TFileOperation: \"" + source +
                "\" is moved file by file: " + SysErrorMessage(Win32ErrorFromErrno(errno)));
  // MoveCopyItems takes the same lock itself, and a shared_mutex must not be locked twice by one
  // thread: keeping it here would block the item for good.
  if (lock.owns_lock()) lock.unlock();
  // Each folder by itself, parents first, as any other move.
  for (const Ref<IHierarchicalObject>& folder : fSettings.WholeFolderBelow) {
    if (Cancelled()) break;
    // For an item of this kind the driver queued the folder without making its target folders, so
    // that the rename would find the name free. They are made now; if one fails, its direct files
    // are left where they are and the other folders go on.
    if (TFileOperation::IsFileBased(options.DestinationRoot)) {
      try {
        MakeTargetFolder(TFileOperation::CombinePath(folder, fSettings), TFileOperation::PathOf(folder), options.Flags,
                         options.Destination);
      } catch (const EOSError& e) {
        TFileOperation::HandleError(fSettings, folder, options.Destination, TFileOperation::FormatOSError(e));
        continue;
      }
    }
    MoveCopyItems(folder);
  }
}

// Moves or copies what CollectObjects lists for one source. The list is made before the lock is
// taken; then each item gets its target path and goes either through the file system or through a
// service. An item that fails is booked and the loop goes on.
void TInvokeOperationWorkItem::MoveCopyItems(const Ref<IHierarchicalObject>& pSource) {
  const bool move = fSettings.FileOperationOptions.OperationType == T::MoveOperation;
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  THierarchicalObjects items;
  try {
    items = CollectObjects(pSource);
  } catch (const EOSError& e) {
    TFileOperation::HandleError("Collect files", pSource, fSettings.FileOperationOptions.Destination,
                                fSettings.Logging.Errors, TFileOperation::FormatOSError(e), fSettings.Logging.Logfile);
    return;
  }
  std::unique_lock<std::shared_mutex> lock(OperationLock(), std::defer_lock);
  if (fSettings.FileOperationOptions.LockIsNeeded) lock.lock();
  for (const Ref<IHierarchicalObject>& item : items) {
    if (progress && progress->IsCancellationRequested()) break;
    WaitWhilePaused();
    if (progress && progress->IsCancellationRequested()) break;
    const std::string path = TFileOperation::PathOf(item);
    std::string target;
    try {
      target = TFileOperation::CombinePath(item, fSettings);
    } catch (const EOSError& e) {
      TFileOperation::HandleError(fSettings, item, fSettings.FileOperationOptions.Destination,
                                  TFileOperation::FormatOSError(e));
      continue;
    }
    if (progress)
      progress->StepIt(1, item->GetObjectName(),
                       "From " + InQuotes(TPath::GetParentFolderName(path)) + " to " +
                           InQuotes(TPath::GetParentFolderName(target)));
    // This holds for a move alone. A copy onto itself goes on to the collision handling, where the
    // chosen behaviour can give it a free name beside the original.
    if (move && path == target) {
      TFileOperation::LogSuccess(fSettings, item, target, "Skipped. The source and destination are equal.", false);
      continue;
    }
    const bool sourceFileBased = TFileOperation::IsFileBased(item->GetRoot());
    const bool destinationFileBased = TFileOperation::IsFileBased(fSettings.FileOperationOptions.DestinationRoot);
    // Both sides have to be file based for an ordinary copy. Otherwise the service way is taken,
    // and a file based source means an upload.
    if (sourceFileBased && destinationFileBased) {
      if (CopyOrMoveFile(item, target, move) == 50) break;
    } else if (!TransferThroughService(item, target, move, sourceFileBased)) {
      break;
    }
  }
}

// Moves or copies one item when at least one side is a service. The result tells the loop whether
// to go on: true also after a failed item, because the next may still work, and false when the
// service's sign-in has failed or was cancelled.
bool TInvokeOperationWorkItem::TransferThroughService(const Ref<IHierarchicalObject>& pItem, std::string pTarget,
                                                      bool pMove, bool pUpload) {
  const TFileOperationOptions& options = fSettings.FileOperationOptions;
  const bool folder = TFileOperation::IsFolderObject(pItem);
  // This reference owns the operations object; the pointer in the next line merely looks into it
  // and must not outlive it.
  Ref<IRootOperations> sourceChecks = RootOperationsOf(pItem->GetRoot().Get());
  auto* sourceOperations = dynamic_cast<TBaseRootOperations*>(sourceChecks.Get());
  Ref<IRemoteStorageService> service;
  if (pUpload) {
    if (auto provider = Query<IRemoteStorageServiceProvider>(options.DestinationRoot))
      service = provider->GetRemoteStorageService();
  }
  if ((pUpload && !service) || (!pUpload && !sourceOperations)) {
    TFileOperation::HandleError(fSettings, pItem, pTarget, "Operation is not supported.");
    return true;
  }
  bool holding = false;
  try {
    // Just before it is touched: still there.
    if (pUpload) {
      if (!folder) TFileSystemRootOperations::CheckUnchanged(pItem);
    } else if (!sourceChecks->CheckIfValid(pItem)) {
      throw EOSError::CreateWithPath(2, TFileOperation::PathOf(pItem));
    }
    bool replace = false;
    if (!HandleExistingFiles(pItem, pTarget, replace)) return true;
    // HandleExistingFiles has claimed the target name for a file by now, though not for a folder.
    // From here on a failure has to give the claim back, which both handlers do when this is set.
    holding = !folder && fSettings.Logging.Targets;
    if (pUpload) {
      if (folder) {
        // The service wants the parent and the new name apart: for /x/new they are /x and "new".
        std::string parent = TFileOperation::PathOf(TFileOperation::CreateParentFolderObject(pTarget, options.DestinationRoot));
        service->CreateFolder(parent, NameOf(pTarget),
                              options.Flags.Contains(F::PreserveTimestamps) ? TFileOperation::PathOf(pItem) : std::string());
      } else {
        // The wish to keep dates and the leave to replace are separate bits, joined into one flags
        // value. Replacing is set only if the collision handling found an existing file and
        // allowed it.
        service->Upload(TFileOperation::PathOf(pItem),
                        TFileOperation::CreateParentFolderObject(pTarget, options.DestinationRoot),
                        (options.Flags.Contains(F::PreserveTimestamps) ? cUploadKeepDates : 0u) |
                            (replace ? cUploadReplaceExisting : 0u));
      }
      if (pMove) {
        // Only once the service has taken it; rmdir leaves a folder that is not empty.
        const std::string source = TFileOperation::PathOf(pItem);
        if ((folder ? rmdir(source.c_str()) : unlink(source.c_str())) != 0) throw EOSError::FromErrno(errno, source);
      }
    } else {
      if (folder)
        MakeTargetFolder(pTarget, {}, {});
      else
        sourceOperations->ExecuteCommand(pItem, TShellCommand::Create(TShellAction::saCopy, pTarget));
      // Stands after the transfer in the same try block: if that throws, this line is not reached
      // and the source stays.
      if (pMove) sourceOperations->ExecuteCommand(pItem, TShellCommand(TShellAction::saDeleteNoUndo));
    }
    TFileOperation::LogSuccess(fSettings, pItem, pTarget, {}, false);
  } catch (const EOSError& e) {
    if (holding) fSettings.Logging.Targets->Release(pTarget);
    TFileOperation::HandleError(fSettings, pItem, pTarget, TFileOperation::FormatOSError(e));
    // A service that cannot sign in any more takes nothing else.
    if (service) {
      const TAuthenticationState state = service->GetAuthenticationState();
      if (state == TAuthenticationState::Failed || state == TAuthenticationState::Cancelled) return false;
    }
  } catch (const EInvalidOperation& e) {
    if (holding) fSettings.Logging.Targets->Release(pTarget);
    TFileOperation::HandleError(fSettings, pItem, pTarget, e.what());
  }
  return true;
}

namespace {

// The file system's names and the names the operation's items hold are taken alike, so that a
// free name is free of both.
class TClaimAwareOperations : public TFileSystemRootOperations {
public:
  explicit TClaimAwareOperations(std::shared_ptr<TOperationTargets> pTargets)
      : TFileSystemRootOperations(nullptr), fTargets(std::move(pTargets)) {}
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override {
    // GetUniquePath is given this object to ask whether a candidate exists. A name that another
    // item has claimed but not yet written counts as existing, which the disk alone could not
    // tell.
    return (fTargets && fTargets->Claimed(pObject->GetFullPath())) || TFileSystemRootOperations::CheckIfValid(pObject);
  }

private:
  std::shared_ptr<TOperationTargets> fTargets;
};

// A free name beside pTarget ("name (copy).ext", "name (copy 2).ext" ...), held for the caller.
std::string ClaimFreeName(const std::string& pTarget, const std::shared_ptr<TOperationTargets>& pTargets) {
  auto operations = Make<TClaimAwareOperations>(pTargets);
  // Another item may claim the candidate between the search and the claim. Then Claim fails and
  // the search starts again, now with that name taken: if two items both find "a (copy).txt", one
  // gets it and the other ends at "a (copy 2).txt".
  for (;;) {
    std::string candidate = TBaseRootOperations::GetUniquePath(pTarget, *operations);
    if (!pTargets || pTargets->Claim(candidate)) return candidate;
  }
}

const char* const kOwnTargetSkipped = "Skipped. Another source of this operation went to the same destination.";
const char* const kOwnTargetRefused =
    "Not replaced: another source of this operation went to this destination; this one stays where it is.";

} // namespace

// Called when another source of the same operation has already claimed the target. True means that
// pTarget now holds a new name, claimed for this item, and the transfer may go on. False means
// that the item is done with: it has been booked as skipped or as refused.
bool TInvokeOperationWorkItem::HandleOwnTarget(const Ref<IHierarchicalObject>& pSource, std::string& pTarget,
                                               const Ref<IRootOperations>& pServiceOperations) {
  const std::shared_ptr<TOperationTargets>& targets = fSettings.Logging.Targets;
  switch (fSettings.FileOperationOptions.CollisionBehavior) {
  case C::KeepExisting: TFileOperation::LogSuccess(fSettings, pSource, pTarget, kOwnTargetSkipped, true); return false;
  case C::RenameExisting:
  case C::RenameNewIfExisting:
    // The result already there is no older file to back up: the new one takes a free name.
    if (!pServiceOperations) {
      pTarget = ClaimFreeName(pTarget, targets);
      return true;
    }
    // The service knows its own files but not the claims of this operation, so the name it calls
    // free can still be the target itself or one that another item holds. Both cases end in the
    // refusal below.
    if (std::string free = TBaseRootOperations::GetUniquePath(pTarget, *pServiceOperations);
        free != pTarget && targets->Claim(free)) {
      pTarget = std::move(free);
      return true;
    }
    break;
  // Replacing would destroy what another source of this very run has just put there, so neither
  // replacing mode is followed here.
  case C::ReplaceExisting:
  case C::ReplaceOlderExisting: break;
  }
  TFileOperation::HandleError(fSettings, pSource, pTarget, kOwnTargetRefused);
  return false;
}

// Decides what happens when the target of a file is taken. On true the item may be written to
// pTarget, which may have changed and is claimed for it, and pReplace says whether a file there
// may be overwritten. On false the item is not written: its result has been booked, except when
// the destination offers no operations, and this item's claim is given back.
bool TInvokeOperationWorkItem::HandleExistingFiles(const Ref<IHierarchicalObject>& pSource, std::string& pTarget,
                                                   bool& pReplace) {
  pReplace = false;
  const TFileOperationOptions& options = fSettings.FileOperationOptions;
  // Folders are merged into what is there, so they neither claim a name nor count as a collision.
  if (TFileOperation::IsFolderObject(pSource)) return true;
  const std::shared_ptr<TOperationTargets>& targets = fSettings.Logging.Targets;
  const bool fileBased = TFileOperation::IsFileBased(options.DestinationRoot);
  Ref<IRootOperations> service = fileBased ? nullptr : RootOperationsOf(options.DestinationRoot.Get());
  if (!fileBased && !service) return false;
  // A name another source of this operation went to holds its result, not an existing file.
  if (targets && !targets->Claim(pTarget)) return HandleOwnTarget(pSource, pTarget, service);
  // pTarget is held from here on; what is not written after all is given back.
  auto release = [&] {
    if (targets) targets->Release(pTarget);
    return false;
  };
  // Exchanges the claim for one on another name. If the new name is already held by another item,
  // the claim fails with pTarget set to that foreign name; the caller must then return without
  // releasing it, or it would free the other item's claim.
  auto moveTo = [&](std::string pFree) {
    if (pFree == pTarget) return true;
    release();
    pTarget = std::move(pFree);
    return !targets || targets->Claim(pTarget);
  };
  if (!fileBased) {
    bool exists = false;
    try {
      // A null result of a disk call would not help here: the service has to be asked, and that
      // can fail. Since nothing is known about the target then, the item is booked as an error and
      // its claim is given back.
      exists = service->CheckIfValid(TFileOperation::CreatePathObject(pTarget, options.DestinationRoot, false));
    } catch (const EOSError& e) {
      TFileOperation::HandleError(fSettings, pSource, pTarget, std::string("Error HandleExistingFiles.CheckIfValid: ") + e.what());
      return release();
    }
    if (!exists) return true;
    switch (options.CollisionBehavior) {
    case C::ReplaceExisting: pReplace = true; return true;
    case C::KeepExisting:
      TFileOperation::LogSuccess(fSettings, pSource, pTarget, "Skipped. The destination already exists.", true);
      return release();
    case C::RenameNewIfExisting:
      if (moveTo(TBaseRootOperations::GetUniquePath(pTarget, *service))) return true;
      TFileOperation::HandleError(fSettings, pSource, pTarget, kOwnTargetRefused);
      return false;
    default:
      // Backups and dates of a service's files are not reached from here yet.
      TFileOperation::HandleError(fSettings, pSource, pTarget, "Operation is not supported.");
      return release();
    }
  }
  struct stat existing {};
  // lstat does not follow links, so a link whose target is gone still counts as something that
  // exists.
  if (lstat(pTarget.c_str(), &existing) != 0) return true;
  // What is not a file (or a link) is never replaced: a folder would take the file into it, a
  // device or a pipe would receive its content.
  if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode) &&
      options.CollisionBehavior != C::KeepExisting && options.CollisionBehavior != C::RenameNewIfExisting) {
    TFileOperation::HandleError(fSettings, pSource, pTarget, "The destination exists and is no file.");
    return release();
  }
  switch (options.CollisionBehavior) {
  case C::ReplaceExisting: pReplace = true; return true;
  case C::KeepExisting:
    TFileOperation::LogSuccess(fSettings, pSource, pTarget, "Skipped. The destination already exists.", true);
    return release();
  case C::RenameExisting:
    try {
      // The existing file is put aside before the new one is written. If that fails, the item
      // stops here with the old file still in its place.
      TFile::Backup(pTarget, INT_MAX);
    } catch (const EOSError& e) {
      TFileOperation::HandleError(fSettings, pSource, pTarget, "Error during file backup: " + TFileOperation::ErrorText(e.ErrorCode));
      return release();
    }
    pReplace = true;
    return true;
  case C::ReplaceOlderExisting: {
    TKivFileTime source, target;
    try {
      source = TFile::GetFileTimes(TFileOperation::PathOf(pSource)).LastChange;
      target = TFile::GetFileTimes(pTarget).LastChange;
    } catch (const EOSError&) {
      TFileOperation::HandleError(fSettings, pSource, pTarget, "The file time could not be retrieved.");
      return release();
    }
    // Two seconds: the resolution of the coarsest file systems a copy may have passed through.
    constexpr uint64_t tolerance = 20000000;
    // The dates count in units of 100 nanoseconds, so 20000000 units make the two seconds. With a
    // source changed at 10 s, a target from 11 s is replaced, because 12 is not less than 11,
    // while a target from 13 s counts as newer and is kept.
    if (source.Date + tolerance < target.Date) {
      TFileOperation::LogSuccess(fSettings, pSource, pTarget,
                                 "Skipped. The destination already exists with a newer timestamp.", false);
      return release();
    }
    pReplace = true;
    return true;
  }
  case C::RenameNewIfExisting:
    // The first name is given up because this item will not write there. ClaimFreeName returns
    // with the new name already claimed, so there is no moment in which another item could take
    // it.
    release();
    pTarget = ClaimFreeName(pTarget, targets);
    return true;
  }
  return release();
}

namespace {

// The folder a file goes into is made before the file, by whichever item comes first: the items
// of an operation run at once, and the copy of a file must never meet its folder half made. A
// folder that refuses new entries is told as the target's, before anything is touched.
void PrepareTargetFolder(const std::string& pTarget, const std::string& pSource, const std::string& pDestination,
                         TFileOperationFlags pFlags) {
  const std::string folder = ParentOf(pTarget);
  if (folder.empty()) return;
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    // Below the destination a folder stands for the source's own folder of that name, whose
    // permissions and dates it takes when the flags ask for them.
    const std::string parent = ParentOf(pSource);
    // The source's folder serves as the model when the target's folder lies below the destination
    // and has the same name. For /a/docs/x.txt going to /b/docs/x.txt with the destination /b,
    // /a/docs is the model of /b/docs; the destination folder itself does not lie below itself and
    // gets no model.
    const bool mirrors = IsBelow(folder, pDestination) && NameOf(folder) == NameOf(parent) &&
                         (pFlags.Contains(F::PreservePermissions) || pFlags.Contains(F::PreserveTimestamps));
    MakeTargetFolder(folder, mirrors ? parent : std::string(), pFlags);
  }
  // AT_EACCESS asks for the effective user, whose rights count when the file is opened. Only a
  // clear refusal of access or a read-only file system is thrown here; other errors are left to
  // the copy.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS))
    throw EOSError::FromErrno(errno, folder);
}

} // namespace

// Carries one file or folder over between two file based places. It checks the source, prepares
// the target's folder, settles a collision, transfers, and writes the undo and log entries last,
// so that they name only what was done. Its own handlers book EOSError and EInvalidOperation
// failures and give back the claimed name.
uint32_t TInvokeOperationWorkItem::CopyOrMoveFile(const Ref<IHierarchicalObject>& pItem, std::string pTarget,
                                                  bool pMove) {
  const TFileOperationOptions& options = fSettings.FileOperationOptions;
  const std::string source = TFileOperation::PathOf(pItem);
  const bool folder = TFileOperation::IsFolderObject(pItem);
  // The target this item holds among the operation's targets, until it is written.
  bool holding = false;
  try {
    // Just before it is touched: still there, still what the scan (or the walk) saw.
    if (!folder) TFileSystemRootOperations::CheckUnchanged(pItem);
    // The files of one folder go into one folder: it is checked (and opened) for the first of them.
    const std::string targetFolder = ParentOf(pTarget);
    // A backup renames what lies at the target: its path is checked each time.
    if (folder || targetFolder != fPreparedFolder || options.CollisionBehavior == C::RenameExisting) {
      // Both are dropped before the checks: if one of these throws, no half-checked folder is left
      // marked as prepared. The name is set again only after PrepareTargetFolder has come through.
      fPreparedFolder.clear();
      fTargetFolder.reset();
      // Not even a backup of an existing target is made through a link inside the destination.
      if (TFileOperation::IsFileBased(options.DestinationRoot))
        TFile::CheckTargetFolder(targetFolder, options.Destination);
      if (!folder) {
        PrepareTargetFolder(pTarget, source, options.Destination, options.Flags);
        fPreparedFolder = targetFolder;
      }
    }
    bool replace = false;
    // Whatever was decided about the item has been booked already, so there is nothing left to do
    // for it.
    if (!HandleExistingFiles(pItem, pTarget, replace)) return 0;
    holding = !folder && fSettings.Logging.Targets;
    const bool keepSecurity = options.Flags.Contains(F::PreservePermissions);
    const bool keepDates = options.Flags.Contains(F::PreserveTimestamps);
    const Ref<IUndoStreamWriter>& undo = fSettings.UndoStreamWriter;
    if (folder) {
      CreateDestinationFolder(pTarget, pItem);
      if (pMove) {
        // rmdir takes the source folder if it is empty by now and refuses otherwise. Folders that
        // still hold files are taken away by the closing step, after the other items have run.
        rmdir(source.c_str());
        if (undo) undo->WriteFolderOperation(source);
      }
    } else if (pMove) {
      // The flags let an existing file be replaced, and a move between file systems be done as a
      // copy, when the collision handling has set replace. The target root and the hard link map
      // are handed on as they are for a copy.
      TMoveOptions move = TMoveOptions::Create(keepSecurity, keepDates, options.GetLinkType(), false, true, false,
                                               replace ? MoveFileFlag::ReplaceExisting | MoveFileFlag::CopyAllowed : 0);
      move.TargetRoot = options.Destination;
      move.HardLinks = fSettings.HardLinks.get();
      TFile::Move(source, pTarget, move);
      if (undo) undo->WriteMoveOperation(source, pTarget, move.LinkType);
    } else {
      if (IsLink(source)) {
        CopyLink(source, pTarget, replace, options.Destination);
      } else {
        // The folder is opened with the first ordinary file that goes into it and kept for the
        // following ones, until the target folder changes or an error drops it. A file whose
        // folder was not prepared works without it.
        if (!fTargetFolder && !fPreparedFolder.empty() && TFileOperation::IsFileBased(options.DestinationRoot)) {
          try {
            fTargetFolder = std::make_unique<TTargetFolder>(fPreparedFolder, options.Destination);
          } catch (const EOSError&) {
            // The copy opens the folder itself, and tells why it cannot.
          }
        }
        TFile::Copy(source, pTarget, !replace, keepSecurity, keepDates, options.Destination, fSettings.HardLinks.get(),
                    fTargetFolder.get());
      }
      if (undo) undo->WriteDeleteOperation(pTarget, source);
    }
    TFileOperation::LogSuccess(fSettings, pItem, pTarget, {}, false);
  } catch (const EOSError& e) {
    // The name is given back because nothing was finished there, so another source may still take
    // it.
    if (holding) fSettings.Logging.Targets->Release(pTarget);
    // The folder is looked at anew for the next file: it may be what failed.
    fPreparedFolder.clear();
    fTargetFolder.reset();
    TFileOperation::HandleError(fSettings, pItem, pTarget, TFileOperation::FormatOSError(e));
  } catch (const EInvalidOperation& e) {
    if (holding) fSettings.Logging.Targets->Release(pTarget);
    fPreparedFolder.clear();
    fTargetFolder.reset();
    TFileOperation::HandleError(fSettings, pItem, pTarget, e.what());
  }
  return 0;
}

void TInvokeOperationWorkItem::CreateDestinationFolder(const std::string& pTarget,
                                                       const Ref<IHierarchicalObject>& pSource) {
  MakeTargetFolder(pTarget, pSource ? TFileOperation::PathOf(pSource) : std::string(), fSettings.FileOperationOptions.Flags,
                   fSettings.FileOperationOptions.Destination);
}

// ---- Empty folders ----

TDeleteEmptyFoldersWorkItem::TDeleteEmptyFoldersWorkItem(THierarchicalObjects pFolders, TFileOperationLogging pLogging,
                                                         bool pIsEmptyFolderOption)
    : fFolders(std::move(pFolders)), fLogging(std::move(pLogging)), fIsEmptyFolderOption(pIsEmptyFolderOption) {}

namespace {

// Carries the state of one walk over empty folders: the limit it must not pass, where results go
// and which folders changed. RemoveBelow clears what lies under a folder and tells whether that
// folder is now empty; Remove then takes the folder itself. The two call each other's work from
// the bottom up.
struct TEmptyFolderRemoval {
  // Kept without trailing slashes so that it compares equal to a folder's path. It stays empty
  // when there is no root.
  std::string RootPath;
  bool Log = false;
  TFileOperationObjectList Errors;
  Ref<IFileOperationLogFile> Logfile;
  Ref<IHierarchicalRoot> Root;
  // The parents of the folders removed. A set, so a folder that lost ten children is reported to
  // the scan once.
  std::set<std::string> Changed;

  // Bottom up: a folder goes only once everything below it went; rmdir refuses anything else.
  bool RemoveBelow(const std::string& pFolder) {
    DIR* dir = opendir(pFolder.c_str());
    // A folder that cannot be read counts as not empty, which also keeps the folders above it.
    if (!dir) return false;
    std::vector<std::string> folders;
    bool others = false;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = pFolder + "/" + std::string(name);
      struct stat status {};
      // lstat makes a link to a folder count as other content: it is not walked into, and the
      // folder that holds it stays.
      if (lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        folders.push_back(child);
      else
        others = true;
    }
    // Closed before going deeper, so that the depth of the tree does not add up open descriptors.
    closedir(dir);
    // The loop goes on after a child that stays, so its siblings are still cleaned. If /t holds an
    // empty folder a and a folder b with a file, a is removed, b stays, and /t is reported as not
    // empty.
    bool empty = !others;
    for (const std::string& child : folders)
      if (!RemoveBelow(child) || !Remove(child)) empty = false;
    return empty;
  }

  bool Remove(const std::string& pFolder) {
    // The root of the scan stays even when it is empty.
    if (pFolder == RootPath) return false;
    if (rmdir(pFolder.c_str()) != 0) {
      // Kept at once, since the calls below may change errno. ENOTEMPTY and EEXIST both mean that
      // something lies in the folder, which can have come after the listing; that is no error and
      // is passed over quietly. ENOENT is at most noted in the debug log, and the rest are booked
      // as errors.
      const int error = errno;
      if (error == ENOENT && Log)
        TDebug::Log("Deleting empty folder: \"" + pFolder + "\" -> Deleted: Success.Skipped. Folder does not exist.");
      else if (error != ENOTEMPTY && error != EEXIST && error != ENOENT)
        TFileOperation::HandleError("Deleting empty folder", TFileOperation::CreatePathObject(pFolder, Root, true),
                                    "Deleted", Errors, TFileOperation::FormatOSError(EOSError::FromErrno(error, pFolder)),
                                    Logfile);
      return false;
    }
    if (Log) {
      TDebug::Log("Deleting empty folder: \"" + pFolder + "\" -> Deleted: Success.");
      TFileOperation::WriteLogEntry(Logfile, "Deleting empty folder", pFolder, "Deleted", "Success.");
    }
    Changed.insert(ParentOf(pFolder));
    return true;
  }
};

} // namespace

void TDeleteEmptyFoldersWorkItem::DoWork() {
  if (fLogging.Progress) fLogging.Progress->SetMarquee(true);
  // A folder inside another one of the list is dropped, as the walk from the upper one reaches it
  // anyway.
  TFileOperation::RemoveSubPathsAndDuplicates(fFolders, nullptr);
  for (const Ref<IHierarchicalObject>& folder : fFolders) {
    if (fLogging.Progress && fLogging.Progress->IsCancellationRequested()) break;
    TEmptyFolderRemoval removal;
    removal.Root = folder->GetRoot();
    if (removal.Root) {
      removal.RootPath = removal.Root->GetPath();
      while (removal.RootPath.size() > 1 && removal.RootPath.back() == '/') removal.RootPath.pop_back();
    }
    // Successes are logged when the user asked for empty folders to be deleted, but not when this
    // just tidies up after a move. Errors are booked in both cases.
    removal.Log = fIsEmptyFolderOption;
    removal.Errors = fLogging.Errors;
    removal.Logfile = fLogging.Logfile;
    const std::string path = TFileOperation::PathOf(folder);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (fIsEmptyFolderOption)
        TDebug::Log("Deleting empty folder: \"" + path + "\" -> Deleted: Success.Skipped. Folder does not exist.");
      continue;
    }
    // The status comes from lstat, so a link to a folder is not followed and nothing is removed
    // behind it.
    if (!S_ISDIR(status.st_mode)) continue;
    if (removal.RemoveBelow(path)) removal.Remove(path);
    for (const std::string& changed : removal.Changed) TellFolderChanged(removal.Root, changed);
  }
  if (fLogging.Progress) fLogging.Progress->SetMarquee(false);
}

// ---- The driver ----

namespace {

// True when another source's target is pTarget, or lies below or above it.
bool TargetMet(const std::multiset<std::string>& pTargets, const std::string& pTarget) {
  // The set holds the source's own target too, so one entry is expected and a second one belongs
  // to another source.
  if (pTargets.count(pTarget) > 1) return true;
  const std::string below = pTarget == "/" ? pTarget : pTarget + "/";
  // In a sorted set the paths that begin with "/x/b/" stand together, and lower_bound gives the
  // first of them if there is one. One look therefore answers whether a target lies below /x/b,
  // and /x/bc is not mistaken for one.
  if (auto next = pTargets.lower_bound(below); next != pTargets.end() && next->starts_with(below)) return true;
  // Climbs from the target to "/" and asks at each step for a target above it. ParentOf gives "/"
  // for "/", so the loop ends itself by setting an empty string after that step.
  for (std::string above = ParentOf(pTarget); !above.empty(); above = above == "/" ? std::string() : ParentOf(above))
    if (pTargets.count(above) != 0) return true;
  return false;
}

// True when a folder moved within one file system can go in one rename, as a move file by file
// would leave it: nothing at its target yet, the target's folder there and no link below the
// destination, one file system for the folder, the target's folder and every folder below it
// (no mount point between), and each of them a folder the user may read and empty.
bool GoesWhole(const std::string& pSource, const std::string& pTarget, const std::string& pDestination,
               const THierarchicalObjects& pFolders) {
  struct stat source {
  }, parent{}, existing{};
  // A rename cannot put a folder into itself, and a target above the source is occupied by
  // definition. False is no failure anywhere in this function; it just sends the folder the slower
  // way, file by file.
  if (pTarget == pSource || IsBelow(pTarget, pSource) || IsBelow(pSource, pTarget)) return false;
  if (lstat(pSource.c_str(), &source) != 0 || !S_ISDIR(source.st_mode)) return false;
  // Only a clear "not there" lets the folder go whole. With any other error the state of the
  // target is unknown.
  if (lstat(pTarget.c_str(), &existing) == 0 || errno != ENOENT) return false;
  const std::string into = ParentOf(pTarget);
  // A rename cannot cross file systems. lstat also turns away a parent that is itself a link.
  if (lstat(into.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode) || parent.st_dev != source.st_dev) return false;
  try {
    TFile::CheckTargetFolder(into, pDestination);
  } catch (const EOSError&) {
    return false;
  }
  // A rename takes an entry out of one folder and puts it into another, which needs write and
  // search rights on both.
  if (faccessat(AT_FDCWD, into.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
      faccessat(AT_FDCWD, ParentOf(pSource).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return false;
  // One unfit folder anywhere below is enough to refuse, because a single rename would carry it
  // along without the checks that a move file by file makes.
  for (const Ref<IHierarchicalObject>& folder : pFolders) {
    const std::string path = TFileOperation::PathOf(folder);
    struct stat status {};
    // In a sticky folder only some entries may be the user's to move.
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_dev != source.st_dev ||
        (status.st_mode & S_ISVTX) != 0 || faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0)
      return false;
  }
  return true;
}

// Guards the handlers, which are shared by the whole process. Get hands out a copy, so the
// handlers themselves run without this lock and a dialog that stays open does not block Set.
std::mutex gConfirmationsLock;
TFileOperationConfirmations gConfirmations;

} // namespace

void TFileOperationConfirmations::Set(TFileOperationConfirmations pConfirmations) {
  std::lock_guard guard(gConfirmationsLock);
  gConfirmations = std::move(pConfirmations);
}

TFileOperationConfirmations TFileOperationConfirmations::Get() {
  std::lock_guard guard(gConfirmationsLock);
  return gConfirmations;
}

TFileOperationWorkItem::TFileOperationWorkItem(TRootDictionary pRootDictionary, const TFileOperationOptions& pOptions,
                                               TOnOperationFinishedEvent pOnOperationFinished)
    : fRootDictionary(std::move(pRootDictionary)), fOnOperationFinished(std::move(pOnOperationFinished)) {
  // The pause flag and the set of claimed targets are made here, before the settings are copied
  // for the items. The copies share the pointers, so a pause reaches every item and a name claimed
  // by one is seen by the others.
  fSettings.FileOperationOptions = pOptions;
  fSettings.Logging.Paused = std::make_shared<std::atomic<bool>>(false);
  fSettings.Logging.Targets = std::make_shared<TOperationTargets>();
}

TFileOperationWorkItem::~TFileOperationWorkItem() {
  // DoWork frees the pool itself and leaves the pointer null; it is still set here if DoWork was
  // left early.
  if (fPool) fPool->Free();
}

bool TFileOperationWorkItem::GetPaused() { return fSettings.Logging.Paused && fSettings.Logging.Paused->load(); }

void TFileOperationWorkItem::SetPaused(bool pValue) {
  if (fSettings.Logging.Paused) fSettings.Logging.Paused->store(pValue);
}

// Looks for a source whose target is itself or lies inside it. drOk means there is no conflict,
// Yes leaves this source out, YesToAll leaves it out and stops the asking, and Cancel ends the
// operation. pIgnoreAll repeats an earlier YesToAll, so later conflicts are left out without a
// dialog.
TKivDialogResult TFileOperationWorkItem::CheckSourceAndDestination(const Ref<IHierarchicalObject>& pObject,
                                                                   const TFileOperationOptions& pOptions,
                                                                   bool pIgnoreAll) {
  if (pOptions.Destination.empty() || pOptions.CollisionBehavior == C::RenameNewIfExisting ||
      pOptions.OperationType == T::DeleteOperation || pOptions.OperationType == T::DeleteNoUndoOperation)
    return TKivDialogResult::drOk;
  const std::string source = TFileOperation::PathOf(pObject);
  std::string target;
  try {
    target = TFileOperation::CombinePath(source, pOptions.Destination,
                                         TFileOperation::GetPreservedDirLevel(pObject, pOptions.PreserveDirLevel));
  } catch (const EOSError&) {
    // The item records its refusal itself.
    return TKivDialogResult::drOk;
  }
  std::string question;
  // For the folder /a, a target such as /a/b/a lies below the source, and the copy would walk into
  // its own result. A file cannot hold its target, so for files equality is the one conflict.
  if (source == target)
    question = "Source and destination file are equal.";
  else if (TFileOperation::IsFolderObject(pObject) && IsBelow(target, source))
    question = "The destination directory is a sub directory of the source directory.";
  else
    return TKivDialogResult::drOk;
  if (pIgnoreAll) return TKivDialogResult::drYesToAll;
  return TDialog::Show(question + "\r\n" + InQuotes(TDialog::EscapeText(target)) + "\r\n\r\nIgnore this file?",
                       TKivDialogType::dtConfirmation,
                       {TKivDialogButton::dbCancel, TKivDialogButton::dbYes, TKivDialogButton::dbYesToAll},
                       TKivDialogResult::drCancel);
}

void TFileOperationWorkItem::CloseLogs(bool pCancelled) {
  // The log is taken out of the settings before it is used, so a second call finds nothing and the
  // closing lines are not written twice. The undo script is handled in the same way.
  if (Ref<IFileOperationLogFile> log = std::exchange(fSettings.Logging.Logfile, nullptr)) {
    try {
      if (pCancelled)
        log->WriteCancelled({});
      else
        log->WriteFinished();
      // The result lists are made after the progress is shown. An operation given up before that,
      // for instance at the undo script question, has none, and its log ends without a summary.
      if (fSettings.Logging.AffectedElements)
        log->WriteSummary(TFileOperation::GetAffectedElementsSize(fSettings.Logging.AffectedElements),
                          fSettings.Logging.AffectedElements->GetCount(), fSettings.Logging.Errors->GetCount());
    } catch (const std::exception& e) {
      TDebug::Log(std::string("TFileOperation: the log could not be finished: ") + e.what());
    }
    // Stands outside the try block, so the file is closed and its lock released even if the last
    // lines could not be written.
    log->Dispose();
  }
  if (Ref<IUndoStreamWriter> undo = std::exchange(fSettings.UndoStreamWriter, nullptr)) {
    undo->AddFooter();
    undo->DisposeWriter();
  }
}

void TFileOperationWorkItem::Cancel() {
  // The flag is set before the progress is looked at, while DoWork publishes the progress before
  // it looks at the flag. Whichever comes second sees the other's step, and an early cancel is not
  // lost.
  fCancelRequested = true;
  if (fProgressShown) fCancelTarget->Cancel();
}

// Ends an operation that was given up before its items were started. The caller of the operation
// hears of it with empty lists and the cancelled mark.
void TFileOperationWorkItem::InvokeCancelFinishEvent() {
  CloseLogs(true);
  if (fSettings.Logging.Progress) fSettings.Logging.Progress->Close();
  if (!fOnOperationFinished) return;
  // The event and the options are copied into the queued call, because this object may already be
  // gone when the main thread comes to run it.
  TOnOperationFinishedEvent event = fOnOperationFinished;
  TFileOperationOptions options = fSettings.FileOperationOptions;
  TMainThreadQueue::Queue([event, options] { event(options, {}, {}, {}, true); });
}

// Asks the user before a move or a delete; other types pass at once. False means that the
// operation is not to be started.
bool TFileOperationWorkItem::Confirmed(const TRootDictionary& pSelection, TFileOperationType pType) {
  if (pType != T::MoveOperation && pType != T::DeleteNoUndoOperation && pType != T::DeleteOperation) return true;
  // Asked about what the operation will take: an item inside a selected folder goes with it.
  TRootDictionary dictionary = pSelection;
  for (auto& [root, objects] : dictionary) TFileOperation::RemoveSubPathsAndDuplicates(objects, nullptr);
  THierarchicalObjects selection;
  for (const auto& [root, objects] : dictionary) selection.insert(selection.end(), objects.begin(), objects.end());
  const TFileOperationConfirmations confirmations = TFileOperationConfirmations::Get();
  if (pType == T::MoveOperation) {
    // Without a handler this counts as agreed, and so does the question before deleting for good.
    // The last case below is the opposite: there a missing handler means no.
    if (auto warn = confirmations.WarnForSystemFolders; warn && !warn(selection, pType)) return false;
  } else if (pType == T::DeleteNoUndoOperation) {
    if (auto confirm = confirmations.ConfirmDeleteNoUndo; confirm && !confirm(selection)) return false;
  } else if (pType == T::DeleteOperation) {
    // What lies where there is no Trash goes for good only when the user agrees beforehand.
    THierarchicalObjects noTrash;
    for (const auto& [root, objects] : dictionary) {
      // On file based roots it shows only during the delete whether the Trash takes an object;
      // InvokeRecycleOperation asks about those that it refused.
      if (TFileOperation::IsFileBased(root)) continue;
      auto operations = Query<TBaseRootOperations>(RootOperationsOf(root.Get()));
      if (operations && operations->IsCommandEnabled(TShellCommand(TShellAction::saDelete), nullptr)) continue;
      noTrash.insert(noTrash.end(), objects.begin(), objects.end());
    }
    if (!noTrash.empty()) {
      auto confirm = confirmations.ConfirmDeleteWithoutTrash;
      if (GetNoGUIFlag() || !confirm || !confirm(noTrash)) return false;
    }
  }
  return true;
}

// Runs the whole operation on the calling thread and returns after its end. It prepares first and
// touches the files afterwards: logs, progress and lists, then the checks, then the queue of
// items. The items work on the pool's threads while this one waits. A cancel during the
// preparation leaves through InvokeCancelFinishEvent.
void TFileOperationWorkItem::DoWork() {
  TFileOperationOptions& options = fSettings.FileOperationOptions;
  const T type = options.OperationType;
  bool goOn = true;
  fSettings.Logging.Logfile = OpenOperationLog(options, goOn);
  if (!goOn) return InvokeCancelFinishEvent();
  fSettings.UndoStreamWriter = OpenUndoScript(options, goOn);
  if (!goOn) return InvokeCancelFinishEvent();
  const std::string caption = TFileOperationTypeHelper::ToCaption(type);
  std::string lower = caption;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  Ref<IKivProgressControl> progress = NewProgressControlWithStrings(
      TProgressDialogOptions{TProgressDialogOption::pdAutoTime, TProgressDialogOption::pdNoMinimize},
      TProgressDialogStrings::Create(caption, Format("Preparing to %s", {lower}), "Collecting Items", {}, {}));
  // The user may hold the operation from its progress display: items wait between two files.
  if (Ref<IPausableProgress> pausable = Query<IPausableProgress>(progress))
    pausable->OfferPause([paused = fSettings.Logging.Paused](bool pPaused) { paused->store(pPaused); });
  progress->Show();
  fSettings.Logging.Progress = progress;
  // Set before fProgressShown, which tells Cancel that this pointer may be used.
  fCancelTarget = progress;
  fProgressShown = true;
  if (fCancelRequested) progress->Cancel();
  fSettings.Logging.AffectedElements = NewList();
  fSettings.Logging.SkippedElements = NewList();
  fSettings.Logging.Errors = NewList();

  // Running a program is meant for each selected object, so one that lies inside another selected
  // folder is kept. For the other types it is covered by that folder and would be handled twice.
  if (type != T::ExecOperation) {
    const bool marquee = progress->GetMarquee();
    progress->SetMarquee(true);
    for (auto& [root, objects] : fRootDictionary) TFileOperation::RemoveSubPathsAndDuplicates(objects, progress);
    progress->SetMarquee(marquee);
    if (progress->IsCancellationRequested()) return InvokeCancelFinishEvent();
  }

  int32_t files = 0;
  int32_t folders = 0;
  for (const auto& [root, objects] : fRootDictionary)
    for (const Ref<IHierarchicalObject>& object : objects) {
      // An element of the scan brings the totals of everything below it. An object without them
      // counts as one folder or one file, so the sum is an estimate for the progress display.
      if (auto* element = dynamic_cast<IHierarchicalElement*>(object.Get())) {
        folders += static_cast<int32_t>(element->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Folders)));
        files += static_cast<int32_t>(element->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files)));
      } else if (TFileOperation::IsFolderObject(object)) {
        ++folders;
      } else {
        ++files;
      }
    }
  // For the preparation the bar counts folders; it is set to the number of files before the items
  // run. At least 1, so that the maximum is not zero.
  progress->SetMax(std::max(folders, 1));

  THierarchicalObjects selection;
  for (const auto& [root, objects] : fRootDictionary) selection.insert(selection.end(), objects.begin(), objects.end());
  if (type == T::ZipOperation) {
    // The container may settle the options anew, so they are read back before the log starts and
    // before any item gets its copy of them.
    fContainer = std::make_shared<TFileOperationsZip>(fSettings);
    options = fContainer->GetFileOperationOptions();
  }
  if (const Ref<IFileOperationLogFile>& log = fSettings.Logging.Logfile) {
    try {
      log->WriteStart(options);
      log->WriteHeader();
    } catch (const EOSError& e) {
      TDebug::Log(std::string("TFileOperation: the log could not be started: ") + e.what());
    }
  }

  IWorkItems items;
  // The names of a hard-linked file within this copy or move stay names of one file.
  if (type == T::MoveOperation || type == T::CopyOperation) fSettings.HardLinks = std::make_shared<THardLinkMap>();
  // The sources each root puts into its Trash at once.
  std::vector<std::pair<Ref<IHierarchicalRoot>, THierarchicalObjects>> recycled;
  const bool deleting = type == T::DeleteOperation || type == T::DeleteNoUndoOperation;
  // A copy without a destination puts each root's sources on the clipboard at once.
  const bool toClipboard = type == T::CopyOperation && options.Destination.empty();
  // With the option set, a program runs on one object after the other, never on two at once.
  const bool execInTurn = type == T::ExecOperation && TFileOperation::ExecInTurn();
  bool yesToAll = false;
  // Whether every queued item takes the operations' lock, so that they run one after the other.
  bool serial = true;
  // The targets of a move's sources: a folder whose target no other source's target meets may go whole.
  std::multiset<std::string> moveTargets;
  if (type == T::MoveOperation)
    for (const auto& [root, objects] : fRootDictionary)
      for (const Ref<IHierarchicalObject>& object : objects) try {
          moveTargets.insert(
              TFileOperation::CombinePath(TFileOperation::PathOf(object), options.Destination,
                                          TFileOperation::GetPreservedDirLevel(object, options.PreserveDirLevel)));
        } catch (const EOSError&) {
          // The item records its refusal itself.
        }
  for (const auto& [root, objects] : fRootDictionary) {
    // These sources are not queued one by one: they are gathered per root and handed to one item
    // of the multi kind.
    const bool recycle = toClipboard || execInTurn || (type == T::DeleteOperation && TFileOperation::IsFileBased(root));
    if (recycle) recycled.emplace_back(root, THierarchicalObjects{});
    for (const Ref<IHierarchicalObject>& object : objects) {
      TKivDialogResult answer = CheckSourceAndDestination(object, options, yesToAll);
      if (answer == TKivDialogResult::drYesToAll) yesToAll = true;
      // Yes here means leaving the source out, as the question was whether to ignore it.
      if (answer == TKivDialogResult::drYes || answer == TKivDialogResult::drYesToAll) continue;
      if (answer == TKivDialogResult::drCancel) return InvokeCancelFinishEvent();
      if (progress->IsCancellationRequested()) return InvokeCancelFinishEvent();
      const bool folder = TFileOperation::IsFolderObject(object);
      // A folder is checked once, before any of its files is touched: still there, still the
      // folder (and the totals) the scan saw.
      try {
        if (TFileOperation::IsFileBased(root)) {
          TFileSystemRootOperations::CheckUnchanged(object);
        } else if (Ref<IRootOperations> operations = RootOperationsOf(root.Get()); !operations || !operations->CheckIfValid(object)) {
          throw EOSError::CreateWithPath(2, TFileOperation::PathOf(object));
        }
      } catch (const EOSError& e) {
        if (deleting && e.ErrorCode == 2)
          LogVanished(type, TFileOperation::PathOf(object), type == T::DeleteOperation ? kTrashDestination : kDeletedDestination);
        else
          TFileOperation::HandleError(fSettings, object, options.Destination, TFileOperation::FormatOSError(e));
        continue;
      } catch (const EInvalidOperation& e) {
        TFileOperation::HandleError(fSettings, object, options.Destination, e.what());
        continue;
      }
      if (recycle) {
        // The last entry belongs to the current root, because it was added just before this loop
        // began.
        recycled.back().second.push_back(object);
        continue;
      }
      // Starts with the source and gets the folders below it, each of which becomes an item of its
      // own. A large tree is thus spread over the pool's threads, and the folders stand with
      // parents before children.
      THierarchicalObjects expanded{object};
      if (folder && TFileOperation::IsFileBased(root) &&
          (type == T::MoveOperation || type == T::CopyOperation || type == T::ZipOperation)) {
        THierarchicalObjects below = TFileOperation::GetAllFolders(object, progress);
        expanded.insert(expanded.end(), below.begin(), below.end());
        // The walk above can be long, and a cancel during it may have left the list short, so
        // nothing is queued from it.
        if (progress->IsCancellationRequested()) return InvokeCancelFinishEvent();
        // The folders a move or a zip without the originals kept leaves empty go afterwards.
        if ((type == T::MoveOperation && !options.Flags.Contains(F::CreateShortCuts) &&
             !options.Flags.Contains(F::CreateLinks)) ||
            (type == T::ZipOperation && !options.Flags.Contains(F::KeepAfterZip)))
          options.FoldersToDelete.insert(options.FoldersToDelete.end(), expanded.begin(), expanded.end());
      }
      TOperationWorkItemSettings settings = fSettings;
      TFileOperationOptions& own = settings.FileOperationOptions;
      // The list belongs to the closing step and is read from the driver's options; the item's
      // copy does without it.
      own.FoldersToDelete.clear();
      const std::string path = TFileOperation::PathOf(object);
      // With -1 each source has its own level. The lock question comes first, as it looks for the
      // -1 that the next line replaces.
      if (own.PreserveDirLevel == -1) {
        own.LockIsNeeded = TInvokeOperationWorkItem::LockIsNeeded(own);
        own.PreserveDirLevel = TFileOperation::PathLevel(path);
      }
      // A whole rename is considered only between file based places and when no links are to be
      // left behind. A folder that gets a free name beside itself is excluded too, since its
      // target is not the plain one.
      if (folder && type == T::MoveOperation && TFileOperation::IsFileBased(root) &&
          TFileOperation::IsFileBased(own.DestinationRoot) && !own.Flags.Contains(F::CreateShortCuts) &&
          !own.Flags.Contains(F::CreateLinks) &&
          !(own.CollisionBehavior == C::RenameNewIfExisting && ParentOf(path) == own.Destination)) {
        settings.SetSource(object);
        std::string target;
        try {
          target = TFileOperation::CombinePath(object, settings);
        } catch (const EOSError&) {
        }
        // Three conditions, from the cheapest to the dearest: the target could be worked out, no
        // other source goes to it, above it or below it, and the disk allows one rename. If one
        // fails, the folder is split up as usual below.
        if (!target.empty() && !TargetMet(moveTargets, target) && GoesWhole(path, target, own.Destination, expanded)) {
          settings.WholeFolder = true;
          settings.WholeFolderBelow = expanded;
          items.push_back(Ref<IWorkItem>(Make<TInvokeOperationWorkItem>(settings, fContainer)));
          serial = serial && own.LockIsNeeded;
          continue;
        }
      }
      // A folder copied into the folder it lies in becomes a sibling under a free name, holding
      // its contents directly.
      if (folder && own.CollisionBehavior == C::RenameNewIfExisting && ParentOf(path) == own.Destination) {
        auto operations = Make<TFileSystemRootOperations>(nullptr);
        // /a/docs copied into /a gets a free name such as "/a/docs (copy)" as its destination. One
        // level more leaves "docs" itself out of the target paths, so a file docs/x.txt lands
        // directly in the new folder.
        own.Destination = TBaseRootOperations::GetUniquePath(path, *operations);
        own.PreserveDirLevel = TFileOperation::PathLevel(path) + 1;
        // Its free name must not be taken by another item meanwhile.
        own.LockIsNeeded = true;
      }
      for (const Ref<IHierarchicalObject>& item : expanded) {
        settings.SetSource(item);
        // The folders are made here, parents first, before any item runs: the items run in any
        // order and would otherwise make them without their permissions.
        if (folder && (type == T::MoveOperation || type == T::CopyOperation) && TFileOperation::IsFileBased(own.DestinationRoot)) {
          try {
            MakeTargetFolder(TFileOperation::CombinePath(item, settings), TFileOperation::PathOf(item), own.Flags,
                             own.Destination);
          } catch (const EOSError& e) {
            // No item is queued for a folder that could not be made, so its files are not tried
            // one after the other against the same obstacle.
            TFileOperation::HandleError(settings, item, own.Destination, TFileOperation::FormatOSError(e));
            continue;
          }
        }
        items.push_back(Ref<IWorkItem>(Make<TInvokeOperationWorkItem>(settings, fContainer)));
        serial = serial && own.LockIsNeeded;
      }
    }
  }

  for (auto& [root, sources] : recycled) {
    // A root whose sources have all been left out or refused by the checks gives no item.
    if (sources.empty()) continue;
    TOperationWorkItemSettings settings = fSettings;
    settings.FileOperationOptions.FoldersToDelete.clear();
    settings.Sources = std::move(sources);
    items.push_back(Ref<IWorkItem>(Make<TInvokeMultiOperationWorkItem>(std::move(settings), root)));
    // An item of this kind does not take the operations' lock, so the single-thread case no longer
    // applies.
    serial = false;
  }
  // A selected folder goes to the Trash or the clipboard in one step, so the bar counts the
  // selected objects and not the files inside them.
  if (deleting || toClipboard) files = static_cast<int32_t>(selection.size());
  progress->SetMax(std::max(files, 1));
  progress->SetPosition(0);
  if (items.empty()) {
    progress->Close();
    // Nothing was queued (every source gone or refused): the caller still hears of the end.
    return Finish();
  }
  fPool = new TWorkerThreadPool(false);
  fPool->SetUseLIFO(true);
  fPool->SetMaxIdleTime(100);
  // Items that run one after the other anyway get one thread: more would only queue on the lock
  // and hand it on with a wake-up per folder (a tenth of a large copy's time).
  if (serial) fPool->SetMaxRunningThreads(1);
  // The pool is held while it is filled: otherwise a quick first item could finish alone and the
  // "all done" call would come before the rest was queued. The handler is set in the same pause.
  fPool->SetPaused(true);
  fPool->SetOnAllWorkItemsDone([this](bool) { AllWorkItemsDone(); });
  fPool->AddWorkItems(items, TPriority::Normal);
  items.clear();
  fPool->SetPaused(false);
  while (!fIsOperationFinished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Freed here, on the waiting thread, and not in the "all done" call, which comes from the pool
  // itself. The pointer is emptied first so that the destructor does not free the pool again.
  TWorkerThreadPool* pool = std::exchange(fPool, nullptr);
  pool->Free();
}

// The pool calls this each time its queue has run dry, so it comes again after every batch that
// NextStep adds. DoWork keeps waiting until Finish has run, which is why an exception here ends in
// Finish as well.
void TFileOperationWorkItem::AllWorkItemsDone() {
  try {
    NextStep();
  } catch (...) {
    // A finishing step that failed must not leave the operation running for ever.
    HandleApplicationException(std::current_exception());
    Finish();
  }
}

// Takes one closing step per call: write the archive, remove empty folders, or finish. Each step
// clears its own condition before it queues work (the container is taken out, the flag excluded,
// the list emptied), so the next call goes on to the following step. A zip that does not keep its
// originals passes through the archive, then the folders, then the end.
void TFileOperationWorkItem::NextStep() {
  TFileOperationOptions& options = fSettings.FileOperationOptions;
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  if (options.OperationType == T::ZipOperation && fContainer) {
    // Also after a cancel: a new archive is then dropped unwritten.
    fPool->AddWorkItems({Ref<IWorkItem>(Make<TWriteZipFileWorkItem>(std::exchange(fContainer, nullptr)))},
                        TPriority::Normal);
    return;
  }
  // Stands behind the archive step and before the tidying: after a cancel no folders are removed.
  if (progress && progress->IsCancellationRequested()) {
    TDebug::Log("TFileOperation: Operation aborted by user.");
    return Finish();
  }
  if (options.Flags.Contains(F::DeleteEmptyFolders)) {
    progress->StepIt(0, "Finishing " + TFileOperationTypeHelper::ToCaption(options.OperationType) + " operation",
                     "Deleting empty folder");
    options.Flags.Exclude(F::DeleteEmptyFolders);
    IWorkItems items;
    for (const auto& [root, objects] : fRootDictionary) {
      THierarchicalObjects parents;
      std::set<std::string> seen;
      for (const Ref<IHierarchicalObject>& object : objects) {
        // The search starts one level above each source: for /a/docs/x.txt it is /a/docs. The set
        // keeps a folder that held a hundred of the sources from being searched a hundred times.
        std::string parent = ParentOf(TFileOperation::PathOf(object));
        if (!parent.empty() && seen.insert(parent).second)
          parents.push_back(TFileOperation::CreatePathObject(parent, root, true));
      }
      items.push_back(Ref<IWorkItem>(Make<TDeleteEmptyFoldersWorkItem>(parents, fSettings.Logging, true)));
    }
    // The search from the parents covers the emptied source folders too, so the second tidying
    // step has nothing left to do.
    options.FoldersToDelete.clear();
    fPool->AddWorkItems(items, TPriority::Normal);
    return;
  }
  if (!options.FoldersToDelete.empty()) {
    progress->StepIt(0, "Finishing " + TFileOperationTypeHelper::ToCaption(options.OperationType) + " operation",
                     "Collecting Items");
    THierarchicalObjects folders = std::move(options.FoldersToDelete);
    // A vector that was moved from need not be empty by the standard. Clearing it makes sure that
    // this step is not taken again at the next call.
    options.FoldersToDelete.clear();
    fPool->AddWorkItems({Ref<IWorkItem>(Make<TDeleteEmptyFoldersWorkItem>(folders, fSettings.Logging, false))},
                        TPriority::Normal);
    return;
  }
  Finish();
}

// Reports the changed folders to the scans, flushes the destination, closes the logs and calls the
// finished event. It is reached from the pool's thread as a rule, and from DoWork directly when no
// item was queued.
void TFileOperationWorkItem::Finish() {
  // The first call goes through and later ones return at once. AllWorkItemsDone calls again if an
  // exception comes out of NextStep, which may have been inside this method already.
  if (fFinishing.exchange(true)) return;
  // Sets the flag when the method is left, by an exception as well. DoWork waits for it and frees
  // the pool afterwards, so it has to be the last thing that happens here.
  struct TFinished {
    std::atomic<bool>& Flag;
    ~TFinished() { Flag.store(true); }
  } finished{fIsOperationFinished};
  const TFileOperationOptions& options = fSettings.FileOperationOptions;
  // The scans read again what changed: the folders the sources left and the destination.
  std::set<std::pair<IHierarchicalRoot*, std::string>> told;
  // Many sources often share one folder; the set lets each pair of root and folder through once,
  // so a scan does not read the folder again for each file.
  auto tell = [&](const Ref<IHierarchicalRoot>& pRoot, const std::string& pFolder) {
    if (pRoot && told.insert({pRoot.Get(), pFolder}).second) TellFolderChanged(pRoot, pFolder);
  };
  const bool zip = options.OperationType == T::ZipOperation;
  const bool sourcesLeft = options.OperationType == T::MoveOperation || (zip && !options.Flags.Contains(F::KeepAfterZip));
  // An archive is a file: its folder changed.
  const std::string destination = zip ? ParentOf(options.Destination) : options.Destination;
  const bool toClipboard = options.OperationType == T::CopyOperation && options.Destination.empty();
  for (const auto& [root, objects] : fRootDictionary) {
    // A copy to the clipboard changed nothing on the disk, so no folder has to be read again.
    if (toClipboard) break;
    if (sourcesLeft)
      for (const Ref<IHierarchicalObject>& object : objects) tell(root, ParentOf(TFileOperation::PathOf(object)));
    tell(root, destination);
  }
  if (!toClipboard) tell(options.DestinationRoot, destination);
  // The copies are on the disk before the operation says it is done.
  if (TFileOperation::IsFileBased(options.DestinationRoot) && !destination.empty()) {
    // The folder is opened merely to give syncfs a descriptor on the right file system; the call
    // then writes out that whole file system. If the folder cannot be opened, the flush is left
    // out.
    int folder = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      // What the disk refused may be lost: the operation is not reported done.
      if (syncfs(folder) != 0) {
        const int error = errno;
        // Booked before the logs are closed, so that the error is in the log and in the counts of
        // its summary.
        TFileOperation::HandleError(
            fSettings, TFileOperation::CreatePathObject(destination, options.DestinationRoot, true), destination,
            "The files could not be written to the disk: " + SysErrorMessage(Win32ErrorFromErrno(error)));
      }
      close(folder);
    }
  }
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  // Read once before the progress is closed, so that the log and the finished event tell the same
  // outcome.
  const bool cancelled = progress && progress->IsCancellationRequested();
  try {
    TDebug::Log("TFileOperation: finished, " + std::to_string(fSettings.Logging.AffectedElements->GetCount()) +
                " affected (" + TFileOperation::GetAffectedElementsSize(fSettings.Logging.AffectedElements) + "), " +
                std::to_string(fSettings.Logging.Errors->GetCount()) + " errors.");
  } catch (const std::exception& e) {
    TDebug::LogMessageAndException("TFileOperation: the summary could not be written.", &e);
  }
  // The logs are closed before the event is called: a receiver that opens the log or the undo
  // script finds it complete and no longer locked.
  CloseLogs(cancelled);
  if (progress) progress->Close();
  if (fOnOperationFinished)
    fOnOperationFinished(options, ArrayOf(fSettings.Logging.AffectedElements), ArrayOf(fSettings.Logging.SkippedElements),
                         ArrayOf(fSettings.Logging.Errors), cancelled);
}

} // namespace kiv
