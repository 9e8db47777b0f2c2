/*
 * Checks the rules for host names and ports and the fallback of the address lookup. The calls are
 * independent, and the inputs to the lookup are texts that are not IP addresses.
 */
#include "lib/io/Kiv.Net.Host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

TEST(HostNames, IsValidHostName) {
  struct TCase {
    std::string Text;
    bool WithoutIP, WithIP;
  };
  for (const auto& c : std::vector<TCase>{{"server01", true, true},
                                          {"srv_01", true, true},
                                          {"a", false, false},
                                          {"ab", false, false},
                                          {"a.b", true, true},
                                          {"files.example.com", true, true},
                                          {"10.0.0.1", true, true},
                                          {"a.b-c", true, true},
                                          {"a..b", true, true},
                                          {"a.b.", false, false},
                                          {"a-", false, false},
                                          {"host name", false, false},
                                          {"", false, false},
                                          {"::1", false, true},
                                          {"fe80::1%eth0", false, true}})
    EXPECT_EQ(IsValidHostName(c.Text, false), c.WithoutIP) << c.Text;
  for (const auto& c : std::vector<TCase>{{"::1", false, true}, {"fe80::1%eth0", false, true}, {"a", false, false}})
    EXPECT_EQ(IsValidHostName(c.Text, true), c.WithIP) << c.Text;
}

TEST(HostNames, IsValidPort) {
  // Port 0 counts as valid, so the range is 0 to 65535 with both ends included.
  EXPECT_TRUE(IsValidPort(0));
  EXPECT_TRUE(IsValidPort(65535));
  EXPECT_FALSE(IsValidPort(65536));
  EXPECT_FALSE(IsValidPort(-1));
}

TEST(HostNames, GetHostNameFromIPKeepsATextThatIsNoAddress) {
  for (const char* t : {"no address", "", "999.1.1.1", "server01"}) EXPECT_EQ(GetHostNameFromIP(t), t);
}
