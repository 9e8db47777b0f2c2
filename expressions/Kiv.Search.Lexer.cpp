/*
 * Splits the text of a search expression into tokens: properties such as "size:", operators,
 * conjunctions, brackets and plain values. Three locked tables hold the known keys, and a grammar
 * joins them and tells the type of a text. The lexer reads from a position and a set of ignore
 * characters, which decide whether a comma, bracket or blank counts as syntax. MoveNext stores
 * both after a token, while the peeks work on a copy and leave the lexer unchanged. The default
 * property must be registered before a lexer is made, because the constructor takes its ignore
 * characters once.
 */
#include "expressions/Kiv.Search.Lexer.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Search.Syntax.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <mutex>

namespace kiv {

namespace {

// Keys are short: a longer text is no key, which spares building and lower-casing every
// growing value.
constexpr size_t kLongestKey = 64;

// Bytes from 0x80 on belong to multi-byte UTF-8 characters and count as letters, so "OR" directly
// followed by "Ä" is not cut off as a conjunction.
bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

} // namespace

// ---- TProperties -----------------------------------------------------------------------------

void TProperties::AddProperty(const std::string& pIdentifier, TPropertyFunction pPropertyFunction,
                              const std::string& pIgnoreChars, bool pMakeDefault) {
  // Lookups lower-case their text but do not trim it, so the key is stored in that form. A key
  // above kLongestKey bytes could be stored but would not be found.
  std::string key = LowerCaseText(Trim(pIdentifier));
  TPropertySettings settings{std::move(pPropertyFunction), pIgnoreChars};
  std::unique_lock lock(fLock);
  // The default gets a copy of the settings, so this must come before the next line moves them
  // away.
  if (pMakeDefault) fDefaultProperty = TProperty{key, settings};
  fProperties[key] = std::move(settings);
}

// Removing the default property also empties the default, so that it does not outlive its table
// entry.
void TProperties::RemoveProperty(const std::string& pIdentifier) {
  std::string key = LowerCaseText(Trim(pIdentifier));
  std::unique_lock lock(fLock);
  if (!fDefaultProperty.Identifier.empty() && key == fDefaultProperty.Identifier) fDefaultProperty = TProperty{};
  fProperties.erase(key);
}

TProperty TProperties::GetDefaultProperty() {
  std::shared_lock lock(fLock);
  return fDefaultProperty;
}

// An exact key wins; otherwise a column name with a colon shares the settings registered under
// "mdata:". Without either the result is empty settings, not an error.
TPropertySettings TProperties::GetPropertySettings(const std::string& pIdentifier) {
  if (pIdentifier.size() > kLongestKey) return {};
  std::string key = LowerCaseText(pIdentifier);
  {
    // The inner block releases this lock before the column test and before the lock is taken again
    // further down.
    std::shared_lock lock(fLock);
    auto it = fProperties.find(key);
    if (it != fProperties.end()) return it->second;
  }
  if (fSupportMetaData && IsMetaDataProperty(pIdentifier)) {
    std::shared_lock lock(fLock);
    auto it = fProperties.find("mdata:");
    if (it != fProperties.end()) return it->second;
  }
  return {};
}

std::string TProperties::GetIgnoreChars(const std::string& pIdentifier) {
  return GetPropertySettings(pIdentifier).IgnoreChars;
}

// With metadata support on, a column name plus colon is a property even though the table does not
// hold it.
bool TProperties::IsProperty(const std::string& pText) {
  if (pText.empty() || pText.size() > kLongestKey) return false;
  {
    std::string key = LowerCaseText(pText);
    std::shared_lock lock(fLock);
    if (fProperties.count(key)) return true;
  }
  return fSupportMetaData && IsMetaDataProperty(pText);
}

bool TProperties::IsMetaDataProperty(const std::string& pText) {
  // Without the colon every word that names a column would start a keyword.
  if (pText.size() < 2 || pText.size() > kLongestKey || pText.back() != ':') return false;
  TMetaData column;
  return TMetaDataHelperEx::TryParse(std::string_view(pText).substr(0, pText.size() - 1), column);
}

// ---- TOperators ------------------------------------------------------------------------------

void TOperators::AddOperator(const std::string& pIdentifier, const std::string& pIgnoreChars, bool pMakeDefault) {
  // Operators are trimmed but keep their case, unlike properties, and lookups compare them
  // exactly.
  std::string key = Trim(pIdentifier);
  std::unique_lock lock(fLock);
  if (pMakeDefault) fDefaultOperator = search::TOperator{key, TOperatorSettings{pIgnoreChars}};
  fOperators[key] = TOperatorSettings{pIgnoreChars};
}

search::TOperator TOperators::GetDefaultOperator() {
  std::shared_lock lock(fLock);
  return fDefaultOperator;
}

std::string TOperators::GetIgnoreChars(const std::string& pIdentifier) {
  std::shared_lock lock(fLock);
  auto it = fOperators.find(pIdentifier);
  return it == fOperators.end() ? std::string() : it->second.IgnoreChars;
}

bool TOperators::IsOperator(const std::string& pText) {
  if (pText.empty() || pText.size() > kLongestKey) return false;
  std::shared_lock lock(fLock);
  return fOperators.count(pText) != 0;
}

// ---- TConjunctions ---------------------------------------------------------------------------

void TConjunctions::AddConjunction(const std::string& pIdentifier, TConjunctionFunction pConjunctionFunction,
                                   bool pMakeDefault) {
  // The identifier is stored untrimmed, because a single blank is itself a conjunction key. Case
  // counts too: "AND" is a key, "and" is an ordinary value.
  std::unique_lock lock(fLock);
  if (pMakeDefault) {
    fDefaultConjunction.ConjunctionFunction = pConjunctionFunction;
    // Several identifiers can be default at once; they gather in this list, while the function of
    // the last one registered applies to all of them.
    fDefaultConjunction.Identifiers.push_back(pIdentifier);
  }
  fConjunctions[pIdentifier] = std::move(pConjunctionFunction);
}

TConjunction TConjunctions::GetDefaultConjunction() {
  std::shared_lock lock(fLock);
  return fDefaultConjunction;
}

TConjunctionFunction TConjunctions::GetConjunctionFunction(const std::string& pIdentifier) {
  std::shared_lock lock(fLock);
  auto it = fConjunctions.find(pIdentifier);
  // An unknown identifier falls back to the default conjunction's function, which is empty as long
  // as no default was registered.
  return it == fConjunctions.end() ? fDefaultConjunction.ConjunctionFunction : it->second;
}

bool TConjunctions::IsConjunction(const std::string& pText) {
  if (pText.empty() || pText.size() > kLongestKey) return false;
  std::shared_lock lock(fLock);
  return fConjunctions.count(pText) != 0;
}

bool TConjunctions::IsDefaultConjunction(const std::string& pIdentifier) {
  std::shared_lock lock(fLock);
  const auto& ids = fDefaultConjunction.Identifiers;
  return std::find(ids.begin(), ids.end(), pIdentifier) != ids.end();
}

// ---- TLexerGrammar ---------------------------------------------------------------------------

TLexerGrammar::TLexerGrammar(const TGrammarSettings& pSettings)
    : fProperties(Make<TProperties>()), fOperators(Make<TOperators>()), fConjunctions(Make<TConjunctions>()),
      fSettings(pSettings) {}

// The order sets the priority: registered keys win over brackets, and whatever matches nothing,
// the empty text included, is a value. The end of file is a text of one zero character.
TTokenType TLexerGrammar::GetTokenType(const std::string& pText) {
  if (fProperties->IsProperty(pText)) return TTokenType::PropertyToken;
  if (fOperators->IsOperator(pText)) return TTokenType::OperatorToken;
  if (fConjunctions->IsConjunction(pText)) return TTokenType::ConjunctionToken;
  if (fSettings.SupportBrackets) {
    if (pText == "(") return TTokenType::StartMarkerToken;
    if (pText == ")") return TTokenType::EndMarkerToken;
  }
  if (pText.size() == 1 && pText[0] == '\0') return TTokenType::EndOfFileToken;
  return TTokenType::ValueToken;
}

TDSMLexerGrammar::TDSMLexerGrammar(const TGrammarSettings& pSettings) : TLexerGrammar(pSettings) {
  using S = TDSMParserSyntax;
  Ref<ILexerGrammar> self(this);
  S::RegisterNameProperty(self, "name:", true);
  S::RegisterPathProperty(self, "path:", false);
  // Property keys end with a colon, so none is the beginning of another. The lexer needs this,
  // since it takes a property as soon as its key is complete.
  S::RegisterExtensionProperty(self, "extension:", false);
  S::RegisterExtensionProperty(self, "ext:", false);
  S::RegisterGroupProperty(self, "filetype:", false);
  S::RegisterContentProperty(self, "content:", false);
  S::RegisterContentProperty(self, "cont:", false);
  S::RegisterAttributesProperty(self, "attribute:", false);
  if (pSettings.UseAdditionalSyntax) {
    S::RegisterSizeProperty(self, "size:", false);
    S::RegisterAllocatedProperty(self, "allocated:", false);
    S::RegisterAccessedProperty(self, "accessed:", false);
    S::RegisterCreatedProperty(self, "created:", false);
    S::RegisterModifiedProperty(self, "modified:", false);
    S::RegisterDateTakenProperty(self, "datetaken:", false);
    S::RegisterOwnerProperty(self, "owner:", false);
    S::RegisterCreatorProperty(self, "creator:", false);
    S::RegisterKeyWordsProperty(self, "keyword:", false);
  }
  S::RegisterANDConjunction(self, "AND");
  // The blank is registered like "AND", so "a b" is read as two values with a conjunction between
  // them.
  S::RegisterANDConjunction(self, " ");
  S::RegisterORConjunction(self, "OR");
  S::RegisterORConjunction(self, ",");
  S::RegisterEqualsOperator(self, "=");
  S::RegisterNotEqualsOperator(self, "!=");
  // "<" and "<=" may be registered in either order, because the lexer extends an operator as far
  // as the table allows.
  S::RegisterSmallerOperator(self, "<");
  S::RegisterSmallerOrEqualOperator(self, "<=");
  S::RegisterLargerOperator(self, ">");
  S::RegisterLargerOrEqualOperator(self, ">=");
  S::RegisterRegExOperator(self, "~");
  S::RegisterNotRegExOperator(self, "!~");
}

// ---- TExpressionLexer ------------------------------------------------------------------------

TExpressionLexer::TExpressionLexer(const std::string& pBuffer, const Ref<ILexerGrammar>& pLexerGrammar)
    : fBuffer(pBuffer), fGrammar(pLexerGrammar) {
  // The tables are shared with the grammar, so keys added later are seen here, but the default
  // ignore characters below are a snapshot. Reset copies that snapshot and therefore comes last.
  fProperties = fGrammar->GetProperties();
  fOperators = fGrammar->GetOperators();
  fConjunctions = fGrammar->GetConjunctions();
  fDefaultIgnoreChars = fProperties->GetDefaultProperty().Settings.IgnoreChars;
  fSupportBrackets = fGrammar->GetSettings().SupportBrackets;
  Reset();
}

void TExpressionLexer::Reset() {
  fCurrPos = 0;
  fCurrTokEnd = 0;
  fCurrPropIgnoresSyntaxChars = fDefaultIgnoreChars;
  fCurrTok.Initialize();
  fLastTok.Initialize();
}

void TExpressionLexer::SetBuffer(const std::string& pText) {
  fBuffer = pText;
  Reset();
}

// A position past the end is cut to the buffer size. The token found there becomes current at
// once, with no further MoveNext.
void TExpressionLexer::SetPosition(size_t pPosition) {
  fCurrPos = std::min(pPosition, fBuffer.size());
  MoveNext();
}

bool TExpressionLexer::MoveNext() {
  TReadState state{fCurrPos, fCurrPropIgnoresSyntaxChars, 0};
  TLexerToken token;
  ReadToken(state, token);
  // The old current token is replaced only after ReadToken, which still compares with it to find
  // two neighbouring values.
  fLastTok = std::move(fCurrTok);
  fCurrTok = std::move(token);
  // At the end the position stays before the trailing blanks, which each read hands out again.
  if (fCurrTok.TokenType != TTokenType::EndOfFileToken) fCurrPos = state.Pos;
  // Unlike the position, this does pass the trailing blanks. For "ab  " the end read leaves the
  // position at 2 and sets this to 4.
  fCurrTokEnd = state.Pos;
  fCurrPropIgnoresSyntaxChars = std::move(state.IgnoreChars);
  return fCurrTok.TokenType != TTokenType::EndOfFileToken;
}

// Peek(1) is the token the next MoveNext would read, and zero or less gives the current one.
// Looking past the end returns the end token.
TLexerToken TExpressionLexer::Peek(int pCount) {
  if (pCount <= 0) return fCurrTok;
  TReadState state{fCurrPos, fCurrPropIgnoresSyntaxChars, 0};
  TLexerToken token;
  for (int i = 0; i < pCount; ++i) {
    ReadToken(state, token);
    if (token.TokenType == TTokenType::EndOfFileToken) break;
  }
  return token;
}

void TExpressionLexer::PeekEach(const std::function<bool(const TLexerToken&)>& pVisitor) {
  // Peek(n) reads the tokens of Peek(n - 1) and one more, so one pass hands out the same tokens.
  TReadState state{fCurrPos, fCurrPropIgnoresSyntaxChars, 0};
  TLexerToken token;
  for (;;) {
    ReadToken(state, token);
    // The visitor also receives the end token, and can stop earlier by returning false.
    if (!pVisitor(token) || token.TokenType == TTokenType::EndOfFileToken) return;
  }
}

// Positions and lengths count bytes, not characters: for "ä" the length is 2.
char32_t TExpressionLexer::CharAt(size_t pPos, size_t& pLength) const {
  size_t next = pPos;
  char32_t c = NextUtf8Char(fBuffer, next);
  pLength = next - pPos;
  return c;
}

bool TExpressionLexer::Ignores(const TReadState& pState, char pChar) const {
  return pState.IgnoreChars.find(pChar) != std::string::npos;
}

// pPos is the byte behind the token. A "," or a blank ends anywhere, while "OR" needs the buffer's
// end or a non-word character, such as "(", behind it.
bool TExpressionLexer::ConjunctionEndsHere(const TLexerToken& pToken, size_t pPos) const {
  // «ANDROID» and «ORDERS» are words, not a conjunction followed by the rest of the word.
  if (pToken.TokenString.empty() || !IsWordChar(static_cast<unsigned char>(pToken.TokenString.back()))) return true;
  return pPos >= fBuffer.size() || !IsWordChar(static_cast<unsigned char>(fBuffer[pPos]));
}

void TExpressionLexer::ReadToken(TReadState& pState, TLexerToken& pToken) {
  pToken.Initialize();
  // Counted per token: a count carried over would turn every later value of a look-ahead into
  // another blank conjunction in front of the same value.
  pState.Blanks = 0;
  while (pState.Pos < fBuffer.size() && fBuffer[pState.Pos] == ' ') {
    pToken.TokenRawString += ' ';
    ++pState.Pos;
    ++pState.Blanks;
  }
  if (pState.Pos >= fBuffer.size()) {
    pToken.TokenType = TTokenType::EndOfFileToken;
    return;
  }

  const char c = fBuffer[pState.Pos];
  // A quote opens a quoted value only at the start of a token and only if a closing one follows;
  // otherwise it is an ordinary character. Commas, brackets and keywords between the quotes are
  // not examined.
  size_t closing = c == '"' ? fBuffer.find('"', pState.Pos + 1) : std::string::npos;
  if (closing != std::string::npos) {
    pToken.Add(std::string_view(fBuffer).substr(pState.Pos, closing - pState.Pos + 1));
    pToken.TokenType = TTokenType::ValueToken;
    pState.Pos = closing + 1;
  } else if ((c == '(' || c == ')') && fSupportBrackets && !Ignores(pState, c)) {
    pToken.Add(std::string_view(&c, 1));
    pToken.TokenType = c == '(' ? TTokenType::StartMarkerToken : TTokenType::EndMarkerToken;
    ++pState.Pos;
    return;
  } else {
    Accumulate(pState, pToken);
    switch (pToken.TokenType) {
    // A property replaces the ignore characters, an operator adds its own to them, and a
    // conjunction goes back to the default set.
    case TTokenType::PropertyToken: pState.IgnoreChars = fProperties->GetIgnoreChars(pToken.TokenString); break;
    case TTokenType::OperatorToken: pState.IgnoreChars += fOperators->GetIgnoreChars(pToken.TokenString); break;
    case TTokenType::ConjunctionToken:
      // Where the property ignores commas, the comma is handed out as a value and the property's
      // ignore characters stay in force.
      if (pToken.TokenString == "," && Ignores(pState, ','))
        pToken.TokenType = TTokenType::ValueToken;
      else
        pState.IgnoreChars = fDefaultIgnoreChars;
      break;
    default: break;
    }
  }

  // Two values apart by blanks get the blank conjunction between them; the value is read again.
  if (pState.Blanks > 0 && !Ignores(pState, ' ') &&
      fCurrTok.TokenType == TTokenType::ValueToken && pToken.TokenType == TTokenType::ValueToken) {
    // In "a b" the value is read from 2 to 3 and the position returns to 2. The next read finds no
    // blank in front, so it delivers "b" as a value instead of the conjunction again. The
    // subtraction relies on TokenString holding exactly the bytes read, without the leading
    // blanks.
    pState.Pos -= pToken.TokenString.size();
    pToken.TokenType = TTokenType::ConjunctionToken;
    pToken.TokenString = " ";
    pToken.TokenRawString.assign(static_cast<size_t>(pState.Blanks), ' ');
  }
}

// Grows a token character by character until it becomes a key or the next character starts
// something else. Keys return at once, so a token that goes round the loop again is a value so
// far.
void TExpressionLexer::Accumulate(TReadState& pState, TLexerToken& pToken) {
  ILexerGrammar& grammar = *fGrammar;
  size_t& pos = pState.Pos;
  while (pos < fBuffer.size()) {
    size_t length = 0;
    char32_t ch = CharAt(pos, length);
    std::string chText = fBuffer.substr(pos, length);
    if (pToken.TokenType != TTokenType::InvalidToken) {
      // No key is longer than kLongestKey, so a longer text is a value without building it.
      TTokenType joined = pToken.TokenString.size() + length > kLongestKey
                              ? TTokenType::ValueToken
                              : grammar.GetTokenType(pToken.TokenString + chText);
      // Checked before the single character, because a key may begin with something that is no
      // key: "!" starts as a value and turns into the operator "!=" when "=" joins it.
      bool takeJoined = joined != pToken.TokenType && joined != TTokenType::ValueToken;
      if (takeJoined && joined == TTokenType::ConjunctionToken) {
        TLexerToken probe;
        probe.TokenString = pToken.TokenString + chText;
        takeJoined = ConjunctionEndsHere(probe, pos + length);
      }
      if (takeJoined) {
        pToken.TokenType = joined;
        pToken.Add(chText);
        pos += length;
        return;
      }
      // A character that is a token of its own ends the value and stays unread: "ab=1" stops after
      // "ab", and the next read starts at "=".
      if (grammar.GetTokenType(chText) != pToken.TokenType) return;
    }
    pToken.Add(chText);
    // This and the next two tests serve mainly the first character, such as "=" or ",", for which
    // no joined text was tried above.
    if (fProperties->IsProperty(pToken.TokenString)) {
      pToken.TokenType = TTokenType::PropertyToken;
      pos += length;
      return;
    }
    if (fOperators->IsOperator(pToken.TokenString)) {
      pToken.TokenType = TTokenType::OperatorToken;
      pos += length;
      // Takes the longest operator, so ">=10" gives ">=" and not ">" followed by "=10". Each
      // longer form must itself be registered, or the loop stops before it.
      while (pos < fBuffer.size()) {
        size_t nextLength = 0;
        CharAt(pos, nextLength);
        if (pToken.TokenString.size() + nextLength > kLongestKey ||
            !fOperators->IsOperator(pToken.TokenString + fBuffer.substr(pos, nextLength)))
          break;
        pToken.Add(std::string_view(fBuffer).substr(pos, nextLength));
        pos += nextLength;
      }
      return;
    }
    if (fConjunctions->IsConjunction(pToken.TokenString) && ConjunctionEndsHere(pToken, pos + length)) {
      pToken.TokenType = TTokenType::ConjunctionToken;
      pos += length;
      return;
    }
    pToken.TokenType = TTokenType::ValueToken;
    pos += length;
    // A blank that reached the value closes it; it is already part of the token and the position
    // is behind it.
    if (grammar.IsBlank(ch)) return;
  }
}

} // namespace kiv
