// The plain-text content search against grep -c on a generated text file of 300 MiB that
// does not hold the pattern, so every byte is read.
//   bench_ContentSearch [--benchmark_filter=...]
// The file is made once as $TMPDIR/kiv-bench-content.txt (UTF-8, mostly ASCII) and kept.
#include "expressions/Kiv.SearchUtils.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Times how long a whole file takes to read for a pattern it lacks, either through
// TTextFileContentSearch::Search in this process or through a grep child, with the same patterns
// and case settings so that the rows can be compared. Both benchmark functions fetch the path from
// BenchFile before their timed loop, so making the file on the first call is not measured.
// Throughput on both sides counts kFileSize bytes per iteration.
extern char** environ;

namespace {

constexpr int64_t kFileSize = 300LL * 1024 * 1024;

// The static local runs the lambda on the first call only. A file of at least kFileSize bytes is
// taken as it is, so a change to the words or the seed shows only once the old file is deleted.
const std::string& BenchFile() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-bench-content.txt";
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && st.st_size >= kFileSize) return p;
    static const char* const words[] = {"disk",  "space", "folder", "report", "size",   "Größe",    "file",
                                        "owner", "scan",  "tree",   "chart",  "backup", "Übersicht"};
    FILE* f = fopen((p + ".part").c_str(), "wb");
    if (!f) return p;
    uint32_t seed = 12345;
    std::string line;
    int64_t written = 0;
    while (written < kFileSize) {
      line.clear();
      for (int w = 0; w < 12; ++w) {
        // The fixed seed gives the same text on each run. The index comes from the upper bits
        // because the low bits of such a generator repeat in short cycles.
        seed = seed * 1103515245u + 12345u;
        line += words[(seed >> 16) % (sizeof words / sizeof *words)];
        line += w == 11 ? '\n' : ' ';
      }
      written += static_cast<int64_t>(fwrite(line.data(), 1, line.size(), f));
    }
    fclose(f);
    // The text takes its final name only after fclose, so an interrupted run leaves nothing that
    // the stat above would find.
    std::rename((p + ".part").c_str(), p.c_str());
    return p;
  }();
  return path;
}

void PlainText(benchmark::State& state, const char* pPattern, kiv::TOpenMode pMode, bool pIgnoreCase) {
  const std::string& file = BenchFile();
  for (auto _ : state) {
    int64_t result = kiv::TTextFileContentSearch::Search(pPattern, file, pMode, pIgnoreCase, false, nullptr);
    // Any result but -1 is a hit, after which the time no longer stands for a full read.
    if (result != -1) state.SkipWithError("the pattern must not occur");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void Grep(benchmark::State& state, const char* pPattern, bool pIgnoreCase) {
  const std::string& file = BenchFile();
  std::vector<std::string> args = {"grep", "-c", "-F"};
  if (pIgnoreCase) args.push_back("-i");
  args.insert(args.end(), {"-e", pPattern, file});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This is the child's whole environment; the UTF-8 locale lets grep fold the case of "ö" under
  // -i.
  std::string locale = "LC_ALL=C.UTF-8";
  char* env[] = {locale.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), env) != 0) {
      state.SkipWithError("grep cannot run");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

using kiv::TOpenMode;

BENCHMARK_CAPTURE(PlainText, ascii_windows, "quarterly", TOpenMode::omMMFile, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PlainText, ascii_blocks, "quarterly", TOpenMode::omStream, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PlainText, ascii_ignore_case, "quarterly", TOpenMode::omMMFile, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The file has "Größe" followed by a space or line end, so those words match five characters of
// the pattern and fail at the "r".
BENCHMARK_CAPTURE(PlainText, utf8_decoded, "Größere", TOpenMode::omMMFile, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PlainText, utf8_ignore_case, "Größere", TOpenMode::omMMFile, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Wall time is needed here because grep's work is done in a child and hardly shows in this
// process's own CPU time.
BENCHMARK_CAPTURE(Grep, ascii, "quarterly", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Grep, ascii_ignore_case, "quarterly", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Grep, utf8, "Größere", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Grep, utf8_ignore_case, "Größere", true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
