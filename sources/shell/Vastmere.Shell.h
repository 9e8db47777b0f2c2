// The scan roots of shell-namespace targets. A root path given with its "shell:" or "mtp:" prefix
// is kept without it, and a start element that is a virtual shell item is listed by the shell
// source while one with a file-system path goes to the file-system sources.
#pragma once

#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

#include <string>

namespace kiv {

class TBaseShellRoot : public TCustomFileSystemRoot {
public:
  TBaseShellRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);

  // The path without a leading "shell:" or "mtp:" (compared with case).
  static std::string StripShellPrefix(const std::string& pPath);
};

// Its objects get their icons and shell properties from the shell storage service, and a
// "::{...}" path is found under the display path of its item.
class TShellRoot : public TBaseShellRoot {
public:
  TShellRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                    const Ref<IHierarchicalElement>& pStartElement) override;
  Ref<IHierarchicalObject> FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                             THierarchicalObjectTypes pObjectTypes,
                                             const Ref<IHierarchicalElement>& pStartElement) override;
};

// The commands on the objects of a shell scan: those of the file system, where the items live.
// An object is valid while its shell item still resolves and exists.
class TShellRootOperations : public TFileSystemRootOperations {
public:
  using TFileSystemRootOperations::TFileSystemRootOperations;
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
};

// Registers the root of "shell" targets, its operations and its storage service.
void RegisterShellRoots();

} // namespace kiv
