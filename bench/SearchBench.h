// What the file-search programs of the benchmarks share: the folder check, the sources and the
// search window's options of a search process, and one run of the search driven to its end.
#pragma once

#include "Kiv.Enumerators.Factory.h"
#include "Kiv.Enumerators.FileSystem.h"
#include "Kiv.Enumerators.NTApi.h"
#include "Kiv.MainThread.h"
#include "Search.Options.Window.h"
#include "Search.Threads.h"
#include "Vastmere.FileSystem.Root.h"
#include "Vastmere.Options.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace kiv::bench {

// False (told on the error stream) when the path is no folder.
inline bool IsFolder(const char* pProgram, const std::string& pPath) {
  struct stat status {};
  if (stat(pPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  std::fprintf(stderr, "%s: %s: not a folder\n", pProgram, pPath.c_str());
  return false;
}

// The sources and the search, and the search window's options as in the search process (written
// to XDG_CONFIG_HOME at exit), with the threads given (0: the program's default).
inline Ref<TGlobalSearchOptions> PrepareSearchProcess(int pThreads) {
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  RegisterFileSearch();
  Ref<TGlobalSearchOptions> windowOptions(Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false));
  windowOptions->AssignToGlobalInstance();
  windowOptions->SetMaximumThreads(pThreads > 0 ? pThreads : TGlobalOptions::DefaultMaxThreadCount());
  return windowOptions;
}

// Runs the active searches of the options to their end; the wall time in seconds.
inline double RunSearch(const Ref<TSearch>& pSearch, const TPresenterIDs& pIDs) {
  auto started = std::chrono::steady_clock::now();
  TSearchContainer::Instance()->RegisterSearch(Ref<ISearch>(static_cast<ISearch*>(pSearch.Get())), pIDs);
  pSearch->Start({});
  while (pSearch->GetState() != TSearchState::ssFinished) TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace kiv::bench
