/*
 * Checks mail addresses, the defaults and validation of a message, and the transport settings that
 * go with it, without needing a mail server. Most setters accept what they are given; IsValid then
 * judges the whole object and ErrorMessage tells why it failed, so the tests read them in that
 * order. The sender port differs, as its setter throws at once. Settings move between the SMTP and
 * the CDO type through Assign, and a message shares or copies them depending on how they reach it.
 * Each test builds its own objects, so their order does not matter.
 */
#include "lib/io/Kiv.Net.Mail.Cdo.h"
#include "lib/core/Kiv.ProductInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

namespace {

// One expected result for each combination of IsValidAddress's two switches, extended syntax and
// list.
struct TAddressCase {
  std::string Text;
  bool Simple, SimpleList, Extended, ExtendedList;
};

} // namespace

TEST(MailAddresses, IsValidAddressInEveryMode) {
  for (const auto& c : std::vector<TAddressCase>{
           {"", false, false, false, false},
           {"john.doe@example.com", true, true, true, true},
           {"John.DOE@Example.COM", true, true, true, true},
           {"a@b.com;c@d.org", false, true, false, true},
           {"a@b.com ; c@d.org", false, true, false, true},
           {"a@b.com,c@d.org", false, true, false, false},
           {"a@b.com;bad", false, false, false, false},
           {"a@b.com;", false, false, false, false},
           {"\"john,doe\"@example.com", false, false, true, true},
           {"\"john,doe\"@example.com;x@y.de", false, false, false, true},
           {"first+tag@example.com", false, false, true, true},
           {"o'brien@example.com", false, false, false, false},
           {"user@localhost", false, false, false, false},
           {"user@example.com\n", false, false, false, false},
           {"two words@example.com", false, false, false, false},
       }) {
    EXPECT_EQ(TMail::IsValidAddress(c.Text, false, false), c.Simple) << c.Text;
    EXPECT_EQ(TMail::IsValidAddress(c.Text, false, true), c.SimpleList) << c.Text;
    EXPECT_EQ(TMail::IsValidAddress(c.Text, true, false), c.Extended) << c.Text;
    EXPECT_EQ(TMail::IsValidAddress(c.Text, true, true), c.ExtendedList) << c.Text;
  }
}

TEST(MailMessage, DefaultsValidationAndCopy) {
  Ref<TCdoMessage> mail = Make<TCdoMessage>();
  EXPECT_EQ(mail->GetFormat(), TMailFormat::mfText);
  EXPECT_EQ(mail->GetSubject(), TProductInfo::ProductName() + " Report");
  EXPECT_EQ(mail->GetEncoding(), TCdoCharset::ccUTF_8);
  EXPECT_TRUE(mail->GetAttachments().empty());

  EXPECT_FALSE(mail->IsValid());
  // Only a part of the text is compared, since the recipient is missing too and may add to the
  // message.
  EXPECT_NE(mail->ErrorMessage().find("No valid sender address"), std::string::npos);
  mail->SetMailFrom("me@example.com");
  mail->SetMailTo("you@example.com, bad");
  EXPECT_FALSE(mail->IsValid());
  // The message quotes the whole recipient text, not just the entry "bad" that spoils it.
  EXPECT_EQ(mail->ErrorMessage(), "No valid mail address to send to. Address \"you@example.com, bad\" is invalid.");
  mail->SetMailTo("you@example.com;them@example.org");
  EXPECT_TRUE(mail->IsValid());
  // A successful check leaves no text behind from the failed one before it.
  EXPECT_EQ(mail->ErrorMessage(), "");

  mail->SetBody("<p>body</p>");
  mail->SetSubject("Weekly");
  mail->SetFormat(TMailFormat::mfHtml);
  mail->SetAttachments({"/tmp/a.pdf", "/tmp/b.csv"});
  Ref<TCdoMessage> copy = Make<TCdoMessage>();
  // An attachment already in the target shows that AssignFrom replaces the list: two entries are
  // expected afterwards, not three.
  copy->SetAttachments({"/tmp/old.txt"});
  copy->AssignFrom(mail);
  EXPECT_EQ(copy->GetMailFrom(), "me@example.com");
  EXPECT_EQ(copy->GetMailTo(), "you@example.com;them@example.org");
  EXPECT_EQ(copy->GetSubject(), "Weekly");
  EXPECT_EQ(copy->GetBody(), "<p>body</p>");
  EXPECT_EQ(copy->GetFormat(), TMailFormat::mfHtml);
  EXPECT_EQ(copy->GetAttachments(), (std::vector<std::string>{"/tmp/a.pdf", "/tmp/b.csv"}));
  EXPECT_EQ(TMailFormatHelper::ToString(TMailFormat::mfHtml), "HTML");
  EXPECT_EQ(TMailFormatHelper::ToString(TMailFormat::mfText), "TEXT");
}

TEST(MailMessage, SendRefusesBadRecipientsAndNeverClaimsSuccess) {
  Ref<TCdoMessage> mail = Make<TCdoMessage>();
  mail->SetMailTo("nobody");
  try {
    mail->Send();
    FAIL() << "no exception";
  } catch (const EMailException& e) {
    // No sender is set either, yet the text speaks of the recipient alone, unlike the sender
    // complaint IsValid gives for an empty message.
    EXPECT_EQ(std::string(e.Message()), "No valid mail address to send to. Address \"nobody\" is invalid.");
  }
  mail->SetMailTo("you@example.com");
  // A well-formed recipient is not enough: with neither sender nor server set, Send must still end
  // in an exception and not in a quiet return.
  EXPECT_THROW(mail->Send(), EMailException);
}

TEST(MailTransport, SmtpValidation) {
  struct TCase {
    std::string Address;
    int32_t Port;
    std::string Error;
  };
  // Ports 0 and 65535 are the accepted ends of the range, with 65536 and -1 just outside. The port
  // is a signed 32-bit number, so such values reach the check and its message without wrapping. A
  // host name needs no dot but may not contain a space.
  for (const auto& c : std::vector<TCase>{
           {"", 25, "No SMTP mail server address has been set."},
           {"mailhost", 25, ""},
           {"smtp.example.com", 0, ""},
           {"10.1.2.3", 65535, ""},
           {"mail host", 25, "\"mail host\" is not a valid server address."},
           {"smtp.example.com", 65536, "65536 is not a valid port."},
           {"smtp.example.com", -1, "-1 is not a valid port."},
       }) {
    Ref<TSmtpTransportSettings> s = Make<TSmtpTransportSettings>();
    s->SetServerAddress(c.Address);
    s->SetServerPort(c.Port);
    // Validity is derived from the expected text: settings are valid exactly when there is no
    // error to report.
    EXPECT_EQ(s->IsValid(), c.Error.empty()) << c.Address << ":" << c.Port;
    EXPECT_EQ(s->ErrorMessage(), c.Error) << c.Address << ":" << c.Port;
  }
}

TEST(MailTransport, CdoValidationRequiresCredentialsUnlessAnonymous) {
  struct TCase {
    TCdoAuthenticationType Type;
    std::string Address, User, Password, Error;
  };
  using enum TCdoAuthenticationType;
  // Credentials are checked before the server. With user "user", no password and no address the
  // complaint is about the credentials; once the password is there, it is about the address.
  // Either half missing is enough to fail, except for anonymous access, which needs neither.
  for (const auto& c : std::vector<TCase>{
           {cdoAnonymous, "smtp.example.com", "", "", ""},
           {cdoBasic, "smtp.example.com", "user", "", "Username and/or password not valid."},
           {cdoBasic, "", "user", "", "Username and/or password not valid."},
           {cdoNTLM, "smtp.example.com", "", "secret", "Username and/or password not valid."},
           {cdoBasic, "smtp.example.com", "user", "secret", ""},
           {cdoBasic, "", "user", "secret", "No SMTP mail server address has been set."},
       }) {
    Ref<TCdoTransportSettings> s = Make<TCdoTransportSettings>();
    s->SetAuthenticationType(c.Type);
    s->SetServerAddress(c.Address);
    s->SetUsername(c.User);
    s->SetPassword(c.Password);
    EXPECT_EQ(s->IsValid(), c.Error.empty()) << c.Address << "/" << c.User;
    EXPECT_EQ(s->ErrorMessage(), c.Error) << c.Address << "/" << c.User;
  }
}

TEST(MailTransport, DefaultsAndSenderPortRange) {
  Ref<TCdoTransportSettings> s = Make<TCdoTransportSettings>();
  EXPECT_EQ(s->GetServerPort(), 25);
  EXPECT_FALSE(s->GetUseSSL());
  EXPECT_FALSE(s->GetIsAuthenticationRequired());
  EXPECT_EQ(s->GetSenderPort(), 2);
  EXPECT_EQ(s->GetConnectionTimeout(), 60);
  EXPECT_EQ(s->GetAuthenticationType(), TCdoAuthenticationType::cdoAnonymous);

  // Both ends of the range are accepted. The loop finishes on 65535, the value the next loop
  // expects to find unchanged.
  for (int32_t port : {0, 65535}) {
    s->SetSenderPort(port);
    EXPECT_EQ(s->GetSenderPort(), port);
  }
  for (int32_t port : {-1, 65536}) {
    try {
      s->SetSenderPort(port);
      FAIL() << port;
    } catch (const EInvalidArgumentValue& e) {
      EXPECT_EQ(std::string(e.Message()), "Invalid sender port: " + std::to_string(port));
    }
    // A refused port leaves the previous one in place, so the setter must check before it stores.
    EXPECT_EQ(s->GetSenderPort(), 65535);
  }
  EXPECT_EQ(TCdoCharsetHelper::ToString(TCdoCharset::ccBIG5), "big5");
  EXPECT_EQ(TCdoCharsetHelper::ToString(TCdoCharset::ccISO_8859_1), "iso-8859-1");
  EXPECT_EQ(TCdoCharsetHelper::ToString(TCdoCharset::ccUTF_8), "utf-8");
  EXPECT_EQ(TCdoCharsetHelper::ToString(TCdoCharset::ccISO_8859_15), "iso-8859-15");
}

TEST(MailTransport, AssignBetweenSmtpAndCdo) {
  Ref<TCdoTransportSettings> cdo = Make<TCdoTransportSettings>();
  cdo->SetServerAddress("smtp.example.com");
  cdo->SetServerPort(587);
  cdo->SetUseSSL(true);
  cdo->SetUsername("user");
  cdo->SetPassword("secret");
  cdo->SetAuthenticationType(TCdoAuthenticationType::cdoNTLM);
  cdo->SetSenderPort(1);
  cdo->SetConnectionTimeout(15);

  Ref<TSmtpTransportSettings> smtp = Make<TSmtpTransportSettings>();
  // Plain SMTP settings have no authentication type. The NTLM choice survives only as the flag
  // that authentication is required.
  smtp->Assign(cdo);
  EXPECT_EQ(smtp->GetServerAddress(), "smtp.example.com");
  EXPECT_EQ(smtp->GetServerPort(), 587);
  EXPECT_TRUE(smtp->GetUseSSL());
  EXPECT_EQ(smtp->GetUsername(), "user");
  EXPECT_EQ(smtp->GetPassword(), "secret");
  EXPECT_TRUE(smtp->GetIsAuthenticationRequired());

  // Plain SMTP settings keep the CDO-only values of the target.
  Ref<TCdoTransportSettings> target = Make<TCdoTransportSettings>();
  target->Assign(smtp);
  EXPECT_EQ(target->GetServerPort(), 587);
  EXPECT_TRUE(target->GetIsAuthenticationRequired());
  // The flag arrives as true, but no type is derived from it, so the target stays at its default,
  // anonymous.
  EXPECT_EQ(target->GetAuthenticationType(), TCdoAuthenticationType::cdoAnonymous);
  EXPECT_EQ(target->GetSenderPort(), 2);
  EXPECT_EQ(target->GetConnectionTimeout(), 60);

  // CDO settings passed as SMTP settings still bring their own values.
  target->Assign(Ref<ISmtpTransportSettings>(cdo));
  EXPECT_EQ(target->GetAuthenticationType(), TCdoAuthenticationType::cdoNTLM);
  EXPECT_EQ(target->GetSenderPort(), 1);
  EXPECT_EQ(target->GetConnectionTimeout(), 15);

  cdo->SetAuthenticationType(TCdoAuthenticationType::cdoAnonymous);
  smtp->Assign(cdo);
  // The flag follows the authentication type in both directions; a value left from the first
  // Assign would still be true.
  EXPECT_FALSE(smtp->GetIsAuthenticationRequired());
}

TEST(MailTransport, MessageSettingsSharedOrCopied) {
  Ref<TCdoTransportSettings> shared = Make<TCdoTransportSettings>();
  Ref<TCdoMessage> sharing = Make<TCdoMessage>(Ref<ICdoTransportSettings>(shared));
  // Built from CDO settings the message keeps the same object, so later changes to it reach the
  // message.
  EXPECT_EQ(sharing->GetTransportSettings().Get(), static_cast<ICdoTransportSettings*>(shared.Get()));

  Ref<TSmtpTransportSettings> smtp = Make<TSmtpTransportSettings>();
  smtp->SetServerAddress("smtp.example.com");
  Ref<TCdoMessage> copying = Make<TCdoMessage>(Ref<ISmtpTransportSettings>(smtp));
  EXPECT_EQ(copying->GetTransportSettings()->GetServerAddress(), "smtp.example.com");
  // Built from SMTP settings the message holds a copy: changing the original must not change the
  // server it uses.
  smtp->SetServerAddress("other.example.com");
  EXPECT_EQ(copying->GetTransportSettings()->GetServerAddress(), "smtp.example.com");

  shared->SetServerAddress("mail.example.org");
  copying->SetTransportSettings(shared);
  EXPECT_EQ(copying->GetTransportSettings()->GetServerAddress(), "mail.example.org");
  // The setter copies the values even from CDO settings, unlike the constructor that shares them.
  EXPECT_NE(copying->GetTransportSettings().Get(), static_cast<ICdoTransportSettings*>(shared.Get()));
}
