// Start-up of the files layer: hands the mount table and the SMB network-management service to
// the layers below that cannot reach them.
#pragma once

namespace kiv {

void InitializeIO();

} // namespace kiv
