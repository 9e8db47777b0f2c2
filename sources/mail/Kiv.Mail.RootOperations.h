// What the user may do with the items of a scanned mail store: open an item (a message as an
// Internet message, an attachment as its own bytes) in the desktop's program for it, save it as a
// file, read its content, copy paths. Stores are opened read-only: delete, rename, showing an item
// in a mail client and the like answer that they are not available.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <string>

namespace kiv {

// The scan root of a mail store: its path is the "outlook:" form of what was typed.
class TMailRoot : public TCustomRoot {
public:
  TMailRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  Ref<IStringEqualityComparer> GetPathComparer() override;
};

class TMailRootOperations : public TBaseRootOperations {
public:
  explicit TMailRootOperations(Ref<IHierarchicalRoot> pRoot);

  // The verb of "Save as": the command's Destination is the file to write.
  static constexpr const char* SaveAsVerb = "saveas";
  // The verb of showing an item in a mail client, which a file cannot do.
  static constexpr const char* DisplayVerb = "display";
  static constexpr const char* ReadOnlyMessage = "not available: mail stores are opened read-only";

  std::string GetCommandCaption(TShellAction pAction) override;
  // saOpen and saDefault write the item to a private temporary file (0600) and start xdg-open on
  // it; "saveas" writes it to the Destination (through a temporary beside it, never over a device
  // or pipe); what would change the store raises EInvalidOperation with ReadOnlyMessage.
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // Items only; none for folders.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // The item's bytes as Open and Save as write them; EMailStoreError when it cannot be read.
  static std::string ContentOf(const std::string& pFullPath);
  // pContent into pTarget through a temporary beside it; a target that is there and no regular
  // file is refused. Never with an exec bit.
  static void SaveContent(const std::string& pContent, const std::string& pTarget);
  // The private temporary file Open hands to xdg-open.
  static std::string WritePrivateCopy(const std::string& pContent, const std::string& pName);
};

} // namespace kiv
