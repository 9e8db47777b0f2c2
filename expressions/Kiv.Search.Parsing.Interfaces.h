// The vocabulary of the search-box query language: token kinds and records, grammar settings,
// the tables of property keywords, operators and conjunctions, and the lexer, grammar and parser
// interfaces.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "expressions/Kiv.FileTypeGroups.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

enum class TTokenType : uint8_t {
  PropertyToken,
  OperatorToken,
  ConjunctionToken,
  ValueToken,
  StartMarkerToken,
  EndMarkerToken,
  InvalidToken,
  EndOfFileToken
};

struct TLexerToken {
  TTokenType TokenType = TTokenType::InvalidToken;
  std::string TokenString;
  // As typed, with the blanks skipped before the token.
  std::string TokenRawString;

  void Initialize() {
    TokenType = TTokenType::InvalidToken;
    TokenString.clear();
    TokenRawString.clear();
  }
  void Add(std::string_view pString) {
    TokenString += pString;
    TokenRawString += pString;
  }
  void Set_(std::string_view pString) {
    TokenString = pString;
    TokenRawString = pString;
  }
};

// One term of a query as the parser gathers it.
struct TExpressionToken {
  std::string TokenProperty;
  std::string TokenOperator;
  std::string TokenValue;
  std::string TokenConjunction;

  void Initialize() {
    TokenProperty.clear();
    TokenOperator.clear();
    TokenValue.clear();
    TokenConjunction.clear();
  }
};

struct TGrammarSettings {
  bool UseAdditionalSyntax = true;
  bool LanguageProcessing = false;
  bool SupportBrackets = true;
  Ref<IFileTypeGroups> AvailableFileGroups;

  static TGrammarSettings Default() { return {}; }
};

// (Property, Value, Operator); nil for an empty value.
using TPropertyFunction =
    std::function<Ref<IExpression>(const std::string& pProperty, const std::string& pValue, const std::string& pOperator)>;
using TConjunctionFunction = std::function<Ref<IExpression>(const Ref<IExpression>& pLeft, const Ref<IExpression>& pRight)>;

// IgnoreChars: the syntax characters (blank, comma, brackets) that lose their meaning inside the
// value after the keyword or operator.
struct TPropertySettings {
  TPropertyFunction PropertyFunction;
  std::string IgnoreChars;
};

struct TProperty {
  std::string Identifier;
  TPropertySettings Settings;
};

struct TOperatorSettings {
  std::string IgnoreChars;
};

namespace search {
// A query operator; not the comparison enumeration kiv::TOperator.
struct TOperator {
  std::string Identifier;
  TOperatorSettings Settings;
};
} // namespace search

struct TConjunction {
  std::vector<std::string> Identifiers;
  TConjunctionFunction ConjunctionFunction;
};

class IProperties : public virtual IInterface {
public:
  virtual void AddProperty(const std::string& pIdentifier, TPropertyFunction pPropertyFunction,
                           const std::string& pIgnoreChars, bool pMakeDefault) = 0;
  virtual void RemoveProperty(const std::string& pIdentifier) = 0;
  virtual TProperty GetDefaultProperty() = 0;
  // Empty settings for an unknown keyword.
  virtual TPropertySettings GetPropertySettings(const std::string& pIdentifier) = 0;
  virtual std::string GetIgnoreChars(const std::string& pIdentifier) = 0;
  virtual bool IsProperty(const std::string& pText) = 0;
  virtual bool IsMetaDataProperty(const std::string& pText) = 0;
  virtual void SetSupportMetaData(bool pValue) = 0;
  virtual bool GetSupportMetaData() = 0;
};

class IOperators : public virtual IInterface {
public:
  virtual void AddOperator(const std::string& pIdentifier, const std::string& pIgnoreChars, bool pMakeDefault) = 0;
  virtual search::TOperator GetDefaultOperator() = 0;
  virtual std::string GetIgnoreChars(const std::string& pIdentifier) = 0;
  virtual bool IsOperator(const std::string& pText) = 0;
};

class IConjunctions : public virtual IInterface {
public:
  virtual void AddConjunction(const std::string& pIdentifier, TConjunctionFunction pConjunctionFunction,
                              bool pMakeDefault) = 0;
  virtual TConjunction GetDefaultConjunction() = 0;
  // The default conjunction's function for an unknown identifier.
  virtual TConjunctionFunction GetConjunctionFunction(const std::string& pIdentifier) = 0;
  virtual bool IsConjunction(const std::string& pText) = 0;
  virtual bool IsDefaultConjunction(const std::string& pIdentifier) = 0;
};

class ILexerGrammar : public virtual IInterface {
public:
  virtual Ref<IProperties> GetProperties() = 0;
  virtual Ref<IOperators> GetOperators() = 0;
  virtual Ref<IConjunctions> GetConjunctions() = 0;
  virtual bool IsEndOfBuffer(char32_t pChar) = 0;
  virtual bool IsBlank(char32_t pChar) = 0;
  virtual bool IsBracket(char32_t pChar) = 0;
  virtual TTokenType GetTokenType(const std::string& pText) = 0;
  virtual TGrammarSettings GetSettings() = 0;
};

class IExpressionLexer : public virtual IInterface {
public:
  // False once the current token is the end of the text.
  virtual bool MoveNext() = 0;
  // 0 is the current token; 1 and more read ahead without moving.
  virtual TLexerToken Peek(int pCount) = 0;
  virtual TLexerToken GetCurrentToken() = 0;
  virtual TLexerToken GetLastToken() = 0;
  virtual void SetBuffer(const std::string& pText) = 0;
  // pPosition is a 0-based byte offset of the buffer; reads the token there.
  virtual void SetPosition(size_t pPosition) = 0;
  // The byte offset just past the current token's text.
  virtual size_t GetCurrentTokenEnd() = 0;
  // The tokens Peek(1), Peek(2), ... in order, each read once, until pVisitor returns false or
  // the end of the text has been handed over.
  virtual void PeekEach(const std::function<bool(const TLexerToken&)>& pVisitor) = 0;
};

class IExpressionParser : public virtual IInterface {
public:
  virtual Ref<ILexerGrammar> GetLexerGrammar() = 0;
  // Nil when the text holds no usable condition.
  virtual Ref<IExpression> Parse(const std::string& pText) = 0;
};

} // namespace kiv
