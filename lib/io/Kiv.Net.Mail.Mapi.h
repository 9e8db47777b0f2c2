// The mail handed to the desktop's mail client (xdg-email), which lets the user review and send it.
#pragma once

#include "Kiv.Net.Mail.h"

#include <string>
#include <vector>

namespace kiv {

class TMapiMessage : public TMail {
public:
  TMapiMessage() = default;

  // The xdg-email argv for this mail. An HTML body travels as the attachment "Report.html" (written
  // into pTempFolder) with a short text body, since the client gets text only. Raises EMailException
  // for a recipient that could pass for an option.
  std::vector<std::string> BuildClientArguments(const std::string& pTempFolder);
  // Raises EMailException when no mail client could take the mail.
  void Send() override;
};

} // namespace kiv
