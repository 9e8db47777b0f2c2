// Scans one path with the main window open, as a user does who types the folder and waits: the
// window shows the scan's root expanded in the tree and refreshes its views while the scan runs.
// Prints the wall time until the scan ends, the main thread's CPU time and the peak memory, in
// the form of bench_scan, so that bench/window-vs-headless can compare the two.
//
// Usage: bench_WindowScan PATH   (offscreen unless QT_QPA_PLATFORM names another platform)
#include "bench/WindowBench.h"

#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QApplication>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kiv;

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: bench_WindowScan PATH\nScans PATH with the main window open and prints the wall time, the\n"
               "main thread's CPU time and the peak memory.\n", stderr);
    return 2;
  }
  std::string path = argv[1];
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "bench_WindowScan: %s: not a folder\n", path.c_str());
    return 1;
  }
  if (path.back() != '/') path += '/';
  bench::TWindowProgram program(argv);

  const double cpuBefore = bench::CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  bool expanded = false;
  {
    TMainForm form({path});
    form.resize(1280, 800);
    form.show();
    Ref<IHierarchicalRoot> root;
    for (auto e = form.Roots()->GetEnumerator(); e && e->MoveNext();) root = e->GetCurrent();
    if (!root) {
      std::fprintf(stderr, "bench_WindowScan: %s: no scan started\n", path.c_str());
      return 1;
    }
    auto* tree = form.findChild<TVirtualStringTreeEx*>("DirectoryTree");
    // The loop sleeps until the next event, as the program's own does, so that the main thread
    // takes no processor from the scan; the timer notices the scan's end within 10 ms.
    QTimer tick;
    tick.start(10);
    while (bench::Busy(root)) {
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      TMainThreadQueue::CheckSynchronize();
      if (!expanded && tree && tree->model() && tree->model()->rowCount() > 0)
        expanded = tree->isExpanded(tree->model()->index(0, 0));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
    std::printf("path: %s\n", path.c_str());
    if (top)
      std::printf("files: %lld\nsize: %lld\n",
                  static_cast<long long>(top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files))),
                  static_cast<long long>(top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size))));
    std::printf("root expanded while scanning: %s\n", expanded ? "yes" : "no");
    form.close();
  }
  const double mainCpu = bench::CpuSeconds() - cpuBefore;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("main thread CPU: %.3f s\n", mainCpu);
  std::printf("wall: %.3f s\npeak RSS: %ld KiB\n", seconds, usage.ru_maxrss);
  return 0;
}
