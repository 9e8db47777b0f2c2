// Report mails delivered to a real SMTP server (aiosmtpd) started on loopback by each test.
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Base64.h"
#include "lib/io/Kiv.Net.Mail.Mime.h"
#include "lib/io/Kiv.Net.Mail.Smtp.Meta.h"
#include "lib/core/Kiv.Security.Certificates.h"
#include "testsupport/Kiv.Test.SmtpServer.h"

#include <openssl/pem.h>

#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

extern char** environ;

using namespace kiv;
namespace fs = std::filesystem;

namespace {

using smtptest::RunProgram;

// A temporary folder with a self-signed certificate for 127.0.0.1 and localhost.
class SmtpFixture : public ::testing::Test {
protected:
  // Prepares everything but the server, because each test chooses its own mode. Until StartServer
  // has run, the settings lack the port of a running server.
  void SetUp() override {
    fTemp = test::TTempDir("kiv-smtp");
    fDir = fTemp.Path();
    fs::create_directories(fDir / "out");
    // A failure here ends SetUp and skips the test body, but TearDown still runs, even though no
    // server was started.
    ASSERT_TRUE(smtptest::MakeTestCertificate(fDir));
    fSettings = Make<TSmtpTransportSettings>();
    fSettings->SetServerAddress("127.0.0.1");
    // The mail shares this settings object, so a port, login or fingerprint set through fSettings
    // later still takes effect at Send.
    fMail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(fSettings));
    fMail->SetMailFrom("reports@example.com");
    // The stray blanks, the empty item and the trailing semicolon are deliberate input: exactly
    // two recipients must come out of it.
    fMail->SetMailTo(" first@example.com ; ;second@example.org ");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the b
    // and e of "ber" are hex digits.
    fMail->SetSubject("Scan report \xC3\xBC" "ber /home");
    fMail->SetBody("Total: 12 GB\nLargest folder: /home/a\n");
    // The explicit length of 11 keeps the bytes from the embedded zero on; without it the string
    // would end after 8. The temporary stream closes at the end of the statement, so the file is
    // complete before it is attached.
    std::ofstream(fDir / "chart.png", std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\1\2", 11);
    fMail->SetAttachments({(fDir / "chart.png").string()});
  }
  // The server stops first, since it works with files in the folder that is removed next.
  void TearDown() override {
    fServer.Stop();
    fTemp.Remove();
  }
  test::TTempDir fTemp;

  // pMode is "plain", "starttls" or "implicit"; pAuth is "user:password", or empty for a server
  // without a login. The port is known only after the start, so it is copied to the settings last.
  void StartServer(const std::string& pMode, const std::string& pAuth = {}) {
    fServer.Start(fDir, pMode, pAuth, fDir / "cert.pem", fDir / "key.pem");
    fSettings->SetServerPort(fServer.Port());
  }

  // The user name is fixed, so a test that expects the login to succeed must start the server with
  // "alice:" and the same password.
  void UseCredentials(const std::string& pPassword) {
    fSettings->SetIsAuthenticationRequired(true);
    fSettings->SetUsername("alice");
    fSettings->SetPassword(pPassword);
  }

  std::string Fingerprint() { return smtptest::CertificateFingerprint(fDir / "cert.pem"); }

  // Reads the first mail the server stored. A key can occur more than once, as with several
  // attachments, hence the multimap.
  std::multimap<std::string, std::string> Received() { return fServer.Mail(1); }

  static std::string Decoded(const std::string& pBase64) {
    std::string bytes;
    EXPECT_TRUE(Base64Decode(pBase64, bytes));
    return bytes;
  }

  // Compares what the server recorded with the mail built in SetUp. An ASSERT in here leaves only
  // this helper, not the calling test. pLogin is empty when no login took place.
  void ExpectReportReceived(bool pTls, const std::string& pLogin) {
    auto r = Received();
    ASSERT_FALSE(r.empty()) << "no mail received";
    EXPECT_EQ(r.find("from")->second, "reports@example.com");
    // These are the envelope recipients, separated by blanks; the To header checked below joins
    // the same two with a comma.
    EXPECT_EQ(r.find("rcpt")->second, "first@example.com second@example.org");
    EXPECT_EQ(r.find("tls")->second, pTls ? "1" : "0");
    EXPECT_EQ(r.find("login")->second, pLogin);
    EXPECT_EQ(r.find("header-from")->second, "reports@example.com");
    EXPECT_EQ(r.find("header-to")->second, "first@example.com, second@example.org");
    EXPECT_EQ(r.find("subject")->second, "Scan report \xC3\xBC" "ber /home");
    EXPECT_EQ(r.find("body-type")->second, "text/plain");
    // SetUp wrote the body with bare LF line ends; it has to arrive with CRLF.
    EXPECT_EQ(Decoded(r.find("body")->second), "Total: 12 GB\r\nLargest folder: /home/a\r\n");
    // find returns one entry only, so the count is what would reveal a duplicated attachment.
    ASSERT_EQ(r.count("attachment"), 1u);
    // The record holds name, type and Base64 content separated by blanks, and Base64 has none of
    // its own, so three extractions take it apart.
    std::istringstream attachment(r.find("attachment")->second);
    std::string name, type, content;
    attachment >> name >> type >> content;
    EXPECT_EQ(name, "chart.png");
    EXPECT_EQ(type, "image/png");
    EXPECT_EQ(Decoded(content), std::string("\x89PNG\r\n\x1A\n\0\1\2", 11));
  }

  fs::path fDir;
  smtptest::TSmtpTestServer fServer;
  Ref<TSmtpTransportSettings> fSettings;
  Ref<TSmtpMetaMail> fMail;
};

} // namespace

// Without credentials a session in clear is allowed; compare CredentialsAreNeverSentWithoutTls.
TEST_F(SmtpFixture, PlainSessionDeliversHeadersBodyAndAttachment) {
  StartServer("plain");
  fMail->Send();
  ExpectReportReceived(false, "");
}

// SetUseSSL is not called, yet the session must end up encrypted by STARTTLS. The certificate is
// self-signed, so it is accepted only through its pinned fingerprint.
TEST_F(SmtpFixture, StartTlsWithAuthenticationAndAPinnedCertificate) {
  StartServer("starttls", "alice:s3cret-pw");
  UseCredentials("s3cret-pw");
  fSettings->SetAcceptedCertificateFingerprint(Fingerprint());
  fMail->Send();
  ExpectReportReceived(true, "alice");
}

TEST_F(SmtpFixture, ImplicitTlsWithAuthentication) {
  StartServer("implicit", "alice:s3cret-pw");
  fSettings->SetUseSSL(true);
  UseCredentials("s3cret-pw");
  fSettings->SetAcceptedCertificateFingerprint(Fingerprint());
  fMail->Send();
  ExpectReportReceived(true, "alice");
}

// SetUseSSL asks for TLS from the first byte, which this server does not speak. The mail must
// still arrive over TLS through the second attempt, with STARTTLS.
TEST_F(SmtpFixture, UseSslFallsBackToStartTlsOnTheSamePort) {
  StartServer("starttls");
  fSettings->SetUseSSL(true);
  fSettings->SetAcceptedCertificateFingerprint(Fingerprint());
  fMail->Send();
  ExpectReportReceived(true, "");
}

TEST_F(SmtpFixture, SelfSignedCertificateIsRefusedUnlessPinned) {
  StartServer("starttls", "alice:s3cret-pw");
  fSettings->SetUseSSL(true);
  UseCredentials("s3cret-pw");
  // Another certificate's fingerprint does not open the door either.
  fSettings->SetAcceptedCertificateFingerprint(std::string(64, 'A'));
  // Both attempts have to fail here. The message must name the fallback, the reason and the
  // fingerprint of the certificate the server showed, which is the value a pin would need, but not
  // the password.
  try {
    fMail->Send();
    FAIL() << "a self-signed certificate was accepted";
  } catch (const EMailException& e) {
    const std::string text = e.Message();
    EXPECT_NE(text.find("Fallback with STARTTLS returned error message:"), std::string::npos) << text;
    EXPECT_NE(text.find("self-signed certificate"), std::string::npos) << text;
    EXPECT_NE(text.find(Fingerprint()), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
  }
  // The exception alone would not rule out that the mail was delivered before it; the absent file
  // shows that the server stored none.
  EXPECT_FALSE(fs::exists(fDir / "out" / "mail1.txt"));
}

TEST_F(SmtpFixture, CredentialsAreNeverSentWithoutTls) {
  // The server offers no STARTTLS: the mail is refused instead of sending the password in clear.
  StartServer("plain");
  UseCredentials("s3cret-pw");
  EXPECT_THROW(fMail->Send(), EMailException);
  EXPECT_FALSE(fs::exists(fDir / "out" / "mail1.txt"));
}

// The certificate is pinned so that the TLS step succeeds and the login is the step that fails.
TEST_F(SmtpFixture, WrongPasswordIsReportedWithoutThePassword) {
  StartServer("starttls", "alice:s3cret-pw");
  UseCredentials("wrong-pw");
  fSettings->SetAcceptedCertificateFingerprint(Fingerprint());
  try {
    fMail->Send();
    FAIL() << "a wrong password was accepted";
  } catch (const EMailException& e) {
    EXPECT_NE(e.Message().find("did not accept the user name or the password"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find("wrong-pw"), std::string::npos);
  }
}

// The subject is what makes the test server answer 554; the same setup with the usual subject
// delivers. The server's own reply must be found in the exception's text.
TEST_F(SmtpFixture, AMailTheServerRefusesIsReportedWithTheServersReply) {
  StartServer("plain");
  fMail->SetSubject("Please refuse me");
  try {
    fMail->Send();
    FAIL() << "a refused mail was reported as sent";
  } catch (const EMailException& e) {
    EXPECT_NE(e.Message().find("554 5.7.1 Refused by the test policy"), std::string::npos) << e.Message();
  }
}

// The type follows the last extension, without regard to case: "R.XLS" is a spreadsheet,
// "scan.xml.zip" a zip archive, and a name without an extension falls back to
// application/octet-stream.
TEST(MailMime, AttachmentsGetTheContentTypeOfTheirKind) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("kiv-mime-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct {
    const char* Name;
    const char* Type;
  } cases[] = {{"r.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
               {"R.XLS", "application/vnd.ms-excel"},
               {"r.csv", "text/csv; charset=UTF-8"},
               {"r.pdf", "application/pdf"},
               {"scan.sqlite", "application/vnd.sqlite3"},
               {"scan.xml.zip", "application/zip"},
               {"noext", "application/octet-stream"}};
  for (const auto& c : cases) {
    // The file has to exist, because building the message reads the attachment.
    std::ofstream(dir / c.Name) << "x";
    Ref<TMail> mail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(Make<TSmtpTransportSettings>()));
    mail->SetMailFrom("a@example.com");
    mail->SetMailTo("b@example.com");
    mail->SetAttachments({(dir / c.Name).string()});
    const std::string text = BuildMimeMessage(*mail, 0, "fixed");
    EXPECT_NE(text.find(std::string("Content-Type: ") + c.Type), std::string::npos) << c.Name << "\n" << text;
  }
  fs::remove_all(dir);
}

TEST(MailMime, TheBodyTravelsWithCrLfLinesAndAttachmentsAsTheyAre) {
  const fs::path dir = fs::temp_directory_path() / ("kiv-mime-lines-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "r.csv", std::ios::binary) << "a\nb\n";
  Ref<TMail> mail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(Make<TSmtpTransportSettings>()));
  mail->SetMailFrom("a@example.com");
  mail->SetMailTo("b@example.com");
  // The line ends are mixed on purpose: a bare LF gains a CR, while the CRLF already there must
  // not become CR CR LF.
  mail->SetBody("one\ntwo\r\nthree\n");
  mail->SetAttachments({(dir / "r.csv").string()});
  const std::string text = BuildMimeMessage(*mail, 0, "fixed");
  // The encoded text can be searched for in one piece because it is short: 17 bytes give 24
  // characters, well below the 76 at which MIME breaks Base64 lines.
  EXPECT_NE(text.find(Base64Encode("one\r\ntwo\r\nthree\r\n")), std::string::npos) << text;
  EXPECT_NE(text.find(Base64Encode("a\nb\n")), std::string::npos) << text;
  fs::remove_all(dir);
}

// The first argument belongs to the attempt with SSL/TLS, the second to the one with STARTTLS. An
// empty message is shown as "-".
TEST(SmtpErrors, ComposeConnectionErrorShowsBothAttempts) {
  EXPECT_EQ(TSmtpMetaMail::ComposeConnectionError("refused", ""),
            "Email connection failed. Please find further details below:\r\n\r\n"
            "Using encryption SSL/TLS returned error message:\r\nrefused\r\n\r\n"
            "Fallback with STARTTLS returned error message:\r\n-");
}

TEST(MailMime, HeadersCannotBeInjectedAndMissingAttachmentsFail) {
  Ref<TMail> mail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(Make<TSmtpTransportSettings>()));
  mail->SetMailFrom("a@example.com");
  mail->SetMailTo("b@example.com");
  mail->SetSubject("Report\r\nBcc: victim@example.com");
  const std::string text = BuildMimeMessage(*mail, 0, "fixed");
  // CR and LF each turn into a blank, which is why two blanks follow "Report". The rest stays part
  // of the subject instead of starting a header line of its own.
  EXPECT_NE(text.find("Subject: Report  Bcc: victim@example.com\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  // The 0 passed to BuildMimeMessage is the time in seconds since 1970, which makes the Date
  // header predictable.
  EXPECT_NE(text.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
  EXPECT_EQ(text.find("multipart"), std::string::npos);

  // Text outside ASCII becomes an encoded word over its UTF-8 bytes: the five bytes here give the
  // eight characters "w7xiZXI=".
  EXPECT_EQ(EncodeMailHeaderText("\xC3\xBC" "ber"), "=?UTF-8?B?w7xiZXI=?=");
  // A semicolon inside quotes does not separate recipients, the quotes stay in the address, and
  // empty items are dropped.
  EXPECT_EQ(SplitMailRecipients(" a@b.de ;; \"x;y\"@c.de ;"), (std::vector<std::string>{"a@b.de", "\"x;y\"@c.de"}));

  // Setting a path that does not exist raises nothing yet; the error comes when the message is
  // built.
  mail->SetAttachments({"/nonexistent/kiv-chart.png"});
  try {
    BuildMimeMessage(*mail);
    FAIL() << "a missing attachment was left out silently";
  } catch (const EMailException& e) {
    EXPECT_EQ(e.Message(), "The attachment \"/nonexistent/kiv-chart.png\" cannot be read.");
  }
}

// No fingerprint is pinned here, so trust can come only from the store. The stores folder is a
// setting of the whole process: it points into the temporary folder during the test and is reset
// at the end.
TEST_F(SmtpFixture, ACertificateInstalledInTheRootStoreIsTrusted) {
  TCertificate::SetStoresFolder((fDir / "stores").string());
  StartServer("starttls");
  fSettings->SetUseSSL(true);
  // The same mail is refused before the installation, so the later success is due to the installed
  // certificate alone.
  EXPECT_THROW(fMail->Send(), EMailException);
  TBasicCertInfo installed = TCertificate::InstallCertFromFile((fDir / "cert.pem").string(),
                                                               TCertStore::csTrustedRootCertificationAuthorities, false);
  ASSERT_FALSE(installed.IsEmpty());
  EXPECT_EQ(installed.CommonName, "localhost");
  // The store takes effect on the next Send without rebuilding the mail or its settings. The
  // refused attempt stored nothing, so this is still the server's first mail.
  fMail->Send();
  ExpectReportReceived(true, "");
  TCertificate::SetStoresFolder({});
}

TEST_F(SmtpFixture, CertificateStoresInstallFindAndExport) {
  const fs::path stores = fDir / "stores";
  TCertificate::SetStoresFolder(stores.string());
  const auto root = TCertStore::csTrustedRootCertificationAuthorities;
  // The DER form installs like the PEM form, once.
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "x509", "-in", (fDir / "cert.pem").string(), "-outform", "DER", "-out",
                        (fDir / "cert.der").string()}),
            0);
  // The third argument asks for the source file to be removed after the installation, which is
  // checked below.
  TBasicCertInfo der = TCertificate::InstallCertFromFile((fDir / "cert.der").string(), root, true);
  ASSERT_FALSE(der.IsEmpty());
  EXPECT_EQ(der.FingerPrint.size(), 40u);
  EXPECT_FALSE(fs::exists(fDir / "cert.der"));
  // The PEM file holds the certificate just installed from DER. A duplicate gives an empty result
  // rather than an exception, as does content that is no certificate.
  EXPECT_TRUE(TCertificate::InstallCertFromFile((fDir / "cert.pem").string(), root, false).IsEmpty());
  EXPECT_TRUE(TCertificate::InstallCertFromStream("no certificate", root).IsEmpty());
  std::string lower = der.FingerPrint;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lookup by fingerprint ignores case, and the one by subject needs only the common name,
  // without "CN=".
  EXPECT_EQ(TCertificate::GetCertInfoByFingerprint(lower, root).Subject, "CN=localhost");
  EXPECT_EQ(TCertificate::GetCertInfoBySubject("localhost", root).FingerPrint, der.FingerPrint);
  // The length is that of a real fingerprint, so the lookup fails because nothing matches. Unlike
  // a refused installation, it throws.
  EXPECT_THROW(TCertificate::GetCertInfoByFingerprint(std::string(40, 'A'), root), EInvalidOperation);
  // Neither the duplicate nor the unreadable content left an entry, and the stores are separate
  // from each other.
  EXPECT_EQ(TCertificate::ListAllCertificatesInStore(root).size(), 1u);
  EXPECT_TRUE(TCertificate::ListAllCertificatesInStore(TCertStore::csTrustedPublisher).empty());

  // A subject without a common name names itself and lists the alternative names.
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        (fDir / "o.key").string(), "-out", (fDir / "o.pem").string(), "-days", "2", "-subj", "/O=Maker",
                        "-addext", "subjectAltName=DNS:files.example.test,IP:10.0.0.1"}),
            0);
  TBasicCertInfo noName = TCertificate::InstallCertFromFile((fDir / "o.pem").string(), TCertStore::csOwnCertification, false);
  // Without a common name the whole subject takes its place. The alternative names lose their
  // "DNS:" and "IP:" prefixes and are joined with "; ".
  EXPECT_EQ(noName.CommonName, "O=Maker");
  EXPECT_EQ(noName.AltNames, "files.example.test; 10.0.0.1");

  // PFX: the wrong password names the file on a paragraph of its own; a file that is no PFX is
  // refused as an argument.
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "pkcs12", "-export", "-in", (fDir / "cert.pem").string(), "-inkey",
                        (fDir / "key.pem").string(), "-passout", "pass:right", "-out", (fDir / "c.pfx").string()}),
            0);
  try {
    TCertificate::InstallPFXCertificate((fDir / "c.pfx").string(), TCertStore::csOwnCertification, "wrong");
    FAIL() << "a wrong password was taken";
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message().find("\r\n\r\nFile: " + (fDir / "c.pfx").string()), std::string::npos) << e.Message();
  }
  EXPECT_THROW(TCertificate::InstallPFXCertificate((fDir / "cert.pem").string(), TCertStore::csOwnCertification, "right"),
               EInvalidArgumentValue);
  TBasicCertInfo pfx = TCertificate::InstallPFXCertificate((fDir / "c.pfx").string(), TCertStore::csOwnCertification, "right");
  // The PFX file was made from cert.pem, so the fingerprint equals that of the DER copy. The
  // private key goes to the MY folder under that fingerprint.
  EXPECT_EQ(pfx.FingerPrint, der.FingerPrint);
  const fs::path key = stores / "MY" / (pfx.FingerPrint + ".key");
  ASSERT_TRUE(fs::exists(key));
  // The mask leaves out bits such as set-user-ID, and the comparison is exact: 0600, with nothing
  // for group or others.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A made certificate: installed, or written with its key, which only the owner may read.
  TBasicCertInfo made = TCertificate::InstallSelfSignedCertificate("\"Scan Agent\"", TCertStore::csOwnCertification, 30);
  // The quotes around the requested name do not become part of the common name.
  EXPECT_EQ(made.CommonName, "Scan Agent");
  TCertificate::ExportSelfSignedCertificateAsPEM("exporter", (fDir / "e.pem").string(), (fDir / "e.key").string(), 30);
  // openssl reads both exported files back, which shows that they are well-formed and not merely
  // present.
  EXPECT_EQ(RunProgram({"/usr/bin/openssl", "x509", "-in", (fDir / "e.pem").string(), "-noout"}), 0);
  EXPECT_EQ(RunProgram({"/usr/bin/openssl", "pkey", "-in", (fDir / "e.key").string(), "-noout"}), 0);
  EXPECT_EQ(fs::status(fDir / "e.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  TCertificate::SetStoresFolder({});
}

TEST_F(SmtpFixture, StoredCertificatesByFingerprintPfxContentsResourcesAndKeyAccess) {
  const fs::path stores = fDir / "stores";
  TCertificate::SetStoresFolder(stores.string());
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "pkcs12", "-export", "-in", (fDir / "cert.pem").string(), "-inkey",
                        (fDir / "key.pem").string(), "-passout", "pass:right", "-out", (fDir / "c.pfx").string()}),
            0);
  // The PFX file's contents in memory, the key with the certificate; the stores untouched.
  TPfxStore pfx = TCertificate::OpenPFXStoreFromFile((fDir / "c.pfx").string(), "right");
  // The file was exported from a single certificate, so a second entry would be wrong.
  ASSERT_EQ(pfx.Certificates.size(), 1u);
  EXPECT_NE(pfx.Key, nullptr);
  // Opening a PFX file must not even create the folder of the store.
  EXPECT_FALSE(fs::exists(stores / "MY"));
  EXPECT_THROW(TCertificate::OpenPFXStoreFromFile((fDir / "c.pfx").string(), "wrong"), EOSError);
  // A missing file raises the same exception type as a file that is no PFX, while a wrong password
  // raises EOSError.
  EXPECT_THROW(TCertificate::OpenPFXStoreFromFile((fDir / "missing.pfx").string(), "right"), EInvalidArgumentValue);

  const auto own = TCertStore::csOwnCertification;
  const std::string fingerPrint = TCertificate::GetFingerPrintFromCertContext(pfx.Certificates.front().get());
  TBasicCertInfo info;
  // Before the installation the lookup returns null and leaves info empty; unlike
  // GetCertInfoByFingerprint it does not throw.
  EXPECT_EQ(TCertificate::CertFromFingerPrint(fingerPrint, own, info), nullptr);
  EXPECT_TRUE(info.IsEmpty());
  ASSERT_EQ(TCertificate::InstallPFXCertificate((fDir / "c.pfx").string(), own, "right").FingerPrint, fingerPrint);
  std::string lower = fingerPrint;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The caller owns the returned X509 and has to release it, hence the deleter.
  std::unique_ptr<X509, decltype(&X509_free)> found(TCertificate::CertFromFingerPrint(lower, own, info), X509_free);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(info.FingerPrint, fingerPrint);
  EXPECT_EQ(TCertificate::GetFingerPrintFromCertContext(found.get()), fingerPrint);

  // Read access to the key for the logged-on user; a certificate without a key, or none, is an error.
  const std::string keyFile = TCertificate::PrivateKeyFile(lower, own);
  // The path uses the fingerprint as stored, although the lower-case form was passed in; on a file
  // system that distinguishes case the key would otherwise not be found.
  EXPECT_EQ(keyFile, (stores / "MY" / (fingerPrint + ".key")).string());
  TCertificate::SetPrivateKeyPermissions(lower, "", own);
  EXPECT_TRUE((fs::status(keyFile).permissions() & fs::perms::owner_read) != fs::perms::none);
  TBasicCertInfo root = TCertificate::InstallCertFromFile((fDir / "cert.pem").string(),
                                                          TCertStore::csTrustedRootCertificationAuthorities, false);
  // The first case has no certificate at all, the second one in the root store that came without a
  // key. Both tuples must deduce to the same type, because a braced range has one element type;
  // the string literals decay to const char*.
  for (const auto& [print, store, text] : {std::tuple{std::string(40, 'A'), own, "not found"},
                                           std::tuple{root.FingerPrint, TCertStore::csTrustedRootCertificationAuthorities,
                                                      "No private key exists"}}) {
    try {
      TCertificate::SetPrivateKeyPermissions(print, "", store);
      // ADD_FAILURE lets the loop go on to the second case, where FAIL would leave the test.
      ADD_FAILURE() << text;
    } catch (const EInvalidOperation& e) {
      EXPECT_NE(e.Message().find(text), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(print), std::string::npos) << e.Message();
    }
  }

  // The distribution's certificates by their resource names; a name never leaves the folder.
  const fs::path resources = fDir / "resources";
  fs::create_directories(resources);
  // The file name is the resource name plus ".crt".
  fs::copy_file(fDir / "cert.pem", resources / "CERT_PUBLISHER.crt");
  TCertificate::SetResourcesFolder(resources.string());
  EXPECT_FALSE(TCertificate::InstallCertFromRessource("../cert", TCertStore::csTrustedPublisher));
  // No file exists for this name, which gives false rather than an exception.
  EXPECT_FALSE(TCertificate::InstallCertFromRessource("CERT_CA_ROOT", TCertStore::csTrustedPublisher));
  // The result counts the certificates installed. Only CERT_PUBLISHER has a file here, so it is 1,
  // and the certificate lands in the trusted publisher store.
  EXPECT_EQ(TCertificate::InstallDefaultCertificates(), 1);
  EXPECT_EQ(TCertificate::ListAllCertificatesInStore(TCertStore::csTrustedPublisher).size(), 1u);
  // Once in the store, it is not installed again.
  EXPECT_FALSE(TCertificate::InstallCertFromRessource("CERT_PUBLISHER", TCertStore::csTrustedPublisher));
  // Both folders are settings of the whole process and point into the temporary folder that
  // TearDown removes, so they are reset for later tests.
  TCertificate::SetResourcesFolder({});
  TCertificate::SetStoresFolder({});
}
