// The background job that lays a treemap out (squarified), paints it into an image with its
// legend, and later answers which element lies under a point.
#pragma once

#include "charts/Kiv.Treemap.Types.h"

#include <cstddef>
#include <memory>

class QFont;

namespace kiv {

// The four coefficients of a cushion's height function z = x2·x² + y2·y² + x·x + y·y.
struct TCushionSurface {
  double X2 = 0, Y2 = 0, X = 0, Y = 0;
};

// The per-pixel light models, open for tests.
struct TCushionShading {
  // The brightness factor of a cushion pixel with normal (-nx, -ny, 1): ambient 40/255 up to 1.
  static double CushionFactor(double nx, double ny) noexcept;
  // The three channels (0..255) of a Phong pixel with surface gradient (gx, gy) in colour pColor.
  struct TLighting;
  static void PhongPixel(const TLighting& pLight, double gx, double gy, TColor pColor, int pOut[3]) noexcept;
  // The smoothing of the Phong cushions over region c of 32-bit pixels (0xAARRGGBB): for rows 1 to
  // height - 2 and columns 2 to width - 3, in place from the top left, each channel becomes the
  // integer average of its 3 x 3 neighbourhood.
  static void Smooth(unsigned char* pBits, std::ptrdiff_t pStride, const TRect& c) noexcept;
};

// A snapshot of the Phong properties taken when a job starts.
struct TCushionShading::TLighting {
  float L[3], V[3];
  float ka, kd, ks;
  int32_t Shininess;
  bool DifferentLayerColors;
  float Ambient[3], Diffuse[3], Specular[3];
  static TLighting From(const TPhongProperties& p);
};

struct TTreemapCanvas;

class TTreemapWorkItem : public TBasicWorkItem, public virtual ITreeMapWorkItem {
public:
  explicit TTreemapWorkItem(Ref<ICancellationIndicator> pCancellationToken = nullptr);
  ~TTreemapWorkItem() override;

  void AfterConstruction() noexcept override;
  void DoWork() override;
  std::string ClassName() const override { return "TTreemapWorkItem"; }

  // Descends a finished element tree without asking the data source; see THintData. The tree is
  // kept by the job while it lives.
  void CalculateHint(std::shared_ptr<const TSortArrayElement> pCachedElements, const TRect& pSearchRect,
                     TPoint pPoint, THintData& pHintData);
  void CalculateHint(const TSortArrayElement& pCachedElements, const TRect& pSearchRect, TPoint pPoint,
                     THintData& pHintData);

  // ITreeMapWorkItem
  TPoint GetScrollOffset() override { return fScrollOffset; }
  int32_t GetDeepestLayer() override { return fDeepestLayer; }
  int32_t GetCanvasPPI() override;
  TSortArrayElement GetCachedElementsRoot() override;
  QImage* GetClientBitmap() override { return fClientBitmap.get(); }
  QImage* GetLegendBitmap() override { return fLegendBitmap.get(); }
  int64_t GetLogicalTime() override { return fLogicalTime; }
  TRect GetZoomRect() override { return fZoomRect; }
  TRect GetLegendRect() override { return fLegendRect; }
  TRect GetClientRect() override { return fClientRect; }
  TTreemapFlags GetFlags() override { return fFlags; }

  // The laid-out tree without a copy (empty before a job ran or a tree was given).
  std::shared_ptr<const TSortArrayElement> GetCachedElements() const { return fCachedElementsRoot; }
  // Copies the tree and marks the cache initialised, so the root item is not fetched again.
  void SetCachedElementsRoot(const TSortArrayElement& pValue);
  bool CacheInitialized() const noexcept { return fCacheInitialized; }

  // Hands an image over (the control takes the pictures of a job that was not cancelled).
  std::unique_ptr<QImage> TakeClientBitmap();
  std::unique_ptr<QImage> TakeLegendBitmap();
  // A target given before the job runs is painted into instead of a new one (its PPI counts).
  void SetClientBitmap(std::unique_ptr<QImage> pImage);

  // Settings, copied in by the control.
  void SetLogicalTime(int64_t v) noexcept { fLogicalTime = v; }
  QFont& GetFont() { return *fFont; }
  void SetFont(const QFont& pFont);
  void SetFlags(TTreemapFlags v) noexcept { fFlags = v; }
  void SetScrollOffset(TPoint v) noexcept { fScrollOffset = v; }
  void SetZoomRect(const TRect& v) noexcept { fZoomRect = v; }
  void SetClientRect(const TRect& v) noexcept { fClientRect = v; }
  void SetLegendRect(const TRect& v) noexcept { fLegendRect = v; }
  const TTreemapColorList& GetColors() const noexcept { return fColors; }
  void SetColors(const TTreemapColorList& v) { fColors = v; }
  TColor GetLegendBackgroundColor() const noexcept { return fLegendBackgroundColor; }
  void SetLegendBackgroundColor(TColor v) noexcept { fLegendBackgroundColor = v; }
  TPaintAlgorithm GetPaintAlgorithm() const noexcept { return fPaintAlgorithm; }
  void SetPaintAlgorithm(TPaintAlgorithm v) noexcept { fPaintAlgorithm = v; }
  void SetPadding(int32_t v) noexcept { fPadding = v; }
  void SetLayerDependentPadding(int32_t v) noexcept { fLayerDependentPadding = v; }
  void SetCaptionPadding(int32_t v) noexcept { fCaptionPadding = v; }
  void SetImages(Ref<TTreemapImageList> v) { fImages = std::move(v); }
  void SetImageRest(Ref<TTreemapImageList> v) { fImageRest = std::move(v); }
  TLegendContent& GetLegendContent() noexcept { return fLegendContent; }
  void SetLegendContent(const TLegendContent& v) { fLegendContent = v; }
  void SetCushionHeight(int32_t v) noexcept { fCushionHeight = v; }
  void SetCushionScale(int32_t v) noexcept {
    fCushionScale = v;
    fRidgeScale.clear();
  }
  void SetBorder(int32_t v) noexcept { fBorder = v; }
  void SetBevelWidth(int32_t v) noexcept { fBevelWidth = v; }
  void SetMinimumSize(int64_t v) noexcept { fMinimumSize = v; }
  void SetMinimumEdgeSize(int64_t v) noexcept { fMinimumEdgeSize = v; }
  void SetTextMode(TTextMode v) noexcept { fTextMode = v; }
  void SetPhongShading(Ref<TPhongProperties> v) { fPhongShading = std::move(v); }
  void SetCaptionRest(std::string v) { fCaptionRest = std::move(v); }
  // Printing: bitmaps are not clipped to the visible window and icons shrink to 0.8.
  void SetPrinterCanvas(bool v) noexcept { fPrinterCanvas = v; }

  void SetOnGetChildData(TTreemapGetChildDataEvent e) { fOnGetChildData = std::move(e); }
  void SetOnGetChildCount(TTreemapGetChildCountEvent e) { fOnGetChildCount = std::move(e); }
  void SetOnGetImageIndex(TTreemapGetImageIndexEvent e) { fOnGetImageIndex = std::move(e); }
  void SetOnAfterDrawItem(TTreemapOnAfterDrawItemEvent e) { fOnAfterDrawItem = std::move(e); }
  void SetOnGetCurrentLogicalTime(TTreemapOnGetCurrentLogicalTime e) { fOnGetCurrentLogicalTime = std::move(e); }
  void SetOnCheckHighlight(TTreemapCheckHighlightEvent e) { fOnCheckHighlight = std::move(e); }

  // The size tests of layout, painting and hints.
  static TRect ShrinkRect(const TRect& pRect, int32_t d) noexcept;
  bool HasMinimumEdgeSize(const TRect& pRect);
  bool IsLargeEnough(const TRect& pRect);
  // True when the job must stop (cancelled, or outdated by logical time).
  bool IsOutdated();

protected:
  // Called just before the legend is drawn.
  virtual void PrepareLegend() {}

private:
  void WaitWhilePaused();
  void PrepareBitmaps();
  int32_t PPI();
  int32_t Scaled(double pValue96) { return RoundInt(pValue96 * PPI() / 96.0); }
  void ReserveHeader(TRect& pRect);
  bool IsColumnLayout(float W, float H) const noexcept;
  void GetChildData(TTreemapElementID pParentID, int32_t pIndex, TTreemapElementID pPrevious, TTreemapItem& pData);
  int32_t GetChildCount(TTreemapElementID pParentID);
  void LoadChildren(TTreemapElementID pParentID, int32_t pColorIndex, int32_t pCount, TSortArray& pChildren);
  void SortDescending(TSortArray& pChildren);
  // Rates the strip pStart..pEnd by its last element, whose trial size it sets.
  float CalculateRow(TSortArray& pChildren, int32_t pStart, int32_t pEnd, bool pColumn, float W, float H);
  // Gives every element of an accepted strip the size its rating computed for it.
  void SizeStrip(TSortArray& pChildren, int32_t pStart, int32_t pEnd, bool pColumn, float W, float H);
  void PaintTreemap(const TRect& R);
  void LayoutNode(TSortArrayElement& N, TRect R, int32_t L, const TCushionSurface& S);

  // Painting.
  TRect VisibleWindow() const noexcept;
  static TRect ChildRect(const TSortArrayElement& e) noexcept;
  void DrawChildren(int32_t L, const TCushionSurface& S, TSortArray& pChildren);
  void DrawCell(TRect R, const TTreemapItem& pItem, int32_t pLayer, bool pBackgroundOnly, bool pSkipSizeTest);
  void AddRidges(TCushionSurface& s, const TRect& R, int32_t L);
  void DrawCushion(const TRect& R, TCushionSurface s, int32_t L, const TTreemapItem& pItem, bool pSkipSizeTest);
  void RenderCushion(const TRect& R, const TCushionSurface& s, int32_t L, bool pBackgroundOnly,
                     const TTreemapItem& pItem, bool pSkipSizeTest);
  void ShadeCushion(const TRect& R, const TCushionSurface& s, TColor pColor);
  void SmoothRect(const TRect& R);
  void FillPaddingPattern(const TRect& R, TColor A, TColor B);
  void DrawCaptionAndImage(const TRect& R, const TTreemapItem& pItem, bool pWithImages);
  void DrawCaptionText(const TRect& T, const std::string& pText, TColor pColor);
  void DrawFilesRest(const TRect& R, int64_t pTotal, TColor pColor);
  void DrawRaisedEdge(const TRect& R);
  void DrawLegend(const TRect& G);
  int32_t TextHeight();
  void FireAfterDrawItem(const TRect& R, const TTreemapItem& pItem);

  // Hints.
  void FindHintElement(const TSortArrayElement& N, TRect R, int32_t L, TPoint P, THintData& H);
  bool IsHighlighted(const TSortArrayElement& e);

  int64_t fLogicalTime = 0;
  std::unique_ptr<QFont> fFont;
  TTreemapFlags fFlags = DefaultTreemapFlags;
  TPoint fScrollOffset;
  TRect fZoomRect, fClientRect, fLegendRect;
  std::unique_ptr<QImage> fClientBitmap, fLegendBitmap;
  std::shared_ptr<TSortArrayElement> fCachedElementsRoot;
  bool fCacheInitialized = false;
  int32_t fCanvasPPI = 0;
  int32_t fPPIQueries = 0;
  int32_t fDeepestLayer = 0;
  TTreemapColorList fColors;
  TColor fLegendBackgroundColor = TTreemapColors::White;
  TPaintAlgorithm fPaintAlgorithm = TPaintAlgorithm::paBevelStyle;
  int32_t fPadding = 3, fLayerDependentPadding = 6, fCaptionPadding = 0;
  Ref<TTreemapImageList> fImages, fImageRest;
  TLegendContent fLegendContent;
  int32_t fCushionHeight = 50, fCushionScale = 95;
  int32_t fBorder = 1, fBevelWidth = 1;
  int64_t fMinimumSize = 1, fMinimumEdgeSize = 0;
  TTextMode fTextMode = TTextMode::tmShowPossible;
  Ref<TPhongProperties> fPhongShading;
  std::string fCaptionRest;
  bool fPrinterCanvas = false;
  TTreemapGetChildDataEvent fOnGetChildData;
  TTreemapGetChildCountEvent fOnGetChildCount;
  TTreemapGetImageIndexEvent fOnGetImageIndex;
  TTreemapOnAfterDrawItemEvent fOnAfterDrawItem;
  TTreemapOnGetCurrentLogicalTime fOnGetCurrentLogicalTime;
  TTreemapCheckHighlightEvent fOnCheckHighlight;

  int32_t fTotalPadding = 0;
  // CushionScale / 100 to the power of the layer.
  std::vector<double> fRidgeScale;
  // Holds the children of the tree being laid out.
  TTreemapArena* fArena = nullptr;
  // The canvas being painted (client or legend), with its painter and scratch state.
  std::unique_ptr<TTreemapCanvas> fCanvas;
  std::unique_ptr<TCushionShading::TLighting> fLighting;
};

} // namespace kiv
