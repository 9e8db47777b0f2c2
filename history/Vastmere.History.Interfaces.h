// The scan history's contracts: one recorded data point, the date-ordered points of one root,
// and the history service that owns them.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <string>

namespace kiv {

class IReadWriteSync : public virtual IInterface {
public:
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual bool BeginWrite() = 0;
  virtual void EndWrite() = 0;
};

class IHistoryData : public virtual IInterface {
public:
  // Sums the sizes; the later date wins (an unset own date takes the other's).
  virtual void Add(const Ref<IHistoryData>& pData) = 0;
  // "Date: %s, Size: %s, Files: %s".
  virtual std::string ToString() = 0;
  virtual TDateTime GetDate() = 0;
  virtual int64_t GetFreeSpace() = 0;
  virtual std::string GetPatterns() = 0;
  // The scan's row ID in the history database; -1 for a point that does not come from there.
  virtual int32_t GetTagIndex() = 0;
  virtual Ref<ISizeData> GetSizeData() = 0;
};

using THistoryDataPair = TPair<std::string, Ref<IHistoryData>>;
using THistoryDataPairs = std::vector<THistoryDataPair>;

class IHistoryDataList : public virtual IConcurrentList<Ref<IHistoryData>>, public virtual ISortable<Ref<IHistoryData>> {
public:
  // Deep copies of the other list's points, in its order.
  virtual void Assign(const Ref<IHistoryDataList>& pList) = 0;
  // Adds another root's date-ordered series step by step to this one.
  virtual void Merge(const Ref<IHistoryDataList>& pList) = 0;
  virtual void Invalidate() = 0;
  virtual void EnsureLoaded() = 0;
  virtual std::string ToString() = 0;
  // Some point lies less than 1/43920 of a day from the date.
  virtual bool ContainsDate(TDateTime pDate) = 0;
  virtual Ref<IHistoryData> GetLast() = 0;
  virtual bool IsInvalid() = 0;
};

using IRootHistoryDictionary = ISimpleDictionary<Ref<IHierarchicalRoot>, Ref<IHistoryDataList>>;

class IHistoryDocument : public virtual IReadWriteSync {
public:
  // Deletes the point's scan by its row ID; points without one are left alone.
  virtual void DeleteHistoryPoint(const Ref<IHistoryData>& pPoint, const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual Ref<IHistoryData> GetHistoryData(int32_t pIndex, const Ref<IHierarchicalRoot>& pRoot) = 0;
  // With no root: the number of roots held; -1 for a disposed root.
  virtual int32_t GetHistoryCount(const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual void WriteToHistory(const Ref<IHierarchicalRoot>& pRoot, const Ref<IMetaDataFormatter>& pSizeSource) = 0;
  virtual void WriteToHistory(const Ref<IHierarchicalRoot>& pRoot, const Ref<IMetaDataFormatter>& pSizeSource,
                              TDateTime pDate) = 0;
  // Deletes the root's scans dated before pDate.
  virtual void PurgeHistory(TDateTime pDate, const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual bool ImportFile(const std::string& pFileName, std::string& pMessage) = 0;
  // With no root: every root's list.
  virtual void Invalidate(const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual bool CanWriteToHistory(const Ref<IHierarchicalRoot>& pRoot, std::string& pReason) = 0;
  virtual Ref<IHistoryData> GetLatestHistoryData(const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual bool ContainsDate(const Ref<IHierarchicalRoot>& pRoot, TDateTime pDate) = 0;
  virtual Ref<IRootHistoryDictionary> GetRootHistoryDictionary() = 0;
  // The history database's path after it was made ready for use.
  virtual std::string GetSQLiteHistoryDatabase() = 0;
};

// Observers receive an index of a history list; -1 with tvoChanged when the history changed as a whole.
class IHistoryElementIndexObservable : public virtual IObservable<int32_t> {};

} // namespace kiv
