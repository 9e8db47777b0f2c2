// The filter contract: an expression decides for one item whether it matches, why, and whether
// nothing below a folder can match any more; it renders itself for users, as a stable key and as
// remote queries. The comparison operators of the leaves are declared here as well.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.RTTIUtils.h"
#include "lib/core/Kiv.Sets.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/core/Kiv.Variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

enum class TMatchResultValue : uint8_t { NoMatch, Match, NeverMatch };

enum class TOperator : uint8_t { Smaller, SmallerOrEqual, Equal, Larger, LargerOrEqual, NotEqual };

// The negative operators are the positive ones plus 6.
enum class TStringOperator : uint8_t {
  Equals,
  StartsWith,
  Contains,
  EndsWith,
  Matches,
  MatchesRegEx,
  NotEquals,
  NotStartsWith,
  NotContains,
  NotEndsWith,
  NotMatches,
  NotMatchesRegEx
};

enum class TStringOperatorOption : uint8_t { CaseSensitive, WholeWord };
using TStringOperatorOptions = TSet<TStringOperatorOption>;

enum class TBinaryOperator : uint8_t { IsYes, IsNot };
enum class TAttributesOperator : uint8_t { IsSet, IsNotSet };
enum class TAccessOperator : uint8_t { Allowed, Denied, EffectivelyDenied, AllowedOrDenied };

class IMatchReason : public virtual IInterface {
public:
  virtual std::string ToString() = 0;
};

class IMatchResult : public virtual IMatchReason {
public:
  virtual TMatchResultValue Value() = 0;
};

using TMatchResults = std::vector<Ref<IMatchResult>>;

// What the pattern lists hand out as their filter form; every expression is one.
class IFilterExpression : public virtual IInterface {};

class IExpression : public virtual IFilterExpression, public virtual IHasStringRepresentation {
public:
  // ToString: the user's text; ToDisplayString: English literals, operands of AND and OR sorted,
  // so it serves as a stored key of a filter.
  virtual void SetActive(bool pValue) = 0;
  virtual bool GetActive() = 0;
  // Nothing to test; AND and OR skip empty expressions.
  virtual bool IsEmpty() = 0;
  // Runs on many worker threads at once against one tree.
  virtual Ref<IMatchResult> Matches(IMetaDataFormatter& pHierarchicalBase) = 0;
  virtual Ref<IExpression> AndWith(const Ref<IExpression>& pExpression) = 0;
  virtual Ref<IExpression> OrWith(const Ref<IExpression>& pExpression) = 0;
  virtual std::string ToXMLString() = 0;
  // SharePoint keyword query language.
  virtual std::string ToSearchQuery() = 0;
  // Empty when the expression cannot be expressed there.
  virtual std::string ToGoogleDriveQuery() = 0;
  // The index server's filter.
  virtual std::string ToJSONFilter() = 0;
  // Cheaper conditions are evaluated first.
  virtual int32_t GetCost() = 0;
  virtual bool Equals(const Ref<IExpression>& pExpression) = 0;
};

class IMultiExpression : public virtual IExpression {
public:
  virtual void Add(const Ref<IExpression>& pExpression) = 0;
  virtual void Remove(const Ref<IExpression>& pExpression) = 0;
  virtual void Clear() = 0;
  virtual int32_t GetCount() = 0;
  virtual int32_t GetActiveCount() = 0;
  virtual void Flatten(bool pSort) = 0;
};

// What an expression needs of the scan engine and the search.
class IExpressionMetaInformation : public virtual IInterface {
public:
  virtual bool MatchesFilesOnly() = 0;
  virtual bool DependsOnFolderContent() = 0;
  virtual bool NeedsExtendedFileInfo() = 0;
  // The expression can rule out whole folders: they are dropped only on NeverMatch.
  virtual bool ChecksFolderPaths() = 0;
};

class IMetaDataExpression : public virtual IInterface {
public:
  virtual TShellColumnId GetMetaData() = 0;
};

class INegatable : public virtual IInterface {
public:
  virtual bool Negate() = 0;
  virtual bool GetNegated() = 0;
};

// A condition on the access rights of an item; it tests the permissions column.
class IPermissionsExpression : public virtual IExpression {};

// The expression builder's catalogue of condition kinds.
class IOperator : public virtual IInterface {
public:
  virtual std::string GetCaption() = 0;
};

class IExpressionType : public virtual IInterface {
public:
  virtual std::string GetDisplayName() = 0;
  virtual std::vector<Ref<IOperator>> GetOperators() = 0;
  virtual Ref<IOperator> GetDefaultOperator() = 0;
  virtual TVariant GetDefaultValue() = 0;
  virtual std::vector<std::string> GetValues() = 0;
  // The registered class of the expressions of this kind.
  virtual const TRttiClass* GetExpressionClass() = 0;
  virtual bool Equals(const Ref<IExpressionType>& pExpressionType) = 0;
};

class IMetaDataExpressionType : public virtual IExpressionType {
public:
  virtual TShellColumnId GetMetaData() = 0;
};

} // namespace kiv
