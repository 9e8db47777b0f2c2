// The temporary folder of a test and the folder of its data.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kiv::test {

inline std::string TestDataDir() {
  const char* d = std::getenv("KIV_TEST_DATA");
  return d ? d : "";
}

} // namespace kiv::test
