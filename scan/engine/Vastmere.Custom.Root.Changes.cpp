// How a scanned tree follows what happens on disk: change events become refreshes of single
// folders, removals and renames; what the root's observers see while a scan runs.
#include "scan/engine/Vastmere.Custom.Root.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.DiskIdentity.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "expressions/Kiv.Expressions.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.ObjectSelection.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "options/Vastmere.Options.h"
#include "lib/io/Kiv.PathUtils.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace kiv {

namespace {

using R = TRootState;
using F = TFolderState;
using V = TViewType;
using H = THierarchicalObjectType;
using E = TNotificationEvent;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

std::atomic<int32_t> gFileCreateDelay{50};

std::string ParentOf(const std::string& pPath) {
  try {
    return TPath::GetParentFolder(pPath);
  } catch (const Exception&) {
    return {};
  }
}

// Removes a folder with its totals once no refresh or fill of it is changing them: the folder's
// own difference and its removal would otherwise both reach the ancestors.
// A flag whose work item was cancelled before it ran is never given back: the wait is bounded.
void RemoveWhenIdle(const Ref<IFolderData>& pFolder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool held;
  while (!(held = pFolder->ChangeFolderStatesInterlocked({F::fsUpdatePending}, {}))) {
    if (pFolder->GetFolderState().Contains(F::fsRemoving)) return;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pFolder->RemoveFromTree(true);
  if (held) pFolder->ChangeFolderStatesInterlocked({}, {F::fsUpdatePending});
}

} // namespace

void TCustomRoot::SetFileCreateDelay(int32_t pMilliseconds) { gFileCreateDelay.store(pMilliseconds); }

void TCustomRoot::StatesChanged(TRootStates pOld, TRootStates pNew) {
  if (pNew.Contains(R::rsDisposed) && !pOld.Contains(R::rsDisposed)) Terminate();
}

void TCustomRoot::RemoveError(const Ref<IHierarchicalObject>& pItem) {
  std::lock_guard<std::mutex> lock(fErrorsLock);
  std::erase(fErrors, pItem);
}

void TCustomRoot::Notify(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) {
  const bool isRootFolder = pItem && pItem.Get() == fFolderObject.load(std::memory_order_acquire);
  if (pOperation == TElementOperation::tvoChanged) {
    if (!isRootFolder) {
      if (GetState().Contains(R::rsScanning)) return;
    } else {
      if (auto owner = dynamic_cast<IObservable<Ref<IHierarchicalRoot>>*>(GetOwner()))
        owner->Notify(Ref<IHierarchicalRoot>(this), TElementOperation::tvoChanged);
      if (!fRenamed.load()) {
        ClearTitle();
        TDebug::Log("Resetting title because of a change notification of the root object");
      }
    }
  }
  if (pOperation == TElementOperation::tvoRemove && pItem) {
    RemoveError(pItem);
    Ref<ITopSizeList> list;
    {
      std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
      list = fTopSizeList;
      if (isRootFolder) fTopSizeList = nullptr;
    }
    if (list) {
      if (isRootFolder) {
        list->Dispose();
      } else if (pItem->GetHierarchicalObjectType() != H::htFileCollection) {
        // A "[Files]" node shares its folder's path: its files leave the list one by one.
        std::string path = pItem->GetFullPath();
        if (!path.empty()) list->RemovePath(path);
      }
    }
  }
  TBaseRoot::Notify(pItem, pOperation);
}

void TCustomRoot::NotifyBatch(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) {
  if (pOperation != TElementOperation::tvoAdd) {
    for (const Ref<IHierarchicalObject>& item : pItems) Notify(item, pOperation);
    return;
  }
  TBaseRoot::NotifyBatch(pItems, pOperation);
}

void TCustomRoot::Exclude(const Ref<IHierarchicalObject>& pFolder, bool pAlsoGlobally) {
  if (!pFolder) throw EArgumentNilException("pFolder");
  Ref<IExpression> selection = CreateBranchSelectionExpression(pFolder);
  if (!selection) return;
  Ref<IExpression> condition = TExpressionHelper::CreateNegated(selection);
  if (pAlsoGlobally) {
    Ref<TKIVVedoZaredGlobalOptions> options;
    try {
      options = TKIVVedoZaredGlobalOptions::Instance();
    } catch (const Exception&) {
      // No product options in this process: only this root leaves the object out.
    }
    if (auto* global = dynamic_cast<TGlobalOptions*>(options.Get())) {
      Ref<IExpression> filter = global->GetExpression();
      Ref<TExpressionAnd> combined = Make<TExpressionAnd>();
      if (filter) combined->Add(filter);
      combined->Add(TExpressionHelper::CreateNegated(selection));
      global->SetExpression(Ref<IExpression>(combined));
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    // A new expression: scans and refreshes may be matching against the old one right now.
    Ref<TExpressionAnd> combined = Make<TExpressionAnd>();
    if (fExpression) combined->Add(fExpression);
    combined->Add(condition);
    fExpression = combined;
    PublishExpression();
  }
  fExcludedObjects.fetch_add(1, std::memory_order_relaxed);
  // The removal of a big branch does not hold up the caller.
  Ref<IHierarchicalObject> folder = pFolder;
  TProcedureWorkItemWithRef::CreateAndQueue(
      [folder] {
        // With its totals, exactly once, whatever refresh of the folder is under way.
        if (Ref<IFolderData> node = Query<IFolderData>(folder)) RemoveWhenIdle(node);
        else if (auto disposable = QueryObject<IDisposable>(folder)) disposable->Dispose();
      },
      Ref<IInterface>(pFolder));
  Notify(pFolder, TElementOperation::tvoRemove);
}

bool TCustomRoot::Rename(const std::string& pNewName) {
  std::string name =
      StringReplace(pNewName, "%ROOTPATH%", GetPath(), TReplaceFlags{TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});
  name = TSystem::ExpandEnvironmentStrings(name);
  TDebug::Log(Format("Renamed root from \"%s\" to \"%s\"", {GetTitle(), name}));
  SetTitle(name);
  fRenamed.store(true);
  return true;
}

void TCustomRoot::RefreshElement(const Ref<IHierarchicalElement>& pElement, bool pFull) {
  Ref<IFolderData> rootFolder = RootFolder();
  if (!pElement || (pFull && pElement == Ref<IHierarchicalElement>(rootFolder))) {
    if (pFull) {
      Terminate();
      Scan();
    } else if (rootFolder) {
      RefreshFolder(rootFolder, false);
    }
    return;
  }
  RemoveError(Ref<IHierarchicalObject>(pElement));
  Ref<IFolderData> folder = Query<IFolderData>(pElement);
  if (!folder) return;
  if (pFull) {
    std::string path = pElement->GetFullPath();
    if (Ref<ITopSizeList> list = GetTopSizeList(); list && !path.empty()) list->RemovePath(path);
  }
  RefreshFolder(folder, pFull);
}

void TCustomRoot::RefreshFolder(const Ref<IFolderData>& pFolder, bool pRecursive) {
  TFolderStates states = pFolder->GetFolderState();
  auto* node = dynamic_cast<TCustomFolderData*>(pFolder.Get());
  if (states.Contains(F::fsRemoving)) return;
  if (states.Contains(F::fsScanning)) {
    // The scan may have listed the folder before the change: it is read again afterwards, its
    // level or, when asked, its branch (a folder copied in may have been scanned half-made).
    if (node && (!pRecursive || !states.Contains(F::fsIsRoot))) {
      std::lock_guard<std::mutex> lock(fDeferredLock);
      // Checked under the lock: Dispose empties the list after it has set rsDisposed.
      if (!GetState().Contains(R::rsDisposed)) {
        auto found = std::find_if(fDeferredRefreshes.begin(), fDeferredRefreshes.end(),
                                  [&](const TDeferredRefresh& pEntry) { return pEntry.Folder == pFolder; });
        if (found == fDeferredRefreshes.end()) fDeferredRefreshes.push_back({pFolder, pRecursive});
        else found->Recursive |= pRecursive;
      }
    }
    return;
  }
  if (states.Contains(F::fsUpdatePending) && (pRecursive || !node)) return;
  if (pRecursive && node && node->IsPending()) return;
  TRootStates rootStates = GetState();
  if (rootStates.Contains(R::rsCompared) || rootStates.Contains(R::rsDisposed)) return;
  if (!rootStates.Contains(R::rsScanning) && !rootStates.Contains(R::rsScanFinished)) {
    TDebug::Log("TCustomFolderData.Refresh: Not performing update on \"" + pFolder->GetFullPath() +
                "\". The root was never scanned.");
    return;
  }
  // A node of the tree that refreshes itself does so; the others are refreshed from here.
  if (auto refreshable = QueryObject<IRefreshable>(pFolder); refreshable && !pRecursive) {
    refreshable->Refresh();
    return;
  }
  if (pRecursive && states.Contains(F::fsIsRoot)) {
    RefreshElement(nullptr, true);
    return;
  }
  if (pRecursive && pFolder->GetHierarchicalObjectType() == H::htFolder) {
    if (rootStates.Contains(R::rsPreviousState))
      throw EInvalidOperation("For a root that shows a previous state a sub-branch refresh should no be performed.");
    if (node) {
      node->ClearForRescan();
      // The rescan's listing counts the folder's own blocks as they are now.
      if (int64_t own = 0; ReadOwnAllocated(pFolder, own)) node->SetOwnAllocated(own);
    }
    AddScanJob(Ref<IHierarchicalElement>(pFolder), nullptr);
    if (Ref<IFolderData> parent = pFolder->GetParentFolder())
      parent->ChangeFolderStatesInterlocked({}, {F::fsSubFolderScanningFinished});
    return;
  }
  // One level: a file or the "[Files]" node stands for the folder that holds it.
  Ref<IFolderData> folder = pFolder;
  if (folder->GetHierarchicalObjectType() != H::htFolder) {
    folder = folder->GetParentFolder();
    if (!folder) return;
  }
  // Asked first and taken second: either this call holds the folder, or its holder sees the
  // request after letting the folder go and reads the level once more.
  auto* target = dynamic_cast<TCustomFolderData*>(folder.Get());
  if (target) target->RequestRefresh();
  if (!folder->ChangeFolderStatesInterlocked({F::fsUpdatePending}, {})) return;
  if (IsMainThread()) {
    Ref<TCustomRoot> self(this);
    TAsyncProcedure::CreateAndQueue([self, folder] { self->RefreshFolderLevel(folder); },
                                    Ref<ICancellationIndicator>(this));
  } else {
    RefreshFolderLevel(folder);
  }
}

// Runs with fsUpdatePending held and lets it go; a request that came in meanwhile reads the
// level again.
void TCustomRoot::RefreshFolderLevel(const Ref<IFolderData>& pFolder) {
  auto* node = dynamic_cast<TCustomFolderData*>(pFolder.Get());
  for (;;) {
    if (node) node->TakeRefreshRequest();
    try {
      RefreshFolderLevelOnce(pFolder);
    } catch (...) {
      pFolder->ChangeFolderStatesInterlocked({}, {F::fsUpdatePending});
      throw;
    }
    pFolder->ChangeFolderStatesInterlocked({}, {F::fsUpdatePending});
    if (!node || !node->RefreshRequested() || GetState().Contains(R::rsDisposed)) return;
    if (!pFolder->ChangeFolderStatesInterlocked({F::fsUpdatePending}, {})) return; // its new holder runs it
  }
}

void TCustomRoot::RunDeferredRefreshes() {
  std::vector<TDeferredRefresh> folders;
  {
    std::lock_guard<std::mutex> lock(fDeferredLock);
    folders.swap(fDeferredRefreshes);
  }
  if (folders.empty() || GetState().Contains(R::rsDisposed)) return;
  Ref<TCustomRoot> self(this);
  TAsyncProcedure::CreateAndQueue(
      [self, folders] {
        for (const TDeferredRefresh& entry : folders)
          if (!self->GetState().Contains(R::rsDisposed)) self->RefreshFolder(entry.Folder, entry.Recursive);
      },
      Ref<ICancellationIndicator>(this));
}

namespace {

// The children of a node, a snapshot.
std::vector<Ref<IFolderData>> ChildrenOf(const Ref<IFolderData>& pFolder) {
  std::vector<Ref<IFolderData>> children;
  if (Ref<ISimpleList<Ref<IFolderData>>> items = pFolder ? pFolder->GetSubItems() : nullptr) {
    Ref<IEnumerator<Ref<IFolderData>>> all = items->GetEnumerator();
    while (all && all->MoveNext())
      if (all->GetCurrent()) children.push_back(all->GetCurrent());
  }
  return children;
}

// Another file in the node's place, or the file written with its old date put back, is a new
// file to the tree.
bool SameFile(IHierarchicalBase& pNode, IHierarchicalBase& pEntry) {
  if (pNode.GetSize() != pEntry.GetSize() || pNode.GetAllocated() != pEntry.GetAllocated() ||
      pNode.GetLastChangeDate() != pEntry.GetLastChangeDate())
    return false;
  auto* node = dynamic_cast<TCustomFileData*>(&pNode);
  TDiskIdentity seen = node ? node->GetDiskIdentity() : TDiskIdentity{}, now = DiskIdentityOfEntry(pEntry);
  return !seen.Known() || !now.Known() || (seen.SameObject(now) && seen.SameChangeTime(now));
}

// Another folder of the same name is scanned as a new one.
bool SameFolder(IFolderData& pNode, IHierarchicalBase& pEntry) {
  auto* node = dynamic_cast<TCustomFolderData*>(&pNode);
  TDiskIdentity seen = node ? node->GetDiskIdentity() : TDiskIdentity{}, now = DiskIdentityOfEntry(pEntry);
  return !seen.Known() || !now.Known() || seen.SameObject(now);
}

} // namespace

// Reads the folder's entries again and applies only the differences: its own files' totals
// change through one difference carried up the tree (SetNewSize), file nodes made for a view
// follow the files, new sub-folders are scanned, vanished ones leave with their totals.
void TCustomRoot::RefreshFolderLevelOnce(const Ref<IFolderData>& pFolder) {
  auto stopped = [&] {
    TFolderStates states = pFolder->GetFolderState();
    return GetState().Contains(R::rsDisposed) || states.Contains(F::fsRemoving) || states.Contains(F::fsScanning);
  };
  if (stopped()) return;
  Ref<IHierarchicalEnumerator> enumerator = CreateRootEnumerator(
      {THierarchicalEnumeratorFlag::heoNoCaching, THierarchicalEnumeratorFlag::heoNoRecursive},
      Ref<IHierarchicalElement>(pFolder));
  if (!enumerator) return;
  Ref<ITopSizeList> topList = GetTopSizeList();
  Ref<TSizeData> sizeData = Make<TSizeData>();
  Ref<ISizeData> fileSizes(sizeData);
  Ref<IFolderData> accumulator =
      TCustomFolderData::CreateChild(nullptr, this, H::htFileCollection, nullptr);
  std::string folderPath = pFolder->GetFullPath();
  int64_t folderLength = static_cast<int64_t>(Utf16Length(folderPath));
  if (!folderPath.empty() && folderPath.back() != '/' && folderPath.back() != '\\') ++folderLength;

  // Where the folder's file nodes live, when a view has had them made: its "[Files]" node, or
  // the folder itself when it has no sub-folders.
  std::vector<Ref<IFolderData>> children = ChildrenOf(pFolder);
  Ref<IFolderData> filesNode;
  bool hadSubFolders = false;
  for (const Ref<IFolderData>& child : children) {
    if (child->GetHierarchicalObjectType() == H::htFileCollection) filesNode = child;
    else if (child->GetHierarchicalObjectType() == H::htFolder) hadSubFolders = true;
  }
  Ref<IFolderData> fileHolder = filesNode ? filesNode : (hadSubFolders ? nullptr : pFolder);
  if (fileHolder && !fileHolder->GetSubItems()) fileHolder = nullptr;
  std::map<std::string, Ref<IFolderData>> fileNodes;
  if (fileHolder)
    for (const Ref<IFolderData>& child : fileHolder == pFolder ? children : ChildrenOf(fileHolder))
      if (child->GetHierarchicalObjectType() == H::htFile) fileNodes.emplace(child->GetObjectName(), child);
  std::set<IFolderData*> filesSeen;
  std::vector<Ref<IFolderData>> replaced;

  struct TNewFolder {
    Ref<IFolderData> Node;
    Ref<IHierarchicalEnumerator> Enumerator;
  };
  std::vector<TNewFolder> added;
  std::set<IFolderData*> seen;
  Ref<IHierarchicalBase> entry(enumerator);
  // The children that were not read again leave; folders with their totals, file nodes without
  // (SetNewSize has taken their sizes out).
  auto removeUnseenFolders = [&] {
    for (const Ref<IFolderData>& child : children)
      if (child->GetHierarchicalObjectType() == H::htFolder && !seen.count(child.Get())) RemoveWhenIdle(child);
  };
  auto removeUnseenFiles = [&] {
    for (auto& [name, node] : fileNodes)
      if (!filesSeen.count(node.Get())) node->RemoveFromTree(false);
    for (const Ref<IFolderData>& node : replaced) node->RemoveFromTree(false);
  };
  try {
    while (!stopped() && enumerator->Next()) {
      if (enumerator->IsFolder()) {
        if (!IncludeObject(entry)) continue;
        Ref<IHierarchicalElement> existing =
            pFolder->GetSubFolder(enumerator->GetObjectName(), false, H::htFolder);
        if (Ref<IFolderData> child = Query<IFolderData>(existing); child && SameFolder(*child, *entry)) {
          seen.insert(child.Get());
          continue;
        }
        TDebug::Log(Format("TCustomFolderData.RefreshNonRecursive: Found new subfolder \"%s\" in \"%s\".",
                           {enumerator->GetObjectName(), folderPath}));
        Ref<IFolderData> node = TCustomFolderData::CreateChild(nullptr, this, H::htFolder, entry);
        added.push_back({node, enumerator->GetChildHierarchicalEnumerator()});
      } else if (AcceptFile(entry, fileSizes, false)) {
        if (fileHolder) {
          auto found = fileNodes.find(enumerator->GetObjectName());
          if (found != fileNodes.end() && SameFile(*found->second, *entry)) {
            filesSeen.insert(found->second.Get());
          } else {
            if (found != fileNodes.end()) replaced.push_back(found->second);
            Ref<IFolderData> file = TCustomFolderData::CreateChild(fileHolder, this, H::htFile, entry);
            filesSeen.insert(file.Get());
            if (found != fileNodes.end()) found->second = file;
            else fileNodes.emplace(enumerator->GetObjectName(), file);
          }
        }
        TScanEngine::ProcessFile(accumulator, fileSizes, entry, topList, true, folderLength);
      }
    }
  } catch (const EOSError& e) {
    TDebug::LogException(e);
    if (e.ErrorCode == 3) {
      if (pFolder->GetFolderState().Contains(F::fsIsRoot)) ExcludeStates({R::rsLive, R::rsAutomaticUpdates});
      else pFolder->RemoveFromTree(true);
      return;
    }
    // The folder could not be read to the end: what was not read again is gone from it.
    removeUnseenFolders();
    removeUnseenFiles();
    return;
  }
  if (stopped()) return;
  // Sub-folders that are gone leave first, so that the folder's own files find it as it is now.
  removeUnseenFolders();
  // A folder's list of names grows with the names it holds.
  if (auto* node = dynamic_cast<TCustomFolderData*>(pFolder.Get()))
    if (int64_t own = 0; ReadOwnAllocated(pFolder, own)) node->ChangeOwnAllocated(own);
  pFolder->SetNewSize(Ref<IHierarchicalBase>(accumulator));
  removeUnseenFiles();
  for (const TNewFolder& folder : added) {
    folder.Node->SetParentFolder(pFolder, true);
    if (folder.Enumerator) AddScanJob(Ref<IHierarchicalElement>(folder.Node), folder.Enumerator);
  }
}

bool TCustomRoot::ReadOwnAllocated(const Ref<IFolderData>& pFolder, int64_t& pBytes) {
  if (!pFolder || pFolder->GetHierarchicalObjectType() != H::htFolder || GetState().Contains(R::rsImported) ||
      !CachedCast<TBaseFileSystemEnumerator>(GetRootEnumerator().Get()))
    return false;
  const std::string path = pFolder->GetFullPath();
  // The scanned folder is what its path leads to; a folder below is read as its listing read it.
  return path.starts_with('/') &&
         TBaseFileSystemEnumerator::FolderAllocatedOf(path, pFolder->GetFolderState().Contains(F::fsIsRoot), pBytes);
}

void TCustomRoot::RefreshPath(const std::string& pPath, TElementOperation pOperation, THierarchicalObjectType pType) {
  if (pPath.empty()) throw EArgumentException("TCustomRoot.RefreshPath() cannot be called with an empty path");
  TRootStates states = GetState();
  if (IsCancellationRequested() || states.Contains(R::rsInitializing) || states.Contains(R::rsDisposed) ||
      states.Contains(R::rsPreviousState))
    return;
  if (IsMainThread()) {
    Ref<TCustomRoot> self(this);
    TAsyncProcedure::CreateAndQueue([self, pPath, pOperation, pType] { self->RefreshPath(pPath, pOperation, pType); },
                                    Ref<ICancellationIndicator>(this));
    return;
  }
  Ref<IFolderData> element = Query<IFolderData>(FindElementByPath(pPath, false, {pType}, nullptr));
  if (!element) {
    TDebug::Log("TCustomRoot.RefreshPath(): FindFolder() for " + GetPath() +
                " did not return a folder object for path " + pPath);
    std::string parent = ParentOf(pPath);
    if (!parent.empty() && parent != pPath) RefreshPath(parent, TElementOperation::tvoChanged, H::htFolder);
    return;
  }
  TFolderStates folderStates = element->GetFolderState();
  if (folderStates.Contains(F::fsRemoving)) return;
  if (pOperation == TElementOperation::tvoRemove) {
    if (folderStates.Contains(F::fsIsRoot) || folderStates.Contains(F::fsIsDummyForComparison)) {
      // The scanned folder itself is gone: the tree stays as it was, unfollowed.
      ChangeState({}, {R::rsAutomaticUpdates});
      return;
    }
    // Always with its totals: a refresh of the parent that runs meanwhile no longer finds the
    // node to take them away.
    if (element->GetHierarchicalObjectType() == H::htFile) element->RemoveFromTree(true);
    else RemoveWhenIdle(element);
    return;
  }
  if (GetState().Contains(R::rsScanFinished)) RefreshFolder(element, false);
}

// The node a rename news is about. Two nodes of a folder can share a name for a while (one made
// stale by a rename outside the program whose own news is still to come), and the same rename can
// be told twice (by the program's operation at once, by the folder watch later): where the tree
// knows which object each node was read from, the node that is the object now at the new name is
// the one renamed, and none when a node of the new name already is that object (pTold).
Ref<IHierarchicalObject> TCustomRoot::RenamedNode(const Ref<IHierarchicalElement>& pFound, const std::string& pNewName,
                                                  const TDiskIdentity& pNow, bool& pTold) {
  pTold = false;
  const TDiskIdentity found = TFileSystemRootOperations::DiskIdentityOf(Ref<IHierarchicalObject>(pFound));
  if (!pNow.Known() || !found.Known() || found.SameObject(pNow)) return Ref<IHierarchicalObject>(pFound);
  Ref<IHierarchicalElement> parent = pFound->GetParent();
  auto* folder = dynamic_cast<TCustomFolderData*>(parent.Get());
  if (!folder) return Ref<IHierarchicalObject>(pFound);
  const std::string oldName = pFound->GetObjectName();
  const THierarchicalObjectType type = pFound->GetHierarchicalObjectType();
  Ref<IStringEqualityComparer> comparer = GetPathComparer();
  Ref<IHierarchicalElement> match;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = folder->GetEnumerator();
  while (children && children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    if (!child || child->GetHierarchicalObjectType() != type ||
        !TFileSystemRootOperations::DiskIdentityOf(Ref<IHierarchicalObject>(child)).SameObject(pNow))
      continue;
    const std::string name = child->GetObjectName();
    if (comparer->Equals(name, pNewName)) {
      pTold = true;
      return nullptr;
    }
    if (!match && comparer->Equals(name, oldName)) match = child;
  }
  return match ? Ref<IHierarchicalObject>(match) : nullptr;
}

void TCustomRoot::HandleChangeNotifierMessage(TNotificationEvent pEvent, const std::string& pPath,
                                              const std::string& pNewPath) {
  TRootStates states = GetState();
  if (states.Contains(R::rsPreviousState) || states.Contains(R::rsDisposed) || pPath.empty()) return;
  auto dropFromTopList = [this](const std::string& pWhat) {
    if (Ref<ITopSizeList> list = GetTopSizeList()) list->RemovePath(pWhat);
  };
  switch (pEvent) {
  case E::neFileCreate: {
    std::this_thread::sleep_for(std::chrono::milliseconds(gFileCreateDelay.load()));
    std::string folder = ParentOf(pPath);
    if (!folder.empty()) RefreshPath(folder, TElementOperation::tvoChanged, H::htFolder);
    break;
  }
  case E::neFileChange:
    RefreshPath(pPath, TElementOperation::tvoChanged, H::htFile);
    break;
  case E::neFileDelete:
    RefreshPath(pPath, TElementOperation::tvoRemove, H::htFile);
    dropFromTopList(pPath);
    break;
  case E::neFolderUpdate:
    RefreshPath(pPath, TElementOperation::tvoChanged, H::htFolder);
    if (auto refreshable = Query<IRefreshable>(GetTopSizeList())) refreshable->Refresh();
    break;
  case E::neFolderDelete:
    RefreshPath(pPath, TElementOperation::tvoRemove, H::htFolder);
    break;
  case E::neFolderCreate:
    RefreshPath(pPath, TElementOperation::tvoAdd, H::htFolder);
    break;
  case E::neFileRename:
  case E::neFolderRename: {
    Ref<IStringEqualityComparer> comparer = GetPathComparer();
    if (pNewPath.empty() || comparer->Equals(pPath, pNewPath)) break;
    std::string parent = ParentOf(pPath);
    if (comparer->Equals(parent, ParentOf(pNewPath))) {
      Ref<IHierarchicalObject> element = FindElementByPath(pPath, false, {H::htFolder, H::htFile}, nullptr);
      bool told = false;
      if (Ref<IHierarchicalElement> node = Query<IHierarchicalElement>(element); node && node->GetParent())
        element = RenamedNode(node, TPath::ExtractFileName(pNewPath), TDiskIdentity::OfPath(pNewPath.c_str()), told);
      if (told) break;
      if (Ref<IHierarchicalElement> node = Query<IHierarchicalElement>(element); node && node->GetParent()) {
        TDebug::Log("TCustomRoot.HandleChangeNotifierMessage(): Found renamed folder: " +
                    element->GetFormattedString(VT(V::vt_DisplayPath)));
        if (auto setter = QueryObject<IViewTypeSetter>(element))
          setter->SetValue(VT(V::vt_Name), TVariant(TPath::ExtractFileName(pNewPath)));
      } else if (!parent.empty()) {
        // A file has no node of its own: its folder is read again, so that the statistics and
        // the top list learn the new name.
        RefreshPath(parent, TElementOperation::tvoChanged, H::htFolder);
      }
    } else {
      RefreshPath(pPath, TElementOperation::tvoRemove, H::htFolder);
      RefreshPath(pNewPath, TElementOperation::tvoAdd, H::htFolder);
    }
    dropFromTopList(pPath);
    break;
  }
  case E::neDriveRemove:
  case E::neMediaRemove: {
    Ref<IHierarchicalObject> element = FindElementByPath(pPath, false, {H::htFolder}, nullptr);
    if (element) ChangeState({}, {R::rsLive});
    break;
  }
  default:
    break;
  }
}

} // namespace kiv
