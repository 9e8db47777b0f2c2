// The product options that the scan history reads and changes. The product options object
// installs its own implementation at start-up; until then an in-memory set of values serves.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <string>

namespace kiv {

class IScanHistoryOptions : public virtual IInterface {
public:
  virtual std::string GetScanHistoryDatabase() = 0;
  virtual void SetScanHistoryDatabase(const std::string& pValue) = 0;
  virtual std::string GetScanHistoryFile() = 0;
  virtual bool GetShareHistoryFile() = 0;
  virtual bool GetShareHistoryDatabase() = 0;
  virtual void SetShareHistoryDatabase(bool pValue) = 0;
  virtual bool GetChartHistoryIgnoreExcludePattern() = 0;
};

class TScanHistoryOptions : public TInterfacedObject, public virtual IScanHistoryOptions {
public:
  std::string ScanHistoryDatabase = "scanhistory.sqlite";
  std::string ScanHistoryFile = "scanhistory.xml";
  bool ShareHistoryFile = false;
  bool ShareHistoryDatabase = false;
  bool ChartHistoryIgnoreExcludePattern = false;

  std::string GetScanHistoryDatabase() override;
  void SetScanHistoryDatabase(const std::string& pValue) override;
  std::string GetScanHistoryFile() override;
  bool GetShareHistoryFile() override;
  bool GetShareHistoryDatabase() override;
  void SetShareHistoryDatabase(bool pValue) override;
  bool GetChartHistoryIgnoreExcludePattern() override;
};

// The main program's options, read live from the process-wide instance; the in-memory values
// answer while no main program options exist.
class TGlobalScanHistoryOptions : public TScanHistoryOptions {
public:
  std::string GetScanHistoryDatabase() override;
  void SetScanHistoryDatabase(const std::string& pValue) override;
  std::string GetScanHistoryFile() override;
  bool GetShareHistoryFile() override;
  bool GetShareHistoryDatabase() override;
  void SetShareHistoryDatabase(bool pValue) override;
  bool GetChartHistoryIgnoreExcludePattern() override;
};

// nullptr restores the in-memory values.
void SetScanHistoryOptions(Ref<IScanHistoryOptions> pOptions);
Ref<IScanHistoryOptions> GetScanHistoryOptions();

} // namespace kiv
