/*
 * Writes program entries to syslog and reads them back from the journal. LogError builds the text
 * and passes it to syslog or to a replacement writer; TKIVEventLog runs the journal reader, parses
 * its export output with ParseJournalExport and keeps the entries until the source changes or
 * Refresh is called. The two sides meet in the source name, used as syslog identifier, and in the
 * "Event N: " prefix that TakeField strips again. One mutex guards the shared writer, identifier
 * and reader name, but not TKIVEventLog instances, whose cache has no lock.
 */
#include "lib/core/Kiv.EventLog.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Resources.h"

#include <pwd.h>
#include <syslog.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

namespace kiv {

namespace {
std::mutex gEventLogLock;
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
// TakeField parses this exact form, so the two have to change together.
std::string EventIdPrefix(uint32_t pId) { return "Event " + std::to_string(pId) + ": "; }

std::string& JournalReader() {
  static std::string s = "journalctl";
  return s;
}

// "App; Tool;;" gives App and Tool; blank parts vanish, and a source of nothing but blanks gives
// an empty list, hence no -t filter.
std::vector<std::string> SplitSources(std::string_view pSource) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t semicolon = pSource.find(';', start);
    std::string part = Trim(pSource.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                        : semicolon - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  return parts;
}

template <typename T> bool ParseNumber(std::string_view pText, T& pValue) {
  auto [end, error] = std::from_chars(pText.data(), pText.data() + pText.size(), pValue);
  return error == std::errc() && end == pText.data() + pText.size();
}

std::string UserNameOf(std::string_view pUid) {
  uid_t uid = 0;
  if (!ParseNumber(pUid, uid)) return std::string(pUid);
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  // The name lies in the local buffer, so it is copied into the result here; an unknown uid comes
  // back as its digits.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::string(pUid);
}

void TakeField(TEventLogEntry& pEntry, std::string_view pName, std::string_view pValue) {
  if (pName == "MESSAGE") {
    pEntry.MessageText = pValue;
    // The event id LogError put in front of the text.
    if (pValue.rfind("Event ", 0) == 0) {
      const size_t colon = pValue.find(": ");
      uint32_t id = 0;
      // "Event 42: Disk full" has its colon at 8, so 2 characters from 6 give id 42 and the text
      // becomes "Disk full"; without a valid number the message stays whole.
      if (colon != std::string_view::npos && ParseNumber(pValue.substr(6, colon - 6), id)) {
        pEntry.EventID = id & 0xFFFF;
        pEntry.MessageText = pValue.substr(colon + 2);
      }
    }
  } else if (pName == "PRIORITY") {
    int priority = LOG_INFO;
    ParseNumber(pValue, priority);
    // Lower syslog numbers are more severe: 0 to 3 become errors, 4 a warning, 5 to 7 information;
    // LOG_INFO stands in when no number can be read.
    pEntry.EventType = priority <= LOG_ERR   ? TWindowsEventLog::EVENTLOG_ERROR_TYPE
                       : priority == LOG_WARNING ? TWindowsEventLog::EVENTLOG_WARNING_TYPE
                                                 : TWindowsEventLog::EVENTLOG_INFORMATION_TYPE;
  } else if (pName == "SYSLOG_IDENTIFIER") {
    pEntry.EventSource = pValue;
  } else if (pName == "_HOSTNAME") {
    pEntry.Computer = pValue;
  } else if (pName == "_UID") {
    pEntry.UserName = UserNameOf(pValue);
  } else if (pName == "__REALTIME_TIMESTAMP") {
    int64_t microseconds = 0;
    // 5123456 microseconds split into 5 seconds and 123 milliseconds.
    if (ParseNumber(pValue, microseconds))
      TryUnixToLocal(microseconds / 1000000, static_cast<int>(microseconds % 1000000 / 1000), pEntry.DateTime);
  }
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
  std::string text = NormalizeLineBreaks(Trim(pText));
  // Id 0x10005 is written as "Event 5: "; 0x10000 has no low bits and gets no prefix.
  if ((pEventId & 0xFFFF) != 0) text = EventIdPrefix(pEventId & 0xFFFF) + text;
  if (pLogCallStack) {
    std::string stack = TExceptionLogUtils::GetStackTrace(0, 51);
    if (!stack.empty()) text += "\n\nCall Stack: " + NormalizeLineBreaks(stack);
  }
  text += "\n(Version: " + TProductInfo::GetFileVersion() + ")";
  int priority = SyslogPriority(pEventType);

  TWriter writer;
  {
    std::lock_guard g(gEventLogLock);
    // Copied so that it runs without the lock and may itself log or call SetWriter.
    writer = Writer();
  }
  if (writer) {
    writer(priority, source, text);
    return true;
  }
  std::lock_guard g(gEventLogLock);
  if (OpenIdent() != source) {
    // syslog still points at the old identifier, which the assignment may overwrite or free, so
    // the log is closed first. Holding the lock through syslog keeps another thread from switching
    // the identifier in between.
    closelog();
    OpenIdent() = source;
    openlog(OpenIdent().c_str(), LOG_PID, LOG_USER);
  }
  // The text goes in as an argument, so percent signs in it are not read as formats.
  syslog(priority, "%s", text.c_str());
  return true;
}

std::vector<std::string> TWindowsEventLog::EventLogViewerArguments(std::string_view pSource) {
  std::vector<std::string> argv{"journalctl", "--no-pager"};
  for (std::string& part : SplitSources(pSource)) {
    argv.push_back("-t");
    argv.push_back(std::move(part));
  }
  return argv;
}

bool TWindowsEventLog::StartEventLog(std::string_view pSource) {
  // Everything after -e is the command the terminal runs.
  std::vector<std::string> argv{"-e"};
  for (auto& a : EventLogViewerArguments(pSource)) argv.push_back(std::move(a));
  return TProcess::Start("x-terminal-emulator", argv);
}

bool TWindowsEventLog::StartEventLogForCurrentApplication() { return StartEventLog(GetApplicationTitle()); }

void TWindowsEventLog::SetWriter(TWriter pWriter) {
  std::lock_guard g(gEventLogLock);
  Writer() = std::move(pWriter);
}

TKIVEventLog::TKIVEventLog(std::string pLogName, std::string pSource) : fLogName(std::move(pLogName)) {
  SetEventSourceName(pSource);
}

void TKIVEventLog::SetEventSourceName(const std::string& pValue) {
  fEventSourceName = pValue.empty() ? GetApplicationTitle() : pValue;
  fLoaded = false;
}

void TKIVEventLog::SetJournalReader(std::string pProgram) {
  std::lock_guard g(gEventLogLock);
  JournalReader() = pProgram.empty() ? std::string("journalctl") : std::move(pProgram);
}

void TKIVEventLog::Load() {
  if (fLoaded) return;
  std::vector<std::string> args{"--no-pager", "-q", "-o", "export"};
  for (std::string& part : SplitSources(fEventSourceName)) {
    args.push_back("-t");
    args.push_back(std::move(part));
  }
  std::string program;
  {
    std::lock_guard g(gEventLogLock);
    // Copied so that the lock is not held while the reader runs.
    program = JournalReader();
  }
  fEntries = ParseJournalExport(TProcess::StartAndReturnOutput(program, args));
  // Set last: if reading or parsing throws, the next call tries again.
  fLoaded = true;
}

uint32_t TKIVEventLog::Entries() {
  Load();
  return static_cast<uint32_t>(fEntries.size());
}

std::vector<TEventLogEntry> TKIVEventLog::ReadLogEntries(uint32_t pPosition, uint32_t pCount) {
  if (pCount == 0) throw EInvalidArgumentValue("pCount", "0", "Count cannot be less than 1");
  const uint32_t entries = Entries();
  pCount = std::min(pCount, entries);
  if (pPosition == 0 || pPosition > entries)
    throw EKivEventLogException("TKIVEventLog.ReadLogEntries: Position out of bounds");
  // With 10 entries, position 9 and count 5, end is min(10, 13) and entries 9 and 10 are returned.
  // Limiting the count first and adding as size_t keep a huge count from wrapping.
  const size_t end = std::min<size_t>(entries, size_t(pPosition) - 1 + pCount);
  return {fEntries.begin() + (pPosition - 1), fEntries.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<TEventLogEntry> TKIVEventLog::ParseJournalExport(std::string_view pExport) {
  std::vector<TEventLogEntry> entries;
  TEventLogEntry entry;
  bool any = false;
  // Blank lines in a row add no empty entries; the reset keeps fields from carrying over into the
  // next entry.
  auto finish = [&] {
    if (!any) return;
    entry.RecordNumber = static_cast<uint32_t>(entries.size() + 1);
    entries.push_back(std::move(entry));
    entry = {};
    any = false;
  };
  size_t at = 0;
  while (at < pExport.size()) {
    const size_t newline = pExport.find('\n', at);
    const std::string_view line = pExport.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
    at = newline == std::string_view::npos ? pExport.size() : newline + 1;
    if (line.empty()) {
      finish();
      continue;
    }
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      TakeField(entry, line.substr(0, equals), line.substr(equals + 1));
      any = true;
      continue;
    }
    // A field whose value holds line breaks or other bytes: its length (64 bits, little endian),
    // the bytes, a line break.
    if (pExport.size() - at < 8) break;
    uint64_t length = 0;
    // The first byte is the lowest, so the loop starts at the eighth: 5 followed by seven zero
    // bytes gives 5.
    for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(pExport[at + i]);
    at += 8;
    // A length beyond the remaining text ends the parsing; fields already read for the entry are
    // still kept by the final finish.
    if (length > pExport.size() - at) break;
    TakeField(entry, line, pExport.substr(at, length));
    any = true;
    at += length + 1;
  }
  finish();
  return entries;
}

} // namespace kiv
