// The product's scan tree: folder nodes, the product root, what the scan engine asks of a root,
// the root collection and the main view.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <string>

namespace kiv {

class IFolderData;
class IScanConfiguration;

// A node of the product's size tree: folder, "[Files]" node or file. A file node answers the
// folder-only operations with nothing or no action. This is the one interface chain a node
// implements (see Kiv.RaziRovorAzidodovir.Interfaces.h on capabilities by kind).
class IFolderData : public virtual IHierarchicalElement {
public:
  // None once the root reports disposal.
  virtual Ref<IHierarchicalRoot> GetScanRoot() = 0;
  virtual Ref<IFolderData> GetParentFolder() = 0;
  // Exchanges the parent link; with pUpdate the node moves between the two parents' lists and
  // sizes.
  virtual void SetParentFolder(const Ref<IFolderData>& pFolder, bool pUpdate) = 0;
  virtual void AddChild(const Ref<IFolderData>& pChild) = 0;
  virtual void RemoveChild(const Ref<IFolderData>& pChild) = 0;
  // A folder also sets and returns its compression state.
  virtual TCompressionStates SetAttributes(TAttributes pAttributes) = 0;
  // Raise the date to a later plausible one and pass it on to the parent.
  virtual void SetLastAccessDate(TKivFileTime pDate) = 0;
  virtual void SetLastChangeDate(TKivFileTime pDate) = 0;
  // None for files.
  virtual Ref<ICustomAssocSizeArray> GetExtensionSizeArray() = 0;
  virtual Ref<ICustomAssocSizeArray> GetUserSizeArray() = 0;
  virtual Ref<IFileAgeDistribution> GetFileAgeDistribution() = 0;
  virtual Ref<ISimpleList<Ref<IFolderData>>> GetSubItems() = 0;
  // The children as they are now; a running scan may add to them while the copy is walked.
  virtual std::vector<Ref<IFolderData>> SubItemsSnapshot() {
    std::vector<Ref<IFolderData>> children;
    if (Ref<ISimpleList<Ref<IFolderData>>> items = GetSubItems())
      for (Ref<IEnumerator<Ref<IFolderData>>> all = items->GetEnumerator(); all->MoveNext();) children.push_back(all->GetCurrent());
    return children;
  }
  virtual void AddDistribution(const Ref<IDistributionProvider>& pSource) = 0;
  virtual void RemoveFromTree(bool pSubtractFromParent) = 0;
  virtual void AddSizesOf(const Ref<IHierarchicalBase>& pItem) = 0;
  virtual void SubSizesOf(const Ref<IHierarchicalBase>& pItem, bool pNotify) = 0;
  virtual Ref<IFolderData> GetFilesNode() = 0;
  // A file node raises EInvalidOperation "A file can't have child elements".
  virtual Ref<IFolderData> CreateChild(const Ref<IHierarchicalBase>& pEntry) = 0;
  virtual void SetNewSize(const Ref<IHierarchicalBase>& pNewData) = 0;
  virtual void InvalidateMetaData(const TShellColumnId& pColumn, bool pRecursive) = 0;
  // A file returns 0.
  virtual int64_t IncFolderCount() = 0;
  // None for files.
  virtual Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> CheckFillFiles(
      const TRecursionLevel& pIncludedObjects, const Ref<IFolderData>& pFolder) = 0;
  virtual void Unload(bool pRemoveFromTree, bool pUnlinkFromParent) = 0;
};

class IVastmereRoot : public virtual IHierarchicalRoot {
public:
  virtual void RefreshElement(const Ref<IHierarchicalElement>& pElement, bool pFull) = 0;
  virtual void CompareWithPath(const std::string& pPath, uint32_t pFlags, double pDate) = 0;
  virtual void CompareWithRoot(const Ref<IInterface>& pOther, uint32_t pFlags, double pDate) = 0;
  virtual void SetAttributeValue(const std::string& pName, const TVariant& pValue) = 0;
  virtual Ref<IVastmereRoot> GetTopRoot() = 0;
  virtual bool DoUsersStatistics() = 0;
  virtual bool DoExtensionsStatistics() = 0;
  virtual TDateType GetFileAgesDateType() = 0;
  // None when the date type is dtNone.
  virtual Ref<IFileAges> GetFileAges() = 0;
  virtual void AddScanJob(const Ref<IHierarchicalElement>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator) = 0;
};

class IScanConfiguration : public virtual IInterface {
public:
  virtual bool IncludeObject(const Ref<IHierarchicalBase>& pItem) = 0;
  virtual bool AcceptFile(const Ref<IHierarchicalBase>& pItem, const Ref<ISizeData>& pSizeData, bool pCount) = 0;
  virtual bool AcceptFileValues(const Ref<IHierarchicalBase>& pItem, const Ref<IViewTypeSetter>& pValues,
                                bool pCount) = 0;
  // None while the root holds rsComparing.
  virtual Ref<ITopSizeList> GetTopSizeList() = 0;
  virtual void HandleError(const Ref<IHierarchicalObject>& pItem) = 0;
};

class IScanEngine : public virtual IDisposable {
public:
  virtual void AddScanJob(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                          const Ref<IScanConfiguration>& pConfiguration, bool pFolderDateFromFilesOnly) = 0;
};

class IScanRoots : public virtual IEnumerable<Ref<IHierarchicalRoot>> {
public:
  virtual void Remove(const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual void Add(const Ref<IHierarchicalRoot>& pRoot) = 0;
  virtual Ref<IHierarchicalRoot> CreateRootIfNotExists(const std::string& pPath, bool pAddToList) = 0;
  virtual Ref<IHierarchicalRoot> FindRootByPath(const std::string& pPath) = 0;
  virtual int32_t Count() = 0;
  // None when empty.
  virtual Ref<IHierarchicalRoot> First() = 0;
};

} // namespace kiv
