// The tables of a query grammar, the product grammar, and the lexer that cuts a query into
// property, operator, conjunction, value and bracket tokens.
#pragma once

#include "expressions/Kiv.Search.Parsing.Interfaces.h"

#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace kiv {

// Keys are trimmed and lower-cased, so keywords are recognised in any letter case.
class TProperties : public TInterfacedObject, public virtual IProperties {
public:
  // With pMakeDefault the keyword also serves words typed without any keyword; the parser fills it
  // in for such a term and marks the term as using the default property.
  void AddProperty(const std::string& pIdentifier, TPropertyFunction pPropertyFunction,
                   const std::string& pIgnoreChars, bool pMakeDefault) override;
  void RemoveProperty(const std::string& pIdentifier) override;
  TProperty GetDefaultProperty() override;
  // Returned by value, so a caller can run PropertyFunction after the lookup without holding on to
  // an entry of the table.
  TPropertySettings GetPropertySettings(const std::string& pIdentifier) override;
  std::string GetIgnoreChars(const std::string& pIdentifier) override;
  bool IsProperty(const std::string& pText) override;
  // A keyword ending in ":" whose text names a column.
  bool IsMetaDataProperty(const std::string& pText) override;
  void SetSupportMetaData(bool pValue) override { fSupportMetaData = pValue; }
  bool GetSupportMetaData() override { return fSupportMetaData; }

private:
  bool fSupportMetaData = false;
  TProperty fDefaultProperty;
  std::shared_mutex fLock;
  std::unordered_map<std::string, TPropertySettings> fProperties;
};

// Keys are trimmed and compared exactly.
class TOperators : public TInterfacedObject, public virtual IOperators {
public:
  void AddOperator(const std::string& pIdentifier, const std::string& pIgnoreChars, bool pMakeDefault) override;
  search::TOperator GetDefaultOperator() override;
  std::string GetIgnoreChars(const std::string& pIdentifier) override;
  bool IsOperator(const std::string& pText) override;

private:
  // Stands in for a term that names no operator, both when the query is parsed and when a value is
  // tried out for colouring.
  search::TOperator fDefaultOperator;
  std::shared_mutex fLock;
  std::unordered_map<std::string, TOperatorSettings> fOperators;
};

// Keys are stored as given (the blank is a conjunction) and compared case-sensitively.
class TConjunctions : public TInterfacedObject, public virtual IConjunctions {
public:
  void AddConjunction(const std::string& pIdentifier, TConjunctionFunction pConjunctionFunction,
                      bool pMakeDefault) override;
  TConjunction GetDefaultConjunction() override;
  TConjunctionFunction GetConjunctionFunction(const std::string& pIdentifier) override;
  bool IsConjunction(const std::string& pText) override;
  bool IsDefaultConjunction(const std::string& pIdentifier) override;

private:
  // Can carry several identifiers for one function. The parser writes the first of them into a
  // term typed without a conjunction, so the later lookup by identifier leads back to this
  // function.
  TConjunction fDefaultConjunction;
  std::shared_mutex fLock;
  std::unordered_map<std::string, TConjunctionFunction> fConjunctions;
};

// Bundles the three tables with the settings. The getters return references to the same table
// objects, so an entry added through one of them shows up wherever this grammar is in use.
class TLexerGrammar : public TInterfacedObject, public virtual ILexerGrammar {
public:
  explicit TLexerGrammar(const TGrammarSettings& pSettings);

  Ref<IProperties> GetProperties() override { return fProperties; }
  Ref<IOperators> GetOperators() override { return fOperators; }
  Ref<IConjunctions> GetConjunctions() override { return fConjunctions; }
  bool IsEndOfBuffer(char32_t pChar) override { return pChar == 0; }
  // Just the plain space counts; a tab or a no-break space is an ordinary character to this test.
  bool IsBlank(char32_t pChar) override { return pChar == U' '; }
  bool IsBracket(char32_t pChar) override { return pChar == U'(' || pChar == U')'; }
  TTokenType GetTokenType(const std::string& pText) override;
  TGrammarSettings GetSettings() override { return fSettings; }

protected:
  Ref<IProperties> fProperties;
  Ref<IOperators> fOperators;
  Ref<IConjunctions> fConjunctions;
  TGrammarSettings fSettings;
};

// The product's keywords, operators and conjunctions.
class TDSMLexerGrammar : public TLexerGrammar {
public:
  explicit TDSMLexerGrammar(const TGrammarSettings& pSettings);
};

// A cursor over one buffer. After construction or SetBuffer it stands before the first token:
// callers run MoveNext before they read GetCurrentToken, while PeekEach on a fresh lexer begins
// with the very first token.
class TExpressionLexer : public TInterfacedObject, public virtual IExpressionLexer {
public:
  TExpressionLexer(const std::string& pBuffer, const Ref<ILexerGrammar>& pLexerGrammar);

  bool MoveNext() override;
  TLexerToken Peek(int pCount) override;
  TLexerToken GetCurrentToken() override { return fCurrTok; }
  TLexerToken GetLastToken() override { return fLastTok; }
  void SetBuffer(const std::string& pText) override;
  void SetPosition(size_t pPosition) override;
  // On a "(" token the parser subtracts 1 from this to get the offset of the bracket itself, which
  // is one byte long.
  size_t GetCurrentTokenEnd() override { return fCurrTokEnd; }
  void PeekEach(const std::function<bool(const TLexerToken&)>& pVisitor) override;

private:
  // Position and settings of a single read, handed to ReadToken and Accumulate by reference, so a
  // read need not work on fCurrPos directly.
  struct TReadState {
    size_t Pos = 0;
    std::string IgnoreChars;
    int Blanks = 0;
  };

  void Reset();
  void ReadToken(TReadState& pState, TLexerToken& pToken);
  void Accumulate(TReadState& pState, TLexerToken& pToken);
  bool Ignores(const TReadState& pState, char pChar) const;
  bool ConjunctionEndsHere(const TLexerToken& pToken, size_t pPos) const;
  // Decodes the character at a byte offset and reports its size in bytes through pLength.
  // Advancing by that size, not by 1, keeps a read from landing inside a multi-byte UTF-8
  // character.
  char32_t CharAt(size_t pPos, size_t& pLength) const;

  // Both offsets count bytes of fBuffer, not characters, so they fit std::string::substr directly.
  size_t fCurrPos = 0;
  size_t fCurrTokEnd = 0;
  std::string fBuffer;
  std::string fCurrPropIgnoresSyntaxChars;
  TLexerToken fLastTok;
  TLexerToken fCurrTok;
  Ref<ILexerGrammar> fGrammar;
  // Cached from the grammar, which is read-only once built.
  Ref<IProperties> fProperties;
  Ref<IOperators> fOperators;
  Ref<IConjunctions> fConjunctions;
  std::string fDefaultIgnoreChars;
  bool fSupportBrackets = true;
};

} // namespace kiv
