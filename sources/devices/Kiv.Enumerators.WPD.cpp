/*
 * Lets a scan walk the storages, folders and files of a portable device under paths such as "This
 * PC\Phone\Card\DCIM". CreateForPath finds the attached device a path names; the enumerator then
 * lists ids on its first Next, walking down from the device object unless it was given a parent
 * id. Each step loads one object into fCurrentValues, from which the getters for name, size, dates
 * and attributes answer, so they describe an entry only after Next has returned true. TKivWPDevice
 * sits in between: it connects on first need and repeats calls while the device is busy, for
 * listings, values and stream reads alike.
 */
#include "sources/devices/Kiv.Enumerators.WPD.h"

#include "shell/namespace/Corvanel.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.TargetUrl.h"
#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace kiv {

namespace {

// The computer's name in a device path: its own, or the one it had before, as stored paths may say.
constexpr std::string_view kEarlierComputerName = "THIS PC";
bool NamesComputer(std::string_view pPart);

constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t WPD_ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t WPD_ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t BatchSize = 10;

// Milliseconds added to the wait with each repeat, shared by all devices and atomic because it can
// be changed while calls are waiting. With 0 the repeats follow each other without a pause.
std::atomic<uint32_t> gBusyWaitStep{10};

void DebugLog(const std::string& pText) {
  if (TDebug::IsActive()) TDebug::Log(pText);
}

// Trailing backslashes are dropped first, so "This PC\Phone\" gives two parts. A path without a
// separator gives no parts at all, not one, so callers must check before they use parts[0].
// Doubled separators yield empty parts.
std::vector<std::string> SplitComponents(std::string pPath) {
  while (!pPath.empty() && pPath.back() == '\\') pPath.pop_back();
  std::vector<std::string> parts;
  if (pPath.find('\\') == std::string::npos) return parts;
  size_t start = 0;
  while (start <= pPath.size()) {
    size_t end = pPath.find('\\', start);
    if (end == std::string::npos) end = pPath.size();
    parts.push_back(pPath.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Repeats a call while the device answers "busy", waiting 0, 10, 20, ... ms, at most 101 times.
template <class F>
uint32_t WhileBusy(F&& pCall, int32_t pRetryCount = 100) {
  uint32_t result = pCall();
  // Only the low 16 bits are compared, so a plain 170 and an HRESULT such as 0x800700AA both count
  // as busy. With the default count and a step of 10 ms the waits add up to 50.5 seconds before
  // the busy code is handed back.
  for (int32_t i = 0; (result & 0xFFFF) == ERROR_BUSY && i <= pRetryCount; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(i * gBusyWaitStep.load()));
    result = pCall();
  }
  return result;
}

} // namespace

// ---- TWPDObjectIds ---------------------------------------------------------------------------

std::vector<std::string> TWPDObjectIds::Next(uint32_t pCount) {
  std::vector<std::string> batch;
  while (batch.size() < pCount && fPosition < fIds.size()) batch.push_back(fIds[fPosition++]);
  return batch;
}

// ---- TKivWPDevice ----------------------------------------------------------------------------

TKivWPDevice::TKivWPDevice(Ref<IMtpDevice> pDevice, std::string pIdentifier, std::string pName)
    : fIdentifier(Trim(pIdentifier)), fName(Trim(pName)), fPortableDevice(std::move(pDevice)) {}

TKivWPDevice::~TKivWPDevice() { Disconnect(); }

void TKivWPDevice::SetBusyWaitStep(uint32_t pMilliseconds) { gBusyWaitStep.store(pMilliseconds); }

// Returns an empty list when the manager is missing or fails, so callers cannot tell that from no
// device attached. The devices are not opened here. The libmtp device gives its friendly name only
// in an open session, so its description becomes the name that paths must use.
std::vector<Ref<TKivWPDevice>> TKivWPDevice::GetAvailableDevices() {
  std::vector<Ref<TKivWPDevice>> list;
  std::vector<Ref<IMtpDevice>> devices;
  Ref<IMtpDeviceManager> manager = GetMtpDeviceManager();
  if (!manager || manager->GetDevices(devices) != 0) {
    DebugLog("Unable to access the portable device manager.");
    return list;
  }
  for (const Ref<IMtpDevice>& device : devices) {
    std::string name;
    if (!device->GetFriendlyName(name) && !device->GetDescription(name)) name.clear();
    list.push_back(Make<TKivWPDevice>(device, device->GetIdentifier(), name));
  }
  return list;
}

Ref<TKivWPDevice> TKivWPDevice::CheckPathForDevice(const std::string& pPath) {
  // Native paths ("/...") name files here, never a device; asking the bus for every local target
  // would slow down every scan.
  if (pPath.find(':') != std::string::npos || TextStartsWith(pPath, "\\\\") || TextStartsWith(pPath, "/")) return nullptr;
  std::string rest = pPath;
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  std::string deviceName = rest;
  // Both "This PC\Phone\DCIM" and "Phone\DCIM" give "Phone". A path without a separator is taken
  // as the device name itself.
  if (rest.find('\\') != std::string::npos) {
    std::vector<std::string> parts = SplitComponents(rest);
    deviceName = NamesComputer(parts[0]) && parts.size() > 1 ? parts[1] : parts[0];
  }
  if (deviceName.empty()) return nullptr;
  // The first device with a matching name wins, so of two devices with equal names only the first
  // in the manager's order is reachable by path.
  for (const Ref<TKivWPDevice>& device : GetAvailableDevices())
    if (SameText(device->GetName(), deviceName)) return device;
  return nullptr;
}

// Opens the device once and remembers it. The methods below call this before they touch the
// device, so callers need not connect, and after Disconnect the next call opens it again.
bool TKivWPDevice::Connect() {
  if (fConnected) return true;
  if (!fPortableDevice || fPortableDevice->Open() != 0) {
    DebugLog("Unable to connect to device " + fName);
    return false;
  }
  fConnected = true;
  return true;
}

void TKivWPDevice::Disconnect() {
  if (!fConnected) return;
  fPortableDevice->Close();
  fConnected = false;
}

void TKivWPDevice::SetName(const std::string& pName) { fName = Trim(pName); }

// Unlike GetValues and ReadObject, which return codes, this throws. Any listing failure, including
// a device still busy after the last repeat, is reported as path not found.
Ref<TWPDObjectIds> TKivWPDevice::GetEnumerator(const std::string& pObjectId) {
  if (!Connect()) throw EOSError::CreateWithPath(WPD_ERROR_DEVICE_NOT_CONNECTED, pObjectId);
  std::vector<std::string> ids;
  uint32_t result = WhileBusy([&] { return fPortableDevice->EnumObjects(pObjectId, ids); });
  if (result != 0) throw EOSError::CreateWithPath(WPD_ERROR_PATH_NOT_FOUND, pObjectId);
  return Make<TWPDObjectIds>(std::move(ids));
}

uint32_t TKivWPDevice::GetValues(const std::string& pObjectId, TMtpObjectValues& pValues) {
  if (!Connect()) return WPD_ERROR_DEVICE_NOT_CONNECTED;
  return WhileBusy([&] { return fPortableDevice->GetValues(pObjectId, pValues); });
}

std::unique_ptr<TStream> TKivWPDevice::GetStream(const std::string& pObjectId) {
  // The stream holds its own reference to this device and uses the same 100 repeats as the other
  // calls.
  return std::make_unique<TWPDStreamAdapter>(Ref<IKivWPDevice>(this), pObjectId, 100);
}

uint32_t TKivWPDevice::ReadObject(const std::string& pObjectId, uint64_t pOffset, uint32_t pCount, void* pBuffer,
                                  uint32_t& pRead, int32_t pRetryCount) {
  // Cleared before connecting, so a failed connection also reports no bytes.
  pRead = 0;
  if (!Connect()) return WPD_ERROR_DEVICE_NOT_CONNECTED;
  return WhileBusy([&] { return fPortableDevice->ReadObject(pObjectId, pOffset, pCount, pBuffer, pRead); }, pRetryCount);
}

// ---- TWPDStreamAdapter -----------------------------------------------------------------------

TWPDStreamAdapter::TWPDStreamAdapter(Ref<IKivWPDevice> pDevice, std::string pObjectID, int32_t pRetryCount)
    : fDevice(std::move(pDevice)), fObjectID(std::move(pObjectID)), fRetryCount(pRetryCount) {}

int64_t TWPDStreamAdapter::Read(void* pBuffer, int64_t pCount) {
  auto* device = dynamic_cast<TKivWPDevice*>(fDevice.Get());
  if (!device) throw EOSError::CreateWithPath(21, fObjectID); // ERROR_NOT_READY
  if (pCount <= 0) return 0;
  // One call reads at most 1 MiB: a request for 3 MiB returns no more than 1048576 bytes, and the
  // caller has to call again for the rest. A result of 0 for a positive count is the end of the
  // data.
  uint32_t count = static_cast<uint32_t>(std::min<int64_t>(pCount, 1 << 20));
  uint32_t read = 0;
  uint32_t result = device->ReadObject(fObjectID, fPosition, count, pBuffer, read, fRetryCount);
  // Keeps the Win32 code and drops the upper half an HRESULT would carry. The position has not
  // moved yet, so a later Read starts at the same offset.
  if (result != 0) throw EOSError::CreateWithPath(result & 0xFFFF, fObjectID);
  fPosition += read;
  return read;
}

// ---- TWPDEnumerator --------------------------------------------------------------------------

namespace {
bool NamesComputer(std::string_view pPart) {
  return SameText(pPart, TWPDEnumerator::ThisPCName()) || SameText(pPart, kEarlierComputerName);
}
} // namespace

std::string TWPDEnumerator::ThisPCName() {
  TShellIdListPtr computer = TShellNamespace::GetSpecialFolderLocation(TKivShellFolder::SF_DRIVES);
  std::string name = computer ? TShellNamespace::GetDisplayName(*computer, TShellNameForm::snParentRelative) : std::string();
  // The fallback keeps the first path component from being empty when the shell gives no name.
  return name.empty() ? "Computer" : name;
}

TWPDEnumerator::TWPDEnumerator(Ref<IKivWPDevice> pDevice, const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fDevice(std::move(pDevice)) {
  // Brings each accepted spelling to one form that starts with the computer's present name. If
  // that is "Computer", then "THIS PC\Phone" and "Phone" both become "Computer\Phone". An empty
  // path stands for the device itself.
  std::string path = pPath.empty() && fDevice ? fDevice->GetName() : pPath;
  std::string thisPC = ThisPCName() + "\\";
  if (TextStartsWith(path, std::string(kEarlierComputerName) + "\\"))
    path = thisPC + path.substr(kEarlierComputerName.size() + 1);
  fCurrentEnumeratedPath = TextStartsWith(path, thisPC) ? path : thisPC + path;
}

TWPDEnumerator::TWPDEnumerator(Ref<IKivWPDevice> pDevice, const std::string& pParentObjectId, const std::string& pPath,
                               const THierarchicalEnumeratorOptions& pOptions)
    : TWPDEnumerator(std::move(pDevice), pPath, pOptions) {
  // With a parent id, Next lists that object directly, and the path serves only to build the full
  // paths of the entries.
  fParentObjectId = pParentObjectId;
}

Ref<IHierarchicalEnumerator> TWPDEnumerator::CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  std::string path = pPath;
  if (HasProtocolPrefix(path) || TScanTargetUrl::IsURL(path)) {
    // Another protocol belongs to another enumerator. An "mtp:" URL is turned into the backslash
    // form: "mtp:/This PC/Phone" becomes "This PC\Phone". The prefix has to go because
    // CheckPathForDevice refuses a path with a colon.
    if (path.compare(0, 4, "mtp:") != 0) return nullptr;
    // The factory hands URLs on in their URL form ("mtp:/This PC/...").
    path = TScanTargetUrl::StripProtocol(path);
    while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.erase(0, 1);
    for (char& c : path)
      if (c == '/') c = '\\';
  }
  while (!path.empty() && path.back() == '\\') path.pop_back();
  Ref<IKivWPDevice> device;
  // An enumerator opened below a device root takes over the root's device, which keeps its
  // connection and spares a new search of the bus.
  if (auto* root = dynamic_cast<TWPDEnumerator*>(pOptions.RootEnumerator.Get())) device = root->GetDevice();
  if (!device) device = TKivWPDevice::CheckPathForDevice(path);
  if (!device) return nullptr;
  DebugLog("TWPDEnumerator.CreateForPath successful for path: " + pPath);
  return Make<TWPDEnumerator>(device, path, pOptions);
}

bool TWPDEnumerator::FetchNext() {
  ++fCurrentIndex;
  // fCurrentIndex counts from 1 within the batch. After ten entries it becomes 11, passes
  // fCurrentFetched and triggers the next batch. With fCurrentFetched at 0 any index does so,
  // which is how Reset and NavigateToPath force a fresh batch.
  if (fCurrentIndex > fCurrentFetched) {
    fCurrentObjectIDs = fObjectIDs->Next(BatchSize);
    fCurrentFetched = static_cast<uint32_t>(fCurrentObjectIDs.size());
    if (fCurrentFetched == 0) return false;
    fCurrentIndex = 1;
  }
  const std::string& id = fCurrentObjectIDs[fCurrentIndex - 1];
  fCurrentValues = {};
  // An object whose values cannot be read is still returned, with its id as the name and the
  // default type of a file, so one bad entry does not end the listing.
  if (fDevice->GetValues(id, fCurrentValues) != 0) fCurrentValues = {};
  fCurrentValues.Id = id;
  return true;
}

bool TWPDEnumerator::Next() {
  if (!fDevice) return false;
  if (!fObjectIDs) {
    if (!fParentObjectId.empty()) {
      fObjectIDs = fDevice->GetEnumerator(fParentObjectId);
    } else {
      // fObjectIDs must be set before the walk, because NavigateToPath calls Next itself and would
      // otherwise enter this setup again.
      fObjectIDs = fDevice->GetEnumerator("DEVICE");
      NavigateToPath(fCurrentEnumeratedPath);
    }
  }
  // The device's service objects stay out; its storages show as folders.
  while (FetchNext()) {
    if (fCurrentValues.ContentType != TMtpContentType::mctFunctionalObject ||
        fCurrentValues.Category == TMtpFunctionalCategory::mfcDevice ||
        fCurrentValues.Category == TMtpFunctionalCategory::mfcStorage)
      return true;
  }
  return false;
}

// Descends one level per component by searching the current listing for its name. For
// "Computer\Phone\Card\DCIM" the first two parts are skipped, "Card" is looked up among the
// storages and "DCIM" inside it. For "Computer\Phone" the loop does not run, and the storages
// remain as the listing.
void TWPDEnumerator::NavigateToPath(const std::string& pPath) {
  std::vector<std::string> parts = SplitComponents(pPath);
  size_t position = !parts.empty() && NamesComputer(parts[0]) ? 1 : 0;
  for (size_t i = position + 1; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    bool found = false;
    while (Next()) {
      if (SameText(GetObjectName(), parts[i])) {
        found = true;
        break;
      }
    }
    if (!found) throw EOSError::CreateWithPath(WPD_ERROR_PATH_NOT_FOUND, pPath);
    fObjectIDs = fDevice->GetEnumerator(fCurrentValues.Id);
    // Drops what is left of the parent's batch; otherwise the next fetch would go on with siblings
    // of the folder just found.
    fCurrentFetched = 0;
    fCurrentIndex = 10;
  }
}

void TWPDEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  // The ids already listed are kept, so another pass neither asks the device for the listing nor
  // walks the path again.
  if (fObjectIDs) fObjectIDs->Reset();
  fCurrentIndex = 11;
  fCurrentFetched = 0;
}

Ref<IHierarchicalEnumerator> TWPDEnumerator::GetChildHierarchicalEnumerator() {
  if (!IsFolder()) return nullptr;
  // Passing the id spares the child the walk down the path. The full path already begins with the
  // computer's name, so the constructor leaves it as it is.
  return Make<TWPDEnumerator>(fDevice, fCurrentValues.Id, GetFullPath(), GetOptions());
}

// Files and folders from libmtp carry a file name, storages only a name, and an object without
// values just its id. NavigateToPath compares path components with this result, so a change here
// also changes which paths can be found.
std::string TWPDEnumerator::GetObjectName() {
  if (!fCurrentValues.OriginalFileName.empty()) return Trim(fCurrentValues.OriginalFileName);
  if (!fCurrentValues.Name.empty()) return Trim(fCurrentValues.Name);
  return Trim(fCurrentValues.Id);
}

std::string TWPDEnumerator::GetFullPath() {
  std::string path = fCurrentEnumeratedPath;
  if (!TextEndsWith(path, "\\")) path += '\\';
  return path + GetObjectName();
}

TAttributes TWPDEnumerator::GetAttributes() {
  TAttributes attributes(0);
  // Storages are functional objects, not folders, and count as directories here so that a scan can
  // descend into them.
  if (fCurrentValues.ContentType != TMtpContentType::mctFile) attributes.Include(TAttributes::Directory);
  if (fCurrentValues.Hidden) attributes.Include(TAttributes::Hidden);
  if (fCurrentValues.System) attributes.Include(TAttributes::System);
  return attributes;
}

// An unreported size is -1 and would distort sums, so it counts as 0.
int64_t TWPDEnumerator::GetSize() { return fCurrentValues.Size > 0 ? fCurrentValues.Size : 0; }

TKivFileTime TWPDEnumerator::GetCreationDate() {
  // A date of 0 means unknown and gives an empty time instead of 1970. The libmtp device does not
  // fill in Created.
  return fCurrentValues.Created ? TKivFileTime::FromUnixTime(fCurrentValues.Created, 0) : TKivFileTime();
}

TKivFileTime TWPDEnumerator::GetLastChangeDate() {
  return fCurrentValues.Modified ? TKivFileTime::FromUnixTime(fCurrentValues.Modified, 0) : TKivFileTime();
}

std::string TWPDEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == TMetaDataHelper::FromViewType(TViewType::vt_ObjectID)) return fCurrentValues.Id;
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

TMetaDataArray TWPDEnumerator::GetSupportedMetaData() {
  TMetaDataArray list = TBaseHierarchicalEnumerator::GetSupportedMetaData();
  list.push_back(TMetaDataHelper::FromViewType(TViewType::vt_ObjectID));
  return list;
}

std::unique_ptr<TStream> TWPDEnumerator::OpenStream() {
  // Before the first entry is fetched there is no id to open. The stream gets its own copy of the
  // id, so moving on with Next does not affect it.
  if (!fDevice || fCurrentValues.Id.empty()) throw EOSError::CreateWithPath(WPD_ERROR_PATH_NOT_FOUND, GetFullPath());
  return fDevice->GetStream(fCurrentValues.Id);
}

void RegisterPortableDeviceEnumerator() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TWPDEnumerator>("TWPDEnumerator"), true);
}

} // namespace kiv
