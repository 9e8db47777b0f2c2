// The command table "MAIN" of the main window's ribbon: each command of the layout
// "MainRibbon.xml" with its identifier and the name of the action that serves it. Created on first
// use and registered for the ribbon to look up by its resource name.
#pragma once

namespace kiv {

class TRibbonMarkupElementList;

// The table; creating it more than once is harmless, later calls return the first.
TRibbonMarkupElementList& MainRibbonMarkup();

} // namespace kiv
