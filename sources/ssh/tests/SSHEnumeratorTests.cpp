// Scans of folders of an sshd of the test's own: totals equal what find prints for the same tree,
// odd names are listed exactly, "." and ".." never, links are entries of their own unless followed,
// and a followed link back into the walk is not entered again.
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "sources/ssh/Kiv.Enumerators.SSH.h"
#include "sources/ssh/Kiv.SSH.RootOperations.h"
#include "testsupport/Kiv.Test.SshServer.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <mutex>
#include <map>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using scan_test::TotalsOf;
using ssh_test::TSshServer;


// The first line a local command prints, without its line feed.
std::string LocalLine(const std::string& pCommand) {
  std::string line;
  if (FILE* pipe = ::popen(pCommand.c_str(), "r")) {
    // The character is kept as an int so that EOF stays distinct from every byte value. Reading
    // stops at the first line feed and drops the rest; a command that cannot be started gives an
    // empty string.
    for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) line += static_cast<char>(c);
    ::pclose(pipe);
  }
  return line;
}

// Files and links share Size and Files, because a link that is not followed is an entry of its own
// in a scan. Folders leaves out the top folder, as -mindepth 1 does.
struct TFindTotals {
  int64_t Size = 0, Files = 0, Folders = 0;
};

// What find says of the tree below pTop: the sizes and count of its files and links, and its folders.
TFindTotals FindTotals(const std::string& pTop) {
  TFindTotals totals;
  // find does not follow links by default, so %s for a link is the length of its target text. The
  // path stands in plain single quotes, so pTop must not contain a quote itself.
  const std::string command = "find '" + pTop + "' -mindepth 1 \\( -type f -o -type l \\) -printf '%s\\n'";
  FILE* pipe = ::popen(command.c_str(), "r");
  long long size = 0;
  // Without a pipe the loop is skipped and the totals stay zero.
  while (pipe && std::fscanf(pipe, "%lld", &size) == 1) {
    totals.Size += size;
    ++totals.Files;
  }
  if (pipe) ::pclose(pipe);
  // One x per folder instead of its name: a name with a line break in it cannot upset the count.
  pipe = ::popen(("find '" + pTop + "' -mindepth 1 -type d -printf x").c_str(), "r");
  while (pipe && std::fgetc(pipe) == 'x') ++totals.Folders;
  if (pipe) ::pclose(pipe);
  return totals;
}

// The server, the home folder and the tree are made once and shared by all tests here, so a test
// must not change them. Where the server cannot run, gHome stays null and SetUp skips each test.
class SSHEnumerator : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gServer = new TSshServer();
    // gServer is kept even then, because SetUp reads the reason from it.
    if (!gServer->SkipReason().empty()) return;
    gHome = new test::TTempDir("kiv-ssh-home");
    if (const char* home = std::getenv("HOME")) gOldHome = home;
    ::setenv("HOME", gHome->Path().c_str(), 1);
    fs::create_directories(gHome->Path() + "/.ssh");
    // With the host's key known beforehand, the scans connect without a question that nobody could
    // answer.
    std::ofstream(gHome->Path() + "/.ssh/known_hosts") << gServer->KnownHostsLine();
    static std::once_flag registered;
    // Registration outlives the suite, so the flag keeps a repeated run in the same process from
    // registering a second time.
    std::call_once(registered, [] {
      if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
      TFileSystemEnumeratorUnix::Register();
    });
    MakeTree();
  }
  static void TearDownTestSuite() {
    // gHome is set only when the setup got as far as changing HOME, so it also tells whether there
    // is anything to restore.
    if (gHome) ::setenv("HOME", gOldHome.c_str(), 1);
    delete gHome;
    // Cleared so that a repeated setup which ends early does not leave a dangling pointer for the
    // next teardown.
    gHome = nullptr;
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    // The skip returns from SetUp here, so the scope below is not made and the test's body does
    // not run.
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
    fScope.emplace();
  }

  // tree/: the odd names (files of 11 bytes), a/b/c with files, an empty folder, links;
  // outside/: a folder a link leads to, with a link back.
  static void MakeTree() {
    const std::string tree = Tree();
    fs::create_directories(tree + "/a/b/c");
    fs::create_directories(tree + "/empty");
    fs::create_directories(Outside() + "/inner");
    for (const std::string& name : ssh_test::OddNames()) std::ofstream(tree + "/" + name) << "odd content";
    std::ofstream(tree + "/a/one.bin") << std::string(5000, '1');
    std::ofstream(tree + "/a/b/two.bin") << std::string(70000, '2');
    std::ofstream(tree + "/a/b/c/three.txt") << "333";
    std::ofstream(Outside() + "/inner/far.bin") << std::string(1234, 'f');
    // Nine characters of target text, so an unfollowed scan counts this link as 9 bytes and not as
    // the 5000 of the file.
    fs::create_symlink("a/one.bin", tree + "/to-file");
    fs::create_symlink(tree, tree + "/a/b/up");    // an ancestor
    fs::create_symlink("..", tree + "/a/parent");  // relative
    fs::create_symlink("/", tree + "/top");        // the host's top folder
    fs::create_symlink(Outside(), tree + "/far");  // outside the tree
    fs::create_symlink(tree, Outside() + "/back"); // from there back to the walk's top
    // The test's own process made these files, while the owner check expects the account's name.
    // With -h the links themselves change owner, not what they lead to, which matters for the one
    // to the top folder.
    ASSERT_EQ(TSshServer::Run("chown -R -h " + gServer->User() + " '" + gServer->Home() + "'"), 0);
  }
  static std::string Tree() { return gServer->Home() + "/tree"; }
  static std::string Outside() { return gServer->Home() + "/outside"; }

  // The names of one folder as the enumerator lists them.
  static std::multiset<std::string> Listed(const std::string& pUrl) {
    std::string path = pUrl;
    Ref<IHierarchicalEnumerator> enumerator = TFileSystemEnumeratorUnix::CreateForPath(path, {});
    EXPECT_TRUE(enumerator);
    // A multiset, so that a name listed twice makes the comparison fail instead of vanishing.
    std::multiset<std::string> names;
    while (enumerator && enumerator->Next()) names.insert(enumerator->GetObjectName());
    return names;
  }

  // A test that scans disposes of the returned root itself when it is done.
  static Ref<TSSHRoot> Scan(const std::string& pUrl, bool pFollowLinks) {
    TScanSettings settings;
    settings.MaximumThreads = 2;
    if (pFollowLinks) settings.EnumeratorFlags.Include(THierarchicalEnumeratorFlag::heoFollowLinks);
    return realscan::ScanAndWait<TSSHRoot>(pUrl, std::chrono::minutes(2), settings);
  }

  static TSshServer* gServer;
  static test::TTempDir* gHome;
  static std::string gOldHome;
  std::optional<ssh_test::TNoWindowScope> fScope;
};

TSshServer* SSHEnumerator::gServer = nullptr;
test::TTempDir* SSHEnumerator::gHome = nullptr;
std::string SSHEnumerator::gOldHome;

TEST_F(SSHEnumerator, OddNamesAreListedExactlyAndDotEntriesNever) {
  const std::multiset<std::string> names = Listed(gServer->Url(Tree()));
  std::multiset<std::string> expected(ssh_test::OddNames().begin(), ssh_test::OddNames().end());
  // Only the direct entries of tree/ belong here; b, parent and the files below a are a level
  // deeper and are not listed.
  for (const char* other : {"a", "empty", "to-file", "top", "far"}) expected.insert(other);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names.count("."), 0u);
  EXPECT_EQ(names.count(".."), 0u);
}

TEST_F(SSHEnumerator, ItemsCarryTheirPathsSizesAndKinds) {
  std::string path = gServer->Url(Tree() + "/a");
  Ref<IHierarchicalEnumerator> enumerator = TFileSystemEnumeratorUnix::CreateForPath(path, {});
  ASSERT_TRUE(enumerator);
  auto* unix = dynamic_cast<TFileSystemEnumeratorUnix*>(enumerator.Get());
  ASSERT_TRUE(unix);
  // The folder's URL carries no login.
  EXPECT_EQ(unix->GetEnumeratedPath(), gServer->Url(Tree() + "/a", false).replace(6, gServer->User().size() + 1, ""));
  struct TExpected {
    bool Folder;
    int64_t Size;
    bool Link;
  };
  // A folder reports size 0 whatever its file system says, and the link reports 2, the length of
  // its target "..".
  std::map<std::string, TExpected> expected = {
      {"one.bin", {false, 5000, false}}, {"b", {true, 0, false}}, {"parent", {false, 2, true}}};
  size_t seen = 0;
  while (unix->Next()) {
    const std::string name = unix->GetObjectName();
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name;
    ++seen;
    EXPECT_EQ(unix->IsFolder(), it->second.Folder) << name;
    EXPECT_EQ(unix->GetSize(), it->second.Size) << name;
    EXPECT_EQ(unix->GetAttributes().Contains(TAttributes::ReparsePoint), it->second.Link) << name;
    EXPECT_EQ(unix->GetOwner(), gServer->User());
    EXPECT_EQ(unix->GetFullPath(), unix->GetEnumeratedPath() + "/" + name);
    if (name == "parent") {
      EXPECT_EQ(unix->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_LinkTarget)), "..");
    }
    // The link "parent" leads to a folder but gets no child enumerator, since no flag to follow
    // links was given.
    EXPECT_EQ((unix->GetChildHierarchicalEnumerator() != nullptr), it->second.Folder) << name;
  }
  // The loop checks only what was listed; this count catches an entry that never came.
  EXPECT_EQ(seen, expected.size());
}

TEST_F(SSHEnumerator, ScanTotalsEqualWhatFindPrints) {
  auto root = Scan(gServer->Url(Tree()), false);
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_TRUE(top);
  const TFindTotals find = FindTotals(Tree());
  const auto totals = TotalsOf(*top);
  EXPECT_EQ(totals.Size, find.Size);
  EXPECT_EQ(totals.Files, find.Files);
  EXPECT_EQ(totals.Folders, find.Folders);
  root->Dispose();
}

TEST_F(SSHEnumerator, TheScanAsksTheHostForVolumeFactsAndDates) {
  auto root = Scan(gServer->Url(Tree()), false);
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_TRUE(top);
  // The server runs on this machine, so the local call describes the same file system as the
  // host's answer.
  struct statvfs volume {};
  ASSERT_EQ(::statvfs(Tree().c_str(), &volume), 0);
  const int64_t total = root->GetPlainValue(TShellColumns::Volume_TotalSpace());
  // f_blocks counts units of f_frsize: 1000 blocks of 4096 make 4096000 bytes.
  EXPECT_EQ(total, static_cast<int64_t>(volume.f_blocks * volume.f_frsize));
  // Free space may change between two questions, so only its range is checked and not an exact
  // figure.
  const int64_t free = root->GetPlainValue(TShellColumns::Volume_FreeSpace());
  EXPECT_GT(free, 0);
  EXPECT_LE(free, total);
  // Kept from the same answer.
  EXPECT_EQ(root->GetPlainValue(TUnixCommunicatorSecureBridge::BlockSizeColumn()),
            static_cast<int64_t>(volume.f_frsize));

  struct stat info {};
  ASSERT_EQ(::stat(Tree().c_str(), &info), 0);
  // struct stat has no portable birth time, so the stat program is asked; it prints 0 where the
  // time is unknown.
  const std::string birth = LocalLine("stat -c %W '" + Tree() + "'");
  struct {
    TViewType Column;
    int64_t Seconds;
  } dates[] = {{TViewType::vt_LastAccess, info.st_atime},
               {TViewType::vt_LastChange, info.st_mtime},
               {TViewType::vt_CreationDate, std::stoll(birth)}};
  for (const auto& date : dates) {
    bool cache = true;
    const TVariant value =
        root->GetMetaData(Ref<IMetaDataFormatter>(top), TMetaDataHelper::FromViewType(date.Column), cache);
    SCOPED_TRACE(static_cast<int>(date.Column));
    // An unknown time must come back as no value, not as a date in 1970.
    if (date.Seconds <= 0) {
      EXPECT_TRUE(value.IsNull());
    } else {
      ASSERT_EQ(value.VarType(), TVarType::varFileTime);
      // The expected time is built from whole seconds, so a fraction in the scan's value would
      // fail here.
      EXPECT_EQ(value.FileTimeValue(), TKivFileTime::FromUnixTime(date.Seconds, 0).Date);
    }
  }
  root->Dispose();
}

TEST_F(SSHEnumerator, FollowedLinksEnterFoldersOutsideButNeverOnesTheWalkIsIn) {
  auto root = Scan(gServer->Url(Tree()), true);
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_TRUE(top);
  // The tree as find sees it, and "far" entered: its folder, its file; "back" leads into the walk
  // and "up", "parent" and "top" are not entered: they stay entries of their own sizes.
  const TFindTotals find = FindTotals(Tree());
  // Following "far" replaces the link's entry by the folder behind it, so the length of its target
  // text leaves the total.
  const int64_t far = fs::read_symlink(Tree() + "/far").string().size();
  const int64_t back = fs::read_symlink(Outside() + "/back").string().size();
  const auto totals = TotalsOf(*top);
  // With a home of /home/u, far is 15 and back is 12, so the scan holds 1231 bytes more than find:
  // minus 15, plus 1234 for far.bin, plus 12 for the unentered "back".
  EXPECT_EQ(totals.Size, find.Size - far + 1234 + back);
  // The link "far" goes; far.bin and the link "back" come.
  EXPECT_EQ(totals.Files, find.Files - 1 + 2);
  // The two added folders are "far" itself and "inner" within it.
  EXPECT_EQ(totals.Folders, find.Folders + 2);
  root->Dispose();
}

TEST_F(SSHEnumerator, AFolderThatIsNotThereRaisesItsPath) {
  std::string path = gServer->Url(Tree() + "/missing");
  Ref<IHierarchicalEnumerator> enumerator = TFileSystemEnumeratorUnix::CreateForPath(path, {});
  // Creating the enumerator succeeds even for a missing folder; the error comes from the first
  // Next.
  ASSERT_TRUE(enumerator);
  try {
    enumerator->Next();
    ADD_FAILURE() << "a missing folder listed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 3u);
    EXPECT_NE(std::string(e.what()).find(Tree() + "/missing"), std::string::npos) << e.what();
  }
}

// A plain test without the fixture: it calls no Next and needs no server, so it runs even where
// the others are skipped.
TEST(SSHEnumeratorPaths, OnlySshURLsAreTaken) {
  // The scheme matches in either case, and a login and a port may be present, but "ssh:" without a
  // host is refused.
  struct {
    const char* Path;
    bool Taken;
  } cases[] = {{"ssh://host/dir", true}, {"SSH://anna@host:2222/", true}, {"sftp://host/dir", false},
               {"/home/anna", false},    {"smb://host/share", false},     {"ssh:", false}};
  for (const auto& c : cases) {
    std::string path = c.Path;
    EXPECT_EQ(TFileSystemEnumeratorUnix::CreateForPath(path, {}) != nullptr, c.Taken) << c.Path;
  }
}

} // namespace
} // namespace kiv
