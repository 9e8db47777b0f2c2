/*
 * Runs the Send of one mail on whichever thread executes the work item and turns a mail or
 * operating system failure into a text. DoWork writes that text and ErrorMessage reads it under
 * the same lock, as the two may run on different threads.
 */
#include "lib/io/Kiv.Net.Mail.Sending.h"

#include "lib/core/Kiv.Exceptions.h"

namespace kiv {

TMailSendWorkerItem::TMailSendWorkerItem(Ref<IMail> pMail, TWorkDoneEvent pOnWorkDone,
                                         Ref<ICancellationIndicator> pCancellationToken)
    : TBasicWorkItem(std::move(pCancellationToken), std::move(pOnWorkDone)), fMail(std::move(pMail)) {}

Ref<TMailSendWorkerItem> TMailSendWorkerItem::CreateNoAdd(Ref<IMail> pMail, TWorkDoneEvent pOnWorkDone,
                                                          Ref<ICancellationIndicator> pCancellationToken) {
  return Make<TMailSendWorkerItem>(std::move(pMail), std::move(pOnWorkDone), std::move(pCancellationToken));
}

void TMailSendWorkerItem::DoWork() {
  std::string error;
  try {
    fMail->Send();
  } catch (const EMailException& e) {
    error = e.what();
  } catch (const EOSError&) {
    error = "Error sending mail. Please make sure that your email client is installed correctly.";
  }
  // Taken only after Send has returned, so ErrorMessage never waits for the network.
  std::lock_guard guard(fLock);
  fErrorMessage = std::move(error);
}

std::string TMailSendWorkerItem::ErrorMessage() {
  std::lock_guard guard(fLock);
  return fErrorMessage;
}

} // namespace kiv
