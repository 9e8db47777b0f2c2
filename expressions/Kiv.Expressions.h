// Filter expression trees: match results, the bases under every leaf condition, the AND and OR
// nodes with their evaluation order and text forms, the storage container, and the helpers that
// work on whole trees.
//
// A tree is built and changed on one thread, flattened and sorted, and then matched from many
// worker threads at once without locks. The only state made while matching (a leaf's Match
// result, a date condition's window, an AND's cached result) is made once and then only read.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

class IOptionsReaderWriter;

using TExpressions = std::vector<Ref<IExpression>>;

// One reference published at most once while readers may look at it concurrently; replaced or
// dropped only while nobody reads.
template <class T>
class TPublishedRef {
public:
  TPublishedRef() = default;
  TPublishedRef(const TPublishedRef&) = delete;
  TPublishedRef& operator=(const TPublishedRef&) = delete;
  ~TPublishedRef() { Reset(); }

  T* Peek() const noexcept { return fPtr.load(std::memory_order_acquire); }
  // Stores pValue unless a value is stored already; answers the stored value.
  Ref<T> Publish(Ref<T> pValue) {
    T* expected = nullptr;
    T* raw = pValue.Get();
    if (fPtr.compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) {
      pValue.Detach();
      return Ref<T>(raw);
    }
    return Ref<T>(expected);
  }
  void Reset() noexcept {
    if (T* p = fPtr.exchange(nullptr, std::memory_order_acq_rel)) p->_Release();
  }

private:
  std::atomic<T*> fPtr{nullptr};
};

// ---- Match results ----------------------------------------------------------------------------

class TMatchResult : public TInterfacedObject, public virtual IMatchResult {
public:
  TMatchResult(TMatchResultValue pValue, std::string pMessage) : fValue(pValue), fMessage(std::move(pMessage)) {}
  explicit TMatchResult(std::string pMessage) : TMatchResult(TMatchResultValue::Match, std::move(pMessage)) {}

  TMatchResultValue Value() override { return fValue; }
  std::string ToString() override { return fMessage; }

  // Shared by every expression, both saying "No match"; callers compare Value, not objects.
  static Ref<IMatchResult> NoMatch();
  static Ref<IMatchResult> NeverMatch();

protected:
  TMatchResultValue fValue;
  std::string fMessage;
};

// The reasons of the sub-results: up to five joined by "{0} AND {1}", then "{0} and {1} more".
class TAndMatchResult : public TMatchResult {
public:
  explicit TAndMatchResult(TMatchResults pSubResults);
  std::string ToString() override;
  const TMatchResults& SubMatchResults() const noexcept { return fSubMatchResults; }

private:
  TMatchResults fSubMatchResults;
  std::once_flag fMessageBuilt;
};

// For items found inside a folder that itself matched.
class TChildMatchReason : public TMatchResult {
public:
  explicit TChildMatchReason(const std::string& pParentMessage);
};

// ---- Bases of all expressions -----------------------------------------------------------------

class TBaseExpression : public TInterfacedPersistentRefCount,
                        public virtual IClassType,
                        public virtual IKIVSerializable,
                        public virtual IExpression {
public:
  TBaseExpression() = default;

  // The class name; AND, OR and the leaves say more.
  std::string ToString() override;
  void SetActive(bool pValue) override;
  bool GetActive() override { return fActive; }
  bool IsEmpty() override { return false; }
  Ref<IExpression> AndWith(const Ref<IExpression>& pExpression) override;
  Ref<IExpression> OrWith(const Ref<IExpression>& pExpression) override;
  std::string ToXMLString() override;
  std::string ToGoogleDriveQuery() override { return {}; }
  int32_t GetCost() override { return 10; }
  // Same class and the same Active flag.
  bool Equals(const Ref<IExpression>& pExpression) override;

  std::string ClassType() override;
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pSection) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) override;

  // Neither is nil and both are of the same class.
  static bool HaveSameType(IExpression* pExpression1, IExpression* pExpression2);
  static void DeclareProperties(TRttiClassBuilder<TBaseExpression>& c);

protected:
  // False and 0 for items that are no scanned items.
  static bool IsFolder(IMetaDataFormatter& pItem);
  static uint32_t GetAttributes(IMetaDataFormatter& pItem);
  static bool IsOffline(IMetaDataFormatter& pItem);

  bool fActive = true;
};

class TNegatableExpression : public TBaseExpression,
                             public virtual ICloneable<Ref<IExpression>>,
                             public virtual INegatable {
public:
  explicit TNegatableExpression(bool pNegateCondition = false) : fNegateCondition(pNegateCondition) {}

  // Inverts the flag and answers the new value; leaves with an operator invert that instead.
  bool Negate() override;
  bool GetNegated() override { return fNegateCondition; }
  bool Equals(const Ref<IExpression>& pExpression) override;

  static void DeclareProperties(TRttiClassBuilder<TNegatableExpression>& c);

protected:
  // The copy keeps the original's Active flag.
  template <class T>
  Ref<IExpression> WithActiveOf(Ref<T> pCopy) {
    pCopy->SetActive(fActive);
    return Ref<IExpression>(pCopy.Get());
  }

  bool fNegateCondition = false;
};

// The stored layout of a column id: a record "Column" with "fmtid" and "pid".
struct TStoredPropertyKey {
  TGUID fmtid;
  uint32_t pid = 0;
  static void DeclareFields(TRttiRecordBuilder<TStoredPropertyKey>& r) {
    r.Field("fmtid", &TStoredPropertyKey::fmtid).Field("pid", &TStoredPropertyKey::pid);
  }
};
struct TStoredColumnId {
  TStoredPropertyKey Column;
  static void DeclareFields(TRttiRecordBuilder<TStoredColumnId>& r) { r.Field("Column", &TStoredColumnId::Column); }
  static TStoredColumnId From(const TShellColumnId& pId) { return {{pId.FormatId, pId.PropertyId}}; }
  TShellColumnId ToColumnId() const { return TShellColumnId{Column.fmtid, Column.pid}; }
};

// A condition on one metadata value of the item.
class TMetaDataExpression : public TNegatableExpression,
                            public virtual IExpressionMetaInformation,
                            public virtual IMetaDataExpression {
public:
  TMetaDataExpression() = default;
  TMetaDataExpression(const TShellColumnId& pMetaData, bool pNegateCondition)
      : TNegatableExpression(pNegateCondition), fMetaData(pMetaData) {}

  std::string ToString() override { return ToLocalizedString(); }
  // The leaf's text for users; also the reason text of its match result.
  virtual std::string ToLocalizedString() = 0;
  bool ChecksFolderPaths() override { return false; }
  bool NeedsExtendedFileInfo() override;
  bool MatchesFilesOnly() override { return false; }
  bool DependsOnFolderContent() override;
  // The pattern-target cost of the column.
  int32_t GetCost() override;
  bool Equals(const Ref<IExpression>& pExpression) override;
  TShellColumnId GetMetaData() override { return fMetaData; }

  static void DeclareProperties(TRttiClassBuilder<TMetaDataExpression>& c);

protected:
  // The one Match result of this condition, made on first use.
  Ref<IMatchResult> GetMatchResult();

  TShellColumnId fMetaData;

private:
  TPublishedRef<IMatchResult> fMatchResult;
};

// Cheaper expressions first.
class TExpressionComparer : public TInterfacedObject, public virtual IComparer<Ref<IExpression>> {
public:
  int Compare(const Ref<IExpression>& pLeft, const Ref<IExpression>& pRight) override;
};

// ---- Combined expressions ---------------------------------------------------------------------

class TMultiExpression : public TBaseExpression,
                         public virtual ICancellationToken,
                         public virtual IEnumerable<Ref<IExpression>>,
                         public virtual IMultiExpression {
public:
  TMultiExpression() = default;

  void Flatten(bool pSort) override;
  // Raises EInvalidArgumentValue for nil.
  void Add(const Ref<IExpression>& pExpression) override;
  // Every entry that is this object.
  void Remove(const Ref<IExpression>& pExpression) override;
  void Clear() override;
  int32_t GetCount() override { return static_cast<int32_t>(fSubExpressions.size()); }
  int32_t GetActiveCount() override { return static_cast<int32_t>(fActiveSubExpressions.size()); }

  // A change passes to every sub-expression; setting the current value again changes nothing.
  void SetActive(bool pValue) override;
  // True when every sub-expression is empty, so also without any.
  bool IsEmpty() override;
  // The base equality and equal sub-expressions in the same order.
  bool Equals(const Ref<IExpression>& pExpression) override;

  // A snapshot of the sub-expressions, active or not.
  Ref<IEnumerator<Ref<IExpression>>> GetEnumerator() override;
  const TExpressions& SubExpressions() const noexcept { return fSubExpressions; }
  const TExpressions& ActiveSubExpressions() const noexcept { return fActiveSubExpressions; }
  void UpdateActiveSubExpressions();

  // Forwarded to every sub-expression that carries a token.
  bool IsCancellationRequested() override;
  void Cancel() override;

  // The class name and one "Item" per sub-expression; the own Active flag is not stored.
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pSection) override;
  // Replaces the sub-expressions by the readable "Item" elements; false when none was read.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) override;

protected:
  template <class T>
  static Ref<IMultiExpression> CombineAs(std::initializer_list<Ref<IExpression>> pExpressions) {
    Ref<T> result = Make<T>();
    for (const auto& e : pExpressions)
      if (e) result->Add(e);
    return Ref<IMultiExpression>(result.Get());
  }
  template <class T>
  Ref<IExpression> CloneAs() {
    Ref<T> result = Make<T>();
    result->SetActive(fActive);
    for (const auto& e : fSubExpressions) result->Add(CloneOf(e));
    return Ref<IExpression>(result.Get());
  }
  static Ref<IExpression> CloneOf(const Ref<IExpression>& pExpression);
  // The texts of the active sub-expressions.
  template <class F>
  std::vector<std::string> ActiveTexts(F pForm, bool pSkipEmpty) {
    std::vector<std::string> texts;
    for (const auto& e : fActiveSubExpressions) {
      std::string text = pForm(*e);
      if (!pSkipEmpty || !text.empty()) texts.push_back(std::move(text));
    }
    return texts;
  }
  std::string JoinDisplayStrings(const std::string& pOperatorWord);
  std::string JoinSearchQueries(const std::string& pOperatorWord);
  std::string JoinGoogleDriveQueries(const std::string& pOperatorWord);
  std::string JoinJSONFilters(const std::string& pKey);
  std::string JoinToStrings(const std::string& pResourceWord);

  TExpressions fSubExpressions;
  TExpressions fActiveSubExpressions;
};

class TExpressionAnd : public TMultiExpression,
                       public virtual ICloneable<Ref<IExpression>>,
                       public virtual IExpressionMetaInformation {
public:
  TExpressionAnd() = default;

  static Ref<IMultiExpression> Combine(std::initializer_list<Ref<IExpression>> pExpressions) {
    return CombineAs<TExpressionAnd>(pExpressions);
  }

  // Appends to this AND and answers it.
  Ref<IExpression> AndWith(const Ref<IExpression>& pExpression) override;
  void Add(const Ref<IExpression>& pExpression) override;
  void Remove(const Ref<IExpression>& pExpression) override;
  void Clear() override;
  void Flatten(bool pSort) override;
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override;
  std::string ToString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToGoogleDriveQuery() override;
  std::string ToJSONFilter() override;
  Ref<IExpression> Clone() override { return CloneAs<TExpressionAnd>(); }

  virtual Ref<IMatchResult> CreateMatchResult(const TMatchResults& pSubResults);
  bool ChecksFolderPaths() override;
  bool MatchesFilesOnly() override;
  bool DependsOnFolderContent() override;
  bool NeedsExtendedFileInfo() override;
  // No node of the tree below and including this AND is an OR.
  bool CheckIfCacheAllowed();
  static bool HoldsOr(const Ref<IExpression>& pExpression);

private:
  // The result shared by the items that matched through the same sub-results.
  struct TCachedResult : public TInterfacedObject {
    TCachedResult(Ref<IMatchResult> pResult, TMatchResults pSubResults)
        : Result(std::move(pResult)), SubResults(std::move(pSubResults)) {}
    Ref<IMatchResult> Result;
    TMatchResults SubResults;
  };
  void ListChanged();

  TPublishedRef<TCachedResult> fCachedMatchResult;
  bool fAllowCache = true;
};

class TExpressionOr : public TMultiExpression,
                      public virtual ICloneable<Ref<IExpression>>,
                      public virtual IExpressionMetaInformation {
public:
  TExpressionOr() = default;

  static Ref<IMultiExpression> Combine(std::initializer_list<Ref<IExpression>> pExpressions) {
    return CombineAs<TExpressionOr>(pExpressions);
  }

  // Appends to this OR and answers it.
  Ref<IExpression> OrWith(const Ref<IExpression>& pExpression) override;
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override;
  std::string ToString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToGoogleDriveQuery() override;
  std::string ToJSONFilter() override;
  Ref<IExpression> Clone() override { return CloneAs<TExpressionOr>(); }

  bool ChecksFolderPaths() override;
  bool MatchesFilesOnly() override;
  bool DependsOnFolderContent() override;
  bool NeedsExtendedFileInfo() override;
};

// Carries stored sub-expressions only; it is never matched.
class TContainerExpression : public TMultiExpression {
public:
  TContainerExpression() = default;

  // An empty container when the text cannot be read or holds no container.
  static Ref<TContainerExpression> CreateFromXML(const std::string& pXML);
  // For text from outside (the clipboard, a file): nil with the reason in pError when the text is
  // no well-formed container document, names a class that is no registered expression, or holds
  // an entry that cannot be read. Nothing but registered expressions is ever created.
  static Ref<TContainerExpression> ReadFromXML(const std::string& pXML, std::string& pError);

  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToGoogleDriveQuery() override;
  std::string ToJSONFilter() override;
};

// ---- Whole trees ------------------------------------------------------------------------------

using TExpressionVisitor = std::function<void(const Ref<IExpression>&)>;

class TExpressionHelper {
public:
  TExpressionHelper() = delete;

  // pVisitor sees a node before its children, children in list order, active or not.
  static void Traverse(const Ref<IExpression>& pExpression, const TExpressionVisitor& pVisitor);
  // AND and OR swapped, every leaf a negated clone; the tree given stays as it is.
  static Ref<IExpression> CreateNegated(const Ref<IExpression>& pExpression);
  // Date conditions become OR(folders only, date condition), so that folders pass them.
  static void ExemptFoldersFromDateConditions(const Ref<IExpression>& pExpression);
  static bool IsFileContentSearchActive(const Ref<IExpression>& pExpression);
  static bool IsActiveAndNotEmpty(const Ref<IExpression>& pExpression);
  // The columns that active nodes test, each once.
  static TMetaDataArray GetUsedMetaData(const Ref<IExpression>& pExpression);
  // The active, non-empty nodes that are not combined expressions.
  static int32_t CountExpressions(const Ref<IExpression>& pExpression);
};

} // namespace kiv
