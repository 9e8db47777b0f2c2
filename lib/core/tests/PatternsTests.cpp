/*
 * Checks wildcard masks, pattern lists and file-type filters through their public calls, with no
 * file on disk needed. Single masks and semicolon lists are tried as plain functions; a pattern
 * list is then filled from text or by adding entries, switched by its flags and asked for matches.
 * The filter cases turn sets of kinds into dialog strings, extensions and item lists, and lead
 * from a path back to its kind. The cases share no objects, and the one that sets an environment
 * variable removes it again.
 */
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.PatternMatching.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace kiv {
namespace {

struct TMaskCase {
  std::string text, mask;
  bool expected;
};

TEST(PatternsMasks, SingleMaskRules) {
  // A trailing ".*" also accepts a name without a dot, so "readme.*" takes "readme" but not
  // "readmex", while "*." does need the dot. The bytes C3 84 and C3 A4 are the upper and lower
  // case of one letter in UTF-8. Their literals are split because the B or b that follows would be
  // read as another hex digit.
  const TMaskCase cases[] = {
      {"README", "*.*", true},          {"a.txt", "*.*", true},           {"x", "*.*.*", true},
      {"readme", "readme.*", true},     {"readme.txt", "readme.*", true}, {"readme.tar.gz", "readme.*", true},
      {"readmex", "readme.*", false},   {"a.TXT", "*.txt", true},         {"a.txt.bak", "*.txt", false},
      {"C:\\dir\\a.txt", "*.txt", true}, {"/x/y/a.txt", "*.txt", true},    {"ab", "a?", true},
      {"a", "a?", false},               {"abc", "a*c", true},             {"abcbc", "a*bc", true},
      {"\xC3\x84" "BC.txt", "\xC3\xA4" "bc.*", true},                     {"README", "*.", false},
      {"a.", "*.", true},               {"", "*", true},                  {"", "?", false},
      {"foo", "foo*.*", true},          {"a.b", ".*", false},             {".profile", ".*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.expected) << c.text << " ~ " << c.mask;
}

TEST(PatternsMasks, MaskListsAndTheNoExtensionSpec) {
  EXPECT_TRUE(MatchesMaskList("a.bak", "*.tmp; *.bak"));
  EXPECT_TRUE(MatchesMaskList("a.tmp", "*.tmp;;"));
  EXPECT_FALSE(MatchesMaskList("x", ";;"));
  EXPECT_FALSE(MatchesMaskList("x", ""));
  // As a whole spec "*." stands for names without an extension, so "README" passes here although
  // MatchesMask refuses it for the same mask.
  EXPECT_TRUE(MatchesWildcardSpec("README", "*."));
  EXPECT_TRUE(MatchesWildcardSpec("a.", "*."));
  EXPECT_FALSE(MatchesWildcardSpec("a.txt", "*."));
  // Within a list "*." keeps its literal meaning.
  EXPECT_FALSE(MatchesWildcardSpec("README", "*.;*.txt"));
}

// Parses into a fresh list and returns the stored entries, so one comparison shows splitting,
// trimming, removal of duplicates and sorting together.
std::vector<std::string> Entries(std::string_view pText) {
  TPatterns p;
  p.AssignFromString(pText);
  return p.Strings();
}

TEST(PatternsList, AssignFromString) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Entries("*.tmp, *.bak;~*"), (V{"*.bak", "*.tmp", "~*"}));
  EXPECT_EQ(Entries("a b;c"), (V{"a b", "c"}));
  // A blank separates these two masks, but it stays part of the entry in "a b;c", "Program Files"
  // and "*.doc My Documents".
  EXPECT_EQ(Entries("*.tmp *.bak"), (V{"*.bak", "*.tmp"}));
  EXPECT_EQ(Entries("Program Files"), (V{"Program Files"}));
  EXPECT_EQ(Entries("a b c"), (V{"a b c"}));
  EXPECT_EQ(Entries("*.doc My Documents"), (V{"*.doc My Documents"}));
  EXPECT_EQ(Entries("x;X;x"), (V{"x"}));
  // The first spelling of each stays, in the list's order, with or without other scripts.
  EXPECT_EQ(Entries("X;x;B;a;b;A"), (V{"a", "B", "X"}));
  EXPECT_EQ(Entries("\xC3\x89t\xC3\xA9;\xC3\xA9T\xC3\x89;b;A"), (V{"A", "b", "\xC3\x89t\xC3\xA9"}));
  // Blanks in front of an entry go and so do those at the end of the text, but the one before the
  // semicolon stays in "a ".
  EXPECT_EQ(Entries("  a ; b  "), (V{"a ", "b"}));
  EXPECT_EQ(Entries("a#9b"), (V{"a", "b"}));
  EXPECT_EQ(Entries(""), V{});
}

TEST(PatternsList, FlagsFollowChanges) {
  TPatterns star;
  star.Add("*");
  EXPECT_TRUE(star.MatchesAll());
  EXPECT_TRUE(star.Matches("anything/at/all"));

  TPatterns empty("Empty", true);
  EXPECT_TRUE(empty.Matches("x"));
  // The same empty list turns from matching everything to matching nothing, so the flag has to act
  // on a list that was already asked.
  empty.SetEmptyPatternsMatchAll(false);
  EXPECT_TRUE(empty.MatchesNothing());
  EXPECT_FALSE(empty.Matches("x"));

  // Only inactive entries: everything matches once EmptyPatternsMatchAll is on, however the
  // flag and the entries came in.
  TPatterns inactive;
  inactive.Add("<||*.tmp");
  EXPECT_FALSE(inactive.Matches("a.tmp"));
  inactive.SetEmptyPatternsMatchAll(true);
  EXPECT_TRUE(inactive.MatchesAll());
  EXPECT_TRUE(TCustomPatterns::PatternIsUnchecked("<||x"));
  EXPECT_TRUE(TCustomPatterns::PatternIsUnchecked("<||"));
  EXPECT_FALSE(TCustomPatterns::PatternIsUnchecked("x<||"));
}

TEST(PatternsList, AutoWildcardInBothPathForms) {
  TPatterns p;
  // A bare name matches as the last part of a path or as a folder on the way, with either slash.
  // "attempt" contains "temp" and still fails, because a whole part has to match.
  p.Add("temp");
  for (std::string hit : {"temp", "C:\\temp", "C:\\temp\\x.txt", "/var/temp", "/var/temp/x.txt", "TEMP"})
    EXPECT_TRUE(p.Matches(hit)) << hit;
  for (std::string miss : {"C:\\temporary", "/x/temporary", "attempt"}) EXPECT_FALSE(p.Matches(miss)) << miss;
  p.SetAutoWildcard(false);
  EXPECT_TRUE(p.Matches("temp"));
  EXPECT_FALSE(p.Matches("/var/temp"));
}

TEST(PatternsList, InactiveEntriesEnvironmentAndCache) {
  TPatterns p;
  p.Add("<||*.tmp");
  p.Add("*.bak");
  EXPECT_FALSE(p.Matches("a.tmp"));
  EXPECT_TRUE(p.Matches("a.bak"));
  EXPECT_EQ(p.DelimitedTextNoUnchecked(), "*.bak");
  EXPECT_EQ(p.GetMatchingPattern("a.bak"), "*.bak");
  EXPECT_EQ(p.GetMatchingPattern("a.doc"), "");

  // The mask list is rebuilt after a change.
  EXPECT_FALSE(p.Matches("a.txt"));
  p.Add("*.txt");
  EXPECT_TRUE(p.Matches("a.txt"));
  // IndexOf finds "*.txt" in spite of the different case, and the next check shows that a deletion
  // renews the masks as well.
  p.Delete(p.IndexOf("*.TXT"));
  EXPECT_FALSE(p.Matches("a.txt"));

  // The variable stays set until the match is done, so the result does not depend on whether the
  // entry is expanded in Add or in Matches.
  setenv("KIV_PATTERN_TEST_DIR", "/srv/data", 1);
  TPatterns env;
  env.Add("%KIV_PATTERN_TEST_DIR%/*");
  EXPECT_TRUE(env.Matches("/srv/data/x"));
  unsetenv("KIV_PATTERN_TEST_DIR");
  // "*.*" entries get ".*" appended and still match names without a dot.
  TPatterns all;
  all.Add("*.*");
  EXPECT_EQ(all.ConvertedPatterns(), "*.*.*");
  EXPECT_TRUE(all.Matches("README"));
}

TEST(PatternsList, ConcurrentFirstMatches) {
  TPatterns p;
  p.AssignFromString("*.tmp;cache;*.bak");
  std::vector<std::thread> threads;
  // Sized before the threads start, so nothing is reallocated under them; each thread writes only
  // its own element and needs no lock.
  std::vector<int> hits(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // No match was made before, so the threads may meet masks that are not built yet. A pass
      // adds 1 for the path through "cache" and 0 for "/a.doc", which makes 200 in 200 passes.
      for (int i = 0; i < 200; ++i) hits[t] += p.Matches("/home/u/cache/x") + p.Matches("/a.doc");
    });
  for (auto& t : threads) t.join();
  for (int h : hits) EXPECT_EQ(h, 200);
}

TEST(PatternsList, EqualityAssignAndTexts) {
  TPatterns a("A"), b("B");
  a.AssignFromString("x;y");
  b.AssignFromString("Y;X");
  // Order, case and the lists' names do not count for equality; EmptyPatternsMatchAll does, as the
  // check after the next change shows.
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(nullptr));
  b.SetEmptyPatternsMatchAll(true);
  EXPECT_FALSE(a.Equals(&b));

  TPatterns c;
  c.SetAutoWildcard(false);
  a.Assign(c);
  EXPECT_FALSE(a.AutoWildcard());
  EXPECT_EQ(a.Count(), 0);

  TPatterns d("D");
  d.Add("a b");
  d.Add("c");
  d.Add("<||z");
  EXPECT_EQ(d.SpaceText(), "<||z \"a b\" c");
  EXPECT_EQ(d.DelimitedText(), "<||z;a b;c");
  TPatterns copy(d, true);
  EXPECT_EQ(copy.Strings(), (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(copy.Name(), "D");
  // For an empty text Add returns the same number as Count, which is no valid index.
  EXPECT_EQ(d.Add(""), d.Count());

  auto o = TPatternsToStringRepresentationOptions::Default();
  EXPECT_TRUE(o.ActivePatternsOnly());
  EXPECT_TRUE(o.IncludedPatternTypes().Empty());
  EXPECT_TRUE(o.IncludedPatternTargets().empty());
  EXPECT_EQ(o.Delimiter(), "; ");
  EXPECT_FALSE(o.AddUncheckedPrefixForInactivePatterns());
}

using enum TFileFilter;

TEST(PatternsFilters, FilterStrings) {
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffText, ffCsv, ffSupported}, false),
            "Supported Files|*.txt;*.csv|Text Files|*.txt|CSV Files|*.csv");
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffText, ffAllFiles}, true),
            "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  // With one concrete kind ffSupported adds no entry of its own, and All Files goes last although
  // it is named first.
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffAllFiles, ffSupported, ffHtml}, false),
            "HTML Files|*.html;*.htm|All Files|*.*");
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffSupported}, false), "All Files|*.*");
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffExcelOpen, ffExcelSave}, false), "Excel workbook|*.xlsx");
  // The second argument is a kind here, not the switch for masks in the captions: that kind moves
  // to the front.
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffText, ffCsv}, ffCsv), "CSV Files (*.csv)|*.csv|Text Files (*.txt)|*.txt");
  EXPECT_EQ(TFileFilterUtils::GetFilterString({ffCsv}, ffCsv), "CSV Files (*.csv)|*.csv");
  EXPECT_EQ(TFileFilterUtils::GetDefaultExt({ffAllFiles}), "*");
  EXPECT_EQ(TFileFilterUtils::GetDefaultExt({ffPdf, ffCsv}), "csv");
  EXPECT_EQ(TFileFilterUtils::GetDefaultExt({}), "");
  EXPECT_EQ(TFileFilterUtils::GetDefaultExt({ffxmlZippedSave}), "xml.zip");
}

TEST(PatternsFilters, KindOfAFile) {
  const std::pair<std::string, TFileFilter> cases[] = {
      {"report.xml.zip", ffxmlZippedSave},
      {"book.xlsm", ffExcelOpen},
      {"book.xls", ffExcelOpen},
      {"a.XML", ffXml},
      {"x.htm", ffHtml},
      {"mail.msg", ffMsg},
      {"a.eml", ffEml},
      {"noext", ffUndefined},
      {"/dir/b.sqlite", ffSQLite},
      {"C:\\x\\run.cmd", ffBatch},
      {"s.ps1", ffExec},
      {"a.jpeg", ffJpeg},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(TFileFilterUtils::GetFileType(path), kind) << path;
  EXPECT_EQ(FileFiltersFromMaskList("*.*;*.txt;*.foo"), (TFileFilters{ffAllFiles, ffText, ffUndefined}));
  EXPECT_EQ(GetFileFilterExtension(ffHtml), "html");
  EXPECT_EQ(GetFileFilterMasks(ffWord), "*.doc;*.docx;*.dot;*.dotx");
  try {
    // The cast makes a value outside the enum's names. FAIL catches a plain return, so only the
    // exception lets the case pass.
    GetFileFilterDescription(static_cast<TFileFilter>(40));
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TFileFilter: 40");
  }
}

TEST(PatternsFilters, FileTypeItems) {
  TFileTypeItems items;
  FillFileTypeItems({ffPng, ffAllFiles, ffSupported}, items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (TFileTypeItem{"PNG Files (*.png)", "*.png"}));
  EXPECT_EQ(items[1], (TFileTypeItem{"All Files (*.*)", "*.*"}));
  // ffSupported becomes a second All Files item here, whereas GetFilterString lists All Files once
  // for a similar set.
  EXPECT_EQ(items[2], items[1]);
  // The filled vector is reused; two items afterwards show that its old content is replaced.
  FillFileTypeItemsWithSelected({ffPng, ffGif}, items, ffGif);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].FileMask, "*.gif");
  EXPECT_EQ(items[1].FileMask, "*.png");
}

} // namespace
} // namespace kiv
