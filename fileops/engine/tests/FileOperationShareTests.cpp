// Files pasted into the folder of a scanned SMB share (a loopback smbd's, signed in with its
// account) are written into the share through the program's own SMB client; a file of the same
// name there stays and the paste reports it.
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.Network.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "sources/network/Kiv.Enumerators.Network.h"
#include "sources/remote/Kiv.RemoteStorage.FileSystem.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.SmbServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace kiv;

namespace {

TEST(FileOperationShare, FilesPastedIntoAScannedShareAreWrittenThere) {
  constexpr const char* kPassword = "Dr0p-share-Pw";
  smb_test::TSmbServer server({}, smb_test::TSmbAccount{kPassword, {{"drop", "dropbox"}}, {}, true});
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  server.File("dropbox/old.txt", 10);
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterNetworkEnumerators();
  TFileSystemRemoteStorageService::Register();
  const std::string share = "smb://127.0.0.1:" + std::to_string(server.Port()) + "/drop";
  // smbd answers its first requests late on a busy machine.
  uint32_t connected = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (connected != 0 && std::chrono::steady_clock::now() < deadline)
    connected = TNetwork::ConnectToNetworkResource(share, server.Account().User, kPassword, {}, 0);
  ASSERT_EQ(connected, 0u);
  Ref<TCustomRoot> root = realscan::ScanAndWait(share);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->GetHierarchicalObject()->GetSize(), 10);

  test::TTempDir local;
  const std::string letter = local.Write("letter.txt", std::string(900, 'l'));
  // Pasted twice: the second paste meets the first copy, which stays as it is, and says so.
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "again" : "first");
    auto finished = std::make_shared<std::pair<size_t, size_t>>(0, 0);
    Ref<TFileOperationWorkItem> driver =
        TFileOperation::Paste(Ref<IHierarchicalObject>(root->GetHierarchicalObject().Get()), {letter}, false, false,
                              [finished](const TFileOperationOptions&, const THierarchicalObjects& pAffected,
                                         const THierarchicalObjects&, const THierarchicalObjects& pErrors, bool) {
                                *finished = {pAffected.size(), pErrors.size()};
                              });
    ASSERT_TRUE(driver);
    ASSERT_TRUE(
        TMainThreadQueue::PumpUntil([&] { return IsFinalStatus(driver->GetStatus()); }, std::chrono::minutes(1)));
    EXPECT_EQ(finished->first, again ? 0u : 1u);
    EXPECT_EQ(finished->second, again ? 1u : 0u);
    EXPECT_EQ(std::filesystem::file_size(server.At("dropbox/letter.txt")), 900u);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(server.At("dropbox")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"letter.txt", "old.txt"})) << "no partial files";
  EXPECT_EQ(std::filesystem::file_size(server.At("dropbox/old.txt")), 10u);
  EXPECT_TRUE(std::filesystem::exists(letter)) << "a copy leaves its source";
  root->Dispose();
  TNetwork::DisconnectNetworkResource(share, true, 0);
}

} // namespace
