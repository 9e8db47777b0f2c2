// File operations over a real temporary tree: what each leaves on disk, what a failure or an abort
// leaves, one result per run, and, on a tmpfs the test mounts (as root), a move that copies and the
// Trash of that file system with its restore.
#include "testsupport/Kiv.Test.MountTable.h"
#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "shell/namespace/KivItemIdList.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using namespace kiv;
using O = TOperationOption;
using T = TKivOperationType;
namespace fs = std::filesystem;

namespace {

std::string ContentOf(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool OnDisk(const std::string& pPath) {
  struct stat status {};
  return lstat(pPath.c_str(), &status) == 0;
}

TKivFileOperationResult Operate(T pOperation, const std::vector<std::string>& pSources, const std::string& pDestination,
                            TOperationOptions pOptions = {O::soAllowUndo, O::soNoConfirmMkDir}) {
  TKivFileOperation operation;
  operation.Operation = pOperation;
  for (const std::string& source : pSources) operation.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(source));
  operation.Destination = pDestination;
  operation.Options = pOptions;
  TKivFileOperationResult result;
  operation.OnCompleted = [&](const TKivFileOperationResult& pResult) { result = pResult; };
  const bool succeeded = operation.Execute();
  EXPECT_EQ(succeeded, result.Succeeded());
  return result;
}

} // namespace

class FileOperation : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Write("src/a.txt", "alpha");
    fTree.Write("src/docs/b.txt", "beta");
    fs::create_symlink("a.txt", fTree.File("src/link"));
    fs::create_directories(fTree.File("dst"));
  }
  std::string At(const std::string& pName) const { return fTree.File(pName); }
  test::TTempDir fTree{"kiv-fileop"};
};

TEST_F(FileOperation, EachOperationLeavesItsResultOnDisk) {
  TKivFileOperationResult copied = Operate(T::otCopy, {At("src/a.txt"), At("src/docs")}, At("dst"));
  ASSERT_TRUE(copied.Succeeded()) << ::testing::PrintToString(copied.Failures);
  EXPECT_EQ(ContentOf(At("dst/a.txt")), "alpha");
  EXPECT_EQ(ContentOf(At("dst/docs/b.txt")), "beta");
  EXPECT_EQ(ContentOf(At("src/a.txt")), "alpha");

  // A taken name fails that item and keeps what is there; with the collision option it gets a free one.
  fTree.Write("dst/a.txt", "kept");
  TKivFileOperationResult taken = Operate(T::otCopy, {At("src/a.txt")}, At("dst"));
  EXPECT_FALSE(taken.Succeeded());
  EXPECT_EQ(taken.ErrorCode, static_cast<int32_t>(0x800700B7));
  EXPECT_EQ(ContentOf(At("dst/a.txt")), "kept");
  EXPECT_TRUE(Operate(T::otCopy, {At("src/a.txt")}, At("dst"), {O::soRenameCollision}).Succeeded());
  EXPECT_EQ(ContentOf(At("dst/a (2).txt")), "alpha");

  // A link is copied as the link.
  ASSERT_TRUE(Operate(T::otMove, {At("src/link")}, At("dst")).Succeeded());
  EXPECT_EQ(fs::read_symlink(At("dst/link")), "a.txt");
  EXPECT_FALSE(OnDisk(At("src/link")));

  ASSERT_TRUE(Operate(T::otRename, {At("dst/docs")}, "papers").Succeeded());
  EXPECT_EQ(ContentOf(At("dst/papers/b.txt")), "beta");

  ASSERT_TRUE(Operate(T::otNewFolder, {}, At("dst/fresh")).Succeeded());
  EXPECT_TRUE(fs::is_directory(At("dst/fresh")));
  ASSERT_TRUE(Operate(T::otNewFile, {}, At("dst/fresh/empty.txt")).Succeeded());
  EXPECT_EQ(fs::file_size(At("dst/fresh/empty.txt")), 0u);
  EXPECT_FALSE(Operate(T::otNewFile, {}, At("dst/fresh/empty.txt")).Succeeded());

  // A folder never goes into itself.
  for (T operation : {T::otCopy, T::otMove}) {
    EXPECT_FALSE(Operate(operation, {At("dst/papers")}, At("dst/papers")).Succeeded());
    EXPECT_FALSE(OnDisk(At("dst/papers/papers")));
  }
  EXPECT_EQ(ContentOf(At("dst/papers/b.txt")), "beta");

  ASSERT_TRUE(Operate(T::otDelete, {At("dst/papers")}, {}, {}).Succeeded());
  EXPECT_FALSE(OnDisk(At("dst/papers")));
}

TEST_F(FileOperation, SeveralItemsRenamedToOneNameGetTheNamesAfterIt) {
  fTree.Write("r/x.log", "1");
  fTree.Write("r/y.log", "2");
  fTree.Write("r/z.log", "3");
  TKivFileOperation::Rename(std::vector<std::string>{At("r/x.log"), At("r/y.log"), At("r/z.log")}, "day.log");
  EXPECT_EQ(ContentOf(At("r/day.log")), "1");
  EXPECT_EQ(ContentOf(At("r/day (2).log")), "2");
  EXPECT_EQ(ContentOf(At("r/day (3).log")), "3");
}

TEST_F(FileOperation, AZippedTreeUnzipsToTheSameFilesWithoutReplacingAny) {
  const std::string archive = At("dst/pack.zip");
  TKivFileOperation::Zip({At("src/a.txt"), At("src/docs")}, archive);
  ASSERT_TRUE(OnDisk(archive));
  fs::create_directories(At("out"));
  TKivFileOperation::Unzip(archive, At("out"));
  EXPECT_EQ(ContentOf(At("out/a.txt")), "alpha");
  EXPECT_EQ(ContentOf(At("out/docs/b.txt")), "beta");
  // Again into the same folder: the files there stay, the run fails for them.
  fTree.Write("out/a.txt", "mine");
  TKivFileOperationResult again = Operate(T::otUnzip, {archive}, At("out"));
  EXPECT_FALSE(again.Succeeded());
  EXPECT_EQ(ContentOf(At("out/a.txt")), "mine");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(At("out"))) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "docs"}));
  // Cancelled after the first entry: that one is out whole, nothing else, no scratch left behind.
  fs::create_directories(At("part"));
  TKivFileOperation partial;
  partial.Operation = T::otUnzip;
  partial.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(archive));
  partial.Destination = At("part");
  partial.OnProgress = [&](uint64_t pDone, uint64_t) {
    if (pDone >= 1) partial.Abort();
  };
  EXPECT_FALSE(partial.Execute());
  EXPECT_TRUE(partial.OperationAborted());
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(At("part"))) out.push_back(entry.path().filename().string());
  EXPECT_EQ(out, std::vector<std::string>{"a.txt"});
  // An archive in a folder that cannot be written.
  try {
    TKivFileOperation::Zip({At("src/a.txt")}, At("missing/pack.zip"));
    ADD_FAILURE() << "no error";
  } catch (const ECorvanelError& e) {
    EXPECT_EQ(static_cast<int32_t>(e.ErrorCode), static_cast<int32_t>(0x800703F5));
  }
}

TEST_F(FileOperation, ExecuteStartsEachRunAfreshAndReportsEveryResult) {
  TKivFileOperation operation;
  std::vector<TKivFileOperationResult> results;
  operation.OnCompleted = [&](const TKivFileOperationResult& pResult) { results.push_back(pResult); };
  operation.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(At("src/a.txt")));
  operation.Destination = At("nowhere");
  EXPECT_FALSE(operation.Execute());
  EXPECT_EQ(operation.LastErrorCode(), static_cast<int32_t>(0x80070003));
  operation.Destination = At("dst");
  EXPECT_TRUE(operation.Execute());
  EXPECT_EQ(operation.LastErrorCode(), 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].ErrorCode, static_cast<int32_t>(0x80070003));
  EXPECT_EQ(results[1].Created, std::vector<std::string>{At("dst/a.txt")});
  // The sources stay for the next run, the destination item does not.
  EXPECT_EQ(operation.SourceFiles().Count(), 1);
  EXPECT_FALSE(operation.DestinationIdList);
}

TEST_F(FileOperation, AnAbortEndsTheRunAfterTheItemAtHand) {
  for (int i = 0; i < 5; ++i) fTree.Write("many/f" + std::to_string(i), std::string(1000, 'x'));
  TKivFileOperation operation;
  operation.Operation = T::otCopy;
  for (int i = 0; i < 5; ++i) operation.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(At("many/f" + std::to_string(i))));
  operation.Destination = At("dst");
  uint64_t lastTotal = 0;
  operation.OnProgress = [&](uint64_t pDone, uint64_t pTotal) {
    lastTotal = pTotal;
    if (pDone > 0) operation.Abort();
  };
  EXPECT_FALSE(operation.Execute());
  EXPECT_TRUE(operation.OperationAborted());
  EXPECT_EQ(operation.LastErrorCode(), static_cast<int32_t>(0x800704C7));
  EXPECT_EQ(lastTotal, 5u * 1001u);
  EXPECT_TRUE(OnDisk(At("dst/f0")));
  EXPECT_FALSE(OnDisk(At("dst/f1")));
  // The next run is not aborted by the last one.
  operation.OnProgress = nullptr;
  operation.Options.Include(O::soRenameCollision);
  EXPECT_TRUE(operation.Execute());
  EXPECT_FALSE(operation.OperationAborted());
}

TEST_F(FileOperation, AQueuedRunReportsItsResultFromThePool) {
  std::promise<TKivFileOperationResult> done;
  {
    TKivFileOperation operation;
    operation.Operation = T::otMove;
    operation.Options = {O::soAsync};
    operation.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(At("src/docs")));
    operation.Destination = At("dst");
    operation.OnCompleted = [&](const TKivFileOperationResult& pResult) { done.set_value(pResult); };
    EXPECT_TRUE(operation.Execute());
    // The component may go before its queued run ends.
  }
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(future.get().Succeeded());
  EXPECT_EQ(ContentOf(At("dst/docs/b.txt")), "beta");
}

// A second file system: a tmpfs mounted for the test.
class FileOperationAcrossFileSystems : public FileOperation {
protected:
  void SetUp() override {
    FileOperation::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    fs::create_directories(At("volume"));
    if (mount("tmpfs", At("volume").c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    fMounted = true;
  }
  void TearDown() override {
    if (fMounted) umount2(At("volume").c_str(), MNT_DETACH);
  }
  bool fMounted = false;
};

TEST_F(FileOperationAcrossFileSystems, AMoveCopiesReadsBackAndOnlyThenRemovesTheSource) {
  TKivFileOperation::Move(At("src"), At("volume"));
  EXPECT_FALSE(OnDisk(At("src")));
  EXPECT_EQ(ContentOf(At("volume/src/a.txt")), "alpha");
  EXPECT_EQ(ContentOf(At("volume/src/docs/b.txt")), "beta");
  EXPECT_EQ(fs::read_symlink(At("volume/src/link")), "a.txt");
  // A source the copy cannot take (the volume is full) stays whole; nothing half is left there.
  fTree.Write("big", std::string(9 * 1024 * 1024, 'b'));
  TKivFileOperationResult full = Operate(T::otMove, {At("big")}, At("volume"));
  EXPECT_FALSE(full.Succeeded());
  EXPECT_EQ(fs::file_size(At("big")), 9u * 1024 * 1024);
  EXPECT_FALSE(OnDisk(At("volume/big")));
}

// File by file: a file written into the source folder while the move runs is never removed
// with it; the folder stays with that file and the move says so. Everything else arrives whole
// (path, type, size, content, link count) and leaves the source.
TEST_F(FileOperationAcrossFileSystems, AFileWrittenIntoTheSourceDuringTheMoveStaysThere) {
  fTree.Write("src/docs/c.txt", "gamma");
  auto manifest = [](const std::string& pRoot) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(pRoot)) {
      struct stat status {};
      lstat(entry.path().c_str(), &status);
      // A folder's own size is the file system's: only what it holds is compared.
      const bool folder = S_ISDIR(status.st_mode);
      lines.push_back(entry.path().lexically_relative(pRoot).string() + "|" + std::to_string(status.st_mode & S_IFMT) + "|" +
                      (folder ? std::string() : std::to_string(status.st_size)) + "|" +
                      (folder ? std::string() : std::to_string(status.st_nlink)) + "|" +
                      (S_ISREG(status.st_mode) ? ContentOf(entry.path().string()) : std::string()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> before = manifest(At("src"));
  TKivFileOperation operation;
  operation.Operation = T::otMove;
  operation.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(At("src")));
  operation.Destination = At("volume");
  operation.Options = {O::soAllowUndo, O::soNoConfirmMkDir};
  bool written = false;
  int steps = 0;
  // The second step: the folder has been listed and its first file is on its way.
  operation.OnProgress = [&](uint64_t, uint64_t) {
    if (written || ++steps < 2) return;
    written = true;
    std::ofstream(At("src/late.txt")) << "written meanwhile";
  };
  TKivFileOperationResult result;
  operation.OnCompleted = [&](const TKivFileOperationResult& pResult) { result = pResult; };
  operation.Execute();
  ASSERT_TRUE(written);
  EXPECT_EQ(ContentOf(At("src/late.txt")), "written meanwhile");
  EXPECT_FALSE(result.Succeeded());
  ASSERT_FALSE(result.Failures.empty());
  EXPECT_EQ(result.Failures.front().first, At("src"));
  // What was there when the move began arrived whole, and left the source.
  EXPECT_EQ(manifest(At("volume/src")), before);
  EXPECT_EQ(manifest(At("src")), std::vector<std::string>{"late.txt|" + std::to_string(S_IFREG) + "|17|1|written meanwhile"});
}

TEST_F(FileOperationAcrossFileSystems, TheVolumesTrashTakesAnItemAndGivesItBack) {
  fTree.Write("volume/work/report.txt", "numbers");
  ASSERT_TRUE(Operate(T::otDelete, {At("volume/work/report.txt")}, {}).Succeeded());
  EXPECT_FALSE(OnDisk(At("volume/work/report.txt")));
  const std::string trash = At("volume/.Trash-" + std::to_string(getuid()));
  EXPECT_EQ(ContentOf(trash + "/files/report.txt"), "numbers");
  // The info file names it below the volume's top folder.
  EXPECT_NE(ContentOf(trash + "/info/report.txt.trashinfo").find("Path=work/report.txt\n"), std::string::npos);
  EXPECT_EQ(TUserTrash::Restore(trash + "/files/report.txt"), At("volume/work/report.txt"));
  EXPECT_EQ(ContentOf(At("volume/work/report.txt")), "numbers");
  EXPECT_FALSE(OnDisk(trash + "/info/report.txt.trashinfo"));
}

// A volume's trash is emptied with the home trash when the mount table lists the volume; the
// tests' own table lists none, so a test run never empties a real volume's trash.
TEST_F(FileOperationAcrossFileSystems, TheTrashFoldersAreThoseOfTheVolumesTheMountTableLists) {
  fTree.Write("volume/old.txt", "old");
  ASSERT_TRUE(Operate(T::otDelete, {At("volume/old.txt")}, {}).Succeeded());
  const std::string trash = At("volume/.Trash-" + std::to_string(getuid()));
  auto listed = [&] {
    const std::vector<std::string> folders = TUserTrash::Folders();
    return std::find(folders.begin(), folders.end(), trash) != folders.end();
  };
  EXPECT_FALSE(listed());
  const char* given = getenv("KIV_TRASH_MOUNTS");
  const std::string saved = given ? given : "";
  fTree.Write("mounts", "tmpfs " + test::MountTablePath(At("volume")) + " tmpfs rw 0 0\n");
  setenv("KIV_TRASH_MOUNTS", At("mounts").c_str(), 1);
  EXPECT_TRUE(listed());
  uint64_t removed = 0;
  EXPECT_TRUE(TUserTrash::Empty({trash}, &removed).empty());
  setenv("KIV_TRASH_MOUNTS", saved.c_str(), 1);
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(OnDisk(trash + "/files/old.txt"));
  EXPECT_FALSE(OnDisk(trash + "/info/old.txt.trashinfo"));
}

TEST_F(FileOperationAcrossFileSystems, AFailedMoveToTheTrashNeverDeletes) {
  fTree.Write("volume/keep.txt", "precious");
  // Where the volume's trash folder should be there is a file: no trash can be made there.
  fTree.Write("volume/.Trash-" + std::to_string(getuid()), "not a folder");
  TKivFileOperationResult result = Operate(T::otDelete, {At("volume/keep.txt")}, {});
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(ContentOf(At("volume/keep.txt")), "precious");
}
