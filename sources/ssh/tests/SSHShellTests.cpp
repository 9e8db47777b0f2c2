// The commands run on a host's shell: operands quoted so that the shell sees them as they are,
// the answers of the hash tools, of stat -f and of the NUL-separated listing read back; and a host
// without SFTP, whose login shell is zsh and whose "stat" is BusyBox's, listed, hashed and asked
// for its volume facts through its shell.
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "sources/ssh/Kiv.Enumerators.SSH.h"
#include "sources/ssh/Kiv.SSH.ShellCommands.h"
#include "testsupport/Kiv.Test.SshServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <map>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ssh_test::TSshServer;
using TType = TSSHDirectoryEntry::TType;

TEST(UnixShellCommands, QuotingKeepsEveryCharacterForTheShell) {
  struct {
    const char* Text;
    const char* Quoted;
  } cases[] = {{"plain", "'plain'"},
               {"it's", "'it'\\''s'"},
               {"$x `y` \"z\" \\123", "'$x `y` \"z\" \\123'"},
               {"-lead", "'-lead'"},
               {"", "''"},
               {"new\nline", "'new\nline'"}};
  for (const auto& c : cases) EXPECT_EQ(TUnixShellCommands::Quote(c.Text), c.Quoted) << c.Text;
  EXPECT_EQ(TUnixShellCommands::HashCommand(false, "-x"), "md5sum -- '-x'");
  EXPECT_EQ(TUnixShellCommands::DeleteCommand("/a b", "-n"), "cd -- '/a b' && rm -rf -- '-n'");
}

TEST(UnixShellCommands, HashAnswersAreReadOnlyWhenTheyAreDigests) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  struct {
    std::string Output;
    bool Sha256;
    std::string Digest;
  } cases[] = {
      {md5 + "  name\n", false, md5},
      {"0123456789ABCDEF0123456789ABCDEF  name\n", false, md5},
      {"\\" + md5 + "  new\\nline\n", false, md5},
      {md5 + "  name\n", true, ""},
      {"md5sum: name: Permission denied\n", false, ""},
      {"0123456789abcdefg123456789abcdef  name\n", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TUnixShellCommands::ParseHash(c.Output, c.Sha256), c.Digest) << c.Output;
}

TEST(UnixShellCommands, VolumeAnswers) {
  uint64_t free = 0, total = 0, block = 0;
  EXPECT_TRUE(TUnixShellCommands::ParseVolume("<VI>4096,1000,250,ext2/ext3,abc</VI>\n", free, total, block));
  EXPECT_EQ(block, 4096u);
  EXPECT_EQ(total, 4096u * 1000);
  EXPECT_EQ(free, 4096u * 250);
  for (const char* bad : {"stat: cannot read file system information", "<VI>4096,x,250,ext2,1</VI>", "<VI>1,2</VI>"})
    EXPECT_FALSE(TUnixShellCommands::ParseVolume(bad, free, total, block)) << bad;
}

TEST(UnixShellCommands, ListingRecordsAreSeparatedByNulBytes) {
  // Each field ends in a NUL byte.
  auto record = [](std::initializer_list<std::string> pFields) {
    std::string text;
    for (const std::string& field : pFields) text += field + '\0';
    return text;
  };
  const std::string output =
      record({"f", "11", "8", "anna", "staff", "644", "1700000000.5", "1600000000.25", "new\nline"}) +
      record({"d", "4096", "8", "anna", "staff", "755", "1", "2", "sub"}) +
      record({"l", "4", "0", "anna", "staff", "777", "1", "2", "link"}) +
      record({"p", "0", "0", "anna", "staff", "644", "1", "2", "fifo"}) +
      // GNU stat's form: the permission text in place of the type letter.
      record({"-rw-r--r--", "3", "8", "anna", "staff", "644", "1", "2", "stat file"}) +
      record({"drwxr-xr-x", "4096", "8", "anna", "staff", "755", "1", "2", "stat folder"}) +
      record({"lrwxrwxrwx", "1", "0", "anna", "staff", "777", "1", "2", "stat link"});
  const std::vector<TSSHDirectoryEntry> entries = TUnixShellCommands::ParseListing(output);
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].Name, "new\nline");
  EXPECT_EQ(entries[0].Type, TType::File);
  EXPECT_EQ(entries[0].Size, 11u);
  EXPECT_EQ(entries[0].Allocated, 4096);
  EXPECT_EQ(entries[0].Owner, "anna");
  EXPECT_EQ(entries[0].Group, "staff");
  EXPECT_EQ(entries[0].Permissions, 0644u);
  EXPECT_EQ(entries[0].AccessTime, 1700000000);
  EXPECT_EQ(entries[0].ModificationTime, 1600000000);
  EXPECT_EQ(entries[1].Type, TType::Folder);
  EXPECT_EQ(entries[2].Type, TType::Link);
  EXPECT_EQ(entries[3].Type, TType::Other);
  EXPECT_EQ(entries[4].Type, TType::File);
  EXPECT_EQ(entries[4].Name, "stat file");
  EXPECT_EQ(entries[5].Type, TType::Folder);
  EXPECT_EQ(entries[6].Type, TType::Link);
}

std::string LocalOutput(const std::string& pCommand) {
  std::string output;
  if (FILE* pipe = ::popen(pCommand.c_str(), "r")) {
    char buffer[4096];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, read);
    ::pclose(pipe);
  }
  return output;
}


class SSHShellHost : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gShims = new test::TTempDir("kiv-ssh-shims", "/tmp");
    ::chmod(gShims->Path().c_str(), 0755);
    // BusyBox answers as "stat"; GNU stat only as "gstat".
    fs::create_symlink("/usr/bin/busybox", gShims->Path() + "/stat");
    fs::create_symlink("/usr/bin/stat", gShims->Path() + "/gstat");
    gServer =
        new TSshServer({.Sftp = false, .Shell = "/usr/bin/zsh", .PathPrefix = gShims->Path(), .UserPrefix = "kivzs"});
    if (!gServer->SkipReason().empty()) return;
    if (::access("/usr/bin/zsh", X_OK) != 0 || ::access("/usr/bin/busybox", X_OK) != 0) {
      gSkip = "zsh or busybox is missing (scripts/setup-deps installs them)";
      return;
    }
    gHome = new test::TTempDir("kiv-ssh-home");
    const std::string tree = Tree();
    fs::create_directories(tree + "/sub");
    for (const std::string& name : ssh_test::OddNames()) std::ofstream(tree + "/" + name) << "odd content";
    std::ofstream(tree + "/sub/big.bin") << std::string(100000, 'b');
    std::ofstream(tree + "/locked") << "secret";
    TSshServer::Run("chown -R " + gServer->User() + " '" + gServer->Home() + "'");
    // Only root may read it.
    TSshServer::Run("chown root '" + tree + "/locked' && chmod 600 '" + tree + "/locked'");
    std::ofstream(gHome->Path() + "/known_hosts") << gServer->KnownHostsLine();
    // Connections made by the source itself find the key in ~/.ssh/known_hosts.
    fs::create_directories(gHome->Path() + "/.ssh");
    fs::copy_file(gHome->Path() + "/known_hosts", gHome->Path() + "/.ssh/known_hosts");
    if (const char* home = std::getenv("HOME")) gOldHome = home;
    ::setenv("HOME", gHome->Path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (gHome) ::setenv("HOME", gOldHome.c_str(), 1);
    delete gServer;
    gServer = nullptr;
    delete gShims;
    gShims = nullptr;
    delete gHome;
    gHome = nullptr;
  }
  void SetUp() override {
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
    if (!gSkip.empty()) GTEST_SKIP() << gSkip;
    fScope.emplace();
    // The program's own store holds the host's key.
    fCommunicator = Make<TUnixCommunicatorSecureBridge>(TURL::Create(gServer->Url("/")), gHome->Path(), 30000);
  }
  static std::string Tree() { return gServer->Home() + "/tree"; }

  static TSshServer* gServer;
  static test::TTempDir* gShims;
  static test::TTempDir* gHome;
  static std::string gSkip;
  static std::string gOldHome;
  Ref<TUnixCommunicatorSecureBridge> fCommunicator;
  std::optional<ssh_test::TNoWindowScope> fScope;
};

TSshServer* SSHShellHost::gServer = nullptr;
test::TTempDir* SSHShellHost::gShims = nullptr;
test::TTempDir* SSHShellHost::gHome = nullptr;
std::string SSHShellHost::gSkip;
std::string SSHShellHost::gOldHome;

TEST_F(SSHShellHost, TheLoginShellIsZshAndTheHostHasNoSftp) {
  std::string output;
  EXPECT_EQ(fCommunicator->RunCommand("echo $ZSH_VERSION", output), 0);
  EXPECT_FALSE(output.empty() || output == "\n");
  EXPECT_FALSE(fCommunicator->HasSftp());
}

// The odd names, "sub" and "locked", each once, with their sizes, blocks and owners.
void ExpectTheTree(const std::vector<TSSHDirectoryEntry>& pEntries, const TSshServer& pServer,
                   const std::string& pTree) {
  std::map<std::string, TSSHDirectoryEntry> listed;
  for (const TSSHDirectoryEntry& entry : pEntries) listed[entry.Name] = entry;
  EXPECT_EQ(listed.size(), pEntries.size()) << "a name was listed twice";
  EXPECT_EQ(listed.size(), ssh_test::OddNames().size() + 2);
  for (const std::string& name : ssh_test::OddNames()) {
    ASSERT_TRUE(listed.count(name)) << name;
    EXPECT_EQ(listed[name].Type, TType::File);
    EXPECT_EQ(listed[name].Size, 11u);
    struct stat info {};
    ASSERT_EQ(::lstat((pTree + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(listed[name].Allocated, static_cast<int64_t>(info.st_blocks) * 512) << name;
    EXPECT_EQ(listed[name].Owner, pServer.User());
    EXPECT_EQ(listed[name].Permissions, info.st_mode & 07777) << name;
    EXPECT_EQ(listed[name].ModificationTime, info.st_mtime) << name;
  }
  EXPECT_EQ(listed["sub"].Type, TType::Folder);
  EXPECT_EQ(listed.count("."), 0u);
  EXPECT_EQ(listed.count(".."), 0u);
}

TEST_F(SSHShellHost, FoldersAreListedThroughTheShellWithExactNames) {
  ExpectTheTree(fCommunicator->ListFolder(Tree()), *gServer, Tree());
  try {
    fCommunicator->ListFolder(Tree() + "/missing");
    ADD_FAILURE() << "a missing folder listed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 3u) << e.what();
  }
}

TEST_F(SSHShellHost, WithoutGnuFindGnuStatListsTheSameNamesAndWithoutEitherTheErrorSaysSo) {
  const std::string find = gShims->Path() + "/find", gstat = gShims->Path() + "/gstat";
  // BusyBox answers as "find" too.
  fs::create_symlink("/usr/bin/busybox", find);
  ExpectTheTree(
      Make<TUnixCommunicatorSecureBridge>(TURL::Create(gServer->Url("/")), gHome->Path(), 30000)->ListFolder(Tree()),
      *gServer, Tree());
  // An empty folder lists nothing, whatever the shell makes of patterns without a match.
  fs::create_directories(Tree() + "/sub/void");
  TSshServer::Run("chown " + gServer->User() + " '" + Tree() + "/sub/void'");
  EXPECT_TRUE(Make<TUnixCommunicatorSecureBridge>(TURL::Create(gServer->Url("/")), gHome->Path(), 30000)
                  ->ListFolder(Tree() + "/sub/void")
                  .empty());
  fs::remove(Tree() + "/sub/void");

  fs::remove(gstat);
  try {
    Make<TUnixCommunicatorSecureBridge>(TURL::Create(gServer->Url("/")), gHome->Path(), 30000)->ListFolder(Tree());
    ADD_FAILURE() << "a host without GNU find and GNU stat was listed";
  } catch (const EKIVCommunicatorError& e) {
    EXPECT_NE(std::string(e.what()).find("neither SFTP nor GNU find (findutils) nor GNU stat"), std::string::npos)
        << e.what();
  }
  fs::remove(find);
  fs::create_symlink("/usr/bin/stat", gstat);
}

TEST_F(SSHShellHost, DigestsAreComputedOnTheHostForEveryName) {
  const std::string md5 = LocalOutput("printf 'odd content' | md5sum").substr(0, 32);
  const std::string sha256 = LocalOutput("printf 'odd content' | sha256sum").substr(0, 64);
  for (const std::string& name : ssh_test::OddNames()) {
    EXPECT_EQ(fCommunicator->GetHash(TViewType::vt_MD5, Tree() + "/" + name), md5) << name;
    EXPECT_EQ(fCommunicator->GetHash(TViewType::vt_SHA256, Tree() + "/" + name), sha256) << name;
  }
  try {
    fCommunicator->GetHash(TViewType::vt_MD5, Tree() + "/locked");
    ADD_FAILURE() << "an unreadable file was hashed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 5u) << e.what();
    EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
  }
  EXPECT_THROW(fCommunicator->GetHash(TViewType::vt_Size, Tree() + "/$x"), Exception);

  // As the hash columns of scanned items: a folder has none, an unreadable file an empty one.
  std::string path = gServer->Url(Tree());
  Ref<IHierarchicalEnumerator> enumerator = TFileSystemEnumeratorUnix::CreateForPath(path, {});
  auto* items = dynamic_cast<TFileSystemEnumeratorUnix*>(enumerator.Get());
  ASSERT_TRUE(items);
  size_t seen = 0;
  while (items->Next()) {
    const std::string name = items->GetObjectName();
    bool cache = false;
    const TVariant value = items->GetCommunicator()->GetMetaData(
        Ref<IMetaDataFormatter>(items), TMetaDataHelper::FromViewType(TViewType::vt_MD5), cache);
    if (name == "sub") {
      EXPECT_NE(value.AsString().size(), 32u);
    } else {
      ++seen;
      EXPECT_EQ(value.AsString(), name == "locked" ? std::string() : md5) << name;
    }
  }
  EXPECT_EQ(seen, ssh_test::OddNames().size() + 1);
}

TEST_F(SSHShellHost, VolumeFactsComeFromGnuStatUnderItsOtherName) {
  EXPECT_EQ(fCommunicator->GetStatAlias(), "gstat");
  uint64_t free = 0, total = 0, block = 0;
  ASSERT_TRUE(fCommunicator->GetVolumeInformation(Tree(), free, total, block));
  struct statvfs local {};
  ASSERT_EQ(::statvfs(Tree().c_str(), &local), 0);
  EXPECT_EQ(block, local.f_frsize);
  EXPECT_EQ(total, local.f_blocks * local.f_frsize);
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, total);
}

} // namespace
} // namespace kiv
