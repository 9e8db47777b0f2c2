// Saved scans: the exact document the writer produces, write-then-read round trips on small node
// trees (plain and zipped), a hand-written file of an older version, and files that must be
// refused without a crash.
#include "testsupport/Kiv.Test.Text.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "model/Kiv.AssocSizeArray.h"
#include "model/Kiv.FileAge.h"
#include "history/Kiv.Hierarchical.Exporting.SQLite.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "options/Vastmere.Options.h"
#include "history/Vastmere.XML.Compare.h"
#include "history/Vastmere.XML.Parser.h"

#include "testsupport/Kiv.Test.Nodes.h"
#include "history/tests/HistoryTestSupport.h"
#include "testsupport/Kiv.Test.RealScan.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <condition_variable>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using V = TViewType;
using H = THierarchicalObjectType;

using nodes_test::VT;
// BuildScan stores values under these columns and the round trip asks for them again by the same
// pid, so a pid changed in one place must be changed in the other.
TMetaData RootInfo(uint32_t pPid) { return XMLScanRootInfoColumn(pPid); }
TMetaData VolumeInfo(uint32_t pPid) { return XMLScanVolumeColumn(pPid); }

// One day in file time ticks of 100 nanoseconds: 86400 seconds times 10,000,000.
constexpr uint64_t Day = 864000000000ULL;
// File times count from 1601 and time() from 1970. The 11644473600 seconds between the two are
// added before scaling to 100 ns ticks, so time 0 gives 116444736000000000. The result is a whole
// number of seconds.
uint64_t NowFileTime() { return (static_cast<uint64_t>(time(nullptr)) + 11644473600ULL) * 10000000ULL; }

// A scan root with statistics by extension and file age, a list of top files, the header values
// the writer asks for and a record of what a reader set.
class TXmlScanRoot : public nodes_test::TNodesRoot,
                     public virtual IViewTypeSetter,
                     public virtual IFileAgeProvider,
                     public virtual ITopSizeList,
                     public virtual IEnumerable<Ref<IHierarchicalObject>> {
public:
  explicit TXmlScanRoot(std::string pPath) : TNodesRoot(std::move(pPath), true) {}

  std::string GetRootClassName() override { return ClassName; }
  // Returned as the root's class name, which the writer puts into the Type attribute of the Root
  // element. A test can overwrite it before the export, as the virtual root test does with
  // "TVirtualRoot".
  std::string ClassName = "TFileSystemRoot";
  // The top files were created with this root as their constructor argument, so the list is
  // emptied before the base class takes the root down. The inner block ends the lock first, so the
  // base class does not run its teardown with fMutex held.
  void Dispose() override {
    {
      std::lock_guard<std::recursive_mutex> lock(fMutex);
      fTop.clear();
    }
    TNodesRoot::Dispose();
  }

  // The folder count comes from the node tree and needs no stored value. Other columns are looked
  // up in Values, and one that was never set, or holds something not numeric, reads as 0. A test
  // that needs a stored file time therefore goes to Values itself and calls FileTimeValue.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == VT(V::vt_Folders)) return Folder()->GetPlainValue(pColumn);
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    auto found = Values.find(Key(pColumn));
    return found != Values.end() && found->second.IsNumeric() ? found->second.AsInt64() : 0;
  }
  // A column that was never set gives an empty string. The round trip relies on this to show that
  // the file system name did not arrive as a column value.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    auto found = Values.find(Key(pColumn));
    return found != Values.end() ? found->second.AsString() : std::string();
  }
  // Both BuildScan and the reader store through here, and a second value for the same column
  // replaces the first.
  void SetValue(const TMetaData& pMetaData, const TVariant& pValue) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    Values[Key(pMetaData)] = pValue;
  }
  // Builds the map key from the format id and the property id alone, so two column objects made in
  // different places meet at the same entry as long as these two agree.
  static std::string Key(const TMetaData& pColumn) { return pColumn.FormatId.ToString() + "/" + std::to_string(pColumn.PropertyId); }

  // Keeps the named values a reader passes on. A null is stored as an empty string. The name
  // "Terminated" sets rsTerminated whatever its value is, and the tests for refused and cancelled
  // files look for that state.
  void SetAttributeValue(const std::string& pName, const TVariant& pValue) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    NamedValues[pName] = pValue.IsNull() ? std::string() : pValue.AsString();
    if (pName == "Terminated") IncludeStates({TRootState::rsTerminated});
  }
  // Records the call and compares nothing. The stored reference keeps the source root object
  // alive, so a test can inspect its tree after the compare reader has returned. The last argument
  // is dropped.
  void CompareWithRoot(const Ref<IInterface>& pOther, uint32_t pFlags, double) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    Comparisons.push_back({Query<IHierarchicalRoot>(pOther), pFlags});
  }
  void CompareWithPath(const std::string& pPath, uint32_t pFlags, double) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    PathComparisons.push_back({pPath, pFlags});
  }
  // Must agree with the date type AddScanned uses to file the ages, since the writer names this
  // type in the header and the document test expects it there as 1.
  TDateType GetFileAgesDateType() override { return TDateType::dtLastChange; }
  Ref<IFileAges> GetFileAges() override { return fAges; }
  void SetFileAges(const Ref<IFileAges>& pAges) override { fAges = pAges; }

  // ---- ITopSizeList
  void RemovePath(const std::string&) override {}
  // Appends in call order, with no sorting by size and no limit on the length. The order the tests
  // see after a load is therefore the order in which the reader added the files.
  void Add(const Ref<IHierarchicalObject>& pItem, bool) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fTop.push_back(pItem);
  }
  // Does nothing, like RemovePath, so the list can only grow until Dispose clears it.
  void Reset(int32_t, bool) override {}
  Ref<IEnumerator<Ref<IHierarchicalObject>>> GetEnumerator() override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return Make<TDeletionSafeEnumerator<Ref<IHierarchicalObject>>>(fTop);
  }
  // Returns a copy made under the lock, so a test can walk it without holding fMutex.
  std::vector<Ref<IHierarchicalObject>> Top() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return fTop;
  }

  // The tests read these containers directly and without the lock, once the load or comparison has
  // returned. Reading a map with [] inserts a missing entry, so an absent named value looks the
  // same as an empty one.
  std::map<std::string, TVariant> Values;
  std::map<std::string, std::string> NamedValues;
  std::vector<std::pair<Ref<IHierarchicalRoot>, uint32_t>> Comparisons;
  std::vector<std::pair<std::string, uint32_t>> PathComparisons;

private:
  std::recursive_mutex fMutex;
  Ref<IFileAges> fAges = Ref<IFileAges>(TFileAges::ConstructDefault());
  std::vector<Ref<IHierarchicalObject>> fTop;
};

// The collection a reader creates its root in.
class TXmlScanRoots : public TInterfacedObject, public virtual IScanRoots {
public:
  // Disposes every root created here. A root obtained through Load must therefore not be used
  // after its collection has gone out of scope, even if a test still holds a reference to it.
  ~TXmlScanRoots() override {
    for (const Ref<TXmlScanRoot>& root : fRoots) root->Dispose();
  }
  void Remove(const Ref<IHierarchicalRoot>&) override {}
  void Add(const Ref<IHierarchicalRoot>&) override {}
  // Creates a new root on each call, whatever the name says: there is no lookup by path, and
  // FindRootByPath finds nothing either. AddedToList gets one entry per root, in the same order as
  // fRoots, so that a test can see whether a source was meant to stay out of the list.
  Ref<IHierarchicalRoot> CreateRootIfNotExists(const std::string& pPath, bool pAddToList) override {
    AddedToList.push_back(pAddToList);
    fRoots.push_back(Make<TXmlScanRoot>(pPath));
    return Ref<IHierarchicalRoot>(fRoots.back());
  }
  Ref<IHierarchicalRoot> FindRootByPath(const std::string&) override { return nullptr; }
  int32_t Count() override { return static_cast<int32_t>(fRoots.size()); }
  Ref<IHierarchicalRoot> First() override { return fRoots.empty() ? nullptr : Ref<IHierarchicalRoot>(fRoots.front()); }
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override {
    std::vector<Ref<IHierarchicalRoot>> all(fRoots.begin(), fRoots.end());
    return Make<TDeletionSafeEnumerator<Ref<IHierarchicalRoot>>>(all);
  }
  // Null when the reader gave up before it asked for a root. The failure tests use this to tell a
  // file refused at once from one that left a half-read root behind.
  Ref<TXmlScanRoot> Last() { return fRoots.empty() ? nullptr : fRoots.back(); }
  std::vector<bool> AddedToList;

private:
  std::vector<Ref<TXmlScanRoot>> fRoots;
};

// Makes a file that belongs to no folder yet. AddScanned then counts it into one.
Ref<TFileData> ScannedFile(const std::string& pName, int64_t pSize, int64_t pAllocated, uint64_t pChanged) {
  Ref<TFileData> file = Make<TFileData>(nullptr);
  file->SetValue(VT(V::vt_Name), TVariant(pName));
  file->SetValue(VT(V::vt_Size), TVariant(static_cast<long long>(pSize)));
  file->SetValue(VT(V::vt_Allocated), TVariant(static_cast<long long>(pAllocated)));
  file->SetValue(VT(V::vt_LastChange), TVariant::FileTime(pChanged));
  return file;
}

// As a scan job does: the sizes climb by themselves, the statistics are counted into every node
// on the way up.
void AddScanned(const Ref<TCustomFolderData>& pFolder, const Ref<TFileData>& pFile) {
  pFolder->AddSizesOf(Ref<IHierarchicalBase>(pFile));
  std::string name = pFile->GetObjectName();
  // Takes the name from its last dot on, so "r.txt" gives ".txt". The name must contain a dot:
  // without one rfind returns npos and substr throws std::out_of_range.
  std::string extension = name.substr(name.rfind('.'));
  // Starts at the file's own folder and ends above the top one. For z.jpg in BuildScan this visits
  // "deep", "a&b" and the root folder, so each of the three has the file in its own extension and
  // age statistics.
  for (Ref<IFolderData> node(pFolder); node; node = node->GetParentFolder()) {
    node->GetExtensionSizeArray()->Add(extension, Ref<IMetaDataFormatter>(pFile));
    node->GetFileAgeDistribution()->AddFile(Ref<IHierarchicalBase>(pFile), TDateType::dtLastChange);
  }
}

// Passes true to have a missing folder made, where the lookups in the tests pass false and get
// null for a folder that is not there. The result is null as well if the node is no
// TCustomFolderData.
Ref<TCustomFolderData> Sub(const Ref<TCustomFolderData>& pParent, const std::string& pName) {
  return Ref<TCustomFolderData>(
      dynamic_cast<TCustomFolderData*>(pParent->GetSubFolder(pName, true, H::htFolder).Get()));
}

Ref<IHierarchicalObject> TopFile(TXmlScanRoot* pRoot, const std::string& pName, const std::string& pFolder, int64_t pSize,
                                 uint32_t pAttributes) {
  Ref<THierarchicalObject> file = Make<THierarchicalObject>(pRoot);
  file->SetValue(VT(V::vt_Name), TVariant(pName));
  file->SetValue(VT(V::vt_PathWithoutName), TVariant(pFolder));
  file->SetValue(VT(V::vt_Size), TVariant(static_cast<long long>(pSize)));
  // The allocated size differs from the size by 100 so that a mix-up of the two shows: a size of
  // 7000 must come out as Allocated 7100.
  file->SetValue(VT(V::vt_Allocated), TVariant(static_cast<long long>(pSize + 100)));
  file->SetValue(VT(V::vt_Attributes), TVariant(static_cast<long long>(pAttributes)));
  // A fixed date whose halves are easy to check: the high part 0x01234567 is 19088743 and the low
  // part 0x89ABCDEF is 2309737967. The low part has its top bit set and would turn negative if it
  // were written as a signed number.
  file->SetValue(VT(V::vt_LastChange), TVariant::FileTime(0x0123456789ABCDEFULL));
  file->SetValue(VT(V::vt_CreationDate), TVariant::FileTime(0x01D0000000000001ULL));
  return file;
}

// /data: one file of its own (so a "[Files]" node appears with the first sub-folder), a folder
// with an ampersand in its name holding files and a sub-folder, and an empty folder.
Ref<TXmlScanRoot> BuildScan(const std::string& pPath = "/data") {
  // The sizes add up to 100 + 1000 + 50 + 7000 = 8150 for the whole tree and 8050 for "a&b", with
  // four files and three folders. Several tests hold these totals as plain numbers, so a file
  // added or resized here must be followed up there.
  Ref<TXmlScanRoot> root = Make<TXmlScanRoot>(pPath);
  uint64_t now = NowFileTime();
  Ref<TCustomFolderData> top = root->Folder();
  // Has to come before the first call of Sub, because the test wants a folder that already owns a
  // file when it gets its first sub-folder.
  AddScanned(top, ScannedFile("r.txt", 100, 4096, now - 2 * Day));
  Ref<TCustomFolderData> a = Sub(top, "a&b");
  AddScanned(a, ScannedFile("x.jpg", 1000, 4096, now - 40 * Day));
  AddScanned(a, ScannedFile("y.txt", 50, 4096, now - 400 * Day));
  Ref<TCustomFolderData> deep = Sub(a, "deep");
  AddScanned(deep, ScannedFile("z.jpg", 7000, 8192, now - 3 * Day));
  Sub(top, "empty");
  // Stored as a plain number, so GetPlainValue can return it when the round trip compares the scan
  // date. The reader stores a file time instead, which is why that test reads the two sides
  // differently.
  root->SetValue(RootInfo(5), TVariant(static_cast<long long>(now)));
  root->SetValue(RootInfo(102), TVariant(3LL));
  root->SetValue(RootInfo(4), TVariant(std::string("ext4")));
  root->SetValue(RootInfo(1), TVariant(4096LL));
  root->SetValue(RootInfo(104), TVariant(1LL));
  // Holds each of the four characters that the HTML encoding replaces.
  root->SetValue(VT(V::vt_Title), TVariant(std::string("Data <&> \"scan\"")));
  root->SetValue(VolumeInfo(3), TVariant(1000000LL));
  root->SetValue(VolumeInfo(2), TVariant(250000LL));
  // 0x80000020 has bit 31 set. As a signed 32-bit number that is 2147483680 - 4294967296 =
  // -2147483616, the form the document test expects.
  root->Add(TopFile(root.Get(), "z.jpg", "/data/a&b/deep/", 7000, 0x80000020u), false);
  root->Add(TopFile(root.Get(), "x.jpg", "/data/a&b/", 1000, 0x20u), false);
  return root;
}

TXMLExportOptions Columns() {
  TXMLExportOptions options;
  // The size column is listed on purpose, so that the document test can show that the writer
  // leaves its element out. Owner and error are set on no folder of BuildScan and stand for
  // columns without a value.
  options.Columns = {VT(V::vt_Name),  VT(V::vt_Size),  VT(V::vt_Attributes), VT(V::vt_LastChange),
                     VT(V::vt_Error), VT(V::vt_Owner), VT(V::vt_CreationDate)};
  return options;
}

// The mask can only be read by setting it, so it is set to 022 for a moment and then put back. It
// belongs to the whole process: a file created by another thread in between would get the
// temporary mask.
mode_t ProcessUmaskForTest() {
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Reads bytes as they are, with no change of line ends. A file that cannot be opened gives an
// empty string and no error, so a missing file shows up in the comparison that follows.
std::string ReadAll(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held before. Binary mode keeps the "\r\n" and the odd bytes of the
// hand-written files, and the stream is closed on return, so the reader finds the whole text.
void WriteAll(const std::string& pPath, const std::string& pText) {
  std::ofstream out(pPath, std::ios::binary);
  out << pText;
}

class XmlScanTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-xmlscan");
    fDir = fTemp.Path();
  }
  // Roots are ended before their folder is deleted. A TXmlScanRoot that a test makes without Scan
  // should be pushed into fScans, or nothing here will dispose of it.
  void TearDown() override {
    for (const Ref<TXmlScanRoot>& root : fScans) root->Dispose();
    fTemp.Remove();
  }
  test::TTempDir fTemp;
  std::string PathOf(const std::string& pName) const { return (fDir / pName).string(); }
  // Builds the standard tree under the given path and hands it to TearDown for disposal. The path
  // is just a name: nothing has to exist on disk.
  Ref<TXmlScanRoot> Scan(const std::string& pPath = "/data") {
    fScans.push_back(BuildScan(pPath));
    return fScans.back();
  }
  // The files left in the folder (no temporary ones may stay).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fDir)) names.push_back(entry.path().filename().string());
    // A directory iterator has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path fDir;
  std::vector<Ref<TXmlScanRoot>> fScans;
};

// What two trees must agree on, node by node. The defaulted comparison covers every field, so a
// field added here is checked by all the tests that use ExpectSameTree.
struct TNodeView {
  std::string Name;
  H Type;
  int64_t Size, Allocated, Files, Folders;
  bool operator==(const TNodeView&) const = default;
};
// Found by GoogleTest when a comparison fails, so the message shows names and totals in place of
// raw bytes.
std::ostream& operator<<(std::ostream& pStream, const TNodeView& p) {
  return pStream << p.Name << " type " << static_cast<int>(p.Type) << " {" << p.Size << ", " << p.Allocated << ", "
                 << p.Files << ", " << p.Folders << "}";
}

// The tree in walk order, with the name, kind and totals of each node.
void Flatten(const Ref<IHierarchicalElement>& pNode, std::vector<TNodeView>& pOut) {
  // Writes the parent before its children, so position 0 is the root folder. Only containers are
  // walked further. The function calls itself once per level, so it suits small trees; the tests
  // with very deep chains walk down with a loop.
  pOut.push_back({pNode->GetFormattedString(VT(V::vt_Name)), pNode->GetHierarchicalObjectType(),
                  pNode->GetPlainValue(VT(V::vt_Size)), pNode->GetPlainValue(VT(V::vt_Allocated)),
                  pNode->GetPlainValue(VT(V::vt_Files)), pNode->GetPlainValue(VT(V::vt_Folders))});
  if (auto* container = dynamic_cast<TContainerHierarchicalElement*>(pNode.Get())) {
    Ref<IEnumerator<Ref<IHierarchicalElement>>> children = container->GetEnumerator();
    while (children->MoveNext()) Flatten(children->GetCurrent(), pOut);
  }
}

// The root folder's name is the root's own; the nodes below must match exactly.
void ExpectSameTree(const Ref<IHierarchicalElement>& pWritten, const Ref<IHierarchicalElement>& pRead) {
  std::vector<TNodeView> before, after;
  Flatten(pWritten, before);
  Flatten(pRead, after);
  // Ends just this helper when the counts differ, and the calling test goes on. It also keeps the
  // comparison below from listing two trees that have shifted against each other.
  ASSERT_EQ(before.size(), after.size());
  // The name of the loaded root folder follows its own root's path, which carries the "dsmxml:"
  // prefix. It is overwritten so that the comparison covers the top folder's kind and totals but
  // not its name.
  after[0].Name = before[0].Name;
  EXPECT_EQ(after, before);
}

std::map<std::string, std::tuple<int64_t, int64_t, int64_t>> Extensions(const Ref<IHierarchicalElement>& pNode) {
  // Maps each extension to size, allocated size and file count. For the root folder of BuildScan,
  // ".jpg" has the size 1000 + 7000 = 8000 and ".txt" has 100 + 50 = 150. A map makes the
  // comparison independent of the order in which the array gives its keys.
  std::map<std::string, std::tuple<int64_t, int64_t, int64_t>> result;
  Ref<ICustomAssocSizeArray> array = QueryObject<IDistributionProvider>(pNode)->GetExtensionSizeArray();
  for (const std::string& key : array->GetKeys(true)) {
    Ref<IBasicSizeData> value;
    array->TryGetValue(key, value);
    result[key] = {value->GetSize(), value->GetAllocated(), value->GetFiles()};
  }
  return result;
}

std::vector<std::tuple<int64_t, int64_t, int64_t>> Ages(const Ref<IHierarchicalElement>& pNode) {
  // Keeps the buckets in the order of the distribution, so two results are equal only if every age
  // range holds the same totals at the same place.
  std::vector<std::tuple<int64_t, int64_t, int64_t>> result;
  Ref<IFileAgeDistribution> ages = QueryObject<IDistributionProvider>(pNode)->GetFileAgeDistribution(nullptr, TDateType::dtNone);
  for (const Ref<IBasicSizeData>& bucket : ages->ToArray())
    result.emplace_back(bucket->GetSize(), bucket->GetAllocated(), bucket->GetFiles());
  return result;
}

Ref<TXmlScanRoot> Load(const Ref<TXmlScanRoots>& pRoots, const std::string& pFile, std::string* pError = nullptr,
                       std::string* pWarning = nullptr) {
  // The reader has its root created by pRoots, so the cast back to the test's own type succeeds
  // for a file that was read. A refused file gives null here as well, and pError then holds the
  // reason.
  Ref<IHierarchicalRoot> root = TVMXMLReader::ReadRootFromXMLFile(Ref<IScanRoots>(pRoots), pFile, pError, pWarning);
  return Ref<TXmlScanRoot>(dynamic_cast<TXmlScanRoot*>(root.Get()));
}

// ---- The document -----------------------------------------------------------------------------

TEST_F(XmlScanTest, WritesTheDocumentInItsExactForm) {
  // The path itself holds an ampersand, so the encoding of the Path element is checked along with
  // that of the title.
  Ref<TXmlScanRoot> scan = Scan("/data/a&b");
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("s.xml"), Columns()));
  std::string text = ReadAll(PathOf("s.xml"));

  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the document's first two lines.
  EXPECT_EQ(
      text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<Root Type=\"TFileSystemRoot\">\n", 0),
      0u)
      << text.substr(0, 200);
  // The path and title are HTML-encoded before the XML escaping.
  EXPECT_NE(text.find("<Path>/data/a&amp;amp;b</Path>\n"), std::string::npos);
  // Two encodings lie on top of each other: "<" first becomes "&lt;", and then its ampersand is
  // escaped again, giving "&amp;lt;". A reader has to undo both, in the reverse order.
  EXPECT_NE(text.find("<Title>Data &amp;lt;&amp;amp;&amp;gt; &amp;quot;scan&amp;quot;</Title>\n"), std::string::npos);
  // The document writes true as -1 and false as 0. The date type 1 stands for dtLastChange, the
  // answer the root gives.
  EXPECT_NE(text.find("<DoCreateFileAges FileAgesDateType=\"1\">-1</DoCreateFileAges>\n"), std::string::npos);
  EXPECT_NE(text.find("<IsFullExport>-1</IsFullExport>\n"), std::string::npos);
  EXPECT_NE(text.find("<IsCompared>0</IsCompared>\n"), std::string::npos);
  // Bit 31 of a top file's attributes gives a negative number; the file time halves are unsigned.
  EXPECT_NE(text.find("<TopFile name=\"z.jpg\" Path=\"/data/a&amp;b/deep/\" Size=\"7000\" Allocated=\"7100\" "
                      "FileAttributes=\"-2147483616\" LastChangeLow=\"2309737967\" LastChangeHigh=\"19088743\""),
            std::string::npos);
  // Every column element is there, empty ones too; the error message only with an error; the
  // skipped size column never.
  EXPECT_NE(text.find("<Owner></Owner>\n"), std::string::npos);
  // The dates of a folder are file-time elements.
  EXPECT_NE(text.find("<LastChangeDate Low=\""), std::string::npos);
  EXPECT_NE(text.find("<CreationDate Low=\""), std::string::npos);
  EXPECT_EQ(text.find("ErrorMessage"), std::string::npos);
  EXPECT_EQ(text.find("<Size>"), std::string::npos);
  EXPECT_EQ(text.find("Wasted="), std::string::npos);
  // The node for r.txt, the one file that lies directly in the top folder beside sub-folders.
  EXPECT_NE(text.find("IsFilesNode=\"-1\""), std::string::npos);
  // A node with children carries no statistics of its own.
  size_t named = text.find("<Name>a&amp;b</Name>\n");
  ASSERT_NE(named, std::string::npos);
  // The text from the folder's name up to the next Folder element holds what the node writes about
  // itself, because children follow their parent's own elements. Searching the whole text would
  // find the statistics of the leaves.
  size_t child = text.find("<Folder ", named);
  ASSERT_NE(child, std::string::npos);
  EXPECT_EQ(text.substr(named, child - named).find("SizeArray"), std::string::npos);
  EXPECT_NE(text.find("<TExtensionSizeArray>\n<Item name="), std::string::npos);
  // "</Root>" and its line end are 8 characters, so the text must end exactly there with nothing
  // after it.
  EXPECT_TRUE(text.size() > 2 && text.substr(text.size() - 8) == "</Root>\n");
  if (::testing::Test::HasFailure()) std::cerr << text;
}

TEST_F(XmlScanTest, AnEmptyTopListIsOneEmptyElement) {
  // A root without a single stored value: no title, no scan date and no top files. The writer must
  // still put out the elements, with nothing in them.
  Ref<TXmlScanRoot> bare = Make<TXmlScanRoot>("/bare");
  fScans.push_back(bare);
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(bare->GetHierarchicalObject(), PathOf("e.xml"), Columns()));
  std::string text = ReadAll(PathOf("e.xml"));
  EXPECT_NE(text.find("\n<TTopSizeFileList/>\n"), std::string::npos);
  EXPECT_NE(text.find("<DateISO></DateISO>"), std::string::npos);
}

TEST(XmlScanHtml, EncodesFourCharactersAndDecodesReferences) {
  // The apostrophe stays as it is when encoding, although the decoder below understands "&apos;".
  EXPECT_EQ(XMLScanHTMLEncode("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
  // The numbers are decimal code points turned into UTF-8: 228 becomes the two bytes C3 A4, and
  // 128512, which lies above 65535, becomes four. References that are unknown or malformed stay in
  // the text as they stand. The last case shows that decoding happens once, so "&amp;amp;" gives
  // "&amp;" and not "&".
  struct {
    const char* Text;
    const char* Decoded;
  } cases[] = {{"a&amp;b", "a&b"},          {"&lt;&gt;&quot;&apos;", "<>\"'"}, {"&#65;&#228;", "A\xC3\xA4"},
               {"&#128512;", "\xF0\x9F\x98\x80"}, {"&unknown; &#; &#xx;", "&unknown; &#; &#xx;"}, {"&amp;amp;", "&amp;"}};
  for (const auto& c : cases) EXPECT_EQ(XMLScanHTMLDecode(c.Text), c.Decoded) << c.Text;
}

// ---- Round trips ------------------------------------------------------------------------------

class XmlScanRoundTrip : public XmlScanTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each file name of the Forms suite below, so the plain and the zipped form have to
// meet the same expectations.
TEST_P(XmlScanRoundTrip, ReadsBackTheTreeStatisticsAndTopFiles) {
  Ref<TXmlScanRoot> scan = Scan();
  std::string file = PathOf(GetParam());
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), file, Columns()));
  EXPECT_EQ(Files(), std::vector<std::string>{GetParam()});
  // The expected bit is worked out from the process's mask: with 022, 0666 becomes 0644 and the
  // group may read, while with 077 it becomes 0600 and it may not. A temporary file created for
  // the owner alone and then renamed would fail here under the usual mask.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::group_read,
            (0666 & ~ProcessUmaskForTest() & 040) ? fs::perms::group_read : fs::perms::none)
      << "a plain new file, not a private temporary";

  // Without this check the comparisons of statistics below would also pass if both sides were
  // empty.
  ASSERT_EQ(Extensions(scan->GetHierarchicalObject()).size(), 2u) << "the fixture carries statistics";

  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  Ref<TXmlScanRoot> loaded = Load(roots, file, &error);
  ASSERT_TRUE(loaded) << error;
  // A loaded root is marked by the prefix in front of the scanned path, which keeps it apart from
  // a live scan of the same folder.
  EXPECT_EQ(loaded->GetPath(), "dsmxml:/data");

  ExpectSameTree(scan->GetHierarchicalObject(), loaded->GetHierarchicalObject());
  EXPECT_EQ(Extensions(loaded->GetHierarchicalObject()), Extensions(scan->GetHierarchicalObject()));
  EXPECT_EQ(Ages(loaded->GetHierarchicalObject()), Ages(scan->GetHierarchicalObject()));
  Ref<IHierarchicalElement> a = loaded->Folder()->GetSubFolder("a&b", false, H::htFolder);
  ASSERT_TRUE(a);
  EXPECT_EQ(Extensions(a), Extensions(scan->Folder()->GetSubFolder("a&b", false, H::htFolder)));
  // The scan never set attributes on this folder. The reader has to supply the directory bit by
  // itself.
  EXPECT_EQ(a->GetAttributes().Value & 0x10u, 0x10u);

  std::vector<Ref<IHierarchicalObject>> top = loaded->Top(), original = scan->Top();
  ASSERT_EQ(top.size(), original.size());
  // Compared position by position, so the order of the list has to survive too. The first file
  // also shows that its attributes, written as a negative number, come back as 0x80000020.
  for (size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i]->GetFormattedString(VT(V::vt_Name)), original[i]->GetFormattedString(VT(V::vt_Name)));
    EXPECT_EQ(top[i]->GetSize(), original[i]->GetSize());
    EXPECT_EQ(top[i]->GetAllocated(), original[i]->GetAllocated());
    EXPECT_EQ(top[i]->GetAttributes().Value, original[i]->GetAttributes().Value);
    EXPECT_EQ(top[i]->GetPlainValue(VT(V::vt_LastChange)), original[i]->GetPlainValue(VT(V::vt_LastChange)));
    EXPECT_EQ(top[i]->GetPlainValue(VT(V::vt_CreationDate)), original[i]->GetPlainValue(VT(V::vt_CreationDate)));
  }

  EXPECT_EQ(loaded->GetFormattedString(VT(V::vt_Title)), "Data <&> \"scan\"");
  EXPECT_EQ(loaded->GetPlainValue(RootInfo(1)), 4096);
  EXPECT_EQ(loaded->GetPlainValue(RootInfo(102)), 3);
  EXPECT_EQ(loaded->GetPlainValue(VolumeInfo(3)), 1000000);
  EXPECT_EQ(loaded->GetPlainValue(VolumeInfo(2)), 250000);
  EXPECT_EQ(loaded->GetFormattedString(RootInfo(4)), std::string()) << "the file system is a named value";
  EXPECT_EQ(loaded->NamedValues["Filesystem"], "ext4");
  // The expected text is taken from TVariant, so the test does not depend on how a boolean is
  // spelled.
  EXPECT_EQ(loaded->NamedValues["IsPreviousState"], TVariant(true).AsString());
  // The scan date survives to the second (the document holds no fraction).
  uint64_t written = static_cast<uint64_t>(scan->GetPlainValue(RootInfo(5)));
  // Dividing by 10,000,000 ticks drops everything below a second on both sides before they are
  // compared.
  EXPECT_EQ(loaded->Values[TXmlScanRoot::Key(RootInfo(5))].FileTimeValue() / 10000000ULL, written / 10000000ULL);
  // A loaded root must look like one whose scan is over, or callers would take it for a scan still
  // running.
  TRootStates states = loaded->GetState();
  EXPECT_TRUE(states.Contains(TRootState::rsScanFinished));
  EXPECT_FALSE(states.Contains(TRootState::rsScanning));
}

// A scan of a folder on disk by the scan engine, saved and read back.
TEST_F(XmlScanTest, ARealScanRoundTripsWithItsStatisticsAndTopFiles) {
  const std::string top = PathOf("tree") + "/";
  realscan::MakeSmallTree(top);
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  // The three files of the small tree have 5000 + 100 + 3 bytes. The same three sizes are expected
  // from the top list further down.
  ASSERT_EQ(folder->GetPlainValue(VT(V::vt_Size)), 5103);

  for (const char* name : {"real.xml", "real.xml.zip"}) {
    ASSERT_TRUE(TCustomXMLExport::ExportToFile(folder, PathOf(name), Columns())) << name;
    // A new collection for each file, so the root loaded from the plain form is gone before the
    // zipped one is read.
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    std::string error;
    Ref<TXmlScanRoot> loaded = Load(roots, PathOf(name), &error);
    ASSERT_TRUE(loaded) << error;
    SCOPED_TRACE(name);
    ExpectSameTree(folder, loaded->GetHierarchicalObject());
    EXPECT_EQ(Extensions(loaded->GetHierarchicalObject()), Extensions(folder)) << name;
    EXPECT_EQ(Ages(loaded->GetHierarchicalObject()), Ages(folder)) << name;
    // The largest files of the scan, in their order.
    std::vector<std::pair<std::string, int64_t>> read;
    for (const Ref<IHierarchicalObject>& file : loaded->Top())
      read.emplace_back(file->GetFormattedString(VT(V::vt_Name)), file->GetSize());
    EXPECT_EQ(read, (std::vector<std::pair<std::string, int64_t>>{{"b.bin", 5000}, {"a.txt", 100}, {"c.txt", 3}})) << name;
    // A folder's dates read back to the second, its creation date unset where the file system has none.
    auto seconds = [](uint64_t pFileTime) { return pFileTime / 10000000ULL; };
    // The empty name stands for the scanned folder itself, which GetSubFolder cannot be asked for.
    // The code therefore checks the first character of the name before it steps down.
    for (const char* sub : {"", "docs"}) {
      Ref<IHierarchicalElement> scanned = *sub ? folder->GetSubFolder(sub, false, H::htFolder) : folder;
      Ref<IHierarchicalElement> back = loaded->GetHierarchicalObject();
      if (*sub) back = back->GetSubFolder(sub, false, H::htFolder);
      ASSERT_TRUE(scanned && back) << sub;
      // Makes sure that the scan found a date at all, since two unset dates would compare as equal
      // in the next check.
      EXPECT_NE(scanned->GetLastChangeDate().Date, 0u) << sub;
      EXPECT_EQ(seconds(back->GetLastChangeDate().Date), seconds(scanned->GetLastChangeDate().Date)) << sub;
      EXPECT_EQ(seconds(CreationDateOf(back->GetPlainValue(VT(V::vt_CreationDate))).Date),
                seconds(CreationDateOf(scanned->GetPlainValue(VT(V::vt_CreationDate))).Date))
          << sub;
    }
  }
  // This root comes from the scan engine and is not in fScans, so TearDown will not end it.
  root->Dispose();
}

// Saved at a level that includes files, a real scan lists every file on disk with its size, in
// folders with and without sub-folders; the level without files lists none.
TEST_F(XmlScanTest, ARealScanSavedWithFilesListsEveryFileOnDisk) {
  namespace fs = std::filesystem;
  const std::string top = PathOf("tree") + "/";
  realscan::MakeSmallTree(top);
  // A folder without sub-folders. Its files hang directly below it, while files that lie next to
  // sub-folders are gathered in a "[Files]" node, so both places are covered. One of the two files
  // is empty, to show that a size of 0 is listed as well.
  fs::create_directories(top + "leaf");
  std::ofstream(top + "leaf/one") << std::string(7, 'x');
  std::ofstream(top + "leaf/zero");
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  const std::vector<std::string> onDisk = realscan::FilesOnDisk(top);
  ASSERT_EQ(onDisk.size(), 5u);
  // Collects "size path" for each Folder element whose path is a regular file on disk, sorted to
  // match the list from FilesOnDisk. The disk decides what is a file, so a wrong mark in the
  // document cannot hide an entry. The path is used as it stands in the XML, so the tree must not
  // hold names that need escaping.
  auto filesIn = [&](const std::string& pFile) {
    std::ifstream in(pFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    // Matches a Folder element that is no "[Files]" node, steps over the elements whose names do
    // not begin with S, and takes the size from the SizeData that follows. The first group is the
    // path and the second the size. An element starting with S written before SizeData would break
    // the match.
    static const std::regex folder("<Folder fullpath=\"([^\"]*)\" IsFilesNode=\"0\"(?: IsFile=\"-1\")?>[^<]*(?:<[^S/][^>]*>[^<]*(?:</[^>]*>)?[^<]*)*<SizeData Size=\"([0-9]+)\"");
    std::vector<std::string> files;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), folder); it != std::sregex_iterator(); ++it)
      if (fs::is_regular_file((*it)[1].str())) files.push_back((*it)[2].str() + " " + (*it)[1].str());
    std::sort(files.begin(), files.end());
    return files;
  };
  TXMLExportOptions options = Columns();
  // The recursion level alone decides whether files are written: the export with the plain Columns
  // at the end of this test lists none for the same scan.
  options.RecursionLevel = TRecursionLevel::Unrestricted();
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(root->GetHierarchicalObject(), PathOf("files.xml"), options));
  EXPECT_EQ(filesIn(PathOf("files.xml")), onDisk);
  // Read back, the files are files again, below their folder or its "[Files]" node, and every
  // total and statistic is the scan's.
  {
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    std::string error;
    Ref<TXmlScanRoot> loaded = Load(roots, PathOf("files.xml"), &error);
    ASSERT_TRUE(loaded) << error;
    ExpectSameTree(root->GetHierarchicalObject(), loaded->GetHierarchicalObject());
    EXPECT_EQ(Extensions(loaded->GetHierarchicalObject()), Extensions(root->GetHierarchicalObject()));
    Ref<IHierarchicalElement> leaf = loaded->Folder()->GetSubFolder("leaf", false, H::htFolder);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(Extensions(leaf), Extensions(root->GetHierarchicalObject()->GetSubFolder("leaf", false, H::htFolder)));
    std::vector<std::string> kinds;
    std::vector<TNodeView> nodes;
    Flatten(loaded->GetHierarchicalObject(), nodes);
    // Counts nodes by the type they have after the load, so a file that came back as a folder
    // would be missing from the list.
    for (const TNodeView& node : nodes)
      if (node.Type == H::htFile) kinds.push_back(node.Name);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"a.txt", "b.bin", "c.txt", "one", "zero"}));
  }
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(root->GetHierarchicalObject(), PathOf("folders.xml"), Columns()));
  EXPECT_EQ(filesIn(PathOf("folders.xml")), std::vector<std::string>{});
  root->Dispose();
}

// A real tree deeper than the call stack could follow folder by folder, saved to SQLite and to
// XML: every folder's path is its parent's and its name, the file at the bottom is a row of the
// last folder, and the XML file reads back with every level.
TEST_F(XmlScanTest, ARealScanOfA16000LevelTreeIsSavedWithEveryPathAndReadBack) {
  // Each level adds "d/", two characters, to the path. Spelled out for all 16001 folders, that
  // comes to about 256 million characters, so both the time and the memory of this test grow with
  // the square of this number.
  constexpr int Levels = 16000;
  const std::string top = PathOf("deep") + "/";
  const std::string bottom = realscan::MakeDeepChain(top, Levels);
  // Removes the chain in its destructor, so it happens on an early return from a failed ASSERT as
  // well. It runs before TearDown, which then finds no chain left in the temporary folder.
  struct TRemove {
    std::string Top;
    ~TRemove() { realscan::RemoveDeepChain(Top, Levels); }
  } remove{top};
  Ref<TCustomRoot> root = realscan::ScanAndWait(top, std::chrono::minutes(15));
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  ASSERT_EQ(folder->GetPlainValue(VT(V::vt_Folders)), Levels);
  ASSERT_EQ(folder->GetPlainValue(VT(V::vt_Files)), 1);

  const std::string database = PathOf("deep.sqlite");
  ASSERT_TRUE(ExportToSQLite(folder, database, {VT(V::vt_Name), VT(V::vt_Owner)}, nullptr));
  auto sql = [&](const std::string& pQuery) { return historytest::HistoryFixture::Sql(database, pQuery); };
  // The top folder is a row too, hence 16001 rows. SQLite counts the length of a text in
  // characters, not bytes, so the expected length is given in code points. The highest NS_RIGHT is
  // expected to equal the number of folders.
  EXPECT_EQ(sql("SELECT COUNT(*), MAX(LENGTH(FULL_PATH)), MAX(NS_RIGHT) FROM FOLDERS;"),
            std::to_string(Levels + 1) + "|" + std::to_string(test::CodePoints(bottom)) + "|" + std::to_string(Levels + 1));
  EXPECT_EQ(sql("SELECT FULL_PATH FROM FOLDERS WHERE PARENT_ID = 0;"), top);
  // Joins each folder to its parent and counts those whose path is not the parent's plus "d/". The
  // top folder has no parent row and drops out of the join, which is why its path was checked
  // separately.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM FOLDERS c JOIN FOLDERS p ON p.FO_ID = c.PARENT_ID "
                "WHERE c.FULL_PATH <> p.FULL_PATH || 'd/';"),
            "0");
  // The file's row must point to the deepest folder. The length of that folder's path is enough to
  // identify it, since each level has a different one.
  EXPECT_EQ(sql("SELECT f.FILE_NAME, f.REAL_SIZE, LENGTH(d.FULL_PATH) FROM FILES f JOIN FOLDERS d ON d.FO_ID = f.PARENT_ID;"),
            "leaf|3|" + std::to_string(test::CodePoints(bottom)));

  ASSERT_TRUE(TCustomXMLExport::ExportToFile(folder, PathOf("deep.xml"), Columns()));
  // The scanned tree is released before the file is read back, and the variable folder must not be
  // used from here on.
  root->Dispose();
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  Ref<TXmlScanRoot> loaded = Load(roots, PathOf("deep.xml"), &error);
  ASSERT_TRUE(loaded) << error;
  Ref<IHierarchicalElement> node = loaded->GetHierarchicalObject();
  // Goes down one level per turn without recursion. At level 0 the count is 16000 and it falls by
  // one each time. ASSERT stops at the first wrong level, where EXPECT could print thousands of
  // messages.
  for (int level = 0; level < Levels && node; ++level) {
    ASSERT_EQ(node->GetPlainValue(VT(V::vt_Folders)), Levels - level) << level;
    node = node->GetSubFolder("d", false, H::htFolder);
  }
  ASSERT_TRUE(node);
  EXPECT_EQ(node->GetPlainValue(VT(V::vt_Files)), 1);
  // A loaded scan's paths are those of its "dsmxml:" root.
  EXPECT_EQ(node->GetFullPath(), "dsmxml:" + bottom);
}

// A small file can nest folders so deep that the paths below them, which every export writes
// out, add up to many times its size: such a file is refused, and one that spells its paths out
// is read.
TEST_F(XmlScanTest, NestingWhosePathsFarOutgrowTheFileIsRefused) {
  // Builds folders nested pLevels deep. Spelled out, the paths grow as "/d/", "/d/1/", "/d/1/2/".
  // Otherwise each one is written as just "/d/" and its own number, which keeps the file short
  // although the folders nest just as deep.
  auto chain = [](int pLevels, bool pSpelledOut) {
    std::string text = "<?xml version=\"1.0\"?><Root Type=\"TFileSystemRoot\"><Version>10.0.0 (10.0.0)</Version>"
                       "<Path>/d</Path>";
    std::string path = "/d/";
    for (int i = 0; i < pLevels; ++i) {
      if (i > 0) path += std::to_string(i) + "/";
      text += "<Folder fullpath=\"" + (pSpelledOut || i == 0 ? path : "/d/" + std::to_string(i) + "/") +
              "\" IsFilesNode=\"0\"><SizeData Size=\"1\" Allocated=\"1\" Files=\"1\"/>";
    }
    for (int i = 0; i < pLevels; ++i) text += "</Folder>";
    return text + "</Root>";
  };
  // At 100000 levels the deepest path would have 588,891 characters, and all the paths together
  // tens of billions, while the file itself has only a short line for each folder.
  WriteAll(PathOf("hostile.xml"), chain(100000, false));
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  EXPECT_FALSE(Load(roots, PathOf("hostile.xml"), &error));
  EXPECT_NE(error.find("nests its folders deeper than their paths can be written"), std::string::npos) << error;

  // The same kind of nesting, but here the file already holds every path in full. This shows that
  // the limit depends on the relation of paths to file size and does not refuse depth as such.
  WriteAll(PathOf("spelled.xml"), chain(3000, true));
  Ref<TXmlScanRoot> loaded = Load(roots, PathOf("spelled.xml"), &error);
  ASSERT_TRUE(loaded) << error;
  // The top folder does not count itself, so 3000 nested folders give 2999.
  EXPECT_EQ(loaded->GetHierarchicalObject()->GetPlainValue(VT(V::vt_Folders)), 2999);
}

TEST_F(XmlScanTest, NamesWithControlCharactersAndBytesThatAreNoUtf8ReadBackAsWritten) {
  // The literal is split before "end" because a hex escape takes every hex digit that follows, and
  // the "e" would become part of \xFE.
  const std::string odd = "ctl\x01tab\tbyte\xFF\xFE" "end";
  Ref<TXmlScanRoot> scan = Scan("/data/" + odd);
  // The odd folder lies in a scan whose own path ends in the same name, so the header path and the
  // names of the nodes both have to carry the bytes through.
  AddScanned(Sub(scan->Folder(), odd), ScannedFile("f\x02.txt", 10, 4096, NowFileTime()));
  // Added after the two top files of BuildScan, which is why the check below looks at the end of
  // the list.
  scan->Add(TopFile(scan.Get(), "t\x03\xC0.bin", "/data/" + odd + "/", 9000, 0x20u), false);
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("odd.xml"), Columns()));
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  Ref<TXmlScanRoot> loaded = Load(roots, PathOf("odd.xml"), &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->GetPath(), "dsmxml:/data/" + odd);
  Ref<IHierarchicalElement> node = loaded->Folder()->GetSubFolder(odd, false, H::htFolder);
  ASSERT_TRUE(node);
  EXPECT_EQ(Extensions(node), Extensions(scan->Folder()->GetSubFolder(odd, false, H::htFolder)));
  std::vector<Ref<IHierarchicalObject>> top = loaded->Top();
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.back()->GetFormattedString(VT(V::vt_Name)), "t\x03\xC0.bin");
  EXPECT_EQ(top.back()->GetFormattedString(VT(V::vt_PathWithoutName)), "/data/" + odd + "/");
}

TEST_F(XmlScanTest, ALoadedScanIsReachableOnlyWhenItsLocalPathExists) {
  // The first folder exists for the length of the test. The others are a missing local path and a
  // network share in its two spellings, which must not be taken for live. All four files must
  // still load.
  struct {
    std::string Path;
    bool Reachable;
  } cases[] = {{fDir.string(), true}, {"/no/such/xmlscan/folder", false}, {"//server/share", false}, {"\\\\server\\share", false}};
  for (const auto& c : cases) {
    Ref<TXmlScanRoot> scan = Scan(c.Path);
    ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("p.xml"), Columns()));
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    Ref<TXmlScanRoot> loaded = Load(roots, PathOf("p.xml"));
    ASSERT_TRUE(loaded) << c.Path;
    EXPECT_EQ(loaded->GetState().Contains(TRootState::rsLive), c.Reachable) << c.Path;
  }
}

// The third name is in upper case and has no ".xml" before ".ZIP", so writer and reader also have
// to agree on a name of that form.
INSTANTIATE_TEST_SUITE_P(Forms, XmlScanRoundTrip, ::testing::Values("scan.xml", "scan.xml.zip", "SCAN.ZIP"));

TEST_F(XmlScanTest, AZippedScanIsAnArchiveWithOneXmlEntry) {
  Ref<TXmlScanRoot> scan = Scan();
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("s.xml.zip"), Columns()));
  int error = 0;
  // Opened with libzip itself, so the check does not depend on the project's own reader.
  zip_t* archive = zip_open(PathOf("s.xml.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
  std::string name = zip_get_name(archive, 0, 0);
  EXPECT_EQ(name.substr(name.size() - 4), ".xml");
  zip_file_t* entry = zip_fopen_index(archive, 0, 0);
  char head[5] = {};
  // Asks for exactly five bytes and expects all of them. They must be the start of the XML
  // declaration, so nothing may stand in front of it.
  ASSERT_EQ(zip_fread(entry, head, 5), 5);
  EXPECT_EQ(std::string(head, 5), "<?xml");
  zip_fclose(entry);
  // Closes the archive without writing anything back. The entry has to be closed before it.
  zip_discard(archive);
}

TEST_F(XmlScanTest, ALimitedDepthExportLoadsWithTheWarningAndTheSameTotals) {
  Ref<TXmlScanRoot> scan = Scan();
  TXMLExportOptions options = Columns();
  // Depth 1 keeps the folders directly below the top. "a&b" becomes a leaf in the file, and "deep"
  // is left out.
  options.RecursionLevel.Value = 1;
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("l.xml"), options));
  EXPECT_NE(ReadAll(PathOf("l.xml")).find("<IsFullExport>0</IsFullExport>"), std::string::npos);

  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error, warning;
  Ref<TXmlScanRoot> loaded = Load(roots, PathOf("l.xml"), &error, &warning);
  ASSERT_TRUE(loaded) << error;
  EXPECT_NE(warning.find("includes information for directories limited to a certain directory level."), std::string::npos);
  Ref<IHierarchicalElement> a = loaded->Folder()->GetSubFolder("a&b", false, H::htFolder);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->GetSubFolder("deep", false, H::htFolder)) << "below the level";
  // The leaf keeps the totals of what was left out, statistics included.
  EXPECT_EQ(a->GetPlainValue(VT(V::vt_Size)), 8050);
  // The statistics of "deep" have to be contained in those of "a&b", since the reader builds the
  // parent's from the leaves it finds. Without them the root would miss the 7000 bytes of z.jpg.
  EXPECT_EQ(Extensions(loaded->GetHierarchicalObject()), Extensions(scan->GetHierarchicalObject()));

  // A depth that reaches the deepest folder leaves nothing out: the file is a full one.
  options.RecursionLevel.Value = 2;
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("d.xml"), options));
  EXPECT_NE(ReadAll(PathOf("d.xml")).find("<IsFullExport>-1</IsFullExport>"), std::string::npos);
  Ref<TXmlScanRoots> again = Make<TXmlScanRoots>();
  // The variable still holds the warning of the first load, so it is emptied before checking that
  // the second one gives none.
  warning.clear();
  ASSERT_TRUE(Load(again, PathOf("d.xml"), &error, &warning)) << error;
  EXPECT_EQ(warning, "");
}

// ---- Failures of writing ------------------------------------------------------------------------

TEST_F(XmlScanTest, ACancelledOrFailedExportLeavesNoFileAndKeepsTheOldOne) {
  Ref<TXmlScanRoot> scan = Scan();
  for (const char* name : {"c.xml", "c.xml.zip"}) {
    // Puts a file where the export is to go. Its content must survive, so the writer may not touch
    // the target before the new file is complete.
    WriteAll(PathOf(name), "old");
    TXMLExportOptions options = Columns();
    Ref<TDummyProgressControl> progress = Make<TDummyProgressControl>();
    // Cancelled before the export begins. A cancelled export returns false, while the missing
    // folder below makes it throw, and callers have to handle both.
    progress->Cancel();
    options.ProgressControl = progress;
    EXPECT_FALSE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf(name), options)) << name;
    EXPECT_EQ(ReadAll(PathOf(name)), "old") << name;
  }
  EXPECT_THROW(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("missing/x.xml"), Columns()),
               Exception);
  EXPECT_EQ(Files(), (std::vector<std::string>{"c.xml", "c.xml.zip"}));
}

TEST_F(XmlScanTest, ATargetNameNearTheLimitStillGetsItsTemporary) {
  Ref<TXmlScanRoot> scan = Scan();
  for (const char* extension : {".xml", ".xml.zip"})
    for (size_t length : {241u, 255u}) {
      // Pads with "s" so that the whole name has the wanted length: for 255 and ".xml.zip" that is
      // 247 letters and 8 for the extension. 255 bytes is the usual limit of a file name on Linux,
      // so a temporary name made by appending to the target's name would not fit.
      std::string name = std::string(length - std::strlen(extension), 's') + extension;
      ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf(name), Columns()))
          << length << extension;
      Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
      std::string error;
      EXPECT_TRUE(Load(roots, PathOf(name), &error)) << error;
      EXPECT_EQ(Files(), std::vector<std::string>{name}) << "no temporary stays";
      // Cleared for the next round, which again expects exactly one file in the folder.
      fs::remove(PathOf(name));
    }
}

// ---- Older files and malformed ones -------------------------------------------------------------

TEST_F(XmlScanTest, ReadsTheFormsOfOlderVersions) {
  // The environment variable names the folder with the test files. Without it they are looked for
  // next to this source file, which works as long as the sources are still where they were
  // compiled.
  const char* data = std::getenv("KIV_TEST_DATA");
  fs::path base = data ? fs::path(data) : fs::path(__FILE__).parent_path() / "data";
  std::string fixture = (base / "xmlscan" / "legacy-8.xml").string();
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  Ref<TXmlScanRoot> loaded = Load(roots, fixture, &error);
  ASSERT_TRUE(loaded) << error;
  // Before 9.0.2 the path was written without HTML encoding; the title is decoded always.
  EXPECT_EQ(loaded->GetPath(), "dsmxml:/srv/a&amp;b");
  EXPECT_EQ(loaded->GetFormattedString(VT(V::vt_Title)), "T&T");
  EXPECT_EQ(loaded->GetPlainValue(VolumeInfo(3)), 5000) << "UsedBytesOnDrive";
  EXPECT_EQ(loaded->NamedValues["DoUsersStatistics"], "0");
  EXPECT_NE(loaded->Values[TXmlScanRoot::Key(RootInfo(5))].FileTimeValue(), 0u) << "the locale date";

  std::vector<Ref<IHierarchicalObject>> top = loaded->Top();
  ASSERT_EQ(top.size(), 1u) << "a top file of size 0 is left out";
  // More than 32 bits can hold: 4294967301 bytes. A reader that dropped the upper half would
  // report 5.
  EXPECT_EQ(top[0]->GetSize(), (int64_t{1} << 32) + 5);
  EXPECT_EQ(top[0]->GetAllocated(), top[0]->GetSize());
  EXPECT_EQ(top[0]->GetAttributes().Value, 0x80000000u);

  Ref<IHierarchicalElement> leaf = loaded->Folder()->GetSubFolder("leaf", false, H::htFolder);
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->GetAttributes().Value, 0x80000010u) << "-1, and the folder bit";
  EXPECT_TRUE(leaf->GetFolderState().Contains(TFolderState::fsContainsLongPaths));
  EXPECT_FALSE(leaf->GetFolderState().Contains(TFolderState::fsRemoving)) << "other state bits are ignored";
  // Equal names add up, also over two arrays of one leaf; an item without a name is skipped.
  auto extensions = Extensions(leaf);
  // Two different extensions remain for the leaf after the adding up, and the sums are checked one
  // by one below.
  EXPECT_EQ(extensions.size(), 2u);
  EXPECT_EQ(extensions[".txt"], std::make_tuple(int64_t{30}, int64_t{300}, int64_t{3}));
  EXPECT_EQ(extensions[".jpg"], std::make_tuple(int64_t{7}, int64_t{70}, int64_t{1}));
  EXPECT_EQ(Extensions(loaded->GetHierarchicalObject()), extensions) << "summed into the parent";
}

TEST_F(XmlScanTest, RefusesMalformedFilesWithTheirMessages) {
  Ref<TXmlScanRoot> scan = Scan();
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("good.xml"), Columns()));
  std::string good = ReadAll(PathOf("good.xml"));
  // Cut in the middle, so the header can be read and the parser fails only after a root has been
  // started.
  WriteAll(PathOf("truncated.xml"), good.substr(0, good.size() / 2));
  // A walk that starts below a root writes no header.
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->Folder()->GetSubFolder("a&b", false, H::htFolder), PathOf("sub.xml"),
                                             Columns()));
  WriteAll(PathOf("text.xml"), "this is no XML");
  // Well-formed XML with a different outermost element. It has to be refused for its content, with
  // another message than text that cannot be parsed.
  WriteAll(PathOf("other.xml"), "<?xml version=\"1.0\"?>\r\n<Other><Path>/x</Path></Other>");
  WriteAll(PathOf("empty.xml"), "");
  // Starts with the signature of a ZIP entry and goes on with nonsense, so the name and the first
  // bytes both promise an archive that is not there.
  WriteAll(PathOf("garbage.zip"), "PK\x03\x04 broken");
  // Declares an external entity that points to a local file and uses it as the path. The content
  // of that file must not turn up in the root.
  WriteAll(PathOf("entity.xml"), "<?xml version=\"1.0\"?><!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                 "<Root Type=\"TRoot\"><Path>&x;</Path></Root>");
  // The path is a single blank, which must count as no path at all, although the folder below
  // names one.
  WriteAll(PathOf("nopath.xml"), "<?xml version=\"1.0\"?><Root Type=\"TFileSystemRoot\"><Path> </Path>"
                                 "<Folder fullpath=\"/x/\" IsFilesNode=\"0\"><SizeData Size=\"1\" Allocated=\"1\" "
                                 "Files=\"1\"/></Folder></Root>");

  struct {
    const char* File;
    const char* Message;
  } cases[] = {
      {"truncated.xml", "Could not parse XML file \""},
      {"text.xml", "Could not parse XML file \""},
      {"other.xml", "No report information found in the XML file \""},
      {"sub.xml", "No report information found in the XML file \""},
      {"empty.xml", ""},
      {"garbage.zip", ""},
      {"entity.xml", ""},
      {"nopath.xml", "does not name the scanned path"},
  };
  // An empty message in the table matches any text, because find returns 0 for an empty string.
  // For those files the test asks only for some error, not for its wording.
  for (const auto& c : cases) {
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    std::string error;
    Ref<TXmlScanRoot> loaded = Load(roots, PathOf(c.File), &error);
    EXPECT_FALSE(loaded) << c.File;
    EXPECT_FALSE(error.empty()) << c.File;
    EXPECT_NE(error.find(c.Message), std::string::npos) << c.File << ": " << error;
    // Applies to the files that got far enough to have a root created. The others leave the
    // collection empty, and that is fine too.
    if (Ref<TXmlScanRoot> made = roots->Last()) {
      EXPECT_TRUE(made->GetState().Contains(TRootState::rsTerminated)) << c.File << ": a half-read root is ended";
      EXPECT_EQ(made->NamedValues["Path"], std::string()) << "an entity is never expanded";
    }
  }
}

// Written by hand: two grouped scans in a virtual root, a folder state that is no number in every
// node, and no attribute column.
std::string GroupedScans(int pBadNodes) {
  // The second scan has 5 bytes in one file. The bad nodes below it are all empty, so its totals
  // stay the same for any pBadNodes. Each has an "x" as its folder state, which makes exactly one
  // element error per node.
  std::string scan2 = "<Root Type=\"TFileSystemRoot\"><Version>10.0.0 (10.0.0)</Version><Path>/two</Path>"
                      "<Folder fullpath=\"/two/\" IsFilesNode=\"0\"><FolderState>0</FolderState>"
                      "<SizeData Size=\"5\" Allocated=\"8\" Files=\"1\"/>";
  for (int i = 0; i < pBadNodes; ++i)
    scan2 += "<Folder fullpath=\"/two/n" + std::to_string(i) + "/\" IsFilesNode=\"0\"><FolderState>x</FolderState>"
             "<SizeData Size=\"0\" Allocated=\"0\" Files=\"0\"/></Folder>";
  scan2 += "</Folder></Root>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root Type=\"TVirtualRoot\"><Version>10.0.0 (10.0.0)</Version>"
         "<Path>All scans</Path><IsFullExport>-1</IsFullExport>"
         "<Root Type=\"TFileSystemRoot\"><Version>10.0.0 (10.0.0)</Version><Path>/one</Path>"
         "<Folder fullpath=\"/one/\" IsFilesNode=\"0\"><SizeData Size=\"1\" Allocated=\"1\" Files=\"1\"/></Folder></Root>" +
         scan2 + "</Root>";
}

TEST_F(XmlScanTest, AVirtualRootFileGivesItsLastScanAndCapsTheErrorsItKeeps) {
  WriteAll(PathOf("v.xml"), GroupedScans(30));
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  // The reader is used directly here, since the error counter, the kept messages and the mark of a
  // virtual root belong to the reader object and Load does not return them.
  Ref<TVMXMLReader> reader = Make<TVMXMLReader>(Ref<IScanRoots>(roots));
  Ref<IHierarchicalRoot> root = reader->Parse(PathOf("v.xml"));
  ASSERT_TRUE(root) << reader->LastErrorMessage();
  EXPECT_TRUE(reader->VirtualRootDetected());
  EXPECT_EQ(root->GetPath(), "dsmxml:/two");
  // Element errors are kept apart from the error that makes a load fail, so this message stays
  // empty although 30 nodes were faulty.
  EXPECT_EQ(reader->LastErrorMessage(), "");
  // Every bad node is counted and the reading went on; only the first few messages are kept.
  EXPECT_EQ(reader->ElementErrorCount(), 30u);
  EXPECT_EQ(reader->ElementErrors().size(), TVMXMLReader::MaxKeptElementErrors);
  // A node with a bad state is still created. Only the faulty value is lost, not the folder.
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(VT(V::vt_Folders)), 30);
  Ref<IHierarchicalElement> node = root->GetHierarchicalObject()->GetSubFolder("n0", false, H::htFolder);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->GetAttributes().Value & 0x10u, 0x10u) << "without an attribute column a folder stays a folder";
}

TEST_F(XmlScanTest, CountsAndSizesBelowZeroAreElementErrorsAndLeftOut) {
  // The first size is the smallest 64-bit number, which has no positive counterpart, so turning
  // the sign around would not help. The ".txt" item has one negative value and two good ones, to
  // see whether the good ones are still counted.
  WriteAll(PathOf("negative.xml"),
           "<?xml version=\"1.0\"?><Root Type=\"TFileSystemRoot\"><Version>10.0.0 (10.0.0)</Version><Path>/n</Path>"
           "<Folder fullpath=\"/n/\" IsFilesNode=\"0\"><FolderState>0</FolderState>"
           "<SizeData Size=\"10\" Allocated=\"20\" Files=\"2\"/>"
           "<Folder fullpath=\"/n/a/\" IsFilesNode=\"0\"><Name>a</Name>"
           "<SizeData Size=\"-9223372036854775808\" Allocated=\"-1\" Files=\"-1\"/>"
           "<TExtensionSizeArray><Item name=\".txt\" Size=\"-5\" Allocated=\"4096\" Files=\"1\"/>"
           "<Item name=\".jpg\" Size=\"7\" Allocated=\"4096\" Files=\"1\"/></TExtensionSizeArray>"
           "</Folder></Folder></Root>");
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  Ref<TVMXMLReader> reader = Make<TVMXMLReader>(Ref<IScanRoots>(roots));
  Ref<IHierarchicalRoot> root = reader->Parse(PathOf("negative.xml"));
  ASSERT_TRUE(root) << reader->LastErrorMessage();
  // Three errors come from the SizeData of folder "a", one for each value, and the fourth from the
  // ".txt" item, which is dropped as a whole.
  EXPECT_EQ(reader->ElementErrorCount(), 4u) << ::testing::PrintToString(reader->ElementErrors());
  Ref<IHierarchicalElement> a = root->GetHierarchicalObject()->GetSubFolder("a", false, H::htFolder);
  ASSERT_TRUE(a);
  for (V column : {V::vt_Size, V::vt_Allocated, V::vt_Files}) EXPECT_EQ(a->GetPlainValue(VT(column)), 0);
  // The parent keeps the totals of its own SizeData. Nothing of the rejected values may have been
  // added to or taken from them.
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(VT(V::vt_Size)), 10);
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(VT(V::vt_Files)), 2);
  auto extensions = Extensions(a);
  EXPECT_EQ(extensions.count(".txt"), 0u);
  EXPECT_EQ(extensions[".jpg"], std::make_tuple(int64_t{7}, int64_t{4096}, int64_t{1}));
}

TEST_F(XmlScanTest, EveryLevelOfADeepChainCountsTheFoldersBelowIt) {
  // The top folder and 299 folders nested in it. They have no fullpath attribute, so a name has to
  // come from the Name element.
  constexpr int Levels = 300;
  std::string text = "<?xml version=\"1.0\"?><Root Type=\"TFileSystemRoot\"><Version>10.0.0 (10.0.0)</Version>"
                     "<Path>/deep</Path><Folder IsFilesNode=\"0\"><SizeData Size=\"300\" Allocated=\"300\" Files=\"300\"/>";
  for (int i = 1; i < Levels; ++i)
    text += "<Folder IsFilesNode=\"0\"><Name>d</Name><SizeData Size=\"" + std::to_string(Levels - i) + "\" Allocated=\"1\" "
            "Files=\"" + std::to_string(Levels - i) + "\"/>";
  for (int i = 0; i < Levels; ++i) text += "</Folder>";
  WriteAll(PathOf("deep.xml"), text + "</Root>");
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  Ref<TXmlScanRoot> loaded = Load(roots, PathOf("deep.xml"), &error);
  ASSERT_TRUE(loaded) << error;
  Ref<IHierarchicalElement> node = loaded->GetHierarchicalObject();
  for (int level = 0; level < Levels && node; ++level) {
    // The count of folders is not in the file, so the reader has to work it out from the nesting:
    // 299 at the top, 298 one level down, and 0 at the last level, where one file is left.
    EXPECT_EQ(node->GetPlainValue(VT(V::vt_Folders)), Levels - 1 - level) << level;
    EXPECT_EQ(node->GetPlainValue(VT(V::vt_Files)), Levels - level) << level;
    // Does not step below the last level, so node stays set and the final check fails only if the
    // chain broke off early.
    if (level + 1 < Levels) node = node->GetSubFolder("d", false, H::htFolder);
  }
  EXPECT_TRUE(node);
}

TEST_F(XmlScanTest, AFolderThatCouldNotBeReadKeepsItsErrorInTheFile) {
  Ref<TXmlScanRoot> scan = Scan();
  Ref<IHierarchicalElement> locked = scan->Folder()->GetSubFolder("empty", false, H::htFolder);
  ASSERT_TRUE(locked);
  Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(locked);
  ASSERT_TRUE(setter);
  // 13 is the Linux number for "Permission denied", so code and text belong together as they would
  // after a real scan.
  setter->SetValue(VT(V::vt_ErrorCode), TVariant(13LL));
  setter->SetValue(VT(V::vt_Error), TVariant(std::string("Permission denied")));
  // With and without the error column among those written.
  TXMLExportOptions plain;
  // Without the error column the error must be written all the same, or a scan saved with few
  // columns would lose the sign that a folder is incomplete.
  plain.Columns = {VT(V::vt_Name), VT(V::vt_Size)};
  for (const TXMLExportOptions& options : {Columns(), plain}) {
    ASSERT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf("e.xml"), options));
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    std::string error;
    Ref<TXmlScanRoot> loaded = Load(roots, PathOf("e.xml"), &error);
    ASSERT_TRUE(loaded) << error;
    Ref<IHierarchicalElement> read = loaded->Folder()->GetSubFolder("empty", false, H::htFolder);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetPlainValue(VT(V::vt_ErrorCode)), 13);
    EXPECT_EQ(read->GetFormattedString(VT(V::vt_Error)), "Permission denied");
    // A folder next to the locked one, to make sure the error stays with the node it belongs to.
    Ref<IHierarchicalElement> fine = loaded->Folder()->GetSubFolder("a&b", false, H::htFolder);
    ASSERT_TRUE(fine);
    int64_t none = fine->GetPlainValue(VT(V::vt_ErrorCode));
    // A missing error code may read as 0 or as the mark for no value. The test accepts both, since
    // neither of them means an error.
    EXPECT_TRUE(none == 0 || none == TPlainValue::None) << none;
    EXPECT_EQ(fine->GetFormattedString(VT(V::vt_Error)), "");
  }
}

// Cancels once the reader has stepped past a number of folders.
class TCancellingProgress : public TDummyProgressControl {
public:
  explicit TCancellingProgress(int pAfter) : fAfter(pAfter) {}
  // Counts the calls and not the size of each step, so fAfter is a number of calls whatever pDelta
  // says.
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) override {
    TDummyProgressControl::StepIt(pDelta, pLine1, pLine2);
    ++fSteps;
  }
  // Stays true once the number is reached. A limit of 0 would cancel before the first step.
  bool IsCancellationRequested() override { return fSteps >= fAfter; }
  int Steps() const { return fSteps; }

private:
  int fAfter;
  int fSteps = 0;
};

TEST_F(XmlScanTest, CancellingTheLoadEndsTheRootAndReportsNoError) {
  WriteAll(PathOf("v.xml"), GroupedScans(30));
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  // The file holds 32 folders: one in the first scan, the top of the second and the 30 below it.
  // Stopping after five steps ends the load in the middle of the second scan.
  Ref<TCancellingProgress> progress = Make<TCancellingProgress>(5);
  Ref<TVMXMLReader> reader = Make<TVMXMLReader>(Ref<IScanRoots>(roots), progress);
  EXPECT_FALSE(reader->Parse(PathOf("v.xml")));
  // A cancelled load and a failed one both return null. The caller tells them apart by this flag
  // and by the empty message.
  EXPECT_TRUE(reader->CanceledByUser());
  EXPECT_EQ(reader->LastErrorMessage(), "");
  EXPECT_EQ(progress->Steps(), 5) << "nothing is read after the cancellation";
  ASSERT_TRUE(roots->Last());
  EXPECT_TRUE(roots->Last()->GetState().Contains(TRootState::rsTerminated));
}

// ---- Pattern lists ---------------------------------------------------------------------------------

// Keeps the pattern lists the reader hands to the root being built.
class TPatternKeepingReader : public TVMXMLReader {
public:
  using TVMXMLReader::TVMXMLReader;
  std::vector<Ref<IPatterns>> Lists;

protected:
  // Does not call the base class, so the lists are only collected for the test to look at.
  void PatternsRead(const Ref<IPatterns>& pPatterns) override { Lists.push_back(pPatterns); }
};

TEST_F(XmlScanTest, ReadsThePatternListsOfTheRoot) {
  const char* data = std::getenv("KIV_TEST_DATA");
  fs::path base = data ? fs::path(data) : fs::path(__FILE__).parent_path() / "data";
  // One pattern is active and one is not. Both have to be in the list that is read, and only the
  // first may count as active.
  WriteAll(PathOf("p.xml"),
           "<?xml version=\"1.0\"?><Root Type=\"TFileSystemRoot\"><Version>10.0.0 (10.0.0)</Version><Path>/p</Path>"
           "<TPatternList EmptyPatternListMatchesAll=\"-1\">"
           "<Pattern Class=\"TWildcardPattern\" Text=\"*.tmp\" Active=\"-1\" Target_fmtid=\"{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}\" "
           "Target_pid=\"0\" PatternType=\"1\"/>"
           "<Pattern Class=\"TWildcardPattern\" Text=\"*.doc\" Active=\"0\" Target_fmtid=\"{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}\" "
           "Target_pid=\"0\" PatternType=\"0\"/></TPatternList>"
           "<Folder fullpath=\"/p/\" IsFilesNode=\"0\"><SizeData Size=\"1\" Allocated=\"1\" Files=\"1\"/></Folder></Root>");
  struct {
    std::string File;
    std::string Texts;
    int Active;
  } cases[] = {{PathOf("p.xml"), "*.tmp;*.doc", 1}, {(base / "xmlscan" / "legacy-8.xml").string(), "*.txt", 1}};
  for (const auto& c : cases) {
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    Ref<TPatternKeepingReader> reader = Make<TPatternKeepingReader>(Ref<IScanRoots>(roots));
    ASSERT_TRUE(reader->Parse(c.File)) << reader->LastErrorMessage();
    // Each file must hand over its patterns once, as a single list.
    ASSERT_EQ(reader->Lists.size(), 1u) << c.File;
    Ref<IPatterns> list = reader->Lists[0];
    std::string texts;
    for (const Ref<IPattern>& pattern : list->GetEnumerator()) texts += (texts.empty() ? "" : ";") + pattern->GetPattern();
    EXPECT_EQ(texts, c.Texts) << c.File;
    EXPECT_EQ(list->Count(true), c.Active) << c.File;
  }
}

// ---- Comparison with a saved scan ------------------------------------------------------------------

// A root that groups scans, as the virtual root does.
class TGroupRoot : public nodes_test::TNodesRoot, public virtual IRootEnumerable {
public:
  TGroupRoot() : TNodesRoot("All scans") {}
  // Gives out the scans in the order the test put them in. The compare reader goes through this
  // interface to find a counterpart for each scan in the file.
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override {
    return Make<TDeletionSafeEnumerator<Ref<IHierarchicalRoot>>>(Scans);
  }
  // The scans themselves come from Scan and are disposed of by TearDown. The group is of another
  // type and cannot be put into fScans, so a test has to dispose of it itself.
  std::vector<Ref<IHierarchicalRoot>> Scans;
};

// Answers every dialog with one result and keeps what it was shown.
class TAnsweringDialogs : public TInterfacedObject, public virtual IDialogPresentation {
public:
  explicit TAnsweringDialogs(TModalResult pAnswer, bool pTick = false) : fAnswer(pAnswer), fTick(pTick) {}
  // Returns at once with the prepared answer, so no test waits for a user. Title and text are
  // joined with "|" into one entry per dialog, which lets a test check the number of questions as
  // well as their wording. The check box is set or cleared each time.
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text;
    for (const TDialogTextPart& part : pContent.Text) text += part.Text;
    Shown.push_back(pContent.Title + "|" + text);
    pContent.CheckState = fTick;
    return fAnswer;
  }
  std::vector<std::string> Shown;

private:
  TModalResult fAnswer;
  bool fTick;
};

class XmlCompareTest : public XmlScanTest {
protected:
  void TearDown() override {
    // The presentation is set for the whole process, so it is taken away here, or the next test
    // would still get its answers from this one.
    TDialog::SetPresentation(nullptr);
    XmlScanTest::TearDown();
  }
  // The scan of pScanPath saved as pName.
  std::string Saved(const std::string& pName, const std::string& pScanPath, TXMLExportOptions pOptions = Columns()) {
    Ref<TXmlScanRoot> scan = Scan(pScanPath);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can be used only in functions that
    // return void. If the export fails, the path is returned anyway and the test fails later as
    // well.
    EXPECT_TRUE(TCustomXMLExport::ExportToFile(scan->GetHierarchicalObject(), PathOf(pName), pOptions));
    return PathOf(pName);
  }
};

TEST_F(XmlCompareTest, AVirtualRootIsSavedAsItsGroupedScansAndComparedScanByScan) {
  Ref<TXmlScanRoot> all = Make<TXmlScanRoot>("All scans");
  fScans.push_back(all);
  // A node of its own is never taken for a grouped scan.
  Sub(all->Folder(), "own");
  all->ClassName = "TVirtualRoot";
  // The class name above is what the file shows. This state is set beside it, so that the root is
  // known as a virtual one and its grouped scans are written in place of a folder tree.
  all->IncludeStates({TRootState::rsVirtualRoot});
  Ref<TXmlScanRoot> one = Scan("/one"), two = Scan("/two");
  // Hangs the top folder of each scan below the folder of the virtual root, where the writer finds
  // them beside the node "own".
  for (const Ref<TXmlScanRoot>& scan : {one, two}) scan->Folder()->SetParentFolder(Ref<IFolderData>(all->Folder()), true);
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(all->GetHierarchicalObject(), PathOf("all.xml"), Columns()));
  std::string text = ReadAll(PathOf("all.xml"));
  size_t first = text.find("<Root Type=\"TFileSystemRoot\">");
  ASSERT_NE(first, std::string::npos);
  // Everything before the first inner Root element belongs to the virtual root alone. It must hold
  // neither a scan date nor a folder of its own.
  std::string header = text.substr(0, first);
  EXPECT_NE(header.find("<Root Type=\"TVirtualRoot\">"), std::string::npos);
  EXPECT_EQ(header.find("<DateISO>"), std::string::npos);
  EXPECT_EQ(header.find("<Folder "), std::string::npos);
  EXPECT_NE(text.find("<Path>/two</Path>"), first) << "one complete root per scan";
  // Twice the 8 characters of a closing Root line: the last scan is closed first and then the
  // virtual root around it.
  EXPECT_EQ(text.substr(text.size() - 16), "</Root>\n</Root>\n");

  // Read back as the last scan; compared with a group holding /two and /three.
  Ref<TXmlScanRoots> loadedRoots = Make<TXmlScanRoots>();
  Ref<TVMXMLReader> reader = Make<TVMXMLReader>(Ref<IScanRoots>(loadedRoots));
  Ref<IHierarchicalRoot> last = reader->Parse(PathOf("all.xml"));
  ASSERT_TRUE(last) << reader->LastErrorMessage();
  EXPECT_TRUE(reader->VirtualRootDetected());
  EXPECT_EQ(last->GetPath(), "dsmxml:/two");

  Ref<TGroupRoot> group = Make<TGroupRoot>();
  Ref<TXmlScanRoot> scannedTwo = Scan("/two"), three = Scan("/three");
  // The scan without a counterpart comes first, so a reader that simply paired both lists in order
  // would compare the wrong ones.
  group->Scans = {Ref<IHierarchicalRoot>(three), Ref<IHierarchicalRoot>(scannedTwo)};
  Ref<TXmlScanRoots> sources = Make<TXmlScanRoots>();
  std::string error;
  EXPECT_TRUE(TVMXMLCompareReader::CompareWithXMLFile(PathOf("all.xml"), Ref<IScanRoots>(sources),
                                                      Ref<IHierarchicalRoot>(group), &error))
      << error;
  EXPECT_TRUE(three->Comparisons.empty());
  ASSERT_EQ(scannedTwo->Comparisons.size(), 1u);
  ExpectSameTree(scannedTwo->GetHierarchicalObject(), scannedTwo->Comparisons[0].first->GetHierarchicalObject());
  EXPECT_EQ(sources->Count(), 1) << "no source for the scan without counterpart";

  // A single root of another path is offered the file's first scan, not the virtual root's header.
  Ref<TAnsweringDialogs> dialogs = Make<TAnsweringDialogs>(mrNo);
  TDialog::SetPresentation(dialogs);
  EXPECT_FALSE(TVMXMLCompareReader::CompareWithXMLFile(PathOf("all.xml"), Make<TXmlScanRoots>(),
                                                       Ref<IHierarchicalRoot>(Scan("/data")), &error));
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_NE(dialogs->Shown[0].find("\"/one\""), std::string::npos) << dialogs->Shown[0];
  group->Dispose();
}

TEST_F(XmlCompareTest, ElementErrorsOfALoadAreShownInOneNotice) {
  // The same 30 faulty nodes as in the reader test, now loaded through the call that reports to
  // the user. They must lead to one dialog that names the number, not to 30.
  WriteAll(PathOf("v.xml"), GroupedScans(30));
  Ref<TAnsweringDialogs> dialogs = Make<TAnsweringDialogs>(mrOk);
  TDialog::SetPresentation(dialogs);
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  EXPECT_TRUE(TVMXMLReader::ReadRootFromXMLFile(Ref<IScanRoots>(roots), PathOf("v.xml")));
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_NE(dialogs->Shown[0].find("30 elements of the XML file"), std::string::npos) << dialogs->Shown[0];
}

TEST_F(XmlCompareTest, LoadsEveryFileOfAListOnAWorkerAndReportsEachResult) {
  // The semicolon separates the files of a list, so a name that contains one has to be put in
  // quotes, as is done for it below.
  Saved("a;1.xml", "/one");
  Saved("b.xml.zip", "/two");
  Ref<TAnsweringDialogs> dialogs = Make<TAnsweringDialogs>(mrOk);
  TDialog::SetPresentation(dialogs);
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::vector<std::pair<std::string, std::string>> results;
  // Set by the worker after its last file and polled by the loop below. It is atomic because two
  // threads use it.
  std::atomic<bool> done{false};
  std::string list = "\"" + PathOf("a;1.xml") + "\";" + PathOf("missing.xml") + ";" + PathOf("b.xml.zip");
  // Loads on a second thread, while this one keeps running the queue for calls that have to be
  // made on the main thread. Joining the worker right away would block both: the worker would wait
  // for a root to be created and this thread for the worker.
  std::thread worker([&] {
    TVMXMLReader::LoadFromFile(list, Ref<IScanRoots>(roots), [&](const std::string& pName, const Ref<IHierarchicalRoot>& pRoot) {
      results.emplace_back(fs::path(pName).filename().string(), pRoot ? pRoot->GetPath() : "-");
    });
    done = true;
  });
  // The roots are made on this thread.
  while (!done) TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(10));
  // The loop has ended, so the worker needs nothing more from this thread. The results are read
  // after the join, when no one can still be adding to them.
  worker.join();
  // A file that could not be loaded is reported too, with a null root that is noted as "-", and
  // the files after it are still read. The order is that of the list.
  EXPECT_EQ(results, (std::vector<std::pair<std::string, std::string>>{
                         {"a;1.xml", "dsmxml:/one"}, {"missing.xml", "-"}, {"b.xml.zip", "dsmxml:/two"}}));
  ASSERT_EQ(dialogs->Shown.size(), 1u) << "the failure is shown";
  EXPECT_NE(dialogs->Shown[0].find("missing.xml"), std::string::npos) << dialogs->Shown[0];
}

TEST_F(XmlCompareTest, ComparesWithTheScanOfTheSamePathAsAHiddenSource) {
  std::string file = Saved("s.xml.zip", "/data/a&b");
  Ref<TXmlScanRoot> scanned = Scan("/data/a&b");
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  ASSERT_TRUE(TVMXMLCompareReader::CompareWithXMLFile(file, Ref<IScanRoots>(roots), Ref<IHierarchicalRoot>(scanned), &error))
      << error;
  ASSERT_EQ(scanned->Comparisons.size(), 1u);
  // Just the kind of comparison and no further flag. The added ScanCompareNotForHistory is what
  // sets off a comparison with another path.
  EXPECT_EQ(scanned->Comparisons[0].second, static_cast<uint32_t>(TScanCompareType::sctXML)) << "recorded in history";
  Ref<TXmlScanRoot> source = roots->Last();
  ASSERT_TRUE(source);
  // Compares the pointers: the root that was handed to the scan must be the very one the
  // collection created, not a copy.
  EXPECT_EQ(scanned->Comparisons[0].first.Get(), static_cast<IHierarchicalRoot*>(source.Get()));
  EXPECT_EQ(source->GetPath(), "dsmxml:/data/a&b");
  EXPECT_EQ(roots->AddedToList, std::vector<bool>{false}) << "the source stays out of the collection's list";
  TRootStates states = source->GetState();
  EXPECT_TRUE(states.Contains(TRootState::rsCreatedForComparison));
  EXPECT_TRUE(states.Contains(TRootState::rsScanFinished));
  EXPECT_FALSE(states.Contains(TRootState::rsScanning));
  // Names, sizes and statistics come over; top files, attributes and other columns do not.
  ExpectSameTree(scanned->GetHierarchicalObject(), source->GetHierarchicalObject());
  EXPECT_EQ(Extensions(source->GetHierarchicalObject()), Extensions(scanned->GetHierarchicalObject()));
  // The saved file does hold two top files, so an empty list shows that the compare reader passed
  // over them.
  EXPECT_TRUE(source->Top().empty());
  Ref<IHierarchicalElement> a = source->Folder()->GetSubFolder("a&b", false, H::htFolder);
  ASSERT_TRUE(a);
  Ref<IHierarchicalElement> deep = a->GetSubFolder("deep", false, H::htFolder);
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->GetFolderState().Contains(TFolderState::fsCreatedForComparison));
  EXPECT_EQ(deep->GetFormattedString(VT(V::vt_Owner)), "");
}

TEST_F(XmlCompareTest, AFileOfAnotherPathIsComparedOnlyWhenTheUserAgreesAndThenNotForHistory) {
  std::string file = Saved("other.xml", "/other");
  struct {
    TModalResult Answer; // mrNone: no user interface
    // The case without a user interface has to stay first, as no presentation is set at that
    // point. Without anyone to ask, the answer counts as no.
    bool Compared;
  } cases[] = {{mrNone, false}, {mrNo, false}, {mrYes, true}};
  for (const auto& c : cases) {
    Ref<TAnsweringDialogs> dialogs;
    if (c.Answer != mrNone) TDialog::SetPresentation(dialogs = Make<TAnsweringDialogs>(c.Answer));
    Ref<TXmlScanRoot> scanned = Scan("/data");
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    std::string error;
    EXPECT_EQ(TVMXMLCompareReader::CompareWithXMLFile(file, Ref<IScanRoots>(roots), Ref<IHierarchicalRoot>(scanned), &error),
              c.Compared);
    if (dialogs) {
      ASSERT_EQ(dialogs->Shown.size(), 1u);
      EXPECT_NE(dialogs->Shown[0].find("holds no scan of \"/data\""), std::string::npos) << dialogs->Shown[0];
      EXPECT_NE(dialogs->Shown[0].find("\"/other\""), std::string::npos) << dialogs->Shown[0];
    }
    if (!c.Compared) {
      EXPECT_TRUE(scanned->Comparisons.empty());
      // When the user declines, the reason is still returned to the caller, in the same words as
      // without a user interface.
      EXPECT_NE(error.find("holds no scan of"), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(scanned->Comparisons.size(), 1u);
    // The comparison is carried out, but the extra flag keeps it out of the history, because the
    // two scans are of different folders.
    EXPECT_EQ(scanned->Comparisons[0].second, static_cast<uint32_t>(TScanCompareType::sctXML) | ScanCompareNotForHistory);
    EXPECT_EQ(roots->Last()->GetPath(), "dsmxml:/other");
    TDialog::SetPresentation(nullptr);
  }
}

TEST_F(XmlCompareTest, RefusesFilesAndRootsThatCannotBeCompared) {
  TXMLExportOptions limited = Columns();
  // Depth 1 cuts off "deep", so this file is marked as not full. Comparing it would make the
  // missing folder look deleted.
  limited.RecursionLevel.Value = 1;
  Saved("limited.xml", "/data", limited);
  TXMLExportOptions compared = Columns();
  compared.ShowSizeChangesIfCompared = true;
  Ref<TXmlScanRoot> earlier = Scan("/data");
  // The state is set by hand, so that together with the option above the export is written like
  // that of a scan already compared.
  earlier->IncludeStates({TRootState::rsCompared});
  ASSERT_TRUE(TCustomXMLExport::ExportToFile(earlier->GetHierarchicalObject(), PathOf("compared.xml"), compared));
  Saved("good.xml", "/data");
  std::string good = ReadAll(PathOf("good.xml"));
  WriteAll(PathOf("truncated.xml"), good.substr(0, good.size() / 2));

  struct {
    std::string File;
    bool Busy;
    const char* Message;
  } cases[] = {
      {"limited.xml", false, "Only exports of the full directory tree can be used for comparison."},
      {"compared.xml", false, "contains data of a previous comparison."},
      {"truncated.xml", false, "Could not parse XML file \""},
      {"good.xml", true, "This operation is not allowed during an active scan.\r\n\"/data\" currently scanning."},
  };
  for (const auto& c : cases) {
    Ref<TXmlScanRoot> scanned = Scan("/data");
    // The file is good in this case. Only the running scan on the other side may be the reason for
    // the refusal.
    if (c.Busy) scanned->IncludeStates({TRootState::rsScanning});
    Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
    std::string error;
    EXPECT_FALSE(TVMXMLCompareReader::CompareWithXMLFile(PathOf(c.File), Ref<IScanRoots>(roots),
                                                         Ref<IHierarchicalRoot>(scanned), &error))
        << c.File;
    EXPECT_NE(error.find(c.Message), std::string::npos) << c.File << ": " << error;
    EXPECT_TRUE(scanned->Comparisons.empty()) << c.File;
    if (Ref<TXmlScanRoot> source = roots->Last()) {
      EXPECT_TRUE(source->GetState().Contains(TRootState::rsTerminated)) << c.File << ": the partial source is ended";
    }
  }
  Ref<TXmlScanRoot> scanned = Scan("/data");
  // An empty file name counts as a mistake of the caller and throws, where the bad files above
  // return false with a message.
  EXPECT_THROW(TVMXMLCompareReader::CompareWithXMLFile("", Make<TXmlScanRoots>(), Ref<IHierarchicalRoot>(scanned)),
               EArgumentException);
}

TEST_F(XmlCompareTest, EachGroupedScanIsComparedWithItsOwnCounterpart) {
  // The file holds /one and /two; the group holds /two and /three.
  WriteAll(PathOf("v.xml"), GroupedScans(2));
  Ref<TGroupRoot> group = Make<TGroupRoot>();
  Ref<TXmlScanRoot> two = Scan("/two"), three = Scan("/three");
  group->Scans = {Ref<IHierarchicalRoot>(three), Ref<IHierarchicalRoot>(two)};
  Ref<TXmlScanRoots> roots = Make<TXmlScanRoots>();
  std::string error;
  EXPECT_TRUE(TVMXMLCompareReader::CompareWithXMLFile(PathOf("v.xml"), Ref<IScanRoots>(roots), Ref<IHierarchicalRoot>(group),
                                                      &error))
      << error;
  EXPECT_TRUE(three->Comparisons.empty());
  ASSERT_EQ(two->Comparisons.size(), 1u);
  Ref<IHierarchicalRoot> source = two->Comparisons[0].first;
  EXPECT_EQ(source->GetPath(), "dsmxml:/two");
  // The 5 bytes of "/two" in GroupedScans. The scan "/one" has a size of 1, so this shows which of
  // the two was read.
  EXPECT_EQ(source->GetHierarchicalObject()->GetPlainValue(VT(V::vt_Size)), 5);
  EXPECT_EQ(roots->Count(), 1) << "no source for the scan without counterpart";
  group->Dispose();
}

TEST_F(XmlCompareTest, FoldersAndDatabasesAreComparedByPath) {
  // One target is an existing folder. The other is a database name in mixed case that was never
  // created, so its extension has to decide, without regard to case. Both must be passed on as a
  // path, with no XML reader involved.
  for (std::string target : {fDir.string(), PathOf("history.SQLite")}) {
    Ref<TXmlScanRoot> scanned = Scan("/data");
    TVMXMLCompareReader::CompareXMLDoc(Ref<IHierarchicalRoot>(scanned), target, Make<TXmlScanRoots>());
    ASSERT_EQ(scanned->PathComparisons.size(), 1u) << target;
    EXPECT_EQ(scanned->PathComparisons[0].first, target);
    EXPECT_EQ(scanned->PathComparisons[0].second, static_cast<uint32_t>(TScanCompareType::sctPath));
    EXPECT_TRUE(scanned->Comparisons.empty());
  }
  Ref<TXmlScanRoot> scanned = Scan("/data");
  // The counterpart: a file with an XML name is read and compared as a root, and no path
  // comparison is recorded.
  TVMXMLCompareReader::CompareXMLDoc(Ref<IHierarchicalRoot>(scanned), Saved("s.xml", "/data"), Make<TXmlScanRoots>());
  EXPECT_EQ(scanned->Comparisons.size(), 1u);
  EXPECT_TRUE(scanned->PathComparisons.empty());
}

TEST_F(XmlCompareTest, TheChoiceHowToShowSizeChangesIsAskedUntilTheUserTicksTheBox) {
  Ref<TGlobalOptions> options =
      Make<TGlobalOptions>(TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
  // The compare reader has no parameter for options, so the object made here must be the global
  // instance. Otherwise the checks below would look at settings nobody changed.
  ASSERT_EQ(TKivGlobalOptions::Instance().Get(), static_cast<TKivGlobalOptions*>(options.Get()));
  using C = TVisibleChangeAfterCompare;
  // 101 is the dialog's answer for the growth columns, as the stored choice below shows. The
  // second argument ticks the box, which adds cacDoNotAskAgain to that choice.
  Ref<TAnsweringDialogs> dialogs = Make<TAnsweringDialogs>(101, true);
  TDialog::SetPresentation(dialogs);
  // In the three calls of this test the result tells whether the question was asked, not what was
  // chosen: it is true here and after the cancelled dialog, and false when the stored choice is
  // used.
  EXPECT_TRUE(TVMXMLCompareReader::ShowSizeChangesAfterCompare());
  EXPECT_EQ(options->GetCompareAdjustView(), (TVisibleChangesAfterCompare{C::cacGrowthColumns, C::cacDoNotAskAgain}));
  EXPECT_NE(dialogs->Shown.at(0).find("show size changes?"), std::string::npos);
  Ref<IViewTypeColumns> details = options->GetColumns();
  Ref<IColumn> change;
  ASSERT_TRUE(details->TryGetValue(VT(V::vt_SizeChange), change));
  Ref<IColumn> percent;
  ASSERT_TRUE(details->TryGetValue(VT(V::vt_SizeChangePercent), percent));
  Ref<IColumnSettings> screen, screenPercent;
  // The visibility is kept for each medium, and only the columns on the screen are looked at here.
  ASSERT_TRUE(change->GetMedia()->TryGetValue(TMediaType::cmScreen, screen));
  ASSERT_TRUE(percent->GetMedia()->TryGetValue(TMediaType::cmScreen, screenPercent));
  EXPECT_TRUE(screen->GetVisible());
  // Ticked: no further question, the stored choice still applies.
  screen->SetVisible(false);
  // Both columns are hidden again, so that the next call has something to change and the check
  // after it cannot pass on the old state.
  screenPercent->SetVisible(false);
  EXPECT_FALSE(TVMXMLCompareReader::ShowSizeChangesAfterCompare());
  // Still the one dialog from the first call.
  EXPECT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_TRUE(screen->GetVisible());
  // Answered by closing the dialog: nothing is shown any more.
  options->SetCompareAdjustView({});
  TDialog::SetPresentation(Make<TAnsweringDialogs>(mrCancel));
  EXPECT_TRUE(TVMXMLCompareReader::ShowSizeChangesAfterCompare());
  // Closing the dialog leaves the choice empty, without the mark not to ask again, so the question
  // would come up at the next comparison.
  EXPECT_EQ(options->GetCompareAdjustView(), TVisibleChangesAfterCompare{});
}

} // namespace
} // namespace kiv
