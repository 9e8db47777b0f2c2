// The options every program of the product family shares: the thread budget and priority of
// scans and searches, the default enumerator flags, the start with administrator rights, chart
// colours, the printer to use, the timing of the satisfaction survey and the user identity of
// telemetry; and the process-wide no-user-interface mode that dialogs and the exit save consult.
//
// Most of these options are public only: a product option class stores one by republishing it
// in its own property table.
#pragma once

#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/io/Kiv.PathUtils.Recent.h"
#include "lib/concurrency/Kiv.Thread.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

using TColor = int32_t;

// The chart slice colours chosen by name; it stores itself in the option file.
using TSliceColorDictionary = TSerializableDictionary<std::string, TColor>;

enum class TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// How far the telemetry user id has come.
enum class TUserIDState : uint8_t { Unassigned, Created, Completed };

// The process-wide settings of telemetry that the option file carries.
class ITelemetrySettings : public virtual IInterface {
public:
  // The user id as braced GUID text; made first when there is none.
  virtual std::string GetUserID() = 0;
  virtual void SetUserID(const std::string& pUserID) = 0;
  virtual TUserIDState GetUserIDState() = 0;
  virtual void SetUserIDState(TUserIDState pState) = 0;
  virtual bool GetSendAnonymousUserStatistics() = 0;
  virtual void SetSendAnonymousUserStatistics(bool pValue) = 0;
};

// The installed printers, the current one and its orientation. Calls may raise EPrinter.
class IPrinterSettings : public virtual IInterface {
public:
  virtual std::vector<std::string> GetPrinters() = 0;
  // -1 when no printer is selected.
  virtual int32_t GetPrinterIndex() = 0;
  virtual void SetPrinterIndex(int32_t pIndex) = 0;
  virtual TPrinterOrientation GetOrientation() = 0;
  virtual void SetOrientation(TPrinterOrientation pOrientation) = 0;
};

class TKIVCommonGlobalOptions : public TKivGlobalOptions {
public:
  // Reads its file at once.
  explicit TKIVCommonGlobalOptions(IInterface* pOwner = nullptr);
  TKIVCommonGlobalOptions(IInterface* pOwner, const TGlobalOptionsConfig& pConfig);

  // The process-wide options when they are common options, else empty.
  static Ref<TKIVCommonGlobalOptions> Instance();

  // The process-wide no-user-interface mode.
  static bool NoGUIMode();
  static void SetNoGUIFlag(bool pValue);
  virtual void SetNoGUIMode(bool pValue);
  void SetNOGUI(bool pValue) override;

  void InitializeOptions() override;
  void FinalizeOptions() override;
  // Also takes the recently used paths and the slice colours of common options.
  void Assign(IInterface* pSource) override;

  virtual void SetAlwaysStartAsAdministrator(bool pValue);
  virtual bool GetAlwaysStartAsAdministrator();
  virtual void SetMaximumThreads(int32_t pValue);
  virtual int32_t GetMaximumThreads();
  // A value above tpTimeCritical is ignored.
  virtual void SetThreadPriority(TThreadPriority pValue);
  virtual TThreadPriority GetThreadPriority();
  // The printer settings act on the process's printer object: reads answer at once (an empty
  // name and portrait when it fails), changes run on the global worker pool.
  virtual void SetPrinterOrientation(TPrinterOrientation pValue);
  virtual void SetPrinterName(const std::string& pName);
  virtual TPrinterOrientation GetPrinterOrientation();
  virtual std::string GetPrinterName();
  // The enumerator flag set (heo flags) as its mask.
  virtual uint64_t GetHierarchicalEnumeratorOptions();
  virtual void SetHierarchicalEnumeratorOptions(uint64_t pValue);
  virtual bool GetSendAnonymousUserStatistics();
  virtual void SetSendAnonymousUserStatistics(bool pValue);

  std::string GetUserGUID();
  void SetUserGUID(const std::string& pValue);
  TUserIDState GetUserState();
  void SetUserState(TUserIDState pValue);

  const std::string& GetApplicationPath() const noexcept { return fApplicationPath; }
  bool GetAskForRestartAsAdministrator() const noexcept { return fAskForRestartAsAdministrator; }
  void SetAskForRestartAsAdministrator(bool pValue) { fAskForRestartAsAdministrator = pValue; }
  bool GetDoNotDownloadOfflineFiles() const noexcept { return fDoNotDownloadOfflineFiles; }
  void SetDoNotDownloadOfflineFiles(bool pValue) { fDoNotDownloadOfflineFiles = pValue; }
  // A copy: treemap jobs on worker threads read the palette while the options dialog sets it.
  std::vector<TColor> GetChartColor() const;
  void SetChartColor(const std::vector<TColor>& pValue);
  TColor GetUniChartColor() const noexcept { return fUniChartColor; }
  void SetUniChartColor(TColor pValue) { fUniChartColor = pValue; }
  TDateTime GetNextCSATDisplay() const noexcept { return fNextCSATDisplay; }
  void SetNextCSATDisplay(TDateTime pValue) { fNextCSATDisplay = pValue; }
  uint64_t GetShowCSATDialogAfterIdleSeconds() const noexcept { return fShowCSATDialogAfterIdleSeconds; }
  void SetShowCSATDialogAfterIdleSeconds(uint64_t pValue) { fShowCSATDialogAfterIdleSeconds = pValue; }
  // How often the main window was closed, kept across runs.
  uint64_t GetUsageCount() const noexcept { return fUsageCount; }
  void SetUsageCount(uint64_t pValue) { fUsageCount = pValue; }
  void IncUsageCount() { ++fUsageCount; }
  // At most 10 paths; made by InitializeOptions, released by FinalizeOptions.
  Ref<IRecentlyUsedStrings> GetRecentlyUsedFilePaths();
  // The same dictionary on every read, made on the first.
  Ref<TSliceColorDictionary> GetCustomSliceColors();

  // The default enumerator flags: heoUseBackupPrivilege (ordinal 4).
  static constexpr uint64_t DefaultHierarchicalEnumeratorOptions = uint64_t(1) << 4;

  // Installed by telemetry and by the user interface's printing; nullptr restores the built-in
  // ones (telemetry settings kept in memory, no printers).
  static void SetTelemetrySettings(Ref<ITelemetrySettings> pSettings);
  static Ref<ITelemetrySettings> GetTelemetrySettings();
  static void SetPrinterSettings(Ref<IPrinterSettings> pSettings);
  static Ref<IPrinterSettings> GetPrinterSettings();

  // The colour dictionary class of the user interface makes the slice colours; without one
  // they are a plain dictionary of the same stored form. nullptr restores that.
  using TSliceColorsFactory = std::function<Ref<TSliceColorDictionary>()>;
  static void SetSliceColorsFactory(TSliceColorsFactory pFactory);

  static void DeclareProperties(TRttiClassBuilder<TKIVCommonGlobalOptions>& c);

private:
  bool fAlwaysStartAsAdministrator = false;
  bool fAskForRestartAsAdministrator = true;
  bool fDoNotDownloadOfflineFiles = true;
  TDateTime fNextCSATDisplay = 0;
  uint64_t fShowCSATDialogAfterIdleSeconds = 10;
  uint64_t fHierarchicalEnumeratorOptions = DefaultHierarchicalEnumeratorOptions;
  int32_t fMaximumThreads = 8;
  TThreadPriority fThreadPriority = TThreadPriority::tpNormal;
  std::string fApplicationPath;
  mutable std::mutex fChartColorsLock;
  std::vector<TColor> fChartColors;
  TColor fUniChartColor = 0;
  uint64_t fUsageCount = 0;
  std::mutex fListsLock; // the slice colours are made on the first read, from any thread
  Ref<IRecentlyUsedStrings> fRecentlyUsedFilePaths;
  Ref<TSliceColorDictionary> fCustomSliceColors;
};

} // namespace kiv
