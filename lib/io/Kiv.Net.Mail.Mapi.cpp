#include "Kiv.Net.Mail.Mapi.h"

#include "Kiv.Format.h"
#include "Kiv.Net.Mail.Mime.h"
#include "Kiv.Process.h"
#include "Kiv.Resources.h"

#include <filesystem>
#include <fstream>

namespace kiv {

std::vector<std::string> TMapiMessage::BuildClientArguments(const std::string& pTempFolder) {
  std::vector<std::string> args{"--utf8", "--subject", GetSubject()};
  std::vector<std::string> attachments = GetAttachments();
  std::string body = GetBody();
  if (GetFormat() == TMailFormat::mfHtml && !body.empty()) {
    const std::string report = (std::filesystem::path(pTempFolder) / "Report.html").string();
    const std::string temporary = report + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << body;
      if (!out.flush()) throw EMailException(Format(LoadResString("The file \"%s\" cannot be written."), {report}));
    }
    std::filesystem::rename(temporary, report);
    attachments.insert(attachments.begin(), report);
    body = LoadResString("Please find the scan report and additional charts attached.");
  }
  args.insert(args.end(), {"--body", body});
  for (const std::string& file : attachments) args.insert(args.end(), {"--attach", file});
  for (const std::string& to : SplitMailRecipients(GetMailTo())) {
    if (to.front() == '-' || !IsValidAddress(to, true, false))
      throw EMailException(Format(LoadResString("No valid mail address to send to. Address \"%s\" is invalid."), {to}));
    args.push_back(to);
  }
  return args;
}

void TMapiMessage::Send() {
  const std::vector<std::string> args = BuildClientArguments(std::filesystem::temp_directory_path().string());
  if (!TProcess::Start("xdg-email", args, true))
    throw EMailException(LoadResString("Error sending mail. Please make sure that your email client is installed correctly."));
}

KIV_REGISTER_CREATABLE_CLASS(TMapiMessage, TMail);

} // namespace kiv
