// Copies and moves of real trees under faults, compared by manifests before and after: a source
// that cannot be removed under every rule for existing targets, hard links, special files and a
// folder link planted in the target.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.Manifest.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

using namespace kiv;
using namespace kiv::fileops_test;
using kiv::test::ContentsOf;
using kiv::test::ManifestOf;
using kiv::test::TManifest;

namespace {

namespace fs = std::filesystem;

void SetLinkTimes(const std::string& pPath, time_t pSeconds) {
  struct timespec times[2] = {{pSeconds, 0}, {pSeconds, 0}};
  utimensat(AT_FDCWD, pPath.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class TFaultOptionsEnvironment : public ::testing::Environment {
public:
  void SetUp() override { Make<TKIVVedoZaredGlobalOptions>()->AssignToGlobalInstance(); }
};
const auto* const gFaultOptionsEnvironment = ::testing::AddGlobalTestEnvironment(new TFaultOptionsEnvironment);

#define NEED_ROOT()                                                                                                    \
  if (geteuid() != 0) GTEST_SKIP() << "mounts and device nodes need root"

} // namespace

// A move to another file system whose sources lie on a read-only mount: under every rule the
// sources stay, every old target's content stays, and each failure is reported.
TEST(FileOperationFaults, MoveWithSourcesThatCannotGoKeepsEveryOldTarget) {
  NEED_ROOT();
  test::TTempDir dir;
  kiv::test::TMounts mounts;
  ASSERT_TRUE(mounts.Tmpfs(dir.File("other"), "8m"));
  const time_t base = time(nullptr) - 3600;
  dir.Write("src/a.txt", "NEW a");
  dir.Write("src/b.txt", "NEW b");
  ASSERT_EQ(symlink("a.txt", dir.File("src/l").c_str()), 0);
  SetLinkTimes(dir.File("src/a.txt"), base);
  SetLinkTimes(dir.File("src/l"), base);
  ASSERT_TRUE(mounts.BindReadOnly(dir.File("src"), dir.File("ro")));
  struct TCase {
    C Rule;
    // The names the failed moves leave beside the old targets.
    std::vector<std::string> Names;
    size_t Errors;
  };
  const TCase cases[] = {
      {C::KeepExisting, {"a.txt", "l"}, 1},
      {C::ReplaceExisting, {"a.txt", "l"}, 3},
      {C::ReplaceOlderExisting, {"a.txt", "l"}, 3},
      // The backup made before the move failed stays.
      {C::RenameExisting, {"a.bak0.txt", "a.txt", "l"}, 3},
      {C::RenameNewIfExisting, {"a.txt", "l"}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Rule));
    const std::string dst = dir.File("other/dst");
    fs::remove_all(dst);
    dir.Write("other/dst/a.txt", "OLD a, to keep");
    ASSERT_EQ(symlink("old link text", (dst + "/l").c_str()), 0);
    // Older than the sources, so ReplaceOlderExisting replaces them.
    SetLinkTimes(dst + "/a.txt", base - 100);
    SetLinkTimes(dst + "/l", base - 100);
    const TManifest sources = ManifestOf(dir.File("ro")), targets = ManifestOf(dst);
    TResult r = RunOperation({FileObject(dir.File("ro/a.txt")), FileObject(dir.File("ro/b.txt")), FileObject(dir.File("ro/l"))},
                             Options(T::MoveOperation, dst, c.Rule));
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.Errors.size(), c.Errors) << Errors(r);
    EXPECT_EQ(ManifestOf(dir.File("ro")), sources);
    const TManifest after = ManifestOf(dst);
    // Every old content is there and nothing new: a backup is one more copy of an old one.
    const std::multiset<std::string> before = ContentsOf(targets), now = ContentsOf(after);
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), std::set<std::string>(before.begin(), before.end()));
    std::vector<std::string> names;
    for (const auto& [path, line] : after) names.push_back(path);
    EXPECT_EQ(names, c.Names);
  }
}

// Within one copy or move of a tree the names of one file stay names of one file.
TEST(FileOperationFaults, HardLinksStayLinksInATreeCopyOrMove) {
  NEED_ROOT();
  for (T type : {T::CopyOperation, T::MoveOperation}) {
    for (bool otherFileSystem : {false, true}) {
      SCOPED_TRACE(std::string(type == T::CopyOperation ? "copy" : "move") + (otherFileSystem ? " to a tmpfs" : ""));
      test::TTempDir dir;
      kiv::test::TMounts mounts;
      if (otherFileSystem) {
        ASSERT_TRUE(mounts.Tmpfs(dir.File("dst"), "8m"));
      }
      const std::string a = dir.Write("src/sel/a", std::string(50000, 'a'));
      ASSERT_EQ(link(a.c_str(), dir.File("src/sel/b").c_str()), 0);
      fs::create_directories(dir.File("src/sel/sub/deep"));
      ASSERT_EQ(link(a.c_str(), dir.File("src/sel/sub/deep/c").c_str()), 0);
      dir.Write("src/sel/single", "one name");
      TManifest expected = ManifestOf(dir.File("src/sel"));
      TResult r = RunOperation({FolderObject(dir.File("src/sel"))}, Options(type, dir.File("dst")));
      ASSERT_TRUE(r.Finished);
      EXPECT_TRUE(r.Errors.empty()) << Errors(r);
      EXPECT_EQ(ManifestOf(dir.File("dst/sel")), expected);
      struct stat first {}, third {};
      lstat(dir.File("dst/sel/a").c_str(), &first);
      lstat(dir.File("dst/sel/sub/deep/c").c_str(), &third);
      EXPECT_EQ(first.st_ino, third.st_ino);
      EXPECT_EQ(fs::exists(dir.File("src/sel")), type == T::CopyOperation);
    }
  }
}

// A tree with a FIFO, a socket and /dev/zero's node: the run ends at once, the FIFO and the node
// are made anew, the socket is reported and stays, and the small target is not filled.
TEST(FileOperationFaults, SpecialFilesInATreeNeitherHangNorFillTheTarget) {
  NEED_ROOT();
  for (T type : {T::CopyOperation, T::MoveOperation}) {
    SCOPED_TRACE(type == T::CopyOperation ? "copy" : "move");
    test::TTempDir dir;
    kiv::test::TMounts mounts;
    ASSERT_TRUE(mounts.Tmpfs(dir.File("small"), "1m"));
    dir.Write("src/sel/a.txt", "a");
    ASSERT_EQ(mkfifo(dir.File("src/sel/fifo").c_str(), 0640), 0);
    ASSERT_EQ(mknod(dir.File("src/sel/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    ASSERT_TRUE(kiv::test::MakeSocket(dir.File("src/sel/socket")));
    const TManifest source = ManifestOf(dir.File("src/sel"));
    const auto started = std::chrono::steady_clock::now();
    TResult r = RunOperation({FolderObject(dir.File("src/sel"))}, Options(type, dir.File("small"), C::ReplaceExisting));
    ASSERT_TRUE(r.Finished);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_EQ(r.Errors.size(), 1u) << Errors(r);
    EXPECT_EQ(r.Errors[0]->GetFullPath(), dir.File("src/sel/socket"));
    TManifest expected = source;
    expected.erase("socket");
    EXPECT_EQ(ManifestOf(dir.File("small/sel")), expected);
    if (type == T::MoveOperation) {
      EXPECT_EQ(ManifestOf(dir.File("src/sel")), (TManifest{{"socket", source.at("socket")}}));
    } else {
      EXPECT_EQ(ManifestOf(dir.File("src/sel")), source);
    }
    struct statvfs usage {};
    statvfs(dir.File("small").c_str(), &usage);
    EXPECT_LT((usage.f_blocks - usage.f_bfree) * usage.f_frsize, 64u * 1024);
  }
}

// A folder link planted inside the target takes nothing outside it, under any rule, for copies
// and moves on one file system and to another; each file is reported instead.
TEST(FileOperationFaults, AFolderLinkInsideTheTargetIsNotFollowed) {
  NEED_ROOT();
  for (T type : {T::CopyOperation, T::MoveOperation}) {
    for (C rule : {C::ReplaceExisting, C::RenameExisting, C::ReplaceOlderExisting, C::KeepExisting}) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool otherFileSystem = variant & 1, filesAlone = variant & 2;
        SCOPED_TRACE(std::to_string(static_cast<int>(type)) + "/" + std::to_string(static_cast<int>(rule)) +
                     (otherFileSystem ? " to a tmpfs" : "") + (filesAlone ? ", files as search results" : ""));
        test::TTempDir dir;
        kiv::test::TMounts mounts;
        if (otherFileSystem) {
          ASSERT_TRUE(mounts.Tmpfs(dir.File("other"), "8m"));
        }
        const std::string base = otherFileSystem ? "other/" : "";
        dir.Write("src/sel/sub/y.txt", "from the source");
        dir.Write("src/sel/sub/deeper/z.txt", "z from the source");
        dir.Write(base + "outside/y.txt", "outside, to stay");
        fs::create_directories(dir.File(base + "dst/sel"));
        ASSERT_EQ(symlink(dir.File(base + "outside").c_str(), dir.File(base + "dst/sel/sub").c_str()), 0);
        SetLinkTimes(dir.File(base + "outside/y.txt"), time(nullptr) - 7200);
        const TManifest outside = ManifestOf(dir.File(base + "outside")), source = ManifestOf(dir.File("src"));
        // Search results are files alone, kept below the destination with their folders.
        TResult r = filesAlone ? RunOperation({FileObject(dir.File("src/sel/sub/y.txt")), FileObject(dir.File("src/sel/sub/deeper/z.txt"))},
                                              Options(type, dir.File(base + "dst"), rule, {},
                                                      TFileOperation::PathLevel(dir.File("src/sel"))))
                               : RunOperation({FolderObject(dir.File("src/sel"))}, Options(type, dir.File(base + "dst"), rule));
        ASSERT_TRUE(r.Finished);
        EXPECT_EQ(ManifestOf(dir.File(base + "outside")), outside);
        EXPECT_FALSE(r.Errors.empty());
        // What was not moved is still at its place.
        for (const char* name : {"sub/y.txt", "sub/deeper/z.txt"})
          EXPECT_EQ(ManifestOf(dir.File("src")).count(std::string("sel/") + name), 1u) << name;
        EXPECT_TRUE(fs::is_symlink(dir.File(base + "dst/sel/sub")));
      }
    }
  }
}
