// Apart from the search unit: the content-filter header has a stream interface of its own whose
// name the model's stream interface shares.
#include "expressions/Kiv.IFilter.h"

#include <string_view>

namespace kiv {

// The first Office extension without a content reader; empty when all have one.
std::string_view FirstOfficeExtensionWithoutContentReader() {
  for (std::string_view extension : {"docx", "xlsx", "pptx"})
    if (!TIFilterSearch::IsIFilterRegistered(extension)) return extension;
  return {};
}

} // namespace kiv
