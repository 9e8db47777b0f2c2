// The wizard window: a tool window beside a host window, below the dialogs its steps open, that
// guides the user through a scenario, one card per step below a step bar. A step may point at a
// control of the host ("Show me where" frames it for a while), run something when its card is
// entered, and report that an operation it started still runs; the card then shows a waiting line
// and moves on by itself when it ends. A step that offers sub-scenarios splices the chosen one's
// steps in right after itself.
#pragma once

#include "app/wizard/Kiv.Wizard.Interfaces.h"

#include "ui/controls/Kiv.UI.PopupForms.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace kiv {

class TDialogHeaderFrame;
class TWizardStepIndicator;

class TWizardElement : public TInterfacedObject, public virtual IWizardElement {
public:
  TWizardElement(std::string pTitle, std::string pDescription);
  std::string GetTitle() override { return fTitle; }
  void SetTitle(const std::string& pValue) override { fTitle = pValue; }
  std::string GetDescription() override { return fDescription; }
  void SetDescription(const std::string& pValue) override { fDescription = pValue; }
  void AddSubElement(const Ref<IWizardElement>& pElement) override { fSubElements.push_back(pElement); }
  std::vector<Ref<IWizardElement>> GetSubElements() override { return fSubElements; }

private:
  std::string fTitle;
  std::string fDescription;
  std::vector<Ref<IWizardElement>> fSubElements;
};

class TWizardScenario : public TWizardElement, public virtual IWizardScenario {
public:
  TWizardScenario(std::string pTitle, std::string pDescription, std::string pImageName);
  std::string GetImageName() override { return fImageName; }

private:
  std::string fImageName;
};

class TWizardStep : public TWizardElement, public virtual IWizardStep {
public:
  // The step points at a fixed control (or none).
  TWizardStep(std::string pTitle, std::string pDescription, QWidget* pControlToHighlight,
              TWizardStepEvent pOnExecute = {}, TCheckProgressFunction pCheckInProgress = {});
  // The step finds its control at the moment of use.
  TWizardStep(std::string pTitle, std::string pDescription, TWizardStepEvent pOnExecute,
              TFindControlFunction pOnFindControl, TCheckProgressFunction pCheckInProgress = {});

  QWidget* GetControlToHighlight() override { return fControl; }
  void SetControlToHighlight(QWidget* pControl) override;
  TWizardStepEvent GetOnExecute() override { return fOnExecute; }
  TFindControlFunction GetOnFindControlToHighlight() override { return fOnFindControl; }
  bool CheckInProgress(std::string& pText) override;
  void SetOnExecute(TWizardStepEvent pValue) override { fOnExecute = std::move(pValue); }
  void SetOnFindControlToHighlight(TFindControlFunction pValue) override { fOnFindControl = std::move(pValue); }

private:
  QPointer<QWidget> fControl;
  TFindControlFunction fOnFindControl;
  TWizardStepEvent fOnExecute;
  TCheckProgressFunction fCheckInProgress;
};

// The control a step points at, framed for 3000 ms; pNote (when given) is shown instead when the
// control is missing or not visible. EInvalidOperation when pElement is no step.
void HighlightStepControl(const Ref<IWizardElement>& pElement, QWidget* pNote);

// Docks beside the main window and follows it while it moves.
class TWizardForm : public TDockableForm {
public:
  explicit TWizardForm(QWidget* pHost);
  ~TWizardForm() override;

  // Installs the top-level scenarios and shows the selection card.
  void SetScenarios(const std::vector<Ref<IWizardElement>>& pScenarios);
  const std::vector<Ref<IWizardElement>>& GetScenarios() const { return fScenarios; }
  Ref<IWizardElement> GetActiveScenario() const { return fActiveScenario; }
  // Starts a scenario or a chosen sub-scenario; the current one again changes nothing.
  void SetActiveScenario(const Ref<IWizardElement>& pScenario);
  // A line in the scenario list at position pIndex.
  void AddScenarioSeparator(int pIndex);

  QStackedWidget* CardPanel() const { return fCardPanel; }
  QCheckBox* ShowAtStartCheckbox() const { return fShowAtStart; }
  TWizardStepIndicator* StepIndicator() const { return fIndicator; }
  // The element a card stands for (the root on card 0); none for cards without one.
  Ref<IWizardElement> ElementOfCard(int pIndex) const;
  // The texts of the step labels, card by card.
  std::vector<std::string> StepLabels() const;
  void ShowCard(int pIndex);
  // The 500 ms check of the running operation of the card shown.
  void CheckInProgressTimerTimer();

  void NextButtonClick();
  void PreviousButtonClick();
  void BackToStartButtonClick();

protected:
  void showEvent(QShowEvent* pEvent) override;

private:
  void AddScenarioButtons(QWidget* pPanel, QVBoxLayout* pLayout, const std::vector<Ref<IWizardElement>>& pElements);
  void ShowScenarioSteps();
  void AddStepCard(const Ref<IWizardElement>& pStep, int pIndex);
  void CardActivated(QWidget* pCard);
  void RemoveScenarioCards();
  void RemoveStepCard(QWidget* pCard);
  void UpdateStepLabels();
  bool IsElementOfScenario(const Ref<IWizardElement>& pElement, const Ref<IWizardElement>& pScenario) const;
  Ref<IWizardElement> FindParentElement(const Ref<IWizardElement>& pElement) const;
  void ShowProgress(bool pShow, const std::string& pText);
  bool IsProgressVisible() const;
  void ScrollToActiveStep();
  void DockBesideHost();

  QWidget* fHost;
  std::vector<Ref<IWizardElement>> fScenarios;
  Ref<IWizardElement> fActiveScenario;
  std::map<QWidget*, Ref<IWizardElement>> fCardMapper;
  std::map<QWidget*, QLabel*> fStepLabels;
  QTimer* fCheckInProgressTimer = nullptr;

  TDialogHeaderFrame* fHeader = nullptr;
  QLabel* fHeaderTitle = nullptr;
  QLabel* fHeaderDescription = nullptr;
  QWidget* fStepsPanel = nullptr;
  QScrollArea* fStepScrollBox = nullptr;
  TWizardStepIndicator* fIndicator = nullptr;
  QStackedWidget* fCardPanel = nullptr;
  QWidget* fScenarioCard = nullptr;
  QWidget* fScenariosPanel = nullptr;
  QVBoxLayout* fScenariosLayout = nullptr;
  QWidget* fAllDoneCard = nullptr;
  QCheckBox* fShowAtStart = nullptr;
  QPushButton* fPrevious = nullptr;
  QPushButton* fNext = nullptr;
  QPushButton* fClose = nullptr;
};

} // namespace kiv
