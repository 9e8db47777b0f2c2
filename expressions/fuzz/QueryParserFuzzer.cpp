// libFuzzer entry: one query through the lexer, the colouring and the parser of the product
// grammar. Built only with -DKIV_FUZZ=ON by clang (see expressions/CMakeLists.txt).
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Search.Lexer.h"
#include "expressions/Kiv.Search.Parser.h"
#include "expressions/Kiv.Search.Syntax.Colorizing.h"
#include "lib/core/Kiv.StringUtils.Matching.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kiv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize) {
  static TDSMExpressionParser* parser = new TDSMExpressionParser();
  static TQueryColorMappingFunction* mapping =
      new TQueryColorMappingFunction(TDSMSyntaxColorizing::GetColorMapping(parser->GetLexerGrammar()));
  std::string text(reinterpret_cast<const char*>(pData), pSize);

  std::string painted;
  for (const auto& piece : (*mapping)(text)) {
    if (piece.Offset != painted.size()) std::abort();
    painted += piece.Text;
  }
  if (painted != text) std::abort();

  try {
    Ref<IExpression> tree = parser->Parse(text);
    if (tree) (void)tree->ToDisplayString();
  } catch (const EInvalidArgumentValue&) {
  } catch (const ERegularExpressionError&) {
  }
  return 0;
}
