// Text conditions: the formatted value of one column compared with a text by one of the twelve
// string operators, optionally as whole words, with the pruning of sub-trees for path
// conditions; the parent-folder-name condition and the broken-link condition.
#pragma once

#include "expressions/Kiv.Expressions.MetaData.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"

#include <memory>
#include <string>

namespace kiv {

class TRegEx;

struct TStringExpressionParameters {
  std::string Value;
  TStringOperator Operator = TStringOperator::Equals;
  TShellColumnId MetaData;
  bool NegateCondition = false;
  bool CaseSensitive = false;
  bool WholeWordOnly = false;

  static TStringExpressionParameters Create(std::string pValue, TStringOperator pOperator,
                                            const TShellColumnId& pMetaData, bool pNegateCondition, bool pWholeWordOnly,
                                            bool pCaseSensitive);
  // The column is the case-sensitive content column only when CaseSensitive is in pOptions.
  static TStringExpressionParameters CreateForFileContent(std::string pValue, TStringOperator pOperator,
                                                          TStringOperatorOptions pOptions, bool pNegateCondition);
};

class IStringExpression : public virtual IInterface {
public:
  virtual std::string GetValue() = 0;
  virtual TStringOperator GetOperator() = 0;
  virtual TStringOperatorOptions GetOptions() = 0;
  virtual bool GetWholeWordOnly() = 0;
  virtual bool GetCaseSensitive() = 0;
};

class TStringExpression : public TMetaDataExpression, public virtual IStringExpression {
public:
  // For reading from XML; ReadProperties completes it.
  TStringExpression() = default;
  explicit TStringExpression(const TStringExpressionParameters& pParameters);
  ~TStringExpression() override;

  // Recomputes the value as compared and whether unmatched folders are examined by their path.
  virtual void PrepareForMatching();
  // The wildcard or regular-expression pattern of the Matches operators, nil for the others.
  virtual Ref<IPattern> GetMatchPattern();
  // The raw test of one operator, without negation by the Negated flag and without pruning.
  virtual bool Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator);

  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override;
  // Value (case-sensitive) and operator besides the inherited settings.
  bool Equals(const Ref<IExpression>& pExpression) override;
  bool IsEmpty() override { return fValue.empty(); }
  // Inverts the operator; Negated stays.
  bool Negate() override;
  Ref<IExpression> Clone() override;
  bool ChecksFolderPaths() override;
  std::string ToLocalizedString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;
  std::string ToGoogleDriveQuery() override;
  // Prepares the condition again; a condition read back prunes by path as a new one does.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) override;

  std::string GetValue() override { return fValue; }
  TStringOperator GetOperator() override { return fOperator; }
  TStringOperatorOptions GetOptions() override;
  bool GetWholeWordOnly() override { return fWholeWordOnly; }
  bool GetCaseSensitive() override { return fCaseSensitive; }
  // The stored operator, or its counterpart when negated.
  TStringOperator EffectiveOperator() const;
  const std::string& ValueForMatching() const noexcept { return fValueForMatching; }
  TStringExpressionParameters Parameters() const;

  static void DeclareProperties(TRttiClassBuilder<TStringExpression>& c);

protected:
  // The formatted value of the column that the plain operators compare.
  std::string ColumnText(IMetaDataFormatter& pItem);
  bool ShouldNeverMatch(IMetaDataFormatter& pItem);
  bool MatchesWholeWord(IMetaDataFormatter& pItem, const std::string& pValue, TStringOperator pOperator);
  // The kept pattern, made by pCreate on first use; a thread that loses the race takes the winner's.
  template <class F>
  Ref<IPattern> KeptPattern(F pCreate) {
    if (IPattern* p = fPattern.Peek()) return Ref<IPattern>(p);
    return fPattern.Publish(pCreate());
  }
  // The item-form test of a pattern, without regard to the pattern type.
  static bool PatternMatchesItem(IPattern& pPattern, IMetaDataFormatter& pItem, const TShellColumnId& pColumn);

  std::string fValue;
  std::string fValueForMatching;
  TStringOperator fOperator = TStringOperator::Equals;
  bool fCheckSubFolderFullPaths = false;
  bool fWholeWordOnly = false;
  bool fCaseSensitive = false;
  TPublishedRef<IPattern> fPattern;

private:
  // The whole-word expression of the Matches operators, built when the condition is prepared.
  std::unique_ptr<TRegEx> fWholeWordRegEx;
};

class TParentFolderNameExpression : public TStringExpression {
public:
  TParentFolderNameExpression() = default;
  TParentFolderNameExpression(std::string pValue, TStringOperator pOperator, bool pAnyParent, bool pNegateCondition);

  // An exact or wildcard pattern on the parent folder's name for the operators without one.
  Ref<IPattern> GetMatchPattern() override;
  bool Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) override;
  Ref<IExpression> Clone() override;
  bool IsAnyParent() const;
};

class TInvalidShortcutExpression : public TNegatableExpression, public virtual IStaticExpression {
public:
  TInvalidShortcutExpression() = default;

  Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) override;
  int32_t GetCost() override { return 34; }
  Ref<IExpression> Clone() override;
  std::string ToString() override;
  std::string ToDisplayString() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;
  std::string ToGoogleDriveQuery() override { return {}; }

  // A shortcut or link whose target is missing; web addresses, remote targets and targets with
  // unexpanded variables are never called broken.
  static bool IsBrokenLink(IMetaDataFormatter& pItem);

private:
  TPublishedRef<IMatchResult> fMatchResult;
};

} // namespace kiv
