// The program's catalogue of wizard scenarios for the main window (scan and report tasks), the
// one wizard window of the process, and the decision at the window's show whether to open it.
#pragma once

#include "Kiv.Wizard.Interfaces.h"

#include <string>
#include <vector>

class QWidget;

namespace kiv {

class TWizardForm;

class TWizardHelper {
public:
  // pMainForm: the main window whose controls the steps point at (found by their names).
  explicit TWizardHelper(QWidget* pMainForm);

  // Opens the wizard when the option ShowFirstRunWizard is on or the switch "SHOWWIZARD" is
  // given, on the scenario named after that switch.
  void CheckShowWizard();
  // Shows the open wizard again, or builds it; a matching title (case ignored) starts that
  // scenario.
  void ShowWizard(const std::string& pScenarioTitle);

  // The scenarios of the main window, their steps built anew.
  std::vector<Ref<IWizardElement>> MainScenarios();
  // The file-search tasks: each opens the search window, prepared for the task, and goes on
  // with the steps in that window.
  std::vector<Ref<IWizardElement>> SearchScenarios();
  // The wizard window while it is open.
  static TWizardForm* WizardForm();

private:
  QWidget* fMainForm;
};

} // namespace kiv
