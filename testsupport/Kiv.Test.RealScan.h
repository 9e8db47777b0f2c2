#pragma once
// A small folder tree on disk, scanned by the scan engine as the program scans it.

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::realscan {

// top/a.txt (100 bytes), top/docs/b.bin (5000), top/docs/deep/c.txt (3) and the empty top/empty:
// 5103 bytes in 3 files.
inline void MakeSmallTree(const std::string& pTop) {
  namespace fs = std::filesystem;
  fs::create_directories(pTop + "docs/deep");
  fs::create_directories(pTop + "empty");
  std::ofstream(pTop + "a.txt") << std::string(100, 'a');
  std::ofstream(pTop + "docs/b.bin") << std::string(5000, 'b');
  std::ofstream(pTop + "docs/deep/c.txt") << "ccc";
}

// pTop/d/d/…/d with pLevels folders below pTop and the 3-byte file "leaf" in the last; made
// through openat, since the paths outgrow PATH_MAX. The last folder's path.
inline std::string MakeDeepChain(const std::string& pTop, int pLevels) {
  std::filesystem::create_directories(pTop);
  int folder = ::open(pTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = pTop;
  if (!path.ends_with('/')) path += '/';
  for (int i = 0; i < pLevels && folder >= 0; ++i) {
    ::mkdirat(folder, "d", 0755);
    int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = next;
    path += "d/";
  }
  EXPECT_GE(folder, 0) << "the chain could not be made";
  if (folder < 0) return path;
  int file = ::openat(folder, "leaf", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_EQ(::write(file, "abc", 3), 3);
  ::close(file);
  ::close(folder);
  return path;
}

// Removes what MakeDeepChain made, from the bottom up.
inline void RemoveDeepChain(const std::string& pTop, int pLevels) {
  std::vector<int> folders{::open(pTop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  while (folders.back() >= 0 && static_cast<int>(folders.size()) <= pLevels)
    folders.push_back(::openat(folders.back(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folders.back() < 0) folders.pop_back();
  if (!folders.empty()) ::unlinkat(folders.back(), "leaf", 0);
  while (!folders.empty()) {
    ::close(folders.back());
    folders.pop_back();
    if (!folders.empty()) ::unlinkat(folders.back(), "d", AT_REMOVEDIR);
  }
}

// "size path" of every file below pTop, sorted: what `find pTop -type f -printf '%s %p\n'` lists.
inline std::vector<std::string> FilesOnDisk(const std::string& pTop) {
  namespace fs = std::filesystem;
  std::vector<std::string> result;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pTop))
    if (entry.is_regular_file()) result.push_back(std::to_string(entry.file_size()) + " " + entry.path().string());
  std::sort(result.begin(), result.end());
  return result;
}

// Starts the root's scan and returns once the post-scan steps ran (those registered by the
// caller included).
inline void ScanRootAndWait(const Ref<TCustomRoot>& pRoot, std::chrono::seconds pTimeout) {
  // The steps run for every root: only this one's end counts (it is held, so no other root can
  // take its address).
  const Ref<IHierarchicalRoot> held = Query<IHierarchicalRoot>(pRoot);
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  int32_t waiting = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>& pFinished) {
    if (pFinished.Get() != held.Get()) return;
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  pRoot->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, pTimeout, [&] { return finished; }));
  }
  TPostScanActions::Unregister(waiting);
}

// Scans pTop on two threads and returns once the post-scan steps ran (those registered by the
// caller included); the root is a TRoot (a source's own root class).
template <class TRoot = TCustomRoot>
Ref<TRoot> ScanAndWait(const std::string& pTop, std::chrono::seconds pTimeout, TScanSettings settings) {
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  std::string path = pTop;
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      path, THierarchicalEnumeratorOptions::Create(settings.EnumeratorFlags, nullptr), true);
  auto root = Make<TRoot>(nullptr, enumerator, pTop);
  ScanRootAndWait(Ref<TCustomRoot>(root.Get()), pTimeout);
  TCustomRoot::SetSettingsProvider(nullptr);
  return root;
}

inline Ref<TCustomRoot> ScanAndWait(const std::string& pTop, std::chrono::seconds pTimeout = std::chrono::minutes(1)) {
  TScanSettings settings;
  settings.MaximumThreads = 2;
  return ScanAndWait(pTop, pTimeout, settings);
}

} // namespace kiv::realscan
