#include "export/Kiv.GlobalResource.h"

#include "lib/core/Kiv.MainThread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

namespace kiv {

struct TGlobalResourceReferences::TState {
  std::shared_mutex Lock;
  std::unordered_map<std::string, int32_t> Counts;
  std::atomic<bool> Registering{false};
  // Set once registration ended: later references count without reopening it.
  std::atomic<bool> Ended{false};
  std::atomic<int64_t> TimeoutMs{30000};
};

TGlobalResourceReferences::TGlobalResourceReferences() : fState(new TState) {}

TGlobalResourceReferences::~TGlobalResourceReferences() { delete fState; }

Ref<IGlobalResourceReferences> TGlobalResourceReferences::Instance() {
  // Built once under the language's guarantee; every thread sees the same object.
  static Ref<IGlobalResourceReferences> instance(Make<TGlobalResourceReferences>());
  return instance;
}

void TGlobalResourceReferences::SetRegistrationTimeout(std::chrono::milliseconds pTimeout) {
  fState->TimeoutMs = pTimeout.count();
}

void TGlobalResourceReferences::WaitForRegistration() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fState->TimeoutMs.load());
  while (fState->Registering.load()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // Whoever registered never said it was done; nobody waits for it again.
      EndRegistration();
      break;
    }
    // The main thread keeps its queue running while it waits.
    if (IsMainThread())
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(100));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TGlobalResourceReferences::AddReference(const std::string& pName) {
  std::unique_lock guard(fState->Lock);
  ++fState->Counts[pName];
  if (!fState->Ended) fState->Registering = true;
}

void TGlobalResourceReferences::ReleaseReference(const std::string& pName) {
  WaitForRegistration();
  std::unique_lock guard(fState->Lock);
  --fState->Counts[pName];
}

int32_t TGlobalResourceReferences::GetReferenceCount(const std::string& pName) {
  WaitForRegistration();
  std::shared_lock guard(fState->Lock);
  auto it = fState->Counts.find(pName);
  return it == fState->Counts.end() ? 0 : it->second;
}

void TGlobalResourceReferences::EndRegistration() {
  fState->Ended = true;
  fState->Registering = false;
}

} // namespace kiv
