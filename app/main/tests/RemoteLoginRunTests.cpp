// The program without a window scanning an smbd share on loopback that only one account may read:
// without a login it says how to give one, -USERNAME with -PASSWORD scans it, a refused password
// is an error, and the password is written nowhere, neither in the output nor in the files of the
// run.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.SmbServer.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kiv::runtest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "Run-only-Pw7";

class RemoteLoginRunTest : public TProgramTest {
protected:
  static void SetUpTestSuite() {
    gServer =
        new smb_test::TSmbServer({{"open", "open"}}, smb_test::TSmbAccount{kPassword, {{"locked", "locked"}}, {}});
    if (!gServer->SkipReason().empty()) return;
    gServer->File("open/public.txt", 10);
    gServer->File("locked/secret.txt", 2000);
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
    TProgramTest::SetUp();
    // smbd answers its first requests late on a busy machine: the guest share is scanned until
    // it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (Scan(Share("open"), {}).ExitCode != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  static std::string Share(const std::string& pName) {
    return "smb://127.0.0.1:" + std::to_string(gServer->Port()) + "/" + pName;
  }
  TRun Scan(const std::string& pTarget, std::vector<std::string> pSwitches) {
    std::vector<std::string> arguments = {"-NOGUI", pTarget, "-TEXT", Path("report.txt")};
    arguments.insert(arguments.end(), pSwitches.begin(), pSwitches.end());
    fs::remove(Path("report.txt"));
    return Run(arguments);
  }
  // Every file the run may have written (its output, its settings, data, cache and temporaries)
  // but pGiven, the test's own.
  bool WrittenAnywhere(const std::string& pText, const std::string& pGiven) {
    for (const auto& entry : fs::recursive_directory_iterator(fRoot))
      if (entry.is_regular_file() && entry.path() != pGiven && ReadFile(entry.path()).find(pText) != std::string::npos)
        return true;
    return false;
  }

  static inline smb_test::TSmbServer* gServer = nullptr;
};

TEST_F(RemoteLoginRunTest, AShareThatWantsALoginIsScannedWithTheCommandLinesLoginOnly) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Switches;
    bool Scanned;
  };
  const std::string user = gServer->Account().User;
  const std::vector<TCase> cases = {
      {"no login", {}, false},
      {"the command line's login", {"-USERNAME", user, "-PASSWORD", kPassword}, true},
      {"a refused password", {"-USERNAME", user, "-PASSWORD", "Wrong-Pw3"}, false},
      // Kept out of the process list: the password from a file only its owner may read.
      {"the password from a file", {"-USERNAME", user, "-PASSWORD", "@" + Path("password")}, true},
  };
  MakeFile("password", std::string(kPassword) + "\n");
  ASSERT_EQ(chmod(Path("password").c_str(), 0600), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRun run = Scan(Share("locked"), c.Switches);
    if (c.Scanned) {
      EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
      EXPECT_THAT(ReadFile(Path("report.txt")), HasSubstr(Share("locked")));
    } else {
      EXPECT_NE(run.ExitCode, 0);
      EXPECT_THAT(run.Stderr, HasSubstr("-USERNAME and -PASSWORD"));
      EXPECT_FALSE(Exists(Path("report.txt")));
    }
    EXPECT_THAT(run.Stdout + run.Stderr, Not(HasSubstr("Wrong-Pw3")));
    EXPECT_FALSE(WrittenAnywhere(kPassword, Path("password")));
  }
}

} // namespace
} // namespace kiv::runtest
