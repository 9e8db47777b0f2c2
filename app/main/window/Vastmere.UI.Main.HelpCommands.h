// The Help tab's commands of the main window: the help, the PDF manual, the questions and
// changes pages, the feedback page, the about box and the wizard; the update check
// ("CheckForUpdateAction") with its dialogs, and the automatic check once a week while the
// window is shown. A newer version is announced with its change log and a link to the product's
// page; nothing is downloaded or run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kiv {

class TMainForm;

// Adds the commands to the window; they live as long as the window.
void AddHelpCommands(TMainForm& pForm);
// The search window's Help tab (the help, the manual, the questions, changes and feedback pages,
// the about box), its "Show wizard" and, where it is the program's only window, "Run as root" on
// the paths pSearchPaths gives; the update check stays the main window's.
void AddSearchWindowHelpCommands(QWidget& pSearchForm, std::function<std::vector<std::string>()> pSearchPaths = {});

// How long the automatic check waits after the window opens, and again before it asks the service
// (10 s each); tests shorten both.
void SetAutomaticUpdateCheckDelays(std::chrono::milliseconds pSchedule, std::chrono::milliseconds pCheck);

} // namespace kiv
