// Unattended runs that mail their report to a real SMTP server on loopback.
#include "CommandLineRunSupport.h"
#include "SmtpTestServer.h"

#include "Kiv.Base64.h"

#include <gmock/gmock.h>

#include <set>

namespace kiv::runtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Decoded(const std::string& pBase64) {
  std::string bytes;
  EXPECT_TRUE(Base64Decode(pBase64, bytes));
  return bytes;
}

void Replace(std::string& pText, const std::string& pFrom, const std::string& pTo) {
  const size_t at = pText.find(pFrom);
  ASSERT_NE(at, std::string::npos) << pFrom;
  pText.replace(at, pFrom.size(), pTo);
}

class MailRunTest : public TProgramTest {
protected:
  void SetUp() override {
    TProgramTest::SetUp();
    MakeFile("tree/a/x.txt", "hello\n");
    MakeFile("tree/a/b/big.bin", std::string(5000, 'z'));
    fServer.Start(fRoot + "smtp", "plain");
    // The options of the runs: those a run saves, with the sender and the server filled in.
    TRun save = Run({"-MaximumThreads", "3", "-SaveSettings"});
    ASSERT_EQ(save.ExitCode, 0) << save.Stderr;
    const std::string saved = fRoot + "config/Kiv Software/Vastmere/GlobalOptions.xml";
    std::string options = ReadFile(saved);
    std::filesystem::remove(saved);
    Replace(options, "<MailFrom/>", "<MailFrom>reports@example.com</MailFrom>");
    Replace(options, "<ServerAddress/>", "<ServerAddress>127.0.0.1</ServerAddress>");
    Replace(options, "<ServerPort>25</ServerPort>", "<ServerPort>" + std::to_string(fServer.Port()) + "</ServerPort>");
    MakeFile("mail.xml", options);
  }
  std::string Tree() const { return Path("tree"); }

  smtptest::TSmtpTestServer fServer;
};

} // namespace

TEST_F(MailRunTest, TheReportIsMailedWithTheExportsAttached) {
  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org;boss@example.org",
                  "-TEXT", "-SUBJECT", "Nightly sizes", "-ATTACH", "-CSV", Path("c.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  ASSERT_TRUE(fServer.Received());
  auto mail = fServer.Mail();
  EXPECT_EQ(mail.find("from")->second, "reports@example.com");
  EXPECT_EQ(mail.find("rcpt")->second, "ops@example.org boss@example.org");
  EXPECT_EQ(mail.find("subject")->second, "Nightly sizes");
  EXPECT_EQ(mail.find("body-type")->second, "text/plain");
  EXPECT_THAT(Decoded(mail.find("body")->second), HasSubstr(Tree()));
  ASSERT_EQ(mail.count("attachment"), 1u);
  std::istringstream attachment(mail.find("attachment")->second);
  std::string name, type, content;
  attachment >> name >> type >> content;
  EXPECT_EQ(name, "c.csv");
  EXPECT_EQ(Decoded(content), ReadFile(Path("c.csv")));
  EXPECT_THAT(Decoded(content), HasSubstr(Tree()));
}

TEST_F(MailRunTest, HtmlAfterTheAddressesGivesAnHtmlBodyAndNothingIsAttachedUnasked) {
  TRun run = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org", "-HTML", "-CSV",
                  Path("c.csv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  auto mail = fServer.Mail();
  EXPECT_EQ(mail.find("body-type")->second, "text/html");
  EXPECT_THAT(Decoded(mail.find("body")->second), HasSubstr("<table"));
  EXPECT_EQ(mail.count("attachment"), 0u);
  EXPECT_TRUE(Exists(Path("c.csv")));
}

TEST_F(MailRunTest, SeveralPathsGiveOneMailAfterTheLastWithEveryReport) {
  MakeFile("other/c/y.txt", "more\n");
  const std::string other = Path("other");
  // The missing path fails its scan; the mail still goes with the reports there are.
  int number = 0;
  for (const char* format : {"-TEXT", "-HTML"}) {
    SCOPED_TRACE(format);
    ++number;
    TRun run = Run({"-NOGUI", "-SCAN", Tree(), other, Path("missing"), "-OPTIONS", Path("mail.xml"), "-EMAIL",
                    "ops@example.org", format, "-ATTACH", "-CSV", Path("c.csv"), "-SQLITE", Path("s.sqlite")});
    EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
    ASSERT_TRUE(fServer.Received(number));
    EXPECT_FALSE(fServer.Received(number + 1)) << "one mail per run";
    auto mail = fServer.Mail(number);
    const std::string body = Decoded(mail.find("body")->second);
    EXPECT_THAT(body, HasSubstr(Tree()));
    EXPECT_THAT(body, HasSubstr(other));
    if (std::string(format) == "-HTML") {
      std::string lower = body;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t bodies = 0;
      for (size_t at = lower.find("</body>"); at != std::string::npos; at = lower.find("</body>", at + 1)) ++bodies;
      EXPECT_EQ(bodies, 1u) << "one document";
    }
    std::multiset<std::string> names;
    auto [from, to] = mail.equal_range("attachment");
    for (auto it = from; it != to; ++it) names.insert(it->second.substr(0, it->second.find(' ')));
    EXPECT_EQ(names, (std::multiset<std::string>{"c.csv", "s.sqlite", "s_2.sqlite"}));
  }
}

TEST_F(MailRunTest, AMailThatCannotBeSentIsAFailedExport) {
  // No server in the user's own options: nothing is sent, the other exports are written.
  TRun noserver = Run({"-NOGUI", Tree(), "-EMAIL", "ops@example.org", "-CSV", Path("c.csv")});
  EXPECT_EQ(noserver.ExitCode, 3) << noserver.Stderr;
  EXPECT_THAT(noserver.Stderr, HasSubstr("No SMTP mail server address has been set."));
  EXPECT_THAT(noserver.Stderr, HasSubstr("Please review SMTP settings for user"));
  EXPECT_TRUE(Exists(Path("c.csv")));

  std::string options = ReadFile(Path("mail.xml"));
  Replace(options, "<MailFrom>reports@example.com</MailFrom>", "<MailFrom/>");
  MakeFile("nosender.xml", options);
  TRun nosender = Run({"-NOGUI", Tree(), "-OPTIONS", Path("nosender.xml"), "-EMAIL", "ops@example.org"});
  EXPECT_EQ(nosender.ExitCode, 3) << nosender.Stderr;
  EXPECT_THAT(nosender.Stderr, HasSubstr("No valid sender address is configured."));

  fServer.Stop();
  TRun down = Run({"-NOGUI", Tree(), "-OPTIONS", Path("mail.xml"), "-EMAIL", "ops@example.org"});
  EXPECT_EQ(down.ExitCode, 3) << down.Stderr;
  EXPECT_THAT(down.Stderr, HasSubstr("127.0.0.1"));
  EXPECT_FALSE(fServer.Received());
}

} // namespace kiv::runtest
