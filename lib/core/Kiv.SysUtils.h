// Operating-system facts about the running program.
#pragma once

#include <string>

namespace kiv {

class TSystem {
public:
  // Full path of the module that holds the running code: the executable, or the shared
  // library when the program runs inside another process.
  static std::string GetExecutingFile();
  // The folder of GetExecutingFile with a trailing delimiter.
  static std::string GetExecutingDir();
};

} // namespace kiv
