// Opening web addresses and documents in the desktop's handler (the browser for web addresses).
// Every window of the program opens addresses through this one point, so tests capture them.
#pragma once

#include <functional>
#include <string>

namespace kiv {

// Receives the address (a web address, or a "file://" address for a local document); true when
// the desktop took it.
using TUrlOpener = std::function<bool(const std::string& pUrl)>;

class TUrlLauncher {
public:
  TUrlLauncher() = delete;
  // An empty address opens nothing and gives false.
  static bool Open(const std::string& pUrl);
  // A local file as a "file://" address; EFileNotFoundException when the file does not exist.
  static bool OpenFile(const std::string& pPath);
  // An empty opener restores the desktop's (QDesktopServices).
  static void SetOpener(TUrlOpener pOpener);
};

} // namespace kiv
