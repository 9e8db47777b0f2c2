// What each keyword of the search-box query builds: the registrations that add the product's
// keywords, operators and conjunctions to a grammar together with the functions that turn a
// keyword's value into a filter condition.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Search.Parsing.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>
#include <vector>

namespace kiv {

class TDSMParserSyntax {
public:
  TDSMParserSyntax() = delete;

  static void RegisterNameProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier, bool pMakeDefault);
  static void RegisterPathProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier, bool pMakeDefault);
  static void RegisterExtensionProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                        bool pMakeDefault);
  static void RegisterGroupProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                    bool pMakeDefault);
  static void RegisterContentProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                      bool pMakeDefault);
  static void RegisterAttributesProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                         bool pMakeDefault);
  static void RegisterSizeProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier, bool pMakeDefault);
  static void RegisterAllocatedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                        bool pMakeDefault);
  static void RegisterNumericProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                      bool pMakeDefault, const TShellColumnId& pColumn);
  static void RegisterAccessedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                       bool pMakeDefault);
  static void RegisterCreatedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                      bool pMakeDefault);
  static void RegisterModifiedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                       bool pMakeDefault);
  static void RegisterDateTakenProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                        bool pMakeDefault);
  static void RegisterDateProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                   bool pMakeDefault, const TShellColumnId& pColumn);
  static void RegisterOwnerProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                    bool pMakeDefault);
  static void RegisterCreatorProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                      bool pMakeDefault);
  static void RegisterKeyWordsProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                       bool pMakeDefault);
  static void RegisterStringProperties(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                       bool pMakeDefault, const std::vector<TShellColumnId>& pColumns);
  // Keywords named after a column ("author:"), through the keyword "mdata:".
  static void RegisterMetaDataProperties(const Ref<ILexerGrammar>& pGrammar);

  static void RegisterANDConjunction(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterORConjunction(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterEqualsOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterNotEqualsOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterLargerOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterLargerOrEqualOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterSmallerOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterSmallerOrEqualOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterRegExOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);
  static void RegisterNotRegExOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier);

  // Nil for an empty value.
  static Ref<IExpression> GetNameExpression(const std::string& pValue, TStringOperator pOperator,
                                            const TShellColumnId& pColumn);
  static Ref<IExpression> GetPathExpression(const std::string& pValue, TStringOperator pOperator);

  // "~", "!~", "=", "!=" compared exactly; any other text is Matches.
  static TStringOperator StringOperatorFromText(const std::string& pOperator);
  // «abc» becomes «*abc*», or «.*abc.*» for a regular-expression operator; a value that holds
  // "*" stays as typed unless pForce is set.
  static std::string MakeContainsPattern(const std::string& pValue, TStringOperator pOperator, bool pForce);
  // The range a date value and operator text stand for; "!=" gives the range of "=" (the caller
  // negates the condition).
  static TTimespan ValueToTimespan(const std::string& pValue, const std::string& pOperator);
  // The query's normalisation of a name: decomposed, combining marks dropped («Café» → «Cafe»).
  static std::string NormalizeText(const std::string& pValue);
};

} // namespace kiv
