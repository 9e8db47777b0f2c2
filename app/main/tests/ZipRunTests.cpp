// The program without a window scanning a ZIP file given by its path: the CSV report holds the
// archive's folders, the folders its names imply and its files with their sizes; a damaged
// archive fails the scan with its path and writes no report rows of entries.
#include "app/main/tests/CommandLineRunSupport.h"
#include "testsupport/Kiv.Test.Run.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ZipRunTest : public TProgramTest {
protected:
  void SetUp() override {
    if (!test::RunProgram({"python3", "-c", "import zipfile"})) GTEST_SKIP() << "python3 is needed to make the archive";
    TProgramTest::SetUp();
  }
  // a/b/c.txt (300 bytes, only implied folders), top.txt (7 bytes) and the stored folder empty/.
  bool MakeArchive(const std::string& pPath, bool pDamaged) {
    return test::RunProgram({"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    z.writestr('a/b/c.txt', 'c' * 300)\n"
                             "    z.writestr('top.txt', 'seven!!')\n"
                             "    z.writestr('empty/', '')\n"
                             "if sys.argv[2] == '1':\n"
                             "    d = bytearray(open(sys.argv[1], 'rb').read())\n"
                             "    d[d.find(b'PK\\x01\\x02') + 1] = 0x58\n"
                             "    open(sys.argv[1], 'wb').write(bytes(d))\n",
                             pPath, pDamaged ? "1" : "0"});
  }
};

TEST_F(ZipRunTest, AZipFileIsScannedAsAFolderTree) {
  const std::string zip = Path("x/data.zip");
  std::filesystem::create_directories(Path("x"));
  ASSERT_TRUE(MakeArchive(zip, false));
  TRun run = Run({"-NOGUI", zip, "-CSV", Path("out.csv"), "-EXPAND", "100", "-ExportFiles"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::string report = ReadFile(Path("out.csv"));
  // The archive: 307 bytes in 2 files, the folders a, a/b and empty.
  EXPECT_THAT(report, HasSubstr("\"" + zip + "/\",307 Bytes,"));
  EXPECT_THAT(report, HasSubstr(",2,3,"));
  for (const char* row : {"/a/\"", "/a/b/\"", "/a/b/c.txt\",300 Bytes,", "/top.txt\",7 Bytes,", "/empty/\""})
    EXPECT_THAT(report, HasSubstr(zip + row)) << row;
}

TEST_F(ZipRunTest, ADamagedArchiveFailsWithItsPath) {
  const std::string zip = Path("bad.zip");
  ASSERT_TRUE(MakeArchive(zip, true));
  TRun run = Run({"-NOGUI", zip, "-CSV", Path("out.csv"), "-EXPAND", "100", "-ExportFiles"});
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_THAT(run.Stderr, HasSubstr(zip));
  EXPECT_THAT(ReadFile(Path("out.csv")), Not(HasSubstr("top.txt")));
}

} // namespace
} // namespace kiv::runtest
