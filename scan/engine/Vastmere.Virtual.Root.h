// The root that groups all open scans: its one folder has the members' root folders as children
// and sums their sizes, counts and statistics, so every view works on it as on one scan.
#pragma once

#include "scan/engine/Vastmere.Custom.Root.h"

#include <mutex>
#include <vector>

namespace kiv {

class TVirtualRootFolder : public TCustomFolderData {
public:
  explicit TVirtualRootFolder(IHierarchicalRoot* pRoot);
  // The dates as given, also when they are earlier than the folder's.
  void SetDates(TKivFileTime pLastAccess, TKivFileTime pLastChange);
};

class TVirtualRoot : public TCustomRoot, public virtual IVirtualRoot, public virtual IRootEnumerable {
public:
  explicit TVirtualRoot(IScanRoots* pOwner);

  // ---- IVirtualRoot
  // EArgumentNilException for none, EInvalidOperation for the virtual root itself; a member
  // added twice is attached once.
  void AddRoot(const Ref<IHierarchicalRoot>& pRoot) override;
  // EInvalidOperation for a root that is in no group. The last member's removal disposes the
  // virtual root.
  void RemoveRoot(const Ref<IHierarchicalRoot>& pRoot) override;
  // ---- IRootEnumerable: the members, a snapshot.
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override;
  std::vector<Ref<IHierarchicalRoot>> Members();

  // Removes and disposes every member first.
  void Dispose() override;
  void Terminate() override;
  // Every member scans again.
  void Scan() override;
  // An element of a member goes to its own root; none or the group's folder to every member.
  void RefreshElement(const Ref<IHierarchicalElement>& pElement, bool pFull) override;
  void CompareWithPath(const std::string& pPath, uint32_t pFlags, double pDate) override;
  void CompareWithRoot(const Ref<IInterface>& pOther, uint32_t pFlags, double pDate) override;
  // The own state with the members' scanning and comparison states.
  TRootStates GetState() override;
  std::string GetDefaultTitle() override;
  // Root columns: sums of the members' values; the volumes of the members' paths counted once.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  Ref<IEnumerable<Ref<IHierarchicalObject>>> GetErrors() override;
  // The least advanced busy member's; -1 when none is busy.
  int32_t GetProgress() override;
  // Sums again; the end is reported once, when no member is busy any more.
  void ScanFinished() override;
  // ---- ICompareDataProvider: one folder that sums the compared folders of the members that
  // show a comparison; made on first demand and again when those members change.
  TCompareData GetCompareData() override;
  // The combined compared folder, whatever the element.
  Ref<IHierarchicalElement> GetComparedElement(const Ref<IHierarchicalElement>& pElement) override;

protected:
  Ref<IFolderData> CreateRootFolder() override;

private:
  // The group's folder takes the sums of its members' folders again.
  void Recalculate();
  bool FileAgesCompatible(const std::vector<Ref<IHierarchicalRoot>>& pMembers);
  void RebuildTopSizeList(const std::vector<Ref<IHierarchicalRoot>>& pMembers);
  // The group folder's dates: the latest of its members' folders.
  void TakeMemberDates(const std::vector<Ref<IHierarchicalRoot>>& pMembers);
  TCompareData CombinedCompareData();
  void ResetCombinedCompareData();
  int64_t VolumeTotal(const TShellColumnId& pColumn);
  static bool Busy(const Ref<IHierarchicalRoot>& pRoot);

  std::recursive_mutex fGroupLock; // membership changes and sums
  std::mutex fCompareLock;         // the two below
  TCompareData fCombinedCompare;
  std::vector<Ref<IHierarchicalElement>> fCombinedFrom; // the compared folders it was summed from
};

// Registers the virtual root for IVirtualRoot and as the "virtual" root class.
void RegisterVirtualRoot();

} // namespace kiv
