// The program without a window scanning a bucket of an s3rver on loopback: the command line's keys
// sign in, the CSV report holds the bucket's totals under its address without keys, and the keys
// are written nowhere; without keys the run fails with the way to give them.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv::runtest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// One server process and its data folder are shared by the suite through static members. A null
// gServer is the mark that no server could be set up: SetUp then skips each test.
class S3RunTest : public TProgramTest {
protected:
  static void SetUpTestSuite() {
    // Returning here leaves gServer null, so the tests are skipped and do not fail.
    if (!fs::exists(KIV_S3RVER) || std::system("/usr/bin/python3 -c 'import botocore' 2>/dev/null") != 0) return;
    gData = new test::TTempDir("kiv-s3-run");
    gPort = loopback_test::FreeLoopbackPort();
    gServer = new loopback_test::TServerProcess({KIV_S3RVER, "-a", "127.0.0.1", "-p", std::to_string(gPort), "--silent",
                                                 "-d", gData->Path(), "--configure-bucket", "bucket"});
    // The process starts before it listens, so the port is polled every 50 ms, for at most 20
    // seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!loopback_test::Accepts(gPort) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string put = std::string("/usr/bin/python3 '") + KIV_S3_TEST_DATA + "/s3_botocore_signer.py' put " +
                            "http://127.0.0.1:" + std::to_string(gPort) +
                            " bucket 'dir/a.bin=1000' 'dir/with blank=7' 'dir/sub/b.bin=2345'";
    // A server that does not answer or an upload that fails resets the pointers, which turns the
    // tests into skips.
    if (!loopback_test::Accepts(gPort) || std::system(put.c_str()) != 0) TearDownTestSuite();
  }
  // May run twice, from SetUpTestSuite and again at the suite's end: the pointers are null by
  // then, and deleting null does nothing. The server goes before the folder it was given for its
  // data.
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
    delete gData;
    gData = nullptr;
  }
  void SetUp() override {
    if (!gServer) GTEST_SKIP() << "s3rver or python3-botocore is not installed (scripts/setup-deps)";
    TProgramTest::SetUp();
  }
  TRun Scan(std::vector<std::string> pLogin) {
    // A report left by an earlier scan would hide that this run wrote none.
    fs::remove(Path("out.csv"));
    std::vector<std::string> args = {"-NOGUI", "s3c://127.0.0.1:" + std::to_string(gPort) + "/bucket/dir/"};
    args.insert(args.end(), pLogin.begin(), pLogin.end());
    args.insert(args.end(), {"-CSV", Path("out.csv")});
    return Run(args);
  }
  bool WrittenAnywhere(const std::string& pText) {
    for (const auto& entry : fs::recursive_directory_iterator(fRoot))
      if (entry.is_regular_file() && ReadFile(entry.path()).find(pText) != std::string::npos) return true;
    return false;
  }

  static inline test::TTempDir* gData = nullptr;
  static inline loopback_test::TServerProcess* gServer = nullptr;
  static inline uint16_t gPort = 0;
};

TEST_F(S3RunTest, ABucketFolderIsScannedWithTheCommandLinesKeys) {
  TRun refused = Scan({});
  EXPECT_NE(refused.ExitCode, 0);
  EXPECT_THAT(refused.Stderr, HasSubstr("-USERNAME and -PASSWORD"));
  EXPECT_FALSE(Exists(Path("out.csv")));

  TRun scanned = Scan({"-USERNAME", "S3RVER", "-PASSWORD", "S3RVER"});
  ASSERT_EQ(scanned.ExitCode, 0) << scanned.Stderr;
  const std::string report = ReadFile(Path("out.csv"));
  // The three objects hold 1000 + 7 + 2345 = 3352 bytes, and 3352 / 1024 is 3.27, shown as 3.3 KB;
  // the one folder below is sub.
  EXPECT_THAT(report, HasSubstr("\"s3c://127.0.0.1:" + std::to_string(gPort) + "/bucket/dir\",3.3 KB,3.3 KB,3,1,"));
  EXPECT_THAT(report, HasSubstr("/bucket/dir/sub/\""));
  // User name and password are the same text, so one search covers both.
  EXPECT_FALSE(WrittenAnywhere("S3RVER")) << "a key was kept";
}

} // namespace
} // namespace kiv::runtest
