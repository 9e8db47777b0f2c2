// The hand-over to the desktop's mail client, through a stub xdg-email on PATH that records its argv.
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/io/Kiv.Net.Mail.Mapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>

#include <unistd.h>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// The tests change process-wide state: PATH, the effective uid provider and KIV_STUB_EXIT.
// TearDown puts all three back, so a test need not clean up after itself, even when a fatal
// assertion ends it early.
class MailClientFixture : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-xdg-email");
    fDir = fTemp.Path();
    fs::create_directories(fDir / "bin");
    // Each argument goes on a line of its own, and the exit status is 0 unless KIV_STUB_EXIT names
    // another. The temporary stream closes at the end of this statement; Linux refuses to execute
    // a file that is still open for writing.
    std::ofstream(fDir / "bin" / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                              << (fDir / "argv.txt").string() << "\"\nexit ${KIV_STUB_EXIT:-0}\n";
    // Without the execute bit the PATH search would pass over the stub and could start a real mail
    // client.
    fs::permissions(fDir / "bin" / "xdg-email", fs::perms::owner_all);
    fOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The hand-over of an ordinary user; a run as root is the table test's.
    TMapiMessage::SetEffectiveUidProvider([] { return static_cast<uid_t>(1000); });
    // Put in front rather than in place of the old PATH: the first match wins, and other programs
    // can still be found.
    setenv("PATH", ((fDir / "bin").string() + ":" + fOldPath).c_str(), 1);
  }
  void TearDown() override {
    TMapiMessage::SetEffectiveUidProvider(nullptr);
    setenv("PATH", fOldPath.c_str(), 1);
    unsetenv("KIV_STUB_EXIT");
    fTemp.Remove();
  }
  test::TTempDir fTemp;
  // Gives an empty list when the stub never ran, because getline fails at once on the missing
  // file.
  std::vector<std::string> RecordedArgv() {
    std::ifstream in(fDir / "argv.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  fs::path fDir;
  std::string fOldPath;
};

} // namespace

TEST_F(MailClientFixture, TextMailTravelsAsSeparateArguments) {
  Ref<TMapiMessage> mail = Make<TMapiMessage>();
  // In a shell command line the semicolon would end the command and $(...) would be run. The text
  // arrives unchanged only if it travels as one argv element.
  mail->SetSubject("Report; $(touch /tmp/x) \"quoted\"");
  mail->SetBody("Line 1\nLine 2");
  mail->SetMailTo("a@example.com; b@example.org");
  mail->SetAttachments({"/tmp/chart one.png"});
  mail->Send();
  // The body is a single argument; its newline makes the stub's record show it as two entries. The
  // recipients are split at the semicolon, lose the space after it and come last.
  EXPECT_EQ(RecordedArgv(), (std::vector<std::string>{"--utf8", "--subject", "Report; $(touch /tmp/x) \"quoted\"",
                                                       "--body", "Line 1", "Line 2", "--attach", "/tmp/chart one.png",
                                                       "a@example.com", "b@example.org"}));
}

TEST_F(MailClientFixture, HtmlBodyBecomesTheFirstAttachment) {
  Ref<TMapiMessage> mail = Make<TMapiMessage>();
  mail->SetFormat(TMailFormat::mfHtml);
  mail->SetBody("<html><body>Report</body></html>");
  mail->SetAttachments({"/tmp/chart.png"});
  // No client runs here. Building the arguments already writes the HTML body to Report.html in the
  // given folder, and a fixed sentence takes its place as the body text.
  const auto args = mail->BuildClientArguments(fDir.string());
  const std::string report = (fDir / "Report.html").string();
  EXPECT_EQ(args, (std::vector<std::string>{"--utf8", "--subject", mail->GetSubject(), "--body",
                                             "Please find the scan report and additional charts attached.",
                                             "--attach", report, "--attach", "/tmp/chart.png"}));
  std::ifstream in(report);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "<html><body>Report</body></html>");
}

TEST_F(MailClientFixture, OptionLikeRecipientsAndClientFailuresRaise) {
  Ref<TMapiMessage> mail = Make<TMapiMessage>();
  // The client would take a word that starts with dashes for an option. Send has to throw before
  // starting it, which the missing argv.txt proves.
  mail->SetMailTo("--attach@example.com");
  EXPECT_THROW(mail->Send(), EMailException);
  EXPECT_FALSE(fs::exists(fDir / "argv.txt"));
  mail->SetMailTo("a@example.com");
  // The stub inherits this variable and exits with 3, so the start succeeds and only the exit
  // status tells of the failure.
  setenv("KIV_STUB_EXIT", "3", 1);
  try {
    mail->Send();
    FAIL() << "a failing mail client was reported as success";
  } catch (const EMailException& e) {
    EXPECT_EQ(e.Message(), "Error sending mail. Please make sure that your email client is installed correctly.");
  }
}

TEST(MailClientCommand, TheClientNeverRunsAsRoot) {
  const std::vector<std::string> args{"--utf8", "--subject", "Report", "a@example.com"};
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  const std::string nobodyUid = std::to_string(nobody->pw_uid);
  struct TCase {
    uid_t EffectiveUid;
    std::map<std::string, std::string> Environment;
    const char* User; // nullptr: refused; "": run as it is
  };
  // An ordinary user runs the client directly, whatever SUDO_UID says. Root needs a uid that leads
  // to another account: none, 0, or digits followed by a letter are refused, as is 4000000000,
  // which still fits an unsigned 32-bit uid. In the last case PKEXEC_UID decides although SUDO_UID
  // names root.
  const TCase cases[] = {
      {1000, {}, ""},
      {1000, {{"SUDO_UID", nobodyUid}}, ""},
      {0, {}, nullptr},
      {0, {{"SUDO_UID", "0"}}, nullptr},
      {0, {{"SUDO_UID", nobodyUid + "x"}}, nullptr},
      {0, {{"SUDO_UID", "4000000000"}}, nullptr},
      {0, {{"SUDO_UID", nobodyUid}}, "nobody"},
      {0, {{"PKEXEC_UID", nobodyUid}, {"SUDO_UID", "0"}}, "nobody"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.EffectiveUid) + " " + (c.Environment.empty() ? "" : c.Environment.begin()->second));
    auto env = [&](const char* pName) -> const char* {
      auto found = c.Environment.find(pName);
      return found == c.Environment.end() ? nullptr : found->second.c_str();
    };
    if (!c.User) {
      EXPECT_THROW(TMapiMessage::ClientCommand(args, c.EffectiveUid, env), EMailException);
      continue;
    }
    std::vector<std::string> command = TMapiMessage::ClientCommand(args, c.EffectiveUid, env);
    // Guards the iterator arithmetic below, which steps back five words from the end: the client's
    // name and four arguments.
    ASSERT_GE(command.size(), args.size() + 1);
    // The mail's arguments stay separate words after the client's name.
    EXPECT_EQ(std::vector<std::string>(command.end() - static_cast<std::ptrdiff_t>(args.size() + 1), command.end()),
              (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Report", "a@example.com"}));
    if (*c.User == 0) {
      EXPECT_EQ(command.size(), args.size() + 1);
    } else {
      // HOME, USER and LOGNAME must name the target account, or the client would go on using
      // root's. Words between this prefix and the client's name are left open.
      EXPECT_EQ(std::vector<std::string>(command.begin(), command.begin() + 8),
                (std::vector<std::string>{"runuser", "-u", c.User, "--", "env", std::string("HOME=") + nobody->pw_dir,
                                          "USER=nobody", "LOGNAME=nobody"}));
    }
  }
}
