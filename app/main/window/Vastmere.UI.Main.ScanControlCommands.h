// The main window's commands that hold a running scan and take folders out of a scan: pause and
// resume ("PauseResumeScanAction"), stop or resume ("StopOrResumeAction"), and excluding the
// selected folder of the tree or the details list for this scan or for good ("ExcludeTempAction",
// "ExcludePermanentlyAction" and their "Details..." forms; Ctrl+minus in the tree), and following
// the changes on disk ("AutomaticUpdatesAction", checked: the shown scan follows them, and so do
// new scans).
#pragma once

namespace kiv {

class TMainForm;

void AddScanControlCommands(TMainForm& pForm);

} // namespace kiv
