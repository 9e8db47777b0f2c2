// The direction of a sort, shared by the column sets and the tree control's header.
#pragma once

#include <cstdint>

namespace kiv {

enum class TSortDirection : uint8_t { sdAscending, sdDescending };

} // namespace kiv
