/*
 * Carries one scan of a path from its settings to its closing reports. Scan() ends the previous
 * run, takes one snapshot of the options, opens the enumerator, builds a new root folder and
 * filter, and leaves the listing to an engine through AddScanJob(). The engine's callback enters
 * ScanJobsFinished(), which settles hard links, closes the last folder and, for a full scan, goes
 * on to ScanFinished(). Filter, counters and error list are shared with the running scan, so they
 * use atomics or small locks of their own, while fSynchronizer guards the folder, the expression
 * and the top list. Dispose() sets rsDisposed first, and the other steps test it.
 */
#include "scan/engine/Vastmere.Custom.Root.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/concurrency/Kiv.ParallelWork.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "expressions/Kiv.Expressions.h"
#include "model/Kiv.FileAge.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "lib/settings/Kiv.CommandLineParser.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Console.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "options/Vastmere.Options.h"
#include "scan/engine/Vastmere.Custom.SingleFile.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>
#include <thread>
#include <chrono>

namespace kiv {

namespace {

using R = TRootState;
using F = TFolderState;
using V = TViewType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Bits of the mask that ScanCapabilitiesOf() returns, tested with &, so each must keep a bit of
// its own: a mask of 3 is a saved scan that also holds the whole tree.
constexpr int32_t CapabilitySavedScan = 1;
constexpr int32_t CapabilityWholeTree = 2;
constexpr int32_t CapabilityNoOwners = 4;
// InitProgressMax() looks at no more entries than this. Files use up the limit too, so fNumFolders
// counts the folders among the first 1999 entries and not always every folder of the root.
constexpr int32_t FolderCountLimit = 1999;

std::mutex gSettingsLock;
TCustomRoot::TSettingsProvider gSettingsProvider;

TScanSettings CurrentSettings() {
  // The provider is copied under the lock and called after it is released. std::mutex is not
  // recursive, so a provider that itself called SetSettingsProvider() would otherwise wait for its
  // own thread.
  TCustomRoot::TSettingsProvider provider;
  {
    std::lock_guard<std::mutex> lock(gSettingsLock);
    provider = gSettingsProvider;
  }
  return provider ? provider() : TScanSettings::FromOptions();
}

// The root's own copy of the intervals.
Ref<IFileAges> FileAgesOf(const TScanSettings& pSettings) {
  return pSettings.FileAges ? Ref<IFileAges>(TFileAges::ConstructCopy(pSettings.FileAges))
                            : Ref<IFileAges>(TFileAges::ConstructDefault());
}

// The ids rise from 1 and are not used again after Unregister(). As the map is sorted by id, Run()
// calls the actions in the order in which they were registered.
struct TPostScanRegistry {
  std::mutex Lock;
  int32_t NextId = 1;
  std::map<int32_t, std::pair<TPostScanActions::TAction, TPostScanInformations>> Actions;
};
TPostScanRegistry& PostScanRegistry() {
  // Built on the first call, so a registration made while other static objects are being
  // initialised already finds it.
  static TPostScanRegistry registry;
  return registry;
}

// The start of the next day, local time.
TKivFileTime StartOfTomorrow() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // mktime() brings a day past the month's end into range: 31 January becomes day 32 of January
  // and comes out as 1 February.
  local.tm_mday += 1;
  // With -1 mktime() works out itself whether daylight saving time applies to the new day. Today's
  // value would be an hour off when the clocks change in between.
  local.tm_isdst = -1;
  return TKivFileTime::FromUnixTime(static_cast<int64_t>(mktime(&local)), 0);
}

Ref<IScanReport> Report() {
  // The reference stays null when no report is registered or when resolving it throws. Callers
  // test it, and the scan goes on without a report.
  Ref<IScanReport> report;
  try {
    TKivGlobalContainer::TryResolve<IScanReport>(report);
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
  return report;
}

bool HasWildcard(const std::string& pPath) { return pPath.find_first_of("*?") != std::string::npos; }

// A target with a wildcard part is scanned from its folder part.
std::string RootPathOf(const Ref<IHierarchicalEnumerator>& pEnumerator, const std::string& pPath,
                       std::string& pWithWildcards) {
  // pWithWildcards is written only when the path splits into a folder and a wildcard part. If it
  // stays empty, Scan() adds no path pattern to the filter.
  if (HasWildcard(pPath)) {
    std::string wildcards;
    std::string folder = TPath::SplitPathWithWildcards(pPath, wildcards);
    if (!folder.empty() && !wildcards.empty()) {
      pWithWildcards = pPath;
      return folder;
    }
    return pPath;
  }
  // Without a wildcard the enumerator's own spelling of the path is preferred, and the text passed
  // in serves only when there is no enumerator.
  return pEnumerator ? pEnumerator->GetFormattedString(VT(V::vt_PathWithoutName)) : pPath;
}

void SetError(const Ref<IFolderData>& pFolder, uint32_t pCode, const std::string& pMessage) {
  auto setter = QueryObject<IViewTypeSetter>(pFolder);
  if (!setter) return;
  setter->SetValue(VT(V::vt_ErrorCode), TVariant(static_cast<long long>(pCode)));
  // An empty message leaves the folder's error text as it is and sets the code alone.
  if (!pMessage.empty()) setter->SetValue(VT(V::vt_Error), TVariant(pMessage));
}

} // namespace

// ---- TScanSettings --------------------------------------------------------------------------

int32_t TScanSettings::DefaultMaximumThreads(int32_t pProcessors) {
  // One or two processors, and also a count of zero, give 2 threads. From 3 to 24 the count itself
  // is used, and above that it stays at 24: 8 gives 8, 64 gives 24.
  return pProcessors < 3 ? 2 : std::min(pProcessors, 24);
}

TScanSettings TScanSettings::FromOptions() {
  // Starts from the defaults of the structure and overwrites them one by one. An exception part
  // way keeps the values already read and leaves the defaults in the rest.
  TScanSettings settings;
  settings.NoGUI = TKIVCommonGlobalOptions::NoGUIMode();
  try {
    Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
    settings.NumberOfTopFiles = options->GetNumberOfTopFiles();
    settings.FileAgeStatistics = options->GetFileAgeStatistics();
    settings.UseSizeOnStorageforCompare = options->GetUseSizeOnStorageforCompare();
    settings.FolderDateBasedOnFilesOnly = options->GetFolderDateBasedOnFilesOnly();
    settings.DefaultValueAutomaticUpdates = options->GetDefaultValueAutomaticUpdates();
    if (options->GetFileAges()) settings.FileAges = options->GetFileAges();
    settings.MaximumThreads = options->GetMaximumThreads();
    settings.ThreadPriority = options->GetThreadPriority();
    // These values exist only on the wider options class. With any other options object the
    // defaults stay, the enumerator flags among them.
    if (auto* global = dynamic_cast<TGlobalOptions*>(options.Get())) {
      settings.GroupUsers = global->GetGroupUsers();
      settings.GroupExtensions = global->GetGroupExtensions();
      settings.FileAgesDateType = global->GetFileAgesDateType();
      settings.ShowErrors = global->GetShowErrors();
      settings.LongPathLength = global->GetLongPathLength();
      // Switching the tracking off empties the whole set of flags. Scan() looks for
      // heoTrackHardLinksAndADS in this set to decide whether CountHardLinksOnce can take effect.
      if (!global->GetTrackHardLinksAndADS()) settings.EnumeratorFlags = {};
      settings.CountHardLinksOnce = global->GetCountHardLinksOnce();
      settings.Filter = global->GetExpression();
    }
  } catch (const Exception&) {
    // No product options in this process: the defaults serve.
  }
  return settings;
}

// ---- TPostScanActions -----------------------------------------------------------------------

int32_t TPostScanActions::Register(TAction pAction, TPostScanInformations pNeeds) {
  // The id returned is what Unregister() needs later. pNeeds is kept beside the action, so
  // NeededInformation() can tell before a scan what has to be collected for it.
  TPostScanRegistry& registry = PostScanRegistry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  int32_t id = registry.NextId++;
  registry.Actions.emplace(id, std::make_pair(std::move(pAction), pNeeds));
  return id;
}

void TPostScanActions::Unregister(int32_t pId) {
  TPostScanRegistry& registry = PostScanRegistry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  // An id that is not in the map is ignored. A Run() that has already copied its list still calls
  // the action once more after this returns, so what the action uses must outlive that call.
  registry.Actions.erase(pId);
}

TPostScanInformations TPostScanActions::NeededInformation() {
  TPostScanRegistry& registry = PostScanRegistry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  TPostScanInformations needs;
  for (const auto& entry : registry.Actions) needs = needs + entry.second.second;
  return needs;
}

void TPostScanActions::Run(const Ref<IHierarchicalRoot>& pRoot) {
  // The actions are copied under the lock and called without it, so an action may register or
  // unregister others. Such a change takes effect from the next Run().
  std::vector<TAction> actions;
  {
    TPostScanRegistry& registry = PostScanRegistry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    for (const auto& entry : registry.Actions) actions.push_back(entry.second.first);
  }
  for (const TAction& action : actions) {
    // Each action has its own try block: one that throws is logged and those after it still run.
    try {
      action(pRoot);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  }
}

// ---- TCustomRoot ----------------------------------------------------------------------------

void TCustomRoot::SetSettingsProvider(TSettingsProvider pProvider) {
  // An empty function brings back the reading of the options, see CurrentSettings(). A root that
  // already exists keeps its fSettings until its next Scan().
  std::lock_guard<std::mutex> lock(gSettingsLock);
  gSettingsProvider = std::move(pProvider);
}

TScanSettings TCustomRoot::SettingsNow() { return CurrentSettings(); }

TCustomRoot::TCustomRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath)
    : TBaseRoot([&] {
        std::string wildcards;
        return RootPathOf(pRootEnumerator, pPath, wildcards);
      }()) {
  // The same split runs a second time because the base is constructed before the members: the call
  // above could only yield the path, and fPathWithWildcards can be filled only now.
  RootPathOf(pRootEnumerator, pPath, fPathWithWildcards);
  SetOwner(pOwner);
  SetRootEnumerator(pRootEnumerator);
  fSettings = CurrentSettings();
  StoreFileAges(FileAgesOf(fSettings));
  int32_t capabilities = ScanCapabilitiesOf(pRootEnumerator);
  if (!GetMetaDataSupplier()) SetMetaDataSupplier(Make<TScanRootOwnerSupplier>());
  // This state overrules the option: DoUsersStatistics() answers false for as long as it is set,
  // even with GroupUsers on.
  if (capabilities & CapabilityNoOwners) IncludeStates({R::rsNoOwnerInformation});
  // Data read from a saved scan does not follow the disk. Scan() sets rsLive again only for a
  // source without this capability.
  if (capabilities & CapabilitySavedScan) ExcludeStates({R::rsLive});
}

// An engine callback may still hold a plain pointer to this root. Once the link is severed its
// TryAddRef() fails, and the callback returns without touching the pointer.
TCustomRoot::~TCustomRoot() { fFinishLink->Sever(); }

Ref<IHierarchicalElement> TCustomRoot::GetHierarchicalObject() { return Ref<IHierarchicalElement>(RootFolder()); }

Ref<IFolderData> TCustomRoot::CreateRootFolder() {
  Ref<TFolderData> folder = Make<TFolderData>(this);
  // The scanned folder of a file-system source as it is now, for the checks before an operation
  // changes it; its sub-folders take theirs from the listings.
  std::string path = GetPath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The trailing slashes are cut by now: "/data//" is read as "/data", while the length test keeps
  // "/" whole. A relative path, or a source that is not a file system, gets no disk identity.
  if (CachedCast<TBaseFileSystemEnumerator>(GetRootEnumerator().Get()) && path.starts_with('/')) {
    folder->SetDiskIdentity(TDiskIdentity::OfPath(path.c_str()));
    if (int64_t own = 0; TBaseFileSystemEnumerator::FolderAllocatedOf(path, true, own)) folder->SetOwnAllocated(own);
  }
  return Ref<IFolderData>(folder);
}

Ref<IFolderData> TCustomRoot::RootFolder() {
  // The folder is made on first use, under the lock, so that two threads cannot each make one.
  // Once rsDisposed is set none is made any more and the result can be null.
  // CreateRootEnumerator() comes here with the lock already held, which is why the mutex has to be
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  if (!fFolderData && !GetState().Contains(R::rsDisposed)) {
    Ref<IFolderData> folder = CreateRootFolder();
    folder->ChangeFolderStatesInterlocked({F::fsIsRoot}, {});
    if (!GetPath().empty())
      if (auto setter = QueryObject<IViewTypeSetter>(folder)) setter->SetValue(VT(V::vt_Name), TVariant(GetPath()));
    // Name and imported totals are set before StoreFolderData() publishes the folder, so a thread
    // that finds it there finds it filled.
    TakeImportedValues(folder);
    StoreFolderData(folder);
  }
  return fFolderData;
}

void TCustomRoot::TakeImportedValues(const Ref<IFolderData>& pFolder) {
  const Ref<IHierarchicalEnumerator>& enumerator = GetRootEnumerator();
  if (!(ScanCapabilitiesOf(enumerator) & CapabilityWholeTree)) return;
  // A source that holds the whole tree states the root folder's totals and statistics; the
  // folders below take theirs when they are listed.
  IncludeStates({R::rsImported});
  auto provider = QueryObject<IVariantMetaDataProvider>(enumerator);
  auto setter = QueryObject<IViewTypeSetter>(pFolder);
  // Full path and name are left out: the folder keeps the path that RootFolder() has just given it
  // as its name, whatever the source states.
  if (provider && setter)
    for (const TMetaData& column : enumerator->GetSupportedMetaData())
      if (!(column == VT(V::vt_FullPath)) && !(column == VT(V::vt_Name)))
        setter->SetValue(column, provider->GetVariantValue(column));
  if (auto statistics = QueryThroughDecorators<IDistributionProvider>(enumerator)) pFolder->AddDistribution(statistics);
}

void TCustomRoot::ResetRootFolder() {
  Ref<IFolderData> old;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    old = fFolderData;
    // The stored folder must be empty before RootFolder() is called below, which otherwise would
    // hand back the old one.
    StoreFolderData(nullptr);
  }
  // A grouped root's new folder takes the old one's place in the group, whose totals lose the
  // old folder's at once.
  Ref<IFolderData> parent = old ? old->GetParentFolder() : nullptr;
  if (old) {
    // The removal is announced while the old folder still hangs in the tree, so that listeners can
    // still see where it belonged.
    Notify(Ref<IHierarchicalObject>(old), TElementOperation::tvoRemove);
    old->RemoveFromTree(static_cast<bool>(parent));
  }
  Ref<IFolderData> folder = RootFolder();
  // RootFolder() yields null if the root was disposed meanwhile, and then nothing is put into the
  // group.
  if (parent && folder) {
    folder->SetParentFolder(parent, true);
    Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoAdd);
  }
}

Ref<IFolderData> TCustomRoot::ExistingRootFolder() {
  // Unlike RootFolder() this creates nothing, so it suits callers that only want to look. The
  // result is null before the first use and after disposal.
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  return fFolderData;
}

Ref<IHierarchicalRoot> TCustomRoot::GetParent() {
  // Membership of a group is known only through the root folder's parent. A root without a folder
  // therefore seems to have no group, and ResetRootFolder() has to carry the parent over to the
  // new folder.
  Ref<IFolderData> folder = ExistingRootFolder();
  Ref<IHierarchicalElement> parent = folder ? folder->GetParent() : nullptr;
  return parent ? parent->GetRoot() : nullptr;
}

Ref<IVastmereRoot> TCustomRoot::GetTopRoot() {
  // Looks one step up and no further: the parent is returned as it is, without asking for its own
  // parent.
  if (Ref<IVastmereRoot> parent = Query<IVastmereRoot>(GetParent())) return parent;
  return Ref<IVastmereRoot>(this);
}

Ref<IHierarchicalEnumerator> TCustomRoot::CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                               const Ref<IHierarchicalElement>& pStartElement) {
  {
    // Held from the test to the storing of the enumerator, so that two callers cannot both open
    // one for the same path.
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    if (!GetRootEnumerator()) {
      TRootStates states = GetState();
      if (states.Contains(R::rsDisposed) || states.Contains(R::rsVirtualRoot)) return nullptr;
      std::string path = GetPath();
      // True for an empty path and for one of slashes only, such as "/". The text of ToString() is
      // opened in these cases.
      if (path.find_first_not_of("\\/") == std::string::npos) path = ToString();
      try {
        THierarchicalEnumeratorOptions options =
            THierarchicalEnumeratorOptions::Create(fSettings.EnumeratorFlags, nullptr);
        // Has to be set before the enumerator is made, since the options are handed over in that
        // call.
        options.HardLinks = fHardLinks;
        SetRootEnumerator(THierarchicalEnumeratorFactory::CreateForPath(path, options, true));
      } catch (const ENotSupportedException&) {
        // The error goes to the root folder, where Scan() looks for an error text before it starts
        // an engine. The caller gets null and has to test for it.
        SetError(RootFolder(), 3, {});
        return nullptr;
      }
    }
  }
  // The scan's own flags always apply (hard links, link rules).
  return TBaseRoot::CreateRootEnumerator(pFlags + fSettings.EnumeratorFlags, pStartElement);
}

bool TCustomRoot::DoUsersStatistics() {
  return fDoUsersStatistics.load(std::memory_order_relaxed) && !GetState().Contains(R::rsNoOwnerInformation);
}

Ref<IFileAges> TCustomRoot::GetFileAges() {
  // dtNone stands for no age statistics. The intervals stay stored, but callers get null, so this
  // one test switches the whole feature off.
  if (GetFileAgesDateType() == TDateType::dtNone) return nullptr;
  TReadLock lock(fFileAgesLock);
  return fFileAges;
}

void TCustomRoot::StoreFileAges(Ref<IFileAges> pAges) {
  TWriteLock lock(fFileAgesLock);
  fFileAges = std::move(pAges);
}

void TCustomRoot::StoreFolderData(Ref<IFolderData> pFolder) {
  // The plain pointer is moved on before the counted reference, so it has already left the old
  // folder when that reference is dropped. RootFolder(), ResetRootFolder() and Dispose() all call
  // this with fSynchronizer held, which keeps the two in step.
  fFolderObject.store(pFolder ? static_cast<IHierarchicalObject*>(pFolder.Get()) : nullptr, std::memory_order_release);
  fFolderData = std::move(pFolder);
}

bool TCustomRoot::FilterActive() { return fFilterActive; }

void TCustomRoot::ReadStatisticsOptions() {
  // A local copy: scan threads may read fSettings meanwhile.
  const TScanSettings settings = CurrentSettings();
  // Here the options alone decide. Scan() also asks whether anything will show the statistics, so
  // without a window it may switch off what is switched on here.
  fDoUsersStatistics = settings.GroupUsers;
  fDoExtensionsStatistics = settings.GroupExtensions;
  fFileAgesDateType = settings.FileAgeStatistics ? settings.FileAgesDateType : TDateType::dtNone;
  StoreFileAges(FileAgesOf(settings));
}

namespace {

TPostScanInformations InformationFor(bool pNoGUI) {
  using I = TPostScanInformation;
  // With a window all four kinds are collected. Without one the set starts from the registered
  // actions and grows by what the run's own actions ask for, and a kind that nobody names is not
  // collected.
  TPostScanInformations needed = pNoGUI ? TPostScanActions::NeededInformation()
                                        : TPostScanInformations{I::UsersStatistic, I::ExtensionsStatistic,
                                                                I::FileAgeStatistics, I::TopFilesStatistics};
  // Without a window a scan collects what the run's post-scan actions show.
  if (Ref<IParentAction> handler; pNoGUI && TKivGlobalContainer::TryResolve<IParentAction>(handler) && handler)
    for (const Ref<IPostScanAction>& action : handler->GetPostScanActions())
      if (action) needed = needed + action->GetInformation();
  return needed;
}

// Without a window, whether one of the run's post-scan actions writes every file.
bool ActionsWriteFiles(bool pNoGUI) {
  // Scan() keeps the answer in fKeepFileNodes. One action that reaches down to single files is
  // enough, and with a window the answer is false whatever the actions are.
  Ref<IParentAction> handler;
  if (!pNoGUI || !TKivGlobalContainer::TryResolve<IParentAction>(handler) || !handler) return false;
  for (const Ref<IPostScanAction>& action : handler->GetPostScanActions())
    if (action && action->GetRecursionlevel().HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile))
      return true;
  return false;
}

} // namespace

TPostScanInformations TCustomRoot::InformationToCollect() { return InformationFor(CurrentSettings().NoGUI); }

void TCustomRoot::CollectLastChangeAges() {
  if (!fSettings.FileAgeStatistics || !InformationFor(fSettings.NoGUI).Contains(TPostScanInformation::FileAgeStatistics)) return;
  // The type has to change before the statistics are reset: while it is dtNone, GetFileAges()
  // returns null and no intervals would be found.
  fFileAgesDateType = TDateType::dtLastChange;
  StoreFileAges(FileAgesOf(fSettings));
  // The top folder stays the one the views list: it only gets the empty statistics it now needs.
  if (auto* top = dynamic_cast<TCustomFolderData*>(ExistingRootFolder().Get())) top->ResetStatistics();
}

void TCustomRoot::Scan() {
  TDebug::Log("Initiating Scan for path: " + GetPath());
  // Releasing the old engine drains its workers. Only after that may the counters, fSettings and
  // the root folder be replaced, because the workers of the last scan read and write them.
  StoreScanEngine(nullptr);
  Terminate();
  ResetCancellationToken();
  fSettings = CurrentSettings();
  SetScanLongPathLength(fSettings.LongPathLength);

  // rsInitializing lasts until AddFilesFound() counts the first file, or until the scan ends
  // without one.
  IncludeStates({R::rsInitializing});
  ExcludeStates({R::rsScanFinished});
  // The group ends again once this scan has.
  if (Ref<IHierarchicalRoot> parent = GetParent()) ChangeRootState(*parent, {}, {R::rsScanFinished});
  ClearCompareDictionary();
  fLastFinishedFolders = 0;
  fExcludedObjects = 0;
  fTotalFilesFound = 0;
  {
    std::lock_guard<std::mutex> lock(fErrorsLock);
    fErrors.clear();
  }
  StoreFileAges(FileAgesOf(fSettings));

  using I = TPostScanInformation;
  TPostScanInformations needed = InformationFor(fSettings.NoGUI);
  // Both must hold: the option is on and something will show the result.
  fDoUsersStatistics = needed.Contains(I::UsersStatistic) && fSettings.GroupUsers;
  fDoExtensionsStatistics = needed.Contains(I::ExtensionsStatistic) && fSettings.GroupExtensions;
  // Stays dtNone unless the option is on and the ages will be shown. A root in
  // rsLastChangeDatesOnly then uses the last change, whatever date the options name.
  TDateType ageType = TDateType::dtNone;
  if (fSettings.FileAgeStatistics && needed.Contains(I::FileAgeStatistics))
    ageType = GetState().Contains(R::rsLastChangeDatesOnly) ? TDateType::dtLastChange : fSettings.FileAgesDateType;
  fFileAgesDateType = ageType;
  fKeepFileNodes = ActionsWriteFiles(fSettings.NoGUI);
  // Counting a linked file once applies only where the enumerator does not track the links itself,
  // so with the tracking flag set BeginScan() gets false.
  fHardLinks->BeginScan(fSettings.CountHardLinksOnce &&
                        !fSettings.EnumeratorFlags.Contains(THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS));

  // The enumerator comes before the new root folder because CreateRootFolder() and
  // TakeImportedValues() read from it.
  Ref<IHierarchicalEnumerator> rootEnumerator = CreateRootEnumerator({}, nullptr);
  if (!(ScanCapabilitiesOf(rootEnumerator) & CapabilitySavedScan)) IncludeStates({R::rsLive});
  ResetRootFolder();
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    // The root's own copy: combining it below must not change the global filter.
    fExpression = fSettings.Filter;
    if (auto cloneable = Query<ICloneable<Ref<IExpression>>>(fSettings.Filter)) fExpression = cloneable->Clone();
    if (!fPathWithWildcards.empty()) {
      // Only what lies below the target text counts.
      const std::string delimiter = GetPathDelimiter();
      std::string pattern = fPathWithWildcards;
      if (!pattern.ends_with(delimiter + "*")) {
        if (!pattern.ends_with(delimiter)) pattern += delimiter;
        pattern += "*";
      }
      Ref<IExpression> below = Make<TStringExpression>(TStringExpressionParameters::Create(
          pattern, TStringOperator::Matches, VT(V::vt_DisplayPath), false, false, false));
      fExpression = fExpression ? fExpression->AndWith(below) : below;
    }
    if (auto multi = Query<IMultiExpression>(fExpression)) multi->Flatten(true);
    // Published last: IncludeObject() reads the expression without a lock, so it must not be
    // combined or flattened any more after this.
    PublishExpression();
    fTopSizeList = nullptr;
  }
  // Another thread may have disposed the root during the preparation. RootFolder() would then give
  // null, and the lines below use the folder without testing it.
  if (GetState().Contains(R::rsDisposed)) return;
  IncludeStates({R::rsScanning});
  Ref<IFolderData> folder = RootFolder();
  // This trial listing also finds out whether the path can be read: a failure puts its error on
  // the root folder, and the test below then ends the scan before an engine is made. A saved scan
  // is not tried out.
  if (!(ScanCapabilitiesOf(rootEnumerator) & CapabilitySavedScan)) InitProgressMax();

  if (std::string error = folder->GetFormattedString(VT(V::vt_Error)); !error.empty()) {
    ExcludeStates({R::rsInitializing, R::rsScanning, R::rsLive});
    if (Ref<IScanReport> report = Report()) report->ShowStartError(error, GetPath());
    if (fSettings.NoGUI) {
      int64_t code = folder->GetPlainValue(VT(V::vt_ErrorCode));
      // A run without a window hands the error to its caller as the exit code of the process.
      // Without a stored code the exit code is left alone.
      if (code != TPlainValue::None) TKivCommandLineParser::SetProcessExitCode(static_cast<int>(code));
    }
    Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoFinished);
    return;
  }
  // The trial listing ran with rsScanning set, so IncludeObject() has already counted its excluded
  // folders. The engine meets the same folders again, and without this reset they would count
  // twice.
  fExcludedObjects = 0;
  fTotalFilesFound = 0;
  if (GetState().Contains(R::rsPreviousState)) ClearTitle();
  // A scan replaces what a saved scan kept.
  SetSavedFiles(nullptr);
  ExcludeStates({R::rsTerminated, R::rsPreviousState});
  // The limit is the coming midnight and not the present moment, so a file written later today,
  // while the scan runs, still lies below it.
  SetLatestPlausibleDate(StartOfTomorrow());

  if (fSettings.NumberOfTopFiles > 0 && needed.Contains(I::TopFilesStatistics)) {
    // A source that can supply its own list of largest files fills this one in advance; otherwise
    // it starts empty.
    Ref<TTopSizeFileList> list = Make<TTopSizeFileList>(this, fSettings.NumberOfTopFiles, fSettings.UseSizeOnStorageforCompare);
    if (auto factory = QueryThroughDecorators<ITopSizeListFactory>(rootEnumerator))
      if (auto source = Query<IEnumerable<Ref<IHierarchicalObject>>>(
              factory->CreateTopSizeList(Ref<IHierarchicalRoot>(this), fSettings.NumberOfTopFiles,
                                         fSettings.UseSizeOnStorageforCompare)))
        list->AddRange(source);
    // The list is stored only once it is filled, so GetTopSizeList() gives out either null or a
    // list that is ready for use.
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    fTopSizeList = list;
  }
  if (rootEnumerator) {
    int64_t stamp = rootEnumerator->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 5});
    // Zero and negative values are sorted out before the cast: as an unsigned number, -1 would
    // become the largest time there is.
    if (stamp != TPlainValue::None && stamp > 0) SetScanTimeStamp(TKivFileTime(static_cast<uint64_t>(stamp)));
  }
  if (fSettings.DefaultValueAutomaticUpdates && !fSettings.NoGUI && !GetState().Contains(R::rsAutomaticUpdates))
    ChangeState({R::rsAutomaticUpdates}, {});
  Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoChanged);
  // The engine may start at once, so whatever its workers read (filter, top list, statistics
  // switches, counters) has to be in place above this line.
  AddScanJob(Ref<IHierarchicalElement>(folder), CreateRootEnumerator({}, nullptr));
  if (auto owner = dynamic_cast<IObservable<Ref<IHierarchicalRoot>>*>(GetOwner()))
    owner->Notify(Ref<IHierarchicalRoot>(this), TElementOperation::tvoChanged);
  // A root made only for a comparison stays out of the list of recent paths.
  if (!GetState().Contains(R::rsCreatedForComparison))
    if (auto* global = dynamic_cast<TGlobalOptions*>(TKivGlobalOptions::Instance().Get()))
      global->AddRecentlyScannedPath(ToString());
}

void TCustomRoot::InitProgressMax() {
  fNumFolders = 0;
  Ref<IHierarchicalEnumerator> enumerator = CreateRootEnumerator({}, nullptr);
  if (!enumerator) return;
  Ref<IFolderData> folder = RootFolder();
  // Assumed until an ordinary folder turns up. As this also stays true when there are no folders
  // at all, the test below asks for at least one.
  bool allLinks = true;
  int32_t folders = 0;
  try {
    enumerator->Reset(KeepCurrentFlags);
    for (int32_t seen = 0; seen < FolderCountLimit && enumerator->Next(); ++seen) {
      // Files and folders that the filter rules out are passed over, but they still use up the
      // limit of the loop.
      if (!enumerator->IsFolder() || !IncludeObject(Ref<IHierarchicalBase>(enumerator))) continue;
      ++folders;
      if (!enumerator->GetAttributes().Contains(TAttributes::ReparsePoint)) allLinks = false;
    }
  } catch (const EOSError& e) {
    // The error is kept on the folder instead of being thrown on. The folders counted up to that
    // point still go into fNumFolders.
    SetError(folder, e.ErrorCode, e.Message());
    TDebug::Log(Format("No files have been found in this path. (Error Code: %d) %s Path: %s",
                       {static_cast<int64_t>(e.ErrorCode), e.Message(), GetPath()}));
  }
  fNumFolders = folders;
  // Three sub-folders that are all reparse points put the extra bit on the root folder. One
  // ordinary folder among them leaves its attributes unchanged.
  if (allLinks && folders > 0) folder->SetAttributes(TAttributes(folder->GetAttributes().Value | 0x400));
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  // The counting may have moved the root's enumerator, so it is reset with the scan's own flags
  // before the listing proper.
  if (const Ref<IHierarchicalEnumerator>& root = GetRootEnumerator()) root->Reset(fSettings.EnumeratorFlags);
}

int32_t TCustomRoot::ActiveScans(IScanRoots* pOwner) { return TDSMCustomRoots::ActiveScans(pOwner); }

int32_t TCustomRoot::ThreadBudget(int32_t pMaximumThreads) {
  // The active scans include this one only when the collection lists it and its state says so
  // already; a root outside any collection (an unattended run) must not get a thread more than
  // the maximum.
  IScanRoots* owner = GetOwner();
  int32_t others = ActiveScans(owner);
  TRootStates states = GetState();
  bool active = !states.Contains(R::rsDisposed) &&
                (states.Contains(R::rsInitializing) || states.Contains(R::rsScanning) || states.Contains(R::rsComparing));
  if (others > 0 && active) {
    Ref<IEnumerator<Ref<IHierarchicalRoot>>> roots = owner->GetEnumerator();
    while (roots && roots->MoveNext()) {
      if (roots->GetCurrent().Get() == static_cast<IHierarchicalRoot*>(this)) {
        --others;
        break;
      }
    }
  }
  // With a maximum of 8 and three active scans, this one among them, others is 2 and this scan
  // gets 6 threads. With ten other scans the sum is -2, and the lower bound still leaves one
  // thread to make progress.
  return std::max(pMaximumThreads - others, 1);
}

void TCustomRoot::AddScanJob(const Ref<IHierarchicalElement>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator) {
  Ref<IFolderData> folder = Query<IFolderData>(pFolder);
  if (GetState().Contains(R::rsDisposed) || !folder || folder->GetFolderState().Contains(F::fsRemoving)) return;
  // A branch that another refresh is still scanning is not cut off by this one: the running
  // engine takes the job as well, and a full scan it runs stays the one that ends.
  Ref<IScanEngine> running = GetScanEngine();
  // busy stays set only while the running engine has work and the job is a mere branch. A job for
  // the root folder, or an idle engine, leads to a new engine below, and storing that one ends the
  // old.
  auto* busy = dynamic_cast<TScanEngine*>(running.Get());
  if (busy && (folder->GetFolderState().Contains(F::fsIsRoot) || !busy->IsBusy())) busy = nullptr;
  folder->ChangeFolderStatesInterlocked({F::fsScanning}, {});
  Ref<IFolderData> last = LastScannedFolder();
  // While a full scan runs, its root folder stays the last scanned one even when a branch joins.
  // ScanFinished() compares this folder with the root folder and would otherwise skip the closing
  // steps of the full scan.
  if (!busy || !last || !last->GetFolderState().Contains(F::fsIsRoot)) StoreLastScannedFolder(folder);
  IncludeStates({R::rsScanning});
  Ref<IHierarchicalEnumerator> enumerator = pEnumerator;
  // Scan() brings its own enumerator. A caller that passes null gets one that starts at the folder
  // and is opened with heoNoCaching.
  if (!enumerator) enumerator = CreateRootEnumerator({THierarchicalEnumeratorFlag::heoNoCaching}, pFolder);
  if (!enumerator) {
    // Nothing to list: the scan ends at once rather than staying in rsScanning.
    folder->ChangeFolderStatesInterlocked({}, {F::fsScanning});
    // false means that the scan was not stopped, so the usual end runs, deferred refreshes
    // included.
    ScanJobsFinished(false);
    return;
  }
  int32_t capabilities = ScanCapabilitiesOf(enumerator);
  if (capabilities & CapabilitySavedScan) IncludeStates({R::rsPreviousState});
  if (capabilities & CapabilityWholeTree) IncludeStates({R::rsImported});
  if (busy) {
    // No callback is given here: the one the engine got when it was made reports the end for this
    // job as well.
    busy->AddScanJob(folder, enumerator, Ref<IScanConfiguration>(this), fSettings.FolderDateBasedOnFilesOnly);
    return;
  }
  Ref<IDisposeToken> token = GetDisposeToken();
  // The pool calls back on its last worker; the dispose token says whether the root was disposed,
  // the weak link whether it is still there, and the reference taken keeps it while the callback runs.
  Ref<TScanEngine> engine = Make<TScanEngine>(
      ThreadBudget(fSettings.MaximumThreads), GetRootEnumerator(), fSettings.ThreadPriority,
      [self = this, link = fFinishLink, token](bool pTerminated) {
        if (token && token->IsDisposed()) return;
        if (!link->TryAddRef()) return;
        // Adopt takes over the reference that TryAddRef() has just added and does not add another.
        // It is given back when the callback returns.
        Ref<TCustomRoot> root = Ref<TCustomRoot>::Adopt(self);
        root->ScanJobsFinished(pTerminated);
      });
  // Stored before the first job is added, because a short job may end at once and
  // ScanJobsFinished() then asks GetScanEngine() for this engine.
  StoreScanEngine(Ref<IScanEngine>(engine));
  engine->AddScanJob(folder, enumerator, Ref<IScanConfiguration>(this), fSettings.FolderDateBasedOnFilesOnly);
}

void TCustomRoot::StoreScanEngine(Ref<IScanEngine> pEngine) {
  Ref<IScanEngine> old;
  {
    std::lock_guard<std::mutex> lock(fEngineLock);
    // Only the exchange happens under the lock. A worker on its way out calls ScanJobsFinished(),
    // which takes the same lock in GetScanEngine(); draining the engine with the lock held would
    // leave both waiting.
    old = std::exchange(fScanEngine, std::move(pEngine));
  }
  // The old engine's release cancels and drains it, outside the lock.
  old = nullptr;
}

Ref<IScanEngine> TCustomRoot::GetScanEngine() {
  std::lock_guard<std::mutex> lock(fEngineLock);
  return fScanEngine;
}

void TCustomRoot::StoreLastScannedFolder(Ref<IFolderData> pFolder) {
  std::lock_guard<std::mutex> lock(fEngineLock);
  fLastScannedFolder = std::move(pFolder);
}

Ref<IFolderData> TCustomRoot::LastScannedFolder() {
  std::lock_guard<std::mutex> lock(fEngineLock);
  return fLastScannedFolder;
}

void TCustomRoot::ScanJobsFinished(bool pTerminated) {
  // Runs on the engine's last worker, or directly on the caller's thread when AddScanJob() found
  // nothing to list.
  if (GetState().Contains(R::rsDisposed)) return;
  if (Ref<IScanEngine> engine = GetScanEngine())
    if (auto info = Query<IHasDebugInfo>(engine))
      TDebug::Log(Format("Path: %s   Files Seen: %d   Excluded: %d   %s",
                         {GetPath(), GetTotalFilesFound(), GetExcludedObjects(), info->GetDebugInfo(0)}));
  // Before anyone is told of the end: the history and the views take the totals as they stay.
  SettleHardLinks();
  FinishLastScannedFolder();
  if (pTerminated) {
    // A stopped scan ends here: its waiting refreshes are dropped, and neither the owner's
    // finished notice nor ScanFinished() follows.
    std::lock_guard<std::mutex> lock(fDeferredLock);
    fDeferredRefreshes.clear();
    return;
  }
  // The scan's token is cancelled before anyone is told of the end: work queued on the news (the
  // history's write of this scan) takes a fresh one, which the end of the scan leaves alone. Cancelled
  // later, a write that had read it would end as cancelled and the history would lose the scan.
  ResetCancellationToken();
  if (auto owner = dynamic_cast<IObservable<Ref<IHierarchicalRoot>>*>(GetOwner()))
    owner->Notify(Ref<IHierarchicalRoot>(this), TElementOperation::tvoFinished);
  // Scan() clears rsScanFinished and a refresh of a branch does not, so the closing steps run once
  // for each full scan and not after every refresh.
  if (!GetState().Contains(R::rsScanFinished)) {
    // Tells ScanFinished() that the token was already renewed above. A second reset there would
    // cancel the work that the owner's notice has just queued.
    fTokenResetAtEnd = true;
    ScanFinished();
    fTokenResetAtEnd = false;
  }
  // After the scan's end: before it a refresh would find a root that was never scanned, and the
  // branch it scans again would offer its files to the top list as the first scan does.
  RunDeferredRefreshes();
}

void TCustomRoot::FinishLastScannedFolder() {
  ExcludeStates({R::rsInitializing, R::rsScanning});
  Ref<IFolderData> folder = LastScannedFolder();
  if (!folder) return;
  if (!GetState().Contains(R::rsDisposed)) Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoFinished);
  if (Ref<IHierarchicalElement> parent = folder->GetParent())
    Notify(Ref<IHierarchicalObject>(parent), TElementOperation::tvoChanged);
  folder->ChangeFolderStatesInterlocked({F::fsSubFolderScanningFinished}, {});
  // This second notice goes out once the folder carries its finished state. The root folder of a
  // full scan is left out, since its ScanFinished() is still to come.
  if (!folder->GetFolderState().Contains(F::fsIsRoot) || GetState().Contains(R::rsScanFinished))
    Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoFinished);
}

void TCustomRoot::SettleHardLinks() {
  THardLinkCounts* links = HardLinkCounts();
  // Once the links are settled a further call returns here, so the bytes are not moved twice.
  if (!links || links->Settled()) return;
  using H = THierarchicalObjectType;
  // Where a folder's files count: its "[Files]" node beside sub-folders, else the folder.
  auto holderOf = [&](const Ref<IInterface>& pPlace) -> TCustomFolderData* {
    Ref<IFolderData> folder = Query<IFolderData>(pPlace);
    // A branch an unattended run freed as it finished counts in the folder that kept its totals.
    while (folder && !folder->GetScanRoot()) {
      auto* unloaded = CachedCast<TCustomFolderData>(folder.Get());
      folder = unloaded ? unloaded->UnloadedInto() : nullptr;
    }
    // A folder that meanwhile belongs to another root, or to none, gives null, and the move is
    // then skipped.
    if (!folder || folder->GetScanRoot().Get() != static_cast<IHierarchicalRoot*>(this)) return nullptr;
    Ref<IFolderData> files = folder->GetFilesNode();
    return CachedCast<TCustomFolderData>((files ? files : folder).Get());
  };
  // A file node only where a view or an export had them made. The nodes are looked up by name
  // once per folder after the moves: a folder of many files with many linked names among them
  // would otherwise be searched from its start for every name.
  struct TNodeValue {
    TCustomFolderData* Holder;
    std::string Name;
    int64_t Size, Allocated;
  };
  const std::vector<THardLinkCounts::TMove> moves = links->Settle();
  // Each move owns two slots: move 3 writes 6 and 7. No two threads share a slot, so no lock is
  // needed, but the vector must keep its size. The slots of a skipped move keep a null Holder and
  // are left out below.
  std::vector<TNodeValue> nodeValues(moves.size() * 2);
  // The totals are atomics and the moves apart from each other: a few threads share them.
  std::atomic<size_t> next{0};
  RunOnThreads(moves.size() < 512 ? 1 : 4, [&] {
    // fetch_add() gives each index to exactly one thread, and a thread stops when it draws one
    // past the end.
    for (size_t i; (i = next.fetch_add(1)) < moves.size();) {
      const THardLinkCounts::TMove& move = moves[i];
      TCustomFolderData* from = holderOf(move.FromPlace);
      TCustomFolderData* to = holderOf(move.ToPlace);
      // Both lie in the tree unless a branch left it meanwhile; then the bytes stay.
      if (!from || !to) continue;
      // When both names lie in one folder its total is already right, and only the file nodes have
      // to change. Otherwise a file of 4096 bytes takes 4096 from one folder and adds 4096 to the
      // other, so the sum of both stays the same.
      if (from != to) {
        from->ShiftBytes(-move.Size, -move.Allocated);
        to->ShiftBytes(move.Size, move.Allocated);
      }
      // The name that gives up the bytes shows 0 from now on, and the one that takes them shows
      // the full size.
      nodeValues[2 * i] = TNodeValue{from, TPath::ExtractFileName(move.From), 0, 0};
      nodeValues[2 * i + 1] = TNodeValue{to, TPath::ExtractFileName(move.To), move.Size, move.Allocated};
    }
  });
  // By folder, each folder's values in the order of the moves, so that the last one stays.
  std::vector<size_t> order;
  order.reserve(nodeValues.size());
  for (size_t i = 0; i < nodeValues.size(); ++i)
    if (nodeValues[i].Holder && nodeValues[i].Holder->GetSubItems()) order.push_back(i);
  // std::less gives pointers to unrelated objects a fixed order, which a plain < does not promise.
  // The loop below relies on the values of one holder standing side by side.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return std::less<>()(nodeValues[a].Holder, nodeValues[b].Holder); });
  // The root itself compares names, so a node is found by the same rules by which the source tells
  // names apart. Hash and equality must both come from it to agree.
  IStringEqualityComparer& names = *this;
  struct TNameHash {
    IStringEqualityComparer* Names;
    size_t operator()(std::string_view p) const { return Names->GetHashCode(p); }
  };
  struct TNameEqual {
    IStringEqualityComparer* Names;
    bool operator()(std::string_view a, std::string_view b) const { return Names->Equals(a, b); }
  };
  for (size_t first = 0; first < order.size();) {
    TCustomFolderData* holder = nodeValues[order[first]].Holder;
    size_t last = first;
    // The keys are views into the strings of nodeValues, which must therefore not change while the
    // map is in use.
    std::unordered_map<std::string_view, size_t, TNameHash, TNameEqual> wanted(16, TNameHash{&names},
                                                                               TNameEqual{&names});
    // A later value replaces an earlier one of the same name: a file given 4096 bytes by one move
    // and 0 by a later one ends at 0.
    for (; last < order.size() && nodeValues[order[last]].Holder == holder; ++last)
      wanted[nodeValues[order[last]].Name] = order[last];
    first = last;
    for (const Ref<IFolderData>& child : holder->SubItemsSnapshot()) {
      if (!child || child->GetHierarchicalObjectType() != H::htFile) continue;
      auto found = wanted.find(child->GetObjectName());
      if (found == wanted.end()) continue;
      // Refers into nodeValues and not into the map, so it stays valid when the entry is erased.
      const TNodeValue& value = nodeValues[found->second];
      // The first node of the name, as a lookup by name finds it.
      wanted.erase(found);
      if (auto setter = QueryObject<IViewTypeSetter>(child)) {
        setter->SetValue(VT(V::vt_Size), TVariant(static_cast<long long>(value.Size)));
        setter->SetValue(VT(V::vt_Allocated), TVariant(static_cast<long long>(value.Allocated)));
      }
    }
  }
}

void TCustomRoot::ScanFinished() {
  // Runs for the scanned root and, through the call on the parent further down, for its group as
  // well.
  IncludeStates({R::rsScanFinished});
  TDebug::Log(ClassName() + ".ScanFinished(): AutomaticUpdates: " +
              (GetState().Contains(R::rsAutomaticUpdates) ? "True" : "False"));
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    if (const Ref<IHierarchicalEnumerator>& enumerator = GetRootEnumerator()) enumerator->Reset(fSettings.EnumeratorFlags);
  }
  if (!fTokenResetAtEnd) ResetCancellationToken();
  Ref<IFolderData> folder = LastScannedFolder();
  Ref<IFolderData> rootFolder;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    rootFolder = fFolderData;
  }
  // A refreshed branch stops here, since its folder is not the root folder. What follows concerns
  // full scans only.
  if (!folder || folder != rootFolder || GetState().Contains(R::rsDisposed)) return;
  bool terminated = GetState().Contains(R::rsTerminated);
  // INT64_MIN marks a stopped scan, whose count of files would be too low to rely on; a real count
  // is never negative.
  fLastScanNumberOfFiles = terminated ? INT64_MIN : GetTotalFilesFound();
  if (Ref<ITopSizeList> list = GetTopSizeList())
    if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(list))
      observable->Notify(Ref<IHierarchicalObject>(rootFolder), TElementOperation::tvoFinished);
  // A difference is only written to the log, and the scan's results stay as they are.
  if (int64_t files = rootFolder->GetPlainValue(VT(V::vt_Files)); files != GetTotalFilesFound() + GetExcludedObjects())
    TDebug::Log(Format("Note: (Files Seen + Excluded) differs from HierarchicalObject.SizeData.Files (%d)!", {files}));
  // Also after a stop: the group's totals are summed again from what its members hold.
  auto* parent = dynamic_cast<TCustomRoot*>(GetParent().Get());
  if (parent) parent->ScanFinished();
  if (terminated) return;
  if (!fSettings.NoGUI) {
    if (Ref<IScanReport> report = Report()) {
      bool errors = !ErrorObjects().empty();
      // Errors take the place of the notification, so the user gets one or the other. With
      // ShowErrors off the notification appears even if there were errors. A virtual root shows no
      // notification.
      if (fSettings.ShowErrors && errors) {
        report->ShowErrors(Ref<IScanErrorProvider>(this));
      } else if (!GetState().Contains(R::rsVirtualRoot)) {
        std::string text =
            GetState().Contains(R::rsImported)
                ? FormatPlaceholders1(LoadResString("Scan from path \"{0}\" has been loaded"), ToString())
                : FormatPlaceholders2(LoadResString("{0} files in path \"{1}\" have been processed."),
                                      Format("%.0n", {static_cast<double>(GetTotalFilesFound())}), ToString());
        report->ShowNotification(GetApplicationTitle(), text);
      }
    }
  }
  // A grouped scan's post-scan steps are those of its group, which runs them once its members end.
  if (parent) return;
  if (GetState().Contains(R::rsCreatedForComparison)) {
    TDebug::Log(ClassName() + ".ScanFinished: Not executing post process actions for compare root.");
    return;
  }
  TDebug::Log(ClassName() + ".ScanFinished: Found post processing information.");
  TPostScanActions::Run(Ref<IHierarchicalRoot>(this));
  if (TKivCommandLineSwitches::FindSwitch("LOOP")) {
    // Pause and refresh both take place on the thread that ended this scan, after the post-scan
    // actions have run.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    RefreshElement(nullptr, true);
  }
}

void TCustomRoot::Terminate() {
  TBaseRoot::Terminate();
  // The local reference keeps the engine alive during Dispose(), even if another thread stores a
  // different one meanwhile. The disposed engine stays stored until StoreScanEngine() replaces it.
  if (Ref<IScanEngine> engine = GetScanEngine()) engine->Dispose();
}

bool TCustomRoot::GetPaused() {
  // Before the first scan there is no engine: the answer is then false, and SetPaused() has no
  // effect.
  auto pausable = Query<IPausable>(GetScanEngine());
  return pausable && pausable->GetPaused();
}

void TCustomRoot::SetPaused(bool pValue) {
  if (auto pausable = Query<IPausable>(GetScanEngine())) pausable->SetPaused(pValue);
}

// ---- IScanConfiguration ---------------------------------------------------------------------

void TCustomRoot::PublishExpression() {
  // fMatching is a plain pointer that workers read without a lock. The list holds a reference to
  // each published expression, so one that a worker is still using is not freed when the next is
  // published.
  if (fExpression) fPublishedExpressions.push_back(fExpression);
  fMatching.store(fExpression.Get(), std::memory_order_release);
  fFilterActive.store(TExpressionHelper::IsActiveAndNotEmpty(fExpression), std::memory_order_release);
}

bool TCustomRoot::IncludeObject(const Ref<IHierarchicalBase>& pItem) {
  IExpression* expression = fMatching.load(std::memory_order_acquire);
  // Without an active filter everything is included, and nothing is added to the excluded count.
  if (!fFilterActive.load(std::memory_order_acquire) || !expression) return true;
  bool keep;
  // With a filter for "*.txt" a folder "docs" does not match itself, yet it has to stay or the
  // text files below it would never be reached. Only NeverMatch drops a folder, whereas a file
  // needs a full Match.
  TMatchResultValue value = expression->Matches(*pItem)->Value();
  // A folder stays unless nothing below it can match; a file must match.
  if (pItem->IsFolder()) keep = value != TMatchResultValue::NeverMatch;
  else keep = value == TMatchResultValue::Match;
  // Calls made outside a scan, from a view for example, must not change the scan's count.
  if (!keep && GetState().Contains(R::rsScanning)) fExcludedObjects.fetch_add(1, std::memory_order_relaxed);
  return keep;
}

void TCustomRoot::AddFilesFound(int64_t pCount) {
  // fetch_add() returns the old value, so only the call that takes the counter up from 0 ends
  // rsInitializing, even when several workers add at the same time. A count of zero changes
  // nothing.
  if (pCount > 0 && fTotalFilesFound.fetch_add(pCount, std::memory_order_relaxed) == 0) ExcludeStates({R::rsInitializing});
}

bool TCustomRoot::AcceptFile(const Ref<IHierarchicalBase>& pItem, const Ref<ISizeData>& pSizeData, bool pCount) {
  // Counted before the filter is asked, so the number of files found includes those it turns away.
  // The size is worked out only for files that stay.
  if (pCount) AddFilesFound(1);
  if (!IncludeObject(pItem)) return false;
  TBaseHierarchicalEnumerator::CalculateFileSize(*pItem, *pSizeData);
  return true;
}

bool TCustomRoot::AcceptFileValues(const Ref<IHierarchicalBase>& pItem, const Ref<IViewTypeSetter>& pValues, bool pCount) {
  if (pCount) AddFilesFound(1);
  if (!IncludeObject(pItem)) return false;
  // A caller that passes no pValues only wants the count and the filter's answer.
  if (pValues) TBaseHierarchicalEnumerator::CalculateFileSize(*pItem, *pValues);
  return true;
}

void TCustomRoot::SetTopSizeList(Ref<ITopSizeList> pList) {
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  fTopSizeList = std::move(pList);
}

void TCustomRoot::SetSavedFiles(Ref<ISavedFiles> pFiles) {
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  // Set before the move, because pFiles is empty afterwards and the flag would then always be
  // false.
  fHasSavedFiles.store(pFiles != nullptr);
  fSavedFiles = std::move(pFiles);
}

Ref<ISavedFiles> TCustomRoot::GetSavedFiles() {
  // The flag spares the lock when there are no saved files. They may be replaced between this test
  // and the lock, so callers must be ready for null in either case.
  if (!fHasSavedFiles.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  return fSavedFiles;
}

Ref<ITopSizeList> TCustomRoot::GetTopSizeList() {
  // While a comparison runs the list is withheld, so files seen then are not offered to it. The
  // list itself is kept.
  if (GetState().Contains(R::rsComparing)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
  return fTopSizeList;
}

void TCustomRoot::HandleError(const Ref<IHierarchicalObject>& pItem) {
  TRootStates states = GetState();
  if (!pItem || states.Contains(R::rsComparing) || states.Contains(R::rsPreviousState)) return;
  {
    std::lock_guard<std::mutex> lock(fErrorsLock);
    // An item that is reported again is neither listed nor logged a second time. Test and
    // insertion share one lock, so two workers cannot both add it.
    if (std::find(fErrors.begin(), fErrors.end(), pItem) != fErrors.end()) return;
    fErrors.push_back(pItem);
  }
  // Said as Linux tools say it: the path, then the system's text of the error.
  const int64_t code = pItem->GetPlainValue(VT(V::vt_ErrorCode));
  std::string line =
      code > 0 && code <= 0xFFFF
          ? pItem->GetFullPath() + ": " + LinuxErrorText(static_cast<uint32_t>(code))
          : pItem->GetFormattedString(VT(V::vt_Error)) + "  " + LoadResString("Path") + ": " + pItem->GetFullPath();
  if (fSettings.NoGUI) TConsole::WriteError(line);
  TDebug::Log(line);
  Notify(pItem, TElementOperation::tvoChanged);
}

std::vector<Ref<IHierarchicalObject>> TCustomRoot::ErrorObjects() {
  // Returns a copy, so the caller can walk through it without the lock while workers go on adding
  // errors.
  std::lock_guard<std::mutex> lock(fErrorsLock);
  return fErrors;
}

Ref<IEnumerable<Ref<IHierarchicalObject>>> TCustomRoot::GetErrors() {
  Ref<TConcurrentList<Ref<IHierarchicalObject>>> list = Make<TConcurrentList<Ref<IHierarchicalObject>>>();
  for (const Ref<IHierarchicalObject>& item : ErrorObjects()) list->Add(item);
  return Ref<IEnumerable<Ref<IHierarchicalObject>>>(list);
}

// ---- Disposal -------------------------------------------------------------------------------

void TCustomRoot::Dispose() {
  // First, so that the end of the jobs drained below does not report to a root that is going.
  IncludeStates({R::rsDisposed});
  StoreLastScannedFolder(nullptr);
  // Has to happen while the root folder is still stored, because GetParent() finds the group
  // through it. An exception from the group is logged so that the rest of the disposal still runs.
  if (auto group = Query<IVirtualRoot>(GetParent())) {
    try {
      group->RemoveRoot(Ref<IHierarchicalRoot>(this));
    } catch (const Exception& e) {
      TDebug::LogException(e);
    }
  }
  Ref<IFolderData> folder;
  Ref<ITopSizeList> list;
  Ref<ISavedFiles> savedFiles;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    folder = fFolderData;
    // The members are moved out under the lock and disposed after it, so nothing they call back
    // waits on fSynchronizer, and getters find null from here on.
    list = std::move(fTopSizeList);
    savedFiles = std::move(fSavedFiles);
    fHasSavedFiles.store(false);
  }
  if (folder) Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoRemove);
  Ref<TUpdateAggregator> aggregator;
  Ref<TMetaDataCache> values;
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    aggregator = std::move(fFinishedSubFolderUpdateAggregator);
    values = std::move(fRootValues);
  }
  if (aggregator) aggregator->Dispose();
  if (values) values->Dispose();
  if (list) list->Dispose();
  // Drains the workers before the folder tree is taken apart below, as they may still be adding to
  // it.
  StoreScanEngine(nullptr);
  {
    std::lock_guard<std::mutex> lock(fDeferredLock);
    fDeferredRefreshes.clear();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(fSynchronizer);
    // Read again together with the clearing, in one locked step. RootFolder() makes no new folder
    // once rsDisposed is set, so the member stays null.
    folder = fFolderData;
    StoreFolderData(nullptr);
  }
  // Parents and children hold counted references to each other.
  if (folder) folder->RemoveFromTree(false);
  EndComparison();
  TBaseRoot::Dispose();
  if (IScanRoots* owner = GetOwner()) {
    // The owner is cleared first, so a second Dispose() that Remove() might set off finds none and
    // does not call Remove() again. Remove() comes last because it may drop the collection's
    // reference to this root.
    SetOwner(nullptr);
    owner->Remove(Ref<IHierarchicalRoot>(this));
  }
}

} // namespace kiv
