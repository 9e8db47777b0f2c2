// Shows a big folder in the main window's details list, as a user does who clicks it in the tree:
// a tree with a folder of N files (100,000) beside a subfolder is scanned with the window open,
// then the folder, its file group "[N Files]" and the tree's root are clicked in the tree in
// turn. Prints, per round and as the median of the rounds, the time
// from the window's change of folder (the tree's change delay of 500 ms after the click) until
// the list holds every row and has painted them (the bar is 0.5 s for the folder and its file
// group), the time from the click, and the main thread's CPU time.
//
// Usage: bench_WindowDetails [--files N] [--rounds R] [--dir FOLDER]
//   FOLDER keeps the tree between runs (made when missing); default: a temporary folder, removed
//   at the end. Offscreen unless QT_QPA_PLATFORM names another platform.
#include "bench/WindowBench.h"

#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

using TClock = std::chrono::steady_clock;
using V = TViewType;

[[noreturn]] void Fail(const std::string& pWhat) {
  std::fprintf(stderr, "bench_WindowDetails: %s\n", pWhat.c_str());
  std::exit(1);
}

size_t FileSize(int pIndex) { return 1 + static_cast<size_t>(pIndex) * 7919 % 4096; }

// tree/big/file-<i>.dat (N files of 1 to 4096 bytes, a block each) and tree/big/sub/one.txt, so
// that the tree shows big's files as a file group; tree/small with a few files beside it.
void MakeTree(const std::string& pTree, int pFiles) {
  std::filesystem::create_directories(pTree + "/big/sub");
  std::filesystem::create_directories(pTree + "/small");
  int fd = ::open((pTree + "/big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(pTree + "/big: " + std::strerror(errno));
  const std::string data(4096, 'x');
  for (int i = 0; i < pFiles; ++i) {
    std::string name = "file-" + std::to_string(i) + ".dat";
    int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Written, so that the files take space as real ones do and fill the list of largest files.
    const size_t size = FileSize(i);
    if (file < 0 || ::write(file, data.data(), size) != static_cast<ssize_t>(size)) Fail(name + ": " + std::strerror(errno));
    ::close(file);
  }
  ::close(fd);
  for (const char* name : {"/big/sub/one.txt", "/small/a.txt", "/small/b.txt"}) {
    int file = ::open((pTree + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "data", 4) != 4) Fail(pTree + name);
    ::close(file);
  }
}

void Pump() {
  QApplication::processEvents(QEventLoop::AllEvents, 5);
  TMainThreadQueue::CheckSynchronize();
}

// Sleeps until the next event (the window's timers tick at least every 250 ms), so that the main
// thread's CPU time is the window's own.
void Wait() {
  QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  TMainThreadQueue::CheckSynchronize();
}

void Settle(int pMilliseconds) {
  auto end = TClock::now() + std::chrono::milliseconds(pMilliseconds);
  while (TClock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Ref<IHierarchicalElement> FileGroupOf(const Ref<IHierarchicalElement>& pFolder) {
  TRecursionLevel level = TRecursionLevel::Create(TMetaDataHelper::FromViewType(V::vt_DirLevel), TRecursionLevel::Unbounded,
                                                  false, {THierarchicalObjectType::htFileCollection}, nullptr);
  auto future = pFolder->GetEnumeratorFiltered(level);
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = future ? future->GetValue() : nullptr;
  while (children && children->MoveNext())
    if (Ref<IHierarchicalElement> child = children->GetCurrent())
      if (child->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection) return child;
  return nullptr;
}

struct TTiming {
  double Seconds = 0; // from the window's change of folder
  double Click = 0;   // from the click, the tree's change delay included
  double Cpu = 0;
  uint32_t Rows = 0;
};

// The list shows the rows largest first: its first row is the largest file.
bool SortedFirst(TVirtualStringTreeEx& pList, int64_t pLargest) {
  PVirtualNode first = pList.GetFirst();
  Ref<IMetaDataFormatter> row = first ? pList.GetNodeRef<IMetaDataFormatter>(first) : nullptr;
  return pLargest < 0 || (row && row->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Size)) == pLargest);
}

// From the click in the tree until the list holds pRows rows, sorted, and has painted them.
TTiming Show(TMainForm& pForm, TVirtualStringTreeEx& pList, const Ref<IHierarchicalElement>& pElement, uint32_t pRows,
             int64_t pLargest) {
  TTiming t;
  const auto click = TClock::now();
  pForm.DirectoryTreePresenter()->SetStateInView(pElement, TViewState::vsSelected, true);
  const auto limit = click + std::chrono::seconds(20);
  while (pForm.CurrentNode().Get() != pElement.Get() && TClock::now() < limit) Wait();
  const double cpu = bench::CpuSeconds();
  const auto start = TClock::now();
  while ((pList.GetRootNodeCount() != pRows || !SortedFirst(pList, pLargest)) && TClock::now() < limit) Wait();
  // What the user sees: the rows on screen drawn.
  pList.viewport()->repaint();
  QApplication::processEvents();
  t.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  t.Click = std::chrono::duration<double>(TClock::now() - click).count();
  t.Cpu = bench::CpuSeconds() - cpu;
  t.Rows = pList.GetRootNodeCount();
  if (!SortedFirst(pList, pLargest)) {
    PVirtualNode first = pList.GetFirst();
    Ref<IMetaDataFormatter> row = first ? pList.GetNodeRef<IMetaDataFormatter>(first) : nullptr;
    std::fprintf(stderr, "bench_WindowDetails: the first row is %s of %lld bytes, not the largest file\n",
                 row ? row->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_Name)).c_str() : "none",
                 row ? static_cast<long long>(row->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Size))) : -1LL);
  }
  return t;
}

double Median(std::vector<double> pValues) {
  std::sort(pValues.begin(), pValues.end());
  return pValues.empty() ? 0 : pValues[pValues.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  int files = 100000, rounds = 5;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    auto value = [&](const char* pName) {
      if (i + 1 >= argc) Fail(std::string(pName) + " needs a value");
      return std::string(argv[++i]);
    };
    if (std::strcmp(argv[i], "--files") == 0)
      files = std::atoi(value("--files").c_str());
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(value("--rounds").c_str());
    else if (std::strcmp(argv[i], "--dir") == 0)
      dir = value("--dir");
    else {
      std::fputs("usage: bench_WindowDetails [--files N] [--rounds R] [--dir FOLDER]\n", stderr);
      return 2;
    }
  }
  if (files < 1 || rounds < 1) Fail("--files and --rounds must be positive");
  const bool temporary = dir.empty();
  if (temporary) {
    char pattern[] = "/tmp/bench-window-details.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) Fail(std::string("mkdtemp: ") + std::strerror(errno));
    dir = made;
  }
  const std::string tree = dir + "/files-" + std::to_string(files);
  if (!std::filesystem::exists(tree + "/big/sub/one.txt")) MakeTree(tree, files);

  bench::TWindowProgram program(argv);

  std::vector<double> folder, group, top, folderCpu, groupCpu, folderClick, groupClick;
  {
    TMainForm form({tree + "/"});
    form.resize(1280, 800);
    form.show();
    Ref<IHierarchicalRoot> root;
    for (auto e = form.Roots()->GetEnumerator(); e && e->MoveNext();) root = e->GetCurrent();
    if (!root) Fail(tree + ": no scan started");
    while (bench::Busy(root)) Pump();
    Settle(1500);
    auto* list = form.findChild<TVirtualStringTreeEx*>("DetailsList");
    Ref<IHierarchicalElement> rootFolder = root->GetHierarchicalObject();
    Ref<IHierarchicalElement> big =
        rootFolder ? rootFolder->GetSubFolder("big", false, THierarchicalObjectType::htFolder) : nullptr;
    Ref<IHierarchicalElement> files_ = big ? FileGroupOf(big) : nullptr;
    if (!list || !rootFolder || !big) Fail("the scan lacks the folder big");
    if (!files_) Fail("the folder big has no file group");
    const auto count = static_cast<uint32_t>(files);
    int64_t largest = 0;
    for (int i = 0; i < files; ++i) largest = std::max<int64_t>(largest, static_cast<int64_t>(FileSize(i)));
    // Largest first by size (each file allocates one block), as users look for what takes the space.
    for (const char* command : {"ActionShowSize", "SortBySizeAction"})
      if (QAction* action = form.Action(command)) action->trigger();
    Settle(2000);
    std::printf("tree: %s (%d files in big)\n", tree.c_str(), files);
    for (int r = 0; r < rounds; ++r) {
      TTiming a = Show(form, *list, big, count + 1, largest);
      Settle(300);
      TTiming b = Show(form, *list, files_, count, largest);
      Settle(300);
      TTiming c = Show(form, *list, rootFolder, 2, -1);
      Settle(300);
      std::printf("round %d: folder %.3f s (%.3f s from the click, %u rows, main CPU %.3f s), file group %.3f s "
                  "(%.3f s from the click, %u rows, main CPU %.3f s), root %.3f s\n",
                  r + 1, a.Seconds, a.Click, a.Rows, a.Cpu, b.Seconds, b.Click, b.Rows, b.Cpu, c.Seconds);
      std::fflush(stdout);
      folder.push_back(a.Seconds);
      group.push_back(b.Seconds);
      top.push_back(c.Seconds);
      folderCpu.push_back(a.Cpu);
      folderClick.push_back(a.Click);
      groupClick.push_back(b.Click);
      groupCpu.push_back(b.Cpu);
    }
    form.close();
  }
  std::printf("median: folder %.3f s (%.3f s from the click, main CPU %.3f s), file group %.3f s (%.3f s from the "
              "click, main CPU %.3f s), root %.3f s\n",
              Median(folder), Median(folderClick), Median(folderCpu), Median(group), Median(groupClick), Median(groupCpu),
              Median(top));
  if (temporary) std::filesystem::remove_all(dir);
  return 0;
}
