// The check-box selection of the linked shell controls.
#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/KivShellLink.h"
#include "shell/namespace/KivWorkItems.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kiv {

namespace {

using S = TKivSelectionState;

// In a normalized entry a trailing star means a folder with its whole content, no star a file.
bool EndsWithStar(const std::string& pPath) { return !pPath.empty() && pPath.back() == '*'; }

char DelimiterOf(const std::string& pPath) { return TPathUtils::PathDelimiterOf(pPath); }

// The folder with everything below it: "/a/*", and "/*" for the root.
std::string FolderEntry(const std::string& pFolder) {
  std::string f = IncludeTrailingDelimiter(pFolder);
  return f + "*";
}

// "/a/*" gives "/a", "/*" the root.
std::string WithoutStar(const std::string& pPath) {
  if (!EndsWithStar(pPath)) return pPath;
  return ExcludeTrailingDelimiterKeepRoot(pPath.substr(0, pPath.size() - 1));
}

struct TChild {
  std::string Path;
  // A real folder: links are never entered.
  bool IsFolder;
};

// The children of a folder; false when it cannot be read.
bool ListChildren(const std::string& pFolder, std::vector<TChild>& pChildren) {
  pChildren.clear();
  DIR* dir = opendir(pFolder.c_str());
  if (!dir) return false;
  std::string base = IncludeTrailingDelimiter(pFolder);
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (TKivSelectionList::IsFolderToIgnore(name)) continue;
    struct stat st {};
    std::string path = base + name;
    bool folder = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    pChildren.push_back({path, folder});
  }
  closedir(dir);
  return true;
}

// The lines of the file outside the section, and those inside it (without its header).
void ReadIniFile(const std::string& pFileName, const std::string& pSection, std::vector<std::string>& pOutside,
                 std::vector<std::string>& pInside) {
  std::ifstream in(pFileName);
  std::string line;
  // Lines before the first header count as outside. A header with the wanted name is dropped, so
  // sections that repeat the name, in any case, end up joined in pInside.
  bool inSection = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inSection = SameText(line, "[" + pSection + "]");
      if (inSection) continue;
    }
    (inSection ? pInside : pOutside).push_back(line);
  }
}

// One open directory of the FindNext walk. It is read twice: once for its files, then after
// rewinddir for its sub-folders, with FilesDone telling which pass runs. Dir belongs to the frame
// and is closed when the frame is popped or by CloseStack.
struct TFrame {
  std::string Path;
  DIR* Dir;
  bool FilesDone;
};

} // namespace

// The data behind the list. Lock is recursive because methods that take it call each other, as
// AddPathToSelection calls itself. The totals are atomic since the handler of a finished size
// calculation changes them without taking Lock.
struct TKivSelectionList::TState {
  mutable std::recursive_mutex Lock;
  std::vector<std::string> List;
  std::atomic<int64_t> Size{0};
  std::atomic<int32_t> Files{0};
  std::atomic<int32_t> Folders{0};
  std::atomic<int32_t> Updating{0};
  // Shared by the size calculations started since the last reset. A reset cancels it and puts a
  // new one in its place.
  Ref<ICancellationToken> Cancel = TCancellationToken::Construct();
  // Cleared when the list goes, so late size results find nobody to tell.
  std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);
  std::vector<TFrame> Stack;
  size_t NextFolderEntry = 0;
  size_t NextFileEntry = 0;

  void CloseStack() {
    for (auto& f : Stack)
      if (f.Dir) closedir(f.Dir);
    Stack.clear();
  }
};

TKivSelectionList::TKivSelectionList(TKivShellLink* pOwner) : fParent(pOwner), fState(std::make_unique<TState>()) {}

std::unique_ptr<TKivSelectionList> TKivSelectionList::CreateCopy(const TKivSelectionList& pSource) {
  auto copy = std::make_unique<TKivSelectionList>(pSource.fParent);
  copy->FollowReparsePoint = pSource.FollowReparsePoint;
  copy->HandleShellLinks = pSource.HandleShellLinks;
  copy->CalculateSelectedFiles = pSource.CalculateSelectedFiles;
  copy->fState->List = pSource.Paths();
  return copy;
}

TKivSelectionList::~TKivSelectionList() {
  // Cancel and Alive come first: the handlers of finished work items look at both before they
  // touch this object.
  fState->Cancel->Cancel();
  fState->Alive->store(false);
  fState->CloseStack();
}

// ---- Entries ----------------------------------------------------------------------------------

int32_t TKivSelectionList::Count() const {
  std::lock_guard lock(fState->Lock);
  return static_cast<int32_t>(fState->List.size());
}

std::string TKivSelectionList::GetListItem(int32_t pIndex) const {
  std::lock_guard lock(fState->Lock);
  return fState->List.at(static_cast<size_t>(pIndex));
}

std::vector<std::string> TKivSelectionList::Paths() const {
  std::lock_guard lock(fState->Lock);
  return fState->List;
}

int32_t TKivSelectionList::IndexOfEntry(const std::string& pEntry) const {
  // A plain linear search by path comparison. It takes no lock, so the entries must not change
  // meanwhile; the methods here that add and remove paths call it with Lock held.
  for (size_t i = 0; i < fState->List.size(); ++i)
    if (PathTextEquals(fState->List[i], pEntry)) return static_cast<int32_t>(i);
  return -1;
}

void TKivSelectionList::SetPaths(const std::vector<std::string>& pValue) {
  // Old totals go first, so calculations started for the former entries are dropped when they
  // finish. BeginUpdate then holds back the parent refresh until the last path is in.
  ResetSizeCalculation();
  std::lock_guard lock(fState->Lock);
  BeginUpdate();
  fState->List.clear();
  for (const auto& p : pValue) AddPathToSelection(p);
  EndUpdate();
}

std::string TKivSelectionList::ResolveFolderShortcut(const std::string& pPath, bool& pDisabled) const {
  pDisabled = false;
  std::string path = WithoutStar(pPath);
  // A path whose target is not a folder is returned unchanged. For a folder target the result
  // carries no star; NormalizeSelectionPath adds it later. With HandleShellLinks off, pDisabled is
  // set and GetPathSelectionState reports ssDisabled.
  std::string target = TKivPathList::GetShortcutTarget(path);
  if (target.empty() || !IsFolder(target)) return pPath;
  if (!HandleShellLinks) {
    pDisabled = true;
    return pPath;
  }
  return target;
}

bool TKivSelectionList::NormalizeSelectionPath(std::string& pPath) const {
  if (pPath.empty() || pPath == "." || pPath == "..") return false;
  std::string path = WithoutStar(pPath);
  if (IsFile(path)) {
    pPath = path;
    return true;
  }
  if (IsFolder(path)) {
    pPath = FolderEntry(path);
    return true;
  }
  return false;
}

bool TKivSelectionList::IsCoveredBySelection(const std::string& pPath) const {
  std::string path = pPath;
  for (;;) {
    if (IndexOfEntry(path) >= 0) return true;
    std::string candidate;
    if (!EndsWithStar(path)) {
      candidate = FolderEntry(GetParentPathFromPath(path));
    } else {
      std::string up = path.substr(0, path.size() - 2);
      if (up.empty()) return false;
      std::string parent = GetParentPathFromPath(up);
      if (parent.empty()) return false;
      candidate = FolderEntry(parent);
    }
    if (PathTextEquals(candidate, path) || GetParentPathFromPath(path).empty()) return false;
    path = candidate;
  }
}

TKivSelectionState TKivSelectionList::GetNormalizedPathState(const std::string& pPath, bool& pIsSubItem) const {
  if (IsCoveredBySelection(pPath)) {
    pIsSubItem = IndexOfEntry(pPath) < 0;
    return S::ssChecked;
  }
  pIsSubItem = false;
  std::string folderText = EndsWithStar(pPath) ? pPath.substr(0, pPath.size() - 1) : pPath + DelimiterOf(pPath);
  for (const auto& e : fState->List)
    if (PathTextStartsWith(e, folderText)) return S::ssGrayed;
  return S::ssUnChecked;
}

TKivSelectionState TKivSelectionList::GetPathSelectionState(const std::string& pPath, bool& pIsSubItem) const {
  pIsSubItem = false;
  if (pPath.empty()) return S::ssDisabled;
  std::string plain = WithoutStar(pPath);
  if (IsRootDirectory(plain) && !IsDriveAccessible(plain, true)) return S::ssDisabled;
  bool disabled = false;
  std::string path = ResolveFolderShortcut(pPath, disabled);
  if (disabled) return S::ssDisabled;
  std::lock_guard lock(fState->Lock);
  if (!NormalizeSelectionPath(path)) return S::ssDisabled;
  return GetNormalizedPathState(path, pIsSubItem);
}

TKivSelectionState TKivSelectionList::IsPathSelected(const std::string& pPath) const {
  bool sub = false;
  return GetPathSelectionState(pPath, sub);
}

TKivSelectionState TKivSelectionList::BoolToSelectionState(bool pValue) { return pValue ? S::ssChecked : S::ssUnChecked; }

TKivSelectionState TKivSelectionList::IsPIDLSelected(const Ref<IItemIdList>& pList, bool& pIsSubItemOf) const {
  pIsSubItemOf = false;
  if (!pList) return S::ssDisabled;
  // The network and drives nodes are never checked, at most grayed, as a sign that some remote or
  // local path is selected.
  if (pList->IsSpecialFolder(TKivShellFolder::SF_NETWORK)) return IsUNCPathSelected() ? S::ssGrayed : S::ssDisabled;
  if (pList->IsSpecialFolder(TKivShellFolder::SF_DRIVES)) return IsLocalPathSelected() ? S::ssGrayed : S::ssDisabled;
  return GetPathSelectionState(pList->Path(), pIsSubItemOf);
}

void TKivSelectionList::AddPIDLToSelection(const Ref<IItemIdList>& pList) {
  if (!pList) return;
  BeginUpdate();
  AddPathToSelection(pList->Path());
  EndUpdate();
}

void TKivSelectionList::RemovePIDLFromSelection(const Ref<IItemIdList>& pList) {
  if (!pList) return;
  BeginUpdate();
  RemovePathFromSelection(pList->Path());
  EndUpdate();
}

bool TKivSelectionList::AreAllChildrenSelected(const std::string& pFolder) const {
  if (pFolder.empty()) return false;
  std::string folder = ExcludeTrailingDelimiterKeepRoot(pFolder);
  if (IndexOfEntry(folder) >= 0 || IndexOfEntry(FolderEntry(folder)) >= 0) return true;
  // A child counts when it is listed as a file or folder, or when it is a folder whose children in
  // turn are all selected. An empty or unreadable folder that is not listed counts as not
  // selected.
  std::vector<TChild> children;
  if (!ListChildren(folder, children) || children.empty()) return false;
  for (const auto& c : children) {
    if (IndexOfEntry(c.Path) >= 0 || IndexOfEntry(FolderEntry(c.Path)) >= 0) continue;
    if (!c.IsFolder || !AreAllChildrenSelected(c.Path)) return false;
  }
  return true;
}

std::string TKivSelectionList::CompleteSelectionUpwards(const std::string& pFolder, const std::string& pPath) const {
  // Finds the highest folder that becomes complete once pPath is selected. pPath itself is left
  // out of the test, as its siblings decide: if "/a" holds x and y and y is selected, adding
  // "/a/x" goes on with "/a", and returns it when "/" has another child that is not selected. An
  // unreadable folder gives an empty result, and the caller then raises nothing.
  std::string folder = ExcludeTrailingDelimiterKeepRoot(pFolder);
  std::vector<TChild> children;
  if (!ListChildren(folder, children)) return {};
  for (const auto& c : children)
    if (!PathTextEquals(c.Path, pPath) && !AreAllChildrenSelected(c.Path)) return pPath;
  // The root's parent is the root itself, which ends the climb.
  if (PathTextEquals(folder, pPath)) return IncludeTrailingDelimiter(pPath);
  return CompleteSelectionUpwards(GetParentPathFromPath(folder), folder);
}

std::string TKivSelectionList::CompletePathSelected(const std::string& pPath) const {
  return CompleteSelectionUpwards(GetParentPathFromPath(pPath), pPath);
}

void TKivSelectionList::AddPathToSelection(const std::string& pPath) {
  if (pPath.empty()) return;
  std::lock_guard lock(fState->Lock);
  BeginUpdate();
  bool disabled = false;
  std::string path = ResolveFolderShortcut(pPath, disabled);
  // An unusable path is reported to OnInvalidPath. With RemoveInvalidPaths it ends here, otherwise
  // it goes on like a valid one.
  if (!NormalizeSelectionPath(path)) {
    if (OnInvalidPath) OnInvalidPath(*this, path);
    if (RemoveInvalidPaths) {
      // Each early return needs its own EndUpdate, or the counter would stay above 0 and the
      // parent would no longer be refreshed.
      EndUpdate();
      return;
    }
  }
  bool sub = false;
  S state = GetNormalizedPathState(path, sub);
  if (state == S::ssChecked) {
    EndUpdate();
    return;
  }
  // The entries below are removed before the folder goes in, since it covers them; keeping both
  // would count their sizes twice.
  if (state == S::ssGrayed) RemoveSubEntries(path);
  if (CalculateSelectedFiles) {
    if (EndsWithStar(path)) {
      PerformSizeCalculation(WithoutStar(path), false);
    } else {
      int64_t size = GetFileSizeFromPath(path);
      fState->Size += size > 0 ? size : 0;
      ++fState->Files;
      if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(*this);
    }
  }
  fState->List.push_back(path);
  SelectionChanged(path);
  std::string plain = WithoutStar(path);
  if (!IsRootDirectory(plain)) {
    // If the new path completes its folder, that folder is added as well. The nested call finds it
    // grayed, removes the entries below it including the one just added, and goes no further when
    // CompletePathSelected gives back the same path.
    std::string raised = ExcludeTrailingDelimiterKeepRoot(CompletePathSelected(plain));
    if (!raised.empty() && !SamePath(raised, plain)) AddPathToSelection(raised);
  }
  EndUpdate();
}

void TKivSelectionList::RemoveSubEntries(const std::string& pPath) {
  std::string path = WithoutStar(pPath);
  // Runs backwards because DeleteEntry erases, which moves the later entries down.
  for (int32_t i = static_cast<int32_t>(fState->List.size()) - 1; i >= 0; --i)
    if (TKivPathList::IsSubPathOf(path, fState->List[static_cast<size_t>(i)])) DeleteEntry(i, true);
}

void TKivSelectionList::DeleteEntry(int32_t pIndex, bool pAdjustSize) {
  // The -1 that IndexOfEntry gives for an unknown entry ends here without effect.
  if (pIndex < 0 || pIndex >= static_cast<int32_t>(fState->List.size())) return;
  std::string entry = fState->List[static_cast<size_t>(pIndex)];
  if (CalculateSelectedFiles && pAdjustSize) PerformSizeCalculation(WithoutStar(entry), true);
  fState->List.erase(fState->List.begin() + pIndex);
  SelectionChanged(entry);
}

std::string TKivSelectionList::ExplodeSelection(const std::string& pFolder, const std::string& pExcludedPath) {
  std::string folder = ExcludeTrailingDelimiterKeepRoot(pFolder);
  if (PathTextEquals(folder, pExcludedPath)) return folder;
  std::vector<TChild> children;
  if (!ListChildren(folder, children)) return folder;
  for (const auto& c : children) {
    if (PathTextEquals(c.Path, pExcludedPath)) continue;
    std::string entry = c.IsFolder ? FolderEntry(c.Path) : c.Path;
    fState->List.push_back(entry);
    SelectionChanged(entry);
  }
  std::string parent = GetParentPathFromPath(folder);
  if (!parent.empty() && !IsRootDirectory(folder)) {
    bool sub = false;
    // The covering entry must still be in the list at this point, as this test needs it to tell
    // whether to climb further.
    if (GetNormalizedPathState(FolderEntry(parent), sub) == S::ssChecked) return ExplodeSelection(parent, folder);
  }
  return folder;
}

void TKivSelectionList::RemovePathFromSelection(const std::string& pPath) {
  std::lock_guard lock(fState->Lock);
  BeginUpdate();
  bool disabled = false;
  std::string path = ResolveFolderShortcut(pPath, disabled);
  bool sub = false;
  S state = GetPathSelectionState(path, sub);
  std::string normal = path;
  NormalizeSelectionPath(normal);
  bool changed = true;
  if (state == S::ssChecked && sub) {
    std::string plain = WithoutStar(normal);
    std::string top = ExplodeSelection(GetParentPathFromPath(plain), plain);
    if (fState->Folders > 0) --fState->Folders;
    PerformSizeCalculation(plain, true);
    std::string topEntry = top;
    NormalizeSelectionPath(topEntry);
    // The size is not adjusted here: the siblings listed by ExplodeSelection stay selected, and
    // the removed path has its own subtraction above.
    DeleteEntry(IndexOfEntry(topEntry), false);
  } else if (state == S::ssChecked) {
    DeleteEntry(IndexOfEntry(normal), true);
  } else if (state == S::ssGrayed) {
    RemoveSubEntries(normal);
  } else {
    changed = false;
  }
  // Also cancels calculations that are still running, so that their late results are dropped
  // instead of counted for an empty list.
  if (changed && fState->List.empty()) ResetSizeCalculation();
  EndUpdate();
}

void TKivSelectionList::Clear() {
  ResetSizeCalculation();
  {
    std::lock_guard lock(fState->Lock);
    fState->List.clear();
  }
  fState->Size = 0;
  fState->Files = 0;
  fState->Folders = 0;
}

// Calls nest and each needs its EndUpdate; the parent is refreshed when the outermost one ends.
void TKivSelectionList::BeginUpdate() { ++fState->Updating; }

void TKivSelectionList::EndUpdate() {
  if (--fState->Updating == 0) SelectionChanged({});
}

void TKivSelectionList::SelectionChanged(const std::string& pPath) {
  // The walk of FindNext holds positions in the list and open directories, so it starts again
  // after a change.
  fState->NextFileEntry = 0;
  fState->NextFolderEntry = 0;
  fState->CloseStack();
  // OnChange runs here even within an update; the refresh of the parent is what waits for the end.
  if (OnChange) OnChange(*this);
  if (!fParent || fState->Updating > 0) return;
  Ref<IItemIdList> item = pPath.empty() ? Ref<IItemIdList>() : TKivItemIdList::Parse(WithoutStar(pPath));
  fParent->Refresh(nullptr, TRefreshLevel::rfCheckboxes, item);
}

void TKivSelectionList::PathWasRenamed(const std::string& pOldPath, const std::string& pNewPath) {
  std::lock_guard lock(fState->Lock);
  std::string oldPrefix = IncludeTrailingDelimiter(pOldPath);
  std::string newPrefix = IncludeTrailingDelimiter(pNewPath);
  for (auto& e : fState->List) {
    if (SamePath(e, pOldPath))
      e = pNewPath;
    else if (PathTextStartsWith(e, oldPrefix))
      e = newPrefix + e.substr(oldPrefix.size());
  }
}

bool TKivSelectionList::DifferentDrives() const {
  std::lock_guard lock(fState->Lock);
  if (fState->List.size() < 2) return false;
  auto driveOf = [](const std::string& pPath) {
    std::string mountPoint, type;
    // Paths are told apart by mount point; the drive part of the path serves when no mount is
    // found.
    if (FindMountOfPath(WithoutStar(pPath), mountPoint, type)) return mountPoint;
    return ExtractFileDrive(pPath);
  };
  std::string first = driveOf(fState->List.front());
  for (const auto& e : fState->List)
    if (!SamePath(driveOf(e), first)) return true;
  return false;
}

bool TKivSelectionList::IsLocalPathSelected() const {
  std::lock_guard lock(fState->Lock);
  for (const auto& e : fState->List)
    if ((e.size() > 1 && e[1] == ':') || (IsNativeAbsolutePath(e) && !IsRemotePath(e))) return true;
  return false;
}

bool TKivSelectionList::IsUNCPathSelected() const {
  std::lock_guard lock(fState->Lock);
  for (const auto& e : fState->List)
    if (e.rfind("\\\\", 0) == 0 || (IsNativeAbsolutePath(e) && IsRemotePath(e))) return true;
  return false;
}

std::string TKivSelectionList::ToString() const {
  std::string text;
  for (const auto& e : Paths()) text += e + "\n";
  return text;
}

// ---- Totals --------------------------------------------------------------------------------------

int64_t TKivSelectionList::Size() const { return std::max<int64_t>(fState->Size, 0); }
// Clamped because additions and subtractions finish in the background in no fixed order, so a sum
// may drop below 0 for a while.
int32_t TKivSelectionList::FileCount() const { return std::max<int32_t>(fState->Files, 0); }
int32_t TKivSelectionList::FolderCount() const { return std::max<int32_t>(fState->Folders, 0); }

void TKivSelectionList::PerformSizeCalculation(const std::string& pPath, bool pSubtract) {
  if (!CalculateSelectedFiles) return;
  // The handler keeps its own references to the token and the Alive flag: after a reset
  // fState->Cancel is already another token, and after destruction fState is gone. Both are tested
  // before a member is used.
  Ref<ICancellationToken> cancel = fState->Cancel;
  std::shared_ptr<std::atomic<bool>> alive = fState->Alive;
  auto item = Make<TKivFolderSizeWorkItem>(pPath, 0, Ref<ICancellationIndicator>(cancel.Get()), true,
                                           FollowReparsePoint, pSubtract ? -1 : 1);
  item->SetOnWorkDone([this, cancel, alive](const Ref<IWorkItem>& pItem) {
    auto* done = dynamic_cast<TKivFolderSizeWorkItem*>(pItem.Get());
    if (!done || !alive->load() || cancel->IsCancellationRequested()) return;
    // The factor is -1 for a subtraction: a removed folder with 3 files and 100 bytes changes the
    // totals by -3 and -100.
    fState->Size += done->Factor() * done->Size();
    fState->Files += done->Factor() * done->FileCount();
    fState->Folders += done->Factor() * done->FolderCount();
    if (Count() == 0) {
      fState->Size = 0;
      fState->Files = 0;
      fState->Folders = 0;
    }
    if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(*this);
  });
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Normal);
}

void TKivSelectionList::ResetSizeCalculation() {
  // Calculations already started hold the old token, so their handlers drop the results; later
  // ones take the new token.
  fState->Cancel->Cancel();
  fState->Cancel = TCancellationToken::Construct();
  fState->Size = 0;
  fState->Files = 0;
  fState->Folders = 0;
  if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(*this);
}

// ---- Walking the selected files ---------------------------------------------------------------

void TKivSelectionList::ResetFindNext() {
  fState->CloseStack();
  fState->NextFileEntry = 0;
  fState->NextFolderEntry = 0;
}

std::string TKivSelectionList::FindNext() {
  // Gives one file per call and keeps its position in fState between calls; an empty string means
  // the end.
  std::lock_guard lock(fState->Lock);
  TState& s = *fState;
  // File phase: the file entries themselves.
  while (s.NextFileEntry < s.List.size()) {
    const std::string& e = s.List[s.NextFileEntry++];
    if (!EndsWithStar(e)) return e;
  }
  // Folder phase: each folder's files, then its sub-folders, depth first.
  for (;;) {
    if (s.Stack.empty()) {
      if (s.NextFolderEntry >= s.List.size()) break;
      const std::string& e = s.List[s.NextFolderEntry++];
      if (!EndsWithStar(e)) continue;
      std::string folder = WithoutStar(e);
      if (DIR* d = opendir(folder.c_str())) s.Stack.push_back({folder, d, false});
      continue;
    }
    TFrame& top = s.Stack.back();
    dirent* entry = readdir(top.Dir);
    if (!entry) {
      // End of the first pass: the same directory is read again from the start, now for its
      // sub-folders.
      if (!top.FilesDone) {
        top.FilesDone = true;
        rewinddir(top.Dir);
        continue;
      }
      closedir(top.Dir);
      s.Stack.pop_back();
      continue;
    }
    std::string name = entry->d_name;
    if (IsFolderToIgnore(name)) continue;
    std::string path = IncludeTrailingDelimiter(top.Path) + name;
    struct stat st {};
    // FollowReparsePoint decides whether a link to a folder is entered or returned like a file. An
    // entry that cannot be examined is passed over.
    if ((FollowReparsePoint ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) continue;
    bool folder = S_ISDIR(st.st_mode);
    if (!top.FilesDone) {
      if (!folder) return path;
      continue;
    }
    // The new frame is worked off before this directory is read on. push_back may move the frames,
    // so top must not be used after it.
    if (folder)
      if (DIR* d = opendir(path.c_str())) s.Stack.push_back({path, d, false});
  }
  // Everything given: the next call starts over.
  s.NextFileEntry = 0;
  s.NextFolderEntry = 0;
  return {};
}

std::vector<std::string> TKivSelectionList::GetListOfAllFiles() {
  // A copy does the walking, so a FindNext sequence in progress on this object keeps its position.
  auto copy = CreateCopy(*this);
  copy->CalculateSelectedFiles = false;
  std::vector<std::string> files;
  for (std::string f = copy->FindNext(); !f.empty(); f = copy->FindNext()) files.push_back(f);
  return files;
}

// ---- Saved selections --------------------------------------------------------------------------

void TKivSelectionList::SaveToIniFile(const std::string& pFileName, const std::string& pSection) const {
  std::vector<std::string> entries = Paths();
  // Each entry takes one line, so a line break in a path would split it on loading. The test comes
  // before the file is read or written.
  for (const auto& e : entries)
    if (e.find_first_of("\r\n") != std::string::npos)
      throw EInvalidOperation("A selected path with a line break cannot be saved: " + e);
  std::vector<std::string> kept, section;
  // The old content of the section is read just to be dropped. The other lines are kept in order,
  // and the section moves to the end of the file.
  ReadIniFile(pFileName, pSection, kept, section);
  std::string text;
  for (const auto& l : kept) text += l + "\n";
  text += "[" + pSection + "]\n";
  for (const auto& e : entries) text += e + "=\n";
  // Written aside and renamed, through a link only as the rules of shared folders allow.
  try {
    TOutputFile::Replace(pFileName, text);
  } catch (const EOSError& e) {
    throw EInOutError("The selection could not be written: " + pFileName + ": " + e.Message());
  }
}

void TKivSelectionList::LoadFromIniFile(const std::string& pFileName, const std::string& pSection) {
  Clear();
  std::vector<std::string> outside, keys;
  ReadIniFile(pFileName, pSection, outside, keys);
  for (auto& k : keys) {
    // Values are empty: everything up to the last "=" is the key, which may hold "=" itself.
    size_t eq = k.rfind('=');
    // "/a/x=1=" is cut to "/a/x=1".
    if (eq != std::string::npos) k.resize(eq);
  }
  keys.erase(std::remove_if(keys.begin(), keys.end(), [](const std::string& k) { return k.empty() || k[0] == ';'; }),
             keys.end());
  // The paths are checked against the disk again, so those that vanished since saving are reported
  // through OnInvalidPath.
  SetPaths(keys);
}

} // namespace kiv
