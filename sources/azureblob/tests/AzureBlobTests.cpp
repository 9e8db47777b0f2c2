// The Blob source against Azurite, the storage emulator, started by the test over HTTPS with a
// certificate of a test authority, under the host-style names of a real account
// (devstoreaccount1.blob.localhost, resolved to loopback by the request layer's resolve hook):
// signed requests accepted and a wrong key refused, listings paged to their end, a tree scanned
// with exact totals, and delete and rename on it.
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.HashUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/azureblob/Kiv.AzureBlob.RootOperations.h"
#include "sources/azureblob/Kiv.Enumerators.AzureBlob.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.ProductOptions.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using scan_test::TotalsOf;

// The same name is used to sign, in the host that ResolveEntry maps and in the target with a key,
// so these have to agree.
constexpr const char* cAccount = "devstoreaccount1";
// The emulator's published development key.
constexpr const char* cKey = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

// KIV_NPM_DIR has to be a string literal, since it is joined to the rest of the path at compile
// time.
std::string AzuriteProgram() { return KIV_NPM_DIR "/node_modules/.bin/azurite-blob"; }

// One emulator process with its certificate, data and log in a temporary folder. The constructor
// reports what is missing through SkipReason instead of throwing, so that a machine without the
// tools skips the tests and does not fail them. An object with a reason has no usable server.
class TAzurite {
public:
  TAzurite() {
    if (!fs::exists(AzuriteProgram())) {
      fSkip = "azurite-blob is not installed (scripts/setup-deps installs it)";
      return;
    }
    // The shell runs this, so both paths are in single quotes. The script leaves its files in the
    // temporary folder, where the server's arguments and CAFile() look for them.
    const std::string certs = "/usr/bin/python3 '" KIV_TESTSUPPORT_DATA "/blob_certs.py' '" + fFolder.Path() + "'";
    if (std::system(certs.c_str()) != 0) {
      fSkip = "/usr/bin/python3 with its cryptography module is needed for the emulator's certificate";
      return;
    }
    fs::create_directories(fFolder.Path() + "/data");
    // The port is chosen before the server exists, because the server's arguments, the endpoint
    // and the resolve entry all need the number.
    fPort = loopback_test::FreeLoopbackPort();
    loopback_test::TServerOptions options;
    options.StandardOutput = fFolder.Path() + "/azurite.log";
    options.StandardError = fFolder.Path() + "/azurite.log";
    fServer.Start({AzuriteProgram(), "--blobHost", "127.0.0.1", "--blobPort", std::to_string(fPort), "--location",
                   fFolder.Path() + "/data", "--silent", "--loose", "--skipApiVersionCheck", "--disableTelemetry",
                   "--cert", fFolder.Path() + "/server.pem", "--key", fFolder.Path() + "/server.key"},
                  options);
    // Started does not mean listening, so the port is tried every 20 ms for up to 20 s. The steady
    // clock keeps the limit right when the system time is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!loopback_test::Accepts(fPort) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The loop ends on success and on timeout alike; one more try tells them apart.
    if (!loopback_test::Accepts(fPort)) fSkip = "azurite-blob did not start";
  }
  // The server is stopped here, before the members go: its data, log and certificate lie in
  // fFolder.
  ~TAzurite() { fServer.Stop(); }

  const std::string& SkipReason() const { return fSkip; }
  uint16_t Port() const { return fPort; }
  std::string CAFile() const { return fFolder.Path() + "/ca.pem"; }
  // The endpoint option as a user enters it: the account's name is put in front.
  std::string Endpoint() const { return "https://blob.localhost:" + std::to_string(fPort); }
  // Host, port and address in one entry. It holds the full host with the account in front, which
  // is the name a request uses after the account was added to Endpoint().
  std::string ResolveEntry() const {
    return std::string(cAccount) + ".blob.localhost:" + std::to_string(fPort) + ":127.0.0.1";
  }

private:
  // Declared before fServer and therefore destroyed after it, so the folder outlives the process
  // that writes to it.
  test::TTempDir fFolder{"kiv-azurite"};
  loopback_test::TServerProcess fServer;
  uint16_t fPort = 0;
  std::string fSkip;
};

// The digest as lower-case hex, the form in which the enumerator shows a blob's MD5: 16 bytes
// become 32 digits.
std::string MD5Hex(const std::string& pData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(pData.data(), pData.size(), digest, &length, EVP_md5(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x1b gives '1' and then 'b'.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// The tests of this fixture share one emulator, and containers stay in it from test to test. Each
// test therefore works in containers of its own name, and a new test needs a name not used yet.
class AzureBlob : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gServer = new TAzurite();
    // The factory's registrations last as long as the process, while the suite's set-up runs again
    // when gtest repeats the tests; the flag keeps it to one registration.
    static std::once_flag registered;
    std::call_once(registered, [] {
      // This has to be asked before the Blob enumerator registers, as the list is no longer empty
      // afterwards.
      if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
      TAzureBlobEnumerator::Register();
    });
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }

  void SetUp() override {
    // Nothing has been changed at this point, and TearDown returns early on the same condition. A
    // setting made above this line would not be put back.
    if (!gServer->SkipReason().empty()) GTEST_SKIP() << gServer->SkipReason();
    fWasNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(true);
    UseKey(cKey);
    TUserLoginHelper::GetTempLogins()->Clear();
    // The fixture holds the options until TearDown, so the endpoint set on them lasts for the
    // whole test.
    fOptions = Make<testing::TPublishedOnlyOptions>();
    fOptions->SetCustomAzureBlobEndpoint(gServer->Endpoint());
    TKivRESTUtils::SetCAFile(gServer->CAFile());
    TKivRESTUtils::SetResolveEntries({gServer->ResolveEntry()});
  }
  // The resolve entries, the CA file, the logins and the command line belong to the process, not
  // to the test, so they are emptied for whatever runs next. gtest also calls this after a skip in
  // SetUp.
  void TearDown() override {
    if (!gServer->SkipReason().empty()) return;
    TKivRESTUtils::SetResolveEntries({});
    TKivRESTUtils::SetCAFile({});
    TUserLoginHelper::GetTempLogins()->Clear();
    TCommandLine::SetArguments({});
    SetNoGUIFlag(fWasNoGUI);
    fOptions = nullptr;
  }

  // The login as a run without a window is given it: on the command line.
  static void UseKey(const std::string& pKey) {
    // The first argument stands where a program's name does; the options follow it.
    TCommandLine::SetArguments({"vastmere", "-USERNAME", cAccount, "-PASSWORD", pKey});
  }

  // A signed-in service of the container, which is made when missing.
  static Ref<TAzureRemoteStorageService> Service(const std::string& pContainer) {
    auto service = Make<TAzureRemoteStorageService>(cAccount, cKey, pContainer);
    // 201 is a container just made and 409 one that exists already; both leave it ready for use.
    const int32_t status = service->GetBlobService()->CreateContainer(pContainer).StatusCode;
    EXPECT_TRUE(status == 201 || status == 409) << status;
    service->Authenticate(true);
    EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
    return service;
  }

  // Uploads the blobs on eight threads.
  static void Upload(TAzureRemoteStorageService& pService, const std::map<std::string, std::string>& pBlobs) {
    // A copy as a vector, because the threads pick their items by index.
    std::vector<std::pair<std::string, std::string>> items(pBlobs.begin(), pBlobs.end());
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        // The atomic increment hands each index to one thread only. With three items, the threads
        // that draw 3 or more find nothing left and end.
        for (size_t i; (i = next++) < items.size();) {
          try {
            pService.PutBlob(items[i].first, items[i].second);
          } catch (const std::exception&) {
            // An exception that left the thread's function would end the whole process, so it is
            // counted here and judged after the join.
            ++failures;
          }
        }
      });
    for (std::thread& thread : threads) thread.join();
    // ASSERT needs a function returning void and leaves only this one; the calling test goes on
    // with the failure recorded.
    ASSERT_EQ(failures.load(), 0);
  }

  // The names at every depth, since no delimiter is given: "f/one.txt" is listed as itself and not
  // as a folder "f". A set makes the comparison independent of the listing's order.
  static std::set<std::string> Names(TAzureRemoteStorageService& pService, const std::string& pPrefix = {}) {
    std::set<std::string> names;
    for (const TAzureBlobItem& blob : pService.ListAll(pPrefix, {}).Blobs) names.insert(blob.Name);
    return names;
  }

  // Scans with four threads and waits at most a minute for the end.
  static Ref<TAzureBlobRoot> Scan(const std::string& pUrl) {
    TScanSettings settings;
    settings.MaximumThreads = 4;
    return realscan::ScanAndWait<TAzureBlobRoot>(pUrl, std::chrono::minutes(1), settings);
  }

  static TAzurite* gServer;
  Ref<testing::TPublishedOnlyOptions> fOptions;
  bool fWasNoGUI = false;
};

TAzurite* AzureBlob::gServer = nullptr;

TEST(AzureBlobPaths, BrowserLinksBecomeContainerAndFolder) {
  struct TCase {
    std::string Link, Container, Folder;
  };
  // The last case has a folder named like its container: only the first path segment may be taken
  // away, which leaves "/a". A slash at the end alone makes no folder.
  const std::vector<TCase> cases = {
      {"https://acct.blob.core.windows.net/docs", "docs", ""},
      {"https://acct.blob.core.windows.net/docs/a/b", "docs", "/a/b"},
      {"https://acct.blob.core.windows.net/docs/", "docs", ""},
      {"https://acct.blob.core.windows.net/a/a", "a", "/a"},
  };
  for (const TCase& c : cases) {
    TURL url = TAzureRemoteStorageService::ConvertToInternalURL(TURL::Create(c.Link));
    EXPECT_EQ(url.Protocol, "azureblob") << c.Link;
    EXPECT_EQ(url.Host, c.Container) << c.Link;
    EXPECT_EQ(url.Path, c.Folder) << c.Link;
    EXPECT_EQ(url.Username, "acct") << c.Link;
  }
  // A host of another service and a target without a container are both refused.
  for (const char* other : {"https://example.com/docs", "azureblob:///x"})
    EXPECT_FALSE(TAzureRemoteStorageService::IsValid(TURL::Create(other))) << other;
  // The factory's probe takes no "every container" target.
  std::string star = "azureblob://*/";
  EXPECT_FALSE(TAzureBlobEnumerator::CreateForPath(star, {}));
}

TEST(AzureBlobPaths, TheEndpointKeepsAGivenSchemeAndNeverLosesHTTPS) {
  struct TCase {
    std::string Option, Protocol, Endpoint;
  };
  // Without a scheme the result is https, and the trailing slash is dropped. An account that
  // already leads the host is not put in front a second time. A given port stays.
  const std::vector<TCase> cases = {
      {"", "https", ""},
      {"https://blob.example.net", "https", "acct.blob.example.net"},
      {"blob.example.net/", "https", "acct.blob.example.net"},
      {"acct.blob.example.net", "https", "acct.blob.example.net"},
      {"http://blob.example.net:8080", "http", "acct.blob.example.net:8080"},
      // An address takes the account in its path instead.
      {"http://127.0.0.1:10000", "http", "127.0.0.1:10000"},
  };
  auto options = Make<testing::TPublishedOnlyOptions>();
  for (const TCase& c : cases) {
    options->SetCustomAzureBlobEndpoint(c.Option);
    TAzureConnection connection;
    connection.AccountName = "acct";
    TAzureRemoteStorageService::ApplyCustomEndpoint(connection);
    EXPECT_EQ(connection.Protocol, c.Protocol) << c.Option;
    EXPECT_EQ(connection.BlobEndpoint, c.Endpoint) << c.Option;
    // Only an empty option leaves the service's default endpoints in use.
    EXPECT_EQ(connection.UseDefaultEndpoints, c.Option.empty()) << c.Option;
  }
  options->SetCustomAzureBlobEndpoint("http://127.0.0.1:10000");
  auto service = Make<TAzureRemoteStorageService>("acct", cKey, "box");
  // With an address as host, the account becomes the first path segment, before the container. The
  // blob's name is escaped as UTF-8, but its slashes stay: the space becomes %20 and ü becomes
  // %C3%BC.
  EXPECT_EQ(service->GetBlobService()->BlobURL("box", "a b/ü.txt"), "http://127.0.0.1:10000/acct/box/a%20b/%C3%BC.txt");
  options->SetCustomAzureBlobEndpoint("");
  // This is the service made under the former option, so the endpoint must not be fixed when a
  // service is constructed.
  EXPECT_EQ(service->GetBlobService()->ServiceURL(), "https://acct.blob.core.windows.net");
}

TEST(AzureBlobPaths, LastModifiedIsTheUTCInstantWhateverTheZone) {
  const char* old = std::getenv("TZ");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Pacific/Kiritimati", 1);
  ::tzset();
  // The zone set above is 14 hours ahead of UTC. Read as local time, the text would give a value
  // 50400 seconds too small.
  EXPECT_EQ(TAzureBlobEnumerator::ParseLastModified("Mon, 02 Jan 2006 15:04:05 GMT"),
            TKivFileTime::FromUnixTime(1136214245, 0));
  // A variable that was not set is removed again, not set to an empty text, which is a different
  // state.
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  // Another date format and an unknown month both raise an error instead of giving some wrong
  // time.
  EXPECT_THROW(TAzureBlobEnumerator::ParseLastModified("2006-01-02"), EOSError);
  EXPECT_THROW(TAzureBlobEnumerator::ParseLastModified("Mon, 02 Foo 2006 15:04:05 GMT"), EOSError);
  EXPECT_EQ(TAzureBlobEnumerator::MD5Text("1B2M2Y8AsgTpgAmY7PhCfg=="), "d41d8cd98f00b204e9800998ecf8427e");
  // Four Base64 characters hold only three bytes. That is no MD5, which has 16, so the text stays
  // empty.
  EXPECT_EQ(TAzureBlobEnumerator::MD5Text("AAAA"), "");
}

TEST(AzureBlobPaths, NetworkFailuresAreTriedFourTimesWithDoublingPauses) {
  auto options = Make<testing::TPublishedOnlyOptions>();
  // Nothing listens there.
  options->SetCustomAzureBlobEndpoint("http://127.0.0.1:" + std::to_string(loopback_test::FreeLoopbackPort()));
  std::vector<int64_t> pauses;
  // The pauses are recorded instead of slept, which saves the test about seven seconds (1 + 2 +
  // 4). The sleeper is shared by all services and refers to the local vector.
  TAzureRemoteStorageService::SetRetrySleeper([&](std::chrono::milliseconds p) { pauses.push_back(p.count()); });
  auto service = Make<TAzureRemoteStorageService>("acct", cKey, "box");
  try {
    service->DeleteBlob("a.txt");
    ADD_FAILURE() << "a delete that never reached the service passed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, cErrorInternetCannotConnect);
  }
  // Taken back before the first ASSERT, which may leave the test: the sleeper must not outlive the
  // vector it writes to.
  TAzureRemoteStorageService::SetRetrySleeper(nullptr);
  // Four tries have three pauses between them.
  ASSERT_EQ(pauses.size(), 3u);
  // The first pause is about a second but not exact, so the later ones are compared with it: 950
  // would have to be followed by 1900 and 3800.
  EXPECT_GE(pauses[0], 900);
  EXPECT_LT(pauses[0], 1100);
  EXPECT_EQ(pauses[1], 2 * pauses[0]);
  EXPECT_EQ(pauses[2], 4 * pauses[0]);
}

TEST_F(AzureBlob, AWrongKeyIsRefusedAndTheRightOneSignsIn) {
  // The container is made with the right key first, so that a refusal below can only come from the
  // key.
  Service("login");
  const std::string wrong = "d3Jvbmcga2V5IHdyb25nIGtleSB3cm9uZyBrZXkgd3Jvbmcga2V5IHdyb25nIGtleQ==";
  // One key is well-formed but not the account's; the other cannot even be decoded, so no
  // signature can be made with it.
  for (const std::string& key : {wrong, std::string("not base64!")}) {
    UseKey(key);
    // Made without a key, the service has to take the one UseKey put on the command line.
    auto service = Make<TAzureRemoteStorageService>(cAccount, std::string(), "login");
    try {
      // Both a throw and a plain return are accepted here; what counts is the state checked
      // afterwards.
      service->Authenticate(true);
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, cErrorNotAuthenticated) << key;
    }
    EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Failed) << key;
    // What failed is not kept as the service's key.
    EXPECT_TRUE(service->GetBaseURL().Password.empty()) << key;
  }
  // An earlier failure must not stand in the way of a new service with the right key.
  UseKey(cKey);
  auto service = Make<TAzureRemoteStorageService>(cAccount, std::string(), "login");
  service->Authenticate(true);
  EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
}

TEST_F(AzureBlob, ContainersAndBlobsArePagedToTheirEnd) {
  // 101 containers: the last one is on the second page of 100.
  {
    auto first = Service("page000");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        auto client = first->GetBlobService();
        // Each thread takes every fourth number: the first 1, 5, ... 97, the last 4, 8, ... 100.
        // Together they make page001 to page100 without meeting.
        for (int i = 1 + t; i <= 100; i += 4) {
          char name[16];
          std::snprintf(name, sizeof name, "page%03d", i);
          // Unlike in Service(), 409 counts as a failure here, as none of these names may exist
          // yet.
          if (client->CreateContainer(name).StatusCode != 201) ++failures;
        }
      });
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(failures.load(), 0);
  }
  // This container was just made by the threads, so the service answers 409, which Service()
  // accepts.
  auto service = Service("page100");
  std::map<std::string, std::string> blobs;
  // Each blob holds its own number as text, so none is empty: 10 of one byte, 90 of two, 900 of
  // three and one of four, 2894 bytes in all.
  for (int i = 0; i < 1001; ++i) blobs["many/blob" + std::to_string(i)] = std::to_string(i);
  Upload(*service, blobs);

  std::string path = "azureblob://page100/many/";
  Ref<IHierarchicalEnumerator> enumerator = TAzureBlobEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(enumerator);
  // With 100 to a page, the 1001 blobs need eleven pages, the last with a single blob.
  TAzureRemoteStorageService::SetBlobPageSize(100);
  std::set<std::string> names;
  int64_t size = 0;
  while (enumerator->Next()) {
    names.insert(enumerator->GetObjectName());
    size += enumerator->GetSize();
  }
  // The page size is shared by all services, so it is set back before anything is checked.
  TAzureRemoteStorageService::SetBlobPageSize(0);
  EXPECT_EQ(names.size(), 1001u);
  int64_t expected = 0;
  for (const auto& [name, content] : blobs) expected += static_cast<int64_t>(content.size());
  // The set of names shows a missing blob but hides one delivered twice; the sum of sizes shows
  // that too.
  EXPECT_EQ(size, expected);

  auto client = service->GetBlobService();
  size_t containers = 0;
  std::string marker;
  int pages = 0;
  // The first request has an empty marker, and each later one continues from the marker of the
  // page before. An empty marker in the answer means the end.
  do {
    TRESTResponse response = client->ListContainers(marker, 100, true);
    ASSERT_EQ(response.StatusCode, 200);
    TAzureContainerPage page = TAzureBlobClient::ParseContainerList(response.Body);
    // The emulator also holds the containers of other tests, so only this test's names are
    // counted.
    for (const TAzureContainerItem& c : page.Containers) containers += c.Name.starts_with("page") ? 1 : 0;
    marker = page.NextMarker;
    ++pages;
  } while (!marker.empty());
  EXPECT_EQ(containers, 101u);
  EXPECT_GE(pages, 2);
}

TEST_F(AzureBlob, AFolderListsItsBlobsAndSubFoldersOnce) {
  auto service = Service("listing");
  // "d/" is an empty blob that marks a folder, while "d/e" and "d/e f" exist only as parts of
  // names. The space and the ü test the escaping.
  Upload(*service, {{"a.txt", "top"}, {"d/", ""}, {"d/x.txt", "xx"}, {"d/e/y.txt", "yyy"}, {"d/e f/ü z.bin", "zzzz"}});
  struct TItem {
    bool Folder;
    int64_t Size;
  };
  auto listed = [](const std::string& pUrl) {
    // CreateForPath takes a path it may rewrite, so it needs a variable and not the constant
    // argument.
    std::string path = pUrl;
    Ref<IHierarchicalEnumerator> enumerator = TAzureBlobEnumerator::CreateForPath(path, {});
    std::map<std::string, TItem> items;
    while (enumerator && enumerator->Next())
      items[enumerator->GetObjectName()] = {enumerator->IsFolder(), enumerator->GetSize()};
    return items;
  };
  // Read again, a folder is listed alone with the service's delimiter listing: the same items.
  {
    std::string path = "azureblob://listing/d/";
    Ref<IHierarchicalEnumerator> enumerator = TAzureBlobEnumerator::CreateForPath(path, {});
    std::set<std::string> walk, alone;
    while (enumerator->Next()) walk.insert(enumerator->GetObjectName() + (enumerator->IsFolder() ? "/" : ""));
    // The same enumerator starts over here, now listing just its own folder.
    enumerator->Reset({});
    while (enumerator->Next()) alone.insert(enumerator->GetObjectName() + (enumerator->IsFolder() ? "/" : ""));
    EXPECT_EQ(walk, (std::set<std::string>{"x.txt", "e/", "e f/"}));
    EXPECT_EQ(alone, walk);
  }
  // The container is called "listing"; the target finds it in capitals too.
  auto top = listed("azureblob://LISTING/");
  // The count is asserted first, because operator[] would add an entry for a name that is missing.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_FALSE(top["a.txt"].Folder);
  EXPECT_EQ(top["a.txt"].Size, 3);
  EXPECT_TRUE(top["d"].Folder);
  // The marker blob "d/" is the folder itself, no item of it.
  auto d = listed("azureblob://listing/d/");
  ASSERT_EQ(d.size(), 3u) << "x.txt, e and \"e f\"";
  EXPECT_EQ(d["x.txt"].Size, 2);
  EXPECT_TRUE(d["e"].Folder);
  EXPECT_TRUE(d["e f"].Folder);

  std::string path = "azureblob://listing/d/e f";
  Ref<IHierarchicalEnumerator> enumerator = TAzureBlobEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(enumerator && enumerator->Next());
  EXPECT_EQ(enumerator->GetObjectName(), "ü z.bin");
  // The name is given decoded, but the full path is a URL and keeps its escapes.
  EXPECT_EQ(enumerator->GetFullPath(), "azureblob://listing/d/e%20f/%C3%BC%20z.bin");
  EXPECT_EQ(enumerator->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_MD5)), MD5Hex("zzzz"));
  const TKivFileTime modified = enumerator->GetLastChangeDate();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Ten minutes either way allow for a slow run, while an error of a whole time zone hour would
  // still show.
  EXPECT_GT(modified, TKivFileTime::FromUnixTime(now - 600, 0));
  EXPECT_LT(modified, TKivFileTime::FromUnixTime(now + 600, 0));

  for (const char* missing : {"azureblob://listing/nothing/", "azureblob://nocontainer/"}) {
    std::string p = missing;
    Ref<IHierarchicalEnumerator> e = TAzureBlobEnumerator::CreateForPath(p, {});
    // Creating the enumerator succeeds even for a missing folder or container; the error comes
    // with the first Next() and is not taken for an empty folder.
    ASSERT_TRUE(e);
    EXPECT_THROW(e->Next(), EOSError) << missing;
  }
}

TEST_F(AzureBlob, AKeyInTheTargetGoesToTheLoginsAndNowhereElse) {
  Service("secret");
  // The login leaves the command line, so the key in the target is the only one at hand.
  TCommandLine::SetArguments({"vastmere"});
  // The key contains '/', '+' and '=', so it is encoded to stay within the login part of the URL.
  std::string path = std::string("azureblob://") + cAccount + ":" + TURL::EncodeAuth(cKey) + "@secret/";
  Ref<IHierarchicalEnumerator> enumerator = TAzureBlobEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(enumerator);
  // CreateForPath rewrote the caller's own string, so a caller that shows or stores the path
  // afterwards has no key in it.
  EXPECT_EQ(path, "azureblob://secret/");
  EXPECT_EQ(path.find("Eby8"), std::string::npos);
  auto* blob = dynamic_cast<TAzureBlobEnumerator*>(enumerator.Get());
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->GetEnumeratedPath(), "azureblob://secret/");
  // The login of this run signs in.
  EXPECT_FALSE(enumerator->Next());
  EXPECT_EQ(blob->GetAzureService()->GetAuthenticationState(), TAuthenticationState::Authenticated);
}

TEST_F(AzureBlob, ATreeScansWithExactTotalsAndItsOperationsKeepItWhole) {
  auto service = Service("tree");
  std::map<std::string, std::string> blobs = {
      {"readme.md", std::string(120, 'r')},
      {"docs/a.pdf", std::string(70000, 'a')},
      {"docs/b.txt", "b"},
      {"docs/old/c.log", std::string(4096, 'c')},
      {"docs/old/deep/d.bin", std::string(9, 'd')},
      {"photos/2024/jan/p1.jpg", std::string(300000, 'p')},
      {"photos/2024/jan/p2.jpg", std::string(12345, 'q')},
      {"Übersicht/写真.png", std::string(777, 'u')},
  };
  Upload(*service, blobs);
  int64_t bytes = 0;
  std::set<std::string> folders;
  for (const auto& [name, content] : blobs) {
    bytes += static_cast<int64_t>(content.size());
    // Every slash ends one folder name: "docs/old/deep/d.bin" gives docs, docs/old and
    // docs/old/deep. The set counts each once, seven for the whole tree.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      folders.insert(name.substr(0, slash));
  }
  Ref<TAzureBlobRoot> root = Scan("azureblob://tree/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetPath().find(cKey), std::string::npos);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_TRUE(top);
  const auto totals = TotalsOf(*top);
  // The sum of the contents above: 387348 bytes in 8 files.
  EXPECT_EQ(totals.Size, bytes);
  EXPECT_EQ(totals.Files, static_cast<int64_t>(blobs.size()));
  EXPECT_EQ(totals.Folders, static_cast<int64_t>(folders.size()));

  auto operations = Make<TAzureBlobOperations>(Ref<IHierarchicalRoot>(root.Get()));
  Ref<TCustomFolderData> docs = scan_test::Child(top, "docs");
  Ref<TCustomFolderData> photos = scan_test::Child(top, "photos");
  ASSERT_TRUE(docs && photos);
  EXPECT_TRUE(operations->CheckIfValid(Ref<IHierarchicalObject>(docs.Get())));

  // A new folder: a container has none that are empty.
  try {
    TShellCommand create(TShellAction::saCreateNewFolder);
    create.Destination = "new";
    operations->ExecuteCommand(Ref<IHierarchicalObject>(docs.Get()), create);
    ADD_FAILURE() << "a new folder was reported made";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 50u);
    EXPECT_EQ(e.Message(), "Azure Blob Storage does not support adding empty folders.");
  }

  // The container's top is no folder to delete: nothing goes.
  EXPECT_THROW(operations->ExecuteCommand(Ref<IHierarchicalObject>(top.Get()),
                                          TShellCommand(TShellAction::saDeleteNoUndo)),
               EInvalidOperation);

  // Renaming onto a name in use is refused, and nothing moves.
  TShellCommand rename(TShellAction::saRename);
  rename.Destination = "photos";
  try {
    operations->ExecuteCommand(Ref<IHierarchicalObject>(docs.Get()), rename);
    ADD_FAILURE() << "a rename onto another folder passed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 183u);
  }
  std::set<std::string> before;
  for (const auto& [name, content] : blobs) before.insert(name);
  // This covers the failed attempts above as well: none of them may have changed the container.
  EXPECT_EQ(Names(*service), before);

  // A folder renamed: every blob under it moves, none is lost or left behind.
  rename.Destination = "papers";
  operations->ExecuteCommand(Ref<IHierarchicalObject>(docs.Get()), rename);
  std::set<std::string> after;
  // substr(5) cuts off "docs/", so "docs/old/c.log" is expected as "papers/old/c.log".
  for (const auto& [name, content] : blobs) after.insert(name.starts_with("docs/") ? "papers/" + name.substr(5) : name);
  EXPECT_EQ(Names(*service), after);
  // The container is scanned anew, so that the renamed folder is looked for in what the service
  // now lists.
  Ref<TAzureBlobRoot> again = Scan("azureblob://tree/");
  ASSERT_TRUE(again);
  auto operations2 = Make<TAzureBlobOperations>(Ref<IHierarchicalRoot>(again.Get()));
  Ref<IHierarchicalElement> top2 = again->GetHierarchicalObject();
  Ref<TCustomFolderData> papers = scan_test::Child(top2, "papers");
  ASSERT_TRUE(papers);
  EXPECT_EQ(TotalsOf(*papers).Size, 70000 + 1 + 4096 + 9);

  // Deleting a folder removes every blob below it.
  operations2->ExecuteCommand(Ref<IHierarchicalObject>(scan_test::Child(top2, "photos").Get()),
                              TShellCommand(TShellAction::saDeleteNoUndo));
  EXPECT_TRUE(Names(*service, "photos/").empty());
  // Two of the eight blobs lay below photos/, so six remain.
  EXPECT_EQ(Names(*service).size(), blobs.size() - 2);
  // The folder was deleted through the second scan's operations, yet the first scan's element for
  // it must now count as invalid.
  EXPECT_FALSE(operations->CheckIfValid(Ref<IHierarchicalObject>(photos.Get())));
}

TEST_F(AzureBlob, BlobsAreRenamedDownloadedAndDeletedOnlyWhenTheServiceSaysSo) {
  auto service = Service("files");
  Upload(*service, {{"keep.txt", "keep me"}, {"f/one.txt", "one"}, {"f/two.txt", "two"}});

  TAzureBlobOperations::Rename(*service, "keep.txt", "kept.txt");
  EXPECT_EQ(Names(*service), (std::set<std::string>{"kept.txt", "f/one.txt", "f/two.txt"}));
  // No blob is called "f", but two names begin with "f/", and that is enough for the name to be in
  // use.
  EXPECT_THROW(TAzureBlobOperations::Rename(*service, "kept.txt", "f"), EOSError);
  // The new name is taken within the blob's own folder, so this means "f/two.txt", which exists.
  EXPECT_THROW(TAzureBlobOperations::Rename(*service, "f/one.txt", "two.txt"), EOSError);
  // A slash in the new name would move the blob to another folder, which a rename does not do.
  EXPECT_THROW(TAzureBlobOperations::Rename(*service, "f/one.txt", "a/b"), EOSError);
  // A copy of a blob that is not there copies nothing and deletes nothing.
  EXPECT_THROW(service->CopyBlob("missing.txt", "f/one.txt"), EOSError);
  EXPECT_EQ(Names(*service), (std::set<std::string>{"kept.txt", "f/one.txt", "f/two.txt"}));

  test::TTempDir local("kiv-azure-download");
  // The folder "sub" does not exist yet; the download has to make it.
  service->DownloadBlob("kept.txt", local.Path() + "/sub/kept.txt");
  std::ifstream in(local.Path() + "/sub/kept.txt");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
  // A blob that is gone: an error, and no file with the service's error text.
  EXPECT_THROW(service->DownloadBlob("gone.txt", local.Path() + "/gone.txt"), EOSError);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(local.Path())) files += entry.is_regular_file() ? 1 : 0;
  // Just kept.txt: the failed download left neither its target nor a temporary file.
  EXPECT_EQ(files, 1u);
  // A launcher from the container is never handed to the desktop.
  EXPECT_THROW(TAzureBlobOperations::Open(*service, "start.desktop", "f/one.txt"), EOSError);
  // A delete the service refuses is no success.
  EXPECT_THROW(service->DeleteBlob("gone.txt"), EOSError);
  service->DeleteBlob("kept.txt");
  EXPECT_EQ(Names(*service), (std::set<std::string>{"f/one.txt", "f/two.txt"}));
}

} // namespace
} // namespace kiv
