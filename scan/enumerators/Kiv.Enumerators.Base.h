// The bases of every scan source. They carry the enumerator options, answer the columns that can
// be derived from the few values a source really delivers (name, attributes, sizes, dates), build
// paths and look up the remote-storage service of a source. A source overrides what it can answer
// better and leaves the rest to these defaults.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// Answers column values as variants from the formatted and plain values of an object.
class TBaseVariantMetaDataProvider : public TInterfacedObjectWithConstructorFlag,
                                     public virtual IMetaDataFormatter,
                                     public virtual IVariantMetaDataProvider {
public:
  // Property id of the column through which an object is asked for the interface whose GUID is
  // the column's property-set id.
  static constexpr uint32_t InterfaceQueryPid = 0x7FFFFFF3;

  // The variant value of a column; the provider rules applied to this object by default.
  virtual TVariant GetVariantMetaData(const TMetaData& pMetaData);
  TVariant GetVariantValue(const TShellColumnId& pColumn) final { return GetVariantMetaData(pColumn); }
  // Byte sizes in the shell's style, counts as decimal numbers, dates as date texts, attributes as
  // letters; empty for everything else.
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override = 0;

  // The variant value of a column of pData: numbers for the numeric view types (Null for no
  // value), local date-times for the dates, the text (Null when empty) for other view types, the
  // interface for an interface query, Null for anything else.
  static TVariant GetMetaData(IMetaDataFormatter& pData, const TMetaData& pMetaData);

  // Makes an interface reachable through an interface-query column; the enumerator interfaces of
  // this unit are known without registration.
  using TInterfaceQuery = std::function<Ref<IInterface>(IInterface* pObject)>;
  static void RegisterInterfaceQuery(const TGUID& pInterfaceId, TInterfaceQuery pQuery);
  template <class I>
  static void RegisterInterface(const TGUID& pInterfaceId) {
    RegisterInterfaceQuery(pInterfaceId, [](IInterface* p) { return Ref<IInterface>(dynamic_cast<I*>(p)); });
  }
  static TMetaData InterfaceQueryColumn(const TGUID& pInterfaceId) { return {pInterfaceId, InterfaceQueryPid}; }

protected:
  // The date text of a column; empty for the unset date.
  static std::string DateText(TKivFileTime pDate);
};

class TBaseHierarchicalEnumerator : public TBaseVariantMetaDataProvider,
                                    public virtual IHierarchicalEnumerator,
                                    public virtual IEnumerable<std::string>,
                                    public virtual IRemoteStorageServiceProvider {
public:
  // Without a root enumerator in the options the enumerator is its own root.
  explicit TBaseHierarchicalEnumerator(const THierarchicalEnumeratorOptions& pOptions = {});
  ~TBaseHierarchicalEnumerator() override;

  // The delimiter of the enumerated path's own form: "\" for the Windows forms, "/" otherwise.
  virtual std::string GetPathDelimiter();
  virtual std::string GetEnumeratedPath() = 0;
  // Bit set describing the source (4 WebDAV, 8 "/" paths; sources define further bits).
  virtual int32_t GetCapabilities();
  bool Next() override = 0;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override = 0;
  std::string GetObjectName() override = 0;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override = 0;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  virtual TKivFileTime GetCreationDate();
  virtual std::string GetOwner();
  // An enumerator whose only entry is the enumerated folder itself; none by default.
  virtual Ref<IHierarchicalEnumerator> CreateFolderEnumerator();
  TMetaDataArray GetSupportedMetaData() override;
  virtual std::string IncludeTrailingPathDelimiter(std::string_view pPath);
  // The instance side of ProtocolPrefix; every registered source overrides it.
  virtual std::string GetProtocolPrefix();

  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;

  // The full paths of the entries.
  Ref<IEnumerator<std::string>> GetEnumerator() override;
  // The IRemoteStorageService registered under the protocol prefix, made for the enumerated path;
  // none when there is no registration.
  Ref<IRemoteStorageService> GetRemoteStorageService() override;

  // Class-level hooks of the factory; a source hides them with its own.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix();
  static ENotImplemented CreateForPathNotImplemented(std::string_view pClassName);
  static ENotImplemented ProtocolPrefixNotImplemented(std::string_view pClassName);

  // Fill a size accumulator from one file entry.
  static void CalculateFileSize(IHierarchicalBase& pEnumerator, ISizeData& pFileSize);
  static void CalculateFileSize(IHierarchicalBase& pEnumerator, IViewTypeSetter& pAssignTo);
  static void CalculateFileSize(IMetaDataSupplier& pMetaDataSupplier, const Ref<IMetaDataFormatter>& pObject,
                                ISizeData& pFileSize, bool pIncludeHardlinksAndADS);

  // The options as they were given (the root enumerator is this object when it is its own root).
  THierarchicalEnumeratorOptions GetOptions();
  THierarchicalEnumeratorFlags GetFlags() const noexcept { return fOptions.Flags; }
  IHierarchicalEnumerator* GetRootEnumerator() const noexcept { return fRootEnumerator; }
  bool IsRootEnumerator() const noexcept;
  // The root's count of hard links when it counts a file with several links once, else none.
  THardLinkCounts* HardLinks() const noexcept;

protected:
  static TCompressionStates CompressionStatesOf(TAttributes pAttributes);
  static TCompressionStates CompressionStatesOf(bool pCompressed);
  // The type text of a file with this extension.
  static std::string GetFileTypeName(std::string_view pExtension);

  // Flags, and the root enumerator when it is another object (counted); a root that is this
  // object is held only through fRootEnumerator, so the last outside reference frees it.
  THierarchicalEnumeratorOptions fOptions;
  std::optional<uint64_t> fParentPathDepth;

private:
  IHierarchicalEnumerator* fRootEnumerator = nullptr;
};

// A source that shows icons.
class TBaseVisualHierarchicalEnumerator : public TBaseHierarchicalEnumerator, public virtual IImageProvider {
public:
  using TBaseHierarchicalEnumerator::TBaseHierarchicalEnumerator;
  // -1 until the shell's icon list is there.
  virtual int GetImageIndex();
  // The image index for the normal and selected kinds, -1 for the others.
  int GetImage(TImageKind pKind) override;
};

// For sources whose paths use "/" (SSH, object stores, cloud drives).
class TBaseHierarchicalEnumeratorUnix : public TBaseHierarchicalEnumerator {
public:
  using TBaseHierarchicalEnumerator::TBaseHierarchicalEnumerator;
  std::string GetPathDelimiter() override;
  int32_t GetCapabilities() override;
  std::string IncludeTrailingPathDelimiter(std::string_view pPath) override;
  // The display path is the full path with its percent escapes resolved.
  std::string GetFormattedString(const TMetaData& pViewType) override;
};

// Stands for a path that a source recognised but could not open: Next raises the stored error.
class TPathNotFoundEnumerator : public TBaseHierarchicalEnumerator {
public:
  TPathNotFoundEnumerator(std::string pPath, uint32_t pErrorCode);

  std::string GetEnumeratedPath() override;
  std::string GetObjectName() override;
  TAttributes GetAttributes() override;
  bool Next() override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetProtocolPrefix() override;
  static std::string ProtocolPrefix();

protected:
  std::string fEnumeratedPath;
  uint32_t fErrorCode;
};

// Iterates an enumerator's entries as their full paths.
class TStringsHierarchicalObjectEnumerator : public TInterfacedObject, public virtual IEnumerator<std::string> {
public:
  explicit TStringsHierarchicalObjectEnumerator(Ref<IHierarchicalEnumerator> pHierarchicalEnumerator);
  std::string GetCurrent() override;
  bool MoveNext() override;
  Ref<IEnumerator<std::string>> GetEnumerator() override;
  void Reset(THierarchicalEnumeratorFlags pFlags);

private:
  Ref<IHierarchicalEnumerator> fHierarchicalEnumerator;
};

// Percent escapes resolved; invalid escapes stay as written.
std::string PercentDecode(std::string_view pText);

} // namespace kiv
