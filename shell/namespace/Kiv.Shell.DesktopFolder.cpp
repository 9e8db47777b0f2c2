/*
 * Carries out the desktop folder's requests by handing them on: texts go to the item-list parser,
 * listings to a browser set to the desktop, and names and attributes to the items themselves. The
 * desktop item and the optional prepared data object are set once in the constructor. Failures
 * come back as null or empty values, and a parser exception ends here.
 */
#include "shell/namespace/Kiv.Shell.DesktopFolder.h"

namespace kiv {

TKivDesktopFolder::TKivDesktopFolder(Ref<IKivDataObject> pMultiDataObject)
    : fDesktop(GetDesktopFolder()), fMultiDataObject(std::move(pMultiDataObject)) {}

Ref<IItemIdList> TKivDesktopFolder::ParseDisplayName(const std::string& pName) {
  if (pName.empty()) return nullptr;
  Ref<IItemIdList> item;
  try {
    item = TKivItemIdList::Parse(pName);
  } catch (const std::exception&) {
    return nullptr;
  }
  return item && !item->IsInvalid() ? item : nullptr;
}

std::vector<Ref<IItemIdList>> TKivDesktopFolder::EnumObjects(TKivShellShowOptions pShowOptions) {
  TCorvanel browser;
  browser.SetFolderIdList(fDesktop);
  return browser.ListChildren(pShowOptions, /*pFoldersFirst*/ false);
}

std::string TKivDesktopFolder::GetDisplayNameOf(const Ref<IItemIdList>& pItem, TItemIdListDisplayNameFormat pFormat) {
  return pItem ? pItem->DisplayName(pFormat) : std::string();
}

uint32_t TKivDesktopFolder::GetAttributesOf(const std::vector<Ref<IItemIdList>>& pItems, uint32_t pMask) {
  if (pItems.empty()) return 0;
  uint32_t bits = pMask;
  for (const Ref<IItemIdList>& item : pItems) {
    uint32_t own = 0;
    // The test for 0 ends the loop when pMask holds bit 31, where the shift runs out. A null item
    // has no bits, so it clears the whole answer.
    for (uint32_t bit = 1; bit != 0 && bit <= pMask; bit <<= 1)
      if ((pMask & bit) && item && item->HasAttributes(bit)) own |= bit;
    bits &= own;
  }
  return bits;
}

Ref<IKivDataObject> TKivDesktopFolder::GetDataObjectOf(const std::vector<Ref<IItemIdList>>& pItems) {
  if (fMultiDataObject) return fMultiDataObject;
  std::vector<std::string> files;
  for (const Ref<IItemIdList>& item : pItems)
    if (item && !item->Path().empty()) files.push_back(item->Path());
  Ref<IKivDataObject> data(Make<TKivDataObject>().Get());
  TKivDataObjects::SetDropFilesOnDataObject(files, data);
  return data;
}

} // namespace kiv
