// The views of a window (presenters) under their presenter ids, the element they show and their
// updates; the main window's rules of the size tree; and the model side of drag and drop between
// the views, onto folders and to and from other programs.
//
// Presenters are updated on the main thread only: a change from another thread is queued to it
// and shows the element that is current when it runs. The main window drives its refresh timer
// itself (UpdateTimerElapsed every TimerInterval milliseconds while TimerEnabled).
#pragma once

#include "lib/settings/Kiv.GlobalOptions.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

template <class T>
class IPresenterManager;

template <class T>
class IPresenter : public virtual IDisposable {
public:
  // None clears the view.
  virtual void Update(const T& pElement, TUpdateLevel pLevel) = 0;
  virtual Ref<IPresenterManager<T>> GetPresenterManager() = 0;
};

// The window that hosts the presenters.
class IPresenterView : public virtual IInterface {
public:
  virtual bool IsPresenterVisible(const TPresenterID& pID) = 0;
  // Brings the view of the presenter on screen.
  virtual void ActivateViewState(const TPresenterID& pViewState) = 0;
};

// A view whose selection is a list of objects of the size tree (the tree, the lists).
class IFolderSelectable : public virtual IInterface {
public:
  // In selection order.
  virtual THierarchicalObjects GetSelectedHierarchicalObjects() = 0;
};

// A count that only grows: who remembered a value knows whether anything happened since.
class ILogicalClock : public virtual IInterface {
public:
  virtual int64_t GetSelectionAge() = 0;
};

// The clock of a view's selection, raised with every change of it.
class ISelectionAge : public virtual ILogicalClock {};

// A list that can show its files as pictures instead of rows.
class IThumbnailView : public virtual IInterface {
public:
  // disabled while the rows show (and for a list without pictures).
  virtual TThumbnailMode GetThumbnailMode() const = 0;
  // Any mode but disabled shows the pictures at that size.
  virtual void SetThumbnailMode(TThumbnailMode pMode) = 0;
};

// A view that tells a progress how many steps a walk of an element's sub-tree takes.
class ISupportsProgress : public virtual IInterface {
public:
  virtual void InitializeProgress(const Ref<IKivProgressControl>& pProgress, const Ref<IHierarchicalElement>& pElement) = 0;
};

template <class T>
class IPresenterManager : public virtual IInterface {
public:
  virtual T GetCurrentHierarchicalObject() = 0;
  virtual void SetCurrentHierarchicalObject(const T& pElement) = 0;
  // EInvalidArgumentValue for an id without presenter.
  virtual void UpdatePresenter(const TPresenterID& pID, const T& pElement, TUpdateLevel pLevel) = 0;
  virtual void UpdatePresenters(const T& pElement, TUpdateLevel pLevel) = 0;
  virtual void Update(TUpdateLevel pLevel) = 0;
  virtual void RegisterPresenter(const TPresenterID& pID, const Ref<IPresenter<T>>& pPresenter, bool pAutoRefresh) = 0;
  virtual void UnregisterPresenter(const TPresenterID& pID) = 0;
  // The presenters of pIDs (all when empty) that support every one of pSupports; with
  // pOnlyVisible those the view shows.
  virtual std::vector<Ref<IPresenter<T>>> GetPresentersSupporting(
      const std::vector<std::function<bool(const Ref<IPresenter<T>>&)>>& pSupports, bool pOnlyVisible,
      const TPresenterIDs& pIDs) = 0;
  virtual bool TryGetPresenter(const TPresenterID& pID, Ref<IPresenter<T>>& pPresenter) = 0;
  // In the order of registration.
  virtual TPresenterIDs GetPresenterIDs() = 0;
  // Unknown ids are skipped.
  virtual std::vector<Ref<IPresenter<T>>> GetPresenters(const TPresenterIDs& pIDs) = 0;
  // None for an unknown id.
  virtual Ref<IPresenter<T>> GetPresenter(const TPresenterID& pID) = 0;
  virtual void SetPresenter(const TPresenterID& pID, const Ref<IPresenter<T>>& pPresenter) = 0;
};

// The window that hands out its presenter manager to the actions it owns.
class IPresenterManagerOwner {
public:
  virtual ~IPresenterManagerOwner() = default;
  virtual Ref<IPresenterManager<Ref<IHierarchicalElement>>> PresenterManager() const = 0;
};

// ---- Drag and drop ----------------------------------------------------------------------------

// A position in the coordinates of the view under the cursor.
struct TDragPoint {
  int32_t X = 0, Y = 0;
};

// What is dragged, as the platform's drag layer carries it (a list of URIs and the like).
class IDataObject : public virtual IInterface {};

// The drop effects and the key-state bits that drop targets are told.
constexpr int32_t DropEffectCopy = 1, DropEffectMove = 2, DropEffectLink = 4;
constexpr int32_t KeyStateLeftButton = 1, KeyStateRightButton = 2, KeyStateShift = 4, KeyStateControl = 8,
                  KeyStateAlt = 0x20;

// What a drag of files carries: their URLs, copied from the platform's drag data while the drag
// event lasts.
class TUrlListDataObject : public TInterfacedObject, public virtual IDataObject {
public:
  explicit TUrlListDataObject(std::vector<std::string> pUrls) : fUrls(std::move(pUrls)) {}
  const std::vector<std::string>& Urls() const noexcept { return fUrls; }

private:
  std::vector<std::string> fUrls;
};

// A place that takes drops: a folder of a root, a view, another program. Effects are the bits
// 1 copy, 2 move, 4 link; key states carry 2 for the right mouse button.
class IDropTarget : public virtual IInterface {
public:
  virtual bool DragEnter(const Ref<IDataObject>& pData, int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) = 0;
  virtual bool DragOver(int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) = 0;
  virtual void DragLeave() = 0;
  virtual bool Drop(const Ref<IDataObject>& pData, int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) = 0;
};

// A view or a root that hands out drop targets.
class IDropTargetProvider : public virtual IInterface {
public:
  // The view's own target (pObject none), or the target of one of a root's folders.
  virtual Ref<IDropTarget> GetDropTarget(const Ref<IHierarchicalObject>& pObject) = 0;
};

// The drop target of a folder of the size tree: the one its root hands out itself, else the one
// of its root's operations; none for an object being removed or of a disposed root.
Ref<IDropTarget> DropTargetOfFolder(const Ref<IHierarchicalObject>& pObject);

// Marks the directory tree among the views: its empty space always takes drops.
class IDirectoryTreePresenter : public virtual IInterface {};

class IDragManager : public virtual IInterface {
public:
  virtual bool DragOver(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, const Ref<IInterface>& pDropItem,
                        int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) = 0;
  virtual bool PerformDragDrop(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, TDragPoint pPoint,
                               int32_t pKeyState) = 0;
  virtual void SetDraggedItems(const std::vector<Ref<IInterface>>& pItems) = 0;
  virtual void DragLeave() = 0;
};

// The options the presenter managers and the drag manager read; the product options install
// theirs at start-up, until then these defaults answer.
struct TPresenterOptions {
  bool NoGUI = false;
  bool AllowDragDrop = true;
  bool RestrictedMode = false;
  bool UpdateRightPane = true;
  int32_t RefreshInterval = 1000;
  // The object kinds of the screen medium.
  THierarchicalObjectTypes ScreenObjectTypes{THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection};
  // Asked before system folders are moved; false cancels the drop.
  std::function<bool(const std::vector<Ref<IInterface>>& pItems)> WarnForSystemFolders;
};
void SetPresenterOptionsProvider(std::function<TPresenterOptions()> pProvider);
TPresenterOptions GetPresenterOptions();

class TDragManager : public TInterfacedObject, public virtual IDragManager {
public:
  using TRefreshableQuery = std::function<Ref<IRefreshable>()>;
  explicit TDragManager(TRefreshableQuery pOnGetDefaultRefreshable);

  bool DragOver(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, const Ref<IInterface>& pDropItem,
                int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) override;
  bool PerformDragDrop(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, TDragPoint pPoint,
                       int32_t pKeyState) override;
  void SetDraggedItems(const std::vector<Ref<IInterface>>& pItems) override { fDraggedItems = pItems; }
  void DragLeave() override;

private:
  // Empties the list when one of the items is being removed or its root is disposed.
  void CheckDraggedItems();
  void RefreshAfterDrop(const Ref<IRefreshable>& pRefreshable);

  std::vector<Ref<IInterface>> fDraggedItems;
  int32_t fLastAcceptedEffect = 0;
  int32_t fLastShiftState = 0;
  Ref<IInterface> fDropItem;
  Ref<IDropTarget> fShellDropItem;
  TRefreshableQuery fOnGetDefaultRefreshable;
};

// ---- Presenter managers -----------------------------------------------------------------------

// Being removed, or of a disposed root: such an element is never shown.
bool IsBeingRemovedOrDisposed(const Ref<IHierarchicalObject>& pObject);

template <class T>
class TPresenterManager : public TInterfacedObject,
                          public virtual IPresenterManager<T>,
                          public virtual IDisposable,
                          public virtual IPresenterView {
public:
  explicit TPresenterManager(Ref<IPresenterView> pView);
  ~TPresenterManager() override;

  T GetCurrentHierarchicalObject() override;
  void SetCurrentHierarchicalObject(const T& pElement) override;
  void UpdatePresenter(const TPresenterID& pID, const T& pElement, TUpdateLevel pLevel) override;
  void UpdatePresenters(const T& pElement, TUpdateLevel pLevel) override;
  void Update(TUpdateLevel pLevel) override;
  void RegisterPresenter(const TPresenterID& pID, const Ref<IPresenter<T>>& pPresenter, bool pAutoRefresh) override;
  void UnregisterPresenter(const TPresenterID& pID) override;
  std::vector<Ref<IPresenter<T>>> GetPresentersSupporting(
      const std::vector<std::function<bool(const Ref<IPresenter<T>>&)>>& pSupports, bool pOnlyVisible,
      const TPresenterIDs& pIDs) override;
  bool TryGetPresenter(const TPresenterID& pID, Ref<IPresenter<T>>& pPresenter) override;
  TPresenterIDs GetPresenterIDs() override;
  std::vector<Ref<IPresenter<T>>> GetPresenters(const TPresenterIDs& pIDs) override;
  Ref<IPresenter<T>> GetPresenter(const TPresenterID& pID) override;
  void SetPresenter(const TPresenterID& pID, const Ref<IPresenter<T>>& pPresenter) override;
  // Clears the element, disposes every presenter and drops the view.
  void Dispose() override;
  // ---- IPresenterView: the hosting window's answers; hidden without a window.
  bool IsPresenterVisible(const TPresenterID& pID) override;
  void ActivateViewState(const TPresenterID& pViewState) override;

protected:
  // Now on the main thread, else queued to it.
  void OnMainThread(std::function<void()> pProc);
  Ref<IPresenterView> View();

private:
  void OptionsChanged(TUpdateLevel pLevel);

  std::recursive_mutex fLock; // guards the fields below; never held while presenters run
  T fCurrentHierarchicalObject{};
  Ref<IPresenterView> fView;
  std::vector<std::pair<TPresenterID, Ref<IPresenter<T>>>> fDictionary;
  TPresenterIDs fNoAutoRefresh;
  int fGlobalOptionsChangeEvent = 0;
};

template <class T>
class TBaseDOZPresenterManager : public TPresenterManager<T> {
public:
  explicit TBaseDOZPresenterManager(Ref<IPresenterView> pView);

protected:
  Ref<TDragManager> fDragmanager;
};

// The main window's manager over the size tree.
class TRaziRovorAzidodovirPresenterManager : public TBaseDOZPresenterManager<Ref<IHierarchicalElement>>,
                                             public virtual IDragManager {
public:
  using TBaseDOZPresenterManager::TBaseDOZPresenterManager;

  // An element of a kind the screen medium leaves out is ignored; one being removed, without root
  // or of a disposed root becomes none.
  void SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) override;
  // Skipped for an element being removed or of a disposed root.
  void UpdatePresenter(const TPresenterID& pID, const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  // Nothing without user interface or while the current root initialises.
  void Update(TUpdateLevel pLevel) override;
  // While the current root scans and at least an interval after its scan time: a full update.
  void UpdateTimerElapsed();
  bool TimerEnabled() { return GetPresenterOptions().UpdateRightPane && !GetPresenterOptions().NoGUI; }
  int32_t TimerInterval() { return GetPresenterOptions().RefreshInterval; }

  // ---- IDragManager: the drag manager's answers.
  bool DragOver(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, const Ref<IInterface>& pDropItem,
                int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) override {
    return fDragmanager->DragOver(pData, pView, pDropItem, pKeyState, pPoint, pEffect);
  }
  bool PerformDragDrop(const Ref<IDataObject>& pData, const Ref<IInterface>& pView, TDragPoint pPoint, int32_t pKeyState) override {
    return fDragmanager->PerformDragDrop(pData, pView, pPoint, pKeyState);
  }
  void SetDraggedItems(const std::vector<Ref<IInterface>>& pItems) override { fDragmanager->SetDraggedItems(pItems); }
  void DragLeave() override { fDragmanager->DragLeave(); }
};

} // namespace kiv
