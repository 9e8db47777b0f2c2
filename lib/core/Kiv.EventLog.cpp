#include "Kiv.EventLog.h"

#include "Kiv.Debug.h"
#include "Kiv.ExceptionLog.h"
#include "Kiv.Process.h"
#include "Kiv.StringUtils.h"
#include "Kiv.Resources.h"

#include <syslog.h>

#include <mutex>

namespace kiv {

namespace {
std::mutex gLock;
TWindowsEventLog::TWriter& Writer() {
  static TWindowsEventLog::TWriter w;
  return w;
}
// openlog keeps the pointer it is given, so the ident lives here for the life of the process.
std::string& OpenIdent() {
  static auto* s = new std::string;
  return *s;
}

// syslog shows one record per entry; CR LF pairs and lone CRs would arrive as escapes.
std::string NormalizeLineBreaks(std::string_view pText) {
  std::string r;
  r.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '\r') {
      r += '\n';
      if (i + 1 < pText.size() && pText[i + 1] == '\n') ++i;
    } else {
      r += pText[i];
    }
  }
  return r;
}
} // namespace

int TWindowsEventLog::SyslogPriority(uint16_t pEventType) {
  switch (pEventType) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

bool TWindowsEventLog::LogError(std::string_view pText, uint16_t pEventType, uint32_t pEventId,
                                std::string_view pEventSource, bool pLogCallStack) {
  std::string source(pEventSource);
  if (source.empty()) source = GetApplicationTitle();
  std::string text = NormalizeLineBreaks(pText);
  if ((pEventId & 0xFFFF) != 0) text = "Event " + std::to_string(pEventId & 0xFFFF) + ": " + text;
  if (pLogCallStack) {
    std::string stack = TExceptionLogUtils::GetStackTrace(0, 51);
    if (!stack.empty()) text += "\n\nCall Stack: " + NormalizeLineBreaks(stack);
  }
  int priority = SyslogPriority(pEventType);

  TWriter writer;
  {
    std::lock_guard g(gLock);
    writer = Writer();
  }
  if (writer) {
    writer(priority, source, text);
    return true;
  }
  std::lock_guard g(gLock);
  if (OpenIdent() != source) {
    closelog();
    OpenIdent() = source;
    openlog(OpenIdent().c_str(), LOG_PID, LOG_USER);
  }
  syslog(priority, "%s", text.c_str());
  return true;
}

std::vector<std::string> TWindowsEventLog::EventLogViewerArguments(std::string_view pSource) {
  std::vector<std::string> argv{"journalctl", "--no-pager"};
  if (pSource.empty()) return argv;
  size_t start = 0;
  while (true) {
    size_t semicolon = pSource.find(';', start);
    std::string part = Trim(pSource.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                        : semicolon - start));
    if (!part.empty()) {
      argv.push_back("-t");
      argv.push_back(part);
    }
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return argv;
}

bool TWindowsEventLog::StartEventLog(std::string_view pSource) {
  std::vector<std::string> argv{"-e"};
  for (auto& a : EventLogViewerArguments(pSource)) argv.push_back(std::move(a));
  return TProcess::Start("x-terminal-emulator", argv);
}

bool TWindowsEventLog::StartEventLogForCurrentApplication() { return StartEventLog(GetApplicationTitle()); }

void TWindowsEventLog::SetWriter(TWriter pWriter) {
  std::lock_guard g(gLock);
  Writer() = std::move(pWriter);
}

} // namespace kiv
