// The model-wide contracts: scanned objects and tree elements, roots and their observers,
// statistics, and the vocabulary they pass around (object kinds, folder and root states, media
// types, recursion levels) with the small pure functions over it.
//
// Size of the tree: every interface of an object kind is one chain of virtual single
// inheritance over nearly empty classes, so an object that implements only the chain of its kind
// (a folder node implements IFolderData and nothing else) carries one vtable pointer. The small
// capabilities a node offers besides its chain (IRefreshable, IPending, IHasParent, ...) are not
// base classes of the node: a node names them by kind through GetCapability, and QueryObject asks
// there when the plain type test fails. Callers that hold a model object ask with QueryObject or
// SupportsObject instead of Query/Supports.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.h"
#include "model/Kiv.OutputMedia.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "lib/core/Kiv.Sets.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace kiv {

// ---- Enumerations ----------------------------------------------------------------------------

enum class THierarchicalObjectType : uint8_t { htFolder, htFile, htFileCollection };
using THierarchicalObjectTypes = TSet<THierarchicalObjectType>;

enum class TFolderState : uint8_t {
  fsScanning, fsRemoving, fsSubFolderScanningFinished, fsContainsLongPaths, fsUpdatePending, fsDetectedDuringRefresh,
  fsIsXMLImport, fsCreatedForComparison, fsIsDummyForComparison, fsDummySubFoldersAdded, fsIsRoot, fsDisposed
};
using TFolderStates = TSet<TFolderState>;

enum class TViewState : uint8_t { vsSelected, vsExpanded, vsVisible, vsExpandable, vsChecked, vsInitialized };

enum class TFileOperationType : uint8_t {
  MoveOperation, CopyOperation, DeleteOperation, DeleteNoUndoOperation, ZipOperation, ExecOperation,
  CompressOperation, DeCompressOperation, NoOperation, PasteOperation, Deduplicate
};
using TFileOperationTypeSet = TSet<TFileOperationType>;

enum class TContextMenuFlag : uint8_t { SingleSelectionOnly };
using TContextMenuFlags = TSet<TContextMenuFlag>;

enum class TBoldFactorType : uint8_t { bftPercent, bftAllocated, bftSize };
enum class TTooltipStlye : uint8_t { TruncatedLabels, LongText, ContentPreview };

enum class THistoryShowType : uint8_t { st_size, st_alloc, st_average };
using THistoryShowTypes = TSet<THistoryShowType>;

enum class TTreeMapAdditionalOption : uint8_t {
  tmoShowExtensionGroups, tmoColorizeExtensionGroups, tmoShowExtensions, tmoColorizeExtensions, tmoShowSingleFiles,
  tmoColorizeSingleFiles, tmoShowLeafCaptions, tmoShowNonLeafCaptions, tmoHighlightCellBorders, tmoCacheSingleFiles,
  tmoExpandedElementsOnly, tmoShowEmptySpaceOnDrive, tmoShowLegend, tmoShowUsers, tmoColorizeUsers,
  tmoIgnoreGlobalFilters
};
using TTreeMapAdditionalOptions = TSet<TTreeMapAdditionalOption>;

enum class TPrintProperty : uint8_t { ppFirstPageOnly, ppShowPrintDialog, ppShowPreview };
using TPrintProperties = TSet<TPrintProperty>;

enum class TCopyToClipBoardMode : uint8_t { ctmAuto, ctmText, ctmImage };
enum class TThumbnailMode : uint8_t { disabled, verySmall, small, medium, large, veryLarge };
enum class TStreamRetrieval : uint8_t { NoRecall, Always };

enum class TAssocSizeArrayOption : uint8_t { aoToLower };
using TAssocSizeArrayOptions = TSet<TAssocSizeArrayOption>;

enum class TScanCompareType : uint8_t { sctUnknown, sctXML, sctSnapshot, sctPath };
enum class TSearchState : uint8_t { ssInitializing, ssSearching, ssStopped, ssDiscarded, ssFinished };

enum class TPostScanInformation : uint8_t {
  CloseApplication, UsersStatistic, ExtensionsStatistic, FileAgeStatistics, TopFilesStatistics
};
using TPostScanInformations = TSet<TPostScanInformation>;

using TMarkStates = TSet<TMarkState>;

// The bits of a root's 32-bit state word.
enum class TRootState : uint8_t {
  rsInitializing, rsScanning, rsComparing, rsDisposed, rsTerminated, rsPreviousState, rsIsTopLevel, rsCompared,
  rsVirtualRoot, rsLive, rsAutomaticUpdates, rsNoOwnerInformation, rsScanFinished, rsLastChangeDatesOnly,
  rsUnixPaths, rsCreatedForComparison, rsImported
};
using TRootStates = TSet<TRootState>;
// The word a root keeps its states in; changed only by the interlocked operations below.
using TRootStateWord = std::atomic<uint32_t>;

// ---- Forward declarations --------------------------------------------------------------------

class IHierarchicalObject;
class IHierarchicalElement;
class IHierarchicalRoot;
class ICustomAssocSizeArray;
class IFileAges;
class IFileAgeDistribution;
struct TCompareData;

using THierarchicalObjects = std::vector<Ref<IHierarchicalObject>>;

// ---- Capabilities by kind --------------------------------------------------------------------

// The small capabilities a model object may offer without deriving from them.
enum class THierarchicalCapability : uint8_t {
  hcRefreshable, hcPending, hcHasParent, hcDistributionProvider, hcImageProvider, hcVariantMetaDataProvider,
  hcMetaDataCache, hcDisposable, hcViewTypeSetter, hcStream
};

class IDistributionProvider;
class IStream;

template <class I>
struct THierarchicalCapabilityOf;
#define KIV_HIERARCHICAL_CAPABILITY(Interface, Capability)                                         \
  template <>                                                                                      \
  struct THierarchicalCapabilityOf<Interface> {                                                    \
    static constexpr THierarchicalCapability Value = THierarchicalCapability::Capability;          \
  };
KIV_HIERARCHICAL_CAPABILITY(IRefreshable, hcRefreshable)
KIV_HIERARCHICAL_CAPABILITY(IPending, hcPending)
KIV_HIERARCHICAL_CAPABILITY(IHasParent<Ref<IHierarchicalObject>>, hcHasParent)
KIV_HIERARCHICAL_CAPABILITY(IDistributionProvider, hcDistributionProvider)
KIV_HIERARCHICAL_CAPABILITY(IImageProvider, hcImageProvider)
KIV_HIERARCHICAL_CAPABILITY(IVariantMetaDataProvider, hcVariantMetaDataProvider)
KIV_HIERARCHICAL_CAPABILITY(IMetaDataCache, hcMetaDataCache)
KIV_HIERARCHICAL_CAPABILITY(IDisposable, hcDisposable)
KIV_HIERARCHICAL_CAPABILITY(IViewTypeSetter, hcViewTypeSetter)
KIV_HIERARCHICAL_CAPABILITY(IStream, hcStream)
#undef KIV_HIERARCHICAL_CAPABILITY

template <class I>
concept CHierarchicalCapability = requires { THierarchicalCapabilityOf<I>::Value; };

// ---- Objects and elements --------------------------------------------------------------------

// An item that belongs to a root (or stands alone: a search result, a top-list entry).
class IHierarchicalObject : public virtual IHierarchicalBase {
public:
  virtual THierarchicalObjectType GetHierarchicalObjectType() = 0;
  // None for free-standing objects.
  virtual Ref<IHierarchicalRoot> GetRoot() = 0;
  // Copies name, dates, attributes and sizes of any item.
  virtual void AssignFrom(const Ref<IHierarchicalBase>& pSource) = 0;
  // An object that offers the capability (the object itself or a small adapter), or none.
  virtual Ref<IInterface> GetCapability(THierarchicalCapability pCapability) = 0;
};

template <class T>
class IViewStateProvider : public virtual IInterface {
public:
  virtual bool GetStateInView(const T& pItem, TViewState pViewState) = 0;
};

template <class T>
class IViewStateManager : public virtual IViewStateProvider<T> {
public:
  virtual void SetStateInView(const T& pItem, TViewState pViewState, bool pValue) = 0;
};

struct TRecursionLevel;

// An object inside the size tree.
class IHierarchicalElement : public virtual IHierarchicalObject {
public:
  // None for the root folder.
  virtual Ref<IHierarchicalElement> GetParent() = 0;
  // The children that pass the level, computed on a worker.
  virtual Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> GetEnumeratorFiltered(
      const TRecursionLevel& pIncludedObjects) = 0;
  virtual Ref<IHierarchicalElement> GetSubFolder(const std::string& pSubFolderName, bool pCreate,
                                                 THierarchicalObjectType pHierarchicalObjectType) = 0;
  virtual TFolderStates GetFolderState() = 0;
  // One step under the node's lock: (state + pInlcude) - pExclude; true when the set changed.
  virtual bool ChangeFolderStatesInterlocked(TFolderStates pInlcude, TFolderStates pExclude) = 0;
  virtual int64_t AddSizes(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pMetaDataToExclude) = 0;
  virtual int64_t SubSizes(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pMetaDataToExclude) = 0;
};

// dynamic_cast<To*> (pObject), with the place of the To part in the whole object remembered per
// thread for the object's class: a cast across a class with many interfaces walks its whole
// hierarchy, which the scan and the views would otherwise do for every node. For one most-derived
// class the place is fixed, and the whole object is found through the object's own vtable. The
// place of the From part is remembered too, so that an object still being built or taken apart,
// whose parts may lie elsewhere, is never taken for a whole one of the same class. A few classes
// are remembered at once: a walk of a tree meets folders, files and their "[Files]" nodes in turn.
template <class To, class From>
To* CachedCast(From* pObject) {
  if (!pObject) return nullptr;
  struct TSlot {
    const std::type_info* Type = nullptr;
    std::ptrdiff_t FromOffset = 0;
    std::ptrdiff_t Offset = 0;
    bool Found = false;
  };
  constexpr unsigned cSlots = 4;
  thread_local TSlot cache[cSlots];
  thread_local unsigned next = 0;
  const std::type_info* type = &typeid(*pObject);
  auto* whole = static_cast<char*>(dynamic_cast<void*>(pObject));
  const std::ptrdiff_t from = reinterpret_cast<char*>(pObject) - whole;
  for (const TSlot& slot : cache)
    if (slot.Type == type && slot.FromOffset == from)
      return slot.Found ? reinterpret_cast<To*>(whole + slot.Offset) : nullptr;
  To* result = dynamic_cast<To*>(pObject);
  TSlot& slot = cache[next++ % cSlots];
  slot.Found = result != nullptr;
  slot.Offset = result ? reinterpret_cast<char*>(result) - whole : 0;
  slot.FromOffset = from;
  slot.Type = type;
  return result;
}

// The capability query of model objects: the type itself, else what the object offers by kind.
template <class I, class T>
Ref<I> QueryObject(const Ref<T>& pObject) {
  if (!pObject) return nullptr;
  if (auto* direct = CachedCast<I>(pObject.Get())) return Ref<I>(direct);
  if constexpr (CHierarchicalCapability<I>) {
    if (auto* object = CachedCast<IHierarchicalObject>(pObject.Get())) {
      Ref<IInterface> capability = object->GetCapability(THierarchicalCapabilityOf<I>::Value);
      return Query<I>(capability);
    }
  }
  return nullptr;
}
template <class I, class T>
bool SupportsObject(const Ref<T>& pObject, Ref<I>* pResult = nullptr) {
  Ref<I> r = QueryObject<I>(pObject);
  bool ok = static_cast<bool>(r);
  if (pResult) *pResult = std::move(r);
  return ok;
}

class IHierarchicalParent : public virtual IParent<Ref<IHierarchicalObject>> {};

class TStream;
// The content of an object, read from its start (hashes, previews).
class IStream : public virtual IInterface {
public:
  // Raises EOSError when the content cannot be opened.
  virtual std::unique_ptr<TStream> OpenStream() = 0;
};

class IFileGroup : public virtual IHierarchicalParent {};
class ISupportsURLPreview : public virtual IInterface {};

// ---- Roots -----------------------------------------------------------------------------------

// One scan target; a root formats its own columns.
class IHierarchicalRoot : public virtual IMetaDataFormatter {
public:
  virtual Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                            const Ref<IHierarchicalElement>& pStartElement) = 0;
  virtual Ref<IHierarchicalObject> FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                                     THierarchicalObjectTypes pObjectTypes,
                                                     const Ref<IHierarchicalElement>& pStartElement) = 0;
  virtual std::string GetPath() = 0;
  // The root folder node.
  virtual Ref<IHierarchicalElement> GetHierarchicalObject() = 0;
  virtual TRootStates GetState() = 0;
  virtual void SetState(TRootStates pStates) = 0;
  // The token the root's disposal sets, which every node of its tree keeps; by default found
  // through the capability queries, which roots with a token of their own spare their nodes.
  virtual Ref<IDisposeToken> GetRootDisposeToken();
  virtual std::string GetRootClassName() = 0;
  virtual void Scan() = 0;
  virtual std::string ToString() = 0;
  virtual void Dispose() = 0;
};

// What a root lets the user do with its objects: here whether an object still exists on its source
// and the content of an object.
class IRootOperations : public virtual IInterface {
public:
  // False when the object no longer exists on its source; file collections are never valid.
  virtual bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) = 0;
  // None when the content cannot be had.
  virtual Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) = 0;
};

class IVirtualRoot : public virtual IInterface {
public:
  // EArgumentNilException for none; EInvalidOperation for the virtual root itself.
  virtual void AddRoot(const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual void RemoveRoot(const Ref<IHierarchicalRoot>& pRoot) = 0;
};

class IRootEnumerable : public virtual IEnumerable<Ref<IHierarchicalRoot>> {};

class IDataModelUnloader : public virtual IInterface {
public:
  virtual void UnloadChildren(const Ref<IHierarchicalElement>& pElement, bool pRemoveFromTree) = 0;
};

class ITopSizeList : public virtual IDisposable {
public:
  virtual void RemovePath(const std::string& pPath) = 0;
  virtual void Add(const Ref<IHierarchicalObject>& pItem, bool pTopCheckForDuplicates) = 0;
  virtual void Reset(int32_t pMax, bool pUseSizeOnStorage) = 0;
};

class ITopSizeListFactory : public virtual IInterface {
public:
  virtual Ref<ITopSizeList> CreateTopSizeList(const Ref<IHierarchicalRoot>& pRoot, int32_t pMax,
                                              bool pUseSizeOnStorage) = 0;
};

class ICompareDataProvider : public virtual IInterface {
public:
  virtual TCompareData GetCompareData() = 0;
  // None when the root does not compare.
  virtual Ref<IHierarchicalElement> GetComparedElement(const Ref<IHierarchicalElement>& pElement) = 0;
};

class IPathChangeObserver : public virtual IInterface {
public:
  // pEvent is the ordinal of the shell library's change kind.
  virtual void PathChanged(uint8_t pEvent, const std::string& pPath, const std::string& pSecondPath) = 0;
};

class IScanErrorProvider : public virtual IInterface {
public:
  virtual Ref<IEnumerable<Ref<IHierarchicalObject>>> GetErrors() = 0;
};

template <class T>
class IExcludable : public virtual IInterface {
public:
  virtual void Exclude(const Ref<T>& pFolder, bool pAlsoGlobally) = 0;
};

// ---- Observers -------------------------------------------------------------------------------

class IRootObserver : public virtual IObserver<Ref<IHierarchicalRoot>> {};
class IRootObservable : public virtual IObservable<Ref<IHierarchicalRoot>> {};
class IMarkStateObservable : public virtual IObservable<TMarkState> {};
class IMarkStateObserver : public virtual IObserver<TMarkState> {};

class IScanErrorObserver : public virtual IObserver<Ref<IConcurrentList<Ref<IHierarchicalObject>>>> {
public:
  virtual void SetScanErrors(const Ref<IConcurrentList<Ref<IHierarchicalObject>>>& pList) = 0;
  virtual Ref<IConcurrentList<Ref<IHierarchicalObject>>> GetScanErrors() = 0;
};

class TRootObservable : public TObservable<Ref<IHierarchicalRoot>>, public virtual IRootObservable {};
class TMarkStateObservable : public TObservable<TMarkState>, public virtual IMarkStateObservable {};

// ---- Statistics ------------------------------------------------------------------------------

class ICustomAssocSizeArray : public virtual IInterface {
public:
  virtual void Assign(const Ref<ICustomAssocSizeArray>& pOther) = 0;
  virtual int CompareKeys(const std::string& pKey1, const std::string& pKey2, const TShellColumnId& pColumn) = 0;
  virtual bool IsEmpty() = 0;
  virtual void Clear() = 0;
  virtual bool TryGetValue(const std::string& pKey, Ref<IBasicSizeData>& pValue) = 0;
  virtual int32_t GetCount(bool pNonZeroOnly) = 0;
  virtual std::vector<std::string> GetKeys(bool pNonZeroOnly) = 0;
  virtual Ref<IEnumerator<TPair<std::string, Ref<IBasicSizeData>>>> GetEnumerator() = 0;
  virtual void Add(const std::string& pKey, const Ref<IMetaDataFormatter>& pItem) = 0;
  virtual void AddArray(const Ref<ICustomAssocSizeArray>& pOther) = 0;
  virtual void SubArray(const Ref<ICustomAssocSizeArray>& pOther) = 0;
  virtual std::string GetPatternForKey(const std::string& pKey) = 0;
  virtual std::string GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn) = 0;
  virtual int64_t GetValue(const std::string& pKey, const TShellColumnId& pColumn) = 0;
  // Created when missing.
  virtual Ref<IBasicSizeData> GetItem(const std::string& pKey) = 0;
};

class IFileAges : public virtual IEnumerable<int64_t> {
public:
  virtual void Assign(const std::vector<int64_t>& pValues) = 0;
  virtual void Add(int64_t pBound) = 0;
  virtual int32_t GetCount() = 0;
  virtual std::string GetAsString() = 0;
  virtual void SetAsString(const std::string& pValue) = 0;
  virtual int64_t GetItem(int32_t pIndex) = 0;
  virtual bool EqualsTo(const Ref<IEnumerable<int64_t>>& pOther) = 0;
  virtual std::string GetCaption(int32_t pIndex) = 0;
  virtual int32_t GetColor(int32_t pIndex) = 0;
  virtual double GetDate(int32_t pIndex) = 0;
  virtual int32_t GetIndexForDays(int64_t pDays) = 0;
};

class IFileAgeProvider : public virtual IInterface {
public:
  virtual Ref<IFileAges> GetFileAges() = 0;
  virtual void SetFileAges(const Ref<IFileAges>& pAges) = 0;
};

class IFileAgeDistribution : public virtual IFileAgeProvider {
public:
  virtual void Assign(const Ref<IFileAgeDistribution>& pOther) = 0;
  virtual void Clear() = 0;
  virtual bool IsEmpty() = 0;
  virtual int32_t GetCount() = 0;
  virtual void AddDistribution(const Ref<IFileAgeDistribution>& pOther) = 0;
  virtual void SubDistribution(const Ref<IFileAgeDistribution>& pOther) = 0;
  virtual void AddFile(const Ref<IHierarchicalBase>& pItem, TDateType pDateType) = 0;
  virtual std::vector<Ref<IBasicSizeData>> ToArray() = 0;
  virtual Ref<IBasicSizeData> GetItem(int32_t pIndex) = 0;
};

class IDistributionProvider : public virtual IInterface {
public:
  virtual Ref<IFileAgeDistribution> GetFileAgeDistribution(const Ref<IFileAges>& pFileAges, TDateType pDateType) = 0;
  virtual Ref<ICustomAssocSizeArray> GetExtensionSizeArray() = 0;
  virtual Ref<ICustomAssocSizeArray> GetUserSizeArray() = 0;
};

// ---- Records ---------------------------------------------------------------------------------

using IMetaDataViewStateProvider = IViewStateProvider<Ref<IMetaDataFormatter>>;

// Which objects, how deep, a view, an export or a post-scan action includes.
struct TRecursionLevel {
  static constexpr double Unbounded = 2147483647.0;

  TShellColumnId MetaData;
  double Value = 0;
  bool IncludeExpandedOnly = false;
  bool IncludeInitializedOnly = false;
  TMarkState MarkState = TMarkState::ms_All;
  Ref<IMetaDataViewStateProvider> QueryablePresenter;
  THierarchicalObjectTypes HierarchicalObjectTypes;
  int64_t FilterSmallerThan = 0;
  TShellColumnId FilterSmallerThanMetaData;
  bool FlatListOnly = false;

  static TRecursionLevel Create(const TShellColumnId& pMetaData, double pValue, bool pIncludeExpandedOnly,
                                THierarchicalObjectTypes pHierarchicalObjectTypes,
                                Ref<IMetaDataViewStateProvider> pQueryablePresenter);
  static TRecursionLevel Unrestricted();
  static TRecursionLevel Full();
  static TRecursionLevel AllFiles();
  // The neutral element of Maximize.
  static TRecursionLevel Minimal();

  // Compares MetaData, Value, IncludeExpandedOnly and the object types only.
  bool Equals(const TRecursionLevel& pCompareTo) const;
  bool IsFull() const;
  // The smallest level that includes everything either includes.
  TRecursionLevel Maximize(const TRecursionLevel& pMergeWith) const;
  // A step that has to ask the view (mark state, initialised, expanded) fails without a view.
  bool ShouldInclude(const Ref<IMetaDataFormatter>& pData, bool pForEnumeration) const;
  std::string ToString(const TSizeFormat& pSizeFormat) const;
  std::string ToString() const;
};

struct TItemCount {
  int64_t Files = 0;
  int64_t Folders = 0;

  static TItemCount CreateNew() { return {}; }
  void IncreaseFilesCount(int64_t pAmount) { Files += pAmount; }
  void IncreaseFolderCount(int64_t pAmount) { Folders += pAmount; }
};

struct TSummaryFormatOptions {
  TMarkState MarkState = TMarkState::ms_All;
  bool IncludeSize = false;
  TSizeFormat SizeFormat;
  TFilesFolders Context = TFilesFolders::ffFilesAndFolders;
  std::string Title;

  static TSummaryFormatOptions Create(TMarkState pMarkState, TFilesFolders pContext, bool pIncludeSize,
                                      const TSizeFormat& pSizeFormat, std::string pTitle);
};

// ---- Searches and post-scan actions ---------------------------------------------------------

class IHasStatusInformation : public virtual IInterface {
public:
  virtual void SetStatusInformation(const std::string& pText) = 0;
  virtual std::string GetStatusInformation() = 0;
};

class IGroupIDGenerator : public virtual IInterface {
public:
  virtual int32_t GetGroupID(const Ref<IHierarchicalObject>& pElement) = 0;
};

class IPostScanAction : public virtual IInterface {
public:
  virtual TRecursionLevel GetRecursionlevel() = 0;
  // Order of execution: lower weights first.
  virtual int32_t GetWeight() = 0;
  virtual TPostScanInformations GetInformation() = 0;
  virtual TPresenterIDs GetPresenterIDs() = 0;
  virtual void SetPresenterIDs(const TPresenterIDs& pIDs) = 0;
  virtual TMediaType GetMediaType() = 0;
  // For the top element of a finished scan. pWaitAsync queues the work on the global worker pool
  // and returns; pExecuteAsync runs it there rather than on the main thread.
  virtual void Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync, bool pWaitAsync) = 0;
};

class IScanRoots;
template <class T>
class IPresenterManager;
using THierarchicalPresenterManager = IPresenterManager<Ref<IHierarchicalElement>>;

// The one collection of the post-scan actions of a run, which runs them after each finished scan.
class IParentAction : public virtual IInterface {
public:
  // Files that travel with the e-mails, each once.
  virtual std::vector<std::string> GetAttachments() = 0;
  virtual void SetAttachments(std::vector<std::string> pAttachments) = 0;
  // False when the file was attached already.
  virtual bool AddAttachment(const std::string& pFile) = 0;
  virtual TPresenterIDs GetViewTypesToIncludeWithMaster() = 0;
  virtual void SetViewTypesToIncludeWithMaster(const TPresenterIDs& pIDs) = 0;
  virtual bool GetUseViewTypes() = 0;
  virtual void SetUseViewTypes(bool pValue) = 0;
  virtual bool GetUseRecursionlevel() = 0;
  virtual void SetUseRecursionlevel(bool pValue) = 0;
  virtual std::vector<Ref<IPostScanAction>> GetPostScanActions() = 0;
  virtual void SetPostScanActions(std::vector<Ref<IPostScanAction>> pActions) = 0;
  virtual void AddPostScanAction(const Ref<IPostScanAction>& pAction) = 0;
  virtual Ref<THierarchicalPresenterManager> GetPresenterManager() = 0;
  virtual void SetPresenterManager(const Ref<THierarchicalPresenterManager>& pManager) = 0;
  virtual void SetRecursionlevel(const TRecursionLevel& pLevel) = 0;
  virtual TRecursionLevel GetRecursionlevel() = 0;
  virtual bool ShouldCloseApplication() = 0;
  virtual TRecursionLevel MergedRecursionLevel(TMediaType pMediaType) = 0;
  virtual void PerformPostProcessActions(const Ref<IHierarchicalRoot>& pRoot, const Ref<IScanRoots>& pRoots) = 0;
  virtual bool IsEmpty() = 0;
  // Releases the resource references of every action: a scan that will run none.
  virtual void ResolveRequirements() = 0;
  // An empty pFile becomes a new temporary report file, always attached; a given one is attached
  // when pAttachAllFiles.
  virtual void CheckAttachments(std::string& pFile, TMediaType pMediaType, bool pAttachAllFiles) = 0;
};

// ---- Free functions --------------------------------------------------------------------------

// EInvalidArgumentValue for mark states without a view state.
TViewState MarkStateToViewState(TMarkState pMarkState);

class TMarkStateHelper {
public:
  TMarkStateHelper() = delete;
  static std::string ToCaption(TMarkState pMarkState);
};

// Compare-and-swap loops on a root's state word; true when the word changed.
bool InterlockedIncludeStates(TRootStateWord& pStates, TRootStates pFlags);
bool InterlockedExcludeStates(TRootStateWord& pStates, TRootStates pFlags);
// False for ordinals of 32 and above.
bool StatesContain(uint32_t pStates, int pOrdinal);
// The step of ChangeFolderStatesInterlocked, for nodes to run under their lock: the state becomes
// (state + pInclude) - pExclude, so a flag in both sets ends cleared; true when it changed.
bool ApplyFolderStates(TFolderStates& pState, TFolderStates pInclude, TFolderStates pExclude);
inline uint32_t RootStatesToWord(TRootStates pStates) { return static_cast<uint32_t>(pStates.Mask()); }
inline TRootStates WordToRootStates(uint32_t pWord) { return TRootStates::FromMask(pWord); }

class TFileOperationTypeHelper {
public:
  TFileOperationTypeHelper() = delete;
  static std::string ToString(TFileOperationType pType);
  static std::string ToCaption(TFileOperationType pType);
};

class TMediaTypeHelper {
public:
  TMediaTypeHelper() = delete;
  static std::string ToKey(TMediaType pMediaType);
  // EUnknownEnumException for cmTouchUI, which has no caption.
  static std::string ToCaption(TMediaType pMediaType);
};

TMediaType FileFilterToMediaType(TFileFilter pFileFilter);
TFileFilter MediaTypeToFileFilter(TMediaType pMediaType);
// ffAllFiles is added for a non-empty set.
TFileFilters MediaTypesToFileFilters(TMediaTypes pMediaTypes);
// The filter of the last member; ffUndefined for the empty set.
TFileFilter MediaTypesToFileFilter(TMediaTypes pMediaTypes);

THierarchicalObjectTypes IntToHierarchicalObjectTypes(uint32_t pBits);
uint32_t HierarchicalObjectTypesToInt(THierarchicalObjectTypes pTypes);
int Count(THierarchicalObjectTypes pTypes);
// EInvalidOperation unless exactly one member is set.
THierarchicalObjectType ToHierarchicalObjectType(THierarchicalObjectTypes pTypes);

class THierarchicalObjectsHelper {
public:
  THierarchicalObjectsHelper() = delete;
  static void Add(THierarchicalObjects& pObjects, const THierarchicalObjects& pMore);
  static THierarchicalObjects FromEnumerable(const Ref<IEnumerable<Ref<IHierarchicalObject>>>& pEnumerable);
  static int32_t Count(const THierarchicalObjects& pObjects) { return static_cast<int32_t>(pObjects.size()); }
  // The first occurrence.
  static void Remove(THierarchicalObjects& pObjects, const Ref<IHierarchicalObject>& pObject);
  // The non-empty entries to the front, in their order.
  static void Compact(THierarchicalObjects& pObjects);
  // Every file collection replaced by its files (appended at the end).
  static void ExpandFileCollections(THierarchicalObjects& pObjects);
  // Clears every entry that another entry contains; the first of equal entries stays.
  static void RemoveNestedObjects(THierarchicalObjects& pObjects, bool pCompact);
};

// The parent through the element or IHasParent; false when the object offers neither.
bool TryGetObjectParent(const Ref<IHierarchicalObject>& pObject, Ref<IHierarchicalObject>& pParent);

// pLevels counts the steps up (file collections are free); an object is its own ancestor.
bool IsAncestorObject(const Ref<IHierarchicalObject>& pAncestor, const Ref<IHierarchicalObject>& pObject,
                      int32_t pLevels);
bool IsAncestorElement(const Ref<IHierarchicalElement>& pAncestor, const Ref<IHierarchicalElement>& pElement,
                       int32_t pLevels);

// The files directly under the element whose names match the wildcard pattern ("*": all).
THierarchicalObjects CollectHierarchicalObjects(const Ref<IHierarchicalElement>& pElement,
                                                const std::string& pPattern);

// A folder's path ends with its delimiter, a file's does not; empty without a parent.
std::string BuildFullPath(const Ref<IHierarchicalElement>& pElement);
// The same with the parent's path (its vt_FullPath) known already.
std::string BuildFullPath(const Ref<IHierarchicalElement>& pElement, std::string pParentPath);
// The name; percent-encoded as one URL path segment on roots with rsUnixPaths.
std::string ObjectPathPart(const Ref<IHierarchicalElement>& pElement);

} // namespace kiv
