/*
 * Binds shell targets to the scan tree. TShellRoot puts a shell storage service in front of the
 * root's metadata supplier, translates parsing names into the display paths the tree uses, and
 * restarts scans at virtual items with a shell enumerator. TShellRootOperations tells whether an
 * object still exists. RegisterShellRoots registers the root, its operations and the storage
 * service under the shell prefix; the enumerator has its own registration function.
 */
#include "sources/shell/Vastmere.Shell.h"

#include "sources/shell/Kiv.Enumerators.Shell.h"
#include "sources/shell/Kiv.RaziRovorAzidodovir.Shell.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/KivItemIdList.h"

#include <sys/stat.h>

namespace kiv {

// The prefix is stripped before the base constructor sees the path, so GetPath() in the body is
// already the bare one. "This PC/Disk" contains no backslash and gets "/" as delimiter.
TBaseShellRoot::TBaseShellRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                               const std::string& pPath)
    : TCustomFileSystemRoot(pOwner, pRootEnumerator, StripShellPrefix(pPath)) {
  // The namespace's display paths here are "/"-separated like URLs; only a path written with "\\"
  // (a saved scan's) keeps that delimiter.
  if (TURL::IsURL(GetPath()) || GetPath().find('\\') == std::string::npos) SetPathDelimiter('/');
}

// Removes at most one prefix, by an exact, case-sensitive comparison: "shell:::{X}" becomes
// "::{X}", and a path with neither prefix comes back unchanged.
std::string TBaseShellRoot::StripShellPrefix(const std::string& pPath) {
  for (const std::string& prefix : {TShellEnumerator::ProtocolPrefix() + ":", std::string("mtp:")})
    if (pPath.compare(0, prefix.size(), prefix) == 0) return pPath.substr(prefix.size());
  return pPath;
}

TShellRoot::TShellRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                       const std::string& pPath)
    : TBaseShellRoot(pOwner, pRootEnumerator, pPath) {
  auto service = Make<TShellRemoteStorageService>(GetPath());
  // The current supplier must be read before the next line replaces it; in the other order the
  // service would become its own fallback and call itself without end.
  service->SetFallback(GetMetaDataSupplier());
  SetMetaDataSupplier(Ref<IMetaDataSupplier>(service.Get()));
}

Ref<IHierarchicalObject> TShellRoot::FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                                       THierarchicalObjectTypes pObjectTypes,
                                                       const Ref<IHierarchicalElement>& pStartElement) {
  std::string path = pPath;
  // The tree names its elements by display paths; a parsing name is looked up by its item's.
  if (path.rfind("::{", 0) == 0) {
    Ref<IItemIdList> item;
    try {
      item = TKivItemIdList::Parse(path);
    } catch (const Exception&) {
      // A name that cannot be parsed is no error here. The path stays as given and the base lookup
      // decides.
      item = nullptr;
    }
    if (item && !item->IsInvalid()) path = item->DisplayPath();
  }
  return TBaseShellRoot::FindElementByPath(path, pCreateMissing, pObjectTypes, pStartElement);
}

Ref<IHierarchicalEnumerator> TShellRoot::CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                              const Ref<IHierarchicalElement>& pStartElement) {
  // Only an element that is a shell item without a path is handled here, because the file system
  // cannot list it. A null start element fails the cast and goes to the base, as do items with a
  // real path.
  if (auto* item = dynamic_cast<IItemIdList*>(pStartElement.Get()); item && item->Path().empty())
    return Make<TShellEnumerator>(Ref<IItemIdList>(item), THierarchicalEnumeratorOptions::Create(pFlags, nullptr));
  return TBaseShellRoot::CreateRootEnumerator(pFlags, pStartElement);
}

// Exists means that the object's path still parses to a valid item and, if that item has a
// file-system path, that the entry is present. A parser exception counts as not valid and does not
// reach the caller.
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
  // lstat looks at the entry itself, so a link whose target has gone still counts as present. An
  // empty path skips the call.
  return path.empty() || lstat(path.c_str(), &status) == 0;
}

// The type lists must match the constructor arguments the container is asked with: owner,
// enumerator and path for a root, the root for its operations.
void RegisterShellRoots() {
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TShellRoot, IScanRoots*, Ref<IHierarchicalEnumerator>, std::string>(
      TShellEnumerator::ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TShellRootOperations, Ref<IHierarchicalRoot>>(
      TShellEnumerator::ProtocolPrefix());
  TShellRemoteStorageService::Register();
}

} // namespace kiv
