// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-shell-XXXXXX").string();
    fPath = mkdtemp(pattern.data());
  }
  ~TTempFolder() { std::filesystem::remove_all(fPath); }
  std::string Path(const std::string& pRelative = {}) const { return pRelative.empty() ? fPath : fPath + "/" + pRelative; }
  void MakeFile(const std::string& pRelative, const std::string& pContent = "x") const {
    std::ofstream(Path(pRelative), std::ios::binary) << pContent;
  }

private:
  std::string fPath;
};
