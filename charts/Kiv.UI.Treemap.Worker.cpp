/*
 * Runs a treemap job: it lays a tree out as nested rectangles and paints it on the way, or
 * searches a laid-out tree for the element at a point. DoWork sets up bitmaps, lighting and
 * canvas, PaintTreemap obtains the root, and LayoutNode loads, sorts, sizes and draws the children
 * of a node before descending into them. The tree stays in fCachedElementsRoot, the form
 * CalculateHint searches. Long steps ask IsOutdated and unwind when the job is cancelled, leaving
 * a partial picture. Text can be measured only while fCanvas is set.
 */
#include "charts/Kiv.UI.Treemap.Worker.h"

#include "charts/Kiv.UI.Treemap.Canvas.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <thread>

namespace kiv {

TTreemapWorkItem::TTreemapWorkItem(Ref<ICancellationIndicator> pCancellationToken)
    : TBasicWorkItem(std::move(pCancellationToken)) {}

// The canvas points into a bitmap the job owns, so it is dropped first. Destroying a paused job
// blocks until it is resumed or cancelled.
TTreemapWorkItem::~TTreemapWorkItem() {
  fCanvas.reset();
  WaitWhilePaused();
}

void TTreemapWorkItem::AfterConstruction() noexcept {
  // SetFont and the canvas dereference this font, so neither may be used before AfterConstruction
  // has run.
  fFont = std::make_unique<QFont>();
  fCacheInitialized = false;
  TBasicWorkItem::AfterConstruction();
}

void TTreemapWorkItem::SetFont(const QFont& pFont) { *fFont = pFont; }

TSortArrayElement TTreemapWorkItem::GetCachedElementsRoot() {
  return fCachedElementsRoot ? *fCachedElementsRoot : TSortArrayElement{};
}

void TTreemapWorkItem::SetCachedElementsRoot(const TSortArrayElement& pValue) {
  fCachedElementsRoot = std::make_shared<TSortArrayElement>(pValue);
  // Marks the root item as known, so PaintTreemap does not ask the data event for it.
  fCacheInitialized = true;
}

// Leaves the job without the bitmap, so a later run would create a new one.
std::unique_ptr<QImage> TTreemapWorkItem::TakeClientBitmap() { return std::move(fClientBitmap); }
std::unique_ptr<QImage> TTreemapWorkItem::TakeLegendBitmap() { return std::move(fLegendBitmap); }
void TTreemapWorkItem::SetClientBitmap(std::unique_ptr<QImage> pImage) { fClientBitmap = std::move(pImage); }

// Zero means the resolution is not known yet. A query without a usable bitmap ends at once but
// still counts, and after ten queries the bitmap is no longer asked; PPI then falls back to 96.
int32_t TTreemapWorkItem::GetCanvasPPI() {
  while (fCanvasPPI == 0 && fPPIQueries < 10) {
    ++fPPIQueries;
    if (fClientBitmap && !fClientBitmap->isNull()) fCanvasPPI = fClientBitmap->logicalDpiY();
    else break;
  }
  return fCanvasPPI;
}

int32_t TTreemapWorkItem::PPI() {
  int32_t p = GetCanvasPPI();
  return p > 0 ? p : 96;
}

// ---- Job control ----

void TTreemapWorkItem::WaitWhilePaused() {
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Reports whether the job should stop, and blocks while it is paused. An export ignores the
// logical times and ends only by cancellation.
bool TTreemapWorkItem::IsOutdated() {
  WaitWhilePaused();
  // A cancelled token (the control was disposed) ends every job, exports too.
  if (IsCancellationRequested()) Terminate();
  if (GetStatus() == TTaskStatus::Canceled || fFlags.Contains(TTreemapFlag::tmfExporting)) {
    WaitWhilePaused();
    return GetStatus() == TTaskStatus::Canceled;
  }
  int64_t latest = 0, current = 0;
  if (fOnGetCurrentLogicalTime) fOnGetCurrentLogicalTime(this, latest, current);
  // A current time beyond the job's own always ends it; a later latest time does so only with the
  // flag. A job of time 5 with current 5 and latest 7 goes on unless the flag is set.
  if (current > fLogicalTime) Terminate();
  if (fFlags.Contains(TTreemapFlag::tmfTerminateOutdatedWorker) && latest > fLogicalTime) Terminate();
  // The handler may have taken a while, so a pause that began meanwhile is honoured before the
  // status is read.
  WaitWhilePaused();
  return GetStatus() == TTaskStatus::Canceled;
}

namespace {

// A canvas at 96 PPI, the canvas a control paints on; its pixels are not set yet.
std::unique_ptr<QImage> NewCanvasImage(int32_t w, int32_t h) {
  // Negative sizes count as 0. An image of size 0 is null, and a canvas on it draws nothing.
  auto image = std::make_unique<QImage>(std::max(0, w), std::max(0, h), QImage::Format_RGB32);
  if (!image->isNull()) {
    // 3780 dots per metre times 0.0254 is about 96 per inch.
    image->setDotsPerMeterX(3780);
    image->setDotsPerMeterY(3780);
  }
  return image;
}

} // namespace

void TTreemapWorkItem::PrepareBitmaps() {
  // Filled white in bands: the first touch of a picture's memory is slow, and an outdated job
  // should not wait for it.
  auto whiten = [this](QImage& pImage) {
    for (int32_t y = 0; y < pImage.height(); ++y) {
      if (y % 64 == 63 && IsOutdated()) return;
      std::fill_n(reinterpret_cast<uint32_t*>(pImage.scanLine(y)), pImage.width(), 0xFFFFFFFFu);
    }
  };
  // A bitmap set beforehand is kept with its contents and painted over.
  if (!fClientBitmap) {
    fClientBitmap = NewCanvasImage(fClientRect.Width(), fClientRect.Height());
    whiten(*fClientBitmap);
  }
  if (!fLegendBitmap) {
    fLegendBitmap = NewCanvasImage(fLegendRect.Width(), fLegendRect.Height());
    whiten(*fLegendBitmap);
  }
}

void TTreemapWorkItem::DoWork() {
  try {
    if (IsOutdated()) return;
    PrepareBitmaps();
    // Built once per job, because the Phong loop reads it for each pixel. Default properties stand
    // in when none were set.
    fLighting = std::make_unique<TCushionShading::TLighting>(
        TCushionShading::TLighting::From(fPhongShading ? *fPhongShading : *Make<TPhongProperties>()));
    fCanvas = std::make_unique<TTreemapCanvas>(fClientBitmap.get(), fScrollOffset, *fFont);
    PaintTreemap(fZoomRect);
    // Ends the painter on the client bitmap before the legend gets a canvas of its own.
    fCanvas.reset();
    if (fFlags.Contains(TTreemapFlag::tmfLegend) && !IsOutdated()) {
      PrepareLegend();
      fCanvas = std::make_unique<TTreemapCanvas>(fLegendBitmap.get(), TPoint{}, *fFont);
      DrawLegend(TRect{0, 0, fLegendRect.Width(), fLegendRect.Height()});
      fCanvas.reset();
    }
  } catch (...) {
    // No painter may stay active on a bitmap after a failure. The job counts as cancelled, and the
    // caller still gets the exception.
    fCanvas.reset();
    SetStatus(TTaskStatus::Canceled);
    throw;
  }
}

// ---- Data events ----

void TTreemapWorkItem::GetChildData(TTreemapElementID pParentID, int32_t pIndex, TTreemapElementID pPrevious,
                                    TTreemapItem& pData) {
  // Without a data source there is no tree to lay out, so the job ends itself.
  if (!fOnGetChildData) {
    Terminate();
    return;
  }
  WaitWhilePaused();
  // A cancelled job does not call the handler, and the item keeps its prepared values.
  if (GetStatus() != TTaskStatus::Canceled) fOnGetChildData(this, pParentID, pIndex, pPrevious, this, pData);
}

int32_t TTreemapWorkItem::GetChildCount(TTreemapElementID pParentID) {
  int32_t count = 0;
  if (!fOnGetChildCount) {
    Terminate();
    return 0;
  }
  WaitWhilePaused();
  if (GetStatus() != TTaskStatus::Canceled) fOnGetChildCount(this, pParentID, this, count);
  // A negative count would become a huge size when LoadChildren reserves memory.
  return std::max(count, 0);
}

void TTreemapWorkItem::LoadChildren(TTreemapElementID pParentID, int32_t pColorIndex, int32_t pCount,
                                    TSortArray& pChildren) {
  // The new array draws its memory from the arena of the current tree, so fArena must be set
  // first.
  pChildren = TSortArray(TTreemapAllocator<TSortArrayElement>(fArena));
  // Reserved, not constructed: fresh memory is touched child by child, between the checks.
  pChildren.reserve(static_cast<size_t>(pCount));
  TTreemapElementID previous = NoTreemapElement;
  TColor color = pCount > 0 ? fColors[pColorIndex] : 0;
  for (int32_t i = 0; i < pCount; ++i) {
    // May leave the list short; LayoutNode asks again before it uses the children.
    if (IsOutdated()) return;
    TSortArrayElement& e = pChildren.emplace_back();
    e.Data.Initialize();
    // Set before the event, so the handler can replace the layer's colour.
    e.Data.Color = color;
    GetChildData(pParentID, i, previous, e.Data);
    // Remembers the order of asking, which sorting would lose; FindHintElement reports it as the
    // index.
    e.TreemapItemIndex = i;
    previous = e.Data.ID;
  }
  if (pCount >= 2 && !IsOutdated()) SortDescending(pChildren);
}

// Sorts an index instead of the elements, in place without a buffer as large as the children;
// elements that compare equal keep the order they were asked in.
namespace {

// Thrown from the comparison, because std::sort has no other way to stop early.
struct TSortAbandoned {};

} // namespace

void TTreemapWorkItem::SortDescending(TSortArray& c) {
  std::vector<uint32_t> order(c.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorting a folder of a hundred thousand files takes a while; an outdated job leaves it.
  uint32_t comparisons = 0;
  try {
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      // The mask lets the costly check run once in 16384 comparisons.
      if ((++comparisons & 0x3FFF) == 0 && IsOutdated()) throw TSortAbandoned{};
      const int32_t r = c[a].Compare(c[b]);
      // The index breaks ties, since std::sort alone does not keep equal elements in order.
      return r != 0 ? r > 0 : a < b;
    });
  } catch (const TSortAbandoned&) {
    // Only the index was being sorted, so the elements are still complete and in their old order.
    return;
  }
  // Position k receives the element at order[k]; follow each cycle once.
  for (uint32_t k = 0; k < order.size(); ++k) {
    if (order[k] == k) continue;
    // For the order 2, 0, 1 the first element is held, element 2 moves to position 0, element 1 to
    // position 2, and the held one goes to position 1.
    TSortArrayElement held = std::move(c[k]);
    uint32_t j = k;
    for (;;) {
      const uint32_t from = order[j];
      // Marks the position as done, so the outer loop does not follow this cycle again.
      order[j] = j;
      if (from == k) {
        c[j] = std::move(held);
        break;
      }
      c[j] = std::move(c[from]);
      j = from;
    }
  }
}

// ---- Size tests ----

TRect TTreemapWorkItem::ShrinkRect(const TRect& pRect, int32_t d) noexcept {
  TRect r{pRect.Left + d, pRect.Top + d, pRect.Right - d, pRect.Bottom - d};
  // A rectangle too small to shrink collapses to its middle instead of turning inside out: 10 to
  // 14 shrunk by 3 would be 13 to 11 and becomes 12 to 12.
  if (r.Right < r.Left) r.Left = r.Right = RoundInt((pRect.Left + pRect.Right) / 2.0);
  if (r.Bottom < r.Top) r.Top = r.Bottom = RoundInt((pRect.Top + pRect.Bottom) / 2.0);
  return r;
}

bool TTreemapWorkItem::HasMinimumEdgeSize(const TRect& pRect) {
  // The limit is given for 96 PPI; 4 becomes 6 at 144 PPI.
  int32_t edge = RoundInt(PPI() / 96.0 * static_cast<int32_t>(fMinimumEdgeSize));
  return pRect.Width() >= edge && pRect.Height() >= edge;
}

// Weighs the area, converted to 96 PPI, by the root of the side ratio, so narrow cells fail
// sooner. At 96 PPI a cell of 100 by 25 has ratio 0.25 and factor 0.5, and counts as 1250 instead
// of 2500.
bool TTreemapWorkItem::IsLargeEnough(const TRect& pRect) {
  if (!HasMinimumEdgeSize(pRect)) return false;
  double w = pRect.Width(), h = pRect.Height();
  double r = (w == 0 || h == 0) ? 0.0 : std::min(w / h, h / w);
  double f = std::sqrt(r);
  double ppi = PPI();
  double w96 = RoundInt(96.0 / ppi * w), h96 = RoundInt(96.0 / ppi * h);
  return f * (w96 * h96) >= static_cast<double>(fMinimumSize);
}

// Shrinks the rectangle by fTotalPadding, which the caller must set first, and takes the caption
// band off the top. Top can pass Bottom in a low cell, so a size test has to follow.
void TTreemapWorkItem::ReserveHeader(TRect& pRect) {
  pRect = ShrinkRect(pRect, std::max(0, Scaled(fTotalPadding)));
  int32_t band = 0;
  if (fImages && fFlags.Contains(TTreemapFlag::tmfShowNonLeafCaptions))
    band = std::max(fImages->Height() + Scaled(2), TextHeight());
  pRect.Top += band + fCaptionPadding;
}

// ---- Layout ----

bool TTreemapWorkItem::IsColumnLayout(float W, float H) const noexcept {
  // A column strip stacks its elements downwards over the full remaining height. Normally it is
  // chosen when the space is at least as wide as high; with the flag, when it is higher than wide.
  return fFlags.Contains(TTreemapFlag::tmfKeepOrientation) ? H > W : W >= H;
}

namespace {

float AspectRatio(float w, float h) noexcept {
  // An empty side rates as 0, below the 1 of a square, so LayoutNode never closes a strip because
  // of it.
  if (w == 0 || h == 0) return 0;
  return std::max(w / h, h / w);
}

} // namespace

namespace {

struct TStripShape {
  float A = 0, Width = 0, Height = 0;
};

// Index -1 stands for the sum before the first element, so the first strip needs no special case.
float Cumulative(const TSortArray& c, int32_t i) noexcept { return i < 0 ? 0.0f : c[static_cast<size_t>(i)].TotalSizeToIndex; }

// False when the strip has no area to share.
bool ShapeStrip(const TSortArray& c, int32_t pStart, int32_t pEnd, bool pColumn, float W, float H, TStripShape& s) {
  if (W <= 0 || H <= 0) return false;
  // The difference of two running sums gives the strip's share without adding up its elements.
  s.A = Cumulative(c, pEnd) - Cumulative(c, pStart - 1);
  if (s.A == 0) return false;
  // The sums hold hundredths of a pixel area: A = 120 over a height of 100 gives a width of 120.
  s.Width = pColumn ? s.A / H * 100 : W;
  s.Height = pColumn ? H : s.A / W * 100;
  return true;
}

void ElementSize(const TSortArray& c, int32_t j, const TStripShape& s, bool pColumn, float W, float H, float& w,
                 float& h) noexcept {
  float share = (Cumulative(c, j) - Cumulative(c, j - 1)) / s.A;
  if (pColumn) {
    w = s.Width;
    h = H * share;
  } else {
    h = s.Height;
    w = W * share;
  }
}

} // namespace

// Only the last element is rated, so only its trial size is computed here; the others get theirs
// from SizeStrip once the strip is final, which keeps a strip of n elements at O(n) and not O(n²).
float TTreemapWorkItem::CalculateRow(TSortArray& c, int32_t pStart, int32_t pEnd, bool pColumn, float W, float H) {
  TStripShape s;
  // A strip without area rates as 0 and is therefore accepted.
  if (!ShapeStrip(c, pStart, pEnd, pColumn, W, H, s)) return 0;
  TSortArrayElement& last = c[static_cast<size_t>(pEnd)];
  ElementSize(c, pEnd, s, pColumn, W, H, last.TempWidth, last.TempHeight);
  return AspectRatio(last.TempWidth, last.TempHeight);
}

// Gives the elements of a finished strip their final sizes, replacing the trial sizes left by
// CalculateRow.
void TTreemapWorkItem::SizeStrip(TSortArray& c, int32_t pStart, int32_t pEnd, bool pColumn, float W, float H) {
  TStripShape s;
  const bool sized = ShapeStrip(c, pStart, pEnd, pColumn, W, H, s);
  for (int32_t j = pStart; j <= pEnd; ++j) {
    TSortArrayElement& e = c[static_cast<size_t>(j)];
    if (sized) ElementSize(c, j, s, pColumn, W, H, e.TempWidth, e.TempHeight);
    else e.TempWidth = e.TempHeight = 0;
    e.Width = e.TempWidth;
    e.Height = e.TempHeight;
  }
}

// Rounds the edges and not the size, so neighbours meet without a gap: if one ends at 10.4 and the
// next starts there, both use 10.
TRect TTreemapWorkItem::ChildRect(const TSortArrayElement& e) noexcept {
  return TRect{RoundInt(e.X), RoundInt(e.Y), RoundInt(e.X + e.Width), RoundInt(e.Y + e.Height)};
}

namespace {

// A laid-out tree with the memory of its children.
struct TElementTree {
  // Declared before Root so that it is destroyed after it, since the children's memory lies in it.
  TTreemapArena Arena;
  TSortArrayElement Root;
};

} // namespace

void TTreemapWorkItem::PaintTreemap(const TRect& R) {
  // Every job lays out a tree of its own; a given tree only lends its root item.
  auto tree = std::make_shared<TElementTree>();
  if (fCachedElementsRoot) {
    tree->Root.TreemapItemIndex = fCachedElementsRoot->TreemapItemIndex;
    tree->Root.Data = fCachedElementsRoot->Data;
  }
  fArena = &tree->Arena;
  // This pointer shows the root but owns the whole tree, so the arena lives as long as anyone
  // holds the root.
  fCachedElementsRoot = std::shared_ptr<TSortArrayElement>(tree, &tree->Root);
  TSortArrayElement& root = *fCachedElementsRoot;
  if (!fCacheInitialized) {
    root.Data.Initialize();
    root.Data.Color = fColors[0];
    root.Children.clear();
    // Index -1 asks for the root item itself.
    GetChildData(0, -1, -1, root.Data);
    fCacheInitialized = true;
  }
  fDeepestLayer = 0;
  TCushionSurface surface;
  if (IsCushionAlgorithm(fPaintAlgorithm)) {
    // The root keeps its ridges in the surface its children start from.
    AddRidges(surface, R, 0);
    RenderCushion(R, surface, 0, false, root.Data, false);
  } else {
    DrawCell(R, root.Data, 0, false, false);
  }
  TRect R2 = R;
  // The root's padding includes the layer-dependent part; LayoutNode resets the total to fPadding
  // for deeper nodes.
  fTotalPadding = fPadding + fLayerDependentPadding;
  if (fFlags.Contains(TTreemapFlag::tmfParents)) {
    if (fFlags.Contains(TTreemapFlag::tmfShowRoot)) ReserveHeader(R2);
    else R2 = ShrinkRect(R2, std::max(0, Scaled(fLayerDependentPadding)));
  }
  LayoutNode(root, R2, 1, surface);
}

// Lays out one node as a squarified treemap. Children fill strips, a strip closes when another
// element would make its shape worse, and the next strip goes into the space that is left.
void TTreemapWorkItem::LayoutNode(TSortArrayElement& N, TRect R, int32_t L, const TCushionSurface& S) {
  if (IsOutdated()) return;
  if (!IsCushionAlgorithm(fPaintAlgorithm)) DrawCell(R, N.Data, L, true, false);
  if (!IsLargeEnough(R)) return;
  const TRect R0 = R;
  // DrawChildren moves the cells back by this pixel.
  if (fPaintAlgorithm == TPaintAlgorithm::paBevelStyle) {
    ++R.Left;
    ++R.Top;
  }
  float W = static_cast<float>(R.Width()), H = static_cast<float>(R.Height());

  int32_t count = GetChildCount(N.Data.ID);
  N.Children.clear();
  // The root uses colour 0, so the children of layer 1 start at colour 1.
  LoadChildren(N.Data.ID, std::max(L - 1, 0) + 1, count, N.Children);
  if (IsOutdated()) return;
  TSortArray& c = N.Children;
  const int32_t n = static_cast<int32_t>(c.size());

  // A node without a value still shows its children, each with the same area.
  const bool equalAreas = N.Data.Value == 0 && n > 0;
  if (equalAreas)
    for (TSortArrayElement& e : c) e.Data.Value = 1;

  bool column = IsColumnLayout(W, H);
  int64_t T = 0;
  for (const TSortArrayElement& e : c) T += e.Data.Value;
  // Also covers a node without children and avoids dividing by zero below.
  if (T == 0) return;

  const double scale = static_cast<double>(static_cast<int32_t>(R.Width() * R.Height())) / static_cast<double>(T) / 100;
  float running = 0;
  for (TSortArrayElement& e : c) {
    running = running + static_cast<float>(scale * static_cast<double>(e.Data.Value));
    e.TotalSizeToIndex = running;
  }

  // Reads column by reference, so a strip must be placed before column is set for the next one.
  auto place = [&](int32_t pFrom, int32_t pTo, float sumX, float sumY) {
    float x = static_cast<float>(R.Left), y = static_cast<float>(R.Top);
    for (int32_t j = pFrom; j <= pTo; ++j) {
      TSortArrayElement& e = c[static_cast<size_t>(j)];
      e.X = sumX + x;
      e.Y = sumY + y;
      if (column) y += e.Height;
      else x += e.Width;
    }
  };

  // The strip rowStart..i-1 has been accepted; its elements are sized when it closes.
  int32_t i = 0, rowStart = 0;
  float previous = FLT_MAX, sumX = 0, sumY = 0;
  bool leftEarly = false;
  while (i < n) {
    float ratio = CalculateRow(c, rowStart, i, column, W, H);
    // For 200 by 100 and values 60 and 40, the first element alone is 120 by 100, ratio 1.2. With
    // the second, that one would be 200 by 40, ratio 5, so the strip closes, and the second fills
    // the remaining 80 by 100.
    if (ratio > previous) {
      SizeStrip(c, rowStart, i - 1, column, W, H);
      place(rowStart, i - 1, sumX, sumY);
      if (column) sumX += c[static_cast<size_t>(rowStart)].Width;
      else sumY += c[static_cast<size_t>(rowStart)].Height;
      W = static_cast<float>(R.Width()) - sumX;
      H = static_cast<float>(R.Height()) - sumY;
      column = IsColumnLayout(W, H);
      rowStart = i;
      // The next round tries i and i + 1 together, which is always accepted.
      previous = FLT_MAX;
    } else {
      previous = ratio;
    }
    if (rowStart > 0) {
      const TSortArrayElement& last = c[static_cast<size_t>(rowStart - 1)];
      // Children are sorted from large to small, so once the last placed one is too small, the
      // rest are dropped.
      if (!IsLargeEnough(TRect{0, 0, RoundInt(last.Width), RoundInt(last.Height)})) {
        for (int32_t j = rowStart; j <= i; ++j) c[static_cast<size_t>(j)].Width = c[static_cast<size_t>(j)].Height = 0;
        leftEarly = true;
        break;
      }
    }
    ++i;
  }
  // Left early, nothing is placed: the stop comes right after a strip was closed.
  if (!leftEarly && i > rowStart) {
    SizeStrip(c, rowStart, i - 1, column, W, H);
    place(rowStart, i - 1, sumX, sumY);
    TSortArrayElement& last = c[static_cast<size_t>(i - 1)];
    // The last element reaches to the node's edge and so takes up the rounding errors of the
    // floating-point sums.
    last.Width = static_cast<float>(R0.Right) - last.X;
    last.Height = static_cast<float>(R0.Bottom) - last.Y;
  }

  // The children are drawn before the descent, because their own contents are painted on top of
  // them.
  DrawChildren(L, S, c);

  for (int32_t k = 0; k < n; ++k) {
    TSortArrayElement& child = c[static_cast<size_t>(k)];
    TRect rect = ChildRect(child);
    fTotalPadding = fPadding;
    if (fFlags.Contains(TTreemapFlag::tmfParents)) ReserveHeader(rect);
    // Leaves the loop instead of skipping, as later children are not expected to be larger.
    if (!IsLargeEnough(rect)) break;
    if (rect.IsEmpty() || child.Data.Value <= 0 || !child.Data.HasChildren) continue;
    // Back at 0, the child shares its area equally among its own children too.
    if (equalAreas) child.Data.Value = 0;
    if (IsCushionAlgorithm(fPaintAlgorithm)) RenderCushion(rect, S, L, true, child.Data, false);
    // The surface passed down is the one this node received, not the child's own.
    LayoutNode(child, rect, L + 1, S);
  }
}

// ---- Hints ----

bool TTreemapWorkItem::IsHighlighted(const TSortArrayElement& e) {
  bool result = false;
  if (fOnCheckHighlight) fOnCheckHighlight(e, result);
  return result;
}

void TTreemapWorkItem::CalculateHint(const TSortArrayElement& pCachedElements, const TRect& pSearchRect,
                                     TPoint pPoint, THintData& pHintData) {
  CalculateHint(std::make_shared<const TSortArrayElement>(pCachedElements), pSearchRect, pPoint, pHintData);
}

void TTreemapWorkItem::CalculateHint(std::shared_ptr<const TSortArrayElement> pCachedElements,
                                     const TRect& pSearchRect, TPoint pPoint, THintData& pHintData) {
  try {
    // The search measures text and reads the PPI but paints nothing, so a one-pixel canvas does.
    if (!fClientBitmap) {
      fClientBitmap = NewCanvasImage(1, 1);
      fClientBitmap->fill(Qt::white);
    }
    // The constness is dropped only to fit the member; FindHintElement takes the tree as const.
    // Holding the pointer keeps the tree alive during the search.
    fCachedElementsRoot = std::const_pointer_cast<TSortArrayElement>(std::move(pCachedElements));
    fCacheInitialized = true;
    if (!fCachedElementsRoot) return;
    fCanvas = std::make_unique<TTreemapCanvas>(fClientBitmap.get(), fScrollOffset, *fFont);
    FindHintElement(*fCachedElementsRoot, pSearchRect, 0, pPoint, pHintData);
    fCanvas.reset();
  } catch (...) {
    fCanvas.reset();
    SetStatus(TTaskStatus::Canceled);
    throw;
  }
}

namespace {

void AppendPath(std::string& pPath, const std::string& pCaption) {
  // The first caption gets a separator too, while a caption that ends in one is not given a
  // second: a and b become \\a\\b.
  if (pPath.empty() || pPath.back() != '\\') pPath += '\\';
  pPath += pCaption;
}

} // namespace

// Follows the point down the tree with the rectangles that painting used. Each level overwrites
// the hint with its deeper find, so the innermost element remains. Shifts and paddings must match
// DrawChildren and LayoutNode, or the hint would name the wrong cell.
void TTreemapWorkItem::FindHintElement(const TSortArrayElement& N, TRect R, int32_t L, TPoint P, THintData& H) {
  if (IsOutdated() || !IsLargeEnough(R)) return;
  const bool bevel = fPaintAlgorithm == TPaintAlgorithm::paBevelStyle;
  if (bevel) {
    ++R.Left;
    ++R.Top;
  }
  const bool equalAreas = N.Data.Value == 0 && !N.Children.empty();
  auto valueOf = [equalAreas](const TSortArrayElement& e) { return equalAreas ? int64_t{1} : e.Data.Value; };
  auto rectOf = [bevel](const TSortArrayElement& e) {
    TRect r = ChildRect(e);
    if (bevel) {
      --r.Left;
      --r.Top;
    }
    return r;
  };
  const TRect visible = VisibleWindow();
  const bool showLeafs = fFlags.Contains(TTreemapFlag::tmfShowLeafs);

  const TSortArrayElement* found = nullptr;
  TRect foundInner;
  size_t appendedAt = std::string::npos;
  for (const TSortArrayElement& child : N.Children) {
    TRect rc = rectOf(child);
    if (!rc.IntersectsWith(visible)) continue;
    TRect inner = rc;
    // The content area that DrawCell tests, so a cell too small to be drawn is not named.
    if (fPaintAlgorithm == TPaintAlgorithm::paBevelStyle) inner = ShrinkRect(rc, 3 * fBorder);
    else if (fPaintAlgorithm == TPaintAlgorithm::paStandard) inner = ShrinkRect(rc, 2 * fBevelWidth + fBorder);
    const bool contains = rc.Contains(P);
    if (!contains && !IsHighlighted(child)) continue;
    size_t before = H.HintPath.size();
    bool appended = false;
    if (showLeafs || child.Data.HasChildren) {
      AppendPath(H.HintPath, child.Data.Caption);
      appended = true;
    }
    if (showLeafs) H.HierarchyRects.push_back(rc);
    // The child under the point ends the search. A highlighted container elsewhere that is large
    // enough only adds its path and lets the loop go on.
    if (contains || !(child.Data.HasChildren && IsLargeEnough(rc))) {
      found = &child;
      foundInner = inner;
      appendedAt = appended ? before : std::string::npos;
      break;
    }
  }
  if (!found) return;

  H.Layer = L + 1;
  if (IsLargeEnough(foundInner) && (showLeafs || found->Data.HasChildren)) {
    H.TreemapItem.Caption = found->Data.Caption;
    H.TreemapItem.Value = valueOf(*found);
    H.TreemapItem.ID = found->Data.ID;
    H.TreemapItem.Color = found->Data.Color;
    H.ParentID = N.Data.ID;
    H.Index = found->TreemapItemIndex;
  } else {
    // The child is too small or a hidden file, so its path entry is taken back and the hint names
    // the node itself with index -1.
    if (appendedAt != std::string::npos) H.HintPath.resize(appendedAt);
    H.TreemapItem.Caption = N.Data.Caption;
    H.TreemapItem.ID = N.Data.ID;
    H.TreemapItem.Color = N.Data.Color;
    H.TreemapItem.Value = IsCushionAlgorithm(fPaintAlgorithm) ? 0 : N.Data.Value;
    H.ParentID = N.Data.ID;
    H.Index = -1;
  }

  // A second pass descends, with the header taken off as in LayoutNode, so a point in a caption
  // band or padding stays with the container.
  for (const TSortArrayElement& child : N.Children) {
    TRect rc = rectOf(child);
    fTotalPadding = fPadding;
    if (fFlags.Contains(TTreemapFlag::tmfParents)) ReserveHeader(rc);
    if (!IsLargeEnough(rc)) break;
    if (valueOf(child) > 0 && child.Data.HasChildren && (rc.Contains(P) || IsHighlighted(child)))
      FindHintElement(child, rc, L + 1, P, H);
  }
}

} // namespace kiv
