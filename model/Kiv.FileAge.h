// The file-age statistics: the interval bounds in days (TFileAges, shared by a root and all its
// folders) and the per-folder distribution with one size bucket per interval.
//
// A file's interval is found without a local-time conversion per file: the distribution compares
// the UTC file time with the start of each interval (today's local midnight minus the bound, as a
// file time), computed once per day and list and shared by every distribution of that day.
#pragma once

#include "model/Kiv.AssocSizeArray.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.SizeData.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// Ascending 64-bit integers; equal values are kept.
class TIntegerList : public TInterfacedObject {
public:
  TIntegerList() = default;
  explicit TIntegerList(const std::vector<int64_t>& pValues);

  // The list becomes the numbers of the ";"-separated text; an item that is no number is skipped
  // and its conversion error written to the event log.
  virtual void SetAsString(const std::string& pValue);
  virtual std::string GetAsString();
  virtual void Add(int64_t pValue);
  // Clear, then add all.
  virtual void Assign(const std::vector<int64_t>& pValues);
  virtual int32_t GetCount();
  // The list index error outside the list.
  virtual int64_t GetItem(int32_t pIndex);
  const std::vector<int64_t>& Values() const noexcept { return fValues; }
  // Changes with every change of the values.
  uint64_t Version() const noexcept { return fVersion.load(std::memory_order_acquire); }

protected:
  // The numbers of a text; the items that are no number are logged and left out.
  static std::vector<int64_t> ParseValues(const std::string& pValue);
  void Replace(std::vector<int64_t> pValues);

  std::vector<int64_t> fValues;
  bool fAllowDuplicates = true;
  // Read for every file a scan adds; a line of its own, away from the reference count that every
  // new distribution writes.
  alignas(64) std::atomic<uint64_t> fVersion{0};
};

class TDistributionList : public TIntegerList, public virtual IKIVSerializable {
public:
  using TIntegerList::TIntegerList;

  // Keeps the values both hold, adds the new ones and drops the others. EInvalidArgumentValue for
  // an empty sequence, which leaves the list as it was.
  void Assign(const std::vector<int64_t>& pValues) override;
  virtual std::string GetCaption(int32_t pIndex) = 0;

  // The one property "AsString".
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;
};

// Where each interval of one day starts, as file times; shared by the distributions of that day.
// Shared by the distributions of a scan, which read it for every file: aligned so that the count
// of its shared owners (beside it in one allocation) lies on another cache line.
struct alignas(64) TFileAgeBounds {
  // The reference date: local midnight of the day, days since 30 December 1899.
  double Today = 0;
  // The list version the starts were computed from.
  uint64_t Version = 0;
  // Interval i holds the file times at or after Starts[i] (and before Starts[i - 1]).
  std::vector<uint64_t> Starts;
  // The interval of a file time that has no local date (unset, or past the year 9999).
  int32_t UnsetIndex = 0;

  int32_t IndexOf(uint64_t pFileTime) const noexcept;
};

class TFileAges : public TDistributionList, public virtual IFileAges {
public:
  static constexpr int64_t DefaultBounds[] = {1, 7, 30, 182, 365, 730, 2147483647};

  TFileAges() = default;
  explicit TFileAges(const std::vector<int64_t>& pValues);

  static Ref<TFileAges> ConstructDefault();
  static Ref<TFileAges> ConstructCopy(const Ref<IFileAges>& pSource);
  // The bounds named by the "Days_" attributes of a stored distribution; EInvalidArgumentValue
  // when there is none.
  static Ref<TFileAges> CreateFromXML(const TXMLSAXAttributes& pAttributes);

  void Assign(const std::vector<int64_t>& pValues) override { TDistributionList::Assign(pValues); }
  void Add(int64_t pBound) override { TIntegerList::Add(pBound); }
  int32_t GetCount() override { return TIntegerList::GetCount(); }
  std::string GetAsString() override { return TIntegerList::GetAsString(); }
  // EInvalidArgumentValue when no bound remains; the list then keeps its bounds.
  void SetAsString(const std::string& pValue) override;
  int64_t GetItem(int32_t pIndex) override { return TIntegerList::GetItem(pIndex); }
  bool EqualsTo(const Ref<IEnumerable<int64_t>>& pOther) override;
  std::string GetCaption(int32_t pIndex) override;
  // Green for the newest interval over yellow to red for the oldest.
  int32_t GetColor(int32_t pIndex) override;
  // Today minus the bound (0 when earlier than 30 December 1899); now for a negative index.
  double GetDate(int32_t pIndex) override;
  int32_t GetIndexForDays(int64_t pDays) override;
  Ref<IEnumerator<int64_t>> GetEnumerator() override;

  // The interval starts for a reference day, cached for the last day asked.
  std::shared_ptr<const TFileAgeBounds> GetBounds(double pToday);

private:
  TSlimReaderWriterLock fBoundsLock;
  std::shared_ptr<const TFileAgeBounds> fBounds;
};

// "Last Accessed Date", "Last Modified Date", "Creation Date", "Last Save Date"; empty for dtNone.
std::string GetDateTypeCaption(TDateType pDateType);

class TFileAgeDistribution : public TInterfacedObject, public virtual IFileAgeDistribution, public virtual IXMLSerializable {
public:
  // Empty buckets, one per bound, today as the reference date.
  explicit TFileAgeDistribution(const Ref<IFileAges>& pFileAges);
  // A copy: the other's interval list and its counts.
  static Ref<TFileAgeDistribution> Create(const Ref<IFileAgeDistribution>& pAssignFrom);
  static Ref<TFileAgeDistribution> CreateFromXML(const Ref<IFileAges>& pFileAges, const TXMLSAXAttributes& pAttributes);
  // None for no list.
  static Ref<TFileAgeDistribution> Construct(const Ref<IFileAges>& pFileAges);

  // The local date of today's midnight; replaceable for tests (nullptr restores the clock).
  static void SetTodayProvider(std::function<double()> pProvider);

  Ref<IFileAges> GetFileAges() override;
  // EInvalidArgumentValue for none or an empty list; the buckets start over.
  void SetFileAges(const Ref<IFileAges>& pAges) override;
  void Assign(const Ref<IFileAgeDistribution>& pOther) override;
  // Empty buckets and today's date again.
  void Clear() override;
  bool IsEmpty() override;
  int32_t GetCount() override;
  void AddDistribution(const Ref<IFileAgeDistribution>& pOther) override;
  void SubDistribution(const Ref<IFileAgeDistribution>& pOther) override;
  // The item's size, allocated bytes and files; EUnknownEnumException for dtLastSave and dtNone.
  void AddFile(const Ref<IHierarchicalBase>& pItem, TDateType pDateType) override;
  // With the item's size data when given.
  void AddFile(const Ref<IHierarchicalBase>& pItem, TDateType pDateType, const Ref<IBasicSizeData>& pSizeData);
  // The scan's path: a file time and the file's sizes.
  void AddFileTime(TKivFileTime pDate, int64_t pSize, int64_t pAllocated, int64_t pFiles);
  // Copies of the buckets.
  std::vector<Ref<IBasicSizeData>> ToArray() override;
  // A copy of the bucket; the list index error outside the list.
  Ref<IBasicSizeData> GetItem(int32_t pIndex) override;

  // Replaces the counts from "Days_<bound>", "Size_<bound>" and "Allocated_<bound>" attributes;
  // EConvertError for a malformed number, after the attributes before it were taken.
  void ReadFromXML(const TXMLSAXAttributes& pAttributes) override;
  // One element with three attributes per interval; nothing for an empty distribution.
  void WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) override;

  double GetReferenceDate();

  struct TCounts {
    int64_t Size, Allocated, Files;
  };
  // The buckets as they stand, to be added to several distributions one after another.
  std::vector<TCounts> Counts();
  // pSign 1 adds the counts bucket by bucket, -1 subtracts them.
  void MergeCounts(const std::vector<TCounts>& pCounts, int pSign);
  // Adds to one bucket; nothing for an index outside the buckets.
  void AddToBucket(size_t pIndex, const TCounts& pCounts);

private:
  // The buckets and bounds in line with the list (empty buckets when the count changed).
  void EnsureBuckets();
  void RebuildLocked(bool pResetDate);
  void ApplyCounts(const std::vector<TCounts>& pCounts, int pSign);
  void Merge(const Ref<IFileAgeDistribution>& pOther, int pSign);

  TSlimReaderWriterLock fLock;
  Ref<IFileAges> fFileAges;
  // The same list as the class that keeps its version, when it is one.
  TFileAges* fFileAgesImpl = nullptr;
  std::shared_ptr<const TFileAgeBounds> fBounds;
  std::unique_ptr<TSizeCounters[]> fBuckets;
  int32_t fBucketCount = 0;
  double fNow = 0;
};

} // namespace kiv
