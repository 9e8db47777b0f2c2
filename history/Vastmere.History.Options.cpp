#include "Vastmere.History.Options.h"

#include <mutex>

namespace kiv {

std::string TScanHistoryOptions::GetScanHistoryDatabase() { return ScanHistoryDatabase; }
void TScanHistoryOptions::SetScanHistoryDatabase(const std::string& pValue) { ScanHistoryDatabase = pValue; }
std::string TScanHistoryOptions::GetScanHistoryFile() { return ScanHistoryFile; }
bool TScanHistoryOptions::GetShareHistoryFile() { return ShareHistoryFile; }
bool TScanHistoryOptions::GetShareHistoryDatabase() { return ShareHistoryDatabase; }
void TScanHistoryOptions::SetShareHistoryDatabase(bool pValue) { ShareHistoryDatabase = pValue; }
bool TScanHistoryOptions::GetChartHistoryIgnoreExcludePattern() { return ChartHistoryIgnoreExcludePattern; }

namespace {
std::mutex gOptionsLock;
Ref<IScanHistoryOptions> gOptions;
} // namespace

void SetScanHistoryOptions(Ref<IScanHistoryOptions> pOptions) {
  std::lock_guard<std::mutex> lock(gOptionsLock);
  gOptions = std::move(pOptions);
}

Ref<IScanHistoryOptions> GetScanHistoryOptions() {
  std::lock_guard<std::mutex> lock(gOptionsLock);
  if (!gOptions) gOptions = Make<TScanHistoryOptions>();
  return gOptions;
}

} // namespace kiv
