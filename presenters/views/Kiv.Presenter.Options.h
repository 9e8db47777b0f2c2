// The program's options as the presenter managers and the drag manager read them: drag and drop
// as the options allow it, no drops in restricted or read-only mode, and the warning before
// system folders are moved.
#pragma once

namespace kiv {

// Once, when the main window is made.
void InstallProgramPresenterOptions();

} // namespace kiv
