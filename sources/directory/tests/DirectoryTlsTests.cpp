// The directory search against slapds of the test's own on loopback that speak TLS with a
// certificate from a certificate authority made for the test: StartTLS and LDAPS with a bind user,
// refused passwords and certificates, and no plain fall-back either way.
#include "testsupport/Kiv.Test.LdapServer.h"

#include "sources/directory/Kiv.Directory.Ldap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;
using kiv::ldap_test::TLdapServer;
using kiv::ldap_test::TLdapServerOptions;

namespace {

constexpr const char* ReaderDN = "cn=reader,dc=kiv,dc=test";

// The process id makes the password differ between runs; process 4711 gets pw-4711-reader. The
// text is distinctive enough to be searched for in the error messages below.
std::string ReaderPassword() { return "pw-" + std::to_string(::getpid()) + "-reader"; }

// LDIF text, in which the blank line divides the two records. Alice is what the filter finds;
// reader exists to bind and so carries a userPassword, which has to match what Settings() sends.
std::string TlsEntries() {
  return "dn: cn=alice,dc=kiv,dc=test\nobjectClass: user\ncn: alice\nsAMAccountName: alice\n\n"
         "dn: cn=reader,dc=kiv,dc=test\nobjectClass: person\ncn: reader\nsn: r\nuserPassword: " +
         ReaderPassword() + "\n";
}

// Both servers start once for the suite and are shared by its tests, while the directory settings
// are global and are put back after each test.
class DirectoryTlsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // This server also supplies the authority's file and the ldaps address, so Settings() needs it
    // even for a case aimed at gPlainOnly.
    gTlsOnly = new TLdapServer(TlsEntries(), TLdapServerOptions{.Tls = true, .RequireTls = true});
    gPlainOnly = new TLdapServer(TlsEntries());
  }
  static void TearDownTestSuite() {
    delete gTlsOnly;
    delete gPlainOnly;
    gTlsOnly = gPlainOnly = nullptr;
  }
  void SetUp() override {
    // A server that gives a reason not to run makes the test fail instead of passing unnoticed; a
    // fatal failure here keeps googletest from running the test body.
    for (TLdapServer* server : {gTlsOnly, gPlainOnly})
      if (!server->SkipReason().empty()) FAIL() << server->SkipReason();
  }
  void TearDown() override { TDirectoryServerSettings::Set({}); }

  // The names found for alice, or the error's message.
  static std::string Search(const TDirectoryServerSettings& pSettings) {
    TDirectoryServerSettings::Set(pSettings);
    try {
      // Rows and entries are joined without a separator: one match gives exactly
      // sAMAccountName=alice, and a second one would lengthen the text and fail the comparison.
      std::string found;
      for (const std::vector<std::string>& row :
           TLdapDirectorySearch().Search("LDAP://kiv.test", "(sAMAccountName=alice)", "sAMAccountName"))
        for (const std::string& entry : row) found += entry;
      return found;
    } catch (const EADSISearchException& e) {
      return std::string("error: ") + e.what();
    }
  }
  // A complete set that the TLS server accepts when the address and a TLS transport agree; the
  // variants below start from it.
  static TDirectoryServerSettings Settings(const std::string& pUri, TDirectoryTransport pTransport) {
    TDirectoryServerSettings settings;
    settings.Uri = pUri;
    settings.Transport = pTransport;
    settings.CAFile = gTlsOnly->CAFile();
    settings.BindDN = ReaderDN;
    settings.Password = ReaderPassword();
    settings.TimeOut = 5000;
    return settings;
  }

  static inline TLdapServer* gTlsOnly = nullptr;
  static inline TLdapServer* gPlainOnly = nullptr;
};

TEST_F(DirectoryTlsTest, ABindUserReadsOverStartTlsAndLdapsWithTheTrustedAuthority) {
  EXPECT_EQ(Search(Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls)), "sAMAccountName=alice");
  EXPECT_EQ(Search(Settings(gTlsOnly->LdapsUri(), TDirectoryTransport::Ldaps)), "sAMAccountName=alice");
  // Without a bind user the search is anonymous, still over TLS.
  TDirectoryServerSettings anonymous = Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls);
  // Both go together, since a user without a password is an error, as the next test shows.
  anonymous.BindDN.clear();
  anonymous.Password.clear();
  EXPECT_EQ(Search(anonymous), "sAMAccountName=alice");
}

TEST_F(DirectoryTlsTest, RefusedSignInsCertificatesAndPlainConnectionsAreClearErrors) {
  struct Case {
    const char* Name;
    TDirectoryServerSettings Settings;
    const char* Expected;
  };
  TDirectoryServerSettings wrongPassword = Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls);
  // The wrong password begins with the right one, so the search for the password in the messages
  // below would find either of them.
  wrongPassword.Password = ReaderPassword() + "-wrong";
  TDirectoryServerSettings noPassword = Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls);
  // The name stays. An LDAP server may treat a name with an empty password as an anonymous bind,
  // so the search has to refuse this before it looks like a successful sign-in.
  noPassword.Password.clear();
  TDirectoryServerSettings systemAuthorities = Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls);
  systemAuthorities.CAFile.clear();
  TDirectoryServerSettings ldapsSystemAuthorities = Settings(gTlsOnly->LdapsUri(), TDirectoryTransport::Ldaps);
  ldapsSystemAuthorities.CAFile.clear();
  TDirectoryServerSettings missingAuthorities = Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls);
  missingAuthorities.CAFile = "/nonexistent/kiv-ca.pem";
  const Case cases[] = {
      {"wrong password", wrongPassword, "Unable to sign in to the directory ldap://127.0.0.1:"},
      {"user without password", noPassword, "no password is kept for this user"},
      {"authority the system does not know", systemAuthorities,
       "Unable to start TLS with the directory ldap://127.0.0.1:"},
      {"LDAPS with an authority the system does not know", ldapsSystemAuthorities,
       "Unable to open a TLS connection to the directory ldaps://127.0.0.1:"},
      {"a file of authorities that is not there", missingAuthorities,
       "the certificate authorities of /nonexistent/kiv-ca.pem cannot be read"},
      {"StartTLS to a server without TLS", Settings(gPlainOnly->Uri(), TDirectoryTransport::StartTls),
       "Unable to start TLS with the directory"},
      {"plain to a server that requires TLS", Settings(gTlsOnly->Uri(), TDirectoryTransport::Plain),
       "Unable to sign in to the directory"},
      {"LDAPS with an ldap:// address", Settings(gTlsOnly->Uri(), TDirectoryTransport::Ldaps),
       "LDAPS needs an address beginning ldaps://"},
      {"StartTLS with an ldaps:// address", Settings(gTlsOnly->LdapsUri(), TDirectoryTransport::StartTls),
       "need an address beginning ldap://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string result = Search(c.Settings);
    // rfind with position 0 matches only at the very start, so the result must come from the catch
    // branch of Search.
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
    EXPECT_NE(result.find(c.Expected), std::string::npos) << result;
    EXPECT_EQ(result.find(ReaderPassword()), std::string::npos) << "the password is in no message: " << result;
  }
  EXPECT_NE(Search(systemAuthorities).find("a certificate authority the system trusts"), std::string::npos);
  // The server refused the wrong password itself, and it said why plain was refused.
  EXPECT_NE(Search(wrongPassword).find("Invalid credentials"), std::string::npos);
  // The first letter is left out so that the match holds with a capital or a small c.
  EXPECT_NE(Search(Settings(gTlsOnly->Uri(), TDirectoryTransport::Plain)).find("onfidentiality"), std::string::npos);
}

TEST_F(DirectoryTlsTest, TheSettingsComeFromTheSourceUntilFixedOnesAreSet) {
  int asked = 0;
  TDirectoryServerSettings fromSource = Settings(gTlsOnly->Uri(), TDirectoryTransport::StartTls);
  fromSource.BaseDN = "dc=kiv,dc=test";
  // The lambda holds references to asked and fromSource: later changes to fromSource show at the
  // next query, and the source must not be asked once this test has returned.
  TDirectoryServerSettings::SetSource([&] {
    ++asked;
    return fromSource;
  });
  std::string uri, baseDN;
  ASSERT_TRUE(TLdapDirectorySearch::SplitBasePath("LDAP://other.example", uri, baseDN));
  EXPECT_EQ(uri, gTlsOnly->Uri());
  EXPECT_EQ(baseDN, "dc=kiv,dc=test") << "the configured base replaces the domain's";
  EXPECT_EQ(asked, 1);
  // Without an address the domain names the server, the scheme follows the protection.
  fromSource.Uri.clear();
  fromSource.BaseDN.clear();
  fromSource.Transport = TDirectoryTransport::Ldaps;
  ASSERT_TRUE(TLdapDirectorySearch::SplitBasePath("LDAP://corp.example", uri, baseDN));
  EXPECT_EQ(uri, "ldaps://corp.example");
  EXPECT_EQ(baseDN, "DC=corp,DC=example");
  // Fixed settings displace the source, so the next split uses the defaults and asked stays at 2.
  TDirectoryServerSettings::Set({});
  ASSERT_TRUE(TLdapDirectorySearch::SplitBasePath("LDAP://corp.example", uri, baseDN));
  EXPECT_EQ(uri, "ldap://corp.example");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(TDirectoryServerSettings().Transport, TDirectoryTransport::StartTls) << "protected unless chosen otherwise";
}

} // namespace
