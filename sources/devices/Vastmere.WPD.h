// The scan root of portable-device targets: the shell root (the "mtp:" prefix is dropped from its
// path) that also tells the device its enumerator scans.
#pragma once

#include "sources/devices/Kiv.Enumerators.WPD.h"
#include "sources/shell/Vastmere.Shell.h"

namespace kiv {

class TWPDRoot : public TBaseShellRoot {
public:
  using TBaseShellRoot::TBaseShellRoot;
  // None when the root has no enumerator or it is no device enumerator.
  Ref<IKivWPDevice> GetDevice();
};

// Registers the root of "mtp" targets.
void RegisterPortableDeviceRoots();

} // namespace kiv
