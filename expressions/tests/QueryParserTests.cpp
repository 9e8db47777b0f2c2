/*
 * Parses query texts and compares the resulting condition trees with their text form from Tree,
 * where "nil" stands for no condition. Some tests go further and ask the conditions for their
 * answer on made-up items, print them for display or clone them. Dates and file type groups depend
 * on settings outside the parser, so two fixtures set these before each test and put them back or
 * clear them afterwards. The remaining tests cover errors, the limits on length and nesting, and
 * the helpers that normalize text and build patterns.
 */
#include "expressions/tests/CondTestSupport.h"
#include "expressions/tests/QueryTestSupport.h"

#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::testing {
namespace {

// Tree holds the expected text, in most tests the output of Tree and in
// ParsesBackToTheTextOfItsTree the display string.
struct TParseCase {
  const char* Query;
  const char* Tree;
};

// Runs the rows through the one parser passed in, so state left over from one query would show up
// in a later row.
void ExpectTrees(IExpressionParser& pParser, std::initializer_list<TParseCase> pCases) {
  for (const auto& c : pCases) {
    // An exception is turned into a failure that names its query, and the rows after it still run.
    try {
      EXPECT_EQ(Tree(pParser.Parse(c.Query)), c.Tree) << c.Query;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.Query << " raised " << e.what();
    }
  }
}

// AND terms are collected in one flat list, while OR nests to the right: "a OR b OR c" becomes a
// OR (b OR c). A bracketed group closes the term before it, so "a OR (b c) d" joins d to the whole
// OR, whereas "a OR b c" keeps the AND inside its right side.
TEST(QueryParser, AndBindsTighterThanOrAndBracketsGroup) {
  TDSMExpressionParser parser;
  ExpectTrees(parser, {
                          {"a", "Name matches *a*"},
                          {"a b OR c", "((Name matches *a* AND Name matches *b*) OR Name matches *c*)"},
                          {"a OR b c", "(Name matches *a* OR (Name matches *b* AND Name matches *c*))"},
                          {"a OR b OR c", "(Name matches *a* OR (Name matches *b* OR Name matches *c*))"},
                          {"a, b", "(Name matches *a* OR Name matches *b*)"},
                          {"a AND b", "(Name matches *a* AND Name matches *b*)"},
                          {"foo and bar", "(Name matches *foo* AND Name matches *and* AND Name matches *bar*)"},
                          {"a OR (b c) d",
                           "((Name matches *a* OR (Name matches *b* AND Name matches *c*)) AND Name matches *d*)"},
                          {"(a OR b) c", "((Name matches *a* OR Name matches *b*) AND Name matches *c*)"},
                          {"a AND (b OR c) OR d",
                           "((Name matches *a* AND (Name matches *b* OR Name matches *c*)) OR Name matches *d*)"},
                          {"a (b OR c) d",
                           "(Name matches *a* AND (Name matches *b* OR Name matches *c*) AND Name matches *d*)"},
                          {"(a) OR (b)", "(Name matches *a* OR Name matches *b*)"},
                          {"((a))", "Name matches *a*"},
                          {"(a OR (b (c OR d)))",
                           "(Name matches *a* OR (Name matches *b* AND (Name matches *c* OR Name matches *d*)))"},
                          // A group after a conjunction that starts no term is dropped.
                          {"a OR OR (b)", "Name matches *a*"},
                      });
}

// Unbalanced brackets void the whole query, even when a term such as "a" is readable. A keyword or
// conjunction left without a value only loses itself, so "foo OR" still searches for foo.
TEST(QueryParser, TextsWithoutACompleteTermGiveNothing) {
  TDSMExpressionParser parser;
  ExpectTrees(parser, {
                          {"", "nil"},
                          {"  ", "nil"},
                          {"(a", "nil"},
                          {"a)", "nil"},
                          {")a(", "nil"},
                          {"()", "nil"},
                          {"name:", "nil"},
                          {"name: OR", "nil"},
                          {"name: OR x", "nil"},
                          {"OR", "nil"},
                          {"foo name:", "Name matches *foo*"},
                          {"foo OR", "Name matches *foo*"},
                          // A keyword whose value gives no condition ends the level with what came before.
                          {"a name:; b", "Name matches *a*"},
                          {"name:; b", "nil"},
                      });
}

// A plain value is wrapped in stars and one with its own wildcards is kept as typed. A backslash
// in a name value moves the search from the name to the path, so "name:docs\\a" tests DisplayPath.
TEST(QueryParser, KeywordsBuildTheirConditions) {
  TDSMExpressionParser parser;
  // Sizes count in steps of 1024, so 100MB is 100 * 1048576 = 104857600. A bare number after ">"
  // means bytes, but a bare range means megabytes: "1-5" runs from 1048576 to 5242880. A unit at
  // the end of a range holds for both ends, as in "10-20MB". In "size:>10MB foo" the word joins
  // the size value and makes it unreadable, while AND separates the two.
  ExpectTrees(parser, {
                          {"name:report", "Name matches *report*"},
                          {"NAME:report", "Name matches *report*"},
                          {"name:a*.txt", "Name matches a*.txt"},
                          {"name:!=tmp", "Name !matches *tmp*"},
                          {"name:x;\"y\"", "(Name matches *x* OR Name matches y [word])"},
                          {"name:\"a?c\"", "Name matches *a?c* [word]"},
                          {"name:a;c:\\temp;b",
                           "(Name matches *a* OR DisplayPath matches *c:\\temp* OR Name matches *b*)"},
                          {"name:docs\\a", "DisplayPath matches *docs\\a*"},
                          {"name:~^a.c$", "Name regex ^a.c$"},
                          {"name:~a (b)", "Name regex a (b)"},
                          {"name:~docs\\\\a", "FullPath regex docs\\\\a"},
                          {"name:==x", "Name matches *=x*"},
                          {"a != b", "(Name matches *a* AND Name !matches *b*)"},
                          {"path:C:\\Program Files", "FullPath matches *C:\\Program Files*"},
                          {"path:/home/ann", "FullPath matches */home/ann*"},
                          {"path:temp", "parent matches *temp*"},
                          {"path:~a\\/b", "FullPath regex .*a\\/b.*"},
                          {"ext:pdf;docx", "(type = .pdf OR type = .docx)"},
                          {"extension:*.pdf;.txt", "(type = *.pdf OR type = .txt)"},
                          {"ext:!=pdf", "type != .pdf"},
                          {"content:invoice", "content contains invoice"},
                          {"cont:\"two words\"", "content contains two words [word]"},
                          {"content:!=draft", "content !contains draft"},
                          {"content:~inv.ice", "content regex inv.ice"},
                          {"attribute:RH", "attributes Readonly, Hidden set"},
                          {"attribute:R H", "attributes Readonly, Hidden set"},
                          {"attribute:!=H", "attributes Hidden not set"},
                          {"size:>100", "Size > 100"},
                          {"size:>100MB", "Size > 104857600"},
                          {"size:> 10 MB", "Size > 10485760"},
                          {"size:<=1KB", "Size <= 1024"},
                          {"allocated:>=2GB", "Allocated >= 2147483648"},
                          {"size:1-5", "(Size >= 1048576 AND Size <= 5242880)"},
                          {"size:10-20MB", "(Size >= 10485760 AND Size <= 20971520)"},
                          {"size:10KB-20KB", "(Size >= 10240 AND Size <= 20480)"},
                          // Unreadable sizes match nothing.
                          {"size:>abc", "Size > 9223372036854775807"},
                          {"size:abc", "Size = -9223372036854775808"},
                          {"size:1-2-3", "Size = -9223372036854775808"},
                          {"size:>10MB foo", "Size > 9223372036854775807"},
                          {"size:>10MB AND foo", "(Size > 10485760 AND Name matches *foo*)"},
                          // The comma is OR after "size:".
                          {"size:>1,5GB", "(Size > 1 OR Name matches *5GB*)"},
                          {"owner:ann", "Owner matches *ann*"},
                          {"owner:!=ann", "Owner !contains *ann*"},
                          {"creator:admin", "(OfficeAuthor matches *admin* OR Owner matches *admin*)"},
                          {"keyword:a;b*",
                           "(System.Keywords matches *a* OR System.Keywords matches *b*)"},
                      });
}

// An item with plain column values (attributes, sizes).
class TValuedItem : public TCondItem {
public:
  TValuedItem(std::string pPath, uint32_t pAttributes, int64_t pSize) : TCondItem(std::move(pPath), false) {
    Values[ViewCol(TViewType::vt_Attributes)] = pAttributes;
    Values[ViewCol(TViewType::vt_Size)] = pSize;
  }
  // Finds the column by equality and not through the map's order. A column without a stored value
  // is answered by the base class.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    for (const auto& [column, value] : Values)
      if (column == pColumn) return value;
    return TCondItem::GetPlainValue(pColumn);
  }
  // std::map needs a strict order of its keys, which the text form of the column id provides.
  struct TLess {
    bool operator()(const TShellColumnId& a, const TShellColumnId& b) const {
      return TMetaDataHelperEx::ToString(a) < TMetaDataHelperEx::ToString(b);
    }
  };
  std::map<TShellColumnId, int64_t, TLess> Values;
};

// A bad value still gives a condition, not an error or nil, and that condition matches no item.
// The checks ask for "not Match" and leave open which other answer comes back.
TEST(QueryParser, ConditionsOfBadValuesMatchNothing) {
  TDSMExpressionParser parser;
  Ref<TValuedItem> plain = Make<TValuedItem>("/data/report.txt", 0x20u, 5000);
  // 0x22 differs from the other item's 0x20 in the bit 0x02, which is the one "attribute:H" tests.
  Ref<TValuedItem> hidden = Make<TValuedItem>("/data/.hidden", 0x22u, 0);
  // The bad values are an unknown letter, an unreadable size and a letter given twice.
  for (const char* query : {"attribute:X", "size:>abc", "attribute:RR"}) {
    Ref<IExpression> condition = parser.Parse(query);
    ASSERT_TRUE(condition) << query;
    EXPECT_NE(AnswerFor(*condition, *plain), TMatchResultValue::Match) << query;
    EXPECT_NE(AnswerFor(*condition, *hidden), TMatchResultValue::Match) << query;
  }
  EXPECT_EQ(AnswerFor(*parser.Parse("attribute:H"), *hidden), TMatchResultValue::Match);
  EXPECT_EQ(AnswerFor(*parser.Parse("attribute:!=H"), *plain), TMatchResultValue::Match);
  EXPECT_EQ(AnswerFor(*parser.Parse("report"), *plain), TMatchResultValue::Match);
  // Neither side may match: the path "/data/.hidden" does not contain "report", and the unreadable
  // size matches nothing.
  EXPECT_NE(AnswerFor(*parser.Parse("report OR size:>abc"), *hidden), TMatchResultValue::Match);
  // Straight through the keywords' functions, where the comma and "!" reach them.
  Ref<IProperties> keywords = parser.GetLexerGrammar()->GetProperties();
  // The parser would cut this value at the comma, so the function is called directly. It takes no
  // decimal comma and compares with the largest 64-bit number, which no size can exceed.
  Ref<IExpression> decimal = keywords->GetPropertySettings("size:").PropertyFunction("size:", "1,5GB", ">");
  EXPECT_EQ(Tree(decimal), "Size > 9223372036854775807");
  Ref<IExpression> notX = keywords->GetPropertySettings("attribute:").PropertyFunction("attribute:", "X", "!=");
  // The unknown letter matches no item, so its negation matches both.
  EXPECT_EQ(AnswerFor(*notX, *plain), TMatchResultValue::Match);
  EXPECT_EQ(AnswerFor(*notX, *hidden), TMatchResultValue::Match);
  // The item has 5000 bytes, which lies between 4KB = 4096 and 5KB = 5120.
  EXPECT_EQ(AnswerFor(*parser.Parse("size:>4KB"), *plain), TMatchResultValue::Match);
  EXPECT_NE(AnswerFor(*parser.Parse("size:>5KB"), *plain), TMatchResultValue::Match);
}

// The German date forms, restored afterwards.
class QueryDates : public ::testing::Test {
protected:
  // Keeps the current settings and changes a copy, so whatever is not set here stays as it was.
  // The slash in the short format stands for the separator, which gives texts such as
  // "19.06.2024".
  void SetUp() override {
    fSaved = GetLocaleFormatSettings();
    TLocaleFormatSettings german = fSaved;
    german.DateSeparator = ".";
    german.ShortDateFormat = "dd/mm/yyyy";
    // "März 2023" and "februar" are recognized by these names.
    german.LongMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                             "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    SetLocaleFormatSettings(german);
  }
  // GoogleTest calls this even after a failed assertion, so later tests do not inherit the German
  // settings.
  void TearDown() override { SetLocaleFormatSettings(fSaved); }

  TLocaleFormatSettings fSaved;
};

// Ranges include both ends to the second: "<1.2.2020" stops at 23:59:59 of the day before, and
// ">1.2.2020" starts at midnight of the day after. An open side runs to the year 0100 or to the
// end of 9999. A time given to the minute covers that minute, from 10:30:00 to 10:30:59.
TEST_F(QueryDates, DateKeywordsCoverWholeDaysAndRanges) {
  TDSMExpressionParser parser;
  ExpectTrees(parser, {
                          {"modified:1.2.2020", "LastChange in 2020-02-01 00:00:00..2020-02-01 23:59:59"},
                          {"modified:<1.2.2020", "LastChange in 0100-01-01 00:00:00..2020-01-31 23:59:59"},
                          {"modified:<=1.2.2020", "LastChange in 0100-01-01 00:00:00..2020-02-01 23:59:59"},
                          {"modified:>=1.2.2020", "LastChange in 2020-02-01 00:00:00..9999-12-31 23:59:59"},
                          // After the day, not in its last second.
                          {"modified:>1.2.2020", "LastChange in 2020-02-02 00:00:00..9999-12-31 23:59:59"},
                          {"created:1.2.2020 - 3.2.2020", "CreationDate in 2020-02-01 00:00:00..2020-02-03 23:59:59"},
                          {"accessed:1.2.2020 10:30", "LastAccess in 2020-02-01 10:30:00..2020-02-01 10:30:59"},
                          // "!=" is the day's range negated, not an empty range.
                          {"modified:!=1.2.2020", "LastChange not in 2020-02-01 00:00:00..2020-02-01 23:59:59"},
                          {"modified:2024", "LastChange in 2024-01-01 00:00:00..2024-12-31 23:59:59"},
                          // A year compared: before its first day, after its last, or either with it.
                          {"modified:<2024", "LastChange in 0100-01-01 00:00:00..2023-12-31 23:59:59"},
                          {"modified:<=2024", "LastChange in 0100-01-01 00:00:00..2024-12-31 23:59:59"},
                          {"modified:>2024", "LastChange in 2025-01-01 00:00:00..9999-12-31 23:59:59"},
                          {"modified:>=2024", "LastChange in 2024-01-01 00:00:00..9999-12-31 23:59:59"},
                          {"modified:März 2023", "LastChange in 2023-03-01 00:00:00..2023-03-31 23:59:59"},
                          {"datetaken:1.2.2020", "System.Photo.DateTaken in 2020-02-01 00:00:00..2020-02-01 23:59:59"},
                      });
}

// On a Wednesday, the 19th, "last week" is the Monday to Sunday before, the 10th to the 16th. A
// month without a year takes the current one, so "februar" ends on the 29th in 2024 and "Februar
// 2023" on the 28th.
TEST_F(QueryDates, DateWordsBecomeDateTexts) {
  // Words such as "heute" depend on the clock, which is therefore held at a fixed moment.
  SetNowFunction([] { return std::chrono::system_clock::from_time_t(1718784000); }); // Wed 2024-06-19 08:00 UTC
  struct TCase {
    const char* Value;
    // Empty when the value is no date, which includes a date followed by anything more, such as
    // "februar 2023 1".
    std::optional<std::string> Text;
  } cases[] = {
      {"2024", "01.01.2024-31.12.2024"},
      {"heute", "19.06.2024"},
      {"Yesterday", "18.06.2024"},
      {"last week", "10.06.2024 - 16.06.2024"},
      // The running month has no end yet.
      {"dieser monat", "01.06.2024 - 31.12.9999"},
      {"letztes jahr", "01.01.2023 - 31.12.2023"},
      {"februar", "01.02.2024-29.02.2024"},
      {"Februar 2023", "01.02.2023-28.02.2023"},
      {"februar x", std::nullopt},
      {"februar 2023 1", std::nullopt},
      {"20245", std::nullopt},
      {"report", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TExpressionParser::TryParseDateText(c.Value), c.Text) << c.Value;
  // The fixture restores only the locale, so the clock has to be released here. EXPECT_EQ does not
  // leave the test, so a failed row still gets this far.
  SetNowFunction(nullptr);
}

// In the first query the bracket at offset 2 lies inside the quotes and the group opens at offset
// 5. In the second the escaped bracket belongs to the regular expression, and the group starts
// only after OR.
TEST(QueryParser, GroupsAreFoundByTheirTokensNotByTheFirstBracketInTheText) {
  TDSMExpressionParser parser;
  ExpectTrees(parser, {
                          {"\"a(\" (b OR c)", "(Name matches a( [word] AND (Name matches *b* OR Name matches *c*))"},
                          {"name:~x\\(y OR (b OR c)",
                           "(Name regex x\\(y OR (Name matches *b* OR Name matches *c*))"},
                      });
}

// The display string may list operands in another order than typed: "name:\"x\" OR path:/tmp"
// shows FullPath first. Sizes appear with their unit again, as in "1 MB".
TEST(QueryParser, ParsesBackToTheTextOfItsTree) {
  TDSMExpressionParser parser;
  const TParseCase texts[] = {
      {"a b OR c",
       "(Name matches pattern \"*a*\" AND Name matches pattern \"*b*\") OR Name matches pattern \"*c*\""},
      {"name:\"x\" OR path:/tmp", "FullPath matches pattern \"*/tmp*\" OR Name matches pattern \"x\""},
      {"ext:pdf size:>=1MB", "FileType equals \".pdf\" AND Size >= 1 MB"},
      {"attribute:!=H content:inv", "Attributes [H] not set AND FileContent contains \"inv\""},
      {"owner:ann OR (x, y)",
       "(Name matches pattern \"*x*\" OR Name matches pattern \"*y*\") OR Owner matches pattern \"*ann*\""},
  };
  for (const auto& c : texts) EXPECT_EQ(parser.Parse(c.Query)->ToDisplayString(), c.Tree) << c.Query;
  // Brackets that only repeat the normal precedence leave no trace in the tree.
  EXPECT_EQ(parser.Parse("a b OR c")->ToString(), parser.Parse("(a b) OR c")->ToString());
  EXPECT_EQ(parser.Parse("size:>1KB name:x")->ToDisplayString(), "Name matches pattern \"*x*\" AND Size > 1 KB");
  Ref<IExpression> tree = parser.Parse("report (ext:pdf OR size:>1MB)");
  auto* cloneable = dynamic_cast<ICloneable<Ref<IExpression>>*>(tree.Get());
  // A failed cast gives null, so the test has to stop before Clone is called through it.
  ASSERT_TRUE(cloneable);
  Ref<IExpression> copy = cloneable->Clone();
  EXPECT_EQ(Tree(copy), Tree(tree));
  // Equals has to compare by content, since the clone is taken through its own call and not by
  // copying the reference.
  EXPECT_TRUE(copy->Equals(tree));
}

// An EInvalidArgumentValue from a keyword's function comes out as the same type, but with the
// whole query in its message and the first exception inside. An EConvertError keeps its type.
TEST(QueryParser, FailingConditionsAreReportedWithTheQuery) {
  Ref<ILexerGrammar> grammar(Make<TLexerGrammar>(TGrammarSettings::Default()).Get());
  grammar->GetProperties()->AddProperty(
      "bad:",
      [](const std::string&, const std::string& pValue, const std::string&) -> Ref<IExpression> {
        throw EInvalidArgumentValue("pValue", pValue, "refused");
      },
      "", false);
  TDSMParserSyntax::RegisterNameProperty(grammar, "name:", true);
  TDSMParserSyntax::RegisterANDConjunction(grammar, " ");
  TDSMParserSyntax::RegisterEqualsOperator(grammar, "=");
  TExpressionParser parser(grammar);
  try {
    parser.Parse("a bad:x");
    FAIL() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    // The message names the full text "a bad:x" and not just the refused value "x".
    EXPECT_STREQ(e.what(), "Failed to parse: a bad:x");
    EXPECT_TRUE(e.InnerException());
  }
  // The keyword is added after the parser was built and still works below, because the parser uses
  // this same grammar object.
  grammar->GetProperties()->AddProperty(
      "other:", [](const std::string&, const std::string&, const std::string&) -> Ref<IExpression> {
        throw EConvertError("other");
      },
      "", false);
  EXPECT_THROW(parser.Parse("other:x"), EConvertError);
  // The byte FF never occurs in UTF-8, so the quoted value cannot be turned into a regular
  // expression.
  EXPECT_THROW(TDSMExpressionParser().Parse("\"a\xFF\""), ERegularExpressionError);
}

// Each limit is tested at its last allowed value and one beyond, so an error of one in either
// direction is noticed.
TEST(QueryParser, RefusesQueriesBeyondTheLengthAndNestingLimits) {
  TDSMExpressionParser parser;
  const size_t longest = TExpressionParser::MaximumQueryLength;
  EXPECT_TRUE(parser.Parse(std::string(longest, 'a')));
  // Characters, not bytes, are counted.
  std::string umlauts;
  // Each "ä" takes two bytes, so the text has twice as many bytes as the limit has characters and
  // must still pass.
  for (size_t i = 0; i < longest; ++i) umlauts += "\xC3\xA4";
  EXPECT_TRUE(parser.Parse(umlauts));
  EXPECT_THROW(parser.Parse(std::string(longest + 1, 'a')), EInvalidArgumentValue);

  auto nested = [](int pDepth) { return std::string(pDepth, '(') + "a" + std::string(pDepth, ')'); };
  // Gives one value more than commas: chain(2) is "a,a,a". As OR nests to the right, each comma
  // adds a level and a long list meets the same limit as nested brackets.
  auto chain = [](int pCount) {
    std::string text = "a";
    for (int i = 0; i < pCount; ++i) text += ",a";
    return text;
  };
  const int deepest = TExpressionParser::MaximumNesting;
  EXPECT_EQ(Tree(parser.Parse(nested(deepest))), "Name matches *a*");
  EXPECT_TRUE(parser.Parse(chain(deepest)));
  try {
    parser.Parse(nested(deepest + 1));
    FAIL() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    // The number is written out in the message, so a change of MaximumNesting needs a change here
    // as well.
    EXPECT_NE(std::string(e.what()).find("deeper than 256 levels"), std::string::npos) << e.what();
  }
  EXPECT_THROW(parser.Parse(chain(deepest + 1)), EInvalidArgumentValue);
  // One empty pair of brackets gives nil, but 2000 nested ones have to end in an exception and not
  // in endless recursion.
  EXPECT_THROW(parser.Parse(std::string(2000, '(') + std::string(2000, ')')), EInvalidArgumentValue);
}

// "(a" would give nothing with bracket support. Here the bracket is part of the text searched for.
TEST(QueryParser, WithoutBracketSupportBracketsAreSearchedFor) {
  TGrammarSettings settings;
  settings.SupportBrackets = false;
  TDSMExpressionParser parser(settings);
  ExpectTrees(parser, {
                          {"(a", "Name matches *(a*"},
                          {"(a OR b)", "(Name matches *(a* OR Name matches *b)*)"},
                      });
}

class QueryFileTypes : public ::testing::Test {
protected:
  // Fills the groups through the concrete class and hands them out through the interface. The
  // function given to the provider holds its own reference, so the groups stay alive for as long
  // as it is set.
  void SetUp() override {
    Ref<TFileTypeGroups> groups = Make<TFileTypeGroups>();
    groups->Add("Audio", "*.mp3;*.wav", "", "");
    groups->Add("Source Code", "*.cpp;*.h", "", "");
    fGroups = Ref<IFileTypeGroups>(groups.Get());
    RegisterFileTypeGroupsProvider();
    TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource([groups = fGroups] { return groups; });
  }
  // Takes the source away again, so later tests do not see these groups. The provider itself stays
  // registered.
  void TearDown() override { TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource(nullptr); }

  Ref<IFileTypeGroups> fGroups;
};

// Group names are found in any letter case and kept as typed.
TEST_F(QueryFileTypes, ExtensionsAndGroupNamesResolveAgainstTheUsersGroups) {
  TDSMExpressionParser parser;
  ExpectTrees(parser, {
                          {"filetype:Source Code", "type = Source Code"},
                          {"filetype:audio", "type = audio"},
                      });
  // A quoted group name of two words reaches the keyword's function in one piece.
  TPropertyFunction extension =
      parser.GetLexerGrammar()->GetProperties()->GetPropertySettings("ext:").PropertyFunction;
  // A value that names a group stays as it is, while any other value is read as an extension and
  // gets a dot. So "source code" is kept and "no such group" turns into ".no such group".
  EXPECT_EQ(Tree(extension("ext:", "pdf;\"source code\"", "=")), "(type = .pdf OR type = source code)");
  EXPECT_EQ(Tree(extension("ext:", "pdf;\"no such group\"", "=")), "(type = .pdf OR type = .no such group)");
}

// The meaning found is added with OR, so the plain name search is never lost: "10MB" finds names
// with that text or files of 10 * 1048576 bytes. Two words can form one group name although they
// are also searched for one by one. Quotes or a keyword such as "name:" switch this reading off.
TEST_F(QueryFileTypes, LanguageProcessingReadsUnkeyedValuesAsTypesSizesAndDates) {
  TGrammarSettings settings;
  settings.LanguageProcessing = true;
  settings.AvailableFileGroups = fGroups;
  TDSMExpressionParser parser(settings);
  ExpectTrees(parser, {
                          {".pdf", "(Name matches *.pdf* OR type = .pdf)"},
                          {"audio", "(Name matches *audio* OR type = audio)"},
                          {"Source Code", "((Name matches *Source* AND Name matches *Code*) OR type = Source Code)"},
                          {"10MB", "(Name matches *10MB* OR Size = 10485760)"},
                          {"2024", "(Name matches *2024* OR LastChange in 2024-01-01 00:00:00..2024-12-31 23:59:59)"},
                          {"\"2024\"", "Name matches 2024 [word]"},
                          {"report", "Name matches *report*"},
                          {"name:2024", "Name matches *2024*"},
                      });
}

TEST(QueryNormalization, DropsCombiningMarksOfComposedText) {
  EXPECT_EQ(TDSMParserSyntax::NormalizeText("Café Ångström"), "Cafe Angstrom");
  // Text already decomposed is taken as it is.
  EXPECT_EQ(TDSMParserSyntax::NormalizeText("Cafe\xCC\x81"), "Cafe\xCC\x81");
  EXPECT_EQ(TDSMParserSyntax::NormalizeText("plain"), "plain");
  // Bytes that are not valid UTF-8 come back unchanged instead of raising an error.
  EXPECT_EQ(TDSMParserSyntax::NormalizeText("\xFF\xFE"), "\xFF\xFE");
}

// Wraps a value in "*", or in ".*" for regular expressions. A wildcard inside the value prevents
// this unless it is forced: "a*c" stays as it is, or becomes "*a*c*" when forced. Wildcards
// already at both ends are not doubled.
TEST(QuerySyntax, ContainsPatternsWrapValues) {
  using S = TStringOperator;
  struct TCase {
    const char* Value;
    S Operator;
    bool Force;
    const char* Pattern;
  } cases[] = {
      {"abc", S::Matches, false, "*abc*"},       {"abc", S::MatchesRegEx, false, ".*abc.*"},
      {"a*c", S::Matches, false, "a*c"},         {"a*c", S::Matches, true, "*a*c*"},
      {"*abc*", S::Matches, true, "*abc*"},      {".*x.*", S::NotMatchesRegEx, false, ".*x.*"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDSMParserSyntax::MakeContainsPattern(c.Value, c.Operator, c.Force), c.Pattern) << c.Value;
  // "<" has no meaning for strings and falls back to a plain match.
  EXPECT_EQ(TDSMParserSyntax::StringOperatorFromText("<"), S::Matches);
  EXPECT_EQ(TDSMParserSyntax::StringOperatorFromText("!~"), S::NotMatchesRegEx);
  // An empty value gives an empty reference, so callers have to test the result before using it.
  EXPECT_FALSE(TDSMParserSyntax::GetNameExpression("", S::Matches, ViewCol(TViewType::vt_Name)));
  EXPECT_FALSE(TDSMParserSyntax::GetPathExpression("", S::Matches));
}

} // namespace
} // namespace kiv::testing
