// Digest throughput of the file reader against the coreutils tools on the same file.
//   bench_HashDigests [--benchmark_filter=...]
#include "lib/core/Kiv.HashUtils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Times the program's own digests and external tools on one shared file of 256 MiB, so their
// throughputs compare directly. The file is written on the first call of TestFile, which Digest
// and Tool both make ahead of their timed loops, and it is removed at exit.
const std::string& TestFile() {
  static const std::string path = [] {
    std::string p = "/tmp/kiv-bench-digest-" + std::to_string(getpid());
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, '\0');
    // Keeps bits 24 to 31 of the product: i = 1 gives 0x9E and i = 2 gives 0x3C.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 24);
    for (int i = 0; i < 256; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // atexit takes a plain function without captures, so the path is built again here.
    std::atexit([] { std::remove(("/tmp/kiv-bench-digest-" + std::to_string(getpid())).c_str()); });
    return p;
  }();
  return path;
}

void Digest(benchmark::State& state, kiv::THashType type) {
  const std::string& file = TestFile();
  for (auto _ : state) benchmark::DoNotOptimize(kiv::THashUtils::Calculate(file, type, true));
  // Must match the 256 blocks of 1 MiB written by TestFile.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}

void Tool(benchmark::State& state, const char* tool) {
  std::string command = std::string(tool) + " '" + TestFile() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tool failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (256 << 20));
}

} // namespace

BENCHMARK_CAPTURE(Digest, md5, kiv::THashType::ht_md5)->Unit(benchmark::kMillisecond);
// The tool works in a child process, whose CPU time is not this process's own, so wall time is
// used.
BENCHMARK_CAPTURE(Tool, md5sum, "md5sum")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Digest, sha256, kiv::THashType::ht_sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, sha256sum, "sha256sum")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
