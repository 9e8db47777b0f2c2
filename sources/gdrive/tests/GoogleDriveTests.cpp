#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Auth.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDriveService.h"
#include "testsupport/Kiv.Test.FakeGoogle.h"

#include "lib/concurrency/Kiv.Generics.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Process.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace kiv {
namespace {

using json = nlohmann::json;
using A = TGoogleDriveAuthenticator;

const char* cClientID = gdrive_test::cFakeClientID;

using gdrive_test::RunQuietly;
using gdrive_test::TFakeGoogle;

using gdrive_test::gFake;

class GoogleDrive : public gdrive_test::TFakeGoogleTest {
protected:
  void SetUp() override { SetUpFake("https://drive.example"); }
  void TearDown() override {
    TProcess::SetStarter(nullptr);
    JoinBrowsers();
    TearDownFake();
  }

  void JoinBrowsers() {
    std::lock_guard lock(fBrowserLock);
    for (std::thread& browser : fBrowsers) browser.join();
    fBrowsers.clear();
  }

  // The browser: asks the consent page, which names the redirect, and follows it, after the
  // visits pBefore makes of the listener itself.
  void UseBrowser(std::function<void(const std::string& pRedirect)> pBefore = nullptr) {
    TProcess::SetStarter([this, pBefore](const std::vector<std::string>& pArgv, bool, const std::string&) {
      if (pArgv.size() != 2 || pArgv[0] != "xdg-open") return false;
      const std::string url = pArgv[1];
      std::lock_guard lock(fBrowserLock);
      fBrowsers.emplace_back([url, pBefore] {
        THTTPAnswer consent = TKivRESTUtils::SendRequest("GET", url, {}, nullptr);
        if (consent.StatusCode != 200) return;
        if (pBefore) pBefore(consent.Body);
        TKivRESTUtils::SendRequest("GET", consent.Body, {}, nullptr);
      });
      return true;
    });
  }

  std::mutex fBrowserLock;
  std::vector<std::thread> fBrowsers;
};

TEST(GoogleDriveURL, DriveAddressesAndPKCE) {
  const std::map<std::string, bool> cases = {
      {"gdrive://", true},
      {"GDrive://Projects/", true},
      {"https://drive.google.com/drive/my-drive", true},
      {"HTTPS://Drive.Google.com/x", true},
      {"https://example.com/drive", false},
      {"ftp://drive.google.com/", false},
  };
  for (const auto& [text, expected] : cases) {
    TURL url;
    ASSERT_TRUE(TURL::TryParse(text, url)) << text;
    EXPECT_EQ(IsGoogleDriveURL(url), expected) << text;
  }
  // RFC 7636, appendix B.
  EXPECT_EQ(A::CreateCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::set<std::string> verifiers;
  for (int i = 0; i < 50; ++i) {
    const std::string verifier = A::CreateCodeVerifier();
    ASSERT_EQ(verifier.size(), 64u);
    EXPECT_EQ(verifier.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~"),
              std::string::npos);
    EXPECT_EQ(A::CreateCodeChallenge(verifier).size(), 43u);
    verifiers.insert(verifier);
  }
  EXPECT_EQ(verifiers.size(), 50u);
}

TEST_F(GoogleDrive, TransientAnswersAreRetriedWithGrowingSpreadWaits) {
  struct TCase {
    std::string Name;
    std::vector<int> Statuses;
    bool RetryOn404;
    int ExpectedStatus;     // returned
    uint32_t ExpectedError; // or raised (EOSError code)
    size_t ExpectedWaits;
  };
  const std::vector<TCase> cases = {
      {"three-503", {503, 503, 503, 200}, false, 200, 0, 3},
      {"six-502", {502, 502, 502, 502, 502, 502, 200}, false, 0, 1, 5},
      {"404-plain", {404, 200}, false, 0, 2, 0},
      {"404-retried", {404, 404, 200}, true, 200, 0, 2},
      {"401", {401}, false, 401, 0, 0},
      {"429", {429, 200}, false, 0, 170, 0},
      {"redirect", {302, 200}, false, 0, 1, 0},
  };
  json statuses = json::object();
  for (const TCase& c : cases) statuses[c.Name] = c.Statuses;
  gFake->Admin("statuses", statuses);
  const std::string body = "a=1&b=" + std::string(5000, 'x');
  for (const TCase& c : cases) {
    fSleeps.clear();
    const size_t bodiesBefore = gFake->Count("BODY " + body);
    try {
      THTTPAnswer answer = ExecuteGoogleRequest(TGoogleMethod::Post, gFake->Origin() + "/status/" + c.Name, &body,
                                                {"Content-Type: application/x-www-form-urlencoded"}, c.RetryOn404);
      EXPECT_EQ(answer.StatusCode, c.ExpectedStatus) << c.Name;
      EXPECT_EQ(c.ExpectedError, 0u) << c.Name;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, c.ExpectedError) << c.Name << ": " << e.Message();
    }
    ASSERT_EQ(fSleeps.size(), c.ExpectedWaits) << c.Name;
    for (size_t i = 0; i < fSleeps.size(); ++i) {
      const uint32_t delay = GoogleRetryDelay(static_cast<int>(i + 1));
      EXPECT_GE(fSleeps[i], delay - delay / 5) << c.Name << " wait " << i;
      EXPECT_LE(fSleeps[i], delay + delay / 5) << c.Name << " wait " << i;
    }
    // Every send carries the whole body again.
    EXPECT_EQ(gFake->Count("BODY " + body) - bodiesBefore, c.ExpectedWaits + 1) << c.Name;
  }
  EXPECT_EQ(GoogleRetryDelay(5), 8000u);
}

TEST_F(GoogleDrive, BrowserSignInChecksPKCEAndStateAndTakesOnlyItsRedirect) {
  std::vector<int> strayStatuses;
  UseBrowser([&strayStatuses](const std::string& pRedirect) {
    // Another page of the listener, a forged state, and a redirect without code come first.
    const std::string origin = pRedirect.substr(0, pRedirect.find('/', 8));
    std::string forged = pRedirect;
    forged.replace(forged.find("state=") + 6, 4, "XXXX");
    const std::string withoutCode = pRedirect.substr(0, pRedirect.find("&code="));
    for (const std::string& url : {origin + "/favicon.ico", forged, withoutCode})
      strayStatuses.push_back(TKivRESTUtils::SendRequest("GET", url, {}, nullptr).StatusCode);
  });
  TGoogleAccount account = A::GetGoogleAccount(Make<TCancellationToken>());
  EXPECT_EQ(account.EmailAddress, "user@example.com");
  EXPECT_TRUE(account.RefreshToken.starts_with("refresh-")) << account.RefreshToken;
  EXPECT_TRUE(account.AccessToken.starts_with("access-")) << account.AccessToken;
  JoinBrowsers();
  EXPECT_EQ(strayStatuses, (std::vector<int>{404, 200, 200}));
  // The new refresh token renews, and the token test passes with what it renewed.
  std::string access;
  EXPECT_TRUE(A::TestConnection(account.RefreshToken, access));
  EXPECT_TRUE(access.starts_with("access-"));
}

TEST_F(GoogleDrive, ACancelledSignInStopsWaitingAndGivesNothing) {
  Ref<ICancellationToken> cancel = Make<TCancellationToken>();
  // The user closes the dialog while the browser shows the consent page.
  TProcess::SetStarter([cancel](const std::vector<std::string>&, bool, const std::string&) {
    cancel->Cancel();
    return true;
  });
  const size_t tokenRequests = gFake->Count("POST /token");
  TGoogleAccount account = A::GetGoogleAccount(cancel);
  EXPECT_TRUE(account.EmailAddress.empty() && account.RefreshToken.empty() && account.AccessToken.empty());
  EXPECT_EQ(gFake->Count("POST /token"), tokenRequests) << "nothing to exchange";
}

TEST_F(GoogleDrive, RefreshAnswersMapToTheirErrors) {
  EXPECT_TRUE(A::RefreshAccessToken("refresh-1").starts_with("access-"));
  try {
    A::RefreshAccessToken("revoked");
    ADD_FAILURE() << "a rejected refresh token must raise";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 1u) << e.Message();
  }
  std::string access;
  EXPECT_FALSE(A::TestConnection("revoked", access));
  EXPECT_TRUE(access.empty());
  access = "expired";
  EXPECT_FALSE(A::TestConnection("refresh-1", access)) << "an access token given is tested, not renewed";
  EXPECT_THROW(A::TestConnection("", access = ""), EArgumentException);
}

TEST_F(GoogleDrive, AServiceAccountSignsAJWTTheServerVerifies) {
  const std::string folder = gFake->Folder();
  ASSERT_TRUE(RunQuietly({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                          folder + "/service.pem"}));
  ASSERT_TRUE(
      RunQuietly({"openssl", "pkey", "-in", folder + "/service.pem", "-pubout", "-out", folder + "/service.pub.pem"}));
  std::ifstream in(folder + "/service.pem");
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string keyFile = folder + "/service-account.json";
  std::ofstream(keyFile) << json{{"type", "service_account"},
                                 {"client_email", "scanner@project.iam.gserviceaccount.com"},
                                 {"private_key", pem.str()},
                                 {"token_uri", gFake->Origin() + "/token"}}
                                .dump();
  TGoogleDriveServiceAccount account = A::ReadServiceAccount(keyFile);
  const std::string jwt = A::CreateServiceAccountJWT(account);
  EXPECT_EQ(std::count(jwt.begin(), jwt.end(), '.'), 2);
  EXPECT_EQ(jwt.find_first_of("+/=\r\n"), std::string::npos);
  EXPECT_TRUE(A::GetServiceAccountAccessToken(account).starts_with("service-access-"));
  // A key that is not the account's is refused by the server.
  TGoogleDriveServiceAccount other = account;
  ASSERT_TRUE(RunQuietly({"openssl", "genpkey", "-algorithm", "RSA", "-out", folder + "/other.pem"}));
  std::ifstream otherIn(folder + "/other.pem");
  std::stringstream otherPem;
  otherPem << otherIn.rdbuf();
  other.PrivateKey = otherPem.str();
  EXPECT_THROW(A::GetServiceAccountAccessToken(other), EOSError);

  // A target naming the key file scans the account's drive with the token the JWT bought.
  json file = {{"id", "x1"}, {"name", "a.txt"}, {"size", "3"}, {"fileExtension", "txt"}, {"mimeType", "text/plain"}};
  json drive = {{"items", json::object()}, {"root", "root-id"}};
  drive["pages"][""]["files"] = json::array({file});
  gFake->Admin("drive", drive);
  std::string path = "gdrive://KIV_serviceacc:" + TURL::EncodeAuth(keyFile) + "@";
  Ref<IHierarchicalEnumerator> root = THierarchicalEnumeratorFactory::CreateForPath(path, {}, true);
  ASSERT_TRUE(root);
  EXPECT_EQ(dynamic_cast<TGoogleDriveEnumerator&>(*root).GetEnumeratedPath(), "gdrive://")
      << "the target keeps no key file";
  ASSERT_TRUE(root->Next());
  EXPECT_EQ(root->GetFullPath(), "gdrive://a.txt");
  EXPECT_EQ(root->GetSize(), 3);
  EXPECT_FALSE(root->Next());
}

json File(const std::string& pId, const std::string& pName, const std::string& pParent, const std::string& pType,
          int64_t pSize = -1) {
  json file = {{"id", pId}, {"name", pName}, {"mimeType", pType}, {"modifiedTime", "2024-05-01T10:20:30.000Z"}};
  if (!pParent.empty()) file["parents"] = {pParent};
  if (pSize >= 0) {
    file["size"] = std::to_string(pSize);
    file["fileExtension"] = "x";
  }
  return file;
}

// Three levels on three pages, children before their parents, and a fourth page that repeats a
// token: its files are not taken.
json ThreeLevelDrive() {
  const std::string folder = "application/vnd.google-apps.folder", text = "text/plain";
  json pages = json::object();
  pages[""] = {{"nextPageToken", "p2"},
               {"files",
                {File("f3", "deep.txt", "d2", text, 300), File("d1", "Projects", "root-id", folder),
                 File("f1", "top.bin", "root-id", text, 1000), File("nameless", "", "root-id", text, 5)}}};
  pages["p2"] = {{"nextPageToken", "p3"},
                 {"files",
                  {File("d2", "2024", "d1", folder), File("f2", "Report.pdf", "d1", text, 20),
                   File("f1", "duplicate.bin", "root-id", text, 7),
                   File("g1", "Budget", "d2", "application/vnd.google-apps.spreadsheet")}}};
  pages["p3"] = {{"nextPageToken", "p2"}, {"files", {File("lost", "ignored.txt", "root-id", text, 99)}}};
  // A folder whose name differs only in letter case keeps its own entries; a parent cycle is cut.
  pages["p2"]["files"].push_back(File("d3", "projects", "root-id", folder));
  pages["p2"]["files"].push_back(File("f4", "other.txt", "d3", text, 8));
  pages["p2"]["files"].push_back(File("c1", "loop-a", "c2", folder));
  pages["p2"]["files"].push_back(File("c2", "loop-b", "c1", folder));
  json items = json::object();
  // An item shared from a folder the account cannot see stands at the top.
  pages[""]["files"].push_back(File("s1", "shared.txt", "foreign", text, 4));
  items["foreign"] = {{"name", "Shared stuff"}};
  return {{"pages", pages}, {"items", items}, {"root", "root-id"}};
}

void Walk(const Ref<IHierarchicalEnumerator>& pEnumerator, std::map<std::string, int64_t>& pSeen) {
  while (pEnumerator->Next()) {
    pSeen[pEnumerator->GetFullPath()] = pEnumerator->IsFolder() ? -1 : pEnumerator->GetSize();
    if (Ref<IHierarchicalEnumerator> child = pEnumerator->GetChildHierarchicalEnumerator()) Walk(child, pSeen);
  }
}

TEST_F(GoogleDrive, AThreeLevelDriveIsScannedFromOneListingWithOneRenewal) {
  gFake->Admin("drive", ThreeLevelDrive());
  // The login the user kept: no password in the target.
  KeepLogin();
  std::string path = "gdrive://";
  Ref<IHierarchicalEnumerator> root = THierarchicalEnumeratorFactory::CreateForPath(path, {}, true);
  ASSERT_TRUE(root);
  auto* drive = dynamic_cast<TGoogleDriveEnumerator*>(root.Get());
  ASSERT_TRUE(drive);
  auto* service = dynamic_cast<TGoogleDriveService*>(drive->GetService().Get());
  ASSERT_TRUE(service);
  service->Login();
  // The access token runs out before the listing.
  gFake->Admin("expire");
  const size_t refreshesBefore = gFake->Count("POST /token");
  const size_t pagesBefore = gFake->Count("GET /drive/v3/files/?");

  std::map<std::string, int64_t> seen;
  Walk(root, seen);
  const std::map<std::string, int64_t> expected = {
      {"gdrive://Projects/", -1},
      {"gdrive://Projects/2024/", -1},
      {"gdrive://Projects/2024/deep.txt", 300},
      {"gdrive://Projects/2024/Budget.gsheet", 0},
      {"gdrive://Projects/Report.pdf", 20},
      {"gdrive://top.bin", 1000},
      {"gdrive://shared.txt", 4},
      {"gdrive://projects/", -1},
      {"gdrive://projects/other.txt", 8},
      {"gdrive://loop-b/", -1},
      {"gdrive://loop-b/loop-a/", -1},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(gFake->Count("POST /token") - refreshesBefore, 1u) << "one renewal after the 401";
  // Three pages, once (the first again after the 401); the children asked for no listing.
  EXPECT_EQ(gFake->Count("GET /drive/v3/files/?") - pagesBefore, 4u);
  EXPECT_EQ(gFake->Count("GET /drive/v3/files/foreign"), 0u);
  TGoogleDriveListingRef listing = service->GetItems();
  ASSERT_TRUE(listing);
  const TGoogleDriveItem* deep = listing->Find("PROJECTS/2024/DEEP.TXT");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->FullFileName, "Projects/2024/deep.txt");
  EXPECT_EQ(deep->PreviewURL(), "https://drive.example/file/d/f3/preview");
  EXPECT_EQ(deep->ModifiedTime.Date, TKivFileTime::FromUnixTime(1714558830, 0).Date);
  EXPECT_EQ(TGoogleDriveOperations::WebLinkOf(*listing, "Projects/2024"), "https://drive.example/drive/folders/d2");

  // The own drive's web link is the whole drive.
  std::string link = "https://drive.google.com/drive/my-drive";
  Ref<IHierarchicalEnumerator> linked = THierarchicalEnumeratorFactory::CreateForPath(link, {}, true);
  ASSERT_TRUE(linked);
  EXPECT_EQ(dynamic_cast<TGoogleDriveEnumerator&>(*linked).GetEnumeratedPath(), "gdrive://");

  // A folder of the drive as the target lists only that folder.
  std::string folderPath = "gdrive://Projects/2024/*";
  Ref<IHierarchicalEnumerator> folder = THierarchicalEnumeratorFactory::CreateForPath(folderPath, {}, true);
  ASSERT_TRUE(folder);
  std::map<std::string, int64_t> inFolder;
  Walk(folder, inFolder);
  EXPECT_EQ(inFolder, (std::map<std::string, int64_t>{{"gdrive://Projects/2024/deep.txt", 300},
                                                      {"gdrive://Projects/2024/Budget.gsheet", 0}}));
}

TEST_F(GoogleDrive, WithoutAKeptLoginAScanWithoutWindowIsNotAuthenticated) {
  std::string path = "gdrive://";
  Ref<IHierarchicalEnumerator> root = THierarchicalEnumeratorFactory::CreateForPath(path, {}, true);
  ASSERT_TRUE(root);
  try {
    root->Next();
    ADD_FAILURE() << "no login, no listing";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 1244u) << e.Message();
  }
}

std::string BuiltProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path program = self.parent_path().parent_path().parent_path() / "app/main/vastmere";
  return !error && std::filesystem::is_regular_file(program) ? program.string() : std::string();
}

std::string ReadAll(const std::string& pFile) {
  std::ifstream in(pFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(GoogleDrive, TheProgramReportsADriveWithoutWritingItsToken) {
  const std::string program = BuiltProgram();
  if (program.empty()) GTEST_SKIP() << "the program is not built beside this test (scripts/build --release vastmere)";
  TFakeGoogle plain(true);
  ASSERT_TRUE(plain.Running());
  plain.Admin("drive", ThreeLevelDrive());
  test::TTempDir home("kiv-gdrive-home");
  const std::string registry = home.Path() + "/registry/HKCU";
  std::filesystem::create_directories(registry);
  std::ofstream(registry + "/registry.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Registry><Key Name=\"Software\"><Key Name=\"Kiv Software\">"
         "<Key Name=\"Vastmere\"><Key Name=\"GoogleDrive\">"
      << "<Value Name=\"ClientID\" Type=\"REG_SZ\">" << cClientID << "</Value>"
      << "<Value Name=\"ClientSecret\" Type=\"REG_SZ\">test-client-secret</Value>"
      << "<Value Name=\"TokenOrigin\" Type=\"REG_SZ\">" << plain.Origin() << "</Value>"
      << "<Value Name=\"APIOrigin\" Type=\"REG_SZ\">" << plain.Origin() << "</Value>"
      << "</Key></Key></Key></Key></Registry>\n";
  const std::string report = home.Path() + "/drive.csv";
  const std::string command = "HOME='" + home.Path() + "' XDG_CONFIG_HOME='" + home.Path() +
                              "/config' KIV_REGISTRY_ROOT='" + home.Path() + "/registry' QT_QPA_PLATFORM=offscreen '" +
                              program + "' -NOGUI gdrive:// -USERNAME user@example.com -PASSWORD refresh-1 -CSV '" +
                              report + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = ReadAll(report);
  // Six files of 1332 bytes in five folders.
  EXPECT_NE(text.find("\n\"gdrive://\",1.3 KB,1.3 KB,6,5,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"gdrive://Projects/\",320 Bytes"), std::string::npos) << text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(ReadAll(entry.path().string()).find("refresh-1"), std::string::npos) << entry.path();
  }
}


// ---- Changes ---------------------------------------------------------------------------------------

class TDriveItem : public THierarchicalObject {
public:
  TDriveItem(const std::string& pPath, bool pFolder) : THierarchicalObject(nullptr), fFolder(pFolder) {
    SetFullPath(pPath);
    SetName(pPath.substr(pPath.rfind('/', pPath.size() - 2) + 1));
  }
  THierarchicalObjectType GetHierarchicalObjectType() override {
    return fFolder ? THierarchicalObjectType::htFolder : THierarchicalObjectType::htFile;
  }

private:
  bool fFolder;
};

Ref<IHierarchicalObject> Item(const std::string& pPath) { return Make<TDriveItem>(pPath, pPath.ends_with('/')); }

// The drive of the three-level test, every file also reachable one by one (child queries and
// changes work on those), under a root folder of its own name.
json ChangeableDrive() {
  json drive = ThreeLevelDrive();
  const std::string folder = "application/vnd.google-apps.folder";
  drive["pages"]["p2"]["files"].push_back(File("d4", "Projects2", "root-id", folder));
  drive["pages"]["p2"]["files"].push_back(File("f5", "keep.txt", "d4", "text/plain", 4));
  for (const char* page : {"", "p2"})
    for (const json& file : drive["pages"][page]["files"])
      if (!file["id"].get<std::string>().empty()) drive["items"][file["id"].get<std::string>()] = file;
  drive["items"]["root-id"] = {{"id", "root-id"}, {"name", "My Drive"}};
  return drive;
}

// The requests of the program from pFrom on (sign-ins and the test's own questions left out).
std::vector<std::string> Since(const std::vector<std::string>& pLog, size_t pFrom) {
  std::vector<std::string> lines;
  for (size_t i = pFrom; i < pLog.size(); ++i)
    if (pLog[i].find("/token") == std::string::npos && pLog[i].find("/admin/") == std::string::npos)
      lines.push_back(pLog[i]);
  return lines;
}

class GoogleDriveChanges : public GoogleDrive {
protected:
  void SetUp() override {
    GoogleDrive::SetUp();
    gFake->Admin("drive", ChangeableDrive());
    gFake->Admin("faults", json::object());
    KeepLogin();
    fService = Make<TGoogleDriveService>(TGoogleDriveService::LoginURL());
    fService->QueryFiles();
  }
  std::string Content(const std::string& pID) {
    THTTPAnswer answer = TKivRESTUtils::SendRequest("GET", gFake->Origin() + "/admin/content/" + pID, {}, nullptr);
    return answer.StatusCode == 200 ? answer.Body : std::string("<none>");
  }
  const TGoogleDriveItem* Find(const std::string& pPath) { return fService->GetItems()->Find(pPath); }

  Ref<TGoogleDriveService> fService;
  test::TTempDir fLocal{"kiv-gdrive-local"};
};

TEST(GoogleDrivePaths, LinksAndPathFormsTakenApart) {
  struct TCase {
    std::string Link, ID;
  };
  for (const TCase& c : std::vector<TCase>{{"https://drive.google.com/file/d/ABC/view", "ABC"},
                                           {"https://drive.google.com/drive/folders/ABC", "ABC"},
                                           {"https://drive.google.com/drive/u/0/folders/ABC/", "ABC"},
                                           {"https://drive.google.com/open?usp=x&id=A%2DB", "A-B"},
                                           {"https://drive.google.com/x/a%3Fb", "a%3Fb"}})
    EXPECT_EQ(TGoogleDriveService::GetIDFromURL(c.Link), c.ID) << c.Link;
  EXPECT_THROW(TGoogleDriveService::GetIDFromURL("gdrive://Projects/"), EArgumentException);
  EXPECT_THROW(TGoogleDriveService::GetIDFromURL(""), EArgumentException);

  std::string path = "gdrive://KIV_serviceacc:%2Fkeys%2Fa%40b.json@//Projects/";
  EXPECT_EQ(TGoogleDriveService::ExtractServiceAccountPath(path), "/keys/a@b.json");
  EXPECT_EQ(path, "gdrive://Projects/");
  std::string noAt = "gdrive://KIV_serviceacc:%2Fkeys";
  EXPECT_EQ(TGoogleDriveService::ExtractServiceAccountPath(noAt), "");
  EXPECT_EQ(noAt, "gdrive://KIV_serviceacc:%2Fkeys");
  EXPECT_EQ(TGoogleDriveService::CorrectGDriveFolderPath("gdrive**"), "gdrive://");
  EXPECT_EQ(TGoogleDriveService::CorrectGDriveFolderPath("gdrive://a/b*"), "gdrive://a/b/");
}

TEST_F(GoogleDriveChanges, PathsResolveThroughTheListingThenChildQueriesAndMakeMissingFolders) {
  EXPECT_EQ(fService->GetElementID("GDRIVE://", false), "root");
  EXPECT_EQ(fService->GetIDFromPath("gdrive://Projects"), "d1") << "a folder without its trailing slash";
  EXPECT_EQ(fService->GetIDFromPath("Projects/2024/deep.txt"), "f3");
  const size_t before = gFake->Log().size();
  EXPECT_EQ(fService->GetElementID("gdrive://Projects/it's/", false), "");
  EXPECT_EQ(fService->GetIDFromPath("gdrive://user%40example.com:refresh-1@Projects/2024/"), "d2");
  EXPECT_EQ(
      Since(gFake->Log(), before),
      (std::vector<std::string>{
          "GET /drive/v3/files?q=%27d1%27%20in%20parents%20and%20name%20%3D%20%27it%5C%27s%27%20and%20trashed%20%3D%"
          "20false&fields=files(id)",
          "QUERY 'd1' in parents and name = 'it\\'s' and trashed = false"}))
      << "the traversal starts at the deepest listed folder";
  const std::string id = fService->GetElementID("gdrive://Projects/it's/a\\b/", true);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(Find("Projects/it's/"));
  const std::vector<std::string> log = gFake->Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& pLine) {
    return pLine.starts_with("QUERY ") && pLine.ends_with("' in parents and name = 'a\\\\b' and trashed = false");
  })) << "a backslash is doubled in the query";
  const TGoogleDriveItem* made = Find("Projects/it's/a\\b/");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->ID, id);
  EXPECT_TRUE(made->IsFolder);
  // Made once: the second ask finds both in the listing.
  const size_t after = gFake->Log().size();
  EXPECT_EQ(fService->GetElementID("gdrive://Projects/it's/a\\b/", true), id);
  EXPECT_TRUE(Since(gFake->Log(), after).empty());
  // The child query finds what another program made, with the escape undone by the server.
  json drive = ChangeableDrive();
  drive["items"]["x9"] = File("x9", "it's", "d2", "application/vnd.google-apps.folder");
  gFake->Admin("drive", drive);
  EXPECT_EQ(fService->GetElementID("gdrive://Projects/2024/it's/", false), "x9");

  // A link of one folder is the path of that folder; the root folder's own name is dropped.
  TURL url = fService->ConvertToInternalURL("https://drive.google.com/drive/folders/d2/");
  EXPECT_EQ(url.Protocol, "gdrive");
  EXPECT_EQ(url.Path, "Projects/2024/");
  EXPECT_EQ(fService->ConvertToInternalURL("https://drive.google.com/drive/my-drive").Path, "");
  // Pasted into the folder box, it scans that folder.
  std::string link = "https://drive.google.com/drive/folders/d2";
  Ref<IHierarchicalEnumerator> folder = THierarchicalEnumeratorFactory::CreateForPath(link, {}, true);
  ASSERT_TRUE(folder);
  EXPECT_EQ(dynamic_cast<TGoogleDriveEnumerator&>(*folder).GetEnumeratedPath(), "gdrive://Projects/2024/");
  std::map<std::string, int64_t> inFolder;
  Walk(folder, inFolder);
  EXPECT_EQ(inFolder, (std::map<std::string, int64_t>{{"gdrive://Projects/2024/deep.txt", 300},
                                                      {"gdrive://Projects/2024/Budget.gsheet", 0}}));
}

TEST_F(GoogleDriveChanges, RenameTrashDeleteCopyAndDownloadKeepTheListingCurrent) {
  size_t before = gFake->Log().size();
  fService->Rename(Item("gdrive://Projects/"), "Archive");
  EXPECT_EQ(Since(gFake->Log(), before),
            (std::vector<std::string>{"PATCH /drive/v3/files/d1?fields=id,name&supportsAllDrives=true",
                                      "BODY {\"name\": \"Archive\"}"}));
  ASSERT_TRUE(Find("Archive/2024/Report.pdf") == nullptr);
  // A document of Google's own keeps its kind's extension in the program only.
  before = gFake->Log().size();
  fService->Rename(Item("gdrive://Archive/2024/Budget.gsheet"), "Costs.gsheet");
  EXPECT_EQ(Since(gFake->Log(), before).at(1), "BODY {\"name\": \"Costs\"}");
  EXPECT_TRUE(Find("Archive/2024/Costs.gsheet"));
  for (const char* moved : {"Archive/", "Archive/2024/", "Archive/2024/deep.txt", "Archive/Report.pdf"})
    EXPECT_TRUE(Find(moved)) << moved;
  EXPECT_EQ(Find("Archive/2024/deep.txt")->FullFileName, "Archive/2024/deep.txt");
  EXPECT_FALSE(Find("Projects/2024/deep.txt"));
  EXPECT_TRUE(Find("Projects2/keep.txt"));

  // The trash unless deleting for good was chosen; a folder takes what is below it along, not
  // its sibling whose name starts alike.
  before = gFake->Log().size();
  fService->Delete(Item("gdrive://top.bin"), false);
  fService->Delete(Item("gdrive://Archive/"), true);
  EXPECT_EQ(Since(gFake->Log(), before),
            (std::vector<std::string>{"PATCH /drive/v3/files/f1?fields=id,trashed&supportsAllDrives=true",
                                      "BODY {\"trashed\": true}",
                                      "DELETE /drive/v3/files/d1?fields=id&supportsAllDrives=true"}));
  for (const char* gone : {"top.bin", "Archive/", "Archive/2024/deep.txt", "Archive/Report.pdf"})
    EXPECT_FALSE(Find(gone)) << gone;
  EXPECT_TRUE(Find("Projects2/keep.txt"));
  // Unknown paths are no error and send nothing.
  before = gFake->Log().size();
  fService->Delete(Item("gdrive://nothing.txt"), false);
  EXPECT_TRUE(Since(gFake->Log(), before).empty());

  // An upload the server reports with another size does not count as done.
  std::filesystem::create_directories(fLocal.Path() + "/up");
  std::ofstream(fLocal.Path() + "/up/short.txt") << "twelve bytes";
  gFake->Admin("faults", {{"LIE size", {true}}});
  EXPECT_THROW(fService->Upload(fLocal.Path() + "/up/short.txt", Item("gdrive://"), 0), EOSError);
  EXPECT_FALSE(Find("short.txt"));

  // A copy into a folder that does not exist yet makes it first.
  const std::string local = fLocal.Path() + "/up/one.txt";
  std::filesystem::create_directories(fLocal.Path() + "/up");
  std::ofstream(local) << "hello drive";
  fService->Upload(local, Item("gdrive://Projects2/"), 0);
  fService->Copy("gdrive://Projects2/one.txt", "gdrive://New/Sub/two.txt");
  const TGoogleDriveItem* copy = Find("New/Sub/two.txt");
  ASSERT_TRUE(copy);
  EXPECT_EQ(Content(copy->ID), "hello drive");

  // A download lands whole under its name; a failed one leaves nothing, not even a part.
  const std::string target = fLocal.Path() + "/down/deeper/two.txt";
  fService->Download(Item("gdrive://New/Sub/two.txt"), target);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello drive");
  gFake->Admin("faults", {{"GET /drive/v3/files/" + copy->ID, {403}}});
  const std::string refused = fLocal.Path() + "/down/refused.txt";
  EXPECT_THROW(fService->Download(Item("gdrive://New/Sub/two.txt"), refused), EOSError);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fLocal.Path() + "/down"), {}), 1)
      << "only deeper/, which holds two.txt";
}

TEST_F(GoogleDriveChanges, LargeFilesGoInChunksThatAreRetriedAndAFailedSessionIsCancelled) {
  // One byte more than a multipart request takes: a full chunk and one of a single byte.
  const std::string local = fLocal.Path() + "/big.bin";
  {
    std::ofstream out(local, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 8; ++i) {
      for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>((i * 31 + j) & 0xFF);
      out << block;
    }
    out << 'Z';
  }
  // The first chunk fails twice, then goes through.
  gFake->Admin("faults", {{"PUT /upload/session/", {503, 503}}});
  fSleeps.clear();
  size_t before = gFake->Log().size();
  fService->Upload(local, Item("gdrive://Projects/2024/"), 0);
  std::vector<std::string> log = Since(gFake->Log(), before);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_TRUE(log[0].starts_with("POST /upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true&fields="));
  EXPECT_EQ(log[1], "BODY {\"name\": \"big.bin\", \"parents\": [\"d2\"]}");
  EXPECT_EQ(log[2], "UPLOAD application/octet-stream 8388609");
  EXPECT_TRUE(log[3].starts_with("PUT /upload/session/")) << log[3];
  EXPECT_EQ(log[3], log[4]);
  EXPECT_TRUE(log[5].ends_with(" bytes 0-8388607/8388609")) << log[5];
  EXPECT_TRUE(log[6].ends_with(" bytes 8388608-8388608/8388609")) << log[6];
  EXPECT_EQ(fSleeps, (std::vector<uint32_t>{1000, 2000}));
  ASSERT_TRUE(Find("Projects/2024/big.bin"));
  // Kept as text: the next change replaces the listing the item lives in.
  const std::string uploadedID = Find("Projects/2024/big.bin")->ID;
  EXPECT_EQ(Find("Projects/2024/big.bin")->Size, 8388609);
  std::ifstream in(local, std::ios::binary);
  EXPECT_TRUE(Content(uploadedID) == std::string(std::istreambuf_iterator<char>(in), {}))
      << "the content arrived whole";

  // A 403 on the second chunk: the session is dropped, the source stays, no file is made.
  gFake->Admin("faults", {{"PUT /upload/session/", {nullptr, 403}}});
  before = gFake->Log().size();
  try {
    fService->Upload(local, Item("gdrive://Projects2/"), 0);
    ADD_FAILURE() << "a refused chunk passed as an upload";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
    EXPECT_TRUE(std::string(e.what()).starts_with("An error occured while uploading big.bin: ")) << e.what();
  }
  log = Since(gFake->Log(), before);
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("DELETE /upload/session/")) << log.back();
  EXPECT_TRUE(std::filesystem::exists(local));
  EXPECT_FALSE(Find("Projects2/big.bin"));

  // Exactly 8 MiB: one multipart request; an existing name gets new content, not a second file.
  std::filesystem::resize_file(local, 8388608);
  before = gFake->Log().size();
  fService->Upload(local, Item("gdrive://Projects/2024/"), 1);
  log = Since(gFake->Log(), before);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].substr(0, log[0].find('&')), "PATCH /upload/drive/v3/files/" + uploadedID + "?uploadType=multipart");
  EXPECT_TRUE(log[1].starts_with("BODY {\"modifiedTime\": \"")) << log[1];
  EXPECT_TRUE(log[1].find("Z\", \"name\": \"big.bin\"}") != std::string::npos)
      << "the time goes out in UTC: " << log[1];
  EXPECT_EQ(Find("Projects/2024/big.bin")->Size, 8388608);
}

std::string ReadStream(TStream& pStream, size_t pBlock) {
  std::string text, block(pBlock, '\0');
  while (const int64_t n = pStream.Read(block.data(), static_cast<int64_t>(block.size())))
    text.append(block.data(), static_cast<size_t>(n));
  return text;
}

TEST_F(GoogleDriveChanges, AFilesContentIsFetchedInRangesOfEightMiBAsItIsRead) {
  std::string data(8388608 + 5, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  const std::string local = fLocal.Path() + "/big.bin";
  std::ofstream(local, std::ios::binary) << data;
  fService->Upload(local, Item("gdrive://Projects2/"), 0);
  const std::string id = Find("Projects2/big.bin")->ID;
  size_t before = gFake->Log().size();
  Ref<IStream> content = fService->GetStream(Item("gdrive://Projects2/big.bin"));
  ASSERT_TRUE(content);
  std::unique_ptr<TStream> stream = content->OpenStream();
  char first[4096];
  ASSERT_EQ(stream->Read(first, sizeof first), 4096);
  const std::string media = "GET /drive/v3/files/" + id + "?alt=media&supportsAllDrives=true bytes=";
  EXPECT_EQ(Since(gFake->Log(), before), std::vector<std::string>{media + "0-8388607"}) << "one range at a time";
  EXPECT_TRUE(std::string(first, sizeof first) + ReadStream(*stream, 1 << 20) == data);
  EXPECT_EQ(Since(gFake->Log(), before), (std::vector<std::string>{media + "0-8388607", media + "8388608-8388612"}));

  // A refusal on the way reaches the reader; an unknown path has no content.
  gFake->Admin("faults", {{"GET /drive/v3/files/" + id, {nullptr, 403}}});
  stream = content->OpenStream();
  try {
    ReadStream(*stream, 1 << 20);
    ADD_FAILURE() << "a refused range passed";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
  }
  EXPECT_THROW(fService->GetStream(Item("gdrive://nothing.bin")), EOSError);
}

Ref<IHierarchicalObject> FileIn(const Ref<IHierarchicalElement>& pFolder, const std::string& pName) {
  (void)scan_test::AsNode(pFolder)->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  Ref<IHierarchicalElement> holder = pFolder;
  if (Ref<IFolderData> files = scan_test::AsNode(pFolder)->GetFilesNode()) holder = Query<IHierarchicalElement>(files);
  return Query<IHierarchicalObject>(holder->GetSubFolder(pName, false, THierarchicalObjectType::htFile));
}

TEST_F(GoogleDriveChanges, TheContextMenuOfAScannedDriveTrashesRenamesMakesFoldersAndDownloads) {
  using S = TShellAction;
  json drive = ChangeableDrive();
  drive["contents"]["f5"] = "kept";
  gFake->Admin("drive", drive);
  TScanSettings settings;
  settings.MaximumThreads = 2;
  auto root = realscan::ScanAndWait<TGoogleDriveRoot>("gdrive://", std::chrono::minutes(1), settings);
  ASSERT_TRUE(root);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Ref<IRootOperations> held = RootOperationsOf(root.Get());
  auto* operations = dynamic_cast<TGoogleDriveOperations*>(held.Get());
  ASSERT_TRUE(operations);
  Ref<IHierarchicalObject> projects = Query<IHierarchicalObject>(scan_test::Child(top, "Projects"));
  Ref<IHierarchicalObject> projects2 = Query<IHierarchicalObject>(scan_test::Child(top, "Projects2"));
  Ref<IHierarchicalObject> topFile = FileIn(top, "top.bin");
  ASSERT_TRUE(projects && projects2 && topFile);
  for (S action : {S::saDelete, S::saDeleteNoUndo, S::saRename, S::saCreateNewFolder})
    EXPECT_TRUE(operations->IsCommandSupported(TShellCommand(action), projects)) << static_cast<int>(action);

  size_t before = gFake->Log().size();
  operations->ExecuteCommand(topFile, TShellCommand(S::saDelete));
  EXPECT_EQ(Since(gFake->Log(), before),
            (std::vector<std::string>{"PATCH /drive/v3/files/f1?fields=id,trashed&supportsAllDrives=true",
                                      "BODY {\"trashed\": true}"}))
      << "delete without the user's choice of for good goes to the trash";
  // No second item of a name that is taken, letter case aside.
  EXPECT_THROW(operations->ExecuteCommand(projects2, TShellCommand::Create(S::saRename, "PROJECTS")), EOSError);
  operations->ExecuteCommand(projects, TShellCommand::Create(S::saRename, "Archive"));
  EXPECT_EQ(projects->GetObjectName(), "Archive");
  EXPECT_TRUE(operations->CheckIfValid(Item("gdrive://Archive/2024/deep.txt")));
  EXPECT_FALSE(operations->CheckIfValid(Item("gdrive://Projects/2024/deep.txt")));
  before = gFake->Log().size();
  operations->ExecuteCommand(projects2, TShellCommand::Create(S::saCreateNewFolder, "made"));
  std::vector<std::string> log = Since(gFake->Log(), before);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3],
            "BODY {\"mimeType\": \"application/vnd.google-apps.folder\", \"name\": \"made\", \"parents\": [\"d4\"]}");
  EXPECT_TRUE(operations->CheckIfValid(Item("gdrive://Projects2/made/")));

  // A copy to a local folder downloads; a failed one leaves nothing there.
  Ref<IHierarchicalObject> keep = FileIn(Query<IHierarchicalElement>(scan_test::Child(top, "Projects2")), "keep.txt");
  ASSERT_TRUE(keep);
  const std::string local = fLocal.Path() + "/out/keep.txt";
  operations->ExecuteCommand(keep, TShellCommand::Create(S::saCopy, local));
  std::ifstream in(local);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  // Its content for a preview; folders take pastes, files do not.
  Ref<IStream> content = operations->GetStream(keep, TStreamRetrieval::NoRecall);
  ASSERT_TRUE(content);
  EXPECT_EQ(ReadStream(*content->OpenStream(), 3), "kept");
  EXPECT_TRUE(operations->IsCommandEnabled(TShellCommand(S::saPaste), projects2));
  EXPECT_FALSE(operations->IsCommandEnabled(TShellCommand(S::saPaste), keep));
  Ref<IHierarchicalObject> report = FileIn(Query<IHierarchicalElement>(projects), "Report.pdf");
  ASSERT_TRUE(report);
  EXPECT_THROW(operations->ExecuteCommand(report, TShellCommand::Create(S::saCopy, fLocal.Path() + "/out/r.pdf")),
               EOSError)
      << "the fake holds no content for it";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fLocal.Path() + "/out"), {}), 1);
  operations->ExecuteCommand(keep, TShellCommand::Create(S::saRename, "kept.txt"));
  EXPECT_EQ(keep->GetObjectName(), "kept.txt") << "a renamed file is shown by its new name";
  root->Dispose();
}

} // namespace
} // namespace kiv
