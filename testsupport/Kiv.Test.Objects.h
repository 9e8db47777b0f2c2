// Fixtures of the object, element, cache and comparer tests: a root that answers states,
// delimiter, observers, a dispose token and metadata; a tree element; a scanned item to copy from.
#pragma once

#include "model/Kiv.Generics.DisposeToken.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::objects_test {

inline TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

class TTestRoot : public TInterfacedObject,
                  public virtual IHierarchicalRoot,
                  public virtual IMetaDataSupplier,
                  public virtual IObservable<Ref<IHierarchicalObject>>,
                  public virtual IDisposeTokenProvider {
public:
  std::string Path = "/data";
  std::string Delimiter = "/";
  std::atomic<uint32_t> States{RootStatesToWord({TRootState::rsLive})};
  Ref<IDisposeToken> Token = TDisposeToken::Construct();
  std::map<uint32_t, int64_t> RootPlainValues;      // root columns by property id
  std::map<uint32_t, std::string> RootTexts;        // root columns by property id
  std::map<uint32_t, int64_t> VolumeValues;          // volume columns by property id
  std::atomic<int> Changed{0};
  Ref<IHierarchicalElement> RootElement;
  // Answers the supplier; the derived-values supplier when empty.
  std::function<TVariant(const Ref<IMetaDataFormatter>&, const TMetaData&, bool&)> Supply;

  void SetStates(TRootStates pStates) { States.store(RootStatesToWord(pStates)); }

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_PathDelimiter)) return Delimiter;
    if (pColumn.FormatId == TKivColumns::RootFormatId()) {
      auto it = RootTexts.find(pColumn.PropertyId);
      return it == RootTexts.end() ? std::string() : it->second;
    }
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn.FormatId == TKivColumns::RootFormatId()) {
      auto it = RootPlainValues.find(pColumn.PropertyId);
      return it == RootPlainValues.end() ? TPlainValue::None : it->second;
    }
    if (pColumn.FormatId == TShellColumns::Volume_FreeSpace().FormatId) {
      auto it = VolumeValues.find(pColumn.PropertyId);
      return it == VolumeValues.end() ? TPlainValue::None : it->second;
    }
    return TPlainValue::None;
  }
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags, const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  Ref<IHierarchicalObject> FindElementByPath(const std::string&, bool, THierarchicalObjectTypes,
                                             const Ref<IHierarchicalElement>&) override {
    return nullptr;
  }
  std::string GetPath() override { return Path; }
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return RootElement; }
  TRootStates GetState() override { return WordToRootStates(States.load()); }
  void SetState(TRootStates pStates) override { SetStates(pStates); }
  std::string GetRootClassName() override { return "TTestRoot"; }
  void Scan() override {}
  std::string ToString() override { return Path; }
  void Dispose() override {
    Token->Dispose();
    InterlockedIncludeStates(States, {TRootState::rsDisposed});
  }

  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override {
    if (Supply) return Supply(pObject, pMetaData, pCacheResult);
    return Make<TBaseMetaDataSupplier>()->GetMetaData(pObject, pMetaData, pCacheResult);
  }

  void Attach(const Ref<IObserver<Ref<IHierarchicalObject>>>&) override {}
  void Detach(const Ref<IObserver<Ref<IHierarchicalObject>>>&) override {}
  void Notify(const Ref<IHierarchicalObject>&, TElementOperation pOperation) override {
    if (pOperation == TElementOperation::tvoChanged) ++Changed;
  }

  Ref<IDisposeToken> GetDisposeToken() override { return Token; }
};

// A node: its own column switch answers the few columns the helpers read.
class TTestElement : public TContainerHierarchicalElement {
public:
  TTestElement(IHierarchicalRoot* pRoot, Ref<IHierarchicalElement> pParent, std::string pName,
               THierarchicalObjectType pType = THierarchicalObjectType::htFolder)
      : TContainerHierarchicalElement(pRoot, std::move(pParent)), fType(pType) {
    SetName(pName);
  }

  int64_t SizeChange = 0;
  int64_t FreeSpace = TPlainValue::None;
  int64_t Capacity = TPlainValue::None;
  std::map<TViewType, std::string> Texts;
  // Columns of any family, answered before the rules below.
  std::vector<std::pair<TShellColumnId, int64_t>> PlainValues;
  std::vector<std::pair<TShellColumnId, std::string>> TextValues;

  THierarchicalObjectType GetHierarchicalObjectType() override { return fType; }
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    for (const auto& [column, text] : TextValues)
      if (column == pColumn) return text;
    TViewType v;
    if (TMetaDataHelperEx::AsViewType(pColumn, v)) {
      if (auto it = Texts.find(v); it != Texts.end()) return it->second;
      switch (v) {
      case TViewType::vt_Name: return GetObjectName();
      case TViewType::vt_FullPath: return GetFullPath();
      case TViewType::vt_PathDelimiter: return "/";
      case TViewType::vt_Size: return std::to_string(GetSize());
      default: return {};
      }
    }
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    for (const auto& [column, value] : PlainValues)
      if (column == pColumn) return value;
    if (pColumn == VT(TViewType::vt_Size)) return GetSize();
    if (pColumn == VT(TViewType::vt_Allocated)) return GetAllocated();
    if (pColumn == VT(TViewType::vt_Files)) return GetFilesBelow();
    if (pColumn == VT(TViewType::vt_Folders)) return GetFoldersBelow();
    if (pColumn == VT(TViewType::vt_SizeChange)) return SizeChange;
    if (pColumn == VT(TViewType::vt_DirLevel)) return 0;
    if (pColumn == TKivColumns::CompressionState()) return static_cast<int64_t>(GetCompression().Mask());
    if (pColumn == TShellColumns::Volume_FreeSpace()) return FreeSpace;
    if (pColumn == TShellColumns::Volume_TotalSpace()) return Capacity;
    return TPlainValue::None;
  }
  Ref<IHierarchicalElement> GetSubFolder(const std::string&, bool, THierarchicalObjectType) override { return nullptr; }
  bool ChangeFolderStatesInterlocked(TFolderStates pInclude, TFolderStates pExclude) override {
    return ExchangeFolderStates(pInclude, pExclude);
  }
  Ref<IEnumerator<Ref<IHierarchicalElement>>> GetEnumerator() override {
    return Make<TEmptyEnumerator<Ref<IHierarchicalElement>>>();
  }

  void SetSizes(int64_t pSize, int64_t pAllocated) {
    StoreSize(pSize);
    StoreAllocated(pAllocated);
  }
  void SetCounts(int64_t pFiles, int64_t pFolders) {
    StoreFiles(pFiles);
    StoreFolders(pFolders);
  }
  void SetAttributesValue(uint32_t pAttributes) { StoreAttributes(TAttributes(pAttributes)); }
  void SetCompressionStates(TCompressionStates pStates) { StoreCompression(pStates); }

private:
  THierarchicalObjectType fType;
};

// A scanned item as an enumerator delivers it.
class TTestItem : public TBaseVariantMetaDataProvider, public virtual IHierarchicalBase {
public:
  std::string Name = "item";
  std::string FullPath = "/data/item";
  std::string Folder = "/data";
  TAttributes Attributes{0x20};
  TKivFileTime Access, Change, Creation;
  int64_t Size = 0, Allocated = 0, Files = 1, Folders = 0;
  std::map<TViewType, TVariant> Extra; // the supported columns beyond the built-in ones

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_PathWithoutName)) return Folder;
    if (pColumn == VT(TViewType::vt_FullPath)) return FullPath;
    if (pColumn == VT(TViewType::vt_Name)) return Name;
    if (pColumn == VT(TViewType::vt_Extension)) return TPath::ExtractFileExtension(Name);
    return TBaseVariantMetaDataProvider::GetFormattedString(pColumn);
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_CreationDate)) return static_cast<int64_t>(Creation.Date);
    if (pColumn == VT(TViewType::vt_Files)) return Files;
    if (pColumn == VT(TViewType::vt_Attributes)) return static_cast<int32_t>(Attributes.Value);
    if (pColumn == VT(TViewType::vt_Folders)) return Folders;
    if (pColumn == VT(TViewType::vt_Size)) return Size;
    if (pColumn == VT(TViewType::vt_Allocated)) return Allocated;
    return TPlainValue::None;
  }
  TVariant GetVariantMetaData(const TMetaData& pMetaData) override {
    TViewType v;
    if (TMetaDataHelperEx::AsViewType(pMetaData, v))
      if (auto it = Extra.find(v); it != Extra.end()) return it->second;
    return TBaseVariantMetaDataProvider::GetVariantMetaData(pMetaData);
  }
  std::string GetObjectName() override { return Name; }
  std::string GetFullPath() override { return FullPath; }
  TAttributes GetAttributes() override { return Attributes; }
  TKivFileTime GetLastAccessDate() override { return Access; }
  TKivFileTime GetLastChangeDate() override { return Change; }
  int64_t GetSize() override { return Size; }
  int64_t GetAllocated() override { return Allocated; }
  bool IsFolder() override { return Attributes.Contains(TAttributes::Directory); }
  TMetaDataArray GetSupportedMetaData() override {
    TMetaDataArray columns;
    for (const auto& [v, value] : Extra) columns.push_back(VT(v));
    return columns;
  }
};

// Installs options for one test and brings the defaults back afterwards.
class TScopedOptions {
public:
  TScopedOptions() : Options(Make<THierarchicalDataOptions>()) { SetHierarchicalDataOptions(Ref<IHierarchicalDataOptions>(Options)); }
  ~TScopedOptions() { SetHierarchicalDataOptions(nullptr); }
  TScopedOptions(const TScopedOptions&) = delete;
  TScopedOptions& operator=(const TScopedOptions&) = delete;
  THierarchicalDataOptions* operator->() { return Options.Get(); }

  Ref<THierarchicalDataOptions> Options;
};

} // namespace kiv::objects_test

namespace kiv::objects_test {

// The program registers the intermediate-value supplier once at start-up; the tests do the same.
inline void EnsureIntermediateValueSupplier() {
  static const bool registered = [] {
    RegisterIntermediateValueSupplier();
    return true;
  }();
  (void)registered;
}

// Waits (without a deadline that matters to the result) until the condition holds.
template <class F>
bool WaitUntil(F pCondition) {
  for (int i = 0; i < 2000; ++i) {
    if (pCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pCondition();
}

} // namespace kiv::objects_test
