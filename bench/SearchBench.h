// What the file-search programs of the benchmarks share: the folder check, the sources and the
// search window's options of a search process, and one run of the search driven to its end.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "lib/core/Kiv.MainThread.h"
#include "options/Search.Options.Window.h"
#include "options/Search.Options.h"
#include "search/engine/Search.Threads.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "options/Vastmere.Options.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace kiv::bench {

// False (told on the error stream) when the path is no folder.
inline bool IsFolder(const char* pProgram, const std::string& pPath) {
  struct stat status {};
  if (stat(pPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  std::fprintf(stderr, "%s: %s: not a folder\n", pProgram, pPath.c_str());
  return false;
}

// The query of the command-line search and of the window's search unless one is given: find's
// -name '*.log' -size +1M.
inline constexpr const char* DefaultQuery = "name:*.log size:>1MB";

// The command line of a search program: one folder, "--threads N" (1 to 1024), "-h" or "--help",
// and the program's own options, each a name and the message for a missing value (none: a switch).
struct TSearchOption {
  const char* Name;
  const char* MissingValue;
};
struct TSearchArguments {
  std::string Path;
  int Threads = 0;
  // The options given; a switch has "1".
  std::map<std::string, std::string> Values;
};
// The exit code when the program ends here (what is wrong, or the usage asked for, told through
// pUsage with the message or none); nothing when the arguments are good.
inline std::optional<int> ParseSearchArguments(int argc, char** argv, std::initializer_list<TSearchOption> pOptions,
                                               TSearchArguments& pArgs, const std::function<int(const char*)>& pUsage) {
  for (int i = 1; i < argc; ++i) {
    const TSearchOption* option = nullptr;
    for (const TSearchOption& candidate : pOptions)
      if (std::strcmp(argv[i], candidate.Name) == 0) option = &candidate;
    if (option) {
      if (!option->MissingValue) {
        pArgs.Values[option->Name] = "1";
      } else {
        if (i + 1 >= argc) return pUsage(option->MissingValue);
        pArgs.Values[option->Name] = argv[++i];
      }
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      if (i + 1 >= argc) return pUsage("--threads needs a number");
      pArgs.Threads = std::atoi(argv[++i]);
      if (pArgs.Threads < 1 || pArgs.Threads > 1024) return pUsage("--threads needs a number from 1 to 1024");
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return pUsage(nullptr);
    } else if (pArgs.Path.empty()) {
      pArgs.Path = argv[i];
    } else {
      return pUsage("only one folder");
    }
  }
  if (pArgs.Path.empty()) return pUsage(nullptr);
  return std::nullopt;
}

// The search and the search window's options as in the search process (written to
// XDG_CONFIG_HOME at exit), with the threads given (0: the program's default); the sources are
// the caller's.
inline Ref<TGlobalSearchOptions> PrepareSearchOptions(int pThreads) {
  RegisterFileSearch();
  Ref<TGlobalSearchOptions> windowOptions(Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false));
  windowOptions->AssignToGlobalInstance();
  windowOptions->SetMaximumThreads(pThreads > 0 ? pThreads : TGlobalOptions::DefaultMaxThreadCount());
  return windowOptions;
}

// The sources too.
inline Ref<TGlobalSearchOptions> PrepareSearchProcess(int pThreads) {
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  return PrepareSearchOptions(pThreads);
}

// The basic search alone over the folder with the query, files only and no exclude filter: what
// the command-line run and the window run both search.
inline void SetBasicSearchOnly(const std::string& pPath, const Ref<IExpression>& pExpression) {
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->DisableAllSearchTypes();
  options->SetActiveSearchIDs({TSearchIDs::BasicSearch()});
  options->SetUseExcludeFilterIDs({});
  options->GetBasicSearchOptions()->SetExpressionTree(pExpression);
  options->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
  options->ScanPaths() = {pPath};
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
