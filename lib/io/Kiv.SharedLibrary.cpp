#include "lib/io/Kiv.SharedLibrary.h"

#include <dlfcn.h>

namespace kiv {

std::string LoadEntryPoints(const char* pLibrary, std::initializer_list<TEntryPoint> pEntries) {
  // Never closed: a library's own state (its configuration, its threads) lives as long as it.
  void* library = dlopen(pLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    return reason ? reason : std::string(pLibrary) + " cannot be loaded";
  }
  std::string missing;
  for (const TEntryPoint& entry : pEntries) {
    *entry.Slot = dlsym(library, entry.Name);
    if (!*entry.Slot) missing += missing.empty() ? entry.Name : std::string(", ") + entry.Name;
  }
  return missing.empty() ? std::string() : std::string(pLibrary) + " lacks " + missing;
}

} // namespace kiv
