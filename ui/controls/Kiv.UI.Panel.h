// Panels the program's controls stand on.
#pragma once

#include <cstdint>

namespace kiv {

enum class TPanelStyle : uint8_t { Normal, Rounded };

} // namespace kiv
