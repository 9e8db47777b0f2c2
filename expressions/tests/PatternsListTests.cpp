/*
 * Exercises pattern lists from parsing to decision, upkeep and text output. Most tests build a
 * list from a semicolon-separated string, then ask whether a path or item matches or whether a
 * folder can be skipped. Active includes admit items, active excludes override them, and a list
 * with no active pattern falls back on its empty-matches-all flag. Lists hold references to
 * patterns, so a change to one pattern shows in a clone too.
 */
#include "expressions/Kiv.PatternMatchingEx.h"
#include "expressions/tests/PatternsTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace kiv::testing;

// Builds a list whose unmarked entries are includes. An empty string adds nothing, which gives the
// tests a truly empty list, since adding an empty entry throws.
Ref<TPatternList> List(std::string_view pEntries, bool pEmptyMatchesAll = false) {
  auto list = Make<TPatternList>(pEmptyMatchesAll, TPatternType::ptyInclude, false);
  if (!pEntries.empty()) list->AddStrings(pEntries, TPatternType::ptyInclude);
  return list;
}

// An entry is read from left to right: an optional "<||" for inactive, an optional "(+)" or "(-)"
// for the type, then the body. Quotes give an exact pattern, slashes a regular expression and
// other text a wildcard. Outer blanks are trimmed before the marks are read, not after: "<|| (-)x"
// keeps " (-)x" as wildcard text and stays an include. An empty pair of quotes is also kept as
// wildcard text.
TEST(PatternsListSyntax, EntryTable) {
  const struct {
    const char* Entry;
    const char* Class;
    const char* Text;
    TPatternType Type;
    bool Active;
  } cases[] = {
      {"<||(-)/temp/i", "TRegExPattern", "temp", TPatternType::ptyExclude, false},
      {"(+)\"a b\"", "TExactPattern", "a b", TPatternType::ptyInclude, true},
      {"(-)*.bak", "TWildcardPattern", "*.bak", TPatternType::ptyExclude, true},
      {"  *.txt\t", "TWildcardPattern", "*.txt", TPatternType::ptyInclude, true},
      {"/abc/", "TRegExPattern", "abc", TPatternType::ptyInclude, true},
      {"<|| (-)x", "TWildcardPattern", " (-)x", TPatternType::ptyInclude, false},
      {"\"\"", "TWildcardPattern", "\"\"", TPatternType::ptyInclude, true},
  };
  for (const auto& c : cases) {
    auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
    list->Add(std::string_view(c.Entry), TPatternType::ptyInclude);
    // Stops the test here on failure, because GetItem(0) needs an entry.
    ASSERT_EQ(list->Count(false), 1) << c.Entry;
    auto p = list->GetItem(0);
    EXPECT_EQ(p->ClassType(), c.Class) << c.Entry;
    EXPECT_EQ(p->GetPattern(), c.Text) << c.Entry;
    EXPECT_EQ(p->GetPatternType(), c.Type) << c.Entry;
    EXPECT_EQ(p->GetActive(), c.Active) << c.Entry;
  }
  // The reference keeps the pattern alive after the temporary list is gone. Without a trailing "i"
  // or "I" a regular expression is case-sensitive.
  auto sensitive = List("/abc/")->GetItem(0);
  EXPECT_TRUE(dynamic_cast<TRegExPattern*>(sensitive.Get())->CaseSensitive());
  EXPECT_FALSE(dynamic_cast<TRegExPattern*>(List("/abc/I")->GetItem(0).Get())->CaseSensitive());
}

TEST(PatternsListSyntax, BadEntries) {
  auto list = List("");
  // Each of these entries leaves no pattern text: nothing at all, only a type mark, or only the
  // two slashes.
  EXPECT_THROW(list->Add(std::string_view(""), TPatternType::ptyInclude), EInvalidArgumentValue);
  EXPECT_THROW(list->Add(std::string_view("(-)"), TPatternType::ptyInclude), EInvalidArgumentValue);
  EXPECT_THROW(list->Add(std::string_view("//"), TPatternType::ptyInclude), EInvalidArgumentValue);
  // The entries before a bad one stay.
  EXPECT_THROW(list->AddStrings("*.a;(-);*.b", TPatternType::ptyInclude), EInvalidArgumentValue);
  // Entries are added one by one, so "*.a" is in the list when "(-)" throws and "*.b" is never
  // reached.
  EXPECT_EQ(list->Count(false), 1);
}

// Inactive entries count as absent, so "<||*.txt" acts like an empty list. Name and path includes
// are alternatives: "*.doc;/data" accepts both /other/x.doc and /data/x.txt. The entry "/data"
// covers the folder and what lies below it, but not /dataold, whereas "C:\Data" also accepts
// C:\DataOld\x.txt. With only excludes, whatever they do not hit matches. "~*" is tested against
// the name, so it hits /d/~a.txt although the path starts with a slash.
TEST(PatternsListDecision, PathTable) {
  const struct {
    const char* Entries;
    bool EmptyMatchesAll;
    const char* Path;
    bool Expected;
  } cases[] = {
      {"", false, "/a", false},
      {"", true, "/a", true},
      {"<||*.txt", false, "/a.txt", false},
      {"<||*.txt", true, "/x.doc", true},
      {"*.doc;/data", false, "/other/x.doc", true},
      {"*.doc;/data", false, "/data/x.txt", true},
      {"*.doc;/data", false, "/other/x.txt", false},
      {"*.doc;/data", false, "/dataold/x.txt", false},
      {"*.doc;C:\\Data", false, "C:\\Other\\x.doc", true},
      {"*.doc;C:\\Data", false, "C:\\DataOld\\x.txt", true},
      {"*.doc;(-)C:\\Data\\", false, "C:\\Data\\x.doc", false},
      {"*;(-)*.tmp", false, "/a.tmp", false},
      {"*;(-)*.tmp", false, "/a.txt", true},
      {"(-)*.tmp", false, "/a.txt", true},
      {"(-)*.tmp", false, "/a.tmp", false},
      {"*.txt;(-)~*", false, "/d/~a.txt", false},
  };
  for (const auto& c : cases) {
    auto list = List(c.Entries, c.EmptyMatchesAll);
    EXPECT_EQ(list->Matches(std::string_view(c.Path)), c.Expected) << c.Entries << " / " << c.Path;
  }
}

// Includes on different keys must be satisfied together. Here both the name and the owner have to
// fit, so bob's x.doc and alice's x.txt each fail on one key.
TEST(PatternsListDecision, KeysMustAllBeSatisfied) {
  auto list = List("*.doc");
  list->Add("alice", View(TViewType::vt_Owner), TPatternType::ptyInclude, TPatternClass::pcExact);
  EXPECT_TRUE(list->Matches(File("/d/x.doc", "alice"), false));
  EXPECT_FALSE(list->Matches(File("/d/x.doc", "bob"), false));
  EXPECT_FALSE(list->Matches(File("/d/x.txt", "alice"), false));
}

TEST(PatternsListDecision, MatchesAllShortcut) {
  EXPECT_TRUE(List("*")->MatchesAll());
  EXPECT_FALSE(List("*;(-)*.tmp")->MatchesAll());
  auto withOwner = List("*");
  withOwner->Add("bob", View(TViewType::vt_Owner), TPatternType::ptyInclude, TPatternClass::pcExact);
  // An include of "*" decides for the whole list, even over the owner key: the next check accepts
  // alice's file although the owner entry names bob. An exclude turns the shortcut off, as
  // "*;(-)*.tmp" shows.
  EXPECT_TRUE(withOwner->MatchesAll());
  EXPECT_TRUE(withOwner->Matches(File("/x", "alice"), false));
  EXPECT_TRUE(List("*.txt;*")->MatchesAll()); // whatever else it holds
}

// An exclude aimed at file names does not touch folders, and the reverse. The item that it does
// not apply to passes, because a list of excludes alone admits the rest.
TEST(PatternsListDecision, ExcludesApplyByItemKind) {
  auto files = List("");
  files->Add("a*", Target(TPatternTarget::ptaFileName), TPatternType::ptyExclude, TPatternClass::pcWildcard);
  EXPECT_TRUE(files->Matches(Folder("/d/abc/"), false));
  EXPECT_FALSE(files->Matches(File("/d/abc"), false));
  auto folders = List("");
  folders->Add("a*", Target(TPatternTarget::ptaFolderName), TPatternType::ptyExclude, TPatternClass::pcWildcard);
  EXPECT_TRUE(folders->Matches(File("/d/abc"), false));
  EXPECT_FALSE(folders->Matches(Folder("/d/abc/"), false));
}

TEST(PatternsListDecision, StopTraversingAndFullHierarchy) {
  auto list = List("/data/*.txt");
  EXPECT_TRUE(list->StopTraversing(Folder("/other/")));
  EXPECT_FALSE(list->StopTraversing(Folder("/")));
  EXPECT_FALSE(list->StopTraversing(Folder("/data/sub/")));
  EXPECT_TRUE(list->StopTraversing(File("/data/a.txt")));
  EXPECT_FALSE(list->Matches(Folder("/other/"), true));
  EXPECT_TRUE(list->Matches(Folder("/data/"), true));

  auto excluded = List("(-)node_modules");
  // An excluded folder closes its whole subtree.
  EXPECT_TRUE(excluded->StopTraversing(Folder("/p/node_modules/")));
  EXPECT_FALSE(excluded->StopTraversing(Folder("/p/src/")));
  // A pattern without a fixed starting folder can match at any depth, so no folder may be skipped
  // on its account.
  EXPECT_FALSE(List("*.txt")->StopTraversing(Folder("/any/")));
  EXPECT_FALSE(List("*/node_modules/*")->StopTraversing(Folder("/home/")));
  auto data = List("/data");
  // Sharing the leading text is not enough: /dataold/ is a sibling of /data, not a folder below
  // it.
  EXPECT_TRUE(data->StopTraversing(Folder("/dataold/")));
  EXPECT_FALSE(data->StopTraversing(Folder("/data/sub/")));
  auto windows = List("C:\\Data\\*.txt");
  EXPECT_TRUE(windows->StopTraversing(Folder("D:\\Other\\")));
  EXPECT_FALSE(windows->StopTraversing(Folder("C:\\")));
}

TEST(PatternsListMaintenance, DuplicatesRemoveActivateAndEqual) {
  auto list = List("<||*.txt");
  // The same text in other case is a duplicate. It adds no second entry, but the inactive one
  // becomes active.
  list->Add(std::string_view("*.TXT"), TPatternType::ptyInclude);
  EXPECT_EQ(list->Count(false), 1);
  EXPECT_TRUE(list->GetItem(0)->GetActive());
  EXPECT_TRUE(list->Matches(std::string_view("/a.txt")));

  // The list now holds "*.txt" at 0, "*.doc" at 1 and the exclude "~*" at 2; the checks below rely
  // on these positions.
  list->AddStrings("*.doc;(-)~*", TPatternType::ptyInclude);
  EXPECT_EQ(list->IndexOf("*.DOC"), 1);
  EXPECT_TRUE(list->Contains({Target(TPatternTarget::ptaObjectName)}, {TPatternType::ptyExclude}));
  EXPECT_FALSE(list->Contains({View(TViewType::vt_Owner)}, {}));

  auto clone = list->Clone();
  EXPECT_TRUE(clone->Equal(list, false));
  list->Activate({Target(TPatternTarget::ptaObjectName)}, {TPatternType::ptyExclude}, false);
  EXPECT_FALSE(clone->GetItem(2)->GetActive()); // patterns are shared, not copied
  // Remove finds its entry by equality, not identity, since the pattern passed in is a new object.
  // The clone keeps its own sequence and still has three entries.
  EXPECT_TRUE(list->Remove(Make<TWildcardPattern>("*.doc", TPatternType::ptyInclude)));
  EXPECT_FALSE(clone->Equal(list, false));
  EXPECT_EQ(list->Count(false), 2);
  // Two entries remain, and "~*" was deactivated above, so only "*.txt" is active.
  EXPECT_EQ(list->Count(true), 1);
  EXPECT_THROW(list->GetItem(5), EArgumentOutOfRangeException);
}

// "[a" is an unclosed character class. The new list keeps the entry but not as an active one, so
// the count stays 2 with 1 active, and the valid wildcard still decides.
TEST(PatternsListMaintenance, AssignSanitizesInvalidRegularExpressions) {
  auto source = List("/[a/;*.txt");
  auto target = Make<TPatternList>(Ref<IPatterns>(source), false);
  EXPECT_EQ(target->Count(false), 2);
  EXPECT_EQ(target->Count(true), 1);
  EXPECT_TRUE(target->Matches(std::string_view("/x.txt")));
}

TEST(PatternsListText, ToStringForms) {
  auto list = List("*.txt;(-)~*;<||tmp");
  // The short form leaves out inactive entries.
  EXPECT_EQ(list->ToString("; "), "(+)*.txt; (-)~*");
  // The last argument adds inactive entries with their "<||" mark, and the empty type set applies
  // no restriction. The bare text "tmp" is written with its implicit stars, as "*tmp*".
  auto all = TPatternsToStringRepresentationOptions::Create(false, {}, {}, ";", true);
  EXPECT_EQ(list->ToString(all), "(+)*.txt;(-)~*;<||(+)*tmp*");
  // Here the first argument drops the type marks, and the set keeps only includes.
  auto includes = TPatternsToStringRepresentationOptions::Create(true, {TPatternType::ptyInclude}, {}, ";", false);
  EXPECT_EQ(list->ToString(includes), "*.txt");
  // The ";"-delimited form reads back with the same kinds, types and flags.
  auto back = List(list->ToString(all));
  EXPECT_EQ(back->ToString(all), list->ToString(all));
  EXPECT_EQ(back->Count(true), 2);
}

// A list written in its text form and read back decides as before, also for texts whose ";"
// ends stand for "no implicit star" and for texts holding alternatives.
TEST(PatternsListText, TextFormReadsBackToTheSameDecisions) {
  // The paths include near misses: /d/mytmp and /d/tmpfile tell a leading star from a trailing
  // one, and the three blanks in the last path serve the pattern made of blanks.
  const char* texts[] = {"tmp", "tmp;", ";tmp", ";tmp;", "a?c", "a;b;c", "x*;y", "/data", "work/temp", "   "};
  const char* paths[] = {"/d/tmp",   "/d/mytmp",  "/d/tmpfile", "/d/abc",   "/d/xabcx", "/d/a",          "/d/b",
                         "/d/xa",    "/d/bb",     "/d/cx",      "/d/xyz",   "/d/y",     "/d/zy",         "/data",
                         "/data/x",  "/dataold",  "/work/temp", "/homework/temp", "/d/a   b"};
  for (const char* text : texts) {
    for (TPatternType type : {TPatternType::ptyInclude, TPatternType::ptyExclude}) {
      auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
      // Adding a finished pattern object bypasses entry parsing, so "a;b;c" stays one pattern
      // instead of being split into three.
      list->Add(Ref<IPattern>(Make<TWildcardPattern>(text, type)));
      // List reads unmarked entries as includes, so an exclude survives only through the "(-)" in
      // the text.
      auto back = List(list->ToString(";"));
      for (const char* path : paths)
        EXPECT_EQ(back->Matches(std::string_view(path)), list->Matches(std::string_view(path)))
            << text << " as " << list->ToString(";") << " / " << path;
    }
  }
}

TEST(PatternsListCost, SortedByCost) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->Add("alice", View(TViewType::vt_Owner), TPatternType::ptyInclude, TPatternClass::pcExact);
  list->Add(std::string_view("(-)*.tmp"), TPatternType::ptyInclude);
  list->Add(std::string_view("\"a\""), TPatternType::ptyInclude);
  // Switching sorting on reorders entries already present. The exact name comes first, then the
  // wildcard, then the owner check, the reverse of the order in which they were added.
  list->SetAutoSort(true);
  EXPECT_EQ(list->GetItem(0)->GetPattern(), "a");
  EXPECT_EQ(list->GetItem(1)->GetPattern(), "*.tmp");
  EXPECT_EQ(list->GetItem(2)->GetPattern(), "alice");
}

} // namespace
} // namespace kiv
