/*
 * Checks the combined expressions TExpressionAnd and TExpressionOr, together with the match
 * results they return and the container that only carries children. Stubs with fixed answers form
 * the leaves, and their call counters show where an evaluation stopped. Many checks compare
 * results by address, because an AND may hand out one shared result for many items as long as its
 * reason cannot vary. The later tests cover cost estimates, flattening, the Active flag, cloning,
 * cancellation and the text forms. Every test builds its own tree, so none depends on another.
 */
#include "expressions/tests/ExpressionTestSupport.h"
#include "expressions/Kiv.Expressions.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing::E;
using testing::Stub;
using testing::TPlainItem;
using testing::TStubExpression;
using M = TMatchResultValue;

// The item lives only during this call, so results examined afterwards must not refer to it.
Ref<IMatchResult> MatchOn(IExpression& pExpression) {
  TPlainItem item;
  return pExpression.Matches(item);
}

Ref<TExpressionAnd> And(std::initializer_list<Ref<IExpression>> pItems) { return testing::Multi<TExpressionAnd>(pItems); }
Ref<TExpressionOr> Or(std::initializer_list<Ref<IExpression>> pItems) { return testing::Multi<TExpressionOr>(pItems); }

// ---- Match results ----------------------------------------------------------------------------

TEST(MatchResults, SharedResultsSayNoMatch) {
  EXPECT_EQ(TMatchResult::NoMatch()->Value(), M::NoMatch);
  EXPECT_EQ(TMatchResult::NeverMatch()->Value(), M::NeverMatch);
  EXPECT_EQ(TMatchResult::NoMatch()->ToString(), "No match");
  // The text does not tell the two apart, so code that needs the difference has to ask for Value.
  EXPECT_EQ(TMatchResult::NeverMatch()->ToString(), "No match");
  EXPECT_EQ(Make<TMatchResult>("x")->Value(), M::Match);
}

TEST(MatchResults, AndReasonListsFiveAndCountsTheRest) {
  struct TCase {
    int Count;
    std::string Expected;
  };
  // The rest is counted only from the sixth reason on: with 7 results, r0 to r4 are listed and 7 -
  // 5 = 2 remain.
  for (const TCase& c : {TCase{0, ""}, TCase{1, "r0"}, TCase{5, "r0 AND r1 AND r2 AND r3 AND r4"},
                         TCase{6, "r0 AND r1 AND r2 AND r3 AND r4 and 1 more"},
                         TCase{7, "r0 AND r1 AND r2 AND r3 AND r4 and 2 more"}}) {
    TMatchResults subs;
    for (int i = 0; i < c.Count; ++i) subs.push_back(Make<TMatchResult>("r" + std::to_string(i)));
    Ref<TAndMatchResult> result = Make<TAndMatchResult>(subs);
    EXPECT_EQ(result->ToString(), c.Expected) << c.Count;
    EXPECT_EQ(result->ToString(), c.Expected) << "kept on the second call";
    EXPECT_EQ(result->Value(), M::Match);
  }
}

TEST(MatchResults, ChildReasonNamesTheParentReason) {
  Ref<TChildMatchReason> r = Make<TChildMatchReason>("Size > 1 MB");
  EXPECT_EQ(r->Value(), M::Match);
  EXPECT_EQ(r->ToString(), "A parent folder has matched. (Size > 1 MB)");
}

// ---- Evaluation -------------------------------------------------------------------------------

TEST(CombinedMatching, EmptyAndSaysNoMatchEmptyOrSaysNeverMatch) {
  Ref<TExpressionAnd> a = Make<TExpressionAnd>();
  Ref<TExpressionOr> o = Make<TExpressionOr>();
  // The two empty groups differ in Value, yet both report IsEmpty, by which a parent group skips
  // them.
  EXPECT_EQ(MatchOn(*a)->Value(), M::NoMatch);
  EXPECT_EQ(MatchOn(*o)->Value(), M::NeverMatch);
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_TRUE(o->IsEmpty());
}

TEST(CombinedMatching, AndStopsAtTheFirstFailure) {
  auto never = Stub("A", M::NeverMatch);
  auto b = Stub("B");
  Ref<TExpressionAnd> a = And({E(never), E(b)});
  // The stronger answer NeverMatch is passed up and not weakened to NoMatch.
  EXPECT_EQ(MatchOn(*a)->Value(), M::NeverMatch);
  EXPECT_EQ(b->Calls, 0);

  auto no = Stub("C", M::NoMatch);
  auto d = Stub("D");
  Ref<TExpressionAnd> a2 = And({E(d), E(no), E(b)});
  // Compared by address: the failure is the shared NoMatch object and not a new one.
  EXPECT_EQ(MatchOn(*a2).Get(), TMatchResult::NoMatch().Get());
  EXPECT_EQ(d->Calls, 1);
  // This b belongs to both trees, so a count of 0 covers both evaluations.
  EXPECT_EQ(b->Calls, 0);
}

TEST(CombinedMatching, OrNeverMatchesOnlyWhenEveryOneOfItsChildrenSaysSo) {
  auto b = Stub("B", M::NeverMatch);
  b->SetActive(false);
  // The switched-off child is not asked, but it still keeps the OR from promising that it never
  // matches. One of two children saying so is not enough.
  EXPECT_EQ(MatchOn(*Or({E(Stub("A", M::NeverMatch)), E(b)}))->Value(), M::NoMatch);
  EXPECT_EQ(MatchOn(*Or({E(Stub("A", M::NeverMatch)), E(Stub("B", M::NeverMatch))}))->Value(), M::NeverMatch);

  auto empty = Stub("E", M::NeverMatch);
  empty->Empty = true;
  // An empty child has the same effect as an inactive one, although its scripted answer would be
  // NeverMatch.
  EXPECT_EQ(MatchOn(*Or({E(Stub("A", M::NeverMatch)), E(empty)}))->Value(), M::NoMatch);
}

TEST(CombinedMatching, OrAnswersWithTheMatchingChildsOwnResult) {
  auto a = Stub("A", M::NoMatch);
  auto b = Stub("B");
  auto c = Stub("C");
  Ref<IMatchResult> r = MatchOn(*Or({E(a), E(b), E(c)}));
  // The OR builds no result of its own, so the reason shown is exactly that of the child that
  // matched.
  EXPECT_EQ(r.Get(), b->OwnResult().Get());
  EXPECT_EQ(c->Calls, 0);
}

TEST(CombinedMatching, EmptyChildrenAreSkipped) {
  auto empty = Stub("E", M::NoMatch);
  // Were this child asked, its NoMatch would fail the whole AND.
  empty->Empty = true;
  Ref<TExpressionAnd> a = And({E(empty), E(Stub("A"))});
  EXPECT_EQ(MatchOn(*a)->Value(), M::Match);
  EXPECT_EQ(empty->Calls, 0);
}

TEST(CombinedMatching, AndOfLeavesAnswersWithOneCachedResult) {
  Ref<TExpressionAnd> a = And({E(Stub("A")), E(Stub("B"))});
  Ref<IMatchResult> first = MatchOn(*a);
  EXPECT_EQ(first->ToString(), "A AND B");
  // The reference in first keeps the result alive, so an equal address means the same object and
  // not reused memory.
  EXPECT_EQ(MatchOn(*a).Get(), first.Get());
  // Adding has to drop the kept result, or the reason would still read "A AND B".
  a->Add(E(Stub("C")));
  Ref<IMatchResult> afterAdd = MatchOn(*a);
  EXPECT_NE(afterAdd.Get(), first.Get());
  EXPECT_EQ(afterAdd->ToString(), "A AND B AND C");
}

TEST(CombinedMatching, NoCacheWithAnOrInTheTree) {
  // An OR may match through a different child for each item, so one reason cannot stand for all
  // items.
  Ref<TExpressionAnd> a = And({E(Stub("A")), E(Or({E(Stub("B"))}))});
  EXPECT_FALSE(a->CheckIfCacheAllowed());
  // Both results live until the comparison is done, so different addresses really mean two
  // objects.
  EXPECT_NE(MatchOn(*a).Get(), MatchOn(*a).Get());
}

// Each part added, however many and however deep its OR, decides alone whether the AND may
// share one result among the items; a removal looks at the whole tree again.
TEST(CombinedMatching, TheCacheFollowsThePartsAddedAndRemoved) {
  struct TStep {
    const char* Name;
    bool Or;     // the part holds an OR somewhere
    bool Remove; // the OR added last goes again
    bool Cached; // the AND shares its result afterwards
  } steps[] = {
      {"a leaf", false, false, true},   {"another leaf", false, false, true}, {"an OR deep in an AND", true, false, false},
      {"a leaf after the OR", false, false, false}, {"the OR removed", false, true, true}, {"a leaf again", false, false, true},
      {"an OR of its own", true, false, false},
  };
  Ref<TExpressionAnd> a = And({});
  // Holds the very object that was added, because the later step has to remove exactly this part.
  Ref<IExpression> lastOr;
  int n = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    if (step.Remove) {
      a->Remove(lastOr);
    } else {
      const std::string name = "L" + std::to_string(n++);
      Ref<IExpression> part = E(Stub(name));
      // The right side still reads the plain leaf before part is replaced, so the leaf ends up
      // below the OR. The OR lies two AND levels down, where a look at the direct children alone
      // would miss it.
      if (step.Or) part = lastOr = E(And({E(Stub("X")), E(And({E(Or({part}))}))}));
      a->Add(part);
    }
    // After the removal only leaves are left, so sharing is allowed again, until the last step
    // brings a new OR.
    EXPECT_EQ(a->CheckIfCacheAllowed(), step.Cached);
    Ref<IMatchResult> first = MatchOn(*a);
    EXPECT_EQ(MatchOn(*a).Get() == first.Get(), step.Cached);
    EXPECT_EQ(first->Value(), M::Match);
  }
  // Thousands of parts, as a long query or many -FILTER switches give: still one shared result.
  Ref<TExpressionAnd> many = And({});
  // AndWith on an AND adds to that same group, so the tree stays flat with 5000 children and does
  // not grow 5000 levels deep.
  for (int i = 0; i < 5000; ++i) many->AndWith(E(Stub("T" + std::to_string(i))));
  EXPECT_EQ(many->GetCount(), 5000);
  Ref<IMatchResult> first = MatchOn(*many);
  EXPECT_EQ(MatchOn(*many).Get(), first.Get());
}

TEST(CombinedMatching, ReasonsThatDifferPerItemAreNotTakenFromTheCache) {
  auto perItem = Stub("P");
  // No OR is involved here, yet the child returns a new result for each call. A kept result used
  // blindly would read "P #1" on the second match as well.
  perItem->NewResultPerMatch = true;
  Ref<TExpressionAnd> a = And({E(Stub("A")), E(perItem)});
  EXPECT_EQ(MatchOn(*a)->ToString(), "A AND P #1");
  EXPECT_EQ(MatchOn(*a)->ToString(), "A AND P #2");
}

TEST(CombinedMatching, ChildExceptionsPassAndNothingIsCached) {
  class TFailing : public TStubExpression {
  public:
    using TStubExpression::TStubExpression;
    Ref<IMatchResult> Matches(IMetaDataFormatter&) override { throw EInvalidOperation("broken"); }
  };
  Ref<TExpressionAnd> a = And({E(Stub("A")), E(Make<TFailing>("F"))});
  // The exception has to reach the caller and must not be turned into an ordinary NoMatch.
  EXPECT_THROW(MatchOn(*a), EInvalidOperation);
}

// ---- Costs, flattening, activity --------------------------------------------------------------

TEST(CombinedCosts, PositionsWeighTheChildren) {
  // In the AND the first child counts in full and the second at 0.5148: 10 + 20 x 0.5148 = 20.296,
  // rounded to 20. The OR of the same children comes to 27, so its second position weighs more.
  EXPECT_EQ(And({E(Stub("A", M::Match, 10)), E(Stub("B", M::Match, 20))})->GetCost(), 20);
  EXPECT_EQ(Or({E(Stub("A", M::Match, 10)), E(Stub("B", M::Match, 20))})->GetCost(), 27);

  // Positions count over all children; inactive ones add nothing.
  auto inactive = Stub("I", M::Match, 100);
  inactive->SetActive(false);
  // B keeps the weight of the second position, 20 x 0.5148 = 10.296. If inactive children gave up
  // their position, the cost would be 20.
  EXPECT_EQ(And({E(inactive), E(Stub("B", M::Match, 20))})->GetCost(), 10);
  // From the fifth position on nothing counts.
  EXPECT_EQ(And({E(Stub("1", M::Match, 10)), E(Stub("2", M::Match, 0)), E(Stub("3", M::Match, 0)),
                 E(Stub("4", M::Match, 0)), E(Stub("5", M::Match, 1000))})
                ->GetCost(),
            10);

  // Checking folder paths takes 0.8 after every active child: (10 x 0.8 + 20 x 0.5148) x 0.8.
  auto paths = Stub("P", M::Match, 10);
  paths->FolderPaths = true;
  // The sum is 8 + 10.296 = 18.296, and 18.296 x 0.8 = 14.6368 is rounded up to 15. Without the
  // path check the same costs give 20.
  EXPECT_EQ(And({E(paths), E(Stub("B", M::Match, 20))})->GetCost(), 15);
}

TEST(CombinedStructure, FlattenMergesSameKindAndDropsEmptyGroups) {
  auto a = Stub("A"), b = Stub("B"), c = Stub("C"), d = Stub("D");
  Ref<TExpressionOr> orD = Or({E(d)});
  Ref<TExpressionAnd> tree = And({E(a), E(And({E(b), E(c)})), E(orD), E(Make<TExpressionOr>())});
  // The children of the inner AND take its place in their order, which does not change the
  // meaning. The OR with a child stays as the same object, as it is of another kind, and the empty
  // OR disappears, leaving four.
  tree->Flatten(false);
  ASSERT_EQ(tree->GetCount(), 4);
  EXPECT_EQ(tree->SubExpressions()[0], a);
  EXPECT_EQ(tree->SubExpressions()[1], b);
  EXPECT_EQ(tree->SubExpressions()[2], c);
  EXPECT_EQ(tree->SubExpressions()[3], orD);
}

TEST(CombinedStructure, FlattenWithSortPutsCheapChildrenFirstAndMergesInactiveGroups) {
  auto owner = Stub("owner", M::Match, 30), name = Stub("name", M::Match, 12), size = Stub("size", M::Match, 8);
  Ref<TExpressionAnd> inner = And({E(size)});
  // This also switches size off, so the leaf stays off when the merge takes its group away.
  inner->SetActive(false);
  Ref<TExpressionAnd> tree = And({E(owner), E(name), E(inner)});
  // Sorting goes by the cost of each child, 8, 12 and 30, and the inactive child takes part in it.
  tree->Flatten(true);
  ASSERT_EQ(tree->GetCount(), 3);
  EXPECT_EQ(tree->SubExpressions()[0], size);
  EXPECT_EQ(tree->SubExpressions()[1], name);
  EXPECT_EQ(tree->SubExpressions()[2], owner);
  // The merged child is inactive since its group was switched off.
  EXPECT_EQ(tree->GetActiveCount(), 2);
}

TEST(CombinedStructure, SetActivePassesToAllChildren) {
  auto a = Stub("A"), b = Stub("B");
  b->SetActive(false);
  Ref<TExpressionAnd> tree = And({E(a), E(b)});
  EXPECT_EQ(tree->GetActiveCount(), 1);
  tree->SetActive(false);
  EXPECT_FALSE(a->GetActive());
  EXPECT_EQ(tree->GetActiveCount(), 0);
  // The flag is not restored but set: b was off before the group was switched off and is on
  // afterwards.
  tree->SetActive(true);
  EXPECT_TRUE(a->GetActive());
  EXPECT_TRUE(b->GetActive());
  EXPECT_EQ(tree->GetActiveCount(), 2);
}

TEST(CombinedStructure, AddRemoveAndCombining) {
  Ref<TExpressionAnd> tree = Make<TExpressionAnd>();
  try {
    tree->Add(nullptr);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(),
              "The parameter pExpression was invalid: \"Null\"     (You cannot add null values as subexpression.)");
  }
  auto a = Stub("A"), b = Stub("B"), c = Stub("C");
  tree->Add(E(a));
  tree->Add(E(b));
  tree->Add(E(a));
  // One call removes every occurrence, so of A, B, A only B is left.
  tree->Remove(E(a));
  ASSERT_EQ(tree->GetCount(), 1);

  Ref<TExpressionAnd> ab = And({E(a), E(b)});
  // An AND takes the new part into itself and returns itself, so the caller's tree has changed.
  // OrWith below builds a new OR that has the AND as its first child.
  EXPECT_EQ(ab->AndWith(E(c)), ab);
  EXPECT_EQ(ab->GetCount(), 3);
  Ref<IExpression> orred = ab->OrWith(E(c));
  auto* o = dynamic_cast<TExpressionOr*>(orred.Get());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->SubExpressions()[0], ab);
  EXPECT_EQ(o->SubExpressions()[1], c);

  // A leaf has to be wrapped to be combined. The null argument is left out, where Add would throw.
  Ref<IExpression> leafAnd = a->AndWith(nullptr);
  auto* single = dynamic_cast<TExpressionAnd*>(leafAnd.Get());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->GetCount(), 1);
}

TEST(CombinedStructure, EqualityComparesChildrenInOrder) {
  auto a = Stub("A"), b = Stub("B");
  EXPECT_TRUE(And({E(a), E(b)})->Equals(E(And({E(a), E(b)}))));
  // Equality goes by position, although both orders accept the same items.
  EXPECT_FALSE(And({E(a), E(b)})->Equals(E(And({E(b), E(a)}))));
  EXPECT_FALSE(And({E(a)})->Equals(E(Or({E(a)}))));
  EXPECT_FALSE(And({E(a)})->Equals(nullptr));
  Ref<TExpressionAnd> off = And({E(a)});
  off->SetActive(false);
  // Switching the group off also switched off the leaf. With the leaf on again, the group's own
  // flag is the only difference left to compare.
  a->SetActive(true);
  EXPECT_FALSE(off->Equals(E(And({E(Stub("A"))}))));
}

TEST(CombinedStructure, CloneIsDeep) {
  auto a = Stub("A");
  Ref<TExpressionAnd> tree = And({E(a), E(Or({E(Stub("B"))}))});
  Ref<IExpression> copy = tree->Clone();
  EXPECT_TRUE(copy->Equals(E(tree)));
  auto* c = dynamic_cast<TExpressionAnd*>(copy.Get());
  ASSERT_NE(c, nullptr);
  // The copy is equal but made of other objects, so switching off its leaf below must not reach
  // the original.
  EXPECT_NE(c->SubExpressions()[0], a);
  c->SubExpressions()[0]->SetActive(false);
  EXPECT_TRUE(a->GetActive());
}

TEST(CombinedStructure, MetaInformationVotes) {
  auto filesOnly = Stub("F");
  filesOnly->FilesOnly = true;
  auto content = Stub("C");
  content->FolderContent = true;
  auto paths = Stub("P");
  paths->FolderPaths = true;
  paths->SetActive(false);

  Ref<TExpressionAnd> a = And({E(filesOnly), E(content), E(paths)});
  // In an AND one files-only child is enough, as each match has to satisfy it. In an OR another
  // child could still let a folder through, so there one is not enough.
  EXPECT_TRUE(a->MatchesFilesOnly());
  EXPECT_FALSE(a->DependsOnFolderContent()) << "files only rules out folder content";
  EXPECT_TRUE(a->ChecksFolderPaths()) << "inactive children count for the AND";

  Ref<TExpressionOr> o = Or({E(filesOnly), E(content), E(paths)});
  EXPECT_FALSE(o->MatchesFilesOnly());
  // One child that looks at folder content is enough for the OR, since no files-only verdict of
  // the group rules it out.
  EXPECT_TRUE(o->DependsOnFolderContent());
  EXPECT_FALSE(o->ChecksFolderPaths());
  // With no child to object, the empty OR says yes.
  EXPECT_TRUE(Make<TExpressionOr>()->ChecksFolderPaths());
}

TEST(CombinedStructure, CancellationReachesTokensOfTheChildren) {
  class TTokenStub : public TStubExpression, public virtual ICancellationToken {
  public:
    using TStubExpression::TStubExpression;
    bool IsCancellationRequested() override { return Cancelled; }
    void Cancel() override { Cancelled = true; }
    bool Cancelled = false;
  };
  Ref<TTokenStub> token = Make<TTokenStub>("T");
  // The token is switched off and lies below an OR, so the cancellation has to go down through
  // nested groups and may not skip inactive children.
  token->SetActive(false);
  Ref<TExpressionAnd> tree = And({E(Stub("A")), E(Or({E(token)}))});
  EXPECT_FALSE(tree->IsCancellationRequested());
  tree->Cancel();
  EXPECT_TRUE(token->Cancelled);
  EXPECT_TRUE(tree->IsCancellationRequested());
}

// ---- Text forms -------------------------------------------------------------------------------

TEST(CombinedTexts, UserTextKeepsOrderStableKeySortsAndBrackets) {
  auto a = Stub("alpha"), b = Stub("Beta"), c = Stub("gamma");
  Ref<TExpressionAnd> ab = And({E(b), E(a)});
  EXPECT_EQ(ab->ToString(), "Beta AND alpha");
  // The children are sorted without regard to case: by character code "Beta" would stand before
  // "alpha". Both orders of the same children therefore give the same key.
  EXPECT_EQ(ab->ToDisplayString(), "alpha AND Beta");
  EXPECT_EQ(ab->ToDisplayString(), And({E(a), E(b)})->ToDisplayString());
  Ref<TExpressionOr> o = Or({E(c), E(ab)});
  // The user text sets no brackets around the inner AND, while the key does, so that its grouping
  // is unambiguous.
  EXPECT_EQ(o->ToString(), "gamma OR Beta AND alpha");
  EXPECT_EQ(o->ToDisplayString(), "(alpha AND Beta) OR gamma");
}

TEST(CombinedTexts, RemoteQueries) {
  auto a = Stub("A"), b = Stub("B"), off = Stub("X");
  a->SearchQuery = "size:>\"1\"";
  b->SearchQuery = "";
  a->DriveQuery = "name = 'a'";
  a->JSON = "{ \"a\": 1 }";
  b->JSON = "{ \"b\": 2 }";
  // The word "off" would show up in any of the three texts that did not skip the inactive child.
  off->SearchQuery = off->DriveQuery = off->JSON = "off";
  off->SetActive(false);

  Ref<TExpressionAnd> tree = And({E(a), E(b), E(off)});
  // The empty query of B leaves no gap and no dangling operator. The brackets are set even though
  // only one part remains, whereas a group with a single child passes that child's text on bare.
  EXPECT_EQ(tree->ToSearchQuery(), "(size:>\"1\")");
  EXPECT_EQ(tree->ToGoogleDriveQuery(), "(name = 'a')");
  // The inactive child is left out, and the two others are joined in an array under the operator's
  // name.
  EXPECT_EQ(tree->ToJSONFilter(), "{ \"and\": [ { \"a\": 1 },{ \"b\": 2 } ] }");
  EXPECT_EQ(And({E(a)})->ToJSONFilter(), "{ \"a\": 1 }");
  EXPECT_EQ(And({E(a)})->ToGoogleDriveQuery(), "name = 'a'");
  EXPECT_EQ(Or({E(a), E(b)})->ToJSONFilter(), "{ \"or\": [ { \"a\": 1 },{ \"b\": 2 } ] }");
  EXPECT_EQ(And({E(b)})->ToSearchQuery(), "");
  EXPECT_EQ(Make<TExpressionAnd>()->ToJSONFilter(), "");
}

TEST(Container, CarriesButNeverMatches) {
  Ref<TContainerExpression> c = Make<TContainerExpression>();
  c->Add(E(Stub("A")));
  c->Add(E(Stub("B")));
  // The texts of the children are joined without an operator, because a container gives them no
  // logical relation.
  EXPECT_EQ(c->ToDisplayString(), "AB");
  EXPECT_EQ(c->ToString(), "TContainerExpression");
  try {
    // Matching throws instead of answering NoMatch, so a container that ends up in a search by
    // mistake is noticed at once.
    MatchOn(*c);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "This expression must only be used for persisting sub expressions. It must never be used "
                           "for actual expression matching.");
  }
  // The remote forms refuse as well, as an empty query could be taken for a search without
  // conditions.
  EXPECT_THROW(c->ToSearchQuery(), EInvalidOperation);
  EXPECT_THROW(c->ToGoogleDriveQuery(), EInvalidOperation);
  EXPECT_THROW(c->ToJSONFilter(), EInvalidOperation);
}

} // namespace
} // namespace kiv
