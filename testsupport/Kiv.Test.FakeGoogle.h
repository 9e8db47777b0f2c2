// The fake Google of fake_google.py for the tests of the Drive source and of what works with it
// (the file-operation engine): its own certificate, its state in a temporary folder.
#pragma once

#include "lib/core/Kiv.Process.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::gdrive_test {

using json = nlohmann::json;

// The OAuth client fake_google.py knows.
inline constexpr const char* cFakeClientID = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

inline bool RunQuietly(const std::vector<std::string>& pArgv) {
  TProcess process(pArgv[0], std::vector<std::string>(pArgv.begin() + 1, pArgv.end()));
  process.UseShellExecute = false;
  process.Wait = true;
  process.RedirectStandardError = true;
  return process.Start() && process.GetExitCode() == 0;
}

// The fake Google of fake_google.py, started on a free port of 127.0.0.1 and stopped with the
// object.
class TFakeGoogle {
public:
  // pPlain: HTTP, for the program, which trusts only the system's authorities.
  explicit TFakeGoogle(bool pPlain = false) : fPlain(pPlain) {
    fFolder = fTemp.Path();
    std::string cert = fFolder + "/cert.pem", key = fFolder + "/key.pem";
    if (pPlain) cert = key = "-";
    else if (!RunQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}))
      return;
    loopback_test::TServerOptions options;
    options.OwnGroup = false;
    if (!fServer.Start({"python3", KIV_FAKE_GOOGLE, fFolder, cert, key}, options)) return;
    for (int i = 0; i < 400 && fServer.Running() && !std::filesystem::exists(fFolder + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(fFolder + "/port") >> fPort;
  }
  ~TFakeGoogle() { fServer.Stop(); }

  bool Running() const { return fPort > 0; }
  // The Drive source talks to this fake (its certificate trusted) instead of Google, until
  // PointDriveBack.
  void PointDriveHere(const std::string& pWebOrigin = {}) const {
    TKivRESTUtils::SetCAFile(CAFile());
    TGoogleSettings settings;
    settings.ClientID = cFakeClientID;
    settings.ClientSecret = "test-client-secret";
    settings.AuthorizationOrigin = settings.TokenOrigin = settings.APIOrigin = Origin();
    if (!pWebOrigin.empty()) settings.WebOrigin = pWebOrigin;
    TGoogleSettings::Set(settings);
  }
  static void PointDriveBack() {
    TGoogleSettings::Reload();
    TKivRESTUtils::SetCAFile({});
  }
  std::string Origin() const { return (fPlain ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(fPort); }
  const std::string& Folder() const { return fFolder; }
  std::string CAFile() const { return fFolder + "/cert.pem"; }

  void Admin(const std::string& pWhat, const json& pBody = json::object()) const {
    const std::string body = pBody.dump();
    THTTPAnswer answer = TKivRESTUtils::SendRequest("POST", Origin() + "/admin/" + pWhat, {}, &body);
    ASSERT_EQ(answer.StatusCode, 200) << pWhat;
  }
  std::vector<std::string> Log() const {
    json log = json::parse(TKivRESTUtils::SendRequest("GET", Origin() + "/admin/log", {}, nullptr).Body);
    return log.get<std::vector<std::string>>();
  }
  size_t Count(const std::string& pPrefix) const {
    size_t n = 0;
    for (const std::string& line : Log()) n += line.starts_with(pPrefix);
    return n;
  }

private:
  test::TTempDir fTemp{"kiv-gdrive"};
  bool fPlain = false;
  std::string fFolder;
  loopback_test::TServerProcess fServer;
  int fPort = 0;
};

// The suite's fake, for all of its tests.
inline TFakeGoogle* gFake = nullptr;

// Tests against the suite's fake Google, with the Drive source registered and pointed at it, the
// waits of its retries counted instead of waited for, and logins kept only for the test.
class TFakeGoogleTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gFake = new TFakeGoogle;
    TGoogleDriveEnumerator::Register();
  }
  static void TearDownTestSuite() {
    delete gFake;
    gFake = nullptr;
  }
  // pWebOrigin: the Drive web site's links, when the test looks at them.
  void SetUpFake(const std::string& pWebOrigin = {}) {
    ASSERT_TRUE(gFake->Running()) << "the fake Google server did not start";
    gFake->PointDriveHere(pWebOrigin);
    SetGoogleRequestSleeper([this](uint32_t pMs) { fSleeps.push_back(pMs); });
    fLogins = Make<TConcurrentDictionary<std::string, std::string>>();
    TUserLoginHelper::SetPermanentLogins(fLogins);
  }
  void TearDownFake() {
    SetGoogleRequestSleeper(nullptr);
    TUserLoginHelper::SetPermanentLogins(nullptr);
    TUserLoginHelper::TryRemoveGoogleDriveLogin();
    TFakeGoogle::PointDriveBack();
  }
  // The refresh token the fake knows, kept for its user.
  void KeepLogin() {
    fLogins->AddOrSetValue(TUserLoginHelper::KeyOf("user@example.com", "gdrive", "DummyHost"), "refresh-1");
  }

  std::vector<uint32_t> fSleeps;
  Ref<ISimpleDictionary<std::string, std::string>> fLogins;
};

} // namespace kiv::gdrive_test
