// The shares and facts of an SMB server, read over the network from a real server on loopback.
#include "lib/io/Kiv.Network.h"
#include "lib/io/tests/SmbTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;
using namespace kiv::smbtest;

// Both the share list and the lookup of one share are read from the same running server, so their
// answers can be compared.
TEST(NetworkShares, AreListedWithTheirTypesAndCommentsAndLookedUpByName) {
  // A machine that cannot run the server skips the test with the reason instead of failing it.
  if (std::string why = TSmbServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  TSmbServer server({{"data", "Team data"}, {"Archive", "Old years"}});
  ASSERT_TRUE(server.Listening());
  ASSERT_TRUE(server.SharesAnswer());
  auto service = Make<TSmbNetworkManagement>(server.Port());

  std::vector<TShareInfo2> shares;
  ASSERT_EQ(service->NetShareEnum("\\\\127.0.0.1", shares), NERR_Success);
  auto find = [&](const std::string& pName) {
    return std::find_if(shares.begin(), shares.end(), [&](const TShareInfo2& s) { return s.shi2_netname == pName; });
  };
  ASSERT_NE(find("data"), shares.end());
  EXPECT_EQ(find("data")->shi2_type, 0u) << "a disk share";
  EXPECT_EQ(find("data")->shi2_remark, "Team data");
  ASSERT_NE(find("Archive"), shares.end());
  ASSERT_NE(find("IPC$"), shares.end());
  // The high bit marks a special share and the low part, 3, an IPC share: 0x80000000 | 3.
  EXPECT_EQ(find("IPC$")->shi2_type, 0x80000003u) << "the IPC share is special";

  std::vector<TShareInfo1> level1;
  // The server may be written with backslashes, with slashes or bare; the calls in this test use
  // the three spellings in turn. Both levels must list the same number of shares.
  ASSERT_EQ(service->NetShareEnum("//127.0.0.1", level1), NERR_Success);
  EXPECT_EQ(level1.size(), shares.size());

  TShareInfo2 info;
  ASSERT_EQ(service->NetShareGetInfo("127.0.0.1", "ARCHIVE", info), NERR_Success) << "share names ignore case";
  // The name comes back as the server spells it, not as it was asked for.
  EXPECT_EQ(info.shi2_netname, "Archive");
  EXPECT_EQ(info.shi2_remark, "Old years");
  EXPECT_EQ(service->NetShareGetInfo("127.0.0.1", "missing", info), 2310u);

  TServerInfo facts;
  ASSERT_EQ(service->NetServerGetInfo("\\\\127.0.0.1", facts), NERR_Success);
  EXPECT_EQ(facts.Name, "127.0.0.1");
  EXPECT_EQ(facts.PlatformId, 500u);

  std::vector<std::string> targets;
  EXPECT_EQ(service->NetDfsGetInfo("\\\\127.0.0.1\\data", targets), ERROR_NOT_SUPPORTED);
}

TEST(NetworkShares, AServerThatDoesNotAnswerIsABadNetworkPath) {
  // A loopback port nobody listens on.
  auto service = Make<TSmbNetworkManagement>(1);
  // The list starts with an entry so that the check below proves a failed call empties it.
  std::vector<TShareInfo2> shares{{"stale"}};
  EXPECT_EQ(service->NetShareEnum("127.0.0.1", shares), ERROR_BAD_NETPATH);
  EXPECT_TRUE(shares.empty());
  TServerInfo facts;
  EXPECT_EQ(service->NetServerGetInfo("127.0.0.1", facts), ERROR_BAD_NETPATH);
  // An empty server name, or one with a slash inside, gives the same error as a server that cannot
  // be reached.
  EXPECT_EQ(service->NetShareEnum("", shares), ERROR_BAD_NETPATH);
  EXPECT_EQ(service->NetShareEnum("server/share", shares), ERROR_BAD_NETPATH);
}
