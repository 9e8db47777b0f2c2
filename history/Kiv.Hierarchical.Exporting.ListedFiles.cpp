/*
 * Compares the files an export lists with those the scan counted, and requests folder listings
 * ahead of the export's walk. The two classes do not call each other: a count taken before a
 * listing travels in TFolderListing and is what the check later compares with the number listed.
 * The read-ahead walks the folders with its own stack, queues listings up to a budget of files,
 * and refills the queue after every Take. The check gathers its differences over the whole walk,
 * so its messages are complete only at the end.
 */
#include "history/Kiv.Hierarchical.Exporting.ListedFiles.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/concurrency/ThreadPool.h"

#include <algorithm>

namespace kiv {

namespace {

// The folders a message names; the count says how many more there are.
constexpr size_t cNamedFolders = 5;

TShellColumnId ViewColumn(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The element came of a scan file: its children are what the file holds, never listed from the disk.
bool ReadFromScanFile(IHierarchicalElement& pElement) {
  return pElement.GetFolderState().Contains(TFolderState::fsIsXMLImport);
}

} // namespace

// ---- TListedFilesCheck ---------------------------------------------------------------------

TListedFilesCheck::TListedFilesCheck(const Ref<IHierarchicalElement>& pStart, const TRecursionLevel& pLevel) {
  Ref<IHierarchicalRoot> root = pStart ? pStart->GetRoot() : nullptr;
  const TRootStates states = root ? root->GetState() : TRootStates{};
  // Two kinds of scan qualify: a live one that was not imported, or a start element read from a
  // scan file. A comparison is excluded in both cases, and so is a level without files.
  const bool ownSource = (states.Contains(TRootState::rsLive) && !states.Contains(TRootState::rsImported)) ||
                         (pStart && ReadFromScanFile(*pStart));
  fApplies = ownSource && !states.Contains(TRootState::rsCompared) &&
             pLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile);
  // Without a root the states are empty, so the check can only apply through pStart, which is
  // therefore not null here.
  if (fApplies) fScanPath = root ? root->GetPath() : pStart->GetFullPath();
}

bool TListedFilesCheck::ListsFiles(IHierarchicalElement& pElement) const {
  if (!fApplies) return false;
  const THierarchicalObjectType type = pElement.GetHierarchicalObjectType();
  // A folder with sub-folders is left out: its files are counted at the file collection node
  // instead, and would otherwise be compared twice.
  return type == THierarchicalObjectType::htFileCollection ||
         (type == THierarchicalObjectType::htFolder && pElement.GetPlainValue(ViewColumn(TViewType::vt_Folders)) == 0);
}

int64_t TListedFilesCheck::Counted(IHierarchicalElement& pElement) const {
  return ListsFiles(pElement) ? pElement.GetPlainValue(ViewColumn(TViewType::vt_Files)) : -1;
}

void TListedFilesCheck::Compare(IHierarchicalElement& pElement, int64_t pCounted, int64_t pListed) {
  // A negative count marks an element that lists no files. Equal counts also return here, so an
  // empty folder is never taken for one saved without files.
  if (pCounted < 0 || pCounted == pListed) return;
  // A scan file holds what the scan saw: a folder that lists none of the files it counted was
  // saved without them, and nothing on disk is compared.
  if (ReadFromScanFile(pElement)) {
    // Only a complete absence counts: 10 counted and 0 listed is noted, 10 counted and 4 listed is
    // not.
    if (pListed == 0) ++fSavedWithoutFiles;
    return;
  }
  // The counter runs on after the fifth folder while the paths stop, so the message can give the
  // full number without an ever longer list.
  if (++fChangedFolders <= static_cast<int64_t>(cNamedFolders)) fChangedPaths.push_back(pElement.GetFullPath());
}

std::string TListedFilesCheck::ChangedFoldersMessage(const std::string& pFilePath) const {
  if (fChangedFolders == 0) return {};
  std::string list;
  for (const std::string& path : fChangedPaths) list += (list.empty() ? "" : ", ") + path;
  // With 7 changed folders the list holds five paths and ends in ", ...".
  if (fChangedFolders > static_cast<int64_t>(fChangedPaths.size())) list += ", ...";
  return Format("The files of %d folders differ from what the scan counted there (they changed after the scan or "
                "cannot be listed again); \"%s\" holds them as they are now: %s",
                {fChangedFolders, pFilePath, list});
}

std::string TListedFilesCheck::SavedWithoutFilesMessage(const std::string& pFilePath) const {
  if (fSavedWithoutFiles == 0) return {};
  return Format("The scan \"%s\" was saved without its files; \"%s\" lists its folders only", {fScanPath, pFilePath});
}

void TListedFilesCheck::Check(const std::string& pFilePath) const {
  // Only changed folders throw. A scan saved without its files is left to its own message.
  if (fChangedFolders > 0) throw EInvalidOperation(ChangedFoldersMessage(pFilePath));
}

// ---- TFolderFilesReadAhead -----------------------------------------------------------------

int64_t TFolderFilesReadAhead::DefaultFilesAhead() {
  // 4 processors would give 4096 and are raised to 8192; 16 give 16384.
  return std::max<int64_t>(8192, 1024 * static_cast<int64_t>(GetProcessorCount()));
}

TFolderFilesReadAhead::TFolderFilesReadAhead(const Ref<IHierarchicalElement>& pStart, TFolders pFolders,
                                             TListsFiles pListsFiles, TRequest pRequest, int64_t pFilesAhead)
    : fFolders(std::move(pFolders)), fListsFiles(std::move(pListsFiles)), fRequest(std::move(pRequest)),
      fFilesAhead(std::max<int64_t>(1, pFilesAhead)) {
  // A null start leaves the stack empty. Nothing is then read ahead, and Take requests each
  // listing directly.
  if (pStart) fStack.push_back({{pStart}, 0});
  // The first requests go out from the constructor, so whatever the callbacks use must be ready
  // before it runs.
  TopUp();
}

void TFolderFilesReadAhead::TopUp() {
  // The budget is tested before a folder is added, so the last one may exceed it: with a limit of
  // 8192 and 8000 queued, a folder of 5000 files is still requested.
  while (!fStack.empty() && (fFilesQueued < fFilesAhead || fAhead.empty())) {
    TLevel& top = fStack.back();
    if (top.Index >= top.Items.size()) {
      fStack.pop_back();
      continue;
    }
    // The index moves on before any descent, so the walk resumes at the next sibling when the
    // level below is popped. The push at the end of the loop may move the levels in memory, so top
    // must not be used after it.
    Ref<IHierarchicalElement> element = top.Items[top.Index++];
    if (!element) continue;
    if (fListsFiles(element)) {
      // The count is read before the request, which may recount the folder. It is stored with the
      // entry so that Take subtracts exactly what was added.
      const int64_t files = std::max<int64_t>(0, element->GetPlainValue(ViewColumn(TViewType::vt_Files)));
      TFolderListing listing = fRequest(element);
      // The raw pointer is a valid key for as long as the entry in fAhead holds the element.
      ++fQueued[element.Get()];
      fFilesQueued += files;
      fAhead.push_back({std::move(element), std::move(listing), files});
      continue;
    }
    std::vector<Ref<IHierarchicalElement>> folders = fFolders(element);
    if (!folders.empty()) fStack.push_back({std::move(folders), 0});
  }
}

TFolderListing TFolderFilesReadAhead::Take(const Ref<IHierarchicalElement>& pElement) {
  auto queued = pElement ? fQueued.find(pElement.Get()) : fQueued.end();
  TFolderListing listing;
  if (queued == fQueued.end()) {
    // An element that is not queued is requested now, and the queue is left as it is for later
    // calls.
    listing = fRequest(pElement);
  } else {
    // Everything queued before the wanted element is dropped. With A, B and C queued, Take(C)
    // moves A and B to fPassed and returns C's listing; a later Take(A) requests A again.
    while (!fAhead.empty()) {
      TAhead front = std::move(fAhead.front());
      fAhead.pop_front();
      fFilesQueued -= front.Files;
      auto it = fQueued.find(front.Element.Get());
      // An element may be queued more than once, so its key goes only with its last entry. A key
      // found above thus means that this loop will reach the element.
      if (it != fQueued.end() && --it->second == 0) fQueued.erase(it);
      if (front.Element.Get() == pElement.Get()) {
        listing = std::move(front.Listing);
        ++fTakenAhead;
        break;
      }
      // Sizes that changed since the scan can reorder a live tree between this walk and the
      // caller's, so the caller may still come to it. Its listing may have recounted it by then.
      fPassed.try_emplace(front.Element.Get(), front.Element, front.Listing.Counted);
    }
  }
  // The count taken before the dropped listing replaces the new one, which that listing may
  // already have changed. It is used once and then erased.
  if (auto passed = pElement ? fPassed.find(pElement.Get()) : fPassed.end(); passed != fPassed.end()) {
    listing.Counted = passed->second.second;
    fPassed.erase(passed);
  }
  // Each Take frees part of the budget, and refilling here keeps the requests ahead of the caller.
  TopUp();
  return listing;
}

} // namespace kiv
