// The SharePoint stand-in (sources/sharepoint/tests/fake_sharepoint.py) started for one test on
// loopback with a site of the test's own, the log of its file-operation requests, and items by
// path for the service's calls.
#pragma once

#include "model/Kiv.Hierarchical.Data.h"
#include "sources/sharepoint/Kiv.CloudHTTP.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::sharepoint_test {

class TSharePointFake {
public:
  // pSite: the stand-in's site.json (users, sites and their trees).
  TSharePointFake(const std::string& pScript, const nlohmann::json& pSite) {
    std::ofstream(fTemp.Path() + "/site.json") << pSite.dump();
    loopback_test::TServerOptions options;
    options.OwnGroup = false;
    options.StandardError = fTemp.Path() + "/server.err";
    fServer.Start({"/usr/bin/python3", pScript, fTemp.Path()}, options);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(fTemp.Path() + "/port") && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(fTemp.Path() + "/port") >> fPort;
    TCloudHTTP::SetCAFile(fTemp.Path() + "/ca.pem");
  }
  ~TSharePointFake() {
    TCloudHTTP::SetCAFile({});
    fServer.Stop();
  }
  int Port() const { return fPort; }
  const std::string& Folder() const { return fTemp.Path(); }
  // A file the stand-in made, such as the application's certificates.
  std::string File(const std::string& pName) const { return fTemp.Path() + "/" + pName; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(fPort); }
  std::string URL(const std::string& pPath, bool pWithLogin = true) const {
    return std::string("https://") + (pWithLogin ? "alice:s3cret@" : "") + Host() + pPath;
  }
  // Every request so far, one a line.
  std::vector<std::string> Requests() const { return Lines("requests.log"); }
  size_t CountRequests(const std::string& pPart) const {
    size_t count = 0;
    for (const std::string& line : Requests()) count += line.find(pPart) != std::string::npos;
    return count;
  }
  // The throttled answers count from 0 again.
  void ResetThrottle() const { std::ofstream(fTemp.Path() + "/reset-throttle") << "1"; }
  // The file-operation requests so far, one a line.
  std::vector<std::string> Log() const { return Lines("fileops.log"); }
  std::vector<std::string> LogSince(size_t pFrom) const {
    std::vector<std::string> lines = Log();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(pFrom, lines.size())), lines.end()};
  }
  void Control(const nlohmann::json& pControl) const {
    std::ofstream(fTemp.Path() + "/control.json.tmp") << pControl.dump();
    std::filesystem::rename(fTemp.Path() + "/control.json.tmp", fTemp.Path() + "/control.json");
  }

private:
  std::vector<std::string> Lines(const std::string& pLog) const {
    std::vector<std::string> lines;
    std::ifstream in(fTemp.Path() + "/" + pLog);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TTempDir fTemp{"kiv-sharepoint"};
  loopback_test::TServerProcess fServer;
  int fPort = 0;
};

// An item of the site that no scan made: a folder when pPath ends with "/".
class TSiteItem : public THierarchicalObject {
public:
  explicit TSiteItem(const std::string& pPath) : THierarchicalObject(nullptr), fFolder(pPath.ends_with('/')) {
    std::string path = pPath;
    if (fFolder) path.pop_back();
    SetFullPath(path);
    SetName(path.substr(path.rfind('/') + 1));
  }
  THierarchicalObjectType GetHierarchicalObjectType() override {
    return fFolder ? THierarchicalObjectType::htFolder : THierarchicalObjectType::htFile;
  }

private:
  bool fFolder;
};

inline Ref<IHierarchicalObject> SiteItem(const std::string& pPath) { return Make<TSiteItem>(pPath); }

// A local file's bytes; empty when it cannot be read.
inline std::string FileText(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kiv::sharepoint_test
