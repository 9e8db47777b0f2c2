/*
 * Gives the shell namespace a callback that builds a fresh volume list from the mount table on
 * each call, then installs the SMB implementation of network management.
 */
#include "lib/io/Kiv.IO.Initialization.h"

#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.Network.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"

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
