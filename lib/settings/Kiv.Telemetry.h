// Usage counts: events with a name and a value, cached and posted in batches as JSON. Nothing is
// recorded or sent unless the user switched SendAnonymousUserStatistics on, and nothing goes
// anywhere but the configured events address.
#pragma once

#include "lib/core/Kiv.DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TTelemetryEvent {
  std::string EventName;
  int32_t Value = 0;
  TDateTime Timestamp = 0;
  std::string ToJSONObject() const;
};

struct TTelemetrySettings {
  // The events endpoint (the "/events/" address of the telemetry service); empty sends nothing.
  std::string EventsURL;
  static TTelemetrySettings Get();
  static void Set(TTelemetrySettings pSettings);
};

class TTelemetry {
public:
  TTelemetry() = delete;

  // Any thread. The first event of a run goes out at once, later ones in batches of 50.
  static void AddEvent(std::string_view pName, int32_t pValue);
  // Sends the cache now; synchronous on the caller's thread, else on a worker.
  static void FlushEvents(bool pSynchronous);
  static void ReportCachedEvents(bool pSynchronous);
  // The batch as the service reads it; raises EInvalidOperation without a product short name.
  static std::string EventsToJSON(const std::vector<TTelemetryEvent>& pEvents);

  static bool Enabled();
  // True when the program runs for installation work (set from the command line at start).
  static bool Suppressed();
  static void SetSuppressed(bool pValue);
  static size_t CachedEventCount();
  // Back to the start of a run: empty cache, the next event sent at once (tests).
  static void Reset();
};

} // namespace kiv
