// The vocabulary every scan source shares: the read side of a scanned item, the pull iterator over
// one folder of a target, the options handed to every enumerator, size accumulators, metadata
// caches and suppliers, remote-storage services, the product's own column ids, the file-attribute
// set with its letters, pattern targets, and the size format with its parser and column texts.
//
// Value conventions: a plain 64-bit value of TPlainValue::None means "no value"; growth from
// nothing is TPlainValue::Infinite; fractions (percent of parent, growth, compression rate) are
// integers in millionths (1,000,000 = 100 %); the unset date is the file time 0.
//
// An enumerator holds no locks: one caller drives it at a time. ISingleThreaded and IHighLatency
// (Kiv.Interfaces) tell the scan engine when the enumerators of one scan must share a thread;
// ask for them with QueryThroughDecorators so that decorated enumerators still answer.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Sets.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/core/Kiv.Variant.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TPlainValue {
  static constexpr int64_t None = std::numeric_limits<int64_t>::min();
  static constexpr int64_t Infinite = std::numeric_limits<int64_t>::max();
  static constexpr int64_t Million = 1000000;
};

// A value outside the range of an enumeration.
class EInvalidEnumArgumentException : public EArgumentOutOfRangeException {
public:
  using EArgumentOutOfRangeException::EArgumentOutOfRangeException;
  static EInvalidEnumArgumentException Create(std::string_view pTypeName, long long pOrdinal);
};

// ---- Column ids ------------------------------------------------------------------------------

// The product's own column ids beside the view types.
class TKivColumns {
public:
  TKivColumns() = delete;
  // Pattern targets that have no view type (54 to 61).
  static constexpr TGUID cPatternTargetFormatId{0xB0461F53u, 0xEAF6, 0x4DA1, {0xB8, 0x79, 0xBE, 0xA6, 0x41, 0xBF, 0x67, 0x0E}};
  // Further product columns.
  static constexpr TGUID cProductFormatId{0xF074E564u, 0x364D, 0x42FA, {0xB8, 0x48, 0x3B, 0xA8, 0xDC, 0xB3, 0x1D, 0x0E}};
  // Root-level and drive columns.
  static constexpr TGUID cRootFormatId{0xEE078ABBu, 0xE874, 0x41A0, {0x8C, 0x36, 0x0A, 0x0B, 0x1F, 0x75, 0x61, 0x84}};
  static const TGUID& PatternTargetFormatId() { return cPatternTargetFormatId; }
  static const TGUID& ProductFormatId() { return cProductFormatId; }
  static const TGUID& RootFormatId() { return cRootFormatId; }

  static TMetaData ChildCount() { return {cProductFormatId, 200}; }
  // A TCompressionStates mask.
  static TMetaData CompressionState() { return {cProductFormatId, 203}; }
  // The source's capability bits.
  static TMetaData Capabilities() { return {cProductFormatId, 204}; }
  // Left empty by every enumerator.
  static TMetaData EmptyColumn() { return {cProductFormatId, 205}; }
  static TMetaData ItemCount() { return {cProductFormatId, 206}; }
  static TMetaData PermissionAdded() { return {cProductFormatId, 208}; }
  static TMetaData PermissionRemoved() { return {cProductFormatId, 209}; }
  static TMetaData Inheritance() { return {cProductFormatId, 210}; }
  static TMetaData UserGroup() { return {cProductFormatId, 211}; }
  static TMetaData ReparsePointTag() { return {cProductFormatId, 212}; }
  static TMetaData CurrentTime() { return {cRootFormatId, 5}; }
  static TMetaData VolumeName() { return {cRootFormatId, 53}; }
  static TMetaData PatternTarget(uint32_t pPid) { return {cPatternTargetFormatId, pPid}; }
};

// ---- Small enumerations ----------------------------------------------------------------------

enum class TCompressionState : uint8_t { compr_no, compr_yes };
// As a mask: 1 not compressed, 2 compressed, 3 both (a folder holding both kinds).
using TCompressionStates = TSet<TCompressionState>;

enum class TAuthType : uint8_t { atSTSWithoutAssertion, atHTTP, atSTSWithAssertion, atADAL };
using TAuthTypes = TSet<TAuthType>;

enum class TAuthenticationState : uint8_t { None, Issued, Authenticated, Failed, Cancelled };

// ---- Enumerator options ----------------------------------------------------------------------

enum class THierarchicalEnumeratorFlag : uint8_t {
  heoFollowLinks = 0,
  heoTrackHardLinksAndADS = 1,
  heoNoCaching = 2,
  heoIgnoreItemAttributes = 3,
  heoUseBackupPrivilege = 4,
  heoLegacy = 5,
  heoNoRecursive = 6,
  heoIncludeADStructure = 7,
  heoForceUserImpersonation = 8,
  heoDebugLogging = 9,
  heoDefault = 10,
  heoTrackSharepointFileVersions = 11,
  heoDontFollowLinksIfParentIsLink = 12,
  heoDontFollowLinksIfAllSiblingsAreLinks = 13,
  heoKeepLastAccessDate = 14
};
using THierarchicalEnumeratorFlags = TSet<THierarchicalEnumeratorFlag>;

// Passed to Reset, keeps the enumerator's current flags.
inline constexpr THierarchicalEnumeratorFlags KeepCurrentFlags{THierarchicalEnumeratorFlag::heoDefault};

class THierarchicalEnumeratorFlagsHelper {
public:
  THierarchicalEnumeratorFlagsHelper() = delete;
  // For logs: the names of the set flags among bits 0 to 6 and 8, each followed by ";".
  static std::string ToString(THierarchicalEnumeratorFlags pFlags);
};

class IHierarchicalEnumerator;
class THardLinkCounts;

struct THierarchicalEnumeratorOptions {
  THierarchicalEnumeratorFlags Flags;
  // The enumerator of the scan root; none means that the enumerator made with these options is
  // the root itself.
  Ref<IHierarchicalEnumerator> RootEnumerator;
  // Set when the scan root counts a file with several hard links once; shared by every
  // enumerator of the root.
  std::shared_ptr<THardLinkCounts> HardLinks;

  static THierarchicalEnumeratorOptions Create(THierarchicalEnumeratorFlags pFlags,
                                               Ref<IHierarchicalEnumerator> pRootEnumerator);
  static THierarchicalEnumeratorOptions Empty();
};

// ---- File attributes -------------------------------------------------------------------------

// A set of attribute bit numbers following the file-attribute bits; bit 15 marks an item with
// alternate data streams or several hard links; bit 31 alone means "unknown".
struct TAttributes {
  uint32_t Value = 0;

  constexpr TAttributes() noexcept = default;
  constexpr explicit TAttributes(uint32_t pValue) noexcept : Value(pValue) {}
  static constexpr TAttributes Unset() noexcept { return TAttributes(0x80000000u); }
  // -1 is the unset value.
  static constexpr TAttributes FromInteger(int64_t pValue) noexcept {
    return pValue == -1 ? Unset() : TAttributes(static_cast<uint32_t>(pValue));
  }

  constexpr bool IsUnset() const noexcept { return Value == 0x80000000u; }
  constexpr bool Contains(int pBit) const noexcept { return pBit >= 0 && pBit < 32 && ((Value >> pBit) & 1u) != 0; }
  constexpr void Include(int pBit) noexcept {
    if (pBit >= 0 && pBit < 32) Value |= 1u << pBit;
  }
  constexpr void Exclude(int pBit) noexcept {
    if (pBit >= 0 && pBit < 32) Value &= ~(1u << pBit);
  }
  constexpr bool operator==(const TAttributes&) const noexcept = default;

  static constexpr int ReadOnly = 0, Hidden = 1, System = 2, Directory = 4, Archive = 5, Temporary = 8,
                       Sparse = 9, ReparsePoint = 10, Compressed = 11, Offline = 12, NotContentIndexed = 13,
                       Encrypted = 14, StreamsOrHardlinks = 15, Virtual = 16, RecallOnOpen = 18, Pinned = 19,
                       Unpinned = 20, RecallOnDataAccess = 22;
};

class TAttributesHelper {
public:
  TAttributesHelper() = delete;
  // The letters in the order R H S D A C Q T O U P L E Z I M.
  static std::string ToString(TAttributes pAttributes);
  // "*" is every common bit; raises EConvertError for an unknown or repeated letter.
  static TAttributes FromString(std::string_view pLetters);
  // Comma-separated long names, each trimmed; unknown names are skipped.
  static TAttributes FromNames(std::string_view pNames);
  // The long names in bit order.
  static std::vector<std::string> GetAllNames();
  // A text is read as letters, a number as the attribute word (-1 unset); anything else is unset.
  static TAttributes FromVariant(const TVariant& pValue);
  static int32_t ToInteger(TAttributes pAttributes) noexcept { return static_cast<int32_t>(pAttributes.Value); }
  // The set the text "*" stands for.
  static TAttributes AllCommon() noexcept;
};

// ---- Pattern targets -------------------------------------------------------------------------

enum class TPatternTarget : uint8_t {
  ptaFileName = 0,
  ptaFullPath = 1,
  ptaOwner = 2,
  ptaParentFolderName = 3,
  ptaAnyParentFolderName = 4,
  ptaFolderName = 5,
  ptaObjectName = 6,
  ptaFileContent = 7,
  ptaFileContentCaseInsensitive = 8,
  ptaFileType = 9
};

class TPatternTargetHelper {
public:
  TPatternTargetHelper() = delete;
  // Raises EUnknownEnumException for a value out of range.
  static TMetaData ToMetaData(TPatternTarget pTarget);
  static std::string GetTitle(TPatternTarget pTarget);
  // Exact comparison with the titles; false when none matches.
  static bool TryParseTitle(std::string_view pTitle, TPatternTarget& pTarget);
  // The declared name; EInvalidEnumArgumentException out of range.
  static std::string GetName(TPatternTarget pTarget);
};

// ---- View types and column ids ---------------------------------------------------------------

class TViewTypeHelper {
public:
  TViewTypeHelper() = delete;
  static TMetaData ToMetaData(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
  // The short or the long title; EUnknownEnumException for a value outside 0..65.
  static std::string GetDisplayName(TViewType pViewType, bool pLongName = false);
  // The matching shell property, or the invalid id.
  static TMetaData ToShellColumn(TViewType pViewType);
  // By name ("Size", "vt_Size", "System.FileCount", "Fullpath") or by title, ignoring case.
  static bool TryParse(std::string_view pText, TViewType& pViewType);
  // The declared name; EInvalidEnumArgumentException out of range.
  static std::string GetName(TViewType pViewType);
};

enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// How a column is shown: title, width in pixels at 96 dpi, alignment.
struct TColumnInfo {
  int32_t fShellIndex = -1;
  TShellColumnId fShellColumn;
  uint32_t fWidth = 0;
  TAlignment fAlignment = TAlignment::taLeftJustify;
  bool fVisibleByDefault = false;
  std::string fTitle;
  uint32_t fFlags = 0;
  uint8_t fDisplayType = 0;

  static TColumnInfo Default() { return {}; }
};

struct TSizeFormat;

// The conversions of column ids that need more than the core knows (texts, titles, shell
// properties, pattern targets, value texts); the view-type basics come from TMetaDataHelper.
class TMetaDataHelperEx : public TMetaDataHelper {
public:
  // True for an id of the view-type set whose property id names a view type.
  static bool AsViewType(const TMetaData& pMetaData, TViewType& pViewType) noexcept {
    if (!IsViewType(pMetaData) || pMetaData.PropertyId >= static_cast<uint32_t>(ViewTypeCount)) return false;
    pViewType = static_cast<TViewType>(pMetaData.PropertyId);
    return true;
  }
  // The text key: the view-type or pattern-target name without its prefix, "Kiv.ChildCount",
  // "Kiv.ItemCount", or the canonical shell property name.
  static std::string ToString(const TMetaData& pMetaData);
  // The reverse, also accepting titles and shell names without their "System." prefix; false
  // when nothing matches.
  static bool TryParse(std::string_view pText, TMetaData& pMetaData);
  static std::string GetDisplayName(const TMetaData& pMetaData);
  static TMetaData ToShellColumn(const TMetaData& pMetaData);
  // The first view type, in ordinal order, whose shell property is the id.
  static bool TryGetViewType(const TMetaData& pMetaData, TViewType& pViewType);
  static bool IsViewTypeIn(const TMetaData& pMetaData, const TViewTypes& pViewTypes);
  static bool IsIn(const TMetaData& pMetaData, const TMetaDataArray& pArray);
  // Raises EUnknownValueException for an id that is no pattern target.
  static TPatternTarget ToPatternTarget(const TMetaData& pMetaData);
  static std::string ToSharePointSearchProperty(const TMetaData& pMetaData);
  // "Common", "Date and Time", "Checksum", "Permissions" or "Others".
  static std::string GetGroupName(const TMetaData& pMetaData);
  // The display text of a column keyed on the view type.
  static std::string FormatValue(const TMetaData& pMetaData, IMetaDataFormatter& pItem, const TSizeFormat& pFormat);
  // Over the bytes of the GUID and the property id.
  static size_t Hash(const TMetaData& pMetaData) noexcept;
};

struct TMetaDataHash {
  size_t operator()(const TMetaData& pMetaData) const noexcept { return TMetaDataHelperEx::Hash(pMetaData); }
};

class TMetaDataEqualityComparer : public TInterfacedObject, public virtual IEqualityComparer<TMetaData> {
public:
  bool Equals(const TMetaData& pLeft, const TMetaData& pRight) override { return pLeft == pRight; }
  size_t GetHashCode(const TMetaData& pValue) override { return TMetaDataHelperEx::Hash(pValue); }
};

class TMetaDataArrayHelper {
public:
  TMetaDataArrayHelper() = delete;
  static bool Equals(const TMetaDataArray& pLeft, const TMetaDataArray& pRight, bool pIgnoreOrder);
  static bool ContainsAny(const TMetaDataArray& pArray, const TMetaDataArray& pAny);
  static bool IsEmpty(const TMetaDataArray& pArray) noexcept { return pArray.empty(); }
  // The elements of pArray not in pOther, in order.
  static TMetaDataArray Subtract(const TMetaDataArray& pArray, const TMetaDataArray& pOther);
  // Without repeated and invalid ids, in order.
  static TMetaDataArray Distinct(const TMetaDataArray& pArray);
};

// ---- Scanned items and enumerators -----------------------------------------------------------

// The read side of one item: an enumerator's current entry, or a node of the tree. The creation
// date and every other value are read through GetPlainValue/GetFormattedString.
class IScannedItem : public virtual IMetaDataFormatter {
public:
  virtual std::string GetObjectName() = 0;
  // Folders end with the path delimiter.
  virtual std::string GetFullPath() = 0;
  virtual TAttributes GetAttributes() = 0;
  virtual TKivFileTime GetLastAccessDate() = 0;
  virtual TKivFileTime GetLastChangeDate() = 0;
  virtual int64_t GetSize() = 0;
  // The bytes used on the storage.
  virtual int64_t GetAllocated() = 0;
  virtual bool IsFolder() = 0;
  // The columns the item supplies beyond the built-in ones.
  virtual TMetaDataArray GetSupportedMetaData() = 0;
  // Whether the data is stored compressed; sources whose full attributes need a lookup of their
  // own (named streams) answer this without it.
  virtual bool IsCompressed() { return GetAttributes().Contains(TAttributes::Compressed); }
};
using IHierarchicalBase = IScannedItem;

// A forward-only cursor over the entries of one folder; the item operations answer for the
// current entry. There is no current entry before the first Next; "." and ".." never appear.
class IHierarchicalEnumerator : public virtual IHierarchicalBase {
public:
  virtual bool Next() = 0;
  // Starts over; unless pFlags is KeepCurrentFlags, they become the enumerator's flags.
  virtual void Reset(THierarchicalEnumeratorFlags pFlags) = 0;
  // An enumerator over the current entry with the same options, or none when it is no folder or
  // must not be descended into.
  virtual Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() = 0;
};

// A decorator: capability queries it cannot answer go to the enumerator it wraps.
class IHierarchicalEnumeratorDecorator : public virtual IInterface {
public:
  virtual Ref<IHierarchicalEnumerator> GetNestedEnumerator() = 0;
};

// The capability query of enumerators: the object itself, then the enumerators it decorates.
template <class I, class T>
Ref<I> QueryThroughDecorators(const Ref<T>& pEnumerator) {
  Ref<IInterface> current(static_cast<IInterface*>(pEnumerator.Get()));
  while (current) {
    if (auto* found = dynamic_cast<I*>(current.Get())) return Ref<I>(found);
    auto* decorator = dynamic_cast<IHierarchicalEnumeratorDecorator*>(current.Get());
    if (!decorator) break;
    Ref<IHierarchicalEnumerator> nested = decorator->GetNestedEnumerator();
    current = Ref<IInterface>(static_cast<IInterface*>(nested.Get()));
  }
  return nullptr;
}
template <class I, class T>
bool SupportsThroughDecorators(const Ref<T>& pEnumerator) {
  return static_cast<bool>(QueryThroughDecorators<I>(pEnumerator));
}

// ---- Sizes -----------------------------------------------------------------------------------

class IBasicSizeData : public virtual IMetaDataFormatter {
public:
  virtual void SetSize(int64_t pValue) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetAllocated(int64_t pValue) = 0;
  virtual int64_t GetAllocated() = 0;
  virtual void SetFiles(int64_t pValue) = 0;
  virtual int64_t GetFiles() = 0;
  virtual void AddSizes(const Ref<IBasicSizeData>& pSizes) = 0;
  virtual void SubSizes(const Ref<IBasicSizeData>& pSizes) = 0;
  // Sets size, allocated and files to the value.
  virtual void Clear(int64_t pValue) = 0;
};

class ISizeData : public virtual IBasicSizeData {
public:
  virtual void SetFolders(int64_t pValue) = 0;
  virtual int64_t GetFolders() = 0;
  virtual void SetCompressionStates(TCompressionStates pStates) = 0;
  virtual TCompressionStates GetCompressionStates() = 0;
  // Adds the counters and folders; the compression states are united.
  virtual void AddSizeData(const Ref<ISizeData>& pSizes) = 0;
  // Subtracts the counters and folders; the compression states are still united.
  virtual void SubSizeData(const Ref<ISizeData>& pSizes) = 0;
};

// ---- Metadata suppliers and caches -----------------------------------------------------------

class IMetaDataSupplier : public virtual IInterface {
public:
  // The value of a costly column (Null when there is none). pCacheResult says on entry whether
  // the caller would cache the value; the supplier may clear it to forbid that.
  virtual TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                               bool& pCacheResult) = 0;
};

using TMetaDataUpdated = std::function<void(const TMetaData& pMetaData, const TVariant& pValue)>;

class IMetaDataCache : public virtual IDisposable {
public:
  virtual void SetValue(const TMetaData& pMetaData, const TVariant& pValue) = 0;
  virtual void Clear() = 0;
  virtual void ClearValue(int64_t pValue) = 0;
  // From the cache, or from the supplier when pQuery allows it.
  virtual TVariant GetValue(const TMetaData& pMetaData, const Ref<IMetaDataFormatter>& pObject, bool pQuery) = 0;
  virtual void SetOnMetaDataUpdated(TMetaDataUpdated pHandler) = 0;
};

class IViewTypeSetter : public virtual IInterface {
public:
  virtual void SetValue(const TMetaData& pMetaData, const TVariant& pValue) = 0;
};

class IColumnInfoProvider : public virtual IInterface {
public:
  virtual void GetColumnInfo(const TMetaData& pMetaData, TColumnInfo& pColumnInfo) = 0;
};

// ---- Remote storage --------------------------------------------------------------------------

class IHierarchicalObject;

// Options of IRemoteStorageService::Upload: the local file's dates go along; a file of the same
// name at the target is replaced (the caller decided so), else the upload fails.
constexpr uint32_t cUploadKeepDates = 1;
constexpr uint32_t cUploadReplaceExisting = 2;

class IRemoteStorageService : public virtual IInterface {
public:
  virtual void Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) = 0;
  virtual void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                      uint32_t pOptions) = 0;
  virtual void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) = 0;
  virtual void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) = 0;
  virtual void CreateFolder(const std::string& pParentPath, const std::string& pName,
                            const std::string& pTemplatePath) = 0;
  // Raises EOSError when signing in fails.
  virtual void Authenticate(bool pInteractive) = 0;
  virtual TAuthenticationState GetAuthenticationState() = 0;
  virtual void ResetAuthentication() = 0;
};

class IRemoteStorageServiceProvider : public virtual IInterface {
public:
  // None when the source has no service.
  virtual Ref<IRemoteStorageService> GetRemoteStorageService() = 0;
};

// Sign-in kinds of the SharePoint sources; the HTTP-client factory joins them with the HTTP layer.
class IAuthenticationType : public virtual IInterface {
public:
  virtual bool TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) = 0;
  virtual std::string GetBaseURL() = 0;
};

class IRemoteStorageAuthenticator : public virtual IInterface {
public:
  virtual bool TryAuthType(TAuthType pAuthType) = 0;
  virtual void Authenticate() = 0;
  virtual Ref<IAuthenticationType> GetAuthenticator() = 0;
};

// ---- Size units and value texts --------------------------------------------------------------

enum class TSizeUnit : uint8_t { suByte, suKilo, suMega, suGiga, suTera, suAuto, suDefault };
enum class TIncludeUnit : uint8_t { iuNoUnit, iuSizeValues, iuAlways };

// How a byte count is shown; units are binary (1 KB = 1024 bytes).
struct TSizeFormat {
  TSizeUnit SizeUnit = TSizeUnit::suAuto;
  int32_t Decimals = 0;
  TIncludeUnit IncludeUnit = TIncludeUnit::iuSizeValues;

  constexpr TSizeFormat() noexcept = default;
  // That unit, 0 decimals, unit text on sizes.
  constexpr TSizeFormat(TSizeUnit pSizeUnit) noexcept : SizeUnit(pSizeUnit) {}
  // Bytes never get decimals.
  static TSizeFormat Create(TSizeUnit pSizeUnit, int32_t pDecimals, TIncludeUnit pIncludeUnit) noexcept;
  static constexpr TSizeFormat Default() noexcept { return TSizeFormat(); }
  static TSizeFormat Plain() noexcept { return Create(TSizeUnit::suByte, 0, TIncludeUnit::iuNoUnit); }
  bool operator==(const TSizeFormat&) const = default;

  // The size in the format's unit; suAuto steps up while the value is 1000 or more (up to TB).
  double FormatValue(int64_t pSize) const;
  double FormatValue(int64_t pSize, TSizeUnit& pUsedUnit) const;
  // Empty for no value.
  std::string Format(int64_t pSize) const;

  // Thousands separators, no decimals, then a blank and the unit text when there is one.
  static std::string FormatNumber(double pNumber, std::string_view pUnitString);
  static std::string FormatPercent(double pPercentValue, int32_t pDecimals, TIncludeUnit pIncludeUnit);
  // A value in millionths; "+∞" for the infinite value.
  static std::string FormatPercent(int64_t pValueInPpm, int32_t pDecimals);
  static std::string FormatCost(double pCostValue, int32_t pDecimals, TIncludeUnit pIncludeUnit,
                                std::string_view pCostUnit);
  static int64_t GetPercentOfParentInPPM(int64_t pValue, int64_t pParentValue);
  // pComparedSize is the change (current minus earlier size); millionths, infinite from nothing.
  static int64_t GetPlainSizeChangePercentValue(int64_t pCurrentSize, int64_t pComparedSize);
  static std::string GetFormattedSizeGrowthPercentString(int64_t pCurrentSize, int64_t pComparedSize,
                                                         int32_t pDecimals);
};

class TSizeUnitHelper {
public:
  TSizeUnitHelper() = delete;
  // " Bytes", " KB", ...; EInvalidOperation for suAuto and suDefault.
  static std::string GetUnitText(TSizeUnit pSizeUnit);
  // A unit word ("MB", "MiB", "megabyte", or a unit text) and its factor.
  static bool TryParse(std::string_view pText, int64_t& pFactor);
  static std::string GetValidUnitsText();
};

// "10 GB", "1.024 KB" (thousands mark), "12" (megabytes unless a unit is required). Raises
// EConvertError with the reason for anything else, decimal fractions included.
int64_t StrToSizeWithUnit(std::string_view pText, bool pUnitRequired);

class TInt64Helper {
public:
  TInt64Helper() = delete;
  // Unchanged for 0 or an exact multiple.
  static int64_t RoundUpToMultiple(int64_t pValue, int64_t pMultiple) noexcept;
};

// The display text of a column of an item in the size format.
std::string FormatSizeColumnValue(const TMetaData& pMetaData, IMetaDataFormatter& pItem, const TSizeFormat& pFormat);

// Title, width and alignment of a column.
TColumnInfo GetColumnInfo(const TMetaData& pMetaData);

} // namespace kiv
