/*
 * Collects the files and empty folders of a zip operation into one archive, saves it and then
 * removes the sources that were stored. The constructor keeps a failed opening as text, which
 * PrepareEntry, AddEntry and AddFile throw later. PrepareEntry settles a name collision before
 * AddFile or AddEntry records the item in fNewItems, the list that WriteZipFile checks and
 * DeleteZippedObjects works through. WriteZipFile comes last, since it closes the archive and
 * later additions would throw. One mutex guards the archive and that list.
 */
#include "fileops/engine/Kiv.FileOperations.Zip.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

namespace kiv {

namespace {

using C = TFileCollisionBehavior;

bool ZipCancelled(const TOperationWorkItemSettings& pSettings) {
  return pSettings.Logging.Progress && pSettings.Logging.Progress->IsCancellationRequested();
}

std::string NowForName() {
  // The format yields 19 characters and the terminator. It holds no slash, so the text can stand
  // inside an entry name.
  char text[32];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

// "/a/b/" becomes "/a/b.zip". The slashes go first, or the extension would be appended behind them
// and name a file inside the folder.
std::string ZipPathOf(std::string pDestination) {
  while (pDestination.size() > 1 && pDestination.back() == '/') pDestination.pop_back();
  return TFile::HasExtension(pDestination, ".zip") ? pDestination : pDestination + ".zip";
}

} // namespace

TFileOperationsZip::TFileOperationsZip(const TOperationWorkItemSettings& pSettings) : fSettings(pSettings) {
  TFileOperationOptions& options = fSettings.FileOperationOptions;
  options.Destination = ZipPathOf(options.Destination);
  fZipFileName = options.Destination;
  struct stat status {};
  fAppendToFile = stat(fZipFileName.c_str(), &status) == 0;
  try {
    if (fAppendToFile && !S_ISREG(status.st_mode))
      throw EOSError(Format("\"%s\" exists and is no file.", {fZipFileName}), 183);
    if (!fAppendToFile) CreateFolderPath(TPath::GetParentFolder(fZipFileName));
    fZip = std::make_unique<TKivZipFile>(fZipFileName);
    // An archive that cannot be read is found now, before anything is added to it.
    fZip->FindFile("");
  } catch (const EOSError& e) {
    // The failure is kept rather than thrown, so that each item that asks for the archive fails
    // with this reason. FormatOSError starts its text with a space, which is why the messages
    // built from it end in a bare colon.
    fOpenError = TFileOperation::FormatOSError(e);
    fZip.reset();
    TDebug::Log("Initialize Zip file: \"" + fZipFileName + "\": " + fOpenError);
  }
}

TFileOperationsZip::~TFileOperationsZip() = default;

bool TFileOperationsZip::PrepareEntry(const Ref<IHierarchicalObject>& pObject, std::string& pEntryName) {
  std::lock_guard guard(fLock);
  if (!fZip) throw EOSError("The archive could not be opened:" + fOpenError, 110);
  if (ZipCancelled(fSettings)) return false;
  // Folders pass without a collision check, and a new archive held no entries to collide with.
  // FindFile gives a negative index for a name it does not find.
  if (TFileOperation::IsFolderObject(pObject) || !fAppendToFile || fZip->FindFile(pEntryName) < 0) return true;
  const std::string path = TFileOperation::PathOf(pObject);
  switch (fSettings.FileOperationOptions.CollisionBehavior) {
  case C::KeepExisting:
    TFileOperation::LogSuccess(fSettings, pObject, fZipFileName, "Skipped. The destination already exists.", true);
    // Leaving the object out also keeps its source, because deletion works from fNewItems alone.
    return false;
  case C::RenameExisting: {
    const std::string old = pEntryName.substr(pEntryName.rfind('/') + 1);
    const std::string renamed = TPath::AddFileNameInFix(old, " (" + NowForName() + ")");
    fZip->Rename(pEntryName, renamed);
    TDebug::Log("Rename old backup: \"" + fZipFileName + "[" + pEntryName + "]\" -> \"" + fZipFileName + "[" + renamed +
                "]\": Success.");
    return true;
  }
  case C::ReplaceExisting: fZip->Delete(pEntryName); return true;
  case C::ReplaceOlderExisting: {
    struct stat status {};
    // With an entry dated 1000, a file dated 997 is older (999 < 1000) and is skipped, while one
    // dated 998 replaces the entry. A file that cannot be examined, or a negative entry date, also
    // leads to replacement.
    const int64_t entry = fZip->GetModificationTime(pEntryName);
    // Two seconds: the resolution of the archive's dates.
    if (stat(path.c_str(), &status) == 0 && entry >= 0 && status.st_mtime + 2 < entry) {
      TFileOperation::LogSuccess(fSettings, pObject, fZipFileName + "[" + pEntryName + "]",
                                 "Skipped. The destination already exists with a newer timestamp.", false);
      return false;
    }
    fZip->Delete(pEntryName);
    return true;
  }
  case C::RenameNewIfExisting: {
    // Without a slash rfind gives npos, and adding 1 wraps it to 0: the folder is empty and the
    // name is the whole entry. "a/b.txt" splits into "a/" and "b.txt", and numbers are tried from
    // 2 upwards until a name is free.
    const size_t slash = pEntryName.rfind('/') + 1;
    const std::string folder = pEntryName.substr(0, slash), name = pEntryName.substr(slash);
    for (int n = 2;; ++n) {
      std::string free = folder + TPath::AddFileNameInFix(name, " (" + std::to_string(n) + ")");
      if (fZip->FindFile(free) < 0) {
        pEntryName = std::move(free);
        return true;
      }
    }
  }
  }
  return true;
}

void TFileOperationsZip::AddEntry(const Ref<IHierarchicalObject>& pObject, const std::string& pEntryName) {
  std::lock_guard guard(fLock);
  if (!fZip) throw EOSError("The archive could not be opened:" + fOpenError, 110);
  fZip->AddFolder(pEntryName, {});
  std::string name = pEntryName;
  // The trailing slash keeps a folder's key apart from that of a file with the same name. The name
  // must not be empty, since back() needs a character.
  if (name.back() != '/') name += '/';
  fNewItems[name] = {pObject, TFileOperation::PathOf(pObject), true};
}

void TFileOperationsZip::AddFile(const Ref<IHierarchicalObject>& pObject, const std::string& pEntryName) {
  std::lock_guard guard(fLock);
  if (!fZip) throw EOSError("The archive could not be opened:" + fOpenError, 110);
  const std::string path = TFileOperation::PathOf(pObject);
  // Two sources of one name would leave one entry: the later one is refused, not swapped in.
  if (auto found = fNewItems.find(pEntryName); found != fNewItems.end() && found->second.Path != path)
    throw EOSError(Format("\"%s\" is in the archive already, from \"%s\".", {pEntryName, found->second.Path}), 183);
  fZip->AddFile(path, pEntryName);
  fNewItems[pEntryName] = {pObject, path, false};
}

void TFileOperationsZip::Fail(const std::string& pMessage) {
  // Clearing the list after the reports leaves nothing whose source could be deleted.
  for (const auto& [name, item] : fNewItems) TFileOperation::HandleError(fSettings, item.Object, fZipFileName, pMessage);
  fNewItems.clear();
}

void TFileOperationsZip::WriteZipFile() {
  std::lock_guard guard(fLock);
  if (!fZip) return;
  const Ref<IKivProgressControl>& progress = fSettings.Logging.Progress;
  if (ZipCancelled(fSettings)) {
    // A new archive is never written half; one that existed keeps what it held.
    fZip.reset();
    fNewItems.clear();
    return;
  }
  if (progress) progress->StepIt(0, TPath::ExtractFileName(fZipFileName), "Zipping Items");
  try {
    // Dispose saves the archive. A failure here fails all new items and returns before any source
    // is touched.
    fZip->Dispose();
  } catch (const EOSError& e) {
    fZip.reset();
    Fail("The archive could not be written:" + TFileOperation::FormatOSError(e));
    return;
  }
  // Kept originals need no proof: the archive is read back only before they go.
  if (fSettings.FileOperationOptions.Flags.Contains(TFileOperationFlag::KeepAfterZip)) {
    fZip.reset();
    return;
  }
  // Read back: each file's entry, its CRC checked, must hold what the file holds now.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, item] : fNewItems)
    if (!item.Folder) files.emplace_back(name, item.Path);
  for (const std::string& name : fZip->EntriesDifferingFromFiles(files)) {
    // The names come from the list passed in, so find succeeds. Erasing the item is what keeps its
    // source.
    auto found = fNewItems.find(name);
    TFileOperation::HandleError(fSettings, found->second.Object, fZipFileName,
                                "The archive's entry \"" + name + "\" does not hold what the file holds; the file was kept");
    fNewItems.erase(found);
  }
  fZip.reset();
  DeleteZippedObjects();
}

void TFileOperationsZip::DeleteZippedObjects() {
  // The deletion runs on a changed copy: without the affected and skipped lists the sources are
  // not counted a second time, while the error list stays and collects failed deletions.
  TOperationWorkItemSettings settings = fSettings;
  settings.FileOperationOptions.OperationType = TFileOperationType::DeleteNoUndoOperation;
  settings.FileOperationOptions.LockIsNeeded = false;
  settings.Logging.AffectedElements = nullptr;
  settings.Logging.SkippedElements = nullptr;
  std::vector<std::string> folders;
  for (const auto& [name, item] : fNewItems) {
    // Cancelling here leaves the remaining sources and all the folders in place; the archive is
    // already saved.
    if (ZipCancelled(settings)) return;
    if (item.Folder) {
      folders.push_back(item.Path);
      continue;
    }
    settings.SetSource(item.Object);
    TInvokeOperationWorkItem(settings).InvokeDeleteOperation(item.Object);
  }
  // A folder entry stood for an empty folder: only an empty one goes, deepest first.
  std::sort(folders.rbegin(), folders.rend());
  // rmdir itself refuses a folder that holds something, so its content is kept. That case, like a
  // folder already gone, is no error.
  for (const std::string& folder : folders)
    if (rmdir(folder.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
      TFileOperation::HandleError(settings, TFileOperation::CreatePathObject(folder, nullptr, true), "Deleted",
                                  TFileOperation::FormatOSError(EOSError::FromErrno(errno, folder)));
}

} // namespace kiv
