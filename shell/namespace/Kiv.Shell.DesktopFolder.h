// The root of the local namespace as one folder object that every caller shares. Asked for the
// data object of items it answers the one it was made with, when there is one, so that a drag of
// items from several folders carries what the caller prepared.
#pragma once

#include "shell/namespace/Kiv.Shell.DataObject.h"
#include "shell/namespace/KivShellBrowser.h"

#include <string>
#include <vector>

namespace kiv {

class TKivDesktopFolder : public TInterfacedObject {
public:
  explicit TKivDesktopFolder(Ref<IKivDataObject> pMultiDataObject = nullptr);

  const Ref<IItemIdList>& Desktop() const noexcept { return fDesktop; }
  // Names below the desktop, and paths and locations the namespace parses; null for none.
  Ref<IItemIdList> ParseDisplayName(const std::string& pName);
  // The desktop's children under the show options.
  std::vector<Ref<IItemIdList>> EnumObjects(TKivShellShowOptions pShowOptions);
  std::string GetDisplayNameOf(const Ref<IItemIdList>& pItem, TItemIdListDisplayNameFormat pFormat);
  // The bits of pMask that every item has.
  uint32_t GetAttributesOf(const std::vector<Ref<IItemIdList>>& pItems, uint32_t pMask);
  // The prepared data object, else one that carries the items' files.
  Ref<IKivDataObject> GetDataObjectOf(const std::vector<Ref<IItemIdList>>& pItems);

private:
  Ref<IItemIdList> fDesktop;
  Ref<IKivDataObject> fMultiDataObject;
};

} // namespace kiv
