/*
 * Answers each scan history setting from one of two places: the main program's options object when
 * one exists, otherwise the fields held in the base class. The choice is made anew on each call,
 * so nothing is cached between calls. The functions at the end keep one shared options object
 * behind a mutex and create a default one on first demand.
 */
#include "history/Vastmere.History.Options.h"

#include "options/Vastmere.Options.h"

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

// Empty both when no instance exists and when the instance is not a TGlobalOptions, since
// dynamic_cast yields null in either case. Callers test the result before use.
Ref<TGlobalOptions> MainOptions() {
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  return Ref<TGlobalOptions>(dynamic_cast<TGlobalOptions*>(global.Get()));
}

} // namespace

std::string TGlobalScanHistoryOptions::GetScanHistoryDatabase() {
  auto o = MainOptions();
  return o ? o->GetScanHistoryDatabase() : TScanHistoryOptions::GetScanHistoryDatabase();
}
void TGlobalScanHistoryOptions::SetScanHistoryDatabase(const std::string& pValue) {
  // A write reaches one place only. A value stored in the fallback fields is not carried over once
  // the main options exist.
  if (auto o = MainOptions()) o->SetScanHistoryDatabase(pValue);
  else TScanHistoryOptions::SetScanHistoryDatabase(pValue);
}
std::string TGlobalScanHistoryOptions::GetScanHistoryFile() {
  auto o = MainOptions();
  return o ? o->GetScanHistoryFile() : TScanHistoryOptions::GetScanHistoryFile();
}
bool TGlobalScanHistoryOptions::GetShareHistoryFile() {
  auto o = MainOptions();
  return o ? o->GetShareHistoryFile() : TScanHistoryOptions::GetShareHistoryFile();
}
bool TGlobalScanHistoryOptions::GetShareHistoryDatabase() {
  auto o = MainOptions();
  return o ? o->GetShareHistoryDatabase() : TScanHistoryOptions::GetShareHistoryDatabase();
}
void TGlobalScanHistoryOptions::SetShareHistoryDatabase(bool pValue) {
  if (auto o = MainOptions()) o->SetShareHistoryDatabase(pValue);
  else TScanHistoryOptions::SetShareHistoryDatabase(pValue);
}
bool TGlobalScanHistoryOptions::GetChartHistoryIgnoreExcludePattern() {
  auto o = MainOptions();
  return o ? o->GetChartHistoryIgnoreExcludePattern() : TScanHistoryOptions::GetChartHistoryIgnoreExcludePattern();
}

namespace {
std::mutex gOptionsLock;
Ref<IScanHistoryOptions> gOptions;
} // namespace

void SetScanHistoryOptions(Ref<IScanHistoryOptions> pOptions) {
  std::lock_guard<std::mutex> lock(gOptionsLock);
  // After a null is stored, the next GetScanHistoryOptions builds a new object with default
  // values; changes made to an earlier in-memory set do not return.
  gOptions = std::move(pOptions);
}

Ref<IScanHistoryOptions> GetScanHistoryOptions() {
  std::lock_guard<std::mutex> lock(gOptionsLock);
  // Created under the lock, so two first callers share one object.
  if (!gOptions) gOptions = Make<TScanHistoryOptions>();
  return gOptions;
}

} // namespace kiv
