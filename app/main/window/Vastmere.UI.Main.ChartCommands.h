// The main window's chart commands: switching between the charts and the treemap, their options
// (kept in the global options, which the chart presenters follow), the history chart's and the
// treemap's options, zooming, colours, and saving, copying, printing and mailing a chart.
#pragma once

namespace kiv {

class TMainForm;

// Adds the commands to the window and keeps their states through its updater.
void AddChartCommands(TMainForm& pForm);

} // namespace kiv
