#include "lib/core/Kiv.StringUtils.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <unordered_set>

using namespace kiv;

TEST(StringUtilsMatching, RegExMatchAndPos) {
  struct {
    std::string pattern, text;
    bool matches;
  } matches[] = {
      {"^a.c$", "ABC", true},
      {"x", "abc", false},
      {"\\d+", "a12", true},
      {"\u00E9t\u00E9", "\u00C9T\u00C9", true},
      {"^b$", "a\nb", false}, // multi-line is off here
      {"b", "a\xFF" "b", true},
      {"a.b", "a\xFF" "b", false}, // an invalid byte is no character
      {"", "", true},
  };
  for (const auto& m : matches) EXPECT_EQ(IsRegExMatch(m.pattern, m.text), m.matches) << m.pattern;

  struct {
    std::string pattern, text;
    size_t offset, length;
  } positions[] = {
      {"b(?=c)", "abbc", 2, 1}, // the match's own offset, not the first "b"
      {"x", "abc", std::string::npos, std::string::npos},
      {"\u00E9+", "a\u00E9\u00C9b", 1, 4},
      {"", "abc", 0, 0},
      {"B+", "abbc", 1, 2},
  };
  for (const auto& p : positions) {
    size_t length = 12345;
    EXPECT_EQ(RegExPos(p.pattern, p.text, length), p.offset) << p.pattern;
    EXPECT_EQ(length, p.length) << p.pattern;
  }
}

TEST(StringUtilsMatching, RegExGroupsAndReplace) {
  struct {
    std::string pattern, text;
    int group;
    std::string expected;
  } groups[] = {
      {"=CN=(.*)", "memberOf=cn=Sales,OU=x", 1, "Sales,OU=x"},
      {"=CN=(.*)", "memberOf=CN=Sales,OU=x", 0, "=CN=Sales,OU=x"},
      {"=CN=(.*)", "memberOf=CN=Sales", 2, ""},
      {"=CN=(.*)", "memberOf=CN=Sales", -1, ""},
      {"=CN=(.*)", "nothing here", 1, ""},
      {"(a)|(b)", "b", 1, ""},
      {"(a)|(b)", "b", 2, "b"},
      {"<m:code>(.*?)(,|<\\/m:code>)", "<m:code>-2147024860, x</m:code>", 1, "-2147024860"},
  };
  for (const auto& g : groups)
    EXPECT_EQ(ExtractRegExGroup(g.pattern, g.text, g.group), g.expected) << g.pattern << " " << g.group;

  struct {
    std::string text, pattern, replacement;
    bool singleLine, caseSensitive;
    std::string expected;
  } replaces[] = {
      {"&Save &&As", "&([a-zA-Z&])", "$1", false, false, "Save &As"},
      {"a\nb", "^", "> ", false, true, "> a\n> b"},
      {"a\r\nb", "$", ";", false, true, "a;\r\nb;"},
      {"a\nb", "a.b", "X", true, true, "X"},
      {"a\nb", "a.b", "X", false, true, "a\nb"},
      {"ABC", "b", "x", false, true, "ABC"},
      {"ABC", "b", "x", false, false, "AxC"},
      {"abc", "(x)?b", "[$1]", false, true, "a[]c"},
      {"ab", "b", "<$2>", false, true, "a<>"},
      {"a$b", "\\$", "$$$$", false, true, "a$$b"},
      {"{\\rtf1 hello}", "[\\{\\}]", "", true, false, "\\rtf1 hello"},
      {"\\rtf1 hello", "\\\\\\w+\\W", "", true, false, "hello"},
      {"aaa", "a*", "-", false, true, "--"},
  };
  for (const auto& r : replaces)
    EXPECT_EQ(RegExReplace(r.text, r.pattern, r.replacement, r.singleLine, r.caseSensitive), r.expected)
        << r.pattern;
}

TEST(StringUtilsMatching, RegExErrorsAndObjects) {
  try {
    IsRegExMatch("(ab", "ab");
    FAIL() << "an unbalanced pattern compiled";
  } catch (const ERegularExpressionError& e) {
    EXPECT_NE(std::string(e.what()).find("offset 3"), std::string::npos) << e.what();
  }
  EXPECT_THROW(RegExReplace("ab", "b", "$", false, false), ERegularExpressionError);
  size_t length;
  EXPECT_THROW(RegExPos("[", "x", length), ERegularExpressionError);

  TRegEx re("(\\w)(\\d)?", {TRegExOption::roCompiled});
  EXPECT_EQ(re.GroupCount(), 2u);
  TRegExMatch m;
  ASSERT_TRUE(re.Match("-- a b7", m, 4));
  EXPECT_EQ(m.Offset(), 5u);
  EXPECT_EQ(m.Length(), 2u);
  ASSERT_TRUE(re.Match("-- a", m));
  EXPECT_EQ(m.Groups[2].first, std::string::npos);
  EXPECT_FALSE(re.Match("ab", m, 3));
  TRegEx moved = std::move(re);
  EXPECT_TRUE(moved.IsMatch("x"));
}

TEST(StringUtilsMatching, Wildcards) {
  struct {
    std::string pattern, expected;
  } regexes[] = {
      {"*.txt", ".*\\.txt"},
      {"a?c", "a.c"},
      {"a/b", "a\\/b"},
      {"a\\*", "a\\\\.*"},
      {"(x)+[y]", "\\(x\\)\\+\\[y\\]"},
      {"$^{|}&<>-", "\\$\\^\\{\\|\\}\\&\\<\\>\\-"},
      {"l1\r\nl2", "l1\\r\\nl2"},
      {std::string("a\0b", 3), "a\\0b"},
      {"\u00E9*", "\u00E9.*"},
  };
  for (const auto& r : regexes) EXPECT_EQ(WildcardToRegEx(r.pattern), r.expected) << r.pattern;

  struct {
    std::string pattern, text;
    bool matches;
  } uses[] = {
      {"*.TXT", "notes.txt", true},   {"*.txt", "notes.txt.bak", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},           {"(1)*", "(1) copy", true},        {"x/y*", "x/yz", true},
      {"l1\r\nl2", "l1\r\nl2", true},
  };
  for (const auto& u : uses)
    EXPECT_EQ(IsRegExMatch("^" + WildcardToRegEx(u.pattern) + "$", u.text), u.matches) << u.pattern;

  struct {
    std::string text;
    bool contains, starts;
    std::string before;
  } tests[] = {
      {"ab?c*d", true, false, "ab"}, {"ab*c?d", true, false, "ab"}, {"abc", false, false, "abc"},
      {"*a", true, true, ""},        {"?a", true, true, ""},        {"", false, false, ""},
  };
  for (const auto& t : tests) {
    EXPECT_EQ(ContainsWildcards(t.text), t.contains) << t.text;
    EXPECT_EQ(StartsWithWildcard(t.text), t.starts) << t.text;
    EXPECT_EQ(TextBeforeWildcard(t.text), t.before) << t.text;
  }
}

TEST(StringUtilsMatching, Containment) {
  struct {
    bool actual, expected;
    const char* what;
  } cases[] = {
      {CharInText("", 'a'), false, "CharInText empty"},
      {CharInText("abc", 'b'), true, "CharInText b"},
      {CharInText("x\u00E9", U'\u00E9'), true, "CharInText e-acute"},
      {CharInText("\xC3", U'\u00C3'), false, "CharInText invalid byte"},
      {ContainsAnyChar("abc", "xyzc"), true, "ContainsAnyChar"},
      {ContainsAnyChar("abc", ""), false, "ContainsAnyChar none"},
      {ContainsText("Hello World", "WORLD", true), true, "ContainsText ignoring case"},
      {ContainsText("Hello World", "WORLD", false), false, "ContainsText exact"},
      {ContainsText("abc", "", true), false, "ContainsText empty"},
      {ContainsText("\u00C4rger", "\u00E4R", true), true, "ContainsText umlaut"},
      {ContainsPathDelimiter("C:\\Users\\me"), false, "single backslashes"},
      {ContainsPathDelimiter("\\\\server\\share"), true, "UNC"},
      {ContainsPathDelimiter("a\\/b"), true, "backslash slash"},
      {ContainsPathDelimiter("a/b"), false, "slash"},
      {ContainsFormatPlaceholder("Deleted %s files"), true, "%s blank"},
      {ContainsFormatPlaceholder("File \"%s\" not found"), true, "quoted %s"},
      {ContainsFormatPlaceholder("50%d off"), true, "%d blank"},
      {ContainsFormatPlaceholder("Deleted %S files"), true, "upper %S"},
      {ContainsFormatPlaceholder("\"%D\""), true, "quoted %D"},
      {ContainsFormatPlaceholder("100%"), false, "percent"},
      {ContainsFormatPlaceholder("%s"), false, "%s at the end"},
      {IsAnsiCompatible("abc \u00E9 \u20AC \u2122"), true, "Windows-1252"},
      {IsAnsiCompatible("\u0100"), false, "A macron"},
      {IsAnsiCompatible("a\xFF"), false, "invalid UTF-8"},
      {IsAnsiCompatible("\u0080"), false, "U+0080"},
      {IsAnsiCompatible("\u0081"), true, "U+0081"},
      {IsAnsiCompatible(""), true, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

  struct {
    std::string text, allowed;
    bool ok;
    char32_t invalid;
  } only[] = {
      {"abc", "cba", true, 0}, {"abxc", "abc", false, 'x'}, {"", "abc", false, 0}, {"a\u00E9", "a", false, U'\u00E9'},
  };
  for (const auto& o : only) {
    char32_t invalid = 'z';
    EXPECT_EQ(ContainsOnlyChars(o.text, o.allowed, invalid), o.ok) << o.text;
    EXPECT_EQ(invalid, o.invalid) << o.text;
  }

  struct {
    std::string text, sub;
    size_t offset, expected;
  } pos[] = {
      {"abcABC", "bc", 2, 4},
      {"abcABC", "BC", 0, 1},
      {"abc", "x", 0, std::string::npos},
      {"abc", "", 0, std::string::npos},
      {"\u00C4b\u00C4", "B", 0, 2},
      {"x\u00E4x", "\u00C4", 0, std::string::npos}, // only ASCII letters lose their case
      {"abc", "a", 5, std::string::npos},
  };
  for (const auto& p : pos) EXPECT_EQ(PosText(p.text, p.sub, p.offset), p.expected) << p.text;

  struct {
    char32_t ch;
    bool plain, punctuation;
  } separators[] = {
      {0, true, true},     {'\t', true, true},  {'\n', true, true},       {'\r', true, true},  {' ', true, true},
      {'+', false, false}, {'=', false, false}, {'_', false, true},       {'-', false, true},  {'~', false, true},
      {'!', false, true},  {'@', false, true},  {'a', false, false},      {'5', false, false}, {U'\u00A0', false, false},
      {U'\u3001', false, false},
  };
  for (const auto& s : separators) {
    EXPECT_EQ(IsSeparatorChar(s.ch, false), s.plain) << static_cast<uint32_t>(s.ch);
    EXPECT_EQ(IsSeparatorChar(s.ch, true), s.punctuation) << static_cast<uint32_t>(s.ch);
  }
}

TEST(StringUtilsMatching, Equality) {
  struct {
    std::string a, b;
    unsigned flags;
    bool expected;
  } cases[] = {
      {"\"ABC\"", "abc", teIgnoreCase | teUnquote, true},
      {"\"ABC\"", "abc", teIgnoreCase, false},
      {"\"ABC\"", "abc", teUnquote, false},
      {"\"abc\"", "abc", teUnquote, true},
      {"abc", "abc", 0, true},
      {"\u00C0\u00C9\u00DE", "\u00E0\u00E9\u00FE", teIgnoreCase, true},
      {"\u00D7", "\u00F7", teIgnoreCase, false}, // the multiplication sign has no lower case
      {"\u0160", "\u0161", teIgnoreCase, false}, // beyond U+00FF nothing folds
      {"\u008A\u008C\u008E\u009F", "\u009A\u009C\u009E\u00FF", teIgnoreCase, true},
      {"\u00C4", "\u00E4", 0, false},
      {"a\xFF", "A\xFF", teIgnoreCase, true},
      {"a\xC3", "A\xC3", teIgnoreCase, true},
      {"\xC3\x80", "\xC3\xA0", teIgnoreCase, true},
      {"ab", "abc", teIgnoreCase, false},
      {"\u00C0x", "\u00E0X", teIgnoreCase, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextsEqual(c.a, c.b, c.flags), c.expected) << c.a << " / " << c.b;
    if (c.expected && (c.flags & teIgnoreCase) && !(c.flags & teUnquote)) {
      EXPECT_EQ(IStringHashCode(c.a), IStringHashCode(c.b)) << c.a;
    }
  }
  EXPECT_TRUE(StringsEqual("PATH", "path", true));
  EXPECT_FALSE(StringsEqual("PATH", "path", false));
  EXPECT_NE(IStringHashCode("alpha"), IStringHashCode("beta"));

  std::unordered_set<std::string, TIStringHash, TIStringEqual> paths;
  paths.insert("C:\\Data");
  paths.insert("c:\\DATA");
  paths.insert("/home/\u00C9t\u00E9");
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_TRUE(paths.contains(std::string_view("/HOME/\u00E9T\u00C9")));
}

namespace {

// Keys that differ only by a trailing slash count as equal.
class TSlashInsensitiveComparer : public TConcurrentIStringComparer {
protected:
  std::string_view NormalizeKey(std::string_view pKey, std::string& pBuffer) const override {
    if (!pKey.ends_with('/')) return pKey;
    pBuffer.assign(pKey.substr(0, pKey.size() - 1));
    return pBuffer;
  }
};

} // namespace

TEST(StringUtilsMatching, SharedComparer) {
  Ref<IStringEqualityComparer> c = TConcurrentIStringComparer::Instance();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Equals("C:\\Program Files", "c:\\PROGRAM FILES"));
  EXPECT_FALSE(c->Equals("a", "b"));
  EXPECT_EQ(c->GetHashCode("\u00C9cole"), c->GetHashCode("\u00E9COLE"));

  constexpr int threads = 8;
  std::latch start(threads);
  std::vector<IStringEqualityComparer*> seen(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[static_cast<size_t>(i)] = TConcurrentIStringComparer::Instance().Get();
    });
  for (auto& w : workers) w.join();
  for (auto* p : seen) EXPECT_EQ(p, c.Get());

  Ref<IStringEqualityComparer> slash = Make<TSlashInsensitiveComparer>();
  EXPECT_TRUE(slash->Equals("/Data/", "/data"));
  EXPECT_EQ(slash->GetHashCode("/Data/"), slash->GetHashCode("/data"));
  EXPECT_FALSE(c->Equals("/Data/", "/data"));
}
