// A hand-built tree of model elements for the tests: a root, folders and files with parents.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>
#include <vector>

namespace kiv::test {

// Stands in for a scanned folder tree: a test builds it node by node, sets sizes, levels and
// states by hand, and the code under test reads them back through the model's interfaces.
// TFakeTree.Add makes each element, which enters itself in its parent's child list; a parentless
// one becomes the root's element. Only the tree's list of Refs owns the elements, while links
// among them and to the root are raw pointers, so the tree must outlive every walk through them.
class TFakeRoot : public TInterfacedObject, public virtual IHierarchicalRoot {
public:
  Ref<IHierarchicalElement> RootElement;
  TRootStates States;

  std::string GetFormattedString(const TShellColumnId&) override { return {}; }
  int64_t GetPlainValue(const TShellColumnId&) override { return TPlainValue::None; }
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags,
                                                    const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  Ref<IHierarchicalObject> FindElementByPath(const std::string&, bool, THierarchicalObjectTypes,
                                             const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  std::string GetPath() override { return "/"; }
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return RootElement; }
  TRootStates GetState() override { return States; }
  void SetState(TRootStates pStates) override { States = pStates; }
  std::string GetRootClassName() override { return "TFakeRoot"; }
  void Scan() override {}
  std::string ToString() override { return "/"; }
  // Without this, a Ref to the root that outlives the tree would still lead to an element whose
  // child pointers dangle.
  void Dispose() override { RootElement = nullptr; }
};

// Holds its parent by a raw pointer (the test keeps every element alive) to avoid cycles.
class TFakeElement : public TInterfacedObject, public virtual IHierarchicalElement {
public:
  TFakeElement(TFakeRoot* pRoot, TFakeElement* pParent, std::string pName, THierarchicalObjectType pType)
      : fRoot(pRoot), fParent(pParent), fName(std::move(pName)), fType(pType) {
    // Children are listed in the order they were added, and the enumerator keeps that order.
    if (pParent) pParent->fChildren.push_back(this);
  }

  int64_t Level = 0;
  int64_t Size = 0;
  TFolderStates States;

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    // An element without a parent answers with its bare name; the others leave the joining to
    // BuildFullPath.
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_FullPath))
      return fParent ? BuildFullPath(Ref<IHierarchicalElement>(this)) : fName;
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_PathDelimiter)) return "/";
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    // Level is not derived from the parent: a child added below another element reads 0 until the
    // test sets it.
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_DirLevel)) return Level;
    // Both columns give the same figure, and nothing is summed: a folder with Size 0 reads 0 even
    // when a child has 4096.
    if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_Size) ||
        pColumn == TMetaDataHelper::FromViewType(TViewType::vt_Allocated))
      return Size;
    return TPlainValue::None;
  }
  std::string GetObjectName() override { return fName; }
  std::string GetFullPath() override { return GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_FullPath)); }
  TAttributes GetAttributes() override { return {}; }
  TKivFileTime GetLastAccessDate() override { return {}; }
  TKivFileTime GetLastChangeDate() override { return {}; }
  int64_t GetSize() override { return Size; }
  int64_t GetAllocated() override { return Size; }
  bool IsFolder() override { return fType == THierarchicalObjectType::htFolder; }
  TMetaDataArray GetSupportedMetaData() override { return {}; }

  THierarchicalObjectType GetHierarchicalObjectType() override { return fType; }
  Ref<IHierarchicalRoot> GetRoot() override { return Ref<IHierarchicalRoot>(fRoot); }
  void AssignFrom(const Ref<IHierarchicalBase>&) override {}
  Ref<IInterface> GetCapability(THierarchicalCapability) override { return nullptr; }

  Ref<IHierarchicalElement> GetParent() override { return Ref<IHierarchicalElement>(fParent); }
  // Lists direct children only, filtered by type: with two folders and a file below, a level that
  // holds just htFolder yields two items. The list is built at the call, so children added later
  // are not in it, and the future is handed out already completed.
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> GetEnumeratorFiltered(const TRecursionLevel& pLevel) override {
    std::vector<Ref<IHierarchicalElement>> items;
    for (TFakeElement* c : fChildren)
      if (pLevel.HierarchicalObjectTypes.Contains(c->fType)) items.emplace_back(c);
    Ref<IEnumerator<Ref<IHierarchicalElement>>> e(Make<TDeletionSafeEnumerator<Ref<IHierarchicalElement>>>(items));
    return Make<TImmediateFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>>(e);
  }
  Ref<IHierarchicalElement> GetSubFolder(const std::string&, bool, THierarchicalObjectType) override { return nullptr; }
  TFolderStates GetFolderState() override { return States; }
  // Reports failure and leaves States alone; a test changes them by assigning the field.
  bool ChangeFolderStatesInterlocked(TFolderStates, TFolderStates) override { return false; }
  int64_t AddSizes(const Ref<IMetaDataFormatter>&, const TMetaDataArray&) override { return 0; }
  int64_t SubSizes(const Ref<IMetaDataFormatter>&, const TMetaDataArray&) override { return 0; }

private:
  TFakeRoot* fRoot;
  TFakeElement* fParent;
  std::string fName;
  THierarchicalObjectType fType;
  std::vector<TFakeElement*> fChildren;
};

// A tree owned by the test: Add returns the element, which the tree keeps alive.
class TFakeTree {
public:
  TFakeTree() : fRoot(Make<TFakeRoot>()) {}
  ~TFakeTree() { fRoot->Dispose(); }

  TFakeElement* Add(TFakeElement* pParent, std::string pName,
                    THierarchicalObjectType pType = THierarchicalObjectType::htFolder) {
    auto e = Make<TFakeElement>(fRoot.Get(), pParent, std::move(pName), pType);
    // A second parentless Add replaces the root's element; the earlier one stays alive but is no
    // longer reached from the root.
    if (!pParent) fRoot->RootElement = Ref<IHierarchicalElement>(e);
    // This Ref keeps the returned raw pointer valid until the tree goes.
    fElements.push_back(e);
    return e.Get();
  }
  static Ref<IHierarchicalObject> Obj(TFakeElement* p) { return Ref<IHierarchicalObject>(p); }
  TFakeRoot& Root() { return *fRoot; }

private:
  Ref<TFakeRoot> fRoot;
  std::vector<Ref<TFakeElement>> fElements;
};

} // namespace kiv::test
