#include "Kiv.IO.Initialization.h"

#include "Kiv.IO.MountTable.h"
#include "Kiv.Network.h"
#include "Kiv.Shell.Platform.Namespace.h"

namespace kiv {

void InitializeIO() {
  TShellNamespace::SetVolumeProvider([] {
    std::vector<TShellVolume> volumes;
    for (const auto& entry : TMountTable::GetVolumes()) {
      TShellVolume v;
      v.MountPoint = entry.MountPoint;
      v.Remote = TMountTable::DriveTypeOf(entry) == TDriveType::dtRemote;
      volumes.push_back(std::move(v));
    }
    return volumes;
  });
  // Shares and server facts are read from the servers themselves.
  SetNetworkManagement(Make<TSmbNetworkManagement>());
}

} // namespace kiv
