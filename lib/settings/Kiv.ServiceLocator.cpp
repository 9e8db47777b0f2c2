#include "lib/settings/Kiv.ServiceLocator.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kiv {

namespace detail {
struct TServiceEntry {
  std::string Name;
  std::type_index Arguments = typeid(void);
  TKivGlobalContainer::TFactory Factory;
  std::atomic<bool> Singleton{false};
  // Guards Instance; held while a singleton is made so that concurrent first resolutions agree.
  std::mutex InstanceLock;
  Ref<IInterface> Instance;
};
} // namespace detail

namespace {

struct TServiceRegistry {
  std::shared_mutex Lock;
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<detail::TServiceEntry>> Entries;
  std::atomic<bool> Built{false};
};

TServiceRegistry& Registry() {
  static TServiceRegistry registry;
  return registry;
}

std::shared_ptr<detail::TServiceEntry> FindEntry(std::type_index pService, const std::string& pName) {
  TServiceRegistry& r = Registry();
  std::shared_lock lock(r.Lock);
  auto it = r.Entries.find({pService, pName});
  return it == r.Entries.end() ? nullptr : it->second;
}

} // namespace

TServiceRegistration& TServiceRegistration::AsSingleton() {
  fEntry->Singleton = true;
  return *this;
}

TServiceRegistration& TServiceRegistration::AsTransient() {
  fEntry->Singleton = false;
  std::lock_guard lock(fEntry->InstanceLock);
  fEntry->Instance = nullptr;
  return *this;
}

const std::string& TServiceRegistration::Name() const { return fEntry->Name; }

TServiceRegistration TKivGlobalContainer::Register(std::type_index pService, std::string pName,
                                                   std::type_index pArguments, TFactory pFactory) {
  auto entry = std::make_shared<detail::TServiceEntry>();
  entry->Name = pName;
  entry->Arguments = pArguments;
  entry->Factory = std::move(pFactory);
  TServiceRegistry& r = Registry();
  std::unique_lock lock(r.Lock);
  r.Entries[{pService, std::move(pName)}] = entry;
  return TServiceRegistration(entry);
}

void TKivGlobalContainer::Build() { Registry().Built = true; }

bool TKivGlobalContainer::IsBuilt() { return Registry().Built; }

bool TKivGlobalContainer::ResolveObject(std::type_index pService, const std::string& pName,
                                        std::type_index pArguments, const void* pArgumentValues,
                                        Ref<IInterface>& pObject) {
  std::shared_ptr<detail::TServiceEntry> entry = FindEntry(pService, pName);
  if (!entry) return false;
  if (entry->Arguments != pArguments)
    throw EResolveException("Unsatisfied constructor arguments for service: " + pName);
  if (!entry->Singleton) {
    pObject = entry->Factory(pArgumentValues);
    return true;
  }
  std::lock_guard lock(entry->InstanceLock);
  if (!entry->Instance) entry->Instance = entry->Factory(pArgumentValues);
  pObject = entry->Instance;
  return true;
}

bool TKivGlobalContainer::HasRegistration(std::type_index pService, const std::string& pName) {
  return FindEntry(pService, pName) != nullptr;
}

void TKivGlobalContainer::RemoveRegistration(std::type_index pService, const std::string& pName) {
  std::shared_ptr<detail::TServiceEntry> removed;
  TServiceRegistry& r = Registry();
  std::unique_lock lock(r.Lock);
  auto found = r.Entries.find({pService, pName});
  if (found == r.Entries.end()) return;
  removed = std::move(found->second);
  r.Entries.erase(found);
}

void TKivGlobalContainer::ReleaseSingletonObject(const Ref<IInterface>& pObject) {
  if (!pObject) return;
  std::vector<Ref<IInterface>> released;
  TServiceRegistry& r = Registry();
  std::shared_lock lock(r.Lock);
  for (auto& [key, entry] : r.Entries) {
    std::lock_guard instanceLock(entry->InstanceLock);
    if (entry->Instance && entry->Instance == pObject) released.push_back(std::exchange(entry->Instance, nullptr));
  }
  // The instances are released after the locks, so a destructor that resolves cannot deadlock.
  lock.unlock();
}

} // namespace kiv
