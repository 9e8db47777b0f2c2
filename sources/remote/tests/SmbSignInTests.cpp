// Scans of an smbd share that only one account may read, on loopback: the first scan asks for the
// login (a run without a window says why it cannot), the command line can give it, a remembered
// login serves the next scan without asking, and a login stays with its protocol.
#include "lib/io/Kiv.Network.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "sources/network/Kiv.Enumerators.Network.h"
#include "sources/network/Kiv.Enumerators.Smb.h"
#include "testsupport/Kiv.Test.SmbServer.h"
#include "sources/remote/Kiv.RemoteStorage.FileSystem.h"
#include "sources/remote/tests/RemoteStorageTestSupport.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <mutex>
#include <thread>

namespace kiv {
namespace {

using remote_test::TLoginScope;
using remote_test::TScriptedDialog;
using remote_test::TScriptedService;
using remote_test::TStep;
using smb_test::TSmbAccount;
using smb_test::TSmbServer;
using scan_test::TotalsOf;

constexpr const char* kPassword = "Sh4re-only-Pw";

class SmbSignIn : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    TFileSystemRemoteStorageService::Register();
    gServer = new TSmbServer({{"open", "open"}},
                             TSmbAccount{kPassword, {{"private", "locked"}, {"drop", "dropbox"}}, {}, true});
    if (!gServer->SkipReason().empty()) return;
    gServer->File("open/public.txt", 10);
    gServer->File("locked/secret.txt", 2000);
    for (const char* folder : {"locked/a", "locked/b", "locked/b/c"}) gServer->Dir(folder);
    gServer->File("locked/a/one.bin", 300);
    gServer->File("locked/b/two.bin", 40);
    gServer->File("locked/b/c/three.bin", 5);
    // smbd answers its first requests late on a busy machine: asked until the guest share answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        if (!Listed("open").empty()) break;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
  }
  void TearDown() override { Forget("private"); }

  static std::string Share(const std::string& pName) {
    return "smb://127.0.0.1:" + std::to_string(gServer->Port()) + "/" + pName;
  }
  // The names in the share's top folder, read as a scan reads them, sorted.
  static std::vector<std::string> Listed(const std::string& pShare) {
    std::string path = Share(pShare);
    Ref<IHierarchicalEnumerator> enumerator = TSmbEnumerator::CreateForPath(path, {});
    std::vector<std::string> names;
    while (enumerator && enumerator->Next()) names.push_back(enumerator->GetObjectName());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The share's connection of this run goes, as if the program had started again.
  static void Forget(const std::string& pShare) { TNetwork::DisconnectNetworkResource(Share(pShare), true, 0); }

  static std::string Key() { return TUserLoginHelper::KeyOf(gServer->Account().User, "smb", "127.0.0.1"); }

  static inline TSmbServer* gServer = nullptr;
};

TEST_F(SmbSignIn, TheFirstScanOfAShareThatWantsALoginSettlesItOneWayOrAnother) {
  const std::string user = gServer->Account().User;
  struct TCase {
    const char* Name;
    std::string ShareName;
    bool NoGUI;
    std::vector<std::string> Arguments;
    std::deque<TScriptedDialog::TAnswer> Answers;
    // 0: listed; otherwise the EOSError code of the scan.
    uint32_t Raises;
    size_t Dialogs;
    bool InSession, Remembered;
  };
  // clang-format off
  const std::vector<TCase> cases = {
      {"a guest share asks nothing", "open", false, {"vastmere"}, {}, 0, 0, false, false},
      {"without a window and without a login", "private", true, {"vastmere"}, {}, cErrorNotAuthenticated, 0, false,
       false},
      {"the command line gives the login", "private", true, {"vastmere", "-USERNAME", user, "-PASSWORD", kPassword}, {},
       0, 0, false, false},
      {"the dialog, this run only", "private", false, {"vastmere"}, {{TStep::Accept, user, kPassword, false}}, 0, 1, true,
       false},
      {"the dialog with remember", "private", false, {"vastmere"}, {{TStep::Accept, user, kPassword, true}}, 0, 1, false,
       true},
      {"a wrong password asks again", "private", false, {"vastmere"},
       {{TStep::Accept, user, "wrong-Pw9"}, {TStep::Accept, user, kPassword, false}}, 0, 2, true, false},
      {"cancelled", "private", false, {"vastmere"}, {{TStep::Cancel}}, cErrorCancelled, 1, false, false},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Forget("private");
    TLoginScope scope(c.NoGUI, c.Arguments);
    TScriptedDialog dialog;
    dialog.Answers = c.Answers;
    TUserLoginHelper::SetLoginDialog(dialog.Function());
    uint32_t raised = 0;
    std::vector<std::string> names;
    try {
      names = Listed(c.ShareName);
    } catch (const EOSError& e) {
      raised = e.ErrorCode;
      EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
      // Says what is missing and how to give it.
      if (c.NoGUI) {
        EXPECT_NE(std::string(e.what()).find("-USERNAME"), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(raised, c.Raises);
    if (c.Raises == 0) {
      const std::vector<std::string> expected = c.ShareName == "open"
                                                    ? std::vector<std::string>{"public.txt"}
                                                    : std::vector<std::string>{"a", "b", "secret.txt"};
      EXPECT_EQ(names, expected);
    }
    ASSERT_EQ(dialog.Shown.size(), c.Dialogs);
    for (const TLoginPrompt& prompt : dialog.Shown) EXPECT_EQ(prompt.Caption, "Login to: 127.0.0.1");
    EXPECT_EQ(TUserLoginHelper::GetTempLogins()->ContainsKey(Key()), c.InSession);
    EXPECT_EQ(scope.Permanent->ContainsKey(Key()), c.Remembered);
  }
}

TEST_F(SmbSignIn, ARememberedLoginServesTheNextScanAndNoOtherProtocol) {
  TLoginScope scope;
  TScriptedDialog dialog;
  dialog.Answers = {{TStep::Accept, gServer->Account().User, kPassword, true}};
  TUserLoginHelper::SetLoginDialog(dialog.Function());
  EXPECT_EQ(Listed("private"), (std::vector<std::string>{"a", "b", "secret.txt"}));
  ASSERT_EQ(dialog.Shown.size(), 1u);
  std::string stored;
  ASSERT_TRUE(scope.Permanent->TryGetValue(Key(), stored));
  EXPECT_EQ(stored, kPassword);

  // The next scan, after the program started again: the stored login, no dialog.
  Forget("private");
  dialog.Shown.clear();
  EXPECT_EQ(Listed("private"), (std::vector<std::string>{"a", "b", "secret.txt"}));
  EXPECT_TRUE(dialog.Shown.empty());

  // Another protocol on the same host gets nothing of it: the dialog comes up empty.
  auto other = Make<TScriptedService>(std::string("sftp://127.0.0.1/home"));
  try {
    other->Authenticate(false);
    FAIL() << "signed in without a login";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, cErrorCancelled);
  }
  ASSERT_EQ(dialog.Shown.size(), 1u);
  EXPECT_EQ(dialog.Shown[0].User, "");
  EXPECT_EQ(dialog.Shown[0].Password, "");
  EXPECT_EQ(other->Attempts, 0);
}

// The scan engine on two threads: one dialog for the whole share, and its totals; without a window
// the scan does not start, with the share's error.
TEST_F(SmbSignIn, AScanOfTheShareAsksOnceForAllItsFolders) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
    RegisterNetworkEnumerators();
  });
  for (bool noGUI : {false, true}) {
    SCOPED_TRACE(noGUI ? "without a window" : "in the window");
    Forget("private");
    TLoginScope scope(noGUI);
    TScriptedDialog dialog;
    dialog.Answers = {{TStep::Accept, gServer->Account().User, kPassword, false}};
    TUserLoginHelper::SetLoginDialog(dialog.Function());
    Ref<TCustomRoot> root;
    if (noGUI) {
      // A start that fails ends at once, without the steps after a scan.
      std::string path = Share("private");
      root = Make<TCustomRoot>(nullptr, THierarchicalEnumeratorFactory::CreateForPath(path, {}, true), path);
      root->Scan();
    } else {
      root = realscan::ScanAndWait(Share("private"));
    }
    ASSERT_TRUE(root);
    Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
    ASSERT_TRUE(top);
    if (noGUI) {
      EXPECT_TRUE(dialog.Shown.empty());
      EXPECT_EQ(top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_ErrorCode)), cErrorNotAuthenticated);
      EXPECT_FALSE(root->GetState().Contains(TRootState::rsScanning));
      EXPECT_EQ(TotalsOf(*top).Files, 0);
    } else {
      EXPECT_EQ(dialog.Shown.size(), 1u);
      EXPECT_EQ(TotalsOf(*top).Size, 2000 + 300 + 40 + 5);
      EXPECT_EQ(TotalsOf(*top).Files, 4);
    }
    root->Dispose();
  }
}

// Copies and new folders go into a share through the program's own SMB client with the login the
// share signed in with; without it, or onto a file that is there, nothing is written.
TEST_F(SmbSignIn, CopiesAndNewFoldersGoIntoAShareWithItsLogin) {
  test::TTempDir local;
  std::ofstream(local.Path() + "/letter.txt") << std::string(700, 'l');
  std::ofstream(local.Path() + "/other.txt") << std::string(5, 'o');
  TFileSystemRemoteStorageService service(Share("drop"));
  Forget("drop");
  EXPECT_THROW(service.Copy(local.Path() + "/letter.txt", Share("drop") + "/letter.txt"), EOSError);
  EXPECT_THROW(service.CreateFolder(Share("drop"), "reports", {}), EOSError);
  EXPECT_FALSE(std::filesystem::exists(gServer->At("dropbox/letter.txt")));

  ASSERT_EQ(TNetwork::ConnectToNetworkResource(Share("drop"), gServer->Account().User, kPassword, {}, 0), 0u);
  service.CreateFolder(Share("drop"), "reports", {});
  service.Copy(local.Path() + "/letter.txt", Share("drop") + "/reports/letter.txt");
  EXPECT_EQ(std::filesystem::file_size(gServer->At("dropbox/reports/letter.txt")), 700u);
  // The share's address as the system writes it serves too.
  service.Copy(local.Path() + "/other.txt",
               "\\\\127.0.0.1:" + std::to_string(gServer->Port()) + "\\drop\\reports\\other.txt");
  EXPECT_EQ(std::filesystem::file_size(gServer->At("dropbox/reports/other.txt")), 5u);
  // A file that is there stays as it is.
  EXPECT_THROW(service.Copy(local.Path() + "/other.txt", Share("drop") + "/reports/letter.txt"), EOSError);
  EXPECT_EQ(std::filesystem::file_size(gServer->At("dropbox/reports/letter.txt")), 700u);
  // A missing source is an error before the share is touched.
  EXPECT_THROW(service.Copy(local.Path() + "/missing.txt", Share("drop") + "/reports/missing.txt"), EOSError);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(gServer->At("dropbox")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"letter.txt", "other.txt", "reports"})) << "no partial files";
  Forget("drop");
}

} // namespace
} // namespace kiv
