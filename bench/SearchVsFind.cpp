// Runs one file search from the command line, as the search window starts it: the basic search
// with the query as its definition, over the folder, and prints every hit (one full path a
// line); the number of hits, scan errors, threads and the wall time go to the error stream.
// bench/search-vs-find runs it beside find on the same tree.
//
// Usage: bench_SearchVsFind DIR [--query TEXT] [--threads N] [--quiet]
//   the default query is "name:*.log size:>1MB" (find DIR -name '*.log' -size +1M)
#include "bench/SearchBench.h"
#include "expressions/Kiv.Search.Parser.h"

#include <sys/resource.h>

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
  bench::TSearchArguments args;
  if (std::optional<int> code =
          bench::ParseSearchArguments(argc, argv, {{"--query", "--query needs a text"}, {"--quiet", nullptr}}, args, Usage))
    return *code;
  const std::string path = args.Path;
  const std::string query = args.Values.contains("--query") ? args.Values["--query"] : bench::DefaultQuery;
  const int threads = args.Threads;
  const bool quiet = args.Values.contains("--quiet");
  if (!bench::IsFolder("bench_SearchVsFind", path)) return 1;

  Ref<TGlobalSearchOptions> windowOptions = bench::PrepareSearchProcess(threads);

  Ref<IExpression> expression = TDSMExpressionParser().Parse(query);
  if (!expression) return Usage("the query cannot be read");
  bench::SetBasicSearchOnly(path, expression);

  Ref<TSearch> search(Make<TSearch>());
  const double seconds = bench::RunSearch(search, {TSearchIDs::BasicSearch()});

  Ref<THierarchicalObjectList> hits = TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::BasicSearch());
  std::vector<Ref<IHierarchicalObject>> found = hits->ToArray();
  if (!quiet)
    for (const Ref<IHierarchicalObject>& hit : found) std::printf("%s\n", hit->GetFullPath().c_str());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "hits: %zu\nscan errors: %d\nthreads: %d\nwall: %.3f s\npeak RSS: %ld KiB\n", found.size(),
               search->GetScanErrors()->GetCount(), search->GetThreadPool()->GetMaxRunningThreads(), seconds, usage.ru_maxrss);
  TSearchContainer::DisposeInstance();
  return 0;
}
