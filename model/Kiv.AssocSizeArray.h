// Size accumulators by key: the keyed array behind the statistics by extension and by owner, its
// named entries and the group entry of the file-type group views.
//
// Memory: every ancestor folder holds the keys of its whole subtree, so these arrays are the
// largest memory term of a scan. Key texts are interned in a key table that one root shares with
// all its arrays; an array entry is 32 bytes {key id, name id, three counters} in segments that
// never move, found through a small open-addressed index. The entry objects handed to callers
// (GetItem, TryGetValue, enumeration) are views on those slots. Counters change by relaxed atomic
// additions, so concurrent adds lose nothing and readers need no lock; a reader may see the three
// counters of one entry from different moments.
#pragma once

#include "expressions/Kiv.FileTypeGroups.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.SizeData.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

using TColor = int32_t;

// Interned key and name texts of all the arrays of one root. Ids are dense from 0 and stay valid
// for the life of the table.
class TSizeArrayKeys : public TInterfacedObject {
public:
  TSizeArrayKeys();

  uint32_t Intern(std::string_view pText);
  // False when the text was never interned.
  bool TryFind(std::string_view pText, uint32_t& pId);
  // Stays valid for the life of the table.
  const std::string& Text(uint32_t pId);
  // The id of the account name of a user id; the name is looked up once per table.
  uint32_t InternOwner(uint32_t pUid);
  // The account name of a user id as interned; read without the table's lock, which every scan
  // thread would otherwise take for each file. Valid until this thread's next owner lookup.
  const std::string& OwnerText(uint32_t pUid);
  size_t Count();
  // The ids an array gave a key text as it came (pLowerCase: an array that lowers its keys): the
  // key's and the shown name's. Remembered per thread, since normalising the text and looking it
  // up cost more than the addition they serve; false when this thread has not met the text.
  bool TryFindRaw(std::string_view pRaw, bool pLowerCase, uint32_t& pId, uint32_t& pName);
  void RememberRaw(std::string_view pRaw, bool pLowerCase, uint32_t pId, uint32_t pName);

private:
  // Unique per table for the life of the process; the per-thread lookup caches key on it. Read
  // for every key a scan adds: a line of its own, away from the reference count that every new
  // array writes.
  alignas(64) const uint64_t fSerial;
  TSlimReaderWriterLock fLock;
  std::deque<std::string> fTexts;
  std::unordered_map<std::string_view, uint32_t> fIds;
  std::unordered_map<uint32_t, uint32_t> fOwners;
};

// The three counters of an entry.
struct TSizeCounters {
  std::atomic<int64_t> Size{0};
  std::atomic<int64_t> Allocated{0};
  std::atomic<int64_t> Files{0};

  // True when a counter went from or to zero, so that the entry's zero state may have changed.
  bool Add(int64_t pSize, int64_t pAllocated, int64_t pFiles) noexcept;
  bool IsZero() const noexcept;
};

class TAssocSizeStore;

// A named size accumulator whose additions are atomic per counter. Created on its own it holds
// its counters; handed out by an array it is a view on the array's entry (and keeps the entry's
// memory alive after the array is cleared).
class TNamedSizeData : public TInterfacedObject, public virtual IBasicSizeData {
public:
  explicit TNamedSizeData(std::string pName);
  TNamedSizeData(Ref<TAssocSizeStore> pStore, TSizeCounters* pCounters, std::string pName);

  const std::string& GetName() const noexcept { return fName; }

  // vt_Name gives the name; other columns are those of size data.
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  void SetSize(int64_t pValue) override;
  int64_t GetSize() override;
  void SetAllocated(int64_t pValue) override;
  int64_t GetAllocated() override;
  void SetFiles(int64_t pValue) override;
  int64_t GetFiles() override;
  void AddSizes(const Ref<IBasicSizeData>& pSizes) override;
  void SubSizes(const Ref<IBasicSizeData>& pSizes) override;
  void Clear(int64_t pValue) override;

  // Counters as size data does; the name too when both are named entries.
  static void Assign(const Ref<IBasicSizeData>& pSource, const Ref<IBasicSizeData>& pDestination);

protected:
  // A plain copy of the counters for the column rules of size data.
  Ref<TBasicSizeData> Snapshot();

private:
  void Change(int64_t pSize, int64_t pAllocated, int64_t pFiles);
  void Store(std::atomic<int64_t>& pCounter, int64_t pValue);

  Ref<TAssocSizeStore> fStore;
  TSizeCounters* fCounters;
  TSizeCounters fOwnCounters;
  std::string fName;
};

// The accumulator of a group (a file-type group in the extension views) and its members.
class TSizeDataGroup : public TNamedSizeData,
                       public virtual IParent<Ref<IBasicSizeData>>,
                       public virtual IEnumerable<Ref<IBasicSizeData>> {
public:
  using TNamedSizeData::TNamedSizeData;
  ~TSizeDataGroup() override;

  // vt_DirLevel is 0.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // Created on first use; the list of a thread that loses the race is dropped.
  Ref<IConcurrentList<Ref<IBasicSizeData>>> GetChildList();
  std::vector<Ref<IBasicSizeData>> GetChildren() override;
  Ref<IEnumerator<Ref<IBasicSizeData>>> GetEnumerator() override;

private:
  std::atomic<IConcurrentList<Ref<IBasicSizeData>>*> fChildren{nullptr};
};

// The entries of one array between two clears; shared with the entry views handed out.
class TAssocSizeStore : public TInterfacedObject {
public:
  struct TEntry {
    uint32_t Key;
    uint32_t Name;
    TSizeCounters Counters;
  };

  explicit TAssocSizeStore(uint64_t pGeneration) : fGeneration(pGeneration) {}
  ~TAssocSizeStore() override;

  uint32_t Count() const noexcept { return fCount; }
  TEntry& At(uint32_t pIndex) noexcept;
  // nullptr when the key has no entry.
  TEntry* Find(uint32_t pKey) noexcept;
  // The caller holds the array's write lock and knows the key is missing.
  TEntry& Append(uint32_t pKey, uint32_t pName);
  // Bytes of the store with its entries and index.
  size_t AllocatedBytes() const noexcept;

  // Bumped whenever an entry may have become zero or non-zero.
  std::atomic<uint64_t> fGeneration;

private:
  static constexpr uint32_t FirstSegment = 2;
  // Up to this many entries a scan of the segments finds a key faster than the index would
  // repay its memory (most folders hold a few dozen keys at most).
  static constexpr uint32_t IndexFrom = 32;
  void Reindex();
  static uint32_t SegmentSize(uint32_t pSegment) noexcept;
  // The segment of an entry and the entry's place in it.
  static uint32_t SegmentOf(uint32_t pIndex, uint32_t& pOffset) noexcept;

  // The first segment lives in the store itself (most folders have a few keys); the table has one
  // slot for each further segment. Their sizes grow by doubling every second segment, so that no
  // more than about a third of the slots stands empty.
  TEntry fFirstSegment[FirstSegment];
  std::unique_ptr<TEntry*[]> fSegments;
  uint32_t fSegmentCount = 1;
  uint32_t fCount = 0;
  uint32_t fIndexMask = 0;
  std::unique_ptr<uint32_t[]> fIndex;
};

// The settings of the product options that the arrays read; each has a default until the options
// install theirs.
class TAssocSizeArraySettings {
public:
  TAssocSizeArraySettings() = delete;
  // The column percentages are computed on (vt_Allocated by default).
  static void SetDefaultViewTypeForPercentProvider(std::function<TShellColumnId()> pProvider);
  static TShellColumnId DefaultViewTypeForPercent();
  // The user's slice colour of a key, when there is one (none by default).
  static void SetSliceColorProvider(std::function<bool(const std::string&, TColor&)> pProvider);
  // The chart palette (the common options' chart colours by default).
  static void SetChartPaletteProvider(std::function<std::vector<TColor>()> pProvider);
  // The file-type groups of the options (the groups provider's by default).
  static void SetFileTypeGroupsProvider(std::function<Ref<IFileTypeGroups>()> pProvider);
  static Ref<IFileTypeGroups> FileTypeGroups();
};

class TCustomAssocSizeArray : public TInterfacedObject,
                              public virtual ICustomAssocSizeArray,
                              public virtual ICloneable<Ref<ICustomAssocSizeArray>> {
public:
  // Orders keys by descending value of a column of their entries.
  class TSizeArrayComparer : public TInterfacedObject, public virtual IComparer<std::string> {
  public:
    TSizeArrayComparer(Ref<ICustomAssocSizeArray> pSizeArray, TShellColumnId pSortType)
        : fSizeArray(std::move(pSizeArray)), fSortType(pSortType) {}
    int Compare(const std::string& pLeft, const std::string& pRight) override;

  private:
    Ref<ICustomAssocSizeArray> fSizeArray;
    TShellColumnId fSortType;
  };

  // Without a key table the array interns into a table of its own.
  explicit TCustomAssocSizeArray(TAssocSizeArrayOptions pOptions, Ref<TSizeArrayKeys> pKeys = nullptr);

  TAssocSizeArrayOptions GetOptions() const noexcept { return fFlags; }
  const Ref<TSizeArrayKeys>& GetKeyTable() const noexcept { return fKeys; }

  void Assign(const Ref<ICustomAssocSizeArray>& pOther) override;
  int CompareKeys(const std::string& pKey1, const std::string& pKey2, const TShellColumnId& pColumn) override;
  bool IsEmpty() override;
  void Clear() override;
  // Lower-cases with aoToLower but does not replace the empty key.
  bool TryGetValue(const std::string& pKey, Ref<IBasicSizeData>& pValue) override;
  int32_t GetCount(bool pNonZeroOnly) override;
  std::vector<std::string> GetKeys(bool pNonZeroOnly) override;
  // A snapshot of the (stored key, entry) pairs in the order the keys were added.
  Ref<IEnumerator<TPair<std::string, Ref<IBasicSizeData>>>> GetEnumerator() override;
  // The item's size, allocated bytes and files.
  void Add(const std::string& pKey, const Ref<IMetaDataFormatter>& pItem) override;
  void AddArray(const Ref<ICustomAssocSizeArray>& pOther) override;
  // Subtracting the array itself clears it; keys that fall to zero stay.
  void SubArray(const Ref<ICustomAssocSizeArray>& pOther) override;
  std::string GetPatternForKey(const std::string& pKey) override;
  // In the size data's format, without a parent.
  std::string GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn) override;
  int64_t GetValue(const std::string& pKey, const TShellColumnId& pColumn) override;
  Ref<IBasicSizeData> GetItem(const std::string& pKey) override;

  // The add of one file from its values, without an item.
  virtual void AddValues(std::string_view pKey, int64_t pSize, int64_t pAllocated, int64_t pFiles);
  // vt_Percent is the entry's share of the parent in millionths (0 without a parent); a missing
  // key gives 0 and creates nothing.
  virtual int64_t GetValue(const std::string& pKey, const TShellColumnId& pColumn, const Ref<IBasicSizeData>& pParent);
  virtual std::string GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn,
                                         const TSizeFormat& pSizeFormat, const Ref<IBasicSizeData>& pParent);
  // For charts; EUnknownEnumException for a column without a number.
  virtual double GetFloatValue(const std::string& pKey, const TShellColumnId& pColumn, const TSizeFormat& pSizeFormat,
                               const Ref<IBasicSizeData>& pParent);
  // Stores the entry's counters (and name) under the key as it is given; EInvalidArgumentValue
  // for none.
  virtual void SetItem(const std::string& pKey, const Ref<IBasicSizeData>& pEntry);
  // A free-standing entry of that name with zero counters.
  virtual Ref<TNamedSizeData> CreateEntry(const std::string& pName);

  // Bytes of the entries and index (the memory the statistics cost).
  size_t AllocatedBytes();

  // The sign of the difference of two entries' values; vt_Percent compares the percent column.
  static int Compare(const Ref<IBasicSizeData>& pSizeData1, const Ref<IBasicSizeData>& pSizeData2,
                     const TShellColumnId& pCompareType);
  // The non-zero keys, largest value first.
  static std::vector<std::string> GetKeysSorted(const Ref<ICustomAssocSizeArray>& pSizeArray,
                                                const TShellColumnId& pSortBy);
  using TKeyMatchesGroup = std::function<void(const std::string& pKey, int32_t pGroupIndex, bool pAlreadyInGroup)>;
  // Hands every key to the file-type groups it belongs to; a catch-all group only gets keys that
  // no other group took.
  static void FillCustomAssocSizeArrayGrouped(const Ref<ICustomAssocSizeArray>& pArray,
                                              const TKeyMatchesGroup& pKeyMatchesGroup, bool pIgnoreEmptyEntries);
  static void FillCustomAssocSizeArrayGrouped(const Ref<ICustomAssocSizeArray>& pArray,
                                              const TKeyMatchesGroup& pKeyMatchesGroup, bool pIgnoreEmptyEntries,
                                              const Ref<IFileTypeGroups>& pGroups);
  // The user's slice colour, else the palette entry picked by the key's hash.
  static TColor GetColorForKey(const std::string& pKey);

protected:
  // The key as the dictionary stores it: "(none)" for the empty key, lower case with aoToLower.
  std::string NormalizeKey(std::string_view pKey, bool pReplaceEmpty) const;
  // Found or created under the write lock; the name is used only when the entry is created.
  TAssocSizeStore::TEntry& GetOrCreate(uint32_t pKey, uint32_t pName, Ref<TAssocSizeStore>& pStore);
  Ref<TNamedSizeData> MakeView(const Ref<TAssocSizeStore>& pStore, TAssocSizeStore::TEntry& pEntry);
  // The entry of a normalised key under the read lock; nullptr when missing.
  TAssocSizeStore::TEntry* FindEntry(std::string_view pNormalizedKey, Ref<TAssocSizeStore>& pStore);

public:
  struct TEntryCopy {
    uint32_t Key, Name;
    int64_t Size, Allocated, Files;
  };
  // The entries of an array as they stand, to be added to several arrays one after another (the
  // ancestors of a folder) without reading the array again for each.
  struct TEntries {
    Ref<TSizeArrayKeys> Keys;
    std::vector<TEntryCopy> Copies;
  };
  TEntries CopyEntries();
  // pSign 1 adds the entries, -1 subtracts them.
  void MergeEntries(const TEntries& pEntries, int pSign);
  // The same for entries kept elsewhere, whose ids are those of pKeys.
  void MergeEntries(TSizeArrayKeys* pKeys, const TEntryCopy* pCopies, size_t pCount, int pSign);

private:
  void MergeCopies(const std::vector<TEntryCopy>& pCopies, int pSign);
  void MergeFrom(const Ref<ICustomAssocSizeArray>& pOther, int pSign);
  std::vector<std::string> FilteredKeys();

  TAssocSizeArrayOptions fFlags;
  Ref<TSizeArrayKeys> fKeys;
  TSlimReaderWriterLock fLock;
  Ref<TAssocSizeStore> fStore;
  // Generation carried over to the next store on Clear, so a cache never matches a new store.
  uint64_t fNextGeneration = 1;
  // The cached non-zero keys and the store generation they were built at; most folders' arrays
  // are never listed, so the cache is made on first use.
  struct TFilteredKeys {
    uint64_t Generation = 0;
    std::vector<std::string> Keys;
  };
  std::unique_ptr<TFilteredKeys> fFilteredKeys;
};

} // namespace kiv
