// The step bar of the wizard: per step a circle, connector lines between the circles, a check
// mark in the circle of every completed step and the step's title below it; the current step in
// the accent colour, the others in grey.
#pragma once

#include "app/wizard/Kiv.Wizard.Interfaces.h"

#include <QWidget>

#include <vector>

namespace kiv {

class TWizardStepIndicator : public QWidget {
public:
  explicit TWizardStepIndicator(QWidget* pParent = nullptr);

  void AddSteps(const std::vector<Ref<IWizardElement>>& pSteps);
  // Appends to an empty list, else inserts before the step at pPosition.
  void InsertSteps(const std::vector<Ref<IWizardElement>>& pSteps, int pPosition);
  // The first entry that is the same object.
  void RemoveStep(const Ref<IWizardElement>& pStep);
  const std::vector<Ref<IWizardElement>>& Steps() const { return fSteps; }

  // -1: no step current; the step count: every step completed.
  int GetActiveStepIndex() const { return fActiveStepIndex; }
  void SetActiveStepIndex(int pValue);
  // When on, the width follows the step count.
  bool GetAutoSize() const { return fAutoSize; }
  void SetAutoSize(bool pValue);
  // The width of one step's slot at the widget's resolution.
  int SlotWidth() const;
  // Repaints so far (the tests count them).
  int PaintCount() const { return fPaintCount; }

protected:
  void paintEvent(QPaintEvent* pEvent) override;

private:
  void StepsChanged();
  int S(int pValue) const;

  std::vector<Ref<IWizardElement>> fSteps;
  int fActiveStepIndex = -1;
  bool fAutoSize = false;
  int fPaintCount = 0;
};

} // namespace kiv
