// The mail handed to the desktop's mail client (xdg-email), which lets the user review and send it.
#pragma once

#include "lib/io/Kiv.Net.Mail.h"

#include <sys/types.h>

#include <functional>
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

  // The command that hands pArguments to the mail client. The client never runs as root: for a
  // program started through sudo or pkexec it runs as the user who started it ("runuser" with
  // that user's home and session), and without such a user the hand-over is refused with
  // EMailException.
  static std::vector<std::string> ClientCommand(const std::vector<std::string>& pArguments, uid_t pEffectiveUid,
                                                const std::function<const char*(const char*)>& pGetEnv);
  // The effective user the hand-over checks (tests); nullptr restores geteuid.
  static void SetEffectiveUidProvider(std::function<uid_t()> pProvider);
};

} // namespace kiv
