/*
 * Collects named usage counts in one cache shared by the process and posts them as a JSON document
 * to the configured address. AddEvent stamps and stores an event; when a batch is due,
 * ReportCachedEvents takes over the cache, has EventsToJSON build the document and passes it to
 * PostEvents, on a worker or on the calling thread. The cache, the settings and the last known
 * short name sit behind one mutex that is not recursive, so a function has to release it before
 * calling another one that locks.
 */
#include "lib/settings/Kiv.Telemetry.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace kiv {

namespace {
// lock guards the fields beside it except suppressed, which is atomic and read without it.
struct TTelemetryState {
  std::mutex lock;
  std::vector<TTelemetryEvent> events;
  bool sendAtOnce = true;
  std::string shortName;
  TTelemetrySettings settings;
  std::atomic<int> suppressed{-1}; // -1: not yet read from the command line
};
TTelemetryState& TelemetryState() {
  // Created on first use and never deleted, so a thread that still adds events while static
  // objects are destroyed at exit finds a live mutex.
  static auto* s = new TTelemetryState;
  return *s;
}

// Compact JSON text with everything outside printable ASCII as \u escapes.
std::string JsonString(std::string_view pText) {
  std::string out = "\"";
  auto escape = [&](unsigned cp) {
    char buffer[16]; // room for any unsigned value, so the optimiser sees no truncation
    std::snprintf(buffer, sizeof buffer, "\\u%04x", cp);
    out += buffer;
  };
  for (size_t i = 0; i < pText.size();) {
    unsigned char c = static_cast<unsigned char>(pText[i]);
    unsigned cp = c;
    size_t len = 1;
    if (c >= 0xF0) { cp = c & 0x07; len = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; len = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; len = 2; }
    if (len > 1) {
      // A sequence cut off by the end of the text becomes one U+FFFD that uses up the remaining
      // bytes, so nothing is read past the end.
      if (i + len > pText.size()) { cp = 0xFFFD; len = pText.size() - i; }
      else for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(pText[i + k]) & 0x3F);
    }
    i += len;
    if (cp == '"') out += "\\\"";
    else if (cp == '\\') out += "\\\\";
    else if (cp < 32 || cp > 127) {
      if (cp >= 0x10000) {
        cp -= 0x10000;
        escape(0xD800 + (cp >> 10));
        escape(0xDC00 + (cp & 0x3FF));
      } else {
        escape(cp);
      }
    } else out += static_cast<char>(cp);
  }
  return out + "\"";
}

// Falls back to the last non-empty name when the product information has none or raises
// EInvalidOperation; empty if none was found so far. Callers must not hold the lock.
std::string ShortName() {
  try {
    std::string name = ProductInfo().MatomoShortName();
    if (!name.empty()) {
      std::lock_guard g(TelemetryState().lock);
      TelemetryState().shortName = name;
    }
  } catch (const EInvalidOperation& e) {
    TDebug::LogMessageAndException("Telemetry: no product short name", &e);
  }
  std::lock_guard g(TelemetryState().lock);
  return TelemetryState().shortName;
}

// A failed post ends in the log: the batch has already left the cache and is not tried again.
void PostEvents(const std::string& pURL, const std::string& pDocument) {
  try {
    PostText(pURL, pDocument, "application/json", 20000);
  } catch (const std::exception& e) {
    TDebug::LogMessageAndException("Telemetry: the events could not be sent", &e);
  }
}
} // namespace

// The texts go through JsonString, so a quote in an event name cannot end its string early; Value
// is written as a bare number.
std::string TTelemetryEvent::ToJSONObject() const {
  return "{\"Time\":" + JsonString(FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", Timestamp)) +
         ",\"EventName\":" + JsonString(EventName) + ",\"Value\":" + std::to_string(Value) + "}";
}

TTelemetrySettings TTelemetrySettings::Get() {
  std::lock_guard g(TelemetryState().lock);
  return TelemetryState().settings;
}
void TTelemetrySettings::Set(TTelemetrySettings pSettings) {
  std::lock_guard g(TelemetryState().lock);
  TelemetryState().settings = std::move(pSettings);
}

bool TTelemetry::Enabled() { return TKIVCommonGlobalOptions::GetTelemetrySettings()->GetSendAnonymousUserStatistics(); }

// The switches are looked up on the first call unless SetSuppressed came earlier; after that the
// stored 0 or 1 answers.
bool TTelemetry::Suppressed() {
  int s = TelemetryState().suppressed.load();
  if (s < 0) {
    s = 0;
    for (const char* name : {"INSTALL", "UNINSTALL", "REGISTERPACKAGE", "UNREGISTERPACKAGE", "REMOVECONTEXTMENU"})
      if (TCommandLine::FindSwitch(name)) s = 1;
    TelemetryState().suppressed.store(s);
  }
  return s == 1;
}
void TTelemetry::SetSuppressed(bool pValue) { TelemetryState().suppressed.store(pValue ? 1 : 0); }

void TTelemetry::AddEvent(std::string_view pName, int32_t pValue) {
  if (!Enabled() || Suppressed()) return;
  // Called only to remember the name, and ahead of the block below because it takes the same
  // mutex.
  ShortName();
  bool due;
  {
    auto& s = TelemetryState();
    std::lock_guard g(s.lock);
    s.events.push_back({std::string(pName), pValue, Now()});
    // Event 1 goes out alone; with no flush in between, events 2 to 51 gather until the size
    // reaches 50.
    due = s.sendAtOnce || s.events.size() >= 50;
    s.sendAtOnce = false;
  }
  if (due) ReportCachedEvents(false);
}

void TTelemetry::FlushEvents(bool pSynchronous) { ReportCachedEvents(pSynchronous); }

void TTelemetry::ReportCachedEvents(bool pSynchronous) {
  if (!Enabled()) return;
  std::vector<TTelemetryEvent> batch;
  std::string url;
  {
    auto& s = TelemetryState();
    std::lock_guard g(s.lock);
    if (s.events.empty()) return;
    // The swap empties the cache in one step under the lock, so two threads reporting together
    // cannot take the same event.
    batch.swap(s.events);
    url = s.settings.EventsURL;
  }
  // Without an events address there is nowhere to send the batch to.
  if (url.empty()) return;
  std::string document = EventsToJSON(batch);
  // Once termination has begun, the post runs on the calling thread whatever was asked for,
  // instead of relying on the queue.
  if (pSynchronous || TApplicationHelper::IsTerminated()) {
    PostEvents(url, document);
  } else {
    // Captured by value, because the worker may run after this function has returned.
    TAsyncProcedure::CreateAndQueue([url, document] { PostEvents(url, document); });
  }
}

std::string TTelemetry::EventsToJSON(const std::vector<TTelemetryEvent>& pEvents) {
  std::string product = ShortName();
  if (product.empty()) throw EInvalidOperation("No product identifier (matomo short name) given.");
  std::string id;
  // Drops braces and hyphens and upper-cases the rest: {ab-12} becomes AB12.
  for (char c : TKIVCommonGlobalOptions::GetTelemetrySettings()->GetUserID())
    if (c != '{' && c != '}' && c != '-') id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  TVersion version = ProductInfo().Version();
  std::string text = "{\"ID\":" + JsonString(id) + ",\"Product\":" + JsonString(product) + ",\"Version\":" +
                     JsonString(std::to_string(version.fMajor) + "." + std::to_string(version.fMinor)) +
                     ",\"Events\":[";
  for (size_t i = 0; i < pEvents.size(); ++i) {
    if (i) text += ",";
    text += pEvents[i].ToJSONObject();
  }
  return text + "]}";
}

size_t TTelemetry::CachedEventCount() {
  std::lock_guard g(TelemetryState().lock);
  return TelemetryState().events.size();
}

// Leaves the settings, the remembered short name and the suppressed flag as they are.
void TTelemetry::Reset() {
  std::lock_guard g(TelemetryState().lock);
  TelemetryState().events.clear();
  TelemetryState().sendAtOnce = true;
}

} // namespace kiv
