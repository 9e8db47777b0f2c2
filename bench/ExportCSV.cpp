// Scans one path as the program does, then exports every folder and file of the scanned tree to
// CSV (size and full path, as `find PATH -printf '%s,%p\n'` writes them) and prints the rows, the
// bytes, the time and the throughput of the export alone.
//
// Usage: bench_ExportCSV PATH OUT.csv [--repeat N]
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

using namespace kiv;

namespace {

// Scans once, then exports the same tree repeatedly, so the fastest round is not blurred by the
// scan. Scan blocks until the post-scan callback reports the end, and main then sets up the two
// columns and the CSV settings before the first export. The row and byte counts are read back from
// the finished file after the timing, so they describe the last round. The root is disposed at the
// very end because the totals are still read from its folder.
TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Hands out the columns that main puts into Columns. The field must be assigned before an export
// asks for them, since GetColumns returns it as it is.
class TBenchOptions : public TKIVVedoZaredGlobalOptions {
public:
  Ref<IViewTypeColumns> Columns;
  Ref<IViewTypeColumns> GetColumns() override { return Columns; }
};

Ref<TCustomRoot> Scan(const std::string& pPath) {
  TScanSettings settings;
  // The settings are captured by value, so the provider stays usable after this function and its
  // local copy are gone.
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  // Registered before the scan starts, so even a very quick end is noticed. The callback refers to
  // locals of this function and must be unregistered before they go out of scope.
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  std::string target = pPath;
  auto enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      target, THierarchicalEnumeratorOptions::Create(settings.EnumeratorFlags, nullptr), true);
  auto root = Make<TCustomRoot>(nullptr, enumerator, pPath);
  root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    // The flag is tested under the lock, so a scan that ended before this wait returns at once and
    // a spurious wake-up keeps waiting.
    changed.wait(guard, [&] { return finished; });
  }
  TPostScanActions::Unregister(action);
  return root;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: bench_ExportCSV PATH OUT.csv [--repeat N]\n", argc < 3 ? stderr : stdout);
    return argc < 3 ? 2 : 0;
  }
  std::string path = argv[1];
  if (path.back() != '/') path += '/';
  const std::string out = argv[2];
  int repeat = 3;
  // Text that is not a number gives 0 from atoi and is raised to one run, so best always receives
  // a measured time.
  if (argc >= 5 && std::strcmp(argv[3], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[4]));

  auto scanStart = std::chrono::steady_clock::now();
  Ref<TCustomRoot> root = Scan(path);
  const double scanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scanStart).count();
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();

  auto options = Make<TBenchOptions>();
  Ref<TViewTypeColumns> columns = TViewTypeColumns::Create<TViewTypeColumns>();
  for (TViewType v : {TViewType::vt_Size, TViewType::vt_FullPath}) columns->AddColumn(VT(v), {});
  int32_t order = 0;
  for (TViewType v : {TViewType::vt_Size, TViewType::vt_FullPath}) {
    Ref<IColumnSettings> s;
    // With CSV settings present for both, the size gets order 0 and the full path order 1. A
    // column without them uses up no number.
    if (columns->GetColumn(VT(v))->GetMedia()->TryGetValue(TMediaType::cmCSV, s)) {
      s->SetVisible(true);
      s->SetOrder(order++);
    }
  }
  columns->ResetVisibleOrder();
  options->Columns = Ref<IViewTypeColumns>(columns.Get());
  options->SetPrefetchFiles(false);
  auto csv = options->GetMedia()->GetItem(TMediaType::cmCSV);
  csv->SetHeaderSettings({});
  // Every round writes to the same path. Appending would make the counts below cover all the
  // rounds together.
  csv->SetAppendtoFiles(false);
  csv->SetSizeUnit(TSizeUnit::suByte);
  csv->SetIncludeUnits(false);
  csv->SetListSeparatorEnum(TListSeparatorType::lsComma);

  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>(folder.Get()), TRecursionLevel::Unrestricted());
    settings.Options = Ref<TKIVVedoZaredGlobalOptions>(options.Get());
    // Making the exporter and disposing of it both count, so work left until Dispose is not
    // missed. Building the settings does not count.
    auto start = std::chrono::steady_clock::now();
    auto exporter = Make<TCSVExport>(out);
    exporter->PerformExport(settings);
    exporter->Dispose();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const auto bytes = std::filesystem::file_size(out);
  int64_t rows = 0;
  // Rows are counted as line feeds, so a file name containing one adds an extra row.
  if (FILE* f = std::fopen(out.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) rows += c == '\n';
    std::fclose(f);
  }
  std::printf("scan %.3f s; files %lld, folders %lld\n", scanSeconds,
              static_cast<long long>(folder->GetPlainValue(VT(TViewType::vt_Files))),
              static_cast<long long>(folder->GetPlainValue(VT(TViewType::vt_Folders))));
  std::printf("csv export (best of %d): %.3f s, %lld rows, %llu bytes, %.0f rows/s, %.1f MB/s\n", repeat, best,
              static_cast<long long>(rows), static_cast<unsigned long long>(bytes), rows / best, bytes / best / 1e6);
  root->Dispose();
  return 0;
}
