/*
 * Keeps linked shell controls on the same folder and file and records the folders visited. A
 * control reports a change to the link, which drops it while disabled or vetoed, stores the new
 * state and calls the other registered controls with the link switched off, so their answers do
 * not come back as new changes. New folders enter the history through PathChanged; Move shifts the
 * history position first and then sends that entry down the same path. Registered controls are
 * held as plain pointers, so each has to unregister before it goes.
 */
#include "shell/namespace/KivShellLink.h"

#include <algorithm>

namespace kiv {

// ---- TPidlHistory ----------------------------------------------------------------------------

Ref<IItemIdList> TPidlHistory::GetCurrentItemIdList() {
  // SetPosition stores its value unchecked, so the position can lie past the end as well as below
  // zero.
  if (fPosition < 0 || fPosition >= GetCount()) return nullptr;
  return fItems[static_cast<size_t>(fPosition)];
}

// Adding drops the entries after the current one: with A, B, C, D at position 1, adding X leaves
// A, B, X at position 2. At the end of the list a repeated item replaces its entry, so the count
// stays the same.
void TPidlHistory::Add(const Ref<IItemIdList>& pItem) {
  if (!pItem || pItem->IsInvalid()) return;
  if (!fItems.empty() && fPosition >= 0 && fPosition < GetCount()) {
    // The current entry goes when the item repeats it or when it names nothing any more.
    Ref<IItemIdList> current = fItems[static_cast<size_t>(fPosition)];
    if (current->CompareTo(pItem, TItemIdListComparison::ilcDisplay) == 0 || !current->Reload())
      fItems.erase(fItems.begin() + fPosition);
  }
  // A position of -1 over a filled list gives a size of 0, so the new item becomes the only entry.
  if (fPosition < GetCount() - 1) fItems.resize(static_cast<size_t>(std::max(fPosition + 1, 0)));
  fItems.push_back(pItem);
  fPosition = GetCount() - 1;
}

void TPidlHistory::Clear() {
  fItems.clear();
  fPosition = -1;
}

// With three entries at position 1, a delta of 1 passes (3 - 1 - 1 >= 1) and 2 fails; -1 passes
// and -2 fails.
bool TPidlHistory::IsMovePossible(int32_t pDelta) {
  if (fItems.empty()) return false;
  if (pDelta > 0) return GetCount() - fPosition - 1 >= pDelta;
  return fPosition >= -pDelta;
}

void TPidlHistory::MoveBack(uint8_t pSteps) {
  for (uint8_t i = 0; i < pSteps && fPosition > 0; ++i) --fPosition;
}

void TPidlHistory::MoveForward(uint8_t pSteps) {
  for (uint8_t i = 0; i < pSteps && fPosition < GetCount() - 1; ++i) ++fPosition;
}

// An index outside the list throws std::out_of_range; a negative one turns into a huge unsigned
// value and throws too.
std::string TPidlHistory::GetPaths(int32_t pIndex) {
  return fItems.at(static_cast<size_t>(pIndex))->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
}

// ---- TKivBaseComponent ---------------------------------------------------------------------------

std::string TKivBaseComponent::Version() const { return ComponentClassName() + " V1.0.0.0"; }

// ---- TKivShellLink ------------------------------------------------------------------------------

TKivShellLink::TKivShellLink()
    : fSelectionList(std::make_unique<TKivSelectionList>(this)), fHistory(Make<TPidlHistory>()) {}

TKivShellLink::~TKivShellLink() {
  while (!fKivShellControlList.empty()) {
    IKivShellControl* control = fKivShellControlList.back();
    // Taken off the list before the call, so a control that unregisters in response finds nothing
    // left to remove and the loop still ends.
    fKivShellControlList.pop_back();
    control->SetShellLink(nullptr);
  }
  // Released last because GetSelectionList dereferences it and a control may still ask for it
  // while it is detached.
  fSelectionList.reset();
}

void TKivShellLink::RegisterShellControl(IKivShellControl* pControl) {
  if (pControl && std::find(fKivShellControlList.begin(), fKivShellControlList.end(), pControl) ==
                      fKivShellControlList.end())
    fKivShellControlList.push_back(pControl);
}

void TKivShellLink::UnregisterShellControl(IKivShellControl* pControl) {
  fKivShellControlList.erase(std::remove(fKivShellControlList.begin(), fKivShellControlList.end(), pControl),
                             fKivShellControlList.end());
}

// The controls' own events while they follow are not passed on again.
template <class F> void TKivShellLink::WithLinkDisabled(F pAction) {
  // The saved value is restored, not true, so a nested call leaves the link disabled until the
  // outermost one ends.
  bool saved = GetEnabled();
  SetEnabled(false);
  try {
    pAction();
  } catch (...) {
    SetEnabled(saved);
    throw;
  }
  SetEnabled(saved);
}

bool TKivShellLink::CanNavigate(void* pSender, const Ref<IItemIdList>& pFolder) {
  if (!OnNavigating) return true;
  // One answer is remembered: asking again about the same folder does not raise OnNavigating a
  // second time.
  if (fLastCheckedFolder && fLastCheckedFolder->Equals(pFolder, TItemIdListComparison::ilcDisplay))
    return fLastAccessCheckResult;
  bool cancel = false;
  OnNavigating(pSender, pFolder, cancel);
  fLastCheckedFolder = pFolder;
  fLastAccessCheckResult = !cancel;
  return fLastAccessCheckResult;
}

void TKivShellLink::PathChanged(IKivShellControl* pSender, const Ref<IItemIdList>& pFolder) {
  if (!GetEnabled() || !CanNavigate(pSender, pFolder)) return;
  WithLinkDisabled([&] {
    bool differs = fCurrentFolderItemIdList ? !fCurrentFolderItemIdList->Equals(pFolder, TItemIdListComparison::ilcExact)
                                            : static_cast<bool>(pFolder);
    if (!differs) return;
    fCurrentFolderItemIdList = pFolder;
    // The selected file belonged to the folder just left.
    fCurrentFileItemIdList = nullptr;
    // During a history move the entry is already in the list; adding it would cut off the entries
    // ahead.
    if (!fIsMoving) fHistory->Add(pFolder);
    // Iterates over a copy, since a control may register or unregister while it follows.
    for (IKivShellControl* control : std::vector<IKivShellControl*>(fKivShellControlList))
      if (control != pSender) control->LinkedPathChanged(pFolder);
  });
  // Raised with the link enabled again, so a handler can navigate from here; it also fires when
  // the folder was already current.
  if (OnChange) OnChange(this, fCurrentFolderItemIdList);
}

void TKivShellLink::FileChanged(IKivShellControl* pSender, const Ref<IItemIdList>& pFolder,
                                const Ref<IItemIdList>& pFile) {
  if (!GetEnabled()) return;
  // Without a folder or a file the result is nil, which clears the current file.
  Ref<IItemIdList> file = pFolder && pFile ? pFolder->Concat(pFile) : Ref<IItemIdList>();
  WithLinkDisabled([&] {
    bool differs = fCurrentFileItemIdList ? !fCurrentFileItemIdList->Equals(file, TItemIdListComparison::ilcDisplay)
                                          : static_cast<bool>(file);
    if (!differs) return;
    fCurrentFileItemIdList = file;
    for (IKivShellControl* control : std::vector<IKivShellControl*>(fKivShellControlList))
      if (control != pSender) control->LinkedFileChanged(pFolder, pFile);
    // Unlike OnChange, this runs while the link is disabled, so a PathChanged or FileChanged made
    // by the handler is ignored.
    if (OnSelectionChanged) OnSelectionChanged(this, file);
  });
}

void TKivShellLink::FilterChanged(IKivShellControl* pSender, const std::string& pFilter) {
  WithLinkDisabled([&] {
    for (IKivShellControl* control : std::vector<IKivShellControl*>(fKivShellControlList))
      if (control != pSender)
        if (auto* filter = dynamic_cast<IKivSupportsFilter*>(control)) filter->LinkedFilterChanged(pFilter);
  });
}

void TKivShellLink::SelectAll(IKivShellControl* pSender) {
  if (!GetEnabled()) return;
  for (IKivShellControl* control : std::vector<IKivShellControl*>(fKivShellControlList))
    if (control != pSender) control->SelectAll();
}

void TKivShellLink::Refresh(IKivShellControl* pSender, TRefreshLevel pLevel, const Ref<IItemIdList>& pItem) {
  if (!GetEnabled()) return;
  for (IKivShellControl* control : std::vector<IKivShellControl*>(fKivShellControlList))
    if (control != pSender) control->Refresh(pLevel, pItem);
}

// The other controls are tried in order of registration until one moves; the sender goes up itself
// only when none did.
void TKivShellLink::GoUp(IKivShellControl* pSender) {
  if (!GetEnabled()) return;
  for (IKivShellControl* control : std::vector<IKivShellControl*>(fKivShellControlList))
    if (control != pSender && control->GoUp()) return;
  if (pSender) pSender->GoUp();
}

void TKivShellLink::SetPosition(int32_t pPosition) {
  if (pPosition >= 0) fHistory->SetPosition(pPosition);
}

void TKivShellLink::Add(const Ref<IItemIdList>& pItem) {
  if (!fIsMoving) fHistory->Add(pItem);
}

void TKivShellLink::Clear() {
  Ref<IItemIdList> current = fHistory->GetCurrentItemIdList();
  fHistory->Clear();
  // An empty history stays empty, as Add ignores nil.
  fHistory->Add(current);
}

bool TKivShellLink::IsMovePossible(int32_t pDelta) {
  if (pDelta < 0 && fHistory->GetPosition() <= 0) return false;
  return fHistory->IsMovePossible(pDelta);
}

// Only the direction is tested, for a single step; the history then stops at its ends, so five
// steps back from position 2 land on 0.
void TKivShellLink::Move(int32_t pDelta, uint8_t pSteps) {
  if (!IsMovePossible(pDelta)) return;
  fIsMoving = true;
  try {
    if (pDelta < 0)
      fHistory->MoveBack(pSteps);
    else
      fHistory->MoveForward(pSteps);
    // With no sender, every linked control follows.
    PathChanged(nullptr, fHistory->GetCurrentItemIdList());
  } catch (...) {
    // Left set, the flag would keep later folders out of the history.
    fIsMoving = false;
    throw;
  }
  fIsMoving = false;
}

void TKivShellLink::MoveBack(uint8_t pSteps) { Move(-1, pSteps); }
void TKivShellLink::MoveForward(uint8_t pSteps) { Move(1, pSteps); }

} // namespace kiv
