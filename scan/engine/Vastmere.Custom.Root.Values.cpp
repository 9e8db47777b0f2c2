// The scan root's own column values and progress, its side of a comparison with another scan,
// and the attributes a saved root hands it.
#include "scan/engine/Vastmere.Custom.Root.h"

#include "lib/core/Kiv.Debug.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/io/Kiv.IO.FileInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.User.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "options/Vastmere.Options.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace kiv {

namespace {

using R = TRootState;
using F = TFolderState;
using V = TViewType;
using H = THierarchicalObjectType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
// Property ids in this format appear as bare numbers below. The code uses 5 for the scan time
// stamp, 6 for the progress, 102 for the excluded objects, 104 for the date type of the file ages,
// and 103 and 105 for the filter as text and as XML.
TMetaData RootColumn(uint32_t pPid) { return TMetaData{TKivColumns::RootFormatId(), pPid}; }

// GetProgress returns whole percents times this factor, so 49 percent is 490000 and the highest
// value is 1000000.
constexpr int32_t ProgressScale = 10000;
constexpr int64_t ProgressFileMinimum = 20;
constexpr int64_t ProgressDelayMs = 2500;
constexpr uint32_t FinishedFoldersInterval = 500;
// How long a counterpart lookup waits for the children of a compared folder to be listed.
constexpr auto ChildrenWaitLimit = std::chrono::seconds(10);
constexpr auto ChildrenPoll = std::chrono::milliseconds(10);

// Guards the lookup shared by all roots. GetProgress copies the function under this lock and calls
// it after release, so a slow lookup does not block SetLastScanFilesLookup.
std::mutex gLastScanFilesLock;
TCustomRoot::TLastScanFilesLookup gLastScanFilesLookup;

bool IsVolumeColumn(const TShellColumnId& pColumn) {
  return pColumn.FormatId == TShellColumns::Volume_FreeSpace().FormatId &&
         (pColumn.PropertyId == TShellColumns::Volume_FreeSpace().PropertyId ||
          pColumn.PropertyId == TShellColumns::Volume_TotalSpace().PropertyId);
}

// "True"/"False" in any case or a number; false when the text is neither.
bool TryReadBoolean(const TVariant& pValue, bool& pResult) {
  if (pValue.VarType() == TVarType::varBoolean) {
    pResult = pValue.AsBoolean();
    return true;
  }
  std::string text = VarToStrJoined(pValue);
  // pResult is written only when the text is understood, so a caller's preset default survives a
  // false return.
  if (SameText(text, "True")) pResult = true;
  else if (SameText(text, "False")) pResult = false;
  else {
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "1" and "0.5" count as true, "0" as false, "1x" is
    // refused. Empty text needs its own test, because strtod then stops at the start, which is
    // also the end.
    if (text.empty() || end != text.c_str() + text.size()) return false;
    pResult = number != 0;
  }
  return true;
}

// Waits, bounded, for the children of a compared folder to be listed.
void LoadChildren(const Ref<IHierarchicalElement>& pFolder, THierarchicalObjectTypes pTypes) {
  if (!pFolder) return;
  TRecursionLevel level = TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false, pTypes, nullptr);
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> future = pFolder->GetEnumeratorFiltered(level);
  // Without a future there is nothing to wait for, and the caller simply looks again and finds
  // what is already there.
  if (!future) return;
  auto deadline = std::chrono::steady_clock::now() + ChildrenWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    TTaskStatus status = future->GetStatus();
    // Any end of the listing stops the wait, a failed or canceled one too. Neither that nor a
    // timeout is reported; callers repeat their lookup and accept what it finds.
    if (status == TTaskStatus::Completed || status == TTaskStatus::Canceled || status == TTaskStatus::Faulted) return;
    std::this_thread::sleep_for(ChildrenPoll);
  }
}

// The root's own values are set, never fetched.
class TNoValuesSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  TVariant GetMetaData(const Ref<IMetaDataFormatter>&, const TMetaData&, bool& pCacheResult) override {
    // The null only says that nothing was set so far. It must not be kept as the value of the
    // column.
    pCacheResult = false;
    return TVariant::Null();
  }
};

} // namespace

// Answers owner and permissions from lstat on the object's path, and other columns of found files
// from the file itself. Everything else gets null.
TVariant TScanRootOwnerSupplier::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                             bool& pCacheResult) {
  // An object asks for its path here when it has none: the answer must not need the path.
  static thread_local bool tFindingPath = false;
  if (!pObject || tFindingPath || pMetaData == VT(V::vt_FullPath)) return TVariant::Null();
  if (!TMetaDataHelper::IsViewType(pMetaData) && !TPropertySystem::GetPropertyDescription(pMetaData)) return TVariant::Null();
  std::string path;
  {
    // The destructor clears the flag even when the path query throws. Without that, this thread
    // would get null for every later request.
    struct TFinding {
      TFinding() { tFindingPath = true; }
      ~TFinding() { tFindingPath = false; }
    } finding;
    path = pObject->GetFormattedString(VT(V::vt_FullPath));
  }
  // Only absolute paths name something in the local file system; a relative path would be resolved
  // against the process's working directory.
  if (path.empty() || path[0] != '/') return TVariant::Null();
  // A scanned node's permissions are its mode, as "ls -l" writes it.
  const bool mode = pMetaData == VT(V::vt_Permissions) && Supports<IFolderData>(pObject);
  if (pMetaData != VT(V::vt_Owner) && !mode) {
    // A found file is no node of a scanned tree: its other columns, and the shell's properties,
    // come from the file itself.
    if (Supports<IFolderData>(pObject) || !Supports<IHierarchicalObject>(pObject)) return TVariant::Null();
    // A trailing slash is cut so that "/srv/data/" is asked for as "/srv/data". The size test
    // keeps "/" itself from becoming empty.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    try {
      return GetMetaDataForFile(path, pMetaData);
    } catch (const EOSError&) {
      // A failed read is flagged as not cacheable, because the file may be readable at the next
      // request.
      pCacheResult = false;
      return TVariant::Null();
    }
  }
  struct stat status {};
  // lstat does not follow a symbolic link, so a link shows its own owner and mode rather than
  // those of its target, and a dangling link still gets an answer.
  if (lstat(path.c_str(), &status) != 0) {
    pCacheResult = false;
    return TVariant::Null();
  }
  if (mode) return TVariant(ModeText(status.st_mode));
  return TVariant(TSID2Username::GetLogonNameForUid(status.st_uid).ToString());
}

namespace {

Ref<IHierarchicalElement> MarkedDummy(const Ref<IHierarchicalObject>& pObject) {
  // A null object passes through as null. Otherwise the element is flagged, so that it can be told
  // from one that was really found in the compared scan.
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pObject);
  if (element) element->ChangeFolderStatesInterlocked({F::fsIsDummyForComparison}, {});
  return element;
}

} // namespace

// Replaces the lookup for all roots at once. A root that has already stored a count in
// fLastScanNumberOfFiles is not updated by this.
void TCustomRoot::SetLastScanFilesLookup(TLastScanFilesLookup pLookup) {
  std::lock_guard<std::mutex> lock(gLastScanFilesLock);
  gLastScanFilesLookup = std::move(pLookup);
}

// ---- Values ---------------------------------------------------------------------------------

int64_t TCustomRoot::VolumeValue(const TShellColumnId& pColumn) {
  // A saved scan brings its own figures; they stay what they were at the time of that scan.
  if (Ref<IMetaDataCache> cache = GetMetaDataCache()) {
    TVariant stored = cache->GetValue(pColumn, nullptr, false);
    // Only a numeric entry counts as stored. Anything else, including the null of an unset column,
    // falls through to the live query.
    if (stored.IsNumeric()) return stored.AsInt64();
  }
  // A root in previous state without stored figures reports 0, since today's figures of the volume
  // would be wrong for the time of its scan.
  if (GetState().Contains(R::rsPreviousState)) return 0;
  std::string path = GetPath();
  if (path.empty() || path[0] != '/') return 0;
  struct statvfs volume {};
  if (statvfs(path.c_str(), &volume) != 0) return 0;
  // statvfs counts blocks in units of f_frsize; f_bsize steps in when that is zero. With a unit of
  // 4096 and 1000000 available blocks, the free space is 4096000000 bytes.
  const int64_t unit = static_cast<int64_t>(volume.f_frsize ? volume.f_frsize : volume.f_bsize);
  if (pColumn == RootColumn(1)) return unit;
  // f_bavail is the space open to ordinary users. It can be less than all free blocks, because
  // file systems may reserve some for the superuser.
  if (pColumn == TShellColumns::Volume_FreeSpace()) return static_cast<int64_t>(volume.f_bavail) * unit;
  return static_cast<int64_t>(volume.f_blocks) * unit;
}

// Root columns are answered here from the root's own state, volume columns from VolumeValue, and
// the rest, including unlisted root ids, by the base class.
int64_t TCustomRoot::GetPlainValue(const TShellColumnId& pColumn) {
  if (pColumn.FormatId == TKivColumns::RootFormatId()) {
    const TRootStates states = GetState();
    // While the root is initializing, each column of the root format reads 0, before any of the
    // cases below touches data that may not be set up yet.
    if (states.Contains(R::rsInitializing)) return 0;
    switch (pColumn.PropertyId) {
    case 1: return VolumeValue(pColumn);
    case 6: return GetProgress();
    case 7: {
      Ref<IFolderData> last = LastScannedFolder();
      // The total belongs to the root folder. When the last scanned folder is another one, the
      // answer is "no value" instead of a misleading number.
      if (last && !last->GetFolderState().Contains(F::fsIsRoot)) return TPlainValue::None;
      if (states.Contains(R::rsComparing)) {
        Ref<IHierarchicalRoot> compared = GetCompareData().CompareRoot;
        // During a comparison the running scan is that of the root created for it, and
        // CompareWithRoot has set this root's own count to 0, so the question is passed on.
        if (compared && compared->GetState().Contains(R::rsCreatedForComparison)) return compared->GetPlainValue(pColumn);
      }
      return GetTotalFilesFound();
    }
    case 22: {
      std::lock_guard<std::mutex> lock(fErrorsLock);
      return static_cast<int64_t>(fErrors.size());
    }
    case 102: return GetExcludedObjects();
    case 104:
      return GetFileAges() ? static_cast<int64_t>(GetFileAgesDateType()) : static_cast<int64_t>(TDateType::dtNone);
    case 106: return static_cast<int64_t>(RootStatesToWord(states));
    default: break;
    }
  }
  if (IsVolumeColumn(pColumn)) return VolumeValue(pColumn);
  return TBaseRoot::GetPlainValue(pColumn);
}

std::string TCustomRoot::GetFormattedString(const TShellColumnId& pColumn) {
  if (pColumn == VT(V::vt_DisplayPath) && !fPathWithWildcards.empty()) return fPathWithWildcards;
  // Copies the filter reference under the lock, so that the text can be built afterwards without
  // holding it and a concurrent replacement does no harm.
  auto expression = [this] {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    return fExpression;
  };
  if (pColumn == RootColumn(101)) {
    std::string text;
    TShellColumnId filtered = GetHierarchicalDataOptions()->GetFilteredViewType();
    if (filtered.FormatId == TStatisticsColumns::UserFormatId() && DoUsersStatistics()) {
      text = LoadResString("User") + ": \"" + TMetaDataHelperEx::GetDisplayName(filtered) + "\"";
    } else if (filtered.FormatId == TStatisticsColumns::ExtensionFormatId() && DoExtensionsStatistics()) {
      std::string name = TMetaDataHelperEx::GetDisplayName(filtered);
      // A display name of "." stands for files without an extension and is shown as "(none)"; any
      // other name is put in quotes, as in File Extension: "cpp".
      text = name == "." ? Format("%s: %s", {LoadResString("File Extension"), LoadResString("(none)")})
                         : LoadResString("File Extension") + ": \"" + name + "\"";
    }
    if (Ref<IExpression> filter = expression(); TExpressionHelper::IsActiveAndNotEmpty(filter))
      text += "  " + LoadResString("Filter") + ": " + filter->ToString();
    return text + GetFormattedString(RootColumn(5));
  }
  if (pColumn == RootColumn(103) || pColumn == RootColumn(105)) {
    Ref<IExpression> filter = expression();
    if (!filter) return std::string();
    return pColumn == RootColumn(103) ? filter->ToString() : filter->ToXMLString();
  }
  if (pColumn == VT(V::vt_Error)) {
    Ref<IFolderData> folder;
    {
      std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
      // Only the reference is taken under the lock. The folder formats its own error outside, and
      // if it has none, the first error object supplies path and message.
      folder = fFolderData;
    }
    std::string text = folder ? folder->GetFormattedString(pColumn) : std::string();
    if (text.empty()) {
      std::vector<Ref<IHierarchicalObject>> errors = ErrorObjects();
      if (!errors.empty())
        text = errors.front()->GetFormattedString(VT(V::vt_DisplayPath)) + ": " + errors.front()->GetFormattedString(pColumn);
    }
    return text;
  }
  if (pColumn == VT(V::vt_ProtocolPrefix) || pColumn == VT(V::vt_PathDelimiter)) {
    const bool prefix = pColumn == VT(V::vt_ProtocolPrefix);
    // Double-checked initialization: the acquire here pairs with the release store below, so a
    // thread that sees true also sees both texts complete and can read them without the lock.
    if (!fEnumeratorTextsKnown.load(std::memory_order_acquire)) {
      std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
      if (!fEnumeratorTextsKnown.load(std::memory_order_relaxed)) {
        const Ref<IHierarchicalEnumerator>& enumerator = GetRootEnumerator();
        // With no enumerator the flag stays false, so a later call tries again once there is one.
        if (!enumerator) return TBaseRoot::GetFormattedString(pColumn);
        fProtocolPrefixText = enumerator->GetFormattedString(VT(V::vt_ProtocolPrefix));
        fPathDelimiterText = enumerator->GetFormattedString(VT(V::vt_PathDelimiter));
        fEnumeratorTextsKnown.store(true, std::memory_order_release);
      }
    }
    const std::string& text = prefix ? fProtocolPrefixText : fPathDelimiterText;
    // An empty text from the enumerator does not count as an answer; the base class supplies the
    // default.
    if (!text.empty()) return text;
  }
  return TBaseRoot::GetFormattedString(pColumn);
}

Ref<IMetaDataCache> TCustomRoot::GetMetaDataCache() {
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  // The cache is made on first use, but not for a disposed root. The result can therefore be null,
  // which is why callers test it.
  if (!fRootValues && !GetState().Contains(R::rsDisposed))
    fRootValues = Make<TMetaDataCache>(Ref<IMetaDataSupplier>(Make<TNoValuesSupplier>()), nullptr, false);
  return Ref<IMetaDataCache>(fRootValues);
}

std::string TCustomRoot::GetDefaultTitle() {
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    // A title set through SetValue wins over the computed one and gets no date appended.
    if (!fGivenTitle.empty()) return fGivenTitle;
  }
  std::string title = TBaseRoot::GetDefaultTitle();
  if (GetState().Contains(R::rsDisposed)) return title;
  std::string date = GetFormattedString(RootColumn(5));
  // Title and scan time are joined by a blank; without a scan time the bare title is returned, so
  // no trailing blank appears.
  return date.empty() ? title : FormatPlaceholders2("{0} {1}", title, date);
}

// Four columns have fields of their own. All others go to the value cache, where VolumeValue looks
// first, so a saved scan's volume figures set here replace the live ones.
void TCustomRoot::SetValue(const TMetaData& pColumn, const TVariant& pValue) {
  if (pColumn == RootColumn(104)) {
    // Out of range numbers are pulled to the nearest end, so 9 becomes 4 and -1 becomes 0. A value
    // that is no number becomes 4.
    auto type = static_cast<TDateType>(std::clamp(VarToIntDef(pValue, 4), 0, 4));
    // Resetting the root folder is limited to a real change, so setting the same type twice leaves
    // the folder alone. The new type is stored before the reset.
    if (type != fFileAgesDateType.load(std::memory_order_relaxed)) {
      fFileAgesDateType = type;
      ResetRootFolder();
    }
    return;
  }
  if (pColumn == RootColumn(102)) {
    fExcludedObjects = VarToInt64Def(pValue, 0);
    return;
  }
  if (pColumn == RootColumn(5)) {
    SetScanTimeStamp(TKivFileTime(VarToFileTimeDef(pValue, 0)));
    // The default title contains the scan time, so a title built with the old time has to go.
    ClearTitle();
    return;
  }
  if (pColumn == VT(V::vt_Title)) {
    std::string title = VarToStrJoined(pValue);
    {
      std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
      fGivenTitle = title;
    }
    SetTitle(title);
    return;
  }
  if (Ref<IMetaDataCache> cache = GetMetaDataCache()) cache->SetValue(pColumn, pValue);
}

// ---- Progress -------------------------------------------------------------------------------

int32_t TCustomRoot::GetProgress() {
  // Yields -1 when no progress can be given, 0 while it is too early for an estimate, and
  // otherwise a percentage built from finished top folders and, if known, the file count of the
  // last scan.
  const TRootStates states = GetState();
  if (states.Contains(R::rsDisposed) ||
      !(states.Contains(R::rsInitializing) || states.Contains(R::rsScanning) || states.Contains(R::rsComparing)))
    return -1;
  if (states.Contains(R::rsComparing)) {
    Ref<IHierarchicalRoot> compared = GetCompareData().CompareRoot;
    if (compared && compared->GetState().Contains(R::rsCreatedForComparison))
      return static_cast<int32_t>(compared->GetPlainValue(RootColumn(6)));
    return -1;
  }
  const int64_t found = GetTotalFilesFound();
  if (found < ProgressFileMinimum) return 0;
  TKivFileTime started = GetScanTimeStamp();
  TKivFileTime now = TKivFileTime::Now();
  // Date counts units of 100 nanoseconds, so the 2500 ms delay is 25000000 units. The comparison
  // before the subtraction keeps the unsigned difference from wrapping to a huge value when the
  // clock was set back.
  if (!started.IsValid() || (now.Date > started.Date ? now.Date - started.Date : 0) < ProgressDelayMs * 10000ull) return 0;
  const int32_t folders = GetNumFolders();
  double folderPct = 0;
  // With 3 of 8 folders finished this is 37.5, rounded to 38. The cap holds the share at 100
  // should more folders be counted than the total says.
  if (folders > 0) folderPct = std::min(100.0, std::nearbyint(FinishedTopFolders() * 100.0 / folders));
  int64_t last = GetLastScanNumberOfFiles();
  // INT64_MIN means that nobody has asked yet. The answer is stored even when it is 0 or the
  // lookup threw, so a missing earlier scan is not searched for at every progress request.
  if (last == INT64_MIN) {
    last = 0;
    TLastScanFilesLookup lookup;
    {
      std::lock_guard<std::mutex> lock(gLastScanFilesLock);
      lookup = gLastScanFilesLookup;
    }
    try {
      int64_t files = 0;
      if (lookup && lookup(Ref<IHierarchicalRoot>(this), files)) last = files;
    } catch (const std::exception& e) {
      TDebug::LogException(e);
      last = 0;
    }
    fLastScanNumberOfFiles = last;
  }
  double result = folderPct;
  if (last > 0) {
    double filePct = std::min(100.0, std::nearbyint(static_cast<double>(found) * 100.0 / static_cast<double>(last)));
    // The two shares are averaged: 600 of 1000 files give 60, with 38 from the folders that makes
    // 49. Without folders the file share stands alone, since a folder share of 0 would halve it.
    result = folders == 0 ? filePct : std::nearbyint((filePct + folderPct) / 2);
  }
  return static_cast<int32_t>(result) * ProgressScale;
}

int32_t TCustomRoot::FinishedTopFolders() {
  Ref<IFolderData> folder;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    folder = fFolderData;
  }
  // Returns the count of the latest finished run, which may lag behind the scan. The counting
  // itself is left to the aggregator.
  if (!folder || GetState().Contains(R::rsInitializing)) return 0;
  TFolderStates states = folder->GetFolderState();
  int64_t folders = folder->GetPlainValue(VT(V::vt_Folders));
  if (states.Contains(F::fsScanning) || folders == 0) return 0;
  // In these states no folder is waited for any more, so all are reported as finished without
  // walking the children.
  if (states.Contains(F::fsRemoving) || states.Contains(F::fsSubFolderScanningFinished) || GetState().Contains(R::rsDisposed))
    return static_cast<int32_t>(folders);
  Ref<TUpdateAggregator> aggregator;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    if (!fFinishedSubFolderUpdateAggregator) {
      Ref<IDisposeToken> token = GetDisposeToken();
      // A counted reference in the action would form a cycle, as the root owns the aggregator that
      // owns the action. The dispose token is tested before the bare pointer is used.
      TCustomRoot* self = this;
      fFinishedSubFolderUpdateAggregator = Make<TUpdateAggregator>(
          [self, token] {
            if (!token || !token->IsDisposed()) self->CountFinishedTopFolders();
          },
          true, FinishedFoldersInterval, true);
    }
    aggregator = fFinishedSubFolderUpdateAggregator;
  }
  // Runs after the lock is released, so a count started here does not hold up other users of
  // fSynchronizer.
  aggregator->Execute();
  return fLastFinishedFolders.load(std::memory_order_relaxed);
}

void TCustomRoot::CountFinishedTopFolders() {
  if (IsCancellationRequested()) return;
  Ref<IHierarchicalElement> folder = GetHierarchicalObject();
  auto* node = dynamic_cast<TCustomFolderData*>(folder.Get());
  if (!node) return;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = node->GetEnumerator();
  int32_t finished = 0;
  while (children->MoveNext()) {
    if (IsCancellationRequested()) return;
    Ref<IHierarchicalElement> child = children->GetCurrent();
    if (!child) throw EInvalidOperation("The enumerable subitems of the root must not contain a null value.");
    Ref<IPending> pending = QueryObject<IPending>(child);
    // A child that offers no IPending has nothing outstanding and counts as finished.
    if (!pending || !pending->IsPending()) ++finished;
  }
  int32_t current = fLastFinishedFolders.load(std::memory_order_relaxed);
  // The stored count can only rise here: if 7 is stored, a slower run that arrives with 5 changes
  // nothing. A failed exchange reloads current, and the loop compares again.
  while (finished > current && !fLastFinishedFolders.compare_exchange_weak(current, finished)) {
  }
}

// ---- Comparison -----------------------------------------------------------------------------

void TCustomRoot::CompareWithPath(const std::string& pPath, uint32_t pFlags, double pDate) {
  TDebug::Log(ClassName() + ".CompareWithPath() with path: " + pPath);
  IScanRoots* owner = GetOwner();
  if (!owner) return;
  Ref<IHierarchicalRoot> root;
  try {
    // A root that is already there is reused as it is. Only one created here gets
    // rsCreatedForComparison, the state by which GetProgress and GetPlainValue decide to pass
    // their questions on.
    root = owner->FindRootByPath(pPath);
    if (!root) {
      root = owner->CreateRootIfNotExists(pPath, false);
      if (root) ChangeRootState(*root, {R::rsCreatedForComparison}, {});
    }
  } catch (const ENotSupportedException& e) {
    TDialog::ShowError(e);
    return;
  }
  if (root) CompareWithRoot(root, pFlags, pDate);
}

void TCustomRoot::CompareWithRoot(const Ref<IInterface>& pOther, uint32_t pFlags, double pDate) {
  Ref<IHierarchicalRoot> root = Query<IHierarchicalRoot>(pOther);
  // Comparing a root with itself is ignored, as is an object that is no root.
  if (!root || root.Get() == static_cast<IHierarchicalRoot*>(this)) return;
  // Taking rsCompared out makes SetState end a comparison that is finished or still running,
  // before the new one is set up.
  SetState(GetState() - TRootStates{R::rsCompared});
  TKivFileTime date = TKivFileTime::FromLocalDateTime(pDate);
  // A root in previous state brings its own scan time, which replaces the date passed in.
  if (root->GetState().Contains(R::rsPreviousState))
    date = TKivFileTime(static_cast<uint64_t>(root->GetPlainValue(RootColumn(5))));
  // The low byte of the flags is the compare type, so 0x102 selects type 2; the higher bits are
  // not used here.
  SetupComparison(root, static_cast<TScanCompareType>(pFlags & 0xFF), date);
  fLastFinishedFolders = 0;
  fTotalFilesFound = 0;
  // A finished root sends no further finish, so its completion is handled at once. Otherwise its
  // scan is started, and UpdateElement does the same work when the finish of the start node is
  // received.
  if (root->GetState().Contains(R::rsScanFinished)) UpdateElement(GetCompareData().CompareStartNode(), TElementOperation::tvoFinished);
  else root->Scan();
}

void TCustomRoot::SetupComparison(const Ref<IHierarchicalRoot>& pRoot, TScanCompareType pCompareType, TKivFileTime pDate) {
  TCompareData old;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    fCompareDictionary = std::make_unique<TCompareDictionary>();
    // The old record is moved out and reset after the lock is released, because dropping it may
    // dispose the former compare root. The new record is also built unlocked and put in place by a
    // second, short lock.
    old = std::move(fCompareData);
    fCompareData = TCompareData();
  }
  ChangeState({R::rsComparing}, {});
  old.Reset();
  TCompareData data = TCompareData::Create(pRoot, Ref<IHierarchicalRoot>(this), pRoot->GetFormattedString(VT(V::vt_FullPath)),
                                           pCompareType, pDate);
  std::lock_guard<std::mutex> lock(fCompareLock);
  fCompareData = std::move(data);
}

void TCustomRoot::ClearCompareDictionary() {
  std::unique_ptr<TCompareDictionary> old;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    // A null dictionary means that no comparison is active, and it must stay null. An existing one
    // is swapped for an empty one, and the old entries are released after the lock.
    if (fCompareDictionary) {
      old = std::move(fCompareDictionary);
      fCompareDictionary = std::make_unique<TCompareDictionary>();
    }
  }
}

void TCustomRoot::EndComparison() {
  TCompareData old;
  std::unique_ptr<TCompareDictionary> dictionary;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    old = std::move(fCompareData);
    fCompareData = TCompareData();
    // Leaves the dictionary null, which makes GetComparedElement and FindComparedElement return
    // null from now on.
    dictionary = std::move(fCompareDictionary);
  }
  // The compare root may be disposed here: outside the lock.
  old.Reset();
}

void TCustomRoot::SetState(TRootStates pStates) {
  TRootStates current = GetState();
  // New states without rsCompared end any comparison and lose rsComparing as well. A running
  // comparison that is given rsLive and rsComparing therefore ends with rsLive alone.
  if (!pStates.Contains(R::rsCompared) && (current.Contains(R::rsCompared) || current.Contains(R::rsComparing))) {
    EndComparison();
    pStates = pStates - TRootStates{R::rsComparing};
  }
  TBaseRoot::SetState(pStates);
}

// Returns a copy, so callers keep a consistent record even if the comparison is replaced while
// they work with it.
TCompareData TCustomRoot::GetCompareData() {
  std::lock_guard<std::mutex> lock(fCompareLock);
  return fCompareData;
}

Ref<IHierarchicalElement> TCustomRoot::GetComparedElement(const Ref<IHierarchicalElement>& pElement) {
  TCompareData data;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    if (!fCompareDictionary) return nullptr;
    // The whole recursive search uses this one snapshot, so parent and child are not looked up in
    // different compare roots.
    data = fCompareData;
  }
  return FindComparedElement(pElement, data);
}

// The lookups run without the lock (they may wait for listings); the first counterpart stored
// for an element is the one every caller gets.
Ref<IHierarchicalElement> TCustomRoot::FindComparedElement(const Ref<IHierarchicalElement>& pElement, const TCompareData& pData) {
  if (!pElement) return nullptr;
  const TFolderStates states = pElement->GetFolderState();
  if (states.Contains(F::fsRemoving)) return nullptr;
  // The root folder pairs with the start node. This ends the recursion, which climbs from an
  // element through its parents.
  if (states.Contains(F::fsIsRoot)) return pData.CompareStartNode();
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    if (!fCompareDictionary) return nullptr;
    auto found = fCompareDictionary->find(pElement.Get());
    if (found != fCompareDictionary->end()) return found->second.second;
  }
  const H type = pElement->GetHierarchicalObjectType();
  Ref<IHierarchicalElement> result;
  if (type == H::htFile) {
    if (!pData.CanQueryLiveData()) return nullptr;
    Ref<IHierarchicalElement> parent = FindComparedElement(pElement->GetParent(), pData);
    if (!parent) return nullptr;
    const std::string name = pElement->GetFormattedString(VT(V::vt_Name));
    // Three attempts: what is already known, then the same after the children were listed, and
    // last a dummy that marks the file as absent on the other side.
    result = parent->GetSubFolder(name, false, type);
    if (!result) {
      LoadChildren(parent, {H::htFile});
      result = parent->GetSubFolder(name, false, type);
      if (!result) result = MarkedDummy(Ref<IHierarchicalObject>(parent->GetSubFolder(name, true, type)));
    }
  } else {
    if (pElement->GetFormattedString(VT(V::vt_Name)).empty() || !pData.CompareRoot) return nullptr;
    Ref<IHierarchicalElement> above = pElement->GetParent();
    Ref<IHierarchicalElement> parent = above ? FindComparedElement(above, pData) : pData.CompareStartNode();
    if (!parent) return nullptr;
    std::string path;
    try {
      path = TranslatePathToCompareRoot(pElement->GetFullPath(), Ref<IHierarchicalRoot>(this), pData.CompareRoot);
    } catch (const EInvalidOperation&) {
      // A path that cannot be translated has no counterpart. Nothing is stored, so a later call
      // tries again.
      return nullptr;
    }
    result = Query<IHierarchicalElement>(pData.CompareRoot->FindElementByPath(path, false, {type}, parent));
    if (!result) {
      // Children are loaded just for an imported root; for others the second lookup follows
      // directly and can catch an element added in the meantime.
      Ref<IHierarchicalRoot> parentRoot = parent->GetRoot();
      if (parentRoot && parentRoot->GetState().Contains(R::rsImported))
        LoadChildren(parent, {H::htFolder, H::htFile, H::htFileCollection});
      result = Query<IHierarchicalElement>(pData.CompareRoot->FindElementByPath(path, false, {type}, parent));
      if (!result) result = MarkedDummy(pData.CompareRoot->FindElementByPath(path, true, {type}, parent));
    }
  }
  if (!result) return nullptr;
  std::lock_guard<std::mutex> lock(fCompareLock);
  // The comparison may have ended during the search. The caller still gets the result, but it is
  // not recorded.
  if (!fCompareDictionary) return result;
  // The entry is keyed by the element's address and also holds a reference to it, so the address
  // cannot pass to another element while the entry exists. If another thread stored a counterpart
  // first, that one is returned.
  auto stored = fCompareDictionary->try_emplace(pElement.Get(), pElement, result);
  return stored.first->second.second;
}

void TCustomRoot::ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) {
  UpdateElement(Query<IHierarchicalElement>(pItem), pOperation);
}

void TCustomRoot::UpdateElement(const Ref<IHierarchicalElement>& pElement, TElementOperation pOperation) {
  if (!pElement) return;
  TCompareData data = GetCompareData();
  if (pOperation == TElementOperation::tvoFinished) {
    Ref<IHierarchicalElement> start = data.CompareStartNode();
    // Only the finish of the start node completes the comparison; finishes of folders below it are
    // ignored.
    if (!start || start != pElement) return;
    // Dummies stored while the other scan was still running may stand for elements it has found
    // since, so all counterparts must be looked up afresh.
    ClearCompareDictionary();
    Ref<IHierarchicalRoot> root = pElement->GetRoot();
    // A scan that was stopped or disposed gives no usable other side, so the comparison is dropped
    // and both of its states are cleared.
    if (!root || root->GetState().Contains(R::rsTerminated) || root->GetState().Contains(R::rsDisposed)) {
      EndComparison();
      ChangeState({}, {R::rsComparing, R::rsCompared});
      return;
    }
    TXMLParseHelper::AfterCompareRoot(Ref<IHierarchicalRoot>(this));
    return;
  }
  if (pOperation == TElementOperation::tvoRemove) {
    Ref<IHierarchicalRoot> root = pElement->GetRoot();
    // Removal disposes elements of this root only; those of the compare root belong to that root.
    if (root.Get() == static_cast<IHierarchicalRoot*>(this))
      if (Ref<IDisposable> disposable = QueryObject<IDisposable>(pElement)) disposable->Dispose();
  }
}

// ---- Saved roots ----------------------------------------------------------------------------

void TCustomRoot::SetAttributeValue(const std::string& pName, const TVariant& pValue) {
  // Names match regardless of case, and unknown ones are ignored. Order matters: "Date" has to
  // come before "IsCompared", whose dummy record reads it, and "IsPreviousState" before "Root",
  // which does nothing unless the root is scanning.
  bool flag = false;
  if (SameText(pName, "DoExtensionsStatistics")) {
    if (TryReadBoolean(pValue, flag)) fDoExtensionsStatistics = flag;
  } else if (SameText(pName, "DoUsersStatistics")) {
    if (TryReadBoolean(pValue, flag)) fDoUsersStatistics = flag;
  } else if (SameText(pName, "Date")) {
    TDateTime date = 0;
    TKivFileTime time;
    if (pValue.VarType() == TVarType::varFileTime) time = TKivFileTime(pValue.FileTimeValue());
    else if (TryStrToDateTime(VarToStrJoined(pValue), date)) time = TKivFileTime::FromLocalDateTime(date);
    // A date that cannot be read stores a default time, replacing any earlier one.
    std::lock_guard<std::mutex> lock(fCompareLock);
    fCompareData.Date = time;
  } else if (SameText(pName, "IsCompared")) {
    flag = GetState().Contains(R::rsCompared);
    // An unreadable value leaves flag at the current state set above, so a root that already has
    // the state runs the step again.
    TryReadBoolean(pValue, flag);
    if (flag) CreateDummyComparison();
  } else if (SameText(pName, "IsPreviousState")) {
    flag = GetState().Contains(R::rsPreviousState);
    TryReadBoolean(pValue, flag);
    if (flag) MakePreviousState();
  } else if (SameText(pName, "LastChangeDates")) {
    flag = false;
    TryReadBoolean(pValue, flag);
    if (flag) CollectLastChangeAges();
  } else if (SameText(pName, "Title")) {
    SetValue(VT(V::vt_Title), pValue);
  } else if (SameText(pName, "Filesystem")) {
    SetValue(RootColumn(4), pValue);
  } else if (SameText(pName, "Root")) {
    FinishImport();
  } else if (SameText(pName, "Terminated")) {
    // The last folder is completed first, while the root is not yet disposed.
    FinishLastScannedFolder();
    Dispose();
  }
}

void TCustomRoot::CreateDummyComparison() {
  // Gives a saved root that was compared a placeholder for the other side. No dictionary is
  // created here, so this alone does not enable counterpart lookups.
  Ref<IHierarchicalElement> folder(Make<TFolderData>(this));
  TKivFileTime date;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    date = fCompareData.Date;
  }
  TCompareData data = TCompareData::Create(folder, nullptr, "DUMMY", TScanCompareType::sctUnknown, date);
  // The record names this root as the compare root of its own dummy; kept without a reference,
  // which would keep the root alive.
  data.CompareRoot = nullptr;
  TCompareData old;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    old = std::move(fCompareData);
    fCompareData = std::move(data);
  }
  old.Reset();
}

void TCustomRoot::MakePreviousState() {
  // Both statistics are switched on whatever was set before; an attribute that turns one off takes
  // effect only if it comes later.
  fDoExtensionsStatistics = true;
  fDoUsersStatistics = true;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    fTopSizeList = Make<TTopSizeFileList>(this, fSettings.NumberOfTopFiles, fSettings.UseSizeOnStorageforCompare);
  }
  ChangeState({R::rsPreviousState}, {R::rsLive});
  ResetRootFolder();
  // Marks the import as running. FinishImport returns at once without this state.
  ChangeState({R::rsScanning}, {});
}

void TCustomRoot::FinishImport() {
  // Makes a repeated call harmless, since the state is cleared next and observers are told once.
  // Clearing it before the notifications lets them see a root that is no longer scanning.
  if (!GetState().Contains(R::rsScanning)) return;
  ChangeState({}, {R::rsScanning});
  if (auto owner = dynamic_cast<IObservable<Ref<IHierarchicalRoot>>*>(GetOwner()))
    owner->Notify(Ref<IHierarchicalRoot>(this), TElementOperation::tvoFinished);
  if (Ref<ITopSizeList> list = GetTopSizeList())
    if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(list))
      observable->Notify(nullptr, TElementOperation::tvoFinished);
  if (auto parent = dynamic_cast<TCustomRoot*>(GetParent().Get())) parent->ScanFinished();
  Notify(Ref<IHierarchicalObject>(GetHierarchicalObject()), TElementOperation::tvoFinished);
}

} // namespace kiv
