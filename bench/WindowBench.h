// What the programs that run the main window share: the program's start on the offscreen
// platform (unless QT_QPA_PLATFORM names another) with the file-system sources and fresh default
// options that are never written back, whether a scan still runs, and the memory in use.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.Application.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Startup.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kiv::bench {

struct TWindowProgram {
  int Argc = 1;
  std::unique_ptr<TKivQtApplication> Application;
  // Declared after the application, so that they go before it.
  Ref<TGlobalOptions> Options;

  explicit TWindowProgram(char** pArgv) {
    BoundHeapArenas();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitializeCore();
    Application = std::make_unique<TKivQtApplication>(Argc, pArgv);
    RegisterNTApiEnumerator();
    RegisterFileSystemEnumerators();
    RegisterFileSystemRoots();
    TStartup::RegisterServices();
    Options = Make<TGlobalOptions>();
    Options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  }
};

// The processor time of the calling thread (RUSAGE_THREAD) or of the process, in seconds.
inline double CpuSeconds(int pWho = RUSAGE_THREAD) {
  rusage usage{};
  getrusage(pWho, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline bool Busy(const Ref<IHierarchicalRoot>& pRoot) {
  TRootStates s = pRoot->GetState();
  return s.Contains(TRootState::rsInitializing) || s.Contains(TRootState::rsScanning);
}

// Under AddressSanitizer the sanitizer's count of live bytes.
inline size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

} // namespace kiv::bench
