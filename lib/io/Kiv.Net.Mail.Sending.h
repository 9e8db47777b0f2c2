// The work item that sends one mail off the caller's thread and keeps what went wrong, so that
// the finishing step on the main thread can tell the user.
#pragma once

#include "lib/io/Kiv.Net.Mail.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <mutex>
#include <string>

namespace kiv {

class TMailSendWorkerItem : public TBasicWorkItem,
                            public virtual IHasErrorMessage,
                            public virtual INonInterruptable {
public:
  TMailSendWorkerItem(Ref<IMail> pMail, TWorkDoneEvent pOnWorkDone, Ref<ICancellationIndicator> pCancellationToken);

  // Not queued yet: the caller adds it to a pool or runs it itself.
  static Ref<TMailSendWorkerItem> CreateNoAdd(Ref<IMail> pMail, TWorkDoneEvent pOnWorkDone,
                                              Ref<ICancellationIndicator> pCancellationToken);

  // Sends the mail; a transport failure becomes the error message, anything else passes on.
  void DoWork() override;
  // Empty when the mail went.
  std::string ErrorMessage() override;

private:
  Ref<IMail> fMail;
  std::mutex fLock;
  std::string fErrorMessage;
};

} // namespace kiv
