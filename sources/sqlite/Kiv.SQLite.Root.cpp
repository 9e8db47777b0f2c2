#include "sources/sqlite/Kiv.SQLite.Root.h"

#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Vastmere.Interfaces.h"
#include "sources/sqlite/Kiv.Enumerators.SQLite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace kiv {

namespace {

using SA = TShellAction;

TMetaData SQLiteRootVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// File times count 100 ns; the stored times are exact to well below a second.
constexpr uint64_t TimeTolerance = 20000000;

// The local file system's operations, for the files of a saved scan that were found unchanged.
class TMatchedFileOperations : public TFileSystemRootOperations {
public:
  using TFileSystemRootOperations::TFileSystemRootOperations;
  bool IsRootLive() override { return true; }
};

// A file of the saved scan with the time of last change its file has on disk.
class TSeenFile : public THierarchicalObjectDecorator<IInterface> {
public:
  TSeenFile(Ref<IHierarchicalObject> pFile, TKivFileTime pSeen)
      : THierarchicalObjectDecorator<IInterface>(std::move(pFile), nullptr), fSeen(pSeen) {}
  TKivFileTime GetLastChangeDate() override { return fSeen; }

private:
  TKivFileTime fSeen;
};

bool NeedsNoCheck(const TShellCommand& pCommand) { return pCommand.fCommand == SA::saCopyPath; }

} // namespace

std::string TSQLiteRoot::GetDefaultTitle() { return TBaseRoot::GetDefaultTitle(); }

TSQLiteRootOperations::TSQLiteRootOperations(Ref<IHierarchicalRoot> pRoot)
    : TBaseRootOperations(std::move(pRoot)), fLocal(Make<TMatchedFileOperations>(fRoot)) {}

bool TSQLiteRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  return NeedsNoCheck(pCommand) || fLocal->IsCommandSupported(pCommand, pObject);
}

void TSQLiteRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (NeedsNoCheck(pCommand) || !pObject || !IsCommandSupported(pCommand, pObject)) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  const std::string path = PathOfObject(pObject);
  fLocal->ExecuteCommand(Checked(pObject, pCommand), IntoFolder(pObject, pCommand));
  Followed(pObject, path, pCommand);
}

// The file-operations engine hands a source of a root that is not the local file system the
// target's full path; the local copy and move take the folder, where the item keeps its name
// (a name taken meanwhile gives a free one, nothing is overwritten).
TShellCommand TSQLiteRootOperations::IntoFolder(const Ref<IHierarchicalObject>& pObject,
                                                const TShellCommand& pCommand) {
  if ((pCommand.fCommand != SA::saCopy && pCommand.fCommand != SA::saCut) || pCommand.Destination.empty())
    return pCommand;
  struct stat info {};
  if (::stat(pCommand.Destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return pCommand;
  std::string target = pCommand.Destination;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const size_t slash = target.find_last_of('/');
  if (slash == std::string::npos || target.substr(slash + 1) != pObject->GetObjectName()) return pCommand;
  return TShellCommand::Create(pCommand.fCommand, slash == 0 ? std::string("/") : target.substr(0, slash));
}

// A saved scan takes no news of the disk; what its own operation did is shown on the node.
void TSQLiteRootOperations::Followed(const Ref<IHierarchicalObject>& pObject, const std::string& pPath,
                                     const TShellCommand& pCommand) {
  const SA action = pCommand.fCommand;
  if (action == SA::saRename) {
    if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(pObject))
      setter->SetValue(SQLiteRootVT(TViewType::vt_Name), TVariant(pCommand.Destination));
    return;
  }
  if (action != SA::saDelete && action != SA::saDeleteNoUndo && action != SA::saCut) return;
  struct stat info {};
  if (::lstat(pPath.c_str(), &info) == 0) return;
  if (Ref<IFolderData> node = Query<IFolderData>(pObject)) node->RemoveFromTree(true);
}

void TSQLiteRootOperations::ExecuteCommandOnObjects(const THierarchicalObjects& pObjects,
                                                    const TShellCommand& pCommand) {
  const bool toClipboard = (pCommand.fCommand == SA::saCopy || pCommand.fCommand == SA::saCut) &&
                           pCommand.Destination.empty();
  if (!toClipboard) return TBaseRootOperations::ExecuteCommandOnObjects(pObjects, pCommand);
  THierarchicalObjects objects = pObjects;
  THierarchicalObjectsHelper::ExpandFileCollections(objects);
  THierarchicalObjects checked;
  for (const Ref<IHierarchicalObject>& object : objects)
    if (object) checked.push_back(Checked(object, pCommand));
  fLocal->ExecuteCommandOnObjects(checked, pCommand);
}

Ref<IHierarchicalObject> TSQLiteRootOperations::Checked(const Ref<IHierarchicalObject>& pObject,
                                                        const TShellCommand& pCommand) {
  TKivFileTime seen;
  const std::string reason = Mismatch(pObject, &seen);
  if (!reason.empty())
    throw EInvalidOperation(pCommand.ToString(false) + ": " + reason +
                            "; it was left as it is. Scan the folder again to work on what it holds now.");
  if (pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile) return pObject;
  return Ref<IHierarchicalObject>(Make<TSeenFile>(pObject, seen));
}

std::string TSQLiteRootOperations::MismatchOf(const Ref<IHierarchicalObject>& pObject) {
  return Mismatch(pObject, nullptr);
}

std::string TSQLiteRootOperations::Mismatch(const Ref<IHierarchicalObject>& pObject, TKivFileTime* pSeen) {
  if (!pObject) return "no item";
  if (pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection)
    return pObject->GetObjectName() + " stands for several files";
  const std::string path = PathOfObject(pObject);
  if (path.empty() || path.front() != '/') return path + " is no local path";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  const bool folder = pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile;
  if (folder != S_ISDIR(info.st_mode))
    return path + " is no longer of the same kind: " + (folder ? "a file" : "a folder") + " now, " +
           (folder ? "a folder" : "a file") + " when scanned";
  if (folder) return {};
  const int64_t size = pObject->GetPlainValue(SQLiteRootVT(TViewType::vt_Size));
  if (static_cast<int64_t>(info.st_size) != size)
    return Format("%s has another size now: %d bytes, %d when scanned",
                  {path, static_cast<int64_t>(info.st_size), size});
  const TKivFileTime now = TKivFileTime::FromUnixTime(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
  const int64_t stored = pObject->GetPlainValue(SQLiteRootVT(TViewType::vt_LastChange));
  const uint64_t then = stored > 0 ? static_cast<uint64_t>(stored) : 0;
  if ((now.Date > then ? now.Date - then : then - now.Date) > TimeTolerance)
    return path + " was changed since the scan: its time of last change is another";
  if (pSeen) *pSeen = now;
  return {};
}

bool TSQLiteRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  // Whether it is there, as for local files: the file-operations engine takes a false answer for
  // an object that is gone, while a changed one is refused by the operation with its reason.
  if (!TBaseRootOperations::CheckIfValid(pObject) || !pObject) return false;
  const std::string path = PathOfObject(pObject);
  struct stat info {};
  return !path.empty() && path.front() == '/' && ::lstat(path.c_str(), &info) == 0;
}

Ref<IStream> TSQLiteRootOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  if (!pObject || pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile ||
      !MismatchOf(pObject).empty())
    return nullptr;
  // The local file's content as the file-system source gives it.
  return fLocal->GetStream(pObject, pOptions);
}

void RegisterSQLiteRoot() {
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TSQLiteRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(TSQLiteEnumerator::ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TSQLiteRootOperations, Ref<IHierarchicalRoot>>(
      TSQLiteEnumerator::ProtocolPrefix());
}

} // namespace kiv
