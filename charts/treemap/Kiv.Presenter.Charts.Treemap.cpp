/*
 * Answers the treemap control's requests from a size tree: it turns folders, files, file types,
 * owners and free space into cells, and clicks, drags and hints on cells back into tree elements.
 * TreeMapGetChildCount builds the statistics cells of a parent and stores them in a map by parent
 * ID and index; TreeMapGetChildData later reads them from there. A job on a worker fills a map,
 * handle table and snapshots of its own, set up by ChartNewWorkItem and adopted by
 * ChartWorkItemDone; other requests use the presenter's. Icons are loaded before the job starts,
 * as workers only look them up.
 */
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"

#include "lib/core/Kiv.Files.h"
#include "ui/controls/KivControls.h"

#include "shell/namespace/Corvanel.h"
#include "model/Kiv.AssocSizeArray.h"
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.Format.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "charts/chart/Kiv.Presenter.Charts.Printing.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnsMapper.h"
#include "model/Vastmere.Interfaces.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QVBoxLayout>
#include <QMimeData>
#include <QUrl>
#include <QStorageInfo>
#include <QIcon>
#include <QStyle>
#include <algorithm>

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace kiv {

using O = TTreeMapAdditionalOption;

namespace {

// Stands for "no colour picked": ChartMouseDown does nothing while the colourize option holds it,
// and puts it back after one click. It has bits above 0x00FFFFFF, so no colour made of three bytes
// can equal it.
constexpr TColor clNoColor = 0x1FFFFFFF;
constexpr int32_t kUnlimitedDepth = std::numeric_limits<int32_t>::max();

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool IsFile(const Ref<IHierarchicalElement>& pElement) {
  return pElement->GetHierarchicalObjectType() == THierarchicalObjectType::htFile;
}

// Being removed, or its root disposed: nothing of it is read any more.
bool IsDead(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return true;
  if (pElement->GetFolderState().Contains(TFolderState::fsRemoving)) return true;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  return root && root->GetState().Contains(TRootState::rsDisposed);
}

std::string Tr(std::string_view pText) { return TLocalization::Translate(pText); }

// The key a file cell is coloured by: its extension in lower case, "(none)" without one.
std::string FileColourKey(const Ref<IHierarchicalElement>& pFile) {
  // ChartMouseDown stores a picked colour under this same key, so the lower case and the
  // translated "(none)" must stay alike for painting and picking.
  std::string key = LowerCaseText(pFile->GetFormattedString(VT(TViewType::vt_Extension)));
  return key.empty() ? Tr("(none)") : key;
}

// Gives a JPEG file the title that file managers show (the Exif picture title), written aside and
// renamed over it; a file that is no JPEG or has a title block already is left alone.
void SetJpegTitle(const std::string& pPath, const std::string& pTitle) {
  QFile file(QString::fromStdString(pPath));
  if (pTitle.empty() || !file.open(QIODevice::ReadOnly)) return;
  const QByteArray jpeg = file.readAll();
  file.close();
  if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[0]) != 0xFF || static_cast<uint8_t>(jpeg[1]) != 0xD8) return;
  // The new block goes right behind the two-byte start marker, or behind the JFIF block. That
  // block's length counts its own two bytes but not the marker before them: with a length of 16,
  // stored at bytes 4 and 5, the next block starts at 4 + 16 = 20.
  int at = 2;
  // After a JFIF block, which must come first.
  if (static_cast<uint8_t>(jpeg[2]) == 0xFF && static_cast<uint8_t>(jpeg[3]) == 0xE0 && jpeg.size() >= 6)
    at = 4 + ((static_cast<uint8_t>(jpeg[4]) << 8) | static_cast<uint8_t>(jpeg[5]));
  // Too little data behind that point, or an Exif marker already there, leaves the file as it is.
  if (at + 4 > jpeg.size() || (static_cast<uint8_t>(jpeg[at]) == 0xFF && static_cast<uint8_t>(jpeg[at + 1]) == 0xE1)) return;
  const std::u16string title = QString::fromStdString(pTitle).toStdU16String();
  QByteArray value;
  for (char16_t c : title) value.append(static_cast<char>(c & 0xFF)).append(static_cast<char>(c >> 8));
  // The title is UTF-16 with the low byte first and ends with a two-byte zero, which counts in the
  // size written below.
  value.append(2, '\0');
  auto le16 = [](QByteArray& b, uint16_t v) { b.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8)); };
  auto le32 = [&](QByteArray& b, uint32_t v) {
    le16(b, static_cast<uint16_t>(v & 0xFFFF));
    le16(b, static_cast<uint16_t>(v >> 16));
  };
  // A little-endian TIFF block with one entry in its first directory: XPTitle (0x9C9B), bytes.
  QByteArray tiff("II*\0", 4);
  // The directory starts at byte 8, right behind the header: two bytes of byte order, two of "*\0"
  // and these four.
  le32(tiff, 8);
  le16(tiff, 1);
  le16(tiff, 0x9C9B);
  le16(tiff, 1);
  le32(tiff, static_cast<uint32_t>(value.size()));
  // The title's offset, counted from the start of the TIFF header: 8 for the header, 2 for the
  // entry count, 12 for the one entry and 4 for the link to a next directory make 26. A further
  // entry would move it by 12.
  le32(tiff, 8 + 2 + 12 + 4);
  le32(tiff, 0);
  tiff.append(value);
  const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
  // The block's length field has 16 bits and counts its own two bytes, so the body can have 65533
  // bytes at most. A longer title is dropped and the file stays untouched.
  if (body.size() + 2 > 0xFFFF) return;
  QByteArray segment;
  segment.append(static_cast<char>(0xFF)).append(static_cast<char>(0xE1));
  segment.append(static_cast<char>((body.size() + 2) >> 8)).append(static_cast<char>((body.size() + 2) & 0xFF));
  segment.append(body);
  const QByteArray titled = jpeg.left(at) + segment + jpeg.mid(at);
  try {
    TOutputFile::Replace(pPath, std::string_view(titled.constData(), static_cast<size_t>(titled.size())));
  } catch (const EOSError&) {
    // The picture stays as it was, without its title.
  }
}

// Every file below the element, at any depth.
std::vector<Ref<IHierarchicalElement>> FilesBelow(const Ref<IHierarchicalElement>& pElement) {
  std::vector<Ref<IHierarchicalElement>> result;
  auto future = pElement->GetEnumeratorFiltered(TRecursionLevel::Create(
      VT(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, false,
      THierarchicalObjectTypes{THierarchicalObjectType::htFile}, nullptr));
  // Without an enumerator the list stays empty; each object is also tested with IsFile again
  // before it is taken.
  Ref<IEnumerator<Ref<IHierarchicalElement>>> files = future ? future->GetValue() : nullptr;
  while (files && files->MoveNext())
    if (Ref<IHierarchicalElement> file = files->GetCurrent(); file && IsFile(file)) result.push_back(std::move(file));
  return result;
}

// The files a statistics cell stands for: those below its element that its patterns match, or
// for an owner cell those of that owner (its filter string is the owner's name, not a pattern of
// file names).
std::vector<Ref<IHierarchicalElement>> FilesOfCell(const Ref<ITreeMapElement>& pCell) {
  std::vector<Ref<IHierarchicalElement>> result;
  Ref<IHierarchicalElement> element = pCell->HierarchicalElement();
  if (IsDead(element)) return result;
  const std::string filter = pCell->GetFilterString();
  const bool owner = Query<ITreeMapElementUser>(Ref<IInterface>(pCell)) != nullptr;
  TPatterns patterns;
  patterns.SetDelimitedText(filter);
  for (Ref<IHierarchicalElement>& file : FilesBelow(element)) {
    // Owner cells carry "*" plus the owner's name, so the same asterisk is put before the file's
    // owner: "root" is compared as "*root", ignoring case. For the other cells a plain "*", as the
    // drive frame has, keeps each file without asking the patterns.
    const bool keep = owner ? SameText("*" + file->GetFormattedString(VT(TViewType::vt_Owner)), filter)
                            : filter == "*" || patterns.Matches(file->GetFormattedString(VT(TViewType::vt_Name)));
    if (keep) result.push_back(std::move(file));
  }
  return result;
}

// The icons beside the captions, 16 pixels at 96 dpi (the caption band of parent cells is as high
// as they are): folders, and files by the icon of their type. Icons are loaded on the main thread
// (the theme is read there only), before a job runs, for the extensions the shown folder holds;
// jobs on workers only look them up, and an extension not loaded yet shows the generic file.
class TTreemapIcons {
public:
  static TTreemapIcons& Instance() {
    static TTreemapIcons icons;
    return icons;
  }
  Ref<TTreemapImageList> Images() const { return fImages; }
  int32_t Folder() const { return fFolder; }
  // Any thread.
  int32_t Find(const std::string& pExtension) {
    std::lock_guard lock(fLock);
    auto found = fByExtension.find(LowerCaseText(pExtension));
    return found == fByExtension.end() ? fFile : found->second;
  }
  // Main thread: the icon of files with the extension (".txt"; "." for none).
  int32_t Load(const std::string& pExtension) {
    const std::string extension = LowerCaseText(pExtension);
    {
      // The lock is held for the lookup only and must be released before IndexOfIcon, which takes
      // the same lock; std::mutex cannot be locked twice by one thread.
      std::lock_guard lock(fLock);
      if (auto found = fByExtension.find(extension); found != fByExtension.end()) return found->second;
    }
    // The icon name is asked for by file name, so an extension gets a made-up stem: ".txt" becomes
    // "x.txt", and "." becomes plain "x".
    const std::string name = TKivIcons::FileTypeIconName("x" + (extension == "." ? std::string() : extension));
    const int32_t index = IndexOfIcon(name);
    std::lock_guard lock(fLock);
    fByExtension[extension] = index;
    return index;
  }
  // Main thread: the extensions of the groups' icons, and of the shown folder's files.
  void LoadFor(const Ref<IHierarchicalElement>& pShown, const Ref<IFileTypeGroups>& pGroups) {
    if (pGroups)
      for (const Ref<IFileTypeGroup>& group : pGroups->GetEnumerator())
        if (group) Load(IconExtensionOf(group));
    Ref<IDistributionProvider> provider = pShown ? QueryObject<IDistributionProvider>(pShown) : nullptr;
    if (Ref<ICustomAssocSizeArray> array = provider ? provider->GetExtensionSizeArray() : nullptr)
      for (const std::string& key : array->GetKeys(true)) Load(key);
  }
  // The extension whose icon stands for a group: the one the group names, else its first pattern's.
  static std::string IconExtensionOf(const Ref<IFileTypeGroup>& pGroup) {
    std::string extension = pGroup->GetExtensionForIcon();
    if (extension.empty() && pGroup->GetPatterns().Count() > 0) extension = pGroup->GetPatterns()[0];
    // Only the last dot counts: "*.tar.gz" gives ".gz". Without a dot the answer is the "." of
    // files that have no extension.
    const size_t dot = extension.rfind('.');
    return dot == std::string::npos ? std::string(".") : extension.substr(dot);
  }

private:
  // Runs on the first call of Instance and loads two icons, so that call belongs on the main
  // thread. The presenter's constructor makes it through SharedImages, before its chart can start
  // a job.
  TTreemapIcons() : fImages(Make<TTreemapImageList>(16, 16)) {
    fFolder = IndexOfIcon("folder");
    fFile = IndexOfIcon("text-x-generic");
  }
  int32_t IndexOfIcon(const std::string& pName) {
    {
      std::lock_guard lock(fLock);
      if (auto found = fByIconName.find(pName); found != fByIconName.end()) return found->second;
    }
    QIcon icon = TKivIcons::Get(pName);
    if (icon.isNull())
      icon = QApplication::style()->standardIcon(pName == "folder" ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    // Extensions that share an icon name share one image, because the index is kept by name.
    // Entries are only added here, so an index handed out earlier stays valid.
    const int32_t index = fImages->Add(icon.pixmap(16, 16).toImage());
    std::lock_guard lock(fLock);
    fByIconName[pName] = index;
    return index;
  }

  Ref<TTreemapImageList> fImages;
  std::mutex fLock;
  std::unordered_map<std::string, int32_t> fByExtension, fByIconName;
  int32_t fFolder = -1, fFile = -1;
};

Ref<TTreemapImageList> SharedImages() {
  // A static initializer runs once per process, so the hook is set by the first presenter and
  // serves the later ones too. It uses Find, which does not load icons and may therefore be called
  // on a worker.
  static const bool hooked = [] {
    TTreeMapElement::ExtensionImageIndex = [](const std::string& pExtension) {
      return TTreemapIcons::Instance().Find(pExtension);
    };
    return true;
  }();
  (void)hooked;
  return TTreemapIcons::Instance().Images();
}

} // namespace

// Tells a request handler where to read and store: in the job that runs on a worker, or in the
// presenter itself. ContextOf fills it for one request. The plain pointers only borrow what the
// job or the presenter owns, so a context must not be kept beyond the call. Options stays null for
// a worker job; the handlers then take the options from the job.
struct TTreeMapChartBasePresenter::TRequestContext {
  TTreemapAdditionalElements* Map = nullptr;
  TTreemapHandleTable* Handles = nullptr;
  TTreeMapAdditionalOptions* Options = nullptr;
  Ref<IHierarchicalElement> Shown;
  ICustomAssocSizeArray* LegendData = nullptr;
  std::unordered_map<TTreemapElementID, std::vector<Ref<IHierarchicalElement>>>* Snapshots = nullptr;
};

TTreeMapChartBasePresenter::TTreeMapChartBasePresenter(TCustomTreemapChart* pChart,
                                                       Ref<TElementPresenterManager> pPresenterManager,
                                                       const TPresenterID& pPresenterID,
                                                       Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : TChartBasePresenter(std::move(pPresenterManager), pPresenterID, std::move(pOptions)) {
  if (!pChart) throw EArgumentException("You may pass Presenter and TreeMap as Parameters");
  fChart = pChart;
  fAdditionalOptions = TTreeMapAdditionalOptions{O::tmoShowExtensions};
  fLegendData = Make<TExtensionSizeArray>();
  fHandles = Make<TTreemapHandleTable>();
  // The handlers cast each job to this class to reach its map, handles and options. A job of
  // another class would be answered from the presenter's own state.
  fChart->SetWorkItemClass([](Ref<ICancellationIndicator> pToken) -> Ref<TTreemapWorkItem> {
    return Make<THierarchicalTreemapWorkItem>(std::move(pToken));
  });
  fChart->SetZoomStep(10);
  fChart->SetImages(SharedImages());
  // Both volume questions are replaceable functions. When this one returns false the two numbers
  // stay as the caller set them, so the caller has to start them at a usable value.
  VolumeSpace = [](const std::string& pPath, int64_t& pFree, int64_t& pCapacity) {
    QStorageInfo info(QString::fromStdString(pPath));
    if (!info.isValid()) return false;
    pFree = info.bytesAvailable();
    pCapacity = info.bytesTotal();
    return true;
  };
  IsWholeDrive = [](const std::string& pPath) {
    QStorageInfo info(QString::fromStdString(pPath));
    // Trailing slashes go, so that "/mnt/data/" equals the root path "/mnt/data"; the length test
    // keeps "/" itself from becoming empty.
    std::string path = pPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return info.isValid() && info.rootPath().toStdString() == path;
  };
  InitChart();
}

TTreeMapChartBasePresenter::~TTreeMapChartBasePresenter() = default;

TTreemapChart* TTreeMapChartBasePresenter::CreateChart(QWidget* pParent) {
  auto* chart = new TTreemapChart(pParent);
  chart->setFocusPolicy(Qt::StrongFocus);
  chart->SetPadding(5);
  chart->SetLayerDependentPadding(4);
  chart->SetCushionScale(95);
  chart->SetLegend(false);
  chart->SetOLEDragDrop(true);
  if (pParent) {
    QLayout* layout = pParent->layout();
    if (!layout) {
      layout = new QVBoxLayout(pParent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(chart);
    chart->lower();
    chart->show();
  }
  return chart;
}

// Binds the chart's events to the methods below. Each handler captures the plain this pointer and
// does not keep the presenter alive, so Dispose has to clear it before the presenter goes. An
// event added here needs its line there as well. The handlers that take a work item may run on a
// worker, where they must not touch the presenter's map or handle table directly but go through
// ContextOf.
void TTreeMapChartBasePresenter::InitChart() {
  TCustomTreemapChart* c = fChart.data();
  c->OnGetChildCount = [this](void* s, TTreemapElementID p, ITreeMapWorkItem* w, int32_t& n) { TreeMapGetChildCount(s, p, w, n); };
  c->OnGetChildData = [this](void* s, TTreemapElementID p, int32_t i, TTreemapElementID prev, ITreeMapWorkItem* w,
                             TTreemapItem& d) { TreeMapGetChildData(s, p, i, prev, w, d); };
  c->OnGetHintExt = [this](void* s, TTreemapElementID e, TTreemapElementID p, int32_t i, std::string& h) {
    TreeMapGetHint(s, e, p, i, h);
  };
  c->OnCheckHighlight = [this](const TSortArrayElement& e, bool& r) { ChartCheckHighlight(e, r); };
  c->OnGetImageIndex = [this](void* s, const TTreemapItem& d, ITreeMapWorkItem* w, int32_t& i) { ChartGetImageIndex(s, d, w, i); };
  c->OnNewWorkItem = [this](void* s, ITreeMapWorkItem* w) { ChartNewWorkItem(s, w); };
  c->OnWorkItemDone = [this](void* s, ITreeMapWorkItem* w) { ChartWorkItemDone(s, w); };
  c->OnAfterDraw = [this](void* s, QPainter& p) { ChartAfterDraw(s, p); };
  c->OnMouseDown = [this](void* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int32_t x, int32_t y) {
    ChartMouseDown(s, b, m, x, y);
  };
  c->OnDblClick = [this](void* s) { ChartDblClick(s); };
  c->OnCreateDataObject = [this](void* s, TTreemapElementID e, TTreemapElementID p, int32_t i,
                                 std::unique_ptr<QMimeData>& d) { ChartCreateDataObject(s, e, p, i, d); };
  c->OnDragOver = [this](void* s, const QMimeData* d, TTreemapElementID e, TTreemapElementID p, int32_t i,
                         Qt::KeyboardModifiers m, TPoint pt, Qt::DropAction& effect, bool& accept) {
    ChartDragOver(s, d, e, p, i, m, pt, effect, accept);
  };
  c->OnDrop = [this](void* s, const QMimeData* d, TTreemapElementID e, TTreemapElementID p, int32_t i,
                     Qt::KeyboardModifiers m, TPoint pt, Qt::DropAction& effect) { ChartDrop(s, d, e, p, i, m, pt, effect); };
  c->OnDragLeave = [this](void* s) { ChartDragLeave(s); };
}

void TTreeMapChartBasePresenter::Dispose() {
  if (fDisposing) return;
  // Set before the base class lets go of its element: an Update that arrives from then on is
  // passed straight on and leaves the chart alone.
  fDisposing = true;
  // Cancels pending reports and lets go of the element, which detaches from its root.
  TChartBasePresenter::Dispose();
  if (TCustomTreemapChart* c = fChart.data()) {
    c->Dispose();
    // The widget may outlive the presenter, and each of these handlers holds its address, so none
    // of them may stay set.
    c->OnAfterDraw = nullptr;
    c->OnGetImageIndex = nullptr;
    c->OnGetChildData = nullptr;
    c->OnGetChildCount = nullptr;
    c->OnGetHintExt = nullptr;
    c->OnCheckHighlight = nullptr;
    c->OnNewWorkItem = nullptr;
    c->OnWorkItemDone = nullptr;
    c->OnMouseDown = nullptr;
    c->OnDblClick = nullptr;
    c->OnCreateDataObject = nullptr;
    c->OnDragOver = nullptr;
    c->OnDrop = nullptr;
    c->OnDragLeave = nullptr;
  }
  fChart = nullptr;
}

// ---- Showing and following ----

void TTreeMapChartBasePresenter::Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) {
  if (fDisposing) {
    TRaziRovorAzidodovirPresenter::Update(pToDisplay, pLevel);
    return;
  }
  // Asked before the base class takes the new element, while GetCurrentHierarchicalObject still
  // gives the one shown so far. A different element makes the token of the running work obsolete;
  // the same element keeps it.
  if (pToDisplay.Get() != GetCurrentHierarchicalObject().Get() && fChart) fChart->RequestNewToken();
  if (!pToDisplay) {
    fAdditionalElements = nullptr;
    fHighlightedElement = nullptr;
  }
  TChartBasePresenter::Update(pToDisplay, pLevel);
}

void TTreeMapChartBasePresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pElement);
  Ref<IHierarchicalElement> shown = GetCurrentHierarchicalObject();
  if (!element || !shown) return;
  if (element.Get() != shown.Get() && !IsAncestorElement(shown, element, kUnlimitedDepth)) return;
  // Not the charts' filter, which drops the end of every folder but the shown one: a folder
  // that ends below the shown one changes the map.
  TRaziRovorAzidodovirPresenter::DoUpdateElement(pElement, pOperation);
}

void TTreeMapChartBasePresenter::UpdateChart() {
  if (IsMainThread()) {
    // On the main thread the chart is rebuilt within the call. From other threads the work is
    // queued, since the chart is a widget and belongs to the main thread.
    if (IsCancellationRequested()) return;
    ++fRebuildCount;
    _UpdateChartInternal();
    return;
  }
  QueueChartUpdate();
}

bool TTreeMapChartBasePresenter::UpdatePending() const {
  // Three things count as pending: an operation noted but not applied, one being applied now, and
  // a rebuild waiting in the main thread's queue.
  return PendingOperation() != TElementOperation::tvoInvalid || ApplyingPendingOperation() || fChartUpdateQueued.load();
}

void TTreeMapChartBasePresenter::DoUpdateChart() {
  if (fDisposing || !fChart) return;
  const TTreeMapAdditionalOptions o = fAdditionalOptions;
  // The legend is filled here only if some kind of cell that is shown is also coloured by its key.
  // Owners take the owner array, the other two kinds the extension array.
  const bool colourKeys = (o.Contains(O::tmoShowSingleFiles) && o.Contains(O::tmoColorizeSingleFiles)) ||
                          (o.Contains(O::tmoShowExtensions) && o.Contains(O::tmoColorizeExtensions)) ||
                          (o.Contains(O::tmoShowUsers) && o.Contains(O::tmoColorizeUsers));
  Ref<IHierarchicalElement> shown = GetCurrentHierarchicalObject();
  if (colourKeys && shown) {
    if (Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(shown)) {
      Ref<ICustomAssocSizeArray> array =
          o.Contains(O::tmoShowUsers) ? provider->GetUserSizeArray() : provider->GetExtensionSizeArray();
      if (array && !array->IsEmpty()) FillLegendContent(array);
    }
  }
  // The presenter's snapshots fix the children of each element, so they have to go before a
  // rebuild; otherwise requests answered from the presenter would go on counting the old
  // sub-items.
  fChildSnapshots.clear();
  fChart->SetCacheInvalid(true);
  ApplyChartOptions();
}

void TTreeMapChartBasePresenter::FillLegendContent(const Ref<ICustomAssocSizeArray>& pSizeArray) {
  if (!pSizeArray || !fChart) return;
  for (auto& entry : LegendOfSizeArray(pSizeArray, fOptions->GetViewMode(), true)) {
    entry.first = TCustomAssocSizeArray::GetColorForKey(entry.second);
    fChart->LegendContent().push_back(entry);
  }
}

void TTreeMapChartBasePresenter::ApplyChartOptions() {
  TCustomTreemapChart* c = fChart.data();
  if (!c) return;
  if (fOptions->GetChartTreemap3D()) {
    c->SetMinimumSize(0);
    if (c->PaintAlgorithm() != TPaintAlgorithm::paCushion) c->SetPaintAlgorithm(TPaintAlgorithm::paCushion);
  } else {
    // The option is a length and the chart wants a size, so it is raised to the power 1.5 and
    // rounded: 4 becomes 8, and 100 becomes 1000. Cushions have no lower limit.
    c->SetMinimumSize(std::llround(std::pow(static_cast<double>(fOptions->GetTreeMap2DMinimumSize()), 1.5)));
    if (c->PaintAlgorithm() != TPaintAlgorithm::paStandard) c->SetPaintAlgorithm(TPaintAlgorithm::paStandard);
  }
  c->SetOLEDragDrop(fOptions->AllowDragDrop() && fOptions->GetTreemapEnableDragDrop());
  c->SetHotTrackRectangles(true);
  c->SetShowHintFlag(true);
  c->SetPadding(fOptions->GetTreeMapCellPadding());
  c->SetBorder(fOptions->GetTreeMapBorderWidth());
  // The stored options replace the whole set in the next line, including what SetAdditionalOptions
  // put there. tmoExpandedElementsOnly is the one flag carried over, because ExportToFile sets it
  // for the length of an export and this method may run in between.
  const bool exporting = fAdditionalOptions.Contains(O::tmoExpandedElementsOnly);
  fAdditionalOptions = fOptions->GetTreeMapAdditionalOptions();
  if (exporting) fAdditionalOptions.Include(O::tmoExpandedElementsOnly);
  const Ref<IHierarchicalElement> shown = GetCurrentHierarchicalObject();
  Ref<IDistributionProvider> provider = shown ? QueryObject<IDistributionProvider>(shown) : nullptr;
  // Cells by type need the extension array and cells by owner the owner array. Where the shown
  // element offers none, the flags are dropped from the current set only; the stored options stay,
  // so the cells return with an element that has the data.
  if ((fAdditionalOptions.Contains(O::tmoShowExtensionGroups) || fAdditionalOptions.Contains(O::tmoShowExtensions)) &&
      (!provider || !provider->GetExtensionSizeArray())) {
    fAdditionalOptions.Exclude(O::tmoShowExtensionGroups);
    fAdditionalOptions.Exclude(O::tmoShowExtensions);
  }
  if (fAdditionalOptions.Contains(O::tmoShowUsers) && (!provider || !provider->GetUserSizeArray()))
    fAdditionalOptions.Exclude(O::tmoShowUsers);
  c->SetLegend(fAdditionalOptions.Contains(O::tmoShowLegend));
  c->SetShowLeafCaptions(fAdditionalOptions.Contains(O::tmoShowLeafCaptions));
  c->SetShowNonLeafCaptions(fAdditionalOptions.Contains(O::tmoShowNonLeafCaptions));
  c->SetHighlightCellBorders(fAdditionalOptions.Contains(O::tmoHighlightCellBorders));
  // Free space has an option of its own, which overrules the flag in the stored set either way.
  if (fOptions->GetChartShowFreeSpace()) fAdditionalOptions.Include(O::tmoShowEmptySpaceOnDrive);
  else fAdditionalOptions.Exclude(O::tmoShowEmptySpaceOnDrive);
  // Comes last because it reads the free space flag decided just above. In that layout the drive
  // frame takes the place of the root cell, so the root is not shown.
  c->SetShowRoot(!FreeSpaceLayoutApplies(shown, fAdditionalOptions));
}

void TTreeMapChartBasePresenter::SetAdditionalOptions(TTreeMapAdditionalOptions pOptions) {
  if (pOptions == fAdditionalOptions) return;
  fAdditionalOptions = pOptions;
  QueueChartUpdate();
}

void TTreeMapChartBasePresenter::QueueChartUpdate() {
  // One queued update serves every change made before it runs.
  if (fChartUpdateQueued.exchange(true)) return;
  // The queued call holds a counted reference, so the presenter still exists when it runs, even if
  // it has been let go meanwhile.
  Ref<TTreeMapChartBasePresenter> self(this);
  QueueToMainThread([self] {
    // Cleared before the rebuild: a change that arrives while it runs can then queue another one
    // and is not lost.
    self->fChartUpdateQueued.store(false);
    if (self->IsCancellationRequested()) return;
    ++self->fRebuildCount;
    self->_UpdateChartInternal();
  });
}

void TTreeMapChartBasePresenter::SetHighlighted(const Ref<IHierarchicalElement>& pElement) {
  if (pElement.Get() == fHighlightedElement.Get()) return;
  fHighlightedElement = pElement;
  if (fChart) fChart->SetCacheInvalid(true);
}

int TTreeMapChartBasePresenter::GetZoom() { return fChart ? fChart->ZoomFactor() : 100; }
void TTreeMapChartBasePresenter::SetZoom(int pZoom) {
  if (fChart) fChart->SetZoomFactor(pZoom);
}
bool TTreeMapChartBasePresenter::CopyToClipboard(TCopyToClipBoardMode pMode) {
  if (pMode != TCopyToClipBoardMode::ctmAuto && pMode != TCopyToClipBoardMode::ctmImage)
    throw EUnknownEnumException::Create(pMode);
  if (fChart) fChart->CopyToClipboardBitmap();
  return true;
}
void TTreeMapChartBasePresenter::ResetColors() {
  if (fChart) fChart->ResetColors();
}
void TTreeMapChartBasePresenter::SetColorScheme(TTreemapColorScheme pScheme) {
  if (fChart) fChart->SetColorScheme(pScheme);
}
bool TTreeMapChartBasePresenter::IsSchemeActive(TTreemapColorScheme pScheme) {
  return fChart && fChart->IsSchemeActive(pScheme);
}

// The selection is the statistics cell last given to ContextMenuObjects. A folder or file there
// leaves no selection, since its click clears fFocusElement.
bool TTreeMapChartBasePresenter::HasSelection() { return fFocusElement && !fFocusElement->GetFilterString().empty(); }

Ref<IExpression> TTreeMapChartBasePresenter::CreateSearchExpression() {
  Ref<IExpression> result(Make<TExpressionOr>());
  if (!HasSelection()) return result;
  const std::string filter = fFocusElement->GetFilterString();
  Ref<IExpression> condition;
  if (Query<ITreeMapElementUser>(Ref<IInterface>(fFocusElement))) {
    // An owner cell's string is the owner's name behind an asterisk, not a pattern of file names.
    condition = Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
        filter.substr(filter.front() == '*' ? 1 : 0), TStringOperator::Equals, VT(TViewType::vt_Owner), false, false, false)));
  } else {
    Ref<IPattern> pattern(Make<TWildcardPattern>(filter, TPatternType::ptyInclude));
    condition = Query<IExpression>(pattern->ToExpression());
  }
  return condition ? result->OrWith(condition) : result;
}

// Asks the first presenter that can report a view state whether the element is open in its tree;
// with no manager or no such presenter each element counts as expanded. Views belong to the main
// thread, so a worker hands the question over and waits. The main thread must therefore not block
// on that job without serving its queue.
bool TTreeMapChartBasePresenter::IsElementExpanded(const Ref<IHierarchicalElement>& pElement) {
  Ref<TElementPresenterManager> manager = GetPresenterManager();
  if (!manager) return true;
  bool expanded = true;
  auto ask = [&] {
    const std::vector<Ref<IPresenter<THierarchicalElementRef>>> trees = manager->GetPresentersSupporting(
        {[](const Ref<IPresenter<THierarchicalElementRef>>& p) {
          return Query<IViewStateManager<THierarchicalElementRef>>(p) != nullptr;
        }},
        false, {});
    if (trees.empty()) return;
    expanded = Query<IViewStateManager<THierarchicalElementRef>>(trees.front())->GetStateInView(pElement, TViewState::vsExpanded);
  };
  if (IsMainThread()) ask();
  else TMainThreadQueue::Synchronize(ask);
  return expanded;
}

bool TTreeMapChartBasePresenter::ExportToFile(const std::string& pPath, int32_t pWidth, int32_t pHeight,
                                              const Ref<IHierarchicalElement>& pRootFolder) {
  return ExportToFile(TChartExportOptions::ChartExportOptions(pRootFolder, pPath, pWidth, pHeight));
}

// Draws the chart for a file by changing the live presenter and then putting it back: font, export
// flag and shown element are set, the chart is saved, and restore undoes all three. Each way out
// after that first step runs restore, including the exception path, which then rethrows. Every
// touch of the presenter's state for this goes through onMain, while the saving itself runs on the
// calling thread. Returns false without writing when the export size is empty.
bool TTreeMapChartBasePresenter::ExportToFile(const TChartExportOptions& pOptions) {
  auto onMain = [](const std::function<void()>& pProc) {
    if (IsMainThread()) pProc();
    else TMainThreadQueue::Synchronize(pProc);
  };
  TTreeMapAdditionalOptions saved;
  QFont savedFont;
  bool fontChanged = false;
  QSize size;
  onMain([&] {
    saved = fAdditionalOptions;
    if (fChart && (pOptions.MediaType == TMediaType::cmPrinter || pOptions.MediaType == TMediaType::cmPDF)) {
      // Printed pages measure in tenths of millimetres, not in screen pixels.
      savedFont = fChart->font();
      const int dpi = fChart->logicalDpiY() > 0 ? fChart->logicalDpiY() : 96;
      QFont font = savedFont;
      // Converts screen pixels to tenths of a millimetre, with 254 of them to the inch: 12 pixels
      // at 96 dpi are 12 * 254 / 96 = 31.75, rounded to 32. The lower bound of 1 is there because
      // Qt refuses a pixel size of zero.
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::abs(QFontInfo(savedFont).pixelSize()) * 254.0 / dpi))));
      fChart->setFont(font);
      fontChanged = true;
    }
    if (ExportExpandedElementsOnly()) fAdditionalOptions.Include(O::tmoExpandedElementsOnly);
    size = GetExportSize(pOptions, fChart.data());
  });
  Ref<TElementPresenterManager> manager = GetPresenterManager();
  // Read before the export changes the shown element. The manager's element is preferred, so
  // afterwards the chart follows the program's current selection and not only what it showed
  // itself.
  const Ref<IHierarchicalElement> current = manager ? manager->GetCurrentHierarchicalObject() : GetCurrentHierarchicalObject();
  auto restore = [&] {
    onMain([&] {
      if (fontChanged && fChart) fChart->setFont(savedFont);
      Update(current, TUpdateLevel::ualFull);
      SetAdditionalOptions(saved);
    });
  };
  if (size.width() <= 0 || size.height() <= 0) {
    restore();
    return false;
  }
  try {
    onMain([&] { Update(pOptions.RootFolder ? pOptions.RootFolder : current, TUpdateLevel::ualFull); });
    if (!fChart) throw EInvalidOperation("The treemap has no control");
    fChart->SaveToFile(pOptions.FilePath, size.width(), size.height());
    const QString suffix = QFileInfo(QString::fromStdString(pOptions.FilePath)).suffix().toLower();
    if (suffix == "jpg" || suffix == "jpeg") SetJpegTitle(pOptions.FilePath, TPresenterIDHelper::GetCaption(GetPresenterID()));
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}

// ---- Cells ----

TTreeMapChartBasePresenter::TRequestContext TTreeMapChartBasePresenter::ContextOf(ITreeMapWorkItem* pWorkItem) {
  // Keeps the two kinds of request apart. A job that paints on a worker is given its own map,
  // handles, legend data and snapshots, so it can run while the main thread uses the presenter's.
  // Other requests, such as a direct paint or a hit test, work on the presenter's own state. The
  // presenter's map is made on demand, because Update and ChartMouseDown drop it to have the cells
  // built anew.
  TRequestContext c;
  auto* job = dynamic_cast<THierarchicalTreemapWorkItem*>(pWorkItem);
  if (job && job->GetFlags().Contains(TTreemapFlag::tmfPaintConcurrent)) {
    c.Map = job->AdditionalElements().Get();
    c.Handles = job->Handles().Get();
    c.Options = nullptr;
    c.Shown = job->CurrentHierarchicalElement();
    c.LegendData = job->LegendData().Get();
    c.Snapshots = &job->ChildSnapshots();
    return c;
  }
  if (!fAdditionalElements) fAdditionalElements = Make<TTreemapAdditionalElements>();
  c.Map = fAdditionalElements.Get();
  c.Handles = fHandles.Get();
  c.Options = &fAdditionalOptions;
  c.Shown = GetCurrentHierarchicalObject();
  c.LegendData = fLegendData.Get();
  c.Snapshots = &fChildSnapshots;
  return c;
}

Ref<IInterface> TTreeMapChartBasePresenter::ObjectOfID(TTreemapElementID pID) { return fHandles->Resolve(pID); }

// Gives the objects a context menu acts on: the element itself, or the files a statistics cell
// stands for. It also prepares the commands that follow: the clicked cell is kept for HasSelection
// and CreateSearchExpression, and the path of its element in fTreeMapShowFilesPath. Both are
// cleared first, so nothing of an earlier click remains.
THierarchicalObjects TTreeMapChartBasePresenter::ContextMenuObjects(TTreemapElementID pID) {
  fFocusElement = nullptr;
  fTreeMapShowFilesPath.clear();
  THierarchicalObjects objects;
  Ref<IInterface> object = pID == NoTreemapElement ? nullptr : fHandles->Resolve(pID);
  if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(object)) {
    if (!IsDead(element)) objects.emplace_back(element);
  } else if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(object)) {
    fFocusElement = cell;
    if (Ref<IHierarchicalElement> owner = cell->HierarchicalElement()) fTreeMapShowFilesPath = owner->GetFullPath();
    for (Ref<IHierarchicalElement>& file : FilesOfCell(cell)) objects.emplace_back(std::move(file));
  }
  return objects;
}

// Counts the children of a cell and, on the way, builds those that have no node in the tree. A
// folder with subfolders answers with its sub-items. Otherwise group, extension or owner cells are
// made from the size array and put into the map, and after that single files are placed below the
// cells of their key. The same parent may be asked more than once: a filled slot in the map shows
// that its cells exist, and the earlier answer is given again without adding them twice.
void TTreeMapChartBasePresenter::TreeMapGetChildCount(void*, TTreemapElementID ParentID, ITreeMapWorkItem* pWorkItem,
                                                      int32_t& ChildCount) {
  TRequestContext ctx = ContextOf(pWorkItem);
  auto* job = dynamic_cast<THierarchicalTreemapWorkItem*>(pWorkItem);
  TTreeMapAdditionalOptions options = ctx.Options ? *ctx.Options : job->AdditionalOptions();
  // ID 0 and NoTreemapElement both mean the shown element. An ID the table does not know leaves
  // ChildCount as the caller passed it.
  Ref<IInterface> parent =
      ParentID == NoTreemapElement || ParentID == 0 ? Ref<IInterface>(ctx.Shown) : ctx.Handles->Resolve(ParentID);
  if (!parent) return;
  using F = TRequestFilter::TFamily;
  const TRequestFilter filter = FilterOf(options);
  if (filter.Family == F::Users) {
    options.Exclude(O::tmoShowExtensionGroups);
    options.Exclude(O::tmoShowExtensions);
  }
  if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(parent)) {
    if (IsFile(element) || IsDead(element)) {
      ChildCount = 0;
      return;
    }
    if (element->GetPlainValue(VT(TViewType::vt_Folders)) > 0) {
      // In an export of expanded folders a closed one reports no children and is drawn as a single
      // cell, as it looks in the tree.
      if (options.Contains(O::tmoExpandedElementsOnly) && !IsElementExpanded(element)) {
        ChildCount = 0;
        return;
      }
      // The count comes from the snapshot, which may be empty although the folder count is above
      // zero. In that case control goes on and the folder is treated like one without subfolders.
      ChildCount = GetChildFolderCount(element, pWorkItem);
      if (ChildCount > 0) return;
    }
    ChildCount = 0;
    // Links the cells to the files: for each lower-case key the cells that take the files of that
    // key. With extension or owner cells these are the cells made below, with groups alone the
    // group cells.
    std::unordered_map<std::string, std::vector<Ref<TTreeMapElement>>> cellsOfKey;
    if (options.Contains(O::tmoShowExtensionGroups) || options.Contains(O::tmoShowExtensions) ||
        options.Contains(O::tmoShowUsers)) {
      Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(element);
      Ref<ICustomAssocSizeArray> array;
      if (provider)
        array = options.Contains(O::tmoShowUsers) ? provider->GetUserSizeArray() : provider->GetExtensionSizeArray();
      // An array that is missing, or empty although there are files, cannot describe the folder.
      // The statistics flags are then written back as off for the whole map and not only for this
      // cell, so TreeMapGetChildData, which reads the same set, no longer counts on such cells.
      // Control goes on to the single files.
      if (!array || (array->IsEmpty() && element->GetPlainValue(VT(TViewType::vt_Files)) > 0)) {
        options.Exclude(O::tmoShowExtensionGroups);
        options.Exclude(O::tmoShowExtensions);
        options.Exclude(O::tmoShowUsers);
        if (ctx.Options) *ctx.Options = options;
        else job->SetAdditionalOptions(options);
      } else {
        const bool groups = options.Contains(O::tmoShowExtensionGroups);
        const bool extensions = options.Contains(O::tmoShowExtensions);
        const TShellColumnId percent = fOptions->GetDefaultViewTypeForPercent();
        // Group cells first: every extension adds its sizes to each group it belongs to.
        std::unordered_map<std::string, std::vector<std::string>> groupsOfKey;
        std::vector<std::pair<std::string, Ref<TTreeMapElement>>> groupCells;
        auto groupCellOf = [&](const std::string& pCaption) -> Ref<TTreeMapElement> {
          for (auto& [caption, cell] : groupCells)
            if (caption == pCaption) return cell;
          return nullptr;
        };
        if (groups) {
          auto groupArray = Make<TExtensionSizeArray>();
          bool built = false;
          Ref<IFileTypeGroups> types = fOptions->GetFileTypes();
          TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(
              array,
              [&](const std::string& pKey, int32_t pGroupIndex, bool) {
                if (filter.Group && types->GetItem(pGroupIndex).Get() != filter.Group.Get()) return;
                if (filter.Family == F::Extensions && !filter.Key.empty() && !SameText(pKey, filter.Key)) return;
                const std::string caption = types->GetItem(pGroupIndex)->GetCaption();
                groupArray->Add(caption, Ref<IMetaDataFormatter>(array->GetItem(pKey)));
                groupsOfKey[pKey].push_back(caption);
                Ref<TTreeMapElement> cell = groupCellOf(caption);
                if (!cell) {
                  // A group's child index is its place in order of first appearance. If the map
                  // already has a cell there, an earlier request built it: built then stops the
                  // callback from adding patterns again, and the method returns once the groups
                  // are counted.
                  const auto index = static_cast<int32_t>(groupCells.size());
                  if (Ref<IInterface> existing = ctx.Map->Find(ParentID, index)) {
                    cell = Ref<TTreeMapElement>(dynamic_cast<TTreeMapElement*>(existing.Get()));
                    built = true;
                  }
                  if (!cell) {
                    cell = Make<TTreemapElementExtensionGroup>(element);
                    cell->SetChildCount(0);
                    if (options.Contains(O::tmoColorizeExtensionGroups))
                      cell->SetColor(TCustomAssocSizeArray::GetColorForKey(LowerCaseText(caption)));
                    ctx.Map->Set(ParentID, index, Ref<IInterface>(cell));
                  }
                  groupCells.emplace_back(caption, cell);
                }
                if (built) return;
                const std::string pattern = "*" + pKey;
                const std::string filter = cell->GetFilterString();
                // In this block filter is the cell's own string and hides the request filter. The
                // search puts semicolons around both sides so that only whole patterns match:
                // ";*.cpp;" does not contain ";*.c;", so "*.c" is still added.
                if (filter.empty()) cell->SetFilterString(pattern);
                else if ((";" + filter + ";").find(";" + pattern + ";") == std::string::npos)
                  cell->SetFilterString(filter + ";" + pattern);
              },
              true, types);
          // Set before the early return, so that a repeated request gets the same count as the
          // first.
          ChildCount = static_cast<int32_t>(groupCells.size());
          if (built) return;
          for (auto& [caption, cell] : groupCells) {
            cell->SetValue(groupArray->GetValue(caption, percent));
            // Other methods read the name back out of this text: TreeMapGetHint cuts it at the
            // last " (" and ChartMouseDown at the first bracket. "Pictures (12 MB)" has to lead
            // back to "Pictures", so the form must not change here alone.
            cell->SetCaption(caption + " (" + groupArray->GetFormattedString(caption, fOptions->GetViewMode()) + ")");
          }
          if (options.Contains(O::tmoColorizeExtensionGroups) && !extensions &&
              !options.Contains(O::tmoShowSingleFiles) && ctx.LegendData)
            ctx.LegendData->AddArray(groupArray);
          // Without extension cells the group cells take the files.
          if (!extensions && !options.Contains(O::tmoShowUsers))
            for (auto& [key, captions] : groupsOfKey)
              for (const std::string& caption : captions)
                if (Ref<TTreeMapElement> cell = groupCellOf(caption)) cellsOfKey[LowerCaseText(key)].push_back(cell);
        }
        const bool colourise = options.Contains(O::tmoColorizeExtensions) || options.Contains(O::tmoColorizeUsers);
        int32_t counter = 0;
        for (const std::string& key : extensions || options.Contains(O::tmoShowUsers) ? array->GetKeys(true)
                                                                                      : std::vector<std::string>{}) {
          if (filter.Family != F::None && !filter.KeepsKey(key)) continue;
          std::vector<Ref<TTreeMapElement>> parents;
          if (groups) {
            auto found = groupsOfKey.find(key);
            // A key of no group (and no catch-all group) ends the cells here.
            if (found == groupsOfKey.end()) break;
            for (const std::string& caption : found->second)
              if (Ref<TTreeMapElement> group = groupCellOf(caption)) parents.push_back(group);
          }
          Ref<TTreeMapElement> cell = extensions ? Ref<TTreeMapElement>(Make<TTreemapElementExtension>(element))
                                                 : Ref<TTreeMapElement>(Make<TTreemapElementUser>(element));
          cell->SetValue(array->GetValue(key, percent));
          // An extension cell starts with the caption "*", so ".txt" gives "*.txt (12 MB)". An
          // owner cell starts empty and shows the bare name before the bracket.
          cell->SetCaption(cell->GetCaption() + key + " (" + array->GetFormattedString(key, fOptions->GetViewMode()) +
                           ")");
          cell->SetChildCount(0);
          // Owners get the asterisk too, although their string is no pattern; FilesOfCell and
          // CreateSearchExpression allow for it.
          cell->SetFilterString("*" + key);
          if (colourise) cell->SetColor(TCustomAssocSizeArray::GetColorForKey(key));
          if (groups) {
            for (const Ref<TTreeMapElement>& group : parents) {
              // An extension that belongs to two groups has one cell object, placed below both.
              // The group's child count serves as the next free index, so it grows with each cell.
              // The group needs its handle already here, because the map's key is the parent's ID.
              // A taken slot means that the cells were built before.
              const TTreemapElementID groupID = ctx.Handles->Handle(Ref<IInterface>(group));
              if (ctx.Map->Contains(groupID, group->GetChildCount())) return; // built by an earlier request
              ctx.Map->Set(groupID, group->GetChildCount(), Ref<IInterface>(cell));
              group->SetChildCount(group->GetChildCount() + 1);
            }
          } else {
            if (ctx.Map->Contains(ParentID, counter)) {
              // Built by an earlier request of this map, files included.
              ChildCount = static_cast<int32_t>(array->GetCount(true));
              return;
            }
            ctx.Map->Set(ParentID, counter, Ref<IInterface>(cell));
          }
          cellsOfKey[LowerCaseText(key)].push_back(cell);
          ++counter;
        }
        if (!groups) ChildCount = counter;
        if (colourise && !options.Contains(O::tmoShowSingleFiles) && ctx.LegendData) ctx.LegendData->AddArray(array);
      }
    }
    if (!options.Contains(O::tmoShowSingleFiles) || element->GetPlainValue(VT(TViewType::vt_Files)) <= 0) return;
    const bool users = options.Contains(O::tmoShowUsers);
    if (!options.Contains(O::tmoShowExtensionGroups) && !options.Contains(O::tmoShowExtensions) &&
        !options.Contains(O::tmoCacheSingleFiles) && !users && filter.Key.empty()) {
      // The files are the leaf's own sub-items.
      ChildCount = GetChildFolderCount(element, pWorkItem);
      return;
    }
    // Files without a cell of their own follow the statistics cells.
    int32_t counter = ChildCount;
    for (const Ref<IHierarchicalElement>& file : FilesBelow(element)) {
      // Brings the file's key into the form used in cellsOfKey. Extensions get their dot, so "jpg"
      // becomes ".jpg", and an empty key becomes "."; owners keep their name in lower case.
      std::string key = LowerCaseText(file->GetFormattedString(VT(users ? TViewType::vt_Owner : TViewType::vt_Extension)));
      if (!users && !key.empty() && key.front() != '.') key.insert(key.begin(), '.');
      if (key.empty()) key = ".";
      if (filter.Family == F::Groups) {
        if (!filter.Group || !filter.Group->GetPatterns().Matches(file->GetFormattedString(VT(TViewType::vt_Name))))
          continue;
      } else if (filter.Family == F::Users) {
        if (!SameText(file->GetFormattedString(VT(TViewType::vt_Owner)), filter.Key)) continue;
      } else if (filter.Family == F::Extensions) {
        std::string extension = file->GetFormattedString(VT(TViewType::vt_Extension));
        if (!extension.empty() && extension.front() != '.') extension.insert(extension.begin(), '.');
        if (!SameText(extension.empty() ? "." : extension, filter.Key)) continue;
      }
      auto found = cellsOfKey.find(key);
      if (found != cellsOfKey.end()) {
        // The file goes below each cell of its key, at that cell's next free index, so with
        // overlapping groups it appears more than once in the map.
        for (const Ref<TTreeMapElement>& cell : found->second) {
          ctx.Map->Set(ctx.Handles->Handle(Ref<IInterface>(cell)), cell->GetChildCount(), Ref<IInterface>(file));
          cell->SetChildCount(cell->GetChildCount() + 1);
        }
      } else if (options.Contains(O::tmoCacheSingleFiles) || !filter.Key.empty()) {
        // A file whose key has no cell becomes a direct child of the parent, numbered after the
        // statistics cells. Without the cache option or a filter key it is left out.
        ctx.Map->Set(ParentID, counter++, Ref<IInterface>(file));
        ChildCount = counter;
      }
    }
    return;
  }
  // A statistics cell only reports the count it was given while its parent was being counted, so
  // the parent has to be asked first.
  if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(parent)) ChildCount = cell->GetChildCount();
}

// Decides whether the map gets a drive frame with a cell for free space. That needs the option, a
// shown element that is a root, and a root path that is a whole volume. A view by number of files
// is excluded, as free space has no such number to set beside the folder's.
bool TTreeMapChartBasePresenter::FreeSpaceLayoutApplies(const Ref<IHierarchicalElement>& pShown,
                                                        TTreeMapAdditionalOptions pOptions) {
  if (!pShown || !pOptions.Contains(O::tmoShowEmptySpaceOnDrive)) return false;
  if (!pShown->GetFolderState().Contains(TFolderState::fsIsRoot)) return false;
  if (fOptions->GetViewMode() == VT(TViewType::vt_Files)) return false;
  Ref<IHierarchicalRoot> root = pShown->GetRoot();
  return root && IsWholeDrive && IsWholeDrive(root->GetPath());
}

// Builds the top of the free space layout and returns the frame. The frame is stored under parents
// -1 and 0, both with index -1, so a later request for the top finds it either way. Its two
// children are the shown element at index 0 and the free space at index 1. The frame's value is
// the sum of both, taken with the same column as the element's own value. If the volume cannot be
// read, free and capacity stay 0.
Ref<IInterface> TTreeMapChartBasePresenter::CreateFreeSpaceElements(TRequestContext& pContext,
                                                                   const Ref<IHierarchicalElement>& pElement) {
  int64_t free = 0, capacity = 0;
  if (VolumeSpace) VolumeSpace(pElement->GetFullPath(), free, capacity);
  const TShellColumnId percent = fOptions->GetDefaultViewTypeForPercent();
  auto frame = Make<TTreeMapElement>(pElement);
  frame->SetChildCount(2);
  frame->SetFilterString("*");
  frame->SetValue(free + THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(pElement), percent,
                                                                FilterColumnOf(fAdditionalOptions)));
  std::string caption = Tr("Drive") + " " + pElement->GetFullPath();
  if (fOptions->GetViewMode() != VT(TViewType::vt_Percent))
    caption += " (" + Tr("Total Disk Space") + ": " + FormatByteSize(capacity, false) + ")";
  frame->SetCaption(caption);
  pContext.Map->Set(-1, -1, Ref<IInterface>(frame));
  pContext.Map->Set(0, -1, Ref<IInterface>(frame));
  auto space = Make<TTreemapElementFreeSpace>(pElement);
  space->SetColor(fOptions->GetChartFreeSpaceColor());
  space->SetFilterString("*");
  space->SetValue(free);
  // In a percent view the share of the volume is shown: 50 free of 200 give 25.0 %. A capacity of
  // 0 gives 0.0 and avoids the division.
  std::string amount = fOptions->GetViewMode() == VT(TViewType::vt_Percent)
                           ? Format("%.1f %%", {capacity > 0 ? free * 100.0 / capacity : 0.0})
                           : FormatByteSize(free, false);
  space->SetCaption(Tr("Free Space") + " (" + amount + ")");
  const TTreemapElementID frameID = pContext.Handles->Handle(Ref<IInterface>(frame));
  pContext.Map->Set(frameID, 0, Ref<IInterface>(pElement));
  pContext.Map->Set(frameID, 1, Ref<IInterface>(space));
  return Ref<IInterface>(frame);
}

std::string TTreeMapChartBasePresenter::CaptionOf(const Ref<IHierarchicalElement>& pElement,
                                                  const Ref<IHierarchicalElement>& pShown, const TShellColumnId& pFilter) {
  const bool shown = pElement.Get() == pShown.Get();
  // Only a root that is itself shown goes by its title; without a title it falls back to its name
  // like the others. The shown element also gets the name of the view mode inside the brackets.
  std::string caption = shown && pElement->GetFolderState().Contains(TFolderState::fsIsRoot)
                            ? pElement->GetFormattedString(VT(TViewType::vt_Title))
                            : pElement->GetFormattedString(VT(TViewType::vt_Name));
  if (caption.empty()) caption = pElement->GetFormattedString(VT(TViewType::vt_Name));
  caption += " (" +
             Trim(THierarchicalComparer::GetFilteredFormattedString(Ref<IMetaDataFormatter>(pElement), fOptions->GetViewMode(),
                                                                    pFilter, fOptions->GetSizeFormat()));
  if (shown) caption += " - " + ChartViewTypeName(fOptions->GetViewMode());
  return caption + ")";
}

// Describes one cell. The object is looked up in three steps: in the map under parent and index,
// then as the parent itself by its handle, and last as the shown element or, in the free space
// layout, the frame made for it. For a tree element the value, caption and colour come from the
// element, for a statistics cell from what TreeMapGetChildCount stored. ID NoTreemapElement tells
// the chart that there is nothing to show, as for a dead element or an index out of range.
void TTreeMapChartBasePresenter::TreeMapGetChildData(void*, TTreemapElementID ParentID, int32_t Index,
                                                     TTreemapElementID, ITreeMapWorkItem* pWorkItem,
                                                     TTreemapItem& TreemapData) {
  TRequestContext ctx = ContextOf(pWorkItem);
  auto* job = dynamic_cast<THierarchicalTreemapWorkItem*>(pWorkItem);
  const TTreeMapAdditionalOptions options = ctx.Options ? *ctx.Options : job->AdditionalOptions();
  Ref<IInterface> object = ctx.Map->Find(ParentID, Index);
  const bool inMap = object != nullptr;
  if (!object && ParentID != NoTreemapElement && ParentID != 0) object = ctx.Handles->Resolve(ParentID);
  bool top = false;
  if (!object) {
    if (!ctx.Shown) {
      TreemapData.ID = NoTreemapElement;
      return;
    }
    object = FreeSpaceLayoutApplies(ctx.Shown, options) ? CreateFreeSpaceElements(ctx, ctx.Shown)
                                                        : Ref<IInterface>(ctx.Shown);
    top = true;
  }
  if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(object)) {
    if (IsDead(element)) {
      TreemapData.ID = NoTreemapElement;
      return;
    }
    // An object from the map is already the wanted child, and the shown element found last stands
    // for itself. Only an object reached through its parent's handle is the parent, so only then
    // does the index pick a child. A negative index asks for the parent's own data.
    if (Index >= 0 && !inMap && !top) {
      element = GetChildFolder(element, pWorkItem, Index);
      if (!element || IsDead(element)) {
        TreemapData.ID = NoTreemapElement;
        return;
      }
    }
    TreemapData.ID = ctx.Handles->Handle(Ref<IInterface>(element));
    TreemapData.InterfaceReference = Ref<IInterface>(element);
    TreemapData.Value = THierarchicalComparer::GetFilteredValue(
        Ref<IHierarchicalBase>(element), fOptions->GetDefaultViewTypeForPercent(), FilterColumnOf(options));
    if (IsFile(element)) {
      TreemapData.HasChildren = false;
    } else if (element->GetPlainValue(VT(TViewType::vt_Folders)) > 0) {
      // This must agree with what TreeMapGetChildCount would build. A folder without subfolders
      // has children only if it has files and at least one option that turns them into cells.
      TreemapData.HasChildren = true;
    } else {
      TreemapData.HasChildren = element->GetPlainValue(VT(TViewType::vt_Files)) > 0 &&
                                (options.Contains(O::tmoShowExtensionGroups) || options.Contains(O::tmoShowExtensions) ||
                                 options.Contains(O::tmoShowSingleFiles) || options.Contains(O::tmoShowUsers));
    }
    TreemapData.Caption = CaptionOf(element, ctx.Shown, FilterColumnOf(options));
    if (IsFile(element) && options.Contains(O::tmoColorizeSingleFiles)) {
      TreemapData.Color = TCustomAssocSizeArray::GetColorForKey(FileColourKey(element));
    }
    return;
  }
  if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(object)) {
    TreemapData.ID = ctx.Handles->Handle(object);
    TreemapData.InterfaceReference = object;
    TreemapData.Value = cell->GetValue();
    TreemapData.Caption = cell->GetCaption();
    TreemapData.HasChildren = cell->GetChildCount() > 0;
    // Free space keeps its own colour as soon as any of these three kinds is coloured. The other
    // cells need the flag of their own kind; without it Color stays as the caller preset it.
    const bool anyColour = options.Contains(O::tmoColorizeExtensionGroups) || options.Contains(O::tmoColorizeExtensions) ||
                           options.Contains(O::tmoColorizeSingleFiles);
    if ((Query<ITreeMapElementExtension>(object) && options.Contains(O::tmoColorizeExtensions)) ||
        (Query<ITreeMapElementExtensionGroup>(object) && options.Contains(O::tmoColorizeExtensionGroups)) ||
        (Query<ITreeMapElementUser>(object) && options.Contains(O::tmoColorizeUsers)) ||
        (Query<ITreeMapElementFreeSpace>(object) && anyColour))
      TreemapData.Color = cell->GetColor();
  }
}

TShellColumnId TTreeMapChartBasePresenter::FilterColumnOf(TTreeMapAdditionalOptions pOptions) {
  // An empty column means no filter.
  return pOptions.Contains(O::tmoIgnoreGlobalFilters) ? TShellColumnId{} : fOptions->GetFilteredViewType();
}

bool TTreeMapChartBasePresenter::TRequestFilter::KeepsKey(const std::string& pKey) const {
  // The group's patterns are made for file names, so the key is dressed up as one: ".jpg" is
  // tested as "*.jpg". Without a group the key itself has to match, and an empty one keeps all.
  if (Group) return Group->GetPatterns().Matches("*" + pKey);
  return Key.empty() || SameText(pKey, Key);
}

// Takes the global filter column apart for the cell handlers. The column's format tells the
// family, and its property number leads through the mapper to the key: an extension, an owner or a
// group's caption. A column of another kind leaves the family at its default and so filters no
// cells. For the group family, Group stays null if there are no file types to search.
TTreeMapChartBasePresenter::TRequestFilter TTreeMapChartBasePresenter::FilterOf(TTreeMapAdditionalOptions pOptions) {
  TRequestFilter filter;
  const TShellColumnId column = FilterColumnOf(pOptions);
  using F = TRequestFilter::TFamily;
  if (column.FormatId == TStatisticsColumns::ExtensionGroupFormatId()) filter.Family = F::Groups;
  else if (column.FormatId == TStatisticsColumns::ExtensionFormatId()) filter.Family = F::Extensions;
  else if (column.FormatId == TStatisticsColumns::UserFormatId()) filter.Family = F::Users;
  else return filter;
  Ref<TColumnsMapper> mapper = fOptions->GetCustomColumnsMapper();
  if (mapper) filter.Key = mapper->GetKey(static_cast<int32_t>(column.PropertyId));
  if (filter.Family == F::Groups)
    if (Ref<IFileTypeGroups> groups = fOptions->GetFileTypes()) filter.Group = groups->FindByCaption(filter.Key);
  return filter;
}

std::string TTreeMapChartBasePresenter::HintLine(const TShellColumnId& pColumn, std::string_view pFallbackCaption,
                                                 const std::string& pValue) {
  // Without a column set every line shows, under its own caption.
  std::string caption = Tr(pFallbackCaption);
  // Where a column set exists, it decides: a column it does not contain gives an empty string, so
  // the line vanishes from the hint.
  if (Ref<IViewTypeColumns> columns = fOptions->GetColumns()) {
    Ref<IColumn> column;
    if (!columns->TryGetValue(pColumn, column) || !column) return {};
    caption = column->GetCaption();
  }
  return ui::FormatHintLine(caption, pValue);
}

void TTreeMapChartBasePresenter::TreeMapGetHint(void*, TTreemapElementID ElementID, TTreemapElementID, int32_t,
                                                std::string& HintText) {
  const Ref<IHierarchicalElement> shown = GetCurrentHierarchicalObject();
  if (!shown || IsDead(shown)) return;
  // The hint's size line needs a column of sizes. A view by percent or number of files falls back
  // to the plain size; the number of files has its own line anyway.
  TShellColumnId sizeColumn = fOptions->GetViewMode();
  if (sizeColumn != VT(TViewType::vt_Size) && sizeColumn != VT(TViewType::vt_Allocated) &&
      sizeColumn != VT(TViewType::vt_CDSize))
    sizeColumn = VT(TViewType::vt_Size);
  const std::string_view sizeCaption = sizeColumn == VT(TViewType::vt_Size)        ? "Size"
                                       : sizeColumn == VT(TViewType::vt_Allocated) ? "Allocated"
                                                                                   : "CD Size";
  const TShellColumnId filter = FilterColumnOf(fAdditionalOptions);
  const bool longTips = fOptions->GetChartShowLongTooltips();
  Ref<IInterface> object = ElementID == NoTreemapElement ? Ref<IInterface>(shown) : fHandles->Resolve(ElementID);
  std::string text;
  if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(object)) {
    if (IsDead(element)) return;
    if (longTips) {
      HintText = Trim(element->GetFormattedString(VT(TViewType::vt_LongHintText)));
      return;
    }
    auto value = [&](const TShellColumnId& pColumn) {
      return THierarchicalComparer::GetFilteredFormattedString(Ref<IMetaDataFormatter>(element), pColumn, filter,
                                                               fOptions->GetSizeFormat());
    };
    text = HintLine(VT(TViewType::vt_DisplayPath), "Path", value(VT(TViewType::vt_DisplayPath))) +
           HintLine(sizeColumn, sizeCaption, value(sizeColumn)) +
           HintLine(VT(TViewType::vt_Files), "Files", value(VT(TViewType::vt_Files))) +
           HintLine(VT(TViewType::vt_Folders), "Folders", value(VT(TViewType::vt_Folders)));
  } else if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(object)) {
    const bool user = Query<ITreeMapElementUser>(object) != nullptr;
    const bool extension = Query<ITreeMapElementExtension>(object) != nullptr;
    if (!user && !extension && !Query<ITreeMapElementExtensionGroup>(object)) {
      HintText.clear(); // the drive frame and the free space
      return;
    }
    Ref<IHierarchicalElement> owner = cell->HierarchicalElement();
    if (IsDead(owner)) return;
    Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(owner);
    Ref<ICustomAssocSizeArray> array;
    if (provider) array = user ? provider->GetUserSizeArray() : provider->GetExtensionSizeArray();
    if (!array || array->IsEmpty()) {
      HintText.clear();
      return;
    }
    // The key is won back from the caption: "*.txt (12 MB)" is cut at the last " (", and an
    // extension cell then loses its asterisk, which leaves ".txt". Searching from the end allows
    // brackets within a group's name.
    std::string key = cell->GetCaption();
    const size_t bracket = key.rfind(" (");
    if (bracket != std::string::npos) key.resize(bracket);
    if (extension && !key.empty()) key.erase(0, 1);
    if (Query<ITreeMapElementExtensionGroup>(object)) {
      // A group's figures are the sums of its extensions.
      Ref<IFileTypeGroups> types = fOptions->GetFileTypes();
      auto sum = Make<TExtensionSizeArray>();
      TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(
          array,
          [&](const std::string& pKey, int32_t pGroupIndex, bool) {
            if (types->GetItem(pGroupIndex)->GetCaption() == key)
              sum->Add(key, Ref<IMetaDataFormatter>(array->GetItem(pKey)));
          },
          true, types);
      array = sum;
    }
    std::string path = owner->GetFullPath();
    if (path.empty() || path.back() != '/') path += '/';
    const std::string shownPath = extension ? path + "*" + key : path + "[" + key + "]";
    auto sized = [&](TViewType pColumn) { return array->GetFormattedString(key, VT(pColumn)); };
    if (longTips) {
      text = HintLine(VT(TViewType::vt_Name), "Name", extension ? "*" + key : key) +
             HintLine(VT(TViewType::vt_DisplayPath), "Path", shownPath) +
             HintLine(VT(TViewType::vt_Size), "Size", sized(TViewType::vt_Size)) +
             HintLine(VT(TViewType::vt_Allocated), "Allocated", sized(TViewType::vt_Allocated)) +
             HintLine(VT(TViewType::vt_Percent), "Percent", sized(TViewType::vt_Percent)) +
             HintLine(VT(TViewType::vt_Files), "Files", sized(TViewType::vt_Files)) +
             (user ? HintLine(VT(TViewType::vt_Owner), "Owner", key)
                   : HintLine(VT(TViewType::vt_Extension), "Extension", key)) +
             HintLine(VT(TViewType::vt_DisplayPathWithoutName), "Folder Path", owner->GetFullPath()) +
             HintLine(VT(TViewType::vt_PathLength), "Path Length",
                      owner->GetFormattedString(VT(TViewType::vt_PathLength)));
    } else {
      text = HintLine(VT(TViewType::vt_DisplayPath), "Path", shownPath) +
             HintLine(sizeColumn, sizeCaption, array->GetFormattedString(key, sizeColumn)) +
             HintLine(VT(TViewType::vt_Files), "Files", sized(TViewType::vt_Files)) +
             HintLine(VT(TViewType::vt_Folders), "Folders", "0");
    }
  } else {
    HintText.clear();
    return;
  }
  HintText = Trim(text);
}

// ---- Drawing and jobs ----

void TTreeMapChartBasePresenter::ChartGetImageIndex(void*, const TTreemapItem& pTreemapData, ITreeMapWorkItem*,
                                                    int32_t& pImageIndex) {
  pImageIndex = -1;
  const Ref<IInterface>& object = pTreemapData.InterfaceReference;
  TTreemapIcons& icons = TTreemapIcons::Instance();
  if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(object)) {
    if (!IsFile(element)) {
      pImageIndex = icons.Folder();
      return;
    }
    std::string extension = element->GetFormattedString(VT(TViewType::vt_Extension));
    if (!extension.empty() && extension.front() != '.') extension.insert(extension.begin(), '.');
    // Find only looks up, so this handler can serve a job on a worker. An extension not loaded yet
    // gets the generic file icon.
    pImageIndex = icons.Find(extension.empty() ? "." : extension);
  } else if (Query<ITreeMapElementExtensionGroup>(object)) {
    // The icon of the group that holds the cell's first extension.
    const std::string filter = Query<ITreeMapElement>(object)->GetFilterString();
    // From "*.jpg;*.png" the first pattern "*.jpg" is taken, and ".jpg" without the asterisk finds
    // the group whose icon is used. A string shorter than two characters has no extension and
    // leaves -1.
    const std::string first = filter.substr(0, filter.find(';'));
    Ref<IFileTypeGroups> groups = fOptions->GetFileTypes();
    if (first.size() < 2 || !groups) return;
    const int index = groups->IndexOfMatchingGroup(first.substr(1));
    if (Ref<IFileTypeGroup> group = index >= 0 ? groups->GetItem(index) : nullptr)
      pImageIndex = icons.Find(TTreemapIcons::IconExtensionOf(group));
  } else if (auto* cell = dynamic_cast<TTreeMapElement*>(object.Get())) {
    // The drive frame holds a folder; the elements' own answer indexes the system icons.
    const bool frame = !Query<ITreeMapElementExtension>(object) && !Query<ITreeMapElementUser>(object) &&
                       !Query<ITreeMapElementFreeSpace>(object);
    pImageIndex = frame ? icons.Folder() : cell->GetImage(TImageKind::ikNormal);
  }
}

// Highlights the cell of the highlighted element and the cells of the folders that contain it at
// any depth. Statistics cells are never highlighted, because their object is no tree element.
void TTreeMapChartBasePresenter::ChartCheckHighlight(const TSortArrayElement& pElement, bool& pResult) {
  pResult = false;
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pElement.Data.InterfaceReference);
  Ref<IHierarchicalElement> highlighted = fHighlightedElement;
  if (!GetCurrentHierarchicalObject() || !highlighted || !element) return;
  pResult = element.Get() == highlighted.Get() || IsAncestorElement(element, highlighted, kUnlimitedDepth);
}

// Gives a new job all it needs to work without reading the presenter's changing state: a copy of
// the options, the shown element, empty legend data and the sort column. Icons are loaded here as
// well, since the worker cannot load them. An option changed later reaches the next job, not this
// one.
void TTreeMapChartBasePresenter::ChartNewWorkItem(void*, ITreeMapWorkItem* pWorkItem) {
  auto* job = dynamic_cast<THierarchicalTreemapWorkItem*>(pWorkItem);
  if (!job) return;
  job->AdditionalElements()->Clear();
  job->SetAdditionalOptions(fAdditionalOptions);
  job->SetCurrentHierarchicalElement(GetCurrentHierarchicalObject());
  job->SetLegendData(Make<TExtensionSizeArray>());
  job->LegendSortColumn = fOptions->GetViewMode();
  TTreemapIcons::Instance().LoadFor(GetCurrentHierarchicalObject(), fOptions->GetFileTypes());
  // A hit test or a drag image resolves IDs of the shown picture.
  if (!job->GetFlags().Contains(TTreemapFlag::tmfPaintConcurrent)) job->SetHandles(fHandles);
}

// Takes over the results of a finished worker job; from then on clicks and hints are answered from
// them. The four parts belong together: the map and the snapshots use IDs that only this job's
// handle table can resolve, so taking over one without the others would lead IDs to wrong objects.
// A cancelled job is ignored, and a job that did not run on a worker has used the presenter's
// state all along.
void TTreeMapChartBasePresenter::ChartWorkItemDone(void*, ITreeMapWorkItem* pWorkItem) {
  auto* job = dynamic_cast<THierarchicalTreemapWorkItem*>(pWorkItem);
  if (!job || !job->GetFlags().Contains(TTreemapFlag::tmfPaintConcurrent) || job->GetStatus() == TTaskStatus::Canceled)
    return;
  fAdditionalElements = job->AdditionalElements();
  fHandles = job->Handles();
  fLegendData = job->LegendData();
  fChildSnapshots = std::move(job->ChildSnapshots());
}

void TTreeMapChartBasePresenter::ChartAfterDraw(void*, QPainter&) {
  // When painting directly, the legend data is filled by the cell requests during the drawing and
  // so is complete only now. A job on a worker fills its legend in PrepareLegend instead.
  if (fChart && !fChart->PaintConcurrent() && fChart->LegendContent().empty()) FillLegendContent(fLegendData);
}

// Applies a colour picked beforehand to the clicked cell. What is painted depends on the cell and
// the options: the key of a single file, an extension or a group gets a custom colour, free space
// changes its own option, and any other cell colours its whole layer. A key colour also discards
// the presenter's map and legend data, since the cells in them were given their colours when they
// were made.
void TTreeMapChartBasePresenter::ChartMouseDown(void*, Qt::MouseButton Button, Qt::KeyboardModifiers, int32_t X,
                                                int32_t Y) {
  if (!fChart || fOptions->GetChartColorizeColor() == clNoColor) return;
  const TColor colour = fOptions->GetChartColorizeColor();
  if (Button == Qt::LeftButton) {
    Ref<IInterface> object = fHandles->Resolve(fChart->GetIDByPosition(TPoint{X, Y}));
    const TTreeMapAdditionalOptions o = fAdditionalOptions;
    Ref<IHierarchicalElement> file = Query<IHierarchicalElement>(object);
    if (file && !IsFile(file)) file = nullptr;
    std::string key;
    bool keyed = false;
    if (file && o.Contains(O::tmoShowSingleFiles) && o.Contains(O::tmoColorizeSingleFiles)) {
      key = FileColourKey(file);
      keyed = true;
    } else if (Ref<ITreeMapElementExtension> extension = Query<ITreeMapElementExtension>(object);
               extension && o.Contains(O::tmoShowExtensions) && o.Contains(O::tmoColorizeExtensions)) {
      // "*.txt" gives ".txt". The min keeps substr within an empty string, and a key without an
      // extension is filed under "(none)" like such files.
      key = extension->GetFilterString().substr(std::min<size_t>(1, extension->GetFilterString().size()));
      if (key.empty() || key == ".") key = Tr("(none)");
      keyed = true;
    } else if (Ref<ITreeMapElementExtensionGroup> group = Query<ITreeMapElementExtensionGroup>(object);
               group && o.Contains(O::tmoShowExtensionGroups) && o.Contains(O::tmoColorizeExtensionGroups)) {
      // "Pictures (12 MB)" is cut at the bracket, loses the space at its end and becomes
      // "pictures", the key by which TreeMapGetChildCount looks up the group's colour.
      key = group->GetCaption();
      key = LowerCaseText(TrimRight(key.substr(0, key.find('('))));
      keyed = true;
    } else if (Query<ITreeMapElementFreeSpace>(object) &&
               (o.Contains(O::tmoColorizeExtensionGroups) || o.Contains(O::tmoColorizeExtensions) ||
                o.Contains(O::tmoColorizeSingleFiles))) {
      fOptions->SetChartFreeSpaceColor(colour);
    } else {
      const int32_t layer = fChart->GetLayerByPosition(TPoint{X, Y});
      if (layer >= 0) fChart->SetArrayColor(layer, colour);
    }
    if (keyed) {
      if (Ref<TSliceColorDictionary> custom = fOptions->GetCustomSliceColors()) custom->AddOrSetValue(key, colour);
      // Cells keep the colour they were made with: the next picture makes them anew.
      fAdditionalElements = nullptr;
      fLegendData = Make<TExtensionSizeArray>();
    }
  }
  // A click with another button ends the colouring too, without painting anything.
  fOptions->SetChartColorizeColor(clNoColor);
  fChart->SetCacheInvalid(true);
}

void TTreeMapChartBasePresenter::ChartDblClick(void*) {
  Ref<TElementPresenterManager> manager = GetPresenterManager();
  if (!fChart || !manager) return;
  Ref<IInterface> object;
  try {
    // The chart may refuse the position with this exception; the double click then does nothing.
    object = fHandles->Resolve(fChart->GetIDByPosition(fChart->LastMousePosition()));
  } catch (const EInvalidOperation&) {
    return;
  }
  if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(object)) {
    manager->SetCurrentHierarchicalObject(element);
  } else if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(object)) {
    // A statistics cell cannot become the current element, so the folder it belongs to does, and
    // the extra event lets others react to the cell.
    manager->SetCurrentHierarchicalObject(cell->HierarchicalElement());
    if (OnAdditionalElementDoubleClick) OnAdditionalElementDoubleClick(fChart.data());
  }
}

// Collects what a drag from a cell carries, as file URLs. Leaving DataObject untouched means that
// there is nothing to drag; that is the answer in restricted or read-only mode, outside of cells,
// for free space, and when no item passes the checks. A statistics cell stands for its files,
// which are listed afresh from the tree at this moment.
void TTreeMapChartBasePresenter::ChartCreateDataObject(void*, TTreemapElementID ElementID, TTreemapElementID, int32_t,
                                                       std::unique_ptr<QMimeData>& DataObject) {
  if (fOptions->GetRestrictedMode() || fOptions->GetReadOnlyMode() || ElementID == NoTreemapElement) return;
  Ref<IInterface> object = fHandles->Resolve(ElementID);
  if (Query<ITreeMapElementFreeSpace>(object)) return;
  std::vector<Ref<IHierarchicalElement>> items;
  if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(object)) {
    items = FilesOfCell(cell);
  } else {
    Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(object);
    if (!element) element = GetCurrentHierarchicalObject();
    if (element) items.push_back(element);
  }
  QList<QUrl> urls;
  std::vector<Ref<IInterface>> dragged;
  for (const Ref<IHierarchicalElement>& item : items) {
    if (IsDead(item)) continue;
    const THierarchicalObjectType type = item->GetHierarchicalObjectType();
    if (type != THierarchicalObjectType::htFolder && type != THierarchicalObjectType::htFile) continue;
    const std::string path = item->GetFullPath();
    // Only absolute paths can be turned into local file URLs; other items are left out.
    if (path.empty() || path.front() != '/') continue;
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    dragged.emplace_back(item);
  }
  if (urls.isEmpty()) return;
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  // The drag manager gets the same items as the URLs, in the same order, so both sides of the drag
  // speak of one selection.
  if (Ref<IDragManager> drags = Query<IDragManager>(GetPresenterManager())) drags->SetDraggedItems(dragged);
  DataObject = std::move(data);
}

// Finds the folder a drop on a cell is meant for. A tree element stands for itself and a
// statistics cell for its folder; without either the shown element is taken. A file passes the
// drop on to its parent. The result is null when nothing is shown.
Ref<IHierarchicalElement> TTreeMapChartBasePresenter::DropTargetOf(TTreemapElementID pElementID) {
  Ref<IInterface> object = pElementID == NoTreemapElement ? nullptr : fHandles->Resolve(pElementID);
  Ref<IHierarchicalElement> target = Query<IHierarchicalElement>(object);
  if (!target)
    if (Ref<ITreeMapElement> cell = Query<ITreeMapElement>(object)) target = cell->HierarchicalElement();
  if (!target) target = GetCurrentHierarchicalObject();
  if (target && IsFile(target)) target = target->GetParent();
  return target;
}

void TTreeMapChartBasePresenter::ChartDragOver(void*, const QMimeData* Source, TTreemapElementID ElementID,
                                               TTreemapElementID, int32_t, Qt::KeyboardModifiers Shift, TPoint Pt,
                                               Qt::DropAction& Effect, bool& Accept) {
  Accept = false;
  Ref<IDragManager> drags = Query<IDragManager>(GetPresenterManager());
  if (!drags) return;
  // The effect goes in as what the source offers and comes back as what the drag manager chose. It
  // is converted back only on acceptance; a refusal gives the ignore action.
  int32_t effect = TKivDragData::EffectsOf(Effect);
  Accept = drags->DragOver(TKivDragData::DataObjectOf(Source), Ref<IInterface>(static_cast<IZoomable*>(this)),
                           Ref<IInterface>(DropTargetOf(ElementID)), TKivDragData::KeyStateOf(Shift),
                           TDragPoint{Pt.X, Pt.Y}, effect);
  Effect = Accept ? TKivDragData::ActionOf(effect) : Qt::IgnoreAction;
}

void TTreeMapChartBasePresenter::ChartDrop(void*, const QMimeData* Source, TTreemapElementID, TTreemapElementID, int32_t,
                                           Qt::KeyboardModifiers Shift, TPoint Pt, Qt::DropAction& Effect) {
  Ref<IDragManager> drags = Query<IDragManager>(GetPresenterManager());
  if (!drags || !fChart) {
    Effect = Qt::IgnoreAction;
    return;
  }
  // The drop is reported in screen coordinates, while ChartDragOver hands on the position as it
  // comes. No target is passed here; ChartDragOver is the one that names it to the drag manager.
  const QPoint screen = fChart->mapToGlobal(QPoint(Pt.X, Pt.Y));
  if (!drags->PerformDragDrop(TKivDragData::DataObjectOf(Source), Ref<IInterface>(static_cast<IZoomable*>(this)),
                              TDragPoint{screen.x(), screen.y()}, TKivDragData::KeyStateOf(Shift)))
    Effect = Qt::IgnoreAction;
}

void TTreeMapChartBasePresenter::ChartDragLeave(void*) {
  if (Ref<IDragManager> drags = Query<IDragManager>(GetPresenterManager())) drags->DragLeave();
}

// ---- The folder treemap ----

std::vector<Ref<IHierarchicalElement>>& TFolderTreemapPresenter::Snapshot(const Ref<IHierarchicalElement>& pElement,
                                                                          ITreeMapWorkItem* pWorkItem) {
  // Lists an element's children once per map and answers later calls from that list, so the count
  // and the indexes given to the chart stay in step while a scan adds items. The lists are kept by
  // handle ID in the request's own snapshots. The returned reference remains valid when other
  // elements are added, but not after the snapshots are cleared.
  TRequestContext ctx = ContextOf(pWorkItem);
  const TTreemapElementID id = ctx.Handles->Handle(Ref<IInterface>(pElement));
  auto found = ctx.Snapshots->find(id);
  if (found != ctx.Snapshots->end()) return found->second;
  std::vector<Ref<IHierarchicalElement>> items;
  if (pElement->GetPlainValue(VT(TViewType::vt_Folders)) <= 0) {
    // A leaf's sub-items are its files.
    items = FilesBelow(pElement);
  } else if (Ref<IFolderData> folder = Query<IFolderData>(pElement)) {
    for (const Ref<IFolderData>& item : folder->SubItemsSnapshot())
      if (item) items.push_back(Ref<IHierarchicalElement>(item));
  }
  // An empty list is stored as well, so an element without children is not searched again within
  // the same map.
  return (*ctx.Snapshots)[id] = std::move(items);
}

int32_t TFolderTreemapPresenter::GetChildFolderCount(const Ref<IHierarchicalElement>& pElement,
                                                     ITreeMapWorkItem* pWorkItem) {
  return static_cast<int32_t>(Snapshot(pElement, pWorkItem).size());
}

Ref<IHierarchicalElement> TFolderTreemapPresenter::GetChildFolder(const Ref<IHierarchicalElement>& pElement,
                                                                  ITreeMapWorkItem* pWorkItem, int32_t pIndex) {
  if (IsDead(pElement)) return nullptr;
  std::vector<Ref<IHierarchicalElement>>& items = Snapshot(pElement, pWorkItem);
  // A null result makes TreeMapGetChildData answer with NoTreemapElement, so an index outside the
  // snapshot gives no cell.
  if (pIndex < 0 || static_cast<size_t>(pIndex) >= items.size()) return nullptr;
  return items[static_cast<size_t>(pIndex)];
}

} // namespace kiv
