// Fixtures shared by the log, console, localization and date tests: saved environment variables,
// a fixed time zone, the program's clock stopped at a given moment and fixed locale format
// settings.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"

#include "testsupport/Kiv.Test.Clock.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::logtest {

using TTempFolder = kiv::test::TTempDir;

inline std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& pPath, std::string_view pContent) {
  std::filesystem::create_directories(std::filesystem::path(pPath).parent_path());
  std::ofstream(pPath, std::ios::binary).write(pContent.data(), static_cast<std::streamsize>(pContent.size()));
}

// Sets (or with nullptr removes) an environment variable and puts it back afterwards.
class TEnvironmentGuard {
public:
  TEnvironmentGuard(const char* pName, const char* pValue) : fName(pName) {
    if (const char* old = std::getenv(pName)) fOld = old;
    if (pValue)
      setenv(pName, pValue, 1);
    else
      unsetenv(pName);
  }
  ~TEnvironmentGuard() {
    if (fOld)
      setenv(fName.c_str(), fOld->c_str(), 1);
    else
      unsetenv(fName.c_str());
  }

private:
  std::string fName;
  std::optional<std::string> fOld;
};

class TTimeZoneGuard {
public:
  explicit TTimeZoneGuard(const char* pZone) : fEnvironment("TZ", pZone) { tzset(); }
  ~TTimeZoneGuard() { tzset(); }

private:
  TEnvironmentGuard fEnvironment;
};

using TFixedClock = kiv::test::TFixedClock;

// English names, day-month-year with "." and a 24-hour clock: every separator differs from the
// notation's own "/" and ":", so a test sees when one is not replaced.
inline TLocaleFormatSettings TestLocale() {
  TLocaleFormatSettings s;
  s.DateSeparator = ".";
  s.TimeSeparator = ":";
  s.ShortDateFormat = "dd/MM/yyyy";
  s.LongDateFormat = "dddd, d MMMM yyyy";
  s.ShortTimeFormat = "hh:nn";
  s.LongTimeFormat = "hh:nn:ss";
  s.LocaleShortTime = "H:mm";
  s.LocaleLongTime = "HH:mm:ss";
  return s;
}

class TLocaleGuard {
public:
  explicit TLocaleGuard(const TLocaleFormatSettings& pSettings) : fOld(GetLocaleFormatSettings()) {
    SetLocaleFormatSettings(pSettings);
    TDateUtils::ClearCache();
  }
  ~TLocaleGuard() {
    SetLocaleFormatSettings(fOld);
    TDateUtils::ClearCache();
  }

private:
  TLocaleFormatSettings fOld;
};

// A home folder of its own (with the XDG configuration inside), UTC, the test locale and the
// clock at 2026-03-01 14:05:09.
struct TLogEnvironment {
  TTempFolder Temp;
  TEnvironmentGuard Home{"HOME", Temp.Path().c_str()};
  TEnvironmentGuard Config{"XDG_CONFIG_HOME", Temp.File(".config").c_str()};
  TEnvironmentGuard Desktop{"XDG_DESKTOP_DIR", nullptr};
  TEnvironmentGuard Documents{"XDG_DOCUMENTS_DIR", nullptr};
  TLocaleGuard Locale{TestLocale()};
  TTimeZoneGuard Zone{"UTC"};
  TFixedClock Clock{2026, 3, 1, 14, 5, 9};
};

// A local date-time from its parts, in whole milliseconds.
inline TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return MSecsToDateTime(EncodeMSecs(TDateTimeParts{y, m, d, h, n, s, ms}));
}

inline std::string Text(TDateTime pValue) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", pValue, TestLocale());
}

} // namespace kiv::logtest
