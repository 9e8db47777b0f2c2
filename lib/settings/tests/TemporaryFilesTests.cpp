/*
 * Checks where temporary files are created, with which permissions, and what removes them. Names
 * from TTemporaryFiles::Get are normally deleted by DeleteExitList, which the tests call
 * themselves instead of waiting for the process to end. Files made for execution and files owned
 * by a TTemporaryFile object outlast that call.
 */
#include "lib/settings/Kiv.IO.Files.Temporary.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;
using kiv::testing::TSettingsTest;

class SettingsTemporaryFiles : public TSettingsTest {
protected:
  // lstat looks at the entry itself, so a link is not mistaken for its target. The mask drops the
  // file type and keeps the permission bits.
  static mode_t ModeOf(const std::string& pPath) {
    struct stat st {};
    EXPECT_EQ(::lstat(pPath.c_str(), &st), 0) << pPath;
    return st.st_mode & 07777;
  }
  static bool Exists(const std::string& pPath) { return std::filesystem::exists(pPath); }
};

TEST_F(SettingsTemporaryFiles, NamesAreCreatedPrivatelyAndDeletedAtExit) {
  std::string a = TTemporaryFiles::Get("pdf");
  std::string b = TTemporaryFiles::Get(".pdf");
  std::string folder = TTemporaryFiles::GetSysTempPath();
  EXPECT_EQ(folder, Path("tmp/kiv-" + std::to_string(::geteuid()) + "/"));
  // The trailing slash is cut off because with it the system would follow a link even in lstat.
  EXPECT_EQ(ModeOf(folder.substr(0, folder.size() - 1)), 0700u);
  for (const auto& p : {a, b}) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p.rfind(folder + "kiv_", 0), 0u) << p;
    EXPECT_EQ(p.substr(p.size() - 4), ".pdf");
    EXPECT_EQ(p.find("..pdf"), std::string::npos);
    EXPECT_EQ(ModeOf(p), 0600u);
  }
  EXPECT_NE(a, b);
  TTemporaryFiles::DeleteExitList();
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(b));
}

TEST_F(SettingsTemporaryFiles, ForeignOrLinkedFolderIsNotUsed) {
  std::string expected = Path("tmp/kiv-" + std::to_string(::geteuid()));
  std::filesystem::create_directories(Path("elsewhere"));
  // The expected folder name is already taken by a link. The code must choose a name with a
  // further "-" suffix and leave the link's target empty.
  std::filesystem::create_directory_symlink(Path("elsewhere"), expected);
  std::string folder = TTemporaryFiles::GetSysTempPath();
  EXPECT_NE(folder, expected + "/");
  EXPECT_EQ(folder.rfind(expected + "-", 0), 0u);
  std::string name = TTemporaryFiles::Get("txt");
  EXPECT_EQ(name.rfind(folder, 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(Path("elsewhere")));
  TTemporaryFiles::DeleteExitList();
}

TEST_F(SettingsTemporaryFiles, ExecutableNamesLiveInTheApplicationFolderAndOutlastTheExitList) {
  // DeleteOnRestart keeps the file off the exit list, so it is still there after the call below.
  std::string path = TTemporaryFiles::Get("exe", {TTemporaryFilesOption::DeleteOnRestart, TTemporaryFilesOption::ForExecution});
  EXPECT_EQ(path.rfind(Path("config/Kiv Software/"), 0), 0u) << path;
  TTemporaryFiles::DeleteExitList();
  EXPECT_TRUE(Exists(path));
}

TEST_F(SettingsTemporaryFiles, UniqueFolderIsDeletedWithItsContent) {
  // With true the file gets a folder of its own and keeps the plain name Report.csv; with false
  // each call makes a different path.
  std::string path = TTemporaryFiles::Get(TFileFilter::ffCsv, "Report", true);
  EXPECT_EQ(std::filesystem::path(path).filename(), "Report.csv");
  std::string again = TTemporaryFiles::Get(TFileFilter::ffCsv, "Report", false);
  std::string same = TTemporaryFiles::Get(TFileFilter::ffCsv, "Report", false);
  EXPECT_NE(again, same);
  std::string folder = std::filesystem::path(path).parent_path();
  // A file the class did not create: the folder must go with everything in it.
  WriteFile(folder + "/extra.txt", "x");
  TTemporaryFiles::DeleteExitList();
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Exists(again));
  EXPECT_FALSE(Exists(same));
}

TEST_F(SettingsTemporaryFiles, TemporaryFileObjectOwnsItsFile) {
  Ref<ITemporaryFile> kept = TTemporaryFile::Construct("dat");
  Ref<ITemporaryFile> file = TTemporaryFile::Construct("dat");
  // Reading and writing go through the class, not the interface. The plain pointer holds no
  // reference and is valid only while file does.
  auto* object = dynamic_cast<TTemporaryFile*>(file.Get());
  ASSERT_NE(object, nullptr);
  object->Write("hello", 5);
  object->Seek(0, TSeekOrigin::soBeginning);
  char buf[5];
  EXPECT_EQ(object->Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  std::string path = file->GetTemporaryFilePath();
  TTemporaryFiles::DeleteExitList();
  EXPECT_TRUE(Exists(path));
  EXPECT_TRUE(Exists(kept->GetTemporaryFilePath()));
  object->Dispose();
  EXPECT_FALSE(Exists(path));
  // The path is copied first, because dropping the last reference deletes the file along with the
  // object.
  std::string keptPath = kept->GetTemporaryFilePath();
  kept = nullptr;
  EXPECT_FALSE(Exists(keptPath));
}
