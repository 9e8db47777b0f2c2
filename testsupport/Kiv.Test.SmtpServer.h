// A real SMTP server (aiosmtpd, data/smtp_server.py) started on loopback for a test,
// and the summaries it writes of every mail it received.
#pragma once

#include "lib/core/Kiv.Security.Certificates.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"

#include <openssl/pem.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv::smtptest {

inline std::string ReadText(const std::filesystem::path& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program's exit code, its output dropped; -1 when it could not run.
inline int RunProgram(std::vector<std::string> pArgs) {
  std::vector<char*> argv;
  for (auto& a : pArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for 127.0.0.1 and localhost: pDir/cert.pem and pDir/key.pem.
inline bool MakeTestCertificate(const std::filesystem::path& pDir) {
  return RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (pDir / "key.pem").string(),
                     "-out", (pDir / "cert.pem").string(), "-days", "2", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost"}) == 0;
}

// The fingerprint a user accepts the certificate with.
inline std::string CertificateFingerprint(const std::filesystem::path& pCertificate) {
  FILE* f = std::fopen(pCertificate.c_str(), "r");
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  std::string out = cert ? TCertificate::GetFingerPrint(cert) : std::string();
  X509_free(cert);
  return out;
}

// The server script, in testsupport/data (each binary that uses it defines KIV_TESTSUPPORT_DATA).
inline std::string ServerScript() { return KIV_TESTSUPPORT_DATA "/smtp_server.py"; }

class TSmtpTestServer {
public:
  TSmtpTestServer() = default;
  TSmtpTestServer(const TSmtpTestServer&) = delete;
  TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;
  ~TSmtpTestServer() { Stop(); }

  // pMode "plain", "starttls" or "implicit"; pAuth "user:password" or empty. The mails land in
  // pFolder/out. Fails the test when the server does not come up.
  void Start(const std::filesystem::path& pFolder, const std::string& pMode, const std::string& pAuth = {},
             const std::filesystem::path& pCert = {}, const std::filesystem::path& pKey = {}) {
    fOut = pFolder / "out";
    std::filesystem::create_directories(fOut);
    std::vector<std::string> args{"/usr/bin/python3", ServerScript(), "--mode", pMode, "--out", fOut.string()};
    if (!pCert.empty()) args.insert(args.end(), {"--cert", pCert.string(), "--key", pKey.string()});
    if (!pAuth.empty()) args.insert(args.end(), {"--auth", pAuth});
    loopback_test::TServerProcess::TOptions options;
    options.OwnGroup = false;
    options.StandardError = (pFolder / "server.log").string();
    ASSERT_TRUE(fServer.Start(args, options));
    for (int i = 0; i < 300 && !std::filesystem::exists(fOut / "port"); ++i) {
      ASSERT_TRUE(fServer.Running()) << "the SMTP server did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(fOut / "port"));
    fPort = std::stoi(ReadText(fOut / "port"));
  }

  void Stop() { fServer.Stop(); }

  int Port() const noexcept { return fPort; }
  bool Received(int pNumber = 1) const { return std::filesystem::exists(fOut / ("mail" + std::to_string(pNumber) + ".txt")); }

  // The summary of mail pNumber: key -> values in order ("from", "rcpt", "tls", "login",
  // "header-from", "header-to", "subject", "body-type", "body" (Base64), "attachment"
  // ("name type Base64")).
  std::multimap<std::string, std::string> Mail(int pNumber = 1) const {
    std::multimap<std::string, std::string> out;
    std::istringstream in(ReadText(fOut / ("mail" + std::to_string(pNumber) + ".txt")));
    for (std::string line; std::getline(in, line);) {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) out.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return out;
  }

private:
  std::filesystem::path fOut;
  loopback_test::TServerProcess fServer;
  int fPort = 0;
};

} // namespace kiv::smtptest
