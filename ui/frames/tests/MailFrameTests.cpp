// The mail frame over real mail and SMTP settings: a table of edits reaches exactly its fields,
// the port follows SSL, and a test mail goes in the background to an SMTP server on loopback
// that takes the password (with a double quote) only over TLS.
#include "ui/frames/Kiv.UI.MailFrame.h"
#include "lib/core/Kiv.ProductInfo.Links.h"

#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "testsupport/Kiv.Test.SmtpServer.h"

#include "ui/frames/tests/FramesTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

using namespace kiv;
using namespace kiv::frames_test;
using namespace std::chrono_literals;

namespace {

// Flattens the mail and its transport into one string, so that a single comparison also catches a
// change in a field the edit was not meant to touch. A field missing here goes unchecked by the
// table test.
std::string Describe(IMail& m, ISmtpTransportSettings& s) {
  std::ostringstream o;
  o << "to=" << m.GetMailTo() << " from=" << m.GetMailFrom() << " subject=" << m.GetSubject() << " format=" << int(m.GetFormat())
    << " server=" << s.GetServerAddress() << " port=" << s.GetServerPort() << " ssl=" << s.GetUseSSL()
    << " auth=" << s.GetIsAuthenticationRequired() << " user=" << s.GetUsername() << " password=" << s.GetPassword()
    << " fingerprint=" << s.GetAcceptedCertificateFingerprint();
  return o.str();
}

// Setting the text from code does not raise textEdited, which Qt keeps for the user's typing, so
// the signal is sent by hand to make the frame take this for a real edit.
void Type(QWidget& pFrame, const char* pName, const char* pText) {
  auto* edit = Child<QLineEdit>(pFrame, pName);
  edit->setText(QString::fromUtf8(pText));
  emit edit->textEdited(edit->text());
}

class MailFrame : public ::testing::Test {
protected:
  // Gives nearly every field a recognisable value of its own, so an edit that lands in the wrong
  // place shows up in Describe. SSL is not turned on here, and the tests that click its box count
  // on starting from off.
  void SetUp() override {
    fSettings = Make<TSmtpTransportSettings>();
    fSettings->SetServerAddress("mail.example.com");
    fSettings->SetUsername("alice");
    fSettings->SetPassword("old");
    fSettings->SetIsAuthenticationRequired(true);
    fSettings->SetAcceptedCertificateFingerprint("AA:BB");
    fMail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(fSettings.Get()));
    fMail->SetMailFrom("reports@example.com");
    fMail->SetMailTo("ops@example.org");
    fMail->SetSubject("Sizes");
    fMail->SetFormat(TMailFormat::mfHtml);
  }
  std::unique_ptr<TEmailFrame> Frame() {
    auto frame = std::make_unique<TEmailFrame>();
    frame->SetSMTPTransportSettings(Ref<ISmtpTransportSettings>(fSettings.Get()));
    frame->SetMail(Ref<IMail>(fMail.Get()));
    // Starting with SMTP off lets the table test see which edits switch the frame over to it by
    // themselves.
    frame->SetUseSmtp(false);
    // A child counts as visible only when its window is shown, and the visibility checks below
    // depend on that.
    frame->show();
    return frame;
  }
  Ref<TSmtpTransportSettings> fSettings;
  Ref<TSmtpMetaMail> fMail;
};

// Each case pairs an edit made through the controls with the same change made directly on copies
// of the starting objects. The two descriptions must then be equal.
TEST_F(MailFrame, EachEditReachesExactlyItsField) {
  using TEdit = std::function<void(TEmailFrame&)>;
  using TExpect = std::function<void(IMail&, ISmtpTransportSettings&)>;
  struct TCase {
    const char* Name;
    TEdit Edit;
    TExpect Expect;
    bool Smtp; // the edit means the SMTP transport
  } cases[] = {
      {"to", [](TEmailFrame& f) { Type(f, "MailToEdit", " a@example.com;b@example.org "); },
       [](IMail& m, ISmtpTransportSettings&) { m.SetMailTo("a@example.com;b@example.org"); }, false},
      {"subject", [](TEmailFrame& f) { Type(f, "MailSubjectEdit", "Report %DATE%"); },
       [](IMail& m, ISmtpTransportSettings&) { m.SetSubject("Report %DATE%"); }, false},
      {"format", [](TEmailFrame& f) { Child<QComboBox>(f, "MailFormatComboBox")->setCurrentIndex(1); },
       [](IMail& m, ISmtpTransportSettings&) { m.SetFormat(TMailFormat::mfText); }, false},
      {"from", [](TEmailFrame& f) { Type(f, "MailFromEdit", "scan@example.net"); },
       [](IMail& m, ISmtpTransportSettings&) { m.SetMailFrom("scan@example.net"); }, true},
      {"server", [](TEmailFrame& f) { Type(f, "ServerAddressEdit", "smtp.example.net"); },
       [](IMail&, ISmtpTransportSettings& s) { s.SetServerAddress("smtp.example.net"); }, true},
      {"port", [](TEmailFrame& f) { Child<QDoubleSpinBox>(f, "ServerPortLabelSpinEdit")->setValue(2525); },
       [](IMail&, ISmtpTransportSettings& s) { s.SetServerPort(2525); }, true},
      {"ssl", [](TEmailFrame& f) { Child<QAbstractButton>(f, "UseSSLCheckBox")->click(); },
       [](IMail&, ISmtpTransportSettings& s) {
         // Turning SSL on moves the port as well, so this one click is expected to change two
         // fields.
         s.SetUseSSL(true);
         s.SetServerPort(465);
       },
       true},
      {"no authentication", [](TEmailFrame& f) { Child<QAbstractButton>(f, "ServerRequiresAuthCheckBox")->click(); },
       [](IMail&, ISmtpTransportSettings& s) { s.SetIsAuthenticationRequired(false); }, true},
      {"user", [](TEmailFrame& f) { Type(f, "UsernameKivEdit", "bob"); },
       [](IMail&, ISmtpTransportSettings& s) { s.SetUsername("bob"); }, true},
      {"password with a quote", [](TEmailFrame& f) { Type(f, "PasswordKivEdit", "pa\"ss"); },
       [](IMail&, ISmtpTransportSettings& s) { s.SetPassword("pa\"ss"); }, true},
  };
  for (const TCase& c : cases) {
    // A new frame for each case keeps edits from piling up. The fixture's mail and settings can be
    // shared by all cases because the frame does not write to them.
    auto frame = Frame();
    c.Edit(*frame);
    // The frame began with SMTP off, so a checked button can only come from the edit. Recipient,
    // subject and format leave it off, while sender, server, port and the rest turn it on.
    EXPECT_EQ(Child<QAbstractButton>(*frame, "SMTPRadioButton")->isChecked(), c.Smtp) << c.Name;
    std::string error;
    ASSERT_TRUE(frame->TryApplySettings(error)) << c.Name << ": " << error;
    // The expected state is built on copies, since changing the fixture's own objects would spoil
    // both the later cases and the comparison after the reset.
    auto mail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(Make<TSmtpTransportSettings>().Get()));
    mail->AssignFrom(Ref<IMail>(fMail.Get()));
    auto settings = Make<TSmtpTransportSettings>();
    settings->Assign(Ref<ISmtpTransportSettings>(fSettings.Get()));
    c.Expect(*mail, *settings);
    // In the port case, for example, the line must read port=2525 with everything else as SetUp
    // left it.
    EXPECT_EQ(Describe(*frame->GetMail(), *frame->GetSMTPTransportSettings()), Describe(*mail, *settings)) << c.Name;
    // The assigned objects are the host's: only a save copies back.
    EXPECT_EQ(fSettings->GetPassword(), "old");
    // Even after a successful apply, a reset has to bring back what the host handed in.
    frame->ResetSettings();
    EXPECT_EQ(Describe(*frame->GetMail(), *frame->GetSMTPTransportSettings()), Describe(*fMail, *fSettings)) << c.Name;
  }
}

TEST_F(MailFrame, PortFollowsSslAndAuthenticationEnablesTheCredentials) {
  // The address is in place only while this frame is built and is cleared straight after. The link
  // checked further down must therefore hold what was read by then, and the second frame below is
  // built without any address.
  SetKivKnowledgeBaseURLs("", "https://kb.test/articles");
  auto frame = Frame();
  SetKivKnowledgeBaseURLs("", "");
  auto* port = Child<QDoubleSpinBox>(*frame, "ServerPortLabelSpinEdit");
  auto* ssl = Child<QAbstractButton>(*frame, "UseSSLCheckBox");
  // The first click takes the port to 465. A port typed afterwards, 1465, is kept until the next
  // click, which replaces it with 25 rather than keeping the typed number.
  ssl->click();
  EXPECT_EQ(port->value(), 465);
  port->setValue(1465);
  EXPECT_EQ(frame->GetSMTPTransportSettings()->GetServerPort(), 1465);
  ssl->click();
  EXPECT_EQ(port->value(), 25);
  // SetUp requires authentication, so this click turns it off. The credential fields are disabled
  // but the stored user name stays.
  Child<QAbstractButton>(*frame, "ServerRequiresAuthCheckBox")->click();
  EXPECT_FALSE(Child<QWidget>(*frame, "UsernameKivEdit")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(*frame, "PasswordKivEdit")->isEnabled());
  EXPECT_EQ(frame->GetSMTPTransportSettings()->GetUsername(), "alice");
  // Index 1 is the plain text format and index 0 is HTML. The link to the article belongs to text
  // only.
  Child<QComboBox>(*frame, "MailFormatComboBox")->setCurrentIndex(1);
  EXPECT_TRUE(Child<QWidget>(*frame, "TextMailKnowledgeBaseLinkLabel")->isVisible());
  EXPECT_TRUE(Child<QLabel>(*frame, "TextMailKnowledgeBaseLinkLabel")->text().contains("https://kb.test/articles/"));
  Child<QComboBox>(*frame, "MailFormatComboBox")->setCurrentIndex(0);
  EXPECT_FALSE(Child<QWidget>(*frame, "TextMailKnowledgeBaseLinkLabel")->isVisible());
  {
    // Where the product's sites name no knowledge base there is no article to link to.
    auto plain = Frame();
    Child<QComboBox>(*plain, "MailFormatComboBox")->setCurrentIndex(1);
    EXPECT_FALSE(Child<QWidget>(*plain, "TextMailKnowledgeBaseLinkLabel")->isVisible());
  }

  // A sender that is no address is the first reason.
  Type(*frame, "MailFromEdit", "not an address");
  std::string error;
  EXPECT_FALSE(frame->TryApplySettings(error));
  EXPECT_FALSE(error.empty());
}

TEST_F(MailFrame, TheTestMailReachesTheServerOverTlsWithThePassword) {
  test::TTempDir temp("kiv-mailframe");
  ASSERT_TRUE(smtptest::MakeTestCertificate(std::filesystem::path(temp.Path())));
  // Declared after the directory, so it is destroyed before it. The server is started with the
  // certificate and key files kept there.
  smtptest::TSmtpTestServer server;
  server.Start(std::filesystem::path(temp.Path()), "starttls", "alice:pa\"ss", std::filesystem::path(temp.Path()) / "cert.pem", std::filesystem::path(temp.Path()) / "key.pem");
  fSettings->SetServerAddress("127.0.0.1");
  // The port is asked for after the start, and both it and the fingerprint must be set before
  // Frame() hands the settings over.
  fSettings->SetServerPort(server.Port());
  // The frame is told to accept the fingerprint of the very certificate the server was started
  // with.
  fSettings->SetAcceptedCertificateFingerprint(smtptest::CertificateFingerprint(std::filesystem::path(temp.Path()) / "cert.pem"));
  auto frame = Frame();
  Type(*frame, "PasswordKivEdit", "pa\"ss");
  Type(*frame, "MailSubjectEdit", "Test from %KIV_FRAME_TEST_USER%");
  ::setenv("KIV_FRAME_TEST_USER", "tester", 1);
  bool done = false;
  // Success is reported as an empty string, so the starting text must not be empty, or a callback
  // that never ran would look like success.
  std::string outcome = "not told";
  frame->OnTestMailDone = [&](const std::string& pError) {
    outcome = pError;
    done = true;
  };
  frame->SendTestMail();
  // Sending goes on in the background, so events are pumped until the callback sets the flag, for
  // at most 30 seconds.
  ASSERT_TRUE(PumpUntil([&] { return done; }, 30s));
  EXPECT_EQ(outcome, "");
  ASSERT_TRUE(server.Received());
  auto mail = server.Mail();
  EXPECT_EQ(mail.find("rcpt")->second, "ops@example.org");
  EXPECT_EQ(mail.find("login")->second, "alice");
  EXPECT_EQ(mail.find("tls")->second, "1");
  EXPECT_EQ(mail.find("subject")->second, "Test from tester");

  // A wrong password is told, and nothing arrives.
  Type(*frame, "PasswordKivEdit", "wrong");
  // Without clearing the flag the next wait would end at once and the check would read the outcome
  // of the first mail.
  done = false;
  frame->SendTestMail();
  ASSERT_TRUE(PumpUntil([&] { return done; }, 30s));
  EXPECT_FALSE(outcome.empty());
  // The first mail has already arrived, so the question here is whether a second one did.
  EXPECT_FALSE(server.Received(2));
}

} // namespace
