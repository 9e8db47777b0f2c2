/*
 * Holds references to closure wrappers in one process-wide list guarded by gLock, so a kept
 * wrapper is not released before static destruction.
 */
#include "lib/core/Kiv.NotifyEvent.h"

namespace kiv::detail {

namespace {
std::mutex gLock;
std::vector<Ref<IInterface>>& KeptWrappers() {
  static std::vector<Ref<IInterface>> list;
  return list;
}
} // namespace

void KeepNotifyEventWrapperAlive(Ref<IInterface> pWrapper) {
  std::lock_guard g(gLock);
  KeptWrappers().push_back(std::move(pWrapper));
}

size_t KeptNotifyEventWrapperCount() {
  std::lock_guard g(gLock);
  return KeptWrappers().size();
}

} // namespace kiv::detail
