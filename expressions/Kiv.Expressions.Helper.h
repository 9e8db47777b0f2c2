// Texts of the comparison operators: translatable captions for the user interface, fixed English
// texts for the language-neutral forms, reverse look-ups, inverses and the numeric formats.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/io/Kiv.Security.AccessControl.h"

#include <string>
#include <string_view>

namespace kiv {

// Captions and texts of a value outside the enumeration are empty.
std::string StringOperatorToCaption(TStringOperator pOperator);
std::string StringOperatorToText(TStringOperator pOperator);
// The first operator whose caption equals pCaption ignoring case; pOperator is kept otherwise.
void StringOperatorFromCaption(std::string_view pCaption, TStringOperator& pOperator);
// EUnknownEnumException for a value outside the enumeration.
TStringOperator NegateStringOperator(TStringOperator pOperator);
bool IsNegatedStringOperator(TStringOperator pOperator) noexcept;
bool IsRegExStringOperator(TStringOperator pOperator) noexcept;

// "<", "<=", "=", ">", ">=", "!=".
std::string NumericOperatorToString(TOperator pOperator);
void NumericOperatorFromString(std::string_view pText, TOperator& pOperator);
// EUnknownEnumException for a value outside the enumeration.
TOperator NegateOperator(TOperator pOperator);
// "{0} < {1}" and the like, "{0}" the column and "{1}" the value; EUnknownEnumException for a
// value outside the enumeration.
std::string NumericOperatorToFormat(TOperator pOperator);

std::string BinaryOperatorToCaption(TBinaryOperator pOperator);
std::string AttributesOperatorToCaption(TAttributesOperator pOperator);
std::string AccessOperatorToCaption(TAccessOperator pOperator);

std::string StringOperatorOptionToCaption(TStringOperatorOption pOption);
bool StringOperatorOptionFromCaption(std::string_view pCaption, TStringOperatorOption& pOption);
// The members' captions in enumeration order joined by ", ".
std::string StringOperatorOptionsToCaption(TStringOperatorOptions pOptions);

// ---- The expression builder's rows as expressions ----

// Text, file-type-group, content, parent-folder-name, attribute and broken-link rows, and the
// empty AND and OR of a group row; pOperator may be nil (equals). ENotSupportedException for a
// kind it cannot build.
Ref<IExpression> CreateExpression(const Ref<IExpressionType>& pType, const Ref<IOperator>& pOperator,
                                  TStringOperatorOptions pOptions, const std::string& pValue);
// ENotSupportedException for a kind that is no numeric condition.
Ref<IExpression> CreateNumericExpression(const Ref<IExpressionType>& pType, const Ref<IOperator>& pOperator,
                                         int64_t pValue);
// Nil for a kind that is no date condition.
Ref<IExpression> CreateTimespanExpression(const Ref<IExpressionType>& pType, bool pNegate,
                                          const TTimespan& pTimespan);
// Nil for a kind that is no permission condition; parent groups are always included.
Ref<IExpression> CreatePermissionExpression(const Ref<IExpressionType>& pType, const Ref<IOperator>& pOperator,
                                            const TPermissionSetting& pSetting);

} // namespace kiv
