// Downloads and the online-help probe meet a real TLS server (openssl s_server on loopback) whose
// certificate the system does not trust.
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/core/Kiv.Security.Certificates.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace kiv {
namespace {

// Gives each test a fresh key, certificate and server on a free port. Where openssl cannot provide
// them the test is skipped, not failed.
class TlsPeerServer : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string dir = fTemp.Path();
    loopback_test::TServerProcess req({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                       "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                                       "subjectAltName=DNS:localhost", "-keyout", dir + "/key.pem", "-out",
                                       dir + "/cert.pem"},
                                      {false, "/dev/null", "/dev/null", {}});
    if (!req.Succeeded()) GTEST_SKIP() << "openssl could not make a certificate";
    if (FILE* f = std::fopen((dir + "/cert.pem").c_str(), "r")) {
      X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
      std::fclose(f);
      if (cert) fFingerPrint = TCertificate::GetFingerPrint(cert);
      // Freeing a null certificate does nothing, so a failed read needs no branch here; the empty
      // fingerprint then stops the setup at the ASSERT.
      X509_free(cert);
    }
    ASSERT_FALSE(fFingerPrint.empty());
    fPort = loopback_test::FreeLoopbackPort();
    fServer.Start({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(fPort), "-cert",
                   dir + "/cert.pem", "-key", dir + "/key.pem"},
                  {false, "/dev/null", "/dev/null", {}});
    if (!fServer.WaitUntilListening(fPort)) GTEST_SKIP() << "openssl s_server did not start";
    // The download settings are shared by the whole process. They are reset here and again in
    // TearDown, so no acceptance carries over from one test to another.
    TDownloadSettings::Set({});
  }
  void TearDown() override { TDownloadSettings::Set({}); }

  std::string Url(const char* pHost) const { return "https://" + std::string(pHost) + ":" + std::to_string(fPort) + "/"; }
  std::string CAFile() const { return fTemp.Path() + "/cert.pem"; }

  // Declared before the server, hence destroyed after it: the server has stopped before the folder
  // with its key and certificate goes.
  test::TTempDir fTemp{"kiv-tls"};
  loopback_test::TServerProcess fServer;
  uint16_t fPort = 0;
  std::string fFingerPrint;
};

TEST_F(TlsPeerServer, AnUntrustedCertificateIsRefusedUnlessAcceptedByItsFingerprintForItsOwnHost) {
  std::string colons;
  // Puts a colon between the pairs of digits, so A1B2C3 becomes A1:B2:C3.
  for (size_t i = 0; i < fFingerPrint.size(); i += 2) colons += (i ? ":" : "") + fFingerPrint.substr(i, 2);
  struct TCase {
    const char* What;
    const char* Host;
    TDownloadSettings Settings;
    long Status;     // of the help probe's GET
    const char* Why; // in the download's error; empty when it succeeds
  };
  const TCase cases[] = {
      {"untrusted", "localhost", {}, 0, "self-signed certificate"},
      {"accepted by its fingerprint", "localhost", {"", fFingerPrint}, 200, ""},
      {"accepted among others, written with colons", "localhost", {"", "00FF;" + colons}, 200, ""},
      {"another certificate accepted", "localhost", {"", std::string(64, 'A')}, 0, "self-signed certificate"},
      {"accepted, but reached by another name", "127.0.0.1", {"", fFingerPrint}, 0, "not issued for the host name"},
      {"trusted by the CA file", "localhost", {CAFile(), ""}, 200, ""},
      {"trusted, but reached by another name", "127.0.0.1", {CAFile(), ""}, 0, "not issued for the host name"},
  };
  for (const TCase& c : cases) {
    TDownloadSettings::Set(c.Settings);
    // The probe reports a refused connection as status 0, while the download below throws.
    EXPECT_EQ(HttpGetStatusCode(Url(c.Host), 5000), c.Status) << c.What;
    if (c.Status != 200) {
      EXPECT_FALSE(IsUrlReachable(Url(c.Host))) << c.What;
    }
    try {
      DownloadText(Url(c.Host), false, 100000);
      // Reached only if the download succeeded, so a row that names a reason fails here; the catch
      // block checks the opposite case.
      EXPECT_STREQ(c.Why, "") << c.What;
    } catch (const EOSError& e) {
      EXPECT_NE(*c.Why, '\0') << c.What << ": " << e.Message();
      EXPECT_NE(e.Message().find(c.Why), std::string::npos) << c.What << ": " << e.Message();
      // The refusal names the certificate, so that it can be accepted by its fingerprint.
      EXPECT_NE(e.Message().find(fFingerPrint), std::string::npos) << c.What << ": " << e.Message();
    }
  }
}

// A site's own server is accepted by the fingerprints its settings name ("Sites" key).
TEST_F(TlsPeerServer, TheSiteSettingsNameTheAcceptedFingerprints) {
  const std::string key = TKivApplication::GetRegistryKey() + "\\Sites";
  // Does its work in a destructor, so the setting is cleared and applied again even if the test
  // ends early. Otherwise later tests in the process would inherit the accepted certificate.
  struct TRestore {
    std::string Key;
    ~TRestore() {
      TRegUtils::SetKeyString(Key, "AcceptedCertificateFingerprints", "", HKEY::HKEY_CURRENT_USER);
      TKivApplication::ApplyServiceAddressesFromRegistry();
    }
  } restore{key};
  // The spaces and the unrelated first entry are deliberate: entries are trimmed, and one match in
  // the list is enough.
  TRegUtils::SetKeyString(key, "AcceptedCertificateFingerprints", " 00FF ; " + fFingerPrint + " ", HKEY::HKEY_CURRENT_USER);
  TKivApplication::ApplyServiceAddressesFromRegistry();
  EXPECT_EQ(HttpGetStatusCode(Url("localhost"), 5000), 200);
  TRegUtils::SetKeyString(key, "AcceptedCertificateFingerprints", "", HKEY::HKEY_CURRENT_USER);
  TKivApplication::ApplyServiceAddressesFromRegistry();
  // Clearing the value and applying it must withdraw the acceptance, not just add nothing new.
  EXPECT_EQ(HttpGetStatusCode(Url("localhost"), 5000), 0);
}

// A test binary ended by a signal runs no destructor that could stop its servers: they end with it.
TEST(LoopbackServerProcess, EndsWithTheProcessThatStartedItWhenThatIsKilled) {
  // Carries the server's process id from the forked starter back to the test, which is not the
  // server's parent and could not learn it otherwise.
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  // The child must never return into the test framework, or the remaining tests would run twice.
  // It pauses until it is killed, so the server object's destructor does not run.
  if (starter == 0) {
    ::close(channel[0]);
    loopback_test::TServerProcess server({"sleep", "600"}, {false, "/dev/null", "/dev/null", {}});
    const pid_t started = server.Pid();
    [[maybe_unused]] ssize_t written = ::write(channel[1], &started, sizeof started);
    for (;;) pause();
  }
  ::close(channel[1]);
  pid_t server = 0;
  // The parent has closed its own writing end, so if the starter dies early this read returns 0
  // instead of waiting for ever.
  const ssize_t got = ::read(channel[0], &server, sizeof server);
  ::close(channel[0]);
  kill(starter, SIGTERM);
  waitpid(starter, nullptr, 0);
  // Checked only after the starter has been killed and collected, so a failure leaves no paused
  // process behind.
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof server));
  // A zero or negative id would make the kill calls below address whole groups of processes.
  ASSERT_GT(server, 0);
  // Ended once collected (by this process, should it have adopted it, or by init) or a zombie.
  auto ended = [server] {
    if (waitpid(server, nullptr, WNOHANG) == server || kill(server, 0) != 0) return true;
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(server) + "/stat"), stat);
    // The command name stands in parentheses and may itself contain one, so the last is sought. In
    // "42 (sleep) Z 1" the state is two characters after it.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  };
  bool gone = ended();
  // Waits at most 200 times 50 ms, about ten seconds, and stops as soon as the server has ended.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gone = ended();
  }
  // On failure the sleeping server is removed here, so that it does not linger for its 600
  // seconds.
  if (!gone) kill(server, SIGKILL);
  EXPECT_TRUE(gone);
}

} // namespace
} // namespace kiv
