#include "lib/core/Kiv.ProductInfo.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.Links.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <charconv>

namespace kiv {

namespace {

struct TProcessFacts {
  std::mutex lock;
  std::function<std::string()> version;
  std::function<bool()> outDated;
  TProductSites sites;
};

TProcessFacts& Facts() {
  static auto* facts = new TProcessFacts;
  return *facts;
}

std::string Lower(std::string_view s) { return LowerCaseText(s); }

} // namespace

TProductInfo& ProductInfo() {
  static auto* info = new TProductInfo;
  return *info;
}

bool IsTestRunExecutable(std::string_view pExecutablePath) {
  std::string_view name = pExecutablePath;
  if (auto p = name.rfind('/'); p != std::string_view::npos) name.remove_prefix(p + 1);
  std::string text(name);
  if (TextEndsWith(text, ".exe")) text.resize(text.size() - 4);
  return SameText(text, "Tests") || TextEndsWith(text, ".Tests") || TextEndsWith(text, "_tests");
}

// ---- The record -------------------------------------------------------------------------------

void TProductInfo::Assign(const std::string& pProductName, const std::string& pEdition,
                          bool pIncludeEditionInApplicationTitle, const std::string& pMatomoShortName,
                          int32_t pMatomoTelemetryID) {
  {
    std::lock_guard g(fLock);
    fProductName = pProductName;
    fIncludeEditionInApplicationTitle = pIncludeEditionInApplicationTitle;
    fMatomoTelemetryID = pMatomoTelemetryID;
    if (!pMatomoShortName.empty()) fMatomoShortName = pMatomoShortName;
  }
  ChangeEdition(pEdition);
}

void TProductInfo::ChangeEdition(const std::string& pEdition) {
  std::string title;
  {
    std::lock_guard g(fLock);
    fEdition = pEdition;
    bool withEdition = fIncludeEditionInApplicationTitle;
    title = withEdition ? fProductName + " " + fEdition : fProductName;
    if (fHelpFile.empty()) fHelpFile = (withEdition ? fProductName + fEdition : fProductName) + ".chm";
    fCrashReportApplicationName = withEdition ? fProductName + fEdition : fProductName;
  }
  SetApplicationTitle(title);
}

std::string TProductInfo::ProductName(TAdditionalProductInfos pAdditionalInfo) const {
  std::string name;
  {
    std::lock_guard g(fLock);
    name = fProductName;
  }
  if (name.empty()) name = GetApplicationTitle();
  if (!pAdditionalInfo.IsEmpty()) name += " " + GetInfoString(pAdditionalInfo);
  return Trim(name);
}

std::string TProductInfo::GetInfoString(TAdditionalProductInfos pInfoTypes) const {
  std::string text = pInfoTypes.Contains(TAdditionalProductInfo::piEdition) ? Edition() : std::string();
  if (pInfoTypes.Contains(TAdditionalProductInfo::piVersion)) {
    std::string version = GetProductVersion();
    text = text.empty() ? Format("V%s", {version}) : Format("%s V%s", {text, version});
  }
  if (pInfoTypes.Contains(TAdditionalProductInfo::piOutDated)) {
    std::function<bool()> outDated;
    {
      std::lock_guard g(Facts().lock);
      outDated = Facts().outDated;
    }
    if (outDated && outDated()) {
      std::string word = LoadResString("outdated");
      text = text.empty() ? word : Format("%s (%s)", {text, word});
    }
  }
  return text;
}

int32_t TProductInfo::ArticleNumber() const {
  int32_t number = GetArticleNumber();
  if (number != 0) return number;
  std::string internalName = Trim(TVersion::GetFileInfo(TFileInfoKey::fiInternalName, {}));
  int32_t value = 0;
  auto [end, ec] = std::from_chars(internalName.data(), internalName.data() + internalName.size(), value);
  if (ec != std::errc() || end != internalName.data() + internalName.size()) value = 0;
  if (value != 0) SetArticleNumber(value);
  return value;
}

TVersion TProductInfo::Version() const { return TVersion::Parse(GetFileVersion()); }

bool TProductInfo::IsGermanInterface() const { return TextStartsWith(TLocalization::GetCurrentLanguage(), "de"); }

std::string TProductInfo::Site(const std::string TProductSites::*pInternational,
                               const std::string TProductSites::*pGerman, bool pUseGerman) const {
  std::lock_guard g(Facts().lock);
  const std::string& site = pUseGerman ? Facts().sites.*pGerman : Facts().sites.*pInternational;
  return ExcludeTrailingChar(site, '/');
}

std::string TProductInfo::PageName() const {
  std::lock_guard g(fLock);
  std::string name = Lower(fProductName.empty() ? GetApplicationTitle() : fProductName);
  if (fIncludeEditionInApplicationTitle) name += "_" + Lower(fEdition);
  return name;
}

std::string TProductInfo::KivHomeURL(std::string_view pForceLanguage) const {
  bool german = TextStartsWith(pForceLanguage, "de") || IsGermanInterface();
  return Site(&TProductSites::HomeURL, &TProductSites::HomeURLGerman, german);
}

std::string TProductInfo::KivKnowledgeBaseURL() const {
  return Site(&TProductSites::KnowledgeBaseURL, &TProductSites::KnowledgeBaseURLGerman, IsGermanInterface());
}

std::string TProductInfo::ProductPage() const {
  std::string home = KivHomeURL();
  return home.empty() ? std::string() : home + "/" + PageName();
}

std::string TProductInfo::KnowledgeBasePage() const {
  std::string base = KivKnowledgeBaseURL();
  return base.empty() ? std::string() : base + "/" + PageName();
}

std::string TProductInfo::HelpPage(std::string_view pChapter) const {
  bool german = IsGermanInterface();
  std::string site = Site(&TProductSites::ManualURL, &TProductSites::ManualURLGerman, german);
  if (site.empty()) return {};
  std::string address = site + Format(german ? "/%s/DE/" : "/%s/EN/", {PageName()});
  if (!pChapter.empty()) {
    address += "?" + std::string(pChapter);
    if (!TextEndsWith(pChapter, ".html")) address += ".html";
  }
  return address;
}

std::string TProductInfo::KivSupportURL() const {
  std::string site;
  {
    std::lock_guard g(Facts().lock);
    site = ExcludeTrailingChar(Facts().sites.CustomerURL, '/');
  }
  if (site.empty()) return {};
  std::string language = UpperCaseText(TLocalization::GetCurrentLanguage().substr(0, 2));
  return site + Format("/contact.php?article_no=%d&version_no=%s&language=%s",
                       {ArticleNumber(), GetFileVersion(), language});
}

std::string TProductInfo::MailAddress() const {
  bool german = IsGermanInterface();
  std::string domain;
  {
    std::lock_guard g(Facts().lock);
    domain = german ? Facts().sites.MailDomainGerman : Facts().sites.MailDomain;
  }
  if (domain.empty()) return {};
  std::string name = ProductName(TAdditionalProductInfos{});
  return Lower(name.substr(0, name.find('-'))) + "@" + domain;
}

int32_t TProductInfo::MatomoTelemetryID() const {
  std::lock_guard g(fLock);
  return fMatomoTelemetryID;
}

std::string TProductInfo::MatomoShortName() const {
  {
    std::lock_guard g(fLock);
    if (!fMatomoShortName.empty()) return fMatomoShortName;
  }
  if (IsTestRunExecutable(TSystem::GetExecutingFile())) return std::to_string(ArticleNumber());
  throw EInvalidOperation("MatomoShortName is not defined. Please ensure to assign a value for this application.");
}

std::string TProductInfo::Edition() const {
  std::lock_guard g(fLock);
  return fEdition;
}

bool TProductInfo::IncludeEditionInApplicationTitle() const {
  std::lock_guard g(fLock);
  return fIncludeEditionInApplicationTitle;
}

std::string TProductInfo::HelpFile() const {
  std::lock_guard g(fLock);
  return fHelpFile;
}

void TProductInfo::SetHelpFile(std::string pHelpFile) {
  std::lock_guard g(fLock);
  fHelpFile = std::move(pHelpFile);
}

std::string TProductInfo::CrashReportApplicationName() const {
  std::lock_guard g(fLock);
  return fCrashReportApplicationName;
}

// ---- Process-wide -----------------------------------------------------------------------------

std::string TProductInfo::ProductName(bool pWithEdition) {
  TProductInfo& info = ProductInfo();
  std::string name, edition;
  {
    std::lock_guard g(info.fLock);
    name = info.fProductName;
    edition = info.fEdition;
  }
  if (name.empty()) name = GetApplicationTitle();
  if (pWithEdition) name += " " + edition;
  return Trim(name);
}

void TProductInfo::SetProductName(std::string pName) {
  std::lock_guard g(ProductInfo().fLock);
  ProductInfo().fProductName = std::move(pName);
}

void TProductInfo::SetEdition(std::string pEdition) {
  std::lock_guard g(ProductInfo().fLock);
  ProductInfo().fEdition = std::move(pEdition);
}

std::string TProductInfo::Bitness() {
  return LoadResString(sizeof(void*) == 8 ? "64 Bit" : "32 Bit") + " Edition";
}

std::string TProductInfo::GetFileVersion() {
  std::function<std::string()> provider;
  {
    std::lock_guard g(Facts().lock);
    provider = Facts().version;
  }
  return provider ? provider() : TVersion::GetProgramVersionInfo().FileVersion;
}

void TProductInfo::SetFileVersionProvider(std::function<std::string()> pProvider) {
  std::lock_guard g(Facts().lock);
  Facts().version = std::move(pProvider);
}

std::string TProductInfo::GetProductVersion() { return TVersion::GetProgramVersionInfo().ProductVersion; }

void TProductInfo::SetSites(TProductSites pSites) {
  {
    std::lock_guard g(Facts().lock);
    Facts().sites = pSites;
  }
  // The knowledge-base links of the dialogs and the minimum-system notice read the same settings.
  SetKivKnowledgeBaseURLs(ExcludeTrailingChar(pSites.KnowledgeBaseURLGerman, '/'),
                          ExcludeTrailingChar(pSites.KnowledgeBaseURL, '/'));
  TSystem::SetProductHomeURL(ExcludeTrailingChar(pSites.HomeURL, '/'));
}

TProductSites TProductInfo::GetSites() {
  std::lock_guard g(Facts().lock);
  return Facts().sites;
}

void TProductInfo::SetOutDatedProvider(std::function<bool()> pProvider) {
  std::lock_guard g(Facts().lock);
  Facts().outDated = std::move(pProvider);
}

} // namespace kiv
