/*
 * Tests the language switch on real gettext catalogues. The fixture compiles the test data's .po
 * files with msgfmt into a temporary folder once for the suite and points TLocalization at it; the
 * tests then switch languages and compare translated texts, change events, preferred-language
 * matching and language names. The current language is shared by the whole process, so every test
 * ends by going back to English.
 */
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.Resources.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

extern char** environ;

using namespace kiv;
using namespace kiv::logtest;

namespace {

// Compiles every catalogue source of the test data with msgfmt, keeping the folder layout.
bool CompileCatalogues(const std::string& pSource, const std::string& pTarget, std::string& pError) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(pSource, ec)) {
    if (entry.path().extension() != ".po") continue;
    auto relative = std::filesystem::relative(entry.path(), pSource).replace_extension(".mo");
    std::string output = (std::filesystem::path(pTarget) / relative).string();
    // msgfmt does not create folders for its output, so they have to exist before it starts.
    std::filesystem::create_directories(std::filesystem::path(output).parent_path());
    std::string input = entry.path().string();
    // The array points into output and input, which must outlive the spawn call, and ends with the
    // null pointer that spawn requires.
    std::vector<char*> argv{const_cast<char*>("msgfmt"), const_cast<char*>("-o"), output.data(), input.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "msgfmt", nullptr, nullptr, argv.data(), environ) != 0) {
      pError = "msgfmt could not be started (package gettext)";
      return false;
    }
    int status = 0;
    // Waiting here finishes one catalogue before the next starts. The exit status has a meaning
    // only after a normal exit, so WIFEXITED is asked first; a child killed by a signal counts as
    // failed.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      pError = "msgfmt failed for " + input;
      return false;
    }
  }
  return !ec;
}

} // namespace

class Localization : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sCatalogues = new TTempFolder;
    const char* data = std::getenv("KIV_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::string error;
    // The catalogues must be in place before the folder is handed to TLocalization below; a failed
    // assertion leaves the setup at this point.
    ASSERT_TRUE(CompileCatalogues(std::string(data) + "/locale", sCatalogues->Path(), error)) << error;
    // Kept so that the teardown can restore it. An empty value is treated like an unset one and
    // removed there.
    if (const char* language = std::getenv("LANGUAGE")) sLanguage = language;
    TLocalization::SetCatalogueFolder(sCatalogues->Path());
  }
  static void TearDownTestSuite() {
    // Goes back to English before the folder with the catalogues is deleted.
    TLocalization::SetCurrentLanguage("en");
    if (sLanguage.empty())
      unsetenv("LANGUAGE");
    else
      setenv("LANGUAGE", sLanguage.c_str(), 1);
    delete sCatalogues;
    sCatalogues = nullptr;
  }
  void TearDown() override { TLocalization::SetCurrentLanguage("en"); }

  static TTempFolder* sCatalogues;
  static std::string sLanguage;
};

TTempFolder* Localization::sCatalogues = nullptr;
std::string Localization::sLanguage;

TEST_F(Localization, AvailableLanguagesAlwaysHoldEnglish) {
  EXPECT_EQ(TLocalization::GetAvailableLanguages(), (std::vector<std::string>{"de", "en", "pt-BR"}));
  EXPECT_EQ(TLocalization::GetCurrentLanguage(), "en");
  EXPECT_FALSE(TLocalization::IsTranslated());
}

TEST_F(Localization, SwitchingTheCatalogue) {
  std::vector<std::string> events;
  // The handler holds a reference to the local events list, so it has to be removed before the
  // test returns.
  int token = TLocalization::GetOnChange().Add([&](void* sender, const std::string& id) {
    EXPECT_EQ(sender, nullptr);
    events.push_back(id);
  });

  TLocalization::SetCurrentLanguage("de");
  EXPECT_EQ(TLocalization::GetCurrentLanguage(), "de");
  EXPECT_TRUE(TLocalization::IsTranslated());
  EXPECT_EQ(LoadResString("Sunday"), "Sonntag");
  EXPECT_EQ(LoadResString("not in the catalogue"), "not in the catalogue");
  EXPECT_EQ(TDateUtils::DayOfWeekToString(1), "Sonntag");
  EXPECT_EQ(TDateUtils::SecondsToTimeString(7200), "2 Stunden");
  EXPECT_EQ(TTimespan::Create(0, 3, TDateValue::dvMonths, false).ToString(), "In den letzten 3 Monate");
  // The serialized form stays English whatever the language, while ToString follows the catalogue.
  EXPECT_EQ(TTimespan::Create(0, 3, TDateValue::dvMonths, false).ToSerializableString(), "Within the last 3 months");
  // The same English text can have one translation for a context and another without: "Senden"
  // here, "Schicken" below. "Close" has no entry for its context and comes back as it was.
  EXPECT_EQ(TLocalization::TranslateWithContext("Send", "TMEAssistantForm.SendButton.Caption"), "Senden");
  EXPECT_EQ(TLocalization::Translate("Send"), "Schicken");
  EXPECT_EQ(TLocalization::TranslateWithContext("Close", "TMEAssistantForm.CloseButton.Caption"), "Close");
  EXPECT_EQ(TLocalization::GetLocalizedName("de"), "Deutsch");
  TLocalization::SetCurrentLanguage("DE"); // the current one: nothing happens

  // The underscore form is accepted, and the language is then reported in lower case with a
  // hyphen.
  TLocalization::SetCurrentLanguage("pt_BR");
  EXPECT_EQ(TLocalization::GetCurrentLanguage(), "pt-br");
  EXPECT_EQ(LoadResString("Sunday"), "Domingo");
  EXPECT_EQ(LoadResString("Monday"), "Monday"); // no German leftovers
  TLocalization::SetCurrentLanguage("PT-BR");
  TLocalization::SetCurrentLanguage("fr"); // no catalogue: ignored
  EXPECT_EQ(TLocalization::GetCurrentLanguage(), "pt-br");

  TLocalization::SetCurrentLanguage("en");
  EXPECT_EQ(LoadResString("Sunday"), "Sunday");
  EXPECT_EQ(TLocalization::GetLocalizedName("de"), "German");
  // Three real changes give three events; "DE" and "PT-BR", which were already current, and "fr",
  // which has no catalogue, give none.
  EXPECT_EQ(events, (std::vector<std::string>{"de", "pt-br", "en"}));
  TLocalization::GetOnChange().Remove(token);
  TLocalization::SetCurrentLanguage("de");
  EXPECT_EQ(events.size(), 3u);
}

// Preferences are tried in order, and the match keeps the user's spelling while the catalogue may
// be more general: "de-DE" uses "de". With "ja-JP" unavailable, "EN-gb" comes next and yields
// "EN", cut from the preference and not from the list. An empty preference is passed over.
TEST_F(Localization, PreferredLanguageMatch) {
  struct Case {
    const char* available;
    std::vector<std::string> preferred;
    const char* match;
    const char* catalogue;
  } cases[] = {
      {"en;nb-NO;", {"nb-NO", "en-US"}, "nb-NO", "nb-NO"},
      {"de;en;", {"de-DE"}, "de-DE", "de"},
      {"en;pt;pt-BR;", {"pt-BR"}, "pt-BR", "pt-BR"},
      {"en;zh-Hant;", {"zh-TW"}, "zh-TW", "zh-Hant"},
      {"en;zh-Hant;", {"zh-HK"}, "zh-HK", "zh-Hant"},
      // zh-HK finds "zh;" of the simplified script but stays with its own one, which has no catalogue.
      {"en;zh-Hans;", {"zh-HK"}, "zh-HK", "zh-Hant"},
      {"en;zh-Hans;", {"zh-SG"}, "zh-SG", "zh-Hans"},
      {"en;fr;", {"", "fr-CA"}, "fr-CA", "fr"},
      {"en;de;", {"ja-JP", "EN-gb"}, "EN-gb", "EN"},
      {"de;", {"ja-JP"}, "", ""},
  };
  for (const auto& c : cases) {
    std::string match, catalogue;
    // An empty expected match stands for the result false, with both outputs empty.
    EXPECT_EQ(TLocalization::MatchPreferredLanguage(c.available, c.preferred, match, catalogue), *c.match != 0);
    EXPECT_EQ(match, c.match) << c.available;
    EXPECT_EQ(catalogue, c.catalogue) << c.available;
  }
  EXPECT_EQ(TLocalization::GetLanguageAliases("zh-Hans"), "zh-CN;zh-SG");
  EXPECT_EQ(TLocalization::GetLanguageAliases("ZH-HANT"), "zh-TW;zh-HK;zh-MO");
  EXPECT_EQ(TLocalization::GetLanguageAliases("pt-BR"), "pt-BR");
}

TEST_F(Localization, LanguageNames) {
  EXPECT_EQ(TLocalization::GetNativeName("de"), "Deutsch");
  EXPECT_EQ(TLocalization::GetNativeName("pt_BR"), "português (Brasil)");
  EXPECT_EQ(TLocalization::GetNativeName("xx-YY"), "xx-YY");
  EXPECT_EQ(TLocalization::GetLocalizedName("pt-BR"), "Portuguese (Brazil)");
  // The way back from native name to language code ignores letter case; an unknown name raises an
  // exception, whereas GetNativeName returns an unknown code unchanged.
  EXPECT_EQ(TLocalization::GetLangID("deutsch"), "de");
  EXPECT_EQ(TLocalization::GetLangID("Português (Brasil)"), "pt-BR");
  try {
    TLocalization::GetLangID("Klingon");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The parameter pNativeName was invalid: \"Klingon\"     (No available language found!)");
  }
}
