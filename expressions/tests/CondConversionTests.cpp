/*
 * Checks that patterns and pattern lists turn into conditions that decide the same way, and that
 * lists can be read back from option files. Single patterns are checked for class, column and
 * operator, and lists for the shape of their expression tree. One test then runs a list and its
 * expression side by side over the same items. The import tests write files into a temporary
 * folder and read them with TPatternList::CreateFromFile.
 */
#include "expressions/tests/CondTestSupport.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv {
namespace {

using namespace kiv::testing;
using M = TMatchResultValue;
using S = TStringOperator;
using V = TViewType;
using P = TPatternTarget;

Ref<IExpression> ExpressionOf(const Ref<IPattern>& pPattern) { return Query<IExpression>(pPattern->ToExpression()); }
Ref<IExpression> ExpressionOf(const Ref<TPatternList>& pList) { return Query<IExpression>(pList->ToExpression()); }

// Entries without a marker are added as includes. A marker in the text overrides that for its own
// entry, so "*.txt;(-)*.tmp" gives one include and one exclude.
Ref<TPatternList> ListOf(std::string_view pText) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->AddStrings(pText, TPatternType::ptyInclude);
  return list;
}

TEST(CondPatternConversion, OnePattern) {
  // Column is what the condition must report, which is not always the target of the pattern. A
  // folder name pattern ends up on the name column, and the case-insensitive content target ends
  // up on the plain content column.
  const struct {
    Ref<IPattern> Pattern;
    const std::type_info& Class;
    TShellColumnId Column;
    S Operator;
  } cases[] = {
      {Make<TWildcardPattern>("*.bak", TargetCol(P::ptaObjectName), TPatternType::ptyExclude),
       typeid(TStringExpression), ViewCol(V::vt_Name), S::NotMatches},
      {Make<TWildcardPattern>("tmp", TargetCol(P::ptaFolderName), TPatternType::ptyInclude), typeid(TStringExpression),
       ViewCol(V::vt_Name), S::Matches},
      {Make<TExactPattern>("alice", ViewCol(V::vt_Owner), TPatternType::ptyInclude), typeid(TStringExpression),
       ViewCol(V::vt_Owner), S::Equals},
      {Make<TRegExPattern>("^a", ViewCol(V::vt_DisplayPath), TPatternType::ptyExclude), typeid(TStringExpression),
       ViewCol(V::vt_DisplayPath), S::NotMatchesRegEx},
      {Make<TWildcardPattern>("word", TargetCol(P::ptaFileContentCaseInsensitive), TPatternType::ptyInclude),
       typeid(TFileContentExpression), TargetCol(P::ptaFileContent), S::Contains},
      {Make<TWildcardPattern>("Audio", TargetCol(P::ptaFileType), TPatternType::ptyExclude),
       typeid(TFileTypeGroupExpression), TargetCol(P::ptaFileType), S::NotEquals},
      {Make<TWildcardPattern>("bin", TargetCol(P::ptaAnyParentFolderName), TPatternType::ptyInclude),
       typeid(TParentFolderNameExpression), TargetCol(P::ptaAnyParentFolderName), S::Matches},
  };
  // An exclude must show in the operator and not in the negated flag: "*.bak" as an exclude gives
  // NotMatches with GetNegated false. If both carried it, the two would cancel out.
  for (const auto& c : cases) {
    Ref<IExpression> e = ExpressionOf(c.Pattern);
    ASSERT_TRUE(e) << c.Pattern->GetPattern();
    // Compares the exact dynamic class. The cast below also accepts derived classes, so it could
    // not tell a TFileContentExpression from a plain TStringExpression.
    EXPECT_EQ(typeid(*e.Get()), c.Class) << c.Pattern->GetPattern();
    auto* text = dynamic_cast<TStringExpression*>(e.Get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetMetaData(), c.Column) << c.Pattern->GetPattern();
    EXPECT_EQ(text->GetOperator(), c.Operator) << c.Pattern->GetPattern();
    EXPECT_EQ(text->GetValue(), c.Pattern->GetPattern());
    EXPECT_FALSE(text->GetNegated());
    EXPECT_FALSE(text->GetCaseSensitive()) << c.Pattern->GetPattern();
  }
  // Both content targets share one column, so the case flag is all that keeps them apart after
  // conversion.
  auto sensitive = Make<TWildcardPattern>("Word", TargetCol(P::ptaFileContent), TPatternType::ptyInclude);
  EXPECT_TRUE(Query<IStringExpression>(ExpressionOf(Ref<IPattern>(sensitive)))->GetCaseSensitive());
  // The active flag is the list's business.
  auto inactive = Make<TWildcardPattern>("*.x", TPatternType::ptyInclude);
  inactive->SetActive(false);
  EXPECT_TRUE(ExpressionOf(Ref<IPattern>(inactive))->GetActive());
}

TEST(CondPatternConversion, ListStructure) {
  // The exclude comes first in the tree although the text names it last: index 0 is NotMatches for
  // *.tmp, index 1 is Matches for *.txt.
  Ref<IExpression> excludeAndInclude = ExpressionOf(ListOf("*.txt;(-)*.tmp"));
  auto* both = dynamic_cast<TExpressionAnd*>(excludeAndInclude.Get());
  ASSERT_TRUE(both);
  ASSERT_EQ(both->GetCount(), 2);
  EXPECT_EQ(Query<IStringExpression>(both->SubExpressions()[0])->GetOperator(), S::NotMatches);
  EXPECT_EQ(Query<IStringExpression>(both->SubExpressions()[1])->GetOperator(), S::Matches);

  // Includes on the same column are alternatives. The entry marked <|| adds no condition, so three
  // entries give two subexpressions.
  Ref<IExpression> alternatives = ExpressionOf(ListOf("*.txt;*.doc;<||*.xls"));
  auto* either = dynamic_cast<TExpressionOr*>(alternatives.Get());
  ASSERT_TRUE(either);
  EXPECT_EQ(either->GetCount(), 2);

  // Includes on different columns must all hold, so name and owner are joined by And, where two
  // name patterns would be joined by Or.
  auto withOwner = ListOf("*.txt");
  withOwner->Add("ali*", ViewCol(V::vt_Owner), TPatternType::ptyInclude, TPatternClass::pcWildcard);
  Ref<IExpression> nameAndOwner = ExpressionOf(withOwner);
  auto* all = dynamic_cast<TExpressionAnd*>(nameAndOwner.Get());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->GetCount(), 2);

  // One entry gives its condition directly, without an And or Or around it. A list whose only
  // entry is marked <|| still gives an expression, one with an empty display text.
  Ref<IExpression> single = ExpressionOf(ListOf("*.txt"));
  EXPECT_TRUE(dynamic_cast<TStringExpression*>(single.Get()));
  EXPECT_EQ(ExpressionOf(ListOf("<||*.txt"))->ToDisplayString(), "");
}

// The list and its expression decide alike for every item.
TEST(CondPatternConversion, ListAndExpressionAgree) {
  std::vector<Ref<TCondItem>> items;
  for (const char* path : {"/d/a.txt", "/d/~a.txt", "/d/b.doc", "/d/report.tmp", "/d/report.doc", "/d/x.log",
                           "/d/exact.txt", "/d/ABC", "/d/abc", "/d/sub/deep.txt", "/e/a.txt"})
    items.push_back(FileItem(path));
  items.push_back(FolderItem("/d/sub"));
  items.push_back(FolderItem("/d/tmp.txt"));
  items[0]->Texts.emplace_back(ViewCol(V::vt_Owner), "bob");

  // Together the lists cover wildcards, excludes, regular expressions with and without the i flag,
  // a quoted exact name, full paths and an entry marked <||.
  const char* lists[] = {
      "*.txt;(-)~*", "*.txt;*.doc", "report*;(-)*.tmp",  "/^x\\.log$/i", "\"exact.txt\"",
      "/ABC/",       "(-)*.doc",    "*.txt;(-)/d/sub/*", "/d/*",         "<||*.txt;*.doc",
  };
  for (const char* text : lists) {
    auto list = ListOf(text);
    // Compared as string_view because == on two char pointers would compare addresses, not text.
    if (std::string_view(text) == "*.txt;*.doc")
      list->Add("ali*", ViewCol(V::vt_Owner), TPatternType::ptyInclude, TPatternClass::pcWildcard);
    if (std::string_view(text) == "/d/*") {
      list->Add("exact.txt", TargetCol(P::ptaFileName), TPatternType::ptyExclude, TPatternClass::pcExact);
      list->Add("sub", TargetCol(P::ptaFolderName), TPatternType::ptyInclude, TPatternClass::pcExact);
    }
    // Converted only after the extra patterns are in, so that the list and the expression are
    // built from the same entries.
    Ref<IExpression> expression = ExpressionOf(list);
    // Agreement alone would also hold if both sides gave one constant answer. With 13 items, each
    // list must therefore pass between 1 and 12 of them.
    size_t passed = 0;
    for (const auto& item : items) {
      // The list answers with a bool and the expression with one of several values, so NoMatch and
      // NeverMatch both count as not passing here.
      const bool listPasses = list->Matches(Ref<IScannedItem>(item.Get()), false);
      passed += listPasses;
      EXPECT_EQ(AnswerFor(*expression, *item) == M::Match, listPasses)
          << text << " on " << item->GetFullPath() << " as " << expression->ToDisplayString();
    }
    // Each list lets some items through and holds others back.
    EXPECT_GT(passed, 0u) << text;
    EXPECT_LT(passed, items.size()) << text;
  }
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own temporary
// folder. The file count in the broken file test relies on that.
class CondPatternImport : public ::testing::Test {
protected:
  std::string Write(const std::string& pName, const std::string& pText) { return fDir.Write(pName, pText); }
  // The text of an option file holding what pWrite stores at its top.
  template <class F>
  static std::string OptionFile(F pWrite) {
    // The writer has to stand in the first section before pWrite runs, or the properties would not
    // land at the top. The text is taken from the document in memory, and the caller decides where
    // to save it.
    auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "Patterns", false, true, 0, true);
    rw->MoveToFirstLevelSection();
    pWrite(*rw);
    return rw->Document()->ToText(true);
  }
  TCondTempDir fDir;
};

TEST_F(CondPatternImport, OptionFilesWithAListOrStrings) {
  auto source = ListOf("*.txt;(-)~*;<||/re/i;\"exact name\"");
  const std::string stored = OptionFile([&](IOptionsReaderWriter& w) { source->WriteProperties(w, {}); });
  // The type passed here is exclude while *.txt was stored as an include, and the list read back
  // must still print the same text as the source. The upper-case file extension has to be accepted
  // too.
  auto read = TPatternList::CreateFromFile(Write("list.XML", stored), TPatternType::ptyExclude);
  EXPECT_EQ(read->ToString(TPatternsToStringRepresentationOptions::Create(false, {}, {}, "; ", true)),
            source->ToString(TPatternsToStringRepresentationOptions::Create(false, {}, {}, "; ", true)))
      << stored;
  EXPECT_FALSE(read->EmptyPatternListMatchesAll());

  const std::string strings = OptionFile([](IOptionsReaderWriter& w) {
    w.WriteObjectType("TStringList");
    // Three strings go in and two patterns come out, as "ClassName" gives none. "*.tmp" has no
    // marker and takes the exclude type passed to CreateFromFile, while "(+)" makes *.keep an
    // include in spite of it.
    w.WriteStrings({"*.tmp", "ClassName", "(+)*.keep"});
  });
  auto legacy = TPatternList::CreateFromFile(Write("old.options", strings), TPatternType::ptyExclude);
  ASSERT_EQ(legacy->Count(false), 2) << strings;
  EXPECT_EQ(legacy->GetItem(0)->GetPatternType(), TPatternType::ptyExclude);
  EXPECT_EQ(legacy->GetItem(1)->GetPatternType(), TPatternType::ptyInclude);
}

TEST_F(CondPatternImport, BrokenFilesFailClearlyAndStayAsTheyAre) {
  // The text breaks off inside the Item tag, so it cannot be parsed as XML.
  const std::string path = Write("broken.xml", "<Patterns Type=\"TPatternList\"><Item");
  try {
    TPatternList::CreateFromFile(path, TPatternType::ptyInclude);
    ADD_FAILURE() << "a broken file was imported";
  } catch (const EConvertError& e) {
    // The message must name the file, which is why the exception is caught by hand and not checked
    // with EXPECT_THROW.
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
  }
  // The broken file must still be the only entry: a failed import may leave no copy or renamed
  // file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fDir.Path()), std::filesystem::directory_iterator()), 1);
  EXPECT_THROW(TPatternList::CreateFromFile(fDir.File("missing.xml"), TPatternType::ptyInclude),
               EFileNotFoundException);
}

} // namespace
} // namespace kiv
