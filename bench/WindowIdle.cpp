// The main window left alone after a scan: scans one path with the window open, then runs its
// event loop for a while without input (its timers, the idle updates of the commands and the
// views go on as on a desktop) and prints the resident memory and the heap in use every few
// seconds from the scan's end. Memory that grows while nothing happens is a leak or a cache
// without bounds; the last line gives the growth from the scan's end and after the first 10 s.
//
// Usage: bench_WindowIdle PATH [--seconds S] [--every E]   (S = 60, E = 5; offscreen unless
// QT_QPA_PLATFORM names another platform)
#include "bench/WindowBench.h"

#include "lib/core/Kiv.MainThread.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QApplication>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace kiv;

namespace {

using TClock = std::chrono::steady_clock;

// The event loop as the application runs it, the main-thread queue included, for pMilliseconds.
void RunLoop(int pMilliseconds) {
  auto end = TClock::now() + std::chrono::milliseconds(pMilliseconds);
  while (TClock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    TMainThreadQueue::CheckSynchronize();
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs("usage: bench_WindowIdle PATH [--seconds S] [--every E]\nScans PATH with the main window open, then "
               "leaves the window idle for S seconds (60)\nand prints its memory every E seconds (5).\n",
               stderr);
    return 2;
  }
  std::string path = argv[1];
  int seconds = 60, every = 5;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--every") == 0) every = std::atoi(argv[i + 1]);
  }
  if (seconds < 1 || every < 1) {
    std::fputs("bench_WindowIdle: --seconds and --every must be positive\n", stderr);
    return 2;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "bench_WindowIdle: %s: not a folder\n", path.c_str());
    return 1;
  }
  if (path.back() != '/') path += '/';
  bench::TWindowProgram program(argv);
  {
    TMainForm form({path});
    form.resize(1280, 800);
    form.show();
    Ref<IHierarchicalRoot> root;
    for (auto e = form.Roots()->GetEnumerator(); e && e->MoveNext();) root = e->GetCurrent();
    if (!root) {
      std::fprintf(stderr, "bench_WindowIdle: %s: no scan started\n", path.c_str());
      return 1;
    }
    const auto start = TClock::now();
    while (bench::Busy(root)) RunLoop(20);
    std::printf("path: %s\nscan: %.2f s\n", path.c_str(), std::chrono::duration<double>(TClock::now() - start).count());
    // From the scan's end: what the end starts (views, history, statistics) settles within the
    // first seconds; a growth after that is the window's while idle.
    const long endRss = bench::ResidentKiB();
    const size_t endHeap = bench::HeapInUse();
    long settledRss = endRss, lastRss = endRss;
    size_t settledHeap = endHeap, lastHeap = endHeap;
    std::printf("idle %3d s: RSS %.1f MiB, heap %.1f MiB\n", 0, endRss / 1024.0, endHeap / 1048576.0);
    for (int t = every; t <= seconds; t += every) {
      RunLoop(every * 1000);
      lastRss = bench::ResidentKiB();
      lastHeap = bench::HeapInUse();
      if (t <= 10) {
        settledRss = lastRss;
        settledHeap = lastHeap;
      }
      std::printf("idle %3d s: RSS %.1f MiB, heap %.1f MiB\n", t, lastRss / 1024.0, lastHeap / 1048576.0);
      std::fflush(stdout);
    }
    auto mib = [](double pBytes) { return pBytes / 1048576.0; };
    std::printf("growth from the scan's end: RSS %+.1f MiB, heap %+.1f MiB; after the first 10 s: RSS %+.1f MiB, "
                "heap %+.1f MiB\n",
                (lastRss - endRss) / 1024.0, mib(static_cast<double>(lastHeap) - static_cast<double>(endHeap)),
                (lastRss - settledRss) / 1024.0, mib(static_cast<double>(lastHeap) - static_cast<double>(settledHeap)));
    form.close();
  }
  return 0;
}
