/*
 * Holds scan results as dated points and turns them into a series per root. A list starts invalid
 * and is filled by EnsureLoaded: an ordinary root reads its points from the history database under
 * the document's write lock, while a virtual root merges the lists of its members, found through
 * the document's dictionary. Loading clears the invalid flag and Invalidate sets it again. Merging
 * and finding the last point both rely on the points standing in ascending date order, which is
 * why loads and merges end with a sort.
 */
#include "history/Vastmere.History.h"

#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Files.h"
#include "history/Vastmere.DB.SQLiteDatabase.h"
#include "history/Vastmere.History.Options.h"

#include <algorithm>
#include <cmath>

namespace kiv {

EHistoryException::EHistoryException(std::string_view pMessage, std::string_view pFileName)
    : EOSError(std::string(pMessage) + " In file: " + std::string(pFileName)) {}

TMetaData ExcludedObjectsColumn() { return TMetaData{TKivColumns::RootFormatId(), 102}; }

int64_t GetExcludedObjects(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return 0;
  int64_t value = pRoot->GetPlainValue(ExcludedObjectsColumn());
  // The None marker is turned into 0 so that callers can compare the count with 0 directly.
  return value == TPlainValue::None ? 0 : value;
}

// ---- THistoryData --------------------------------------------------------------------------

THistoryData::THistoryData(int32_t pTagIndex, TDateTime pDate, int64_t pFreeSpace, std::string pPatterns,
                           const Ref<IMetaDataFormatter>& pSizeData)
    : fTagIndex(pTagIndex),
      fSize(Make<TSizeData>(pSizeData, TMetaDataArray{TKivColumns::CompressionState()})),
      fFreeSpace(pFreeSpace),
      fPatterns(std::move(pPatterns)),
      fDate(pDate) {}

// The sizes go into a new TSizeData, so a later Add to the copy leaves the source point unchanged.
THistoryData::THistoryData(const Ref<IHistoryData>& pData)
    : fTagIndex(pData->GetTagIndex()),
      fSize(Make<TSizeData>(pData->GetSizeData())),
      fFreeSpace(pData->GetFreeSpace()),
      fPatterns(pData->GetPatterns()),
      fDate(pData->GetDate()) {}

void THistoryData::Add(const Ref<IHistoryData>& pData) {
  if (!pData) return;
  GetSizeData()->AddSizeData(pData->GetSizeData());
  TDateTime other = pData->GetDate();
  // A date of 0 means not set yet. The later date wins: adding points dated 5 and then 3 to an
  // undated one leaves 5. Free space, patterns and tag index keep their values.
  if (fDate == 0 || fDate < other) fDate = other;
}

std::string THistoryData::ToString() {
  Ref<ISizeData> size = GetSizeData();
  return Format("Date: %s, Size: %s, Files: %s",
                {TDateUtils::DateTimeToString(fDate, true, true), TSizeFormat::Plain().Format(size->GetSize()),
                 Format("%.0n", {static_cast<double>(size->GetFiles())})});
}

Ref<ISizeData> THistoryData::GetSizeData() {
  if (!fSize) fSize = Make<TSizeData>(int64_t(0));
  return fSize;
}

// ---- THistoryComparer ----------------------------------------------------------------------

int THistoryComparer::CompareDates(TDateTime pLeft, TDateTime pRight) {
  constexpr double resolution = 1e-12;
  // The tolerance grows with the smaller magnitude: for values near 45000 it is about 4.5e-8. The
  // floor of 1e-12 keeps it above zero when one date is 0.
  double epsilon = std::max(std::min(std::fabs(pLeft), std::fabs(pRight)) * resolution, resolution);
  if (std::fabs(pLeft - pRight) <= epsilon) return 0;
  return pLeft < pRight ? -1 : 1;
}

int THistoryComparer::Compare(const Ref<IHistoryData>& pLeft, const Ref<IHistoryData>& pRight) {
  return CompareDates(pLeft->GetDate(), pRight->GetDate());
}

// ---- THistoryDataList ----------------------------------------------------------------------

Ref<IHistoryDocument> THistoryDocumentLink::Get() {
  std::lock_guard<std::mutex> lock(fLock);
  // Once destruction has begun no new counted reference may be handed out, so callers must expect
  // null here.
  if (!fDocument || IsObjectBeingDestroyed(static_cast<IInterface*>(fDocument))) return nullptr;
  return Ref<IHistoryDocument>(fDocument);
}

void THistoryDocumentLink::Clear() {
  // The same lock as in Get, so a concurrent Get either already holds its counted reference or
  // finds null.
  std::lock_guard<std::mutex> lock(fLock);
  fDocument = nullptr;
}

THistoryDataList::THistoryDataList(Ref<IHierarchicalRoot> pRoot, Ref<IHistoryDocument> pHistoryDocument)
    : TConcurrentList<Ref<IHistoryData>>(Key(), Ref<IComparer<Ref<IHistoryData>>>(Make<THistoryComparer>()), 0),
      fHistoryDocument(std::move(pHistoryDocument)),
      fRoot(std::move(pRoot)) {}

THistoryDataList::THistoryDataList(Ref<IHierarchicalRoot> pRoot, Ref<THistoryDocumentLink> pDocumentLink)
    : TConcurrentList<Ref<IHistoryData>>(Key(), Ref<IComparer<Ref<IHistoryData>>>(Make<THistoryComparer>()), 0),
      fDocumentLink(std::move(pDocumentLink)),
      fRoot(std::move(pRoot)) {}

Ref<IHistoryDocument> THistoryDataList::Document() {
  if (fDocumentLink) return fDocumentLink->Get();
  return fHistoryDocument;
}

THistoryDataList::THistoryDataList(const Ref<IHistoryDataList>& pHistoryDataList)
    : TConcurrentList<Ref<IHistoryData>>(Key(), Ref<IComparer<Ref<IHistoryData>>>(Make<THistoryComparer>()), 0) {
  // For any other implementation of the interface the root and document stay empty, and
  // EnsureLoaded then does nothing on the copy.
  if (auto* other = dynamic_cast<THistoryDataList*>(pHistoryDataList.Get())) {
    fRoot = other->fRoot;
    fHistoryDocument = other->fHistoryDocument;
    fDocumentLink = other->fDocumentLink;
  }
  Assign(pHistoryDataList);
}

void THistoryDataList::Assign(const Ref<IHistoryDataList>& pList) {
  // Cleared before pList is read, so pList must be a different list. A null leaves this one empty.
  Clear();
  if (!pList) return;
  for (const Ref<IHistoryData>& point : pList->ToArray()) Add(Ref<IHistoryData>(Make<THistoryData>(point)));
}

// Sums two series over time, each holding its last known value between its points. Both must be in
// ascending order. With a at dates 1 and 3 and b at 2 and 4, the pairs are (1,2), (3,2) and (3,4),
// giving points dated 2, 3 and 4.
void THistoryDataList::Merge(const Ref<IHistoryDataList>& pList) {
  if (!pList) return;
  std::vector<Ref<IHistoryData>> b = pList->ToArray();
  // With nothing to pair, the other series is copied whole; this is how the first member enters a
  // virtual root's list.
  if (GetCount() == 0) {
    Assign(pList);
    return;
  }
  if (b.empty()) return;
  std::vector<Ref<IHistoryData>> a = ToArray();
  Clear();

  auto earlier = [](const Ref<IHistoryData>& x, const Ref<IHistoryData>& y) {
    return THistoryComparer::CompareDates(x->GetDate(), y->GetDate()) < 0;
  };
  // The last index of the points after the first that all lie before the other series' start.
  auto lead = [&](const std::vector<Ref<IHistoryData>>& x, const std::vector<Ref<IHistoryData>>& y) {
    size_t k = 0;
    for (size_t i = 1; i < x.size() && earlier(x[i], y[0]); ++i) k = i;
    return k;
  };
  size_t ia = 0, ib = 0;
  // Skips to where both series have a value. With a at 1, 2, 3 and b from 5, ia becomes 2, so the
  // first sum pairs date 3 with date 5 and the earlier points are dropped. Both arrays are known
  // to be non-empty here.
  if (earlier(a[0], b[0])) ia = lead(a, b);
  else ib = lead(b, a);

  while (ia < a.size() && ib < b.size()) {
    // An undated point with zero sizes; the two Adds below give it the summed sizes and the later
    // of the two dates.
    auto point = Make<THistoryData>(-1, 0.0, 0, std::string(), nullptr);
    point->Add(a[ia]);
    point->Add(b[ib]);
    Add(Ref<IHistoryData>(point));
    // The side with the earlier date advances. Once it stands on its last point it stays there and
    // the other side advances instead, so the loop ends only when both series are used up.
    if (earlier(a[ia], b[ib])) {
      if (ia == a.size() - 1) ++ib;
      else ++ia;
    } else {
      if (ib == b.size() - 1) ++ia;
      else ++ib;
    }
  }
  Sort(nullptr);
}

void THistoryDataList::EnsureLoaded() {
  if (!fInvalid.load() || !fRoot) return;
  TRootStates state = fRoot->GetState();
  if (state.Contains(TRootState::rsDisposed)) return;

  Ref<IRootEnumerable> members;
  if (state.Contains(TRootState::rsVirtualRoot) && Supports<IRootEnumerable>(fRoot, &members)) {
    Clear();
    Ref<IHistoryDocument> document = Document();
    Ref<IRootHistoryDictionary> dictionary = document ? document->GetRootHistoryDictionary() : nullptr;
    if (dictionary)
      for (const Ref<IHierarchicalRoot>& member : members) {
        Ref<IHistoryDataList> list;
        if (dictionary->TryGetValue(member, list) && list) Merge(list);
      }
    // Set even when there was no document or dictionary; no further load is tried until Invalidate
    // is called.
    fInvalid.store(false);
    return;
  }

  Ref<IExpression> expression;
  // The expression is passed to the reader only when the root counts excluded objects; otherwise
  // it stays null.
  if (GetExcludedObjects(fRoot) != 0) expression = Query<IExpression>(fRoot);
  std::string fileName = GetScanHistoryOptions()->GetScanHistoryDatabase();
  Ref<IHistoryDocument> document = Document();
  // The list stays invalid, so a later call tries again.
  if (!document) return;
  document->BeginWrite();
  try {
    // Another thread may have loaded the list while this one waited for the lock.
    if (fInvalid.load()) {
      if (TFile::Exists(fileName)) ReadFromDatabase(fileName, expression);
      // Set last, so that the unlocked test at the top does not take a half-read list for loaded,
      // and a read that throws is repeated on the next call. A missing database file also counts
      // as loaded.
      fInvalid.store(false);
    }
  } catch (...) {
    // Without this the document would stay locked for writing after a failed read.
    document->EndWrite();
    throw;
  }
  document->EndWrite();
}

void THistoryDataList::ReadFromDatabase(const std::string& pFileName, const Ref<IExpression>& pExpression) {
  // Returns before the Clear, so an unsuitable table leaves the present points in place.
  if (!THistoryDatabaseReaderWriter::CheckTableStructure(pFileName)) return;
  Clear();
  try {
    THistoryDatabaseReaderWriter::ReadRootHistoryData(pFileName, fRoot, pExpression, Ref<IHistoryDataList>(this));
  } catch (const EDatabaseError& e) {
    // Points read before the failure are kept, and still have to be in date order.
    Sort(nullptr);
    EHistoryException error(e.Message(), pFileName);
    // Must be called inside the handler, where current_exception still refers to the database
    // error.
    error.SetInnerException(std::current_exception());
    throw error;
  }
  Sort(nullptr);
}

std::string THistoryDataList::ToString() {
  std::string result;
  for (const Ref<IHistoryData>& point : ToArray()) {
    if (!result.empty()) result += "; ";
    result += point->ToString();
  }
  return result;
}

bool THistoryDataList::ContainsDate(TDateTime pDate) {
  EnsureLoaded();
  for (const Ref<IHistoryData>& point : ToArray())
    if (std::fabs(point->GetDate() - pDate) < SameDateTolerance) return true;
  return false;
}

Ref<IHistoryData> THistoryDataList::GetLast() {
  // Loads only when the list is empty; an invalidated list that still has points answers from
  // those.
  if (GetCount() == 0) EnsureLoaded();
  std::vector<Ref<IHistoryData>> points = ToArray();
  return points.empty() ? nullptr : points.back();
}

} // namespace kiv
