// The program's catalogue of wizard scenarios: the main window's scan and report tasks and the
// search window's file-search tasks; the one wizard window of the process, beside the window that
// hosts it, and the decision at the window's show whether to open it.
#pragma once

#include "app/wizard/Kiv.Wizard.Interfaces.h"

#include <string>
#include <vector>

class QWidget;

namespace kiv {

class TWizardForm;

class TWizardHelper {
public:
  // pHost: the main window, or the search window (object name "SearchForm") where that is the
  // process's only window; the steps point at their controls, found by their names.
  explicit TWizardHelper(QWidget* pHost);

  // Opens the wizard when the option ShowFirstRunWizard is on or the switch "SHOWWIZARD" is
  // given, on the scenario named after that switch.
  void CheckShowWizard();
  // Shows the open wizard again, or builds it; a matching title (case ignored) starts that
  // scenario.
  void ShowWizard(const std::string& pScenarioTitle);

  // The scenarios of the main window, their steps built anew; hosted by the search window each
  // starts the program on the main window, which goes on with the scenario, and closes this one.
  std::vector<Ref<IWizardElement>> MainScenarios();
  // The file-search tasks: hosted by the search window their steps there; hosted by the main
  // window each opens the search window, prepared for the task, and goes on in that window.
  std::vector<Ref<IWizardElement>> SearchScenarios();
  // The wizard window while it is open.
  static TWizardForm* WizardForm();
  // The command "Show wizard" of a window: the wizard beside the main window where that is open in
  // the process, else beside this window (the search window).
  static void ShowWizardFor(QWidget* pWindow);

private:
  bool IsSearchHost() const;
  QWidget* fHost;
};

} // namespace kiv
