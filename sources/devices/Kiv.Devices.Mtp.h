// The platform layer of portable devices (phones, cameras, players spoken to over the Media
// Transfer Protocol): the devices attached now and, per device, its objects. A device's objects
// form a tree: the device object "DEVICE", below it its storages (functional objects of the
// storage category), below them folders and files. The built-in manager uses libmtp; tests install
// their own (SetMtpDeviceManager).
#pragma once

#include "lib/core/Kiv.Core.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

enum class TMtpContentType : uint8_t { mctFile, mctFolder, mctFunctionalObject };
enum class TMtpFunctionalCategory : uint8_t { mfcNone, mfcDevice, mfcStorage, mfcOther };

// The values of one object; a value a device does not report stays unset (empty, -1, 0 dates).
struct TMtpObjectValues {
  std::string Id;
  std::string Name;
  std::string OriginalFileName;
  int64_t Size = -1;
  // POSIX seconds as the device reports them (its local time); 0 when unknown.
  int64_t Created = 0, Modified = 0;
  TMtpContentType ContentType = TMtpContentType::mctFile;
  TMtpFunctionalCategory Category = TMtpFunctionalCategory::mfcNone;
  bool Hidden = false, System = false;
};

// Result codes are Win32 codes: 0 success, 170 (ERROR_BUSY) while the device is busy.
class IMtpDevice : public virtual IInterface {
public:
  virtual std::string GetIdentifier() = 0;
  // False when the device does not tell.
  virtual bool GetFriendlyName(std::string& pName) = 0;
  virtual bool GetDescription(std::string& pDescription) = 0;
  // Opens the device for reading.
  virtual uint32_t Open() = 0;
  virtual void Close() = 0;
  // The ids of the children of an object.
  virtual uint32_t EnumObjects(const std::string& pParentId, std::vector<std::string>& pIds) = 0;
  virtual uint32_t GetValues(const std::string& pObjectId, TMtpObjectValues& pValues) = 0;
  // Up to pCount bytes of an object's data from pOffset; pRead 0 at its end.
  virtual uint32_t ReadObject(const std::string& pObjectId, uint64_t pOffset, uint32_t pCount, void* pBuffer,
                              uint32_t& pRead) = 0;
};

class IMtpDeviceManager : public virtual IInterface {
public:
  // The devices attached now, in the manager's order; a failure is a Win32 code.
  virtual uint32_t GetDevices(std::vector<Ref<IMtpDevice>>& pDevices) = 0;
};

Ref<IMtpDeviceManager> GetMtpDeviceManager();
// nullptr restores the libmtp manager.
void SetMtpDeviceManager(Ref<IMtpDeviceManager> pManager);

} // namespace kiv
