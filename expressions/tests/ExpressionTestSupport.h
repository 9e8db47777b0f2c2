// Test doubles for expression trees: a leaf with a scripted answer that counts its calls, a bare
// item that is no scanned item, and short ways to build trees.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

// Name, answer and cost are fixed by the constructor. The public fields may be changed by a test
// at any time before the call that reads them, also after the stub was added to a tree.
class TStubExpression : public TNegatableExpression, public virtual IExpressionMetaInformation {
public:
  explicit TStubExpression(std::string pName, TMatchResultValue pAnswer = TMatchResultValue::Match,
                           int32_t pCost = 10)
      : fName(std::move(pName)), fAnswer(pAnswer), fCost(pCost) {}

  // Neither the item nor the negated flag is consulted, so a negated stub still gives its scripted
  // answer.
  Ref<IMatchResult> Matches(IMetaDataFormatter&) override {
    ++Calls;
    switch (fAnswer) {
    case TMatchResultValue::Match:
      // The running call number makes each reason a new object with a new text, as with a
      // condition whose reason names the item.
      if (NewResultPerMatch) return Make<TMatchResult>(fName + " #" + std::to_string(Calls));
      // Made at the first match and then shared, so that tests can compare results by address and
      // a parent may keep them.
      if (!fResult) fResult = Make<TMatchResult>(fName);
      return fResult;
    case TMatchResultValue::NeverMatch: return TMatchResult::NeverMatch();
    default: return TMatchResult::NoMatch();
    }
  }
  // Name, answer, cost, Empty, the negated flag and the Active flag are carried over. The call
  // counter, the shared result and the remaining public fields start at their defaults.
  Ref<IExpression> Clone() override {
    Ref<TStubExpression> copy = Make<TStubExpression>(fName, fAnswer, fCost);
    copy->Empty = Empty;
    copy->fNegateCondition = fNegateCondition;
    return WithActiveOf(copy);
  }
  // Two stubs of one name can be equal even if their answers or costs differ, because only the
  // base class test and the name decide.
  bool Equals(const Ref<IExpression>& pExpression) override {
    auto* other = dynamic_cast<TStubExpression*>(pExpression.Get());
    return TNegatableExpression::Equals(pExpression) && other && other->fName == fName;
  }
  std::string ToString() override { return fName; }
  std::string ToDisplayString() override { return (fNegateCondition ? "not " : "") + fName; }
  std::string ToSearchQuery() override { return SearchQuery; }
  std::string ToGoogleDriveQuery() override { return DriveQuery; }
  std::string ToJSONFilter() override { return JSON; }
  int32_t GetCost() override { return fCost; }
  bool IsEmpty() override { return Empty; }

  bool MatchesFilesOnly() override { return FilesOnly; }
  bool DependsOnFolderContent() override { return FolderContent; }
  bool NeedsExtendedFileInfo() override { return ExtendedInfo; }
  bool ChecksFolderPaths() override { return FolderPaths; }

  // Null until the first match that uses the shared result.
  Ref<IMatchResult> OwnResult() const { return fResult; }

  int Calls = 0;
  bool Empty = false;
  bool NewResultPerMatch = false;
  bool FilesOnly = false, FolderContent = false, ExtendedInfo = false, FolderPaths = false;
  std::string SearchQuery, DriveQuery, JSON;

private:
  std::string fName;
  TMatchResultValue fAnswer;
  int32_t fCost;
  Ref<IMatchResult> fResult;
};

inline Ref<TStubExpression> Stub(std::string pName, TMatchResultValue pAnswer = TMatchResultValue::Match,
                                 int32_t pCost = 10) {
  return Make<TStubExpression>(std::move(pName), pAnswer, pCost);
}

// Both references point to the same object, so a change through one is seen through the other.
// Braced lists need this conversion because their items must all be of one type.
template <class T>
Ref<IExpression> E(const Ref<T>& p) {
  return Ref<IExpression>(p.Get());
}

// A combined expression of the class T holding the items in order.
template <class T>
Ref<T> Multi(std::initializer_list<Ref<IExpression>> pItems) {
  // Add is called item by item, so whatever the class does on adding applies here too.
  Ref<T> e = Make<T>();
  for (const auto& i : pItems) e->Add(i);
  return e;
}

inline TShellColumnId Col(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

// An item that is no scanned item: only plain values and texts.
class TPlainItem : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  std::string GetFormattedString(const TShellColumnId&) override { return {}; }
  int64_t GetPlainValue(const TShellColumnId&) override { return 0; }
};

} // namespace kiv::testing
