// The product's facts: its name, edition and telemetry identity, and what follows from them and
// from the program's version information: the application title, the help-file name, version and
// edition texts, the support mail address and the addresses of the maker's web pages.
//
// The maker's sites are settings, empty until configured (TProductSites): an address built on a
// site that is not configured is empty, so nothing is opened or sent while it is.
#pragma once

#include "lib/core/Kiv.Sets.h"
#include "lib/core/Kiv.Version.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv {

enum class TAdditionalProductInfo : uint8_t { piEdition, piVersion, piOutDated };
using TAdditionalProductInfos = TSet<TAdditionalProductInfo>;

// Each site without a trailing "/": the home site, the knowledge base and the online manual, each
// German and international, the customer site, and the two mail domains.
struct TProductSites {
  std::string HomeURL;
  std::string HomeURLGerman;
  std::string KnowledgeBaseURL;
  std::string KnowledgeBaseURLGerman;
  std::string ManualURL;
  std::string ManualURLGerman;
  std::string CustomerURL;
  std::string MailDomain;
  std::string MailDomainGerman;
  // The satisfaction survey's site; the survey is offered only when it is set.
  std::string SurveyURL;
  bool operator==(const TProductSites&) const = default;
};

class TProductInfo {
public:
  TProductInfo() = default;
  TProductInfo(const TProductInfo&) = delete;
  TProductInfo& operator=(const TProductInfo&) = delete;

  // Stores name, title flag and telemetry id, the short name only when it is not empty, then
  // ChangeEdition(pEdition).
  void Assign(const std::string& pProductName, const std::string& pEdition, bool pIncludeEditionInApplicationTitle,
              const std::string& pMatomoShortName, int32_t pMatomoTelemetryID);
  // Stores the edition and sets the application title, the help file (when there is none yet) and
  // the crash-report name.
  void ChangeEdition(const std::string& pEdition);

  // The name (the application title when none is set), with a blank and GetInfoString(pInfos)
  // when the set is not empty; trimmed.
  std::string ProductName(TAdditionalProductInfos pAdditionalInfo) const;
  std::string GetInfoString(TAdditionalProductInfos pInfoTypes) const;
  int32_t ArticleNumber() const;
  TVersion Version() const;
  std::string MailAddress() const;
  std::string ProductPage() const;
  std::string KnowledgeBasePage() const;
  std::string HelpPage(std::string_view pChapter = {}) const;
  std::string KivHomeURL(std::string_view pForceLanguage = {}) const;
  std::string KivKnowledgeBaseURL() const;
  std::string KivSupportURL() const;
  int32_t MatomoTelemetryID() const;
  // EInvalidOperation when no short name was assigned, except in a test run (the article number).
  std::string MatomoShortName() const;
  std::string Edition() const;
  bool IncludeEditionInApplicationTitle() const;
  // The product name in lower case, then "_" and the edition in lower case with the title flag.
  std::string PageName() const;

  // The application's help file and the name crash reports use, as ChangeEdition set them.
  std::string HelpFile() const;
  void SetHelpFile(std::string pHelpFile);
  std::string CrashReportApplicationName() const;

  // ---- The process-wide facts the core library asks for (they act on ProductInfo()) ----------
  // The product name (the application title when none is set); with pWithEdition a blank and the
  // edition follow; trimmed.
  static std::string ProductName(bool pWithEdition = false);
  static void SetProductName(std::string pName);
  static void SetEdition(std::string pEdition);
  // The translated "64 Bit" or "32 Bit" followed by " Edition".
  static std::string Bitness();
  // The program's own file version ("1.2.3.4"); by default the version information of the
  // program itself.
  static std::string GetFileVersion();
  static void SetFileVersionProvider(std::function<std::string()> pProvider);
  // "ProductVersion" of the program's version information.
  static std::string GetProductVersion();

  static void SetSites(TProductSites pSites);
  static TProductSites GetSites();
  // Whether the update check found a newer version; installed by the options.
  static void SetOutDatedProvider(std::function<bool()> pProvider);

private:
  bool IsGermanInterface() const;
  std::string Site(const std::string TProductSites::*pInternational, const std::string TProductSites::*pGerman,
                   bool pUseGerman) const;

  mutable std::mutex fLock;
  std::string fProductName;
  std::string fEdition;
  bool fIncludeEditionInApplicationTitle = false;
  int32_t fMatomoTelemetryID = 0;
  std::string fMatomoShortName;
  std::string fHelpFile;
  std::string fCrashReportApplicationName;
};

// The program-wide product facts, filled by the start-up code; never destroyed, because the debug
// log asks for them while the program ends.
TProductInfo& ProductInfo();

// True for a test program: its file name is "Tests", ends in ".Tests" or "_tests" (a ".exe"
// after it allowed), letter case ignored.
bool IsTestRunExecutable(std::string_view pExecutablePath);

} // namespace kiv
