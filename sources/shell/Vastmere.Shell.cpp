#include "sources/shell/Vastmere.Shell.h"

#include "sources/shell/Kiv.Enumerators.Shell.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/KivItemIdList.h"

#include <sys/stat.h>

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

bool TShellRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  TBaseRootOperations::CheckIfValid(pObject);
  if (!pObject) return false;
  Ref<IItemIdList> item;
  try {
    item = TKivItemIdList::Parse(PathOfObject(pObject));
  } catch (const Exception&) {
    return false;
  }
  if (!item || item->IsInvalid()) return false;
  // A virtual folder (This PC, the Trash) is there while it resolves; an item of the file system
  // while its entry is.
  const std::string path = item->Path();
  struct stat status {};
  return path.empty() || lstat(path.c_str(), &status) == 0;
}

void RegisterShellRoots() {
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TShellRoot, IScanRoots*, Ref<IHierarchicalEnumerator>, std::string>(
      TShellEnumerator::ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TShellRootOperations, Ref<IHierarchicalRoot>>(
      TShellEnumerator::ProtocolPrefix());
}

} // namespace kiv
