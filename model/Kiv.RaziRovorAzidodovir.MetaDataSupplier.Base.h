// Column values that an object does not store but any object can derive from what it tells about
// itself (path parts, hashes, cost, depth, icon), and the values a view shows while a slow value
// is still being fetched.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

// What the shell knows of file types: the index of an icon in the small system image list and
// the type name of an extension. The shell controls install theirs; without them there are no
// icons (-1) and type names read "TXT File" ("File" without an extension), as they do for an
// extension whose type the installed names (the MIME database's descriptions) do not know.
struct TShellFileTypeInformation {
  // pExtension with its dot; empty for a folder, and for a file collection the unknown type.
  std::function<int32_t(THierarchicalObjectType pKind, const std::string& pExtension)> GetImageIndex;
  std::function<std::string(const std::string& pExtension)> GetTypeName;

  static void Install(TShellFileTypeInformation pInformation);
  static int32_t ImageIndex(THierarchicalObjectType pKind, const std::string& pExtension);
  static std::string TypeName(const std::string& pExtension);
};

class TDSMIntermediateValueSupplier : public TDisposableObject, public virtual IMetaDataSupplier {
public:
  void Dispose() override {}
  // vt_ImageIndex: the icon by extension; vt_MD5, vt_SHA256: "calculating..."; else Null.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;

  static int32_t GetSystemImageIndex(const Ref<IMetaDataFormatter>& pObject);
};

class TBaseMetaDataSupplier : public TDSMIntermediateValueSupplier {
public:
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
};

// Makes a TDSMIntermediateValueSupplier the metadata caches' intermediate-value supplier; the
// program calls it once at start-up.
void RegisterIntermediateValueSupplier();

} // namespace kiv
