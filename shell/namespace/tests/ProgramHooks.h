// Catches the programs the browser would start and the text it would put on the clipboard, for
// as long as the object lives.
#pragma once

#include "shell/namespace/KivShellBrowser.h"

#include <string>
#include <vector>

class TProgramHooks {
public:
  TProgramHooks() {
    kiv::TCorvanel::SetLauncher([this](const std::vector<std::string>& a, const std::string& d) {
      Launched.push_back(a);
      LaunchDirs.push_back(d);
      return true;
    });
    kiv::TCorvanel::SetClipboardWriter([this](const std::string& t) {
      Clipboard = t;
      return true;
    });
  }
  TProgramHooks(const TProgramHooks&) = delete;
  TProgramHooks& operator=(const TProgramHooks&) = delete;
  ~TProgramHooks() {
    kiv::TCorvanel::SetLauncher(nullptr);
    kiv::TCorvanel::SetClipboardWriter(nullptr);
  }

  std::vector<std::vector<std::string>> Launched;
  std::vector<std::string> LaunchDirs;
  std::string Clipboard;
};
