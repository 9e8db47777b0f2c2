/*
 * Turns a selection of files and folders into a queued file operation, and holds the helpers for
 * its paths, results and errors. Execute checks the destination, groups the objects by root, gets
 * the confirmation and passes a TFileOperationWorkItem to the thread pool; Paste builds objects
 * from path strings and ends in Execute. Target paths come from CombinePath, which keeps the part
 * of a source path that GetPathTail cuts at a level. GetFiles and GetAllFolders read the disk
 * directly, one folder's files or a tree of folders. Outcomes go through LogSuccess and
 * HandleError to the shared lists and the log file.
 */
#include "fileops/engine/Kiv.FileOperations.h"

#include "lib/core/Kiv.Debug.h"
#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "lib/concurrency/ThreadPool.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kiv {

namespace {

using H = THierarchicalObjectType;
using T = TFileOperationType;

// An object for a path that need not be in any scanned tree: a file or folder found on disk, a
// pasted path, a target.
// Its path and size are plain fields: an operation makes one per file, and a metadata cache for
// each would cost more than the copy of a small file.
class TPathObject : public THierarchicalObject {
public:
  TPathObject(const std::string& pPath, IHierarchicalRoot* pRoot, bool pIsFolder, int64_t pSize)
      : THierarchicalObject(pRoot), fIsFolder(pIsFolder) {
    SetFullPath(pPath);
    StoreSize(pSize);
  }
  THierarchicalObjectType GetHierarchicalObjectType() override { return fIsFolder ? H::htFolder : H::htFile; }
  // Calls the base version by name to read back the size that the constructor stored.
  int64_t GetSize() override { return TBaseHierarchicalObject::GetSize(); }
  // Kept here too: without a root the object has no metadata cache to read it back from.
  void SetError(std::string pError) { fError = std::move(pError); }
  // Only the error column is answered from the own field, and only once an error was set;
  // everything else goes to the base class.
  std::string GetFormattedString(const TMetaData& pViewType) override {
    if (!fError.empty() && pViewType == TMetaDataHelper::FromViewType(TViewType::vt_Error)) return fError;
    return THierarchicalObject::GetFormattedString(pViewType);
  }

private:
  bool fIsFolder;
  std::string fError;
};

std::vector<std::string> PartsOf(const std::string& pPath) {
  std::vector<std::string> parts;
  std::string_view rest = pPath;
  // A URL's scheme is no part: its host comes first.
  if (size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest = rest.substr(scheme + 3);
  size_t start = 0;
  // After a trailing slash the start equals the length: find then returns npos, the piece is empty
  // and the loop ends.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Looks for the same mark as PartsOf, so both agree on whether the first part is a host.
bool IsUrl(const std::string& pPath) { return pPath.find("://") != std::string::npos; }

// The root "/" keeps its only slash, or it would turn into an empty path.
std::string WithoutTrailingDelimiter(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

} // namespace

bool TOperationTargets::Claim(const std::string& pPath) {
  std::lock_guard guard(fLock);
  // insert reports whether the path was new, so checking and claiming are one step under the lock:
  // of several workers that want the same target, one gets true. Paths are compared as plain text,
  // so "/a" and "/a/" are different claims.
  return fPaths.insert(pPath).second;
}

bool TOperationTargets::Claimed(const std::string& pPath) const {
  std::lock_guard guard(fLock);
  // The answer can be out of date as soon as the lock is released; whoever needs the path for
  // itself must rely on Claim.
  return fPaths.count(pPath) > 0;
}

void TOperationTargets::Release(const std::string& pPath) {
  std::lock_guard guard(fLock);
  // Afterwards the path can be claimed again. Releasing a path that nobody claimed does nothing.
  fPaths.erase(pPath);
}

void TFileOperationLogging::Clear() {
  Progress = nullptr;
  Targets = nullptr;
  Logfile = nullptr;
  AffectedElements = nullptr;
  SkippedElements = nullptr;
  Errors = nullptr;
  Paused = nullptr;
}

void TOperationWorkItemSettings::Clear() {
  Sources.clear();
  UndoStreamWriter = nullptr;
  FileOperationOptions = TFileOperationOptions::NoOperation();
  Logging.Clear();
}

// ---- Target paths ----

std::string TFileOperation::GetPathTail(const std::string& pPath, int32_t pLevel, char pDelimiter) {
  std::vector<std::string> parts = PartsOf(pPath);
  // A ".." carried into the target path could lead out of the destination folder, so such a path
  // is refused as a whole.
  for (const std::string& part : parts)
    if (part == "." || part == "..")
      throw EOSError(Format("The path \"%s\" holds a relative part.", {pPath}), 161);
  if (parts.empty()) return {};
  const int32_t count = static_cast<int32_t>(parts.size());
  int32_t start = 0;
  if (pLevel == -1)
    start = count - 1;
  else if (IsUrl(pPath))
    // The host stands where a drive would.
    start = pLevel;
  else
    // "/" is level 0: level 1 is the first part below it.
    start = std::max(pLevel - 1, 0);
  // A level deeper than the path is pulled back to the last part, so a path that has parts still
  // yields a name.
  start = std::clamp(start, 0, count - 1);
  std::string tail;
  for (int32_t i = start; i < count; ++i) {
    if (!tail.empty()) tail += pDelimiter;
    tail += parts[static_cast<size_t>(i)];
  }
  return tail;
}

std::string TFileOperation::CombinePath(const std::string& pSourcePath, const std::string& pDestination,
                                        int32_t pLevel, char pDelimiter) {
  if (pDelimiter == 0) pDelimiter = '/';
  std::string tail = GetPathTail(pSourcePath, pLevel, pDelimiter);
  // The tail is empty only when the source has no parts, as with "/".
  if (tail.empty()) throw EOSError(Format("\"%s\" has no name to take to \"%s\".", {pSourcePath, pDestination}), 161);
  // The entry name inside a ZIP file: the names as they are, a backslash being a character of a
  // name here like any other.
  if (TFile::HasExtension(pDestination, ".zip")) return tail;
  std::string result = pDestination;
  // "/d" and "/d/" lead to the same result. The test for empty comes first because back() needs a
  // character.
  if (result.empty() || result.back() != pDelimiter) result += pDelimiter;
  return result + tail;
}

std::string TFileOperation::CombinePath(const Ref<IHierarchicalObject>& pSource,
                                        const TOperationWorkItemSettings& pSettings) {
  const TFileOperationOptions& options = pSettings.FileOperationOptions;
  // The level is measured on the operation's source when one is set, not on the single file, so
  // that files below a folder keep their place. With source "/a/b", level -1 and file
  // "/a/b/c/d.txt" the level is 2, the tail is "b/c/d.txt" and the target in "/dest" is
  // "/dest/b/c/d.txt".
  Ref<IHierarchicalObject> reference = pSettings.GetSource() ? pSettings.GetSource() : pSource;
  return CombinePath(PathOf(pSource), options.Destination, GetPreservedDirLevel(reference, options.PreserveDirLevel));
}

int32_t TFileOperation::PathLevel(const std::string& pPath) {
  const int32_t parts = static_cast<int32_t>(PartsOf(pPath).size());
  return IsUrl(pPath) ? std::max(parts - 1, 0) : parts;
}

int32_t TFileOperation::GetPreservedDirLevel(const Ref<IHierarchicalObject>& pObject, int32_t pLevel) {
  // -1 asks for the object's own level, so its name is kept and the folders above it are dropped.
  if (pLevel != -1) return pLevel;
  return PathLevel(PathOf(pObject));
}

// ---- Objects for paths ----

std::string TFileOperation::PathOf(const Ref<IHierarchicalObject>& pObject) {
  // A null object gives an empty path, which lets HandleError log a failure that has no object.
  if (!pObject) return {};
  return WithoutTrailingDelimiter(pObject->GetFullPath());
}

bool TFileOperation::IsFolderObject(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == H::htFolder;
}

Ref<IHierarchicalObject> TFileOperation::CreatePathObject(const std::string& pPath, const Ref<IHierarchicalRoot>& pRoot,
                                                          bool pIsFolder) {
  const std::string path = TFileOperationOptions::StripUrlCredentials(pPath, false);
  // A folder inside the root is taken from the scanned tree when it is found there; otherwise a
  // free-standing object is made.
  if (pIsFolder && pRoot) {
    std::string rootPath = WithoutTrailingDelimiter(pRoot->GetPath());
    std::string folder = WithoutTrailingDelimiter(path);
    // The slash after the root path keeps "/ab" from counting as lying in "/a".
    if (folder == rootPath || folder.starts_with(rootPath + "/"))
      if (Ref<IHierarchicalObject> found = pRoot->FindElementByPath(folder, false, {H::htFolder}, nullptr)) return found;
  }
  struct stat status {};
  // lstat measures a symbolic link itself, not its target. Folders and paths that cannot be
  // examined get size 0.
  int64_t size = !pIsFolder && lstat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
  return Ref<IHierarchicalObject>(Make<TPathObject>(WithoutTrailingDelimiter(path), pRoot.Get(), pIsFolder, size));
}

Ref<IHierarchicalObject> TFileOperation::CreateParentFolderObject(const std::string& pPath,
                                                                  const Ref<IHierarchicalRoot>& pRoot) {
  std::string path = WithoutTrailingDelimiter(pPath);
  // For "/a" the last slash is at 0, and cutting there would leave an empty path, so the parent is
  // given as "/".
  size_t slash = path.find_last_of('/');
  return CreatePathObject(slash == 0 ? "/" : path.substr(0, slash), pRoot, true);
}

THierarchicalObjects TFileOperation::GetFiles(const Ref<IHierarchicalObject>& pFolder) {
  // Collects the direct entries that are not folders; GetAllFolders finds the subfolders. A folder
  // with no entries at all returns itself, so that it is not lost to the operation, while one that
  // holds only subfolders returns an empty list.
  THierarchicalObjects files;
  const std::string path = PathOf(pFolder);
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    // A folder gone since the scan is passed over; one that cannot be read is its files' failure.
    if (errno == ENOENT || errno == ENOTDIR) {
      TDebug::Log("TFileOperation.GetFiles: stopping walk of \"" + path + "\": " + SysErrorMessage(Win32ErrorFromErrno(errno)));
      return files;
    }
    throw EOSError::FromErrno(errno, path);
  }
  Ref<IHierarchicalRoot> root = pFolder->GetRoot();
  bool any = false;
  const std::string prefix = path == "/" ? path : path + "/";
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Set before the checks, so that an entry skipped below still marks the folder as not empty.
    any = true;
    std::string child = prefix + std::string(name);
    struct stat status {};
    if (lstat(child.c_str(), &status) != 0) {
      // An entry that cannot be looked at is still named: its own item fails with the reason.
      if (errno == ENOENT || entry->d_type == DT_DIR) continue;
      files.push_back(Ref<IHierarchicalObject>(Make<TPathObject>(child, root.Get(), false, 0)));
      continue;
    }
    // Because lstat does not follow links, a symbolic link to a folder is listed like a file.
    if (S_ISDIR(status.st_mode)) continue;
    files.push_back(Ref<IHierarchicalObject>(Make<TPathObject>(child, root.Get(), false, status.st_size)));
  }
  closedir(dir);
  if (!any) files.push_back(pFolder);
  // The order of the disk is no order for people; the names decide.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->GetFullPath() < b->GetFullPath(); });
  return files;
}

THierarchicalObjects TFileOperation::GetAllFolders(const Ref<IHierarchicalObject>& pFolder,
                                                   const Ref<IKivProgressControl>& pProgress) {
  // Lists the folders below pFolder, without pFolder itself. Paths still to be read wait in a
  // vector instead of in recursive calls, so a deep tree does not use up the call stack.
  THierarchicalObjects folders;
  Ref<IHierarchicalRoot> root = pFolder->GetRoot();
  std::vector<std::string> pending{PathOf(pFolder)};
  while (!pending.empty()) {
    // Cancelling ends the walk with the folders found so far, so a caller must ask the progress
    // control before it takes the list as complete.
    if (pProgress && pProgress->IsCancellationRequested()) break;
    std::string path = std::move(pending.back());
    pending.pop_back();
    DIR* dir = opendir(path.c_str());
    // A subfolder that cannot be opened is still in the list, added when its parent was read; only
    // what lies below it is absent.
    if (!dir) continue;
    std::vector<std::string> children;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = (path == "/" ? path : path + "/") + std::string(name);
      // Symbolic links have a type of their own and are not followed, which keeps the walk from
      // running in circles.
      bool folder = entry->d_type == DT_DIR;
      // Some file systems do not give the type with the entry; then lstat must tell.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat status {};
        folder = lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      }
      if (folder) children.push_back(std::move(child));
    }
    closedir(dir);
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
      folders.push_back(Ref<IHierarchicalObject>(Make<TPathObject>(child, root.Get(), true, 0)));
      if (pProgress) pProgress->StepIt(1, {}, "Collecting Items");
    }
    // Depth first in name order, parents before their children.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  // A parent's path is the beginning of its children's, so plain text order still puts it first.
  // Other folders can fall in between: "/a", "/a b", "/a/c".
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a->GetFullPath() < b->GetFullPath(); });
  return folders;
}

// ---- Results ----

void TFileOperation::LogSuccess(const TOperationWorkItemSettings& pSettings, const Ref<IHierarchicalObject>& pObject,
                                const std::string& pDestination, const std::string& pInformation, bool pSkipped) {
  const TFileOperationLogging& logging = pSettings.Logging;
  // Skipped objects count as affected too; the second list marks which ones they were.
  if (logging.AffectedElements) logging.AffectedElements->Add(pObject);
  if (pSkipped && logging.SkippedElements) logging.SkippedElements->Add(pObject);
  TDebug::Log(TFileOperationTypeHelper::ToString(pSettings.FileOperationOptions.OperationType) + ": \"" +
              PathOf(pObject) + "\" -> \"" + TFileOperationOptions::StripUrlCredentials(pDestination, true) +
              "\": Success." + (pInformation.empty() ? "" : " " + pInformation));
  WriteLogEntry(logging.Logfile, TFileOperationTypeHelper::ToCaption(pSettings.FileOperationOptions.OperationType),
                PathOf(pObject), TFileOperationOptions::StripUrlCredentials(pDestination, false),
                "Success." + (pInformation.empty() ? "" : " " + pInformation));
}

void TFileOperation::WriteLogEntry(const Ref<IFileOperationLogFile>& pLog, const std::string& pOperation,
                                   const std::string& pSource, const std::string& pDestination,
                                   const std::string& pInformation) {
  if (!pLog) return;
  // A log entry that fails with an EOSError goes to the debug log, and the file operation carries
  // on.
  try {
    pLog->WriteEntry(true, pOperation, pSource, pDestination, pInformation);
  } catch (const EOSError& e) {
    TDebug::Log(std::string("TFileOperation.WriteLogEntry: ") + e.what());
  }
}

void TFileOperation::HandleError(const TOperationWorkItemSettings& pSettings, const Ref<IHierarchicalObject>& pObject,
                                 const std::string& pDestination, const std::string& pMessage) {
  HandleError(TFileOperationTypeHelper::ToString(pSettings.FileOperationOptions.OperationType), pObject, pDestination,
              pSettings.Logging.Errors, pMessage, pSettings.Logging.Logfile);
}

void TFileOperation::HandleError(const std::string& pOperationText, const Ref<IHierarchicalObject>& pObject,
                                 const std::string& pDestination, const TFileOperationObjectList& pErrors,
                                 const std::string& pMessage, const Ref<IFileOperationLogFile>& pLog) {
  const std::string path = PathOf(pObject);
  const std::string destination = TFileOperationOptions::StripUrlCredentials(pDestination, true);
  TDebug::Log("TFileOperation.HandleError. Operation: \"" + pOperationText + "\", path: \"" + path +
              "\", error message: \"" + pMessage + "\"");
  std::string information = "Error: " + pMessage;
  // Each line break becomes one space, which keeps the log entry on a single line. The text gets
  // shorter at every turn, so the loop ends.
  for (size_t at; (at = information.find("\r\n")) != std::string::npos;) information.replace(at, 2, " ");
  WriteLogEntry(pLog, pOperationText, path, destination, information);
  // The logs are written before this point, so an error without an object or without a list still
  // leaves a trace.
  if (!pErrors || !pObject) return;
  // A copy that carries its error text, so that the list can show why.
  auto copy = Make<TPathObject>(path, pObject->GetRoot().Get(), IsFolderObject(pObject), pObject->GetSize());
  // Message and destination can both hold a URL, so passwords are taken out of the joined text.
  const std::string error = WithoutUrlPasswords(pMessage + ". " + pOperationText + ". Destination: " + destination);
  copy->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Error), TVariant(error));
  copy->SetError(error);
  pErrors->Add(Ref<IHierarchicalObject>(copy));
}

bool TFileOperation::ExecInTurn() {
  // If the global options are absent or of another type, the cast gives null and the answer is
  // false.
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get());
  return options && options->GetSingleThreadedFileOperations();
}

void TFileOperation::SetExecInTurn(bool pValue) {
  if (auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get()))
    options->SetSingleThreadedFileOperations(pValue);
}

std::string TFileOperation::ErrorText(uint32_t pCode) { return SysErrorMessage(pCode); }

std::string TFileOperation::FormatOSError(const EOSError& pError) {
  // The result starts with a space, so that callers can append it straight after a colon. Without
  // a message the text for the error code is used, provided the code is not 0.
  std::string text = WithoutUrlPasswords(pError.what());
  if (text.empty() && pError.ErrorCode != 0) text = ErrorText(pError.ErrorCode);
  return " " + text;
}

std::string TFileOperation::GetAffectedElementsSize(const TFileOperationObjectList& pElements) {
  // Elements that report UnsetSize are left out, or the marker would distort the sum. A null list
  // counts as 0.
  int64_t total = 0;
  if (pElements)
    for (const Ref<IHierarchicalObject>& element : pElements->ToArray())
      if (int64_t size = element->GetSize(); size != TFile::UnsetSize) total += size;
  return TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat().Format(total);
}

void TFileOperation::RemoveSubPathsAndDuplicates(THierarchicalObjects& pObjects,
                                                 const Ref<IKivProgressControl>& pProgress) {
  if (pObjects.empty()) return;
  // Sorts by path and keeps an object only if it does not lie in the one kept last. One look back
  // is enough, because everything below a folder follows it directly in this order.
  std::vector<std::pair<std::string, Ref<IHierarchicalObject>>> byPath;
  for (const Ref<IHierarchicalObject>& object : pObjects) byPath.emplace_back(PathOf(object), object);
  // Parents sort before their children when "/" sorts before every other character.
  auto key = [](const std::string& p) {
    // In plain order "/a b" would come between "/a" and "/a/c", since a space sorts before a
    // slash, and "/a/c" would no longer be recognised as lying in "/a". With the replacement the
    // order is "/a", "/a/c", "/a b".
    std::string k = p;
    std::replace(k.begin(), k.end(), '/', '\x01');
    return k;
  };
  // Stable, so that of objects with the same path the one given first is kept.
  std::stable_sort(byPath.begin(), byPath.end(), [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
  THierarchicalObjects kept;
  std::string last;
  for (const auto& [path, object] : byPath) {
    if (pProgress && pProgress->IsCancellationRequested()) break;
    // The added slash keeps "/ab" from counting as a child of "/a". Once "/" is kept, everything
    // after it is dropped.
    if (!kept.empty() && (path == last || (last == "/" ? true : path.starts_with(last + "/")))) continue;
    kept.push_back(object);
    last = path;
  }
  pObjects = std::move(kept);
}

TRootDictionary TFileOperation::SplitByRoot(const THierarchicalObjects& pObjects) {
  TRootDictionary result;
  THierarchicalObjects loose;
  for (const auto& [root, objects] : TMetaRootOperations::SplitByRoot(pObjects, true))
    result.emplace_back(root, objects);
  // Objects without a root (pasted paths) form their own group.
  for (const Ref<IHierarchicalObject>& object : pObjects)
    if (object && !object->GetRoot()) loose.push_back(object);
  // The root of this group is null, so whoever walks the dictionary must test it, as
  // FindDestinationRoot does.
  if (!loose.empty()) result.emplace_back(nullptr, loose);
  return result;
}

// ---- Entry ----

namespace {

// Execute checks the destination for these types alone, and there lets a copy with an empty one
// through.
bool NeedsDestination(T pType) {
  return pType == T::MoveOperation || pType == T::CopyOperation || pType == T::ZipOperation ||
         pType == T::ExecOperation || pType == T::PasteOperation;
}

Ref<TFileOperationWorkItem> Queue(TRootDictionary pDictionary, const TFileOperationOptions& pOptions,
                                  TOnOperationFinishedEvent pOnFinished) {
  auto driver = Make<TFileOperationWorkItem>(std::move(pDictionary), pOptions, std::move(pOnFinished));
  TWorkerThreadPool::Instance()->AddWorkItem(Ref<IWorkItem>(driver), TPriority::Normal);
  return driver;
}

// The destination root is the root the destination lies in, when one of the sources' roots holds it.
void FindDestinationRoot(TFileOperationOptions& pOptions, const TRootDictionary& pDictionary) {
  // A root that the caller has set, as Paste does, is left alone.
  if (pOptions.DestinationRoot) return;
  for (const auto& [root, objects] : pDictionary) {
    if (!root) continue;
    std::string rootPath = WithoutTrailingDelimiter(root->GetPath());
    // For the root "/" an appended slash would give "//" and miss the paths below it, so it is
    // compared as it is. The first root that fits wins.
    if (pOptions.Destination == rootPath || pOptions.Destination.starts_with(rootPath == "/" ? "/" : rootPath + "/")) {
      pOptions.DestinationRoot = root;
      return;
    }
  }
}

} // namespace

Ref<TFileOperationWorkItem> TFileOperation::Execute(const THierarchicalObjects& pObjects,
                                                    const TFileOperationOptions& pOptions,
                                                    TOnOperationFinishedEvent pOnOperationFinished, bool pConfirmed) {
  // Works on a copy, because the destination is normalised below and passed on in that form.
  TFileOperationOptions options = pOptions;
  TDebug::Log("TFileOperation.Execute. Operation + \"" + TFileOperationTypeHelper::ToString(options.OperationType) +
              "\". Destination: \"" + TFileOperationCommandKeys::GetDestinationForLog(options, false) + "\"");
  if (options.OperationType == T::NoOperation) return nullptr;
  if (pObjects.empty()) {
    if (options.OperationType != T::PasteOperation)
      TDialog::Show("No items are selected. Please select at least one file or folder to execute this operation.",
                    TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return nullptr;
  }
  // A copy without a destination goes to the clipboard.
  const bool toClipboard = options.OperationType == T::CopyOperation && options.Destination.empty();
  // These checks ask the local file system, so URLs are left to the test for a scanned root
  // further down.
  if (NeedsDestination(options.OperationType) && !toClipboard && !IsUrl(options.Destination)) {
    options.Destination = WithoutTrailingDelimiter(options.Destination);
    const bool zip = options.OperationType == T::ZipOperation;
    const bool exec = options.OperationType == T::ExecOperation;
    // An archive: a file to make or to add to, never a folder.
    if (zip && !options.Destination.empty() && !TFile::HasExtension(options.Destination, ".zip"))
      options.Destination += ".zip";
    struct stat status {};
    // stat follows links, so a link to a folder is accepted as a folder. For copying, moving and
    // zipping, a destination that does not exist yet passes, while a program has to be there
    // already.
    const bool exists = stat(options.Destination.c_str(), &status) == 0;
    // A program: a file that exists.
    const bool wrongKind = exec ? !exists || !S_ISREG(status.st_mode)
                                : exists && (zip ? !S_ISREG(status.st_mode) : !S_ISDIR(status.st_mode));
    // The path must be absolute, since a relative one would depend on the working directory of the
    // process. The test for empty comes before front(), which needs a character.
    if (options.Destination.empty() || options.Destination.front() != '/' || wrongKind) {
      TDialog::ShowError("Invalid destination path: " + TDialog::EscapeText(options.Destination) +
                             (exec ? " is no program." : zip ? " is no ZIP file." : " is no folder."),
                         TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
      return nullptr;
    }
  }
  TRootDictionary dictionary = SplitByRoot(pObjects);
  // Runs after the trailing slash is gone, or the destination could not equal a root's path.
  FindDestinationRoot(options, dictionary);
  // Only a scanned source serves a URL; the file system would take it for a folder "smb:".
  if (NeedsDestination(options.OperationType) && !toClipboard && IsUrl(options.Destination) && !options.DestinationRoot) {
    TDialog::ShowError("Invalid destination path: " + TDialog::EscapeText(TFileOperationCommandKeys::GetDestinationForLog(options, true)) +
                           " is no local folder, and no scanned location holds it.",
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return nullptr;
  }
  // Asked here, before any worker runs: a question a worker waited for met the progress window
  // of its own operation, which took the input from it.
  if (!pConfirmed && !TFileOperationWorkItem::Confirmed(dictionary, options.OperationType)) {
    // Of the early returns this one alone tells the caller's handler, through the main thread's
    // queue and with empty results.
    if (pOnOperationFinished)
      TMainThreadQueue::Queue([pOnOperationFinished, options] { pOnOperationFinished(options, {}, {}, {}, true); });
    return nullptr;
  }
  return Queue(std::move(dictionary), options, std::move(pOnOperationFinished));
}

Ref<TFileOperationWorkItem> TFileOperation::Paste(const Ref<IHierarchicalObject>& pTarget,
                                                  const std::vector<std::string>& pPaths, bool pCut,
                                                  bool pFromFileManager, TOnOperationFinishedEvent pOnOperationFinished) {
  if (!pTarget || pPaths.empty()) return nullptr;
  TFileOperationOptions options;
  // Text from another program names files nobody cut: it is never a reason to move them.
  const bool move = pCut && pFromFileManager;
  options.Create(PathOf(pTarget), move ? T::MoveOperation : T::CopyOperation, {},
                 TFileCollisionBehavior::RenameNewIfExisting, -1);
  options.DestinationRoot = pTarget->GetRoot();
  Ref<IHierarchicalRoot> root = pTarget->GetRoot();
  const std::string rootPath = root ? WithoutTrailingDelimiter(root->GetPath()) : std::string();
  THierarchicalObjects sources;
  for (std::string path : pPaths) {
    if (path.starts_with("file://")) path = PercentDecoded(path.substr(7));
    path = WithoutTrailingDelimiter(path);
    if (path.empty() || path.front() != '/') continue;
    struct stat status {};
    // Paths that no longer exist are passed over. A link whose target is gone is still accepted,
    // since lstat looks at the link itself.
    if (lstat(path.c_str(), &status) != 0) continue;
    // Moving an item into the folder it already lies in would change nothing: "/a/b" has "/a"
    // before its last slash and is left out for the target "/a". A copy is not held back here.
    if (move && TPath::GetParentFolder(path) == options.Destination + "/") continue;
    if (move && path.substr(0, path.find_last_of('/')) == options.Destination) continue;
    // A source of the target's scan is told to that scan; any other stands alone.
    const bool inRoot = !rootPath.empty() && (path == rootPath || path.starts_with(rootPath + "/"));
    sources.push_back(CreatePathObject(path, inRoot ? root : nullptr, S_ISDIR(status.st_mode)));
  }
  if (sources.empty()) return nullptr;
  return Execute(sources, options, std::move(pOnOperationFinished));
}

std::string TFileOperation::ArchivePathBeside(const THierarchicalObjects& pObjects) {
  // One object "/a/f.txt" gives "/a/f.txt.zip" as the path to try. Several take the name of the
  // first one's folder and lie inside it: "/a/b/x" and "/a/b/y" give "/a/b/b.zip". Directly below
  // "/" there is no folder name, so it is "/Archive.zip".
  if (pObjects.empty() || !pObjects.front()) return {};
  std::string path = TBaseRootOperations::PathOfObject(pObjects.front());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (pObjects.size() > 1) path = folder.empty() ? std::string("/Archive") : folder + folder.substr(folder.find_last_of('/'));
  auto operations = Make<TFileSystemRootOperations>(nullptr);
  return TBaseRootOperations::GetUniquePath(path + ".zip", *operations);
}

int32_t TFileOperation::LevelBelowCommonFolder(const THierarchicalObjects& pObjects) {
  // Finds the run of parent folders that all objects share. For "/a/b/x" and "/a/c/y" this is "a",
  // the level is 2, and GetPathTail then gives "b/x" and "c/y". A URL, "/" or an empty list gives
  // -1.
  std::vector<std::string> common;
  bool first = true;
  for (const Ref<IHierarchicalObject>& object : pObjects) {
    const std::string path = PathOf(object);
    if (path.empty() || path.front() != '/') return -1;
    std::vector<std::string> parts = PartsOf(path);
    if (parts.empty()) return -1;
    // The object's own name is taken off first, so a single object "/a/x" gets level 2, which
    // keeps just "x".
    parts.pop_back();
    if (first) {
      common = parts;
      first = false;
      continue;
    }
    size_t same = 0;
    while (same < common.size() && same < parts.size() && common[same] == parts[same]) ++same;
    // The common run can only shrink from object to object; at 0 the level is 1 and the paths are
    // kept whole.
    common.resize(same);
  }
  if (first) return -1;
  // Level n keeps the parts from the n-th on ("/" is level 0).
  return static_cast<int32_t>(common.size()) + 1;
}

} // namespace kiv
