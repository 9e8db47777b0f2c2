#include "Kiv.SysUtils.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace kiv {

namespace {
std::string ReadLink(const char* pLink) {
  // Grow the buffer: a path longer than PATH_MAX is still read whole.
  for (size_t size = 4096;; size *= 2) {
    std::vector<char> buf(size);
    ssize_t n = readlink(pLink, buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (size > (1u << 20)) return {};
  }
}

std::string RealPath(const char* pPath) {
  std::unique_ptr<char, void (*)(void*)> r(realpath(pPath, nullptr), free);
  return r ? std::string(r.get()) : std::string();
}
} // namespace

std::string TSystem::GetExecutingFile() {
  std::string exe = ReadLink("/proc/self/exe");
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&TSystem::GetExecutingFile), &info) && info.dli_fname && *info.dli_fname) {
    std::string module = RealPath(info.dli_fname);
    if (!module.empty() && module != exe && module.find(".so") != std::string::npos) return module;
  }
  return exe;
}

std::string TSystem::GetExecutingDir() {
  std::string file = GetExecutingFile();
  auto p = file.rfind('/');
  return p == std::string::npos ? std::string("./") : file.substr(0, p + 1);
}

} // namespace kiv
