// The process-wide reference counts of shared resources (report files that several exports of
// one run write or append to): users register, release, and ask how many remain before they
// finalise the resource. Counts are read only once registration has ended. Registration is one
// phase: a reference added after it ended counts but never holds readers back, and a reader waits
// for an unfinished phase only up to a timeout.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <chrono>
#include <string>

namespace kiv {

class IGlobalResourceReferences : public virtual IInterface {
public:
  virtual void AddReference(const std::string& pName) = 0;
  // Waits until registration has ended.
  virtual void ReleaseReference(const std::string& pName) = 0;
  // Waits until registration has ended; 0 for a name never added.
  virtual int32_t GetReferenceCount(const std::string& pName) = 0;
  virtual void EndRegistration() = 0;
};

// What takes part in a run with shared resources: it adds its references before the run's work
// starts and gives them back when that work will not come.
class IRequiresGlobalResources : public virtual IInterface {
public:
  virtual void AcquireResources() = 0;
  virtual void ReleaseResources() = 0;
};

class TGlobalResourceReferences : public TInterfacedObject, public virtual IGlobalResourceReferences {
public:
  // A new, empty table (the process-wide one is Instance).
  TGlobalResourceReferences();
  ~TGlobalResourceReferences() override;

  static Ref<IGlobalResourceReferences> Instance();

  // How long a release or a count waits for registration to end; then the phase counts as ended.
  void SetRegistrationTimeout(std::chrono::milliseconds pTimeout);

  void AddReference(const std::string& pName) override;
  void ReleaseReference(const std::string& pName) override;
  int32_t GetReferenceCount(const std::string& pName) override;
  void EndRegistration() override;

private:
  struct TState;
  void WaitForRegistration();
  TState* fState;
};

} // namespace kiv
