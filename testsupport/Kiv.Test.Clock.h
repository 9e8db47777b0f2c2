// The program's clock stopped for a test: at a chosen UTC moment, or where it stood when the test
// began, so that a test that reads the date more than once sees the same day throughout.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kiv::test {

class TFixedClock {
public:
  // Stopped at the moment of construction.
  TFixedClock()
      : fUnixMs(std::chrono::duration_cast<std::chrono::milliseconds>(CurrentTime().time_since_epoch()).count()) {
    Install();
  }
  TFixedClock(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    Set(y, m, d, h, n, s, ms);
    Install();
  }
  ~TFixedClock() { SetNowFunction(nullptr); }
  TFixedClock(const TFixedClock&) = delete;
  TFixedClock& operator=(const TFixedClock&) = delete;

  void Set(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    TDateTimeParts p{y, m, d, h, n, s, ms};
    fUnixMs.store(EncodeMSecs(p) - static_cast<int64_t>(UnixDateDelta) * MSecsPerDay);
  }
  void Advance(int64_t pMilliseconds) { fUnixMs.fetch_add(pMilliseconds); }
  TKivFileTime Now() const { return TKivFileTime::Now(); }

private:
  void Install() {
    SetNowFunction([this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(fUnixMs.load())); });
  }

  std::atomic<int64_t> fUnixMs{0};
};

} // namespace kiv::test
