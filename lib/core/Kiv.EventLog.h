// The system's event log, kept by syslog(3) (journald collects it). Entries keep the event types of
// the program's vocabulary: 1 error, 2 warning, 4 information.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TWindowsEventLog {
public:
  static constexpr uint16_t EVENTLOG_ERROR_TYPE = 1;
  static constexpr uint16_t EVENTLOG_WARNING_TYPE = 2;
  static constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 4;

  // Writes one entry: error as LOG_ERR, warning as LOG_WARNING, anything else as LOG_INFO. An
  // empty source means the program's own (the application title). A non-zero event id (its low
  // 16 bits, as the system's event log keeps them) is put in front of the text; with
  // pLogCallStack the calling thread's call stack follows it.
  static bool LogError(std::string_view pText, uint16_t pEventType, uint32_t pEventId = 0,
                       std::string_view pEventSource = {}, bool pLogCallStack = false);

  // Shows the program's entries (journalctl in a terminal); pSource may name several sources
  // separated by ";".
  static bool StartEventLog(std::string_view pSource);
  static bool StartEventLogForCurrentApplication();
  // The journalctl command line that shows the entries of the sources.
  static std::vector<std::string> EventLogViewerArguments(std::string_view pSource);

  // syslog priority of an event type.
  static int SyslogPriority(uint16_t pEventType);

  // Where entries go instead of syslog (tests); nullptr restores syslog.
  using TWriter = std::function<void(int pPriority, const std::string& pSource, const std::string& pText)>;
  static void SetWriter(TWriter pWriter);
};

} // namespace kiv
