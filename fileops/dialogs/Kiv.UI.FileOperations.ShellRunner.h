#pragma once

namespace kiv {

// The shell controls' drops and deletes (the file-operations dialog's folder tree and list among
// them) run as operations of the engine: in the background, with progress and cancel, the errors
// shown to the user.
void RegisterShellOperationRunner();

} // namespace kiv
