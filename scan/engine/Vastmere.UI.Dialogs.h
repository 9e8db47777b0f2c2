// The two questions a running scan may ask on the main thread: the error of a folder that could
// not be read, which for access errors offers a restart with administrator rights, and the advice
// for a file-system scan that runs long. Both go through the program's dialog service, so without
// a user interface they give their default answer at once.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <cstdint>
#include <string>

namespace kiv {

// What the scan dialogs read and change of the product options and of the program's state.
class IScanDialogOptions : public virtual IInterface {
public:
  virtual bool GetShowErrors() = 0;
  virtual bool GetShowLongScanHint() = 0;
  virtual void SetShowLongScanHint(bool pValue) = 0;
  virtual bool GetAskForRestartAsAdministrator() = 0;
  virtual void SetAskForRestartAsAdministrator(bool pValue) = 0;
  virtual void SetAlwaysStartAsAdministrator(bool pValue) = 0;
  virtual bool GetRestrictedMode() = 0;
  // Lives for the program run, never saved.
  virtual bool GetRestartAsAdminDialogShown() = 0;
  virtual void SetRestartAsAdminDialogShown(bool pValue) = 0;
  // Whether the user-interface level offers the restart on scan errors.
  virtual bool ShowStartAsAdminOnScanError() = 0;
  virtual bool GetGroupUsers() = 0;
  virtual void SetGroupUsers(bool pValue) = 0;
  virtual bool GetTrackHardLinksAndADS() = 0;
  virtual void SetTrackHardLinksAndADS(bool pValue) = 0;
  virtual int32_t GetMaximumThreads() = 0;
  virtual void SetMaximumThreads(int32_t pValue) = 0;
  virtual int32_t DefaultMaxThreadCount() = 0;
  virtual bool IsUserAnAdmin() = 0;
};

// The facts of a root that decide the long-scan advice.
struct TLongScanFacts {
  bool HasRoot = false;
  TRootStates State;
  std::string ProtocolPrefix;
  TKivFileTime ScanStart;
  TFolderStates RootFolderState;
};

class TVastmereDialog {
public:
  TVastmereDialog() = delete;

  // Access errors: 5, 53, 64, 65, 1326 and 1920.
  static bool IsAccessError(int32_t pErrorCode);
  // drRetry asks the caller to restart the program elevated.
  static TKivDialogResult ShowErrorMessage(int32_t pErrorCode, const std::string& pPath);
  static void CheckForLongRunningScan(const Ref<IHierarchicalRoot>& pRoot);
  static void CheckForLongRunningScan(const TLongScanFacts& pFacts);
  static TLongScanFacts GetLongScanFacts(const Ref<IHierarchicalRoot>& pRoot);

  // The options the dialogs work on; nullptr restores the program's product options.
  static void SetOptions(Ref<IScanDialogOptions> pOptions);
  static Ref<IScanDialogOptions> GetOptions();
  // Forgets that the long-scan advice was given in this run (tests).
  static void ResetLongScanAdvice();
};

} // namespace kiv
