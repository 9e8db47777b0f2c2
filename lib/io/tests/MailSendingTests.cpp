// The send work item turns transport failures into its error message.
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Net.Mail.Sending.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kiv;

namespace {

// Counts the attempt before OnSend can throw, so a failed send is counted too. An empty OnSend is
// a send that succeeds.
class TThrowingMail : public TMail {
public:
  std::function<void()> OnSend;
  int Sent = 0;
  void Send() override {
    ++Sent;
    if (OnSend) OnSend();
  }
};

} // namespace

TEST(MailSendWorkerItem, TransportFailuresBecomeTheErrorMessage) {
  struct TCase {
    const char* Name;
    std::function<void()> OnSend;
    std::string Expected;
  };
  // A mail error keeps its own text, while a system error is replaced by the general advice about
  // the email client.
  for (const TCase& c : {
           TCase{"sent", nullptr, ""},
           TCase{"mail error", [] { throw EMailException("550 mailbox unavailable"); }, "550 mailbox unavailable"},
           TCase{"system error", [] { throw EOSError("no such program"); },
                 "Error sending mail. Please make sure that your email client is installed correctly."},
       }) {
    SCOPED_TRACE(c.Name);
    auto mail = Make<TThrowingMail>();
    mail->OnSend = c.OnSend;
    Ref<IWorkItem> done;
    auto item = TMailSendWorkerItem::CreateNoAdd(Ref<IMail>(mail.Get()),
                                                 [&](const Ref<IWorkItem>& pItem) { done = pItem; }, nullptr);
    // CreateNoAdd only builds the item; it stays in Created until RunWorkItem below.
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Created);
    RunWorkItem(Ref<IWorkItem>(item.Get()));
    EXPECT_EQ(mail->Sent, 1);
    EXPECT_EQ(item->ErrorMessage(), c.Expected);
    // The callback must receive this very item after a failure as well as after a success.
    EXPECT_EQ(done.Get(), static_cast<IWorkItem*>(item.Get()));
  }

  // Anything else is no transport failure and reaches the pool.
  auto mail = Make<TThrowingMail>();
  mail->OnSend = [] { throw std::logic_error("bug"); };
  auto item = TMailSendWorkerItem::CreateNoAdd(Ref<IMail>(mail.Get()), nullptr, nullptr);
  // DoWork is called directly so that the exception arrives here.
  EXPECT_THROW(item->DoWork(), std::logic_error);
}
