// The elements of a wizard: scenarios (tasks) made of steps; a step may offer a choice between
// sub-scenarios, whose steps then follow it.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kiv {

class IWizardStep;

// True while the step's operation still runs; pText is the waiting line to show.
using TCheckProgressFunction = std::function<bool(std::string& pText)>;
using TWizardStepEvent = std::function<void(const Ref<IWizardStep>& pStep)>;
// The control the step points at, found when it is needed; null when there is none now.
using TFindControlFunction = std::function<QWidget*()>;

class IWizardElement : public virtual IInterface {
public:
  virtual std::string GetTitle() = 0;
  virtual void SetTitle(const std::string& pValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& pValue) = 0;
  virtual void AddSubElement(const Ref<IWizardElement>& pElement) = 0;
  virtual std::vector<Ref<IWizardElement>> GetSubElements() = 0;
};

// A task offered as a choice; its image names an icon of the program.
class IWizardScenario : public virtual IWizardElement {
public:
  virtual std::string GetImageName() = 0;
};

// Not an element by inheritance: whether an element is a step is asked by querying it.
class IWizardStep : public virtual IInterface {
public:
  virtual QWidget* GetControlToHighlight() = 0;
  virtual void SetControlToHighlight(QWidget* pControl) = 0;
  virtual TWizardStepEvent GetOnExecute() = 0;
  virtual TFindControlFunction GetOnFindControlToHighlight() = 0;
  // False without an in-progress function; pText is cleared first.
  virtual bool CheckInProgress(std::string& pText) = 0;
  virtual void SetOnExecute(TWizardStepEvent pValue) = 0;
  virtual void SetOnFindControlToHighlight(TFindControlFunction pValue) = 0;
};

} // namespace kiv
