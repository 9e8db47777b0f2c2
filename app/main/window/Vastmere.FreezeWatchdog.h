// Watches the main thread while the window runs: when it has not answered for a while (60 s by
// default), a freeze report is written to the bug-report file, unless a long wait masks freeze
// reports. Once the main thread answers again the user hears of it and chooses to continue or to
// close the program. Nothing is sent anywhere.
#pragma once

#include "lib/settings/Kiv.CrashReports.h"

#include <chrono>
#include <functional>
#include <string>

namespace kiv {

class TFreezeWatchdog {
public:
  TFreezeWatchdog() = delete;

  // On the main thread, once the Qt application exists; again restarts with the new limit.
  static void Start(std::chrono::milliseconds pLimit = std::chrono::seconds(60));
  // Ends the watch for good (before long main-thread work whose length is expected) and at exit.
  static void Stop();
  static bool Running();

  // What the user is asked after a reported freeze: continue (the default) or close. Tests
  // answer here; the default shows the program's dialog.
  using TAsk = std::function<TCrashReportAction(const TCrashInfo& pFreeze, const std::string& pReportFile)>;
  static void SetAsk(TAsk pAsk);
};

} // namespace kiv
