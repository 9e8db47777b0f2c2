// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kiv::test {

class TTempDir {
public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-system-XXXXXX").string();
    if (char* p = mkdtemp(pattern.data())) fPath = p;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return fPath; }
  std::string File(std::string_view pName) const { return fPath + "/" + std::string(pName); }
  std::string Write(std::string_view pName, std::string_view pContent) const {
    std::string path = File(pName);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(pContent.data(), static_cast<std::streamsize>(pContent.size()));
    return path;
  }

private:
  std::string fPath;
};

inline std::string TestDataDir() {
  const char* d = std::getenv("KIV_TEST_DATA");
  return d ? d : "";
}

} // namespace kiv::test
