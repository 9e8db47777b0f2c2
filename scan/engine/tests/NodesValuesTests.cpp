// The column values of folder nodes: sizes derived from the totals, shares of the parent, the
// statistics columns and the item counts, on a small tree with known numbers.
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "testsupport/Kiv.Test.Nodes.h"
#include "scan/engine/Vastmere.Custom.Values.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;
using V = TViewType;

struct TOptionsScope {
  Ref<THierarchicalDataOptions> Options = Make<THierarchicalDataOptions>();
  TOptionsScope() { SetHierarchicalDataOptions(Options); }
  ~TOptionsScope() { SetHierarchicalDataOptions(nullptr); }
};

// As a scan job adds a file: totals climb by themselves, the extension statistics are counted
// into every node on the way up.
void AddFile(const Ref<TCustomFolderData>& pFolder, const std::string& pName, int64_t pSize, int64_t pAllocated) {
  Ref<TFileData> file = SizedFile(pSize, pAllocated, pName);
  pFolder->AddSizesOf(Ref<IHierarchicalBase>(file));
  std::string extension = pName.substr(pName.rfind('.'));
  for (Ref<IFolderData> node(pFolder); node; node = node->GetParentFolder())
    if (Ref<ICustomAssocSizeArray> array = node->GetExtensionSizeArray()) array->Add(extension, Ref<IMetaDataFormatter>(file));
}

TMetaData Extension(uint32_t pPid) { return TMetaData{TStatisticsColumns::ExtensionFormatId(), pPid}; }

class NodesValues : public ::testing::Test {
protected:
  void SetUp() override {
    fScope.Options->CustomColumnNames = {{1, ".txt"}, {2, ".jpg"}, {3, ".bin"}, {4, ".doc"}};
    // /data: t.bin 1536 (so a "[Files]" node appears with the first sub-folder), a/ with three
    // files of 512 bytes together, a/deep/ empty; 2048 bytes in 4 files.
    Ref<TCustomFolderData> top = fRoot.Folder();
    AddFile(top, "t.bin", 1536, 4096);
    fA = SubFolder(top, "a");
    AddFile(fA, "x.txt", 200, 4096);
    AddFile(fA, "y.txt", 300, 4096);
    AddFile(fA, "z.jpg", 12, 4096);
    fDeep = SubFolder(fA, "deep");
  }

  TOptionsScope fScope;
  TRootFixture fRoot{"/data", true};
  Ref<TCustomFolderData> fA, fDeep;
};

TEST_F(NodesValues, EveryDerivedColumnReadsItsExactValue) {
  Ref<TCustomFolderData> top = fRoot.Folder();
  Ref<IFolderData> files = top->GetFilesNode();
  ASSERT_TRUE(files);
  const int64_t None = TPlainValue::None;
  struct {
    const char* Node;
    TMetaData Column;
    int64_t Value;
  } cases[] = {
      {"a", VT(V::vt_Percent), 250000},            // 512 of 2048
      {"a", VT(V::vt_Wasted), 3 * 4096 - 512},
      {"a", VT(V::vt_CDSize), 512 + 3 * 1024},
      {"a", VT(V::vt_AverageFileSize), 171},       // 512 / 3, rounded
      {"a", VT(V::vt_CompressionRate), 0},         // allocated above the size
      {"a", VT(V::vt_DirLevel), 1},
      {"a", TKivColumns::ChildCount(), 1 + 3},     // deep and the three files of its "[Files]" node
      {"a", TKivColumns::ItemCount(), 1 + 3},
      {"a", Extension(1), 500},
      {"a", Extension(2), 12},
      {"a", Extension(3), 0},                      // no such files below
      {"a", Extension(4), 0},
      {"deep", VT(V::vt_Percent), 0},
      {"deep", VT(V::vt_AverageFileSize), 0},      // no files
      {"deep", VT(V::vt_DirLevel), 2},
      {"deep", TKivColumns::ChildCount(), 0},
      {"top", VT(V::vt_Percent), 1000000},         // no parent
      {"top", VT(V::vt_CDSize), 2048 + 4 * 1024},
      {"top", VT(V::vt_DirLevel), 0},
      {"top", TKivColumns::ChildCount(), 2},       // a and t.bin
      {"top", TKivColumns::ItemCount(), 2 + 4},
      {"top", Extension(3), 1536},
      {"top", Extension(1), 500},
      {"files", VT(V::vt_Percent), 750000},        // 1536 of 2048
      {"top", VT(V::vt_SizeChange), 0},            // no comparison
      {"top", VT(V::vt_SizeChangePercent), 0},
      {"top", TMetaData{TStatisticsColumns::UserFormatId(), 1}, None},
  };
  for (const auto& c : cases) {
    std::string node = c.Node;
    IFolderData& n = node == "a" ? static_cast<IFolderData&>(*fA)
                     : node == "deep" ? static_cast<IFolderData&>(*fDeep)
                     : node == "top" ? static_cast<IFolderData&>(*top)
                                     : *files;
    EXPECT_EQ(n.GetPlainValue(c.Column), c.Value) << c.Node << " " << TMetaDataHelperEx::ToString(c.Column);
  }
}

TEST_F(NodesValues, FormattedValuesAndTextsFollowThePlainValues) {
  EXPECT_DOUBLE_EQ(fA->GetFormattedValue(VT(V::vt_Percent), TSizeFormat::Plain()), 0.25);
  EXPECT_EQ(TNodeValues::PercentText(0.25, 0), "25 %");
  const TSizeFormat format = GetSizeDataFormat();
  EXPECT_EQ(fA->GetFormattedString(VT(V::vt_Percent)), TNodeValues::PercentText(0.25, format.Decimals));
  EXPECT_DOUBLE_EQ(fA->GetFormattedValue(VT(V::vt_Size), TSizeFormat::Create(TSizeUnit::suKilo, 0, TIncludeUnit::iuNoUnit)), 0.5);
  EXPECT_EQ(fA->GetFormattedString(VT(V::vt_SizeChange)), "") << "no comparison";
  EXPECT_EQ(fA->GetFormattedString(VT(V::vt_SizeChangePercent)), "");
  EXPECT_EQ(fA->GetFormattedString(TKivColumns::ItemCount()), "4");
  EXPECT_EQ(fA->GetFormattedString(VT(V::vt_Extension)), "") << "folders have no extension";
  // Without a comparison the other change columns are 0; with one they have no formatted value.
  EXPECT_EQ(fA->GetFormattedValue(VT(V::vt_SizeChangeLastWeek), TSizeFormat::Plain()), 0);
  fRoot.Root->IncludeStates({TRootState::rsCompared});
  EXPECT_THROW(fA->GetFormattedValue(VT(V::vt_SizeChangeLastWeek), TSizeFormat::Plain()), EInvalidArgumentValue);
  // A comparing root without counterparts: the change is the node's own value, the percent has
  // no counterpart to measure against.
  EXPECT_EQ(fA->GetPlainValue(VT(V::vt_SizeChange)), 512);
  EXPECT_EQ(fA->GetPlainValue(VT(V::vt_SizeChangePercent)), TNodeValues::NoCounterpart);
  EXPECT_EQ(fA->GetFormattedString(VT(V::vt_SizeChangePercent)), "");
  fRoot.Root->ExcludeStates({TRootState::rsCompared});
}

TEST(NodesValuesRates, CompressionRateAndStatisticsWithoutArrays) {
  TOptionsScope scope;
  scope.Options->CustomColumnNames = {{1, ".bin"}};
  TRootFixture fixture; // collects no extension statistics
  Ref<TCustomFolderData> c = SubFolder(fixture.Folder(), "c");
  AddFile(c, "c.bin", 8000, 4000);
  EXPECT_EQ(c->GetPlainValue(VT(V::vt_CompressionRate)), 500000);
  EXPECT_DOUBLE_EQ(c->GetFormattedValue(VT(V::vt_CompressionRate), TSizeFormat::Plain()), 0.5);
  EXPECT_EQ(c->GetPlainValue(VT(V::vt_Wasted)), 0);
  EXPECT_EQ(c->GetPlainValue(Extension(1)), TPlainValue::None);
  EXPECT_EQ(c->GetFormattedString(Extension(1)), "");
  // A placeholder of a comparison counts no folders of its own.
  Ref<TCustomFolderData> dummy = SubFolder(c, "dummy");
  SubFolder(dummy, "below");
  EXPECT_EQ(dummy->GetPlainValue(VT(V::vt_Folders)), 1);
  dummy->ChangeFolderStatesInterlocked({TFolderState::fsIsDummyForComparison}, {});
  EXPECT_EQ(dummy->GetPlainValue(VT(V::vt_Folders)), 0);
}

TEST(NodesValuesDates, AZeroBirthTimeIsAnUnsetCreationDate) {
  constexpr int64_t Epoch = 116444736000000000LL;
  struct {
    int64_t Plain;
    uint64_t Stored;
  } cases[] = {{TPlainValue::None, 0}, {0, 0}, {-5, 0}, {Epoch, 0}, {Epoch + 1, Epoch + 1}, {800, 800}, {134000000000000000LL, 134000000000000000ULL}};
  for (const auto& c : cases) EXPECT_EQ(CreationDateOf(c.Plain).Date, c.Stored) << c.Plain;
}

} // namespace
} // namespace kiv::nodes_test
