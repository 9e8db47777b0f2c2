/*
 * Checks the conversions between operator enums, their texts and their inverses. Each test passes
 * enum values to the helper functions and compares the results with fixed texts or with the value
 * obtained by converting back. Values outside an enum are reached by casting integers: negation
 * and format lookups throw, while caption lookups return an empty string. Parsers write to an
 * output argument and leave it alone when the text is unknown.
 */
#include "expressions/Kiv.Expressions.Helper.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using S = TStringOperator;

TEST(OperatorCaptions, StringOperatorsInvertAndNameThemselves) {
  // The values 0 to 11 split at 6: the lower half holds the plain operators and the upper half the
  // negated ones. Reordering or inserting an enum value breaks this check.
  for (int i = 0; i < 12; ++i) {
    auto op = static_cast<S>(i);
    // Negating twice must lead back to the start, and the next check rules out an operator that is
    // its own inverse.
    EXPECT_EQ(NegateStringOperator(NegateStringOperator(op)), op) << i;
    EXPECT_NE(NegateStringOperator(op), op) << i;
    EXPECT_EQ(IsNegatedStringOperator(op), i >= 6) << i;
    EXPECT_EQ(StringOperatorToText(op), StringOperatorToCaption(op)) << "English source texts";
  }
  EXPECT_EQ(NegateStringOperator(S::Contains), S::NotContains);
  EXPECT_EQ(StringOperatorToText(S::MatchesRegEx), "matches Regular Expression");
  EXPECT_EQ(StringOperatorToText(S::NotEquals), "does not equal");
  EXPECT_TRUE(IsRegExStringOperator(S::NotMatchesRegEx));
  EXPECT_FALSE(IsRegExStringOperator(S::NotMatches));
  EXPECT_FALSE(IsNegatedStringOperator(S::MatchesRegEx));

  // Starts at a different operator so that the parse has a visible effect; the capitals show that
  // captions are compared without regard to case.
  S op = S::Equals;
  StringOperatorFromCaption("CONTAINS", op);
  EXPECT_EQ(op, S::Contains);
  StringOperatorFromCaption("resembles", op);
  EXPECT_EQ(op, S::Contains) << "an unknown caption keeps the operator";

  // 12 is the first value past the range.
  EXPECT_THROW(NegateStringOperator(static_cast<S>(12)), EUnknownEnumException);
  EXPECT_EQ(StringOperatorToCaption(static_cast<S>(12)), "");
}

TEST(OperatorCaptions, NumericOperators) {
  struct TCase {
    TOperator Op;
    const char* Symbol;
    const char* Format;
    TOperator Inverse;
  };
  for (const TCase& c : {TCase{TOperator::Smaller, "<", "{0} < {1}", TOperator::LargerOrEqual},
                         TCase{TOperator::SmallerOrEqual, "<=", "{0} <= {1}", TOperator::Larger},
                         TCase{TOperator::Equal, "=", "{0} = {1}", TOperator::NotEqual},
                         TCase{TOperator::Larger, ">", "{0} > {1}", TOperator::SmallerOrEqual},
                         TCase{TOperator::LargerOrEqual, ">=", "{0} >= {1}", TOperator::Smaller},
                         TCase{TOperator::NotEqual, "!=", "{0} \u2260 {1}", TOperator::Equal}}) {
    EXPECT_EQ(NumericOperatorToString(c.Op), c.Symbol);
    EXPECT_EQ(NumericOperatorToFormat(c.Op), c.Format);
    EXPECT_EQ(NegateOperator(c.Op), c.Inverse);
    EXPECT_EQ(NegateOperator(NegateOperator(c.Op)), c.Op);
    TOperator parsed = TOperator::Equal;
    NumericOperatorFromString(c.Symbol, parsed);
    EXPECT_EQ(parsed, c.Op);
  }
  TOperator kept = TOperator::Larger;
  NumericOperatorFromString("=>", kept);
  EXPECT_EQ(kept, TOperator::Larger);
  try {
    NumericOperatorToFormat(static_cast<TOperator>(6));
    // Reached only if the call above did not throw.
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TOperator: 6");
  }
  EXPECT_THROW(NegateOperator(static_cast<TOperator>(9)), EUnknownEnumException);
  EXPECT_EQ(NumericOperatorToString(static_cast<TOperator>(6)), "");
}

TEST(OperatorCaptions, OtherCaptions) {
  EXPECT_EQ(BinaryOperatorToCaption(TBinaryOperator::IsNot), "Is not");
  EXPECT_EQ(AttributesOperatorToCaption(TAttributesOperator::IsSet), "Set");
  EXPECT_EQ(AttributesOperatorToCaption(TAttributesOperator::IsNotSet), "Not set");
  EXPECT_EQ(AccessOperatorToCaption(TAccessOperator::Denied), "Access denied");
  EXPECT_EQ(AccessOperatorToCaption(TAccessOperator::EffectivelyDenied), "No effective access");
  EXPECT_EQ(AccessOperatorToCaption(TAccessOperator::AllowedOrDenied), "Access allowed or denied");
  EXPECT_EQ(AccessOperatorToCaption(static_cast<TAccessOperator>(4)), "");

  using O = TStringOperatorOption;
  // The caption order is fixed: WholeWord is passed first, yet "Case sensitive" comes out first.
  EXPECT_EQ(StringOperatorOptionsToCaption({O::WholeWord, O::CaseSensitive}), "Case sensitive, Whole word");
  EXPECT_EQ(StringOperatorOptionsToCaption({}), "");
  O option = O::CaseSensitive;
  EXPECT_TRUE(StringOperatorOptionFromCaption("whole WORD", option));
  EXPECT_EQ(option, O::WholeWord);
  // An unknown caption returns false and leaves the option found before in place.
  EXPECT_FALSE(StringOperatorOptionFromCaption("regex", option));
  EXPECT_EQ(option, O::WholeWord);
}

} // namespace
} // namespace kiv
