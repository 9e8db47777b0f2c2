// Questions about item-id lists, some of them bounded in time.
#include "shell/namespace/KivItemIdList.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Utils.Debug.h"
#include "shell/namespace/KivSelectionList.h"

namespace kiv {

namespace {

// The name alone decides; the content is not examined, and a folder with such a name counts too.
bool IsZipName(const Ref<IItemIdList>& pList) { return HasFileExtension(pList->Name(), ".zip"); }

} // namespace

Ref<IWorkerThreadPool> TItemIdListHelperThreadPool::Instance() {
  // Created on the first call and shared from then on; the language makes this initialisation safe
  // when several threads arrive together.
  static const Ref<IWorkerThreadPool> pool = TWorkerPool::CreateInstance(TWorkerPoolConfig::Create());
  return pool;
}

// True means invalid or not known to be valid in time: a nil list, a failed reload and an expired
// wait all give true. Callers that must tell a timeout apart need TryReload, which reports
// pFinished.
bool TItemIdListHelper::TryIsInvalid(const Ref<IItemIdList>& pList, uint32_t pStopAfter,
                                     const Ref<ICancellationIndicator>& pCancel) {
  if (!pList) return true;
  // The lambda holds its own reference to the list, because the query may still be running after
  // the wait was given up. Reloading first makes the answer reflect the present state and not an
  // earlier one.
  auto query = TItemIdListHelperThreadPool::Queue<bool>([pList] { return pList->Reload() ? pList->IsInvalid() : true; },
                                                        pCancel, TWorkerPool::GlobalInstance(), TPriority::Normal);
  bool finished = false;
  return TItemIdListHelperThreadPool::Await(query, pStopAfter, true, finished);
}

bool TItemIdListHelper::TryReload(const Ref<IItemIdList>& pList, uint32_t pStopAfter, bool& pFinished,
                                  const Ref<ICancellationIndicator>& pCancel) {
  // Set before the nil test, so that every early return reports an unfinished query.
  pFinished = false;
  if (!pList) return false;
  auto query = TItemIdListHelperThreadPool::Queue<bool>([pList] { return pList->Reload(); }, pCancel, nullptr,
                                                        TPriority::Normal);
  // False alone is ambiguous: with pFinished true the reload failed, with pFinished false no
  // answer came in time.
  bool result = TItemIdListHelperThreadPool::Await(query, pStopAfter, false, pFinished);
  if (!pFinished) WriteDebugInfo(pList, "ItemIdList.Reload timed out.");
  return result;
}

bool TItemIdListHelper::TryHasSubFolders(const Ref<IItemIdList>& pList, uint32_t pStopAfter, bool pFileSystemOnly,
                                         bool& pFinished, const Ref<ICancellationIndicator>& pCancel) {
  pFinished = false;
  if (!pList) return false;
  // An archive has folders inside unless only folders of the file system count.
  if (IsZipName(pList)) {
    // The name answers the question without a query, so the result is final and the time limit
    // plays no part.
    pFinished = true;
    return !pFileSystemOnly;
  }
  auto query = TItemIdListHelperThreadPool::Queue<bool>(
      [pList, pFileSystemOnly] { return HasSubFolders(pList, pFileSystemOnly); }, pCancel, nullptr, TPriority::Normal);
  return TItemIdListHelperThreadPool::Await(query, pStopAfter, false, pFinished);
}

TKivShellFolder TItemIdListHelper::TryGetSpecialFolder(const Ref<IItemIdList>& pList, uint32_t pStopAfter,
                                                       bool& pFinished, const Ref<ICancellationIndicator>& pCancel) {
  pFinished = false;
  if (!pList) return TKivShellFolder::SF_UNKNOWN;
  auto query = TItemIdListHelperThreadPool::Queue<TKivShellFolder>([pList] { return pList->SpecialFolder(); }, pCancel,
                                                                   nullptr, TPriority::Normal);
  // SF_UNKNOWN is both a possible answer and the value for an expired wait; pFinished separates
  // the two.
  return TItemIdListHelperThreadPool::Await(query, pStopAfter, TKivShellFolder::SF_UNKNOWN, pFinished);
}

bool TItemIdListHelper::HasSubFolders(const Ref<IItemIdList>& pList, bool pFileSystemOnly) {
  if (!pList) return false;
  // The same rule as in TryHasSubFolders, repeated because this method is also callable directly,
  // without a time limit.
  if (IsZipName(pList)) return !pFileSystemOnly;
  if (pFileSystemOnly) {
    Ref<IShellItem> item = pList->ShellItem();
    if (!item) return false;
    uint32_t a = item->GetAttributes(sfAttr::HasSubFolder | sfAttr::FileSystem | sfAttr::FileSysAncestor);
    // Subfolders alone are not enough: the item must also belong to the file system or contain
    // parts of it. HasSubFolder with FileSysAncestor gives true, HasSubFolder by itself gives
    // false.
    return (a & sfAttr::HasSubFolder) && (a & (sfAttr::FileSystem | sfAttr::FileSysAncestor));
  }
  return pList->HasAttributes(sfAttr::HasSubFolder);
}

bool TItemIdListHelper::IsFileAndFolder(const Ref<IItemIdList>& pList) {
  // Both together mark an item that can be browsed like a folder and read like a file.
  return pList && pList->IsFolder() && pList->HasAttributes(sfAttr::Stream);
}

bool TItemIdListHelper::IsNullOrInvalid(const Ref<IItemIdList>& pList) { return !pList || pList->IsInvalid(); }

bool TItemIdListHelper::IsSimple(const Ref<IItemIdList>& pList) {
  // Being simple is known only to TKivItemIdList, so another implementation of the interface
  // answers false, as does a nil list.
  auto* list = dynamic_cast<TKivItemIdList*>(pList.Get());
  return list && list->IsSimple();
}

bool TItemIdListHelper::IsUNCPath(const Ref<IItemIdList>& pList) {
  if (!pList) return false;
  std::string path = pList->Path();
  // Looks only at the form of the text: two leading backslashes, with the length tested first so
  // that short paths are never indexed beyond their end.
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

bool TItemIdListHelper::IsNetworkPath(const Ref<IItemIdList>& pList) {
  if (!pList) return false;
  std::string path = pList->Path();
  if (path.empty()) return false;
  // A drive letter has no root on this platform, and a UNC path is remote by its form.
  if (TPathUtils::IsWindowsForm(path)) return true;
  return IsRemotePath(path);
}

bool TItemIdListHelper::IsNetworkPathReachable(const Ref<IItemIdList>& pList, uint32_t pTimeout,
                                               const Ref<ICancellationIndicator>& pCancel) {
  // UNC paths come first because IsNetworkPath accepts them as well, and the test for the Windows
  // form below would then call them unreachable without trying.
  if (IsUNCPath(pList)) return !TryIsInvalid(pList, pTimeout, pCancel);
  // Whatever is not on a network counts as reachable without being tested, including a nil list
  // and an item without a path.
  if (!IsNetworkPath(pList)) return true;
  // A drive letter cannot be connected here; a network mount is reachable when it answers in time.
  if (TPathUtils::IsWindowsForm(pList->Path())) return false;
  return !TryIsInvalid(pList, pTimeout, pCancel);
}

bool TItemIdListHelper::IsSynchronizedCloudPath(const Ref<IItemIdList>&) {
  // A synchronised cloud folder is a class-id item with a path that the navigation pane pins;
  // no storage provider pins such items into this namespace.
  return false;
}

std::vector<Ref<IItemIdList>> TItemIdListHelper::GetSynchronizedCloudPaths() {
  std::vector<Ref<IItemIdList>> paths;
  try {
    // The empty id list is the desktop, so each id found here forms a complete list of one item
    // below it.
    for (const std::string& id : TShellNamespace::EnumerateChildIds(TShellIdList())) {
      Ref<IItemIdList> child(Make<TKivItemIdList>(std::make_shared<const TShellIdList>(TShellIdList{id})));
      if (!child->Path().empty() && IsSynchronizedCloudPath(child)) paths.push_back(child);
    }
  } catch (const ECorvanelError& e) {
    // A failing enumeration is only logged, and the caller gets what was collected up to then.
    TDebugLog::LogMessage("Synchronized cloud paths could not be determined: " + e.Message());
  }
  return paths;
}

void TItemIdListHelper::PreWarmShellInfo(const Ref<IItemIdList>& pList, const TShellColumnIdArray& pColumns,
                                         int32_t pHigh) {
  if (IsNullOrInvalid(pList) || pHigh == -1) return;
  try {
    // The text is dropped, as the call is made for its effect on the list alone. That is also why
    // a shell error here is swallowed.
    pList->GetShellInformation(pColumns, pHigh, false);
  } catch (const ECorvanelError&) {}
}

void TItemIdListHelper::WriteDebugInfo(const Ref<IItemIdList>& pList, std::string_view pMessage) {
  // Stays in the message for a nil list and also for one that offers no IHasDebugInfo.
  std::string info = "-nil-";
  if (Ref<IHasDebugInfo> debug = Query<IHasDebugInfo>(pList))
    info = debug->GetDebugInfo(static_cast<int>(TItemIdListInfoLevel::Verbose));
  TDebugLog::LogMessage(std::string(pMessage) + ": " + info);
}

} // namespace kiv
