// Scans one path with the main window open, then rescans it as F5 does (the window's "Refresh scan"
// command) again and again, and prints the heap in use and the resident memory after each scan.
// A rescan replaces the tree: the memory after the last should be about that after the first.
//
// Usage: bench_WindowRescan PATH [--rescans N]   (N = 10; offscreen unless QT_QPA_PLATFORM names
// another platform). Under AddressSanitizer the heap is the sanitizer's count of live bytes; run
// it with ASAN_OPTIONS=quarantine_size_mb=0 so that freed memory is not held back. It bounds the
// heap arenas as the program does at its start.
#include "bench/WindowBench.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/ThreadPool.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <fstream>
#include <string>
#include <thread>

using namespace kiv;

namespace {

// What the window's follow-up work after a scan still holds on the pool's threads: the names of
// the items running, and how many wait.
std::string PoolWork() {
  auto* pool = dynamic_cast<TWorkerThreadPool*>(TWorkerPool::GlobalInstance().Get());
  if (!pool) return {};
  const TThreadPoolDiagnostics d = pool->GetDiagnostics();
  std::string text;
  for (const std::string& name : d.ActiveWorkItemClassNames) text += (text.empty() ? "" : ", ") + name;
  if (d.QueuedWorkItemCount > 0) text += (text.empty() ? "" : ", ") + std::to_string(d.QueuedWorkItemCount) + " queued";
  return text;
}

// The anonymous resident memory and the number of threads.
std::string ProcessStatus() {
  std::ifstream status("/proc/self/status");
  std::string line, text;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0 || line.rfind("Threads:", 0) == 0) {
      line.erase(std::remove(line.begin(), line.end(), '\t'), line.end());
      text += (text.empty() ? "" : ", ") + line;
    }
  std::map<std::string, int> names;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    ++names[name];
  }
  for (const auto& [name, count] : names) text += " " + name + "×" + std::to_string(count);
  return text;
}

// Resident memory by kind of mapping: the main heap, the other heaps and blocks mapped on their
// own (anonymous, read-write), the threads' stacks (8 MiB anonymous mappings below a guard page)
// and the rest (the program's files and libraries).
std::string ResidentByMapping() {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  long heap = 0, anonymous = 0, stacks = 0, files = 0, size = 0;
  bool isHeap = false, isAnonymous = false;
  auto add = [&](long pRss) {
    if (isHeap) heap += pRss;
    else if (isAnonymous && size == 8192) stacks += pRss;
    else if (isAnonymous) anonymous += pRss;
    else files += pRss;
  };
  while (std::getline(maps, line)) {
    if (line.rfind("Size:", 0) == 0) size = std::atol(line.c_str() + 5);
    else if (line.rfind("Rss:", 0) == 0) add(std::atol(line.c_str() + 4));
    else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
             line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, name;
      fields >> range >> perms >> offset >> device >> inode >> name;
      isHeap = name == "[heap]";
      isAnonymous = name.empty() && inode == "0" && perms.rfind("rw", 0) == 0;
    }
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "resident: main heap %.1f MiB, other anonymous %.1f MiB, stacks %.1f MiB, files %.1f MiB",
                heap / 1024.0, anonymous / 1024.0, stacks / 1024.0, files / 1024.0);
  return text;
}

bool PoolIdle() {
  auto* pool = dynamic_cast<TWorkerThreadPool*>(TWorkerPool::GlobalInstance().Get());
  return !pool || pool->WorkItemsCount() == 0;
}

// Lets the window and the workers finish what the scan's end started (views, history, statistics):
// the window is idle once the pool has had no work and the main thread nothing queued for a
// second on end, its timers' follow-ups included. A fixed time caught that work at times.
// Returns how long that took; pEarly tells what ran 1.5 s after the scan (the fixed time this
// bench waited once) and the heap then.
double Settle(std::string& pEarly) {
  using TClock = std::chrono::steady_clock;
  const auto start = TClock::now(), limit = start + std::chrono::seconds(60);
  auto quietSince = start;
  bool early = false;
  while (TClock::now() < limit) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize();
    const auto now = TClock::now();
    if (!early && now - start >= std::chrono::milliseconds(1500)) {
      early = true;
      char heap[64];
      std::snprintf(heap, sizeof heap, "heap %.1f MiB", bench::HeapInUse() / 1048576.0);
      const std::string work = PoolWork();
      pEarly = (work.empty() ? std::string("no pool work") : work) + ", " + heap;
    }
    if (!PoolIdle() || TMainThreadQueue::PendingCount() > 0) quietSince = now;
    else if (now - quietSince >= std::chrono::seconds(1)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::chrono::duration<double>(TClock::now() - start).count();
}

void WaitForScan(const Ref<IHierarchicalRoot>& pRoot) {
  // The refresh may start its scan a moment after the command.
  auto start = std::chrono::steady_clock::now();
  while (!bench::Busy(pRoot) && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    TMainThreadQueue::CheckSynchronize();
  }
  while (bench::Busy(pRoot)) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize();
  }
  const std::string after = PoolWork();
  std::string early;
  const double settled = Settle(early);
  std::fprintf(stderr, "  after the scan: %s; at 1.5 s: %s; idle after %.2f s%s\n",
               after.empty() ? "no pool work" : after.c_str(), early.c_str(), settled, PoolIdle() ? "" : " (still busy)");
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs("usage: bench_WindowRescan PATH [--rescans N]\nScans PATH with the main window open, rescans it N times\n"
               "(10) as F5 does and prints the memory in use after each scan.\n", stderr);
    return 2;
  }
  std::string path = argv[1];
  int rescans = 10;
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--rescans") == 0) rescans = std::atoi(argv[i + 1]);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "bench_WindowRescan: %s: not a folder\n", path.c_str());
    return 1;
  }
  if (path.back() != '/') path += '/';
  bench::TWindowProgram program(argv);

  size_t firstHeap = 0, lastHeap = 0;
  long firstResident = 0, lastResident = 0;
  {
    TMainForm form({path});
    form.resize(1280, 800);
    form.show();
    Ref<IHierarchicalRoot> root;
    for (auto e = form.Roots()->GetEnumerator(); e && e->MoveNext();) root = e->GetCurrent();
    QAction* refresh = form.Action("UpdateAction");
    if (!root || !refresh) {
      std::fprintf(stderr, "bench_WindowRescan: %s: no scan started\n", path.c_str());
      return 1;
    }
    std::printf("path: %s\n", path.c_str());
    for (int scan = 0; scan <= rescans; ++scan) {
      auto start = std::chrono::steady_clock::now();
      if (scan > 0) refresh->trigger();
      WaitForScan(root);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      malloc_trim(0);
      const size_t heap = bench::HeapInUse();
      const long resident = bench::ResidentKiB();
      if (scan == 1) {
        firstHeap = heap;
        firstResident = resident;
      }
      lastHeap = heap;
      lastResident = resident;
      Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
      std::printf("scan %2d: %.2f s, %lld files, heap %.1f MiB, RSS %.1f MiB\n", scan, seconds,
                  top ? static_cast<long long>(top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files))) : -1LL,
                  heap / 1048576.0, resident / 1024.0);
      // Where resident memory that is not live heap lies: free space in the arenas, blocks mapped
      // on their own, the threads' stacks.
      const struct mallinfo2 info = mallinfo2();
      std::fprintf(stderr, "  arenas %.1f MiB (%.1f MiB free), mapped blocks %.1f MiB, %s\n  %s\n",
                   info.arena / 1048576.0, info.fordblks / 1048576.0, info.hblkhd / 1048576.0, ProcessStatus().c_str(),
                   ResidentByMapping().c_str());
      std::fflush(stdout);
    }
    form.close();
  }
  if (firstHeap > 0 && firstResident > 0 && rescans > 1)
    std::printf("after the last rescan / after the first: heap %.3f, RSS %.3f\n",
                static_cast<double>(lastHeap) / firstHeap, static_cast<double>(lastResident) / firstResident);
  return 0;
}
