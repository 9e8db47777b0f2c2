// The statistics of a scan saved as SQLite, read as the reader gives them to the tree: its top
// folder's sizes by file type and by owner, by age of the last change (the default intervals) and
// its 100 largest files, each run on a newly opened file. Prints the median of the runs in
// seconds; bench/sqlite-statistics-vs-sqlite3 runs it beside the sqlite3 tool.
// Usage: bench_SQLiteStatistics <export.sqlite> [runs]
#include "model/Kiv.FileAge.h"
#include "sources/sqlite/Kiv.Enumerators.SQLite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace kiv;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <export.sqlite> [runs]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> seconds;
  int64_t files = 0, types = 0, owners = 0, aged = 0;
  try {
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      TSQLiteExportDatabasePtr database = TSQLiteExportDatabase::Open(file);
      auto top = Make<TSQLiteEnumerator>(database, THierarchicalEnumeratorOptions::Create({}, nullptr));
      Ref<ICustomAssocSizeArray> byType = top->GetExtensionSizeArray();
      Ref<ICustomAssocSizeArray> byOwner = top->GetUserSizeArray();
      Ref<IFileAgeDistribution> ages =
          top->GetFileAgeDistribution(Ref<IFileAges>(TFileAges::ConstructDefault()), TDateType::dtLastChange);
      Ref<ITopSizeList> largest = top->CreateTopSizeList(nullptr, 100, false);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      types = byType ? byType->GetCount(true) : 0;
      owners = byOwner ? byOwner->GetCount(true) : 0;
      aged = 0;
      if (ages)
        for (const Ref<IBasicSizeData>& bucket : ages->ToArray()) aged += bucket->GetFiles();
      files = top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds.size() % 2 ? seconds[seconds.size() / 2]
                                           : (seconds[seconds.size() / 2 - 1] + seconds[seconds.size() / 2]) / 2;
  std::printf("%.3f\n", median);
  std::fprintf(stderr, "files %lld, %lld file types, %lld owners, %lld files by age\n", static_cast<long long>(files),
               static_cast<long long>(types), static_cast<long long>(owners), static_cast<long long>(aged));
  return 0;
}
