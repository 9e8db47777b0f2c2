// Runs one file search with the search window open, as a user does who types the query and the
// folder and presses Start: the basic search's list fills while the search runs. The search is
// the one bench_SearchVsFind runs (the basic search alone, files only, no exclude filter).
// Prints the wall time until the search has ended and every hit has its row, the main thread's
// CPU time, the processor time of the longest pass of the main thread's event loop (one pass
// applies the update batches that were waiting, so no single batch took longer; also the longest
// pass on the clock, which counts the waits) and the peak memory, in the form of
// bench_WindowScan, so that bench/window-vs-headless can compare it with bench_SearchVsFind.
//
// Usage: bench_WindowSearch DIR [--query TEXT] [--threads N]   (offscreen unless QT_QPA_PLATFORM
//   names another platform; the default query is bench_SearchVsFind's)
#include "bench/SearchBench.h"
#include "bench/WindowBench.h"

#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "expressions/Kiv.Search.Parser.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "search/window/Search.Window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

constexpr const char* UsageText =
    "usage: bench_WindowSearch DIR [--query TEXT] [--threads N]\n"
    "Searches the folder DIR with the query (default \"name:*.log size:>1MB\") with the search window\n"
    "open and prints the hits, the wall time, the main thread's CPU time, its longest event-loop pass\n"
    "and the peak memory.\n";

int Usage(const char* pMessage) {
  if (pMessage) std::fprintf(stderr, "bench_WindowSearch: %s\n", pMessage);
  std::fputs(UsageText, stderr);
  return 2;
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv) {
  bench::TSearchArguments args;
  if (std::optional<int> code = bench::ParseSearchArguments(argc, argv, {{"--query", "--query needs a text"}}, args, Usage))
    return *code;
  const std::string path = args.Path;
  const std::string query = args.Values.contains("--query") ? args.Values["--query"] : bench::DefaultQuery;
  if (!bench::IsFolder("bench_WindowSearch", path)) return 1;
  bench::TWindowProgram program(argv);
  Ref<TGlobalSearchOptions> windowOptions = bench::PrepareSearchOptions(args.Threads);
  Ref<IExpression> expression = TDSMExpressionParser().Parse(query);
  if (!expression) return Usage("the query cannot be read");
  bench::SetBasicSearchOnly(path, expression);

  size_t hits = 0;
  double seconds = 0;
  double mainCpu = 0;
  // Per pass the main thread's processor time, and the time on the clock (which also counts the
  // waits while the workers have the processors).
  std::vector<double> passes;
  std::vector<double> wallPasses;
  // The passes in which rows came: they applied an update batch of the list.
  double longestBatchPass = 0;
  {
    TSearchForm form;
    form.resize(1280, 720);
    form.show();
    QApplication::processEvents();
    form.SetSearchPath(path);
    form.SetSearchText(query);
    const double cpuBefore = bench::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!form.StartSearch()) {
      std::fprintf(stderr, "bench_WindowSearch: the search did not start\n");
      return 1;
    }
    TVirtualStringTreeEx* view = form.ResultView();
    auto rowsIn = [&] {
      Ref<TResultList> list = form.ResultList()->GetResultList();
      return !list || view->GetRootNodeCount() == static_cast<uint32_t>(list->GetCount());
    };
    // The program's own event loop runs; a pass is what the loop does from one wait to the next:
    // the processor time in between is its work (waiting takes none).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    auto passStart = std::chrono::steady_clock::now();
    double passCpu = ThreadCpuMs();
    uint32_t passRows = view->GetRootNodeCount();
    QMetaObject::Connection blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
      const double cpu = ThreadCpuMs();
      const auto now = std::chrono::steady_clock::now();
      passes.push_back(cpu - passCpu);
      wallPasses.push_back(std::chrono::duration<double, std::milli>(now - passStart).count());
      if (view->GetRootNodeCount() != passRows) longestBatchPass = std::max(longestBatchPass, passes.back());
      passCpu = cpu;
      passStart = now;
      passRows = view->GetRootNodeCount();
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!form.IsSearching() && rowsIn()) loop.quit();
    });
    poll.start(5);
    loop.exec();
    QObject::disconnect(blocking);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mainCpu = bench::CpuSeconds() - cpuBefore;
    hits = view->GetRootNodeCount();
    form.close();
  }
  std::sort(passes.begin(), passes.end());
  std::sort(wallPasses.begin(), wallPasses.end());
  const double longest = passes.empty() ? 0 : passes.back();
  const double p99 = passes.empty() ? 0 : passes[std::min(passes.size() - 1, passes.size() * 99 / 100)];
  const long over = std::count_if(passes.begin(), passes.end(), [](double p) { return p > 20; });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("path: %s\nfiles: %zu\n", path.c_str(), hits);
  std::printf("main thread CPU: %.3f s\n", mainCpu);
  std::printf("longest main-thread pass: %.1f ms\n99th percentile pass: %.1f ms\npasses over 20 ms: %ld of %zu\n", longest,
              p99, over, passes.size());
  std::printf("longest pass adding rows: %.1f ms\n", longestBatchPass);
  std::printf("longest pass on the clock, waits included: %.1f ms\n", wallPasses.empty() ? 0 : wallPasses.back());
  std::printf("wall: %.3f s\npeak RSS: %ld KiB\n", seconds, usage.ru_maxrss);
  return 0;
}
