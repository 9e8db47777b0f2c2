// The views of the main window for runs without a window: the charts, the treemap and the
// statistics lists are made in a hidden widget (on the offscreen platform when there is no
// display) the first time an export asks for one, and show the element it exports.
#pragma once

namespace kiv {

// Makes the command line's view exports draw these views.
void RegisterUnattendedViews();

} // namespace kiv
