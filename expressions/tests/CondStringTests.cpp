/*
 * Checks conditions on texts such as names, paths, owners and parent folder names, and the
 * condition for links whose target is gone. Most tests are tables: each row builds a condition,
 * runs it with AnswerFor on an item and compares the answer. NeverMatch on a folder also rules out
 * everything below it, so the pruning tests compare the exact value, where many others ask only
 * whether it is Match. Further tests cover storage, negation and the query texts for remote
 * searches. Only the link test creates files.
 */
#include "expressions/tests/CondTestSupport.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace kiv {
namespace {

using namespace kiv::testing;
using M = TMatchResultValue;
using S = TStringOperator;
using V = TViewType;

// Takes whole word before negated, while Create takes them the other way round. Both are bools, so
// a swap would compile without a warning.
Ref<TStringExpression> Condition(S pOperator, std::string pValue, const TShellColumnId& pColumn,
                                 bool pWholeWord = false, bool pNegated = false) {
  return Make<TStringExpression>(
      TStringExpressionParameters::Create(std::move(pValue), pOperator, pColumn, pNegated, pWholeWord, false));
}

// Changes the item it is given and returns the same one, so calls can be nested. It supplies texts
// that a path alone does not give, such as the owner.
Ref<TCondItem> WithText(Ref<TCondItem> pItem, const TShellColumnId& pColumn, std::string pText) {
  pItem->Texts.emplace_back(pColumn, std::move(pText));
  return pItem;
}

TEST(CondStringOperators, EachOperatorOnAName) {
  // Each of the twelve operators has one value that holds and one that does not. Many values
  // differ in case from Report.DOC, so the rows also show that case is ignored, in regular
  // expressions too.
  const struct {
    S Operator;
    const char* Value;
    bool Expected;
  } cases[] = {
      {S::Equals, "report.doc", true},     {S::Equals, "report", false},        {S::StartsWith, "REP", true},
      {S::StartsWith, "port", false},      {S::Contains, "ort.d", true},        {S::Contains, "xyz", false},
      {S::EndsWith, ".Doc", true},         {S::EndsWith, "report", false},      {S::Matches, "*.doc", true},
      {S::Matches, "*.txt", false},        {S::MatchesRegEx, "^rep.*c$", true}, {S::MatchesRegEx, "^x", false},
      {S::NotEquals, "report.doc", false}, {S::NotEquals, "x", true},           {S::NotStartsWith, "rep", false},
      {S::NotStartsWith, "x", true},       {S::NotContains, "ort", false},      {S::NotContains, "x", true},
      {S::NotEndsWith, "doc", false},      {S::NotEndsWith, "x", true},         {S::NotMatches, "*.txt", true},
      {S::NotMatches, "r*", false},        {S::NotMatchesRegEx, "^x", true},    {S::NotMatchesRegEx, "DOC$", false},
  };
  auto item = FileItem("/data/Report.DOC");
  for (const auto& c : cases) {
    // Negation can sit in the operator or in the flag, and the two must combine: NotEquals "x"
    // holds for this name, and with the flag set as well it no longer does.
    auto e = Condition(c.Operator, c.Value, ViewCol(V::vt_Name));
    EXPECT_EQ(AnswerFor(*e, *item) == M::Match, c.Expected) << EnumName(c.Operator) << " " << c.Value;
    // Negated, the condition answers the other way.
    auto negated = Condition(c.Operator, c.Value, ViewCol(V::vt_Name), false, true);
    EXPECT_EQ(AnswerFor(*negated, *item) == M::Match, !c.Expected) << "negated " << EnumName(c.Operator);
  }
}

TEST(CondStringOperators, EqualsFoldsOnlyAsciiLettersWhileStartsWithFoldsAll) {
  auto item = WithText(FileItem("/x"), ViewCol(V::vt_Owner), "ÄRGER");
  // Equals treats Ä and ä as different letters. The next line differs from the text only in an
  // ASCII r and is therefore equal, while StartsWith folds the umlaut as well.
  EXPECT_EQ(AnswerFor(*Condition(S::Equals, "ärger", ViewCol(V::vt_Owner)), *item), M::NoMatch);
  EXPECT_EQ(AnswerFor(*Condition(S::Equals, "ÄrGER", ViewCol(V::vt_Owner)), *item), M::Match);
  EXPECT_EQ(AnswerFor(*Condition(S::StartsWith, "ärg", ViewCol(V::vt_Owner)), *item), M::Match);
  // Paths compare as paths: one trailing delimiter does not count.
  EXPECT_EQ(AnswerFor(*Condition(S::Equals, "/data/", ViewCol(V::vt_FullPath)), *FolderItem("/data")), M::Match);
}

TEST(CondStringPreparation, ValueAsCompared) {
  // An extension is compared with its dot, so Equals and NotStartsWith turn "txt" into ".txt" and
  // leave a dot that is already there. EndsWith needs none, as ".txt" ends with "txt" anyway.
  // StartsWith drops wildcard characters, so "re*po?rt" becomes "report", while Equals and Matches
  // keep them.
  const struct {
    S Operator;
    TViewType Column;
    const char* Value;
    const char* Prepared;
  } cases[] = {
      {S::Equals, V::vt_Extension, "txt", ".txt"},       {S::Equals, V::vt_Extension, ".txt", ".txt"},
      {S::NotStartsWith, V::vt_Extension, "t", ".t"},    {S::EndsWith, V::vt_Extension, "txt", "txt"},
      {S::StartsWith, V::vt_Name, "re*po?rt", "report"}, {S::Equals, V::vt_Name, "re*port", "re*port"},
      {S::Matches, V::vt_Name, "*.txt", "*.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Condition(c.Operator, c.Value, ViewCol(c.Column))->ValueForMatching(), c.Prepared) << c.Value;
  EXPECT_EQ(AnswerFor(*Condition(S::Equals, "txt", ViewCol(V::vt_Extension)), *FileItem("/a/b.TXT")), M::Match);
  // The prepared value "report" is what gets compared. With the asterisk left in, no ordinary name
  // would start with it.
  EXPECT_EQ(AnswerFor(*Condition(S::StartsWith, "re*port", ViewCol(V::vt_Name)), *FileItem("/report.doc")), M::Match);
}

TEST(CondStringEmptyValue, ContainsEverythingAndItsNegationPrunes) {
  // Every text contains the empty text, so the negation can hold for no item at all. On a folder
  // that becomes NeverMatch and not just NoMatch, as nothing below can pass either.
  auto contains = Condition(S::Contains, "", ViewCol(V::vt_Name));
  auto notContains = Condition(S::NotContains, "", ViewCol(V::vt_Name));
  EXPECT_TRUE(contains->IsEmpty());
  EXPECT_EQ(AnswerFor(*contains, *FileItem("/anything")), M::Match);
  EXPECT_EQ(AnswerFor(*notContains, *FolderItem("/anything")), M::NeverMatch);
}

TEST(CondStringWholeWords, SeparatorsDecide) {
  // Slash, dot, hyphen, space and the ends of the text separate words; plus and equals signs do
  // not. In "xfoo foo" the first hit is no whole word, so the search must go on to the second.
  // Matches with a plain "rep" finds it as a word inside the text. NotContains holds for "foo+bar"
  // because foo is no whole word there.
  const struct {
    S Operator;
    const char* Text;
    const char* Value;
    bool Expected;
  } cases[] = {
      {S::Contains, "/users/x/cache/a.txt", "cache", true},
      {S::Contains, "/users/x/cachefiles/a.txt", "cache", false},
      {S::Contains, "/users/x/CACHE", "cache", true},
      {S::Contains, "foo+bar", "foo", false},
      {S::Contains, "foo=bar", "bar", false},
      {S::Contains, "foo-bar", "foo", true},
      {S::Contains, "xfoo foo", "foo", true},
      {S::EndsWith, "my.log", "log", true},
      {S::EndsWith, "catalog", "log", false},
      {S::StartsWith, "log-2020", "log", true},
      {S::StartsWith, "logbook", "log", false},
      {S::StartsWith, "log", "log", true},
      {S::Matches, "my rep.doc", "rep", true},
      {S::Matches, "myreport.doc", "rep", false},
      {S::NotContains, "foo+bar", "foo", true},
  };
  for (const auto& c : cases) {
    auto item = WithText(FileItem("/x"), ViewCol(V::vt_Owner), c.Text);
    EXPECT_EQ(AnswerFor(*Condition(c.Operator, c.Value, ViewCol(V::vt_Owner), true), *item) == M::Match, c.Expected)
        << EnumName(c.Operator) << " " << c.Text;
  }
}

TEST(CondStringPruning, FoldersThatRuleOutTheirContent) {
  // NeverMatch is right only if nothing below the folder can match. All paths under /windows start
  // with /windows, so NotStartsWith rules the folder out. /x/y does not contain cache, but
  // /x/y/cache would, so it stays at NoMatch. A name says nothing about the names below it, so /ax
  // is not ruled out.
  const struct {
    S Operator;
    bool Negated;
    TShellColumnId Column;
    const char* Value;
    const char* Folder;
    M Expected;
  } cases[] = {
      {S::NotStartsWith, false, ViewCol(V::vt_FullPath), "/windows", "/windows", M::NeverMatch},
      {S::StartsWith, true, ViewCol(V::vt_FullPath), "/windows", "/windows", M::NeverMatch},
      {S::StartsWith, false, ViewCol(V::vt_FullPath), "/windows/system32", "/temp", M::NoMatch},
      {S::NotContains, false, ViewCol(V::vt_DisplayPath), "cache", "/x/cache", M::NeverMatch},
      {S::Contains, false, ViewCol(V::vt_FullPath), "cache", "/x/y", M::NoMatch},
      {S::NotMatches, false, ViewCol(V::vt_FullPath), "/windows/*", "/windows/sys", M::NeverMatch},
      {S::Matches, false, ViewCol(V::vt_FullPath), "/data/*.txt", "/other", M::NeverMatch},
      {S::Matches, false, ViewCol(V::vt_FullPath), "/data/*.txt", "/data/sub", M::NoMatch},
      {S::NotContains, false, ViewCol(V::vt_Name), "x", "/ax", M::NoMatch},
      // A path matches at its delimiters: no folder beside it can hold a match.
      {S::Matches, false, ViewCol(V::vt_DisplayPath), "/data", "/dataold", M::NeverMatch},
      {S::Matches, false, ViewCol(V::vt_DisplayPath), "/data", "/", M::NoMatch},
      {S::Matches, false, ViewCol(V::vt_FullPath), "/data", "/srv", M::NoMatch},
      {S::Matches, false, ViewCol(V::vt_FullPath), "*/cache/*", "/x", M::NoMatch},
  };
  for (const auto& c : cases) {
    auto e = Condition(c.Operator, c.Value, c.Column, false, c.Negated);
    // Compares the exact answer. A NeverMatch in place of NoMatch would make a scan skip folders
    // that hold matching files.
    EXPECT_EQ(AnswerFor(*e, *FolderItem(c.Folder)), c.Expected)
        << EnumName(c.Operator) << " " << c.Value << " on " << c.Folder;
  }
  // A folder below a folder of that name holds nothing without it in its path either.
  auto notBelowA = Make<TParentFolderNameExpression>("a", S::NotContains, true, false);
  EXPECT_EQ(AnswerFor(*notBelowA, *FolderItem("/a/b")), M::NeverMatch);
  // No parent of this folder is called a, so the condition holds for it and the folder is not
  // ruled out.
  EXPECT_EQ(AnswerFor(*notBelowA, *FolderItem("/x/b")), M::Match);
}

TEST(CondStringPruning, PathConditionsRunFirstAndSurviveStorage) {
  // Conditions on paths can rule out whole folders and have the lower cost, 5 against 12 for a
  // name.
  auto path = Condition(S::StartsWith, "/data", ViewCol(V::vt_FullPath));
  auto name = Condition(S::StartsWith, "data", ViewCol(V::vt_Name));
  EXPECT_TRUE(path->ChecksFolderPaths());
  EXPECT_EQ(path->GetCost(), 5);
  EXPECT_FALSE(name->ChecksFolderPaths());
  EXPECT_EQ(name->GetCost(), 12);

  // A stored full-path filter must still let the scan descend into folders that do not match
  // themselves, and still rule out the ones that cannot hold a match.
  auto negative = Condition(S::NotStartsWith, "/data/tmp", ViewCol(V::vt_FullPath));
  auto container = Make<TContainerExpression>();
  container->Add(Ref<IExpression>(path.Get()));
  container->Add(Ref<IExpression>(negative.Get()));
  // The path behaviour has to come back from the XML with the condition, so it is checked on the
  // copies and not on the originals.
  auto back = TContainerExpression::CreateFromXML(container->ToXMLString());
  ASSERT_EQ(back->GetCount(), 2);
  for (size_t i = 0; i < 2; ++i) {
    const Ref<IExpression>& e = back->SubExpressions()[i];
    // The flag belongs to a second interface of the expression. The query is checked first, as its
    // result is used right after.
    auto meta = Query<IExpressionMetaInformation>(e);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->ChecksFolderPaths()) << e->ToDisplayString();
    EXPECT_TRUE(e->Equals(container->SubExpressions()[i]));
  }
  // Index 1 is the negative condition, the second one added. It must still rule out /data/tmp, and
  // the first must still match files below /data.
  EXPECT_EQ(AnswerFor(*back->SubExpressions()[1], *FolderItem("/data/tmp")), M::NeverMatch);
  EXPECT_EQ(AnswerFor(*back->SubExpressions()[0], *FileItem("/data/a.txt")), M::Match);
}

TEST(CondStringNegation, OperatorFlipsAndTreesKeepTheirMeaning) {
  auto e = Condition(S::Contains, "tmp", ViewCol(V::vt_Name));
  // The negation goes into the operator, Contains becoming NotContains, and the negated flag stays
  // false. Setting both would bring back the original meaning.
  Ref<IExpression> negated = TExpressionHelper::CreateNegated(Ref<IExpression>(e.Get()));
  auto* text = dynamic_cast<TStringExpression*>(negated.Get());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetOperator(), S::NotContains);
  EXPECT_FALSE(text->GetNegated());
  EXPECT_EQ(AnswerFor(*negated, *FileItem("/a.tmp")), M::NoMatch);
  // This would fail if CreateNegated had changed e itself and handed it back.
  EXPECT_FALSE(negated->Equals(Ref<IExpression>(e.Get())));
  EXPECT_TRUE(e->Clone()->Equals(Ref<IExpression>(e.Get())));
}

TEST(CondStringTexts, RemoteQueriesAndUserTexts) {
  // The three query texts treat one value differently. "*.txt" becomes "txt" for the search,
  // ".txt" for Google Drive and stays whole in the JSON filter. NotContains with the negated flag
  // cancels out and is written as a plain contains. A path is cut at its first wildcard, so
  // /home/report*2020 is searched as /home/report*. Google Drive gets no text for path columns.
  const struct {
    S Operator;
    bool Negated;
    TShellColumnId Column;
    const char* Value;
    const char* Search;
    const char* Drive;
    const char* JSON;
  } cases[] = {
      {S::Contains, false, ViewCol(V::vt_Name), "*.txt", "\"txt\"", "name contains '.txt'",
       R"({ "property": "Name", "operator": "Like", "value": "*.txt" })"},
      {S::NotContains, true, ViewCol(V::vt_Name), "inv", "\"inv\"", "name contains 'inv'",
       R"({ "property": "Name", "operator": "Like", "value": "inv" })"},
      {S::NotEquals, false, ViewCol(V::vt_Name), "a'b", "NOT (\"a'b\")", "name != 'a\\'b'",
       R"({ "property": "Name", "operator": "NotEqual", "value": "a'b" })"},
      {S::NotContains, false, ViewCol(V::vt_Name), "x", "NOT (\"x\")", "not  name contains 'x'",
       R"({ "property": "Name", "operator": "NotLike", "value": "x" })"},
      {S::StartsWith, false, ViewCol(V::vt_FullPath), "/home/report*2020", "parentlink:\"/home/report*\"", "",
       R"({ "property": "FullPath", "operator": "StartWith", "value": "/home/report*2020" })"},
      // Characters that would end the quoted text are taken out or escaped.
      {S::Equals, false, ViewCol(V::vt_Name), "a\"b\\", "\"ab\\\"", "name = 'a\"b\\\\'",
       R"({ "property": "Name", "operator": "Equal", "value": "a\"b\\" })"},
      {S::Contains, false, TargetCol(TPatternTarget::ptaAnyParentFolderName), "bin", "parentlink:\"bin\"", "",
       R"({ "property": "PathWithoutName", "operator": "Like", "value": "bin" })"},
  };
  for (const auto& c : cases) {
    auto e = Condition(c.Operator, c.Value, c.Column, false, c.Negated);
    EXPECT_EQ(e->ToSearchQuery(), c.Search) << c.Value;
    EXPECT_EQ(e->ToGoogleDriveQuery(), c.Drive) << c.Value;
    EXPECT_EQ(e->ToJSONFilter(), c.JSON) << c.Value;
  }
  // As a whole word, Contains is written as Equal in the JSON filter, where it is otherwise Like.
  EXPECT_EQ(Condition(S::Contains, "x", ViewCol(V::vt_Name), true)->ToJSONFilter(),
            R"({ "property": "Name", "operator": "Equal", "value": "x" })");
  // Without the wildcard nothing is left to search for, so the query is empty.
  EXPECT_EQ(Condition(S::Contains, "*", ViewCol(V::vt_Name))->ToSearchQuery(), "");
  EXPECT_EQ(Condition(S::NotStartsWith, "tmp", ViewCol(V::vt_Name))->ToDisplayString(),
            "Name does not start with \"tmp\"");
  // The flag on StartsWith and the operator NotStartsWith mean the same and must read the same to
  // the user.
  EXPECT_EQ(Condition(S::StartsWith, "tmp", ViewCol(V::vt_Name), false, true)->ToDisplayString(),
            "Name does not start with \"tmp\"");
  // A value already in quotes is not quoted a second time.
  EXPECT_EQ(Condition(S::Equals, "\"x\"", ViewCol(V::vt_Name))->ToDisplayString(), "Name equals \"x\"");
}

TEST(CondParentFolderName, DirectAndAnyParent) {
  // The third argument chooses between the direct parent and any folder above. In /bin/src/x.dll
  // the direct parent is src, so only the condition for any parent finds bin.
  auto direct = Make<TParentFolderNameExpression>("bin", S::Contains, false, false);
  auto any = Make<TParentFolderNameExpression>("bin", S::Contains, true, false);
  auto first = FileItem("/src/bin/x.dll");
  auto deep = FileItem("/bin/src/x.dll");
  EXPECT_EQ(AnswerFor(*direct, *first), M::Match);
  EXPECT_EQ(AnswerFor(*direct, *deep), M::NoMatch);
  EXPECT_EQ(AnswerFor(*any, *first), M::Match);
  EXPECT_EQ(AnswerFor(*any, *deep), M::Match);
  // With any parent, a folder's path already decides for the items below it. The direct parent
  // differs from item to item, so that condition does not check folder paths.
  EXPECT_TRUE(any->ChecksFolderPaths());
  EXPECT_FALSE(direct->ChecksFolderPaths());

  // All rows use the direct parent of /src/bin/x.dll, which is bin. The name is compared without
  // regard to case.
  const struct {
    S Operator;
    const char* Value;
    bool Expected;
  } cases[] = {
      {S::Equals, "BIN", true},   {S::Equals, "bi", false},     {S::StartsWith, "bi", true}, {S::EndsWith, "in", true},
      {S::EndsWith, "bi", false}, {S::NotEquals, "bin", false}, {S::NotContains, "x", true}, {S::Matches, "b?n", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerFor(*Make<TParentFolderNameExpression>(c.Value, c.Operator, false, false), *first) == M::Match,
              c.Expected)
        << EnumName(c.Operator) << " " << c.Value;

  Ref<IExpression> copy = any->Clone();
  EXPECT_TRUE(copy->Equals(Ref<IExpression>(any.Get())));
  // Only a copy that kept the setting for any parent matches here, since bin is not the direct
  // parent of this file.
  EXPECT_EQ(AnswerFor(*copy, *deep), M::Match);
}

TEST(CondBrokenLinks, OnlyLinksWhoseTargetIsGone) {
  TCondTempDir dir;
  // The files and links below are created under this path, so the test must not go on without it.
  ASSERT_FALSE(dir.Path().empty());
  dir.Write("present.txt", "x");
  std::filesystem::create_directory(dir.File("folder"));
  // Relative targets count from the folder of the link: "folder" exists there and "gone" does not.
  // Web addresses and targets with a variable between percent signs are never reported as broken,
  // although no such file exists.
  const struct {
    const char* Link;
    std::string Target;
    bool Broken;
  } cases[] = {
      {"to-file", dir.File("present.txt"), false}, {"to-folder", "folder", false},
      {"dangling", dir.File("gone.txt"), true},    {"relative-dangling", "gone", true},
      {"web", "https://example.com/x", false},     {"variable", "%HOME%/nothing", false},
  };
  auto broken = Make<TInvalidShortcutExpression>();
  auto notBroken = Make<TInvalidShortcutExpression>();
  // Negate changes the object in place, so the two conditions need separate objects.
  notBroken->Negate();
  for (const auto& c : cases) {
    // symlink does not check that its target exists, so dangling links and links with a web
    // address can be created like any other.
    ASSERT_EQ(symlink(c.Target.c_str(), dir.File(c.Link).c_str()), 0) << c.Link;
    auto item = FileItem(dir.File(c.Link));
    // FileItem does not set this bit by itself, and without it the condition does not treat the
    // item as a link.
    item->Attributes = 0x400;
    EXPECT_EQ(AnswerFor(*broken, *item) == M::Match, c.Broken) << c.Link;
    EXPECT_EQ(AnswerFor(*notBroken, *item) == M::Match, !c.Broken) << c.Link;
  }
  // Without the reparse bit an item is no link at all.
  EXPECT_EQ(AnswerFor(*broken, *FileItem(dir.File("dangling"))), M::NoMatch);

  auto item = FileItem(dir.File("dangling"));
  item->Attributes = 0x400;
  EXPECT_EQ(broken->Matches(*item)->ToString(), "Link with invalid target");
  // The file is no link, so the negated condition holds, and its text is the plain one with "Is
  // not: " in front.
  EXPECT_EQ(notBroken->Matches(*FileItem(dir.File("present.txt")))->ToString(), "Is not: Link with invalid target");
  EXPECT_EQ(broken->GetCost(), 34);
  // Whether a target exists cannot be put into these queries, so asking for them throws.
  EXPECT_THROW(broken->ToSearchQuery(), EInvalidOperation);
  EXPECT_THROW(broken->ToJSONFilter(), EInvalidOperation);
  EXPECT_TRUE(notBroken->Clone()->Equals(Ref<IExpression>(notBroken.Get())));
}

} // namespace
} // namespace kiv
