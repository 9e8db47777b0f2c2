// The treemap control: shows a hierarchy as nested rectangles. It owns no data; it asks its owner
// for cells through events, lays out and paints in background jobs (newest result wins, outdated
// jobs give way) and only copies finished pictures when it paints. Zoom, scrolling, hot tracking,
// drag and drop, hints, colour lists, the legend strip and image export live here too.
// Main thread only, except the job-side events, which run on the worker that lays out.
#pragma once

#include "charts/Kiv.Treemap.Types.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QImage;
class QMimeData;
class QScrollBar;

namespace kiv {

class TTreemapWorkItem;

// Makes the jobs of a control; every job shares the control's cancellation token.
using TTreemapWorkItemClass = std::function<Ref<TTreemapWorkItem>(Ref<ICancellationIndicator> pToken)>;

using TTreemapNotifyEvent = std::function<void(void* Sender)>;
using TTreemapCreateDataObjectEvent = std::function<void(void* Sender, TTreemapElementID ElementID,
                                                         TTreemapElementID ParentID, int32_t Index,
                                                         std::unique_ptr<QMimeData>& DataObject)>;
using TTreemapDragOverEvent = std::function<void(void* Sender, const QMimeData* Source, TTreemapElementID ElementID,
                                                 TTreemapElementID ParentID, int32_t Index,
                                                 Qt::KeyboardModifiers Shift, TPoint Pt, Qt::DropAction& Effect,
                                                 bool& Accept)>;
using TTreemapDropEvent = std::function<void(void* Sender, const QMimeData* Source, TTreemapElementID ElementID,
                                             TTreemapElementID ParentID, int32_t Index, Qt::KeyboardModifiers Shift,
                                             TPoint Pt, Qt::DropAction& Effect)>;
using TTreemapMouseEvent =
    std::function<void(void* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int32_t X, int32_t Y)>;
using TTreemapContextPopupEvent = std::function<void(void* Sender, TPoint MousePos, bool& Handled)>;

// The program-wide zoom step in percentage points, shared with the window's zoom commands.
extern int32_t gZoomStep;

class TCustomTreemapChart : public QWidget, public virtual ITreemapSchemeable, public virtual IDisposable {
public:
  explicit TCustomTreemapChart(QWidget* pParent = nullptr);
  ~TCustomTreemapChart() override;

  // The widget's parent owns it.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // ---- Events ----
  // Job side (copied into each job; on a worker thread when painting concurrently).
  TTreemapGetChildDataEvent OnGetChildData;
  TTreemapGetChildCountEvent OnGetChildCount;
  TTreemapGetImageIndexEvent OnGetImageIndex;
  TTreemapOnAfterDrawItemEvent OnAfterDrawItem;
  TTreemapCheckHighlightEvent OnCheckHighlight;
  // Main thread.
  TTreemapOnAfterDrawEvent OnAfterDraw;
  TTreemapOnNewWorkItemEvent OnNewWorkItem;
  TTreemapOnWorkItemDoneEvent OnWorkItemDone;
  TTreemapGetHintEvent OnGetHint;
  TTreemapGetHintEventExt OnGetHintExt;
  TTreemapCreateDataObjectEvent OnCreateDataObject;
  TTreemapDragOverEvent OnDragOver;
  TTreemapDropEvent OnDrop;
  TTreemapOnDragLeaveEvent OnDragLeave;
  TTreemapOnBeforeSaveEvent OnBeforeSave;
  TTreemapNotifyEvent OnZoom;
  TTreemapMouseEvent OnMouseDown;
  TTreemapNotifyEvent OnDblClick;
  TTreemapContextPopupEvent OnContextPopup;

  // ---- Properties ----
  int32_t Padding() const noexcept { return fPadding; }
  void SetPadding(int32_t v);
  int32_t CaptionPadding() const noexcept { return fCaptionPadding; }
  void SetCaptionPadding(int32_t v);
  int32_t LayerDependentPadding() const noexcept { return fLayerDependentPadding; }
  void SetLayerDependentPadding(int32_t v);
  // A value not less than Padding is ignored (the picture is still renewed).
  int32_t BevelWidth() const noexcept { return fBevelWidth; }
  void SetBevelWidth(int32_t v);
  int32_t Border() const noexcept { return fBorder; }
  void SetBorder(int32_t v);
  Ref<TTreemapImageList> Images() const { return fImages; }
  void SetImages(Ref<TTreemapImageList> v);
  Ref<TTreemapImageList> ImageRest() const { return fImageRest; }
  void SetImageRest(Ref<TTreemapImageList> v);
  const std::string& CaptionRest() const noexcept { return fCaptionRest; }
  void SetCaptionRest(const std::string& v);
  // Negative values are stored as 0.
  int64_t MinimumSize() const noexcept { return fMinimumSize; }
  void SetMinimumSize(int64_t v);
  int64_t MinimumEdgeSize() const noexcept { return fMinimumEdgeSize; }
  void SetMinimumEdgeSize(int64_t v);
  // A change also switches Parents on.
  TPaintAlgorithm PaintAlgorithm() const noexcept { return fPaintAlgorithm; }
  void SetPaintAlgorithm(TPaintAlgorithm v);
  // Both held in 0..100.
  int32_t CushionHeight() const noexcept { return fCushionHeight; }
  void SetCushionHeight(int32_t v);
  int32_t CushionScale() const noexcept { return fCushionScale; }
  void SetCushionScale(int32_t v);
  TPhongProperties& PhongShading() const { return *fPhongShading; }
  TTextMode TextMode() const noexcept { return fTextMode; }
  void SetTextMode(TTextMode v);
  // Accepted only when at least 100, different, and the zoomed picture has fewer than 2^31 - 1 pixels.
  int32_t ZoomFactor() const noexcept { return fZoomFactor; }
  void SetZoomFactor(int32_t v);
  int32_t ZoomStep() const noexcept { return fZoomStep; }
  void SetZoomStep(int32_t v) noexcept { fZoomStep = v; }
  bool Legend() const noexcept { return fFlags.Contains(TTreemapFlag::tmfLegend); }
  void SetLegend(bool v) { SetFlag(TTreemapFlag::tmfLegend, v, true); }
  TLegendContent& LegendContent() noexcept { return fLegendContent; }
  void SetLegendContent(const TLegendContent& v);
  bool ShowLeafCaptions() const noexcept { return fFlags.Contains(TTreemapFlag::tmfShowLeafCaptions); }
  void SetShowLeafCaptions(bool v) { SetFlag(TTreemapFlag::tmfShowLeafCaptions, v, true); }
  bool ShowNonLeafCaptions() const noexcept { return fFlags.Contains(TTreemapFlag::tmfShowNonLeafCaptions); }
  void SetShowNonLeafCaptions(bool v) { SetFlag(TTreemapFlag::tmfShowNonLeafCaptions, v, true); }
  bool HighlightCellBorders() const noexcept { return fFlags.Contains(TTreemapFlag::tmfHighlightCellBorders); }
  void SetHighlightCellBorders(bool v) { SetFlag(TTreemapFlag::tmfHighlightCellBorders, v, true); }
  bool ShowLeafs() const noexcept { return fFlags.Contains(TTreemapFlag::tmfShowLeafs); }
  void SetShowLeafs(bool v) { SetFlag(TTreemapFlag::tmfShowLeafs, v, true); }
  bool Parents() const noexcept { return fFlags.Contains(TTreemapFlag::tmfParents); }
  void SetParents(bool v) { SetFlag(TTreemapFlag::tmfParents, v, true); }
  bool KeepOrientation() const noexcept { return fFlags.Contains(TTreemapFlag::tmfKeepOrientation); }
  void SetKeepOrientation(bool v) { SetFlag(TTreemapFlag::tmfKeepOrientation, v, true); }
  bool HotTrackRectangles() const noexcept { return fFlags.Contains(TTreemapFlag::tmfHotTrackRectangles); }
  void SetHotTrackRectangles(bool v) { SetFlag(TTreemapFlag::tmfHotTrackRectangles, v, true); }
  bool OLEDragDrop() const noexcept { return fFlags.Contains(TTreemapFlag::tmfOLEDragDrop); }
  void SetOLEDragDrop(bool v) { SetFlag(TTreemapFlag::tmfOLEDragDrop, v, false); }
  bool ShowHintFlag() const noexcept { return fFlags.Contains(TTreemapFlag::tmfShowHint); }
  void SetShowHintFlag(bool v) { SetFlag(TTreemapFlag::tmfShowHint, v, false); }
  bool ShowRoot() const noexcept { return fFlags.Contains(TTreemapFlag::tmfShowRoot); }
  void SetShowRoot(bool v) { SetFlag(TTreemapFlag::tmfShowRoot, v, true); }
  bool PaintConcurrent() const noexcept { return fFlags.Contains(TTreemapFlag::tmfPaintConcurrent); }
  void SetPaintConcurrent(bool v) { SetFlag(TTreemapFlag::tmfPaintConcurrent, v, false); }
  TTreemapFlags Flags() const noexcept { return fFlags; }
  void SetFlags(TTreemapFlags v);
  bool CacheInvalid() const noexcept { return fFlags.Contains(TTreemapFlag::tmfCacheInvalid); }
  // On also repaints the window.
  void SetCacheInvalid(bool v);
  int64_t LatestLogicalTime() const noexcept;
  int64_t CurrentLogicalTime() const noexcept;
  int32_t DeepestLayer() const noexcept { return fDeepestLayer; }
  bool DataSortedBySize() const noexcept { return fDataSortedBySize; }
  void SetDataSortedBySize(bool v) noexcept { fDataSortedBySize = v; }
  TTreemapWorkItemClass WorkItemClass() const { return fWorkItemClass; }
  void SetWorkItemClass(TTreemapWorkItemClass v);
  TColor LegendBackgroundColor() const noexcept { return fLegendBackgroundColor; }

  // ---- Colours ----
  TTreemapColorList& Colors2D() noexcept { return fColors2D; }
  void SetColors2D(const TTreemapColorList& v);
  TTreemapColorList& Colors3D() noexcept { return fColors3D; }
  void SetColors3D(const TTreemapColorList& v);
  // The list the current algorithm paints with.
  TTreemapColorList& ActiveColors() noexcept;
  void SetColorScheme(TTreemapColorScheme pScheme) override;
  bool IsSchemeActive(TTreemapColorScheme pScheme) override;
  void ResetColors();
  // The active list's entry for the layer (index taken modulo the count).
  TColor GetArrayColor(int32_t pLayer);
  void SetArrayColor(int32_t pLayer, TColor pColor);

  // ---- Rendering ----
  // Cancels every running job and drops the laid-out tree.
  void Dispose() override;
  // Dispose, then a fresh token for the jobs to come (before the data behind the events changes).
  void RequestNewToken();
  Ref<TTreemapWorkItem> CreateNewWorkItem(bool pRecalculateRects);
  // The element under a client point, or NoTreemapElement.
  TTreemapElementID GetIDByPosition(TPoint pPoint);
  TTreemapElementID GetIDByPosition(TPoint pPoint, TTreemapElementID& pParentID, int32_t& pIndex);
  // 0 for the root; -1 on the legend.
  int32_t GetLayerByPosition(TPoint pPoint);
  THintData GetHintData(TPoint pPoint);
  std::string GetHintText(const THintData& pHint);
  // The hint rule: the text at the point once it has stayed the same for a second, else empty.
  std::string HintToShow(TPoint pPoint);
  // The clock of the hint rule, in milliseconds (tests replace it).
  std::function<uint64_t()> TickCount;

  // The insets of the parent frame around a rectangle.
  TRect AdjustParentRect(const TRect& pRect);
  // Zoom, client and legend rectangles for a size (0 or less: the control's own); with
  // pWithScrollBars the visible bars are deducted.
  void CalculateRects(TRect& pZoomRect, TRect& pClientRect, TRect& pLegendRect, int32_t pWidth, int32_t pHeight,
                      bool pWithScrollBars = true);
  void UpdateRects();
  TRect ClientRectWithoutLegend() const noexcept { return fClientRectWithoutLegend; }
  TRect ClientRectLegend() const noexcept { return fClientRectLegend; }
  TRect ZoomRect() const noexcept { return fZoomRect; }
  TPoint ScrollOffset() const noexcept { return fScrollOffset; }
  // Where the mouse was last seen over the control.
  TPoint LastMousePosition() const noexcept;
  // The shown picture without the legend (null before the first job was taken over).
  const QImage* DoubleBuffer() const noexcept;
  const QImage* LegendBitmap() const noexcept;
  std::shared_ptr<const TSortArrayElement> CachedElements() const { return fCachedElements; }

  // ---- Zoom, scrolling, drag and drop ----
  void ScrollBy(int32_t pDeltaX, int32_t pDeltaY);
  QScrollBar* HorzScrollBar() const noexcept;
  QScrollBar* VertScrollBar() const noexcept;
  // The picture of the cell under the point for a drag (null outside the map).
  QImage CreateDragImage(TPoint pPoint);
  // w x h within 200 x 200, keeping the aspect ratio.
  static TPoint DragImageSize(int32_t pWidth, int32_t pHeight);

  // ---- Output ----
  // The shown picture with the legend strip.
  QImage ClipboardBitmap();
  void CopyToClipboardBitmap();
  // A width or height below 0 means the control's own (then the file shows what the screen
  // shows); EInOutError when the file cannot be written. Any thread.
  void SaveToFile(const std::string& pPath, int32_t pExportWidth = -1, int32_t pExportHeight = -1);

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  bool event(QEvent* pEvent) override;
  bool focusNextPrevChild(bool) override { return false; }

private:
  struct TPrivate;

  void SetFlag(TTreemapFlag pFlag, bool pValue, bool pInvalidates);
  void Invalidate();
  int32_t Scale(int32_t pValue);
  int32_t TextHeight();
  void StartRendering(bool pRecalculateRects, bool pConcurrent);
  void WorkItemDone(const Ref<IWorkItem>& pWorkItem);
  void UpdateScrollBars();
  void PlaceScrollBars();
  void ScrollBarMoved();
  void HotTrack(TPoint pPoint);
  void PaintHotTrackRectangles(QPainter* pCanvas, const THintData& pHint);
  void StartOLEDrag(TPoint pPoint);
  void ShowHintAt(TPoint pPoint);
  void ZoomBy(int32_t pDelta, const TPoint* pAnchor);

  std::unique_ptr<TPrivate> d;
  TTreemapFlags fFlags = DefaultTreemapFlags;
  int32_t fPadding = 3, fCaptionPadding = 0, fLayerDependentPadding = 6, fBevelWidth = 1, fBorder = 1;
  Ref<TTreemapImageList> fImages, fImageRest;
  std::string fCaptionRest;
  int64_t fMinimumSize = 1, fMinimumEdgeSize = 0;
  TPaintAlgorithm fPaintAlgorithm = TPaintAlgorithm::paBevelStyle;
  int32_t fCushionHeight = 50, fCushionScale = 95;
  Ref<TPhongProperties> fPhongShading;
  TTextMode fTextMode = TTextMode::tmShowPossible;
  int32_t fZoomFactor = 100, fZoomStep = 10;
  TLegendContent fLegendContent;
  int32_t fDeepestLayer = 0;
  bool fDataSortedBySize = false;
  TTreemapWorkItemClass fWorkItemClass;
  TTreemapColorList fColors2D, fColors3D;
  TColor fLegendBackgroundColor = TTreemapColors::White;
  TRect fClientRectWithoutLegend, fClientRectLegend, fZoomRect;
  TPoint fScrollOffset;
  int32_t fDPI = 0;
  std::shared_ptr<const TSortArrayElement> fCachedElements;
};

// The control as the window and the presenters create it.
class TTreemapChart : public TCustomTreemapChart {
public:
  using TCustomTreemapChart::TCustomTreemapChart;
};

} // namespace kiv
