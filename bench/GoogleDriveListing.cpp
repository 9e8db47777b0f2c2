// Reads Drive listing pages (JSON files as the files.list call answers them) the way the Google
// Drive source reads its answers, builds the listing and enumerates every folder through the
// source's enumerators; prints the items, the folders, the bytes the listing holds per item
// besides the names, and the seconds. Usage: bench_GoogleDriveListing <folder of page files>
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDriveService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <sstream>

using namespace kiv;

namespace {

// The heap in use, including the blocks large enough to be mapped on their own.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

size_t HeapBytes(const std::string& pText) { return pText.capacity() > 15 ? pText.capacity() + 1 : 0; }

void Walk(const Ref<IHierarchicalEnumerator>& pEnumerator, uint64_t& pEntries, uint64_t& pFolders, int64_t& pBytes) {
  while (pEnumerator->Next()) {
    ++pEntries;
    pBytes += pEnumerator->GetSize();
    (void)pEnumerator->GetObjectName();
    if (Ref<IHierarchicalEnumerator> child = pEnumerator->GetChildHierarchicalEnumerator()) {
      ++pFolders;
      Walk(child, pEntries, pFolders, pBytes);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder of page files>\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  const size_t heapBefore = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  std::vector<TGoogleDriveItem> items;
  std::vector<std::string> parents;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json page = nlohmann::json::parse(text.str());
    for (const nlohmann::json& entry : page["files"]) {
      std::string parent;
      TGoogleDriveItem item = TGoogleDriveService::ParseItem(entry, &parent);
      if (item.Name.empty()) continue;
      items.push_back(std::move(item));
      parents.push_back(std::move(parent));
    }
  }
  TGoogleDriveListingRef listing = TGoogleDriveService::BuildListing(std::move(items), std::move(parents));
  const auto built = std::chrono::steady_clock::now();
  uint64_t entries = 0, folders = 0;
  int64_t bytes = 0;
  Walk(Make<TGoogleDriveEnumerator>(nullptr, std::string(), THierarchicalEnumeratorOptions{}, listing), entries,
       folders, bytes);
  const auto end = std::chrono::steady_clock::now();

  malloc_trim(0);
  const size_t held = HeapInUse() - heapBefore;
  size_t names = 0;
  for (const TGoogleDriveItem& item : listing->Items) names += HeapBytes(item.Name) + HeapBytes(item.FullFileName);
  const double n = static_cast<double>(listing->Items.size());
  std::printf("items %zu entries %llu folders %llu bytes %lld\n", listing->Items.size(),
              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(folders),
              static_cast<long long>(bytes));
  std::printf("listing %.1f bytes per item, %.1f besides the names\n", held / n, (held - names) / n);
  std::printf("index %.3f s, enumerate %.3f s, total %.3f s\n", std::chrono::duration<double>(built - start).count(),
              std::chrono::duration<double>(end - built).count(), std::chrono::duration<double>(end - start).count());
  return entries == listing->Items.size() ? 0 : 1;
}
