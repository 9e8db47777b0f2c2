#include "sources/remote/Kiv.RemoteStorage.Registry.h"

#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.StringUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"

#include <atomic>
#include <mutex>

namespace kiv {

namespace {

// Made once for the published registry and kept to the end of the process.
struct TRegistryState {
  Ref<TConcurrentDictionary<std::string, Ref<IRemoteStorageService>>> Table =
      Make<TConcurrentDictionary<std::string, Ref<IRemoteStorageService>>>();
  std::mutex CreationLock;
};

TRegistryState& RegistryState() {
  static TRegistryState* state = new TRegistryState();
  return *state;
}

std::atomic<TKivRemoteStorageServiceRegistry*> gInstance{nullptr};

} // namespace

TKivRemoteStorageServiceRegistry& TKivRemoteStorageServiceRegistry::Instance() {
  if (TKivRemoteStorageServiceRegistry* published = gInstance.load(std::memory_order_acquire)) return *published;
  auto* made = new TKivRemoteStorageServiceRegistry();
  TKivRemoteStorageServiceRegistry* expected = nullptr;
  if (!gInstance.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;
    return *expected;
  }
  RegistryState();
  return *made;
}

std::string TKivRemoteStorageServiceRegistry::GetKey(const TURL& pURL) {
  return UpperCaseText(pURL.Protocol) + "\t" + LowerCaseText(pURL.Host);
}

Ref<IRemoteStorageService> TKivRemoteStorageServiceRegistry::TryGetService(const TURL& pURL) {
  Ref<IRemoteStorageService> service;
  RegistryState().Table->TryGetValue(GetKey(pURL), service);
  return service;
}

void TKivRemoteStorageServiceRegistry::RegisterService(const TURL& pURL, const Ref<IRemoteStorageService>& pService) {
  const std::string key = GetKey(pURL);
  if (!RegistryState().Table->ContainsKey(key)) RegistryState().Table->AddOrSetValue(key, pService);
}

Ref<IRemoteStorageService> TKivRemoteStorageServiceRegistry::GetOrCreateService(const TURL& pURL,
                                                                                const TFactory& pFactory) {
  const std::string key = GetKey(pURL);
  Ref<IRemoteStorageService> service;
  if (RegistryState().Table->TryGetValue(key, service)) return service;
  std::lock_guard lock(RegistryState().CreationLock);
  if (RegistryState().Table->TryGetValue(key, service)) return service;
  service = pFactory();
  RegistryState().Table->AddOrSetValue(key, service);
  return service;
}

void TKivRemoteStorageServiceRegistry::InvalidateService(const TURL& pURL) {
  const std::string key = GetKey(pURL);
  std::lock_guard lock(RegistryState().CreationLock);
  if (RegistryState().Table->ContainsKey(key)) RegistryState().Table->Remove(key);
}

void TKivRemoteStorageServiceRegistry::Clear() {
  std::lock_guard lock(RegistryState().CreationLock);
  RegistryState().Table->Clear();
}

void TKivRemoteStorageServiceRegistry::RegisterWithRootCollection() {
  TDSMCustomRoots::SetRootReplacedHandler([](const std::string& pPath) {
    TURL url;
    if (TURL::TryParse(pPath, url)) Instance().InvalidateService(url);
  });
}

} // namespace kiv
