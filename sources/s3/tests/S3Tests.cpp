// The S3 sources against stores the tests start themselves: s3rver on loopback for buckets,
// listings of more than one page, scans with exact totals and the changes the root operations
// make; and a small Python store that checks each request's signature with botocore's signer,
// which answers a wrong secret with SignatureDoesNotMatch and keeps object versions. The signer
// itself is checked against botocore's for fixed requests.
#include "lib/core/Kiv.ByteStreams.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "sources/s3/Kiv.Enumerators.S3.h"
#include "sources/s3/Kiv.S3.Signature.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using A = TShellAction;

constexpr const char* cPython = "/usr/bin/python3";
const std::string cSigner = std::string(KIV_S3_TEST_DATA) + "/s3_botocore_signer.py";

bool BotocoreAvailable() { return std::system("/usr/bin/python3 -c 'import botocore' 2>/dev/null") == 0; }

std::string ReadAll(FILE* pFile) {
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;) text.append(buffer, n);
  return text;
}

bool WaitFor(const std::function<bool()>& pCondition, std::chrono::seconds pDeadline) {
  const auto end = std::chrono::steady_clock::now() + pDeadline;
  while (std::chrono::steady_clock::now() < end) {
    if (pCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pCondition();
}

void UseLogin(const std::string& pProtocol, const std::string& pUser, const std::string& pPassword) {
  TURL login;
  login.Protocol = pProtocol;
  login.Host = "127.0.0.1";
  login.Username = pUser;
  login.Password = pPassword;
  TUserLoginHelper::StoreCredentials(login, false);
}

// A file of a scanned folder, listed again as a view lists it.
Ref<IHierarchicalObject> FileIn(const Ref<IHierarchicalElement>& pFolder, const std::string& pName) {
  (void)scan_test::AsNode(pFolder)->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  Ref<IHierarchicalElement> holder = pFolder;
  if (Ref<IFolderData> files = scan_test::AsNode(pFolder)->GetFilesNode()) holder = Query<IHierarchicalElement>(files);
  return Query<IHierarchicalObject>(holder->GetSubFolder(pName, false, THierarchicalObjectType::htFile));
}

void ClearLogins() {
  TUserLoginHelper::GetTempLogins()->Clear();
  TUserLoginHelper::SetPermanentLogins(Make<TConcurrentDictionary<std::string, std::string>>());
}

// ---- The signer -------------------------------------------------------------------------------------

TEST(S3Signature, EqualsBotocoreForFixedRequests) {
  if (!BotocoreAvailable()) GTEST_SKIP() << "python3-botocore is not installed (scripts/setup-deps)";
  struct TCase {
    std::string Method, Host, Path;
    TS3Pairs Query, Headers;
    std::string Payload, Region;
  };
  const std::vector<TCase> cases = {
      {"GET", "127.0.0.1:9000", "/b", {{"delimiter", "/"}, {"prefix", "a b/\xc3\xbc+x"}}, {}, "", "us-east-1"},
      {"GET", "127.0.0.1:9000", "/b", {{"delimiter", "/"}, {"prefix", "p/"}, {"marker", "p/k~1*"}}, {}, "", "dummy"},
      {"PUT",
       "bucket.s3.amazonaws.com",
       "/dir/" + TS3Signature::UriEncode("na me+(1).txt", false),
       {},
       {{"x-amz-acl", "private"}},
       "hello",
       "eu-west-3"},
      {"PUT",
       "s3.example:8443",
       "/b/" + TS3Signature::UriEncode("new/k=1", false),
       {},
       {{"x-amz-copy-source", "/b/" + TS3Signature::UriEncode("old k", false)}},
       "",
       "us-east-1"},
      {"GET", "s3.amazonaws.com", "/", {}, {}, "", "us-east-1"},
      {"GET", "127.0.0.1:9000", "/b", {{"location", ""}}, {}, "", "us-east-1"},
      {"GET", "127.0.0.1:9000", "/b", {{"versions", ""}, {"prefix", "docs/a.txt"}, {"delimiter", "/"}}, {}, "", "x"},
      {"DELETE", "127.0.0.1:9000", "/b/" + TS3Signature::UriEncode("\xe6\x97\xa5/f", false), {}, {}, "", "us-east-1"},
  };
  const std::string date = "20240102T030405Z";
  nlohmann::json requests = nlohmann::json::array();
  std::vector<std::string> ours;
  for (const TCase& c : cases) {
    TS3RequestToSign request{c.Method, c.Host, c.Path, c.Query, c.Headers, c.Payload};
    TS3Pairs headers = TS3Signature::Sign(request, "AKIDEXAMPLE", "wJalr/K7MDENG+bPxRfiCY", c.Region, date);
    std::string authorization;
    for (const auto& [name, value] : headers)
      if (name == "Authorization") authorization = value;
    ours.push_back(authorization);
    const std::string query = TS3Signature::CanonicalQuery(c.Query);
    nlohmann::json sent = {{"host", c.Host}};
    for (const auto& [name, value] : c.Headers) sent[name] = value;
    requests.push_back({{"method", c.Method},
                        {"url", "http://" + c.Host + c.Path + (query.empty() ? "" : "?" + query)},
                        {"headers", sent},
                        {"body", c.Payload},
                        {"access", "AKIDEXAMPLE"},
                        {"secret", "wJalr/K7MDENG+bPxRfiCY"},
                        {"region", c.Region},
                        {"amzdate", date}});
  }
  test::TTempDir dir("kiv-s3-sign");
  const std::string input = dir.Write("requests.json", requests.dump());
  FILE* pipe = ::popen((std::string(cPython) + " '" + cSigner + "' sign < '" + input + "'").c_str(), "r");
  ASSERT_TRUE(pipe);
  const std::string output = ReadAll(pipe);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  const nlohmann::json theirs = nlohmann::json::parse(output);
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(ours[i], theirs[i].get<std::string>()) << cases[i].Method << " " << cases[i].Path;
}

TEST(S3Listing, MarkersFoldersAndVersionsAreReadAsTheStoreWritesThem) {
  const std::string page = R"(<?xml version="1.0"?><ListBucketResult><Name>b</Name><Prefix>a/</Prefix>
    <Marker>first</Marker><NextMarker></NextMarker><MaxKeys>x</MaxKeys><IsTruncated>true</IsTruncated>
    <Contents><Key>a/</Key><Size>0</Size></Contents>
    <Contents><Key>a/x</Key><LastModified>2024-05-01T10:00:00.000Z</LastModified><ETag>"e"</ETag><Size>7</Size>
      <Owner><ID>id1</ID><DisplayName>Ann</DisplayName></Owner></Contents>
    <CommonPrefixes><Prefix>a/b/</Prefix></CommonPrefixes></ListBucketResult>)";
  TCloudResponseInfo response;
  auto result = ParseBucketListing(page, &response);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Name, "b");
  EXPECT_TRUE(result->IsTruncated);
  EXPECT_EQ(result->RequestMaxKeys, 0);
  ASSERT_EQ(result->Objects.size(), 2u);
  EXPECT_EQ(result->Objects[1].OwnerDisplayName, "Ann");
  EXPECT_EQ(result->Prefixes, std::vector<std::string>{"a/b/"});
  // No next marker: the page goes on after the greatest name it held.
  EXPECT_EQ(result->Marker, "a/x");
  EXPECT_EQ(response.HeadersText(), "marker=a/x\r\n");
  EXPECT_FALSE(ParseBucketListing("<Other><Name>b</Name></Other>", nullptr));
  EXPECT_FALSE(ParseBucketListing("", nullptr));
}

TEST(S3Paths, BucketAndKeyComeFromEitherForm) {
  struct TCase {
    std::string Url, Bucket, Key;
    bool Taken;
  };
  const std::vector<TCase> cases = {
      {"s3://bucket/a/b", "bucket", "a/b", true},
      {"s3://bucket.s3.amazonaws.com/a%20b/", "bucket", "a b/", true},
      {"s3://*", "", "", true},
      {"s3c://host:9000/bucket/x/y", "bucket", "x/y", true},
      {"s3c://host:9000/bucket", "bucket", "", true},
      {"s3c://key:secret@host/b/k", "b", "k", true},
      {"ssh://host/b/k", "", "", false},
  };
  for (const TCase& c : cases) {
    std::string bucket, key;
    EXPECT_EQ(TS3BaseService::SplitItemURL(c.Url, bucket, key), c.Taken) << c.Url;
    if (!c.Taken) continue;
    EXPECT_EQ(bucket, c.Bucket) << c.Url;
    EXPECT_EQ(key, c.Key) << c.Url;
  }
  Ref<TS3BaseService> amazon = Make<TAmazonRemoteStorageService>("", "", "b");
  EXPECT_EQ(amazon->URLOf("b", "dir/a b"), "s3://b/dir/a%20b");
  Ref<TS3BaseService> compatible = Make<TS3CompatibleRemoteStorageService>("h:9000", "", "", "", "b");
  EXPECT_EQ(compatible->URLOf("b", "dir/"), "s3c://h:9000/b/dir/");
  EXPECT_EQ(compatible->StorageRootURL(), "s3c://h:9000/");
  EXPECT_EQ(compatible->GetScheme(), "https") << "https unless the target names http";
  EXPECT_FALSE(TAmazonRemoteStorageService::IsS3CompatibleAddress("s3c://h/b"));
  EXPECT_TRUE(TS3CompatibleRemoteStorageService::IsS3CompatibleAddress("S3C://h/b"));
}

// ---- s3rver ----------------------------------------------------------------------------------------

class S3rver : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static std::once_flag registered;
    std::call_once(registered, [] { TAmazonS3Enumerator::Register(); });
    if (!fs::exists(KIV_S3RVER)) return;
    gData = new test::TTempDir("kiv-s3rver");
    gPort = loopback_test::FreeLoopbackPort();
    std::vector<std::string> args = {KIV_S3RVER, "-a", "127.0.0.1",  "-p", std::to_string(gPort),
                                     "--silent", "-d", gData->Path()};
    for (const char* bucket : {"tree", "paged", "ops", "empty", "walk"}) {
      args.push_back("--configure-bucket");
      args.push_back(bucket);
    }
    gServer = new loopback_test::TServerProcess(args);
    if (!WaitFor([] { return loopback_test::Accepts(gPort); }, std::chrono::seconds(20))) {
      delete gServer;
      gServer = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
    delete gData;
    gData = nullptr;
  }
  void SetUp() override {
    if (!gServer) GTEST_SKIP() << "s3rver is not installed (scripts/setup-deps)";
    ClearLogins();
    UseLogin("s3c", "S3RVER", "S3RVER");
  }
  void TearDown() override { ClearLogins(); }

  static std::string Endpoint() { return "127.0.0.1:" + std::to_string(gPort); }
  static std::string Url(const std::string& pPath) { return "s3c://" + Endpoint() + pPath; }
  static Ref<TS3BaseService> Service(const std::string& pBucket) {
    return Make<TS3CompatibleRemoteStorageService>(Endpoint(), "", "", "", pBucket);
  }
  static Ref<TAmazonS3Root> Scan(const std::string& pUrl) {
    TScanSettings settings;
    settings.MaximumThreads = 2;
    return realscan::ScanAndWait<TAmazonS3Root>(pUrl, std::chrono::minutes(1), settings);
  }
  static std::set<std::string> Keys(const std::string& pBucket, const std::string& pPrefix) {
    std::set<std::string> keys;
    Ref<TS3BaseService> service = Service(pBucket);
    std::vector<std::string> folders = {pPrefix};
    while (!folders.empty()) {
      const std::string folder = folders.back();
      folders.pop_back();
      TCloudResponseInfo response;
      auto page = service->GetBucket(folder, response, {}, false);
      if (!page) continue;
      for (const auto& object : page->Objects) keys.insert(object.Name);
      for (const auto& prefix : page->Prefixes) folders.push_back(prefix);
    }
    return keys;
  }

  static test::TTempDir* gData;
  static loopback_test::TServerProcess* gServer;
  static uint16_t gPort;
};

test::TTempDir* S3rver::gData = nullptr;
loopback_test::TServerProcess* S3rver::gServer = nullptr;
uint16_t S3rver::gPort = 0;

TEST_F(S3rver, TheBucketListNamesEveryBucketWithoutKeysInItsPaths) {
  std::string path = "s3c://S3RVER:S3RVER@" + Endpoint() + "/";
  Ref<IHierarchicalEnumerator> buckets = TS3CompatibleFolderEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(buckets);
  EXPECT_EQ(path, Url("/")) << "the keys went to the login store";
  std::set<std::string> names, paths;
  while (buckets->Next()) {
    names.insert(buckets->GetObjectName());
    paths.insert(buckets->GetFullPath());
    EXPECT_TRUE(buckets->IsFolder());
  }
  EXPECT_EQ(names, (std::set<std::string>{"empty", "ops", "paged", "tree", "walk"}));
  // https first; s3rver speaks none, and on this machine plain http then carries the requests.
  EXPECT_EQ(dynamic_cast<TAmazonS3Enumerator&>(*buckets).GetService()->GetScheme(), "http");
  EXPECT_TRUE(paths.count(Url("/tree")));
}

TEST_F(S3rver, AThousandAndOneKeysArePagedByMarkerAndAFolderIsOneListing) {
  Ref<TS3BaseService> service = Service("paged");
  for (int i = 0; i < 1001; ++i)
    service->UploadContent(std::string(static_cast<size_t>(i % 7), 'x'), "many/k" + std::to_string(i));
  service->UploadContent("deep", "many/sub/file");
  std::string path = Url("/paged/many/");
  Ref<IHierarchicalEnumerator> folder = TS3CompatibleFolderEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(folder);
  std::set<std::string> files, folders;
  int64_t size = 0;
  while (folder->Next()) {
    (folder->IsFolder() ? folders : files).insert(folder->GetObjectName());
    size += folder->GetSize();
    if (folder->GetObjectName() == "k5") {
      EXPECT_EQ(folder->GetFullPath(), Url("/paged/many/k5"));
    }
  }
  EXPECT_EQ(files.size(), 1001u);
  EXPECT_EQ(folders, std::set<std::string>{"sub"});
  int64_t expected = 0;
  for (int i = 0; i < 1001; ++i) expected += i % 7;
  EXPECT_EQ(size, expected);
}

TEST_F(S3rver, AScanListsItsKeysOnceAndAFolderReadAgainIsOneListing) {
  Ref<TS3BaseService> service = Service("walk");
  constexpr int cFiles = 2050;
  int64_t size = 0;
  std::set<std::string> inD3;
  for (int i = 0; i < cFiles; ++i) {
    // Every third folder holds a sub-folder besides its files.
    const int folder = i % 60;
    const bool below = folder % 3 == 0 && (i / 60) % 2 == 0;
    const std::string name = below ? "sub/" : "f" + std::to_string(i);
    service->UploadContent(std::string(static_cast<size_t>(i % 11), 'w'),
                           "d" + std::to_string(folder) + "/" + (below ? "sub/f" + std::to_string(i) : name));
    if (folder == 3) inD3.insert(name);
    size += i % 11;
  }
  // A folder object beside files, an empty folder of a folder object only, and a folder that
  // exists only as the prefix of an empty folder's object.
  for (const char* marker : {"d0/", "empty/", "e1/e2/"}) service->UploadContent({}, marker);
  const int64_t keys = cFiles + 3;

  auto root = Scan(Url("/walk/"));
  ASSERT_TRUE(root);
  const auto totals = scan_test::TotalsOf(*root->GetHierarchicalObject());
  EXPECT_EQ(totals.Size, size);
  EXPECT_EQ(totals.Files, cFiles);
  // d0..d59, the 20 "sub" folders, empty, e1, e1/e2
  EXPECT_EQ(totals.Folders, 60 + 20 + 3);
  auto* scanned = dynamic_cast<TS3BaseService*>(root->GetRemoteStorageService().Get());
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->ListingRequestCount(), (keys + 999) / 1000) << "one listing per 1000 keys, not one per folder";
  root->Dispose();

  std::string path = Url("/walk/");
  Ref<IHierarchicalEnumerator> top = TS3CompatibleFolderEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(top);
  auto* topService = dynamic_cast<TAmazonS3Enumerator&>(*top).GetService().Get();
  Ref<IHierarchicalEnumerator> d3, empty;
  while (top->Next()) {
    if (top->GetObjectName() == "d3") d3 = top->GetChildHierarchicalEnumerator();
    if (top->GetObjectName() == "empty") empty = top->GetChildHierarchicalEnumerator();
  }
  ASSERT_TRUE(d3 && empty);
  const int64_t listed = topService->ListingRequestCount();
  EXPECT_EQ(listed, (keys + 999) / 1000);
  const auto items = [](const Ref<IHierarchicalEnumerator>& pFolder) {
    std::set<std::string> names;
    while (pFolder->Next()) names.insert(pFolder->GetObjectName() + (pFolder->IsFolder() ? "/" : ""));
    return names;
  };
  const std::set<std::string> walked = items(d3);
  EXPECT_EQ(walked, inD3);
  EXPECT_TRUE(items(empty).empty());
  EXPECT_EQ(topService->ListingRequestCount(), listed) << "the walk's folders take their items from its listing";
  d3->Reset(KeepCurrentFlags);
  EXPECT_EQ(items(d3), walked);
  EXPECT_EQ(topService->ListingRequestCount(), listed + 1) << "read again, a folder is one delimiter listing";
}

TEST_F(S3rver, AnUploadedTreeScansToItsExactTotals) {
  struct TFile {
    std::string Path;
    size_t Size;
  };
  // s3rver leaves out the folders that hold folders only (it does not walk below a folder it
  // takes for a common prefix), so every folder here holds a file of its own.
  const std::vector<TFile> tree = {{"a.txt", 10},
                                   {"docs/one.bin", 5000},
                                   {"docs/two words.txt", 3},
                                   {"docs/deep/x", 0},
                                   {"docs/deep/y+z", 77},
                                   {"top/only/leaf.dat", 123456},
                                   {"top/t", 1},
                                   {"\xc3\xbc"
                                    "ber/f",
                                    9}};
  Ref<TS3BaseService> service = Service("tree");
  int64_t size = 0;
  for (const TFile& file : tree) {
    size += static_cast<int64_t>(file.Size);
    service->UploadContent(std::string(file.Size, 'q'), file.Path);
  }
  // A folder object of its own, as other programs leave them: a folder, not a file.
  service->UploadContent({}, "docs/deep/");
  auto root = Scan(Url("/tree/"));
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_TRUE(top);
  const auto totals = scan_test::TotalsOf(*top);
  EXPECT_EQ(totals.Size, size);
  EXPECT_EQ(totals.Files, static_cast<int64_t>(tree.size()));
  // docs, docs/deep, top, top/only, über
  EXPECT_EQ(totals.Folders, 5);
  EXPECT_EQ(root->GetPath().find("S3RVER"), std::string::npos);
  root->Dispose();
}

TEST_F(S3rver, DeleteRenameAndNewFolderChangeTheBucket) {
  Ref<TS3BaseService> service = Service("ops");
  for (const char* key : {"keep.txt", "old name.txt", "gone/a", "gone/b/c", "gone/b/d/e", "gone/", "stay/x"})
    service->UploadContent("content of " + std::string(key), key);
  auto root = Scan(Url("/ops/"));
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Ref<IRootOperations> held = RootOperationsOf(root.Get());
  auto* operations = dynamic_cast<TAamazonS3Operations*>(held.Get());
  ASSERT_TRUE(operations);
  Ref<IHierarchicalObject> gone = Query<IHierarchicalObject>(scan_test::Child(top, "gone"));
  Ref<IHierarchicalObject> stay = Query<IHierarchicalObject>(scan_test::Child(top, "stay"));
  ASSERT_TRUE(gone && stay);
  Ref<IHierarchicalObject> old = FileIn(top, "old name.txt");
  Ref<IHierarchicalObject> keep = FileIn(top, "keep.txt");
  ASSERT_TRUE(old && keep);
  EXPECT_TRUE(operations->CheckIfValid(gone));
  EXPECT_TRUE(operations->IsCommandSupported(TShellCommand(A::saRename), old));
  EXPECT_FALSE(operations->IsCommandSupported(TShellCommand(A::saRename), gone)) << "folders are not renamed";
  EXPECT_FALSE(operations->IsCommandSupported(TShellCommand(A::saDelete), gone)) << "a bucket has no Trash";

  operations->ExecuteCommand(gone, TShellCommand(A::saDeleteNoUndo));
  operations->ExecuteCommand(old, TShellCommand::Create(A::saRename, "new name.txt"));
  operations->ExecuteCommand(stay, TShellCommand::Create(A::saCreateNewFolder, "made"));
  EXPECT_EQ(Keys("ops", ""), (std::set<std::string>{"keep.txt", "new name.txt", "stay/x", "stay/made/"}));
  EXPECT_EQ(Service("ops")->GetObjectContent("new name.txt"), "content of old name.txt");
  EXPECT_FALSE(operations->CheckIfValid(gone));

  // Nothing is renamed over another object.
  EXPECT_THROW(operations->ExecuteCommand(keep, TShellCommand::Create(A::saRename, "new name.txt")), EOSError);
  EXPECT_EQ(Service("ops")->GetObjectContent("new name.txt"), "content of old name.txt");
  EXPECT_EQ(Service("ops")->GetObjectContent("keep.txt"), "content of keep.txt");

  // A rename whose copy the store refuses keeps the old object.
  service->DeleteKey("keep.txt");
  EXPECT_THROW(operations->ExecuteCommand(keep, TShellCommand::Create(A::saRename, "moved.txt")), EOSError);
  EXPECT_EQ(Keys("ops", "").count("moved.txt"), 0u);
  root->Dispose();
}

TEST_F(S3rver, ADownloadLandsWholeOrNotAtAll) {
  Ref<TS3BaseService> service = Service("ops");
  service->UploadContent("downloaded bytes", "dl/file.txt");
  auto root = Scan(Url("/ops/dl/"));
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Ref<IHierarchicalObject> file = FileIn(top, "file.txt");
  ASSERT_TRUE(file);
  test::TTempDir local("kiv-s3-dl");
  service->Download(file, local.File("file.txt"));
  std::ifstream in(local.File("file.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "downloaded bytes");
  service->DeleteKey("dl/file.txt");
  EXPECT_THROW(service->Download(file, local.File("missing.txt")), EOSError);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(local.Path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"file.txt"}) << "no partial file stays behind";
  root->Dispose();
}

// ---- The signature-checking store ------------------------------------------------------------------

class S3FakeStore : public ::testing::Test {
protected:
  void SetUp() override {
    if (!BotocoreAvailable()) GTEST_SKIP() << "python3-botocore is not installed (scripts/setup-deps)";
    ClearLogins();
    fDir = std::make_unique<test::TTempDir>("kiv-s3-fake");
    fServer = std::make_unique<loopback_test::TServerProcess>(
        std::vector<std::string>{cPython, cSigner, "serve", fDir->File("port")});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(fDir->File("port")); }, std::chrono::seconds(20)));
    std::ifstream(fDir->File("port")) >> fPort;
  }
  void TearDown() override {
    fServer.reset();
    fDir.reset();
    ClearLogins();
  }
  Ref<TS3BaseService> Service(const std::string& pSecret) {
    UseLogin("s3c", "fake-key", pSecret);
    return Make<TS3CompatibleRemoteStorageService>("127.0.0.1:" + std::to_string(fPort), "", "", "", "docs", "http");
  }

  std::unique_ptr<test::TTempDir> fDir;
  std::unique_ptr<loopback_test::TServerProcess> fServer;
  uint16_t fPort = 0;
};

TEST_F(S3FakeStore, AWrongSecretIsRefusedNotTakenForASignIn) {
  Ref<TS3BaseService> service = Service("wrong-secret");
  service->Authenticate(true);
  EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Failed);
  // Asked again, with no one to ask: the refusal, not a listing.
  service->ResetAuthentication();
  try {
    TCloudResponseInfo listing;
    service->GetBucket("", listing, {}, false);
    FAIL() << "a refused signature listed the bucket";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, cErrorNotAuthenticated);
  }
  TCloudResponseInfo response;
  response.StatusCode = 403;
  response.StatusMessage = "Forbidden - SignatureDoesNotMatch: no";
  try {
    TS3BaseService::CheckResponse(response);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
    EXPECT_NE(std::string(e.what()).find("Secret key may be wrong!"), std::string::npos);
  }
}

TEST_F(S3FakeStore, VersionsAreCountedAndReturned) {
  Ref<TS3BaseService> service = Service("fake-secret");
  service->Authenticate(true);
  ASSERT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
  EXPECT_EQ(service->GetBucketRegion(), "eu-west-3");
  const TS3VersionCount count = service->CountVersions("s3c://127.0.0.1/docs/", "a.txt");
  EXPECT_EQ(count.Count, 3);
  EXPECT_EQ(count.Size, 30);
  std::string path = "s3c://127.0.0.1:" + std::to_string(fPort) + "/docs/?scheme=http";
  Ref<IHierarchicalEnumerator> folder = TS3CompatibleFolderEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->Next());
  EXPECT_EQ(folder->GetObjectName(), "a.txt");
  EXPECT_EQ(dynamic_cast<TAmazonS3FolderEnumerator&>(*folder).GetOwner(), "owner-id");
  // 2024-05-01T10:00:00Z as the store wrote it, not shifted by the machine's zone.
  EXPECT_EQ(folder->GetLastChangeDate().Date, TKivFileTime::FromUnixTime(1714557600, 0).Date);
}

} // namespace
} // namespace kiv
