// A folder the drive layer reports as a remote volume while the object lives: the shell controls
// list it on a worker as they do a network share.
#pragma once

#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/KivShellBrowser.h"

#include <string>
#include <vector>

namespace kiv::test {

class TRemoteVolume {
public:
  explicit TRemoteVolume(const std::string& pFolder) : fVolumes(TShellNamespace::GetVolumes()) {
    std::vector<TShellVolume> withShare = fVolumes;
    withShare.push_back({pFolder, {}, true});
    TShellNamespace::SetVolumeProvider([withShare] { return withShare; });
    TShellControlHelper::ResetAsyncCache();
  }
  ~TRemoteVolume() {
    TShellNamespace::SetVolumeProvider([v = fVolumes] { return v; });
    TShellControlHelper::ResetAsyncCache();
  }
  TRemoteVolume(const TRemoteVolume&) = delete;
  TRemoteVolume& operator=(const TRemoteVolume&) = delete;

private:
  std::vector<TShellVolume> fVolumes;
};

} // namespace kiv::test
