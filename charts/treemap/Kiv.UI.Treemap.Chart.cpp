/*
 * Draws a treemap in a Qt widget from bitmaps that work items render off screen, either on a
 * worker pool or in place. A property change marks the cached picture invalid; the next paint
 * event starts a job stamped with a rising logical time, and its completion swaps in bitmaps,
 * rectangles, scroll offset and cell tree together if no newer job got there first. Hit testing,
 * hints, hot tracking and drag and drop all search that cell tree, so they answer for the picture
 * last delivered. Drag images and file export run jobs of their own directly and leave the
 * displayed bitmaps alone.
 */
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"
#include "charts/treemap/Kiv.UI.Treemap.Gif.h"
#include "charts/Kiv.UI.Treemap.Worker.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace kiv {

// Percentage points added or removed per zoom step, so one step up from 100 gives 110.
int32_t gZoomStep = 10;

namespace {

// Passes width and height instead of corners, because QRect counts its right and bottom edge as
// inside the rectangle.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

QColor ChartToQColor(TColor c) { return QColor(TTreemapColors::Red(c), TTreemapColors::Green(c), TTreemapColors::Blue(c)); }

// Rectangles that do not overlap would give crossed edges, for example Left 20 and Right 10; these
// become a default rectangle, so callers need to test IsEmpty and nothing else.
TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (r.IsEmpty()) return TRect{};
  return r;
}

// Lower case, without a trailing path delimiter.
std::string ExtensionOf(std::string pPath) {
  while (!pPath.empty() && pPath.back() == '/') pPath.pop_back();
  const size_t slash = pPath.rfind('/');
  const size_t dot = pPath.rfind('.');
  // A dot before the last slash belongs to a directory: in "/a.b/c" the dot is at 2 and the slash
  // at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = pPath.substr(dot);
  // The parameter is unsigned char because tolower is undefined for negative values, which plain
  // char can yield for bytes above 127.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// A steady clock keeps the hint delay right when the wall clock is changed.
uint64_t SteadyMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace

// Read by running jobs from worker threads, so they outlive the control.
struct TTreemapLogicalTimes {
  // Number of the newest job started by StartRendering. While it differs from Current, a newer
  // picture is still expected; the starting values 1 and 0 differ as well, so the first rendering
  // does not switch to the wait cursor.
  std::atomic<int64_t> Latest{1};
  // Number of the newest job whose result was adopted; WorkItemDone moves it forward, never back.
  std::atomic<int64_t> Current{0};
};

struct TCustomTreemapChart::TPrivate {
  std::shared_ptr<TTreemapLogicalTimes> Times = std::make_shared<TTreemapLogicalTimes>();
  // Shared by all jobs created until RequestNewToken replaces it; cancelling it makes WorkItemDone
  // drop their results.
  Ref<ICancellationToken> Token;
  std::unique_ptr<QImage> DoubleBuffer, LegendBitmap;
  // The scroll bars and the hint timer are children of the widget, so Qt deletes them; the bitmaps
  // above are owned here.
  QScrollBar* HorzBar = nullptr;
  QScrollBar* VertBar = nullptr;
  // Scroll distance for Ctrl with an arrow key, a fifth of the visible page, set by
  // UpdateScrollBars.
  int32_t HorzLargeChange = 0, VertLargeChange = 0;
  // True while the wait cursor is on. It keeps a second job from saving the wait cursor as the one
  // to restore.
  bool SavedCursorSet = false;
  QCursor SavedCursor;
  // Hint cache.
  bool HintPositionValid = false;
  TPoint LastHintPosition;
  // Text seen by the previous HintToShow call, whatever its position; HintText below is the text
  // computed for LastHintPosition.
  std::string LastHintText;
  std::string HintText;
  // TickCount value at which the hint text last changed; the one second delay counts from here.
  uint64_t LastHintChange = 0;
  QTimer* HintTimer = nullptr;
  // Mouse and drag state.
  TPoint LastMouseMove{-1, -1};
  TPoint LastMouseDown;
  // Innermost rectangle outlined last, in map coordinates before the scroll offset is taken off. A
  // negative Top means that none is remembered.
  TRect LastHotTrackRect{-1, -1, -1, -1};
  // Borrowed from the drag enter event, not owned; cleared when the drag leaves or drops.
  const QMimeData* DragData = nullptr;
  bool AnchorSet = false;
  TPoint Anchor;
  // Size for which resizeEvent last renewed the layout.
  QSize HandledSize;
};

TCustomTreemapChart::TCustomTreemapChart(QWidget* pParent) : QWidget(pParent), d(std::make_unique<TPrivate>()) {
  if (!TQtMainThreadBinding::IsInstalled() && IsMainThread()) TQtMainThreadBinding::Install();
  // The hint code reads the time through this member instead of calling the clock itself.
  TickCount = SteadyMilliseconds;
  d->Token = TCancellationToken::Construct();
  fPhongShading = Make<TPhongProperties>();
  fPhongShading->SetOnChange([this](TPhongProperties*) { Invalidate(); });
  fWorkItemClass = [](Ref<ICancellationIndicator> pToken) { return Make<TTreemapWorkItem>(std::move(pToken)); };
  fColors2D = TTreemapColorList(TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default));
  fColors3D = TTreemapColorList(TTreemapColorSchemeHelper::GetCushionColors(TTreemapColorScheme::Default));
  const QColor base = palette().color(QPalette::Base);
  fLegendBackgroundColor = TTreemapColors::RGB(base.red(), base.green(), base.blue());

  setFocusPolicy(Qt::StrongFocus);
  // Without tracking Qt reports moves only while a button is down, and hints and hot tracking need
  // the others too.
  setMouseTracking(true);
  setAcceptDrops(true);
  // Qt no longer erases the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  d->HorzBar = new QScrollBar(Qt::Horizontal, this);
  d->VertBar = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {d->HorzBar, d->VertBar}) {
    bar->setObjectName(bar == d->HorzBar ? "HorzScrollBar" : "VertScrollBar");
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setValue(0);
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this](int) { ScrollBarMoved(); });
  }
  d->HintTimer = new QTimer(this);
  d->HintTimer->setSingleShot(true);
  // Asks again for the resting mouse position once the delay is over, since no further move event
  // may come to trigger the hint.
  connect(d->HintTimer, &QTimer::timeout, this, [this] {
    if (underMouse()) ShowHintAt(d->LastMouseMove);
  });
}

// Cancels the shared token, so a job still running can see that its result is no longer wanted.
TCustomTreemapChart::~TCustomTreemapChart() { Dispose(); }

// ---- Properties ----

void TCustomTreemapChart::Invalidate() { SetCacheInvalid(true); }

// Setting the flag also schedules a repaint, and that repaint starts the job. Qt merges pending
// updates, so several property changes in a row normally cost one rendering. Clearing the flag
// schedules nothing.
void TCustomTreemapChart::SetCacheInvalid(bool v) {
  if (v) {
    fFlags.Include(TTreemapFlag::tmfCacheInvalid);
    update();
  } else {
    fFlags.Exclude(TTreemapFlag::tmfCacheInvalid);
  }
}

void TCustomTreemapChart::SetFlag(TTreemapFlag pFlag, bool pValue, bool pInvalidates) {
  if (SetTreemapFlag(fFlags, pFlag, pValue) && pInvalidates) Invalidate();
}

// Replaces the whole set, including the state bits the event handlers keep there, such as
// tmfSpacePressed or tmfIsPainting.
void TCustomTreemapChart::SetFlags(TTreemapFlags v) {
  fFlags = v;
  Invalidate();
}

void TCustomTreemapChart::SetPadding(int32_t v) {
  fPadding = v;
  Invalidate();
}
void TCustomTreemapChart::SetCaptionPadding(int32_t v) {
  fCaptionPadding = v;
  Invalidate();
}
void TCustomTreemapChart::SetLayerDependentPadding(int32_t v) {
  fLayerDependentPadding = v;
  Invalidate();
}
void TCustomTreemapChart::SetBevelWidth(int32_t v) {
  // A bevel has to be narrower than the padding at the time of the call, and a wider one is
  // ignored, not clamped: with padding 4, 3 is taken and 4 leaves the old value.
  if (v < fPadding) fBevelWidth = v;
  Invalidate();
}
void TCustomTreemapChart::SetBorder(int32_t v) {
  fBorder = v;
  Invalidate();
}
void TCustomTreemapChart::SetImages(Ref<TTreemapImageList> v) {
  fImages = std::move(v);
  Invalidate();
}
void TCustomTreemapChart::SetImageRest(Ref<TTreemapImageList> v) {
  fImageRest = std::move(v);
  Invalidate();
}
void TCustomTreemapChart::SetCaptionRest(const std::string& v) {
  if (v == fCaptionRest) return;
  fCaptionRest = v;
  Invalidate();
}
void TCustomTreemapChart::SetMinimumSize(int64_t v) {
  fMinimumSize = std::max<int64_t>(v, 0);
  Invalidate();
}
void TCustomTreemapChart::SetMinimumEdgeSize(int64_t v) {
  fMinimumEdgeSize = v;
  Invalidate();
}
void TCustomTreemapChart::SetPaintAlgorithm(TPaintAlgorithm v) {
  fPaintAlgorithm = v;
  // Choosing any algorithm also turns parents on; a caller who wants them off has to clear the
  // flag afterwards.
  fFlags.Include(TTreemapFlag::tmfParents);
  Invalidate();
}
void TCustomTreemapChart::SetCushionHeight(int32_t v) {
  fCushionHeight = std::clamp(v, 0, 100);
  Invalidate();
}
void TCustomTreemapChart::SetCushionScale(int32_t v) {
  fCushionScale = std::clamp(v, 0, 100);
  Invalidate();
}
void TCustomTreemapChart::SetTextMode(TTextMode v) {
  fTextMode = v;
  Invalidate();
}
void TCustomTreemapChart::SetLegendContent(const TLegendContent& v) {
  fLegendContent = v;
  Invalidate();
}
void TCustomTreemapChart::SetWorkItemClass(TTreemapWorkItemClass v) {
  // An empty factory is ignored, because CreateNewWorkItem calls the stored one without testing
  // it.
  if (v) fWorkItemClass = std::move(v);
}

int64_t TCustomTreemapChart::LatestLogicalTime() const noexcept { return d->Times->Latest.load(); }
int64_t TCustomTreemapChart::CurrentLogicalTime() const noexcept { return d->Times->Current.load(); }
const QImage* TCustomTreemapChart::DoubleBuffer() const noexcept { return d->DoubleBuffer.get(); }
const QImage* TCustomTreemapChart::LegendBitmap() const noexcept { return d->LegendBitmap.get(); }
TPoint TCustomTreemapChart::LastMousePosition() const noexcept { return d->LastMouseMove; }
QScrollBar* TCustomTreemapChart::HorzScrollBar() const noexcept { return d->HorzBar; }
QScrollBar* TCustomTreemapChart::VertScrollBar() const noexcept { return d->VertBar; }

// ---- Colours ----

TTreemapColorList& TCustomTreemapChart::ActiveColors() noexcept {
  // The cushion algorithms have a colour list of their own. Jobs, hot tracking and the array
  // colour accessors go through here, so an edit changes the list of the current algorithm and
  // leaves the other as it was.
  return IsCushionAlgorithm(fPaintAlgorithm) ? fColors3D : fColors2D;
}

void TCustomTreemapChart::SetColors2D(const TTreemapColorList& v) {
  fColors2D = v;
  Invalidate();
}
void TCustomTreemapChart::SetColors3D(const TTreemapColorList& v) {
  fColors3D = v;
  Invalidate();
}

void TCustomTreemapChart::SetColorScheme(TTreemapColorScheme pScheme) {
  fColors2D = TTreemapColorList(TTreemapColorSchemeHelper::GetColors(pScheme));
  fColors3D = TTreemapColorList(TTreemapColorSchemeHelper::GetCushionColors(pScheme));
  Invalidate();
}

bool TCustomTreemapChart::IsSchemeActive(TTreemapColorScheme pScheme) {
  // Both lists must match, so changing a single colour in either one makes the scheme inactive.
  return fColors2D.Items() == TTreemapColorSchemeHelper::GetColors(pScheme) &&
         fColors3D.Items() == TTreemapColorSchemeHelper::GetCushionColors(pScheme);
}

void TCustomTreemapChart::ResetColors() { SetColorScheme(TTreemapColorScheme::Default); }

TColor TCustomTreemapChart::GetArrayColor(int32_t pLayer) { return ActiveColors()[pLayer]; }

void TCustomTreemapChart::SetArrayColor(int32_t pLayer, TColor pColor) {
  // Held by reference, so the assignment below replaces the active list itself.
  TTreemapColorList& list = ActiveColors();
  (void)list[pLayer]; // raises for an empty list
  std::vector<TColor> items = list.Items();
  // The layer wraps around the list: with 5 colours, layers 7 and -7 both address entry 2.
  // Widening before abs keeps the smallest 32-bit value from overflowing.
  items[static_cast<size_t>(std::abs(static_cast<int64_t>(pLayer)) % list.Count())] = pColor;
  list = TTreemapColorList(std::move(items));
  Invalidate();
}

// ---- Geometry ----

int32_t TCustomTreemapChart::Scale(int32_t pValue) {
  // The resolution reported by the last adopted job wins over the widget's own, which keeps hit
  // testing in step with the drawn picture. At 192 dpi a value of 5 becomes 10.
  int32_t dpi = fDPI > 0 ? fDPI : TControlHelper::GetCurrentPPI(this);
  return RoundInt(dpi / 96.0 * pValue);
}

int32_t TCustomTreemapChart::TextHeight() { return QFontMetrics(font()).height(); }

void TCustomTreemapChart::CalculateRects(TRect& pZoomRect, TRect& pClientRect, TRect& pLegendRect, int32_t pWidth,
                                         int32_t pHeight, bool pWithScrollBars) {
  // Zero or a negative size stands for the widget's current size.
  const int32_t w = pWidth > 0 ? pWidth : width();
  const int32_t h = pHeight > 0 ? pHeight : height();
  pZoomRect = pClientRect = TRect{0, 0, w, h};
  pLegendRect = TRect{};
  if (fZoomFactor != 100) {
    // The zoom rectangle is the whole enlarged map, the client rectangle the part that is visible:
    // 800 by 600 at 150 percent gives a map of 1200 by 900.
    pZoomRect.Bottom = RoundInt(h * fZoomFactor / 100.0);
    pZoomRect.Right = RoundInt(w * fZoomFactor / 100.0);
    if (pWithScrollBars) {
      // Asks isHidden and not isVisible, because a bar that was shown inside a window not yet on
      // screen must already take its space.
      if (!d->VertBar->isHidden()) {
        const int32_t bw = d->VertBar->sizeHint().width() + 2;
        pClientRect.Right = std::max(0, pClientRect.Right - bw);
        // Both rectangles shrink by the same amount, so their difference, the scroll range, stays.
        // With a bar 16 wide, 18 go: 1182 minus 782 is still 400.
        pZoomRect.Right = std::max(0, pZoomRect.Right - bw);
      }
      if (!d->HorzBar->isHidden()) {
        const int32_t bh = d->HorzBar->sizeHint().height() + 2;
        pClientRect.Bottom = std::max(0, pClientRect.Bottom - bh);
        pZoomRect.Bottom = std::max(0, pZoomRect.Bottom - bh);
      }
    }
  }
  if (Legend()) {
    // One text line plus four scaled gaps of 5; a text height of 16 at 96 dpi gives a strip of 36.
    const int32_t l = TextHeight() + 4 * Scale(5);
    // The strip sits at the lower end of the client area, above the horizontal scroll bar, and is
    // then taken off both other rectangles.
    pLegendRect = TRect{0, std::max(0, pClientRect.Bottom - l), pClientRect.Right, pClientRect.Bottom};
    pClientRect.Bottom = std::max(0, pClientRect.Bottom - l);
    pZoomRect.Bottom = std::max(0, pZoomRect.Bottom - l);
  }
}

void TCustomTreemapChart::UpdateRects() {
  CalculateRects(fZoomRect, fClientRectWithoutLegend, fClientRectLegend, 0, 0);
}

TRect TCustomTreemapChart::AdjustParentRect(const TRect& pRect) {
  // Gives the room left for children inside a parent. Negative padding counts as zero.
  const int32_t p = std::max(0, Scale(fPadding + fLayerDependentPadding));
  TRect r{pRect.Left + p, pRect.Top + p, pRect.Right - p, pRect.Bottom - p};
  // If the padding exceeds the rectangle, the edges cross and collapse to the middle: 0 to 10 with
  // padding 8 gives 8 and 2, so both become 5.
  if (r.Right < r.Left) r.Left = r.Right = RoundInt((pRect.Left + pRect.Right) / 2.0);
  if (r.Bottom < r.Top) r.Top = r.Bottom = RoundInt((pRect.Top + pRect.Bottom) / 2.0);
  int32_t band = 0;
  // Room for a caption line is reserved only with an image list and captions on parents; the
  // caption padding below is added in either case and is not scaled.
  if (fImages && ShowNonLeafCaptions()) band = std::max(Scale(fImages->Height()), TextHeight());
  r.Top += band + fCaptionPadding;
  return r;
}

// ---- Jobs ----

Ref<TTreemapWorkItem> TCustomTreemapChart::CreateNewWorkItem(bool pRecalculateRects) {
  // Copies the settings into the job, so that it can run on a worker thread while the control's
  // own fields change. A property that affects drawing or hit testing has to be handed over here
  // to take effect.
  Ref<TTreemapWorkItem> job = fWorkItemClass(Ref<ICancellationIndicator>(d->Token));
  // Becomes null when the widget is destroyed, so a job that finishes later finds nobody to report
  // to instead of a dead object.
  QPointer<TCustomTreemapChart> self(this);
  job->SetOnWorkDone([self](const Ref<IWorkItem>& w) {
    if (self) self->WorkItemDone(w);
  });
  // Captured as a shared pointer, so the job can still compare times after the control is gone.
  std::shared_ptr<TTreemapLogicalTimes> times = d->Times;
  // StartRendering raises Latest before it comes here, so a rendering job gets a number of its
  // own. Hint, drag and export jobs reuse the present one.
  job->SetLogicalTime(times->Latest.load());
  job->SetOnGetCurrentLogicalTime([times](void*, int64_t& pLatest, int64_t& pCurrent) {
    pLatest = times->Latest.load();
    pCurrent = times->Current.load();
  });
  job->SetFont(font());
  job->SetFlags(fFlags);
  job->SetPaintAlgorithm(fPaintAlgorithm);
  job->SetPadding(fPadding);
  job->SetCaptionPadding(fCaptionPadding);
  job->SetLayerDependentPadding(fLayerDependentPadding);
  job->SetImages(fImages);
  job->SetLegendBackgroundColor(fLegendBackgroundColor);
  job->SetBorder(fBorder);
  job->SetBevelWidth(fBevelWidth);
  job->SetCushionHeight(fCushionHeight);
  job->SetMinimumSize(fMinimumSize);
  job->SetTextMode(fTextMode);
  job->SetCushionScale(fCushionScale);
  job->SetMinimumEdgeSize(fMinimumEdgeSize);
  job->SetCaptionRest(fCaptionRest);
  job->SetImageRest(fImageRest);
  job->SetPhongShading(fPhongShading);
  // The job calls back with itself as the sender; the owner hears the control.
  void* sender = this;
  // The handler is copied into the job, so assigning another one later affects new jobs and not
  // this one. In concurrent mode it is called on a worker thread.
  if (OnGetChildData)
    job->SetOnGetChildData([e = OnGetChildData, sender](void*, TTreemapElementID pParent, int32_t pIndex,
                                                         TTreemapElementID pPrevious, ITreeMapWorkItem* pJob,
                                                         TTreemapItem& pData) {
      e(sender, pParent, pIndex, pPrevious, pJob, pData);
    });
  if (OnGetChildCount)
    job->SetOnGetChildCount([e = OnGetChildCount, sender](void*, TTreemapElementID pParent, ITreeMapWorkItem* pJob,
                                                           int32_t& pCount) { e(sender, pParent, pJob, pCount); });
  if (OnGetImageIndex)
    job->SetOnGetImageIndex([e = OnGetImageIndex, sender](void*, const TTreemapItem& pData, ITreeMapWorkItem* pJob,
                                                           int32_t& pIndex) { e(sender, pData, pJob, pIndex); });
  if (OnAfterDrawItem)
    job->SetOnAfterDrawItem([e = OnAfterDrawItem, sender](void*, QPainter& pCanvas, const TRect& pRect,
                                                           const TTreemapItem& pData, ITreeMapWorkItem* pJob) {
      e(sender, pCanvas, pRect, pData, pJob);
    });
  job->SetOnCheckHighlight(OnCheckHighlight);
  job->SetColors(ActiveColors());
  // The scroll position is fixed at creation; scrolling later needs a new job.
  job->SetScrollOffset(fZoomFactor == 100 ? TPoint{} : TPoint{d->HorzBar->value(), d->VertBar->value()});
  if (pRecalculateRects) {
    TRect zoom, client, legend;
    CalculateRects(zoom, client, legend, 0, 0);
    job->SetZoomRect(zoom);
    job->SetClientRect(client);
    job->SetLegendRect(legend);
  } else {
    // Without recalculation the job takes the size of the picture on screen, or an empty rectangle
    // before the first one. The hint, drag and export callers use this path, and the latter two
    // set their own rectangles afterwards.
    const TRect r = d->DoubleBuffer ? TRect{0, 0, d->DoubleBuffer->width(), d->DoubleBuffer->height()} : TRect{};
    job->SetClientRect(r);
    job->SetZoomRect(r);
    job->SetLegendRect(fClientRectLegend);
  }
  // Comes after all settings, so the handler can override them. It also fires for the short-lived
  // jobs made for hints, drag images and exports.
  if (OnNewWorkItem) OnNewWorkItem(this, job.Get());
  return job;
}

void TCustomTreemapChart::StartRendering(bool pRecalculateRects, bool pConcurrent) {
  // Cleared before the job starts, so an invalidation that arrives while the job runs survives and
  // leads to another job.
  if (pConcurrent) fFlags.Exclude(TTreemapFlag::tmfCacheInvalid);
  // The cursor is saved only when no rendering is pending; otherwise the wait cursor would be
  // stored as the normal one.
  if (d->Times->Latest.load() == d->Times->Current.load() && !d->SavedCursorSet) {
    d->SavedCursor = cursor();
    d->SavedCursorSet = true;
    setCursor(Qt::WaitCursor);
  }
  // Has to precede CreateNewWorkItem, which stamps the job with this number; older jobs can now
  // see that they are outdated.
  d->Times->Latest.fetch_add(1);
  Ref<TTreemapWorkItem> job = CreateNewWorkItem(pRecalculateRects);
  // Set after the job took its copy of the flags. The first job of a burst therefore runs without
  // it, and those started before that one finishes carry it.
  fFlags.Include(TTreemapFlag::tmfTerminateOutdatedWorker);
  if (pConcurrent) {
    TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(job), TPriority::Normal);
  } else {
    RunWorkItem(Ref<IWorkItem>(job));
    // A synchronous run clears the flag at the end, so an invalidation made by a handler during
    // the run does not start another job.
    fFlags.Exclude(TTreemapFlag::tmfCacheInvalid);
  }
}

// Takes over a finished job. It changes widget state, so it must run on the main thread.
void TCustomTreemapChart::WorkItemDone(const Ref<IWorkItem>& pWorkItem) {
  auto* job = dynamic_cast<TTreemapWorkItem*>(pWorkItem.Get());
  if (!job) return;
  // The job without the flag has finished, so the next one starts without it again.
  if (!job->GetFlags().Contains(TTreemapFlag::tmfTerminateOutdatedWorker))
    fFlags.Exclude(TTreemapFlag::tmfTerminateOutdatedWorker);
  if (job->GetStatus() == TTaskStatus::Canceled || d->Token->IsCancellationRequested()) return;
  const int64_t time = job->GetLogicalTime();
  int64_t c = d->Times->Current.load();
  // Raises Current to this job's number unless a newer job was faster. With Current at 5, job 7
  // moves it to 7, and job 6 arriving later is dropped. The exchange can fail spuriously and
  // reloads c when it fails, hence the loop.
  while (c < time && !d->Times->Current.compare_exchange_weak(c, time)) {
  }
  // After a successful exchange c still holds the old, smaller value, so this is true only for a
  // result that came too late.
  if (c >= time) {
    job->Cancel();
    return;
  }
  // The tree, resolution and scroll offset must change together with the bitmaps below, as
  // GetHintData combines them to find the cell under the mouse.
  fCachedElements = job->GetCachedElements();
  fDPI = job->GetCanvasPPI();
  fDeepestLayer = job->GetDeepestLayer();
  fScrollOffset = job->GetScrollOffset();
  // Runs while the job still holds its bitmaps; after the two Take calls below they belong to the
  // control.
  if (OnWorkItemDone) OnWorkItemDone(this, job);
  fZoomRect = job->GetZoomRect();
  fClientRectWithoutLegend = job->GetClientRect();
  fClientRectLegend = job->GetLegendRect();
  d->LegendBitmap = job->TakeLegendBitmap();
  d->DoubleBuffer = job->TakeClientBitmap();
  // Paints into the buffer once per job, so what the handler adds stays through later repaints.
  if (OnAfterDraw && d->DoubleBuffer && !d->DoubleBuffer->isNull()) {
    QPainter canvas(d->DoubleBuffer.get());
    OnAfterDraw(this, canvas);
  }
  // The saved cursor returns only when the newest job has arrived, not after an intermediate one.
  if (d->Times->Latest.load() == d->Times->Current.load() && d->SavedCursorSet) {
    setCursor(d->SavedCursor);
    d->SavedCursorSet = false;
  }
  update();
}

void TCustomTreemapChart::Dispose() {
  // The cancelled token stays in place, so jobs created afterwards are cancelled from the start;
  // RequestNewToken makes the control usable again.
  d->Token->Cancel();
  fCachedElements.reset();
}

void TCustomTreemapChart::RequestNewToken() {
  Dispose();
  d->Token = TCancellationToken::Construct();
}

// ---- Painting ----

void TCustomTreemapChart::paintEvent(QPaintEvent*) {
  // While this is set, HotTrack does nothing, so painting cannot request further repaints through
  // it.
  fFlags.Include(TTreemapFlag::tmfIsPainting);
  // In concurrent mode this returns at once and the previous picture is drawn below; the new one
  // follows through the update in WorkItemDone.
  if (CacheInvalid()) StartRendering(true, PaintConcurrent());
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (d->DoubleBuffer && !d->DoubleBuffer->isNull()) {
    const QPoint at(fClientRectWithoutLegend.Left, fClientRectWithoutLegend.Top);
    if (HotTrackRectangles() && fPaintAlgorithm != TPaintAlgorithm::paBevelStyle) {
      THintData hint = GetHintData(d->LastMouseMove);
      // Forgets the last outline, because otherwise PaintHotTrackRectangles would see an unchanged
      // cell and leave the fresh copy without one.
      d->LastHotTrackRect = TRect{-1, -1, -1, -1};
      // Outlines go onto a copy, so they vanish with the next repaint instead of piling up in the
      // cached picture.
      QImage buffer = d->DoubleBuffer->copy();
      {
        // The inner block ends this painter before the image is drawn.
        QPainter canvas(&buffer);
        PaintHotTrackRectangles(&canvas, hint);
      }
      painter.drawImage(at, buffer);
    } else {
      painter.drawImage(at, *d->DoubleBuffer);
    }
  }
  if (Legend() && d->LegendBitmap && !d->LegendBitmap->isNull())
    painter.drawImage(QPoint(fClientRectLegend.Left, fClientRectLegend.Top), *d->LegendBitmap);
  fFlags.Exclude(TTreemapFlag::tmfIsPainting);
}

// Serves two purposes. Without a canvas it just finds out whether the cell under the mouse has
// changed and, if so, asks for a repaint; with the canvas from paintEvent it draws one outline per
// layer, from the root inwards.
void TCustomTreemapChart::PaintHotTrackRectangles(QPainter* pCanvas, const THintData& pHint) {
  if (pHint.HierarchyRects.empty()) return;
  // Same innermost cell as last time, so a mouse moving inside one cell causes no repaints.
  if (d->LastHotTrackRect.Top >= 0 && d->LastHotTrackRect == pHint.HierarchyRects.back()) return;
  if (!pCanvas) {
    update();
    return;
  }
  pCanvas->setBrush(Qt::NoBrush);
  const TRect client{0, 0, fClientRectWithoutLegend.Width(), fClientRectWithoutLegend.Height()};
  for (size_t layer = 0; layer < pHint.HierarchyRects.size(); ++layer) {
    const TRect& r = pHint.HierarchyRects[layer];
    // Hierarchy rectangles lie in the zoomed map; subtracting the scroll offset moves them into
    // the visible bitmap.
    const TRect shifted{r.Left - fScrollOffset.X, r.Top - fScrollOffset.Y, r.Right - fScrollOffset.X,
                        r.Bottom - fScrollOffset.Y};
    TColor color = ActiveColors()[static_cast<int64_t>(layer)];
    if (fPaintAlgorithm == TPaintAlgorithm::paStandard) color = TTreemapColors::GetReducedColor(color, 0.3);
    const TRect visible = Intersect(shifted, client);
    if (visible.IsEmpty()) continue;
    QPen pen(ChartToQColor(color));
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    pCanvas->setPen(pen);
    // A 2-pixel pen centred on the inner edge of the rectangle's border pixels.
    pCanvas->drawRect(QRect(visible.Left + 1, visible.Top + 1, visible.Width() - 2, visible.Height() - 2));
    d->LastHotTrackRect = r;
  }
}

// ---- Hit testing and hints ----

THintData TCustomTreemapChart::GetHintData(TPoint pPoint) {
  THintData hint;
  hint.Initialize();
  // While the cache is invalid, tree and settings do not match. The initialized hint is returned,
  // so callers must cope with an empty hierarchy.
  if (CacheInvalid()) return hint;
  // When zoomed, the search covers the whole enlarged map and not just the visible part.
  TRect area = fZoomFactor == 100 ? fClientRectWithoutLegend : TRect{0, 0, fZoomRect.Right, fZoomRect.Bottom};
  if (!OnGetChildData)
    throw EInvalidOperation("The OnGetChildData property must be assigned to run the component correctly.");
  hint.TreemapItem.Color = ActiveColors()[0];
  // Fills in the root item as the answer to fall back on before the search. No job exists yet, so
  // handlers must accept a null job pointer.
  OnGetChildData(this, 0, -1, -1, nullptr, hint.TreemapItem);
  // Turns a widget position into a map position: with an offset of 200, a mouse at x 50 looks up x
  // 250.
  pPoint.X += fScrollOffset.X;
  pPoint.Y += fScrollOffset.Y;
  if (Parents()) area = AdjustParentRect(area);
  // The job is needed for its settings and its search, not for drawing, and is cancelled right
  // afterwards.
  Ref<TTreemapWorkItem> job = CreateNewWorkItem(false);
  if (fCachedElements) job->CalculateHint(fCachedElements, area, pPoint, hint);
  job->Cancel();
  // Inside the map but over no cell, the whole area becomes the hierarchy, so there is still
  // something to outline.
  if (area.Contains(pPoint) && hint.HierarchyRects.empty()) hint.HierarchyRects.push_back(area);
  return hint;
}

TTreemapElementID TCustomTreemapChart::GetIDByPosition(TPoint pPoint) {
  TTreemapElementID parent = 0;
  int32_t index = -1;
  return GetIDByPosition(pPoint, parent, index);
}

TTreemapElementID TCustomTreemapChart::GetIDByPosition(TPoint pPoint, TTreemapElementID& pParentID, int32_t& pIndex) {
  // Takes off the legend strip and the horizontal scroll bar: of 600 pixels, 36 for the legend and
  // 16 for the bar leave 548. Positions from there down hit nothing, and the two output parameters
  // keep the caller's values.
  int32_t usable = height();
  if (Legend()) usable -= fClientRectLegend.Height();
  if (fZoomFactor != 100 && !d->HorzBar->isHidden()) usable -= d->HorzBar->height();
  if (pPoint.Y >= usable) return NoTreemapElement;
  THintData hint = GetHintData(pPoint);
  pParentID = hint.ParentID;
  pIndex = hint.Index;
  return hint.TreemapItem.ID;
}

int32_t TCustomTreemapChart::GetLayerByPosition(TPoint pPoint) {
  // The legend and everything else below the map has no layer, reported as -1.
  if (pPoint.Y >= fClientRectWithoutLegend.Bottom) return -1;
  return GetHintData(pPoint).Layer;
}

std::string TCustomTreemapChart::GetHintText(const THintData& pHint) {
  const TTreemapItem& item = pHint.TreemapItem;
  if (item.ID == NoTreemapElement) return {};
  std::string text;
  // A simple hint handler takes precedence over the extended one; the built-in text is used when
  // neither is assigned.
  if (OnGetHint) OnGetHint(this, item.ID, text);
  else if (OnGetHintExt) OnGetHintExt(this, item.ID, pHint.ParentID, pHint.Index, text);
  else
    text = "Name: " + item.Caption + "\r\nPath: " + pHint.HintPath + "\r\nSize: " + std::to_string(item.Value);
  return text;
}

std::string TCustomTreemapChart::HintToShow(TPoint pPoint) {
  if (!ShowHintFlag()) {
    d->HintText.clear();
    return {};
  }
  std::string text;
  // The timer asks again for the same point, and the cached text saves a second search.
  if (d->HintPositionValid && d->LastHintPosition == pPoint) {
    text = d->HintText;
  } else {
    text = GetHintText(GetHintData(pPoint));
    d->HintText = text;
    d->LastHintPosition = pPoint;
    d->HintPositionValid = true;
  }
  const uint64_t now = TickCount();
  std::string shown;
  // A text is shown once it has stayed the same for a second: first seen at 0, it is withheld at
  // 600 and returned at 1000. Moving within one cell does not restart the wait as long as the text
  // is equal.
  if (text != d->LastHintText) d->LastHintChange = now;
  else if (now - d->LastHintChange >= 1000) shown = text;
  d->LastHintText = text;
  return shown;
}

void TCustomTreemapChart::ShowHintAt(TPoint pPoint) {
  std::string text;
  // GetHintData throws when no OnGetChildData handler is assigned; here that simply means no hint.
  try {
    text = HintToShow(pPoint);
  } catch (const EInvalidOperation&) {
    text.clear();
  }
  if (text.empty()) {
    QToolTip::hideText();
    setToolTip({});
    // A text exists but has to wait, so the timer is set for the remainder: after 300 milliseconds
    // another 700, and at least 1.
    if (ShowHintFlag() && !d->LastHintText.empty()) {
      const uint64_t waited = TickCount() - d->LastHintChange;
      d->HintTimer->start(static_cast<int>(waited >= 1000 ? 1 : 1000 - waited));
    }
    return;
  }
  QString shown = QString::fromStdString(text).replace("\r\n", "\n");
  setToolTip(shown);
  QToolTip::showText(mapToGlobal(QPoint(pPoint.X, pPoint.Y)), shown, this);
}

bool TCustomTreemapChart::event(QEvent* pEvent) {
  // Handled here, so Qt's own tooltip request goes through the same one second rule.
  if (pEvent->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(pEvent);
    ShowHintAt(TPoint{help->pos().x(), help->pos().y()});
    return true;
  }
  return QWidget::event(pEvent);
}

// ---- Zoom and scrolling ----

void TCustomTreemapChart::SetZoomFactor(int32_t v) {
  // Factors below 100 are refused, not clamped.
  if (v == fZoomFactor || v < 100) return;
  // The enlarged map must stay below 2147483647 pixels. A widget of 1920 by 1080 may go to 3000
  // percent (57600 by 32400) but not to 3300 (63360 by 35640). The product is formed in 64 bits,
  // so the test itself cannot overflow.
  const int64_t pixels = static_cast<int64_t>(RoundInt(width() * v / 100.0)) * RoundInt(height() * v / 100.0);
  if (pixels >= 2147483647) return;
  fZoomFactor = v;
  // Needs the new factor together with the old fZoomRect, and must precede the job, which reads
  // its offset from the scroll bars.
  UpdateScrollBars();
  if (OnZoom) OnZoom(this);
  Invalidate();
}

void TCustomTreemapChart::ZoomBy(int32_t pDelta, const TPoint* pAnchor) {
  // The anchor is the point that should stay still on screen. It holds for this one call and is
  // reset below, so a later resize does not use it.
  d->AnchorSet = pAnchor != nullptr;
  if (pAnchor) d->Anchor = *pAnchor;
  SetZoomFactor(fZoomFactor + pDelta);
  d->AnchorSet = false;
}

void TCustomTreemapChart::PlaceScrollBars() {
  const int32_t bh = d->HorzBar->sizeHint().height(), bw = d->VertBar->sizeHint().width();
  d->HorzBar->setGeometry(0, height() - bh, width(), bh);
  // Ends above the horizontal bar when that is shown, so the two do not overlap in the corner.
  d->VertBar->setGeometry(width() - bw, 0, bw, height() - (d->HorzBar->isHidden() ? 0 : bh));
}

void TCustomTreemapChart::UpdateScrollBars() {
  if (fZoomFactor == 100) {
    for (QScrollBar* bar : {d->HorzBar, d->VertBar}) {
      // Blocks valueChanged, which would invalidate through ScrollBarMoved; the callers invalidate
      // once themselves.
      const QSignalBlocker block(bar);
      bar->hide();
      bar->setValue(0);
    }
    return;
  }
  // Shown before UpdateRects, because CalculateRects takes off space only for bars that are not
  // hidden.
  d->HorzBar->show();
  d->VertBar->show();
  PlaceScrollBars();
  // The old extents have to be read before UpdateRects overwrites them; before the first layout
  // the widget size stands in.
  const int32_t oldWidth = fZoomRect.Width() > 0 ? fZoomRect.Width() : width();
  const int32_t oldHeight = fZoomRect.Height() > 0 ? fZoomRect.Height() : height();
  UpdateRects();
  TPoint anchor{fClientRectWithoutLegend.Left + fClientRectWithoutLegend.Width() / 2,
                fClientRectWithoutLegend.Top + fClientRectWithoutLegend.Height() / 2};
  // The fixed point is the one passed to ZoomBy, else the mouse position if it is over the widget,
  // else the centre computed above.
  if (d->AnchorSet) {
    anchor = d->Anchor;
  } else if (underMouse()) {
    const QPoint p = mapFromGlobal(QCursor::pos());
    anchor = TPoint{p.x(), p.y()};
  }
  auto adjust = [](QScrollBar* bar, int32_t pNewExtent, int32_t pPage, int32_t pOldExtent, int32_t pAnchor,
                   int32_t& pLargeChange) {
    const QSignalBlocker block(bar);
    // Read before the range changes, since lowering the maximum could already move the value.
    const int32_t old = bar->value();
    bar->setMinimum(0);
    bar->setMaximum(std::max(0, pNewExtent - pPage));
    bar->setPageStep(std::max(1, pPage));
    bar->setSingleStep(std::max(1, RoundInt(pPage / 20.0)));
    pLargeChange = RoundInt(pPage / 5.0);
    // Keeps the map point under the anchor in place. Growing from 800 to 1600 with anchor 400 and
    // position 0 gives 1600 * 400 / 800 - 400 = 400: the point moves to 800 and appears at 400
    // again.
    int32_t pos = RoundInt(static_cast<double>(pNewExtent) * (pAnchor + old) / pOldExtent - pAnchor);
    pos = std::clamp(pos, 0, std::max(0, pNewExtent - pPage));
    bar->setValue(pos);
  };
  adjust(d->HorzBar, fZoomRect.Width(), fClientRectWithoutLegend.Width(), oldWidth, anchor.X, d->HorzLargeChange);
  adjust(d->VertBar, fZoomRect.Height(), fClientRectWithoutLegend.Height(), oldHeight, anchor.Y, d->VertLargeChange);
}

// The scroll offset is part of the rendered bitmap, so moving a bar needs a new rendering.
void TCustomTreemapChart::ScrollBarMoved() { Invalidate(); }

void TCustomTreemapChart::ScrollBy(int32_t pDeltaX, int32_t pDeltaY) {
  auto move = [this](QScrollBar* bar, int32_t pDelta) {
    // At 100 percent both bars are hidden, which makes scrolling a no-op there.
    if (bar->isHidden() || pDelta == 0) return;
    const int32_t pos = std::clamp(bar->value() + pDelta, 0, bar->maximum());
    // Already at the end of the range, so no rendering is started.
    if (pos == bar->value()) return;
    const QSignalBlocker block(bar);
    bar->setValue(pos);
    Invalidate();
  };
  move(d->VertBar, pDeltaY);
  move(d->HorzBar, pDeltaX);
}

void TCustomTreemapChart::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // Qt repeats the resize of a hidden widget at every grab; only a new size renews the picture.
  if (size() == d->HandledSize) return;
  d->HandledSize = size();
  // UpdateScrollBars returns early at 100 percent without placing the bars, so it is done here
  // first.
  PlaceScrollBars();
  UpdateScrollBars();
  Invalidate();
}

void TCustomTreemapChart::wheelEvent(QWheelEvent* pEvent) {
  pEvent->accept();
  // With Alt held, Qt may report the wheel on the horizontal axis, so that one is used when the
  // vertical is zero.
  const int32_t delta = pEvent->angleDelta().y() != 0 ? pEvent->angleDelta().y() : pEvent->angleDelta().x();
  if (delta == 0) return;
  const int32_t sign = delta > 0 ? 1 : -1;
  const Qt::KeyboardModifiers m = pEvent->modifiers();
  if (m & Qt::ControlModifier) {
    const TPoint anchor{RoundInt(pEvent->position().x()), RoundInt(pEvent->position().y())};
    ZoomBy(sign * gZoomStep, &anchor);
  } else if ((m & Qt::ShiftModifier) && (m & Qt::AltModifier)) {
    ScrollBy(-sign * fClientRectWithoutLegend.Width(), 0);
  } else if (m & Qt::ShiftModifier) {
    ScrollBy(-delta, 0);
  } else if (m & Qt::AltModifier) {
    ScrollBy(0, -sign * fClientRectWithoutLegend.Height());
  } else {
    // A wheel turned away from the user is positive and moves towards the top, hence the minus. A
    // usual notch of 120 scrolls 120 pixels; with Alt it is a whole page.
    ScrollBy(0, -delta);
  }
}

void TCustomTreemapChart::keyPressEvent(QKeyEvent* pEvent) {
  // Drops the keypad bit, so the exact comparison for Ctrl+Alt+0 below also matches the key on the
  // number pad.
  const Qt::KeyboardModifiers m = pEvent->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = m & Qt::ControlModifier;
  const int key = pEvent->key();
  // Only remembered here; a left click while it is set starts hand scrolling in mousePressEvent.
  if (key == Qt::Key_Space) fFlags.Include(TTreemapFlag::tmfSpacePressed);
  // The equals key counts as well, since plus shares it on many keyboards. Both are consumed even
  // without Ctrl.
  if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
    if (ctrl) ZoomBy(gZoomStep, nullptr);
    pEvent->accept();
    return;
  }
  // At 100 percent there is nothing to scroll or shrink, so these keys go on to the base class.
  if (fZoomFactor > 100) {
    // Plain arrows move a twentieth of the page, Ctrl with an arrow a fifth.
    const int32_t small = ctrl ? 0 : 1;
    switch (key) {
      case Qt::Key_PageUp: ScrollBy(0, -fClientRectWithoutLegend.Height()); pEvent->accept(); return;
      case Qt::Key_PageDown: ScrollBy(0, fClientRectWithoutLegend.Height()); pEvent->accept(); return;
      // Adding the full maximum reaches the end from any position, because ScrollBy clamps.
      case Qt::Key_End: ScrollBy(d->HorzBar->maximum(), d->VertBar->maximum()); pEvent->accept(); return;
      case Qt::Key_Home: ScrollBy(-d->HorzBar->value(), -d->VertBar->value()); pEvent->accept(); return;
      case Qt::Key_Left:
        ScrollBy(-(small ? d->HorzBar->singleStep() : d->HorzLargeChange), 0);
        pEvent->accept();
        return;
      case Qt::Key_Right:
        ScrollBy(small ? d->HorzBar->singleStep() : d->HorzLargeChange, 0);
        pEvent->accept();
        return;
      case Qt::Key_Up:
        ScrollBy(0, -(small ? d->VertBar->singleStep() : d->VertLargeChange));
        pEvent->accept();
        return;
      case Qt::Key_Down:
        ScrollBy(0, small ? d->VertBar->singleStep() : d->VertLargeChange);
        pEvent->accept();
        return;
      case Qt::Key_Minus:
        if (ctrl) ZoomBy(-gZoomStep, nullptr);
        pEvent->accept();
        return;
      case Qt::Key_0:
        if (m == (Qt::ControlModifier | Qt::AltModifier)) {
          SetZoomFactor(100);
          pEvent->accept();
          return;
        }
        break;
      default: break;
    }
  }
  QWidget::keyPressEvent(pEvent);
}

void TCustomTreemapChart::keyReleaseEvent(QKeyEvent* pEvent) {
  QWidget::keyReleaseEvent(pEvent);
  // A held key sends repeated release events; ignoring those keeps hand scrolling alive. The real
  // release ends it even if the mouse button is still down.
  if (pEvent->key() == Qt::Key_Space && !pEvent->isAutoRepeat()) {
    fFlags.Exclude(TTreemapFlag::tmfSpacePressed);
    fFlags.Exclude(TTreemapFlag::tmfScrollOnMouseMove);
    SetScreenCursor(crDefault);
  }
}

// ---- Mouse ----

void TCustomTreemapChart::mousePressEvent(QMouseEvent* pEvent) {
  const TPoint p{RoundInt(pEvent->position().x()), RoundInt(pEvent->position().y())};
  if (OnMouseDown) OnMouseDown(this, pEvent->button(), pEvent->modifiers(), p.X, p.Y);
  if (fFlags.Contains(TTreemapFlag::tmfSpacePressed) && pEvent->button() == Qt::LeftButton && fZoomFactor > 100) {
    fFlags.Include(TTreemapFlag::tmfScrollOnMouseMove);
    SetScreenCursor(crHandPoint);
    update();
  } else {
    // Arms a drag, which mouseMoveEvent starts once the mouse has gone far enough from
    // LastMouseDown.
    SetTreemapFlag(fFlags, TTreemapFlag::tmfPerformDragOnMouseMove, OLEDragDrop());
  }
  d->LastMouseDown = p;
  setFocus(Qt::MouseFocusReason);
}

void TCustomTreemapChart::mouseMoveEvent(QMouseEvent* pEvent) {
  const TPoint p{RoundInt(pEvent->position().x()), RoundInt(pEvent->position().y())};
  if (p == d->LastMouseMove) return;
  // Over the legend there are no cells, so the position is just recorded.
  if (p.Y >= fClientRectWithoutLegend.Bottom && Legend()) {
    d->LastMouseMove = p;
    return;
  }
  const bool handScrolling = fFlags.Contains(TTreemapFlag::tmfScrollOnMouseMove);
  if (handScrolling) {
    // The map follows the hand: moving 10 pixels right scrolls by -10. This needs LastMouseMove to
    // hold the previous position, so it is updated further down.
    ScrollBy(d->LastMouseMove.X - p.X, d->LastMouseMove.Y - p.Y);
  } else if ((pEvent->buttons() & (Qt::LeftButton | Qt::RightButton)) &&
             fFlags.Contains(TTreemapFlag::tmfPerformDragOnMouseMove)) {
    // Small jitters during a click stay below the platform's drag distance. The drag then starts
    // from the point pressed, so it picks the cell clicked and not the one now under the mouse.
    const int threshold = std::abs(QApplication::startDragDistance());
    if (std::abs(p.X - d->LastMouseDown.X) > threshold || std::abs(p.Y - d->LastMouseDown.Y) > threshold)
      StartOLEDrag(d->LastMouseDown);
  }
  if (HotTrackRectangles()) HotTrack(p);
  d->LastMouseMove = p;
  if (!handScrolling) ShowHintAt(p);
  else SetScreenCursor(crHandPoint);
}

void TCustomTreemapChart::mouseReleaseEvent(QMouseEvent* pEvent) {
  QWidget::mouseReleaseEvent(pEvent);
  if (pEvent->button() == Qt::LeftButton && fFlags.Contains(TTreemapFlag::tmfScrollOnMouseMove)) {
    fFlags.Exclude(TTreemapFlag::tmfScrollOnMouseMove);
    SetScreenCursor(crDefault);
  }
}

void TCustomTreemapChart::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  // The handler gets no coordinates; it can read this position through LastMousePosition.
  d->LastMouseMove = TPoint{RoundInt(pEvent->position().x()), RoundInt(pEvent->position().y())};
  if (OnDblClick) OnDblClick(this);
}

void TCustomTreemapChart::contextMenuEvent(QContextMenuEvent* pEvent) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, TPoint{pEvent->pos().x(), pEvent->pos().y()}, handled);
  if (handled) pEvent->accept();
  else QWidget::contextMenuEvent(pEvent);
}

void TCustomTreemapChart::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  // A pending hint must not appear after the mouse has left.
  d->HintTimer->stop();
  update();
}

void TCustomTreemapChart::HotTrack(TPoint pPoint) {
  if (!HotTrackRectangles() || fPaintAlgorithm == TPaintAlgorithm::paBevelStyle) return;
  // Finding the cell may request a repaint, which must not happen from inside one.
  if (fFlags.Contains(TTreemapFlag::tmfIsPainting)) return;
  try {
    PaintHotTrackRectangles(nullptr, GetHintData(pPoint));
  } catch (const EInvalidOperation&) {
  }
}

// ---- Drag and drop ----

TPoint TCustomTreemapChart::DragImageSize(int32_t w, int32_t h) {
  // Limits the drag picture to 200 by 200 and keeps its proportions: 400 by 100 becomes 200 by 50,
  // while a cell smaller than 200 both ways keeps its size.
  if (w < 200 && h < 200) return TPoint{w, h};
  if (w == h) return TPoint{200, 200};
  if (w > h) return TPoint{200, RoundInt(200.0 * h / w)};
  return TPoint{RoundInt(200.0 * w / h), 200};
}

namespace {

const TSortArrayElement* FindCell(const TSortArrayElement& pNode, const TTreemapItem& pItem) {
  // The hint holds a copy of the item and no pointer into the tree, so the cell is found again by
  // value, ID and caption. The search goes depth first and returns the first match.
  if (pNode.Data.Value == pItem.Value && pNode.Data.ID == pItem.ID && pNode.Data.Caption == pItem.Caption) return &pNode;
  for (const TSortArrayElement& c : pNode.Children)
    if (const TSortArrayElement* f = FindCell(c, pItem)) return f;
  return nullptr;
}

} // namespace

QImage TCustomTreemapChart::CreateDragImage(TPoint pPoint) {
  if (!fClientRectWithoutLegend.Contains(pPoint)) return {};
  THintData hint = GetHintData(pPoint);
  if (hint.HierarchyRects.empty()) return {};
  const TRect& cell = hint.HierarchyRects.back();
  const TPoint size = DragImageSize(cell.Width(), cell.Height());
  if (size.X <= 0 || size.Y <= 0) return {};
  TRect drawing{0, 0, size.X, size.Y};
  if (Parents()) drawing = AdjustParentRect(drawing);
  // Needs an element with a positive ID and a delivered tree; otherwise the drag goes ahead
  // without a picture.
  if (hint.TreemapItem.ID < 1 || !fCachedElements) return {};
  const TSortArrayElement* element = FindCell(*fCachedElements, hint.TreemapItem);
  if (!element) return {};
  Ref<TTreemapWorkItem> job = CreateNewWorkItem(false);
  TTreemapFlags flags = job->GetFlags();
  // The copied flags are changed on the job alone, so the control keeps its legend.
  flags.Exclude(TTreemapFlag::tmfLegend);
  flags.Include(TTreemapFlag::tmfExporting);
  job->SetFlags(flags);
  auto image = std::make_unique<QImage>(size.X, size.Y, QImage::Format_RGB32);
  image->fill(Qt::white);
  job->SetClientBitmap(std::move(image));
  job->SetClientRect(drawing);
  job->SetZoomRect(drawing);
  // The cell is drawn from its own corner, so the scroll position of the map must not shift it.
  job->SetScrollOffset(TPoint{});
  // Makes the dragged cell the root, so just this cell and its children are drawn.
  job->SetCachedElementsRoot(*element);
  // Runs on the calling thread and not in the pool, because the drag needs the picture now.
  job->DoWork();
  std::unique_ptr<QImage> result = job->TakeClientBitmap();
  job->Cancel();
  return result ? *result : QImage();
}

void TCustomTreemapChart::StartOLEDrag(TPoint pPoint) {
  THintData hint = GetHintData(pPoint);
  std::unique_ptr<QMimeData> data;
  if (OnCreateDataObject) OnCreateDataObject(this, hint.TreemapItem.ID, hint.ParentID, hint.Index, data);
  // Cleared before the drag starts, so one press leads to one attempt, even when the handler
  // supplies no data.
  fFlags.Exclude(TTreemapFlag::tmfPerformDragOnMouseMove);
  if (!data) return;
  auto* drag = new QDrag(this);
  // QDrag takes ownership of the data, hence the release.
  drag->setMimeData(data.release());
  QImage image = CreateDragImage(pPoint);
  if (!image.isNull()) {
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(QPoint(image.width() / 8, image.height() / 10));
  }
  // Blocks until the drag ends, while events are still delivered.
  drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
}

void TCustomTreemapChart::dragEnterEvent(QDragEnterEvent* pEvent) {
  // Hints are off during a drag; dragLeaveEvent and dropEvent turn them on again.
  fFlags.Exclude(TTreemapFlag::tmfShowHint);
  d->DragData = pEvent->mimeData();
  pEvent->setDropAction(Qt::IgnoreAction);
  // Accepted whatever the data is, because Qt sends move events only after an accepted enter;
  // dragMoveEvent then decides for each position.
  pEvent->accept();
}

void TCustomTreemapChart::dragMoveEvent(QDragMoveEvent* pEvent) {
  fFlags.Exclude(TTreemapFlag::tmfShowHint);
  const TPoint p{RoundInt(pEvent->position().x()), RoundInt(pEvent->position().y())};
  if (p != d->LastMouseMove) {
    HotTrack(p);
    d->LastMouseMove = p;
  }
  bool accept = false;
  Qt::DropAction effect = pEvent->proposedAction();
  if (OnDragOver) {
    // GetIDByPosition and the handler may throw; the position then counts as refused and the
    // exception does not travel into Qt's event loop.
    try {
      TTreemapElementID parent = 0;
      int32_t index = -1;
      const TTreemapElementID id = GetIDByPosition(p, parent, index);
      OnDragOver(this, d->DragData ? d->DragData : pEvent->mimeData(), id, parent, index, pEvent->modifiers(), p,
                 effect, accept);
    } catch (const std::exception&) {
      accept = false;
    }
  }
  if (accept) {
    // The handler may have changed the proposed action by reference, so its choice is what the
    // drag source sees.
    pEvent->setDropAction(effect);
    pEvent->accept();
  } else {
    pEvent->ignore();
  }
}

void TCustomTreemapChart::dragLeaveEvent(QDragLeaveEvent*) {
  fFlags.Include(TTreemapFlag::tmfShowHint);
  d->DragData = nullptr;
  if (OnDragLeave) OnDragLeave(this);
}

void TCustomTreemapChart::dropEvent(QDropEvent* pEvent) {
  Qt::DropAction effect = pEvent->dropAction();
  if (OnDrop) {
    const TPoint p{RoundInt(pEvent->position().x()), RoundInt(pEvent->position().y())};
    TTreemapElementID parent = 0;
    int32_t index = -1;
    const TTreemapElementID id = GetIDByPosition(p, parent, index);
    OnDrop(this, pEvent->mimeData(), id, parent, index, pEvent->modifiers(), p, effect);
    // A handler refuses the drop by setting the effect to IgnoreAction.
    if (effect != Qt::IgnoreAction) {
      pEvent->setDropAction(effect);
      pEvent->accept();
    } else {
      pEvent->ignore();
    }
  } else {
    pEvent->ignore();
  }
  // Qt sends no leave event after a drop, so the cleanup of dragLeaveEvent is repeated here,
  // including the OnDragLeave notification.
  fFlags.Include(TTreemapFlag::tmfShowHint);
  d->DragData = nullptr;
  if (OnDragLeave) OnDragLeave(this);
}

// ---- Output ----

QImage TCustomTreemapChart::ClipboardBitmap() {
  const int32_t w = fClientRectWithoutLegend.Width();
  const int32_t h = fClientRectWithoutLegend.Height() + (Legend() ? fClientRectLegend.Height() : 0);
  QImage image(std::max(0, w), std::max(0, h), QImage::Format_RGB32);
  // An empty size yields a null image, which cannot be painted on.
  if (image.isNull()) return image;
  image.fill(Qt::white);
  QPainter painter(&image);
  if (Legend() && d->LegendBitmap) painter.drawImage(QPoint(fClientRectLegend.Left, fClientRectLegend.Top), *d->LegendBitmap);
  if (d->DoubleBuffer) painter.drawImage(QPoint(fClientRectWithoutLegend.Left, fClientRectWithoutLegend.Top), *d->DoubleBuffer);
  return image;
}

void TCustomTreemapChart::CopyToClipboardBitmap() { QGuiApplication::clipboard()->setImage(ClipboardBitmap()); }

void TCustomTreemapChart::SaveToFile(const std::string& pPath, int32_t pExportWidth, int32_t pExportHeight) {
  Ref<TTreemapWorkItem> job;
  // Widget state may be read only on the main thread, so the job is set up there; the drawing
  // below runs on the calling thread, which may be a worker.
  TMainThreadQueue::Synchronize([&] {
    job = CreateNewWorkItem(false);
    TTreemapFlags flags = job->GetFlags();
    flags.Include(TTreemapFlag::tmfExporting);
    job->SetFlags(flags);
    // A negative size asks for the size on screen. If both sizes match the screen, the export
    // shows the current zoom and scroll position.
    const bool screenWidth = pExportWidth < 0 || pExportWidth == fClientRectWithoutLegend.Width();
    const bool screenHeight =
        pExportHeight < 0 || pExportHeight == fClientRectWithoutLegend.Height() + fClientRectLegend.Height();
    if (screenWidth && screenHeight) {
      // No job has delivered a layout yet, so it is computed now.
      if (fClientRectWithoutLegend.IsEmpty()) UpdateRects();
      job->SetClientRect(fClientRectWithoutLegend);
      job->SetZoomRect(fZoomRect);
      job->SetLegendRect(fClientRectLegend);
    } else {
      // A requested size shows the whole map: no zoom, no scroll bars.
      TRect zoom, client, legend;
      const int32_t zoomFactor = fZoomFactor;
      // CalculateRects reads the zoom from the field, so it is set to 100 for this call and put
      // back right after. No repaint can come between, as all this happens within one call on the
      // main thread.
      fZoomFactor = 100;
      CalculateRects(zoom, client, legend, pExportWidth < 0 ? width() : pExportWidth,
                     pExportHeight < 0 ? height() : pExportHeight, false);
      fZoomFactor = zoomFactor;
      job->SetClientRect(client);
      // At 100 percent the map and its visible part are the same rectangle.
      job->SetZoomRect(client);
      job->SetLegendRect(legend);
      job->SetScrollOffset(TPoint{});
    }
  });
  const TRect client = job->GetClientRect(), legend = job->GetLegendRect();
  QImage image(std::max(0, client.Width()), std::max(0, client.Height() + legend.Height()), QImage::Format_RGB32);
  try {
    job->DoWork();
  } catch (...) {
    // The job is cancelled on both ways out; the exception goes on to the caller.
    job->Cancel();
    throw;
  }
  job->Cancel();
  if (!image.isNull()) {
    image.fill(Qt::white);
    QPainter painter(&image);
    if (QImage* b = job->GetClientBitmap()) painter.drawImage(QPoint(0, 0), *b, ToQRect(TRect{0, 0, client.Width(), client.Height()}));
    if (job->GetFlags().Contains(TTreemapFlag::tmfLegend))
      if (QImage* b = job->GetLegendBitmap()) painter.drawImage(QPoint(legend.Left, legend.Top), *b);
  }
  std::string path = pPath;
  bool doSave = true;
  // The handler may change the path or call off the saving, and is called on the main thread
  // wherever the export runs. The extension is therefore taken from the path it leaves behind.
  if (OnBeforeSave) TMainThreadQueue::Synchronize([&] { OnBeforeSave(this, path, doSave); });
  if (!doSave || path.empty()) return;
  const std::string extension = ExtensionOf(path);
  const QString name = QString::fromStdString(path);
  bool written = false;
  QString reason;
  if (extension == ".gif") {
    written = WriteGifImage(image, path, reason);
  } else {
    // Any other extension, or none, gives a BMP file.
    const char* format = "BMP";
    if (extension == ".jpg" || extension == ".jpeg") format = "JPEG";
    else if (extension == ".png") format = "PNG";
    // Drawn in memory and written as every output is (aside and renamed, links checked).
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (std::string(format) == "JPEG") writer.setQuality(100);
    written = writer.write(image);
    if (!written) reason = writer.errorString();
    if (written) {
      try {
        TOutputFile::Replace(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
      } catch (const EOSError& e) {
        written = false;
        reason = QString::fromStdString(e.Message());
      }
    }
  }
  if (!written)
    throw EInOutError(Format("Cannot create file \"%s\". %s", {path, reason.toStdString()}));
}

} // namespace kiv
