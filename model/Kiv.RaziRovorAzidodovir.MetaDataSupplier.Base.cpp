/*
 * Derives metadata of an object from other metadata of the same object, and hashes from its
 * content. The inputs are requested through the object's own formatter, so one derived value can
 * lead to the next: the display path asks for the full path, which asks for the path without name.
 * Since the full path and the path without name are each derived from the other, an object has to
 * supply one of them by itself, or the requests would never end. Icons and type names come from a
 * process-wide set of functions that Install replaces. A second supplier gives quick interim
 * answers and is registered with the metadata cache.
 */
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.HashUtils.h"
#include "shell/namespace/KivShellBrowser.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.MetaData.Cache.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cmath>
#include <mutex>

namespace kiv {

namespace {

using V = TViewType;

TMetaData SupplierVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
std::string SupplierText(const Ref<IMetaDataFormatter>& pObject, TViewType pViewType) {
  return pObject->GetFormattedString(SupplierVT(pViewType));
}

// Lock guards Information; both Install and CurrentInformation take it.
struct TInformationSlot {
  std::mutex Lock;
  TShellFileTypeInformation Information;
};

// Created on first use and deliberately never deleted, so it can still be used while other static
// objects are being destroyed at exit.
TInformationSlot& InformationSlot() {
  static TInformationSlot* slot = new TInformationSlot;
  return *slot;
}

// Returns a copy, so the installed functions run without the lock held. One of them may therefore
// call Install without blocking itself, and a replacement does not disturb a call in progress.
TShellFileTypeInformation CurrentInformation() {
  std::lock_guard guard(InformationSlot().Lock);
  return InformationSlot().Information;
}

TAttributes AttributesOf(const Ref<IMetaDataFormatter>& pObject) {
  return TAttributes::FromInteger(pObject->GetPlainValue(SupplierVT(V::vt_Attributes)));
}

// A hierarchical object states its kind itself. Anything else is judged by its Directory attribute
// and can only come out as folder or file, never as a file collection.
THierarchicalObjectType KindOf(const Ref<IMetaDataFormatter>& pObject) {
  if (auto object = Query<IHierarchicalObject>(pObject)) return object->GetHierarchicalObjectType();
  return AttributesOf(pObject).Contains(TAttributes::Directory) ? THierarchicalObjectType::htFolder
                                                                : THierarchicalObjectType::htFile;
}

// An empty path stays empty, so joining it with a name gives "a.txt" and not "\a.txt".
std::string WithTrailingDelimiter(const std::string& pPath) {
  if (pPath.empty() || TPath::EndsWithPathDelimiter(pPath)) return pPath;
  return pPath + TPath::GetPathDelimiter(pPath);
}

// An object without a stream, or one whose stream does not open, gives an empty variant; an
// operating system error gives Null. Exceptions of other types reach the caller.
TVariant HashOf(const Ref<IMetaDataFormatter>& pObject, THashType pHashType) {
  Ref<IStream> stream = QueryObject<IStream>(pObject);
  if (!stream) return {};
  try {
    std::unique_ptr<TStream> content = stream->OpenStream();
    if (!content) return {};
    // The buffer must have the exact length of the digest: 16 bytes for MD5, 32 for SHA-256.
    std::vector<uint8_t> digest(THashUtils::HashLength(pHashType));
    THashUtils::Calculate(*content, pHashType, 0, digest, THashUtils::StreamBufferSize);
    return TVariant(THashUtils::ToString(digest));
  } catch (const EOSError&) {
    return TVariant::Null();
  }
}

} // namespace

// ---- Shell file types ----

void TShellFileTypeInformation::Install(TShellFileTypeInformation pInformation) {
  // Replaces the whole set; functions of the previous one are not merged in.
  std::lock_guard guard(InformationSlot().Lock);
  InformationSlot().Information = std::move(pInformation);
}

int32_t TShellFileTypeInformation::ImageIndex(THierarchicalObjectType pKind, const std::string& pExtension) {
  TShellFileTypeInformation information = CurrentInformation();
  return information.GetImageIndex ? information.GetImageIndex(pKind, pExtension) : -1;
}

// Tries the installed function, then the MIME description, then a text built from the extension.
// An empty answer from either of the first two passes on to the next.
std::string TShellFileTypeInformation::TypeName(const std::string& pExtension) {
  TShellFileTypeInformation information = CurrentInformation();
  if (information.GetTypeName)
    if (std::string name = information.GetTypeName(pExtension); !name.empty()) return name;
  // The extension may come with or without its dot: ".txt" and "txt" both give "txt". The MIME
  // lookup takes a file name, hence the made-up "file.txt"; if that has no description, the result
  // is "TXT" followed by the word for file.
  std::string bare = pExtension.empty() || pExtension[0] != '.' ? pExtension : pExtension.substr(1);
  if (!bare.empty())
    if (std::string described = TKivMimeTypes::Description(TKivMimeTypes::MimeTypeOfName("file." + bare, false));
        !described.empty())
      return described;
  return bare.empty() ? LoadResString("File") : UpperCaseText(bare) + " " + LoadResString("File");
}

// ---- Intermediate values ----

int32_t TDSMIntermediateValueSupplier::GetSystemImageIndex(const Ref<IMetaDataFormatter>& pObject) {
  // Only files are told apart by extension; the other kinds are looked up with an empty one.
  switch (THierarchicalObjectType kind = KindOf(pObject)) {
  case THierarchicalObjectType::htFile:
    return TShellFileTypeInformation::ImageIndex(kind, TPath::ExtractFileExtension(SupplierText(pObject, V::vt_Name)));
  default: return TShellFileTypeInformation::ImageIndex(kind, {});
  }
}

TVariant TDSMIntermediateValueSupplier::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                                    bool& /*pCacheResult*/) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pMetaData, v)) return TVariant::Null();
  switch (v) {
  case V::vt_ImageIndex: return TVariant(GetSystemImageIndex(pObject));
  case V::vt_MD5:
  // Real hashes require reading the whole content, so this supplier answers with a text and never
  // opens the stream.
  case V::vt_SHA256: return TVariant(LoadResString("calculating..."));
  default: return TVariant::Null();
  }
}

void RegisterIntermediateValueSupplier() {
  TMetaDataCache::SetIntermediateValueSupplier(Ref<IMetaDataSupplier>(Make<TDSMIntermediateValueSupplier>()));
}

// ---- Derived values ----

TVariant TBaseMetaDataSupplier::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                            bool& pCacheResult) {
  TViewType v;
  if (!pObject || !TMetaDataHelperEx::AsViewType(pMetaData, v)) return TVariant::Null();
  switch (v) {
  case V::vt_DisplayPath: {
    pCacheResult = false;
    std::string path = SupplierText(pObject, V::vt_FullPath);
    // A root may have no path of its own; its title is then shown instead.
    if (path.empty())
      if (auto element = Query<IHierarchicalElement>(pObject);
          element && element->GetFolderState().Contains(TFolderState::fsIsRoot))
        path = SupplierText(pObject, V::vt_Title);
    return TVariant(std::move(path));
  }
  case V::vt_FileType: {
    TAttributes attributes = AttributesOf(pObject);
    // Unset attributes are excluded before Contains is asked, so an object without attributes is
    // named by its extension.
    if (!attributes.IsUnset() && attributes.Contains(TAttributes::ReparsePoint))
      return TVariant(LoadResString("Mount Point / Symbolic Link"));
    if (!attributes.IsUnset() && attributes.Contains(TAttributes::Directory)) return TVariant(LoadResString("Folder"));
    return TVariant(TShellFileTypeInformation::TypeName(SupplierText(pObject, V::vt_Extension)));
  }
  case V::vt_DisplayPathWithoutName:
  case V::vt_PathWithoutName: {
    pCacheResult = false;
    std::string source = SupplierText(pObject, v == V::vt_PathWithoutName ? V::vt_FullPath : V::vt_DisplayPath);
    // A file collection keeps its source path unchanged, with no parent taken and no delimiter
    // added. For a file, "C:\Data\a.txt" leads to "C:\Data\".
    if (source.empty() || KindOf(pObject) == THierarchicalObjectType::htFileCollection) return TVariant(source);
    std::string parent = TPath::GetParentFolder(source);
    return TVariant(WithTrailingDelimiter(parent));
  }
  case V::vt_Hardlinks: {
    pCacheResult = false;
    // Directories of the hierarchy have no link count and answer None; everything else counts as
    // one link.
    if (Supports<IHierarchicalBase>(pObject) && AttributesOf(pObject).Contains(TAttributes::Directory) &&
        !AttributesOf(pObject).IsUnset())
      return TVariant(static_cast<long long>(TPlainValue::None));
    return TVariant(1);
  }
  case V::vt_MD5: return HashOf(pObject, THashType::ht_md5);
  case V::vt_SHA256: return HashOf(pObject, THashType::ht_sha256);
  case V::vt_Cost: {
    Ref<IHierarchicalDataOptions> options = GetHierarchicalDataOptions();
    double bytes = static_cast<double>(pObject->GetPlainValue(options->GetCostViewType()));
    // The cost is an integer in millionths of the currency unit, so that fractions survive:
    // 536870912 bytes are half a GB, which at 0.1 per GB gives 50000.
    return TVariant(static_cast<long long>(std::llround(bytes / 1073741824.0 * options->GetDefaultCostPerGB() * 1000000.0)));
  }
  case V::vt_DirLevelAbsolute: {
    // Without a root the delimiter of the path's own form.
    std::string path = SupplierText(pObject, V::vt_FullPath);
    char delimiter = TPath::GetPathDelimiter(path);
    if (auto object = Query<IHierarchicalObject>(pObject))
      if (Ref<IHierarchicalRoot> root = object->GetRoot()) {
        // The root's delimiter takes precedence over the one guessed from the path, because depth
        // is counted by delimiters; only its first character is used.
        std::string d = root->GetFormattedString(SupplierVT(V::vt_PathDelimiter));
        if (!d.empty()) delimiter = d[0];
      }
    int depth = TPath::GetDepth(path, delimiter);
    // A file collection counts as one level deeper than the path it carries.
    if (KindOf(pObject) == THierarchicalObjectType::htFileCollection) ++depth;
    return TVariant(depth);
  }
  case V::vt_FullPath: {
    pCacheResult = true;
    std::string delimiter;
    // Only folders end in a delimiter: parent "C:\Data" and name "Sub" give "C:\Data\Sub\", while
    // a file "a.txt" gives "C:\Data\a.txt".
    if (auto object = Query<IHierarchicalObject>(pObject);
        object && object->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder)
      delimiter = SupplierText(pObject, V::vt_PathDelimiter);
    std::string name = SupplierText(pObject, V::vt_Name);
    return TVariant(WithTrailingDelimiter(SupplierText(pObject, V::vt_PathWithoutName)) + name + delimiter);
  }
  case V::vt_ImageIndex: return TVariant(GetSystemImageIndex(pObject));
  // Counted in UTF-16 units rather than bytes; a character above U+FFFF counts as two.
  case V::vt_NameLength: return TVariant(static_cast<long long>(Utf16Length(SupplierText(pObject, V::vt_Name))));
  default: return TVariant::Null();
  }
}

} // namespace kiv
