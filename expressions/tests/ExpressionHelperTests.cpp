/*
 * Checks the static functions of TExpressionHelper, which walk an expression tree to negate,
 * count, inspect or rewrite it. The trees are built from real expressions and from stubs, and most
 * checks compare object identity or type to show which nodes are new and which are reused.
 * CreateNegated builds a new tree, whereas ExemptFoldersFromDateConditions changes the one it is
 * given. The functions differ in whether they heed the Active flag and in how they treat null, so
 * each has its own expectations for both.
 */
#include "expressions/tests/ExpressionTestSupport.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "testsupport/Kiv.Test.ScriptedEnumerator.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing::Col;
using testing::E;
using testing::Multi;
using testing::Stub;
using testing::TScriptedEnumerator;
using testing::TScriptedItem;
using M = TMatchResultValue;
using V = TViewType;

// Gives null when the object is of another type. The pointer does not own anything, so the Ref or
// the tree it came from must outlive it.
template <class T>
T* As(const Ref<IExpression>& p) {
  return dynamic_cast<T*>(p.Get());
}

TAttributes Hidden() { return TAttributesHelper::FromString("H"); }

// A span that lies long before every item of these tests.
TTimespan LongAgo() { return TTimespan::Create(EncodeDate(1990, 1, 1), EncodeDate(1990, 1, 2)); }

// Follows De Morgan: not (a AND (b OR c)) becomes (not a) OR ((not b) AND (not c)).
TEST(ExpressionHelper, CreateNegatedSwapsAndOrAndNegatesLeaves) {
  Ref<TAttributeExpression> a = Make<TAttributeExpression>(Hidden(), false);
  Ref<TSizeExpression> b = Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 100, false);
  Ref<TTimespanExpression> c = Make<TTimespanExpression>(LongAgo(), Col(V::vt_LastChange), false);
  c->SetActive(false);
  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>({E(a), E(Multi<TExpressionOr>({E(b), E(c)}))});

  Ref<IExpression> negated = TExpressionHelper::CreateNegated(E(tree));
  auto* o = As<TExpressionOr>(negated);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->GetCount(), 2);
  auto* notA = As<TAttributeExpression>(o->SubExpressions()[0]);
  ASSERT_NE(notA, nullptr);
  EXPECT_TRUE(notA->GetNegated());
  auto* inner = As<TExpressionAnd>(o->SubExpressions()[1]);
  ASSERT_NE(inner, nullptr);
  auto* notB = As<TSizeExpression>(inner->SubExpressions()[0]);
  auto* notC = As<TTimespanExpression>(inner->SubExpressions()[1]);
  ASSERT_TRUE(notB && notC);
  // A size comparison is negated by turning its operator round, where the attribute and timespan
  // leaves set their negated flag.
  EXPECT_EQ(notB->GetOperator(), TOperator::SmallerOrEqual);
  EXPECT_TRUE(notC->GetNegated());
  EXPECT_FALSE(notC->GetActive()) << "each keeps its own Active flag";

  // The tree given is unchanged.
  EXPECT_FALSE(a->GetNegated());
  EXPECT_EQ(b->GetOperator(), TOperator::Larger);
  EXPECT_NE(o->SubExpressions()[0], a);
}

TEST(ExpressionHelper, CreateNegatedRefusesWhatMustNotBeNegated) {
  // The refusing leaf sits below an AND, so the exception has to come up from the recursion.
  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>({E(Make<TSkipOfflineFilesExpression>())});
  try {
    TExpressionHelper::CreateNegated(E(tree));
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "This type of expression is negated by default must not be negated again.");
  }
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  EXPECT_THROW(TExpressionHelper::CreateNegated(E(container)), EInvalidCast);
}

TEST(ExpressionHelper, ActiveAndNotEmpty) {
  auto off = Stub("A");
  off->SetActive(false);
  auto empty = Stub("B");
  empty->Empty = true;
  // Inside a group an empty child does not count as content, so a group of one inactive and one
  // empty child has nothing to offer.
  EXPECT_FALSE(TExpressionHelper::IsActiveAndNotEmpty(E(Multi<TExpressionAnd>({E(off), E(empty)}))));
  EXPECT_TRUE(TExpressionHelper::IsActiveAndNotEmpty(E(Multi<TExpressionAnd>({E(Stub("C"))}))));
  EXPECT_TRUE(TExpressionHelper::IsActiveAndNotEmpty(E(empty))) << "leaves are not tested for content";
  EXPECT_FALSE(TExpressionHelper::IsActiveAndNotEmpty(E(off)));
  EXPECT_FALSE(TExpressionHelper::IsActiveAndNotEmpty(nullptr));
}

TEST(ExpressionHelper, CountsAndColumns) {
  auto b = Stub("B");
  b->SetActive(false);
  auto d = Stub("D");
  d->Empty = true;
  // Only A and C count: B is switched off, D is empty, and the AND and OR groups themselves are
  // not counted.
  EXPECT_EQ(TExpressionHelper::CountExpressions(
                E(Multi<TExpressionAnd>({E(Stub("A")), E(b), E(Multi<TExpressionOr>({E(Stub("C")), E(d)}))}))),
            2);
  EXPECT_EQ(TExpressionHelper::CountExpressions(nullptr), 0);

  Ref<TAttributeExpression> offAttribute = Make<TAttributeExpression>(Hidden(), false);
  offAttribute->SetActive(false);
  auto size = [] { return E(Make<TSizeExpression>(Col(V::vt_Size), TOperator::Larger, 1, false)); };
  Ref<TExpressionAnd> tree =
      Multi<TExpressionAnd>({size(), E(Multi<TExpressionOr>({E(Make<TFilesAndFoldersExpression>()), size()})),
                             E(offAttribute)});
  // The size column occurs twice and is listed once, at its first place. The files and folders
  // test adds no column, while the attribute test adds its own although it is switched off.
  EXPECT_EQ(TExpressionHelper::GetUsedMetaData(E(tree)), (TMetaDataArray{Col(V::vt_Size), Col(V::vt_Attributes)}));
  EXPECT_TRUE(TExpressionHelper::GetUsedMetaData(nullptr).empty());
}

TEST(ExpressionHelper, TraverseVisitsParentsFirstAndInactiveBranches) {
  auto a = Stub("A"), b = Stub("B"), c = Stub("C");
  Ref<TExpressionOr> o = Multi<TExpressionOr>({E(b), E(c)});
  o->SetActive(false);
  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>({E(a), E(o)});
  std::vector<IExpression*> seen;
  TExpressionHelper::Traverse(E(tree), [&](const Ref<IExpression>& e) { seen.push_back(e.Get()); });
  // The order is the node itself, then its children from left to right. B and C are visited
  // although their OR was switched off.
  EXPECT_EQ(seen, (std::vector<IExpression*>{E(tree).Get(), E(a).Get(), E(o).Get(), E(b).Get(), E(c).Get()}));

  int calls = 0;
  // A null root still leads to one call with a null reference, so a callback has to check its
  // argument.
  TExpressionHelper::Traverse(nullptr, [&](const Ref<IExpression>& e) {
    ++calls;
    EXPECT_FALSE(e);
  });
  EXPECT_EQ(calls, 1);
}

TEST(ExpressionHelper, FileContentSearchIsFoundByColumn) {
  TShellColumnId content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContentCaseInsensitive);
  // A numeric test on the content column is enough, since the column decides and not the type of
  // the expression.
  Ref<TNumericExpression> onContent = Make<TNumericExpression>(content, TOperator::Equal, 1, false);
  Ref<TExpressionAnd> parent = Multi<TExpressionAnd>({E(onContent)});
  parent->SetActive(false);
  // The order matters: switching a group off passes to its children, so the child has to be
  // switched on again afterwards.
  onContent->SetActive(true);
  EXPECT_TRUE(TExpressionHelper::IsFileContentSearchActive(E(parent))) << "ancestors are not consulted";
  onContent->SetActive(false);
  EXPECT_FALSE(TExpressionHelper::IsFileContentSearchActive(E(parent)));
  EXPECT_FALSE(TExpressionHelper::IsFileContentSearchActive(nullptr));
}

TEST(ExpressionHelper, FoldersPassDateConditions) {
  Ref<TTimespanExpression> date = Make<TTimespanExpression>(LongAgo(), Col(V::vt_LastChange), false);
  Ref<TTimespanExpression> nestedDate = Make<TTimespanExpression>(LongAgo(), Col(V::vt_CreationDate), false);
  Ref<TAttributeExpression> notHidden = Make<TAttributeExpression>(Hidden(), true);
  Ref<TExpressionOr> nested = Multi<TExpressionOr>({E(nestedDate)});
  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>({E(date), E(notHidden), E(nested)});

  // Each active date test is replaced within its group by an OR of "folders only" and that same
  // test, so a folder passes through the first branch and a file still has to satisfy the date.
  TExpressionHelper::ExemptFoldersFromDateConditions(E(tree));
  ASSERT_EQ(tree->GetCount(), 3);
  auto* wrapper = As<TExpressionOr>(tree->SubExpressions()[0]);
  ASSERT_NE(wrapper, nullptr);
  auto* folders = As<TFilesAndFoldersExpression>(wrapper->SubExpressions()[0]);
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->GetFilesAndFolders(), TFilesFolders::ffFoldersOnly);
  // The wrapper takes over the original date object and does not copy it.
  EXPECT_EQ(wrapper->SubExpressions()[1], date);
  EXPECT_EQ(tree->SubExpressions()[1], notHidden);
  ASSERT_TRUE(As<TExpressionOr>(nested->SubExpressions()[0])) << "nested groups are rewritten too";

  TScriptedItem changed = TScriptedItem::File("f", 1, TKivFileTime::FromUnixTime(1700000000, 0));
  // The nested group tests the creation date, so that has to be set as well. The Unix time
  // 1700000000 lies in November 2023, outside the span of 1990.
  changed.Creation = changed.LastChange;
  TScriptedItem folder = TScriptedItem::Dir("d", {}, changed.LastChange);
  folder.Creation = changed.LastChange;
  auto answer = [&](TScriptedItem pItem) {
    Ref<TScriptedEnumerator> e = TScriptedEnumerator::Create("/data", {std::move(pItem)});
    // The enumerator stands on the item only after Next, and the expressions read their values
    // from the current item.
    e->Next();
    return tree->Matches(*e)->Value();
  };
  EXPECT_EQ(answer(folder), M::Match);
  EXPECT_EQ(answer(changed), M::NoMatch);
}

// Wrapping an inactive date test would leave the "folders only" branch as the one active part of
// the new OR, and every file would then fail.
TEST(ExpressionHelper, SwitchedOffDateConditionsStayAsTheyAre) {
  Ref<TTimespanExpression> date = Make<TTimespanExpression>(LongAgo(), Col(V::vt_LastChange), false);
  date->SetActive(false);
  Ref<TExpressionAnd> tree = Multi<TExpressionAnd>({E(date), E(Make<TAttributeExpression>(Hidden(), true))});
  TExpressionHelper::ExemptFoldersFromDateConditions(E(tree));
  EXPECT_EQ(tree->SubExpressions()[0], date);
  Ref<TScriptedEnumerator> e = TScriptedEnumerator::Create("/data", {TScriptedItem::File("f", 1)});
  e->Next();
  EXPECT_EQ(tree->Matches(*e)->Value(), M::Match) << "files are not dropped by a switched-off date test";

  Ref<TTimespanExpression> alone = Make<TTimespanExpression>(LongAgo(), Col(V::vt_LastChange), false);
  // A date test that is itself the root has no group in which a wrapper could take its place, so
  // the call leaves it alone.
  TExpressionHelper::ExemptFoldersFromDateConditions(E(alone));
  EXPECT_FALSE(alone->GetNegated());
}

} // namespace
} // namespace kiv
