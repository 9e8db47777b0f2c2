// The search-box query parser: groups tokens into terms, builds each term's condition through
// the grammar, joins terms with AND binding tighter than OR, and parses bracketed groups.
#pragma once

#include "expressions/Kiv.Search.Lexer.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kiv {

class TExpressionParser : public TInterfacedObject, public virtual IExpressionParser {
public:
  // Longer queries are refused: the parse re-reads text, and a search box holds a line.
  static constexpr size_t MaximumQueryLength = 8192;
  // Brackets and OR chains nest the parse and the tree it builds; deeper queries are refused.
  static constexpr int MaximumNesting = 256;

  explicit TExpressionParser(const Ref<ILexerGrammar>& pLexerGrammar) : fLexerGrammar(pLexerGrammar) {}

  Ref<ILexerGrammar> GetLexerGrammar() override { return fLexerGrammar; }
  // Nil for an empty text, unbalanced brackets or no complete term. EInvalidArgumentValue
  // "Failed to parse: <text>" when a condition refuses its value, and for a query beyond the
  // length or nesting limits.
  Ref<IExpression> Parse(const std::string& pText) override;

  // A year, a month name (with or without year) or a relative day word ("last week", "gestern")
  // as the date text the date keywords read; nothing for other values.
  static std::optional<std::string> TryParseDateText(const std::string& pValue);

private:
  struct TTerm {
    TExpressionToken Token;
    bool UsesDefaultProperty = false;
  };
  struct TLevel;

  bool BracketsBalanced(const std::string& pText);
  Ref<IExpression> ParseText(const std::string& pText, int pNesting);
  // False when the level ends (a term's condition came out empty).
  bool ParseConjunctions(TLevel& pLevel, Ref<IExpression>& pLeft, int pNesting);
  bool ReadTerm(IExpressionLexer& pLexer, TTerm& pTerm);
  Ref<IExpression> TermCondition(IExpressionLexer& pLexer, const TTerm& pTerm);
  Ref<IExpression> CreateTermCondition(const TExpressionToken& pTerm);
  Ref<IExpression> CreateLanguageCondition(IExpressionLexer& pLexer, const TExpressionToken& pTerm);

  Ref<ILexerGrammar> fLexerGrammar;
};

class TDSMExpressionParser : public TExpressionParser {
public:
  explicit TDSMExpressionParser(const TGrammarSettings& pSettings = TGrammarSettings::Default());
};

} // namespace kiv
