// A text whose byte order is the natural order of names: letters without regard to case, digit
// runs by their value (the order of CompareStrLogical). Sorting many rows compares such keys,
// made once per row, instead of comparing the names themselves each time.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string NaturalSortKey(std::string_view pText);

} // namespace kiv
