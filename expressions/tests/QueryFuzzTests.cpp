// Mutated queries through the lexer, the parser and the colouring: nothing may crash, hang or
// raise anything but the parser's own error, the tokens and coloured pieces must cover the text,
// and the trees must stay within the nesting the parser allows. The number of rounds comes from
// KIV_QUERY_FUZZ_ITERATIONS (a fixed count, so the run is the same every time).
#include "expressions/tests/QueryTestSupport.h"

#include "expressions/Kiv.Search.Syntax.Colorizing.h"
#include "testsupport/Kiv.Test.Mutate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace kiv::testing {
namespace {

// Well-formed queries stand beside broken ones such as "name: OR" and "a OR OR (b)", so mutations
// start on both sides of what the parser accepts.
const char* const kSeeds[] = {
    "name:report ext:pdf;docx size:>10MB OR modified:last week",
    "a b OR c",
    "a OR (b c) d",
    "(a OR b) c",
    "a AND (b OR c) OR d",
    "path:C:\\Program Files",
    "size:> 10 MB",
    "modified:1.1.2020,2.2.2020",
    "name:~a (b) OR x",
    "\"x y\" z",
    "name:x;\"y\"",
    "attribute:!=H",
    "content:\"two words\" cont:~x.*y",
    "creator:admin owner:!=a;b keyword:k*",
    "size:10KB-20KB allocated:<=1GB",
    "modified:2024 created:März accessed:heute datetaken:>1.2.2020",
    "name:==x a!=b",
    "ANDROID ORDERS",
    ".pdf 10MB 2024 audio",
    "\"a(\" (b OR c)",
    "a OR OR (b)",
    "name: OR",
};

// Besides whole tokens there are single characters that cut or join tokens, unbalanced brackets
// and quotes, an empty text, and the byte 0xFF, which is not valid UTF-8.
const char* const kPieces[] = {
    " ",     "(",     ")",      "\"",         ",",    ";",      "=",     "!",     "<",    ">",
    "~",     ":",     "-",      "*",          "?",    "\\",     "/",     ".",     "a",    "Z",
    "7",     "AND",   "OR",     " AND ",      " OR ", "name:",  "size:", "ext:",  "path:", "modified:",
    "!=",    "!~",    ">=",     "attribute:", "\xC3\xA4", "\xFF", "", "MB",
    "2020",  "last",  "week",   "filetype:",  "((",   "))",     "\"\"",  "  ",
};

// A leaf counts as 1 and a node as one more than its deepest child: an OR over a leaf and an AND
// of two leaves gives 3. A null reference also counts as 1, because the cast then yields null.
size_t TreeDepth(const Ref<IExpression>& pExpression) {
  auto* multi = dynamic_cast<TMultiExpression*>(pExpression.Get());
  if (!multi) return 1;
  size_t deepest = 0;
  for (const auto& sub : multi->SubExpressions()) deepest = std::max(deepest, TreeDepth(sub));
  return deepest + 1;
}

std::string Mutate(std::mt19937& pRandom, std::string pText, const std::vector<std::string>& pPool) {
  return test::MutateText(pRandom, std::move(pText), kPieces, pPool, 400);
}

void CheckQuery(const std::string& pText, IExpressionParser& pParser, const TQueryColorMappingFunction& pMapping) {
  // Adds the query to each failure reported below, with unprintable bytes escaped so that it can
  // be copied into a test.
  SCOPED_TRACE(::testing::PrintToString(pText));
  Ref<ILexerGrammar> grammar = pParser.GetLexerGrammar();

  TExpressionLexer lexer(pText, grammar);
  std::string covered;
  size_t tokens = 0;
  while (lexer.MoveNext()) {
    covered += lexer.GetCurrentToken().TokenRawString;
    // Each token must use up at least one byte, so there cannot be more tokens than bytes. A lexer
    // stuck in one place is stopped here instead of looping for ever.
    ASSERT_LE(++tokens, pText.size()) << "the lexer does not advance";
  }
  // The loop ends on the end token without adding it. Blanks at the end of the text belong to that
  // token: for "a " the loop collects "a" and this line the blank.
  covered += lexer.GetCurrentToken().TokenRawString;
  EXPECT_EQ(covered, pText);

  std::string painted;
  for (const auto& piece : pMapping(pText)) {
    EXPECT_EQ(piece.Offset, painted.size());
    painted += piece.Text;
  }
  EXPECT_EQ(painted, pText);

  Ref<IExpression> tree;
  try {
    tree = pParser.Parse(pText);
  } catch (const EInvalidArgumentValue&) {
    // A refused query is a good outcome. The text checks above have already run, so they also hold
    // for queries the parser rejects.
    return;
  } catch (const ERegularExpressionError&) {
    // A whole-word name condition refuses a value that is no UTF-8; the parser passes that on.
    return;
  } catch (const std::exception& e) {
    // Other standard exceptions become a failure that names the query through the trace, instead
    // of leaving the test without it.
    ADD_FAILURE() << "raised " << e.what();
    return;
  }
  // The parser may return no tree without raising an error; there is nothing to measure then.
  if (!tree) return;
  // The bound is derived from the parser's own constant, so a changed nesting limit moves it
  // along.
  EXPECT_LE(TreeDepth(tree), size_t(2 * TExpressionParser::MaximumNesting + 2));
  // One text that is not empty is enough. The && stops at the first such text, so the later calls
  // run only when the earlier ones gave nothing.
  EXPECT_FALSE(tree->ToString().empty() && tree->ToDisplayString().empty() && Tree(tree).empty());
}

TEST(QueryFuzz, MutatedQueriesNeitherCrashNorLoseText) {
  long iterations = 3000;
  // A value that is not a number is read as 0 and raised to 1, as is a negative one, so at least
  // one mutated query is checked.
  if (const char* text = std::getenv("KIV_QUERY_FUZZ_ITERATIONS")) iterations = std::max(1L, std::atol(text));

  TDSMExpressionParser plain;
  TGrammarSettings noBrackets;
  noBrackets.SupportBrackets = false;
  TDSMExpressionParser withoutBrackets(noBrackets);
  Ref<TFileTypeGroups> groups = Make<TFileTypeGroups>();
  groups->Add("Audio", "*.mp3", "", "");
  groups->Add("Source Code", "*.cpp", "", "");
  TGrammarSettings language;
  language.LanguageProcessing = true;
  language.AvailableFileGroups = Ref<IFileTypeGroups>(groups.Get());
  TDSMExpressionParser languageParser(language);
  // A parser and its mapping share an index. They must stay in the same order, or a text would be
  // coloured by one grammar and parsed by another.
  IExpressionParser* parsers[] = {&plain, &withoutBrackets, &languageParser};
  TQueryColorMappingFunction mappings[] = {TDSMSyntaxColorizing::GetColorMapping(plain.GetLexerGrammar()),
                                           TDSMSyntaxColorizing::GetColorMapping(withoutBrackets.GetLexerGrammar()),
                                           TDSMSyntaxColorizing::GetColorMapping(languageParser.GetLexerGrammar())};

  // The generator's sequence for a given seed is fixed by the C++ standard, so a failing round can
  // be repeated with the same count.
  std::mt19937 random(72);
  std::vector<std::string> pool(std::begin(kSeeds), std::end(kSeeds));
  // The unchanged seeds go through all three parsers first, so a plain fault shows up before any
  // mutation.
  for (const auto& seed : pool)
    for (int p = 0; p < 3; ++p) CheckQuery(seed, *parsers[p], mappings[p]);
  // Stops after the first failing query, which keeps one bad input from flooding the output.
  for (long i = 0; i < iterations && !::testing::Test::HasFailure(); ++i) {
    std::string query = Mutate(random, pool[random() % pool.size()], pool);
    int p = static_cast<int>(i % 3);
    CheckQuery(query, *parsers[p], mappings[p]);
    // Mutated queries return to the pool, so changes pile up over the rounds. The pool grows from
    // 22 seeds to 500 entries in 478 rounds; after that a new query replaces a random entry,
    // possibly a seed, and memory stays bounded.
    if (pool.size() < 500)
      pool.push_back(query);
    else
      pool[random() % pool.size()] = query;
  }
}

} // namespace
} // namespace kiv::testing
