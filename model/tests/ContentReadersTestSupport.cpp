// Kept apart from the model tests: the content-filter header has a stream interface whose name
// the model's own stream interface shares.
#include "expressions/Kiv.IFilter.h"
#include "expressions/Kiv.TextExtractors.h"

#include <functional>

#include <string>
#include <string_view>

namespace kiv::search_test {

// Takes the reader of an extension away until the returned call puts it back.
std::function<void()> WithoutContentReader(std::string_view pExtension) {
  auto& registry = TContentFilterRegistry::Instance();
  registry.Unregister(pExtension);
  return [] { RegisterBuiltInTextExtractors(TContentFilterRegistry::Instance()); };
}

} // namespace kiv::search_test
