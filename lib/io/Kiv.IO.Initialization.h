// Start-up of the files layer: hands the mount table to the layers below that cannot reach it.
#pragma once

namespace kiv {

void InitializeIO();

} // namespace kiv
