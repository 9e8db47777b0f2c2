// The tests' HTTPS server (testsupport/data/fake_index_server.py) on loopback: certificates of a test
// authority made once per test binary, a server per certificate kind, and the state files that
// steer its answers. Skips the test when /usr/bin/python3 or its cryptography module is missing.
#pragma once

#include "lib/core/Kiv.Security.Certificates.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test {

// Test binaries that use it define KIV_TESTSUPPORT_DATA.
inline std::string FakeServerScript() { return KIV_TESTSUPPORT_DATA "/fake_index_server.py"; }

// The certificates of the binary's run; empty when they cannot be made.
inline const std::string& FakeServerCertificates() {
  static TTempDir folder("kiv-cloud-certs");
  static const bool made = [] {
    std::string command = "/usr/bin/python3 '" + FakeServerScript() + "' certs '" + folder.Path() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }();
  static const std::string none;
  return made ? folder.Path() : none;
}

// The fingerprint of the certificate in a PEM file, SHA-256 or SHA-1; empty when it cannot be read.
inline std::string FingerPrintOf(const std::string& pPemFile, bool pSha256) {
  FILE* file = std::fopen(pPemFile.c_str(), "r");
  if (!file) return {};
  X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  std::string fingerPrint;
  if (cert)
    fingerPrint = pSha256 ? TCertificate::GetFingerPrint(cert) : TCertificate::GetFingerPrintFromCertContext(cert);
  X509_free(cert);
  return fingerPrint;
}

class TFakeIndexServer {
public:
  // pCertificate: "good", "expired", "wronghost" or "selfsigned"; pEnvironment: "NAME=value"
  // entries for the server (the Kerberos settings of a TFakeKdc).
  explicit TFakeIndexServer(const std::string& pCertificate = "good", std::vector<std::string> pEnvironment = {}) {
    const std::string& certs = FakeServerCertificates();
    if (certs.empty()) return;
    fState = fTemp.Path();
    loopback_test::TServerProcess::TOptions options;
    options.OwnGroup = false;
    options.Environment = std::move(pEnvironment);
    if (!fServer.Start({"/usr/bin/python3", FakeServerScript(), "serve", certs + "/" + pCertificate + ".pem",
                        certs + "/" + pCertificate + ".key", fState},
                       options))
      return;
    for (int i = 0; i < 400 && fServer.Running() && !std::filesystem::exists(fState + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(fState + "/port") >> fPort;
  }
  ~TFakeIndexServer() { fServer.Stop(); }
  TFakeIndexServer(const TFakeIndexServer&) = delete;
  TFakeIndexServer& operator=(const TFakeIndexServer&) = delete;

  bool Running() const { return fPort > 0; }
  int Port() const { return fPort; }
  std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(fPort); }
  static std::string CAFile() { return FakeServerCertificates() + "/ca.pem"; }

  void SetState(const std::string& pName, const std::string& pContent) const {
    std::ofstream(fState + "/" + pName, std::ios::binary) << pContent;
  }
  void ClearState(const std::string& pName) const { std::filesystem::remove(fState + "/" + pName); }

  // "METHOD PATH CONTENT-TYPE ACCEPT-ENCODING AUTH" per request, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(fState + "/requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Body(size_t pIndex) const {
    char name[16];
    std::snprintf(name, sizeof name, "/%03zu", pIndex);
    std::ifstream in(fState + "/bodies" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

private:
  TTempDir fTemp{"kiv-cloud-server"};
  std::string fState;
  loopback_test::TServerProcess fServer;
  int fPort = 0;
};

// A Kerberos realm on loopback in which the user "alice" is signed in, for Negotiate: while it
// lives the test process uses its configuration and ticket cache. Skips when the KDC's programs
// or Python's gssapi module are missing.
class TFakeKdc {
public:
  TFakeKdc() {
    for (const char* tool : {"/usr/sbin/krb5kdc", "/usr/sbin/kadmin.local", "/usr/sbin/kdb5_util", "/usr/bin/kinit"})
      if (!std::filesystem::exists(tool)) return;
    if (std::system("/usr/bin/python3 -c 'import gssapi' 2>/dev/null") != 0) return;
    fFolder = fTemp.Path();
    loopback_test::TServerProcess::TOptions options;
    options.OwnGroup = false;
    if (!fKdc.Start({"/usr/bin/python3", FakeServerScript(), "kdc", fFolder}, options)) return;
    for (int i = 0; i < 400 && fKdc.Running() && !std::filesystem::exists(fFolder + "/ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    fReady = std::filesystem::exists(fFolder + "/ready");
    if (!fReady) return;
    for (const auto& [name, value] : ClientEnvironment()) {
      const char* old = std::getenv(name.c_str());
      fSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~TFakeKdc() {
    for (const auto& [name, value] : fSaved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    fKdc.Stop();
  }
  TFakeKdc(const TFakeKdc&) = delete;
  TFakeKdc& operator=(const TFakeKdc&) = delete;

  bool Ready() const { return fReady; }
  // What a server accepting Negotiate for HTTP/localhost needs.
  std::vector<std::string> ServiceEnvironment() const {
    // The replay cache too: by default it is left in the temporary folder of the whole run.
    return {"KRB5_CONFIG=" + fFolder + "/krb5.conf", "KRB5_KTNAME=" + fFolder + "/http.keytab",
            "KRB5RCACHEDIR=" + fFolder};
  }

private:
  std::vector<std::pair<std::string, std::string>> ClientEnvironment() const {
    return {{"KRB5_CONFIG", fFolder + "/krb5.conf"}, {"KRB5CCNAME", "FILE:" + fFolder + "/ccache"}};
  }
  TTempDir fTemp{"kiv-kdc"};
  std::string fFolder;
  loopback_test::TServerProcess fKdc;
  bool fReady = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

#define KIV_REQUIRE_FAKE_SERVER(server)                                                                                \
  if (!(server).Running())                                                                                             \
  GTEST_SKIP() << "/usr/bin/python3 with its cryptography module is needed for the HTTPS server"

} // namespace kiv::test
