// The history records: one data point per recorded scan, the date-ordered points of one root
// with their load from the history database and the merge of several roots into one series, and
// the date order.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.SizeData.h"
#include "history/Vastmere.History.Interfaces.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kiv {

class IExpression;

// A failure of the scan history; the message names the history file.
class EHistoryException : public EOSError {
public:
  EHistoryException(std::string_view pMessage, std::string_view pFileName);
};

class THistoryData : public TInterfacedObject, public virtual IHistoryData {
public:
  // Sizes from the source's plain values (compression states not recorded); no source gives zeros.
  THistoryData(int32_t pTagIndex, TDateTime pDate, int64_t pFreeSpace, std::string pPatterns,
               const Ref<IMetaDataFormatter>& pSizeData);
  // A deep copy.
  explicit THistoryData(const Ref<IHistoryData>& pData);

  void Add(const Ref<IHistoryData>& pData) override;
  std::string ToString() override;
  TDateTime GetDate() override { return fDate; }
  int64_t GetFreeSpace() override { return fFreeSpace; }
  std::string GetPatterns() override { return fPatterns; }
  int32_t GetTagIndex() override { return fTagIndex; }
  Ref<ISizeData> GetSizeData() override;

private:
  int32_t fTagIndex;
  Ref<ISizeData> fSize;
  int64_t fFreeSpace;
  std::string fPatterns;
  TDateTime fDate;
};

// Ascending dates; dates that differ by no more than the default floating-point tolerance are equal.
class THistoryComparer : public TInterfacedObject, public virtual IComparer<Ref<IHistoryData>> {
public:
  int Compare(const Ref<IHistoryData>& pLeft, const Ref<IHistoryData>& pRight) override;
  static int CompareDates(TDateTime pLeft, TDateTime pRight);
};

// An uncounted reference to the history document for the lists it owns, so that the document and
// its lists do not keep each other alive; empty once the document is being destroyed.
class THistoryDocumentLink : public TInterfacedObject {
public:
  explicit THistoryDocumentLink(IHistoryDocument* pDocument) noexcept : fDocument(pDocument) {}
  Ref<IHistoryDocument> Get();
  void Clear();

private:
  std::mutex fLock;
  IHistoryDocument* fDocument;
};

class THistoryDataList : public TConcurrentList<Ref<IHistoryData>>, public virtual IHistoryDataList {
public:
  // Points closer to a date than this count as taken at that date.
  static constexpr TDateTime SameDateTolerance = 1.0 / 43920.0;

  THistoryDataList(Ref<IHierarchicalRoot> pRoot, Ref<IHistoryDocument> pHistoryDocument);
  // A list of the document's own dictionary.
  THistoryDataList(Ref<IHierarchicalRoot> pRoot, Ref<THistoryDocumentLink> pDocumentLink);
  // Takes the other list's root and document and copies its points; the copy starts invalid.
  explicit THistoryDataList(const Ref<IHistoryDataList>& pHistoryDataList);

  void Assign(const Ref<IHistoryDataList>& pList) override;
  void Merge(const Ref<IHistoryDataList>& pList) override;
  void Invalidate() override { fInvalid.store(true); }
  // Clearing, reading and sorting run under the document's lock, and a list that another thread
  // loaded meanwhile is not loaded again.
  void EnsureLoaded() override;
  std::string ToString() override;
  bool ContainsDate(TDateTime pDate) override;
  Ref<IHistoryData> GetLast() override;
  bool IsInvalid() override { return fInvalid.load(); }

  const Ref<IHierarchicalRoot>& Root() const noexcept { return fRoot; }

private:
  void ReadFromDatabase(const std::string& pFileName, const Ref<IExpression>& pExpression);
  Ref<IHistoryDocument> Document();

  std::atomic<bool> fInvalid{true};
  Ref<IHistoryDocument> fHistoryDocument;
  Ref<THistoryDocumentLink> fDocumentLink;
  Ref<IHierarchicalRoot> fRoot;
};

// The root-information column of the objects that the scan filter excluded.
TMetaData ExcludedObjectsColumn();
// The root's count of excluded objects; 0 when it has none.
int64_t GetExcludedObjects(const Ref<IHierarchicalRoot>& pRoot);

} // namespace kiv
