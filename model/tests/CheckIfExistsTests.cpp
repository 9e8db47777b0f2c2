// The exists-check future: the root's operations answer on a worker; an item without root or a
// cancelled check never asks them.
#include "testsupport/Kiv.Test.Objects.h"

#include "model/Kiv.RaziRovorAzidodovir.Future.CheckIfExists.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kiv {
namespace {

// Serves as the root and as its own operations, so nothing has to be registered for it. It counts
// the questions and lets a test choose the answer.
class TCheckedRoot : public objects_test::TTestRoot, public virtual IRootOperations {
public:
  bool CheckIfValid(const Ref<IHierarchicalObject>&) override {
    ++Asked;
    return Answer;
  }
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>&, TStreamRetrieval) override { return nullptr; }
  // Atomic because a worker increments it while the test thread reads it.
  std::atomic<int> Asked{0};
  bool Answer = true;
};

TEST(CheckIfExists, TheRootsOperationsAnswerOnAWorker) {
  auto root = Make<TCheckedRoot>();
  for (bool answer : {true, false}) {
    root->Answer = answer;
    Ref<IHierarchicalObject> item(Make<THierarchicalObject>(root.Get()));
    EXPECT_EQ(TCheckIfExists::CreateAndQueue(item, nullptr)->GetValue(), answer);
  }
  // Both passes share one root, so exactly one question per item gives 2.
  EXPECT_EQ(root->Asked, 2);
}

// Most roots do not implement their operations: those are registered for their protocol.
class TRegisteredOperations : public TInterfacedObject, public virtual IRootOperations {
public:
  // Takes the root because the registration below names it as the constructor argument.
  explicit TRegisteredOperations(Ref<IHierarchicalRoot>) {}
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override { return pObject->GetFullPath() == "/kept"; }
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>&, TStreamRetrieval) override { return nullptr; }
};

class TPrefixedRoot : public objects_test::TTestRoot {
public:
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    // Must equal the name the operations are registered under, or the lookup by protocol would not
    // find them.
    if (pColumn == objects_test::VT(TViewType::vt_ProtocolPrefix)) return "checkifexists-test:";
    return objects_test::TTestRoot::GetFormattedString(pColumn);
  }
};

TEST(CheckIfExists, TheOperationsRegisteredForTheRootsProtocolAnswer) {
  TKivGlobalContainer::RegisterType<IRootOperations, TRegisteredOperations, Ref<IHierarchicalRoot>>("checkifexists-test:");
  auto root = Make<TPrefixedRoot>();
  // The true case carries the proof: false could also mean that no operations were found, but true
  // for "/kept" can only come from the registered class.
  for (auto [path, exists] : {std::pair{"/kept", true}, {"/gone", false}}) {
    auto object = Make<THierarchicalObject>(root.Get());
    object->SetFullPath(path);
    Ref<IHierarchicalObject> item(object);
    EXPECT_EQ(TCheckIfExists::CreateAndQueue(item, nullptr)->GetValue(), exists) << path;
  }
}

TEST(CheckIfExists, NoRootOrACancelledCheckGivesFalseWithoutAsking) {
  auto root = Make<TCheckedRoot>();
  Ref<IHierarchicalObject> alone(Make<THierarchicalObject>(nullptr));
  EXPECT_FALSE(TCheckIfExists::CreateAndQueue(alone, nullptr)->GetValue());

  auto token = Make<TCancellationToken>();
  token->Cancel();
  Ref<IHierarchicalObject> item(Make<THierarchicalObject>(root.Get()));
  // CreateNoAdd leaves the queueing to the test. The token is cancelled before the item reaches
  // the pool, so no worker can start the check ahead of the cancellation.
  Ref<TCheckIfExists> future = TCheckIfExists::CreateNoAdd(item, Ref<ICancellationIndicator>(token));
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(future.Get()), TPriority::Normal);
  // Starts as true, so the false expected below must have been written by the call.
  bool value = true;
  future->TryGetValue(10000, value);
  EXPECT_FALSE(value);
  // Speaks for the cancelled item only; the first item has no root whose counter could change.
  EXPECT_EQ(root->Asked, 0);
}

} // namespace
} // namespace kiv
