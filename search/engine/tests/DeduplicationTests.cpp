// Deduplication over real trees found by a real duplicate search: which member stays, which
// become links, what is skipped, the log's lines, and that no path ever loses its bytes: not when
// the run is killed at any moment, not on a file system without free inodes, not with an
// immutable member, not across two file systems.
#include "testsupport/Kiv.Test.Search.h"

#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.HashUtils.h"
#include "search/engine/Search.Deduplication.h"
#include "search/engine/Search.Results.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

using namespace kiv;
using namespace kiv::search_test;

namespace {

void DeduplicationWriteBytes(const std::string& pPath, const std::string& pBytes) {
  // Tests that wipe the tree first rely on this to bring the folders back. The stream closes when
  // the function returns, so the bytes are readable by the next call.
  fs::create_directories(fs::path(pPath).parent_path());
  // A new file: a name linked to another keeps the other's bytes.
  fs::remove(pPath);
  std::ofstream out(pPath, std::ios::binary);
  out << pBytes;
}

// Size and seed alone fix the bytes, so two calls with the same arguments make duplicates and
// another seed of the same size makes a file that differs only in content. With seed 'a' the bytes
// run from 'a' to 's' and then start over, since the period is 19.
std::string Pattern(size_t pSize, char pSeed) {
  std::string bytes(pSize, '\0');
  for (size_t i = 0; i < pSize; ++i) bytes[i] = static_cast<char>(pSeed + i % 19);
  return bytes;
}

// Asks lstat, because stat would follow the link and report its target. A path that does not exist
// gives false.
bool IsSymlink(const std::string& pPath) {
  struct stat status {};
  return lstat(pPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Maps each path to the digest of what is read through it, so comparing two maps shows whether any
// path lost or changed its bytes, however it is linked. fs::exists follows links: a dangling
// symbolic link counts as "missing", just like an absent file.
std::map<std::string, std::string> Digests(const std::vector<std::string>& pPaths) {
  std::map<std::string, std::string> digests;
  for (const std::string& path : pPaths) digests[path] = fs::exists(path) ? TSHA256::Calculate(path, false) : "missing";
  return digests;
}

// Reads the log back without its line ends, whether they are LF or CRLF. A file that cannot be
// opened gives an empty vector, which is why callers check the size before they index.
std::vector<std::string> Lines(const std::string& pPath) {
  std::ifstream in(pPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Each test writes files below fRoot, lets Find turn real search results into groups, often
// changes files behind the search's back, and then hands the groups to Run. The gap between Find
// and Run is where stale results are provoked.
class Deduplication : public ::testing::Test {
protected:
  Deduplication() : fDir("kiv-dedup"), fRoot(fDir.Path()) {
    UseContentDuplicateSearch(Options());
    fSetup.SetPaths({fRoot});
  }
  // The list hangs off a singleton container, not off the fixture, so it outlives a single search.
  static Ref<THierarchicalObjectList> ResultList() {
    return TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::DuplicatesSearch());
  }
  TFileSearchOptions& Options() { return fSetup.Options(); }
  std::string P(const std::string& pRelative) const { return fRoot + "/" + pRelative; }

  // The groups the search finds; every member is to be replaced unless pKeep names it (by path).
  std::vector<TDeduplicationGroup> Find(const std::set<std::string>& pKeep = {}) {
    // The list is shared between searches, so it is emptied first to leave only the groups of this
    // one.
    ResultList()->Clear();
    fSetup.Run();
    std::vector<TDeduplicationGroup> groups;
    for (const Ref<IHierarchicalObject>& group : ResultList()->ToArray()) {
      TDeduplicationGroup entry{group, {}};
      // Names in pKeep must equal the full path exactly, hence the P() around them in the tests.
      // What is left out of FilesToReplace is still a child of the group, and so can serve as the
      // file to keep.
      if (auto parent = Query<IHierarchicalParent>(group))
        for (const Ref<IHierarchicalObject>& child : parent->GetChildren())
          if (!pKeep.count(child->GetFullPath())) entry.FilesToReplace.push_back(child);
      groups.push_back(entry);
    }
    return groups;
  }
  // Opens the log, runs the deduplication to its end and remembers the log's name in fLogName, so
  // that a test using the default name can read it afterwards.
  TDeduplicationResult Run(std::vector<TDeduplicationGroup> pGroups, const TDeduplicationSettings& pSettings = {},
                           std::string pLog = {}) {
    if (pLog.empty()) pLog = fLogs.Path() + "/log.txt";
    Ref<IFileOperationLogFile> log = TDeduplication::OpenLog(pLog);
    fLogName = pLog;
    return Make<TDeduplication>(std::move(pGroups), pSettings, log, pLog)->Run();
  }
  // As a set, so that tests compare which files met a fate and not in which order.
  static std::set<std::string> Paths(const THierarchicalObjects& pObjects) {
    std::set<std::string> paths;
    for (const Ref<IHierarchicalObject>& object : pObjects) paths.insert(object->GetFullPath());
    return paths;
  }

  // Must stay declared before fRoot: members are initialised in declaration order, and fRoot is
  // taken from fDir.Path().
  test::TTempDir fDir;
  std::string fRoot;
  // Logs and a second file system lie beside the searched tree.
  test::TTempDir fLogs{"kiv-dedup-logs"};
  TSearchSetup fSetup;
  std::string fLogName;
};

} // namespace

TEST_F(Deduplication, CheckedMembersBecomeHardLinksToTheKeptOne) {
  struct TCase {
    const char* Name;
    std::set<std::string> Keep;
    // The file expected to stay. An unchecked member wins over a newer checked one, as in the
    // second case, where a/old.txt stays although it is the oldest; age decides only among equals.
    std::string Target;
    size_t Replaced;
  };
  const std::string content = Pattern(40000, 'a');
  for (const TCase& c : {TCase{"all three checked: the newest stays", {}, "b/new.txt", 2},
                         TCase{"one unchecked: it stays", {"a/old.txt"}, "a/old.txt", 2},
                         TCase{"two unchecked: the newer of them stays", {"a/old.txt", "c/mid.txt"}, "c/mid.txt", 1}}) {
    SCOPED_TRACE(c.Name);
    // The case before left the names linked to each other, so each case starts from separate
    // files.
    fs::remove_all(fRoot);
    DeduplicationWriteBytes(P("a/old.txt"), content);
    DeduplicationWriteBytes(P("b/new.txt"), content);
    DeduplicationWriteBytes(P("c/mid.txt"), content);
    SetChange(P("a/old.txt"), 1000000000);
    SetChange(P("b/new.txt"), 1300000000);
    SetChange(P("c/mid.txt"), 1200000000);
    std::set<std::string> keep;
    for (const std::string& k : c.Keep) keep.insert(P(k));
    TDeduplicationResult result = Run(Find(keep));
    EXPECT_EQ(result.Processed.size(), c.Replaced);
    EXPECT_TRUE(result.Failed.empty());
    // Every replaced file had its own bytes, so each frees its full size: 80000 for two files of
    // 40000, 40000 for one.
    EXPECT_EQ(result.ProcessedSize, static_cast<int64_t>(c.Replaced * content.size()));
    const ino_t target = Inode(P(c.Target));
    size_t linked = 0;
    for (const char* name : {"a/old.txt", "b/new.txt", "c/mid.txt"}) {
      EXPECT_EQ(TSHA256::Calculate(P(name), false), TSHA256::Calculate(P(c.Target), false));
      if (Inode(P(name)) == target) ++linked;
    }
    // The target counts itself, hence the one more. In the third case only b/new.txt joins
    // c/mid.txt, which makes 2; the unchecked a/old.txt has equal bytes but must keep its own
    // inode.
    EXPECT_EQ(linked, c.Replaced + 1);
    // Nothing is left beside the files.
    EXPECT_FALSE(fs::exists(P("a/old.txt.temp")) || fs::exists(P("b/new.txt.temp")) || fs::exists(P("c/mid.txt.temp")));
  }
}

TEST_F(Deduplication, LinkedOwnedOtherwiseOrChangedMembersAreSkippedOrFailNeverLost) {
  const std::string content = Pattern(30000, 'k');
  DeduplicationWriteBytes(P("keep/kept.bin"), content);
  SetChange(P("keep/kept.bin"), 1300000000);
  DeduplicationWriteBytes(P("x/already.bin"), content);
  DeduplicationWriteBytes(P("x/private.bin"), content);
  DeduplicationWriteBytes(P("x/changed.bin"), content);
  DeduplicationWriteBytes(P("x/plain.bin"), content);
  // The modes are set explicitly so that private.bin differs from the kept file by its
  // permissions, whatever the umask is.
  ASSERT_EQ(chmod(P("x/private.bin").c_str(), 0600), 0);
  ASSERT_EQ(chmod(P("keep/kept.bin").c_str(), 0644), 0);
  ASSERT_EQ(chmod(P("x/plain.bin").c_str(), 0644), 0);
  ASSERT_EQ(chmod(P("x/changed.bin").c_str(), 0644), 0);
  // The groups are taken now and used only after the files below have changed, so the run works on
  // results that are out of date.
  std::vector<TDeduplicationGroup> groups = Find({P("keep/kept.bin")});
  ASSERT_EQ(groups.size(), 1u);
  // After the search: one member becomes a link to the kept file, another changes its bytes.
  ASSERT_EQ(chmod(P("x/already.bin").c_str(), 0644), 0);
  fs::remove(P("x/already.bin"));
  ASSERT_EQ(link(P("keep/kept.bin").c_str(), P("x/already.bin").c_str()), 0);
  std::string other = content;
  // One byte changes and the size stays 30000, so a comparison of sizes would not notice that the
  // file is no longer a duplicate.
  other[100] = '#';
  DeduplicationWriteBytes(P("x/changed.bin"), other);
  const std::string changedDigest = TSHA256::Calculate(P("x/changed.bin"), false);

  TDeduplicationResult result = Run(groups);
  EXPECT_EQ(Paths(result.Processed), std::set<std::string>{P("x/plain.bin")});
  EXPECT_EQ(Paths(result.Skipped), (std::set<std::string>{P("x/already.bin"), P("x/private.bin")}));
  EXPECT_EQ(Paths(result.Failed), std::set<std::string>{P("x/changed.bin")});
  // The file must hold its new bytes: linking it to the kept file would have silently undone the
  // change made after the search.
  EXPECT_EQ(TSHA256::Calculate(P("x/changed.bin"), false), changedDigest);
  EXPECT_NE(Inode(P("x/private.bin")), Inode(P("keep/kept.bin")));
  EXPECT_EQ(Inode(P("x/plain.bin")), Inode(P("keep/kept.bin")));

  // Allowed by the dialog, the member of other permissions joins as well.
  TDeduplicationSettings allow;
  allow.AllowDifferentOwnership = true;
  // Every name of the kept file is a member then, and the kept file the one to stay.
  Options().SetDuplicatesIgnoreHardLinks(false);
  // By now kept.bin, already.bin and plain.bin are three names of one inode, and private.bin is
  // the only equal file still apart from them.
  result = Run(Find({P("keep/kept.bin")}), allow);
  EXPECT_EQ(Inode(P("x/private.bin")), Inode(P("keep/kept.bin")));
}

TEST_F(Deduplication, TheLogHasItsLinesInTextAndCsv) {
  const std::string content = Pattern(20000, 'l');
  DeduplicationWriteBytes(P("a/one.txt"), content);
  DeduplicationWriteBytes(P("b/two.txt"), content);
  SetChange(P("a/one.txt"), 1300000000);
  SetChange(P("b/two.txt"), 1000000000);
  for (const std::string extension : {".txt", ".csv"}) {
    SCOPED_TRACE(extension);
    const std::string log = fLogs.Path() + "/DeduplicationLog" + extension;
    // The line count below is exact, so no earlier log of this name may remain.
    fs::remove(log);
    // After the first pass b/two.txt is a link to a/one.txt. Writing it anew gives it an inode of
    // its own, and the older time makes a/one.txt the one to stay again.
    DeduplicationWriteBytes(P("b/two.txt"), content);
    SetChange(P("b/two.txt"), 1000000000);
    TDeduplicationResult result = Run(Find(), {}, log);
    ASSERT_EQ(result.Processed.size(), 1u);
    std::vector<std::string> lines = Lines(log);
    // One line for the start, one for the single replacement, one for the end.
    ASSERT_EQ(lines.size(), 3u);
    // The CSV separator is read from the end of the first line instead of being fixed here; the
    // text log uses a blank.
    const std::string separator = extension == ".csv" ? std::string(1, lines[0].back()) : " ";
    EXPECT_NE(lines[0].find("Start replacing duplicates by links." + separator), std::string::npos);
    EXPECT_NE(lines[1].find("Replace by hard link" + separator + P("b/two.txt") + separator + P("a/one.txt") + separator + "Success."),
              std::string::npos);
    EXPECT_NE(lines[2].find("Operation finished." + separator), std::string::npos);
    // Each line closes with two separators, also where it has nothing to put in the last columns.
    for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 2), separator + separator);
  }
  // A cancelled run ends with its own line; a failed file adds one of its own.
  DeduplicationWriteBytes(P("b/two.txt"), content);
  SetChange(P("b/two.txt"), 1000000000);
  std::vector<TDeduplicationGroup> groups = Find();
  // Same size, other bytes, and written after the search: the group still lists the file, but
  // replacing it has to fail.
  DeduplicationWriteBytes(P("b/two.txt"), Pattern(20000, 'z'));
  TDeduplicationResult failed = Run(groups);
  ASSERT_EQ(failed.Failed.size(), 1u);
  std::vector<std::string> lines = Lines(fLogName);
  ASSERT_GE(lines.size(), 2u);
  // Counted from the end, because the closing line of the run comes last and the failure stands
  // just before it.
  EXPECT_NE(lines[lines.size() - 2].find("Failed to create link: "), std::string::npos);
  EXPECT_NE(lines[lines.size() - 2].find(P("b/two.txt")), std::string::npos) << lines[lines.size() - 2];
  std::string name = fLogs.Path() + "/cancelled.txt";
  Ref<TDeduplication> cancelled = Make<TDeduplication>(Find(), TDeduplicationSettings{}, TDeduplication::OpenLog(name), name);
  // Cancelled before it starts, so the outcome does not depend on timing. The two files differ by
  // now, so Find has no group to offer; the run must report the cancellation even with nothing to
  // do.
  cancelled->Cancel();
  EXPECT_TRUE(cancelled->Run().Cancelled);
  EXPECT_NE(Lines(name).back().find("Operation aborted by user."), std::string::npos);
}

TEST_F(Deduplication, ARunKilledAtAnyMomentLeavesEveryPathWithItsBytes) {
  // A fixed seed keeps the random draws repeatable, though the delays still scale with the time
  // measured below.
  std::mt19937 random(20261220);
  std::vector<std::string> paths;
  for (int group = 0; group < 30; ++group)
    for (int copy = 0; copy < 3; ++copy) paths.push_back(P("g" + std::to_string(group) + "/copy" + std::to_string(copy)));
  auto write = [&] {
    fs::remove_all(fRoot);
    // Three consecutive paths form a group, and the size grows by 1000 per group. The seeds repeat
    // after 20 groups, so groups 0 and 20 both start with 'a', but 200000 against 220000 bytes
    // keeps them apart.
    for (size_t i = 0; i < paths.size(); ++i) DeduplicationWriteBytes(paths[i], Pattern(200000 + (i / 3) * 1000, static_cast<char>('a' + i / 3 % 20)));
  };
  write();
  const std::map<std::string, std::string> before = Digests(paths);
  // How long a whole run takes here, to spread the kills over it.
  std::vector<TDeduplicationGroup> groups = Find();
  // Only the replacing is timed, not the search, since the child below does nothing but replace.
  const auto start = std::chrono::steady_clock::now();
  Run(groups);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Digests(paths), before);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Clears the links and anything else the killed run before it left behind, so each round
    // starts from 90 separate files.
    write();
    groups = Find();
    std::string logName = fLogs.Path() + "/killed.txt";
    Ref<IFileOperationLogFile> log = TDeduplication::OpenLog(logName);
    Ref<TDeduplication> run = Make<TDeduplication>(groups, TDeduplicationSettings{}, log, logName);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      run->Run();
      // _exit skips destructors and exit handlers; otherwise the child would go on as a second
      // test process and could delete the folders the parent still uses.
      _exit(0);
    }
    log = nullptr;
    // The delay lies between 0 and the measured time, with an upper bound of at least 1 ms, so a
    // kill may come before the first link, in the middle, or after the end.
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(whole, 1000))(random)));
    kill(child, SIGKILL);
    int status = 0;
    // The digests may be taken only once the child is gone. A child that had already finished
    // stays a zombie until this call, so the kill could not hit another process.
    waitpid(child, &status, 0);
    EXPECT_EQ(Digests(paths), before);
  }
}

namespace {

// A tmpfs of its own below the folder; false when it cannot be mounted here.
bool MountTmpfs(const std::string& pPath, const std::string& pOptions) {
  fs::create_directories(pPath);
  // Mounting usually needs privileges, so callers skip their test on false instead of failing.
  return mount("tmpfs", pPath.c_str(), "tmpfs", 0, pOptions.c_str()) == 0;
}

} // namespace

TEST_F(Deduplication, AFileSystemWithoutFreeInodesKeepsEveryPath) {
  const std::string mounted = P("small");
  if (!MountTmpfs(mounted, "size=4m,nr_inodes=64")) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // Unmounts on every way out of the test, a failed ASSERT included, and before the fixture
  // removes its folders. MNT_DETACH detaches the mount even while something still uses it.
  struct Unmount {
    std::string Path;
    ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{mounted};
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(mounted + "/dup" + std::to_string(i));
    DeduplicationWriteBytes(paths.back(), Pattern(50000, 'f'));
  }
  std::vector<TDeduplicationGroup> groups = Find();
  ASSERT_EQ(groups.size(), 1u);
  // The rest of the inodes go to filler files.
  for (int i = 0;; ++i) {
    // Runs until creating a file fails. From then on the run cannot make a temporary file there,
    // and since tmpfs charges additional hard links against the same inode limit, it cannot make a
    // new link either.
    const int fd = open((mounted + "/fill" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) break;
    close(fd);
  }
  const std::map<std::string, std::string> before = Digests(paths);
  TDeduplicationResult result = Run(groups);
  EXPECT_EQ(Digests(paths), before);
  // Of six equal files one stays, so five must be accounted for. How they divide among the three
  // lists is left open; what counts is that none goes unreported.
  EXPECT_EQ(result.Processed.size() + result.Failed.size() + result.Skipped.size(), 5u);
}

TEST_F(Deduplication, AnImmutableMemberStaysAndTheOthersAreLinked) {
  const std::string content = Pattern(30000, 'i');
  DeduplicationWriteBytes(P("a/kept"), content);
  DeduplicationWriteBytes(P("b/locked"), content);
  DeduplicationWriteBytes(P("c/free"), content);
  SetChange(P("a/kept"), 1300000000);
  const int fd = open(P("b/locked").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // Adds the immutable bit to the flags the file already has. Either call can fail, for want of
  // support in the file system or of privileges, and then the test is skipped.
  const bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!immutable) GTEST_SKIP() << "no immutable files here";
  // Clears the flag again on every way out, because an immutable file cannot be deleted and the
  // temporary folder could not be removed.
  struct Unlock {
    std::string Path;
    ~Unlock() {
      const int fd = open(Path.c_str(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    }
  } unlock{P("b/locked")};
  const std::map<std::string, std::string> before = Digests({P("a/kept"), P("b/locked"), P("c/free")});
  TDeduplicationResult result = Run(Find({P("a/kept")}));
  EXPECT_EQ(Digests({P("a/kept"), P("b/locked"), P("c/free")}), before);
  // The kernel refuses to unlink an immutable file or to rename another over it. That failure must
  // stay with this member: c/free in the same group is still linked.
  EXPECT_EQ(Paths(result.Failed), std::set<std::string>{P("b/locked")});
  EXPECT_EQ(Paths(result.Processed), std::set<std::string>{P("c/free")});
  EXPECT_FALSE(fs::exists(P("b/locked.temp")));
}

TEST_F(Deduplication, TwoFileSystemsPerDriveAndCrossDrive) {
  const std::string other = fLogs.Path() + "/other";
  if (!MountTmpfs(other, "size=4m")) GTEST_SKIP() << "tmpfs cannot be mounted here";
  fSetup.SetPaths({fRoot, other});
  struct Unmount {
    std::string Path;
    ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{other};
  const std::string content = Pattern(30000, 'd');
  const std::vector<std::string> paths = {P("home/a"), P("home/b"), other + "/c", other + "/d"};
  auto write = [&] {
    for (const std::string& path : paths) {
      fs::remove(path);
      DeduplicationWriteBytes(path, content);
    }
    // Only the home files are stamped, which settles that a stays and b goes. The files on the
    // other system keep their time of writing, so in the last part it is the reference drive that
    // makes home/a the target.
    SetChange(P("home/a"), 1300000000);
    SetChange(P("home/b"), 1000000000);
  };
  write();
  const std::map<std::string, std::string> before = Digests(paths);
  // Per drive: each file system keeps a copy; no link crosses.
  TDeduplicationResult result = Run(Find());
  // Four equal files on two file systems: one stays on each, and the other two are replaced.
  EXPECT_EQ(result.Processed.size(), 2u);
  EXPECT_TRUE(result.Failed.empty());
  EXPECT_EQ(Inode(P("home/a")), Inode(P("home/b")));
  // Inode numbers mean something only within one file system, so c is compared with d and not with
  // the home files.
  EXPECT_EQ(Inode(other + "/c") == Inode(other + "/d"), true);
  for (const std::string& path : paths) EXPECT_FALSE(IsSymlink(path));
  EXPECT_EQ(Digests(paths), before);
  // Per drive with only one file on the other file system: it is its own target; nothing happens
  // there, nothing fails.
  write();
  fs::remove(other + "/d");
  // The unchecked home files cannot serve as target for c, since a hard link cannot cross file
  // systems and symbolic links are off by default.
  std::vector<TDeduplicationGroup> groups = Find({P("home/a"), P("home/b")});
  result = Run(groups);
  EXPECT_TRUE(result.Processed.empty());
  EXPECT_TRUE(result.Failed.empty());
  // Cross drive with the home drive as reference: the other file system's files become symbolic
  // links to the kept file there; its own duplicate a hard link.
  write();
  TDeduplicationSettings cross;
  cross.UseSymLinksForOtherDrives = true;
  cross.ReferenceDrive = TFileOperation::DriveOf(P("home/a"));
  result = Run(Find(), cross);
  // All but home/a: b as a hard link, c and d as symbolic links.
  EXPECT_EQ(result.Processed.size(), 3u);
  EXPECT_EQ(Inode(P("home/a")), Inode(P("home/b")));
  EXPECT_TRUE(IsSymlink(other + "/c"));
  EXPECT_TRUE(IsSymlink(other + "/d"));
  EXPECT_EQ(fs::read_symlink(other + "/c"), P("home/a"));
  // Reads through the symbolic links, so it also proves that they resolve.
  EXPECT_EQ(Digests(paths), before);
}

TEST_F(Deduplication, OnlyContentComparedDuplicatesCountAsEqual) {
  const TMetaData content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent);
  const TMetaData name = TMetaDataHelper::FromViewType(TViewType::vt_Name);
  const TMetaData size = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  EXPECT_TRUE(TDeduplication::ComparedByContent({content}));
  EXPECT_TRUE(TDeduplication::ComparedByContent({name, content}));
  // A column holding a digest of the bytes counts as content; equal name and size do not, and
  // neither does an empty list of criteria.
  EXPECT_TRUE(TDeduplication::ComparedByContent({TMetaDataHelper::FromViewType(TViewType::vt_SHA256)}));
  EXPECT_FALSE(TDeduplication::ComparedByContent({name, size}));
  EXPECT_FALSE(TDeduplication::ComparedByContent({}));
}

TEST_F(Deduplication, NamesLinkedBeforeKeepTheirPartnersAndOnlyFreedSpaceIsCounted) {
  const std::string content = Pattern(30000, 'h');
  for (const char* name : {"keep/kept.bin", "x/linked.bin", "x/pair1.bin", "x/pair2.bin", "x/plain.bin"})
    DeduplicationWriteBytes(P(name), content);
  SetChange(P("keep/kept.bin"), 1300000000);
  std::vector<TDeduplicationGroup> groups = Find({P("keep/kept.bin")});
  ASSERT_EQ(groups.size(), 1u);
  // After the search: one member becomes a name of a file outside the group, two members one file.
  const std::string outside = fLogs.Path() + "/outside.bin";
  DeduplicationWriteBytes(outside, content);
  fs::remove(P("x/linked.bin"));
  // The file now has two names, but only one belongs to the group, so replacing that one would
  // leave the bytes on disk under the other.
  ASSERT_EQ(link(outside.c_str(), P("x/linked.bin").c_str()), 0);
  fs::remove(P("x/pair2.bin"));
  // Here both names belong to the group, so the file is freed once the second of them is replaced.
  ASSERT_EQ(link(P("x/pair1.bin").c_str(), P("x/pair2.bin").c_str()), 0);
  const std::vector<std::string> all = {P("keep/kept.bin"), P("x/linked.bin"), P("x/pair1.bin"), P("x/pair2.bin"),
                                        P("x/plain.bin"), outside};
  const auto before = Digests(all);

  // The run's log as the program names it, under the usual umask.
  const mode_t mask = umask(022);
  TDeduplicationResult result = Run(groups, {}, fLogs.Path() + "/DeduplicationLog.txt");
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  umask(mask);
  EXPECT_EQ(Paths(result.Processed), (std::set<std::string>{P("x/pair1.bin"), P("x/pair2.bin"), P("x/plain.bin")}));
  EXPECT_EQ(Paths(result.Skipped), std::set<std::string>{P("x/linked.bin")});
  EXPECT_TRUE(result.Failed.empty());
  EXPECT_EQ(Digests(all), before);
  // The name linked outside still shares its file with its partner; both pair names and the plain
  // one are the kept file now, and only the space of two files went.
  EXPECT_EQ(Inode(P("x/linked.bin")), Inode(outside));
  for (const char* name : {"x/pair1.bin", "x/pair2.bin", "x/plain.bin"}) EXPECT_EQ(Inode(P(name)), Inode(P("keep/kept.bin"))) << name;
  struct stat st {};
  ASSERT_EQ(lstat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  // Three names were processed, but pair1 and pair2 were one file: 2 times 30000 bytes, not 3
  // times.
  EXPECT_EQ(result.ProcessedSize, static_cast<int64_t>(2 * content.size()));
  bool told = false;
  for (const std::string& line : Lines(fLogName)) told = told || line.find("replacing it frees no space") != std::string::npos;
  EXPECT_TRUE(told);
  // It names the user's files: theirs alone.
  struct stat logStatus {};
  ASSERT_EQ(stat(fLogName.c_str(), &logStatus), 0);
  // With umask 022 an ordinary new file would come out as 0644, so 0600 shows that the log is
  // restricted on purpose.
  EXPECT_EQ(logStatus.st_mode & 07777, 0600u);
}
