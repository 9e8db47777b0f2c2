#include "Kiv.Presenter.ScanReport.h"

#include "Kiv.MainThread.h"
#include "Kiv.ServiceLocator.h"
#include "Kiv.UI.Notification.h"
#include "Kiv.UI.RaziRovorAzidodovir.h"

namespace kiv {

void TScanReport::ShowStartError(const std::string& pError, const std::string& pPath) {
  TMainThreadQueue::Queue([pError, pPath] { TDSMDialog::ShowErrorMessage(pError, pPath, {TKivDialogButton::dbClose}); });
}

void TScanReport::ShowErrors(const Ref<IScanErrorProvider>& pErrors) {
  if (!pErrors) return;
  TMainThreadQueue::Queue([pErrors] { TDSMDialog::ShowErrors(pErrors); });
}

void TScanReport::ShowNotification(const std::string& pTitle, const std::string& pText) {
  TKIVNotification::Notify(pTitle, pText, true, true);
}

void TScanReport::Register() { TKivGlobalContainer::RegisterType<IScanReport, TScanReport>().AsSingleton(); }

} // namespace kiv
