/*
 * Looks texts up through an installable translator function and keeps one process-wide title
 * behind a mutex.
 */
#include "lib/core/Kiv.Resources.h"

#include <atomic>
#include <mutex>

namespace kiv {

namespace {
std::atomic<TResourceTranslator> gTranslator{nullptr};
std::mutex gTitleLock;
// The function-local static is built on first use, so it is ready even for callers during static
// initialization.
std::string& Title() {
  static std::string title = "Vastmere";
  return title;
}
} // namespace

std::string LoadResString(std::string_view pSource) {
  if (auto t = gTranslator.load()) return t(pSource);
  return std::string(pSource);
}

void SetResourceTranslator(TResourceTranslator pTranslator) noexcept { gTranslator.store(pTranslator); }

std::string GetApplicationTitle() {
  std::lock_guard lock(gTitleLock);
  return Title();
}

void SetApplicationTitle(std::string pTitle) {
  std::lock_guard lock(gTitleLock);
  Title() = std::move(pTitle);
}

} // namespace kiv
