// The treemap presenter: feeds one treemap control from the element the window shows. It
// answers the control's requests for child counts, cells and hints (folders and their sub-items,
// extension and owner cells on leaves, the drive frame with the free space), colours cells on
// request, drills down on a double click, exports the picture, and follows a running scan with
// a coalescing delay. The window's presenter manager is reached through ITreemapPresenterHost.
#pragma once

#include "Kiv.Presenter.Charts.Treemap.Elements.h"
#include "Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "Kiv.UI.Treemap.Chart.h"

#include <QPointer>

#include <memory>
#include <string>

class QTimer;

namespace kiv {

class TKIVVedoZaredGlobalOptions;

// What the treemap needs of the window's presenter manager.
class ITreemapPresenterHost : public virtual IInterface {
public:
  virtual Ref<IHierarchicalElement> GetCurrentElement() = 0;
  // Every presenter follows (drill-down).
  virtual void SetCurrentElement(const Ref<IHierarchicalElement>& pElement) = 0;
  // Whether the directory tree shows the element expanded; true without a tree.
  virtual bool IsElementExpanded(const Ref<IHierarchicalElement>& pElement) = 0;
};

class TTreeMapChartBasePresenter : public TInterfacedObject, public virtual IDisposable {
public:
  // EArgumentException "You may pass Presenter and TreeMap as Parameters" without a control.
  TTreeMapChartBasePresenter(TCustomTreemapChart* pChart, Ref<ITreemapPresenterHost> pHost,
                             Ref<TKIVVedoZaredGlobalOptions> pOptions);
  ~TTreeMapChartBasePresenter() override;

  TCustomTreemapChart* GetChart() const { return fChart.data(); }
  Ref<IHierarchicalElement> GetCurrentElement() const { return fCurrentElement; }
  // The coalescing delay of element notifications.
  virtual int32_t GetUpdateDelay() { return 200; }

  // Shows the element: another element starts a new logical time on the control first; none
  // drops the map and the highlight. A level other than 0 queues a chart update.
  virtual void Update(const Ref<IHierarchicalElement>& pToDisplay, int32_t pUpdateLevel);
  // A change in the tree; only those inside the shown subtree lead to an update (after the delay).
  virtual void DoUpdateElement(const Ref<IInterface>& pElement, TElementOperation pOperation);
  // Runs the queued update now (the delay timer's work).
  void DoUpdateChart();
  bool UpdatePending() const;
  void ApplyChartOptions();
  void SetAdditionalOptions(TTreeMapAdditionalOptions pOptions);
  TTreeMapAdditionalOptions GetAdditionalOptions() const { return fAdditionalOptions; }

  // IHighlight
  void SetHighlight(const Ref<IHierarchicalElement>& pElement);
  // IZoomable
  int32_t GetZoom() const;
  void SetZoom(int32_t pZoom);
  int32_t GetMaxZoom() const { return 400; }
  int32_t GetMinZoom() const { return 100; }
  bool CopyToClipboard();
  void ResetChartColors();
  // Writes the picture of the element (the current one when none) at the size; false for an
  // empty size. The control shows the current element again afterwards.
  bool ExportToFile(const std::string& pPath, int32_t pWidth, int32_t pHeight,
                    const Ref<IHierarchicalElement>& pRootFolder = nullptr);

  // The object behind a cell ID of the control (none for an ID this presenter never issued).
  Ref<IInterface> ObjectOfID(TTreemapElementID pID);

  // ---- The control's events ----
  void TreeMapGetChildCount(void* Sender, TTreemapElementID ParentID, ITreeMapWorkItem* pWorkItem, int32_t& ChildCount);
  void TreeMapGetChildData(void* Sender, TTreemapElementID ParentID, int32_t Index, TTreemapElementID PreviousElementID,
                           ITreeMapWorkItem* pWorkItem, TTreemapItem& TreemapData);
  void TreeMapGetHint(void* Sender, TTreemapElementID ElementID, TTreemapElementID ParentID, int32_t Index,
                      std::string& HintText);
  void ChartCheckHighlight(const TSortArrayElement& pElement, bool& pResult);
  // Folders 0, files 1; cells without a node their own icon or none.
  void ChartGetImageIndex(void* Sender, const TTreemapItem& pTreemapData, ITreeMapWorkItem* pWorkItem,
                          int32_t& pImageIndex);
  void ChartNewWorkItem(void* pSender, ITreeMapWorkItem* pWorkItem);
  void ChartWorkItemDone(void* pSender, ITreeMapWorkItem* pWorkItem);
  void ChartAfterDraw(void* pSender, QPainter& pCanvas);
  void ChartMouseDown(void* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int32_t X, int32_t Y);
  void ChartDblClick(void* Sender);

  void Dispose() override;

protected:
  // The sub-items of a size-tree element (the product presenters supply them).
  virtual int32_t GetChildFolderCount(const Ref<IHierarchicalElement>& pElement, ITreeMapWorkItem* pWorkItem) = 0;
  // None when the element is being removed, its root is disposed, or the index is out of range.
  virtual Ref<IHierarchicalElement> GetChildFolder(const Ref<IHierarchicalElement>& pElement,
                                                   ITreeMapWorkItem* pWorkItem, int32_t pIndex) = 0;
  virtual bool ExportExpandedElementsOnly() { return false; }
  bool IsElementExpanded(const Ref<IHierarchicalElement>& pElement);
  void InitChart();

  struct TRequestContext;
  TRequestContext ContextOf(ITreeMapWorkItem* pWorkItem);
  bool FreeSpaceLayoutApplies(const Ref<IHierarchicalElement>& pShown, TTreeMapAdditionalOptions pOptions);
  Ref<IInterface> CreateFreeSpaceElements(TRequestContext& pContext, const Ref<IHierarchicalElement>& pElement);
  std::string CaptionOf(const Ref<IHierarchicalElement>& pElement, const Ref<IHierarchicalElement>& pShown);
  void FillLegendContent(const Ref<ICustomAssocSizeArray>& pSizeArray);

  QPointer<TCustomTreemapChart> fChart;
  Ref<ITreemapPresenterHost> fHost;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  Ref<IHierarchicalElement> fCurrentElement;
  Ref<IHierarchicalElement> fHighlightedElement;
  Ref<TTreemapAdditionalElements> fAdditionalElements;
  Ref<TTreemapHandleTable> fHandles;
  Ref<ICustomAssocSizeArray> fLegendData;
  std::unordered_map<TTreemapElementID, std::vector<Ref<IHierarchicalElement>>> fChildSnapshots;
  TTreeMapAdditionalOptions fAdditionalOptions;
  Ref<ITreeMapElement> fFocusElement;
  std::unique_ptr<QTimer> fUpdateTimer;
  bool fDisposing = false;

public:
  // Called with the control after a double click on a cell that has no node of its own.
  TTreemapNotifyEvent OnAdditionalElementDoubleClick;
  // The free space and capacity of the volume of a path (tests replace it); false when unknown.
  std::function<bool(const std::string& pPath, int64_t& pFree, int64_t& pCapacity)> VolumeSpace;
  // Whether a root path is the whole volume (its mount point).
  std::function<bool(const std::string& pPath)> IsWholeDrive;
};

// The product's folder treemap: a folder's sub-items are its sub-folders and its "[Files]" node,
// as the size tree holds them when the job first asks.
class TFolderTreemapPresenter : public TTreeMapChartBasePresenter {
public:
  using TTreeMapChartBasePresenter::TTreeMapChartBasePresenter;

protected:
  int32_t GetChildFolderCount(const Ref<IHierarchicalElement>& pElement, ITreeMapWorkItem* pWorkItem) override;
  Ref<IHierarchicalElement> GetChildFolder(const Ref<IHierarchicalElement>& pElement, ITreeMapWorkItem* pWorkItem,
                                           int32_t pIndex) override;

private:
  std::vector<Ref<IHierarchicalElement>>& Snapshot(const Ref<IHierarchicalElement>& pElement, ITreeMapWorkItem* pWorkItem);
};

} // namespace kiv
