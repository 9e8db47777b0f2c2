// What a scan tells the user when it ends or cannot start, for a window: a failed start as an
// error message, the scan's errors in the error list, and the "scan finished" balloon as a
// desktop notification while the program is in the background. Register it once a window
// exists; the scan calls it from its own threads and it queues the dialogs to the main thread.
#pragma once

#include "scan/engine/Vastmere.Custom.Root.h"

namespace kiv {

class TScanReport : public TInterfacedObject, public virtual IScanReport {
public:
  void ShowStartError(const std::string& pError, const std::string& pPath) override;
  void ShowErrors(const Ref<IScanErrorProvider>& pErrors) override;
  // With the system's sound, and only while no window of the program is active.
  void ShowNotification(const std::string& pTitle, const std::string& pText) override;

  // Makes the scans report to the user through this class.
  static void Register();
};

} // namespace kiv
