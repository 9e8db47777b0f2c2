/*
 * Checks how wildcard, regular-expression and exact patterns answer for a plain string, a path and
 * a scanned item. A pattern is built from a text, a target that says which part is compared, and
 * an include or exclude type; without a given target it picks one from the text. MatchesString
 * compares the text it is handed, while Matches first takes the target's part out of a path or
 * item. The second argument of Matches decides whether an exclude pattern inverts its answer.
 * Tables print the pattern and value of a failing row and go on with the next.
 */
#include "expressions/Kiv.PatternMatchingEx.h"
#include "expressions/tests/PatternsTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kiv {
namespace {

using namespace kiv::testing;

struct TStringCase {
  const char* Pattern;
  TPatternTarget Target;
  const char* Value;
  bool Expected;
};

// A text without wildcards matches anywhere in the name, and a ";" pins the side it stands on:
// "tmp;" needs the name to end there, ";tmp" to start there, ";tmp;" to be equal. A wildcard or
// quotes pin both ends, so "a?c" refuses "xabc", though a star inside quotes still works. "*."
// means a name without a dot, while "*.*" and "readme.*" also accept names that have no extension.
// Blanks count as text: three of them need three in a row.
TEST(PatternsWildcard, MatchesStringTable) {
  const TStringCase cases[] = {
      {"*.tmp", TPatternTarget::ptaObjectName, "a.TMP", true},
      {"*.tmp", TPatternTarget::ptaObjectName, "x.tmp", true},
      {"*.tmp", TPatternTarget::ptaObjectName, "x.tmp.bak", false},
      {"tmp", TPatternTarget::ptaObjectName, "mytmpfile", true},
      {"tmp;", TPatternTarget::ptaObjectName, "file.tmp", true},
      {"tmp;", TPatternTarget::ptaObjectName, "tmpfile", false},
      {";tmp", TPatternTarget::ptaObjectName, "tmpfile", true},
      {";tmp", TPatternTarget::ptaObjectName, "mytmp", false},
      {";tmp;", TPatternTarget::ptaObjectName, "TMP", true},
      {";tmp;", TPatternTarget::ptaObjectName, "tmpx", false},
      {"*.", TPatternTarget::ptaObjectName, "README", true},
      {"*.", TPatternTarget::ptaObjectName, "a.txt", false},
      {"*.*", TPatternTarget::ptaObjectName, "README", true},
      {"*.*", TPatternTarget::ptaObjectName, "a.txt", true},
      {"readme.*", TPatternTarget::ptaObjectName, "readme", true},
      {"\"a*b\"", TPatternTarget::ptaObjectName, "aXb", true},
      {"\"a*b\"", TPatternTarget::ptaObjectName, "xaXb", false},
      {"   ", TPatternTarget::ptaObjectName, "a   b", true},
      {"   ", TPatternTarget::ptaObjectName, "a  b", false},
      {"a?c", TPatternTarget::ptaObjectName, "abc", true},
      {"a?c", TPatternTarget::ptaObjectName, "xabc", false},
      {"*.jpg;*.png", TPatternTarget::ptaObjectName, "x.PNG", true},
      {"*.jpg;*.png", TPatternTarget::ptaObjectName, "x.gif", false},
  };
  for (const auto& c : cases) {
    // The target is given explicitly, so the result does not depend on the choice a pattern makes
    // from its own text.
    auto p = Make<TWildcardPattern>(c.Pattern, Target(c.Target), TPatternType::ptyInclude);
    EXPECT_EQ(p->MatchesString(c.Value), c.Expected) << c.Pattern << " / " << c.Value;
  }
}

// Local paths match at their delimiters; Windows paths (saved scans) keep the starts-with and
// contains forms of their texts.
TEST(PatternsWildcard, FullPathTable) {
  const struct {
    const char* Pattern;
    const char* Path;
    bool Expected;
  } cases[] = {
      {"/data", "/data/x/y.txt", true},
      {"/data", "/DATA", true},
      {"/data", "/dataold/a", false},
      {"/data/", "/data/file", true},
      {"/data/", "/data", false},
      {"/Temp/", "/mnt/work/temp/a", false}, // rooted: where the path starts
      {"temp/", "/mnt/work/Temp/a", true},   // unrooted: anywhere, at delimiters
      {"temp/", "/mnt/work/mytemp/a", false},
      {"work/temp", "/home/work/temp", true},
      {"work/temp", "/home/homework/temp/a", false},
      {"work/temp", "/home/work/temporary", false},
      {"/data*", "/dataold/a", true}, // a star of its own widens it
      {"*.", "/a.b/readme", true},    // a dot only in a folder part
      {"*.", "/a.b/readme.txt", false},
      {"/data/*.txt", "/data/sub/a.txt", true},
      {"/data/*.txt", "/other/a.txt", false},
      {"/data/*.*", "/data/readme", true},
      {"C:\\Data", "C:\\Data\\x\\y.txt", true},
      {"C:\\Data", "c:\\DataOld\\a", true},
      {"C:\\Data\\", "C:\\Data\\file", true},
      {"C:\\Data\\", "C:\\Data", false},
      {"\\Temp\\", "D:\\work\\Temp\\a", true},
      {"*.", "C:\\a.b\\readme", true},
      {"*.", "C:\\a.b\\readme.txt", false},
  };
  for (const auto& c : cases) {
    // The display path is the column where a leading "/" ties the text to the start of the path;
    // with another path column the "/Temp/" row would come out differently.
    auto p = Make<TWildcardPattern>(c.Pattern, View(TViewType::vt_DisplayPath), TPatternType::ptyInclude);
    EXPECT_EQ(p->MatchesString(c.Path), c.Expected) << c.Pattern << " / " << c.Path;
  }
  // The other path columns take a path text wherever it stands, at delimiters too.
  auto other = Make<TWildcardPattern>("/data", View(TViewType::vt_FullPath), TPatternType::ptyInclude);
  EXPECT_TRUE(other->MatchesString("/srv/data/x"));
  EXPECT_FALSE(other->MatchesString("/srv/database"));
}

// A pattern built without a target reads its own text: a path delimiter in it selects the display
// path, otherwise the object name is compared.
TEST(PatternsWildcard, TargetsTextsAndMatchesAll) {
  EXPECT_EQ(Make<TWildcardPattern>("/data", TPatternType::ptyInclude)->GetTarget(), View(TViewType::vt_DisplayPath));
  EXPECT_EQ(Make<TWildcardPattern>("*.txt", TPatternType::ptyInclude)->GetTarget(), Target(TPatternTarget::ptaObjectName));
  // The expression is a\\b, an escaped backslash, which stands for a real delimiter and so makes
  // this a path pattern.
  EXPECT_EQ(Make<TRegExPattern>("a\\\\b", TPatternType::ptyInclude)->GetTarget(), View(TViewType::vt_DisplayPath));
  EXPECT_EQ(Make<TRegExPattern>("^/home/.*\\.txt$", TPatternType::ptyInclude)->GetTarget(),
            View(TViewType::vt_DisplayPath));
  // Here the backslash only escapes the dot. It must not be taken for a path delimiter, or
  // ordinary name expressions would be compared with whole paths.
  EXPECT_EQ(Make<TRegExPattern>("a\\.b", TPatternType::ptyInclude)->GetTarget(), Target(TPatternTarget::ptaObjectName));

  // ToString shows the text as it is applied: "tmp" gains a star on both sides because it matches
  // anywhere. A local path stays as written because it matches at delimiters, and a Windows path
  // gains the trailing star of its starts-with form.
  EXPECT_EQ(Make<TWildcardPattern>("tmp", TPatternType::ptyInclude)->ToString(), "*tmp*");
  EXPECT_EQ(Make<TWildcardPattern>("/data", TPatternType::ptyInclude)->ToString(), "/data");
  EXPECT_EQ(Make<TWildcardPattern>("C:\\Data", TPatternType::ptyInclude)->ToString(), "C:\\Data*");
  EXPECT_EQ(Make<TRegExPattern>("a.b", TPatternType::ptyInclude)->ToString(), "/a.b/i");
  // The third argument switches off the ignoring of case, which shows as the missing "i" after the
  // closing slash.
  EXPECT_EQ(Make<TRegExPattern>("a.b", TPatternType::ptyInclude, false)->ToString(), "/a.b/");
  EXPECT_EQ(Make<TExactPattern>("a b", TPatternType::ptyInclude)->ToString(), "\"a b\"");

  EXPECT_TRUE(Make<TWildcardPattern>("*", TPatternType::ptyInclude)->MatchesAll());
  EXPECT_FALSE(Make<TWildcardPattern>("*", TPatternType::ptyExclude)->MatchesAll());
  EXPECT_TRUE(Make<TRegExPattern>(".*", TPatternType::ptyExclude)->MatchesAll());
  auto inactive = Make<TWildcardPattern>("x", TPatternType::ptyInclude);
  // A switched-off pattern restricts nothing, so it reports that it matches all although its text
  // "x" would not.
  inactive->SetActive(false);
  EXPECT_TRUE(inactive->MatchesAll());

  EXPECT_EQ(TCustomPattern::PatternClassToString(TPatternClass::pcRegEx), "Regular Expr.");
  EXPECT_EQ(TCustomPattern::PatternTypeToString(TPatternType::ptyExclude), "Exclude");
}

TEST(PatternsWildcard, EmptyTextIsRejectedAndKeepsThePrevious) {
  auto p = Make<TWildcardPattern>("*.txt", TPatternType::ptyInclude);
  // The refusal must come before anything is changed: afterwards both the text and the compiled
  // form, checked by the match below, are still those of "*.txt".
  EXPECT_THROW(p->SetPattern(""), EInvalidArgumentValue);
  EXPECT_EQ(p->GetPattern(), "*.txt");
  EXPECT_TRUE(p->MatchesString("a.txt"));
}

TEST(PatternsWildcard, EnvironmentVariablesAreExpandedWhenCompiled) {
  ::setenv("KIV_PATTERNS_TEST", "proj", 1);
  // The variable is read while the pattern is being built, so the text becomes "proj" and is found
  // in "myproject". The later change to "other" must not reach the finished pattern.
  auto p = Make<TWildcardPattern>("%KIV_PATTERNS_TEST%", Target(TPatternTarget::ptaObjectName), TPatternType::ptyInclude);
  ::setenv("KIV_PATTERNS_TEST", "other", 1);
  EXPECT_TRUE(p->MatchesString("myproject"));
  EXPECT_FALSE(p->MatchesString("other"));
  ::unsetenv("KIV_PATTERNS_TEST");

  // "%DATE%", in any case, is today's date in the short form of the locale.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[64] = {};
  // "%x" writes the date in the form of the process's current time locale, which the pattern has
  // to use as well for the texts to agree.
  std::strftime(today, sizeof today, "%x", &local);
  auto dated = Make<TWildcardPattern>("backup %date%", Target(TPatternTarget::ptaObjectName), TPatternType::ptyInclude);
  EXPECT_TRUE(dated->MatchesString(std::string("old backup ") + today + ".tar"));
  // The placeholder is gone after the expansion, so the literal "%date%" is no longer found.
  EXPECT_FALSE(dated->MatchesString("backup %date%"));
}

TEST(PatternsRegEx, ValidityCaseAndInvalidPatterns) {
  // An expression that does not compile raises nothing on construction. The pattern keeps an error
  // message, reports itself invalid and matches no string, so callers have to ask IsValid to tell
  // this from an ordinary non-match.
  auto bad = Make<TRegExPattern>("[a", TPatternType::ptyInclude);
  EXPECT_FALSE(bad->IsValid());
  EXPECT_FALSE(bad->ErrorMessage().empty());
  EXPECT_FALSE(bad->MatchesString("a"));

  auto insensitive = Make<TRegExPattern>("^abc$", TPatternType::ptyInclude);
  EXPECT_TRUE(insensitive->MatchesString("ABC"));
  auto sensitive = Make<TRegExPattern>("^abc$", TPatternType::ptyInclude, false);
  EXPECT_FALSE(sensitive->MatchesString("ABC"));
  EXPECT_TRUE(sensitive->MatchesString("abc"));

  auto copy = Make<TRegExPattern>("x", TPatternType::ptyInclude);
  // Assign takes over the case rule together with the text: the copy was built ignoring case and
  // is case sensitive afterwards.
  copy->Assign(Ref<IPattern>(sensitive));
  EXPECT_TRUE(copy->CaseSensitive());
  EXPECT_FALSE(copy->MatchesString("ABC"));
}

TEST(PatternsRegEx, CatastrophicBacktrackingEndsAsNoMatch) {
  // The nested repeats can split a run of 4000 letters in exponentially many ways, and the final
  // "!" makes all of them fail. The engine has to give up at some limit, and that must arrive here
  // as false, not as an exception or a hang.
  auto p = Make<TRegExPattern>("^(a+)+$", TPatternType::ptyInclude);
  EXPECT_FALSE(p->MatchesString(std::string(4000, 'a') + "!"));
}

TEST(PatternsExact, PathRetryAndParentFolders) {
  // For a path target an exact text also accepts the path with one trailing delimiter, so "/X/"
  // equals "/x". It does not extend to what lies below, as "/x/y" shows.
  auto p = Make<TExactPattern>("/x", View(TViewType::vt_DisplayPath), TPatternType::ptyInclude);
  EXPECT_TRUE(p->MatchesString("/X/"));
  EXPECT_TRUE(p->MatchesString("/x"));
  EXPECT_FALSE(p->MatchesString("/x/y"));

  // The folder names are compared one by one: "home", "SRC" and "lib" are tried, and the second is
  // equal when case is ignored. "srcs" only contains the text and is no match.
  auto parent = Make<TExactPattern>("src", Target(TPatternTarget::ptaAnyParentFolderName), TPatternType::ptyInclude);
  EXPECT_TRUE(parent->Matches("/home/SRC/lib/a.c", false));
  EXPECT_FALSE(parent->Matches("/home/srcs/a.c", false));
}

TEST(PatternsPathForm, TargetsAndPatternType) {
  // Only the folder directly above the file counts: "lib" in the first path, "usr" in the second,
  // although "lib" stands further up there.
  auto parent = Make<TWildcardPattern>("lib", Target(TPatternTarget::ptaParentFolderName), TPatternType::ptyInclude);
  EXPECT_TRUE(parent->Matches("/usr/lib/x.so", false));
  EXPECT_FALSE(parent->Matches("/lib/usr/x.so", false));
  // Any folder above the file may match, but each name is taken alone, so ";usr;" does not accept
  // "usrx".
  auto anyParent = Make<TWildcardPattern>(";usr;", Target(TPatternTarget::ptaAnyParentFolderName), TPatternType::ptyInclude);
  EXPECT_TRUE(anyParent->Matches("/usr/lib/x.so", false));
  EXPECT_FALSE(anyParent->Matches("/opt/usrx/x.so", false));
  auto type = Make<TWildcardPattern>(".TXT", Target(TPatternTarget::ptaFileType), TPatternType::ptyInclude);
  EXPECT_TRUE(type->Matches("/a/b.txt", false));

  // With true as the second argument an exclude pattern answers whether the path passes:
  // "/a/b.tmp" matches the text and gives false. With false the bare match comes back, which is
  // true for the same path.
  auto exclude = Make<TWildcardPattern>("*.tmp", Target(TPatternTarget::ptaObjectName), TPatternType::ptyExclude);
  EXPECT_TRUE(exclude->Matches("", true)); // the inverted non-match
  EXPECT_FALSE(Make<TWildcardPattern>("*.tmp", TPatternType::ptyInclude)->Matches("", true));
  EXPECT_FALSE(exclude->Matches("/a/b.tmp", true));
  EXPECT_TRUE(exclude->Matches("/a/b.tmp", false));

  // A path text holds no size, so asking for that column raises an error and is not answered as a
  // quiet non-match.
  auto other = Make<TWildcardPattern>("x", View(TViewType::vt_Size), TPatternType::ptyInclude);
  EXPECT_THROW(other->Matches("/a", false), EUnknownEnumException);
}

TEST(PatternsItemForm, KindsAndOwner) {
  auto fileName = Make<TWildcardPattern>("a*", Target(TPatternTarget::ptaFileName), TPatternType::ptyInclude);
  EXPECT_TRUE(fileName->Matches(File("/d/abc"), false));
  // The item's name is "abc" here too, since the trailing delimiter is dropped. The answer is
  // false because of the kind of the item, not because of its name.
  EXPECT_FALSE(fileName->Matches(Folder("/d/abc/"), false));
  auto folderName = Make<TWildcardPattern>("a*", Target(TPatternTarget::ptaFolderName), TPatternType::ptyInclude);
  EXPECT_FALSE(folderName->Matches(File("/d/abc"), false));
  EXPECT_TRUE(folderName->Matches(Folder("/d/abc/"), false));
  // The owner is not part of a path, so this needs the item form of Matches, which asks the item
  // for the column.
  auto owner = Make<TExactPattern>("alice", View(TViewType::vt_Owner), TPatternType::ptyInclude);
  EXPECT_TRUE(owner->Matches(File("/d/x", "Alice"), false));
  EXPECT_FALSE(owner->Matches(File("/d/x", "bob"), false));
}

TEST(PatternsEquality, ClassTextTypeTargetAndActive) {
  auto a = Make<TWildcardPattern>("*.TXT", TPatternType::ptyInclude);
  auto b = Make<TWildcardPattern>("*.txt", TPatternType::ptyInclude);
  b->SetActive(false);
  // The second argument says whether the active state counts. The texts differ only in case and
  // are equal; the switched-off b makes the stricter comparison fail.
  EXPECT_TRUE(a->Equals(b, false));
  EXPECT_FALSE(a->Equals(b, true));
  // Same text, but a different class here and a different type on the next line: each alone is
  // enough to make patterns unequal. Null is a permitted argument and equals nothing.
  EXPECT_FALSE(a->Equals(Make<TExactPattern>("*.txt", TPatternType::ptyInclude), false));
  EXPECT_FALSE(a->Equals(Make<TWildcardPattern>("*.txt", TPatternType::ptyExclude), false));
  EXPECT_FALSE(a->Equals(nullptr, false));
}

TEST(PatternsReach, FullPathCanBeReached) {
  const struct {
    const char* Pattern;
    const char* Folder;
    bool Expected;
  } cases[] = {
      {"/data/*.txt", "/", true},
      {"/data/*.txt", "/data/", true},
      {"/data/*.txt", "/data/sub/", true},
      {"/data/*.txt", "/other/", false},
      {"/srv/www/*", "/srv/", true},
      {"/srv/www/*", "/srv/ftp/", false},
      {"/data", "/", true},
      {"/data", "/data", true},
      {"/data", "/data/sub/", true},
      {"/data", "/dataold/", false},
      {"/data*", "/dataold/", true},
      // Stars on both sides: any folder may hold it.
      {"*/node_modules/*", "/home/", true},
      {"temp/", "/home/", true},
      {"*.txt", "/any/", true},
      {"C:\\Data\\*.txt", "C:\\", true},
      {"C:\\Data\\*.txt", "C:\\Data\\sub\\", true},
      {"C:\\Data\\*.txt", "D:\\Other\\", false},
  };
  for (const auto& c : cases) {
    // The display path keeps "/data" tied to the root. That is what makes "/dataold/" unreachable,
    // until a star of its own widens the text.
    auto p = Make<TWildcardPattern>(c.Pattern, View(TViewType::vt_DisplayPath), TPatternType::ptyInclude);
    EXPECT_EQ(p->FullPathCanBeReached(c.Folder), c.Expected) << c.Pattern << " / " << c.Folder;
  }
}

TEST(PatternsPathForm, WindowsPathsSplitAtTheirOwnDelimiter) {
  // The paths are Windows ones although the tests run with local "/" paths elsewhere: the
  // delimiter has to be taken from the path itself, or the whole text would count as one name.
  auto parent = Make<TWildcardPattern>("bin", Target(TPatternTarget::ptaParentFolderName), TPatternType::ptyInclude);
  EXPECT_TRUE(parent->Matches("C:\\src\\bin\\x.dll", false));
  auto anyParent = Make<TWildcardPattern>(";bin;", Target(TPatternTarget::ptaAnyParentFolderName), TPatternType::ptyInclude);
  EXPECT_TRUE(anyParent->Matches("C:\\bin\\src\\x.dll", false));
  EXPECT_FALSE(anyParent->Matches("C:\\src\\x.dll", false));
  auto name = Make<TWildcardPattern>(";x;", Target(TPatternTarget::ptaObjectName), TPatternType::ptyInclude);
  // In a path starting with two backslashes the object name is still only the last part, "x".
  EXPECT_TRUE(name->Matches("\\\\server\\share\\x", false));
  auto exact = Make<TExactPattern>("src", Target(TPatternTarget::ptaAnyParentFolderName), TPatternType::ptyInclude);
  EXPECT_TRUE(exact->Matches("C:\\SRC\\lib\\a.c", false));
  EXPECT_FALSE(exact->Matches("C:\\srcs\\a.c", false));
  auto full = Make<TExactPattern>("C:\\X", View(TViewType::vt_DisplayPath), TPatternType::ptyInclude);
  // The trailing delimiter is accepted for the Windows form just as for a local path.
  EXPECT_TRUE(full->MatchesString("c:\\x\\"));
  // A root alone has no folder name, and the walk up ends there.
  EXPECT_FALSE(anyParent->Matches("\\\\", false));
  EXPECT_FALSE(anyParent->Matches("/", false));
}

} // namespace
} // namespace kiv
