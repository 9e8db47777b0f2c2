/*
 * Demangles a run-time type's name through the C++ ABI and strips its scope, falling back to the
 * raw mangled name when demangling fails.
 */
#include "lib/core/Kiv.TypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace kiv {

std::string DemangledTypeName(const std::type_info& pInfo) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(pInfo.name(), nullptr, nullptr, &status),
                                           std::free);
  std::string full = (status == 0 && d) ? std::string(d.get()) : std::string(pInfo.name());
  return std::string(detail::StripScope(full));
}

} // namespace kiv
