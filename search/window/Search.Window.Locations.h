// Where the search window's "Add search path" asks for a location: the program's scan-target
// browser when one is registered, else the folder chooser of the desktop.
#pragma once

#include <string>

class QWidget;

namespace kiv {

// The chosen location (a local path, or a URL without its password); empty when cancelled. A
// choice becomes the location the next browsing starts from.
std::string BrowseSearchLocation(QWidget* pParent);

} // namespace kiv
