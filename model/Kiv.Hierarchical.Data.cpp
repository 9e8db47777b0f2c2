/*
 * Implements the common behaviour of the objects in a scanned tree: their root link, names, paths,
 * sizes, dates, texts and hints. Basic values sit in fields, while other columns go through a
 * metadata cache that is created on first need, asks a supplier for missing values and reports
 * updates back to the object, which notifies the root's observers. The root is held uncounted and
 * guarded by its dispose token, so code reaches it through LiveRoot or GetRoot; an element's
 * parent is held counted. Dispose cuts the root link and empties the cache, after which queries
 * fall back to empty or default answers. Full paths are built from the parents' paths, helped by
 * paths that a walk on the same thread has announced.
 */
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include "shell/namespace/Corvanel.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "model/Kiv.Generics.DisposeToken.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.Hierarchical.KnownPath.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

TShellColumnId RootColumn(uint32_t pPid) { return {TKivColumns::RootFormatId(), pPid}; }

// The full paths that walks down the tree on this thread know (TKnownFullPath).
struct TKnownPath {
  // The address of the TBaseHierarchicalElement part. With virtual bases, other interface pointers
  // to the same object can have another address, so lookups must convert to that type first.
  const void* Element;
  const std::string* Path;
};
thread_local std::vector<TKnownPath> tKnownPaths;

// Searches from the newest entry, so the innermost announcement for an element wins. Entries
// without a path are skipped, which also makes a lookup of null find nothing.
const std::string* KnownPath(const void* pElement) {
  for (auto it = tKnownPaths.rbegin(); it != tKnownPaths.rend(); ++it)
    if (it->Element == pElement && it->Path) return it->Path;
  return nullptr;
}

// File times travel as file times, local date-times or plain numbers.
TKivFileTime ToFileTime(const TVariant& pValue) {
  try {
    switch (pValue.VarType()) {
    case TVarType::varFileTime: return TKivFileTime(pValue.FileTimeValue());
    case TVarType::varDate: return TKivFileTime::FromLocalDateTime(pValue.DateValue());
    case TVarType::varInteger:
    case TVarType::varUInt64: {
      // Zero and negative numbers are no date and give the default file time instead of a huge
      // unsigned value.
      int64_t v = pValue.AsInt64();
      return v > 0 ? TKivFileTime(static_cast<uint64_t>(v)) : TKivFileTime();
    }
    default: return {};
    }
  } catch (const EVariantError&) {
    return {};
  }
}

// The default covers both a value that is not numeric and a number whose conversion raises.
int64_t ToInt64(const TVariant& pValue, int64_t pDefault) {
  if (!pValue.IsNumeric()) return pDefault;
  try {
    return pValue.AsInt64();
  } catch (const EVariantError&) {
    return pDefault;
  }
}

// The display text of a cached value.
std::string FormatValue(const TVariant& pValue, const TMetaData& pColumn) {
  // Empty, null and reference values have no text. Arrays are formatted item by item through this
  // same function, and dates that are not valid become an empty text.
  switch (pValue.VarType()) {
  case TVarType::varEmpty:
  case TVarType::varNull: return {};
  case TVarType::varReference: return {};
  case TVarType::varFileTime: {
    TKivFileTime t(pValue.FileTimeValue());
    return t.IsValid() ? t.ToString(TDateFormat::dfDateTimeShort) : std::string();
  }
  case TVarType::varDate: {
    TKivFileTime t = TKivFileTime::FromLocalDateTime(pValue.DateValue());
    return t.IsValid() ? t.ToString(TDateFormat::dfDateTimeShort) : std::string();
  }
  case TVarType::varArray: {
    std::string text;
    for (const TVariant& item : pValue.Items()) {
      // The separator depends on the text so far, not on the position: the items "", "a" give "a",
      // while "a", "" give "a, ".
      if (!text.empty()) text += ", ";
      text += FormatValue(item, pColumn);
    }
    return text;
  }
  default: {
    // Columns outside the view types are offered to the shell's property formatting first; if that
    // yields nothing, the plain text of the value is used.
    if (!TMetaDataHelper::IsViewType(pColumn)) {
      std::string shell = FormatPropertyForDisplay(pValue, pColumn);
      if (!shell.empty()) return shell;
    }
    return pValue.AsString();
  }
  }
}

std::string FileTimeText(TKivFileTime pDate) {
  return pDate.IsValid() ? pDate.ToString(TDateFormat::dfDateTimeShort) : std::string();
}

// The None marker means unknown and becomes an empty text, so it does not show up as a number.
std::string NumberText(int64_t pValue) {
  return pValue == TPlainValue::None ? std::string() : TSizeFormat::FormatNumber(static_cast<double>(pValue), "");
}

// Only the first character of a root's delimiter counts; without one the delimiter is worked out
// from the path itself.
char DelimiterChar(const std::string& pDelimiter, const std::string& pPath) {
  return pDelimiter.empty() ? TPath::GetPathDelimiter(pPath) : pDelimiter[0];
}

// The value of the compression-state column: 1 not compressed, 2 compressed.
int64_t CompressionNumber(TCompressionStates pStates) { return static_cast<int64_t>(pStates.Mask()); }

// The capability classes below are small adapters that hold their object counted: the object lives
// as long as the adapter does. An object that stored its own adapter would therefore keep itself
// alive.
class TDisposableCapability : public TInterfacedObject, public virtual IDisposable {
public:
  explicit TDisposableCapability(Ref<TBaseHierarchicalObject> pObject) : fObject(std::move(pObject)) {}
  void Dispose() override { fObject->Dispose(); }

private:
  Ref<TBaseHierarchicalObject> fObject;
};

class TViewTypeSetterCapability : public TInterfacedObject, public virtual IViewTypeSetter {
public:
  explicit TViewTypeSetterCapability(Ref<TBaseHierarchicalObject> pObject) : fObject(std::move(pObject)) {}
  void SetValue(const TMetaData& pMetaData, const TVariant& pValue) override { fObject->SetValue(pMetaData, pValue); }

private:
  Ref<TBaseHierarchicalObject> fObject;
};

// Answers variant queries through the shared metadata provider code, with the wrapped object as
// the source.
class TVariantValuesCapability : public TInterfacedObject, public virtual IVariantMetaDataProvider {
public:
  explicit TVariantValuesCapability(Ref<TBaseHierarchicalObject> pObject) : fObject(std::move(pObject)) {}
  TVariant GetVariantValue(const TShellColumnId& pColumn) override {
    return TBaseVariantMetaDataProvider::GetMetaData(*fObject, pColumn);
  }

private:
  Ref<TBaseHierarchicalObject> fObject;
};

class TElementImageCapability : public TInterfacedObject, public virtual IImageProvider {
public:
  explicit TElementImageCapability(Ref<TBaseHierarchicalElement> pElement) : fElement(std::move(pElement)) {}
  int GetImage(TImageKind pKind) override { return fElement->GetImage(pKind); }

private:
  Ref<TBaseHierarchicalElement> fElement;
};

} // namespace

// The line break is part of each line, so the callers that join hint lines cut the last two
// characters at the end.
std::string FormatHintLine(const std::string& pLabel, const std::string& pValue) {
  return pLabel + ": " + pValue + "\r\n";
}

// ---- TBaseHierarchicalObject -----------------------------------------------------------------

TBaseHierarchicalObject::TBaseHierarchicalObject(IHierarchicalRoot* pRoot) : fRoot(pRoot) {
  // The token is fetched while the root is certainly alive; later it is asked in place of the
  // root, which may be gone by then.
  if (pRoot) fRootDisposeToken = pRoot->GetRootDisposeToken();
}

// During destruction the Dispose call resolves to this class's version, not to an override. The
// cache is released after it, since Dispose leaves it attached.
TBaseHierarchicalObject::~TBaseHierarchicalObject() {
  try {
    Dispose();
  } catch (...) {
    // Nothing may escape a destructor.
  }
  if (TMetaDataCache* cache = fMetaDataCache.exchange(nullptr)) cache->_Release();
}

// The token is asked before the pointer is handed out, so a disposed root is not touched. The
// result is uncounted and meant for immediate use; GetRoot is for callers that keep the root.
IHierarchicalRoot* TBaseHierarchicalObject::LiveRoot() {
  IHierarchicalRoot* root = fRoot.load(std::memory_order_acquire);
  if (root && fRootDisposeToken && fRootDisposeToken->IsDisposed()) return nullptr;
  return root;
}

// Without a live root the answer is false for any state, so callers that ask for rsLive then do
// not trigger a query.
bool TBaseHierarchicalObject::RootHasState(TRootState pState) {
  IHierarchicalRoot* root = LiveRoot();
  return root && root->GetState().Contains(pState);
}

std::string TBaseHierarchicalObject::RootDelimiter() {
  IHierarchicalRoot* root = LiveRoot();
  return root ? root->GetFormattedString(VT(V::vt_PathDelimiter)) : std::string();
}

Ref<IHierarchicalRoot> TBaseHierarchicalObject::GetRoot() {
  IHierarchicalRoot* root = LiveRoot();
  // The node holds its root uncounted. A root whose last reference another thread is dropping is
  // not taken up again: that thread destroys it, and a reference taken and dropped meanwhile would
  // destroy it a second time.
  auto* object = CachedCast<TInterfacedObject>(root);
  // A root that is not a TInterfacedObject has no TryAddRef and is counted in the ordinary way. A
  // null root also ends here and gives an empty reference.
  if (!object) return Ref<IHierarchicalRoot>(root);
  if (object->TryAddRef()) return Ref<IHierarchicalRoot>::Adopt(root);
  // Code that runs inside the root's own destructor still gets the root; other threads get none.
  return object->IsBeingDestroyedOnThisThread() ? Ref<IHierarchicalRoot>(root) : nullptr;
}

std::string TBaseHierarchicalObject::GetObjectName() {
  TReadLock lock(fLock);
  return fName;
}

void TBaseHierarchicalObject::StoreName(const std::string& pName) {
  std::string old;
  TWriteLock lock(fLock);
  old = std::exchange(fName, pName); // the old text is freed after the lock
}

// The cached full path contains the old name, so it is dropped after the new name is in place.
void TBaseHierarchicalObject::SetName(const std::string& pName) {
  StoreName(pName);
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(VT(V::vt_FullPath));
}

std::string TBaseHierarchicalObject::GetFullPath() { return GetFormattedString(VT(V::vt_FullPath)); }

THierarchicalObjectType TBaseHierarchicalObject::GetHierarchicalObjectType() {
  // Unset attributes make the object a file, whatever bits the unset marker carries.
  return GetAttributes().Contains(TAttributes::Directory) && !GetAttributes().IsUnset() ? H::htFolder : H::htFile;
}

// Sparse counts as compressed here, and unset attributes count as not compressed.
TCompressionStates TBaseHierarchicalObject::GetCompression() {
  TAttributes a = GetAttributes();
  bool compressed = !a.IsUnset() && (a.Contains(TAttributes::Compressed) || a.Contains(TAttributes::Sparse));
  return compressed ? TCompressionStates{TCompressionState::compr_yes} : TCompressionStates{TCompressionState::compr_no};
}

Ref<IMetaDataSupplier> TBaseHierarchicalObject::GetMetaDataSupplier() {
  return Ref<IMetaDataSupplier>(CachedCast<IMetaDataSupplier>(LiveRoot()));
}

// The root's supplier for the cache of one of its elements, reached through the element at each
// query: the root owns its folders and they own their caches, so a cache holding its root counted
// would keep a tree that nobody disposes alive for ever.
namespace {
class TRootSupplierLink : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  explicit TRootSupplierLink(std::function<Ref<IMetaDataSupplier>()> pRootSupplier)
      : fRootSupplier(std::move(pRootSupplier)) {}
  // Without a live root the answer is null and marked as not cacheable, so the cache does not keep
  // a value that merely reflects the missing root.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override {
    Ref<IMetaDataSupplier> supplier = fRootSupplier();
    if (!supplier) {
      pCacheResult = false;
      return TVariant::Null();
    }
    return supplier->GetMetaData(pObject, pMetaData, pCacheResult);
  }

private:
  std::function<Ref<IMetaDataSupplier>()> fRootSupplier;
};

// Carries the single-threaded mark of the root's supplier over to the link, because the cache sees
// the link and not the supplier behind it.
class TSingleThreadedRootSupplierLink : public TRootSupplierLink, public virtual ISingleThreaded {
public:
  using TRootSupplierLink::TRootSupplierLink;
};
} // namespace

// Returns the existing cache or creates one without a lock. Threads may race here: each builds a
// cache, one wins the exchange, and the others drop theirs and use the winner's.
Ref<TMetaDataCache> TBaseHierarchicalObject::GetMetaDataCache() {
  if (TMetaDataCache* cache = ExistingMetaDataCache()) return Ref<TMetaDataCache>(cache);
  // The cache lives no longer than this object, so the callback and the link may hold it uncounted.
  TBaseHierarchicalObject* self = this;
  Ref<IMetaDataSupplier> supplier = GetMetaDataSupplier();
  IHierarchicalRoot* root = LiveRoot();
  // Casting to void* gives the address of the complete object, so two different interface pointers
  // can be compared. Only a supplier that is the root itself needs the link; a separate supplier
  // is held directly.
  if (supplier && root && dynamic_cast<void*>(supplier.Get()) == dynamic_cast<void*>(root)) {
    auto rootSupplier = [self] { return Query<IMetaDataSupplier>(self->LiveRoot()); };
    supplier = CachedCast<ISingleThreaded>(supplier.Get())
                   ? Ref<IMetaDataSupplier>(Make<TSingleThreadedRootSupplierLink>(rootSupplier))
                   : Ref<IMetaDataSupplier>(Make<TRootSupplierLink>(rootSupplier));
  }
  Ref<TMetaDataCache> created = Make<TMetaDataCache>(
      std::move(supplier), [self](const TMetaData& pMetaData, const TVariant&) { self->MetaDataUpdated(pMetaData); },
      true);
  TMetaDataCache* expected = nullptr;
  // On success the field takes a reference of its own, besides the one returned. On failure
  // expected holds the cache that another thread stored, and the one created here is freed on
  // return.
  if (fMetaDataCache.compare_exchange_strong(expected, created.Get(), std::memory_order_acq_rel)) {
    created->_AddRef(); // the reference the field holds
    return created;
  }
  return Ref<TMetaDataCache>(expected);
}

// With pCreate false an object without a cache answers null, so merely looking for a value does
// not cost a cache. pQueryWhenMissing decides whether the cache may ask its supplier or just
// report what it holds.
TVariant TBaseHierarchicalObject::CacheValue(const TMetaData& pMetaData, bool pQueryWhenMissing, bool pCreate) {
  Ref<TMetaDataCache> cache = pCreate ? GetMetaDataCache() : Ref<TMetaDataCache>(ExistingMetaDataCache());
  if (!cache) return TVariant::Null();
  return cache->GetValue(pMetaData, Ref<IMetaDataFormatter>(this), pQueryWhenMissing);
}

void TBaseHierarchicalObject::Dispose() {
  // The root goes first: whatever is called while the cache is being emptied already sees an
  // object without a root and notifies nobody.
  fRoot.store(nullptr, std::memory_order_release);
  // The cache stays attached but inert, so that readers holding this object never see it freed.
  if (TMetaDataCache* cache = ExistingMetaDataCache()) {
    cache->Dispose();
    cache->Clear();
  }
}

// Stores the value in the cache, creating it if needed, with no expiry. Subclasses divert the
// columns that they keep in fields.
void TBaseHierarchicalObject::SetValue(const TMetaData& pViewType, const TVariant& pValue) {
  GetMetaDataCache()->SetValue(pViewType, pValue, TMetaDataCache::NeverExpires);
}

void TBaseHierarchicalObject::MetaDataUpdated(const TMetaData& /*pMetaData*/) {
  // Notifying hands out a counted reference to this object, which must not happen while it is
  // still being constructed. A root that is initializing gets no change notices either.
  if (IsConstructing()) return;
  IHierarchicalRoot* root = LiveRoot();
  if (!root || root->GetState().Contains(TRootState::rsInitializing)) return;
  if (Ref<IObservable<Ref<IHierarchicalObject>>> observable{CachedCast<IObservable<Ref<IHierarchicalObject>>>(root)})
    observable->Notify(Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

// Returns the stored date, or asks the cache when there is none; the supplier is queried only for
// a live root. The result is stored, so later calls take the short way.
TKivFileTime TBaseHierarchicalObject::GetLastAccessDate() {
  TKivFileTime access(fLastAccessDate.load(std::memory_order_relaxed));
  if (!access.IsValid() && HasRoot()) {
    access = ToFileTime(CacheValue(VT(V::vt_LastAccess), RootHasState(TRootState::rsLive)));
    StoreLastAccessDate(access);
  }
  TKivFileTime change = GetLastChangeDate();
  // An access date before the last change is raised to it: accessed on the 3rd and changed on the
  // 5th reads as accessed on the 5th. The corrected date is stored too.
  if (access.IsValid() && access < change) {
    access = change;
    StoreLastAccessDate(access);
  }
  return access;
}

TKivFileTime CreationDateOf(int64_t pPlainValue) {
  // 1970-01-01 00:00:00 UTC in 100-ns units since 1601.
  constexpr int64_t UnixEpoch = 116444736000000000LL;
  // Zero, negative values and exactly the Unix epoch count as no creation date. 116444736000000001
  // would already be kept as a date.
  return pPlainValue > 0 && pPlainValue != UnixEpoch ? TKivFileTime(static_cast<uint64_t>(pPlainValue)) : TKivFileTime();
}

// Copies the fields first, then the extra columns the source supports, which go through the
// virtual SetValue. A source with no such columns, or without a variant provider, ends the copy
// early.
void TBaseHierarchicalObject::AssignFrom(const Ref<IHierarchicalBase>& pSource) {
  StoreAttributes(pSource->GetAttributes());
  int64_t creation = pSource->GetPlainValue(VT(V::vt_CreationDate));
  StoreCreationDate(CreationDateOf(creation));
  StoreLastAccessDate(pSource->GetLastAccessDate());
  StoreLastChangeDate(pSource->GetLastChangeDate());
  // SetName is virtual, so this also clears the path texts that a subclass derives from the name.
  SetName(pSource->GetObjectName());
  StoreSize(pSource->GetSize());
  StoreAllocated(pSource->GetAllocated());
  TMetaDataArray supported = pSource->GetSupportedMetaData();
  if (supported.empty()) return;
  Ref<IVariantMetaDataProvider> provider = QueryObject<IVariantMetaDataProvider>(pSource);
  if (!provider) return;
  for (const TMetaData& column : supported) SetValue(column, provider->GetVariantValue(column));
}

Ref<IInterface> TBaseHierarchicalObject::GetCapability(THierarchicalCapability pCapability) {
  switch (pCapability) {
  // The cache itself is handed out, created if necessary. The cast names one interface, because
  // the cache may reach IInterface by more than one base.
  case THierarchicalCapability::hcMetaDataCache: return Ref<IInterface>(static_cast<IMetaDataCache*>(GetMetaDataCache().Get()));
  case THierarchicalCapability::hcDisposable: return Ref<IInterface>(Make<TDisposableCapability>(Ref<TBaseHierarchicalObject>(this)));
  case THierarchicalCapability::hcViewTypeSetter:
    return Ref<IInterface>(Make<TViewTypeSetterCapability>(Ref<TBaseHierarchicalObject>(this)));
  case THierarchicalCapability::hcVariantMetaDataProvider:
    return Ref<IInterface>(Make<TVariantValuesCapability>(Ref<TBaseHierarchicalObject>(this)));
  default: return nullptr;
  }
}

// Appends the delimiter unless the path already ends with it: with a backslash, "C:\Data" becomes
// "C:\Data\" and "C:\" stays. The empty path stays empty, so it does not turn into a lone
// delimiter.
std::string TBaseHierarchicalObject::NormalizeFolderPath(const std::string& pPath) {
  if (pPath.empty()) return pPath;
  std::string delimiter = RootDelimiter();
  if (delimiter.empty()) delimiter = std::string(1, TPath::GetPathDelimiter(pPath));
  return pPath.ends_with(delimiter) ? pPath : pPath + delimiter;
}

Ref<IItemIdList> TBaseHierarchicalObject::GetItemIdList() {
  TVariant value = CacheValue(TMetaDataCache::ItemIdListColumn(), true);
  // Anything but a reference, such as the null answered after a failed query, means that there is
  // no item id list.
  if (value.VarType() != TVarType::varReference) return nullptr;
  return Query<IItemIdList>(value.AsReference());
}

// ---- THierarchicalObject ---------------------------------------------------------------------

THierarchicalObject::THierarchicalObject(IHierarchicalRoot* pRoot) : TBaseHierarchicalObject(pRoot) {
  // The size starts as unknown rather than zero, so that a missing size can be told from an empty
  // file.
  StoreSize(TPlainValue::None);
}

THierarchicalObject::THierarchicalObject(const Ref<IHierarchicalBase>& pEnumerator, IHierarchicalRoot* pRoot)
    : TBaseHierarchicalObject(pRoot) {
  // Virtual calls made from here reach this class's versions at most, since a derived part does
  // not exist yet. A null enumerator leaves the fields at their initial values.
  if (pEnumerator) AssignFrom(pEnumerator);
}

// The folder path is set before the base part runs. The base calls SetName, which clears
// fFullPath, so the next GetFullPath builds from the new path and name.
void THierarchicalObject::AssignFrom(const Ref<IHierarchicalBase>& pSource) {
  std::string path = NormalizeFolderPath(pSource->GetFormattedString(VT(V::vt_PathWithoutName)));
  {
    TWriteLock lock(fLock);
    fPath = std::move(path);
  }
  TBaseHierarchicalObject::AssignFrom(pSource);
  fFiles.store(pSource->GetPlainValue(VT(V::vt_Files)), std::memory_order_relaxed);
  fFolders.store(pSource->GetPlainValue(VT(V::vt_Folders)), std::memory_order_relaxed);
}

void THierarchicalObject::SetName(const std::string& pName) {
  TBaseHierarchicalObject::SetName(pName);
  // The base call takes fLock itself, so the lock is taken here only after it has returned.
  TWriteLock lock(fLock);
  fFullPath.clear();
}

std::string THierarchicalObject::GetPath() {
  TReadLock lock(fLock);
  return fPath;
}

// Takes the path as given; SetValue adds the trailing delimiter before it calls this. Both copies
// of the full path, in the field and in the cache, are dropped because they contain the old
// folder.
void THierarchicalObject::SetPath(const std::string& pPath) {
  {
    TWriteLock lock(fLock);
    fPath = pPath;
    fFullPath.clear();
  }
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(VT(V::vt_FullPath));
}

// Splits the path into folder and name and remembers the text as given. "C:\Data\a.txt" gives the
// folder "C:\Data\" and the name "a.txt". When there is no parent folder, the whole text becomes
// the name and the folder stays empty.
void THierarchicalObject::SetFullPath(const std::string& pPath) {
  std::string parent = TPath::GetParentFolder(pPath); // raises for the empty path before anything changes
  std::string name = pPath;
  if (!parent.empty()) {
    name = TPath::ExtractFileName(TPath::ExcludeTrailingPathDelimiter(pPath));
    // Just the name is decoded, so "my%20file" in a URL is shown as "my file", while fFullPath and
    // the folder keep their encoding.
    if (TPathUtils::IsURL(pPath)) name = PercentDecode(name);
    parent = NormalizeFolderPath(parent);
  }
  TBaseHierarchicalObject::SetName(name);
  {
    TWriteLock lock(fLock);
    fPath = std::move(parent);
    fFullPath = pPath;
  }
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(VT(V::vt_FullPath));
}

// Looks in the field, then in an existing cache, then asks the supplier, and remembers the result
// in the field until SetName or SetPath clears it.
std::string THierarchicalObject::GetFullPath() {
  {
    TReadLock lock(fLock);
    if (!fFullPath.empty()) return fFullPath;
  }
  std::string path;
  // Neither a cache nor a supplier query is started here; the supplier is asked directly below.
  if (ExistingMetaDataCache()) {
    TVariant cached = CacheValue(VT(V::vt_FullPath), false, false);
    if (!cached.IsNull() && !cached.IsEmpty()) path = cached.AsString();
  }
  if (path.empty()) {
    // Without a root there is no supplier: the path is built the way the base supplier does.
    Ref<IMetaDataSupplier> supplier = GetMetaDataSupplier();
    if (!supplier) supplier = Make<TBaseMetaDataSupplier>();
    bool cacheable = true;
    // Called without fLock: the supplier receives this object and may ask it for its name or
    // folder, which take the lock again.
    TVariant value = supplier->GetMetaData(Ref<IMetaDataFormatter>(this), VT(V::vt_FullPath), cacheable);
    if (!value.IsNull() && !value.IsEmpty()) path = value.AsString();
  }
  TWriteLock lock(fLock);
  // If another thread stored a path meanwhile, that one is kept and returned. An empty result is
  // not remembered in effect, since the next call finds the field empty and tries again.
  if (fFullPath.empty()) fFullPath = path;
  return fFullPath;
}

// A file counts as one file and no folders, whatever the stored counts are; those apply to folders
// alone.
int64_t THierarchicalObject::GetFiles() {
  return GetHierarchicalObjectType() == H::htFile ? 1 : fFiles.load(std::memory_order_relaxed);
}

int64_t THierarchicalObject::GetFolders() {
  return GetHierarchicalObjectType() == H::htFile ? 0 : fFolders.load(std::memory_order_relaxed);
}

void THierarchicalObject::AddSizes(const Ref<IBasicSizeData>& pSizes) {
  AddToSize(pSizes->GetSize());
  AddToAllocated(pSizes->GetAllocated());
}

void THierarchicalObject::SubSizes(const Ref<IBasicSizeData>& pSizes) {
  AddToSize(-pSizes->GetSize());
  AddToAllocated(-pSizes->GetAllocated());
}

// Sets size and allocated size to the same value, for example zero before a recount or None for
// unknown. The file and folder counts are left alone.
void THierarchicalObject::Clear(int64_t pValue) {
  StoreSize(pValue);
  StoreAllocated(pValue);
}

// Columns with a field of their own are stored there and reported by the call at the end; all
// others go to the cache.
void THierarchicalObject::SetValue(const TMetaData& pViewType, const TVariant& pValue) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pViewType, v)) {
    TBaseHierarchicalObject::SetValue(pViewType, pValue);
    return;
  }
  switch (v) {
  case V::vt_Name: SetName(pValue.AsString()); break;
  case V::vt_PathWithoutName: {
    std::string text = pValue.AsString();
    // An empty folder path is ignored and the current one kept, though the change is still
    // reported.
    if (!text.empty()) SetPath(NormalizeFolderPath(text));
    break;
  }
  case V::vt_FullPath: SetFullPath(pValue.AsString()); break;
  // A value that is not a number makes the size unknown instead of zero.
  case V::vt_Size: StoreSize(ToInt64(pValue, TPlainValue::None)); break;
  case V::vt_Allocated: StoreAllocated(ToInt64(pValue, TPlainValue::None)); break;
  case V::vt_LastChange: StoreLastChangeDate(ToFileTime(pValue)); break;
  case V::vt_LastAccess: StoreLastAccessDate(ToFileTime(pValue)); break;
  case V::vt_CreationDate: StoreCreationDate(ToFileTime(pValue)); break;
  case V::vt_Attributes: StoreAttributes(TAttributesHelper::FromVariant(pValue)); break;
  // Returns without the report below, because the cache was created with a callback that leads to
  // MetaDataUpdated.
  default: TBaseHierarchicalObject::SetValue(pViewType, pValue); return;
  }
  MetaDataUpdated(pViewType);
}

std::string THierarchicalObject::GetFormattedString(const TMetaData& pViewType) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pViewType, v)) {
    // This root column is answered by the root. Without a live root it falls through to the
    // object's own cache.
    if (pViewType == RootColumn(53))
      if (IHierarchicalRoot* root = LiveRoot()) return root->GetFormattedString(pViewType);
    // Columns that are not view types have no field here, so their text comes from the cached
    // value, queried if missing.
    return FormatValue(CacheValue(pViewType, true), pViewType);
  }
  switch (v) {
  case V::vt_Name:
  case V::vt_Title: return GetObjectName();
  case V::vt_Size: return GetSizeDataFormat().Format(GetSize());
  case V::vt_Allocated: return GetSizeDataFormat().Format(GetAllocated());
  case V::vt_Files: return NumberText(GetFiles());
  case V::vt_Folders: {
    // Goes through the virtual GetPlainValue, so a subclass that counts differently needs to
    // override just that. The number is written without the formatting that NumberText applies.
    int64_t folders = GetPlainValue(pViewType);
    return folders == TPlainValue::None ? std::string() : std::to_string(folders);
  }
  case V::vt_LastChange: return FileTimeText(GetLastChangeDate());
  case V::vt_LastAccess: return FileTimeText(GetLastAccessDate());
  case V::vt_CreationDate: return FileTimeText(GetCreationDate());
  case V::vt_Attributes: return TAttributesHelper::ToString(GetAttributes());
  case V::vt_FileType:
    return IsFolder() ? LoadResString("Folder")
                      : TShellFileTypeInformation::TypeName(GetFormattedString(VT(V::vt_Extension)));
  case V::vt_Extension: return TPath::ExtractFileExtension(GetObjectName(), 32);
  case V::vt_NameWithoutExtension: return TPath::RemoveFileExtension(GetObjectName());
  case V::vt_CompressionRate:
    // The plain value is in millionths: 750000 / 1000000 * 100 gives 75 percent.
    return TSizeFormat::FormatPercent(static_cast<double>(GetPlainValue(pViewType)) / 1000000.0 * 100.0,
                                      GetSizeDataFormat().Decimals, TIncludeUnit::iuAlways);
  case V::vt_DirLevel:
  case V::vt_PathLength:
  case V::vt_DirLevelAbsolute: return NumberText(GetPlainValue(pViewType));
  // Only a live root justifies a query here; otherwise the text comes from what the cache already
  // holds.
  case V::vt_OfficeLastSaveDate: return FileTimeText(ToFileTime(CacheValue(pViewType, RootHasState(TRootState::rsLive))));
  case V::vt_LongHintText: return GetLongHintText();
  case V::vt_ProtocolPrefix: {
    IHierarchicalRoot* root = LiveRoot();
    return root ? root->GetFormattedString(pViewType) : std::string();
  }
  case V::vt_FullPath: return GetFullPath();
  case V::vt_PathWithoutName: return GetPath();
  default: return FormatValue(CacheValue(pViewType, true), pViewType);
  }
}

int64_t THierarchicalObject::GetPlainValue(const TMetaData& pViewType) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pViewType, v)) {
    // The compression state is derived from the attributes, not from the cache.
    if (pViewType == TKivColumns::CompressionState()) return CompressionNumber(GetCompression());
    return ToInt64(CacheValue(pViewType, true), 0);
  }
  switch (v) {
  case V::vt_Size: return GetSize();
  case V::vt_Allocated: return GetAllocated();
  case V::vt_CDSize: return TInt64Helper::RoundUpToMultiple(GetSize(), 2048);
  case V::vt_Files: return GetFiles();
  case V::vt_Folders: return GetFolders();
  case V::vt_LastChange: return static_cast<int64_t>(GetLastChangeDate().Date);
  case V::vt_LastAccess: return static_cast<int64_t>(GetLastAccessDate().Date);
  case V::vt_CreationDate: return static_cast<int64_t>(GetCreationDate().Date);
  // The cast to 32 bits is signed, so attributes with the highest bit set come out negative.
  case V::vt_Attributes: return static_cast<int32_t>(GetAttributes().Value);
  case V::vt_CompressionRate: {
    int64_t size = GetSize(), allocated = GetAllocated();
    // The saved share in millionths: size 1000 and allocated 250 give (1 - 0.25) * 1000000 =
    // 750000. An object that takes as much space as its size or more has a rate of 0, and the test
    // for zero keeps the division defined.
    if (allocated < size && size != 0)
      return std::llround((1.0 - static_cast<double>(allocated) / static_cast<double>(size)) * 1000000.0);
    return 0;
  }
  case V::vt_DirLevel: {
    IHierarchicalRoot* root = LiveRoot();
    if (!root) return 0;
    std::string full = GetFullPath();
    char d = DelimiterChar(RootDelimiter(), full);
    // The level is relative to the root: the depth of the full path less that of the root's path,
    // both counted with the same delimiter. Without a live root there is nothing to compare with
    // and the level is 0.
    return TPath::GetDepth(full, d) - TPath::GetDepth(root->GetPath(), d);
  }
  case V::vt_AverageFileSize: {
    int64_t files = GetPlainValue(VT(V::vt_Files));
    // Rounded to the nearest byte: 1000 bytes in 3 files give 333. No files, or a count below
    // zero, gives 0 instead of a division.
    return files <= 0 ? 0 : std::llround(static_cast<double>(GetSize()) / static_cast<double>(files));
  }
  case V::vt_CurrentDate: return static_cast<int64_t>(TKivFileTime::Now().Date);
  case V::vt_Hardlinks:
  case V::vt_ADS: return ToInt64(CacheValue(pViewType, true), 0);
  case V::vt_OfficeLastSaveDate:
    return static_cast<int64_t>(ToFileTime(CacheValue(pViewType, RootHasState(TRootState::rsLive))).Date);
  // Counts UTF-16 units, not bytes, so the length of a path with non-ASCII letters is smaller than
  // its string size.
  case V::vt_PathLength: return static_cast<int64_t>(Utf16Length(GetFullPath()));
  case V::vt_DirLevelAbsolute: {
    std::string full = GetFullPath();
    return TPath::GetDepth(full, DelimiterChar(RootDelimiter(), full));
  }
  // An unknown version count stays unknown, while a missing hard link or stream count above reads
  // as 0.
  case V::vt_VersionCount: return ToInt64(CacheValue(pViewType, true), TPlainValue::None);
  // The cache is not allowed to query: an error code exists only if someone stored it.
  case V::vt_ErrorCode: return ToInt64(CacheValue(pViewType, false), 0);
  default: return TPlainValue::None;
  }
}

std::string THierarchicalObject::GetLongHintText() {
  static const V columns[] = {V::vt_DisplayPath, V::vt_Size,       V::vt_FileType,   V::vt_LastChange,  V::vt_LastAccess,
                              V::vt_CreationDate, V::vt_Attributes, V::vt_Owner,      V::vt_Permissions};
  std::string text;
  for (V v : columns) text += FormatHintLine(TMetaDataHelperEx::GetDisplayName(VT(v)), GetFormattedString(VT(v)));
  // Cuts the final line break. The column list is fixed and each line ends with "\r\n", so there
  // are always two characters to remove.
  return text.substr(0, text.size() - 2);
}

// Answers -1 without a root and for image kinds other than normal and selected. For a root that is
// not live the cache is only read, and a missing index falls back to the system image index.
int THierarchicalObject::GetImage(TImageKind pKind) {
  if (!HasRoot()) return -1;
  if (pKind != TImageKind::ikNormal && pKind != TImageKind::ikSelected) return -1;
  TVariant value = CacheValue(VT(V::vt_ImageIndex), RootHasState(TRootState::rsLive));
  if (value.IsNull() || value.IsEmpty())
    return TDSMIntermediateValueSupplier::GetSystemImageIndex(Ref<IMetaDataFormatter>(this));
  return static_cast<int>(ToInt64(value, -1));
}

// A path that no enumerator supports gives null; other exceptions pass on to the caller.
Ref<IHierarchicalEnumerator> THierarchicalObject::CreateEnumerator(THierarchicalEnumeratorFlags pFlags) {
  try {
    return THierarchicalEnumeratorFactory::CreateForPath(GetFullPath(),
                                                         THierarchicalEnumeratorOptions::Create(pFlags, nullptr), false);
  } catch (const ENotSupportedException&) {
    return nullptr;
  }
}

// Makes an object for a path, creating its root in pRoots if needed. Failures to get a root or to
// find the source are reported as a dummy that carries an error code and text, not as an
// exception. With pCheckExistance a missing file gives a real object with its error set.
Ref<IHierarchicalObject> THierarchicalObject::CreateHierarchicalObjectFromPath(const std::string& pFilePath,
                                                                                const Ref<IScanRoots>& pRoots,
                                                                                bool pCheckExistance) {
  std::string topmost = TPath::GetTopmostRootpath(pFilePath);
  // The dummy stands for the topmost path, not for the file, and has no root. An empty message is
  // replaced by the system's text for the code.
  auto dummy = [&topmost](int32_t pCode, std::string pMessage) {
    auto result = Make<THierarchicalBaseDummy>(topmost, nullptr, nullptr);
    result->SetValue(VT(V::vt_ErrorCode), TVariant(pCode));
    result->SetValue(VT(V::vt_Error), TVariant(pMessage.empty() ? SysErrorMessageEx(pCode) : std::move(pMessage)));
    return Ref<IHierarchicalObject>(result);
  };
  Ref<IHierarchicalRoot> root;
  try {
    root = pRoots->CreateRootIfNotExists(topmost, true);
  } catch (const ENotSupportedException& e) {
    return dummy(50, e.Message());
  } catch (const EInvalidArgumentValue& e) {
    return dummy(50, e.Message());
  } catch (const EAbort& e) {
    return dummy(1067, e.Message());
  }
  if (!root) return dummy(2, {});
  Ref<IRootOperations> operations = RootOperationsOf(root.Get());
  TRootStates states = root->GetState();
  states.Include(TRootState::rsPreviousState);
  // The initializing state is remembered before it is removed, since it is what tells a root
  // created just now from one that was there before.
  bool initializing = states.Contains(TRootState::rsInitializing);
  states.Exclude(TRootState::rsInitializing);
  // A root that was only just created is checked once: a source that is not there is not live.
  if (initializing && pCheckExistance && operations &&
      !operations->CheckIfValid(Ref<IHierarchicalObject>(root->GetHierarchicalObject())))
    states.Exclude(TRootState::rsLive);
  // The states are written back before the test below, which reads rsLive from the root.
  root->SetState(states);
  if (pCheckExistance && !root->GetState().Contains(TRootState::rsLive)) return dummy(2, {});
  auto object = Make<THierarchicalObject>(root.Get());
  // SetValue splits this path into name and folder, while the display path that follows has no
  // field and goes to the cache.
  object->SetValue(VT(V::vt_FullPath), TVariant(pFilePath));
  object->SetValue(VT(V::vt_DisplayPath), TVariant(pFilePath));
  // The root is live here, but the file itself may still be missing. The object is returned all
  // the same, with the error stored in it.
  if (pCheckExistance && operations && !operations->CheckIfValid(Ref<IHierarchicalObject>(object))) {
    object->SetValue(VT(V::vt_Error), TVariant(SysErrorMessageEx(2)));
    object->SetValue(VT(V::vt_ErrorCode), TVariant(2));
  }
  return Ref<IHierarchicalObject>(object);
}

Ref<IInterface> THierarchicalObject::GetCapability(THierarchicalCapability pCapability) {
  // The stream is the one capability that needs the root's operations; without a live root or
  // operations there is none.
  if (pCapability != THierarchicalCapability::hcStream) return TBaseHierarchicalObject::GetCapability(pCapability);
  Ref<IRootOperations> operations = RootOperationsOf(LiveRoot());
  if (!operations) return nullptr;
  return Ref<IInterface>(operations->GetStream(Ref<IHierarchicalObject>(this), TStreamRetrieval::Always));
}

// ---- THierarchicalBaseDummy ------------------------------------------------------------------

THierarchicalBaseDummy::THierarchicalBaseDummy(const std::string& pFullPath, const std::string* pErrorMessage,
                                               IHierarchicalRoot* pRoot)
    : THierarchicalObject(pRoot) {
  // StoreName sets the field without touching the cache, which is created on the next line. For
  // "C:\Data\" the trailing delimiter is dropped first, so the name is "Data".
  StoreName(pFullPath.empty() ? std::string() : TPath::ExtractFileName(TPath::ExcludeTrailingPathDelimiter(pFullPath)));
  Ref<TMetaDataCache> cache = GetMetaDataCache();
  // The full path must be stored up front, because the dummy supplier raises when asked for it.
  cache->SetValue(VT(V::vt_FullPath), TVariant(pFullPath), TMetaDataCache::NeverExpires);
  if (pErrorMessage) cache->SetValue(VT(V::vt_Error), TVariant(*pErrorMessage), TMetaDataCache::NeverExpires);
}

// Reads all columns through the cache, not through the fields of the base class. A column that was
// neither set nor can be derived by the dummy supplier makes that supplier raise.
std::string THierarchicalBaseDummy::GetFormattedString(const TMetaData& pViewType) {
  TVariant value = CacheValue(pViewType, true);
  if (value.IsArray()) {
    std::string text;
    for (const TVariant& item : value.Items()) {
      if (!text.empty()) text += ", ";
      text += item.AsString();
    }
    return text;
  }
  return value.VarType() == TVarType::varReference ? std::string() : value.AsString();
}

std::string THierarchicalBaseDummy::GetObjectName() { return GetFormattedString(VT(V::vt_Name)); }
std::string THierarchicalBaseDummy::GetFullPath() { return GetFormattedString(VT(V::vt_FullPath)); }
// Replaces the root's supplier even when the dummy has a root, so no real file system query is
// made for it.
Ref<IMetaDataSupplier> THierarchicalBaseDummy::GetMetaDataSupplier() { return THierarchicalDummyMetaDataSupplier::Instance(); }

// Size, attributes and name are also copied to the fields, since GetSize and GetAttributes read
// those. The cache gets the value in any case, as the texts are read from there.
void THierarchicalBaseDummy::SetValue(const TMetaData& pViewType, const TVariant& pValue) {
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pViewType, v)) {
    if (v == V::vt_Size) StoreSize(ToInt64(pValue, TPlainValue::None));
    else if (v == V::vt_Attributes) StoreAttributes(TAttributesHelper::FromVariant(pValue));
    else if (v == V::vt_Name) StoreName(pValue.AsString());
  }
  GetMetaDataCache()->SetValue(pViewType, pValue, TMetaDataCache::NeverExpires);
}

Ref<IMetaDataSupplier> THierarchicalDummyMetaDataSupplier::Instance() {
  static Ref<IMetaDataSupplier> instance(Make<THierarchicalDummyMetaDataSupplier>());
  return instance;
}

// Derives the few columns that follow from a dummy's full path and raises for the rest. The name
// of "C:\Data\a.txt" is "a.txt" and its folder is the parent of that path.
TVariant THierarchicalDummyMetaDataSupplier::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                                         bool& pCacheResult) {
  // These columns may be asked of any object, so they answer null instead of raising. Nothing is
  // cached, and a value set later is found.
  if (pMetaData == TMetaDataCache::ItemIdListColumn() || pMetaData == VT(V::vt_Error) || pMetaData == VT(V::vt_LastAccess)) {
    pCacheResult = false;
    return TVariant::Null();
  }
  TViewType v;
  bool viewType = TMetaDataHelperEx::AsViewType(pMetaData, v);
  // The full path itself is never derived: asking the object for it would ask this supplier again.
  std::string full = viewType && v == V::vt_FullPath ? std::string() : pObject->GetFormattedString(VT(V::vt_FullPath));
  if (viewType && v == V::vt_PathWithoutName) return TVariant(full.empty() ? std::string() : TPath::GetParentFolder(full));
  if (!viewType || (v != V::vt_DisplayPathWithoutName && v != V::vt_DisplayPath && v != V::vt_Name))
    throw EInvalidOperation("Querying meta data for a dummy object is not possible. Use IViewTypeSetter instead to define "
                            "a result for viewtype" +
                            TMetaDataHelperEx::GetDisplayName(pMetaData));
  std::string text;
  if (v == V::vt_DisplayPathWithoutName) {
    // Display texts are not cached, so they follow a full path that is set again later.
    pCacheResult = false;
    text = pObject->GetFormattedString(VT(V::vt_PathWithoutName));
  } else if (v == V::vt_DisplayPath) {
    pCacheResult = false;
    text = full;
  } else {
    text = full.empty() ? std::string() : TPath::ExtractFileName(TPath::ExcludeTrailingPathDelimiter(full));
  }
  // Names and display texts of a URL are shown decoded: "%20" becomes a space. The folder path
  // returned earlier keeps its encoding.
  if (TPathUtils::IsURL(full)) text = PercentDecode(text);
  return TVariant(std::move(text));
}

// Tells the root's observers that an object changed. Null objects, elements that are being removed
// and objects without a usable root are passed over quietly.
void NotifyObjectChanged(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return;
  // The counted reference keeps the root alive until the observers have been called.
  Ref<IHierarchicalRoot> root = pObject->GetRoot();
  if (auto element = Query<IHierarchicalElement>(pObject); element && element->GetFolderState().Contains(TFolderState::fsRemoving))
    return;
  if (!root || root->GetState().Contains(TRootState::rsDisposed)) return;
  if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(root)) observable->Notify(pObject, TElementOperation::tvoChanged);
}

// ---- TBaseHierarchicalElement ----------------------------------------------------------------

TBaseHierarchicalElement::TBaseHierarchicalElement(IHierarchicalRoot* pRoot, Ref<IHierarchicalElement> pParentFolder)
    : TBaseHierarchicalObject(pRoot), fParentFolder(pParentFolder.Detach()) {}

// The field is a plain pointer that owns one reference: the constructor took it over with Detach,
// and it is given back here.
TBaseHierarchicalElement::~TBaseHierarchicalElement() {
  if (fParentFolder) fParentFolder->_Release();
}

Ref<IHierarchicalElement> TBaseHierarchicalElement::GetParent() {
  // The lock covers both reading the pointer and counting it. Without it ExchangeParent could let
  // the old parent be freed between the two.
  TReadLock lock(fLock);
  return Ref<IHierarchicalElement>(fParentFolder);
}

// Swaps the parent and passes the old reference to the caller, so a parent that dies with it is
// destroyed outside the lock. Ignoring the result releases the old parent.
Ref<IHierarchicalElement> TBaseHierarchicalElement::ExchangeParent(Ref<IHierarchicalElement> pParent) {
  IHierarchicalElement* old;
  {
    TWriteLock lock(fLock);
    old = std::exchange(fParentFolder, pParent.Detach());
  }
  return Ref<IHierarchicalElement>::Adopt(old);
}

TFolderStates TBaseHierarchicalElement::GetFolderState() {
  return TFolderStates::FromMask(fFolderState.load(std::memory_order_acquire));
}

// Adds and removes states in one atomic step and tells whether anything changed, so of several
// threads setting the same state one gets true. A state in both sets ends up removed: 0101 with
// include 0011 and exclude 0001 becomes 0110.
bool TBaseHierarchicalElement::ExchangeFolderStates(TFolderStates pInclude, TFolderStates pExclude) {
  uint16_t current = fFolderState.load(std::memory_order_relaxed);
  for (;;) {
    auto next = static_cast<uint16_t>((current | pInclude.Mask()) & ~pExclude.Mask());
    if (next == current) return false;
    // A failed exchange loads the current states into current, and the next round computes from
    // those.
    if (fFolderState.compare_exchange_weak(current, next, std::memory_order_acq_rel)) return true;
  }
}

void TBaseHierarchicalElement::AssignFrom(const Ref<IHierarchicalBase>& pSource) {
  TBaseHierarchicalObject::AssignFrom(pSource);
  // A text of fewer bytes has fewer UTF-16 units: most paths need no count, and the entry of a
  // listing tells the size of its path without making it.
  if (auto* listed = CachedCast<TCustomNTApiEnumerator>(pSource.Get()); listed && listed->FullPathSize() < 260) return;
  const std::string path = pSource->GetFullPath();
  // 200 two-byte letters take 400 bytes but 200 units, so such a path is not marked as long. The
  // mark is set here and not taken away for a shorter path.
  if (path.size() >= 260 && Utf16Length(path) >= 260) ChangeFolderStatesInterlocked({TFolderState::fsContainsLongPaths}, {});
}

std::string TBaseHierarchicalElement::GetFullPath() { return FullPath(nullptr); }

std::string TBaseHierarchicalElement::GetFullPathUnder(const std::string& pParentPath) { return FullPath(&pParentPath); }

// Tries the sources from cheap to costly: the cached text, the root's own path, a path announced
// on this thread, the parent path passed in, and last the chain of parents.
std::string TBaseHierarchicalElement::FullPath(const std::string* pParentPath) {
  if (ExistingMetaDataCache()) {
    TVariant cached = CacheValue(VT(V::vt_FullPath), false, false);
    if (cached.VarType() == TVarType::varString && !cached.AsString().empty()) return cached.AsString();
  }
  if (IHierarchicalRoot* root = LiveRoot(); root && IsRootElement()) {
    std::string path = root->GetPath();
    // A root path ending in "*" is a pattern and gets no delimiter; neither does an empty one.
    return path.empty() || path.ends_with("*") ? path : NormalizeFolderPath(path);
  }
  if (const std::string* known = KnownPath(this)) return *known;
  Ref<IHierarchicalElement> self(this);
  if (pParentPath) return BuildFullPath(self, *pParentPath);
  // Each path is built from the parent's, which asked in turn would recurse once per level and
  // build every ancestor's path: the ancestors that build theirs the same way are gathered, and
  // their names are appended to the first one's path that is known otherwise.
  auto buildsFromParent = [](TBaseHierarchicalElement& pElement) {
    // These tests mirror the early returns at the top of this method. A new source added there
    // belongs here as well, or the walk would pass over an ancestor whose path is known.
    if (!pElement.LiveRoot() || pElement.IsRootElement() || KnownPath(&pElement)) return false;
    if (pElement.ExistingMetaDataCache()) {
      TVariant cached = pElement.CacheValue(VT(V::vt_FullPath), false, false);
      if (cached.VarType() == TVarType::varString && !cached.AsString().empty()) return false;
    }
    return true;
  };
  std::vector<Ref<IHierarchicalElement>> chain{self}; // nearest first
  Ref<IHierarchicalElement> above = GetParent();
  while (above) {
    auto* element = CachedCast<TBaseHierarchicalElement>(above.Get());
    // An ancestor of another class, or one that knows its path by other means, ends the walk and
    // supplies the starting text.
    if (!element || !buildsFromParent(*element)) break;
    Ref<IHierarchicalElement> next = above->GetParent();
    // The next parent was fetched before this move, as above is empty after it.
    chain.push_back(std::move(above));
    above = std::move(next);
  }
  if (chain.size() == 1) {
    // Nearly always a file whose folder's path the walk knows.
    const std::string* known = above ? KnownPath(CachedCast<TBaseHierarchicalElement>(above.Get())) : nullptr;
    return known ? BuildFullPath(self, *known) : BuildFullPath(self);
  }
  std::string path;
  if (above) {
    const std::string* known = KnownPath(CachedCast<TBaseHierarchicalElement>(above.Get()));
    // Asked through the virtual call, because this ancestor may be the root, have a cached path or
    // be of another class. With no ancestor left the path starts empty.
    path = known ? *known : above->GetFormattedString(VT(V::vt_FullPath));
  }
  // Runs from the topmost gathered ancestor down to this element. For A\B\C with A known, the
  // chain holds C and B: B is appended to A's path, then C to that result.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path = BuildFullPath(*it, std::move(path));
  return path;
}

// Announces an element's path for the lifetime of this guard, on this thread only. The text is not
// copied, so pPath must outlive the guard and stay unchanged. An element of another class gets an
// entry without a path, which lookups skip.
TKnownFullPath::TKnownFullPath(IHierarchicalElement* pElement, const std::string& pPath) : fIndex(tKnownPaths.size()) {
  const void* element = CachedCast<TBaseHierarchicalElement>(pElement);
  tKnownPaths.push_back({element, element ? &pPath : nullptr});
}

// Cuts the list back to its length at construction, so guards must end in reverse order on the
// thread that made them.
TKnownFullPath::~TKnownFullPath() { tKnownPaths.resize(fIndex); }

namespace {
thread_local std::vector<std::pair<const IHierarchicalElement*, int64_t>> tKnownLevels;
}

// Works like TKnownFullPath for directory levels, but copies the number and compares interface
// pointers as they are.
TKnownDirLevel::TKnownDirLevel(IHierarchicalElement* pElement, int64_t pLevel) : fIndex(tKnownLevels.size()) {
  tKnownLevels.emplace_back(pElement, pLevel);
}

TKnownDirLevel::~TKnownDirLevel() { tKnownLevels.resize(fIndex); }

// The newest entry for the element wins. If there is none, pLevel is left unchanged.
bool TKnownDirLevel::Find(const IHierarchicalElement* pElement, int64_t& pLevel) {
  for (auto it = tKnownLevels.rbegin(); it != tKnownLevels.rend(); ++it)
    if (it->first == pElement) {
      pLevel = it->second;
      return true;
    }
  return false;
}

// Fills a missing date from the cache once there is a root; a supplier query happens only while
// the root is live. A date still missing is stored as such, so the next call tries again.
TKivFileTime TBaseHierarchicalElement::GetLastChangeDate() {
  TKivFileTime date = TBaseHierarchicalObject::GetLastChangeDate();
  if (!date.IsValid() && HasRoot()) {
    date = ToFileTime(CacheValue(VT(V::vt_LastChange), RootHasState(TRootState::rsLive)));
    StoreLastChangeDate(date);
  }
  return date;
}

// Adds images and streams to the base capabilities. hcHasParent answers null here before the base
// is asked.
Ref<IInterface> TBaseHierarchicalElement::GetCapability(THierarchicalCapability pCapability) {
  if (pCapability == THierarchicalCapability::hcImageProvider)
    return Ref<IInterface>(Make<TElementImageCapability>(Ref<TBaseHierarchicalElement>(this)));
  if (pCapability == THierarchicalCapability::hcHasParent) return nullptr;
  if (pCapability == THierarchicalCapability::hcStream) {
    Ref<IRootOperations> operations = RootOperationsOf(LiveRoot());
    return operations ? Ref<IInterface>(operations->GetStream(Ref<IHierarchicalObject>(this), TStreamRetrieval::Always))
                      : nullptr;
  }
  return TBaseHierarchicalObject::GetCapability(pCapability);
}

// The plain element has no children to list: the future is already complete and its enumerator is
// empty, so callers need no special case.
Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> TBaseHierarchicalElement::GetEnumeratorFiltered(
    const TRecursionLevel& /*pIncludedObjects*/) {
  using TElements = Ref<IEnumerator<Ref<IHierarchicalElement>>>;
  return Make<TImmediateFuture<TElements>>(TElements(Make<TEmptyEnumerator<Ref<IHierarchicalElement>>>()));
}

int64_t TBaseHierarchicalElement::AddSizes(const Ref<IMetaDataFormatter>& pFormattable,
                                           const TMetaDataArray& pMetaDataToExclude) {
  return ChangeSizes(*pFormattable, pMetaDataToExclude, 1);
}

int64_t TBaseHierarchicalElement::SubSizes(const Ref<IMetaDataFormatter>& pFormattable,
                                           const TMetaDataArray& pMetaDataToExclude) {
  return ChangeSizes(*pFormattable, pMetaDataToExclude, -1);
}

// Shared by AddSizes and SubSizes, which pass 1 or -1. The result is the source's size without the
// sign, or 0 if the size is excluded: subtracting 500 lowers the total by 500 and returns 500.
int64_t TBaseHierarchicalElement::ChangeSizes(IMetaDataFormatter& pSource, const TMetaDataArray& pMetaDataToExclude,
                                              int pSign) {
  int64_t size = 0;
  if (!TMetaDataHelperEx::IsIn(VT(V::vt_Size), pMetaDataToExclude)) {
    size = pSource.GetPlainValue(VT(V::vt_Size));
    AddToSize(pSign * size);
  }
  if (!TMetaDataHelperEx::IsIn(VT(V::vt_Allocated), pMetaDataToExclude))
    AddToAllocated(pSign * pSource.GetPlainValue(VT(V::vt_Allocated)));
  return size;
}

// Asks the supplier directly, past the cache, and discards its word on caching. The result is thus
// fresh and not stored.
TVariant TBaseHierarchicalElement::GetVariantValue(const TMetaData& pMetaData) {
  if (!HasRoot()) return TVariant::Null();
  Ref<IMetaDataSupplier> supplier = GetMetaDataSupplier();
  if (!supplier) return TVariant::Null();
  bool cacheable = false;
  return supplier->GetMetaData(Ref<IMetaDataFormatter>(this), pMetaData, cacheable);
}

// Neither creates a cache nor starts a query. pValue is overwritten with null when an existing
// cache has no entry.
bool TBaseHierarchicalElement::TryGetCachedValue(const TMetaData& pMetaData, TVariant& pValue) {
  if (!ExistingMetaDataCache()) return false;
  pValue = CacheValue(pMetaData, false, false);
  return !pValue.IsNull();
}

std::string TBaseHierarchicalElement::FormatSizeDifference(const TSizeFormat& pSizeFormat) {
  int64_t diff = GetPlainValue(VT(V::vt_SizeChange));
  std::string sign;
  if (IHierarchicalRoot* root = LiveRoot(); diff >= 1 && root) {
    TRootStates states = root->GetState();
    // The plus sign appears for growth of at least 1 and only once a comparison has finished. A
    // negative difference brings its own minus, and zero has no sign.
    if (states.Contains(TRootState::rsCompared) && !states.Contains(TRootState::rsComparing)) sign = "+";
  }
  Ref<IHierarchicalDataOptions> options = GetHierarchicalDataOptions();
  // When percentages are based on files, the difference is a number of files and must not be
  // formatted as bytes.
  if (options->GetDefaultViewTypeForPercent() == VT(V::vt_Files)) {
    std::string text = NumberText(diff);
    if (pSizeFormat.IncludeUnit == TIncludeUnit::iuAlways) text += " " + TViewTypeHelper::GetDisplayName(V::vt_Files);
    return sign + text;
  }
  return sign + pSizeFormat.Format(diff);
}

int TBaseHierarchicalElement::GetImage(TImageKind pKind) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return -1;
  switch (pKind) {
  case TImageKind::ikNormal:
  case TImageKind::ikSelected: {
    Ref<IMetaDataFormatter> self(this);
    // With icons taken from the extension, deeper levels avoid the lookup through the cache. Level
    // 1 and above still get their own icon.
    if (GetHierarchicalDataOptions()->GetDetermineIconsOnFileExt() && GetPlainValue(VT(V::vt_DirLevel)) > 1)
      return TDSMIntermediateValueSupplier::GetSystemImageIndex(self);
    // While the root is initializing or shows a previous state, and for file collections, the
    // system image index is used in place of a supplier query.
    TRootStates states = root->GetState();
    if (states.Contains(TRootState::rsInitializing) || states.Contains(TRootState::rsPreviousState) ||
        GetHierarchicalObjectType() == H::htFileCollection)
      return TDSMIntermediateValueSupplier::GetSystemImageIndex(self);
    return static_cast<int>(ToInt64(CacheValue(VT(V::vt_ImageIndex), states.Contains(TRootState::rsLive)), 0));
  }
  // Bit 0x400 must be set and bit 0x200 clear: 0x410 & 0x600 is 0x400 and gives overlay 1, while
  // 0x600 gives -1.
  case TImageKind::ikOverlay: return (GetAttributes().Value & 0x600u) == 0x400u && !GetAttributes().IsUnset() ? 1 : -1;
  default: return -1;
  }
}

// Builds the tooltip: warnings first, then facts about the root and its volume, then one line per
// titled column that has a value. Without a live root it is empty.
std::string TBaseHierarchicalElement::GetHintText() {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return {};
  std::string text;
  TFolderStates states = GetFolderState();
  bool dummy = states.Contains(TFolderState::fsIsDummyForComparison);
  bool isRoot = states.Contains(TFolderState::fsIsRoot);
  bool files = GetHierarchicalObjectType() == H::htFileCollection;
  if (dummy) text += LoadResString("This folder no longer exists, but was present in the compare data") + "\r\n";
  std::string error = GetFormattedString(VT(V::vt_Error));
  if (!error.empty()) text += FormatHintLine(UpperCaseText(LoadResString("Error: ")), error);
  TAttributes attributes = GetAttributes();
  if (!attributes.IsUnset() && attributes.Contains(TAttributes::ReparsePoint))
    text += FormatHintLine(UpperCaseText(LoadResString("Link Target")),
                           FormatValue(CacheValue(VT(V::vt_LinkTarget), true), VT(V::vt_LinkTarget)));
  if (isRoot) {
    if (root->GetState().Contains(TRootState::rsPreviousState)) {
      // A scan time that is zero or negative is passed on as 0 rather than cast to a huge unsigned
      // number.
      int64_t scanned = root->GetPlainValue(RootColumn(5));
      text += FormatHintLine(LoadResString("Scan time"),
                             TKivFileTime(scanned > 0 ? static_cast<uint64_t>(scanned) : 0).ToHumanReadable(0));
    }
    std::string fileSystem = root->GetFormattedString(RootColumn(4));
    if (!fileSystem.empty()) text += FormatHintLine(LoadResString("File system"), fileSystem);
    int64_t excluded = root->GetPlainValue(RootColumn(102));
    // The filter lines appear only if something was actually excluded; an unknown count is treated
    // like none.
    if (excluded > 0 && excluded != TPlainValue::None) {
      text += FormatHintLine(LoadResString("Filter"), root->GetFormattedString(RootColumn(103)));
      text += FormatHintLine(LoadResString("Excluded objects"), NumberText(excluded));
    }
  }
  int64_t free = GetPlainValue(TShellColumns::Volume_FreeSpace());
  // Below the root the free space is shown only where it differs from the root's, so the same line
  // is not repeated for each folder.
  if (isRoot || root->GetPlainValue(TShellColumns::Volume_FreeSpace()) != free) {
    int64_t capacity = GetPlainValue(TShellColumns::Volume_TotalSpace());
    if (capacity > 0 && capacity != TPlainValue::None) {
      char percent[64];
      // 50 free of 200 gives "  (25 %)". The capacity was checked above, so the division is
      // defined.
      std::snprintf(percent, sizeof percent, "  (%.0f %%)", static_cast<double>(free) * 100.0 / static_cast<double>(capacity));
      text += FormatHintLine(LoadResString("Free Space"), FormatByteSize(free, false) + percent);
    }
  }
  // Columns with no meaning for a folder that exists only in the compare data. The other two sets
  // apply to file collections and to all remaining elements, and are built once for all calls.
  static const TViewTypes skipForDummy{V::vt_LastChange, V::vt_LastAccess, V::vt_CreationDate, V::vt_Owner,
                                       V::vt_Attributes, V::vt_CompressionRate, V::vt_Permissions};
  static const TViewTypes skipForFiles{
      V::vt_Wasted,        V::vt_CDSize,        V::vt_Folders,           V::vt_CreationDate,      V::vt_Owner,
      V::vt_Attributes,    V::vt_FileType,      V::vt_Permissions,       V::vt_AverageFileSize,   V::vt_Error,
      V::vt_Title,         V::vt_CurrentDate,   V::vt_Hardlinks,         V::vt_MD5,               V::vt_UserFullName,
      V::vt_UserComment,   V::vt_OfficeAuthor,  V::vt_OfficeLastSaveDate, V::vt_SHA256,           V::vt_InheritPermissions,
      V::vt_OwnPermissions, V::vt_LinkTarget,   V::vt_FRN};
  static const TViewTypes skipForOthers{
      V::vt_Wasted,      V::vt_CDSize,        V::vt_FileType,         V::vt_Extension,          V::vt_DisplayPathWithoutName,
      V::vt_Version,     V::vt_Error,         V::vt_Title,            V::vt_CurrentDate,        V::vt_Hardlinks,
      V::vt_ADS,         V::vt_MD5,           V::vt_UserFullName,     V::vt_UserComment,        V::vt_OfficeAuthor,
      V::vt_OfficeLastSaveDate, V::vt_SHA256, V::vt_InheritPermissions, V::vt_OwnPermissions,   V::vt_LinkTarget,
      V::vt_FRN};
  Ref<IHierarchicalDataOptions> options = GetHierarchicalDataOptions();
  for (int i = 0; i < ViewTypeCount; ++i) {
    auto v = static_cast<TViewType>(i);
    // The hint is the long-hint column's own text; asking for it here would ask for itself.
    if (v == V::vt_LongHintText) continue;
    std::string title;
    // The options decide what is listed: a view type without a title in their column set gets no
    // line.
    if (!options->TryGetColumnTitle(v, title)) continue;
    if (dummy && skipForDummy.Contains(v)) continue;
    // The percentage is left out for the root in addition to the fixed set.
    if (files ? skipForFiles.Contains(v) : (skipForOthers.Contains(v) || (v == V::vt_Percent && isRoot))) continue;
    std::string value = GetFormattedString(VT(v));
    // A folder's "D" tells nothing its icon does not; a folder with no other letter gets no line.
    if (v == V::vt_Attributes) value.erase(std::remove(value.begin(), value.end(), 'D'), value.end());
    if (!value.empty()) text += FormatHintLine(title, value);
  }
  // Removes the last line break; the length test covers a hint in which no line was added.
  return text.size() >= 2 ? text.substr(0, text.size() - 2) : text;
}

// ---- TContainerHierarchicalElement -----------------------------------------------------------

void TContainerHierarchicalElement::AssignFrom(const Ref<IHierarchicalBase>& pSource) {
  TBaseHierarchicalElement::AssignFrom(pSource);
  TAttributes a = pSource->GetAttributes();
  // Starts from the source's Compressed attribute alone; ChangeSizes later unites the states of
  // what is added below.
  StoreCompression(!a.IsUnset() && a.Contains(TAttributes::Compressed) ? TCompressionStates{TCompressionState::compr_yes}
                                                                       : TCompressionStates{TCompressionState::compr_no});
  StoreFiles(pSource->GetPlainValue(VT(V::vt_Files)));
  StoreFolders(pSource->GetPlainValue(VT(V::vt_Folders)));
}

std::string TContainerHierarchicalElement::GetObjectName() {
  std::string name = TBaseHierarchicalElement::GetObjectName();
  // A root may have no name of its own and then shows the display path; other elements keep their
  // empty name.
  if (name.empty() && IsRootElement())
    if (IHierarchicalRoot* root = LiveRoot()) name = root->GetFormattedString(VT(V::vt_DisplayPath));
  return name;
}

// Extends the base change by the file and folder counts, each of which can be excluded separately.
// The returned size is the base's.
int64_t TContainerHierarchicalElement::ChangeSizes(IMetaDataFormatter& pSource, const TMetaDataArray& pMetaDataToExclude,
                                                   int pSign) {
  int64_t size = TBaseHierarchicalElement::ChangeSizes(pSource, pMetaDataToExclude, pSign);
  if (!TMetaDataHelperEx::IsIn(VT(V::vt_Files), pMetaDataToExclude))
    fFiles.fetch_add(pSign * pSource.GetPlainValue(VT(V::vt_Files)), std::memory_order_relaxed);
  if (!TMetaDataHelperEx::IsIn(VT(V::vt_Folders), pMetaDataToExclude))
    fFolders.fetch_add(pSign * pSource.GetPlainValue(VT(V::vt_Folders)), std::memory_order_relaxed);
  // The states found below are only ever united; a subtraction leaves them.
  if (pSign > 0 && !TMetaDataHelperEx::IsIn(TKivColumns::CompressionState(), pMetaDataToExclude)) {
    int64_t states = pSource.GetPlainValue(TKivColumns::CompressionState());
    // The states are bits: a folder with 1 that gains an object with 2 holds 3, meaning mixed
    // content. The mask keeps other bits out, and values of zero or less add nothing.
    if (states > 0) fCompression.fetch_or(static_cast<uint8_t>(states & 3), std::memory_order_relaxed);
  }
  return size;
}

} // namespace kiv
