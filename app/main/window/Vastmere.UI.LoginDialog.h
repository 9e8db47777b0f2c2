// The window's sign-in prompts as the prompt of the remote targets' logins.
#pragma once

namespace kiv {

// From now on a target that needs a login asks with the window's prompt (from any thread; the
// prompt runs on the main thread); its check box keeps the login for later runs.
void InstallLoginDialog();
// Targets ask no one again (the window is gone).
void RemoveLoginDialog();

} // namespace kiv
