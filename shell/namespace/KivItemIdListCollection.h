// An ordered set of shell items, from one folder or from several, that shell commands run on
// together.
#pragma once

#include "shell/namespace/KivItemIdList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

class TKivShellChangeNotifier;
class IKivDataObject;

// The members of a collection as shell items, with an enumeration position. Invalid members are
// left out.
class TShellItemArray : public TInterfacedObject {
public:
  explicit TShellItemArray(std::vector<Ref<IItemIdList>> pItemIdLists) : fItemIdLists(std::move(pItemIdLists)) {}
  int32_t GetCount();
  // Null outside 0..GetCount()-1.
  Ref<IShellItem> GetItemAt(int32_t pIndex);
  // The bits of pMask that every item has (pAllItems), or that any has.
  uint32_t GetAttributes(uint32_t pMask, bool pAllItems);
  // Up to pCount items from the position on; the position moves past those handed out.
  std::vector<Ref<IShellItem>> Next(int32_t pCount);
  void Skip(int32_t pCount) { fIndex += pCount; }
  void Reset() { fIndex = 0; }
  // The same items, at the start.
  Ref<TShellItemArray> Clone() const { return Make<TShellItemArray>(fItemIdLists); }
  const std::vector<Ref<IItemIdList>>& ItemIdLists() const { return fItemIdLists; }

private:
  // Made on first use.
  const std::vector<Ref<IShellItem>>& ShellItems();

  std::vector<Ref<IShellItem>> fShellItems;
  bool fShellItemsMade = false;
  std::vector<Ref<IItemIdList>> fItemIdLists;
  int32_t fIndex = 0;
};

class TItemIdListCollection : public TInterfacedObject, public virtual IItemIdListCollection {
public:
  TItemIdListCollection() = default;
  // Relative (single-level) members belong to pBaseFolder.
  explicit TItemIdListCollection(const Ref<IItemIdList>& pBaseFolder) : fBaseFolder(pBaseFolder) {}
  // The items of the array, those it cannot hand out skipped.
  explicit TItemIdListCollection(TShellItemArray& pArray);
  // The items that the data object carries.
  explicit TItemIdListCollection(const Ref<IKivDataObject>& pDataObject);

  void Add(const Ref<IItemIdList>& pItem) { fItemIdLists.push_back(pItem); }
  // A trailing "/*" (or "\*") is dropped; a path that names nothing adds nothing.
  void Add(const std::string& pPath);
  void Add(const TItemIdListCollection& pOther);
  void AddShellItem(const Ref<IShellItem>& pItem);
  void AddStrings(const std::vector<std::string>& pPaths);
  void Assign(const std::vector<Ref<IItemIdList>>& pItems);
  void Assign(const std::vector<std::string>& pPaths);
  void Clear() { fItemIdLists.clear(); }
  int32_t Count() const { return static_cast<int32_t>(fItemIdLists.size()); }
  // EArgumentOutOfRangeException outside 0..Count-1.
  Ref<IItemIdList> GetItem(int32_t pIndex) const;
  const std::vector<Ref<IItemIdList>>& Items() const { return fItemIdLists; }
  // The display paths, one per line (CR LF), no separator at the end.
  std::string ToString() const;
  void CopyTo(std::vector<std::string>& pStrings) const;
  // Every member is watched with the notifier's own recursion and no event filter.
  void CopyTo(TKivShellChangeNotifier& pNotifier) const;

  // Nil without members; the desktop at worst.
  Ref<IItemIdList> GetLongestCommonAncestor() const;
  bool HaveSameParent() const;
  bool HasMixedExtensions() const;
  // A copy of the members as shell items; EArgumentException without members.
  Ref<TShellItemArray> GetShellItemArray() const;

  void InvokeCommand(const TShellCommand& pCommand) override;
  void InvokeCommand(const std::string& pVerb) { InvokeCommand(TShellCommand(std::string_view(pVerb))); }
  void InvokeAction(TShellAction pAction) { InvokeCommand(TShellCommand(pAction)); }

private:
  void InvokeCommandOnEach(const TShellCommand& pCommand);
  void InvokeCommandOnCollection(const TShellCommand& pCommand);
  // A relative member is made absolute with the base folder first.
  void RunOnMembers(const TShellCommand& pCommand);
  Ref<IItemIdList> AbsoluteMember(const Ref<IItemIdList>& pMember) const;

  Ref<IItemIdList> fBaseFolder;
  std::vector<Ref<IItemIdList>> fItemIdLists;
};

} // namespace kiv
