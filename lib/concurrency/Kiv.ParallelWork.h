// One piece of work run on several threads at once, for the few places that split a large job
// themselves (the work takes its share from a counter of its own).
#pragma once

#include "lib/concurrency/Kiv.Thread.h"

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kiv {

// Runs pWork on pThreads threads, the calling one among them, and returns when every run has
// ended; threads that cannot be started leave the work to fewer. The first exception a run
// raises is raised again on the calling thread once all have ended.
inline void RunOnThreads(unsigned pThreads, const std::function<void()>& pWork) {
  std::mutex failureLock;
  std::exception_ptr failure;
  auto run = [&] {
    EnsureAlternateSignalStack();
    try {
      pWork();
    } catch (...) {
      std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  if (pThreads > 1) helpers.reserve(pThreads - 1);
  try {
    for (unsigned i = 1; i < pThreads; ++i) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads only make it slower.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

} // namespace kiv
