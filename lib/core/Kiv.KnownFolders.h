// The user's special folders on this platform, from the XDG user directories.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

enum class TSpecialFolder : uint8_t { sfDesktop, sfDocuments, sfTemplates };

// $XDG_<NAME>_DIR, else the entry of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else
// $HOME/Desktop, $HOME/Documents or $HOME/Templates. Empty when neither the entry nor $HOME is known.
std::string GetSpecialFolderPath(TSpecialFolder pFolder);

} // namespace kiv
