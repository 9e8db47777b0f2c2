/*
 * Drives the presenters of a view and the drag and drop over it. A manager holds the current
 * object and the registered presenters; a change of either object or options runs an update on the
 * main thread, which hands the object to visible presenters and an empty one to hidden ones.
 * Shared fields are copied under the lock and used after its release, so presenters may call back.
 * For a drag, DragOver picks and asks a target, PerformDragDrop uses the one it left behind, and a
 * successful drop refreshes target and sources.
 */
#include "model/Kiv.Presenter.Manager.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include <algorithm>

namespace kiv {

namespace {

using R = TRootState;
using F = TFolderState;

// Guards gOptionsProvider, which may be set and read from different threads.
std::mutex gOptionsLock;
std::function<TPresenterOptions()> gOptionsProvider;

// The element an item of a view stands for, when it is one of the size tree.
Ref<IHierarchicalElement> ElementOf(const Ref<IInterface>& pItem) { return Query<IHierarchicalElement>(pItem); }

bool IsGoing(const Ref<IHierarchicalObject>& pObject) { return IsBeingRemovedOrDisposed(pObject); }

// A root that hands out drop targets itself, else its operations.
Ref<IDropTargetProvider> DropTargetProviderOf(const Ref<IHierarchicalRoot>& pRoot) {
  if (auto own = Query<IDropTargetProvider>(pRoot)) return own;
  return Query<IDropTargetProvider>(RootOperationsOf(pRoot.Get()));
}

} // namespace

// An object is going when its own element is being removed or its whole root is disposed. Null and
// an object without a root count as not going, so callers that need a root test for it separately.
bool IsBeingRemovedOrDisposed(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return false;
  if (auto element = Query<IHierarchicalElement>(pObject))
    if (element->GetFolderState().Contains(F::fsRemoving)) return true;
  Ref<IHierarchicalRoot> root = pObject->GetRoot();
  return root && root->GetState().Contains(R::rsDisposed);
}

// Nullptr stands for every reason not to drop: no object, no root, an object that is going, or no
// provider.
Ref<IDropTarget> DropTargetOfFolder(const Ref<IHierarchicalObject>& pObject) {
  Ref<IHierarchicalRoot> root = pObject ? pObject->GetRoot() : nullptr;
  if (!root || IsBeingRemovedOrDisposed(pObject)) return nullptr;
  Ref<IDropTargetProvider> provider = DropTargetProviderOf(root);
  return provider ? provider->GetDropTarget(pObject) : nullptr;
}

void SetPresenterOptionsProvider(std::function<TPresenterOptions()> pProvider) {
  std::lock_guard<std::mutex> lock(gOptionsLock);
  gOptionsProvider = std::move(pProvider);
}

TPresenterOptions GetPresenterOptions() {
  std::function<TPresenterOptions()> provider;
  {
    std::lock_guard<std::mutex> lock(gOptionsLock);
    // The provider is copied and called without the lock. The mutex isn't recursive, so a provider
    // that called SetPresenterOptionsProvider under it would deadlock.
    provider = gOptionsProvider;
  }
  if (provider) return provider();
  // Without a provider the defaults apply, and only NoGUI is taken from the global options.
  TPresenterOptions options;
  try {
    if (Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance()) options.NoGUI = global->NOGUI();
  } catch (const Exception&) {
    // No options in this process.
  }
  return options;
}

// ---- TDragManager -----------------------------------------------------------------------------

TDragManager::TDragManager(TRefreshableQuery pOnGetDefaultRefreshable)
    : fOnGetDefaultRefreshable(std::move(pOnGetDefaultRefreshable)) {}

// One item that is going discards the whole list, not just that item. The return right after
// clear() is needed, as the loop's iterators are no longer valid.
void TDragManager::CheckDraggedItems() {
  for (const Ref<IInterface>& item : fDraggedItems)
    if (IsGoing(Query<IHierarchicalObject>(item))) {
      fDraggedItems.clear();
      return;
    }
}

void TDragManager::DragLeave() {
  // The field is emptied before the target is called, so a nested call finds no target and can't
  // send a second DragLeave; the local reference keeps the target alive meanwhile. Without a
  // target nothing happens.
  if (Ref<IDropTarget> target = std::move(fShellDropItem)) {
    fShellDropItem = nullptr;
    target->DragLeave();
  }
}

// Called for each movement of the drag. Returns whether a drop would be accepted and leaves the
// target and effect for PerformDragDrop; pEffect carries the offered effects in and the target's
// answer out.
bool TDragManager::DragOver(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, const Ref<IInterface>& pDropItem,
                            int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) {
  // Forgets the accepted effect and key state, so a refusal leaves nothing from an earlier
  // position for a later drop.
  auto refuse = [&] {
    fLastAcceptedEffect = 0;
    fLastShiftState = 0;
    return false;
  };
  // The empty space of a directory tree takes drops even when AllowDragDrop is off.
  const bool treeSpace = !pDropItem && Query<IDirectoryTreePresenter>(pView);
  if (!GetPresenterOptions().AllowDragDrop && !treeSpace) {
    DragLeave();
    return refuse();
  }
  // Items may have gone since the last movement; this has to run before they are compared with the
  // drop item.
  CheckDraggedItems();
  // An item can't be dropped on itself. Objects are compared by identity, not by path.
  for (const Ref<IInterface>& item : fDraggedItems)
    if (pDropItem && item.Get() == pDropItem.Get()) {
      DragLeave();
      return refuse();
    }
  // Tells whether the target still needs its DragEnter, which must come before the first DragOver.
  bool isNew = true;
  if (!pDropItem) {
    // Over empty space the view is asked for its target on every call, so that target gets a
    // DragEnter each time.
    DragLeave();
    fDropItem = nullptr;
    auto provider = Query<IDropTargetProvider>(pView);
    fShellDropItem = provider ? provider->GetDropTarget(nullptr) : nullptr;
  } else if (pDropItem.Get() == fDropItem.Get() && fShellDropItem) {
    // Still over the same item with a live target: it is kept and gets DragOver alone.
    isNew = false;
  } else {
    fDropItem = pDropItem;
    DragLeave();
    Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pDropItem);
    Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
    Ref<IDropTargetProvider> provider;
    // An object that is going gets no provider of its root, so the view's own target is tried
    // instead. That fallback is not used when a provider exists but returns no target.
    if (object && root && !IsGoing(object)) provider = DropTargetProviderOf(root);
    if (provider) {
      fShellDropItem = provider->GetDropTarget(object);
    } else if (auto own = Query<IDropTargetProvider>(pView)) {
      fShellDropItem = own->GetDropTarget(nullptr);
    }
  }
  if (!fShellDropItem) return refuse();
  // A target that refuses is let go, so that a drop that follows anyway does nothing.
  if ((isNew && !fShellDropItem->DragEnter(pData, pKeyState, pPoint, pEffect)) ||
      !fShellDropItem->DragOver(pKeyState, pPoint, pEffect) || pEffect == 0) {
    DragLeave();
    // Forgetting the item makes the next movement over it start afresh with DragEnter.
    fDropItem = nullptr;
    return refuse();
  }
  fLastAcceptedEffect = pEffect;
  // A call with key state 0 keeps the last non-zero state, which PerformDragDrop reads.
  if (pKeyState != 0) fLastShiftState = pKeyState;
  return true;
}

// Works on the target that the last accepted DragOver left; without one it returns false and
// changes nothing.
bool TDragManager::PerformDragDrop(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, TDragPoint pPoint,
                                   int32_t pKeyState) {
  if (!fShellDropItem) return false;
  const TPresenterOptions options = GetPresenterOptions();
  bool allowed = false;
  if (Query<IDirectoryTreePresenter>(pView))
    if (auto own = Query<IDropTargetProvider>(pView)) allowed = own->GetDropTarget(nullptr).Get() == fShellDropItem.Get();
  if (!allowed) allowed = !options.RestrictedMode && options.AllowDragDrop;
  Ref<IDropTarget> target = fShellDropItem;
  bool dropped = false;
  if (allowed) {
    int32_t effect = fLastAcceptedEffect;
    // With bit 2 set in the last non-zero key state, an accepted effect of 1 becomes 7. Bit 2 is
    // then part of the effect, so the check below asks for the warning too.
    if (fLastShiftState & 2) effect |= 1 | 2 | 4;
    // The callback is asked only for an effect with bit 2; without a callback the drop proceeds.
    // Its false cancels the drop.
    bool proceed = !(effect & 2) || !options.WarnForSystemFolders || options.WarnForSystemFolders(fDraggedItems);
    if (proceed) {
      // Cleared before Drop, so that a DragLeave arriving during the call doesn't reach the target
      // in the middle of its work.
      fShellDropItem = nullptr;
      dropped = target->Drop(pData, pKeyState, pPoint, effect);
      if (dropped) {
        // Refreshes the item dropped on if it can be refreshed, else the view, else the default
        // object.
        if (Ref<IRefreshable> item = QueryObject<IRefreshable>(fDropItem)) {
          if (auto object = Query<IHierarchicalObject>(fDropItem))
            TDebug::Log("TDragManager.PerformDragDrop(): Drop on " + object->GetFullPath());
          RefreshAfterDrop(item);
        } else if (pView) {
          RefreshAfterDrop(QueryObject<IRefreshable>(pView));
        } else {
          RefreshAfterDrop(nullptr);
        }
      }
    }
  }
  // Sent on every path, whether the drop succeeded, failed or wasn't allowed. It goes through the
  // local reference, as the field may be empty by now.
  target->DragLeave();
  fShellDropItem = nullptr;
  fDropItem = nullptr;
  // Must come after RefreshAfterDrop, which still needs the items to refresh their sources.
  fDraggedItems.clear();
  return dropped;
}

void TDragManager::RefreshAfterDrop(const Ref<IRefreshable>& pRefreshable) {
  Ref<IRefreshable> target = pRefreshable;
  // Also reached when the view can't be refreshed, since its query then gives null.
  if (!target && fOnGetDefaultRefreshable) target = fOnGetDefaultRefreshable();
  if (target) target->Refresh();
  // The refresh above may have removed items. If one is going, the list is emptied and no source
  // is refreshed.
  CheckDraggedItems();
  for (const Ref<IInterface>& item : fDraggedItems) {
    Ref<IHierarchicalElement> element = ElementOf(item);
    Ref<IHierarchicalRoot> root = element ? element->GetRoot() : nullptr;
    // Sources under a root with rsAutomaticUpdates are left out of the explicit refresh.
    if (root && root->GetState().Contains(R::rsAutomaticUpdates)) continue;
    if (Ref<IRefreshable> source = QueryObject<IRefreshable>(element)) source->Refresh();
  }
}

// ---- TPresenterManager ------------------------------------------------------------------------

template <class T>
TPresenterManager<T>::TPresenterManager(Ref<IPresenterView> pView) : fView(std::move(pView)) {
  try {
    if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) {
      TPresenterManager* self = this;
      // The handler holds a bare pointer and so doesn't keep the manager alive; Dispose must
      // remove it before the manager goes. Its number is kept for that, with 0 for none.
      fGlobalOptionsChangeEvent = options->OnChange().Add([self](TKivGlobalOptions*, TUpdateLevel pLevel) { self->OptionsChanged(pLevel); });
    }
  } catch (const Exception&) {
    // No options in this process: nothing to follow.
  }
}

template <class T>
TPresenterManager<T>::~TPresenterManager() {
  // Covers a manager nobody disposed. After an earlier Dispose the handler number is 0 already, so
  // nothing is removed twice.
  Dispose();
}

template <class T>
void TPresenterManager<T>::OptionsChanged(TUpdateLevel pLevel) {
  // The captured reference keeps the manager alive until a queued update has run.
  Ref<IInterface> keep(static_cast<IPresenterManager<T>*>(this));
  OnMainThread([this, keep, pLevel] { Update(pLevel); });
}

// On the main thread the procedure has finished when this returns; from another thread it is
// queued and runs later, so callers can't rely on its effect.
template <class T>
void TPresenterManager<T>::OnMainThread(std::function<void()> pProc) {
  if (IsMainThread()) pProc();
  else TMainThreadQueue::Queue(std::move(pProc));
}

template <class T>
Ref<IPresenterView> TPresenterManager<T>::View() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return fView;
}

template <class T>
T TPresenterManager<T>::GetCurrentHierarchicalObject() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return fCurrentHierarchicalObject;
}

template <class T>
void TPresenterManager<T>::SetCurrentHierarchicalObject(const T& pElement) {
  {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    // Setting the same object again causes no update; to refresh it, call Update.
    if (fCurrentHierarchicalObject.Get() == pElement.Get()) return;
    fCurrentHierarchicalObject = pElement;
  }
  Ref<IInterface> keep(static_cast<IPresenterManager<T>*>(this));
  // Reads the object when the update runs, not when it was set. If another thread sets A and then
  // B before the queue is processed, both updates show B. It runs after the lock is released.
  OnMainThread([this, keep] { UpdatePresenters(GetCurrentHierarchicalObject(), TUpdateLevel::ualFull); });
}

// Updates one presenter directly, even if it is hidden or was registered without automatic
// refresh.
template <class T>
void TPresenterManager<T>::UpdatePresenter(const TPresenterID& pID, const T& pElement, TUpdateLevel pLevel) {
  Ref<IPresenter<T>> presenter = GetPresenter(pID);
  if (!presenter)
    throw EInvalidArgumentValue("pPresenterID", TPresenterIDHelper::GUIDToStr(pID), "There is no presenter registered for this ID");
  presenter->Update(pElement, pLevel);
}

template <class T>
void TPresenterManager<T>::UpdatePresenters(const T& pElement, TUpdateLevel pLevel) {
  std::vector<std::pair<TPresenterID, Ref<IPresenter<T>>>> presenters;
  TPresenterIDs noAutoRefresh;
  Ref<IPresenterView> view;
  {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    // A copy, so that presenters may register or unregister others during the loop without
    // invalidating it.
    presenters = fDictionary;
    noAutoRefresh = fNoAutoRefresh;
    view = fView;
  }
  for (const auto& [id, presenter] : presenters) {
    // Without a view every presenter counts as hidden.
    if (view && view->IsPresenterVisible(id)) {
      // Presenters without automatic refresh are skipped only while visible; once hidden they are
      // emptied like the others.
      if (!TPresenterIDsHelper::Contains(noAutoRefresh, id)) presenter->Update(pElement, pLevel);
    } else {
      presenter->Update(T{}, pLevel);
    }
  }
}

template <class T>
void TPresenterManager<T>::Update(TUpdateLevel pLevel) {
  UpdatePresenters(GetCurrentHierarchicalObject(), pLevel);
}

template <class T>
void TPresenterManager<T>::RegisterPresenter(const TPresenterID& pID, const Ref<IPresenter<T>>& pPresenter, bool pAutoRefresh) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // Tested before anything is added, so a refused registration leaves the manager unchanged. Use
  // SetPresenter to replace a presenter.
  for (const auto& entry : fDictionary)
    if (entry.first == pID) throw EInvalidOperation("A presenter is registered for " + TPresenterIDHelper::GUIDToStr(pID) + " already");
  // Appending makes the registration order the order of updates and of GetPresenterIDs.
  fDictionary.emplace_back(pID, pPresenter);
  if (!pAutoRefresh) TPresenterIDsHelper::Add(fNoAutoRefresh, pID);
}

// Only lets go of the presenter without disposing it; an unknown identifier is ignored.
template <class T>
void TPresenterManager<T>::UnregisterPresenter(const TPresenterID& pID) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  std::erase_if(fDictionary, [&](const auto& entry) { return entry.first == pID; });
  TPresenterIDsHelper::Remove(fNoAutoRefresh, pID);
}

template <class T>
std::vector<Ref<IPresenter<T>>> TPresenterManager<T>::GetPresentersSupporting(
    const std::vector<std::function<bool(const Ref<IPresenter<T>>&)>>& pSupports, bool pOnlyVisible,
    const TPresenterIDs& pIDs) {
  // An empty list of identifiers means all registered presenters.
  TPresenterIDs ids = pIDs.empty() ? GetPresenterIDs() : pIDs;
  Ref<IPresenterView> view = View();
  std::vector<Ref<IPresenter<T>>> result;
  for (const TPresenterID& id : ids) {
    Ref<IPresenter<T>> presenter = GetPresenter(id);
    // The lock isn't held between the calls, so a presenter unregistered meanwhile comes back null
    // and is skipped.
    if (!presenter || (pOnlyVisible && !(view && view->IsPresenterVisible(id)))) continue;
    // All conditions must hold; an empty list of conditions accepts every presenter.
    if (std::all_of(pSupports.begin(), pSupports.end(), [&](const auto& pSupport) { return pSupport(presenter); }))
      result.push_back(presenter);
  }
  return result;
}

template <class T>
bool TPresenterManager<T>::TryGetPresenter(const TPresenterID& pID, Ref<IPresenter<T>>& pPresenter) {
  // Overwrites the caller's reference with null when nothing is registered.
  pPresenter = GetPresenter(pID);
  return static_cast<bool>(pPresenter);
}

template <class T>
TPresenterIDs TPresenterManager<T>::GetPresenterIDs() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TPresenterIDs ids;
  for (const auto& entry : fDictionary) ids.push_back(entry.first);
  return ids;
}

// Follows the order of pIDs and leaves out unknown identifiers, so the result may be shorter than
// the request.
template <class T>
std::vector<Ref<IPresenter<T>>> TPresenterManager<T>::GetPresenters(const TPresenterIDs& pIDs) {
  std::vector<Ref<IPresenter<T>>> result;
  for (const TPresenterID& id : pIDs)
    if (Ref<IPresenter<T>> presenter = GetPresenter(id)) result.push_back(presenter);
  return result;
}

template <class T>
Ref<IPresenter<T>> TPresenterManager<T>::GetPresenter(const TPresenterID& pID) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  for (const auto& entry : fDictionary)
    if (entry.first == pID) return entry.second;
  return nullptr;
}

// Replaces in place, which keeps the position and the automatic-refresh setting; the old presenter
// isn't disposed. An unknown identifier is added at the end.
template <class T>
void TPresenterManager<T>::SetPresenter(const TPresenterID& pID, const Ref<IPresenter<T>>& pPresenter) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  for (auto& entry : fDictionary)
    if (entry.first == pID) {
      entry.second = pPresenter;
      return;
    }
  fDictionary.emplace_back(pID, pPresenter);
}

// Empties all fields under the lock first and calls out afterwards, so a presenter that calls back
// while being disposed finds an empty manager.
template <class T>
void TPresenterManager<T>::Dispose() {
  int handler = 0;
  std::vector<std::pair<TPresenterID, Ref<IPresenter<T>>>> presenters;
  {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fCurrentHierarchicalObject = T{};
    handler = std::exchange(fGlobalOptionsChangeEvent, 0);
    presenters = std::move(fDictionary);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    fDictionary.clear();
    fNoAutoRefresh.clear();
    fView = nullptr;
  }
  if (handler) {
    try {
      if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) options->OnChange().Remove(handler);
    } catch (const Exception&) {
      // The options are gone already.
    }
  }
  for (const auto& entry : presenters) entry.second->Dispose();
}

template <class T>
bool TPresenterManager<T>::IsPresenterVisible(const TPresenterID& pID) {
  Ref<IPresenterView> view = View();
  return view && view->IsPresenterVisible(pID);
}

template <class T>
void TPresenterManager<T>::ActivateViewState(const TPresenterID& pViewState) {
  if (Ref<IPresenterView> view = View()) view->ActivateViewState(pViewState);
}

// The member bodies are in a source file, so the templates exist only for the types instantiated
// here; another type needs its own line or fails to link.
template class TPresenterManager<Ref<IHierarchicalElement>>;
template class TPresenterManager<Ref<IHierarchicalObject>>;

// ---- TBaseDOZPresenterManager -----------------------------------------------------------------

template <class T>
TBaseDOZPresenterManager<T>::TBaseDOZPresenterManager(Ref<IPresenterView> pView) : TPresenterManager<T>(std::move(pView)) {
  TBaseDOZPresenterManager* self = this;
  // The query runs at drop time and so gives the object current then. It holds a bare pointer, so
  // the drag manager must not call it after this manager is gone.
  fDragmanager = Make<TDragManager>([self]() -> Ref<IRefreshable> { return QueryObject<IRefreshable>(self->GetCurrentHierarchicalObject()); });
}

template class TBaseDOZPresenterManager<Ref<IHierarchicalElement>>;
template class TBaseDOZPresenterManager<Ref<IHierarchicalObject>>;

// ---- TRaziRovorAzidodovirPresenterManager -----------------------------------------------------

void TRaziRovorAzidodovirPresenterManager::SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) {
  Ref<IHierarchicalElement> element = pElement;
  if (element) {
    // An element of a type not shown on screen is ignored, and the previous one stays current.
    if (!GetPresenterOptions().ScreenObjectTypes.Contains(element->GetHierarchicalObjectType())) return;
    Ref<IHierarchicalRoot> root = element->GetRoot();
    // An element without a root or on its way out clears the current object instead. The root
    // needs its own test because IsGoing doesn't report a missing one.
    if (!root || IsGoing(Ref<IHierarchicalObject>(element))) element = nullptr;
  }
  TBaseDOZPresenterManager::SetCurrentHierarchicalObject(element);
}

void TRaziRovorAzidodovirPresenterManager::UpdatePresenter(const TPresenterID& pID, const Ref<IHierarchicalElement>& pElement,
                                                           TUpdateLevel pLevel) {
  // Skipped silently, before the base class could throw for an unregistered identifier. A null
  // element passes, as it empties the presenter.
  if (pElement && IsGoing(Ref<IHierarchicalObject>(pElement))) return;
  TBaseDOZPresenterManager::UpdatePresenter(pID, pElement, pLevel);
}

void TRaziRovorAzidodovirPresenterManager::Update(TUpdateLevel pLevel) {
  if (GetPresenterOptions().NoGUI) return;
  if (Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject())
    if (Ref<IHierarchicalRoot> root = current->GetRoot(); root && root->GetState().Contains(R::rsInitializing)) return;
  TBaseDOZPresenterManager::Update(pLevel);
}

// Refreshes the view during a scan, but only when the root's time value is at least one timer
// interval old.
void TRaziRovorAzidodovirPresenterManager::UpdateTimerElapsed() {
  if (GetPresenterOptions().NoGUI) return;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  if (!root || !root->GetState().Contains(R::rsScanning)) return;
  // A negative value is raised to 0 first, as the unsigned conversion would turn it into a huge
  // time.
  TKivFileTime scanned(static_cast<uint64_t>(std::max<int64_t>(0, root->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 5}))));
  TKivFileTime now = TKivFileTime::Now();
  // Ticks of 100 nanoseconds become milliseconds: 15,000,000 / 10,000 is 1500, which with an
  // interval of 2000 means no update yet. A time ahead of now counts as 0, because the unsigned
  // difference would wrap.
  const uint64_t elapsedMs = now.Date > scanned.Date ? (now.Date - scanned.Date) / 10000 : 0;
  if (elapsedMs >= static_cast<uint64_t>(std::max(0, TimerInterval()))) Update(TUpdateLevel::ualFull);
}

} // namespace kiv
