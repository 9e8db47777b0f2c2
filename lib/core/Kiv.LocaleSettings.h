// The process-wide locale format settings as a shared, never-changed snapshot: what a text per cell
// reads without copying them or taking a lock. SetLocaleFormatSettings publishes new ones; a
// holder keeps those it read.
#pragma once

#include "lib/core/Kiv.DateTime.h"

#include <memory>

namespace kiv {

std::shared_ptr<const TLocaleFormatSettings> SharedLocaleFormatSettings();

} // namespace kiv
