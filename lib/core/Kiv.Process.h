// Starting programs and opening documents or addresses with the desktop's handler. Arguments
// always travel as an argv array, never as one shell string.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TProcess {
public:
  // Without parameters the file or address is opened with its handler (xdg-open); with
  // parameters the program pFileName is run with them. pWait waits for the process to end and
  // then the result is its success; otherwise the result says whether it started.
  static bool Start(const std::string& pFileName, const std::vector<std::string>& pParameters = {},
                    bool pWait = false, const std::string& pWorkingFolder = {});

  // Takes the place of starting processes (tests); nullptr restores it. It receives the argv
  // array that would be run.
  using TStarter = std::function<bool(const std::vector<std::string>& pArgv, bool pWait,
                                      const std::string& pWorkingFolder)>;
  static void SetStarter(TStarter pStarter);
};

} // namespace kiv
