// Changes on a host, over SFTP and through the shell of a host without it: each odd name is
// renamed, deleted and read alone, a new folder gets its name as typed, nothing is renamed over
// another item, the host's top folder is never deleted; and the commands of a scanned host's items:
// rename, new folder and deletion for good are offered, deletion into a Trash is not.
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "sources/ssh/Kiv.Enumerators.SSH.h"
#include "sources/ssh/Kiv.SSH.RootOperations.h"
#include "testsupport/Kiv.Test.SshServer.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <optional>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ssh_test::TSshServer;

std::set<std::string> NamesOnDisk(const std::string& pFolder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(pFolder)) names.insert(entry.path().filename().string());
  return names;
}

class SSHOperations : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gSftp = new TSshServer({.UserPrefix = "kivop"});
    gShell = new TSshServer({.Sftp = false, .UserPrefix = "kivos"});
    gStore = new test::TTempDir("kiv-ssh-store");
    std::ofstream(gStore->Path() + "/known_hosts") << gSftp->KnownHostsLine() << gShell->KnownHostsLine();
    // The scans' own connections find the keys in ~/.ssh/known_hosts.
    fs::create_directories(gStore->Path() + "/.ssh");
    fs::copy_file(gStore->Path() + "/known_hosts", gStore->Path() + "/.ssh/known_hosts");
    if (const char* home = std::getenv("HOME")) gOldHome = home;
    ::setenv("HOME", gStore->Path().c_str(), 1);
    static std::once_flag registered;
    std::call_once(registered, [] { TFileSystemEnumeratorUnix::Register(); });
  }
  static void TearDownTestSuite() {
    ::setenv("HOME", gOldHome.c_str(), 1);
    delete gSftp;
    delete gShell;
    delete gStore;
    gSftp = gShell = nullptr;
    gStore = nullptr;
  }
  void SetUp() override {
    for (TSshServer* server : {gSftp, gShell})
      if (!server->SkipReason().empty()) GTEST_SKIP() << server->SkipReason();
    fScope.emplace();
  }

  // A fresh folder of odd names (files of "odd content") in the account's home.
  static std::string MakeFolder(TSshServer& pServer, const std::string& pName) {
    const std::string folder = pServer.Home() + "/" + pName;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& name : ssh_test::OddNames()) std::ofstream(folder + "/" + name) << "odd content";
    TSshServer::Run("chown -R " + pServer.User() + " '" + folder + "'");
    return folder;
  }
  static Ref<TUnixCommunicatorSecureBridge> Communicator(TSshServer& pServer) {
    return Make<TUnixCommunicatorSecureBridge>(TURL::Create(pServer.Url("/")), gStore->Path(), 30000);
  }

  static TSshServer* gSftp;
  static TSshServer* gShell;
  static test::TTempDir* gStore;
  static std::string gOldHome;
  std::optional<ssh_test::TNoWindowScope> fScope;
};

TSshServer* SSHOperations::gSftp = nullptr;
TSshServer* SSHOperations::gShell = nullptr;
test::TTempDir* SSHOperations::gStore = nullptr;
std::string SSHOperations::gOldHome;

TEST_F(SSHOperations, EachOddNameIsReadRenamedAndDeletedAlone) {
  for (TSshServer* server : {gSftp, gShell}) {
    SCOPED_TRACE(server == gSftp ? "over SFTP" : "through the shell");
    auto communicator = Communicator(*server);
    const std::string folder = MakeFolder(*server, "odd");
    std::set<std::string> left(ssh_test::OddNames().begin(), ssh_test::OddNames().end());
    for (const std::string& name : ssh_test::OddNames()) {
      SCOPED_TRACE(name);
      const std::vector<uint8_t> content = communicator->ReadFile(folder + "/" + name);
      EXPECT_EQ(std::string(content.begin(), content.end()), "odd content");
      communicator->Rename(folder + "/" + name, name + " renamed");
      left.erase(name);
      left.insert(name + " renamed");
      EXPECT_EQ(NamesOnDisk(folder), left);
      communicator->DeletePath(folder + "/" + name + " renamed");
      left.erase(name + " renamed");
      EXPECT_EQ(NamesOnDisk(folder), left);
    }
  }
}

TEST_F(SSHOperations, NewFoldersKeepTheirNamesAndNothingIsReplaced) {
  for (TSshServer* server : {gSftp, gShell}) {
    SCOPED_TRACE(server == gSftp ? "over SFTP" : "through the shell");
    auto communicator = Communicator(*server);
    const std::string folder = MakeFolder(*server, "made");
    communicator->CreateFolder(server->Url(folder, false), "new $x 'q'", {});
    EXPECT_TRUE(fs::is_directory(folder + "/new $x 'q'"));
    communicator->MakeFolder(folder + "/deep/er/-most");
    EXPECT_TRUE(fs::is_directory(folder + "/deep/er/-most"));
    // A folder with its content goes as a whole; a link goes itself, not what it leads to.
    std::ofstream(folder + "/deep/er/file") << "x";
    fs::create_symlink(folder + "/$x", folder + "/deep/link");
    TSshServer::Run("chown -R -h " + server->User() + " '" + folder + "'");
    communicator->DeletePath(folder + "/deep");
    EXPECT_FALSE(fs::exists(folder + "/deep"));
    EXPECT_TRUE(fs::exists(folder + "/$x"));
    struct {
      const char* What;
      std::function<void()> Do;
      uint32_t Code;
    } refusals[] = {
        {"rename over another item", [&] { communicator->Rename(folder + "/$x", "-lead"); }, 183},
        {"a folder that is there", [&] { communicator->MakeFolder(folder + "/new $x 'q'"); }, 183},
        {"a name with a slash", [&] { communicator->Rename(folder + "/$x", "a/b"); }, 123},
        {"the top folder", [&] { communicator->DeletePath("/"); }, 5},
        {"a missing item", [&] { communicator->DeletePath(folder + "/missing"); }, 3},
    };
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(refusal.What);
      try {
        refusal.Do();
        ADD_FAILURE() << "not refused";
      } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode, refusal.Code) << e.what();
      }
    }
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(folder + "/-lead").rdbuf()), {}), "odd content");
  }
}

// The scan of a folder, by its root as the program makes it for "ssh:".
Ref<TSSHRoot> ScanWithRoot(const std::string& pUrl) {
  std::string path = pUrl;
  auto root = Make<TSSHRoot>(nullptr, TFileSystemEnumeratorUnix::CreateForPath(path, {}), pUrl);
  const Ref<IHierarchicalRoot> held = Query<IHierarchicalRoot>(root);
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  int32_t waiting = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>& pRoot) {
    if (pRoot.Get() != held.Get()) return;
    std::lock_guard guard(lock);
    finished = true;
    changed.notify_all();
  });
  root->Scan();
  {
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(2), [&] { return finished; }));
  }
  TPostScanActions::Unregister(waiting);
  return root;
}

TEST_F(SSHOperations, TheItemsOfAScannedHostAreRenamedMadeAndDeletedForGood) {
  const std::string top = gSftp->Home() + "/scanned";
  fs::remove_all(top);
  for (const char* folder : {"with blank", "-lead", "keep"}) fs::create_directories(top + "/" + folder + "/inner");
  std::ofstream(top + "/-lead/inner/file") << "12345";
  TSshServer::Run("chown -R " + gSftp->User() + " '" + top + "'");
  auto root = ScanWithRoot(gSftp->Url(top));
  Ref<IHierarchicalElement> element = root->GetHierarchicalObject();
  ASSERT_TRUE(element);
  Ref<IRootOperations> operations = RootOperationsOf(root.Get());
  auto* ssh = dynamic_cast<TSSHRootOperations*>(operations.Get());
  ASSERT_TRUE(ssh);
  Ref<IHierarchicalObject> blank = Query<IHierarchicalObject>(scan_test::Child(element, "with blank"));
  Ref<IHierarchicalObject> lead = Query<IHierarchicalObject>(scan_test::Child(element, "-lead"));
  ASSERT_TRUE(blank && lead);
  using A = TShellAction;
  EXPECT_FALSE(ssh->IsCommandEnabled(TShellCommand(A::saDelete), lead)) << "the host has no Trash";
  for (A action : {A::saDeleteNoUndo, A::saRename, A::saCreateNewFolder, A::saCopyPath})
    EXPECT_TRUE(ssh->IsCommandEnabled(TShellCommand(action), lead));
  EXPECT_TRUE(ssh->CheckIfValid(lead));

  ssh->ExecuteCommand(blank, TShellCommand::Create(A::saRename, "it's renamed"));
  ssh->ExecuteCommand(Query<IHierarchicalObject>(element), TShellCommand::Create(A::saCreateNewFolder, "new $x"));
  ssh->ExecuteCommand(lead, TShellCommand(A::saDeleteNoUndo));
  EXPECT_EQ(NamesOnDisk(top), (std::set<std::string>{"it's renamed", "keep", "new $x"}));
  EXPECT_FALSE(ssh->CheckIfValid(lead));
  root->Dispose();
}

std::string ReadStream(const Ref<IStream>& pStream) {
  std::unique_ptr<TStream> stream = pStream->OpenStream();
  std::string content;
  char buffer[65536];
  for (int64_t read; (read = stream->Read(buffer, sizeof buffer)) > 0;)
    content.append(buffer, static_cast<size_t>(read));
  return content;
}

std::string LocalContent(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SSHOperations, ContentsTravelBothWaysAndNothingOnTheHostIsReplaced) {
  const std::string top = gSftp->Home() + "/moved";
  fs::remove_all(top);
  fs::create_directories(top + "/into");
  const std::string small = "small $x 'q'.txt", big = "big.bin";
  std::ofstream(top + "/" + small) << "little";
  std::ofstream(top + "/" + big) << std::string(TSSHRootOperations::PreviewLimit + 1, 'b');
  TSshServer::Run("chown -R " + gSftp->User() + " '" + top + "'");
  auto root = ScanWithRoot(gSftp->Url(top));
  Ref<IHierarchicalElement> element = root->GetHierarchicalObject();
  ASSERT_TRUE(element);
  // File nodes as a scan that keeps them makes them.
  std::map<std::string, Ref<IHierarchicalObject>> files;
  std::string path = gSftp->Url(top);
  Ref<IHierarchicalEnumerator> enumerator = TFileSystemEnumeratorUnix::CreateForPath(path, {});
  while (enumerator->Next())
    if (!enumerator->IsFolder())
      files[enumerator->GetObjectName()] = Query<IHierarchicalObject>(
          TCustomFolderData::CreateChild(Query<IFolderData>(element), root.Get(), THierarchicalObjectType::htFile,
                                         Query<IHierarchicalBase>(enumerator)));
  ASSERT_TRUE(files[small] && files[big]);
  Ref<IRootOperations> operations = RootOperationsOf(root.Get());
  ASSERT_TRUE(operations);

  EXPECT_EQ(ReadStream(operations->GetStream(files[small], TStreamRetrieval::NoRecall)), "little");
  EXPECT_FALSE(operations->GetStream(files[big], TStreamRetrieval::NoRecall)) << "over 1 MiB without asking";
  EXPECT_EQ(ReadStream(operations->GetStream(files[big], TStreamRetrieval::Always)).size(),
            static_cast<size_t>(TSSHRootOperations::PreviewLimit + 1));

  auto communicator = root->GetCommunicator();
  ASSERT_TRUE(communicator);
  EXPECT_EQ(root->GetRemoteStorageService().Get(), static_cast<IRemoteStorageService*>(communicator.Get()))
      << "the root's service is the scan's signed-in connection";
  test::TTempDir local("kiv-ssh-local");
  communicator->Download(files[small], local.Path() + "/copy/" + small);
  EXPECT_EQ(LocalContent(local.Path() + "/copy/" + small), "little");

  std::ofstream(local.Path() + "/up 'load'.txt") << "from here";
  Ref<IHierarchicalObject> into = Query<IHierarchicalObject>(scan_test::Child(element, "into"));
  ASSERT_TRUE(into);
  communicator->Upload(local.Path() + "/up 'load'.txt", into, 0);
  EXPECT_EQ(LocalContent(top + "/into/up 'load'.txt"), "from here");
  std::ofstream(local.Path() + "/up 'load'.txt") << "changed";
  EXPECT_THROW(communicator->Upload(local.Path() + "/up 'load'.txt", into, 0), EOSError);
  EXPECT_EQ(LocalContent(top + "/into/up 'load'.txt"), "from here");
  EXPECT_EQ(NamesOnDisk(top + "/into"), (std::set<std::string>{"up 'load'.txt"})) << "a partial upload stayed";

  communicator->Copy(gSftp->Url(top + "/" + small, false), gSftp->Url(top + "/copies/-" + small, false));
  EXPECT_EQ(LocalContent(top + "/copies/-" + small), "little");
  EXPECT_THROW(communicator->Copy(gSftp->Url(top + "/" + big, false), gSftp->Url(top + "/copies/-" + small, false)),
               EOSError);
  EXPECT_EQ(LocalContent(top + "/copies/-" + small), "little");
  root->Dispose();
}

} // namespace
} // namespace kiv
