// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TTempFolder {
public:
  std::string Path(const std::string& pRelative = {}) const {
    return pRelative.empty() ? fFolder.Path() : fFolder.File(pRelative);
  }
  void MakeFile(const std::string& pRelative, const std::string& pContent = "x") const {
    std::ofstream(Path(pRelative), std::ios::binary) << pContent;
  }

private:
  kiv::test::TTempDir fFolder{"kiv-shell"};
};
