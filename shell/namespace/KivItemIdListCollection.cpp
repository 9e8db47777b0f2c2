#include "shell/namespace/KivItemIdListCollection.h"

#include "shell/namespace/Kiv.Shell.DataObject.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivShellProcess.h"

#include <algorithm>

namespace kiv {

namespace {

std::string ExtensionOf(const std::string& pPath) {
  size_t slash = pPath.find_last_of('/');
  size_t dot = pPath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return pPath.substr(dot);
}

} // namespace

void TItemIdListCollection::Add(const std::string& pPath) {
  std::string path = pPath;
  if (path.size() >= 2 && path.back() == '*' && (path[path.size() - 2] == '\\' || path[path.size() - 2] == '/'))
    path.resize(path.size() - 2);
  if (path.empty()) return;
  Ref<IItemIdList> item = IsFileSystemPath(path) || !fBaseFolder
                              ? TKivItemIdList::Parse(path)
                              : Ref<IItemIdList>(Make<TKivItemIdList>(path, fBaseFolder, 0));
  if (item && !item->IsInvalid()) fItemIdLists.push_back(item);
}

void TItemIdListCollection::Add(const TItemIdListCollection& pOther) {
  std::vector<Ref<IItemIdList>> items = pOther.fItemIdLists;
  fItemIdLists.insert(fItemIdLists.end(), items.begin(), items.end());
}

TItemIdListCollection::TItemIdListCollection(TShellItemArray& pArray) {
  for (int32_t i = 0, n = pArray.GetCount(); i < n; ++i) AddShellItem(pArray.GetItemAt(i));
}

TItemIdListCollection::TItemIdListCollection(const Ref<IKivDataObject>& pDataObject) {
  Assign(TKivDataObjects::GetItemIdListsFromDataObject(pDataObject));
}

Ref<TShellItemArray> TItemIdListCollection::GetShellItemArray() const {
  if (fItemIdLists.empty()) throw EArgumentException("Missing source files: No file was added!");
  return Make<TShellItemArray>(fItemIdLists);
}

// ---- TShellItemArray ----

const std::vector<Ref<IShellItem>>& TShellItemArray::ShellItems() {
  if (!fShellItemsMade) {
    fShellItemsMade = true;
    for (const Ref<IItemIdList>& item : fItemIdLists)
      if (item && !item->IsInvalid())
        if (Ref<IShellItem> shellItem = item->ShellItem()) fShellItems.push_back(shellItem);
  }
  return fShellItems;
}

int32_t TShellItemArray::GetCount() { return static_cast<int32_t>(ShellItems().size()); }

Ref<IShellItem> TShellItemArray::GetItemAt(int32_t pIndex) {
  const auto& items = ShellItems();
  return pIndex >= 0 && static_cast<size_t>(pIndex) < items.size() ? items[static_cast<size_t>(pIndex)] : nullptr;
}

uint32_t TShellItemArray::GetAttributes(uint32_t pMask, bool pAllItems) {
  const auto& items = ShellItems();
  if (items.empty()) return 0;
  uint32_t result = pAllItems ? pMask : 0;
  for (const Ref<IShellItem>& item : items) {
    const uint32_t bits = item->GetAttributes(pMask);
    result = pAllItems ? (result & bits) : (result | bits);
  }
  return result;
}

std::vector<Ref<IShellItem>> TShellItemArray::Next(int32_t pCount) {
  std::vector<Ref<IShellItem>> out;
  const auto& items = ShellItems();
  while (pCount-- > 0 && fIndex >= 0 && static_cast<size_t>(fIndex) < items.size())
    out.push_back(items[static_cast<size_t>(fIndex++)]);
  return out;
}

void TItemIdListCollection::AddShellItem(const Ref<IShellItem>& pItem) {
  if (pItem) fItemIdLists.push_back(Ref<IItemIdList>(Make<TKivItemIdList>(pItem)));
}

void TItemIdListCollection::AddStrings(const std::vector<std::string>& pPaths) {
  for (const auto& p : pPaths) Add(p);
}

void TItemIdListCollection::Assign(const std::vector<Ref<IItemIdList>>& pItems) {
  Clear();
  fItemIdLists = pItems;
}

void TItemIdListCollection::Assign(const std::vector<std::string>& pPaths) {
  Clear();
  AddStrings(pPaths);
}

Ref<IItemIdList> TItemIdListCollection::GetItem(int32_t pIndex) const {
  if (pIndex < 0 || pIndex >= Count())
    throw EArgumentOutOfRangeException("Index out of range: " + std::to_string(pIndex));
  return fItemIdLists[static_cast<size_t>(pIndex)];
}

std::string TItemIdListCollection::ToString() const {
  std::string text;
  for (size_t i = 0; i < fItemIdLists.size(); ++i) text += (i ? "\r\n" : "") + fItemIdLists[i]->DisplayPath();
  return text;
}

void TItemIdListCollection::CopyTo(std::vector<std::string>& pStrings) const {
  for (const auto& i : fItemIdLists) pStrings.push_back(i->DisplayPath());
}

void TItemIdListCollection::CopyTo(TKivShellChangeNotifier& pNotifier) const {
  for (const auto& i : fItemIdLists) pNotifier.AddItemIdList(i, pNotifier.GetRecursive(), TNotificationEvents());
}

Ref<IItemIdList> TItemIdListCollection::GetLongestCommonAncestor() const {
  if (fItemIdLists.empty()) return nullptr;
  Ref<IItemIdList> result = fItemIdLists.front()->GetParent();
  for (const auto& member : fItemIdLists) {
    if (result->IsParentOf(member, false, TItemIdListComparison::ilcExact)) continue;
    Ref<IItemIdList> p = member->GetParent();
    while (!result->Equals(p, TItemIdListComparison::ilcDisplay) && result->Depth() > 0) {
      if (p->Depth() >= result->Depth() && p->Depth() > 0) p = p->GetParent();
      if (result->Depth() > p->Depth()) result = result->GetParent();
    }
  }
  return result;
}

bool TItemIdListCollection::HaveSameParent() const {
  if (fItemIdLists.size() < 2) return true;
  if (fBaseFolder && fItemIdLists.front()->Depth() == 1) {
    for (const auto& m : fItemIdLists)
      if (m->Depth() > 1) return false;
    return true;
  }
  Ref<IItemIdList> first = fItemIdLists.front()->GetParent();
  for (const auto& m : fItemIdLists)
    if (!m->GetParent()->Equals(first, TItemIdListComparison::ilcDisplay)) return false;
  return true;
}

bool TItemIdListCollection::HasMixedExtensions() const {
  if (fItemIdLists.size() < 2) return false;
  std::string first = ExtensionOf(fItemIdLists.front()->Path());
  for (const auto& m : fItemIdLists)
    if (!SameText(ExtensionOf(m->Path()), first)) return true;
  return false;
}

void TItemIdListCollection::InvokeCommand(const TShellCommand& pCommand) {
  using A = TShellAction;
  if (fItemIdLists.empty()) return;
  if (fItemIdLists.size() == 1 && pCommand.fCommand != A::saProperties) return InvokeCommandOnEach(pCommand);
  switch (pCommand.fCommand) {
  case A::saDefault:
  case A::saExplore:
  case A::saPinToHome:
  case A::saOpenCommandPrompt: return InvokeCommandOnEach(pCommand);
  default: return InvokeCommandOnCollection(pCommand);
  }
}

Ref<IItemIdList> TItemIdListCollection::AbsoluteMember(const Ref<IItemIdList>& pMember) const {
  return fBaseFolder && pMember->Depth() == 1 ? Ref<IItemIdList>(Make<TKivItemIdList>(fBaseFolder, pMember)) : pMember;
}

void TItemIdListCollection::RunOnMembers(const TShellCommand& pCommand) {
  for (const auto& m : std::vector<Ref<IItemIdList>>(fItemIdLists)) AbsoluteMember(m)->InvokeCommand(pCommand);
}

void TItemIdListCollection::InvokeCommandOnEach(const TShellCommand& pCommand) {
  using A = TShellAction;
  bool once = (pCommand.fCommand == A::saExplore || pCommand.fCommand == A::saOpenCommandPrompt) &&
              fItemIdLists.size() >= 2 && fItemIdLists.front()->Depth() > 2 && HaveSameParent();
  if (once) {
    // One window for the folder the members share.
    Ref<IItemIdList> first = fItemIdLists.front();
    if (!first->IsAbsolute())
      throw ENotImplemented("TItemIdListCollection.InvokeCommandOnEach(" + pCommand.ToString(false) + ")");
    first->InvokeCommand(pCommand);
    return;
  }
  RunOnMembers(pCommand);
}

void TItemIdListCollection::InvokeCommandOnCollection(const TShellCommand& pCommand) {
  using A = TShellAction;
  switch (pCommand.fCommand) {
  case A::saCopyPath:
    if (!shelldetail::ShellWriteClipboard(ToString())) throw ECorvanelError(50u, ToString());
    return;
  case A::saCopy:
  case A::saCut:
    if (pCommand.Destination.empty()) {
      // All members on the clipboard at once, as files.
      std::vector<std::string> paths;
      for (const auto& m : fItemIdLists) paths.push_back(AbsoluteMember(m)->Path());
      if (std::find(paths.begin(), paths.end(), std::string()) != paths.end() ||
          !shelldetail::ShellWriteFileClipboard(paths, pCommand.fCommand == A::saCut))
        throw ECorvanelError(50u, ToString());
      return;
    }
    // Into the folder: each member in turn.
    break;
  case A::saProperties:
  case A::saPaste: throw ECorvanelError(50u, ToString());
  default: break;
  }
  if (pCommand.fCommand == A::saUnknown && SameText(pCommand.fVerb, "Windows.ModernShare"))
    throw ECorvanelError(50u, ToString());
  // No menu here acts on several items at once: each member runs the command.
  RunOnMembers(pCommand);
}

} // namespace kiv
