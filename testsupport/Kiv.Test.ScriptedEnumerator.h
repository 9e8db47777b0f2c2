// An in-memory scan source for tests: a scripted tree of files and folders listed through the
// enumerator base, with call counters, extra column values and injected listing errors. Tests of
// the decorators, the factory and the scan engine drive it like any other source.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

struct TScriptedItem {
  std::string Name;
  bool Folder = false;
  int64_t Size = 0;
  // Negative: the same as Size.
  int64_t Allocated = -1;
  TKivFileTime LastAccess;
  TKivFileTime LastChange;
  TKivFileTime Creation;
  // The directory bit is added for folders.
  uint32_t Attributes = 0;
  std::string Owner;
  std::vector<TScriptedItem> Children;
  // False: the folder is listed but not descended into (a link that is not followed).
  bool Descend = true;
  // Non-zero: Next raises this operating-system error on reaching the entry.
  uint32_t FailWithError = 0;
  // Column values the source answers itself, beyond the derived ones.
  std::vector<std::pair<TMetaData, std::string>> Texts;
  std::vector<std::pair<TMetaData, int64_t>> PlainValues;

  static TScriptedItem File(std::string pName, int64_t pSize, TKivFileTime pLastChange = {},
                            TKivFileTime pLastAccess = {}) {
    TScriptedItem item;
    item.Name = std::move(pName);
    item.Size = pSize;
    item.LastChange = pLastChange;
    item.LastAccess = pLastAccess;
    return item;
  }
  static TScriptedItem Dir(std::string pName, std::vector<TScriptedItem> pChildren = {}, TKivFileTime pLastChange = {}) {
    TScriptedItem item;
    item.Name = std::move(pName);
    item.Folder = true;
    item.Children = std::move(pChildren);
    item.LastChange = pLastChange;
    return item;
  }
  TScriptedItem&& WithAllocated(int64_t pAllocated) && {
    Allocated = pAllocated;
    return std::move(*this);
  }
  TScriptedItem&& WithAttributes(uint32_t pAttributes) && {
    Attributes = pAttributes;
    return std::move(*this);
  }
  TScriptedItem&& WithText(const TMetaData& pColumn, std::string pText) && {
    Texts.emplace_back(pColumn, std::move(pText));
    return std::move(*this);
  }
};

// Shared by an enumerator and the child enumerators made from it, which scans use from several threads.
struct TScriptedCalls {
  std::atomic<int> Next = 0;
  std::atomic<int> FormattedString = 0;
  std::atomic<int> PlainValue = 0;
  std::atomic<int> ChildEnumerators = 0;
  std::atomic<int> Destroyed = 0;
};

class TScriptedEnumerator : public TBaseHierarchicalEnumerator {
public:
  using TItems = std::vector<TScriptedItem>;

  TScriptedEnumerator(std::string pFolderPath, std::shared_ptr<const TItems> pItems,
                      const THierarchicalEnumeratorOptions& pOptions = {},
                      std::shared_ptr<TScriptedCalls> pCalls = std::make_shared<TScriptedCalls>())
      : TBaseHierarchicalEnumerator(pOptions), fFolderPath(std::move(pFolderPath)), fItems(std::move(pItems)),
        fCalls(std::move(pCalls)) {}
  ~TScriptedEnumerator() override { ++fCalls->Destroyed; }

  // A root enumerator over the folder pFolderPath holding pItems.
  template <class T = TScriptedEnumerator>
  static Ref<T> Create(std::string pFolderPath, TItems pItems, const THierarchicalEnumeratorOptions& pOptions = {},
                       std::shared_ptr<TScriptedCalls> pCalls = std::make_shared<TScriptedCalls>()) {
    return Make<T>(std::move(pFolderPath), std::make_shared<const TItems>(std::move(pItems)), pOptions,
                   std::move(pCalls));
  }

  TScriptedCalls& Calls() { return *fCalls; }
  std::shared_ptr<TScriptedCalls> SharedCalls() { return fCalls; }
  // The current entry; an empty one before the first Next and after the end.
  const TScriptedItem& Current() const {
    static const TScriptedItem none;
    return fIndex == 0 ? none : (*fItems)[fIndex - 1];
  }

  std::string GetEnumeratedPath() override { return fFolderPath; }
  std::string GetProtocolPrefix() override { return "scripted:"; }

  bool Next() override {
    ++fCalls->Next;
    if (fIndex >= fItems->size()) {
      // Like the local sources: the listing starts over after its end.
      fIndex = 0;
      return false;
    }
    ++fIndex;
    if (Current().FailWithError) throw EOSError::CreateWithPath(Current().FailWithError, GetFullPath());
    return true;
  }
  void Reset(THierarchicalEnumeratorFlags pFlags) override {
    TBaseHierarchicalEnumerator::Reset(pFlags);
    fIndex = 0;
  }

  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override {
    const TScriptedItem& item = Current();
    if (!item.Folder || !item.Descend) return nullptr;
    ++fCalls->ChildEnumerators;
    // The aliasing pointer keeps the whole scripted tree alive for the child.
    std::shared_ptr<const TItems> children(fItems, &item.Children);
    return MakeChild(GetFullPath(), std::move(children));
  }

  std::string GetObjectName() override { return Current().Name; }
  TAttributes GetAttributes() override {
    TAttributes a(Current().Attributes);
    if (Current().Folder) a.Include(TAttributes::Directory);
    return a;
  }
  int64_t GetSize() override { return Current().Size; }
  int64_t GetAllocated() override { return Current().Allocated < 0 ? Current().Size : Current().Allocated; }
  TKivFileTime GetLastAccessDate() override { return Current().LastAccess; }
  TKivFileTime GetLastChangeDate() override { return Current().LastChange; }
  TKivFileTime GetCreationDate() override { return Current().Creation; }
  std::string GetOwner() override { return Current().Owner; }

  std::string GetFormattedString(const TMetaData& pViewType) override {
    ++fCalls->FormattedString;
    for (const auto& [column, text] : Current().Texts)
      if (column == pViewType) return text;
    return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
  }
  int64_t GetPlainValue(const TMetaData& pViewType) override {
    ++fCalls->PlainValue;
    for (const auto& [column, value] : Current().PlainValues)
      if (column == pViewType) return value;
    return TBaseHierarchicalEnumerator::GetPlainValue(pViewType);
  }

protected:
  // Subclasses with capability markers make children of their own kind.
  virtual Ref<IHierarchicalEnumerator> MakeChild(std::string pFolderPath, std::shared_ptr<const TItems> pItems) {
    return Make<TScriptedEnumerator>(std::move(pFolderPath), std::move(pItems), GetOptions(), fCalls);
  }

  std::string fFolderPath;
  std::shared_ptr<const TItems> fItems;
  std::shared_ptr<TScriptedCalls> fCalls;
  size_t fIndex = 0;
};

// The scripted source with capability markers (ISingleThreaded, IHighLatency, ...).
template <class... TMarkers>
class TScriptedEnumeratorWith : public TScriptedEnumerator, public virtual TMarkers... {
public:
  using TScriptedEnumerator::TScriptedEnumerator;

protected:
  Ref<IHierarchicalEnumerator> MakeChild(std::string pFolderPath, std::shared_ptr<const TItems> pItems) override {
    return Make<TScriptedEnumeratorWith>(std::move(pFolderPath), std::move(pItems), GetOptions(), fCalls);
  }
};

// A whole walk in the order the scan engine takes it: every folder entry's child enumerator is
// listed to its end before the parent moves on. pVisit sees each entry after its sub-tree.
template <class F>
void WalkDepthFirst(const Ref<IHierarchicalEnumerator>& pEnumerator, F&& pVisit, int pLevel = 0) {
  while (pEnumerator->Next()) {
    if (pEnumerator->IsFolder())
      if (Ref<IHierarchicalEnumerator> child = pEnumerator->GetChildHierarchicalEnumerator())
        WalkDepthFirst(child, pVisit, pLevel + 1);
    pVisit(*pEnumerator, pLevel);
  }
}

} // namespace kiv::testing
