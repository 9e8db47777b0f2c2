// The system's event log, kept by syslog(3) (journald collects it). Entries keep the event types of
// the program's vocabulary: 1 error, 2 warning, 4 information.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"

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
  // empty source means the program's own (the application title). The text is trimmed; a
  // non-zero event id (its low 16 bits, as the system's event log keeps them) is put in front of
  // it; with pLogCallStack the calling thread's call stack follows it; the last line is
  // "(Version: " and the program's file version and ")".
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

// One entry read back from the system log.
struct TEventLogEntry {
  uint32_t RecordNumber = 0; // its position, 1 for the oldest entry read
  TDateTime DateTime = 0;    // local time
  int32_t EventType = 0;     // 1 error, 2 warning, 4 information
  uint32_t Category = 0;
  std::string EventSource, Computer;
  uint32_t EventID = 0;
  std::string UserName, MessageText, BinData;
};

KIV_DECLARE_EXCEPTION(EKivEventLogException, Exception)

// The entries of the program's sources in the system log, read back from the journal
// (journalctl's export format), oldest first.
class TKIVEventLog {
public:
  // An empty source means the program's own (the application title); several sources may be
  // separated by ";".
  explicit TKIVEventLog(std::string pLogName = "Application", std::string pSource = {});
  const std::string& LogName() const noexcept { return fLogName; }
  const std::string& EventSourceName() const noexcept { return fEventSourceName; }
  void SetEventSourceName(const std::string& pValue);

  // The number of entries; the journal is read once, on first use (Refresh reads it again).
  uint32_t Entries();
  uint32_t OldestEntry() { return Entries() ? 1 : 0; }
  uint32_t NewestEntry() { return OldestEntry() + Entries() - 1; }
  void Refresh() { fLoaded = false; }
  // pCount entries from pPosition on (1 is the oldest); a count beyond the end gives the rest.
  // Raises EInvalidArgumentValue for a count of 0, EKivEventLogException for a position outside.
  std::vector<TEventLogEntry> ReadLogEntries(uint32_t pPosition, uint32_t pCount);

  // The program that reads the journal ("journalctl" unless a test names another).
  static void SetJournalReader(std::string pProgram);
  // The entries of journalctl's export format.
  static std::vector<TEventLogEntry> ParseJournalExport(std::string_view pExport);

private:
  void Load();
  std::string fLogName, fEventSourceName;
  bool fLoaded = false;
  std::vector<TEventLogEntry> fEntries;
};

} // namespace kiv
