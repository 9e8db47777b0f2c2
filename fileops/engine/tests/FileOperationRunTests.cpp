// Operations over real temporary trees: conflict rules, backups, kept levels, permissions, dates,
// access lists and attributes, moves to another file system and onto a full one.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

using F = TFileOperationFlag;
namespace fs = std::filesystem;

// Flags of 0 make utimensat follow links, and the nanoseconds are zero, so later comparisons in
// whole seconds are exact. The ASSERT leaves only this helper when it fails; the calling test runs
// on with the failure recorded.
void SetMTime(const std::string& pPath, time_t pSeconds) {
  struct timespec times[2] = {{pSeconds, 0}, {pSeconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, pPath.c_str(), times, 0), 0);
}

// Reads the time of the entry itself, even for a link. If the path is missing, the zeroed struct
// stays as it was and the result is 0, which matches none of the dates the tests set.
time_t MTime(const std::string& pPath) {
  struct stat st {};
  lstat(pPath.c_str(), &st);
  return st.st_mtim.tv_sec;
}

// Records the questions and gives the answer set for them.
class TAnsweringPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  explicit TAnsweringPresentation(TModalResult pAnswer) : fAnswer(pAnswer) {}
  TModalResult Execute(TDialogContent& pContent) override {
    // The parts are joined before they are stored, so a search in the question also finds a
    // sentence that is split over two parts.
    std::string text;
    for (const auto& part : pContent.Text) text += part.Text;
    Questions.push_back(TDialog::PlainText(text));
    return fAnswer;
  }
  std::vector<std::string> Questions;

private:
  TModalResult fAnswer;
};

// The presentation is shared by the whole process, so a test must not leave its own behind. The
// destructor clears it even when an ASSERT returns early. It sets null rather than the former
// presentation, so scopes do not nest.
struct TPresentationScope {
  explicit TPresentationScope(Ref<IDialogPresentation> pPresentation) { TDialog::SetPresentation(std::move(pPresentation)); }
  ~TPresentationScope() { TDialog::SetPresentation(nullptr); }
};

// A tmpfs of pSize mounted by the test (root only); unmounted when the object goes.
class TTmpfs {
public:
  explicit TTmpfs(const std::string& pSize) : fDir("kiv-tmpfs") {
    // Without root, or when mount fails, fMounted stays false and the object is an ordinary empty
    // folder. Tests must ask Mounted() first and skip, or they would run on the normal file system
    // and prove nothing.
    if (geteuid() != 0) return;
    fMounted = mount("tmpfs", fDir.Path().c_str(), "tmpfs", 0, ("size=" + pSize).c_str()) == 0;
  }
  // The destructor body runs before fDir is destroyed, so the file system is detached before its
  // mount point is removed. MNT_DETACH lets the unmount succeed while something still has a file
  // open there.
  ~TTmpfs() {
    if (fMounted) umount2(fDir.Path().c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }
  const std::string& Path() const { return fDir.Path(); }

private:
  test::TTempDir fDir;
  bool fMounted = false;
};

class TOptionsEnvironment : public ::testing::Environment {
public:
  // Runs once before the first test, so that the global options instance exists by the time an
  // operation is started.
  void SetUp() override { Make<TKIVVedoZaredGlobalOptions>()->AssignToGlobalInstance(); }
};
// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. googletest takes
// ownership of the environment, so nothing here deletes it; the variable exists only to give the
// call a place at namespace scope.
const auto* const gOptionsEnvironment = ::testing::AddGlobalTestEnvironment(new TOptionsEnvironment);

} // namespace

TEST(FileOperationRun, ConflictRules) {
  // An hour in the past leaves room for the largest offset below (100 seconds) without giving a
  // target a date in the future.
  const time_t base = time(nullptr) - 3600;
  struct TCase {
    C Collision;
    // Seconds the existing target is newer than the source.
    int TargetNewer;
    std::string ExpectedTarget;
    // Empty when the rule must leave the target as the only entry; otherwise the second file
    // expected beside it, with its content in the next field.
    std::string ExpectedExtraName;
    std::string ExpectedExtraContent;
    size_t Skipped;
  };
  // The three ReplaceOlderExisting rows pin down a tolerance: a target 1 second newer is still
  // replaced, one 3 seconds newer stays. Such a kept target is not expected among the skipped
  // objects, whereas KeepExisting must report one.
  const std::vector<TCase> cases = {
      {C::KeepExisting, 0, "old", "", "", 1},
      {C::ReplaceExisting, 100, "new", "", "", 0},
      {C::ReplaceOlderExisting, 1, "new", "", "", 0},
      {C::ReplaceOlderExisting, 3, "old", "", "", 0},
      {C::ReplaceOlderExisting, -50, "new", "", "", 0},
      {C::RenameExisting, 0, "new", "a.bak0.txt", "old", 0},
      {C::RenameNewIfExisting, 0, "old", "a (copy).txt", "new", 0},
  };
  for (const TCase& c : cases) {
    // A new folder for each row, so that a backup or renamed copy from one rule cannot count as a
    // conflict for the next.
    test::TTempDir dir;
    const std::string source = dir.Write("src/a.txt", "new");
    const std::string target = dir.Write("dst/a.txt", "old");
    // The dates go on after both files are written, since writing would reset them.
    SetMTime(source, base);
    SetMTime(target, base + c.TargetNewer);
    TResult r = RunOperation({FileObject(source)}, Options(T::CopyOperation, dir.File("dst"), c.Collision));
    // Labels a failure with the number of the rule and the offset, which tells the three
    // ReplaceOlderExisting rows apart.
    const std::string name = std::to_string(static_cast<int>(c.Collision)) + "/" + std::to_string(c.TargetNewer);
    ASSERT_TRUE(r.Finished) << name;
    EXPECT_TRUE(r.Errors.empty()) << name << ": " << Errors(r);
    EXPECT_EQ(ReadText(target), c.ExpectedTarget) << name;
    EXPECT_EQ(r.Skipped.size(), c.Skipped) << name;
    EXPECT_EQ(ReadText(source), "new") << name;
    if (!c.ExpectedExtraName.empty()) {
      EXPECT_EQ(ReadText(dir.File("dst/" + c.ExpectedExtraName)), c.ExpectedExtraContent) << name;
    }
    // Nothing else appeared.
    size_t entries = std::distance(fs::directory_iterator(dir.File("dst")), fs::directory_iterator());
    // Counting the entries also catches temporary files left behind and a backup made under the
    // wrong rule, which the content checks above would miss.
    EXPECT_EQ(entries, c.ExpectedExtraName.empty() ? 1u : 2u) << name;
  }
}

// Each version must move up by one: v3 to bak0, v2 to bak1, v1 to bak2. The shift has to start at
// the highest number; starting at bak0 would overwrite v1 with v2 before v1 had moved.
TEST(FileOperationRun, BackupsRotateUpwards) {
  test::TTempDir dir;
  const std::string source = dir.Write("src/a.txt", "v4");
  dir.Write("dst/a.txt", "v3");
  dir.Write("dst/a.bak0.txt", "v2");
  dir.Write("dst/a.bak1.txt", "v1");
  TResult r = RunOperation({FileObject(source)}, Options(T::MoveOperation, dir.File("dst"), C::RenameExisting));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(ReadText(dir.File("dst/a.txt")), "v4");
  EXPECT_EQ(ReadText(dir.File("dst/a.bak0.txt")), "v3");
  EXPECT_EQ(ReadText(dir.File("dst/a.bak1.txt")), "v2");
  EXPECT_EQ(ReadText(dir.File("dst/a.bak2.txt")), "v1");
  EXPECT_FALSE(Exists(source));
}

TEST(FileOperationRun, FolderCopyKeepsLevelsPermissionsDatesAclsAndAttributes) {
  test::TTempDir dir;
  const std::string file = dir.Write("src/sel/sub/deep/f.txt", "content");
  dir.Write("src/sel/g.txt", "g");
  // Holds no file that would cause its creation at the target, so it arrives only if folders are
  // handled as entries of their own.
  ASSERT_EQ(mkdir(dir.File("src/sel/empty").c_str(), 0755), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(chmod(dir.File("src/sel/sub").c_str(), 0750), 0);
  // A date years back cannot be mistaken for the time of the copy. It is set after the content is
  // written; the later changes to attributes and access lists leave the modification time alone.
  SetMTime(file, 1500000000);
  // Both calls double as probes: where the file system or the tools lack support, the matching
  // check below is left out instead of failing. The access entry grants only read, which the group
  // has already, so the mode stays at 0640 for the later comparison.
  const bool xattrs = lsetxattr(file.c_str(), "user.kiv", "v1", 2, 0) == 0;
  const bool acls = std::system(("setfacl -m u:nobody:r " + file + " 2>/dev/null").c_str()) == 0;
  TResult r = RunOperation({FolderObject(dir.File("src/sel"))},
                  Options(T::CopyOperation, dir.File("dst"), C::KeepExisting, {F::PreserveTimestamps}));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  const std::string copy = dir.File("dst/sel/sub/deep/f.txt");
  EXPECT_EQ(ReadText(copy), "content");
  EXPECT_EQ(ReadText(dir.File("dst/sel/g.txt")), "g");
  EXPECT_TRUE(fs::is_directory(dir.File("dst/sel/empty")));
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits along with setuid, setgid and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(dir.File("dst/sel/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(MTime(copy), 1500000000);
  if (xattrs) {
    char value[8] = {};
    // The call returns the length of the value. It was stored as 2 bytes without a terminating
    // null, hence the explicit length when the string is built.
    EXPECT_EQ(lgetxattr(copy.c_str(), "user.kiv", value, sizeof(value)), 2);
    EXPECT_EQ(std::string(value, 2), "v1");
  } else {
    GTEST_LOG_(INFO) << "The temporary folder keeps no user attributes; not checked.";
  }
  if (acls) {
    // The status of a pipeline is that of its last command, so 0 means grep found the entry. A
    // getfacl that fails prints nothing and fails the check too.
    EXPECT_EQ(std::system(("getfacl -p " + copy + " 2>/dev/null | grep -q '^user:nobody:r--'").c_str()), 0);
  } else {
    GTEST_LOG_(INFO) << "setfacl did not work here; access lists not checked.";
  }
  // The folders sel, sub and deep are not counted, because they hold something and are represented
  // by their content.
  EXPECT_EQ(r.Affected.size(), 3u); // two files and the empty folder
}

// Source and target path are the same here, so the folder conflicts with itself. The new name must
// go to the top folder alone: the files inside keep their names under "sel (copy)", and the
// original is left as it was.
TEST(FileOperationRun, FolderCopiedIntoItsOwnParentBecomesAFreeSibling) {
  test::TTempDir dir;
  dir.Write("d/sel/f.txt", "f");
  dir.Write("d/sel/sub/g.txt", "g");
  Ref<IHierarchicalObject> folder = FolderObject(dir.File("d/sel"));
  TResult r = RunOperation({folder}, Options(T::CopyOperation, dir.File("d"), C::RenameNewIfExisting));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(ReadText(dir.File("d/sel (copy)/f.txt")), "f");
  EXPECT_EQ(ReadText(dir.File("d/sel (copy)/sub/g.txt")), "g");
  EXPECT_EQ(ReadText(dir.File("d/sel/f.txt")), "f");
}

// Options gets no collision rule here; the checks show that the existing c.txt then wins. That one
// skipped file must keep src/sel/kept alive, while sub, emptied by the move, has to go.
TEST(FileOperationRun, MoveOfAFolderRemovesWhatItEmptiedOnly) {
  test::TTempDir dir;
  dir.Write("src/sel/a.txt", "a");
  dir.Write("src/sel/sub/b.txt", "b");
  dir.Write("src/sel/kept/c.txt", "new c");
  dir.Write("dst/sel/kept/c.txt", "old c");
  TResult r = RunOperation({FolderObject(dir.File("src/sel"))}, Options(T::MoveOperation, dir.File("dst")));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(ReadText(dir.File("dst/sel/a.txt")), "a");
  EXPECT_EQ(ReadText(dir.File("dst/sel/sub/b.txt")), "b");
  EXPECT_EQ(ReadText(dir.File("dst/sel/kept/c.txt")), "old c");
  // The file that stayed keeps its folders; the emptied ones are gone.
  EXPECT_EQ(ReadText(dir.File("src/sel/kept/c.txt")), "new c");
  EXPECT_FALSE(Exists(dir.File("src/sel/sub")));
  EXPECT_FALSE(Exists(dir.File("src/sel/a.txt")));
  EXPECT_EQ(r.Skipped.size(), 1u);
}

TEST(FileOperationRun, MoveIntoItsOwnSubfolderIsAsked) {
  for (TModalResult answer : {mrYes, mrCancel}) {
    test::TTempDir dir;
    dir.Write("sel/f.txt", "f");
    ASSERT_EQ(mkdir(dir.File("sel/sub").c_str(), 0755), 0);
    auto presentation = Make<TAnsweringPresentation>(answer);
    // Must be in place before the run starts and stay until it ends, because the question comes up
    // inside RunOperation.
    TPresentationScope scope{Ref<IDialogPresentation>(presentation)};
    TResult r = RunOperation({FolderObject(dir.File("sel"))}, Options(T::MoveOperation, dir.File("sel/sub")));
    // Exactly one question: none would mean the folder was moved into itself unasked, and more
    // would mean the answer was not remembered for the run.
    ASSERT_EQ(presentation->Questions.size(), 1u);
    EXPECT_NE(presentation->Questions[0].find("The destination directory is a sub directory of the source directory."),
              std::string::npos)
        << presentation->Questions[0];
    // Yes skips the folder: nothing ran, and the end is still reported (a caller waits for it);
    // Cancel reports a cancelled run.
    EXPECT_TRUE(r.Finished);
    EXPECT_TRUE(r.Affected.empty());
    EXPECT_EQ(r.Cancelled, answer == mrCancel);
    EXPECT_EQ(ReadText(dir.File("sel/f.txt")), "f");
    // Had the move begun, the folder would show up inside its own subfolder.
    EXPECT_FALSE(Exists(dir.File("sel/sub/sel")));
  }
}

// The sources overlap in two ways: a file along with the folder that holds it, and the same folder
// as two separate objects. RenameNewIfExisting is chosen because a second pass would then leave a
// visible "f (copy).txt", where KeepExisting would hide it.
TEST(FileOperationRun, NestedAndRepeatedSourcesAreHandledOnce) {
  test::TTempDir dir;
  const std::string file = dir.Write("src/sel/f.txt", "f");
  Ref<IHierarchicalObject> folder = FolderObject(dir.File("src/sel"));
  TResult r = RunOperation({FileObject(file), folder, FolderObject(dir.File("src/sel"))},
                  Options(T::CopyOperation, dir.File("dst"), C::RenameNewIfExisting));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(r.Affected.size(), 1u);
  EXPECT_EQ(ReadText(dir.File("dst/sel/f.txt")), "f");
  EXPECT_FALSE(Exists(dir.File("dst/sel/f (copy).txt")));
  // A file handled on its own would land directly in dst; it must arrive only as part of its
  // folder.
  EXPECT_FALSE(Exists(dir.File("dst/f.txt")));
}

TEST(FileOperationRun, PastedTextIsCopiedEvenWhenMarkedCut) {
  test::TTempDir dir;
  const std::string file = dir.Write("src/f.txt", "f");
  ASSERT_EQ(mkdir(dir.File("dst").c_str(), 0755), 0);
  // Shared with the callback by value, so that the flag still exists if the wait below times out
  // and the test returns before the callback is called.
  auto done = std::make_shared<std::atomic<bool>>(false);
  Ref<TFileOperationWorkItem> driver = TFileOperation::Paste(
      FolderObject(dir.File("dst")), {"file://" + file}, true, false,
      [done](const TFileOperationOptions& pOptions, const THierarchicalObjects&, const THierarchicalObjects&,
             const THierarchicalObjects&, bool) {
        EXPECT_EQ(pOptions.OperationType, T::CopyOperation);
        done->store(true);
      });
  ASSERT_TRUE(driver);
  // Pumps the main thread's queue while waiting; a plain blocking wait would keep work queued for
  // this thread from running. The limit turns a lost callback into a failure instead of a hang.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return done->load(); }, std::chrono::minutes(1)));
  // The callback can arrive before the work item itself has ended, so the test waits for the item
  // too before the temporary folder goes.
  driver->WaitFor(std::chrono::minutes(1));
  EXPECT_EQ(ReadText(dir.File("dst/f.txt")), "f");
  EXPECT_EQ(ReadText(file), "f");
}

TEST(FileOperationRun, AHeldItemTouchesNothingAndEndsOnCancel) {
  test::TTempDir dir;
  const std::string file = dir.Write("src/f.txt", "f");
  TOperationWorkItemSettings settings;
  settings.FileOperationOptions = Options(T::CopyOperation, dir.File("dst"));
  // The item is run directly instead of through RunOperation, so the test works out the level of
  // the source itself.
  settings.FileOperationOptions.PreserveDirLevel = TFileOperation::PathLevel(file);
  settings.SetSource(FileObject(file));
  auto progress = Make<TDummyProgressControl>();
  settings.Logging.Progress = Ref<IKivProgressControl>(progress);
  // Set from the start and never cleared, which leaves cancelling as the only way out of the wait.
  settings.Logging.Paused = std::make_shared<std::atomic<bool>>(true);
  auto item = Make<TInvokeOperationWorkItem>(settings);
  // DoWork blocks while the item is held, so it needs a thread of its own. The expected result is
  // the same whether Cancel comes before or after the loop is entered.
  std::thread worker([&] { item->DoWork(); });
  // Held: the item waits in its loop until the operation is released or cancelled.
  progress->Cancel();
  // Returns only if the cancel is noticed. The join also has to come before item goes out of
  // scope, since the thread uses it by reference.
  worker.join();
  EXPECT_FALSE(Exists(dir.File("dst/f.txt")));
  EXPECT_EQ(ReadText(file), "f");
}

// A rename cannot cross file systems, so the engine has to copy and then delete. Mode 0604 is one
// that a newly created file would hardly get by default, and the date must survive although no
// PreserveTimestamps flag is passed.
TEST(FileOperationRun, MoveAcrossFileSystems) {
  TTmpfs tmpfs("16m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "Mounting a tmpfs needs root; the move across file systems is not tested.";
  test::TTempDir dir;
  dir.Write("src/sel/a.txt", "a");
  const std::string b = dir.Write("src/sel/sub/b.txt", std::string(100000, 'b'));
  ASSERT_EQ(chmod(b.c_str(), 0604), 0);
  SetMTime(b, 1400000000);
  TResult r = RunOperation({FolderObject(dir.File("src/sel"))}, Options(T::MoveOperation, tmpfs.Path()));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(ReadText(tmpfs.Path() + "/sel/a.txt"), "a");
  const std::string moved = tmpfs.Path() + "/sel/sub/b.txt";
  EXPECT_EQ(ReadText(moved), std::string(100000, 'b'));
  struct stat st {};
  ASSERT_EQ(stat(moved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(MTime(moved), 1400000000);
  // The sources and their emptied folders must all be gone once the copies are in place.
  EXPECT_FALSE(Exists(dir.File("src/sel")));
}

TEST(FileOperationRun, NoSourceIsLostWhenTheTargetFileSystemIsFull) {
  TTmpfs tmpfs("256k");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "Mounting a tmpfs needs root; the full file system is not tested.";
  // Both types share one tmpfs of 256 KiB. big.bin has 1 << 20 = 1048576 bytes, four times what
  // fits, so its copy has to fail partway.
  for (T type : {T::MoveOperation, T::CopyOperation}) {
    test::TTempDir dir;
    const std::string big = dir.Write("src/sel/big.bin", std::string(1 << 20, 'x'));
    const std::string small = dir.Write("src/sel/small.txt", "small");
    TResult r = RunOperation({FolderObject(dir.File("src/sel"))}, Options(type, tmpfs.Path(), C::ReplaceExisting));
    ASSERT_TRUE(r.Finished);
    // One failed file must neither stop the run nor spread: small.txt still arrives, which also
    // needs the space taken by the failed copy to be free again.
    ASSERT_EQ(r.Errors.size(), 1u) << Errors(r);
    EXPECT_EQ(r.Errors[0]->GetFullPath(), big);
    EXPECT_EQ(ReadText(big), std::string(1 << 20, 'x'));
    // No partial file is left where the copy failed.
    EXPECT_FALSE(Exists(tmpfs.Path() + "/sel/big.bin"));
    EXPECT_EQ(ReadText(tmpfs.Path() + "/sel/small.txt"), "small");
    // The small file leaves its place only for a move; a copy keeps it.
    EXPECT_EQ(Exists(small), type == T::CopyOperation);
    std::error_code ignored;
    // Frees the tmpfs for the second type. The overload with an error code does not throw, so a
    // failed cleanup cannot end the test.
    fs::remove_all(tmpfs.Path() + "/sel", ignored);
  }
}

TEST(FileOperationRun, ChangedSourcesAreRefused) {
  test::TTempDir dir;
  const std::string file = dir.Write("src/f.txt", "f");
  // Must be made before the file is rewritten. The object then stands for a file of one byte
  // ("f"), while the run finds five ("grown") and has to refuse it rather than copy content nobody
  // selected.
  Ref<IHierarchicalObject> object = FileObject(file);
  // Grown since it was seen.
  dir.Write("src/f.txt", "grown");
  TResult r = RunOperation({object}, Options(T::CopyOperation, dir.File("dst")));
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.Errors.size(), 1u);
  EXPECT_FALSE(Exists(dir.File("dst/f.txt")));
}

// Only f.txt is selected, yet its folders are cleaned up afterwards: E is empty, so it goes first,
// which lets B go. A must stay because L holds a link. Treating s/empty, the link's target, as the
// content of L would wrongly clear L and then A.
TEST(FileOperationRun, EmptiedParentFoldersGoBottomUpWithTheOption) {
  test::TTempDir dir;
  const std::string file = dir.Write("s/A/B/f.txt", "f");
  ASSERT_EQ(mkdir(dir.File("s/A/B/E").c_str(), 0755), 0);
  // A folder that holds a link is not empty, even when the link points to an empty folder.
  ASSERT_EQ(mkdir(dir.File("s/A/L").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("s/empty").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.File("s/empty").c_str(), dir.File("s/A/L/link").c_str()), 0);
  TResult r = RunOperation({FileObject(file)}, Options(T::MoveOperation, dir.File("t"), C::KeepExisting,
                                                       {F::DeleteEmptyFolders}));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(ReadText(dir.File("t/f.txt")), "f");
  // The file's folder and the empty one inside it went; the parent holds the link and stays.
  EXPECT_FALSE(Exists(dir.File("s/A/B")));
  // Exists is asked about the link itself, the entry that keeps both L and A in place.
  EXPECT_TRUE(Exists(dir.File("s/A/L/link")));
  EXPECT_TRUE(Exists(dir.File("s/A")));
}

TEST(FileOperationRun, AMoveTheUserDoesNotConfirmMovesNothing) {
  test::TTempDir dir;
  const std::string file = dir.Write("s/f.txt", "f");
  size_t asked = 0;
  TFileOperationConfirmations confirmations;
  // Answers no for every request and counts the objects it was asked about, so the test can tell a
  // refused move from one that was never put to the user.
  confirmations.WarnForSystemFolders = [&asked](const THierarchicalObjects& pObjects, TFileOperationType) {
    asked += pObjects.size();
    return false;
  };
  TFileOperationConfirmations::Set(confirmations);
  TResult r = RunOperation({FileObject(file)}, Options(T::MoveOperation, dir.File("t")));
  // The confirmations are global and the lambda refers to the local counter, so they are reset
  // straight after the run, before a check or a later test can reach them.
  TFileOperationConfirmations::Set({});
  EXPECT_EQ(asked, 1u);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(ReadText(file), "f");
  EXPECT_FALSE(Exists(dir.File("t/f.txt")));
}

// A folder moved within one file system goes in one rename when nothing at the destination is in
// its way, else item by item; either way every entry arrives as it was (content, links, link
// counts) and every file is named in the results.
TEST(FileOperationRun, AMoveWithinOneFileSystemKeepsEveryEntry) {
  struct TCase {
    const char* Name;
    bool TargetExists;
  } cases[] = {{"nothing at the target", false}, {"the target folder exists", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    dir.Write("src/sel/a.txt", "a");
    dir.Write("src/sel/sub/b.bin", std::string(200000, 'b'));
    const std::string twin = dir.Write("src/sel/sub/twin.txt", "twin");
    // Two names for one file, both inside the folder. Copying them separately would yield two
    // files with a link count of one each.
    ASSERT_EQ(link(twin.c_str(), dir.File("src/sel/twin2.txt").c_str()), 0);
    // A name outside the folder keeps the link count at two after the move as well.
    const std::string outer = dir.Write("src/sel/outer.txt", "outer");
    ASSERT_EQ(link(outer.c_str(), dir.File("src/outer-name.txt").c_str()), 0);
    // The relative link works only if its text is kept and sub moves along; the dangling one shows
    // that links are moved without being resolved.
    ASSERT_EQ(symlink("sub/b.bin", dir.File("src/sel/rel-link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/x", dir.File("src/sel/dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("src/sel/empty").c_str(), 0750), 0);
    // An existing dst/sel rules out the single rename and forces the move item by item.
    if (c.TargetExists) dir.Write("dst/sel/old.txt", "old");
    else ASSERT_EQ(mkdir(dir.File("dst").c_str(), 0755), 0);
    // Taken before the move, because afterwards the source is gone and there is nothing left to
    // compare with.
    const auto before = Manifest(dir.File("src/sel"));
    struct stat top {};
    ASSERT_EQ(lstat(dir.File("src/sel").c_str(), &top), 0);

    TResult r = RunOperation({FolderObject(dir.File("src/sel"))}, Options(T::MoveOperation, dir.File("dst")));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Errors.empty()) << Errors(r);
    EXPECT_FALSE(Exists(dir.File("src/sel")));
    auto after = Manifest(dir.File("dst/sel"));
    if (c.TargetExists) {
      EXPECT_EQ(ReadText(dir.File("dst/sel/old.txt")), "old");
      // This file was at the target beforehand and has no counterpart in the source's manifest.
      after.erase("old.txt");
    }
    EXPECT_EQ(after, before);
    // The files, the links and the empty folder, each named once.
    EXPECT_EQ(r.Affected.size(), 8u);
    struct stat moved {};
    ASSERT_EQ(lstat(dir.File("dst/sel").c_str(), &moved), 0);
    // An equal inode proves that the folder itself was renamed. With a folder already at the
    // target, that one stays and keeps its own inode, so the two must differ.
    EXPECT_EQ(moved.st_ino == top.st_ino, !c.TargetExists);
    EXPECT_EQ(ReadText(dir.File("src/outer-name.txt")), "outer");
  }
}
