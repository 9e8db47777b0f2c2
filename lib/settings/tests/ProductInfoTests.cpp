/*
 * Checks the names, version texts and web addresses derived from the product information, and the
 * settings and program path handling of the application around it. Most tests change the one
 * object behind ProductInfo() with Assign and then read the derived texts. Addresses also need
 * sites, which are passed in with SetSites or read from the registry. This state is shared by the
 * process, so the fixture resets it after each test.
 */
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/core/Kiv.Resources.h"

#include "testsupport/Kiv.Test.Settings.h"

using namespace kiv;
using kiv::testing::TSettingsTest;

namespace {

class TProductInfoTest : public TSettingsTest {
protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    // Read before the test body runs, because a test may switch the language for the whole
    // process.
    fSavedLanguage = TLocalization::GetCurrentLanguage();
  }
  void TearDown() override {
    ProductInfo().Assign("Vastmere", "", false, "VM", 0);
    // Cleared after Assign so that no name stays behind: a help file once set would survive the
    // next test's Assign.
    ProductInfo().SetHelpFile("");
    ProductInfo().ChangeEdition("");
    TProductInfo::SetSites({});
    if (TLocalization::GetCurrentLanguage() != fSavedLanguage) TLocalization::SetCurrentLanguage(fSavedLanguage);
    TSettingsTest::TearDown();
  }

  // Different hosts or paths for each kind of site, so that an address built from the wrong field
  // fails the comparison.
  static TProductSites Sites() {
    TProductSites s;
    s.HomeURL = "https://www.example.test";
    // Ends in a slash on purpose: KivHomeURL is expected to return it without one.
    s.HomeURLGerman = "https://www.example.test/de/";
    s.KnowledgeBaseURL = "https://kb.example.test";
    s.KnowledgeBaseURLGerman = "https://kb.example.test/de";
    s.ManualURL = "https://manual.example.test";
    s.ManualURLGerman = "https://handbuch.example.test";
    s.CustomerURL = "https://customer.example.test";
    s.MailDomain = "example.test";
    s.MailDomainGerman = "example.test.de";
    return s;
  }
  std::string fSavedLanguage;
};

TEST_F(TProductInfoTest, TheTitleHelpFileAndPageNameFollowTheEditionRule) {
  struct TCase {
    std::string Edition;
    bool InTitle;
    // The edition enters the names only when InTitle is true. "E" is then added after a blank in
    // the title, directly in the help file and crash names, and as "_e" in the lower-case page
    // name; "Pro" with false changes nothing.
    std::string Title, HelpFile, PageName, CrashName;
  } cases[] = {
      {"", false, "Vastmere", "Vastmere.chm", "vastmere", "Vastmere"},
      {"E", true, "Vastmere E", "VastmereE.chm", "vastmere_e", "VastmereE"},
      {"Pro", false, "Vastmere", "Vastmere.chm", "vastmere", "Vastmere"},
  };
  for (const auto& c : cases) {
    // Without this the second row would still report the first row's "Vastmere.chm".
    ProductInfo().SetHelpFile("");
    ProductInfo().Assign("Vastmere", c.Edition, c.InTitle, "", 0);
    EXPECT_EQ(GetApplicationTitle(), c.Title);
    EXPECT_EQ(ProductInfo().HelpFile(), c.HelpFile);
    EXPECT_EQ(ProductInfo().PageName(), c.PageName);
    EXPECT_EQ(ProductInfo().CrashReportApplicationName(), c.CrashName);
  }
  // A help file once set stays; the short name is kept when none is given.
  ProductInfo().Assign("Vastmere", "X", true, "VM", 7);
  ProductInfo().Assign("Vastmere", "X", true, "", 7);
  // Edition "X" in the title would give "VastmereX.chm", but the name from the last row of the
  // loop is still set.
  EXPECT_EQ(ProductInfo().HelpFile(), "Vastmere.chm");
  EXPECT_EQ(ProductInfo().MatomoShortName(), "VM");
  EXPECT_EQ(ProductInfo().MatomoTelemetryID(), 7);
}

TEST_F(TProductInfoTest, InfoTextsAddEditionAndVersion) {
  std::string version = TProductInfo::GetProductVersion();
  ProductInfo().Assign("Vastmere", "", false, "VM", 0);
  EXPECT_EQ(ProductInfo().GetInfoString({TAdditionalProductInfo::piVersion}), "V" + version);
  // An empty edition adds no text and no blank before the version.
  EXPECT_EQ(ProductInfo().GetInfoString({TAdditionalProductInfo::piEdition, TAdditionalProductInfo::piVersion}),
            "V" + version);
  EXPECT_EQ(ProductInfo().GetInfoString({TAdditionalProductInfo::piOutDated}), "");
  EXPECT_EQ(ProductInfo().ProductName(TAdditionalProductInfos{}), "Vastmere");
  ProductInfo().ChangeEdition("Pro");
  // The edition appears because it is asked for, although Assign was called with false for showing
  // it in the title.
  EXPECT_EQ(ProductInfo().ProductName({TAdditionalProductInfo::piEdition, TAdditionalProductInfo::piVersion}),
            "Vastmere Pro V" + version);
  EXPECT_EQ(TProductInfo::ProductName(true), "Vastmere Pro");
  EXPECT_EQ(TProductInfo::Bitness(), "64 Bit Edition");
}

TEST_F(TProductInfoTest, AddressesAreEmptyUntilTheSitesAreConfigured) {
  // Holds after tests that configure sites because TearDown sets empty ones.
  EXPECT_EQ(ProductInfo().ProductPage(), "");
  EXPECT_EQ(ProductInfo().HelpPage("index"), "");
  EXPECT_EQ(ProductInfo().KivSupportURL(), "");
  EXPECT_EQ(ProductInfo().MailAddress(), "");
  EXPECT_EQ(ProductInfo().KnowledgeBasePage(), "");
}

TEST_F(TProductInfoTest, AddressesOfTheConfiguredSites) {
  TLocalization::SetCurrentLanguage("en");
  // The addresses below contain "EN", so the test cannot run where the language switch has no
  // effect.
  if (TLocalization::GetCurrentLanguage() != "en") GTEST_SKIP() << "no English interface";
  TProductInfo::SetSites(Sites());
  // The hyphen shows two rules: page addresses keep the whole name in lower case, while the mail
  // address uses only the part before it, "vast".
  ProductInfo().Assign("Vast-mere", "", false, "VM", 0);
  EXPECT_EQ(ProductInfo().KivHomeURL(), "https://www.example.test");
  // The language is matched without regard to case or region, so "DE-at" selects the German site;
  // "fr" has no site of its own and gets the general one.
  EXPECT_EQ(ProductInfo().KivHomeURL("DE-at"), "https://www.example.test/de");
  EXPECT_EQ(ProductInfo().KivHomeURL("fr"), "https://www.example.test");
  EXPECT_EQ(ProductInfo().ProductPage(), "https://www.example.test/vast-mere");
  EXPECT_EQ(ProductInfo().KnowledgeBasePage(), "https://kb.example.test/vast-mere");
  EXPECT_EQ(ProductInfo().HelpPage(), "https://manual.example.test/vast-mere/EN/");
  EXPECT_EQ(ProductInfo().HelpPage("index"), "https://manual.example.test/vast-mere/EN/?index.html");
  // A page that already has the ending, in any case, is not given a second ".html".
  EXPECT_EQ(ProductInfo().HelpPage("index.HTML"), "https://manual.example.test/vast-mere/EN/?index.HTML");
  EXPECT_EQ(ProductInfo().MailAddress(), "vast@example.test");
  std::string support = ProductInfo().KivSupportURL();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // article number after it is not compared.
  EXPECT_EQ(support.rfind("https://customer.example.test/contact.php?article_no=", 0), 0u) << support;
  EXPECT_NE(support.find("&version_no=" + TProductInfo::GetFileVersion() + "&language=EN"), std::string::npos);
}

TEST_F(TProductInfoTest, TheSitesAreSettingsOfTheRegistry) {
  std::string key = TKivApplication::GetRegistryKey() + "\\Sites";
  // HomeURL is written for machine and user, and the user's value wins; CustomerURL exists for the
  // machine only and is used as it is.
  TRegUtils::SetKeyString(key, "HomeURL", "https://machine.example.test", HKEY::HKEY_LOCAL_MACHINE);
  TRegUtils::SetKeyString(key, "HomeURL", "https://user.example.test", HKEY::HKEY_CURRENT_USER);
  // A value that does not fit is read as empty: a file address is no site, and a mail domain must
  // not contain "@".
  TRegUtils::SetKeyString(key, "ManualURL", "file:///etc/passwd", HKEY::HKEY_LOCAL_MACHINE);
  TRegUtils::SetKeyString(key, "MailDomain", "a@b", HKEY::HKEY_LOCAL_MACHINE);
  TRegUtils::SetKeyString(key, "CustomerURL", "https://shop.example.test", HKEY::HKEY_LOCAL_MACHINE);
  TProductSites sites = TKivApplication::ReadProductSites();
  EXPECT_EQ(sites.HomeURL, "https://user.example.test");
  EXPECT_EQ(sites.CustomerURL, "https://shop.example.test");
  EXPECT_EQ(sites.ManualURL, "");
  EXPECT_EQ(sites.MailDomain, "");
}

TEST_F(TProductInfoTest, TheShortNameIsRequiredOutsideTests) {
  EXPECT_TRUE(IsTestRunExecutable("/build/lib/settings/kiv_settings_tests"));
  // The ending ".exe" and upper case do not matter. "tests" must be the whole name or follow a
  // separator such as "_" or ".", which is why "MyTests" is refused.
  EXPECT_TRUE(IsTestRunExecutable("C:\\x/Vastmere.TESTS.exe"));
  EXPECT_TRUE(IsTestRunExecutable("/opt/Tests"));
  EXPECT_FALSE(IsTestRunExecutable("/opt/vastmere/vastmere"));
  EXPECT_FALSE(IsTestRunExecutable("/opt/MyTests"));
  EXPECT_TRUE(TKivApplication::IsTestRun());
}

TEST_F(TProductInfoTest, TheCommandLineParametersLoseTheProgramPath) {
  struct TCase {
    std::string Line;
    size_t Count;
    // Expected text for a line with Count parameters. A quoted path may contain blanks, and outer
    // blanks are trimmed while the two between "-a" and "/b" stay. With a count of 0 the result is
    // empty even if "-x" follows the path.
    std::string Parameters;
  } cases[] = {
      {"\"/opt/my app/vastmere\" -a /b", 2, "-a /b"},
      {"  /opt/vastmere -a  /b  ", 2, "-a  /b"},
      {"/opt/vastmere", 0, ""},
      {"/opt/vastmere -x", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TKivApplication::StripProgramPath(c.Line, c.Count), c.Parameters) << c.Line;
}

} // namespace
