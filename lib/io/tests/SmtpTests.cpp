// Report mails delivered to a real SMTP server (aiosmtpd) started on loopback by each test.
#include "Kiv.Base64.h"
#include "Kiv.Net.Mail.Mime.h"
#include "Kiv.Net.Mail.Smtp.Meta.h"
#include "Kiv.Security.Certificates.h"
#include "SmtpTestServer.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

int RunProgram(std::vector<std::string> pArgs) {
  std::vector<char*> argv;
  for (auto& a : pArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A temporary folder with a self-signed certificate for 127.0.0.1 and localhost.
class SmtpFixture : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fs::temp_directory_path() / ("kiv-smtp-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(fDir);
    fs::create_directories(fDir / "out");
    ASSERT_EQ(RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   (fDir / "key.pem").string(), "-out", (fDir / "cert.pem").string(), "-days", "2", "-subj",
                   "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}),
              0);
    fSettings = Make<TSmtpTransportSettings>();
    fSettings->SetServerAddress("127.0.0.1");
    fMail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(fSettings));
    fMail->SetMailFrom("reports@example.com");
    fMail->SetMailTo(" first@example.com ; ;second@example.org ");
    fMail->SetSubject("Scan report \xC3\xBC" "ber /home");
    fMail->SetBody("Total: 12 GB\nLargest folder: /home/a\n");
    std::ofstream(fDir / "chart.png", std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\1\2", 11);
    fMail->SetAttachments({(fDir / "chart.png").string()});
  }
  void TearDown() override {
    fServer.Stop();
    fs::remove_all(fDir);
  }

  void StartServer(const std::string& pMode, const std::string& pAuth = {}) {
    fServer.Start(fDir, pMode, pAuth, fDir / "cert.pem", fDir / "key.pem");
    fSettings->SetServerPort(fServer.Port());
  }

  void UseCredentials(const std::string& pPassword) {
    fSettings->SetIsAuthenticationRequired(true);
    fSettings->SetUsername("alice");
    fSettings->SetPassword(pPassword);
  }

  std::string Fingerprint() {
    FILE* f = std::fopen((fDir / "cert.pem").c_str(), "r");
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    std::string out = TCertificate::GetFingerPrint(cert);
    X509_free(cert);
    return out;
  }

  std::multimap<std::string, std::string> Received() { return fServer.Mail(1); }

  static std::string Decoded(const std::string& pBase64) {
    std::string bytes;
    EXPECT_TRUE(Base64Decode(pBase64, bytes));
    return bytes;
  }

  void ExpectReportReceived(bool pTls, const std::string& pLogin) {
    auto r = Received();
    ASSERT_FALSE(r.empty()) << "no mail received";
    EXPECT_EQ(r.find("from")->second, "reports@example.com");
    EXPECT_EQ(r.find("rcpt")->second, "first@example.com second@example.org");
    EXPECT_EQ(r.find("tls")->second, pTls ? "1" : "0");
    EXPECT_EQ(r.find("login")->second, pLogin);
    EXPECT_EQ(r.find("header-from")->second, "reports@example.com");
    EXPECT_EQ(r.find("header-to")->second, "first@example.com, second@example.org");
    EXPECT_EQ(r.find("subject")->second, "Scan report \xC3\xBC" "ber /home");
    EXPECT_EQ(r.find("body-type")->second, "text/plain");
    EXPECT_EQ(Decoded(r.find("body")->second), "Total: 12 GB\nLargest folder: /home/a\n");
    ASSERT_EQ(r.count("attachment"), 1u);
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

TEST_F(SmtpFixture, PlainSessionDeliversHeadersBodyAndAttachment) {
  StartServer("plain");
  fMail->Send();
  ExpectReportReceived(false, "");
}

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
  EXPECT_FALSE(fs::exists(fDir / "out" / "mail1.txt"));
}

TEST_F(SmtpFixture, CredentialsAreNeverSentWithoutTls) {
  // The server offers no STARTTLS: the mail is refused instead of sending the password in clear.
  StartServer("plain");
  UseCredentials("s3cret-pw");
  EXPECT_THROW(fMail->Send(), EMailException);
  EXPECT_FALSE(fs::exists(fDir / "out" / "mail1.txt"));
}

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
  EXPECT_NE(text.find("Subject: Report  Bcc: victim@example.com\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(text.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
  EXPECT_EQ(text.find("multipart"), std::string::npos);

  EXPECT_EQ(EncodeMailHeaderText("\xC3\xBC" "ber"), "=?UTF-8?B?w7xiZXI=?=");
  EXPECT_EQ(SplitMailRecipients(" a@b.de ;; \"x;y\"@c.de ;"), (std::vector<std::string>{"a@b.de", "\"x;y\"@c.de"}));

  mail->SetAttachments({"/nonexistent/kiv-chart.png"});
  try {
    BuildMimeMessage(*mail);
    FAIL() << "a missing attachment was left out silently";
  } catch (const EMailException& e) {
    EXPECT_EQ(e.Message(), "The attachment \"/nonexistent/kiv-chart.png\" cannot be read.");
  }
}
