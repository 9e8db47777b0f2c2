/*
 * Cuts a query into coloured pieces that, joined in order, give back the typed text, so a search
 * box can paint them by offset. Each call of the returned function feeds the text to a lexer,
 * picks a colour by token kind and then checks the token against its neighbours. After a keyword
 * the property's own function is run on the value, so a value that fails in the parser is already
 * red while typing. The high-contrast source is process-wide state behind a mutex and is asked
 * afresh on each call.
 */
#include "expressions/Kiv.Search.Syntax.Colorizing.h"

#include "expressions/Kiv.Search.Lexer.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <mutex>

namespace kiv {

namespace {

using T = TTokenType;
using C = TQueryColors;

std::mutex gHighContrastLock;
std::function<bool()> gHighContrastSource;

// Copies the source under the lock and calls it after release, so a source that itself sets a new
// source cannot deadlock. Without a source the answer is false.
bool HighContrast() {
  std::function<bool()> source;
  {
    std::lock_guard lock(gHighContrastLock);
    source = gHighContrastSource;
  }
  return source && source();
}

// Filled by position in ColorsFor, so the order of these fields must match the lists there.
struct TTokenColors {
  TQueryColor Property, Operator, Conjunction, Marker, Other;
};

TTokenColors ColorsFor(bool pHighContrast) {
  if (pHighContrast) return {C::clGrayText, C::clHotLight, C::clHighlight, C::clHighlight, C::clWindowText};
  // Maroon brightened by 76 on each channel.
  return {C::clGreen, C::RGB(204, 76, 76), C::RGB(50, 112, 187), C::clFuchsia, C::clWindowText};
}

// pToken must be the lexer's current token, since the checks look at its neighbours. A keyword at
// the very end is valid because its value may still be typed.
bool IsValidToken(IExpressionLexer& pLexer, const TLexerToken& pToken) {
  switch (pToken.TokenType) {
  case T::PropertyToken: {
    // A keyword needs a value: what follows it, past an operator, must be no keyword or conjunction.
    TLexerToken next = pLexer.Peek(1);
    if (next.TokenType == T::OperatorToken) next = pLexer.Peek(2);
    return next.TokenType != T::PropertyToken && next.TokenType != T::ConjunctionToken;
  }
  case T::ConjunctionToken: {
    T last = pLexer.GetLastToken().TokenType;
    // InvalidToken is also the default type of a token that was never read, which is how a
    // conjunction at the start of the query is recognised.
    if (last == T::PropertyToken || last == T::InvalidToken) return false;
    return pLexer.Peek(1).TokenType != T::ConjunctionToken;
  }
  case T::InvalidToken: return false;
  default: return true;
  }
}

// How many tokens after the keyword form a value that its function refuses ("modified:2020-13-45"),
// read as the parser reads a term; 0 when the value is taken.
size_t RefusedValueTokens(IExpressionLexer& pLexer, ILexerGrammar& pGrammar, const TLexerToken& pProperty) {
  TPropertySettings settings = pGrammar.GetProperties()->GetPropertySettings(pProperty.TokenString);
  if (!settings.PropertyFunction) return 0;
  std::string op = pGrammar.GetOperators()->GetDefaultOperator().Identifier;
  std::string value;
  int ahead = 1;
  TLexerToken next = pLexer.Peek(ahead);
  if (next.TokenType == T::OperatorToken) {
    op = next.TokenString;
    while ((next = pLexer.Peek(++ahead)).TokenType == T::OperatorToken) value += next.TokenRawString;
  }
  for (; next.TokenType == T::ValueToken; next = pLexer.Peek(++ahead)) value += next.TokenRawString;
  value = Trim(value);
  if (value.empty()) return 0;
  try {
    // A trial run: the condition is thrown away and only a refusal matters. Exceptions of other
    // types pass through to the caller.
    settings.PropertyFunction(pProperty.TokenString, value, op);
    return 0;
  } catch (const EInvalidArgumentValue&) {
    // ahead has stopped at the first token after the value. With an operator at 1 and a value at 2
    // it is 3, so 2 tokens are reported.
    return static_cast<size_t>(ahead - 1);
  }
}

} // namespace

void TDSMSyntaxColorizing::SetHighContrastSource(std::function<bool()> pSource) {
  std::lock_guard lock(gHighContrastLock);
  gHighContrastSource = std::move(pSource);
}

TQueryColorMappingFunction TDSMSyntaxColorizing::GetColorMapping(const Ref<ILexerGrammar>& pGrammar) {
  // The returned function and its copies share this one lexer, so their calls must not overlap.
  Ref<IExpressionLexer> lexer(Make<TExpressionLexer>(std::string(), pGrammar).Get());
  return [lexer, pGrammar](const std::string& pText) {
    const bool highContrast = HighContrast();
    const TTokenColors colors = ColorsFor(highContrast);
    lexer->SetBuffer(pText);
    std::vector<TQueryPiece> pieces;
    // Counts bytes. Raw texts include the blanks before a token, so the pieces leave no gaps.
    size_t offset = 0;
    size_t refused = 0;
    while (lexer->MoveNext()) {
      TLexerToken token = lexer->GetCurrentToken();
      TQueryPiece piece;
      piece.Offset = offset;
      piece.Text = token.TokenRawString;
      piece.TokenType = token.TokenType;
      TQueryPieceStyle& style = piece.Style;
      switch (token.TokenType) {
      case T::PropertyToken: style.FontColor = colors.Property; break;
      case T::OperatorToken:
        // «name:==x»: the second "=" is read as the value.
        style.FontColor =
            lexer->GetLastToken().TokenType == T::OperatorToken ? colors.Other : colors.Operator;
        break;
      case T::ConjunctionToken:
        style.FontColor = colors.Conjunction;
        style.Bold = true;
        break;
      case T::StartMarkerToken:
      case T::EndMarkerToken:
        style.FontColor = colors.Marker;
        style.Bold = true;
        break;
      default: style.FontColor = colors.Other; break;
      }
      piece.Valid = IsValidToken(*lexer, token);
      if (refused > 0) {
        --refused;
        // Operators within the refused stretch use up the count but keep their own validity; just
        // the value tokens turn red.
        if (token.TokenType == T::ValueToken) piece.Valid = false;
      }
      // Set after the countdown above, so the keyword itself is not counted as part of its value.
      if (token.TokenType == T::PropertyToken) refused = RefusedValueTokens(*lexer, *pGrammar, token);
      if (!piece.Valid) style.FontColor = C::clRed;
      style.FontColorSelected = highContrast ? C::clHighlightText : style.FontColor;
      style.BoldSelected = style.Bold;
      offset += piece.Text.size();
      pieces.push_back(std::move(piece));
    }
    TLexerToken end = lexer->GetCurrentToken();
    // Blanks at the end of the query belong to no other token; they get a piece of their own so
    // that the pieces still cover the whole text.
    if (end.TokenType == T::EndOfFileToken && !end.TokenRawString.empty()) {
      TQueryPiece piece;
      piece.Offset = offset;
      piece.Text = end.TokenRawString;
      piece.TokenType = T::EndOfFileToken;
      piece.Style.FontColor = C::clWindowText;
      piece.Style.FontColorSelected = highContrast ? C::clHighlightText : C::clWindowText;
      pieces.push_back(std::move(piece));
    }
    return pieces;
  };
}

} // namespace kiv
