// The scan-target dialog's remote and cloud pages: what each page's fields make of the target and
// back, that a confirmed page's secret lands in the login store and never in the target, and a
// user scanning from the dialog a folder of each server the tests start (SSH, WebDAV, the stores).
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetRemotePages.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "options/Vastmere.Options.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/mail/Kiv.Enumerators.Mail.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "sources/azureblob/Kiv.AzureBlob.Client.h"
#include "sources/azureblob/Kiv.AzureBlob.Service.h"
#include "sources/azureblob/Kiv.Enumerators.AzureBlob.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "lib/core/Kiv.Process.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Auth.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "sources/sharepoint/Kiv.CloudHTTP.h"
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"
#include "sources/sharepoint/Kiv.Enumerators.SharePointStorageService.h"
#include "sources/s3/Kiv.Enumerators.S3.h"
#include "sources/s3/Kiv.S3.Service.h"
#include "sources/ssh/Kiv.Enumerators.SSH.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.SshServer.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace kiv;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The target scanned on two threads has these files and bytes.
void ExpectScanTotals(const TURL& pTarget, int64_t pFiles, int64_t pBytes) {
  TScanSettings settings;
  settings.MaximumThreads = 2;
  auto root = realscan::ScanAndWait<TCustomRoot>(pTarget.AsUrl(), std::chrono::minutes(1), settings);
  ASSERT_TRUE(root) << pTarget.AsUrl();
  const auto totals = scan_test::TotalsOf(*root->GetHierarchicalObject());
  EXPECT_EQ(totals.Files, pFiles) << pTarget.AsUrl();
  EXPECT_EQ(totals.Size, pBytes) << pTarget.AsUrl();
  root->Dispose();
}

// The pages alone, every one offered, as the dialog holds them.
class RemotePages : public ::testing::Test {
protected:
  void SetUp() override {
    fPanel = std::make_unique<TKivCardPanel>();
    fPages = std::make_unique<TScanTargetRemotePages>(
        fPanel.get(),
        [this](const char* pName, const char*, TKivCard* pCard) {
          auto* entry = new TNavigationPanel(fPanel.get());
          entry->setObjectName(pName);
          entry->FocusControl = pCard;
          return entry;
        },
        [] {});
    fPages->Evaluate([](const std::string&) { return true; }, {});
  }
  TKivCard* Card(const char* pName) { return fPanel->findChild<TKivCard*>(pName); }
  template <class T = QLineEdit>
  T* Field(const char* pName) {
    T* field = fPanel->findChild<T*>(pName);
    EXPECT_TRUE(field) << pName;
    return field;
  }
  void Type(const char* pName, const char* pText) { Field(pName)->setText(pText); }
  std::string Url(const char* pCard) { return fPages->PageToURL(Card(pCard), {}).AsUrl(); }

  std::unique_ptr<TKivCardPanel> fPanel;
  std::unique_ptr<TScanTargetRemotePages> fPages;
};

TEST_F(RemotePages, EachPageMakesItsTargetAndAGivenTargetFillsItAgain) {
  struct TCase {
    const char* Card;
    std::vector<std::pair<const char*, const char*>> Fields;
    std::string Url;
  };
  const TCase cases[] = {
      {"CardSSH",
       {{"SSHServernameEdit", "host.example:2222"}, {"SSHPathEdit", "/srv/data"}, {"SSHUsernameEdit", "ann"}},
       "ssh://ann@host.example:2222/srv/data"},
      {"CardSSH",
       {{"SSHServernameEdit", "host.example:22"}, {"SSHPathEdit", "/"}, {"SSHUsernameEdit", "ann"}},
       "ssh://ann@host.example/"},
      {"CardWebdav",
       {{"WebdavServernameEdit", "HTTP://dav.example:8080"}, {"WebdavPathEdit", "/files"}},
       "http://dav.example:8080/files"},
      {"CardWebdav",
       {{"WebdavServernameEdit", "https://dav.example"}, {"WebdavPathEdit", "/files"}},
       "https://dav.example/files"},
      {"CardS3",
       {{"AmazonS3BucketNameEdit", "photos"}, {"AmazonS3PathEdit", "/2024"}, {"AmazonS3AccessKeyEdit", "AKIA1"}},
       "s3://AKIA1@photos/2024"},
      {"CardAzure",
       {{"AzureContainerNameEdit", "backups"}, {"AzurePathEdit", "/daily"}, {"AzureAccountNameEdit", "store1"}},
       "azureblob://store1@backups/daily"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    for (const auto& [name, text] : c.Fields) Type(name, text);
    EXPECT_EQ(Url(c.Card), c.Url);
    // The target fills the page's fields again: cleared first, they come back.
    for (const auto& field : c.Fields) Field(field.first)->clear();
    ASSERT_EQ(fPages->URLToPage(TURL::Create(c.Url)), Card(c.Card));
    EXPECT_EQ(Url(c.Card), c.Url);
  }
}

TEST_F(RemotePages, AnS3CompatibleEndpointWithOrWithoutItsSchemeGivesOneTarget) {
  Field<QRadioButton>("S3CompatibleRadio")->click();
  Type("S3CompatibleBucketNameEdit", "media");
  Type("S3CompatiblePathEdit", "films");
  Type("S3CompatibleAccessKeyEdit", "key1");
  Type("S3CompatibleSecretAccessKeyEdit", "secret1");
  for (const char* endpoint : {"https://127.0.0.1:9000", "127.0.0.1:9000"}) {
    SCOPED_TRACE(endpoint);
    Type("S3CompatibleEndpointEdit", endpoint);
    const TURL url = fPages->PageToURL(Card("CardS3"), {});
    EXPECT_EQ(url.Protocol, "s3c");
    EXPECT_EQ(url.Host, "127.0.0.1");
    EXPECT_EQ(url.Port, 9000u);
    EXPECT_EQ(url.Path, "/media/films");
    EXPECT_EQ(TURL::StripCredentials(url.AsUrl()), "s3c://127.0.0.1:9000/media/films");
  }
  // Without a bucket the target is empty and cannot be scanned.
  Field("S3CompatibleBucketNameEdit")->clear();
  const TURL empty = fPages->PageToURL(Card("CardS3"), {});
  EXPECT_FALSE(fPages->CanScan(Card("CardS3"), empty));
  // Amazon S3 takes the fields over, and an empty bucket cannot be scanned either.
  Field<QRadioButton>("AmazonS3Radio")->click();
  EXPECT_EQ(Field("AmazonS3AccessKeyEdit")->text(), "key1");
  EXPECT_FALSE(fPages->CanScan(Card("CardS3"), fPages->PageToURL(Card("CardS3"), {})));
}

TEST_F(RemotePages, SharePointSplitsAPastedAddressAndFollowsTheLoginKind) {
  auto* login = Field<QComboBox>("authselection_cb");
  Type("SharepointHostEdit", "https://contoso.sharepoint.com/sites/team");
  Field<QCheckBox>("SharePointSideCollectionsCheckBox")->setChecked(true);
  TURL url = fPages->PageToURL(Card("CardSharepoint"), {});
  EXPECT_EQ(url.Protocol, "sharepoint");
  // Every site collection of the host: the pasted site goes to the path field, which is off.
  EXPECT_EQ(url.Host, "contoso.sharepoint.com");
  EXPECT_EQ(url.Path, "/");
  EXPECT_EQ(Field("SharepointPathEdit")->text(), "/sites/team");
  EXPECT_FALSE(Field("SharepointPathEdit")->isEnabled());
  EXPECT_EQ(url.Username, "Interactive");
  EXPECT_TRUE(fPages->CanScan(Card("CardSharepoint"), url));
  login->setCurrentIndex(1);
  EXPECT_FALSE(Field("SharepointCertificateFilePathEdit")->isHidden());
  EXPECT_FALSE(fPages->CanScan(Card("CardSharepoint"), fPages->PageToURL(Card("CardSharepoint"), {})))
      << "a certificate login without a certificate";
  Type("SharepointCertificateFilePathEdit", "/home/ann/id.pfx");
  url = fPages->PageToURL(Card("CardSharepoint"), {});
  EXPECT_EQ(url.Username, "certificate:/home/ann/id.pfx");
  EXPECT_TRUE(fPages->CanScan(Card("CardSharepoint"), url));
  login->setCurrentIndex(2);
  Type("SharepointUserNameEdit", "ann@contoso");
  Field<QCheckBox>("SharePointSideCollectionsCheckBox")->setChecked(false);
  Type("SharepointHostEdit", "contoso.sharepoint.com");
  Type("SharepointPathEdit", "/sites/team/Shared Documents");
  url = fPages->PageToURL(Card("CardSharepoint"), {});
  EXPECT_EQ(url.Protocol, "https");
  EXPECT_EQ(url.Username, "ann@contoso");
  EXPECT_EQ(url.Path, "/sites/team/Shared Documents");
}

// "Add Configuration" opens the application registration, whose Ok keeps the id and Cancel does not.
TEST_F(RemotePages, AddConfigurationKeepsTheApplicationRegistrationOnOkOnly) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const std::string savedId = options->GetAADApplicationID();
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    std::string title;
    kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
      title = pDialog->windowTitle().toStdString();
      auto edits = pDialog->findChildren<QLineEdit*>();
      ASSERT_FALSE(edits.empty());
      edits.front()->setText("11111111-2222-3333-4444-555555555555");
      pDialog->findChild<QPushButton*>(ok ? "OkButton" : "CancelButton")->click();
    });
    options->SetAADApplicationID("before");
    Field<QPushButton>("AddSharePointConfig_btn")->click();
    EXPECT_EQ(title, "Azure Application Registration");
    EXPECT_EQ(options->GetAADApplicationID(), ok ? "11111111-2222-3333-4444-555555555555" : "before");
  }
  options->SetAADApplicationID(savedId);
}

TEST_F(RemotePages, AMailStorePathSplitsAtTheStoreFile) {
  fPages->Entered(Card("CardOutlook"));
  EXPECT_EQ(Field<QComboBox>("MailBoxComboBox")->currentText(), "All mailboxes");
  EXPECT_EQ(fPages->PageToURL(Card("CardOutlook"), {}).AsUrl(), "outlook://*");
  ASSERT_EQ(fPages->URLToPage(TURL::Create("outlook:///home/ann/mail/archive.pst/Inbox/2024")), Card("CardOutlook"));
  EXPECT_EQ(Field<QComboBox>("MailBoxComboBox")->currentText(), "/home/ann/mail/archive.pst");
  EXPECT_EQ(Field("MailPathEdit")->text(), "Inbox/2024");
  EXPECT_EQ(fPages->PageToURL(Card("CardOutlook"), {}).Path, "/home/ann/mail/archive.pst/Inbox/2024");
}

// A confirmed page's secret goes to this run's logins, and to the kept ones only when the save box
// is ticked; the target handed on carries none.
TEST_F(RemotePages, TheSecretGoesToTheLoginStoreAndNeverInTheTarget) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  TUserLoginHelper::GetTempLogins()->Clear();
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Type("AzureContainerNameEdit", "backups");
    Type("AzureAccountNameEdit", keep ? "kept1" : "session1");
    Type("AzureAccessKeyEdit", "c2VjcmV0LWtleQ==");
    Field<QCheckBox>("AzurePreserveCredentialsCheckbox")->setChecked(keep);
    const TURL confirmed = fPages->Confirm(Card("CardAzure"), fPages->PageToURL(Card("CardAzure"), {}));
    EXPECT_TRUE(confirmed.Password.empty());
    EXPECT_EQ(confirmed.AsUrl().find("c2VjcmV0"), std::string::npos);
    TURL session = confirmed, kept = confirmed;
    EXPECT_EQ(TUserLoginHelper::TryGetPasswordAndUser(session, TUserLoginHelper::GetTempLogins()), !keep);
    if (!keep) {
      EXPECT_EQ(session.Password, "c2VjcmV0LWtleQ==");
    }
    EXPECT_EQ(TUserLoginHelper::TryGetPasswordAndUser(kept, TUserLoginHelper::GetPermanentLogins()), keep);
    if (keep) {
      EXPECT_EQ(kept.Password, "c2VjcmV0LWtleQ==");
    }
  }
  TUserLoginHelper::GetPermanentLogins()->Remove(TUserLoginHelper::KeyOf("kept1", "azureblob", "backups"));
  TUserLoginHelper::GetTempLogins()->Clear();
}

// A page is offered once its source is there, and only where the dialog's owner lets it offer it.
TEST(ScanTargetRemote, APageIsOfferedOnlyWithItsSource) {
  TAmazonS3Enumerator::Register();
  TFileSystemEnumeratorUnix::Register();
  TScanTargetPopup popup;
  popup.VisibleProtocols() = {"ssh:"};
  popup.SetScanTarget(TURL::Create("s3://AKIA1@photos/"));
  EXPECT_FALSE(popup.IsPageOffered("s3:")) << "the owner offers SSH only";
  EXPECT_FALSE(popup.findChild<QWidget*>("NavigationPanelS3")->isVisibleTo(&popup));
  EXPECT_TRUE(popup.IsPageOffered("ssh:"));
  TMailStoreEnumerator::Register();
  TScanTargetPopup second;
  second.SetScanTarget(TURL::Create("outlook://*"));
  EXPECT_TRUE(second.IsPageOffered("outlook:"));
  EXPECT_TRUE(second.findChild<QWidget*>("NavigationPanelOutlook")->isVisibleTo(&second));
  EXPECT_EQ(second.ContentPanel()->GetActiveCard()->objectName().toStdString(), "CardOutlook");
}

// The S3-compatible page against an s3rver the test starts: the page's target scans the bucket,
// its secret key only in the login store.
TEST(ScanTargetRemote, TheS3CompatiblePageScansABucketOfALocalStore) {
  if (!fs::exists(KIV_S3RVER)) GTEST_SKIP() << "s3rver is not installed (scripts/setup-deps)";
  test::TTempDir data("kiv-s3rver");
  const uint16_t port = loopback_test::FreeLoopbackPort();
  loopback_test::TServerProcess server({KIV_S3RVER, "-a", "127.0.0.1", "-p", std::to_string(port), "--silent", "-d",
                                        data.Path(), "--configure-bucket", "media"});
  ASSERT_TRUE(PumpUntil([&] { return loopback_test::Accepts(port); }, 20s));
  TAmazonS3Enumerator::Register();
  TUserLoginHelper::GetTempLogins()->Clear();
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);

  TScanTargetPopup popup;
  popup.show();
  popup.SetScanTarget(TURL::Create("s3c://" + endpoint + "/media"));
  ASSERT_EQ(popup.ContentPanel()->GetActiveCard()->objectName().toStdString(), "CardS3");
  auto field = [&](const char* pName) { return popup.findChild<QLineEdit*>(pName); };
  EXPECT_EQ(field("S3CompatibleEndpointEdit")->text().toStdString(), endpoint);
  EXPECT_EQ(field("S3CompatibleBucketNameEdit")->text().toStdString(), "media");
  field("S3CompatibleAccessKeyEdit")->setText("S3RVER");
  field("S3CompatibleSecretAccessKeyEdit")->setText(" S3RVER\t");
  ASSERT_TRUE(popup.ScanNowButton()->isEnabled());
  popup.ScanNowButton()->click();
  const TURL target = popup.GetScanTarget();
  EXPECT_TRUE(target.Password.empty());
  EXPECT_EQ(TURL::StripCredentials(target.AsUrl()), "s3c://" + endpoint + "/media");
  TURL stored = target;
  ASSERT_TRUE(TUserLoginHelper::TryGetPasswordAndUser(stored, TUserLoginHelper::GetTempLogins()));
  EXPECT_EQ(stored.Password, "S3RVER") << "the blanks around the key went";

  Ref<TS3BaseService> service = Make<TS3CompatibleRemoteStorageService>(endpoint, "", "", "", "media");
  service->UploadContent(std::string(3000, 'a'), "docs/a.txt");
  service->UploadContent(std::string(7000, 'b'), "b.bin");
  ExpectScanTotals(target, 2, 10000);
  TUserLoginHelper::GetTempLogins()->Clear();
}

// The Azure Blob page against Azurite over HTTPS (a certificate of a test authority; the account's
// host resolved to loopback): the page's target and its custom endpoint scan the container, the
// access key only in the login store.
TEST(ScanTargetRemote, TheAzureBlobPageScansAContainerOfTheEmulator) {
  if (!fs::exists(KIV_AZURITE)) GTEST_SKIP() << "azurite-blob is not installed (scripts/setup-deps)";
  constexpr const char* account = "devstoreaccount1";
  // The emulator's published development key.
  constexpr const char* key =
      "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";
  test::TTempDir folder("kiv-azurite");
  const std::string certs = "/usr/bin/python3 '" KIV_TESTSUPPORT_DATA "/blob_certs.py' '" + folder.Path() + "'";
  ASSERT_EQ(std::system(certs.c_str()), 0) << "the emulator's certificate";
  fs::create_directories(folder.Path() + "/data");
  const uint16_t port = loopback_test::FreeLoopbackPort();
  loopback_test::TServerOptions options;
  options.StandardOutput = options.StandardError = folder.Path() + "/azurite.log";
  loopback_test::TServerProcess server;
  server.Start({KIV_AZURITE, "--blobHost", "127.0.0.1", "--blobPort", std::to_string(port), "--location",
                folder.Path() + "/data", "--silent", "--loose", "--skipApiVersionCheck", "--disableTelemetry", "--cert",
                folder.Path() + "/server.pem", "--key", folder.Path() + "/server.key"},
               options);
  ASSERT_TRUE(PumpUntil([&] { return loopback_test::Accepts(port); }, 20s));
  TKivRESTUtils::SetCAFile(folder.Path() + "/ca.pem");
  TKivRESTUtils::SetResolveEntries({std::string(account) + ".blob.localhost:" + std::to_string(port) + ":127.0.0.1"});
  Ref<TGlobalOptions> globalOptions = TGlobalOptions::Instance();
  const std::string savedEndpoint = globalOptions->GetCustomAzureBlobEndpoint();
  TAzureBlobEnumerator::Register();
  TUserLoginHelper::GetTempLogins()->Clear();

  TURL target;
  {
    TScanTargetPopup popup;
    popup.show();
    popup.SetScanTarget(TURL::Create("azureblob://photos/"));
    ASSERT_EQ(popup.ContentPanel()->GetActiveCard()->objectName().toStdString(), "CardAzure");
    auto field = [&](const char* pName) { return popup.findChild<QLineEdit*>(pName); };
    EXPECT_EQ(field("AzureContainerNameEdit")->text().toStdString(), "photos");
    field("AzureAccountNameEdit")->setText(account);
    field("AzureAccessKeyEdit")->setText(key);
    // As a user copies it from the account's page: the account's name in front goes.
    field("AzureCustomEndpointEdit")
        ->setText(
            QString::fromStdString(std::string("https://") + account + ".blob.localhost:" + std::to_string(port)));
    popup.ScanNowButton()->click();
    target = popup.GetScanTarget();
  }
  EXPECT_EQ(globalOptions->GetCustomAzureBlobEndpoint(), "blob.localhost:" + std::to_string(port));
  EXPECT_TRUE(target.Password.empty());
  EXPECT_EQ(target.AsUrl().find(key), std::string::npos);
  TURL stored = target;
  ASSERT_TRUE(TUserLoginHelper::TryGetPasswordAndUser(stored, TUserLoginHelper::GetTempLogins()));
  EXPECT_EQ(stored.Password, key);

  auto service = Make<TAzureRemoteStorageService>(account, key, "photos");
  const int32_t made = service->GetBlobService()->CreateContainer("photos").StatusCode;
  EXPECT_TRUE(made == 201 || made == 409) << made;
  service->PutBlob("2024/a.jpg", std::string(3000, 'a'));
  service->PutBlob("b.jpg", std::string(7000, 'b'));
  ExpectScanTotals(target, 2, 10000);
  globalOptions->SetCustomAzureBlobEndpoint(savedEndpoint);
  TKivRESTUtils::SetResolveEntries({});
  TKivRESTUtils::SetCAFile({});
  TUserLoginHelper::GetTempLogins()->Clear();
}

// The Google Drive page against a fake of Google's sign-in and Drive over HTTPS (the same the Drive
// source's tests use): "Sign in to Google account" signs in through the browser, the page's target
// scans the drive, and the refresh token is only in the login store.
TEST(ScanTargetRemote, TheGoogleDrivePageSignsInThroughTheBrowserAndScans) {
  using json = nlohmann::json;
  test::TTempDir folder("kiv-gdrive");
  const std::string cert = folder.Path() + "/cert.pem", keyFile = folder.Path() + "/key.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout '" +
                         keyFile + "' -out '" + cert + "' 2>/dev/null")
                            .c_str()),
            0);
  loopback_test::TServerOptions options;
  options.OwnGroup = false;
  loopback_test::TServerProcess server;
  ASSERT_TRUE(server.Start({"python3", KIV_FAKE_GOOGLE, folder.Path(), cert, keyFile}, options));
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(folder.Path() + "/port"); }, 10s));
  int port = 0;
  std::ifstream(folder.Path() + "/port") >> port;
  const std::string origin = "https://127.0.0.1:" + std::to_string(port);
  TKivRESTUtils::SetCAFile(cert);
  TGoogleSettings settings;
  settings.ClientID = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
  settings.ClientSecret = "test-client-secret";
  settings.AuthorizationOrigin = settings.TokenOrigin = settings.APIOrigin = origin;
  settings.WebOrigin = "https://drive.example";
  TGoogleSettings::Set(settings);
  auto file = [](const char* pId, const char* pName, const char* pParent, const char* pType, int64_t pSize) {
    json item = {{"id", pId},
                 {"name", pName},
                 {"mimeType", pType},
                 {"modifiedTime", "2024-05-01T10:20:30.000Z"},
                 {"parents", {pParent}}};
    if (pSize >= 0) item["size"] = std::to_string(pSize);
    return item;
  };
  const char* folderType = "application/vnd.google-apps.folder";
  json pages = json::object();
  pages[""] = {
      {"files",
       {file("d1", "Projects", "root-id", folderType, -1), file("f1", "top.bin", "root-id", "text/plain", 1000),
        file("f2", "plan.txt", "d1", "text/plain", 24)}}};
  const std::string drive = json{{"pages", pages}, {"items", json::object()}, {"root", "root-id"}}.dump();
  ASSERT_EQ(TKivRESTUtils::SendRequest("POST", origin + "/admin/drive", {}, &drive).StatusCode, 200);
  // The browser: asks the consent page, which names the redirect, and follows it.
  std::mutex browsersLock;
  std::vector<std::thread> browsers;
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    if (pArgv.size() != 2 || pArgv[0] != "xdg-open") return false;
    std::lock_guard lock(browsersLock);
    browsers.emplace_back([url = pArgv[1]] {
      THTTPAnswer consent = TKivRESTUtils::SendRequest("GET", url, {}, nullptr);
      if (consent.StatusCode == 200) TKivRESTUtils::SendRequest("GET", consent.Body, {}, nullptr);
    });
    return true;
  });
  TInputQuery::SetGoogleSignIn(TGoogleAuthHelper::SignIn);
  TGoogleDriveEnumerator::Register();
  auto logins = Make<TConcurrentDictionary<std::string, std::string>>();
  TUserLoginHelper::SetPermanentLogins(logins);
  TUserLoginHelper::GetTempLogins()->Clear();

  TURL target;
  std::string email;
  {
    TScanTargetPopup popup;
    popup.show();
    popup.SetScanTarget(TURL::Create("gdrive://"));
    ASSERT_EQ(popup.ContentPanel()->GetActiveCard()->objectName().toStdString(), "CardGoogle");
    EXPECT_FALSE(popup.ScanNowButton()->isEnabled()) << "not signed in";
    popup.findChild<QCheckBox*>("CheckBoxGoogleDriveSaveLogin")->setChecked(false);
    popup.findChild<QPushButton*>("GoogleAuthButton")->click();
    auto* label = popup.findChild<QLabel*>("GoogleEmailLabel");
    EXPECT_TRUE(PumpUntil([&] { return popup.ScanNowButton()->isEnabled(); }, 30s)) << label->text().toStdString();
    email = label->text().toStdString();
    EXPECT_EQ(popup.findChild<QPushButton*>("GoogleAuthButton")->text().toStdString(), "Sign out of Google account");
    popup.ScanNowButton()->click();
    target = popup.GetScanTarget();
  }
  EXPECT_EQ(email, "user@example.com");
  EXPECT_EQ(target.Protocol, "gdrive");
  EXPECT_TRUE(target.Password.empty());
  TURL stored = target;
  stored.Host = "DummyHost";
  ASSERT_TRUE(TUserLoginHelper::TryGetPasswordAndUser(stored, TUserLoginHelper::GetTempLogins()));
  EXPECT_TRUE(stored.Password.starts_with("refresh-")) << stored.Password;
  TURL kept = stored;
  EXPECT_FALSE(TUserLoginHelper::TryGetPasswordAndUser(kept, logins)) << "Keep me logged in was unticked";

  ExpectScanTotals(target, 2, 1024);
  {
    std::lock_guard lock(browsersLock);
    for (std::thread& browser : browsers) browser.join();
  }
  TProcess::SetStarter(nullptr);
  TInputQuery::SetGoogleSignIn(nullptr);
  TUserLoginHelper::SetPermanentLogins(nullptr);
  TUserLoginHelper::TryRemoveGoogleDriveLogin();
  TUserLoginHelper::GetTempLogins()->Clear();
  TGoogleSettings::Reload();
  TKivRESTUtils::SetCAFile({});
}

// The SharePoint page against a stand-in of a SharePoint site over HTTPS (the one the SharePoint
// source's tests use): a user name and password login; the page's target scans the site, the
// password only in the login store.
TEST(ScanTargetRemote, TheSharePointPageScansASiteWithAUserNameAndPassword) {
  using json = nlohmann::json;
  test::TTempDir folder("kiv-sharepoint");
  const json site = {
      {"users", {{"alice", {{"password", "s3cret"}, {"kind", "http"}}}}},
      {"threshold", 5000},
      {"sites",
       {{"/sites/b", {{"title", "B"}, {"tree", {{"Docs", {{"files", {{"b1", 1000}, {"b2", 2000}, {"b3", 50}}}}}}}}}}},
      {"collections", {"/sites/b"}}};
  std::ofstream(folder.Path() + "/site.json") << site.dump();
  loopback_test::TServerOptions options;
  options.OwnGroup = false;
  options.StandardError = folder.Path() + "/server.err";
  loopback_test::TServerProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", KIV_FAKE_SHAREPOINT, folder.Path()}, options));
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(folder.Path() + "/port"); }, 20s));
  int port = 0;
  std::ifstream(folder.Path() + "/port") >> port;
  TCloudHTTP::SetCAFile(folder.Path() + "/ca.pem");
  TSharePointStorageService::SetMainThreadTest([] { return false; });
  TSharepointEnumerator::Register();
  TUserLoginHelper::GetTempLogins()->Clear();

  TURL target;
  {
    TScanTargetPopup popup;
    popup.show();
    popup.SetScanTargetSharepoint(TURL::Create("https://127.0.0.1:" + std::to_string(port) + "/sites/b"));
    ASSERT_EQ(popup.ContentPanel()->GetActiveCard()->objectName().toStdString(), "CardSharepoint");
    auto field = [&](const char* pName) { return popup.findChild<QLineEdit*>(pName); };
    EXPECT_EQ(field("SharepointHostEdit")->text().toStdString(), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(field("SharepointPathEdit")->text().toStdString(), "/sites/b");
    popup.findChild<QComboBox*>("authselection_cb")->setCurrentIndex(2);
    EXPECT_FALSE(popup.ScanNowButton()->isEnabled()) << "no user name yet";
    field("SharepointUserNameEdit")->setText("alice");
    field("SharepointPasswordEdit")->setText("s3cret");
    popup.findChild<QCheckBox*>("SharepointPersistCredentialsCheckBox")->setChecked(false);
    ASSERT_TRUE(popup.ScanNowButton()->isEnabled());
    popup.ScanNowButton()->click();
    target = popup.GetScanTarget();
  }
  EXPECT_TRUE(target.Password.empty());
  EXPECT_EQ(target.AsUrl(), "https://alice@127.0.0.1:" + std::to_string(port) + "/sites/b");
  TURL stored = target;
  ASSERT_TRUE(TUserLoginHelper::TryGetPasswordAndUser(stored, TUserLoginHelper::GetTempLogins()));
  EXPECT_EQ(stored.Password, "s3cret");

  ExpectScanTotals(target, 3, 3050);
  TSharePointStorageService::SetMainThreadTest(nullptr);
  TCloudHTTP::SetCAFile({});
  TUserLoginHelper::GetTempLogins()->Clear();
}

// What "Selected path:" showed once the page was filled, and after Scan Now.
struct TShownTargets {
  bool Filled = false;
  std::string Typed, Confirmed;
};

// The user at the window: Select directory opens the dialog, the page of pCard is chosen (its
// navigation entry offered), pFill fills it and Scan Now takes it.
TShownTargets ScanFromTheDialog(TMainForm& pForm, const char* pEntry, const char* pCard,
                                const std::function<void(TScanTargetPopup&)>& pFill) {
  TShownTargets shown;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TScanTargetPopup*>(QApplication::activeModalWidget());
    if (!dialog || shown.Filled) return;
    shown.Filled = true;
    auto* entry = dialog->findChild<QWidget*>(pEntry);
    EXPECT_TRUE(entry && entry->isVisibleTo(dialog)) << pEntry;
    dialog->ContentPanel()->SetActiveCard(dialog->findChild<TKivCard*>(pCard));
    pFill(*dialog);
    shown.Typed = dialog->ScanTargetURLEdit()->text().toStdString();
    dialog->ScanNowButton()->click();
    shown.Confirmed = dialog->ScanTargetURLEdit()->text().toStdString();
  });
  user.start(50);
  pForm.UpdateActions();
  pForm.Action("SelectDirectoryAction")->trigger();
  return shown;
}

// A user opens Select directory, fills in the SSH page for a host the test starts, and scans:
// the window scans the folder with the totals find prints, the password in no target.
TEST(ScanTargetRemote, AUserScansAnSSHFolderFromTheDialog) {
  ssh_test::TSshServer server;
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ASSERT_FALSE(home.empty());
  fs::create_directories(home + "/.ssh");
  const std::string knownHosts = home + "/.ssh/known_hosts";
  const bool hadHosts = fs::exists(knownHosts);
  std::string savedHosts;
  {
    std::ifstream in(knownHosts);
    savedHosts.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(knownHosts, std::ios::app) << server.KnownHostsLine();
  const std::string tree = server.Home() + "/shared";
  fs::create_directories(tree + "/docs");
  std::ofstream(tree + "/docs/a.txt") << std::string(5000, 'a');
  std::ofstream(tree + "/b.bin") << std::string(9000, 'b');
  ASSERT_EQ(ssh_test::TSshServer::Run("chown -R " + server.User() + " '" + tree + "'"), 0);
  TFileSystemEnumeratorUnix::Register();
  TUserLoginHelper::GetTempLogins()->Clear();
  // Every other question of the window is answered with its default.
  auto answers = Make<TAnsweringUser>();
  TDialog::SetPresentation(answers);

  auto form = std::make_unique<TMainForm>(std::vector<std::string>{});
  form->show();
  const TShownTargets shown = ScanFromTheDialog(*form, "NavigationPanelSSH", "CardSSH", [&](TScanTargetPopup& pDialog) {
    auto field = [&](const char* pName) { return pDialog.findChild<QLineEdit*>(pName); };
    field("SSHServernameEdit")->setText(QString::fromStdString("127.0.0.1:" + std::to_string(server.Port())));
    field("SSHPathEdit")->setText(QString::fromStdString(" " + tree + " "));
    field("SSHUsernameEdit")->setText(QString::fromStdString(server.User()));
    field("SSHPasswordEdit")->setText(ssh_test::TSshServer::kPassword);
  });
  ASSERT_TRUE(shown.Filled);
  for (const std::string& text : {shown.Typed, shown.Confirmed})
    EXPECT_EQ(text.find(ssh_test::TSshServer::kPassword), std::string::npos) << text;
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentRoot() && Idle(form->CurrentRoot()); }, 60s));
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  EXPECT_EQ(root->GetPath().find("Ssh-test"), std::string::npos) << root->GetPath();
  EXPECT_NE(root->GetPath().find(tree), std::string::npos) << root->GetPath();
  const auto totals = scan_test::TotalsOf(*root->GetHierarchicalObject());
  EXPECT_EQ(totals.Files, 2);
  EXPECT_EQ(totals.Folders, 1);
  form->close();
  form.reset();
  TDialog::SetPresentation(nullptr);
  if (hadHosts) std::ofstream(knownHosts, std::ios::trunc) << savedHosts;
  else fs::remove(knownHosts);
  TUserLoginHelper::GetTempLogins()->Clear();
}

// A WebDAV address given with its login: over https the password goes to this run's logins and
// the target keeps the user only; over plain http Scan Now refuses the password, says why, and the
// dialog stays open without it.
TEST(ScanTargetRemote, TheWebDAVPageRefusesAPasswordOverHttp) {
  struct TCase {
    const char* Given;
    bool Accepted;
    const char* Target;
  };
  const TCase cases[] = {
      {"https://ann:dav-pw-1@dav.example:8443/files", true, "https://ann@dav.example:8443/files"},
      {"http://ann:dav-pw-1@dav.example:8080/files", false, "http://ann@dav.example:8080/files"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given);
    TUserLoginHelper::GetTempLogins()->Clear();
    TAnsweringUserScope answers;
    TScanTargetPopup popup;
    popup.show();
    popup.SetScanTarget(TURL::Create(c.Given));
    ASSERT_EQ(popup.ContentPanel()->GetActiveCard()->objectName().toStdString(), "CardWebdav");
    EXPECT_EQ(popup.ScanTargetURLEdit()->text().toStdString().find("dav-pw-1"), std::string::npos);
    popup.ScanNowButton()->click();
    EXPECT_EQ(popup.result() == QDialog::Accepted, c.Accepted);
    EXPECT_EQ(answers->All().find("http sends it to the server unencrypted") != std::string::npos, !c.Accepted)
        << answers->All();
    const TURL target = popup.GetScanTarget();
    EXPECT_EQ(target.AsUrl(), c.Target);
    EXPECT_EQ(popup.ScanTargetURLEdit()->text().toStdString(), TURL::StripCredentials(c.Target));
    TURL stored = target;
    EXPECT_EQ(TUserLoginHelper::TryGetPasswordAndUser(stored, TUserLoginHelper::GetTempLogins()), c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(stored.Password, "dav-pw-1");
    } else {
      // Refused once, the password is gone: Scan Now now takes the target without it.
      popup.ScanNowButton()->click();
      EXPECT_EQ(popup.result(), QDialog::Accepted);
      EXPECT_EQ(TUserLoginHelper::GetTempLogins()->GetCount(), 0);
    }
  }
  TUserLoginHelper::GetTempLogins()->Clear();
}

// A WebDAV server the test serves on loopback (rclone) and mounts with FUSE, the mount's source in
// the mount table being the server's address as with davfs. Stop unmounts, also when a failed
// assertion ends the test early; nothing of the served or mounted folder is touched.
class TWebDavMount {
public:
  // The reason the test cannot run here; empty when it can.
  static std::string SkipReason() {
    if (geteuid() != 0) return "FUSE mounts need root here";
    if (!fs::exists("/dev/fuse")) return "FUSE cannot mount here: no /dev/fuse";
    if (!fs::exists("/usr/bin/rclone") || !fs::exists("/usr/bin/fusermount3"))
      return "rclone and fuse3 are not installed (scripts/setup-deps)";
    return {};
  }

  TWebDavMount(const std::string& pFolder, const std::string& pUser, const std::string& pPassword)
      : fFolder(pFolder), fPort(loopback_test::FreeLoopbackPort()) {
    fs::create_directories(Served());
    fs::create_directories(MountPoint());
    // The password travels in the environment, never on a command line.
    loopback_test::TServerOptions serve;
    serve.StandardError = fFolder + "/serve.log";
    serve.Environment = Environment({"RCLONE_USER=" + pUser, "RCLONE_PASS=" + pPassword});
    fServer.Start(
        {"/usr/bin/rclone", "serve", "webdav", Served(), "--addr", "127.0.0.1:" + std::to_string(fPort), "--read-only"},
        serve);
    fPassword = pPassword;
    fUser = pUser;
  }
  ~TWebDavMount() { Stop(); }

  std::string Served() const { return fFolder + "/served"; }
  std::string MountPoint() const { return fFolder + "/mount"; }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/"; }
  uint16_t Port() const { return fPort; }

  // Serves and mounts; the mount's entry of the table, or a message why there is none in pError
  // (pCannotMount when FUSE refused the mount).
  bool Mount(TMountEntry& pEntry, std::string& pError, bool& pCannotMount) {
    pCannotMount = false;
    if (!fServer.WaitUntilListening(fPort)) {
      pError = "rclone serve webdav: " + Log("serve.log");
      return false;
    }
    { std::ofstream(fFolder + "/password") << fPassword; }
    // rclone takes a backend's password only in its own obscured form.
    std::string obscure = "env";
    for (const std::string& entry : Environment({})) obscure += " '" + entry + "'";
    obscure += " /usr/bin/rclone obscure - < '" + fFolder + "/password' > '" + fFolder + "/obscured'";
    const int obscured = std::system(obscure.c_str());
    fs::remove(fFolder + "/password");
    if (obscured != 0) {
      pError = "rclone obscure failed";
      return false;
    }
    std::string key;
    std::ifstream(fFolder + "/obscured") >> key;
    fs::remove(fFolder + "/obscured");
    loopback_test::TServerOptions mount;
    mount.StandardError = fFolder + "/mount.log";
    mount.Environment =
        Environment({"RCLONE_WEBDAV_URL=" + Address(), "RCLONE_WEBDAV_USER=" + fUser, "RCLONE_WEBDAV_PASS=" + key});
    fMount.Start({"/usr/bin/rclone", "mount", ":webdav:", MountPoint(), "--devname", Address(), "--read-only"}, mount);
    fMounting = true;
    const bool mounted = PumpUntil([&] { return Find(pEntry) || !fMount.Running(); }, 20s) && Find(pEntry);
    if (!mounted) {
      pCannotMount = !fMount.Running();
      pError = "rclone mount: " + Log("mount.log");
    }
    return mounted;
  }

  void Stop() {
    // rclone unmounts when it is asked to end; a mount it left behind goes lazily.
    fMount.Stop();
    TMountEntry entry;
    if (fMounting && Find(entry)) std::system(("/usr/bin/fusermount3 -u -z '" + MountPoint() + "'").c_str());
    fMounting = false;
    fServer.Stop();
  }

private:
  // rclone's configuration and caches stay in the test's folder.
  std::vector<std::string> Environment(std::vector<std::string> pEntries) const {
    for (const char* entry : {"RCLONE_CONFIG=/rclone.conf", "RCLONE_CACHE_DIR=/cache", "XDG_CONFIG_HOME=/config",
                              "XDG_CACHE_HOME=/cache"}) {
      const std::string text = entry;
      const size_t equals = text.find('=');
      pEntries.push_back(text.substr(0, equals + 1) + fFolder + text.substr(equals + 1));
    }
    return pEntries;
  }
  bool Find(TMountEntry& pEntry) const {
    std::ifstream in("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const TMountEntry& entry : TMountTable::Parse(text))
      if (entry.MountPoint == MountPoint()) {
        pEntry = entry;
        return true;
      }
    return false;
  }
  std::string Log(const char* pName) const {
    std::ifstream in(fFolder + "/" + pName);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::string fFolder, fUser, fPassword;
  uint16_t fPort;
  bool fMounting = false;
  loopback_test::TServerProcess fServer, fMount;
};

// A user opens Select directory, fills in the WebDAV page for a server the test mounts, and scans:
// the window reads the folder through the mount with the tree's exact totals; the page's target
// and every text shown carry no login (the mount holds its own).
TEST(ScanTargetRemote, AUserScansAWebDAVFolderFromTheDialog) {
  if (const std::string reason = TWebDavMount::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  constexpr const char* password = "dav-Pass-4711";
  test::TTempDir folder("kiv-webdav");
  TWebDavMount dav(folder.Path(), "ann", password);
  fs::create_directories(dav.Served() + "/shared/docs");
  std::ofstream(dav.Served() + "/shared/docs/a.txt") << std::string(5000, 'a');
  std::ofstream(dav.Served() + "/shared/b.bin") << std::string(9000, 'b');
  std::ofstream(dav.Served() + "/outside.bin") << std::string(300, 'c');
  TMountEntry entry;
  std::string error;
  bool cannotMount = false;
  if (!dav.Mount(entry, error, cannotMount)) {
    if (cannotMount) GTEST_SKIP() << "FUSE cannot mount here: " << error;
    FAIL() << error;
  }
  EXPECT_EQ(entry.Source, dav.Address());
  EXPECT_EQ(entry.FileSystem, "fuse.rclone");
  TUserLoginHelper::GetTempLogins()->Clear();
  TAnsweringUserScope answers;

  auto form = std::make_unique<TMainForm>(std::vector<std::string>{});
  form->show();
  const TShownTargets shown =
      ScanFromTheDialog(*form, "NavigationPanelWebdav", "CardWebdav", [&](TScanTargetPopup& pDialog) {
        auto field = [&](const char* pName) { return pDialog.findChild<QLineEdit*>(pName); };
        field("WebdavServernameEdit")
            ->setText(QString::fromStdString("HTTP://127.0.0.1:" + std::to_string(dav.Port())));
        field("WebdavPathEdit")->setText(" /shared\t");
      });
  ASSERT_TRUE(shown.Filled);
  EXPECT_EQ(shown.Confirmed, "http://127.0.0.1:" + std::to_string(dav.Port()) + "/shared");
  ASSERT_TRUE(PumpUntil([&] { return form->CurrentRoot() && Idle(form->CurrentRoot()); }, 60s)) << answers->All();
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  EXPECT_NE(root->GetPath().find("127.0.0.1"), std::string::npos) << root->GetPath();
  const auto totals = scan_test::TotalsOf(*root->GetHierarchicalObject());
  EXPECT_EQ(totals.Files, 2) << root->GetPath() << "\n" << answers->All();
  EXPECT_EQ(totals.Folders, 1);
  EXPECT_EQ(totals.Size, 14000);
  for (const std::string& text : {root->GetPath(), form->windowTitle().toStdString(), answers->All()})
    EXPECT_EQ(text.find(password), std::string::npos) << text;
  EXPECT_EQ(TUserLoginHelper::GetTempLogins()->GetCount(), 0);
  form->close();
  form.reset();
}

} // namespace

namespace {

// Pictures for people of each remote or cloud page the program offers, filled in as a user would.
TEST(ScanTargetRemotePictures, EachOfferedPage) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "set KIV_SCREENSHOT_DIR";
  TFileSystemEnumeratorUnix::Register();
  TMailStoreEnumerator::Register();
  TAmazonS3Enumerator::Register();
  TGoogleDriveEnumerator::Register();
  TAzureBlobEnumerator::Register();
  TSharepointEnumerator::Register();
  struct TPage {
    const char* Entry;
    const char* Picture;
    std::vector<std::pair<const char*, const char*>> Fields;
  };
  const TPage pages[] = {
      {"NavigationPanelSSH",
       "scan-target-ssh.png",
       {{"SSHServernameEdit", "files.example.org:2222"},
        {"SSHPathEdit", "/srv/projects"},
        {"SSHUsernameEdit", "ann"},
        {"SSHPasswordEdit", "secret"}}},
      {"NavigationPanelWebdav",
       "scan-target-webdav.png",
       {{"WebdavServernameEdit", "https://files.example.org"}, {"WebdavPathEdit", "/projects/2024"}}},
      {"NavigationPanelOutlook", "scan-target-mail.png", {{"MailPathEdit", "Inbox"}}},
      {"NavigationPanelS3",
       "scan-target-s3.png",
       {{"AmazonS3BucketNameEdit", "team-photos"},
        {"AmazonS3PathEdit", "2024"},
        {"AmazonS3AccessKeyEdit", "AKIAEXAMPLE"}}},
      {"NavigationPanelAzure",
       "scan-target-azure.png",
       {{"AzureContainerNameEdit", "backups"},
        {"AzureAccountNameEdit", "examplestore"},
        {"AzureAccessKeyEdit", "key"}}},
      {"NavigationPanelSharepoint",
       "scan-target-sharepoint.png",
       {{"SharepointHostEdit", "contoso.sharepoint.com"}, {"SharepointPathEdit", "/sites/team"}}},
      {"NavigationPanelGoogle", "scan-target-google.png", {}},
  };
  TScanTargetPopup popup;
  popup.TitleLabel()->setText("Select a scan target");
  popup.show();
  popup.SetScanTarget(TURL::Create("ssh://ann@files.example.org/"));
  for (const TPage& page : pages) {
    auto* entry = popup.findChild<TNavigationPanel*>(page.Entry);
    if (!entry || !entry->isVisibleTo(&popup)) continue;
    entry->Click();
    for (const auto& [name, text] : page.Fields)
      if (auto* edit = popup.findChild<QLineEdit*>(name)) edit->setText(text);
    PumpUntil([] { return false; }, 300ms);
    popup.grab().save(QString(dir) + "/" + page.Picture);
  }
  // The SharePoint page with the application's certificate as the login.
  if (auto* entry = popup.findChild<TNavigationPanel*>("NavigationPanelSharepoint");
      entry && entry->isVisibleTo(&popup)) {
    entry->Click();
    if (auto* login = popup.findChild<QComboBox*>("authselection_cb")) login->setCurrentIndex(1);
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
             {"SharepointHostEdit", "contoso.sharepoint.com"},
             {"SharepointPathEdit", "/sites/team"},
             {"SharepointCertificateFilePathEdit", "/home/ann/vastmere-app.pfx"},
             {"SharepointPasswordEdit", "secret"}})
      if (auto* edit = popup.findChild<QLineEdit*>(name)) edit->setText(text);
    PumpUntil([] { return false; }, 300ms);
    popup.grab().save(QString(dir) + "/scan-target-sharepoint-certificate.png");
  }
}

} // namespace
