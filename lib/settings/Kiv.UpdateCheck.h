// The update check against the maker's update service and the short change log of newer
// versions. The service addresses are settings; without them nothing is asked.
#pragma once

#include "lib/core/Kiv.Version.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

struct TUpdateServiceSettings {
  // Base address of the update service ("/functions/getCurrentVersion.php" is appended).
  std::string UpdateServiceURL;
  // Base address of the change-log service; empty falls back to the product's customer site.
  std::string ChangelogServiceURL;
  static TUpdateServiceSettings Get();
  static void Set(TUpdateServiceSettings pSettings);
};

enum class TUpdateCheckOutcome : uint8_t {
  ucUpToDate,     // the service's version is not newer
  ucNewerVersion, // NewVersion holds it
  ucNoConnection, // no answer (or no service address)
  ucUnreadable,   // the answer is no XML document
  ucNoVersion,    // the answer holds no valid version
};

struct TUpdateCheckResult {
  TUpdateCheckOutcome Outcome = TUpdateCheckOutcome::ucNoConnection;
  // The newer version (empty when nothing is newer, unless the check was forced).
  std::string NewVersion;
  TVersion OnlineVersion;
  int32_t MinOSBuildNumber = -1;
  // For an interactive check that did not succeed: the text of the check-error dialog.
  std::string ErrorText;
};

class TCheckForUpdateThread {
public:
  // One check: asks the service, records the online version in the global options when they
  // exist, writes unreadable answers to the event log. pForce reports the online version as new
  // even when it is not newer.
  static TUpdateCheckResult Check(bool pAutomatic, bool pInteractive, bool pForce, int32_t pArticleNumber,
                                  const TVersion& pRunningVersion);
  // "9.12" is version 9.1.2: the first digit after the dot is the minor number.
  static TVersion ReadServiceVersion(std::string_view pText);
  // The version text and minimum build of the service's answer; false when it is no XML.
  static bool ReadVersionInfo(std::string_view pXML, std::string& pVersionText, int32_t& pMinOSBuildNumber,
                              std::string& pError);

  static std::string CheckErrorTitle();

  // Whether the automatic check is due: switched on and not deactivated by the user, a user
  // interface shown, no "RESTRICTED" switch, and more than pIntervalDays since the last check.
  static bool AutomaticCheckDue(bool pAutomaticCheck, bool pDeactivatedByUser, double pLastCheck,
                                uint32_t pIntervalDays, double pNow, bool pNoGUIMode, bool pRestricted);
};

class TChangelogProvider {
public:
  // The reduced change log of the versions after pInstalledVersion; empty when nothing is newer
  // or the answer lacks a member.
  static std::string GetRelevantShortChangelog(const std::string& pProductName, const std::string& pInstalledVersion,
                                               const std::string& pLanguageUsed, std::string& pNewVersion);
  // Level-4 headings go, bold labels ending in a colon go, list items get a bullet.
  static std::string ReduceMarkdown(std::string_view pMarkdown);
};

} // namespace kiv
