#include "lib/io/Kiv.Net.Mail.Mapi.h"

#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.Mail.Mime.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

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

namespace {

std::function<uid_t()>& EffectiveUid() {
  static std::function<uid_t()> provider;
  return provider;
}

struct TInvokingUser {
  uid_t Uid = 0;
  std::string Name, Home;
};

// A user id as sudo and pkexec leave it: digits only, not root, and known to the system.
std::optional<TInvokingUser> InvokingUser(const std::function<const char*(const char*)>& pGetEnv) {
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = pGetEnv(name);
    if (!value || !*value) continue;
    std::string_view text(value);
    uid_t uid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (error != std::errc() || end != text.data() + text.size() || uid == 0) continue;
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !entry.pw_name ||
        !*entry.pw_name)
      continue;
    return TInvokingUser{uid, entry.pw_name, entry.pw_dir ? entry.pw_dir : "/"};
  }
  return std::nullopt;
}

} // namespace

std::vector<std::string> TMapiMessage::ClientCommand(const std::vector<std::string>& pArguments, uid_t pEffectiveUid,
                                                     const std::function<const char*(const char*)>& pGetEnv) {
  std::vector<std::string> argv;
  if (pEffectiveUid == 0) {
    std::optional<TInvokingUser> user = InvokingUser(pGetEnv);
    if (!user)
      throw EMailException(LoadResString(
          "The mail client is not started with administrator rights. Start the program as the user whose mail "
          "client shall take the mail, or send the mail through SMTP."));
    const std::string uid = std::to_string(user->Uid);
    argv = {"runuser", "-u", user->Name, "--", "env", "HOME=" + user->Home, "USER=" + user->Name,
            "LOGNAME=" + user->Name};
    // The user's session, so that the client opens on the user's desktop.
    const std::string runtime = "/run/user/" + uid;
    std::error_code ignored;
    if (std::filesystem::is_directory(runtime, ignored)) {
      argv.push_back("XDG_RUNTIME_DIR=" + runtime);
      if (std::filesystem::exists(runtime + "/bus", ignored))
        argv.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    }
  }
  argv.push_back("xdg-email");
  argv.insert(argv.end(), pArguments.begin(), pArguments.end());
  return argv;
}

void TMapiMessage::SetEffectiveUidProvider(std::function<uid_t()> pProvider) { EffectiveUid() = std::move(pProvider); }

void TMapiMessage::Send() {
  const std::vector<std::string> args = BuildClientArguments(std::filesystem::temp_directory_path().string());
  const uid_t euid = EffectiveUid() ? EffectiveUid()() : geteuid();
  std::vector<std::string> command = ClientCommand(args, euid, [](const char* pName) { return std::getenv(pName); });
  const std::string program = command.front();
  command.erase(command.begin());
  if (!TProcess::Start(program, command, true))
    throw EMailException(LoadResString("Error sending mail. Please make sure that your email client is installed correctly."));
}

KIV_REGISTER_CREATABLE_CLASS(TMapiMessage, TMail);

} // namespace kiv
