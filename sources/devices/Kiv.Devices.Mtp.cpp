/*
 * Talks to portable devices through libmtp and shows each one as a tree of objects addressed by
 * text ids. The manager detects the attached devices and hands out one unopened object per device.
 * Open must succeed before objects can be listed or read, and a listing also fills fValues, from
 * which GetValues answers for everything below the device object, so a parent has to be enumerated
 * before the values of its children are asked for. Close drops the session and these values
 * together. One mutex per device guards both, and a global one guards the installed manager.
 */
#include "sources/devices/Kiv.Devices.Mtp.h"

#include "lib/core/Kiv.StringUtils.h"

#include <libmtp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kiv {

namespace {

constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_NOT_FOUND = 1168;

// Object ids: "DEVICE", "s:<storage>" for a storage, "o:<storage>:<item>" for a folder or file.
std::string StorageId(uint32_t pStorage) { return "s:" + std::to_string(pStorage); }
std::string ItemId(uint32_t pStorage, uint32_t pItem) { return "o:" + std::to_string(pStorage) + ":" + std::to_string(pItem); }

// Returns false on an unknown prefix or trailing text. A storage id has no item part, so pItem
// becomes libmtp's root marker: "s:65537" gives storage 65537 and the root, "o:65537:12" gives
// 65537 and item 12. With the marker EnumObjects can list a storage like a folder, and ReadObject
// can refuse it.
bool ParseId(const std::string& pId, uint32_t& pStorage, uint32_t& pItem) {
  char* end = nullptr;
  if (TextStartsWith(pId, "s:")) {
    pStorage = static_cast<uint32_t>(std::strtoul(pId.c_str() + 2, &end, 10));
    pItem = LIBMTP_FILES_AND_FOLDERS_ROOT;
    return end && *end == '\0';
  }
  if (TextStartsWith(pId, "o:")) {
    pStorage = static_cast<uint32_t>(std::strtoul(pId.c_str() + 2, &end, 10));
    if (!end || *end != ':') return false;
    pItem = static_cast<uint32_t>(std::strtoul(end + 1, &end, 10));
    return end && *end == '\0';
  }
  return false;
}

class TLibMtpDevice : public TInterfacedObject, public virtual IMtpDevice {
public:
  explicit TLibMtpDevice(const LIBMTP_raw_device_t& pRaw) : fRaw(pRaw) {
    fIdentifier = "usb:" + std::to_string(pRaw.bus_location) + "," + std::to_string(pRaw.devnum);
    std::string vendor = pRaw.device_entry.vendor ? pRaw.device_entry.vendor : "";
    std::string product = pRaw.device_entry.product ? pRaw.device_entry.product : "";
    // The entry's strings point into the library's static device table.
    fDescription = Trim(vendor + " " + product);
  }
  ~TLibMtpDevice() override { Close(); }

  std::string GetIdentifier() override { return fIdentifier; }
  // Reading the friendly name needs an open session.
  bool GetFriendlyName(std::string& pName) override {
    std::lock_guard lock(fLock);
    if (!fDevice) return false;
    char* name = LIBMTP_Get_Friendlyname(fDevice);
    if (!name) return false;
    pName = name;
    // libmtp allocates the name for the caller, so it is freed once copied.
    std::free(name);
    return true;
  }
  bool GetDescription(std::string& pDescription) override {
    pDescription = fDescription;
    return !fDescription.empty();
  }
  uint32_t Open() override {
    std::lock_guard lock(fLock);
    if (fDevice) return 0;
    // The uncached open is required: LIBMTP_Get_Files_And_Folders, which EnumObjects relies on,
    // works only on a device opened this way.
    fDevice = LIBMTP_Open_Raw_Device_Uncached(&fRaw);
    return fDevice ? 0 : ERROR_DEVICE_NOT_CONNECTED;
  }
  // Does nothing to the device when no session is open, so the destructor can call it in either
  // state.
  void Close() override {
    std::lock_guard lock(fLock);
    if (fDevice) LIBMTP_Release_Device(fDevice);
    fDevice = nullptr;
    fValues.clear();
  }
  uint32_t EnumObjects(const std::string& pParentId, std::vector<std::string>& pIds) override {
    std::lock_guard lock(fLock);
    pIds.clear();
    if (!fDevice) return ERROR_DEVICE_NOT_CONNECTED;
    if (pParentId == "DEVICE") {
      // Refreshes the storage list that hangs off fDevice. The list stays owned by the device, so
      // the loop only walks it and frees nothing.
      if (LIBMTP_Get_Storage(fDevice, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) return ERROR_PATH_NOT_FOUND;
      for (LIBMTP_devicestorage_t* storage = fDevice->storage; storage; storage = storage->next) {
        TMtpObjectValues values;
        values.Id = StorageId(storage->id);
        values.Name = storage->StorageDescription ? storage->StorageDescription : values.Id;
        values.ContentType = TMtpContentType::mctFunctionalObject;
        values.Category = TMtpFunctionalCategory::mfcStorage;
        fValues[values.Id] = values;
        pIds.push_back(values.Id);
      }
      return 0;
    }
    uint32_t storage = 0, item = 0;
    if (!ParseId(pParentId, storage, item)) return ERROR_PATH_NOT_FOUND;
    // An empty folder and a failed listing both come back as null. With old errors cleared first,
    // the error stack tells them apart: if it is still empty, the folder has no children and the
    // call succeeds without ids.
    LIBMTP_Clear_Errorstack(fDevice);
    LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(fDevice, storage, item);
    if (!files && LIBMTP_Get_Errorstack(fDevice)) {
      LIBMTP_Clear_Errorstack(fDevice);
      return ERROR_PATH_NOT_FOUND;
    }
    while (files) {
      LIBMTP_file_t* file = files;
      // The next entry is taken first because this one is destroyed at the end of the pass; libmtp
      // frees the single entry, not the chain.
      files = files->next;
      TMtpObjectValues values;
      values.Id = ItemId(file->storage_id, file->item_id);
      values.OriginalFileName = file->filename ? file->filename : "";
      values.Modified = static_cast<int64_t>(file->modificationdate);
      // A folder keeps Size at -1, and a file keeps the default content type mctFile.
      if (file->filetype == LIBMTP_FILETYPE_FOLDER) values.ContentType = TMtpContentType::mctFolder;
      else values.Size = static_cast<int64_t>(file->filesize);
      fValues[values.Id] = values;
      pIds.push_back(values.Id);
      LIBMTP_destroy_file_t(file);
    }
    return 0;
  }
  uint32_t GetValues(const std::string& pObjectId, TMtpObjectValues& pValues) override {
    std::lock_guard lock(fLock);
    // The device object is answered from the stored description, so this works without a session.
    if (pObjectId == "DEVICE") {
      pValues = {};
      pValues.Id = pObjectId;
      pValues.Name = fDescription;
      pValues.ContentType = TMtpContentType::mctFunctionalObject;
      pValues.Category = TMtpFunctionalCategory::mfcDevice;
      return 0;
    }
    auto it = fValues.find(pObjectId);
    if (it == fValues.end()) return ERROR_NOT_FOUND;
    pValues = it->second;
    return 0;
  }

  uint32_t ReadObject(const std::string& pObjectId, uint64_t pOffset, uint32_t pCount, void* pBuffer,
                      uint32_t& pRead) override {
    std::lock_guard lock(fLock);
    pRead = 0;
    if (!fDevice) return ERROR_DEVICE_NOT_CONNECTED;
    uint32_t storage = 0, item = 0;
    if (!ParseId(pObjectId, storage, item) || item == LIBMTP_FILES_AND_FOLDERS_ROOT) return ERROR_NOT_FOUND;
    auto it = fValues.find(pObjectId);
    // Once the offset reaches the listed size the read ends without asking the device: with Size
    // 5000, offset 4999 still goes through, while 5000 returns success with pRead 0. An object not
    // listed yet has no known size and is left to the device.
    if (it != fValues.end() && it->second.Size >= 0 && pOffset >= static_cast<uint64_t>(it->second.Size)) return 0;
    unsigned char* data = nullptr;
    unsigned int size = 0;
    if (LIBMTP_GetPartialObject(fDevice, item, pOffset, pCount, &data, &size) != 0) {
      LIBMTP_Clear_Errorstack(fDevice);
      std::free(data);
      return 30; // ERROR_READ_FAULT
    }
    // The clamp keeps the copy within the pCount bytes of the caller's buffer, whatever length
    // comes back.
    pRead = std::min<uint32_t>(size, pCount);
    if (data) std::memcpy(pBuffer, data, pRead);
    std::free(data);
    return 0;
  }

private:
  // Not recursive, so a method that takes it must not call another that does.
  std::mutex fLock;
  // A copy, because GetDevices frees the detected array as soon as the devices are built, while
  // Open needs the entry later.
  LIBMTP_raw_device_t fRaw;
  LIBMTP_mtpdevice_t* fDevice = nullptr;
  std::string fIdentifier, fDescription;
  // The values of the objects listed so far (the library reports them with the listing).
  std::map<std::string, TMtpObjectValues> fValues;
};

class TLibMtpDeviceManager : public TInterfacedObject, public virtual IMtpDeviceManager {
public:
  uint32_t GetDevices(std::vector<Ref<IMtpDevice>>& pDevices) override {
    static std::once_flag initialized;
    // libmtp must be initialized before its other calls, and once per process is enough even with
    // several managers.
    std::call_once(initialized, [] { LIBMTP_Init(); });
    pDevices.clear();
    LIBMTP_raw_device_t* raw = nullptr;
    int count = 0;
    LIBMTP_error_number_t result = LIBMTP_Detect_Raw_Devices(&raw, &count);
    // Having no device attached is a normal answer: an empty list with code 0.
    if (result == LIBMTP_ERROR_NO_DEVICE_ATTACHED) return 0;
    if (result != LIBMTP_ERROR_NONE) return ERROR_DEVICE_NOT_CONNECTED;
    for (int i = 0; i < count; ++i) pDevices.push_back(Make<TLibMtpDevice>(raw[i]));
    std::free(raw);
    return 0;
  }
};

std::mutex gManagerLock;
Ref<IMtpDeviceManager>& Manager() {
  static Ref<IMtpDeviceManager> manager;
  return manager;
}

} // namespace

Ref<IMtpDeviceManager> GetMtpDeviceManager() {
  std::lock_guard lock(gManagerLock);
  // Built on first use, and built anew after SetMtpDeviceManager has left the slot empty.
  if (!Manager()) Manager() = Make<TLibMtpDeviceManager>();
  return Manager();
}

void SetMtpDeviceManager(Ref<IMtpDeviceManager> pManager) {
  std::lock_guard lock(gManagerLock);
  Manager() = std::move(pManager);
}

} // namespace kiv
