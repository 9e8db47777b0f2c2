/*
 * Cuts query texts into tokens and compares the result, either as one line of text from Lex or
 * token by token through LexTokens and TExpressionLexer. In the text form P, V, O and C mark
 * properties, values, operators and conjunctions, and grouping brackets stand bare. A lexer takes
 * its keywords, operators and conjunctions from a grammar, so the grammar's tables are checked
 * here too. The last test goes on to the parser, because an unknown column name shows its effect
 * only in the condition.
 */
#include "expressions/tests/QueryTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::testing {
namespace {

using T = TTokenType;

struct TLexCase {
  const char* Query;
  const char* Tokens;
};

// Whether a blank becomes a conjunction depends on the keyword before it: "foo bar" holds C[ ],
// but in "size:>10MB foo" the blank is skipped and two values stand side by side. A spelled-out
// AND or OR ends that state, as in "size:>10MB AND foo".
TEST(QueryLexer, CutsQueriesIntoTokens) {
  const TLexCase cases[] = {
      {"", ""},
      {"name:foo", "P[name:] V[foo]"},
      // Keywords in any letter case, kept as typed.
      {"NAME:foo", "P[NAME:] V[foo]"},
      {"foo bar", "V[foo] C[ ] V[bar]"},
      // Conjunctions are case-sensitive: lower-case «and» is a value.
      {"foo and bar", "V[foo] C[ ] V[and] C[ ] V[bar]"},
      {"foo AND bar", "V[foo] C[AND] V[bar]"},
      // The type-change test keeps «!» in the value.
      {"a!=b", "V[a!] O[=] V[b]"},
      {"a != b", "V[a] O[!=] V[b]"},
      {"size:>=5MB", "P[size:] O[>=] V[5MB]"},
      {"name:==x", "P[name:] O[=] O[=] V[x]"},
      {"abc=", "V[abc] O[=]"},
      // After a keyword that ignores blanks the words stay separate values without conjunction.
      {"path:C:\\Program Files", "P[path:] V[C:\\Program] V[Files]"},
      {"\"x y\" z", "V[\"x y\"] C[ ] V[z]"},
      // An unmatched quote is an ordinary character.
      {"\"x y", "V[\"x] C[ ] V[y]"},
      {"modified:1.1.2020,2.2.2020", "P[modified:] V[1.1.2020] V[,] V[2.2.2020]"},
      {"x,y", "V[x] C[,] V[y]"},
      // Blanks, commas and brackets belong to a regular expression.
      {"name:~a (b)", "P[name:] O[~] V[a] V[(b] V[)]"},
      {"name:~a,b OR c", "P[name:] O[~] V[a] V[,] V[b] C[OR] V[c]"},
      {"size:>10MB foo", "P[size:] O[>] V[10MB] V[foo]"},
      {"size:>10MB AND foo", "P[size:] O[>] V[10MB] C[AND] V[foo]"},
      {"(a OR b) c", "( V[a] C[OR] V[b] ) V[c]"},
      {"a(b", "V[a] ( V[b]"},
      // Upper-case words that begin with a conjunction stay words.
      {"ANDROID", "V[ANDROID]"},
      {"ORDERS OR ORACLE", "V[ORDERS] C[OR] V[ORACLE]"},
      {"a AND(b)", "V[a] C[AND] ( V[b] )"},
      {"Überweisung größer", "V[Überweisung] C[ ] V[größer]"},
  };
  // The rows share one grammar, so lexing one query must leave nothing behind in it that changes
  // the next.
  Ref<ILexerGrammar> grammar = ProductGrammar();
  for (const auto& c : cases) EXPECT_EQ(Lex(c.Query, grammar), c.Tokens) << c.Query;
}

TEST(QueryLexer, WithoutBracketSupportBracketsAreValueCharacters) {
  TGrammarSettings settings;
  settings.SupportBrackets = false;
  Ref<ILexerGrammar> grammar = ProductGrammar(settings);
  EXPECT_EQ(Lex("(a OR b)", grammar), "V[(a] C[OR] V[b)]");
  // A bracket standing alone is a whole value here, so the blank after it counts as a conjunction.
  EXPECT_EQ(Lex("( x", grammar), "V[(] C[ ] V[x]");
}

TEST(QueryLexer, RawStringsHoldTheBlanksBeforeEachToken) {
  std::vector<TLexerToken> tokens = LexTokens("foo  bar   \"q r\"", ProductGrammar());
  // A wrong count has to end the test here, since the indexes below would run past the vector.
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1].TokenType, T::ConjunctionToken);
  EXPECT_EQ(tokens[1].TokenString, " ");
  // TokenString is the conjunction's own single blank, while the raw string keeps both blanks as
  // typed. The raw lengths 2, 3, 3 and 5 checked here, with the three letters of "foo", add up to
  // the 16 characters of the text.
  EXPECT_EQ(tokens[1].TokenRawString, "  ");
  EXPECT_EQ(tokens[2].TokenRawString, "bar");
  EXPECT_EQ(tokens[3].TokenRawString, "   ");
  EXPECT_EQ(tokens[4].TokenString, "\"q r\"");
  EXPECT_EQ(tokens[4].TokenRawString, "\"q r\"");

  std::vector<TLexerToken> keyword = LexTokens("size:> 10 MB", ProductGrammar());
  ASSERT_EQ(keyword.size(), 4u);
  // After "size:" blanks make no token of their own, so they go in front of the raw string of the
  // next value.
  EXPECT_EQ(keyword[2].TokenRawString, " 10");
  EXPECT_EQ(keyword[3].TokenRawString, " MB");
}

TEST(QueryLexer, EndOfTextStaysTheCurrentTokenWithTheTrailingBlanks) {
  TExpressionLexer empty("", ProductGrammar());
  // An empty text is at its end with the first move, and the end token is still readable as the
  // current one.
  EXPECT_FALSE(empty.MoveNext());
  EXPECT_EQ(empty.GetCurrentToken().TokenType, T::EndOfFileToken);

  TExpressionLexer lexer("a  ", ProductGrammar());
  EXPECT_TRUE(lexer.MoveNext());
  EXPECT_FALSE(lexer.MoveNext());
  // Moving again at the end must neither fail nor lose the two trailing blanks, which are checked
  // below.
  EXPECT_FALSE(lexer.MoveNext());
  EXPECT_EQ(lexer.GetCurrentToken().TokenType, T::EndOfFileToken);
  EXPECT_EQ(lexer.GetCurrentToken().TokenRawString, "  ");
  EXPECT_EQ(lexer.GetLastToken().TokenType, T::EndOfFileToken);
}

TEST(QueryLexer, PeekReadsAheadWithoutMoving) {
  TExpressionLexer lexer("name:a OR b", ProductGrammar());
  // Before the first move the text's first token counts as one ahead.
  EXPECT_EQ(lexer.Peek(1).TokenType, T::PropertyToken);
  ASSERT_TRUE(lexer.MoveNext());
  EXPECT_EQ(TokenText(lexer.Peek(0)), "P[name:]");
  EXPECT_EQ(TokenText(lexer.Peek(1)), "V[a]");
  EXPECT_EQ(TokenText(lexer.Peek(2)), "C[OR]");
  EXPECT_EQ(TokenText(lexer.Peek(3)), "V[b]");
  // The text has four tokens and the lexer stands on the first, so the fourth step ahead is
  // already past them. Any larger step gives the end token as well.
  EXPECT_EQ(lexer.Peek(4).TokenType, T::EndOfFileToken);
  EXPECT_EQ(lexer.Peek(9).TokenType, T::EndOfFileToken);
  // The peeks above must not have moved the lexer, otherwise the next move would skip "a".
  EXPECT_EQ(TokenText(lexer.GetCurrentToken()), "P[name:]");
  ASSERT_TRUE(lexer.MoveNext());
  EXPECT_EQ(TokenText(lexer.GetCurrentToken()), "V[a]");
  EXPECT_EQ(TokenText(lexer.GetLastToken()), "P[name:]");

  // Looking ahead from a value sees the blank conjunction in front of the next value.
  TExpressionLexer words("a b", ProductGrammar());
  words.MoveNext();
  EXPECT_EQ(TokenText(words.Peek(1)), "C[ ]");
}

// Walking ahead and peeking one by one must agree in text and raw blanks. The queries mix brackets
// that group, brackets inside a regular expression and one inside quotes.
TEST(QueryLexer, PeekEachHandsOutWhatSuccessivePeeksReturn) {
  for (const char* query : {"a (b OR c) d", "name:~x (y) OR \"q)\" (z)", "size:> 1 MB, path:a b"}) {
    TExpressionLexer lexer(query, ProductGrammar());
    lexer.MoveNext();
    std::vector<std::string> walked;
    lexer.PeekEach([&](const TLexerToken& pToken) {
      walked.push_back(TokenText(pToken) + "|" + pToken.TokenRawString);
      // Returning true keeps the walk going up to the end token, which the check after the loop
      // expects.
      return true;
    });
    for (size_t i = 0; i < walked.size(); ++i) {
      // The walk starts behind the current token, so walked[0] belongs to Peek(1).
      TLexerToken peeked = lexer.Peek(static_cast<int>(i + 1));
      EXPECT_EQ(TokenText(peeked) + "|" + peeked.TokenRawString, walked[i]) << query << " at " << i;
    }
    EXPECT_EQ(walked.back(), "EOF|");
  }
}

TEST(QueryLexer, SetPositionReadsTheTokenAtAnOffset) {
  TExpressionLexer lexer("a OR b", ProductGrammar());
  // Offset 4 is the blank before "b". The token is read at once without MoveNext, and its end is
  // 6, the length of the text.
  lexer.SetPosition(4);
  EXPECT_EQ(TokenText(lexer.GetCurrentToken()), "V[b]");
  EXPECT_EQ(lexer.GetCurrentTokenEnd(), 6u);
  lexer.SetBuffer("x");
  // A new buffer drops the token read from the old one, so MoveNext has to come before the current
  // token is of use.
  EXPECT_EQ(lexer.GetCurrentToken().TokenType, T::InvalidToken);
  EXPECT_TRUE(lexer.MoveNext());
  EXPECT_EQ(TokenText(lexer.GetCurrentToken()), "V[x]");
}

TEST(QueryGrammar, TablesFollowTheirKeyRules) {
  Ref<ILexerGrammar> grammar = ProductGrammar();
  Ref<IProperties> properties = grammar->GetProperties();
  EXPECT_TRUE(properties->IsProperty("Modified:"));
  EXPECT_FALSE(properties->IsProperty("modified"));
  EXPECT_EQ(properties->GetDefaultProperty().Identifier, "name:");
  // These characters do not act as conjunctions after a date keyword, so a comma between two dates
  // comes out as a value.
  EXPECT_EQ(properties->GetIgnoreChars("CREATED:"), " ,");
  // An unknown keyword gives settings with an empty function instead of an exception, so callers
  // have to test the function before calling it.
  EXPECT_FALSE(properties->GetPropertySettings("nokey:").PropertyFunction);

  Ref<IConjunctions> conjunctions = grammar->GetConjunctions();
  EXPECT_TRUE(conjunctions->IsConjunction(" "));
  EXPECT_FALSE(conjunctions->IsConjunction("or"));
  EXPECT_TRUE(conjunctions->IsDefaultConjunction("AND"));
  EXPECT_TRUE(conjunctions->IsDefaultConjunction(" "));
  EXPECT_FALSE(conjunctions->IsDefaultConjunction(","));
  // Unlike an unknown keyword, an unknown conjunction still gives a function that can be called.
  EXPECT_TRUE(conjunctions->GetConjunctionFunction("unknown"));

  Ref<IOperators> operators = grammar->GetOperators();
  EXPECT_EQ(operators->GetDefaultOperator().Identifier, "=");
  EXPECT_EQ(operators->GetIgnoreChars("!~"), " ,()");
  // "==" is no operator of its own, so it has no characters to ignore and the lexer cuts it into
  // two "=".
  EXPECT_EQ(operators->GetIgnoreChars("=="), "");

  EXPECT_EQ(grammar->GetTokenType("("), T::StartMarkerToken);
  // The one-character string is built by hand, because the literal "\0" would arrive as an empty
  // string.
  EXPECT_EQ(grammar->GetTokenType(std::string(1, '\0')), T::EndOfFileToken);
  EXPECT_EQ(grammar->GetTokenType("x"), T::ValueToken);

  properties->RemoveProperty("NAME:");
  // Removing the keyword in another letter case also takes away the default property, which is
  // then returned with an empty identifier.
  EXPECT_TRUE(properties->GetDefaultProperty().Identifier.empty());
  EXPECT_FALSE(properties->IsProperty("name:"));
}

TEST(QueryGrammar, AdditionalSyntaxAddsSizeDateAndOwnerKeywords) {
  TGrammarSettings settings;
  settings.UseAdditionalSyntax = false;
  Ref<ILexerGrammar> plain = ProductGrammar(settings);
  EXPECT_TRUE(plain->GetProperties()->IsProperty("attribute:"));
  for (const char* keyword : {"size:", "allocated:", "accessed:", "created:", "modified:", "datetaken:", "owner:",
                              "creator:", "keyword:"}) {
    EXPECT_FALSE(plain->GetProperties()->IsProperty(keyword)) << keyword;
    EXPECT_TRUE(ProductGrammar()->GetProperties()->IsProperty(keyword)) << keyword;
  }
  // Without the keyword "size:" is a plain value, yet ">" is still cut off as an operator.
  EXPECT_EQ(Lex("size:>1", plain), "V[size:] O[>] V[1]");
}

TEST(QueryGrammar, MetaDataKeywordsNameAColumn) {
  Ref<ILexerGrammar> grammar(Make<TLexerGrammar>(TGrammarSettings::Default()).Get());
  TDSMParserSyntax::RegisterNameProperty(grammar, "name:", true);
  TDSMParserSyntax::RegisterANDConjunction(grammar, " ");
  TDSMParserSyntax::RegisterEqualsOperator(grammar, "=");
  TDSMParserSyntax::RegisterNotEqualsOperator(grammar, "!=");
  TDSMParserSyntax::RegisterMetaDataProperties(grammar);
  EXPECT_TRUE(grammar->GetProperties()->GetSupportMetaData());
  // Here the blank after the owner's value is a conjunction, unlike the blank after "path:" in the
  // product grammar.
  EXPECT_EQ(Lex("owner:bob x", grammar), "P[owner:] V[bob] C[ ] V[x]");
  // A column name without colon is an ordinary word.
  EXPECT_EQ(Lex("owner", grammar), "V[owner]");

  TExpressionParser parser(grammar);
  EXPECT_EQ(Tree(parser.Parse("Owner:bob")), "Owner contains bob");
  EXPECT_EQ(Tree(parser.Parse("owner:!=bob")), "Owner !contains bob");
  // An unknown column name raises no error: the whole text, colon included, is searched for in the
  // name.
  EXPECT_EQ(Tree(parser.Parse("nosuchcolumn:bob")), "Name matches *nosuchcolumn:bob*");
}

} // namespace
} // namespace kiv::testing
