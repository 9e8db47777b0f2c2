// What every report mail shares: the mail assembled from the options' template, the transport
// (the desktop's mail client, or SMTP, always SMTP without a user interface), the placeholders of
// the subject, and the sending when the exporter is released, with the result told to the user.
#pragma once

#include "lib/core/Kiv.Exceptions.h"
#include "export/Kiv.Hierarchical.Exporting.h"
#include "lib/io/Kiv.Net.Mail.h"

#include <string>
#include <vector>

namespace kiv {

class TEmailExportBase : public TBaseExport {
public:
  // The options default to the program's own.
  TEmailExportBase(const std::string& pMailTo, bool pShowDialogs, const std::vector<std::string>& pAttachments = {},
                   Ref<TKIVVedoZaredGlobalOptions> pOptions = nullptr);
  // Sends the mail unless it was sent already or the export was cancelled.
  ~TEmailExportBase() override;

  void PerformExport(const TExportSettings& pExportSettings) override;
  TMediaType MediaType() const override { return TMediaType::cmMail; }

  // "%DATE%", environment variables written %NAME%, and "%SCANPATH%" once the export has a root.
  std::string ExpandPlaceholders(const std::string& pText);
  void SetMailSubject(const std::string& pSubject);

  const Ref<IMail>& Mail() const noexcept { return fMail; }
  TEmailTransportType TransportType() const noexcept { return fEmailTransportType; }

  // Sends now instead of at the release. Without a user interface the send runs on this thread
  // and the result is the error text (empty when the mail went); otherwise it is queued and the
  // result is empty. pReportResult tells the user as well.
  std::string SendNow(bool pReportResult = true);

  // The error dialog for a message; otherwise, with pConfirmSuccess, the success notice that the
  // user can switch off.
  static void ShowSendResult(bool pConfirmSuccess, const std::string& pMessage);

protected:
  void ProcessNode(const Ref<IInterface>&, TRowPosition, const Ref<IViewTypeColumns>&,
                   const Ref<IViewModelProvider>&) override {}
  virtual void CreateMailBody() = 0;
  Ref<TKIVVedoZaredGlobalOptions> GlobalOptions() const { return fOptions; }
  // The ExportTitle option, or the product name when it is empty.
  std::string ExportTitle() const;

  Ref<IMail> fMail;
  bool fShowDialogs = false;
  TEmailTransportType fEmailTransportType = TEmailTransportType::ettMapi;
  // The subject as given, before its placeholders were filled in.
  std::string fSubjectTemplate;
  // Sent already (or given up): the release sends nothing.
  bool fSent = false;

private:
  // The error text of a send that ran here; empty for a queued one.
  std::string Send(bool pReportResult);

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
};

} // namespace kiv
