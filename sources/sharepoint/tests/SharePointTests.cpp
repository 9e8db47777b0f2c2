/*
 * Tests the SharePoint sign-in, requests, scans and on-demand metadata, for the most part against
 * a fake server that each fixture object owns and fills with the small tree from Sites(). A
 * typical test builds a service or an enumerator from one of the server's addresses, lets it run,
 * and then compares both the results and the number of requests the server counted. Tests that
 * need no server check address building, the order of sign-in kinds and the refusal of plain http.
 * Hooks such as the sleeper, the clock, the sign-in hosts and the browser opener are static and
 * shared by the whole process. A test that sets one has to put it back, because the fixture's
 * TearDown resets only the main-thread test and the sleeper.
 */
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.SharePointFake.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kiv {
namespace {

using E = TSharepointEnumerationType;
using nlohmann::json;

// The stand-in's sites: three collections; the first holds a sub-web and a library of more files
// than one list view may show.
json Sites() {
  // The JSON library turns a braced list into an object when each element is a pair that begins
  // with a string, so the files become name-to-size members, while {12000, 5} stays an array. The
  // name it's.txt is there for the quoting tests. Docs adds up to 10 + 20 + 30 = 60 bytes,
  // counting Sub.
  json a = {{"title", "A"},
            {"tree",
             {{"Docs", {{"files", {{"a.txt", 10}, {"it's.txt", 20}}}, {"folders", {{"Sub", {{"files", {{"c.txt", 30}}}}}}}}},
              {"Big", {{"generate", {12000, 5}}, {"folders", {{"inner", {{"files", {{"x.bin", 100}}}}}}}}}}}};
  json team = {{"title", "Team"}, {"tree", {{"Lib", {{"files", {{"t.txt", 7}}}}}}}};
  // The three sizes add up to 3050, a total that several tests rely on. A file added here also
  // changes the count of three that the sign-in tests expect from Docs.
  json b = {{"title", "B"}, {"tree", {{"Docs", {{"files", {{"b1", 1000}, {"b2", 2000}, {"ra.ver", 50}}}}}}}};
  // An explicit json::object() is needed for a folder without content, since empty braces would
  // give a JSON null.
  json c = {{"title", "C"}, {"tree", {{"Empty", json::object()}}}};
  // Each user is granted one kind of sign-in. /sites/a/team is a site but is not listed among the
  // collections, so it can be reached only as a sub-web of /sites/a, and its file counts towards
  // that collection.
  return {{"users",
           {{"alice", {{"password", "s3cret"}, {"kind", "http"}}},
            {"bob@online.example", {{"password", "b]]>0b"}, {"kind", "sts"}}},
            {"carol@fed.example", {{"password", "c4rol"}, {"kind", "adfs"}}}}},
          {"threshold", 5000},
          {"sites", {{"/sites/a", a}, {"/sites/a/team", team}, {"/sites/b", b}, {"/sites/c", c}}},
          {"collections", {"/sites/a", "/sites/b", "/sites/c"}}};
}

// Files and bytes of /sites/a with its sub-web: Docs 3 files (60), Big 12000 generated (5 + i % 10
// each) and inner's one (100), the team's one (7).
int64_t BigBytes() {
  // Works out as 12000 * 5 + 1200 * 45 = 114000, because i % 10 runs through 0 to 9 exactly 1200
  // times.
  int64_t bytes = 0;
  for (int i = 0; i < 12000; ++i) bytes += 5 + i % 10;
  return bytes;
}

// The test framework builds a new fixture for each test, so each gets its own server with its own
// request count. That is why tests can expect exact numbers of requests.
class TFakeSharePoint : public sharepoint_test::TSharePointFake {
public:
  TFakeSharePoint() : TSharePointFake(KIV_SHAREPOINT_FAKE, Sites()) {}
};

struct TTotals {
  int64_t Files = 0, Folders = 0, Bytes = 0;
};

// Adds a whole subtree to pTotals, depth first. Bit 16 is the Windows directory attribute; an
// entry that carries it counts as a folder and is descended into, and its own size is left out.
// The enumerator handed in is not counted itself, so a site's totals hold what lies below it,
// sub-webs included as folders.
void Walk(const Ref<IHierarchicalEnumerator>& pEnumerator, TTotals& pTotals) {
  while (pEnumerator->Next()) {
    if (pEnumerator->GetAttributes().Value & 16) {
      ++pTotals.Folders;
      Walk(pEnumerator->GetChildHierarchicalEnumerator(), pTotals);
    } else {
      ++pTotals.Files;
      pTotals.Bytes += pEnumerator->GetSize();
    }
  }
}

// Shared ground for the tests that talk to the fake server. It replaces real waiting with a record
// of the requested pauses, so throttling tests finish at once and can compare the exact delays.
class SharePoint : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip leaves only this function. The framework then passes over the test body but still
    // calls TearDown, which has to cope with hooks that were not set.
    if (!fServer.Port()) GTEST_SKIP() << "the SharePoint stand-in did not start";
    TSharePointStorageService::SetMainThreadTest([] { return false; });
    // The lambda holds a pointer to this fixture, so TearDown must remove it before the object
    // goes away.
    TSharePointStorageService::SetSleeper([this](uint32_t pMilliseconds) { fSlept.push_back(pMilliseconds); });
  }
  void TearDown() override {
    TSharePointStorageService::SetMainThreadTest(nullptr);
    TSharePointStorageService::SetSleeper(nullptr);
  }
  Ref<IHierarchicalEnumerator> Open(const std::string& pPath) {
    // CreateForPath is given a modifiable string, so it works on a local copy and the caller's
    // argument stays as it was.
    std::string path = pPath;
    return TSharepointEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions());
  }

  TFakeSharePoint fServer;
  // Pauses in milliseconds, in the order they were asked for.
  std::vector<uint32_t> fSlept;
};

TEST(SharePointSignIn, KindsAreTriedInTheirOrder) {
  using A = TAuthType;
  const TAuthTypes all{A::atSTSWithoutAssertion, A::atHTTP, A::atSTSWithAssertion, A::atADAL};
  struct TCase {
    std::string User;
    TAuthTypes Allowed;
    std::vector<A> Expected;
  };
  // A login with an ordinary name keeps the order STS without assertion, HTTP, STS with assertion,
  // ADAL. An empty name or an "auth:" login moves ADAL to the front and leaves the rest in order.
  // Kinds that are not allowed stay out even when the login hints at them: the certificate login
  // with only HTTP allowed yields just HTTP.
  const std::vector<TCase> cases = {
      {"alice@contoso.com", all, {A::atSTSWithoutAssertion, A::atHTTP, A::atSTSWithAssertion, A::atADAL}},
      {"", all, {A::atADAL, A::atSTSWithoutAssertion, A::atHTTP, A::atSTSWithAssertion}},
      {"auth:MSAL", all, {A::atADAL, A::atSTSWithoutAssertion, A::atHTTP, A::atSTSWithAssertion}},
      {"certificate:/k.pfx", TAuthTypes{A::atHTTP}, {A::atHTTP}},
      {"", TAuthTypes{A::atHTTP, A::atSTSWithAssertion}, {A::atHTTP, A::atSTSWithAssertion}},
  };
  for (const TCase& c : cases) {
    TURL url = TURL::Create("https://example.com/sites/a");
    url.Username = c.User;
    EXPECT_EQ(TSharePointAuthenticator::TrialOrder(url, c.Allowed), c.Expected) << c.User;
  }
}

TEST(SharePointRequests, AccessorsAndAliasesKeepPathsOutOfTheAddress) {
  struct TCase {
    std::string Path;
    bool Folder;
    std::string Accessor;
  };
  // A folder's trailing slash is dropped. A percent sign in the name switches from the ...Url call
  // to the ...Path(decodedurl=) call, with the sign itself written as %25.
  const std::vector<TCase> cases = {
      {"/sites/a/Docs/x.txt", false, "GetFileByServerRelativeUrl('/sites/a/Docs/x.txt')"},
      {"/sites/a/Docs/", true, "GetFolderByServerRelativeUrl('/sites/a/Docs')"},
      {"/sites/a/100%", true, "GetFolderByServerRelativePath(decodedurl='/sites/a/100%25')"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TSharePointStorageService::GetServerRelativeAccessor(c.Path, c.Folder), c.Accessor) << c.Path;
  // A quote in a name is doubled and then encoded: it cannot end the quoted path.
  const std::string quoted = TSharePointStorageService::GetServerRelativeAccessor("/a/it's", false);
  EXPECT_EQ(quoted.find("it's"), std::string::npos) << quoted;
  // The quoted path moves out of the address into the parameter @v at the end. It is joined with
  // "&" when a query is already there, and with "?" when there is none, as in the next check. An
  // address without a quoted path comes back unchanged.
  EXPECT_EQ(TSharePointStorageService::UseParameterAlias(
                "https://h/_api/Web/GetFolderByServerRelativeUrl('/sites/a/Docs')/Folders?$select=Name"),
            "https://h/_api/Web/GetFolderByServerRelativeUrl(@v)/Folders?$select=Name&@v='/sites/a/Docs'");
  EXPECT_EQ(TSharePointStorageService::UseParameterAlias("https://h/_api/Web/GetFileByServerRelativeUrl('/x')"),
            "https://h/_api/Web/GetFileByServerRelativeUrl(@v)?@v='/x'");
  EXPECT_EQ(TSharePointStorageService::UseParameterAlias("https://h/_api/Web/webs"), "https://h/_api/Web/webs");
}

TEST(SharePointRequests, NothingIsSentOverPlainHTTP) {
  // A listener that would see any connection attempt.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The port stays zero, so the system picks a free one on bind; getsockname below reads back
  // which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Once the socket listens, the system completes incoming connections into the queue without an
  // accept call, so even an attempt that was dropped at once would be noticed at the end.
  ASSERT_EQ(listen(s, 4), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string plain = "http://alice:pw@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/sites/a";
  TCloudHTTP client;
  EXPECT_THROW(client.Get(plain + "/_api/Web/"), ENetException);
  EXPECT_THROW(client.Post(plain + "/_api/contextinfo", {}), ENetException);
  std::string path = plain;
  // The enumerator reports a refused address as an empty reference, whereas the HTTP client above
  // throws.
  EXPECT_FALSE(TSharepointEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions()));
  auto service = Make<TSharePointStorageService>(TURL::Create(plain), TAuthTypes{TAuthType::atHTTP});
  // Authenticate does not throw here; the outcome has to be read from the state.
  service->Authenticate(true);
  EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Failed);
  // A tenant address becomes https and stays so whatever the host answers; nothing is downgraded.
  for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>>{
           {"sharepoint://h.example/", "https"}, {"https://h.example/", "https"}, {"http://h.example/", "http"}})
    EXPECT_EQ(TSharepointSiteCollectionsEnumerator::EvaluateProtocol(TURL::Create(given)).Protocol, expected) << given;
  // The socket is non-blocking, so accept returns -1 at once when nobody has connected. On a
  // blocking socket this line would hang in exactly the case that should pass.
  EXPECT_LT(accept(s, nullptr, nullptr), 0);
  close(s);
}

TEST(SharePointOperations, ItemsOpenInTheBrowser) {
  // The login is removed from the address and a space becomes %20, but %3F is already encoded and
  // must not turn into %253F. With the flag set the result is the containing folder: "a b.txt" is
  // cut off and Docs/ remains, without the web=1 that files get.
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"https://alice:pw@h.example/sites/a/Docs/a b.txt", false, "https://h.example/sites/a/Docs/a%20b.txt?web=1"},
      {"https://h.example/sites/a/Docs/a b.txt", true, "https://h.example/sites/a/Docs/"},
      {"https://h.example/sites/a/Docs/what%3F.txt", false, "https://h.example/sites/a/Docs/what%3F.txt?web=1"},
  };
  for (const auto& [path, folder, expected] : cases)
    EXPECT_EQ(TSharepointOperations::BrowserURL(path, folder), expected) << path;
  // Which commands are supported, and the caption, can be asked without an owner and without an
  // object, hence the null arguments.
  auto operations = Make<TSharepointOperations>(nullptr);
  using A = TShellAction;
  for (A action : {A::saDefault, A::saExplore, A::saCopyPath})
    EXPECT_TRUE(operations->IsCommandSupported(TShellCommand(action), nullptr)) << static_cast<int>(action);
  for (A action : {A::saCut, A::saProperties})
    EXPECT_FALSE(operations->IsCommandSupported(TShellCommand(action), nullptr)) << static_cast<int>(action);
  EXPECT_EQ(operations->GetCommandCaption(A::saDefault), "&Open in browser");
}

TEST_F(SharePoint, TheProbeTakesSharePointHostsOnly) {
  EXPECT_TRUE(Open(fServer.URL("/sites/a")));
  // The stand-in answers 401 to an unsigned probe, as SharePoint does.
  EXPECT_TRUE(Open(fServer.URL("/sites/a", false)));
  // Neither a local path nor another scheme is taken, and an https address where no one answers
  // gives an empty reference as well, not an exception.
  EXPECT_FALSE(Open("/tmp"));
  EXPECT_FALSE(Open("smb://server/share"));
  EXPECT_FALSE(Open("https://127.0.0.1:1/sites/a"));
}

TEST_F(SharePoint, ASiteIsScannedWithExactTotalsAndItsLargeListInThreePages) {
  Ref<IHierarchicalEnumerator> root = Open(fServer.URL("/sites/a"));
  ASSERT_TRUE(root);
  TTotals totals;
  Walk(root, totals);
  // Three files in Docs, 12000 generated ones, x.bin in inner and t.txt in the sub-web make 12005.
  EXPECT_EQ(totals.Files, 3 + 12000 + 1 + 1);
  // 60 + 114000 + 100 + 7 = 114167 bytes.
  EXPECT_EQ(totals.Bytes, 60 + BigBytes() + 100 + 7);
  // Docs, Sub, Big, inner, the sub-web team and its Lib.
  EXPECT_EQ(totals.Folders, 6);
  // The list behind the large library is read once, in pages of 5000, for folders and files alike.
  EXPECT_EQ(fServer.CountRequests("/_api/Web/Lists("), 3u);
  // No request line may carry Big's own path as the alias value with a further parameter behind
  // it; its content has to come from the paged list requests counted above.
  for (const std::string& line : fServer.Requests()) EXPECT_EQ(line.find("@v='/sites/a/Big'&"), std::string::npos);
}

TEST_F(SharePoint, SiteCollectionsAreEachScannedOnce) {
  // The sharepoint scheme with only a host addresses the whole tenant, so the entries at the top
  // are site collections and not folders of one site.
  std::string path = "sharepoint://alice:s3cret@" + fServer.Host() + "/";
  Ref<IHierarchicalEnumerator> root = TSharepointEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions());
  ASSERT_TRUE(root);
  auto* collections = dynamic_cast<TSharepointSiteCollectionsEnumerator*>(root.Get());
  ASSERT_TRUE(collections);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same idiom is used in the sign-in tests below.
  EXPECT_EQ(collections->GetEnumeratedPath().rfind("sharepoint://", 0), 0u) << collections->GetEnumeratedPath();
  std::map<std::string, TTotals> perCollection;
  while (root->Next()) {
    TTotals totals;
    Walk(root->GetChildHierarchicalEnumerator(), totals);
    perCollection[root->GetObjectName()] = totals;
  }
  // This has to hold before the look-ups below, because operator[] on a map adds a zeroed entry
  // for a key that is absent.
  ASSERT_EQ(perCollection.size(), 3u);
  const TTotals a = perCollection[fServer.URL("/sites/a", false)];
  const TTotals b = perCollection[fServer.URL("/sites/b", false)];
  const TTotals c = perCollection[fServer.URL("/sites/c", false)];
  // The sub-web's file is included here, since /sites/a/team is no collection of its own.
  EXPECT_EQ(a.Files, 12005);
  EXPECT_EQ(a.Bytes, 60 + BigBytes() + 100 + 7);
  EXPECT_EQ(b.Files, 3);
  EXPECT_EQ(b.Bytes, 3050);
  EXPECT_EQ(c.Files, 0);
  // With no files in this collection, its single folder, Empty, is what shows that the entry came
  // from a scan and is not a default value.
  EXPECT_EQ(c.Folders, 1);
}

// Older versions count in the allocated size only when the scan asks for them; the attributes a
// file brought along are its own.
TEST_F(SharePoint, VersionsAndStoredAttributes) {
  for (bool versions : {false, true}) {
    THierarchicalEnumeratorOptions options;
    if (versions) options.Flags.Include(THierarchicalEnumeratorFlag::heoTrackSharepointFileVersions);
    std::string path = fServer.URL("/sites/b/Docs");
    Ref<IHierarchicalEnumerator> docs = TSharepointEnumerator::CreateForPath(path, options);
    ASSERT_TRUE(docs);
    // The running totals are declared inside the loop, so the pass without versions does not leak
    // into the pass with them.
    int64_t size = 0, allocated = 0;
    uint32_t attributes = 0;
    while (docs->Next()) {
      size += docs->GetSize();
      allocated += docs->GetAllocated();
      // Only this file's attributes are looked at. The starting value 0 makes the check below fail
      // if the file is not listed at all.
      if (docs->GetObjectName() == "ra.ver") attributes = docs->GetAttributes().Value;
    }
    EXPECT_EQ(size, 3050);
    // The flag adds 300 bytes for older versions to the allocated size; the plain size is 3050 in
    // both passes.
    EXPECT_EQ(allocated, versions ? 3350 : 3050);
    // 0x21 combines the Windows read-only bit (0x01) with the archive bit (0x20).
    EXPECT_EQ(attributes, 0x21u);
  }
}

TEST_F(SharePoint, ThrottledRequestsWaitAsAskedWithinTheLimit) {
  auto service = Make<TSharePointStorageService>(TURL::Create(fServer.URL("/sites/b")), TAuthTypes{TAuthType::atHTTP});
  // Signing in comes before throttling is switched on, so that its requests do not use up the two
  // throttled answers.
  service->Authenticate(true);
  fServer.Control({{"throttle", 2}, {"retry_after", "3"}});
  EXPECT_EQ(service->GetWebFullURL(TURL::Create(fServer.URL("/sites/b/Docs"))), fServer.URL("/sites/b", false));
  // Each of the two throttled answers asks for 3 seconds, giving two pauses of 3000 ms; the
  // request after them goes through. The delay reported afterwards is back to 0.
  EXPECT_EQ(fSlept, (std::vector<uint32_t>{3000, 3000}));
  EXPECT_EQ(service->GetThrottleDelay(), 0u);
  // Both forms of Retry-After: seconds, and a date measured against the (injected) clock; a date
  // already past still pauses a little.
  const std::time_t now = 1767225600; // Thu, 01 Jan 2026 00:00:00 GMT
  TSharePointStorageService::SetClock([now] { return now; });
  // Measured against the fixed clock, the second form lies 7 seconds ahead and gives 7000 ms. The
  // third lies an hour back and gives the smallest pause, 1 ms, instead of a negative or zero one.
  const std::vector<std::pair<std::string, uint32_t>> forms = {
      {"5", 5000}, {"Thu, 01 Jan 2026 00:00:07 GMT", 7000}, {"Wed, 31 Dec 2025 23:00:00 GMT", 1}};
  for (const auto& [header, wait] : forms) {
    fSlept.clear();
    fServer.Control({{"throttle", 1}, {"retry_after", header}});
    fServer.ResetThrottle();
    service->HttpGet(fServer.URL("/sites/b/_api/Web/webs"));
    EXPECT_EQ(fSlept, (std::vector<uint32_t>{wait})) << header;
  }
  // TearDown does not reset the clock, so it has to be done here, or later tests would run with a
  // frozen time.
  TSharePointStorageService::SetClock(nullptr);
  fServer.ResetThrottle();
  // A server that asks for more than the user allows in all: one wait of the whole allowance
  // (10 minutes), then the request gives up as throttled.
  fSlept.clear();
  fServer.Control({{"throttle", 1000}, {"retry_after", "100000"}});
  // Written as try and catch because the error code is checked too, not only that something is
  // thrown. ADD_FAILURE covers the case where the call returns normally.
  try {
    service->HttpGet(fServer.URL("/sites/b/_api/Web/webs"));
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 170u) << e.what();
  }
  // 100000 seconds is far more than the allowance, so the single pause is cut to 600000 ms and not
  // repeated.
  EXPECT_EQ(fSlept, (std::vector<uint32_t>{600000}));
}

// Each user signs in with the kind that the stand-in grants it, found by trying the kinds in order,
// and the chosen kind's clients then read the site.
TEST_F(SharePoint, EachSignInKindIsFoundInOrder) {
  struct TCase {
    std::string User, Password;
    TAuthType Expected;
  };
  const std::vector<TCase> cases = {
      {"alice", "s3cret", TAuthType::atHTTP},
      {"bob@online.example", "b]]>0b", TAuthType::atSTSWithoutAssertion},
      {"carol@fed.example", "c4rol", TAuthType::atSTSWithAssertion},
  };
  // Sends the sign-in requests to the fake server. The setting is static and untouched by
  // TearDown, so it is emptied again at the end.
  TSharePointSignInHosts::Set({fServer.Host()});
  for (const TCase& c : cases) {
    // User and password are set as separate fields, so the characters in bob's password need no
    // escaping in an address. Its "]]>" would end a CDATA section if it went into an XML sign-in
    // message as it stands.
    TURL url = TURL::Create(fServer.URL("/sites/b", false));
    url.Username = c.User;
    url.Password = c.Password;
    // With these four kinds allowed and an ordinary login, STS without assertion comes first. Bob
    // is accepted there, alice at the second kind and carol at the third, so the last two also
    // show that a refused kind does not end the search.
    auto service = Make<TSharePointStorageService>(
        url, TAuthTypes{TAuthType::atSTSWithoutAssertion, TAuthType::atHTTP, TAuthType::atSTSWithAssertion,
                        TAuthType::atADAL});
    service->Authenticate(true);
    ASSERT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated) << c.User;
    EXPECT_EQ(service->GetAuthenticationType()->GetAuthType(), c.Expected) << c.User;
    // Reading the library proves that the session can be used, which the state alone would not
    // show.
    TSharePointEntries files = service->QueryElements(E::FilesNoList, TURL::Create(fServer.URL("/sites/b/Docs")),
                                                      fServer.URL("/sites/b", false), {});
    EXPECT_EQ(files.Nodes.size(), 3u) << c.User;
  }
  TSharePointSignInHosts::Set({});
}

// The browser's part of the Microsoft sign-in: the authorisation page answers with a redirect to
// the program's listener, which the "browser" then follows.
void FollowSignIn(const std::string& pAuthorizeURL) {
  TCloudHTTP browser;
  // The redirect must not be followed automatically, since its Location header is what is needed
  // here.
  browser.HandleRedirects = false;
  browser.Get(pAuthorizeURL);
  const std::string location = browser.ResponseHeader("Location");
  const size_t port = location.find(':', 7), slash = location.find('/', port);
  ASSERT_NE(slash, std::string::npos) << location;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(location.substr(port + 1, slash - port - 1))));
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET " + location.substr(slash) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Waits for the listener to answer or hang up before closing, so the connection is not cut while
  // the sign-in is still being read. The content does not matter; the negation only quiets the
  // compiler about an unused result.
  char answer[512];
  (void)!recv(s, answer, sizeof answer, 0);
  close(s);
}

TEST_F(SharePoint, MicrosoftSignInUsesTheBrowserOnceAndThenTheKeptToken) {
  TSharePointSignInHosts::Set({fServer.Host(), fServer.Host()});
  TADALAuth::SetApplication("11111111-2222-3333-4444-555555555555", "http://127.0.0.1");
  std::vector<std::thread> browsers;
  int opened = 0;
  // Taken outside the lambda, where it names the thread that runs the test; inside it would name
  // the sign-in's own thread.
  const std::thread::id caller = std::this_thread::get_id();
  // The opener starts a thread and returns, so it does not itself wait for the listener's answer.
  // It captures local variables by reference and therefore has to be removed before the test ends.
  TADALAuth::SetBrowserOpener([&](const std::string& pURL) {
    ++opened;
    // The sign-in runs on its own thread, not on the one that asked.
    EXPECT_NE(std::this_thread::get_id(), caller);
    EXPECT_NE(pURL.find("code_challenge_method=S256"), std::string::npos);
    browsers.emplace_back(FollowSignIn, pURL);
  });
  TURL url = TURL::Create(fServer.URL("/sites/b", false));
  // An "auth:" login makes the Microsoft sign-in the first kind tried, although HTTP is allowed
  // too. The password "-" is no secret, only the text that the token is later appended to.
  url.Username = "auth:MSAL";
  url.Password = "-";
  auto service = Make<TSharePointStorageService>(url, TAuthTypes{TAuthType::atHTTP, TAuthType::atADAL});
  service->Authenticate(true);
  // Each thread must be joined before the vector is destroyed, because destroying a running
  // std::thread ends the program. The join comes before the ASSERT below, which could leave the
  // test early.
  for (std::thread& browser : browsers) browser.join();
  ASSERT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
  EXPECT_EQ(service->GetAuthenticationType()->GetAuthType(), TAuthType::atADAL);
  EXPECT_EQ(opened, 1);
  // The login now names the account and keeps the refresh token after the password.
  const TURL signedIn = service->GetBaseURL();
  EXPECT_EQ(signedIn.Username, "dave@contoso.example");
  // The password is now the earlier text, a tab, and then the kept token.
  EXPECT_EQ(signedIn.Password.rfind("-\t", 0), 0u);
  EXPECT_NE(signedIn.Password.find("RT-"), std::string::npos);
  EXPECT_EQ(service->QueryElements(E::FilesNoList, TURL::Create(fServer.URL("/sites/b/Docs")),
                                   fServer.URL("/sites/b", false), {})
                .Nodes.size(),
            3u);
  // A later sign-in with the kept login needs no browser.
  auto again = Make<TSharePointStorageService>(signedIn, TAuthTypes{TAuthType::atADAL});
  again->Authenticate(true);
  EXPECT_EQ(again->GetAuthenticationState(), TAuthenticationState::Authenticated);
  EXPECT_EQ(opened, 1);
  TADALAuth::SetBrowserOpener(nullptr);
  TADALAuth::SetApplication({}, {});
  TSharePointSignInHosts::Set({});
}

// A site that forgets the sign-in (401) is signed in to again silently, and the request repeated.
TEST_F(SharePoint, ALostSignInIsRenewed) {
  TSharePointSignInHosts::Set({fServer.Host()});
  TURL url = TURL::Create(fServer.URL("/sites/b", false));
  url.Username = "bob@online.example";
  url.Password = "b]]>0b";
  auto service = Make<TSharePointStorageService>(url, TAuthTypes{TAuthType::atSTSWithoutAssertion});
  service->Authenticate(true);
  ASSERT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
  // The same query runs before and after the session is lost; the caller does nothing in between
  // to sign in again.
  auto files = [&] {
    return service->QueryElements(E::FilesNoList, TURL::Create(fServer.URL("/sites/b/Docs")),
                                  fServer.URL("/sites/b", false), {});
  };
  EXPECT_EQ(files().Nodes.size(), 3u);
  // Makes the server stop accepting the cookies it has handed out, so the next query meets a 401.
  fServer.Control({{"cookie_generation", 1}});
  EXPECT_EQ(files().Nodes.size(), 3u);
  // One sign-in at the start and one renewal. A higher number would mean that the renewal was
  // repeated.
  EXPECT_EQ(fServer.CountRequests("POST /extSTS.srf"), 2u);
  EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated);
  TSharePointSignInHosts::Set({});
}

TEST_F(SharePoint, AWrongPasswordIsRefused) {
  auto service = Make<TSharePointStorageService>(TURL::Create("https://alice:wrong@" + fServer.Host() + "/sites/a"),
                                                 TAuthTypes{TAuthType::atHTTP});
  service->Authenticate(true);
  // A refused login ends in the Failed state; with HTTP as the only allowed kind there is nothing
  // else to try.
  EXPECT_EQ(service->GetAuthenticationState(), TAuthenticationState::Failed);
}

// ---- The application's certificate sign-in ------------------------------------------------------

TEST_F(SharePoint, ACertificateSignsTheApplicationInAndItsTokenIsKept) {
  TSharePointSignInHosts::Set({fServer.Host(), fServer.Host()});
  TADALAuth::SetApplication("11111111-2222-3333-4444-555555555555", "http://127.0.0.1");
  const std::string tokenRequest = "POST /127.0.0.1/oauth2/v2.0/token";
  TCloudHTTP maker;
  // The server creates the certificate files on request, so this has to come before any case that
  // opens one.
  maker.Post("https://" + fServer.Host() + "/_test/client-certificates", {});
  ASSERT_EQ(maker.StatusCode(), 200);
  struct TCase {
    std::string Login, Password;
    std::string Refusal; // empty: signs in
  };
  // The refusals arise at different stages. A wrong password stops at reading the file, a
  // certificate that opens but is not accepted gets its AADSTS code from the token endpoint, and a
  // missing file is reported by name.
  const std::vector<TCase> cases = {
      {fServer.File("client.pfx"), "pfx-pw", {}},
      // The dialog's path in quotes, a PEM file with the key encrypted before the certificate.
      {" \"" + fServer.File("client-pem.pem") + "\"", "pem-pw", {}},
      {fServer.File("client.pfx"), "wrong", "could not be read"},
      {fServer.File("other.pfx"), "pfx-pw", "AADSTS700027"},
      {fServer.File("missing.pfx"), "pfx-pw", "missing.pfx"},
  };
  for (const TCase& c : cases) {
    TURL url = TURL::Create(fServer.URL("/sites/b", false));
    url.Username = "certificate:" + c.Login;
    url.Password = c.Password;
    // The server's count keeps growing over the cases, so each case compares against its own
    // starting value.
    const size_t requestsBefore = fServer.CountRequests(tokenRequest);
    if (!c.Refusal.empty()) {
      // Refusals are tested on the authenticator directly because it throws an error with the
      // reason in its text, whereas the service's Authenticate leaves a state to read.
      TSharePointAuthenticator authenticator(url, TAuthTypes{TAuthType::atADAL},
                                             TSharePointStorageService::GetOAuth2Scope(url), true);
      try {
        authenticator.Authenticate();
        ADD_FAILURE() << c.Login << " signed in";
      } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode, cErrorNotAuthenticated);
        EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
      }
      continue;
    }
    auto service = Make<TSharePointStorageService>(url, TAuthTypes{TAuthType::atHTTP, TAuthType::atADAL});
    service->Authenticate(true);
    ASSERT_EQ(service->GetAuthenticationState(), TAuthenticationState::Authenticated) << c.Login;
    EXPECT_EQ(service->GetAuthenticationType()->GetAuthType(), TAuthType::atADAL);
    // Exactly one token request for the sign-in; the same number is expected again after the
    // second sign-in below.
    EXPECT_EQ(fServer.CountRequests(tokenRequest), requestsBefore + 1);
    EXPECT_EQ(service
                  ->QueryElements(E::FilesNoList, TURL::Create(fServer.URL("/sites/b/Docs")),
                                  fServer.URL("/sites/b", false), {})
                  .Nodes.size(),
              3u);
    // The login keeps the token after the certificate's password, and a later sign-in with it
    // asks the token endpoint no more while the token is valid.
    const TURL signedIn = service->GetBaseURL();
    // The kept login starts with the bare path, so the leading space and the quotes of the PEM
    // case have been taken off.
    EXPECT_EQ(signedIn.Username.rfind("certificate:/", 0), 0u) << signedIn.Username;
    EXPECT_EQ(signedIn.Password.rfind(c.Password + "\t", 0), 0u);
    auto again = Make<TSharePointStorageService>(signedIn, TAuthTypes{TAuthType::atADAL});
    again->Authenticate(true);
    EXPECT_EQ(again->GetAuthenticationState(), TAuthenticationState::Authenticated);
    EXPECT_EQ(fServer.CountRequests(tokenRequest), requestsBefore + 1);
  }
  TADALAuth::SetApplication({}, {});
  TSharePointSignInHosts::Set({});
}

// ---- The list items' fields, users, site titles and usage ------------------------------------

TEST_F(SharePoint, FilesShowTheirOwnersEditorsKeywordsAndVersionLabels) {
  std::string path = fServer.URL("/sites/b/Docs");
  Ref<IHierarchicalEnumerator> docs = TSharepointEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions());
  ASSERT_TRUE(docs);
  const TMetaData owner = TMetaDataHelper::FromViewType(TViewType::vt_Owner);
  const TMetaData author = TMetaDataHelper::FromViewType(TViewType::vt_OfficeAuthor);
  const TMetaData version = TMetaDataHelper::FromViewType(TViewType::vt_Version);
  // The defaulted comparison covers all five fields, so a field added here is compared without
  // further code.
  struct TValues {
    std::string Owner, Author, Editor, Keywords, Version;
    bool operator==(const TValues&) const = default;
  };
  std::map<std::string, TValues> seen;
  while (docs->Next()) {
    // What the scan keeps of an item: the variants of the columns the enumerator names.
    const TMetaDataArray columns = docs->GetSupportedMetaData();
    auto provider = Query<IVariantMetaDataProvider>(docs);
    ASSERT_TRUE(provider);
    // A column that the enumerator does not name gives "-", which keeps it apart from a supported
    // column with no value. The empty strings expected for ra.ver therefore mean "supported, but
    // empty".
    auto value = [&](const TMetaData& pColumn) {
      if (std::find(columns.begin(), columns.end(), pColumn) == columns.end()) return std::string("-");
      return provider->GetVariantValue(pColumn).AsString();
    };
    seen[docs->GetObjectName()] = {value(owner), value(author), value(TShellColumns::LastSavedBy()),
                                   value(TShellColumns::Keywords()), value(version)};
  }
  const std::map<std::string, TValues> expected = {
      {"b1", {"Ann Author", "Ann Author", "Ed Editor", "alpha, beta", "3.0"}},
      {"b2", {"Ann Author", "Ann Author", "Ann Author", "", "1.0"}},
      {"ra.ver", {"", "", "", "", ""}},
  };
  // Catches extra or lost files before the loop, which looks up only the expected names.
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [name, values] : expected) {
    // Single fields are compared first because their messages show the differing text; the
    // comparison of the whole structure then adds the author and the version.
    EXPECT_EQ(seen[name].Owner, values.Owner) << name;
    EXPECT_EQ(seen[name].Editor, values.Editor) << name;
    EXPECT_EQ(seen[name].Keywords, values.Keywords) << name;
    EXPECT_EQ(seen[name], values) << name;
  }
  // Each user is asked for once.
  EXPECT_EQ(fServer.CountRequests("GetUserById(7)"), 1u);
  // Ann Author appears in several columns of both b1 and b2, so a single request shows that user
  // names are remembered within the scan.
  EXPECT_EQ(fServer.CountRequests("GetUserById(8)"), 1u);
}

TEST_F(SharePoint, ListItemsSitesVersionsAndSingleElementsAreAskedForOnDemand) {
  auto service = Make<TSharePointStorageService>(TURL::Create(fServer.URL("/sites/b")), TAuthTypes{TAuthType::atHTTP});
  // Works on the service it is given here, so its requests use the sign-in and address of that
  // service.
  TSharePointMetaData metadata(*service);
  const TURL docs = TURL::Create(fServer.URL("/sites/b/Docs", false));
  struct TCase {
    std::string Name;
    TSharePointListItemValues Expected;
  };
  // b2's list lacks the keyword fields: asked again without them. ra.ver is in no list: its own
  // author and editor.
  const std::vector<TCase> cases = {
      {"b1", {"Ann Author", "Ed Editor", "alpha, beta", "3.0"}},
      {"b2", {"Ann Author", "Ann Author", "(none)", "1.0"}},
      {"ra.ver", {"Ed Editor", "Ed Editor", "(none)", ""}},
  };
  for (const TCase& c : cases) {
    const TSharePointListItemValues values = metadata.LoadListItemMetaData(docs, c.Name);
    EXPECT_EQ(values.Author, c.Expected.Author) << c.Name;
    EXPECT_EQ(values.Editor, c.Expected.Editor) << c.Name;
    EXPECT_EQ(values.Keywords, c.Expected.Keywords) << c.Name;
    EXPECT_EQ(values.Version, c.Expected.Version) << c.Name;
  }
  // b1 and b2 share an author, so the user name is kept between separate calls on the same
  // metadata object.
  EXPECT_EQ(fServer.CountRequests("GetUserById(7)"), 1u);
  struct TUsage {
    std::string URL;
    int64_t Free, Total;
  };
  for (const TUsage& u : std::vector<TUsage>{{fServer.URL("/sites/b/Docs", false), 3000, 4000},
                                             {fServer.URL("/sites/c", false), 0, 0},
                                             {"sharepoint://" + fServer.Host() + "/", 0, 0}}) {
    // Starting at -1 shows that the call really writes zeros for a site without usage figures and
    // for a tenant address, instead of leaving the variables alone.
    int64_t free = -1, total = -1;
    metadata.GetSiteUsage(u.URL, free, total);
    EXPECT_EQ(free, u.Free) << u.URL;
    EXPECT_EQ(total, u.Total) << u.URL;
  }
  EXPECT_EQ(metadata.GetSiteTitle(fServer.URL("/sites/b/Docs", false)), "B");
  EXPECT_EQ(metadata.GetSiteTitle(fServer.URL("/sites/b", false)), "B");
  // The address of the library and that of its site lead to the same title, and the second
  // question is answered without another request.
  EXPECT_EQ(fServer.CountRequests("/_api/Web/?$select=Title"), 1u);
  EXPECT_EQ(metadata.GetSiteTitle("not a URL"), "");
  EXPECT_EQ(metadata.GetVersionCount(docs, "ra.ver"), 3);
  EXPECT_EQ(metadata.GetVersionCount(docs, "b1"), 1);
  EXPECT_EQ(TSharePointMetaData::ODataString("it's"), "'it''s'");
  // One element listed alone, whatever its name.
  struct TSingle {
    std::string Path;
    std::vector<std::string> Expected;
  };
  // A folder is found in the same way as a file. The third name tries to close the quoted text and
  // add a condition; because quotes are doubled it remains a plain name that no element has, and
  // the result is empty, as for a name that does not exist.
  const std::vector<TSingle> singles = {
      {"/sites/a/Docs/it's.txt", {"it's.txt"}},
      {"/sites/a/Docs/Sub", {"Sub"}},
      {"/sites/a/Docs/a.txt' or Name ne '", {}},
      {"/sites/a/Docs/none", {}},
  };
  for (const TSingle& c : singles) {
    Ref<TSharepointEnumerator> single =
        TSharepointEnumerator::CreateForSingleElement(TURL::Create(fServer.URL(c.Path, false)), {}, service);
    std::vector<std::string> names;
    while (single->Next()) names.push_back(single->GetObjectName());
    EXPECT_EQ(names, c.Expected) << c.Path;
  }
  // The filter carries the quote doubled, which is how OData writes one inside a quoted text.
  EXPECT_GE(fServer.CountRequests("Name%20eq%20'it''s.txt'"), 1u);
}

// ---- Scans of a site and of a tenant as the program runs them ----------------------------------

// Whether pCondition holds within ten seconds.
template <class F>
bool Eventually(F&& pCondition) {
  // A steady clock keeps the limit independent of changes to the system time. The condition is
  // tested before the time, so one that already holds returns at once without a pause.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Adds a full scan through the program's roots to the server fixture, and with it the duty to take
// down the roots and their queued work.
class SharePointScan : public SharePoint {
protected:
  void SetUp() override {
    // If the base skips the test, only its own SetUp ends and this one carries on. fRoots is
    // therefore created in that case too, and TearDown can dispose of it without a check.
    SharePoint::SetUp();
    static std::once_flag registered;
    // Registration applies to the whole process while SetUp runs for each test, so the flag keeps
    // it to a single time.
    std::call_once(registered, [] { TSharepointEnumerator::Register(); });
    fRoots = Make<TDSMCustomRoots>();
  }
  void TearDown() override {
    // The scanned roots go first, then the collection that took part in their scans, then the
    // queued calls. The base comes last because it removes hooks that the scans may still use.
    for (Ref<IHierarchicalRoot>& root : fScanned) root->Dispose();
    fScanned.clear();
    fRoots->Dispose();
    // What the scan queued for the main thread holds the root until it ran.
    TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    SharePoint::TearDown();
  }
  // Returns an empty reference when no root is created or the wait for it fails. Only a root whose
  // scan was waited for successfully is remembered for TearDown.
  Ref<IHierarchicalRoot> Scan(const std::string& pPath) {
    Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(pPath, Ref<IScanRoots>(fRoots), false);
    if (!root || !fWaiter.WaitFor(root.Get())) return nullptr;
    fScanned.push_back(root);
    return root;
  }
  static std::string Text(const Ref<IHierarchicalObject>& pObject, const TMetaData& pColumn) {
    return Ref<IMetaDataFormatter>(pObject.Get())->GetFormattedString(pColumn);
  }

  scan_test::TScanWaiter fWaiter;
  scan_test::TSettingsScope fSettings{scan_test::AllStatistics(5)};
  Ref<TDSMCustomRoots> fRoots;
  std::vector<Ref<IHierarchicalRoot>> fScanned;
};

TEST_F(SharePointScan, SitesShowTheirUsageAndColumnsAndTenantsFindItemsEverywhere) {
  Ref<IHierarchicalRoot> root = Scan(fServer.URL("/sites/b"));
  ASSERT_TRUE(root);
  // The values are fetched by the model's metadata workers: asked again until they are there.
  const TMetaData volume{TKivColumns::RootFormatId(), 53};
  EXPECT_TRUE(Eventually([&] { return root->GetFormattedString(volume) == "B"; })) << root->GetFormattedString(volume);
  EXPECT_TRUE(Eventually([&] { return root->GetPlainValue(TShellColumns::Volume_FreeSpace()) == 3000; }));
  EXPECT_TRUE(Eventually([&] { return root->GetPlainValue(TShellColumns::Volume_TotalSpace()) == 4000; }));
  // Searches the finished scan by the full address without login, limited to files.
  Ref<IHierarchicalObject> b1 =
      root->FindElementByPath(fServer.URL("/sites/b/Docs/b1", false), true, {THierarchicalObjectType::htFile}, nullptr);
  ASSERT_TRUE(b1);
  const std::vector<std::pair<TMetaData, std::string>> columns = {
      {TMetaDataHelper::FromViewType(TViewType::vt_Owner), "Ann Author"},
      {TShellColumns::LastSavedBy(), "Ed Editor"},
      {TShellColumns::Keywords(), "alpha, beta"}};
  // Each column is polled on its own, as the values may arrive at different times; a failure
  // prints the text seen last.
  for (const auto& pair : columns)
    EXPECT_TRUE(Eventually([&] { return Text(b1, pair.first) == pair.second; })) << Text(b1, pair.first);
  // A tenant's scan (of two of its collections, for speed) finds items by their addresses in
  // every site collection.
  fServer.Control({{"collections", {"/sites/b", "/sites/c"}}});
  // The variable is reused, but the first root stays alive in fScanned and is disposed of in
  // TearDown.
  root = Scan("sharepoint://alice:s3cret@" + fServer.Host() + "/");
  ASSERT_TRUE(root);
  for (const std::string& path : {"/sites/b/Docs/b2", "/sites/c/Empty"}) {
    Ref<IHierarchicalObject> found = root->FindElementByPath(
        fServer.URL(path, false), true, {THierarchicalObjectType::htFile, THierarchicalObjectType::htFolder}, nullptr);
    ASSERT_TRUE(found) << path;
    // The name expected is what follows the last slash, for example "b2" or "Empty".
    EXPECT_EQ(Text(found, TMetaDataHelper::FromViewType(TViewType::vt_Name)), path.substr(path.rfind('/') + 1));
  }
  // /sites/bb begins with the same characters as the collection /sites/b but must not be taken for
  // it. The second address has a known collection but no such file. The third exists on the
  // server, yet its collection was left out of this scan.
  for (const std::string& path : {"/sites/bb/Docs/b2", "/sites/b/Docs/none", "/sites/a/Docs/a.txt"})
    EXPECT_FALSE(root->FindElementByPath(fServer.URL(path, false), false, {THierarchicalObjectType::htFile}, nullptr))
        << path;
}

} // namespace
} // namespace kiv
