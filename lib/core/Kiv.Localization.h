// The user-interface language: chosen at start-up, switched on request, listed from the
// translation catalogues that exist. Texts come from GNU gettext catalogues of the text domain
// "default", one per language, kept as <folder>/<id>/LC_MESSAGES/default.mo; English is the
// source language and needs none. Language ids are written like "de", "pt-BR", "zh-Hans"; the
// catalogue folders may spell them in another case and with "_".
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

// A multicast event of handlers taking a sender and the new language id.
class TLanguageChangeEvent {
public:
  using THandler = std::function<void(void* pSender, const std::string& pLanguage)>;
  // Returns a token for Remove.
  int Add(THandler pHandler);
  void Remove(int pToken);
  void Invoke(void* pSender, const std::string& pLanguage);

private:
  std::mutex fLock;
  std::vector<std::pair<int, THandler>> fHandlers;
  int fNextToken = 1;
};

struct TSourceMemory {
  std::mutex Lock;
  std::unordered_map<std::string, std::string> Texts;
};

class TLocalization {
public:
  static constexpr const char* TextDomain = "default";

  // Once per process: the language of the "Language" switch, else the best match of the user's
  // preferred languages among the catalogues, else English.
  static void Initialize();
  static std::string GetCurrentLanguage();
  // Ids compare ignoring case and "_"/"-" (pt_BR switches to pt-br). A language without a
  // catalogue, and the current one, change nothing. Runs the change event after a switch.
  static void SetCurrentLanguage(std::string_view pLanguage);
  // True when the current language is not English.
  static bool IsTranslated();
  // The ids with a catalogue, and "en", sorted.
  static std::vector<std::string> GetAvailableLanguages();
  // The language's name in that language; the id itself when it is not known.
  static std::string GetNativeName(std::string_view pLanguage);
  // The language's name in the current user-interface language.
  static std::string GetLocalizedName(std::string_view pLanguage);
  // The available id with that native name; EInvalidArgumentValue for "pNativeName" when none.
  static std::string GetLangID(std::string_view pNativeName);
  static TLanguageChangeEvent& GetOnChange();
  static TSourceMemory& GetSourceMemory();

  // The text in the current language, and with a message context ("TMEForm.Button.Caption").
  static std::string Translate(std::string_view pText);
  static std::string TranslateWithContext(std::string_view pText, std::string_view pContext);

  // Where the catalogues are; the folder "locale" beside the program by default.
  static std::string GetCatalogueFolder();
  static void SetCatalogueFolder(std::string pFolder);

  // The user's languages in order of preference from LANGUAGE, LC_ALL, LC_MESSAGES and LANG as
  // they were when the program started ("de_AT.UTF-8" becomes "de-AT").
  static std::vector<std::string> GetUserPreferredLanguages();
  // The preferred-language match: pAvailable holds every id followed by ";". Gives the user's
  // matching language and the catalogue id to use; false (both empty) when none matches.
  static bool MatchPreferredLanguage(std::string_view pAvailable, const std::vector<std::string>& pPreferred,
                                     std::string& pMatch, std::string& pCatalogueId);
  // The languages that stand for an id when the process's preferred languages are set
  // ("zh-Hans" gives "zh-CN;zh-SG", "de" the user's own German such as "de-AT").
  static std::string GetLanguageAliases(std::string_view pLanguage);
};

} // namespace kiv
