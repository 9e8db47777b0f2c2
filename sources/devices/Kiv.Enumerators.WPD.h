// Portable devices as scan targets. A target is the device's display path below "This PC" (the
// "This PC" name, the device name, the storage name and further folders, separated by "\"), the
// same path behind "mtp:", or the path without the "This PC" part. One device object serves a
// whole scan: the child enumerators hold it, so they share its connection, which is read-only.
#pragma once

#include "sources/devices/Kiv.Devices.Mtp.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// The children of one device object, handed out in batches.
class TWPDObjectIds : public TInterfacedObject {
public:
  explicit TWPDObjectIds(std::vector<std::string> pIds) : fIds(std::move(pIds)) {}
  // Up to pCount ids; none after the last.
  std::vector<std::string> Next(uint32_t pCount);
  void Reset() { fPosition = 0; }

private:
  std::vector<std::string> fIds;
  size_t fPosition = 0;
};

class IKivWPDevice : public virtual IInterface {
public:
  virtual std::string GetIdentifier() = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& pName) = 0;
  // EOSError 1167 when the device cannot be connected, 3 when the object cannot be listed.
  virtual Ref<TWPDObjectIds> GetEnumerator(const std::string& pObjectId) = 0;
  virtual uint32_t GetValues(const std::string& pObjectId, TMtpObjectValues& pValues) = 0;
  // The data of an object, read through the device's connection.
  virtual std::unique_ptr<TStream> GetStream(const std::string& pObjectId) = 0;
};

// The data of one device object, read from its start. A device that reports "busy" is asked again
// (waits of 0, 10, 20, ... ms, at most pRetryCount + 1 times); failures raise EOSError.
class TWPDStreamAdapter : public TStream {
public:
  TWPDStreamAdapter(Ref<IKivWPDevice> pDevice, std::string pObjectID, int32_t pRetryCount);
  int64_t Read(void* pBuffer, int64_t pCount) override;

private:
  Ref<IKivWPDevice> fDevice;
  std::string fObjectID;
  int32_t fRetryCount;
  uint64_t fPosition = 0;
};

class TKivWPDevice : public TInterfacedObject, public virtual IKivWPDevice {
public:
  TKivWPDevice(Ref<IMtpDevice> pDevice, std::string pIdentifier, std::string pName);
  ~TKivWPDevice() override;

  // The attached devices with their friendly names (else their descriptions), in the order the
  // platform lists them.
  static std::vector<Ref<TKivWPDevice>> GetAvailableDevices();
  // The device a display path names; none for paths with ":", native paths and UNC paths.
  static Ref<TKivWPDevice> CheckPathForDevice(const std::string& pPath);

  bool Connect();
  void Disconnect();

  std::string GetIdentifier() override { return fIdentifier; }
  std::string GetName() override { return fName; }
  void SetName(const std::string& pName) override;
  Ref<TWPDObjectIds> GetEnumerator(const std::string& pObjectId) override;
  uint32_t GetValues(const std::string& pObjectId, TMtpObjectValues& pValues) override;
  std::unique_ptr<TStream> GetStream(const std::string& pObjectId) override;
  // One read of the data, with the busy retries; a Win32 code.
  uint32_t ReadObject(const std::string& pObjectId, uint64_t pOffset, uint32_t pCount, void* pBuffer, uint32_t& pRead,
                      int32_t pRetryCount);

  // How long a busy device is waited for: waits of 0, 10, 20, ... ms (the tests shorten the step).
  static void SetBusyWaitStep(uint32_t pMilliseconds);

private:
  std::string fIdentifier;
  std::string fName;
  bool fConnected = false;
  Ref<IMtpDevice> fPortableDevice;
};

class TWPDEnumerator : public TBaseHierarchicalEnumerator, public virtual ISingleThreaded, public virtual IStream {
public:
  // The enumerated path is resolved on the first Next.
  TWPDEnumerator(Ref<IKivWPDevice> pDevice, const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  // Lists the children of an object directly.
  TWPDEnumerator(Ref<IKivWPDevice> pDevice, const std::string& pParentObjectId, const std::string& pPath,
                 const THierarchicalEnumeratorOptions& pOptions);

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "mtp"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  // EOSError 3 with the path when a component of the path does not exist on the device.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetEnumeratedPath() override { return fCurrentEnumeratedPath; }
  std::string GetPathDelimiter() override { return "\\"; }
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  int64_t GetSize() override;
  TKivFileTime GetCreationDate() override;
  TKivFileTime GetLastChangeDate() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;

  // The data of the current object.
  std::unique_ptr<TStream> OpenStream() override;

  Ref<IKivWPDevice> GetDevice() const { return fDevice; }
  std::string GetCurrentObjectId() const { return fCurrentValues.Id; }

  // The display name of "This PC".
  static std::string ThisPCName();

private:
  void NavigateToPath(const std::string& pPath);
  bool FetchNext();

  Ref<IKivWPDevice> fDevice;
  Ref<TWPDObjectIds> fObjectIDs;
  std::string fParentObjectId;
  uint32_t fCurrentIndex = 10;
  uint32_t fCurrentFetched = 0;
  std::vector<std::string> fCurrentObjectIDs;
  TMtpObjectValues fCurrentValues;
  std::string fCurrentEnumeratedPath;
};

void RegisterPortableDeviceEnumerator();

} // namespace kiv
