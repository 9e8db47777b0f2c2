// Runs one file search from the command line, as the search window starts it: the basic search
// with the query as its definition, over the folder, and prints every hit (one full path a
// line); the number of hits, scan errors, threads and the wall time go to the error stream.
// bench/search-vs-find runs it beside find on the same tree.
//
// Usage: bench_SearchVsFind DIR [--query TEXT] [--threads N] [--quiet]
//   the default query is "name:*.log size:>1MB" (find DIR -name '*.log' -size +1M)
#include "SearchBench.h"
#include "Kiv.Search.Parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kiv;

namespace {

constexpr const char* UsageText =
    "usage: bench_SearchVsFind DIR [--query TEXT] [--threads N] [--quiet]\n"
    "Searches the folder DIR with the query (default \"name:*.log size:>1MB\") as the file search does,\n"
    "prints the full path of every hit, one a line (none with --quiet), and the number of hits, scan\n"
    "errors, threads and the wall time on the error stream.\n";

int Usage(const char* pMessage) {
  if (pMessage) std::fprintf(stderr, "bench_SearchVsFind: %s\n", pMessage);
  std::fputs(UsageText, stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string query = "name:*.log size:>1MB";
  int threads = 0;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--query") == 0) {
      if (i + 1 >= argc) return Usage("--query needs a text");
      query = argv[++i];
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      if (i + 1 >= argc) return Usage("--threads needs a number");
      threads = std::atoi(argv[++i]);
      if (threads < 1 || threads > 1024) return Usage("--threads needs a number from 1 to 1024");
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return Usage(nullptr);
    } else if (path.empty()) {
      path = argv[i];
    } else {
      return Usage("only one folder");
    }
  }
  if (path.empty()) return Usage(nullptr);
  if (!bench::IsFolder("bench_SearchVsFind", path)) return 1;

  Ref<TGlobalSearchOptions> windowOptions = bench::PrepareSearchProcess(threads);

  Ref<IExpression> expression = TDSMExpressionParser().Parse(query);
  if (!expression) return Usage("the query cannot be read");
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->DisableAllSearchTypes();
  options->SetActiveSearchIDs({TSearchIDs::BasicSearch()});
  options->SetUseExcludeFilterIDs({});
  options->GetBasicSearchOptions()->SetExpressionTree(expression);
  options->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
  options->ScanPaths() = {path};

  Ref<TSearch> search(Make<TSearch>());
  const double seconds = bench::RunSearch(search, {TSearchIDs::BasicSearch()});

  Ref<THierarchicalObjectList> hits = TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::BasicSearch());
  std::vector<Ref<IHierarchicalObject>> found = hits->ToArray();
  if (!quiet)
    for (const Ref<IHierarchicalObject>& hit : found) std::printf("%s\n", hit->GetFullPath().c_str());
  std::fprintf(stderr, "hits: %zu\nscan errors: %d\nthreads: %d\nwall: %.3f s\n", found.size(),
               search->GetScanErrors()->GetCount(), search->GetThreadPool()->GetMaxRunningThreads(), seconds);
  TSearchContainer::DisposeInstance();
  return 0;
}
