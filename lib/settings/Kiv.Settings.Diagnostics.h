// Where the settings services report what they cannot show to the user: system-log entries
// (errors and warnings of option files, temporary files, the registry), debug-log lines,
// message-manager errors and errors meant for a dialog. The default sink writes the log entries
// to syslog, the debug lines to the debug log and the errors to the message manager; tests and
// the application install their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

// srkUserError: what the desktop program shows in an error dialog.
enum class TSettingsReportKind : uint8_t { srkEventError, srkEventWarning, srkDebug, srkMessageError, srkUserError };

using TSettingsReportSink = std::function<void(TSettingsReportKind pKind, const std::string& pText)>;

// Installs a sink (nullptr restores the default) and returns the previous one.
TSettingsReportSink SetSettingsReportSink(TSettingsReportSink pSink);
void ReportSettingsEvent(TSettingsReportKind pKind, const std::string& pText) noexcept;

inline void LogEventError(const std::string& pText) noexcept {
  ReportSettingsEvent(TSettingsReportKind::srkEventError, pText);
}
inline void LogEventWarning(const std::string& pText) noexcept {
  ReportSettingsEvent(TSettingsReportKind::srkEventWarning, pText);
}
inline void LogSettingsDebug(const std::string& pText) noexcept {
  ReportSettingsEvent(TSettingsReportKind::srkDebug, pText);
}
inline void LogSettingsMessageError(const std::string& pText) noexcept {
  ReportSettingsEvent(TSettingsReportKind::srkMessageError, pText);
}

// Debug mode (the debug log is active, or it was set here): some XML functions raise instead of
// swallowing errors while it is set.
bool IsSettingsDebugMode() noexcept;
void SetSettingsDebugMode(bool pOn) noexcept;

} // namespace kiv
