// The System group's Directory Service page: what it stores is what the user and group listings
// use against a slapd of the test's own that speaks TLS, the bind user's password lives only in
// the credential store (enciphered in the options file), and leaving the user empty signs in
// anonymously and forgets the password.
#include "testsupport/Kiv.Test.LdapServer.h"

#include "app/main/window/Vastmere.UI.Options.Directory.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "options/Vastmere.Options.h"
#include "sources/directory/Kiv.Directory.Ldap.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kiv;
using kiv::ldap_test::TLdapServer;
using kiv::ldap_test::TLdapServerOptions;

namespace {

// Each step opens the options dialog, sets named controls, clicks Apply and then looks at the
// effect: in the options object, in the saved file, or in a real search for alice. The search is
// given no connection settings; it gets them from the source registered in SetUp, which is how the
// page's values reach it. One server is shared by the suite, and the options are global, so they
// are copied before a test and put back after it.
constexpr const char* BindUser = "cn=reader,dc=kiv,dc=test";

// The process id makes the text unlikely to occur in the options file by chance: process 4711
// gives "pw-4711-page". It is the same on each call within a run, so the server's entry and the
// page's field agree.
std::string BindPassword() { return "pw-" + std::to_string(::getpid()) + "-page"; }

// A file that cannot be opened gives an empty string. A check that something is absent would then
// pass by itself, so it needs a check beside it that something else is present, as the server's
// address is.
std::string FileContent(const std::string& pFile) {
  std::ifstream in(pFile, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

template <class T>
T* Child(TOptionDlg& pDialog, const char* pName) {
  T* control = pDialog.findChild<T*>(pName);
  // EXPECT is used because ASSERT returns without a value and would not compile in this function.
  // A wrong name is thus reported before the caller gets the null pointer.
  EXPECT_NE(control, nullptr) << pName;
  return control;
}

class DirectoryServiceOptions : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The reader entry carries the password the page signs in with, and alice is the one searched
    // for. RequireTls is what makes the plain connection in the second test fail.
    gServer = new TLdapServer("dn: cn=alice,dc=kiv,dc=test\nobjectClass: user\ncn: alice\nsAMAccountName: alice\n\n"
                              "dn: cn=reader,dc=kiv,dc=test\nobjectClass: person\ncn: reader\nsn: r\nuserPassword: " +
                                  BindPassword() + "\n",
                              TLdapServerOptions{.Tls = true, .RequireTls = true});
  }
  static void TearDownTestSuite() {
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    // A server that did not start is a failure here, not a skip, and the test body does not run
    // then.
    if (!gServer->SkipReason().empty()) FAIL() << gServer->SkipReason();
    fOptions = TGlobalOptions::Instance();
    // A copy, not a second reference, since the dialog writes to the global object itself.
    fBefore = Make<TGlobalOptions>(fOptions.Get());
    RegisterDirectorySettingsSource();
  }
  void TearDown() override {
    TDirectoryServerSettings::Set({});
    fOptions->GetUserLogins()->Remove(DirectoryLoginKey(BindUser));
    fOptions->Assign(fBefore.Get());
    // Written after Assign, so that the file saved by Apply gets the earlier settings back as
    // well.
    fOptions->WriteOptions();
  }
  // A fresh dialog on the Directory Service page with the options read.
  Ref<TOptionDlg> Open() {
    Ref<TOptionDlg> dialog(new TOptionDlg(fOptions));
    dialog->ReadOptions();
    dialog->SelectOptionsPage(dialog->PositionOfPage(TOptDlgMenuPage::odmpDirectoryService));
    return dialog;
  }
  // Joins all rows and entries into one string so that a test can compare a single value: one
  // match gives "sAMAccountName=alice", no match gives an empty string, and a failed search gives
  // "error: " with the server's or library's reason.
  static std::string Alice() {
    try {
      std::string found;
      for (const auto& row :
           TLdapDirectorySearch().Search("LDAP://kiv.test", "(sAMAccountName=alice)", "sAMAccountName"))
        for (const std::string& entry : row) found += entry;
      return found;
    } catch (const EADSISearchException& e) {
      return std::string("error: ") + e.what();
    }
  }

  static inline TLdapServer* gServer = nullptr;
  Ref<TGlobalOptions> fOptions;
  Ref<TGlobalOptions> fBefore;
};

TEST_F(DirectoryServiceOptions, TheListingsSignInAsThePagesUserOverStartTlsAndThePasswordStaysInTheStore) {
  Ref<TOptionDlg> dialog = Open();
  EXPECT_TRUE(dialog->HasPage(TOptDlgMenuPage::odmpDirectoryService));
  EXPECT_TRUE(Child<QRadioButton>(*dialog, "DirectoryStartTlsRadioButton")->isChecked())
      << "protected unless chosen otherwise";
  Child<QLineEdit>(*dialog, "DirectoryServerUriEdit")->setText(QString::fromStdString(gServer->Uri()));
  Child<QLineEdit>(*dialog, "DirectoryBaseDNEdit")->setText("dc=kiv,dc=test");
  Child<QLineEdit>(*dialog, "DirectoryCAFileEdit")->setText(QString::fromStdString(gServer->CAFile()));
  Child<QLineEdit>(*dialog, "DirectoryBindUserEdit")->setText(BindUser);
  Child<QLineEdit>(*dialog, "DirectoryPasswordEdit")->setText(QString::fromStdString(BindPassword()));
  dialog->ApplyBtn()->click();

  EXPECT_EQ(fOptions->GetDirectoryServerUri(), gServer->Uri());
  EXPECT_EQ(fOptions->GetDirectoryBindUser(), BindUser);
  std::string kept;
  ASSERT_TRUE(fOptions->GetUserLogins()->TryGetValue(DirectoryLoginKey(BindUser), kept));
  EXPECT_EQ(kept, BindPassword());
  const std::string file = FileContent(fOptions->GetXMLFileName());
  EXPECT_NE(file.find(gServer->Uri()), std::string::npos) << "the settings are saved";
  EXPECT_EQ(file.find(BindPassword()), std::string::npos) << "the password is enciphered in the file";
  TGlobalOptions reread(fOptions.Get());
  reread.ReadOptions();
  EXPECT_EQ(reread.GetDirectoryCAFile(), gServer->CAFile());
  EXPECT_EQ(reread.GetDirectoryBaseDN(), "dc=kiv,dc=test");

  TDirectoryServerSettings used = TDirectoryServerSettings::Get();
  EXPECT_EQ(used.Transport, TDirectoryTransport::StartTls);
  EXPECT_EQ(used.BindDN, BindUser);
  // Alice can be read anonymously too, as the last step shows, so finding her does not prove that
  // the user signed in. The wrong password further down does, because the search then fails.
  EXPECT_EQ(Alice(), "sAMAccountName=alice");

  // Shown again, the password field is empty and keeps the stored password when left so.
  dialog = Open();
  EXPECT_TRUE(Child<QLineEdit>(*dialog, "DirectoryPasswordEdit")->text().isEmpty());
  EXPECT_FALSE(Child<QLineEdit>(*dialog, "DirectoryPasswordEdit")->placeholderText().isEmpty());
  dialog->ApplyBtn()->click();
  EXPECT_EQ(Alice(), "sAMAccountName=alice");

  // A wrong password is the server's refusal, told as such.
  dialog = Open();
  Child<QLineEdit>(*dialog, "DirectoryPasswordEdit")->setText("not-the-password");
  dialog->ApplyBtn()->click();
  // This is the LDAP library's text for result code 49, so the check depends on that wording.
  EXPECT_NE(Alice().find("Invalid credentials"), std::string::npos) << Alice();

  // Without a user the listings are anonymous, still over TLS, and the password is forgotten.
  dialog = Open();
  Child<QLineEdit>(*dialog, "DirectoryBindUserEdit")->clear();
  // The password field is empty here as it was two steps before, but there the user was still set
  // and the password was kept. It is the empty user that removes it.
  dialog->ApplyBtn()->click();
  EXPECT_FALSE(fOptions->GetUserLogins()->TryGetValue(DirectoryLoginKey(BindUser), kept));
  EXPECT_EQ(Alice(), "sAMAccountName=alice");
}

TEST_F(DirectoryServiceOptions, APlainConnectionIsWarnedOfAndRefusedByAServerThatRequiresTls) {
  Ref<TOptionDlg> dialog = Open();
  // A child of a hidden window is never visible in Qt, so without this the first check of the
  // warning would prove nothing and the second would fail.
  dialog->show();
  auto* warning = Child<QLabel>(*dialog, "DirectoryPlainWarningLabel");
  EXPECT_FALSE(warning->isVisible());
  Child<QRadioButton>(*dialog, "DirectoryPlainRadioButton")->setChecked(true);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_FALSE(Child<QLineEdit>(*dialog, "DirectoryCAFileEdit")->isEnabled()) << "no certificate is checked";
  Child<QLineEdit>(*dialog, "DirectoryServerUriEdit")->setText(QString::fromStdString(gServer->Uri()));
  dialog->ApplyBtn()->click();
  dialog->hide();
  EXPECT_EQ(fOptions->GetDirectoryTransport(), static_cast<int32_t>(TDirectoryTransport::Plain));
  EXPECT_NE(Alice().find("Confidentiality required"), std::string::npos) << Alice();
  // LDAPS needs its own address.
  dialog = Open();
  Child<QRadioButton>(*dialog, "DirectoryLdapsRadioButton")->setChecked(true);
  Child<QLineEdit>(*dialog, "DirectoryServerUriEdit")->setText(QString::fromStdString(gServer->LdapsUri()));
  // The plain step left this field disabled and unfilled, so the CA file is given here for the
  // certificate check.
  Child<QLineEdit>(*dialog, "DirectoryCAFileEdit")->setText(QString::fromStdString(gServer->CAFile()));
  dialog->ApplyBtn()->click();
  EXPECT_EQ(Alice(), "sAMAccountName=alice");
}

} // namespace
