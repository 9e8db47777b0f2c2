// A before-command handler of the file-system root operations for tests: it writes down each
// command it is asked about (its verb, then the paths of its items) and stops them while told to.
#pragma once

#include "shell/namespace/KivShellBrowser.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::scan_test {

class TBeforeCommandRecorder {
public:
  TBeforeCommandRecorder()
      : fHandle(TFileSystemRootOperations::AddBeforeCommandHandler([this](TBeforeCommandEventArgs& pArgs) {
          std::string line = pArgs.fCommand.ToCommand();
          for (const std::string& path : ItemIdListCollectionToPaths(pArgs.fItems)) line += " " + path;
          std::lock_guard guard(fLock);
          fAsked.push_back(line);
          if (Veto) pArgs.fCancel = true;
        })) {}
  ~TBeforeCommandRecorder() { TFileSystemRootOperations::RemoveBeforeCommandHandler(fHandle); }
  TBeforeCommandRecorder(const TBeforeCommandRecorder&) = delete;
  TBeforeCommandRecorder& operator=(const TBeforeCommandRecorder&) = delete;

  std::atomic<bool> Veto{false};

  std::vector<std::string> Asked() {
    std::lock_guard guard(fLock);
    return fAsked;
  }
  bool WasAsked(const std::string& pLine) {
    std::lock_guard guard(fLock);
    return std::find(fAsked.begin(), fAsked.end(), pLine) != fAsked.end();
  }
  void Clear() {
    std::lock_guard guard(fLock);
    fAsked.clear();
  }

private:
  std::mutex fLock;
  std::vector<std::string> fAsked;
  uint32_t fHandle;
};

} // namespace kiv::scan_test
