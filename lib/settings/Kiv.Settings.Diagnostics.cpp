#include "lib/settings/Kiv.Settings.Diagnostics.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Messages.MessageManager.h"

#include <atomic>
#include <mutex>
#include <syslog.h>

namespace kiv {

namespace {
std::mutex gSinkLock;
TSettingsReportSink gSink;
std::atomic<bool> gDebugMode{false};

void DefaultSink(TSettingsReportKind pKind, const std::string& pText) {
  switch (pKind) {
  case TSettingsReportKind::srkEventError:
    syslog(LOG_USER | LOG_ERR, "%s", pText.c_str());
    break;
  case TSettingsReportKind::srkEventWarning:
    syslog(LOG_USER | LOG_WARNING, "%s", pText.c_str());
    break;
  case TSettingsReportKind::srkUserError:
    syslog(LOG_USER | LOG_ERR, "%s", pText.c_str());
    TMessageManager::Write(pText, TMessageLevel::mlError);
    break;
  case TSettingsReportKind::srkMessageError:
    TMessageManager::Write(pText, TMessageLevel::mlError);
    break;
  case TSettingsReportKind::srkDebug:
    TDebug::Log(pText);
    break;
  }
}
} // namespace

TSettingsReportSink SetSettingsReportSink(TSettingsReportSink pSink) {
  std::lock_guard<std::mutex> guard(gSinkLock);
  TSettingsReportSink previous = std::move(gSink);
  gSink = std::move(pSink);
  return previous;
}

void ReportSettingsEvent(TSettingsReportKind pKind, const std::string& pText) noexcept {
  try {
    TSettingsReportSink sink;
    {
      std::lock_guard<std::mutex> guard(gSinkLock);
      sink = gSink;
    }
    if (sink)
      sink(pKind, pText);
    else
      DefaultSink(pKind, pText);
  } catch (...) {
    // A report must never turn into a failure of the operation that reports.
  }
}

bool IsSettingsDebugMode() noexcept { return gDebugMode.load() || TDebug::IsActive(); }
void SetSettingsDebugMode(bool pOn) noexcept { gDebugMode.store(pOn); }

} // namespace kiv
