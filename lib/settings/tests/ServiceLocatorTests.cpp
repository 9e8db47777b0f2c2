/*
 * Registers implementations of a small interface in TKivGlobalContainer and resolves them by
 * interface type plus an optional suffix. Covered are constructor arguments, replacement, removal,
 * and singletons, also when several threads ask at once. The container is reached through static
 * calls and no fixture resets it, so tests that depend on one particular named registration use a
 * suffix of their own.
 */
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

class IScanItemsGreeter : public virtual IInterface {
public:
  virtual std::string Greet() = 0;
};

class TPlainGreeter : public TInterfacedObject, public virtual IScanItemsGreeter {
public:
  // Counts constructions, not living objects, as nothing lowers it again. It is atomic because the
  // concurrent test may construct from several threads.
  TPlainGreeter() { ++Instances; }
  std::string Greet() override { return "plain"; }
  static inline std::atomic<int> Instances{0};
};

// Needs a constructor argument, which the caller of Resolve passes after the suffix.
class TNamedGreeter : public TInterfacedObject, public virtual IScanItemsGreeter {
public:
  explicit TNamedGreeter(const std::string& pName) : fName(pName) {}
  std::string Greet() override { return "hello " + fName; }

private:
  std::string fName;
};

// Must stay without a registration: the test for missing services relies on it.
class IScanItemsUnregistered : public virtual IInterface {};

TEST(ScanItemsServiceLocator, DefaultAndNamedRegistrationsAreFoundByTypeNamePlusSuffix) {
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>();
  // The third template argument declares the constructor's parameter type, so Resolve has to
  // supply a matching value.
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TNamedGreeter, std::string>("X");
  TKivGlobalContainer::Build();

  EXPECT_EQ(TKivGlobalContainer::Resolve<IScanItemsGreeter>()->Greet(), "plain");
  // A literal finds the registration declared with std::string.
  EXPECT_EQ(TKivGlobalContainer::Resolve<IScanItemsGreeter>("X", "world")->Greet(), "hello world");
  EXPECT_EQ(TKivGlobalContainer::ServiceName<IScanItemsGreeter>("X"), "IScanItemsGreeterX");
  EXPECT_TRUE(TKivGlobalContainer::IsRegistered<IScanItemsGreeter>("X"));
  // Suffixes are case-sensitive: "X" is registered, "x" is not.
  EXPECT_FALSE(TKivGlobalContainer::IsRegistered<IScanItemsGreeter>("x"));
}

TEST(ScanItemsServiceLocator, MissingServiceOrNameRaisesResolveException) {
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>();
  try {
    TKivGlobalContainer::Resolve<IScanItemsGreeter>("Missing");
    FAIL() << "no exception";
  } catch (const EResolveException& e) {
    EXPECT_STREQ(e.what(), "Service not found: IScanItemsGreeterMissing");
  }
  EXPECT_THROW(TKivGlobalContainer::Resolve<IScanItemsUnregistered>(), EResolveException);

  Ref<IScanItemsUnregistered> none;
  // The quiet counterpart of Resolve: it reports a missing service by returning false and leaves
  // the reference empty.
  EXPECT_FALSE(TKivGlobalContainer::TryResolve<IScanItemsUnregistered>(none));
  EXPECT_FALSE(none);
  // Arguments the registration does not take are an error, not a silent default.
  EXPECT_THROW(TKivGlobalContainer::Resolve<IScanItemsGreeter>({}, 42), EResolveException);
}

TEST(ScanItemsServiceLocator, LaterRegistrationReplacesEarlierOne) {
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>("Replace");
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TNamedGreeter, std::string>("Replace");
  // Passing an argument proves the replacement, since the plain greeter takes none and would raise
  // EResolveException.
  EXPECT_EQ(TKivGlobalContainer::Resolve<IScanItemsGreeter>("Replace", std::string("ui"))->Greet(), "hello ui");
}

TEST(ScanItemsServiceLocator, AnUnregisteredServiceIsGoneWithItsInstance) {
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>("Gone").AsSingleton();
  Ref<IScanItemsGreeter> kept = TKivGlobalContainer::Resolve<IScanItemsGreeter>("Gone");
  TKivGlobalContainer::Unregister<IScanItemsGreeter>("Gone");
  EXPECT_FALSE(TKivGlobalContainer::IsRegistered<IScanItemsGreeter>("Gone"));
  Ref<IScanItemsGreeter> none;
  EXPECT_FALSE(TKivGlobalContainer::TryResolve<IScanItemsGreeter>(none, "Gone"));
  // Whoever holds the instance keeps it; the other registrations stay.
  EXPECT_EQ(kept->Greet(), "plain");
  // Removing a name that is already gone does no harm.
  TKivGlobalContainer::Unregister<IScanItemsGreeter>("Gone");
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>("Stays");
  EXPECT_TRUE(TKivGlobalContainer::IsRegistered<IScanItemsGreeter>("Stays"));
}

TEST(ScanItemsServiceLocator, SingletonIsSharedUntilReleased) {
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>("Single").AsSingleton();
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>("Transient");

  auto a = TKivGlobalContainer::Resolve<IScanItemsGreeter>("Single");
  auto b = TKivGlobalContainer::Resolve<IScanItemsGreeter>("Single");
  EXPECT_TRUE(a == b);
  // Both temporaries live until the end of the full expression, so the second object cannot reuse
  // the first one's address and look equal.
  EXPECT_FALSE(TKivGlobalContainer::Resolve<IScanItemsGreeter>("Transient") ==
               TKivGlobalContainer::Resolve<IScanItemsGreeter>("Transient"));

  // Makes the container forget the instance, so the next Resolve builds a new one. The old object
  // stays alive through a, so c cannot land at the same address by chance.
  TKivGlobalContainer::ReleaseSingletonObject(Ref<IInterface>(a.Get()));
  auto c = TKivGlobalContainer::Resolve<IScanItemsGreeter>("Single");
  EXPECT_FALSE(c == a);
}

TEST(ScanItemsServiceLocator, ConcurrentFirstResolutionsOfASingletonAgree) {
  TKivGlobalContainer::RegisterType<IScanItemsGreeter, TPlainGreeter>("Race").AsSingleton();
  // Other tests construct plain greeters too, so only the difference from this starting count is
  // meaningful.
  int before = TPlainGreeter::Instances;
  // Sized before the threads start, so the vector never reallocates and each thread writes only
  // its own slot; no lock is needed. The slots are read only after the joins.
  std::vector<Ref<IScanItemsGreeter>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = TKivGlobalContainer::Resolve<IScanItemsGreeter>("Race"); });
  for (auto& t : threads) t.join();
  // Comparing the references alone would miss an instance that was built and thrown away; the
  // count shows it.
  EXPECT_EQ(TPlainGreeter::Instances - before, 1);
  for (auto& s : seen) EXPECT_TRUE(s == seen[0]);
}

TEST(ScanItemsServiceLocator, KeptProcedureIsNeverRun) {
  bool ran = false;
  // The procedure is only accepted, never called, so it may hold code that must not run.
  TKivGlobalContainer::KeepRTTIInformationFromProcedure([&ran] { ran = true; });
  EXPECT_FALSE(ran);
}

} // namespace
} // namespace kiv
