// The network sources against an smbd of the test's own on loopback: shares of a server, a share
// scanned through the client library with the totals of its folder on disk, the errors of missing
// shares and folders; and the probes that choose a source for each path form.
#include "testsupport/Kiv.Test.SmbServer.h"

#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/network/Kiv.Enumerators.Network.h"
#include "sources/network/Kiv.Enumerators.Smb.h"
#include "lib/io/Kiv.Network.h"
#include "lib/core/Kiv.WinApi.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.TypeNames.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using kiv::smb_test::TSmbServer;

namespace {

// Both the fixture's suite setup and the path form test need the sources, and under a test filter
// either may run first or alone. Each calls this, and the flag keeps the registration to one run.
// The flag is a plain bool, so call it from the test's main thread, not from threads a test
// starts.
void EnsureNetworkSources() {
  static bool done = false;
  if (done) return;
  RegisterNetworkEnumerators();
  done = true;
}

// typeid gives the dynamic class only for a reference to the object itself; applied to the Ref it
// would name the handle.
std::string ClassOf(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  IHierarchicalEnumerator& object = *pEnumerator;
  return DemangledTypeName(typeid(object));
}

Ref<IHierarchicalEnumerator> ForPath(const std::string& pPath) {
  return THierarchicalEnumeratorFactory::CreateForPath(pPath, THierarchicalEnumeratorOptions::Empty(), true);
}

// Name → attributes of the entries of one level.
std::map<std::string, uint32_t> Entries(IHierarchicalEnumerator& pEnumerator) {
  // Reads the enumerator to its end, so a caller that wants the entries again must reset it. The
  // map makes comparisons independent of the order the server lists in; a name listed twice would
  // show up once.
  std::map<std::string, uint32_t> entries;
  while (pEnumerator.Next()) entries[pEnumerator.GetObjectName()] = pEnumerator.GetAttributes().Value;
  return entries;
}

// The tests of the suite share one server and only read from it. gServer exists even when smbd
// could not be started; its SkipReason then makes SetUp skip the test before the body uses the
// port.
class SmbServerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    EnsureNetworkSources();
    gServer = new TSmbServer({{"data", "data"}, {"backup$", "hidden"}});
    if (gServer->SkipReason().empty()) {
      gServer->Dir("data/docs/old");
      gServer->Dir("data/empty");
      // Under data lie five files of 100 + 321 + 5000 + 70000 + 12 = 75433 bytes, three of them
      // (75012 bytes) below docs. The tests state these numbers, so a file added here changes
      // them. The names take a percent sign, a non-ASCII letter and a leading dot through the
      // client library. The file in hidden belongs to the other share and counts in neither total.
      gServer->File("data/readme.txt", 100);
      gServer->File("data/100% sure.txt", 321);
      gServer->File("data/docs/caf\xC3\xA9 menu.txt", 5000);
      gServer->File("data/docs/old/b.bin", 70000);
      gServer->File("data/docs/old/.hidden", 12);
      gServer->File("hidden/x", 1);
      TSmbSession::SetDefaultPort(gServer->Port());
      // smbd starts the helper that answers share listings with the first request; on a busy
      // machine that request timed out. It is asked here until it answers.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      for (;;) {
        try {
          Ref<IHierarchicalEnumerator> shares = ForPath("\\\\127.0.0.1");
          while (shares->Next()) {
          }
          break;
        } catch (const std::exception&) {
          // Past the deadline the setup goes on without failing, and the tests report what the
          // server does. The clock is read only after a failed attempt, so at least one attempt is
          // made.
          if (std::chrono::steady_clock::now() > deadline) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      }
    }
  }
  static void TearDownTestSuite() {
    // The default port is static, not part of the fixture, so it goes back to 0 for tests that run
    // later in the process.
    TSmbSession::SetDefaultPort(0);
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
  }
  static inline TSmbServer* gServer = nullptr;
};

TEST_F(SmbServerTest, TheSharesOfAServerAreListedWithoutTheInterProcessShare) {
  Ref<IHierarchicalEnumerator> shares = ForPath("\\\\127.0.0.1");
  EXPECT_EQ(ClassOf(shares), "TShareEnumerator");
  // 18 is the folder bit 16 plus the hidden bit 2; 16 is a folder without it.
  std::map<std::string, uint32_t> entries = Entries(*shares);
  // Administrative shares are hidden folders; the server-local folders cannot be learnt as guest.
  EXPECT_EQ(entries, (std::map<std::string, uint32_t>{{"backup$", 18}, {"data", 16}}));
  shares->Reset(KeepCurrentFlags);
  // Entries has used the enumeration up, hence the reset above. The share is searched by name
  // because the order is the server's; if it never comes, the assertion ends the test instead of
  // looping on.
  do ASSERT_TRUE(shares->Next());
  while (shares->GetObjectName() != "backup$");
  EXPECT_EQ(shares->GetFullPath(), "\\\\127.0.0.1\\backup$");
  EXPECT_EQ(shares->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_LocalPathOnRemoteSystem)), "");
  // A share's child is the share source, which lists the share's top folder.
  Ref<IHierarchicalEnumerator> child = shares->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(child);
  EXPECT_EQ(ClassOf(child), "TSmbEnumerator");
  EXPECT_EQ(Entries(*child), (std::map<std::string, uint32_t>{{"x", 0}}));
}

TEST_F(SmbServerTest, AShareScansWithTheTotalsOfItsFolder) {
  TScanWaiter waiter;
  TSettingsScope settings{AllStatistics(5)};
  // The first form relies on the default port, the second names the port itself and ends in a
  // delimiter; both must give the same totals.
  for (const std::string& path : {std::string("\\\\127.0.0.1\\data"), "smb://127.0.0.1:" + std::to_string(gServer->Port()) + "/data/"}) {
    SCOPED_TRACE(path);
    Ref<IHierarchicalEnumerator> enumerator = ForPath(path);
    EXPECT_EQ(ClassOf(enumerator), "TSmbEnumerator");
    Ref<TCustomRoot> root = Make<TCustomRoot>(nullptr, enumerator, path);
    root->Scan();
    ASSERT_TRUE(waiter.WaitFor(root.Get()));
    TTotalsView tree = TotalsOf(*root->GetHierarchicalObject());
    TWalkTotals disk = Walk(gServer->At("data"));
    EXPECT_EQ(tree.Files, disk.Files);
    EXPECT_EQ(tree.Folders, disk.Folders);
    EXPECT_EQ(tree.Size, disk.Size);
    // The literal totals stand beside the comparison with the disk, so that an incomplete fixture
    // cannot pass by being equally incomplete on both sides.
    EXPECT_EQ(tree.Files, 5);
    EXPECT_EQ(tree.Size, 100 + 321 + 5000 + 70000 + 12);
    root->Dispose();
  }
}

TEST_F(SmbServerTest, TheRootCollectionScansAShareAsAFileSystemRoot) {
  TScanWaiter waiter;
  TSettingsScope settings{AllStatistics(5)};
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan("\\\\127.0.0.1\\data\\docs", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  EXPECT_TRUE(dynamic_cast<TFileSystemRoot*>(root.Get()));
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  TTotalsView tree = TotalsOf(*root->GetHierarchicalObject());
  EXPECT_EQ(tree.Files, 3);
  // Only the subtree below docs counts: 5000 + 70000 + 12 = 75012 bytes, without the two files at
  // the top of the share.
  EXPECT_EQ(tree.Size, 5000 + 70000 + 12);
  root->Dispose();
  roots->Dispose();
}

TEST_F(SmbServerTest, EntriesCarryNamesPathsAndAttributesOfTheShare) {
  Ref<IHierarchicalEnumerator> top = ForPath("\\\\127.0.0.1\\data\\docs");
  std::map<std::string, uint32_t> entries;
  std::map<std::string, std::string> paths;
  while (top->Next()) {
    // Only the folder bit is kept, so other attributes the server reports for an entry cannot
    // break the comparison below.
    entries[top->GetObjectName()] = top->GetAttributes().Value & 0x10;
    paths[top->GetObjectName()] = top->GetFullPath();
    if (top->IsFolder()) {
      EXPECT_EQ(top->GetSize(), 0);
      Ref<IHierarchicalEnumerator> old = top->GetChildHierarchicalEnumerator();
      ASSERT_TRUE(old);
      std::map<std::string, int64_t> sizes;
      while (old->Next()) {
        sizes[old->GetObjectName()] = old->GetSize();
        EXPECT_NE(old->GetLastChangeDate().ToUInt64(), 0u);
        // Both entries of old are files, and a file has no child enumerator.
        EXPECT_FALSE(old->GetChildHierarchicalEnumerator());
      }
      EXPECT_EQ(sizes, (std::map<std::string, int64_t>{{".hidden", 12}, {"b.bin", 70000}}));
    }
  }
  EXPECT_EQ(entries, (std::map<std::string, uint32_t>{{"caf\xC3\xA9 menu.txt", 0}, {"old", 0x10}}));
  EXPECT_EQ(paths["old"], "\\\\127.0.0.1\\data\\docs\\old");
}

TEST_F(SmbServerTest, MissingSharesFoldersAndServersRaiseTheirNetworkErrors) {
  // Nothing is started on this port, so the connection of the third case finds no listener.
  const std::string port = std::to_string(smb_test::FreeLoopbackPort());
  struct TCase {
    std::string Path;
    uint32_t Code;
  } cases[] = {
      {"\\\\127.0.0.1\\nosuchshare", 67},        // ERROR_BAD_NET_NAME
      {"\\\\127.0.0.1\\data\\no\\such", 3},       // ERROR_PATH_NOT_FOUND
      {"smb://127.0.0.1:" + port + "/data", 53}, // ERROR_BAD_NETPATH: nobody listens there
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    Ref<IHierarchicalEnumerator> enumerator = ForPath(c.Path);
    try {
      // The path is resolved outside the try block and the error is expected from here: creating
      // an enumerator must succeed even for a share that does not exist, and the first Next
      // reports the failure.
      enumerator->Next();
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, c.Code) << e.what();
    }
  }
  try {
    ForPath("\\\\127.0.0.2")->Next();
    ADD_FAILURE() << "no error for a server that does not answer";
  } catch (const EOSError& e) {
    EXPECT_NE(e.ErrorCode, 0u);
  }
}

// The client library keeps one stack of temporary memory for the process: calls from several
// threads at once, each on a context of its own, must not tear it.
TEST_F(SmbServerTest, SeveralThreadsReadTheServerAtOnce) {
  const std::map<std::string, uint32_t> expected = {{"caf\xC3\xA9 menu.txt", 0}, {"old", 0x10}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          // In every round four threads list a folder while four ask for the shares: thread 0
          // takes the folder in even rounds, thread 1 in odd ones. That mixes both kinds of call,
          // 40 of each in all.
          if ((t + i) % 2 == 0) {
            Ref<IHierarchicalEnumerator> docs = ForPath("\\\\127.0.0.1\\data\\docs");
            std::map<std::string, uint32_t> entries;
            while (docs->Next()) entries[docs->GetObjectName()] = docs->GetAttributes().Value & 0x10;
            if (entries != expected) ++wrong;
          } else {
            std::vector<TShareInfo1> shares;
            // Three shares, not two: this call also returns the inter-process share, which
            // TShareEnumerator leaves out.
            if (TSmbNetworkManagement().NetShareEnum("127.0.0.1", shares) != 0 || shares.size() != 3) ++wrong;
          }
        } catch (const std::exception&) {
          // An exception leaving a thread's function would end the process, so it is counted like
          // a wrong answer and checked after the join.
          ++wrong;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NetworkSources, EachPathFormReachesItsSource) {
  EnsureNetworkSources();
  struct TCase {
    const char* Path;
    const char* Class;
  } cases[] = {
      {"\\\\*", "TNetworkComputerEnumerator"},
      {"\\\\", "TNetworkComputerEnumerator"},
      {"\\\\fileserver", "TShareEnumerator"},
      {"\\\\fileserver\\share", "TSmbEnumerator"},
      {"\\\\fileserver\\share\\dir\\", "TSmbEnumerator"},
      {"smb://fileserver:4450/share/dir", "TSmbEnumerator"},
      {"\\\\10.0.0.*\\", "TIpV4ClassCNetEnumerator"},
      {"10.0.0.1?", "TIpV4ClassCNetEnumerator"},
  };
  // Only the class that was chosen is checked and nothing is enumerated, so the servers named in
  // the table need not exist and the test runs without smbd.
  for (const TCase& c : cases) EXPECT_EQ(ClassOf(ForPath(c.Path)), c.Class) << c.Path;
  std::string path = "\\\\*";
  EXPECT_FALSE(TShareEnumerator::CreateForPath(path, {}));
  // A probe answers a path it does not take with an empty reference. Here the reasons are a
  // missing server, a port above 65535 and a ".." segment.
  for (std::string bad : {"smb://", "\\\\server:99999\\share", "\\\\server\\share\\..\\other"})
    EXPECT_FALSE(TSmbEnumerator::CreateForPath(bad, {})) << bad;
  EXPECT_THROW(TShareEnumerator(""), EArgumentNilException);
  TShareEnumerator named("server");
  EXPECT_EQ(named.GetEnumeratedPath(), "\\\\server");
}

// The last number runs from 2 to 254, so "*" alone gives 254 - 2 + 1 = 253 hosts. "?" stands for
// one digit: "1?" gives 10 to 19. "*" may also stand for nothing: "25*" gives 25 and 250 to 254,
// six hosts.
TEST(NetworkSources, IPv4RangesYieldTheMatchingHostsTwoTo254) {
  struct TCase {
    const char* Range;
    std::vector<std::string> First;
    size_t Count;
    std::string Last;
  } cases[] = {
      {"10.0.0.*", {"10.0.0.2", "10.0.0.3"}, 253, "10.0.0.254"},
      {"10.0.0.1?", {"10.0.0.10", "10.0.0.11"}, 10, "10.0.0.19"},
      {"10.0.0.25*", {"10.0.0.25", "10.0.0.250"}, 6, "10.0.0.254"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Range);
    std::string path = std::string("\\\\") + c.Range + "\\";
    Ref<IHierarchicalEnumerator> range = TIpV4ClassCNetEnumerator::CreateForPath(path, {});
    ASSERT_TRUE(range);
    std::vector<std::string> hosts;
    while (range->Next()) {
      hosts.push_back(range->GetObjectName());
      EXPECT_EQ(range->GetFullPath(), "\\\\" + hosts.back());
      EXPECT_EQ(range->GetAttributes().Value, 16u);
    }
    ASSERT_EQ(hosts.size(), c.Count);
    EXPECT_EQ(hosts[0], c.First[0]);
    EXPECT_EQ(hosts[1], c.First[1]);
    EXPECT_EQ(hosts.back(), c.Last);
    // Exhausted, it starts over.
    ASSERT_TRUE(range->Next());
    EXPECT_EQ(range->GetObjectName(), c.First[0]);
  }
  // Without a wildcard there is no range, and the probe leaves the path to other sources.
  for (std::string plain : {"10.0.0.5", "10.0.0.256", "\\\\server"})
    EXPECT_FALSE(TIpV4ClassCNetEnumerator::CreateForPath(plain, {})) << plain;
  std::string path = "10.0.0.*";
  EXPECT_TRUE(SupportsThroughDecorators<IHighLatency>(TIpV4ClassCNetEnumerator::CreateForPath(path, {})));
}

} // namespace
