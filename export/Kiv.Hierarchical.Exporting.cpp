#include "export/Kiv.Hierarchical.Exporting.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "history/Kiv.Hierarchical.Exporting.ListedFiles.h"
#include "model/Kiv.Hierarchical.KnownPath.h"
#include "model/Kiv.MetaData.Cache.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/concurrency/ThreadPool.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <unordered_map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <mutex>
#include <sstream>
#include <thread>
#include <typeinfo>

namespace kiv {

namespace {

// Names that are not UTF-8 keep their bytes on disk; a report for reading shows them with
// replacement characters, the same in every such format.
std::string ShownText(std::string pText) {
  // Most of a cell is plain ASCII, which is valid UTF-8 as it stands: runs of it are passed over
  // eight bytes at a time, and only the other characters are decoded.
  const char* text = pText.data();
  const size_t size = pText.size();
  size_t offset = 0;
  auto passAscii = [&] {
    for (uint64_t word; offset + 8 <= size; offset += 8) {
      std::memcpy(&word, text + offset, 8);
      if (word & 0x8080808080808080ull) break;
    }
    while (offset < size && static_cast<unsigned char>(text[offset]) < 0x80) ++offset;
  };
  passAscii();
  bool valid = true;
  while (offset < size && valid) {
    NextUtf8Char(pText, offset, &valid);
    passAscii();
  }
  if (valid) return pText;
  std::string shown;
  shown.reserve(pText.size() + 8);
  for (offset = 0; offset < pText.size();) shown += CharToUtf8(NextUtf8Char(pText, offset));
  return shown;
}

// Whether a CSV cell holds a quote, a line break or the separator, in one pass over the cell (the
// set form of find_first_of looks each character up in the set with a call of its own).
bool BreaksCSVRecord(std::string_view pValue, std::string_view pSeparator) {
  if (pSeparator.size() > 1 && pValue.find(pSeparator) != std::string_view::npos) return true;
  const char separator = pSeparator.size() == 1 ? pSeparator[0] : '"';
  for (const char c : pValue)
    if (c == '"' || c == '\r' || c == '\n' || c == separator) return true;
  return false;
}

using V = TViewType;

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool ViewTypeOf(const TShellColumnId& pColumn, TViewType& pViewType) {
  return TMetaDataHelperEx::AsViewType(pColumn, pViewType);
}

constexpr int64_t cUnknownValue = std::numeric_limits<int64_t>::min();
// How the model shows a rate that has no finite value.
constexpr std::string_view cUnboundedRate = "+\u221E";

// Root values of the root's own property set: 100 drive caption, 101 filter, 102 excluded items.
TShellColumnId RootInfoColumn(uint32_t pPid) {
  static const TGUID id = [] {
    TGUID g;
    TGUID::TryParse("{EE078ABB-E874-41A0-8C36-0A0B1F756184}", g);
    return g;
  }();
  return {id, pPid};
}

// The shell's volume values: 2 free space, 3 capacity.
TShellColumnId VolumeColumn(uint32_t pPid) {
  static const TGUID id = [] {
    TGUID g;
    TGUID::TryParse("{9B174B35-40FF-11D2-A27E-00C04FC30871}", g);
    return g;
  }();
  return {id, pPid};
}

bool IsOneOf(const TShellColumnId& pColumn, std::initializer_list<TViewType> pTypes) {
  TViewType v;
  if (!ViewTypeOf(pColumn, v)) return false;
  return std::find(pTypes.begin(), pTypes.end(), v) != pTypes.end();
}

int64_t PlainValue(const Ref<IInterface>& pElement, TViewType pViewType) {
  auto formatter = QueryObject<IMetaDataFormatter>(pElement);
  return formatter ? formatter->GetPlainValue(VT(pViewType)) : 0;
}

THierarchicalObjectType ObjectTypeOf(const Ref<IInterface>& pElement, bool& pKnown) {
  auto object = QueryObject<IHierarchicalObject>(pElement);
  pKnown = static_cast<bool>(object);
  return object ? object->GetHierarchicalObjectType() : THierarchicalObjectType::htFile;
}

TRecursionLevel ChildRecursionLevel(const TRecursionLevel& pLevel) {
  TRecursionLevel child = TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false,
                                                  {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection},
                                                  nullptr);
  child.HierarchicalObjectTypes = pLevel.HierarchicalObjectTypes;
  child.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFolder);
  return child;
}

using TElements = std::vector<Ref<IMetaDataFormatter>>;

void Append(TElements& pElements, const Ref<IEnumerator<Ref<IHierarchicalElement>>>& pEnumerator) {
  while (pEnumerator && pEnumerator->MoveNext()) {
    Ref<IHierarchicalElement> child = pEnumerator->GetCurrent();
    pElements.push_back(Ref<IMetaDataFormatter>(child.Get()));
  }
}

// The level the children of a tree element are asked with, as the walk enumerates them.
TRecursionLevel ElementChildLevel(const Ref<IHierarchicalElement>& pElement, TRecursionLevel pChildLevel) {
  const THierarchicalObjectType type = pElement->GetHierarchicalObjectType();
  if (type == THierarchicalObjectType::htFileCollection) {
    const bool files = pChildLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile);
    pChildLevel.HierarchicalObjectTypes = files ? THierarchicalObjectTypes{THierarchicalObjectType::htFile}
                                                : THierarchicalObjectTypes{};
  } else if (pChildLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFileCollection) &&
             pElement->GetPlainValue(VT(V::vt_Folders)) > 0) {
    // The files of a folder with sub-folders appear only under its file-collection node.
    pChildLevel.HierarchicalObjectTypes.Exclude(THierarchicalObjectType::htFile);
  }
  return pChildLevel;
}

TChildrenFuture RequestChildren(const Ref<IHierarchicalElement>& pElement, const TRecursionLevel& pChildLevel) {
  if (pElement->GetHierarchicalObjectType() == THierarchicalObjectType::htFile) return nullptr;
  return pElement->GetEnumeratorFiltered(ElementChildLevel(pElement, pChildLevel));
}

TElements Collect(const TChildrenFuture& pFuture) {
  TElements result;
  if (pFuture) Append(result, pFuture->GetValue());
  return result;
}

// The children of a tree element that pass the child level, as the walk enumerates them.
TElements ChildrenOfElement(const Ref<IHierarchicalElement>& pElement, const TRecursionLevel& pChildLevel) {
  return Collect(RequestChildren(pElement, pChildLevel));
}

// The children of any list element: a tree element's filtered children, a group's members (the
// files of a duplicates group), else what it enumerates.
TElements ChildrenOf(const Ref<IInterface>& pParent, const TRecursionLevel& pLevel) {
  if (auto element = QueryObject<IHierarchicalElement>(pParent)) return ChildrenOfElement(element, ChildRecursionLevel(pLevel));
  TElements result;
  if (auto parent = Query<IHierarchicalParent>(pParent)) {
    for (const Ref<IHierarchicalObject>& child : parent->GetChildren())
      if (auto row = Query<IMetaDataFormatter>(child)) result.push_back(row);
    return result;
  }
  if (auto group = Query<IParent<Ref<IBasicSizeData>>>(pParent)) {
    // A file-type group of the extensions list: its extensions.
    for (const Ref<IBasicSizeData>& member : group->GetChildren())
      if (member) result.push_back(Ref<IMetaDataFormatter>(member.Get()));
    return result;
  }
  if (auto enumerable = Query<IEnumerable<Ref<IMetaDataFormatter>>>(pParent)) {
    auto it = enumerable->GetEnumerator();
    while (it && it->MoveNext()) result.push_back(it->GetCurrent());
  }
  return result;
}

int64_t AdvanceForSkipped(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool pCounting) {
  bool known = false;
  if (pCounting && ObjectTypeOf(pElement, known) == THierarchicalObjectType::htFolder && known) {
    int64_t n = PlainValue(pElement, V::vt_Folders);
    if (pLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile)) n += PlainValue(pElement, V::vt_Files);
    return n;
  }
  return 1;
}

int ToInt(int64_t pValue) {
  return static_cast<int>(std::clamp<int64_t>(pValue, 0, std::numeric_limits<int>::max()));
}

} // namespace

// ---- Column sets ---------------------------------------------------------------------------

bool IsQuotedCSVColumn(const TShellColumnId& pColumn) {
  return IsOneOf(pColumn, {V::vt_Name, V::vt_DisplayPath, V::vt_Owner, V::vt_Attributes, V::vt_FileType, V::vt_Extension,
                           V::vt_DisplayPathWithoutName, V::vt_Permissions, V::vt_Version, V::vt_Error, V::vt_Annotation,
                           V::vt_Title, V::vt_MD5, V::vt_UserFullName, V::vt_UserComment, V::vt_OfficeAuthor, V::vt_SHA256,
                           V::vt_InheritPermissions, V::vt_OwnPermissions, V::vt_LinkTarget, V::vt_Description,
                           V::vt_NameWithoutExtension, V::vt_LocalPathOnRemoteSystem, V::vt_FullPath, V::vt_PathWithoutName});
}

bool IsPathColumn(const TShellColumnId& pColumn) {
  return IsOneOf(pColumn, {V::vt_Name, V::vt_DisplayPath, V::vt_DisplayPathWithoutName, V::vt_LocalPathOnRemoteSystem,
                           V::vt_FullPath, V::vt_PathWithoutName});
}

bool IsPercentageColumn(const TShellColumnId& pColumn) {
  return IsOneOf(pColumn, {V::vt_Percent, V::vt_CompressionRate, V::vt_SizeChangePercent});
}

bool TBaseExport::NeedsPrefetch(const TShellColumnId& pMetaData) {
  if (TMetaDataHelper::IsViewType(pMetaData))
    return IsOneOf(pMetaData, {V::vt_Owner, V::vt_Permissions, V::vt_Version, V::vt_Hardlinks, V::vt_ADS, V::vt_MD5,
                               V::vt_UserFullName, V::vt_OfficeAuthor, V::vt_OfficeLastSaveDate, V::vt_SHA256,
                               V::vt_InheritPermissions, V::vt_OwnPermissions, V::vt_LinkTarget, V::vt_Description,
                               V::vt_VersionCount, V::vt_ImageIndex});
  static const std::vector<TGUID> ownSets = [] {
    std::vector<TGUID> sets;
    for (const char* text : {"{80DF0A3B-763F-49EA-A557-9345F47F8BE5}", "{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}",
                             "{F189D14F-88A2-4325-AD33-FBA873C2795E}", "{8605E506-42F7-43B4-9756-B847997BD48C}"}) {
      TGUID g;
      TGUID::TryParse(text, g);
      sets.push_back(g);
    }
    return sets;
  }();
  if (std::find(ownSets.begin(), ownSets.end(), pMetaData.FormatId) != ownSets.end()) return false;
  static const TShellColumnId neverPrefetched = [] {
    TShellColumnId id;
    TGUID::TryParse("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}", id.FormatId);
    id.PropertyId = 2147483635u;
    return id;
  }();
  return !(pMetaData == neverPrefetched);
}

std::vector<Ref<IColumn>> TBaseExport::VisibleColumns(const Ref<IViewTypeColumns>& pColumns, TMediaType pMediaType) {
  std::vector<Ref<IColumn>> result;
  if (!pColumns) return result;
  auto visible = pColumns->GetVisibleEnumerator(pMediaType);
  auto it = visible ? visible->GetEnumerator() : nullptr;
  while (it && it->MoveNext())
    if (auto column = it->GetCurrent()) result.push_back(column);
  return result;
}

// ---- The default rows of a tree ------------------------------------------------------------

int64_t TDefaultHierarchicalViewModelProvider::CountRows(const Ref<IHierarchicalObject>& pRoot, const TExportSettings&,
                                                         bool& pCounting) {
  pCounting = true;
  if (!pRoot) return 0;
  return pRoot->GetPlainValue(VT(V::vt_Folders)) + 1;
}

Ref<IInterface> TDefaultHierarchicalViewModelProvider::GetRootElements(const Ref<IHierarchicalObject>& pRoot) {
  return Ref<IInterface>(pRoot.Get());
}

int32_t TDefaultHierarchicalViewModelProvider::Compare(const Ref<IMetaDataFormatter>& pLeft,
                                                       const Ref<IMetaDataFormatter>& pRight,
                                                       const Ref<IHierarchicalObject>&) {
  auto byText = [&](const TShellColumnId& pColumn) {
    const std::string a = LowerCaseText(pLeft->GetFormattedString(pColumn)), b = LowerCaseText(pRight->GetFormattedString(pColumn));
    return a < b ? -1 : a > b ? 1 : 0;
  };
  const TShellColumnId column = GetSortColumn();
  int32_t result = 0;
  const int64_t a = pLeft->GetPlainValue(column), b = pRight->GetPlainValue(column);
  if (a != TPlainValue::None && b != TPlainValue::None) {
    result = a < b ? -1 : a > b ? 1 : 0;
  } else {
    result = byText(column);
  }
  // Equal values keep one order whatever the direction.
  if (result == 0) result = byText(VT(V::vt_Name)) * GetSortSign();
  return result;
}

std::string TDefaultHierarchicalViewModelProvider::GetFormattedValue(const Ref<IMetaDataFormatter>& pElement,
                                                                     const TShellColumnId& pColumn,
                                                                     const Ref<IHierarchicalObject>&,
                                                                     const TSizeFormat& pSizeFormat) {
  if (!pElement) return {};
  return FormatSizeColumnValue(pColumn, *pElement, pSizeFormat);
}

// ---- Settings ------------------------------------------------------------------------------

TExportSettings TExportSettings::Create(const Ref<IInterface>& pRootFolder, const TRecursionLevel& pRecursionLevel,
                                        std::vector<Ref<IInterface>> pPresenters) {
  TExportSettings settings;
  settings.RootFolder = pRootFolder;
  settings.RecursionLevel = pRecursionLevel;
  settings.Presenter = std::move(pPresenters);
  settings.Progress = Make<TDummyProgressControl>();
  return settings;
}

Ref<IHierarchicalObject> TExportSettings::HierarchicalObject() const { return QueryObject<IHierarchicalObject>(RootFolder); }

// ---- Prefetch ------------------------------------------------------------------------------

// What one prefetch run shares with its work items. It is complete before the first item is queued and
// never changes afterwards, except for the stop flag the exporter shares with every run; the items hold
// it, not the exporter, so an exporter that is gone leaves them nothing dangling. The pool is not owned
// here: the exporter keeps it, and an item runs on one of its threads, which keep the pool alive. Holding
// no reference also means an item left queued after the stop does not keep the pool (and so itself) alive.
struct TBaseExport::TPrefetch {
  TPrefetch(TWorkerThreadPoolRefCounted* pPool, std::shared_ptr<std::atomic<bool>> pDisposed,
            Ref<ICancellationIndicator> pCancel, TRecursionLevel pLevel, TMetaDataArray pColumns)
      : Pool(pPool), Disposed(std::move(pDisposed)), Cancel(std::move(pCancel)), Level(std::move(pLevel)),
        Columns(std::move(pColumns)) {}

  TWorkerThreadPoolRefCounted* const Pool;
  const std::shared_ptr<std::atomic<bool>> Disposed;
  const Ref<ICancellationIndicator> Cancel;
  const TRecursionLevel Level;
  const TMetaDataArray Columns;

  bool Stopped() const { return Disposed->load() || (Cancel && Cancel->IsCancellationRequested()); }

  void Queue(std::function<void()> pWork, TPriority pPriority) const {
    if (Disposed->load()) return;
    Pool->AddWorkItem(Make<TAsyncProcedure>(std::move(pWork), Cancel), pPriority);
  }

  void PrefetchElement(const Ref<IMetaDataFormatter>& pElement) const {
    if (!pElement || !Level.ShouldInclude(pElement, false)) return;
    for (const auto& column : Columns) {
      if (Stopped()) return;
      (void)pElement->GetFormattedString(column);
    }
  }

  // Computes the slow values of one folder's files once they are listed.
  static void QueueFiles(const std::shared_ptr<const TPrefetch>& pSelf, const TChildrenFuture& pFiles) {
    if (!pFiles || pSelf->Columns.empty()) return;
    pSelf->Queue([pSelf, pFiles] {
      auto files = pFiles->GetValue();
      if (!files || Query<ISingleThreaded>(files)) return;
      while (!pSelf->Stopped() && files->MoveNext()) {
        Ref<IHierarchicalElement> file = files->GetCurrent();
        if (file && file->GetHierarchicalObjectType() == THierarchicalObjectType::htFile)
          pSelf->PrefetchElement(Ref<IMetaDataFormatter>(file.Get()));
      }
    }, TPriority::Normal);
  }

  // Loads the files of every included folder and computes their slow values.
  static void FolderFiles(const std::shared_ptr<const TPrefetch>& pSelf, const Ref<IInterface>& pParent) {
    std::vector<Ref<IInterface>> stack{pParent};
    while (!stack.empty() && !pSelf->Stopped()) {
      Ref<IInterface> parent = stack.back();
      stack.pop_back();
      auto formatter = QueryObject<IMetaDataFormatter>(parent);
      if (formatter && !pSelf->Level.ShouldInclude(formatter, true)) continue;
      if (auto element = QueryObject<IHierarchicalElement>(parent)) {
        auto future = element->GetEnumeratorFiltered(TRecursionLevel::Create(
            VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false, {THierarchicalObjectType::htFile}, nullptr));
        if (future && !pSelf->Columns.empty()) {
          pSelf->Queue([pSelf, future] {
            auto files = future->GetValue();
            if (!files || Query<ISingleThreaded>(files)) return;
            while (!pSelf->Stopped() && files->MoveNext()) {
              Ref<IHierarchicalElement> file = files->GetCurrent();
              pSelf->PrefetchElement(Ref<IMetaDataFormatter>(file.Get()));
            }
          }, TPriority::Normal);
        }
      }
      for (auto& child : ChildrenOf(parent, pSelf->Level)) stack.push_back(Ref<IInterface>(child.Get()));
    }
  }

  static void Elements(const std::shared_ptr<const TPrefetch>& pSelf, const Ref<IInterface>& pParent) {
    std::vector<Ref<IInterface>> stack{pParent};
    while (!stack.empty() && !pSelf->Stopped()) {
      Ref<IInterface> parent = stack.back();
      stack.pop_back();
      auto formatter = QueryObject<IMetaDataFormatter>(parent);
      if (formatter && !pSelf->Level.ShouldInclude(formatter, true)) continue;
      for (auto& child : ChildrenOf(parent, pSelf->Level)) {
        if (pSelf->Stopped()) return;
        pSelf->Queue([pSelf, child] { pSelf->PrefetchElement(child); }, TPriority::Highest);
        stack.push_back(Ref<IInterface>(child.Get()));
      }
    }
  }
};

void TBaseExport::StartPrefetch(const Ref<IInterface>& pRootFolder, const std::vector<Ref<IColumn>>& pColumns,
                                const TRecursionLevel& pRecursionLevel, bool pFilesReadAhead) {
  if (fPrefetchPoolDisposed) return;
  TMetaDataArray columns;
  for (const auto& column : pColumns)
    if (NeedsPrefetch(column->GetMetaData())) columns.push_back(column->GetMetaData());
  // Files the walk reads ahead itself need the pool only for their slow values.
  const bool files = pRecursionLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile) &&
                     (!pFilesReadAhead || !columns.empty());
  const bool folders = !columns.empty() && pRecursionLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFolder);
  if (!files && !folders) return;

  auto& progress = fExportSettings.Progress;
  progress->SetMarquee(true);
  if (auto status = Query<IStatusProgress>(progress)) status->SetStatusCaption("Preparation: Loading file information");

  if (!fPrefetchPool) {
    fPrefetchDisposed = std::make_shared<std::atomic<bool>>(false);
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    const int32_t processors = static_cast<int32_t>(UsableProcessorCount());
    config.MaxRunningThreads = Options()->GetMaximumThreads();
    config.MaxCpuUsage = std::clamp(100 - 5 * processors, 60, 80);
    std::weak_ptr<std::atomic<bool>> weak = fPrefetchDisposed;
    Ref<IKivProgressControl> progressRef = progress;
    config.OnAllWorkItemsFinished = [weak, progressRef](bool pTerminated) {
      auto disposed = weak.lock();
      if (pTerminated || !disposed || disposed->load() || !progressRef) return;
      if (auto status = Query<IStatusProgress>(progressRef)) status->SetStatusCaption({});
      progressRef->SetMarquee(false);
    };
    fPrefetchPool = Ref<TWorkerThreadPoolRefCounted>(new TWorkerThreadPoolRefCounted(config));
    fPrefetchPool->SetUseLIFO(false);
    ++fPrefetchPoolsStarted;
  }
  auto self = std::make_shared<const TPrefetch>(fPrefetchPool.Get(), fPrefetchDisposed, Ref<ICancellationIndicator>(progress),
                                                pRecursionLevel, std::move(columns));
  // A snapshot of the root for the walkers: a plain list is copied, a tree element is shared. A
  // list is often its own cursor, which the walkers would otherwise move under the export's walk.
  Ref<IInterface> root = pRootFolder;
  if (pRootFolder && !QueryObject<IHierarchicalElement>(pRootFolder))
    root = Ref<IInterface>(Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(ChildrenOf(pRootFolder, pRecursionLevel)).Get());
  if (files && !pFilesReadAhead) self->Queue([self, root] { TPrefetch::FolderFiles(self, root); }, TPriority::Normal);
  if (folders) self->Queue([self, root] { TPrefetch::Elements(self, root); }, TPriority::Normal);
  fPrefetchRun = self;
}

void TBaseExport::StopPrefetch() noexcept {
  fPrefetchRun = nullptr;
  fPrefetchPoolDisposed = true;
  if (fPrefetchDisposed) fPrefetchDisposed->store(true);
  Ref<TWorkerThreadPoolRefCounted> pool = std::move(fPrefetchPool);
  if (pool) {
    try {
      pool->Dispose();
    } catch (...) {
    }
  }
}

// ---- The base exporter ---------------------------------------------------------------------

TBaseExport::TBaseExport() = default;

TBaseExport::~TBaseExport() { StopPrefetch(); }

Ref<TKIVVedoZaredGlobalOptions> TBaseExport::Options() const {
  if (fExportSettings.Options) return fExportSettings.Options;
  return TKIVVedoZaredGlobalOptions::Instance();
}

Ref<TMediaSettings> TBaseExport::MediaSettings() { return Options()->GetMedia()->GetItem(MediaType()); }

void TBaseExport::Initialize() {
  if (!fExportSettings.Progress) fExportSettings.Progress = Make<TDummyProgressControl>();
  fLevel = 0;
  if (!fProgressInitialized)
    fExportSettings.Progress->SetCaption(TProductInfo::ProductName() + " " + TMediaTypeHelper::ToCaption(MediaType()) +
                                         " Export");
  fExportSettings.Progress->Show();
  TMetaDataCache::BeginNoAsync();
  fNoAsyncStarted = true;
  fWasInitialized = true;
}

void TBaseExport::Dispose() {
  StopPrefetch();
  if (!fWasInitialized) return;
  fWasInitialized = false;
  if (fNoAsyncStarted) {
    fNoAsyncStarted = false;
    TMetaDataCache::EndNoAsync();
  }
  if (!fProgressInitialized && fExportSettings.Progress) fExportSettings.Progress->Close();
}

bool TBaseExport::IsCancelled() { return fExportSettings.Progress && fExportSettings.Progress->IsCancellationRequested(); }

void TBaseExport::ExportPresenter(const Ref<IInterface>&) { throw ENotImplemented(); }

void TBaseExport::PerformExport(const TExportSettings& pExportSettings) {
  // Files that programs read back keep the invariant number format whatever the user's locale.
  std::optional<TInvariantNumbersScope> invariantNumbers;
  if (const TMediaType media = MediaType();
      media == TMediaType::cmCSV || media == TMediaType::cmXML || media == TMediaType::cmSQLite)
    invariantNumbers.emplace();
  Ref<IHierarchicalRoot> keepRoot;
  if (auto object = pExportSettings.HierarchicalObject()) keepRoot = object->GetRoot();
  fExportSettings = pExportSettings;
  if (!fWasInitialized) Initialize();
  auto& progress = fExportSettings.Progress;
  const Ref<IHierarchicalObject> root = fExportSettings.HierarchicalObject();

  if (!fProgressInitialized) {
    progress->SetMarquee(true);
    progress->SetMax(0);
    progress->SetPosition(0);
    for (const auto& presenter : fExportSettings.Presenter) {
      int64_t n = 100;
      bool counting = true;
      if (auto list = Query<IExportInformationProvider>(presenter)) {
        auto provider = list->GetViewModelProvider();
        n = provider ? provider->CountRows(root, fExportSettings, counting) : 0;
      } else if (Query<IDirectoryTreeBasePresenter>(presenter)) {
        n = TDefaultHierarchicalViewModelProvider().CountRows(root, fExportSettings, counting);
      }
      progress->SetMax(ToInt(progress->GetMax() + n));
    }
  }
  progress->SetMarquee(false);
  if (MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::SummaryInformation)) ExportSummaryInformation(root);

  if (fExportSettings.Presenter.empty()) {
    if (fExportSettings.RootFolder) {
      progress->SetMax(ToInt(PlainValue(fExportSettings.RootFolder, V::vt_Folders)));
      ExportPresenterAsList(fExportSettings.RootFolder, nullptr);
    }
    return;
  }
  bool first = true;
  for (const auto& presenter : fExportSettings.Presenter) {
    if (!first) BeginNextPresenter();
    first = false;
    if (Query<IDirectoryTreeBasePresenter>(presenter) || Query<IExportInformationProvider>(presenter)) {
      ExportPresenterAsList(fExportSettings.RootFolder, presenter);
    } else {
      progress->StepIt(50, {}, {});
      ExportPresenter(presenter);
      progress->StepIt(50, {}, {});
    }
    if (progress->IsCancellationRequested()) break;
  }
}

void TBaseExport::ExportPresenterAsList(const Ref<IInterface>& pRootFolder, const Ref<IInterface>& pPresenter) {
  const Ref<IHierarchicalObject> rootObject = QueryObject<IHierarchicalObject>(pRootFolder);
  const bool rootUsable = !pRootFolder || rootObject;
  if (auto list = Query<IExportInformationProvider>(pPresenter)) {
    Ref<IViewModelProvider> provider = list->GetViewModelProvider();
    TRecursionLevel level =
        rootUsable ? list->GetRecursionLevel(rootObject, fExportSettings)
                   : TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false,
                                             {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection},
                                             nullptr);
    const auto& queryable = fExportSettings.RecursionLevel.QueryablePresenter;
    if (queryable && Ref<IInterface>(queryable.Get()).Get() != pPresenter.Get())
      level.QueryablePresenter = Query<IMetaDataViewStateProvider>(pPresenter);
    level.IncludeExpandedOnly = level.IncludeExpandedOnly && fExportSettings.RecursionLevel.IncludeExpandedOnly;
    level.MarkState = fExportSettings.RecursionLevel.MarkState;
    Ref<IViewTypeColumns> columns = list->GetViewTypeColumns(MediaType());
    ExportList(rootUsable && provider ? provider->GetRootElements(rootObject) : pRootFolder, columns, level, provider);
    return;
  }
  if (pPresenter && !Query<IDirectoryTreeBasePresenter>(pPresenter))
    throw EInvalidOperation("Could not obtain information for this presenter to export it as list.");
  Ref<IViewTypeColumns> columns;
  GetTreeColumns(columns);
  // The tree's rows come in the order of the column set on the medium; a set that names no order
  // gives the main window's (largest first by default), files within a folder as well.
  TColumnSortSettings sort = Options()->GetColumns()->GetSortOptions(MediaType());
  if (!sort.IsSorted() && !sort.NoSorting) sort = TColumnSortSettings::Create(Options()->GetSortBy());
  Ref<IViewModelProvider> provider = Make<TDefaultHierarchicalViewModelProvider>(sort);
  ExportList(rootUsable ? provider->GetRootElements(rootObject) : pRootFolder, columns, fExportSettings.RecursionLevel,
             provider);
}

namespace {

// Frees the children of the folders the walk has written, on a thread of its own and in the
// walk's order, so that the walk does not wait for it.
class TBackgroundUnloader {
public:
  explicit TBackgroundUnloader(Ref<IDataModelUnloader> pUnloader)
      : fUnloader(std::move(pUnloader)), fThread([this] { Work(); }) {}
  ~TBackgroundUnloader() {
    {
      std::lock_guard guard(fLock);
      fDone = true;
    }
    fChanged.notify_one();
    fThread.join();
  }
  TBackgroundUnloader(const TBackgroundUnloader&) = delete;
  TBackgroundUnloader& operator=(const TBackgroundUnloader&) = delete;

  void Unload(Ref<IHierarchicalElement> pElement) {
    {
      std::lock_guard guard(fLock);
      fQueue.push_back(std::move(pElement));
    }
    fChanged.notify_one();
  }

private:
  void Work() {
    EnsureAlternateSignalStack();
    std::unique_lock lock(fLock);
    for (;;) {
      fChanged.wait(lock, [this] { return fDone || !fQueue.empty(); });
      if (fQueue.empty()) return;
      Ref<IHierarchicalElement> element = std::move(fQueue.front());
      fQueue.pop_front();
      lock.unlock();
      try {
        fUnloader->UnloadChildren(element, false);
      } catch (const std::exception& e) {
        TDebug::LogException(e);
      }
      element = nullptr;
      lock.lock();
    }
  }

  Ref<IDataModelUnloader> fUnloader;
  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<Ref<IHierarchicalElement>> fQueue;
  bool fDone = false;
  std::thread fThread;
};

} // namespace

// One list's walk: a pre-order traversal with an explicit stack, since scanned trees can be
// deeper than the call stack allows.
struct TBaseExport::TWalk {
  TBaseExport& Export;
  const Ref<IViewTypeColumns>& Columns;
  const TRecursionLevel& Level;
  const Ref<IViewModelProvider>& Provider;
  Ref<IHierarchicalObject> Root;
  bool Counting = true;
  int64_t Budget = std::numeric_limits<int64_t>::max();
  Ref<IDataModelUnloader> Unloader;
  // A tree walked with its files: the folders' files are read ahead and counted.
  std::unique_ptr<TFolderFilesReadAhead> Ahead;
  std::unique_ptr<TListedFilesCheck> Check;

  // The elements whose children are the files of one folder, listed again.
  bool ListsFiles(const Ref<IHierarchicalElement>& pElement) const {
    const THierarchicalObjectType type = pElement->GetHierarchicalObjectType();
    if (type != THierarchicalObjectType::htFileCollection &&
        (type != THierarchicalObjectType::htFolder || pElement->GetPlainValue(VT(V::vt_Folders)) != 0))
      return false;
    return Level.ShouldInclude(Ref<IMetaDataFormatter>(pElement.Get()), true);
  }

  // One folder's files made ready on the pool while the walk writes the rows before them: in the
  // walk's order, whether each is written, and their row texts where the exporter makes them ahead.
  struct TFileRows {
    TElements Files;
    int64_t Listed = 0;
    bool Sorted = false;
    // Empty when the listing holds more than files.
    std::vector<char> Included;
    // The files' row texts one after another, file i's ending at TextEnds[i]: one buffer, freed
    // once by the walk, instead of a string a row. Empty where the exporter does not make rows ahead.
    std::string Text;
    std::vector<size_t> TextEnds;
    std::string_view TextOf(size_t pIndex) const {
      const size_t begin = pIndex == 0 ? 0 : TextEnds[pIndex - 1];
      return std::string_view(Text).substr(begin, TextEnds[pIndex] - begin);
    }
    // The row of the element that lists them, made after the listing recounted it.
    bool OwnRendered = false;
    std::string OwnText;
  };
  // Most folders hold a few files only: one pool job makes the rows of several folders, so that
  // the pool's wake-ups and the walk's waits come once a batch instead of once a folder.
  static constexpr int64_t cBatchFiles = 512;
  static constexpr size_t cBatchFolders = 64;
  using TBatchRows = std::vector<std::shared_ptr<TFileRows>>;
  struct TRowBatch {
    std::vector<std::pair<Ref<IHierarchicalElement>, TChildrenFuture>> Folders;
    int64_t Files = 0;
    // None while the batch still takes folders.
    Ref<IFuture<std::shared_ptr<TBatchRows>>> Job;
  };
  // Each element read ahead: its batch and its place there.
  std::unordered_map<IHierarchicalElement*, std::pair<std::shared_ptr<TRowBatch>, size_t>> RowJobs;
  std::shared_ptr<TRowBatch> OpenBatch;
  std::vector<std::weak_ptr<TRowBatch>> QueuedBatches;
  std::atomic<bool> JobsStopped{false};
  // Rows are made ahead unless the level asks the view which rows it shows (not from the pool).
  bool RowsAhead = false;
  std::shared_ptr<TFileRows> LastRows;

  // The walk ends only once no job of it runs any more.
  ~TWalk() {
    JobsStopped.store(true);
    for (const auto& weak : QueuedBatches) {
      std::shared_ptr<TRowBatch> batch = weak.lock();
      if (!batch || !batch->Job) continue;
      try {
        batch->Job->GetValue();
      } catch (const std::exception&) {
        // The walk has ended; what a job it no longer waits for met is of no use.
      }
    }
  }

  void QueueOpenBatch() {
    if (!OpenBatch || OpenBatch->Folders.empty()) return;
    std::shared_ptr<TRowBatch> batch = std::move(OpenBatch);
    OpenBatch = nullptr;
    auto folders = std::make_shared<std::vector<std::pair<Ref<IHierarchicalElement>, TChildrenFuture>>>(
        std::move(batch->Folders));
    batch->Folders.clear();
    batch->Job = TFuture<std::shared_ptr<TBatchRows>>::CreateAndQueue([this, folders] {
      auto rows = std::make_shared<TBatchRows>();
      rows->reserve(folders->size());
      TAncestorPaths paths;
      for (const auto& [element, files] : *folders) rows->push_back(MakeRows(element, files, paths));
      return rows;
    });
    // Batches whose rows were all taken are gone; the rest are waited for when the walk ends.
    std::erase_if(QueuedBatches, [](const std::weak_ptr<TRowBatch>& pWeak) { return pWeak.expired(); });
    QueuedBatches.push_back(batch);
  }

  // The paths of the folders from the root down to the one a batch is at, known to the rows made
  // there: a folder's path is built from its parent's, which would otherwise be built again from
  // the root for every folder, and a batch's folders are neighbours in the walk.
  class TAncestorPaths {
  public:
    TAncestorPaths() = default;
    TAncestorPaths(const TAncestorPaths&) = delete;
    TAncestorPaths& operator=(const TAncestorPaths&) = delete;
    // The known paths end in the order they began.
    ~TAncestorPaths() {
      while (!fStack.empty()) fStack.pop_back();
    }

    const std::string& PathOf(const Ref<IHierarchicalElement>& pFolder) {
      std::vector<Ref<IHierarchicalElement>> above; // not on the stack, nearest first
      size_t keep = 0;
      for (Ref<IHierarchicalElement> element = pFolder; element; element = element->GetParent()) {
        auto on = std::find_if(fStack.begin(), fStack.end(), [&](const TEntry& e) { return e.Element == element; });
        if (on != fStack.end()) {
          keep = static_cast<size_t>(on - fStack.begin()) + 1;
          break;
        }
        above.push_back(element);
      }
      while (fStack.size() > keep) fStack.pop_back();
      for (auto it = above.rbegin(); it != above.rend(); ++it) {
        TEntry& entry = fStack.emplace_back();
        entry.Element = std::move(*it);
        entry.Path = entry.Element->GetFullPath();
        entry.Known.emplace(entry.Element.Get(), entry.Path);
        entry.Level.emplace(entry.Element.Get(), entry.Element->GetPlainValue(VT(V::vt_DirLevel)));
      }
      return fStack.back().Path;
    }

  private:
    struct TEntry {
      Ref<IHierarchicalElement> Element;
      std::string Path;
      std::optional<TKnownFullPath> Known;
      std::optional<TKnownDirLevel> Level;
    };
    std::deque<TEntry> fStack;
  };

  // Runs on the pool: the values it reads are the ones the walk reads, from other threads too.
  std::shared_ptr<TFileRows> MakeRows(const Ref<IHierarchicalElement>& pElement, const TChildrenFuture& pFiles,
                                      TAncestorPaths& pPaths) const {
    auto rows = std::make_shared<TFileRows>();
    if (JobsStopped.load()) return rows;
    rows->Files = Collect(pFiles);
    // The files build their paths from their folder's, and the element's own row uses it too.
    Ref<IHierarchicalElement> folder =
        pElement->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection ? pElement->GetParent() : pElement;
    if (folder) pPaths.PathOf(folder);
    rows->OwnRendered = Export.RenderRow(Ref<IMetaDataFormatter>(pElement.Get()), Columns, Provider, rows->OwnText);
    for (const auto& file : rows->Files) {
      bool known = false;
      if (!file || ObjectTypeOf(Ref<IInterface>(file.Get()), known) != THierarchicalObjectType::htFile || !known) return rows;
      ++rows->Listed;
    }
    if (dynamic_cast<TDefaultHierarchicalViewModelProvider*>(Provider.Get())) {
      rows->Files = Sorted(std::move(rows->Files));
      rows->Sorted = true;
    }
    const size_t n = rows->Files.size();
    rows->Included.resize(n);
    rows->TextEnds.reserve(n);
    std::optional<TKnownDirLevel> knownLevel;
    if (Level.MetaData == VT(V::vt_DirLevel)) knownLevel.emplace(pElement.Get(), pElement->GetPlainValue(VT(V::vt_DirLevel)));
    bool rendered = true;
    std::string text;
    for (size_t i = 0; i < n && !JobsStopped.load(); ++i) {
      rows->Included[i] = Level.ShouldInclude(rows->Files[i], false);
      if (rendered && rows->Included[i]) {
        if (Export.RenderRow(rows->Files[i], Columns, Provider, text)) rows->Text += text;
        else rendered = false;
      }
      rows->TextEnds.push_back(rows->Text.size());
    }
    if (!rendered) {
      rows->Text.clear();
      rows->TextEnds.clear();
    } else {
      // Rows left when the walk stopped are not written.
      rows->TextEnds.resize(n, rows->Text.size());
    }
    return rows;
  }

  TFolderListing Request(const Ref<IHierarchicalElement>& pElement) {
    TFolderListing listing;
    listing.Counted = Check ? Check->Counted(*pElement) : -1;
    listing.Children = RequestChildren(pElement, ChildRecursionLevel(Level));
    if (Export.fPrefetchRun) TPrefetch::QueueFiles(Export.fPrefetchRun, listing.Children);
    if (listing.Children && RowsAhead && !RowJobs.contains(pElement.Get())) {
      if (!OpenBatch) OpenBatch = std::make_shared<TRowBatch>();
      RowJobs[pElement.Get()] = {OpenBatch, OpenBatch->Folders.size()};
      OpenBatch->Folders.emplace_back(pElement, listing.Children);
      OpenBatch->Files += std::max<int64_t>(1, pElement->GetPlainValue(VT(V::vt_Files)));
      if (OpenBatch->Files >= cBatchFiles || OpenBatch->Folders.size() >= cBatchFolders) QueueOpenBatch();
    }
    return listing;
  }

  // The sub-folders the walk descends into below pElement, in its order.
  std::vector<Ref<IHierarchicalElement>> FoldersOf(const Ref<IHierarchicalElement>& pElement) {
    std::vector<Ref<IHierarchicalElement>> folders;
    if (Level.FlatListOnly || !Level.ShouldInclude(Ref<IMetaDataFormatter>(pElement.Get()), true)) return folders;
    for (const auto& child : Sorted(ChildrenOf(Ref<IInterface>(pElement.Get()), Level))) {
      auto element = QueryObject<IHierarchicalElement>(child);
      if (element && element->GetHierarchicalObjectType() != THierarchicalObjectType::htFile)
        folders.push_back(std::move(element));
    }
    return folders;
  }

  void StartReadAhead(const Ref<IInterface>& pRootFolder) {
    auto root = QueryObject<IHierarchicalElement>(pRootFolder);
    if (!root || Level.FlatListOnly || !Level.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile)) return;
    Check = std::make_unique<TListedFilesCheck>(root, Level);
    RowsAhead = !Level.IncludeExpandedOnly && !Level.IncludeInitializedOnly &&
                Level.MarkState != TMarkState::ms_Selected && Level.MarkState != TMarkState::ms_Checked;
    Ahead = std::make_unique<TFolderFilesReadAhead>(
        root, [this](const Ref<IHierarchicalElement>& pElement) { return FoldersOf(pElement); },
        [this](const Ref<IHierarchicalElement>& pElement) { return ListsFiles(pElement); },
        [this](const Ref<IHierarchicalElement>& pElement) { return Request(pElement); });
  }

  // The children of a list element, in the walk's order; the files of a folder come read ahead
  // (their rows in LastRows), and are counted.
  TElements Listing(const Ref<IInterface>& pParent) {
    LastRows = nullptr;
    if (Ahead)
      if (auto element = QueryObject<IHierarchicalElement>(pParent); element && ListsFiles(element)) {
        TFolderListing listing = Ahead->Take(element);
        std::shared_ptr<TFileRows> rows;
        if (auto job = RowJobs.find(element.Get()); job != RowJobs.end()) {
          auto [batch, index] = std::move(job->second);
          RowJobs.erase(job);
          // The walk has come to rows still waiting for their batch to fill: it goes now.
          if (!batch->Job) QueueOpenBatch();
          std::shared_ptr<TBatchRows> made = batch->Job->GetValue();
          rows = made && index < made->size() ? (*made)[index] : nullptr;
          if (!rows) rows = std::make_shared<TFileRows>();
        } else {
          rows = std::make_shared<TFileRows>();
          rows->Files = Collect(listing.Children);
          for (const auto& file : rows->Files) {
            bool known = false;
            if (file && ObjectTypeOf(Ref<IInterface>(file.Get()), known) == THierarchicalObjectType::htFile && known)
              ++rows->Listed;
          }
        }
        if (Check) Check->Compare(*element, listing.Counted, rows->Listed);
        if (!rows->Sorted) rows->Files = Sorted(std::move(rows->Files));
        if (!rows->Included.empty()) LastRows = rows;
        return rows->Files;
      }
    return Sorted(ChildrenOf(pParent, Level));
  }

  void Advance(int64_t pCount) {
    if (Budget <= 0 || pCount <= 0) return;
    const int64_t n = std::min(pCount, Budget);
    Export.fExportSettings.Progress->StepIt(ToInt(n), {}, {});
    Budget -= n;
  }

  void RowStep(const Ref<IMetaDataFormatter>& pElement, TRowPosition pPosition) {
    if (Level.ShouldInclude(pElement, false)) {
      Export.ProcessNode(Ref<IInterface>(pElement.Get()), pPosition, Columns, Provider);
      Advance(1);
    } else {
      Advance(AdvanceForSkipped(Ref<IInterface>(pElement.Get()), Level, Counting));
    }
  }

  TElements Sorted(TElements pElements) const {
    if (Provider && !(Provider->GetSortColumn() == TShellColumnId{}) && pElements.size() > 1) {
      const int32_t sign = Provider->GetSortSign();
      if (typeid(*Provider) == typeid(TDefaultHierarchicalViewModelProvider))
        return SortedByKeys(std::move(pElements), Provider->GetSortColumn(), sign);
      // An element gone while its listing was taken leaves a gap, which the walk passes over: the
      // provider is not asked about it.
      std::stable_sort(pElements.begin(), pElements.end(), [&](const auto& a, const auto& b) {
        if (!a || !b) return a && !b;
        return Provider->Compare(a, b, Root) * sign < 0;
      });
    }
    return pElements;
  }

  // The default provider's order, each element's values asked once instead of once per comparison.
  static TElements SortedByKeys(TElements pElements, const TShellColumnId& pColumn, int32_t pSign) {
    struct TKey {
      int64_t Value;
      std::optional<std::string> Text, Name;
    };
    std::vector<TKey> keys(pElements.size());
    for (size_t i = 0; i < pElements.size(); ++i)
      keys[i].Value = pElements[i] ? pElements[i]->GetPlainValue(pColumn) : TPlainValue::None;
    auto text = [&](size_t pIndex, std::optional<std::string>& pKept, const TShellColumnId& pOf) -> const std::string& {
      if (!pKept) pKept = pElements[pIndex] ? LowerCaseText(pElements[pIndex]->GetFormattedString(pOf)) : std::string();
      return *pKept;
    };
    const TShellColumnId name = VT(V::vt_Name);
    auto compare = [&](size_t a, size_t b) {
      int32_t result = 0;
      if (keys[a].Value != TPlainValue::None && keys[b].Value != TPlainValue::None) {
        result = keys[a].Value < keys[b].Value ? -1 : keys[a].Value > keys[b].Value ? 1 : 0;
      } else {
        const int c = text(a, keys[a].Text, pColumn).compare(text(b, keys[b].Text, pColumn));
        result = c < 0 ? -1 : c > 0 ? 1 : 0;
      }
      if (result == 0) {
        const int c = text(a, keys[a].Name, name).compare(text(b, keys[b].Name, name));
        result = (c < 0 ? -1 : c > 0 ? 1 : 0) * pSign;
      }
      return result * pSign < 0;
    };
    std::vector<size_t> order(pElements.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), compare);
    TElements sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(std::move(pElements[i]));
    return sorted;
  }

  // The children of a written row; a flat list enumerates none.
  TElements Children(const Ref<IMetaDataFormatter>& pElement) {
    if (Level.FlatListOnly) return {};
    return Listing(Ref<IInterface>(pElement.Get()));
  }

  struct TFrame {
    Ref<IMetaDataFormatter> Parent; // none for the list root
    TRowPosition ParentPosition;
    TElements Items;
    size_t Index = 0;
    // The files of a listing made ahead: item i is row i + RowsOffset of them.
    std::shared_ptr<TFileRows> Rows;
    size_t RowsOffset = 0;
  };

  // The children of pParent from the first one to write; empty when none is. pSkipped: how many
  // were left out before it.
  TElements FirstIncluded(TElements pChildren, const TFileRows* pRows, size_t& pSkipped) {
    size_t first = 0;
    while (first < pChildren.size() && pChildren[first] &&
           !(pRows ? pRows->Included[first] != 0 : Level.ShouldInclude(pChildren[first], false))) {
      if (Counting) Advance(AdvanceForSkipped(Ref<IInterface>(pChildren[first].Get()), Level, Counting));
      ++first;
    }
    pChildren.erase(pChildren.begin(), pChildren.begin() + static_cast<std::ptrdiff_t>(first));
    pSkipped = first;
    return pChildren;
  }

  std::unique_ptr<TBackgroundUnloader> Unloading;

  void EndFrame(TFrame& pFrame) {
    if (!pFrame.Parent) return;
    Export.EndChildren(Ref<IInterface>(pFrame.Parent.Get()), pFrame.ParentPosition);
    if (Unloader)
      if (auto element = QueryObject<IHierarchicalElement>(pFrame.Parent)) {
        if (!Unloading) Unloading = std::make_unique<TBackgroundUnloader>(Unloader);
        Unloading->Unload(std::move(element));
      }
  }

  void Run(const Ref<IInterface>& pRootFolder, TRowPosition pRootPosition) {
    auto rootFormatter = Query<IMetaDataFormatter>(pRootFolder);
    if (rootFormatter && !Level.ShouldInclude(rootFormatter, true)) {
      Advance(AdvanceForSkipped(pRootFolder, Level, Counting));
      return;
    }
    TElements items = Listing(pRootFolder);
    std::vector<TFrame> stack;
    // The level of each row whose children are written, for the rows below it to count from.
    struct TFrameLevels {
      std::vector<std::unique_ptr<TKnownDirLevel>> Known;
      ~TFrameLevels() {
        while (!Known.empty()) Known.pop_back();
      }
    } levels;
    stack.push_back({nullptr, pRootPosition, std::move(items), 0, std::move(LastRows), 0});
    ++Export.fLevel;
    try {
      while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Index >= frame.Items.size() || Export.IsCancelled()) {
          TFrame done = std::move(frame);
          stack.pop_back();
          if (done.Parent) levels.Known.pop_back();
          --Export.fLevel;
          EndFrame(done);
          continue;
        }
        Ref<IMetaDataFormatter> element = frame.Items[frame.Index];
        TRowPosition pos;
        pos.IsFirst = frame.Index == 0;
        pos.IsLast = frame.Index + 1 >= frame.Items.size();
        pos.AncestorsLast = pos.IsLast && frame.ParentPosition.AncestorsLast;
        const size_t row = frame.Index + frame.RowsOffset;
        ++frame.Index;
        if (!element) continue;
        if (frame.Rows) {
          // A file, with what the pool made of it.
          pos.IsLeaf = true;
          if (frame.Rows->Included[row]) {
            if (frame.Rows->TextEnds.empty())
              Export.ProcessNode(Ref<IInterface>(element.Get()), pos, Columns, Provider);
            else
              Export.ProcessRenderedNode(Ref<IInterface>(element.Get()), pos, frame.Rows->TextOf(row), Columns, Provider);
          }
          Advance(1);
          continue;
        }
        TElements children;
        std::shared_ptr<TFileRows> rows;
        size_t skipped = 0;
        if (Level.ShouldInclude(element, true)) {
          children = Children(element);
          rows = std::move(LastRows);
          children = FirstIncluded(std::move(children), rows.get(), skipped);
        }
        pos.IsLeaf = children.empty();
        if (rows && rows->OwnRendered && Level.ShouldInclude(element, false)) {
          Export.ProcessRenderedNode(Ref<IInterface>(element.Get()), pos, rows->OwnText, Columns, Provider);
          Advance(1);
        } else {
          RowStep(element, pos);
        }
        if (!pos.IsLeaf) {
          Export.BeginChildren(Ref<IInterface>(element.Get()), pos);
          IHierarchicalElement* folder = CachedCast<IHierarchicalElement>(element.Get());
          levels.Known.push_back(folder ? std::make_unique<TKnownDirLevel>(folder, element->GetPlainValue(VT(V::vt_DirLevel)))
                                        : nullptr);
          stack.push_back({element, pos, std::move(children), 0, std::move(rows), skipped});
          ++Export.fLevel;
        }
      }
    } catch (...) {
      // Every BeginChildren gets its EndChildren.
      while (!stack.empty()) {
        try {
          EndFrame(stack.back());
        } catch (...) {
        }
        stack.pop_back();
      }
      throw;
    }
  }
};

void TBaseExport::ExportList(const Ref<IInterface>& pRootFolder, const Ref<IViewTypeColumns>& pColumns,
                             const TRecursionLevel& pRecursionLevel, const Ref<IViewModelProvider>& pViewModelProvider) {
  fLevel = 0;
  // Forgotten only after the walk, which waits for the rows it has the pool make.
  struct TForget {
    std::unique_ptr<TListValues>& Values;
    ~TForget() { Values.reset(); }
  } forget{fListValues};
  TWalk walk{*this, pColumns, pRecursionLevel, pViewModelProvider, fExportSettings.HierarchicalObject(), true,
             std::numeric_limits<int64_t>::max(), nullptr};
  if (pViewModelProvider) walk.Budget = pViewModelProvider->CountRows(walk.Root, fExportSettings, walk.Counting);
  BeginList(pColumns, pViewModelProvider);

  const TRowPosition rootPos{true, true, false, true};
  auto rootFormatter = Query<IMetaDataFormatter>(pRootFolder);
  if (rootFormatter) {
    walk.RowStep(rootFormatter, rootPos);
    BeginChildren(pRootFolder, rootPos);
  } else {
    fLevel = -1;
  }
  TKivGlobalContainer::TryResolve<IDataModelUnloader>(walk.Unloader);

  auto values = std::make_unique<TListValues>();
  values->Columns = pColumns.Get();
  values->Media = MediaType();
  values->Visible = VisibleColumns(pColumns, values->Media);
  for (const auto& column : values->Visible) values->Quoted.push_back(IsQuotedCSVColumn(column->GetMetaData()) ? 1 : 0);
  values->Separator = MediaSettings()->GetListSeparator();
  values->SizeFormat = MediaSettings()->GetSizeFormat();
  values->Root = fExportSettings.HierarchicalObject();
  fListValues = std::move(values);

  auto options = Options();
  const int32_t savedThrottle = options->GetMaxThrottleWaitTime();
  if (savedThrottle == 10) options->SetMaxThrottleWaitTime(-1);
  try {
    const bool readAhead = QueryObject<IHierarchicalElement>(pRootFolder) && !pRecursionLevel.FlatListOnly &&
                           pRecursionLevel.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile);
    if (options->GetPrefetchFiles() && options->GetMaximumThreads() > 1)
      StartPrefetch(pRootFolder, VisibleColumns(pColumns, MediaType()), pRecursionLevel, readAhead);
    if (readAhead && (!rootFormatter || pRecursionLevel.ShouldInclude(rootFormatter, true))) walk.StartReadAhead(pRootFolder);
    walk.Run(pRootFolder, rootPos);
    fPrefetchRun = nullptr;
    // Of the lists of one export, the check that has most to tell is kept: changed files first.
    auto weight = [](const TListedFilesCheck* pCheck) {
      return !pCheck ? 0 : pCheck->ChangedFolders() > 0 ? 2 : pCheck->FoldersSavedWithoutFiles() > 0 ? 1 : 0;
    };
    if (weight(walk.Check.get()) > weight(fListedFiles.get())) fListedFiles = std::move(walk.Check);
  } catch (...) {
    fPrefetchRun = nullptr;
    options->SetMaxThrottleWaitTime(savedThrottle);
    if (rootFormatter) EndChildren(pRootFolder, rootPos);
    throw;
  }
  options->SetMaxThrottleWaitTime(savedThrottle);
  if (rootFormatter) EndChildren(pRootFolder, rootPos);
  EndList(pColumns);
  if (pViewModelProvider) walk.Advance(walk.Budget);
}

std::string TBaseExport::GetExportTitleLine() {
  std::string title = Options()->GetExportTitle();
  if (!title.empty()) return title;
  const auto settings = GetLocaleFormatSettings();
  return TProductInfo::ProductName() + " Report, " +
         FormatDateTime(settings.ShortDateFormat + "  " + settings.ShortTimeFormat, Now());
}

std::string TBaseExport::GetExportHeaderLine(const Ref<IHierarchicalObject>& pRootFolder) {
  if (!pRootFolder) return {};
  std::string result = pRootFolder->GetFormattedString(VT(V::vt_Title));
  if (auto root = pRootFolder->GetRoot()) {
    for (uint32_t pid : {101u, 102u}) {
      std::string text = root->GetFormattedString(RootInfoColumn(pid));
      if (!text.empty()) result += " - " + text;
    }
  }
  return ShownText(std::move(result));
}

std::string TBaseExport::GetDriveInformationString(const Ref<IHierarchicalObject>& pRootFolder,
                                                   const std::string& pDivider, const TSizeFormat& pSizeFormat) {
  if (!pRootFolder) return {};
  Ref<IHierarchicalRoot> root = pRootFolder->GetRoot();
  std::string caption = root ? root->GetFormattedString(RootInfoColumn(100)) : std::string();
  int64_t capacity, free;
  std::string result;
  if (!caption.empty()) {
    capacity = root->GetPlainValue(VolumeColumn(3));
    free = root->GetPlainValue(VolumeColumn(2));
    result = "Drive: " + caption + pDivider + " ";
  } else {
    capacity = pRootFolder->GetPlainValue(VolumeColumn(3));
    free = pRootFolder->GetPlainValue(VolumeColumn(2));
    result = "Quota Usage: ";
  }
  if (capacity == cUnknownValue && free == cUnknownValue) return {};
  auto text = [&](int64_t pValue, bool pKnown) { return pKnown ? pSizeFormat.Format(pValue) : std::string("n/a"); };
  result += "Size: " + text(capacity, capacity != cUnknownValue) + pDivider;
  result += " Used: " + text(capacity - free, capacity != cUnknownValue && free != cUnknownValue) + pDivider;
  result += " Free: " + text(free, free != cUnknownValue) + pDivider;
  return result;
}

std::string TBaseExport::GetDriveInformationLine(const std::string& pDivider) {
  const TSizeFormat format = MediaSettings()->GetSizeFormat();
  if (auto object = fExportSettings.HierarchicalObject()) return GetDriveInformationString(object, pDivider, format);
  if (auto list = Query<IEnumerable<Ref<IMetaDataFormatter>>>(fExportSettings.RootFolder)) {
    auto it = list->GetEnumerator();
    if (it && it->MoveNext())
      return GetDriveInformationString(QueryObject<IHierarchicalObject>(it->GetCurrent()), pDivider, format);
  }
  return {};
}

std::string TBaseExport::GetColumnCaption(const Ref<IColumn>& pColumn) {
  std::string caption = pColumn->GetCaption();
  auto media = MediaSettings();
  const TSizeUnit unit = media->GetSizeUnit();
  if (!media->GetIncludeUnits() && unit < TSizeUnit::suAuto &&
      IsOneOf(pColumn->GetMetaData(), {V::vt_Size, V::vt_Allocated, V::vt_Wasted, V::vt_CDSize, V::vt_AverageFileSize,
                                       V::vt_ADS, V::vt_SizeChange, V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth})) {
    std::string unitText = TSizeUnitHelper::GetUnitText(unit);
    unitText.erase(0, unitText.find_first_not_of(' '));
    unitText.erase(unitText.find_last_not_of(' ') + 1);
    caption += " (" + unitText + ")";
  }
  return caption;
}

std::string TBaseExport::GetColumnHeaderLine(const Ref<IViewTypeColumns>& pColumns, const std::string& pSeparator) {
  const std::string separator = pSeparator.empty() ? MediaSettings()->GetListSeparator() : pSeparator;
  std::string line;
  bool first = true;
  for (const auto& column : VisibleColumns(pColumns, MediaType())) {
    if (!first) line += separator;
    first = false;
    line += GetColumnCaption(column);
  }
  return line;
}

bool TBaseExport::IncludeColumnHeaders() {
  return MediaSettings()->GetHeaderSettings().Contains(THeaderSetting::ColumnHeaders);
}

const TBaseExport::TListValues* TBaseExport::ListValues(const Ref<IViewTypeColumns>& pColumns,
                                                        TMediaType pMediaType) const {
  const TListValues* values = fListValues.get();
  return values && values->Columns == pColumns.Get() && values->Media == pMediaType ? values : nullptr;
}

std::string TBaseExport::GetFormattedValue(const Ref<IViewModelProvider>& pViewModelProvider,
                                           const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                                           const Ref<IHierarchicalObject>& pRootElement) {
  const TSizeFormat format = fListValues && fListValues->Media == MediaType() ? fListValues->SizeFormat
                                                                              : MediaSettings()->GetSizeFormat();
  std::string text = pViewModelProvider ? pViewModelProvider->GetFormattedValue(pElement, pColumn, pRootElement, format)
                     : pElement         ? FormatSizeColumnValue(pColumn, *pElement, format)
                                        : std::string();
  // A growth from nothing has no rate: every report leaves the cell empty (the growth beside it
  // says how much), so that a column of numbers holds no text.
  if (text == cUnboundedRate && IsPercentageColumn(pColumn)) return {};
  return KeepsNameBytes() ? text : ShownText(std::move(text));
}

std::string TBaseExport::GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                                    const Ref<IViewTypeColumns>& pColumns,
                                    const Ref<IViewModelProvider>& pViewModelProvider, const std::string& pSeparator) {
  const TListValues* list = ListValues(pColumns, pMediaType);
  std::string ownSeparator;
  if (pSeparator.empty() && !list) ownSeparator = Options()->GetMedia()->GetItem(pMediaType)->GetListSeparator();
  const std::string& separator = !pSeparator.empty() ? pSeparator : list ? list->Separator : ownSeparator;
  Ref<IHierarchicalObject> ownRoot;
  if (!list) ownRoot = fExportSettings.HierarchicalObject();
  const Ref<IHierarchicalObject>& root = list ? list->Root : ownRoot;
  std::vector<Ref<IColumn>> own;
  if (!list) own = VisibleColumns(pColumns, pMediaType);
  const std::vector<Ref<IColumn>>& columns = list ? list->Visible : own;
  // Each cell goes straight into the row: a row is made for every file of a tree.
  std::string row;
  row.reserve(160);
  for (size_t index = 0; index < columns.size(); ++index) {
    const TShellColumnId id = columns[index]->GetMetaData();
    const std::string value = AdjustCellValue(GetFormattedValue(pViewModelProvider, pElement, id, root), id);
    if (index > 0) row += separator;
    // Listed text columns are always quoted in CSV; any other cell that would break the line or
    // the record (separator, quote, line break) is quoted as well.
    const bool quoted = pMediaType == TMediaType::cmCSV &&
                        ((list ? list->Quoted[index] != 0 : IsQuotedCSVColumn(id)) || BreaksCSVRecord(value, separator));
    if (!quoted) {
      row += value;
      continue;
    }
    row += '"';
    for (size_t from = 0;;) {
      const size_t quote = value.find('"', from);
      if (quote == std::string::npos) {
        row.append(value, from, std::string::npos);
        break;
      }
      row.append(value, from, quote + 1 - from);
      row += '"';
      from = quote + 1;
    }
    row += '"';
  }
  return row;
}

void TBaseExport::GetTreeColumns(Ref<IViewTypeColumns>& pColumns) {
  Ref<IViewTypeColumns> global = Options()->GetColumns();
  if (!global) throw EInvalidOperation("The options hold no column set to export.");
  Ref<TViewTypeColumns> copy = TViewTypeColumns::CreateCopy(global);
  const TMediaType media = MediaType();
  auto settingsOf = [&](const Ref<IColumn>& pColumn) -> Ref<IColumnSettings> {
    auto infos = pColumn->GetMedia();
    Ref<IColumnSettings> settings;
    if (infos && infos->TryGetValue(media, settings)) return settings;
    return nullptr;
  };
  if (MediaSettings()->GetUseDetailsViewColumns()) {
    Ref<IColumn> name, path;
    copy->TryGetValue(VT(V::vt_Name), name);
    copy->TryGetValue(VT(V::vt_DisplayPath), path);
    switch (media) {
    case TMediaType::cmPrinter:
    case TMediaType::cmHTML:
    case TMediaType::cmPDF:
      if (name)
        if (auto s = settingsOf(name)) s->SetVisible(true);
      break;
    case TMediaType::cmExcel:
    case TMediaType::cmText:
    case TMediaType::cmCSV:
    case TMediaType::cmMail:
      if (path) {
        auto ps = settingsOf(path);
        if (ps && !ps->GetVisible()) ps->SetVisible(true);
        if (name)
          if (auto ns = settingsOf(name); ns && ps) {
            ns->SetVisible(false);
            ps->SetOrder(ns->GetOrder());
          }
      }
      break;
    default: break;
    }
  }
  fViewTypeColumns = Ref<IViewTypeColumns>(copy.Get());
  pColumns = fViewTypeColumns;
}

TRecursionLevel TBaseExport::GetRecursionLevelWithFolders(bool pAddFolders) const {
  TRecursionLevel level = fExportSettings.RecursionLevel;
  if (pAddFolders) {
    level.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFolder);
    if (level.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile))
      level.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFileCollection);
  }
  return level;
}

// ---- File exports --------------------------------------------------------------------------

TFileExport::TFileExport(std::string pFilename) : fFilePath(std::move(pFilename)) {}

bool TFileExport::AppendToFile() { return MediaSettings()->GetAppendtoFiles(); }

void TFileExport::RaiseChangedFolders() {
  if (!fListedFiles) return;
  fListedFiles->Check(fFilePath);
  fWarning = fListedFiles->SavedWithoutFilesMessage(fFilePath);
}

std::string TFileExport::GetSideImageFileName(const std::string& pName) const {
  namespace fs = std::filesystem;
  fs::path path(fFilePath);
  std::string name = pName;
  std::replace(name.begin(), name.end(), ' ', '_');
  return settings_files::GetUniqueFileName((path.parent_path() / path.stem()).string() + "_" + name + ".png");
}

TReportFileWriter::TReportFileWriter(std::string pTarget, bool pAppend) : fTarget(std::move(pTarget)) {
  try {
    fFile = std::make_unique<TOutputFile>(fTarget, pAppend);
  } catch (const EOutputRefused&) {
    // Not a file that is locked for a while: asking to try again would not help.
    throw;
  } catch (const EOSError& e) {
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {fTarget, SysErrorMessage(e.ErrorCode)}));
  }
  if (pAppend && !fFile->InPlace()) {
    struct stat info {};
    if (::fstat(fFile->Descriptor(), &info) == 0) fPosition = static_cast<int64_t>(info.st_size);
  }
}

TReportFileWriter::~TReportFileWriter() { Discard(); }

void TReportFileWriter::Write(std::string_view pText) {
  fBuffer.append(pText);
  fPosition += static_cast<int64_t>(pText.size());
  if (fBuffer.size() >= 65536) Flush();
}

void TReportFileWriter::Flush() {
  if (fBuffer.empty()) return;
  if (!fFile) throw EInvalidOperation("The report file is closed.");
  try {
    fFile->Write(fBuffer);
  } catch (const EOSError& e) {
    fBuffer.clear();
    throw EWriteError(Format("Error writing \"%s\". %s", {fTarget, SysErrorMessage(e.ErrorCode)}));
  }
  fBuffer.clear();
}

bool TReportFileWriter::RemoveTail(std::string_view pTail) {
  const int64_t n = static_cast<int64_t>(pTail.size());
  if (!fFile || fPosition < n) return false;
  // What is still buffered is taken off in memory; a device or FIFO cannot take written bytes back.
  if (fBuffer.size() >= pTail.size() && std::string_view(fBuffer).substr(fBuffer.size() - pTail.size()) == pTail) {
    fBuffer.resize(fBuffer.size() - pTail.size());
    fPosition -= n;
    return true;
  }
  if (fFile->InPlace()) return false;
  Flush();
  const int fd = fFile->Descriptor();
  std::string tail(pTail.size(), '\0');
  if (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(fPosition - n)) != static_cast<ssize_t>(n) ||
      tail != pTail)
    return false;
  if (::ftruncate(fd, static_cast<off_t>(fPosition - n)) != 0 || ::lseek(fd, static_cast<off_t>(fPosition - n), SEEK_SET) < 0)
    throw EOSError::FromErrno(errno, fTarget);
  fPosition -= n;
  return true;
}

void TReportFileWriter::Commit() {
  if (!fFile) throw EInvalidOperation("The report file is closed.");
  try {
    Flush();
    std::unique_ptr<TOutputFile> file = std::move(fFile);
    file->Commit();
  } catch (const EOSError& e) {
    Discard();
    throw EWriteError(Format("Error writing \"%s\". %s", {fTarget, SysErrorMessage(e.ErrorCode)}));
  } catch (...) {
    Discard();
    throw;
  }
}

void TReportFileWriter::Discard() noexcept {
  fFile.reset();
  fBuffer.clear();
}

TFileStreamExport::~TFileStreamExport() = default;

void TFileStreamExport::Initialize() {
  TFileExport::Initialize();
  fStream = std::make_unique<TReportFileWriter>(fFilePath, AppendToFile());
}

void TFileStreamExport::PerformExport(const TExportSettings& pExportSettings) {
  try {
    TFileExport::PerformExport(pExportSettings);
  } catch (...) {
    fFailed = true;
    if (fStream) fStream->Discard();
    throw;
  }
}

void TFileStreamExport::BeginNextPresenter() {
  fStream->WriteLine();
  fStream->WriteLine();
}

void TFileStreamExport::Dispose() {
  std::unique_ptr<TReportFileWriter> stream = std::move(fStream);
  const bool written = stream && !fFailed;
  try {
    if (written) stream->Commit();
  } catch (...) {
    TFileExport::Dispose();
    throw;
  }
  TFileExport::Dispose();
  if (written) RaiseChangedFolders();
}

std::string TFileStreamExport::GetReportAsString(const TFactory& pFactory, const TExportSettings& pExportSettings,
                                                 TFilterPredicate pFilterProc) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path();
  std::string pattern = (folder / "kiv-report-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int file = ::mkstemp(name.data());
  if (file < 0) throw EOSError::FromErrno(errno, pattern);
  ::close(file);
  const std::string path = name.data();
  struct TRemove {
    std::string Path;
    ~TRemove() { ::unlink(Path.c_str()); }
  } remove{path};

  Ref<TFileStreamExport> exporter = pFactory(path);
  exporter->fFilterPredicate = std::move(pFilterProc);
  exporter->fProgressInitialized = true;
  // The report is the new text only, whatever the medium's append setting says.
  ::unlink(path.c_str());
  try {
    exporter->PerformExport(pExportSettings);
  } catch (...) {
    exporter->Dispose();
    throw;
  }
  exporter->Dispose();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (exporter->MediaType() != TMediaType::cmHTML) return text.str() + "\n";
  // The clipboard's HTML form. Its fragment end counts the bytes of the whole text, the number
  // included: "%.6d" until the text outgrows six digits. The header keeps the CR LF its format
  // prescribes; the clipboard here takes the document after it as text/html.
  const std::string head = "Version:1\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000081\r\nEndFragment:";
  const std::string body = "\r\n" + text.str() + "\n";
  size_t digits = 6;
  std::string number;
  for (;;) {
    const size_t length = head.size() + digits + body.size();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6zu", length);
    number = buffer;
    if (number.size() == digits) break;
    digits = number.size();
  }
  return head + number + body;
}

} // namespace kiv
