// Copies and moves to and from a scanned SharePoint site through the file-operation engine, against
// the SharePoint stand-in.
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.SharePointFake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using T = TFileOperationType;
using C = TFileCollisionBehavior;


size_t ErrorsOf(const THierarchicalObjects& pSources, const TFileOperationOptions& pOptions) {
  auto errors = std::make_shared<size_t>(0);
  Ref<TFileOperationWorkItem> driver = TFileOperation::Execute(
      pSources, pOptions,
      [errors](const TFileOperationOptions&, const THierarchicalObjects&, const THierarchicalObjects&,
               const THierarchicalObjects& pErrors, bool) { *errors = pErrors.size(); });
  EXPECT_TRUE(driver);
  if (!driver) return 1;
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return IsFinalStatus(driver->GetStatus()); }, std::chrono::minutes(1)));
  return *errors;
}

} // namespace

TEST(FileOperationSharePoint, FilesGoToAndComeFromAScannedSiteAndAMoveLeavesItsSourceUntilTheServerHasAll) {
  json site = {{"users", {{"alice", {{"password", "s3cret"}, {"kind", "http"}}}}},
               {"sites", {{"/sites/w", {{"title", "W"}, {"tree", {{"Docs", {{"files", {{"a.txt", 5}}}}}}}}}}}};
  sharepoint_test::TSharePointFake fake(KIV_SHAREPOINT_FAKE, site);
  if (!fake.Port()) GTEST_SKIP() << "the SharePoint stand-in did not start";
  TSharePointStorageService::SetMainThreadTest([] { return false; });
  TSharePointStorageService::SetSleeper([](uint32_t) {});
  // The file system's enumerators stay for the tests after this one.
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  TSharepointEnumerator::Register();
  TScanSettings settings;
  settings.MaximumThreads = 2;
  auto root = realscan::ScanAndWait<TSharepointRoot>(fake.URL("/sites/w"), std::chrono::minutes(1), settings);
  ASSERT_TRUE(root);
  Ref<TSharePointStorageService> service(dynamic_cast<TSharePointStorageService*>(
      Query<IRemoteStorageServiceProvider>(root)->GetRemoteStorageService().Get()));
  ASSERT_TRUE(service);
  test::TTempDir local("kiv-sharepoint-engine");
  auto content = [&](const std::string& pPath) {
    const std::string copy = local.File("check.tmp");
    service->Download(sharepoint_test::SiteItem(fake.URL(pPath)), copy);
    return sharepoint_test::FileText(copy);
  };
  auto upload = [&](const std::string& pFile, T pType, C pCollision) {
    TFileOperationOptions options;
    options.Create(fake.URL("/sites/w/Docs"), pType, {}, pCollision, -1);
    options.DestinationRoot = Ref<IHierarchicalRoot>(root);
    return ErrorsOf({TFileOperation::CreatePathObject(pFile, nullptr, false)}, options);
  };

  // An existing name waits for the collision choice: kept, then replaced.
  const std::string same = local.Write("a.txt", "mine");
  EXPECT_EQ(upload(same, T::CopyOperation, C::KeepExisting), 0u);
  EXPECT_EQ(content("/sites/w/Docs/a.txt"), "xxxxx");
  EXPECT_EQ(upload(same, T::CopyOperation, C::ReplaceExisting), 0u);
  EXPECT_EQ(content("/sites/w/Docs/a.txt"), "mine");

  // A move whose upload the server refuses keeps its source, and the site keeps no half file.
  const std::string refused = local.Write("r.txt", "refused");
  fake.Control({{"faults", {{{"match", "$value"}, {"status", 403}, {"times", 1000}}}}});
  EXPECT_EQ(upload(refused, T::MoveOperation, C::KeepExisting), 1u);
  fake.Control(json::object());
  EXPECT_EQ(sharepoint_test::FileText(refused), "refused");
  EXPECT_FALSE(service->ObjectExists(sharepoint_test::SiteItem(fake.URL("/sites/w/Docs/r.txt"))));
  EXPECT_EQ(upload(refused, T::MoveOperation, C::KeepExisting), 0u);
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_EQ(content("/sites/w/Docs/r.txt"), "refused");

  // Out of the site: a move downloads, then deletes on the server.
  Ref<IHierarchicalObject> a = scan_test::FileOf(scan_test::Child(root->GetHierarchicalObject(), "Docs"), "a.txt");
  ASSERT_TRUE(a);
  ASSERT_TRUE(fs::create_directory(local.File("out")));
  TFileOperationOptions out;
  out.Create(local.File("out"), T::MoveOperation, {}, C::KeepExisting, -1);
  EXPECT_EQ(ErrorsOf({a}, out), 0u);
  EXPECT_EQ(sharepoint_test::FileText(local.File("out/a.txt")), "mine");
  EXPECT_FALSE(service->ObjectExists(sharepoint_test::SiteItem(fake.URL("/sites/w/Docs/a.txt"))));

  // Deleting goes to the site's recycle bin.
  Ref<IHierarchicalObject> r = scan_test::FileOf(scan_test::Child(root->GetHierarchicalObject(), "Docs"), "r.txt");
  if (!r) r = TFileOperation::CreatePathObject(fake.URL("/sites/w/Docs/r.txt"), Ref<IHierarchicalRoot>(root), false);
  const size_t before = fake.Log().size();
  TFileOperationOptions recycle;
  recycle.Create({}, T::DeleteOperation, {}, C::KeepExisting, -1);
  EXPECT_EQ(ErrorsOf({r}, recycle), 0u);
  const std::vector<std::string> log = fake.LogSince(before);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& pLine) {
    return pLine.starts_with("POST DELETE ") && pLine.find("/recycle()?@v='/sites/w/Docs/r.txt'") != std::string::npos;
  })) << (log.empty() ? std::string() : log.front());
  root->Dispose();
  TSharePointStorageService::SetMainThreadTest(nullptr);
  TSharePointStorageService::SetSleeper(nullptr);
}
