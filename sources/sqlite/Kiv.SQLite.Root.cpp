#include "sources/sqlite/Kiv.SQLite.Root.h"

#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "lib/core/Kiv.Format.h"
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

} // namespace

std::string TSQLiteRoot::GetDefaultTitle() { return TBaseRoot::GetDefaultTitle(); }

TSQLiteRootOperations::TSQLiteRootOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

bool TSQLiteRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>&) {
  return pCommand.fCommand == SA::saCopyPath;
}

void TSQLiteRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (pCommand.fCommand == SA::saCopyPath) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  std::string reason = pObject ? MismatchOf(pObject) : std::string();
  throw EInvalidOperation(pCommand.ToString(false) + ": a saved scan shows the files as they were when it was made" +
                          (reason.empty() ? std::string(". Scan the folder to work on its files.")
                                          : " (" + reason + "). Scan the folder to work on its files."));
}

std::string TSQLiteRootOperations::MismatchOf(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return "no item";
  const std::string path = PathOfObject(pObject);
  if (path.empty() || path.front() != '/') return path + " is no local path";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  const bool folder = pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile;
  if (folder != S_ISDIR(info.st_mode)) return path + " is no longer of the same kind";
  if (folder) return {};
  if (static_cast<int64_t>(info.st_size) != pObject->GetPlainValue(SQLiteRootVT(TViewType::vt_Size)))
    return path + " has another size now";
  const uint64_t now =
      TKivFileTime::FromUnixTime(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec)).Date;
  const int64_t stored = pObject->GetPlainValue(SQLiteRootVT(TViewType::vt_LastChange));
  const uint64_t then = stored > 0 ? static_cast<uint64_t>(stored) : 0;
  if ((now > then ? now - then : then - now) > TimeTolerance) return path + " was changed since the scan";
  return {};
}

bool TSQLiteRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (!TBaseRootOperations::CheckIfValid(pObject)) return false;
  return MismatchOf(pObject).empty();
}

Ref<IStream> TSQLiteRootOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  if (!pObject || pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile ||
      !MismatchOf(pObject).empty())
    return nullptr;
  // The local file's content as the file-system source gives it.
  return Make<TFileSystemRootOperations>(fRoot)->GetStream(pObject, pOptions);
}

void RegisterSQLiteRoot() {
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TSQLiteRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(TSQLiteEnumerator::ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TSQLiteRootOperations, Ref<IHierarchicalRoot>>(
      TSQLiteEnumerator::ProtocolPrefix());
}

} // namespace kiv
