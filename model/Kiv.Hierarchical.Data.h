// The scanned objects that are not enumerator items: the base of every object with name, sizes,
// dates, attributes, the uncounted link to its root and a metadata cache created on first need;
// the free-standing object with a path and counts; the placeholder for paths that cannot be
// enumerated; the decorator that carries extra data with an object; and the bases of the tree
// nodes with parent, folder states and size accumulation.
//
// Every column value comes from the object's own fields, from its root, or from the metadata
// cache, which asks the root's metadata supplier and keeps the answer.
//
// Size: the tree nodes derive from TBaseHierarchicalElement, so its fields are kept to what a node
// needs. The small capabilities (IMetaDataCache, IDisposable, IViewTypeSetter, IImageProvider) are
// handed out through GetCapability; ask for them with QueryObject.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.MetaData.Cache.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "model/Vastmere.Interfaces.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kiv {

// A creation date as a source gives it: no value, 0 or less, and the Unix epoch itself (a birth
// time of zero that the file system reports for one it did not record) are unset.
TKivFileTime CreationDateOf(int64_t pPlainValue);

// One line of a hint: the label, ": ", the value and a line break (CR LF).
std::string FormatHintLine(const std::string& pLabel, const std::string& pValue);

// IVariantMetaDataProvider is a capability (GetCapability) here, not a base, to spare the nodes a
// vtable pointer.
class TBaseHierarchicalObject : public TInterfacedObjectWithConstructorFlag, public virtual IHierarchicalObject {
public:
  // Keeps the root without a reference, and its dispose token when it offers one.
  explicit TBaseHierarchicalObject(IHierarchicalRoot* pRoot);
  ~TBaseHierarchicalObject() override;

  std::string GetObjectName() override;
  // The object's vt_FullPath text.
  std::string GetFullPath() override;
  TAttributes GetAttributes() override { return TAttributes(fAttributes.load(std::memory_order_relaxed)); }
  // An unknown date is asked from the cache (from the source while the root is live); a date
  // earlier than the last change is raised to it.
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override { return TKivFileTime(fLastChangeDate.load(std::memory_order_relaxed)); }
  int64_t GetSize() override { return fSize.load(std::memory_order_relaxed); }
  int64_t GetAllocated() override { return fAllocated.load(std::memory_order_relaxed); }
  bool IsFolder() override { return GetHierarchicalObjectType() == THierarchicalObjectType::htFolder; }
  TMetaDataArray GetSupportedMetaData() override { return {}; }

  THierarchicalObjectType GetHierarchicalObjectType() override;
  // None once the root's dispose token reports it gone (the root may be freed by then).
  Ref<IHierarchicalRoot> GetRoot() override;
  // Attributes, dates, name and sizes, then every column the source supplies beyond them.
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override;
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;

  // Clears the root link and disposes the metadata cache (which waits for its workers).
  virtual void Dispose();
  // [compr_yes] for compressed or sparse attributes, else [compr_no].
  virtual TCompressionStates GetCompression();
  // The root as supplier; none without a root.
  virtual Ref<IMetaDataSupplier> GetMetaDataSupplier();
  // Kept in the metadata cache until removed.
  virtual void SetValue(const TMetaData& pViewType, const TVariant& pValue);
  // Called by the cache when a value changed (often on a worker): tells the root's observers.
  virtual void MetaDataUpdated(const TMetaData& pMetaData);
  virtual void SetName(const std::string& pName);

  // Created on first use; every thread gets the same cache.
  Ref<TMetaDataCache> GetMetaDataCache();
  TKivFileTime GetCreationDate() const { return TKivFileTime(fCreationDate.load(std::memory_order_relaxed)); }
  // The dates as stored, without asking the cache for unknown ones.
  TKivFileTime StoredLastAccessDate() const { return TKivFileTime(fLastAccessDate.load(std::memory_order_relaxed)); }
  TKivFileTime StoredLastChangeDate() const { return TKivFileTime(fLastChangeDate.load(std::memory_order_relaxed)); }
  // With the root's delimiter (the path's own without a root) at the end; empty stays empty.
  std::string NormalizeFolderPath(const std::string& pPath);
  Ref<IItemIdList> GetItemIdList();

protected:
  // The root while it is not disposed; raw, for calls within this object's own operations.
  IHierarchicalRoot* LiveRoot();
  bool HasRoot() { return LiveRoot() != nullptr; }
  bool RootHasState(TRootState pState);
  // The cache's value of a column; Null without a cache when pCreate is false.
  TVariant CacheValue(const TMetaData& pMetaData, bool pQueryWhenMissing, bool pCreate = true);
  TMetaDataCache* ExistingMetaDataCache() const { return fMetaDataCache.load(std::memory_order_acquire); }
  std::string RootDelimiter();

  // The name alone, without what SetName does besides.
  void StoreName(const std::string& pName);
  void StoreSize(int64_t pValue) { fSize.store(pValue, std::memory_order_relaxed); }
  void StoreAllocated(int64_t pValue) { fAllocated.store(pValue, std::memory_order_relaxed); }
  void AddToSize(int64_t pValue) { fSize.fetch_add(pValue, std::memory_order_relaxed); }
  void AddToAllocated(int64_t pValue) { fAllocated.fetch_add(pValue, std::memory_order_relaxed); }
  void StoreAttributes(TAttributes pValue) { fAttributes.store(pValue.Value, std::memory_order_relaxed); }
  void StoreLastAccessDate(TKivFileTime pValue) { fLastAccessDate.store(pValue.Date, std::memory_order_relaxed); }
  void StoreLastChangeDate(TKivFileTime pValue) { fLastChangeDate.store(pValue.Date, std::memory_order_relaxed); }
  void StoreCreationDate(TKivFileTime pValue) { fCreationDate.store(pValue.Date, std::memory_order_relaxed); }
  // Atomic maximum: true when the stored date was raised to pValue.
  bool RaiseLastAccessDate(TKivFileTime pValue) { return RaiseDate(fLastAccessDate, pValue.Date); }
  bool RaiseLastChangeDate(TKivFileTime pValue) { return RaiseDate(fLastChangeDate, pValue.Date); }
  static bool RaiseDate(std::atomic<uint64_t>& pField, uint64_t pValue) {
    uint64_t current = pField.load(std::memory_order_relaxed);
    while (current < pValue)
      if (pField.compare_exchange_weak(current, pValue, std::memory_order_relaxed)) return true;
    return false;
  }

  // The folder states and compression states of the tree elements live here, in the word the
  // attributes leave free.
  std::atomic<uint16_t> fFolderState{0};
  std::atomic<uint8_t> fCompression{0};

  // Guards the name (and the texts and links of the classes below); never held while calling out.
  mutable TSlimReaderWriterLock fLock;

private:
  std::atomic<IHierarchicalRoot*> fRoot;
  Ref<IDisposeToken> fRootDisposeToken;
  std::string fName;
  std::atomic<int64_t> fSize{0};
  std::atomic<int64_t> fAllocated{0};
  std::atomic<uint64_t> fLastAccessDate{0};
  std::atomic<uint64_t> fLastChangeDate{0};
  std::atomic<uint64_t> fCreationDate{0};
  std::atomic<TMetaDataCache*> fMetaDataCache{nullptr}; // holds one reference
  std::atomic<uint32_t> fAttributes{TAttributes::Unset().Value};
};

// A free-standing object: a search result, a top-list entry, an object made from a path.
class THierarchicalObject : public TBaseHierarchicalObject,
                            public virtual IViewTypeSetter,
                            public virtual IImageProvider,
                            public virtual IBasicSizeData,
                            public virtual IDisposable {
public:
  // The size starts as the unknown marker.
  explicit THierarchicalObject(IHierarchicalRoot* pRoot);
  // Takes over the item's values when one is given.
  THierarchicalObject(const Ref<IHierarchicalBase>& pEnumerator, IHierarchicalRoot* pRoot);

  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override;
  // The full path once known; else from the cache, else from the supplier (kept from then on).
  std::string GetFullPath() override;
  void SetValue(const TMetaData& pViewType, const TVariant& pValue) override;
  void SetName(const std::string& pName) override;
  void Dispose() override { TBaseHierarchicalObject::Dispose(); }
  // Also the content (IStream) through the root's operations.
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;

  virtual std::string GetPath();
  int GetImage(TImageKind pKind) override;
  // For GetFullPath, through the enumerator factory; none for a path no source takes.
  virtual Ref<IHierarchicalEnumerator> CreateEnumerator(THierarchicalEnumeratorFlags pFlags);
  virtual std::string GetLongHintText();

  void SetSize(int64_t pValue) override { StoreSize(pValue); }
  int64_t GetSize() override { return TBaseHierarchicalObject::GetSize(); }
  void SetAllocated(int64_t pValue) override { StoreAllocated(pValue); }
  int64_t GetAllocated() override { return TBaseHierarchicalObject::GetAllocated(); }
  void SetFiles(int64_t pValue) override { fFiles.store(pValue, std::memory_order_relaxed); }
  // 1 for a file.
  int64_t GetFiles() override;
  // 0 for a file.
  virtual int64_t GetFolders();
  // Size and allocated bytes only; the file count stays.
  void AddSizes(const Ref<IBasicSizeData>& pSizes) override;
  void SubSizes(const Ref<IBasicSizeData>& pSizes) override;
  void Clear(int64_t pValue) override;

  // EInvalidArgumentValue for an empty path, and nothing changes.
  void SetFullPath(const std::string& pPath);
  void SetPath(const std::string& pPath);

  // Never raises for a path that cannot be enumerated: a placeholder with vt_ErrorCode 50
  // (unsupported or invalid), 1067 (cancelled) or 2 (missing) and the message in vt_Error.
  static Ref<IHierarchicalObject> CreateHierarchicalObjectFromPath(const std::string& pFilePath,
                                                                   const Ref<IScanRoots>& pRoots,
                                                                   bool pCheckExistance);

private:
  std::atomic<int64_t> fFiles{0};
  std::atomic<int64_t> fFolders{0};
  std::string fPath;     // the holding folder, with its delimiter
  std::string fFullPath; // empty until worked out
};

// A placeholder for a path that cannot be enumerated or whose values come from elsewhere: its
// values are set through IViewTypeSetter and read back from its cache.
class THierarchicalBaseDummy : public THierarchicalObject {
public:
  THierarchicalBaseDummy(const std::string& pFullPath, const std::string* pErrorMessage, IHierarchicalRoot* pRoot);

  // The cache's value as text, arrays joined with ", ".
  std::string GetFormattedString(const TMetaData& pViewType) override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  Ref<IMetaDataSupplier> GetMetaDataSupplier() override;
  void SetValue(const TMetaData& pViewType, const TVariant& pValue) override;
};

// Derives path parts of a placeholder; any other column raises EInvalidOperation.
class THierarchicalDummyMetaDataSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  static Ref<IMetaDataSupplier> Instance();
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
};

// Tells the root's observers that the object changed, unless it is being removed or the root is
// disposed.
void NotifyObjectChanged(const Ref<IHierarchicalObject>& pObject);

// An object carrying data of its own (a search result with the reason for its match). Every
// operation goes to the decorated object; values that arrive for it later are announced for the
// decorator and for the decorated object.
template <class T>
class THierarchicalObjectDecorator : public TInterfacedObject, public virtual IHierarchicalObject, public virtual IDisposable {
public:
  THierarchicalObjectDecorator(Ref<IHierarchicalObject> pDecoratedObject, Ref<T> pData)
      : fDecoratedObject(std::move(pDecoratedObject)), fData(std::move(pData)) {}

  void AfterConstruction() noexcept override {
    TInterfacedObject::AfterConstruction();
    if (Ref<IMetaDataCache> cache = QueryObject<IMetaDataCache>(fDecoratedObject)) {
      // Uncounted: the decorated object's cache must not keep its decorator alive.
      THierarchicalObjectDecorator* self = this;
      IHierarchicalObject* decorated = fDecoratedObject.Get();
      cache->SetOnMetaDataUpdated([self, decorated](const TMetaData&, const TVariant&) {
        NotifyObjectChanged(Ref<IHierarchicalObject>(self));
        NotifyObjectChanged(Ref<IHierarchicalObject>(decorated));
      });
    }
  }
  // The decorated object's cache goes back to announcing the decorated object alone.
  ~THierarchicalObjectDecorator() override {
    if (Ref<IMetaDataCache> cache = QueryObject<IMetaDataCache>(fDecoratedObject)) {
      IHierarchicalObject* decorated = fDecoratedObject.Get();
      cache->SetOnMetaDataUpdated(
          [decorated](const TMetaData&, const TVariant&) { NotifyObjectChanged(Ref<IHierarchicalObject>(decorated)); });
    }
  }

  const Ref<IHierarchicalObject>& GetDecoratedObject() const { return fDecoratedObject; }
  const Ref<T>& GetData() const { return fData; }

  std::string GetFormattedString(const TShellColumnId& pColumn) override { return fDecoratedObject->GetFormattedString(pColumn); }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override { return fDecoratedObject->GetPlainValue(pColumn); }
  std::string GetObjectName() override { return fDecoratedObject->GetObjectName(); }
  std::string GetFullPath() override { return fDecoratedObject->GetFullPath(); }
  TAttributes GetAttributes() override { return fDecoratedObject->GetAttributes(); }
  TKivFileTime GetLastAccessDate() override { return fDecoratedObject->GetLastAccessDate(); }
  TKivFileTime GetLastChangeDate() override { return fDecoratedObject->GetLastChangeDate(); }
  int64_t GetSize() override { return fDecoratedObject->GetSize(); }
  int64_t GetAllocated() override { return fDecoratedObject->GetAllocated(); }
  bool IsFolder() override { return fDecoratedObject->IsFolder(); }
  TMetaDataArray GetSupportedMetaData() override { return fDecoratedObject->GetSupportedMetaData(); }
  THierarchicalObjectType GetHierarchicalObjectType() override { return fDecoratedObject->GetHierarchicalObjectType(); }
  Ref<IHierarchicalRoot> GetRoot() override { return fDecoratedObject->GetRoot(); }
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override { fDecoratedObject->AssignFrom(pSource); }
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override {
    return fDecoratedObject->GetCapability(pCapability);
  }
  void Dispose() override {
    if (Ref<IDisposable> disposable = QueryObject<IDisposable>(fDecoratedObject)) disposable->Dispose();
  }

private:
  Ref<IHierarchicalObject> fDecoratedObject;
  Ref<T> fData;
};

// ---- Tree elements ---------------------------------------------------------------------------

// The base of the file node. The helpers read fields without locks; the nodes guard sizes and
// folder states with their own lock.
class TBaseHierarchicalElement : public TBaseHierarchicalObject, public virtual IHierarchicalElement {
public:
  TBaseHierarchicalElement(IHierarchicalRoot* pRoot, Ref<IHierarchicalElement> pParentFolder);
  ~TBaseHierarchicalElement() override;

  // The inherited copy; a source path of 260 characters or more marks fsContainsLongPaths.
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override;
  // The cached full path; for the root element the root's path; else built from the parent.
  std::string GetFullPath() override;
  // GetFullPath with the parent's vt_FullPath given, for a walk down the tree that has it: building
  // the path asks every ancestor again.
  std::string GetFullPathUnder(const std::string& pParentPath);
  // An unknown date is asked from the cache (from the source while the root is live).
  TKivFileTime GetLastChangeDate() override;
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;

  Ref<IHierarchicalElement> GetParent() override;
  // An already completed future over no elements.
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> GetEnumeratorFiltered(
      const TRecursionLevel& pIncludedObjects) override;
  TFolderStates GetFolderState() override;
  // Adds vt_Size and vt_Allocated of pFormattable unless excluded; returns the size added. The
  // nodes call it under their own lock.
  int64_t AddSizes(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pMetaDataToExclude) override;
  int64_t SubSizes(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pMetaDataToExclude) override;

  // The column asked straight from the root's supplier, bypassing the cache; Null without root.
  TVariant GetVariantValue(const TMetaData& pMetaData);
  // The cache's value without querying; false without a cache or for Null.
  bool TryGetCachedValue(const TMetaData& pMetaData, TVariant& pValue);
  // The size change of a compared element: "+" for growth while the root shows a comparison.
  std::string FormatSizeDifference(const TSizeFormat& pSizeFormat);
  // The multi-line hint; also the element's vt_LongHintText.
  std::string GetHintText();
  bool IsRootElement() { return GetFolderState().Contains(TFolderState::fsIsRoot); }
  int GetImage(TImageKind pKind);

protected:
  // Adds (pSign 1) or subtracts (-1) the columns not excluded; the size added or taken away.
  virtual int64_t ChangeSizes(IMetaDataFormatter& pSource, const TMetaDataArray& pMetaDataToExclude, int pSign);
  // The step of ChangeFolderStatesInterlocked: one atomic change; true when the set changed.
  bool ExchangeFolderStates(TFolderStates pInclude, TFolderStates pExclude);
  // Sets the parent link and hands the former parent back.
  Ref<IHierarchicalElement> ExchangeParent(Ref<IHierarchicalElement> pParent);

private:
  // The parent's path asked from the parent when none is given.
  std::string FullPath(const std::string* pParentPath);

  IHierarchicalElement* fParentFolder; // holds one reference; guarded by fLock
};

// The base of the folder node and the "[Files]" node. The children are enumerated with
// GetEnumerator; IEnumerable is left to the nodes, which decide how they hand it out.
class TContainerHierarchicalElement : public TBaseHierarchicalElement {
public:
  using TBaseHierarchicalElement::TBaseHierarchicalElement;

  // The inherited copy, then compression state, files and folders.
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override;
  // A root element without a name takes the root's display path.
  std::string GetObjectName() override;
  TCompressionStates GetCompression() override {
    return TCompressionStates::FromMask(fCompression.load(std::memory_order_relaxed));
  }

  virtual Ref<IEnumerator<Ref<IHierarchicalElement>>> GetEnumerator() = 0;

  int64_t GetFilesBelow() const { return fFiles.load(std::memory_order_relaxed); }
  int64_t GetFoldersBelow() const { return fFolders.load(std::memory_order_relaxed); }

protected:
  // Also files, folders and the compression states found below (united on adding; subtracting
  // leaves them).
  int64_t ChangeSizes(IMetaDataFormatter& pSource, const TMetaDataArray& pMetaDataToExclude, int pSign) override;
  void StoreFiles(int64_t pValue) { fFiles.store(pValue, std::memory_order_relaxed); }
  void StoreFolders(int64_t pValue) { fFolders.store(pValue, std::memory_order_relaxed); }
  int64_t AddToFiles(int64_t pValue) { return fFiles.fetch_add(pValue, std::memory_order_relaxed) + pValue; }
  int64_t AddToFolders(int64_t pValue) { return fFolders.fetch_add(pValue, std::memory_order_relaxed) + pValue; }
  void StoreCompression(TCompressionStates pValue) {
    fCompression.store(static_cast<uint8_t>(pValue.Mask()), std::memory_order_relaxed);
  }

private:
  std::atomic<int64_t> fFolders{0};
  std::atomic<int64_t> fFiles{0};
};

} // namespace kiv
