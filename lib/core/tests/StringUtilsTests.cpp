#include "lib/core/Kiv.StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace kiv;

namespace {

using Items = std::vector<std::string>;

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The writing side of the legacy scrambling, for round trips.
std::string Scramble(std::string_view plain, uint16_t key, TScrambleConstants k) {
  std::string out;
  uint32_t K = key;
  for (unsigned char p : plain) {
    auto b = static_cast<unsigned char>(p ^ (K >> 8));
    out += static_cast<char>(b);
    K = ((K + b) * k.C1 + k.C2) & 0xFFFF;
  }
  return Hex(out);
}

} // namespace

TEST(StringUtils, Utf16Helpers) {
  const std::string text = "a\u00E9\u20AC\U0001F600z"; // 1 + 2 + 3 + 4 + 1 bytes; 1 + 1 + 1 + 2 + 1 units
  EXPECT_EQ(Utf16Length(text), 6u);
  // Bounded: the smaller of the length and the bound.
  for (auto [limit, units] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {4, 4}, {5, 5}, {6, 6}, {7, 6}, {SIZE_MAX, 6}})
    EXPECT_EQ(Utf16LengthUpTo(text, limit), units) << limit;
  EXPECT_EQ(Utf16LengthUpTo(std::string(100000, 'x') + "\u00E9", 260), 260u);
  EXPECT_EQ(Utf8ToUtf16(text), u"a\u00E9\u20AC\U0001F600z");
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u20AC\U0001F600z"), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  struct {
    size_t index, offset;
  } positions[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {5, 10}, {6, 11}};
  for (const auto& p : positions) {
    EXPECT_EQ(Utf16IndexToUtf8Offset(text, p.index), p.offset) << p.index;
    EXPECT_EQ(Utf8OffsetToUtf16Index(text, p.offset), p.index) << p.offset;
  }
  EXPECT_EQ(Utf16IndexToUtf8Offset(text, 4), 6u); // inside the pair: its start
  EXPECT_EQ(CharToUtf8(U'\u20AC'), "\u20AC");
}

TEST(StringUtils, CaseHelpers) {
  EXPECT_TRUE(SameText("\u00C4rger", "\u00E4RGER"));
  EXPECT_TRUE(SameText("\u0394elta", "\u03B4ELTA"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  EXPECT_FALSE(SameText("a\xFF", "a\xFE"));
  EXPECT_TRUE(SameText("a\xFF", "A\xFF"));
  // An ASCII start compared byte by byte, the rest decoded.
  EXPECT_TRUE(SameText("Options\u00C4", "oPTIONS\u00E4"));
  EXPECT_FALSE(SameText("Options\u00C4", "oPTIONs\u00C4x"));
  EXPECT_FALSE(SameText("Optiona\u00C4", "oPTIONS\u00E4"));
  EXPECT_TRUE(TextStartsWith("Options\u00C4rger", "oPTIONS\u00E4"));
  EXPECT_FALSE(TextStartsWith("Options", "oPTIONS\u00E4"));
  EXPECT_FALSE(TextStartsWith("Opt", "oPTIONS"));
  EXPECT_EQ(UpperCaseText("stra\u00DFe \u00E9"), "STRA\u00DFE \u00C9");
  EXPECT_EQ(LowerCaseText("\u00C9COLE"), "\u00E9cole");
  EXPECT_EQ(LowerCaseText("MiXeD Case 42_@[`{"), "mixed case 42_@[`{");
  EXPECT_EQ(UpperCaseText("MiXeD Case 42_@[`{"), "MIXED CASE 42_@[`{");
  EXPECT_EQ(LowerCaseText("ABC\u00C9D"), "abc\u00E9d");
  size_t len = 0;
  // U+0130 is two bytes, its lower case "i" one: the matched length is the text's.
  EXPECT_EQ(FindText("x\u0130y", "iY", 0, &len), 1u);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(FindText("abcABC", "C", 3, &len), 5u);
  EXPECT_EQ(FindText("abc", ""), std::string::npos);
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
}

TEST(StringUtils, FormatPlaceholders) {
  struct {
    std::string actual, expected;
  } cases[] = {
      {FormatPlaceholders1("Tab\\tand\\\\n", "x"), "Tab\tand\\\n"},
      {FormatPlaceholders1("\\T\\R\\N", "x"), "\t\r\n"},
      {FormatPlaceholders1("{0} and {1}", "a"), "a and {1}"},
      {FormatPlaceholders1("100% {0}", "sure"), "100% sure"},
      {FormatPlaceholders1("%s %d %0:s {0}", "x"), "%s %d %0:s x"},
      {FormatPlaceholders2("{0}/{1}", "{1}", "b"), "{1}/b"},
      {FormatPlaceholders2("{1}{0}{1}", "a", "%s"), "%sa%s"},
      {FormatPlaceholders3("{2}{1}{0}{5}", "a", "b", "c"), "cba{5}"},
      {FormatPlaceholders4("{3}-{0}", "a", "b", "c", "d"), "d-a"},
      {FormatPlaceholders("{8}{0}{10}", {"0", "1", "2", "3", "4", "5", "6", "7", "8"}), "80{10}"},
      {FormatPlaceholders("{{0}}", {"x"}), "{x}"},
      {FormatPlaceholders("no args {0}", std::vector<std::string>{}), "no args {0}"},
      {FormatPlaceholderInt("{0} files", -42), "-42 files"},
      {FormatPlaceholderInt2("{0} of {1}", 3, 9223372036854775807), "3 of 9223372036854775807"},
      {FormatTextAndNumber("{0} {1:d}", "Files", 12), "Files 12"},
      {FormatTextAndNumber("{0} {1}", "Files", 12), "Files 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

  std::vector<std::string> ten(10, "x");
  try {
    FormatPlaceholders("{0}", ten);
    FAIL() << "ten arguments were accepted";
  } catch (const ENotSupportedException& e) {
    EXPECT_STREQ(e.what(), "Only 1 - 9 placeholders are supported.");
  }
}

TEST(StringUtils, ParseDelimitedText) {
  using O = TSplitOption;
  struct {
    std::string text;
    TSplitOptions options;
    Items expected;
  } cases[] = {
      {"a,,b,", {}, {"a", "", "b", ""}},
      {"a,,b,", {O::soSkipEmpty}, {"a", "b"}},
      {"a,", {}, {"a", ""}},
      {"a,", {O::soSkipEmpty}, {"a"}},
      {"", {}, {}},
      {",", {}, {"", ""}},
      {"\"a,b\",c", {}, {"a,b", "c"}},
      {"\"a,b\",c", {O::soKeepQuotes}, {"\"a,b\"", "c"}},
      {"\"say \"\"hi\"\"\",x", {}, {"say \"hi\"", "x"}},
      {"\"say \"\"hi\"\"\",x", {O::soKeepQuotes}, {"\"say \"hi\"\"", "x"}},
      // What follows a closing quote starts the next item.
      {"\"a\"b,c", {}, {"a", "b", "c"}},
      // A quoted section inside an item hides its delimiters and stays as written.
      {"x\"a,b\"y,z", {}, {"x\"a,b\"y", "z"}},
      {"\"open,end", {}, {"open,end"}},
      {" a , b ", {}, {" a ", " b "}},
      {" a , b ", {O::soTrimItems}, {"a", "b"}},
      {" \"a,b\"tail , c", {O::soTrimItems}, {"a,btail", "c"}},
      {" \"a,b\" , c", {O::soTrimItems, O::soKeepQuotes}, {"\"a,b\"", "c"}},
      {" , x", {O::soTrimItems, O::soSkipEmpty}, {"x"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseDelimitedText(c.text, ',', '"', c.options), c.expected) << c.text;

  EXPECT_EQ(ParseDelimitedText("a\u00A7b\u00A7\u00ABc\u00A7d\u00BB", U'\u00A7', U'\u00AB', {}),
            (Items{"a", "b", "c\u00A7d\u00BB"}));
  Items list{"old"};
  SplitIntoStrings("x;y", list, ';', '"');
  EXPECT_EQ(list, (Items{"x", "y"}));
  AddAllStrings(list, std::set<std::string>{"z"});
  EXPECT_EQ(list, (Items{"x", "y", "z"}));
}

TEST(StringUtils, SplitTrimmed) {
  struct {
    std::string text, separator;
    bool skipEmpty;
    Items expected;
  } cases[] = {
      {" a ; ; b ", ";", true, {"a", "b"}},
      {" a ; ; b ", ";", false, {"a", "", "b"}},
      {"a;b;", ";", false, {"a", "b"}},
      {";a", ";", false, {"", "a"}},
      {"a::b", "::", true, {"a", "b"}},
      {"  a b  ", "", false, {"a b"}},
      {"   ", ";", false, {}},
  };
  for (const auto& c : cases) {
    Items list{"kept"};
    SplitTrimmedInto(c.text, list, c.separator, c.skipEmpty);
    Items expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected) << c.text;
    SplitTrimmed(list, c.text, c.separator, c.skipEmpty);
    EXPECT_EQ(list, c.expected) << c.text;
  }
}

TEST(StringUtils, Joining) {
  struct {
    std::string actual, expected;
  } cases[] = {
      {JoinStrings({"", "a"}, ","), "a"},
      {JoinStrings({"a", "", "b"}, ","), "a,,b"},
      {JoinStrings({}, ","), ""},
      {JoinQuoted({}, ",", "'"), ""},
      {JoinQuoted({"a", "b"}, ", ", "\""), "\"a\", \"b\""},
      {JoinWithSeparator("a", "", "/"), "a"},
      {JoinWithSeparator("", "b", "/"), "b"},
      {JoinWithSeparator("a", "b", ""), "ab"},
      {JoinWithSeparator("a/", "b", "/"), "a/b"},
      {JoinWithSeparator("a", "/b", "/"), "a/b"},
      {JoinWithSeparator("a", "b", "/"), "a/b"},
      {JoinWithSeparator("x", "ANDy", "and"), "xANDy"},
      {JoinWithSeparator("xAND", "y", "and"), "xANDandy"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(StringUtils, QuotingAndAffixes) {
  struct {
    std::string actual, expected;
  } cases[] = {
      {EnsureQuoted("", '"'), ""},
      {EnsureQuoted("abc", '"'), "\"abc\""},
      {EnsureQuoted("\"abc\"", '"'), "\"abc\""},
      {EnsureQuoted("\"\"", '"'), "\"\"\"\""},
      {Unquote("\"abc\"", '"'), "abc"},
      {Unquote("\"\"", '"'), "\"\""},
      {Unquote("\"a", '"'), "\"a"},
      {Unquote("\u00AB\u00E9\u00AB", U'\u00AB'), "\u00E9"},
      {DoubleCharacter("a&b&&", '&'), "a&&b&&&&"},
      {IncludeLeadingChar("", '/'), ""},
      {IncludeLeadingChar("a", '/'), "/a"},
      {IncludeLeadingChar("/a", '/'), "/a"},
      {ExcludeLeadingChar("//a", '/'), "/a"},
      {ExcludeLeadingChar("a", '/'), "a"},
      {IncludeTrailingChar("", '/'), ""},
      {IncludeTrailingChar("a", '/'), "a/"},
      {IncludeTrailingChar("a\u00E9", U'\u00E9'), "a\u00E9"},
      {ExcludeTrailingChar("a//", '/'), "a/"},
      {ExcludeTrailingChar("a\u20AC", U'\u20AC'), "a"},
      {IncludeLeadingText("", "pre"), ""},
      {IncludeLeadingText("PREfix", "pre"), "PREfix"},
      {IncludeLeadingText("fix", "pre"), "prefix"},
      {ExcludeLeadingText("PREfix", "pre"), "fix"},
      {ExcludeLeadingText("fix", "pre"), "fix"},
      {ExcludeLeadingText("\u00C9t\u00E9", "\u00E9"), "t\u00E9"},
      {ExcludeAllLeadingText("ababAbx", "ab"), "x"},
      {ExcludeAllLeadingText("abc", ""), "abc"},
      {IncludeTrailingText("", ".txt"), ""},
      {IncludeTrailingText("a.TXT", ".txt"), "a.TXT"},
      {IncludeTrailingText("a", ".txt"), "a.txt"},
      {ExcludeTrailingText("a.TXT", ".txt"), "a"},
      {ExcludeTrailingText("a.doc", ".txt"), "a.doc"},
      {ExcludeAllTrailingText("a......", "..."), "a"},
      {ExcludeAllTrailingText("aXYxy", "xy"), "aXY"},
      {ExcludeAllTrailingText("abc", ""), "abc"},
      {StripCaption("&Save as..."), "Save as"},
      {StripCaption("Open_file&&"), "Open file"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

  struct {
    std::string text, quote;
    bool expected;
  } quoted[] = {
      {"\"\"", "\"", false}, {"\"a\"", "\"", true}, {"\"a", "\"", false},
      {"xax", "X", true},    {"\"\u00E9\"", "\"", true}, {"abc", "", false},
  };
  for (const auto& q : quoted) EXPECT_EQ(IsQuotedWith(q.text, q.quote), q.expected) << q.text;
}

TEST(StringUtils, Editing) {
  auto replaced = [](std::string text, std::string_view old, std::string_view with) {
    ReplaceAll(text, old, with);
    return text;
  };
  using F = TReplaceFlag;
  struct {
    std::string actual, expected;
  } cases[] = {
      {replaced("aAbA", "a", "x"), "xxbx"},
      {replaced("\u00C4pfel \u00E4pfel", "\u00E4", "ae"), "aepfel aepfel"},
      {replaced("abc", "", "x"), "abc"},
      {replaced("aaa", "a", "aa"), "aaaaaa"},
      {ReplaceWithFlags("aXbxc", "x", {}), "aXbc"},
      {ReplaceWithFlags("aXbxc", "x", {F::rfIgnoreCase}), "abxc"},
      {ReplaceWithFlags("aXbxc", "x", {F::rfReplaceAll}), "aXbc"},
      {ReplaceWithFlags("aXbxc", "x", {F::rfReplaceAll, F::rfIgnoreCase}), "abc"},
      {StringReplace("one two", "TWO", "2", {F::rfIgnoreCase}), "one 2"},
      {ReplaceChars("a:b*C?", ":*c", "_"), "a_b__?"},
      {ReplaceInvisibleChars("a\u200Eb\uFDD0c\uFFFF\x05" "d\u202C", ""), "abcd"},
      {ReplaceInvisibleChars("a\u200Fb", "?"), "a?b"},
      {ReplaceInvisibleChars("plain", "?"), "plain"},
      {ReplaceLineBreaks("a\r\nb\rc\nd", ' '), "a b c d"},
      {ReplaceLineBreaks("a\n\nb", ' '), "a b"},
      {ReplaceLineBreaks("a\n\n\nb", ' '), "a  b"},
      {ReplaceLineBreaks("a\r\n\r\nb", '|'), "a|b"},
      {ReplaceLineBreaks("a\r\nb", 0), "ab"},
      {RemoveBlanks(" a b  c "), "abc"},
      {RemoveChars("a1b2\u00E93", "123\u00E9"), "ab"},
      {TextAfterLast("a/b/c", "/"), "c"},
      {TextAfterLast("abc", "/"), "abc"},
      {TextAfterLast("a//b", "//"), "b"},
      {CopyUpToNthOccurrence("aaaa", "aa", 2), "a"},
      {CopyUpToNthOccurrence("a,b,c", ",", 0), "a"},
      {CopyUpToNthOccurrence("a,b,c", ",", 1), "a"},
      {CopyUpToNthOccurrence("a,b,c", ",", 2), "a,b"},
      {CopyUpToNthOccurrence("a,b,c", ",", 3), "a,b,c"},
      {CopyUpToNthOccurrence("CN=Sales,OU=x", ",", 1), "CN=Sales"},
      {ShortenText("abcdef", 4, false, '~'), "abc~"},
      {ShortenText("abcdef", 4, true, '~'), "~def"},
      {ShortenText("abcdef", 6, false, '~'), "abcdef"},
      {ShortenText("abcdef", 0, false, '~'), ""},
      {ShortenText("abcdef", -3, true, '~'), ""},
      {ShortenText("ab\U0001F600cd", 4, false, '~'), "ab~"},
      {ShortenText("ab\U0001F600cd", 3, true, '~'), "~cd"},
      {ShortenText("\u00E9\u00E9\u00E9", 2, false, U'\u2026'), "\u00E9\u2026"},
      {PadString("7", 3, true, '0'), "007"},
      {PadString("7", 3, false, ' '), "7  "},
      {PadString("\u00E9", 2, true, '*'), "*\u00E9"},
      {PadString("abcd", 3, true, '0'), "abcd"},
      {TrimCharSet("xxaxbxx", {'x'}), "axb"},
      {TrimCharSet("xxx", {'x'}), ""},
      {TrimCharSet("\u00E9a\u00E9", {U'\u00E9'}), "a"},
      {TrimCharSet("\u20ACa\u20AC", TSysCharSet::Range(0, 255)), "\u20ACa\u20AC"},
      {TrimChars("xXaXx", "x", true, true), "a"},
      {TrimChars("xXaXx", "x", true, false), "aXx"},
      {TrimChars("xXaXx", "x", false, true), "xXa"},
      {TrimChars("xxx", "x", true, true), ""},
      {TrimChars("12ab34", "0123456789", true, true, true), "12ab34"},
      {TrimChars("ab12cd", "0123456789", true, true, true), "12"},
      {TrimChars("abc", "0123456789", true, true, true), ""},
      {CharSetToString({'a', '\r', '\n', '\t', '/', '[', '\\', ']', 0, U'\u00E9'}),
       "[\\t\\n\\r\\/\\[\\\\\\]a\u00E9]"},
      {CharSetToString({}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  // The slash is escaped as well; CharSetToString writes members in ascending order.
  EXPECT_EQ(CharSetToString({'/', '0'}), "[\\/0]");

  std::string text = "one two three";
  ReplacePairs(text, {"one", "TWO"}, {"1", "2"});
  EXPECT_EQ(text, "1 2 three");
  ReplaceAllValues(text, {"1", "2"}, "#");
  EXPECT_EQ(text, "# # three");
  EXPECT_THROW(ReplacePairs(text, {"a"}, {}), EArgumentException);
}

TEST(StringUtils, CharSetToStringEscapes) {
  EXPECT_EQ(CharSetToString({'/', '[', '\\', ']'}), "[\\/\\[\\\\\\]]");
}

TEST(StringUtils, RandomString) {
  EXPECT_EQ(RandomString(0, "ab"), "");
  EXPECT_EQ(RandomString(-1, "ab"), "");
  try {
    RandomString(5, "");
    FAIL() << "an empty alphabet was accepted";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Empty string not allowed for parameter pAlphabet.");
  }
  std::string s = RandomString(2000, "ab\u00E9");
  EXPECT_EQ(Utf16Length(s), 2000u);
  size_t a = CountChar(s, 'a'), b = CountChar(s, 'b'), e = CountChar(s, U'\u00E9');
  EXPECT_EQ(a + b + e, 2000u);
  // Each of the three is drawn about 667 times; far fewer would mean a broken draw.
  EXPECT_GT(a, 450u);
  EXPECT_GT(b, 450u);
  EXPECT_GT(e, 450u);
  EXPECT_NE(RandomString(32, "0123456789abcdef"), RandomString(32, "0123456789abcdef"));
}

TEST(StringUtils, Counting) {
  struct {
    size_t actual, expected;
  } cases[] = {
      {CountChar("a/b/c", '/'), 2},
      {CountChar("\u00E9t\u00E9", U'\u00E9'), 2},
      {CountChar("", 'a'), 0},
      {CountSubString("aaaa", "aa"), 2},
      {CountSubString("abcabc", "bc"), 2},
      {CountSubString("abc", ""), 0},
      {LastPos("a/b/c", "/"), 3},
      {LastPos("abc", "x"), std::string::npos},
      {LastPos("abc", ""), std::string::npos},
      {LastPos("\u00E9/\u00E9", "\u00E9"), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(StringUtils, Numbers) {
  TFormatSettings en;
  TFormatSettings de;
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  struct {
    std::string text;
    bool separators;
    bool expected;
  } numbers[] = {
      {"", false, false},       {"123", false, true},         {"12a", false, false},
      {"1,234.5", false, false}, {"1,234.5", true, true},     {"-1", true, false},
      {"\u0661\u0662", false, true}, {"\uFF11", false, true}, {"\u00B2", false, false},
      {"\U0001D7CE", false, false},
  };
  for (const auto& n : numbers) EXPECT_EQ(IsNumber(n.text, n.separators, en), n.expected) << n.text;

  struct {
    std::string text;
    const TFormatSettings& settings;
    bool ok;
    double value;
    std::string unit;
  } units[] = {
      {"1,234.5 MB", en, true, 1234.5, "MB"},
      {"  2 GB ", en, true, 2, "GB"},
      {"12,34", en, false, 0, ""},
      {"50%", en, true, 50, "%"},
      {"50 %", en, true, 50, "%"},
      {"9.99\u20AC", en, true, 9.99, "\u20AC"},
      {"1,234,567", en, true, 1234567, ""},
      {"1,23,456", en, false, 0, ""},
      {"1,2345", en, false, 0, ""},
      {"1.234,5 KB", de, true, 1234.5, "KB"},
      {"12,-", de, true, 12, ""},
      {"1 234", en, false, 0, ""},
      {"-3.5e2", en, true, -350, ""},
      {"abc", en, false, 0, ""},
      {"5$.x", en, false, 0, "$.x"},
  };
  for (const auto& u : units) {
    double value = -1;
    std::string unit = "junk";
    EXPECT_EQ(TryStrToFloatWithUnit(u.text, value, unit, u.settings), u.ok) << u.text;
    if (u.ok) {
      EXPECT_DOUBLE_EQ(value, u.value) << u.text;
    }
    EXPECT_EQ(unit, u.unit) << u.text;
  }

  struct {
    std::string text;
    char separator;
    double expected;
  } floats[] = {
      {" 1,5 ", ',', 1.5}, {"1.5", ',', -1}, {"1.5", '.', 1.5}, {"1,000.5", '.', -1}, {"", '.', -1}, {"+.5", '.', 0.5},
  };
  for (const auto& f : floats) EXPECT_DOUBLE_EQ(StrToFloatDefSep(f.text, -1, f.separator), f.expected) << f.text;

  struct {
    std::string text;
    int expected;
  } ints[] = {
      {"Version 0 of 12 items", 12}, {"0 0 7", 7}, {"abc", 0}, {"", 0}, {"-3 x", -3}, {"x 99999999999 5", 5},
      {"$10", 16},
  };
  for (const auto& i : ints) EXPECT_EQ(ExtractFirstNumber(i.text), i.expected) << i.text;

  EXPECT_EQ(StrToIntDef(" 42 ", 0), 42);
  EXPECT_EQ(StrToIntDef("0x1F", 0), 31);
  EXPECT_EQ(StrToIntDef("-2147483648", 0), -2147483647 - 1);
  EXPECT_EQ(StrToIntDef("2147483648", 7), 7);
  EXPECT_EQ(StrToIntDef("12a", 7), 7);
}

TEST(StringUtils, DateTimeText) {
  TLocaleFormatSettings us;
  us.DateSeparator = "/";
  us.TimeSeparator = ":";
  us.ShortDateFormat = "M/d/yyyy";
  us.LongTimeFormat = "h:nn:ss AMPM";
  TLocaleFormatSettings de = us;
  de.DateSeparator = ".";
  de.ShortDateFormat = "dd.MM.yyyy";
  de.LongTimeFormat = "hh:nn:ss";
  de.DecimalSeparator = ',';
  TLocaleFormatSettings iso = us;
  iso.DateSeparator = "-";
  iso.ShortDateFormat = "yyyy-MM-dd";
  iso.LongTimeFormat = "hh:nn:ss";

  struct {
    std::string text;
    const TLocaleFormatSettings& settings;
    bool expected;
    double value; // checked when non-zero
  } cases[] = {
      {"12/31/2020", us, true, 44196},
      {"1/2/2020 10:30:00 PM", us, true, 43832 + 22.5 / 24},
      {"12/31/2020 12:00:00 AM", us, true, 44196},
      {"31.12.2020", de, true, 44196},
      {"31.12.2020 06:00:00", de, true, 44196.25},
      {"2020-12-31", iso, true, 44196},
      {"2020-12-31 18:00", iso, true, 44196.75},
      {"13/31/2020", us, false, 0},
      {"no date here", us, false, 0},
      {"1/2", us, false, 0},                                 // parses, but too short
      {"12/31/2020 is the last day of the year", us, false, 0}, // does not parse
      {"1/2/2020\\x", us, false, 0},
      {"12/31/2020 10:30:00 PM and more", us, false, 0},
      {"10:30", us, false, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    EXPECT_EQ(IsDateTimeText(c.text, v, c.settings), c.expected) << c.text;
    if (c.value != 0) {
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
  }

  // Two-digit years and texts without a year depend on today.
  SetNowFunction([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1781524800)); }); // 2026-06-15
  struct RestoreClock {
    ~RestoreClock() { SetNowFunction(nullptr); }
  } restore;
  TDateTime v = 0;
  ASSERT_TRUE(TryStrToDateTime("1/2/99", v, us));
  EXPECT_EQ(DecodeDateTime(v).Year, 1999);
  ASSERT_TRUE(TryStrToDateTime("1/2/05", v, us));
  EXPECT_EQ(DecodeDateTime(v).Year, 2005);
  ASSERT_TRUE(TryStrToDateTime("3/4", v, us));
  EXPECT_EQ(DecodeDateTime(v).Year, 2026);
  EXPECT_EQ(DecodeDateTime(v).Month, 3);
  ASSERT_TRUE(TryStrToDateTime("10:15:30,5", v, de));
  EXPECT_NEAR(v, (10 * 3600 + 15 * 60 + 30.005) / 86400, 1e-9);
  EXPECT_FALSE(TryStrToDateTime("13:00 PM", v, us));
  EXPECT_FALSE(TryStrToDateTime("2/30/2020", v, us));
}

TEST(StringUtils, UnscrambleHexText) {
  struct {
    std::string hex;
    uint16_t key;
    TScrambleConstants constants;
    std::string expected;
  } cases[] = {
      {"4141", 0x0100, {1, 0}, "@@"},
      {"4141", 0x0100, {2, 0}, "@C"},
      {"41zz41", 0, {0, 0}, "A  "},
      {"414", 0, {0, 0}, "A"},
      {"", 0x1234, {52845, 22719}, ""},
      {"6a", 0, {0, 0}, "j"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnscrambleHexText(c.hex, c.key, c.constants), c.expected) << c.hex;

  const TScrambleConstants k{52845, 22719};
  std::string plain;
  for (int i = 0; i < 700; ++i) plain += static_cast<char>('a' + i % 26);
  EXPECT_EQ(UnscrambleHexText(Scramble(plain, 0x2A3B, k), 0x2A3B, k), plain);
  EXPECT_NE(UnscrambleHexText(Scramble(plain, 0x2A3B, k), 0x2A3C, k), plain);
}

TEST(StringUtils, WideStrings) {
  EXPECT_TRUE(WideStrEquals(u"\u00E9t\u00E9", "\u00E9t\u00E9"));
  EXPECT_FALSE(WideStrEquals(u"abc", "ABC"));
  EXPECT_TRUE(WideStrStartsWith(u"\u00E9t\u00E9", "\u00E9t"));
  EXPECT_FALSE(WideStrStartsWith(u"ab", "abc"));
}
