// What the files of one big folder cost when a view asks for them: a folder of N files (200,000)
// beside a sibling folder that nobody opens is scanned, then the big folder's files are made as
// file nodes on demand. Prints the time the asking thread waits for the future (it must not wait
// for the fill), the time until the fill is done, the heap bytes per file node, the heap the
// untouched sibling holds, and the heap given back when the root goes.
//
// Usage: bench_FillFiles [--files N] [--dir FOLDER]
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace kiv;

namespace {

using TClock = std::chrono::steady_clock;

// Builds a throwaway tree with a big and a small folder, scans it and fills only the big one. One
// start time serves both the caller's wait and the full fill, while heap readings before the fill,
// after it and after the root's disposal give the memory figures. The order matters: each reading
// comes after the references that would distort it are dropped. The files are deleted once all
// measuring is over.
double SecondsSince(TClock::time_point pStart) { return std::chrono::duration<double>(TClock::now() - pStart).count(); }

// The reason printed comes from errno, so a failed system call must be followed by this before
// another call overwrites it.
[[noreturn]] void Fail(const std::string& pWhat) {
  std::fprintf(stderr, "bench_FillFiles: %s: %s\n", pWhat.c_str(), std::strerror(errno));
  std::exit(1);
}

// Sums the blocks in use over all arenas, so allocations by worker threads count too. Blocks
// mapped on their own are not in this figure.
size_t HeapInUse() { return mallinfo2().uordblks; }

void MakeFiles(const std::string& pFolder, int pCount) {
  if (::mkdir(pFolder.c_str(), 0755) != 0) Fail(pFolder);
  int fd = ::open(pFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < pCount; ++i) {
    std::string name = "file-" + std::to_string(i) + ".dat";
    // Opening relative to the folder's descriptor spares the kernel from resolving the whole path
    // again for each file.
    int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "data", 4) != 4) Fail(name);
    ::close(file);
  }
  ::close(fd);
}

// Rebuilds the names from the count instead of listing the folder, so pCount must equal the one
// given to MakeFiles. Otherwise files remain and rmdir cannot remove the folder.
void RemoveFiles(const std::string& pFolder, int pCount) {
  int fd = ::open(pFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < pCount && fd >= 0; ++i) ::unlinkat(fd, ("file-" + std::to_string(i) + ".dat").c_str(), 0);
  if (fd >= 0) ::close(fd);
  ::rmdir(pFolder.c_str());
}

Ref<TCustomRoot> Scan(const std::string& pPath) {
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  std::string path = pPath + "/";
  Ref<IHierarchicalEnumerator> enumerator =
      THierarchicalEnumeratorFactory::CreateForPath(path, THierarchicalEnumeratorOptions::Create({}, nullptr), true);
  Ref<TCustomRoot> root = Make<TCustomRoot>(nullptr, enumerator, path);
  root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return finished; });
  }
  // The callback holds references to the lock, the condition and the flag on this stack, so it
  // must go before the function returns.
  TPostScanActions::Unregister(action);
  return root;
}

// Gives null if the child found is not a TCustomFolderData. The temporary from GetSubFolder lives
// until the new reference has taken hold of the object.
Ref<TCustomFolderData> ChildNamed(const Ref<IHierarchicalElement>& pParent, const std::string& pName) {
  return Ref<TCustomFolderData>(
      dynamic_cast<TCustomFolderData*>(pParent->GetSubFolder(pName, false, THierarchicalObjectType::htFolder).Get()));
}

} // namespace

int main(int argc, char** argv) {
  int files = 200000;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // Options are read in pairs of name and value, hence the step of two.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--files") files = std::atoi(argv[i + 1]);
    else if (option == "--dir") base = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: bench_FillFiles [--files N] [--dir FOLDER]\n");
      return 2;
    }
  }
  // The process id keeps runs at the same time in separate folders.
  std::string work = base + "/bench-fill-" + std::to_string(::getpid());
  if (::mkdir(work.c_str(), 0755) != 0) Fail(work);
  MakeFiles(work + "/big", files);
  MakeFiles(work + "/untouched", files / 10);
  TScanSettings settings;
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();

  auto start = TClock::now();
  Ref<TCustomRoot> root = Scan(work);
  std::printf("scan of %d + %d files: %.3f s\n", files, files / 10, SecondsSince(start));
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Ref<TCustomFolderData> big = ChildNamed(top, "big"), untouched = ChildNamed(top, "untouched");
  if (!big || !untouched) Fail("the scanned tree lacks its folders");

  // Taken after the scan, so the scanned tree itself is not charged to the file nodes.
  const size_t heapBefore = HeapInUse();
  start = TClock::now();
  auto future = big->GetEnumeratorFiltered(TRecursionLevel::AllFiles());
  const double asked = SecondsSince(start);
  // GetValue waits for the fill. Its time includes the asking, and the counting loop below stays
  // outside it.
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = future->GetValue();
  const double filled = SecondsSince(start);
  int64_t listed = 0;
  while (children->MoveNext()) ++listed;
  // Released before the next reading, so that memory held only by the enumerator or the future is
  // not counted as file nodes.
  children = nullptr;
  future = nullptr;
  const size_t heapFilled = HeapInUse();
  std::printf("asking for the files: %.6f s (the caller's wait)\n", asked);
  // For example, 200,000 files in 0.1 s print as 0.50 us per file. An empty folder divides by 1
  // instead of 0.
  std::printf("fill of %lld file nodes: %.3f s (%.2f us per file)\n", static_cast<long long>(listed), filled,
              filled * 1e6 / static_cast<double>(listed ? listed : 1));
  std::printf("heap per file node: %.0f bytes\n",
              static_cast<double>(heapFilled - heapBefore) / static_cast<double>(listed ? listed : 1));
  std::printf("file nodes of the folder nobody opened: %d\n",
              untouched->GetSubItems() ? untouched->GetSubItems()->GetCount() : 0);

  // A reference still held here could keep nodes alive past the disposal and lower the share given
  // back.
  big = nullptr;
  untouched = nullptr;
  top = nullptr;
  root->Dispose();
  root = nullptr;
  // The minimum keeps the unsigned subtraction from wrapping if the heap grew. The share can pass
  // 100% because the scanned tree goes too: 100 MB before, 140 filled and 90 at the end give 125%.
  std::printf("heap given back when the root goes: %.0f%% of the fill's\n",
              100.0 * static_cast<double>(heapFilled - std::min(heapFilled, HeapInUse())) /
                  static_cast<double>(heapFilled > heapBefore ? heapFilled - heapBefore : 1));
  RemoveFiles(work + "/big", files);
  RemoveFiles(work + "/untouched", files / 10);
  ::rmdir(work.c_str());
  return 0;
}
