/*
 * Chooses the interface language and serves texts from GNU gettext catalogues. Initialize takes a
 * language from the command line or the user's environment and hands it to SetCurrentLanguage,
 * which directs gettext through the LANGUAGE variable, sets the resource translator and then runs
 * the change handlers. Translate and TranslateWithContext bypass gettext while the language is
 * English. One state object holds the language, the folder and the user's languages under a mutex
 * that is not recursive, so code holding it must not call a function that takes it.
 */
#include "lib/core/Kiv.Localization.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <libintl.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

extern "C" int _nl_msg_cat_cntr; // glibc's catalogue generation; raised to drop cached lookups

namespace kiv {

namespace {

constexpr std::string_view kHansAliases = "zh-CN;zh-SG";
constexpr std::string_view kHantAliases = "zh-TW;zh-HK;zh-MO";

struct TCatalogue {
  std::string id;     // "pt-BR"
  std::string folder; // "pt_BR", the name gettext looks for
};

struct TLocalizationState {
  std::mutex lock;
  std::string current = "en";
  std::string folder;
  bool initialized = false;
  std::optional<std::vector<std::string>> userLanguages;
  TLanguageChangeEvent onChange;
  TSourceMemory sourceMemory;
};

// Created on first use and never deleted, so it still exists while other static objects are being
// destroyed at exit.
TLocalizationState& LocalizationState() {
  static TLocalizationState* s = new TLocalizationState;
  return *s;
}

// Brings ids into one form for comparison: "pt_BR" and "pt-BR" both become "pt-br".
std::string NormalizeId(std::string_view pId) {
  std::string id = LowerCaseText(pId);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

std::vector<TCatalogue> FindCatalogues() {
  std::vector<TCatalogue> list;
  std::error_code ec;
  std::string root = TLocalization::GetCatalogueFolder();
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, which leaves English as the only language.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    std::string name = entry.path().filename().string();
    std::error_code fileError;
    if (!std::filesystem::is_regular_file(entry.path() / "LC_MESSAGES" / "default.mo", fileError)) continue;
    std::string id = name;
    std::replace(id.begin(), id.end(), '_', '-');
    list.push_back({id, name});
  }
  return list;
}

// pNormalizedId must already have gone through NormalizeId, as only the catalogue's side is
// normalized here. Each call scans the folder anew.
std::optional<TCatalogue> FindCatalogue(std::string_view pNormalizedId) {
  for (auto& c : FindCatalogues())
    if (NormalizeId(c.id) == pNormalizedId) return c;
  return std::nullopt;
}

std::string Translator(std::string_view pSource) { return TLocalization::Translate(pSource); }

// "de-AT;de" as the LANGUAGE variable wants it: "de_AT:de".
std::string ToPosixList(std::string_view pAliases) {
  std::string out(pAliases);
  std::replace(out.begin(), out.end(), '-', '_');
  std::replace(out.begin(), out.end(), ';', ':');
  return out;
}

bool Contains(std::string_view pText, std::string_view pPart) { return FindText(pText, pPart) != std::string_view::npos; }

// Puts the regional aliases and "zh" beside the id: "de;zh-Hans;" becomes
// "de;zh-CN;zh-SG;zh-Hans;zh;", so that a user's "zh-CN" finds the catalogue "zh-Hans". The search
// goes on behind each hit, so inserted text, which holds the key again, is not expanded a second
// time.
void ExpandChinese(std::string& pText, std::string_view pId, std::string_view pAliases) {
  std::string replacement = std::string(pAliases) + ";" + std::string(pId) + ";zh;";
  std::string key = std::string(pId) + ";";
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = FindText(pText, key, pos)) != std::string::npos; pos = hit + key.size())
    out += pText.substr(pos, hit - pos) + replacement;
  pText = out + pText.substr(pos);
}

struct TLanguageName {
  const char* id;
  const char* native;
  const char* english;
};

constexpr TLanguageName kLanguageNames[] = {
    {"en", "English", "English"},
    {"bg", "български", "Bulgarian"},
    {"cs", "čeština", "Czech"},
    {"da", "dansk", "Danish"},
    {"de", "Deutsch", "German"},
    {"el", "Ελληνικά", "Greek"},
    {"es", "español", "Spanish"},
    {"fr", "français", "French"},
    {"hu", "magyar", "Hungarian"},
    {"it", "italiano", "Italian"},
    {"ja", "日本語", "Japanese"},
    {"ko", "한국어", "Korean"},
    {"nb", "norsk bokmål", "Norwegian Bokmål"},
    {"nb-NO", "norsk bokmål (Norge)", "Norwegian Bokmål (Norway)"},
    {"nl", "Nederlands", "Dutch"},
    {"pl", "polski", "Polish"},
    {"pt", "português", "Portuguese"},
    {"pt-BR", "português (Brasil)", "Portuguese (Brazil)"},
    {"ru", "русский", "Russian"},
    {"sk", "slovenčina", "Slovak"},
    {"sl", "slovenščina", "Slovenian"},
    {"tr", "Türkçe", "Turkish"},
    {"uk", "українська", "Ukrainian"},
    {"vi", "Tiếng Việt", "Vietnamese"},
    {"zh-Hans", "中文(简体)", "Chinese (Simplified)"},
    {"zh-Hant", "中文(繁體)", "Chinese (Traditional)"},
};

const TLanguageName* FindLanguageName(std::string_view pId) {
  std::string id = NormalizeId(pId);
  for (const auto& n : kLanguageNames)
    if (NormalizeId(n.id) == id) return &n;
  return nullptr;
}

// Works on the first code point and not the first byte, so "čeština" becomes "Čeština".
std::string UpperFirst(std::string_view pText) {
  if (pText.empty()) return {};
  size_t offset = 0;
  char32_t first = NextUtf8Char(pText, offset);
  return CharToUtf8(UpperCaseChar(first)) + std::string(pText.substr(offset));
}

// "de_AT.UTF-8@euro" becomes "de-AT"; "C" and "POSIX" name no language.
std::string LocaleNameToId(std::string_view pName) {
  // The suffix is cut off before the test, so "C.UTF-8" is refused as well as "C".
  std::string name(pName.substr(0, pName.find_first_of(".@")));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

} // namespace

// A std::function cannot be compared with another, so a handler is known by its token. Tokens
// count upwards and are not given out again after a Remove.
int TLanguageChangeEvent::Add(THandler pHandler) {
  std::lock_guard g(fLock);
  fHandlers.emplace_back(fNextToken, std::move(pHandler));
  return fNextToken++;
}

void TLanguageChangeEvent::Remove(int pToken) {
  std::lock_guard g(fLock);
  std::erase_if(fHandlers, [&](const auto& h) { return h.first == pToken; });
}

void TLanguageChangeEvent::Invoke(void* pSender, const std::string& pLanguage) {
  std::vector<std::pair<int, THandler>> handlers;
  {
    std::lock_guard g(fLock);
    handlers = fHandlers;
  }
  // Runs on the copy with the lock released, so a handler may itself call Add or Remove without a
  // deadlock. A handler removed during this loop can still be called by it.
  for (auto& h : handlers) h.second(pSender, pLanguage);
}

std::string TLocalization::GetCatalogueFolder() {
  auto& s = LocalizationState();
  std::lock_guard g(s.lock);
  // An empty folder means "not set", so passing an empty text to SetCatalogueFolder brings back
  // the default.
  if (s.folder.empty()) s.folder = TSystem::GetDataDir() + "locale";
  return s.folder;
}

void TLocalization::SetCatalogueFolder(std::string pFolder) {
  auto& s = LocalizationState();
  {
    std::lock_guard g(s.lock);
    s.folder = std::move(pFolder);
  }
  // Stands outside the locked block because GetCatalogueFolder takes the same mutex.
  bindtextdomain(TextDomain, GetCatalogueFolder().c_str());
  bind_textdomain_codeset(TextDomain, "UTF-8");
  ++_nl_msg_cat_cntr;
}

std::vector<std::string> TLocalization::GetAvailableLanguages() {
  std::vector<std::string> ids{"en"};
  for (auto& c : FindCatalogues())
    if (NormalizeId(c.id) != "en") ids.push_back(c.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string TLocalization::GetCurrentLanguage() {
  auto& s = LocalizationState();
  std::lock_guard g(s.lock);
  return s.current;
}

bool TLocalization::IsTranslated() { return !TextStartsWith(GetCurrentLanguage(), "en"); }

std::vector<std::string> TLocalization::GetUserPreferredLanguages() {
  auto& s = LocalizationState();
  std::lock_guard g(s.lock);
  if (s.userLanguages) return *s.userLanguages;
  std::vector<std::string> list;
  auto add = [&](std::string_view pName) {
    std::string id = LocaleNameToId(pName);
    if (!id.empty() && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  };
  // LANGUAGE comes first and a repeated id keeps its first place: "de_AT:de" with LANG
  // "de_AT.UTF-8" gives "de-AT", "de".
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view rest(language);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    // The first variable that is not empty decides, even when it is "C" and adds no language.
    if (value && *value) {
      add(value);
      break;
    }
  }
  // Kept from the first call on, because SetCurrentLanguage overwrites LANGUAGE and a later
  // reading would take the program's choice for the user's.
  s.userLanguages = list;
  return list;
}

bool TLocalization::MatchPreferredLanguage(std::string_view pAvailable, const std::vector<std::string>& pPreferred,
                                           std::string& pMatch, std::string& pCatalogueId) {
  pMatch.clear();
  pCatalogueId.clear();
  std::string expanded(pAvailable);
  ExpandChinese(expanded, "zh-Hans", kHansAliases);
  ExpandChinese(expanded, "zh-Hant", kHantAliases);
  // The expanded list holds aliases that may have no catalogue of their own. With "zh-Hant;"
  // available, "zh-TW" matches through the expansion and is turned into "zh-Hant" here; if
  // pAvailable itself lists "zh-TW;", the id stays as it is.
  auto chooseId = [&](const std::string& p, std::string fallback) {
    bool listed = Contains(pAvailable, p + ";");
    if (!listed && Contains(kHansAliases, p)) return std::string("zh-Hans");
    if (!listed && Contains(kHantAliases, p)) return std::string("zh-Hant");
    return fallback;
  };
  // The user's order decides: each preference is tried in full and then by its first two letters
  // before the next one gets a turn. With "de;pt-BR;" available and "de-AT" preferred, pMatch
  // becomes "de-AT" and pCatalogueId "de".
  for (const auto& p : pPreferred) {
    if (p.empty()) continue;
    if (Contains(expanded, p + ";")) {
      pMatch = p;
      pCatalogueId = chooseId(p, p);
      return true;
    }
    if (p.size() >= 2 && Contains(expanded, p.substr(0, 2) + ";")) {
      pMatch = p;
      pCatalogueId = chooseId(p, p.substr(0, 2));
      return true;
    }
  }
  return false;
}

std::string TLocalization::GetLanguageAliases(std::string_view pLanguage) {
  std::string id = pLanguage.empty() ? std::string("en") : std::string(pLanguage);
  if (id.find('-') != std::string::npos) {
    if (SameText(id, "zh-Hans")) return std::string(kHansAliases);
    if (SameText(id, "zh-Hant")) return std::string(kHantAliases);
    return id;
  }
  std::string match, catalogue;
  // Uses the match the other way round: with id as the only language on offer, it yields the
  // user's first preference that belongs to it. For "de" and the preferences "fr", "de-AT" that is
  // "de-AT".
  if (MatchPreferredLanguage(id + ";", GetUserPreferredLanguages(), match, catalogue)) return match;
  // Gettext needs no region here, so the neutral id stands for itself.
  return id;
}

void TLocalization::SetCurrentLanguage(std::string_view pLanguage) {
  std::string id = NormalizeId(pLanguage);
  TDebug::Log("SetCurrentLanguage(): " + std::string(pLanguage));
  if (SameText(id, GetCurrentLanguage())) return;
  std::optional<TCatalogue> catalogue = FindCatalogue(id);
  if (!catalogue && id != "en") return;
  (void)GetUserPreferredLanguages(); // the user's own choice, kept before LANGUAGE is changed below
  std::string aliases = GetLanguageAliases(id);
  TDebug::Log("TrySetPreferedLanguage(): " + aliases);
  std::string languageVariable = ToPosixList(aliases);
  if (catalogue) {
    // Gettext ignores LANGUAGE while the message locale is "C".
    const char* messages = setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
      setlocale(LC_MESSAGES, "C.UTF-8");
    bindtextdomain(TextDomain, GetCatalogueFolder().c_str());
    bind_textdomain_codeset(TextDomain, "UTF-8");
    // The id is in lower case by now and would make gettext look for "pt_br". The folder name in
    // front gives "pt_BR:pt_br", so the spelling on disk is tried first.
    languageVariable = catalogue->folder + ":" + languageVariable;
  }
  setenv("LANGUAGE", languageVariable.c_str(), 1);
  ++_nl_msg_cat_cntr;
  {
    auto& s = LocalizationState();
    std::lock_guard g(s.lock);
    s.current = id;
  }
  SetResourceTranslator(catalogue ? &Translator : nullptr);
  // Comes last and outside the lock: a handler that asks for the language or loads a text already
  // gets the new one. It receives the normalized id, such as "pt-br".
  GetOnChange().Invoke(nullptr, id);
}

void TLocalization::Initialize() {
  {
    auto& s = LocalizationState();
    std::lock_guard g(s.lock);
    if (s.initialized) return;
    // Set before the work starts, so a second call returns at once even while the first is still
    // choosing.
    s.initialized = true;
  }
  std::string language = TCommandLine::FindPathAfterSwitch("Language");
  if (language.empty()) {
    std::string available;
    for (const auto& id : GetAvailableLanguages()) available += id + ";";
    TDebug::Log("Available languages: " + available);
    std::string match;
    MatchPreferredLanguage(available, GetUserPreferredLanguages(), match, language);
    if (language.empty()) language = "en";
  }
  SetCurrentLanguage(language);
  // "en" is the current language from the start, so SetCurrentLanguage returns early for it and
  // leaves LANGUAGE alone; it is set here instead.
  if (SameText(language, "en")) setenv("LANGUAGE", ToPosixList(GetLanguageAliases("en")).c_str(), 1);
}

std::string TLocalization::Translate(std::string_view pText) {
  // An empty text must not reach gettext, which answers it with the catalogue's header entry.
  if (pText.empty() || !IsTranslated()) return std::string(pText);
  std::string key(pText);
  // Without a translation dgettext returns the pointer it was given, so the result is copied into
  // a string while key still exists.
  return dgettext(TextDomain, key.c_str());
}

std::string TLocalization::TranslateWithContext(std::string_view pText, std::string_view pContext) {
  if (pText.empty() || !IsTranslated()) return std::string(pText);
  std::string key = std::string(pContext) + '\004' + std::string(pText);
  const char* result = dgettext(TextDomain, key.c_str());
  // The same pointer back means that there is no entry. The plain text is returned then, since key
  // would show the context to the user.
  return result == key.c_str() ? std::string(pText) : std::string(result);
}

std::string TLocalization::GetNativeName(std::string_view pLanguage) {
  const TLanguageName* n = FindLanguageName(pLanguage);
  return n ? std::string(n->native) : std::string(pLanguage);
}

std::string TLocalization::GetLocalizedName(std::string_view pLanguage) {
  const TLanguageName* n = FindLanguageName(pLanguage);
  // The English name doubles as the key under which the translated name is looked up.
  return n ? LoadResString(n->english) : std::string(pLanguage);
}

std::string TLocalization::GetLangID(std::string_view pNativeName) {
  auto ids = GetAvailableLanguages();
  for (const auto& id : ids)
    if (SameText(GetNativeName(id), pNativeName)) return id;
  // Capitalized names are tried only after no plain name has matched for any id.
  for (const auto& id : ids)
    if (SameText(UpperFirst(GetNativeName(id)), pNativeName)) return id;
  throw EInvalidArgumentValue("pNativeName", pNativeName, "No available language found!");
}

TLanguageChangeEvent& TLocalization::GetOnChange() { return LocalizationState().onChange; }

// The returned object has a Lock of its own, separate from the state's mutex, which is not held
// here; callers have to take it around their use of Texts.
TSourceMemory& TLocalization::GetSourceMemory() { return LocalizationState().sourceMemory; }

} // namespace kiv
