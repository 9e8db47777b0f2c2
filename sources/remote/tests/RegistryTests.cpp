#include "sources/remote/Kiv.RemoteStorage.Registry.h"
#include "sources/remote/tests/RemoteStorageTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using R = TKivRemoteStorageServiceRegistry;
using remote_test::TScriptedService;

Ref<IRemoteStorageService> NewService() { return Make<TScriptedService>(std::string("smb://host/share")); }

class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override { R::Instance().Clear(); }
  void TearDown() override { R::Instance().Clear(); }
};

TEST_F(RegistryTest, OneEntryPerProtocolAndHost) {
  struct TCase {
    const char* Left;
    const char* Right;
    bool Same;
  };
  const std::vector<TCase> cases = {
      {"smb://Host.Example/share", "smb://host.example/other/dir", true},
      {"smb://anna@host/share", "smb://bert@host/share", true},
      {"smb://host:1445/share", "smb://host/share", true},
      {"smb://host/share", "ssh://host/share", false},
      {"smb://host/share", "smb://other/share", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Left) + " / " + c.Right);
    R::Instance().Clear();
    Ref<IRemoteStorageService> service = NewService();
    R::Instance().RegisterService(TURL::Create(c.Left), service);
    EXPECT_EQ(R::Instance().TryGetService(TURL::Create(c.Right)) == service, c.Same);
  }
  EXPECT_EQ(R::GetKey(TURL::Create("smb://Host/share")), "SMB\thost");
}

TEST_F(RegistryTest, RegisteringKeepsTheFirstAndInvalidatingDropsIt) {
  const TURL url = TURL::Create("smb://host/share");
  Ref<IRemoteStorageService> first = NewService(), second = NewService();
  R::Instance().InvalidateService(url);
  EXPECT_FALSE(R::Instance().TryGetService(url));
  R::Instance().RegisterService(url, first);
  R::Instance().RegisterService(url, second);
  EXPECT_EQ(R::Instance().TryGetService(url), first);
  R::Instance().InvalidateService(url);
  EXPECT_FALSE(R::Instance().TryGetService(url));
  int made = 0;
  Ref<IRemoteStorageService> again = R::Instance().GetOrCreateService(url, [&] {
    ++made;
    return second;
  });
  EXPECT_EQ(again, second);
  EXPECT_EQ(made, 1);
}

TEST_F(RegistryTest, AFailingFactoryStoresNothing) {
  const TURL url = TURL::Create("smb://host/share");
  EXPECT_THROW(
      R::Instance().GetOrCreateService(url, []() -> Ref<IRemoteStorageService> { throw std::runtime_error("no"); }),
      std::runtime_error);
  EXPECT_FALSE(R::Instance().TryGetService(url));
}

TEST_F(RegistryTest, ThreadsAskingAtOnceShareOneService) {
  const TURL url = TURL::Create("smb://host/share");
  std::atomic<int> made{0};
  std::vector<Ref<IRemoteStorageService>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      got[i] = R::Instance().GetOrCreateService(url, [&] {
        ++made;
        return NewService();
      });
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  for (const Ref<IRemoteStorageService>& service : got) EXPECT_EQ(service, got[0]);
  EXPECT_EQ(&R::Instance(), &R::Instance());
}

} // namespace
} // namespace kiv
