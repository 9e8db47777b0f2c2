// Leaf conditions on one metadata value of an item: numbers (with the size and folder-level
// variants that prune whole folders), date spans, and file attributes with the two fixed
// attribute conditions "files and folders" and "skip offline files".
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// The stored layout of a time span; its bounds are computed again after reading.
struct TStoredTimespan {
  bool fRelative = false;
  TDateTime fDateFrom = 0;
  TDateTime fDateTo = 0;
  TDateValue fIntervalUnit = TDateValue::dvDays;
  int32_t fOffsetFromToday = 0;
  int32_t fIntervalLength = 0;
  bool fUseExactInterval = true;

  static void DeclareFields(TRttiRecordBuilder<TStoredTimespan>& r) {
    r.Field("fRelative", &TStoredTimespan::fRelative)
        .Field("fDateFrom", &TStoredTimespan::fDateFrom)
        .Field("fDateTo", &TStoredTimespan::fDateTo)
        .Field("fIntervalUnit", &TStoredTimespan::fIntervalUnit)
        .Field("fOffsetFromToday", &TStoredTimespan::fOffsetFromToday)
        .Field("fIntervalLength", &TStoredTimespan::fIntervalLength)
        .Field("fUseExactInterval", &TStoredTimespan::fUseExactInterval);
  }
  static TStoredTimespan From(const TTimespan& t) {
    return {t.fRelative,       t.fDateFrom,       t.fDateTo,          t.fIntervalUnit,
            t.fOffsetFromToday, t.fIntervalLength, t.fUseExactInterval};
  }
  TTimespan ToTimespan() const {
    TTimespan t;
    t.fRelative = fRelative;
    t.fDateFrom = fDateFrom;
    t.fDateTo = fDateTo;
    t.fIntervalUnit = fIntervalUnit;
    t.fOffsetFromToday = fOffsetFromToday;
    t.fIntervalLength = fIntervalLength;
    t.fUseExactInterval = fUseExactInterval;
    return t;
  }
};

class INumberExpression : public virtual IInterface {
public:
  virtual int64_t GetValue() = 0;
  virtual TOperator GetOperator() = 0;
};

class ITimespanExpression : public virtual IInterface {
public:
  virtual TTimespan GetValue() = 0;
  virtual bool GetNegated() = 0;
};

class IValueListExpression : public virtual IInterface {
public:
  virtual bool GetNegated() = 0;
  // The long names of the attributes, joined by ", ".
  virtual std::string GetValueList() = 0;
  // Attribute letters; EConvertError for an unknown or repeated letter.
  virtual void SetValueFromString(const std::string& pLetters) = 0;
};

// The index server's filter texts.
namespace ExpressionJSON {
// The content of a JSON string: quotes, backslashes and control characters escaped.
std::string Escaped(std::string_view pText);
// { "property": ..., "operator": ..., "value": ... } of texts already escaped.
std::string Condition(const std::string& pProperty, const std::string& pOperator, const std::string& pValue);
} // namespace ExpressionJSON

// A fixed condition without an editable value.
class IStaticExpression : public virtual IInterface {};

class TNumericExpression : public TMetaDataExpression, public virtual INumberExpression {
public:
  TNumericExpression() = default;
  TNumericExpression(const TShellColumnId& pMetaData, TOperator pOperator, int64_t pValue, bool pNegateCondition)
      : TMetaDataExpression(pMetaData, pNegateCondition), fSize(pValue), fOperator(pOperator) {}

  // An item without the value does not match.
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override { return 8; }
  bool Equals(const Ref<IExpression>& pExpression) override;
  // Inverts the operator; Negated stays.
  bool Negate() override;
  Ref<IExpression> Clone() override;
  std::string ToLocalizedString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;

  int64_t GetValue() override { return fSize; }
  TOperator GetOperator() override { return fOperator; }
  // The stored operator, or its inverse when negated.
  TOperator EffectiveOperator() const;

  static void DeclareProperties(TRttiClassBuilder<TNumericExpression>& c);

protected:
  // The comparison without pruning; false also when the item lacks the value.
  bool Compare(IMetaDataFormatter& pItem, bool& pHasValue);
  // A folder that fails under one of the two operators holds nothing that could match.
  Ref<IMatchResult> MatchOrPrune(IMetaDataFormatter& pItem, TOperator pPruning1, TOperator pPruning2);
  std::string FormatCondition(const std::string& pColumnName);

  int64_t fSize = 0;
  TOperator fOperator = TOperator::Smaller;
};

// A folder too small for a greater-than test holds nothing large enough: NeverMatch.
class TSizeExpression : public TNumericExpression {
public:
  using TNumericExpression::TNumericExpression;
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  Ref<IExpression> Clone() override;
};

// Nothing below a folder that is too deep for a less-than test is shallower: NeverMatch.
class TRecursionLevelExpression : public TNumericExpression {
public:
  using TNumericExpression::TNumericExpression;
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override { return 4; }
  Ref<IExpression> Clone() override;
};

class TTimespanExpression : public TMetaDataExpression, public virtual ITimespanExpression {
public:
  TTimespanExpression() = default;
  TTimespanExpression(const TTimespan& pTimespan, const TShellColumnId& pMetaData, bool pNegateCondition)
      : TMetaDataExpression(pMetaData, pNegateCondition), fTimespan(pTimespan) {}

  // An item without that date never matches, negated or not.
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override { return 14; }
  bool Equals(const Ref<IExpression>& pExpression) override;
  Ref<IExpression> Clone() override;
  std::string ToLocalizedString() override;
  // EInvalidArgumentValue when negated on a column other than the three dates.
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;
  std::string ToGoogleDriveQuery() override;

  // The span with its bounds as this condition fixed them on first use.
  TTimespan GetValue() override;
  void SetValue(const TTimespan& pTimespan);
  bool GetNegated() override { return fNegateCondition; }

  static void DeclareProperties(TRttiClassBuilder<TTimespanExpression>& c);

private:
  void EnsureBounds();
  std::string BoundsQuery(bool pUseUTCSerial);

  TTimespan fTimespan;
  // Relative spans fix their window at first use; several worker threads may get there at once.
  std::atomic<bool> fBoundsReady{false};
  std::mutex fBoundsLock;
  TKivFileTime fStart;
  TKivFileTime fEnd;
};

class TAttributeExpression : public TMetaDataExpression, public virtual IValueListExpression {
public:
  TAttributeExpression();
  TAttributeExpression(TAttributes pAttributes, bool pNegateCondition);

  // Every attribute of the set is on the item; negated, none of them is.
  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  bool IsEmpty() override { return fAttributes.Value == 0; }
  bool Equals(const Ref<IExpression>& pExpression) override;
  Ref<IExpression> Clone() override;
  bool NeedsExtendedFileInfo() override;
  std::string ToLocalizedString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;
  std::string ToGoogleDriveQuery() override;

  bool GetNegated() override { return fNegateCondition; }
  std::string GetValueList() override;
  void SetValueFromString(const std::string& pLetters) override;
  TAttributes GetAttributeSet() const noexcept { return fAttributes; }

  static void DeclareProperties(TRttiClassBuilder<TAttributeExpression>& c);

protected:
  std::string AttributeText(bool pLocalized);

  TAttributes fAttributes;
};

class TFilesAndFoldersExpression : public TAttributeExpression {
public:
  TFilesAndFoldersExpression() : TFilesAndFoldersExpression(TFilesFolders::ffFilesOnly) {}
  explicit TFilesAndFoldersExpression(TFilesFolders pFilesAndFolders);

  bool IsEmpty() override { return GetFilesAndFolders() == TFilesFolders::ffFilesAndFolders; }
  int32_t GetCost() override { return 6; }
  Ref<IExpression> Clone() override;
  std::string ToLocalizedString() override;
  bool MatchesFilesOnly() override { return GetFilesAndFolders() == TFilesFolders::ffFilesOnly; }
  bool DependsOnFolderContent() override { return false; }

  // Follows the attribute set and the Negated flag, also after negating and reading.
  TFilesFolders GetFilesAndFolders() const noexcept;
};

class TSkipOfflineFilesExpression : public TAttributeExpression, public virtual IStaticExpression {
public:
  TSkipOfflineFilesExpression();

  // Raises EInvalidOperation: the condition is negated by default.
  bool Negate() override;
  Ref<IExpression> Clone() override;
  std::string ToLocalizedString() override;
};

} // namespace kiv
