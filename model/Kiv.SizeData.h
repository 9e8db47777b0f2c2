// The accumulators of "how much": TBasicSizeData (bytes, allocated bytes, files) and TSizeData
// (adds folders and compression states). Neither locks: an object that several threads change is
// guarded by its owner.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kiv {

// A value that another layer supplies at run time (an option); the default until it does.
template <class T>
class TRuntimeValue {
public:
  using TProvider = std::function<T()>;
  void SetProvider(TProvider pProvider) {
    std::lock_guard<std::mutex> lock(fLock);
    fProvider = std::move(pProvider);
  }
  T Get(const T& pDefault) const {
    TProvider provider;
    {
      std::lock_guard<std::mutex> lock(fLock);
      provider = fProvider;
    }
    return provider ? provider() : pDefault;
  }

private:
  mutable std::mutex fLock;
  TProvider fProvider;
};

// The size format of column texts; the common options publish theirs at start-up and whenever
// it changes. Until then (and after std::nullopt) the default format. Reading takes no lock: every
// cell of an export asks, from as many threads as the walk uses.
void SetSizeDataFormat(std::optional<TSizeFormat> pFormat);
TSizeFormat GetSizeDataFormat() noexcept;

class TBasicSizeData : public TInterfacedObject, public virtual IBasicSizeData {
public:
  explicit TBasicSizeData(int64_t pInitialValue = 0);
  explicit TBasicSizeData(const Ref<IBasicSizeData>& pSizeData);
  TBasicSizeData(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pExcludeTypes);

  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  // The case is chosen by the low byte of the property id; EUnknownEnumException for others.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;

  void SetSize(int64_t pValue) override { fSize = pValue; }
  int64_t GetSize() override { return fSize; }
  void SetAllocated(int64_t pValue) override { fAllocated = pValue; }
  int64_t GetAllocated() override { return fAllocated; }
  void SetFiles(int64_t pValue) override { fFiles = pValue; }
  int64_t GetFiles() override { return fFiles; }
  void AddSizes(const Ref<IBasicSizeData>& pSizes) override;
  void SubSizes(const Ref<IBasicSizeData>& pSizes) override;
  // Every counter to the value.
  void Clear(int64_t pValue) override;

  // "Size: ...    Allocated: ...    Files: n".
  virtual std::string ToString();

  static bool IsZero(const Ref<IBasicSizeData>& pBasicSizeData);
  // A nil source clears the destination; the excluded columns are left as they are.
  static void Assign(const Ref<IBasicSizeData>& pSource, const Ref<IBasicSizeData>& pDestination,
                     const TMetaDataArray& pExcludeTypes);
  static void Assign(const Ref<IMetaDataFormatter>& pSource, const Ref<IBasicSizeData>& pDestination,
                     const TMetaDataArray& pExcludeTypes);

protected:
  // The compression fraction 1 - allocated/size, 0 when nothing was saved.
  double CompressionFraction() const;

  int64_t fSize = 0;
  int64_t fAllocated = 0;
  int64_t fFiles = 0;
};

class TSizeData : public TBasicSizeData, public virtual ISizeData, public virtual IXMLSerializable {
public:
  explicit TSizeData(int64_t pInitialValue = 0);
  explicit TSizeData(const Ref<ISizeData>& pSizeData);
  TSizeData(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pExcludeTypes);

  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // An ISizeData argument also adds folders and unites the compression states.
  void AddSizes(const Ref<IBasicSizeData>& pSizes) override;
  void Clear(int64_t pValue) override;

  void SetFolders(int64_t pValue) override { fFolders = pValue; }
  int64_t GetFolders() override { return fFolders; }
  void SetCompressionStates(TCompressionStates pStates) override { fCompression = pStates; }
  TCompressionStates GetCompressionStates() override { return fCompression; }
  void AddSizeData(const Ref<ISizeData>& pSizes) override;
  // Subtraction never removes a compression state.
  void SubSizeData(const Ref<ISizeData>& pSizes) override;

  // "Size", "Allocated", "Files" (64-bit) and "Compression", names ignoring case; EConvertError
  // for a malformed number, after the attributes before it were taken.
  void ReadFromXML(const TXMLSAXAttributes& pAttributes) override;
  // ENotImplemented.
  void WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) override;

  static void Assign(const Ref<IBasicSizeData>& pSource, const Ref<IBasicSizeData>& pDestination,
                     const TMetaDataArray& pExcludeTypes);
  static void Assign(const Ref<IMetaDataFormatter>& pSource, const Ref<IBasicSizeData>& pDestination,
                     const TMetaDataArray& pExcludeTypes);

private:
  int64_t fFolders = 0;
  TCompressionStates fCompression;
};

} // namespace kiv
