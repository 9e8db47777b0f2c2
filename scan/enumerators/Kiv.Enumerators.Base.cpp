/*
 * Supplies the shared base of the enumerators that walk files and folders, and answers questions
 * about the current item in three forms: a plain integer, a formatted text or a variant. A derived
 * class delivers raw facts such as name, attributes and sizes. GetPlainValue and
 * GetFormattedString turn these into column values, and GetMetaData picks one of the two by view
 * type and wraps the result as a variant. The same call also hands out interfaces of an object,
 * looked up by id in one process-wide table that a lock guards. Enumerators below a root share its
 * options and hard link counts, and measure their level against it.
 */
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "scan/enumerators/Kiv.Enumerators.HardLinks.h"

#include "shell/namespace/Corvanel.h"
#include "shell/namespace/KivShellBrowser.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace kiv {

namespace {

using V = TViewType;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Zero is printed as "0"; only the marker for no value gives an empty text.
std::string DecimalOrEmpty(int64_t pValue) { return pValue == TPlainValue::None ? std::string() : std::to_string(pValue); }

// A plain date value as a file time; no value and negative values are the unset date.
TKivFileTime FileTimeOf(int64_t pPlainValue) {
  return pPlainValue <= 0 ? TKivFileTime() : TKivFileTime(static_cast<uint64_t>(pPlainValue));
}

// Orders ids field by field, as std::map needs a strict order; two ids are the same key only if
// all four fields match.
struct TGuidLess {
  bool operator()(const TGUID& a, const TGUID& b) const {
    if (a.D1 != b.D1) return a.D1 < b.D1;
    if (a.D2 != b.D2) return a.D2 < b.D2;
    if (a.D3 != b.D3) return a.D3 < b.D3;
    return a.D4 < b.D4;
  }
};

// Table from interface id to the function that looks for that interface on an object. Lookups take
// Lock shared, registrations take it exclusively.
struct TInterfaceQueries {
  std::shared_mutex Lock;
  std::map<TGUID, TBaseVariantMetaDataProvider::TInterfaceQuery, TGuidLess> Queries;
};

template <class I>
void AddQuery(TInterfaceQueries& pQueries, std::string_view pGuid) {
  TGUID g;
  TGUID::TryParse(pGuid, g);
  pQueries.Queries[g] = [](IInterface* p) { return Ref<IInterface>(dynamic_cast<I*>(p)); };
}

// The table is built inside the initializer of a function static, which C++ runs once even when
// threads race, so these entries need no lock. It is never deleted and therefore stays usable
// while other static objects are destroyed at exit.
TInterfaceQueries& InterfaceQueries() {
  static TInterfaceQueries* queries = [] {
    auto* q = new TInterfaceQueries;
    AddQuery<IHierarchicalBase>(*q, "{AFE4EB94-3895-45B0-A70F-D36162B0B925}");
    AddQuery<IHierarchicalEnumerator>(*q, "{FA77A698-4E30-4BDC-A394-ED3B8A7BD56F}");
    AddQuery<IBasicSizeData>(*q, "{C3A92F15-667C-4368-9404-5AA361FC8AD9}");
    AddQuery<ISizeData>(*q, "{1259DD05-49EA-42FF-AF80-8866D856A830}");
    AddQuery<IMetaDataFormatter>(*q, "{28A34D5C-C06F-4545-AEF8-4645BE570B9A}");
    AddQuery<IVariantMetaDataProvider>(*q, "{B50A43C2-F0C0-437D-9B37-ADCD7EFCB7FB}");
    AddQuery<IMetaDataSupplier>(*q, "{F56098DB-C17C-4BD2-80D3-AE8BB608093D}");
    AddQuery<IMetaDataCache>(*q, "{1CAB114A-8571-4085-8703-96E42A3001A5}");
    AddQuery<IRemoteStorageService>(*q, "{A4FBE996-FA46-49F8-A739-3F98E8F07CE2}");
    AddQuery<IRemoteStorageServiceProvider>(*q, "{5E573439-E0DD-43D6-9FE9-E4BC3CCAD90C}");
    AddQuery<IColumnInfoProvider>(*q, "{06AEA1BD-3B98-4161-A7A0-5A3D94EFCFF3}");
    AddQuery<IViewTypeSetter>(*q, "{1EF9DA42-1D47-4786-A8EC-11F1E4F2C532}");
    AddQuery<IImageProvider>(*q, "{8B2187BF-10E8-4AEF-83BE-5C3C82AFC95E}");
    AddQuery<ISingleThreaded>(*q, "{15AB6DFE-4CF2-4FBC-B872-576C21856B0B}");
    AddQuery<IHighLatency>(*q, "{E42E05C0-85D9-4049-832C-AFB31E3E1077}");
    return q;
  }();
  return *queries;
}

// Null and empty both count as "no answer"; a zero is a value.
bool HasValue(const TVariant& pValue) { return !pValue.IsNull() && !pValue.IsEmpty(); }

} // namespace

// ---- TBaseVariantMetaDataProvider ------------------------------------------------------------

std::string TBaseVariantMetaDataProvider::DateText(TKivFileTime pDate) {
  return pDate.IsValid() ? pDate.ToString(TDateFormat::dfDateTimeShort) : std::string();
}

// An id that is already in the table gets the new query in place of the old one, the built-in ones
// included.
void TBaseVariantMetaDataProvider::RegisterInterfaceQuery(const TGUID& pInterfaceId, TInterfaceQuery pQuery) {
  TInterfaceQueries& q = InterfaceQueries();
  std::unique_lock lock(q.Lock);
  q.Queries[pInterfaceId] = std::move(pQuery);
}

TVariant TBaseVariantMetaDataProvider::GetVariantMetaData(const TMetaData& pMetaData) {
  return GetMetaData(*this, pMetaData);
}

// Formats what the virtual GetPlainValue returns, so a derived class gets these texts by supplying
// numbers alone. An empty result means that there is no text for the view type, which GetMetaData
// turns into Null.
std::string TBaseVariantMetaDataProvider::GetFormattedString(const TMetaData& pViewType) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pViewType, v)) return {};
  switch (v) {
  case V::vt_Size:
  case V::vt_Allocated: return FormatByteSize(GetPlainValue(pViewType), false);
  case V::vt_Files:
  case V::vt_Folders:
  case V::vt_Hardlinks:
  case V::vt_PathLength:
  case V::vt_DirLevelAbsolute:
  case V::vt_VersionCount: return DecimalOrEmpty(GetPlainValue(pViewType));
  case V::vt_LastChange:
  case V::vt_LastAccess:
  case V::vt_CreationDate: return DateText(FileTimeOf(GetPlainValue(pViewType)));
  case V::vt_Attributes: return TAttributesHelper::ToString(TAttributes::FromInteger(GetPlainValue(pViewType)));
  default: return {};
  }
}

// Numbers and dates come from GetPlainValue, other view types from GetFormattedString.
// TBaseHierarchicalEnumerator::GetPlainValue falls back to GetVariantMetaData for types it does
// not handle, so a type added to the number or date cases here needs its own case there too, or
// the two would call each other without end.
TVariant TBaseVariantMetaDataProvider::GetMetaData(IMetaDataFormatter& pData, const TMetaData& pMetaData) {
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pMetaData, v)) {
    switch (v) {
    case V::vt_Size:
    case V::vt_Allocated:
    case V::vt_Files:
    case V::vt_Folders:
    case V::vt_Attributes:
    case V::vt_DirLevel:
    case V::vt_Hardlinks:
    case V::vt_PathLength:
    case V::vt_DirLevelAbsolute:
    case V::vt_VersionCount: {
      int64_t value = pData.GetPlainValue(pMetaData);
      return value == TPlainValue::None ? TVariant::Null() : TVariant(static_cast<long long>(value));
    }
    case V::vt_LastChange:
    case V::vt_LastAccess:
    case V::vt_CreationDate: {
      int64_t value = pData.GetPlainValue(pMetaData);
      // Tested before the conversion, because FileTimeOf would turn a missing value into an unset
      // date and the difference between Null and a date would be lost.
      if (value == TPlainValue::None) return TVariant::Null();
      return TVariant::Date(FileTimeOf(value).ToLocalDateTime());
    }
    default: {
      std::string text = pData.GetFormattedString(pMetaData);
      return text.empty() ? TVariant::Null() : TVariant(std::move(text));
    }
    }
  }
  // This property id marks a request for an interface rather than a value; the format id then
  // carries the id of the interface.
  if (pMetaData.PropertyId == InterfaceQueryPid) {
    // The query is copied under the shared lock and called after the lock is released, so a query
    // may itself use the table, even to register, without blocking on this lock.
    TInterfaceQuery query;
    {
      TInterfaceQueries& q = InterfaceQueries();
      std::shared_lock lock(q.Lock);
      auto it = q.Queries.find(pMetaData.FormatId);
      if (it != q.Queries.end()) query = it->second;
    }
    // An unknown id and an object without the interface give the same answer, Null.
    Ref<IInterface> found = query ? query(&pData) : nullptr;
    return found ? TVariant(std::move(found)) : TVariant::Null();
  }
  return TVariant::Null();
}

// ---- TBaseHierarchicalEnumerator -------------------------------------------------------------

TBaseHierarchicalEnumerator::TBaseHierarchicalEnumerator(const THierarchicalEnumeratorOptions& pOptions)
    : fOptions(pOptions) {
  // Without a root in the options this enumerator is its own root. The pointer is thus set in both
  // cases, which is why IsRootEnumerator looks at the options and not at it.
  fRootEnumerator = fOptions.RootEnumerator ? fOptions.RootEnumerator.Get() : static_cast<IHierarchicalEnumerator*>(this);
}

TBaseHierarchicalEnumerator::~TBaseHierarchicalEnumerator() { fRootEnumerator = nullptr; }

bool TBaseHierarchicalEnumerator::IsRootEnumerator() const noexcept { return !fOptions.RootEnumerator; }

// Counts that are absent and counts that are switched off both come back as null, so a caller
// needs a single test.
THardLinkCounts* TBaseHierarchicalEnumerator::HardLinks() const noexcept {
  THardLinkCounts* links = fOptions.HardLinks.get();
  return links && links->Enabled() ? links : nullptr;
}

// The root is passed on resolved: a plain copy of fOptions would leave it empty when this
// enumerator is the root, and an enumerator made from that copy would take itself for a root and
// count its levels from there. HardLinks is handed over as the same shared object, so that links
// are counted across the whole tree.
THierarchicalEnumeratorOptions TBaseHierarchicalEnumerator::GetOptions() {
  THierarchicalEnumeratorOptions options =
      THierarchicalEnumeratorOptions::Create(fOptions.Flags, Ref<IHierarchicalEnumerator>(fRootEnumerator));
  options.HardLinks = fOptions.HardLinks;
  return options;
}

std::string TBaseHierarchicalEnumerator::GetPathDelimiter() {
  return std::string(1, TPath::GetPathDelimiter(GetEnumeratedPath()));
}

int32_t TBaseHierarchicalEnumerator::GetCapabilities() { return 0; }

// Replaces the flags only; the position is left to derived classes. KeepCurrentFlags is a marker
// that must not be stored as a real set of flags.
void TBaseHierarchicalEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  if (!(pFlags == KeepCurrentFlags)) fOptions.Flags = pFlags;
}

// With "/" as the delimiter, the path "/data" and the name "a.txt" give "/data/a.txt"; a path that
// already ends in a delimiter gets no second one.
std::string TBaseHierarchicalEnumerator::GetFullPath() {
  return IncludeTrailingPathDelimiter(GetEnumeratedPath()) + GetObjectName();
}

bool TBaseHierarchicalEnumerator::IsFolder() { return GetAttributes().Contains(TAttributes::Directory); }
int64_t TBaseHierarchicalEnumerator::GetSize() { return 0; }
// A source that knows no allocated size reports the plain size. The compression rate then has no
// value, since it needs an allocated size below the size.
int64_t TBaseHierarchicalEnumerator::GetAllocated() { return GetSize(); }
TKivFileTime TBaseHierarchicalEnumerator::GetLastAccessDate() { return {}; }
TKivFileTime TBaseHierarchicalEnumerator::GetLastChangeDate() { return {}; }
TKivFileTime TBaseHierarchicalEnumerator::GetCreationDate() { return {}; }
std::string TBaseHierarchicalEnumerator::GetOwner() { return {}; }
Ref<IHierarchicalEnumerator> TBaseHierarchicalEnumerator::CreateFolderEnumerator() { return nullptr; }
TMetaDataArray TBaseHierarchicalEnumerator::GetSupportedMetaData() { return {}; }

std::string TBaseHierarchicalEnumerator::IncludeTrailingPathDelimiter(std::string_view pPath) {
  if (TPath::EndsWithPathDelimiter(pPath)) return std::string(pPath);
  return std::string(pPath) + TPath::GetPathDelimiter(pPath);
}

// GetFormattedString for vt_ProtocolPrefix and GetRemoteStorageService both come here, so a class
// that is to answer them has to override this.
std::string TBaseHierarchicalEnumerator::GetProtocolPrefix() { throw ProtocolPrefixNotImplemented(ClassName()); }

ENotImplemented TBaseHierarchicalEnumerator::CreateForPathNotImplemented(std::string_view pClassName) {
  return ENotImplemented(std::string(pClassName) +
                         " does not have an implementation for the factory method CreateForPath().");
}

ENotImplemented TBaseHierarchicalEnumerator::ProtocolPrefixNotImplemented(std::string_view pClassName) {
  return ENotImplemented(
      "Base Enumerator implementation has no protocol specific prefix. Please override class function "
      "ProtocolPrefix in class " +
      std::string(pClassName));
}

Ref<IHierarchicalEnumerator> TBaseHierarchicalEnumerator::CreateForPath(std::string&,
                                                                        const THierarchicalEnumeratorOptions&) {
  throw CreateForPathNotImplemented("TBaseHierarchicalEnumerator");
}

std::string TBaseHierarchicalEnumerator::ProtocolPrefix() {
  throw ProtocolPrefixNotImplemented("TBaseHierarchicalEnumerator");
}

TCompressionStates TBaseHierarchicalEnumerator::CompressionStatesOf(TAttributes pAttributes) {
  return CompressionStatesOf(pAttributes.Contains(TAttributes::Compressed));
}

// Uncompressed is a state of its own in the set, so the result is never empty and its mask can
// tell "no" from "not known".
TCompressionStates TBaseHierarchicalEnumerator::CompressionStatesOf(bool pCompressed) {
  return pCompressed ? TCompressionStates{TCompressionState::compr_yes} : TCompressionStates{TCompressionState::compr_no};
}

std::string TBaseHierarchicalEnumerator::GetFileTypeName(std::string_view pExtension) {
  // The shell's wording for a type it has no description of.
  std::string ext = ExcludeLeadingChar(pExtension, '.');
  if (ext.empty()) return LoadResString("File");
  // The lookup works on file names, so a made-up name carries the extension. Without a
  // description, ".xyz" ends as "XYZ File" in the untranslated wording.
  if (std::string described = TKivMimeTypes::Description(TKivMimeTypes::MimeTypeOfName("file." + ext, false));
      !described.empty())
    return described;
  return FormatPlaceholders1(LoadResString("{0} File"), UpperCaseText(ext));
}

// Columns outside the view types are tested first, then the view types computed here; the rest
// goes through the variant form and is converted back to a number.
int64_t TBaseHierarchicalEnumerator::GetPlainValue(const TMetaData& pViewType) {
  if (pViewType == TKivColumns::CompressionState())
    return static_cast<int64_t>(CompressionStatesOf(GetAttributes()).Mask());
  if (pViewType == TKivColumns::Capabilities()) return GetCapabilities();
  if (pViewType == TKivColumns::CurrentTime()) return static_cast<int64_t>(TKivFileTime::Now().Date);
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pViewType, v)) {
    switch (v) {
    case V::vt_Size: return GetSize();
    case V::vt_Allocated: return GetAllocated();
    // A file counts as one file and no folder. For a folder the entry alone does not tell what is
    // below it, so both counts have no value instead of a misleading zero.
    case V::vt_Files: return IsFolder() ? TPlainValue::None : 1;
    case V::vt_Folders: return IsFolder() ? TPlainValue::None : 0;
    case V::vt_LastChange: return static_cast<int64_t>(GetLastChangeDate().Date);
    case V::vt_CreationDate: return static_cast<int64_t>(GetCreationDate().Date);
    case V::vt_LastAccess: {
      // An item is never shown as accessed before it was changed.
      TKivFileTime access = GetLastAccessDate();
      TKivFileTime change = GetLastChangeDate();
      // An access date of zero means unset and stays so; only a real date that lies before the
      // change date is replaced by it.
      return static_cast<int64_t>((access.Date > 0 && access < change ? change : access).Date);
    }
    case V::vt_Attributes: return TAttributesHelper::ToInteger(GetAttributes());
    case V::vt_CompressionRate: {
      int64_t size = GetSize();
      int64_t allocated = GetAllocated();
      // Also keeps the division below from a zero size: an allocated size above zero is then not
      // less than the size, and the method has already returned.
      if (allocated <= 0 || allocated >= size) return TPlainValue::None;
      // The share saved, in millionths: 25 of 100 bytes allocated gives 1000000 - 250000 = 750000,
      // which GetFormattedString divides by 10000 to show 75 percent.
      return TPlainValue::Million -
             std::llround(static_cast<double>(allocated) / static_cast<double>(size) * TPlainValue::Million);
    }
    // The level within the scan, with the root at 1: an item at absolute level 5 below a root at
    // level 3 is on level 5 - 3 + 1 = 3.
    case V::vt_DirLevel: {
      if (IsRootEnumerator()) return 1;
      int64_t own = GetPlainValue(VT(V::vt_DirLevelAbsolute));
      int64_t root = fRootEnumerator->GetPlainValue(VT(V::vt_DirLevelAbsolute));
      if (own == TPlainValue::None || root == TPlainValue::None) return TPlainValue::None;
      return own - root + 1;
    }
    case V::vt_DirLevelAbsolute: {
      // The depth is computed once and kept for the life of the enumerator, as all its items lie
      // in the same folder. A class whose enumerated path changes depth must clear it, or later
      // items get the old level.
      if (!fParentPathDepth) {
        std::string folder = GetFormattedString(VT(V::vt_DisplayPathWithoutName));
        std::string delimiter = GetPathDelimiter();
        fParentPathDepth = static_cast<uint64_t>(TPath::GetDepth(folder, delimiter.empty() ? '/' : delimiter[0]));
      }
      return static_cast<int64_t>(*fParentPathDepth) + 1;
    }
    case V::vt_Hardlinks:
    case V::vt_VersionCount: return 1;
    // Lengths are in UTF-16 units, not bytes or characters: a character outside the basic plane
    // counts as two.
    case V::vt_PathLength: return static_cast<int64_t>(Utf16Length(GetFullPath()));
    case V::vt_NameLength: return static_cast<int64_t>(Utf16Length(GetObjectName()));
    default: break;
    }
  }
  // Reached by view types without a case above and by columns that are not view types. A derived
  // class can serve these by overriding the variant form alone.
  TVariant value = GetVariantMetaData(pViewType);
  try {
    switch (value.VarType()) {
    case TVarType::varFileTime: return static_cast<int64_t>(value.FileTimeValue());
    // A variant date is local time, while plain date values are file times, so it is converted
    // back; varFileTime needs no such step.
    case TVarType::varDate: return static_cast<int64_t>(TKivFileTime::FromLocalDateTime(value.DateValue()).Date);
    case TVarType::varInteger:
    case TVarType::varUInt64:
    case TVarType::varDouble:
    case TVarType::varBoolean:
    case TVarType::varString: return value.AsInt64();
    default: return TPlainValue::None;
    }
  } catch (const EVariantError&) {
    // Text that is no number ends here as "no value" and does not stop the caller.
    return TPlainValue::None;
  }
}

// Serves the texts that come straight from the item and leaves the others, such as sizes and
// counts, to the base class.
std::string TBaseHierarchicalEnumerator::GetFormattedString(const TMetaData& pViewType) {
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pViewType, v)) {
    switch (v) {
    case V::vt_Name: return GetObjectName();
    case V::vt_DisplayPath:
    case V::vt_FullPath: return GetFullPath();
    case V::vt_LastChange:
    case V::vt_LastAccess:
    // Goes through GetPlainValue instead of the date getters, so that the access date shown is the
    // one adjusted to the change date.
    case V::vt_CreationDate: return DateText(FileTimeOf(GetPlainValue(pViewType)));
    case V::vt_Owner: return GetOwner();
    case V::vt_Attributes: return TAttributesHelper::ToString(GetAttributes());
    case V::vt_FileType:
      if (IsFolder()) return LoadResString("Folder");
      return GetFileTypeName(TPath::ExtractFileExtension(GetObjectName(), 32));
    case V::vt_Extension: return TPath::ExtractFileExtension(GetObjectName(), 32);
    case V::vt_DisplayPathWithoutName:
    case V::vt_PathWithoutName: return GetEnumeratedPath();
    case V::vt_CompressionRate: {
      int64_t rate = GetPlainValue(pViewType);
      if (rate == TPlainValue::None) return {};
      return TSizeFormat::FormatPercent(static_cast<double>(rate) / 10000.0, 1, TIncludeUnit::iuAlways);
    }
    case V::vt_DirLevel:
    case V::vt_PathLength: return DecimalOrEmpty(GetPlainValue(pViewType));
    case V::vt_NameWithoutExtension: return TPath::RemoveFileExtension(GetObjectName());
    case V::vt_ProtocolPrefix: return GetProtocolPrefix();
    case V::vt_PathDelimiter: return GetPathDelimiter();
    default: break;
    }
  }
  return TBaseVariantMetaDataProvider::GetFormattedString(pViewType);
}

// The strings come from this very enumerator, not from a copy: looping over them moves it forward.
// The returned object holds a reference to it.
Ref<IEnumerator<std::string>> TBaseHierarchicalEnumerator::GetEnumerator() {
  return Make<TStringsHierarchicalObjectEnumerator>(Ref<IHierarchicalEnumerator>(this));
}

// Null means that no service is registered for this protocol and path; a failure to resolve one is
// treated the same way.
Ref<IRemoteStorageService> TBaseHierarchicalEnumerator::GetRemoteStorageService() {
  Ref<IRemoteStorageService> service;
  try {
    TKivGlobalContainer::TryResolve<IRemoteStorageService>(service, GetProtocolPrefix(), GetEnumeratedPath());
  } catch (const EResolveException&) {
    return nullptr;
  }
  return service;
}

// Meant for a single file: it always writes one file and no folders, whatever the item is.
void TBaseHierarchicalEnumerator::CalculateFileSize(IHierarchicalBase& pEnumerator, ISizeData& pFileSize) {
  pFileSize.SetSize(pEnumerator.GetSize());
  pFileSize.SetAllocated(pEnumerator.GetAllocated());
  pFileSize.SetFiles(1);
  pFileSize.SetFolders(0);
  pFileSize.SetCompressionStates(CompressionStatesOf(pEnumerator.IsCompressed()));
}

// Writes the same five figures as the overload above, but as view type values; a change to one
// belongs in both. The compression state goes in as the mask of its set, the form GetPlainValue
// returns too.
void TBaseHierarchicalEnumerator::CalculateFileSize(IHierarchicalBase& pEnumerator, IViewTypeSetter& pAssignTo) {
  pAssignTo.SetValue(VT(V::vt_Size), TVariant(static_cast<long long>(pEnumerator.GetSize())));
  pAssignTo.SetValue(VT(V::vt_Allocated), TVariant(static_cast<long long>(pEnumerator.GetAllocated())));
  pAssignTo.SetValue(VT(V::vt_Files), TVariant(1));
  pAssignTo.SetValue(VT(V::vt_Folders), TVariant(0));
  pAssignTo.SetValue(TKivColumns::CompressionState(),
                     TVariant(static_cast<long long>(CompressionStatesOf(pEnumerator.IsCompressed()).Mask())));
}

// Asks a supplier for the figures instead of an enumerator. An answer without a value leaves what
// pFileSize already held, so the caller should set it up beforehand.
void TBaseHierarchicalEnumerator::CalculateFileSize(IMetaDataSupplier& pMetaDataSupplier,
                                                    const Ref<IMetaDataFormatter>& pObject, ISizeData& pFileSize,
                                                    bool pIncludeHardlinksAndADS) {
  auto ask = [&](TViewType pViewType) {
    // The supplier can set this flag, but its value is not used here.
    bool cache = false;
    return pMetaDataSupplier.GetMetaData(pObject, VT(pViewType), cache);
  };
  if (TVariant size = ask(V::vt_Size); HasValue(size)) pFileSize.SetSize(size.AsInt64());
  if (TVariant allocated = ask(V::vt_Allocated); HasValue(allocated)) pFileSize.SetAllocated(allocated.AsInt64());
  if (pIncludeHardlinksAndADS) {
    // Alternate streams are added before the division by the link count, because they belong to
    // the file that all its links share.
    if (TVariant streams = ask(V::vt_ADS); HasValue(streams))
      pFileSize.SetAllocated(pFileSize.GetAllocated() + streams.AsInt64());
    TVariant links = ask(V::vt_Hardlinks);
    int64_t count = HasValue(links) ? links.AsInt64() : 1;
    // Each link carries an equal part, so that the links together add up to about the space used
    // once: 8192 bytes plus 4096 in streams with 3 links give 12288 / 3 = 4096. The division drops
    // any remainder. Counts of 1 or less leave the size alone, which also rules out dividing by
    // zero.
    if (count > 1) pFileSize.SetAllocated(pFileSize.GetAllocated() / count);
  }
  pFileSize.SetFiles(1);
  pFileSize.SetFolders(0);
  if (TVariant attributes = ask(V::vt_Attributes); HasValue(attributes))
    pFileSize.SetCompressionStates(CompressionStatesOf(TAttributesHelper::FromVariant(attributes)));
}

// ---- Visual and "/" bases --------------------------------------------------------------------

int TBaseVisualHierarchicalEnumerator::GetImageIndex() { return -1; }

// Normal and selected items share one image; -1 stands for no image, as in GetImageIndex.
int TBaseVisualHierarchicalEnumerator::GetImage(TImageKind pKind) {
  return pKind == TImageKind::ikNormal || pKind == TImageKind::ikSelected ? GetImageIndex() : -1;
}

std::string TBaseHierarchicalEnumeratorUnix::GetPathDelimiter() { return "/"; }

// Adds its bit to those of the base class, so capabilities given there are kept.
int32_t TBaseHierarchicalEnumeratorUnix::GetCapabilities() { return TBaseHierarchicalEnumerator::GetCapabilities() | 8; }

// Looks for "/" alone and does not derive the delimiter from the path. An empty path becomes "/".
std::string TBaseHierarchicalEnumeratorUnix::IncludeTrailingPathDelimiter(std::string_view pPath) {
  if (!pPath.empty() && pPath.back() == '/') return std::string(pPath);
  return std::string(pPath) + "/";
}

std::string TBaseHierarchicalEnumeratorUnix::GetFormattedString(const TMetaData& pViewType) {
  // Only the path for display is decoded: "/a%20b" is shown as "/a b", while vt_FullPath keeps the
  // encoded form.
  if (pViewType == VT(V::vt_DisplayPath)) return PercentDecode(GetFullPath());
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

// ---- TPathNotFoundEnumerator -----------------------------------------------------------------

TPathNotFoundEnumerator::TPathNotFoundEnumerator(std::string pPath, uint32_t pErrorCode)
    : TBaseHierarchicalEnumerator(THierarchicalEnumeratorOptions::Empty()), fEnumeratedPath(std::move(pPath)),
      fErrorCode(pErrorCode) {}

std::string TPathNotFoundEnumerator::GetEnumeratedPath() { return fEnumeratedPath; }
std::string TPathNotFoundEnumerator::GetObjectName() { return fEnumeratedPath; }
TAttributes TPathNotFoundEnumerator::GetAttributes() { return TAttributes(0); }
// The error surfaces when the caller asks for the first item, not when the enumerator is made, so
// a bad path takes the same route as any failure during enumeration.
bool TPathNotFoundEnumerator::Next() { throw EOSError::CreateWithPath(fErrorCode, fEnumeratedPath); }
Ref<IHierarchicalEnumerator> TPathNotFoundEnumerator::GetChildHierarchicalEnumerator() { return nullptr; }
std::string TPathNotFoundEnumerator::GetProtocolPrefix() { return ProtocolPrefix(); }
std::string TPathNotFoundEnumerator::ProtocolPrefix() { return "invalid:"; }

// ---- TStringsHierarchicalObjectEnumerator ----------------------------------------------------

TStringsHierarchicalObjectEnumerator::TStringsHierarchicalObjectEnumerator(
    Ref<IHierarchicalEnumerator> pHierarchicalEnumerator)
    : fHierarchicalEnumerator(std::move(pHierarchicalEnumerator)) {}

// Built from the position of the wrapped enumerator at the time of the call, so it is meaningful
// only after MoveNext has returned true.
std::string TStringsHierarchicalObjectEnumerator::GetCurrent() { return fHierarchicalEnumerator->GetFullPath(); }
bool TStringsHierarchicalObjectEnumerator::MoveNext() { return fHierarchicalEnumerator->Next(); }
// Returns itself, so a second loop goes on from the current position and does not start over.
Ref<IEnumerator<std::string>> TStringsHierarchicalObjectEnumerator::GetEnumerator() {
  return Ref<IEnumerator<std::string>>(this);
}
void TStringsHierarchicalObjectEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fHierarchicalEnumerator->Reset(pFlags);
}

// ---- Helpers ---------------------------------------------------------------------------------

std::string PercentDecode(std::string_view pText) {
  // Returns -1 for a character that is no hex digit, since 0 is a valid digit value.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    // Both digits must lie within the text; a "%" too close to the end, as in "100%", is copied as
    // it is, and so is one followed by other characters, as in "%zz".
    if (pText[i] == '%' && i + 2 < pText.size()) {
      int hi = hex(pText[i + 1]), lo = hex(pText[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Works byte by byte: "%41" gives 4 * 16 + 1 = 65, which is "A", and a UTF-8 character
        // spread over several escapes comes together again in the output.
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop itself steps over the "%". Decoded text is not read
        // again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out += pText[i];
  }
  return out;
}

} // namespace kiv
