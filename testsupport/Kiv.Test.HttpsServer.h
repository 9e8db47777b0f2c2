// An HTTPS server on 127.0.0.1 for one test: a self-signed certificate made by openssl, the
// files of a temporary folder, and the POSTs it received. Clients trust it through its CA file.
#pragma once

#include "lib/core/Kiv.Process.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::test {

// Construction makes the certificate, starts the Python server and learns its port through a file;
// after that the test and the server share only the temporary folder. Serve writes files under its
// root, and Posts reads back what was stored in the root's posts folder. A setup step that fails
// leaves the port at 0, so check Running() before using the URL.
class TLocalHttpsServer {
public:
  TLocalHttpsServer() {
    fFolder = fTemp.Path();
    fRoot = fFolder + "/root";
    std::filesystem::create_directories(fRoot);
    TProcess openssl("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                 fFolder + "/key.pem", "-out", fFolder + "/cert.pem"});
    openssl.UseShellExecute = false;
    openssl.Wait = true;
    openssl.RedirectStandardError = true;
    if (!openssl.Start() || openssl.GetExitCode() != 0) return;
    std::string script = KIV_TESTSUPPORT_DATA "/https_server.py";
    loopback_test::TServerProcess::TOptions options;
    options.OwnGroup = false;
    if (!fServer.Start({"python3", script, fRoot, fFolder + "/cert.pem", fFolder + "/key.pem", fFolder + "/port"}, options))
      return;
    // The server writes its port once it listens.
    for (int i = 0; i < 200 && fServer.Running() && !std::filesystem::exists(fFolder + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above ends after about 10 seconds (200 times 50 ms); with no port file the read
    // fails and fPort stays 0.
    std::ifstream(fFolder + "/port") >> fPort;
  }
  ~TLocalHttpsServer() { fServer.Stop(); }
  TLocalHttpsServer(const TLocalHttpsServer&) = delete;
  TLocalHttpsServer& operator=(const TLocalHttpsServer&) = delete;

  // Tells that a port was read at construction; it does not look at the process again.
  bool Running() const { return fPort > 0; }
  std::string CAFile() const { return fFolder + "/cert.pem"; }
  std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(fPort); }
  int Port() const { return fPort; }

  void Serve(const std::string& pPath, const std::string& pContent) const {
    std::filesystem::path file = fRoot + "/" + pPath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << pContent;
  }

  // The POSTs received so far: path, content type and body each.
  struct TPost {
    std::string Path, ContentType, Body;
  };
  std::vector<TPost> Posts() const {
    std::vector<TPost> posts;
    // Files are numbered from 000 and the first gap ends the list: with 000.post and 001.post
    // present, opening 002.post fails and two are returned.
    for (int i = 0;; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/%03d.post", i);
      std::ifstream in(fRoot + "/posts" + name, std::ios::binary);
      if (!in) break;
      TPost post;
      std::getline(in, post.Path);
      std::getline(in, post.ContentType);
      // What follows the first two lines is the body, taken whole, line breaks included.
      std::stringstream rest;
      rest << in.rdbuf();
      post.Body = rest.str();
      posts.push_back(std::move(post));
    }
    return posts;
  }
  // Waits (bounded) until pCount POSTs arrived.
  std::vector<TPost> WaitForPosts(size_t pCount) const {
    for (int i = 0; i < 200; ++i) {
      auto posts = Posts();
      if (posts.size() >= pCount) return posts;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // After about 10 seconds this may hold fewer than pCount, so callers check the size.
    return Posts();
  }

private:
  // Declared before fServer, so the folder is destroyed after it.
  test::TTempDir fTemp{"kiv-https"};
  std::string fFolder, fRoot;
  loopback_test::TServerProcess fServer;
  int fPort = 0;
};

} // namespace kiv::test
