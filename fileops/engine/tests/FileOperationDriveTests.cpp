// Copies and moves between a local tree and a Google Drive through the engine, against the fake
// Google of the Drive source: what each side holds before and after, path by path with size and
// hash.
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.HashUtils.h"
#include "lib/core/Kiv.MainThread.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDriveService.h"
#include "testsupport/Kiv.Test.FakeGoogle.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace kiv::drive_transfer_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using T = TFileOperationType;
using C = TFileCollisionBehavior;
using gdrive_test::TFakeGoogle;
// Path (folders with a trailing "/") -> "folder", or "<size> <sha256>".
using TManifest = std::map<std::string, std::string>;

const char* const cFolderType = "application/vnd.google-apps.folder";

std::string Lower(std::string pText) {
  std::transform(pText.begin(), pText.end(), pText.begin(), [](unsigned char c) { return std::tolower(c); });
  return pText;
}

TManifest LocalManifest(const std::string& pFolder) {
  TManifest manifest;
  if (!fs::exists(pFolder)) return manifest;
  for (const auto& entry : fs::recursive_directory_iterator(pFolder)) {
    const std::string relative = fs::relative(entry.path(), pFolder).string();
    if (entry.is_directory()) manifest[relative + "/"] = "folder";
    else
      manifest[relative] =
          std::to_string(entry.file_size()) + " " + Lower(TSHA256::Calculate(entry.path().string(), false));
  }
  return manifest;
}

// What the drive holds below pFolder ("a/b/"), with pFolder cut off the paths.
TManifest DriveManifest(const TFakeGoogle& pFake, const std::string& pFolder) {
  THTTPAnswer answer = TKivRESTUtils::SendRequest("GET", pFake.Origin() + "/admin/tree", {}, nullptr);
  TManifest manifest;
  const json tree = json::parse(answer.Body);
  for (auto entry = tree.begin(); entry != tree.end(); ++entry)
    if (entry.key().starts_with(pFolder) && entry.key() != pFolder)
      manifest[entry.key().substr(pFolder.size())] = entry.value().get<std::string>();
  return manifest;
}

std::string Pattern(size_t pSize, unsigned pSeed) {
  std::string data(pSize, '\0');
  for (size_t i = 0; i < pSize; ++i) data[i] = static_cast<char>((i * pSeed + i / 1021) & 0xFF);
  return data;
}

struct TOutcome {
  size_t Affected = 0, Errors = 0;
};

TOutcome WaitFor(const std::shared_ptr<TOutcome>& pOutcome, const Ref<TFileOperationWorkItem>& pDriver) {
  EXPECT_TRUE(pDriver);
  if (!pDriver) return *pOutcome;
  EXPECT_TRUE(
      TMainThreadQueue::PumpUntil([&] { return IsFinalStatus(pDriver->GetStatus()); }, std::chrono::minutes(1)));
  return *pOutcome;
}

TOnOperationFinishedEvent Recorder(const std::shared_ptr<TOutcome>& pOutcome) {
  return [pOutcome](const TFileOperationOptions&, const THierarchicalObjects& pAffected, const THierarchicalObjects&,
                    const THierarchicalObjects& pErrors, bool) {
    pOutcome->Affected = pAffected.size();
    pOutcome->Errors = pErrors.size();
  };
}

TOutcome RunTransfer(const THierarchicalObjects& pSources, const TFileOperationOptions& pOptions) {
  auto outcome = std::make_shared<TOutcome>();
  return WaitFor(outcome, TFileOperation::Execute(pSources, pOptions, Recorder(outcome), true));
}

using gdrive_test::gFake;

class FileOperationDrive : public gdrive_test::TFakeGoogleTest {
protected:
  void SetUp() override {
    SetUpFake();
    KeepLogin();
    // A drive with one folder, listed as it is at each scan.
    json items = json::object();
    items["root-id"] = {{"id", "root-id"}, {"name", "My Drive"}};
    items["d1"] = {{"id", "d1"}, {"name", "Inbox"}, {"parents", {"root-id"}}, {"mimeType", cFolderType}};
    gFake->Admin("drive", {{"live", true}, {"root", "root-id"}, {"items", items}, {"pages", json::object()}});
    gFake->Admin("faults", json::object());
  }
  void TearDown() override {
    for (const Ref<TGoogleDriveRoot>& root : fRoots) root->Dispose();
    TearDownFake();
  }

  Ref<TGoogleDriveRoot> Scan() {
    TScanSettings settings;
    settings.MaximumThreads = 2;
    Ref<TGoogleDriveRoot> root =
        realscan::ScanAndWait<TGoogleDriveRoot>("gdrive://", std::chrono::minutes(1), settings);
    if (root) fRoots.push_back(root);
    return root;
  }
  static Ref<IHierarchicalObject> FolderOf(const Ref<TGoogleDriveRoot>& pRoot, const std::vector<std::string>& pNames) {
    Ref<IHierarchicalElement> folder = pRoot->GetHierarchicalObject();
    for (const std::string& name : pNames) {
      if (!folder) return nullptr;
      folder = Query<IHierarchicalElement>(scan_test::Child(folder, name));
    }
    return Query<IHierarchicalObject>(folder);
  }
  static Ref<IHierarchicalObject> FileIn(const Ref<IHierarchicalObject>& pFolder, const std::string& pName) {
    Ref<IHierarchicalElement> folder = Query<IHierarchicalElement>(pFolder);
    (void)scan_test::AsNode(folder)->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    Ref<IHierarchicalElement> holder = folder;
    if (Ref<IFolderData> files = scan_test::AsNode(folder)->GetFilesNode()) holder = Query<IHierarchicalElement>(files);
    return Query<IHierarchicalObject>(holder->GetSubFolder(pName, false, THierarchicalObjectType::htFile));
  }

  std::vector<Ref<TGoogleDriveRoot>> fRoots;
  test::TTempDir fLocal{"kiv-fileops-drive"};
};

TEST_F(FileOperationDrive, ATreeGoesToTheDriveAndBackWholeAndAMoveKeepsWhatWasNotConfirmed) {
  fLocal.Write("tree/a.txt", "alpha");
  fLocal.Write("tree/sub/b.bin", Pattern(300000, 7));
  fLocal.Write("tree/sub/deeper/c.txt", "c");
  fs::create_directories(fLocal.File("tree/empty"));
  const TManifest tree = LocalManifest(fLocal.File("tree"));
  ASSERT_EQ(tree.size(), 6u);
  Ref<TGoogleDriveRoot> root = Scan();
  ASSERT_TRUE(root);

  // A copy up: the drive holds the tree, the tree stays.
  TFileOperationOptions up;
  up.Create("gdrive://Inbox", T::CopyOperation, {}, C::KeepExisting, -1);
  up.DestinationRoot = Ref<IHierarchicalRoot>(root);
  TOutcome outcome = RunTransfer({TFileOperation::CreatePathObject(fLocal.File("tree"), nullptr, true)}, up);
  EXPECT_EQ(outcome.Errors, 0u);
  EXPECT_EQ(DriveManifest(*gFake, "Inbox/tree/"), tree);
  EXPECT_EQ(LocalManifest(fLocal.File("tree")), tree);

  // Pasted as cut into the drive's folder: moved, but the file whose upload is refused midway
  // (a 403 on its second chunk) stays, and the drive gets no part of it.
  fLocal.Write("moving/big.bin", Pattern(8388609, 13));
  fLocal.Write("moving/small.txt", "small");
  const TManifest moving = LocalManifest(fLocal.File("moving"));
  gFake->Admin("faults", {{"PUT /upload/session/", {nullptr, 403}}});
  auto pasted = std::make_shared<TOutcome>();
  Ref<IHierarchicalObject> inbox = FolderOf(root, {"Inbox"});
  ASSERT_TRUE(inbox);
  outcome = WaitFor(pasted, TFileOperation::Paste(inbox, {fLocal.File("moving")}, true, true, Recorder(pasted)));
  EXPECT_EQ(outcome.Errors, 1u);
  EXPECT_EQ(DriveManifest(*gFake, "Inbox/moving/"), (TManifest{{"small.txt", moving.at("small.txt")}}));
  EXPECT_EQ(LocalManifest(fLocal.File("moving")), (TManifest{{"big.bin", moving.at("big.bin")}}));
  const std::vector<std::string> log = gFake->Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& pLine) {
    return pLine.starts_with("DELETE /upload/session/");
  })) << "the refused upload's session is dropped";

  // Back down, moved: each file lands whole before it leaves the drive; a download refused midway
  // leaves its file on the drive and nothing of it here.
  Ref<TGoogleDriveRoot> again = Scan();
  ASSERT_TRUE(again);
  Ref<IHierarchicalObject> sub = FolderOf(again, {"Inbox", "tree", "sub"});
  ASSERT_TRUE(sub);
  Ref<IHierarchicalObject> a = FileIn(FolderOf(again, {"Inbox", "tree"}), "a.txt");
  Ref<IHierarchicalObject> b = FileIn(sub, "b.bin");
  Ref<IHierarchicalObject> c = FileIn(FolderOf(again, {"Inbox", "tree", "sub", "deeper"}), "c.txt");
  ASSERT_TRUE(a && b && c);
  fs::create_directories(fLocal.File("back"));
  TFileOperationOptions down;
  down.Create(fLocal.File("back"), T::MoveOperation, {}, C::KeepExisting, -1);
  const TManifest before = DriveManifest(*gFake, "Inbox/tree/");
  auto provider = Query<IRemoteStorageServiceProvider>(Ref<IHierarchicalRoot>(again));
  ASSERT_TRUE(provider);
  auto* service = dynamic_cast<TGoogleDriveService*>(provider->GetRemoteStorageService().Get());
  ASSERT_TRUE(service && service->GetItems());
  const TGoogleDriveItem* refused = service->GetItems()->Find("Inbox/tree/sub/b.bin");
  ASSERT_TRUE(refused);
  gFake->Admin("faults", {{"GET /drive/v3/files/" + refused->ID, {403}}});
  outcome = RunTransfer({a, b, c}, down);
  EXPECT_EQ(outcome.Errors, 1u);
  EXPECT_EQ(LocalManifest(fLocal.File("back")),
            (TManifest{{"a.txt", tree.at("a.txt")}, {"c.txt", tree.at("sub/deeper/c.txt")}}));
  TManifest left = before;
  left.erase("a.txt");
  left.erase("sub/deeper/c.txt");
  EXPECT_EQ(DriveManifest(*gFake, "Inbox/tree/"), left);

  // A folder of the drive copied down comes whole, with its folders, empty ones too.
  gFake->Admin("faults", json::object());
  Ref<TGoogleDriveRoot> third = Scan();
  ASSERT_TRUE(third);
  Ref<IHierarchicalObject> folder = FolderOf(third, {"Inbox", "tree"});
  ASSERT_TRUE(folder);
  fs::create_directories(fLocal.File("again"));
  TFileOperationOptions copyDown;
  copyDown.Create(fLocal.File("again"), T::CopyOperation, {}, C::KeepExisting, -1);
  outcome = RunTransfer({folder}, copyDown);
  EXPECT_EQ(outcome.Errors, 0u);
  TManifest copied = LocalManifest(fLocal.File("again"));
  EXPECT_EQ(copied.erase("tree/"), 1u);
  TManifest expected;
  for (const auto& [path, line] : left) expected["tree/" + path] = line;
  EXPECT_EQ(copied, expected);
  EXPECT_EQ(DriveManifest(*gFake, "Inbox/tree/"), left);

  // Moved down, a folder's files leave the drive once they are here.
  Ref<IHierarchicalObject> movingFolder = FolderOf(third, {"Inbox", "moving"});
  ASSERT_TRUE(movingFolder);
  fs::create_directories(fLocal.File("moved"));
  TFileOperationOptions moveDown;
  moveDown.Create(fLocal.File("moved"), T::MoveOperation, {}, C::KeepExisting, -1);
  outcome = RunTransfer({movingFolder}, moveDown);
  EXPECT_EQ(outcome.Errors, 0u);
  EXPECT_EQ(LocalManifest(fLocal.File("moved")),
            (TManifest{{"moving/", "folder"}, {"moving/small.txt", moving.at("small.txt")}}));
  EXPECT_EQ(DriveManifest(*gFake, "Inbox/moving/"), TManifest{});
}

} // namespace kiv::drive_transfer_test
