// The process-wide table of remote-storage services by protocol and host ("PROTOCOL\thost"): a
// service signed in to a host can be found again for the next target there, and a service is made
// once for a host however many threads ask at the same moment. The root collection drops a host's
// entry when it replaces a root of that target, so that the next scan signs in afresh.
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <functional>
#include <string>

namespace kiv {

class TKivRemoteStorageServiceRegistry {
public:
  using TFactory = std::function<Ref<IRemoteStorageService>()>;

  static TKivRemoteStorageServiceRegistry& Instance();

  Ref<IRemoteStorageService> TryGetService(const TURL& pURL);
  // Keeps an entry that is there already.
  void RegisterService(const TURL& pURL, const Ref<IRemoteStorageService>& pService);
  // The factory runs at most once per key; its exception passes and nothing is stored.
  Ref<IRemoteStorageService> GetOrCreateService(const TURL& pURL, const TFactory& pFactory);
  void InvalidateService(const TURL& pURL);
  void Clear();

  // The protocol in upper case, a tab, the host in lower case.
  static std::string GetKey(const TURL& pURL);

  // Lets the root collection drop the entry of a replaced root's target (main calls it once).
  static void RegisterWithRootCollection();

private:
  TKivRemoteStorageServiceRegistry() = default;
};

} // namespace kiv
