// Scans one path through the scan root and its engine, as the program does with its default
// options, and prints the totals, the ten largest files, the wall time and the peak memory.
//
// The finished scan is recorded in the scan history like any other, and may be saved as an XML
// scan file or an SQLite export.
//
// Usage: bench_scan PATH [--threads N] [--no-stats] [--each-name] [--no-history] [--xml FILE] [--sqlite FILE] [--digest FILE]
#include "lib/core/Kiv.DateUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "history/Kiv.Hierarchical.Exporting.SQLite.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/core/Kiv.Progress.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "history/Vastmere.History.Document.h"
#include "history/Vastmere.History.Options.h"
#include "options/Vastmere.Options.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace kiv;

namespace {

// Main turns the arguments into one settings object and hands it to the engine through a provider
// before the scan root is built. The end of the scan comes back as a post-scan action, which sets
// a flag under a mutex and wakes main; the history document listens through the same kind of
// action. The printed totals, the digest and the exports are then read from the finished tree, so
// the root must stay undisposed until the last of them is done. Exit code 2 means bad arguments; 1
// means that the scan or one of its outputs failed.
constexpr const char* UsageText =
    "usage: bench_scan PATH [--threads N] [--no-stats] [--each-name] [--no-history] [--xml FILE] [--sqlite FILE] [--digest FILE]\n"
    "Scans the folder PATH as the program does and prints its totals, errors, largest files, wall time\n"
    "and peak memory; records the scan in the history unless --no-history, and saves it as an XML scan\n"
    "file or an SQLite export when asked. --digest writes every node's totals and statistics, one line\n"
    "each, sorted by path: two scans of one tree give the same file. --each-name counts every name of\n"
    "a file with several hard links in full (the program counts such a file once).\n";

// Returns the exit code so that callers can write return Usage(...). A null message prints the
// usage text alone, as when no path was given.
int Usage(const char* pMessage) {
  if (pMessage) std::fprintf(stderr, "bench_scan: %s\n", pMessage);
  std::fputs(UsageText, stderr);
  return 2;
}

// Accepts a whole decimal number from 1 to 1024 and leaves pValue alone on failure. The end
// pointer must have moved and must stand on the terminator: "8" passes, while "8x" stops at the x
// and is refused. A number too large for long comes back from strtol as its limit, so the range
// check refuses it too.
bool ParseCount(const char* pText, int32_t& pValue) {
  char* end = nullptr;
  long value = std::strtol(pText, &end, 10);
  if (!end || *end || end == pText || value < 1 || value > 1024) return false;
  pValue = static_cast<int32_t>(value);
  return true;
}

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// One entry per key as key=size/allocated/files, so a key "log" with 300 bytes, 4096 allocated and
// 2 files gives "log=300/4096/2,". A missing array gives "-", which keeps it apart from an empty
// one, whose text is empty.
std::string ArrayText(const Ref<ICustomAssocSizeArray>& pArray) {
  if (!pArray) return "-";
  std::vector<std::string> keys = pArray->GetKeys(false);
  // Sorting makes the text independent of the order in which the array hands out its keys; without
  // it two scans of one tree could differ.
  std::sort(keys.begin(), keys.end());
  std::string text;
  for (const std::string& key : keys)
    text += key + "=" + std::to_string(pArray->GetValue(key, VT(TViewType::vt_Size))) + "/" +
            std::to_string(pArray->GetValue(key, VT(TViewType::vt_Allocated))) + "/" +
            std::to_string(pArray->GetValue(key, VT(TViewType::vt_Files))) + ",";
  return text;
}

// The buckets carry no label and stay in the order of the array, so the position of an entry tells
// which age group it belongs to.
std::string AgesText(const Ref<IFileAgeDistribution>& pAges) {
  if (!pAges) return "-";
  std::string text;
  for (const Ref<IBasicSizeData>& bucket : pAges->ToArray())
    text += std::to_string(bucket->GetSize()) + "/" + std::to_string(bucket->GetAllocated()) + "/" +
            std::to_string(bucket->GetFiles()) + ",";
  return text;
}

// Every node below pFolder (the "[Files]" nodes too), with its totals and statistics.
bool WriteDigest(const Ref<IFolderData>& pFolder, const std::string& pFile) {
  std::vector<std::string> lines;
  // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. The start
  // folder has the empty path, and its children become "/name".
  std::vector<std::pair<Ref<IFolderData>, std::string>> pending{{pFolder, std::string()}};
  while (!pending.empty()) {
    // The entry is moved out before pop_back destroys it. The pushes further down may also
    // reallocate the vector, so a reference into it would not last.
    auto [folder, path] = std::move(pending.back());
    pending.pop_back();
    auto plain = [&](TViewType pType) { return std::to_string(folder->GetPlainValue(VT(pType))); };
    lines.push_back(path + "\t" + plain(TViewType::vt_Size) + " " + plain(TViewType::vt_Allocated) + " " +
                    plain(TViewType::vt_Files) + " " + plain(TViewType::vt_Folders) + "\t" +
                    ArrayText(folder->GetExtensionSizeArray()) + "\t" + ArrayText(folder->GetUserSizeArray()) + "\t" +
                    AgesText(folder->GetFileAgeDistribution()));
    for (const Ref<IFolderData>& child : folder->SubItemsSnapshot())
      if (child) pending.emplace_back(child, path + "/" + child->GetObjectName());
  }
  // Each line begins with its path, so sorting whole lines orders them by path and removes the
  // order of the walk. A tab sorts before a slash, so a folder comes before everything below it.
  std::sort(lines.begin(), lines.end());
  std::FILE* out = std::fopen(pFile.c_str(), "w");
  if (!out) return false;
  for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
  // The last buffered lines reach the file only in fclose, so its failure counts as a failed
  // digest.
  return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv) {
  std::string path;
  int32_t threads = 0;
  bool statistics = true;
  bool eachName = false;
  bool history = true;
  std::string xmlFile, sqliteFile, digestFile;
  // Arguments are read from left to right and the first bad one ends the run, so --help answers
  // only if nothing before it was refused.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(UsageText, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--no-history") == 0) {
      history = false;
    } else if (std::strcmp(argv[i], "--digest") == 0) {
      if (i + 1 >= argc) return Usage("--digest needs a file name");
      digestFile = argv[++i];
    } else if (std::strcmp(argv[i], "--xml") == 0 || std::strcmp(argv[i], "--sqlite") == 0) {
      // Both options share this branch; the third character, x or s, then picks the variable that
      // takes the file name.
      if (i + 1 >= argc) return Usage((std::string(argv[i]) + " needs a file name").c_str());
      (argv[i][2] == 'x' ? xmlFile : sqliteFile) = argv[i + 1];
      ++i;
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      // The index moves on only after the check that another argument exists, because the right
      // side of the || runs only then.
      if (i + 1 >= argc || !ParseCount(argv[++i], threads)) return Usage("--threads needs a number from 1 to 1024");
    } else if (std::strcmp(argv[i], "--each-name") == 0) {
      eachName = true;
    } else if (std::strcmp(argv[i], "--no-stats") == 0) {
      statistics = false;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage((std::string("unknown option ") + argv[i]).c_str());
    } else if (path.empty()) {
      path = argv[i];
    } else {
      return Usage("only one path");
    }
  }
  if (path.empty()) return Usage(nullptr);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "bench_scan: %s: %s\n", path.c_str(), stat(path.c_str(), &status) != 0 ? std::strerror(errno) : "not a folder");
    return 1;
  }
  // The path is given to the scan with a closing slash: "/srv" becomes "/srv/", while "/" stays as
  // it is.
  if (path.back() != '/') path += '/';

  TScanSettings settings;
  // As the program's options start: hard links are not shared among their names.
  settings.EnumeratorFlags = {};
  settings.CountHardLinksOnce = !eachName;
  // Zero means that --threads was not given, and the default of the settings stands.
  if (threads > 0) settings.MaximumThreads = threads;
  if (!statistics) {
    settings.GroupUsers = false;
    settings.GroupExtensions = false;
    settings.FileAgeStatistics = false;
  }
  // The list at the end prints up to ten files, so the scan must keep at least that many; a larger
  // default is left alone.
  settings.NumberOfTopFiles = std::max(settings.NumberOfTopFiles, 10);
  // The lambda holds its own copy of the settings, so a change made to the local object after this
  // line would not reach the engine.
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  // The program's probe order: the native lister first, the file system last.
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();

  // As in the program, the finished scan reaches the history as a root notification and is
  // written by a work item on the global pool, where the options say.
  Ref<TGlobalOptions> options;
  Ref<THistoryDocument> document;
  int32_t historyAction = 0;
  if (history) {
    options = Make<TGlobalOptions>();
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever); // this run never writes them back
    SetScanHistoryOptions(Make<TGlobalScanHistoryOptions>());
    document = Make<THistoryDocument>();
    // The lambda holds a reference to the document for as long as the action stays registered. The
    // returned number is kept for unregistering; zero stands for no registration.
    historyAction = TPostScanActions::Register([document](const Ref<IHierarchicalRoot>& pRoot) {
      document->ReceiveNotification(pRoot, TElementOperation::tvoFinished);
    });
  }

  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  // Registered before the scan starts, so that its end cannot be missed. The lambda refers to the
  // lock, the condition and the flag on this stack frame, so they must outlive the registration.
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });

  // The measured time covers choosing the enumerator, building the root and scanning. It is taken
  // before the wait for the history and before the digest and the exports.
  auto start = std::chrono::steady_clock::now();
  Ref<IHierarchicalEnumerator> enumerator;
  try {
    std::string target = path;
    enumerator = THierarchicalEnumeratorFactory::CreateForPath(
        target, THierarchicalEnumeratorOptions::Create(settings.EnumeratorFlags, nullptr), true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_scan: %s: %s\n", path.c_str(), e.what());
    return 1;
  }
  Ref<TCustomRoot> root = Make<TCustomRoot>(nullptr, enumerator, path);
  root->Scan();
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  // A missing folder gets an error text of its own, so once the error check further down has
  // passed, folder is not null.
  std::string error = folder ? folder->GetFormattedString(VT(TViewType::vt_Error)) : std::string("no root folder");
  if (error.empty()) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers a scan that ended before this point: the flag is then already set and
    // the wait returns at once. It also absorbs spurious wakeups.
    changed.wait(guard, [&] { return finished; });
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  TPostScanActions::Unregister(action);
  if (historyAction) TPostScanActions::Unregister(historyAction);
  if (!error.empty()) {
    std::fprintf(stderr, "bench_scan: %s: %s\n", path.c_str(), error.c_str());
    root->Dispose();
    return 1;
  }

  std::printf("path: %s\n", path.c_str());
  std::printf("files: %lld\nfolders: %lld\nsize: %lld\nallocated: %lld\n",
              static_cast<long long>(folder->GetPlainValue(VT(TViewType::vt_Files))),
              static_cast<long long>(folder->GetPlainValue(VT(TViewType::vt_Folders))),
              static_cast<long long>(folder->GetPlainValue(VT(TViewType::vt_Size))),
              static_cast<long long>(folder->GetPlainValue(VT(TViewType::vt_Allocated))));
  std::vector<Ref<IHierarchicalObject>> errors = root->ErrorObjects();
  std::printf("errors: %zu\n", errors.size());
  for (const Ref<IHierarchicalObject>& entry : errors) {
    std::string where = entry->GetFormattedString(VT(TViewType::vt_FullPath));
    // An entry without a full path is named by its object name instead.
    if (where.empty()) where = entry->GetObjectName();
    std::string text = entry->GetFormattedString(VT(TViewType::vt_Error));
    // Most error texts name the path already.
    if (text.find(where) == std::string::npos) text = where + ": " + text;
    std::printf("  %s\n", text.c_str());
  }

  // From here on a failure is reported and remembered in rc, but the remaining outputs are still
  // produced.
  int rc = 0;
  if (document) {
    try {
      // The history is written on a pool thread, so the count is read only after the pending
      // writes are through.
      document->WaitForPendingWrites();
      std::string database = document->GetSQLiteHistoryDatabase();
      std::printf("history: %s (%d scans of this path)\n", database.c_str(),
                  document->GetHistoryCount(Ref<IHierarchicalRoot>(root)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_scan: history: %s\n", e.what());
      rc = 1;
    }
    document->Dispose();
  }
  if (!digestFile.empty()) {
    if (WriteDigest(Query<IFolderData>(folder), digestFile)) {
      std::printf("digest: %s\n", digestFile.c_str());
    } else {
      std::fprintf(stderr, "bench_scan: %s: %s\n", digestFile.c_str(), std::strerror(errno));
      rc = 1;
    }
  }
  auto columns = TColumns::Create();
  if (!xmlFile.empty()) {
    try {
      TXMLExportOptions exportOptions;
      Ref<IEnumerator<Ref<IColumn>>> visible = columns->GetVisibleEnumerator(TMediaType::cmXML)->GetEnumerator();
      // Takes over the columns that are visible for XML, in the order in which the enumerator
      // gives them.
      while (visible && visible->MoveNext())
        if (Ref<IColumn> column = visible->GetCurrent()) exportOptions.Columns.push_back(column->GetMetaData());
      exportOptions.ProgressControl = NewProgressControl();
      auto written = std::chrono::steady_clock::now();
      TCustomXMLExport::ExportToFile(folder, xmlFile, exportOptions);
      std::printf("xml: %s (%.3f s)\n", xmlFile.c_str(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_scan: %s: %s\n", xmlFile.c_str(), e.what());
      rc = 1;
    }
  }
  if (!sqliteFile.empty()) {
    try {
      ExportToSQLite(folder, sqliteFile, GetSQLiteExportColumns(Ref<IViewTypeColumns>(columns)), NewProgressControl());
      std::printf("sqlite: %s\n", sqliteFile.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_scan: %s: %s\n", sqliteFile.c_str(), e.what());
      rc = 1;
    }
  }
  // The cast gives null when the root has no such list, and the section is then left out.
  if (auto* list = dynamic_cast<TTopSizeFileList*>(root->GetTopSizeList().Get())) {
    std::printf("largest files:\n");
    for (int32_t i = 0; i < list->GetCount() && i < 10; ++i) {
      Ref<IHierarchicalObject> entry = list->GetItem(i);
      std::string where = entry->GetFormattedString(VT(TViewType::vt_FullPath));
      if (where.empty()) where = entry->GetObjectName();
      std::printf("  %14lld  %s\n", static_cast<long long>(entry->GetSize()), where.c_str());
    }
  }
  struct rusage usage {};
  // The peak is the high-water mark of the whole process, so unlike the wall time it includes the
  // history, the digest and the exports.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("threads: %d\nstatistics: %s\n", settings.MaximumThreads, statistics ? "on" : "off");
  std::printf("wall: %.3f s\npeak RSS: %ld KiB\n", seconds, usage.ru_maxrss);
  root->Dispose();
  return rc;
}
