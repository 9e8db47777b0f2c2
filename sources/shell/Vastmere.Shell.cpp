#include "Vastmere.Shell.h"

#include "Kiv.Enumerators.Shell.h"
#include "Kiv.ServiceLocator.h"
#include "KivItemIdList.h"

namespace kiv {

TBaseShellRoot::TBaseShellRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath)
    : TCustomFileSystemRoot(pOwner, pRootEnumerator, StripShellPrefix(pPath)) {}

std::string TBaseShellRoot::StripShellPrefix(const std::string& pPath) {
  for (const std::string& prefix : {TShellEnumerator::ProtocolPrefix() + ":", std::string("mtp:")})
    if (pPath.compare(0, prefix.size(), prefix) == 0) return pPath.substr(prefix.size());
  return pPath;
}

Ref<IHierarchicalEnumerator> TShellRoot::CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                              const Ref<IHierarchicalElement>& pStartElement) {
  if (auto* item = dynamic_cast<IItemIdList*>(pStartElement.Get()); item && item->Path().empty())
    return Make<TShellEnumerator>(Ref<IItemIdList>(item), THierarchicalEnumeratorOptions::Create(pFlags, nullptr));
  return TBaseShellRoot::CreateRootEnumerator(pFlags, pStartElement);
}

void RegisterShellRoots() {
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TShellRoot, IScanRoots*, Ref<IHierarchicalEnumerator>, std::string>(
      TShellEnumerator::ProtocolPrefix());
}

} // namespace kiv
