/*
 * Lets the root of a device scan hand out the device its enumerator works on, and registers that
 * root type under the device protocol prefix.
 */
#include "sources/devices/Vastmere.WPD.h"

#include "lib/settings/Kiv.ServiceLocator.h"

namespace kiv {

Ref<IKivWPDevice> TWPDRoot::GetDevice() {
  auto device = QueryThroughDecorators<TWPDEnumerator>(GetRootEnumerator());
  return device ? device->GetDevice() : nullptr;
}

void RegisterPortableDeviceRoots() {
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TWPDRoot, IScanRoots*, Ref<IHierarchicalEnumerator>, std::string>(
      TWPDEnumerator::ProtocolPrefix());
}

} // namespace kiv
