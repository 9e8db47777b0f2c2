/*
 * Carries what a scan has to tell to the user: the two dialogs are queued to the main thread with
 * copies of their data, while the notification is passed on directly.
 */
#include "presenters/views/Kiv.Presenter.ScanReport.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.Notification.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"

namespace kiv {

void TScanReport::ShowStartError(const std::string& pError, const std::string& pPath) {
  TMainThreadQueue::Queue([pError, pPath] { TDSMDialog::ShowErrorMessage(pError, pPath, {TKivDialogButton::dbClose}); });
}

// The captured reference keeps the provider alive until the dialog runs; null queues nothing.
void TScanReport::ShowErrors(const Ref<IScanErrorProvider>& pErrors) {
  if (!pErrors) return;
  TMainThreadQueue::Queue([pErrors] { TDSMDialog::ShowErrors(pErrors); });
}

void TScanReport::ShowNotification(const std::string& pTitle, const std::string& pText) {
  TKIVNotification::Notify(pTitle, pText, true, true);
}

void TScanReport::Register() { TKivGlobalContainer::RegisterType<IScanReport, TScanReport>().AsSingleton(); }

} // namespace kiv
