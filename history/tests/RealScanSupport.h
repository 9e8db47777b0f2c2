#pragma once
// A small folder tree on disk, scanned by the scan engine as the program scans it.

#include "Kiv.Enumerators.Factory.h"
#include "Kiv.Enumerators.FileSystem.h"
#include "Vastmere.Custom.Root.h"

#include <gtest/gtest.h>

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

// "size path" of every file below pTop, sorted: what `find pTop -type f -printf '%s %p\n'` lists.
inline std::vector<std::string> FilesOnDisk(const std::string& pTop) {
  namespace fs = std::filesystem;
  std::vector<std::string> result;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pTop))
    if (entry.is_regular_file()) result.push_back(std::to_string(entry.file_size()) + " " + entry.path().string());
  std::sort(result.begin(), result.end());
  return result;
}

// Scans pTop on two threads and returns once the post-scan steps ran (those registered by the
// caller included).
inline Ref<TCustomRoot> ScanAndWait(const std::string& pTop) {
  TScanSettings settings;
  settings.MaximumThreads = 2;
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  int32_t waiting = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  std::string path = pTop;
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      path, THierarchicalEnumeratorOptions::Create(settings.EnumeratorFlags, nullptr), true);
  auto root = Make<TCustomRoot>(nullptr, enumerator, pTop);
  root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return finished; }));
  }
  TPostScanActions::Unregister(waiting);
  TCustomRoot::SetSettingsProvider(nullptr);
  return root;
}

} // namespace kiv::realscan
