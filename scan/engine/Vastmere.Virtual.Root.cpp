/*
 * Lets a set of scan roots be read and driven as one. Membership is the parent link of each
 * member's root folder: AddRoot and RemoveRoot set it, and Members() reads it back from the group
 * folder's children, so no second list has to be kept in step. Sums are stored in that folder and
 * made afresh by Recalculate, while state, progress, errors and root columns are asked of the
 * members at each call. Commands such as Scan or CompareWithPath are passed on to the members.
 * fGroupLock covers joining, leaving and summing; fCompareLock covers just the cached combined
 * comparison. Once rsDisposed is set, nothing joins or is summed any more.
 */
#include "scan/engine/Vastmere.Virtual.Root.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace kiv {

namespace {

using R = TRootState;
using V = TViewType;
using H = THierarchicalObjectType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TMetaData RootColumn(uint32_t pPid) { return TMetaData{TKivColumns::RootFormatId(), pPid}; }

// Null for a root that is not built on TCustomRoot, so callers test the result and leave such a
// member out.
TCustomRoot* AsScanRoot(const Ref<IHierarchicalRoot>& pRoot) { return dynamic_cast<TCustomRoot*>(pRoot.Get()); }

// Null when there is no root or its top object is not a folder; AddRoot then does nothing and
// RemoveRoot throws.
Ref<IFolderData> FolderOf(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot ? Query<IFolderData>(pRoot->GetHierarchicalObject()) : nullptr;
}

void TellObservers(const Ref<IHierarchicalRoot>& pRoot, const Ref<IFolderData>& pFolder, TElementOperation pOperation) {
  if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(pRoot))
    observable->Notify(Ref<IHierarchicalObject>(pFolder), pOperation);
}

// Two members on one volume share its capacity and free space.
std::string VolumeKey(const Ref<IHierarchicalRoot>& pMember) {
  // The root's own text for this column wins; the path is looked at only when that text is empty.
  std::string key = pMember->GetFormattedString(RootColumn(100));
  if (!key.empty()) return key;
  const std::string path = pMember->GetPath();
  struct stat info {};
  // Paths /data/a and /data/b on one device both give the same "device" key and so count as one
  // volume. If stat fails or the path does not start with a slash, the path itself is the key, and
  // the member shares it only with one of the same path. The leading word keeps device numbers and
  // paths apart.
  if (!path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0) return "device " + std::to_string(info.st_dev);
  return "path " + path;
}

} // namespace

// ---- TVirtualRootFolder -----------------------------------------------------------------------

TVirtualRootFolder::TVirtualRootFolder(IHierarchicalRoot* pRoot) : TCustomFolderData(pRoot) {
  SetValue(VT(V::vt_Name), TVariant(LoadResString("ALL SCANS")));
}

void TVirtualRootFolder::SetDates(TKivFileTime pLastAccess, TKivFileTime pLastChange) {
  StoreLastAccessDate(pLastAccess);
  StoreLastChangeDate(pLastChange);
}

// ---- TVirtualRoot -----------------------------------------------------------------------------

TVirtualRoot::TVirtualRoot(IScanRoots* pOwner) : TCustomRoot(pOwner, nullptr, std::string()) {
  IncludeStates({R::rsVirtualRoot, R::rsLive});
  ReadStatisticsOptions();
  SetTitle(LoadResString("ALL SCANS"));
  SetMetaDataSupplier(Ref<IMetaDataSupplier>(Make<TBaseMetaDataSupplier>()));
  // With no top files wanted no list is set here; RebuildTopSizeList and RemoveRoot both accept a
  // missing list.
  if (Settings().NumberOfTopFiles > 0)
    SetTopSizeList(Ref<ITopSizeList>(
        Make<TTopSizeFileList>(this, Settings().NumberOfTopFiles, Settings().UseSizeOnStorageforCompare)));
}

Ref<IFolderData> TVirtualRoot::CreateRootFolder() { return Ref<IFolderData>(Make<TVirtualRootFolder>(this)); }

// Returns counted references in a list of its own, so a caller may add or remove members while it
// walks the result. The list is empty as long as the group's folder does not exist.
std::vector<Ref<IHierarchicalRoot>> TVirtualRoot::Members() {
  std::vector<Ref<IHierarchicalRoot>> members;
  // Never makes the folder: making it asks for the state, which asks for the members.
  Ref<IFolderData> folder = ExistingRootFolder();
  if (!folder) return members;
  for (const Ref<IFolderData>& child : folder->SubItemsSnapshot()) {
    if (!child || child->GetHierarchicalObjectType() != H::htFolder) continue;
    if (Ref<IHierarchicalRoot> root = child->GetRoot()) members.push_back(root);
  }
  return members;
}

Ref<IEnumerator<Ref<IHierarchicalRoot>>> TVirtualRoot::GetEnumerator() {
  return Make<TDeletionSafeEnumerator<Ref<IHierarchicalRoot>>>(Members());
}

// A member that is still initializing counts as busy too, so the group's end of scan waits for it.
bool TVirtualRoot::Busy(const Ref<IHierarchicalRoot>& pRoot) {
  TRootStates states = pRoot->GetState();
  return states.Contains(R::rsInitializing) || states.Contains(R::rsScanning) || states.Contains(R::rsComparing);
}

void TVirtualRoot::AddRoot(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) throw EArgumentNilException("pRoot");
  if (pRoot.Get() == static_cast<IHierarchicalRoot*>(this))
    throw EInvalidOperation("A virtual root should not be its own child");
  // Sums the present members first, because below only the newcomer's sizes are added on top. With
  // members of 10 and 20 the total is made 30 here, and a newcomer of 5 brings it to 35.
  Recalculate();
  Ref<IFolderData> folder = Query<IFolderData>(GetHierarchicalObject());
  Ref<IFolderData> member = FolderOf(pRoot);
  if (!folder || !member) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fGroupLock);
    // Tested under the lock, so that two threads adding the same root cannot both count it, and a
    // disposed group takes nobody in.
    if (member->GetParentFolder() == folder || GetState().Contains(R::rsDisposed)) return;
    // Listing the member counts it as a folder of the group; its sizes come next.
    member->SetParentFolder(folder, true);
    folder->AddSizesOf(Ref<IHierarchicalBase>(member));
    // A member that joins while it scans is summed again when its scan ends.
    if (Busy(pRoot)) ExcludeStates({R::rsScanFinished});
  }
  // The top list and the dates are made from all members again, now including the new one.
  std::vector<Ref<IHierarchicalRoot>> members = Members();
  RebuildTopSizeList(members);
  TakeMemberDates(members);
  // Two audiences: those watching the member learn of its new parent, those watching the group of
  // its new totals.
  TellObservers(pRoot, member, TElementOperation::tvoChanged);
  Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoChanged);
}

void TVirtualRoot::RemoveRoot(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) throw EArgumentNilException("pRoot");
  Ref<IFolderData> member = FolderOf(pRoot);
  if (!member || !member->GetParent())
    throw EInvalidOperation("A scan root with no parent cannot be remvoed from a " + ClassName());
  // A member may have grown since the last sum. Summing now makes the totals hold its present
  // sizes, so that what leaves with it is what was counted: a member gone from 10 to 15 must not
  // take 15 out of a total that holds 10.
  Recalculate();
  Ref<IFolderData> folder = Query<IFolderData>(GetHierarchicalObject());
  {
    std::lock_guard<std::recursive_mutex> lock(fGroupLock);
    // The group's totals lose the member's with it.
    member->SetParentFolder(nullptr, true);
  }
  TellObservers(pRoot, member, TElementOperation::tvoChanged);
  // Dispose sets rsDisposed before it removes the members. Its calls end here, without new sums
  // for a group that is going away.
  if (GetState().Contains(R::rsDisposed)) return;
  if (Ref<ITopSizeList> list = GetTopSizeList()) list->RemovePath(pRoot->GetPath());
  // Subtracting sizes cannot undo everything: the latest date or a cleared age distribution has to
  // be found again from the members that stay.
  Recalculate();
  if (folder) Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoChanged);
  // Comes last, so that observers still hear of the change before the group goes.
  if (Members().empty()) Dispose();
}

// Makes all sums from zero instead of adjusting them, which also corrects for members whose sizes
// changed after they joined. Does nothing on a disposed group.
void TVirtualRoot::Recalculate() {
  if (GetState().Contains(R::rsDisposed)) return;
  std::lock_guard<std::recursive_mutex> lock(fGroupLock);
  auto* folder = dynamic_cast<TCustomFolderData*>(GetHierarchicalObject().Get());
  if (!folder) return;
  Ref<IFolderData> self(folder);
  // The options may have changed since the sums were last made: the statistics follow them.
  ReadStatisticsOptions();
  // Taking the folder's own values out of it empties its totals.
  folder->SubSizesOf(Ref<IHierarchicalBase>(self), false);
  folder->ResetStatistics();
  std::vector<Ref<IHierarchicalRoot>> members;
  for (const Ref<IFolderData>& child : folder->SubItemsSnapshot()) {
    if (!child || child->GetHierarchicalObjectType() != H::htFolder) continue;
    folder->AddSizesOf(Ref<IHierarchicalBase>(child));
    // The sizes added do not count the member's own folder, so it is counted separately, as
    // attaching it does when a member joins.
    folder->IncFolderCount();
    if (Ref<IHierarchicalRoot> root = child->GetRoot()) members.push_back(root);
  }
  // Counts of other intervals cannot be added up.
  if (!FileAgesCompatible(members))
    if (Ref<IFileAgeDistribution> ages = folder->GetFileAgeDistribution()) ages->Clear();
  RebuildTopSizeList(members);
  TakeMemberDates(members);
  // The cached comparison is recognised by its start folders alone, not by their values, so it has
  // to be dropped here to be summed again.
  ResetCombinedCompareData();
}

// Replaces the dates instead of merging them, so they can go back: with members changed on day 10
// and day 20 the group shows day 20, and day 10 once the second has left. Without members both
// dates fall back to the default value.
void TVirtualRoot::TakeMemberDates(const std::vector<Ref<IHierarchicalRoot>>& pMembers) {
  auto* folder = dynamic_cast<TVirtualRootFolder*>(ExistingRootFolder().Get());
  if (!folder) return;
  TKivFileTime access, change;
  for (const Ref<IHierarchicalRoot>& member : pMembers) {
    Ref<IFolderData> memberFolder = FolderOf(member);
    if (!memberFolder) continue;
    access.Date = std::max(access.Date, memberFolder->GetLastAccessDate().Date);
    change.Date = std::max(change.Date, memberFolder->GetLastChangeDate().Date);
  }
  folder->SetDates(access, change);
}

// Gathers the members' start folders, returns the cached record if it was made from the same ones,
// and otherwise sums a new one. Members are asked and summed outside fCompareLock; two threads may
// therefore both build a record, and the later one stays in the cache.
TCompareData TVirtualRoot::CombinedCompareData() {
  std::vector<std::pair<Ref<IHierarchicalRoot>, TCompareData>> compared;
  std::vector<Ref<IHierarchicalElement>> from;
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    TRootStates states = member->GetState();
    // Only members that show a comparison and are not disposed take part; without one the result
    // is an empty record.
    if (!states.Contains(R::rsCompared) || states.Contains(R::rsDisposed)) continue;
    auto provider = Query<ICompareDataProvider>(member);
    if (!provider) continue;
    TCompareData data = provider->GetCompareData();
    if (!data.CompareStartNode()) continue;
    from.push_back(data.CompareStartNode());
    compared.emplace_back(member, std::move(data));
  }
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    // The same folders in the same order are needed for a match. An empty record never counts as
    // cached.
    if (!fCombinedCompare.IsEmpty() && from == fCombinedFrom) return fCombinedCompare;
  }
  TCompareData combined;
  if (!compared.empty()) {
    // A separate folder takes these sums, so the group's own folder keeps the totals of the
    // current scans.
    Ref<TVirtualRootFolder> folder = Make<TVirtualRootFolder>(this);
    std::vector<Ref<IHierarchicalRoot>> members;
    for (const auto& [member, data] : compared) {
      folder->AddSizesOf(Ref<IHierarchicalBase>(data.CompareStartNode()));
      folder->IncFolderCount();
      members.push_back(member);
    }
    if (!FileAgesCompatible(members))
      if (Ref<IFileAgeDistribution> ages = folder->GetFileAgeDistribution()) ages->Clear();
    // One record has room for one comparison type and date; the first compared member supplies
    // them.
    const TCompareData& first = compared.front().second;
    combined = TCompareData::Create(Ref<IHierarchicalElement>(folder), nullptr, GetTitle(), first.CompareType, first.Date);
    // The folder's root is this one: a reference to it from its own record would keep it alive.
    combined.CompareRoot = nullptr;
  }
  TCompareData old;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    // The old record is moved out under the lock and reset after it, so whatever its release sets
    // off does not run while fCompareLock is held.
    old = std::move(fCombinedCompare);
    fCombinedCompare = combined;
    fCombinedFrom = std::move(from);
  }
  old.Reset();
  return combined;
}

void TVirtualRoot::ResetCombinedCompareData() {
  TCompareData old;
  {
    std::lock_guard<std::mutex> lock(fCompareLock);
    old = std::move(fCombinedCompare);
    // An empty record makes the next CombinedCompareData sum again.
    fCombinedCompare = TCompareData();
    fCombinedFrom.clear();
  }
  old.Reset();
}

TCompareData TVirtualRoot::GetCompareData() { return CombinedCompareData(); }

Ref<IHierarchicalElement> TVirtualRoot::GetComparedElement(const Ref<IHierarchicalElement>&) {
  return CombinedCompareData().CompareStartNode();
}

// True only if each member that is not itself a virtual root has the same intervals as the group.
// Limits of 30 and 365 here against 30 and 180 in a member give false, since its counts belong to
// other spans. A member without intervals also gives false; an empty member list gives true if the
// group has intervals.
bool TVirtualRoot::FileAgesCompatible(const std::vector<Ref<IHierarchicalRoot>>& pMembers) {
  Ref<IFileAges> own = GetFileAges();
  if (!own) return false;
  for (const Ref<IHierarchicalRoot>& member : pMembers) {
    if (member->GetState().Contains(R::rsVirtualRoot)) continue;
    auto* root = dynamic_cast<IVastmereRoot*>(member.Get());
    Ref<IFileAges> ages = root ? root->GetFileAges() : nullptr;
    if (!ages || !own->EqualsTo(Ref<IEnumerable<int64_t>>(ages))) return false;
  }
  return true;
}

// Refills the list from the members' lists instead of walking all files. That is enough as long as
// those lists are no shorter than this one: a file among the group's largest is then also in its
// own member's list.
void TVirtualRoot::RebuildTopSizeList(const std::vector<Ref<IHierarchicalRoot>>& pMembers) {
  auto* list = dynamic_cast<TTopSizeFileList*>(GetTopSizeList().Get());
  if (!list) return;
  list->Clear();
  for (const Ref<IHierarchicalRoot>& member : pMembers)
    if (TCustomRoot* root = AsScanRoot(member))
      if (auto entries = Query<IEnumerable<Ref<IHierarchicalObject>>>(root->GetTopSizeList())) list->AddRange(entries);
}

// With three members ending one after another, the first two calls sum, notify and stop at the
// busy test; the third goes on to report the end.
void TVirtualRoot::ScanFinished() {
  Recalculate();
  // While the sums were made again the group's totals passed through zero: views that read them
  // meanwhile read them again.
  if (Ref<IHierarchicalObject> summed = Query<IHierarchicalObject>(GetHierarchicalObject()))
    Notify(summed, TElementOperation::tvoChanged);
  std::vector<Ref<IHierarchicalRoot>> members = Members();
  if (std::any_of(members.begin(), members.end(), Busy)) {
    TDebug::Log("TVirtualRoot.ScanFinished: Subscans are running, do nothing in virtual root folder");
    return;
  }
  // Several members may end at once: the end is told once.
  if (!IncludeStates({R::rsScanFinished})) return;
  // Reached only by the call that newly set rsScanFinished. AddRoot takes that state away when a
  // busy member joins, so the end can be reported again later.
  Ref<IFolderData> folder = Query<IFolderData>(GetHierarchicalObject());
  StoreLastScannedFolder(folder);
  // The group's own end of scan: its post-scan steps, which its members leave to it.
  TCustomRoot::ScanFinished();
  if (folder) Notify(Ref<IHierarchicalObject>(folder), TElementOperation::tvoFinished);
  if (auto owner = dynamic_cast<IObservable<Ref<IHierarchicalRoot>>*>(GetOwner()))
    owner->Notify(Ref<IHierarchicalRoot>(this), TElementOperation::tvoFinished);
}

// Worked out at each call, so nothing has to be stored when a member changes. One member scanning
// and another showing a comparison give the group both states.
TRootStates TVirtualRoot::GetState() {
  TRootStates states = TCustomRoot::GetState() + TRootStates{R::rsVirtualRoot};
  // A disposed group answers with its own states alone and no longer asks its members.
  if (states.Contains(R::rsDisposed)) return states;
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    TRootStates other = member->GetState();
    for (R state : {R::rsScanning, R::rsComparing, R::rsCompared})
      if (other.Contains(state)) states = states + TRootStates{state};
  }
  return states;
}

std::string TVirtualRoot::GetDefaultTitle() { return LoadResString("ALL SCANS"); }

// With busy members at 40 and 70 the result is 40; members that are not busy do not take part.
int32_t TVirtualRoot::GetProgress() {
  if (GetState().Contains(R::rsDisposed)) return -1;
  int32_t least = -1;
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    TCustomRoot* root = AsScanRoot(member);
    if (!root || !Busy(member)) continue;
    int32_t progress = root->GetProgress();
    if (least < 0 || progress < least) least = progress;
  }
  return least;
}

// Two members on one volume of 500 and a third on another of 200 give 700, not 1200. The first
// member met on a volume speaks for it.
int64_t TVirtualRoot::VolumeTotal(const TShellColumnId& pColumn) {
  std::set<std::string> seen;
  int64_t sum = 0;
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    if (!seen.insert(VolumeKey(member)).second) continue;
    int64_t value = member->GetPlainValue(pColumn);
    if (value != TPlainValue::None && value > 0) sum += value;
  }
  return sum;
}

int64_t TVirtualRoot::GetPlainValue(const TShellColumnId& pColumn) {
  if (pColumn == TShellColumns::Volume_FreeSpace() || pColumn == TShellColumns::Volume_TotalSpace())
    return VolumeTotal(pColumn);
  // Columns outside the root set are answered by the base class.
  if (pColumn.FormatId != TKivColumns::RootFormatId()) return TCustomRoot::GetPlainValue(pColumn);
  // Root columns that are not amounts are dealt with before the sum. Progress is the least value,
  // and the date type is a choice, not a quantity: adding it over members would name another type.
  // The first member's choice stands for all, and the settings supply it while the group is empty.
  switch (pColumn.PropertyId) {
  case 6: return GetProgress();
  case 104: {
    std::vector<Ref<IHierarchicalRoot>> members = Members();
    return members.empty() ? static_cast<int64_t>(Settings().FileAgesDateType) : members.front()->GetPlainValue(pColumn);
  }
  case 1:
  case 5: return 0;
  case 106: return TCustomRoot::GetPlainValue(pColumn);
  default: break;
  }
  int64_t sum = 0;
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    int64_t value = member->GetPlainValue(pColumn);
    // TPlainValue::None marks a missing value and would distort the sum if added.
    if (value != TPlainValue::None) sum += value;
  }
  return sum;
}

std::string TVirtualRoot::GetFormattedString(const TShellColumnId& pColumn) {
  // The same word under which RegisterVirtualRoot registers this class as a root.
  if (pColumn == VT(V::vt_ProtocolPrefix)) return "virtual";
  if (pColumn == VT(V::vt_PathDelimiter)) return "\\";
  if (pColumn == RootColumn(4) || pColumn == VT(V::vt_Percent)) return {};
  return TCustomRoot::GetFormattedString(pColumn);
}

// Copies the members' errors into a new list, so errors that arise later show up only in the next
// call.
Ref<IEnumerable<Ref<IHierarchicalObject>>> TVirtualRoot::GetErrors() {
  Ref<TConcurrentList<Ref<IHierarchicalObject>>> all = Make<TConcurrentList<Ref<IHierarchicalObject>>>();
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    auto provider = Query<IScanErrorProvider>(member);
    Ref<IEnumerable<Ref<IHierarchicalObject>>> errors = provider ? provider->GetErrors() : nullptr;
    if (!errors) continue;
    Ref<IEnumerator<Ref<IHierarchicalObject>>> items = errors->GetEnumerator();
    while (items && items->MoveNext()) all->Add(items->GetCurrent());
  }
  return Ref<IEnumerable<Ref<IHierarchicalObject>>>(all);
}

void TVirtualRoot::Terminate() {
  TCustomRoot::Terminate();
  for (const Ref<IHierarchicalRoot>& member : Members())
    if (auto terminatable = Query<ITerminatable>(member)) terminatable->Cancel();
}

void TVirtualRoot::Scan() {
  // The group reads no folders itself; a null element with a full refresh makes each member start
  // from its root.
  for (const Ref<IHierarchicalRoot>& member : Members())
    if (auto root = Query<IVastmereRoot>(member)) root->RefreshElement(nullptr, true);
}

void TVirtualRoot::RefreshElement(const Ref<IHierarchicalElement>& pElement, bool pFull) {
  Ref<IHierarchicalRoot> owner = pElement ? pElement->GetRoot() : nullptr;
  // An element of a member concerns that member alone, so the call ends here even if its root
  // cannot refresh.
  if (owner && owner.Get() != static_cast<IHierarchicalRoot*>(this)) {
    if (auto root = Query<IVastmereRoot>(owner)) root->RefreshElement(pElement, pFull);
    return;
  }
  // Members get null instead of the group's folder, which is no element of theirs.
  for (const Ref<IHierarchicalRoot>& member : Members())
    if (auto root = Query<IVastmereRoot>(member)) root->RefreshElement(nullptr, pFull);
}

void TVirtualRoot::CompareWithPath(const std::string& pPath, uint32_t pFlags, double pDate) {
  for (const Ref<IHierarchicalRoot>& member : Members())
    if (auto root = Query<IVastmereRoot>(member)) root->CompareWithPath(pPath, pFlags, pDate);
}

void TVirtualRoot::CompareWithRoot(const Ref<IInterface>& pOther, uint32_t pFlags, double pDate) {
  for (const Ref<IHierarchicalRoot>& member : Members())
    if (auto root = Query<IVastmereRoot>(member)) root->CompareWithRoot(pOther, pFlags, pDate);
}

void TVirtualRoot::Dispose() {
  if (GetState().Contains(R::rsDisposed)) return;
  // Removing the members may drop the last outside reference to the group; this one keeps it alive
  // to the end of the method.
  Ref<TVirtualRoot> keep(this);
  // Must precede the loop: it makes RemoveRoot stop early, makes AddRoot refuse newcomers, and
  // turns a nested Dispose into a no-op.
  IncludeStates({R::rsDisposed});
  for (const Ref<IHierarchicalRoot>& member : Members()) {
    try {
      RemoveRoot(member);
    } catch (const Exception& e) {
      // A member that cannot be removed is logged and still disposed below, and the loop goes on
      // to the others.
      TDebug::LogException(e);
    }
    member->Dispose();
  }
  // The cached folder was made with this root as its own, so it is let go before the base class
  // winds up.
  ResetCombinedCompareData();
  TCustomRoot::Dispose();
}

void RegisterVirtualRoot() {
  TKivGlobalContainer::RegisterType<IVirtualRoot, TVirtualRoot, IScanRoots*>();
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TVirtualRoot, IScanRoots*>("virtual");
}

} // namespace kiv
