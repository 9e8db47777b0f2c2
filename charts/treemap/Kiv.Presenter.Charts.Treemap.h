// The treemap presenter: feeds one treemap control from the element the window's presenter
// manager shows. It answers the control's requests for child counts, cells and hints (folders and
// their sub-items, extension and owner cells on leaves, the drive frame with the free space),
// colours cells on request, drills down on a double click (every presenter of the manager
// follows), exports the picture, and follows a running scan: the root's reports inside the shown
// subtree are coalesced for 200 ms and end in one chart update on the main thread.
#pragma once

#include "expressions/Kiv.FileTypeGroups.h"
#include "export/Kiv.Hierarchical.Exporting.Images.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.Elements.h"
#include "model/Kiv.SearchExpressionExtractable.h"
#include "charts/chart/Kiv.ToClipboardCopyable.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <string>

namespace kiv {

class TKIVVedoZaredGlobalOptions;

using THierarchicalElementRef = Ref<IHierarchicalElement>;

using TElementPresenterManager = IPresenterManager<THierarchicalElementRef>;

// On the chart presenters' base: switching elements, the coalesced rebuild, the export size
// rule, printing and image exports are theirs; the map adds its cells, drags and colouring.
class TTreeMapChartBasePresenter : public TChartBasePresenter,
                                   public virtual IHighlight<THierarchicalElementRef>,
                                   public virtual IToClipboardCopyable,
                                   public virtual ISearchExpressionExtractable,
                                   public virtual ITreemapSchemeable {
public:
  // EArgumentException "You may pass Presenter and TreeMap as Parameters" without a control.
  // Without options the program's options serve.
  TTreeMapChartBasePresenter(TCustomTreemapChart* pChart, Ref<TElementPresenterManager> pPresenterManager,
                             const TPresenterID& pPresenterID, Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);
  ~TTreeMapChartBasePresenter() override;

  // A new control for a presenter, filling pParent (through its layout, one is made when it has
  // none), with the look the window's treemaps start with. Main thread.
  static TTreemapChart* CreateChart(QWidget* pParent);
  TCustomTreemapChart* GetChart() const { return fChart.data(); }
  // The coalescing delay of the root's reports.
  int32_t GetUpdateDelay() override { return 200; }

  // Shows the element: another element starts a new logical time on the control first; none
  // drops the map and the highlight. A level other than ualRepaint rebuilds the chart.
  void Update(const THierarchicalElementRef& pToDisplay, TUpdateLevel pLevel) override;
  // Only reports about the shown element or what lies below it go on to the coalescing base.
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // The chart update on the main thread: now when called there (it only applies the options and
  // renews the picture, which a job makes), else queued to it, one at a time.
  void UpdateChart() override;
  void DoUpdateChart();
  // Reports waiting for their delay, or a chart update waiting for the main thread.
  bool UpdatePending() const;
  virtual void ApplyChartOptions();
  // Another set takes effect with a chart update queued to the main thread.
  void SetAdditionalOptions(TTreeMapAdditionalOptions pOptions);
  TTreeMapAdditionalOptions GetAdditionalOptions() const { return fAdditionalOptions; }

  // IHighlight: the element's cell and those of its ancestors are drawn highlighted.
  void SetHighlighted(const THierarchicalElementRef& pElement) override;
  // IZoomable
  int GetZoom() override;
  void SetZoom(int pZoom) override;
  int GetMaxZoom() override { return 400; }
  int GetMinZoom() override { return 100; }
  // The picture as a bitmap for ctmAuto and ctmImage; EUnknownEnumException for other modes.
  bool CopyToClipboard(TCopyToClipBoardMode pMode = TCopyToClipBoardMode::ctmAuto) override;
  void ResetColors() override;
  // The control's colour schemes: a window asks its presenters, not their controls.
  void SetColorScheme(TTreemapColorScheme pScheme) override;
  bool IsSchemeActive(TTreemapColorScheme pScheme) override;
  // The files of the statistics cell of the last context menu, by its patterns (one of them
  // matching is enough); only while that cell has patterns.
  Ref<IExpression> CreateSearchExpression() override;
  bool HasSelection() override;
  // Writes the picture of the export's root (the current element when none) at the size the
  // chart rule gives for the options; false for an empty size. For printed and PDF pages the
  // font is sized in tenths of millimetres meanwhile. The manager's current element, the font
  // and the option set come back afterwards. Any thread.
  bool ExportToFile(const TChartExportOptions& pOptions) override;
  // The same at a given size.
  bool ExportToFile(const std::string& pPath, int32_t pWidth, int32_t pHeight,
                    const THierarchicalElementRef& pRootFolder = nullptr);
  // Whether the directory tree among the manager's presenters shows the element expanded; true
  // without one. Asked on the main thread.
  bool IsElementExpanded(const THierarchicalElementRef& pElement);

  // The object behind a cell ID of the control (none for an ID this presenter never issued).
  Ref<IInterface> ObjectOfID(TTreemapElementID pID);
  // What a context menu at the cell offers: a folder or file itself; for a cell without a node of
  // its own the files below its element that it stands for (all of them for the free space),
  // and the cell becomes the focus element. None for an ID that names nothing.
  THierarchicalObjects ContextMenuObjects(TTreemapElementID pID);
  // The statistics cell of the last context menu, and the full path of its element.
  Ref<ITreeMapElement> FocusElement() const { return fFocusElement; }
  const std::string& TreeMapShowFilesPath() const { return fTreeMapShowFilesPath; }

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
  virtual void ChartDblClick(void* Sender);
  // Dragging a folder or file cell out carries its local path; nothing in restricted or
  // read-only mode.
  void ChartCreateDataObject(void* Sender, TTreemapElementID ElementID, TTreemapElementID ParentID, int32_t Index,
                             std::unique_ptr<QMimeData>& DataObject);
  // Drops go to the manager's drag manager; the target is the folder of the cell under the point
  // (the shown element for cells without one of their own).
  void ChartDragOver(void* Sender, const QMimeData* Source, TTreemapElementID ElementID, TTreemapElementID ParentID,
                     int32_t Index, Qt::KeyboardModifiers Shift, TPoint Pt, Qt::DropAction& Effect, bool& Accept);
  void ChartDrop(void* Sender, const QMimeData* Source, TTreemapElementID ElementID, TTreemapElementID ParentID,
                 int32_t Index, Qt::KeyboardModifiers Shift, TPoint Pt, Qt::DropAction& Effect);
  void ChartDragLeave(void* Sender);

  void Dispose() override;
  std::string ClassName() const override { return "TTreeMapChartBasePresenter"; }

protected:
  void _UpdateChartInternal() override { DoUpdateChart(); }
  void ApplyOptions() override { ApplyChartOptions(); }
  // The sub-items of a size-tree element (the product presenters supply them).
  virtual int32_t GetChildFolderCount(const Ref<IHierarchicalElement>& pElement, ITreeMapWorkItem* pWorkItem) = 0;
  // None when the element is being removed, its root is disposed, or the index is out of range.
  virtual Ref<IHierarchicalElement> GetChildFolder(const Ref<IHierarchicalElement>& pElement,
                                                   ITreeMapWorkItem* pWorkItem, int32_t pIndex) = 0;
  virtual bool ExportExpandedElementsOnly() { return false; }
  void InitChart();
  void QueueChartUpdate();

  struct TRequestContext;
  TRequestContext ContextOf(ITreeMapWorkItem* pWorkItem);
  bool FreeSpaceLayoutApplies(const Ref<IHierarchicalElement>& pShown, TTreeMapAdditionalOptions pOptions);
  Ref<IInterface> CreateFreeSpaceElements(TRequestContext& pContext, const Ref<IHierarchicalElement>& pElement);
  std::string CaptionOf(const Ref<IHierarchicalElement>& pElement, const Ref<IHierarchicalElement>& pShown,
                        const TShellColumnId& pFilter);
  void FillLegendContent(const Ref<ICustomAssocSizeArray>& pSizeArray);
  Ref<IHierarchicalElement> DropTargetOf(TTreemapElementID pElementID);
  // The global filter column, unless the set ignores it.
  TShellColumnId FilterColumnOf(TTreeMapAdditionalOptions pOptions);
  // What the global filter column of a request keeps: one key of a statistics family, or the
  // file-type group of that name.
  struct TRequestFilter {
    enum class TFamily { None, Groups, Extensions, Users } Family = TFamily::None;
    std::string Key;
    Ref<IFileTypeGroup> Group;
    bool KeepsKey(const std::string& pKey) const;
  };
  TRequestFilter FilterOf(TTreeMapAdditionalOptions pOptions);
  // A hint line, only for a column of the options' column set.
  std::string HintLine(const TShellColumnId& pColumn, std::string_view pFallbackCaption, const std::string& pValue);

  QPointer<TCustomTreemapChart> fChart;
  Ref<IHierarchicalElement> fHighlightedElement;
  Ref<TTreemapAdditionalElements> fAdditionalElements;
  Ref<TTreemapHandleTable> fHandles;
  Ref<ICustomAssocSizeArray> fLegendData;
  std::unordered_map<TTreemapElementID, std::vector<Ref<IHierarchicalElement>>> fChildSnapshots;
  TTreeMapAdditionalOptions fAdditionalOptions;
  Ref<ITreeMapElement> fFocusElement;
  std::string fTreeMapShowFilesPath;
  std::atomic<bool> fChartUpdateQueued{false};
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
