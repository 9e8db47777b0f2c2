// Portable devices through the device layer's seam: no MTP device (and no USB gadget emulation
// that libmtp could talk to) exists on the build machines, so a scripted device manager stands in
// for the hardware; the libmtp manager itself is asked once, for the machine's real (empty) list.
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/devices/Kiv.Enumerators.WPD.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.TypeNames.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "sources/devices/Vastmere.WPD.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;

namespace {

// One node of the scripted object tree. Add creates a parent's node on demand, so "DEVICE" gets
// one although it is not added as an object itself.
struct TScriptedObject {
  TMtpObjectValues Values;
  std::vector<std::string> Children;
};

// Keeps its objects in a map by id and answers with Win32 codes. The tests steer it through the
// public counters and the Unplugged flag, and read from Opens and Closes how the connection was
// used.
class TScriptedDevice : public TInterfacedObject, public virtual IMtpDevice {
public:
  TScriptedDevice(std::string pId, std::string pFriendly, std::string pDescription)
      : fId(std::move(pId)), fFriendly(std::move(pFriendly)), fDescription(std::move(pDescription)) {}

  // Children are listed in the order of the Add calls, and the expected listings in the tests rely
  // on that order.
  void Add(const std::string& pParent, TMtpObjectValues pValues) {
    fObjects[pParent].Children.push_back(pValues.Id);
    // std::move is just a cast here: the values move inside the assignment, after pValues.Id has
    // picked the map slot.
    fObjects[pValues.Id].Values = std::move(pValues);
  }

  std::string GetIdentifier() override { return fId; }
  // An empty friendly name counts as unreadable, which sends the caller on to the description.
  bool GetFriendlyName(std::string& pName) override {
    pName = fFriendly;
    return !fFriendly.empty();
  }
  bool GetDescription(std::string& pDescription) override {
    pDescription = fDescription;
    return !fDescription.empty();
  }
  // Refused attempts count too, so Opens tells how often a connection was tried.
  uint32_t Open() override {
    ++Opens;
    return Unplugged ? 1167 : 0;
  }
  void Close() override { ++Closes; }
  uint32_t EnumObjects(const std::string& pParentId, std::vector<std::string>& pIds) override {
    if (BusyAnswers > 0) {
      --BusyAnswers;
      return 0x800700AA; // busy, as an HRESULT
    }
    auto it = fObjects.find(pParentId);
    // The device itself can be listed with nothing added to it and then has no children. Another
    // unknown id gives 3, path not found.
    if (it == fObjects.end() && pParentId != "DEVICE") return 3;
    pIds = it == fObjects.end() ? std::vector<std::string>{} : it->second.Children;
    return 0;
  }
  // Busy is the plain code 170 here, while EnumObjects answers with the HRESULT form, whose low 16
  // bits 0xAA are the same 170. Callers have to recognise both.
  uint32_t ReadObject(const std::string& pObjectId, uint64_t pOffset, uint32_t pCount, void* pBuffer, uint32_t& pRead) override {
    pRead = 0;
    if (BusyReads > 0) {
      --BusyReads;
      return 170;
    }
    auto it = fObjects.find(pObjectId);
    // A negative size marks an object without data. It is refused like an unknown id, with 1168,
    // element not found.
    if (it == fObjects.end() || it->second.Values.Size < 0) return 1168;
    // The content of an object is its id, repeated up to its size.
    uint64_t size = static_cast<uint64_t>(it->second.Values.Size);
    // The offset is part of the index, so the content does not depend on how the reads are cut.
    // Object "o2" of size 10 read 4 bytes at a time gives "o2o2", "o2o2", "o2" and then 0 bytes
    // with code 0, the end of the data.
    for (; pRead < pCount && pOffset + pRead < size; ++pRead)
      static_cast<char*>(pBuffer)[pRead] = pObjectId[(pOffset + pRead) % pObjectId.size()];
    return 0;
  }
  uint32_t GetValues(const std::string& pObjectId, TMtpObjectValues& pValues) override {
    auto it = fObjects.find(pObjectId);
    if (it == fObjects.end()) return 1168;
    pValues = it->second.Values;
    return 0;
  }

  // The busy counters hold the refusals still to come: BusyReads = 3 refuses three reads and
  // serves the fourth.
  int Opens = 0, Closes = 0, BusyAnswers = 0, BusyReads = 0;
  bool Unplugged = false;

private:
  std::string fId, fFriendly, fDescription;
  std::map<std::string, TScriptedObject> fObjects;
};

// Hands out the same device objects on each call, so their counters add up over a test, and a
// change to Devices shows in the next listing.
class TScriptedManager : public TInterfacedObject, public virtual IMtpDeviceManager {
public:
  uint32_t GetDevices(std::vector<Ref<IMtpDevice>>& pDevices) override {
    pDevices.assign(Devices.begin(), Devices.end());
    return 0;
  }
  std::vector<Ref<TScriptedDevice>> Devices;
};

// Sets Name and leaves OriginalFileName empty, the reverse of Folder, so both sources of a display
// name are used.
TMtpObjectValues Storage(const std::string& pId, const std::string& pName) {
  TMtpObjectValues v;
  v.Id = pId;
  v.Name = pName;
  v.ContentType = TMtpContentType::mctFunctionalObject;
  v.Category = TMtpFunctionalCategory::mfcStorage;
  return v;
}
TMtpObjectValues Folder(const std::string& pId, const std::string& pName) {
  TMtpObjectValues v;
  v.Id = pId;
  v.OriginalFileName = pName;
  v.ContentType = TMtpContentType::mctFolder;
  return v;
}
// Both names may be empty, which exercises the fallback from original name to name to id. The
// modification time is fixed and the creation time left unset; the batch test checks both.
TMtpObjectValues File(const std::string& pId, const std::string& pOriginal, const std::string& pName, int64_t pSize) {
  TMtpObjectValues v;
  v.Id = pId;
  v.OriginalFileName = pOriginal;
  v.Name = pName;
  v.Size = pSize;
  v.Modified = 1700000000;
  return v;
}

struct TEntry {
  std::string Name;
  int64_t Size;
  uint32_t Attributes;
  bool operator==(const TEntry&) const = default;
};
// GoogleTest prints entries through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& s, const TEntry& e) { return s << e.Name << "/" << e.Size << "/" << e.Attributes; }

// Runs from the enumerator's present position to its end, so the enumerator needs a Reset before
// it can list again.
std::vector<TEntry> Entries(IHierarchicalEnumerator& pEnumerator) {
  std::vector<TEntry> entries;
  while (pEnumerator.Next()) entries.push_back({pEnumerator.GetObjectName(), pEnumerator.GetSize(), pEnumerator.GetAttributes().Value});
  return entries;
}

// Builds the same phone for each test and puts it behind the process-wide device manager. TearDown
// undoes the global changes, so later tests do not meet the scripted devices.
class PortableDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // With a step of 0 the growing waits for a busy device are 0 ms throughout, so using up the
    // retries costs no waiting time.
    TKivWPDevice::SetBusyWaitStep(0);
    fManager = Make<TScriptedManager>();
    // The phone's friendly name cannot be read: it is found by its description. A second device
    // of the same name comes later and is never chosen.
    fPhone = Make<TScriptedDevice>("usb:1,4", "", "Pixel 7");
    fPhone->Add("DEVICE", Storage("s1", "Internal shared storage"));
    // A functional object that is no storage; the enumeration has to leave it out.
    TMtpObjectValues service = Storage("svc", "Contacts");
    service.Category = TMtpFunctionalCategory::mfcOther;
    fPhone->Add("DEVICE", service);
    fPhone->Add("s1", Folder("o1", "DCIM"));
    fPhone->Add("s1", File("o2", "", "notes.txt", 10));
    fPhone->Add("s1", File("o3", "", "", 20));
    fPhone->Add("o1", Folder("o4", "Camera"));
    // The blanks around the name must be gone in the listing, and the two flags must come out as
    // 0x2 and 0x4.
    TMtpObjectValues hidden = File("o5", "  .thumbs  ", "", 5);
    hidden.Hidden = true;
    hidden.System = true;
    fPhone->Add("o1", hidden);
    // 5 GiB does not fit in 32 bits, so a size cut short on its way would show.
    fPhone->Add("o4", File("o6", "VID_0001.mp4", "Video", 5LL * 1024 * 1024 * 1024));
    // With the video this makes 24 objects in the folder; the picture sizes run from 1000 to 1022.
    for (int i = 0; i < 23; ++i) fPhone->Add("o4", File("p" + std::to_string(i), "IMG_" + std::to_string(1000 + i) + ".jpg", "", 1000 + i));
    // Its name differs from the phone's in letter case alone. Names match regardless of case, so
    // the order in the list decides.
    fTwin = Make<TScriptedDevice>("usb:1,5", "pixel 7", "");
    fManager->Devices = {fPhone, fTwin};
    SetMtpDeviceManager(fManager);
    // Starts from an empty registry, so that the factory can resolve a path through the device
    // enumerator alone.
    THierarchicalEnumeratorFactory::UnregisterAll();
    RegisterPortableDeviceEnumerator();
  }
  // A null manager brings the real one back, and the wait step returns to 10 ms.
  void TearDown() override {
    THierarchicalEnumeratorFactory::UnregisterAll();
    SetMtpDeviceManager(nullptr);
    TKivWPDevice::SetBusyWaitStep(10);
  }
  Ref<TScriptedManager> fManager;
  Ref<TScriptedDevice> fPhone, fTwin;
};

TEST_F(PortableDeviceTest, EveryPathFormReachesTheSameDeviceAndFolder) {
  const std::string thisPC = TWPDEnumerator::ThisPCName();
  // 0x10 is the directory attribute, 0x2 hidden and 0x4 system. A folder reports size 0.
  const std::vector<TEntry> dcim = {{"Camera", 0, 0x10}, {".thumbs", 5, 0x2 | 0x4}};
  for (const std::string& path :
       {"mtp:" + thisPC + "\\Pixel 7\\Internal shared storage\\DCIM",
        thisPC + "\\Pixel 7\\Internal shared storage\\DCIM\\", std::string("PIXEL 7\\internal shared storage\\dcim"),
        // The computer's earlier name, as stored paths may have it.
        std::string("This PC\\Pixel 7\\Internal shared storage\\DCIM")}) {
    SCOPED_TRACE(path);
    Ref<IHierarchicalEnumerator> enumerator =
        THierarchicalEnumeratorFactory::CreateForPath(path, THierarchicalEnumeratorOptions::Empty(), true);
    EXPECT_EQ(Entries(*enumerator), dcim);
    EXPECT_TRUE(SupportsThroughDecorators<ISingleThreaded>(enumerator));
  }
  EXPECT_EQ(fTwin->Opens, 0) << "the first device of a name is the one used";
  // The prefix is matched with its letter case: "mtp:" is accepted above, "MTP:" is not. The loop
  // variable is a copy because CreateForPath takes its path by non-const reference.
  for (std::string other : {std::string("/media/phone"), std::string("C:\\DCIM"), std::string("\\\\server\\share"),
                            std::string("MTP:Pixel 7"), std::string("Nokia\\Phone"), std::string("ftp:Pixel 7")})
    EXPECT_FALSE(TWPDEnumerator::CreateForPath(other, {})) << other;
}

TEST_F(PortableDeviceTest, AScanWalksStoragesFoldersAndFilesInBatches) {
  std::string path = "Pixel 7";
  Ref<IHierarchicalEnumerator> device = TWPDEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(device);
  // The service object never appears; the storage is a folder.
  ASSERT_TRUE(device->Next());
  EXPECT_EQ(device->GetObjectName(), "Internal shared storage");
  EXPECT_TRUE(device->IsFolder());
  EXPECT_EQ(device->GetFullPath(), TWPDEnumerator::ThisPCName() + "\\Pixel 7\\Internal shared storage");
  // The child enumerator belongs to the current object, so it is taken before the next call moves
  // on.
  Ref<IHierarchicalEnumerator> storage = device->GetChildHierarchicalEnumerator();
  // The service object was added after the storage, so an end here shows that it was skipped.
  EXPECT_FALSE(device->Next());
  // Without an original file name the object's name, without that its id.
  EXPECT_EQ(Entries(*storage), (std::vector<TEntry>{{"DCIM", 0, 0x10}, {"notes.txt", 10, 0}, {"o3", 20, 0}}));
  storage->Reset(KeepCurrentFlags);
  ASSERT_TRUE(storage->Next());
  Ref<IHierarchicalEnumerator> camera = storage->GetChildHierarchicalEnumerator();
  ASSERT_TRUE(camera->Next());
  // Camera is the first child of DCIM. The assignment drops the DCIM enumerator; the connection
  // stays open through the others.
  camera = camera->GetChildHierarchicalEnumerator();
  std::vector<TEntry> shots = Entries(*camera);
  ASSERT_EQ(shots.size(), 24u) << "three batches of ids";
  EXPECT_EQ(shots[0], (TEntry{"VID_0001.mp4", 5LL * 1024 * 1024 * 1024, 0}));
  EXPECT_EQ(shots.back().Name, "IMG_1022.jpg");
  camera->Reset(KeepCurrentFlags);
  ASSERT_TRUE(camera->Next());
  EXPECT_EQ(camera->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_ObjectID)), "o6");
  EXPECT_NE(camera->GetLastChangeDate().ToUInt64(), 0u);
  // File sets no creation time, and a missing time reads as 0.
  EXPECT_EQ(camera->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_CreationDate)), 0);
  EXPECT_FALSE(camera->GetChildHierarchicalEnumerator());
  EXPECT_EQ(fPhone->Opens, 1) << "one connection serves the whole scan";
  // The enumerators share one device object, so the connection closes once the last of them is
  // released.
  device = nullptr;
  storage = nullptr;
  camera = nullptr;
  EXPECT_EQ(fPhone->Closes, 1);
}

TEST_F(PortableDeviceTest, TheDataOfAFileIsReadThroughTheDevice) {
  std::string path = "Pixel 7\\Internal shared storage";
  Ref<IHierarchicalEnumerator> storage = TWPDEnumerator::CreateForPath(path, {});
  // The first step lands on DCIM, the second on notes.txt.
  ASSERT_TRUE(storage->Next());
  ASSERT_TRUE(storage->Next());
  ASSERT_EQ(storage->GetObjectName(), "notes.txt");
  // The first read has to absorb three refusals before it gets data, without the caller noticing.
  fPhone->BusyReads = 3;
  std::unique_ptr<TStream> stream = Query<IStream>(storage)->OpenStream();
  std::string data;
  char buffer[4];
  while (int64_t n = stream->Read(buffer, sizeof buffer)) data.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(data, "o2o2o2o2o2");
  // A folder has no data to read: the device refuses, and the stream says so.
  storage->Reset(KeepCurrentFlags);
  ASSERT_TRUE(storage->Next());
  std::unique_ptr<TStream> folder = Query<IStream>(storage)->OpenStream();
  // Opening the stream succeeds even for a folder; the refusal surfaces at the first read.
  EXPECT_THROW(folder->Read(buffer, sizeof buffer), EOSError);
}

TEST_F(PortableDeviceTest, MissingFoldersUnpluggedAndBusyDevices) {
  // Gives the error code of the first Next, 0 when it succeeds and 0xFFFFFFFF when there is no
  // enumerator at all. The path is resolved on the first Next, so errors appear there and not at
  // creation.
  auto firstNextError = [](const std::string& pPath) -> uint32_t {
    std::string path = pPath;
    Ref<IHierarchicalEnumerator> enumerator = TWPDEnumerator::CreateForPath(path, {});
    if (!enumerator) return 0xFFFFFFFF;
    try {
      enumerator->Next();
    } catch (const EOSError& e) {
      return e.ErrorCode;
    }
    return 0;
  };
  EXPECT_EQ(firstNextError("Pixel 7\\Internal shared storage\\Music"), 3u);
  // A device that answers "busy" for a while is waited for.
  fPhone->BusyAnswers = 5;
  EXPECT_EQ(firstNextError("Pixel 7\\Internal shared storage"), 0u);
  // Far more refusals than the retries cover, so the listing gives up and reports 3. The counter
  // is cleared afterwards to keep the next case apart from this one.
  fPhone->BusyAnswers = 1000;
  EXPECT_EQ(firstNextError("Pixel 7\\Internal shared storage"), 3u) << "busy for good";
  fPhone->BusyAnswers = 0;
  fPhone->Unplugged = true;
  EXPECT_EQ(firstNextError("Pixel 7"), 1167u);
  fManager->Devices.clear();
  EXPECT_EQ(firstNextError("Pixel 7"), 0xFFFFFFFFu) << "no device, no enumerator";
}

TEST_F(PortableDeviceTest, TheRootCollectionScansADeviceWithItsTotals) {
  // SetUp registers the enumerator but not the root type, which the scan below needs as well.
  RegisterPortableDeviceRoots();
  TScanWaiter waiter;
  TSettingsScope settings{AllStatistics(5)};
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> scanned =
      TDSMCustomRoots::Scan("mtp:" + TWPDEnumerator::ThisPCName() + "\\Pixel 7", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(scanned);
  Ref<TWPDRoot> root(dynamic_cast<TWPDRoot*>(scanned.Get()));
  ASSERT_TRUE(root);
  // The scan has to be finished before its totals can be compared.
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  // rfind with position 0 matches at the start alone, so npos means that the path does not begin
  // with the prefix.
  EXPECT_EQ(root->GetPath().rfind("mtp:", 0), std::string::npos) << root->GetPath();
  ASSERT_TRUE(root->GetDevice());
  EXPECT_EQ(root->GetDevice()->GetIdentifier(), "usb:1,4");
  TTotalsView totals = TotalsOf(*root->GetHierarchicalObject());
  // The sum of 1000 to 1022 is 23 * 1000 + 253 = 23253.
  int64_t pictures = 0;
  for (int i = 0; i < 23; ++i) pictures += 1000 + i;
  // The 3 are notes.txt, o3 and .thumbs; with 23 pictures and the video that makes 27 files.
  EXPECT_EQ(totals.Files, 3 + 23 + 1);
  EXPECT_EQ(totals.Size, 10 + 20 + 5 + 5LL * 1024 * 1024 * 1024 + pictures);
  root->Dispose();
  roots->Dispose();
}

TEST(PortableDevices, TheMachinesOwnDeviceListAnswers) {
  // Whatever is attached: the real manager lists without failing, and a path of a device that
  // is not there finds none.
  SetMtpDeviceManager(nullptr);
  std::vector<Ref<TKivWPDevice>> devices = TKivWPDevice::GetAvailableDevices();
  // Passes with an empty list too, so the test does not depend on attached hardware.
  for (const Ref<TKivWPDevice>& device : devices) EXPECT_FALSE(device->GetIdentifier().empty());
  std::string path = "No such phone 0f3a\\Storage";
  EXPECT_FALSE(TWPDEnumerator::CreateForPath(path, {}));
}

} // namespace
