// Runs one duplicate search from the command line, as the search window starts it (files, content
// criterion, hard links counted once), over the folder, and prints every group as the sorted
// "device:inode" of its members, one group a line, groups of a single inode left out; the number
// of groups, of files in them, scan errors, threads and the wall time go to the error stream.
// bench/dupes-vs-peers runs it beside jdupes, rmlint and fclones on the same tree. With
// --deduplicate every group is then replaced by hard links to one of its files (per drive, as the
// search window's Deduplicate does), and the numbers and time of that go to the error stream too;
// bench/dedup-vs-peers runs it beside jdupes -L.
//
// Usage: bench_DupesVsPeers DIR [--threads N] [--deduplicate]
#include "bench/SearchBench.h"

#include "search/engine/Search.Deduplication.h"

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace kiv;

namespace {

int Usage(const char* pMessage) {
  if (pMessage) std::fprintf(stderr, "bench_DupesVsPeers: %s\n", pMessage);
  std::fputs("usage: bench_DupesVsPeers DIR [--threads N] [--deduplicate]\n"
             "Finds the files of equal content below DIR as the duplicate search does and prints each group as\n"
             "its members' device:inode, sorted, one group a line; counts and the wall time on the error stream.\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  bench::TSearchArguments args;
  if (std::optional<int> code = bench::ParseSearchArguments(argc, argv, {{"--deduplicate", nullptr}}, args, Usage)) return *code;
  const std::string path = args.Path;
  const int threads = args.Threads;
  const bool deduplicate = args.Values.contains("--deduplicate");
  if (!bench::IsFolder("bench_DupesVsPeers", path)) return 1;

  Ref<TGlobalSearchOptions> windowOptions = bench::PrepareSearchProcess(threads);

  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->DisableAllSearchTypes();
  options->SetActiveSearchIDs({TSearchIDs::DuplicatesSearch()});
  options->SetUseExcludeFilterIDs({});
  options->GetDuplicateSearchOptions()->SetExpressionTree(nullptr);
  options->SetDuplicateSearchFilesAndFolders(TFilesFolders::ffFilesOnly);
  options->SetDuplicatesSearchMode(TDuplicatesSearchMode::DuplicateFiles);
  options->SetDuplicatesIgnoreHardLinks(true);
  options->ScanPaths() = {path};

  Ref<TSearch> search(Make<TSearch>());
  const double seconds = bench::RunSearch(search, {TSearchIDs::DuplicatesSearch()});

  Ref<THierarchicalObjectList> groups = TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::DuplicatesSearch());
  if (deduplicate) {
    std::vector<TDeduplicationGroup> work;
    for (const Ref<IHierarchicalObject>& group : groups->ToArray())
      if (auto parent = Query<IHierarchicalParent>(group)) work.push_back({group, parent->GetChildren()});
    const auto start = std::chrono::steady_clock::now();
    TDeduplicationResult result = Make<TDeduplication>(std::move(work), TDeduplicationSettings{}, nullptr, std::string())->Run();
    const double linking = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "replaced: %zu\nfailed: %zu\nskipped: %zu\ndeduplication wall: %.3f s\n", result.Processed.size(),
                 result.Failed.size(), result.Skipped.size(), linking);
  }
  std::vector<std::string> lines;
  size_t files = 0;
  for (const Ref<IHierarchicalObject>& group : groups->ToArray()) {
    std::set<std::string> inodes;
    if (auto parent = Query<IHierarchicalParent>(group))
      for (const Ref<IHierarchicalObject>& member : parent->GetChildren()) {
        struct stat info {};
        if (stat(member->GetFullPath().c_str(), &info) == 0)
          inodes.insert(std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
      }
    if (inodes.size() < 2) continue;
    std::string line;
    for (const std::string& inode : inodes) line += (line.empty() ? "" : " ") + inode;
    lines.push_back(line);
    files += inodes.size();
  }
  std::sort(lines.begin(), lines.end());
  for (const Ref<IHierarchicalObject>& error : search->GetScanErrors()->ToArray())
    std::fprintf(stderr, "scan error: %s: %s\n", error->GetFullPath().c_str(),
                 error->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error)).c_str());
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fprintf(stderr, "groups: %zu\nfiles in groups: %zu\nscan errors: %d\nthreads: %d\nwall: %.3f s\n", lines.size(), files,
               search->GetScanErrors()->GetCount(), windowOptions->GetMaximumThreads(), seconds);
  TSearchContainer::DisposeInstance();
  return 0;
}
