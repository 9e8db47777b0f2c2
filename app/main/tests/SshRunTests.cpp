// The program without a window scanning a folder of an sshd on loopback: a host whose key nobody
// trusted yet is refused with the key's fingerprint and how to trust it, and nothing is written;
// once the key is in ~/.ssh/known_hosts the command line's login scans it into the CSV report,
// and the password is written nowhere.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.SshServer.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace kiv::runtest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class SshRunTest : public TProgramTest {
protected:
  static void SetUpTestSuite() {
    gServer = new ssh_test::TSshServer({.UserPrefix = "kivrun"});
    if (!gServer->SkipReason().empty()) return;
    const std::string folder = gServer->Home() + "/dir";
    fs::create_directories(folder + "/sub");
    std::ofstream(folder + "/a.bin") << std::string(1000, 'a');
    std::ofstream(folder + "/with blank") << "1234567";
    std::ofstream(folder + "/sub/b.bin") << std::string(2345, 'b');
    ssh_test::TSshServer::Run("chown -R " + gServer->User() + " '" + folder + "'");
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
    TProgramTest::SetUp();
  }
  TRun Scan() {
    fs::remove(Path("out.csv"));
    return Run({"-NOGUI", gServer->Url(gServer->Home() + "/dir", false), "-USERNAME", gServer->User(), "-PASSWORD",
                ssh_test::TSshServer::kPassword, "-CSV", Path("out.csv")});
  }
  bool WrittenAnywhere(const std::string& pText) {
    for (const auto& entry : fs::recursive_directory_iterator(fRoot))
      if (entry.is_regular_file() && ReadFile(entry.path()).find(pText) != std::string::npos) return true;
    return false;
  }

  static inline ssh_test::TSshServer* gServer = nullptr;
};

TEST_F(SshRunTest, AHostIsScannedOnlyOnceItsKeyIsTrusted) {
  const std::string port = std::to_string(gServer->Port());
  TRun refused = Scan();
  EXPECT_NE(refused.ExitCode, 0);
  EXPECT_THAT(refused.Stderr, HasSubstr("[127.0.0.1]:" + port + " is not known"));
  EXPECT_THAT(refused.Stderr, HasSubstr("SHA256:"));
  EXPECT_THAT(refused.Stderr, HasSubstr("Connect once with ssh"));
  EXPECT_FALSE(Exists(Path("out.csv")));
  // The key itself, as a known_hosts file would hold it.
  const std::string line = gServer->KnownHostsLine();
  const std::string key = line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2);
  EXPECT_FALSE(WrittenAnywhere(key)) << "a key nobody trusted was kept";

  fs::create_directories(fRoot + "home/.ssh");
  std::ofstream(fRoot + "home/.ssh/known_hosts") << gServer->KnownHostsLine();
  TRun scanned = Scan();
  ASSERT_EQ(scanned.ExitCode, 0) << scanned.Stderr;
  const std::string report = ReadFile(Path("out.csv"));
  // The top row: the folder without the login, its three files and one folder.
  EXPECT_THAT(report, HasSubstr("\"ssh://127.0.0.1:" + port + gServer->Home() + "/dir\","));
  EXPECT_THAT(report, HasSubstr(",3,1,"));
  EXPECT_THAT(report, HasSubstr("/dir/sub/\""));
  EXPECT_THAT(report, Not(HasSubstr(gServer->User() + "@")));
  EXPECT_THAT(scanned.Stdout + scanned.Stderr, Not(HasSubstr(ssh_test::TSshServer::kPassword)));
  EXPECT_FALSE(WrittenAnywhere(ssh_test::TSshServer::kPassword));
}

} // namespace
} // namespace kiv::runtest
