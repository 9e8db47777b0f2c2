// Short forms of query tokens and of the condition trees the query parser builds, so that tests
// state them as one line each.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Search.Lexer.h"
#include "expressions/Kiv.Search.Parser.h"
#include "expressions/Kiv.Search.Syntax.h"

#include <string>
#include <vector>

namespace kiv::testing {

// The temporary from Make lives until the end of the full expression, so the interface reference
// is taken before the concrete one is given up.
inline Ref<ILexerGrammar> ProductGrammar(const TGrammarSettings& pSettings = TGrammarSettings::Default()) {
  return Ref<ILexerGrammar>(Make<TDSMLexerGrammar>(pSettings).Get());
}

// "P[name:]", "O[=]", "C[ ]", "V[foo]", "(", ")"; the end of the text is left out.
inline std::string TokenText(const TLexerToken& pToken) {
  // An unexpected token type still yields its text, as "?[...]", so a failing comparison shows
  // what the lexer returned.
  switch (pToken.TokenType) {
  case TTokenType::PropertyToken: return "P[" + pToken.TokenString + "]";
  case TTokenType::OperatorToken: return "O[" + pToken.TokenString + "]";
  case TTokenType::ConjunctionToken: return "C[" + pToken.TokenString + "]";
  case TTokenType::ValueToken: return "V[" + pToken.TokenString + "]";
  case TTokenType::StartMarkerToken: return "(";
  case TTokenType::EndMarkerToken: return ")";
  case TTokenType::EndOfFileToken: return "EOF";
  default: return "?[" + pToken.TokenString + "]";
  }
}

inline std::vector<TLexerToken> LexTokens(const std::string& pText, const Ref<ILexerGrammar>& pGrammar) {
  TExpressionLexer lexer(pText, pGrammar);
  std::vector<TLexerToken> tokens;
  while (lexer.MoveNext()) tokens.push_back(lexer.GetCurrentToken());
  return tokens;
}

// Joins the token texts with one blank: two values a and b read "V[a] V[b]". Text without tokens
// gives an empty string.
inline std::string Lex(const std::string& pText, const Ref<ILexerGrammar>& pGrammar) {
  std::string result;
  for (const auto& token : LexTokens(pText, pGrammar)) result += (result.empty() ? "" : " ") + TokenText(token);
  return result;
}

inline std::string StringOperatorShort(TStringOperator pOperator) {
  // The order must follow TStringOperator, because its value is the index. The second six negate
  // the first six in the same order: index 1 is "starts" and index 1 + 6 = 7 is "!starts". A new
  // operator needs its entry at the same place.
  static const char* const names[] = {"=",  "starts",  "contains",  "ends",  "matches",  "regex",
                                      "!=", "!starts", "!contains", "!ends", "!matches", "!regex"};
  return names[static_cast<int>(pOperator)];
}

// The pattern ends at seconds, so two times that differ by less can read the same.
inline std::string DateShort(TDateTime pValue) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", pValue); }

// "(a AND b)", "(a OR b)"; leaves as "<column> <operator> <value>".
inline std::string Tree(const Ref<IExpression>& pExpression) {
  if (!pExpression) return "nil";
  IExpression* e = pExpression.Get();
  // Groups come before leaves. Any multi expression that is not a TExpressionOr reads as AND. The
  // recursion brackets each level, as in "(a AND (b OR c))"; a group without members gives "()".
  if (auto* multi = dynamic_cast<TMultiExpression*>(e)) {
    std::string word = dynamic_cast<TExpressionOr*>(e) ? " OR " : " AND ";
    std::string result;
    for (const auto& sub : multi->SubExpressions()) result += (result.empty() ? "" : word) + Tree(sub);
    return "(" + result + ")";
  }
  auto column = [](TMetaDataExpression* m) { return TMetaDataHelperEx::ToString(m->GetMetaData()); };
  // The content, type and parent leaves are tried before TStringExpression. A leaf that also is a
  // TStringExpression would otherwise be printed with its column, and its own word would be lost.
  if (auto* content = dynamic_cast<TFileContentExpression*>(e))
    return "content " + StringOperatorShort(content->GetOperator()) + " " + content->GetValue() +
           (content->GetWholeWordOnly() ? " [word]" : "");
  if (auto* group = dynamic_cast<TFileTypeGroupExpression*>(e))
    return "type " + StringOperatorShort(group->GetOperator()) + " " + group->GetValue();
  if (auto* parent = dynamic_cast<TParentFolderNameExpression*>(e))
    return "parent " + StringOperatorShort(parent->GetOperator()) + " " + parent->GetValue();
  if (auto* text = dynamic_cast<TStringExpression*>(e))
    return column(text) + " " + StringOperatorShort(text->GetOperator()) + " " + text->GetValue() +
           (text->GetWholeWordOnly() ? " [word]" : "");
  if (auto* number = dynamic_cast<TNumericExpression*>(e))
    return column(number) + " " + NumericOperatorToString(number->GetOperator()) + " " +
           std::to_string(number->GetValue());
  // Both bounds are printed, so a test states the whole range the parser worked out from a date
  // word, not just its start.
  if (auto* span = dynamic_cast<TTimespanExpression*>(e)) {
    TTimespan value = span->GetValue();
    return column(span) + (span->GetNegated() ? " not" : "") + " in " + DateShort(value.fDateFrom) + ".." +
           DateShort(value.fDateTo);
  }
  if (auto* attributes = dynamic_cast<TAttributeExpression*>(e))
    return "attributes " + attributes->GetValueList() + (attributes->GetNegated() ? " not set" : " set");
  // Leaf types without a short form here fall back to their own display text.
  return pExpression->ToDisplayString();
}

} // namespace kiv::testing
